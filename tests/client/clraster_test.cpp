/*
 * tests/client/clraster_test.cpp
 *    The client's raster tile loader against a scripted server (tests/client/clstream_peer.h),
 *    natively and in XDR, and its bit copies.
 *
 *    RasterCopy.*       pixels of 1 to 16 bits and mask bits between unaligned positions;
 *                       an unsupported depth
 *    RasterLoad.*       scan lines of 1-, 4-, 8- and 16-bit pixels cut into tiles, partial last
 *                       tiles masked (a table of images checked pixel by pixel against the
 *                       image); delivered masks all clear, full and partial; ready-made tiles;
 *                       the callback's failures and their messages; a tile larger than the
 *                       raster buffer (-294); too few tiles (-295); band-list checks (-66,
 *                       -233); the server's code for the record; a server that stops on an
 *                       acknowledgement (-51 and the final code, or the final code alone); the
 *                       channel in step after every failure; a raster
 *                       value in buffered mode refused
 *    RasterTileQuery.*  tile queries of a fetched row's raster: an empty tile where the server
 *                       sent none and the tile held for its place; the program's area or the
 *                       stream's scratch block; a buffer's status; the state checks
 *    RasterMosaic.*     an update-row stream placing its image by extent: tile and pixel
 *                       offsets (negative ones rounded toward minus infinity), -303 cases; an
 *                       update that only names the raster sends no pixels
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "client/clraster.h"
#include "client/clstream.h"
#include "common/raster_buf.h"
#include "common/zylmisc.h"
#include "tests/client/clstream_peer.h"
#include "tests/common/strm_buf_fixture.h"
#include "vx.h"

namespace {

using clpeer::column;
using clpeer::Peer;
using clpeer::read_long;
using clpeer::reply;

// The peer sends this id after the column definitions in the setup replies and in the answer to
// 53, and band() puts it in the band records. start_insert checks that the stream took it over,
// which shows that the setup reply was read to its end.
constexpr int32_t kRasterColumnId = 77;

// The result becomes the suffix of the test's name, where googletest accepts only letters, digits
// and underscores and wants each name once per suite.
std::string kind_name(const testing::TestParamInfo<int32_t>& info)
{
    return info.param == CH_XDR ? "Xdr" : "Native";
}

/* ---------------------------------------------------------------------------------------------
 * Images and their pixels
 * ------------------------------------------------------------------------------------------- */

uint32_t pixel_value(int32_t x, int32_t y, int32_t band, int32_t depth)
{
    // The factors differ for column, row and band, so a pixel that lands in the wrong place
    // usually carries a wrong value. For x = 2, y = 1, band 0 the sum is 14 + 13 + 0 + 1 = 28,
    // which at 4 bits is cut to 12.
    const auto v = static_cast<uint32_t>(x * 7 + y * 13 + band * 5 + 1);
    // Shifting a 32-bit one by 32 is undefined in C++, so the full depth takes the value as it is.
    return depth >= 32 ? v : v & ((1u << depth) - 1u);
}

// Pixels of 8 and 16 bits replace what was there. At other depths the bits are laid down highest
// first and are only ORed in, so the area must start as zeros. Pixel 1 at 4 bits covers bits 4 to
// 7, the low half of byte 0.
void store_pixel(unsigned char* area, int64_t p, int32_t depth, uint32_t v)
{
    if (depth == 8) {
        area[p] = static_cast<unsigned char>(v);
    } else if (depth == 16) {
        const auto v16 = static_cast<uint16_t>(v);
        // The two bytes are stored in the host's own order, and memcpy makes no demand on the
        // alignment of the area.
        std::memcpy(area + p * 2, &v16, 2);
    } else {
        for (int32_t b = 0; b < depth; ++b) {
            const int64_t bit = p * depth + b;
            if ((v >> (depth - 1 - b)) & 1u)
                area[bit / 8] = static_cast<unsigned char>(area[bit / 8] | (0x80u >> (bit % 8)));
        }
    }
}

// Reads back what store_pixel writes, with the same bit order and the same numbering of pixels
// from the start of the area.
uint32_t load_pixel(const unsigned char* area, int64_t p, int32_t depth)
{
    if (depth == 8)
        return area[p];
    if (depth == 16) {
        uint16_t v16 = 0;
        std::memcpy(&v16, area + p * 2, 2);
        return v16;
    }
    uint32_t v = 0;
    for (int32_t b = 0; b < depth; ++b) {
        const int64_t bit = p * depth + b;
        // The first bit read ends up highest. At 4 bits the bits 1, 1, 0, 0 build up 1, 3, 6 and
        // finally 12.
        v = v << 1 | ((area[bit / 8] >> (7 - bit % 8)) & 1u);
    }
    return v;
}

// Bit 0 is the highest bit of the first byte. Bit 9 is in byte 1, shifted down by 6, which is its
// second highest bit.
bool mask_bit(const unsigned char* mask, int64_t i)
{
    return ((mask[i / 8] >> (7 - i % 8)) & 1) != 0;
}

std::vector<unsigned char> scan_line(int32_t width, int32_t y, int32_t band, int32_t depth)
{
    // The length is rounded up to whole bytes, so each scan line begins on a byte of its own: 19
    // pixels of 1 bit take 3 bytes, and 7 pixels of 4 bits take 4.
    std::vector<unsigned char> line(static_cast<size_t>((int64_t{width} * depth + 7) / 8), 0);
    for (int32_t x = 0; x < width; ++x)
        store_pixel(line.data(), x, depth, pixel_value(x, y, band, depth));
    return line;
}

/* ---------------------------------------------------------------------------------------------
 * The program's side: a scan-line source handed to the loader's callback
 * ------------------------------------------------------------------------------------------- */

struct Source {
    int32_t width = 0, height = 0, depth = 8, bands = 1;
    // The upper limit of scan lines in one block. The last block holds fewer when the lines left
    // do not fill it.
    int32_t lines_per_call = 1;
    /* mask bit of (x, y); null: no mask delivered */
    bool (*valid)(int32_t x, int32_t y) = nullptr;
    int32_t band = 0, line = 0;  // next line to deliver
    // Counts each call, including those that fail or deliver nothing, so a value of 0 after a load
    // proves that the loader did not ask for pixels.
    int32_t calls = 0;
    int32_t fail_at_call = -1;   // the callback's failure at that call
    int32_t cut_lines = 0;       // stop after this many lines in all (0: never)
    int32_t delivered = 0;
    int32_t extra_bytes = 0;     // added to the length of a block
    // With this set the first block still has its mask, and blocks from the second call on come
    // without one.
    bool drop_mask_later = false;
    int32_t mask_length_delta = 0;
    // The callback hands out pointers into these vectors. They are members so that the bytes
    // outlive the return of the callback; the next call that delivers a block overwrites them.
    std::vector<unsigned char> block, mask;
};

