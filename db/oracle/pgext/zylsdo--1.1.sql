-- db/oracle/pgext/zylsdo--1.1.sql
--    The server module of the second library's geometry object type. The extension lives in a
--    schema of its own (zylsdo, made by the instance creation), once in a database: its C
--    functions (zylsdo.c, whose notes give both rules) take any row of the form of sdo_geometry,
--    and zylsdo_make(schema) makes an admin schema's own objects: the types sdo_point_type,
--    sdo_geometry and sdo_dim_element, owned by the login that calls it, and the functions
--    sdo_box, sdo_pack, sdo_box_ref, sdo_pack_ref and the aggregate sdo_extent over them. Those
--    functions are one-expression SQL functions that the planner inlines: sdo_box(col) in a
--    GiST expression index and in a window test is the C call itself. Every admin schema of a
--    database has its own types, so several instances may share one database, and dropping an
--    admin schema leaves the others' alone.
--
--    The shared module carries the version in its name (zylsdo-1.1), as the script does, so
--    that servers holding an older version's files keep them apart.
--
--    sdo_box_ref and sdo_pack_ref are the same rules as the C forms in PL/pgSQL, the reference
--    the tests compare them with byte for byte. Users' tables hold columns of these types:
--    nothing here is dropped with CASCADE.

\echo Use "CREATE EXTENSION zylsdo VERSION '1.1' SCHEMA zylsdo" to load this file. \quit

CREATE FUNCTION @extschema@.zylsdo_box(record) RETURNS box
    AS '$libdir/zylsdo-1.1', 'zylsdo_box'
    LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

CREATE FUNCTION @extschema@.zylsdo_pack(record) RETURNS bytea
    AS '$libdir/zylsdo-1.1', 'zylsdo_pack'
    LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

-- The extent's transition: the union of the state and the value's box (NULL when neither has
-- a coordinate).
CREATE FUNCTION @extschema@.zylsdo_extent_step(box, record) RETURNS box
    AS '$libdir/zylsdo-1.1', 'zylsdo_extent_step'
    LANGUAGE C IMMUTABLE PARALLEL SAFE;

-- ---- the reference forms ------------------------------------------------------------------

-- The bytes of b in reverse order: the little-endian form of a value sent big-endian.
CREATE FUNCTION @extschema@.sdo_ref_reverse(b bytea) RETURNS bytea
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    RETURN (SELECT pg_catalog.string_agg(pg_catalog.substr(b, i, 1), ''::bytea ORDER BY i DESC)
              FROM pg_catalog.generate_series(1, pg_catalog.length(b)) i);

-- Little-endian bytes of an int4 and of a float8.
CREATE FUNCTION @extschema@.sdo_ref_le4(v int4) RETURNS bytea
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    RETURN @extschema@.sdo_ref_reverse(pg_catalog.int4send(v));

CREATE FUNCTION @extschema@.sdo_ref_le8(v float8) RETURNS bytea
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    RETURN @extschema@.sdo_ref_reverse(pg_catalog.float8send(v));

-- The entries of an array numbered from 1 whatever its lower bound (empty for NULL).
CREATE FUNCTION @extschema@.sdo_ref_from_one(a anyarray) RETURNS anyarray
    LANGUAGE sql IMMUTABLE PARALLEL SAFE
    SET search_path = pg_catalog, pg_temp
    AS 'SELECT ARRAY(SELECT u.v FROM unnest(a) WITH ORDINALITY u(v, i) ORDER BY u.i)';

CREATE FUNCTION @extschema@.zylsdo_pack_ref(g record) RETURNS bytea
    LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE
    SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    e int4[] := @extschema@.sdo_ref_from_one(g.sdo_elem_info);
    o float8[] := @extschema@.sdo_ref_from_one(g.sdo_ordinates);
    mask int4 := 0;
