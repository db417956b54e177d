/*
 * tests/db/common/dbattr_io_test.cpp
 *    The accumulators of column statistics, without a database: ordered values counted into
 *    the distinct list, the limit on distinct values, and string lists past one block.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db/common/dbattr_io.h"
#include "vx_codes.h"

namespace {

// The zeroed memory is what makes the list empty: no values and a count of 0. db_stats_free_list
// releases it.
VX_STATS_DISTINCT* new_list(int32_t type)
{
    auto* list = static_cast<VX_STATS_DISTINCT*>(std::calloc(1, sizeof(VX_STATS_DISTINCT)));
    list->value_type = type;
    return list;
}

// The first callback tells whether an entry already holds v, the second writes v into a new entry.
// The capacity is kept by the caller and must be handed in again with each value of the same list.
int add_int(VX_STATS_DISTINCT* list, int32_t max, int32_t* capacity, int32_t v)
{
    return db_stats_add_value(
        list, VX_INTEGER_TYPE, 4, max, capacity,
        [v](const VX_STATS_VALUE& e) { return e.value.ival == v; },
        [v](VX_STATS_VALUE& e) { e.value.ival = v; });
}

TEST(StatsAccumulators, OrderedValuesAreCountedOncePerRun)
{
    VX_STATS_DISTINCT* list = new_list(VX_INTEGER_TYPE);
    int32_t capacity = 0;
    // Equal values stand side by side, as a sorted column gives them. Seven values become four
    // entries, whose counts 3, 1, 2 and 1 add up to seven again. The 0 passed as the limit lets
    // all four in.
    for (int32_t v : {1, 1, 1, 2, 5, 5, 9})
        ASSERT_EQ(add_int(list, 0, &capacity, v), 0);
    ASSERT_EQ(list->num_values, 4);
    const std::vector<std::pair<int32_t, int32_t>> want = {{1, 3}, {2, 1}, {5, 2}, {9, 1}};
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(list->values[i].value.ival, want[i].first);
        EXPECT_EQ(list->values[i].occurrences, want[i].second);
    }
    // The first value makes room for a whole block, and the later ones fit into it.
    EXPECT_EQ(capacity, kDbStatsListGrowth);
    db_stats_free_list(list);
}

TEST(StatsAccumulators, MoreDistinctValuesThanTheLimitAreRefusedKeepingTheList)
{
    VX_STATS_DISTINCT* list = new_list(VX_INTEGER_TYPE);
    int32_t capacity = 0;
    ASSERT_EQ(add_int(list, 2, &capacity, 1), 0);
    ASSERT_EQ(add_int(list, 2, &capacity, 2), 0);
    EXPECT_EQ(add_int(list, 2, &capacity, 2), 0); /* the last value again: still counted */
    // A third distinct value is over the limit of 2. The refused call must add no entry and change
    // no count, as the checks below show.
    EXPECT_EQ(add_int(list, 2, &capacity, 3), VX_TOO_MANY_DISTINCTS);
    EXPECT_EQ(list->num_values, 2);
    EXPECT_EQ(list->values[1].occurrences, 2);
    db_stats_free_list(list);
}

TEST(StatsAccumulators, StringListsGrowInBlocksOfTheirWidth)
{
    // One more than the five characters of each text, so the spacing checked at the end follows
    // from the width and not from the length of the text.
    constexpr int32_t kWidth = 6;
    VX_STATS_DISTINCT* list = new_list(VX_STRING_TYPE);
    int32_t capacity = 0;
    // Three entries more than two full blocks, so the list has to grow twice after its first block
    // and ends at three times the growth step.
    const int32_t count = 2 * kDbStatsListGrowth + 3; /* three blocks */
    for (int32_t i = 0; i < count; ++i) {
        // Starting at 1000 keeps the numbers at four digits while they stay below 10000, so the
        // order of the texts is the order of the numbers.
        const std::string v =
            std::string("v").append(std::to_string(1000 + i)); /* 5 characters, sorted */
        const char* text = v.c_str();
        ASSERT_EQ(
            db_stats_add_value(
                list, VX_STRING_TYPE, kWidth, 0, &capacity,
                [text](const VX_STATS_VALUE& e) { return std::strcmp(e.value.sval, text) == 0; },
                [text](VX_STATS_VALUE& e) {
                    // At most six bytes are copied, so the terminator lands at index 6 at the
                    // latest, the last of the width + 1 bytes of an entry.
                    const size_t n = strnlen(text, kWidth);
                    std::memcpy(e.value.sval, text, n);
                    e.value.sval[n] = '\0';
                }),
            0);
    }
    ASSERT_EQ(list->num_values, count);
    EXPECT_EQ(capacity, 3 * kDbStatsListGrowth);
    EXPECT_STREQ(list->values[0].value.sval, "v1000");
    EXPECT_STREQ(list->values[count - 1].value.sval,
                 std::string("v").append(std::to_string(1000 + count - 1)).c_str());
    /* entries of one block lie width + 1 bytes apart */
    EXPECT_EQ(list->values[1].value.sval - list->values[0].value.sval, kWidth + 1);
    db_stats_free_list(list); /* frees each block once (the sanitizer build checks it) */
    // Freeing no list at all is allowed.
    db_stats_free_list(nullptr);
}

} // namespace
