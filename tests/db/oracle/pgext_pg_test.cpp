/*
 * tests/db/oracle/pgext_pg_test.cpp
 *    The geometry object type's server module as an instance holds it: made by the instance
 *    creation in the admin schema, with USAGE for the users' role and nothing dropped again; the
 *    C forms of sdo_box and sdo_pack (inlined) equal to their PL/pgSQL reference forms byte for
 * byte on fixed-seed shapes of every kind (Z, measures, multiparts, holes, arcs, circles, compound
 *    elements, NULL parts, malformed offsets), and a few known answers of both; the extent
 *    aggregate, also in parallel; the GiST index on sdo_box used by a 1 % window over 100,000
 *    polygons and kept right by an UPDATE of a field through plain SQL; and the creation's answer
 *    when the server lacks the extension (a name that is not installed).
 *
 * NOTES
 *    The shapes come from PostgreSQL's random() after setseed, drawn in one statement each, so
 *    a run draws the same ones; the generators are temporary functions of the test's session.
 *    The index's 100,000 polygons come from a seeded std::mt19937_64, by one COPY.
 */
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "db/interface/dbinit.h"
#include "db/interface/dbmisc_io.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbspatialtype_io.h"
#include "support/pgtest_env.h"
#include "tests/db/oracle/ora_instance_fixture.h"
#include "tests/db/oracle/ora_pg_fixture.h"
#include "tests/db/oracle/ora_polygon_copy.h"
#include "tests/db/oracle/sdo_shape_bytes.h"
#include "vx_codes.h"