BEGIN
    -- num_nulls tells a NULL field from a composite whose fields are all NULL (IS NULL does not)
    IF g.sdo_gtype IS NULL THEN mask := mask | 1; END IF;
    IF g.sdo_srid IS NULL THEN mask := mask | 2; END IF;
    IF num_nulls(g.sdo_point) = 1 THEN
        mask := mask | 4;
    ELSE
        IF (g.sdo_point).x IS NULL THEN mask := mask | 8; END IF;
        IF (g.sdo_point).y IS NULL THEN mask := mask | 16; END IF;
        IF (g.sdo_point).z IS NULL THEN mask := mask | 32; END IF;
    END IF;
    IF g.sdo_elem_info IS NULL THEN mask := mask | 64; END IF;
    IF g.sdo_ordinates IS NULL THEN mask := mask | 128; END IF;
    IF array_position(e, NULL) IS NOT NULL OR array_position(o, NULL) IS NOT NULL THEN
        mask := mask | 256;
    END IF;
    RETURN @extschema@.sdo_ref_le4(coalesce(g.sdo_gtype, 0))
        || @extschema@.sdo_ref_le4(coalesce(g.sdo_srid, 0))
        || @extschema@.sdo_ref_le4(mask)
        || @extschema@.sdo_ref_le8(coalesce((g.sdo_point).x, 0))
        || @extschema@.sdo_ref_le8(coalesce((g.sdo_point).y, 0))
        || @extschema@.sdo_ref_le8(coalesce((g.sdo_point).z, 0))
        || @extschema@.sdo_ref_le4(cardinality(e))
        || coalesce((SELECT string_agg(@extschema@.sdo_ref_le4(coalesce(u.v, 0)), ''::bytea ORDER BY u.i)
                     FROM unnest(e) WITH ORDINALITY u(v, i)), ''::bytea)
        || @extschema@.sdo_ref_le4(cardinality(o))
        || coalesce((SELECT string_agg(@extschema@.sdo_ref_le8(coalesce(u.v, 0)), ''::bytea ORDER BY u.i)
                     FROM unnest(o) WITH ORDINALITY u(v, i)), ''::bytea);
END
$$;

CREATE FUNCTION @extschema@.sdo_ref_finite(v float8) RETURNS boolean
    LANGUAGE sql IMMUTABLE PARALLEL SAFE
    RETURN v IS NOT NULL AND v NOT IN ('NaN'::float8, 'Infinity'::float8, '-Infinity'::float8);

-- The vertex at a 1-based ordinate offset of stride s (nv vertices); -1 when none starts there.
CREATE FUNCTION @extschema@.sdo_ref_vertex_at(off bigint, s int4, nv int4) RETURNS int4
    LANGUAGE sql IMMUTABLE PARALLEL SAFE
    RETURN CASE WHEN off IS NULL OR off < 1 OR (off - 1) % s <> 0 OR (off - 1) / s >= nv THEN -1
                ELSE ((off - 1) / s)::int4 END;

-- The last vertex whose x and y lie before the 1-based ordinate offset e.
CREATE FUNCTION @extschema@.sdo_ref_vertex_before(e bigint, s int4, nv int4) RETURNS int4
    LANGUAGE sql IMMUTABLE PARALLEL SAFE
    RETURN CASE WHEN e - 1 < 2 THEN -1 ELSE least((e - 1 - 2) / s, nv - 1)::int4 END;

-- The quadrant of (x, y) about (cx, cy), as the arc rule counts them.
CREATE FUNCTION @extschema@.sdo_ref_quadrant(x float8, y float8, cx float8, cy float8) RETURNS int4
    LANGUAGE sql IMMUTABLE PARALLEL SAFE
    RETURN CASE WHEN x > cx AND y >= cy THEN 1 WHEN x <= cx AND y > cy THEN 2
                WHEN x < cx AND y <= cy THEN 3 ELSE 4 END;

