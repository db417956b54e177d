/*
 * tests/db/sqlserver/dbsrch_io_test.cpp
 *    Grid-search statements without a database: cell ranges per level, the parameters of a
 *    level, the text of each search kind and form with the query's clauses, the form chosen
 *    by the window's size.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/comp_ftr.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbsrch_io.h"
#include "db/sqlserver/dbstream.h"
#include "tests/common/shape_fixture.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

// Pins down the SQL text and the filter state behind a spatial search by calling the builders
// directly and comparing whole strings or fields. The helper here describes the tables of one
// layer, and the statement tests vary its kind, form, attributes, where or order before
// db_search_statement turns it into text. Cell ranges come first in the flow: db_grid_search_cells
// divides the window by the grid sizes, and its result feeds both db_search_parameters and
// db_search_choose_form. The later tests share a stream set up on a blank context and run its
// filters on shapes built in memory. They lend the stream a layer and take it back before
// teardown.
DB_SEARCH_SQL roads(int32_t kind)
{
    DB_SEARCH_SQL s{};
    s.kind = kind;
    s.spix_table = "gis.bob.s7";
    s.feature_table = "gis.bob.f7";
    s.spatial_column = "SHAPE";
    s.business_table = "gis.bob.roads";
    s.from_tables = "gis.bob.roads";
    return s;
}

TEST(SearchCells, EveryLevelUpToTheFirstSizeOfZero)
{
    const ENVELOPE window{-250, 100, 1999, 4500};
    DB_SEARCH_CELLS cells;
    const int32_t three[3] = {100, 1000, 10000};
    ASSERT_EQ(db_grid_search_cells(window, three, &cells), 0);
    EXPECT_EQ(cells.levels, 3);
    EXPECT_EQ(cells.range[0].minx, -2); /* truncated toward zero, as the index rows are */
    EXPECT_EQ(cells.range[0].maxx, 19);
    // Cell numbers of a level start at the level times 0x1000000, so a column of one level is not
    // mistaken for a column of another. Here -250 / 1000 gives column 0 of level 1, 4500 / 1000
    // gives row 4, and 4500 / 10000 gives row 0 of level 2.
    EXPECT_EQ(cells.range[1].minx, 0x1000000);
    EXPECT_EQ(cells.range[1].maxy, 0x1000000 + 4);
    EXPECT_EQ(cells.range[2].maxy, 0x2000000);
    const int32_t gap[3] = {100, 0, 10000}; /* the third size is never used */
    ASSERT_EQ(db_grid_search_cells(window, gap, &cells), 0);
    EXPECT_EQ(cells.levels, 1);
    // A first size of zero leaves no level to search, so the call fails instead of returning an
    // empty range; the 1000 behind it is not tried.
    const int32_t none[3] = {0, 1000, 0};
    EXPECT_EQ(db_grid_search_cells(window, none, &cells), VX_INVALID_GRID_SIZE);
    int32_t p[DB_SEARCH_MAX_PARAMETERS];
    // The failed call above used the same record, so the cells are computed again before
    // parameters are taken from them.
    ASSERT_EQ(db_grid_search_cells(window, three, &cells), 0);
    // The order must match the placeholders of the subselect: first and last column, first and
    // last row, then the window's maxx, maxy, minx, miny. The upper bounds come first because $5
    // and $6 are compared with a row's eminx and eminy, and $7 and $8 with its emaxx and emaxy.
    // For level 1 the columns are 0 to 1999 / 1000 = 1 and the rows 100 / 1000 = 0 to 4, each plus
    // the offset.
    db_search_parameters(cells, 1, window, p);
    const int32_t expected[DB_SEARCH_MAX_PARAMETERS] = {
        0x1000000, 0x1000000 + 1, 0x1000000, 0x1000000 + 4, 1999, 4500, -250, 100,
        1000,      0x1000000}; /* the level's grid size and offset */
    for (int k = 0; k < DB_SEARCH_MAX_PARAMETERS; ++k)
        EXPECT_EQ(p[k], expected[k]) << k;
    // Only the lowest-cell condition refers to $9 and $10, the grid size and offset, so the other
    // forms bind eight values of the ten that are filled in.
    EXPECT_EQ(db_search_parameter_count(0), 8);
    EXPECT_EQ(db_search_parameter_count(DB_SEARCH_BY_COLUMN), 8);
    EXPECT_EQ(db_search_parameter_count(DB_SEARCH_LOWEST_CELL), 10);
}

