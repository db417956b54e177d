/*
 * tests/db/common/dbs_upgrade_test.cpp
 *    The first id of a generator an upgrade makes: above the largest id in use, raised to the
 *    minimum id, refused past the int32 range.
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

} // namespace
