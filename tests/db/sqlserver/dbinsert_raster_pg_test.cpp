/*
 * tests/db/sqlserver/dbinsert_raster_pg_test.cpp
 *    Raster columns in written rows against PostgreSQL: the table x22_images (id, name, image)
 *    of the test role, registered with a raster column (9722) whose raster, band and block
 *    tables the test makes. Inserts and updates by row id write the row's raster id and
 *    prepare the tile insert; the user's privileges on the raster column decide; a row delete,
 *    and a delete by where clause or by ids, deletes the rasters its rows referenced, with
 *    their bands and tiles, and a failure leaves the rows and the rasters as they were.
 */
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "db/sqlserver/dbinsert.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbraster_io.h"
#include "db/sqlserver/dbstream.h"
#include "db/sqlserver/dbtrans_io.h"
#include "tests/db/sqlserver/db_pg_support.h"
#include "tests/db/sqlserver/dbinit_pg_fixture.h"
#include "tests/db/sqlserver/dblayer_pg_fixture.h"
#include "vx_codes.h"

namespace {

using dbinit_test::exec;
using dbinit_test::int_value;

const char* const kSchema = "x22_rasw";
const char* const kOther = "x22_rasw_ann";
constexpr int32_t kColumn = 9722;
constexpr int32_t kRegistration = 9722;

const char* const kDropTables =
    "DROP TABLE IF EXISTS zyltest.x22_images, zyltest.zyl_ras_9722, zyltest.zyl_bnd_9722, "
    "zyltest.zyl_blk_9722, zyltest.zyl_aux_9722, zyltest.f9723, zyltest.s9723 CASCADE;";

/* The server's registration look-up: every name is the images table's. */
int32_t find_registration(void*, const char*, REGISTRATION* out)
{
    *out = REGISTRATION{};
    out->registration_id = kRegistration;
    std::snprintf(out->owner, sizeof out->owner, "ZYLTEST");
    std::snprintf(out->table_name, sizeof out->table_name, "X22_IMAGES");
    std::snprintf(out->rowid_column, sizeof out->rowid_column, "ID");
    out->object_flags = 0x40 | 0x2; /* a raster column, system row ids in ID */
    return 0;
}

/* A raster value whose fourth word is the raster id. */
VX_RASTERATTR raster_value(int32_t raster_id)
{
    VX_RASTERATTR a{};
    a.first_word = 1;
    a.raster_id = raster_id;
    return a;
}

class RasterWritesPg : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto c = dbinit_test::connect();
        dbinit_test::create_instance(c.get(), kSchema);
        other_password_ = new std::string(dbinit_test::create_user(c.get(), kOther, kSchema));
        exec(c.get(), std::string("CREATE SCHEMA IF NOT EXISTS zyltest;") +
                          "GRANT USAGE ON SCHEMA zyltest TO " + kOther + ";" +
                          "INSERT INTO " + kSchema + ".zyl_raster_columns VALUES (" +
                          std::to_string(kColumn) +
                          ", 'images', upper(current_database()), 'ZYLTEST', 'X22_IMAGES', "
                          "'IMAGE', 1000, NULL, NULL, 0, 0, NULL)");
    }
    static void TearDownTestSuite()
    {
        auto c = dbinit_test::connect();
        exec(c.get(), std::string(kDropTables) + "REVOKE USAGE ON SCHEMA zyltest FROM " + kOther +
                          "; DROP SCHEMA " + kSchema + " CASCADE; DROP ROLE IF EXISTS " + kOther);
        delete other_password_;
        other_password_ = nullptr;
    }

    void SetUp() override
    {
        pg_ = dbinit_test::connect();
        /* rasters 1 and 2 with a band each and two tiles per band, raster 3 without bands */
        exec(pg_.get(), std::string(kDropTables) +
                            "CREATE TABLE zyltest.x22_images (id integer PRIMARY KEY, name "
                            "varchar(8), image integer);"
                            "CREATE TABLE zyltest.zyl_ras_9722 (raster_id integer PRIMARY KEY, "
                            "raster_flags integer, description varchar(65));"
                            "CREATE TABLE zyltest.zyl_bnd_9722 (rasterband_id integer PRIMARY "
                            "KEY, raster_id integer NOT NULL);"
                            "CREATE TABLE zyltest.zyl_aux_9722 (rasterband_id integer, type "
                            "integer, object bytea);"
                            "CREATE TABLE zyltest.zyl_blk_9722 (rasterband_id integer, "
                            "rrd_factor integer, row_nbr integer, col_nbr integer, block_data "
                            "bytea NOT NULL);"
                            "INSERT INTO zyltest.zyl_ras_9722 VALUES (1), (2), (3);"
                            "INSERT INTO zyltest.zyl_bnd_9722 VALUES (11, 1), (21, 2);"
                            "INSERT INTO zyltest.zyl_aux_9722 VALUES (11, 1, '\\x01');"
                            "INSERT INTO zyltest.zyl_blk_9722 VALUES (11, 0, 0, 0, '\\x00'), "
                            "(11, 1, 0, 0, '\\x00'), (21, 0, 0, 0, '\\x00'), (21, 0, 0, 1, "
                            "'\\x00');"
                            "GRANT SELECT ON zyltest.x22_images, zyltest.zyl_blk_9722 TO " +
                            kOther);
        ctx_ = open_as(nullptr, nullptr);
        ASSERT_NE(ctx_, nullptr);
    }
    void TearDown() override { close_stream(); }

    /* A connection of the test role (user null) or of another user, with the look-up. */
    dbtest::Context open_as(const char* user, const char* password)
    {
        DB_INSTANCE_CALLBACKS cb = dbtest::callbacks();
        cb.admin_schema_name = kSchema;
        cb.layers = 10;
        cb.server_connection = this;
        cb.registration_find_by_name = find_registration;
        if (user == nullptr)
            return dbtest::open_user(cb);
        const auto& s = zyltest::pg_settings();
        DB_CONTEXT* raw = nullptr;
        EXPECT_EQ(DB_instance_open(s.database.c_str(), user, password, &cb, &raw), 0);
        return dbtest::Context(raw);
    }

    void close_stream()
    {
        if (stream_ == nullptr)
            return;
        DB_stream_free(stream_);
        std::free(stream_);
        stream_ = nullptr;
    }

    int new_stream(DB_CONTEXT* ctx)
    {
        close_stream();
        VX_STREAM_SPEC spec{};
        spec.max_array_size = 10;
        spec.attribute_bytes = 100000;
        return DB_stream_init(&stream_, ctx, "ZYLTEST", "1_1", spec);
    }

    static REGISTRATION registration()
    {
        REGISTRATION r{};
        find_registration(nullptr, nullptr, &r);
        return r;
    }

    /* An insert of the given columns (of ID, NAME, IMAGE) into the images table. */
    int open_insert(int16_t count, DB_CONTEXT* ctx = nullptr)
    {
        int rc = new_stream(ctx != nullptr ? ctx : ctx_.get());
        const REGISTRATION reg = registration();
        char c0[] = "ID", c1[] = "NAME", c2[] = "X22_IMAGES.IMAGE";
        char* columns[] = {c0, c1, c2};
        if (rc == 0)
            rc = DB_stream_init_insert_table(stream_, "X22_IMAGES", &reg, 0, count, columns,
                                             nullptr);
        if (rc == 0)
            rc = DB_stream_init_array_insert(stream_, count, defs_, 1);
        return rc;
    }

    int insert(int32_t id, const char* name, const VX_RASTERATTR* raster)
    {
        int16_t ind[3] = {2, 2, static_cast<int16_t>(raster != nullptr ? 2 : 1)};
        void* values[3] = {&id, const_cast<char*>(name), const_cast<VX_RASTERATTR*>(raster)};
        return DB_stream_execute_insert_table(stream_, ind, values, 1, 0);
    }

    std::string value(const std::string& sql) { return dbinit_test::value(pg_.get(), sql); }

    /* Rasters, bands, tiles and auxiliary objects left, as "r,b,t,a". */
    std::string raster_tables()
    {
        return value("SELECT (SELECT count(*) FROM zyltest.zyl_ras_9722) || ',' || (SELECT "
                     "count(*) FROM zyltest.zyl_bnd_9722) || ',' || (SELECT count(*) FROM "
                     "zyltest.zyl_blk_9722) || ',' || (SELECT count(*) FROM "
                     "zyltest.zyl_aux_9722)");
    }

    VX_COLUMN_DEF defs_[3] = {{"ID", VX_INTEGER_TYPE, 4, 0, 1, 0},
                              {"NAME", VX_STRING_TYPE, 8, 0, 1, 0},
                              {"IMAGE", VX_RASTER_TYPE, 4, 0, 1, 0}};
    dbtest::Context ctx_;
    zyltest::PgConn pg_;
    DB_STREAM* stream_ = nullptr;
    static std::string* other_password_;
};

