/*
 * server/svr_insert_pyramid.cpp
 *    The pyramid of a raster band: level k halves level k - 1 in both directions, each output
 *    tile resampled from a window of stored tiles below it; and the tile arithmetic the tile
 *    loader shares with it (block of an offset, merge of a received tile with a stored one).
 *
 * INTERFACE ROUTINES
 *    S_raster_tile_geometry      - block size, depth, tile sections and first block of a band
 *    S_raster_tile_of_offset     - the block (column, row) of a coordinate offset
 *    S_raster_copy_pixel         - one pixel of a decoded tile into another
 *    S_raster_merge_tile         - a received tile's NoData pixels taken from the stored tile
 *    S_resample_nearest, S_resample_bilinear, S_resample_bicubic - one output tile
 *    S_raster_pixel_reader, S_raster_pixel_writer - pixel access by pixel type code
 *    S_raster_fetch_source_tiles - the window of one output tile
 *    S_raster_build_pyramid_levels - levels 1 to L of a band list through a tile store
 *    S_raster_build_pyramids     - the same through a write's database stream
 *
 * NOTES
 *    Level-0 tiles keep their block numbers from the band's block origin, so the band's first
 *    block is (c0, r0); levels 1 and up count from (0, 0). Level 0 covers band_width + ox by
 *    band_height + oy pixels, (ox, oy) being the first pixel's place inside its block.
 *
 *    Every level of every band is built before the next level: level k reads level k - 1.
 *    Output tiles that are all NoData are not stored; tiles whose every pixel is valid are
 *    stored without their tile mask.
 *
 *    Sub-byte pixels are copied bit for bit, cleared bits too: a received NoData pixel holds
 *    whatever the client left there, and OR-ing the stored pixel into it would corrupt it.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "common/comp_pixels.h"
#include "db/interface/dbinsert.h"
#include "db/interface/dbquery_raster.h"
#include "server/svr_insert.h"
#include "server/svr_insert_int.h"
#include "vx_codes.h"

namespace {

// These values are the method codes found in the low three bits of a band's band_flags and in the
// raster attributes' interpolation, so they cannot be renumbered here alone.
// S_raster_build_pyramid_levels rejects 0 and everything above kBicubic before a method is used.
constexpr int32_t kNearest = 1;
constexpr int32_t kBilinear = 2;
constexpr int32_t kBicubic = 3;

struct PixelAccess {
    int32_t code;
    VXS_PIXEL_READER reader;
    VXS_PIXEL_WRITER writer;
};

// In every row code >> 3 is the pixel depth in bits, which S_raster_tile_geometry relies on: 8
// gives 1, 32 gives 4, 65 gives 8, and 256, 257 and 258 all give 32. The low bits tell apart types
// of equal width. A new row has to keep this relation or the byte counts of its tiles come out
// wrong.
constexpr PixelAccess kPixelTypes[] = {
    {8, VXS_pixel_read_1bit, VXS_pixel_write_1bit},
    {32, VXS_pixel_read_4bit, VXS_pixel_write_4bit},
    {64, VXS_pixel_read_uchar, VXS_pixel_write_uchar},
    {65, VXS_pixel_read_char, VXS_pixel_write_char},
    {128, VXS_pixel_read_ushort, VXS_pixel_write_ushort},
    {129, VXS_pixel_read_short, VXS_pixel_write_short},
    {256, VXS_pixel_read_ulong, VXS_pixel_write_ulong},
    {257, VXS_pixel_read_long, VXS_pixel_write_long},
    {258, VXS_pixel_read_float, VXS_pixel_write_float},
    {512, VXS_pixel_read_double, VXS_pixel_write_double},
};

// A null result means an unsupported code. S_raster_tile_geometry turns it into
// VX_INVALID_PARAM_VALUE, which is why the level builder can use the reader and writer it looks up
// later without testing them.
const PixelAccess* pixel_access(int32_t code)
{
    for (const PixelAccess& p : kPixelTypes)
        if (p.code == code)
            return &p;
    return nullptr;
}

/* Half away from zero, as the block arithmetic of every raster worker rounds. */
int32_t round_half_away(double v)
{
    return static_cast<int32_t>(v >= 0 ? v + 0.5 : v - 0.5);
}

// Rounds towards minus infinity where plain C++ division rounds towards zero, so blocks left of or
// above the origin get negative numbers instead of sharing block 0. With n = 256, -1 and -256 give
// -1, -257 gives -2 and 255 gives 0. n must be positive.
int32_t floor_div(int32_t i, int32_t n)
{
    return i < 0 ? (i - n + 1) / n : i / n;
}

// The companion of floor_div: i equals floor_div(i, n) * n + positive_mod(i, n), with the result
// in 0 to n - 1. For i = -2 and n = 256 the block is -1 and the place inside it 254.
int32_t positive_mod(int32_t i, int32_t n)
{
    const int32_t m = i % n;
    return m < 0 ? m + n : m;
}

// The 64-bit parameters keep a + b - 1 from overflowing for sizes close to the 32-bit limit. Meant
// for a >= 0 and b > 0.
int32_t ceil_div(int64_t a, int64_t b)
{
    return static_cast<int32_t>((a + b - 1) / b);
}

/* A bitmap over a caller's buffer: destroyed without its data. */
struct BorrowedBitmapDeleter {
    void operator()(VXS_raster_bitmap* b) const { VXS_raster_bitmap_destroy(b, 0); }
};
using BorrowedBitmap = std::unique_ptr<VXS_raster_bitmap, BorrowedBitmapDeleter>;

