/*
 * tests/db/oracle/dbspatialtype_arc_test.cpp
 *    Plan:
 *      SdoArc.*         arcs through three points (centre, radius, direction, minor), full
 *                       circles, collinear points, arcs of curve records with their middle
 *      SdoArcExtent.*   the quadrant rule: the axis points an arc passes, in both directions
 *      SdoArcArea.*     ring areas (clockwise positive), segment areas, rings with arcs
 *      SdoDensify.*     vertex counts (89, 179, the 3 degree arc), shapes densified with Z,
 *                       measures and ids kept, what is left alone, bad shapes
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <utility>
#include <vector>

#include "db/oracle/dbspatialtype_arc.h"
#include "db/oracle/dbspatialtype_shape.h"
#include "geom/qmgeom.h"
#include "tests/db/oracle/sdo_shape_bytes.h"
#include "vx_codes.h"

using sdotest::Curve;
using sdotest::path_shape;

namespace {

constexpr double kPi = std::numbers::pi;

// Z and measure default to 0, so the tests about plane geometry leave them out and only those that
// check Z or measures pass them.
SDO_ARC_POINT pt(double x, double y, double z = 0, double m = 0)
{
    return {x, y, z, m};
}

/* The point of the unit circle at deg degrees. */
SDO_ARC_POINT on(double deg)
{
    double a = deg * kPi / 180;
    return {std::cos(a), std::sin(a), 0, 0};
}

// The ranges start inverted, with each minimum at +infinity and each maximum at -infinity, so the
// first value folded in replaces both. Starting from zeros would pull the origin into every box,
// and the case about (10, 5) would then report xmin 0 instead of 9. The order is the two plane
// minima, the two plane maxima, then a minimum and maximum pair for Z and for measures.
SDO_RANGES empty_ranges()
{
    constexpr double inf = INFINITY;
    return {inf, inf, -inf, -inf, inf, -inf, inf, -inf};
}

TEST(SdoArc, ThroughThreePointsOfTheUpperHalfCircle)
{
    // The three points are start, a point passed on the way, and end. Going from (1, 0) over (0,
    // 1) to (-1, 0) turns left, which sets the counter-clockwise bit. The sweep is exactly pi, and
    // a half circle still counts as minor.
    SDO_ARC a = db_sdo_arc_from_points(pt(1, 0), pt(0, 1), pt(-1, 0));
    EXPECT_FALSE(a.is_line);
    EXPECT_NEAR(a.centre_x, 0, 1e-12);
    EXPECT_NEAR(a.centre_y, 0, 1e-12);
    EXPECT_NEAR(a.radius, 1, 1e-12);
    EXPECT_EQ(a.bits, DB_SDO_ARC_CCW | DB_SDO_ARC_MINOR);
    EXPECT_NEAR(a.start_angle, 0, 1e-12);
    EXPECT_NEAR(a.end_angle, kPi, 1e-12);
}

TEST(SdoArc, ClockwiseArcSweepsNegatively)
{
    SDO_ARC a = db_sdo_arc_from_points(pt(1, 0), pt(0, -1), pt(-1, 0));
    EXPECT_EQ(a.bits, DB_SDO_ARC_MINOR);
    // Only the difference of the angles is checked, so the test does not fix which turn the start
    // angle is given in. The sign carries the direction: -pi is half a turn clockwise.
    EXPECT_NEAR(a.end_angle - a.start_angle, -kPi, 1e-12);
}

TEST(SdoArc, EndAtTheStartIsAFullClockwiseCircle)
{
    // With start and end equal, the points fix no single circle, so the middle point is taken as
    // the one opposite the start. Here (2, 0) and (4, 0) are a diameter, which gives centre (3, 0)
    // and radius 1.
    SDO_ARC a = db_sdo_arc_from_points(pt(2, 0), pt(4, 0), pt(2, 0));
    EXPECT_EQ(a.centre_x, 3);
    EXPECT_EQ(a.centre_y, 0);
    EXPECT_EQ(a.radius, 1);
    EXPECT_EQ(a.bits, 0); /* clockwise, not minor */
    EXPECT_NEAR(a.end_angle - a.start_angle, -2 * kPi, 1e-12);
    EXPECT_EQ(db_sdo_densify_count(a), 179);
}

