/*
 * tests/geom/qm_verify_test.cpp
 *    Plan:
 *      verify.*  one invalid shape per verification code, each giving exactly that code; valid
 *                shapes of every kind pass; rectangles from every corner pass, and rings that
 *                are almost rectangles still meet the rule they break
 *      build.*   builders: delimiters, orientation, repeated points, bad input
 *      layout.*  readers of parts, points and ranges; rotation
 *      measure.* area, length, envelope
 */
#include <cmath>

#include "tests/geom/geom_fixture.h"

using namespace geomtest;

namespace {

// Checks shape verification, the builders, the readers, the measures and the change of coordinate
// system through their result codes and the fields they fill. Verification tests write points
// straight into a shape record, so broken rings reach QmsShapeVerify as they stand; the build
// tests pass input through the generators, which close rings, turn them and drop repeats before
// the record is read back. A code of 0 means success throughout. Tests share no shapes: each makes
// its own, and within a test later checks often depend on the state that earlier calls left in the
// record.
struct RawCase {
    const char* name;
    int16_t entity;
    std::vector<POINT> pts;
    int32_t expected;
};

// Each case's points as a shape of its entity word, verified against its expected code.
template <size_t N>
void expect_codes(const RawCase (&cases)[N])
{
    // A failed allocation ends the whole table, since ASSERT returns from this helper, while a
    // wrong code is reported under the case's name and the loop goes on.
    for (const RawCase& c : cases) {
        Shape s;
        ASSERT_EQ(QmsShapeAllocate(s.p, static_cast<int32_t>(c.pts.size()), 0, 0), 0);
        // Points are copied without a builder, because a builder would close, turn or refuse the
        // very shapes that the table needs.
        for (size_t i = 0; i < c.pts.size(); ++i) s.p->points[i] = c.pts[i];
        s.p->numofpts = static_cast<int32_t>(c.pts.size());
        s.p->entity = c.entity;
        EXPECT_EQ(QmsShapeVerify(s.p), c.expected) << c.name;
    }
}

TEST(verify, one_shape_per_code)
{
    const int16_t A = QM_ENTITY_AREA, MA = QM_ENTITY_AREA | QM_ENTITY_MULTIPART;
    const int16_t L = QM_ENTITY_LINE, ML = QM_ENTITY_LINE | QM_ENTITY_MULTIPART;
    const int16_t SL = QM_ENTITY_SIMPLE_LINE;
    // Each shape has to break its rule without first meeting another. The bow tie's cross products
    // are 0, -100, 100 and 0, so its signed area is zero and it counts as having no area, although
    // its edges cross. The ring crossing itself sums to 100, an area of 50, and so gets as far as
    // the crossing check. Shells run counterclockwise and holes clockwise, which is why a lone
    // clockwise ring is a hole without a shell. In a line, a repeated point such as (5,5) (5,5)
    // separates two parts.
    const RawCase cases[] = {
        {"valid square", A, {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, 0},
        {"valid square with a hole", A,
         {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {2, 2}, {2, 4}, {4, 4}, {4, 2}, {2, 2}}, 0},
        {"valid two-part line", ML, {{0, 0}, {5, 5}, {5, 5}, {9, 0}, {9, 9}}, 0},
        {"unknown kind", 3, {{1, 1}}, QM_E_ENTITY_TYPE},
        {"stray entity bits", QM_ENTITY_POINT | 0x2000, {{1, 1}}, QM_E_ENTITY_TYPE},
        {"negative x", QM_ENTITY_POINT, {{-1, 5}}, QM_E_RANGE},
        {"line of one point", L, {{1, 1}}, QM_E_TOO_FEW_POINTS},
        {"triangle without closure point", A, {{0, 0}, {10, 0}, {0, 10}}, QM_E_TOO_FEW_POINTS},
        {"ring that does not close", A, {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {1, 1}}, QM_E_NOT_CLOSED},
        {"separator ends the line", ML, {{0, 0}, {5, 5}, {5, 5}}, QM_E_SEPARATOR},
        {"two parts in a single-part line", L, {{0, 0}, {5, 5}, {5, 5}, {9, 0}, {9, 9}}, QM_E_PART_COUNT},
        {"two shells in a single-part area", A,
         {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}, {6, 6}, {9, 6}, {9, 9}, {6, 9}, {6, 6}}, QM_E_PART_COUNT},
        {"flat ring", A, {{0, 0}, {5, 0}, {10, 0}, {0, 0}}, QM_E_NO_AREA},
        {"ring with a spike", A, {{0, 0}, {10, 0}, {10, 10}, {10, 15}, {10, 10}, {0, 10}, {0, 0}}, QM_E_SPIKE},
        {"bow tie", A, {{0, 0}, {10, 10}, {10, 0}, {0, 10}, {-0, 0}}, QM_E_NO_AREA},
        {"ring crossing itself", A, {{0, 5}, {20, 5}, {20, 15}, {10, 0}, {0, 15}, {0, 5}},
         QM_E_SELF_INTERSECT},
        {"crossing simple line", SL, {{0, 0}, {10, 10}, {10, 0}, {0, 10}}, QM_E_SELF_INTERSECT},
        {"hole outside its shell", A,
         {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {20, 20}, {20, 22}, {22, 22}, {22, 20}, {20, 20}},
         QM_E_HOLE_OUTSIDE},
        {"hole before any shell", A, {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}}, QM_E_HOLE_OUTSIDE},
        {"two holes overlap", A,
         {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {1, 1}, {1, 5}, {5, 5}, {5, 1}, {1, 1}, {3, 3}, {3, 7},
          {7, 7}, {7, 3}, {3, 3}},
         QM_E_RINGS_OVERLAP},
        {"two parts overlap", MA,
         {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {5, 5}, {15, 5}, {15, 15}, {5, 15}, {5, 5}},
         QM_E_PARTS_OVERLAP},
    };
    expect_codes(cases);
}

