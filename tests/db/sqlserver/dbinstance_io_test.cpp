/*
 * tests/db/sqlserver/dbinstance_io_test.cpp
 *    Rules of the connection context that need no database.
 *
 *    names:  comparison without case and upper-casing of object names
 *    users:  owners that are the database or the login user, administrator names
 */
#include <gtest/gtest.h>

#include <cstring>

#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinstance_io.h"
#include "vx_codes.h"

namespace {

// Checks name and user rules of a connection context without a server: each test zero-initialises
// a DB_CONTEXT and fills by hand just the fields its calls need. The first test covers comparison
// and upper-casing of names, the second how an owner name is matched against the two user fields
// and what the getters copy out.
TEST(ContextNames, ComparedWithoutCaseAndUpperCased)
{
    DB_CONTEXT ctx{};
    EXPECT_EQ(DB_dbms_is_case_sensitive(&ctx), 0);
    EXPECT_EQ(db_name_compare(&ctx, "Roads", "ROADS"), 0);
    EXPECT_NE(db_name_compare(&ctx, "Roads", "Rivers"), 0);
    // The length limits the comparison to 5 characters, so the differing sixth, X against Y, does
    // not count.
    EXPECT_EQ(db_name_ncompare(&ctx, "RoadsX", "ROADSY", 5), 0);
    char name[33] = "mixed_Case$1";
    db_upper_name(&ctx, name, sizeof name);
    EXPECT_STREQ(name, "MIXED_CASE$1");
    EXPECT_EQ(DB_dbms_get_id(), 5);
    EXPECT_EQ(DB_sqltype_create_index(nullptr, nullptr), 0);
}

TEST(ContextUsers, OwnerIsTheDatabaseOrTheLoginUser)
{
    DB_CONTEXT ctx{};
    std::strcpy(ctx.database_user, "BOB");
    std::strcpy(ctx.login_user, "robert");
    char user[33];
    EXPECT_EQ(db_check_owner_is_user(&ctx, "bob", user), 0);
    EXPECT_STREQ(user, "BOB");
    // A match on the login name still hands back the database user: ROBERT matches robert, and the
    // buffer receives BOB.
    EXPECT_EQ(db_check_owner_is_user(&ctx, "ROBERT", user), 0);
    EXPECT_STREQ(user, "BOB");
    EXPECT_EQ(db_check_owner_is_user(&ctx, "ann", user), VX_NOT_TABLE_OWNER);
    // A refused owner clears the buffer, so the BOB of the preceding call does not linger.
    EXPECT_STREQ(user, "");
    char out[33];
    EXPECT_EQ(DB_instance_get_real_user(&ctx, out), 0);
    EXPECT_STREQ(out, "BOB");
    EXPECT_EQ(DB_instance_get_real_user(nullptr, out), VX_INVALID_POINTER);
    std::strcpy(ctx.admin_schema, "zyl");
    std::strcpy(ctx.current_database, "gis");
    EXPECT_EQ(DB_instance_get_admin_database(&ctx, out), 0);
    EXPECT_STREQ(out, "gis");
    EXPECT_EQ(DB_instance_check_dba_password(&ctx, "x"), -1);
    EXPECT_EQ(DB_instance_check_password(&ctx, "x"), 0);
}

}  // namespace