TEST(SdoArc, CollinearPointsAreAStraightSegment)
{
    // The middle point lies halfway, a quarter of the way, and beyond the end at (3, 3). In the
    // last case xmax must stay 2, because a straight segment takes its extent from its two ends
    // and not from the middle point.
    for (auto [x2, y2] : {std::pair{1.0, 1.0}, {0.5, 0.5}, {3.0, 3.0}}) {
        SDO_ARC a = db_sdo_arc_from_points(pt(0, 0), pt(x2, y2), pt(2, 2));
        EXPECT_TRUE(a.is_line) << x2;
        SDO_RANGES r = empty_ranges();
        db_sdo_arc_extent(&r, a, 0, 0);
        EXPECT_EQ(r.xmin, 0);
        EXPECT_EQ(r.xmax, 2); /* only the end points: no circle about (0, 0) */
    }
    /* nearly collinear at a small scale is still an arc */
    SDO_ARC small = db_sdo_arc_from_points(pt(0, 0), pt(1e-6, 1e-6), pt(2e-6, 0));
    // The cross product of the two chords is only about 2e-12 here, although the points form a
    // clear half circle about (1e-6, 0). A fixed tolerance of that size would turn small arcs into
    // lines, so the collinear test has to scale with the points.
    EXPECT_FALSE(small.is_line);
    EXPECT_NEAR(small.centre_x, 1e-6, 1e-15);
}

TEST(SdoArc, FromCurveRecordGivesTheMiddleAndMovesPast)
{
    sdotest::Bytes b;
    // A curve record is start index, curve type, centre x, centre y and bits: 4 + 4 + 8 + 8 + 4 =
    // 28 bytes. The 99 after it belongs to no record and is there so that a pointer moved too far
    // would still point into the buffer.
    b.i32(0).i32(1).f64(0).f64(0).i32(DB_SDO_ARC_CCW | DB_SDO_ARC_MINOR).i32(99);
    const unsigned char* p = b.b.data();
    // The record stores no middle point, so it is computed from centre, radius and direction. Its
    // Z and measure are the means of the ends: (10 + 20) / 2 = 15 and (100 + 300) / 2 = 200.
    SDO_ARC a = db_sdo_arc_from_curve(pt(1, 0, 10, 100), pt(-1, 0, 20, 300), &p);
    EXPECT_EQ(p, b.b.data() + DB_SDO_CURVE_BYTES);
    EXPECT_NEAR(a.middle.x, 0, 1e-12);
    EXPECT_NEAR(a.middle.y, 1, 1e-12);
    EXPECT_EQ(a.middle.z, 15);
    EXPECT_EQ(a.middle.m, 200);
    /* the same ends clockwise go under */
    b.b[24] = DB_SDO_ARC_MINOR;
    // The first call moved the pointer past the record, so it has to be set back before the same
    // record is read with its changed direction bits.
    p = b.b.data();
    a = db_sdo_arc_from_curve(pt(1, 0), pt(-1, 0), &p);
    EXPECT_NEAR(a.middle.y, -1, 1e-12);
}

struct ExtentCase {
    const char* what;
    SDO_ARC_POINT a, b, c;
    double xmin, ymin, xmax, ymax;
};

TEST(SdoArcExtent, AxisPointsPassedByQuadrants)
{
    // This is the coordinate of the 45 degree points on the unit circle. They lie off the axes, so
    // an arc that ends there reaches 1 or -1 only by passing an axis point.
    const double h = std::sqrt(0.5);
    const ExtentCase cases[] = {
        {"upper half counter-clockwise: the top", pt(1, 0), pt(0, 1), pt(-1, 0), -1, 0, 1, 1},
        {"lower half clockwise: the bottom", pt(1, 0), pt(0, -1), pt(-1, 0), -1, -1, 1, 0},
        {"inside quadrant 1: the ends only", on(10), on(45), on(80), on(80).x, on(10).y, on(10).x,
         on(80).y},
        {"from 45 to 135 degrees: the top", pt(h, h), pt(0, 1), pt(-h, h), -h, h, h, 1},
        {"from 135 to 45 the long way: left, bottom, right", pt(-h, h), pt(0, -1), pt(h, h), -1, -1,
         1, h},
        {"clockwise from 45 to -45: the right", pt(h, h), pt(1, 0), pt(h, -h), h, -h, 1, h},
        {"centre away from the origin", pt(11, 5), pt(10, 6), pt(9, 5), 9, 5, 11, 6},
    };
    // An arc's box is that of its two ends, widened by the axis points it passes. The long way
    // from 135 to 45 degrees passes 180, 270 and 360 degrees, so left, bottom and right become -1,
    // -1 and 1, while the top stays at the ends' h because 90 degrees is never reached.
    for (const ExtentCase& c : cases) {
        SDO_ARC a = db_sdo_arc_from_points(c.a, c.b, c.c);
        SDO_RANGES r = empty_ranges();
        db_sdo_arc_extent(&r, a, 0, 0);
        EXPECT_NEAR(r.xmin, c.xmin, 1e-12) << c.what;
        EXPECT_NEAR(r.ymin, c.ymin, 1e-12) << c.what;
        EXPECT_NEAR(r.xmax, c.xmax, 1e-12) << c.what;
        EXPECT_NEAR(r.ymax, c.ymax, 1e-12) << c.what;
    }
}

