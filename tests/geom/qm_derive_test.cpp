/*
 * tests/geom/qm_derive_test.cpp
 *    Plan:
 *      derive.kinds        as line, simple line, point and polygon; one part; the kind predicates
 *      derive.build        every build mode on nested, crossing and open rings; dissolve; the
 *                          matching of near ends; simple lines noded at crossings
 *      derive.measures     densification at multiples of the step, with z interpolated
 *      derive.generated    circles and ellipses, their bad arguments
 *      derive.length_3d    the 3D length of lines and of one part
 */
#include <cmath>

#include "tests/geom/geom_fixture.h"

using namespace geomtest;

namespace {

double area_of(const FEATURE_STRUCT* s)
{
    double a = -1;
    EXPECT_EQ(QmShapeGetArea(s, 0, &a), 0);
    return a;
}

int32_t parts_of(const FEATURE_STRUCT* s)
{
    int32_t parts = -1, rings = -1;
    EXPECT_EQ(QmShapeGetNumParts(s, &parts, &rings), 0);
    return parts;
}

TEST(derive, kinds)
{
    Shape sq, out;
    Pts p = box(0, 0, 10, 10), h = box(2, 2, 4, 4);
    p.insert(p.end(), h.begin(), h.end());
    ASSERT_EQ(polygon(sq, p), 0);
    ASSERT_EQ(QmShapeAsLine(sq.p, out.p), 0);
    EXPECT_EQ(out.p->entity, QM_ENTITY_LINE | QM_ENTITY_MULTIPART);
    EXPECT_EQ(parts_of(out.p), 2);
    EXPECT_EQ(QmShapeIsLine(out.p), 1);
    ASSERT_EQ(QmShapeAsSimpleLine(sq.p, out.p), 0);
    EXPECT_EQ(QmShapeIsSimpleLine(out.p), 1);
    EXPECT_EQ(QmShapeIsLine(out.p), 0);
    ASSERT_EQ(QmShapeAsPoint(sq.p, out.p), 0);
    EXPECT_EQ(out.p->numofpts, 8);  // the closing points are not repeated
    EXPECT_EQ(QmShapeIsPoint(out.p), 1);
    EXPECT_EQ(QmShapeIsMultipart(out.p), 1);
    EXPECT_EQ(QmShapeAsLine(out.p, sq.p), QM_E_INCOMPATIBLE_TYPES);

    Shape cross;
    ASSERT_EQ(line(cross, {{0, 0}, {10, 10}, {10, 0}, {0, 10}}), 0);
    EXPECT_EQ(QmShapeAsSimpleLine(cross.p, out.p), QM_E_SELF_INTERSECT);

    Shape rings;  // two closed lines, one inside the other: a square with a hole
    Pts r = box(0, 0, 10, 10), q = box(2, 2, 4, 4);
    r.insert(r.end(), q.begin(), q.end());
    ASSERT_EQ(line(rings, r, {0, 5}), 0);
    ASSERT_EQ(QmShapeAsPolygon(rings.p, out.p), 0);
    EXPECT_EQ(area_of(out.p), 96.0);
    EXPECT_EQ(QmShapeIsPolygon(out.p), 1);
    Shape open;
    ASSERT_EQ(line(open, {{0, 0}, {10, 0}, {10, 10}}), 0);
    EXPECT_EQ(QmShapeAsPolygon(open.p, out.p), QM_E_NOT_CLOSED);

    Shape two;
    ASSERT_EQ(line(two, {{0, 0}, {5, 5}, {9, 0}, {9, 9}}, {0, 2}), 0);
    ASSERT_EQ(QmShapeGenerateFromPart(two.p, 2, out.p), 0);
    EXPECT_EQ(stored(out.p), (std::vector<std::pair<int32_t, int32_t>>{{9, 0}, {9, 9}}));
    EXPECT_EQ(out.p->entity, QM_ENTITY_LINE);
    EXPECT_EQ(QmShapeGenerateFromPart(two.p, 3, out.p), QM_E_PART_NUMBER);
    EXPECT_EQ(QmShapeIsPoint(nullptr), 0);
}

// A line shape of closed rings (each given as a box or a triangle).
void rings_shape(Shape& s, std::vector<Pts> rings)
{
    Pts all;
    Offsets offs;
    for (const Pts& r : rings) {
        offs.push_back(static_cast<int32_t>(all.size()));
        all.insert(all.end(), r.begin(), r.end());
    }
    ASSERT_EQ(line(s, all, offs), 0);
}

Pts reversed(Pts p)
{
    return Pts(p.rbegin(), p.rend());
}

TEST(derive, build_modes)
{
    Shape nested, out;
    // outer counterclockwise, inner clockwise, a second ring beside counterclockwise
    rings_shape(nested, {box(0, 0, 10, 10), reversed(box(2, 2, 4, 4)), box(20, 0, 24, 4)});
    struct Case {
        int32_t mode;
        int32_t dissolve;
        double area;
    };
    const Case cases[] = {
        {QM_BUILD_ALL_RINGS, 0, 100 - 4 + 16},
        {QM_BUILD_DEFAULT, 0, 100 - 4 + 16},
        {QM_BUILD_CCW_POLYGONS, 1, 100 + 16},  // every ring a shell: the inner one is swallowed
        {QM_BUILD_CCW_RINGS, 0, 100 - 4 + 16},
        {QM_BUILD_CW_RINGS, 0, 4},             // only the clockwise ring
    };
    for (const Case& c : cases) {
        ASSERT_EQ(QmShapeBuild(nested.p, c.mode, c.dissolve, 0, out.p), 0) << c.mode;
        EXPECT_EQ(area_of(out.p), c.area) << c.mode;
        EXPECT_EQ(QmsShapeVerify(out.p), 0);
    }
    // overlapping shells: merged with dissolve, refused without
    EXPECT_EQ(QmShapeBuild(nested.p, QM_BUILD_CCW_POLYGONS, 0, 0, out.p), QM_E_PARTS_OVERLAP);
    Shape overlap;
    rings_shape(overlap, {box(0, 0, 10, 10), box(5, 5, 15, 15)});
    ASSERT_EQ(QmShapeBuild(overlap.p, QM_BUILD_ALL_RINGS, 0, 0, out.p), 0);  // even-odd
    EXPECT_EQ(area_of(out.p), 150.0);
    ASSERT_EQ(QmShapeBuild(overlap.p, QM_BUILD_CCW_RINGS, 1, 0, out.p), 0);
    EXPECT_EQ(area_of(out.p), 175.0);

    // a nearly closed line counts as a ring within the match distance
    Shape gap;
    ASSERT_EQ(line(gap, {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 1}}), 0);
    ASSERT_EQ(QmShapeBuild(gap.p, QM_BUILD_ALL_RINGS, 0, 0, out.p), 0);
    EXPECT_TRUE(QmShapeIsNil(out.p));
    ASSERT_EQ(QmShapeBuild(gap.p, QM_BUILD_ALL_RINGS, 0, 1, out.p), 0);
    EXPECT_EQ(area_of(out.p), 100.0);

