/*
 * tests/geom/qm_forms_test.cpp
 *    Plan:
 *      forms.round_trip     every kind (z and measures too, holes, several parts) through text,
 *                           well-known binary and both binary shape forms gives the same shape
 *      forms.text_*         the exact text written, the SQL type rules, the sizes, and one bad
 *                           text per reading code
 *      forms.wkb_*          the bytes of a point, both byte orders, and the codes of bad input
 *      forms.byte_writer_*  the exact bytes of each value in either order, read back alike
 *      forms.binary_*       the layout of a polygon (outer ring clockwise), reading either ring
 *                           orientation, bounds of truncated and inconsistent input, skipped
 *                           curves, the verification switch
 */
#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "geom/qm_bytes.h"
#include "tests/geom/geom_fixture.h"

using namespace geomtest;

namespace {

// A shape on a reference with units 1000 and origin -50, so that values have decimals.
struct Fine : ScaledShape {
    // Values must fall on this grid to survive a round trip: with origin -50 and 1000 units, x
    // 1.234 becomes (1.234 + 50) * 1000 = 51234, a whole number. A builder that needs finer steps
    // than thousandths would come back rounded.
    Fine() : ScaledShape(-50, 1000, -10, 100, 0, 10) {}
};

using Builder = int32_t (*)(FEATURE_STRUCT*);

int32_t point_shape(FEATURE_STRUCT* s)
{
    // The x needs all three decimals of the grid, and the negative y fits only because the origin
    // lies below zero. A plain Shape refuses a negative coordinate, as the last row of text_read
    // shows.
    VX_POINT p{1.234, -5.5};
    return QmShapeGeneratePoint(1, &p, nullptr, nullptr, s);
}
int32_t multipoint_zm(FEATURE_STRUCT* s)
{
    VX_POINT p[] = {{1, 2}, {3.001, 4}};
    double z[] = {1.5, 2.25}, m[] = {0.1, 7};
    return QmShapeGeneratePoint(2, p, z, m, s);
}
int32_t line_m(FEATURE_STRUCT* s)
{
    VX_POINT p[] = {{0, 0}, {10.5, 0}, {10.5, 7.125}};
    double m[] = {0, 10.5, 17.6};
    return QmShapeGenerateLine(3, 1, nullptr, p, nullptr, m, s);
}
int32_t multiline_z(FEATURE_STRUCT* s)
{
    // Part 0 is points 0 to 2 and part 1 starts at index 3. The last two points of part 0 share
    // (5, 5) and differ only in z (2 and 3), so this also covers a step that is vertical in z.
    VX_POINT p[] = {{0, 0}, {5, 5}, {5, 5}, {9, 0}, {9, 9}};
    double z[] = {1, 2, 3, 4, 5};
    int32_t parts[] = {0, 3};
    return QmShapeGenerateLine(5, 2, parts, p, z, nullptr, s);
}
int32_t polygon_hole(FEATURE_STRUCT* s)
{
    // One part and no part offsets: nothing in the call says where the second ring starts. It
    // follows from the first ring closing at index 4, so each ring must repeat its first point.
    // The outer ring runs counterclockwise and the hole clockwise.
    VX_POINT p[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {2, 2}, {2, 4}, {4, 4}, {4, 2}, {2, 2}};
    return QmShapeGeneratePolygon(10, 1, nullptr, p, nullptr, nullptr, s);
}
int32_t multipolygon(FEATURE_STRUCT* s)
{
    // Also two rings of five points, but the offsets 0 and 5 make the second ring a part of its
    // own instead of a hole.
    VX_POINT p[] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}, {6, 6}, {9.75, 6}, {9.75, 9}, {6, 9}, {6, 6}};
    int32_t parts[] = {0, 5};
    return QmShapeGeneratePolygon(10, 2, parts, p, nullptr, nullptr, s);
}
int32_t nil_shape(FEATURE_STRUCT* s)
{
    return QmShapeMakeNil(s);
}

