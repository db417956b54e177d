/*
 * tests/db/sqlserver/dbcolumn_test.cpp
 *    Conversions between the cursor's date-time and the broken-down time.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "db/sqlserver/dbcolumn.h"

namespace {

TEST(DateConversion, LeapDayAndBack)
{
    const DBTIMESTAMP ts{2000, 2, 29, 13, 5, 9, 123456000};
    struct tm t;
    std::memset(&t, 0x55, sizeof t);
    db_timestamp_to_tm(&ts, &t);
    EXPECT_EQ(t.tm_year, 100);
    EXPECT_EQ(t.tm_mon, 1);
    EXPECT_EQ(t.tm_mday, 29);
    EXPECT_EQ(t.tm_hour, 13);
    EXPECT_EQ(t.tm_min, 5);
    EXPECT_EQ(t.tm_sec, 9);
    EXPECT_EQ(t.tm_isdst, -1);
    EXPECT_EQ(t.tm_wday, 2);  /* a Tuesday */
    EXPECT_EQ(t.tm_yday, 59); /* days since the first of January */
    DBTIMESTAMP back{};
    db_tm_to_timestamp(&t, &back);
    EXPECT_EQ(back.year, 2000);
    EXPECT_EQ(back.month, 2);
    EXPECT_EQ(back.day, 29);
    EXPECT_EQ(back.hour, 13);
    EXPECT_EQ(back.minute, 5);
    EXPECT_EQ(back.second, 9);
    EXPECT_EQ(back.fraction, 0u);
}

}  // namespace
