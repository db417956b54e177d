/*
 * tests/db/oracle/dbs_sequence_test.cpp
 *    The feature ids a handle holds of a layer, without a database: the sizes of the draws,
 *    the order in which blocks drawn ahead are begun, the end of the int32 range.
 */
#include <gtest/gtest.h>

#include <vector>

#include "db/oracle/dbs_sequence.h"

namespace {

// Plays the part of the database for an SM_FID_NODE: it asks for the size of the next draw, makes
// up that many block starts and adds them. No id is taken in between, so the sizes grow with the
// draws alone; 32 doubled would be 64 and is cut to 40.
TEST(OraFidNode, DrawsDoubleUpToForty)
{
    SM_FID_NODE node;
    std::vector<int32_t> sizes;
    uint32_t value = 1;
    for (int i = 0; i < 9; ++i) {
        const int32_t size = sm_fid_node_draw_size(&node);
        sizes.push_back(size);
        std::vector<uint32_t> values;
        for (int32_t k = 0; k < size; ++k, value += DB_FID_BLOCK)
            values.push_back(value);
        sm_fid_node_add(&node, values, size);
    }
    EXPECT_EQ(sizes, (std::vector<int32_t>{1, 2, 4, 8, 16, 32, 40, 40, 40}));
    EXPECT_EQ(sm_fid_node_draw_size(nullptr), 1);
}

TEST(OraFidNode, BlocksAreHandedOutInOrderWithTheirNineFollowers)
{
    SM_FID_NODE node;
    int32_t fid = 0;
    EXPECT_EQ(sm_fid_node_take(&node, &fid), 0) << "nothing drawn yet";
    EXPECT_EQ(sm_fid_node_peek(&node, &fid), 0);
    // Only the first id of each block is added; take counts through the rest, giving 101 to 110
    // and then 231 to 240.
    sm_fid_node_add(&node, {101, 231}, 2); /* another server drew 111 to 221 between them */
    std::vector<int32_t> got;
    while (sm_fid_node_take(&node, &fid))
        got.push_back(fid);
    std::vector<int32_t> want;
    for (int32_t v : {101, 231})
        for (int32_t k = 0; k < DB_FID_BLOCK; ++k)
            want.push_back(v + k);
    EXPECT_EQ(got, want);
    EXPECT_TRUE(node.ahead.empty());
    sm_fid_node_add(&node, {301}, 4);
    // No block is begun at this point, so peek has to look into the blocks drawn ahead, and the
    // take after it must still give the same id.
    EXPECT_EQ(sm_fid_node_peek(&node, &fid), 1);
    EXPECT_EQ(fid, 301) << "the next block's first id, not taken";
    EXPECT_EQ(sm_fid_node_take(&node, &fid), 1);
    EXPECT_EQ(fid, 301);
    EXPECT_EQ(node.next_fid, 302);
    EXPECT_EQ(node.ids_left, 9u);
}

TEST(OraFidNode, TheLastBlockEndsAtTheInt32Maximum)
{
    // From 2147483641 to 2147483647 there are 7 ids, so the block is cut short of ten; a start of
    // 0 or above the maximum has none.
    EXPECT_EQ(sm_fid_block_size(2147483641u), 7u);
    EXPECT_EQ(sm_fid_block_size(2147483647u), 1u);
    EXPECT_EQ(sm_fid_block_size(2147483648u), 0u);
    EXPECT_EQ(sm_fid_block_size(0), 0u);
    SM_FID_NODE node;
    // The first block holds three ids and the second none, so take ends with 0 instead of giving
    // an id that overflows int32.
    sm_fid_node_add(&node, {2147483645u, 2147483648u}, 2);
    std::vector<int32_t> got;
    int32_t fid = 0;
    while (sm_fid_node_take(&node, &fid))
        got.push_back(fid);
    EXPECT_EQ(got, (std::vector<int32_t>{2147483645, 2147483646, 2147483647}));
}

} // namespace