TEST(forms, round_trip)
{
    const Builder builders[] = {point_shape, multipoint_zm, line_m, multiline_z, polygon_hole, multipolygon, nil_shape};
    for (Builder b : builders) {
        Fine src;
        ASSERT_EQ(b(src.p), 0);
        bool nil = QmShapeIsNil(src.p) == 1;
        // Only the binary forms can carry a nil shape here. Text with type 0 answers
        // QM_E_NO_SQL_TYPE and well-known binary answers QM_E_NIL_BINARY, so both are left out for
        // it.
        if (!nil) {
            int32_t size = 0;
            ASSERT_EQ(QmShapeGetTextSize(src.p, &size), 0);
            // The size counts the terminating zero, so the string is one longer than its text. The
            // reader's count leaves the zero out, hence size - 1 below.
            std::string text(static_cast<size_t>(size), '\0');
            ASSERT_EQ(QmShapeToText(src.p, 0, size, text.data()), 0);
            EXPECT_EQ(std::strlen(text.c_str()) + 1, static_cast<size_t>(size));
            // The target has the same reference as the source, so both hold their coordinates on
            // the same grid and can be compared.
            Fine back;
            int32_t consumed = 0;
            ASSERT_EQ(QmShapeFromText(0, text.c_str(), &consumed, back.p), 0) << text;
            EXPECT_EQ(consumed, size - 1);
            expect_same_shape(src.p, back.p);

            ASSERT_EQ(QmShapeGetWkbSize(src.p, &size), 0);
            std::vector<unsigned char> wkb(static_cast<size_t>(size));
            int32_t written = 0;
            ASSERT_EQ(QmShapeToWkb(src.p, size, &written, wkb.data()), 0);
            EXPECT_EQ(written, size);
            Fine wback;
            ASSERT_EQ(QmShapeFromWkb(wkb.data(), &consumed, wback.p), 0);
            EXPECT_EQ(consumed, size);
            expect_same_shape(src.p, wback.p);
        }
        int32_t size = 0, written = 0, consumed = 0;
        ASSERT_EQ(QmShapeGetBinarySize(src.p, &size), 0);
        std::vector<unsigned char> bin(static_cast<size_t>(size));
        ASSERT_EQ(QmShapeAsBinary(src.p, size, &written, bin.data()), 0);
        EXPECT_EQ(written, size);
        Fine bback;
        ASSERT_EQ(QmShapeFromBinary(bin.data(), &consumed, bback.p), 0);
        EXPECT_EQ(consumed, size);
        expect_same_shape(src.p, bback.p);
        // The buffer and size of the previous form are reused, so this form must fit the same
        // size. The read that follows is bounded by what was actually written.
        ASSERT_EQ(QmShapeToBinaryByteOrder(src.p, size, &written, bin.data()), 0);
        Fine oback;
        // Without the switch the entity read back would also carry QM_ENTITY_UNVERIFIED, as
        // binary_reading checks for a polygon.
        ASSERT_EQ(QmShapeFromBinaryByteOrder(bin.data(), written, QM_BINARY_VERIFY, oback.p), 0);
        expect_same_shape(src.p, oback.p);
    }
}

// Returns the text for a given SQL type, where 0 lets the shape choose. A failure does not stop
// the test here: the caller either asks for the code through rc or sees it as a text that does not
// match.
std::string text_of(FEATURE_STRUCT* s, int32_t sql_type = 0, int32_t* rc = nullptr)
{
    // Starts as an empty string, so the return value is well defined even if the call fails before
    // it writes anything.
    char buf[512] = "";
    int32_t r = QmShapeToText(s, sql_type, sizeof buf, buf);
    if (rc != nullptr) *rc = r;
    return buf;
}

