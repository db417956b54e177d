/*
 * tests/include/vx_records_test.cpp
 *    The public records through their names as C uses them (vx_records_c.c).
 *
 *    stream specification: the pool size is the ninth value of ten, as it travels
 *    column statistics: the distinct values, their type and their row counts; the mask bit
 */
#include <gtest/gtest.h>

#include <cstring>

#include "include/vx_records_c.h"
#include "vx.h"

namespace {

TEST(VxRecordsInC, StreamSpecificationKeepsItsOrder)
{
    VX_STREAM_SPEC spec{};
    vx_stream_spec_from_c(&spec);
    int32_t values[10];
    static_assert(sizeof values == sizeof spec);
    std::memcpy(values, &spec, sizeof values);
    for (int32_t i = 0; i < 10; ++i)
        EXPECT_EQ(values[i], i + 1) << "value " << i + 1;
}

TEST(VxRecordsInC, DistinctValuesAreReadByTheirNames)
{
    VX_STATS_VALUE values[3]{};
    values[0].occurrences = 4;
    values[1].occurrences = 2;
    values[2].occurrences = 1;
    VX_STATS_DISTINCT distinct{3, VX_INTEGER_TYPE, values};
    VX_STATS stats{};
    EXPECT_EQ(vx_stats_rows_from_c(&stats), -1);
    stats.distinct = &distinct;
    EXPECT_EQ(vx_stats_rows_from_c(&stats), 7);
    distinct.value_type = VX_STRING_TYPE;
    EXPECT_EQ(vx_stats_rows_from_c(&stats), -1);
    EXPECT_EQ(vx_stats_distinct_mask_from_c, 0x20);
}

}  // namespace
