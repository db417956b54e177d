/*
 * tests/common/zip_test.cpp
 *    zlib stream wrappers.
 *
 *    round trip: deflate then inflate gives the bytes back, stream reused many times
 *    failures:   corrupt input and a small target give -1, leave the size, keep the stream usable
 *    records:    wrong kind and missing record give -66
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <vector>

#include "common/zip.h"

namespace {

struct Streams {
    VXS_ZIP_STREAM* deflater = nullptr;
    VXS_ZIP_STREAM* inflater = nullptr;
    Streams()
    {
        EXPECT_EQ(VXS_deflate_init(&deflater), 0);
        EXPECT_EQ(VXS_inflate_init(&inflater), 0);
    }
    ~Streams()
    {
        EXPECT_EQ(VXS_deflate_end(deflater), 0);
        EXPECT_EQ(VXS_inflate_end(inflater), 0);
    }
};

std::vector<unsigned char> sample(size_t n, unsigned seed)
{
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<unsigned char>((i / 7 + seed) % 19);
    return v;
}

std::vector<unsigned char> pack(VXS_ZIP_STREAM* s, const std::vector<unsigned char>& in)
{
    std::vector<unsigned char> out(in.size() + in.size() / 100 + 64);
    auto size = static_cast<int32_t>(out.size());
    EXPECT_EQ(VXS_deflate(s, out.data(), &size, in.data(), static_cast<int32_t>(in.size())), 0);
    out.resize(static_cast<size_t>(size));
    return out;
}

TEST(Zip, DeflateThenInflateGivesTheBytesBackWithTheStreamsReused)
{
    Streams z;
    for (unsigned round = 0; round < 5; ++round) {
        const auto in = sample(5000 + round * 100, round);
        const auto packed = pack(z.deflater, in);
        EXPECT_LT(packed.size(), in.size());
        std::vector<unsigned char> back(in.size());
        auto size = static_cast<int32_t>(back.size());
        ASSERT_EQ(VXS_inflate(z.inflater, back.data(), &size, packed.data(),
                              static_cast<int32_t>(packed.size())),
                  0);
        EXPECT_EQ(size, static_cast<int32_t>(in.size()));
        EXPECT_EQ(back, in);
    }
}

TEST(Zip, OutputIsPlainZlibFormat)
{
    Streams z;
    const auto in = sample(3000, 1);
    const auto packed = pack(z.deflater, in);
    std::vector<unsigned char> back(in.size());
    uLongf size = back.size();
    ASSERT_EQ(uncompress(back.data(), &size, packed.data(), packed.size()), Z_OK);
    EXPECT_EQ(back, in);
}

TEST(Zip, CorruptInputFailsLeavesTheSizeAndTheStreamStaysUsable)
{
    Streams z;
    const auto in = sample(4000, 2);
    auto packed = pack(z.deflater, in);
    auto corrupt = packed;
    corrupt[corrupt.size() / 2] ^= 0xFF;
    corrupt[corrupt.size() / 2 + 1] ^= 0x55;
    std::vector<unsigned char> back(in.size());
    int32_t size = static_cast<int32_t>(back.size());
    EXPECT_EQ(VXS_inflate(z.inflater, back.data(), &size, corrupt.data(),
                          static_cast<int32_t>(corrupt.size())),
              -1);
    EXPECT_EQ(size, static_cast<int32_t>(back.size()));
    size = static_cast<int32_t>(back.size());
    ASSERT_EQ(VXS_inflate(z.inflater, back.data(), &size, packed.data(),
                          static_cast<int32_t>(packed.size())),
              0);
    EXPECT_EQ(back, in);
}

TEST(Zip, TargetTooSmallFailsWithoutChangingTheSize)
{
    Streams z;
    const auto in = sample(4000, 3);
    std::vector<unsigned char> out(10);
    int32_t size = 10;
    EXPECT_EQ(VXS_deflate(z.deflater, out.data(), &size, in.data(), 4000), -1);
    EXPECT_EQ(size, 10);
    const auto packed = pack(z.deflater, in); /* still usable */
    std::vector<unsigned char> back(100);
    size = 100;
    EXPECT_EQ(VXS_inflate(z.inflater, back.data(), &size, packed.data(),
                          static_cast<int32_t>(packed.size())),
              -1);
}

TEST(Zip, RecordsOfTheOtherKindOrMissingGiveMinus66)
{
    Streams z;
    unsigned char buf[16];
    int32_t size = 16;
    EXPECT_EQ(VXS_deflate(z.inflater, buf, &size, buf, 4), -66);
    EXPECT_EQ(VXS_inflate(z.deflater, buf, &size, buf, 4), -66);
    EXPECT_EQ(VXS_deflate(nullptr, buf, &size, buf, 4), -66);
    EXPECT_EQ(VXS_deflate_end(z.inflater), -66);
    EXPECT_EQ(VXS_inflate_end(nullptr), -66);
    EXPECT_EQ(VXS_deflate_init(nullptr), -65);
}

}  // namespace
