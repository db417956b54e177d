/*
 * tests/db/oracle/dbenvp_io_pg_test.cpp
 *    Envelopes of the second library's layers on a context opened as a server opens one: the
 *    feature table's aggregates under constructs, feature ids and logfiles, the grid envelope by
 *    levels, the row envelope on a stream whose delete statement waits beside it, the caller's
 *    transaction left uncommitted, hostile names and the kinds not read here; and the spatial
 *    column nulled in key ranges, keys of 0, below 0 and NULL included, adds table too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/interface/dbattr_io.h"
#include "db/interface/dbenvelope.h"
#include "db/interface/dblayer_io.h"
#include "db/interface/dbstream.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbenvp_io.h"
#include "db/oracle/dbstream.h"
#include "geom/qmgeom.h"
#include "support/db_owners.h"
#include "tests/db/oracle/ora_instance_fixture.h"
#include "tests/db/oracle/ora_layer_fixture.h"
#include "tests/db/oracle/ora_pg_fixture.h"
#include "tests/db/oracle/ora_query.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

using oratest::exec;

// Schema name shared by make_instance_schema, open_instance and drop_schema. All three must be
// given the same name, or the context opens on a schema SetUp did not prepare.
constexpr const char* kAdmin = "zyl_envp";
// Passed as eflags by the tests whose geometry lives in the feature table f7 and the grid table
// s7. The business table's shape column then holds a feature id, not the geometry itself.
constexpr uint32_t kLongRaw = 0x1000000;

/* fid, envelope, z range (NULL for fid 2), its business row (name, row id). */
const char* const kFeatures =
    "INSERT INTO envp_owner.f7 (fid, numofpts, entity, eminx, eminy, emaxx, emaxy, eminz, "
    "emaxz, points) VALUES (1, 2, 4, 10, 20, 30, 40, 1, 2, '\\x00'), "
    "(2, 2, 4, 5, 25, 15, 60, NULL, NULL, '\\x00'), (3, 2, 4, 50, 0, 70, 10, 3, 9, '\\x00'); "
    "INSERT INTO envp_owner.roads VALUES ('a', 1, 101), ('b', 2, 102), ('b', 3, 103)";

// Brace lists fill this by position, so the order minx, miny, maxx, maxy, zmin, zmax must stay as
// it is. Swapping two fields would still compile and silently change every expectation.
struct Expected {
    double minx, miny, maxx, maxy, zmin, zmax;
};
// What a read of features returns when no row contributes: the minima stay at the largest int32,
// while the maxima and both z values are 0. Minima above maxima is therefore how a caller
// recognises an empty result.
const Expected kEmpty{2147483647.0, 2147483647.0, 0, 0, 0, 0};

// Uses EXPECT rather than ASSERT, so one wrong ordinate does not hide the other five. The text in
// what names the table row being checked, since most callers loop over cases.
void expect_envelope(const VX_ENVELOPE& e, double zmin, double zmax, const Expected& x,
                     const std::string& what)
{
    EXPECT_DOUBLE_EQ(e.minx, x.minx) << what;
    EXPECT_DOUBLE_EQ(e.miny, x.miny) << what;
    EXPECT_DOUBLE_EQ(e.maxx, x.maxx) << what;
    EXPECT_DOUBLE_EQ(e.maxy, x.maxy) << what;
    EXPECT_DOUBLE_EQ(zmin, x.zmin) << what;
    EXPECT_DOUBLE_EQ(zmax, x.zmax) << what;
}

using oratest::Construct;

// Pure arithmetic, no database. The cells come as min gx, min gy, max gx, max gy. The mask strips
// the level's offset, a minimum becomes cell * grid and a maximum (cell + 1) * grid, because the
// far edge of the last cell belongs to the envelope.
TEST(OraGridCells, LevelCellsScaleMaskAndCap)
{
    struct Case {
        // With grid 10 and mask 0xFFFFFF, gx 16777217 becomes 1 and gives 10, while gx 16777219
        // becomes 3 and gives (3 + 1) * 10 = 40. Level 3 needs the wider mask 0x1FFFFFF: 33554437
        // leaves 5, giving 5000 and 6000.
        int32_t grid, mask;
        int32_t cells[4];
        // 64-bit because the product can pass int32. In the last case (16777215 + 1) * 1000 is cut
        // to 2147483647, while (2147482 + 1) * 1000 = 2147483000 still fits and is left alone.
        int64_t expected[4];
    } cases[] = {
        {10, 0xFFFFFF, {3, 4, 3, 4}, {30, 40, 40, 50}},
        /* level 2 cells carry 16777216 in gx, level 3 cells 33554432 */
        {10, 0xFFFFFF, {16777217, 2, 16777219, 2}, {10, 20, 40, 30}},
        {1000, 0x1FFFFFF, {33554437, 0, 33554437, 0}, {5000, 0, 6000, 1000}},
        /* the maxima stop at the largest system value */
        {1000, 0xFFFFFF, {0, 0, 16777215, 2147482}, {0, 0, 2147483647, 2147483000}},
    };
    for (const Case& c : cases) {
        int64_t out[4] = {};
        db_grid_cells_envelope(c.grid, c.mask, c.cells, out);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(out[k], c.expected[k]) << c.cells[0] << " value " << k;
    }
}

