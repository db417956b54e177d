/*
 * tests/db/sqlserver/dbspix_io_test.cpp
 *    Grid levels and cell ranges of envelopes, and the conversion of envelopes to system units.
 */
#include <gtest/gtest.h>

#include "db/sqlserver/dbspix_io.h"
#include "tests/db/common/grid_cell_cases.h"
#include "vx_codes.h"

namespace {

// One input with its expected result. The cells count only when code is 0, and their order is
// level, x1, x2, y1, y2.
struct CellCase {
    const char* what;
    int32_t envelope[4]; /* system units: minx, miny, maxx, maxy */
    int32_t grid[3];
    int code;
    DB_SPIX_CELLS cells;
};

// A level is left for the next one when the envelope covers more than 4 cells and the next grid
// size is not 0. The limit of 1000 cells applies to the level finally chosen.
TEST(SpixCells, LevelAndRangeFollowTheCellCounts)
{
    const int32_t L2 = DB_SPIX_LEVEL2_OFFSET, L3 = DB_SPIX_LEVEL3_OFFSET;
    // Traced for 0 to 19999: grid 1000 gives 20 columns, grid 3000 gives columns 0 to 6, still
    // more than 4, and grid 9000 gives 0 to 2 on level 3. The limit is met exactly by 10 by 100
    // cells and passed by columns 0 to 1000.
    const CellCase cases[] = {
        {"one cell of grid 1", {1010, 1020, 1090, 1099}, {1000, 0, 0}, 0, {1, 1, 1, 1, 1}},
        {"four cells stay on level 1", {900, 900, 1100, 1100}, {1000, 4000, 0}, 0,
         {1, 0, 1, 0, 1}},
        {"five cells, no grid 2: level 1", {0, 0, 4999, 10}, {1000, 0, 0}, 0, {1, 0, 4, 0, 0}},
        {"five cells of grid 1 go to level 2", {0, 0, 4999, 10}, {1000, 4000, 0}, 0,
         {2, L2, L2 + 1, L2, L2}},
        {"more than 4 on level 2 without grid 3 stays there", {0, 0, 19999, 10}, {1000, 3000, 0},
         0, {2, L2, L2 + 6, L2, L2}},
        {"more than 4 on level 2 with grid 3: level 3", {0, 0, 19999, 10}, {1000, 3000, 9000},
         0, {3, L3, L3 + 2, L3, L3}},
        {"1000 cells are allowed", {0, 0, 9999, 99999}, {1000, 0, 0}, 0, {1, 0, 9, 0, 99}},
        {"1001 cells are too many", {0, 0, 1000 * 1000, 0}, {1000, 0, 0}, VX_GRID_TOO_SMALL, {}},
        {"too many on level 3", {0, 0, 2000000, 2000000}, {1000, 3000, 9000}, VX_GRID_TOO_SMALL,
         {}},
        {"no first grid", {0, 0, 10, 10}, {0, 0, 0}, VX_INVALID_GRID_SIZE, {}},
    };
    for (const CellCase& c : cases) {
        DB_SPIX_CELLS out{};
        EXPECT_EQ(db_spix_cells(c.envelope, c.grid, &out), c.code) << c.what;
        if (c.code != 0)
            continue;
        EXPECT_EQ(out.level, c.cells.level) << c.what;
        EXPECT_EQ(out.x1, c.cells.x1) << c.what;
        EXPECT_EQ(out.x2, c.cells.x2) << c.what;
        EXPECT_EQ(out.y1, c.cells.y1) << c.what;
        EXPECT_EQ(out.y2, c.cells.y2) << c.what;
    }
}

// A level owns the gx values from its offset up to one below the next offset, so both sides of
// each border are tried.
TEST(SpixCells, LevelIsReadBackFromGx)
{
    EXPECT_EQ(db_spix_level_of(0), 1);
    EXPECT_EQ(db_spix_level_of(DB_SPIX_LEVEL2_OFFSET - 1), 1);
    EXPECT_EQ(db_spix_level_of(DB_SPIX_LEVEL2_OFFSET), 2);
    EXPECT_EQ(db_spix_level_of(DB_SPIX_LEVEL3_OFFSET - 1), 2);
    EXPECT_EQ(db_spix_level_of(DB_SPIX_LEVEL3_OFFSET + 5), 3);
}

TEST(SpixCells, EnvelopeIntoSystemUnitsTruncatesAfterAddingAHalf)
{
    COORDREF cr{};
    cr.falsex = -100.0;
    cr.falsey = 50.0;
    cr.xyunits = 1000.0;
    int32_t e[4];
    ASSERT_EQ(db_spix_envelope(&cr, 0.0, 50.0004, 1.25, 51.0, e), 0);
    // (0 + 100) * 1000 gives 100000, since the false origin is subtracted before scaling.
    EXPECT_EQ(e[0], 100000);
    EXPECT_EQ(e[1], 0);      /* 0.4 + 0.5 truncated */
    EXPECT_EQ(e[2], 101250);
    EXPECT_EQ(e[3], 1000);
    // 1e12 scaled by 1000 does not fit 32 bits, so an error is expected, not a wrapped value.
    EXPECT_NE(db_spix_envelope(&cr, 0.0, 0.0, 1e12, 0.0, e), 0);
}

TEST(SpixCells, SharedCasesOnTheFirstLibrarysRule)
{
    for (const gridcases::CellCase& c : gridcases::kCellCases) {
        DB_SPIX_CELLS out{};
        // In the shared tables, first is the result expected of this library: an error code here,
        // a level in the loop below.
        ASSERT_EQ(db_spix_cells(c.envelope, c.grid, &out), c.first) << c.what;
        if (c.first != 0)
            continue;
        // The shared cases hold plain cell numbers, so the offset of the level is added before
        // comparing.
        const int64_t offset = c.level == 1   ? 0
                               : c.level == 2 ? DB_SPIX_LEVEL2_OFFSET
                                              : DB_SPIX_LEVEL3_OFFSET;
        EXPECT_EQ(out.level, c.level) << c.what;
        EXPECT_EQ(out.x1, c.x1 + offset) << c.what;
        EXPECT_EQ(out.y1, c.y1 + offset) << c.what;
        EXPECT_EQ(out.x2, c.x2 + offset) << c.what;
        EXPECT_EQ(out.y2, c.y2 + offset) << c.what;
    }
    for (const gridcases::LevelCase& c : gridcases::kLevelCases)
        EXPECT_EQ(db_spix_level_of(c.gx), c.first) << c.gx;
}

}  // namespace
