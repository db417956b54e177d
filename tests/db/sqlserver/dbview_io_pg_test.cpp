/*
 * tests/db/sqlserver/dbview_io_pg_test.cpp
 *    Views and statistics on an instance in an admin schema of its own, with the test role's
 *    tables ZT20_ROADS (layer 1, SHAPE), ZT20_PARCELS (layer 2, SHAPE) and ZT20_T.
 *
 *    Views:       the statement's parts (view columns, select list, FROM, the where clause and
 *                 a blank one), -238, -239, the layer a view shows and under which name, two
 *                 layers (-133, no view left), refused names, a stacked statement refused.
 *                 The raster column of a description and of a view, two raster columns (-247).
 *    Statistics:  the table's ANALYZE, indexes by name and ALL, masks 126 and 2, options.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "db/sqlserver/dbinstance_io.h"
#include "db/common/dbpq.h"
#include "db/sqlserver/dbtable_describe.h"
#include "db/sqlserver/dbtrans_io.h"
#include "db/sqlserver/dbview_io.h"
#include "tests/db/sqlserver/db_pg_support.h"
#include "tests/db/sqlserver/dbinit_pg_fixture.h"
#include "vx_codes.h"

namespace {

// The name goes unquoted into SQL text and, as a pointer, into the callbacks of each context, so
// it must be plain lower case and outlive every test; a namespace-scope string does both.
const std::string kAdmin = "zylt_view20";

// The instance and its layer and raster rows are made once for the suite, while the tables they
// describe are dropped and made again around each test. The rows tie to the tables by owner, table
// and column name alone, so a new table under the same name is still layer 1 or raster column
// 9601.
class ViewsAndStats : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dbinit_test::PgConn c = dbinit_test::connect();
        dbinit_test::create_instance(c.get(), kAdmin);
        const std::string u = zyltest::pg_settings().user;
        // Written before any of the tables exist. Names are stored in upper case, though
        // PostgreSQL folds the unquoted names of the real tables to lower case; a row in another
        // case would not match the names the tests expect back, such as SHAPE.
        dbtest::exec(c.get(),
             "CREATE SCHEMA IF NOT EXISTS " + u + ";"
             "INSERT INTO " + kAdmin + ".zyl_spatial_references VALUES (1, 'test', NULL, NULL, "
             "0, 0, 1000, 0, 1, 0, 1, 'UNKNOWN');"
             "INSERT INTO " + kAdmin + ".zyl_layers (layer_id, description, database_name, "
             "table_name, owner, spatial_column, eflags, layer_mask, gsize1, gsize2, gsize3, "
             "minx, miny, maxx, maxy, cdate, layer_config, optimal_array_size, stats_date, "
             "minimum_id, srid, base_layer_id) VALUES "
             "(1, 'roads', upper(current_database()), 'ZT20_ROADS', upper('" + u + "'), 'SHAPE', "
             "16777218, 0, 100, 0, 0, 0, 0, 10, 10, 1000, 'DEFAULTS', NULL, NULL, NULL, 1, NULL),"
             "(2, 'parcels', upper(current_database()), 'ZT20_PARCELS', upper('" + u + "'), "
             "'SHAPE', 16777218, 0, 100, 0, 0, 0, 0, 10, 10, 1000, 'DEFAULTS', NULL, NULL, "
             "NULL, 1, NULL);"
             "INSERT INTO " + kAdmin + ".zyl_raster_columns VALUES "
             "(9601, 'img', upper(current_database()), upper('" + u + "'), 'ZT20_IMAGES', 'IMG', "
             "1000, NULL, NULL, 0, 0, 1),"
             "(9602, 'pic', upper(current_database()), upper('" + u + "'), 'ZT20_PICS', 'PIC', "
             "1000, NULL, NULL, 0, 0, 1)");
    }
    static void TearDownTestSuite()
    {
        dbinit_test::PgConn c = dbinit_test::connect();
        dbtest::exec(c.get(), "DROP SCHEMA IF EXISTS " + kAdmin + " CASCADE");
    }
    void SetUp() override
    {
        // A connection apart from the context's, so checks made through it see only what the
        // context has committed.
        look_ = dbtest::direct();
        user_ = zyltest::pg_settings().user;
        // Clears tables left by a run that ended before its TearDown; the CREATE TABLE statements
        // below have no IF NOT EXISTS and would fail on them.
        drop();
        // Shape, img and pic are plain integers here: what makes them spatial or raster columns is
        // the rows in the admin schema. Two of the three zt20_t rows have x > 0, which the where
        // clause test counts on.
        q("CREATE TABLE " + user_ + ".zt20_roads (id integer, name varchar(20), shape integer);"
          "CREATE TABLE " + user_ + ".zt20_parcels (pid integer, shape integer);"
          "CREATE TABLE " + user_ + ".zt20_t (x integer, y integer);"
          "CREATE TABLE " + user_ + ".zt20_images (id integer, img integer);"
          "CREATE TABLE " + user_ + ".zt20_pics (id integer, pic integer);"
          "INSERT INTO " + user_ + ".zt20_t VALUES (1, 1), (-1, 2), (3, 3)");
        DB_INSTANCE_CALLBACKS cb = dbtest::callbacks();
        cb.admin_schema_name = kAdmin.c_str();
        cb.layers = 5;
        ctx_ = dbtest::open_user(cb);
        ASSERT_TRUE(ctx_);
        char name[DB_NAME_BUFFER];
        // The name is not used further; the call only has to succeed. Whatever it sends lies
        // before the round trip count that the refused names test starts.
        ASSERT_EQ(DB_instance_get_current_user(ctx_.get(), name), 0);
    }
    void TearDown() override
    {
        // The context closes first: a transaction it still has open, as after the last ANALYZE of
        // the statistics test, would hold locks that the DROP on the other connection waits for.
        ctx_.reset();
        drop();
    }
    void drop()
    {
        // CASCADE also removes the views the tests built on these tables, so no test has to drop
        // its own.
        q("DROP TABLE IF EXISTS " + user_ + ".zt20_roads, " + user_ + ".zt20_parcels, " + user_ +
          ".zt20_t, " + user_ + ".zt20_images, " + user_ + ".zt20_pics CASCADE");
    }
    std::string q(const std::string& sql) { return dbtest::exec(look_.get(), sql); }
    bool view_exists(const char* v)
    {
        // Looks in every schema and compares exactly, so v must be given in lower case, as
        // PostgreSQL stores an unquoted name.
        return q("SELECT count(*) FROM pg_views WHERE viewname = '" + std::string(v) + "'") == "1";
    }

    /* Creates a view; the outputs land in the members. */
    int create(const char* view, std::vector<const char*> view_cols,
               std::vector<const char*> cols, std::vector<const char*> tables, const char* where)
    {
        // Only the pointers are copied; the strings belong to the caller and stay valid for the
        // call. The casts are there because the interface takes char*.
        std::vector<char*> vc, tc, tb;
        for (auto* s : view_cols)
            vc.push_back(const_cast<char*>(s));
        for (auto* s : cols)
            tc.push_back(const_cast<char*>(s));
        for (auto* s : tables)
            tb.push_back(const_cast<char*>(s));
        VX_SQL_CONSTRUCT c{static_cast<int32_t>(tb.size()), tb.data(), const_cast<char*>(where)};
        // Cleared before each call, so a value found afterwards comes from this call and not from
        // an earlier view in the same test.
        layer_id_ = 0;
        raster_id_ = 0;
        spatial_[0] = raster_[0] = '\0';
        // An empty view_cols goes in as count 0 with a null array, and the view then takes its
        // column names from the select list.
        return DB_table_create_view(ctx_.get(), view, static_cast<int16_t>(vc.size()),
                                    static_cast<int16_t>(tc.size()),
                                    vc.empty() ? nullptr : vc.data(), tc.data(), &c, &layer_id_,
                                    spatial_, &raster_id_, raster_);
    }
    DB_CONTEXT* ctx() { return ctx_.get(); }

    dbtest::Context ctx_;
    dbtest::PgConn look_;
    std::string user_;
    int32_t layer_id_ = 0, raster_id_ = 0;
    char spatial_[32] = "", raster_[32] = "";
};

