/*
 * tests/client/clcref_test.cpp
 *    The coordinate-reference object and the translation of geometry codes.
 *
 *    ShapeErrorToClient.*  the codes callers meet, memory as -13, unknown codes as -1
 *    CoordRef*.*           -5 without a connection; references from EPSG ids and from
 *                          descriptions; equality as PROJ's equivalence; the library's codes; the
 *                          getters and setters of origins, units, extents and ranges
 *    ProjectedShape.*      a shape projected through VX_shape_change_coordref against PROJ itself
 */
#include <gtest/gtest.h>
#include <proj.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/clcref.h"
#include "proj/kvproj.h"
#include "tests/client/client_fixture.h"

namespace {

using namespace cltest;

struct CodeCase {
    int32_t geometry;
    int32_t client;
};

TEST(ShapeErrorToClient, CodesCallersMeet)
{
    // Pairs of geometry code and client code. Zero stays zero, while -2500, -999 and the positive
    // 1 have no translation and fall to -1.
    const CodeCase cases[] = {
        {0, 0},        {-2001, -134}, {-2002, -65},  {-2003, -66},  {-2016, -123}, {-2018, -13},
        {-2020, -138}, {-2021, -139}, {-2023, -141}, {-2024, -142}, {-2025, -143}, {-2036, -157},
        {-2049, -217}, {-2999, -83},  {-2500, -1},   {-999, -1},    {1, -1},
    };
    for (const CodeCase& c : cases)
        EXPECT_EQ(VXS_map_shape_error_to_client(c.geometry), c.client) << c.geometry;
}

/* ---- no connection ---- */

TEST(CoordRefNoConnection, EveryFunctionGivesMinus5)
{
    COORDREF* ref = nullptr;
    // Made with the lower-level call, since VX_coordref_create itself answers -5 here and the
    // other calls need a real reference to refuse.
    ASSERT_EQ(QmCoordRefCreate(&ref), 0);
    double a = 0, b = 0, c = 0;
    int32_t i = 0;
    char text[QM_DESCRIPTION_MAX + 1];
    VX_ENVELOPE env{0, 0, 1, 1};
    kv_object* cs = nullptr;
    VX_COORDREF out = nullptr;
    // The lambdas capture by reference and run only in the loop below, so they all work on the
    // same ref, env and out.
    const std::vector<std::function<int32_t()>> calls = {
        [&] { return VX_coordref_create(&out); },
        [&] { return VX_coordref_duplicate(ref, ref); },
        [&] { return VX_coordref_get_coordsys(ref, &cs); },
        [&] { return VX_coordref_get_description(ref, text); },
        [&] { return VX_coordref_get_id(ref, &i); },
        [&] { return VX_coordref_get_srid(ref, &i); },
        [&] { return VX_coordref_get_xy(ref, &a, &b, &c); },
        [&] { return VX_coordref_get_xy_envelope(ref, &env); },
        [&] { return VX_coordref_get_z(ref, &a, &b); },
        [&] { return VX_coordref_get_z_range(ref, &a, &b); },
        [&] { return VX_coordref_get_m(ref, &a, &b); },
        [&] { return VX_coordref_get_m_range(ref, &a, &b); },
        [&] { return VX_coordref_set_coordsys(ref, nullptr); },
        [&] { return VX_coordref_set_by_description(ref, "EPSG:4326"); },
        [&] { return VX_coordref_set_by_id(ref, 4326); },
        [&] { return VX_coordref_set_xy(ref, 0, 0, 10); },
        [&] { return VX_coordref_set_xy_by_envelope(ref, &env); },
        [&] { return VX_coordref_set_z(ref, 0, 10); },
        [&] { return VX_coordref_set_z_by_range(ref, 0, 10); },
        [&] { return VX_coordref_set_m(ref, 0, 10); },
        [&] { return VX_coordref_set_m_by_range(ref, 0, 10); },
    };
    // k is the position in the list counted from 0, so a failure at "call 14" means
    // VX_coordref_set_by_id.
    for (size_t k = 0; k < calls.size(); ++k)
        EXPECT_EQ(calls[k](), -5) << "call " << k;
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(ref->coordsys_id, 0); // nothing was set
    VX_coordref_free(ref);          // without a connection the reference stays allocated
    // Reading ref after the free is valid only because that free did nothing; QmCoordRefFree below
    // is what releases it.
    EXPECT_EQ(QmsCoordRefIsActive(ref), 1);
    QmCoordRefFree(ref);
}

/* ---- with a connection ---- */

class CoordRef : public ::testing::Test {
  protected:
    // Built anew for each test before its body runs and destroyed after it, so the references
    // local to a test go away while the connection still exists.
    OpenConnection connection;
};

TEST_F(CoordRef, FromAnEpsgId)
{
    Ref ref;
    ASSERT_EQ(VX_coordref_set_by_id(ref.p, 4326), 0);
    int32_t id = 0;
    ASSERT_EQ(VX_coordref_get_id(ref.p, &id), 0);
    EXPECT_EQ(id, 4326);
    char text[QM_DESCRIPTION_MAX + 1] = "";
    ASSERT_EQ(VX_coordref_get_description(ref.p, text), 0);
    EXPECT_STREQ(text, "EPSG:4326");
    // Starts at -1 to prove that the 0 was written. The srid is separate from the EPSG id: it
    // stays 0 although the id is 4326.
    int32_t srid = -1;
    EXPECT_EQ(VX_coordref_get_srid(ref.p, &srid), 0);
    EXPECT_EQ(srid, 0);
}

TEST_F(CoordRef, FromADescription)
{
    Ref ref;
    ASSERT_EQ(VX_coordref_set_by_description(ref.p, "EPSG:3857"), 0);
    int32_t id = 0;
    ASSERT_EQ(VX_coordref_get_id(ref.p, &id), 0);
    EXPECT_EQ(id, 3857);
    // "UNKNOWN" is accepted as a description, and it clears the earlier system: the id goes from
    // 3857 back to 0 on the same reference.
    ASSERT_EQ(VX_coordref_set_by_description(ref.p, "UNKNOWN"), 0);
    ASSERT_EQ(VX_coordref_get_id(ref.p, &id), 0);
    EXPECT_EQ(id, 0);
}

/* The WKT of EPSG:4326 as PROJ writes it: another text for the same system. */
std::string wkt_of_4326()
{
    PJ* crs = proj_create(nullptr, "EPSG:4326");
    EXPECT_NE(crs, nullptr);
    const char* wkt = proj_as_wkt(nullptr, crs, PJ_WKT1_GDAL, nullptr);
    // The text belongs to crs, so it is copied before proj_destroy; a null result becomes an empty
    // string.
    std::string text = wkt ? wkt : "";
    proj_destroy(crs);
    return text;
}

TEST_F(CoordRef, EqualityIsEquivalenceNotEqualText)
{
    Ref by_id, by_wkt, other;
    ASSERT_EQ(VX_coordref_set_by_id(by_id.p, 4326), 0);
    const std::string wkt = wkt_of_4326();
    ASSERT_EQ(VX_coordref_set_by_description(by_wkt.p, wkt.c_str()), 0);
    ASSERT_EQ(VX_coordref_set_by_id(other.p, 4269), 0);
    // The two descriptions are fetched only to be printed if the comparison fails. The reference
    // for 4269 shows that a different geographic system does not pass as equal.
    char a[QM_DESCRIPTION_MAX + 1], b[QM_DESCRIPTION_MAX + 1];
    ASSERT_EQ(VX_coordref_get_description(by_id.p, a), 0);
    ASSERT_EQ(VX_coordref_get_description(by_wkt.p, b), 0);
    EXPECT_EQ(QmCoordRefIsEqual(by_id.p, by_wkt.p), 1) << a << " / " << b;
    EXPECT_EQ(QmCoordRefIsEqual(by_id.p, other.p), 0);
}

TEST_F(CoordRef, LibraryCodesReachTheCaller)
{
    Ref ref;
    // These are client codes, already translated: -142, -143, -123 and -141 stand in the table of
    // ShapeErrorToClient for -2024, -2025, -2016 and -2023. An unknown text and one of 1100
    // characters give the same code, and so do a unit of 0.5 and one of 3e9.
    EXPECT_EQ(VX_coordref_set_by_id(ref.p, 999999), -142);
    EXPECT_EQ(VX_coordref_set_by_description(ref.p, "no such system"), -143);
    EXPECT_EQ(VX_coordref_set_by_description(ref.p, std::string(1100, 'x').c_str()), -143);
    EXPECT_EQ(VX_coordref_set_xy(ref.p, 0, 0, 0.5), -123);
    EXPECT_EQ(VX_coordref_set_z(ref.p, 0, 3e9), -123);
    int32_t id = 0;
    EXPECT_EQ(VX_coordref_get_id(nullptr, &id), -141);
    // The fields run minx, miny, maxx, maxy, so this has minx 10 above maxx 0.
    VX_ENVELOPE inside_out{10, 0, 0, 10};
    EXPECT_EQ(VX_coordref_set_xy_by_envelope(ref.p, &inside_out), -58);
}

TEST_F(CoordRef, OriginsUnitsAndWhatTheyHold)
{
    Ref ref;
    ASSERT_EQ(VX_coordref_set_xy(ref.p, -100.0, -50.0, 10.0), 0);
    double x = 0, y = 0, u = 0;
    ASSERT_EQ(VX_coordref_get_xy(ref.p, &x, &y, &u), 0);
    EXPECT_EQ(x, -100.0);
    EXPECT_EQ(y, -50.0);
    EXPECT_EQ(u, 10.0);
    VX_ENVELOPE held{};
    ASSERT_EQ(VX_coordref_get_xy_envelope(ref.p, &held), 0);
    EXPECT_DOUBLE_EQ(held.minx, -100.0);
    // The range held is the origin plus 2147483647 steps of 1/units: with origin -100 and units 10
    // it ends at 214748264.7.
    EXPECT_DOUBLE_EQ(held.maxx, -100.0 + 2147483647.0 / 10.0);

    const VX_ENVELOPE extent{1000.0, 2000.0, 5000.0, 3000.0};
    ASSERT_EQ(VX_coordref_set_xy_by_envelope(ref.p, &extent), 0);
    ASSERT_EQ(VX_coordref_get_xy_envelope(ref.p, &held), 0);
    // Setting by envelope lets the library choose origin and units, so the test asks only that the
    // extent fits inside what is held, not that the bounds are equal. The z and m ranges below are
    // checked the same way.
    EXPECT_LE(held.minx, extent.minx);
    EXPECT_LE(held.miny, extent.miny);
    EXPECT_GE(held.maxx, extent.maxx);
    EXPECT_GE(held.maxy, extent.maxy);

    double lo = 0, hi = 0, z0 = 0, zu = 0, m0 = 0, mu = 0;
    ASSERT_EQ(VX_coordref_set_z_by_range(ref.p, -10.0, 8000.0), 0);
    ASSERT_EQ(VX_coordref_get_z_range(ref.p, &lo, &hi), 0);
    EXPECT_LE(lo, -10.0);
    EXPECT_GE(hi, 8000.0);
    ASSERT_EQ(VX_coordref_set_m_by_range(ref.p, 0.0, 1.0e6), 0);
    ASSERT_EQ(VX_coordref_get_m_range(ref.p, &lo, &hi), 0);
    EXPECT_LE(lo, 0.0);
    EXPECT_GE(hi, 1.0e6);
    // Explicit origins and units replace those derived from the ranges above, and these must read
    // back exactly.
    ASSERT_EQ(VX_coordref_set_z(ref.p, 5.0, 100.0), 0);
    ASSERT_EQ(VX_coordref_set_m(ref.p, 7.0, 1000.0), 0);
    ASSERT_EQ(VX_coordref_get_z(ref.p, &z0, &zu), 0);
    ASSERT_EQ(VX_coordref_get_m(ref.p, &m0, &mu), 0);
    EXPECT_EQ(z0, 5.0);
    EXPECT_EQ(zu, 100.0);
    EXPECT_EQ(m0, 7.0);
    EXPECT_EQ(mu, 1000.0);
}

TEST_F(CoordRef, CoordinateSystemAndDuplicate)
{
    Ref source, copy;
    ASSERT_EQ(VX_coordref_set_by_id(source.p, 32633), 0);
    kv_object* cs = nullptr;
    ASSERT_EQ(VX_coordref_get_coordsys(source.p, &cs), 0);
    ASSERT_NE(cs, nullptr);
    ASSERT_EQ(VX_coordref_set_coordsys(copy.p, cs), 0);
    // Deleted before the id is read from copy, so a reference that merely borrowed cs would be
    // caught here.
    kv_coordsys_del(cs); // the reference keeps its own copy
    int32_t id = 0;
    ASSERT_EQ(VX_coordref_get_id(copy.p, &id), 0);
    EXPECT_EQ(id, 32633);

    Ref target;
    ASSERT_EQ(VX_coordref_duplicate(source.p, target.p), 0);
    VX_coordref_free(source.p); // the copy stands on its own
    // The reference has been freed by hand; clearing the pointer keeps the holder from using it
    // again when it goes out of scope.
    source.p = nullptr;
    ASSERT_EQ(VX_coordref_get_id(target.p, &id), 0);
    EXPECT_EQ(id, 32633);
}

/* ---- projected shapes against PROJ ---- */

class ProjectedShape : public ::testing::Test {
  protected:
    OpenConnection connection;
};

TEST_F(ProjectedShape, PointsMatchProj)
{
    Ref geographic(1.0e6), mercator(10.0);
    // The origin is the lowest longitude and latitude, so every offset is non-negative: 13.4
    // becomes (13.4 + 180) * 1e6 = 193400000 steps, and the full 360 degrees still fit below
    // 2147483647.
    set_system(geographic.p, 4326, -180.0, -90.0, 1.0e6);
    set_system(mercator.p, 3857, -20037508.35, -20037508.35, 10.0);
    Shape source(geographic.p), target(mercator.p);
    // Longitude comes first, as x. The points include a western longitude and a southern latitude,
    // so a lost sign or swapped axes would show.
    const Pts lonlat = {{13.4, 52.5}, {2.35, 48.85}, {-74.0, 40.7}, {151.2, -33.9}};
    ASSERT_EQ(line(source.p, lonlat), 0);
    ASSERT_EQ(VX_shape_change_coordref(source.p, mercator.p, nullptr, target.p), 0);
    // Has to stop the test on a mismatch, because got has room for exactly four points.
    ASSERT_EQ(num_points(target.p), 4);
    std::vector<VX_POINT> got(4);
    ASSERT_EQ(VX_shape_get_all_points(target.p, VX_DEFAULT_ROTATION, nullptr, nullptr, got.data(),
                                      nullptr, nullptr),
              0);
    for (size_t i = 0; i < lonlat.size(); ++i) {
        const VX_POINT want = proj_mercator(lonlat[i].x, lonlat[i].y);
        // Exact equality cannot be expected: a step of 1e-6 degree is about 0.11 m in x after
        // projection, and the target's own step is 0.1 m.
        EXPECT_NEAR(got[i].x, want.x, 0.11) << i; // one system unit of each reference
        EXPECT_NEAR(got[i].y, want.y, 0.11) << i;
    }
}

// The source has a system and the target has none, so there is nothing to project to. The call
// answers -138 instead of copying the coordinates unchanged.
TEST_F(ProjectedShape, OnlyOneSideWithASystemIsRefused)
{
    Ref geographic(1.0e6), plain(10.0);
    set_system(geographic.p, 4326, -180.0, -90.0, 1.0e6);
    Shape source(geographic.p), target(plain.p);
    ASSERT_EQ(points(source.p, {{1.0, 1.0}}), 0);
    EXPECT_EQ(VX_shape_change_coordref(source.p, plain.p, nullptr, target.p), -138);
}

} // namespace
