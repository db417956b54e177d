/*
 * common/comp_pixels.cpp
 *    Encoding of raster pixel data for storage and transfer: big-endian multi-byte pixels,
 *    then zlib compression when the pixel type asks for it.
 *
 * INTERFACE ROUTINES
 *    See common/comp_pixels.h (pixel type word and tile sections).
 *
 * NOTES
 *    Only compression kinds 0 and 1 are encoded or decoded: data of any other kind could not
 *    be read back, so it is refused (-1) instead of being passed through.
 *    A failed deflate restores the byte order, so the caller's data is as before the call.
 */
#include "common/comp_pixels.h"

#include <cstdio>
#include <cstring>

#include "common/zylmisc.h"
#include "vx_codes.h"

namespace {

/* Reverses the bytes of each Size-byte pixel with one byte swap of the whole word. */
template <typename Word>
void reverse_words(unsigned char* target, const unsigned char* source, int32_t pixel_bytes)
{
    // A tail shorter than one word is left untouched; the callers that reorder pixels have checked
    // that pixel_bytes is a whole number of them. Going through w and memcpy avoids unaligned
    // access and lets target equal source.
    for (int32_t i = 0; i + static_cast<int32_t>(sizeof(Word)) <= pixel_bytes;
         i += static_cast<int32_t>(sizeof(Word))) {
        Word w;
        std::memcpy(&w, source + i, sizeof w);
        if constexpr (sizeof(Word) == 2)
            w = __builtin_bswap16(w);
        else if constexpr (sizeof(Word) == 4)
            w = __builtin_bswap32(w);
        else
            w = __builtin_bswap64(w);
        std::memcpy(target + i, &w, sizeof w);
    }
}

// Handles the pixel sizes that have no byte swap of their own, such as 3 bytes for a depth of 24.
void reverse_any(unsigned char* target, const unsigned char* source, int32_t pixel_bytes,
                 int32_t pixel_size)
{
    for (int32_t i = 0; i + pixel_size <= pixel_bytes; i += pixel_size) {
        // Both bytes of a pair are read before either is written, so reversing in place works. The
        // loop includes lo == hi so that the middle byte of an odd-sized pixel also reaches a
        // separate target: with size 3 the pairs are 0/2, then 1/1.
        for (int32_t lo = 0, hi = pixel_size - 1; lo <= hi; ++lo, --hi) {
            const unsigned char a = source[i + lo];
            const unsigned char b = source[i + hi];
            target[i + lo] = b;
            target[i + hi] = a;
        }
    }
}

bool valid_kind(int32_t kind)
{
    return kind == zyl_raster::compression_none || kind == zyl_raster::compression_zlib;
}

// pixel_size must be above 0 because it divides. With a length of 10 and a size of 4, 8 pixel
// bytes pass (2 bytes follow the pixels), while 6 fail on the remainder and 12 on the length.
bool whole_pixels(int32_t pixel_bytes, int32_t pixel_size, int32_t length)
{
    return pixel_bytes >= 0 && pixel_bytes <= length && pixel_bytes % pixel_size == 0;
}

int32_t invalid_length(const char* message)
{
    VXS_print_debug(stderr, "%s", message);
    return VX_OPERATION_FAILED;
}

}  // namespace

void zyl_raster::reverse_pixels(unsigned char* target, const unsigned char* source,
                                int32_t pixel_bytes, int32_t pixel_size, int32_t total)
{
    if (pixel_size <= 1) {
        /* Nothing to reverse: the whole area is copied. */
        if (target != source && total > 0)
            std::memmove(target, source, static_cast<size_t>(total));
        return;
    }
    switch (pixel_size) {
    case 2:
        reverse_words<uint16_t>(target, source, pixel_bytes);
        break;
    case 4:
        reverse_words<uint32_t>(target, source, pixel_bytes);
        break;
    case 8:
        reverse_words<uint64_t>(target, source, pixel_bytes);
        break;
    default:
        reverse_any(target, source, pixel_bytes, pixel_size);
        break;
    }
    // In place, the bytes after the pixels already lie where they belong.
    if (target != source && total > pixel_bytes)
        std::memcpy(target + pixel_bytes, source + pixel_bytes,
                    static_cast<size_t>(total - pixel_bytes));
}

