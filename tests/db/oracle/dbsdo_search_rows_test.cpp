/*
 * tests/db/oracle/dbsdo_search_rows_test.cpp
 *    Plan:
 *      SdoRows.Builds*     the rows of a point, a 3-part line, polygons with holes spread over
 *                          several rows, Z and measures, a nil row: the shape equals the one
 *                          the geometry library builds from the same points
 *      SdoRows.Spans*      a feature whose rows come in two fetched arrays is assembled whole
 *      SdoRows.Faults      one bad row per check: its fault and its row, and no shape
 *      SdoRows.Unverified* shapes written into rows by the writer and read back without
 *                          verification: the verified build's record, marked unverified
 *                          (lines stay verified); a ring that crosses itself is refused
 *                          only when verified
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "db/oracle/dbsdo_search_rows.h"
#include "db/oracle/dbsdo_write.h"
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

// Takes simple lines, self-crossing lines and multi-part lines alike, so one layer serves the
// zigzag, the three-part line and the line that crosses itself below.
constexpr int32_t kLineLayer = VX_EFLAG_LINE | VX_EFLAG_SIMPLE_LINE | VX_EFLAG_MULTI_PART;
constexpr int32_t kZmLayer = kLineLayer | VX_EFLAG_3D | VX_EFLAG_MEASURED;

/* The rows of one element of pts, k pairs a row, each row after the first starting with the
 * last point of the row before it, as the writer makes them. */
std::vector<Row> element_rows(int32_t gid, int32_t eseq, int32_t etype, const std::vector<Pt>& pts,
                              int32_t k)
{
    // Takes k pairs, then steps back one point while points remain, so the next row repeats the
    // join. Five points at k = 3 give points 0-2 and 2-4, two rows with seq 0 and 1; eight points
    // give 0-2, 2-4, 4-6 and 6-7. k must be at least 2: at 1 the step back would undo the advance
    // and the loop would never end. Empty pts give no rows.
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
        // The size test keeps the last row from stepping back: without it a full last row would be
        // followed by a row holding just the end point, again and again.
        if (q == static_cast<size_t>(k) && i < pts.size())
            --i;
    }
    return rows;
}

// Carries x and y only; the Z and measure tests write their points out by hand instead.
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
int32_t build(const Arrays& arrays, int32_t eflags, Shape& out, bool verify = true)
{
    // A fault in the rows is returned before any shape is generated, and out is then left as it
    // was. A nonzero result can thus come from either step; tests that care which one call the two
    // steps themselves.
    DB_SDO_ASSEMBLY a;
    const int32_t rc = sdorows::assemble(arrays.view(), &a);
    return rc != 0 ? rc : db_sdo_generate_shape(a, eflags, verify, out.p);
}

/* The writer's rows of shape (k points a row, fid 6) as the fetch's arrays hold them. */
struct WrittenRows {
    // Owns the column buffers; the pointer vectors below point into them, and view() points into
    // both. The object must therefore stay alive and unchanged while a view of it is in use, and a
    // copy would still point at the buffers of the original.
    DB_SDO_ROW_ARRAYS rows{};
    std::vector<const double*> x, y, z, m;
    std::vector<const int16_t*> xy_ind, z_ind, m_ind;

