/*
 * tests/db/sqlserver/dbgetid_test.cpp
 *    DBMS information without a database.
 *
 *    identifiers: accepted and refused names, hostile ones included, code-page bytes
 *    lists:       function names, reserved words, qualification rules and their argument checks
 *    parsers:     the server version kind and integer lists
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/codepage.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinstance_io.h"
#include "support/db_owners.h"
#include "vx_codes.h"

namespace {

using zyltest::free_name_list;

// Exercises the calls that can answer without a connection. Identifier checks run with a null
// context, or with a local DB_CONTEXT that only points to a code page. The list and parser calls
// allocate their results, so each test frees them, with free_name_list for name lists and
// std::free for integers, before the variable is used for another result.
TEST(CheckIdentifier, RegularNamesAreAccepted)
{
    // The empty name passes, as does the null pointer below, so a caller that requires a name has
    // to test for that itself. Names of up to three parts joined by dots are accepted.
    for (const char* name : {"", "_under", "Roads", "roads_2024", "a$b", "OWNER.ROADS",
                             "zyl.owner.parcels", "X"})
        EXPECT_EQ(DB_check_identifier(nullptr, name), 0) << name;
    EXPECT_EQ(DB_check_identifier(nullptr, nullptr), 0);
    // 63 characters is the longest name PostgreSQL keeps by default; it cuts off anything beyond
    // that.
    EXPECT_EQ(DB_check_identifier(nullptr, std::string(63, 'a').c_str()), 0);
}

TEST(CheckIdentifier, HostileAndIrregularNamesAreRefused)
{
    // Reserved words are refused in any case ("select", "Table") and also as one part of a
    // qualified name ("owner.select"). An empty part is refused too ("a..b", ".a", "a."), although
    // a wholly empty name is accepted.
    const char* const refused[] = {
        "1abc",          "a-b",          "a b",         "a;drop table x", "a'b",
        "a\"b",          "t/*c*/",       "x--y",        "@var",           "a@b",
        "a#b",           "#temp",        "$a",          "select",         "Table",
        "owner.select",  "a..b",         ".a",          "a.",             "user",
        "a(b)",          "a\tb",         "a\nb",        "a,b",            "a=b"};
    for (const char* name : refused)
        EXPECT_EQ(DB_check_identifier(nullptr, name), VX_INVALID_IDENTIFIER) << name;
    // 64 characters is one past the limit, and a part of that length is refused after a valid
    // first part as well.
    EXPECT_EQ(DB_check_identifier(nullptr, std::string(64, 'a').c_str()), VX_INVALID_IDENTIFIER);
    EXPECT_EQ(DB_check_identifier(nullptr, ("ok." + std::string(64, 'b')).c_str()),
              VX_INVALID_IDENTIFIER);
}

// The byte 0xE9 counts as a letter or not depending on the code page id. The context holds a
// pointer to cp, so changing cp.native.id is enough to switch the page for the next call.
TEST(CheckIdentifier, HighBytesOnlyInCodePagesWithLettersThere)
{
    DB_CONTEXT ctx{};
    CODEPAGE_HANDLE cp{};
    cp.native.kind = CODEPAGE_SINGLE_BYTE;
    ctx.callbacks.codepage = &cp;
    const char name[] = "a\xE9t";
    const struct {
        int32_t id;
        int code;
    } cases[] = {{12, 0}, {34, 0}, {35, 0}, {44, 0}, {48, 0}, {40, VX_INVALID_IDENTIFIER},
                 {7, VX_INVALID_IDENTIFIER}, {43, VX_INVALID_IDENTIFIER}};
    for (const auto& c : cases) {
        cp.native.id = c.id;
        EXPECT_EQ(DB_check_identifier(&ctx, name), c.code) << c.id;
    }
    // Page 43 refused 0xE9 in the loop but accepts 0xFD here, so the decision is made for each
    // byte and not once for the whole page.
    cp.native.id = 43;
    EXPECT_EQ(DB_check_identifier(&ctx, "a\xFD"), 0);
    /* without a code page a high byte is no letter */
    EXPECT_EQ(DB_check_identifier(nullptr, name), VX_INVALID_IDENTIFIER);
}

