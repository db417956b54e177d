/*
 * tests/db/sqlserver/dbrastertile_io_test.cpp
 *    The tile grid of a band and the batch size of tile operations, without a database.
 *
 *    grid:     offsets and base-level tile counts for extents on, right of, left of and below
 *              the tile origin, reversed extents, one-pixel bands, refused sizes
 *    levels:   pyramid level sizes from the offset band size, halved and rounded up
 *    batches:  tiles per statement from the tile size and pixel depth, at least 1
 */
#include <gtest/gtest.h>

#include "db/sqlserver/dbrastertile_io.h"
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
    DB_RASTER_TILE_GRID grid; /* dx, dy, tx, ty, columns, rows */
};

TEST(RasterTileGrid, OffsetsAndTileCounts)
{
    const GridCase cases[] = {
        {"extent on the origin", band(100, 50, 32, 32, 0, 49, 0, 49), {0, 0, 0, 0, 4, 2}},
        {"half a tile right of the origin adds a column",
         band(64, 64, 32, 32, 16, 63, 0, 63), {16, 0, 0, 0, 3, 2}},
        {"three tiles right", band(64, 64, 32, 32, 100, 63, 0, 63), {4, 0, 3, 0, 3, 2}},
        {"left of the origin: negative tile offset", band(64, 64, 32, 32, -40, 63, 0, 63),
         {24, 0, -2, 0, 3, 2}},
        {"below the origin", band(64, 64, 32, 32, 0, 23, 0, 63), {0, 8, 0, 1, 2, 3}},
        {"above the origin", band(64, 64, 32, 32, 0, 73, 0, 63), {0, 22, 0, -1, 2, 3}},
        {"one pixel wide and high: no cell size, no offset", band(1, 1, 32, 32, 5, 5, 0, 63),
         {0, 0, 0, 0, 1, 1}},
    };
    for (const GridCase& c : cases) {
        DB_RASTER_TILE_GRID g{};
        ASSERT_EQ(db_rasterband_tile_grid(&c.band, &g), 0) << c.what;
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
    DB_RASTER_TILE_GRID g{};
    ASSERT_EQ(db_rasterband_tile_grid(&b, &g), 0);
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
        DB_RASTER_TILE_GRID g{1, 1, 1, 1, 1, 1};
        EXPECT_EQ(db_rasterband_tile_grid(&c.band, &g), VX_INVALID_PARAM_VALUE) << c.what;
        EXPECT_EQ(g.columns, 0) << c.what;
    }
    DB_RASTER_TILE_GRID g{};
    EXPECT_EQ(db_rasterband_tile_grid(nullptr, &g), VX_INVALID_POINTER);
}

TEST(RasterTileLevels, HalvedFromTheOffsetSizeAndRoundedUp)
{
    /* 100 x 50 pixels 16 right of the origin: 116 x 50 at the base */
    const VX_RASBANDINFO b = band(100, 50, 32, 32, 16, 49, 0, 49);
    DB_RASTER_TILE_GRID g{};
    ASSERT_EQ(db_rasterband_tile_grid(&b, &g), 0);
    const struct {
        int32_t level, columns, rows;
    } expected[] = {{0, 4, 2}, {1, 2, 1}, {2, 1, 1}, {3, 1, 1}, {12, 1, 1}};
    for (const auto& e : expected) {
        int32_t columns = -1, rows = -1;
        db_rasterband_level_size(&b, &g, e.level, &columns, &rows);
        EXPECT_EQ(columns, e.columns) << "level " << e.level;
        EXPECT_EQ(rows, e.rows) << "level " << e.level;
    }
}

TEST(RasterTileBatches, AboutOneMebibyteOfPixelsAndMaskAtLeastOneTile)
{
    const struct {
        int32_t bw, bh, depth, tiles;
    } cases[] = {
        {128, 128, 8, 56},   /* 16384 pixel bytes + 2048 mask bytes */
        {128, 128, 1, 256},  /* 2048 + 2048 */
        {128, 128, 32, 15},  /* 65536 + 2048 */
        {4096, 4096, 8, 1},  /* above 1 MiB */
        {1, 1, 8, 524288},   /* 1 + 1 */
    };
    for (const auto& c : cases) {
        VX_RASBANDINFO b = band(10, 10, c.bw, c.bh, 0, 9, 0, 9);
        b.band_types = (c.depth << 16) | 3;
        EXPECT_EQ(db_rasterband_tiles_per_batch(&b), c.tiles) << c.bw << "x" << c.bh;
    }
}

}  // namespace
