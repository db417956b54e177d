/*
 * bench/geom_relate_bench.cpp
 *    Spatial-filter tests of the geometry library against unprepared GEOS on the same pairs:
 *    filters of 5 (a box), 100, 1,000 and 10,000 vertices against points, 20-point lines and
 *    50-point polygons, for SM_AI, SM_AI_NO_ET, SM_LCROSS, SM_COMMON, SM_SC and SM_CP.
 *    Also area, length and envelope per second, and the build of a box filter's shape
 *    (box_filter_shape: QmShapeGeneratePolygon of the five corner points a client sends with
 *    every box query, verified, against GEOS making the same polygon and asking isValid).
 *
 * NOTES
 *    Both sides convert the filter once, before the clock starts: ours prepares it in a search
 *    specification (QmsSrchComp, called as the searches call it), the peer makes its GEOS
 *    geometry. Per test both take the feature as a shape record: ours does what QmsSrchComp does
 *    (the edge index, a GEOS geometry of the feature when needed), the peer builds the feature's
 *    GEOS geometry from its points and asks the unprepared GEOS predicate (contains, intersects,
 *    crosses, or a relate pattern for the others).
 *
 *    The features are drawn at random and sorted by GEOS into known proportions: lines and
 *    polygons 30 % inside the filter, 30 % across its boundary, 30 % outside it (inside its
 *    envelope where there is room) and 10 % sharing a piece of a filter edge; points 45 % inside,
 *    45 % outside, 10 % on a filter vertex. The pair runs in interleaved rounds
 *    (bench/interleave.h) over the same features; ours_us and peer_us are the medians per test
 *    (thread CPU time, so that the load of a shared machine counts less),
 *    peer_over_ours the speed-up, hits_ours and hits_peer the answers (equal when both agree).
 */
#include <benchmark/benchmark.h>

#include <geos_c.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "bench/interleave.h"
#include "geom/qmgeom.h"

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr int kFeatures = 600;  // per kind and filter

void quiet(const char*, void*) {}

GEOSContextHandle_t geos()
{
    static GEOSContextHandle_t h = [] {
        GEOSContextHandle_t c = GEOS_init_r();
        GEOSContext_setErrorMessageHandler_r(c, quiet, nullptr);
        GEOSContext_setNoticeMessageHandler_r(c, quiet, nullptr);
        return c;
    }();
    return h;
}

struct GeomFree {
    void operator()(GEOSGeometry* g) const { GEOSGeom_destroy_r(geos(), g); }
};
using Geom = std::unique_ptr<GEOSGeometry, GeomFree>;

// The peer's conversion of a one-part shape record (a point, a line, an area of one ring).
Geom to_geos(const FEATURE_STRUCT* s)
{
    GEOSContextHandle_t h = geos();
    auto n = static_cast<unsigned>(s->numofpts);
    GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, n, 2);
    for (unsigned i = 0; i < n; ++i) GEOSCoordSeq_setXY_r(h, seq, i, s->points[i].x, s->points[i].y);
    switch (QM_ENTITY_KIND(s->entity)) {
    case QM_ENTITY_POINT: return Geom(GEOSGeom_createPoint_r(h, seq));
    case QM_ENTITY_AREA: return Geom(GEOSGeom_createPolygon_r(h, GEOSGeom_createLinearRing_r(h, seq), nullptr, 0));
    default: return Geom(GEOSGeom_createLineString_r(h, seq));
    }
}

struct PreparedFree {
    void operator()(const GEOSPreparedGeometry* g) const { GEOSPreparedGeom_destroy_r(geos(), g); }
};

struct ShapeFree {
    void operator()(FEATURE_STRUCT* s) const { QmShapeFree(s); }
};
using Shape = std::unique_ptr<FEATURE_STRUCT, ShapeFree>;

Shape new_shape()
{
    FEATURE_STRUCT* s = nullptr;
    QmShapeCreate(nullptr, &s);
    return Shape(s);
}

// A star-shaped ring of n vertices around (cx, cy), radius between r/2 and r (closed).
std::vector<VX_POINT> star(int n, double cx, double cy, double r, std::mt19937& rng)
{
    std::uniform_real_distribution<double> d(0.5, 1.0);
    std::vector<VX_POINT> v;
    for (int i = 0; i < n; ++i) {
        double a = 2 * pi * i / n, rr = r * d(rng);
        v.push_back({std::round(cx + rr * std::cos(a)), std::round(cy + rr * std::sin(a))});
    }
    v.push_back(v.front());
    return v;
}