TEST(SearchStatements, EachKind)
{
    // DISTINCT is needed because a feature has an index row for each cell it touches, and a window
    // of several cells would otherwise return it several times. The blanks count too, since the
    // text is compared whole.
    const std::string sub =
        "SELECT DISTINCT sp_fid,eminx,eminy,emaxx,emaxy FROM gis.bob.s7 SP_   WHERE SP_.gx >= $1 "
        "AND SP_.gx <= $2 AND SP_.gy >= $3 AND SP_.gy <= $4 AND SP_.eminx <= $5 AND SP_.eminy "
        "<= $6 AND SP_.emaxx >= $7 AND SP_.emaxy >= $8 ";
    EXPECT_EQ(db_search_subselect(3, "gis.bob.s7"), sub);
    EXPECT_NE(db_search_subselect(6, "gis.bob.s7").find("DISTINCT sp_fid, emaxx, emaxy FROM"),
              std::string::npos);
    const std::string features = " SHAPE.fid F_fid,SHAPE.numofpts F_numofpts,SHAPE.entity "
                                 "F_entity,SHAPE.points F_points ";
    EXPECT_EQ(db_search_statement(roads(3)),
              "SELECT S_.eminx,S_.eminy,S_.emaxx,S_.emaxy," + features + " FROM (" + sub +
                  ") S_, gis.bob.f7 SHAPE WHERE S_.sp_fid = SHAPE.fid");
    DB_SEARCH_SQL four = roads(4);
    four.attributes = "name, SHAPE";
    // The OR shows why the builder puts the caller's condition in parentheses: AND binds tighter,
    // so without them a row of kind 2 would pass without meeting the join conditions.
    four.where = "kind = 1 OR kind = 2";
    EXPECT_EQ(db_search_statement(four),
              "SELECT name, SHAPE,S_.eminx,S_.eminy,S_.emaxx,S_.emaxy," + features + "FROM (" +
                  sub + ") S_, gis.bob.roads, gis.bob.f7 SHAPE WHERE S_.sp_fid = SHAPE.fid and "
                  "gis.bob.roads.SHAPE = S_.sp_fid AND (kind = 1 OR kind = 2)");
    DB_SEARCH_SQL six = roads(6);
    // Kind 6 needs nothing beyond the index table, so its statement is the bare subselect with no
    // join around it.
    EXPECT_EQ(db_search_statement(six), db_search_subselect(6, "gis.bob.s7"));
    DB_SEARCH_SQL seven = roads(7);
    // Kind 7 joins the index rows straight to the business table by feature id and leaves the
    // feature table out, so no F_ columns are selected.
    seven.attributes = "name";
    EXPECT_EQ(db_search_statement(seven),
              "SELECT name,S_.sp_fid,S_.emaxx,S_.emaxy  FROM (" +
                  db_search_subselect(7, "gis.bob.s7") +
                  ") S_, gis.bob.roads WHERE S_.sp_fid = gis.bob.roads.SHAPE");
    DB_SEARCH_SQL anno = roads(3);
    anno.annotation = true;
    EXPECT_NE(db_search_statement(anno).find("SHAPE.anno_text F_anno_text "), std::string::npos);
}

