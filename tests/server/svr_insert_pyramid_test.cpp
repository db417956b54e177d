/*
 * tests/server/svr_insert_pyramid_test.cpp
 *    The tile arithmetic and the pyramid of raster bands, without a database.
 *
 *    RasterAutoLevels     - levels chosen from the image size, the smaller side capping them
 *    RasterTileOfOffset   - rounding half away from zero, blocks rounded down left of the origin
 *    RasterCopyPixel      - whole-byte and sub-byte pixels, refused depths and indices
 *    ReceivedTileCheck    - a loaded tile's level, pixel type and place against its band, the
 *                           band's first pixel inside its block and off the grid's origin
 *    MergeFixture         - NoData pixels of a received tile taken from the stored tile
 *    RasterResample       - the three methods on small windows of several pixel types
 *    PyramidFixture       - levels built through an in-memory tile store: tile counts, the
 *                           first pixel inside its block, NoData tiles left out, the bicubic
 *                           window sliding along a row, several bands, compression
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "common/comp_pixels.h"
#include "common/pixel_io.h"
#include "server/svr_insert.h"
#include "server/svr_insert_int.h"
#include "vx_codes.h"

namespace {

/* ---- a received tile against its band ---- */

TEST(ReceivedTileCheck, TakesLevelZeroTilesOfTheBandsTypeInsideItsTiles)
{
    VX_RASBANDINFO band{};
    band.band_width = 40; /* 3 x 2 tiles of 16 x 16 when the band starts on the grid */
    band.band_height = 30;
    band.block_width = 16;
    band.block_height = 16;
    band.band_types = 64 << 16;
    band.extent = {0.0, 0.0, 39.0, 29.0};
    band.block_origin_x = 0.0;
    band.block_origin_y = 29.0;
    VX_RASBANDINFO shifted = band; /* first pixel 20 right, 10 down of the grid's origin */
    shifted.extent = {20.0, -10.0, 59.0, 19.0};
    struct Case {
        const VX_RASBANDINFO* band;
        int32_t row, column, level, type;
        int32_t code;
    } cases[] = {
        {&band, 0, 0, 0, 64 << 16, 0},
        {&band, 1, 2, 0, 64 << 16 | 1 << 10, 0},  /* compression bits aside */
        {&band, 2, 0, 0, 64 << 16, VX_INVALID_RASTER_DATA},
        {&band, 0, 3, 0, 64 << 16, VX_INVALID_RASTER_DATA},
        {&band, -1, 0, 0, 64 << 16, VX_INVALID_RASTER_DATA},
        {&band, 0, 0, 1, 64 << 16, VX_INVALID_RASTER_DATA},
        {&band, 0, 0, 0, 128 << 16, VX_INVALID_RASTER_DATA},
        {&shifted, 0, 1, 0, 64 << 16, 0},  /* 20 + 40 pixels: tile columns 1 to 3 */
        {&shifted, 0, 3, 0, 64 << 16, 0},
        {&shifted, 0, 0, 0, 64 << 16, VX_INVALID_RASTER_DATA},
        {&shifted, 1, 3, 0, 64 << 16, 0},
        {&shifted, 2, 3, 0, 64 << 16, 0},  /* 10 + 30 pixels: tile rows 0 to 2 */
        {&shifted, 3, 3, 0, 64 << 16, VX_INVALID_RASTER_DATA},
    };
    for (const Case& c : cases) {
        RASTER_TILE tile{};
        tile.row_nbr = c.row;
        tile.col_nbr = c.column;
        tile.rrd_factor = c.level;
        tile.pixel_type = c.type;
        EXPECT_EQ(S_raster_check_received_tile(c.band, &tile), c.code)
            << c.row << "," << c.column << " level " << c.level;
    }
}

/* ---- automatic levels ---- */

