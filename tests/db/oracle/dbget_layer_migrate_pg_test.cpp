/*
 * tests/db/oracle/dbget_layer_migrate_pg_test.cpp
 *    The migration of an older layers table into an instance installed on the private cluster:
 *    the older rows are written by plain SQL in the older table's 26 columns.
 *
 *    rows:    the storage bits as a table of older eflags (one bit for the kind without a
 *             points column); NULLs, minimum id 1, blanks trimmed in both rows; equal
 *             references share a srid; the stored envelope of a layer without features kept
 *    reruns:  a second run after a failure completes, skipping the rows moved already
 *    refused: a source that is no identifier (-322); a row that collides (-51, the rows before
 *             it kept)
 */
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <string>
#include <vector>

#include "db/interface/dbget_layer.h"
#include "db/interface/dbinstance_io.h"
#include "db/oracle/dbget_layer_migrate.h"
#include "tests/db/oracle/ora_instance_fixture.h"
#include "tests/db/oracle/ora_pg_fixture.h"
#include "vx_codes.h"

namespace {

constexpr const char* kAdmin = "laymigadm";

class OraLayersMigrate : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(oratest::create_instance(kAdmin));
        user_ = zyltest::pg_settings().user;
        owner_ = oratest::upper(user_);
        exec("CREATE SCHEMA IF NOT EXISTS " + user_ + "; DROP TABLE IF EXISTS " + user_ +
             ".old_layers; CREATE TABLE " + user_ +
             ".old_layers (layer_id integer, description varchar(65), gsize double precision, "
             "gsize2 double precision, gsize3 double precision, minx double precision, miny "
             "double precision, maxx double precision, maxy double precision, eflags integer, "
             "table_name varchar(160), owner varchar(32), spatial_column varchar(32), cdate "
             "integer, layer_config varchar(32), optimal_array_size integer, stats_date "
             "integer, minimum_id integer, falsex double precision, falsey double precision, "
             "xyunits double precision, falsez double precision, zunits double precision, "
             "falsem double precision, munits double precision, coord_ref_system "
             "varchar(1024))");
        exec("DELETE FROM " + table("spatial_references"));
        ctx_ = oratest::open_instance(kAdmin, 10);
        ASSERT_NE(ctx_, nullptr);
    }
    void TearDown() override
    {
        ctx_.reset();
        exec("DROP TABLE IF EXISTS " + user_ + ".old_layers");
        oratest::drop_schema(look_.get(), kAdmin);
    }

    std::string exec(const std::string& sql) { return oratest::exec(look_.get(), sql); }
    std::string table(const char* name) { return std::string(kAdmin) + "." + name; }
    /* An older row: id, eflags, table, and the texts of the nullable columns. */
    void old_row(int32_t id, uint32_t eflags, const std::string& name,
                 const std::string& nullable = "'old', 'KEY', 100, 50, 9", double falsex = -1)
    {
        exec("INSERT INTO " + user_ + ".old_layers VALUES (" + std::to_string(id) +
             ", NULL, 10, 0, 0, 1, 2, 3, 4, " + std::to_string(eflags) + ", '" + name + "', '" +
             owner_ + "', 'SHAPE', 777, NULL, NULL, NULL, NULL, " + std::to_string(falsex) +
             ", -2, 100, 0, 1, 0, 1, 'PROJCS[o]')");
        exec("UPDATE " + user_ +
             ".old_layers SET (description, layer_config, "
             "optimal_array_size, stats_date, minimum_id) = (SELECT " +
             nullable + ") WHERE layer_id = " + std::to_string(id));
    }
    DB_CONTEXT* ctx() { return ctx_.get(); }
    std::string source() { return user_ + ".old_layers"; }

    zyltest::PgConn look_ = zyltest::direct();
    zyltest::Context ctx_;
    std::string user_;
    std::string owner_;
};

TEST_F(OraLayersMigrate, TheStorageBitsOfOlderRows)
{
    struct Case {
        uint32_t old_eflags;
        uint32_t eflags;
    };
    const Case cases[] = {
        {0x4, 0x1000004},       /* no kind: LONG RAW */
        {0x2000002, 0x8000002}, /* no points column: one bit, not LONG RAW as well */
        {0x800010, 0x800010},   /* normalized keeps its bit alone */
        {0x1000004, 0x1000004}, /* LONG RAW already */
        {0x2800000, 0x8800000}, /* both: the kind without points still moves */
    };
    for (const Case& c : cases)
        EXPECT_EQ(db_layers_migrated_eflags(c.old_eflags), c.eflags) << std::hex << c.old_eflags;
    int32_t id = 1;
    for (const Case& c : cases) {
        old_row(id, c.old_eflags, std::string("T").append(std::to_string(id)));
        ++id;
    }
    ASSERT_EQ(DB_layers_table_migrate(ctx(), source().c_str()), 0)
        << DB_instance_get_xerr(ctx()).err_msg1;
    std::vector<std::string> expected;
    for (const Case& c : cases)
        expected.push_back(std::to_string(c.eflags));
    EXPECT_EQ(
        oratest::rows(look_.get(), "SELECT eflags FROM " + table("layers") + " ORDER BY layer_id"),
        expected);
}

