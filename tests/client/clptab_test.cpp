/*
 * tests/client/clptab_test.cpp
 *    The point table.
 *
 *    Window:    too narrow (-58), bounds included, points outside skipped.
 *    Masks:     merged on the same point, taken away bit by bit, emptied nodes reused.
 *    Snap:      z ties, the last of equal distances, r squared exactly, radius 0, outside the
 *               window, radii that are negative, infinite or NaN (-66), a radius of 1e300;
 *               against brute force after adds and deletes; from a report's function, which
 *               deletes and adds points while it runs.
 *    Get:       batches of 1000, a function deleting or adding points while it is called, and
 *               one trying to change the policy or free the table (refused).
 *    Policies:  one thread (-115), try-lock (-116), lock (waits), with 8 threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "client_fixture.h"
#include "vx_codes.h"
#include "vx_connection.h"
#include "vx_ptable.h"

namespace {

class PtableTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        const VX_ENVELOPE window{0, 0, 100, 100};
        ASSERT_EQ(VX_ptable_create(&window, ref_.p, &t_), 0);
    }
    void TearDown() override { VX_ptable_free(t_); }

    int32_t add(double x, double y, uint32_t mask = 1)
    {
        const VX_POINT p{x, y};
        return VX_ptable_add_point(t_, &p, nullptr, 1, mask);
    }
    int32_t add_z(double x, double y, double z, uint32_t mask = 1)
    {
        const VX_POINT p{x, y};
        return VX_ptable_add_point(t_, &p, &z, 1, mask);
    }
    std::vector<VX_SNAPPED_POINT> all(uint32_t mask = 0, const VX_ENVELOPE* win = nullptr)
    {
        std::vector<VX_SNAPPED_POINT> got;
        const int32_t n = VX_ptable_get(t_, win, mask, collect, &got);
        EXPECT_EQ(n, static_cast<int32_t>(got.size()));
        return got;
    }
    static void collect(void* argument, VX_SNAPPED_POINT* points, int32_t count)
    {
        auto* got = static_cast<std::vector<VX_SNAPPED_POINT>*>(argument);
        got->insert(got->end(), points, points + count);
    }

    cltest::OpenConnection open_;
    cltest::Ref ref_{1000};
    VX_PTABLE t_ = nullptr;
};

TEST_F(PtableTest, WindowBounds)
{
    VX_PTABLE other = nullptr;
    const VX_ENVELOPE flat{0, 0, 10, 0};
    EXPECT_EQ(VX_ptable_create(&flat, ref_.p, &other), VX_INVALID_ENVELOPE);
    EXPECT_EQ(VX_ptable_create(nullptr, ref_.p, &other), VX_INVALID_POINTER);
    const VX_ENVELOPE narrow{0, 0, 0.005, 0.1}; /* 5 system units by 100: a 5 x 5 grid */
    ASSERT_EQ(VX_ptable_create(&narrow, ref_.p, &other), 0);
    const VX_POINT corners[3] = {{0.005, 0.1}, {0, 0}, {0.006, 0.1}};
    EXPECT_EQ(VX_ptable_add_point(other, corners, nullptr, 3, 1), 0);
    std::vector<VX_SNAPPED_POINT> got;
    EXPECT_EQ(VX_ptable_get(other, nullptr, 0, collect, &got), 2); /* the one beyond is skipped */
    VX_ptable_free(other);
    EXPECT_EQ(add(100, 100), 0);
    EXPECT_EQ(add(100.001, 50), 0);
    EXPECT_EQ(all().size(), 1u);
    EXPECT_EQ(VX_ptable_add_point(t_, nullptr, nullptr, 1, 1), VX_INVALID_POINTER);
    const VX_POINT p{1, 1};
    EXPECT_EQ(VX_ptable_add_point(t_, &p, nullptr, 0, 1), VX_INVALID_PARAM_VALUE);
}

