/*
 * tests/db/common/sql_string_test.cpp
 *    The appending SQL text buffer.
 *
 *    growable: growth in blocks of 2048, null text until the first append
 *    caller:   a caller's buffer fills up with -250; an unbounded one is never tested
 *    lists:    clauses with and without the separator, a failing list keeps what it wrote
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "db/common/sql_string.h"
#include "vx_codes.h"

namespace {

SQL_STRING growable(int pretty = 0)
{
    // A growable buffer starts with no text and capacity 0; the test frees the text it ends up
    // with.
    return SQL_STRING{nullptr, 0, 0, 1, pretty, 0};
}

SQL_STRING caller(char* buf, int32_t n, int pretty = 0)
{
    // A caller's buffer starts with used at 1, not 0, and must hold an empty string before the
    // first append. The largest int32_t as size marks it unbounded.
    buf[0] = '\0';
    return SQL_STRING{buf, 1, n, 0, pretty, n == 2147483647 ? 1 : 0};
}

TEST(SqlString, NewGrowableBufferAllocatesOnlyWhenAppendedTo)
{
    SQL_STRING b = growable();
    // Null and empty text succeed without allocating, so text can still be null after successful
    // appends.
    EXPECT_EQ(sql_string_append(&b, nullptr), 0);
    EXPECT_EQ(sql_string_append(&b, ""), 0);
    EXPECT_EQ(b.text, nullptr);
    EXPECT_EQ(b.used, 0u);
    EXPECT_EQ(b.capacity, 0);
    EXPECT_EQ(sql_string_append(&b, "SELECT"), 0);
    EXPECT_STREQ(b.text, "SELECT");
    EXPECT_EQ(b.capacity, 2048);
    EXPECT_EQ(b.used, 6u);
    std::free(b.text);
}

TEST(SqlString, GrowsToTheNextBlockAboveUsedPlusLength)
{
    SQL_STRING b = growable();
    // 2040 is below 2048 and fits one block. Eight more make exactly 2048, which needs a second
    // block, and 2048 + 10000 = 12048 takes six blocks, 12288.
    const std::string s2040(2040, 'a');
    ASSERT_EQ(sql_string_append(&b, s2040.c_str()), 0);
    EXPECT_EQ(b.capacity, 2048);
    ASSERT_EQ(sql_string_append(&b, "12345678"), 0); /* 2048 is not below 2048 */
    EXPECT_EQ(b.capacity, 4096);
    EXPECT_EQ(b.used, 2048u);
    const std::string big(10000, 'b');
    ASSERT_EQ(sql_string_append(&b, big.c_str()), 0);
    EXPECT_EQ(b.capacity, 12288);
    EXPECT_EQ(std::string(b.text).size(), 12048u);
    std::free(b.text);
}

TEST(SqlString, CallersBufferHoldsSizeMinusTwo)
{
    char buf[8];
    // After six characters used is 7. One more would make 8, which is not below the size, so it is
    // refused and both text and used stay as they were.
    SQL_STRING b = caller(buf, sizeof buf);
    EXPECT_EQ(sql_string_append(&b, "12345"), 0);
    EXPECT_EQ(sql_string_append(&b, "6"), 0);
    EXPECT_STREQ(buf, "123456");
    EXPECT_EQ(sql_string_append(&b, "7"), VX_SQL_TOO_LONG);
    EXPECT_STREQ(buf, "123456");
    EXPECT_EQ(b.used, 7u);
}

TEST(SqlString, UnboundedCallersBufferIsNeverTested)
{
    // The size passed says nothing about the real room, so the string must be large enough itself:
    // 13 characters and the terminator in 64.
    std::string room(64, 'x');
    SQL_STRING b = caller(room.data(), 2147483647);
    EXPECT_EQ(b.unbounded, 1);
    EXPECT_EQ(sql_string_append(&b, "0123456789"), 0);
    EXPECT_EQ(sql_string_append(&b, "abc"), 0);
    EXPECT_STREQ(room.c_str(), "0123456789abc");
}

TEST(SqlString, ListsAreClausesWithTheirSeparator)
{
    SQL_STRING plain = growable(0);
    EXPECT_EQ(sql_string_append_list(&plain, "SELECT ", "a", nullptr), 0);
    EXPECT_STREQ(plain.text, "SELECT a");
    EXPECT_EQ(sql_string_newline(&plain), 0);
    EXPECT_STREQ(plain.text, "SELECT a");
    SQL_STRING pretty = growable(1);
    EXPECT_EQ(sql_string_append_list(&pretty, "SELECT ", "a", nullptr), 0);
    // An empty list still adds its separator, hence the second newline. Without pretty neither a
    // list nor sql_string_newline adds one.
    EXPECT_EQ(sql_string_append_list(&pretty, nullptr), 0);
    EXPECT_STREQ(pretty.text, "SELECT a\n\n");
    std::free(plain.text);
    std::free(pretty.text);
}

TEST(SqlString, FailingListKeepsWhatItWroteAndAddsNoSeparator)
{
    char buf[8];
    SQL_STRING b = caller(buf, sizeof buf, 1);
    // "abc" brings used to 4, and eight more do not fit. "x" alone would, but the list stops at
    // the first failure.
    EXPECT_EQ(sql_string_append_list(&b, "abc", "too long", "x", nullptr), VX_SQL_TOO_LONG);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(sql_string_append(nullptr, "x"), VX_INVALID_POINTER);
}

}  // namespace