namespace {

// Spliced into SQL both unquoted, as in pgxadm.sdo_box, and inside quotes, as in nspname =
// 'pgxadm'. PostgreSQL folds the unquoted form to lower case, so the two agree only while the name
// is a plain lower-case identifier. It is also the template argument of the suite below.
constexpr char kAdmin[] = "pgxadm";

/* "pgxadm.<name>" */
std::string a(const std::string& name)
{
    return std::string(kAdmin) + "." + name;
}

/* The generators of the shapes, temporary functions of c's session: ring(cx, cy, r, n, dims,
 * clockwise) gives n vertices of dims ordinates, the last equal to the first (Z random, the
 * measure the vertex number); pts(n, dims) n random vertices in a 10 x 10 square. */
void make_generators(PGconn* c)
{
    // ring loops k from 0 to n - 2 and appends the first vertex once more, so n = 50 with two dims
    // gives 100 ordinates and a second ring starts at offset 101; with four dims it starts at 201,
    // as the triplets in kKinds assume. Each vertex lies at 0.5 to 1 times r from the centre. pts
    // orders by k, then d, because array_agg would otherwise be free to mix the ordinates of
    // different vertices.
    oratest::exec(c, R"(
CREATE FUNCTION pg_temp.ring(cx float8, cy float8, r float8, n int, dims int, cw bool)
RETURNS float8[] LANGUAGE plpgsql AS $$
DECLARE o float8[] := '{}'; first float8[]; v float8[]; ang float8; rr float8;
BEGIN
    FOR k IN 0 .. n - 2 LOOP
        ang := 2 * pi() * k / (n - 1) * CASE WHEN cw THEN -1 ELSE 1 END;
        rr := r * (0.5 + random() / 2);
        v := ARRAY[cx + rr * cos(ang), cy + rr * sin(ang)];
        IF dims >= 3 THEN v := v || random() * 100; END IF;
        IF dims >= 4 THEN v := v || k::float8; END IF;
        IF k = 0 THEN first := v; END IF;
        o := o || v;
    END LOOP;
    RETURN o || first;
END $$;
CREATE FUNCTION pg_temp.pts(n int, dims int) RETURNS float8[] LANGUAGE sql AS $$
    SELECT array_agg(CASE WHEN d <= 2 THEN random() * 10 ELSE random() * 100 END ORDER BY k, d)
    FROM generate_series(1, n) k, generate_series(1, dims) d
$$;)");
}

/* Each kind of shape as the SELECT list of one row (gtype, srid, point, elem_info, ordinates),
 * drawn 100 times (n the draw), from the FROM list's items after the draw's. */
struct Kind {
    // Unique, since the results are grouped by it and looked up by it. A name that begins with
    // "point" also enters the list of packed lengths and the update test, whose totals of 40 and
    // 70 rows count such kinds. It goes into a quoted SQL literal as it stands.
    const char* name;
    const char* row;
    // Checked both ways: true asks for at least one widened box among the 100 draws, false for
    // none at all.
    bool arcs; /* its box is wider than its vertices' for some of the draws */
    const char* from = "";
};
/* x, y and z drawn once a row, for a row that names a value twice */
constexpr char kPointDraw[] =
    ", LATERAL (SELECT random() + 0 * n AS x, random() + 0 * n AS y, random() + 0 * n AS z) d";
// The kinds draw from one random() sequence after a single setseed, so a kind put in the middle
// changes the draws of those after it. Offsets count ordinates from 1: in "multiline" the second
// line starts at ordinate 9, the fifth of eight vertices. The 0 * n in kPointDraw ties the
// subquery to the draw; without it the planner could evaluate it once and give all the rows the
// same point.
const Kind kKinds[] = {
    {"point", "2001, 8307, ROW(random() * 10, random() * 10, NULL), NULL, NULL", false},
    {"point z", "3001, NULL, ROW(random(), random(), random()), NULL, NULL", false},
    {"point in ordinates", "2001, NULL, NULL, '{1,1,1}', pg_temp.pts(1, 2)", false},
    /* a layer's point, sdo_point beside its element: the compact form when they are the same */
    {"point in both forms", "2001, 8307, ROW(x, y, NULL), '{1,1,1}', ARRAY[x, y]", false,
     kPointDraw},
    {"point z in both forms", "3001, 8307, ROW(x, y, z), '{1,1,1}', ARRAY[x, y, z]", false,
     kPointDraw},
    {"point z in the ordinates alone", "3001, NULL, ROW(x, y, NULL), '{1,1,1}', ARRAY[x, y, z]",
     false, kPointDraw},
    {"point forms that differ", "2001, NULL, ROW(x, y, NULL), '{1,1,1}', ARRAY[x, y + 1]", false,
     kPointDraw},
    {"point forms differing by the sign of a zero",
     "2001, NULL, ROW(0, y, NULL), '{1,1,1}', ARRAY['-0'::float8, y]", false, kPointDraw},
    {"point measured", "3301, NULL, NULL, '{1,1,1}', pg_temp.pts(1, 3)", false},
    {"point z measured", "4401, NULL, NULL, '{1,1,1}', pg_temp.pts(1, 4)", false},
    {"point of five ordinates", "2001, NULL, NULL, '{1,1,1}', pg_temp.pts(1, 5)", false},
    {"multipoint", "2005, NULL, NULL, '{1,1,5}', pg_temp.pts(5, 2)", false},
    {"multipoint z", "3005, NULL, NULL, '{1,1,4}', pg_temp.pts(4, 3)", false},
    {"line", "2002, NULL, NULL, '{1,2,1}', pg_temp.pts(2 + (random() * 20)::int, 2)", false},
    {"line measured", "3302, NULL, NULL, '{1,2,1}', pg_temp.pts(7, 3)", false},
    {"line z measured", "4402, NULL, NULL, '{1,2,1}', pg_temp.pts(9, 4)", false},
    {"multiline", "2006, NULL, NULL, '{1,2,1, 9,2,1}', pg_temp.pts(8, 2)", false},
    {"polygon 50", "2003, 4326, NULL, '{1,1003,1}', pg_temp.ring(5, 5, 3, 50, 2, false)", false},
    {"polygon 50 z", "3003, NULL, NULL, '{1,1003,1}', pg_temp.ring(5, 5, 3, 50, 3, false)", false},
    {"polygon 50 measured", "3303, NULL, NULL, '{1,1003,1}', pg_temp.ring(5, 5, 3, 50, 3, false)",
     false},
    {"polygon with hole",
     "2003, NULL, NULL, '{1,1003,1, 101,2003,1}', pg_temp.ring(5, 5, 4, 50, 2, false) || "
     "pg_temp.ring(5, 5, 1, 50, 2, true)",
     false},
    {"polygon z measured with hole",
     "4403, NULL, NULL, '{1,1003,1, 201,2003,1}', pg_temp.ring(5, 5, 4, 50, 4, false) || "
     "pg_temp.ring(5, 5, 1, 50, 4, true)",
     false},
    {"multipolygon",
     "2007, NULL, NULL, '{1,1003,1, 101,1003,1}', pg_temp.ring(2, 2, 2, 50, 2, false) || "
     "pg_temp.ring(9, 9, 2, 50, 2, false)",
     false},
    {"rectangle", "2003, NULL, NULL, '{1,1003,3}', pg_temp.pts(2, 2)", false},
    {"arc string", "2002, NULL, NULL, '{1,2,2}', pg_temp.pts(3 + 2 * (random() * 3)::int, 2)",
     true},
    {"arc string z", "3002, NULL, NULL, '{1,2,2}', pg_temp.pts(5, 3)", true},
    {"arc ring", "2003, NULL, NULL, '{1,1003,2}', (SELECT p || p[1:2] FROM pg_temp.pts(4, 2) p)",
     true},
    {"circle", "2003, NULL, NULL, '{1,1003,4}', pg_temp.pts(3, 2)", true},
    {"circle hole",
     "2003, NULL, NULL, '{1,1003,1, 101,2003,4}', pg_temp.ring(5, 5, 9, 50, 2, false) || "
     "pg_temp.pts(3, 2)",
     true},
    {"compound line", "2002, NULL, NULL, '{1,4,2, 1,2,1, 3,2,2}', pg_temp.pts(4, 2)", true},
    {"compound polygon",
     "2003, NULL, NULL, '{1,1005,2, 1,2,2, 5,2,1}', (SELECT p || p[1:2] FROM pg_temp.pts(4, 2) "
     "p)",
     true},
    {"full circle arc",
     "2002, NULL, NULL, '{1,2,2}', (SELECT p || p[1:2] FROM pg_temp.pts(2, 2) p)", true},
    {"collinear arc",
     "2002, NULL, NULL, '{1,2,2}', (SELECT ARRAY[x, x, x + 1, x + 1, x + 2, x + 2] FROM "
     "random() x)",
     false},
    {"gtype null", "NULL, NULL, NULL, '{1,2,2}', pg_temp.pts(5, 2)", true},
    {"point parts null", "2001, NULL, ROW(NULL, random(), NULL), NULL, NULL", false},
    {"point fields all null", "2001, NULL, ROW(NULL, NULL, NULL), NULL, NULL", false},
    {"null ordinate entries",
     "2002, NULL, NULL, '{1,2,2}', (SELECT p[1:4] || NULL::float8 || p[6:14] FROM "
     "pg_temp.pts(7, 2) p) || CASE WHEN random() < 0.5 THEN ARRAY[NULL::float8, 1] ELSE "
     "ARRAY[1, NULL::float8] END",
     true},
    {"null element entries", "2002, NULL, NULL, ARRAY[1, NULL, 2, 7, 2, 2], pg_temp.pts(9, 2)",
     true},
    {"elements null", "2002, NULL, NULL, NULL, pg_temp.pts(5, 2)", false},
    {"ordinates null", "2002, 1, ROW(1, 2, 3), '{1,2,1}', NULL", false},
    {"everything null", "NULL, NULL, NULL, NULL, NULL", false},
    {"empty arrays", "2002, NULL, NULL, '{}', '{}'", false},
    {"two-dimensional arrays",
     "2002, NULL, NULL, '{{1,2,2}}', ARRAY[ARRAY[random(), random()], ARRAY[random(), random()], "
     "ARRAY[random(), random()]]",
     true},
    {"not a multiple of the stride", "3002, NULL, NULL, '{1,2,2}', pg_temp.pts(4, 2)", true},
    {"offset past the ordinates", "2002, NULL, NULL, '{1,2,1, 99,2,2}', pg_temp.pts(5, 2)", false},
    {"offset inside a vertex", "2002, NULL, NULL, '{2,2,2}', pg_temp.pts(5, 2)", false},
    {"offset zero or negative",
     "2002, NULL, NULL, ARRAY[(random() * -3)::int, 2, 2], pg_temp.pts(5, 2)", false},
    {"compound counts too many", "2002, NULL, NULL, '{1,4,9, 1,2,2}', pg_temp.pts(5, 2)", true},
    {"negative gtype", "-2002, NULL, NULL, '{1,2,2}', pg_temp.pts(5, 2)", true},
    {"not finite",
     "2002, NULL, NULL, '{1,2,2}', ARRAY['NaN', 1, 2, 'Infinity', 3, 4, 5, 6, '-Infinity', "
     "1]::float8[] || pg_temp.pts(3, 2)",
     false},
};

// The generators, temporary tables, SET values and setseed of a test all live in the session of
// look_. GoogleTest builds a new fixture object for each test, so SetUp makes the generators again
// every time and a changed setting does not reach the next test.
class OraSdoExtension : public oratest::InstalledInstanceSuite<kAdmin> {
  protected:
    void SetUp() override
    {
        // Starts every test with serial plans. The extent test relies on this: its first call of
        // the aggregate runs in one process, and it turns workers on only for the second.
        oratest::exec(look_.get(), "SET max_parallel_workers_per_gather = 0");
        make_generators(look_.get());
    }
    std::string value(const std::string& sql) { return oratest::exec(look_.get(), sql); }
    // One string a row. As the expectations show, the fields are joined by '|' and a NULL field
    // reads <null>.
    std::vector<std::string> rows(const std::string& sql)
    {
        return oratest::rows(look_.get(), sql);
    }