TEST_F(PtableTest, MasksMergeAndEmptiedNodesAreReused)
{
    ASSERT_EQ(add(10, 10, 1), 0);
    ASSERT_EQ(add(10, 10, 2), 0);
    auto got = all();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].mask, 3u);
    const VX_POINT p{10, 10};
    ASSERT_EQ(VX_ptable_delete_point(t_, &p, nullptr, 1, 1), 0);
    got = all();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].mask, 2u);
    EXPECT_EQ(all(1).size(), 0u);
    ASSERT_EQ(VX_ptable_delete_point(t_, &p, nullptr, 1, 0), 0);
    EXPECT_EQ(all().size(), 0u);
    ASSERT_EQ(add(20, 20, 0), 0); /* mask 0 counts as 1 */
    got = all();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].mask, 1u);
    EXPECT_DOUBLE_EQ(got[0].x, 20);
}

TEST_F(PtableTest, SnapRules)
{
    ASSERT_EQ(add_z(50, 50, 1), 0);
    ASSERT_EQ(add_z(50, 50, 5), 0); /* the same x and y, another z: a node of its own */
    VX_SNAPPED_POINT s{};
    const VX_POINT at{50.001, 50};
    EXPECT_EQ(VX_ptable_snap(t_, &at, 4, 1, 0, &s, 0), 1);
    EXPECT_DOUBLE_EQ(s.z, 5); /* the smaller z difference */
    EXPECT_EQ(VX_ptable_snap(t_, &at, 3, 1, 0, &s, 0), 1);
    EXPECT_DOUBLE_EQ(s.z, 5); /* equal distances: the one visited last */
    ASSERT_EQ(add(53, 54), 0); /* 3, 4: distance 5 from (50, 50) */
    const VX_POINT centre{50, 50};
    EXPECT_EQ(VX_ptable_snap(t_, &centre, 0, 0, 0, &s, 0), 1); /* radius 0: the same point */
    EXPECT_DOUBLE_EQ(s.x, 50);
    const VX_POINT near{53, 49.999};
    EXPECT_EQ(VX_ptable_snap(t_, &near, 0, 0, 0, &s, 0), 0);
    const VX_POINT far{56, 58}; /* 3, 4 from (53, 54): r squared exactly */
    EXPECT_EQ(VX_ptable_snap(t_, &far, 0, 5, 0, &s, 0), 1);
    EXPECT_DOUBLE_EQ(s.x, 53);
    EXPECT_EQ(VX_ptable_snap(t_, &far, 0, 4.999, 0, &s, 0), 0);
    EXPECT_EQ(VX_ptable_snap(t_, &far, 0, 5, 2, &s, 0), 0); /* no point with bit 2 */
    const VX_POINT outside{200, 200};
    EXPECT_EQ(VX_ptable_snap(t_, &outside, 7, 1e6, 0, &s, 0), 0);
    EXPECT_DOUBLE_EQ(s.x, 200);
    EXPECT_DOUBLE_EQ(s.z, 7);
    EXPECT_EQ(s.mask, 0u);
    for (double r : {-1.0, std::numeric_limits<double>::infinity(), std::nan("")})
        EXPECT_EQ(VX_ptable_snap(t_, &far, 0, r, 0, &s, 0), VX_INVALID_PARAM_VALUE) << r;
    EXPECT_EQ(VX_ptable_snap(t_, &far, 0, 1, 0, nullptr, 0), VX_INVALID_POINTER);
}

// Points at whole system units (a thousandth of a unit): the brute force below and the table
// compare the same integers.
struct Held {
    int64_t x, y;
    uint32_t mask;
};

// The least squared distance (system units) from (x, y) to a point holding a bit of `bits`
// within r, or -1.
int64_t nearest(const std::vector<Held>& held, int64_t x, int64_t y, int64_t r, uint32_t bits)
{
    int64_t best = -1;
    for (const Held& h : held) {
        const int64_t d2 = (h.x - x) * (h.x - x) + (h.y - y) * (h.y - y);
        if ((h.mask & bits) != 0 && d2 <= r * r && (best < 0 || d2 < best))
            best = d2;
    }
    return best;
}