    WrittenRows(const FEATURE_STRUCT* shape, int32_t k, bool with_z, bool with_m)
    {
        constexpr int32_t kRows = 64;
        const auto n = static_cast<size_t>(kRows), kk = static_cast<size_t>(k);
        for (auto* column : {&rows.gid, &rows.eseq, &rows.seq, &rows.etype})
            column->assign(n, 0);
        // Columns are indexed by pair first, then by row: x[c][r] is the x of pair c in row r.
        // That is why there are k vectors of 64 values and not 64 vectors of k.
        rows.x.assign(kk, std::vector<double>(n));
        rows.y = rows.x;
        // Indicators start at -1, which Oracle reads as NULL, so a pair that is never written
        // counts as absent and not as a point at 0, 0.
        rows.xy_ind.assign(kk, std::vector<int16_t>(n, -1));
        if (with_z) {
            rows.z = rows.x;
            rows.z_ind = rows.xy_ind;
        }
        if (with_m) {
            rows.m = rows.x;
            rows.m_ind = rows.xy_ind;
        }
        rows.max_rows = kRows;
        DB_SDO_SHAPE_POINTS pts;
        // EXPECT and not ASSERT, because the fatal assertions of gtest return from the function,
        // which a constructor can't do with a value. After a failure here construction goes on,
        // and the test using the object reports its own failures too.
        EXPECT_EQ(db_sdo_shape_points(shape, with_z, with_m, &pts), 0);
        // The callback stores nothing and answers with an error: all rows of a shape are meant to
        // fit in the 64 allocated, where view() finds them. A test shape needing more rows calls
        // for a larger kRows.
        EXPECT_EQ(db_sdo_buffer_shape(pts, 6, db_sdo_entity_to_etype(shape->entity), k, with_z,
                                      with_m, &rows, [] { return VX_INVALID_PARAM_VALUE; }),
                  0);
        // Pointers are collected after the write, so they refer to the buffers as the writer left
        // them. Absent Z or measures still push a null for each pair, which keeps all the vectors
        // k long.
        for (size_t c = 0; c < kk; ++c) {
            x.push_back(rows.x[c].data());
            y.push_back(rows.y[c].data());
            xy_ind.push_back(rows.xy_ind[c].data());
            z.push_back(with_z ? rows.z[c].data() : nullptr);
            z_ind.push_back(with_z ? rows.z_ind[c].data() : nullptr);
            m.push_back(with_m ? rows.m[c].data() : nullptr);
            m_ind.push_back(with_m ? rows.m_ind[c].data() : nullptr);
        }
    }

    // Presents the written columns the way a fetch would. Only row_count rows are shown, not the
    // 64 allocated. y_ind stays null from the value initialization, as the written arrays hold one
    // indicator for x and y together, and Z and measures are null as a whole when they were not
    // written.
    DB_SDO_ROWS view() const
    {
        DB_SDO_ROWS v{};
        v.rows = rows.row_count;
        v.pairs = static_cast<int32_t>(x.size());
        // Two ordinates for each pair: 3 pairs give 6.
        v.ordcnt = 2 * v.pairs;
        v.gid = rows.gid.data();
        v.eseq = rows.eseq.data();
        v.seq = rows.seq.data();
        v.etype = rows.etype.data();
        v.x = x.data();
        v.y = y.data();
        v.x_ind = xy_ind.data();
        v.z = rows.z.empty() ? nullptr : z.data();
        v.z_ind = rows.z.empty() ? nullptr : z_ind.data();
        v.m = rows.m.empty() ? nullptr : m.data();
        v.m_ind = rows.m.empty() ? nullptr : m_ind.data();
        return v;
    }
};

// The gid of the row, 7, has to come out as the fid of the shape.
TEST(SdoRows, BuildsAPoint)
{
    const Arrays arrays({{7, 0, 0, DB_SDO_ETYPE_POINT, {Pt{3, 4}}}}, 3);
    Shape got, want;
    ASSERT_EQ(build(arrays, VX_EFLAG_POINT, got), 0);
    ASSERT_EQ(geomtest::point(want, {{3, 4}}), 0);
    geomtest::expect_same_shape(got.p, want.p);
    EXPECT_EQ(got.p->fid, 7);
}

// Each point is an element of its own, with eseq 0, 1, 2 and seq back at 0 each time; the three
// must end up as one shape with three points, in that order.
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

// Checks that the join point of a split element is kept once and that each eseq starts a new part.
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
    // Part a has 5 points although its two rows hold 6 pairs, so b starts at 5 and c at 5 + 2 = 7.
    // If the repeated point (2, 0) were kept, both offsets would be one too high.
    ASSERT_EQ(geomtest::line(want, all, {0, 5, 7}, true), 0);
    geomtest::expect_same_shape(got.p, want.p);
}

// All four rings carry the same etype and differ only in eseq, so the rows don't state which ring
// is a hole; the build has to work that out from the rings.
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
    // Offsets count parts, not rings: hole1 at point 5 belongs to the first part, and the second
    // part starts at 10, after two rings of 5 points.
    ASSERT_EQ(geomtest::polygon(want, all, {0, 10}), 0);
    geomtest::expect_same_shape(got.p, want.p);
    EXPECT_EQ(got.p->fid, 9);
}