TEST(forms, text_written)
{
    Fine pt, mp, ln, poly, multi;
    ASSERT_EQ(point_shape(pt.p), 0);
    ASSERT_EQ(multipoint_zm(mp.p), 0);
    ASSERT_EQ(line_m(ln.p), 0);
    ASSERT_EQ(polygon_hole(poly.p), 0);
    ASSERT_EQ(multipolygon(multi.p), 0);
    EXPECT_EQ(text_of(pt.p), "POINT (1.234 -5.5)");
    EXPECT_EQ(text_of(mp.p), "MULTIPOINT ZM ((1 2 1.5 0.1), (3.001 4 2.25 7))");
    EXPECT_EQ(text_of(ln.p), "LINESTRING M (0 0 0, 10.5 0 10.5, 10.5 7.125 17.6)");
    EXPECT_EQ(text_of(poly.p), "POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0), (2 2, 2 4, 4 4, 4 2, 2 2))");
    EXPECT_EQ(text_of(multi.p), "MULTIPOLYGON (((0 0, 4 0, 4 4, 0 4, 0 0)), ((6 6, 9.75 6, 9.75 9, 6 9, 6 6)))");
    // The requested type changes the wrapping and not the coordinates: the same single point is
    // written as a multipoint, as a collection of one, or plain.
    EXPECT_EQ(text_of(pt.p, 28), "MULTIPOINT ((1.234 -5.5))");
    EXPECT_EQ(text_of(pt.p, 25), "GEOMETRYCOLLECTION (POINT (1.234 -5.5))");
    EXPECT_EQ(text_of(pt.p, 31), "POINT (1.234 -5.5)");
    EXPECT_EQ(text_of(poly.p, 23), text_of(poly.p));  // SURFACE writes a polygon
    int32_t rc = 0;
    // A polygon cannot be written as this type. The next calls separate the two codes: two parts
    // asked for as a single polygon are a parts error, while an unknown type number gives the same
    // code as one that does not fit.
    text_of(poly.p, 22, &rc);
    EXPECT_EQ(rc, QM_E_SQL_TYPE);
    text_of(multi.p, 24, &rc);
    EXPECT_EQ(rc, QM_E_TEXT_PARTS);
    text_of(multi.p, 99, &rc);
    EXPECT_EQ(rc, QM_E_SQL_TYPE);

    // A fresh shape is nil. With type 0 there is no geometry to take a type from, so writing
    // fails, but a named type gives its EMPTY text. The size can still be asked for: 24 characters
    // and the terminating zero make 25.
    Fine nil;
    text_of(nil.p, 0, &rc);
    EXPECT_EQ(rc, QM_E_NO_SQL_TYPE);
    EXPECT_EQ(text_of(nil.p, 24), "POLYGON EMPTY");
    int32_t size = 0;
    ASSERT_EQ(QmShapeGetTextSize(nil.p, &size), 0);
    EXPECT_EQ(size, 25);  // "GEOMETRYCOLLECTION EMPTY"

    ASSERT_EQ(QmShapeGetTextSize(pt.p, &size), 0);
    // "POINT (1.234 -5.5)" has 18 characters, plus the terminating zero. The 18-byte buffer below
    // would hold the characters but not the zero, and must be refused.
    EXPECT_EQ(size, 19);
    char exact[19], small[18];
    EXPECT_EQ(QmShapeToText(pt.p, 0, 19, exact), 0);
    EXPECT_EQ(QmShapeToText(pt.p, 0, 18, small), QM_E_TEXT_LENGTH);
}

