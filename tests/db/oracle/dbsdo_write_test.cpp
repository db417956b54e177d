/*
 * tests/db/oracle/dbsdo_write_test.cpp
 *    The rows of normalized layers without a database: shapes split into elements and rows of
 *    k points (every column of every row compared), the arrays written when full, the
 *    element types, the statement texts, the points of decoded shapes, the part buffer's
 *    growth and the written bounds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <string>
#include <vector>

#include "db/oracle/dbsdo_misc.h"
#include "db/oracle/dbsdo_write.h"
#include "geom/qmgeom.h"
#include "tests/common/shape_fixture.h"
#include "vx_codes.h"

namespace {

/* Row arrays of the given form, as db_sdo_alloc_row_arrays leaves them. */
DB_SDO_ROW_ARRAYS arrays(int32_t k, int32_t rows, bool z, bool m)
{
    // The empty braces also value-initialise what is not set below, row_count among them, so
    // filling starts at row 0.
    DB_SDO_ROW_ARRAYS r{};
    const auto n = static_cast<size_t>(rows);
    const auto kk = static_cast<size_t>(k);
    r.gid.assign(n, 0);
    r.eseq.assign(n, 0);
    r.seq.assign(n, 0);
    r.etype.assign(n, 0);
    r.x.assign(kk, std::vector<double>(n));
    r.y.assign(kk, std::vector<double>(n));
    // Indicators start at -1, so a pair that nothing was stored in reads as NULL in row_text and
    // not as the point 0 0.
    r.xy_ind.assign(kk, std::vector<int16_t>(n, -1));
    // The Z and measure arrays stay without columns when they are not asked for; row_text takes
    // that emptiness as the sign to print neither.
    if (z) {
        r.z.assign(kk, std::vector<double>(n));
        r.z_ind.assign(kk, std::vector<int16_t>(n, -1));
    }
    if (m) {
        r.m.assign(kk, std::vector<double>(n));
        r.m_ind.assign(kk, std::vector<int16_t>(n, -1));
    }
    r.max_rows = rows;
    return r;
}

