/*
 * common/raster_bitmap.cpp
 *    Raster mask bitmaps: which cells of a tile or band hold data, and their stored form.
 *
 * INTERFACE ROUTINES
 *    See common/raster_bitmap.h (layout of the bits and of the stored form).
 *
 * NOTES
 *    Runs of cells are handled a byte at a time wherever both ends allow it: a rectangle row or
 *    a copied row sets its leading bits one by one up to a byte boundary, then whole bytes,
 *    then the trailing bits. Sizes are computed in 64 bits so that no product overflows.
 */
#include "common/raster_bitmap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/comp_pixels.h"
#include "vx_codes.h"
#include "vx_signals.h"

namespace {

constexpr int32_t header_size = 20;

/* The bit count of a width x height bitmap, or -1 when a size is negative or it exceeds
 * INT32_MAX. */
int64_t bit_count(int32_t width, int32_t height)
{
    if (width < 0 || height < 0)
        return -1;
    const int64_t bits = int64_t{width} * height;
    return bits > INT32_MAX ? -1 : bits;
}

int32_t byte_count(int64_t bits)
{
    return static_cast<int32_t>((bits + 7) / 8);
}

unsigned char bit_mask(int64_t bit)
{
    return static_cast<unsigned char>(0x80u >> (bit % 8));
}

bool get_bit(const unsigned char* data, int64_t bit)
{
    return (data[bit / 8] & bit_mask(bit)) != 0;
}

void put_bit(unsigned char* data, int64_t bit, bool value)
{
    if (value)
        data[bit / 8] |= bit_mask(bit);
    else
        data[bit / 8] &= static_cast<unsigned char>(~bit_mask(bit));
}

/* Sets or clears count bits from bit first on. */
void fill_bits(unsigned char* data, int64_t first, int64_t count, bool value)
{
    int64_t bit = first;
    const int64_t end = first + count;
    for (; bit < end && bit % 8 != 0; ++bit)
        put_bit(data, bit, value);
    const int64_t whole = (end - bit) / 8;
    if (whole > 0) {
        std::memset(data + bit / 8, value ? 0xFF : 0, static_cast<size_t>(whole));
        bit += whole * 8;
    }
    for (; bit < end; ++bit)
        put_bit(data, bit, value);
}

/* Copies count bits from source bit from to target bit to; whole bytes once both positions
 * meet a byte boundary together. */
void copy_bits(unsigned char* target, int64_t to, const unsigned char* source, int64_t from,
               int64_t count)
{
    int64_t done = 0;
    if ((to - from) % 8 == 0) {
        for (; done < count && (to + done) % 8 != 0; ++done)
            put_bit(target, to + done, get_bit(source, from + done));
        const int64_t whole = (count - done) / 8;
        if (whole > 0) {
            std::memcpy(target + (to + done) / 8, source + (from + done) / 8,
                        static_cast<size_t>(whole));
            done += whole * 8;
        }
    }
    for (; done < count; ++done)
        put_bit(target, to + done, get_bit(source, from + done));
}

/* Whether the bits 0 .. num_bits - 1 all equal value: whole bytes first, then the last byte
 * bit by bit, so that padding bits never count. */
bool all_bits_equal(const VXS_raster_bitmap* bitmap, bool value)
{
    const int64_t whole = bitmap->num_bits / 8;
    const unsigned char full = value ? 0xFF : 0;
    for (int64_t i = 0; i < whole; ++i)
        if (bitmap->data[i] != full)
            return false;
    for (int64_t bit = whole * 8; bit < bitmap->num_bits; ++bit)
        if (get_bit(bitmap->data, bit) != value)
            return false;
    return true;
}

/* A record for a width x height bitmap whose data pointer is still unset, or null. */
VXS_raster_bitmap* new_record(int32_t width, int32_t height)
{
    const int64_t bits = bit_count(width, height);
    if (bits < 0)
        return nullptr;
    auto* bitmap = static_cast<VXS_raster_bitmap*>(std::calloc(1, sizeof(VXS_raster_bitmap)));
    if (bitmap == nullptr)
        return nullptr;
    bitmap->num_bits = static_cast<int32_t>(bits);
    bitmap->num_bytes = byte_count(bits);
    bitmap->width = width;
    bitmap->height = height;
    return bitmap;
}

/* malloc of at least one byte, so an empty bitmap still owns a distinct block. */
unsigned char* alloc_data(int32_t num_bytes)
{
    return static_cast<unsigned char*>(std::malloc(num_bytes > 0 ? num_bytes : 1));
}

}  // namespace

