/*
 * common/raster_grid.cpp
 *    The tile grid of a raster band.
 *
 * INTERFACE ROUTINES
 *    See raster_grid.h.
 */
#include "common/raster_grid.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "vx_codes.h"

namespace {

// Rounds up for a positive b, and gives 0 for a zero or negative a: 1000 pixels in blocks of 256
// make (1000 + 255) / 256 = 4 tiles.
int64_t ceil_div(int64_t a, int64_t b)
{
    return a <= 0 ? 0 : (a + b - 1) / b;
}

// C++ division truncates toward zero, so an inexact quotient of operands with opposite signs is
// lowered by one: -10 / 256 gives -1, not 0.
int64_t floor_div(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

bool fits_int32(int64_t v)
{
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

/* Truncation toward zero of the offset in cells; false when it does not fit 32 bits. A cell
 * size that is no positive finite number gives 0. */
bool cell_offset(double distance, double extent, int32_t pixels, int64_t* out)
{
    *out = 0;
    // The extent spans pixels - 1 cell steps, so a single pixel would divide by zero below.
    if (pixels < 2)
        return true;
    const double cell = extent / static_cast<double>(pixels - 1);
    if (!std::isfinite(cell) || cell <= 0.0)
        return true;
    const double cells = std::trunc(distance / cell);
    // Must come before the cast; it also catches a NaN or infinite distance.
    if (!std::isfinite(cells) || cells < -2147483648.0 || cells > 2147483647.0)
        return false;
    *out = static_cast<int64_t>(cells);
    return true;
}

} // namespace

int VXS_rasterband_tile_grid(const VX_RASBANDINFO* band, VXS_RASTER_TILE_GRID* grid)
{
    if (band == nullptr || grid == nullptr)
        return VX_INVALID_POINTER;
    std::memset(grid, 0, sizeof *grid);
    if (band->band_width <= 0 || band->band_height <= 0 || band->block_width <= 0 ||
        band->block_height <= 0)
        return VX_INVALID_PARAM_VALUE;
    const VX_ENVELOPE& e = band->extent;
    const bool reversed = e.minx > e.maxx || e.miny > e.maxy;
    const bool on_origin = e.minx == band->block_origin_x && e.maxy == band->block_origin_y;
    int64_t dx0 = 0, dy0 = 0;
    // The y distance is negated because rows count downward while y grows upward: a top edge below
    // the origin gives a positive dy0.
    if (!reversed && !on_origin &&
        (!cell_offset(e.minx - band->block_origin_x, e.maxx - e.minx, band->band_width, &dx0) ||
         !cell_offset(-(e.maxy - band->block_origin_y), e.maxy - e.miny, band->band_height, &dy0)))
        return VX_INVALID_PARAM_VALUE;
    // Flooring keeps dx within 0 to block_width - 1 even left of the origin: dx0 = -10 with blocks
    // of 256 gives tx = -1 and dx = 246, and a width of 1000 then needs ceil(1246 / 256) = 5
    // columns.
    const int64_t tx = floor_div(dx0, band->block_width);
    const int64_t ty = floor_div(dy0, band->block_height);
    const int64_t dx = dx0 - tx * band->block_width, dy = dy0 - ty * band->block_height;
    const int64_t columns = ceil_div(band->band_width + dx, band->block_width);
    const int64_t rows = ceil_div(band->band_height + dy, band->block_height);
    // The sums are checked too, so the end tile column and row also fit 32 bits.
    if (!fits_int32(tx) || !fits_int32(ty) || !fits_int32(columns) || !fits_int32(rows) ||
        !fits_int32(tx + columns) || !fits_int32(ty + rows))
        return VX_INVALID_PARAM_VALUE;
    grid->pixel_offset_x = static_cast<int32_t>(dx);
    grid->pixel_offset_y = static_cast<int32_t>(dy);
    grid->tile_offset_x = static_cast<int32_t>(tx);
    grid->tile_offset_y = static_cast<int32_t>(ty);
    grid->columns = static_cast<int32_t>(columns);
    grid->rows = static_cast<int32_t>(rows);
    return 0;
}

// Pointers and block sizes are not checked here, so band and grid must come from a successful
// VXS_rasterband_tile_grid call.
void VXS_rasterband_level_size(const VX_RASBANDINFO* band, const VXS_RASTER_TILE_GRID* grid,
                               int32_t level, int32_t* columns, int32_t* rows)
{
    if (level <= 0) {
        *columns = grid->columns;
        *rows = grid->rows;
        return;
    }
    int64_t w = static_cast<int64_t>(band->band_width) + grid->pixel_offset_x;
    int64_t h = static_cast<int64_t>(band->band_height) + grid->pixel_offset_y;
    // Sizes stay at 1 once there, so the loop can stop early for a huge level. A padded width of
    // 1246 becomes 623, then 312, which is 2 columns of 256 at level 2.
    for (int32_t i = 0; i < level && (w > 1 || h > 1); ++i) {
        w = ceil_div(w, 2);
        h = ceil_div(h, 2);
    }
    *columns = static_cast<int32_t>(ceil_div(w, band->block_width));
    *rows = static_cast<int32_t>(ceil_div(h, band->block_height));
}
