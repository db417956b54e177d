/*
 * tests/db/oracle/dbsdo_tile_test.cpp
 *    Plan:
 *      SdoTileShape.*   codes of points, lines and areas worked out by hand on small grids:
 *                       borders and corners, lines through tiles that their envelope does not
 *                       explain, areas with interiors and holes, shapes beyond the bounds,
 *                       nil shapes, a shape with too many tiles
 *      SdoTiling.*      levels and bounds out of range, code sizes
 *      SdoTileCode.*    codes written and read back, wrong lengths and stray bits refused
 *
 *    The grids: bounds 0 .. 100 on both axes. Level 2: 4 x 4 tiles of 25, codes of one byte
 *    whose high nibble is row bit 1, column bit 1, row bit 0, column bit 0 (so (col 1, row 0)
 *    is 0001 = 0x10, (2, 1) is 0110 = 0x60, (3, 3) is 1111 = 0xF0). Level 3: 8 x 8 tiles of
 *    12.5, six bits, the low two zero.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "db/oracle/dbsdo_tile.h"
#include "tests/geom/geom_fixture.h"
#include "vx_codes.h"

using geomtest::Pts;
using geomtest::Shape;
using Codes = std::vector<unsigned char>;

namespace {

constexpr DB_SDO_TILING kLevel2{0, 100, 0, 100, 2};
constexpr DB_SDO_TILING kLevel3{0, 100, 0, 100, 3};

Codes tiles_of(const DB_SDO_TILING& t, const Shape& s)
{
    Codes codes;
    int32_t count = -1;
    EXPECT_EQ(db_sdo_tile_shape(t, s.p, &codes, &count), 0);
    EXPECT_EQ(codes.size(), static_cast<size_t>(count) * db_sdo_tile_code_size(t.level));
    return codes;
}

} // namespace

struct HandCase {
    const char* name;
    enum { kPoint, kLine, kArea } kind;
    Pts points;
    Codes expected;
};

TEST(SdoTileShape, HandWorkedCodesAtLevelTwo)
{
    const HandCase cases[] = {
        // (30, 10) lies in column 1 (25 .. 50), row 0.
        {"point inside a tile", HandCase::kPoint, {{30, 10}}, {0x10}},
        // x = 25 is the border of columns 0 and 1: both tiles hold it.
        {"point on a tile border", HandCase::kPoint, {{25, 10}}, {0x00, 0x10}},
        // (50, 50) is the corner of columns 1, 2 and rows 1, 2: (1,1) 0011, (2,1) 0110,
        // (1,2) 1001, (2,2) 1100.
        {"point on a tile corner", HandCase::kPoint, {{50, 50}}, {0x30, 0x60, 0x90, 0xC0}},
        // x = 100 is the outer border: only the last column.
        {"point on the outer border", HandCase::kPoint, {{100, 10}}, {0x50}},
        // Beyond the bounds: clamped to (100, 0), the tile (3, 0) = 0101.
        {"point beyond the bounds", HandCase::kPoint, {{150, -20}}, {0x50}},
        // Two points, each its own tile: (0, 0) and (3, 3).
        {"multipoint", HandCase::kPoint, {{5, 5}, {95, 95}}, {0x00, 0xF0}},
        // Along row 0 through every column: (0,0) 0000, (1,0) 0001, (2,0) 0100, (3,0) 0101.
        {"line along a row", HandCase::kLine, {{10, 10}, {90, 10}}, {0x00, 0x10, 0x40, 0x50}},
        // In tile units (0.4, 0.4) to (2.4, 1.4), slope 1/2: column 0 spans v 0.4 .. 0.7
        // (row 0), column 1 v 0.7 .. 1.2 (rows 0 and 1), column 2 v 1.2 .. 1.4 (row 1).
        // Its envelope would also hold (0, 1) 0x20 and (2, 0) 0x40.
        {"diagonal line", HandCase::kLine, {{10, 10}, {60, 35}}, {0x00, 0x10, 0x30, 0x60}},
        // Wholly right of the bounds, clamped onto x = 100: column 3, v 0.4 .. 2.4, rows 0 to
        // 2: (3,0) 0101, (3,1) 0111, (3,2) 1101.
        {"line beyond the bounds", HandCase::kLine, {{120, 10}, {130, 60}}, {0x50, 0x70, 0xD0}},
        // Tile units 1.2 .. 2.8: the four middle tiles.
        {"small square", HandCase::kArea, {{30, 30}, {70, 30}, {70, 70}, {30, 70}, {30, 30}},
         {0x30, 0x60, 0x90, 0xC0}},
        // Its ring touches the twelve outer tiles; the four middle ones are inside: all 16.
        {"large square", HandCase::kArea, {{10, 10}, {90, 10}, {90, 90}, {10, 90}, {10, 10}},
         {0x00, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0,
          0xE0, 0xF0}},
        // The hypotenuse u + v = 4 (tile units) meets tile (c, r) when c + r <= 4 <= c + r + 2:
        // (3,2) 1101, (2,3) 1110 and (3,3) 1111 lie beyond it; the other 13 are the triangle's.
        {"triangle", HandCase::kArea, {{0, 0}, {100, 0}, {0, 100}, {0, 0}},
         {0x00, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xA0, 0xB0, 0xC0}},
    };
    for (const HandCase& c : cases) {
        SCOPED_TRACE(c.name);
        Shape s(-1000);
        const int32_t rc = c.kind == HandCase::kPoint  ? geomtest::point(s, c.points)
                           : c.kind == HandCase::kLine ? geomtest::line(s, c.points)
                                                       : geomtest::polygon(s, c.points);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(tiles_of(kLevel2, s), c.expected);
    }
}

TEST(SdoTileShape, AreaWithHoleLeavesTheHolesInnerTilesOut)
{
    // Level 3, tiles of 12.5. Outer ring 1 .. 99 (tile units 0.08 .. 7.92) touches the 28
    // border tiles; the hole 20 .. 80 (1.6 .. 6.4) touches columns and rows 1 to 6 along its
    // ring, and the 16 tiles of columns and rows 2 to 5 lie wholly inside it: 64 - 16 = 48.
    Shape s(-1000);
    Pts pts = geomtest::box(1, 1, 99, 99);
    const Pts hole{{20, 20}, {20, 80}, {80, 80}, {80, 20}, {20, 20}};
    pts.insert(pts.end(), hole.begin(), hole.end());
    ASSERT_EQ(geomtest::polygon(s, pts), 0);
    const Codes codes = tiles_of(kLevel3, s);
    ASSERT_EQ(codes.size(), 48u);
    auto has = [&codes](uint32_t col, uint32_t row) {
        Codes one;
        db_sdo_tile_code(3, col, row, &one);
        for (unsigned char code : codes)
            if (code == one[0])
                return true;
        return false;
    };
    // Tile (3, 3): bits 0 0 1 1 1 1 -> 0x3C; not there. Tile (1, 1): 000011 -> 0x0C; there.
    EXPECT_FALSE(has(3, 3));
    EXPECT_TRUE(has(1, 1));
    EXPECT_TRUE(has(6, 6));
    EXPECT_TRUE(has(0, 7));
    Codes c33;
    db_sdo_tile_code(3, 3, 3, &c33);
    EXPECT_EQ(c33, Codes{0x3C});
}

TEST(SdoTileShape, CodesAreSortedUniqueAndAppended)
{
    // A ring that passes the same tiles twice still lists each once, in byte order, after
    // what the vector already held.
    Shape s(-1000);
    ASSERT_EQ(geomtest::line(s, {{10, 10}, {90, 10}, {90, 12}, {10, 12}}), 0);
    Codes codes{0xAB};
    int32_t count = 0;
    ASSERT_EQ(db_sdo_tile_shape(kLevel2, s.p, &codes, &count), 0);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(codes, (Codes{0xAB, 0x00, 0x10, 0x40, 0x50}));
}

TEST(SdoTileShape, NilShapeHasNoTiles)
{
    Shape s;
    Codes codes;
    int32_t count = -1;
    EXPECT_EQ(db_sdo_tile_shape(kLevel2, s.p, &codes, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(codes.empty());
}

TEST(SdoTileShape, TooManyTilesIsRefusedBeforeTheyAreMade)
{
    // 4096 x 4096 tiles under a square over the whole bounds: four times the bound.
    Shape s(-1000);
    ASSERT_EQ(geomtest::polygon(s, geomtest::box(0, 0, 100, 100)), 0);
    Codes codes;
    int32_t count = -1;
    EXPECT_EQ(db_sdo_tile_shape({0, 100, 0, 100, 12}, s.p, &codes, &count), VX_OUT_OF_SVMEM);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(codes.empty());
}

TEST(SdoTileShape, HighestLevelLongLine)
{
    // A diagonal across the whole bounds at level 16: through the 65536 diagonal tiles and,
    // at each exact corner it crosses, the two side tiles that touch it there.
    Shape s(-1000);
    ASSERT_EQ(geomtest::line(s, {{0, 0}, {65536, 65536}}), 0);
    Codes codes;
    int32_t count = 0;
    ASSERT_EQ(db_sdo_tile_shape({0, 65536, 0, 65536, 16}, s.p, &codes, &count), 0);
    EXPECT_EQ(count, 65536 + 2 * 65535);
    uint32_t col = 0, row = 0;
    ASSERT_EQ(db_sdo_tile_code_read({0, 100, 0, 100, 16}, codes.data() + codes.size() - 4, 4,
                                    &col, &row),
              0);
    EXPECT_EQ(col, 65535u);
    EXPECT_EQ(row, 65535u);
}

TEST(SdoTiling, LevelsAndBoundsOutOfRange)
{
    struct Case {
        DB_SDO_TILING t;
        int rc;
    };
    const Case cases[] = {
        {{0, 100, 0, 100, 1}, 0},
        {{0, 100, 0, 100, DB_SDO_TILE_LEVEL_MAX}, 0},
        {{0, 100, 0, 100, 0}, VX_INVALID_INDEX_PARAM},
        {{0, 100, 0, 100, DB_SDO_TILE_LEVEL_MAX + 1}, VX_INVALID_INDEX_PARAM},
        {{0, 100, 0, 100, -3}, VX_INVALID_INDEX_PARAM},
        {{100, 100, 0, 100, 2}, VX_NORM_DIM_PARAMS_CORRUPT},
        {{0, 100, 50, 10, 2}, VX_NORM_DIM_PARAMS_CORRUPT},
        {{0, 1e308 * 10, 0, 100, 2}, VX_NORM_DIM_PARAMS_CORRUPT},
        {{-1.7e308, 1.7e308, 0, 100, 2}, VX_NORM_DIM_PARAMS_CORRUPT},
    };
    Shape s(-1000);
    ASSERT_EQ(geomtest::point(s, {{30, 10}}), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t.level);
        EXPECT_EQ(db_sdo_tiling_check(c.t), c.rc);
        Codes codes;
        int32_t count = -1;
        EXPECT_EQ(db_sdo_tile_shape(c.t, s.p, &codes, &count), c.rc);
        if (c.rc != 0) {
            EXPECT_TRUE(codes.empty());
        }
    }
    EXPECT_EQ(db_sdo_tile_code_size(1), 1u);
    EXPECT_EQ(db_sdo_tile_code_size(4), 1u);
    EXPECT_EQ(db_sdo_tile_code_size(5), 2u);
    EXPECT_EQ(db_sdo_tile_code_size(16), 4u);
    EXPECT_EQ(db_sdo_tile_code_size(17), 0u);
    EXPECT_EQ(db_sdo_tile_code_size(0), 0u);
}

TEST(SdoTileCode, ReadBackAndRefusals)
{
    uint32_t col = 99, row = 99;
    const unsigned char c21[] = {0x60};
    ASSERT_EQ(db_sdo_tile_code_read(kLevel2, c21, 1, &col, &row), 0);
    EXPECT_EQ(col, 2u);
    EXPECT_EQ(row, 1u);

    // Level 5: ten bits over two bytes. Tile (col 21 = 10101, row 10 = 01010): pairs (r, c)
    // 01 10 01 10 01 -> 0110 0110 01 -> 0x66 0x40.
    Codes code;
    db_sdo_tile_code(5, 21, 10, &code);
    EXPECT_EQ(code, (Codes{0x66, 0x40}));
    ASSERT_EQ(db_sdo_tile_code_read({0, 1, 0, 1, 5}, code.data(), code.size(), &col, &row), 0);
    EXPECT_EQ(col, 21u);
    EXPECT_EQ(row, 10u);

    struct Bad {
        const char* name;
        Codes bytes;
    };
    const Bad bad[] = {
        {"empty", {}},
        {"one byte short", {0x66}},
        {"one byte long", {0x66, 0x40, 0x00}},
        {"a bit beyond the level", {0x66, 0x41}},
        {"the last unused bit", {0x66, 0x60}},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        col = row = 7;
        EXPECT_EQ(db_sdo_tile_code_read({0, 1, 0, 1, 5}, b.bytes.data(), b.bytes.size(), &col,
                                        &row),
                  VX_INVALID_PARAM_VALUE);
        EXPECT_EQ(col, 7u);
    }
    const unsigned char one[] = {0x10};
    EXPECT_EQ(db_sdo_tile_code_read({0, 1, 0, 1, 17}, one, 1, &col, &row), VX_INVALID_INDEX_PARAM);
    EXPECT_EQ(db_sdo_tile_code_read(kLevel2, one, 1, nullptr, &row), VX_INVALID_POINTER);
}

TEST(SdoTileCode, EveryTileRoundTripsAtEveryLowLevel)
{
    for (int32_t level = 1; level <= 6; ++level) {
        const uint32_t n = uint32_t{1} << level;
        for (uint32_t r = 0; r < n; ++r)
            for (uint32_t c = 0; c < n; ++c) {
                Codes code;
                db_sdo_tile_code(level, c, r, &code);
                uint32_t col = 0, row = 0;
                ASSERT_EQ(db_sdo_tile_code_read({0, 1, 0, 1, level}, code.data(), code.size(),
                                                &col, &row),
                          0);
                ASSERT_EQ(col, c);
                ASSERT_EQ(row, r);
            }
    }
}
