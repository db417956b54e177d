/*
 * client/clraster.cpp
 *    The client's raster tiles: the tile loader that cuts the program's scan lines (or takes
 *    its ready-made tiles) into the raster's tiles and ships them behind a written row, and the
 *    stream's internal tile queries of a fetched raster (commands 149 and 147).
 *
 * INTERFACE ROUTINES
 *    raster_tile_loader, raster_loader_next_tiles, raster_loader_get_scanlines,
 *    raster_loader_get_tiles, raster_copy_bits, raster_copy_mask_bits,
 *    stream_query_raster_tile, stream_fetch_raster_tile, stream_get_next_raster_tile,
 *    stream_get_raster, stream_get_last_raster_id, stream_raster_query_free
 *
 * NOTES
 *    The exchange, the tile layout and who owns what: client/clraster.h.
 *
 *    Every failure of the loader after the band list arrived reaches the server as the status
 *    of a final raster buffer, so that the server stops reading; when a buffer was sent before,
 *    its acknowledgement is read first, so that the only long left for the row sender is the
 *    row's final code. A non-zero acknowledgement means the server stopped reading: nothing
 *    more is sent. It is -51 when the server failed to store tiles (the row's final code
 *    follows), else the row's final code itself (nothing follows).
 *
 *    Tiles are cut in the band's block size; with mosaicking the record's tile size may differ
 *    or be 0, and the image is placed by its extent inside the existing raster's tile grid.
 */
#include "client/clraster.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "comm/buffer_alloc.h"
#include "comm/chanl_io.h"
#include "common/comp_pixels.h"
#include "common/zylmisc.h"
#include "vx_codes.h"
#include "vx_signals.h"

