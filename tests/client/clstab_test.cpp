/*
 * tests/client/clstab_test.cpp
 *    The shape table.
 *
 *    Slots:    the max edge accepted, a crossing shape refused, duplicate user ids, the 257th
 *              shape growing the array, slot reuse, the size back to 4296.
 *    Search:   every method and both truth values against GEOS over the same shapes; filters
 *              refused (-119, -30, -27); a must-hold filter outside the extent; deletion of the
 *              reported shape; a function adding 300 shapes; a relation test that fails; a
 *              pattern that holds apart from its filter; a function that tries to change the
 *              policy or free the table (refused).
 *    Lattice:  1,000 shapes with holes, over several blocks of the scan: box searches against
 *              the envelopes; shapes added and deleted ahead of the scan by its function.
 */
#include <geos_c.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client_fixture.h"
#include "vx_codes.h"
#include "vx_constants.h"
#include "vx_ptable.h"

namespace {

// Gives each test an empty table whose extent runs from 0 to 100 on both axes. The fixture owns
// every shape made through shape(), whether or not the table accepted it, and frees them only in
// TearDown. A test may therefore return early on a failed ASSERT without leaking.
class StableTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        const VX_ENVELOPE extent{0, 0, 100, 100};
        ASSERT_EQ(VX_stable_create(&extent, ref_.p, &t_), 0);
    }
    void TearDown() override
    {
        VX_stable_free(t_);
        for (VX_SHAPE s : shapes_)
            VX_shape_free(s);
    }

    // Uses EXPECT because ASSERT cannot appear in a function that returns a value. The shape is
    // recorded even when its text was rejected, so TearDown still frees it.
    VX_SHAPE shape(const std::string& wkt)
    {
        VX_SHAPE s = nullptr;
        EXPECT_EQ(VX_shape_create(ref_.p, &s), 0);
        EXPECT_EQ(VX_shape_generate_from_text(wkt.c_str(), s), 0) << wkt;
        shapes_.push_back(s);
        return s;
    }
    // Returns the library's code unchecked, so the same helper serves the tests that want a
    // refusal and those that want success.
    int32_t add(const std::string& wkt, int32_t id, void* associated = nullptr)
    {
        return VX_stable_add_shape(t_, shape(wkt), id, associated);
    }

    // Declared ahead of ref_ so that it is constructed first and destroyed last. Both outlive
    // TearDown, where the table and the shapes built on ref_ are freed.
    cltest::OpenConnection open_;
    cltest::Ref ref_{1000};
    VX_STABLE t_ = nullptr;
    std::vector<VX_SHAPE> shapes_;
};

// Builds a closed ring: the first corner is repeated, so a square has 5 points, which is where the
// 8 * 5 in the size checks comes from. %g keeps six significant digits, so a coordinate needing
// more would be rounded and the shape would no longer match the numbers a test computes with.
std::string square(double x, double y, double side)
{
    char text[200];
    std::snprintf(text, sizeof text, "POLYGON ((%g %g, %g %g, %g %g, %g %g, %g %g))", x, y, x + side, y,
                  x + side, y + side, x, y + side, x, y);
    return text;
}

// State passed to collect through the search's untyped argument. The ids pile up in the order
// reported and are not reset between searches, so a test that reuses one must clear it or allow
// for earlier results.
struct Found {
    std::vector<int32_t> ids;
    // Needed only with delete_current; otherwise it may stay null.
    VX_STABLE table = nullptr;
    // 0 means no limit; n ends the search once n ids have been collected.
    int stop_after = 0;
    int adds = 0;
    bool delete_current = false;
};

// The return value steers the search: 1 goes on, 0 stops. With stop_after at 1, the first call
// leaves one id in the list, 1 < 1 is false, and the search ends there.
int32_t collect(void* argument, VX_SHAPE, int32_t user_id, void*, int16_t, int32_t*)
{
    auto* f = static_cast<Found*>(argument);
    f->ids.push_back(user_id);
    if (f->delete_current) {
        // User id 0 stands for the shape being reported. It has that meaning only inside a
        // search's function; SlotsAndSizes checks that it is refused elsewhere.
        EXPECT_EQ(VX_stable_delete_shape(f->table, 0), 0);
    }
    return f->stop_after == 0 || static_cast<int>(f->ids.size()) < f->stop_after ? 1 : 0;
}