VXS_raster_bitmap* VXS_raster_bitmap_create(int32_t width, int32_t height,
                                            unsigned char* buffer, int32_t fill, int32_t value)
{
    VXS_raster_bitmap* bitmap = new_record(width, height);
    if (bitmap == nullptr)
        return nullptr;
    if (buffer != nullptr) {
        bitmap->data = buffer;
        if (fill)
            VXS_raster_bitmap_reset(bitmap, value);
        return bitmap;
    }
    bitmap->data = alloc_data(bitmap->num_bytes);
    if (bitmap->data == nullptr) {
        std::free(bitmap);
        return nullptr;
    }
    VXS_raster_bitmap_reset(bitmap, value);
    return bitmap;
}

void VXS_raster_bitmap_destroy(VXS_raster_bitmap* bitmap, int32_t free_data)
{
    if (bitmap == nullptr)
        return;
    if (free_data)
        std::free(bitmap->data);
    std::free(bitmap);
}

int32_t VXS_raster_bitmap_reset(VXS_raster_bitmap* bitmap, int32_t value)
{
    if (bitmap == nullptr)
        return VX_INVALID_POINTER;
    if (bitmap->num_bytes > 0)
        std::memset(bitmap->data, value ? 0xFF : 0, static_cast<size_t>(bitmap->num_bytes));
    return 0;
}

int32_t VXS_raster_bitmap_test(const VXS_raster_bitmap* bitmap, int32_t x, int32_t y)
{
    if (bitmap == nullptr || x < 0 || y < 0 || x >= bitmap->width || y >= bitmap->height)
        return 0;
    return get_bit(bitmap->data, x + int64_t{y} * bitmap->width) ? 1 : 0;
}

int32_t VXS_raster_bitmap_set(VXS_raster_bitmap* bitmap, int32_t x, int32_t y, int32_t value)
{
    if (bitmap == nullptr)
        return VX_INVALID_POINTER;
    const int64_t bit = x + int64_t{y} * bitmap->width;
    if (bit < 0 || bit >= bitmap->num_bits)
        return VX_OPERATION_FAILED;
    put_bit(bitmap->data, bit, value != 0);
    return 0;
}

int32_t VXS_raster_bitmap_set_range(VXS_raster_bitmap* bitmap, const VXS_raster_rect* rect,
                                    int32_t value)
{
    if (bitmap == nullptr || rect == nullptr)
        return VX_INVALID_POINTER;
    const int64_t minx = rect->minx < 0 ? 0 : rect->minx;
    const int64_t miny = rect->miny < 0 ? 0 : rect->miny;
    const int64_t maxx = rect->maxx >= bitmap->width ? bitmap->width - 1 : rect->maxx;
    const int64_t maxy = rect->maxy >= bitmap->height ? bitmap->height - 1 : rect->maxy;
    for (int64_t y = miny; y <= maxy && minx <= maxx; ++y)
        fill_bits(bitmap->data, y * bitmap->width + minx, maxx - minx + 1, value != 0);
    return 0;
}

