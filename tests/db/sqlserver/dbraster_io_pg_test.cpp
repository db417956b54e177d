/*
 * tests/db/sqlserver/dbraster_io_pg_test.cpp
 *    Raster column definitions and the largest raster and band ids, on an instance in the
 *    schema rdp_ras with the test role's raster columns 9501 RDP_RAS_IMG.IMAGE (with a spatial
 *    reference and filled raster and band tables), 9502 RDP_RAS_TWO.A (no spatial reference,
 *    NULL texts, empty tables) and 9503 RDP_RAS_TWO.B, and 9504 of a user that does not exist.
 *
 *    by id:      every field, the coordinate reference made, reused or freed, -226; a
 *                look-up repeated many times sees another connection's changes, also after
 *                its table's column changed type under the kept statement
 *    by name:    owner defaults and qualified names, with and without a column, -247, -226,
 *                -65, -322, -162
 *    privileges: owner 30; another user needs select on the business and the block table
 *    max ids:    filled tables, empty tables 0, unknown raster column -37
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "db/interface/dbtrans_io.h"
#include "db/sqlserver/dbraster_io.h"
#include "geom/qmgeom.h"
#include "tests/db/sqlserver/db_pg_support.h"
#include "tests/db/sqlserver/dbinit_pg_fixture.h"
#include "vx_codes.h"

namespace {

using dbinit_test::exec;

const char* const kSchema = "rdp_ras";
const char* const kBob = "rdp_ras_bob";
const char* const kDropTables =
    "DROP TABLE IF EXISTS zyltest.rdp_ras_img, zyltest.rdp_ras_two, zyltest.zyl_ras_9501, "
    "zyltest.zyl_bnd_9501, zyltest.zyl_blk_9501, zyltest.zyl_ras_9502, zyltest.zyl_bnd_9502;";

using Record = dbtest::RasterColumnRecord;

class RasterPg : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto c = dbinit_test::connect();
        dbinit_test::create_instance(c.get(), kSchema);
        exec(c.get(),
             std::string("CREATE SCHEMA IF NOT EXISTS zyltest;") + kDropTables +
                 "CREATE TABLE zyltest.rdp_ras_img (id integer, image integer);"
                 "CREATE TABLE zyltest.rdp_ras_two (id integer, a integer, b integer);"
                 "CREATE TABLE zyltest.zyl_ras_9501 (raster_id integer NOT NULL, raster_flags "
                 "integer, description varchar(65));"
                 "INSERT INTO zyltest.zyl_ras_9501 VALUES (3, NULL, 'x'), (7, NULL, NULL);"
                 "CREATE TABLE zyltest.zyl_bnd_9501 (rasterband_id integer NOT NULL, raster_id "
                 "integer NOT NULL);"
                 "INSERT INTO zyltest.zyl_bnd_9501 VALUES (12, 3), (4, 7);"
                 "CREATE TABLE zyltest.zyl_blk_9501 (rasterband_id integer NOT NULL);"
                 "CREATE TABLE zyltest.zyl_ras_9502 (raster_id integer NOT NULL);"
                 "CREATE TABLE zyltest.zyl_bnd_9502 (rasterband_id integer NOT NULL);"
                 "INSERT INTO rdp_ras.zyl_spatial_references VALUES (1, 'test', NULL, NULL, "
                 "-100, -200, 1000, 5, 10, 6, 100, 'PROJCS[\"test\"]');"
                 "INSERT INTO rdp_ras.zyl_raster_columns VALUES "
                 "(9501, 'images', upper(current_database()), 'ZYLTEST', 'RDP_RAS_IMG', 'IMAGE', "
                 "1000, NULL, NULL, 0, 0, 1),"
                 "(9502, NULL, NULL, 'ZYLTEST', 'RDP_RAS_TWO', 'A', 1001, 'DEFAULTS', 0, 0, "
                 "1048576, NULL),"
                 "(9503, 'b', upper(current_database()), 'ZYLTEST', 'RDP_RAS_TWO', 'B', 1002, "
                 "NULL, 5, 9502, 0, 1),"
                 "(9504, NULL, upper(current_database()), 'RDP_NOBODY', 'RDP_RAS_X', 'R', 1003, "
                 "NULL, NULL, 0, 0, NULL)");
        bob_password_ = new std::string(dbinit_test::create_user(c.get(), kBob, kSchema));
        exec(c.get(), std::string("GRANT USAGE ON SCHEMA zyltest TO ") + kBob +
                          "; GRANT SELECT ON zyltest.rdp_ras_img TO " + kBob);
    }
    static void TearDownTestSuite()
    {
        auto c = dbinit_test::connect();
        exec(c.get(), std::string(kDropTables) + "REVOKE USAGE ON SCHEMA zyltest FROM " + kBob +
                          "; DROP ROLE IF EXISTS " + kBob +
                          /* other suites find the instance by its layers table */
                          "; DROP SCHEMA " + kSchema + " CASCADE");
        delete bob_password_;
        bob_password_ = nullptr;
    }

    void SetUp() override
    {
        ctx_ = dbtest::open_instance(kSchema);
        ASSERT_NE(ctx_, nullptr);
    }

    static std::string* bob_password_;
    dbtest::Context ctx_;
};