// Each call continues where the last one stopped, by the position kept in Source: it joins the
// next scan lines into one block and packs their mask bits. A return of 0 with no data and length
// 0 means the end of the image, and 5 is the scripted failure.
int32_t source_callback(void* user, void** data, int32_t* length, void** mask, int32_t* mask_length)
{
    auto* src = static_cast<Source*>(user);
    const int32_t call = src->calls++;
    *data = nullptr;
    *length = 0;
    *mask = nullptr;
    *mask_length = 0;
    // The outputs are cleared before this, so a failing call leaves null pointers and zero lengths
    // behind.
    if (call == src->fail_at_call)
        return 5;
    // The cut is tested between blocks, not within one, so cut_lines should be a multiple of
    // lines_per_call: with 40 and 8 the sixth call finds 40 lines delivered and reports the end.
    if (src->band >= src->bands || (src->cut_lines > 0 && src->delivered >= src->cut_lines))
        return 0;
    src->block.clear();
    src->mask.clear();
    int32_t n = 0;
    std::vector<bool> bits;
    while (n < src->lines_per_call && src->band < src->bands) {
        const std::vector<unsigned char> line = scan_line(src->width, src->line, src->band, src->depth);
        src->block.insert(src->block.end(), line.begin(), line.end());
        // Mask bits of successive lines follow each other without padding, unlike the pixels,
        // whose lines start on whole bytes. Two lines of 6 pixels give 12 bits in 2 bytes. The
        // band plays no part, so all bands of an image share one mask pattern.
        for (int32_t x = 0; x < src->width && src->valid != nullptr; ++x)
            bits.push_back(src->valid(x, src->line));
        ++n;
        ++src->delivered;
        // Lines are delivered band by band: after the last line of a band the count starts again
        // at 0 in the next one.
        if (++src->line == src->height) {
            src->line = 0;
            ++src->band;
        }
    }
    // The surplus zero bytes make a block whose length is not a whole number of scan lines.
    src->block.resize(src->block.size() + static_cast<size_t>(src->extra_bytes), 0);
    *data = src->block.data();
    *length = static_cast<int32_t>(src->block.size());
    if (src->valid != nullptr && !(src->drop_mask_later && call > 0)) {
        src->mask.assign((bits.size() + 7) / 8, 0);
        for (size_t i = 0; i < bits.size(); ++i)
            if (bits[i])
                src->mask[i / 8] = static_cast<unsigned char>(src->mask[i / 8] | (0x80u >> (i % 8)));
        *mask = src->mask.data();
        *mask_length = static_cast<int32_t>(src->mask.size()) + src->mask_length_delta;
    }
    return 0;
}

/* ---------------------------------------------------------------------------------------------
 * The server's side of the raster exchange
 * ------------------------------------------------------------------------------------------- */

struct Tile {
    // While a tile is being read, its pixel pointer leads to a shared work area. Afterwards it is
    // null and the bytes, pixels followed by the mask if there is one, are found in data.
    RASTER_TILE t{};
    std::vector<unsigned char> data;
};

struct RasterServer {
    /* script */
    int32_t record_code = 0;
    // When false, the server sends neither a band list nor waits for raster buffers, and its final
    // code comes straight after the record code.
    bool pixels_follow = true;
    std::vector<VX_RASBANDINFO> bands;
    std::map<int32_t, int32_t> acks; // non-zero acknowledgement after buffer i
    int32_t final_code = 0;
    /* what arrived */
    std::mutex mutex;
    int32_t rastercolumn_id = 0;
    VX_RASTERATTR attr{};
    std::vector<unsigned char> block;
    std::vector<Tile> tiles;
    // One entry for each buffer received, 0 for a good one. The list grows over successive loads
    // until a test clears it, so tests look at its last entry or compare sizes.
    std::vector<int32_t> statuses;
    bool got_last = false;
    int32_t rows = 0;

    // Plays one raster exchange in wire order: column id, attributes and an optional data block
    // come in, the record code goes out, then the band list goes out and the buffers come in, and
    // the final code ends it. A non-zero record code skips the middle part.
    void serve(CHANLSYS* ch)
    {
        // Held for the whole exchange, so a test that takes the mutex sees the results of a
        // finished load and not of one half received.
        std::lock_guard<std::mutex> hold(mutex);
        ++rows;
        rastercolumn_id = read_long(ch);
        ASSERT_EQ(CH_read_rasterattr(ch, &attr), 0);
        // The data block is on the wire only when its length is above 0. Reading it here keeps the
        // channel in step for the codes that follow.
        if (attr.colormap_length > 0) {
            block.assign(static_cast<size_t>(attr.colormap_length), 0);
            ASSERT_EQ(CH_read_block(ch, block.data(), attr.colormap_length), 0);
        }
        // The attributes are kept for the test's checks without pointers; the bytes of the data
        // block are in block.
        attr.colormap_data = nullptr;
        attr.band_list = nullptr;
        EXPECT_EQ(CH_write_long(ch, record_code), 0);
        if (record_code == 0 && pixels_follow) {
            const auto n = static_cast<int32_t>(bands.size());
            // A count of 0 is sent without a list after it. The buffers are still read then,
            // because the client reports its refusal of such a list as the status of a raster
            // buffer.
            EXPECT_EQ(CH_write_long(ch, n), 0);
            if (n > 0) {
                EXPECT_EQ(CH_write_rasterband_list(ch, bands.data(), n), 0);
            }
            EXPECT_EQ(CH_flush(ch), 0);
            receive_buffers(ch);
        }
        reply(ch, final_code);
    }

    void receive_buffers(CHANLSYS* ch)
    {
        RASTER_BUFFER* b = nullptr;
        // This buffer of 65536 bytes has room for what the client's streams send, whose raster
        // buffers hold 4096.
        ASSERT_EQ(RB_init(&b, 1 << 16), 0);
        // The counter is the key into acks and starts at 0 with each load.
        for (int32_t i = 0;; ++i) {
            RB_reset(b);
            if (RB_receive_buffer(b, ch) != 0) {
                ADD_FAILURE() << "no raster buffer";
                break;
            }
            // The status is recorded before it is judged, so a test can see the failure that ended
            // the load. A buffer with a failure is not acknowledged and its tiles are not taken;
            // the final code from serve is its answer.
            statuses.push_back(RB_get_error(b));
            if (RB_get_error(b) != 0)
                break;
            take_tiles(b);
            // The last buffer gets no acknowledgement of its own either. The final code that serve
            // sends next stands in its place.
            if (RB_is_last(b) == 1) {
                got_last = true;
                break;
            }
            /* a failure storing tiles: -51 then the final code; any other: the final code
               alone */
            const int32_t ack = acks.count(i) != 0 ? acks[i] : 0;
            if (ack == 0 || ack == VX_DBMS_ERROR)
                reply(ch, ack);
            if (ack != 0)
                break;
        }
        RB_free(&b);
    }

    // Empties the buffer tile by tile until RB_get_tile returns something other than 0, which is
    // taken as the end of the tiles.
    void take_tiles(RASTER_BUFFER* b)
    {
        std::vector<unsigned char> area(1 << 16);
        for (;;) {
            Tile t;
            t.t.pixels = area.data();
            if (RB_get_tile(b, &t.t, 1, static_cast<int32_t>(area.size())) != 0)
                return;
            // The work area is used again for the next tile, so the bytes are copied out at the
            // length this tile reports.
            t.data.assign(area.begin(), area.begin() + t.t.data_length);
            // The area goes away when this method returns, and the stored tile must not point into
            // it.
            t.t.pixels = nullptr;
            tiles.push_back(std::move(t));
        }
    }
};

/* band_types of a pixel type code: the code in the high 16 bits, compression in bits 10-15 */
int32_t band_types(int32_t pixel_type, int32_t compression = 0)
{
    // For 8-bit pixels the type code is 8 << 3 = 64, and the result is 64 << 16 = 0x400000. The
    // shifts are done unsigned so that a large code cannot overflow a signed value.
    return static_cast<int32_t>(static_cast<uint32_t>(pixel_type) << 16 |
                                static_cast<uint32_t>(compression) << 10);
}

// Builds a band record that agrees with a load of the same size, tiles and pixel type. Tests that
// need a mismatch change single fields of the result.
VX_RASBANDINFO band(int32_t id, int32_t seq, int32_t pixel_type, int32_t w, int32_t h, int32_t tw,
                    int32_t th, int32_t raster_id = 501)
{
    VX_RASBANDINFO b{};
    std::memcpy(b.tag, "BnD", 4);
    b.rasterband_id = id;
    b.sequence_nbr = seq;
    b.band_types = band_types(pixel_type);
    b.band_width = w;
    b.band_height = h;
    b.block_width = tw;
    b.block_height = th;
    b.raster_id = raster_id;
    b.rastercolumn_id = kRasterColumnId;
    // The extent runs from the first to the last cell, so w cells of 1 unit span w - 1 units. A
    // band of 8 x 8 gets the extent (0, 0) to (7, 7) and its origin at (0, 7).
    b.extent = VX_ENVELOPE{0.0, 0.0, static_cast<double>(w - 1), static_cast<double>(h - 1)};
    b.block_origin_x = 0.0;
    // Rows are counted downward while y grows upward, so the block origin is the top edge of the
    // extent.
    b.block_origin_y = static_cast<double>(h - 1);
    return b;
}