TEST(SdoArcExtent, FullCircleAndZMRanges)
{
    // The middle point carries Z 9 and measure 2 on purpose. It only shapes the circle, so neither
    // value may show up in the ranges.
    SDO_ARC a = db_sdo_arc_from_points(pt(2, 0, 5, 1), pt(4, 0, 9, 2), pt(2, 0, 5, 1));
    SDO_RANGES r = empty_ranges();
    db_sdo_arc_extent(&r, a, 1, 1);
    EXPECT_EQ(r.xmin, 2);
    EXPECT_EQ(r.xmax, 4);
    EXPECT_NEAR(r.ymin, -1, 1e-12);
    EXPECT_NEAR(r.ymax, 1, 1e-12);
    EXPECT_EQ(r.zmin, 5); /* the end points' values */
    EXPECT_EQ(r.zmax, 5);
    EXPECT_EQ(r.mmin, 1);
}

TEST(SdoArcArea, RingsAndSegments)
{
    // Both rings are closed, with the first point repeated as the fifth. They hold the same unit
    // square, and only the order of the points changes the sign of the area.
    const double cw[] = {0, 0, 0, 1, 1, 1, 1, 0, 0, 0};
    const double ccw[] = {0, 0, 1, 0, 1, 1, 0, 1, 0, 0};
    EXPECT_EQ(db_sdo_ring_area(5, cw), 1);
    EXPECT_EQ(db_sdo_ring_area(5, ccw), -1);
    // Two points enclose nothing, so the area is 0.
    EXPECT_EQ(db_sdo_ring_area(2, cw), 0);
    SDO_ARC upper = db_sdo_arc_from_points(pt(1, 0), pt(0, 1), pt(-1, 0));
    // The segment area is the part between chord and arc, signed like a ring area. For a half
    // circle the chord is the diameter, which leaves pi / 2, negative because the arc runs
    // counter-clockwise.
    EXPECT_NEAR(db_sdo_arc_segment_area(upper), -kPi / 2, 1e-12);
    SDO_ARC quarter =
        db_sdo_arc_from_points(pt(1, 0), pt(std::sqrt(0.5), -std::sqrt(0.5)), pt(0, -1));
    // The quarter sector has area pi / 4 and the triangle on its chord 1 / 2, so the segment is
    // about 0.285, positive for clockwise.
    EXPECT_NEAR(db_sdo_arc_segment_area(quarter), (kPi / 2 - 1) / 2, 1e-12);
    /* a major arc: three quarters of the circle */
    SDO_ARC major = db_sdo_arc_from_points(pt(1, 0), pt(-1, 0), pt(0, -1));
    // This arc runs 270 degrees counter-clockwise, so its segment is the whole circle less the
    // small quarter segment, about 3.142 - 0.285 = 2.856, with a minus sign.
    EXPECT_NEAR(db_sdo_arc_segment_area(major), -(kPi - (kPi / 2 - 1) / 2), 1e-12);
}

TEST(SdoArcArea, RingWithAnArc)
{
    /* the clockwise square 0..2 whose right side bulges out as a half circle about (2, 1) */
    const double xy[] = {0, 0, 0, 2, 2, 2, 2, 0, 0, 0};
    sdotest::Bytes curves;
    // The curve starts at point 2, which is (2, 2), and ends at the next point, (2, 0). Its
    // segment of pi / 2 has the same sign as the clockwise square, so it is added to the square's
    // 4.
    curves.i32(2).i32(1).f64(2).f64(1).i32(DB_SDO_ARC_MINOR);
    EXPECT_NEAR(db_sdo_ring_area_with_arcs(5, xy, 0, curves.b.data(), 1), 4 + kPi / 2, 1e-12);
    /* a curve of a later ring is not this ring's */
    sdotest::Bytes later;
    later.i32(7).i32(1).f64(2).f64(1).i32(DB_SDO_ARC_MINOR);
    // Start index 7 lies past this ring's points 0 to 4, so the curve is passed over and the plain
    // area comes out exactly.
    EXPECT_EQ(db_sdo_ring_area_with_arcs(5, xy, 0, later.b.data(), 1), 4);
}

