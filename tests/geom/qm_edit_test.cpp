/*
 * tests/geom/qm_edit_test.cpp
 *    Plan:
 *      edit.islands    holes added inside a part, refused outside or over another hole; holes
 *                      removed by a point inside them
 *      edit.paths      paths changed and deleted on lines (either direction) and on rings
 *                      (the way round that holds mid); arcs; missing vertices and paths
 *      edit.vertices   points deleted (ring start too), moved with z, lines extended at either end
 *      edit.parts      parts added, inserted, replaced and deleted; kinds and references
 *      edit.failures   every failed edit leaves the shape as it was
 */
#include <cmath>

#include "tests/geom/geom_fixture.h"

using namespace geomtest;

namespace {

using Stored = std::vector<std::pair<int32_t, int32_t>>;

VX_ZYLPOINT at(double x, double y, double z = 0, double m = 0)
{
    return VX_ZYLPOINT{x, y, z, m};
}

double area_of(const FEATURE_STRUCT* s)
{
    double a = -1;
    EXPECT_EQ(QmShapeGetArea(s, 0, &a), 0);
    return a;
}

TEST(edit, islands)
{
    Shape s;
    ASSERT_EQ(polygon(s, box(0, 0, 10, 10)), 0);
    VX_ZYLPOINT hole[] = {at(2, 2), at(4, 2), at(4, 4), at(2, 4)};  // open: closed here
    ASSERT_EQ(QmShapeAddIsland(s.p, hole, 4), 0);
    EXPECT_EQ(area_of(s.p), 96.0);
    EXPECT_EQ(QmsShapeVerify(s.p), 0);
    VX_ZYLPOINT over[] = {at(3, 3), at(6, 3), at(6, 6), at(3, 6), at(3, 3)};
    EXPECT_EQ(QmShapeAddIsland(s.p, over, 5), QM_E_RINGS_OVERLAP);
    VX_ZYLPOINT outside[] = {at(20, 20), at(22, 20), at(22, 22)};
    EXPECT_EQ(QmShapeAddIsland(s.p, outside, 3), QM_E_HOLE_OUTSIDE);
    EXPECT_EQ(QmShapeAddIsland(s.p, outside, 2), QM_E_TOO_FEW_POINTS);
    EXPECT_EQ(QmShapeDeleteIsland(s.p, VX_POINT{7, 7}), QM_E_NO_SUCH_POINT);
    ASSERT_EQ(QmShapeDeleteIsland(s.p, VX_POINT{3, 3}), 0);
    EXPECT_EQ(area_of(s.p), 100.0);
    Shape ln;
    ASSERT_EQ(line(ln, {{0, 0}, {1, 1}}), 0);
    EXPECT_EQ(QmShapeAddIsland(ln.p, hole, 4), QM_E_ENTITY_TYPE);
}

TEST(edit, paths_on_lines)
{
    Shape s;
    ASSERT_EQ(line(s, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}), 0);
    VX_ZYLPOINT detour[] = {at(2, 5)};
    ASSERT_EQ(QmShapeChangePath(s.p, at(1, 0), at(2, 0), at(3, 0), detour, 1), 0);
    EXPECT_EQ(stored(s.p), (Stored{{0, 0}, {1, 0}, {2, 5}, {3, 0}, {4, 0}}));
    // the same path given backwards: the new points run from first to last
    VX_ZYLPOINT two[] = {at(3, 1), at(2, 1)};
    ASSERT_EQ(QmShapeChangePath(s.p, at(4, 0), at(3, 0), at(1, 0), two, 2), 0);
    EXPECT_EQ(stored(s.p), (Stored{{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 0}}));
    ASSERT_EQ(QmShapeDeletePath(s.p, at(0, 0), at(2, 1), at(4, 0)), 0);
    EXPECT_EQ(stored(s.p), (Stored{{0, 0}, {4, 0}}));
    EXPECT_EQ(QmShapeDeletePath(s.p, at(0, 0), at(9, 9), at(4, 0)), QM_E_NO_SUCH_POINT);
    Shape t;
    ASSERT_EQ(line(t, {{0, 0}, {1, 0}, {2, 0}}), 0);
    EXPECT_EQ(QmShapeDeletePath(t.p, at(0, 0), at(2, 0), at(1, 0)), QM_E_NO_PATH);  // mid not between
}