// The same arrays are built twice with different layer flags: the flags, not the columns present,
// decide whether Z and measures reach the shape.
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
    // The shape is filled with a point first, so the checks below show that the build empties it
    // and does not merely leave a fresh shape alone.
    ASSERT_EQ(geomtest::point(got, {{1, 1}}), 0);
    ASSERT_EQ(build(arrays, VX_EFLAG_NIL | VX_EFLAG_POINT, got), 0);
    EXPECT_EQ(QmShapeIsNil(got.p), 1);
    EXPECT_EQ(got.p->numofpts, 0);
}

// Seven points at 3 a row make the rows 0-2, 2-4 and 4-6. The last one sits alone in the second
// array, so its join with (4, 0) must be checked against a point that came from the first array.
TEST(SdoRows, SpansTwoFetchedArrays)
{
    const Pts line = {{0, 0}, {1, 2}, {2, 0}, {3, 2}, {4, 0}, {5, 2}, {6, 0}};
    const std::vector<Row> rows = element_rows(8, 0, DB_SDO_ETYPE_LINE, pts_of(line), 3);
    ASSERT_EQ(rows.size(), 3u);
    const Arrays first({rows[0], rows[1]}, 3), second({rows[2]}, 3);
    DB_SDO_ASSEMBLY a;
    ASSERT_EQ(sdorows::assemble(first.view(), &a), 0);
    // Row 0 of the second array is the third row of the feature, with seq 2: the index is local to
    // the array, while the order carries on from the assembly.
    ASSERT_EQ(db_sdo_assemble_row(&a, second.view(), 0), 0);
    Shape got, want;
    ASSERT_EQ(db_sdo_generate_shape(a, kLineLayer, true, got.p), 0);
    ASSERT_EQ(geomtest::line(want, line, {}, true), 0);
    geomtest::expect_same_shape(got.p, want.p);
}

// One broken input and the outcome expected: fault is the code returned, row the index within the
// arrays of the row that caused it.
struct FaultCase {
    const char* name;
    std::vector<Row> rows;
    int32_t ordcnt; /* 0: the columns' */
    int32_t fault;
    int32_t row;
};

// Each row reads gid, eseq, seq, etype, pairs. Apart from its one defect a case is kept
// consistent, so that no other check fires first: the row of another feature, for one, continues
// with seq 1 and starts at the right point p1, leaving only its gid wrong.
TEST(SdoRows, Faults)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Pt p0{0, 0}, p1{1, 1}, p2{2, 0}, p3{3, 1};
    // In the case of pairs beyond SDO_ORDCNT, a count of 4 leaves room for 2 pairs while the row
    // holds 3.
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
        // Built without verification, so the refusal comes from the recorded fault and not from a
        // check of the geometry.
        EXPECT_EQ(db_sdo_generate_shape(a, kLineLayer, false, s.p), VX_INVALID_SHAPE) << c.name;
    }
}

// Covers what the case table can't express: separate indicators for x and y, a Z column with a
// gap, and a row index out of range.
TEST(SdoRows, FaultsOnHalfPairsAndMissingZ)
{
    Arrays arrays({{1, 0, 0, 2, {Pt{0, 0}, Pt{1, 1}}}}, 2);
    // One vector for each pair column, each with one entry for the single row. They are declared
    // before the view that borrows them and must outlive its use.
    std::vector<int16_t> y0 = {0}, y1 = {-1}; /* the second pair's y NULL, its x not */
    const std::vector<const int16_t*> y_ind = {y0.data(), y1.data()};
    DB_SDO_ROWS v = arrays.view();
    v.y_ind = y_ind.data();
    DB_SDO_ASSEMBLY a;
    EXPECT_EQ(sdorows::assemble(v, &a), DB_SDO_ROW_HALF_PAIR);

    // The column for Z exists, but the second point gives no Z; its x and y are complete, so the
    // fault is about the value and not the pair.
    const Arrays z_gap({{1, 0, 0, 2, {Pt{0, 0, 1.0}, Pt{1, 1}}}}, 2, true);
    EXPECT_EQ(sdorows::assemble(z_gap.view(), &a), DB_SDO_ROW_VALUE);
    // The arrays hold one row, so index 1 is just past the end. The call answers with an argument
    // error instead of a row fault.
    EXPECT_EQ(db_sdo_assemble_row(&a, z_gap.view(), 1), VX_INVALID_POINTER)
        << "a row outside the arrays";
}