// Two connections work side by side: look() plants and inspects rows in autocommit mode, ctx()
// runs the library calls under test. What look() writes is committed and so visible to the
// library, and what look() reads shows only what the library has committed. The tables f7 and s7
// carry the layer id 7 in their names, and roads links a row id (rid) to a feature id (shape).
class OraEnvelopes : public ::testing::Test {
  protected:
    // The order matters: the instance schema exists before the context opens on it, and the
    // coordinate reference exists before layer() copies its pointer into layer_.
    void SetUp() override
    {
        oratest::make_instance_schema(look(), kAdmin);
        // Dropping first clears what an aborted run may have left, since the CREATE statements
        // would fail on existing names.
        exec(look(),
             "SET client_min_messages = warning; DROP SCHEMA IF EXISTS envp_owner CASCADE; "
             "CREATE SCHEMA envp_owner; "
             "CREATE TABLE envp_owner.roads (name varchar(20), shape integer, rid integer); "
             "CREATE TABLE envp_owner.f7 (fid integer PRIMARY KEY, numofpts integer NOT NULL, "
             "entity smallint NOT NULL, eminx double precision NOT NULL, eminy double precision "
             "NOT NULL, emaxx double precision NOT NULL, emaxy double precision NOT NULL, eminz "
             "double precision, emaxz double precision, min_measure double precision, "
             "max_measure double precision, area double precision, len double precision, "
             "points bytea); "
             "CREATE TABLE envp_owner.s7 (sp_fid integer NOT NULL, gx integer NOT NULL, gy "
             "integer NOT NULL, eminx integer, eminy integer, emaxx integer, emaxy integer); "
             "CREATE INDEX s7_ix1 ON envp_owner.s7 (gx, gy)");
        ctx_ = oratest::open_instance(kAdmin);
        ASSERT_NE(ctx_, nullptr);
        ASSERT_EQ(QmCoordRefCreate(&cr_), 0);
        // Origin (-50, 10) with 1000 system units to the plane unit. A system x of 300000 becomes
        // 300000 / 1000 - 50 = 250 and a system y of 400000 becomes 410. The uneven origin makes a
        // swapped axis or a forgotten offset show.
        cr_->falsex = -50;
        cr_->falsey = 10;
        cr_->xyunits = 1000;
        cr_->xycround = 0.001;
        cr_->xyhalfsu = 0.0005;
        layer_ = layer("ENVP_OWNER", "ROADS", kLongRaw);
    }
    // The context goes first, so that no transaction of the library still holds locks on the
    // tables when the schemas are dropped. The coordinate reference is freed after the context, as
    // the layer records only borrow it.
    void TearDown() override
    {
        ctx_.reset();
        QmCoordRefFree(cr_);
        exec(look(), "DROP SCHEMA IF EXISTS envp_owner CASCADE");
        oratest::drop_schema(look(), kAdmin);
    }

    // Builds a record on the stack without asking the catalogue, so a test can put any owner,
    // table or flags into it. Everything not set here is zero, which leaves grid levels 2 and 3
    // off until a test sets their sizes.
    LAYER layer(const char* owner, const char* table, uint32_t eflags, int32_t id = 7)
    {
        LAYER l{};
        l.layer_id = id;
        std::snprintf(l.owner, sizeof l.owner, "%s", owner);
        std::snprintf(l.table_name, sizeof l.table_name, "%s", table);
        std::snprintf(l.spatial_column, sizeof l.spatial_column, "SHAPE");
        l.eflags = eflags;
        // Level 1 cells are 100 plane units wide, which is 100000 system units with the reference
        // made in SetUp.
        l.gsize1 = 100;
        l.coordref = cr_;
        return l;
    }

    // Shorthand on the fixture's layer. A grid argument of 0 reads the features, and 1 asks for
    // the envelope of the grid cells unless a state filter turns the read back to the features.
    int envelope(const VX_SQL_CONSTRUCT* c, const STATE_FILTER* f, int32_t grid, VX_ENVELOPE* e,
                 double* zmin, double* zmax)
    {
        return DB_layer_calculate_envelope(ctx(), &layer_, c, f, grid, e, zmin, zmax);
    }

    zyltest::Stream stream()
    {
        VX_STREAM_SPEC spec{};
        spec.max_array_size = 100;
        spec.attribute_bytes = 50000;
        DB_STREAM* s = nullptr;
        // EXPECT, because gtest's ASSERT macros return void and cannot be used in a function that
        // returns a value. The result owns the stream and closes it when the test's scope ends.
        EXPECT_EQ(DB_stream_init(&s, ctx(), "TESTER", "envelopes", spec), 0);
        return zyltest::Stream(s);
    }

    // Runs on the direct connection, so a count read here tells whether the library's work was
    // committed, not merely done.
    std::string value(const std::string& sql) { return exec(look(), sql); }
    PGconn* look() { return look_.get(); }
    DB_CONTEXT* ctx() { return ctx_.get(); }

    oratest::PgConn look_ = oratest::direct();
    oratest::Context ctx_;
    // Owned by the fixture: made in SetUp, freed in TearDown. Copies of a LAYER share this one
    // pointer.
    COORDREF* cr_ = nullptr;
    LAYER layer_{};
};

TEST_F(OraEnvelopes, EmptyLayerKeepsTheStartValues)
{
    // The outputs start with values that cannot be mistaken for the empty result, which shows that
    // the call writes the start values itself instead of leaving the caller's.
    VX_ENVELOPE e{1, 2, 3, 4};
    double zmin = 5, zmax = 6;
    ASSERT_EQ(envelope(nullptr, nullptr, 0, &e, &zmin, &zmax), 0)
        << DB_instance_get_xerr(ctx()).err_msg1;
    expect_envelope(e, zmin, zmax, kEmpty, "empty layer");
    const int32_t fids[] = {1};
    // Refilled, because the first call has already left the empty values in e and the second check
    // would pass without any write.
    e = VX_ENVELOPE{1, 2, 3, 4};
    ASSERT_EQ(DB_envelope_get_by_fids(ctx(), &layer_, 1, fids, nullptr, &e, &zmin, &zmax), 0);
    expect_envelope(e, zmin, zmax, kEmpty, "fids of an empty layer");
}

