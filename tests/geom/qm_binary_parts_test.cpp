/*
 * tests/geom/qm_binary_parts_test.cpp
 *    Plan:
 *      binary_parts.same_as_the_form  fixed-seed points, multipoints, lines and polygons (z and
 *                                     measures, holes in either sense, several parts, and rings
 *                                     the builders split or thin: repeats, points that round to
 *                                     the same system point, unclosed rings, early returns to
 *                                     the start, three-point and arealess rings) read from parts
 *                                     give the record and code the binary form's reader gives,
 *                                     verified or not
 *      binary_parts.points_in_system_units_as_one_at_a_time  fixed-seed multipoints with z and
 *                                     measures (halves of a unit among them) keep the values of
 *                                     a conversion one std::round a coordinate
 *      binary_parts.a_point_as_the_form_reads_it  lone points of every point type (z,
 *                                     measures, ids) at the edges of the reference (its origin,
 *                                     halves of a unit, the last system value and past it,
 *                                     NaN, infinity, z and measures out of range) read into a
 *                                     record that held a polygon with z and measures: the
 *                                     record and code the binary form's reader gives
 *      binary_parts.bad_parts         the codes of counts and starts that do not fit
 *      binary_parts.to_parts_as_the_form_writes_them  the fixed-seed shapes' parts without the
 *                                     form: type word, starts, points, z and measures bit for
 *                                     bit those of the form written
 *      binary_parts.to_parts_room_and_codes  short room (the counts needed), null arrays, nil
 */
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <cstring>
#include <random>
#include <vector>

#include "tests/geom/geom_fixture.h"

using namespace geomtest;

namespace {

// A shape on a reference of 1000 units a coordinate, with z and measures of their own units.
struct UnitShape : ScaledShape {
    UnitShape() : ScaledShape(-500, 1000, -100, 100, -100, 10) {}
};

struct Parts {
    uint32_t type = 0;
    std::vector<int32_t> starts;
    std::vector<VX_ZYLPOINT> pts;
};

void put(std::vector<unsigned char>& b, const void* v, size_t n)
{
    const auto* c = static_cast<const unsigned char*>(v);
    b.insert(b.end(), c, c + n);
}

// The binary form of the parts in the machine's byte order (the box and ranges are not read).
std::vector<unsigned char> form_of(const Parts& p)
{
    std::vector<unsigned char> b;
    put(b, &p.type, 4);
    const uint32_t base = p.type & 0xFFu;
    auto in = [base](std::initializer_list<uint32_t> set) {
        return std::find(set.begin(), set.end(), base) != set.end();
    };
    const bool z = (p.type & QM_BINARY_Z) != 0 || in({9, 11, 18, 20, 10, 13, 15, 19}),
               m = (p.type & QM_BINARY_M) != 0 || in({11, 21, 18, 28, 13, 23, 15, 25});
    if (in({1, 9, 11, 21, 52})) {
        put(b, &p.pts[0].x, 8);
        put(b, &p.pts[0].y, 8);
        if (z) put(b, &p.pts[0].z, 8);
        if (m) put(b, &p.pts[0].m, 8);
        return b;
    }
    const double box[4] = {0, 0, 0, 0};
    put(b, box, 32);
    const auto n = static_cast<int32_t>(p.pts.size()), parts = static_cast<int32_t>(p.starts.size());
    if (!in({8, 18, 20, 28, 53})) put(b, &parts, 4);
    put(b, &n, 4);
    for (int32_t s : p.starts) put(b, &s, 4);
    for (const VX_ZYLPOINT& v : p.pts) {
        put(b, &v.x, 8);
        put(b, &v.y, 8);
    }
    if (z) {
        put(b, box, 16);
        for (const VX_ZYLPOINT& v : p.pts) put(b, &v.z, 8);
    }
    if (m) {
        put(b, box, 16);
        for (const VX_ZYLPOINT& v : p.pts) put(b, &v.m, 8);
    }
    return b;
}

// Fixed-seed shapes: each case draws a family, its values and what its rings do wrong.
struct Maker {
    std::mt19937 rng{20261231};
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    double coord() { return std::uniform_int_distribution<int>(0, 1000000)(rng) / 1000.0; }
    VX_ZYLPOINT point() { return {coord(), coord(), pick(2000) / 10.0, pick(5000) / 10.0}; }

