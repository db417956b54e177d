/*
 * tests/db/oracle/dbgetid_test.cpp
 *    The second library's DBMS description without a database: identifiers (hostile names
 *    included), the name lists, the fixed answers and the databases of a connection.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <set>
#include <string>

#include "db/common/dbident.h"
#include "db/oracle/dbgetid.h"
#include "db/oracle/dbinit.h"
#include "support/db_owners.h"
#include "vx_codes.h"

namespace {

using zyltest::free_name_list;

TEST(CheckIdentifier, HostileNamesAreRefusedBeforeAnySql)
{
    /* clang-format off */
    const char* const refused[] = {
        "roads;drop table x", "a'b",     "a\"b",  "t/*c*/",  "x--y", "a b",   "1abc",
        "a-b",                "owner..t", ".t",   "t.",      "$a",   "select", "owner.user",
        "a(b)",               "a\tb",     "a\nb", "a,b",     "a=b",  "#t",     "@t",
        /* the kind's reserved words, also where PostgreSQL takes them as names */
        "update", "bob.level", "Size", "rownum"};
    /* clang-format on */
    for (const char* name : refused)
        EXPECT_EQ(DB_check_identifier(nullptr, name), VX_INVALID_IDENTIFIER) << name;
    EXPECT_EQ(DB_check_identifier(nullptr, std::string(64, 'a').c_str()), VX_INVALID_IDENTIFIER);
    for (const char* name : {"", "ROADS", "bob.roads", "zyl.bob.parcels", "a$b", "_x", "shape"})
        EXPECT_EQ(DB_check_identifier(nullptr, name), 0) << name;
    EXPECT_EQ(DB_check_identifier(nullptr, nullptr), 0);
    EXPECT_EQ(DB_check_identifier(nullptr, std::string(63, 'a').c_str()), 0);
}

/* Each of the kind's own reserved words (the head of the list) is refused in any case and as
 * any part of a name, and a name that only begins or ends like one is not. */
TEST(CheckIdentifier, EveryReservedWordOfTheKindAndNoNearMiss)
{
    int32_t count = 0;
    char** words = nullptr;
    ASSERT_EQ(DB_dbms_get_reserved_keyword_list(&count, &words), 0);
    ASSERT_GE(count, 114);
    for (int32_t i = 0; i < 114; ++i) {
        const std::string word = words[i];
        std::string lower = word;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const std::string& name : {word, lower, "bob." + lower, lower + ".t"})
            EXPECT_EQ(DB_check_identifier(nullptr, name.c_str()), VX_INVALID_IDENTIFIER) << name;
        for (const std::string& name : {word + "_X", "X_" + lower, "bob." + lower + "1"})
            EXPECT_EQ(DB_check_identifier(nullptr, name.c_str()), 0) << name;
    }
    free_name_list(count, words);
}

TEST(CheckIdentifier, TheConnectionsCodePageDecidesHighBytes)
{
    DB_CONTEXT ctx{};
    CODEPAGE_HANDLE cp{};
    cp.native.kind = CODEPAGE_SINGLE_BYTE;
    cp.native.id = 12; /* a single-byte code page with letters above 127 */
    ctx.callbacks.codepage = &cp;
    EXPECT_EQ(DB_check_identifier(&ctx, "a\xE9t"), 0);
    EXPECT_EQ(DB_check_identifier(nullptr, "a\xE9t"), VX_INVALID_IDENTIFIER);
}

