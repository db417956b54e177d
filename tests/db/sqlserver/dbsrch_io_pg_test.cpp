/*
 * tests/db/sqlserver/dbsrch_io_pg_test.cpp
 *    Grid-search statements against a layer's real tables, on an instance in the schema
 *    rdp_srch: layer 9901 of zyltest.srch_a with its feature and index tables made by the
 *    layer library, filled with 100,000 generated envelopes (fixed seed; small ones on level 1,
 *    larger ones on levels 2 and 3) by plain SQL in the index layout the feature writes use;
 *    and on rdp_srchi layer 9902, 20,000 squares and points written through the buffered
 *    stream insert, searched with every method's exact test.
 *
 *    Every window's search over all levels, in every statement form, gives exactly the
 *    features whose envelopes overlap it (a brute-force test over all features), no feature
 *    twice; a level statement reads a range of the index key, or the window's cell columns.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/comp_ftr.h"
#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbget_layer.h"
#include "db/sqlserver/dbinsert.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dblayer_cache.h"
#include "db/sqlserver/dblayer_io.h"
#include "db/sqlserver/dbstream.h"
#include "db/sqlserver/dbtrans_io.h"
#include "db/sqlserver/dbspix_io.h"
#include "db/sqlserver/dbsrch_io.h"
#include "tests/db/sqlserver/db_pg_support.h"
#include "tests/db/sqlserver/dbinit_pg_fixture.h"
#include "tests/db/sqlserver/dbfeature_pg_fixture.h"
#include "tests/db/sqlserver/dblayer_pg_fixture.h"
#include "tests/common/shape_fixture.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

using dbinit_test::exec;

const char* const kSchema = "rdp_srch";
// Both suites drop the tables of both layers before and after their work, so they must not run at
// the same time on one database. The schema zyltest itself stays.
const char* const kDrop =
    "DROP TABLE IF EXISTS zyltest.srch_a, zyltest.f9901, zyltest.s9901, zyltest.srch_b, "
    "zyltest.f9902, zyltest.s9902 CASCADE;";
// The zyl_layers row in SetUpTestSuite repeats these sizes. The two must agree, because the index
// rows are computed from this array.
const int32_t kGrid[3] = {2000, 20000, 200000}; /* system units */
constexpr int kFeatures = 100000;
constexpr int kInsertFeatures = 20000;

struct Feature {
    int32_t fid;
    ENVELOPE e;
};

/* Generated envelopes: mostly small, some spanning level 2 and level 3 cells. */
std::vector<Feature> generate()
{
    // The seed fixes the engine's numbers, but the standard leaves the distribution's method open,
    // so another library may give other envelopes. The test still holds, because its expected
    // results come from the same list.
    std::mt19937 rng(23);
    std::uniform_int_distribution<int32_t> at(-500000, 500000);
    std::vector<Feature> out;
    for (int32_t fid = 1; fid <= kFeatures; ++fid) {
        // The first match decides, so fid 350 gets 150000 although 7 divides it. A size of 900
        // touches at most 2 by 2 cells of 2000 and stays on level 1. 12000 covers 7 columns there
        // and goes to level 2, and 150000 covers at least 8 columns of 20000 and goes to level 3.
        // Every third of the rest is a point.
        const int32_t size = fid % 50 == 0 ? 150000 : fid % 7 == 0 ? 12000 : fid % 3 == 0 ? 0 : 900;
        const int32_t x = at(rng), y = at(rng);
        // The largest possible coordinate is 650000, inside the layer's extent and inside the
        // window meant to hold everything.
        out.push_back(Feature{fid, ENVELOPE{x, y, x + size, y + size}});
    }
    return out;
}

