/*
 * tests/fuzz/cl_raster_buffers_fuzz.cpp
 *    The client's read of the raster buffers that answer a tile query: the reply of 149 (the
 *    band list and the tile counts), then raster buffers, each after the first asked for with
 *    147, their tiles read out in position order (a tile ahead of its position held, a gap
 *    given as an empty tile) or in arrival order, into the program's areas or the stream's own
 *    block.
 *
 *    Input: a selector (bit 0: XDR; bit 1: interleave by column; bit 2: a window of the tiles;
 *    bits 3-4: which tiles bring an area of the program's: 0 none, 1 every other, else every
 *    one), the stream's raster buffer size (in 32-byte steps), the program's area size (in
 *    4-byte steps), the window (2 bits each: first column, first row, then the extent of each),
 *    the order of each call (bit k of one byte for call k modulo 8: 1 arrival order, 0
 *    position order), then the server's bytes from the reply to 149 on. The stream and its
 *    fetched row, whose raster is 8, come from fixed replies.
 *
 *    Checks: every call returns; a tile's data lies inside the area it was read into (the
 *    program's, when it brought one); the calls in position order give the query's positions
 *    one after the other, in its order and inside its window, and end with -4 after the last.
 */
#include <fcntl.h>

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

constexpr int kMaxCalls = 512;
constexpr int32_t kInterleaveByColumn = 2;

/* The code and tile counts of the reply to 149, read from the server's bytes by a channel of
   their kind, for the positions that the calls in position order must give; false when the
   reply is shorter. */
struct Counts {
    int32_t code = 0, bands = 0, across = 0, down = 0;
};

bool counts_of(const uint8_t* p, size_t n, int32_t kind, Counts* c)
{
    zylfuzz::PeerSocket peer(p, n);
    CHANLSYS* ch = CH_create(kind, 0, peer.fd_ref());
    zylfuzz::check(ch != nullptr, "a channel");
    const bool read = CH_read_long(ch, &c->code) == 0 && CH_read_long(ch, &c->bands) == 0 &&
                      CH_read_long(ch, &c->across) == 0 && CH_read_long(ch, &c->down) == 0;
    CH_destroy(ch);
    return read;
}

/* The positions of a tile query in order: band, column and row, from the first of the window
   on, with the band (by band) or the column (by column) moving fastest. */
struct Positions {
    int32_t bands, min_col, min_row, max_col, max_row;
    bool by_column;
    int32_t band = 0, col, row;
    bool done;

    Positions(int32_t band_count, const VX_RASCONSTRAINT& c, int32_t across, int32_t down)
        : bands(band_count), min_col(c.area_flag ? c.min_column : 0),
          min_row(c.area_flag ? c.min_row : 0), max_col(c.area_flag ? c.max_column : across - 1),
          max_row(c.area_flag ? c.max_row : down - 1), by_column(c.interleave == kInterleaveByColumn),
          col(min_col), row(min_row), done(band_count < 1 || across < 1 || down < 1)
    {
    }
    void next()
    {
        auto step = [](int32_t* v, int32_t lo, int32_t hi) {
            if (*v < hi) {
                ++*v;
                return true;
            }
            *v = lo;
            return false;
        };
        done = by_column ? !step(&col, min_col, max_col) && !step(&row, min_row, max_row) &&
                               !step(&band, 0, bands - 1)
                         : !step(&band, 0, bands - 1) && !step(&col, min_col, max_col) &&
                               !step(&row, min_row, max_row);
    }
};

struct Run {
    int area_mode = 0;
    int32_t area_size = 0;
    int32_t stream_block = 0;
    uint8_t orders = 0;
};

/* One call's tile: its data inside the area it was read into. */
void check_tile(const RASTER_TILE& t, const unsigned char* own, int32_t own_size,
                int32_t stream_block)
{
    zylfuzz::check(t.data_length >= 0, "a tile's length is not negative");
    if (t.data_length == 0)
        return;
    zylfuzz::check(t.pixels != nullptr, "a tile with data has its data");
    if (own != nullptr) {
        zylfuzz::check(t.pixels == own, "a tile that brought an area is read into it");
        zylfuzz::check(t.data_length <= own_size, "a tile inside the program's area");
    } else {
        zylfuzz::check(t.data_length <= stream_block, "a tile inside the stream's block");
    }
    volatile unsigned char sink = 0;
    for (int32_t k = 0; k < t.data_length; ++k)
        sink = static_cast<unsigned char>(sink ^ t.pixels[k]);
}

