/*
 * db/common/dbspix_cells.cpp
 *    The cell arithmetic of the grid spatial index.
 *
 * INTERFACE ROUTINES
 *    See dbspix_cells.h.
 */
#include "db/common/dbspix_cells.h"

#include <cmath>

#include "vx_codes.h"

namespace {

// Maps envelopes to grid cells by integer division and judges the result by its cell count. The
// range routine tries the grid sizes from the first to the third and moves on only while more than
// this many cells are covered and a next size exists. The first-cell test divides through the same
// helper, so its numbering agrees with that of the ranges, and the count it hands back is of the
// kind the statistics routine takes.
constexpr int64_t kMaxCellsPerLevel = 4;

// size must not be 0, since it is the divisor and is not checked here.
DbGridRange range_of(const int32_t e[4], int32_t size, int32_t level)
{
    DbGridRange r;
    r.level = level;
    r.x1 = static_cast<int64_t>(e[0]) / size;
    r.y1 = static_cast<int64_t>(e[1]) / size;
    r.x2 = static_cast<int64_t>(e[2]) / size;
    r.y2 = static_cast<int64_t>(e[3]) / size;
    return r;
}

} // namespace

int db_grid_feature_range(const int32_t envelope[4], const int32_t grid[3], DbGridRange* out)
{
    if (grid[0] <= 0)
        return VX_INVALID_GRID_SIZE;
    // Example: 0 to 2500 on both axes with size 1000 covers cells 0 to 2 each way, 9 in all, so
    // level 2 is tried; size 2000 there gives 2 x 2 = 4 and is kept.
    DbGridRange r = range_of(envelope, grid[0], 1);
    if (r.cells() > kMaxCellsPerLevel && grid[1] > 0) {
        r = range_of(envelope, grid[1], 2);
        if (r.cells() > kMaxCellsPerLevel && grid[2] > 0)
            r = range_of(envelope, grid[2], 3);
    }
    // Only the level finally chosen is held to the limit, and *out stays unwritten on failure.
    if (r.cells() > kDbGridMaxCells)
        return VX_GRID_TOO_SMALL;
    *out = r;
    return 0;
}

int32_t db_grid_level_offset(int32_t level)
{
    return level == 2 ? kDbGridLevel2Offset : level == 3 ? kDbGridLevel3Offset : 0;
}

bool db_grid_to_system(double origin, double units, double value, int32_t* out)
{
    const double v = (value - origin) * units + 0.5;
    // The bounds lie one past the 32-bit limits because the cast truncates: 2147483647.9 still
    // fits, as does -2147483648.5. Casting a value outside them would be undefined.
    if (!std::isfinite(v) || v >= 2147483648.0 || v <= -2147483649.0)
        return false;
    *out = static_cast<int32_t>(v);
    return true;
}

bool db_grid_first_cell(int32_t gx, int32_t gy, const int32_t e[4], int32_t size, int32_t offset,
                        int64_t* cells)
{
    const DbGridRange r = range_of(e, size, 0);
    *cells = r.cells();
    // Index rows carry the level's offset in gx and gy, so it is added before comparing: cell 3
    // with offset 0x1000000 matches gx 0x1000003.
    return gx == r.x1 + offset && gy == r.y1 + offset;
}

void db_grid_count_feature(int64_t cells, VX_GRID_STATS* g)
{
    g->features += 1;
    if (cells <= kMaxCellsPerLevel) {
        g->groupCounts[0] += 1;
        if (cells == 1)
            g->featuresInside1 += 1;
    } else {
        g->groupCounts[1] += 1;
    }
    // These counters are cumulative: a feature of 60 cells raises groupCounts[2], [3] and [4] as
    // well as [1].
    const int64_t limits[] = {10, 25, 50, 100, 250, 500};
    for (int k = 0; k < 6; ++k)
        if (cells > limits[k])
            g->groupCounts[k + 2] += 1;
}