TEST(forms, text_read)
{
    // The entity is compared only when rc is 0, so the failing rows leave it 0.
    struct Case {
        int32_t sql_type;
        const char* text;
        int32_t rc;
        int16_t entity;
    };
    // Type 20 takes a multipoint of one point but not of two, while type 25 insists on the
    // collection keyword. A missing or extra parenthesis has its own code; a bad number, trailing
    // words or points with unequal numbers of values are syntax errors. In the self-intersecting
    // ring, the edge from (20, 15) to (10, 0) crosses the bottom edge y = 5 at x = 13.33.
    const Case cases[] = {
        {0, "point (3 4)", 0, QM_ENTITY_POINT},
        {0, "  POINT Z (3 4 5)  ", 0, QM_ENTITY_POINT},
        {0, "MULTIPOINT (1 2, 3 4)", 0, QM_ENTITY_POINT | QM_ENTITY_MULTIPART},
        {0, "POLYGON ((0 0, 4 0, 4 4, 0 0))", 0, QM_ENTITY_AREA},
        {0, "POLYGON ((0 0, 4 0, 4 4))", 0, QM_ENTITY_AREA},  // an open ring is closed
        {0, "GEOMETRYCOLLECTION (LINESTRING (0 0, 1 1), LINESTRING (5 5, 6 5))", 0,
         QM_ENTITY_LINE | QM_ENTITY_MULTIPART},
        {25, "GEOMETRYCOLLECTION (POINT (1 1))", 0, QM_ENTITY_POINT},
        {0, "LINESTRING EMPTY", 0, QM_ENTITY_NIL},
        {20, "MULTIPOINT ((1 2))", 0, QM_ENTITY_POINT},
        {21, "LINESTRING (0 0, 1 1)", 0, QM_ENTITY_LINE},
        {20, "MULTIPOINT ((1 2), (3 4))", QM_E_TEXT_PARTS, 0},
        {20, "LINESTRING (0 0, 1 1)", QM_E_SQL_TYPE, 0},
        {25, "POINT (1 1)", QM_E_SQL_TYPE, 0},
        {0, "POINT (1 2", QM_E_PARENTHESES, 0},
        {0, "POINT 1 2)", QM_E_PARENTHESES, 0},
        {0, "POINT (1 2))", QM_E_PARENTHESES, 0},
        {0, "LINESTRING (0 0, 1 1", QM_E_PARENTHESES, 0},
        {0, "POINT (1 x)", QM_E_TEXT_SYNTAX, 0},
        {0, "POINT (1 2) and more", QM_E_TEXT_SYNTAX, 0},
        {0, "LINESTRING (0 0, 1 1 1)", QM_E_TEXT_SYNTAX, 0},
        {0, "", QM_E_TEXT_SYNTAX, 0},
        {0, "CIRCLE (1 2)", QM_E_GEOMETRY_TYPE, 0},
        {0, "GEOMETRYCOLLECTION (POINT (1 1), LINESTRING (0 0, 1 1))", QM_E_GEOMETRY_TYPE, 0},
        {0, "POLYGON ((0 5, 20 5, 20 15, 10 0, 0 15, 0 5))", QM_E_SELF_INTERSECT, 0},
        {0, "POINT (-1 0)", QM_E_RANGE, 0},
    };
    for (const Case& c : cases) {
        // Each row gets a new shape, which starts nil. That is what lets the nil check after a
        // failure show that nothing was stored.
        Shape s;
        int32_t consumed = -1;
        int32_t rc = QmShapeFromText(c.sql_type, c.text, &consumed, s.p);
        EXPECT_EQ(rc, c.rc) << c.text;
        if (rc == 0) {
            EXPECT_EQ(s.p->entity, c.entity) << c.text;
            // The whole text counts as consumed, the trailing blanks of the POINT Z row included.
            EXPECT_EQ(consumed, static_cast<int32_t>(std::strlen(c.text))) << c.text;
        } else {
            EXPECT_TRUE(QmShapeIsNil(s.p)) << c.text;  // a failed read leaves the shape
        }
    }
    Shape s;
    EXPECT_EQ(QmShapeFromText(0, nullptr, nullptr, s.p), QM_E_NULL_POINTER);
    // The count pointer may be null on a successful read too. With M alone the third value has to
    // land in the measures and must not make the shape 3D.
    ASSERT_EQ(QmShapeFromText(0, "POINT M (1 2 3)", nullptr, s.p), 0);
    EXPECT_EQ(QmShapeIsMeasured(s.p), 1);
    EXPECT_EQ(QmShapeIs3D(s.p), 0);
    EXPECT_EQ(s.p->measures[0], 3);
}

// The forms are written in the machine's order here, so the other order is only ever taken by
// a writer asked for it: both are pinned to the bytes, and read back by the reader.
TEST(forms, byte_writer_orders)
{
    // By offset: 0 the unsigned word, 4 the signed word -2, 8 the double 1.5 (0x3FF8 followed by
    // zeros), 16 the second double, 24 the single byte.
    const std::vector<uint8_t> little = {0x04, 0x03, 0x02, 0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F,
                                         0xBC, 0x9A, 0x78, 0x56, 0x34, 0x12, 0x00, 0x80, 0x07};
    for (bool le : {true, false}) {
        qm::ByteWriter w(le);
        w.reserve(3);  // less room than the values take: the writer grows past it
        w.u32(0x01020304u);
        w.i32(-2);
        w.f64(1.5);
        // All eight bytes of this pattern differ, so any misplaced byte shows, whereas 1.5 is
        // mostly zeros. As a number it is a tiny negative subnormal, which is why it is compared
        // by its bits further down.
        w.f64(std::bit_cast<double>(uint64_t{0x8000123456789ABCu}));
        w.u8(7);
        std::vector<uint8_t> want = little;
        // Each value is reversed within its own range, since byte order applies per value and not
        // to the whole buffer. The last byte has no order and stays.
        if (!le) {
            std::reverse(want.begin(), want.begin() + 4);
            std::reverse(want.begin() + 4, want.begin() + 8);
            std::reverse(want.begin() + 8, want.begin() + 16);
            std::reverse(want.begin() + 16, want.begin() + 24);
        }
        EXPECT_EQ(w.bytes(), want) << (le ? "little" : "big");

        const std::vector<uint8_t> bytes = w.take();
        qm::ByteReader r(bytes.data(), bytes.size());
        // The bytes carry no mark of their order, so the reader has to be told before the first
        // read.
        r.set_little(le);
        uint32_t u = 0;
        int32_t i = 0;
        double a = 0, b = 0;
        uint8_t tail = 0;
        // The reads must follow the order of the writes. The && chain guarantees that, and stops
        // at the first read that fails. Together they take 4 + 4 + 8 + 8 + 1 = 25 bytes, so
        // nothing may be left afterwards.
        ASSERT_TRUE(r.u32(u) && r.i32(i) && r.f64(a) && r.f64(b) && r.u8(tail));
        EXPECT_EQ(u, 0x01020304u);
        EXPECT_EQ(i, -2);
        EXPECT_EQ(a, 1.5);
        EXPECT_EQ(std::bit_cast<uint64_t>(b), 0x8000123456789ABCu);
        EXPECT_EQ(tail, 7);
        EXPECT_FALSE(r.has(1));
    }
}