// Rectangles are the commonest filter shapes; each start corner and first direction passes,
// and rings that are almost rectangles still meet the rule they break.
TEST(verify, rectangles_and_near_rectangles)
{
    const int16_t A = QM_ENTITY_AREA, MA = QM_ENTITY_AREA | QM_ENTITY_MULTIPART;
    // The same points can pass or fail by entity word alone: two rectangles apart are valid as a
    // multipart area but give a part count error as a single part. The quadrilateral crossing
    // itself has area 75, so it is not taken for a flat ring; its edges meet at (4,8). The folding
    // one runs up to (10,5) and back down to (10,2) on the same edge, which makes a spike.
    const RawCase cases[] = {
        {"rectangle from its lower left corner", A, {{0, 0}, {10, 0}, {10, 5}, {0, 5}, {0, 0}}, 0},
        {"rectangle from its lower right corner", A, {{10, 0}, {10, 5}, {0, 5}, {0, 0}, {10, 0}}, 0},
        {"rectangle from its upper right corner", A, {{10, 5}, {0, 5}, {0, 0}, {10, 0}, {10, 5}}, 0},
        {"rectangle from its upper left corner", A, {{0, 5}, {0, 0}, {10, 0}, {10, 5}, {0, 5}}, 0},
        {"clockwise rectangle", A, {{0, 0}, {0, 5}, {10, 5}, {10, 0}, {0, 0}}, QM_E_HOLE_OUTSIDE},
        {"rectangle off the coordinate range", A, {{-1, 0}, {10, 0}, {10, 5}, {-1, 5}, {-1, 0}}, QM_E_RANGE},
        {"quadrilateral crossing itself", A, {{0, 0}, {20, 0}, {0, 10}, {5, 10}, {0, 0}}, QM_E_SELF_INTERSECT},
        {"rectangle with a repeated corner", A, {{0, 0}, {10, 0}, {10, 0}, {10, 5}, {0, 5}, {0, 0}}, 0},
        {"rectangle folding back on an edge", A, {{0, 0}, {10, 0}, {10, 5}, {10, 2}, {0, 0}}, QM_E_SPIKE},
        {"two rectangles as one part", A,
         {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}, {6, 6}, {9, 6}, {9, 9}, {6, 9}, {6, 6}}, QM_E_PART_COUNT},
        {"two rectangles apart", MA,
         {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}, {6, 6}, {9, 6}, {9, 9}, {6, 9}, {6, 6}}, 0},
        {"two rectangles overlapping", MA,
         {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}, {2, 2}, {9, 2}, {9, 9}, {2, 9}, {2, 2}}, QM_E_PARTS_OVERLAP},
    };
    expect_codes(cases);
}

TEST(verify, record_errors)
{
    EXPECT_EQ(QmsShapeVerify(nullptr), QM_E_NULL_POINTER);
    Shape s;
    s.p->numofpts = 3;  // points missing
    s.p->entity = QM_ENTITY_LINE;
    std::free(s.p->points);
    // Clearing the pointer after the free gives verification a record that claims three points but
    // has no array, and keeps freed memory from being read.
    s.p->points = nullptr;
    s.p->allocated = 0;
    EXPECT_EQ(QmsShapeVerify(s.p), QM_E_INVALID_SHAPE);
    // With a count of zero the absent array is no longer an error in itself, so the line now fails
    // for having too few points.
    s.p->numofpts = 0;
    EXPECT_EQ(QmsShapeVerify(s.p), QM_E_TOO_FEW_POINTS);
    // A nil shape is the one kind here that is valid with no points.
    s.p->entity = QM_ENTITY_NIL;
    EXPECT_EQ(QmsShapeVerify(s.p), 0);
}