TEST(edit, paths_on_rings)
{
    Shape s;
    ASSERT_EQ(polygon(s, {{0, 0}, {10, 0}, {10, 5}, {10, 10}, {0, 10}, {0, 0}}), 0);
    // from (10,0) to (10,10) through (10,5) one way, or through (0,10) the other
    ASSERT_EQ(QmShapeDeletePath(s.p, at(10, 0), at(10, 5), at(10, 10)), 0);
    EXPECT_EQ(s.p->numofpts, 5);
    EXPECT_EQ(area_of(s.p), 100.0);
    EXPECT_EQ(QmShapeDeletePath(s.p, at(10, 0), at(0, 10), at(0, 0)), QM_E_TOO_FEW_POINTS);  // two left
    EXPECT_EQ(QmShapeDeletePath(s.p, at(10, 10), at(0, 10), at(0, 0)), 0);  // leaves a triangle
    EXPECT_EQ(area_of(s.p), 50.0);

    Shape arc;
    ASSERT_EQ(polygon(arc, {{0, 0}, {100, 0}, {100, 50}, {100, 100}, {0, 100}, {0, 0}}), 0);
    // the arc bulges towards mid's side of the chord: a mid on the chord gives no side
    EXPECT_EQ(QmShapeReplacePathWithArc(arc.p, at(100, 0), at(100, 50), at(100, 100), 50, 16), QM_E_INVALID_VALUE);
    Shape bulge;
    ASSERT_EQ(polygon(bulge, {{0, 0}, {100, 0}, {150, 50}, {100, 100}, {0, 100}, {0, 0}}), 0);
    ASSERT_EQ(QmShapeReplacePathWithArc(bulge.p, at(100, 0), at(150, 50), at(100, 100), 50, 32), 0);
    EXPECT_EQ(bulge.p->numofpts, 5 + 31);
    EXPECT_NEAR(area_of(bulge.p), 100 * 100 + M_PI * 50 * 50 / 2, 40);
    EXPECT_EQ(QmShapeReplacePathWithArc(bulge.p, at(0, 100), at(0, 0), at(100, 0), 10, 8), QM_E_RADIUS);
    EXPECT_EQ(QmShapeReplacePathWithArc(bulge.p, at(0, 100), at(0, 0), at(100, 0), 100, 0), QM_E_INVALID_VALUE);
    EXPECT_EQ(QmShapeReplacePathWithArc(bulge.p, at(0, 100), at(7, 7), at(100, 0), 100, 8), QM_E_NO_SUCH_POINT);
}

TEST(edit, vertices)
{
    Shape sq;
    ASSERT_EQ(polygon(sq, {{0, 0}, {10, 0}, {10, 10}, {5, 12}, {0, 10}, {0, 0}}), 0);
    ASSERT_EQ(QmShapeDeletePoint(sq.p, at(5, 12)), 0);
    EXPECT_EQ(area_of(sq.p), 100.0);
    ASSERT_EQ(QmShapeDeletePoint(sq.p, at(0, 0)), 0);  // the start vertex: the ring closes again
    EXPECT_EQ(area_of(sq.p), 50.0);
    EXPECT_EQ(QmShapeDeletePoint(sq.p, at(10, 0)), QM_E_TOO_FEW_POINTS);
    EXPECT_EQ(QmShapeDeletePoint(sq.p, at(7, 7)), QM_E_NO_SUCH_POINT);

    Shape ln;
    ASSERT_EQ(line_zm(ln, {{0, 0}, {5, 0}}, {1, 2}, {}), 0);
    ASSERT_EQ(QmShapeMovePoint(ln.p, at(5, 0), at(6, 1, 9)), 0);
    EXPECT_EQ(stored(ln.p), (Stored{{0, 0}, {6, 1}}));
    EXPECT_EQ(ln.p->z[1], 9);
    EXPECT_EQ(QmShapeMovePoint(ln.p, at(5, 0), at(6, 1)), QM_E_NO_SUCH_POINT);
    VX_ZYLPOINT more[] = {at(7, 1, 3), at(8, 2, 4)};
    ASSERT_EQ(QmShapeExtendLine(ln.p, at(6, 1), more, 2), 0);
    EXPECT_EQ(stored(ln.p), (Stored{{0, 0}, {6, 1}, {7, 1}, {8, 2}}));
    VX_ZYLPOINT before[] = {at(0, 5), at(0, 9)};
    ASSERT_EQ(QmShapeExtendLine(ln.p, at(0, 0), before, 2), 0);  // continues away from the start
    EXPECT_EQ(stored(ln.p), (Stored{{0, 9}, {0, 5}, {0, 0}, {6, 1}, {7, 1}, {8, 2}}));
    EXPECT_EQ(QmShapeExtendLine(ln.p, at(6, 1), more, 2), QM_E_END_POINT);
    EXPECT_EQ(QmShapeExtendLine(sq.p, at(10, 0), more, 2), QM_E_ENTITY_TYPE);
}

