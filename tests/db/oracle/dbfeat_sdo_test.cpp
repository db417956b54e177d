/*
 * tests/db/oracle/dbfeat_sdo_test.cpp
 *    The pure parts of the geometry-object fetch: the kind of a gtype by release, the whole
 *    length of a packed value told by its first bytes (and nothing read past what is there),
 *    and the select-list text of a packed column.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "db/oracle/dbfeat_sdo.h"
#include "db/oracle/dbinit.h"

namespace {

TEST(OraSdoFetchUnit, TheKindOfAGtypeFollowsTheRelease)
{
    const struct {
        int32_t gtype, release, kind;
    } cases[] = {{2003, 6, 2003}, {2003, 7, 3},  {3007, 10, 7}, {4002, 10, 2},
                 {1, 10, 1},      {2000, 10, 0}, {3001, 8, 1},  {1999, 10, 1999}};
    for (const auto& c : cases)
        EXPECT_EQ(db_sqltype_gtype_kind(c.gtype, c.release), c.kind) << c.gtype << " " << c.release;
}

/* A packed value's bytes with n element entries and m ordinates (contents zero). */
std::vector<uint8_t> packed(int32_t n, int32_t m)
{
    std::vector<uint8_t> v(40 + 4 * static_cast<size_t>(n) + 4 + 8 * static_cast<size_t>(m));
    const auto put = [&v](size_t at, int32_t value) {
        const auto u = static_cast<uint32_t>(value);
        for (int k = 0; k < 4; ++k)
            v[at + static_cast<size_t>(k)] = static_cast<uint8_t>(u >> (8 * k));
    };
    put(36, n);
    put(40 + 4 * static_cast<size_t>(n), m);
    return v;
}

TEST(OraSdoFetchUnit, APackedValueTellsItsWholeLengthFromItsCounts)
{
    for (const auto& [n, m] : std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {3, 4}, {9, 1000}}) {
        const std::vector<uint8_t> v = packed(n, m);
        EXPECT_EQ(db_sdo_packed_length(v.data(), v.size()), static_cast<int64_t>(v.size()));
        /* a cut value whose counts are there still tells the whole length */
        const size_t counts = 40 + 4 * static_cast<size_t>(n) + 4;
        EXPECT_EQ(db_sdo_packed_length(v.data(), counts), static_cast<int64_t>(v.size()));
        /* one byte short of the ordinate count: not told, nothing read beyond */
        EXPECT_EQ(db_sdo_packed_length(v.data(), counts - 1), 0);
    }
    EXPECT_EQ(db_sdo_packed_length(nullptr, 100), 0);
    std::vector<uint8_t> header = packed(0, 0);
    EXPECT_EQ(db_sdo_packed_length(header.data(), 43), 0);
    /* negative counts are no length */
    header[39] = 0x80;
    EXPECT_EQ(db_sdo_packed_length(header.data(), header.size()), 0);
    std::vector<uint8_t> ordinates = packed(0, 1);
    ordinates[43] = 0xff;
    EXPECT_EQ(db_sdo_packed_length(ordinates.data(), ordinates.size()), 0);
}

TEST(OraSdoFetchUnit, APackedColumnIsReadThroughTheAdminSchemasFunction)
{
    DB_CONTEXT ctx{};
    std::strcpy(ctx.admin_schema, "zyl_admin");
    EXPECT_EQ(db_sqltype_pack_column(&ctx, "F_.points"), "zyl_admin.sdo_pack(F_.points)");
}

} // namespace