// Expected values can be worked out from kFeatures. Without a condition the minimum x is min(10,
// 5, 50) = 5 and the maximum y max(40, 60, 10) = 60. The z range is 1 to 9, as the NULLs of
// feature 2 are skipped by the aggregates.
TEST_F(OraEnvelopes, AggregatesFollowTheConstruct)
{
    exec(look(), kFeatures);
    struct Case {
        // The cases vary how a construct may be written: table names in either case, the spatial
        // column's name standing for the feature table, a condition with or without its WHERE, and
        // no table at all.
        std::vector<std::string> tables;
        std::string where;
        Expected expected;
    } cases[] = {
        {{}, "", {5, 0, 70, 60, 1, 9}},
        {{"ENVP_OWNER.ROADS"}, "name = 'b'", {5, 0, 70, 60, 3, 9}},
        {{"envp_owner.roads", "SHAPE"}, "ENVP_OWNER.ROADS.NAME = 'a'", {10, 20, 30, 40, 1, 2}},
        {{"ENVP_OWNER.ROADS"}, "WHERE name = 'zz'", kEmpty},
        /* NULL Z values leave 0 */
        {{}, "shape.fid = 2", {5, 25, 15, 60, 0, 0}},
        /* a table of its own joins the business table */
        {{"envp_owner.other"}, "envp_owner.other.k = envp_owner.roads.rid", {50, 0, 70, 10, 3, 9}},
    };
    // One row whose k is 103, the rid of the business row that points at feature 3. The join
    // therefore leaves just that feature's envelope (50, 0, 70, 10).
    exec(look(), "CREATE TABLE envp_owner.other (k integer); INSERT INTO envp_owner.other "
                 "VALUES (103)");
    for (const Case& c : cases) {
        const Construct k(c.tables, c.where);
        VX_ENVELOPE e{};
        // -1 is neither a start value nor a value in the data, so an untouched z output would be
        // noticed.
        double zmin = -1, zmax = -1;
        ASSERT_EQ(envelope(k.get(), nullptr, 0, &e, &zmin, &zmax), 0)
            << c.where << ": " << DB_instance_get_xerr(ctx()).err_msg1;
        expect_envelope(e, zmin, zmax, c.expected, c.where);
    }
}

// Feature ids and a construct are combined by AND. Ids 1 and 3 alone give (10, 0, 70, 40); name =
// 'b' matches features 2 and 3, so together only feature 3 remains.
TEST_F(OraEnvelopes, FeatureIdsNarrowTheConstruct)
{
    exec(look(), kFeatures);
    const int32_t fids[] = {1, 3};
    VX_ENVELOPE e{};
    double zmin = 0, zmax = 0;
    ASSERT_EQ(DB_envelope_get_by_fids(ctx(), &layer_, 2, fids, nullptr, &e, &zmin, &zmax), 0)
        << DB_instance_get_xerr(ctx()).err_msg1;
    expect_envelope(e, zmin, zmax, {10, 0, 70, 40, 1, 9}, "fids 1 and 3");
    const Construct b({"ENVP_OWNER.ROADS"}, "name = 'b'");
    ASSERT_EQ(DB_envelope_get_by_fids(ctx(), &layer_, 2, fids, b.get(), &e, &zmin, &zmax), 0)
        << DB_instance_get_xerr(ctx()).err_msg1;
    expect_envelope(e, zmin, zmax, {50, 0, 70, 10, 3, 9}, "fids 1 and 3 named b");
    // A count of 0 is refused instead of being read as no restriction, which would return the
    // whole layer to a caller that asked for nothing.
    EXPECT_EQ(DB_envelope_get_by_fids(ctx(), &layer_, 0, fids, nullptr, &e, &zmin, &zmax),
              VX_INVALID_PARAM_VALUE);
}

// Each pass unites the cells of the levels whose size is set. With sizes 100 and 200, cell (3, 4)
// spans 300000 to 400000 in system x and cell (1, 2) spans 200000 to 400000, so the result starts
// at 200000. Rows of a level that is off are ignored though they are in the table.
TEST_F(OraEnvelopes, GridLevelsInUseGiveTheWholeLayer)
{
    /* level 1 cell (3, 4), level 2 cell (1, 2), level 3 cell (5, 0), each level's offset in gx
     * and gy as the grid writes give it */
    exec(look(), "INSERT INTO envp_owner.s7 (sp_fid, gx, gy) VALUES (1, 3, 4), "
                 "(2, 16777217, 16777218), (3, 33554437, 33554432)");
    struct Case {
        double gsize2, gsize3;
        Expected system; /* before conversion: plane = system / 1000 + origin */
    } cases[] = {
        /* cell (3, 4) of size s gives (3s, 4s, 4s, 5s) */
        {0, 0, {300000, 400000, 400000, 500000, 0, 0}},
        /* no level 3 without level 2 */
        {0, 1000, {300000, 400000, 400000, 500000, 0, 0}},
        {200, 0, {200000, 400000, 400000, 600000, 0, 0}},
        {200, 1000, {200000, 0, 6000000, 1000000, 0, 0}},
    };
    // No business row has this name, indeed roads is empty here. If the construct were applied to
    // the grid, every case would come out empty.
    const Construct where({"ENVP_OWNER.ROADS"}, "name = 'nothing'");
    for (const Case& c : cases) {
        layer_.gsize2 = c.gsize2;
        layer_.gsize3 = c.gsize3;
        // The same conversion the library has to make. The first case's 300000, 400000, 400000,
        // 500000 becomes 250, 410, 350, 510.
        const Expected plane{c.system.minx / 1000 - 50,
                             c.system.miny / 1000 + 10,
                             c.system.maxx / 1000 - 50,
                             c.system.maxy / 1000 + 10,
                             0,
                             0};
        const std::string what =
            "sizes " + std::to_string(c.gsize2) + ", " + std::to_string(c.gsize3);
        VX_ENVELOPE e{};
        // The grid holds no z, so both must come back as 0 whatever they held before.
        double zmin = 7, zmax = 7;
        /* the construct does not narrow the grid envelope */
        ASSERT_EQ(envelope(where.get(), nullptr, 1, &e, &zmin, &zmax), 0)
            << DB_instance_get_xerr(ctx()).err_msg1;
        expect_envelope(e, zmin, zmax, plane, what);
        // The row form is called with row id 1, which no business row has. It must still return
        // the whole layer's cells, because the grid envelope is not narrowed by row either.
        zyltest::Stream s = stream();
        ASSERT_EQ(
            DB_layer_calculate_row_envelope(s.get(), &layer_, where.get(), 1, &e, &zmin, &zmax, 1),
            0);
        expect_envelope(e, zmin, zmax, plane, what + " (row)");
    }
}