std::string* RasterWritesPg::other_password_ = nullptr;

TEST_F(RasterWritesPg, InsertsWriteTheRasterIdRowByRowAndPrepareTheTileInsert)
{
    ASSERT_EQ(open_insert(3), 0) << DB_stream_get_xerr(stream_).err_msg1;
    EXPECT_EQ(stream_->rastercolumn_id, kColumn);
    EXPECT_EQ(stream_->raster_column_index, 2);
    EXPECT_TRUE(stream_->insert_has_blob); /* buffered mode is off for rows with rasters */
    const VX_RASTERATTR first = raster_value(1), second = raster_value(2);
    ASSERT_EQ(insert(1, "one", &first), 0) << DB_stream_get_xerr(stream_).err_msg1;
    ASSERT_EQ(insert(2, "two", &second), 0);
    ASSERT_EQ(insert(3, "none", nullptr), 0);
    /* the tiles of the rows' rasters go into the raster column's block table */
    unsigned char tile[6] = {0, 0, 0, 0, 'p', 'q'};
    ASSERT_EQ(DB_execute_insert_tile(stream_, 31, 0, 5, 0, tile, 2), 0)
        << DB_stream_get_xerr(stream_).err_msg1;
    ASSERT_EQ(db_commit(ctx_.get()), 0);
    EXPECT_EQ(value("SELECT string_agg(id || ':' || coalesce(image::text, '-'), ',' ORDER BY id) "
                    "FROM zyltest.x22_images"),
              "1:1,2:2,3:-");
    EXPECT_EQ(value("SELECT encode(block_data, 'hex') FROM zyltest.zyl_blk_9722 WHERE "
                    "rasterband_id = 31"),
              "020000007071");

    /* a write that leaves the raster column out has no raster column */
    ASSERT_EQ(open_insert(2), 0);
    EXPECT_EQ(stream_->raster_column[0], '\0');
    EXPECT_EQ(stream_->rastercolumn_id, 0);
    EXPECT_EQ(stream_->tile_insert_prepared, 0);
}

