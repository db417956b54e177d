/*
 * common/comp_pixels.h
 *    Encoding of raster pixel data for storage and transfer: big-endian multi-byte pixels,
 *    then zlib compression when the pixel type asks for it.
 *
 * INTERFACE ROUTINES
 *    VXS_pixel_data_encode  - in place: pixels to big-endian, then deflate
 *    VXS_pixel_data_decode  - into a target: inflate, then pixels to host order
 *
 * NOTES
 *    Pixel type word (of a band and of each tile):
 *      BITS    DESCRIPTION
 *      10-15   compression kind: 0 none, 1 zlib (others are invalid)
 *      16-31   pixel type code = depth << 3 | 1 signed | 2 float; bits 19-31 the depth in bits
 *    Pixels are multi-byte when the depth is above 8 and a multiple of 8 (16, 32, 64); such
 *    pixels have their bytes reversed (host order is little-endian, stored order big-endian).
 *    A tile is a pixel section (the first pixel_bytes bytes) that may be followed by a mask
 *    section; only the pixel section is reordered, the whole tile is compressed.
 *
 *    The zyl_raster namespace holds the byte-order helpers that the raster modules share; they
 *    are internal to the library and not exported.
 */
#ifndef COMMON_COMP_PIXELS_H
#define COMMON_COMP_PIXELS_H

#include <stdint.h>

#include "common/zip.h"
#include "zyl_export.h"

ZYL_BEGIN_DECLS

/*
 * Encodes the *length bytes of data in place. For multi-byte pixels the first pixel_bytes
 * bytes are reversed pixel by pixel; with compression kind 1 the whole length is then deflated
 * into scratch (at most scratch_size bytes) and copied back over data, and *length becomes
 * the compressed length: data must have room for that many bytes (at most scratch_size).
 * 0; -65 without data or length; -1 when pixel_bytes is negative, beyond *length or not a
 * whole number of pixels ("VXS_pixel_data_encode: invalid pixel data length.\n"), for an
 * invalid compression kind, or when deflating fails ("VXS_deflate: %d\n"); after a failure
 * data and *length are as before the call.
 */
ZYLSHARED_API int32_t VXS_pixel_data_encode(void* data, int32_t* length, int32_t pixel_bytes,
                                            int32_t pixel_type, void* scratch,
                                            int32_t scratch_size, VXS_ZIP_STREAM* deflate_stream);

/*
 * Decodes the *length bytes of source into target (target_size bytes); *length becomes the
 * decoded length. Kind 1 inflates first: into target directly when no reordering applies,
 * else into scratch (at most scratch_size bytes); multi-byte pixels are then reversed into
 * target and bytes beyond pixel_bytes copied unchanged. source and target may be the same
 * area when nothing is inflated. 0; -65 without source, length or target; -1 when the
 * decoded data does not fit target, pixel_bytes is negative, beyond the decoded length or not
 * a whole number of pixels ("VXS_pixel_data_decode: invalid pixel data length.\n"), for an
 * invalid compression kind, or when inflating fails ("VXS_inflate: %d\n").
 */
ZYLSHARED_API int32_t VXS_pixel_data_decode(const void* source, int32_t* length, void* target,
                                            int32_t target_size, int32_t pixel_bytes,
                                            int32_t pixel_type, void* scratch,
                                            int32_t scratch_size, VXS_ZIP_STREAM* inflate_stream);

ZYL_END_DECLS

#ifdef __cplusplus

#include <cstring>

namespace zyl_raster {

constexpr int32_t compression_none = 0;
constexpr int32_t compression_zlib = 1;

inline int32_t compression_kind(int32_t pixel_type)
{
    return static_cast<int32_t>((static_cast<uint32_t>(pixel_type) >> 10) & 0x3F);
}

inline int32_t pixel_depth(int32_t pixel_type)
{
    return static_cast<int32_t>(static_cast<uint32_t>(pixel_type) >> 19);
}

/* Bytes per pixel when the pixels are reordered (depth above 8, a multiple of 8), else 0. */
inline int32_t reordered_pixel_size(int32_t pixel_type)
{
    const int32_t depth = pixel_depth(pixel_type);
    return depth > 8 && depth % 8 == 0 ? depth / 8 : 0;
}

/* Copies total bytes from source to target, reversing the bytes of each pixel_size-byte pixel
 * of the first pixel_bytes bytes; the rest is copied unchanged. A pixel_size of 0 or 1 copies
 * everything. source may equal target. */
void reverse_pixels(unsigned char* target, const unsigned char* source, int32_t pixel_bytes,
                    int32_t pixel_size, int32_t total);

inline uint32_t load_be_u32(const unsigned char* p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

inline int32_t load_be32(const unsigned char* p)
{
    return static_cast<int32_t>(load_be_u32(p));
}

inline void store_be32(unsigned char* p, int32_t value)
{
    const auto v = static_cast<uint32_t>(value);
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

inline int32_t load_le32(const unsigned char* p)
{
    return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16
                                | uint32_t{p[3]} << 24);
}

inline void store_le32(unsigned char* p, int32_t value)
{
    const auto v = static_cast<uint32_t>(value);
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

/* IEEE 754 doubles, most significant byte first. */
inline double load_be_double(const unsigned char* p)
{
    const uint64_t bits = uint64_t{load_be_u32(p)} << 32 | load_be_u32(p + 4);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline void store_be_double(unsigned char* p, double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    store_be32(p, static_cast<int32_t>(static_cast<uint32_t>(bits >> 32)));
    store_be32(p + 4, static_cast<int32_t>(static_cast<uint32_t>(bits)));
}

}  // namespace zyl_raster

#endif /* __cplusplus */

#endif /* COMMON_COMP_PIXELS_H */