std::string* RasterPg::bob_password_ = nullptr;

TEST_F(RasterPg, DefinitionByIdWithItsSpatialReference)
{
    Record rec;
    ASSERT_EQ(DB_rastercolumn_get_info_by_id(ctx_.get(), nullptr, 9501, &rec.r), 0)
        << ctx_->error.err_msg1;
    const VX_RASCOLINFO& r = rec.r;
    EXPECT_EQ(r.rastercolumn_id, 9501);
    EXPECT_STREQ(r.description, "images");
    EXPECT_STRCASEEQ(r.database_name, ctx_->current_database);
    EXPECT_STREQ(r.owner, "ZYLTEST");
    EXPECT_STREQ(r.table_name, "RDP_RAS_IMG");
    EXPECT_STREQ(r.raster_column, "IMAGE");
    EXPECT_EQ(r.cdate, 1000);
    EXPECT_EQ(r.privileges, 30); /* the owner */
    EXPECT_STREQ(r.config_keyword, "");
    EXPECT_EQ(r.minimum_id, 1); /* NULL */
    EXPECT_EQ(r.base_rastercolumn_id, 0);
    ASSERT_NE(r.coordref, nullptr);
    EXPECT_EQ(r.coordref->falsex, -100);
    EXPECT_EQ(r.coordref->falsey, -200);
    EXPECT_EQ(r.coordref->xyunits, 1000);
    EXPECT_EQ(r.coordref->falsez, 5);
    EXPECT_EQ(r.coordref->zunits, 10);
    EXPECT_EQ(r.coordref->falsem, 6);
    EXPECT_EQ(r.coordref->munits, 100);
    EXPECT_GT(r.coordref->xycround, 0); /* the round values follow from the units */
    EXPECT_STREQ(r.coordref->description, "PROJCS[\"test\"]");
    EXPECT_EQ(r.coordref->srid, 1);
}

TEST_F(RasterPg, TheRecordsOwnCoordinateReferenceIsReusedOrFreed)
{
    Record rec;
    ASSERT_EQ(DB_rastercolumn_get_info_by_id(ctx_.get(), nullptr, 9501, &rec.r), 0);
    COORDREF* own = rec.r.coordref;
    ASSERT_NE(own, nullptr);
    ASSERT_EQ(DB_rastercolumn_get_info_by_id(ctx_.get(), nullptr, 9503, &rec.r), 0);
    EXPECT_EQ(rec.r.coordref, own);
    EXPECT_EQ(rec.r.minimum_id, 5);
    EXPECT_EQ(rec.r.base_rastercolumn_id, 9502);
    /* 9502 has no spatial reference: the record's reference is freed */
    ASSERT_EQ(DB_rastercolumn_get_info_by_id(ctx_.get(), nullptr, 9502, &rec.r), 0);
    EXPECT_EQ(rec.r.coordref, nullptr);
    EXPECT_STREQ(rec.r.description, "");
    EXPECT_STREQ(rec.r.database_name, "");
    EXPECT_STREQ(rec.r.config_keyword, "DEFAULTS");
    EXPECT_EQ(rec.r.minimum_id, 1); /* 0 */
    EXPECT_EQ(rec.r.rastercolumn_mask, 0x100000);
}