// The level 2 cell is stored as gx = 16777213, just under that level's offset. Telling levels
// apart by gx < 16777216 would take it for a level 1 cell far to the right, where it really lies
// at column -3.
TEST_F(OraEnvelopes, NegativeCellsStayOnTheirLevel)
{
    /* level 1 cell (-1, 4); level 2 cell (-3, -2), whose gx lies below level 2's offset */
    exec(look(), "INSERT INTO envp_owner.s7 (sp_fid, gx, gy) VALUES (1, -1, 4), "
                 "(2, 16777216 - 3, 16777216 - 2)");
    // Level 2 cells are 200000 system units wide, so column -3 starts at -600000 and sets the
    // minimum x. Level 1's row 4 ends at 500000 and sets the maximum y.
    layer_.gsize2 = 200;
    layer_.gsize3 = 0;
    VX_ENVELOPE e{};
    double zmin = 0, zmax = 0;
    ASSERT_EQ(envelope(nullptr, nullptr, 1, &e, &zmin, &zmax), 0)
        << DB_instance_get_xerr(ctx()).err_msg1;
    /* system units: level 1 (-100000, 400000, 0, 500000), level 2 (-600000, -400000, -400000,
     * -200000); plane = system / 1000 + origin */
    expect_envelope(e, zmin, zmax, Expected{-600 - 50, -400 + 10, 0 - 50, 500 + 10, 0, 0},
                    "negative cells");
}

// Checks that the result does not depend on how the cells are read, by crossing the number of
// distinct columns at which the reading changes. gx runs over 0 to 1499 and gy over 10 to 509, so
// the expected values are easy to derive by hand.
TEST_F(OraEnvelopes, GridOfManyOrFewColumnsOfCells)
{
    /* 1500 distinct gx at level 1 (more than the walk over the index reads), many rows each,
     * and one level-2 cell; then 900 */
    exec(look(), "INSERT INTO envp_owner.s7 (sp_fid, gx, gy) SELECT g, g % 1500, (g * 37) % 500 "
                 "+ 10 FROM generate_series(1, 6000) g; INSERT INTO envp_owner.s7 (sp_fid, gx, "
                 "gy) VALUES (7000, 16777216 + 3, 16777216 + 2000)");
    // The first pass deletes nothing and keeps 1500 columns. The second leaves columns 0 to 899
    // and the level 2 cell, which moves the right edge from 149950 to 89950.
    for (const char* keep : {"true", "gx < 900 OR gx >= 16777216"}) {
        exec(look(), std::string("DELETE FROM envp_owner.s7 WHERE NOT (") + keep + ")");
        // Needed on the second pass, as the end of the first leaves the size at 1000. With level 2
        // off, its planted cell must not affect the result.
        layer_.gsize2 = 0;
        /* cells of 100 units, 100000 system units; plane = system / 1000 + origin */
        const std::string level1 = "(SELECT min(gx) * 100 - 50, min(gy) * 100 + 10, (max(gx) + "
                                   "1) * 100 - 50, (max(gy) + 1) * 100 + 10 FROM envp_owner.s7 "
                                   "WHERE gx < 16777216)";
        const std::vector<std::string> expected =
            oratest::rows(look(), "SELECT * FROM " + level1 + " e");
        ASSERT_EQ(expected.size(), 1u);
        VX_ENVELOPE e{};
        double zmin = 0, zmax = 0;
        ASSERT_EQ(envelope(nullptr, nullptr, 1, &e, &zmin, &zmax), 0)
            << DB_instance_get_xerr(ctx()).err_msg1;
        char got[200];
        // %g prints whole numbers of up to six digits without a point or exponent, which matches
        // the integer text of the query. A right edge of 1000000 or more would print as an
        // exponent and break the comparison.
        std::snprintf(got, sizeof got, "%g|%g|%g|%g", e.minx, e.miny, e.maxx, e.maxy);
        EXPECT_EQ(got, expected[0]) << keep;
        /* level 2, cells of 1000 units: (3, 2000) reaches higher, not as far right */
        layer_.gsize2 = 1000;
        // Kept so the level 2 call can be compared with it. The added cell (3, 2000) spans x 2950
        // to 3950, inside the level 1 range, and only its top edge, 2001 * 1000 + 10, lies
        // outside.
        const VX_ENVELOPE first = e;
        ASSERT_EQ(envelope(nullptr, nullptr, 1, &e, &zmin, &zmax), 0)
            << DB_instance_get_xerr(ctx()).err_msg1;
        EXPECT_DOUBLE_EQ(e.minx, first.minx) << keep;
        EXPECT_DOUBLE_EQ(e.miny, first.miny) << keep;
        EXPECT_DOUBLE_EQ(e.maxx, first.maxx) << keep;
        EXPECT_DOUBLE_EQ(e.maxy, 2001 * 1000 + 10) << keep;
    }
}

// Differs from the empty feature read: here the maxima start at the smallest int32 instead of 0,
// and the start values are converted to plane units like any others. The box is still inverted,
// which the last two checks state directly.
TEST_F(OraEnvelopes, EmptyGridEndsBelowItsStart)
{
    VX_ENVELOPE e{};
    double zmin = 0, zmax = 0;
    ASSERT_EQ(envelope(nullptr, nullptr, 1, &e, &zmin, &zmax), 0)
        << DB_instance_get_xerr(ctx()).err_msg1;
    expect_envelope(
        e, zmin, zmax,
        {2147483.647 - 50, 2147483.647 + 10, -2147483.648 - 50, -2147483.648 + 10, 0, 0},
        "empty grid");
    EXPECT_LT(e.maxx, e.minx);
    EXPECT_LT(e.maxy, e.miny);
}

