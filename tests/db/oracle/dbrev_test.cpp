/*
 * tests/db/oracle/dbrev_test.cpp
 *    The release text of the second library: the words by which clients tell its kind, and
 *    the PostgreSQL it runs on.
 */
#include <gtest/gtest.h>

#include <libpq-fe.h>

#include <cctype>
#include <string>

#include "db/oracle/dbrev.h"

namespace {

std::string upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

TEST(OraRelease, TheNameHoldsTheKindWordAndNamesPostgresWithItsVersion)
{
    char name[64] = "", date[64] = "", build[64] = "";
    DB_dbms_get_rev(name, date, build);
    const std::string n = upper(name);
    EXPECT_NE(n.find("ORACLE"), std::string::npos) << name << ": the client's word for kind 1";
    EXPECT_EQ(n.find("SQL SERVER"), std::string::npos) << name;
    EXPECT_EQ(n.find("SQLSERVER"), std::string::npos) << name;
    const std::string version = std::to_string(PQlibVersion() / 10000) + ".";
    EXPECT_NE(std::string(name).find("PostgreSQL " + version), std::string::npos) << name;
    EXPECT_STREQ(build, " Build 853");
    EXPECT_NE(date[0], '\0');
    DB_dbms_get_rev(nullptr, nullptr, nullptr); /* null buffers are passed over */
}

TEST(OraRelease, EveryServerIsTheNewestRelease)
{
    EXPECT_EQ(db_release_code(150004), kDbReleaseNewest);
    EXPECT_EQ(db_release_code(90624), kDbReleaseNewest);
    EXPECT_EQ(db_release_code(0), 0) << "no connection";
}

} // namespace