enum Kind { kPoint, kLine, kPolygon };
enum Class { kInside, kAcross, kOutside, kSharing };

// The peer's answer for each method, by unprepared GEOS.
bool geos_test(int32_t method, const GEOSGeometry* f, const GEOSGeometry* s, int skind)
{
    GEOSContextHandle_t h = geos();
    switch (method) {
    case SM_SC: return GEOSContains_r(h, f, s) == 1;
    case SM_CP: return GEOSIntersects_r(h, f, s) == 1;
    case SM_LCROSS: return GEOSCrosses_r(h, f, s) == 1;
    case SM_AI: return GEOSRelatePattern_r(h, f, s, "T********") == 1;
    case SM_AI_NO_ET: return GEOSRelatePattern_r(h, f, s, "T***F****") == 1;
    default:  // SM_COMMON: the filter's boundary and the feature's linework share a line piece
        if (skind == kPoint) return false;
        return GEOSRelatePattern_r(h, f, s, skind == kLine ? "***1*****" : "****1****") == 1;
    }
}

class Case {
public:
    Case(int vertices, Kind kind) : kind_(kind), rng_(7u + unsigned(vertices) * 3 + kind)
    {
        filter_ = new_shape();
        if (vertices == 5) {
            QmShapeGenerateRectangle(100000, 100000, 900000, 900000, filter_.get());
        } else {
            auto f = star(vertices, 500000, 500000, 400000, rng_);
            QmShapeGeneratePolygon(static_cast<int32_t>(f.size()), 1, nullptr, f.data(), nullptr, nullptr, filter_.get());
        }
        filter_geom_ = to_geos(filter_.get());
        prepared_.reset(GEOSPrepare_r(geos(), filter_geom_.get()));
        fill();
        std::shuffle(features_.begin(), features_.end(), rng_);
    }