-- The triplet j (from 0) of the element entries e.
CREATE FUNCTION @extschema@.sdo_ref_triplet(e int4[], j int4) RETURNS int4[]
    LANGUAGE sql IMMUTABLE PARALLEL SAFE
    RETURN ARRAY[e[3 * j + 1], e[3 * j + 2], e[3 * j + 3]];

-- Whether a triplet is there with all three entries.
CREATE FUNCTION @extschema@.sdo_ref_complete(t int4[]) RETURNS boolean
    LANGUAGE sql IMMUTABLE PARALLEL SAFE
    RETURN t IS NOT NULL AND pg_catalog.array_position(t, NULL) IS NULL;

-- The 1-based ordinate offset where the element after triplet w starts: w's own offset, or
-- past the last ordinate when there is no complete triplet w.
CREATE FUNCTION @extschema@.sdo_ref_end(w int4[], o float8[]) RETURNS bigint
    LANGUAGE sql IMMUTABLE PARALLEL SAFE
    RETURN CASE WHEN @extschema@.sdo_ref_complete(w) THEN w[1]
                ELSE pg_catalog.cardinality(o) + 1 END::bigint;

-- Whether the three vertices from vertex fv (stride s) have finite x and y.
CREATE FUNCTION @extschema@.sdo_ref_finite_arc(o float8[], s int4, fv int4) RETURNS boolean
    LANGUAGE sql IMMUTABLE PARALLEL SAFE
    RETURN @extschema@.sdo_ref_finite(o[fv * s + 1]) AND @extschema@.sdo_ref_finite(o[fv * s + 2])
       AND @extschema@.sdo_ref_finite(o[(fv + 1) * s + 1]) AND @extschema@.sdo_ref_finite(o[(fv + 1) * s + 2])
       AND @extschema@.sdo_ref_finite(o[(fv + 2) * s + 1]) AND @extschema@.sdo_ref_finite(o[(fv + 2) * s + 2]);

-- The four extreme points of a circle, as x, y pairs.
CREATE FUNCTION @extschema@.sdo_ref_circle_points(cx float8, cy float8, r float8) RETURNS float8[]
    LANGUAGE sql IMMUTABLE PARALLEL SAFE
    RETURN ARRAY[cx, cy + r, cx - r, cy, cx, cy - r, cx + r, cy];

-- The centre of the circle through three points as ARRAY[cx, cy]; NULL when collinear (the
-- sine of the angle between the chords 1e-10 or less).
CREATE FUNCTION @extschema@.sdo_ref_centre(x1 float8, y1 float8, x2 float8, y2 float8,
                                           x3 float8, y3 float8) RETURNS float8[]
    LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE
    SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    a1 float8 := x2 - x1;
    b1 float8 := y2 - y1;
    a2 float8 := x3 - x2;
    b2 float8 := y3 - y2;
    det float8 := a1 * b2 - a2 * b1;
    c1 float8;
    c2 float8;
BEGIN
    IF abs(det) <= 1e-10::float8 * sqrt(a1 * a1 + b1 * b1) * sqrt(a2 * a2 + b2 * b2) THEN
        RETURN NULL;
    END IF;
    c1 := (a1 * (x1 + x2) + b1 * (y1 + y2)) / 2;
    c2 := (a2 * (x2 + x3) + b2 * (y2 + y3)) / 2;
    RETURN ARRAY[(c1 * b2 - c2 * b1) / det, (a1 * c2 - a2 * c1) / det];
END
$$;

-- The extreme points of its circle that the arc from (x1, y1) through (x2, y2) to (x3, y3)
-- passes, as x, y pairs.
CREATE FUNCTION @extschema@.sdo_ref_arc_points(x1 float8, y1 float8, x2 float8, y2 float8,
                                               x3 float8, y3 float8) RETURNS float8[]
    LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE
    SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    c float8[];
    cx float8;
    cy float8;
    r float8;
    ccw boolean;
    st float8;
    en float8;
    q int4;
    qe int4;
    side int4;
    steps int4;
    pts float8[] := '{}';
    -- an arc back to its start is the full circle of the chord to its middle point
    closed boolean := abs(x1 - x3) <= 1e-10::float8 AND abs(y1 - y3) <= 1e-10::float8;
