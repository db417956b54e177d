/*
 * tests/support/pgtest_env_test.cpp
 *    The settings-file reader that pg tests depend on.
 *
 *    parse: values, quotes, comments and malformed lines
 *    missing: an unreadable file gives nothing
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "support/pgtest_env.h"

namespace {

// Checks the parser on a temporary file and on a path that does not exist, and the conninfo
// quoting on fixed values, all without a server. write_temp creates a uniquely named file and
// returns its path; removing it is left to the caller.
std::string write_temp(const std::string& text)
{
    char path[] = "/tmp/pgtest_env_testXXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    std::ofstream(path) << text;
    close(fd);
    return path;
}

TEST(PgTestEnv, ParsesValuesQuotesAndSkipsCommentsAndMalformedLines)
{
    const auto path = write_temp(
        "# written by scripts/pgtest\n"
        "PGHOST=127.0.0.1\n"
        "  PGPORT = 54321  \n"
        "PGPASSWORD='a b=c'\n"
        "no equals sign\n"
        "=novalue\n"
        "\n");
    const auto values = zyltest::parse_env_file(path);
    // Removed before the assertions, so a failing ASSERT leaves no file behind.
    std::remove(path.c_str());
    ASSERT_TRUE(values.has_value());
    EXPECT_EQ(values->size(), 3u);
    EXPECT_EQ(values->at("PGHOST"), "127.0.0.1");
    EXPECT_EQ(values->at("PGPORT"), "54321");
    EXPECT_EQ(values->at("PGPASSWORD"), "a b=c");
}

TEST(PgTestEnv, UnreadableFileGivesNothing)
{
    EXPECT_FALSE(zyltest::parse_env_file("/nonexistent/dir/pgtest.env").has_value());
}

TEST(PgTestEnv, ConninfoQuotesValues)
{
    zyltest::PgSettings s{"h", "1", "u", "it's\\", "d"};
    EXPECT_EQ(s.conninfo(), "host='h' port='1' user='u' password='it\\'s\\\\' dbname='d'");
}

}  // namespace