/* Binds *slot to the M mask bytes at mask, making the bitmap on first use. */
int32_t bind_mask(VXS_raster_bitmap** slot, unsigned char* mask, int32_t block_width,
                  int32_t block_height, int32_t mask_bytes)
{
    // The bitmap stays in the caller's slot, so a run of tiles can share one object and only its
    // buffer changes from tile to tile. Block size and mask size therefore have to stay the same
    // for as long as a slot is reused.
    if (*slot == nullptr) {
        *slot = VXS_raster_bitmap_create(block_width, block_height, mask, 0, 0);
        return *slot != nullptr ? 0 : VX_INVALID_RASTER_BITMAP;
    }
    return VXS_raster_bitmap_set_buffer(*slot, mask, mask_bytes) == 0 ? 0
                                                                        : VX_INVALID_RASTER_BITMAP;
}

/* The source pixels of a window in the doubled space of one output tile. */
struct Window {
    int32_t width;   /* block width */
    int32_t height;  /* block height */
    int32_t across;  /* window tiles per row: 2 or 4 */
    int32_t shift;   /* 1 when the window starts one tile left of and above the output */
    // Entry i, counted row by row, is a decoded tile: its pixel bytes followed directly by its
    // mask bytes. A null entry is a tile beyond the edge of the level below.
    unsigned char* const* slots;
    // Null where the window has no usable tile. value() tests this before it touches slots, so a
    // null slot is never read.
    VXS_raster_bitmap* bound[16];
    VXS_PIXEL_READER reader;

    /* Whether source pixel (x, y) holds data, and its value then. */
    bool value(int32_t x, int32_t y, double* v) const
    {
        // The test for x < 0 is needed because -1 / width is 0 in C++, which would pick the wrong
        // tile. In a bicubic window with width 256, x = -1 gives column 0 and pixel 255, x = 0
        // gives column 1 and pixel 0, and x = 512 gives column 3 and pixel 0.
        const int32_t col = (x < 0 ? -1 : x / width) + shift;
        const int32_t row = (y < 0 ? -1 : y / height) + shift;
        if (col < 0 || col >= across || row < 0 || row >= across)
            return false;
        const int32_t slot = row * across + col;
        const int32_t px = positive_mod(x, width);
        const int32_t py = positive_mod(y, height);
        // The mask decides before the pixel is read, so *v is left untouched for NoData. Callers
        // may use it only after a true result.
        if (bound[slot] == nullptr || !VXS_raster_bitmap_test(bound[slot], px, py))
            return false;
        reader(slots[slot], py * width + px, v);
        return true;
    }
};

// Points the reusable bitmaps at the masks of this window's tiles. It has to run again for each
// output tile, after the fetch. The Window borrows the slots and the bitmaps, so it is valid only
// while both stay as they are.
Window make_window(int32_t block_width, int32_t block_height, int32_t across,
                   unsigned char* const* slots, VXS_raster_bitmap* const* bitmaps,
                   int32_t pixel_bytes, int32_t mask_bytes, VXS_PIXEL_READER reader)
{
    // Only the 4 x 4 window starts one tile before the output's own 2 x 2 source tiles, hence
    // shift 1. The empty braces set all sixteen bound entries to null, and the loop fills those
    // with a tile.
    Window w{block_width, block_height, across, across == 4 ? 1 : 0, slots, {}, reader};
    for (int32_t i = 0; i < across * across; ++i) {
        if (slots[i] == nullptr || bitmaps[i] == nullptr)
            continue;
        if (VXS_raster_bitmap_set_buffer(bitmaps[i], slots[i] + pixel_bytes, mask_bytes) == 0)
            w.bound[i] = bitmaps[i];
    }
    return w;
}

/* Runs pixel_value over every output pixel (rows outer); a pixel without a value is NoData:
 * mask bit cleared, all_valid 0, value 0. */
template <typename PixelValue>
void resample_tile(int32_t block_width, int32_t block_height, RASTER_TILE* output,
                   VXS_raster_bitmap* output_mask, int32_t* all_valid, VXS_PIXEL_WRITER writer,
                   PixelValue pixel_value)
{
    // The mask starts with every bit set and the loop only clears bits, so pixels with a value
    // need no mask write. all_valid follows the same scheme, starting at 1 and dropping to 0 at
    // the first pixel without a value.
    VXS_raster_bitmap_reset(output_mask, 1);
    *all_valid = 1;
    for (int32_t y = 0; y < block_height; ++y) {
        for (int32_t x = 0; x < block_width; ++x) {
            double v = 0;
            const int32_t index = y * block_width + x;
            if (!pixel_value(x, y, &v)) {
                VXS_raster_bitmap_set(output_mask, x, y, 0);
                *all_valid = 0;
                // pixel_value may fail after changing v, so v is set back to 0. The stored bytes
                // under a NoData pixel then depend on nothing but the mask.
                v = 0;
            }
            writer(output->pixels, index, v);
        }
    }
}

/* The cubic B-spline at distances 1.5, 0.5, 0.5 and 1.5: 1/48, 23/48, 23/48, 1/48. */
struct CubicWeights {
    double w[4];
    CubicWeights()
    {
        // The outer piece of the spline at 1.5: -1/6 * 1.5 + 1 = 0.75, times 1.5 less 2 is -0.875,
        // times 1.5 is -1.3125, and adding 4/3 leaves 1/48.
        w[0] = ((-1.0 / 6 * 1.5 + 1) * 1.5 - 2) * 1.5 + 4.0 / 3;
        w[1] = (0.5 * 0.5 - 1) * 0.5 * 0.5 + 2.0 / 3;
        w[2] = w[1];
        // Taken as the remainder so that the four weights add up to 1. A constant area then keeps
        // its value at every level instead of drifting a little with each one.
        w[3] = 1 - w[0] - w[1] - w[2];
    }
};

