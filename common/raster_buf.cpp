/*
 * common/raster_buf.cpp
 *    The raster transfer buffer: a block of many raster tiles, encoded on the way in and
 *    decoded on the way out, sent and received over a channel.
 *
 * INTERFACE ROUTINES
 *    See common/raster_buf.h (tile layout, calling order, ownership).
 *
 * NOTES
 *    Tiles are appended at end_pos and got from read_pos; both return to 0 on reset. Header
 *    words are stored with memcpy: tiles follow each other without padding, so a header need
 *    not be aligned.
 *    Encoding with both steps reorders into the scratch area and deflates from there straight
 *    into the block; decoding with both inflates from the block into the scratch area and
 *    reorders from there into the caller's area. So the caller's area never holds compressed
 *    bytes, and no compressed bytes are copied.
 *    A zlib failure is a failure (-295) and leaves the buffer as it was; it is never reported
 *    as a tile of length 0.
 */
#include "common/raster_buf.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "comm/buffer_alloc.h"
#include "common/comp_pixels.h"
#include "common/zylmisc.h"
#include "vx_codes.h"
#include "vx_signals.h"

namespace {

constexpr int32_t header_words = 7;
constexpr int32_t header_size = header_words * 4;

/* Header word order in the block and on the channel. */
enum HeaderWord { w_length, w_band, w_type, w_pixels, w_level, w_row, w_col };

void store_word(unsigned char* at, HeaderWord w, int32_t value)
{
    std::memcpy(at + 4 * w, &value, 4);
}

int32_t load_word(const unsigned char* at, HeaderWord w)
{
    int32_t value;
    std::memcpy(&value, at + 4 * w, 4);
    return value;
}

bool valid_kind(int32_t kind)
{
    return kind == zyl_raster::compression_none || kind == zyl_raster::compression_zlib;
}

/* Bytes the pixels of the tile take: ceil(pixels * depth / 8). */
int64_t pixel_section(int32_t pixel_type, int32_t num_pixels)
{
    return (int64_t{num_pixels} * zyl_raster::pixel_depth(pixel_type) + 7) / 8;
}

/* Room a put reserves: the worst case of deflate when it compresses, plus the header. */
int64_t room_needed(int32_t length, bool deflating)
{
    const int64_t data = deflating ? static_cast<int64_t>(length * 1.01 + 12.5) : length;
    return data + header_size;
}

int32_t ensure_block(RASTER_BUFFER* buffer)
{
    if (buffer->block == nullptr) {
        buffer->block = static_cast<unsigned char*>(
            VXS_buffer_alloc(static_cast<uint32_t>(buffer->block_size)));
        if (buffer->block == nullptr)
            return VXS_OUT_OF_MEMORY;
    }
    return 0;
}

int32_t ensure_scratch(RASTER_BUFFER* buffer)
{
    if (buffer->scratch == nullptr) {
        if (buffer->scratch_size <= 0)
            buffer->scratch_size = buffer->block_size;
        buffer->scratch = static_cast<unsigned char*>(
            VXS_buffer_alloc(static_cast<uint32_t>(buffer->scratch_size)));
        if (buffer->scratch == nullptr)
            return VXS_OUT_OF_MEMORY;
    }
    return 0;
}

int32_t ensure_stream(VXS_ZIP_STREAM** stream, int32_t (*init)(VXS_ZIP_STREAM**))
{
    if (*stream != nullptr)
        return 0;
    const int32_t rc = init(stream);
    return rc == VXS_OUT_OF_MEMORY ? rc : rc != 0 ? VX_INVALID_RASTER_DATA : 0;
}

void write_header(unsigned char* at, const VX_RASTILEINFO* tile, int32_t stored_length)
{
    store_word(at, w_length, stored_length);
    store_word(at, w_band, tile->rasterband_id);
    store_word(at, w_type, tile->pixel_type);
    store_word(at, w_pixels, tile->num_pixels);
    store_word(at, w_level, tile->rrd_factor);
    store_word(at, w_row, tile->row_nbr);
    store_word(at, w_col, tile->col_nbr);
}

void read_header(const unsigned char* at, VX_RASTILEINFO* tile)
{
    tile->rasterband_id = load_word(at, w_band);
    tile->pixel_type = load_word(at, w_type);
    tile->num_pixels = load_word(at, w_pixels);
    tile->rrd_factor = load_word(at, w_level);
    tile->row_nbr = load_word(at, w_row);
    tile->col_nbr = load_word(at, w_col);
}

/* Checks that may refuse a put before anything is written. */
int32_t check_tile(const VX_RASTILEINFO* tile)
{
    if (tile->rasterband_id <= 0)
        return VX_RASTER_BAND_OUT_OF_RANGE;
    if (tile->data_length < 0 || tile->num_pixels < 0)
        return VX_INVALID_PARAM_VALUE;
    return 0;
}

/*
 * Encodes the tile's data into the block at data (room bytes free) and returns the stored
 * length in *stored; the block beyond end_pos is scratch until the tile is counted.
 */
int32_t encode_into(RASTER_BUFFER* buffer, const VX_RASTILEINFO* tile, unsigned char* data,
                    int64_t room, int32_t* stored)
{
    const int32_t pixel_size = zyl_raster::reordered_pixel_size(tile->pixel_type);
    const int32_t length = tile->data_length;
    const auto pixel_bytes = static_cast<int32_t>(int64_t{tile->num_pixels} * pixel_size);
    if (zyl_raster::compression_kind(tile->pixel_type) == zyl_raster::compression_none) {
        zyl_raster::reverse_pixels(data, tile->pixels, pixel_bytes, pixel_size, length);
        *stored = length;
        return 0;
    }
    const unsigned char* source = tile->pixels;
    if (pixel_size > 0) {
        if (const int32_t rc = ensure_scratch(buffer); rc != 0)
            return rc;
        zyl_raster::reverse_pixels(buffer->scratch, tile->pixels, pixel_bytes, pixel_size,
                                   length);
        source = buffer->scratch;
    }
    int32_t packed = static_cast<int32_t>(room);
    const int32_t rc = VXS_deflate(buffer->deflater, data, &packed, source, length);
    if (rc != 0) {
        VXS_print_debug(stderr, "VXS_deflate: %d\n", rc);
        return VX_INVALID_RASTER_DATA;
    }
    *stored = packed;
    return 0;
}

/* Decodes length stored bytes at data into the tile's area of data_size bytes; *decoded gets
 * the decoded length. */
int32_t decode_from(RASTER_BUFFER* buffer, VX_RASTILEINFO* tile, const unsigned char* data,
                    int32_t length, int32_t data_size, int32_t* decoded)
{
    const int32_t pixel_size = zyl_raster::reordered_pixel_size(tile->pixel_type);
    const bool inflating =
        zyl_raster::compression_kind(tile->pixel_type) == zyl_raster::compression_zlib;
    const unsigned char* from = data;
    int32_t n = length;
    if (inflating) {
        if (const int32_t rc = ensure_stream(&buffer->inflater, VXS_inflate_init); rc != 0)
            return rc;
        if (pixel_size > 0)
            if (const int32_t rc = ensure_scratch(buffer); rc != 0)
                return rc;
        /* Without reordering the tile inflates straight into the caller's area. */
        unsigned char* target = pixel_size > 0 ? buffer->scratch : tile->pixels;
        n = pixel_size > 0 ? buffer->scratch_size : data_size;
        const int32_t rc = VXS_inflate(buffer->inflater, target, &n, data, length);
        if (rc != 0) {
            VXS_print_debug(stderr, "VXS_inflate: %d\n", rc);
            return VX_INVALID_RASTER_DATA;
        }
        from = target;
    }
    if (n > data_size)
        return VX_RASTER_BUFFER_TOO_SMALL;
    if (pixel_size > 0) {
        const int64_t pixel_bytes = int64_t{tile->num_pixels} * pixel_size;
        if (tile->num_pixels < 0 || pixel_bytes > n)
            return VX_INVALID_RASTER_DATA;
        zyl_raster::reverse_pixels(tile->pixels, from, static_cast<int32_t>(pixel_bytes),
                                   pixel_size, n);
    } else if (from != tile->pixels) {
        std::memcpy(tile->pixels, from, static_cast<size_t>(n));
    }
    *decoded = n;
    return 0;
}

int32_t send_tile(CHANLSYS* channel, const unsigned char* at)
{
    for (int w = w_length; w <= w_col; ++w)
        if (CH_write_long(channel, load_word(at, static_cast<HeaderWord>(w))) != 0)
            return VX_NETWORK_IO_ERROR;
    if (CH_write_block(channel, at + header_size, load_word(at, w_length)) != 0)
        return VX_NETWORK_IO_ERROR;
    return 0;
}

/* The bytes of the first `count` tiles, which lie one after the other from the block's start
   (fewer when the block holds fewer whole headers). */
int32_t tiles_span(const RASTER_BUFFER* buffer, int32_t count)
{
    int32_t pos = 0;
    for (int32_t i = 0; i < count && pos + header_size <= buffer->end_pos; ++i)
        pos += header_size + load_word(buffer->block + pos, w_length);
    return pos;
}

/* Each tile's seven words and its data, value by value (the XDR kind, a logging channel). */
int32_t send_tiles(const RASTER_BUFFER* buffer, CHANLSYS* channel)
{
    int32_t pos = 0;
    for (int32_t i = 0; i < buffer->num_tiles && pos + header_size <= buffer->end_pos; ++i) {
        const unsigned char* at = buffer->block + pos;
        if (const int32_t rc = send_tile(channel, at); rc != 0)
            return rc;
        pos += header_size + load_word(at, w_length);
    }
    return 0;
}

/* The tiles as one piece: the block holds each tile's words in host order, which is what a
   raw channel writes for them, so the bytes on the channel are those of send_tiles while a
   socket takes one send for many tiles and the in-process writer one wait for the buffer. */
int32_t send_tiles_whole(const RASTER_BUFFER* buffer, CHANLSYS* channel)
{
    const int32_t span = tiles_span(buffer, buffer->num_tiles);
    if (span == 0)
        return 0;
    return CH_write_block(channel, buffer->block, span) != 0 ? VX_NETWORK_IO_ERROR : 0;
}

/* Receives one tile into the block at end_pos; its header and data must fit what is left. */
int32_t receive_tile(RASTER_BUFFER* buffer, CHANLSYS* channel)
{
    if (int64_t{buffer->end_pos} + header_size > buffer->block_size)
        return VX_NETWORK_IO_ERROR;
    unsigned char* at = buffer->block + buffer->end_pos;
    for (int w = w_length; w <= w_col; ++w) {
        int32_t value;
        if (CH_read_long(channel, &value) != 0)
            return VX_NETWORK_IO_ERROR;
        store_word(at, static_cast<HeaderWord>(w), value);
    }
    const int32_t length = load_word(at, w_length);
    if (length < 0 || length > buffer->block_size - buffer->end_pos - header_size)
        return VX_NETWORK_IO_ERROR;
    if (length > 0 && CH_read_block(channel, at + header_size, length) != 0)
        return VX_NETWORK_IO_ERROR;
    buffer->end_pos += header_size + length;
    return 0;
}

int32_t receive_tiles(RASTER_BUFFER* buffer, CHANLSYS* channel)
{
    if (CH_read_long(channel, &buffer->status) != 0 || CH_read_long(channel, &buffer->last) != 0
        || CH_read_long(channel, &buffer->num_tiles) != 0)
        return VX_NETWORK_IO_ERROR;
    /* Every tile takes at least its header: a count beyond that cannot be right. */
    if (buffer->num_tiles < 0 || buffer->num_tiles > buffer->block_size / header_size)
        return VX_NETWORK_IO_ERROR;
    for (int32_t i = 0; i < buffer->num_tiles; ++i)
        if (const int32_t rc = receive_tile(buffer, channel); rc != 0)
            return rc;
    return 0;
}

int32_t print_invalid_compression(const char* message)
{
    VXS_print_debug(stderr, "%s", message);
    return VX_INVALID_COMPRESSION_TYPE;
}

}  // namespace

