/*
 * tests/db/sqlserver/dbs_registry_pg_test.cpp
 *    Registration rows through the library, on an instance in the schema zylt_dbsreg with two
 *    rows: ROADS of the test role with every column set (description longer than the record's
 *    field), and PARCELS with the optional columns NULL.
 *
 *    by id:    every field, the tag, the caller's privileges kept, NULL texts empty, NULL
 *              minimum_id 1; -220 when missing
 *    by name:  bare, owner-qualified and fully qualified names, any case; -220 when missing
 *    refused:  names that are no identifiers give -322 and leave the table as it was
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "db/sqlserver/dbs_registry.h"
#include "tests/db/sqlserver/dbs_rows_pg_fixture.h"
#include "vx_codes.h"

namespace {

using dbinit_test::exec;
using dbinit_test::int_value;
using dbinit_test::PgConn;
using dbinit_test::value;

const std::string S = "zylt_dbsreg";
const std::string kLongDescription(65, 'd');

class DbsRegistryPg : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        PgConn c = dbinit_test::connect();
        dbinit_test::create_instance(c.get(), S);
        exec(c.get(), "INSERT INTO " + S + ".zyl_table_registry VALUES "
                      "(1, upper(current_database()), 'ROADS', upper(session_user), 'OBJECTID', '" +
                          kLongDescription + "', 4, 1000, 'DEFAULTS', 5, 'ROADS_V'),"
                          "(2, upper(current_database()), 'PARCELS', upper(session_user), NULL, "
                          "NULL, 0, 1001, NULL, NULL, NULL)");
    }
    static void TearDownTestSuite()
    {
        PgConn c = dbinit_test::connect();
        exec(c.get(), "DROP SCHEMA IF EXISTS " + S + " CASCADE");
    }
    void SetUp() override
    {
        db_ = dbinit_test::connect();
        ctx_ = dbsrows_test::open_context(S);
        ASSERT_TRUE(ctx_);
        user_ = value(db_.get(), "SELECT upper(session_user)");
        database_ = value(db_.get(), "SELECT upper(current_database())");
    }
    /* A record full of leftovers, as a caller's reused record would be. */
    static REGISTRATION dirty()
    {
        REGISTRATION r;
        std::memset(&r, 'x', sizeof r);
        r.privileges = 77;
        return r;
    }
    PgConn db_;
    dbtest::Context ctx_;
    std::string user_, database_;
};

TEST_F(DbsRegistryPg, RowByIdFillsEveryField)
{
    REGISTRATION r = dirty();
    ASSERT_EQ(db_registration_get_by_id(ctx_.get(), 1, &r), 0) << ctx_->error.err_msg1;
    EXPECT_STREQ(r.tag, "ReG");
    EXPECT_EQ(r.registration_id, 1);
    EXPECT_STREQ(r.table_name, "ROADS");
    EXPECT_EQ(r.owner, user_);
    EXPECT_EQ(r.database_name, database_);
    EXPECT_STREQ(r.rowid_column, "OBJECTID");
    EXPECT_EQ(std::string(r.description), kLongDescription.substr(0, 63));  // cut to the field
    EXPECT_EQ(r.object_flags, 4);
    EXPECT_EQ(r.registration_date, 1000);
    EXPECT_STREQ(r.config_keyword, "DEFAULTS");
    EXPECT_EQ(r.minimum_id, 5);
    EXPECT_STREQ(r.imv_view_name, "ROADS_V");
    EXPECT_EQ(r.privileges, 77);
}

TEST_F(DbsRegistryPg, NullColumnsReadEmptyAndMinimumIdOne)
{
    REGISTRATION r = dirty();
    ASSERT_EQ(db_registration_get_by_id(ctx_.get(), 2, &r), 0) << ctx_->error.err_msg1;
    EXPECT_STREQ(r.table_name, "PARCELS");
    EXPECT_STREQ(r.rowid_column, "");
    EXPECT_STREQ(r.description, "");
    EXPECT_STREQ(r.config_keyword, "");
    EXPECT_STREQ(r.imv_view_name, "");
    EXPECT_EQ(r.minimum_id, 1);
    EXPECT_EQ(r.object_flags, 0);
    EXPECT_EQ(r.privileges, 77);
    EXPECT_EQ(db_registration_get_by_id(ctx_.get(), 3, &r), VX_TABLE_NOT_REGISTERED);
    EXPECT_EQ(db_registration_get_where(ctx_.get(), "object_flags = 4 AND minimum_id = 5", &r), 0);
    EXPECT_EQ(r.registration_id, 1);
}

TEST_F(DbsRegistryPg, RowByNameBindsTheThreeParts)
{
    const std::string names[] = {"roads", "ROADS", user_ + ".roads",
                                 database_ + "." + user_ + ".Roads"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        REGISTRATION r = dirty();
        ASSERT_EQ(db_registration_get_by_name(ctx_.get(), name.c_str(), &r), 0)
            << ctx_->error.err_msg1;
        EXPECT_EQ(r.registration_id, 1);
        EXPECT_STREQ(r.table_name, "ROADS");
    }
    REGISTRATION r = dirty();
    EXPECT_EQ(db_registration_get_by_name(ctx_.get(), "rivers", &r), VX_TABLE_NOT_REGISTERED);
    EXPECT_EQ(db_registration_get_by_name(ctx_.get(), "someone_else.roads", &r),
              VX_TABLE_NOT_REGISTERED);
}

TEST_F(DbsRegistryPg, HostileNamesAreRefusedBeforeAnySql)
{
    const char* const names[] = {"roads' OR '1'='1", "roads; DROP TABLE x", "roads--",
                                 "\"roads\"", "a b", "select", ""};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        REGISTRATION r = dirty();
        EXPECT_EQ(db_registration_get_by_name(ctx_.get(), name, &r), VX_INVALID_IDENTIFIER);
        EXPECT_EQ(r.privileges, 77);
    }
    EXPECT_EQ(int_value(db_.get(), "SELECT count(*) FROM " + S + ".zyl_table_registry"), 2);
}

}  // namespace
