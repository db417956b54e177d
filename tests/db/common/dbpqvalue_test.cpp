/*
 * tests/db/common/dbpqvalue_test.cpp
 *    PostgreSQL binary values of the cursor.
 *
 *    dates:    DBTIMESTAMP and microseconds from 2000-01-01, across leap days and epochs
 *    numbers:  integers and floats both ways, out-of-range and NaN handling, numeric digits
 *    text:     text forms of numbers, uuid and dates; types sent in text form
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "db/common/dbpqvalue.h"

namespace {

TEST(PqValueDates, RoundTripAndKnownValues)
{
    const DBTIMESTAMP leap{2000, 2, 29, 13, 5, 9, 123456000};
    const int64_t us = db_timestamp_to_micros(leap);
    EXPECT_EQ(us, ((59LL * 86400 + 13 * 3600 + 5 * 60 + 9) * 1000000) + 123456);
    DBTIMESTAMP back{};
    db_micros_to_timestamp(us, &back);
    EXPECT_EQ(back.year, 2000);
    EXPECT_EQ(back.month, 2);
    EXPECT_EQ(back.day, 29);
    EXPECT_EQ(back.hour, 13);
    EXPECT_EQ(back.minute, 5);
    EXPECT_EQ(back.second, 9);
    EXPECT_EQ(back.fraction, 123456000u);

    const DBTIMESTAMP before{1969, 12, 31, 23, 59, 59, 0};
    db_micros_to_timestamp(db_timestamp_to_micros(before), &back);
    EXPECT_EQ(back.year, 1969);
    EXPECT_EQ(back.day, 31);
    EXPECT_EQ(back.second, 59);
    EXPECT_EQ(db_timestamp_to_micros(DBTIMESTAMP{2000, 1, 1, 0, 0, 0, 0}), 0);
}

TEST(PqValueDates, EncodedTimestampDecodes)
{
    PqValue v;
    const DBTIMESTAMP ts{2024, 12, 31, 23, 59, 58, 0};
    pq_encode_timestamp(kOidTimestamp, ts, &v);
    EXPECT_EQ(v.format, 1);
    ASSERT_EQ(v.bytes.size(), 8u);
    DBTIMESTAMP out{};
    ASSERT_TRUE(pq_decode_timestamp(kOidTimestamp, v.bytes.data(), 8, &out));
    EXPECT_EQ(out.year, 2024);
    EXPECT_EQ(out.month, 12);
    EXPECT_EQ(out.second, 58);
    pq_encode_timestamp(kOidTimestamptz, ts, &v);
    EXPECT_EQ(v.format, 0);
    EXPECT_EQ(v.bytes, "2024-12-31 23:59:58.000000");
    const std::string infinity("\x7f\xff\xff\xff\xff\xff\xff\xff", 8);
    EXPECT_FALSE(pq_decode_timestamp(kOidTimestamp, infinity.data(), 8, &out));
}

TEST(PqValueNumbers, IntegersAndFloatsBothWays)
{
    PqValue v;
    int64_t i = 0;
    double d = 0;
    pq_encode_int(kOidInt2, -2, &v);
    EXPECT_EQ(v.bytes, std::string("\xff\xfe", 2));
    ASSERT_TRUE(pq_decode_int(kOidInt2, v.bytes.data(), 2, &i));
    EXPECT_EQ(i, -2);
    pq_encode_int(kOidInt8, 1LL << 40, &v);
    ASSERT_TRUE(pq_decode_int(kOidInt8, v.bytes.data(), 8, &i));
    EXPECT_EQ(i, 1LL << 40);
    pq_encode_double(kOidFloat4, 1.5, &v);
    ASSERT_TRUE(pq_decode_double(kOidFloat4, v.bytes.data(), 4, &d));
    EXPECT_EQ(d, 1.5);
    pq_encode_double(kOidInt4, -7.9, &v); /* truncated toward zero */
    ASSERT_TRUE(pq_decode_int(kOidInt4, v.bytes.data(), 4, &i));
    EXPECT_EQ(i, -7);
    pq_encode_double(kOidInt8, 1e300, &v); /* clamped, not undefined */
    ASSERT_TRUE(pq_decode_int(kOidInt8, v.bytes.data(), 8, &i));
    EXPECT_EQ(i, INT64_MAX);
    pq_encode_int(kOidNumeric, 42, &v);
    EXPECT_EQ(v.format, 0);
    EXPECT_EQ(v.bytes, "42");
    pq_encode_double(kOidNumeric, NAN, &v);
    EXPECT_EQ(v.bytes, "NaN");
    EXPECT_FALSE(pq_decode_int(kOidInt4, "\x01\x02", 2, &i)); /* wrong length */
    EXPECT_FALSE(pq_decode_int(kOidText, "12", 2, &i));       /* text is no number */
}

TEST(PqValueNumbers, NumericDigits)
{
    /* -12345.678: ndigits 3, weight 1, negative, dscale 3: 1 2345 6780 */
    const unsigned char n[] = {0, 3, 0, 1, 0x40, 0, 0, 3, 0, 1, 0x09, 0x29, 0x1a, 0x7c};
    double d = 0;
    ASSERT_TRUE(pq_decode_double(kOidNumeric, reinterpret_cast<const char*>(n), sizeof n, &d));
    EXPECT_NEAR(d, -12345.678, 1e-9);
    int64_t i = 0;
    ASSERT_TRUE(pq_decode_int(kOidNumeric, reinterpret_cast<const char*>(n), sizeof n, &i));
    EXPECT_EQ(i, -12345);
    const unsigned char nan[] = {0, 0, 0, 0, 0xC0, 0, 0, 0};
    EXPECT_FALSE(pq_decode_double(kOidNumeric, reinterpret_cast<const char*>(nan), 8, &d));
    EXPECT_FALSE(pq_decode_double(kOidNumeric, reinterpret_cast<const char*>(n), 9, &d));
}

TEST(PqValueText, TextForms)
{
    std::string t;
    ASSERT_TRUE(pq_decode_text(kOidVarchar, "abc", 3, &t));
    EXPECT_EQ(t, "abc");
    ASSERT_TRUE(pq_decode_text(kOidInt4, "\x00\x00\x01\x00", 4, &t));
    EXPECT_EQ(t, "256");
    const std::string uuid("\x12\x34\x56\x78\x9a\xbc\xde\xf0\x12\x34\x56\x78\x9a\xbc\xde\xf0", 16);
    ASSERT_TRUE(pq_decode_text(kOidUuid, uuid.data(), 16, &t));
    EXPECT_EQ(t, "12345678-9abc-def0-1234-56789abcdef0");
    PqValue v;
    pq_encode_bytes(kOidUuid, "12345678-9abc-def0-1234-56789abcdef0", 36, &v);
    EXPECT_EQ(v.format, 0); /* read as text by the server */
    pq_encode_bytes(kOidBytea, "\0\1", 2, &v);
    EXPECT_EQ(v.format, 1);
    EXPECT_EQ(v.bytes.size(), 2u);
}

}  // namespace