TEST(forms, wkb_bytes_and_errors)
{
    Shape pt;
    ASSERT_EQ(point(pt, {{1, 2}}), 0);
    unsigned char buf[64];
    int32_t size = 0;
    ASSERT_EQ(QmShapeToWkb(pt.p, sizeof buf, &size, buf), 0);
    ASSERT_EQ(size, 21);
    // One order byte (1 is little-endian), a four-byte type and two doubles: 1 + 4 + 16 = 21. The
    // form follows the machine's order, so these bytes hold for a little-endian machine.
    const unsigned char expected[] = {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0x40};
    EXPECT_EQ(std::memcmp(buf, expected, 21), 0);
    EXPECT_EQ(QmShapeToWkb(pt.p, 20, &size, buf), QM_E_BUFFER_SIZE);

    // big-endian POINT Z (1 2 3)
    const unsigned char be[] = {0, 0, 0, 0x03, 0xE9, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0,
                                0x40, 0x08, 0, 0, 0, 0, 0, 0};
    // The type word 0x03E9 is 1001: 1 for a point plus 1000 for z. The length is 1 + 4 + 3 * 8 =
    // 29.
    Shape z;
    int32_t consumed = 0;
    ASSERT_EQ(QmShapeFromWkb(be, &consumed, z.p), 0);
    EXPECT_EQ(consumed, 29);
    EXPECT_EQ(QmShapeIs3D(z.p), 1);
    EXPECT_EQ(z.p->z[0], 3);

    // extended form: z flag and a reference id
    const unsigned char ewkb[] = {1, 1, 0, 0, 0xA0, 0xE6, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0, 0, 0, 0,
                                  0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0x08, 0x40};
    // The type word reads 0xA0000001: the top bit flags z, 0x20000000 flags the reference id, and
    // 1 is the point. The id's four bytes must be stepped over before the coordinates, which gives
    // 1 + 4 + 4 + 24 = 33.
    Shape e;
    ASSERT_EQ(QmShapeFromWkb(ewkb, &consumed, e.p), 0);
    EXPECT_EQ(consumed, 33);
    EXPECT_EQ(e.p->z[0], 3);

    Shape bad;
    unsigned char order[] = {2, 1, 0, 0, 0};
    EXPECT_EQ(QmShapeFromWkb(order, nullptr, bad.p), QM_E_BYTE_ORDER);
    unsigned char collection[] = {1, 7, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(QmShapeFromWkb(collection, nullptr, bad.p), QM_E_GEOMETRY_TYPE);
    // The call takes no length, so the count itself has to be refused before any point is read;
    // only nine bytes exist here.
    unsigned char huge[] = {1, 2, 0, 0, 0, 0, 0, 0, 0x10};  // a line of 2^28 points
    EXPECT_EQ(QmShapeFromWkb(huge, nullptr, bad.p), QM_E_TOO_MANY_POINTS);
    // The input ends right after the inner type word, so the wrong type must be noticed before
    // anything more of the inner geometry is read.
    unsigned char mixed[] = {1, 4, 0, 0, 0, 1, 0, 0, 0, 1, 2, 0, 0, 0};  // a multipoint holding a line
    EXPECT_EQ(QmShapeFromWkb(mixed, nullptr, bad.p), QM_E_GEOMETRY_TYPE);
    // The same shape went through all the failed reads above, so this checks that none of them
    // stored anything.
    EXPECT_TRUE(QmShapeIsNil(bad.p));

    Shape nil;
    EXPECT_EQ(QmShapeGetWkbSize(nil.p, &size), QM_E_NIL_BINARY);
    EXPECT_EQ(QmShapeToWkb(nil.p, sizeof buf, &size, buf), QM_E_NIL_BINARY);
}

std::vector<unsigned char> binary_of(FEATURE_STRUCT* s)
{
    int32_t size = 0, written = 0;
    // These are EXPECT checks because gtest's ASSERT macros can only be used in functions that
    // return void.
    EXPECT_EQ(QmShapeGetBinarySize(s, &size), 0);
    std::vector<unsigned char> b(static_cast<size_t>(size));
    EXPECT_EQ(QmShapeToBinaryByteOrder(s, size, &written, b.data()), 0);
    return b;
}

int32_t word_at(const std::vector<unsigned char>& b, size_t at)
{
    int32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);  // the machine's order, as the form is
    return v;
}

