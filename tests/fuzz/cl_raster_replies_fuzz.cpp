/*
 * tests/fuzz/cl_raster_replies_fuzz.cpp
 *    The client's readers of raster replies: the tile query of a fetched row's raster (the
 *    reply of command 149 and the raster buffers of 147, tiles taken in iteration and in
 *    arrival order), and the raster tile loader behind a written row (the server's code for
 *    the record, the band count and list, the acknowledgements and the row's final code).
 *
 *    Input: a selector of the channel kind (bit 0: XDR) and of the road (bit 1: 0 tile query
 *    after a layer query of (A, IMG), 1 an insert into (A, IMG) with a raster of 6 x 5 8-bit
 *    pixels in tiles of 4 x 4), then the server's bytes from the reply to the set-up on (the
 *    stream itself comes from a fixed reply to command 44). Nothing may be read or written
 *    outside what was handed out, and every call returns.
 */
#include <cstdint>
#include <cstring>
#include <vector>

#include "client/clnt.h"
#include "client/clraster.h"
#include "client/clstream.h"
#include "tests/fuzz/cl_fuzz_connection.h"
#include "tests/fuzz/fuzz_support.h"
#include "vx.h"

namespace {

constexpr int kMaxTiles = 256;

void take_tiles(VX_STREAM s, int32_t (*next)(VX_STREAM, RASTER_TILE*))
{
    unsigned char own[64];
    for (int i = 0; i < kMaxTiles; ++i) {
        RASTER_TILE t{};
        if (i % 2 == 1) { // every other tile into an area of the program's
            t.pixels = own;
            t.data_length = static_cast<int32_t>(sizeof own);
        }
        if (next(s, &t) != 0)
            return;
        zylfuzz::check(t.data_length >= 0, "a tile's length is not negative");
        if (t.data_length > 0)
            zylfuzz::check(t.pixels != nullptr, "a tile with data has its data");
        volatile unsigned char sink = 0;
        for (int32_t k = 0; k < t.data_length; ++k)
            sink = static_cast<unsigned char>(sink ^ t.pixels[k]);
    }
}

void tile_query(VX_STREAM s)
{
    if (zylfuzz::query_raster_row(s) != 0)
        return;
    if (stream_query_raster_tile(s, nullptr) == 0)
        take_tiles(s, stream_fetch_raster_tile);
    int32_t bands[] = {1};
    VX_RASCONSTRAINT one{};
    one.num_bands = 1;
    one.band_numbers = bands;
    one.interleave = 2;
    if (stream_query_raster_tile(s, &one) == 0)
        take_tiles(s, stream_get_next_raster_tile);
}

struct Pixels {
    int calls = 0;
    unsigned char line[6] = {1, 2, 3, 4, 5, 6};
};

int32_t scan_lines(void* user, void** data, int32_t* length, void** mask, int32_t* mask_length)
{
    auto* p = static_cast<Pixels*>(user);
    *mask = nullptr;
    *mask_length = 0;
    *data = p->line;
    *length = p->calls++ < 5 ? static_cast<int32_t>(sizeof p->line) : 0;
    return 0;
}

void insert(VX_STREAM s)
{
    const char* columns[] = {"A", "IMG"};
    if (VX_stream_insert_table(s, "T", 2, columns) != 0 || s->row.num_columns != 2 ||
        s->row.columns[1].zyl_type != VX_RASTER_TYPE || s->row.columns[0].zyl_type == VX_RASTER_TYPE)
        return;
    Pixels pixels;
    VX_RASTERATTR r{};
    r.first_word = 1;
    r.block_width = r.block_height = 4;
    r.image_width = 6;
    r.image_height = 5;
    r.band_count = 1;
    r.pixel_type = 8 << 3;
    r.data_callback = scan_lines;
    r.user_data = &pixels;
    double a = 0; // room for any number type the description gives A
    int16_t a_ind = 1, r_ind = 2;
    if (VX_stream_bind_input_column(s, 1, &a, &a_ind) != 0 ||
        VX_stream_bind_input_column(s, 2, &r, &r_ind) != 0)
        return;
    VX_stream_execute(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zylfuzz::Input in(data, size);
    const uint8_t selector = in.byte();
    const int32_t kind = (selector & 1) != 0 ? CH_XDR : CH_SOCKET;
    std::vector<uint8_t> bytes = zylfuzz::stream_create_reply(kind);
    bytes.insert(bytes.end(), in.data(), in.data() + in.size());
    zylfuzz::PeerSocket peer(bytes.data(), bytes.size());
    zylfuzz::ClientConnection open(kind, peer);
    VX_CONNECTION c = open.get();
    open.speak_streams();
    VX_STREAM s = nullptr;
    zylfuzz::check(VX_stream_create(c, &s) == 0, "a stream");
    if ((selector & 2) == 0)
        tile_query(s);
    else
        insert(s);
    return 0;
}