// Grid is 1 in both calls, but a filter makes the library read features instead. The planted cell
// (3, 4) would give (250, 410, 350, 510), so the expected (5, 0, 70, 60) can only come from f7.
TEST_F(OraEnvelopes, StateFilterDecidesBetweenGridAndFeatures)
{
    exec(look(), kFeatures);
    exec(look(), "INSERT INTO envp_owner.s7 (sp_fid, gx, gy) VALUES (1, 3, 4)");
    STATE_FILTER plain{};
    plain.kind = 1; /* a read without a state: the features, not the grid */
    VX_ENVELOPE e{};
    double zmin = 0, zmax = 0;
    ASSERT_EQ(envelope(nullptr, &plain, 1, &e, &zmin, &zmax), 0)
        << DB_instance_get_xerr(ctx()).err_msg1;
    expect_envelope(e, zmin, zmax, {5, 0, 70, 60, 1, 9}, "filtered");
    /* a versioned read of the business table without the state's lineage: nothing read */
    const oratest::VersionedFilter versioned(4, "envp_owner.roads");
    // The refusal also resets the outputs. They still hold the first call's envelope at this
    // point, so a stale result left behind would be seen.
    EXPECT_EQ(envelope(nullptr, versioned.get(), 1, &e, &zmin, &zmax), VX_INVALID_POINTER);
    expect_envelope(e, zmin, zmax, kEmpty, "versioned");
}

// At a state the envelope covers the features of the business rows the state shows: state 5
// deleted the base row of feature 2 and wrote a row of its own for feature 3 (deleting the
// base one), state 6 changed nothing.
TEST_F(OraEnvelopes, AStatesEnvelopeCoversTheRowsItShows)
{
    exec(look(), kFeatures);
    // The d4 rows say that the state 0 rows 102 and 103 were deleted at state 5, and the a4 row is
    // state 5's replacement for 103. It points at feature 3 again, so a correct read counts that
    // feature once through a4, not through the base table.
    exec(look(), "CREATE TABLE envp_owner.a4 (name varchar(20), shape integer, rid integer, "
                 "zyl_state_id integer NOT NULL); CREATE TABLE envp_owner.d4 (zyl_state_id "
                 "integer NOT NULL, zyl_deletes_row_id integer NOT NULL, deleted_at integer NOT "
                 "NULL); INSERT INTO envp_owner.d4 VALUES (0, 102, 5), (0, 103, 5); INSERT INTO "
                 "envp_owner.a4 VALUES ('c', 3, 103, 5)");
    // The 4 is the registration id and must match the number in the names a4 and d4. The further
    // fields name the row id column and the columns the versioned read has to supply.
    oratest::VersionedFilter at(4, "ENVP_OWNER.ROADS");
    std::snprintf(at.entry.rowid_column, sizeof at.entry.rowid_column, "RID");
    std::snprintf(at.entry.alias, sizeof at.entry.alias, "V__4");
    // Writable arrays, because the entry takes char pointers rather than const ones. They must
    // outlive the calls in the loop below.
    char shape[] = "SHAPE", rid[] = "RID";
    char* columns[] = {shape, rid};
    at.entry.columns = columns;
    at.entry.num_columns = 2;
    // Lineage 0,5 shows row 101 and the a4 row, so features 1 and 3 give (10, 0, 70, 40). Lineage
    // 0,6 does not contain 5, so neither its deletes nor its added row count, and the three base
    // rows give (5, 0, 70, 60).
    const std::vector<std::pair<const char*, Expected>> states = {
        {"0,5", {10, 0, 70, 40, 1, 9}}, {"0,6", {5, 0, 70, 60, 1, 9}}};
    for (const auto& [lineage, expected] : states) {
        // A writable copy, as the filter keeps a plain char pointer. It lives to the end of the
        // pass, past the call that reads it.
        std::string text = lineage;
        at.filter.lineage = text.data();
        VX_ENVELOPE e{};
        double zmin = 0, zmax = 0;
        ASSERT_EQ(envelope(nullptr, at.get(), 1, &e, &zmin, &zmax), 0)
            << DB_instance_get_xerr(ctx()).err_msg1;
        expect_envelope(e, zmin, zmax, expected, lineage);
    }
}

// The ids in a logfile are feature ids when flag 4 is set and row ids otherwise: data id 5 holds
// fids 1 and 3, data id 6 holds rows 102 and 103. The doubled (5, 3) must not matter, and no case
// selects (7, 2), so feature 2 would show up there if the data id were ignored.
TEST_F(OraEnvelopes, LogfilesOfFeaturesAndOfRows)
{
    exec(look(), kFeatures);
    exec(look(), "CREATE TABLE envp_owner.zyl_logfile_data (logfile_data_id integer, zyl_row_id "
                 "integer); INSERT INTO envp_owner.zyl_logfile_data VALUES (5, 1), (5, 3), "
                 "(5, 3), (6, 102), (6, 103), (7, 2)");
    struct Case {
        int32_t flags, data_id;
        std::vector<std::string> tables;
        std::string where;
        Expected expected;
    } cases[] = {
        {4, 5, {}, "", {10, 0, 70, 40, 1, 9}},
        {6, 5, {"ENVP_OWNER.ROADS"}, "name = 'b'", {50, 0, 70, 10, 3, 9}},
        /* rows by their row ids, every condition joined by AND */
        {2, 6, {"ENVP_OWNER.ROADS"}, "name = 'b'", {5, 0, 70, 60, 3, 9}},
        {2, 6, {"ENVP_OWNER.ROADS"}, "rid < 103", {5, 25, 15, 60, 0, 0}},
        /* a logfile of row ids without the registered-table flag still joins its table */
        {0, 6, {}, "", {5, 0, 70, 60, 3, 9}},
        {4, 8, {}, "", kEmpty},
    };
    for (const Case& c : cases) {
        // The log's name carries the owner of zyl_logfile_data, where the entries are. The
        // registration names the business table and the column that logged row ids are matched to.
        LOGFILE lf{};
        std::snprintf(lf.logfile_name, sizeof lf.logfile_name, "ENVP_OWNER.LOG1");
        lf.flags = c.flags;
        lf.logfile_data_id = c.data_id;
        std::snprintf(lf.registration.owner, sizeof lf.registration.owner, "ENVP_OWNER");
        std::snprintf(lf.registration.table_name, sizeof lf.registration.table_name, "ROADS");
        std::snprintf(lf.registration.rowid_column, sizeof lf.registration.rowid_column, "RID");
        const Construct k(c.tables, c.where);
        VX_ENVELOPE e{};
        double zmin = -1, zmax = -1;
        const std::string what =
            std::to_string(c.flags) + "/" + std::to_string(c.data_id) + " " + c.where;
        ASSERT_EQ(
            DB_envelope_get_by_logfile(ctx(), &layer_, &lf, k.get(), nullptr, &e, &zmin, &zmax), 0)
            << what << ": " << DB_instance_get_xerr(ctx()).err_msg1;
        expect_envelope(e, zmin, zmax, c.expected, what);
    }
}