    oratest::PgConn look_ = oratest::direct();
};

// The extension has a schema of its own, zylsdo, while the types and their functions lie in the
// admin schema. PostgreSQL grants USAGE on a new type to PUBLIC by default, so has_type_privilege
// alone would not prove a grant to the role; the match on typacl looks for the role's own entry.
TEST_F(OraSdoExtension, TheInstanceCreationMakesTheTypesAndFunctionsInTheAdminSchema)
{
    EXPECT_EQ(value("SELECT n.nspname || ' ' || r.rolname FROM pg_extension e JOIN pg_namespace n "
                    "ON n.oid = e.extnamespace JOIN pg_roles r ON r.oid = e.extowner WHERE "
                    "e.extname = 'zylsdo'"),
              "zylsdo " + zyltest::pg_settings().user);
    /* any login may use the extension's schema (the admin logins of other instances) */
    EXPECT_EQ(value("SELECT has_schema_privilege('public', 'zylsdo', 'USAGE')"), "t");
    /* the types themselves, not the row types of the admin tables named like them */
    EXPECT_EQ(
        rows("SELECT t.typname || ' ' || (t.typowner = e.extowner) || ' ' || "
             "pg_catalog.has_type_privilege('" +
             zyltest::instance_role() + "', t.oid, 'USAGE') || ' ' || (t.typacl::text LIKE '%" +
             zyltest::instance_role() +
             "=U/%') FROM pg_type t JOIN pg_namespace n ON n.oid = t.typnamespace "
             "CROSS JOIN pg_extension e WHERE e.extname = 'zylsdo' AND n.nspname = '" +
             kAdmin + "' AND t.typtype = 'c' AND t.typname LIKE 'sdo%' AND (SELECT c.relkind FROM "
             "pg_class c WHERE c.oid = t.typrelid) = 'c' ORDER BY 1"),
        (std::vector<std::string>{"sdo_dim_element true true true", "sdo_geometry true true true",
                                  "sdo_point_type true true true"}));
    // The order of the fields is part of the contract: the tests build objects as ROW(gtype, srid,
    // point, elem_info, ordinates), which a cast assigns by position and not by name.
    EXPECT_EQ(
        rows("SELECT a.attname || ' ' || format_type(a.atttypid, a.atttypmod) FROM "
             "pg_attribute a WHERE a.attrelid = (SELECT typrelid FROM pg_type WHERE oid = '" +
             a("sdo_geometry") + "'::regtype) ORDER BY a.attnum"),
        (std::vector<std::string>{"sdo_gtype integer", "sdo_srid integer",
                                  std::string("sdo_point ") + a("sdo_point_type"),
                                  "sdo_elem_info integer[]", "sdo_ordinates double precision[]"}));
    // The columns after the name are volatility, strictness, parallel safety and language. An
    // index on sdo_box(g) needs the function to be immutable (i), and a parallel extent needs
    // parallel safe functions (s). The extent is an aggregate, for which PostgreSQL records the
    // language internal.
    EXPECT_EQ(rows("SELECT concat_ws(' ', p.proname, p.provolatile, p.proisstrict, "
                   "p.proparallel, l.lanname) FROM pg_proc p JOIN pg_language l ON l.oid "
                   "= p.prolang WHERE p.pronamespace = '" +
                   std::string(kAdmin) +
                   "'::regnamespace AND p.proname IN ('sdo_box', 'sdo_pack', 'sdo_box_ref', "
                   "'sdo_pack_ref', 'sdo_extent') ORDER BY 1"),
              (std::vector<std::string>{"sdo_box i t s sql", "sdo_box_ref i t s sql",
                                        "sdo_extent i f s internal", "sdo_pack i t s sql",
                                        "sdo_pack_ref i t s sql"}));
    /* the planner inlines them: a column's box is the C call itself */
    value("CREATE TEMPORARY TABLE inlined (g " + a("sdo_geometry") + ")");
    std::string plan;
    // VERBOSE is what prints the Output line with schema-qualified calls. Without inlining that
    // line would name pgxadm.sdo_box(g) and not the function in zylsdo.
    for (const std::string& l : rows("EXPLAIN (VERBOSE, COSTS OFF) SELECT " + a("sdo_box") +
                                     "(g), " + a("sdo_pack") + "(g) FROM inlined"))
        plan += l + "\n";
    EXPECT_NE(plan.find("Output: zylsdo.zylsdo_box(g), zylsdo.zylsdo_pack(g)"), std::string::npos)
        << plan;
}

// A type that was dropped and made again would have a new oid, and a cascading drop would take the
// column g with it. The test therefore compares the oid before and after the second creation, then
// reads the stored row through sdo_box.
TEST_F(OraSdoExtension, ASecondInstallationKeepsTheTypesAndTheColumnsOfThem)
{
    // The table lies in public, outside the admin schema, and the DROP in front clears one left by
    // a run that stopped before its end.
    value("DROP TABLE IF EXISTS public.pgx_keep; CREATE TABLE public.pgx_keep (g " +
          a("sdo_geometry") +
          "); INSERT INTO public.pgx_keep VALUES (ROW(2001, NULL, ROW(1, 2, "
          "3), NULL, NULL))");
    const std::string oid = value("SELECT '" + a("sdo_geometry") + "'::regtype::oid");
    {
        // The inner block ends the context before look_ asks for the oid and the row again.
        oratest::Context ctx = oratest::open_instance(kAdmin);
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(DB_instance_system_tables_create(ctx.get(), nullptr), 0)
            << DB_instance_get_xerr(ctx.get()).err_msg1;
    }
    EXPECT_EQ(value("SELECT '" + a("sdo_geometry") + "'::regtype::oid"), oid);
    EXPECT_EQ(value("SELECT " + a("sdo_box") + "(g)::text FROM public.pgx_keep"), "(1,2),(1,2)");
    value("DROP TABLE public.pgx_keep");
}

TEST_F(OraSdoExtension, KnownBoxesOfArcsCirclesAndDimensions)
{
    // PostgreSQL prints a box as its upper right corner, then its lower left. Take (4,3), (-3,4),
    // (-4,-3), all on the circle of radius 5 about the origin: the sweep crosses the top (0,5) and
    // the left point (-5,0), while the greatest x and the least y come from the end points, hence
    // (4,5),(-5,-3). In the compound line the arc starts at ordinate 3, the vertex (10,14) shared
    // with the straight part; its centre is (10,10) and its radius 4, so it reaches down to y = 6.
    const struct {
        const char* what;
        const char* row;
        const char* box;
    } cases[] = {
        {"counter-clockwise half circle passes the top",
         "2002, NULL, NULL, '{1,2,2}', '{1,0, 0,1, -1,0}'", "(1,1),(-1,0)"},
        {"clockwise half circle passes the bottom",
         "2002, NULL, NULL, '{1,2,2}', '{1,0, 0,-1, -1,0}'", "(1,0),(-1,-1)"},
        {"arc passing the top and the left point",
         "2002, NULL, NULL, '{1,2,2}', '{4,3, -3,4, -4,-3}'", "(4,5),(-5,-3)"},
        {"a ring of two arcs passes all four",
         "2003, NULL, NULL, '{1,1003,2}', "
         "'{4,3, -3,4, -4,-3, 3,-4, 4,3}'",
         "(5,5),(-5,-5)"},
        {"circle by three points", "2003, NULL, NULL, '{1,1003,4}', '{1,0, 0,1, -1,0}'",
         "(1,1),(-1,-1)"},
        {"arc string back to its start is a full circle",
         "2002, NULL, NULL, '{1,2,2}', '{0,0, 2,0, 0,0}'", "(2,1),(0,-1)"},
        {"collinear arc points are a straight segment",
         "2002, NULL, NULL, '{1,2,2}', '{0,0, 1,1, 2,2}'", "(2,2),(0,0)"},
        {"compound line: its arc passes the left and the bottom",
         "2002, NULL, NULL, '{1,4,2, 1,2,1, 3,2,2}', '{10,10, 10,14, 6,10, 14,10}'",
         "(14,14),(6,6)"},
        {"compound polygon: its arc sub-element",
         "2003, NULL, NULL, '{1,1005,2, 1,2,2, 5,2,1}', "
         "'{4,3, -3,4, -4,-3, 4,-3, 4,3}'",
         "(4,5),(-5,-3)"},
        {"a straight ring is its vertices",
         "2003, NULL, NULL, '{1,1003,1}', "
         "'{4,3, -3,4, -4,-3, 4,3}'",
         "(4,4),(-4,-3)"},
        {"Z never enters the box", "3002, NULL, NULL, '{1,2,1}', '{0,0,100, 1,1,-100}'",
         "(1,1),(0,0)"},
        {"nor a measure", "4402, NULL, NULL, '{1,2,1}', '{0,0,100,-7, 1,2,-100,900}'",
         "(1,2),(0,0)"},
        {"the point and the ordinates together",
         "2005, NULL, ROW(-5, 9, 1), '{1,1,2}', "
         "'{1,1, 2,2}'",
         "(2,9),(-5,1)"},
        {"NULL and non-finite vertices are left out",
         "2002, NULL, NULL, '{1,2,1}', '{NULL,100, 1,1, NaN,7, 3,Infinity, 2,-2}'", "(2,1),(1,-2)"},
        {"no coordinate at all", "2001, NULL, ROW(NULL, 1, NULL), '{1,1,1}', '{}'", "<null>"},
        {"everything NULL", "NULL, NULL, NULL, NULL, NULL", "<null>"},
    };
    for (const auto& tc : cases) {
        const std::string g = std::string("ROW(") + tc.row + ")::" + a("sdo_geometry");
        EXPECT_EQ(rows("SELECT " + a("sdo_box") + "(" + g + ")::text"),
                  std::vector<std::string>{tc.box})
            << tc.what;
        // The reference form is held to the same literals. The comparison on random shapes shows
        // only that the two forms agree, which they would also do if both were wrong in the same
        // way.
        EXPECT_EQ(rows("SELECT " + a("sdo_box_ref") + "(" + g + ")::text"),
                  std::vector<std::string>{tc.box})
            << tc.what;
    }
    /* collinearity is a matter of angle, not of size: an arc of a few millionths bulges */
    for (const char* f : {"sdo_box", "sdo_box_ref"})
        EXPECT_EQ(value(std::string("SELECT (b[0])[1] > 4.99e-6 AND (b[1])[0] < -4.99e-6 FROM ") +
                        a(f) +
                        "(ROW(2002, NULL, NULL, '{1,2,2}', '{4e-6,3e-6, -3e-6,4e-6, "
                        "-4e-6,-3e-6}')::" +
                        a("sdo_geometry") + ") b"),
                  "t")
            << f;
    // Both functions are strict, so a NULL object gives NULL. An object whose fields are all NULL
    // is a different input: it has no box either, but it packs to 44 bytes.
    EXPECT_EQ(rows("SELECT " + a("sdo_box") + "(NULL)::text, " + a("sdo_pack") + "(NULL)::text"),
              std::vector<std::string>{"<null>|<null>"});
}

TEST_F(OraSdoExtension, ThePackedFormByteForByte)
{
    // The numbers are little-endian: d1070000 is 2001 and 73200000 is 8307. The mask 20010000 has
    // bit 5 for the NULL z and bit 8 for a NULL element entry; the NULL values themselves are
    // written as zeros, so only the mask tells them from real ones. With three entries and two
    // ordinates the first value has 12 + 24 + 4 + 12 + 4 + 16 = 72 bytes. An empty array and a
    // NULL one both have length 0 and differ only in bits 6 and 7.
    const struct {
        const char* what;
        const char* row;
        const char* hex;
    } cases[] = {
        /* gtype, srid, mask (z, an entry), x, y, z, n = 3: 1, 0, 1, m = 2: 1.5, 2 */
        {"a point with a NULL z, an element entry NULL",
         "2001, 8307, ROW(3, 4, NULL), '{1,NULL,1}', '{1.5,2}'",
         "\\xd107000073200000200100000000000000000840000000000000104000000000000000000300000001"
         "000000000000000100000002000000000000000000f83f0000000000000040"},
        /* bits 0, 1, 2, 6, 7 */
        {"everything NULL", "NULL, NULL, NULL, NULL, NULL",
         "\\x0000000000000000c7000000000000000000000000000000000000000000000000000000000000000000"
         "0000"},
        /* bits 3, 4, 5 */
        {"a point whose fields are NULL", "-1, 0, ROW(NULL, NULL, NULL), '{}', '{}'",
         "\\xffffffff0000000038000000000000000000000000000000000000000000000000000000000000000000"
         "0000"},
    };
    for (const auto& tc : cases) {
        const std::string g = std::string("ROW(") + tc.row + ")::" + a("sdo_geometry");
        EXPECT_EQ(value("SELECT " + a("sdo_pack") + "(" + g + ")::text"), tc.hex) << tc.what;
        EXPECT_EQ(value("SELECT " + a("sdo_pack_ref") + "(" + g + ")::text"), tc.hex) << tc.what;
    }
    /* 12 + 24 + 4 + 4n + 4 + 8m, a two-dimensional array read flat in storage order */
    EXPECT_EQ(value("SELECT length(p) || ' ' || encode(substr(p, 41, 12), 'hex') || ' ' || "
                    "encode(substr(p, 73, 8), 'hex') FROM " +
                    a("sdo_pack") + "(ROW(2002, NULL, NULL, '{{1,2,1}}', '{{1,2},{3,4}}')::" +
                    a("sdo_geometry") + ") p"),
              "88 010000000200000001000000 0000000000000840");
}

// Boxes are compared through box_send because the = operator of PostgreSQL's box compares areas,
// so two different boxes of equal area would pass as equal. The bytes also tell 0 from -0.
TEST_F(OraSdoExtension, TheCFormsEqualTheReferenceFormsOnFixedSeedShapes)
{
    // The draws are stored before anything is computed from them, so both forms, and each count of
    // the query, see the same objects.
    value("CREATE TEMPORARY TABLE shapes (kind text, g " + a("sdo_geometry") + ")");
    // setseed acts on the session that calls it, so it has to run on the connection that does the
    // inserts, and before them.
    value("SELECT setseed(0.77)");
    // The name n given to the series is what the LATERAL list in k.from refers to, so k.from has
    // to follow it.
    for (const Kind& k : kKinds)
        value(std::string("INSERT INTO shapes SELECT '") + k.name + "', ROW(" + k.row +
              ")::" + a("sdo_geometry") + " FROM generate_series(1, 100) n" + k.from);
    /* per kind: rows, packs unequal, boxes unequal, NULL boxes, boxes wider than the vertices' */
    const auto found = rows(
        "SELECT kind, count(*), count(*) FILTER (WHERE " + a("sdo_pack") + "(g) IS DISTINCT FROM " +
        a("sdo_pack_ref") + "(g)), count(*) FILTER (WHERE box_send(" + a("sdo_box") +
        "(g)) IS DISTINCT FROM box_send(" + a("sdo_box_ref") + "(g))), count(*) FILTER (WHERE " +
        a("sdo_box") + "(g) IS NULL), count(*) FILTER (WHERE box_send(" + a("sdo_box") +
        "(g)) IS DISTINCT FROM box_send(" + a("sdo_box") + "(ROW((g).sdo_gtype, (g).sdo_srid, " +
        "(g).sdo_point, NULL, (g).sdo_ordinates)::" + a("sdo_geometry") +
        "))) FROM shapes GROUP BY kind");
    // One group for each kind. Two kinds of the same name would fall into one group and fail here.
    ASSERT_EQ(found.size(), sizeof kKinds / sizeof *kKinds);
    for (const Kind& k : kKinds) {
        std::string row;
        // The '|' after the name keeps "point" from also matching the rows of "point z" and the
        // other longer names.
        for (const std::string& r : found)
            if (r.rfind(std::string(k.name) + "|", 0) == 0)
                row = r;
        ASSERT_FALSE(row.empty()) << k.name;
        std::vector<int> n;
        // Reads the counts of a line such as point|100|0|0|0|0: each '|' starts a number, and stoi
        // stops at the next one. The text before the first '|' is the kind and is skipped.
        for (size_t at = row.find('|'); at != std::string::npos; at = row.find('|', at + 1))
            n.push_back(std::stoi(row.substr(at + 1)));
        ASSERT_EQ(n.size(), 5u) << row;
        EXPECT_EQ(n[0], 100) << k.name;
        EXPECT_EQ(n[1], 0) << k.name << ": packs unequal";
        EXPECT_EQ(n[2], 0) << k.name << ": boxes unequal";
        // The last count compares the box with that of the same object without its element info,
        // which is then the box of the bare vertices. A difference can come only from the
        // interpretation of the elements, that is, from an arc or a circle.
        if (k.arcs)
            EXPECT_GT(n[4], 0) << k.name << ": no arc widened the box";
        else
            EXPECT_EQ(n[4], 0) << k.name << ": a box wider than the vertices'";
        (void)n[3];
    }
    // Four kinds of 100 rows, but 300 NULL boxes: "ordinates null" still has sdo_point (1, 2, 3),
    // which gives it a box.
    EXPECT_EQ(value("SELECT count(*) FILTER (WHERE " + a("sdo_box") +
                    "(g) IS NULL) FROM shapes WHERE kind IN ('everything null', 'ordinates null', "
                    "'empty arrays', 'point fields all null')"),
              "300");
    /* a single point goes in the compact form (12 bytes and its values), everything else and a
     * point whose two forms differ in the full one (44, the triplets and the ordinates) */
    EXPECT_EQ(rows("SELECT kind || ' ' || min(length(" + a("sdo_pack") + "(g))) || ' ' || max(length(" +
                   a("sdo_pack") + "(g))) FROM shapes WHERE kind LIKE 'point%' GROUP BY kind "
                                   "ORDER BY kind"),
              (std::vector<std::string>{
                  "point 28 28", "point fields all null 44 44", "point forms differing by the "
                  "sign of a zero 72 72", "point forms that differ 72 72", "point in both forms 28 28",
                  "point in ordinates 28 28", "point measured 36 36", "point of five ordinates 96 96",
                  "point parts null 44 44", "point z 36 36", "point z in both forms 36 36",
                  "point z in the ordinates alone 36 36", "point z measured 44 44"}));
}

/* The packed values of the shapes of every point kind and a polygon, in id order, as bytes. */
std::vector<std::vector<uint8_t>> packs(PGconn* c, const std::string& table)
{
    std::vector<std::vector<uint8_t>> out;
    // Ordered by id, so that two calls on the same table return the same object at the same index,
    // which is how the update test pairs its values.
    for (const std::string& hex : oratest::rows(c, "SELECT encode(" + a("sdo_pack") + "(g), 'hex') "
                                                   "FROM " + table + " ORDER BY id")) {
        std::vector<uint8_t> b;
        // Two hex digits make a byte; i + 1 in the condition keeps substr from starting a pair
        // that lacks its second digit.
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            b.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        out.push_back(b);
    }
    return out;
}

// Everything from the DROP EXTENSION on runs in one transaction of look_, since the cascade also
// removes what depends on the extension. The ROLLBACK brings the current version and those objects
// back. If an ASSERT leaves the test early, the transaction is never committed, and the server
// undoes it when the session ends.
TEST_F(OraSdoExtension, ADatabaseMadeAtTheFirstVersionReadsTheSameObjectsAfterItsUpdate)
{
    /* the database's extension made again at 1.1 in a transaction rolled back at the end */
    value("BEGIN; DROP EXTENSION zylsdo CASCADE; CREATE EXTENSION zylsdo VERSION '1.1' SCHEMA "
          "zylsdo; SELECT zylsdo.zylsdo_make('" + std::string(kAdmin) + "')");
    value("CREATE TEMPORARY TABLE kept (id serial, g " + a("sdo_geometry") + ")");
    // Made before the inserts, so the index is filled by the functions of version 1.1 and then
    // read, without a rebuild, by those of the updated version.
    value("CREATE INDEX kept_gix ON kept USING gist (" + a("sdo_box") + "(g))");
    value("SELECT setseed(0.21)");
    for (const Kind& k : kKinds)
        if (std::string(k.name).rfind("point", 0) == 0 || std::string(k.name) == "polygon 50")
            value(std::string("INSERT INTO kept (g) SELECT ROW(") + k.row + ")::" +
                  a("sdo_geometry") + " FROM generate_series(1, 5) n" + k.from);
    const auto before = packs(look_.get(), "kept");
    // The version macro has to be a string literal, because it is joined to its neighbours by the
    // compiler.
    value("ALTER EXTENSION zylsdo UPDATE TO '" DB_SDO_EXTENSION_VERSION "'");
    EXPECT_EQ(value("SELECT extversion FROM pg_extension WHERE extname = 'zylsdo'"),
              DB_SDO_EXTENSION_VERSION);
    const auto after = packs(look_.get(), "kept");
    ASSERT_EQ(before.size(), after.size());
    size_t compact = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_GE(before[i].size(), 44u); /* 1.1 knows the full form alone */
        // Byte 11 is the top byte of the mask, after four bytes each of gtype and srid. The full
        // form leaves it 0 and the compact form sets it to 1.
        EXPECT_EQ(before[i][11], 0);
        // The tag decides here and not the length: a compact "point z measured" has 12 + 32 = 44
        // bytes, as many as an empty full form. The size is checked first, so that byte 11 exists
        // when it is read.
        compact += after[i].size() >= 12 && after[i][11] == 1 ? 1 : 0; /* the form's tag */
        sdotest::Geom old_form, new_form;
        // The old bytes have to stay readable, because values packed before an update may still be
        // in use after it. The test asks for the same return code and the same record from both
        // forms, whatever the code is.
        const int32_t rc = db_sdo_unpack(before[i].data(), before[i].size(), old_form.g);
        EXPECT_EQ(db_sdo_unpack(after[i].data(), after[i].size(), new_form.g), rc);
        EXPECT_TRUE(sdotest::same_record(old_form.g, new_form.g));
    }
    /* 8 of the 14 kinds (the points whose forms agree), 5 rows each */
    EXPECT_EQ(compact, 40u);
    EXPECT_EQ(before.size(), 70u);
    /* the box and its index are the same functions' after the update */
    value("SET LOCAL enable_seqscan = off");
    // The window holds every shape of the table: the points lie between 0 and 10 and the polygon
    // within 3 of (5,5). The index must therefore find exactly the rows whose box is not NULL; a
    // lost entry would make the first count smaller.
    EXPECT_EQ(value("SELECT count(*) FROM kept WHERE " + a("sdo_box") + "(g) && '((-1,-1),(20,20))'::box"),
              value("SELECT count(*) FROM kept WHERE " + a("sdo_box") + "(g) IS NOT NULL"));
    value("ROLLBACK");
    // After the rollback the catalog has to show the current version again, or the tests that
    // follow would run on the old one.
    EXPECT_EQ(value("SELECT extversion FROM pg_extension WHERE extname = 'zylsdo'"),
              DB_SDO_EXTENSION_VERSION);
}

