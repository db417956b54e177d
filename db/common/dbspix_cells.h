/*
 * db/common/dbspix_cells.h
 *    The cell arithmetic of the grid spatial index both libraries keep: the level and cell
 *    range an envelope takes on a layer's three grid sizes, coordinates into system units, and
 *    the per-feature counters of the index statistics.
 *
 * INTERFACE ROUTINES
 *    db_grid_feature_range - the level and the cell range (no level offset) of an envelope
 *    db_grid_level_offset  - what a level adds to gx and gy
 *    db_grid_to_system     - a coordinate into system units
 *    db_grid_first_cell    - whether an index row is its feature's first cell on its level
 *    db_grid_count_feature - the statistics counters of one feature on its level
 *
 * NOTES
 *    Levels: level 1 when the envelope covers at most 4 cells of grid 1 or grid 2 is 0; else
 *    level 2 when it covers at most 4 cells of grid 2 or grid 3 is 0; else level 3. A cell
 *    number is the system-unit value divided by the level's grid size, truncated toward zero
 *    (so -1 and +1 share cell 0). The range is computed in 64 bits, so a width or a count never
 *    wraps; an envelope covering more than 1000 cells (x cells times y cells) of its level has
 *    no range. Each library adds its own limits on the cell numbers and its own reading of a
 *    level from gx.
 */
#ifndef DB_COMMON_DBSPIX_CELLS_H
#define DB_COMMON_DBSPIX_CELLS_H

#include <cstdint>

#include "zyl_records.h"

constexpr int32_t kDbGridLevel2Offset = 0x1000000;
constexpr int32_t kDbGridLevel3Offset = 0x2000000;
constexpr int64_t kDbGridMaxCells = 1000;

/* A level and its inclusive cell range, offsets not added. */
struct DbGridRange {
    int32_t level = 0; /* 1 to 3 */
    int64_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    /* x cells times y cells; INT64_MAX when a width passes 2^31 (the product would wrap) */
    int64_t cells() const
    {
        const int64_t w = x2 - x1 + 1, h = y2 - y1 + 1;
        return w > INT32_MAX || h > INT32_MAX ? INT64_MAX : w * h;
    }
};

/* The range of envelope (minx, miny, maxx, maxy in system units) on grid (three sizes in
 * system units, 0 for a level that does not exist). 0; -33 (VX_INVALID_GRID_SIZE) when the
 * first size is not above 0; -60 (VX_GRID_TOO_SMALL) beyond 1000 cells. */
int db_grid_feature_range(const int32_t envelope[4], const int32_t grid[3], DbGridRange* out);
/* 0, 0x1000000 or 0x2000000 for level 1, 2 or 3. */
int32_t db_grid_level_offset(int32_t level);
/* (value - origin) x units + 0.5, truncated toward zero; false when that is not finite or
 * leaves the 32-bit range (*out unchanged). */
bool db_grid_to_system(double origin, double units, double value, int32_t* out);
/* Whether the row at (gx, gy) is the first cell (lowest x and y) of the feature whose envelope
 * is e (system units) on a level of grid size size and offset offset; *cells gets the
 * feature's cell count on that level. */
bool db_grid_first_cell(int32_t gx, int32_t gy, const int32_t e[4], int32_t size, int32_t offset,
                        int64_t* cells);
/* Counts a feature of `cells` cells into its level's statistics: features, groupCounts[0]
 * (at most 4 cells) or [1] (more), [2] to [7] above 10, 25, 50, 100, 250 and 500 cells, and
 * featuresInside1 for a feature of one cell. */
void db_grid_count_feature(int64_t cells, VX_GRID_STATS* g);

#endif /* DB_COMMON_DBSPIX_CELLS_H */
