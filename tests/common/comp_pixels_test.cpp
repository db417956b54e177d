/*
 * tests/common/comp_pixels_test.cpp
 *    Encoding of pixel data for storage and transfer.
 *
 *    order:    multi-byte pixels big-endian, mask bytes untouched, 8-bit pixels never reordered
 *    zlib:     encode then decode gives the tile back, for each depth, with and without a mask
 *    refusals: partial pixels, pixel section beyond the data, unknown compression, zlib failures
 *              (the data is as before the call), a target too small
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/comp_pixels.h"

namespace {

// Exercises the encoding of a pixel buffer in place and its decoding into a separate target.
// pixel_type builds the type word, with the type code from bit 16 up and the compression kind from
// bit 10, so u16 with kind 1 gives 0x800400. Encode rewrites the buffer and its length, and the
// same two then go to decode, whose output is compared with a copy kept beforehand. Kind 1 also
// needs a scratch buffer and a stream from Zip, while kind 0 gets null for both. Refusals return
// -1.
int32_t pixel_type(int32_t code, int32_t compression)
{
    return code << 16 | compression << 10;
}

// Type codes, not sizes: the matching pixels take 1, 2, 4 and 8 bytes, as the RoundTrip table
// spells out.
constexpr int32_t u8 = 64;
constexpr int32_t u16 = 128;
constexpr int32_t f32 = 258;
constexpr int32_t f64 = 512;

using Bytes = std::vector<unsigned char>;

// Owns one stream per direction. Ending them in the destructor covers an ASSERT that leaves the
// test early. Don't copy a Zip, since both copies would end the same streams.
struct Zip {
    VXS_ZIP_STREAM* deflater = nullptr;
    VXS_ZIP_STREAM* inflater = nullptr;
    Zip()
    {
        VXS_deflate_init(&deflater);
        VXS_inflate_init(&inflater);
    }
    ~Zip()
    {
        VXS_deflate_end(deflater);
        VXS_inflate_end(inflater);
    }
};

TEST(CompPixels, SixteenBitPixelsAreStoredHighByteFirst)
{
    // Native integers copied in bytewise make the expected bytes the same on any host: a
    // little-endian one starts from 2, 1, 4, 3 and needs the swap, a big-endian one already has
    // the order.
    const uint16_t pixels[2] = {0x0102, 0x0304};
    Bytes data(4);
    std::memcpy(data.data(), pixels, 4);
    int32_t length = 4;
    ASSERT_EQ(VXS_pixel_data_encode(data.data(), &length, 4, pixel_type(u16, 0), nullptr, 0,
                                    nullptr),
              0);
    EXPECT_EQ(data, (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(length, 4);
}

TEST(CompPixels, PartialPixelsAndPixelSectionsBeyondTheDataAreRefused)
{
    Bytes data{1, 2, 3, 4};
    int32_t length = 4;
    // Three bytes are one and a half 16-bit pixels.
    EXPECT_EQ(VXS_pixel_data_encode(data.data(), &length, 3, pixel_type(u16, 0), nullptr, 0,
                                    nullptr),
              -1);
    // Six bytes are three whole pixels, so only the comparison with the length of 4 can refuse
    // them.
    EXPECT_EQ(VXS_pixel_data_encode(data.data(), &length, 6, pixel_type(u16, 0), nullptr, 0,
                                    nullptr),
              -1);
    EXPECT_EQ(data, (Bytes{1, 2, 3, 4}));
    Bytes out(4);
    EXPECT_EQ(VXS_pixel_data_decode(data.data(), &length, out.data(), 4, 3, pixel_type(u16, 0),
                                    nullptr, 0, nullptr),
              -1);
}

TEST(CompPixels, OnlyThePixelSectionIsReordered)
{
    /* 1000 bytes: 400 16-bit pixels, then 200 bytes (a mask) left as they are. */
    Bytes data(1000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i);
    const Bytes original = data;
    int32_t length = 1000;
    ASSERT_EQ(VXS_pixel_data_encode(data.data(), &length, 800, pixel_type(u16, 0), nullptr, 0,
                                    nullptr),
              0);
    // i ^ 1 pairs each even index with the next odd one: byte 0 must hold original byte 1 and byte
    // 1 original byte 0. This expects a little-endian host, where encoding really swaps.
    for (size_t i = 0; i < 800; ++i)
        EXPECT_EQ(data[i], original[i ^ 1]) << i;
    EXPECT_TRUE(std::equal(data.begin() + 800, data.end(), original.begin() + 800));
    Bytes back(1000);
    ASSERT_EQ(VXS_pixel_data_decode(data.data(), &length, back.data(), 1000, 800,
                                    pixel_type(u16, 0), nullptr, 0, nullptr),
              0);
    EXPECT_EQ(back, original);
}

TEST(CompPixels, EightBitPixelsAreNeverReordered)
{
    // An odd section of 3 bytes is valid here because each pixel is a single byte.
    Bytes data{1, 2, 3, 4, 5};
    int32_t length = 5;
    ASSERT_EQ(VXS_pixel_data_encode(data.data(), &length, 3, pixel_type(u8, 0), nullptr, 0,
                                    nullptr),
              0);
    EXPECT_EQ(data, (Bytes{1, 2, 3, 4, 5}));
}

// pixel_size must agree with code, since the test derives the section's byte count from it. A mask
// of 512 bytes is one bit for each of the 64 * 64 pixels.
struct RoundTrip {
    int32_t code;
    int32_t pixel_size;
    int32_t mask_bytes;
};

class CompPixelsZlib : public testing::TestWithParam<RoundTrip> {};