TEST_F(OraSdoExtension, TheExtentIsTheUnionOfTheBoxesAlsoInParallel)
{
    // An ordinary table and not a temporary one, because parallel workers cannot read the
    // temporary tables of the session that started them.
    value("DROP TABLE IF EXISTS public.pgx_extent; CREATE TABLE public.pgx_extent (id int, g " +
          a("sdo_geometry") + ")");
    value("SELECT setseed(0.5)");
    // Every tenth object is NULL, so the aggregate has to skip 2,000 of the 20,000 rows without
    // losing the extent gathered so far.
    value("INSERT INTO public.pgx_extent SELECT i, CASE WHEN i % 10 = 0 THEN NULL ELSE ROW(2003, "
          "NULL, NULL, '{1,1003,1}', pg_temp.ring(random() * 100, random() * 100, 2, 20, 2, "
          "false))::" +
          a("sdo_geometry") + " END FROM generate_series(1, 20000) i; ANALYZE public.pgx_extent");
    // Computed from the ordinates alone, without any function of the extension. With two
    // dimensions the odd positions are x and the even ones y, and straight rings never reach
    // beyond their vertices, so the least and greatest values are the exact extent.
    const std::string expected =
        value("SELECT box(point(min(v) FILTER (WHERE n % 2 = 1), min(v) FILTER (WHERE n % 2 = "
              "0)), point(max(v) FILTER (WHERE n % 2 = 1), max(v) FILTER (WHERE n % 2 = 0)))::text "
              "FROM public.pgx_extent, unnest((g).sdo_ordinates) WITH ORDINALITY u(v, n)");
    EXPECT_EQ(value("SELECT " + a("sdo_extent") + "(g)::text FROM public.pgx_extent"), expected);
    // The table is small enough for the planner to prefer a serial scan. With the costs and the
    // size limit at zero it chooses workers.
    value("SET max_parallel_workers_per_gather = 2; SET parallel_setup_cost = 0; SET "
          "parallel_tuple_cost = 0; SET min_parallel_table_scan_size = 0");
    const auto plan = rows("EXPLAIN SELECT " + a("sdo_extent") + "(g) FROM public.pgx_extent");
    std::string text;
    for (const std::string& l : plan)
        text += l + "\n";
    // A Partial Aggregate node means that each process gathers its own extent and the parts are
    // combined afterwards; without it the equality below would only repeat the serial result.
    EXPECT_NE(text.find("Partial Aggregate"), std::string::npos) << text;
    EXPECT_EQ(value("SELECT " + a("sdo_extent") + "(g)::text FROM public.pgx_extent"), expected);
    // These are exactly the NULL objects. An extent of nothing is NULL, not an empty or a zero
    // box.
    EXPECT_EQ(rows("SELECT " + a("sdo_extent") +
                   "(g)::text FROM public.pgx_extent WHERE id % 10 "
                   "= 0"),
              std::vector<std::string>{"<null>"});
    value("DROP TABLE public.pgx_extent");
}

