/*
 * common/comp_ftr.h
 *    The compressed feature: the byte string in which every shape travels and is stored, with
 *    its variable-length integers (varLONG), the sizing of a shape's buffer, the encoder, the
 *    decoder and the values recomputed after decoding.
 *
 * INTERFACE ROUTINES
 *    VXS_encode_varLONG               - writes one varLONG
 *    VXS_decode_varLONG               - reads one varLONG
 *    VXS_size_varLONG_array           - bytes an array of values takes as varLONGs
 *    VXS_comp_feature_alloc           - sizes a shape's arrays and buffer for n points
 *    VXS_comp_feature_alloc_by_size   - makes the buffer hold at least a number of bytes
 *    VXS_comp_feature_free            - frees arrays, buffer, annotation and CAD data of a shape
 *    VXS_feature_compress             - encodes a shape into its buffer
 *    VXS_feature_uncompress           - decodes a shape's buffer into the shape
 *    VXS_feature_uncompress_received  - the same, bounded by the bytes actually received
 *    VXS_calc_notransmit_fields       - recomputes area, length and envelope
 *    VXS_get_compressed_buffer_size   - L + 8 from the buffer's leading varLONG
 *    VXS_get_compressed_anno_cad      - where the annotation and CAD blocks lie in the buffer
 *    VXS_comp_feature_has_anno, _has_cad, _has_3D, _has_measure - what shape and buffer carry
 *
 * NOTES
 *    varLONG, a signed 32-bit value in 1 to 5 bytes:
 *      first byte   bit 7 another byte follows, bit 6 negative, bits 0-5 the magnitude's low 6 bits
 *      next bytes   bit 7 another byte follows, bits 0-6 the next 7 bits of the magnitude
 *    Magnitudes below 64 take one byte, below 8192 two, below 2^20 three, below 2^27 four, else
 *    five. Zero is the single byte 00. -2^31 has no encoding (its magnitude does not fit).
 *
 *    COMPRESSED_FEATURE, L + 8 bytes, host (little-endian) order:
 *      OFFSET  SIZE  DESCRIPTION
 *         0    1-5   varLONG L: bytes from offset 8 to the end; header bytes after it are unused
 *         5      1   feature flags: 1 Z values, 2 measures, 4 annotation block, 8 CAD block
 *         6      1   annotation flags (0 without annotation): 1 leader, 2 leader Z, 4 leader
 *                    measures, 8 placement, 0x10 placement Z, 0x20 placement measures
 *         7      1   unused
 *         8      -   n pairs varLONG x, y; point 0 absolute, point i as x[i]-x[i-1], y[i]-y[i-1]
 *                    with flag 1: n Z values, coded the same way
 *                    with flag 2: n measures, coded the same way
 *                    with flag 4: the annotation block
 *                    with flag 8: varLONG k, then k bytes of CAD data
 *    The point count n is not in the buffer; it travels beside it and is set in the shape
 *    (numofpts) before decoding. Unused header bytes are written as zero.
 *
 *    Annotation block: varLONG level, symbol, justification; varLONG 1 or 0 for the alignment
 *    record; the 104-byte alignment record (see anno.h) when present; height, gap_ratio,
 *    x_offset, y_offset as little-endian IEEE doubles; with annotation flag 1 the leader and
 *    with flag 8 the placement, each as varLONG entity type, varLONG point count m, m coded
 *    pairs, then m coded Z values and m coded measures as its flags say. The annotation text
 *    travels beside the buffer.
 *
 *    The encoder computes differences as it writes and leaves the shape unchanged, so encoding
 *    twice gives the same bytes; it refuses -2^31 and differences beyond +-(2^31 - 1) with -27.
 *    The decoder reads only inside L + 8, which must fit the bytes received and the buffer's
 *    capacity; it checks that the announced points can be there before it allocates, and refuses
 *    a varLONG of more than 5 bytes, an L past the buffer and sums outside the int32 range with
 *    -27. Bytes after what the flags announce are ignored.
 *
 *    Ownership: the shape owns its compressed buffer (malloc'd, data_capacity bytes), its
 *    annotation record and its CAD record; VXS_comp_feature_free releases them with its arrays.
 */
#ifndef COMMON_COMP_FTR_H
#define COMMON_COMP_FTR_H

#include <stdint.h>

#include "common/anno.h"
#include "geom/qmgeom.h"
#include "zyl_export.h"

#define VX_COMPRESSED_HEADER_SIZE 8

/* The CAD data record behind a VX_CAD handle. */
struct CAD_STRUCT {
    char tag[4];          /* "CaD" while valid, "dAc" once freed */
    int32_t length;       /* bytes of CAD data held; 0 empty */
    int32_t size;         /* bytes allocated for data */
    unsigned char* data;  /* malloc'd, or NULL */
};

