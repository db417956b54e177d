/*
 * tests/common/raster_bitmap_test.cpp
 *    Raster mask bitmaps.
 *
 *    layout:    cell (x, y) to bit and byte, sizes of a 3 x 3 mask
 *    cells:     set, test, range (byte runs and clipping), copy at offsets
 *    full/empty: padding bits never count
 *    stored:    little-endian header, round trip, refused mismatches, overflowing sizes
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "common/raster_bitmap.h"

namespace {

// Builds small bitmaps and compares them cell by cell, as text, or byte by byte where the bit
// layout itself matters. The owning pointer destroys the bitmap together with its data, so it
// suits only bitmaps that allocated their own bits; tests that lend a caller's array destroy by
// hand without the data, or put the original pointer back first. Sizes are mostly not multiples of
// 8, so that rows share bytes and the last byte has padding bits.
struct BitmapFree {
    void operator()(VXS_raster_bitmap* b) const { VXS_raster_bitmap_destroy(b, 1); }
};
using Bitmap = std::unique_ptr<VXS_raster_bitmap, BitmapFree>;

// Null data makes the bitmap allocate its own bits, and the fill switch is on, so the cells start
// at value instead of being left as they come.
Bitmap make(int32_t width, int32_t height, int32_t value = 0)
{
    return Bitmap(VXS_raster_bitmap_create(width, height, nullptr, 1, value));
}

/* The cells of a bitmap, row by row, as '1' and '.'. */
std::string cells(const VXS_raster_bitmap* b)
{
    std::string s;
    // Reading goes through the cell test and not the bytes, so the text shows cells only and never
    // padding; each row ends in a slash.
    for (int32_t y = 0; y < b->height; ++y) {
        for (int32_t x = 0; x < b->width; ++x)
            s += VXS_raster_bitmap_test(b, x, y) ? '1' : '.';
        s += '/';
    }
    return s;
}

TEST(RasterBitmap, ThreeByThreeHasNineBitsInTwoBytesAndCell22IsTopBitOfByte1)
{
    Bitmap b = make(3, 3);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->num_bits, 9);
    EXPECT_EQ(b->num_bytes, 2);
    // 20 header bytes and 2 data bytes.
    EXPECT_EQ(VXS_raster_bitmap_get_serialized_length(3, 3), 22);
    // Rows are packed without alignment: cell (2, 2) is bit 2 * 3 + 2 = 8, the first bit of byte
    // 1, and bits count from the top, hence 0x80.
    ASSERT_EQ(VXS_raster_bitmap_set(b.get(), 2, 2, 1), 0);
    EXPECT_EQ(b->data[0], 0x00);
    EXPECT_EQ(b->data[1], 0x80);
    EXPECT_EQ(VXS_raster_bitmap_test(b.get(), 2, 2), 1);
}

TEST(RasterBitmap, CreateFillsNewOrCallerDataByValue)
{
    // 5 x 2 cells are 10 bits, yet both bytes come out as 0xFF: the fill covers the 6 padding bits
    // too.
    Bitmap ones = make(5, 2, 1);
    EXPECT_EQ(ones->data[0], 0xFF);
    EXPECT_EQ(ones->data[1], 0xFF);

    unsigned char area[2] = {0x5A, 0x5A};
    VXS_raster_bitmap* kept = VXS_raster_bitmap_create(4, 4, area, 0, 1);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->data, area);
    EXPECT_EQ(area[0], 0x5A) << "without the fill switch the caller's bits stay";
    // The 0 keeps the data: area is a local array and must not be freed with the bitmap.
    VXS_raster_bitmap_destroy(kept, 0);
    VXS_raster_bitmap* cleared = VXS_raster_bitmap_create(4, 4, area, 1, 0);
    EXPECT_EQ(area[0], 0x00);
    EXPECT_EQ(area[1], 0x00);
    VXS_raster_bitmap_destroy(cleared, 0);
}

TEST(RasterBitmap, CreateRefusesNegativeAndOverflowingSizes)
{
    EXPECT_EQ(VXS_raster_bitmap_create(-1, 3, nullptr, 1, 0), nullptr);
    EXPECT_EQ(VXS_raster_bitmap_create(3, -1, nullptr, 1, 0), nullptr);
    // 65536 * 65536 is 2 to the 32nd, which wraps to 0 in 32 bits and would otherwise pass for an
    // empty bitmap.
    EXPECT_EQ(VXS_raster_bitmap_create(65536, 65536, nullptr, 1, 0), nullptr);
    EXPECT_EQ(VXS_raster_bitmap_get_serialized_length(65536, 65536), 0);
    EXPECT_EQ(VXS_raster_bitmap_get_serialized_length(0, 5), 0);
}