TEST_F(PtableTest, SnapsAgreeWithBruteForceAfterAddsAndDeletes)
{
    std::mt19937 rng(5);
    std::uniform_int_distribution<int64_t> at(0, 100000), bit(0, 2);
    std::vector<Held> held;
    for (int k = 0; k < 6000; ++k) {
        const int64_t x = at(rng), y = at(rng);
        const uint32_t mask = 1u << bit(rng);
        const VX_POINT p{double(x) / 1000, double(y) / 1000};
        ASSERT_EQ(VX_ptable_add_point(t_, &p, nullptr, 1, mask), 0);
        held.push_back({x, y, mask});
        if (k % 3 == 0) { /* the same point again under another bit: the masks merge */
            ASSERT_EQ(VX_ptable_add_point(t_, &p, nullptr, 1, 8), 0);
            held.back().mask |= 8;
        }
    }
    for (size_t k = 0; k < held.size(); k += 4) { /* take a bit or the whole point away */
        const VX_POINT p{double(held[k].x) / 1000, double(held[k].y) / 1000};
        const uint32_t mask = k % 8 == 0 ? 0 : 8;
        ASSERT_EQ(VX_ptable_delete_point(t_, &p, nullptr, 1, mask), 0);
        held[k].mask = mask == 0 ? 0 : held[k].mask & ~mask;
    }
    for (int probe = 0; probe < 1500; ++probe) {
        const int64_t x = at(rng), y = at(rng), r = probe % 5 == 0 ? 9000 : probe % 50;
        const uint32_t bits = probe % 3 == 0 ? 0 : 1u << bit(rng) | (probe % 2 ? 8 : 0);
        const VX_POINT p{double(x) / 1000, double(y) / 1000};
        const int64_t want = nearest(held, x, y, r, bits == 0 ? ~0u : bits);
        for (int32_t mode : {0, 1}) {
            VX_SNAPPED_POINT s{};
            /* z -1000 is the reference's z origin: system z 0, as the points added without z */
            const int32_t rc = VX_ptable_snap(t_, &p, -1000, double(r) / 1000, bits, &s, mode);
            ASSERT_EQ(rc, want < 0 ? 0 : 1) << probe << " mode " << mode;
            if (rc != 1)
                continue;
            const int64_t sx = std::llround(s.x * 1000), sy = std::llround(s.y * 1000);
            EXPECT_EQ((sx - x) * (sx - x) + (sy - y) * (sy - y), want) << probe;
            EXPECT_NE(s.mask & (bits == 0 ? ~0u : bits), 0u) << probe;
        }
    }
}

TEST_F(PtableTest, AHugeRadiusFindsTheNearestPointOfTheWholeTable)
{
    ASSERT_EQ(add(0, 0), 0);
    ASSERT_EQ(add(100, 100), 0);
    ASSERT_EQ(add(90, 2), 0);
    VX_SNAPPED_POINT s{};
    const VX_POINT at{99, 0};
    EXPECT_EQ(VX_ptable_snap(t_, &at, 0, 1e300, 0, &s, 0), 1);
    EXPECT_DOUBLE_EQ(s.x, 90);
    EXPECT_DOUBLE_EQ(s.y, 2);
    EXPECT_EQ(VX_ptable_snap(t_, &at, 0, 1e300, 0, &s, 1), 1);
    EXPECT_DOUBLE_EQ(s.x, 90);
}

// 2,500 points on a grid of the window, one per coordinate step.
void fill(VX_PTABLE t, int count)
{
    std::vector<VX_POINT> pts;
    for (int i = 0; i < count; ++i)
        pts.push_back(VX_POINT{static_cast<double>(i % 50) * 2, static_cast<double>(i / 50) * 2});
    ASSERT_EQ(VX_ptable_add_point(t, pts.data(), nullptr, count, 1), 0);
}

