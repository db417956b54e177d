/*
 * tests/server/svr_versions_test.cpp
 *    The id-list formatters of versioned SQL: plain lists, lineages from a starting id, the own
 *    part of one lineage beside another.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/comp_ftr.h"
#include "server/svr_versions.h"
#include "vx_codes.h"

namespace {

// A state with its lineage buffer, freed with it.
struct TestState {
    STATE s{};
    TestState(int32_t id, const std::vector<int32_t>& lineage)
    {
        s.state_id = id;
        s.lineage_length = static_cast<int32_t>(lineage.size());
        // Five bytes are reserved per id, and the extra one keeps the buffer non-empty for a state
        // without ancestors.
        std::vector<unsigned char> body(lineage.size() * 5 + 1);
        unsigned char* p = body.data();
        for (int32_t x : lineage)
            p = VXS_encode_varLONG(x, p);
        const int32_t n = static_cast<int32_t>(p - body.data());
        s.lineage = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(n) + 5));
        // The encoder returns the position after the length prefix, so the ids land directly
        // behind it; the five spare bytes of the allocation are for that prefix.
        std::memcpy(VXS_encode_varLONG(n, s.lineage), body.data(), static_cast<size_t>(n));
    }
    ~TestState() { std::free(s.lineage); }
};

// Takes ownership of text and frees it, so a result can be taken only once; the caller's pointer
// dangles until the next call sets it.
std::string taken(char* text)
{
    std::string out = text != nullptr ? text : "(null)";
    std::free(text);
    return out;
}

TEST(StateFormat, IdLists)
{
    char* text = nullptr;
    const int32_t ids[] = {0, 7, 120, 2147483647};
    ASSERT_EQ(S_state_id_list_format(ids, 3, &text), 0);
    EXPECT_EQ(taken(text), "0,7,120");
    ASSERT_EQ(S_state_id_list_format(ids, 4, &text), 0);
    EXPECT_EQ(taken(text), "0,7,120,2147483647");
    const int32_t bad[] = {3, -1};
    EXPECT_EQ(S_state_id_list_format(bad, 2, &text), VX_INVALID_STATE_ID);
    // The pointer still held the freed text of the previous list, so null here shows that the
    // failing call cleared it.
    EXPECT_EQ(text, nullptr);
}

TEST(StateFormat, LineageFromAStartingId)
{
    const TestState s(12, {0, 3, 9});
    char* text = nullptr;
    // The list starts at 3, dropping 0, and the flag 1 appends the state's own id 12, which its
    // lineage does not hold.
    ASSERT_EQ(S_state_lineage_format(&s.s, 3, 1, &text), 0);
    EXPECT_EQ(taken(text), "3,9,12");
    ASSERT_EQ(S_state_lineage_format(&s.s, 0, 0, &text), 0);
    EXPECT_EQ(taken(text), "0,3,9");
    // 5 is not among 0, 3, 9.
    EXPECT_EQ(S_state_lineage_format(&s.s, 5, 1, &text), VX_DIFFERENT_STATE_BRANCHES);
    const TestState base(0, {});
    ASSERT_EQ(S_state_lineage_format(&base.s, 0, 1, &text), 0);
    EXPECT_EQ(taken(text), "0");
}

TEST(StateFormat, OwnPartBesideAnother)
{
    const TestState a(12, {0, 3, 9});
    const TestState b(20, {0, 3, 15});
    const TestState ancestor(3, {0});
    char* text = nullptr;
    // 0 and 3 are shared, which leaves 9 and the own id 12.
    ASSERT_EQ(S_state_sublineage_format(&a.s, &b.s, &text), 0);
    EXPECT_EQ(taken(text), "9,12");
    ASSERT_EQ(S_state_sublineage_format(&ancestor.s, &a.s, &text), 0);
    EXPECT_EQ(text, nullptr) << "an ancestor has no own part";
    // 3 is the other state's own id, not in its lineage {0}, yet it counts as shared.
    ASSERT_EQ(S_state_sublineage_format(&a.s, &ancestor.s, &text), 0);
    EXPECT_EQ(taken(text), "9,12");
}

} // namespace