/* Which written name is the raster column: its name or "*", qualified by its own table. */
TEST_F(RasterWritesPg, TheRasterColumnIsFoundByEveryFormOfItsName)
{
    ASSERT_EQ(new_stream(ctx_.get()), 0);
    VX_RASCOLINFO column{};
    ASSERT_EQ(DB_rastercolumn_get_info_by_id(ctx_.get(), nullptr, kColumn, &column), 0);
    const std::string db = ctx_->current_database;
    const struct {
        std::string name;
        int16_t index;
    } cases[] = {
        {"IMAGE", 1},
        {"image", 1},
        {"*", 1},
        {"X22_IMAGES.IMAGE", 1},
        {"ZYLTEST.X22_IMAGES.IMAGE", 1},
        {db + ".ZYLTEST.X22_IMAGES.IMAGE", 1},
        {"OTHER.IMAGE", -1},
        {"BOB.X22_IMAGES.IMAGE", -1},
        {"NAME", -1},
    };
    for (const auto& c : cases) {
        char first[] = "ID";
        std::string name = c.name;
        char* columns[] = {first, name.data()};
        EXPECT_EQ(db_columns_find_raster_column(stream_, 2, columns, &column), c.index) << c.name;
    }
}

/* The raster column's privileges decide: the owner may do everything, another user needs the
 * privilege on both the business and the block table. */
