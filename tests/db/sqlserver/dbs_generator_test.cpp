/*
 * tests/db/sqlserver/dbs_generator_test.cpp
 *    Texts of the generator procedures.
 *
 *    layout:  one line after the other, no line break after the last unless ZYLPRETTYSQL is
 *             set, then exactly one; every placeholder filled; each changing call locks its
 *             table and every text refuses negative counts or bad give-backs.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "db/sqlserver/dbs_generator.h"
#include "vx_codes.h"

namespace {

struct TextCase {
    int (*build)(const char*, const char*, std::string*);
    const char* first_line;
    size_t lines;
    const char* refusal;
};

const TextCase kCases[] = {
    {db_generator_get_ids_text, "CREATE FUNCTION OWN.p (", 39, "negative id count"},
    {db_generator_return_ids_text, "CREATE FUNCTION OWN.p (", 33, "cannot be given back"},
    {db_primary_oid_text, "CREATE OR REPLACE FUNCTION OWN.p (", 21, "negative id count"},
};

size_t count_lines(const std::string& s)
{
    size_t n = 1;
    for (char c : s)
        n += c == '\n';
    return n;
}

TEST(GeneratorTexts, LinesPlaceholdersLocksAndRefusals)
{
    unsetenv("ZYLPRETTYSQL");
    for (const auto& tc : kCases) {
        std::string text;
        ASSERT_EQ(tc.build("OWN.i7", "OWN.p", &text), 0);
        EXPECT_EQ(text.substr(0, text.find('\n')), tc.first_line);
        EXPECT_EQ(count_lines(text), tc.lines) << tc.first_line;
        EXPECT_EQ(text.substr(text.size() - 7), "\nEND $$");
        EXPECT_EQ(text.find("{T}"), std::string::npos);
        EXPECT_EQ(text.find("{P}"), std::string::npos);
        EXPECT_NE(text.find("LOCK TABLE OWN.i7 IN EXCLUSIVE MODE;"), std::string::npos);
        EXPECT_NE(text.find("SECURITY DEFINER SET search_path = pg_catalog, pg_temp"),
                  std::string::npos);
        EXPECT_NE(text.find(tc.refusal), std::string::npos);

        setenv("ZYLPRETTYSQL", "1", 1);
        std::string pretty;
        ASSERT_EQ(tc.build("OWN.i7", "OWN.p", &pretty), 0);
        unsetenv("ZYLPRETTYSQL");
        EXPECT_EQ(pretty, text + "\n");
    }
}

TEST(GeneratorTexts, NullArgumentsAreRefused)
{
    std::string text;
    EXPECT_EQ(db_generator_get_ids_text(nullptr, "p", &text), VX_INVALID_POINTER);
    EXPECT_EQ(db_generator_return_ids_text("t", nullptr, &text), VX_INVALID_POINTER);
    EXPECT_EQ(db_primary_oid_text("t", "p", nullptr), VX_INVALID_POINTER);
}

}  // namespace