TEST_F(OraLayersMigrate, RowsTakeTheMigrationsValues)
{
    old_row(1, 0x4, "ROADS");
    old_row(2, 0x4, "  PARCELS  ", "NULL, NULL, NULL::integer, NULL::integer, NULL::integer");
    old_row(3, 0x4, "RIVERS", "'r', 'K', 0, 0, 0", -50);
    ASSERT_EQ(DB_layers_table_migrate(ctx(), "old_layers"), 0)
        << DB_instance_get_xerr(ctx()).err_msg1;
    EXPECT_EQ(
        oratest::rows(look_.get(), "SELECT layer_id, table_name, description, layer_config, "
                                   "optimal_array_size, stats_date, minimum_id, layer_mask, "
                                   "base_layer_id, database_name, srid, minx || ',' || maxy FROM " +
                                       table("layers") + " ORDER BY layer_id"),
        (std::vector<std::string>{"1|ROADS|old|KEY|100|<null>|1|0|0|<null>|1|1,4",
                                  "2|PARCELS|<null>|<null>|<null>|<null>|1|0|0|<null>|1|1,4",
                                  "3|RIVERS|r|K|<null>|<null>|1|0|0|<null>|2|1,4"}));
    EXPECT_EQ(oratest::rows(look_.get(), "SELECT f_table_name, g_table_name, srid FROM " +
                                             table("geometry_columns") + " ORDER BY srid, 1"),
              (std::vector<std::string>{"PARCELS|F2|1", "ROADS|F1|1", "RIVERS|F3|2"}));
    EXPECT_EQ(
        exec("SELECT string_agg(srtext, ',' ORDER BY srid) FROM " + table("spatial_references")),
        "PROJCS[o],PROJCS[o]");
}

TEST_F(OraLayersMigrate, ASecondRunAfterAFailureCompletes)
{
    for (int32_t id = 1; id <= 4; ++id)
        old_row(id, 0x4, std::string("T").append(std::to_string(id)));
    /* a current layer holds the names of row 3 under another id: the run stops there */
    ASSERT_EQ(DB_layers_table_migrate(ctx(), source().c_str()), 0);
    exec("DELETE FROM " + table("geometry_columns") + " WHERE f_table_name IN ('T3', 'T4')");
    exec("DELETE FROM " + table("layers") + " WHERE layer_id IN (3, 4)");
    exec("INSERT INTO " + table("layers") +
         " SELECT 33, description, database_name, owner, 'T3', spatial_column, eflags, "
         "layer_mask, gsize1, gsize2, gsize3, minx, miny, maxx, maxy, cdate, layer_config, "
         "optimal_array_size, stats_date, minimum_id, srid, base_layer_id FROM " +
         table("layers") + " WHERE layer_id = 1");
    EXPECT_EQ(DB_layers_table_migrate(ctx(), source().c_str()), VX_DBMS_ERROR);
    EXPECT_EQ(oratest::rows(look_.get(),
                            "SELECT layer_id FROM " + table("layers") + " ORDER BY layer_id"),
              (std::vector<std::string>{"1", "2", "33"}));
    /* the collision removed, the run goes on from where it stopped */
    exec("DELETE FROM " + table("layers") + " WHERE layer_id = 33");
    ASSERT_EQ(DB_layers_table_migrate(ctx(), source().c_str()), 0)
        << DB_instance_get_xerr(ctx()).err_msg2;
    EXPECT_EQ(oratest::rows(look_.get(),
                            "SELECT layer_id FROM " + table("layers") + " ORDER BY layer_id"),
              (std::vector<std::string>{"1", "2", "3", "4"}));
    EXPECT_EQ(exec("SELECT count(*) FROM " + table("geometry_columns")), "4");
}

TEST_F(OraLayersMigrate, ASourceThatIsNoIdentifierIsRefused)
{
    old_row(1, 0x4, "T1");
    for (const char* bad : {"old_layers; drop table x", "a.b.c", "\"q\""})
        EXPECT_EQ(DB_layers_table_migrate(ctx(), bad), VX_INVALID_IDENTIFIER) << bad;
    EXPECT_EQ(exec("SELECT count(*) FROM " + table("layers")), "0");
    EXPECT_EQ(DB_layers_table_migrate(ctx(), "missing_layers"), VX_DBMS_ERROR);
}

} // namespace