TEST(DbmsInfo, FunctionNamesAreThoseOfPostgreSql)
{
    int32_t count = 0;
    char** names = nullptr;
    ASSERT_EQ(DB_dbms_get_function_name(&count, &names), 0);
    // Callers find a function by its position, so the entries run from 0 to 56 and one without an
    // equivalent keeps its slot as "NONE" or an empty string.
    ASSERT_EQ(count, 57);
    EXPECT_STREQ(names[2], "||");
    EXPECT_STREQ(names[17], "LN");   /* natural logarithm */
    EXPECT_STREQ(names[36], "NONE"); /* LOCATE: no function with that argument order */
    EXPECT_STREQ(names[49], "%");
    EXPECT_STREQ(names[55], "ESCAPE");
    EXPECT_STREQ(names[56], "");
    free_name_list(count, names);
    EXPECT_EQ(DB_dbms_get_function_name(&count, nullptr), VX_INVALID_PARAM_VALUE);
}

TEST(DbmsInfo, ReservedWordsAreSortedAndRefusedAsNames)
{
    int32_t count = 0;
    char** words = nullptr;
    ASSERT_EQ(DB_dbms_get_reserved_keyword_list(&count, &words), 0);
    ASSERT_EQ(count, db_reserved_word_count());
    for (int32_t i = 0; i < count; ++i) {
        EXPECT_TRUE(db_is_reserved_word(words[i])) << words[i];
        if (i > 0) {
            // Strictly less, so the list holds no duplicates either. The comparison goes by byte
            // values, not by a locale.
            EXPECT_LT(std::string(words[i - 1]), std::string(words[i]));
        }
    }
    free_name_list(count, words);
    EXPECT_TRUE(db_is_reserved_word("select"));
    EXPECT_FALSE(db_is_reserved_word("roads"));
    EXPECT_EQ(DB_dbms_get_reserved_keyword_list(nullptr, &words), VX_INVALID_PARAM_VALUE);
}

TEST(DbmsInfo, KindNameQualificationAndFixedAnswers)
{
    EXPECT_EQ(DB_dbms_get_id(), 5);
    char name[64];
    ASSERT_EQ(DB_dbms_get_name(name), 0);
    EXPECT_STREQ(name, "PostgreSQL"); /* the kind's words are in the library's own name */
    int32_t flags = 0;
    char sep[8];
    ASSERT_EQ(DB_dbms_get_qualify_rules(&flags, sep), 0);
    EXPECT_EQ(flags, 0x3f);
    EXPECT_STREQ(sep, "...");
    EXPECT_EQ(DB_dbms_get_qualify_rules(nullptr, sep), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(DB_dbms_get_properties(), 15);
    // The 9s differ from both expected answers, so an output that was never written would show.
    int32_t a = 9, b = 9;
    EXPECT_EQ(DB_dbms_shape_attr_name(&a, &b), 0);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
    for (int32_t attribute : {0, 10, 13, 14, -1}) {
        // Filled beforehand to prove that an unsupported attribute leaves the caller's buffer
        // untouched.
        char name[64] = "unchanged";
        EXPECT_EQ(DB_dbms_shape_attr_name_resolve(nullptr, "bob.roads", "shape", attribute, name),
                  VX_DBMS_NOT_SUPPORTED);
        EXPECT_STREQ(name, "unchanged");
    }
    char env[32];
    ASSERT_EQ(DB_dbms_get_nlsenv(env), 0);
    EXPECT_STREQ(env, "ZYL_SQLCHARSET");
}

// Of these inputs only the 7.00 banner gives 1; a later banner, a PostgreSQL one and a null
// pointer all give 2.
TEST(Parsers, ServerVersionKind)
{
    EXPECT_EQ(db_parse_server_version_kind("Microsoft SQL Server  7.00 - 7.00.623"), 1);
    EXPECT_EQ(db_parse_server_version_kind("Microsoft SQL Server  2000 - 8.00"), 2);
    EXPECT_EQ(db_parse_server_version_kind("PostgreSQL 15.6 on x86_64-pc-linux-gnu"), 2);
    EXPECT_EQ(db_parse_server_version_kind(nullptr), 2);
}

TEST(Parsers, IntegerList)
{
    int32_t count = 0;
    int32_t* v = nullptr;
    ASSERT_EQ(db_parse_int_list("3,-7,12", &count, &v), 0);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(v[0], 3);
    EXPECT_EQ(v[1], -7);
    EXPECT_EQ(v[2], 12);
    std::free(v);
    // An empty string is not an empty list: it yields one element with the value 0. A null string
    // is an error instead.
    ASSERT_EQ(db_parse_int_list("", &count, &v), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(v[0], 0);
    std::free(v);
    EXPECT_EQ(db_parse_int_list(nullptr, &count, &v), VX_OPERATION_FAILED);
}

}  // namespace