TEST_P(CompPixelsZlib, EncodeThenDecodeGivesTheTileBack)
{
    const RoundTrip c = GetParam();
    const int32_t pixel_bytes = 64 * 64 * c.pixel_size;
    Bytes tile(size_t(pixel_bytes + c.mask_bytes));
    // Slowly rising values with a short cycle (i = 133 gives 2 + 3 = 5) compress well, yet
    // neighbours differ, so a swap done in one direction only would show.
    for (size_t i = 0; i < tile.size(); ++i)
        tile[i] = static_cast<unsigned char>(i / 64 + (i % 5));
    Zip zip;
    Bytes data = tile;
    // Both directions work through this buffer; twice the tile leaves room for the deflated and
    // the inflated form.
    Bytes scratch(tile.size() * 2);
    int32_t length = static_cast<int32_t>(tile.size());
    const int32_t type = pixel_type(c.code, 1);
    ASSERT_EQ(VXS_pixel_data_encode(data.data(), &length, pixel_bytes, type, scratch.data(),
                                    static_cast<int32_t>(scratch.size()), zip.deflater),
              0);
    // A strictly smaller length proves that the data was really deflated, not just passed through.
    EXPECT_LT(length, static_cast<int32_t>(tile.size()));
    Bytes back(tile.size());
    ASSERT_EQ(VXS_pixel_data_decode(data.data(), &length, back.data(),
                                    static_cast<int32_t>(back.size()), pixel_bytes, type,
                                    scratch.data(), static_cast<int32_t>(scratch.size()),
                                    zip.inflater),
              0);
    // Decode received the compressed length and must replace it with the inflated one.
    EXPECT_EQ(length, static_cast<int32_t>(tile.size()));
    EXPECT_EQ(back, tile);
}

INSTANTIATE_TEST_SUITE_P(Depths, CompPixelsZlib,
                         testing::Values(RoundTrip{u8, 1, 0}, RoundTrip{u8, 1, 512},
                                         RoundTrip{u16, 2, 0}, RoundTrip{u16, 2, 512},
                                         RoundTrip{f32, 4, 512}, RoundTrip{f64, 8, 0}));

TEST(CompPixels, FailedDeflateLeavesTheDataAsItWas)
{
    Zip zip;
    Bytes data(2000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 7);
    const Bytes original = data;
    // 2000 bytes holding all 256 values can't deflate into 8, so the failure is certain.
    // Neighbouring bytes differ by 7 modulo 256, so a byte swap left behind would also break the
    // comparison below.
    Bytes scratch(8);
    int32_t length = 2000;
    EXPECT_EQ(VXS_pixel_data_encode(data.data(), &length, 2000, pixel_type(u16, 1),
                                    scratch.data(), 8, zip.deflater),
              -1);
    EXPECT_EQ(length, 2000);
    EXPECT_EQ(data, original);
}

TEST(CompPixels, CorruptDeflateDataAndSmallTargetsAreRefused)
{
    Zip zip;
    Bytes data(4096, 7);
    Bytes scratch(8192);
    int32_t length = 4096;
    ASSERT_EQ(VXS_pixel_data_encode(data.data(), &length, 4096, pixel_type(u16, 1),
                                    scratch.data(), 8192, zip.deflater),
              0);
    Bytes corrupt(data.begin(), data.begin() + length);
    // A zlib-format stream opens with two header bytes, so index 2 lies in the compressed data.
    corrupt[2] ^= 0xFF;
    Bytes back(4096);
    // Decode gets its own length variable, so that length keeps the encoded size for the later
    // calls.
    int32_t n = static_cast<int32_t>(corrupt.size());
    EXPECT_EQ(VXS_pixel_data_decode(corrupt.data(), &n, back.data(), 4096, 4096,
                                    pixel_type(u16, 1), scratch.data(), 8192, zip.inflater),
              -1);
    EXPECT_EQ(n, static_cast<int32_t>(corrupt.size()));
    n = length;
    // The intact stream inflates to 4096 bytes, 96 more than this target takes. The same inflater
    // has just failed on the corrupt copy.
    EXPECT_EQ(VXS_pixel_data_decode(data.data(), &n, back.data(), 4000, 4096, pixel_type(u16, 1),
                                    scratch.data(), 8192, zip.inflater),
              -1);
    n = length;
    // The section of 100 bytes fits the target; the inflated 4096 bytes don't, so the check must
    // look at the whole output.
    EXPECT_EQ(VXS_pixel_data_decode(data.data(), &n, back.data(), 100, 100, pixel_type(u8, 1),
                                    scratch.data(), 8192, zip.inflater),
              -1);
    Bytes plain(10, 1);
    n = 10;
    // The target size counts without compression too: 10 bytes don't go into 9.
    EXPECT_EQ(VXS_pixel_data_decode(plain.data(), &n, back.data(), 9, 10, pixel_type(u8, 0),
                                    nullptr, 0, nullptr),
              -1);
}

TEST(CompPixels, UnknownCompressionKindsAreRefusedBothWays)
{
    Bytes data(16, 1);
    Bytes out(16);
    int32_t length = 16;
    // Sixteen bytes are whole pixels within the data, which leaves kind 2 as the only ground for
    // refusal.
    EXPECT_EQ(VXS_pixel_data_encode(data.data(), &length, 16, pixel_type(u16, 2), nullptr, 0,
                                    nullptr),
              -1);
    EXPECT_EQ(VXS_pixel_data_decode(data.data(), &length, out.data(), 16, 16, pixel_type(u8, 2),
                                    nullptr, 0, nullptr),
              -1);
    EXPECT_EQ(data, Bytes(16, 1));
}

}  // namespace