/* ---------------------------------------------------------------------------------------------
 * The stream: an insert into IMAGES (ID, IMAGE) or an update of one row of it
 * ------------------------------------------------------------------------------------------- */

class RasterLoadBase {
  protected:
    explicit RasterLoadBase(int32_t kind) : peer(kind) {}

    Peer peer;
    RasterServer server;
    // The two lists differ in their order: an insert has the id first and the raster second, an
    // update has the raster first and the id last. serve_row is told the id's place and derives
    // the raster's from it.
    std::vector<VX_COLUMN_DEF> insert_columns{column("ID", VX_INTEGER_TYPE),
                                              column("IMAGE", VX_RASTER_TYPE)};
    std::vector<VX_COLUMN_DEF> update_columns{column("IMAGE", VX_RASTER_TYPE),
                                              column("ID", VX_INTEGER_TYPE)};
    std::vector<int32_t> ids_seen;
    VX_STREAM s = nullptr;
    int32_t id = 1;
    // The stream is bound to the addresses of these members, so a test changes the next row by
    // assigning to them. An indicator of 2 sends the value, and 1 sends NULL.
    int16_t id_ind = 2, raster_ind = 2;
    VX_RASTERATTR raster{};

    void write_setup_reply(CHANLSYS* ch, const std::vector<VX_COLUMN_DEF>& columns)
    {
        EXPECT_EQ(CH_write_column_def(ch, static_cast<int16_t>(columns.size()), columns.data()), 0);
        EXPECT_EQ(CH_write_long(ch, kRasterColumnId), 0);
        EXPECT_EQ(CH_flush(ch), 0);
    }

    // Reads one row as the server would and notes its id. A row with a raster value goes on to the
    // exchange in RasterServer, while a NULL raster is answered at once with 0.
    void serve_row(CHANLSYS* ch, const std::vector<VX_COLUMN_DEF>& columns, int id_column)
    {
        read_long(ch);
        sbtest::Row row(columns);
        ASSERT_EQ(VXS_read_out_of_band_row(ch, row.get(), 1), 0);
        ids_seen.push_back(row.value<int32_t>(id_column));
        // With two columns the raster is the one that is not the id: column 1 in an insert, column
        // 0 in an update.
        if (row.row.indicators[id_column == 0 ? 1 : 0] == VX_INDICATOR_VALUE)
            server.serve(ch);
        else
            reply(ch, 0);
    }

    // Registers the handlers, starts the peer and leaves a stream ready to execute inserts. A test
    // that needs further handlers adds them before calling this, since the peer is started here.
    void start_insert()
    {
        peer.on(59, [this](CHANLSYS* ch) {
            read_long(ch);
            EXPECT_EQ(clpeer::read_dynamic(ch), "IMAGES");
            clpeer::read_names(ch);
            reply(ch, 0);
            EXPECT_EQ(CH_write_long(ch, 0), 0); // not registered
            write_setup_reply(ch, insert_columns);
        });
        // Each execute of the insert arrives as command 60, which is why its count shows whether a
        // row was sent at all.
        peer.on(60, [this](CHANLSYS* ch) { serve_row(ch, insert_columns, 0); });
        peer.start();
        ASSERT_EQ(VX_stream_create(peer.connection, &s), 0);
        const char* names[] = {"ID", "IMAGE"};
        ASSERT_EQ(VX_stream_insert_table(s, "IMAGES", 2, names), 0);
        ASSERT_EQ(s->rastercolumn_id, kRasterColumnId);
        ASSERT_EQ(VX_stream_bind_input_column(s, 1, &id, &id_ind), 0);
        ASSERT_EQ(VX_stream_bind_input_column(s, 2, &raster, &raster_ind), 0);
    }

    // The counterpart of start_insert for one row of the table. Here the raster is the single
    // bound column, and the id is handed over with the update itself.
    void start_update_row()
    {
        peer.on(65, [this](CHANLSYS* ch) {
            read_long(ch);
            char table[64] = "";
            EXPECT_EQ(CH_read_string(ch, table, sizeof table), 0);
            clpeer::read_names(ch);
            reply(ch, 0);
            write_setup_reply(ch, update_columns);
        });
        peer.on(63, [this](CHANLSYS* ch) { serve_row(ch, update_columns, 1); });
        peer.start();
        ASSERT_EQ(VX_stream_create(peer.connection, &s), 0);
        const char* names[] = {"IMAGE"};
        // The address of the id is kept and read at each execute: a test sets the id after this
        // call and the server sees the new value.
        ASSERT_EQ(VX_stream_update_row(s, "IMAGES", &id, 1, names), 0);
        ASSERT_EQ(VX_stream_bind_input_column(s, 1, &raster, &raster_ind), 0);
    }

    // Fills the record from the source. The record keeps a pointer to the source, so the source
    // must live until the execute that loads it has returned.
    void describe(Source* src, int32_t tile_width, int32_t tile_height)
    {
        raster = VX_RASTERATTR{};
        raster.first_word = 1;
        raster.block_width = tile_width;
        raster.block_height = tile_height;
        raster.image_width = src->width;
        raster.image_height = src->height;
        raster.band_count = src->bands;
        // The type code has the depth above its low 3 bits: 8 becomes 64 and 16 becomes 128.
        // serve_bands uses the same formula, or the loader would refuse the band list.
        raster.pixel_type = src->depth << 3;
        raster.data_callback = source_callback;
        raster.user_data = src;
    }

    void serve_bands(const Source& src, int32_t tile_width, int32_t tile_height)
    {
        server.bands.clear();
        // Band ids start at 1001 and sequence numbers at 1. check_tiles subtracts 1001 to get back
        // to the band index, so the two must change together.
        for (int32_t b = 0; b < src.bands; ++b)
            server.bands.push_back(band(1001 + b, b + 1, src.depth << 3, src.width, src.height,
                                        tile_width, tile_height));
    }

    /* After a failure the stream writes on: a row with a NULL raster goes through. */
    void expect_in_step()
    {
        // A NULL raster makes serve_row answer without a raster exchange. Had the failed load left
        // bytes unread on either side, this row would not arrive intact or its code would be
        // misread.
        raster_ind = 1;
        // An id that the loads do not use, so the last id seen can come only from this row.
        id = 99;
        EXPECT_EQ(VX_stream_execute(s), 0);
        EXPECT_EQ(ids_seen.back(), 99);
        raster_ind = 2;
    }

    std::vector<int32_t> statuses()
    {
        // The mutex is not recursive, so a test calls this before it takes the lock itself. The
        // copy can then be examined without holding it.
        std::lock_guard<std::mutex> hold(server.mutex);
        return server.statuses;
    }
};

/* Every tile of the image against the image itself: pixels in place, zeros and clear mask bits
   outside it, a mask exactly on the tiles the image covers partly. */
