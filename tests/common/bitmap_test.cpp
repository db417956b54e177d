/*
 * tests/common/bitmap_test.cpp
 *    Bit sets.
 *
 * Plan:
 *    BitmapLayout.*  word count and bit placement
 *    BitmapScan.*    next set or clear bit, word skipping, padding never reported
 *    BitmapResize.*  growing fills the new bits, shrinking keeps the words, errors
 *    BitmapRange.*   out-of-range indexes
 */
#include "common/bitmap.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Checks a bit set stored in 32-bit words: where a bit lands, how scans find the next set or clear
// bit, and what resizing does to old and new bits. The tests own their sets through BitmapPtr,
// whose deleter calls the destroy function, and look into the word array where the layout matters.
// Bits past the declared count may be ones, so a scan has to stop at the count and not at the end
// of the last word.
struct Destroy {
    void operator()(VXS_Bitmap* b) const { VXS_Bitmap_Destroy(b); }
};
using BitmapPtr = std::unique_ptr<VXS_Bitmap, Destroy>;

BitmapPtr make(int32_t bits, int32_t value)
{
    return BitmapPtr(VXS_Bitmap_Create(bits, value));
}

TEST(BitmapLayout, ThirtyThreeBitsTakeTwoWordsAndBit32IsBitZeroOfWordOne)
{
    auto b = make(33, 0);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->num_words, 2);
    EXPECT_EQ(VXS_Bitmap_MaxBits(b.get()), 33);
    // Bit 32 falls in word 32 / 32 = 1 at position 32 % 32 = 0, so that word then reads 1.
    ASSERT_EQ(VXS_Bitmap_Set(b.get(), 32, 1), 0);
    EXPECT_EQ(b->words[0], 0u);
    EXPECT_EQ(b->words[1], 1u);
    EXPECT_TRUE(VXS_Bitmap_Test(b.get(), 32));
    ASSERT_EQ(VXS_Bitmap_Set(b.get(), 32, 0), 0);
    EXPECT_FALSE(VXS_Bitmap_Test(b.get(), 32));
}

TEST(BitmapLayout, CreateRefusesEmptySetsAndClearFillsEveryWord)
{
    EXPECT_EQ(VXS_Bitmap_Create(0, 1), nullptr);
    EXPECT_EQ(VXS_Bitmap_Create(-3, 0), nullptr);
    auto b = make(40, 1);
    EXPECT_EQ(b->words[0], 0xFFFFFFFFu);
    VXS_Bitmap_Clear(b.get(), 0);
    EXPECT_EQ(b->words[0], 0u);
    EXPECT_EQ(b->words[1], 0u);
}

TEST(BitmapScan, ClearBitInAllOnesSet)
{
    auto b = make(40, 1);
    EXPECT_EQ(VXS_Bitmap_Scan(b.get(), 0, 0), -1);  // padding bits 40..63 are ones too
    // Bit 35 is bit 3 of word 1. The start index belongs to the scan: from 35 the answer is 35,
    // from 36 no clear bit is left.
    ASSERT_EQ(VXS_Bitmap_Set(b.get(), 35, 0), 0);
    EXPECT_EQ(VXS_Bitmap_Scan(b.get(), 0, 0), 35);
    EXPECT_EQ(VXS_Bitmap_Scan(b.get(), 35, 0), 35);
    EXPECT_EQ(VXS_Bitmap_Scan(b.get(), 36, 0), -1);
}

TEST(BitmapScan, SetBitAtWordBoundary)
{
    auto b = make(64, 0);
    // Bit 31 is the top bit of word 0, so a scan that starts at 32 must not look back into that
    // word.
    ASSERT_EQ(VXS_Bitmap_Set(b.get(), 31, 1), 0);
    EXPECT_EQ(VXS_Bitmap_Scan(b.get(), 31, 1), 31);
    EXPECT_EQ(VXS_Bitmap_Scan(b.get(), 32, 1), -1);
    EXPECT_EQ(VXS_Bitmap_Scan(b.get(), 0, 1), 31);
}