// Builds one multi-row INSERT each for the feature, index and business table, so that 100,000
// features are loaded with three statements.
std::string fixture_sql(const std::vector<Feature>& features)
{
    std::string f = "INSERT INTO zyltest.f9901 VALUES ", s = "INSERT INTO zyltest.s9901 VALUES ";
    std::string b = "INSERT INTO zyltest.srch_a VALUES ";
    for (const Feature& ft : features) {
        const int32_t env[4] = {ft.e.minx, ft.e.miny, ft.e.maxx, ft.e.maxy};
        DB_SPIX_CELLS c;
        // The cells come from the function the layer library uses, while the expected search
        // results come from overlaps() alone, so an envelope filed under wrong cells would show as
        // a missing feature.
        EXPECT_EQ(db_spix_cells(env, kGrid, &c), 0) << ft.fid;
        const std::string id = std::to_string(ft.fid);
        const std::string box = std::to_string(ft.e.minx) + "," + std::to_string(ft.e.miny) +
                                "," + std::to_string(ft.e.maxx) + "," + std::to_string(ft.e.maxy);
        // The comma depends on the fid, so the list has to begin with fid 1.
        f += (ft.fid > 1 ? ",(" : "(") + id + ",1,8," + box + ",NULL,NULL,NULL,NULL,0,0,NULL)";
        // id and shape both hold the fid, which lets the test work out the filter on id from the
        // fid.
        b += (ft.fid > 1 ? ",(" : "(") + id + "," + id + ")";
        // One index row per cell touched, each with the full envelope. The trailing space of the
        // INSERT text marks the first row, which gets no comma.
        for (int32_t gx = c.x1; gx <= c.x2; ++gx)
            for (int32_t gy = c.y1; gy <= c.y2; ++gy)
                s += (s.back() == ' ' ? "(" : ",(") + id + "," + std::to_string(gx) + "," +
                     std::to_string(gy) + "," + box + ")";
    }
    return f + ";" + s + ";" + b + ";";
}

// Edges that only touch count as overlap, so a window shrunk to a point still finds the envelopes
// around it.
bool overlaps(const ENVELOPE& a, const ENVELOPE& w)
{
    return a.minx <= w.maxx && a.miny <= w.maxy && a.maxx >= w.minx && a.maxy >= w.miny;
}

