/*
 * tests/db/sqlserver/dbname_pg_test.cpp
 *    Built and parsed names against the private cluster.
 *
 *    keywords: the reserved words refused by the name check are PostgreSQL's
 *    resolve:  three-part names of system objects and parsed client names resolve
 *    raster:   the tables of a known raster column (schema rdp_name) are qualified and resolve;
 *              an unknown raster column gives the bare names; a definition changed by another
 *              connection names them anew after this one's commit, a deleted one at once
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbrastercolumn_io.h"
#include "db/sqlserver/dbtrans_io.h"
#include "tests/db/sqlserver/db_pg_support.h"
#include "tests/db/sqlserver/dbinit_pg_fixture.h"
#include "vx_codes.h"

namespace {

TEST(NamesPg, ReservedWordsArePostgresOwn)
{
    auto c = dbtest::direct();
    std::istringstream words(dbtest::exec(
        c.get(), "SELECT string_agg(word, ' ') FROM pg_get_keywords() WHERE catcode IN ('R','T')"));
    int count = 0;
    for (std::string w; words >> w; ++count)
        EXPECT_EQ(db_check_name(nullptr, w.c_str(), 63), VX_INVALID_IDENTIFIER) << w;
    EXPECT_GT(count, 90);
    /* an unreserved keyword can name a table */
    EXPECT_EQ(db_check_name(nullptr, "version", 63), 0);
}

TEST(NamesPg, BuiltAndParsedNamesResolve)
{
    dbtest::Context ctx = dbtest::open_user();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(db_execute_immediate(ctx.get(), "CREATE SCHEMA IF NOT EXISTS zyl", 1, 1), 0);
    char name[DB_NAME_TEXT_SIZE];
    db_dbtune_table_name(ctx.get(), name);
    const std::string database = zyltest::pg_settings().database;
    EXPECT_EQ(name, database + ".zyl.ZYL_dbtune");
    db_admin_object_name(ctx.get(), "ZYL_name_probe", 1, name);
    EXPECT_EQ(name, database + ".zyl.ZYL_name_probe");
    ASSERT_EQ(db_execute_immediate(ctx.get(),
                                   (std::string("CREATE TABLE ") + name + " (keyword varchar(32))")
                                       .c_str(),
                                   1, 1),
              0)
        << ctx->error.err_msg1;
    const bool had_schema =
        db_execute_immediate(ctx.get(), "CREATE SCHEMA zyltest", 0, 1) != 0; /* own schema */
    ASSERT_EQ(db_execute_immediate(ctx.get(), "CREATE TABLE zyltest.roads (id int)", 1, 1), 0);

    char db[32], owner[32], table[160];
    ASSERT_EQ(DB_table_parse_name(ctx.get(), "roads", db, owner, table), 0);
    EXPECT_EQ(db, zyltest::upper_database());
    EXPECT_STREQ(owner, "ZYLTEST");
    DB_table_make_name(db, owner, table, name);
    DbCursor c;
    EXPECT_EQ(c.m_ParseExecute(ctx.get(), nullptr, (std::string("SELECT id FROM ") + name).c_str(),
                               0),
              VX_STREAM_FINISHED)
        << ctx->error.err_msg1;
    EXPECT_EQ(DB_table_parse_name(ctx.get(), "postgres.zyltest.roads", db, owner, table),
              VX_INVALID_DATABASE);
    db_feature_table_name(ctx.get(), nullptr, 987654, name); /* no such layer */
    EXPECT_STREQ(name, "f987654");
    c.m_Close();
    ASSERT_EQ(db_execute_immediate(ctx.get(), "DROP TABLE zyltest.roads", 1, 1), 0);
    ASSERT_EQ(db_execute_immediate(
                  ctx.get(), ("DROP TABLE " + database + ".zyl.ZYL_name_probe").c_str(), 1, 1),
              0);
    if (!had_schema) {
        ASSERT_EQ(db_execute_immediate(ctx.get(), "DROP SCHEMA zyltest", 1, 1), 0);
    }
}