// The stream's envelope descriptor may already hold a prepared delete when a row envelope is asked
// for. The envelope needs a statement of its own: running the waiting one would remove features,
// and replacing it would lose the delete.
TEST_F(OraEnvelopes, RowEnvelopeNeverRunsTheStreamsDelete)
{
    exec(look(), kFeatures);
    zyltest::Stream s = stream();
    /* a plain delete leaves its statement on the stream's envelope descriptor */
    s->envelope_sda.wanted_binds = 1;
    ASSERT_EQ(db_sda_prepare_stmt(&s->envelope_sda, "DELETE FROM envp_owner.f7 WHERE fid <> :a1"),
              0);
    // The constructs use the same placeholder name as the delete on purpose. Were the wrong
    // statement reused, binding row id 101 would succeed and the delete would remove every feature
    // whose fid is not 101, which is all three.
    const Construct by_row({"ENVP_OWNER.ROADS"}, "ENVP_OWNER.ROADS.RID = :a1");
    const Construct by_row_a({"ENVP_OWNER.ROADS"}, "ENVP_OWNER.ROADS.RID = :a1 AND name = 'a'");
    // Order matters. The first two cases share one text and differ only in the bound row id, the
    // third changes the text, and the last returns to the first text after another was prepared.
    struct Case {
        const Construct* construct;
        int32_t row_id;
        Expected expected;
    } cases[] = {
        {&by_row, 101, {10, 20, 30, 40, 1, 2}},
        {&by_row, 103, {50, 0, 70, 10, 3, 9}},
        {&by_row_a, 103, kEmpty}, /* a new text is prepared anew */
        {&by_row_a, 101, {10, 20, 30, 40, 1, 2}},
        {&by_row, 102, {5, 25, 15, 60, 0, 0}},
    };
    for (const Case& c : cases) {
        VX_ENVELOPE e{};
        double zmin = -1, zmax = -1;
        ASSERT_EQ(DB_layer_calculate_row_envelope(s.get(), &layer_, c.construct->get(), 0, &e,
                                                  &zmin, &zmax, c.row_id),
                  0)
            << DB_stream_get_xerr(s.get()).err_msg1;
        expect_envelope(e, zmin, zmax, c.expected, "row " + std::to_string(c.row_id));
    }
    // Committed before counting: otherwise features deleted by mistake would still look present to
    // the other connection.
    ASSERT_EQ(db_oci_commit(ctx()), 0);
    EXPECT_EQ(value("SELECT count(*) FROM envp_owner.f7"), "3");
    /* and the delete's statement is still the delete */
    int32_t keep = 1;
    ASSERT_EQ(db_sda_bind_by_name(&s->envelope_sda, ":a1", &keep, sizeof keep, DB_ORA_INTEGER,
                                  nullptr, nullptr),
              0);
    // With keep = 1 the condition fid <> 1 matches features 2 and 3, so a count of 2 shows that
    // the text and its bind survived the envelopes. The rollback then restores both rows.
    ASSERT_EQ(db_sda_execute_stmt(&s->envelope_sda, 1, DB_EXEC_DEFAULT), 0);
    EXPECT_EQ(db_sda_get_row_count(&s->envelope_sda), 2);
    ASSERT_EQ(db_oci_rollback(ctx()), 0);
}

// The uncommitted row reaches below and left of the others, so (-5, -5) in the result shows that
// the envelope reads inside the caller's transaction. A count of 3 after the rollback shows that
// it did not commit that row on the way.
TEST_F(OraEnvelopes, EnvelopesCommitNothingOfTheCaller)
{
    exec(look(), kFeatures);
    ASSERT_EQ(db_execute_immediate(ctx(),
                                   "INSERT INTO envp_owner.f7 (fid, numofpts, entity, eminx, "
                                   "eminy, emaxx, emaxy) VALUES (9, 1, 1, -5, -5, -4, -4)",
                                   0, DB_EXEC_DEFAULT),
              0);
    VX_ENVELOPE e{};
    double zmin = 0, zmax = 0;
    ASSERT_EQ(envelope(nullptr, nullptr, 0, &e, &zmin, &zmax), 0);
    expect_envelope(e, zmin, zmax, {-5, -5, 70, 60, 1, 9}, "with the caller's row");
    ASSERT_EQ(db_oci_rollback(ctx()), 0);
    EXPECT_EQ(value("SELECT count(*) FROM envp_owner.f7"), "3");
}