TEST(SdoDensify, VertexCounts)
{
    SDO_ARC half = db_sdo_arc_from_points(pt(1, 0), pt(0, 1), pt(-1, 0));
    // The vertices lie 2 degrees apart from the start, which is why index 45 is at 90 degrees. The
    // end point is not among them, since the caller writes it as the next point of the path. The
    // last one, index 88, is at 176 degrees, so the closing step is 4 degrees.
    EXPECT_EQ(db_sdo_densify_count(half), 89);
    std::vector<SDO_ARC_POINT> out(89);
    SDO_ARC_POINT* p = out.data();
    db_sdo_densify_arc(half, &p);
    // The call writes through the pointer and moves it on. It must advance by exactly what the
    // count promised, because callers size their buffer by that count.
    EXPECT_EQ(p, out.data() + 89);
    EXPECT_EQ(out[0].x, 1);
    for (const SDO_ARC_POINT& v : out)
        EXPECT_NEAR(std::hypot(v.x, v.y), 1, 1e-12);
    EXPECT_NEAR(out[45].x, 0, 1e-12); /* 90 degrees */
    double a = 3 * kPi / 180;
    SDO_ARC three = db_sdo_arc_from_points(pt(1, 0), pt(std::cos(a / 2), std::sin(a / 2)),
                                           pt(std::cos(a), std::sin(a)));
    EXPECT_EQ(db_sdo_densify_count(three), 1); /* the start point alone */
}

TEST(SdoDensify, LineWithHalfCircleKeepsZMeasuresAndIds)
{
    // The arc starts at point 1, (1, 0), and ends at point 2, (-1, 0). Point 0 comes before it, so
    // the test also sees that points outside the arc are copied once and in order.
    std::vector<unsigned char> s = path_shape(
        50 | DB_SHAPE_FLAG_Z | DB_SHAPE_FLAG_M | DB_SHAPE_FLAG_IDS | DB_SHAPE_FLAG_CURVES, {0},
        {-3, 0, 1, 0, -1, 0}, {0, 10, 20}, {5, 100, 300}, {7, 8, 9}, {Curve{1, 0, 0, 0x18}});
    unsigned char* d = nullptr;
    size_t n = 0;
    ASSERT_EQ(db_shape_densify_arcs(s.data(), s.size(), &d, &n), VX_SUCCESS);
    ASSERT_NE(d, nullptr);
    DB_SHAPE_VIEW v;
    ASSERT_EQ(db_shape_view_parse(d, n, &v), VX_SUCCESS);
    EXPECT_EQ(v.length, n); /* nothing after the blocks */
    EXPECT_EQ(v.type_word, 50 | DB_SHAPE_FLAG_Z | DB_SHAPE_FLAG_M | DB_SHAPE_FLAG_IDS);
    // The 32 byte box behind the type word is carried over unchanged and not computed again from
    // the new vertices.
    EXPECT_EQ(std::memcmp(v.box, s.data() + 4, 32), 0);
    EXPECT_EQ(v.part_count, 1);
    ASSERT_EQ(v.point_count, 1 + 89 + 1);
    EXPECT_EQ(v.x(0), -3);
    EXPECT_EQ(v.z(0), 0);
    EXPECT_EQ(v.x(1), 1);
    EXPECT_EQ(v.z(1), 10);
    EXPECT_EQ(v.x(90), -1);
    EXPECT_EQ(v.m(90), 300);
    EXPECT_EQ(v.id(90), 9);
    // The loop starts at 2 because vertex 1 is the arc's start itself, with y 0. At k = 46 the arc
    // is half done, so the measure is 100 + 200 * 45 / 90 = 200. Inserted vertices take the id of
    // the arc's start.
    for (int32_t k = 2; k < 90; ++k) {
        EXPECT_GT(v.y(k), 0) << k; /* counter-clockwise over the top */
        EXPECT_GT(v.z(k), v.z(k - 1)) << k;
        EXPECT_LT(v.z(k), 20) << k;
        EXPECT_NEAR(v.m(k), 100 + 200 * (k - 1) / 90.0, 1e-9) << k; /* by angle */
        EXPECT_EQ(v.id(k), 8) << k;
    }
    /* the geometry library reads the densified shape */
    FEATURE_STRUCT* shape = nullptr;
    COORDREF* c = nullptr;
    ASSERT_EQ(QmCoordRefCreate(&c), 0);
    ASSERT_EQ(QmCoordRefSetXY(c, -10, -10, 1000), 0);
    ASSERT_EQ(QmCoordRefSetZ(c, -10, 1000), 0);
    ASSERT_EQ(QmCoordRefSetM(c, -10, 1000), 0);
    ASSERT_EQ(QmShapeCreate(c, &shape), 0);
    EXPECT_EQ(QmShapeFromBinaryByteOrder(d, static_cast<int32_t>(n), QM_BINARY_VERIFY, shape), 0);
    int32_t points = 0;
    EXPECT_EQ(QmShapeGetNumPoints(shape, 0, 0, &points), 0);
    EXPECT_EQ(points, 91);
    QmShapeFree(shape);
    QmCoordRefFree(c);
    // The densified buffer belongs to the caller and is released with std::free.
    std::free(d);
}