int32_t RB_init(RASTER_BUFFER** buffer, int32_t block_size)
{
    if (buffer == nullptr)
        return VX_INVALID_POINTER;
    if (block_size <= 0)
        return VX_INVALID_PARAM_VALUE;
    auto* record = static_cast<RASTER_BUFFER*>(std::calloc(1, sizeof(RASTER_BUFFER)));
    if (record == nullptr)
        return VXS_OUT_OF_MEMORY;
    record->block_size = block_size;
    *buffer = record;
    return 0;
}

void RB_free(RASTER_BUFFER** buffer)
{
    if (buffer == nullptr || *buffer == nullptr)
        return;
    RASTER_BUFFER* b = *buffer;
    if (b->block != nullptr)
        VXS_buffer_free(b->block, static_cast<uint32_t>(b->block_size));
    if (b->scratch != nullptr)
        VXS_buffer_free(b->scratch, static_cast<uint32_t>(b->scratch_size));
    if (b->deflater != nullptr)
        VXS_deflate_end(b->deflater);
    if (b->inflater != nullptr)
        VXS_inflate_end(b->inflater);
    std::free(b);
    *buffer = nullptr;
}

int32_t RB_reset(RASTER_BUFFER* buffer)
{
    if (buffer == nullptr)
        return VX_INVALID_POINTER;
    buffer->status = 0;
    buffer->last = 0;
    buffer->num_tiles = 0;
    buffer->read_pos = 0;
    buffer->end_pos = 0;
    return 0;
}

