/*
 * tests/geom/qm_linear_test.cpp
 *    Plan:
 *      linear.along     a measure inside a segment, at a vertex, on a constant run, repeated on a
 *                       line that goes up and down; by distance without measures; points
 *      linear.between   pieces clipped inside segments, in either order of the two measures,
 *                       several pieces, a piece of no length; points; bad input
 */
#include <cmath>

#include "tests/geom/geom_fixture.h"

using namespace geomtest;

namespace {

using Stored = std::vector<std::pair<int32_t, int32_t>>;

struct Found {
    int32_t n = -1;
    FEATURE_STRUCT** shapes = nullptr;
    ~Found() { QmShapeFreeArray(n, shapes); }
};

TEST(linear, along_by_measure)
{
    Shape ln;
    // measures rise to 20 and fall back to 10; a constant run at 20
    ASSERT_EQ(line_zm(ln, {{0, 0}, {10, 0}, {20, 0}, {30, 0}}, {}, {0, 20, 20, 10}), 0);
    Found f;
    ASSERT_EQ(QmShapeFindAlong(ln.p, 15, &f.n, &f.shapes), 0);
    ASSERT_EQ(f.n, 2);
    EXPECT_EQ(stored(f.shapes[0]), (Stored{{8, 0}}));  // 7.5 rounded half away from zero
    EXPECT_EQ(stored(f.shapes[1]), (Stored{{25, 0}}));
    EXPECT_EQ(f.shapes[0]->measures[0], 15);
    Found run;
    ASSERT_EQ(QmShapeFindAlong(ln.p, 20, &run.n, &run.shapes), 0);
    ASSERT_EQ(run.n, 1);
    EXPECT_EQ(QM_ENTITY_KIND(run.shapes[0]->entity), QM_ENTITY_LINE);
    EXPECT_EQ(stored(run.shapes[0]), (Stored{{10, 0}, {20, 0}}));
    Found vertex;
    ASSERT_EQ(QmShapeFindAlong(ln.p, 0, &vertex.n, &vertex.shapes), 0);
    ASSERT_EQ(vertex.n, 1);
    EXPECT_EQ(stored(vertex.shapes[0]), (Stored{{0, 0}}));
    Found none;
    ASSERT_EQ(QmShapeFindAlong(ln.p, 99, &none.n, &none.shapes), 0);
    EXPECT_EQ(none.n, 0);
    EXPECT_EQ(none.shapes, nullptr);
    EXPECT_EQ(QmShapeFindAlong(ln.p, NAN, &none.n, &none.shapes), QM_E_INVALID_VALUE);
    EXPECT_EQ(QmShapeFindAlong(ln.p, 1, nullptr, &none.shapes), QM_E_NULL_POINTER);
}

TEST(linear, along_by_distance_and_points)
{
    Shape ln;
    ASSERT_EQ(line(ln, {{0, 0}, {30, 40}, {30, 50}}), 0);  // 50 then 10 long
    Found f;
    ASSERT_EQ(QmShapeFindAlong(ln.p, 55, &f.n, &f.shapes), 0);
    ASSERT_EQ(f.n, 1);
    EXPECT_EQ(stored(f.shapes[0]), (Stored{{30, 45}}));

    Shape pts;
    VX_POINT p[] = {{1, 1}, {2, 2}, {3, 3}};
    double m[] = {5, 6, 5};
    ASSERT_EQ(QmShapeGeneratePoint(3, p, nullptr, m, pts.p), 0);
    Found at5;
    ASSERT_EQ(QmShapeFindAlong(pts.p, 5, &at5.n, &at5.shapes), 0);
    ASSERT_EQ(at5.n, 1);
    EXPECT_EQ(stored(at5.shapes[0]), (Stored{{1, 1}, {3, 3}}));
}

TEST(linear, between)
{
    Shape ln;
    ASSERT_EQ(line_zm(ln, {{0, 0}, {100, 0}, {100, 100}}, {0, 10, 20}, {0, 100, 200}, {}), 0);
    Found f;
    ASSERT_EQ(QmShapeFindBetween(ln.p, 150, 50, &f.n, &f.shapes), 0);  // either order
    ASSERT_EQ(f.n, 1);
    EXPECT_EQ(stored(f.shapes[0]), (Stored{{50, 0}, {100, 0}, {100, 50}}));
    EXPECT_EQ(f.shapes[0]->z[0], 5);
    EXPECT_EQ(f.shapes[0]->measures[2], 150);

    // up and down: two pieces
    Shape wave;
    ASSERT_EQ(line_zm(wave, {{0, 0}, {10, 0}, {20, 0}}, {}, {0, 10, 0}), 0);
    Found two;
    ASSERT_EQ(QmShapeFindBetween(wave.p, 8, 20, &two.n, &two.shapes), 0);
    ASSERT_EQ(two.n, 1);  // the piece passes the peak: one piece 8 .. 10 .. 8
    EXPECT_EQ(stored(two.shapes[0]), (Stored{{8, 0}, {10, 0}, {12, 0}}));
    Found low;
    ASSERT_EQ(QmShapeFindBetween(wave.p, 0, 2, &low.n, &low.shapes), 0);
    ASSERT_EQ(low.n, 2);
    EXPECT_EQ(stored(low.shapes[0]), (Stored{{0, 0}, {2, 0}}));
    EXPECT_EQ(stored(low.shapes[1]), (Stored{{18, 0}, {20, 0}}));
    Found touch;  // only the peak vertex: a piece of no length is a point
    ASSERT_EQ(QmShapeFindBetween(wave.p, 10, 12, &touch.n, &touch.shapes), 0);
    ASSERT_EQ(touch.n, 1);
    EXPECT_EQ(QM_ENTITY_KIND(touch.shapes[0]->entity), QM_ENTITY_POINT);

    Shape sq;  // a ring by distance: its perimeter from the start point
    ASSERT_EQ(polygon(sq, box(0, 0, 10, 10)), 0);
    Found side;
    ASSERT_EQ(QmShapeFindBetween(sq.p, 10, 20, &side.n, &side.shapes), 0);
    ASSERT_EQ(side.n, 1);
    EXPECT_EQ(stored(side.shapes[0]), (Stored{{10, 0}, {10, 10}}));
    FEATURE_STRUCT dead{};
    Found bad;
    EXPECT_EQ(QmShapeFindBetween(&dead, 0, 1, &bad.n, &bad.shapes), QM_E_SHAPE_HANDLE);
    EXPECT_EQ(bad.n, 0);
}

}  // namespace
