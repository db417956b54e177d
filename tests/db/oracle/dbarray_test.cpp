/*
 * tests/db/oracle/dbarray_test.cpp
 *    The rows of one attribute array, without a database.
 */
#include <gtest/gtest.h>

#include <vector>

#include "db/oracle/dbarray.h"

namespace {

TEST(AttributeArray, RowsFollowTheBudgetAndTheArraySize)
{
    const struct {
        std::vector<int32_t> widths;
        std::vector<int32_t> types;
        int32_t budget;
        int32_t max_rows;
        int32_t rows;
    } cases[] = {
        /* 4, 8 and 33 round up to 8, 8 and 40: 56 bytes a row, 892 rows of 50000 bytes */
        {{4, 8, 33}, {3, 4, 5}, 50000, 1000, 892},
        {{4, 8, 33}, {3, 4, 5}, 50000, 250, 250},
        {{4, 8, 33}, {3, 4, 5}, 50000, 900, 892},
        {{2}, {3}, 50000, 250, 250},
        {{4001}, {5}, 50000, 250, 12},         /* a wide string: 4008 bytes a row */
        {{60001}, {5}, 50000, 250, 1},         /* wider than the budget: still one row */
        {{4, 60000}, {3, 24}, 50000, 250, 1},  /* a LONG RAW value is fetched whole */
        {{4, 60000}, {3, 113}, 50000, 250, 1}, /* so is a BLOB */
        {{4, 60000}, {3, 112}, 50000, 250, 1}, /* and a CLOB */
        {{}, {}, 50000, 250, 250},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(db_attr_rows_per_fetch(c.widths.data(), c.types.data(),
                                         static_cast<int32_t>(c.widths.size()), c.budget,
                                         c.max_rows),
                  c.rows)
            << c.widths.size() << " columns, budget " << c.budget << ", at most " << c.max_rows;
    }
}

TEST(AttributeArray, LongTypesAreTheWholeValueOnes)
{
    for (int32_t type : {24, 112, 113})
        EXPECT_TRUE(db_is_long_type(type)) << type;
    for (int32_t type : {1, 3, 4, 5, 12, 23, 108})
        EXPECT_FALSE(db_is_long_type(type)) << type;
}

} // namespace