/* 100,000 fixed-seed 50-vertex polygons in a 1000 x 1000 square, with the GiST index on their
 * box. */
class OraSdoIndex : public OraSdoExtension {
  protected:
    // Runs once for the suite, as the load is the expensive part. The base comes first, because
    // the column g needs the type that the instance creation makes. The tests share the table, so
    // a row that one test changes stays changed for those after it.
    static void SetUpTestSuite()
    {
        OraSdoExtension::SetUpTestSuite();
        oratest::PgConn c = oratest::direct();
        oratest::exec(c.get(), "DROP TABLE IF EXISTS public.pgx_polys; CREATE TABLE "
                               "public.pgx_polys (id int, g " +
                                   a("sdo_geometry") + ")");
        copy_polygons(c.get(), 100000);
        // ANALYZE follows CREATE INDEX on purpose: PostgreSQL gathers statistics on an expression
        // such as sdo_box(g) through the index that has it, and the planner needs them to estimate
        // how few rows a window matches.
        oratest::exec(c.get(), "CREATE INDEX pgx_polys_gix ON public.pgx_polys USING gist (" +
                                   a("sdo_box") + "(g)); ANALYZE public.pgx_polys");
    }
    /* count polygons of 50 vertices (the last the first), centres in [0, 1000)^2, radii 0.5
     * to 3, from a fixed seed, by a COPY of their text forms. */
    static void copy_polygons(PGconn* c, int count)
    {
        oratest::copy_sdo_polygons(c, "COPY public.pgx_polys (id, g) FROM STDIN", count, false);
    }
    // The reverse of the setup: the table goes first, because its column depends on a type that
    // belongs to the base suite's schema.
    static void TearDownTestSuite()
    {
        oratest::PgConn c = oratest::direct();
        oratest::exec(c.get(), "DROP TABLE IF EXISTS public.pgx_polys");
        OraSdoExtension::TearDownTestSuite();
    }