// Weighs the 4 x 4 source pixels around the centre of output pixel (x, y), first along each row
// and then down the four row results. Gaps are filled from valid neighbours, so the weights always
// add up to 1 and no NoData value enters the sum.
bool bicubic_value(const Window& win, int32_t x, int32_t y, double* out)
{
    static const CubicWeights weights;
    double v[4][4];
    bool valid[4][4];
    for (int32_t b = 0; b < 4; ++b)
        for (int32_t a = 0; a < 4; ++a)
            valid[b][a] = win.value(2 * x - 1 + a, 2 * y - 1 + b, &v[b][a]);
    // The four central pixels are the ones the output pixel covers. If none holds data the output
    // is NoData, even with valid pixels in the outer ring; otherwise data would grow outwards by a
    // pixel at its edges with every level.
    if (!valid[1][1] && !valid[1][2] && !valid[2][1] && !valid[2][2])
        return false;
    double row_value[4];
    bool row_valid[4] = {false, false, false, false};
    for (int32_t b = 0; b < 4; ++b) {
        // The leftmost valid pixel of the row stands in for each missing one. With 48 and 96 valid
        // in the two middle places only, the row becomes 1 + 23 + 46 + 1 = 71, the outer places
        // both counting as 48.
        int32_t first = -1;
        for (int32_t a = 0; a < 4 && first < 0; ++a)
            if (valid[b][a])
                first = a;
        if (first < 0)
            continue;
        row_valid[b] = true;
        row_value[b] = 0;
        for (int32_t a = 0; a < 4; ++a)
            row_value[b] += weights.w[a] * (valid[b][a] ? v[b][a] : v[b][first]);
    }
    // A row without any valid pixel takes the result of the topmost row that has one, in the same
    // way as missing pixels within a row.
    int32_t first_row = 0;
    while (!row_valid[first_row])
        ++first_row; /* one of the central rows has a valid pixel */
    double sum = 0;
    for (int32_t b = 0; b < 4; ++b)
        sum += weights.w[b] * (row_valid[b] ? row_value[b] : row_value[first_row]);
    *out = sum;
    return true;
}

// Averages the valid pixels of each source row, then the rows that had any. With gaps this differs
// from the plain mean: 10 and 20 above a lone 30 give rows of 15 and 30 and a result of 22.5, not
// 20.
bool bilinear_value(const Window& win, int32_t x, int32_t y, double* out)
{
    double rows[2];
    int32_t row_count = 0;
    for (int32_t b = 0; b < 2; ++b) {
        double sum = 0;
        int32_t n = 0;
        for (int32_t a = 0; a < 2; ++a) {
            double v;
            if (win.value(2 * x + a, 2 * y + b, &v)) {
                sum += v;
                ++n;
            }
        }
        if (n > 0)
            rows[row_count++] = sum / n;
    }
    if (row_count == 0)
        return false;
    *out = row_count == 2 ? (rows[0] + rows[1]) / 2 : rows[0];
    return true;
}

// Takes the first source pixel with data out of the 2 x 2 block, starting at the lower right, then
// lower left, upper right and upper left. The value is copied, never mixed, so no value appears
// that the level below did not hold.
bool nearest_value(const Window& win, int32_t x, int32_t y, double* out)
{
    static constexpr int32_t order[4][2] = {{1, 1}, {0, 1}, {1, 0}, {0, 0}};
    for (const auto& o : order)
        if (win.value(2 * x + o[0], 2 * y + o[1], out))
            return true;
    return false;
}

/* ---- reading the window ---- */

/* Reads level `level` tile (column, row) of band into slot: decoded, a tile without mask
 * given a full one, no stored tile all NoData. */
int32_t fetch_tile(const SVR_TILE_STORE& store, const VX_RASBANDINFO& band,
                   const SVR_TILE_GEOMETRY& g, int32_t level, int32_t row, int32_t column,
                   unsigned char* slot, SVR_PYRAMID_SCRATCH* scratch)
{
    unsigned char* data = nullptr;
    int32_t length = 0;
    int32_t rc = store.fetch(store.context, band.rasterband_id, level, row, column, &data, &length);
    if (rc != 0)
        return rc;
    // A tile the store does not have is no error, since all-NoData tiles are not written. Zeroing
    // the slot clears the mask along with the pixels, and also removes the tile that an earlier
    // window left there.
    if (length <= 0 || data == nullptr) {
        std::memset(slot, 0, static_cast<size_t>(g.tile_bytes));
        return 0;
    }
    // length goes in as the stored size and is compared afterwards as the decoded size. The two
    // accepted results are pixels alone, which gets a full mask below, and pixels followed by a
    // mask.
    rc = VXS_pixel_data_decode(data, &length, slot, g.tile_bytes, g.pixel_bytes,
                               band.band_types, scratch->zlib, scratch->zlib_size,
                               scratch->inflater);
    if (rc != 0)
        return rc;
    if (length == g.pixel_bytes)
        std::memset(slot + g.pixel_bytes, 0xFF, static_cast<size_t>(g.mask_bytes));
    else if (length != g.tile_bytes)
        return VX_OPERATION_FAILED; /* a stored tile of neither form */
    return 0;
}

bool outside(int32_t i, int32_t n)
{
    return i < 0 || i >= n;
}

