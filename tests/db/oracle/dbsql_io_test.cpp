/*
 * tests/db/oracle/dbsql_io_test.cpp
 *    The rewrite of an id list into bind placeholders, without a database.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "db/oracle/dbsql_io.h"
#include "vx_codes.h"

namespace {

// Checks how an IN list of integer ids over one column is turned into numbered bind names, and
// what each call leaves in its output pointers. The helper runs one rewrite, copies the C arrays
// and text into this struct and frees them, so the table-driven tests compare plain C++ values.
// The refusal test and the bare-list test call the functions directly, because they look at the
// raw pointers and codes.
struct Rewrite {
    int rc = 0;
    bool rewritten = false;
    std::string sql;
    std::vector<int32_t> ids;
    std::vector<std::string> names;
};

Rewrite rewrite(const char* sql, const char* column)
{
    Rewrite out;
    // A count no rewrite can produce, so that a write to it shows even when no text comes back.
    int32_t count = -7;
    int32_t* ids = nullptr;
    char** names = nullptr;
    char* text = nullptr;
    out.rc = db_in_list_to_binds(sql, column, &count, &ids, &names, &text);
    out.rewritten = text != nullptr;
    // A null text with code 0 means there was nothing to rewrite, which is not an error; the
    // arrays are then neither read nor freed.
    if (text == nullptr) {
        EXPECT_EQ(count, -7) << "outputs touched without a rewrite: " << sql;
        return out;
    }
    out.sql = text;
    for (int32_t k = 0; k < count; ++k) {
        out.ids.push_back(ids[k]);
        out.names.push_back(names[k]);
    }
    // Must come after the copies above. The ids go in by address and come back null; the count
    // tells how many names there are to free.
    db_free_in_list_binds(&ids, names, count);
    EXPECT_EQ(ids, nullptr);
    // The text is a separate allocation that the call above does not cover.
    std::free(text);
    return out;
}

TEST(InListBinds, RewritesTheFirstListOverTheColumn)
{
    // The rewritten list ends in a blank of its own, so "(3,5,7) AND" becomes "(:s1,:s2,:s3)  AND"
    // with two blanks.
    const struct {
        const char* sql;
        const char* expected;
        std::vector<int32_t> ids;
    } cases[] = {
        {"objectid IN (3,5,7) AND x = 1", "objectid IN (:s1,:s2,:s3)  AND x = 1", {3, 5, 7}},
        {"SELECT a FROM t WHERE objectid IN ( 12 ,  4)",
         "SELECT a FROM t WHERE objectid IN (:s1,:s2) ",
         {12, 4}},
        {"t.objectid IN (8)", "t.objectid IN (:s1) ", {8}},
        /* only the first list; a second one stays literal */
        {"objectid IN (1,2) OR objectid IN (3)",
         "objectid IN (:s1,:s2)  OR objectid IN (3)",
         {1, 2}},
        /* an entry without digits is 0; reading stops at the first other character */
        {"objectid IN (,9x,-4)", "objectid IN (:s1,:s2,:s3) ", {0, 9, -4}},
        {"objectid IN (2147483647,-2147483648)",
         "objectid IN (:s1,:s2) ",
         {2147483647, -2147483647 - 1}},
        /* a sub-query is passed over and the list after it found */
        {"objectid IN (SELECT id FROM s) AND objectid IN (6)",
         "objectid IN (SELECT id FROM s) AND objectid IN (:s1) ",
         {6}},
    };
    for (const auto& c : cases) {
        const Rewrite r = rewrite(c.sql, "objectid");
        ASSERT_EQ(r.rc, 0) << c.sql;
        ASSERT_TRUE(r.rewritten) << c.sql;
        EXPECT_EQ(r.sql, c.expected);
        EXPECT_EQ(r.ids, c.ids) << c.sql;
        // Stops here on a mismatch, since the loop below pairs names with positions: k = 0 must
        // give ":s1".
        ASSERT_EQ(r.names.size(), c.ids.size());
        for (size_t k = 0; k < r.names.size(); ++k)
            EXPECT_EQ(r.names[k], ":s" + std::to_string(k + 1));
    }
}

TEST(InListBinds, TextsWithoutARewritableListStayAsTheyAre)
{
    const char* const unchanged[] = {
        "objectid IN (SELECT id FROM t)",
        "objectid IN ( select id FROM t)",
        "objectid IN ((SELECT id FROM t))",
        "objectid in (3)",  /* the keyword is matched as written */
        "objectid IN (3,5", /* no closing parenthesis */
        "objectid IN (",
        "xobjectid IN (3)",           /* another column ending in the name */
        "name = 'objectid IN (1,2)'", /* inside a literal */
        "objectid = 3",
        "",
    };
    for (const char* sql : unchanged) {
        const Rewrite r = rewrite(sql, "objectid");
        EXPECT_EQ(r.rc, 0) << sql;
        EXPECT_FALSE(r.rewritten) << sql;
    }
}

TEST(InListBinds, BadInputGetsItsCode)
{
    // Shared by all the refused calls, so the null checks further down cover every one of them.
    int32_t count = 0;
    int32_t* ids = nullptr;
    char** names = nullptr;
    char* text = nullptr;
    EXPECT_EQ(db_in_list_to_binds(nullptr, "objectid", &count, &ids, &names, &text),
              VX_OPERATION_FAILED);
    EXPECT_EQ(db_in_list_to_binds("objectid IN (1)", nullptr, &count, &ids, &names, &text),
              VX_OPERATION_FAILED);
    /* an id outside int32 would wrap: the text is refused and nothing is handed out */
    EXPECT_EQ(
        db_in_list_to_binds("objectid IN (2147483648)", "objectid", &count, &ids, &names, &text),
        VX_INVALID_PARAM_VALUE);
    // The valid 1 before the overflowing entry must not leave a partial result. The second number
    // exceeds 64 bits too, so a wider integer alone would not catch it.
    EXPECT_EQ(db_in_list_to_binds("objectid IN (1,99999999999999999999)", "objectid", &count, &ids,
                                  &names, &text),
              VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(ids, nullptr);
    EXPECT_EQ(db_make_in_list_binds(nullptr, &count, &ids, &names), VX_OPERATION_FAILED);
}

TEST(InListBinds, ListOfIdsAloneGivesNamesInOrder)
{
    int32_t count = 0;
    int32_t* ids = nullptr;
    char** names = nullptr;
    // Takes the bare list, without column or parentheses; the blank before 20 is skipped.
    ASSERT_EQ(db_make_in_list_binds("10, 20,30", &count, &ids, &names), 0);
    // Fatal, because ids[2] and names[2] are read next.
    ASSERT_EQ(count, 3);
    EXPECT_EQ(ids[0], 10);
    EXPECT_EQ(ids[2], 30);
    EXPECT_STREQ(names[2], ":s3");
    db_free_in_list_binds(&ids, names, count);
    EXPECT_EQ(ids, nullptr);
}

} // namespace