    // simple lines: a T noded at its junction; merged with dissolve
    Shape t;
    ASSERT_EQ(line(t, {{0, 0}, {10, 0}, {5, 0}, {5, 5}}, {0, 2}), 0);
    ASSERT_EQ(QmShapeBuild(t.p, QM_BUILD_SIMPLE_LINES, 0, 0, out.p), 0);
    EXPECT_EQ(QM_ENTITY_KIND(out.p->entity), QM_ENTITY_SIMPLE_LINE);
    EXPECT_EQ(parts_of(out.p), 3);
    Shape chain;
    ASSERT_EQ(line(chain, {{0, 0}, {5, 0}, {5, 0}, {10, 0}}, {0, 2}), 0);
    ASSERT_EQ(QmShapeBuild(chain.p, QM_BUILD_SIMPLE_LINES, 1, 0, out.p), 0);
    EXPECT_EQ(parts_of(out.p), 1);

    EXPECT_EQ(QmShapeBuild(t.p, 6, 0, 0, out.p), QM_E_INVALID_VALUE);
    EXPECT_EQ(QmShapeBuild(t.p, QM_BUILD_ALL_RINGS, 0, -1, out.p), QM_E_INVALID_VALUE);
    Shape pts;
    ASSERT_EQ(point(pts, {{1, 1}}), 0);
    EXPECT_EQ(QmShapeBuild(pts.p, QM_BUILD_ALL_RINGS, 0, 0, out.p), QM_E_INCOMPATIBLE_TYPES);
}

