/*
 * common/bitmap.cpp
 *    Growable sets of numbered bits with a fast scan for the next set or clear bit.
 *
 * INTERFACE ROUTINES
 *    VXS_Bitmap_Create, VXS_Bitmap_Clear, VXS_Bitmap_Test, VXS_Bitmap_Set, VXS_Bitmap_MaxBits,
 *    VXS_Bitmap_Scan, VXS_Bitmap_ReSize, VXS_Bitmap_Destroy (see bitmap.h)
 *
 * NOTES
 *    The record and its words come from malloc/realloc, the heap every deliverable shares.
 */
#include "common/bitmap.h"

#include <bit>
#include <cstdio>
#include <cstdlib>

#include "vx_codes.h"

namespace {

constexpr int32_t kBitsPerWord = 32;
constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

int32_t words_for(int32_t num_bits)
{
    return static_cast<int32_t>((static_cast<int64_t>(num_bits) + kBitsPerWord - 1) / kBitsPerWord);
}

uint32_t fill_word(int32_t value)
{
    return value ? kAllOnes : 0u;
}

uint32_t bit_mask(int32_t index)
{
    return 1u << (index % kBitsPerWord);
}

void fill_words(uint32_t* words, int32_t from, int32_t to, int32_t value)
{
    for (int32_t w = from; w < to; ++w)
        words[w] = fill_word(value);
}

bool in_range(const VXS_Bitmap* bitmap, int32_t index)
{
    return index >= 0 && index < bitmap->num_bits;
}

/* The word with the wanted bits turned into ones, so that a match is any one bit. */
uint32_t matches_in(uint32_t word, int32_t wanted)
{
    return wanted ? word : ~word;
}

/* Index of the lowest one bit of the matches of word w, or -1 when it is padding. */
int32_t match_index(const VXS_Bitmap* bitmap, int32_t w, uint32_t matches)
{
    const int64_t index = static_cast<int64_t>(w) * kBitsPerWord + std::countr_zero(matches);
    return index < bitmap->num_bits ? static_cast<int32_t>(index) : -1;
}

}  // namespace

VXS_Bitmap* VXS_Bitmap_Create(int32_t num_bits, int32_t value)
{
    if (num_bits <= 0)
        return nullptr;
    auto* bitmap = static_cast<VXS_Bitmap*>(std::malloc(sizeof(VXS_Bitmap)));
    if (!bitmap)
        return nullptr;
    bitmap->num_bits = num_bits;
    bitmap->num_words = words_for(num_bits);
    bitmap->words = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * bitmap->num_words));
    if (!bitmap->words) {
        std::free(bitmap);
        return nullptr;
    }
    VXS_Bitmap_Clear(bitmap, value);
    return bitmap;
}

void VXS_Bitmap_Clear(VXS_Bitmap* bitmap, int32_t value)
{
    if (bitmap)
        fill_words(bitmap->words, 0, bitmap->num_words, value);
}

int32_t VXS_Bitmap_Test(const VXS_Bitmap* bitmap, int32_t index)
{
    if (!bitmap)
        return 0;
    if (!in_range(bitmap, index)) {
        std::fprintf(stderr, "Bitmap range exceeded: testing bit %d out of %d\n", index, bitmap->num_bits);
        return 0;
    }
    return (bitmap->words[index / kBitsPerWord] & bit_mask(index)) != 0;
}

int32_t VXS_Bitmap_Set(VXS_Bitmap* bitmap, int32_t index, int32_t value)
{
    if (!bitmap || !in_range(bitmap, index))
        return -1;
    if (value)
        bitmap->words[index / kBitsPerWord] |= bit_mask(index);
    else
        bitmap->words[index / kBitsPerWord] &= ~bit_mask(index);
    return 0;
}

int32_t VXS_Bitmap_MaxBits(const VXS_Bitmap* bitmap)
{
    return bitmap ? bitmap->num_bits : 0;
}

int32_t VXS_Bitmap_Scan(const VXS_Bitmap* bitmap, int32_t start, int32_t wanted)
{
    if (!bitmap || !in_range(bitmap, start))
        return -1;
    int32_t w = start / kBitsPerWord;
    const uint32_t first = matches_in(bitmap->words[w], wanted) & (kAllOnes << (start % kBitsPerWord));
    if (first)
        return match_index(bitmap, w, first);
    /* Whole words without a match are skipped; the first other word is searched from bit 0. */
    for (++w; w < bitmap->num_words; ++w) {
        const uint32_t matches = matches_in(bitmap->words[w], wanted);
        if (matches)
            return match_index(bitmap, w, matches);
    }
    return -1;
}

int32_t VXS_Bitmap_ReSize(VXS_Bitmap* bitmap, int32_t num_bits, int32_t value)
{
    if (!bitmap)
        return VX_INVALID_POINTER;
    if (num_bits < 0)
        return VX_INVALID_PARAM_VALUE;
    if (num_bits == 0) {
        VXS_Bitmap_Destroy(bitmap);
        return 0;
    }
    if (num_bits == bitmap->num_bits)
        return 0;
    const int32_t old_bits = bitmap->num_bits;
    const int32_t old_words = bitmap->num_words;
    const int32_t new_words = words_for(num_bits);
    if (new_words != old_words) {
        void* grown = std::realloc(bitmap->words, sizeof(uint32_t) * new_words);
        if (!grown)
            return VX_OUT_OF_CLMEM;
        bitmap->words = static_cast<uint32_t*>(grown);
        bitmap->num_words = new_words;
    }
    bitmap->num_bits = num_bits;
    if (num_bits > old_bits) {
        /* The old last word's padding becomes real bits: give them the new value. */
        const int64_t old_end = static_cast<int64_t>(old_words) * kBitsPerWord;
        for (int64_t i = old_bits; i < old_end && i < num_bits; ++i)
            VXS_Bitmap_Set(bitmap, static_cast<int32_t>(i), value);
        fill_words(bitmap->words, old_words, new_words, value);
    }
    return 0;
}

void VXS_Bitmap_Destroy(VXS_Bitmap* bitmap)
{
    if (!bitmap)
        return;
    std::free(bitmap->words);
    std::free(bitmap);
}