// Fills the four source tiles of an output tile for the nearest and bilinear methods; area must
// hold four tiles. Here across and down count the tiles of the level below, not of the level being
// built.
int32_t fetch_window_2x2(const SVR_TILE_STORE& store, const VX_RASBANDINFO& band,
                         const SVR_TILE_GEOMETRY& g, int32_t across, int32_t down,
                         int32_t column, int32_t row, int32_t level, unsigned char* area,
                         unsigned char** slots, SVR_PYRAMID_SCRATCH* scratch)
{
    // Only level 0 keeps the numbering of the block origin, so its first block is added when level
    // 1 is built. With first_column 3, output column 1 reads window columns 2 and 3, which are
    // stored as 5 and 6.
    const int32_t c0 = level == 1 ? g.first_column : 0;
    const int32_t r0 = level == 1 ? g.first_row : 0;
    for (int32_t b = 0; b < 2; ++b) {
        for (int32_t a = 0; a < 2; ++a) {
            const int32_t i = b * 2 + a;
            const int32_t sc = 2 * column + a;
            const int32_t sr = 2 * row + b;
            // The edge test uses numbers counted from 0, before the first block is added. A tile
            // beyond the edge gets a null slot and no fetch, whereas a tile inside that is not
            // stored gets a zeroed slot.
            slots[i] = outside(sc, across) || outside(sr, down)
                           ? nullptr
                           : area + static_cast<size_t>(i) * g.tile_bytes;
            if (slots[i] == nullptr)
                continue;
            const int32_t rc =
                fetch_tile(store, band, g, level - 1, sr + r0, sc + c0, slots[i], scratch);
            if (rc != 0)
                return rc;
        }
    }
    return 0;
}

/* The bicubic window slides right along a row: after the first column of a row, window
 * columns 2 and 3 become 0 and 1 and only two new columns are read. */
int32_t fetch_window_4x4(const SVR_TILE_STORE& store, const VX_RASBANDINFO& band,
                         const SVR_TILE_GEOMETRY& g, int32_t across, int32_t down,
                         int32_t column, int32_t row, int32_t level, unsigned char* area,
                         unsigned char** slots, SVR_PYRAMID_SCRATCH* scratch)
{
    const int32_t c0 = level == 1 ? g.first_column : 0;
    const int32_t r0 = level == 1 ? g.first_row : 0;
    const auto tile = [&](int32_t i) { return area + static_cast<size_t>(i) * g.tile_bytes; };
    // Has to be noted before the loop below overwrites slots. For column > 0 the caller must pass
    // the same slots and area, unchanged since the call for column - 1 of the same row and level.
    bool kept[4][2] = {};
    if (column > 0)
        for (int32_t b = 0; b < 4; ++b)
            for (int32_t a = 0; a < 2; ++a)
                kept[b][a] = slots[b * 4 + 2 + a] != nullptr;
    for (int32_t b = 0; b < 4; ++b) {
        for (int32_t a = 0; a < 4; ++a) {
            const int32_t i = b * 4 + a;
            // Output column 0 covers source columns -1 to 2 and column 1 covers 1 to 4, so columns
            // 1 and 2 are shared. These are window places 2 and 3 of the first call and 0 and 1 of
            // the next.
            const int32_t sc = 2 * column - 1 + a;
            const int32_t sr = 2 * row - 1 + b;
            slots[i] = outside(sc, across) || outside(sr, down) ? nullptr : tile(i);
            if (column > 0 && a < 2) {
                if (slots[i] != nullptr && !kept[b][a])
                    slots[i] = nullptr;
                // Within a row the copies run before the fetches for places 2 and 3, so tile(i +
                // 2) still holds the previous window's tile when it is read. Running a from high
                // to low would copy the new tiles instead.
                if (slots[i] != nullptr)
                    std::memcpy(slots[i], tile(i + 2), static_cast<size_t>(g.tile_bytes));
                continue;
            }
            if (slots[i] == nullptr)
                continue;
            const int32_t rc =
                fetch_tile(store, band, g, level - 1, sr + r0, sc + c0, slots[i], scratch);
            if (rc != 0)
                return rc;
        }
    }
    return 0;
}

/* ---- building ---- */

struct PyramidWork {
    // Must not be resized once prepare_work has handed out addresses inside it, since the window
    // bitmaps point there. The same goes for zlib, whose address and size are kept in scratch.
    std::vector<unsigned char> area;
    std::vector<unsigned char> zlib;
    SVR_PYRAMID_SCRATCH scratch{};
    BorrowedBitmap output_mask;
    VXS_raster_bitmap* window_bitmaps[16] = {};

    ~PyramidWork()
    {
        for (VXS_raster_bitmap* b : window_bitmaps)
            VXS_raster_bitmap_destroy(b, 0);
        if (scratch.inflater != nullptr)
            VXS_inflate_end(scratch.inflater);
        if (scratch.deflater != nullptr)
            VXS_deflate_end(scratch.deflater);
    }
};

bool any_compressed(const VX_RASBANDINFO* bands, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        if (zyl_raster::compression_kind(bands[i].band_types) != 0)
            return true;
    return false;
}