TEST_F(ViewsAndStats, ViewOfColumnsWithTheirNamesAndWhereClause)
{
    // The clause may bring its own WHERE and leading blanks. Of (1, 1), (-1, 2) and (3, 3) it
    // keeps the first and last, read back under the new names as 1:1,3:3.
    ASSERT_EQ(create("zt20_v", {"a", "b"}, {"zt20_t.x", "zt20_t.y"}, {"zt20_t"}, "  where x > 0"),
              0)
        << ctx()->error.err_msg1;
    EXPECT_EQ(q("SELECT string_agg(a || ':' || b, ',' ORDER BY a) FROM " + user_ + ".zt20_v"),
              "1:1,3:3");
    EXPECT_EQ(layer_id_, 0);
    // A clause of blanks counts as none, so all three rows show.
    ASSERT_EQ(create("zt20_w", {}, {"x", "y * 2"}, {"zt20_t"}, " \t "), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(q("SELECT count(*) FROM " + user_ + ".zt20_w"), "3");
    // An existing view is refused, not replaced.
    EXPECT_EQ(create("zt20_w", {}, {"x"}, {"zt20_t"}, nullptr), VX_VIEW_EXISTS);
    EXPECT_EQ(DB_view_drop(ctx(), "zt20_w"), 0);
    EXPECT_EQ(DB_view_drop(ctx(), "zt20_w"), VX_VIEW_NOT_FOUND);
    EXPECT_FALSE(view_exists("zt20_w"));
}

TEST_F(ViewsAndStats, ViewReportsTheLayerItShows)
{
    // One select item stands for three columns: id, name, shape pair with k, label, geo by
    // position, so the third name is the one reported.
    ASSERT_EQ(create("zt20_lv", {"k", "label", "geo"}, {"zt20_roads.*"}, {"zt20_roads"}, nullptr),
              0)
        << ctx()->error.err_msg1;
    EXPECT_EQ(layer_id_, 1);
    EXPECT_STREQ(spatial_, "GEO"); /* the view name at SHAPE's position */
    ASSERT_EQ(create("zt20_lw", {}, {"id", "shape"}, {"zt20_roads"}, nullptr), 0);
    EXPECT_EQ(layer_id_, 1);
    EXPECT_STREQ(spatial_, "SHAPE");
    // Each column belongs to a different layer, and a view may show only one.
    EXPECT_EQ(create("zt20_two", {"s1", "s2"}, {"zt20_roads.shape", "zt20_parcels.shape"},
                     {"zt20_roads", "zt20_parcels"}, nullptr),
              VX_MULTIPLE_SPATIAL_COLUMNS);
    EXPECT_FALSE(view_exists("zt20_two"));
    EXPECT_EQ(layer_id_, 0);
}

TEST_F(ViewsAndStats, RasterColumnsOfDescriptionsAndViews)
{
    REGISTRATION reg{};
    // With this flag set the description looks for a raster column, and a table without one is an
    // error, as zt20_t shows below.
    reg.object_flags = 0x40;
    int16_t count = 0;
    VX_COLUMN_DEF* defs = nullptr;
    ASSERT_EQ(DB_table_describe(ctx(), "zt20_images", &reg, &count, &defs), 0)
        << ctx()->error.err_msg1;
    ASSERT_EQ(count, 2);
    EXPECT_EQ(defs[0].zyl_type, VX_INTEGER_TYPE);
    // The database column is an integer; its row in zyl_raster_columns turns it into a raster
    // column of size 0.
    EXPECT_EQ(defs[1].zyl_type, VX_RASTER_TYPE);
    EXPECT_EQ(defs[1].size, 0);
    // The caller owns the array and releases it with free.
    std::free(defs);
    EXPECT_EQ(DB_table_describe(ctx(), "zt20_t", &reg, &count, &defs), VX_RASTER_COLUMN_NOT_FOUND);
    // The failed call must null the pointer, which still held the address freed above.
    EXPECT_EQ(defs, nullptr);

    ASSERT_EQ(create("zt20_iv", {"k", "picture"}, {"id", "img"}, {"zt20_images"}, nullptr), 0)
        << ctx()->error.err_msg1;
    EXPECT_EQ(raster_id_, 9601);
    EXPECT_STREQ(raster_, "PICTURE");
    EXPECT_EQ(layer_id_, 0);
    EXPECT_EQ(create("zt20_two", {}, {"zt20_images.img", "zt20_pics.pic"},
                     {"zt20_images", "zt20_pics"}, nullptr),
              VX_MULTIPLE_RASTER_COLUMNS);
    EXPECT_FALSE(view_exists("zt20_two"));
}

TEST_F(ViewsAndStats, HostileNamesAndStackedStatementsAreRefused)
{
    const uint64_t before = pq_round_trips();
    EXPECT_EQ(create("zt20_v; drop table zt20_t", {}, {"x"}, {"zt20_t"}, nullptr),
              VX_INVALID_IDENTIFIER);
    EXPECT_EQ(create("zt20_v", {"a'"}, {"x"}, {"zt20_t"}, nullptr), VX_INVALID_IDENTIFIER);
    EXPECT_EQ(create("zt20_v", {}, {"x"}, {"zt20_t; drop table zt20_t"}, nullptr),
              VX_INVALID_IDENTIFIER);
    EXPECT_EQ(create("otherdb.x.zt20_v", {}, {"x"}, {"zt20_t"}, nullptr), VX_INVALID_DATABASE);
    // Equal counts show that the four names above were refused before anything was sent to the
    // server.
    EXPECT_EQ(pq_round_trips(), before);
    // A where clause is free text and has no name rule to fail, so only a nonzero code is
    // expected, with and without a closing semicolon.
    EXPECT_NE(create("zt20_v", {}, {"x"}, {"zt20_t"}, "x > 0; DROP TABLE zt20_t"), 0);
    EXPECT_NE(create("zt20_v", {}, {"x"}, {"zt20_t"}, "x > 0; DROP TABLE zt20_t;"), 0);
    EXPECT_FALSE(view_exists("zt20_v"));
    EXPECT_EQ(q("SELECT count(*) FROM " + user_ + ".zt20_t"), "3");
}

TEST_F(ViewsAndStats, StatisticsOfTableAndIndexes)
{
    // PostgreSQL keeps reltuples at -1 until a table is first vacuumed or analyzed, so -1 means no
    // ANALYZE yet and 3 means it ran.
    auto analyzed = [&] {
        return q("SELECT reltuples::int FROM pg_class WHERE oid = '" + user_ +
                 ".zt20_t'::regclass");
    };
    ASSERT_EQ(analyzed(), "-1");
    EXPECT_EQ(DB_table_update_dbms_stats(ctx(), "zt20_t", nullptr, nullptr, 0), 0);
    ASSERT_EQ(DB_trans_def_commit(ctx()), 0);
    EXPECT_EQ(analyzed(), "-1"); /* no index, mask 0: nothing */
    EXPECT_EQ(DB_table_update_dbms_stats(ctx(), "zt20_t", "", nullptr, 0x20), 0)
        << ctx()->error.err_msg1;
    // Makes the new statistics visible to the other connection and ends the lock ANALYZE holds,
    // which would block the CREATE INDEX below.
    ASSERT_EQ(DB_trans_def_commit(ctx()), 0);
    EXPECT_EQ(analyzed(), "3");

    // ALL fails while the table has no index; the same call is the first case below and succeeds
    // once zt20_tx exists, so this must come before the CREATE INDEX.
    EXPECT_EQ(DB_table_update_dbms_stats(ctx(), "zt20_t", "all", nullptr, 0), VX_INDEX_NOT_FOUND);
    q("CREATE INDEX zt20_tx ON " + user_ + ".zt20_t (x)");
    // Mask 126 is 2+4+8+16+32+64 and so includes 0x20: without an index it succeeds on a plain
    // table, while 2 alone is refused. With a named index it finds none.
    struct Case {
        const char* index;
        const char* options;
        int32_t mask;
        int expected;
    } cases[] = {
        {"all", nullptr, 0, 0},
        {"ALL", nullptr, 0x20, 0},
        {"zt20_tx", nullptr, 0, 0},
        {"zt20_tx", nullptr, 126, VX_INDEX_NOT_FOUND},
        {"zt20_none", nullptr, 0, VX_INDEX_NOT_FOUND},
        {nullptr, nullptr, 126, 0}, /* plain table: only its own statistics */
        {nullptr, nullptr, 2, VX_TABLE_NOT_MULTIVERSION},
        {"ALL", nullptr, 4, VX_TABLE_NOT_MULTIVERSION},
        {nullptr, "WITH FULLSCAN, NORECOMPUTE", 0x20, 0},
        {nullptr, "SAMPLE 50 PERCENT", 0x20, 0},
        {nullptr, "verbose skip_locked", 0x20, 0},
        {nullptr, "; DROP TABLE zt20_t", 0x20, VX_INVALID_PARAM_VALUE},
        {nullptr, "SAMPLE x PERCENT", 0x20, VX_INVALID_PARAM_VALUE},
    };
    // All cases share one context, so a refused call must leave it usable for the next one. Null
    // strings print as "-", since streaming a null char* is undefined.
    for (const auto& c : cases)
        EXPECT_EQ(DB_table_update_dbms_stats(ctx(), "zt20_t", c.index, c.options, c.mask),
                  c.expected)
            << (c.index ? c.index : "-") << " " << (c.options ? c.options : "-") << " " << c.mask;
    EXPECT_EQ(DB_table_update_dbms_stats(ctx(), "zt20_t'; x", nullptr, nullptr, 0x20),
              VX_INVALID_IDENTIFIER);
    EXPECT_EQ(q("SELECT count(*) FROM " + user_ + ".zt20_t"), "3");
}

}  // namespace
