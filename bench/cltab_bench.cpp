/*
 * bench/cltab_bench.cpp
 *    The client's in-memory tables against GEOS's STRtree over the same data, in interleaved
 *    rounds (interleave.h, thread CPU time):
 *
 *    ShapeTableSearch/method/per10k     100,000 20-vertex polygons; searches with square boxes
 *                                       selecting 1, 100 or 1000 in 10,000 (0.01%, 1%, 10%) of
 *                                       the extent, by SM_ENVP or SM_CP (intersects); the peer
 *                                       queries the STRtree and, for intersects, tests each
 *                                       candidate against the prepared box
 *    PointTableSnap                     1,000,000 points, snaps within a radius; the peer asks
 *                                       the STRtree for the nearest neighbour and keeps it when
 *                                       it lies within the radius
 *
 *    Counters: microseconds per search or snap of each side and their ratios; a side's count of
 *    found shapes or snapped points must equal the other's, or the pair fails.
 */
#include <benchmark/benchmark.h>
#include <geos_c.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "bench/interleave.h"
#include "client/clnt.h"
#include "vx_constants.h"
#include "vx_memtables.h"
#include "vx_shape.h"

namespace {

constexpr double kExtent = 1000.0;
constexpr int kPolygons = 100000;
constexpr int kVertices = 20;
constexpr int kPoints = 1000000;

// The tables need an open connection in the process: a token on the client's list, taken off
// before the library's own clean-up at the end would take it for a connection record.
struct Token {
    int value = 0;
    Token() { connection_list_add(&value); }
    ~Token() { connection_list_remove(&value); }
};

void open_token()
{
    static Token token;
}

void ignore_item(void*, void*) {}

// The tree builds itself at its first query: made before the timing starts.
void build_tree(GEOSContextHandle_t h, GEOSSTRtree* tree)
{
    GEOSGeometry* probe = GEOSGeom_createPointFromXY_r(h, -1, -1);
    GEOSSTRtree_query_r(h, tree, probe, ignore_item, nullptr);
    GEOSGeom_destroy_r(h, probe);
}

// What both sides of a pair share: a reference of units 1000 over the extent, GEOS and its tree.
struct Sides {
    VX_COORDREF ref = nullptr;
    GEOSContextHandle_t h = nullptr;
    GEOSSTRtree* tree = nullptr;
    std::vector<GEOSGeometry*> geoms;
    const VX_ENVELOPE extent{0, 0, kExtent, kExtent};

    Sides()
    {
        open_token();
        h = GEOS_init_r();
        VX_coordref_create(&ref);
        VX_coordref_set_xy(ref, 0, 0, 1000);
        tree = GEOSSTRtree_create_r(h, 10);
    }
};

struct Polygons : Sides {
    VX_STABLE table = nullptr;

    Polygons()
    {
        VX_stable_create(&extent, ref, &table);
        std::mt19937 rng(57);
        std::uniform_real_distribution<double> at(5, kExtent - 5), radius(0.5, 2.0);
        VX_SHAPE s = nullptr;
        VX_shape_create(ref, &s);
        std::vector<VX_POINT> pts(kVertices + 1);
        for (int i = 0; i < kPolygons; ++i) {
            const double cx = at(rng), cy = at(rng), r = radius(rng);
            GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, kVertices + 1, 2);
            for (int k = 0; k <= kVertices; ++k) {
                const double a = 2 * M_PI * (k % kVertices) / kVertices;
                // on the table's system-unit grid, so both sides test the same vertices
                pts[size_t(k)] = {std::round((cx + r * std::cos(a)) * 1000) / 1000,
                                  std::round((cy + r * std::sin(a)) * 1000) / 1000};
                GEOSCoordSeq_setXY_r(h, seq, unsigned(k), pts[size_t(k)].x, pts[size_t(k)].y);
            }
            VX_shape_generate_polygon(kVertices + 1, 1, nullptr, pts.data(), nullptr, nullptr, s);
            VX_stable_add_shape(table, s, i + 1, nullptr);
            GEOSGeometry* g = GEOSGeom_createPolygon_r(h, GEOSGeom_createLinearRing_r(h, seq),
                                                       nullptr, 0);
            geoms.push_back(g);
            GEOSSTRtree_insert_r(h, tree, g, g);
        }
        VX_shape_free(s);
        build_tree(h, tree);
    }
};

Polygons& polygons()
{
    static Polygons* p = new Polygons; // kept to the process's end
    return *p;
}

struct Box {
    double x0, y0, x1, y1;
};

std::vector<Box> boxes(double fraction, int n)
{
    const double side = std::sqrt(fraction) * kExtent;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> at(0, kExtent - side);
    std::vector<Box> out;
    for (int i = 0; i < n; ++i) {
        // on the system-unit grid, as the table's own boxes are
        const double x = std::round(at(rng) * 1000) / 1000, y = std::round(at(rng) * 1000) / 1000;
        const double s = std::round(side * 1000) / 1000;
        out.push_back({x, y, x + s, y + s});
    }
    return out;
}

int32_t count_shape(void* arg, VX_SHAPE, int32_t, void*, int16_t, int32_t*)
{
    ++*static_cast<int64_t*>(arg);
    return 1;
}

struct PeerQuery {
    GEOSContextHandle_t h;
    const GEOSPreparedGeometry* prepared; // null: envelopes only
    int64_t found = 0;
};

void peer_candidate(void* item, void* arg)
{
    auto* q = static_cast<PeerQuery*>(arg);
    if (q->prepared == nullptr ||
        GEOSPreparedIntersects_r(q->h, q->prepared, static_cast<GEOSGeometry*>(item)) == 1)
        ++q->found;
}