void check_tiles(const RasterServer& server, const Source& src, int32_t tw, int32_t th,
                 int32_t offset_x = 0, int32_t offset_y = 0, int32_t col0 = 0, int32_t row0 = 0)
{
    // The offset counts as pixels in front of the image. A width of 5 at offset 2 with tiles of 4
    // gives (5 + 2 + 3) / 4 = 2 tiles across.
    const int32_t across = (src.width + offset_x + tw - 1) / tw;
    const int32_t down = (src.height + offset_y + th - 1) / th;
    ASSERT_EQ(server.tiles.size(), static_cast<size_t>(across * down * src.bands));
    // A tile's rows are packed without padding, so its bits are rounded up once for the whole
    // tile: 8 x 4 pixels of 1 bit take 4 bytes of data and 4 of mask.
    const int64_t data_bytes = (int64_t{tw} * th * src.depth + 7) / 8;
    const int64_t mask_bytes = (int64_t{tw} * th + 7) / 8;
    std::set<std::tuple<int32_t, int32_t, int32_t>> seen;
    for (const Tile& t : server.tiles) {
        const int32_t b = t.t.rasterband_id - 1001;
        ASSERT_GE(b, 0);
        ASSERT_LT(b, src.bands);
        EXPECT_EQ(t.t.rrd_factor, 0);
        EXPECT_EQ(t.t.num_pixels, tw * th);
        // With the tile count checked above and the ranges checked below, no duplicates means that
        // no tile is absent either.
        EXPECT_TRUE(seen.insert({b, t.t.row_nbr, t.t.col_nbr}).second) << "tile sent twice";
        // The numbers on the wire are absolute and may be negative in a mosaic. Subtracting the
        // first tile's place makes them count from 0.
        const int32_t r = t.t.row_nbr - row0, c = t.t.col_nbr - col0;
        ASSERT_GE(r, 0);
        ASSERT_LT(r, down);
        ASSERT_GE(c, 0);
        ASSERT_LT(c, across);
        bool partial = false;
        // Whether a tile must have a mask is found pixel by pixel from the image's bounds,
        // independently of how the loader decides it.
        for (int32_t y = 0; y < th; ++y)
            for (int32_t x = 0; x < tw; ++x) {
                // Turns a pixel of the tile into one of the image. With offset 2, pixel 0 of the
                // first tile is at -2, outside the image, and pixel 2 is the image's column 0.
                const int32_t ix = c * tw + x - offset_x, iy = r * th + y - offset_y;
                partial = partial || ix < 0 || iy < 0 || ix >= src.width || iy >= src.height;
            }
        // The mask follows directly after the pixels and is counted in the tile's length. A fully
        // covered tile must be exactly as long as its pixels.
        ASSERT_EQ(t.data.size(), static_cast<size_t>(data_bytes + (partial ? mask_bytes : 0)))
            << "tile " << r << "," << c;
        for (int32_t y = 0; y < th; ++y)
            for (int32_t x = 0; x < tw; ++x) {
                const int32_t ix = c * tw + x - offset_x, iy = r * th + y - offset_y;
                const bool inside = ix >= 0 && iy >= 0 && ix < src.width && iy < src.height;
                const int64_t p = int64_t{y} * tw + x;
                const uint32_t want = inside ? pixel_value(ix, iy, b, src.depth) : 0;
                ASSERT_EQ(load_pixel(t.data.data(), p, src.depth), want)
                    << "band " << b << " tile " << r << "," << c << " pixel " << x << "," << y;
                if (partial) {
                    ASSERT_EQ(mask_bit(t.data.data() + data_bytes, p), inside)
                        << "mask of tile " << r << "," << c << " pixel " << x << "," << y;
                }
            }
    }
}

/* ---------------------------------------------------------------------------------------------
 * Copies
 * ------------------------------------------------------------------------------------------- */

TEST(RasterCopy, PixelsOfEveryDepthLandAtUnalignedPositions)
{
    for (int32_t depth : {1, 2, 3, 4, 7, 8, 16, 32}) {
        // An odd count moved from pixel 2 to pixel 5 makes the copy start and end inside a byte at
        // the small depths, with source and target shifted against each other.
        const int32_t n = 13;
        std::vector<unsigned char> source(128, 0), target(128, 0xFF); // room for 18 x 32 bits
        // The expected bytes begin as the untouched target, so the comparison also covers the bits
        // on both sides of the copied run.
        std::vector<unsigned char> expect = target;
        for (int32_t i = 0; i < n; ++i) {
            const uint32_t v = pixel_value(i, 3, 1, depth);
            // store_pixel would lay 32 bits down highest first, while whole pixels of this size
            // are kept in the host's order, so they are written with memcpy.
            if (depth == 32) {
                std::memcpy(source.data() + (i + 2) * 4, &v, 4);
                std::memcpy(expect.data() + (i + 5) * 4, &v, 4);
                continue;
            }
            store_pixel(source.data(), i + 2, depth, v);
        }
        if (depth != 32) {
            // the expected target: 0xFF everywhere but the copied pixels
            for (int32_t i = 0; i < n; ++i) {
                const uint32_t v = pixel_value(i, 3, 1, depth);
                // store_pixel overwrites at these two depths, so it can be used on a target full
                // of ones. At the smaller depths it could not clear a bit, and the loop below sets
                // or clears each one.
                if (depth == 8 || depth == 16) {
                    store_pixel(expect.data(), i + 5, depth, v);
                    continue;
                }
                for (int32_t b = 0; b < depth; ++b) {
                    // At depth 3 the first copied pixel covers bits 15 to 17, the last bit of byte
                    // 1 and the first two of byte 2.
                    const int64_t bit = int64_t{i + 5} * depth + b;
                    const auto m = static_cast<unsigned char>(0x80u >> (bit % 8));
                    if ((v >> (depth - 1 - b)) & 1u)
                        expect[bit / 8] = static_cast<unsigned char>(expect[bit / 8] | m);
                    else
                        expect[bit / 8] = static_cast<unsigned char>(expect[bit / 8] & ~m);
                }
            }
        }
        // Both positions and the count are in pixels, not in bits or bytes.
        ASSERT_EQ(raster_copy_bits(target.data(), 5, source.data(), 2, n, depth), 0);
        EXPECT_EQ(target, expect) << "depth " << depth;
    }
}

TEST(RasterCopy, MaskBitsAndAnUnsupportedDepth)
{
    const unsigned char source[3] = {0xA5, 0x3C, 0xF0};
    unsigned char target[3] = {0, 0, 0};
    raster_copy_mask_bits(target, 3, source, 1, 10); // bits 1..10 of source to 3..12
    // All 24 bits are compared, so a bit set outside the copied run fails as well. Target bit 3
    // comes from source bit 1, hence the distance of 2.
    for (int i = 0; i < 24; ++i) {
        const bool want = i >= 3 && i < 13 ? mask_bit(source, i - 2) : false;
        EXPECT_EQ(mask_bit(target, i), want) << i;
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(raster_copy_bits(target, 0, source, 0, 1, 12), VX_OPERATION_FAILED);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unsupported pixel depth: 12.\n");
}

/* ---------------------------------------------------------------------------------------------
 * Loads
 * ------------------------------------------------------------------------------------------- */

class RasterLoad : public RasterLoadBase, public testing::TestWithParam<int32_t> {
  protected:
    // RasterLoadBase is built before the test class it stands next to. The parameter can be read
    // already because GetParam is a static function.
    RasterLoad() : RasterLoadBase(GetParam()) {}
};

TEST_P(RasterLoad, ScanLinesOfEveryDepthAreCutIntoTilesWithMaskedEdges)
{
    struct Case {
        int32_t depth, width, height, bands, tw, th, lines_per_call;
    } cases[] = {
        {8, 8, 8, 1, 4, 4, 1},    // a multiple of the tile size: no masks
        {8, 5, 4, 1, 4, 4, 3},    // one pixel wider than a tile: a second column masked
        {1, 19, 10, 1, 8, 4, 1},  // bits across byte ends, partial both ways
        {4, 7, 9, 2, 4, 4, 1},    // two bands, half bytes
        {16, 9, 7, 2, 4, 3, 2},   // multi-byte pixels reordered on the wire and back
        {8, 30, 17, 1, 32, 32, 5},// an image smaller than one tile
    };
    // One stream carries all the cases, so what a load leaves behind in the stream would show up
    // in the next one.
    start_insert();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth << " " << c.width << "x" << c.height);
        Source src;
        src.width = c.width;
        src.height = c.height;
        src.depth = c.depth;
        src.bands = c.bands;
        src.lines_per_call = c.lines_per_call;
        describe(&src, c.tw, c.th);
        serve_bands(src, c.tw, c.th);
        {
            std::lock_guard<std::mutex> hold(server.mutex);
            // The server adds tiles to what it has, and check_tiles counts them, so the earlier
            // case's tiles must go first.
            server.tiles.clear();
            server.statuses.clear();
        }
        ASSERT_EQ(VX_stream_execute(s), 0) << s->error.err_msg1;
        std::lock_guard<std::mutex> hold(server.mutex);
        EXPECT_TRUE(server.got_last);
        EXPECT_EQ(server.rastercolumn_id, kRasterColumnId);
        EXPECT_EQ(server.attr.image_width, c.width);
        for (int32_t st : server.statuses)
            EXPECT_EQ(st, 0);
        check_tiles(server, src, c.tw, c.th);
    }
    int32_t last = 0;
    ASSERT_EQ(stream_get_last_raster_id(s, &last), 0);
    // 501 is the raster id that band() gives by default, so the stream took it from the band list.
    EXPECT_EQ(last, 501);
}