TEST_F(PtableTest, GetReportsInBatchesOfAThousand)
{
    fill(t_, 2500);
    std::vector<int32_t> batches;
    auto count_batches = [](void* argument, VX_SNAPPED_POINT*, int32_t count) {
        static_cast<std::vector<int32_t>*>(argument)->push_back(count);
    };
    EXPECT_EQ(VX_ptable_get(t_, nullptr, 0, count_batches, &batches), 2500);
    EXPECT_EQ(batches, (std::vector<int32_t>{1000, 1000, 500}));
    const VX_ENVELOPE corner{0, 0, 3, 3};
    EXPECT_EQ(all(0, &corner).size(), 4u);
    const VX_ENVELOPE away{500, 500, 600, 600};
    EXPECT_EQ(all(0, &away).size(), 0u);
    const VX_ENVELOPE inside_out{5, 5, 1, 1};
    EXPECT_EQ(all(0, &inside_out).size(), 0u);
    EXPECT_EQ(VX_ptable_get(t_, nullptr, 0, nullptr, nullptr), VX_INVALID_POINTER);
}

// While a report runs, a deleted point stays in its chain until the report ends: a snap from
// the report's function must not find it, and one added meanwhile is found at once.
TEST_F(PtableTest, SnapsFromAReportSeeItsDeletionsAndAdditions)
{
    fill(t_, 2500);
    struct Probe {
        VX_PTABLE table;
        int found_deleted = 0, missed_added = 0;
    } probe{t_};
    auto deleting = [](void* argument, VX_SNAPPED_POINT* points, int32_t count) {
        auto* pr = static_cast<Probe*>(argument);
        for (int32_t i = 0; i < count; ++i) {
            const VX_POINT p{points[i].x, points[i].y};
            VX_ptable_delete_point(pr->table, &p, nullptr, 1, 0);
            VX_SNAPPED_POINT s{};
            if (VX_ptable_snap(pr->table, &p, 0, 0.5, 0, &s, 0) != 0)
                ++pr->found_deleted;
            const VX_POINT beside{points[i].x + 0.75, points[i].y};
            VX_ptable_add_point(pr->table, &beside, nullptr, 1, 2);
            if (VX_ptable_snap(pr->table, &beside, 0, 0, 2, &s, 0) != 1)
                ++pr->missed_added;
        }
    };
    EXPECT_EQ(VX_ptable_get(t_, nullptr, 1, deleting, &probe), 2500);
    EXPECT_EQ(probe.found_deleted, 0);
    EXPECT_EQ(probe.missed_added, 0);
    EXPECT_EQ(all(1).size(), 0u);
    EXPECT_EQ(all(2).size(), 2500u);
}

const VX_POINT kSpare{77, 77};

struct Walk {
    VX_PTABLE table;
    std::set<std::pair<double, double>> seen;
    int duplicates = 0;
    int added = 0;
};

TEST_F(PtableTest, AFunctionThatDeletesWhatItIsGivenSeesEachPointOnce)
{
    fill(t_, 2500);
    Walk w{t_};
    auto deleting = [](void* argument, VX_SNAPPED_POINT* points, int32_t count) {
        auto* walk = static_cast<Walk*>(argument);
        for (int32_t i = 0; i < count; ++i) {
            if (!walk->seen.insert({points[i].x, points[i].y}).second)
                ++walk->duplicates;
            const VX_POINT p{points[i].x, points[i].y};
            VX_ptable_delete_point(walk->table, &p, nullptr, 1, 0);
        }
        /* every point of the table, the ones still to come among them */
        for (int k = 0; k < 100; ++k) {
            const VX_POINT p{static_cast<double>(k % 50) * 2, 98};
            VX_ptable_delete_point(walk->table, &p, nullptr, 1, 0);
        }
    };
    const int32_t n = VX_ptable_get(t_, nullptr, 0, deleting, &w);
    EXPECT_EQ(w.duplicates, 0);
    EXPECT_EQ(n, static_cast<int32_t>(w.seen.size()));
    EXPECT_LE(n, 2500);
    EXPECT_EQ(all().size(), 0u);
    fill(t_, 2500); /* the emptied nodes are reused */
    EXPECT_EQ(all().size(), 2500u);
}