    // A star-shaped ring around (cx, cy), counterclockwise or not, closed, with a fault of kind
    // `fault` (0 none, 1 repeat, 2 a near repeat, 3 unclosed, 4 early return, 5 three points,
    // 6 no area).
    std::vector<VX_ZYLPOINT> ring(double cx, double cy, double r, bool ccw, int fault)
    {
        int n = 3 + pick(20);
        std::vector<VX_ZYLPOINT> out;
        for (int k = 0; k < n; ++k) {
            double a = 6.283185307179586 * k / n * (ccw ? 1 : -1);
            double rr = r * (0.5 + pick(500) / 1000.0);
            out.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a), pick(200) / 10.0, pick(300) / 10.0});
        }
        if (fault == 5) out.resize(2);
        if (fault == 6) out = {out[0], {out[0].x + r, out[0].y, 0, 0}, {out[0].x + 2 * r, out[0].y, 0, 0}};
        out.push_back(out[0]);
        auto at = static_cast<std::ptrdiff_t>(1 + pick(static_cast<int>(out.size()) - 1));
        if (fault == 1) out.insert(out.begin() + at, out[static_cast<size_t>(at) - 1]);
        if (fault == 2) {
            VX_ZYLPOINT near = out[static_cast<size_t>(at) - 1];
            near.x += 0.0001;
            out.insert(out.begin() + at, near);
        }
        if (fault == 3) out.pop_back();
        if (fault == 4 && out.size() > 4) out.insert(out.begin() + 2, out[0]);
        return out;
    }

    Parts make(int i)
    {
        Parts p;
        const int zm = pick(4);
        const uint32_t flags = (zm & 1 ? QM_BINARY_Z : 0u) | (zm & 2 ? QM_BINARY_M : 0u);
        const int family = i % 4;
        const bool faulty = pick(3) == 0;
        if (family == 0) {
            p.type = 52u | flags;
            p.pts = {point()};
        } else if (family == 1) {
            p.type = 53u | flags;
            for (int k = 0, n = 1 + pick(6); k < n; ++k) p.pts.push_back(point());
            if (faulty) p.pts.push_back(p.pts.back());
        } else if (family == 2) {
            p.type = pick(2) == 0 && flags == 0 ? 3u : 50u | flags;
            for (int part = 0, parts = 1 + pick(3); part < parts; ++part) {
                p.starts.push_back(static_cast<int32_t>(p.pts.size()));
                for (int k = 0, n = 2 + pick(8); k < n; ++k) {
                    p.pts.push_back(point());
                    if (faulty && pick(3) == 0) p.pts.push_back(p.pts.back());
                }
            }
        } else {
            p.type = pick(2) == 0 && flags == 0 ? 5u : 51u | flags;
            const bool shells_ccw = pick(2) == 0;
            for (int part = 0, parts = 1 + pick(3); part < parts; ++part) {
                const double cx = 100 + 300 * part, cy = 100 + pick(500);
                for (int ring = 0, rings = 1 + pick(3); ring < rings; ++ring) {
                    bool shell = ring == 0;
                    auto pts = shell ? this->ring(cx, cy, 100, shells_ccw, faulty ? pick(7) : 0)
                                     : this->ring(cx + 40 * (ring - 2), cy, 15, !shells_ccw, faulty ? pick(7) : 0);
                    p.starts.push_back(static_cast<int32_t>(p.pts.size()));
                    p.pts.insert(p.pts.end(), pts.begin(), pts.end());
                }
            }
        }
        return p;
    }
};

void expect_same_record(const FEATURE_STRUCT* a, const FEATURE_STRUCT* b)
{
    expect_same_shape(a, b);
    EXPECT_EQ(std::memcmp(&a->envelope, &b->envelope, sizeof a->envelope), 0);
    EXPECT_EQ(a->area, b->area);
    EXPECT_EQ(a->len, b->len);
    EXPECT_EQ(a->calc_flags, b->calc_flags);
}

TEST(binary_parts, same_as_the_form)
{
    Maker maker;
    int read = 0;
    for (int i = 0; i < 2000; ++i) {
        const Parts p = maker.make(i);
        const std::vector<unsigned char> form = form_of(p);
        for (int32_t flags : {0, static_cast<int32_t>(QM_BINARY_VERIFY)}) {
            SCOPED_TRACE(testing::Message() << "case " << i << " type " << p.type << " flags " << flags);
            UnitShape want, got;
            const int32_t want_rc =
                QmShapeFromBinaryByteOrder(form.data(), static_cast<int32_t>(form.size()), flags, want.p);
            const int32_t got_rc = QmShapeFromBinaryParts(p.type, static_cast<int32_t>(p.pts.size()),
                                                          static_cast<int32_t>(p.starts.size()), p.starts.data(),
                                                          p.pts.data(), flags, got.p);
            ASSERT_EQ(got_rc, want_rc);
            read += want_rc == 0;
            expect_same_record(want.p, got.p);
        }
    }
    EXPECT_GT(read, 3000);  // most cases are shapes, not codes
}

