/*
 * tests/db/oracle/dbsdo_search_rows_test.cpp
 *    Plan:
 *      SdoRows.Builds*     the rows of a point, a 3-part line, polygons with holes spread over
 *                          several rows, Z and measures, a nil row: the shape equals the one
 *                          the geometry library builds from the same points
 *      SdoRows.Spans*      a feature whose rows come in two fetched arrays is assembled whole
 *      SdoRows.Faults      one bad row per check: its fault and its row, and no shape
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "db/oracle/dbsdo_search_rows.h"
#include "tests/db/oracle/sdo_rows_fixture.h"
#include "tests/geom/geom_fixture.h"
#include "vx_codes.h"
#include "vx_constants.h"

using geomtest::Pts;
using geomtest::Shape;
using sdorows::Arrays;
using sdorows::Pt;
using sdorows::Row;

namespace {

constexpr int32_t kLineLayer = VX_EFLAG_LINE | VX_EFLAG_SIMPLE_LINE | VX_EFLAG_MULTI_PART;
constexpr int32_t kZmLayer = kLineLayer | VX_EFLAG_3D | VX_EFLAG_MEASURED;

/* The rows of one element of pts, k pairs a row, each row after the first starting with the
 * last point of the row before it, as the writer makes them. */
std::vector<Row> element_rows(int32_t gid, int32_t eseq, int32_t etype, const std::vector<Pt>& pts,
                              int32_t k)
{
    std::vector<Row> rows;
    size_t i = 0;
    int32_t seq = 0;
    while (i < pts.size()) {
        Row r{gid, eseq, seq++, etype, {}};
        const size_t q = std::min(static_cast<size_t>(k), pts.size() - i);
        for (size_t j = 0; j < q; ++j)
            r.pairs.emplace_back(pts[i + j]);
        rows.push_back(r);
        i += q;
        if (q == static_cast<size_t>(k) && i < pts.size())
            --i;
    }
    return rows;
}

std::vector<Pt> pts_of(const Pts& p)
{
    std::vector<Pt> out;
    for (const VX_POINT& v : p)
        out.push_back(Pt{v.x, v.y});
    return out;
}

void append(std::vector<Row>& to, const std::vector<Row>& rows)
{
    to.insert(to.end(), rows.begin(), rows.end());
}

/* The shape of the rows, assembled and built. */
int32_t build(const Arrays& arrays, int32_t eflags, Shape& out)
{
    DB_SDO_ASSEMBLY a;
    const int32_t rc = sdorows::assemble(arrays.view(), &a);
    return rc != 0 ? rc : db_sdo_generate_shape(a, eflags, out.p);
}

TEST(SdoRows, BuildsAPoint)
{
    const Arrays arrays({{7, 0, 0, DB_SDO_ETYPE_POINT, {Pt{3, 4}}}}, 3);
    Shape got, want;
    ASSERT_EQ(build(arrays, VX_EFLAG_POINT, got), 0);
    ASSERT_EQ(geomtest::point(want, {{3, 4}}), 0);
    geomtest::expect_same_shape(got.p, want.p);
    EXPECT_EQ(got.p->fid, 7);
}

TEST(SdoRows, BuildsAMultipointOfOneElementAPoint)
{
    std::vector<Row> rows;
    for (int32_t p = 0; p < 3; ++p)
        rows.push_back(Row{2, p, 0, DB_SDO_ETYPE_POINT, {Pt{1.0 + p, 2.0}}});
    Shape got, want;
    ASSERT_EQ(build(Arrays(rows, 2), VX_EFLAG_POINT | VX_EFLAG_MULTI_PART, got), 0);
    ASSERT_EQ(geomtest::point(want, {{1, 2}, {2, 2}, {3, 2}}), 0);
    geomtest::expect_same_shape(got.p, want.p);
}

TEST(SdoRows, BuildsAThreePartLineOverSeveralRows)
{
    const Pts a = {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}}, b = {{10, 10}, {11, 10}},
              c = {{20, 0}, {21, 1}, {22, 3}};
    std::vector<Row> rows;
    append(rows, element_rows(5, 0, DB_SDO_ETYPE_LINE, pts_of(a), 3)); /* 1-3, 3-5 */
    append(rows, element_rows(5, 1, DB_SDO_ETYPE_LINE, pts_of(b), 3));
    append(rows, element_rows(5, 2, DB_SDO_ETYPE_LINE, pts_of(c), 3));
    ASSERT_EQ(rows.size(), 4u);
    Shape got, want;
    ASSERT_EQ(build(Arrays(rows, 3), kLineLayer, got), 0);
    Pts all = a;
    all.insert(all.end(), b.begin(), b.end());
    all.insert(all.end(), c.begin(), c.end());
    ASSERT_EQ(geomtest::line(want, all, {0, 5, 7}, true), 0);
    geomtest::expect_same_shape(got.p, want.p);
}

