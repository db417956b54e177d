/*
 * tests/client/clptab_test.cpp
 *    The point table.
 *
 *    PtableCreate.*    windows: too narrow, grid size and cell width, arguments
 *    PtablePoints.*    window edges, masks merged and taken away, z values, shapes' vertices
 *    PtableSnap.*      nearest point, ties, the radius bound, bad radii, a radius past the range
 *    PtableGet.*       batches, windows, callbacks that delete or add points of the same table
 *    PtablePolicy.*    the four concurrency policies with 8 threads
 */
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "client/clptab.h"
#include "tests/client/client_fixture.h"
#include "tests/client/cltab_policy.h"
#include "vx_codes.h"
#include "vx_connection.h"
#include "vx_memtables.h"

namespace {

using namespace cltest;

/* A point table that frees itself; the reference has xy units `units` and z units 1000. */
class Table {
  public:
    explicit Table(VX_ENVELOPE window = {0, 0, 100, 100}, double units = 1000.0) : ref_(units)
    {
        EXPECT_EQ(VX_ptable_create(&window, ref_.p, &p), 0);
    }
    ~Table() { VX_ptable_free(p); }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;
    VX_COORDREF ref() const { return ref_.p; }
    VX_PTABLE p = nullptr;

  private:
    Ref ref_;
};

int32_t add(VX_PTABLE t, double x, double y, uint32_t mask = 1)
{
    const VX_POINT pt{x, y};
    return VX_ptable_add_point(t, &pt, nullptr, 1, mask);
}

int32_t add_z(VX_PTABLE t, double x, double y, double z, uint32_t mask = 1)
{
    const VX_POINT pt{x, y};
    return VX_ptable_add_point(t, &pt, &z, 1, mask);
}

/* Every point a report gives, with the sizes of its batches. */
struct Collected {
    std::vector<VX_SNAPPED_POINT> points;
    std::vector<int32_t> batches;
};

int32_t collect(void* arg, VX_SNAPPED_POINT* pts, int32_t n)
{
    auto* c = static_cast<Collected*>(arg);
    c->batches.push_back(n);
    c->points.insert(c->points.end(), pts, pts + n);
    return 0;
}

Collected get_all(VX_PTABLE t, const VX_ENVELOPE* win = nullptr, uint32_t mask = 0)
{
    Collected c;
    const int32_t n = VX_ptable_get(t, win, mask, collect, &c);
    EXPECT_EQ(n, static_cast<int32_t>(c.points.size()));
    return c;
}

/* 2,500 points on a 50 x 50 lattice of the default table. */
std::vector<VX_POINT> lattice()
{
    std::vector<VX_POINT> pts;
    for (int i = 0; i < 50; ++i)
        for (int j = 0; j < 50; ++j)
            pts.push_back({1.0 + i * 1.9, 1.0 + j * 1.9});
    return pts;
}

class PtableTest : public ::testing::Test {
  protected:
    OpenConnection connection_;
};

/* ---- Creation ---- */

using PtableCreate = PtableTest;

TEST_F(PtableCreate, WindowsAndArguments)
{
    Ref one(1.0);
    VX_PTABLE t = nullptr;
    const VX_ENVELOPE flat{0, 0, 50, 0}, thin{0, 0, 0, 50}, tall{0, 0, 5, 100};
    EXPECT_EQ(VX_ptable_create(&flat, one.p, &t), VX_INVALID_ENVELOPE);
    EXPECT_EQ(VX_ptable_create(&thin, one.p, &t), VX_INVALID_ENVELOPE);
    EXPECT_EQ(VX_ptable_create(nullptr, one.p, &t), VX_INVALID_POINTER);
    EXPECT_EQ(VX_ptable_create(&tall, one.p, nullptr), VX_INVALID_POINTER);
    EXPECT_EQ(VX_ptable_create(&tall, nullptr, &t), VX_INVALID_COORDREF_OBJECT);
    ASSERT_EQ(VX_ptable_create(&tall, one.p, &t), 0);
    int32_t n = 0, cw = 0, ch = 0;
    ASSERT_EQ(clptab_grid(t, &n, &cw, &ch), 0);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(cw, 2);
    EXPECT_EQ(ch, 21);
    VX_ptable_free(t);

    const VX_ENVELOPE wide{0, 0, 1000, 1000};
    ASSERT_EQ(VX_ptable_create(&wide, one.p, &t), 0);
    ASSERT_EQ(clptab_grid(t, &n, &cw, &ch), 0);
    EXPECT_EQ(n, 20);
    EXPECT_EQ(cw, 51);
    VX_ptable_free(t);
}

TEST_F(PtableCreate, NeedsAConnectionAndAValidHandle)
{
    Ref ref;
    const VX_ENVELOPE w{0, 0, 10, 10};
    VX_PTABLE t = nullptr;
    connection_.close();
    EXPECT_EQ(VX_ptable_create(&w, ref.p, &t), VX_ZYL_NOT_STARTED);
    connection_.reopen();
    EXPECT_EQ(add(nullptr, 1, 1), VX_INVALID_POINTER);
    EXPECT_EQ(VX_ptable_set_concurrency(nullptr, 1), VX_INVALID_POINTER);
    VX_ptable_free(nullptr);
}

/* ---- Points ---- */

using PtablePoints = PtableTest;

TEST_F(PtablePoints, WindowEdgesAreIncluded)
{
    Table t;
    EXPECT_EQ(add(t.p, 100, 100), 0);
    EXPECT_EQ(add(t.p, 0, 0), 0);
    EXPECT_EQ(add(t.p, 100.001, 50), 0); // beyond the window: skipped without error
    EXPECT_EQ(add(t.p, 50, 100.5), 0);
    const Collected c = get_all(t.p);
    ASSERT_EQ(c.points.size(), 2u);
    EXPECT_DOUBLE_EQ(c.points[0].x, 0.0);
    EXPECT_DOUBLE_EQ(c.points[1].x, 100.0);
}

TEST_F(PtablePoints, MasksMergeAndAreTakenAway)
{
    Table t;
    ASSERT_EQ(add(t.p, 10, 10, 1), 0);
    ASSERT_EQ(add(t.p, 10, 10, 2), 0);
    ASSERT_EQ(add(t.p, 20, 20, 0), 0); // mask 0 adds bit 1
    Collected c = get_all(t.p);
    ASSERT_EQ(c.points.size(), 2u);
    EXPECT_EQ(c.points[0].mask, 3u);
    EXPECT_EQ(c.points[1].mask, 1u);
    EXPECT_EQ(get_all(t.p, nullptr, 2).points.size(), 1u);

    const VX_POINT p{10, 10};
    ASSERT_EQ(VX_ptable_delete_point(t.p, &p, nullptr, 1, 1), 0);
    c = get_all(t.p);
    ASSERT_EQ(c.points.size(), 2u);
    EXPECT_EQ(c.points[0].mask, 2u);
    ASSERT_EQ(VX_ptable_delete_point(t.p, &p, nullptr, 1, 0), 0);
    EXPECT_EQ(get_all(t.p).points.size(), 1u);
    ASSERT_EQ(VX_ptable_delete_point(t.p, &p, nullptr, 1, 0), 0); // not held: ignored
    ASSERT_EQ(add(t.p, 30, 30, 4), 0); // takes the freed node
    c = get_all(t.p);
    ASSERT_EQ(c.points.size(), 2u);
    EXPECT_EQ(c.points[1].mask, 4u);
}

TEST_F(PtablePoints, ArgumentCodes)
{
    Table t;
    const VX_POINT p{1, 1};
    EXPECT_EQ(VX_ptable_add_point(t.p, &p, nullptr, 0, 1), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(VX_ptable_delete_point(t.p, &p, nullptr, -1, 1), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(VX_ptable_add_point(t.p, nullptr, nullptr, 1, 1), VX_INVALID_POINTER);
    EXPECT_EQ(VX_ptable_add_shape(t.p, nullptr, 1), VX_INVALID_SHAPE_OBJECT);
    Ref other(10.0);
    Shape s(other.p);
    ASSERT_EQ(points(s.p, {{1, 1}}), 0);
    EXPECT_EQ(VX_ptable_add_shape(t.p, s.p, 1), VX_INCOMPATIBLE_COORDREFS);
}

TEST_F(PtablePoints, ShapesAddAndDeleteTheirVertices)
{
    Table t;
    Shape s(t.ref());
    ASSERT_EQ(polygon(s.p, box(10, 10, 20, 30)), 0);
    ASSERT_EQ(VX_ptable_add_shape(t.p, s.p, 0), 0);
    EXPECT_EQ(get_all(t.p).points.size(), 4u); // the closing vertex is the first one
    Shape far(t.ref());
    ASSERT_EQ(polygon(far.p, box(200, 200, 300, 300)), 0);
    EXPECT_EQ(VX_ptable_add_shape(t.p, far.p, 1), 0); // outside the window: nothing
    EXPECT_EQ(get_all(t.p).points.size(), 4u);
    ASSERT_EQ(VX_ptable_delete_shape(t.p, s.p, 0), 0);
    EXPECT_TRUE(get_all(t.p).points.empty());
}

/* ---- Snapping ---- */

using PtableSnap = PtableTest;

VX_SNAPPED_POINT snap(VX_PTABLE t, double x, double y, double z, double r, int32_t mode,
                      int32_t expected, uint32_t mask = 0)
{
    VX_SNAPPED_POINT s{};
    EXPECT_EQ(VX_ptable_snap(t, {x, y}, z, r, mask, &s, mode), expected);
    return s;
}

TEST_F(PtableSnap, NearestTiesAndModes)
{
    Table t;
    ASSERT_EQ(add_z(t.p, 10, 10, 5, 1), 0);
    ASSERT_EQ(add_z(t.p, 10, 10, 1, 2), 0); // same x and y, another z: a second node
    ASSERT_EQ(get_all(t.p).points.size(), 2u);
    VX_SNAPPED_POINT s = snap(t.p, 10.5, 10, 0, 1, 0, 1);
    EXPECT_DOUBLE_EQ(s.z, 1.0); // the smaller z difference
    EXPECT_EQ(s.mask, 2u);
    s = snap(t.p, 10.5, 10, 0, 1, 0, 1, 1);
    EXPECT_DOUBLE_EQ(s.z, 5.0); // the mask chooses

    Table u;
    ASSERT_EQ(add(u.p, 19, 20), 0);
    ASSERT_EQ(add(u.p, 21, 20), 0); // equally near, visited last (higher column)
    s = snap(u.p, 20, 20, 0, 5, 0, 1);
    EXPECT_DOUBLE_EQ(s.x, 21.0);
    s = snap(u.p, 19.2, 20, -1000, 5, 1, 1); // z -1000 is system z 0, that of points without z
    EXPECT_DOUBLE_EQ(s.x, 19.0);
    s = snap(u.p, 19.2, 20, 0, 5, 7, 1); // any other mode: the last candidate of the square
    EXPECT_DOUBLE_EQ(s.x, 21.0);
}

TEST_F(PtableSnap, TheRadiusBoundIsIncluded)
{
    Table t;
    ASSERT_EQ(add(t.p, 13, 14), 0);
    VX_SNAPPED_POINT s = snap(t.p, 10, 10, 0, 5, 0, 1); // 3-4-5: d^2 == r^2 exactly
    EXPECT_DOUBLE_EQ(s.x, 13.0);
    EXPECT_DOUBLE_EQ(s.y, 14.0);
    snap(t.p, 10, 10, 0, 4.999, 0, 0);
    snap(t.p, 13, 14.001, 0, 0, 0, 0); // radius 0: the same system x and y only
    snap(t.p, 13, 14, 0, 0, 0, 1);
}

TEST_F(PtableSnap, OutsideTheWindowKeepsTheInput)
{
    Table t;
    ASSERT_EQ(add(t.p, 99, 99), 0);
    const VX_SNAPPED_POINT s = snap(t.p, 100.5, 99, 3, 10, 0, 0);
    EXPECT_DOUBLE_EQ(s.x, 100.5);
    EXPECT_DOUBLE_EQ(s.y, 99.0);
    EXPECT_DOUBLE_EQ(s.z, 3.0);
    EXPECT_EQ(s.mask, 0u);
}

TEST_F(PtableSnap, BadRadiiAreRefused)
{
    Table t;
    ASSERT_EQ(add(t.p, 1, 1), 0);
    for (double r : {-1.0, std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()}) {
        VX_SNAPPED_POINT s{};
        EXPECT_EQ(VX_ptable_snap(t.p, {2, 2}, 0, r, 0, &s, 0), VX_INVALID_PARAM_VALUE) << r;
        EXPECT_DOUBLE_EQ(s.x, 2.0);
    }
    VX_SNAPPED_POINT s{};
    EXPECT_EQ(VX_ptable_snap(t.p, {2, 2}, 0, 1, 0, nullptr, 0), VX_INVALID_POINTER);
    EXPECT_EQ(VX_ptable_snap(nullptr, {2, 2}, 0, 1, 0, &s, 0), VX_INVALID_POINTER);
}

TEST_F(PtableSnap, AHugeRadiusSearchesTheWholeTable)
{
    // The widest window the units allow: system units 0 .. 2^31 - 1 on both axes.
    Table t({0, 0, 2147483.647, 2147483.647});
    ASSERT_EQ(add(t.p, 2147483.0, 2147483.0), 0);
    ASSERT_EQ(add(t.p, 2000000.0, 10.0), 0);
    for (int32_t mode : {0, 1}) {
        VX_SNAPPED_POINT s = snap(t.p, 0, 0, 0, 1e300, mode, 1);
        EXPECT_DOUBLE_EQ(s.x, 2000000.0);
        s = snap(t.p, 2147483.647, 2147483.647, 999, 1e300, mode, 1);
        EXPECT_DOUBLE_EQ(s.x, 2147483.0);
    }
    snap(t.p, 0, 0, 0, 1e6, 0, 0); // not far enough for either
}

/* ---- Reports ---- */

using PtableGet = PtableTest;

TEST_F(PtableGet, BatchesOfAThousand)
{
    Table t;
    const std::vector<VX_POINT> pts = lattice();
    ASSERT_EQ(VX_ptable_add_point(t.p, pts.data(), nullptr, 2500, 1), 0);
    const Collected c = get_all(t.p);
    EXPECT_EQ(c.batches, (std::vector<int32_t>{1000, 1000, 500}));
    EXPECT_EQ(VX_ptable_get(t.p, nullptr, 0, nullptr, nullptr), VX_INVALID_POINTER);
}

TEST_F(PtableGet, WindowsSelect)
{
    Table t;
    const std::vector<VX_POINT> pts = lattice();
    ASSERT_EQ(VX_ptable_add_point(t.p, pts.data(), nullptr, 2500, 1), 0);
    const VX_ENVELOPE inner{1.0, 1.0, 2.9, 2.9};    // 2 x 2 points, bounds included
    const VX_ENVELOPE outside{200, 200, 300, 300};
    const VX_ENVELOPE inverted{50, 50, 40, 60};
    const VX_ENVELOPE partly{90, 90, 500, 500};
    EXPECT_EQ(get_all(t.p, &inner).points.size(), 4u);
    EXPECT_EQ(get_all(t.p, &outside).points.size(), 0u);
    EXPECT_EQ(get_all(t.p, &inverted).points.size(), 0u);
    size_t expected = 0;
    for (const VX_POINT& p : pts)
        expected += (p.x >= 90 && p.y >= 90) ? 1 : 0;
    EXPECT_EQ(get_all(t.p, &partly).points.size(), expected);
}

std::pair<long, long> key(double x, double y)
{
    return {std::lround(x * 1000), std::lround(y * 1000)};
}

/* A callback that changes the table it reports. */
struct Changer {
    VX_PTABLE table;
    bool deleting;
    std::map<std::pair<long, long>, int> seen; // by system units
    int calls = 0;
    int32_t nested_policy_rc = 0;
};

int32_t change_while_reported(void* arg, VX_SNAPPED_POINT* pts, int32_t n)
{
    auto* c = static_cast<Changer*>(arg);
    ++c->calls;
    c->nested_policy_rc = VX_ptable_set_concurrency(c->table, VX_LOCK_POLICY);
    for (int32_t i = 0; i < n; ++i) {
        ++c->seen[key(pts[i].x, pts[i].y)];
        const VX_POINT p{pts[i].x, pts[i].y};
        if (c->deleting) {
            EXPECT_EQ(VX_ptable_delete_point(c->table, &p, nullptr, 1, 0), 0);
        } else {
            const VX_POINT q{p.x + 0.5, p.y + 0.5}; // a new point in the same window
            EXPECT_EQ(VX_ptable_add_point(c->table, &q, nullptr, 1, 1), 0);
        }
        // points still to come are reported as they were, deleted ones included
        VX_SNAPPED_POINT s{};
        EXPECT_GE(VX_ptable_snap(c->table, p, 0, 0.1, 0, &s, 0), 0);
    }
    return 0;
}

TEST_F(PtableGet, CallbacksThatDeleteOrAddPointsSeeEachPointOnce)
{
    for (bool deleting : {true, false}) {
        Table t;
        std::vector<VX_POINT> pts = lattice();
        ASSERT_EQ(VX_ptable_add_point(t.p, pts.data(), nullptr, 2500, 1), 0);
        Changer c{t.p, deleting, {}};
        EXPECT_EQ(VX_ptable_get(t.p, nullptr, 0, change_while_reported, &c), 2500);
        EXPECT_EQ(c.calls, 3);
        EXPECT_EQ(c.seen.size(), 2500u);
        for (const auto& [point, times] : c.seen)
            EXPECT_EQ(times, 1);
        for (const VX_POINT& p : pts)
            EXPECT_EQ(c.seen.count(key(p.x, p.y)), 1u);
        EXPECT_EQ(c.nested_policy_rc, VX_PTABLE_IN_USE);
        const size_t left = get_all(t.p).points.size();
        EXPECT_EQ(left, deleting ? 0u : 5000u);
        // the freed nodes are reused, none is lost or handed out twice
        ASSERT_EQ(VX_ptable_add_point(t.p, pts.data(), nullptr, 2500, 2), 0);
        EXPECT_EQ(get_all(t.p).points.size(), deleting ? 2500u : 5000u);
    }
}

/* ---- Policies ---- */

using PtablePolicy = PtableTest;

struct Holder {
    Gate* gate;
};

int32_t wait_at_gate(void* arg, VX_SNAPPED_POINT*, int32_t)
{
    static_cast<Holder*>(arg)->gate->arrive();
    return 0;
}

TEST_F(PtablePolicy, FourPoliciesWithEightThreads)
{
    Table t;
    ASSERT_EQ(add(t.p, 50, 50), 0);
    auto quick = [&] {
        VX_SNAPPED_POINT s{};
        return VX_ptable_snap(t.p, {50, 50}, 0, 1, 0, &s, 0);
    };
    auto hold = [&](Gate& gate) {
        Holder h{&gate};
        return VX_ptable_get(t.p, nullptr, 0, wait_at_gate, &h);
    };
    EXPECT_EQ(VX_ptable_set_concurrency(t.p, 4), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(VX_ptable_set_concurrency(t.p, -1), VX_INVALID_PARAM_VALUE);

    ASSERT_EQ(VX_ptable_set_concurrency(t.p, VX_ONE_THREAD_POLICY), 0);
    for (int32_t rc : on_threads([&](int) { return quick(); }))
        EXPECT_EQ(rc, VX_PTABLE_LOCKED);
    EXPECT_EQ(quick(), 1);

    ASSERT_EQ(VX_ptable_set_concurrency(t.p, VX_TRYLOCK_POLICY), 0);
    expect_while_held(hold, quick, VX_PTABLE_IN_USE);
    EXPECT_EQ(quick(), 1);

    ASSERT_EQ(VX_ptable_set_concurrency(t.p, VX_LOCK_POLICY), 0);
    expect_waits(hold, quick);
    // eight writers at once lose nothing
    on_threads([&](int i) {
        for (int k = 0; k < 200; ++k)
            EXPECT_EQ(add(t.p, 1 + i * 10 + k * 0.04, 3), 0);
        return 0;
    });
    EXPECT_EQ(get_all(t.p).points.size(), 1601u);

    ASSERT_EQ(VX_ptable_set_concurrency(t.p, VX_UNPROTECTED_POLICY), 0);
    EXPECT_EQ(quick(), 1);
}

TEST_F(PtablePolicy, AnEndedOwnerLeavesTheTableUnprotected)
{
    Table t;
    ASSERT_EQ(add(t.p, 50, 50), 0);
    std::thread([&] { EXPECT_EQ(VX_ptable_set_concurrency(t.p, VX_ONE_THREAD_POLICY), 0); })
        .join();
    VX_SNAPPED_POINT s{};
    EXPECT_EQ(VX_ptable_snap(t.p, {50, 50}, 0, 1, 0, &s, 0), 1); // policy 0 now
    ASSERT_EQ(VX_ptable_set_concurrency(t.p, VX_TRYLOCK_POLICY), 0);
    EXPECT_EQ(std::async(std::launch::async, [&] { return add(t.p, 60, 60); }).get(), 0);
}

} // namespace