TEST(SearchStatements, FormsKeepingOneIndexRowPerFeature)
{
    const std::string base =
        " FROM gis.bob.s7 SP_   WHERE SP_.gx >= $1 AND SP_.gx <= $2 AND SP_.gy >= $3 AND SP_.gy "
        "<= $4 AND SP_.eminx <= $5 AND SP_.eminy <= $6 AND SP_.emaxx >= $7 AND SP_.emaxy >= $8 ";
    // Turns the range of columns into a list of single values, $1 to $2, so that each column is
    // matched by equality. It is added to the range conditions and changes no result.
    const std::string columns = "AND SP_.gx = ANY (ARRAY(SELECT generate_series($1, $2))) ";
    // Keeps a feature's row only in its lowest cell inside the window. With size 1000, offset
    // 0x1000000 and a window starting at column 0x1000000 + 2, a feature with eminx 500 starts in
    // column 0x1000000 + 0; GREATEST raises that to the window's first column, where the feature
    // has a row too. Without it, features that begin left of or below the window would be lost.
    const std::string lowest = "AND SP_.gx = GREATEST(SP_.eminx / $9 + $10, $1) AND SP_.gy = "
                               "GREATEST(SP_.eminy / $9 + $10, $3) ";
    EXPECT_EQ(db_search_subselect(6, "gis.bob.s7", DB_SEARCH_LOWEST_CELL | DB_SEARCH_BY_COLUMN),
              "SELECT sp_fid, emaxx, emaxy" + base + columns + lowest);
    // One row per feature is left by the lowest-cell condition, so DISTINCT is dropped.
    EXPECT_EQ(db_search_subselect(3, "gis.bob.s7", DB_SEARCH_LOWEST_CELL),
              "SELECT sp_fid,eminx,eminy,emaxx,emaxy" + base + lowest);
    // The column list alone still lets a feature through once per cell, so DISTINCT stays.
    EXPECT_EQ(db_search_subselect(3, "gis.bob.s7", DB_SEARCH_BY_COLUMN),
              "SELECT DISTINCT sp_fid,eminx,eminy,emaxx,emaxy" + base + columns);
    DB_SEARCH_SQL six = roads(6);
    six.form = DB_SEARCH_LOWEST_CELL | DB_SEARCH_BY_COLUMN;
    EXPECT_EQ(db_search_statement(six), db_search_subselect(6, "gis.bob.s7", six.form));

    DB_SEARCH_SQL three = roads(3);
    // Features by key sorts the index rows by feature id and fetches each feature in a lateral
    // subquery. OFFSET 0 keeps PostgreSQL from merging that subquery into the outer query, which
    // would let the planner choose another join.
    three.form = DB_SEARCH_LOWEST_CELL | DB_SEARCH_BY_COLUMN | DB_SEARCH_FEATURES_BY_KEY;
    three.order_by = "order by shape";
    const std::string features = " SHAPE.fid F_fid,SHAPE.numofpts F_numofpts,SHAPE.entity "
                                 "F_entity,SHAPE.points F_points ";
    EXPECT_EQ(db_search_statement(three),
              "SELECT S_.eminx,S_.eminy,S_.emaxx,S_.emaxy," + features + " FROM (" +
                  db_search_subselect(3, "gis.bob.s7", three.form) +
                  "ORDER BY SP_.sp_fid) S_ CROSS JOIN LATERAL (SELECT * FROM gis.bob.f7 F_ WHERE "
                  "F_.fid = S_.sp_fid OFFSET 0) SHAPE ORDER BY SHAPE.fid");

    DB_SEARCH_SQL four = roads(4);
    // The lateral subquery already ties SHAPE.fid to the index row, so the outer WHERE holds just
    // the join to the business table and the caller's condition.
    four.form = three.form;
    four.attributes = "name, SHAPE";
    four.where = "kind = 1 OR kind = 2";
    const std::string ordered = db_search_subselect(4, "gis.bob.s7", four.form) +
                                "ORDER BY SP_.sp_fid) S_";
    EXPECT_EQ(db_search_statement(four),
              "SELECT name, SHAPE,S_.eminx,S_.eminy,S_.emaxx,S_.emaxy," + features + "FROM (" +
                  ordered + " CROSS JOIN LATERAL (SELECT * FROM gis.bob.f7 F_ WHERE F_.fid = "
                  "S_.sp_fid OFFSET 0) SHAPE, gis.bob.roads WHERE gis.bob.roads.SHAPE = "
                  "S_.sp_fid AND (kind = 1 OR kind = 2)");
    // The caller's FROM list already brings in the feature table under the name SHAPE. A lateral
    // subquery of the same name would clash with it, so the plain join returns even though the
    // form asks for features by key; the ordered subselect is kept.
    four.from_lists_feature = true;
    four.from_tables = "gis.bob.roads, gis.bob.f7 SHAPE";
    EXPECT_EQ(db_search_statement(four),
              "SELECT name, SHAPE,S_.eminx,S_.eminy,S_.emaxx,S_.emaxy," + features + "FROM (" +
                  ordered + ", gis.bob.roads, gis.bob.f7 SHAPE WHERE S_.sp_fid = SHAPE.fid and "
                  "gis.bob.roads.SHAPE = S_.sp_fid AND (kind = 1 OR kind = 2)");
    DB_SEARCH_SQL seven = roads(7);
    // With no feature table to look up, the by-key bit adds only the ordering of the index rows
    // for kind 7.
    seven.form = three.form;
    seven.attributes = "name";
    EXPECT_EQ(db_search_statement(seven),
              "SELECT name,S_.sp_fid,S_.emaxx,S_.emaxy  FROM (" +
                  db_search_subselect(7, "gis.bob.s7", seven.form) +
                  "ORDER BY SP_.sp_fid) S_, gis.bob.roads WHERE S_.sp_fid = gis.bob.roads.SHAPE");
}

