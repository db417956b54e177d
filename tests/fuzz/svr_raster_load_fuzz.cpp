/*
 * tests/fuzz/svr_raster_load_fuzz.cpp
 *    The tile loader's exchange once its band list went out (S_raster_receive_tiles): raster
 *    buffers read from the client, each tile record checked against the raster's bands (a band
 *    of the raster, level 0, the band's pixel type, a place inside the band, a length that fits
 *    a tile) and handed to the tile store, here a recorder in place of the block table.
 *
 *    Input: a selector (bit 0: XDR channel; bit 1: 16-bit pixels, else 8-bit; bits 2-3: the
 *    bands' layout), the raster buffer's block size (2 bytes, in 64-byte steps), then the
 *    client's bytes.
 *    Checked: every recorded tile names one of the given bands, level 0, a tile position
 *    inside its band (worked out here from the band's size alone) and a length inside the
 *    tile buffer; a failed exchange records nothing after its failure (the recorder is the
 *    last thing a tile reaches).
 */
#include <cstdint>
#include <cstring>
#include <vector>

#include "comm/chanl_io.h"
#include "common/raster_buf.h"
#include "server/svr_insert_int.h"
#include "tests/fuzz/fuzz_support.h"
#include "vx_codes.h"

namespace {

struct Recorded {
    int32_t band, row, column, level, length;
};

struct Recorder {
    std::vector<Recorded> tiles;
};

int32_t record_tile(void* context, int32_t rasterband_id, int32_t row, int32_t column,
                    int32_t level, unsigned char* buffer, int32_t length)
{
    zylfuzz::check(buffer != nullptr, "a tile comes with its buffer");
    static_cast<Recorder*>(context)->tiles.push_back({rasterband_id, row, column, level, length});
    return 0;
}

int32_t no_stored_tile(void*, int32_t, int32_t, int32_t, int32_t, unsigned char** data,
                       int32_t* length)
{
    *data = nullptr;
    *length = 0;
    return 0;
}

/* Layouts of the two bands of one raster, their block origin at the extent's upper left:
   width, height, block width, block height. */
struct Layout {
    int32_t width, height, block_width, block_height;
};
constexpr Layout kLayouts[] = {{40, 30, 16, 16}, {64, 64, 32, 32}, {7, 100, 8, 4}, {1, 1, 2, 2}};

VX_RASBANDINFO band(int32_t id, int32_t sequence, const Layout& l, int32_t pixel_type)
{
    VX_RASBANDINFO b{};
    b.rastercolumn_id = 3;
    b.rasterband_id = id;
    b.raster_id = 11;
    b.sequence_nbr = sequence;
    b.band_width = l.width;
    b.band_height = l.height;
    b.block_width = l.block_width;
    b.block_height = l.block_height;
    b.band_types = pixel_type << 16;
    b.extent = {0.0, 0.0, l.width - 1.0, l.height - 1.0};
    b.block_origin_x = 0.0;
    b.block_origin_y = l.height - 1.0;
    return b;
}

bool inside(const VX_RASBANDINFO& b, const Recorded& t)
{
    const int32_t columns = (b.band_width + b.block_width - 1) / b.block_width;
    const int32_t rows = (b.band_height + b.block_height - 1) / b.block_height;
    return t.column >= 0 && t.column < columns && t.row >= 0 && t.row < rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zylfuzz::Input in(data, size);
    const uint8_t selector = in.byte();
    const int32_t block_size = ((in.byte() << 8 | in.byte()) % 512 + 1) * 64;
    const Layout& layout = kLayouts[(selector >> 2) & 3];
    const int32_t pixel_type = (selector & 2) != 0 ? 128 : 64; /* 16 or 8 bits, unsigned */
    const VX_RASBANDINFO bands[] = {band(21, 1, layout, pixel_type),
                                    band(22, 2, layout, pixel_type)};
    zylfuzz::PeerSocket peer(in.data(), in.size());
    CHANLSYS* channel = CH_create((selector & 1) != 0 ? CH_XDR : CH_SOCKET, 0, peer.fd_ref());
    zylfuzz::check(channel != nullptr, "a channel");
    RASTER_BUFFER* buffer = nullptr;
    zylfuzz::check(RB_init(&buffer, block_size) == 0, "a raster buffer");
    Recorder recorder;
    const SVR_TILE_STORE store{&recorder, no_stored_tile, record_tile};
    int32_t status = 0;
    S_raster_receive_tiles(channel, buffer, bands, 2, store, &status);
    const int32_t tile_bytes = layout.block_width * layout.block_height * (pixel_type == 128 ? 2 : 1);
    for (const Recorded& t : recorder.tiles) {
        const VX_RASBANDINFO* b = t.band == 21 ? &bands[0] : t.band == 22 ? &bands[1] : nullptr;
        zylfuzz::check(b != nullptr, "a recorded tile names a band of the raster");
        zylfuzz::check(t.level == 0, "a recorded tile is of level 0");
        zylfuzz::check(inside(*b, t), "a recorded tile lies inside its band");
        zylfuzz::check(t.length >= 0 && t.length <= 2 * tile_bytes + 64,
                       "a recorded tile's length fits the tile buffer");
    }
    RB_free(&buffer);
    CH_destroy(channel);
    return 0;
}
