/*
 * tests/geom/qm_overlay_test.cpp
 *    Plan:
 *      overlay.binary      union, difference and symmetric difference of areas, lines and points:
 *                          areas, vertices on the system-unit grid, nil results, the kind rules
 *      overlay.intersect   one shape per dimension, areas first; the overlay's remainders
 *      overlay.values      measures and z values carried onto clipped and intersected lines
 *      overlay.clip        windows inside, across and beyond the coordinate range; bad windows
 *      overlay.buffer      area of a buffered point, the point limit, the range, bad distances
 *      overlay.hull_filter convex hull, collinear hull, generalisation keeping end points
 *      overlay.distance    with and without the inside test; label points inside concave areas
 *      overlay.errors      dead shapes, read-only targets, other references
 */
#include <cmath>
#include <cstdlib>

#include "tests/geom/geom_fixture.h"

using namespace geomtest;

namespace {

double area_of(const FEATURE_STRUCT* s)
{
    double a = -1;
    EXPECT_EQ(QmShapeGetArea(s, 0, &a), 0);
    return a;
}

double length_of(const FEATURE_STRUCT* s)
{
    double l = -1;
    EXPECT_EQ(QmShapeGetLength(s, 0, &l), 0);
    return l;
}

TEST(overlay, binary_operations_on_areas)
{
    Shape a, b, out;
    ASSERT_EQ(polygon(a, box(0, 0, 10, 10)), 0);
    ASSERT_EQ(polygon(b, box(5, 5, 15, 15)), 0);
    ASSERT_EQ(QmShapeUnion(a.p, b.p, out.p), 0);
    EXPECT_EQ(area_of(out.p), 175.0);
    EXPECT_EQ(QmsShapeVerify(out.p), 0);
    ASSERT_EQ(QmShapeDifference(a.p, b.p, out.p), 0);
    EXPECT_EQ(area_of(out.p), 75.0);
    ASSERT_EQ(QmShapeSymmetricalDifference(a.p, b.p, out.p), 0);
    EXPECT_EQ(area_of(out.p), 150.0);
    EXPECT_EQ(out.p->entity, QM_ENTITY_AREA | QM_ENTITY_MULTIPART);

    // a crossing point off the grid: (0,0)-(10,3) meets (0,3)-(10,0) at (5, 1.5)
    Shape t1, t2;
    ASSERT_EQ(polygon(t1, {{0, 0}, {10, 3}, {10, 0}, {0, 0}}), 0);
    ASSERT_EQ(polygon(t2, {{0, 3}, {10, 0}, {0, 0}, {0, 3}}), 0);
    ASSERT_EQ(QmShapeIntersect(t1.p, t2.p, nullptr, nullptr), QM_E_NULL_POINTER);
    ASSERT_EQ(QmShapeUnion(t1.p, t2.p, out.p), 0);
    for (int32_t i = 0; i < out.p->numofpts; ++i) EXPECT_TRUE(out.p->points[i].y == 0 || out.p->points[i].y >= 2);
    EXPECT_EQ(QmsShapeVerify(out.p), 0);

    // the difference of a shape and itself is nil; the union with a nil shape is the shape
    ASSERT_EQ(QmShapeDifference(a.p, a.p, out.p), 0);
    EXPECT_TRUE(QmShapeIsNil(out.p));
    Shape nil;
    ASSERT_EQ(QmShapeUnion(a.p, nil.p, out.p), 0);
    EXPECT_EQ(area_of(out.p), 100.0);
}

TEST(overlay, kinds)
{
    Shape sq(-100), ln(-100), pts(-100), out;
    ASSERT_EQ(polygon(sq, box(0, 0, 10, 10)), 0);
    ASSERT_EQ(line(ln, {{-5, 5}, {15, 5}}), 0);
    ASSERT_EQ(point(pts, {{5, 5}, {20, 20}}), 0);
    EXPECT_EQ(QmShapeUnion(sq.p, ln.p, out.p), QM_E_INCOMPATIBLE_TYPES);
    EXPECT_EQ(QmShapeSymmetricalDifference(pts.p, ln.p, out.p), QM_E_INCOMPATIBLE_TYPES);
    ASSERT_EQ(QmShapeDifference(ln.p, sq.p, out.p), 0);  // the line outside the square
    EXPECT_EQ(out.p->entity, QM_ENTITY_LINE | QM_ENTITY_MULTIPART);
    EXPECT_EQ(length_of(out.p), 10.0);
    ASSERT_EQ(QmShapeDifference(pts.p, sq.p, out.p), 0);
    EXPECT_EQ(stored(out.p), (std::vector<std::pair<int32_t, int32_t>>{{120, 120}}));  // system units
    ASSERT_EQ(QmShapeDifference(sq.p, ln.p, out.p), 0);  // a line takes no area away
    EXPECT_EQ(area_of(out.p), 100.0);
}

TEST(overlay, intersect_gives_one_shape_per_dimension)
{
    // two squares sharing an overlap, an edge piece and a corner: a multipart area intersects a
    // square in an area, a segment and a point
    Shape a, b;
    Pts p = box(0, 0, 4, 4);
    Pts q = box(6, 4, 8, 8);
    Pts r = box(10, 0, 12, 2);
    p.insert(p.end(), q.begin(), q.end());
    p.insert(p.end(), r.begin(), r.end());
    ASSERT_EQ(polygon(a, p, {0, 5, 10}), 0);
    ASSERT_EQ(polygon(b, {{2, 2}, {10, 2}, {10, 4}, {2, 4}, {2, 2}}), 0);
    int32_t n = -1;
    FEATURE_STRUCT** shapes = nullptr;
    ASSERT_EQ(QmShapeIntersect(a.p, b.p, &n, &shapes), 0);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(QM_ENTITY_KIND(shapes[0]->entity), QM_ENTITY_AREA);
    EXPECT_EQ(area_of(shapes[0]), 4.0);
    EXPECT_EQ(QM_ENTITY_KIND(shapes[1]->entity), QM_ENTITY_LINE);
    EXPECT_EQ(length_of(shapes[1]), 2.0);  // the bottom edge of (6,4)-(8,8)
    EXPECT_EQ(QM_ENTITY_KIND(shapes[2]->entity), QM_ENTITY_POINT);  // the corner (10, 2)
    EXPECT_EQ(stored(shapes[2]), (std::vector<std::pair<int32_t, int32_t>>{{10, 2}}));
    EXPECT_EQ(QmCoordRefIsEqual(shapes[0]->coordref, a.p->coordref), 1);
    QmShapeFreeArray(n, shapes);

    Shape far;
    ASSERT_EQ(polygon(far, box(50, 50, 60, 60)), 0);
    ASSERT_EQ(QmShapeIntersect(a.p, far.p, &n, &shapes), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(shapes, nullptr);

    Shape left, right;
    ASSERT_EQ(QmShapeOverlay(a.p, b.p, &n, left.p, &shapes, right.p), 0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(area_of(left.p), 16.0 + 8.0 + 4.0 - 4.0);
    EXPECT_EQ(area_of(right.p), 16.0 - 4.0);
    QmShapeFreeArray(n, shapes);
    EXPECT_EQ(QmShapeOverlay(a.p, b.p, &n, left.p, &shapes, left.p), QM_E_INVALID_VALUE);
}

TEST(overlay, values_follow_the_pieces)
{
    Shape ln(-100), win(-100), out;
    ASSERT_EQ(line_zm(ln, {{0, 0}, {100, 0}}, {0, 50}, {0, 1000}), 0);
    VX_ENVELOPE w{25, -10, 75, 10};
    ASSERT_EQ(QmShapeClip(ln.p, w, out.p), 0);
    ASSERT_EQ(out.p->numofpts, 2);
    ASSERT_NE(out.p->measures, nullptr);
    ASSERT_NE(out.p->z, nullptr);
    EXPECT_EQ(out.p->measures[0], 250);
    EXPECT_EQ(out.p->measures[1], 750);
    EXPECT_EQ(out.p->z[1], 38);  // 37.5 rounded half away from zero

    ASSERT_EQ(polygon(win, box(40, -5, 60, 5)), 0);
    int32_t n = 0;
    FEATURE_STRUCT** shapes = nullptr;
    ASSERT_EQ(QmShapeIntersect(ln.p, win.p, &n, &shapes), 0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(shapes[0]->measures[0], 400);
    QmShapeFreeArray(n, shapes);
}

TEST(overlay, clip)
{
    Shape sq, out;
    ASSERT_EQ(polygon(sq, box(0, 0, 10, 10)), 0);
    ASSERT_EQ(QmShapeClip(sq.p, VX_ENVELOPE{5, 5, 20, 20}, out.p), 0);
    EXPECT_EQ(area_of(out.p), 25.0);
    ASSERT_EQ(QmShapeClip(sq.p, VX_ENVELOPE{-1e12, -1e12, 1e12, 1e12}, out.p), 0);  // beyond the range
    EXPECT_EQ(area_of(out.p), 100.0);
    ASSERT_EQ(QmShapeClip(sq.p, VX_ENVELOPE{20, 20, 30, 30}, out.p), 0);
    EXPECT_TRUE(QmShapeIsNil(out.p));
    ASSERT_EQ(polygon(out, box(0, 0, 1, 1)), 0);
    ASSERT_EQ(QmShapeClip(sq.p, VX_ENVELOPE{-30, -30, -20, -20}, out.p), 0);  // wholly below the range
    EXPECT_TRUE(QmShapeIsNil(out.p));
    EXPECT_EQ(QmShapeClip(sq.p, VX_ENVELOPE{5, 5, 5, 20}, out.p), QM_E_ENVELOPE);
    EXPECT_EQ(QmShapeClip(sq.p, VX_ENVELOPE{5, 5, 1, 20}, out.p), QM_E_ENVELOPE);
    EXPECT_EQ(QmShapeClip(sq.p, VX_ENVELOPE{NAN, 5, 1, 20}, out.p), QM_E_ENVELOPE);
    ASSERT_EQ(QmShapeClip(sq.p, VX_ENVELOPE{2, 2, 4, 4}, sq.p), 0);  // in place
    EXPECT_EQ(area_of(sq.p), 4.0);
}

TEST(overlay, buffer)
{
    COORDREF* c = nullptr;
    ASSERT_EQ(QmCoordRefCreate(&c), 0);
    ASSERT_EQ(QmCoordRefSetXY(c, 0, 0, 100), 0);
    FEATURE_STRUCT *pt = nullptr, *out = nullptr;
    ASSERT_EQ(QmShapeCreate(c, &pt), 0);
    ASSERT_EQ(QmShapeCreate(c, &out), 0);
    VX_POINT centre{1000, 1000};
    ASSERT_EQ(QmShapeGeneratePoint(1, &centre, nullptr, nullptr, pt), 0);
    ASSERT_EQ(QmShapeGenerateBuffer(pt, 10, 0, out), 0);
    EXPECT_NEAR(area_of(out), M_PI * 100, 2.0);
    EXPECT_EQ(out->numofpts, 33);  // 8 segments a quadrant and the closing point
    ASSERT_EQ(QmShapeGenerateBuffer(pt, 10, 20, out), 0);  // fewer segments to fit
    EXPECT_LE(out->numofpts, 20);
    EXPECT_EQ(QmShapeGenerateBuffer(pt, 10, 4, out), QM_E_TOO_MANY_POINTS);
    EXPECT_EQ(QmShapeGenerateBuffer(pt, 0, 0, out), QM_E_INVALID_VALUE);
    EXPECT_EQ(QmShapeGenerateBuffer(pt, -1, 0, out), QM_E_INVALID_VALUE);
    EXPECT_EQ(QmShapeGenerateBuffer(pt, 2000, 0, out), QM_E_CORRIDOR_RANGE);  // below x = 0
    ASSERT_EQ(QmShapeGenerateBuffer(pt, 10, 0, out), 0);
    FEATURE_STRUCT* shrunk = nullptr;
    ASSERT_EQ(QmShapeCreate(c, &shrunk), 0);
    ASSERT_EQ(QmShapeGenerateBuffer(out, -5, 0, shrunk), 0);  // an area may shrink
    EXPECT_LT(area_of(shrunk), area_of(out));
    ASSERT_EQ(QmShapeGenerateBuffer(out, -50, 0, shrunk), 0);  // to nothing
    EXPECT_TRUE(QmShapeIsNil(shrunk));
    QmShapeFree(shrunk);
    QmShapeFree(pt);
    QmShapeFree(out);
    QmCoordRefFree(c);
}

TEST(overlay, hull_and_filter)
{
    Shape l, out;
    ASSERT_EQ(polygon(l, {{0, 0}, {10, 0}, {10, 2}, {2, 2}, {2, 10}, {0, 10}, {0, 0}}), 0);
    ASSERT_EQ(QmShapeGenerateConvexHull(l.p, out.p), 0);
    EXPECT_EQ(area_of(out.p), 100.0 - 32.0);
    Shape row;
    ASSERT_EQ(point(row, {{0, 0}, {5, 5}, {10, 10}}), 0);
    ASSERT_EQ(QmShapeGenerateConvexHull(row.p, out.p), 0);
    EXPECT_EQ(QM_ENTITY_KIND(out.p->entity), QM_ENTITY_LINE);

    Shape zig;
    ASSERT_EQ(line_zm(zig, {{0, 0}, {10, 1}, {20, 0}, {30, 1}, {40, 0}}, {1, 2, 3, 4, 5}, {}), 0);
    ASSERT_EQ(QmShapeFilterCoordinates(zig.p, 2, out.p), 0);
    EXPECT_EQ(stored(out.p), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {40, 0}}));
    ASSERT_NE(out.p->z, nullptr);
    EXPECT_EQ(out.p->z[1], 5);
    ASSERT_EQ(QmShapeFilterCoordinates(zig.p, 0.5, out.p), 0);
    EXPECT_EQ(out.p->numofpts, 5);
    EXPECT_EQ(QmShapeFilterCoordinates(zig.p, -1, out.p), QM_E_INVALID_VALUE);
}

TEST(overlay, distance_and_label_point)
{
    Shape sq, pt, far;
    ASSERT_EQ(polygon(sq, box(0, 0, 10, 10)), 0);
    ASSERT_EQ(point(pt, {{3, 5}}), 0);
    ASSERT_EQ(point(far, {{13, 14}}), 0);
    double d = -1;
    ASSERT_EQ(QmShapeCalculateDistance(sq.p, pt.p, &d, 1), 0);
    EXPECT_EQ(d, 0.0);
    ASSERT_EQ(QmShapeCalculateDistance(sq.p, pt.p, &d, 0), 0);
    EXPECT_EQ(d, 3.0);
    ASSERT_EQ(QmShapeCalculateDistance(far.p, sq.p, &d, 1), 0);
    EXPECT_EQ(d, 5.0);
    Shape nil;
    EXPECT_EQ(QmShapeCalculateDistance(sq.p, nil.p, &d, 1), QM_E_INVALID_SHAPE);
    EXPECT_EQ(QmShapeCalculateDistance(sq.p, pt.p, nullptr, 1), QM_E_NULL_POINTER);

    Shape u;  // a U: its centroid lies outside
    ASSERT_EQ(polygon(u, {{0, 0}, {10, 0}, {10, 10}, {8, 10}, {8, 2}, {2, 2}, {2, 10}, {0, 10}, {0, 0}}), 0);
    VX_POINT label{};
    ASSERT_EQ(QmShapeGenerateLabelPoint(u.p, &label), 0);
    Shape lp;
    ASSERT_EQ(point(lp, {{std::round(label.x), std::round(label.y)}}), 0);
    EXPECT_EQ(QmShapeIsWithin(lp.p, u.p), 1) << label.x << "," << label.y;
    EXPECT_EQ(QmShapeGenerateLabelPoint(nil.p, &label), QM_E_INVALID_SHAPE);
}

TEST(overlay, errors)
{
    Shape a, b, out;
    ASSERT_EQ(polygon(a, box(0, 0, 10, 10)), 0);
    Shape shifted(-5.0);  // another origin: another reference
    ASSERT_EQ(polygon(shifted, box(0, 0, 10, 10)), 0);
    EXPECT_EQ(QmShapeUnion(a.p, shifted.p, out.p), QM_E_COORDREF_MISMATCH);
    FEATURE_STRUCT dead{};
    EXPECT_EQ(QmShapeUnion(a.p, &dead, out.p), QM_E_SHAPE_HANDLE);
    EXPECT_EQ(QmShapeClip(&dead, VX_ENVELOPE{0, 0, 1, 1}, out.p), QM_E_SHAPE_HANDLE);
    ASSERT_EQ(QmShapeSetReadOnly(out.p, 1), 0);
    EXPECT_EQ(QmShapeDifference(a.p, b.p, out.p), QM_E_READ_ONLY);
    EXPECT_EQ(QmShapeGenerateBuffer(a.p, 1, 0, out.p), QM_E_READ_ONLY);
    ASSERT_EQ(QmShapeSetReadOnly(out.p, 0), 0);
}

}  // namespace
