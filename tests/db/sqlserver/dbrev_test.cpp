/*
 * tests/db/sqlserver/dbrev_test.cpp
 *    Release text of the database library: its three parts and how callers join them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "db/sqlserver/dbrev.h"

namespace {

TEST(DbmsRelease, PartsJoinIntoTheReleaseDescription)
{
    char name[64] = "x", date[64] = "x", build[64] = "x";
    DB_dbms_get_rev(name, date, build);
    EXPECT_STREQ(name, "SQL Server on PostgreSQL");  // clients look for "SQL Server"
    EXPECT_STREQ(build, " Build 1");
    EXPECT_GT(std::strlen(date), 10u);
    const std::string joined = std::string(name) + " " + build + " " + date;
    EXPECT_EQ(joined.rfind("SQL Server on PostgreSQL  Build 1 ", 0), 0u) << joined;
}

TEST(DbmsRelease, NullBuffersArePassedOver)
{
    char build[64] = "";
    DB_dbms_get_rev(nullptr, nullptr, build);
    EXPECT_STREQ(build, " Build 1");
}

}  // namespace