TEST(NamesPg, RasterTablesOfARasterColumn)
{
    {
        auto c = dbinit_test::connect();
        dbinit_test::create_instance(c.get(), "rdp_name");
        dbinit_test::exec(
            c.get(),
            "CREATE SCHEMA IF NOT EXISTS zyltest; DROP TABLE IF EXISTS zyltest.zyl_ras_9601;"
            "CREATE TABLE zyltest.zyl_ras_9601 (raster_id integer);"
            "INSERT INTO zyltest.zyl_ras_9601 VALUES (1);"
            "INSERT INTO rdp_name.zyl_raster_columns VALUES "
            "(9601, NULL, upper(current_database()), 'ZYLTEST', 'RDP_NAME_T', 'R', 1, NULL, NULL, "
            "0, 0, NULL),"
            "(9602, NULL, NULL, 'ZYLTEST', 'RDP_NAME_T', 'S', 1, NULL, NULL, 0, 0, NULL),"
            "(9603, NULL, upper(current_database()), 'RDP_NOBODY', 'RDP_NAME_T', 'R', 1, NULL, "
            "NULL, 0, 0, NULL)");
    }
    dbtest::Context ctx = dbtest::open_instance("rdp_name");
    ASSERT_NE(ctx, nullptr);
    std::string db = ctx->current_database;
    for (char& ch : db)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const std::string current = ctx->current_database;
    struct Case {
        void (*builder)(DB_CONTEXT*, DB_STREAM*, int32_t, char*);
        int32_t id;
        std::string name;
    };
    const Case cases[] = {
        {db_raster_table_name, 9601, db + ".ZYLTEST.ZYL_ras_9601"},
        {db_rasterband_table_name, 9601, db + ".ZYLTEST.ZYL_bnd_9601"},
        {db_raster_aux_table_name, 9601, db + ".ZYLTEST.ZYL_aux_9601"},
        {db_raster_block_table_name, 9601, db + ".ZYLTEST.ZYL_blk_9601"},
        /* a definition without a database: the current one */
        {db_raster_table_name, 9602, current + ".ZYLTEST.ZYL_ras_9602"},
        /* one the user may not select still names its tables */
        {db_raster_block_table_name, 9603, db + ".RDP_NOBODY.ZYL_blk_9603"},
        {db_raster_table_name, 9699, "ZYL_ras_9699"},
        {db_rasterband_table_name, 9699, "ZYL_bnd_9699"},
        {db_raster_aux_table_name, 9699, "ZYL_aux_9699"},
        {db_raster_block_table_name, 9699, "ZYL_blk_9699"},
    };
    for (const Case& c : cases) {
        char name[DB_NAME_TEXT_SIZE];
        c.builder(ctx.get(), nullptr, c.id, name);
        EXPECT_EQ(std::string(name), c.name);
    }
    char name[DB_NAME_TEXT_SIZE];
    db_raster_table_name(ctx.get(), nullptr, 9601, name);
    DbCursor cursor;
    EXPECT_EQ(cursor.m_ParseExecute(ctx.get(), nullptr,
                                    (std::string("SELECT raster_id FROM ") + name).c_str(), 0),
              0)
        << ctx->error.err_msg1;
    cursor.m_Close();

    /* The database and owner are looked up once per transaction: a definition another
       connection changed names the tables anew once this connection's transaction ended, and
       one this connection deletes names them bare at once. */
    {
        auto other = dbinit_test::connect();
        dbinit_test::exec(other.get(), "UPDATE rdp_name.zyl_raster_columns SET database_name = "
                                       "NULL WHERE rastercolumn_id = 9601");
    }
    ASSERT_EQ(DB_trans_def_commit(ctx.get()), 0);
    db_raster_table_name(ctx.get(), nullptr, 9601, name);
    EXPECT_EQ(std::string(name), current + ".ZYLTEST.ZYL_ras_9601");
    db_raster_block_table_name(ctx.get(), nullptr, 9602, name);
    EXPECT_EQ(std::string(name), current + ".ZYLTEST.ZYL_blk_9602");
    ASSERT_EQ(DB_sp_rastercolumn_def_delete(ctx.get(), 9602), 0) << ctx->error.err_msg1;
    db_raster_block_table_name(ctx.get(), nullptr, 9602, name);
    EXPECT_EQ(std::string(name), "ZYL_blk_9602");

    ctx.reset(); /* its transaction holds the table */
    auto c = dbinit_test::connect();
    dbinit_test::exec(c.get(), "DROP TABLE zyltest.zyl_ras_9601; DROP SCHEMA rdp_name CASCADE");
}

}  // namespace