BEGIN
    IF closed THEN
        cx := (x1 + x2) / 2;
        cy := (y1 + y2) / 2;
    ELSE
        c := @extschema@.sdo_ref_centre(x1, y1, x2, y2, x3, y3);
        IF c IS NULL THEN
            RETURN pts;
        END IF;
        cx := c[1];
        cy := c[2];
    END IF;
    r := (sqrt((x1 - cx) * (x1 - cx) + (y1 - cy) * (y1 - cy))
          + sqrt((x3 - cx) * (x3 - cx) + (y3 - cy) * (y3 - cy))) / 2;
    IF closed THEN
        RETURN @extschema@.sdo_ref_circle_points(cx, cy, r);
    END IF;
    ccw := (y3 - y1) * (x2 - x1) - (x3 - x1) * (y2 - y1) > 0;
    st := atan2(y1 - cy, x1 - cx);
    en := atan2(y3 - cy, x3 - cx);
    IF NOT ccw AND st <= en THEN en := en - 2 * pi(); END IF;
    IF ccw AND en <= st THEN en := en + 2 * pi(); END IF;
    q := @extschema@.sdo_ref_quadrant(x1, y1, cx, cy);
    qe := @extschema@.sdo_ref_quadrant(x3, y3, cx, cy);
    steps := CASE WHEN ccw THEN (qe - q + 4) % 4 ELSE (q - qe + 4) % 4 END;
    IF steps = 0 AND abs(en - st) > pi() THEN
        steps := 4;
    END IF;
    WHILE steps > 0 LOOP
        side := CASE WHEN ccw THEN (ARRAY[0, 1, 2, 3])[q] ELSE (ARRAY[3, 0, 1, 2])[q] END;
        pts := pts || CASE side WHEN 0 THEN ARRAY[cx, cy + r] WHEN 1 THEN ARRAY[cx - r, cy]
                                WHEN 2 THEN ARRAY[cx, cy - r] ELSE ARRAY[cx + r, cy] END;
        q := CASE WHEN ccw THEN q % 4 + 1 WHEN q = 1 THEN 4 ELSE q - 1 END;
        steps := steps - 1;
    END LOOP;
    RETURN pts;
END
$$;

-- The extreme points of the arcs of the vertices fv to lv (stride s), each arc starting at
-- every second vertex, as x, y pairs.
CREATE FUNCTION @extschema@.sdo_ref_arcs(o float8[], s int4, fv int4, lv int4) RETURNS float8[]
    LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE
    SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    pts float8[] := '{}';
BEGIN
    WHILE fv + 2 <= lv LOOP
        IF @extschema@.sdo_ref_finite_arc(o, s, fv) THEN
            pts := pts || @extschema@.sdo_ref_arc_points(o[fv * s + 1], o[fv * s + 2],
                o[(fv + 1) * s + 1], o[(fv + 1) * s + 2], o[(fv + 2) * s + 1], o[(fv + 2) * s + 2]);
        END IF;
        fv := fv + 2;
    END LOOP;
    RETURN pts;
END
$$;

CREATE FUNCTION @extschema@.zylsdo_box_ref(g record) RETURNS box
    LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE
    SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    d int4 := CASE WHEN g.sdo_gtype IS NULL THEN 0 ELSE (g.sdo_gtype / 1000) % 10 END;
    s int4;
    e int4[] := @extschema@.sdo_ref_from_one(g.sdo_elem_info);
    o float8[] := @extschema@.sdo_ref_from_one(g.sdo_ordinates);
    nv int4;
    nt int4;
    xs float8[] := '{}';
    ys float8[] := '{}';
    ext float8[] := '{}'; -- the arcs' extreme points, as x, y pairs
    c float8[];
    j int4;
    k int4;
    subs int4;
    fv int4;
    lv int4;
    nx int4;
    cend bigint;
    t int4[];
    u int4[];
    w int4[];
    r float8;
    xmin float8;
    ymin float8;
    xmax float8;
    ymax float8;