#ifndef ZYL_CAD_HANDLE_DECLARED
#define ZYL_CAD_HANDLE_DECLARED
typedef struct CAD_STRUCT* VX_CAD;
#endif

ZYL_BEGIN_DECLS

/* Writes value as a varLONG at out (room for 5 bytes) and returns the position after it; NULL,
 * writing nothing, for -2^31. */
ZYLSHARED_API unsigned char* VXS_encode_varLONG(int32_t value, unsigned char* out);

/* Reads one varLONG at in into *value and returns the position after it. It reads at most 5
 * bytes; NULL (and *value 0) for a varLONG longer than 5 bytes or a magnitude above 2^31 - 1.
 * The caller guarantees that the bytes up to the end of the value are readable. */
ZYLSHARED_API unsigned char* VXS_decode_varLONG(const unsigned char* in, int32_t* value);

/* The bytes that count values take as varLONGs (0 for a count of 0 or below). */
ZYLSHARED_API int32_t VXS_size_varLONG_array(const int32_t* values, int32_t count);

/* With allocate_shape 1, first has the geometry library give the shape arrays for num_points
 * (Z with eflags 0x10000, measures with 0x80000; its code mapped); then makes sure the buffer
 * holds the worst case of num_points points (kept when it does, else sized for 50 more).
 * 0, -65, -66 (negative count), -999. */
ZYLSHARED_API int32_t VXS_comp_feature_alloc(FEATURE_STRUCT* shape, int32_t num_points, int32_t eflags,
                                             int32_t allocate_shape);

/* Makes sure the buffer holds at least size bytes (else size + 500, + 750 instead with Z,
 * + 250 with measures). 0, -65, -66 (negative size), -999 (the shape then has no buffer). */
ZYLSHARED_API int32_t VXS_comp_feature_alloc_by_size(FEATURE_STRUCT* shape, int32_t eflags, int32_t size);

/* Frees points, Z, measures, buffer, annotation and CAD record of the shape and clears their
 * fields, the point count, the allocated count and the capacity. 0, -65. */
ZYLSHARED_API int32_t VXS_comp_feature_free(FEATURE_STRUCT* shape);

/* Encodes the shape into its buffer (grown when needed): Z with eflags 0x10000, measures with
 * 0x80000, the annotation with 0x200000, CAD data with 0x400000, each when the shape has it.
 * 0, -65, -27 (a value without encoding, or more than an int32 length), -71 (invalid
 * annotation record), -125 (CAD record without its data), -999. */
ZYLSHARED_API int32_t VXS_feature_compress(FEATURE_STRUCT* shape, int32_t eflags);

/* Decodes the buffer into the shape, whose numofpts is set; with geometry_only set, annotation
 * and CAD data are left alone. Z values absent from the buffer become 0, measures -1.
 * 0, -65, -27 (malformed buffer), -999, mapped geometry codes. */
ZYLSHARED_API int32_t VXS_feature_uncompress(int32_t geometry_only, FEATURE_STRUCT* shape);

/* VXS_feature_uncompress of a buffer of which bytes_received bytes are valid. */
ZYLSHARED_API int32_t VXS_feature_uncompress_received(int32_t geometry_only, FEATURE_STRUCT* shape,
                                                      int32_t bytes_received);

/* Recomputes area and length by entity kind, then the envelope; the mapped code of the
 * envelope computation (-65 without shape). */
ZYLSHARED_API int32_t VXS_calc_notransmit_fields(FEATURE_STRUCT* shape);

/* L + 8 from the buffer's leading varLONG; 0 without shape or buffer, -27 for a malformed length. */
ZYLSHARED_API int32_t VXS_get_compressed_buffer_size(const FEATURE_STRUCT* shape);

/* The address and length of the annotation and CAD blocks in the buffer (what follows the
 * measures); NULL and 0 when the buffer has neither or there is no buffer. 0, -65, -27. */
ZYLSHARED_API int32_t VXS_get_compressed_anno_cad(const FEATURE_STRUCT* shape, unsigned char** address,
                                                  int32_t* length);

/* 1 when the shape has an annotation record (CAD record with data, Z array, measure array) and a
 * buffer whose feature flags have 4 (8, 1, 2); else 0. */
ZYLSHARED_API int32_t VXS_comp_feature_has_anno(const FEATURE_STRUCT* shape);
ZYLSHARED_API int32_t VXS_comp_feature_has_cad(const FEATURE_STRUCT* shape);
ZYLSHARED_API int32_t VXS_comp_feature_has_3D(const FEATURE_STRUCT* shape);
ZYLSHARED_API int32_t VXS_comp_feature_has_measure(const FEATURE_STRUCT* shape);

ZYL_END_DECLS

#endif /* COMMON_COMP_FTR_H */