TEST(RasterBitmap, SetRefusesIndexesBeyondTheBitCountAndTestIgnoresCellsOutside)
{
    Bitmap b = make(3, 3);
    // Cell (0, 3) is bit 3 * 3 + 0 = 9, one past the last of the 9 bits.
    EXPECT_EQ(VXS_raster_bitmap_set(b.get(), 0, 3, 1), -1);
    EXPECT_EQ(VXS_raster_bitmap_set(b.get(), -1, 0, 1), -1);
    // Testing has no error code: a cell outside, or a null bitmap, reads as 0.
    EXPECT_EQ(VXS_raster_bitmap_test(b.get(), 3, 0), 0);
    EXPECT_EQ(VXS_raster_bitmap_test(nullptr, 0, 0), 0);
    ASSERT_EQ(VXS_raster_bitmap_set(b.get(), 1, 1, 1), 0);
    ASSERT_EQ(VXS_raster_bitmap_set(b.get(), 1, 1, 0), 0);
    EXPECT_EQ(VXS_raster_bitmap_is_empty(b.get()), 1);
}

TEST(RasterBitmap, SetRangeSetsEveryCellOfTheInclusiveRectangle)
{
    /* 20 wide: row 1 runs from bit 22 (not aligned) over whole bytes to bit 37. */
    Bitmap b = make(20, 3);
    // The corners are inclusive, in the order left, top, right, bottom: columns 2 to 17 of rows 1
    // and 2, 16 cells in each.
    const VXS_raster_rect rect{2, 1, 17, 2};
    ASSERT_EQ(VXS_raster_bitmap_set_range(b.get(), &rect, 1), 0);
    const std::string row = "..1111111111111111../";
    EXPECT_EQ(cells(b.get()), "..................../" + row + row);
    // Clears columns 3 to 16 of row 2 only, so the cells at 2 and 17 remain as the edges of the
    // hole.
    const VXS_raster_rect hole{3, 2, 16, 2};
    ASSERT_EQ(VXS_raster_bitmap_set_range(b.get(), &hole, 0), 0);
    EXPECT_EQ(cells(b.get()), "..................../" + row + "..1..............1../");
}

TEST(RasterBitmap, SetRangeClipsToTheBitmap)
{
    Bitmap b = make(4, 2);
    // Clipping leaves columns 0 to 3 of row 0; the range succeeds although three of its corners'
    // values lie outside.
    const VXS_raster_rect rect{-5, -5, 100, 0};
    ASSERT_EQ(VXS_raster_bitmap_set_range(b.get(), &rect, 1), 0);
    EXPECT_EQ(cells(b.get()), "1111/..../");
}

TEST(RasterBitmap, CopyPlacesSourceAtOffsetClippedToTarget)
{
    Bitmap source = make(3, 2, 1);
    ASSERT_EQ(VXS_raster_bitmap_set(source.get(), 1, 0, 0), 0);
    Bitmap target = make(4, 3);
    // The source reads 1.1/111/. At (2, 2) only its first two cells land inside the target, a set
    // one and a clear one.
    ASSERT_EQ(VXS_raster_bitmap_copy(target.get(), source.get(), 2, 2), 0);
    EXPECT_EQ(cells(target.get()), "..../..../..1./");
    // At (-1, -1) the source's row 0 and column 0 fall off, and its cells (1, 1) and (2, 1) land
    // on (0, 0) and (1, 0). The cell from the first copy stays.
    ASSERT_EQ(VXS_raster_bitmap_copy(target.get(), source.get(), -1, -1), 0);
    EXPECT_EQ(cells(target.get()), "11../..../..1./");
}

TEST(RasterBitmap, CopyOfAlignedRowsMatchesBitByBit)
{
    /* 16-cell rows at offset 8: whole bytes on both sides, and clearing cells too. */
    Bitmap source = make(16, 2);
    for (int32_t x = 0; x < 16; x += 3)
        VXS_raster_bitmap_set(source.get(), x, 1, 1);
    // The target starts full, so that clear source cells show as cleared; row 0 of the source is
    // all clear.
    Bitmap target = make(32, 2, 1);
    ASSERT_EQ(VXS_raster_bitmap_copy(target.get(), source.get(), 8, 0), 0);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 32; ++x) {
            // Columns 8 to 23 must equal the source, and the columns on both sides must keep their
            // 1.
            const int32_t want =
                x >= 8 && x < 24 ? VXS_raster_bitmap_test(source.get(), x - 8, y) : 1;
            EXPECT_EQ(VXS_raster_bitmap_test(target.get(), x, y), want) << x << "," << y;
        }
}