// A value's system units as they were computed one exported call a point, with std::round.
int32_t old_system(double origin, double units, double v)
{
    return static_cast<int32_t>(std::round((v - origin) * units));
}

// The points of a multipoint, converted together, keep the values of the old per-point road.
TEST(binary_parts, points_in_system_units_as_one_at_a_time)
{
    Maker maker;
    for (int i = 0; i < 500; ++i) {
        Parts p;
        p.type = 53u | QM_BINARY_Z | QM_BINARY_M;
        for (int k = 0, n = 1 + maker.pick(60); k < n; ++k) {
            VX_ZYLPOINT v = maker.point();
            v.x += maker.pick(2) * 0.0005;  // halves of a system unit, rounded away from zero
            p.pts.push_back(v);
        }
        UnitShape s;
        const auto n = static_cast<int32_t>(p.pts.size());
        ASSERT_EQ(QmShapeFromBinaryParts(p.type, n, 0, nullptr, p.pts.data(), 0, s.p), 0);
        ASSERT_EQ(s.p->numofpts, n);
        for (int32_t k = 0; k < n; ++k) {
            const VX_ZYLPOINT& v = p.pts[static_cast<size_t>(k)];
            SCOPED_TRACE(testing::Message() << "case " << i << " point " << k);
            EXPECT_EQ(s.p->points[k].x, old_system(-500, 1000, v.x));
            EXPECT_EQ(s.p->points[k].y, old_system(-500, 1000, v.y));
            EXPECT_EQ(s.p->z[k], old_system(-100, 100, v.z));
            EXPECT_EQ(s.p->measures[k], old_system(-100, 10, v.m));
        }
    }
}

// A fetch reads each row into the record of the row before: a square with z and measures.
void hold_a_polygon(FEATURE_STRUCT* s)
{
    const VX_ZYLPOINT sq[] = {{1, 1, 5, 6}, {1, 9, 5, 6}, {9, 9, 5, 6}, {9, 1, 5, 6}, {1, 1, 5, 6}};
    const int32_t starts[] = {0};
    ASSERT_EQ(QmShapeFromBinaryParts(15, 5, 1, starts, sq, 0, s), 0);
    ASSERT_GT(s->area, 0);
}

TEST(binary_parts, a_point_as_the_form_reads_it)
{
    const double nan = std::nan(""), inf = HUGE_VAL;
    // UnitShape: x and y from -500 at 1000 a unit (last system value 2147483647), z from -100
    // at 100, measures from -100 at 10
    const VX_ZYLPOINT points[] = {
        {12.25, 7.5, 3, 4},
        {0.0005, -0.0005, 0.005, 0.05},       // halves, away from zero
        {-500, -500, -100, -100},             // the origin
        {-500.0005, 1, 0, 0},                 // half a unit below it
        {-500.001, 1, 0, 0},                  // a unit below it
        {2146983.647, 2146983.6474, 0, 0},    // the last system value
        {2146983.648, 1, 0, 0},               // past it
        {nan, 1, 0, 0},
        {1, inf, 0, 0},
        {1, 1, nan, 0},
        {1, 1, 0, -inf},
        {1, 1, 3e7, 0},                       // z past its range
        {1, 1, 0, -3e8},                      // a measure past its range
    };
    const uint32_t types[] = {1, 9, 21, 11, 52, 52 | QM_BINARY_Z, 52 | QM_BINARY_M, 52 | QM_BINARY_Z | QM_BINARY_M};
    int read = 0;
    for (uint32_t type : types) {
        for (const VX_ZYLPOINT& v : points) {
            Parts p;
            p.type = type;
            p.pts = {v};
            const std::vector<unsigned char> form = form_of(p);
            for (int32_t flags : {0, static_cast<int32_t>(QM_BINARY_VERIFY)}) {
                SCOPED_TRACE(testing::Message() << "type " << type << " point " << v.x << " " << v.y << " " << v.z
                                                << " " << v.m << " flags " << flags);
                UnitShape want, got;
                hold_a_polygon(want.p);
                hold_a_polygon(got.p);
                const int32_t want_rc =
                    QmShapeFromBinaryByteOrder(form.data(), static_cast<int32_t>(form.size()), flags, want.p);
                ASSERT_EQ(QmShapeFromBinaryParts(type, 1, 0, nullptr, &v, flags, got.p), want_rc);
                read += want_rc == 0;
                expect_same_record(want.p, got.p);
            }
        }
    }
    EXPECT_GT(read, 60);  // the points inside the reference read on every type
}