namespace {

enum : int32_t {
    kStreamNextRasterBuffer = 147,
    kStreamQueryRasterTile = 149,
};

constexpr int16_t kIndicatorNull = 1;
constexpr int16_t kIndicatorValue = 2;
/* More bands than any raster holds: a count above it is a peer out of step. */
constexpr int32_t kMaxBands = 20000;
constexpr int32_t kInterleaveByColumn = 2;

/* The strip buffer: VXS_buffer_alloc'd, freed on every way out. */
struct StripBuffer {
    unsigned char* data = nullptr;
    uint32_t size = 0;
    StripBuffer() = default;
    StripBuffer(const StripBuffer&) = delete;
    StripBuffer& operator=(const StripBuffer&) = delete;
    ~StripBuffer()
    {
        if (data != nullptr)
            VXS_buffer_free(data, size);
    }
};

struct BitmapOwner {
    VXS_raster_bitmap* bitmap = nullptr;
    BitmapOwner() = default;
    BitmapOwner(const BitmapOwner&) = delete;
    BitmapOwner& operator=(const BitmapOwner&) = delete;
    ~BitmapOwner() { VXS_raster_bitmap_destroy(bitmap, 0); }
};

struct RasterBufferOwner {
    RASTER_BUFFER* buffer = nullptr;
    RasterBufferOwner() = default;
    RasterBufferOwner(const RasterBufferOwner&) = delete;
    RasterBufferOwner& operator=(const RasterBufferOwner&) = delete;
    ~RasterBufferOwner() { RB_free(&buffer); }
};

int64_t floor_div(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

bool fits_int32(double v)
{
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

inline int get_bit(const unsigned char* area, int64_t bit)
{
    return (area[bit >> 3] >> (7 - (bit & 7))) & 1;
}

inline void put_bit(unsigned char* area, int64_t bit, int value)
{
    const auto m = static_cast<unsigned char>(0x80u >> (bit & 7));
    if (value)
        area[bit >> 3] = static_cast<unsigned char>(area[bit >> 3] | m);
    else
        area[bit >> 3] = static_cast<unsigned char>(area[bit >> 3] & ~m);
}

void copy_bit_run(unsigned char* target, int64_t target_bit, const unsigned char* source,
                  int64_t source_bit, int64_t bits)
{
    if ((target_bit & 7) == 0 && (source_bit & 7) == 0) {
        const int64_t whole = bits / 8;
        std::memcpy(target + target_bit / 8, source + source_bit / 8, static_cast<size_t>(whole));
        target_bit += whole * 8;
        source_bit += whole * 8;
        bits -= whole * 8;
    }
    for (int64_t i = 0; i < bits; ++i)
        put_bit(target, target_bit + i, get_bit(source, source_bit + i));
}

/* ---- the loader's set-up ------------------------------------------------------------------ */

int16_t first_present_raster(const STREAM_ROW& row)
{
    for (int16_t i = 0; i < row.num_columns; ++i)
        if (row.columns[i].zyl_type == VX_RASTER_TYPE && row.indicators[i] == kIndicatorValue)
            return i;
    return -1;
}

bool single_row_update(VX_STREAM s)
{
    return s->operation == STREAM_SET_ROW || s->operation == STREAM_UPDATE_ROW;
}

int32_t band_pixel_type(const VX_RASBANDINFO& band)
{
    return static_cast<int32_t>((static_cast<uint32_t>(band.band_types) >> 16) & 0xFFFF);
}

// Step 2: the record and its data block; the server's code for them.
int32_t send_record(VX_STREAM s, const VX_RASTERATTR* attr)
{
    CHANLSYS* ch = s->connection->channel;
    if (CH_write_long(ch, s->rastercolumn_id) != 0 || CH_write_rasterattr(ch, attr) != 0)
        return VX_NETWORK_IO_ERROR;
    if (attr->colormap_length > 0 &&
        CH_write_block(ch, attr->colormap_data, attr->colormap_length) != 0)
        return VX_NETWORK_IO_ERROR;
    if (CH_flush(ch) != 0)
        return VX_NETWORK_IO_ERROR;
    return clnt_read_code(ch);
}

// Step 3: the band count and list. *count < 1 leaves the list empty.
int32_t read_bands(CHANLSYS* ch, std::vector<VX_RASBANDINFO>* bands, int32_t* count)
{
    if (CH_read_long(ch, count) != 0)
        return VX_NETWORK_IO_ERROR;
    if (*count < 1)
        return 0;
    if (*count > kMaxBands)
        return VX_NETWORK_IO_ERROR;
    bands->assign(static_cast<size_t>(*count), VX_RASBANDINFO{});
    int32_t got = 0;
    if (CH_read_rasterband_list(ch, bands->data(), *count, &got) != 0 || got != *count)
        return VX_NETWORK_IO_ERROR;
    return 0;
}

// Step 4: the first band against the record.
int32_t check_first_band(VX_STREAM s, const VX_RASTERATTR& a, const VX_RASBANDINFO& band,
                         int32_t band_count)
{
    if (band_pixel_type(band) != a.pixel_type || band_count != a.band_count)
        return VX_INVALID_PARAM_VALUE;
    if (a.mosaic == 0 && (band.block_width != a.block_width || band.block_height != a.block_height))
        return VX_INVALID_PARAM_VALUE;
    if (!single_row_update(s) &&
        (band.band_width != a.image_width || band.band_height != a.image_height))
        return VX_INVALID_PARAM_VALUE;
    if (band.block_width < 1 || band.block_height < 1)
        return VX_INVALID_PARAM_VALUE;
    return 0;
}

// Step 5 with mosaicking: the image's place in the raster by its extent.
int32_t place_mosaic(RASTER_LOADER* l, const VX_RASTERATTR& a, const VX_RASBANDINFO& band)
{
    const VX_ENVELOPE& e = band.extent;
    if (e.minx > e.maxx || e.miny > e.maxy)
        return VX_MOSAIC_NOT_ALLOWED;
    /* a cell size needs two pixels across and down, in the raster and in the image */
    if (band.band_width < 2 || band.band_height < 2 || a.image_width < 2 || a.image_height < 2)
        return VX_MOSAIC_NOT_ALLOWED;
    const double raster_cell_x = (e.maxx - e.minx) / (band.band_width - 1);
    const double raster_cell_y = (e.maxy - e.miny) / (band.band_height - 1);
    const double image_cell_x = (a.extent.maxx - a.extent.minx) / (a.image_width - 1);
    const double image_cell_y = (a.extent.maxy - a.extent.miny) / (a.image_height - 1);
    if (VXS_cell_size_equal(raster_cell_x, image_cell_x, e.maxx) != 1 ||
        VXS_cell_size_equal(raster_cell_y, image_cell_y, e.maxy) != 1)
        return VX_MOSAIC_NOT_ALLOWED;
    const double px = std::round((a.extent.minx - band.block_origin_x) / raster_cell_x);
    const double py = std::round(-(a.extent.maxy - band.block_origin_y) / raster_cell_y);
    if (!fits_int32(px) || !fits_int32(py))
        return VX_MOSAIC_NOT_ALLOWED;
    const int64_t tw = l->tile_width, th = l->tile_height;
    const int64_t col = floor_div(static_cast<int64_t>(px), tw);
    const int64_t row = floor_div(static_cast<int64_t>(py), th);
    if (!fits_int32(static_cast<double>(col)) || !fits_int32(static_cast<double>(row)))
        return VX_MOSAIC_NOT_ALLOWED;
    l->tile_offset_col = static_cast<int32_t>(col);
    l->tile_offset_row = static_cast<int32_t>(row);
    l->offset_x = static_cast<int32_t>(static_cast<int64_t>(px) - col * tw);
    l->offset_y = static_cast<int32_t>(static_cast<int64_t>(py) - row * th);
    return 0;
}

// Step 5 and the sizes of step 6.
int32_t place_image(VX_STREAM s, RASTER_LOADER* l, const VX_RASTERATTR& a,
                    const VX_RASBANDINFO& band)
{
    l->image_width = a.image_width;
    l->image_height = a.image_height;
    l->tile_width = band.block_width;
    l->tile_height = band.block_height;
    l->depth = static_cast<int32_t>(static_cast<uint32_t>(band.band_types) >> 19);
    if (l->depth < 1 || (l->depth > 8 && l->depth % 8 != 0)) {
        std::fprintf(stderr, "Unsupported pixel depth: %d.\n", l->depth);
        return VX_OPERATION_FAILED;
    }
    if (single_row_update(s) && a.mosaic != 0) {
        const int32_t rc = place_mosaic(l, a, band);
        if (rc != 0)
            return rc;
    }
    l->partial_width = static_cast<int32_t>((int64_t{l->offset_x} + l->image_width) % l->tile_width);
    l->partial_height =
        static_cast<int32_t>((int64_t{l->offset_y} + l->image_height) % l->tile_height);
    const int64_t across = (int64_t{l->image_width} + l->offset_x + l->tile_width - 1) / l->tile_width;
    const int64_t down = (int64_t{l->image_height} + l->offset_y + l->tile_height - 1) / l->tile_height;
    const int64_t pixels = int64_t{l->tile_width} * l->tile_height;
    const int64_t data_bytes = (pixels * l->depth + 7) / 8;
    const int64_t mask_bytes = (pixels + 7) / 8;
    const int64_t line_bytes = (int64_t{l->image_width} * l->depth + 7) / 8;
    const int64_t strip = across * (data_bytes + mask_bytes);
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    if (pixels > kMax || line_bytes > kMax || strip > kMax || across * down > kMax ||
        across * down * l->band_count > kMax)
        return VX_OUT_OF_CLMEM;
    l->tiles_across = static_cast<int32_t>(across);
    l->tiles_down = static_cast<int32_t>(down);
    l->data_bytes_per_tile = static_cast<int32_t>(data_bytes);
    l->mask_bytes_per_tile = static_cast<int32_t>(mask_bytes);
    l->bytes_per_tile = static_cast<int32_t>(data_bytes + mask_bytes);
    l->line_bytes = static_cast<int32_t>(line_bytes);
    l->strip_size = static_cast<int32_t>(strip);
    return 0;
}

/* ---- cutting scan lines into tiles -------------------------------------------------------- */

// One scan line of the block into line `line` of the strip's tiles.
int32_t copy_scanline(RASTER_LOADER* l, int32_t line)
{
    const unsigned char* source = l->data + int64_t{l->source_line} * l->line_bytes;
    int64_t used = 0; // pixels of the line already placed
    for (int32_t j = 0; j < l->tiles_across && used < l->image_width; ++j) {
        const int32_t x0 = j == 0 ? l->offset_x : 0;
        const int64_t room = l->tile_width - x0;
        const auto count = static_cast<int32_t>(std::min<int64_t>(room, l->image_width - used));
        unsigned char* tile = l->strip + int64_t{j} * l->bytes_per_tile;
        const int64_t at = int64_t{line} * l->tile_width + x0;
        if (raster_copy_bits(tile, at, source, used, count, l->depth) != 0)
            return VX_OPERATION_FAILED;
        if (l->mask != nullptr) {
            const int64_t mask_bit = int64_t{l->source_line} * l->image_width + used;
            raster_copy_mask_bits(tile + l->data_bytes_per_tile, at, l->mask, mask_bit, count);
        }
        used += count;
    }
    return 0;
}

bool edge_tile(const RASTER_LOADER* l, int32_t j)
{
    return (j == 0 && l->offset_x > 0) || (j == l->tiles_across - 1 && l->partial_width > 0) ||
           (l->tile_row == 0 && l->offset_y > 0) ||
           (l->tile_row == l->tiles_down - 1 && l->partial_height > 0);
}

// The covered rectangle of an edge tile without a delivered mask.
VXS_raster_rect covered(const RASTER_LOADER* l, int32_t j)
{
    VXS_raster_rect r{0, 0, l->tile_width - 1, l->tile_height - 1};
    if (j == 0)
        r.minx = l->offset_x;
    if (j == l->tiles_across - 1 && l->partial_width > 0)
        r.maxx = l->partial_width - 1;
    if (l->tile_row == 0)
        r.miny = l->offset_y;
    if (l->tile_row == l->tiles_down - 1 && l->partial_height > 0)
        r.maxy = l->partial_height - 1;
    return r;
}

// Step 3 of the next row: one record per tile, with its mask where one is sent.
void fill_tile_records(RASTER_LOADER* l)
{
    const VX_RASBANDINFO& band = l->bands[l->band_index];
    for (int32_t j = 0; j < l->tiles_across; ++j) {
        unsigned char* tile = l->strip + int64_t{j} * l->bytes_per_tile;
        RASTER_TILE& t = l->tiles[j];
        t = RASTER_TILE{};
        t.rasterband_id = band.rasterband_id;
        t.pixel_type = band.band_types;
        t.row_nbr = l->tile_row + l->tile_offset_row;
        t.col_nbr = j + l->tile_offset_col;
        t.rrd_factor = 0;
        t.pixels = tile;
        t.data_length = l->data_bytes_per_tile;
        t.num_pixels = l->tile_width * l->tile_height;
        VXS_raster_bitmap_set_buffer(l->bitmap, tile + l->data_bytes_per_tile,
                                     l->mask_bytes_per_tile);
        if (l->mask != nullptr) {
            if (VXS_raster_bitmap_is_empty(l->bitmap) == 1)
                t.data_length = 0; // nothing of the image in it: not sent
            else if (VXS_raster_bitmap_is_full(l->bitmap) != 1)
                t.data_length += l->mask_bytes_per_tile;
        } else if (edge_tile(l, j)) {
            const VXS_raster_rect r = covered(l, j);
            VXS_raster_bitmap_reset(l->bitmap, 0);
            VXS_raster_bitmap_set_range(l->bitmap, &r, 1);
            t.data_length += l->mask_bytes_per_tile;
        }
    }
}

int32_t print_format_error(const char* text)
{
    VXS_print_debug(stderr, "%s", text);
    return VX_OPERATION_FAILED;
}

/* ---- the buffers to the server ------------------------------------------------------------ */

struct Sender {
    CHANLSYS* channel;
    RASTER_BUFFER* buffer;
    int32_t encode;
    int32_t buffers_sent = 0; // the acknowledgement of the last one is still to be read
    bool server_stopped = false;
    bool final_code_read = false; // the long in the acknowledgement's place was the row's code
};

// The acknowledgement of the buffer sent last: 0, the server's code, or -10. A server that
// fails while it stores tiles writes -51 there and the row's final code after it; on any
// other failure the row's final code itself takes the acknowledgement's place.
int32_t read_ack(Sender* out)
{
    int32_t ack = 0;
    if (CH_read_long(out->channel, &ack) != 0)
        return VX_NETWORK_IO_ERROR;
    if (ack != 0) {
        out->server_stopped = true;
        out->final_code_read = ack != VX_DBMS_ERROR;
    }
    return ack;
}

int32_t send_buffer(Sender* out)
{
    if (out->buffers_sent > 0) {
        const int32_t ack = read_ack(out);
        if (ack != 0)
            return ack;
    }
    if (RB_send_buffer(out->buffer, out->channel) != 0)
        return VX_NETWORK_IO_ERROR;
    ++out->buffers_sent;
    RB_reset(out->buffer);
    return 0;
}

int32_t put_tile(Sender* out, const RASTER_TILE& tile)
{
    int32_t rc = RB_put_tile(out->buffer, &tile, out->encode);
    if (rc == VXS_BUFFER_FULL) {
        if (RB_is_empty(out->buffer) == 1)
            return VX_RASTER_BUFFER_TOO_SMALL;
        if ((rc = send_buffer(out)) != 0)
            return rc;
        rc = RB_put_tile(out->buffer, &tile, out->encode);
        if (rc == VXS_BUFFER_FULL)
            return VX_RASTER_BUFFER_TOO_SMALL;
    }
    return stream_map_code(rc);
}

// A failure of the load told to the server as the status of a final buffer.
int32_t fail(Sender* out, int32_t code)
{
    if (code == VX_NETWORK_IO_ERROR || out->server_stopped)
        return code;
    if (out->buffers_sent > 0) {
        const int32_t ack = read_ack(out);
        if (ack == VX_NETWORK_IO_ERROR)
            return ack;
        if (ack != 0)
            return code; // the server stopped on its own failure and reads no more
    }
    RB_reset(out->buffer);
    RB_set_error(out->buffer, code);
    RB_set_last(out->buffer);
    if (RB_send_buffer(out->buffer, out->channel) != 0)
        return VX_NETWORK_IO_ERROR;
    return code;
}

// Step 8: the last buffer, after the acknowledgement of the one before it.
int32_t finish(Sender* out)
{
    RB_set_last(out->buffer);
    if (out->buffers_sent > 0) {
        const int32_t ack = read_ack(out);
        if (ack != 0)
            return ack;
    }
    return RB_send_buffer(out->buffer, out->channel) == 0 ? 0 : VX_NETWORK_IO_ERROR;
}

// Steps 6 to 8 once the band list is known and checked.
int32_t load_tiles(RASTER_LOADER* l, Sender* out)
{
    StripBuffer strip;
    strip.size = static_cast<uint32_t>(l->strip_size);
    strip.data = static_cast<unsigned char*>(VXS_buffer_alloc(strip.size));
    std::vector<RASTER_TILE> tiles;
    try {
        tiles.resize(static_cast<size_t>(l->tiles_across));
    } catch (const std::bad_alloc&) {
        return VX_OUT_OF_CLMEM;
    }
    if (strip.data == nullptr)
        return VX_OUT_OF_CLMEM;
    BitmapOwner mask;
    mask.bitmap = VXS_raster_bitmap_create(l->tile_width, l->tile_height,
                                           strip.data + l->data_bytes_per_tile, 0, 0);
    if (mask.bitmap == nullptr)
        return VX_OUT_OF_CLMEM;
    l->strip = strip.data;
    l->tiles = tiles.data();
    l->bitmap = mask.bitmap;
    const int64_t to_send = int64_t{l->tiles_across} * l->tiles_down * l->band_count;
    int64_t sent = 0;
    int32_t rc = 0;
    while (sent < to_send) {
        int32_t count = 0;
        rc = l->attr->tile_mode != 0 ? raster_loader_get_tiles(l, &count)
                                     : raster_loader_next_tiles(l, &count);
        if (rc != 0 || count == 0)
            break;
        for (int32_t k = 0; k < count && rc == 0; ++k)
            rc = put_tile(out, l->tiles[k]);
        if (rc != 0)
            break;
        sent += count;
    }
    l->strip = nullptr;
    l->tiles = nullptr;
    l->bitmap = nullptr;
    if (rc == 0 && sent != to_send)
        rc = VX_INVALID_RASTER_DATA;
    return rc;
}

/* ---- tile queries ------------------------------------------------------------------------- */

/* A block of bytes left unset: a tile's bytes are written before anyone reads them, so the
   raster buffer's size is not cleared for every read (a read is often one or a few tiles). */
struct TileArea {
    std::unique_ptr<unsigned char[]> bytes;
    size_t size = 0;
    unsigned char* data() const { return bytes.get(); }
    /* at least n bytes; false when they cannot be had */
    bool hold(size_t n)
    {
        if (size >= n)
            return true;
        bytes.reset(new (std::nothrow) unsigned char[n]);
        size = bytes != nullptr ? n : 0;
        return bytes != nullptr;
    }
    void swap(TileArea& other)
    {
        bytes.swap(other.bytes);
        std::swap(size, other.size);
    }
};

struct TileQuery {
    std::vector<int32_t> band_ids;
    std::vector<int32_t> band_numbers;
    int32_t band_count = 0;
    int32_t tiles_across = 0, tiles_down = 0;
    int32_t level = 0;
    int32_t interleave = 0;
    int32_t min_col = 0, min_row = 0, max_col = 0, max_row = 0;
    int32_t band = 0, row = 0, col = 0; // the next position
    bool positions_done = false;
    bool held = false;                   // a tile that arrived ahead of its position
    RASTER_TILE held_tile{};
    const unsigned char* held_at = nullptr; // its bytes where they lie in the raster buffer,
                                            // or null: in held_data
    TileArea held_data;
    TileArea scratch;  // lent to tiles without a data area
};

}  // namespace

struct CLRASTER_QUERY {
    TileQuery q;
};

namespace {

TileQuery* query_of(VX_STREAM s)
{
    return s->raster_query != nullptr ? &s->raster_query->q : nullptr;
}

int32_t read_query_reply(CHANLSYS* ch, TileQuery* q)
{
    if (CH_read_long(ch, &q->band_count) != 0 || CH_read_long(ch, &q->tiles_across) != 0 ||
        CH_read_long(ch, &q->tiles_down) != 0)
        return VX_NETWORK_IO_ERROR;
    if (q->band_count < 0 || q->band_count > kMaxBands || q->tiles_across < 0 ||
        q->tiles_down < 0)
        return VX_NETWORK_IO_ERROR; /* not a reply of a server */
    q->band_ids.assign(static_cast<size_t>(q->band_count) + 5, 0);
    q->band_numbers.assign(static_cast<size_t>(q->band_count) + 5, 0);
    for (int32_t i = 0; i < q->band_count; ++i)
        if (CH_read_long(ch, &q->band_ids[static_cast<size_t>(i)]) != 0 ||
            CH_read_long(ch, &q->band_numbers[static_cast<size_t>(i)]) != 0)
            return VX_NETWORK_IO_ERROR;
    return 0;
}

// The constraint's tile window, or the whole range; -58 outside the tiles.
int32_t set_window(TileQuery* q, const VX_RASCONSTRAINT& c)
{
    if (c.area_flag == 0) {
        q->min_col = 0;
        q->min_row = 0;
        q->max_col = q->tiles_across - 1;
        q->max_row = q->tiles_down - 1;
        return 0;
    }
    if (c.min_column < 0 || c.min_row < 0 || c.min_column > c.max_column ||
        c.min_row > c.max_row || c.max_column >= q->tiles_across || c.max_row >= q->tiles_down)
        return VX_INVALID_ENVELOPE;
    q->min_col = c.min_column;
    q->min_row = c.min_row;
    q->max_col = c.max_column;
    q->max_row = c.max_row;
    return 0;
}

// The position after the current one in the query's order; false past the last.
void advance_position(TileQuery* q)
{
    auto step = [](int32_t* v, int32_t lo, int32_t hi) {
        if (*v < hi) {
            ++*v;
            return true;
        }
        *v = lo;
        return false;
    };
    const int32_t last_band = q->band_count - 1;
    bool carried;
    if (q->interleave == kInterleaveByColumn)
        carried = !step(&q->col, q->min_col, q->max_col) && !step(&q->row, q->min_row, q->max_row) &&
                  !step(&q->band, 0, last_band);
    else
        carried = !step(&q->band, 0, last_band) && !step(&q->col, q->min_col, q->max_col) &&
                  !step(&q->row, q->min_row, q->max_row);
    if (carried)
        q->positions_done = true;
}

int32_t band_index_of(const TileQuery& q, int32_t band_id)
{
    for (int32_t i = 0; i < q.band_count; ++i)
        if (q.band_ids[static_cast<size_t>(i)] == band_id)
            return i;
    return -1;
}

// The bytes of the stream's raster buffer: the size of the scratch and held blocks.
size_t raster_buffer_bytes(VX_STREAM s)
{
    return static_cast<size_t>(s->raster_buffer_size > 0 ? s->raster_buffer_size : 0);
}

// The data area for a tile: the program's (data_length bytes) or the scratch block.
int32_t tile_area(VX_STREAM s, TileQuery* q, RASTER_TILE* tile, int32_t* size)
{
    if (tile->pixels != nullptr) {
        *size = tile->data_length > 0 ? tile->data_length : 0;
        return 0;
    }
    if (!q->scratch.hold(raster_buffer_bytes(s)))
        return VX_OUT_OF_CLMEM;
    tile->pixels = q->scratch.data();
    *size = static_cast<int32_t>(q->scratch.size);
    return 0;
}

// The next tile of the buffer into tile's area of size bytes; with lent, a tile that needs no
// decoding is left where it lies (tile->pixels into the buffer, *lent true) instead.
int32_t take_arrived(RASTER_BUFFER* b, RASTER_TILE* tile, int32_t size, bool* lent)
{
    if (lent != nullptr) {
        const int32_t rc = RB_lend_tile(b, tile);
        *lent = rc == 0;
        if (rc != 1)
            return rc;
    }
    return RB_get_tile(b, tile, 1, size);
}

// The next tile from the buffers into tile (area of size bytes, or lent as take_arrived
// says); -4 after the last buffer.
int32_t next_arrived(VX_STREAM s, RASTER_TILE* tile, int32_t size, bool* lent = nullptr)
{
    RASTER_BUFFER* b = s->raster_buffer;
    for (;;) {
        const int32_t rc = take_arrived(b, tile, size, lent);
        if (rc != VXS_BUFFER_NEXT)
            return stream_map_code(rc);
        if (RB_is_last(b) == 1)
            return VX_STREAM_FINISHED;
        CHANLSYS* ch = s->connection->channel;
        if (VXS_srvr_command(ch, kStreamNextRasterBuffer) != 0 || CH_write_long(ch, s->id) != 0 ||
            CH_flush(ch) != 0)
            return VX_NETWORK_IO_ERROR;
        RB_reset(b);
        if (RB_receive_buffer(b, ch) != 0) {
            RB_reset(b);
            RB_set_last(b); // the channel is out of step: no further buffer is asked for
            return VX_NETWORK_IO_ERROR;
        }
        const int32_t status = RB_get_error(b);
        if (status != 0) {
            RB_reset(b);
            RB_set_last(b);
            return status;
        }
    }
}

int32_t check_tile_call(VX_STREAM s, const RASTER_TILE* tile)
{
    if (tile == nullptr)
        return VX_INVALID_POINTER;
    if (s->status != STREAM_FETCH || !s->tile_query || query_of(s) == nullptr ||
        s->raster_buffer == nullptr)
        return VX_OUT_OF_SEQUENCE;
    if (s->operation != STREAM_LAYER_QUERY)
        return VX_STREAM_NOT_FOUND;
    return 0;
}

// The held tile into the program's tile: copied into the program's area, or, for a tile
// without one, lent where it lies in the raster buffer or its block made the scratch block
// (no copy either way).
int32_t give_held(VX_STREAM s, TileQuery* q, RASTER_TILE* tile)
{
    const bool lent = tile->pixels == nullptr;
    int32_t size = 0;
    int32_t rc = tile_area(s, q, tile, &size);
    if (rc != 0)
        return rc;
    if (q->held_tile.data_length > size)
        return VX_RASTER_BUFFER_TOO_SMALL;
    unsigned char* area = tile->pixels;
    const unsigned char* held = q->held_at != nullptr ? q->held_at : q->held_data.data();
    if (lent && q->held_at != nullptr) {
        /* the buffer receives again only when the next tile is asked for */
        area = const_cast<unsigned char*>(q->held_at);
    } else if (lent) {
        q->scratch.swap(q->held_data);
        area = q->scratch.data();
    } else if (q->held_tile.data_length > 0) {
        std::memcpy(area, held, static_cast<size_t>(q->held_tile.data_length));
    }
    *tile = q->held_tile;
    tile->pixels = area;
    q->held = false;
    return 0;
}

// Holds the next arrived tile where it lies in the raster buffer, or, when it must be
// decoded, decoded straight into the held block; -4 when none is left.
int32_t hold_next(VX_STREAM s, TileQuery* q)
{
    if (!q->held_data.hold(raster_buffer_bytes(s)))
        return VX_OUT_OF_CLMEM;
    RASTER_TILE t{};
    t.pixels = q->held_data.data();
    bool lent = false;
    const int32_t rc = next_arrived(s, &t, static_cast<int32_t>(q->held_data.size), &lent);
    if (rc != 0)
        return rc;
    q->held_tile = t;
    q->held_tile.pixels = nullptr;
    q->held_at = lent ? t.pixels : nullptr;
    q->held = true;
    return 0;
}

bool held_at_position(const TileQuery& q)
{
    return q.held && q.held_tile.row_nbr == q.row && q.held_tile.col_nbr == q.col &&
           band_index_of(q, q.held_tile.rasterband_id) == q.band;
}

void empty_tile_at_position(const TileQuery& q, RASTER_TILE* tile)
{
    tile->rasterband_id = q.band_ids[static_cast<size_t>(q.band)];
    tile->pixel_type = 0;
    tile->rrd_factor = q.level;
    tile->row_nbr = q.row;
    tile->col_nbr = q.col;
    tile->data_length = 0;
    tile->num_pixels = 0;
}

}  // namespace

/* ---- copies ------------------------------------------------------------------------------- */

int32_t raster_copy_bits(unsigned char* target, int64_t target_pixel, const unsigned char* source,
                         int64_t source_pixel, int32_t count, int32_t depth)
{
    if (depth >= 8 && depth % 8 == 0) {
        const int64_t bytes = depth / 8;
        std::memcpy(target + target_pixel * bytes, source + source_pixel * bytes,
                    static_cast<size_t>(int64_t{count} * bytes));
        return 0;
    }
    if (depth < 1 || depth > 7) {
        std::fprintf(stderr, "Unsupported pixel depth: %d.\n", depth);
        return VX_OPERATION_FAILED;
    }
    copy_bit_run(target, target_pixel * depth, source, source_pixel * depth, int64_t{count} * depth);
    return 0;
}

void raster_copy_mask_bits(unsigned char* target, int64_t target_bit, const unsigned char* source,
                           int64_t source_bit, int32_t count)
{
    copy_bit_run(target, target_bit, source, source_bit, count);
}

/* ---- the callback ------------------------------------------------------------------------- */

int32_t raster_loader_get_scanlines(RASTER_LOADER* l)
{
    void* data = nullptr;
    void* mask = nullptr;
    int32_t length = 0, mask_length = 0;
    const int32_t rc = l->attr->data_callback(l->attr->user_data, &data, &length, &mask,
                                              &mask_length);
    if (rc != 0) {
        VXS_print_debug(stderr, "Error in user callback function: %d.\n", rc);
        return VX_OPERATION_FAILED;
    }
    l->source_line = 0;
    l->source_lines = 0;
    if (length <= 0 || data == nullptr) {
        l->exhausted = 1;
        return 0;
    }
    if (length % l->line_bytes != 0)
        return print_format_error("Expecting pixel data by scanlines.\n");
    const int32_t lines = length / l->line_bytes;
    if (l->depth < 8 && lines != 1)
        return print_format_error("Expecting pixel data by scanline.\n");
    if (l->mask_expected < 0)
        l->mask_expected = mask != nullptr && mask_length > 0 ? 1 : 0;
    if (l->mask_expected == 1) {
        if (mask == nullptr || mask_length <= 0)
            return print_format_error("Expecting image mask.\n");
        const int64_t want = (int64_t{lines} * l->image_width + 7) / 8;
        if (mask_length != want)
            return print_format_error("Invalid mask length.\n");
    }
    l->data = static_cast<unsigned char*>(data);
    l->data_length = length;
    l->mask = l->mask_expected == 1 ? static_cast<unsigned char*>(mask) : nullptr;
    l->mask_length = l->mask_expected == 1 ? mask_length : 0;
    l->source_lines = lines;
    return 0;
}

int32_t raster_loader_get_tiles(RASTER_LOADER* l, int32_t* count)
{
    *count = 0;
    void* array = nullptr;
    int32_t n = 0;
    const int32_t rc = l->attr->data_callback(l->attr->user_data, &array, &n, nullptr, nullptr);
    const auto* delivered = static_cast<const RASTER_TILE*>(array);
    if (rc != 0) {
        std::fprintf(stderr, "User callback function error: %d\n", rc);
        return VX_OPERATION_FAILED;
    }
    if (n <= 0 || delivered == nullptr)
        return 0;
    if (n > l->tiles_across)
        return VX_OPERATION_FAILED;
    for (int32_t k = 0; k < n; ++k)
        if (delivered[k].rrd_factor != 0)
            return VX_OPERATION_FAILED;
    const int64_t per_band = int64_t{l->tiles_across} * l->tiles_down;
    for (int32_t k = 0; k < n; ++k) {
        RASTER_TILE& t = l->tiles[k];
        t = delivered[k];
        /* the program cannot know the ids of a raster being created: the tile's place in the
           load names its band */
        const int64_t band = std::min<int64_t>((l->tiles_delivered + k) / per_band,
                                               l->band_count - 1);
        if (t.rasterband_id <= 0)
            t.rasterband_id = l->bands[band].rasterband_id;
        if (t.pixel_type == 0)
            t.pixel_type = l->bands[band].band_types;
    }
    l->tiles_delivered += n;
    *count = n;
    return 0;
}

int32_t raster_loader_next_tiles(RASTER_LOADER* l, int32_t* count)
{
    *count = 0;
    if (l->band_index >= l->band_count || l->exhausted)
        return 0;
    std::memset(l->strip, 0, static_cast<size_t>(l->strip_size));
    const int32_t first = l->tile_row == 0 ? l->offset_y : 0;
    const int32_t end =
        l->tile_row == l->tiles_down - 1 && l->partial_height > 0 ? l->partial_height : l->tile_height;
    for (int32_t line = first; line < end; ++line) {
        if (l->source_line >= l->source_lines) {
            const int32_t rc = raster_loader_get_scanlines(l);
            if (rc != 0)
                return rc;
            if (l->exhausted)
                return 0; // an incomplete row of tiles is not sent
        }
        if (copy_scanline(l, line) != 0)
            return VX_OPERATION_FAILED;
        ++l->source_line;
        ++l->scanline;
    }
    fill_tile_records(l);
    *count = l->tiles_across;
    if (++l->tile_row == l->tiles_down) {
        ++l->band_index; // the next band starts again at the first scan line
        l->tile_row = 0;
        l->scanline = 0;
    }
    return 0;
}

/* ---- the loader --------------------------------------------------------------------------- */

int32_t raster_tile_loader(VX_STREAM s, int32_t* final_code_read)
{
    int32_t ignored = 0;
    int32_t* final_read = final_code_read != nullptr ? final_code_read : &ignored;
    *final_read = 0;
    const int16_t column = first_present_raster(s->row);
    if (column < 0)
        return 0;
    auto* attr = static_cast<VX_RASTERATTR*>(s->row.values[column]);
    const bool nothing_to_load =
        single_row_update(s) && attr->data_callback == nullptr && attr->update_switch != 0;
    CHANLSYS* ch = s->connection->channel;
    int32_t rc = send_record(s, attr);
    if (rc != 0 || nothing_to_load)
        return rc;

    std::vector<VX_RASBANDINFO> bands;
    int32_t band_count = 0;
    try {
        rc = read_bands(ch, &bands, &band_count);
    } catch (const std::bad_alloc&) {
        return VX_OUT_OF_CLMEM; // the list is still on the channel: nothing can follow
    }
    if (rc != 0)
        return rc;

    RasterBufferOwner own_buffer; // only when the stream has none (a raster buffer size of 0)
    RASTER_BUFFER* buffer = s->raster_buffer;
    if (buffer == nullptr) {
        if (RB_init(&own_buffer.buffer, 1) != 0)
            return VX_OUT_OF_CLMEM;
        buffer = own_buffer.buffer;
    }
    RB_reset(buffer);
    Sender out{ch, buffer, attr->tile_mode != 0 ? 0 : 1};
    if (band_count < 1)
        return fail(&out, VX_RASTER_BAND_NOT_FOUND);
    s->last_raster_id = bands[0].raster_id;

    RASTER_LOADER l{};
    l.attr = attr;
    l.bands = bands.data();
    l.band_count = band_count;
    l.mask_expected = -1;
    if ((rc = check_first_band(s, *attr, bands[0], band_count)) != 0 ||
        (rc = place_image(s, &l, *attr, bands[0])) != 0)
        return fail(&out, rc);
    if (attr->data_callback == nullptr)
        return fail(&out, VX_INVALID_COLUMN_VALUE);
    rc = load_tiles(&l, &out);
    rc = rc != 0 ? fail(&out, rc) : finish(&out);
    *final_read = out.final_code_read ? 1 : 0;
    return rc;
}

/* ---- tile queries ------------------------------------------------------------------------- */

void stream_raster_query_free(VX_STREAM s)
{
    delete s->raster_query;
    s->raster_query = nullptr;
    s->tile_query = 0;
}

int32_t stream_query_raster_tile(VX_STREAM s, const VX_RASCONSTRAINT* constraint)
{
    if (s->status != STREAM_FETCH)
        return VX_OUT_OF_SEQUENCE;
    int16_t column = -1;
    for (int16_t i = 0; i < s->row.num_columns && column < 0; ++i)
        if (s->row.columns[i].zyl_type == VX_RASTER_TYPE)
            column = i;
    if (column < 0)
        return VX_RASTER_OUT_OF_RANGE;
    if (s->row.indicators[column] == kIndicatorNull)
        return VX_NULL_VALUE;
    const auto* value = static_cast<const VX_RASTERATTR*>(s->row.values[column]);
    const int32_t raster_id = value != nullptr ? value->first_word : 0;
    if (raster_id <= 0)
        return VX_RASTER_OUT_OF_RANGE;
    if (s->raster_buffer == nullptr)
        return VX_RASTER_BUFFER_TOO_SMALL;
    VX_RASCONSTRAINT whole{};
    std::memcpy(whole.tag, "RsC", 4);
    const VX_RASCONSTRAINT& c = constraint != nullptr ? *constraint : whole;
    if (s->raster_query == nullptr) {
        s->raster_query = new (std::nothrow) CLRASTER_QUERY;
        if (s->raster_query == nullptr)
            return VX_OUT_OF_CLMEM;
    }
    TileQuery* q = query_of(s);
    s->tile_query = 0;
    q->held = false;
    CHANLSYS* ch = s->connection->channel;
    if (VXS_srvr_command(ch, kStreamQueryRasterTile) != 0 || CH_write_long(ch, s->id) != 0 ||
        CH_write_long(ch, raster_id) != 0 || CH_write_rasconstraint(ch, &c) != 0 ||
        CH_flush(ch) != 0)
        return VX_NETWORK_IO_ERROR;
    int32_t rc = clnt_read_code(ch);
    if (rc != 0)
        return rc;
    try {
        rc = read_query_reply(ch, q);
    } catch (const std::bad_alloc&) {
        return VX_OUT_OF_CLMEM;
    }
    if (rc != 0)
        return rc;
    if ((rc = set_window(q, c)) != 0)
        return rc;
    q->level = c.level_of_detail;
    q->interleave = c.interleave;
    q->band = 0;
    q->row = q->min_row;
    q->col = q->min_col;
    q->positions_done = q->band_count < 1 || q->tiles_across < 1 || q->tiles_down < 1;
    RB_reset(s->raster_buffer);
    s->tile_query = 1;
    return 0;
}

int32_t stream_fetch_raster_tile(VX_STREAM s, RASTER_TILE* tile)
{
    int32_t rc = check_tile_call(s, tile);
    if (rc != 0)
        return rc;
    TileQuery* q = query_of(s);
    if (q->positions_done)
        return VX_STREAM_FINISHED;
    if (!q->held) {
        rc = hold_next(s, q);
        if (rc != 0 && rc != VX_STREAM_FINISHED)
            return rc;
    }
    if (held_at_position(*q)) {
        if ((rc = give_held(s, q, tile)) != 0)
            return rc;
    } else {
        empty_tile_at_position(*q, tile); // the server has no tile here
    }
    advance_position(q);
    return 0;
}

int32_t stream_get_next_raster_tile(VX_STREAM s, RASTER_TILE* tile)
{
    int32_t rc = check_tile_call(s, tile);
    if (rc != 0)
        return rc;
    TileQuery* q = query_of(s);
    if (q->held)
        return give_held(s, q, tile);
    const bool borrowed = tile->pixels == nullptr;
    int32_t size = 0;
    if ((rc = tile_area(s, q, tile, &size)) != 0)
        return rc;
    bool lent = false;
    return next_arrived(s, tile, size, borrowed ? &lent : nullptr);
}

int32_t stream_get_raster(VX_STREAM s, int16_t column, VX_RASTERATTR* rasterattr)
{
    if (rasterattr == nullptr)
        return VX_INVALID_POINTER;
    if (s->status != STREAM_FETCH)
        return VX_OUT_OF_SEQUENCE;
    if (column < 1 || column > s->row.num_columns)
        return VX_INVALID_PARAM_VALUE;
    const auto i = static_cast<int16_t>(column - 1);
    if (s->row.columns[i].zyl_type != VX_RASTER_TYPE)
        return VX_WRONG_COLUMN_TYPE;
    if (s->bindings != nullptr && s->bindings[i].state == CLSTREAM_VARIABLE_BOUND)
        return VX_BIND_TYPE_MISMATCH;
    if (s->row.indicators[i] == kIndicatorNull)
        return VX_NULL_VALUE;
    const auto* value = static_cast<const VX_RASTERATTR*>(s->row.values[i]);
    const int32_t raster_id = value != nullptr ? value->first_word : 0;
    VXS_rasterattr_clear(rasterattr);
    rasterattr->raster_id = raster_id;
    rasterattr->rastercolumn_id = s->rastercolumn_id;
    rasterattr->connection = s->connection;
    return 0;
}

int32_t stream_get_last_raster_id(VX_STREAM s, int32_t* raster_id)
{
    if (raster_id == nullptr)
        return VX_INVALID_POINTER;
    if (s->status != STREAM_INITIALIZE && s->status != STREAM_EXECUTE)
        return VX_OUT_OF_SEQUENCE;
    if (s->operation != STREAM_INSERT_ROW)
        return VX_INVALID_STREAM_OPERATION;
    bool has_raster = false;
    for (int16_t i = 0; i < s->row.num_columns; ++i)
        has_raster = has_raster || s->row.columns[i].zyl_type == VX_RASTER_TYPE;
    if (!has_raster)
        return VX_OPERATION_NOT_ALLOWED;
    if (s->last_raster_id <= 0)
        return VX_OUT_OF_SEQUENCE;
    *raster_id = s->last_raster_id;
    return 0;
}
