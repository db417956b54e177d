/*
 * bench/geom_relate_bench.cpp
 *    Spatial-filter tests of the geometry library: a 1,000-vertex polygon filter against 100,000
 *    points, 20-point lines and 50-point polygons, for SM_AI, SM_AI_NO_ET, SM_LCROSS, SM_COMMON,
 *    SM_SC and SM_CP; the prepared path (QmsSrchComp with one search specification for the whole
 *    run, called as the searches call it) against the unprepared one (the pairwise calls, which
 *    convert the filter for every test).
 *    Also area, length and envelope per second. Items per second = tests (or measures) per second.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "geom/qmgeom.h"

namespace {

constexpr int feature_count = 100000;
constexpr double pi = 3.14159265358979323846;

FEATURE_STRUCT* make_shape()
{
    FEATURE_STRUCT* s = nullptr;
    QmShapeCreate(nullptr, &s);
    return s;
}

// A star-shaped polygon of n vertices around (cx, cy), radius between r/2 and r.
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

struct Data {
    FEATURE_STRUCT* filter = nullptr;
    std::vector<FEATURE_STRUCT*> points, lines, polys;
    Data()
    {
        std::mt19937 rng(7);
        filter = make_shape();
        auto f = star(1000, 500000, 500000, 400000, rng);
        QmShapeGeneratePolygon(static_cast<int32_t>(f.size()), 1, nullptr, f.data(), nullptr, nullptr, filter);
        std::uniform_real_distribution<double> where(0, 1000000), step(-2000, 2000);
        for (int i = 0; i < feature_count; ++i) {
            VX_POINT p{std::round(where(rng)), std::round(where(rng))};
            FEATURE_STRUCT* s = make_shape();
            QmShapeGeneratePoint(1, &p, nullptr, nullptr, s);
            points.push_back(s);
            std::vector<VX_POINT> l{p};
            for (int k = 1; k < 20; ++k)
                l.push_back({std::max(0.0, std::round(l.back().x + step(rng))), std::max(0.0, std::round(l.back().y + step(rng)))});
            s = make_shape();
            QmShapeGenerateLine(20, 1, nullptr, l.data(), nullptr, nullptr, s);
            lines.push_back(s);
            auto poly = star(50, p.x + 3000, p.y + 3000, 3000, rng);
            s = make_shape();
            QmShapeGeneratePolygon(51, 1, nullptr, poly.data(), nullptr, nullptr, s);
            polys.push_back(s);
        }
    }
    ~Data()
    {
        QmShapeFree(filter);
        for (auto* v : {&points, &lines, &polys})
            for (FEATURE_STRUCT* s : *v) QmShapeFree(s);
    }
};

Data& data()
{
    static Data d;
    return d;
}

const std::vector<FEATURE_STRUCT*>& features(int kind)
{
    return kind == 0 ? data().points : kind == 1 ? data().lines : data().polys;
}

void prepared(benchmark::State& state)
{
    auto method = static_cast<int32_t>(state.range(0));
    const auto& fs = features(static_cast<int>(state.range(1)));
    QM_SEARCH_SPEC spec{};
    spec.shape = data().filter;
    size_t i = 0;
    int64_t hits = 0;
    VX_CBM_INFO scratch{};  // as the searches call it: a mask slot and a scratch, no masks
    int32_t mask = 0;
    for (auto _ : state) {
        hits += QmsSrchComp(&spec, fs[i], method, &mask, &scratch, 0) == 0;
        i = (i + 1) % fs.size();
    }
    QmsSearchSpecFree(&spec);
    state.SetItemsProcessed(state.iterations());
    state.counters["hits"] = static_cast<double>(hits);
}

// The unprepared path: the pairwise calls convert and test the whole filter each time.
int32_t unprepared_test(int32_t method, const FEATURE_STRUCT* f, const FEATURE_STRUCT* s)
{
    switch (method) {
    case SM_SC:
        return QmShapeIsContaining(f, s);
    case SM_CP:
        return QmShapeIsDisjoint(f, s) == 0;
    case SM_LCROSS:
        return QmShapeIsCrossing(f, s);
    default: {
        int32_t m[3][3], mask;
        if (QmShapeFindRelation(f, s, m, &mask) != 0) return 0;
        if (method == SM_COMMON) return m[1][QM_ENTITY_KIND(s->entity) == QM_ENTITY_AREA ? 1 : 0] == 1;
        return m[0][0] >= 0 && (method != SM_AI_NO_ET || m[1][1] < 0);
    }
    }
}

void unprepared(benchmark::State& state)
{
    auto method = static_cast<int32_t>(state.range(0));
    const auto& fs = features(static_cast<int>(state.range(1)));
    size_t i = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        hits += unprepared_test(method, data().filter, fs[i]);
        i = (i + 1) % fs.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["hits"] = static_cast<double>(hits);
}

void args(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"method", "kind"});
    for (int m : {SM_AI, SM_AI_NO_ET, SM_LCROSS, SM_COMMON, SM_SC, SM_CP})
        for (int k : {0, 1, 2}) b->Args({m, k});
}

void measures(benchmark::State& state)
{
    const auto& fs = features(static_cast<int>(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        FEATURE_STRUCT* s = fs[i];
        QmsShapeArea(s);
        QmsShapeLength(s);
        QmsNvelop(s);
        benchmark::DoNotOptimize(s->area + s->len);
        i = (i + 1) % fs.size();
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(prepared)->Apply(args);
BENCHMARK(unprepared)->Apply(args);
BENCHMARK(measures)->ArgName("kind")->Arg(0)->Arg(1)->Arg(2);

}  // namespace