int32_t RB_is_empty(const RASTER_BUFFER* buffer)
{
    return buffer == nullptr ? VX_INVALID_POINTER : (buffer->num_tiles == 0 ? 1 : 0);
}

int32_t RB_is_last(const RASTER_BUFFER* buffer)
{
    return buffer == nullptr ? VX_INVALID_POINTER : buffer->last;
}

int32_t RB_get_buffer_size(const RASTER_BUFFER* buffer)
{
    return buffer == nullptr ? VX_INVALID_POINTER : buffer->block_size;
}

int32_t RB_get_num_tiles(const RASTER_BUFFER* buffer)
{
    return buffer == nullptr ? VX_INVALID_POINTER : buffer->num_tiles;
}

int32_t RB_get_error(const RASTER_BUFFER* buffer)
{
    return buffer == nullptr ? VX_INVALID_POINTER : buffer->status;
}

int32_t RB_set_last(RASTER_BUFFER* buffer)
{
    if (buffer == nullptr)
        return VX_INVALID_POINTER;
    buffer->last = 1;
    return 0;
}

int32_t RB_set_error(RASTER_BUFFER* buffer, int32_t code)
{
    if (buffer == nullptr)
        return VX_INVALID_POINTER;
    buffer->status = code;
    return 0;
}

int32_t RB_put_tile(RASTER_BUFFER* buffer, const VX_RASTILEINFO* tile, int32_t encode)
{
    if (buffer == nullptr || tile == nullptr)
        return VX_INVALID_POINTER;
    if (const int32_t rc = check_tile(tile); rc != 0)
        return rc;
    if (tile->data_length == 0)
        return 0;
    if (tile->pixels == nullptr)
        return VX_INVALID_POINTER;
    if (const int32_t rc = ensure_block(buffer); rc != 0)
        return rc;
    const int32_t kind = zyl_raster::compression_kind(tile->pixel_type);
    if (!valid_kind(kind))
        return print_invalid_compression("RB_put_tile: invalid compression type.\n");
    /* a tile handed over as stored (not encoded here) and deflated is shorter than its pixels */
    const bool deflated_as_stored = !encode && kind == zyl_raster::compression_zlib;
    if (!deflated_as_stored && pixel_section(tile->pixel_type, tile->num_pixels) > tile->data_length)
        return VX_INVALID_RASTER_DATA;
    const bool deflating = encode && kind == zyl_raster::compression_zlib;
    if (deflating)
        if (const int32_t rc = ensure_stream(&buffer->deflater, VXS_deflate_init); rc != 0)
            return rc;
    const int64_t room = room_needed(tile->data_length, deflating);
    if (room > int64_t{buffer->block_size} - buffer->end_pos)
        return VXS_BUFFER_FULL;
    unsigned char* at = buffer->block + buffer->end_pos;
    int32_t stored = tile->data_length;
    if (encode) {
        if (const int32_t rc = encode_into(buffer, tile, at + header_size, room - header_size,
                                           &stored);
            rc != 0)
            return rc;
    } else {
        std::memcpy(at + header_size, tile->pixels, static_cast<size_t>(stored));
    }
    write_header(at, tile, stored);
    buffer->end_pos += header_size + stored;
    buffer->num_tiles += 1;
    return 0;
}