TEST(build, lines_get_separators_and_drop_repeats)
{
    Shape s;
    // Part offsets index the input before repeats are dropped: part two starts at input point 3.
    // Part one shrinks from three points to two, then comes one separator, then two points, which
    // makes five.
    ASSERT_EQ(line(s, {{0, 0}, {0, 0}, {5, 5}, {9, 0}, {9, 9}}, {0, 3}), 0);
    EXPECT_EQ(s.p->entity, QM_ENTITY_LINE | QM_ENTITY_MULTIPART);
    ASSERT_EQ(s.p->numofpts, 5);  // (0,0) (5,5) [5,5] (9,0) (9,9)
    EXPECT_EQ(s.p->points[2].x, 5);
    int32_t parts = 0, subparts = 0, n = 0;
    ASSERT_EQ(QmShapeGetNumParts(s.p, &parts, &subparts), 0);
    EXPECT_EQ(parts, 2);
    // Part 0 asks for the whole shape, and the separator is not counted: five stored points give
    // 4.
    ASSERT_EQ(QmShapeGetNumPoints(s.p, 0, 0, &n), 0);
    EXPECT_EQ(n, 4);
    ASSERT_EQ(QmShapeGetNumPoints(s.p, 2, 1, &n), 0);
    EXPECT_EQ(n, 2);
    // Part numbers start at 1, so 3 is one past the last of two parts.
    EXPECT_EQ(QmShapeGetNumPoints(s.p, 3, 0, &n), QM_E_PART_NUMBER);
    EXPECT_EQ(QmsShapeVerify(s.p), 0);
}

TEST(build, a_ring_may_start_where_the_ring_before_it_ends)
{
    // the first hole touches the shell at the shell's start point, and starts there
    Shape s;
    // The (0,0) that closes the shell and the (0,0) that opens the hole are neighbours, yet
    // neither may be dropped as a repeat. All 13 input points stay: 5 for the shell and 4 for each
    // hole.
    ASSERT_EQ(polygon(s, {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {0, 0}, {2, 4}, {4, 2}, {0, 0}, {6, 6}, {6, 8},
                          {8, 8}, {6, 6}}),
              0);
    EXPECT_EQ(s.p->numofpts, 13);
    // The shell's 100 less the holes' 6 and 2.
    EXPECT_DOUBLE_EQ(s.p->area, 92.0);
    // a closing point given twice is one closing point
    Shape twice;
    // Here nothing follows the second (0,0), so it cannot start a ring and is dropped: five points
    // become four.
    ASSERT_EQ(polygon(twice, {{0, 0}, {10, 0}, {10, 10}, {0, 0}, {0, 0}}), 0);
    EXPECT_EQ(twice.p->numofpts, 4);
}

TEST(build, polygons_are_closed_and_oriented)
{
    Shape s;
    // clockwise shell given without closure, counterclockwise hole: both are turned
    Pts pts = {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}, {2, 2}, {4, 2}, {4, 4}, {2, 4}, {2, 2}};
    ASSERT_EQ(polygon(s, pts), 0);
    EXPECT_EQ(s.p->entity, QM_ENTITY_AREA);
    // The hole is subtracted from the area, 100 - 4, but its boundary is added to the length, 40 +
    // 8.
    EXPECT_DOUBLE_EQ(s.p->area, 96.0);
    EXPECT_DOUBLE_EQ(s.p->len, 48.0);
    int32_t parts = 0, rings = 0;
    ASSERT_EQ(QmShapeGetNumParts(s.p, &parts, &rings), 0);
    EXPECT_EQ(parts, 1);
    EXPECT_EQ(rings, 2);
    VX_POINT out[10];
    int32_t po[1], so[2];
    ASSERT_EQ(QmShapeGetAllPoints(s.p, QM_ROTATION_RIGHT_HAND, po, so, out, nullptr, nullptr), 0);
    // Ring starts are zero-based positions in the returned points: the shell fills 0 to 4, so the
    // hole begins at 5.
    EXPECT_EQ(so[1], 5);
    double a2 = 0;
    // Sums the shoelace terms over the shell's four edges, which gives twice the signed area; the
    // closing point at index 4 ends the last edge. A clockwise 10 by 10 square gives -200.
    for (int i = 0; i < 4; ++i) a2 += out[i].x * out[i + 1].y - out[i + 1].x * out[i].y;
    EXPECT_LT(a2, 0);  // right hand: the shell is clockwise

    Shape open_triangle;
    // Three points without closure become four, as the builder appends the first point.
    ASSERT_EQ(polygon(open_triangle, {{0, 0}, {4, 0}, {0, 4}}), 0);
    EXPECT_EQ(open_triangle.p->numofpts, 4);

    Shape multi;
    Pts two = box(0, 0, 2, 2);
    Pts b = box(5, 5, 7, 7);
    two.insert(two.end(), b.begin(), b.end());
    // The offset 5 marks where the second box's points begin in the joined list.
    ASSERT_EQ(polygon(multi, two, {0, 5}), 0);
    EXPECT_EQ(multi.p->entity, QM_ENTITY_AREA | QM_ENTITY_MULTIPART);
    double area = 0;
    ASSERT_EQ(QmShapeGetArea(multi.p, 2, &area), 0);
    EXPECT_DOUBLE_EQ(area, 4.0);
}

