/*
 * tests/common/pixel_io_test.cpp
 *    Reading and writing single pixels.
 *
 *    writers: rounding half away from zero and clamping per type, NaN and infinities
 *    packing: 1-bit and 4-bit pixels keep their neighbours
 *    access:  unaligned multi-byte pixels, reader of each type
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/pixel_io.h"

namespace {

// Checks the pixel writers and readers in pairs: a table of cases writes a double through one
// type's writer, reads it back with the same type's reader and compares exactly. Separate tests
// look at the raw bytes, since a round trip alone would not notice a wrong nibble, bit or byte
// order that both functions share.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// One row of the table: the writer and its matching reader, the value put in, and the value
// expected back after rounding and clamping. The type name only labels a failure.
struct WriteCase {
    const char* type;
    VXS_PIXEL_WRITER write;
    VXS_PIXEL_READER read;
    double in;
    double stored;
};

class PixelWrite : public testing::TestWithParam<WriteCase> {};

TEST_P(PixelWrite, RoundsAndClampsToTheType)
{
    const WriteCase& c = GetParam();
    /* Pixel 1 of an odd offset, so that multi-byte pixels are unaligned. */
    alignas(8) unsigned char data[40] = {};
    // The area starts one byte into an aligned array, so pixel 1 of a double lies at bytes 9 to 16
    // of data, which no aligned access could reach.
    unsigned char* area = data + 1;
    ASSERT_EQ(c.write(area, 1, c.in), 0);
    // No row expects -1, so a reader that returns 0 without setting its result is caught.
    double back = -1;
    ASSERT_EQ(c.read(area, 1, &back), 0);
    EXPECT_EQ(back, c.stored) << c.type << " " << c.in;
}

// Halves go away from zero, so 3.5 gives 4 and -2.5 gives -3, and NaN gives 0 in the integer rows
// that try it. Float clamps a finite 1e300 to FLT_MAX but keeps an infinity. The 1-bit rows do not
// clamp at the top as the 4-bit ones do: 256 stores 0 and 257 stores 1, while -1 stores 0.
const WriteCase write_cases[] = {
    {"char", VXS_pixel_write_char, VXS_pixel_read_char, 127.6, 127},
    {"char", VXS_pixel_write_char, VXS_pixel_read_char, 3.5, 4},
    {"char", VXS_pixel_write_char, VXS_pixel_read_char, -3.5, -4},
    {"char", VXS_pixel_write_char, VXS_pixel_read_char, -200, -128},
    {"char", VXS_pixel_write_char, VXS_pixel_read_char, nan, 0},
    {"uchar", VXS_pixel_write_uchar, VXS_pixel_read_uchar, -0.4, 0},
    {"uchar", VXS_pixel_write_uchar, VXS_pixel_read_uchar, 254.5, 255},
    {"uchar", VXS_pixel_write_uchar, VXS_pixel_read_uchar, 1e300, 255},
    {"short", VXS_pixel_write_short, VXS_pixel_read_short, -32768.4, -32768},
    {"short", VXS_pixel_write_short, VXS_pixel_read_short, 40000, 32767},
    {"short", VXS_pixel_write_short, VXS_pixel_read_short, -inf, -32768},
    {"ushort", VXS_pixel_write_ushort, VXS_pixel_read_ushort, 65534.5, 65535},
    {"ushort", VXS_pixel_write_ushort, VXS_pixel_read_ushort, -1, 0},
    {"long", VXS_pixel_write_long, VXS_pixel_read_long, 2147483647.4, 2147483647},
    {"long", VXS_pixel_write_long, VXS_pixel_read_long, -2.5, -3},
    {"long", VXS_pixel_write_long, VXS_pixel_read_long, inf, 2147483647},
    {"long", VXS_pixel_write_long, VXS_pixel_read_long, -1e20, -2147483648.0},
    {"long", VXS_pixel_write_long, VXS_pixel_read_long, nan, 0},
    {"ulong", VXS_pixel_write_ulong, VXS_pixel_read_ulong, 4294967295.3, 4294967295.0},
    {"ulong", VXS_pixel_write_ulong, VXS_pixel_read_ulong, 5e9, 4294967295.0},
    {"ulong", VXS_pixel_write_ulong, VXS_pixel_read_ulong, -7, 0},
    {"float", VXS_pixel_write_float, VXS_pixel_read_float, 0.5, 0.5},
    {"float", VXS_pixel_write_float, VXS_pixel_read_float, 1e300, double{FLT_MAX}},
    {"float", VXS_pixel_write_float, VXS_pixel_read_float, -inf, -inf},
    {"double", VXS_pixel_write_double, VXS_pixel_read_double, 0.1, 0.1},
    {"4bit", VXS_pixel_write_4bit, VXS_pixel_read_4bit, 20.0, 15},
    {"4bit", VXS_pixel_write_4bit, VXS_pixel_read_4bit, -3.0, 0},
    {"4bit", VXS_pixel_write_4bit, VXS_pixel_read_4bit, 6.5, 7},
    {"1bit", VXS_pixel_write_1bit, VXS_pixel_read_1bit, 256.0, 0},
    {"1bit", VXS_pixel_write_1bit, VXS_pixel_read_1bit, 1.0, 1},
    {"1bit", VXS_pixel_write_1bit, VXS_pixel_read_1bit, 0.4, 0},
    {"1bit", VXS_pixel_write_1bit, VXS_pixel_read_1bit, -1.0, 0},
    {"1bit", VXS_pixel_write_1bit, VXS_pixel_read_1bit, 257.0, 1},
    {"1bit", VXS_pixel_write_1bit, VXS_pixel_read_1bit, nan, 0},
};
INSTANTIATE_TEST_SUITE_P(AllTypes, PixelWrite, testing::ValuesIn(write_cases));