// The instance and the layer row are made once for the suite, the library context and a plain
// connection anew for each test. The statements come from the library but run on the plain
// connection, so the SQL itself is tested without the library's cursor.
class SearchPg : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto c = dbinit_test::connect();
        dbinit_test::create_instance(c.get(), kSchema);
        // The eflags value 16777226 is the 0x100000a that the test passes to
        // DB_layer_create_tables, and the DEFAULTS row of zyl_dbtune is the keyword it passes.
        exec(c.get(), std::string("CREATE SCHEMA IF NOT EXISTS zyltest;") + kDrop +
                          "CREATE TABLE zyltest.srch_a (id integer, shape integer);"
                          "CREATE TABLE IF NOT EXISTS rdp_srch.zyl_dbtune (keyword varchar(32), "
                          "parameter_name varchar(32), config_string varchar(2048));"
                          "INSERT INTO rdp_srch.zyl_dbtune VALUES ('DEFAULTS', 'S_STORAGE', "
                          "'WITH (fillfactor = 90)');"
                          "INSERT INTO rdp_srch.zyl_spatial_references VALUES (1, 'test', NULL, "
                          "NULL, 0, 0, 1, 0, 1, 0, 1, 'UNKNOWN');"
                          "INSERT INTO rdp_srch.zyl_layers (layer_id, description, "
                          "database_name, table_name, owner, spatial_column, eflags, layer_mask, "
                          "gsize1, gsize2, gsize3, minx, miny, maxx, maxy, cdate, layer_config, "
                          "optimal_array_size, stats_date, minimum_id, srid, base_layer_id) "
                          "VALUES (9901, NULL, upper(current_database()), 'SRCH_A', 'ZYLTEST', "
                          "'SHAPE', 16777226, 0, 2000, 20000, 200000, -500000, -500000, 700000, "
                          "700000, 1000, NULL, NULL, NULL, 1, 1, NULL)");
    }
    static void TearDownTestSuite()
    {
        auto c = dbinit_test::connect();
        exec(c.get(), std::string(kDrop) + "DROP SCHEMA " + kSchema + " CASCADE");
    }
    void SetUp() override
    {
        ctx_ = dbtest::open_instance(kSchema, 10);
        ASSERT_NE(ctx_, nullptr);
        pg_ = dbinit_test::connect();
    }

    /* The fids one level's statement of the form reads for a window. */
    std::vector<int32_t> level_rows(const std::string& sql, int32_t form,
                                    const DB_SEARCH_CELLS& cells, int32_t level, const ENVELOPE& w)
    {
        int32_t p[DB_SEARCH_MAX_PARAMETERS];
        // All parameters are computed, but only as many as the form uses are sent. The server
        // refuses a call whose parameter count differs from that of the statement.
        db_search_parameters(cells, level, w, p);
        std::string text[DB_SEARCH_MAX_PARAMETERS];
        const char* values[DB_SEARCH_MAX_PARAMETERS];
        const int n = db_search_parameter_count(form);
        for (int k = 0; k < n; ++k) {
            // values only points into text, so the strings have to live until the call returns.
            text[k] = std::to_string(p[k]);
            values[k] = text[k].c_str();
        }
        zyltest::PgResult r(
            PQexecParams(pg_.get(), sql.c_str(), n, nullptr, values, nullptr, nullptr, 0));
        EXPECT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << PQerrorMessage(pg_.get());
        std::vector<int32_t> fids;
        // PQfnumber() gives -1 for a name that is not in the result, so a statement without f_fid
        // is read by sp_fid.
        const int fid_column = PQfnumber(r.get(), "f_fid") >= 0 ? PQfnumber(r.get(), "f_fid")
                                                                : PQfnumber(r.get(), "sp_fid");
        for (int i = 0; i < PQntuples(r.get()); ++i)
            fids.push_back(std::stoi(PQgetvalue(r.get(), i, fid_column)));
        return fids;
    }

    /* The plan of statement sql for level 0 of the window, its parameters written in. */
    std::string plan_of(const std::string& sql, const DB_SEARCH_CELLS& cells, const ENVELOPE& w)
    {
        int32_t p[DB_SEARCH_MAX_PARAMETERS];
        db_search_parameters(cells, 0, w, p);
        std::string explain = "EXPLAIN " + sql;
        // Counting down keeps "$1" from being replaced inside "$10". The inserted numbers contain
        // no dollar sign, so the inner search comes to an end.
        for (int k = DB_SEARCH_MAX_PARAMETERS; k >= 1; --k) {
            const std::string mark = std::string("$").append(std::to_string(k));
            for (size_t at = explain.find(mark); at != std::string::npos; at = explain.find(mark))
                explain.replace(at, mark.size(), std::to_string(p[k - 1]));
        }
        zyltest::PgResult r(PQexec(pg_.get(), explain.c_str()));
        EXPECT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << PQerrorMessage(pg_.get());
        std::string plan;
        for (int i = 0; i < PQntuples(r.get()); ++i)
            plan += std::string(PQgetvalue(r.get(), i, 0)) + "\n";
        return plan;
    }

    dbtest::Context ctx_;
    zyltest::PgConn pg_;
};