    /* The ids in window w, in order, and the plan that found them. */
    std::vector<std::string> window(const std::string& w, std::string* plan = nullptr)
    {
        // The call has to be the same expression as the one in the index, or the planner cannot
        // use it. ORDER BY id makes the results of different plans comparable as vectors.
        const std::string q = "SELECT id FROM public.pgx_polys WHERE " + a("sdo_box") + "(g) && '" +
                              w + "'::box ORDER BY id";
        if (plan != nullptr) {
            plan->clear();
            // EXPLAIN only plans the query. The same text runs right after it under the same
            // settings, so the plan shown is the one to expect for the rows returned.
            for (const std::string& l : rows("EXPLAIN " + q))
                *plan += l + "\n";
        }
        return rows(q);
    }
};

TEST_F(OraSdoIndex, AOnePercentWindowIsAnIndexOrBitmapScanOfTheGistIndex)
{
    std::string plan;
    const auto hits = window("((400,400),(500,500))", &plan);
    EXPECT_TRUE(plan.find("Index Scan using pgx_polys_gix") != std::string::npos ||
                plan.find("Bitmap Index Scan on pgx_polys_gix") != std::string::npos)
        << plan;
    // The window is 100 x 100 of a 1000 x 1000 square, so about 1,000 centres fall inside it.
    // Polygons centred up to 3 outside can overlap it too, which gives at most about 106 x 106 /
    // 10 = 1,124. The limits leave room for the chance of the draw.
    EXPECT_GT(hits.size(), 700u);
    EXPECT_LT(hits.size(), 1400u);
    /* the same rows as a scan of every row */
    value("SET enable_indexscan = off; SET enable_bitmapscan = off");
    std::string scan;
    EXPECT_EQ(window("((400,400),(500,500))", &scan), hits);
    EXPECT_NE(scan.find("Seq Scan"), std::string::npos) << scan;
}