TEST(SearchStatements, FormChosenByTheWindowsShareOfTheLayer)
{
    // Two levels are in use. The extent below covers 100000 by 100000, so a window of 40000 by
    // 40000 is 16 % of it and one of 50000 by 50000 is 25 %; the switch back to form 0 lies
    // between the two.
    const int32_t grid[3] = {100, 1000, 0};
    const ENVELOPE extent{0, 0, 100000, 100000};
    const int32_t lowest = DB_SEARCH_LOWEST_CELL, columns = DB_SEARCH_BY_COLUMN;
    const int32_t by_key = lowest | columns | DB_SEARCH_FEATURES_BY_KEY;
    struct Case {
        int32_t kind;
        ENVELOPE window;
        ENVELOPE extent;
        int32_t expected;
    } cases[] = {
        {3, {0, 0, 10000, 10000}, extent, by_key},        /* 1 % */
        {3, {0, 0, 40000, 40000}, extent, by_key},        /* 16 % */
        {3, {0, 0, 50000, 50000}, extent, 0},             /* 25 %: the planner's join */
        {3, {-90000, -90000, 50000, 50000}, extent, 0},   /* 25 % of the extent, the rest outside */
        {3, {0, 0, 10000, 10000}, {5, 5, 5, 5}, by_key},  /* no extent */
        {3, {0, 0, 1000000, 1000}, extent, lowest | DB_SEARCH_FEATURES_BY_KEY}, /* 10000 columns */
        {6, {0, 0, 100000, 100000}, extent, lowest | columns},
        {6, {0, 0, 1000000, 1000}, extent, lowest},
        {4, {0, 0, 10000, 10000}, extent, by_key},
        {7, {0, 0, 10000, 10000}, extent, by_key},
        {7, {0, 0, 50000, 50000}, extent, 0},
    };
    // The share is taken from the part of the window inside the extent: the window from -90000 to
    // 50000 counts as 50000 by 50000. The column list depends on the window itself: a width of
    // 1000000 at size 100 is too many columns to list, while the 100000 of the whole extent is
    // still accepted. Kind 6 reads no features and keeps its form even when the window covers
    // everything.
    for (const Case& c : cases) {
        DB_SEARCH_CELLS cells;
        ASSERT_EQ(db_grid_search_cells(c.window, grid, &cells), 0);
        EXPECT_EQ(db_search_choose_form(c.kind, cells, c.window, c.extent, false), c.expected)
            << c.kind << " " << c.window.maxx << " " << c.extent.maxx;
    }
    /* a query of other tables as well: their joins are planned on the DISTINCT form */
    DB_SEARCH_CELLS cells;
    const ENVELOPE small{0, 0, 10000, 10000};
    ASSERT_EQ(db_grid_search_cells(small, grid, &cells), 0);
    EXPECT_EQ(db_search_choose_form(4, cells, small, extent, true), 0);
    EXPECT_EQ(db_search_choose_form(7, cells, small, extent, true), 0);
    // Kind 3 does not read the business table or the caller's FROM list, so other tables in the
    // query leave its form unchanged.
    EXPECT_EQ(db_search_choose_form(3, cells, small, extent, true), by_key);
}

TEST(SearchStatements, FormKindOfTheLayer)
{
    struct Case {
        int32_t kind;
        uint32_t eflags;
        bool point_form_off;
        int32_t base;
        int32_t expected;
    } cases[] = {
        {3, 0x1000002, false, 0, 6}, /* points only, binary storage */
        {4, 0x1000002, false, 0, 7},
        {3, 0x1000002, true, 0, 3},  /* point form switched off after -38 */
        {3, 0x1000012, false, 0, 3}, /* areas too */
        {4, 0x1000010, false, 0, 4},
        {3, 0x1000012, false, 5, 4}, /* a view on a base layer joins the business table */
        {3, 0x1000002, false, 5, 7},
    };
    // Two steps combine here. A base layer turns kind 3 into 4, and a layer of points only then
    // turns 3 into 6 or 4 into 7, so a point view on a base layer goes from 3 through 4 to 7. The
    // 0x10 flag, areas, rules the point form out.
    for (const auto& c : cases)
        EXPECT_EQ(db_search_form_kind(c.kind, c.eflags, c.point_form_off, c.base), c.expected)
            << c.kind << " " << std::hex << c.eflags;
}

