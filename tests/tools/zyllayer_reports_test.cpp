/*
 * tests/tools/zyllayer_reports_test.cpp
 *    The layer command's spatial-index statistics report, level by level: the ratios of a
 *    level without features or without grid cells print 0.00, never a division by zero.
 */
#include <gtest/gtest.h>

#include <string>

#include "tools/zyllayer.h"
#include "vx.h"

namespace {

// The report goes to standard output, so it is captured there. Both calls share one process-wide
// capture, which must be closed before the next one starts.
std::string report(const LAYER& layer, const VX_SI_STATS& stats)
{
    testing::internal::CaptureStdout();
    zyllayer::lyr_print_si_levels(layer, stats);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST(SiStatsReport, EachLevelWithAGridSizeShowsItsRatiosAndZeroWhereNothingDivides)
{
    LAYER layer{};
    layer.layer_id = 7;
    layer.gsize1 = 100;
    layer.gsize2 = 400;
    // Value-initialised: level 2 keeps zero features and zero cells although it has a grid size.
    VX_SI_STATS stats{};
    /* level 1: index records but no grid cells */
    stats.grids[0].features = 4;
    // 10 records over 4 features give 2.50; over 0 cells the average must print 0.00.
    stats.grids[0].indexRecords = 10;
    stats.grids[0].gridCells = 0;
    stats.grids[0].featuresInside1 = 1;
    // 3 of the 4 features give the 75% below.
    stats.grids[0].groupCounts[0] = 3;
    /* level 2: nothing at all */
    const std::string out = report(layer, stats);
    const size_t second = out.find("Level 2,   Grid Size 400\n");
    // Stops here because substr would throw on npos.
    ASSERT_NE(second, std::string::npos) << out;
    // Split so that a level 2 line cannot satisfy a level 1 check.
    const std::string first = out.substr(0, second), rest = out.substr(second);
    EXPECT_EQ(out.rfind("Layer 7 Spatial Index Statistics:\nLevel 1,   Grid Size 100\n", 0), 0u)
        << out;
    EXPECT_NE(first.find("| Grids/Feature Ratio:  2.50 "), std::string::npos) << first;
    EXPECT_NE(first.find("| Avg. Features per Grid:  0.00 "), std::string::npos) << first;
    EXPECT_NE(first.find("| % of Features Wholly Inside 1 Grid: 25.00 "), std::string::npos)
        << first;
    EXPECT_NE(first.find("| % Total:      75%     0%"), std::string::npos) << first;
    EXPECT_NE(rest.find("| Grids/Feature Ratio:  0.00 "), std::string::npos) << rest;
    EXPECT_NE(rest.find("| % of Features Wholly Inside 1 Grid:  0.00 "), std::string::npos);
    // Unguarded floating-point division would print inf for 10/0 and nan for 0/0.
    EXPECT_EQ(out.find("inf"), std::string::npos) << out;
    EXPECT_EQ(out.find("nan"), std::string::npos) << out;
    // The third grid size is still zero, so that level gets no heading.
    EXPECT_EQ(out.find("Level 3"), std::string::npos) << out;
}

TEST(SiStatsReport, AvgFeaturesPerGridDividesIndexRecordsByGridCells)
{
    LAYER layer{};
    layer.gsize1 = 50;
    VX_SI_STATS stats{};
    stats.grids[0].features = 2;
    stats.grids[0].indexRecords = 9;
    stats.grids[0].gridCells = 4;
    // 9 / 4 = 2.25; dividing features by cells would give 0.50 instead.
    EXPECT_NE(report(layer, stats).find("| Avg. Features per Grid:  2.25 "), std::string::npos);
}

}  // namespace