double double_at(const std::vector<unsigned char>& b, size_t at)
{
    double v = 0;
    // The bounds start at offset 4, so the doubles are not aligned to eight bytes. Copying the
    // bytes avoids reading through a misaligned pointer.
    std::memcpy(&v, b.data() + at, 8);
    return v;
}

TEST(forms, binary_polygon_layout)
{
    Shape sq;
    ASSERT_EQ(polygon(sq, box(0, 0, 10, 10)), 0);  // stored counterclockwise
    std::vector<unsigned char> b = binary_of(sq.p);
    // Type, four bounds, part count, point count, one part start and five points: 128 bytes. With
    // a single part the points therefore start at offset 48.
    ASSERT_EQ(b.size(), 4u + 32 + 4 + 4 + 4 + 5 * 16);
    EXPECT_EQ(word_at(b, 0), 5);
    EXPECT_EQ(double_at(b, 4), 0.0);
    EXPECT_EQ(double_at(b, 28), 10.0);  // ymax
    EXPECT_EQ(word_at(b, 36), 1);       // parts
    EXPECT_EQ(word_at(b, 40), 5);       // points
    EXPECT_EQ(word_at(b, 44), 0);       // part start
    // the ring runs clockwise: (0,0) (0,10) (10,10) (10,0) (0,0)
    const double xy[] = {0, 0, 0, 10, 10, 10, 10, 0, 0, 0};
    // The second point tells the direction: offsets 64 and 72 hold (0, 10), where the stored ring
    // has (10, 0). Reading the form back must turn the ring round again for the shapes to match.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(double_at(b, 48 + 8 * static_cast<size_t>(i)), xy[i]) << i;
    Shape back;
    ASSERT_EQ(QmShapeFromBinaryByteOrder(b.data(), static_cast<int32_t>(b.size()), QM_BINARY_VERIFY, back.p), 0);
    expect_same_shape(sq.p, back.p);
}

// A binary polygon of rings given as they are, in the machine's order.
std::vector<unsigned char> raw_polygon(const std::vector<std::vector<double>>& rings, uint32_t flags = 0,
                                       int32_t curves = -1)
{
    // Nothing is normalised or checked here, so a test can pass rings in either direction. Each
    // ring is a flat list of x and y, so its point count is half its length.
    std::vector<unsigned char> b;
    auto put = [&](const void* p, size_t n) { b.insert(b.end(), static_cast<const unsigned char*>(p), static_cast<const unsigned char*>(p) + n); };
    auto i32 = [&](int32_t v) { put(&v, 4); };
    auto f64 = [&](double v) { put(&v, 8); };
    uint32_t type = 5 | flags;
    put(&type, 4);
    // The bounds are fixed at 0 to 10 and not computed, so rings passed in should stay within that
    // square.
    for (double d : {0.0, 0.0, 10.0, 10.0}) f64(d);
    int32_t n = 0;
    for (const auto& r : rings) n += static_cast<int32_t>(r.size() / 2);
    i32(static_cast<int32_t>(rings.size()));
    i32(n);
    int32_t start = 0;
    for (const auto& r : rings) {
        i32(start);
        start += static_cast<int32_t>(r.size() / 2);
    }
    for (const auto& r : rings)
        for (double d : r) f64(d);
    // A negative count leaves the block out altogether, while 0 would still write a count word.
    // Each entry takes 4 + 4 + 8 + 8 + 4 = 28 bytes.
    if (curves >= 0) {
        i32(curves);
        for (int32_t c = 0; c < curves; ++c) {
            i32(0);
            i32(1);
            f64(5);
            f64(5);
            i32(8);
        }
    }
    return b;
}