TEST_F(OraEnvelopes, HostileNamesAndOtherKindsAreRefused)
{
    exec(look(), kFeatures);
    VX_ENVELOPE e{};
    double zmin = 0, zmax = 0;
    const int32_t fids[] = {1};
    // The text has to fit into the owner field whole. If it were cut, the calls would be tested
    // with a different name.
    LAYER bad = layer("ENVP_OWNER; DROP TABLE f7; --", "ROADS", kLongRaw); /* fits the field */
    // The same bad owner goes through the feature read, the grid read, the read by ids and the
    // nulling, as each of these calls takes the owner from the layer record.
    EXPECT_EQ(DB_layer_calculate_envelope(ctx(), &bad, nullptr, nullptr, 0, &e, &zmin, &zmax),
              VX_INVALID_IDENTIFIER);
    EXPECT_EQ(DB_layer_calculate_envelope(ctx(), &bad, nullptr, nullptr, 1, &e, &zmin, &zmax),
              VX_INVALID_IDENTIFIER);
    EXPECT_EQ(DB_envelope_get_by_fids(ctx(), &bad, 1, fids, nullptr, &e, &zmin, &zmax),
              VX_INVALID_IDENTIFIER);
    EXPECT_EQ(DB_layer_null_spatial_column(ctx(), &bad, nullptr, nullptr), VX_INVALID_IDENTIFIER);
    bad = layer("ENVP_OWNER", "ROADS", kLongRaw);
    // Owner and table are valid again, so the refusal can only come from the spatial column's
    // name.
    std::snprintf(bad.spatial_column, sizeof bad.spatial_column, "shape) FROM x; --");
    EXPECT_EQ(DB_layer_calculate_envelope(ctx(), &bad, nullptr, nullptr, 0, &e, &zmin, &zmax),
              VX_INVALID_IDENTIFIER);
    const Construct hostile({"envp_owner.f7; DELETE FROM envp_owner.f7"}, "");
    EXPECT_EQ(envelope(hostile.get(), nullptr, 0, &e, &zmin, &zmax), VX_INVALID_IDENTIFIER);
    LOGFILE lf{};
    std::snprintf(lf.logfile_name, sizeof lf.logfile_name, "x;y.LOG1");
    lf.flags = 4;
    EXPECT_EQ(DB_envelope_get_by_logfile(ctx(), &layer_, &lf, nullptr, nullptr, &e, &zmin, &zmax),
              VX_INVALID_IDENTIFIER);
    /* the normalized kind is read from its own tables (dbsdo_pg_test; the geometry-object
     * kinds' envelopes come from their objects: dbfeat_sdo_fetch_pg_test): a table without
     * them has no layer row to read */
    LAYER other = layer("ENVP_OWNER", "ROADS", VX_EFLAG_STORAGE_NORMALIZED);
    EXPECT_EQ(DB_layer_calculate_envelope(ctx(), &other, nullptr, nullptr, 0, &e, &zmin, &zmax),
              VX_DBMS_ERROR);
    // The refusals return codes, but only the counts show that no part of the hostile texts was
    // executed.
    EXPECT_EQ(value("SELECT count(*) FROM envp_owner.f7"), "3");
    EXPECT_EQ(value("SELECT count(*) FROM envp_owner.roads WHERE shape IS NOT NULL"), "3");
}

// The condition shape < 100 matches keys -5 to 99, which is 105 rows, and 25000 - 105 = 24895
// stay. The second call has to reach the negative keys and 0 as well as the high ones, while the
// rows themselves must remain.
TEST_F(OraEnvelopes, NullingCoversEveryKeyFromBelowZero)
{
    /* keys -5 .. 24994: three ranges and the keys of 0 and below */
    exec(look(), "INSERT INTO envp_owner.roads SELECT 'r', g - 6, g FROM generate_series(1, "
                 "25000) g");
    ASSERT_EQ(DB_layer_null_spatial_column(ctx(), &layer_, nullptr, "shape < 100"), 0)
        << DB_instance_get_xerr(ctx()).err_msg1;
    EXPECT_EQ(value("SELECT count(*) FROM envp_owner.roads WHERE shape IS NOT NULL"), "24895");
    ASSERT_EQ(DB_layer_null_spatial_column(ctx(), &layer_, nullptr, nullptr), 0)
        << DB_instance_get_xerr(ctx()).err_msg1;
    /* committed: another session sees it */
    EXPECT_EQ(value("SELECT count(*) FROM envp_owner.roads WHERE shape IS NOT NULL"), "0");
    EXPECT_EQ(value("SELECT count(*) FROM envp_owner.roads"), "25000");
}

// Here the key is the registration's row id column. Every seventh parcel has a NULL key, which no
// range comparison matches, so those rows are missed unless they are handled apart. The other keys
// start at -9.
TEST_F(OraEnvelopes, NullingKeysByRowIdAndTheAddsTable)
{
    /* a business table's own geometry column is keyed by the row id, which may be NULL */
    exec(look(), "CREATE TABLE envp_owner.parcels (rid integer, shape bytea); INSERT INTO "
                 "envp_owner.parcels SELECT CASE WHEN g % 7 = 0 THEN NULL ELSE g - 10 END, "
                 "'\\x01' FROM generate_series(1, 12000) g; "
                 "CREATE TABLE envp_owner.a9 (rid integer, shape bytea, state_id integer); "
                 "INSERT INTO envp_owner.a9 SELECT g - 3, '\\x01', 1 FROM generate_series(1, "
                 "500) g");
    LAYER parcels = layer("ENVP_OWNER", "PARCELS", 0x8000000);
    REGISTRATION reg{};
    // The id 9 is what ties the registration to its adds table a9.
    reg.registration_id = 9;
    std::snprintf(reg.owner, sizeof reg.owner, "ENVP_OWNER");
    std::snprintf(reg.table_name, sizeof reg.table_name, "PARCELS");
    std::snprintf(reg.rowid_column, sizeof reg.rowid_column, "RID");
    // This kind of layer takes its key column from the registration, so passing none is refused
    // before anything is changed.
    EXPECT_EQ(DB_layer_null_spatial_column(ctx(), &parcels, nullptr, nullptr), VX_INVALID_POINTER);
    ASSERT_EQ(DB_layer_null_spatial_column(ctx(), &parcels, &reg, nullptr), 0)
        << DB_instance_get_xerr(ctx()).err_msg1;
    EXPECT_EQ(value("SELECT count(*) FROM envp_owner.parcels WHERE shape IS NOT NULL"), "0");
    EXPECT_EQ(value("SELECT count(*) FROM envp_owner.a9 WHERE shape IS NOT NULL"), "500")
        << "not multiversioned: its adds table is not the registration's";
    // Refills the parcels emptied by the first call. The table a9 needs no refill, as it was not
    // touched.
    exec(look(), "UPDATE envp_owner.parcels SET shape = '\\x01'");
    // Marks the registration as multiversioned, which brings a9 into the next call. Its rids run
    // from -2 to 497, so rid > 100 leaves -2 to 100, which is 103 rows.
    reg.object_flags = 8;
    ASSERT_EQ(DB_layer_null_spatial_column(ctx(), &parcels, &reg, "rid > 100"), 0)
        << DB_instance_get_xerr(ctx()).err_msg1;
    // Rows with a NULL rid stay filled, since NULL > 100 is not true in SQL. The caller's
    // condition still holds for the rows without a key.
    EXPECT_EQ(value("SELECT count(*) FROM envp_owner.parcels WHERE shape IS NOT NULL"),
              value("SELECT count(*) FROM envp_owner.parcels WHERE rid IS NULL OR rid <= 100"));
    EXPECT_EQ(value("SELECT count(*) FROM envp_owner.a9 WHERE shape IS NOT NULL"), "103");
    /* a registration without a row-id column: no key, every row at once */
    reg.rowid_column[0] = '\0';
    reg.object_flags = 0;
    ASSERT_EQ(DB_layer_null_spatial_column(ctx(), &parcels, &reg, nullptr), 0)
        << DB_instance_get_xerr(ctx()).err_msg1;
    EXPECT_EQ(value("SELECT count(*) FROM envp_owner.parcels WHERE shape IS NOT NULL"), "0");
    std::snprintf(reg.rowid_column, sizeof reg.rowid_column, "rid; --");
    EXPECT_EQ(DB_layer_null_spatial_column(ctx(), &parcels, &reg, nullptr), VX_INVALID_IDENTIFIER);
}

