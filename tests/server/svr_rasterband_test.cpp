/*
 * tests/server/svr_rasterband_test.cpp
 *    Where a band's first pixel lies in its block grid (S_rasterband_pixel_offsets).
 *
 *    offsets: a table of extents against block origins: on the origin, right of and below it,
 *             left of and above it (block indexes rounded down, offsets made non-negative),
 *             fractions truncated toward zero, and the degenerate extents (reversed, a single
 *             column, no width) that have no offset
 */
#include <gtest/gtest.h>

#include "server/svr_rasterband.h"

namespace {

struct OffsetCase {
    const char* what;
    double minx, miny, maxx, maxy; // band extent
    int32_t width, height;         // band size in pixels
    double origin_x, origin_y;     // block origin
    int32_t ox, oy, c0, r0;        // expected
};

TEST(SvrRasterbandOffsets, FirstPixelInTheBlockGrid)
{
    /* blocks of 4 x 4 pixels; cells of 1 x 1 unless the extent says otherwise */
    const OffsetCase cases[] = {
        {"on the origin", 0, 0, 7, 7, 8, 8, 0, 7, 0, 0, 0, 0},
        {"half a block right and below", 2, -9, 9, -2, 8, 8, 0, 0, 2, 2, 0, 0},
        {"two blocks and one cell right, one block down", 9, -11, 16, -4, 8, 8, 0, 0, 1, 0, 2,
         1},
        {"left of and above the origin", -6, 3, 1, 10, 8, 8, 0, 7, 2, 1, -2, -1},
        {"a fraction of a cell right is truncated", 2.7, 0, 9.7, 7, 8, 8, 0, 7, 2, 0, 0, 0},
        {"a fraction of a cell left is truncated toward zero", -2.7, 0, 4.3, 7, 8, 8, 0, 7, 2, 0,
         -1, 0},
        {"cells of 2 units", 8, 0, 22, 14, 8, 8, 0, 14, 0, 0, 1, 0},
        {"a reversed extent", 9, 0, 1, 7, 8, 8, 0, 7, 0, 0, 0, 0},
        {"a single column and row", 5, -5, 5, -5, 1, 1, 0, 0, 0, 0, 0, 0},
        {"no width across many pixels", 5, 0, 5, 7, 8, 8, 0, 7, 0, 0, 0, 0},
    };
    for (const OffsetCase& c : cases) {
        VX_RASBANDINFO band{};
        band.extent = VX_ENVELOPE{c.minx, c.miny, c.maxx, c.maxy};
        band.band_width = c.width;
        band.band_height = c.height;
        band.block_width = band.block_height = 4;
        band.block_origin_x = c.origin_x;
        band.block_origin_y = c.origin_y;
        int32_t ox = -1, oy = -1, c0 = -1, r0 = -1;
        S_rasterband_pixel_offsets(&band, &ox, &oy, &c0, &r0);
        EXPECT_EQ(ox, c.ox) << c.what;
        EXPECT_EQ(oy, c.oy) << c.what;
        EXPECT_EQ(c0, c.c0) << c.what;
        EXPECT_EQ(r0, c.r0) << c.what;
    }
}

}  // namespace