int32_t RB_get_tile(RASTER_BUFFER* buffer, VX_RASTILEINFO* tile, int32_t decode,
                    int32_t data_size)
{
    if (tile != nullptr)
        tile->data_length = 0;
    if (buffer == nullptr || tile == nullptr || tile->pixels == nullptr)
        return VX_INVALID_POINTER;
    if (data_size < 0)
        return VX_INVALID_PARAM_VALUE;
    if (buffer->num_tiles <= 0 || buffer->read_pos + header_size > buffer->end_pos)
        return VXS_BUFFER_NEXT;
    const unsigned char* at = buffer->block + buffer->read_pos;
    const int32_t stored = load_word(at, w_length);
    if (stored < 0 || stored > buffer->end_pos - buffer->read_pos - header_size)
        return VX_INVALID_RASTER_DATA;
    read_header(at, tile);
    int32_t length = stored;
    if (decode) {
        if (!valid_kind(zyl_raster::compression_kind(tile->pixel_type)))
            return print_invalid_compression("RB_get_tile: invalid compression type.\n");
        if (const int32_t rc = decode_from(buffer, tile, at + header_size, stored, data_size,
                                           &length);
            rc != 0)
            return rc;
    } else {
        if (stored > data_size)
            return VX_RASTER_BUFFER_TOO_SMALL;
        std::memcpy(tile->pixels, at + header_size, static_cast<size_t>(stored));
    }
    tile->data_length = length;
    buffer->read_pos += header_size + stored;
    buffer->num_tiles -= 1;
    return 0;
}

