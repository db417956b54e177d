/*
 * tests/common/rasterband_stats_test.cpp
 *    Band statistics and their stored form.
 *
 *    stored:   big-endian doubles and integers, breaks only with distribution 5, round trips
 *    refusals: missing values or breaks, length mismatches, a distribution-5 count of 0
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "common/rasterband_cmap.h"
#include "common/rasterband_stats.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Lets a unique_ptr release a deserialized object through the library's own free function, even
// when an ASSERT leaves the test early.
struct StatsFree {
    void operator()(VXS_rasterband_stats* s) const { VXS_rasterband_stats_free(s); }
};
using Stats = std::unique_ptr<VXS_rasterband_stats, StatsFree>;

// As with colour maps, the caller owns the returned buffer and releases it with std::free, here
// once its bytes are copied.
Bytes serialize(const VXS_rasterband_stats& stats)
{
    unsigned char* bytes = nullptr;
    int32_t length = 0;
    EXPECT_EQ(VXS_rasterband_stats_serialize(&stats, &bytes, &length), 0);
    Bytes out(bytes, bytes + length);
    std::free(bytes);
    return out;
}

// A refused input gives an empty pointer, so callers assert on the result before they read its
// fields.
Stats deserialize(const Bytes& b)
{
    return Stats(VXS_rasterband_stats_deserialize(b.data(), static_cast<int32_t>(b.size())));
}

TEST(RasterbandStats, StoredFormIsBigEndianWithTheTotalLengthFirst)
{
    double values[2] = {1.0, -2.0};
    const VXS_rasterband_stats stats{1.0, 255.0, 127.5, 3.25, 3, 2, nullptr, values};
    const Bytes got = serialize(stats);
    // The header takes 44 bytes: 4 for the length, 4 * 8 for minimum, maximum, mean and standard
    // deviation, 2 * 4 for distribution and count. Two values add 16.
    ASSERT_EQ(got.size(), 60u);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 4), (Bytes{0, 0, 0, 60}));
    EXPECT_EQ(Bytes(got.begin() + 4, got.begin() + 12),
              (Bytes{0x3F, 0xF0, 0, 0, 0, 0, 0, 0}));  /* 1.0 */
    // Distribution is at bytes 36 to 39 and count at 40 to 43; the refusal tests below patch these
    // offsets.
    EXPECT_EQ(Bytes(got.begin() + 36, got.begin() + 44), (Bytes{0, 0, 0, 3, 0, 0, 0, 2}));
    EXPECT_EQ(Bytes(got.begin() + 52, got.end()),
              (Bytes{0xC0, 0, 0, 0, 0, 0, 0, 0}));  /* -2.0 */
    EXPECT_EQ(VXS_rasterband_get_serialized_length(got.data()), 60);
}

TEST(RasterbandStats, RoundTripWithAndWithoutBreaks)
{
    double breaks[3] = {10.5, 20.5, 30.5};
    double values[4] = {5, 6, 7, 8};
    const VXS_rasterband_stats with_breaks{-1.5, 99.0, 42.0, 7.5, 5, 4, breaks, values};
    const Bytes b5 = serialize(with_breaks);
    // Distribution 5 stores one break fewer than values, so a count of 4 brings 3 breaks: 44 + 24
    // + 32 = 100 bytes.
    EXPECT_EQ(b5.size(), 44u + 3 * 8 + 4 * 8);
    Stats back = deserialize(b5);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->minimum, -1.5);
    EXPECT_EQ(back->maximum, 99.0);
    EXPECT_EQ(back->mean, 42.0);
    EXPECT_EQ(back->stddev, 7.5);
    EXPECT_EQ(back->distribution, 5);
    ASSERT_EQ(back->count, 4);
    EXPECT_EQ(std::vector<double>(back->breaks, back->breaks + 3),
              std::vector<double>(breaks, breaks + 3));
    EXPECT_EQ(std::vector<double>(back->values, back->values + 4),
              std::vector<double>(values, values + 4));
    // Serializing the result again must give identical bytes, which covers the fields and both
    // arrays together.
    EXPECT_EQ(serialize(*back), b5);

    // With a distribution other than 5, null breaks are accepted and nothing is stored for them.
    const VXS_rasterband_stats direct{0, 1, 0.5, 0.5, 2, 4, nullptr, values};
    Stats d = deserialize(serialize(direct));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->count, 4);
    EXPECT_EQ(d->values[3], 8);
}