// The shape and the pattern are stored as pointers, so both must stay alive until the search that
// uses the filter has returned. Only SM_CBM is given a pattern in these tests.
VX_FILTER filter_of(VX_SHAPE shape, int32_t method, int32_t truth, char* pattern = nullptr)
{
    VX_FILTER f{};
    f.filter_type = VX_SHAPE_FILTER;
    f.filter.shape = shape;
    f.method = method;
    f.truth = truth;
    f.pattern = pattern;
    return f;
}

TEST_F(StableTest, SlotsAndSizes)
{
    EXPECT_EQ(VX_stable_size(t_), 4296);
    EXPECT_EQ(add(square(90, 90, 10), 1), 0); /* touches the max edge */
    // This square would reach 105, past the extent's edge at 100. The square before it ends
    // exactly on 100 and is accepted, so the edge itself belongs to the extent.
    EXPECT_EQ(add(square(95, 95, 10), 2), VX_INVALID_ENVELOPE);
    EXPECT_EQ(add(square(1, 1, 1), 0), VX_INVALID_PARAM_VALUE);
    const int32_t one = VX_stable_size(t_);
    // One stored square costs 112 bytes plus 8 for each of its 5 points: 4296 + 112 + 40 = 4448.
    EXPECT_EQ(one, 4296 + 112 + 8 * 5);
    EXPECT_EQ(VX_stable_delete_shape(t_, 1), 0);
    EXPECT_EQ(VX_stable_size(t_), 4296);
    EXPECT_EQ(VX_stable_get_num_shapes(t_), 0);
    // Only the addresses matter: they tell apart two shapes stored under the same user id 7.
    int a = 1, b = 2;
    EXPECT_EQ(add(square(1, 1, 1), 7, &a), 0);
    EXPECT_EQ(add(square(2, 2, 1), 7, &b), 0);
    VX_SHAPE got = nullptr;
    void* associated = nullptr;
    EXPECT_EQ(VX_stable_get_shape(t_, 7, &got, &associated), 0);
    EXPECT_EQ(associated, &a); /* the lower slot first */
    VX_shape_free(got); /* a stored shape is read-only: left alone */
    // Removes just one of the two shapes with id 7, the one get_shape was returning. The next
    // lookup therefore finds the second.
    EXPECT_EQ(VX_stable_delete_shape(t_, 7), 0);
    EXPECT_EQ(VX_stable_get_shape(t_, 7, &got, &associated), 0);
    EXPECT_EQ(associated, &b);
    EXPECT_EQ(VX_stable_get_shape(t_, 8, &got, nullptr), VX_ROW_NOT_FOUND);
    EXPECT_EQ(VX_stable_get_shape(t_, 0, &got, nullptr), VX_ROW_NOT_FOUND);
    // Id 0 fails differently from an unknown id such as -1: it means the current shape of a
    // search, and no search is running here.
    EXPECT_EQ(VX_stable_delete_shape(t_, 0), VX_OUT_OF_CONTEXT);
    EXPECT_EQ(VX_stable_delete_shape(t_, -1), VX_ROW_NOT_FOUND);
    VX_ENVELOPE extent{};
    EXPECT_EQ(VX_stable_get_extent(t_, &extent), 0);
    EXPECT_DOUBLE_EQ(extent.maxx, 100);
}

TEST_F(StableTest, The257thShapeGrowsTheSlotsAndFreedSlotsAreReused)
{
    // No slot has been freed yet, so id k lands in slot k - 1. The remainder by 90 keeps each
    // square within 0 to 90, inside the extent, at the cost of squares that coincide, which the
    // table allows.
    for (int32_t id = 1; id <= 256; ++id)
        ASSERT_EQ(add(square(id % 90, id % 90, 1), id), 0);
    const int32_t before = VX_stable_size(t_);
    ASSERT_EQ(add(square(5, 5, 1), 257), 0);
    // The step is 4096 + 112 + 40 = 4248 bytes: the 152 of an ordinary square plus 4096 for the
    // added slots. Shapes 1 to 256 fit in the slots the table starts with.
    EXPECT_EQ(VX_stable_size(t_), before + 4096 + 112 + 40);
    ASSERT_EQ(VX_stable_delete_shape(t_, 4), 0); /* slot 3 */
    ASSERT_EQ(add(square(6, 6, 1), 999), 0);
    Found f;
    ASSERT_EQ(VX_stable_search(t_, 0, nullptr, collect, &f), 0);
    ASSERT_GE(f.ids.size(), 4u);
    EXPECT_EQ(f.ids[3], 999); /* slot order: the freed slot 3 took it */
}

