/*
 * tests/db/common/dbs_upgrade_test.cpp
 *    The first id of a generator an upgrade makes: above the largest id in use, raised to the
 *    minimum id, refused past the int32 range; the layer cache an upgrade builds: the layer
 *    count rounded down to a multiple of five, plus ten (for 7 layers 15, not 12).
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "db/common/dbs_upgrade.h"

namespace {

TEST(UpgradeFirstId, AboveTheLargestRaisedToTheMinimum)
{
    struct Case {
        int64_t max;
        int64_t minimum;
        int rc;
        int32_t start;
    };
    const Case cases[] = {
        {99, 1, 0, 100},           {99, 500, 0, 500},       {0, 0, 0, 1},
        {0, -7, 0, 1},             {2147483646, 0, 0, 2147483647},
        {2147483647, 0, -66, -1},  {5, 2147483648LL, -66, -1},
    };
    for (const Case& c : cases) {
        int32_t start = -1;
        EXPECT_EQ(db_upgrade_first_id(c.max, c.minimum, &start), c.rc) << c.max << " " << c.minimum;
        EXPECT_EQ(start, c.start) << c.max << " " << c.minimum;
    }
}

TEST(UpgradeLayerCache, SizeIsTheLayerCountRoundedDownToFivePlusTen)
{
    const int32_t cases[][2] = {{0, 10}, {4, 10}, {5, 15}, {7, 15}, {12, 20}};
    for (const auto& c : cases)
        EXPECT_EQ(db_upgrade_layer_cache_size(c[0]), c[1]) << c[0];
}

} // namespace
