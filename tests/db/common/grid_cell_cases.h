/*
 * tests/db/common/grid_cell_cases.h
 *    The levels and cell ranges of envelopes on a layer's grid, as one table of cases: the
 *    second library's rule (cells within 2^23 of their level's offset) beside the first
 *    library's (cells within 32 bits once offset), and the level each reads back from a gx.
 *
 * NOTES
 *    Envelopes and grid sizes are in system units; the expected ranges are cell numbers
 *    without the level's offset (0, 0x1000000, 0x2000000), which each library's test adds.
 */
#pragma once

#include <cstdint>

#include "vx_codes.h"

namespace gridcases {

struct CellCase {
    const char* what;
    int32_t envelope[4]; /* minx, miny, maxx, maxy */
    int32_t grid[3];
    int second; /* the second library's result */
    int first;  /* the first library's result */
    int32_t level;
    int64_t x1, y1, x2, y2; /* when a library gives 0 */
};

constexpr int kTooSmall = VX_GRID_TOO_SMALL;
constexpr int32_t kMax = INT32_MAX;
constexpr int32_t kMin = INT32_MIN;

inline const CellCase kCellCases[] = {
    {"one cell of grid 1", {1010, 1020, 1090, 1099}, {1000, 0, 0}, 0, 0, 1, 1, 1, 1, 1},
    {"-1 and +1 share cell 0", {-1, -1, 1, 1}, {1000, 0, 0}, 0, 0, 1, 0, 0, 0, 0},
    {"negative values divide toward zero",
     {-1500, -999, 1500, 999},
     {1000, 0, 0},
     0,
     0,
     1,
     -1,
     0,
     1,
     0},
    {"2 x 2 cells stay on level 1", {900, 900, 1100, 1100}, {1000, 4000, 0}, 0, 0, 1, 0, 0, 1, 1},
    {"2 x 3 cells go to level 2", {0, 0, 1999, 2999}, {1000, 4000, 0}, 0, 0, 2, 0, 0, 0, 0},
    {"2 x 3 cells without grid 2 stay with 6 cells",
     {0, 0, 1999, 2999},
     {1000, 0, 0},
     0,
     0,
     1,
     0,
     0,
     1,
     2},
    {"a negative envelope on level 2",
     {-9000, -100, -1000, 100},
     {1000, 4000, 0},
     0,
     0,
     2,
     -2,
     0,
     0,
     0},
    {"more than 4 on level 2 with grid 3: level 3",
     {0, 0, 19999, 10},
     {1000, 3000, 9000},
     0,
     0,
     3,
     0,
     0,
     2,
     0},
    {"more than 4 on level 2 without grid 3 stays",
     {0, 0, 19999, 10},
     {1000, 3000, 0},
     0,
     0,
     2,
     0,
     0,
     6,
     0},
    {"1000 cells are allowed", {0, 0, 9999, 99999}, {1000, 0, 0}, 0, 0, 1, 0, 0, 9, 99},
    {"1001 cells are too many",
     {0, 0, 1000 * 1000, 0},
     {1000, 0, 0},
     kTooSmall,
     kTooSmall,
     0,
     0,
     0,
     0,
     0},
    {"too many on level 3",
     {0, 0, 2000000, 2000000},
     {1000, 3000, 9000},
     kTooSmall,
     kTooSmall,
     0,
     0,
     0,
     0,
     0},
    {"a whole-plane envelope's count does not wrap",
     {kMin, kMin, kMax, kMax},
     {1, 0, 0},
     kTooSmall,
     kTooSmall,
     0,
     0,
     0,
     0,
     0},
    {"no first grid",
     {0, 0, 10, 10},
     {0, 0, 0},
     VX_INVALID_GRID_SIZE,
     VX_INVALID_GRID_SIZE,
     0,
     0,
     0,
     0,
     0},
    {"a cell just below 2^23",
     {8388607, 0, 8388607, 0},
     {1, 0, 0},
     0,
     0,
     1,
     8388607,
     0,
     8388607,
     0},
    {"a cell of 2^23",
     {8388608, 0, 8388608, 0},
     {1, 0, 0},
     kTooSmall,
     0,
     1,
     8388608,
     0,
     8388608,
     0},
    {"a cell of -2^23",
     {0, -8388608, 0, -8388608},
     {1, 0, 0},
     kTooSmall,
     0,
     1,
     0,
     -8388608,
     0,
     -8388608},
    {"a level-3 cell whose offset leaves 32 bits",
     {kMax - 600, 0, kMax, 0},
     {1, 1, 1},
     kTooSmall,
     kTooSmall,
     0,
     0,
     0,
     0,
     0},
};

struct LevelCase {
    int32_t gx;
    int32_t second, first;
};

/* The second library reads the level whose offset is nearest, the first the offset below. */
inline const LevelCase kLevelCases[] = {
    {0, 1, 1},
    {-1, 1, 1},
    {8388607, 1, 1},
    {0x1000000 - 1, 2, 1}, /* cell -1 of level 2 */
    {0x1000000, 2, 2},
    {0x1000000 + 8388607, 2, 2},
    {0x2000000 - 5, 3, 2}, /* cell -5 of level 3 */
    {0x2000000 + 5, 3, 3},
};

} // namespace gridcases