TEST_F(StableTest, SearchesWithoutFiltersAndTheirFunctions)
{
    for (int32_t id = 1; id <= 5; ++id)
        ASSERT_EQ(add(square(id * 10, 10, 5), id), 0);
    Found all;
    ASSERT_EQ(VX_stable_search(t_, 0, nullptr, collect, &all), 0);
    EXPECT_EQ(all.ids, (std::vector<int32_t>{1, 2, 3, 4, 5}));
    Found first;
    first.stop_after = 1;
    ASSERT_EQ(VX_stable_search(t_, 0, nullptr, collect, &first), 0);
    EXPECT_EQ(first.ids, std::vector<int32_t>{1});
    Found deleting;
    deleting.table = t_;
    deleting.delete_current = true;
    ASSERT_EQ(VX_stable_search(t_, 0, nullptr, collect, &deleting), 0);
    // Each shape is deleted while it is the one being reported, yet all five are still visited:
    // emptying the current slot must not make the scan skip or repeat one.
    EXPECT_EQ(deleting.ids.size(), 5u);
    EXPECT_EQ(VX_stable_get_num_shapes(t_), 0);
    EXPECT_EQ(VX_stable_size(t_), 4296);
}

TEST_F(StableTest, FiltersRefusedAndFiltersOutsideTheExtent)
{
    ASSERT_EQ(add(square(10, 10, 5), 1), 0);
    // Building a shape outside the table's extent is allowed; only adding it to the table is
    // refused. That makes it usable as a filter.
    VX_SHAPE far = shape(square(200, 200, 5));
    Found f;
    VX_FILTER outside = filter_of(far, SM_ENVP, 1);
    EXPECT_EQ(VX_stable_search(t_, 1, &outside, collect, &f), 0);
    EXPECT_TRUE(f.ids.empty());
    outside.truth = 0;
    EXPECT_EQ(VX_stable_search(t_, 1, &outside, collect, &f), 0);
    EXPECT_EQ(f.ids, std::vector<int32_t>{1}); /* a must-not filter does not prune */
    VX_FILTER bad = filter_of(far, 14, 1);
    EXPECT_EQ(VX_stable_search(t_, 1, &bad, collect, &f), VX_INVALID_SEARCH_METHOD);
    // The pattern is still null here, and SM_CBM cannot work without one.
    bad.method = SM_CBM;
    EXPECT_EQ(VX_stable_search(t_, 1, &bad, collect, &f), VX_INVALID_FILTER_TYPE);
    bad = filter_of(far, SM_CP, 1);
    bad.filter_type = VX_ID_FILTER;
    EXPECT_EQ(VX_stable_search(t_, 1, &bad, collect, &f), VX_INVALID_FILTER_TYPE);
    bad = filter_of(nullptr, SM_CP, 1);
    EXPECT_EQ(VX_stable_search(t_, 1, &bad, collect, &f), VX_INVALID_SHAPE);
    char pattern[] = "TTX";
    bad = filter_of(shape(square(1, 1, 5)), SM_CBM, 1, pattern);
    EXPECT_EQ(VX_stable_search(t_, 1, &bad, collect, &f), VX_SCL_SYNTAX_ERROR);
    EXPECT_EQ(VX_stable_search(t_, -1, nullptr, collect, &f), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(VX_stable_search(t_, 0, nullptr, nullptr, &f), VX_INVALID_POINTER);
}

// ---- against GEOS -------------------------------------------------------------------------

struct Geos {
    // Owns one GEOS context per test. Geometries returned by read() belong to the caller, who must
    // destroy them with this context before it is finished.
    GEOSContextHandle_t h = GEOS_init_r();
    ~Geos() { GEOS_finish_r(h); }
    GEOSGeometry* read(const std::string& wkt) { return GEOSGeomFromWKT_r(h, wkt.c_str()); }
    bool relate(const GEOSGeometry* a, const GEOSGeometry* b, const char* pattern)
    {
        // GEOS answers 1 for true, 0 for false and 2 for an error. Comparing with 1 keeps an error
        // from counting as a match, which a plain conversion to bool would do.
        return GEOSRelatePattern_r(h, a, b, pattern) == 1;
    }
};

// 1 point, 2 line, 8 area, as the entity kinds of the search methods.
int kind_of(const std::string& wkt)
{
    // rfind with position 0 looks only at the start of the text, so this is a prefix test. Text
    // that begins with neither word counts as an area, including the polygons made by square().
    return wkt.rfind("POINT", 0) == 0 ? 1 : (wkt.rfind("LINESTRING", 0) == 0 ? 2 : 8);
}

// Whether a method holds between filter f and stored shape s, by GEOS.
bool holds(Geos& g, int32_t method, const std::string& fw, const std::string& sw, const char* pattern)
{
    GEOSGeometry* f = g.read(fw);
    GEOSGeometry* s = g.read(sw);
    const int fk = kind_of(fw), sk = kind_of(sw);
    bool r = false;
    switch (method) {
    case SM_CP:
    case SM_ET_OR_AI:
        r = GEOSIntersects_r(g.h, f, s) == 1;
        break;
    case SM_LCROSS:
        r = GEOSCrosses_r(g.h, f, s) == 1;
        break;
    case SM_CP_OR_LCROSS:
        r = GEOSIntersects_r(g.h, f, s) == 1 || GEOSCrosses_r(g.h, f, s) == 1;
        break;
    case SM_COMMON:
        // The shapes must share a stretch of line, so the required dimension is 1 and a point can
        // never qualify. Which cell is tested depends on the kinds: interior with interior for two
        // lines, the line's interior with the area's boundary or interior for mixed pairs,
        // boundary with boundary for two areas.
        r = fk == 1 || sk == 1 ? false
            : fk == 2 && sk == 2 ? g.relate(f, s, "1********")
            : fk == 2            ? g.relate(f, s, "*1*******")
            : sk == 2            ? g.relate(f, s, "***1*****")
                                 : g.relate(f, s, "****1****");
        break;
    case SM_AI:
        r = g.relate(f, s, "T********");
        break;
    case SM_AI_NO_ET:
        // The F in the fifth place demands that the boundaries do not meet, while the leading T
        // still demands that the interiors do.
        r = g.relate(f, s, "T***F****");
        break;
    case SM_PC:
        // The containing shape comes first, so here the stored shape must contain the filter;
        // SM_SC swaps the two.
        r = GEOSContains_r(g.h, s, f) == 1;
        break;
    case SM_SC:
        r = GEOSContains_r(g.h, f, s) == 1;
        break;
    case SM_PC_NO_ET:
        // Strict containment: both F in the second row keep the inner shape off the container's
        // boundary, and both F in the third row keep it from reaching outside.
        r = g.relate(s, f, "T**FF*FF*");
        break;
    case SM_SC_NO_ET:
        r = g.relate(f, s, "T**FF*FF*");
        break;
    case SM_PIP:
        // Works either way round, as long as one side is a point and the other an area. Contains
        // is false for a point lying on the boundary, so such a point does not match.
        r = fk == 1 && sk == 8 ? GEOSContains_r(g.h, s, f) == 1
            : sk == 1 && fk == 8 ? GEOSContains_r(g.h, f, s) == 1
                                 : false;
        break;
    case SM_IDENTICAL:
        r = GEOSEquals_r(g.h, f, s) == 1;
        break;
    case SM_CBM:
        r = g.relate(f, s, pattern);
        break;
    // Takes the two envelope methods, SM_ENVP and SM_ENVP_BY_GRID. A method added to the test's
    // list without a case of its own would also land here and be judged by envelopes alone.
    default: {
        double fx0, fy0, fx1, fy1, sx0, sy0, sx1, sy1;
        GEOSGeom_getXMin_r(g.h, f, &fx0);
        GEOSGeom_getYMin_r(g.h, f, &fy0);
        GEOSGeom_getXMax_r(g.h, f, &fx1);
        GEOSGeom_getYMax_r(g.h, f, &fy1);
        GEOSGeom_getXMin_r(g.h, s, &sx0);
        GEOSGeom_getYMin_r(g.h, s, &sy0);
        GEOSGeom_getXMax_r(g.h, s, &sx1);
        GEOSGeom_getYMax_r(g.h, s, &sy1);
        // The comparisons are strict, so envelopes that only touch do meet: 0 to 5 and 5 to 10
        // share the value 5.
        r = !(fx1 < sx0 || fx0 > sx1 || fy1 < sy0 || fy0 > sy1);
    }
    }
    GEOSGeom_destroy_r(g.h, f);
    GEOSGeom_destroy_r(g.h, s);
    return r;
}

TEST_F(StableTest, EveryMethodAndTruthAgreesWithGeos)
{
    std::vector<std::string> stored;
    for (int i = 0; i < 12; ++i) {
        // Scatters the shapes without random numbers, so a failure repeats. Coordinates start at
        // 84 at most and the longest side or line run is 9, so everything ends by 93, inside the
        // extent. For i = 3, x is 5 + 111 % 80 = 36 and y is 5 + 159 % 80 = 84.
        const double x = 5 + (i * 37) % 80, y = 5 + (i * 53) % 80;
        stored.push_back(square(x, y, 3 + i % 7));
        char text[160];
        std::snprintf(text, sizeof text, "POINT (%g %g)", x + 2, y + 1);
        stored.push_back(text);
        std::snprintf(text, sizeof text, "LINESTRING (%g %g, %g %g)", x, y, x + 9, y + 4);
        stored.push_back(text);
    }
    stored.push_back(square(30, 30, 10)); /* equal to a filter */
    stored.push_back(square(32, 32, 4));  /* inside it */
    // Equal to the point filter below, so SM_IDENTICAL has a match among points as well as among
    // areas.
    stored.push_back("POINT (35 35)");
    for (size_t k = 0; k < stored.size(); ++k)
        ASSERT_EQ(add(stored[k], static_cast<int32_t>(k + 1)), 0) << stored[k];
    const std::vector<std::string> filters = {square(30, 30, 10), square(0, 0, 60), "POINT (35 35)",
                                              "LINESTRING (0 50, 100 52)", square(60, 2, 30)};
    char pattern[] = "T********";
    Geos geos;
    const int32_t methods[] = {SM_ENVP, SM_ENVP_BY_GRID, SM_CP,       SM_LCROSS,   SM_COMMON,
                               SM_CP_OR_LCROSS, SM_ET_OR_AI, SM_AI,   SM_AI_NO_ET, SM_PC,
                               SM_SC,  SM_PC_NO_ET, SM_SC_NO_ET,     SM_PIP,      SM_IDENTICAL, SM_CBM};
    for (const std::string& fw : filters) {
        VX_SHAPE fs = shape(fw);
        for (int32_t method : methods) {
            // For one method the two truth values must split the stored shapes between them, with
            // no shape missing or reported twice.
            for (int32_t truth : {1, 0}) {
                VX_FILTER filter = filter_of(fs, method, truth, method == SM_CBM ? pattern : nullptr);
                Found f;
                ASSERT_EQ(VX_stable_search(t_, 1, &filter, collect, &f), 0) << method;
                std::vector<int32_t> expected;
                // Ids are k + 1 because 0 is refused as a user id. The list is built in slot
                // order, so the comparison checks the order of reporting as well as the set.
                for (size_t k = 0; k < stored.size(); ++k)
                    if (holds(geos, method, fw, stored[k], pattern) == (truth != 0)) {
                        expected.push_back(static_cast<int32_t>(k + 1));
                    }
                EXPECT_EQ(f.ids, expected) << fw << " method " << method << " truth " << truth;
            }
        }
    }
}

// A pattern that holds for shapes apart from the filter ("FF*FF****": interiors and
// boundaries never meet) must not prune by the filter's box, nor end the search for a filter
// outside the extent.
TEST_F(StableTest, APatternThatHoldsApartFromTheFilterReachesShapesOutsideItsBox)
{
    const std::vector<std::string> stored = {square(5, 5, 3), square(50, 50, 4),
                                             "POINT (90 90)", "LINESTRING (10 80, 30 85)"};
    for (size_t k = 0; k < stored.size(); ++k)
        ASSERT_EQ(add(stored[k], static_cast<int32_t>(k + 1)), 0);
    char apart[] = "FF*FF****";
    Geos geos;
    // One filter covers the first stored square, one lies wholly outside the extent, and one is a
    // point inside the second square. By the pattern they leave 3, 4 and 3 of the four shapes.
    for (const std::string& fw : {square(4, 4, 6), square(200, 200, 5), std::string("POINT (51 51)")}) {
        VX_FILTER filter = filter_of(shape(fw), SM_CBM, 1, apart);
        Found f;
        ASSERT_EQ(VX_stable_search(t_, 1, &filter, collect, &f), 0);
        std::vector<int32_t> expected;
        for (size_t k = 0; k < stored.size(); ++k)
            if (holds(geos, SM_CBM, fw, stored[k], apart))
                expected.push_back(static_cast<int32_t>(k + 1));
        EXPECT_EQ(f.ids, expected) << fw;
        // A floor that does not depend on GEOS: if both lists came out empty, the comparison above
        // would pass without testing anything.
        EXPECT_GE(f.ids.size(), 2u) << fw;
    }
}

// A search's function may neither change the table's policy under the running search nor free
// the table; the search goes on.
TEST_F(StableTest, AFunctionCannotChangeThePolicyOrFreeTheTableItSearches)
{
    ASSERT_EQ(add(square(10, 10, 5), 1), 0);
    ASSERT_EQ(add(square(20, 20, 5), 2), 0);
    ASSERT_EQ(VX_stable_set_concurrency(t_, VX_TRYLOCK_POLICY), 0);
    struct Nested {
        VX_STABLE table;
        std::vector<int32_t> codes;
    } n{t_, {}};
    // Without captures the lambda converts to the plain function pointer the search takes, so its
    // state has to travel through the argument.
    auto nested = [](void* argument, VX_SHAPE, int32_t, void*, int16_t, int32_t*) -> int32_t {
        auto* in = static_cast<Nested*>(argument);
        in->codes.push_back(VX_stable_set_concurrency(in->table, VX_UNPROTECTED_POLICY));
        VX_stable_free(in->table); // refused: the table stays
        in->codes.push_back(VX_stable_get_num_shapes(in->table));
        return 1;
    };
    EXPECT_EQ(VX_stable_search(t_, 0, nullptr, nested, &n), 0);
    // Two shapes give two calls, each adding the refusal and then the count. The count of 2 shows
    // the table still answers after the attempt to free it.
    EXPECT_EQ(n.codes, (std::vector<int32_t>{VX_STABLE_IN_USE, 2, VX_STABLE_IN_USE, 2}));
    // The change refused during the search now succeeds, so the table is in use only while the
    // search runs.
    EXPECT_EQ(VX_stable_set_concurrency(t_, VX_UNPROTECTED_POLICY), 0);
}

TEST_F(StableTest, ARelationTestThatFailsEndsTheSearchWithItsCode)
{
    // The line follows x + y = 16, while the square's nearest corner, (10, 10), sums to 20. The
    // line's envelope, 0 to 16, still covers the square's 10 to 15.
    ASSERT_EQ(add(square(10, 10, 5), 1), 0);
    /* the line misses the square, but their envelopes overlap: only the exact test can tell */
    VX_SHAPE broken = shape("LINESTRING (0 16, 16 0)");
    VX_FILTER filter = filter_of(broken, SM_CP, 0);
    Found f;
    // Run first with the intact line, to show that the shape is reported when the test can be
    // computed. The later empty result then comes from the failure alone.
    ASSERT_EQ(VX_stable_search(t_, 1, &filter, collect, &f), 0);
    EXPECT_EQ(f.ids, std::vector<int32_t>{1});
    f.ids.clear();
    broken->entity = 0x55; /* no entity the library knows: the relation cannot be computed */
    const int32_t rc = VX_stable_search(t_, 1, &filter, collect, &f);
    EXPECT_LT(rc, 0);
    EXPECT_TRUE(f.ids.empty());
    // Restored before TearDown frees the shape. The checks in between are EXPECT, which do not
    // return, so this line is reached even when they fail.
    broken->entity = 2;
}

// Points at the fixture's shape list, so the shapes created inside the search are freed in
// TearDown with the others.
struct Adder {
    VX_STABLE table;
    VX_COORDREF ref;
    std::vector<VX_SHAPE>* shapes;
    int added = 0;
    std::set<int32_t> seen;
};

int32_t add_while_searching(void* argument, VX_SHAPE, int32_t user_id, void*, int16_t, int32_t*)
{
    auto* a = static_cast<Adder*>(argument);
    a->seen.insert(user_id);
    // The adding is spread over three calls: the counter stops at 100, 200 and 300, and later
    // calls add nothing. Without the limit, each added shape that the scan reached could add more
    // and the search might not end.
    while (a->added < 300) {
        VX_SHAPE s = nullptr;
        EXPECT_EQ(VX_shape_create(a->ref, &s), 0);
        EXPECT_EQ(VX_shape_generate_from_text(square(1 + a->added % 90, 1, 1).c_str(), s), 0);
        a->shapes->push_back(s);
        EXPECT_EQ(VX_stable_add_shape(a->table, s, 1000 + a->added, nullptr), 0);
        ++a->added;
        if (a->added % 100 == 0)
            break; /* a hundred each time the function is called */
    }
    return 1;
}

TEST_F(StableTest, AFunctionThatAddsShapesDuringASearch)
{
    for (int32_t id = 1; id <= 3; ++id)
        ASSERT_EQ(add(square(id * 20, 50, 5), id), 0);
    Adder a{t_, ref_.p, &shapes_};
    ASSERT_EQ(VX_stable_search(t_, 0, nullptr, add_while_searching, &a), 0);
    // Reaching 300 takes at least three calls. The table starts with 3 shapes, so the 254th
    // addition is its 257th shape and the slots grow in the middle of the third call, under the
    // running search.
    EXPECT_EQ(a.added, 300);
    EXPECT_EQ(VX_stable_get_num_shapes(t_), 303);
    // Only the original shapes are required to be seen; the test leaves open which of the added
    // ones are reported.
    EXPECT_TRUE(a.seen.count(1) && a.seen.count(2) && a.seen.count(3));
}

// 1,000 unit squares on a 40 x 25 lattice (id k at column (k - 1) % 40, row (k - 1) / 40),
// every seventh deleted: the searches scan several blocks of slots with holes in them.
class LatticeTest : public StableTest {
  public:
    static constexpr int32_t kShapes = 1000;
  public:
    static double x_of(int32_t id) { return (id - 1) % 40 * 2.5; }
    // The integer division comes first and gives the row, and only then is it scaled: id 41 gives
    // 40 / 40 = 1 and y = 4. The last row starts at 96 and the last column at 97.5, so each unit
    // square stays inside the extent.
    static double y_of(int32_t id) { return (id - 1) / 40 * 4.0; }
    // Public access to the protected shape(), for the free function search_changing_ahead.
    VX_SHAPE make(const std::string& wkt) { return shape(wkt); }

  protected:
    void SetUp() override
    {
        StableTest::SetUp();
        for (int32_t id = 1; id <= kShapes; ++id)
            ASSERT_EQ(add(square(x_of(id), y_of(id), 1), id), 0);
        // Deletes only after all the shapes are in. Deleting along the way would let later shapes
        // take the freed slots, and id order would no longer be slot order, which the expected
        // lists rely on. 142 shapes go and 858 remain.
        for (int32_t id = 7; id <= kShapes; id += 7)
            ASSERT_EQ(VX_stable_delete_shape(t_, id), 0);
    }
};

TEST_F(LatticeTest, BoxSearchesAcrossBlocksFindTheShapesTheirEnvelopesMeet)
{
    struct Box {
        double x0, y0, x1, y1;
    };
    // The boxes include narrow cases. The last lies inside one square, id 417, at x 40 and y 40.
    // The strip from y 50 to 50.5 falls between the rows ending at 49 and starting at 52, so it
    // meets nothing and its must-not search returns all 858.
    const Box boxes[] = {{0, 0, 100, 100}, {10, 10, 12, 14}, {0, 0, 0.5, 0.5}, {97.5, 96, 100, 100},
                         {33, 0, 34, 100}, {0, 50, 100, 50.5}, {40.2, 40.2, 40.8, 40.8}};
    for (const Box& b : boxes) {
        char text[200];
        std::snprintf(text, sizeof text, "POLYGON ((%g %g, %g %g, %g %g, %g %g, %g %g))", b.x0, b.y0, b.x1,
                      b.y0, b.x1, b.y1, b.x0, b.y1, b.x0, b.y0);
        VX_SHAPE fs = shape(text);
        for (int32_t method : {SM_ENVP, SM_CP}) {
            for (int32_t truth : {1, 0}) {
                std::vector<int32_t> expected; /* axis-parallel squares: the envelopes decide */
                for (int32_t id = 1; id <= kShapes; ++id) {
                    const bool meets = !(x_of(id) + 1 < b.x0 || x_of(id) > b.x1 || y_of(id) + 1 < b.y0 ||
                                         y_of(id) > b.y1);
                    if (id % 7 != 0 && meets == (truth != 0))
                        expected.push_back(id);
                }
                VX_FILTER filter = filter_of(fs, method, truth);
                Found f;
                ASSERT_EQ(VX_stable_search(t_, 1, &filter, collect, &f), 0);
                EXPECT_EQ(f.ids, expected) << text << " method " << method << " truth " << truth;
            }
        }
    }
}

struct Changer {
    VX_STABLE table;
    VX_SHAPE first, second;
    std::vector<int32_t> ids;
};

// At the first shape reported (id 9): deletes id 100 further on; adds id 5000, which takes the
// first free slot (id 7's, behind the scan); deletes id 41, outside the box, and adds id 5001
// inside it, which takes id 41's slot: ahead of the scan, in the block whose boxes were
// compared when that slot held id 41.
int32_t change_ahead(void* argument, VX_SHAPE, int32_t user_id, void*, int16_t, int32_t*)
{
    auto* c = static_cast<Changer*>(argument);
    c->ids.push_back(user_id);
    // The list was extended just above, so this holds on the first call only and the table is
    // changed once.
    if (c->ids.size() == 1) {
        EXPECT_EQ(VX_stable_delete_shape(c->table, 100), 0);
        EXPECT_EQ(VX_stable_add_shape(c->table, c->first, 5000, nullptr), 0);
        EXPECT_EQ(VX_stable_delete_shape(c->table, 41), 0);
        EXPECT_EQ(VX_stable_add_shape(c->table, c->second, 5001, nullptr), 0);
    }
    return 1;
}

// A search by the box x 20 to 100, y 0 to 80 whose function changes the table ahead of it.
void search_changing_ahead(LatticeTest* test, VX_STABLE t, int32_t method)
{
    // All shapes are made before the search starts, and they belong to the fixture, so the
    // function only has to add and delete.
    Changer c{t, test->make(square(50, 50, 1)), test->make(square(60, 60, 1)), {}};
    VX_FILTER filter = filter_of(test->make(square(20, 0, 80)), method, 1);
    ASSERT_EQ(VX_stable_search(t, 1, &filter, change_ahead, &c), 0);
    std::vector<int32_t> expected;
    for (int32_t id = 1; id <= LatticeTest::kShapes; ++id) {
        // Two sides of the box are enough, since no x passes 97.5 and no y is below 0. The column
        // at 17.5 ends at 18.5 and is out; the one at 20 is in, and the row at 80 still touches
        // the box.
        const double x = LatticeTest::x_of(id), y = LatticeTest::y_of(id);
        if (id == 41)
            expected.push_back(5001);
        else if (id % 7 != 0 && id != 100 && x + 1 >= 20 && y <= 80)
            expected.push_back(id);
    }
    EXPECT_EQ(c.ids, expected);
}

TEST_F(LatticeTest, ShapesAddedOrDeletedAheadOfAnEnvelopeSearchAreSeenAsTheyStand)
{
    search_changing_ahead(this, t_, SM_ENVP);
}

TEST_F(LatticeTest, ShapesAddedOrDeletedAheadOfAnIntersectsSearchAreSeenAsTheyStand)
{
    search_changing_ahead(this, t_, SM_CP);
}

TEST_F(StableTest, StoredShapesAreReadOnly)
{
    ASSERT_EQ(add(square(10, 10, 5), 1), 0);
    VX_SHAPE got = nullptr;
    ASSERT_EQ(VX_stable_get_shape(t_, 1, &got, nullptr), 0);
    VX_shape_free(got); /* left alone */
    VX_ANNO anno = nullptr;
    ASSERT_EQ(VX_anno_create(&anno), 0);
    EXPECT_EQ(VX_shape_set_anno(got, anno), VX_READ_ONLY_SHAPE);
    // The refused call did not take the annotation over, so the test still has to free it.
    VX_anno_free(anno);
    EXPECT_EQ(VX_stable_get_num_shapes(t_), 1);
}

TEST_F(StableTest, PoliciesAsForPointTables)
{
    ASSERT_EQ(VX_stable_set_concurrency(t_, VX_ONE_THREAD_POLICY), 0);
    int32_t other = 0;
    // join() ends the thread before the result is read, so other needs no lock.
    std::thread([&] { other = VX_stable_get_num_shapes(t_); }).join();
    EXPECT_EQ(other, VX_STABLE_LOCKED);
    ASSERT_EQ(VX_stable_set_concurrency(t_, VX_LOCK_POLICY), 0);
    std::thread([&] { other = VX_stable_get_num_shapes(t_); }).join();
    // The table is empty, so 0 is the real count. It also differs from the code left by the
    // previous thread, which shows that this call did write its result.
    EXPECT_EQ(other, 0);
    EXPECT_EQ(VX_stable_set_concurrency(t_, 4), VX_INVALID_PARAM_VALUE);
}

} // namespace