std::string number(double v)
{
    char text[32];
    // %g drops trailing zeros, so 10.0 becomes "10" and 2.5 stays "2.5". It keeps six significant
    // digits, so coordinates in these tests must be short to compare exactly.
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

/* Row r as "gid eseq etype seq | x y [z] [m] | ... ", NULL for a NULL value. */
std::string row_text(const DB_SDO_ROW_ARRAYS& a, size_t r)
{
    // The element type is printed before the row's number within its element: "7 0 2 1" is gid 7,
    // element 0, type 2, second row.
    std::string t = std::to_string(a.gid[r]) + " " + std::to_string(a.eseq[r]) + " " +
                    std::to_string(a.etype[r]) + " " + std::to_string(a.seq[r]);
    // One indicator covers both x and y of a pair, while Z and M have their own, so a point can be
    // present with zNULL beside it.
    for (size_t c = 0; c < a.x.size(); ++c) {
        t += " |";
        if (a.xy_ind[c][r] != 0)
            t += " NULL";
        else
            t.append(" ").append(number(a.x[c][r])).append(" ").append(number(a.y[c][r]));
        if (!a.z.empty())
            t += a.z_ind[c][r] != 0 ? " zNULL" : " z" + number(a.z[c][r]);
        if (!a.m.empty())
            t += a.m_ind[c][r] != 0 ? " mNULL" : " m" + number(a.m[c][r]);
    }
    return t;
}

/* Splits the shape; every row the arrays held when written or at the end, in order. */
std::vector<std::string> split(const DB_SDO_SHAPE_POINTS& pts, int32_t etype, int32_t k,
                               bool z = false, bool m = false, int32_t max_rows = 100,
                               int* flushes = nullptr)
{
    DB_SDO_ROW_ARRAYS a = arrays(k, max_rows, z, m);
    std::vector<std::string> out;
    int written = 0;
    // The callback only copies the rows out; it leaves row_count alone, so db_sdo_buffer_shape
    // itself has to start again at row 0 after a write that returned 0.
    auto flush = [&]() {
        EXPECT_EQ(a.row_count, a.max_rows); /* only full arrays go out inside a shape */
        for (size_t r = 0; r < static_cast<size_t>(a.row_count); ++r)
            out.push_back(row_text(a, r));
        ++written;
        return 0;
    };
    EXPECT_EQ(db_sdo_buffer_shape(pts, 7, etype, k, z, m, &a, flush), 0);
    // Rows in arrays that did not fill up are not passed to the callback but left for the caller,
    // so they are collected here, after the flushed ones.
    for (size_t r = 0; r < static_cast<size_t>(a.row_count); ++r)
        out.push_back(row_text(a, r));
    if (flushes != nullptr)
        *flushes = written;
    return out;
}

/* Points (i, 10 i) for i = first .. first + n - 1. */
void add_points(DB_SDO_SHAPE_POINTS* p, int32_t first, int32_t n)
{
    // An element start counts points, not numbers: after 7 points xy holds 14 values and the next
    // element starts at 7.
    p->element_starts.push_back(static_cast<int32_t>(p->xy.size() / 2));
    for (int32_t i = first; i < first + n; ++i) {
        p->xy.push_back(i);
        p->xy.push_back(10.0 * i);
    }
}

using Rows = std::vector<std::string>;

TEST(OraSdoRows, APointIsOneRowWithTheOtherColumnsNull)
{
    DB_SDO_SHAPE_POINTS p;
    p.xy = {1.5, 2.5};
    p.element_starts = {0};
    EXPECT_EQ(split(p, 1, 2), (Rows{"7 0 1 0 | 1.5 2.5 | NULL"}));
}

TEST(OraSdoRows, MultipointPointsAreElementsOfTheirOwn)
{
    DB_SDO_SHAPE_POINTS p;
    add_points(&p, 1, 1);
    add_points(&p, 2, 1);
    add_points(&p, 3, 1);
    EXPECT_EQ(split(p, 1, 2), (Rows{"7 0 1 0 | 1 10 | NULL", "7 1 1 0 | 2 20 | NULL",
                                    "7 2 1 0 | 3 30 | NULL"}));
}

// With k points a row and the last one repeated, each further row brings k - 1 new points. At k 3,
// 7 points take 3 rows (3 + 2 + 2), 3 points take one, and 4 points take two with one pair left
// over. The row number starts again at 0 in each element.
TEST(OraSdoRows, AThreePartLineRepeatsEachFullRowsLastPoint)
{
    DB_SDO_SHAPE_POINTS p;
    add_points(&p, 1, 7); /* 1-3, 3-5, 5-7 */
    add_points(&p, 11, 3); /* exactly one row */
    add_points(&p, 21, 4); /* 1-3, 3-4 and a NULL pair */
    EXPECT_EQ(split(p, 2, 3), (Rows{
                                  "7 0 2 0 | 1 10 | 2 20 | 3 30",
                                  "7 0 2 1 | 3 30 | 4 40 | 5 50",
                                  "7 0 2 2 | 5 50 | 6 60 | 7 70",
                                  "7 1 2 0 | 11 110 | 12 120 | 13 130",
                                  "7 2 2 0 | 21 210 | 22 220 | 23 230",
                                  "7 2 2 1 | 23 230 | 24 240 | NULL",
                              }));
}

TEST(OraSdoRows, APolygonsHoleIsTheNextElement)
{
    DB_SDO_SHAPE_POINTS p;
    add_points(&p, 1, 5);  /* the outer ring of 5 points */
    add_points(&p, 11, 4); /* its hole of 4 */
    add_points(&p, 31, 2); /* a second polygon part goes on with the next element number */
    EXPECT_EQ(split(p, 3, 3), (Rows{
                                  "7 0 3 0 | 1 10 | 2 20 | 3 30",
                                  "7 0 3 1 | 3 30 | 4 40 | 5 50",
                                  "7 1 3 0 | 11 110 | 12 120 | 13 130",
                                  "7 1 3 1 | 13 130 | 14 140 | NULL",
                                  "7 2 3 0 | 31 310 | 32 320 | NULL",
                              }));
}

TEST(OraSdoRows, ZAndMeasuresFollowTheirPointsAndAreNullPastTheLast)
{
    DB_SDO_SHAPE_POINTS p;
    add_points(&p, 1, 3);
    // Z and measures hold one value per point, so they are indexed by the point's number and not
    // by its place in xy. A point repeated at the start of a row must bring its own values along,
    // as z200 m1.5 does here.
    p.z = {100, 200, 300};
    p.m = {0.5, 1.5, 2.5};
    EXPECT_EQ(split(p, 2, 2, true, true),
              (Rows{"7 0 2 0 | 1 10 z100 m0.5 | 2 20 z200 m1.5",
                    "7 0 2 1 | 2 20 z200 m1.5 | 3 30 z300 m2.5"}));
    /* on a 3D, measured layer a shape without Z and measures writes them NULL */
    p.z.clear();
    p.m.clear();
    EXPECT_EQ(split(p, 2, 3, true, true),
              (Rows{"7 0 2 0 | 1 10 zNULL mNULL | 2 20 zNULL mNULL | 3 30 zNULL mNULL"}));
}

TEST(OraSdoRows, AShapeWithoutPointsIsOneRowOfNulls)
{
    const DB_SDO_SHAPE_POINTS empty;
    EXPECT_EQ(split(empty, 0, 2, true, false), (Rows{"7 0 0 0 | NULL zNULL | NULL zNULL"}));
    EXPECT_EQ(db_sdo_entity_to_etype(QM_ENTITY_NIL), 0); /* the delete of nil finds it */
}

TEST(OraSdoRows, FullArraysAreWrittenAndFillingGoesOnAtTheStart)
{
    DB_SDO_SHAPE_POINTS p;
    // Nine points at k 2 give 8 rows. Arrays of 3 rows are written after rows 3 and 6, which makes
    // two flushes, and the last 2 rows stay behind for split to collect.
    add_points(&p, 1, 9); /* k 2: 8 rows */
    int flushes = 0;
    const Rows rows = split(p, 2, 2, false, false, 3, &flushes);
    EXPECT_EQ(flushes, 2);
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[0], "7 0 2 0 | 1 10 | 2 20");
    // This is the first row stored after a flush. Its row number goes on at 3 although its place
    // in the arrays is 0 again.
    EXPECT_EQ(rows[3], "7 0 2 3 | 4 40 | 5 50");
    EXPECT_EQ(rows[7], "7 0 2 7 | 8 80 | 9 90");
}