TEST(DbmsInfo, FunctionNamesAreTheKindsWherePostgreSqlHasThem)
{
    int32_t count = 0;
    char** names = nullptr;
    ASSERT_EQ(DB_dbms_get_function_name(&count, &names), 0);
    ASSERT_EQ(count, 57);
    const struct {
        int32_t id;
        const char* name;
    } cases[] = {{0, "UPPER"},     {2, "CONCAT"},  {5, "NONE"},    {9, "SUBSTR"}, {10, "NONE"},
                 {11, "NONE"},     {12, "NONE"},   {14, "CEIL"},   {19, "LOG"},   {24, "SINH"},
                 {38, "VARIANCE"}, {39, "STDDEV"}, {47, "CAST"},   {48, "USER"},  {49, "%"},
                 {50, "_"},        {51, "\""},     {55, "ESCAPE"}, {56, ""}};
    for (const auto& c : cases)
        EXPECT_STREQ(names[c.id], c.name) << c.id;
    free_name_list(count, names);
    EXPECT_EQ(DB_dbms_get_function_name(&count, nullptr), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(DB_dbms_get_function_name(nullptr, &names), VX_INVALID_PARAM_VALUE);
}

TEST(DbmsInfo, ReservedWordsAreTheKindsThenPostgreSqls)
{
    int32_t count = 0;
    char** words = nullptr;
    ASSERT_EQ(DB_dbms_get_reserved_keyword_list(&count, &words), 0);
    ASSERT_GT(count, 114);
    EXPECT_STREQ(words[0], "ACCESS");
    EXPECT_STREQ(words[19], "CONECT");
    EXPECT_STREQ(words[113], "WITH");
    std::set<std::string> seen;
    for (int32_t i = 0; i < count; ++i)
        EXPECT_TRUE(seen.insert(words[i]).second) << "twice: " << words[i];
    for (int32_t i = 0; i < db_reserved_word_count(); ++i)
        EXPECT_EQ(seen.count(db_reserved_word(i)), 1u) << db_reserved_word(i);
    EXPECT_EQ(seen.count("LIMIT"), 1u);
    free_name_list(count, words);
    EXPECT_EQ(DB_dbms_get_reserved_keyword_list(nullptr, &words), VX_INVALID_PARAM_VALUE);
}

TEST(DbmsInfo, KindNameQualificationAndFixedAnswers)
{
    EXPECT_EQ(DB_dbms_get_id(), 1);
    char name[64];
    ASSERT_EQ(DB_dbms_get_name(name), 0);
    EXPECT_STREQ(name, "PostgreSQL");
    int32_t flags = 0;
    char separators[8];
    ASSERT_EQ(DB_dbms_get_qualify_rules(&flags, separators), 0);
    EXPECT_EQ(flags, 53);
    EXPECT_STREQ(separators, " ..");
    EXPECT_EQ(DB_dbms_get_qualify_rules(nullptr, separators), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(DB_dbms_get_properties(), 111);
    char env[32];
    ASSERT_EQ(DB_dbms_get_nlsenv(env), 0);
    EXPECT_STREQ(env, "NLS_LANG");
    EXPECT_EQ(DB_dbms_is_case_sensitive(nullptr), 0);
    int32_t first = 9, second = 9;
    EXPECT_EQ(DB_dbms_shape_attr_name(&first, &second), 0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 14);
    EXPECT_STREQ(db_shape_attr_name(0), "NUMOFPTS");
    EXPECT_STREQ(db_shape_attr_name(8), "MIN_MEASURE");
    EXPECT_STREQ(db_shape_attr_name(13), "FID");
    EXPECT_EQ(db_shape_attr_name(14), nullptr);
    EXPECT_EQ(db_shape_attr_name(-1), nullptr);
}

TEST(Databases, AnInstanceIsItsConnectionsDatabase)
{
    char name[32] = "unchanged";
    EXPECT_EQ(DB_database_get_current(nullptr, name), 0);
    EXPECT_STREQ(name, "");
    int32_t count = 7;
    char** names = reinterpret_cast<char**>(&count);
    EXPECT_EQ(DB_database_list(nullptr, &count, &names), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(names, nullptr);
    EXPECT_EQ(DB_database_use(nullptr, "other"), VX_DBMS_NOT_SUPPORTED);
    EXPECT_EQ(DB_database_get_current(nullptr, nullptr), VX_INVALID_POINTER);
}

} // namespace
