/*
 * tests/db/common/logfile_intersection_cases.h
 *    An intersection of two logfiles as both database libraries run it: inputs large enough for
 *    the planner's estimates to matter, and the check that the combination leaves the session's
 *    planner settings as they were, run by a pg test of each library on its own logfiles.
 *
 * NOTES
 *    The library's data table is to be counted by the planner before the inputs are written
 *    (its creation does so on an empty table), so that each input looks like a few rows.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "db/common/dblog_rows.h"
#include "db/common/dblogopen_io.h"
#include "db/interface/dblog_io.h"

namespace logcases {

/* Multiples of 2 and of 3 (20,000 each) and their intersection, the multiples of 6, sorted. */
struct IntersectionInputs {
    std::vector<int32_t> halves, thirds, sixths;
};

inline IntersectionInputs intersection_inputs()
{
    IntersectionInputs in;
    for (int32_t i = 1; i <= 20000; ++i) {
        in.halves.push_back(2 * i);
        in.thirds.push_back(3 * i);
        if (2 * i % 3 == 0)
            in.sixths.push_back(2 * i);
    }
    return in;
}

/* Combines the logfiles first and second into result (intersection) in ctx's transaction, with
 * hash joins off at the session's own level: the count is expected, and after the statement
 * nested loops are on and hash joins still off. The session's setting is reset afterwards. */
inline void expect_intersection_keeps_planner_settings(DB_CONTEXT* ctx, const char* first,
                                                       const char* second, const char* result,
                                                       size_t expected)
{
    ASSERT_EQ(db_log_run(ctx, "SELECT set_config('enable_hashjoin', 'off', false)"), 0);
    int32_t count = -1;
    ASSERT_EQ(DB_log_combine(ctx, first, second, result, DB_LOG_INTERSECT, &count), 0);
    EXPECT_EQ(count, static_cast<int32_t>(expected));
    int32_t settings = -1; /* 1 nested loops on, 2 hash joins on */
    ASSERT_EQ(db_log_select_int(ctx,
                                "SELECT CAST(current_setting('enable_nestloop') = 'on' AS "
                                "integer) + 2 * CAST(current_setting('enable_hashjoin') = 'on' "
                                "AS integer)",
                                &settings),
              0);
    EXPECT_EQ(settings, 1);
    ASSERT_EQ(db_log_run(ctx, "SELECT set_config('enable_hashjoin', 'on', false)"), 0);
}

} // namespace logcases