TEST(OraSdoRows, OnePointARowRepeatsNothing)
{
    DB_SDO_SHAPE_POINTS p;
    add_points(&p, 1, 3);
    // A step of k - 1 points would be 0 here and never advance, so one point a row has to be a
    // case of its own.
    EXPECT_EQ(split(p, 2, 1), (Rows{"7 0 2 0 | 1 10", "7 0 2 1 | 2 20", "7 0 2 2 | 3 30"}));
}

TEST(OraSdoRows, BadFormsAndFailedWritesAreReturned)
{
    DB_SDO_SHAPE_POINTS p;
    add_points(&p, 1, 5);
    DB_SDO_ROW_ARRAYS a = arrays(2, 2, false, false);
    auto ok = []() { return 0; };
    // The arrays were made for 2 points a row without Z or measures. Refused in turn are no points
    // a row, a k of 3 that the arrays have no columns for, and Z without Z arrays.
    EXPECT_EQ(db_sdo_buffer_shape(p, 1, 2, 0, 0, 0, &a, ok), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(db_sdo_buffer_shape(p, 1, 2, 3, 0, 0, &a, ok), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(db_sdo_buffer_shape(p, 1, 2, 2, 1, 0, &a, ok), VX_INVALID_PARAM_VALUE);
    auto fails = []() { return VX_DBMS_ERROR; };
    // Five points at k 2 need 4 rows and the arrays hold 2, so the callback is surely called and
    // its code must come back unchanged.
    EXPECT_EQ(db_sdo_buffer_shape(p, 1, 2, 2, 0, 0, &a, fails), VX_DBMS_ERROR);
    p.element_starts = {0, 9}; /* an element past the points */
    // The failed write may have left rows counted, so the arrays are emptied before they are used
    // again.
    a.row_count = 0;
    EXPECT_EQ(db_sdo_buffer_shape(p, 1, 2, 2, 0, 0, &a, ok), VX_INVALID_SHAPE);
}

TEST(OraSdoRows, ElementTypesOfEveryKind)
{
    // Adding 256 does not change the type: 257 gives 1 like 1, and 264 gives 3 like 8. The values
    // 2 and 4 share type 2, the added 0x800 is ignored, and 3 and 16 fall to 0.
    const struct {
        int16_t entity;
        int32_t etype;
    } cases[] = {{0, 0},   {1, 1},   {257, 1}, {2, 2},  {4, 2},      {258, 2}, {260, 2},
                 {8, 3},   {264, 3}, {16, 0},  {3, 0},  {8 | 0x800, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(db_sdo_entity_to_etype(c.entity), c.etype) << c.entity;
}

TEST(OraSdoRows, StatementTexts)
{
    // The whole text is compared, uneven blanks included, so a change of spacing alone fails this
    // test.
    EXPECT_EQ(db_sdo_insert_text("owner.table_SDOGEOM", 2, 0, 0),
              "INSERT INTO owner.table_SDOGEOM (sdo_gid, sdo_eseq, sdo_etype, sdo_seq,  SDO_X1 , "
              "SDO_Y1, SDO_X2 , SDO_Y2) VALUES (:sdo_gid, :sdo_eseq, :sdo_etype, :sdo_seq,  "
              ":SDO_X1, :SDO_Y1, :SDO_X2, :SDO_Y2)");
    EXPECT_EQ(db_sdo_insert_text("o.t_sdogeom", 1, 1, 1),
              "INSERT INTO o.t_sdogeom (sdo_gid, sdo_eseq, sdo_etype, sdo_seq,  SDO_X1 , SDO_Y1, "
              "Z_1, M_1) VALUES (:sdo_gid, :sdo_eseq, :sdo_etype, :sdo_seq,  :SDO_X1, :SDO_Y1, "
              ":Z_1, :M_1)");
    EXPECT_EQ(db_sdo_delete_text("o.t_sdoindex", 3),
              "DELETE FROM o.t_sdoindex WHERE sdo_gid in (:FID1,:FID2,:FID3)");
}

TEST(OraSdoRows, ADecodedPolygonWithAHoleGivesItsRingsAsElements)
{
    const std::vector<VX_POINT> rings = {{0, 0},   {0, 100},  {100, 100}, {100, 0}, {0, 0},
                                         {10, 10}, {90, 10},  {90, 90},   {10, 90}, {10, 10}};
    auto s = zyltest::empty_shape();
    ASSERT_EQ(QmShapeGeneratePolygon(10, 1, nullptr, rings.data(), nullptr, nullptr, s.get()), 0);
    DB_SDO_SHAPE_POINTS p;
    ASSERT_EQ(db_sdo_shape_points(s.get(), 0, 0, &p), 0);
    // Both rings are closed and repeat their first point, so the outer one takes points 0 to 4 and
    // the hole starts at 5.
    ASSERT_EQ(p.element_starts, (std::vector<int32_t>{0, 5}));
    ASSERT_EQ(p.xy.size(), 20u);
    EXPECT_TRUE(p.z.empty());
    /* the same points in coordinate units, whatever order the rings were put in */
    std::vector<std::pair<double, double>> got, want;
    for (size_t i = 0; i < 10; ++i) {
        got.emplace_back(p.xy[2 * i], p.xy[2 * i + 1]);
        want.emplace_back(rings[i].x, rings[i].y);
    }
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    // Each ring of 5 points takes 2 rows at k 3, so row 2 is the first one of the second element.
    const Rows rows = split(p, 3, 3);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[2].substr(0, 8), "7 1 3 0 ");
    /* a nil shape has no points and so one row */
    auto nil = zyltest::make_shape(QM_ENTITY_NIL, {});
    // p still holds the polygon's points, so this also shows that decoding clears what an earlier
    // shape left.
    ASSERT_EQ(db_sdo_shape_points(nil.get(), 1, 1, &p), 0);
    EXPECT_TRUE(p.xy.empty());
}

TEST(OraSdoBuffers, ThePartBufferGrowsFiftyPointsAtATime)
{
    DB_SDO_PART_BUFFER part{};
    ASSERT_EQ(db_sdo_grow_part_buffer(&part, 10, 0, 0), 0);
    EXPECT_EQ(part.capacity, 50);
    EXPECT_EQ(part.points.size(), 100u);
    EXPECT_TRUE(part.z.empty());
    // The request is met exactly, at 120 and not at 150. The Z array, first wanted now, gets the
    // full capacity.
    ASSERT_EQ(db_sdo_grow_part_buffer(&part, 120, 1, 0), 0);
    EXPECT_EQ(part.capacity, 120);
    EXPECT_EQ(part.z.size(), 120u);
    // A smaller request never shrinks the buffer, and the measures, new in this call, are sized to
    // the capacity of 120 and not to the 30 asked for.
    ASSERT_EQ(db_sdo_grow_part_buffer(&part, 30, 0, 1), 0);
    EXPECT_EQ(part.capacity, 120);
    EXPECT_EQ(part.m.size(), 120u);
    EXPECT_EQ(db_sdo_grow_part_buffer(&part, -1, 0, 0), VX_INVALID_PARAM_VALUE);
}

TEST(OraSdoBuffers, TheWrittenBoundsAreTheUnionOfWhatWasWritten)
{
    double b[4];
    db_sdo_bounds_clear(b);
    // Cleared bounds are inverted, with the minimum above the maximum, so the first union takes
    // over the other bounds as they are.
    EXPECT_GT(b[0], b[2]);
    const double e1[4] = {10, 20, 30, 40};
    const double e2[4] = {-5, 25, 12, 60};
    // Bounds of nothing, also inverted. In the union below min(10, 2147483647) stays 10 and
    // max(30, 0) stays 30, so they add nothing.
    const double none[4] = {2147483647.0, 2147483647.0, 0, 0};
    db_sdo_bounds_union(b, e1);
    EXPECT_EQ(std::vector<double>(b, b + 4), (std::vector<double>{10, 20, 30, 40}));
    db_sdo_bounds_union(b, none);
    db_sdo_bounds_union(b, e2);
    // Each side is chosen by itself: min(10, -5) is -5, min(20, 25) is 20, max(30, 12) is 30 and
    // max(40, 60) is 60.
    EXPECT_EQ(std::vector<double>(b, b + 4), (std::vector<double>{-5, 20, 30, 60}));
}

} // namespace