TEST(SearchStatements, KindThreeOrdersByTheFeatureId)
{
    struct Case {
        const char* order;
        const char* expected;
    } cases[] = {
        {"order by shape desc", " ORDER BY SHAPE.fid DESC"},
        {"ORDER BY shape.fid, shape_len", " ORDER BY SHAPE.FID, SHAPE_LEN"},
        {"order by myshape, shape", " ORDER BY MYSHAPE, SHAPE.fid"},
    };
    for (const auto& c : cases) {
        DB_SEARCH_SQL s = roads(3);
        s.order_by = c.order;
        const std::string text = db_search_statement(s);
        // Just the tail of the statement is compared. The word shape is replaced in either case
        // when it stands alone; myshape, shape_len and the already qualified shape.fid are only
        // put in capitals.
        EXPECT_EQ(text.substr(text.size() - std::string(c.expected).size()), c.expected)
            << c.order;
    }
    DB_SEARCH_SQL four = roads(4);
    four.order_by = "order by shape";
    const std::string text = db_search_statement(four);
    // Kind 4 passes the clause on as written, lower case included; 15 is the length of the
    // expected tail with its leading blank.
    EXPECT_EQ(text.substr(text.size() - 15), " order by shape");
}

/* A stream of no connection; its layer a plain record, as the filters' look-up leaves it. */
class Constraints : public ::testing::Test {
protected:
    void SetUp() override
    {
        VX_STREAM_SPEC spec{};
        spec.max_array_size = 0; /* rows per batch: at least 1 */
        ASSERT_EQ(DB_stream_init(&stream_, &ctx_, "BOB", "s", spec), 0);
    }
    void TearDown() override
    {
        // DB_stream_free releases what the stream holds but not the record itself, so the record
        // is freed after it.
        DB_stream_free(stream_);
        std::free(stream_);
    }
    DB_CONTEXT ctx_{};
    DB_STREAM* stream_ = nullptr;
    LAYER layer_{};
};

TEST_F(Constraints, EnvelopeAndFiltersWithoutALayer)
{
    // The filters name no layer and the stream has no current one, so the call must fail before it
    // changes the stream; the two fields checked below stay zero.
    VX_FILTER unnamed[2] = {};
    EXPECT_EQ(DB_stream_set_spatial_constraints(stream_, 2, unnamed, ENVELOPE{0, 0, 9, 9}, 0),
              VX_LAYER_SPEC_REQUIRED);
    EXPECT_EQ(stream_->num_filters, 0);
    EXPECT_EQ(stream_->envelope_filter, 0);
    struct Case {
        ENVELOPE e;
        int32_t on;
    } cases[] = {
        {{5, 0, 4, 9}, 0}, {{0, 5, 9, 4}, 0}, {{3, 3, 3, 3}, 1}, {{-9, -9, 9, 9}, 1},
    };
    for (const auto& c : cases) {
        // A window whose minimum exceeds its maximum on either axis switches the envelope filter
        // off without an error, while a single point such as 3,3,3,3 is a valid window.
        ASSERT_EQ(DB_stream_set_spatial_constraints(stream_, 0, nullptr, c.e, 0), 0);
        EXPECT_EQ(stream_->envelope_filter, c.on) << c.e.minx;
        EXPECT_EQ(stream_->search_envelope.minx, c.on ? c.e.minx : 2147483647);
        EXPECT_EQ(stream_->search_envelope.maxy, c.on ? c.e.maxy : 0);
    }
}