// Allocates once what every tile of every band and level reuses. On failure it returns at once,
// and PyramidWork's destructor releases whatever was made up to then.
int32_t prepare_work(PyramidWork* w, const VX_RASBANDINFO* bands, int32_t count,
                     const SVR_TILE_GEOMETRY& g, int32_t method, unsigned char* output_data)
{
    try {
        // The bicubic window holds 4 x 4 decoded tiles, the other methods 2 x 2. This has to agree
        // with the choice made in S_raster_fetch_source_tiles.
        w->area.assign(static_cast<size_t>(g.tile_bytes) * (method == kBicubic ? 16 : 4), 0);
        if (any_compressed(bands, count)) {
            // Deflate can make data that does not compress slightly larger, so the buffer gets one
            // percent and about 12 bytes on top: 10112 bytes for a tile of 10000. Without a
            // compressed band the buffer and both zlib streams are left out, and scratch.zlib
            // stays null.
            w->zlib.resize(static_cast<size_t>(g.tile_bytes * 1.01 + 12.5));
            w->scratch.zlib = w->zlib.data();
            w->scratch.zlib_size = static_cast<int32_t>(w->zlib.size());
        }
    } catch (const std::bad_alloc&) {
        return VX_OUT_OF_SVMEM;
    }
    if (w->scratch.zlib != nullptr) {
        int32_t rc = VXS_inflate_init(&w->scratch.inflater);
        if (rc == 0)
            rc = VXS_deflate_init(&w->scratch.deflater);
        if (rc != 0)
            return rc == -999 ? VX_OUT_OF_SVMEM : rc;
    }
    // This mask lies inside the caller's tile buffer, right behind the output pixels, so clearing
    // a bit edits the tile that is about to be stored. The address has to match output +
    // pixel_bytes in build_band_level.
    w->output_mask.reset(VXS_raster_bitmap_create(g.block_width, g.block_height,
                                                  output_data + g.pixel_bytes, 1, 0));
    if (w->output_mask == nullptr)
        return VX_OUT_OF_SVMEM;
    for (int32_t i = 0; i < 16; ++i) {
        // The addresses given here are only starting values, as make_window binds each bitmap to
        // its real tile before use. Taking i % 4 keeps all sixteen within the area even when it
        // holds just four tiles.
        unsigned char* mask = w->area.data() + static_cast<size_t>(i % 4) * g.tile_bytes +
                              g.pixel_bytes;
        w->window_bitmaps[i] = VXS_raster_bitmap_create(g.block_width, g.block_height, mask, 0, 0);
        if (w->window_bitmaps[i] == nullptr)
            return VX_OUT_OF_SVMEM;
    }
    return 0;
}

SVR_RESAMPLER resampler_of(int32_t method)
{
    switch (method) {
    case kNearest: return S_resample_nearest;
    case kBilinear: return S_resample_bilinear;
    default: return S_resample_bicubic;
    }
}

/* Level k of one band: every output tile resampled, encoded and stored unless all NoData. */
int32_t build_band_level(const SVR_TILE_STORE& store, const VX_RASBANDINFO& band,
                         const SVR_TILE_GEOMETRY& g, int32_t method, int32_t level,
                         int32_t below_across, int32_t below_down, int32_t across, int32_t down,
                         PyramidWork* w, unsigned char* tile_buffer, int32_t tile_buffer_size)
{
    const SVR_RESAMPLER resample = resampler_of(method);
    const VXS_PIXEL_READER reader = S_raster_pixel_reader(g.pixel_type);
    const VXS_PIXEL_WRITER writer = S_raster_pixel_writer(g.pixel_type);
    // The tile starts four bytes into the buffer. The store's insert is given the start of the
    // buffer, while the length passed with it counts only the tile data behind those four bytes.
    unsigned char* output = tile_buffer + 4;
    // Declared outside both loops because the bicubic fetch reads the previous column's slots.
    // Column 0 of each row ignores them and loads the full window.
    unsigned char* slots[16] = {};
    // The encoded tile has to fit both the caller's buffer behind the four bytes and, if there is
    // one, the zlib scratch buffer, so the smaller of the two is the limit.
    const int32_t room = std::min(tile_buffer_size - 4,
                                  w->scratch.zlib != nullptr ? w->scratch.zlib_size : INT32_MAX);
    for (int32_t r = 0; r < down; ++r) {
        for (int32_t c = 0; c < across; ++c) {
            // Leaves nothing of the previous tile behind, including the unused bits after the last
            // pixel of a sub-byte tile, which no pixel write addresses.
            std::memset(output, 0, static_cast<size_t>(g.tile_bytes));
            int32_t rc = S_raster_fetch_source_tiles(store, band, g, below_across, below_down,
                                                     c, r, level, w->area.data(), slots, method,
                                                     &w->scratch);
            if (rc != 0)
                return rc;
            RASTER_TILE tile{};
            tile.pixels = output;
            int32_t all_valid = 0;
            resample(g.block_width, g.block_height, &tile, slots, w->window_bitmaps,
                     w->output_mask.get(), &all_valid, g.pixel_bytes, g.mask_bytes, reader,
                     writer);
            tile.rasterband_id = band.rasterband_id;
            tile.pixel_type = band.band_types;
            tile.row_nbr = r;
            tile.col_nbr = c;
            tile.rrd_factor = level;
            // Starts as pixels without a mask and grows to tile_bytes only if some pixel is
            // NoData. fetch_tile tells the two forms apart by this length when the next level
            // reads the tile back.
            tile.data_length = g.pixel_bytes;
            if (!all_valid) {
                if (VXS_raster_bitmap_is_empty(w->output_mask.get()))
                    continue;
                tile.data_length = g.tile_bytes;
            }
            rc = VXS_pixel_data_encode(output, &tile.data_length, g.pixel_bytes, band.band_types,
                                       w->scratch.zlib, room, w->scratch.deflater);
            // insert takes row, column, level while fetch takes level, row, column. All are plain
            // integers, so the compiler does not notice when they are swapped.
            if (rc == 0)
                rc = store.insert(store.context, band.rasterband_id, r, c, level, tile_buffer,
                                  tile.data_length);
            if (rc != 0)
                return rc;
        }
    }
    return 0;
}

int32_t level_tiles(int32_t pixels, int32_t block)
{
    return ceil_div(pixels, block);
}

}  // namespace