TEST(build, bad_input_leaves_the_shape_unchanged)
{
    Shape s;
    // This point is the known state that each refused call below has to leave in place, as the
    // checks on entity and x confirm.
    ASSERT_EQ(point(s, {{3, 4}}), 0);
    // The first part has to start at point 0, and in the next call a second part may not start
    // where the first does.
    EXPECT_EQ(line(s, {{0, 0}, {1, 1}}, {1}), QM_E_PART_OFFSET);
    EXPECT_EQ(line(s, {{0, 0}, {1, 1}, {2, 2}}, {0, 0}), QM_E_PART_OFFSET);
    EXPECT_EQ(line(s, {{0, 0}, {-1, 1}}), QM_E_RANGE);
    // Dropping the repeat leaves a single point, one short of a line.
    EXPECT_EQ(line(s, {{0, 0}, {0, 0}}), QM_E_TOO_FEW_POINTS);
    EXPECT_EQ(line(s, {{0, 0}, {10, 10}, {10, 0}, {0, 10}}, {}, true), QM_E_SELF_INTERSECT);
    // Both calls pass null points; the negative count is reported as a bad value, while a usable
    // count of 2 lets the null pointer be noticed.
    EXPECT_EQ(QmShapeGenerateLine(-1, 0, nullptr, nullptr, nullptr, nullptr, s.p), QM_E_INVALID_VALUE);
    EXPECT_EQ(QmShapeGenerateLine(2, 0, nullptr, nullptr, nullptr, nullptr, s.p), QM_E_NULL_POINTER);
    EXPECT_EQ(QmShapeGenerateRectangle(1, 1, 0, 2, s.p), QM_E_ENVELOPE);
    EXPECT_EQ(s.p->entity, QM_ENTITY_POINT);
    EXPECT_EQ(s.p->points[0].x, 3);
    ASSERT_EQ(QmShapeSetReadOnly(s.p, 1), 0);
    EXPECT_EQ(point(s, {{1, 1}}), QM_E_READ_ONLY);
    ASSERT_EQ(QmShapeSetReadOnly(s.p, 0), 0);
}

TEST(layout, ranges_and_offsets_in_coordinate_units)
{
    COORDREF* c = nullptr;
    ASSERT_EQ(QmCoordRefCreate(&c), 0);
    // Stored values are (coordinate - origin) * units, so x = 101.5 is stored as (101.5 - 100) *
    // 10 = 15.
    ASSERT_EQ(QmCoordRefSetXY(c, 100, 200, 10), 0);
    ASSERT_EQ(QmCoordRefSetZ(c, 0, 2), 0);
    FEATURE_STRUCT* s = nullptr;
    ASSERT_EQ(QmShapeCreate(c, &s), 0);
    // These values fall exactly on the grid of tenths in x and y and halves in z, so the values
    // read back can be compared for equality.
    const VX_POINT pts[] = {{100, 200}, {101.5, 202}, {103, 200}};
    const double z[] = {1, -2.5, 3};
    ASSERT_EQ(QmShapeGenerateLine(3, 1, nullptr, pts, z, nullptr, s), 0);
    EXPECT_EQ(s->points[1].x, 15);
    double lo, hi;
    ASSERT_EQ(QmShapeGetZRange(s, 0, &lo, &hi), 0);
    EXPECT_EQ(lo, -2.5);
    EXPECT_EQ(hi, 3.0);
    // The line was generated with null measures, so it has no range of them to report.
    EXPECT_EQ(QmShapeGetMRange(s, 0, &lo, &hi), QM_E_INVALID_VALUE);
    VX_ENVELOPE e;
    ASSERT_EQ(QmShapeGetExtent(s, 0, &e), 0);
    EXPECT_EQ(e.maxx, 103.0);
    EXPECT_EQ(e.maxy, 202.0);
    double len = 0;
    ASSERT_EQ(QmShapeGetLength(s, 1, &len), 0);
    // Each segment spans 1.5 by 2 and is 2.5 long. Lengths are in coordinate units; in stored
    // units the total would be 50.
    EXPECT_NEAR(len, 5.0, 1e-12);
    EXPECT_NEAR(s->len, 5.0, 1e-12);
    VX_POINT back[3];
    double zb[3];
    ASSERT_EQ(QmShapeGetPoints(s, 1, 0, nullptr, back, zb, nullptr), 0);
    EXPECT_EQ(back[1].x, 101.5);
    EXPECT_EQ(zb[1], -2.5);
    EXPECT_EQ(QmShapeGetPoints(s, 2, 0, nullptr, back, zb, nullptr), QM_E_PART_NUMBER);
    QmShapeFree(s);
    QmCoordRefFree(c);
}