TEST_F(SearchPg, EveryLevelTogetherEqualsTheBruteForceTestAndReadsAKeyRange)
{
    // The library makes the tables, so the plan checks below run against its real keys and index
    // names.
    ASSERT_EQ(DB_layer_create_tables(ctx_.get(), 9901, "SRCH_A", 0x100000a, 0, 0, "DEFAULTS"), 0)
        << DB_instance_get_xerr(ctx_.get()).err_msg1;
    const std::vector<Feature> features = generate();
    // ANALYZE comes after the rows, so the planner knows the table sizes when the plans are
    // checked below.
    exec(pg_.get(), fixture_sql(features) + "ANALYZE zyltest.f9901; ANALYZE zyltest.s9901;"
                                            "ANALYZE zyltest.srch_a");

    // The other statements are copies of this one with a few fields changed, so all of them search
    // the same tables.
    DB_SEARCH_SQL three{};
    three.kind = 3;
    three.spix_table = "zyltest.s9901";
    three.feature_table = "zyltest.f9901";
    three.spatial_column = "SHAPE";
    three.business_table = "zyltest.srch_a";
    three.from_tables = "zyltest.srch_a";
    DB_SEARCH_SQL four = three;
    four.kind = 4;
    four.attributes = "zyltest.srch_a.id";
    // The OR is left without brackets on purpose of the check: the statement has to bind it as a
    // whole to its grid conditions, or ids divisible by 3 from outside the window would be found.
    four.where = "id % 2 = 0 OR id % 3 = 0";
    DB_SEARCH_SQL six = three;
    six.kind = 6;
    /* the forms that keep one index row per feature, read the window's columns one by one
     * and read the features by key */
    DB_SEARCH_SQL three_lowest = three, three_by_key = three, six_lowest = six;
    DB_SEARCH_SQL four_by_key = four;
    // Each form is set on the copy that is turned into SQL, and the same value later decides how
    // many parameters are sent.
    three_lowest.form = DB_SEARCH_LOWEST_CELL;
    three_by_key.form = DB_SEARCH_LOWEST_CELL | DB_SEARCH_BY_COLUMN | DB_SEARCH_FEATURES_BY_KEY;
    four_by_key.form = three_by_key.form;
    six_lowest.form = DB_SEARCH_LOWEST_CELL | DB_SEARCH_BY_COLUMN;
    // A small window, a wide one, the whole extent, a single point, one beyond all data and a
    // strip 10 units high. No envelope starts below -500000, so the fifth must find nothing.
    const ENVELOPE windows[] = {
        {-1000, -1000, 1000, 1000},          {10000, 20000, 90000, 60000},
        {-500000, -500000, 700000, 700000}, {123456, -300000, 123456, -300000},
        {-600000, -600000, -590000, -590000}, {0, 0, 250000, 10},
    };
    size_t compared = 0;
    for (const ENVELOPE& w : windows) {
        DB_SEARCH_CELLS cells;
        ASSERT_EQ(db_grid_search_cells(w, kGrid, &cells), 0);
        // All three grid sizes are set, so a search has to ask all three levels.
        ASSERT_EQ(cells.levels, 3);
        for (const DB_SEARCH_SQL* form :
             {&three, &four, &six, &three_lowest, &three_by_key, &four_by_key, &six_lowest}) {
            const bool attribute_filter = form->kind == 4;
            // expected comes from a pass over all features, found from the statements of all
            // levels together.
            std::set<int32_t> expected, found;
            for (const Feature& f : features)
                if (overlaps(f.e, w) && (!attribute_filter || f.fid % 2 == 0 || f.fid % 3 == 0))
                    expected.insert(f.fid);
            const std::string sql = db_search_statement(*form);
            size_t rows = 0;
            for (int32_t level = 0; level < cells.levels; ++level)
                for (int32_t fid : level_rows(sql, form->form, cells, level, w)) {
                    found.insert(fid);
                    ++rows;
                }
            compared += expected.size();
            EXPECT_EQ(found, expected)
                << "kind " << form->kind << " form " << form->form << " window " << w.minx;
            // rows counts everything returned and the set only different fids, so equal numbers
            // rule out a repeat within a level as well as between levels.
            EXPECT_EQ(rows, found.size())
                << "a feature read twice, kind " << form->kind << " form " << form->form;
        }
    }

    // Guards against a test that passes on empty sets. Five of the seven forms have no attribute
    // filter, and the whole extent alone gives each of them 100,000 features.
    EXPECT_GT(compared, 2u * kFeatures); /* the whole extent once per form, and more */

    /* a level statement reads a range of the index key; the by-key form the window's cell
     * columns one by one, and each feature by its key */
    DB_SEARCH_CELLS cells;
    ASSERT_EQ(db_grid_search_cells(windows[1], kGrid, &cells), 0);
    // The plan is read from the server's EXPLAIN text, so these checks depend on how PostgreSQL
    // words its plans.
    const std::string plain = plan_of(db_search_statement(three), cells, windows[1]);
    EXPECT_NE(plain.find("s9901_pk"), std::string::npos) << plain;
    EXPECT_NE(plain.find("(gx >= "), std::string::npos) << plain;
    EXPECT_NE(plain.find("(gx <= "), std::string::npos) << plain;
    EXPECT_EQ(plain.find("Seq Scan on s9901"), std::string::npos) << plain;
    const std::string by_key = plan_of(db_search_statement(three_by_key), cells, windows[1]);
    EXPECT_NE(by_key.find("s9901_pk"), std::string::npos) << by_key;
    EXPECT_NE(by_key.find("(gx = ANY "), std::string::npos) << by_key;
    EXPECT_NE(by_key.find("Index Cond: (fid = "), std::string::npos) << by_key;
    // Stricter than for the plain form: here no table at all may be read from end to end, the
    // feature table included.
    EXPECT_EQ(by_key.find("Seq Scan"), std::string::npos) << by_key;
}

