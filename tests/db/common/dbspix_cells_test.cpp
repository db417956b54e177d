/*
 * tests/db/common/dbspix_cells_test.cpp
 *    The statistics counters of the grid index that both libraries keep: which groups a
 *    feature of n cells counts in, and a row recognised as its feature's first cell.
 */
#include <gtest/gtest.h>

#include "db/common/dbspix_cells.h"

namespace {

TEST(GridStats, AFeatureCountsInTheGroupsOfItsCellCount)
{
    const struct {
        int64_t cells;
        int32_t groups[8];
        int32_t inside1;
    } cases[] = {
        {1, {1, 0, 0, 0, 0, 0, 0, 0}, 1},   {4, {1, 0, 0, 0, 0, 0, 0, 0}, 0},
        {5, {0, 1, 0, 0, 0, 0, 0, 0}, 0},   {10, {0, 1, 0, 0, 0, 0, 0, 0}, 0},
        {11, {0, 1, 1, 0, 0, 0, 0, 0}, 0},  {26, {0, 1, 1, 1, 0, 0, 0, 0}, 0},
        {51, {0, 1, 1, 1, 1, 0, 0, 0}, 0},  {101, {0, 1, 1, 1, 1, 1, 0, 0}, 0},
        {251, {0, 1, 1, 1, 1, 1, 1, 0}, 0}, {1000, {0, 1, 1, 1, 1, 1, 1, 1}, 0},
    };
    for (const auto& c : cases) {
        VX_GRID_STATS g{};
        db_grid_count_feature(c.cells, &g);
        EXPECT_EQ(g.features, 1) << c.cells;
        EXPECT_EQ(g.featuresInside1, c.inside1) << c.cells;
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(g.groupCounts[k], c.groups[k]) << c.cells << " group " << k;
    }
}

TEST(GridStats, OnlyTheLowestCellOfAFeatureIsItsFirst)
{
    const int32_t e[4] = {-1500, 200, 2500, 2100}; /* cells -1..2 x 0..2 of grid 1000 */
    const int32_t offset = kDbGridLevel2Offset;
    int64_t cells = 0;
    EXPECT_TRUE(db_grid_first_cell(offset - 1, offset, e, 1000, offset, &cells));
    EXPECT_EQ(cells, 12);
    EXPECT_FALSE(db_grid_first_cell(offset, offset, e, 1000, offset, &cells));
    EXPECT_FALSE(db_grid_first_cell(offset - 1, offset + 1, e, 1000, offset, &cells));
}

} // namespace
