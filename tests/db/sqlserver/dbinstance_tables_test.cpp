/*
 * tests/db/sqlserver/dbinstance_tables_test.cpp
 *    The parts of the system-table upgrades and reads that need no database.
 *
 *    Eflags:    the storage flag of a layer moves as the upgrade says, other bits kept.
 *    Lineage:   lineages of older states rows decode to their ancestors; short, malformed and
 *               inconsistent values are refused.
 *    Bitmaps:   ids 1..n set bit id - 1; ids outside give -28.
 *    Where:     a leading WHERE word is skipped, nothing else.
 */
#include <gtest/gtest.h>

#include <vector>

#include "common/comp_ftr.h"
#include "db/sqlserver/dbinstance_tables.h"

namespace {

TEST(DbinstanceTablesEflags, StorageFlagMovesAndOtherBitsStay)
{
    struct Case {
        uint32_t before, after;
    } cases[] = {
        {0x1000000, 0x800000},
        {0x800000, 0x1000000},
        {0x0, 0x1000000},
        {0x1000000 | 0x800000 | 0x3, 0x800000 | 0x3},  // the new flag wins
        {0x40000003, 0x41000003},
    };
    for (const Case& c : cases)
        EXPECT_EQ(db_upgraded_layer_eflags(c.before), c.after) << std::hex << c.before;
}

std::vector<uint8_t> encode_lineage(const std::vector<int32_t>& ids)
{
    std::vector<uint8_t> body(ids.size() * 5 + 5);
    uint8_t* p = body.data();
    for (int32_t id : ids)
        p = VXS_encode_varLONG(id, p);
    body.resize(static_cast<size_t>(p - body.data()));
    std::vector<uint8_t> out(5);
    uint8_t* q = VXS_encode_varLONG(static_cast<int32_t>(body.size()), out.data());
    out.resize(static_cast<size_t>(q - out.data()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

TEST(DbinstanceTablesLineage, StoredLineagesDecodeToTheirAncestors)
{
    const std::vector<std::vector<int32_t>> lineages = {
        {}, {0}, {0, 7}, {0, 3, 70, 9000, 2000000, 300000000}};
    for (const auto& ids : lineages) {
        const auto bytes = encode_lineage(ids);
        std::vector<int32_t> got = {99};
        ASSERT_EQ(db_decode_old_lineage(bytes.data(), bytes.size(),
                                        static_cast<int32_t>(ids.size()), &got),
                  0);
        EXPECT_EQ(got, ids);
    }
}

TEST(DbinstanceTablesLineage, ShortOrInconsistentValuesAreRefused)
{
    const auto bytes = encode_lineage({0, 3, 9000});  // 1 + 1 + 2 bytes of ids
    std::vector<int32_t> got;
    // Cut values: the count or an id runs past the end.
    for (size_t n = 0; n < bytes.size(); ++n)
        EXPECT_EQ(db_decode_old_lineage(bytes.data(), n, 3, &got), -1) << n;
    // More ids than the byte count holds, and a negative count.
    EXPECT_EQ(db_decode_old_lineage(bytes.data(), bytes.size(), 4, &got), -1);
    EXPECT_EQ(db_decode_old_lineage(bytes.data(), bytes.size(), -1, &got), -1);
    // A byte count beyond the value.
    const uint8_t too_long[] = {0x10, 0x00};
    EXPECT_EQ(db_decode_old_lineage(too_long, sizeof too_long, 1, &got), -1);
    // A varLONG of six continuation bytes.
    const uint8_t endless[] = {0x06, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
    EXPECT_EQ(db_decode_old_lineage(endless, sizeof endless, 1, &got), -1);
    // Fewer ids than the bytes allow is fine: the count decides.
    ASSERT_EQ(db_decode_old_lineage(bytes.data(), bytes.size(), 2, &got), 0);
    EXPECT_EQ(got, (std::vector<int32_t>{0, 3}));
}

TEST(DbinstanceTablesBitmap, IdsInsideSetTheirBitOthersGiveMinus28)
{
    VXS_Bitmap* map = VXS_Bitmap_Create(10, 0);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(db_bitmap_set_id(map, 1), 0);
    EXPECT_EQ(db_bitmap_set_id(map, 10), 0);
    EXPECT_EQ(db_bitmap_set_id(map, 11), -28);
    EXPECT_EQ(db_bitmap_set_id(map, 0), -28);
    EXPECT_EQ(db_bitmap_set_id(map, -5), -28);
    EXPECT_TRUE(VXS_Bitmap_Test(map, 0));
    EXPECT_TRUE(VXS_Bitmap_Test(map, 9));
    EXPECT_EQ(VXS_Bitmap_Scan(map, 1, 1), 9);
    VXS_Bitmap_Destroy(map);
    EXPECT_EQ(db_bitmap_set_id(nullptr, 1), -65);
}

TEST(DbinstanceTablesWhere, LeadingWhereWordIsSkipped)
{
    EXPECT_STREQ(db_sql_skip_where("  where a = 1"), "a = 1");
    EXPECT_STREQ(db_sql_skip_where("WHERE\tb > 2"), "b > 2");
    EXPECT_STREQ(db_sql_skip_where("a = 1"), "a = 1");
    EXPECT_STREQ(db_sql_skip_where("  wherever = 1"), "wherever = 1");
    EXPECT_STREQ(db_sql_skip_where("where"), "where");
    EXPECT_EQ(db_sql_skip_where(nullptr), nullptr);
}

}  // namespace