TEST_P(RasterLoad, ManyBuffersAreAcknowledgedOneBehind)
{
    start_insert();
    Source src;
    src.width = 64;
    src.height = 64;
    src.depth = 8;
    src.lines_per_call = 4;
    describe(&src, 16, 16); // 16 tiles of 256 bytes: several 4096-byte buffers
    serve_bands(src, 16, 16);
    ASSERT_EQ(VX_stream_execute(s), 0);
    const std::vector<int32_t> st = statuses();
    // A tile of 256 pixel bytes takes 284 in the buffer. Sixteen of them come to 4544 bytes, more
    // than the 4096 of one buffer.
    EXPECT_GT(st.size(), 1u);
    std::lock_guard<std::mutex> hold(server.mutex);
    EXPECT_TRUE(server.got_last);
    check_tiles(server, src, 16, 16);
}

bool left_half_of_second_row(int32_t x, int32_t y)
{
    return y < 4 ? x >= 4 : (x + y) % 2 == 0; // tile (0,0) empty, (0,1) full, row 1 partial
}

TEST_P(RasterLoad, ADeliveredMaskDropsEmptyTilesAndSendsPartialOnes)
{
    start_insert();
    Source src;
    src.width = 8;
    src.height = 8;
    src.depth = 8;
    src.lines_per_call = 2;
    src.valid = left_half_of_second_row;
    describe(&src, 4, 4);
    serve_bands(src, 4, 4);
    ASSERT_EQ(VX_stream_execute(s), 0);
    std::lock_guard<std::mutex> hold(server.mutex);
    // The pointers lead into the server's vector and stay valid because the lock is held and no
    // further load runs.
    std::map<std::pair<int32_t, int32_t>, const Tile*> by_place;
    for (const Tile& t : server.tiles)
        by_place[{t.t.row_nbr, t.t.col_nbr}] = &t;
    ASSERT_EQ(by_place.size(), 3u);            // the all-clear tile is not sent
    EXPECT_EQ(by_place.count({0, 0}), 0u);
    ASSERT_EQ(by_place.count({0, 1}), 1u);
    EXPECT_EQ((by_place[{0, 1}]->data.size()), 16u); // full: no mask
    for (int32_t c = 0; c < 2; ++c) {
        const Tile& t = *by_place[std::make_pair(1, c)];
        ASSERT_EQ(t.data.size(), 18u) << c;     // partial: 16 pixels and 2 mask bytes
        for (int32_t p = 0; p < 16; ++p) {
            const int32_t x = c * 4 + p % 4, y = 4 + p / 4;
            EXPECT_EQ(mask_bit(t.data.data() + 16, p), left_half_of_second_row(x, y));
            // Pixels whose mask bit is clear are compared too: inside the image the loader passes
            // on the delivered values and leaves it to the mask to hide them.
            EXPECT_EQ(t.data[static_cast<size_t>(p)], pixel_value(x, y, 0, 8));
        }
    }
}

// In tile mode the data is an array of tile records and the length counts tiles, not bytes. There
// is no separate mask, so the loader passes null for it, and a length of 0 ends the load.
int32_t tiles_callback(void* user, void** data, int32_t* length, void** mask, int32_t* mask_length)
{
    EXPECT_EQ(mask, nullptr);
    EXPECT_EQ(mask_length, nullptr);
    auto* batches = static_cast<std::vector<std::vector<RASTER_TILE>>*>(user);
    if (batches->empty()) {
        *length = 0;
        return 0;
    }
    // The batch is taken off the list before the call returns, so a static copy keeps the records
    // alive for the loader until the next call.
    static std::vector<RASTER_TILE> current;
    current = batches->front();
    batches->erase(batches->begin());
    *data = current.data();
    *length = static_cast<int32_t>(current.size());
    return 0;
}

TEST_P(RasterLoad, ReadyMadeTilesGoAsDelivered)
{
    start_insert();
    unsigned char pixels[4][8];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 8; ++j)
            pixels[i][j] = static_cast<unsigned char>(i * 16 + j);
    auto tile = [&](int i, int32_t band_id) {
        RASTER_TILE t{};
        t.rasterband_id = band_id;
        // Tiles 0 to 3 fill a 2 x 2 grid row by row: tile 2 is row 1, column 0.
        t.row_nbr = i / 2;
        t.col_nbr = i % 2;
        t.pixels = pixels[i];
        t.data_length = 8; // 16-bit pixels, 2x2, sent as they are (not reordered)
        t.num_pixels = 4;
        return t;
    };
    // Each call delivers one row of the grid. Two tiles are also the most a call may bring here,
    // as the image is 4 / 2 = 2 tiles across. One tile names its band and the others leave it 0.
    std::vector<std::vector<RASTER_TILE>> batches{{tile(0, 0), tile(1, 0)}, {tile(2, 1001), tile(3, 0)}};
    raster = VX_RASTERATTR{};
    raster.first_word = 1;
    raster.block_width = raster.block_height = 2;
    raster.image_width = raster.image_height = 4;
    raster.band_count = 1;
    raster.pixel_type = 16 << 3;
    raster.tile_mode = 1;
    raster.data_callback = tiles_callback;
    raster.user_data = &batches;
    server.bands = {band(1001, 1, 16 << 3, 4, 4, 2, 2)};
    ASSERT_EQ(VX_stream_execute(s), 0);
    std::lock_guard<std::mutex> hold(server.mutex);
    ASSERT_EQ(server.tiles.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        const Tile& t = server.tiles[static_cast<size_t>(i)];
        EXPECT_EQ(t.t.rasterband_id, 1001); // a tile without a band gets the load's band
        EXPECT_EQ(t.t.row_nbr, i / 2);
        EXPECT_EQ(t.t.col_nbr, i % 2);
        /* the peer decodes: 16-bit pixels delivered ready are taken to be in wire order */
        std::vector<unsigned char> want(pixels[i], pixels[i] + 8);
        // For tile 1 the first two bytes delivered are 16 and 17, and they are expected as 17 and
        // 16.
        for (size_t k = 0; k < 8; k += 2)
            std::swap(want[k], want[k + 1]);
        EXPECT_EQ(t.data, want) << i;
    }
}

TEST_P(RasterLoad, BadReadyMadeTilesFailTheLoad)
{
    start_insert();
    unsigned char pixels[4] = {1, 2, 3, 4};
    RASTER_TILE t{};
    t.pixels = pixels;
    t.data_length = 4;
    t.num_pixels = 4;
    RASTER_TILE deeper = t;
    deeper.rrd_factor = 1;
    const std::vector<std::vector<std::vector<RASTER_TILE>>> cases{
        {{deeper}},          // a level other than 0
        {{t, t, t}},         // more tiles than tiles across
    };
    for (const auto& c : cases) {
        // The callback removes batches from the list it is given, so it works on a copy of the
        // constant case.
        std::vector<std::vector<RASTER_TILE>> batches = c;
        raster = VX_RASTERATTR{};
        raster.first_word = 1;
        raster.block_width = raster.block_height = 2;
        raster.image_width = raster.image_height = 4;
        raster.band_count = 1;
        raster.pixel_type = 8 << 3;
        raster.tile_mode = 1;
        raster.data_callback = tiles_callback;
        raster.user_data = &batches;
        server.bands = {band(1001, 1, 8 << 3, 4, 4, 2, 2)};
        // The client reports its failure in the status of a buffer and the server then answers
        // with a final code. The script uses the same code for both, as the execute returns it to
        // the program.
        server.final_code = VX_OPERATION_FAILED;
        EXPECT_EQ(VX_stream_execute(s), VX_OPERATION_FAILED);
        EXPECT_EQ(statuses().back(), VX_OPERATION_FAILED);
        server.final_code = 0;
        expect_in_step();
    }
}