TEST(RasterAutoLevels, FollowTheImageSizeCappedByTheSmallerSide)
{
    struct Case {
        int32_t width, height, levels;
    } cases[] = {
        {1000, 1000, 4}, {1024, 1024, 4}, {1025, 1025, 3}, {5000, 100, 5},
        {100000, 64, 5}, {64, 64, 1},     {0, 0, 1},       {102401, 102401, 8},
        {10240, 10240, 6}, {200, 100000, 6},
    };
    for (const Case& c : cases) {
        int32_t levels = -7;
        EXPECT_EQ(S_raster_auto_pyramid_levels(c.width, c.height, &levels), 0);
        EXPECT_EQ(levels, c.levels) << c.width << " x " << c.height;
    }
    EXPECT_EQ(S_raster_auto_pyramid_levels(10, 10, nullptr), VX_INVALID_POINTER);
}

/* ---- block of an offset ---- */

TEST(RasterTileOfOffset, RoundsHalfAwayFromZeroAndBlocksDown)
{
    struct Case {
        double dx, dy, cell;
        int32_t column, row;
    } cases[] = {
        {0, 0, 1, 0, 0},          {255.4, 255.4, 1, 0, 0},  {255.5, 255.5, 1, 1, 1},
        {-0.4, -0.4, 1, 0, 0},    {-0.5, -0.5, 1, -1, -1},  {-256, -256, 1, -1, -1},
        {-256.5, 0, 1, -2, 0},    {1024, 2048, 2, 2, 4},    {511.9, -1, 2, 1, -1},
    };
    for (const Case& c : cases) {
        int32_t column = 99, row = 99;
        EXPECT_EQ(S_raster_tile_of_offset(c.dx, c.dy, 256, 256, c.cell, c.cell, &column, &row),
                  0);
        EXPECT_EQ(column, c.column) << c.dx;
        EXPECT_EQ(row, c.row) << c.dy;
    }
    int32_t column = 0, row = 0;
    EXPECT_EQ(S_raster_tile_of_offset(1, 1, 256, 256, 0, 1, &column, &row),
              VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(S_raster_tile_of_offset(1, 1, 0, 256, 1, 1, &column, &row), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(S_raster_tile_of_offset(1, 1, 256, 256, 1, 1, nullptr, &row), VX_INVALID_POINTER);
}

/* ---- pixel copy ---- */

TEST(RasterCopyPixel, CopiesWholeBytePixels)
{
    const unsigned char source[6] = {1, 2, 3, 4, 5, 6};
    unsigned char target[6] = {};
    ASSERT_EQ(S_raster_copy_pixel(target, source, 1, 16, 3), 0);
    EXPECT_EQ(std::vector<unsigned char>(target, target + 6),
              (std::vector<unsigned char>{0, 0, 3, 4, 0, 0}));
}

TEST(RasterCopyPixel, SubBytePixelsTakeTheSourceBitsClearedOnesToo)
{
    /* 4-bit pixels: index 1 is the low nibble of byte 0 */
    const unsigned char source[2] = {0x00, 0x50};
    unsigned char target[2] = {0xAF, 0xFF};
    ASSERT_EQ(S_raster_copy_pixel(target, source, 1, 4, 4), 0);
    EXPECT_EQ(target[0], 0xA0);
    ASSERT_EQ(S_raster_copy_pixel(target, source, 2, 4, 4), 0);
    EXPECT_EQ(target[1], 0x5F);
    /* 1-bit pixels */
    const unsigned char bits = 0x40;
    unsigned char out = 0x80;
    ASSERT_EQ(S_raster_copy_pixel(&out, &bits, 0, 1, 8), 0);
    ASSERT_EQ(S_raster_copy_pixel(&out, &bits, 1, 1, 8), 0);
    EXPECT_EQ(out, 0x40);
}

TEST(RasterCopyPixel, RefusesOddDepthsAndIndicesOutsideTheTile)
{
    unsigned char a[8] = {}, b[8] = {};
    EXPECT_EQ(S_raster_copy_pixel(a, b, 0, 12, 4), VX_OPERATION_FAILED);
    EXPECT_EQ(S_raster_copy_pixel(a, b, 4, 8, 4), VX_OPERATION_FAILED);
    EXPECT_EQ(S_raster_copy_pixel(a, b, -1, 8, 4), VX_OPERATION_FAILED);
}

/* ---- merge ---- */

/* A 4 x 2 tile of 8-bit pixels: P = 8, M = 1. */
constexpr int32_t kW = 4, kH = 2, kP = 8, kM = 1;

struct MergeFixture : testing::Test {
    VXS_raster_bitmap* stored_bitmap = nullptr;
    VXS_raster_bitmap* received_bitmap = nullptr;
    ~MergeFixture() override
    {
        VXS_raster_bitmap_destroy(stored_bitmap, 0);
        VXS_raster_bitmap_destroy(received_bitmap, 0);
    }
    int32_t merge(const std::vector<unsigned char>& stored, std::vector<unsigned char>* received)
    {
        tile.pixels = received->data();
        tile.data_length = static_cast<int32_t>(received->size());
        return S_raster_merge_tile(stored.data(), static_cast<int32_t>(stored.size()), &tile, kW,
                                   kH, &stored_bitmap, &received_bitmap, 8, kP, kM);
    }
    RASTER_TILE tile{};
};

TEST_F(MergeFixture, ReceivedTileWithoutMaskReplacesTheStoredOne)
{
    std::vector<unsigned char> stored{9, 9, 9, 9, 9, 9, 9, 9, 0x00};
    std::vector<unsigned char> received{1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(merge(stored, &received), 0);
    EXPECT_EQ(tile.data_length, kP);
    EXPECT_EQ(received, (std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(MergeFixture, CompleteStoredTileFillsEveryNoDataPixelAndDropsTheMask)
{
    std::vector<unsigned char> stored{10, 20, 30, 40, 50, 60, 70, 80};
    std::vector<unsigned char> received{1, 0, 3, 0, 0, 6, 7, 0, 0xA6}; /* 1010 0110 */
    ASSERT_EQ(merge(stored, &received), 0);
    EXPECT_EQ(tile.data_length, kP);
    EXPECT_EQ(std::vector<unsigned char>(received.begin(), received.begin() + kP),
              (std::vector<unsigned char>{1, 20, 3, 40, 50, 6, 7, 80}));
}

TEST_F(MergeFixture, MaskedTilesJoinTheirData)
{
    std::vector<unsigned char> stored{0, 20, 0, 0, 0, 0, 0, 0, 0x40};   /* pixel 1 only */
    std::vector<unsigned char> received{1, 0, 0, 0, 0, 0, 0, 0, 0x80}; /* pixel 0 only */
    ASSERT_EQ(merge(stored, &received), 0);
    EXPECT_EQ(tile.data_length, kP + kM);
    EXPECT_EQ(received, (std::vector<unsigned char>{1, 20, 0, 0, 0, 0, 0, 0, 0xC0}));

    /* a second merge through the same bitmaps: the mask fills, the tile loses it */
    std::vector<unsigned char> rest{0, 0, 33, 44, 55, 66, 77, 88, 0x3F};
    std::vector<unsigned char> again = received;
    ASSERT_EQ(merge(rest, &again), 0);
    EXPECT_EQ(tile.data_length, kP);
    EXPECT_EQ(std::vector<unsigned char>(again.begin(), again.begin() + kP),
              (std::vector<unsigned char>{1, 20, 33, 44, 55, 66, 77, 88}));
}

TEST_F(MergeFixture, TilesOfNeitherLengthAreRefused)
{
    std::vector<unsigned char> good{0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<unsigned char> short_tile{1, 2, 3};
    EXPECT_EQ(merge(good, &short_tile), VX_OPERATION_FAILED);
    std::vector<unsigned char> received = good;
    EXPECT_EQ(merge(short_tile, &received), VX_OPERATION_FAILED);
}

/* ---- resampling ---- */

/* A window of 2 x 2 (or 4 x 4) tiles of bw x bh pixels of one pixel type, built from a
 * function of the doubled-space pixel (X, Y) and a validity predicate. */
struct TestWindow {
    int32_t bw, bh, code, across, shift;
    int32_t p, m, s;
    std::vector<unsigned char> area;
    unsigned char* slots[16] = {};
    VXS_raster_bitmap* bitmaps[16] = {};
    std::vector<unsigned char> out;
    VXS_raster_bitmap* out_mask = nullptr;
    RASTER_TILE tile{};

    TestWindow(int32_t w, int32_t h, int32_t pixel_code, int32_t n)
        : bw(w), bh(h), code(pixel_code), across(n), shift(n == 4 ? 1 : 0)
    {
        const int32_t depth = code >> 3;
        p = (bw * bh * depth + 7) / 8;
        m = (bw * bh + 7) / 8;
        s = p + m;
        area.assign(static_cast<size_t>(s) * 16, 0);
        for (int32_t i = 0; i < n * n; ++i) {
            slots[i] = area.data() + static_cast<size_t>(i) * s;
            bitmaps[i] = VXS_raster_bitmap_create(bw, bh, slots[i] + p, 0, 0);
        }
        out.assign(static_cast<size_t>(s), 0xEE);
        out_mask = VXS_raster_bitmap_create(bw, bh, out.data() + p, 0, 0);
        tile.pixels = out.data();
    }
    ~TestWindow()
    {
        for (VXS_raster_bitmap* b : bitmaps)
            VXS_raster_bitmap_destroy(b, 0);
        VXS_raster_bitmap_destroy(out_mask, 0);
    }
    template <typename Value, typename Valid>
    void fill(Value value, Valid valid)
    {
        const VXS_PIXEL_WRITER write = S_raster_pixel_writer(code);
        for (int32_t row = 0; row < across; ++row)
            for (int32_t col = 0; col < across; ++col)
                for (int32_t y = 0; y < bh; ++y)
                    for (int32_t x = 0; x < bw; ++x) {
                        const int32_t X = (col - shift) * bw + x, Y = (row - shift) * bh + y;
                        const int32_t i = row * across + col;
                        write(slots[i], y * bw + x, value(X, Y));
                        VXS_raster_bitmap_set(bitmaps[i], x, y, valid(X, Y) ? 1 : 0);
                    }
    }
    int32_t run(SVR_RESAMPLER resample, int32_t* all_valid)
    {
        return resample(bw, bh, &tile, slots, bitmaps, out_mask, all_valid, p, m,
                        S_raster_pixel_reader(code), S_raster_pixel_writer(code));
    }
    double at(int32_t x, int32_t y) const
    {
        double v = 0;
        S_raster_pixel_reader(code)(out.data(), y * bw + x, &v);
        return v;
    }
    bool valid_at(int32_t x, int32_t y) const { return VXS_raster_bitmap_test(out_mask, x, y); }
};

struct Method {
    const char* name;
    SVR_RESAMPLER resample;
    int32_t across;
};
const Method kMethods[] = {{"nearest", S_resample_nearest, 2},
                           {"bilinear", S_resample_bilinear, 2},
                           {"bicubic", S_resample_bicubic, 4}};

TEST(RasterResample, ConstantImageKeepsItsValueForEveryMethodAndPixelType)
{
    for (const Method& method : kMethods) {
        for (int32_t code : {64, 129, 258, 512}) {
            TestWindow w(4, 4, code, method.across);
            w.fill([](int32_t, int32_t) { return 37.0; }, [](int32_t, int32_t) { return true; });
            int32_t all_valid = 0;
            ASSERT_EQ(w.run(method.resample, &all_valid), 0);
            EXPECT_EQ(all_valid, 1) << method.name << " " << code;
            for (int32_t y = 0; y < 4; ++y)
                for (int32_t x = 0; x < 4; ++x)
                    EXPECT_NEAR(w.at(x, y), 37.0, 1e-9) << method.name << " " << code;
        }
    }
}

TEST(RasterResample, OneValidPixelUnderTheOutputGivesItsValueForEveryMethod)
{
    for (const Method& method : kMethods) {
        TestWindow w(2, 2, 128, method.across);
        /* output (1, 0) covers source pixels (2..3, 0..1); only (2, 1) has data */
        w.fill([](int32_t X, int32_t Y) { return X == 2 && Y == 1 ? 500.0 : 9.0; },
               [](int32_t X, int32_t Y) { return X == 2 && Y == 1; });
        int32_t all_valid = 1;
        ASSERT_EQ(w.run(method.resample, &all_valid), 0);
        EXPECT_EQ(all_valid, 0) << method.name;
        EXPECT_TRUE(w.valid_at(1, 0)) << method.name;
        EXPECT_DOUBLE_EQ(w.at(1, 0), 500.0) << method.name;
        EXPECT_FALSE(w.valid_at(0, 0)) << method.name;
        EXPECT_DOUBLE_EQ(w.at(0, 0), 0.0) << method.name;
    }
}

TEST(RasterResample, BicubicGivesNoDataWhenOnlyOuterPixelsHoldData)
{
    TestWindow w(2, 2, 64, 4);
    /* output (0, 0) reads X, Y from -1 to 2; the centre is 0..1; data only at X = -1 */
    w.fill([](int32_t, int32_t) { return 50.0; }, [](int32_t X, int32_t) { return X == -1; });
    int32_t all_valid = 1;
    ASSERT_EQ(w.run(S_resample_bicubic, &all_valid), 0);
    EXPECT_FALSE(w.valid_at(0, 0));
    EXPECT_EQ(all_valid, 0);
}

TEST(RasterResample, NearestPrefersTheLowerRightPixel)
{
    TestWindow w(2, 2, 65, 2);
    w.fill([](int32_t X, int32_t Y) { return static_cast<double>(10 * Y + X - 50); },
           [](int32_t, int32_t) { return true; });
    int32_t all_valid = 0;
    ASSERT_EQ(w.run(S_resample_nearest, &all_valid), 0);
    EXPECT_DOUBLE_EQ(w.at(0, 0), 11 - 50);
    EXPECT_DOUBLE_EQ(w.at(1, 1), 33 - 50);
}

TEST(RasterResample, BilinearAveragesRowsOfValidPixels)
{
    TestWindow w(1, 1, 258, 2);
    /* output (0, 0): row 0 holds (0, 0) = 10 only, row 1 holds 20 and 40 */
    w.fill([](int32_t X, int32_t Y) { return Y == 0 ? 10.0 : X == 0 ? 20.0 : 40.0; },
           [](int32_t X, int32_t Y) { return !(X == 1 && Y == 0); });
    int32_t all_valid = 0;
    ASSERT_EQ(w.run(S_resample_bilinear, &all_valid), 0);
    EXPECT_DOUBLE_EQ(w.at(0, 0), (10.0 + 30.0) / 2);
    EXPECT_EQ(all_valid, 1);
}

TEST(RasterResample, BicubicWeighsAGradientByTheBSpline)
{
    TestWindow w(2, 2, 512, 4);
    /* a linear ramp along X: the spline of a symmetric window returns its centre, X = 2x + 0.5 */
    w.fill([](int32_t X, int32_t) { return 3.0 * X; }, [](int32_t, int32_t) { return true; });
    int32_t all_valid = 0;
    ASSERT_EQ(w.run(S_resample_bicubic, &all_valid), 0);
    EXPECT_NEAR(w.at(0, 0), 1.5, 1e-12);
    EXPECT_NEAR(w.at(1, 1), 3.0 * 2.5, 1e-12);
    /* a step: invalid pixels of a row take its first valid value */
    TestWindow v(1, 1, 512, 4);
    v.fill([](int32_t X, int32_t) { return X <= 0 ? 48.0 : 96.0; },
           [](int32_t X, int32_t) { return X != 2; });
    ASSERT_EQ(v.run(S_resample_bicubic, &all_valid), 0);
    /* row: X = -1 (48, weight 1/48), 0 (48, 23/48), 1 (96, 23/48), 2 -> first valid 48 (1/48) */
    EXPECT_NEAR(v.at(0, 0), (48.0 + 23 * 48.0 + 23 * 96.0 + 48.0) / 48, 1e-9);
}

/* ---- pyramid levels through an in-memory store ---- */

using TileKey = std::tuple<int32_t, int32_t, int32_t, int32_t>; /* band, level, row, column */

struct MemoryStore {
    std::map<TileKey, std::vector<unsigned char>> tiles;
    std::vector<unsigned char> fetched;
    int32_t fail_insert_at_level = -1;

    static int32_t fetch(void* c, int32_t band, int32_t level, int32_t row, int32_t column,
                         unsigned char** data, int32_t* length)
    {
        auto* self = static_cast<MemoryStore*>(c);
        const auto it = self->tiles.find({band, level, row, column});
        if (it == self->tiles.end()) {
            *data = nullptr;
            *length = 0;
            return 0;
        }
        self->fetched = it->second;
        *data = self->fetched.data();
        *length = static_cast<int32_t>(self->fetched.size());
        return 0;
    }
    static int32_t insert(void* c, int32_t band, int32_t row, int32_t column, int32_t level,
                          unsigned char* buffer, int32_t length)
    {
        auto* self = static_cast<MemoryStore*>(c);
        if (level == self->fail_insert_at_level)
            return VX_DBMS_ERROR;
        self->tiles[{band, level, row, column}].assign(buffer + 4, buffer + 4 + length);
        return 0;
    }
    SVR_TILE_STORE store() { return {this, fetch, insert}; }
    int32_t count(int32_t band, int32_t level) const
    {
        int32_t n = 0;
        for (const auto& [key, data] : tiles)
            n += std::get<0>(key) == band && std::get<1>(key) == level ? 1 : 0;
        return n;
    }
};

struct PyramidFixture : testing::Test {
    MemoryStore memory;
    VX_RASBANDINFO band{};
    VX_RASTERATTR attr{};
    std::vector<unsigned char> tile_buffer;

    /* A band of width x height pixels of pixel type code in bw x bw blocks, whose first pixel
     * lies offset pixels right of its block origin; cells of 1 unit. */
    void make_band(int32_t id, int32_t width, int32_t height, int32_t bw, int32_t code,
                   int32_t levels, int32_t method, int32_t offset, int32_t compression = 0)
    {
        band.rasterband_id = id;
        band.band_width = width;
        band.band_height = height;
        band.block_width = bw;
        band.block_height = bw;
        band.band_types = code << 16 | compression << 10;
        band.band_flags = levels << 16 | method;
        band.block_origin_x = 1000 - offset;
        band.block_origin_y = 5000;
        band.extent = {1000, 5000.0 - (height - 1), 1000.0 + (width - 1), 5000};
        attr.pyramid_levels = levels;
        attr.interpolation = method;
        const int32_t s = (bw * bw * (code >> 3) + 7) / 8 + (bw * bw + 7) / 8;
        tile_buffer.assign(static_cast<size_t>(s * 1.01 + 12.5) + 20, 0);
    }
    /* Level-0 tiles of constant value for every block of the band, but those skip names. */
    void store_level0(double value, bool (*skip)(int32_t row, int32_t column) = nullptr)
    {
        store_level0_by([value](int32_t, int32_t) { return value; }, skip);
    }
    template <typename Value>
    void store_level0_by(Value value, bool (*skip)(int32_t row, int32_t column) = nullptr)
    {
        SVR_TILE_GEOMETRY g{};
        ASSERT_EQ(S_raster_tile_geometry(&band, &g), 0);
        const int32_t across = (band.band_width + g.offset_x + g.block_width - 1) / g.block_width;
        const int32_t down = (band.band_height + g.offset_y + g.block_height - 1) / g.block_height;
        for (int32_t r = 0; r < down; ++r)
            for (int32_t c = 0; c < across; ++c) {
                if (skip != nullptr && skip(r, c))
                    continue;
                std::vector<unsigned char> data(static_cast<size_t>(g.tile_bytes) * 2);
                for (int32_t i = 0; i < g.block_width * g.block_height; ++i)
                    S_raster_pixel_writer(g.pixel_type)(data.data(), i, value(r, c));
                int32_t length = g.pixel_bytes;
                std::vector<unsigned char> scratch(data.size());
                VXS_ZIP_STREAM* deflater = nullptr;
                if (zyl_raster::compression_kind(band.band_types) != 0) {
                    ASSERT_EQ(VXS_deflate_init(&deflater), 0);
                }
                ASSERT_EQ(VXS_pixel_data_encode(data.data(), &length, g.pixel_bytes,
                                                band.band_types, scratch.data(),
                                                static_cast<int32_t>(scratch.size()), deflater),
                          0);
                if (deflater != nullptr)
                    VXS_deflate_end(deflater);
                data.resize(static_cast<size_t>(length));
                memory.tiles[{band.rasterband_id, 0, g.first_row + r, g.first_column + c}] = data;
            }
    }
    int32_t build(const VX_RASBANDINFO* bands, int32_t count)
    {
        return S_raster_build_pyramid_levels(memory.store(), bands, count, &attr,
                                             tile_buffer.data(),
                                             static_cast<int32_t>(tile_buffer.size()));
    }
    /* The decoded pixel 0 of a stored tile, and its decoded length. */
    double first_pixel(const TileKey& key, int32_t* length)
    {
        SVR_TILE_GEOMETRY g{};
        S_raster_tile_geometry(&band, &g);
        const std::vector<unsigned char>& stored = memory.tiles.at(key);
        std::vector<unsigned char> out(static_cast<size_t>(g.tile_bytes));
        std::vector<unsigned char> scratch(static_cast<size_t>(g.tile_bytes) * 2);
        VXS_ZIP_STREAM* inflater = nullptr;
        VXS_inflate_init(&inflater);
        *length = static_cast<int32_t>(stored.size());
        EXPECT_EQ(VXS_pixel_data_decode(stored.data(), length, out.data(), g.tile_bytes,
                                        g.pixel_bytes, band.band_types, scratch.data(),
                                        static_cast<int32_t>(scratch.size()), inflater),
                  0);
        VXS_inflate_end(inflater);
        double v = 0;
        S_raster_pixel_reader(g.pixel_type)(out.data(), 0, &v);
        return v;
    }
};

TEST_F(PyramidFixture, HalvesEachLevelDownToTheLevelsOfTheBand)
{
    make_band(7, 1000, 1000, 256, 64, 3, 1, 0);
    store_level0(42);
    ASSERT_EQ(memory.count(7, 0), 16);
    ASSERT_EQ(build(&band, 1), 0);
    EXPECT_EQ(memory.count(7, 1), 4);
    EXPECT_EQ(memory.count(7, 2), 1);
    EXPECT_EQ(memory.count(7, 3), 1);
    EXPECT_EQ(memory.count(7, 4), 0);
    int32_t length = 0;
    EXPECT_DOUBLE_EQ(first_pixel({7, 3, 0, 0}, &length), 42);
    /* level 3 covers 125 x 125 pixels of its 256 x 256 tile: the rest is NoData */
    EXPECT_EQ(length, 256 * 256 + 256 * 256 / 8);
    EXPECT_DOUBLE_EQ(first_pixel({7, 1, 0, 0}, &length), 42);
    EXPECT_EQ(length, 256 * 256); /* level 1 tile (0, 0) is full: stored without its mask */
}

TEST_F(PyramidFixture, FirstPixelInsideItsBlockWidensLevelZero)
{
    /* ox = 100: level 0 covers 1100 pixels across in 5 blocks, level 1 550 in 3 */
    make_band(3, 1000, 1000, 256, 128, 1, 2, 100);
    store_level0(1234);
    ASSERT_EQ(memory.count(3, 0), 20);
    ASSERT_EQ(build(&band, 1), 0);
    EXPECT_EQ(memory.count(3, 1), 3 * 2);
    int32_t length = 0;
    EXPECT_DOUBLE_EQ(first_pixel({3, 1, 1, 2}, &length), 1234);
}

TEST_F(PyramidFixture, OutputTilesWithoutDataAreNotStoredAndTheRowGoesOn)
{
    /* 6 x 2 level-0 blocks of 4 pixels; blocks of columns 2 and 3 are missing, so level-1
       tile 1 has no data in its centre for any method */
    for (int32_t method = 1; method <= 3; ++method) {
        memory.tiles.clear();
        make_band(5, 24, 8, 4, 64, 1, method, 0);
        store_level0(9, [](int32_t, int32_t c) { return c == 2 || c == 3; });
        ASSERT_EQ(build(&band, 1), 0);
        EXPECT_EQ(memory.count(5, 1), 2) << method;
        EXPECT_TRUE(memory.tiles.count({5, 1, 0, 0})) << method;
        EXPECT_FALSE(memory.tiles.count({5, 1, 0, 1})) << method;
        EXPECT_TRUE(memory.tiles.count({5, 1, 0, 2})) << method;
    }
}

TEST_F(PyramidFixture, BicubicWindowSlidingRightKeepsTheTilesToItsLeft)
{
    /* four level-0 tiles of 4 x 4 doubles in a row, tile c holding 10 (c + 1) everywhere */
    make_band(8, 16, 4, 4, 512, 1, 3, 0);
    store_level0_by([](int32_t, int32_t c) { return 10.0 * (c + 1); });
    ASSERT_EQ(build(&band, 1), 0);
    ASSERT_EQ(memory.count(8, 1), 2);
    /* level-1 tile 1, pixel 0 reads X = 7 .. 10: the last pixel of tile 1 (20), then tile 2
       (30) three times; rows above the raster take the first row's value */
    int32_t length = 0;
    EXPECT_NEAR(first_pixel({8, 1, 0, 1}, &length), (20.0 + 47 * 30.0) / 48, 1e-9);
    EXPECT_NEAR(first_pixel({8, 1, 0, 0}, &length), 10.0, 1e-9);
}

TEST_F(PyramidFixture, BuildsEveryBandOfTheListAndCompressedTiles)
{
    make_band(11, 300, 200, 64, 129, 2, 3, 0, 1);
    store_level0(-77);
    VX_RASBANDINFO bands[2] = {band, band};
    bands[1].rasterband_id = 12;
    band.rasterband_id = 12;
    store_level0(-77);
    ASSERT_EQ(build(bands, 2), 0);
    for (int32_t id : {11, 12}) {
        EXPECT_EQ(memory.count(id, 1), 3 * 2) << id;
        EXPECT_EQ(memory.count(id, 2), 2 * 1) << id;
    }
    int32_t length = 0;
    EXPECT_DOUBLE_EQ(first_pixel({12, 2, 0, 1}, &length), -77);
}

TEST_F(PyramidFixture, RefusesLevelsOrMethodsTheRecordDoesNotAskFor)
{
    make_band(1, 100, 100, 32, 64, 2, 1, 0);
    attr.pyramid_levels = 3;
    EXPECT_EQ(build(&band, 1), VX_INVALID_PARAM_VALUE);
    attr.pyramid_levels = 2;
    attr.interpolation = 2;
    EXPECT_EQ(build(&band, 1), VX_INVALID_PARAM_VALUE);
    band.band_flags = 2 << 16;
    attr.interpolation = 0;
    EXPECT_EQ(build(&band, 1), VX_INVALID_PARAM_VALUE);
    attr.pyramid_levels = 0;
    EXPECT_EQ(build(&band, 1), 0); /* nothing asked: nothing built */
    EXPECT_TRUE(memory.tiles.empty());
}

TEST_F(PyramidFixture, StoreFailureEndsTheBuildWithItsCode)
{
    make_band(2, 100, 100, 32, 64, 2, 1, 0);
    store_level0(1);
    memory.fail_insert_at_level = 2;
    EXPECT_EQ(build(&band, 1), VX_DBMS_ERROR);
    EXPECT_EQ(memory.count(2, 1), 4); /* stored before the failure: the caller's to undo */
}

}  // namespace