/* Layer 9902 of zyltest.srch_b made as the layer-creation worker makes it (grid 100 and 1000
 * coordinate units, 1000 system units each), its rows written through the buffered stream
 * insert: squares of several sizes and points. */
class SearchInsertPg : public ::testing::Test {
protected:
    static constexpr const char* kInsertSchema = "rdp_srchi";
    static void SetUpTestSuite()
    {
        auto c = dbinit_test::connect();
        dbinit_test::create_instance(c.get(), kInsertSchema);
        exec(c.get(), std::string("CREATE SCHEMA IF NOT EXISTS zyltest;") + kDrop +
                          "CREATE TABLE zyltest.srch_b (id integer, shape integer);"
                          "CREATE TABLE IF NOT EXISTS rdp_srchi.zyl_dbtune (keyword varchar(32), "
                          "parameter_name varchar(32), config_string varchar(2048));"
                          "INSERT INTO rdp_srchi.zyl_dbtune VALUES ('DEFAULTS', 'S_STORAGE', "
                          "'WITH (fillfactor = 90)');");
    }
    static void TearDownTestSuite()
    {
        auto c = dbinit_test::connect();
        exec(c.get(), std::string(kDrop) + "DROP SCHEMA " + kInsertSchema + " CASCADE");
    }
    void SetUp() override
    {
        ctx_ = dbtest::open_feature_writer(kInsertSchema, &next_);
        ASSERT_NE(ctx_, nullptr);
        pg_ = dbinit_test::connect();
    }
    void TearDown() override
    {
        // The stream belongs to ctx_ and is released here, before the members are destroyed. It is
        // null when a test ended before load().
        if (stream_ != nullptr) {
            DB_stream_free(stream_);
            std::free(stream_);
        }
    }

    void create_layer()
    {
        // An ASSERT inside a helper leaves only the helper, so the test goes on and fails at its
        // next check.
        ASSERT_EQ(dbtest::create_worker_layer(ctx_.get(), 9902, "SRCH_B", 100.0, 1000.0, 10.0), 0)
            << DB_instance_get_xerr(ctx_.get()).err_msg1;
    }

    void load(int count)
    {
        VX_STREAM_SPEC spec{};
        spec.max_array_size = 100;
        spec.attribute_bytes = 1000000;
        ASSERT_EQ(DB_stream_init(&stream_, ctx_.get(), "ZYLTEST", "1_1", spec), 0);
        dbtest::insert_generated_features(stream_, 9902, "SRCH_B", 78, count, 2302, false);
        exec(pg_.get(), "COMMIT");
        // The searches run on pg_ right after this, so the planner gets fresh statistics for both
        // tables.
        exec(pg_.get(), "ANALYZE zyltest.f9902; ANALYZE zyltest.s9902");
    }

    std::vector<zyltest::ShapePtr> shapes_of(const std::string& sql, int n_params,
                                             const int32_t* params, int first_column)
    {
        // first_column counts from 0 and is the place of the first shape column, here the fid.
        return dbtest::feature_shapes(pg_.get(), sql, n_params, params, first_column);
    }

    // The feature writer gets the address of this counter. It is declared before ctx_ and so
    // destroyed after it.
    int32_t next_ = 1;
    dbtest::Context ctx_;
    zyltest::PgConn pg_;
    DB_STREAM* stream_ = nullptr;
};