struct StoredShape {
    const char* name;
    std::function<int32_t(FEATURE_STRUCT*)> make;
    int32_t eflags;
    bool checked_anyway; /* lines: verified whatever the layer says */
};

// Takes each shape through the writer's rows and back, then builds it twice from one assembly,
// with and without verification. Comparing the two builds shows that skipping verification changes
// only the mark; comparing with the original shows that the round trip loses nothing.
TEST(SdoRows, UnverifiedBuildsOfWrittenShapesAreTheVerifiedOnes)
{
    constexpr int32_t kAreaLayer = VX_EFLAG_AREA | VX_EFLAG_MULTI_PART;
    constexpr int32_t kPointLayer = VX_EFLAG_POINT | VX_EFLAG_MULTI_PART;
    constexpr int32_t kZm = VX_EFLAG_3D | VX_EFLAG_MEASURED;
    const Pts outer = geomtest::box(0, 0, 10, 10), hole = {{2, 2}, {2, 4}, {4, 4}, {4, 2}, {2, 2}};
    const Pts far_box = geomtest::box(20, 0, 27, 9);
    auto rings = [](std::initializer_list<const Pts*> list) {
        Pts all;
        for (const Pts* r : list)
            all.insert(all.end(), r->begin(), r->end());
        return all;
    };
    // The outer ring and the hole take 5 points each, so the far box starts at point 10, the
    // second offset passed for this shape.
    const Pts holed = rings({&outer, &hole}), two_parts = rings({&outer, &hole, &far_box});
    const Pts zigzag = {{0, 0}, {1, 2}, {2, 0}, {3, 2}, {4, 0}, {5, 2}, {6, 0}, {7, 2}};
    const std::vector<double> z8 = {1, 2, 3, 4, 5, 6, 7, 8}, m8 = {8, 7, 6, 5, 4, 3, 2, 1};
    // The returned maker holds copies of the points and offsets but only the bare pointers to z
    // and m. Those arrays must live until the loop below has called the maker, which is why they
    // are locals of the test and not temporaries.
    auto polygon = [](const Pts& p, std::vector<int32_t> parts, const double* z = nullptr,
                      const double* m = nullptr) {
        return [p, parts, z, m](FEATURE_STRUCT* s) {
            return QmShapeGeneratePolygon(static_cast<int32_t>(p.size()),
                                          static_cast<int32_t>(parts.size()),
                                          parts.empty() ? nullptr : parts.data(), p.data(), z, m,
                                          s);
        };
    };
    // Nine points at 3 a row take four rows, so the ring is joined three times before it closes.
    const Pts octagon = {{4, 0}, {8, 0}, {12, 4}, {12, 8}, {8, 12}, {4, 12}, {0, 8}, {0, 4}, {4, 0}};
    /* one value a point of the octagon, its closing point's the first's */
    const std::vector<double> z9 = {1, 2, 3, 4, 5, 6, 7, 8, 1}, m9 = {8, 7, 6, 5, 4, 3, 2, 1, 8};
    const std::vector<StoredShape> cases = {
        {"point", [](FEATURE_STRUCT* s) {
             const VX_POINT p{3, 4};
             return QmShapeGeneratePoint(1, &p, nullptr, nullptr, s);
         }, kPointLayer, false},
        {"multipoint", [](FEATURE_STRUCT* s) {
             const Pts p = {{1, 2}, {5, 2}, {3, 9}};
             return QmShapeGeneratePoint(3, p.data(), nullptr, nullptr, s);
         }, kPointLayer, false},
        {"ring over many rows", polygon(octagon, {}), kAreaLayer, false},
        {"ring with a hole", polygon(holed, {}), kAreaLayer, false},
        {"two parts, one holed", polygon(two_parts, {0, 10}), kAreaLayer, false},
        {"ring with Z and measures", polygon(octagon, {}, z9.data(), m9.data()), kAreaLayer | kZm,
         false},
        {"simple line", [&](FEATURE_STRUCT* s) {
             return QmShapeGenerateSimpleLine(8, 0, nullptr, zigzag.data(), nullptr, nullptr, s);
         }, kLineLayer, true},
        {"line crossing itself, two parts", [](FEATURE_STRUCT* s) {
             // In the first part the segments (0, 0)-(4, 4) and (4, 0)-(0, 4) cross at (2, 2). The
             // verified build must keep this as a line that may cross itself, not refuse it; the
             // second part starts at point 4.
             const Pts p = {{0, 0}, {4, 4}, {4, 0}, {0, 4}, {10, 10}, {12, 10}};
             const int32_t parts[] = {0, 4};
             return QmShapeGenerateLine(6, 2, parts, p.data(), nullptr, nullptr, s);
         }, kLineLayer, true},
        {"line with Z and measures", [&](FEATURE_STRUCT* s) {
             return QmShapeGenerateSimpleLine(8, 0, nullptr, zigzag.data(), z8.data(), m8.data(),
                                              s);
         }, kZmLayer, true},
    };
    for (const StoredShape& c : cases) {
        SCOPED_TRACE(c.name);
        Shape original;
        ASSERT_EQ(c.make(original.p), 0);
        // The 3D flag stands for both dimensions, as the cases set 3D and measures together or not
        // at all. A case with only one of them would need two separate values here.
        const bool zm = (c.eflags & VX_EFLAG_3D) != 0;
        const WrittenRows written(original.p, 3, zm, zm);
        DB_SDO_ASSEMBLY a;
        // The assembly is filled once and read by both builds, so generating a shape must leave it
        // usable.
        ASSERT_EQ(sdorows::assemble(written.view(), &a), 0);
        Shape verified, unverified;
        ASSERT_EQ(db_sdo_generate_shape(a, c.eflags, true, verified.p), 0);
        ASSERT_EQ(db_sdo_generate_shape(a, c.eflags, false, unverified.p), 0);
        EXPECT_EQ((unverified.p->entity & QM_ENTITY_UNVERIFIED) != 0, !c.checked_anyway);
        EXPECT_EQ(verified.p->entity & QM_ENTITY_UNVERIFIED, 0);
        // The mark is the one difference allowed between the two builds; it is cleared so that the
        // comparison covers the rest of the entity as well.
        unverified.p->entity = static_cast<int16_t>(unverified.p->entity & ~QM_ENTITY_UNVERIFIED);
        geomtest::expect_same_shape(unverified.p, verified.p);
        geomtest::expect_same_shape(verified.p, original.p);
        EXPECT_EQ(unverified.p->fid, 6);
        // Area and length are compared exactly, with no tolerance: both builds start from the same
        // assembled points and must reach the same doubles.
        EXPECT_EQ(unverified.p->area, verified.p->area);
        EXPECT_EQ(unverified.p->len, verified.p->len);
        // A bytewise comparison is stricter than comparing values: 0.0 and -0.0 would differ here.
        EXPECT_EQ(std::memcmp(&unverified.p->envelope, &verified.p->envelope,
                              sizeof verified.p->envelope),
                  0);
    }
}

// The edges (0, 0)-(2, 2) and (2, 0)-(0, 2) cross at (1, 1). With 8 pairs a row the 5 points fit
// in one row, so no join is involved and the rows assemble without a fault; only the check of the
// geometry can refuse them.
TEST(SdoRows, UnverifiedBuildKeepsARingThatOnlyVerificationRefuses)
{
    /* a bow tie: its ring crosses itself */
    const Arrays arrays(
        element_rows(2, 0, DB_SDO_ETYPE_POLYGON, {{0, 0}, {2, 2}, {2, 0}, {0, 2}, {0, 0}}, 8), 8);
    Shape checked, kept;
    EXPECT_NE(build(arrays, VX_EFLAG_AREA, checked, true), 0);
    ASSERT_EQ(build(arrays, VX_EFLAG_AREA, kept, false), 0);
    EXPECT_NE(kept.p->entity & QM_ENTITY_UNVERIFIED, 0);
    // All five points stay, the closing one included.
    EXPECT_EQ(kept.p->numofpts, 5);
}

} // namespace