TEST_F(RasterWritesPg, AWrittenRasterColumnNeedsItsPrivilege)
{
    dbtest::Context other = open_as(kOther, other_password_->c_str());
    ASSERT_NE(other, nullptr);
    const struct {
        const char* grant;
        int insert_code;
        int update_code;
    } cases[] = {
        {"", VX_NO_PERMISSIONS, VX_NO_PERMISSIONS},
        {"GRANT INSERT ON zyltest.x22_images, zyltest.zyl_blk_9722 TO ", 0, VX_NO_PERMISSIONS},
        {"GRANT UPDATE ON zyltest.x22_images, zyltest.zyl_blk_9722 TO ", 0, 0},
        {"REVOKE INSERT ON zyltest.zyl_blk_9722 FROM ", VX_NO_PERMISSIONS, 0},
    };
    for (const auto& c : cases) {
        if (c.grant[0] != '\0')
            exec(pg_.get(), std::string(c.grant) + kOther);
        EXPECT_EQ(open_insert(3, other.get()), c.insert_code) << c.grant;
        ASSERT_EQ(new_stream(other.get()), 0);
        const REGISTRATION reg = registration();
        char c0[] = "IMAGE", c1[] = "ID";
        char* columns[] = {c0, c1};
        EXPECT_EQ(DB_stream_init_set_row(stream_, &reg, 1, 1, columns, nullptr), c.update_code)
            << c.grant;
        ASSERT_EQ(new_stream(other.get()), 0);
        EXPECT_EQ(DB_stream_init_update_table(stream_, "ZYLTEST.X22_IMAGES", 1, columns,
                                              strdup("ID = 1")),
                  c.update_code)
            << c.grant;
    }
    /* the raster column left out needs no privilege on it */
    exec(pg_.get(), std::string("REVOKE ALL ON zyltest.zyl_blk_9722 FROM ") + kOther);
    EXPECT_EQ(open_insert(2, other.get()), 0);
    close_stream(); /* the stream works on the other user's context, which ends first */
}

TEST_F(RasterWritesPg, AnUpdateByRowIdSetsTheRasterAndFindsTheOneItReplaces)
{
    exec(pg_.get(), "INSERT INTO zyltest.x22_images VALUES (1, 'one', 1), (2, 'two', NULL)");
    ASSERT_EQ(new_stream(ctx_.get()), 0);
    const REGISTRATION reg = registration();
    char c0[] = "NAME", c1[] = "IMAGE";
    char* columns[] = {c0, c1};
    ASSERT_EQ(DB_stream_init_set_row(stream_, &reg, 1, 2, columns, nullptr), 0)
        << DB_stream_get_xerr(stream_).err_msg1;
    EXPECT_EQ(stream_->rastercolumn_id, kColumn);
    EXPECT_EQ(stream_->tile_insert_prepared, 1);
    ASSERT_EQ(DB_stream_init_update_buffer(stream_, 2, &defs_[1]), 0);
    int32_t replaced = 0;
    ASSERT_EQ(DB_stream_query_raster_id(stream_, "ID", nullptr, 0, &replaced), 0);
    EXPECT_EQ(replaced, 1);
    const VX_RASTERATTR three = raster_value(3);
    int16_t ind[2] = {2, 2};
    char name[] = "uno";
    void* values[2] = {name, const_cast<VX_RASTERATTR*>(&three)};
    ASSERT_EQ(DB_stream_execute_update_row(stream_, ind, values, 1, "ID", 0), 0)
        << DB_stream_get_xerr(stream_).err_msg1;
    ASSERT_EQ(db_commit(ctx_.get()), 0);
    EXPECT_EQ(value("SELECT name || ':' || image FROM zyltest.x22_images WHERE id = 1"), "uno:3");

    /* a row without a raster replaces none */
    ASSERT_EQ(new_stream(ctx_.get()), 0);
    ASSERT_EQ(DB_stream_init_set_row(stream_, &reg, 2, 2, columns, nullptr), 0);
    ASSERT_EQ(DB_stream_query_raster_id(stream_, "ID", nullptr, 0, &replaced), 0);
    EXPECT_EQ(replaced, 0);
}