// The keys include both ends of int32, so stepping a range bound past 2147483647 would overflow.
// 9999 and 10000 lie on either side of a round bound, and 2147473647 lies 10000 below the maximum.
// The wide gaps also make a walk through every range in between costly.
TEST_F(OraEnvelopes, NullingReachesKeysFarApart)
{
    exec(look(), "INSERT INTO envp_owner.roads (name, shape) SELECT 'r', k FROM unnest(ARRAY["
                 "-2147483648, -2147483647, -1, 0, 1, 9999, 10000, 2147473647, 2147483646, "
                 "2147483647]) k");
    ASSERT_EQ(DB_layer_null_spatial_column(ctx(), &layer_, nullptr, nullptr), 0)
        << DB_instance_get_xerr(ctx()).err_msg1;
    EXPECT_EQ(value("SELECT count(*) FROM envp_owner.roads WHERE shape IS NOT NULL"), "0");
}

// A missing table gets its own code, apart from VX_DBMS_ERROR, so a caller can tell it from other
// database failures.
TEST_F(OraEnvelopes, NullingAMissingTableSaysSo)
{
    LAYER gone = layer("ENVP_OWNER", "GONE", kLongRaw);
    EXPECT_EQ(DB_layer_null_spatial_column(ctx(), &gone, nullptr, nullptr), VX_TABLE_NOT_FOUND);
}

/* Layers made by the library, their records read from the catalogue. */
class OraEnvelopesOfLayers : public oratest::LayerTablesTest {
  protected:
    // An admin schema of its own, different from the other fixture's kAdmin, so that setting up or
    // dropping one does not disturb the other.
    OraEnvelopesOfLayers() : LayerTablesTest("zyl_envl") {}
};

TEST_F(OraEnvelopesOfLayers, RecordsWithoutKindBitsTakeTheStoredKind)
{
    business_table("roads");
    // The catalogue row is written first. DB_layer_create_tables then makes f12 and s12, into
    // which the test later inserts directly.
    layer_row(12, "roads", VX_EFLAG_STORAGE_BINARY | VX_EFLAG_LINE);
    LAYER* stored = cached(12);
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(
        DB_layer_create_tables(ctx(), 12, stored->table_name, stored->eflags, 0, 0, "DEFAULTS"), 0)
        << ctx()->error.err_msg1;
    // A copy, so that clearing the flags does not alter the record held by the cache. That record
    // is where the library must find the kind.
    LAYER given = *stored;
    given.eflags = 0; /* the caller's record says nothing of the kind */
    VX_ENVELOPE e{};
    double zmin = 1, zmax = 1;
    ASSERT_EQ(DB_layer_calculate_envelope(ctx(), &given, nullptr, nullptr, 0, &e, &zmin, &zmax), 0)
        << ctx()->error.err_msg1;
    expect_envelope(e, zmin, zmax, kEmpty, "empty made layer");
    exec(look(),
         "INSERT INTO " + user_ +
             ".f12 (fid, numofpts, entity, eminx, eminy, emaxx, "
             "emaxy, eminz, emaxz, area, len) VALUES (1, 2, 4, 1, 2, 3, 4, NULL, NULL, 0, 1), "
             "(2, 2, 4, -1, 0, 2, 9, NULL, NULL, 0, 1); INSERT INTO " +
             user_ +
             ".s12 (sp_fid, gx, gy, eminx, eminy, emaxx, emaxy) VALUES (1, 0, 0, 0, 0, 1, 1)");
    ASSERT_EQ(DB_layer_calculate_envelope(ctx(), &given, nullptr, nullptr, 0, &e, &zmin, &zmax), 0)
        << ctx()->error.err_msg1;
    // The union of (1, 2, 3, 4) and (-1, 0, 2, 9). Both z ranges are NULL and come out as 0.
    expect_envelope(e, zmin, zmax, {-1, 0, 3, 9, 0, 0}, "made layer");
    /* its grid index: cell (0, 0) of 100 units at 1000 system units each */
    ASSERT_EQ(DB_layer_calculate_envelope(ctx(), &given, nullptr, nullptr, 1, &e, &zmin, &zmax), 0)
        << ctx()->error.err_msg1;
    expect_envelope(e, zmin, zmax, {0, 0, 100, 100, 0, 0}, "made layer's grid");
    // Layer 13 is recorded without storage bits. The caller's record, whose flags are still 0,
    // then has nowhere to take the kind from, and the call must refuse instead of assuming one.
    layer_row(13, "roads", VX_EFLAG_LINE, "DEFAULTS", "", "OTHER");
    given.layer_id = 13;
    EXPECT_EQ(DB_layer_calculate_envelope(ctx(), &given, nullptr, nullptr, 0, &e, &zmin, &zmax),
              VX_INVALID_STORAGE_TYPE);
}

} // namespace