TEST(RasterbandStats, SerializeRefusesMissingValuesOrBreaksAndImpossibleCounts)
{
    double values[1] = {1};
    unsigned char* bytes = nullptr;
    int32_t length = 0;
    const VXS_rasterband_stats no_values{0, 0, 0, 0, 3, 1, nullptr, nullptr};
    EXPECT_EQ(VXS_rasterband_stats_serialize(&no_values, &bytes, &length), -65);
    // A count of 1 implies 0 breaks, yet with distribution 5 a null breaks pointer is still
    // refused as a missing argument.
    const VXS_rasterband_stats no_breaks{0, 0, 0, 0, 5, 1, nullptr, values};
    EXPECT_EQ(VXS_rasterband_stats_serialize(&no_breaks, &bytes, &length), -65);
    const VXS_rasterband_stats negative{0, 0, 0, 0, 3, -1, nullptr, values};
    EXPECT_EQ(VXS_rasterband_stats_serialize(&negative, &bytes, &length), -66);
    // Both arrays are given, so the refusal comes from the count alone: 0 values would mean -1
    // breaks.
    const VXS_rasterband_stats zero_breaks{0, 0, 0, 0, 5, 0, values, values};
    EXPECT_EQ(VXS_rasterband_stats_serialize(&zero_breaks, &bytes, &length), -66);
    EXPECT_EQ(VXS_rasterband_stats_serialize(nullptr, &bytes, &length), -65);
}

TEST(RasterbandStats, DeserializeRefusesLengthMismatches)
{
    double values[2] = {1, 2};
    const VXS_rasterband_stats stats{0, 0, 0, 0, 3, 2, nullptr, values};
    const Bytes good = serialize(stats);
    const auto n = static_cast<int32_t>(good.size());
    Bytes trailing = good;
    trailing.push_back(0);
    EXPECT_EQ(VXS_rasterband_stats_deserialize(trailing.data(), n + 1), nullptr);
    EXPECT_EQ(VXS_rasterband_stats_deserialize(good.data(), n - 1), nullptr);
    // 40 bytes end just before the count, so the header itself is incomplete.
    EXPECT_EQ(VXS_rasterband_stats_deserialize(good.data(), 40), nullptr);
    Bytes huge = good;
    // 0x10000002 values of 8 bytes come to 2^31 + 16 bytes, just past the signed 32-bit range, so
    // the size can't be computed in an int32_t.
    huge[40] = 0x10; /* a count of about 2^28 behind 60 bytes */
    EXPECT_EQ(VXS_rasterband_stats_deserialize(huge.data(), n), nullptr);
    Bytes to_type5 = good;
    // With distribution 5 the same count of 2 needs 44 + 8 + 16 = 68 bytes, but the object has 60.
    to_type5[39] = 5; /* now one break short */
    EXPECT_EQ(VXS_rasterband_stats_deserialize(to_type5.data(), n), nullptr);
}

TEST(RasterbandStats, DeserializeRefusesBreaksRecordWithCountZero)
{
    /* distribution 5, count 0: count - 1 breaks would be -1. */
    Bytes b(44, 0);
    // The length field matches the 44-byte header exactly, so a plain length comparison has
    // nothing to object to. The count has to be checked before it is used to size the breaks.
    b[3] = 44;
    b[39] = 5;
    EXPECT_EQ(VXS_rasterband_stats_deserialize(b.data(), 44), nullptr);
    b[39] = 3; /* any other distribution: no values, a valid empty histogram */
    Stats empty = deserialize(b);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->count, 0);
    EXPECT_EQ(serialize(*empty), b);
}

}  // namespace