/* An update by where clause that sets the raster NULL replaces the rasters of all its rows. */
TEST_F(RasterWritesPg, AnUpdateByWhereClauseFindsTheRastersOfAllItsRows)
{
    exec(pg_.get(), "INSERT INTO zyltest.x22_images VALUES (1, 'one', 1), (2, 'two', 2), "
                    "(3, 'none', NULL), (4, 'four', 3)");
    const struct {
        const char* where;
        std::set<int32_t> ids;
    } cases[] = {{"ID <= 3", {1, 2}}, {"", {1, 2, 3}}, {"ID = 3", {}}};
    for (const auto& c : cases) {
        ASSERT_EQ(new_stream(ctx_.get()), 0);
        char c0[] = "IMAGE";
        char* columns[] = {c0};
        ASSERT_EQ(DB_stream_init_update_table(stream_, "X22_IMAGES", 1, columns, strdup(c.where)),
                  0)
            << DB_stream_get_xerr(stream_).err_msg1;
        EXPECT_EQ(stream_->rastercolumn_id, kColumn);
        int32_t* ids = nullptr;
        int32_t count = -1;
        ASSERT_EQ(DB_stream_query_raster_ids(stream_, &ids, &count), 0)
            << DB_stream_get_xerr(stream_).err_msg1;
        EXPECT_EQ(std::set<int32_t>(ids, ids + count), c.ids) << c.where;
        EXPECT_EQ(ids == nullptr, count == 0) << c.where;
        std::free(ids);
    }
}

/* A where clause that names the feature table through the spatial column's name reads the
 * rasters with the feature table joined. */
TEST_F(RasterWritesPg, TheRastersOfAWhereClauseOnTheFeatureTable)
{
    exec(pg_.get(), std::string("ALTER TABLE zyltest.x22_images ADD COLUMN shape integer;"
                                "DROP TABLE IF EXISTS zyltest.f9723, zyltest.s9723 CASCADE;"
                                "CREATE TABLE IF NOT EXISTS ") + kSchema +
                        ".zyl_dbtune (keyword varchar(32), parameter_name varchar(32), "
                        "config_string varchar(2048)); DELETE FROM " + kSchema +
                        ".zyl_dbtune; INSERT INTO " + kSchema +
                        ".zyl_dbtune VALUES ('DEFAULTS', 'S_STORAGE', 'WITH (fillfactor = 80)');"
                        "DELETE FROM " + kSchema + ".zyl_layers; DELETE FROM " + kSchema +
                        ".zyl_geometry_columns");
    dbtest::Context layered = open_as(nullptr, nullptr);
    ASSERT_EQ(dbtest::create_worker_layer(layered.get(), 9723, "X22_IMAGES", 100.0, 0.0, 10.0),
              0)
        << DB_instance_get_xerr(layered.get()).err_msg1;
    exec(pg_.get(), "INSERT INTO zyltest.f9723 VALUES (1, 1, 1, 10, 10, 10, 10, NULL, NULL, NULL, "
                    "NULL, 0, 0, '\\x00'), (2, 1, 1, 50, 50, 50, 50, NULL, NULL, NULL, NULL, 0, 0, "
                    "'\\x00');"
                    "INSERT INTO zyltest.x22_images VALUES (1, 'one', 1, 1), (2, 'two', 2, 2)");
    ASSERT_EQ(new_stream(layered.get()), 0);
    char c0[] = "IMAGE";
    char* columns[] = {c0};
    ASSERT_EQ(DB_stream_init_update_table(stream_, "X22_IMAGES", 1, columns,
                                          strdup("SHAPE.eminx > 20")),
              0)
        << DB_stream_get_xerr(stream_).err_msg1;
    int32_t* ids = nullptr;
    int32_t count = 0;
    ASSERT_EQ(DB_stream_query_raster_ids(stream_, &ids, &count), 0)
        << DB_stream_get_xerr(stream_).err_msg1;
    EXPECT_EQ(std::set<int32_t>(ids, ids + count), std::set<int32_t>{2});
    std::free(ids);
    close_stream();
    exec(pg_.get(), std::string("DROP TABLE zyltest.f9723, zyltest.s9723 CASCADE; DELETE FROM ") +
                        kSchema + ".zyl_layers; DELETE FROM " + kSchema + ".zyl_geometry_columns");
}