TEST_P(RasterLoad, CallbackFailuresEndTheLoadWithTheirMessages)
{
    struct Case {
        const char* what;
        int32_t depth, lines_per_call;
        void (*change)(Source*);
        const char* message;
    } cases[] = {
        {"callback failure", 8, 1, [](Source* s) { s->fail_at_call = 1; },
         "Error in user callback function: 5.\n"},
        {"a block that is not whole scan lines", 8, 2, [](Source* s) { s->extra_bytes = 3; },
         "Expecting pixel data by scanlines.\n"},
        {"two lines of 4-bit pixels", 4, 2, [](Source*) {}, "Expecting pixel data by scanline.\n"},
        {"the mask stops", 8, 1,
         [](Source* s) {
             // The loader has seen a mask with the first line and expects one with the second,
             // where none comes.
             s->valid = left_half_of_second_row;
             s->drop_mask_later = true;
         },
         "Expecting image mask.\n"},
        {"a mask a byte too long", 8, 2,
         [](Source* s) {
             // Two lines of 6 pixels need 12 bits, so 2 bytes of mask, and the callback reports 3.
             s->valid = left_half_of_second_row;
             s->mask_length_delta = 1;
         },
         "Invalid mask length.\n"},
    };
    start_insert();
    // The messages under test go to standard error with this on. It is turned off again at the end
    // so that later tests do not run with it.
    VXS_set_verbose(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Source src;
        // At 8 bits a line is 6 bytes, so two lines with 3 extra bytes give 15, not a multiple of
        // 6. At 4 bits a line is 3 bytes, and a block of two such lines is refused even though it
        // is whole.
        src.width = 6;
        src.height = 8;
        src.depth = c.depth;
        src.lines_per_call = c.lines_per_call;
        c.change(&src);
        describe(&src, 4, 4);
        serve_bands(src, 4, 4);
        server.final_code = VX_OPERATION_FAILED;
        testing::internal::CaptureStderr();
        const int32_t rc = VX_stream_execute(s);
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, VX_OPERATION_FAILED);
        EXPECT_EQ(printed, c.message);
        EXPECT_EQ(statuses().back(), VX_OPERATION_FAILED);
        server.final_code = 0;
        expect_in_step();
    }
    VXS_set_verbose(0);
}

TEST_P(RasterLoad, ATileLargerThanTheRasterBufferFails)
{
    start_insert();
    Source src;
    src.width = 128;
    src.height = 64;
    src.depth = 8;
    describe(&src, 128, 64); // 8192 bytes of pixels: the peer's streams have raster buffers of 4096
    serve_bands(src, 128, 64);
    server.final_code = VX_RASTER_BUFFER_TOO_SMALL;
    EXPECT_EQ(VX_stream_execute(s), VX_RASTER_BUFFER_TOO_SMALL);
    // A single status means that the failure was the first buffer sent: no tile had gone out
    // before it.
    EXPECT_EQ(statuses(), std::vector<int32_t>{VX_RASTER_BUFFER_TOO_SMALL});
    server.final_code = 0;
    expect_in_step();
}

TEST_P(RasterLoad, AnImageThatEndsEarlyIsInvalidRasterData)
{
    start_insert();
    Source src;
    src.width = 16;
    src.height = 64;
    src.depth = 8;
    src.lines_per_call = 8;
    src.cut_lines = 40; // 2 of 4 tile rows of 16 lines arrive whole, the third not
    describe(&src, 16, 16);
    serve_bands(src, 16, 16);
    server.final_code = VX_INVALID_RASTER_DATA;
    EXPECT_EQ(VX_stream_execute(s), VX_INVALID_RASTER_DATA);
    const std::vector<int32_t> st = statuses();
    ASSERT_FALSE(st.empty());
    EXPECT_EQ(st.back(), VX_INVALID_RASTER_DATA);
    std::lock_guard<std::mutex> hold(server.mutex);
    // The two finished tiles need 568 bytes of a 4096-byte buffer, so they had not been sent when
    // the image ended.
    EXPECT_TRUE(server.tiles.empty()); // the failure's buffer carries no tiles
}

TEST_P(RasterLoad, BandListsThatDoNotFitTheRecordAreRefused)
{
    struct Case {
        const char* what;
        void (*change)(std::vector<VX_RASBANDINFO>*);
        int32_t code;
    } cases[] = {
        {"no band", [](std::vector<VX_RASBANDINFO>* b) { b->clear(); }, VX_RASTER_BAND_NOT_FOUND},
        {"another pixel type",
         [](std::vector<VX_RASBANDINFO>* b) { (*b)[0].band_types = band_types(16 << 3); },
         VX_INVALID_PARAM_VALUE},
        {"another band count", [](std::vector<VX_RASBANDINFO>* b) { b->push_back((*b)[0]); },
         VX_INVALID_PARAM_VALUE},
        {"another tile size", [](std::vector<VX_RASBANDINFO>* b) { (*b)[0].block_width = 8; },
         VX_INVALID_PARAM_VALUE},
        {"another image size", [](std::vector<VX_RASBANDINFO>* b) { (*b)[0].band_height = 9; },
         VX_INVALID_PARAM_VALUE},
    };
    start_insert();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Source src;
        src.width = 8;
        src.height = 8;
        describe(&src, 4, 4);
        serve_bands(src, 4, 4);
        // The list agrees with the record until this line, so the refusal can come only from the
        // one thing changed.
        c.change(&server.bands);
        server.final_code = c.code;
        EXPECT_EQ(VX_stream_execute(s), c.code);
        EXPECT_EQ(statuses().back(), c.code);
        EXPECT_EQ(src.calls, 0); // nothing asked of the program
        server.final_code = 0;
        expect_in_step();
    }
}

TEST_P(RasterLoad, TheServersRefusalOfTheRecordIsReturned)
{
    start_insert();
    Source src;
    src.width = 8;
    src.height = 8;
    describe(&src, 4, 4);
    // A length above 0 makes the data block follow the attributes, before the server has given its
    // code for the record.
    raster.colormap_length = 3;
    unsigned char map[3] = {9, 8, 7};
    raster.colormap_data = map;
    server.record_code = VX_MOSAIC_NOT_ALLOWED;
    // After refusing the record the server still ends with a final code. The client must read
    // both, or the next row would find the second one on the channel.
    server.final_code = VX_MOSAIC_NOT_ALLOWED;
    EXPECT_EQ(VX_stream_execute(s), VX_MOSAIC_NOT_ALLOWED);
    {
        std::lock_guard<std::mutex> hold(server.mutex);
        EXPECT_EQ(server.block, (std::vector<unsigned char>{9, 8, 7})); // the data block went along
        EXPECT_TRUE(server.statuses.empty());
    }
    server.record_code = 0;
    server.final_code = 0;
    expect_in_step();
}

TEST_P(RasterLoad, AServerThatStopsOnAnAcknowledgementIsNotSentMore)
{
    /* -51 in the acknowledgement's place: a store failed and the final code follows; any
     * other code there is the server's own failure and the final code itself */
    start_insert();
    for (const int32_t code : {VX_DBMS_ERROR, VX_INVALID_RASTER_DATA}) {
        // The statuses of earlier rounds are still in the list, so the growth is measured and not
        // the size.
        const size_t sent = statuses().size();
        Source src;
        // 64 x 64 pixels make 16 tiles, which do not fit one buffer. The client therefore has more
        // to send when the first buffer is answered, and the one new status shows that it stopped.
        src.width = 64;
        src.height = 64;
        src.lines_per_call = 16;
        describe(&src, 16, 16);
        serve_bands(src, 16, 16);
        // For the second code receive_buffers sends nothing itself, and the final code from serve
        // is what the client reads in the acknowledgement's place.
        server.acks[0] = code;
        server.final_code = code;
        EXPECT_EQ(VX_stream_execute(s), code);
        EXPECT_EQ(statuses().size(), sent + 1) << code;
        server.acks.clear();
        server.final_code = 0;
        expect_in_step();
    }
}

