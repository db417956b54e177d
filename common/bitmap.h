/*
 * common/bitmap.h
 *    Growable sets of numbered bits with a fast scan for the next set or clear bit.
 *
 * INTERFACE ROUTINES
 *    VXS_Bitmap_Create   - new bit set, every bit at one value
 *    VXS_Bitmap_Clear    - sets every bit to one value
 *    VXS_Bitmap_Test     - reads one bit
 *    VXS_Bitmap_Set      - writes one bit
 *    VXS_Bitmap_MaxBits  - number of bits
 *    VXS_Bitmap_Scan     - first bit at or after an index that has a wanted value
 *    VXS_Bitmap_ReSize   - grows or shrinks the set
 *    VXS_Bitmap_Destroy  - frees the set
 *
 * NOTES
 *    Bit i lies in word i / 32 under mask 1 << (i % 32), least significant bit first. The bits of
 *    the last word beyond num_bits are padding: they may hold anything and are never reported.
 *    A bit set comes from VXS_Bitmap_Create and is freed with VXS_Bitmap_Destroy (or by resizing
 *    it to 0 bits).
 */
#ifndef COMMON_BITMAP_H
#define COMMON_BITMAP_H

#include <stdint.h>

#include "zyl_export.h"

typedef struct VXS_Bitmap {
    int32_t num_bits;  /* bits in the set */
    int32_t num_words; /* (num_bits + 31) / 32 */
    uint32_t* words;   /* num_words words, owned by the set */
} VXS_Bitmap;

ZYL_BEGIN_DECLS

/* A new bit set of num_bits bits, all set when value is non-zero, else all clear; NULL for
 * num_bits <= 0 or without memory. Caller frees with VXS_Bitmap_Destroy. */
ZYLSHARED_API VXS_Bitmap* VXS_Bitmap_Create(int32_t num_bits, /* size of the set */
                                            int32_t value);   /* initial value of every bit */

/* Sets every bit (value non-zero) or clears every bit. */
ZYLSHARED_API void VXS_Bitmap_Clear(VXS_Bitmap* bitmap, int32_t value);

/* Non-zero when bit index is set. An index outside 0..num_bits-1 prints
 * "Bitmap range exceeded: ..." to standard error and gives 0. */
ZYLSHARED_API int32_t VXS_Bitmap_Test(const VXS_Bitmap* bitmap, int32_t index);

/* Sets (value non-zero) or clears bit index; 0, or -1 for an index outside the set. */
ZYLSHARED_API int32_t VXS_Bitmap_Set(VXS_Bitmap* bitmap, int32_t index, int32_t value);

/* The number of bits of the set. */
ZYLSHARED_API int32_t VXS_Bitmap_MaxBits(const VXS_Bitmap* bitmap);

/* The smallest index at or after start whose bit equals wanted (0, or non-zero for 1);
 * -1 when there is none or start lies outside the set. */
ZYLSHARED_API int32_t VXS_Bitmap_Scan(const VXS_Bitmap* bitmap, int32_t start, int32_t wanted);

/* Resizes the set to num_bits bits; bits added take value. Returns 0; -66 for a negative count;
 * -13 when the words cannot be grown (the set is unchanged). A count of 0 destroys the set: the
 * caller must drop its pointer. */
ZYLSHARED_API int32_t VXS_Bitmap_ReSize(VXS_Bitmap* bitmap, int32_t num_bits, int32_t value);

/* Frees the words and the record; NULL is ignored. */
ZYLSHARED_API void VXS_Bitmap_Destroy(VXS_Bitmap* bitmap);

ZYL_END_DECLS

#endif /* COMMON_BITMAP_H */
