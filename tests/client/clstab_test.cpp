/*
 * tests/client/clstab_test.cpp
 *    The shape table.
 *
 *    StableCreate.*    extents and arguments, the extent read back
 *    StableShapes.*    adding at the extent's edge, duplicate ids, slot reuse and growth, sizes,
 *                      read-only copies with their annotation and CAD data
 *    StableSearch.*    slot order, ending early, deleting the reported shape, pruning filters,
 *                      filter codes, answers against GEOS for every method and both truths, a
 *                      geometry failure, a callback that adds 300 shapes
 *    StablePolicy.*    the four concurrency policies with 8 threads
 */
#include <geos_c.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "client/clanno.h"
#include "client/clcad.h"
#include "tests/client/client_fixture.h"
#include "tests/client/cltab_policy.h"
#include "vx_codes.h"
#include "vx_connection.h"
#include "vx_constants.h"
#include "vx_memtables.h"

namespace {

using namespace cltest;

/* A shape table over 0 .. 100 in the default reference (units 1000), freed at the end. */
class Table {
  public:
    explicit Table(VX_ENVELOPE extent = {0, 0, 100, 100})
    {
        EXPECT_EQ(VX_stable_create(&extent, ref_.p, &p), 0);
    }
    ~Table() { VX_stable_free(p); }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;
    VX_COORDREF ref() const { return ref_.p; }
    VX_STABLE p = nullptr;