TEST_F(RasterWritesPg, ARowDeleteDeletesItsRasterWithBandsAndTiles)
{
    exec(pg_.get(), "INSERT INTO zyltest.x22_images VALUES (1, 'one', 1), (2, 'two', 2), "
                    "(3, 'none', NULL)");
    ASSERT_EQ(new_stream(ctx_.get()), 0);
    const REGISTRATION reg = registration();
    ASSERT_EQ(DB_stream_delete_row(stream_, &reg, 1), 0) << DB_stream_get_xerr(stream_).err_msg1;
    /* raster 1, its band and its two tiles are gone; its band's auxiliary object stays */
    EXPECT_EQ(raster_tables(), "2,1,2,1");
    EXPECT_EQ(value("SELECT string_agg(raster_id::text, ',' ORDER BY raster_id) FROM "
                    "zyltest.zyl_ras_9722"),
              "2,3");
    /* a row without a raster deletes none; a missing row deletes nothing */
    ASSERT_EQ(DB_stream_delete_row(stream_, &reg, 3), 0);
    EXPECT_EQ(DB_stream_delete_row(stream_, &reg, 1), VX_ROW_NOT_FOUND);
    ASSERT_EQ(db_commit(ctx_.get()), 0); /* the caller commits a delete without a raster */
    EXPECT_EQ(raster_tables(), "2,1,2,1");
    EXPECT_EQ(value("SELECT string_agg(id::text, ',') FROM zyltest.x22_images"), "2");

    /* a raster that cannot be deleted keeps its row: both are rolled back */
    exec(pg_.get(), "DROP TABLE zyltest.zyl_bnd_9722");
    EXPECT_EQ(DB_stream_delete_row(stream_, &reg, 2), VX_TABLE_NOT_FOUND);
    EXPECT_EQ(db_commit(ctx_.get()), 0);
    EXPECT_EQ(value("SELECT string_agg(id || ':' || image, ',') FROM zyltest.x22_images"), "2:2");
    EXPECT_EQ(value("SELECT count(*) FROM zyltest.zyl_blk_9722"), "2");
}