BEGIN
    s := CASE WHEN d >= 2 THEN d ELSE 2 END;
    IF num_nulls(g.sdo_point) = 0 AND @extschema@.sdo_ref_finite((g.sdo_point).x)
       AND @extschema@.sdo_ref_finite((g.sdo_point).y) THEN
        xs := xs || ((g.sdo_point).x + 0);
        ys := ys || ((g.sdo_point).y + 0);
    END IF;
    IF g.sdo_ordinates IS NOT NULL THEN
        nv := ((cardinality(o)::bigint + s - 2) / s)::int4;
        FOR k IN 0 .. nv - 1 LOOP
            IF @extschema@.sdo_ref_finite(o[k * s + 1]) AND @extschema@.sdo_ref_finite(o[k * s + 2]) THEN
                xs := xs || (o[k * s + 1] + 0);
                ys := ys || (o[k * s + 2] + 0);
            END IF;
        END LOOP;
    END IF;
    IF g.sdo_ordinates IS NOT NULL AND g.sdo_elem_info IS NOT NULL THEN
        nt := cardinality(e) / 3;
        j := 0;
        WHILE j < nt LOOP
            t := @extschema@.sdo_ref_triplet(e, j);
            IF NOT @extschema@.sdo_ref_complete(t) THEN
                j := j + 1;
                CONTINUE;
            END IF;
            IF t[2] IN (4, 1005, 2005) THEN
                -- a compound element: its sub-elements run to the next one's first vertex
                subs := least(greatest(t[3], 0), nt - j - 1);
                cend := @extschema@.sdo_ref_end(CASE WHEN j + subs + 1 < nt
                                                THEN @extschema@.sdo_ref_triplet(e, j + subs + 1) END, o);
                FOR k IN 1 .. subs LOOP
                    u := @extschema@.sdo_ref_triplet(e, j + k);
                    IF NOT @extschema@.sdo_ref_complete(u) OR u[2] <> 2 OR u[3] <> 2 THEN
                        CONTINUE;
                    END IF;
                    fv := @extschema@.sdo_ref_vertex_at(u[1], s, nv);
                    IF fv < 0 THEN
                        CONTINUE;
                    END IF;
                    w := CASE WHEN k < subs THEN @extschema@.sdo_ref_triplet(e, j + k + 1) END;
                    nx := CASE WHEN @extschema@.sdo_ref_complete(w)
                               THEN @extschema@.sdo_ref_vertex_at(w[1], s, nv) ELSE -1 END;
                    IF k < subs AND nx >= 0 THEN
                        lv := nx;
                    ELSIF k < subs THEN
                        lv := @extschema@.sdo_ref_vertex_before(@extschema@.sdo_ref_end(w, o), s, nv);
                    ELSE
                        lv := @extschema@.sdo_ref_vertex_before(cend, s, nv);
                    END IF;
                    ext := ext || @extschema@.sdo_ref_arcs(o, s, fv, lv);
                END LOOP;
                j := j + subs + 1;
                CONTINUE;
            END IF;
            cend := @extschema@.sdo_ref_end(CASE WHEN j + 1 < nt
                                            THEN @extschema@.sdo_ref_triplet(e, j + 1) END, o);
            fv := @extschema@.sdo_ref_vertex_at(t[1], s, nv);
            lv := @extschema@.sdo_ref_vertex_before(cend, s, nv);
            IF fv >= 0 AND t[3] = 2 AND t[2] IN (2, 1003, 2003) THEN
                ext := ext || @extschema@.sdo_ref_arcs(o, s, fv, lv);
            ELSIF fv >= 0 AND t[3] = 4 AND t[2] IN (1003, 2003) AND fv + 2 <= lv
                  AND @extschema@.sdo_ref_finite_arc(o, s, fv) THEN
                c := @extschema@.sdo_ref_centre(o[fv * s + 1], o[fv * s + 2], o[(fv + 1) * s + 1],
                                                o[(fv + 1) * s + 2], o[(fv + 2) * s + 1], o[(fv + 2) * s + 2]);
                IF c IS NOT NULL THEN
                    r := sqrt((o[fv * s + 1] - c[1]) * (o[fv * s + 1] - c[1])
                              + (o[fv * s + 2] - c[2]) * (o[fv * s + 2] - c[2]));
                    ext := ext || @extschema@.sdo_ref_circle_points(c[1], c[2], r);
                END IF;
            END IF;
            j := j + 1;
        END LOOP;
        FOR k IN 1 .. cardinality(ext) / 2 LOOP
            xs := xs || ext[2 * k - 1];
            ys := ys || ext[2 * k];
        END LOOP;
    END IF;
    -- the extreme points enter as the C form's bounds_add takes them: finite, with 0 added
    SELECT min(a.x + 0), min(a.y + 0), max(a.x + 0), max(a.y + 0), count(*)
      INTO xmin, ymin, xmax, ymax, k
      FROM unnest(xs, ys) a(x, y)
     WHERE @extschema@.sdo_ref_finite(a.x) AND @extschema@.sdo_ref_finite(a.y);
    IF k = 0 THEN
        RETURN NULL;
    END IF;
    RETURN box(point(xmin, ymin), point(xmax, ymax));