    const FEATURE_STRUCT* filter() const { return filter_.get(); }
    const GEOSGeometry* filter_geom() const { return filter_geom_.get(); }
    const std::vector<Shape>& features() const { return features_; }
    Kind kind() const { return kind_; }

private:
    Kind kind_;
    std::mt19937 rng_;
    Shape filter_;
    Geom filter_geom_;
    std::unique_ptr<const GEOSPreparedGeometry, PreparedFree> prepared_;
    std::vector<Shape> features_;

    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }

    const POINT& filter_vertex(int i) const { return filter_->points[i]; }
    int filter_edges() const { return filter_->numofpts - 1; }

    Shape make(Class c)
    {
        Shape s = new_shape();
        std::vector<VX_POINT> v;
        int32_t rc = -1;
        if (c == kSharing || (kind_ == kPoint && c == kAcross)) {
            v = sharing();
        } else {
            VX_POINT p{std::round(uniform(50000, 950000)), std::round(uniform(50000, 950000))};
            if (c == kAcross) {  // near a filter vertex
                const POINT& q = filter_vertex(int(uniform(0, filter_edges())));
                p = {q.x + std::round(uniform(-3000, 3000)), q.y + std::round(uniform(-3000, 3000))};
            }
            if (kind_ == kPoint) v = {p};
            if (kind_ == kLine) {
                v = {p};
                for (int k = 1; k < 20; ++k) v.push_back({v.back().x + std::round(uniform(-2000, 2000)), v.back().y + std::round(uniform(-2000, 2000))});
            }
            if (kind_ == kPolygon) v = star(50, p.x, p.y, 3000, rng_);
        }
        if (v.empty()) return nullptr;
        if (kind_ == kPoint) rc = QmShapeGeneratePoint(1, v.data(), nullptr, nullptr, s.get());
        if (kind_ == kLine) rc = QmShapeGenerateLine(int32_t(v.size()), 1, nullptr, v.data(), nullptr, nullptr, s.get());
        if (kind_ == kPolygon) rc = QmShapeGeneratePolygon(int32_t(v.size()), 1, nullptr, v.data(), nullptr, nullptr, s.get());
        return rc == 0 ? std::move(s) : nullptr;
    }

    // A feature on a piece of a filter edge: a filter vertex for points; for lines the piece and
    // a walk away from it; for polygons the piece closed by an arc on the filter's outside.
    std::vector<VX_POINT> sharing()
    {
        int e = int(uniform(0, filter_edges()));
        const POINT& a = filter_vertex(e);
        const POINT& b = filter_vertex(e + 1);
        if (kind_ == kPoint) return {{double(a.x), double(a.y)}};
        VX_POINT p{double(a.x), double(a.y)}, q{double(b.x), double(b.y)};
        double dx = q.x - p.x, dy = q.y - p.y, len = std::hypot(dx, dy);
        if (len > 6000 && (dx == 0 || dy == 0)) {  // a long axis edge (the box): a piece of it
            double t = std::round(uniform(0, len - 6000));
            p = {p.x + dx / len * t, p.y + dy / len * t};
            q = {p.x + dx / len * 6000, p.y + dy / len * 6000};
            dx = q.x - p.x, dy = q.y - p.y, len = 6000;
        }
        double nx = -dy / len, ny = dx / len;  // the side away from the filter
        Shape probe = new_shape();
        VX_POINT m{std::round((p.x + q.x) / 2 + nx * 2), std::round((p.y + q.y) / 2 + ny * 2)};
        QmShapeGeneratePoint(1, &m, nullptr, nullptr, probe.get());
        Geom pm = to_geos(probe.get());
        if (GEOSIntersects_r(geos(), filter_geom_.get(), pm.get()) == 1) nx = -nx, ny = -ny;
        if (kind_ == kLine) {
            std::vector<VX_POINT> v{p, q};
            for (int k = 2; k < 20; ++k)
                v.push_back({v.back().x + std::round(nx * 500 + uniform(-500, 500)), v.back().y + std::round(ny * 500 + uniform(-500, 500))});
            return v;
        }
        std::vector<VX_POINT> v{q, p};
        for (int k = 1; k < 48; ++k) {  // half an ellipse from p back to q, outside the edge
            double a2 = pi * k / 48, along = (1 - std::cos(a2)) / 2, out = std::sin(a2) * std::min(len / 2, 3000.0);
            v.push_back({std::round(p.x + dx * along + nx * out), std::round(p.y + dy * along + ny * out)});
        }
        v.push_back(q);
        return v;
    }

    // The class of a drawn feature by GEOS (prepared, to keep the set-up short); only the
    // features drawn to share an edge are asked for the full relation.
    Class classify(const FEATURE_STRUCT* s, Class drawn)
    {
        Geom g = to_geos(s);
        GEOSContextHandle_t h = geos();
        if (drawn == kSharing) return geos_test(SM_COMMON, filter_geom_.get(), g.get(), kind_) ? kSharing : kOutside;
        if (GEOSPreparedContains_r(h, prepared_.get(), g.get()) == 1) return kInside;
        if (GEOSPreparedIntersects_r(h, prepared_.get(), g.get()) == 1) return kAcross;
        return kOutside;
    }

    void fill()
    {
        const int share = kFeatures / 10, part = (kFeatures - share) / 3;
        std::map<Class, int> want = kind_ == kPoint  // a point on a filter vertex is "across"
            ? std::map<Class, int>{{kInside, (kFeatures - share) / 2}, {kOutside, (kFeatures - share) / 2}, {kAcross, share}}
            : std::map<Class, int>{{kInside, part}, {kAcross, part}, {kOutside, part}, {kSharing, share}};
        for (auto& [c, n] : want) {
            for (long tries = 0; n > 0 && tries < 200000; ++tries) {
                Shape s = make(c);
                if (s && classify(s.get(), c) == c) {
                    features_.push_back(std::move(s));
                    --n;
                }
            }
        }
    }
};

const Case& data(int vertices, Kind kind)
{
    static std::map<std::pair<int, int>, std::unique_ptr<Case>> cases;
    auto& c = cases[{vertices, kind}];
    if (!c) c = std::make_unique<Case>(vertices, kind);
    return *c;
}

// Tests a round runs a side: fewer for large filters, whose unprepared tests take milliseconds.
int64_t tests_per_round(int vertices)
{
    return vertices <= 100 ? 600 : vertices <= 1000 ? 300 : 60;
}

