/*
 * tests/geom/qm_units_test.cpp
 *    Plan:
 *      units.*     conversions between coordinate and system units at the edges of the int32 range,
 *                  and their rounding against std::round on fixed-seed values
 *      coordref.*  life cycle, copies, equality, setters and getters, descriptions
 *      shape.*     life cycle, arrays, read-only and activity marks, copies
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "geom/qmgeom.h"

namespace {

// Holds one coordinate reference for the length of a scope, so it is freed even when an ASSERT
// leaves the test early. The constructor uses EXPECT because ASSERT returns from the function and
// cannot be used in a constructor.
struct CoordRefOwner {
    COORDREF* p = nullptr;
    CoordRefOwner() { EXPECT_EQ(QmCoordRefCreate(&p), 0); }
    ~CoordRefOwner() { QmCoordRefFree(p); }
};

// ---- units ----

struct ToSystemCase {
    // One conversion: (value - origin) x units, rounded. The expected value counts only when rc is
    // 0.
    double origin, units, value;
    int32_t rc;
    int32_t expected;
};

TEST(units, value_to_system_edges)
{
    // The valid results run from -2147483647 to 2147483647, and the bound applies after rounding:
    // 2147483647.4 still fits, 2147483647.5 does not. With origin -50 and the largest units, -49
    // is one plane unit from the origin and lands exactly on the maximum, while -48.9 goes past
    // it. Units below 1, above 2147483647 or NaN are refused.
    const ToSystemCase cases[] = {
        {0, 1, 2147483647.0, 0, 2147483647},
        {0, 1, 2147483647.4, 0, 2147483647},
        {0, 1, 2147483647.5, QM_E_RANGE, 0},     // rounds to 2^31
        {0, 1, -2147483647.0, 0, -2147483647},
        {0, 1, -2147483647.5, QM_E_RANGE, 0},    // -2^31 is not a system value
        {0, 1, 0.5, 0, 1},                       // half away from zero
        {0, 1, -0.5, 0, -1},
        {0, 1, 2.4999999, 0, 2},
        {100, 1000, 100.0625, 0, 63},            // 0.0625 x 1000 = 62.5 -> 63
        {-50, 2147483647.0, -49.0, 0, 2147483647},
        {-50, 2147483647.0, -48.9, QM_E_RANGE, 0},
        {0, 0.5, 1, QM_E_UNITS, 0},
        {0, 2147483648.0, 1, QM_E_UNITS, 0},
        {0, std::nan(""), 1, QM_E_UNITS, 0},
        {0, 1, std::nan(""), QM_E_INVALID_VALUE, 0},
        {0, 1, std::numeric_limits<double>::infinity(), QM_E_INVALID_VALUE, 0},
    };
    for (const auto& c : cases) {
        // The odd starting value makes a success that forgot to write its result show up as a
        // mismatch.
        int32_t out = -12345;
        EXPECT_EQ(QmsValueToSystem(c.origin, c.units, c.value, &out), c.rc) << c.value << " u=" << c.units;
        if (c.rc == 0) {
            EXPECT_EQ(out, c.expected) << c.value;
        }
    }
    EXPECT_EQ(QmsValueToSystem(0, 1, 1, nullptr), QM_E_NULL_POINTER);
}

// The conversion as it was written before its rounding lost the library call: std::round, then
// the bounds. The fixed-seed values below must convert to the same value and code both ways.
int32_t reference_to_system(double origin, double units, double value, int32_t* out)
{
    // Written as a negated range because every comparison with NaN is false, so NaN units are
    // refused here too.
    if (!(units >= 1.0 && units <= 2147483647.0)) return QM_E_UNITS;
    if (!std::isfinite(value) || !std::isfinite(origin)) return QM_E_INVALID_VALUE;
    double scaled = std::round((value - origin) * units);
    // Checked before the cast below, since converting a double that int32 cannot hold is
    // undefined. On each failure *out keeps the value the caller put there.
    if (scaled < -2147483647.0 || scaled > 2147483647.0) return QM_E_RANGE;
    *out = static_cast<int32_t>(scaled);
    return QM_SUCCESS;
}

TEST(units, rounding_gives_what_std_round_gave)
{
    // The engine gives the same sequence everywhere for a fixed seed, but the standard leaves the
    // algorithms of the distributions open, so the drawn values may differ between standard
    // libraries.
    std::mt19937_64 rng(20261231);
    std::vector<double> values;
    // Ties, the int32 limits, and sizes where hand-written rounding tends to fail. From
    // 4503599627370496 (2^52) on a double has no fraction, and 9.3e18 is beyond int64, so rounding
    // by way of an integer cast needs its bounds checked first.
    for (double base : {0.0, 0.5, 1.5, 2.5, 1e6 + 0.5, 2147483646.5, 2147483647.5, 4503599627370495.5,
                        4503599627370496.0, 9007199254740993.0, 4.6e18, 9.3e18, 1e300}) {
        // The direct neighbours matter as much as the ties. The double just below 0.5 gives
        // exactly 1.0 when 0.5 is added, so rounding by adding a half and cutting off would return
        // 1 where std::round returns 0.
        for (double v : {base, std::nextafter(base, 0.0), std::nextafter(base, 1e308)}) {
            values.push_back(v);
            values.push_back(-v);
        }
    }
    std::uniform_real_distribution<double> frac(0.0, 1.0);
    std::uniform_int_distribution<int> exponent(-30, 40);
    for (int i = 0; i < 200000; ++i) {
        // Scaling a fraction by a random power of two spreads the values over many magnitudes,
        // from tiny ones up to just under 2^40, which is well outside int32. Odd turns are
        // negated.
        const double v = std::ldexp(frac(rng), exponent(rng));
        values.push_back(i % 2 ? -v : v);
    }
    // Every one of these is an exact tie, taken from the low 32 bits of the generator, so both
    // signs occur.
    for (int i = 0; i < 20000; ++i) values.push_back(static_cast<double>(static_cast<int32_t>(rng())) + 0.5);
    for (double origin : {0.0, -500.0, 123.456}) {
        for (double units : {1.0, 1000.0, 3.0, 1e7}) {
            for (double v : values) {
                // Undoes the conversion in advance so that it comes back close to v. With origin 0
                // and units 1 the value is v itself and ties stay exact; elsewhere the division
                // may shift them slightly, which does no harm because both conversions get the
                // same double.
                const double value = v / units + origin;
                int32_t want = -12345, got = -12345;
                const int32_t want_rc = reference_to_system(origin, units, value, &want);
                ASSERT_EQ(QmsValueToSystem(origin, units, value, &got), want_rc) << value << " u=" << units;
                // Compared after failures as well. Both variables start at the same marker, so a
                // conversion that wrote its output before reporting an error would be caught.
                // ASSERT stops at the first mismatch instead of repeating it across some 2.6
                // million comparisons.
                ASSERT_EQ(got, want) << value << " u=" << units << " o=" << origin;
            }
        }
    }
}

TEST(units, system_to_plane_and_back_is_exact)
{
    const double units[] = {1.0, 3.0, 1000.0, 123456.789, 2147483647.0};
    const double origins[] = {0.0, -180.0, 400000.0, 1e6};
    const int32_t values[] = {0, 1, 2, 1073741823, 2147483646, 2147483647, -1, -2147483647};
    for (double u : units) {
        for (double o : origins) {
            // The origin measured in system units decides how much precision is left for the
            // value. At 2^51 neighbouring doubles are already half a unit apart, too coarse to
            // count on getting the same integer back.
            if (std::fabs(o) * u >= 2251799813685248.0) continue;  // 2^51: outside the stated range
            for (int32_t v : values) {
                double plane = 0;
                // The third and fourth arguments are half a system unit and one whole unit in
                // plane terms, the pair that QmsCalcHalfSU and QmsCalcCRound derive from the
                // units.
                ASSERT_EQ(QmsValueToPlane(o, u, 0.5 / u, 1.0 / u, v, &plane), 0);
                int32_t back = 0;
                ASSERT_EQ(QmsValueToSystem(o, u, plane, &back), 0) << u << " " << o << " " << v;
                EXPECT_EQ(back, v) << u << " " << o;
            }
        }
    }
    double out;
    EXPECT_EQ(QmsValueToPlane(0, 0, 0, 0, 1, &out), QM_E_UNITS);
    EXPECT_EQ(QmsValueToPlane(0, 1, 0, 0, 1, nullptr), QM_E_NULL_POINTER);
}

TEST(units, envelope_and_points_keep_xy_in_the_positive_range)
{
    CoordRefOwner c;
    ASSERT_EQ(QmCoordRefSetXY(c.p, -100.0, 50.0, 10.0), 0);
    ENVELOPE e{};
    // The maximum corner works out as (114648164.7 + 100) x 10 = 1146482647 and (214748414.7 - 50)
    // x 10 = 2147483647, the largest system value.
    ASSERT_EQ(QmsEnvelopeToSystem(c.p, -100.0, 50.0, 114648164.7, 214748414.7, &e), 0);
    EXPECT_EQ(e.minx, 0);
    EXPECT_EQ(e.miny, 0);
    EXPECT_EQ(e.maxx, 1146482647);
    EXPECT_EQ(e.maxy, 2147483647);
    // (-100.06 + 100) x 10 = -0.6 rounds to -1. QmsValueToSystem would accept that, but x and y
    // may not be negative here.
    EXPECT_EQ(QmsEnvelopeToSystem(c.p, -100.06, 50.0, 0, 60, &e), QM_E_RANGE);  // x = -1 system
    EXPECT_EQ(QmsEnvelopeToSystem(c.p, -100.0, 50.0, 0, 214748414.8, &e), QM_E_RANGE);
    EXPECT_EQ(QmsEnvelopeToSystem(c.p, 10, 60, 0, 70, &e), QM_E_ENVELOPE);  // inside-out
    // NaN corners are reported as a bad envelope, not as an invalid value.
    EXPECT_EQ(QmsEnvelopeToSystem(c.p, std::nan(""), 60, 0, 70, &e), QM_E_ENVELOPE);
    EXPECT_EQ(QmsEnvelopeToSystem(nullptr, 0, 0, 1, 1, &e), QM_E_NULL_POINTER);

    double minx, miny, maxx, maxy;
    // Uses the envelope filled by the first call, so the failed conversions in between must have
    // left it untouched.
    ASSERT_EQ(QmsEnvelopeToPlane(c.p, &e, &minx, &miny, &maxx, &maxy), 0);
    EXPECT_DOUBLE_EQ(minx, -100.0);
    EXPECT_DOUBLE_EQ(maxy, 214748414.7);

    CoordRefOwner q;  // quarter units: every value below is exact in binary
    ASSERT_EQ(QmCoordRefSetXY(q.p, -100.0, 50.0, 4.0), 0);
    ASSERT_EQ(QmCoordRefSetZ(q.p, 0.0, 4.0), 0);
    // With origin (-100, 50) and 4 units, the second point becomes (0.5, 0.5) before rounding and
    // the third (400, 40).
    const VX_POINT pts[] = {{-100.0, 50.0}, {-99.875, 50.125}, {0.0, 60.0}};
    // z may be negative in system units, unlike x and y: -1.125 x 4 = -4.5 is accepted and
    // rounded.
    const double z[] = {0.0, -1.125, 7.0};
    POINT out[3];
    int32_t zout[3];
    ASSERT_EQ(QmsSimplePointsToSystem(q.p, 3, pts, z, out, zout), 0);
    EXPECT_EQ(out[1].x, 1);  // 0.125 x 4 = 0.5 -> 1
    EXPECT_EQ(out[1].y, 1);
    EXPECT_EQ(out[2].x, 400);
    EXPECT_EQ(zout[1], -5);  // -4.5 -> -5, away from zero
    const VX_POINT bad[] = {{-101.0, 50.0}};
    EXPECT_EQ(QmsSimplePointsToSystem(q.p, 1, bad, nullptr, out, nullptr), QM_E_RANGE);
    EXPECT_EQ(QmsSimplePointsToSystem(q.p, -1, pts, nullptr, out, nullptr), QM_E_INVALID_VALUE);

    VX_POINT back[2];
    double zb[2];
    // Converts two points starting at index 1, so back[0] comes from out[1]. Its x of 1 gives 1 /
    // 4 - 100 = -99.75 and its z of -5 gives -1.25. Neither is the plane value that went in,
    // because rounding to system units had already moved it.
    ASSERT_EQ(QmsSimplePointsToPlane(q.p, 2, 1, out, zout, nullptr, back, zb, nullptr), 0);
    EXPECT_EQ(back[0].x, -99.75);
    EXPECT_EQ(back[1].y, 60.0);
    EXPECT_EQ(zb[0], -1.25);
}

TEST(units, truncation_switch_clamps_xy_instead_of_failing)
{
    CoordRefOwner c;
    // A process-wide switch. It is put back right after the call and before the first ASSERT,
    // since an early return would otherwise leave clamping on for the tests that follow.
    QmGlobalCoordinateTruncationFlag = 1;
    ENVELOPE e{};
    int32_t rc = QmsEnvelopeToSystem(c.p, -5.0, 1.0, 3e9, 2.0, &e);
    QmGlobalCoordinateTruncationFlag = 0;
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(e.minx, 0);
    EXPECT_EQ(e.maxx, 2147483647);
    // The same input as above, now with the switch off, has to fail again.
    EXPECT_EQ(QmsEnvelopeToSystem(c.p, -5.0, 1.0, 3e9, 2.0, &e), QM_E_RANGE);
}

TEST(units, round_value_and_half_unit)
{
    double r = 0, h = 0;
    // The round value is one system unit in plane terms, 1 / 1000, and the second call halves it.
    // A zero is refused by both, but with different codes.
    ASSERT_EQ(QmsCalcCRound(1000.0, &r), 0);
    ASSERT_EQ(QmsCalcHalfSU(r, &h), 0);
    EXPECT_DOUBLE_EQ(r, 0.001);
    EXPECT_DOUBLE_EQ(h, 0.0005);
    EXPECT_EQ(QmsCalcCRound(0.0, &r), QM_E_UNITS);
    EXPECT_EQ(QmsCalcHalfSU(0.0, &h), QM_E_INVALID_VALUE);
}

// ---- coordinate references ----

TEST(coordref, default_values_and_activity)
{
    CoordRefOwner c;
    EXPECT_EQ(QmsCoordRefIsActive(c.p), 1);
    EXPECT_EQ(QmsCoordRefIsActive(nullptr), 0);
    double fx, fy, u;
    ASSERT_EQ(QmCoordRefGetXY(c.p, &fx, &fy, &u), 0);
    EXPECT_EQ(fx, 0.0);
    EXPECT_EQ(u, 1.0);
    EXPECT_DOUBLE_EQ(c.p->xycround, 1.0);
    EXPECT_DOUBLE_EQ(c.p->xyhalfsu, 0.5);
    // One character more than the longest description, for the terminating zero; callers of
    // QmCoordRefGetDescription supply the buffer.
    char text[QM_DESCRIPTION_MAX + 1];
    ASSERT_EQ(QmCoordRefGetDescription(c.p, text), 0);
    EXPECT_STREQ(text, "UNKNOWN");
}

TEST(coordref, bad_input_table)
{
    CoordRefOwner c;
    // Zeroed and without the active mark. The setters and getters tried on it have to refuse it
    // rather than use its contents.
    COORDREF dead{};  // never made live
    double d;
    int32_t i;
    char text[QM_DESCRIPTION_MAX + 1];
    EXPECT_EQ(QmCoordRefCreate(nullptr), QM_E_NULL_POINTER);
    EXPECT_EQ(QmCoordRefSetXY(&dead, 0, 0, 1), QM_E_COORDREF_HANDLE);
    EXPECT_EQ(QmCoordRefSetXY(nullptr, 0, 0, 1), QM_E_COORDREF_HANDLE);
    EXPECT_EQ(QmCoordRefSetXY(c.p, 0, 0, 0.99), QM_E_UNITS);
    EXPECT_EQ(QmCoordRefSetXY(c.p, 0, 0, 2147483648.0), QM_E_UNITS);
    EXPECT_EQ(QmCoordRefSetXY(c.p, 0, std::nan(""), 1), QM_E_INVALID_VALUE);
    EXPECT_EQ(QmCoordRefSetZ(c.p, 0, 0), QM_E_UNITS);
    EXPECT_EQ(QmCoordRefSetM(&dead, 0, 1), QM_E_COORDREF_HANDLE);
    EXPECT_EQ(QmCoordRefGetZ(c.p, &d, nullptr), QM_E_NULL_POINTER);
    EXPECT_EQ(QmCoordRefGetId(&dead, &i), QM_E_COORDREF_HANDLE);
    EXPECT_EQ(QmCoordRefGetDescription(&dead, text), QM_E_COORDREF_HANDLE);
    // The source comes first and the target second. A dead target is a handle error, whereas a
    // null source is a null pointer error, unlike the setters, which report null as a bad handle.
    EXPECT_EQ(QmCoordRefDuplicate(c.p, &dead), QM_E_COORDREF_HANDLE);
    EXPECT_EQ(QmCoordRefDuplicate(nullptr, c.p), QM_E_NULL_POINTER);
    // Exactly one character over the limit, so the length is what makes it fail; the next case is
    // short enough but names nothing known.
    std::string long_text(QM_DESCRIPTION_MAX + 1, 'x');
    EXPECT_EQ(QmCoordRefSetByDescription(c.p, long_text.c_str()), QM_E_COORDSYS_DESC);
    EXPECT_EQ(QmCoordRefSetByDescription(c.p, "no such system"), QM_E_COORDSYS_DESC);
    EXPECT_EQ(QmCoordRefSetById(c.p, 999999), QM_E_COORDSYS_ID);
    // The fields run minx, miny, maxx, maxy, so x goes from 10 down to 0 while y is in order.
    VX_ENVELOPE inside_out{10, 0, 0, 10};
    EXPECT_EQ(QmCoordRefSetXYByEnvelope(c.p, &inside_out), QM_E_ENVELOPE);
    EXPECT_EQ(QmsCoordRefReset(&dead), QM_E_COORDREF_HANDLE);
}

TEST(coordref, description_round_trip_and_equality)
{
    CoordRefOwner a, b;
    ASSERT_EQ(QmCoordRefSetByDescription(a.p, "EPSG:4326"), 0);
    int32_t id = 0;
    ASSERT_EQ(QmCoordRefGetId(a.p, &id), 0);
    EXPECT_EQ(id, 4326);
    char text[QM_DESCRIPTION_MAX + 1];
    ASSERT_EQ(QmCoordRefGetDescription(a.p, text), 0);
    EXPECT_STREQ(text, "EPSG:4326");
    EXPECT_EQ(QmCoordRefIsEqual(a.p, b.p), 0);  // one has a coordinate system, one has none
    ASSERT_EQ(QmCoordRefSetById(b.p, 4326), 0);
    EXPECT_EQ(QmCoordRefIsEqual(a.p, b.p), 1);
    // The coordinate system still matches, so this shows that offsets and units count for equality
    // as well.
    ASSERT_EQ(QmCoordRefSetXY(b.p, -180, -90, 1e6), 0);
    EXPECT_EQ(QmCoordRefIsEqual(a.p, b.p), 0);
    ASSERT_EQ(QmCoordRefDuplicate(b.p, a.p), 0);
    EXPECT_EQ(QmCoordRefIsEqual(a.p, b.p), 1);
    // The round value follows the copied units: 1 / 1e6.
    EXPECT_DOUBLE_EQ(a.p->xycround, 1e-6);
    // The word that stands for no coordinate system when read also works when set, and it clears
    // the one that was there.
    ASSERT_EQ(QmCoordRefSetByDescription(a.p, "UNKNOWN"), 0);
    EXPECT_EQ(a.p->coordsys, nullptr);
    ASSERT_EQ(QmCoordRefSetByDescription(a.p, "+proj=utm +zone=32 +datum=WGS84 +units=m +no_defs"), 0);
    ASSERT_EQ(QmCoordRefGetDescription(a.p, text), 0);
    // Checks the length alone, because the exact wording of the description is not fixed for a
    // system given by parameters.
    EXPECT_GT(std::strlen(text), 10u);
    ASSERT_EQ(QmsCoordRefReset(a.p), 0);
    EXPECT_EQ(a.p->coordsys, nullptr);
    EXPECT_EQ(a.p->xyunits, 1.0);
}

TEST(coordref, memcpy_into_a_record_the_system_filled_keeps_its_text_buffer)
{
    CoordRefOwner src;
    ASSERT_EQ(QmCoordRefSetXY(src.p, 1, 2, 100), 0);
    // The buffer is handed over to the record, so the test does not free it.
    src.p->description = static_cast<char*>(std::calloc(QM_DESCRIPTION_MAX + 1, 1));
    std::strcpy(src.p->description, "EPSG:3857");
    src.p->srid = 7;
    CoordRefOwner tgt;
    char* own_text = static_cast<char*>(std::calloc(QM_DESCRIPTION_MAX + 1, 1));
    tgt.p->description = own_text;
    // Takes the target first, the other way round from QmCoordRefDuplicate.
    ASSERT_EQ(QmsCoordRefMemcpy(tgt.p, src.p), 0);
    // The text must be copied into the buffer the target already had. If the pointer were copied
    // instead, two records would share one buffer and the target's own would be lost.
    EXPECT_EQ(tgt.p->description, own_text);
    EXPECT_STREQ(tgt.p->description, "EPSG:3857");
    EXPECT_EQ(tgt.p->srid, 7);
    EXPECT_EQ(tgt.p->xyunits, 100.0);
}

TEST(coordref, envelope_and_ranges_fit_the_system_range)
{
    CoordRefOwner c;
    VX_ENVELOPE e{-180, -90, 180, 90};
    ASSERT_EQ(QmCoordRefSetXYByEnvelope(c.p, &e), 0);
    EXPECT_EQ(c.p->falsex, -180.0);
    // The wider side sets the units for both axes: 2147483647 / 360 rounded down is 5965232.
    // Rounding down keeps the far edge in range, as 360 x 5965232 = 2147483520.
    EXPECT_EQ(c.p->xyunits, std::floor(2147483647.0 / 360.0));
    VX_ENVELOPE back{};
    ASSERT_EQ(QmCoordRefGetXYEnvelope(c.p, &back), 0);
    // The reported envelope may be larger than the requested one but not smaller. Here y has half
    // the extent of x with the same units, so it reaches far beyond 90.
    EXPECT_GE(back.maxx, 180.0);
    EXPECT_GE(back.maxy, 90.0);
    ENVELOPE sys{};
    ASSERT_EQ(QmsEnvelopeToSystem(c.p, -180, -90, 180, 90, &sys), 0);
    ASSERT_EQ(QmCoordRefSetZByRange(c.p, -10, 10), 0);
    double lo, hi;
    ASSERT_EQ(QmCoordRefGetZRange(c.p, &lo, &hi), 0);
    EXPECT_EQ(lo, -10.0);
    EXPECT_GE(hi, 10.0);
    EXPECT_EQ(QmCoordRefSetMByRange(c.p, 0, 1e12), QM_E_UNITS);  // even 1 unit cannot hold it
}

// ---- shapes ----

struct ShapeOwner {
    // Owns one shape for a scope. The read-only mark has to be lifted first because QmShapeFree
    // refuses a marked shape, which would then leak after the read-only test.
    FEATURE_STRUCT* p = nullptr;
    explicit ShapeOwner(const COORDREF* c = nullptr) { EXPECT_EQ(QmShapeCreate(c, &p), 0); }
    ~ShapeOwner()
    {
        if (p != nullptr) {
            QmShapeSetReadOnly(p, 0);
            QmShapeFree(p);
        }
    }
};

TEST(shape, create_gives_a_live_nil_shape_with_its_own_reference)
{
    CoordRefOwner c;
    ASSERT_EQ(QmCoordRefSetXY(c.p, 5, 5, 100), 0);
    ShapeOwner s(c.p);
    EXPECT_EQ(QmsShapeIsActive(s.p), 1);
    EXPECT_EQ(QmShapeIsNil(s.p), 1);
    ASSERT_NE(s.p->coordref, nullptr);
    // The shape carries a copy of the reference with equal values, so the caller may change or
    // free its own afterwards.
    EXPECT_NE(s.p->coordref, c.p);
    EXPECT_EQ(QmCoordRefIsEqual(s.p->coordref, c.p), 1);
    EXPECT_EQ(QmShapeIs3D(s.p), 0);
}

TEST(shape, allocate_grows_keeps_contents_and_adds_arrays)
{
    ShapeOwner s;
    ASSERT_EQ(QmShapeAllocate(s.p, 2, 0, 0), 0);
    s.p->points[0] = POINT{1, 2};
    s.p->points[1] = POINT{3, 4};
    // Growing from 2 to 100 points has to keep the two points already written and add a z array
    // filled with zeros. The pointers are read from the record again afterwards, since the arrays
    // may have moved.
    ASSERT_EQ(QmsShapeAllocate(s.p, 100, 1, 0), 0);
    EXPECT_EQ(s.p->allocated, 100);
    EXPECT_EQ(s.p->points[1].y, 4);
    ASSERT_NE(s.p->z, nullptr);
    EXPECT_EQ(s.p->z[99], 0);
    EXPECT_EQ(s.p->measures, nullptr);
    // Asking for less neither shrinks the shape nor drops its z array; a 0 for a switch means not
    // needed now, not remove it.
    ASSERT_EQ(QmsShapeAllocate(s.p, 1, 0, 1), 0);  // switches only add
    EXPECT_NE(s.p->z, nullptr);
    EXPECT_NE(s.p->measures, nullptr);
    EXPECT_EQ(s.p->allocated, 100);
    EXPECT_EQ(QmShapeAllocate(s.p, -1, 0, 0), QM_E_INVALID_VALUE);
    // 2^27 + 1 points, or 134217729, is over the limit and has to be refused.
    EXPECT_EQ(QmShapeAllocate(s.p, (1 << 27) + 1, 0, 0), QM_E_TOO_MANY_POINTS);
}

TEST(shape, bad_input_table)
{
    ShapeOwner s;
    FEATURE_STRUCT dead{};
    CoordRefOwner c;
    COORDREF dead_ref{};
    EXPECT_EQ(QmShapeCreate(nullptr, nullptr), QM_E_NULL_POINTER);
    FEATURE_STRUCT* out = nullptr;
    // A null reference is accepted, as ShapeOwner does by default, but a reference that is not
    // live is an error.
    EXPECT_EQ(QmShapeCreate(&dead_ref, &out), QM_E_COORDREF_HANDLE);
    EXPECT_EQ(QmShapeAllocate(&dead, 1, 0, 0), QM_E_SHAPE_HANDLE);
    EXPECT_EQ(QmShapeAllocate(nullptr, 1, 0, 0), QM_E_SHAPE_HANDLE);
    EXPECT_EQ(QmShapeMakeNil(&dead), QM_E_SHAPE_HANDLE);
    EXPECT_EQ(QmShapeFree(&dead), QM_E_SHAPE_HANDLE);
    EXPECT_EQ(QmShapeFree(nullptr), QM_E_SHAPE_HANDLE);
    EXPECT_EQ(QmShapeDuplicate(&dead, s.p), QM_E_SHAPE_HANDLE);
    EXPECT_EQ(QmShapeDuplicate(s.p, nullptr), QM_E_SHAPE_HANDLE);
    EXPECT_EQ(QmShapeGetCoordRef(s.p, &dead_ref), QM_E_COORDREF_HANDLE);
    EXPECT_EQ(QmShapeSetCoordRef(s.p, &dead_ref), QM_E_COORDREF_HANDLE);
    EXPECT_EQ(QmsShapeInit(nullptr, nullptr), QM_E_NULL_POINTER);
    int32_t t;
    EXPECT_EQ(QmShapeGetType(&dead, &t), QM_E_SHAPE_HANDLE);
    EXPECT_EQ(QmShapeGetType(s.p, nullptr), QM_E_NULL_POINTER);
    EXPECT_EQ(QmsShapeSetActive(nullptr), QM_E_NULL_POINTER);
    // The predicate has no error code, so null simply counts as not nil.
    EXPECT_EQ(QmShapeIsNil(nullptr), 0);
}

TEST(shape, read_only_shapes_refuse_every_change)
{
    ShapeOwner s;
    ShapeOwner other;
    CoordRefOwner c;
    ASSERT_EQ(QmShapeSetReadOnly(s.p, 1), 0);
    EXPECT_EQ(QmShapeIsReadOnly(s.p), 1);
    // A read-only shape still counts as live, so the refusals below are about the mark and not
    // about a bad handle.
    EXPECT_EQ(QmsShapeIsActive(s.p), 1);
    EXPECT_EQ(QmShapeAllocate(s.p, 4, 0, 0), QM_E_READ_ONLY);
    EXPECT_EQ(QmsShapeAllocate(s.p, 4, 0, 0), QM_E_READ_ONLY);
    EXPECT_EQ(QmShapeMakeNil(s.p), QM_E_READ_ONLY);
    // The marked shape is the target in both copies: QmShapeDuplicate takes it second and
    // QmsShapeMemcpy first.
    EXPECT_EQ(QmShapeDuplicate(other.p, s.p), QM_E_READ_ONLY);
    EXPECT_EQ(QmsShapeMemcpy(s.p, other.p), QM_E_READ_ONLY);
    EXPECT_EQ(QmShapeSetCoordRef(s.p, c.p), QM_E_READ_ONLY);
    EXPECT_EQ(QmsShapeInit(nullptr, s.p), QM_E_READ_ONLY);
    EXPECT_EQ(QmShapeFree(s.p), QM_E_READ_ONLY);  // left alone, still live
    EXPECT_EQ(QmsShapeIsActive(s.p), 1);
    EXPECT_EQ(QmShapeDuplicate(s.p, other.p), 0);  // reading it is fine
}

TEST(shape, duplicate_and_memcpy_copy_arrays_and_reference_values)
{
    CoordRefOwner c;
    ASSERT_EQ(QmCoordRefSetXY(c.p, 0, 0, 10), 0);
    ShapeOwner src(c.p);
    ASSERT_EQ(QmShapeAllocate(src.p, 3, 1, 1), 0);
    for (int i = 0; i < 3; ++i) {
        // Point i is (i, 2i), with z 10 + i and measure 20 + i, so each array has its own values
        // and a mix-up between them would show in the checks below.
        src.p->points[i] = POINT{i, 2 * i};
        src.p->z[i] = 10 + i;
        src.p->measures[i] = 20 + i;
    }
    // Allocating only makes room; the number of points in use is set by the caller.
    src.p->numofpts = 3;
    src.p->entity = QM_ENTITY_LINE;
    src.p->fid = 42;

    ShapeOwner dup;
    ASSERT_EQ(QmShapeDuplicate(src.p, dup.p), 0);
    EXPECT_EQ(dup.p->numofpts, 3);
    EXPECT_EQ(dup.p->fid, 42);
    // The copy must have arrays of its own, otherwise freeing both shapes would release the same
    // memory twice.
    EXPECT_NE(dup.p->points, src.p->points);
    EXPECT_EQ(dup.p->points[2].y, 4);
    EXPECT_EQ(dup.p->measures[1], 21);
    EXPECT_EQ(QmCoordRefIsEqual(dup.p->coordref, c.p), 1);

    // a zeroed record the system owns, with a reference object of its own
    FEATURE_STRUCT feature{};
    COORDREF* fref = nullptr;
    ASSERT_EQ(QmCoordRefCreate(&fref), 0);
    feature.coordref = fref;
    // The target is not live yet, but this call accepts it and makes it live. It fills the
    // reference object already attached instead of replacing it, so fref stays valid and takes
    // over the units of 10.
    ASSERT_EQ(QmsShapeMemcpy(&feature, src.p), 0);
    EXPECT_EQ(QmsShapeIsActive(&feature), 1);
    EXPECT_EQ(feature.coordref, fref);
    EXPECT_EQ(feature.z[2], 12);
    EXPECT_EQ(fref->xyunits, 10.0);
    // The record itself is on the stack and QmShapeFree would free it too, so the arrays and the
    // reference are released one by one.
    std::free(feature.points);
    std::free(feature.z);
    std::free(feature.measures);
    QmCoordRefFree(fref);
}

TEST(shape, init_reuses_a_live_record_and_takes_a_zeroed_one_as_fresh)
{
    ShapeOwner s;
    ASSERT_EQ(QmShapeAllocate(s.p, 5, 1, 0), 0);
    s.p->numofpts = 5;
    s.p->entity = QM_ENTITY_LINE;
    COORDREF* keep = s.p->coordref;
    // Resetting a live record keeps its reference object and the room for points but drops the z
    // array, so a reused record starts again without z.
    ASSERT_EQ(QmsShapeInit(nullptr, s.p), 0);
    EXPECT_EQ(s.p->coordref, keep);
    EXPECT_EQ(QmShapeIsNil(s.p), 1);
    EXPECT_EQ(s.p->z, nullptr);
    EXPECT_GE(s.p->allocated, 5);

    FEATURE_STRUCT zeroed{};
    ASSERT_EQ(QmsShapeInit(nullptr, &zeroed), 0);
    EXPECT_EQ(QmsShapeIsActive(&zeroed), 1);
    ASSERT_NE(zeroed.coordref, nullptr);
    zeroed.active = QM_ACTIVE;
    // QmShapeFree releases the record along with its contents, so it needs one from malloc. The
    // bytes move the ownership to the heap copy; after that the stack record must not be freed or
    // used, as its pointers are gone.
    FEATURE_STRUCT* heap = static_cast<FEATURE_STRUCT*>(std::malloc(sizeof(FEATURE_STRUCT)));
    std::memcpy(heap, &zeroed, sizeof zeroed);
    EXPECT_EQ(QmShapeFree(heap), 0);
}

TEST(shape, flags_and_free_array)
{
    ShapeOwner s;
    // Switches on all three flags together. Clearing the extent flag afterwards must leave area
    // and length set.
    ASSERT_EQ(QmsShapeSetCalcFlags(s.p, 1), 0);
    EXPECT_EQ(QmsShapeIsExtentFlagSet(s.p), 1);
    ASSERT_EQ(QmsShapeSetExtentFlag(s.p, 0), 0);
    EXPECT_EQ(QmsShapeIsExtentFlagSet(s.p), 0);
    EXPECT_EQ(s.p->calc_flags, QM_FLAG_AREA | QM_FLAG_LENGTH);
    EXPECT_EQ(QmsShapeSetAreaFlag(nullptr, 1), QM_E_NULL_POINTER);

    // The list comes from calloc because QmShapeFreeArray releases the list as well as the shapes
    // in it; the test does not free it afterwards.
    auto** list = static_cast<FEATURE_STRUCT**>(std::calloc(3, sizeof(FEATURE_STRUCT*)));
    for (int i = 0; i < 3; ++i) ASSERT_EQ(QmShapeCreate(nullptr, &list[i]), 0);
    QmShapeFreeArray(3, list);  // the sanitizer run proves nothing leaks
    // An empty list with a null pointer is accepted and does nothing.
    QmShapeFreeArray(0, nullptr);
}

TEST(strings, case_insensitive_comparisons)
{
    EXPECT_EQ(strcasecmp("Layer_ONE", "layer_one"), 0);
    EXPECT_LT(strcasecmp("abc", "ABD"), 0);
    EXPECT_GT(strcasecmp("abcd", "ABC"), 0);
    // The first five characters match apart from case; the sixth, X against Y, decides the next
    // check. A length of 0 compares nothing and so counts as equal.
    EXPECT_EQ(strncasecmp("OwnerX", "ownerY", 5), 0);
    EXPECT_NE(strncasecmp("OwnerX", "ownerY", 6), 0);
    EXPECT_EQ(strncasecmp("a", "b", 0), 0);
}

}  // namespace