TEST(forms, binary_reading)
{
    // rings counterclockwise outside and clockwise inside (the other convention) read the same
    std::vector<double> outer{0, 0, 10, 0, 10, 10, 0, 10, 0, 0}, hole{2, 2, 2, 4, 4, 4, 4, 2, 2, 2};
    std::vector<unsigned char> b = raw_polygon({outer, hole});
    Shape s;
    ASSERT_EQ(QmShapeFromBinaryByteOrder(b.data(), static_cast<int32_t>(b.size()), QM_BINARY_VERIFY, s.p), 0);
    // The area shows that the second ring was taken as a hole: 10 * 10 - 2 * 2 = 96. Taken as a
    // separate part it would add to the area instead.
    double area = 0;
    ASSERT_EQ(QmShapeGetArea(s.p, 0, &area), 0);
    EXPECT_EQ(area, 96.0);
    EXPECT_EQ(s.p->entity, QM_ENTITY_AREA);

    // without the switch the shape is marked for verification by the server
    Shape u;
    ASSERT_EQ(QmShapeFromBinaryByteOrder(b.data(), static_cast<int32_t>(b.size()), 0x20000000, u.p), 0);
    EXPECT_EQ(u.p->entity, QM_ENTITY_AREA | QM_ENTITY_UNVERIFIED);

    // a curve block is skipped: the arc's ends stay joined by the chord
    std::vector<unsigned char> c = raw_polygon({outer}, QM_BINARY_CURVES, 1);
    Shape arcs;
    ASSERT_EQ(QmShapeFromBinaryByteOrder(c.data(), static_cast<int32_t>(c.size()), QM_BINARY_VERIFY, arcs.p), 0);
    EXPECT_EQ(arcs.p->numofpts, 5);

    Shape bad;
    // The cuts fall in different places: no data at all, inside the type word, inside the bounds
    // (offsets 4 to 35), and one byte short of the last coordinate.
    for (size_t cut : {size_t{0}, size_t{3}, size_t{20}, b.size() - 1}) {
        EXPECT_EQ(QmShapeFromBinaryByteOrder(b.data(), static_cast<int32_t>(cut), QM_BINARY_VERIFY, bad.p),
                  QM_E_INVALID_SHAPE)
            << cut;
    }
    std::vector<unsigned char> wrong_start = b;
    int32_t one = 1;
    std::memcpy(wrong_start.data() + 44, &one, 4);  // the first part must start at 0
    EXPECT_EQ(QmShapeFromBinaryByteOrder(wrong_start.data(), static_cast<int32_t>(wrong_start.size()), 1, bad.p),
              QM_E_INVALID_SHAPE);
    std::vector<unsigned char> many = b;
    int32_t lots = 1 << 28;
    // Offset 40 is the point count. The data is also far too short for 2^28 points, so the
    // expected code shows that the limit is tested before the length.
    std::memcpy(many.data() + 40, &lots, 4);
    EXPECT_EQ(QmShapeFromBinaryByteOrder(many.data(), static_cast<int32_t>(many.size()), 1, bad.p),
              QM_E_TOO_MANY_POINTS);
    uint32_t multipatch = 31;
    // The huge count is still in place, so getting the geometry type code shows that the type is
    // judged before the counts.
    std::memcpy(many.data(), &multipatch, 4);
    EXPECT_EQ(QmShapeFromBinaryByteOrder(many.data(), static_cast<int32_t>(many.size()), 1, bad.p),
              QM_E_GEOMETRY_TYPE);
    EXPECT_EQ(QmShapeFromBinaryByteOrder(b.data(), -1, 1, bad.p), QM_E_INVALID_VALUE);
    EXPECT_EQ(QmShapeFromBinaryByteOrder(nullptr, 4, 1, bad.p), QM_E_NULL_POINTER);
    EXPECT_TRUE(QmShapeIsNil(bad.p));

    Shape pt;
    ASSERT_EQ(point(pt, {{1, 2}}), 0);
    // Eight bytes cannot hold even the two coordinates of the point, so the writer has to report
    // the buffer size.
    unsigned char small[8];
    int32_t size = 0;
    EXPECT_EQ(QmShapeAsBinary(pt.p, sizeof small, &size, small), QM_E_BUFFER_SIZE);
}

}  // namespace