TEST_P(RasterLoad, AFailureAfterABufferWasSentReadsItsAcknowledgementFirst)
{
    start_insert();
    Source src;
    src.width = 128;
    src.height = 64;
    src.lines_per_call = 16;
    // Each call of 16 lines completes one row of 8 tiles, so three calls give the 24 tiles.
    src.fail_at_call = 3; // 24 tiles of 284 bytes put: the first buffer of 14 is out
    describe(&src, 16, 16);
    serve_bands(src, 16, 16);
    server.final_code = VX_OPERATION_FAILED;
    EXPECT_EQ(VX_stream_execute(s), VX_OPERATION_FAILED);
    const std::vector<int32_t> st = statuses();
    // The first buffer was good and was answered with 0. If that answer were left unread, it would
    // be taken for the final code and the failure would look like success.
    ASSERT_GE(st.size(), 2u);
    EXPECT_EQ(st.back(), VX_OPERATION_FAILED);
    server.final_code = 0;
    expect_in_step();
}

TEST_P(RasterLoad, ARasterValueInBufferedModeIsRefusedBeforeAnythingIsSent)
{
    // Answers the change of write mode. It must be known to the peer before start_insert starts
    // it.
    peer.on(67, [](CHANLSYS* ch) {
        read_long(ch);
        read_long(ch);
        reply(ch, 0);
    });
    start_insert();
    ASSERT_EQ(VX_stream_set_write_mode(s, 1), 0);
    Source src;
    src.width = 8;
    src.height = 8;
    describe(&src, 4, 4);
    EXPECT_EQ(VX_stream_execute(s), VX_INVALID_COLUMN_VALUE);
    // Not even the row command reached the server, so the refusal needs no cleaning up on the
    // channel.
    EXPECT_EQ(peer.count(60), 0);
}

// Each RasterLoad test runs twice, once over a native and once over an XDR channel.
INSTANTIATE_TEST_SUITE_P(Kinds, RasterLoad, testing::Values(CH_SOCKET, CH_XDR), kind_name);

/* ---------------------------------------------------------------------------------------------
 * Tile queries
 * ------------------------------------------------------------------------------------------- */

class RasterTileQuery : public testing::TestWithParam<int32_t> {
  protected:
    RasterTileQuery() : peer(GetParam()) {}

    Peer peer;
    std::vector<VX_COLUMN_DEF> columns{column("A", VX_INTEGER_TYPE), column("IMG", VX_RASTER_TYPE)};
    std::vector<std::function<void(CHANLSYS*)>> raster_buffers; // the answers to 147, in turn
    // The position is not reset by a new tile query, so a test that queries again appends the next
    // answer to the list.
    size_t next_buffer = 0;
    int32_t raster_id_asked = 0;
    VX_STREAM s = nullptr;

    void serve()
    {
        peer.on(53, [this](CHANLSYS* ch) {
            read_long(ch);
            clpeer::read_names(ch);
            VX_SQL_CONSTRUCT construct{};
            EXPECT_EQ(CH_read_construct(ch, &construct), 0);
            // The tables and the where clause were allocated while the construct was read, and the
            // handler has to release them.
            free(construct.tables);
            free(construct.where);
            reply(ch, 0);
            EXPECT_EQ(CH_write_column_def(ch, 2, columns.data()), 0);
            EXPECT_EQ(CH_write_long(ch, kRasterColumnId), 0);
            EXPECT_EQ(CH_flush(ch), 0);
        });
        peer.on(54, [](CHANLSYS* ch) {
            read_long(ch);
            reply(ch, 0);
        });
        peer.on(52, [this](CHANLSYS* ch) {
            read_long(ch);
            sbtest::Buffer b = sbtest::make_buffer(SB_WRITE, 8192, peer.encoding());
            sbtest::Row row(columns);
            row.storage<int32_t>(0) = 5;
            row.storage<VX_RASTERATTR>(1).first_word = 8; // the row's raster id
            // Points each value at its own storage, which now holds the id and the raster record,
            // before the row is put into the buffer.
            for (int16_t i = 0; i < 2; ++i)
                row.row.values[i] = row.row.value_storage[i];
            EXPECT_EQ(SB_put_row(row.get(), 0, b.get()), 0);
            // The one row is also the last, so a second fetch reports the end of the stream.
            EXPECT_EQ(SB_set_last_buffer(b.get()), 0);
            EXPECT_EQ(SB_send_buffer(ch, b.get()), 0);
        });
        peer.on(149, [this](CHANLSYS* ch) {
            read_long(ch);
            raster_id_asked = read_long(ch);
            VX_RASCONSTRAINT* c = nullptr;
            EXPECT_EQ(CH_read_rasconstraint(ch, &c), 0);
            VXS_rasconstraint_free(c);
            for (const int32_t v : {0, 1, 2, 1, 81, 1}) // one band of 2 x 1 tiles
                EXPECT_EQ(CH_write_long(ch, v), 0);
            EXPECT_EQ(CH_flush(ch), 0);
        });
        peer.on(147, [this](CHANLSYS* ch) {
            read_long(ch);
            // A request for more buffers than the test scripted fails here and is not answered.
            ASSERT_LT(next_buffer, raster_buffers.size());
            raster_buffers[next_buffer++](ch);
        });
        peer.start();
        ASSERT_EQ(VX_stream_create(peer.connection, &s), 0);
    }

    void query_and_fetch()
    {
        const char* names[] = {"A", "IMG"};
        VX_SQL_CONSTRUCT* construct = nullptr;
        ASSERT_EQ(VX_sql_construct_alloc(1, &construct), 0);
        std::strcpy(construct->tables[0], "IMAGES");
        ASSERT_EQ(VX_stream_query(s, 2, names, construct), 0);
        // The construct is not needed after the query call, and the execute that follows works
        // without it.
        VX_sql_construct_free(construct);
        ASSERT_EQ(VX_stream_execute(s), 0);
        // Leaves the stream on its row, which a tile query needs as the source of the raster id.
        ASSERT_EQ(VX_stream_fetch(s), 0);
    }

    /* A raster buffer holding tiles at the given columns of row 0, or only a status. */
    static std::function<void(CHANLSYS*)> buffer_of(std::vector<int32_t> cols, bool last,
                                                    int32_t status = 0)
    {
        // The answer is built later, when the peer handles 147, so the arguments are captured by
        // value.
        return [cols, last, status](CHANLSYS* ch) {
            RASTER_BUFFER* b = nullptr;
            ASSERT_EQ(RB_init(&b, 4096), 0);
            unsigned char pixels[16];
            for (int32_t col : cols) {
                // The fill tells the tiles apart: column 0 is all 10 and column 1 all 11.
                std::memset(pixels, 10 + col, sizeof pixels);
                RASTER_TILE t{};
                t.rasterband_id = 81;
                t.pixel_type = band_types(8 << 3);
                t.col_nbr = col;
                t.pixels = pixels;
                t.data_length = 16;
                t.num_pixels = 16;
                ASSERT_EQ(RB_put_tile(b, &t, 0), 0);
            }
            if (last)
                RB_set_last(b);
            if (status != 0)
                RB_set_error(b, status);
            ASSERT_EQ(RB_send_buffer(b, ch), 0);
            RB_free(&b);
        };
    }
};

TEST_P(RasterTileQuery, APositionTheServerSkippedGetsAnEmptyTileAndTheHeldTileFollows)
{
    // The first buffer goes straight to column 1. The second is scripted but is not expected to be
    // asked for.
    raster_buffers = {buffer_of({1}, false), buffer_of({}, true)};
    serve();
    RASTER_TILE t{};
    EXPECT_EQ(stream_query_raster_tile(s, nullptr), VX_OUT_OF_SEQUENCE); // no row yet
    query_and_fetch();
    EXPECT_EQ(stream_fetch_raster_tile(s, &t), VX_OUT_OF_SEQUENCE);      // no tile query yet
    ASSERT_EQ(stream_query_raster_tile(s, nullptr), 0);
    EXPECT_EQ(raster_id_asked, 8);
    // The tile received is for column 1, so the stream keeps it and reports the place before it as
    // empty.
    ASSERT_EQ(stream_fetch_raster_tile(s, &t), 0);
    EXPECT_EQ(t.rasterband_id, 81);
    EXPECT_EQ(t.col_nbr, 0);
    EXPECT_EQ(t.data_length, 0); // nothing stored at (0, 0)
    t = RASTER_TILE{};
    unsigned char area[16] = {};
    t.pixels = area; // the program's own area
    t.data_length = sizeof area;
    ASSERT_EQ(stream_fetch_raster_tile(s, &t), 0);
    EXPECT_EQ(t.col_nbr, 1);
    EXPECT_EQ(t.data_length, 16);
    EXPECT_EQ(t.pixels, area);
    EXPECT_EQ(area[15], 11);
    // Both places of the 2 x 1 grid have been handed out, so the end is known from the tile counts
    // without a buffer marked as last.
    EXPECT_EQ(stream_fetch_raster_tile(s, &t), VX_STREAM_FINISHED);
    EXPECT_EQ(peer.count(147), 1); // the held tile needed no second buffer
    /* the next row ends the tile query */
    EXPECT_EQ(VX_stream_fetch(s), VX_STREAM_FINISHED);
    EXPECT_EQ(stream_fetch_raster_tile(s, &t), VX_OUT_OF_SEQUENCE);
}