TEST(SdoDensify, PolygonRingsAndPartStarts)
{
    /* ring 1: the square with a half circle on its right side; ring 2: a plain hole */
    std::vector<unsigned char> s =
        path_shape(51 | DB_SHAPE_FLAG_CURVES, {0, 5},
                   {0, 0, 0, 2, 2, 2, 2, 0, 0, 0, 0.5, 0.5, 1, 0.5, 1, 1, 0.5, 1, 0.5, 0.5}, {}, {},
                   {}, {Curve{2, 2, 1, DB_SDO_ARC_MINOR}});
    unsigned char* d = nullptr;
    size_t n = 0;
    ASSERT_EQ(db_shape_densify_arcs(s.data(), s.size(), &d, &n), VX_SUCCESS);
    DB_SHAPE_VIEW v;
    ASSERT_EQ(db_shape_view_parse(d, n, &v), VX_SUCCESS);
    EXPECT_EQ(v.type_word, 51u);
    ASSERT_EQ(v.part_count, 2);
    // Ring 1 keeps points 0 and 1, has 89 vertices in place of point 2, and keeps points 3 and 4.
    // That makes 93, so the start of ring 2 has to move from 5 to 93.
    EXPECT_EQ(v.part_start(1), 2 + 89 + 2);
    EXPECT_EQ(v.point_count, 2 + 89 + 2 + 5);
    EXPECT_NEAR(v.x(2 + 45), 3, 1e-12); /* the bulge's far point */
    std::free(d);
}

TEST(SdoDensify, ShapesWithoutArcsAreLeftAlone)
{
    std::vector<unsigned char> line = path_shape(3, {0}, {0, 0, 1, 1});
    sdotest::Bytes point;
    point.u32(1 | DB_SHAPE_FLAG_CURVES).f64(1).f64(2);
    for (const std::vector<unsigned char>& s : {line, point.b}) {
        // Both outputs start with junk, so the test sees that the call itself resets them. Success
        // with a null buffer means that there was nothing to densify and the caller goes on with
        // its own bytes.
        unsigned char* d = reinterpret_cast<unsigned char*>(1);
        size_t n = 7;
        EXPECT_EQ(db_shape_densify_arcs(s.data(), s.size(), &d, &n), VX_SUCCESS);
        EXPECT_EQ(d, nullptr);
        EXPECT_EQ(n, 0u);
    }
}

TEST(SdoDensify, BadShapesAreRefused)
{
    std::vector<unsigned char> good = path_shape(3 | DB_SHAPE_FLAG_CURVES, {0}, {1, 0, -1, 0}, {},
                                                 {}, {}, {Curve{0, 0, 0, 0x18}});
    // Every shorter length, 0 included, must be refused without a buffer being handed out.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        unsigned char* d = nullptr;
        size_t n = 0;
        EXPECT_EQ(db_shape_densify_arcs(good.data(), cut, &d, &n), VX_INVALID_SHAPE) << cut;
        EXPECT_EQ(d, nullptr);
    }
    // The curve starts at the last point, so there is no following point for it to end at.
    std::vector<unsigned char> past = path_shape(3 | DB_SHAPE_FLAG_CURVES, {0}, {1, 0, -1, 0}, {},
                                                 {}, {}, {Curve{1, 0, 0, 0x18}});
    unsigned char* d = nullptr;
    size_t n = 0;
    EXPECT_EQ(db_shape_densify_arcs(past.data(), past.size(), &d, &n), VX_INVALID_SHAPE);
}

} // namespace
