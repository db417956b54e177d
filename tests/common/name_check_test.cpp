/*
 * tests/common/name_check_test.cpp
 *    The name rule, and the assertion stop.
 *
 * Plan:
 *    NameCheck.*  lengths per kind, the character set, high-bit characters
 *    VxAssert.*   the message and the abort
 */
#include "common/name_check.h"
#include "common/seassert.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct NameCase {
    const char* name;
    int32_t kind1;
    int32_t other_kind;
};

TEST(NameCheck, LengthAndCharacterRules)
{
    const std::string len32(32, 'a');
    const std::string len33(33, 'a');
    const std::string len14(14, 'z');
    const std::string len15(15, 'z');
    const NameCase cases[] = {
        {"Ab_9-xY0_z", 0, 0},                     // 10 characters of every class
        {"abcdefghij0123456789", 0, -1},          // 20: only kind 1
        {len32.c_str(), 0, -1},
        {len33.c_str(), -1, -1},
        {len14.c_str(), 0, 0},
        {len15.c_str(), 0, -1},
        {"", -1, -1},
        {"has blank", -1, -1},
        {"dot.name", -1, -1},
        {"semi;colon", -1, -1},
        {"caf\xC3\xA9", 0, -1},                   // high-bit bytes: kind 1 only
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(VXS_name_check(c.name, 1), c.kind1) << c.name;
        EXPECT_EQ(VXS_name_check(c.name, 2), c.other_kind) << c.name;
        EXPECT_EQ(VXS_name_check(c.name, 0), c.other_kind) << c.name;
    }
    EXPECT_EQ(VXS_name_check(nullptr, 1), -1);
}

TEST(VxAssertDeathTest, ReportsConditionAndLineThenAborts)
{
    EXPECT_DEATH(_VX_Assert("count > 0", 42), "\n\nAssertion failed: count > 0 line: 42\n\n");
}

}  // namespace