TEST_F(PtableTest, AFunctionThatAddsPointsDoesNotMakeTheWalkLoop)
{
    fill(t_, 2500);
    Walk w{t_};
    auto adding = [](void* argument, VX_SNAPPED_POINT* points, int32_t count) {
        auto* walk = static_cast<Walk*>(argument);
        for (int32_t i = 0; i < count; ++i) {
            if (!walk->seen.insert({points[i].x, points[i].y}).second)
                ++walk->duplicates;
            const VX_POINT p{points[i].x + 1, points[i].y + 1};
            if (VX_ptable_add_point(walk->table, &p, nullptr, 1, 1) == 0)
                ++walk->added;
        }
    };
    EXPECT_EQ(VX_ptable_get(t_, nullptr, 0, adding, &w), 2500);
    EXPECT_EQ(w.duplicates, 0);
    EXPECT_EQ(w.added, 2500);
    EXPECT_EQ(all().size(), 5000u);
}

// The report's outer call holds the table's lock: its function may neither change the policy
// under it nor free the table, and the table goes on as before.
TEST_F(PtableTest, AFunctionCannotChangeThePolicyOrFreeTheTableItReports)
{
    fill(t_, 10);
    ASSERT_EQ(VX_ptable_set_concurrency(t_, VX_LOCK_POLICY), 0);
    struct Nested {
        VX_PTABLE table;
        std::vector<int32_t> codes;
    } n{t_, {}};
    auto nested = [](void* argument, VX_SNAPPED_POINT*, int32_t) {
        auto* in = static_cast<Nested*>(argument);
        in->codes.push_back(VX_ptable_set_concurrency(in->table, VX_UNPROTECTED_POLICY));
        in->codes.push_back(VX_ptable_set_concurrency(in->table, VX_TRYLOCK_POLICY));
        VX_ptable_free(in->table); // refused: the table stays
        in->codes.push_back(VX_ptable_add_point(in->table, &kSpare, nullptr, 1, 1));
    };
    EXPECT_EQ(VX_ptable_get(t_, nullptr, 0, nested, &n), 10);
    EXPECT_EQ(n.codes, (std::vector<int32_t>{VX_PTABLE_IN_USE, VX_PTABLE_IN_USE, 0}));
    EXPECT_EQ(all().size(), 11u);
    // the lock is still the lock policy's: another thread waits, then goes in
    std::thread other([&] { EXPECT_EQ(add(51, 51), 0); });
    other.join();
    EXPECT_EQ(VX_ptable_set_concurrency(t_, VX_UNPROTECTED_POLICY), 0);
}