TEST(BitmapScan, SkipsWholeWordsAndIgnoresPaddingOfShrunkSet)
{
    auto b = make(200, 0);
    // Bit 150 is bit 22 of word 4. A scan from 3 passes the rest of word 0 and the empty words 1
    // to 3 before it gets there.
    ASSERT_EQ(VXS_Bitmap_Set(b.get(), 150, 1), 0);
    EXPECT_EQ(VXS_Bitmap_Scan(b.get(), 3, 1), 150);
    ASSERT_EQ(VXS_Bitmap_Set(b.get(), 199, 1), 0);
    // Shrinking keeps the old bit 199 in the padding of the last word: it is never reported.
    ASSERT_EQ(VXS_Bitmap_ReSize(b.get(), 170, 0), 0);
    EXPECT_EQ(VXS_Bitmap_Scan(b.get(), 151, 1), -1);
    EXPECT_EQ(VXS_Bitmap_Scan(b.get(), 170, 1), -1);  // start outside
    EXPECT_EQ(VXS_Bitmap_Scan(b.get(), -1, 1), -1);
}

TEST(BitmapResize, GrowWithinOneWordKeepsArrayAndSetsNewBits)
{
    auto b = make(10, 0);
    // 10 and 20 bits both fit in one word, so the address must stay the same and only bits 10 to
    // 19 take the new value.
    uint32_t* words = b->words;
    ASSERT_EQ(VXS_Bitmap_ReSize(b.get(), 20, 1), 0);
    EXPECT_EQ(b->words, words);
    EXPECT_EQ(b->num_words, 1);
    for (int32_t i = 0; i < 20; ++i)
        EXPECT_EQ(VXS_Bitmap_Test(b.get(), i) != 0, i >= 10) << i;
}

TEST(BitmapResize, GrowIntoNewWordFillsItWithTheValue)
{
    auto b = make(10, 0);
    ASSERT_EQ(VXS_Bitmap_ReSize(b.get(), 40, 1), 0);
    EXPECT_EQ(b->num_words, 2);
    EXPECT_EQ(b->words[1], 0xFFFFFFFFu);
    // Bits 0 to 9 keep their zeros, while bits 10 to 31 of the old word are filled as well, hence
    // the first set bit is 10.
    EXPECT_EQ(VXS_Bitmap_Scan(b.get(), 0, 1), 10);
    EXPECT_EQ(VXS_Bitmap_Scan(b.get(), 10, 0), -1);
    EXPECT_EQ(VXS_Bitmap_MaxBits(b.get()), 40);
}

TEST(BitmapResize, NegativeCountRefusedAndZeroDestroys)
{
    auto b = make(10, 0);
    EXPECT_EQ(VXS_Bitmap_ReSize(b.get(), -1, 0), -66);
    EXPECT_EQ(VXS_Bitmap_MaxBits(b.get()), 10);
    // A resize to 0 frees the set itself, so the smart pointer has to let go first or it would
    // destroy the set again.
    EXPECT_EQ(VXS_Bitmap_ReSize(b.release(), 0, 0), 0);  // freed: leak checker would catch it
    EXPECT_EQ(VXS_Bitmap_ReSize(nullptr, 5, 0), -65);
}

TEST(BitmapRange, TestOutsidePrintsAndGivesZeroSetOutsideFails)
{
    auto b = make(10, 1);
    testing::internal::CaptureStderr();
    // The set was created with ones, so this 0 is the out-of-range answer and not a stored bit.
    EXPECT_EQ(VXS_Bitmap_Test(b.get(), -1), 0);
    EXPECT_EQ(VXS_Bitmap_Test(b.get(), 10), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Bitmap range exceeded: testing bit -1 out of 10\n"
              "Bitmap range exceeded: testing bit 10 out of 10\n");
    EXPECT_EQ(VXS_Bitmap_Set(b.get(), 10, 1), -1);
    EXPECT_EQ(VXS_Bitmap_Set(b.get(), -1, 1), -1);
}

}  // namespace