TEST_F(RasterPg, ARepeatedLookUpSeesChangesOfOtherConnectionsAndOfItsTable)
{
    /* the look-up's statement is kept by the session: repeated past PostgreSQL's switch to
       a generic plan, it must still read what another connection changed, and a change of
       its result's type under the kept plan must not fail it */
    auto other = dbinit_test::connect();
    exec(other.get(), "SET lock_timeout = '20s'"); /* a lock left held fails, not hangs */
    const auto description = [&](const char* expected) {
        for (int i = 0; i < 7; ++i) {
            Record rec;
            ASSERT_EQ(DB_rastercolumn_get_info_by_id(ctx_.get(), nullptr, 9503, &rec.r), 0)
                << ctx_->error.err_msg1;
            EXPECT_STREQ(rec.r.description, expected) << "look-up " << i;
        }
    };
    description("b");
    exec(other.get(), "UPDATE rdp_ras.zyl_raster_columns SET description = 'changed' "
                      "WHERE rastercolumn_id = 9503");
    description("changed");
    /* the server ends each step's transaction, as here, before another may alter the table */
    ASSERT_EQ(DB_trans_def_commit(ctx_.get()), 0);
    exec(other.get(), "ALTER TABLE rdp_ras.zyl_raster_columns ALTER COLUMN description TYPE "
                      "varchar(80); UPDATE rdp_ras.zyl_raster_columns SET description = "
                      "'wider' WHERE rastercolumn_id = 9503");
    description("wider");
    ASSERT_EQ(DB_trans_def_commit(ctx_.get()), 0);
    exec(other.get(), "UPDATE rdp_ras.zyl_raster_columns SET description = 'b' WHERE "
                      "rastercolumn_id = 9503; ALTER TABLE rdp_ras.zyl_raster_columns ALTER "
                      "COLUMN description TYPE varchar(65)");
    description("b");
    Record gone;
    exec(other.get(), "UPDATE rdp_ras.zyl_raster_columns SET rastercolumn_id = 9599 WHERE "
                      "rastercolumn_id = 9503");
    EXPECT_EQ(DB_rastercolumn_get_info_by_id(ctx_.get(), nullptr, 9503, &gone.r),
              VX_RASTER_COLUMN_NOT_FOUND);
    exec(other.get(), "UPDATE rdp_ras.zyl_raster_columns SET rastercolumn_id = 9503 WHERE "
                      "rastercolumn_id = 9599");
}

TEST_F(RasterPg, UnknownIdIsNotFound)
{
    Record rec;
    EXPECT_EQ(DB_rastercolumn_get_info_by_id(ctx_.get(), nullptr, 123456, &rec.r),
              VX_RASTER_COLUMN_NOT_FOUND);
    EXPECT_EQ(DB_rastercolumn_get_info_by_id(ctx_.get(), nullptr, 9501, nullptr),
              VX_INVALID_POINTER);
}

TEST_F(RasterPg, DefinitionByName)
{
    struct Case {
        const char* table;
        const char* column;
        const char* owner;
        int code;
        int32_t id;
    };
    const Case cases[] = {
        {"rdp_ras_img", nullptr, "zyltest", 0, 9501},
        {"rdp_ras_img", "", "zyltest", 0, 9501},
        {"RDP_RAS_IMG", "image", "ZYLTEST", 0, 9501},
        {"zyltest.rdp_ras_img", nullptr, "somebody", 0, 9501}, /* the name's owner wins */
        {"rdp_ras_two", "b", "zyltest", 0, 9503},
        {"rdp_ras_two", "A", "zyltest", 0, 9502}, /* a definition without a database */
        {"rdp_ras_two", nullptr, "zyltest", VX_MULTIPLE_RASTER_COLUMNS, 9502},
        {"rdp_ras_two", "c", "zyltest", VX_RASTER_COLUMN_NOT_FOUND, 0},
        {"rdp_ras_img", nullptr, "somebody", VX_RASTER_COLUMN_NOT_FOUND, 0},
        {"no_such_table", nullptr, "zyltest", VX_RASTER_COLUMN_NOT_FOUND, 0},
        {"", nullptr, "zyltest", VX_INVALID_POINTER, 0},
        {"rdp_ras_img", nullptr, "", VX_INVALID_POINTER, 0},
        {"rdp_ras_img", nullptr, nullptr, VX_INVALID_POINTER, 0},
        {"rdp_ras_img;drop", nullptr, "zyltest", VX_INVALID_IDENTIFIER, 0},
        {"rdp_ras_img", "image or 1=1", "zyltest", VX_INVALID_IDENTIFIER, 0},
        {"postgres.zyltest.rdp_ras_img", nullptr, "zyltest", VX_INVALID_DATABASE, 0},
    };
    for (const Case& c : cases) {
        Record rec;
        EXPECT_EQ(DB_rastercolumn_get_info_by_name(ctx_.get(), nullptr, c.table, c.column,
                                                   c.owner, &rec.r),
                  c.code)
            << c.table << " " << (c.column ? c.column : "(none)") << " " << ctx_->error.err_msg1;
        if (c.id != 0) {
            EXPECT_EQ(rec.r.rastercolumn_id, c.id) << c.table;
        }
    }
    Record rec;
    const std::string three_part = std::string(ctx_->current_database) + ".zyltest.rdp_ras_img";
    EXPECT_EQ(DB_rastercolumn_get_info_by_name(ctx_.get(), nullptr, three_part.c_str(), "Image",
                                               "somebody", &rec.r),
              0);
    EXPECT_EQ(rec.r.rastercolumn_id, 9501);
    EXPECT_EQ(DB_rastercolumn_get_info_by_name(ctx_.get(), nullptr, "rdp_ras_img", nullptr,
                                               "zyltest", nullptr),
              VX_INVALID_POINTER);
}

