-- db/oracle/pgext/zylsdo--1.1--1.2.sql
--    From 1.1 to 1.2: sdo_pack sends a single point in the compact form (zylsdo.c gives both
--    forms), which the library reads beside the full form; the C functions move to the shared
--    module of 1.2, whose box and extent are 1.1's, and the reference form of the packed value
--    follows. The admin schemas' functions call these by name and are kept.

\echo Use "ALTER EXTENSION zylsdo UPDATE TO '1.2'" to load this file. \quit

CREATE OR REPLACE FUNCTION @extschema@.zylsdo_box(record) RETURNS box
    AS '$libdir/zylsdo-1.2', 'zylsdo_box'
    LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

CREATE OR REPLACE FUNCTION @extschema@.zylsdo_pack(record) RETURNS bytea
    AS '$libdir/zylsdo-1.2', 'zylsdo_pack'
    LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

CREATE OR REPLACE FUNCTION @extschema@.zylsdo_extent_step(box, record) RETURNS box
    AS '$libdir/zylsdo-1.2', 'zylsdo_extent_step'
    LANGUAGE C IMMUTABLE PARALLEL SAFE;

CREATE OR REPLACE FUNCTION @extschema@.zylsdo_pack_ref(g record) RETURNS bytea
    LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE
    SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    e int4[] := @extschema@.sdo_ref_from_one(g.sdo_elem_info);
    o float8[] := @extschema@.sdo_ref_from_one(g.sdo_ordinates);
    mask int4 := 0;
    vs float8[]; -- the values of the compact form, NULL for the full form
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
    IF (mask & (256 | 64 | 128 | 4 | 8 | 16)) = (64 | 128) THEN
        -- sdo_point alone, with x and y
        vs := ARRAY[(g.sdo_point).x, (g.sdo_point).y]
              || CASE WHEN (mask & 32) = 0 THEN ARRAY[(g.sdo_point).z] ELSE '{}'::float8[] END;
    ELSIF (mask & (256 | 64 | 128)) = 0 AND e = '{1,1,1}'::int4[]
          AND cardinality(o) BETWEEN 1 AND 4
          AND ((mask & 4) <> 0
               OR ((mask & (8 | 16)) = 0
                   AND cardinality(o) >= CASE WHEN (mask & 32) = 0 THEN 3 ELSE 2 END
                   AND float8send((g.sdo_point).x) = float8send(o[1])
                   AND float8send((g.sdo_point).y) = float8send(o[2])
                   AND ((mask & 32) <> 0 OR float8send((g.sdo_point).z) = float8send(o[3])))) THEN
        -- one point element, sdo_point NULL or the same bits as its first values
        vs := o;
    END IF;
    IF vs IS NOT NULL THEN
        RETURN @extschema@.sdo_ref_le4(coalesce(g.sdo_gtype, 0))
            || @extschema@.sdo_ref_le4(coalesce(g.sdo_srid, 0))
            || @extschema@.sdo_ref_le4(mask | (cardinality(vs) << 16) | (1 << 24))
            || (SELECT string_agg(@extschema@.sdo_ref_le8(u.v), ''::bytea ORDER BY u.i)
                FROM unnest(vs) WITH ORDINALITY u(v, i));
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
