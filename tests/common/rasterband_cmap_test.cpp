/*
 * tests/common/rasterband_cmap_test.cpp
 *    Band colour maps and their stored form.
 *
 *    stored:   big-endian header and 16-bit components, the total length first, round trips
 *    refusals: missing arguments, trailing or missing bytes, counts that the length does not back
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/rasterband_cmap.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The serializer hands over a heap buffer that the caller releases with std::free. Copying it into
// a vector first lets the tests compare the bytes, append to them or overwrite single header
// fields.
Bytes serialize(const VXS_rasterband_colormap& map)
{
    unsigned char* bytes = nullptr;
    int32_t length = 0;
    EXPECT_EQ(VXS_rasterband_colormap_serialize(&map, &bytes, &length), 0);
    Bytes out(bytes, bytes + length);
    std::free(bytes);
    return out;
}

TEST(RasterbandColormap, TwoEntriesOfFour16BitComponentsAre32BigEndianBytes)
{
    const uint16_t entries[8] = {0x0102, 0x0304, 0x0506, 0x0708,
                                 0xFFFF, 0x0000, 0x8001, 0x1234};
    unsigned char raw[16];
    // Raw entries hold their components in host byte order. On a little-endian host the serializer
    // has to swap each one, so that 0x0102 comes out as 1, 2.
    std::memcpy(raw, entries, sizeof raw);
    const VXS_rasterband_colormap map{2, 1, 2, raw};
    const Bytes got = serialize(map);
    // The 16-byte header is four big-endian 32-bit fields: total length, type, component width,
    // entry count. Type 2 has four components and width 1 means two bytes each, so 2 entries add 2
    // * 4 * 2 = 16 bytes.
    const Bytes want = {0, 0, 0, 0x20, 0, 0, 0, 2,    0,    0, 0,    1,    0,    0, 0, 2,
                        1, 2, 3, 4,    5, 6, 7, 8,    0xFF, 0xFF, 0, 0, 0x80, 1, 0x12, 0x34};
    EXPECT_EQ(got, want);
    EXPECT_EQ(VXS_rasterband_get_serialized_length(got.data()), 32);

    VXS_rasterband_colormap* back =
        VXS_rasterband_colormap_deserialize(got.data(), static_cast<int32_t>(got.size()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->type, 2);
    EXPECT_EQ(back->component_width, 1);
    EXPECT_EQ(back->num_entries, 2);
    // Reading has to undo the swap, giving the host-order input again.
    EXPECT_EQ(std::memcmp(back->entries, raw, sizeof raw), 0);
    VXS_rasterband_colormap_free(back);
}

TEST(RasterbandColormap, EightBitThreeComponentEntriesTravelAsTheyAre)
{
    unsigned char raw[6] = {10, 20, 30, 40, 50, 60};
    const VXS_rasterband_colormap map{1, 0, 2, raw};
    const Bytes got = serialize(map);
    // Type 1 has three components, and width 0 means one byte each: 16 + 2 * 3 * 1 = 22.
    ASSERT_EQ(got.size(), 22u);
    EXPECT_EQ(Bytes(got.begin() + 16, got.end()), Bytes(raw, raw + 6));
}

TEST(RasterbandColormap, SerializeRefusesMissingArgumentsAndNegativeCounts)
{
    unsigned char raw[3] = {};
    unsigned char* bytes = nullptr;
    int32_t length = 0;
    const VXS_rasterband_colormap no_entries{1, 0, 1, nullptr};
    EXPECT_EQ(VXS_rasterband_colormap_serialize(&no_entries, &bytes, &length), -65);
    EXPECT_EQ(VXS_rasterband_colormap_serialize(nullptr, &bytes, &length), -65);
    const VXS_rasterband_colormap map{1, 0, 1, raw};
    EXPECT_EQ(VXS_rasterband_colormap_serialize(&map, nullptr, &length), -65);
    // The entries are present here, so only the count can be refused, and it has its own code.
    const VXS_rasterband_colormap negative{1, 0, -1, raw};
    EXPECT_EQ(VXS_rasterband_colormap_serialize(&negative, &bytes, &length), -66);
}

TEST(RasterbandColormap, DeserializeRefusesEveryLengthMismatch)
{
    unsigned char raw[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const VXS_rasterband_colormap map{2, 0, 2, raw};
    const Bytes good = serialize(map);
    const auto n = static_cast<int32_t>(good.size());

    // The length field still says 24 while the argument says 25 or, below, 23; the two must agree.
    // A length of 12 ends before the entry count.
    Bytes trailing = good;
    trailing.push_back(0);
    EXPECT_EQ(VXS_rasterband_colormap_deserialize(trailing.data(), n + 1), nullptr);
    EXPECT_EQ(VXS_rasterband_colormap_deserialize(good.data(), n - 1), nullptr);
    EXPECT_EQ(VXS_rasterband_colormap_deserialize(good.data(), 12), nullptr);
    EXPECT_EQ(VXS_rasterband_colormap_deserialize(nullptr, n), nullptr);

    Bytes huge_count = good;
    // 0x7F000002 entries of 4 bytes need about 8.5 * 10^9 bytes, a product that would wrap in 32
    // bits.
    huge_count[12] = 0x7F; /* about 2^31 entries behind a 24-byte object */
    EXPECT_EQ(VXS_rasterband_colormap_deserialize(huge_count.data(), n), nullptr);
    Bytes negative = good;
    negative[12] = 0xFF;
    EXPECT_EQ(VXS_rasterband_colormap_deserialize(negative.data(), n), nullptr);
    Bytes wider = good;
    wider[11] = 1; /* 16-bit components would need 16 entry bytes */
    EXPECT_EQ(VXS_rasterband_colormap_deserialize(wider.data(), n), nullptr);
}

TEST(RasterbandColormap, SerializedLengthOfNoneIsZero)
{
    // A null pointer is valid input for both calls, unlike for the serializer.
    EXPECT_EQ(VXS_rasterband_get_serialized_length(nullptr), 0);
    VXS_rasterband_colormap_free(nullptr);
}

}  // namespace