TEST_F(RasterPg, ADefinitionTheUserCannotSelectIsReadWithoutPrivileges)
{
    Record rec;
    EXPECT_EQ(DB_rastercolumn_get_info_by_id(ctx_.get(), nullptr, 9504, &rec.r),
              VX_NO_PERMISSIONS);
    EXPECT_EQ(rec.r.rastercolumn_id, 9504);
    EXPECT_STREQ(rec.r.owner, "RDP_NOBODY");
    EXPECT_EQ(rec.r.privileges, 0);
}

TEST_F(RasterPg, AnotherUserNeedsSelectOnTheBusinessAndTheBlockTable)
{
    const auto& s = zyltest::pg_settings();
    DB_INSTANCE_CALLBACKS cb = dbtest::callbacks();
    cb.admin_schema_name = kSchema;
    DB_CONTEXT* raw = nullptr;
    ASSERT_EQ(DB_instance_open(s.database.c_str(), kBob, bob_password_->c_str(), &cb, &raw), 0)
        << (raw != nullptr ? raw->error.err_msg1 : "");
    dbtest::Context bob(raw);
    Record rec;
    EXPECT_EQ(DB_rastercolumn_get_info_by_id(bob.get(), nullptr, 9501, &rec.r),
              VX_NO_PERMISSIONS); /* no grant on the block table yet */
    EXPECT_EQ(rec.r.privileges, 0);

    auto c = dbinit_test::connect();
    exec(c.get(), std::string("GRANT SELECT, UPDATE ON zyltest.zyl_blk_9501 TO ") + kBob);
    EXPECT_EQ(DB_rastercolumn_get_info_by_id(bob.get(), nullptr, 9501, &rec.r), 0)
        << bob->error.err_msg1;
    EXPECT_EQ(rec.r.privileges, 2); /* select on both; update on the block table only */
    exec(c.get(), std::string("REVOKE ALL ON zyltest.zyl_blk_9501 FROM ") + kBob);
}

TEST_F(RasterPg, LargestRasterAndBandIds)
{
    struct Case {
        int32_t rastercolumn;
        int code;
        int32_t raster_max;
        int32_t band_max;
    };
    const Case cases[] = {
        {9501, 0, 7, 12},
        {9502, 0, 0, 0}, /* empty tables */
        {9503, VX_TABLE_NOT_FOUND, 0, 0}, /* a definition without its tables */
        {123456, VX_TABLE_NOT_FOUND, 0, 0}, /* no such raster column */
    };
    for (const Case& c : cases) {
        int32_t max = -1;
        EXPECT_EQ(DB_raster_get_max_id(ctx_.get(), c.rastercolumn, &max), c.code)
            << c.rastercolumn;
        EXPECT_EQ(max, c.raster_max) << c.rastercolumn;
        max = -1;
        EXPECT_EQ(DB_rasterband_get_max_id(ctx_.get(), c.rastercolumn, &max), c.code)
            << c.rastercolumn;
        EXPECT_EQ(max, c.band_max) << c.rastercolumn;
    }
    EXPECT_EQ(DB_raster_get_max_id(ctx_.get(), 9501, nullptr), VX_INVALID_POINTER);
    EXPECT_EQ(DB_rasterband_get_max_id(nullptr, 9501, nullptr), VX_INVALID_POINTER);
}

}  // namespace