TEST_F(Constraints, ShapeTestEnvelopeFirstThenExact)
{
    using zyltest::make_shape;
    auto area = make_shape(QM_ENTITY_AREA, {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}});
    ASSERT_EQ(QmsNvelop(area.get()), 0);
    /* without filters a row passes undecoded: its buffer is never read */
    auto undecoded = make_shape(QM_ENTITY_POINT, {{1, 1}});
    EXPECT_EQ(db_stream_test_shape(stream_, undecoded.get(), nullptr), 0);

    stream_->current_layer = &layer_; /* the filters' layer, already the stream's */
    VX_FILTER f{};
    f.filter_type = VX_SHAPE_FILTER;
    f.filter.shape = area.get();
    f.method = SM_AI;
    f.truth = 1;
    ASSERT_EQ(DB_stream_set_spatial_constraints(stream_, 1, &f, ENVELOPE{0, 0, 100, 100}, 1), 0);
    struct Case {
        POINT p;
        int expected;
    } cases[] = {{{30, 40}, 0}, {{300, 400}, -1}, {{99, 1}, 0}, {{101, 50}, -1}};
    for (const auto& c : cases) {
        auto shape = make_shape(QM_ENTITY_POINT, {c.p});
        shape->fid = 7;
        // Packs the points into the buffer as a fetched row would carry them, so the filter test
        // has to decode them.
        ASSERT_EQ(VXS_feature_compress(shape.get(), 0), 0);
        shape->envelope = ENVELOPE{}; /* the test computes it from the decoded points */
        // A value preset so that a write can be noticed: a row that passes must have its mask
        // filled in.
        int32_t mask = -5;
        EXPECT_EQ(db_stream_test_shape(stream_, shape.get(), &mask), c.expected) << c.p.x;
        if (c.expected == 0) {
            EXPECT_NE(mask, -5);
        }
    }
    EXPECT_NE(stream_->feature_specs, nullptr); /* prepared once for the whole query */
    ASSERT_NE(stream_->filter_results, nullptr);
    // The layer belongs to the fixture, so the stream must not still point to it when TearDown
    // frees the stream.
    stream_->current_layer = nullptr;
}

// The per-row results of a query's filters: a row of zeroed cells for every row of a batch,
// none sharing a cell with another, whatever the batch's rows and the filters' count; released
// and made again for the next query (the sanitizer run checks every cell is inside it).
TEST_F(Constraints, FilterResultsHoldARowOfCellsForEveryRowOfABatch)
{
    auto area = zyltest::make_shape(QM_ENTITY_AREA, {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}});
    ASSERT_EQ(QmsNvelop(area.get()), 0);
    stream_->current_layer = &layer_;
    struct Case {
        int32_t array_size;
        int32_t filters;
    } cases[] = {{0, 1}, {1, 3}, {100, 1}, {250, 4}};
    for (const auto& c : cases) {
        // The batch size is changed in the stream's own spec before the results are allocated. A
        // size of 0 must still give one row.
        stream_->spec.max_array_size = c.array_size;
        std::vector<VX_FILTER> filters(static_cast<size_t>(c.filters));
        for (VX_FILTER& f : filters) {
            f.filter_type = VX_SHAPE_FILTER;
            f.filter.shape = area.get();
            f.method = SM_AI;
            f.truth = 1;
        }
        ASSERT_EQ(DB_stream_set_spatial_constraints(stream_, c.filters, filters.data(),
                                                    ENVELOPE{0, 0, 100, 100}, 1),
                  0);
        ASSERT_EQ(db_stream_alloc_filter_tests(stream_), 0) << c.array_size;
        const int32_t rows = db_stream_filter_rows(stream_);
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t k = 0; k < c.filters; ++k) {
                ASSERT_EQ(stream_->filter_results[r][k], 0) << r << " " << k;
                // Gives each cell its own non-zero number: with 4 filters, row 2 and filter 3 get
                // 2 * 4 + 3 + 1 = 12. A cell shared with an earlier one fails the zero check
                // above, and the second pass finds a cell overwritten later.
                stream_->filter_results[r][k] = r * c.filters + k + 1;
            }
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t k = 0; k < c.filters; ++k)
                ASSERT_EQ(stream_->filter_results[r][k], r * c.filters + k + 1) << r << " " << k;
        // Both pointers must be null afterwards, as the next pass allocates for another batch size
        // and number of filters on the same stream.
        db_stream_release_filter_tests(stream_);
        EXPECT_EQ(stream_->filter_results, nullptr);
        EXPECT_EQ(stream_->feature_specs, nullptr);
    }
    stream_->current_layer = nullptr;
}

}  // namespace