TEST(derive, interpolate_by_measures)
{
    Shape ln, out;
    ASSERT_EQ(line_zm(ln, {{0, 0}, {100, 0}, {100, 30}}, {0, 10, 40}, {0, 10, 13}), 0);
    ASSERT_EQ(QmShapeInterpolateByMeasures(ln.p, 2.5, out.p), 0);
    // measures 0 2.5 5 7.5 10 | 12.5 13: rounded to system units of measure (units 1)
    ASSERT_EQ(out.p->numofpts, 7);
    EXPECT_EQ(out.p->points[1].x, 25);
    EXPECT_EQ(out.p->z[1], 3);  // 2.5 rounded half away from zero
    EXPECT_EQ(out.p->points[5].y, 25);
    EXPECT_EQ(QmShapeInterpolateByMeasures(ln.p, 0, out.p), QM_E_INVALID_VALUE);
    Shape plain;
    ASSERT_EQ(line(plain, {{0, 0}, {10, 0}}), 0);
    EXPECT_EQ(QmShapeInterpolateByMeasures(plain.p, 1, out.p), QM_E_INVALID_VALUE);
    Shape dense;
    ASSERT_EQ(line_zm(dense, {{0, 0}, {10, 0}}, {}, {0, 1e9}), 0);
    EXPECT_EQ(QmShapeInterpolateByMeasures(dense.p, 1, out.p), QM_E_TOO_MANY_POINTS);
}

TEST(derive, circles_and_ellipses)
{
    Shape c;
    ASSERT_EQ(QmShapeGenerateCircle(VX_POINT{1000, 1000}, 100, 360, c.p), 0);
    EXPECT_NEAR(area_of(c.p), M_PI * 100 * 100, 50);
    EXPECT_EQ(c.p->numofpts, 361);
    Shape e;
    ASSERT_EQ(QmShapeGenerateEllipse(VX_POINT{1000, 1000}, 200, 50, M_PI / 2, 720, e.p), 0);
    EXPECT_NEAR(area_of(e.p), M_PI * 200 * 50, 50);
    VX_ENVELOPE env{};
    ASSERT_EQ(QmShapeGetExtent(e.p, 0, &env), 0);
    EXPECT_NEAR(env.maxy - env.miny, 400, 1);  // the major axis turned upright
    EXPECT_EQ(QmShapeGenerateCircle(VX_POINT{1000, 1000}, 0, 36, c.p), QM_E_RADIUS);
    EXPECT_EQ(QmShapeGenerateCircle(VX_POINT{1000, 1000}, 10, 2, c.p), QM_E_INVALID_VALUE);
    EXPECT_EQ(QmShapeGenerateEllipse(VX_POINT{1000, 1000}, 10, 20, 0, 36, c.p), QM_E_INVALID_VALUE);
    EXPECT_EQ(QmShapeGenerateCircle(VX_POINT{10, 10}, 100, 36, c.p), QM_E_RANGE);
}

TEST(derive, length_3d)
{
    Shape ln;
    ASSERT_EQ(line_zm(ln, {{0, 0}, {3, 0}, {3, 0}, {3, 4}}, {0, 4, 4, 16}, {}, {0, 2}), 0);
    double len = 0;
    ASSERT_EQ(QmShapeGet3DLength(ln.p, 0, &len), 0);
    EXPECT_DOUBLE_EQ(len, 5.0 + std::sqrt(16.0 + 144.0));
    ASSERT_EQ(QmShapeGet3DLength(ln.p, 1, &len), 0);
    EXPECT_DOUBLE_EQ(len, 5.0);
    EXPECT_EQ(QmShapeGet3DLength(ln.p, 3, &len), QM_E_PART_NUMBER);
    Shape flat;
    ASSERT_EQ(line(flat, {{0, 0}, {3, 4}}), 0);
    ASSERT_EQ(QmShapeGet3DLength(flat.p, 0, &len), 0);
    EXPECT_DOUBLE_EQ(len, 5.0);
}

}  // namespace