TEST(PixelIo, FourBitWriterKeepsTheOtherNibble)
{
    // Even pixels are the high nibble. Pixel 0 takes 20 clamped to 15, turning 0xAB into 0xFB;
    // pixel 3 is the low nibble of byte 1 and takes -3 clamped to 0, turning 0xCD into 0xC0.
    unsigned char data[2] = {0xAB, 0xCD};
    VXS_pixel_write_4bit(data, 0, 20.0);
    EXPECT_EQ(data[0], 0xFB);
    VXS_pixel_write_4bit(data, 3, -3.0);
    EXPECT_EQ(data[1], 0xC0);
    double v = 0;
    VXS_pixel_read_4bit(data, 1, &v);
    EXPECT_EQ(v, 0xB);
}

TEST(PixelIo, OneBitWriterTouchesOnlyItsBit)
{
    // Pixels count from the top bit of each byte: pixel 0 is 0x80 of byte 0, and pixel 9 is 0x40
    // of byte 1, so clearing it leaves 0xBF. Starting from one clear and one full byte exposes a
    // change to any other bit.
    unsigned char data[2] = {0x00, 0xFF};
    VXS_pixel_write_1bit(data, 0, 1.0);
    VXS_pixel_write_1bit(data, 9, 0.0);
    EXPECT_EQ(data[0], 0x80);
    EXPECT_EQ(data[1], 0xBF);
}

TEST(PixelIo, MultiByteReadersTakeHostOrderAtUnalignedOffsets)
{
    unsigned char data[1 + 16];
    const int16_t s[2] = {-2, 0x1234};
    std::memcpy(data + 1, s, sizeof s);
    double v = 0;
    VXS_pixel_read_short(data + 1, 0, &v);
    EXPECT_EQ(v, -2);
    // The same two bytes read as unsigned: -2 becomes 65536 - 2 = 65534, so the sign comes from
    // the reader chosen and not from the data.
    VXS_pixel_read_ushort(data + 1, 0, &v);
    EXPECT_EQ(v, 65534);
    VXS_pixel_read_ushort(data + 1, 1, &v);
    EXPECT_EQ(v, 0x1234);
    const double d = -123.25;
    // Pixel 1 of the doubles starts 8 bytes into the area, at offset 9 of data, and ends exactly
    // at the array's 17th byte.
    std::memcpy(data + 1 + 8, &d, sizeof d);
    VXS_pixel_read_double(data + 1, 1, &v);
    EXPECT_EQ(v, d);
}

}  // namespace