TEST(binary_parts, bad_parts)
{
    UnitShape s;
    const VX_ZYLPOINT pts[] = {{1, 1, 0, 0}, {2, 1, 0, 0}, {2, 2, 0, 0}, {1, 1, 0, 0}};
    const int32_t good[] = {0}, late[] = {1}, back[] = {0, 2, 1}, past[] = {0, 4};
    EXPECT_EQ(QmShapeFromBinaryParts(5, 4, 1, late, pts, 0, s.p), QM_E_INVALID_SHAPE);
    EXPECT_EQ(QmShapeFromBinaryParts(5, 4, 3, back, pts, 0, s.p), QM_E_INVALID_SHAPE);
    EXPECT_EQ(QmShapeFromBinaryParts(3, 4, 2, past, pts, 0, s.p), QM_E_INVALID_SHAPE);
    EXPECT_EQ(QmShapeFromBinaryParts(3, 4, 0, nullptr, pts, 0, s.p), QM_E_INVALID_SHAPE);
    EXPECT_EQ(QmShapeFromBinaryParts(3, -1, 1, good, pts, 0, s.p), QM_E_INVALID_SHAPE);
    EXPECT_EQ(QmShapeFromBinaryParts(1, 2, 0, nullptr, pts, 0, s.p), QM_E_INVALID_SHAPE);
    EXPECT_EQ(QmShapeFromBinaryParts(3, 4, 1, nullptr, pts, 0, s.p), QM_E_NULL_POINTER);
    EXPECT_EQ(QmShapeFromBinaryParts(3, 4, 1, good, nullptr, 0, s.p), QM_E_NULL_POINTER);
    EXPECT_EQ(QmShapeFromBinaryParts(77, 4, 1, good, pts, 0, s.p), QM_E_GEOMETRY_TYPE);
    EXPECT_EQ(QmShapeFromBinaryParts(3, 4, 1, good, pts, 0, nullptr), QM_E_SHAPE_HANDLE);
    EXPECT_EQ(s.p->numofpts, 0);  // nothing taken from a refused call
    EXPECT_EQ(QmShapeFromBinaryParts(0, 4, 1, good, pts, 0, s.p), 0);
    EXPECT_EQ(s.p->numofpts, 0);  // the nil type is the nil shape
}

// The parts of a shape's binary form read out of the form itself (the box and ranges skipped).
struct FormParts {
    uint32_t type = 0;
    std::vector<int32_t> starts;
    std::vector<double> xy, z, m;
};

FormParts parts_of_form(const std::vector<unsigned char>& b)
{
    FormParts f;
    size_t at = 0;
    auto i32 = [&] {
        int32_t v = 0;
        std::memcpy(&v, b.data() + at, 4);
        at += 4;
        return v;
    };
    auto f64s = [&](std::vector<double>& out, size_t n) {
        out.resize(n);
        std::memcpy(out.data(), b.data() + at, 8 * n);
        at += 8 * n;
    };
    f.type = static_cast<uint32_t>(i32());
    const uint32_t base = f.type & 0xFFu;
    const bool z = base == 9 || base == 11 || base == 18 || base == 20 || base == 10 || base == 13 ||
                   base == 15 || base == 19,
               m = base == 11 || base == 21 || base == 18 || base == 28 || base == 13 || base == 23 ||
                   base == 15 || base == 25;
    if (base == 0) return f;
    if (base == 1 || base == 9 || base == 11 || base == 21) {
        f64s(f.xy, 2);
        if (z) f64s(f.z, 1);
        if (m) f64s(f.m, 1);
        return f;
    }
    at += 32;  // the box
    const bool multipoint = base == 8 || base == 18 || base == 20 || base == 28;
    const int32_t parts = multipoint ? 0 : i32(), n = i32();
    for (int32_t k = 0; k < parts; ++k) f.starts.push_back(i32());
    f64s(f.xy, 2 * static_cast<size_t>(n));
    if (z) {
        at += 16;
        f64s(f.z, static_cast<size_t>(n));
    }
    if (m) {
        at += 16;
        f64s(f.m, static_cast<size_t>(n));
    }
    EXPECT_EQ(at, b.size());
    return f;
}