TEST_F(SearchInsertPg, EveryMethodThroughTheGridEqualsTheExactTestOfEveryFeature)
{
    create_layer();
    load(kInsertFeatures);
    EXPECT_EQ(dbinit_test::int_value(pg_.get(), "SELECT count(*) FROM zyltest.f9902"),
              kInsertFeatures);
    // The whole table is read once without any grid. Every expected set is worked out from this
    // list.
    const std::vector<zyltest::ShapePtr> all =
        shapes_of("SELECT fid, numofpts, entity, points FROM zyltest.f9902", 0, nullptr, 0);
    ASSERT_EQ(all.size(), static_cast<size_t>(kInsertFeatures));

    LAYER* layer = nullptr;
    ASSERT_EQ(DB_layer_get_info(ctx_.get(), stream_, 9902, &layer), 0);
    int32_t grid[3];
    ASSERT_EQ(db_spix_grid_sizes(layer, grid), 0);
    // The layer was made with 10 system units to a coordinate unit, and the search cells need
    // system units.
    EXPECT_EQ(grid[1], 10000); /* 1000 coordinate units of 10 system units */
    DB_SEARCH_SQL three{};
    three.kind = 3;
    three.spix_table = "zyltest.s9902";
    three.feature_table = "zyltest.f9902";
    three.spatial_column = "SHAPE";
    // Both statements return the same shape columns and differ only in how they reach the rows.
    DB_SEARCH_SQL by_key = three;
    by_key.form = DB_SEARCH_LOWEST_CELL | DB_SEARCH_BY_COLUMN | DB_SEARCH_FEATURES_BY_KEY;
    const int32_t methods[] = {SM_ENVP, SM_ENVP_BY_GRID, SM_CP, SM_LCROSS, SM_COMMON,
                               SM_CP_OR_LCROSS, SM_ET_OR_AI, SM_AI, SM_AI_NO_ET, SM_PC,
                               SM_SC, SM_PC_NO_ET, SM_SC_NO_ET, SM_PIP, SM_IDENTICAL};
    const ENVELOPE boxes[] = {{20000, 20000, 45000, 30000}, {70000, 5000, 70100, 5100},
                              {0, 0, 100000, 100000}};
    size_t total = 0;
    for (const ENVELOPE& b : boxes) {
        // The box as a closed ring, its first point repeated at the end.
        auto filter_shape = zyltest::make_shape(
            QM_ENTITY_AREA,
            {{b.minx, b.miny}, {b.maxx, b.miny}, {b.maxx, b.maxy}, {b.minx, b.maxy},
             {b.minx, b.miny}});
        ASSERT_EQ(QmsNvelop(filter_shape.get()), 0);
        for (int32_t method : methods) {
            VX_FILTER f{};
            f.filter_type = VX_SHAPE_FILTER;
            f.filter.shape = filter_shape.get();
            f.method = method;
            f.truth = 1;
            std::snprintf(f.table, sizeof f.table, "srch_b");
            std::snprintf(f.column, sizeof f.column, "shape");
            // The filter stays on the stream, so db_stream_test_shape() below applies the method
            // set last. It has to be set before both the full pass and the searches.
            ASSERT_EQ(DB_stream_set_spatial_constraints(stream_, 1, &f, b, 0), 0);
            std::set<int32_t> expected;
            // A result of 0 means that the shape passes. The full pass and the grid search use the
            // same exact test, so a difference can come only from the candidates the grid
            // supplies.
            for (const auto& shape : all)
                if (db_stream_test_shape(stream_, shape.get(), nullptr) == 0)
                    expected.insert(shape->fid);
            DB_SEARCH_CELLS cells;
            ASSERT_EQ(db_grid_search_cells(b, grid, &cells), 0);
            for (const DB_SEARCH_SQL* form : {&three, &by_key}) {
                const std::string sql = db_search_statement(*form);
                std::set<int32_t> found;
                for (int32_t level = 0; level < cells.levels; ++level) {
                    int32_t p[DB_SEARCH_MAX_PARAMETERS];
                    db_search_parameters(cells, level, b, p);
                    const int n = db_search_parameter_count(form->form);
                    // The shape columns of a search statement start at column 4, after the
                    // statement's other columns.
                    for (const auto& shape : shapes_of(sql, n, p, 4)) {
                        if (db_stream_test_shape(stream_, shape.get(), nullptr) == 0) {
                            // insert() reports false for a fid already present, so a feature that
                            // passes twice fails here.
                            EXPECT_TRUE(found.insert(shape->fid).second) << shape->fid;
                        }
                    }
                }
                EXPECT_EQ(found, expected)
                    << "method " << method << " box " << b.minx << " form " << form->form;
            }
            total += expected.size();
        }
    }
    // Without this the test would also pass if no method ever found anything.
    EXPECT_GT(total, static_cast<size_t>(kInsertFeatures));

    /* the same search through the stream's cursor in the by-key form: levels executed in
     * batches, shapes read from the feature columns and tested; another stream of the
     * connection commits after each row, and the search keeps fetching */
    const ENVELOPE& b = boxes[0];
    auto filter_shape = zyltest::make_shape(
        QM_ENTITY_AREA, {{b.minx, b.miny}, {b.maxx, b.miny}, {b.maxx, b.maxy}, {b.minx, b.maxy},
                         {b.minx, b.miny}});
    ASSERT_EQ(QmsNvelop(filter_shape.get()), 0);
    VX_FILTER f{};
    f.filter_type = VX_SHAPE_FILTER;
    f.filter.shape = filter_shape.get();
    f.method = SM_AI;
    f.truth = 1;
    ASSERT_EQ(DB_stream_set_spatial_constraints(stream_, 1, &f, b, 0), 0);
    std::set<int32_t> expected, found;
    for (const auto& shape : all)
        if (db_stream_test_shape(stream_, shape.get(), nullptr) == 0)
            expected.insert(shape->fid);
    // An empty result would make the comparison at the end meaningless.
    ASSERT_FALSE(expected.empty());
    DB_SEARCH_CELLS cells;
    ASSERT_EQ(db_grid_search_cells(b, grid, &cells), 0);
    DbCursor cursor;
    // One shape is filled again for each row, so its fid is taken before the next fetch.
    auto shape = zyltest::empty_shape();
    for (int32_t level = 0; level < cells.levels; ++level) {
        // A result of 0 means that a row is already there, so the loop reads before it fetches. A
        // level without rows ends at once with VX_STREAM_FINISHED.
        int rc = db_search_execute_level(stream_, &cursor, db_search_statement(by_key),
                                         by_key.form, cells, level, b, 7);
        while (rc == 0) {
            int16_t indicator = 0;
            // The shape columns start at 5 here and at 4 for shapes_of(), which counts from 0,
            // though the statement is the same.
            ASSERT_EQ(db_stream_read_shape_columns(stream_, &cursor, 5, shape.get(), &indicator),
                      0);
            EXPECT_EQ(indicator, 2);
            if (db_stream_test_shape(stream_, shape.get(), nullptr) == 0) {
                EXPECT_TRUE(found.insert(shape->fid).second) << shape->fid;
            }
            // The update changes no value. It is there to give the commit some work in the middle
            // of the search.
            ASSERT_EQ(db_execute_immediate(ctx_.get(),
                                           "UPDATE zyltest.srch_b SET id = id WHERE id = 1", 1, 3),
                      0);
            // PostgreSQL closes an ordinary cursor when its transaction ends, so the search has to
            // keep its remaining rows some other way.
            ASSERT_EQ(db_commit(ctx_.get()), 0);
            rc = cursor.m_Fetch();
        }
        // Any other code means that the level broke off early, which would otherwise look like a
        // shorter result.
        ASSERT_EQ(rc, VX_STREAM_FINISHED) << DB_instance_get_xerr(ctx_.get()).err_msg1;
        // The same cursor object serves the next level, so it is closed first.
        cursor.m_Close();
    }
    EXPECT_EQ(found, expected);
}

}  // namespace