TEST_F(RasterWritesPg, DeletesByWhereClauseAndByIdsDeleteTheRastersOfTheirRows)
{
    exec(pg_.get(), "INSERT INTO zyltest.x22_images VALUES (1, 'one', 1), (2, 'two', 2), "
                    "(3, 'none', NULL)");
    ASSERT_EQ(new_stream(ctx_.get()), 0);
    /* a where clause that finds nothing deletes nothing */
    EXPECT_EQ(DB_stream_delete_where(stream_, "X22_IMAGES", "ID > 10"), VX_NO_ROWS_DELETED);
    EXPECT_EQ(raster_tables(), "3,2,4,1");
    /* rows 1 and 3: raster 1 with its band and tiles goes, the NULL deletes none */
    ASSERT_EQ(DB_stream_delete_where(stream_, "X22_IMAGES", "WHERE ID IN (1, 3)"), 0)
        << DB_stream_get_xerr(stream_).err_msg1;
    ASSERT_EQ(db_commit(ctx_.get()), 0);
    EXPECT_EQ(value("SELECT string_agg(id::text, ',') FROM zyltest.x22_images"), "2");
    EXPECT_EQ(value("SELECT string_agg(raster_id::text, ',' ORDER BY raster_id) FROM "
                    "zyltest.zyl_ras_9722"),
              "2,3");
    EXPECT_EQ(raster_tables(), "2,1,2,1");

    /* by ids: raster 2 goes with row 2 */
    const REGISTRATION reg = registration();
    const int32_t ids[] = {2, 7};
    ASSERT_EQ(DB_stream_delete_by_ids(stream_, &reg, ids, 2), 0)
        << DB_stream_get_xerr(stream_).err_msg1;
    ASSERT_EQ(db_commit(ctx_.get()), 0);
    EXPECT_EQ(value("SELECT count(*) FROM zyltest.x22_images"), "0");
    EXPECT_EQ(value("SELECT string_agg(raster_id::text, ',') FROM zyltest.zyl_ras_9722"), "3");
    EXPECT_EQ(value("SELECT count(*) FROM zyltest.zyl_bnd_9722"), "0");
    EXPECT_EQ(value("SELECT count(*) FROM zyltest.zyl_blk_9722"), "0");

    /* a raster that cannot be deleted keeps its row */
    exec(pg_.get(), "INSERT INTO zyltest.x22_images VALUES (4, 'four', 3);"
                    "DROP TABLE zyltest.zyl_bnd_9722");
    EXPECT_EQ(DB_stream_delete_where(stream_, "X22_IMAGES", "ID = 4"), VX_TABLE_NOT_FOUND);
    EXPECT_EQ(db_commit(ctx_.get()), 0);
    EXPECT_EQ(value("SELECT string_agg(id || ':' || image, ',') FROM zyltest.x22_images"), "4:3");
}

/* Without a row-id column the raster column addresses the rows: the row id is the raster id. */
TEST_F(RasterWritesPg, ARowAddressedByItsRasterDeletesThatRaster)
{
    exec(pg_.get(), "INSERT INTO zyltest.x22_images VALUES (1, 'one', 1), (2, 'two', 2)");
    ASSERT_EQ(new_stream(ctx_.get()), 0);
    REGISTRATION reg = registration();
    reg.object_flags = 0x40;
    ASSERT_EQ(DB_stream_delete_row(stream_, &reg, 2), 0) << DB_stream_get_xerr(stream_).err_msg1;
    EXPECT_EQ(value("SELECT string_agg(id::text, ',') FROM zyltest.x22_images"), "1");
    EXPECT_EQ(value("SELECT string_agg(raster_id::text, ',' ORDER BY raster_id) FROM "
                    "zyltest.zyl_ras_9722"),
              "1,3");
    EXPECT_EQ(raster_tables(), "2,1,2,1");
}

/* DB_raster_def_delete alone: inside a user transaction its commit waits for the user's. */
TEST_F(RasterWritesPg, ARasterDeleteInsideAUserTransactionIsTheTransactions)
{
    ASSERT_EQ(DB_trans_user_start(ctx_.get()), 0);
    ASSERT_EQ(DB_raster_def_delete(ctx_.get(), kColumn, 2), 0);
    ASSERT_EQ(DB_trans_user_rollback(ctx_.get()), 0);
    EXPECT_EQ(raster_tables(), "3,2,4,1");
    ASSERT_EQ(DB_raster_def_delete(ctx_.get(), kColumn, 2), 0);
    EXPECT_EQ(raster_tables(), "2,1,2,1"); /* committed at once */
    EXPECT_EQ(DB_raster_def_delete(ctx_.get(), 9799, 2), VX_TABLE_NOT_FOUND);
}

}  // namespace