// The parts a caller gets without the form: type word, starts, points, z and measures bit for
// bit those of the form the library writes, for fixed-seed shapes of every family (z and
// measures, holes, several parts, lines whose repeated points end a part), on a reference with
// origins and units of its own.
TEST(binary_parts, to_parts_as_the_form_writes_them)
{
    Maker maker;
    int compared = 0;
    for (int i = 0; i < 2000; ++i) {
        const Parts p = maker.make(i);
        // verified, as a load's shapes are, and unverified: what the writer refuses is refused alike
        for (int32_t flags : {static_cast<int32_t>(QM_BINARY_VERIFY), 0}) {
            UnitShape s;
            if (QmShapeFromBinaryParts(p.type, static_cast<int32_t>(p.pts.size()), static_cast<int32_t>(p.starts.size()),
                                       p.starts.data(), p.pts.data(), flags, s.p) != 0)
                continue;
            SCOPED_TRACE(testing::Message() << "case " << i << " type " << p.type << " flags " << flags);
            const int32_t room = s.p->numofpts;
            std::vector<int32_t> starts(static_cast<size_t>(room), -1);
            std::vector<VX_POINT> xy(static_cast<size_t>(room));
            std::vector<double> z(static_cast<size_t>(room)), m(static_cast<size_t>(room));
            uint32_t word = 0;
            int32_t points = -1, parts = -1;
            const int32_t rc = QmShapeToBinaryParts(s.p, room, room, &word, &points, &parts, starts.data(), xy.data(),
                                                    s.p->z != nullptr ? z.data() : nullptr,
                                                    s.p->measures != nullptr ? m.data() : nullptr);
            int32_t size = 0, written = 0;
            ASSERT_EQ(rc, QmShapeGetBinarySize(s.p, &size));
            if (rc != 0) continue;
            std::vector<unsigned char> form(static_cast<size_t>(size));
            ASSERT_EQ(QmShapeToBinaryByteOrder(s.p, size, &written, form.data()), 0);
            const FormParts want = parts_of_form(form);
            EXPECT_EQ(word, want.type);
            ASSERT_EQ(2 * static_cast<size_t>(points), want.xy.size());
            starts.resize(static_cast<size_t>(parts));
            EXPECT_EQ(starts, want.starts);
            EXPECT_EQ(std::memcmp(xy.data(), want.xy.data(), 8 * want.xy.size()), 0);
            z.resize(want.z.empty() ? 0 : static_cast<size_t>(points));
            m.resize(want.m.empty() ? 0 : static_cast<size_t>(points));
            EXPECT_EQ(z, want.z);
            EXPECT_EQ(m, want.m);
            ++compared;
        }
    }
    EXPECT_GT(compared, 2000);
}

// The room and pointers the caller gives: counts of what a shape needs when its room is short,
// nothing asked of a nil shape.
TEST(binary_parts, to_parts_room_and_codes)
{
    Shape s;
    ASSERT_EQ(polygon(s, {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}, {20, 0}, {20, 5}, {25, 5}, {20, 0}}, {0, 5}), 0);
    uint32_t word = 0;
    int32_t points = 0, parts = 0;
    std::vector<int32_t> starts(9);
    std::vector<VX_POINT> xy(9);
    EXPECT_EQ(QmShapeToBinaryParts(s.p, 8, 9, &word, &points, &parts, starts.data(), xy.data(), nullptr, nullptr),
              QM_E_BUFFER_SIZE);
    EXPECT_EQ(points, 9);
    EXPECT_EQ(parts, 2);
    EXPECT_EQ(QmShapeToBinaryParts(s.p, 9, 1, &word, &points, &parts, starts.data(), xy.data(), nullptr, nullptr),
              QM_E_BUFFER_SIZE);
    EXPECT_EQ(QmShapeToBinaryParts(s.p, 9, 2, &word, &points, &parts, nullptr, xy.data(), nullptr, nullptr),
              QM_E_NULL_POINTER);
    EXPECT_EQ(QmShapeToBinaryParts(s.p, 9, 2, &word, &points, &parts, starts.data(), xy.data(), nullptr, nullptr), 0);
    EXPECT_EQ(word, 5u);  // two shells: a multipart polygon's type is the polygon's
    EXPECT_EQ(starts[1], 5);
    EXPECT_EQ(QmShapeToBinaryParts(nullptr, 9, 2, &word, &points, &parts, starts.data(), xy.data(), nullptr, nullptr),
              QM_E_SHAPE_HANDLE);
    EXPECT_EQ(QmShapeToBinaryParts(s.p, 9, 2, nullptr, &points, &parts, starts.data(), xy.data(), nullptr, nullptr),
              QM_E_NULL_POINTER);
    Shape nil;
    EXPECT_EQ(QmShapeToBinaryParts(nil.p, 0, 0, &word, &points, &parts, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(points, 0);
    EXPECT_EQ(parts, 0);
}

}  // namespace