TEST_F(OraSdoIndex, AnUpdateOfTheOrdinatesByPlainSqlMovesTheRowInTheIndex)
{
    // Taken as text, so that it can go back into window() as a box literal and still name the old
    // place after the row has moved.
    const std::string old_place = value("SELECT " + a("sdo_box") +
                                        "(g)::text FROM "
                                        "public.pgx_polys WHERE id = 7");
    value("SET enable_seqscan = off");
    std::string plan;
    const auto before = window(old_place, &plan);
    EXPECT_NE(plan.find("pgx_polys_gix"), std::string::npos) << plan;
    EXPECT_NE(std::find(before.begin(), before.end(), "7"), before.end());
    // All centres lie below 1000 and the radii end at 3, so nothing is out there before the
    // update.
    EXPECT_EQ(window("((5000,5000),(6100,6100))"), std::vector<std::string>{});

    // Assigning g.sdo_ordinates replaces one field and keeps the others. ORDER BY n keeps x and y
    // in their places while both grow by 5000. The moved polygon ends below 6003, inside the
    // window's upper limit of 6100.
    value("UPDATE public.pgx_polys SET g.sdo_ordinates = (SELECT array_agg(v + 5000 ORDER BY n) "
          "FROM unnest((g).sdo_ordinates) WITH ORDINALITY u(v, n)) WHERE id = 7");
    EXPECT_EQ(window("((5000,5000),(6100,6100))", &plan), std::vector<std::string>{"7"});
    EXPECT_NE(plan.find("pgx_polys_gix"), std::string::npos) << plan;
    const auto after = window(old_place);
    EXPECT_EQ(std::find(after.begin(), after.end(), "7"), after.end());
    // Exactly one row fewer: the update took row 7 out of the old window and left its neighbours
    // there.
    EXPECT_EQ(after.size() + 1, before.size());
}