TEST(edit, parts)
{
    Shape a, b, c, pts;
    ASSERT_EQ(polygon(a, box(0, 0, 2, 2)), 0);
    ASSERT_EQ(polygon(b, box(5, 5, 7, 7)), 0);
    ASSERT_EQ(polygon(c, box(10, 0, 12, 2)), 0);
    ASSERT_EQ(point(pts, {{1, 1}}), 0);
    ASSERT_EQ(QmShapeAddPart(b.p, a.p, 1), 0);
    EXPECT_EQ(a.p->entity, QM_ENTITY_AREA | QM_ENTITY_MULTIPART);
    EXPECT_EQ(area_of(a.p), 8.0);
    ASSERT_EQ(QmShapeInsertPart(c.p, 1, a.p), 0);  // now c, a, b
    double first = 0;
    ASSERT_EQ(QmShapeGetExtent(a.p, 1, nullptr), QM_E_NULL_POINTER);
    VX_ENVELOPE e{};
    ASSERT_EQ(QmShapeGetExtent(a.p, 1, &e), 0);
    EXPECT_EQ(e.minx, 10.0);
    ASSERT_EQ(QmShapeReplacePart(pts.p, 1, a.p), QM_E_INCOMPATIBLE_TYPES);
    Shape big;
    ASSERT_EQ(polygon(big, box(20, 20, 30, 30)), 0);
    ASSERT_EQ(QmShapeReplacePart(big.p, 2, a.p), 0);
    ASSERT_EQ(QmShapeGetArea(a.p, 2, &first), 0);
    EXPECT_EQ(first, 100.0);
    EXPECT_EQ(QmShapeInsertPart(c.p, 5, a.p), QM_E_PART_NUMBER);
    EXPECT_EQ(QmShapeReplacePart(c.p, 4, a.p), QM_E_PART_NUMBER);
    EXPECT_EQ(QmShapeAddPart(big.p, a.p, 1), QM_E_PARTS_OVERLAP);
    ASSERT_EQ(QmShapeAddPart(big.p, a.p, 0), 0);  // unchecked: marked for verification
    EXPECT_NE(a.p->entity & QM_ENTITY_UNVERIFIED, 0);
    ASSERT_EQ(QmShapeDeletePart(a.p, 4), 0);
    EXPECT_EQ(QmShapeDeletePart(a.p, 4), QM_E_PART_NUMBER);

    Shape nil, simple, plain;
    ASSERT_EQ(QmShapeAddPart(pts.p, nil.p, 1), 0);  // a nil target takes the source's kind
    EXPECT_EQ(nil.p->entity, QM_ENTITY_POINT);
    ASSERT_EQ(line(simple, {{0, 0}, {1, 0}}, {}, true), 0);
    ASSERT_EQ(line(plain, {{5, 5}, {6, 6}}), 0);
    ASSERT_EQ(QmShapeAddPart(plain.p, simple.p, 1), 0);
    EXPECT_EQ(simple.p->entity, QM_ENTITY_LINE | QM_ENTITY_MULTIPART);
    Shape other(-1.0);
    ASSERT_EQ(polygon(other, box(0, 0, 1, 1)), 0);
    EXPECT_EQ(QmShapeAddPart(other.p, b.p, 1), QM_E_COORDREF_MISMATCH);
    Shape single;
    ASSERT_EQ(polygon(single, box(0, 0, 1, 1)), 0);
    ASSERT_EQ(QmShapeDeletePart(single.p, 1), 0);
    EXPECT_TRUE(QmShapeIsNil(single.p));
}

TEST(edit, failures_leave_the_shape_as_it_was)
{
    Shape s(-100);
    ASSERT_EQ(line(s, {{0, 0}, {10, 0}, {10, 10}}, {}, true), 0);
    Stored before = stored(s.p);
    VX_ZYLPOINT crossing[] = {at(5, -5), at(5, 5)};
    EXPECT_EQ(QmShapeExtendLine(s.p, at(10, 10), crossing, 2), QM_E_SELF_INTERSECT);
    EXPECT_EQ(QmShapeMovePoint(s.p, at(10, 10), at(-101, 0)), QM_E_RANGE);
    EXPECT_EQ(stored(s.p), before);
    ASSERT_EQ(QmShapeSetReadOnly(s.p, 1), 0);
    EXPECT_EQ(QmShapeDeletePoint(s.p, at(0, 0)), QM_E_READ_ONLY);
    EXPECT_EQ(stored(s.p), before);
    ASSERT_EQ(QmShapeSetReadOnly(s.p, 0), 0);
}

}  // namespace
