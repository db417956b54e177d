/*
 * tests/db/oracle/dbdescribe_test.cpp
 *    NUMBER values, collections and LOB values held in memory.
 *
 *    numbers:     conversions to and from 32-bit integers are exact: a value outside the range
 *                 gives -66 and leaves the output as it was; fractions are cut towards zero;
 *                 doubles come back exactly
 *    collections: append, size, elements, clear
 *    lobs:        a streamed read hands out buffer-fulls and ends with 0 after its last short
 *                 piece, a new read starts from its offset; reads by amount; writes grow the
 *                 value; copies; locator arrays
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "db/oracle/dbdescribe.h"
#include "vx_codes.h"

namespace {

// Builds a NUMBER from its text without checking it, so malformed text such as "abc" reaches the
// conversions and "untouched" can serve as a marker. The text and its terminator must fit n.text.
DB_NUMBER number(const char* text)
{
    DB_NUMBER n{};
    std::strcpy(n.text, text);
    return n;
}

TEST(OracleNumbers, ToInt32IsExactOrRefused)
{
    struct Case {
        const char* text;
        // 0 selects the range 0 to 4294967295. The result still goes into an int32_t, so
        // 4294967295 comes back as the bit pattern of -1.
        int32_t is_signed;
        int code;
        // Compared only when code is 0; the refused rows carry 0 as filler.
        int32_t value;
    };
    // Both ends of each range are paired with the first value beyond them. An exponent is applied
    // before the range check: 1e3 gives 1000, while 2.5E9 is 2500000000 and exceeds 2147483647.
    // Cutting towards zero turns -12.9 into -12 and -0.5 into 0.
    const Case cases[] = {
        {"0", 1, 0, 0},
        {"-5", 1, 0, -5},
        {"2147483647", 1, 0, 2147483647},
        {"-2147483648", 1, 0, std::numeric_limits<int32_t>::min()},
        {"2147483648", 1, VX_INVALID_PARAM_VALUE, 0},
        {"-2147483649", 1, VX_INVALID_PARAM_VALUE, 0},
        {"4294967295", 0, 0, -1},
        {"4294967296", 0, VX_INVALID_PARAM_VALUE, 0},
        {"-1", 0, VX_INVALID_PARAM_VALUE, 0},
        {"99999999999999999999999999999999999999", 1, VX_INVALID_PARAM_VALUE, 0},
        {"12.9", 1, 0, 12},
        {"-12.9", 1, 0, -12},
        {"-0.5", 1, 0, 0},
        {"1e3", 1, 0, 1000},
        {"2.5E9", 1, VX_INVALID_PARAM_VALUE, 0},
        {"000042", 1, 0, 42},
        {"abc", 1, VX_INVALID_PARAM_VALUE, 0},
        {"", 1, VX_INVALID_PARAM_VALUE, 0},
        {"1.2.3", 1, VX_INVALID_PARAM_VALUE, 0},
    };
    for (const Case& c : cases) {
        const DB_NUMBER n = number(c.text);
        // 777 is no row's expected value, so finding it afterwards proves that a refused
        // conversion wrote nothing.
        int32_t out = 777;
        EXPECT_EQ(db_number_to_int(nullptr, &n, c.is_signed, &out), c.code) << c.text;
        EXPECT_EQ(out, c.code == 0 ? c.value : 777) << c.text;
    }
}

TEST(OracleNumbers, RoundTrips)
{
    for (const int32_t v : {0, 1, -1, 123456, std::numeric_limits<int32_t>::max(),
                            std::numeric_limits<int32_t>::min()}) {
        DB_NUMBER n{};
        // These conversions work in memory, so no context is needed.
        ASSERT_EQ(db_number_from_int(nullptr, v, 1, &n), 0);
        int32_t back = 0;
        ASSERT_EQ(db_number_to_int(nullptr, &n, 1, &back), 0);
        EXPECT_EQ(back, v);
    }
    DB_NUMBER n{};
    // With the signed flag at 0 the same 32 bits are read as unsigned: -1 becomes 4294967295.
    ASSERT_EQ(db_number_from_int(nullptr, -1, 0, &n), 0);
    EXPECT_STREQ(n.text, "4294967295") << "unsigned";

    // Values without a short exact form, or with large exponents. The text has to carry enough
    // digits, 17 significant ones for an IEEE double, for the exact comparison below to hold.
    for (const double d : {0.1, -1.5e300, 6.02214076e23, 1.0 / 3.0}) {
        ASSERT_EQ(db_number_from_real(nullptr, d, &n), 0);
        double back = 0;
        ASSERT_EQ(db_number_to_real(nullptr, &n, &back), 0);
        EXPECT_EQ(back, d);
    }
    // NaN and infinity have no NUMBER form and are refused.
    EXPECT_EQ(db_number_from_real(nullptr, std::nan(""), &n), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(db_number_from_real(nullptr, HUGE_VAL, &n), VX_INVALID_PARAM_VALUE);
}

TEST(OracleCollections, AppendSizeElementsClear)
{
    DB_NUMBER_COLLECTION coll;
    for (const char* t : {"1", "2.5", "-3"}) {
        const DB_NUMBER n = number(t);
        ASSERT_EQ(db_coll_append(nullptr, &n, &coll), 0);
    }
    int32_t size = 0;
    ASSERT_EQ(db_coll_size(nullptr, &coll, &size), 0);
    EXPECT_EQ(size, 3);
    int32_t exists = 0;
    // A marker that shows whether the element was written.
    DB_NUMBER e = number("untouched");
    // Elements count from 0, so index 1 is the second one appended.
    ASSERT_EQ(db_coll_get_elem(nullptr, &coll, 1, &exists, &e), 0);
    EXPECT_EQ(exists, 1);
    EXPECT_STREQ(e.text, "2.5");
    e = number("untouched");
    // Index 3 is one past the end. That is no error: the call returns 0, sets exists to 0 and
    // leaves the element alone, so callers must look at exists.
    ASSERT_EQ(db_coll_get_elem(nullptr, &coll, 3, &exists, &e), 0);
    EXPECT_EQ(exists, 0);
    EXPECT_STREQ(e.text, "untouched");
    ASSERT_EQ(db_coll_clear(nullptr, &coll), 0);
    ASSERT_EQ(db_coll_size(nullptr, &coll, &size), 0);
    EXPECT_EQ(size, 0);
}

// Makes bytes whose sequence does not simply repeat every 256 positions, so a piece read from the
// wrong offset shows up. The i / 251 term does this: byte 0 is 0, while byte 256 is (1792 + 1) &
// 0xff = 1.
std::string pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return s;
}

// A streamed read of a 70000-byte value in 32768-byte pieces: two pieces with more waiting,
// then the short last piece with 0, never a restart of the value.
TEST(OracleLobs, StreamedReadEndsAfterItsLastShortPiece)
{
    const std::string value = pattern(70000);
    DB_LOB_LOCATOR lob;
    ASSERT_EQ(db_lob_assign(&lob, value.data(), value.size(), false), 0);
    std::vector<char> buffer(32768);
    std::string read;
    std::vector<int64_t> pieces;
    // Starts as waiting so that the loop is entered.
    int code = DB_PIECE_WAITING;
    // The limit of ten calls ends the test if the read never reports its end.
    for (int calls = 0; code == DB_PIECE_WAITING && calls < 10; ++calls) {
        // An amount of 0 on input asks for a streamed read; on return it holds the length of the
        // piece. The offset passed stays 1 throughout, as the locator keeps the position between
        // calls.
        int64_t amount = 0;
        code = db_lob_read(nullptr, &lob, buffer.data(), static_cast<int32_t>(buffer.size()), 1,
                           &amount);
        // Stops before an amount from a failed read is used as a length.
        ASSERT_TRUE(code == 0 || code == DB_PIECE_WAITING) << code;
        pieces.push_back(amount);
        read.append(buffer.data(), static_cast<size_t>(amount));
    }
    EXPECT_EQ(code, 0);
    // Two full buffers are 65536 bytes, which leaves 70000 - 65536 = 4464.
    EXPECT_EQ(pieces, (std::vector<int64_t>{32768, 32768, 4464}));
    EXPECT_EQ(read, value);

    // the next streamed read starts at its offset again
    int64_t amount = 0;
    // Offsets count from 1, so 69951 leaves the last 50 bytes. They fit the buffer, and the read
    // finishes in one call with 0.
    EXPECT_EQ(db_lob_read(nullptr, &lob, buffer.data(), 100, 69951, &amount), 0);
    EXPECT_EQ(amount, 50);
    EXPECT_EQ(std::string(buffer.data(), 50), value.substr(69950));
}

TEST(OracleLobs, ReadsByAmountAndPastTheEnd)
{
    const std::string value = pattern(1000);
    DB_LOB_LOCATOR lob;
    ASSERT_EQ(db_lob_assign(&lob, value.data(), value.size(), false), 0);
    char buffer[256];
    // A nonzero amount asks for that many bytes instead of a stream.
    int64_t amount = 10;
    ASSERT_EQ(db_lob_read(nullptr, &lob, buffer, sizeof buffer, 991, &amount), 0);
    EXPECT_EQ(amount, 10);
    EXPECT_EQ(std::string(buffer, 10), value.substr(990));
    amount = 500;
    // The read is cut to the 256-byte buffer and still returns 0, so the caller learns of the
    // shorter read from amount alone.
    ASSERT_EQ(db_lob_read(nullptr, &lob, buffer, sizeof buffer, 1, &amount), 0);
    EXPECT_EQ(amount, 256) << "at most the buffer";
    amount = 5;
    // 1001 is the first offset past the value; the read reports 1403 and sets amount to 0.
    EXPECT_EQ(db_lob_read(nullptr, &lob, buffer, sizeof buffer, 1001, &amount), 1403);
    EXPECT_EQ(amount, 0);
    amount = 5;
    // Offset 0 is a bad argument, distinct from being past the end.
    EXPECT_EQ(db_lob_read(nullptr, &lob, buffer, sizeof buffer, 0, &amount),
              VX_INVALID_PARAM_VALUE);
    int64_t length = 0;
    ASSERT_EQ(db_lob_get_length(nullptr, &lob, &length), 0);
    EXPECT_EQ(length, 1000);
}

TEST(OracleLobs, WritesGrowTheValueAndCopiesMoveRanges)
{
    DB_LOB_LOCATOR blob;
    int64_t amount = 0;
    // A locator never assigned acts as an empty binary value. Writing at offset 5 first fills
    // offsets 1 to 4.
    ASSERT_EQ(db_lob_write(nullptr, &blob, "abc", 3, 5, &amount), 0);
    EXPECT_EQ(amount, 3);
    // The length is given because the literal starts with zero bytes.
    EXPECT_EQ(blob.bytes, std::string("\0\0\0\0abc", 7)) << "a gap of zero bytes";

    DB_LOB_LOCATOR clob;
    // The last argument marks the value as text, which decides the filler for gaps.
    ASSERT_EQ(db_lob_assign(&clob, "", 0, true), 0);
    ASSERT_EQ(db_lob_write(nullptr, &clob, "xy", 2, 3, &amount), 0);
    EXPECT_EQ(clob.bytes, "  xy") << "a gap of blanks in a text";
    ASSERT_EQ(db_lob_write(nullptr, &clob, "Z", 1, 1, &amount), 0);
    EXPECT_EQ(clob.bytes, "Z xy") << "overwritten in place";

    DB_LOB_LOCATOR target;
    ASSERT_EQ(db_lob_assign(&target, "0123456789", 10, false), 0);
    // Copies 3 bytes from source offset 5 to target offset 2, replacing "123" with "abc".
    ASSERT_EQ(db_lob_copy(nullptr, &blob, &target, 3, 5, 2), 0);
    EXPECT_EQ(target.bytes, "0abc456789");
    // Four bytes from offset 1, "0abc", go to offset 8. Three of them overwrite "789" and the
    // fourth extends the value from 10 to 11 bytes.
    ASSERT_EQ(db_lob_copy(nullptr, &target, &target, 4, 1, 8), 0) << "a copy within a value";
    EXPECT_EQ(target.bytes, "0abc4560abc");
    // The source holds 7 bytes, so reading from offset 9 is past its end.
    EXPECT_EQ(db_lob_copy(nullptr, &blob, &target, 1, 9, 1), 1403);
}

TEST(OracleLobs, LocatorArrays)
{
    DB_LOB_LOCATOR** array = nullptr;
    ASSERT_EQ(db_lob_locators_alloc(nullptr, &array, 3), 0);
    ASSERT_NE(array, nullptr);
    int64_t amount = 0;
    // The last locator of the array takes a write straight after the allocation.
    ASSERT_EQ(db_lob_write(nullptr, array[2], "data", 4, 1, &amount), 0);
    ASSERT_EQ(db_lob_locators_set_empty(nullptr, array, 3), 0);
    // Starts at -1 so that the 0 below must have come from the call.
    int64_t length = -1;
    ASSERT_EQ(db_lob_get_length(nullptr, array[2], &length), 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(db_lob_locators_free(array, 3), 0);
    // Freeing a null array succeeds whatever count is passed.
    EXPECT_EQ(db_lob_locators_free(nullptr, 3), 0);
}

} // namespace