END
$$;

-- Makes the geometry object type and its functions in schema admin when they are not there
-- (the types are kept as they are: users' columns hold them), as the calling login.
CREATE FUNCTION @extschema@.zylsdo_make(admin name) RETURNS void
    LANGUAGE plpgsql VOLATILE STRICT
    SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    ext text := '@extschema@'; -- quoted as an identifier where it must be
    tname text;
    fields text;
    fname text;
    result text;
BEGIN
    -- in this order: sdo_geometry holds an sdo_point_type
    FOR tname, fields IN VALUES
        ('sdo_point_type', 'x double precision, y double precision, z double precision'),
        ('sdo_geometry', 'sdo_gtype int4, sdo_srid int4, sdo_point %1$I.sdo_point_type, '
                         'sdo_elem_info int4[], sdo_ordinates float8[]'),
        ('sdo_dim_element', 'sdo_dimname varchar(64), sdo_lb double precision, '
                            'sdo_ub double precision, sdo_tolerance double precision')
    LOOP
        IF to_regtype(format('%I.%I', admin, tname)) IS NULL THEN
            EXECUTE format('CREATE TYPE %1$I.%2$I AS (' || fields || ')', admin, tname);
        END IF;
    END LOOP;
    -- each of the schema's functions calls the extension's function of its name
    FOR fname, result IN VALUES ('sdo_box', 'box'), ('sdo_pack', 'bytea'),
                                ('sdo_box_ref', 'box'), ('sdo_pack_ref', 'bytea')
    LOOP
        EXECUTE format('CREATE OR REPLACE FUNCTION %1$I.%3$I(g %1$I.sdo_geometry) RETURNS %4$s '
                       'LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE RETURN %2$s.%5$I(g)',
                       admin, ext, fname, result, 'zyl' || fname);
    END LOOP;
    EXECUTE format('CREATE OR REPLACE AGGREGATE %1$I.sdo_extent(%1$I.sdo_geometry) (SFUNC = '
                   '%2$s.zylsdo_extent_step, STYPE = box, COMBINEFUNC = pg_catalog.bound_box, '
                   'PARALLEL = SAFE)', admin, ext);
END
$$;
