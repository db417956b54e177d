/*
 * tests/fuzz/raster_buf_fuzz.cpp
 *    The raster transfer buffer as a receiver meets it: RB_receive_buffer over a channel, then
 *    its tiles taken out, raw and decoded (inflated and reordered).
 *
 *    Input: the channel kind (bit 0: XDR, else native), the decode switch (bit 1), the block
 *    size (2 bytes, in 64-byte steps), then the peer's bytes. Round trip: a tile taken raw goes
 *    into a new buffer and comes out with the same header and bytes.
 */
#include <cstdint>
#include <vector>

#include "comm/chanl_io.h"
#include "common/raster_buf.h"
#include "tests/fuzz/fuzz_support.h"
#include "vx_constants.h"

namespace {

constexpr int32_t tile_room = 65536;
constexpr int max_buffers = 4;

std::vector<uint8_t> header_of(const VX_RASTILEINFO& t)
{
    const int32_t words[] = {t.rasterband_id, t.pixel_type, t.rrd_factor, t.row_nbr,
                             t.col_nbr,       t.data_length, t.num_pixels};
    const auto* p = reinterpret_cast<const uint8_t*>(words);
    return std::vector<uint8_t>(p, p + sizeof words);
}

/* A raw tile put into a fresh buffer and taken out again is the same tile. */
void check_round_trip(const VX_RASTILEINFO& tile, int32_t block_size)
{
    RASTER_BUFFER* again = nullptr;
    zylfuzz::check(RB_init(&again, block_size) == 0, "a second raster buffer");
    if (RB_put_tile(again, &tile, 0) == 0 && tile.data_length > 0) {
        std::vector<uint8_t> pixels(static_cast<size_t>(tile.data_length));
        VX_RASTILEINFO back{};
        back.pixels = pixels.data();
        zylfuzz::check(RB_get_tile(again, &back, 0, tile.data_length) == 0,
                       "a tile that was put is taken");
        zylfuzz::check_same(header_of(back), header_of(tile), "a tile keeps its header");
        zylfuzz::check_same(pixels, std::vector<uint8_t>(tile.pixels, tile.pixels + tile.data_length),
                            "a tile keeps its bytes");
    }
    RB_free(&again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zylfuzz::Input in(data, size);
    const uint8_t switches = in.byte();
    const int32_t block_size = ((in.byte() << 8 | in.byte()) % 2048 + 1) * 64;
    zylfuzz::PeerSocket peer(in.data(), in.size());
    CHANLSYS* channel = CH_create((switches & 1) != 0 ? CH_XDR : CH_SOCKET, 0, peer.fd_ref());
    zylfuzz::check(channel != nullptr, "a channel");
    RASTER_BUFFER* buffer = nullptr;
    zylfuzz::check(RB_init(&buffer, block_size) == 0, "a raster buffer");
    std::vector<uint8_t> pixels(tile_room);
    const bool decode = (switches & 2) != 0;
    for (int b = 0; b < max_buffers && RB_receive_buffer(buffer, channel) == 0; ++b) {
        for (;;) {
            VX_RASTILEINFO tile{};
            tile.pixels = pixels.data();
            int32_t rc = 1;
            if ((switches & 4) != 0) {
                /* a tile lent where it lies: inside the buffer's received bytes, or nothing */
                rc = RB_lend_tile(buffer, &tile);
                if (rc == 0) {
                    zylfuzz::check(tile.data_length >= 0 && tile.pixels != nullptr,
                                   "a lent tile has its bytes");
                    continue;
                }
                zylfuzz::check(tile.data_length == 0, "a failed lend leaves no data length");
                if (rc != 1 && rc != -3002) {
                    break;
                }
                tile.pixels = pixels.data();
            }
            if (rc != -3002) {
                rc = RB_get_tile(buffer, &tile, decode ? 1 : 0, tile_room);
            }
            if (rc == -3002) {
                break;
            }
            if (rc != 0) {
                zylfuzz::check(tile.data_length == 0, "a failed take leaves no data length");
                break;  // the tile stays in the buffer: taking it again fails the same way
            }
            zylfuzz::check(tile.data_length >= 0 && tile.data_length <= tile_room,
                           "a tile inside the caller's room");
            if (!decode) {
                check_round_trip(tile, block_size);
            }
        }
        if (RB_is_last(buffer) != 0) {
            break;
        }
    }
    RB_free(&buffer);
    CH_destroy(channel);
    return 0;
}