TEST_P(RasterTileQuery, ABufferStatusIsReturnedAndEndsTheTiles)
{
    raster_buffers = {buffer_of({0}, false), buffer_of({}, false, VX_DBMS_ERROR)};
    serve();
    query_and_fetch();
    ASSERT_EQ(stream_query_raster_tile(s, nullptr), 0);
    RASTER_TILE t{};
    ASSERT_EQ(stream_get_next_raster_tile(s, &t), 0);
    EXPECT_EQ(t.col_nbr, 0);
    ASSERT_NE(t.pixels, nullptr); // lent the stream's scratch block
    EXPECT_EQ(t.pixels[0], 10);
    EXPECT_EQ(stream_get_next_raster_tile(s, &t), VX_DBMS_ERROR);
    // After a failure status the stream does not ask again: the count of 147 stays at 2.
    EXPECT_EQ(stream_get_next_raster_tile(s, &t), VX_STREAM_FINISHED);
    EXPECT_EQ(peer.count(147), 2);
    /* a program area too small for the tile */
    raster_buffers.push_back(buffer_of({1}, true));
    // A new query on the same row starts the tiles afresh after the failure and takes the third
    // answer.
    ASSERT_EQ(stream_query_raster_tile(s, nullptr), 0);
    unsigned char small[8];
    t = RASTER_TILE{};
    t.pixels = small;
    t.data_length = sizeof small;
    // The tile has 16 bytes and the area 8. It is the tile of column 1 at once: this call hands
    // out what was sent and does not fill in column 0.
    EXPECT_EQ(stream_get_next_raster_tile(s, &t), VX_RASTER_BUFFER_TOO_SMALL);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RasterTileQuery, testing::Values(CH_SOCKET, CH_XDR), kind_name);

/* ---------------------------------------------------------------------------------------------
 * Mosaics
 * ------------------------------------------------------------------------------------------- */

class RasterMosaic : public RasterLoadBase, public testing::TestWithParam<int32_t> {
  protected:
    RasterMosaic() : RasterLoadBase(GetParam()) {}

    /* The stored raster: 100 x 100 cells of 1 unit, extent (0, 1) - (99, 100), origin (0, 100),
       blocks of 4 x 4. */
    VX_RASBANDINFO stored()
    {
        // The extent spans 99 units for 100 cells, which keeps the cell size at 1, but starts at y
        // = 1 so that the origin is a round 100.
        VX_RASBANDINFO b = band(1001, 1, 8 << 3, 100, 100, 4, 4);
        b.extent = VX_ENVELOPE{0.0, 1.0, 99.0, 100.0};
        b.block_origin_x = 0.0;
        b.block_origin_y = 100.0;
        return b;
    }

    // Places the image by its top left cell. Five cells of 1 unit from 6 end at 10, and three
    // lines from 97 downward end at 95. Another cell size stretches the extent while the pixel
    // counts stay the same.
    void mosaic_of(Source* src, double minx, double maxy, double cell = 1.0)
    {
        describe(src, 0, 0); // a mosaic may leave the tile size to the raster
        raster.mosaic = 1;
        raster.extent = VX_ENVELOPE{minx, maxy - cell * (src->height - 1),
                                    minx + cell * (src->width - 1), maxy};
    }
};

TEST_P(RasterMosaic, TheImageIsPlacedByItsExtent)
{
    struct Case {
        const char* what;
        double minx, maxy;
        // The pixel distance from the origin splits into tile and offset. For 6.0 it is 6, so tile
        // 1 at offset 2, and for -3.0 it is -3, so tile -1 at offset 1. 5.5 rounds to 6, and -2.5
        // to -3, again tile -1 at offset 1. Rows use 100 - maxy: 97.0 gives 3.
        int32_t offset_x, offset_y, col0, row0;
    } cases[] = {
        {"inside the first tiles", 6.0, 97.0, 2, 3, 1, 0},
        {"left of and above the origin", -3.0, 102.0, 1, 2, -1, -1},
        {"half a cell rounded away from zero", 5.5, 96.5, 2, 0, 1, 1},
        {"negative half a cell", -2.5, 100.0, 1, 0, -1, 0},
    };
    start_update_row();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Source src;
        src.width = 5;
        src.height = 3;
        src.lines_per_call = 2;
        mosaic_of(&src, c.minx, c.maxy);
        server.bands = {stored()};
        {
            std::lock_guard<std::mutex> hold(server.mutex);
            server.tiles.clear();
        }
        id = 7;
        ASSERT_EQ(VX_stream_execute(s), 0) << s->error.err_msg1;
        std::lock_guard<std::mutex> hold(server.mutex);
        EXPECT_EQ(server.attr.mosaic, 1);
        check_tiles(server, src, 4, 4, c.offset_x, c.offset_y, c.col0, c.row0);
    }
    // One id for each case, all with the value set after the stream was prepared.
    EXPECT_EQ(ids_seen, (std::vector<int32_t>{7, 7, 7, 7}));
}

TEST_P(RasterMosaic, MosaicsThatCannotBePlacedAreRefused)
{
    struct Case {
        const char* what;
        // The cell size follows from the extent divided by the cells less one. At 1.5 the image is
        // 6 units wide for 4 steps and does not match the stored cells of 1 unit. A band of one
        // line has no step to divide by.
        double cell;
        void (*change)(VX_RASBANDINFO*);
    } cases[] = {
        {"an inverted band extent", 1.0, [](VX_RASBANDINFO* b) { b->extent.minx = 200.0; }},
        {"another cell size across", 1.5, [](VX_RASBANDINFO*) {}},
        {"a band of one line", 1.0, [](VX_RASBANDINFO* b) { b->band_height = 1; }},
    };
    start_update_row();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Source src;
        src.width = 5;
        src.height = 3;
        mosaic_of(&src, 6.0, 97.0, c.cell);
        // Each case spoils a fresh record, so the changes do not add up.
        VX_RASBANDINFO b = stored();
        c.change(&b);
        server.bands = {b};
        server.final_code = VX_MOSAIC_NOT_ALLOWED;
        EXPECT_EQ(VX_stream_execute(s), VX_MOSAIC_NOT_ALLOWED);
        EXPECT_EQ(statuses().back(), VX_MOSAIC_NOT_ALLOWED);
        server.final_code = 0;
    }
}

TEST_P(RasterMosaic, AnUpdateThatNamesTheRasterOnlySendsNoPixels)
{
    start_update_row();
    raster = VX_RASTERATTR{};
    raster.first_word = 1;
    raster.update_switch = 1;
    raster.rebuild_pyramids = 1;
    // The record has no callback and no pixels will come. Without this the server would wait for a
    // raster buffer that is not sent.
    server.pixels_follow = false;
    ASSERT_EQ(VX_stream_execute(s), 0);
    std::lock_guard<std::mutex> hold(server.mutex);
    EXPECT_EQ(server.rows, 1);
    EXPECT_EQ(server.attr.rebuild_pyramids, 1);
    // No raster buffer arrived, not even an empty last one.
    EXPECT_TRUE(server.statuses.empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, RasterMosaic, testing::Values(CH_SOCKET, CH_XDR), kind_name);

}  // namespace
