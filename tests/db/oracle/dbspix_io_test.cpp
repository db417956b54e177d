/*
 * tests/db/oracle/dbspix_io_test.cpp
 *    The second library's grid cells without a database: levels and cell ranges of envelopes
 *    (the shared table of both libraries), the level read back from a gx, the ranges of a
 *    search on every level, and envelopes into system units.
 */
#include <gtest/gtest.h>

#include "db/oracle/dbspix_io.h"
#include "geom/qmgeom.h"
#include "tests/db/common/grid_cell_cases.h"
#include "vx_codes.h"

namespace {

// Level 1 cells carry no offset, and any value other than 1 or 2 gets the offset of level 3, so
// callers pass 1 to 3. The result is 64 bits wide, so sums with a cell number are formed without
// 32-bit overflow.
int64_t offset_of(int32_t level)
{
    return level == 1 ? 0 : level == 2 ? DB_SPIX_LEVEL2_OFFSET : DB_SPIX_LEVEL3_OFFSET;
}

TEST(OraSpixCells, SharedCasesOnTheSecondLibrarysRule)
{
    // The table serves both libraries; c.second is the code this library must return. A case with
    // a code other than 0 ends there, since a refused envelope has no range to compare.
    for (const gridcases::CellCase& c : gridcases::kCellCases) {
        int32_t level = 0;
        DB_SPIX_RANGE out{};
        ASSERT_EQ(db_spix_feature_cells(c.grid, c.envelope, &level, &out), c.second) << c.what;
        if (c.second != 0)
            continue;
        // The table holds plain cell numbers, so the offset of the expected level is added before
        // comparing with the stored form.
        const int64_t offset = offset_of(c.level);
        EXPECT_EQ(level, c.level) << c.what;
        EXPECT_EQ(out.x1, c.x1 + offset) << c.what;
        EXPECT_EQ(out.y1, c.y1 + offset) << c.what;
        EXPECT_EQ(out.x2, c.x2 + offset) << c.what;
        EXPECT_EQ(out.y2, c.y2 + offset) << c.what;
        /* every cell of the range reads back as the level it was written at */
        EXPECT_EQ(db_spix_level_of(out.x1), c.level) << c.what;
        EXPECT_EQ(db_spix_level_of(out.x2), c.level) << c.what;
    }
    for (const gridcases::LevelCase& c : gridcases::kLevelCases)
        EXPECT_EQ(db_spix_level_of(c.gx), c.second) << c.gx;
}

TEST(OraSpixCells, EveryStoredCellReadsBackAsItsLevel)
{
    // The cell limit is exclusive on both sides. Its two extremes are the cells nearest to a
    // neighbouring level's range, where reading the level back would go wrong first.
    const int32_t edges[] = {-DB_SPIX_CELL_LIMIT + 1, -1, 0, 1, DB_SPIX_CELL_LIMIT - 1};
    for (int32_t level = 1; level <= 3; ++level)
        for (int32_t cell : edges)
            EXPECT_EQ(db_spix_level_of(static_cast<int32_t>(cell + offset_of(level))), level)
                << "level " << level << " cell " << cell;
}

TEST(OraSpixCells, SearchRangesCoverEachExistingLevel)
{
    // Cells come from a division that truncates toward zero: with size 1000, -1500 gives cell -1
    // and 3999 gives 3. With sizes 4000 and 16000, 20000 gives 5 and 1, each plus its level's
    // offset.
    const struct {
        const char* what;
        int32_t grid[3];
        ENVELOPE search;
        int32_t levels;
        DB_SPIX_RANGE ranges[3];
    } cases[] = {
        {"one level", {1000, 0, 0}, {-1500, 10, 2500, 3999}, 1, {{-1, 0, 2, 3}}},
        {"a third size without a second gives one level",
         {1000, 0, 9000},
         {0, 0, 10, 10},
         1,
         {{0, 0, 0, 0}}},
        {"three levels with their offsets",
         {1000, 4000, 16000},
         {0, 0, 20000, 20000},
         3,
         {{0, 0, 20, 20},
          {DB_SPIX_LEVEL2_OFFSET, DB_SPIX_LEVEL2_OFFSET, DB_SPIX_LEVEL2_OFFSET + 5,
           DB_SPIX_LEVEL2_OFFSET + 5},
          {DB_SPIX_LEVEL3_OFFSET, DB_SPIX_LEVEL3_OFFSET, DB_SPIX_LEVEL3_OFFSET + 1,
           DB_SPIX_LEVEL3_OFFSET + 1}}},
        {"a search beyond the stored cells stays inside its level",
         {1, 0, 0},
         {INT32_MIN, 0, INT32_MAX, 0},
         1,
         {{-DB_SPIX_CELL_LIMIT + 1, 0, DB_SPIX_CELL_LIMIT - 1, 0}}},
        {"no first grid", {0, 0, 0}, {0, 0, 1, 1}, 0, {}},
    };
    for (const auto& c : cases) {
        // The offsets start at -1, a value no level has, so the checks prove that all three are
        // written even when fewer levels exist, or none.
        int32_t offsets[3] = {-1, -1, -1};
        DB_SPIX_RANGE ranges[3] = {};
        EXPECT_EQ(db_spix_search_cells(c.grid, &c.search, offsets, ranges), c.levels) << c.what;
        EXPECT_EQ(offsets[0], 0) << c.what;
        EXPECT_EQ(offsets[1], DB_SPIX_LEVEL2_OFFSET) << c.what;
        EXPECT_EQ(offsets[2], DB_SPIX_LEVEL3_OFFSET) << c.what;
        for (int32_t k = 0; k < c.levels; ++k) {
            EXPECT_EQ(ranges[k].x1, c.ranges[k].x1) << c.what << " level " << k + 1;
            EXPECT_EQ(ranges[k].y1, c.ranges[k].y1) << c.what << " level " << k + 1;
            EXPECT_EQ(ranges[k].x2, c.ranges[k].x2) << c.what << " level " << k + 1;
            EXPECT_EQ(ranges[k].y2, c.ranges[k].y2) << c.what << " level " << k + 1;
        }
    }
}

TEST(OraSpixCells, EnvelopeIntoSystemUnitsTruncatesAfterAddingAHalf)
{
    // An ordinate becomes (value - false origin) * units + 0.5, cut to an integer: 1.25 gives
    // (1.25 + 100) * 1000 = 101250.
    COORDREF cr{};
    cr.falsex = -100.0;
    cr.falsey = 50.0;
    cr.xyunits = 1000.0;
    int32_t e[4];
    ASSERT_EQ(db_spix_envelope(&cr, 0.0, 50.0004, 1.25, 49.0, e), 0);
    EXPECT_EQ(e[0], 100000);
    EXPECT_EQ(e[1], 0); /* 0.4 + 0.5 truncated */
    EXPECT_EQ(e[2], 101250);
    EXPECT_EQ(e[3], -999); /* -1000 + 0.5 truncated toward zero */
    // 1e12 scaled by 1000 is far outside 32 bits and has to be reported as an error.
    EXPECT_NE(db_spix_envelope(&cr, 0.0, 0.0, 1e12, 0.0, e), 0);
}

} // namespace