TEST(SdoRows, BuildsPolygonsWithHolesOverSeveralRows)
{
    /* two parts, each an outer ring (counterclockwise) and a hole (clockwise) */
    const Pts outer1 = geomtest::box(0, 0, 10, 10),
              hole1 = {{2, 2}, {2, 4}, {4, 4}, {4, 2}, {2, 2}};
    const Pts outer2 = geomtest::box(20, 0, 30, 10),
              hole2 = {{22, 2}, {22, 4}, {24, 4}, {24, 2}, {22, 2}};
    std::vector<Row> rows;
    int32_t e = 0;
    for (const Pts* ring : {&outer1, &hole1, &outer2, &hole2})
        append(rows, element_rows(9, e++, DB_SDO_ETYPE_POLYGON, pts_of(*ring), 3));
    ASSERT_EQ(rows.size(), 8u); /* each ring of 5 points: rows 1-3 and 3-5 */
    Shape got, want;
    ASSERT_EQ(build(Arrays(rows, 3), VX_EFLAG_AREA | VX_EFLAG_MULTI_PART, got), 0);
    Pts all;
    for (const Pts* ring : {&outer1, &hole1, &outer2, &hole2})
        all.insert(all.end(), ring->begin(), ring->end());
    ASSERT_EQ(geomtest::polygon(want, all, {0, 10}), 0);
    geomtest::expect_same_shape(got.p, want.p);
    EXPECT_EQ(got.p->fid, 9);
}

TEST(SdoRows, BuildsZAndMeasuresAndLeavesThemOnLayersWithout)
{
    const std::vector<Pt> pts = {
        {0, 0, 5.0, 1.0}, {1, 0, 6.0, 2.0}, {2, 1, 7.0, 3.0}, {3, 3, 8.0, 4.0}};
    const Arrays arrays(element_rows(3, 0, DB_SDO_ETYPE_LINE, pts, 3), 3, true, true);
    Shape got, want;
    ASSERT_EQ(build(arrays, kZmLayer, got), 0);
    const Pts xy = {{0, 0}, {1, 0}, {2, 1}, {3, 3}};
    const double z[] = {5, 6, 7, 8}, m[] = {1, 2, 3, 4};
    ASSERT_EQ(QmShapeGenerateSimpleLine(4, 0, nullptr, xy.data(), z, m, want.p), 0);
    geomtest::expect_same_shape(got.p, want.p);
    Shape flat, want_flat;
    ASSERT_EQ(build(arrays, kLineLayer, flat), 0);
    ASSERT_EQ(geomtest::line(want_flat, xy, {}, true), 0);
    geomtest::expect_same_shape(flat.p, want_flat.p);
}

TEST(SdoRows, BuildsTheNilRowAsANilShape)
{
    const Arrays arrays({{4, 0, 0, DB_SDO_ETYPE_NIL, {}}}, 2);
    Shape got;
    ASSERT_EQ(geomtest::point(got, {{1, 1}}), 0);
    ASSERT_EQ(build(arrays, VX_EFLAG_NIL | VX_EFLAG_POINT, got), 0);
    EXPECT_EQ(QmShapeIsNil(got.p), 1);
    EXPECT_EQ(got.p->numofpts, 0);
}

TEST(SdoRows, SpansTwoFetchedArrays)
{
    const Pts line = {{0, 0}, {1, 2}, {2, 0}, {3, 2}, {4, 0}, {5, 2}, {6, 0}};
    const std::vector<Row> rows = element_rows(8, 0, DB_SDO_ETYPE_LINE, pts_of(line), 3);
    ASSERT_EQ(rows.size(), 3u);
    const Arrays first({rows[0], rows[1]}, 3), second({rows[2]}, 3);
    DB_SDO_ASSEMBLY a;
    ASSERT_EQ(sdorows::assemble(first.view(), &a), 0);
    ASSERT_EQ(db_sdo_assemble_row(&a, second.view(), 0), 0);
    Shape got, want;
    ASSERT_EQ(db_sdo_generate_shape(a, kLineLayer, got.p), 0);
    ASSERT_EQ(geomtest::line(want, line, {}, true), 0);
    geomtest::expect_same_shape(got.p, want.p);
}