  private:
    Ref ref_;
};

int32_t add_box(const Table& t, double x0, double y0, double x1, double y1, int32_t id,
                void* associated = nullptr)
{
    Shape s(t.ref());
    EXPECT_EQ(polygon(s.p, box(x0, y0, x1, y1)), 0);
    return VX_stable_add_shape(t.p, s.p, id, associated);
}

/* What a search reported: user ids in order. */
struct Found {
    std::vector<int32_t> ids;
    int stop_after = -1; // answer 0 after this many
    VX_STABLE table = nullptr;
    bool delete_each = false;
    int32_t delete_rc = 0;
};

int32_t record(void* arg, VX_SHAPE shape, int32_t user_id, void*, int16_t, int32_t*)
{
    auto* f = static_cast<Found*>(arg);
    EXPECT_TRUE(QmShapeIsReadOnly(shape));
    f->ids.push_back(user_id);
    if (f->delete_each)
        f->delete_rc = VX_stable_delete_shape(f->table, 0);
    return f->stop_after < 0 || static_cast<int>(f->ids.size()) < f->stop_after;
}

Found search(VX_STABLE t, std::vector<VX_FILTER> filters, int32_t expected = 0)
{
    Found f;
    EXPECT_EQ(VX_stable_search(t, static_cast<int16_t>(filters.size()),
                               filters.empty() ? nullptr : filters.data(), record, &f),
              expected);
    return f;
}

VX_FILTER filter(VX_SHAPE shape, int32_t method, int32_t truth = 1, char* pattern = nullptr)
{
    VX_FILTER f{};
    f.filter_type = VX_SHAPE_FILTER;
    f.filter.shape = shape;
    f.method = method;
    f.truth = truth;
    f.pattern = pattern;
    return f;
}

class StableTest : public ::testing::Test {
  protected:
    OpenConnection connection_;
};

/* ---- Creation ---- */

using StableCreate = StableTest;

TEST_F(StableCreate, ExtentsAndArguments)
{
    Ref ref;
    VX_STABLE t = nullptr;
    const VX_ENVELOPE good{10, 20, 30, 40}, flat{0, 5, 10, 5}, inverted{10, 0, 0, 10};
    EXPECT_EQ(VX_stable_create(nullptr, ref.p, &t), VX_INVALID_POINTER);
    EXPECT_EQ(VX_stable_create(&good, ref.p, nullptr), VX_INVALID_POINTER);
    EXPECT_EQ(VX_stable_create(&flat, ref.p, &t), VX_INVALID_ENVELOPE);
    EXPECT_EQ(VX_stable_create(&inverted, ref.p, &t), VX_INVALID_ENVELOPE);
    EXPECT_EQ(VX_stable_create(&good, nullptr, &t), VX_INVALID_COORDREF_OBJECT);
    connection_.close();
    EXPECT_EQ(VX_stable_create(&good, ref.p, &t), VX_ZYL_NOT_STARTED);
    connection_.reopen();
    ASSERT_EQ(VX_stable_create(&good, ref.p, &t), 0);
    VX_ENVELOPE back{};
    ASSERT_EQ(VX_stable_get_extent(t, &back), 0);
    EXPECT_DOUBLE_EQ(back.minx, 10);
    EXPECT_DOUBLE_EQ(back.maxy, 40);
    EXPECT_EQ(VX_stable_get_extent(t, nullptr), VX_INVALID_POINTER);
    EXPECT_EQ(VX_stable_size(t), 4296);
    EXPECT_EQ(VX_stable_get_num_shapes(t), 0);
    VX_stable_free(t);
    EXPECT_EQ(VX_stable_size(nullptr), VX_INVALID_POINTER);
    VX_stable_free(nullptr);
}

/* ---- Shapes ---- */

using StableShapes = StableTest;

constexpr int32_t kBoxCount = 112 + 5 * 8; // a stored rectangle: record and five points

TEST_F(StableShapes, TheExtentsEdgeIsInside)
{
    Table t;
    EXPECT_EQ(add_box(t, 90, 90, 100, 100, 1), 0);
    EXPECT_EQ(add_box(t, 95, 10, 100.5, 20, 2), VX_INVALID_ENVELOPE);
    EXPECT_EQ(VX_stable_get_num_shapes(t.p), 1);
    // the shape at the edge lies in the last cell column: a filter there finds it
    Shape probe(t.ref());
    ASSERT_EQ(polygon(probe.p, box(99.9, 99.9, 100, 100)), 0);
    EXPECT_EQ(search(t.p, {filter(probe.p, SM_ENVP)}).ids, std::vector<int32_t>{1});
}

TEST_F(StableShapes, AddingChecksItsArguments)
{
    Table t;
    Shape s(t.ref());
    ASSERT_EQ(polygon(s.p, box(1, 1, 2, 2)), 0);
    EXPECT_EQ(VX_stable_add_shape(t.p, nullptr, 1, nullptr), VX_INVALID_SHAPE_OBJECT);
    EXPECT_EQ(VX_stable_add_shape(t.p, s.p, 0, nullptr), VX_INVALID_PARAM_VALUE);
    Ref other(10.0);
    Shape elsewhere(other.p);
    ASSERT_EQ(polygon(elsewhere.p, box(1, 1, 2, 2)), 0);
    EXPECT_EQ(VX_stable_add_shape(t.p, elsewhere.p, 1, nullptr), VX_INCOMPATIBLE_COORDREFS);
    EXPECT_EQ(VX_stable_get_num_shapes(t.p), 0);
    EXPECT_EQ(VX_stable_size(t.p), 4296);
}

TEST_F(StableShapes, DuplicateIdsReachTheLowerSlotFirst)
{
    Table t;
    int a = 0, b = 0;
    ASSERT_EQ(add_box(t, 1, 1, 2, 2, 7, &a), 0);
    ASSERT_EQ(add_box(t, 3, 3, 4, 4, 7, &b), 0);
    VX_SHAPE got = nullptr;
    void* assoc = nullptr;
    ASSERT_EQ(VX_stable_get_shape(t.p, 7, &got, &assoc), 0);
    EXPECT_EQ(assoc, &a);
    ASSERT_EQ(VX_stable_delete_shape(t.p, 7), 0);
    ASSERT_EQ(VX_stable_get_shape(t.p, 7, &got, &assoc), 0);
    EXPECT_EQ(assoc, &b);
    EXPECT_EQ(VX_stable_get_shape(t.p, 7, &got, nullptr), 0);
    EXPECT_EQ(VX_stable_get_shape(t.p, 8, &got, nullptr), VX_ROW_NOT_FOUND);
    EXPECT_EQ(VX_stable_get_shape(t.p, 0, &got, nullptr), VX_ROW_NOT_FOUND);
    EXPECT_EQ(VX_stable_get_shape(t.p, -1, &got, nullptr), VX_ROW_NOT_FOUND);
    EXPECT_EQ(VX_stable_get_shape(t.p, 7, nullptr, nullptr), VX_INVALID_POINTER);
    EXPECT_EQ(VX_stable_delete_shape(t.p, 8), VX_ROW_NOT_FOUND);
    EXPECT_EQ(VX_stable_delete_shape(t.p, -2), VX_ROW_NOT_FOUND);
    EXPECT_EQ(VX_stable_delete_shape(t.p, 0), VX_OUT_OF_CONTEXT);
}

TEST_F(StableShapes, SlotsAreReusedAndGrowAndSizesFollow)
{
    Table t;
    for (int32_t id = 1; id <= 10; ++id)
        ASSERT_EQ(add_box(t, id, id, id + 0.5, id + 0.5, id), 0);
    EXPECT_EQ(VX_stable_size(t.p), 4296 + 10 * kBoxCount);
    ASSERT_EQ(VX_stable_delete_shape(t.p, 4), 0); // slot 3
    ASSERT_EQ(add_box(t, 50, 50, 51, 51, 99), 0);
    std::vector<int32_t> order = search(t.p, {}).ids;
    EXPECT_EQ(order, (std::vector<int32_t>{1, 2, 3, 99, 5, 6, 7, 8, 9, 10}));

    for (int32_t id = 11; id <= 256; ++id)
        ASSERT_EQ(add_box(t, 20, 20, 21, 21, id), 0);
    const int32_t before = VX_stable_size(t.p);
    ASSERT_EQ(add_box(t, 20, 20, 21, 21, 257), 0); // the 257th shape
    EXPECT_EQ(VX_stable_size(t.p), before + 4096 + kBoxCount);
    EXPECT_EQ(VX_stable_get_num_shapes(t.p), 257);
    EXPECT_EQ(search(t.p, {}).ids.back(), 257);
}

TEST_F(StableShapes, DeletingTheOnlyShapeEmptiesTheTable)
{
    Table t;
    ASSERT_EQ(add_box(t, 1, 1, 2, 2, 1), 0);
    ASSERT_EQ(VX_stable_delete_shape(t.p, 1), 0);
    EXPECT_EQ(VX_stable_size(t.p), 4296);
    EXPECT_EQ(VX_stable_get_num_shapes(t.p), 0);
    EXPECT_TRUE(search(t.p, {}).ids.empty());
    ASSERT_EQ(add_box(t, 1, 1, 2, 2, 2), 0);
    EXPECT_EQ(search(t.p, {}).ids, std::vector<int32_t>{2});
}

TEST_F(StableShapes, CopiesAreReadOnlyWithTheirAttachments)
{
    Table t;
    Shape s(t.ref());
    ASSERT_EQ(line(s.p, {{1, 1}, {5, 5}, {9, 1}}, {1, 2, 3}, {4, 5, 6}), 0);
    VX_ANNO anno = nullptr;
    ASSERT_EQ(VX_anno_create(&anno), 0);
    ASSERT_EQ(VX_anno_set_text(anno, "label"), 0);
    ASSERT_EQ(VX_shape_set_anno(s.p, anno), 0);
    VX_CAD cad = nullptr;
    ASSERT_EQ(VX_cad_create(&cad), 0);
    ASSERT_EQ(VXS_cad_allocate_buffer(cad, 3), 0);
    std::memcpy(cad->data, "abc", 3);
    cad->length = 3;
    ASSERT_EQ(VX_shape_set_cad(s.p, cad), 0);
    ASSERT_EQ(VX_stable_add_shape(t.p, s.p, 5, nullptr), 0);
    VX_anno_free(anno);
    VX_cad_free(cad);

    VX_SHAPE stored = nullptr;
    ASSERT_EQ(VX_stable_get_shape(t.p, 5, &stored, nullptr), 0);
    EXPECT_NE(stored, s.p);
    EXPECT_EQ(num_points(stored), 3);
    EXPECT_EQ(VX_shape_has_anno(stored), 1);
    EXPECT_EQ(VX_shape_has_cad(stored), 1);
    EXPECT_EQ(VX_stable_size(t.p), 112 + 3 * 16 + VXS_anno_size(stored->anno) + 3 + 16 + 4296);
    VX_shape_free(stored); // left alone
    Shape other(t.ref());
    ASSERT_EQ(VX_shape_duplicate(stored, other.p), 0);
    EXPECT_EQ(num_points(other.p), 3);
    ASSERT_EQ(VX_anno_create(&anno), 0);
    EXPECT_EQ(VX_shape_set_anno(stored, anno), VX_READ_ONLY_SHAPE);
    VX_anno_free(anno);
}

/* ---- Searching ---- */

using StableSearch = StableTest;

TEST_F(StableSearch, SlotOrderEndingEarlyAndDeletingTheReportedShape)
{
    Table t;
    for (int32_t id = 1; id <= 5; ++id)
        ASSERT_EQ(add_box(t, id * 10, 10, id * 10 + 5, 15, id), 0);
    EXPECT_EQ(search(t.p, {}).ids, (std::vector<int32_t>{1, 2, 3, 4, 5}));
    Found f;
    f.stop_after = 1;
    ASSERT_EQ(VX_stable_search(t.p, 0, nullptr, record, &f), 0);
    EXPECT_EQ(f.ids, std::vector<int32_t>{1});

    Found d;
    d.table = t.p;
    d.delete_each = true;
    ASSERT_EQ(VX_stable_search(t.p, 0, nullptr, record, &d), 0);
    EXPECT_EQ(d.ids, (std::vector<int32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(d.delete_rc, 0);
    EXPECT_EQ(VX_stable_get_num_shapes(t.p), 0);
    EXPECT_EQ(VX_stable_size(t.p), 4296);
    EXPECT_EQ(VX_stable_delete_shape(t.p, 0), VX_OUT_OF_CONTEXT);
}

TEST_F(StableSearch, FiltersOutsideTheExtent)
{
    Table t;
    ASSERT_EQ(add_box(t, 1, 1, 2, 2, 1), 0);
    ASSERT_EQ(add_box(t, 50, 50, 60, 60, 2), 0);
    Shape far(t.ref());
    ASSERT_EQ(polygon(far.p, box(200, 200, 300, 300)), 0);
    EXPECT_TRUE(search(t.p, {filter(far.p, SM_CP, 1)}).ids.empty());
    EXPECT_EQ(search(t.p, {filter(far.p, SM_CP, 0)}).ids, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(search(t.p, {filter(far.p, SM_ENVP, 0)}).ids, (std::vector<int32_t>{1, 2}));
    // a pattern that holds apart from the filter does not prune by the filter's box
    char apart[] = "FF*FF****";
    EXPECT_EQ(search(t.p, {filter(far.p, SM_CBM, 1, apart)}).ids, (std::vector<int32_t>{1, 2}));
    Shape corner(t.ref());
    ASSERT_EQ(polygon(corner.p, box(0, 0, 3, 3)), 0);
    EXPECT_EQ(search(t.p, {filter(corner.p, SM_CBM, 1, apart)}).ids, std::vector<int32_t>{2});
}

TEST_F(StableSearch, FilterCodes)
{
    Table t;
    ASSERT_EQ(add_box(t, 1, 1, 2, 2, 1), 0);
    Shape f(t.ref());
    ASSERT_EQ(polygon(f.p, box(0, 0, 5, 5)), 0);
    Ref other(10.0);
    Shape elsewhere(other.p);
    ASSERT_EQ(polygon(elsewhere.p, box(0, 0, 5, 5)), 0);
    char bad_pattern[] = "TTX******";
    VX_FILTER id_filter = filter(f.p, SM_CP);
    id_filter.filter_type = VX_ID_FILTER;
    const struct {
        VX_FILTER filter;
        int32_t code;
    } cases[] = {
        {filter(f.p, 14), VX_INVALID_SEARCH_METHOD},
        {filter(f.p, 17), VX_INVALID_SEARCH_METHOD},
        {filter(f.p, -1), VX_INVALID_SEARCH_METHOD},
        {id_filter, VX_INVALID_FILTER_TYPE},
        {filter(f.p, SM_CBM), VX_INVALID_FILTER_TYPE},
        {filter(nullptr, SM_CP), VX_INVALID_SHAPE},
        {filter(elsewhere.p, SM_CP), VX_INCOMPATIBLE_COORDREFS},
        {filter(f.p, SM_CBM, 1, bad_pattern), VX_SCL_SYNTAX_ERROR},
    };
    for (const auto& c : cases) {
        // the bad filter is refused even behind a good one, before anything is reported
        const Found found = search(t.p, {filter(f.p, SM_ENVP), c.filter}, c.code);
        EXPECT_TRUE(found.ids.empty()) << c.code;
    }
    Found none;
    EXPECT_EQ(VX_stable_search(t.p, -1, nullptr, record, &none), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(VX_stable_search(t.p, 1, nullptr, record, &none), VX_INVALID_POINTER);
    EXPECT_EQ(VX_stable_search(t.p, 0, nullptr, nullptr, &none), VX_INVALID_POINTER);
}

/* ---- Answers against GEOS over the same shapes ---- */

class Geos {
  public:
    Geos() : h_(GEOS_init_r()) {}
    ~Geos()
    {
        for (GEOSGeometry* g : owned_)
            GEOSGeom_destroy_r(h_, g);
        GEOS_finish_r(h_);
    }
    Geos(const Geos&) = delete;
    Geos& operator=(const Geos&) = delete;
    GEOSGeometry* read(const std::string& wkt)
    {
        GEOSWKTReader* r = GEOSWKTReader_create_r(h_);
        GEOSGeometry* g = GEOSWKTReader_read_r(h_, r, wkt.c_str());
        GEOSWKTReader_destroy_r(h_, r);
        EXPECT_NE(g, nullptr) << wkt;
        owned_.push_back(g);
        return g;
    }
    std::string relate(const GEOSGeometry* a, const GEOSGeometry* b)
    {
        char* m = GEOSRelate_r(h_, a, b);
        std::string s(m);
        GEOSFree_r(h_, m);
        return s;
    }
    bool pattern(const GEOSGeometry* a, const GEOSGeometry* b, const char* p)
    {
        return GEOSRelatePattern_r(h_, a, b, p) == 1;
    }
    GEOSContextHandle_t h() const { return h_; }

  private:
    GEOSContextHandle_t h_;
    std::vector<GEOSGeometry*> owned_;
};

enum class Kind { point, line, area };

/* A test shape: its points (coordinate units on a grid of 0.5) and kind. */
struct Piece {
    Kind kind;
    Pts pts;
};

std::string wkt_of(const Piece& p)
{
    auto coords = [&](const Pts& pts) {
        std::string s;
        for (size_t i = 0; i < pts.size(); ++i)
            s += (i ? ", " : "") + std::to_string(pts[i].x * 1000) + " " +
                 std::to_string(pts[i].y * 1000);
        return s;
    };
    switch (p.kind) {
    case Kind::point:
        return "POINT (" + coords(p.pts) + ")";
    case Kind::line:
        return "LINESTRING (" + coords(p.pts) + ")";
    default:
        return "POLYGON ((" + coords(p.pts) + "))";
    }
}

int32_t build(VX_SHAPE s, const Piece& p)
{
    switch (p.kind) {
    case Kind::point:
        return points(s, p.pts);
    case Kind::line:
        return line(s, p.pts);
    default:
        return polygon(s, p.pts);
    }
}

std::vector<Piece> random_pieces(int n, std::mt19937& rng)
{
    std::uniform_int_distribution<int> at(2, 180), size(1, 30), kind(0, 5);
    std::vector<Piece> out;
    for (int i = 0; i < n; ++i) {
        const double x = at(rng) * 0.5, y = at(rng) * 0.5;
        const double w = std::min(size(rng) * 0.5, 99.5 - x), h = std::min(size(rng) * 0.5, 99.5 - y);
        switch (kind(rng)) {
        case 0:
            out.push_back({Kind::point, {{x, y}}});
            break;
        case 1:
            out.push_back({Kind::line, {{x, y}, {x + w, y + h}}});
            break;
        case 2:
            out.push_back({Kind::line, {{x, y + h}, {x + w, y}, {x + w, y + h}}});
            break;
        case 3:
            out.push_back({Kind::area, {{x, y}, {x + w, y}, {x, y + h}, {x, y}}});
            break;
        default:
            out.push_back({Kind::area, box(x, y, x + w, y + h)});
            break;
        }
    }
    return out;
}

struct Env {
    double minx, miny, maxx, maxy;
};

Env env_of(const Piece& p)
{
    Env e{1e9, 1e9, -1e9, -1e9};
    for (const VX_POINT& q : p.pts)
        e = {std::min(e.minx, q.x), std::min(e.miny, q.y), std::max(e.maxx, q.x),
             std::max(e.maxy, q.y)};
    return e;
}

// The relation of method between filter f and feature s as qmgeom.h defines it, from GEOS.
bool expected_relation(Geos& g, int32_t method, const Piece& fp, const GEOSGeometry* f,
                       const Piece& sp, const GEOSGeometry* s, const char* pattern)
{
    auto h = g.h();
    switch (method) {
    case SM_ENVP:
    case SM_ENVP_BY_GRID: {
        const Env a = env_of(fp), b = env_of(sp);
        return a.minx <= b.maxx && b.minx <= a.maxx && a.miny <= b.maxy && b.miny <= a.maxy;
    }
    case SM_CP:
    case SM_CP_OR_LCROSS:
    case SM_ET_OR_AI:
        return GEOSIntersects_r(h, f, s) == 1;
    case SM_LCROSS:
        return GEOSCrosses_r(h, f, s) == 1;
    case SM_COMMON: {
        if (fp.kind == Kind::point || sp.kind == Kind::point)
            return false;
        const std::string m = g.relate(f, s);
        const int fi = fp.kind == Kind::line ? 0 : 1, si = sp.kind == Kind::line ? 0 : 1;
        return m[3 * fi + si] == '1';
    }
    case SM_AI:
        return g.relate(f, s)[0] != 'F';
    case SM_AI_NO_ET: {
        const std::string m = g.relate(f, s);
        return m[0] != 'F' && m[4] == 'F';
    }
    case SM_PC:
        return GEOSContains_r(h, s, f) == 1;
    case SM_SC:
        return GEOSContains_r(h, f, s) == 1;
    case SM_PC_NO_ET:
        return g.pattern(s, f, "T**FF*FF*");
    case SM_SC_NO_ET:
        return g.pattern(f, s, "T**FF*FF*");
    case SM_PIP:
        if (fp.kind == Kind::point && sp.kind == Kind::area)
            return GEOSWithin_r(h, f, s) == 1;
        if (sp.kind == Kind::point && fp.kind == Kind::area)
            return GEOSContains_r(h, f, s) == 1;
        return false;
    case SM_IDENTICAL:
        return GEOSEquals_r(h, f, s) == 1;
    default:
        return g.pattern(f, s, pattern);
    }
}

TEST_F(StableSearch, AnswersAgreeWithGeosForEveryMethodAndTruth)
{
    std::mt19937 rng(57);
    const std::vector<Piece> stored = random_pieces(150, rng);
    std::vector<Piece> filters = random_pieces(6, rng);
    filters.push_back({Kind::area, box(10, 10, 60, 60)});
    filters.push_back(stored[3]); // identical to a stored shape
    filters.push_back(stored[7]);
    Table t;
    Geos g;
    std::vector<GEOSGeometry*> stored_geos;
    for (size_t i = 0; i < stored.size(); ++i) {
        Shape s(t.ref());
        ASSERT_EQ(build(s.p, stored[i]), 0) << wkt_of(stored[i]);
        ASSERT_EQ(VX_stable_add_shape(t.p, s.p, static_cast<int32_t>(i + 1), nullptr), 0);
        stored_geos.push_back(g.read(wkt_of(stored[i])));
    }
    char any_interior[] = "T********";
    char apart[] = "FF*FF****";
    const std::vector<std::pair<int32_t, char*>> methods = {
        {SM_ENVP, nullptr}, {SM_ENVP_BY_GRID, nullptr}, {SM_CP, nullptr},
        {SM_LCROSS, nullptr}, {SM_COMMON, nullptr}, {SM_CP_OR_LCROSS, nullptr},
        {SM_ET_OR_AI, nullptr}, {SM_AI, nullptr}, {SM_AI_NO_ET, nullptr}, {SM_PC, nullptr},
        {SM_SC, nullptr}, {SM_PC_NO_ET, nullptr}, {SM_SC_NO_ET, nullptr}, {SM_PIP, nullptr},
        {SM_IDENTICAL, nullptr}, {SM_CBM, any_interior}, {SM_CBM, apart}};
    int nonempty = 0;
    for (const Piece& fp : filters) {
        Shape fs(t.ref());
        ASSERT_EQ(build(fs.p, fp), 0);
        const GEOSGeometry* fg = g.read(wkt_of(fp));
        for (const auto& [method, pattern] : methods) {
            for (int32_t truth : {1, 0}) {
                std::vector<int32_t> expected;
                for (size_t i = 0; i < stored.size(); ++i) {
                    const bool holds = expected_relation(g, method, fp, fg, stored[i],
                                                         stored_geos[i], pattern);
                    if (holds == (truth != 0))
                        expected.push_back(static_cast<int32_t>(i + 1));
                }
                nonempty += truth && !expected.empty();
                EXPECT_EQ(search(t.p, {filter(fs.p, method, truth, pattern)}).ids, expected)
                    << "method " << method << " truth " << truth << " filter " << wkt_of(fp);
            }
        }
    }
    EXPECT_GT(nonempty, 60); // the filters meet the shapes in most methods
    // two filters at once: both must pass
    Shape a(t.ref()), b(t.ref());
    ASSERT_EQ(polygon(a.p, box(0, 0, 50, 100)), 0);
    ASSERT_EQ(polygon(b.p, box(25, 0, 100, 100)), 0);
    const GEOSGeometry* ag = g.read(wkt_of({Kind::area, box(0, 0, 50, 100)}));
    const GEOSGeometry* bg = g.read(wkt_of({Kind::area, box(25, 0, 100, 100)}));
    std::vector<int32_t> both;
    for (size_t i = 0; i < stored.size(); ++i) {
        if (GEOSContains_r(g.h(), ag, stored_geos[i]) == 1 &&
            GEOSIntersects_r(g.h(), bg, stored_geos[i]) != 1)
            both.push_back(static_cast<int32_t>(i + 1));
    }
    EXPECT_EQ(search(t.p, {filter(a.p, SM_SC, 1), filter(b.p, SM_CP, 0)}).ids, both);
}

TEST_F(StableSearch, AGeometryFailureEndsTheSearchWithItsCode)
{
    Table t;
    ASSERT_EQ(add_box(t, 1, 1, 2, 2, 1), 0);
    ASSERT_EQ(add_box(t, 3, 3, 4, 4, 2), 0);
    Shape f(t.ref());
    ASSERT_EQ(line(f.p, {{0, 0}, {10, 10}, {10, 0}}), 0);
    const int16_t kind = f.p->entity;
    f.p->entity = QM_ENTITY_AREA; // an area whose ring never closes: the library cannot use it
    const Found found = search(t.p, {filter(f.p, SM_CP)}, VX_INVALID_SHAPE);
    EXPECT_TRUE(found.ids.empty());
    f.p->entity = kind;
    EXPECT_EQ(search(t.p, {filter(f.p, SM_CP)}).ids, (std::vector<int32_t>{1, 2}));
}

/* Adds 300 shapes from the first call on, growing the slot array under the search. */
struct Grower {
    VX_STABLE table;
    VX_COORDREF ref;
    std::map<int32_t, int> seen;
};

int32_t grow_while_searched(void* arg, VX_SHAPE shape, int32_t user_id, void*, int16_t, int32_t*)
{
    auto* g = static_cast<Grower*>(arg);
    EXPECT_TRUE(QmShapeIsReadOnly(shape));
    if (g->seen.empty()) {
        for (int32_t k = 0; k < 300; ++k) {
            Shape s(g->ref);
            EXPECT_EQ(polygon(s.p, box(50, 50, 51, 51)), 0);
            EXPECT_EQ(VX_stable_add_shape(g->table, s.p, 1000 + k, nullptr), 0);
        }
    }
    ++g->seen[user_id];
    return 1;
}

TEST_F(StableSearch, ACallbackAddsThreeHundredShapes)
{
    Table t;
    for (int32_t id = 1; id <= 10; ++id)
        ASSERT_EQ(add_box(t, id, id, id + 1, id + 1, id), 0);
    Grower g{t.p, t.ref(), {}};
    Shape all(t.ref());
    ASSERT_EQ(polygon(all.p, box(0, 0, 100, 100)), 0);
    VX_FILTER f = filter(all.p, SM_CP);
    ASSERT_EQ(VX_stable_search(t.p, 1, &f, grow_while_searched, &g), 0);
    EXPECT_EQ(g.seen.size(), 310u);
    for (const auto& [id, times] : g.seen)
        EXPECT_EQ(times, 1) << id;
    EXPECT_EQ(VX_stable_get_num_shapes(t.p), 310);
}

/* ---- Policies ---- */

using StablePolicy = StableTest;

struct Held {
    Gate* gate;
};

int32_t hold_at_gate(void* arg, VX_SHAPE, int32_t, void*, int16_t, int32_t*)
{
    static_cast<Held*>(arg)->gate->arrive();
    return 0;
}

TEST_F(StablePolicy, FourPoliciesWithEightThreads)
{
    Table t;
    ASSERT_EQ(add_box(t, 1, 1, 2, 2, 1), 0);
    auto quick = [&] { return VX_stable_get_num_shapes(t.p); };
    auto hold = [&](Gate& gate) {
        Held h{&gate};
        return VX_stable_search(t.p, 0, nullptr, hold_at_gate, &h);
    };
    EXPECT_EQ(VX_stable_set_concurrency(t.p, 4), VX_INVALID_PARAM_VALUE);

    ASSERT_EQ(VX_stable_set_concurrency(t.p, VX_ONE_THREAD_POLICY), 0);
    for (int32_t rc : on_threads([&](int) { return quick(); }))
        EXPECT_EQ(rc, VX_STABLE_LOCKED);
    EXPECT_EQ(quick(), 1);

    ASSERT_EQ(VX_stable_set_concurrency(t.p, VX_TRYLOCK_POLICY), 0);
    expect_while_held(hold, quick, VX_STABLE_IN_USE);

    ASSERT_EQ(VX_stable_set_concurrency(t.p, VX_LOCK_POLICY), 0);
    expect_waits(hold, quick);
    on_threads([&](int i) {
        for (int k = 0; k < 50; ++k)
            EXPECT_EQ(add_box(t, 10 + i, 10, 10.5 + i, 10.5, 100 * (i + 1) + k), 0);
        return 0;
    });
    EXPECT_EQ(quick(), 401);
    EXPECT_EQ(search(t.p, {}).ids.size(), 401u);

    ASSERT_EQ(VX_stable_set_concurrency(t.p, VX_UNPROTECTED_POLICY), 0);
    EXPECT_EQ(quick(), 401);
}

} // namespace