void ShapeTableSearch(benchmark::State& state)
{
    Polygons& p = polygons();
    const int32_t method = int32_t(state.range(0));
    const double fraction = double(state.range(1)) / 10000.0;
    const int ops = fraction >= 0.1 ? 20 : fraction >= 0.01 ? 200 : 2000;
    const std::vector<Box> qs = boxes(fraction, ops);
    int64_t ours_found = 0, peer_found = 0;
    VX_SHAPE filter_shape = nullptr;
    VX_shape_create(p.ref, &filter_shape);
    bench::Side ours = [&](int64_t n) {
        int64_t found = 0;
        for (int64_t i = 0; i < n; ++i) {
            const Box& b = qs[size_t(i)];
            const VX_ENVELOPE e{b.x0, b.y0, b.x1, b.y1};
            VX_shape_generate_rectangle(&e, filter_shape);
            VX_FILTER f{};
            f.filter_type = VX_SHAPE_FILTER;
            f.filter.shape = filter_shape;
            f.method = method;
            f.truth = 1;
            if (VX_stable_search(p.table, 1, &f, count_shape, &found) != 0)
                return false;
        }
        ours_found = found;
        return true;
    };
    bench::Side peer = [&](int64_t n) {
        int64_t found = 0;
        for (int64_t i = 0; i < n; ++i) {
            const Box& b = qs[size_t(i)];
            GEOSGeometry* box = GEOSGeom_createRectangle_r(p.h, b.x0, b.y0, b.x1, b.y1);
            const GEOSPreparedGeometry* prep =
                method == SM_ENVP ? nullptr : GEOSPrepare_r(p.h, box);
            PeerQuery q{p.h, prep};
            GEOSSTRtree_query_r(p.h, p.tree, box, peer_candidate, &q);
            found += q.found;
            if (prep != nullptr)
                GEOSPreparedGeom_destroy_r(p.h, prep);
            GEOSGeom_destroy_r(p.h, box);
        }
        peer_found = found;
        return true;
    };
    bench::interleaved(state, ops, ours, peer, 0, bench::Clock::thread_cpu);
    VX_shape_free(filter_shape);
    state.counters["found_per_search"] = double(ours_found) / ops;
    if (ours_found != peer_found)
        state.SkipWithError("the two sides found different shapes");
}
BENCHMARK(ShapeTableSearch)
    ->ArgsProduct({{SM_ENVP, SM_CP}, {1, 100, 1000}})
    ->ArgNames({"method", "per10k"})
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond);

struct Points : Sides {
    VX_PTABLE table = nullptr;

    Points()
    {
        VX_ptable_create(&extent, ref, &table);
        std::mt19937 rng(58);
        std::uniform_int_distribution<int> at(0, int(kExtent * 1000));
        std::vector<VX_POINT> pts;
        for (int i = 0; i < kPoints; ++i) {
            const VX_POINT q{at(rng) / 1000.0, at(rng) / 1000.0};
            pts.push_back(q);
            GEOSGeometry* g = GEOSGeom_createPointFromXY_r(h, q.x, q.y);
            geoms.push_back(g);
            GEOSSTRtree_insert_r(h, tree, g, g);
        }
        VX_ptable_add_point(table, pts.data(), nullptr, kPoints, 1);
        build_tree(h, tree);
    }
};

Points& points()
{
    static Points* p = new Points;
    return *p;
}

int peer_distance(const void* a, const void* b, double* d, void* h)
{
    return GEOSDistance_r(static_cast<GEOSContextHandle_t>(h), static_cast<const GEOSGeometry*>(a),
                          static_cast<const GEOSGeometry*>(b), d);
}

void PointTableSnap(benchmark::State& state)
{
    Points& p = points();
    const double radius = double(state.range(0)) / 10.0;
    const int ops = 20000;
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> at(0, kExtent);
    std::vector<VX_POINT> qs;
    for (int i = 0; i < ops; ++i)
        qs.push_back({at(rng), at(rng)});
    int64_t ours_snapped = 0, peer_snapped = 0;
    bench::Side ours = [&](int64_t n) {
        int64_t snapped = 0;
        for (int64_t i = 0; i < n; ++i) {
            VX_SNAPPED_POINT s{};
            const int32_t rc = VX_ptable_snap(p.table, qs[size_t(i)], 0, radius, 0, &s, 0);
            if (rc < 0)
                return false;
            snapped += rc;
        }
        ours_snapped = snapped;
        return true;
    };
    bench::Side peer = [&](int64_t n) {
        int64_t snapped = 0;
        for (int64_t i = 0; i < n; ++i) {
            GEOSGeometry* q = GEOSGeom_createPointFromXY_r(p.h, qs[size_t(i)].x, qs[size_t(i)].y);
            const void* nearest = GEOSSTRtree_nearest_generic_r(p.h, p.tree, q, q,
                                                                peer_distance, p.h);
            double d = 0;
            if (nearest != nullptr &&
                GEOSDistance_r(p.h, static_cast<const GEOSGeometry*>(nearest), q, &d) == 1 &&
                d <= radius)
                ++snapped;
            GEOSGeom_destroy_r(p.h, q);
        }
        peer_snapped = snapped;
        return true;
    };
    bench::interleaved(state, ops, ours, peer, 0, bench::Clock::thread_cpu);
    state.counters["snapped_share"] = double(ours_snapped) / ops;
    // the two sides may differ by points at the radius itself (system units against doubles)
    if (std::llabs(ours_snapped - peer_snapped) > ops / 1000)
        state.SkipWithError("the two sides snapped different numbers of points");
}
BENCHMARK(PointTableSnap)->Arg(5)->Arg(20)->ArgName("radius_x10")->Iterations(5)->Unit(
    benchmark::kMillisecond);

} // namespace
