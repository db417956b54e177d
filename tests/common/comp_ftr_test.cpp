/*
 * tests/common/comp_ftr_test.cpp
 *    Compressed features.
 *
 * Plan:
 *    VarLong.*  byte examples, length boundaries, sizes, values without an encoding, bad input
 */
#include "common/comp_ftr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes encode(int32_t value)
{
    uint8_t out[8] = {};
    uint8_t* end = VXS_encode_varLONG(value, out);
    return end ? Bytes(out, end) : Bytes{};
}

TEST(VarLong, ByteExamples)
{
    const struct {
        int32_t value;
        Bytes bytes;
    } cases[] = {
        {0, {0x00}},         {63, {0x3F}},         {64, {0x80, 0x01}},       {100, {0xA4, 0x01}},
        {-1, {0x41}},        {-64, {0xC0, 0x01}},  {8191, {0xBF, 0x7F}},     {8192, {0x80, 0x80, 0x01}},
        {INT32_MAX, {0xBF, 0xFF, 0xFF, 0xFF, 0x0F}}, {-INT32_MAX, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode(c.value), c.bytes) << c.value;
        int32_t back = 12345;
        const uint8_t* end = VXS_decode_varLONG(c.bytes.data(), &back);
        EXPECT_EQ(end, c.bytes.data() + c.bytes.size()) << c.value;
        EXPECT_EQ(back, c.value);
    }
}

TEST(VarLong, LengthBoundariesAgreeWithSize)
{
    const struct {
        int32_t magnitude;
        size_t length;
    } cases[] = {
        {63, 1},      {64, 2},      {8191, 2},       {8192, 3},       {1048575, 3},
        {1048576, 4}, {134217727, 4}, {134217728, 5}, {INT32_MAX, 5},
    };
    for (const auto& c : cases) {
        for (int32_t value : {c.magnitude, -c.magnitude}) {
            EXPECT_EQ(encode(value).size(), c.length) << value;
            EXPECT_EQ(VXS_size_varLONG_array(&value, 1), static_cast<int32_t>(c.length)) << value;
        }
    }
    const int32_t values[] = {0, 64, -8192, 134217728, 1};
    EXPECT_EQ(VXS_size_varLONG_array(values, 5), 1 + 2 + 3 + 5 + 1);
    EXPECT_EQ(VXS_size_varLONG_array(values, 0), 0);
}

TEST(VarLong, MinimumInt32HasNoEncoding)
{
    uint8_t out[8] = {0xEE};
    EXPECT_EQ(VXS_encode_varLONG(INT32_MIN, out), nullptr);
    EXPECT_EQ(out[0], 0xEE);
}

TEST(VarLong, DecoderRefusesOverlongAndOversizedValues)
{
    const Bytes six_bytes = {0x80, 0x80, 0x80, 0x80, 0x80, 0x01};
    const Bytes magnitude_2_31 = {0xC0, 0x80, 0x80, 0x80, 0x10};  // -2^31
    const Bytes magnitude_2_34 = {0xBF, 0xFF, 0xFF, 0xFF, 0x7F};
    for (const Bytes& bad : {six_bytes, magnitude_2_31, magnitude_2_34}) {
        int32_t value = 7;
        EXPECT_EQ(VXS_decode_varLONG(bad.data(), &value), nullptr);
        EXPECT_EQ(value, 0);
    }
    // A non-minimal form still decodes: 0 written in two bytes.
    const Bytes long_zero = {0x80, 0x00};
    int32_t value = 7;
    EXPECT_EQ(VXS_decode_varLONG(long_zero.data(), &value), long_zero.data() + 2);
    EXPECT_EQ(value, 0);
}

}  // namespace