TEST(RasterBitmap, FullAndEmptyIgnoreThePaddingBits)
{
    Bitmap b = make(3, 3);
    const VXS_raster_rect all{0, 0, 2, 2};
    VXS_raster_bitmap_set_range(b.get(), &all, 1);
    // Of byte 1 only the top bit is a cell, the ninth; the other seven are padding. The bytes are
    // set by hand to give the padding each state whatever the functions leave there.
    b->data[1] = 0x80; /* padding bits clear */
    EXPECT_EQ(VXS_raster_bitmap_is_full(b.get()), 1);
    b->data[1] = 0xFF;
    EXPECT_EQ(VXS_raster_bitmap_is_full(b.get()), 1);
    VXS_raster_bitmap_reset(b.get(), 0);
    b->data[1] = 0x7F; /* only padding bits set */
    EXPECT_EQ(VXS_raster_bitmap_is_empty(b.get()), 1);
    EXPECT_EQ(VXS_raster_bitmap_is_full(b.get()), 0);
    VXS_raster_bitmap_set(b.get(), 1, 0, 1);
    EXPECT_EQ(VXS_raster_bitmap_is_empty(b.get()), 0);
}

TEST(RasterBitmap, SetBufferNeedsABufferOfTheByteCount)
{
    Bitmap b = make(3, 3);
    unsigned char one[1] = {0};
    testing::internal::CaptureStderr();
    // 9 bits need 2 bytes, so a buffer of 1 is refused and a message goes to stderr, which is
    // captured to compare it.
    EXPECT_EQ(VXS_raster_bitmap_set_buffer(b.get(), one, 1), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "VXS_raster_bitmap_set_buffer() failed.\n");
    unsigned char two[2] = {0xFF, 0x80};
    // The bitmap points at the given buffer instead of copying it. Its own data is remembered and
    // put back at the end, because the owning pointer frees whatever data points at and two is a
    // local array.
    unsigned char* own = b->data;
    ASSERT_EQ(VXS_raster_bitmap_set_buffer(b.get(), two, 2), 0);
    EXPECT_EQ(VXS_raster_bitmap_is_full(b.get()), 1);
    b->data = own;
}

TEST(RasterBitmap, SerializedFormHasLittleEndianHeaderAndRoundTrips)
{
    Bitmap b = make(3, 3);
    VXS_raster_bitmap_set(b.get(), 0, 0, 1);
    VXS_raster_bitmap_set(b.get(), 2, 2, 1);
    unsigned char* bytes = nullptr;
    int32_t length = 0;
    ASSERT_EQ(VXS_raster_bitmap_serialize(b.get(), &bytes, &length), 0);
    const std::vector<unsigned char> got(bytes, bytes + length);
    // Five 4-byte numbers, low byte first, starting with 9 bits, 2 bytes and the two sides of 3,
    // then the data: cell (0, 0) is the top bit of byte 0 and cell (2, 2) the top bit of byte 1.
    const std::vector<unsigned char> want = {9, 0, 0, 0, 2, 0, 0, 0, 3,    0,   0,
                                             0, 3, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x80};
    EXPECT_EQ(got, want);
    Bitmap back(VXS_raster_bitmap_deserialize(bytes, length, 3, 3));
    ASSERT_TRUE(back);
    EXPECT_EQ(cells(back.get()), cells(b.get()));
    // The serialized bytes belong to the caller and come from malloc, so free releases them, not
    // delete.
    std::free(bytes);
    EXPECT_EQ(VXS_raster_bitmap_serialize(b.get(), nullptr, &length), -65);
}

TEST(RasterBitmap, DeserializeRefusesMismatchedSizesAndCounts)
{
    Bitmap b = make(3, 3, 1);
    unsigned char* bytes = nullptr;
    int32_t length = 0;
    ASSERT_EQ(VXS_raster_bitmap_serialize(b.get(), &bytes, &length), 0);
    std::vector<unsigned char> good(bytes, bytes + length);
    std::free(bytes);
    // The sides asked for must match those in the header, even if the length is right for the
    // data.
    EXPECT_EQ(VXS_raster_bitmap_deserialize(good.data(), length, 3, 4), nullptr);
    EXPECT_EQ(VXS_raster_bitmap_deserialize(good.data(), length - 1, 3, 3), nullptr);
    // 10 bytes end inside the 20-byte header.
    EXPECT_EQ(VXS_raster_bitmap_deserialize(good.data(), 10, 3, 3), nullptr);
    std::vector<unsigned char> lying = good;
    // Byte 4 is the low byte of the stored byte count, which now claims 200 while only 2 data
    // bytes follow.
    lying[4] = 200; /* byte count that the length does not back */
    EXPECT_EQ(VXS_raster_bitmap_deserialize(lying.data(), length, 3, 3), nullptr);
}

TEST(RasterBitmap, DeserializeRefusesAnOverflowingBitmapBeforeAllocating)
{
    /* 65536 x 65536 cells: the bit count wraps to 0 in 32 bits. */
    const unsigned char header[20] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0};
    // The header is consistent with the wrapped product: bit and byte counts of 0, sides of 65536,
    // and no data after 20 bytes. Only a check of the multiplication itself can refuse it.
    EXPECT_EQ(VXS_raster_bitmap_deserialize(header, 20, 65536, 65536), nullptr);
}

}  // namespace
