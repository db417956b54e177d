/*
 * tests/db/oracle/dbversions_io_lists_test.cpp
 *    ZYLTHRESHOLD's texts as the threshold of the state lists reads them, as a case table:
 *    none, no integer or a negative one is 0, 1000 and more (any number of digits) is 999.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "db/oracle/dbversions_io.h"

namespace {

TEST(StateListThreshold, TextsReadAsTheirThreshold)
{
    const std::vector<std::pair<const char*, int32_t>> cases = {
        {nullptr, 0}, {"", 0},       {"abc", 0},   {"-5", 0},    {"1e9", 0},
        {"12abc", 0}, {"7 ", 0},     {" 7", 7},    {"+8", 8},    {"0", 0},
        {"150", 150}, {"999", 999},  {"1000", 999}, {"5000", 999},
        {"99999999999999999999", 999}, {"-", 0},   {"0x10", 0},
    };
    for (const auto& [text, threshold] : cases)
        EXPECT_EQ(db_threshold_from_text(text), threshold) << (text != nullptr ? text : "(unset)");
}

}  // namespace