int32_t RB_lend_tile(RASTER_BUFFER* buffer, VX_RASTILEINFO* tile)
{
    if (tile != nullptr)
        tile->data_length = 0;
    if (buffer == nullptr || tile == nullptr)
        return VX_INVALID_POINTER;
    if (buffer->num_tiles <= 0 || buffer->read_pos + header_size > buffer->end_pos)
        return VXS_BUFFER_NEXT;
    unsigned char* at = buffer->block + buffer->read_pos;
    const int32_t stored = load_word(at, w_length);
    if (stored < 0 || stored > buffer->end_pos - buffer->read_pos - header_size)
        return VX_INVALID_RASTER_DATA;
    const int32_t pixel_type = load_word(at, w_type);
    if (zyl_raster::compression_kind(pixel_type) != zyl_raster::compression_none ||
        zyl_raster::reordered_pixel_size(pixel_type) > 0)
        return 1; /* its decoded bytes differ from the stored ones */
    read_header(at, tile);
    tile->pixels = at + header_size;
    tile->data_length = stored;
    buffer->read_pos += header_size + stored;
    buffer->num_tiles -= 1;
    return 0;
}

int32_t RB_send_buffer(RASTER_BUFFER* buffer, CHANLSYS* channel)
{
    if (buffer == nullptr || channel == nullptr)
        return VX_INVALID_POINTER;
    if (CH_write_long(channel, buffer->status) != 0 || CH_write_long(channel, buffer->last) != 0
        || CH_write_long(channel, buffer->num_tiles) != 0)
        return VX_NETWORK_IO_ERROR;
    const int32_t rc = CH_writes_native_images(channel) == 1 ? send_tiles_whole(buffer, channel)
                                                             : send_tiles(buffer, channel);
    if (rc != 0)
        return rc;
    return CH_flush(channel) != 0 ? VX_NETWORK_IO_ERROR : 0;
}

int32_t RB_receive_buffer(RASTER_BUFFER* buffer, CHANLSYS* channel)
{
    if (buffer == nullptr || channel == nullptr)
        return VX_INVALID_POINTER;
    if (const int32_t rc = ensure_block(buffer); rc != 0)
        return rc;
    buffer->read_pos = 0;
    buffer->end_pos = 0;
    const int32_t rc = receive_tiles(buffer, channel);
    if (rc != 0) {
        /* Nothing half-received may be got. */
        buffer->num_tiles = 0;
        buffer->end_pos = 0;
    }
    return rc;
}