/* A context on admin schema pgxmiss, which it makes. */
class OraSdoCreation : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Clears a schema left by a run that did not reach TearDown; CREATE SCHEMA would fail on
        // it.
        oratest::drop_schema(look_.get(), "pgxmiss");
        oratest::exec(look_.get(), "CREATE SCHEMA pgxmiss");
        ctx_ = oratest::open_instance("pgxmiss");
        ASSERT_NE(ctx_, nullptr);
    }
    void TearDown() override
    {
        // The context goes first. Its session can still be in a transaction that holds locks on
        // objects of the schema, and the DROP from the other session would then wait for them.
        ctx_.reset();
        oratest::drop_schema(look_.get(), "pgxmiss");
    }
    // Sorted, so that two calls can be compared as strings. An unwanted extension under any name
    // shows up, not just the one asked for.
    std::string extensions()
    {
        return oratest::exec(look_.get(), "SELECT string_agg(extname, ',' ORDER BY extname) FROM "
                                          "pg_extension");
    }

    oratest::PgConn look_ = oratest::direct();
    oratest::Context ctx_;
};

TEST_F(OraSdoCreation, AnExtensionTheServerLacksFailsWithHowToInstallIt)
{
    const std::string before = extensions();
    EXPECT_EQ(db_instance_create_extension(ctx_.get(), "zylsdo_absent"),
              VX_SPATIAL_SQL_NOT_INSTALLED);
    const VX_ERROR e = DB_instance_get_xerr(ctx_.get());
    EXPECT_EQ(e.zyl_error, VX_SPATIAL_SQL_NOT_INSTALLED);
    const std::string text = e.err_msg1;
    // Equality with the text function alone would accept any wording, so the searches below fix
    // what the text has to hold: the name asked for and two ways to install it. The blank after
    // the name makes sure that the name ends there.
    EXPECT_EQ(text, db_instance_extension_missing_text("zylsdo_absent"));
    EXPECT_NE(text.find("extension zylsdo_absent "), std::string::npos) << text;
    EXPECT_NE(text.find("cmake --install"), std::string::npos) << text;
    EXPECT_NE(text.find("scripts/pgtest start"), std::string::npos) << text;
    EXPECT_EQ(extensions(), before);
    EXPECT_EQ(db_oci_commit(ctx_.get()), 0);
}

TEST_F(OraSdoCreation, AHostileExtensionNameChangesNothing)
{
    const std::string before = extensions();
    // Each name breaks the form of a plain lower-case identifier in its own way: blanks and a
    // semicolon, capitals, a hyphen, no characters, a leading digit. They are refused as an
    // invalid parameter, unlike zylsdo_absent above, which is well formed and gets as far as the
    // server's answer.
    for (const char* name :
         {"zylsdo SCHEMA public; DROP SCHEMA pgxmiss", "ZYLSDO", "zyl-sdo", "", "9zylsdo"})
        EXPECT_EQ(db_instance_create_extension(ctx_.get(), name), VX_INVALID_PARAM_VALUE) << name;
    EXPECT_EQ(db_instance_create_extension(ctx_.get(), nullptr), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(extensions(), before);
    // The first name carries a DROP SCHEMA pgxmiss; the schema still being there shows that no
    // part of it ran as SQL.
    EXPECT_EQ(oratest::exec(look_.get(), "SELECT count(*) FROM pg_namespace WHERE nspname = "
                                         "'pgxmiss'"),
              "1");
}

TEST_F(OraSdoCreation, EachAdminSchemaOfADatabaseHasItsOwnTypesOverTheOneExtension)
{
    // This fixture makes only pgxmiss, so the second admin schema has to be created here.
    oratest::create_instance(kAdmin);
    ASSERT_EQ(db_instance_prepare_schema(ctx_.get()), 0)
        << DB_instance_get_xerr(ctx_.get()).err_msg1;
    // look_ is another session and sees the new types only once the context has committed.
    EXPECT_EQ(db_oci_commit(ctx_.get()), 0);
    EXPECT_EQ(oratest::exec(look_.get(), "SELECT string_agg(extnamespace::regnamespace::text, ',') "
                                         "FROM pg_extension WHERE extname = 'zylsdo'"),
              "zylsdo");
    const std::string types = "SELECT string_agg(t.typname, ',' ORDER BY t.typname) FROM pg_type "
                              "t JOIN pg_class c ON c.oid = t.typrelid AND c.relkind = 'c' WHERE "
                              "t.typnamespace = ";
    // The relkind 'c' in the query leaves out the row types that PostgreSQL makes for tables, so
    // only the three free-standing types are listed.
    EXPECT_EQ(oratest::exec(look_.get(), types + "'pgxmiss'::regnamespace"),
              "sdo_dim_element,sdo_geometry,sdo_point_type");
    EXPECT_EQ(oratest::exec(look_.get(), types + "'" + std::string(kAdmin) + "'::regnamespace"),
              "sdo_dim_element,sdo_geometry,sdo_point_type");
    /* a column of one, and the other admin schema dropped: the first keeps working */
    oratest::exec(look_.get(), "CREATE TABLE pgxmiss.kept (g pgxmiss.sdo_geometry); INSERT INTO "
                               "pgxmiss.kept VALUES (ROW(2002, NULL, NULL, '{1,2,2}', '{1,0, 0,1, "
                               "-1,0}'))");
    // TearDown drops pgxmiss alone, so this also removes the pgxadm that the test made. The
    // functions left in pgxmiss depend on the shared extension in zylsdo, which the drop must not
    // take along.
    oratest::drop_schema(look_.get(), kAdmin);
    EXPECT_EQ(oratest::exec(look_.get(), "SELECT pgxmiss.sdo_box(g)::text || ' ' || "
                                         "pgxmiss.sdo_box_ref(g)::text FROM pgxmiss.kept"),
              "(1,1),(-1,0) (1,1),(-1,0)");
    /* made again, it keeps the types its columns hold */
    const std::string oid =
        oratest::exec(look_.get(), "SELECT 'pgxmiss.sdo_geometry'::regtype::oid");
    // Runs over a schema that already has the types and a table using one of them. A drop and a
    // new creation would show as a changed oid below.
    ASSERT_EQ(db_instance_prepare_schema(ctx_.get()), 0);
    EXPECT_EQ(db_oci_commit(ctx_.get()), 0);
    EXPECT_EQ(oratest::exec(look_.get(), "SELECT 'pgxmiss.sdo_geometry'::regtype::oid"), oid);
}

} // namespace