// Works out the sizes used for a band's tiles and where its first pixel lies in the block grid.
// *out is written only on success, so a caller's structure stays as it was after an error.
int32_t S_raster_tile_geometry(const VX_RASBANDINFO* band, SVR_TILE_GEOMETRY* out)
{
    if (band == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    SVR_TILE_GEOMETRY g{};
    g.block_width = band->block_width;
    g.block_height = band->block_height;
    // The type code is the upper half of band_types. The unsigned cast keeps a set top bit from
    // being shifted in as a sign.
    g.pixel_type = static_cast<int32_t>(static_cast<uint32_t>(band->band_types) >> 16);
    if (g.block_width < 1 || g.block_height < 1 || pixel_access(g.pixel_type) == nullptr)
        return VX_INVALID_PARAM_VALUE;
    g.depth = g.pixel_type >> 3;
    const int64_t pixels = int64_t{g.block_width} * g.block_height;
    // Both sizes round up to whole bytes. A 5 x 5 block of 4-bit pixels needs 100 bits, so 13
    // pixel bytes, and 4 mask bytes for 25 pixels, 17 in all.
    const int64_t pixel_bytes = (pixels * g.depth + 7) / 8;
    const int64_t mask_bytes = (pixels + 7) / 8;
    if (pixel_bytes + mask_bytes > INT32_MAX / 4)
        return VX_INVALID_PARAM_VALUE; /* the work buffers of a tile must fit 32 bits */
    g.pixel_bytes = static_cast<int32_t>(pixel_bytes);
    g.mask_bytes = static_cast<int32_t>(mask_bytes);
    g.tile_bytes = g.pixel_bytes + g.mask_bytes;
    const VX_ENVELOPE& e = band->extent;
    const bool empty = e.minx > e.maxx || e.miny > e.maxy;
    // The extent spans one cell fewer than there are pixels, hence the division by size - 1 below.
    // With a single row or column, or an empty extent, no cell size follows from it, and first
    // block and offset stay 0.
    if (!empty && band->band_width > 1 && band->band_height > 1) {
        const double cell_x = (e.maxx - e.minx) / (band->band_width - 1);
        const double cell_y = (e.maxy - e.miny) / (band->band_height - 1);
        const double dx = e.minx - band->block_origin_x;
        // Rows count downwards from the block origin while y grows upwards, hence the minus sign.
        // An origin at y = 100 and a top edge at 90 give dy = 10.
        const double dy = -(e.maxy - band->block_origin_y);
        if (S_raster_tile_of_offset(dx, dy, g.block_width, g.block_height, cell_x, cell_y,
                                    &g.first_column, &g.first_row) == 0) {
            // Uses the same rounding as S_raster_tile_of_offset, so block and place belong to the
            // same pixel. An offset of -1.5 cells rounds to -2, which with blocks of 256 is column
            // -1, place 254.
            g.offset_x = positive_mod(round_half_away(dx / cell_x), g.block_width);
            g.offset_y = positive_mod(round_half_away(dy / cell_y), g.block_height);
        }
    }
    *out = g;
    return 0;
}

// Turns an offset from the block origin into a block number by way of the nearest whole pixel. dy
// has to be measured downwards already, as S_raster_tile_geometry does. On an error neither output
// is written.
int32_t S_raster_tile_of_offset(double dx, double dy, int32_t block_width, int32_t block_height,
                                double cell_x, double cell_y, int32_t* column, int32_t* row)
{
    if (column == nullptr || row == nullptr)
        return VX_INVALID_POINTER;
    // Written as !(cell > 0) rather than cell <= 0 so that a NaN cell size is refused too. The
    // range test on i and j below is turned round for the same reason, and it keeps the conversion
    // to int32_t within range.
    if (block_width < 1 || block_height < 1 || !(cell_x > 0) || !(cell_y > 0))
        return VX_INVALID_PARAM_VALUE;
    const double i = dx / cell_x;
    const double j = dy / cell_y;
    if (!(std::fabs(i) < INT32_MAX / 2.0) || !(std::fabs(j) < INT32_MAX / 2.0))
        return VX_INVALID_PARAM_VALUE; /* an offset of more pixels than a raster holds */
    *column = floor_div(round_half_away(i), block_width);
    *row = floor_div(round_half_away(j), block_height);
    return 0;
}

// Both tiles must be decoded and have the same layout, since one index addresses the two.
// Whole-byte depths are copied with memcpy, depths below 8 bit by bit, and others such as 12 are
// refused.
int32_t S_raster_copy_pixel(unsigned char* target, const unsigned char* source, int32_t index,
                            int32_t depth, int32_t pixel_count)
{
    if (index < 0 || index >= pixel_count || depth < 1)
        return VX_OPERATION_FAILED;
    if (depth % 8 == 0) {
        const size_t size = static_cast<size_t>(depth / 8);
        std::memcpy(target + static_cast<size_t>(index) * size,
                    source + static_cast<size_t>(index) * size, size);
        return 0;
    }
    if (depth > 7) {
        std::fprintf(stderr, "Unsupported pixel depth: %d.\n", depth);
        return VX_OPERATION_FAILED;
    }
    for (int32_t i = 0; i < depth; ++i) {
        const int64_t bit = int64_t{index} * depth + i;
        // Pixels are packed from the highest bit down. For depth 4 and index 1 the bits are 4 to 7
        // of byte 0, with masks 0x08 to 0x01, so the neighbour in the upper half of the byte is
        // kept.
        const auto mask = static_cast<unsigned char>(0x80 >> (bit % 8));
        const size_t byte = static_cast<size_t>(bit / 8);
        target[byte] = static_cast<unsigned char>((target[byte] & ~mask) | (source[byte] & mask));
    }
    return 0;
}

// Both tiles have to be decoded, because their form is read from the length: pixel_bytes alone
// means all valid, pixel_bytes + mask_bytes means a mask follows. The result is left in received,
// and stored is not changed.
int32_t S_raster_merge_tile(const unsigned char* stored, int32_t stored_length,
                            RASTER_TILE* received, int32_t block_width, int32_t block_height,
                            VXS_raster_bitmap** stored_bitmap,
                            VXS_raster_bitmap** received_bitmap, int32_t depth,
                            int32_t pixel_bytes, int32_t mask_bytes)
{
    if (received->data_length == pixel_bytes)
        return 0; /* data everywhere: the received tile replaces the stored one */
    if (received->data_length != pixel_bytes + mask_bytes)
        return VX_OPERATION_FAILED;
    if (bind_mask(received_bitmap, received->pixels + pixel_bytes, block_width, block_height,
                  mask_bytes) != 0)
        return VX_INVALID_RASTER_BITMAP;
    const bool stored_complete = stored_length == pixel_bytes;
    if (!stored_complete) {
        if (stored_length != pixel_bytes + mask_bytes)
            return VX_OPERATION_FAILED;
        /* the stored tile is only read; the bitmap's buffer is not written through */
        if (bind_mask(stored_bitmap, const_cast<unsigned char*>(stored) + pixel_bytes,
                      block_width, block_height, mask_bytes) != 0)
            return VX_INVALID_RASTER_BITMAP;
    }
    const int32_t count = block_width * block_height;
    for (int32_t y = 0; y < block_height; ++y) {
        for (int32_t x = 0; x < block_width; ++x) {
            if (VXS_raster_bitmap_test(*received_bitmap, x, y))
                continue;
            // A pixel missing in both tiles stays NoData in the result.
            if (!stored_complete && !VXS_raster_bitmap_test(*stored_bitmap, x, y))
                continue;
            if (S_raster_copy_pixel(received->pixels, stored, y * block_width + x, depth,
                                    count) != 0)
                return VX_OPERATION_FAILED;
            // With a complete stored tile every gap gets filled and the mask is dropped below, so
            // its bits need no update. Otherwise each filled pixel has to be marked, as the test
            // for a full mask depends on it.
            if (!stored_complete)
                VXS_raster_bitmap_set(*received_bitmap, x, y, 1);
        }
    }
    // Shortening the length is what removes the mask: the tile now counts as complete, and the
    // mask bytes behind the pixels are ignored.
    if (stored_complete || VXS_raster_bitmap_is_full(*received_bitmap))
        received->data_length = pixel_bytes;
    return 0;
}

int32_t S_resample_nearest(int32_t block_width, int32_t block_height, RASTER_TILE* output,
                           unsigned char* const* slots, VXS_raster_bitmap* const* bitmaps,
                           VXS_raster_bitmap* output_mask, int32_t* all_valid,
                           int32_t pixel_bytes, int32_t mask_bytes, VXS_PIXEL_READER reader,
                           VXS_PIXEL_WRITER writer)
{
    const Window win =
        make_window(block_width, block_height, 2, slots, bitmaps, pixel_bytes, mask_bytes, reader);
    resample_tile(block_width, block_height, output, output_mask, all_valid, writer,
                  [&](int32_t x, int32_t y, double* v) { return nearest_value(win, x, y, v); });
    return 0;
}

int32_t S_resample_bilinear(int32_t block_width, int32_t block_height, RASTER_TILE* output,
                            unsigned char* const* slots, VXS_raster_bitmap* const* bitmaps,
                            VXS_raster_bitmap* output_mask, int32_t* all_valid,
                            int32_t pixel_bytes, int32_t mask_bytes, VXS_PIXEL_READER reader,
                            VXS_PIXEL_WRITER writer)
{
    const Window win =
        make_window(block_width, block_height, 2, slots, bitmaps, pixel_bytes, mask_bytes, reader);
    resample_tile(block_width, block_height, output, output_mask, all_valid, writer,
                  [&](int32_t x, int32_t y, double* v) { return bilinear_value(win, x, y, v); });
    return 0;
}

// Needs the 4 x 4 window and sixteen entries in slots and bitmaps, where the other two resamplers
// use four. The three share one signature so that resampler_of can return any of them.
int32_t S_resample_bicubic(int32_t block_width, int32_t block_height, RASTER_TILE* output,
                           unsigned char* const* slots, VXS_raster_bitmap* const* bitmaps,
                           VXS_raster_bitmap* output_mask, int32_t* all_valid,
                           int32_t pixel_bytes, int32_t mask_bytes, VXS_PIXEL_READER reader,
                           VXS_PIXEL_WRITER writer)
{
    const Window win =
        make_window(block_width, block_height, 4, slots, bitmaps, pixel_bytes, mask_bytes, reader);
    resample_tile(block_width, block_height, output, output_mask, all_valid, writer,
                  [&](int32_t x, int32_t y, double* v) { return bicubic_value(win, x, y, v); });
    return 0;
}

VXS_PIXEL_READER S_raster_pixel_reader(int32_t pixel_type)
{
    const PixelAccess* p = pixel_access(pixel_type);
    return p != nullptr ? p->reader : nullptr;
}

VXS_PIXEL_WRITER S_raster_pixel_writer(int32_t pixel_type)
{
    const PixelAccess* p = pixel_access(pixel_type);
    return p != nullptr ? p->writer : nullptr;
}

// area and slots must suit the method: sixteen tiles and entries for bicubic, four otherwise. The
// bicubic path also needs the columns of a row to be requested in order from 0.
int32_t S_raster_fetch_source_tiles(const SVR_TILE_STORE& store, const VX_RASBANDINFO& band,
                                    const SVR_TILE_GEOMETRY& geometry, int32_t tiles_across,
                                    int32_t tiles_down, int32_t column, int32_t row,
                                    int32_t level, unsigned char* area, unsigned char** slots,
                                    int32_t method, SVR_PYRAMID_SCRATCH* scratch)
{
    if (method == kBicubic)
        return fetch_window_4x4(store, band, geometry, tiles_across, tiles_down, column, row,
                                level, area, slots, scratch);
    return fetch_window_2x2(store, band, geometry, tiles_across, tiles_down, column, row, level,
                            area, slots, scratch);
}

// Takes levels, method and tile geometry from the first band and applies them to the whole list,
// so all bands have to agree in size, block layout and pixel type. Tiles written before an error
// stay in the store; nothing is undone here.
int32_t S_raster_build_pyramid_levels(const SVR_TILE_STORE& store, const VX_RASBANDINFO* bands,
                                      int32_t band_count, const VX_RASTERATTR* attr,
                                      unsigned char* tile_buffer, int32_t tile_buffer_size)
{
    // No attributes, no levels or no bands means there is nothing to build, which counts as
    // success. This comes before the pointer tests, so such calls may pass null bands and buffer.
    if (attr == nullptr || attr->pyramid_levels < 1 || band_count < 1)
        return 0;
    if (bands == nullptr || tile_buffer == nullptr)
        return VX_INVALID_POINTER;
    const VX_RASBANDINFO& first = bands[0];
    const auto levels = static_cast<int32_t>(static_cast<uint32_t>(first.band_flags) >> 16);
    const int32_t method = first.band_flags & 7;
    // The band and the attributes each carry the level count and the method, and the two have to
    // match. The three method bits can hold up to 7, so 4 to 7 are refused here, which leaves only
    // bicubic for the default case in resampler_of.
    if (levels != attr->pyramid_levels || method != attr->interpolation || method == 0 ||
        method > kBicubic)
        return VX_INVALID_PARAM_VALUE;
    SVR_TILE_GEOMETRY g{};
    int32_t rc = S_raster_tile_geometry(&first, &g);
    if (rc != 0)
        return rc;
    if (tile_buffer_size < g.tile_bytes + 4)
        return VX_INVALID_PARAM_VALUE;
    PyramidWork work;
    rc = prepare_work(&work, bands, band_count, g, method, tile_buffer + 4);
    if (rc != 0)
        return rc;
    // The offset counts as part of the width because level 0 tiles begin at the block edge. A band
    // of 1000 pixels at offset 20 is 1020 wide, which is 4 blocks of 256 rather than the 4 that
    // 1000 needs only by chance.
    int32_t width = first.band_width + g.offset_x;
    int32_t height = first.band_height + g.offset_y;
    for (int32_t k = 1; k <= levels; ++k) {
        const int32_t below_across = level_tiles(width, g.block_width);
        const int32_t below_down = level_tiles(height, g.block_height);
        // Halving rounds up so that an odd last column or row still gets an output pixel. From
        // 1020 with blocks of 256, level 0 has 4 tiles, level 1 is 510 wide with 2, and level 2 is
        // 255 wide with 1. A size of 1 stays 1.
        width = (width + 1) / 2;
        height = (height + 1) / 2;
        const int32_t across = level_tiles(width, g.block_width);
        const int32_t down = level_tiles(height, g.block_height);
        for (int32_t b = 0; b < band_count; ++b) {
            // The store must be able to return the tiles inserted for level k - 1 by the time
            // level k fetches them, as nothing of a finished level is kept in memory here.
            rc = build_band_level(store, bands[b], g, method, k, below_across, below_down,
                                  across, down, &work, tile_buffer, tile_buffer_size);
            if (rc != 0)
                return rc;
        }
    }
    return 0;
}

/* ---- the pyramid of a write's raster, through its database stream ---- */

namespace {

int32_t fetch_stored_tile(void* context, int32_t rasterband_id, int32_t level, int32_t row,
                          int32_t column, unsigned char** data, int32_t* length)
{
    return DB_stream_fetch_pixel_data(static_cast<DB_STREAM*>(context), rasterband_id, level,
                                      row, column, data, length);
}

int32_t insert_tile(void* context, int32_t rasterband_id, int32_t row, int32_t column,
                    int32_t level, unsigned char* buffer, int32_t length)
{
    return DB_execute_insert_tile(static_cast<DB_STREAM*>(context), rasterband_id, row, column,
                                  level, buffer, length);
}

int32_t hold_tiles(void* context)
{
    return DB_stream_hold_tiles(static_cast<DB_STREAM*>(context));
}

int32_t send_tiles(void* context)
{
    return DB_stream_send_tiles(static_cast<DB_STREAM*>(context), nullptr);
}

}  // namespace

// Reads stream without a null test, so the caller has to check it first. The store only borrows
// the database stream and must not be used after it is gone.
SVR_TILE_STORE S_raster_stream_tile_store(SVR_STREAM* stream)
{
    return SVR_TILE_STORE{stream->db_stream, fetch_stored_tile, insert_tile, hold_tiles,
                          send_tiles};
}

int32_t S_raster_build_pyramids(SVR_STREAM* stream, const VX_RASBANDINFO* bands,
                                int32_t band_count, const VX_RASTERATTR* attr,
                                unsigned char* tile_buffer, int32_t tile_buffer_size)
{
    if (stream == nullptr)
        return VX_INVALID_POINTER;
    const SVR_TILE_STORE store = S_raster_stream_tile_store(stream);
    return S_raster_build_pyramid_levels(store, bands, band_count, attr, tile_buffer,
                                         tile_buffer_size);
}