struct FaultCase {
    const char* name;
    std::vector<Row> rows;
    int32_t ordcnt; /* 0: the columns' */
    int32_t fault;
    int32_t row;
};

TEST(SdoRows, Faults)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Pt p0{0, 0}, p1{1, 1}, p2{2, 0}, p3{3, 1};
    const std::vector<FaultCase> cases = {
        {"first row not seq 0", {{1, 0, 1, 2, {p0, p1}}}, 0, DB_SDO_ROW_ORDER, 0},
        {"seq skips", {{1, 0, 0, 2, {p0, p1}}, {1, 0, 2, 2, {p1, p2}}}, 0, DB_SDO_ROW_ORDER, 1},
        {"eseq falls", {{1, 1, 0, 2, {p0, p1}}, {1, 0, 0, 2, {p2, p3}}}, 0, DB_SDO_ROW_ORDER, 1},
        {"pairs beyond SDO_ORDCNT", {{1, 0, 0, 2, {p0, p1, p2}}}, 4, DB_SDO_ROW_PAIRS, 0},
        {"NULL pair in the middle",
         {{1, 0, 0, 2, {p0, std::nullopt, p2}}},
         0,
         DB_SDO_ROW_NULL_GAP,
         0},
        {"etype changes", {{1, 0, 0, 2, {p0, p1}}, {1, 1, 0, 3, {p2, p3}}}, 0, DB_SDO_ROW_ETYPE, 1},
        {"etype unknown", {{1, 0, 0, 4, {p0}}}, 0, DB_SDO_ROW_ETYPE, 0},
        {"nil row with points", {{1, 0, 0, 0, {p0}}}, 0, DB_SDO_ROW_ETYPE, 0},
        {"continuing row starts elsewhere",
         {{1, 0, 0, 2, {p0, p1, p2}}, {1, 0, 1, 2, {p3, p0}}},
         0,
         DB_SDO_ROW_JOIN,
         1},
        {"ordinate not finite", {{1, 0, 0, 2, {p0, Pt{nan, 1}}}}, 0, DB_SDO_ROW_VALUE, 0},
        {"row of another feature",
         {{1, 0, 0, 2, {p0, p1}}, {2, 0, 1, 2, {p1, p2}}},
         0,
         DB_SDO_ROW_GID,
         1},
    };
    for (const FaultCase& c : cases) {
        const Arrays arrays(c.rows, 3);
        DB_SDO_ASSEMBLY a;
        EXPECT_EQ(sdorows::assemble(arrays.view(c.ordcnt), &a), c.fault) << c.name;
        EXPECT_EQ(a.fault, c.fault) << c.name;
        EXPECT_EQ(a.fault_row, c.row) << c.name;
        Shape s;
        EXPECT_EQ(db_sdo_generate_shape(a, kLineLayer, s.p), VX_INVALID_SHAPE) << c.name;
    }
}

TEST(SdoRows, FaultsOnHalfPairsAndMissingZ)
{
    Arrays arrays({{1, 0, 0, 2, {Pt{0, 0}, Pt{1, 1}}}}, 2);
    std::vector<int16_t> y0 = {0}, y1 = {-1}; /* the second pair's y NULL, its x not */
    const std::vector<const int16_t*> y_ind = {y0.data(), y1.data()};
    DB_SDO_ROWS v = arrays.view();
    v.y_ind = y_ind.data();
    DB_SDO_ASSEMBLY a;
    EXPECT_EQ(sdorows::assemble(v, &a), DB_SDO_ROW_HALF_PAIR);

    const Arrays z_gap({{1, 0, 0, 2, {Pt{0, 0, 1.0}, Pt{1, 1}}}}, 2, true);
    EXPECT_EQ(sdorows::assemble(z_gap.view(), &a), DB_SDO_ROW_VALUE);
    EXPECT_EQ(db_sdo_assemble_row(&a, z_gap.view(), 1), VX_INVALID_POINTER)
        << "a row outside the arrays";
}

} // namespace