TEST_F(PtableTest, PolicyOneThreadRefusesOtherThreads)
{
    ASSERT_EQ(VX_ptable_set_concurrency(t_, VX_ONE_THREAD_POLICY), 0);
    EXPECT_EQ(add(1, 1), 0);
    std::vector<std::thread> threads;
    std::atomic<int> refused{0};
    for (int k = 0; k < 8; ++k)
        threads.emplace_back([&] {
            const VX_POINT p{2, 2};
            if (VX_ptable_add_point(t_, &p, nullptr, 1, 1) == VX_PTABLE_LOCKED)
                ++refused;
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(refused.load(), 8);
    EXPECT_EQ(VX_ptable_set_concurrency(t_, 7), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(VX_ptable_set_concurrency(t_, VX_UNPROTECTED_POLICY), 0);
}

// Eight threads call the table while the test's thread is inside a report. With refusals
// expected, the report lasts until all eight answered; otherwise until all eight started. The
// result is the number that answered while the report was still inside the table.
int run_while_inside(VX_PTABLE t, int32_t* codes, bool refusals)
{
    struct Inside {
        std::mutex m;
        std::condition_variable cv;
        bool entered = false, release = false;
    } inside;
    std::atomic<int> started{0}, done{0}, early{0};
    std::atomic<bool> released{false};
    auto hold = [](void* argument, VX_SNAPPED_POINT*, int32_t) {
        auto* in = static_cast<Inside*>(argument);
        std::unique_lock<std::mutex> lock(in->m);
        in->entered = true;
        in->cv.notify_all();
        in->cv.wait(lock, [&] { return in->release; });
    };
    std::thread owner([&] { VX_ptable_get(t, nullptr, 0, hold, &inside); });
    {
        std::unique_lock<std::mutex> lock(inside.m);
        inside.cv.wait(lock, [&] { return inside.entered; });
    }
    std::vector<std::thread> threads;
    for (int k = 0; k < 8; ++k)
        threads.emplace_back([&, k] {
            ++started;
            const VX_POINT p{3.0 + k, 3};
            codes[k] = VX_ptable_add_point(t, &p, nullptr, 1, 1);
            if (!released.load())
                ++early;
            ++done;
        });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((refusals ? done.load() : started.load()) < 8 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    {
        std::lock_guard<std::mutex> lock(inside.m);
        released = true;
        inside.release = true;
    }
    inside.cv.notify_all();
    owner.join();
    for (std::thread& th : threads)
        th.join();
    return early.load();
}

TEST_F(PtableTest, PolicyTryLockRefusesWhileAnotherThreadIsInside)
{
    ASSERT_EQ(add(1, 1), 0);
    ASSERT_EQ(VX_ptable_set_concurrency(t_, VX_TRYLOCK_POLICY), 0);
    int32_t codes[8];
    EXPECT_EQ(run_while_inside(t_, codes, true), 8);
    for (int32_t c : codes)
        EXPECT_EQ(c, VX_PTABLE_IN_USE);
}

TEST_F(PtableTest, PolicyLockMakesOtherThreadsWait)
{
    ASSERT_EQ(add(1, 1), 0);
    ASSERT_EQ(VX_ptable_set_concurrency(t_, VX_LOCK_POLICY), 0);
    int32_t codes[8];
    EXPECT_EQ(run_while_inside(t_, codes, false), 0);
    for (int32_t c : codes)
        EXPECT_EQ(c, 0);
    EXPECT_EQ(all().size(), 9u);
    /* the thread inside may call its own table again */
    Walk w{t_};
    auto reenter = [](void* argument, VX_SNAPPED_POINT*, int32_t) {
        auto* walk = static_cast<Walk*>(argument);
        const VX_POINT p{60, 60};
        walk->added = VX_ptable_add_point(walk->table, &p, nullptr, 1, 1);
    };
    EXPECT_EQ(VX_ptable_get(t_, nullptr, 0, reenter, &w), 9);
    EXPECT_EQ(w.added, 0);
}

TEST_F(PtableTest, ShapesAddTheirVertices)
{
    cltest::Shape square(ref_.p);
    ASSERT_EQ(cltest::polygon(square.p, cltest::box(10, 10, 20, 20)), 0);
    ASSERT_EQ(VX_ptable_add_shape(t_, square.p, 4), 0);
    EXPECT_EQ(all(4).size(), 4u); /* the closing vertex is the first one */
    ASSERT_EQ(VX_ptable_delete_shape(t_, square.p, 4), 0);
    EXPECT_EQ(all().size(), 0u);
    cltest::Ref other(10);
    cltest::Shape elsewhere(other.p);
    ASSERT_EQ(cltest::polygon(elsewhere.p, cltest::box(10, 10, 20, 20)), 0);
    EXPECT_EQ(VX_ptable_add_shape(t_, elsewhere.p, 1), VX_INCOMPATIBLE_COORDREFS);
    EXPECT_EQ(VX_ptable_add_shape(t_, nullptr, 1), VX_INVALID_SHAPE_OBJECT);
}

} // namespace