void filters(benchmark::State& state)
{
    auto method = static_cast<int32_t>(state.range(0));
    auto vertices = static_cast<int>(state.range(1));
    const Case& c = data(vertices, static_cast<Kind>(state.range(2)));
    const auto& fs = c.features();
    if (fs.size() != size_t(kFeatures)) {
        state.SkipWithError("feature classes not filled");
        return;
    }
    QM_SEARCH_SPEC spec{};
    spec.shape = const_cast<FEATURE_STRUCT*>(c.filter());
    VX_CBM_INFO scratch{};  // as the searches call it: a mask slot and a scratch, no masks
    int32_t mask = 0;
    QmsSrchComp(&spec, fs[0].get(), method, &mask, &scratch, 0);  // prepared before the clock
    size_t mine = 0, theirs = 0;
    int64_t hits_ours = 0, hits_peer = 0;
    bench::interleaved(
        state, tests_per_round(vertices),
        [&](int64_t n) {
            for (int64_t i = 0; i < n; ++i, mine = (mine + 1) % fs.size())
                hits_ours += QmsSrchComp(&spec, fs[mine].get(), method, &mask, &scratch, 0) == 0;
            return true;
        },
        [&](int64_t n) {
            for (int64_t i = 0; i < n; ++i, theirs = (theirs + 1) % fs.size()) {
                Geom g = to_geos(fs[theirs].get());
                hits_peer += geos_test(method, c.filter_geom(), g.get(), c.kind());
            }
            return true;
        },
        0, bench::Clock::thread_cpu);
    QmsSearchSpecFree(&spec);
    state.counters["hits_ours"] = double(hits_ours);
    state.counters["hits_peer"] = double(hits_peer);
}

void args(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"method", "vertices", "kind"});
    for (int m : {SM_AI, SM_AI_NO_ET, SM_LCROSS, SM_COMMON, SM_SC, SM_CP})
        for (int v : {5, 100, 1000, 10000})
            for (int k : {kPoint, kLine, kPolygon}) b->Args({m, v, k});
}

void measures(benchmark::State& state)
{
    const auto& fs = data(1000, static_cast<Kind>(state.range(0))).features();
    size_t i = 0;
    for (auto _ : state) {
        FEATURE_STRUCT* s = fs[i].get();
        QmsShapeArea(s);
        QmsShapeLength(s);
        QmsNvelop(s);
        benchmark::DoNotOptimize(s->area + s->len);
        i = (i + 1) % fs.size();
    }
    state.SetItemsProcessed(state.iterations());
}

void box_filter_shape(benchmark::State& state)
{
    const VX_POINT ring[5] = {{10.25, 20.5}, {13.5, 20.5}, {13.5, 23.75}, {10.25, 23.75}, {10.25, 20.5}};
    FEATURE_STRUCT* shape = nullptr;
    if (QmShapeCreate(nullptr, &shape) != 0) {
        state.SkipWithError("no shape");
        return;
    }
    int64_t failed = 0, valid = 0;
    bench::interleaved(
        state, 2000,
        [&](int64_t n) {
            for (int64_t i = 0; i < n; ++i)
                failed += QmShapeGeneratePolygon(5, 1, nullptr, ring, nullptr, nullptr, shape) != 0;
            return true;
        },
        [&](int64_t n) {
            for (int64_t i = 0; i < n; ++i) {
                GEOSCoordSequence* seq = GEOSCoordSeq_create_r(geos(), 5, 2);
                for (unsigned k = 0; k < 5; ++k) GEOSCoordSeq_setXY_r(geos(), seq, k, ring[k].x, ring[k].y);
                Geom g(GEOSGeom_createPolygon_r(geos(), GEOSGeom_createLinearRing_r(geos(), seq), nullptr, 0));
                valid += GEOSisValid_r(geos(), g.get()) == 1;
            }
            return true;
        },
        0, bench::Clock::thread_cpu);
    QmShapeFree(shape);
    state.counters["failed_ours"] = double(failed);
    state.counters["valid_peer"] = double(valid);
}

BENCHMARK(filters)->Apply(args)->Iterations(9)->UseRealTime();
BENCHMARK(measures)->ArgName("kind")->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(box_filter_shape)->Iterations(9)->UseRealTime();

}  // namespace
