/*
 * tests/common/raster_grid_test.cpp
 *    The tile grid of a band, which both database libraries and the server read tiles on.
 *
 *    grid:     offsets and base-level tile counts for extents on, right of, left of, above and
 *              below the tile origin, fractions of a cell, reversed extents, one-pixel bands and
 *              extents of width 0 (no offset), refused sizes and offsets beyond 32 bits
 *    levels:   pyramid level sizes from the offset band size, halved and rounded up
 */
#include <gtest/gtest.h>

#include <utility>

#include "common/raster_grid.h"
#include "vx_codes.h"

namespace {

/* A band of W x H pixels, tiles of bw x bh, with a cell size of 1 and its upper left corner
 * at (minx, maxy); the tile origin at (ox, oy). */
VX_RASBANDINFO band(int32_t w, int32_t h, int32_t bw, int32_t bh, double minx, double maxy,
                    double ox, double oy)
{
    VX_RASBANDINFO b{};
    b.band_width = w;
    b.band_height = h;
    b.block_width = bw;
    b.block_height = bh;
    b.extent = {minx, maxy - (h - 1), minx + (w - 1), maxy};
    b.block_origin_x = ox;
    b.block_origin_y = oy;
    b.band_types = 8 << 16;
    return b;
}

struct GridCase {
    const char* what;
    VX_RASBANDINFO band;
    VXS_RASTER_TILE_GRID grid; /* dx, dy, tx, ty, columns, rows */
};

TEST(RasterTileGrid, OffsetsAndTileCounts)
{
    const GridCase cases[] = {
        {"extent on the origin", band(100, 50, 32, 32, 0, 49, 0, 49), {0, 0, 0, 0, 4, 2}},
        {"half a tile right of the origin adds a column",
         band(64, 64, 32, 32, 16, 63, 0, 63),
         {16, 0, 0, 0, 3, 2}},
        {"three tiles right", band(64, 64, 32, 32, 100, 63, 0, 63), {4, 0, 3, 0, 3, 2}},
        {"left of the origin: negative tile offset",
         band(64, 64, 32, 32, -40, 63, 0, 63),
         {24, 0, -2, 0, 3, 2}},
        {"below the origin", band(64, 64, 32, 32, 0, 23, 0, 63), {0, 8, 0, 1, 2, 3}},
        {"above the origin", band(64, 64, 32, 32, 0, 73, 0, 63), {0, 22, 0, -1, 2, 3}},
        {"one pixel wide and high: no cell size, no offset",
         band(1, 1, 32, 32, 5, 5, 0, 63),
         {0, 0, 0, 0, 1, 1}},
    };
    for (const GridCase& c : cases) {
        VXS_RASTER_TILE_GRID g{};
        ASSERT_EQ(VXS_rasterband_tile_grid(&c.band, &g), 0) << c.what;
        EXPECT_EQ(g.pixel_offset_x, c.grid.pixel_offset_x) << c.what;
        EXPECT_EQ(g.pixel_offset_y, c.grid.pixel_offset_y) << c.what;
        EXPECT_EQ(g.tile_offset_x, c.grid.tile_offset_x) << c.what;
        EXPECT_EQ(g.tile_offset_y, c.grid.tile_offset_y) << c.what;
        EXPECT_EQ(g.columns, c.grid.columns) << c.what;
        EXPECT_EQ(g.rows, c.grid.rows) << c.what;
    }
}

TEST(RasterTileGrid, AReversedExtentHasNoOffset)
{
    VX_RASBANDINFO b = band(64, 64, 32, 32, 16, 63, 0, 63);
    std::swap(b.extent.minx, b.extent.maxx);
    VXS_RASTER_TILE_GRID g{};
    ASSERT_EQ(VXS_rasterband_tile_grid(&b, &g), 0);
    EXPECT_EQ(g.pixel_offset_x, 0);
    EXPECT_EQ(g.tile_offset_x, 0);
    EXPECT_EQ(g.columns, 2);
    EXPECT_EQ(g.rows, 2);
}

TEST(RasterTileGrid, RefusesSizesAndOffsetsItCannotHold)
{
    struct Case {
        const char* what;
        VX_RASBANDINFO band;
    } cases[] = {
        {"no width", band(0, 10, 32, 32, 0, 9, 0, 9)},
        {"no height", band(10, 0, 32, 32, 0, 9, 0, 9)},
        {"no tile width", band(10, 10, 0, 32, 0, 9, 0, 9)},
        {"negative tile height", band(10, 10, 32, -1, 0, 9, 0, 9)},
        {"an offset beyond 32 bits", band(10, 10, 32, 32, 1e12, 9, 0, 9)},
    };
    for (const Case& c : cases) {
        VXS_RASTER_TILE_GRID g{1, 1, 1, 1, 1, 1};
        EXPECT_EQ(VXS_rasterband_tile_grid(&c.band, &g), VX_INVALID_PARAM_VALUE) << c.what;
        EXPECT_EQ(g.columns, 0) << c.what;
    }
    VXS_RASTER_TILE_GRID g{};
    EXPECT_EQ(VXS_rasterband_tile_grid(nullptr, &g), VX_INVALID_POINTER);
}

TEST(RasterTileLevels, HalvedFromTheOffsetSizeAndRoundedUp)
{
    /* 100 x 50 pixels 16 right of the origin: 116 x 50 at the base */
    const VX_RASBANDINFO b = band(100, 50, 32, 32, 16, 49, 0, 49);
    VXS_RASTER_TILE_GRID g{};
    ASSERT_EQ(VXS_rasterband_tile_grid(&b, &g), 0);
    const struct {
        int32_t level, columns, rows;
    } expected[] = {{0, 4, 2}, {1, 2, 1}, {2, 1, 1}, {3, 1, 1}, {12, 1, 1}};
    for (const auto& e : expected) {
        int32_t columns = -1, rows = -1;
        VXS_rasterband_level_size(&b, &g, e.level, &columns, &rows);
        EXPECT_EQ(columns, e.columns) << "level " << e.level;
        EXPECT_EQ(rows, e.rows) << "level " << e.level;
    }
}

/* The cases of a band whose extent is given corner by corner (tiles of 4 x 4): block
 * indexes rounded down, offsets non-negative, fractions of a cell truncated toward zero,
 * and the degenerate extents (reversed, a single column, no width) that have no offset. */
struct ExtentCase {
    const char* what;
    double minx, miny, maxx, maxy; /* band extent */
    int32_t width, height;         /* band size in pixels */
    double origin_x, origin_y;     /* tile origin */
    int32_t dx, dy, tx, ty;        /* expected */
};

TEST(RasterTileGrid, FirstPixelOfExtentsInTheTileGrid)
{
    const ExtentCase cases[] = {
        {"on the origin", 0, 0, 7, 7, 8, 8, 0, 7, 0, 0, 0, 0},
        {"half a block right and below", 2, -9, 9, -2, 8, 8, 0, 0, 2, 2, 0, 0},
        {"two blocks and one cell right, one block down", 9, -11, 16, -4, 8, 8, 0, 0, 1, 0, 2, 1},
        {"left of and above the origin", -6, 3, 1, 10, 8, 8, 0, 7, 2, 1, -2, -1},
        {"a fraction of a cell right is truncated", 2.7, 0, 9.7, 7, 8, 8, 0, 7, 2, 0, 0, 0},
        {"a fraction of a cell left is truncated toward zero", -2.7, 0, 4.3, 7, 8, 8, 0, 7, 2, 0,
         -1, 0},
        {"cells of 2 units", 8, 0, 22, 14, 8, 8, 0, 14, 0, 0, 1, 0},
        {"a reversed extent", 9, 0, 1, 7, 8, 8, 0, 7, 0, 0, 0, 0},
        {"a single column and row", 5, -5, 5, -5, 1, 1, 0, 0, 0, 0, 0, 0},
        {"no width across many pixels", 5, 0, 5, 7, 8, 8, 0, 7, 0, 0, 0, 0},
    };
    for (const ExtentCase& c : cases) {
        VX_RASBANDINFO b{};
        b.extent = VX_ENVELOPE{c.minx, c.miny, c.maxx, c.maxy};
        b.band_width = c.width;
        b.band_height = c.height;
        b.block_width = b.block_height = 4;
        b.block_origin_x = c.origin_x;
        b.block_origin_y = c.origin_y;
        VXS_RASTER_TILE_GRID g{};
        ASSERT_EQ(VXS_rasterband_tile_grid(&b, &g), 0) << c.what;
        EXPECT_EQ(g.pixel_offset_x, c.dx) << c.what;
        EXPECT_EQ(g.pixel_offset_y, c.dy) << c.what;
        EXPECT_EQ(g.tile_offset_x, c.tx) << c.what;
        EXPECT_EQ(g.tile_offset_y, c.ty) << c.what;
        EXPECT_EQ(g.columns, (c.width + c.dx + 3) / 4) << c.what;
        EXPECT_EQ(g.rows, (c.height + c.dy + 3) / 4) << c.what;
    }
}

} // namespace