int32_t VXS_raster_bitmap_copy(VXS_raster_bitmap* target, const VXS_raster_bitmap* source,
                               int32_t x_offset, int32_t y_offset)
{
    if (target == nullptr || source == nullptr)
        return VX_INVALID_POINTER;
    /* Source columns sx with 0 <= sx + x_offset < target width. */
    const int64_t first_x = x_offset < 0 ? -int64_t{x_offset} : 0;
    int64_t last_x = int64_t{target->width} - 1 - x_offset;
    if (last_x >= source->width)
        last_x = source->width - 1;
    if (first_x > last_x)
        return 0;
    for (int64_t sy = 0; sy < source->height; ++sy) {
        const int64_t ty = sy + y_offset;
        if (ty < 0 || ty >= target->height)
            continue;
        copy_bits(target->data, ty * target->width + first_x + x_offset, source->data,
                  sy * source->width + first_x, last_x - first_x + 1);
    }
    return 0;
}

int32_t VXS_raster_bitmap_is_full(const VXS_raster_bitmap* bitmap)
{
    return bitmap != nullptr && all_bits_equal(bitmap, true) ? 1 : 0;
}

int32_t VXS_raster_bitmap_is_empty(const VXS_raster_bitmap* bitmap)
{
    return bitmap != nullptr && all_bits_equal(bitmap, false) ? 1 : 0;
}

int32_t VXS_raster_bitmap_set_buffer(VXS_raster_bitmap* bitmap, unsigned char* buffer,
                                     int32_t buffer_size)
{
    if (bitmap == nullptr || buffer == nullptr || buffer_size < bitmap->num_bytes) {
        std::fputs("VXS_raster_bitmap_set_buffer() failed.\n", stderr);
        return VX_OPERATION_FAILED;
    }
    bitmap->data = buffer;
    return 0;
}

int32_t VXS_raster_bitmap_serialize(const VXS_raster_bitmap* bitmap, unsigned char** bytes,
                                    int32_t* length)
{
    if (bitmap == nullptr || bytes == nullptr || length == nullptr)
        return VX_INVALID_POINTER;
    const int32_t total = header_size + bitmap->num_bytes;
    auto* out = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(total)));
    if (out == nullptr)
        return VXS_OUT_OF_MEMORY;
    zyl_raster::store_le32(out, bitmap->num_bits);
    zyl_raster::store_le32(out + 4, bitmap->num_bytes);
    zyl_raster::store_le32(out + 8, bitmap->width);
    zyl_raster::store_le32(out + 12, bitmap->height);
    zyl_raster::store_le32(out + 16, 0);
    if (bitmap->num_bytes > 0)
        std::memcpy(out + header_size, bitmap->data, static_cast<size_t>(bitmap->num_bytes));
    *bytes = out;
    *length = total;
    return 0;
}

VXS_raster_bitmap* VXS_raster_bitmap_deserialize(const unsigned char* bytes, int32_t length,
                                                 int32_t width, int32_t height)
{
    if (bytes == nullptr || length < header_size)
        return nullptr;
    const int32_t num_bits = zyl_raster::load_le32(bytes);
    const int32_t num_bytes = zyl_raster::load_le32(bytes + 4);
    if (zyl_raster::load_le32(bytes + 8) != width || zyl_raster::load_le32(bytes + 12) != height)
        return nullptr;
    /* Every count is checked against the expected size before anything is allocated. */
    const int64_t bits = bit_count(width, height);
    if (bits < 0 || num_bits != bits || num_bytes != byte_count(bits)
        || int64_t{length} != int64_t{header_size} + num_bytes)
        return nullptr;
    VXS_raster_bitmap* bitmap = new_record(width, height);
    if (bitmap == nullptr)
        return nullptr;
    bitmap->data = alloc_data(num_bytes);
    if (bitmap->data == nullptr) {
        std::free(bitmap);
        return nullptr;
    }
    if (num_bytes > 0)
        std::memcpy(bitmap->data, bytes + header_size, static_cast<size_t>(num_bytes));
    return bitmap;
}

int32_t VXS_raster_bitmap_get_serialized_length(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return 0;
    const int64_t bits = bit_count(width, height);
    return bits < 0 ? 0 : header_size + byte_count(bits);
}