void take_tiles(VX_STREAM s, const Run& r, Positions* at)
{
    std::vector<unsigned char> own(static_cast<size_t>(r.area_size) + 1);
    for (int i = 0; i < kMaxCalls; ++i) {
        RASTER_TILE t{};
        const bool brings_area = r.area_mode >= 2 || (r.area_mode == 1 && i % 2 == 1);
        if (brings_area) {
            t.pixels = own.data();
            t.data_length = r.area_size;
        }
        const bool arrival = ((r.orders >> (i % 8)) & 1) != 0;
        const int32_t rc = arrival ? stream_get_next_raster_tile(s, &t)
                                   : stream_fetch_raster_tile(s, &t);
        if (!arrival && at->done)
            zylfuzz::check(rc == VX_STREAM_FINISHED, "position order ends after the last");
        if (rc != 0)
            return;
        check_tile(t, brings_area ? own.data() : nullptr, r.area_size, r.stream_block);
        if (arrival)
            continue;
        zylfuzz::check(t.col_nbr == at->col && t.row_nbr == at->row,
                       "position order gives the query's next position");
        at->next();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zylfuzz::Input in(data, size);
    const uint8_t selector = in.byte();
    const int32_t kind = (selector & 1) != 0 ? CH_XDR : CH_SOCKET;
    Run r;
    r.stream_block = (in.byte() + 1) * 32;
    r.area_size = in.byte() * 4;
    const uint8_t window = in.byte();
    r.orders = in.byte();
    r.area_mode = (selector >> 3) & 3;

    std::vector<uint8_t> bytes = zylfuzz::stream_create_reply(kind, r.stream_block);
    const std::vector<uint8_t> row = zylfuzz::sent_through_socket([kind](int fd) {
        CHANLSYS* ch = CH_create(kind, 0, &fd);
        zylfuzz::write_raster_row_replies(ch, kind);
        CH_flush(ch);
        CH_destroy(ch);
    });
    bytes.insert(bytes.end(), row.begin(), row.end());
    bytes.insert(bytes.end(), in.data(), in.data() + in.size());
    zylfuzz::PeerSocket peer(bytes.data(), bytes.size());
    /* the peer never reads: a client that asks for buffer after buffer (each of the server's
       empty buffers but the last is followed by 147) would fill the socket and wait for ever;
       with the socket non-blocking that write fails, as a write to a server gone away does */
    zylfuzz::check(fcntl(peer.fd(), F_SETFL, fcntl(peer.fd(), F_GETFL) | O_NONBLOCK) == 0,
                   "a non-blocking socket");
    zylfuzz::ClientConnection open(kind, peer);
    VX_CONNECTION c = open.get();
    open.speak_streams();
    VX_STREAM s = nullptr;
    zylfuzz::check(VX_stream_create(c, &s) == 0, "a stream");

    zylfuzz::check(zylfuzz::query_raster_row(s) == 0, "the fixed replies fetch the row");

    VX_RASCONSTRAINT constraint{};
    std::memcpy(constraint.tag, "RsC", 4);
    constraint.interleave = (selector & 2) != 0 ? kInterleaveByColumn : 1;
    if ((selector & 4) != 0) {
        constraint.area_flag = 1;
        constraint.min_column = window & 3;
        constraint.min_row = (window >> 2) & 3;
        constraint.max_column = constraint.min_column + ((window >> 4) & 3);
        constraint.max_row = constraint.min_row + ((window >> 6) & 3);
    }
    if (stream_query_raster_tile(s, &constraint) != 0)
        return 0;
    Counts counts;
    zylfuzz::check(counts_of(in.data(), in.size(), kind, &counts) && counts.code == 0,
                   "a tile query answered from a whole reply");
    Positions at(counts.bands, constraint, counts.across, counts.down);
    take_tiles(s, r, &at);
    return 0;
}
