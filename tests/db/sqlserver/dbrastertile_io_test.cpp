/*
 * tests/db/sqlserver/dbrastertile_io_test.cpp
 *    The batch size of tile operations, without a database (the tile grid itself:
 *    tests/common/raster_grid_test.cpp).
 *
 *    batches:  tiles per statement from the tile size and pixel depth, at least 1
 */
#include <gtest/gtest.h>

#include "db/sqlserver/dbrastertile_io.h"
#include "vx_codes.h"

namespace {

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
        VX_RASBANDINFO b{};
        b.block_width = c.bw;
        b.block_height = c.bh;
        b.band_types = (c.depth << 3) << 16; /* the pixel type code of that depth */
        EXPECT_EQ(db_rasterband_tiles_per_batch(&b), c.tiles) << c.bw << "x" << c.bh;
    }
}

}  // namespace