TEST(measure, record_measures_and_envelope)
{
    Shape s;
    raw(s, QM_ENTITY_AREA, {{0, 0}, {4, 0}, {4, 3}, {0, 0}});
    // The three calls fill the record's area, len and envelope in turn. The triangle has legs 4
    // and 3 and hypotenuse 5, hence area 6 and length 12.
    ASSERT_EQ(QmsShapeArea(s.p), 0);
    ASSERT_EQ(QmsShapeLength(s.p), 0);
    ASSERT_EQ(QmsNvelop(s.p), 0);
    EXPECT_DOUBLE_EQ(s.p->area, 6.0);
    EXPECT_DOUBLE_EQ(s.p->len, 12.0);
    EXPECT_EQ(s.p->envelope.maxx, 4);
    EXPECT_EQ(s.p->envelope.maxy, 3);
    EXPECT_EQ(QmsShapeArea(nullptr), QM_E_NULL_POINTER);
    s.p->entity = 0x33;
    EXPECT_EQ(QmsShapeArea(s.p), QM_E_ENTITY_TYPE);
}

TEST(project, change_coordref_between_systems)
{
    COORDREF* geo = nullptr;
    COORDREF* merc = nullptr;
    ASSERT_EQ(QmCoordRefCreate(&geo), 0);
    ASSERT_EQ(QmCoordRefCreate(&merc), 0);
    ASSERT_EQ(QmCoordRefSetByDescription(geo, "EPSG:4326"), 0);
    // The origin shifts the lowest longitude and latitude to zero, so stored values stay
    // non-negative; 10 degrees east becomes 190 * 1e6.
    ASSERT_EQ(QmCoordRefSetXY(geo, -180, -90, 1e6), 0);
    ASSERT_EQ(QmCoordRefSetByDescription(merc, "EPSG:3857"), 0);
    ASSERT_EQ(QmCoordRefSetXY(merc, -20037508.35, -20037508.35, 10), 0);
    FEATURE_STRUCT* s = nullptr;
    FEATURE_STRUCT* t = nullptr;
    ASSERT_EQ(QmShapeCreate(geo, &s), 0);
    ASSERT_EQ(QmShapeCreate(merc, &t), 0);
    const VX_POINT pt[] = {{10.0, 0.0}};  // longitude first
    ASSERT_EQ(QmShapeGeneratePoint(1, pt, nullptr, nullptr, s), 0);
    ASSERT_EQ(QmShapeChangeCoordRef(s, merc, nullptr, t), 0);
    VX_POINT out[1];
    ASSERT_EQ(QmShapeGetAllPoints(t, 0, nullptr, nullptr, out, nullptr, nullptr), 0);
    // Ten degrees along the equator is 6378137 * pi / 18 metres. The tolerance of 0.2 leaves room
    // for rounding to the target's grid of 0.1.
    EXPECT_NEAR(out[0].x, 1113194.91, 0.2);
    EXPECT_NEAR(out[0].y, 0.0, 0.2);
    COORDREF* none = nullptr;
    ASSERT_EQ(QmCoordRefCreate(&none), 0);
    // A newly created reference, with no system described, is refused as the target of a
    // projection.
    EXPECT_EQ(QmShapeChangeCoordRef(s, none, nullptr, t), QM_E_COORDREF_MISMATCH);
    QmCoordRefFree(none);
    QmShapeFree(s);
    QmShapeFree(t);
    QmCoordRefFree(geo);
    QmCoordRefFree(merc);
}

}  // namespace