int32_t VXS_pixel_data_encode(void* data, int32_t* length, int32_t pixel_bytes,
                              int32_t pixel_type, void* scratch, int32_t scratch_size,
                              VXS_ZIP_STREAM* deflate_stream)
{
    if (data == nullptr || length == nullptr)
        return VX_INVALID_POINTER;
    const int32_t kind = zyl_raster::compression_kind(pixel_type);
    // Refused before any byte is changed, so nothing has to be undone here.
    if (!valid_kind(kind) || *length < 0)
        return VX_OPERATION_FAILED;
    auto* bytes = static_cast<unsigned char*>(data);
    const int32_t pixel_size = zyl_raster::reordered_pixel_size(pixel_type);
    // With a size of 0 the pixels keep their order and pixel_bytes is not looked at.
    if (pixel_size > 0) {
        if (!whole_pixels(pixel_bytes, pixel_size, *length))
            return invalid_length("VXS_pixel_data_encode: invalid pixel data length.\n");
        zyl_raster::reverse_pixels(bytes, bytes, pixel_bytes, pixel_size, pixel_bytes);
    }
    if (kind == zyl_raster::compression_none)
        return 0;
    // packed goes in as the room in scratch and comes back as the compressed length. A null
    // scratch counts as a failed deflate, so the caller gets -1 for it, not -65.
    int32_t packed = scratch_size;
    const int32_t rc = scratch == nullptr ? VX_INVALID_POINTER
                                          : VXS_deflate(deflate_stream, scratch, &packed, data,
                                                        *length);
    if (rc != 0) {
        VXS_print_debug(stderr, "VXS_deflate: %d\n", rc);
        // Reversing twice gives the original bytes, and data has not yet been overwritten with the
        // compressed form, so the same call undoes the first one.
        if (pixel_size > 0)
            zyl_raster::reverse_pixels(bytes, bytes, pixel_bytes, pixel_size, pixel_bytes);
        return VX_OPERATION_FAILED;
    }
    // packed can exceed the old *length, since deflate enlarges data that does not compress.
    std::memcpy(data, scratch, static_cast<size_t>(packed));
    *length = packed;
    return 0;
}

int32_t VXS_pixel_data_decode(const void* source, int32_t* length, void* target,
                              int32_t target_size, int32_t pixel_bytes, int32_t pixel_type,
                              void* scratch, int32_t scratch_size, VXS_ZIP_STREAM* inflate_stream)
{
    if (source == nullptr || length == nullptr || target == nullptr)
        return VX_INVALID_POINTER;
    const int32_t kind = zyl_raster::compression_kind(pixel_type);
    if (!valid_kind(kind) || *length < 0)
        return VX_OPERATION_FAILED;
    const int32_t pixel_size = zyl_raster::reordered_pixel_size(pixel_type);
    const auto* from = static_cast<const unsigned char*>(source);
    int32_t decoded = *length;
    if (kind == zyl_raster::compression_zlib) {
        /* Inflate straight into the target when no reordering follows. */
        void* inflated = pixel_size > 0 ? scratch : target;
        decoded = pixel_size > 0 ? scratch_size : target_size;
        const int32_t rc = inflated == nullptr ? VX_INVALID_POINTER
                                               : VXS_inflate(inflate_stream, inflated, &decoded,
                                                             source, *length);
        if (rc != 0) {
            VXS_print_debug(stderr, "VXS_inflate: %d\n", rc);
            return VX_OPERATION_FAILED;
        }
        // The inflate was already bounded by target_size, so the checks below are not needed on
        // this path.
        if (pixel_size == 0) {
            *length = decoded;
            return 0;
        }
        from = static_cast<const unsigned char*>(inflated);
    }
    // The bound is the inflated length, not the stored one: 100 stored bytes that inflate to 520
    // allow 512 pixel bytes of size 4, and the last 8 are copied as they are.
    if (pixel_size > 0 && !whole_pixels(pixel_bytes, pixel_size, decoded))
        return invalid_length("VXS_pixel_data_decode: invalid pixel data length.\n");
    // Needed for stored data and for data inflated into scratch, which may be larger than target;
    // *length is still unchanged here.
    if (decoded > target_size)
        return VX_OPERATION_FAILED;
    auto* to = static_cast<unsigned char*>(target);
    if (pixel_size > 0)
        zyl_raster::reverse_pixels(to, from, pixel_bytes, pixel_size, decoded);
    else if (to != from)
        std::memmove(to, from, static_cast<size_t>(decoded));
    *length = decoded;
    return 0;
}
