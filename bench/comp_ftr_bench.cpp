/*
 * bench/comp_ftr_bench.cpp
 *    Compressed features against GEOS's WKB on the same shapes: encode and decode throughput
 *    (points per second) and bytes per point.
 *
 * NOTES
 *    Shapes are random walks from a fixed seed: lines, and rings closed back to their first
 *    point, of 10 to 10,000 vertices whose steps are 1 to 50 m long in any direction, at 1,000
 *    system units per metre. The compressed feature is encoded from and decoded into a shape
 *    record in system units (geometry only, the buffer and arrays reused as a stream reuses
 *    them); WKB is written from and read into a GEOS geometry in metres.
 *
 *    Run: build/bench/zyl_bench --benchmark_filter='Compressed|Wkb'
 *    Compare items_per_second and bytes_per_point of the Compressed* and Wkb* rows of one run.
 */
#include <benchmark/benchmark.h>

#include <geos_c.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "common/comp_ftr.h"
#include "geom/qmgeom.h"

namespace {

constexpr double kUnitsPerMetre = 1000.0;
constexpr uint32_t kSeed = 20030901;

enum ShapeKind { kLine = 0, kRing = 1 };

std::vector<POINT> random_walk(int32_t vertices, ShapeKind kind)
{
    std::mt19937 rng(kSeed + static_cast<uint32_t>(vertices) * 2 + kind);
    std::uniform_real_distribution<double> step_metres(1.0, 50.0);
    std::uniform_real_distribution<double> direction(0.0, 2.0 * M_PI);
    std::vector<POINT> points;
    double x = 5.0e8, y = 5.0e8;  // well inside the system-unit range
    const int32_t walked = kind == kRing ? vertices - 1 : vertices;
    for (int32_t i = 0; i < walked; ++i) {
        points.push_back({static_cast<int32_t>(std::lround(x)), static_cast<int32_t>(std::lround(y))});
        const double step = step_metres(rng) * kUnitsPerMetre, angle = direction(rng);
        x += step * std::cos(angle);
        y += step * std::sin(angle);
    }
    if (kind == kRing)
        points.push_back(points.front());
    return points;
}

void quiet_geos(const char*, void*) {}

/* One shape in both forms: our record with its compressed buffer, and its GEOS geometry. */
struct Sample {
    FEATURE_STRUCT* shape = nullptr;
    GEOSGeometry* geometry = nullptr;
    std::vector<unsigned char> wkb;
};

class Samples {
public:
    Samples() : geos_(GEOS_init_r())
    {
        GEOSContext_setErrorMessageHandler_r(geos_, quiet_geos, nullptr);
        GEOSContext_setNoticeMessageHandler_r(geos_, quiet_geos, nullptr);
        writer_ = GEOSWKBWriter_create_r(geos_);
        reader_ = GEOSWKBReader_create_r(geos_);
    }

    ~Samples()
    {
        for (auto& [key, sample] : samples_) {
            VXS_comp_feature_free(sample.shape);
            QmShapeFree(sample.shape);
            GEOSGeom_destroy_r(geos_, sample.geometry);
        }
        GEOSWKBWriter_destroy_r(geos_, writer_);
        GEOSWKBReader_destroy_r(geos_, reader_);
        GEOS_finish_r(geos_);
    }

    const Sample& get(ShapeKind kind, int32_t vertices)
    {
        const auto key = std::make_pair(kind, vertices);
        auto found = samples_.find(key);
        if (found == samples_.end())
            found = samples_.emplace(key, make(kind, vertices)).first;
        return found->second;
    }

    GEOSContextHandle_t geos() const { return geos_; }
    GEOSWKBWriter* writer() const { return writer_; }
    GEOSWKBReader* reader() const { return reader_; }

private:
    Sample make(ShapeKind kind, int32_t vertices)
    {
        const std::vector<POINT> points = random_walk(vertices, kind);
        Sample s;
        QmShapeCreate(nullptr, &s.shape);
        QmsShapeAllocate(s.shape, vertices, 0, 0);
        s.shape->numofpts = vertices;
        s.shape->entity = kind == kRing ? QM_ENTITY_AREA : QM_ENTITY_LINE;
        std::memcpy(s.shape->points, points.data(), sizeof(POINT) * points.size());
        VXS_comp_feature_alloc(s.shape, vertices, 0, 0);
        VXS_feature_compress(s.shape, 0);

        GEOSCoordSequence* seq = GEOSCoordSeq_create_r(geos_, static_cast<unsigned>(vertices), 2);
        for (int32_t i = 0; i < vertices; ++i)
            GEOSCoordSeq_setXY_r(geos_, seq, static_cast<unsigned>(i), points[i].x / kUnitsPerMetre,
                                 points[i].y / kUnitsPerMetre);
        s.geometry = kind == kRing ? GEOSGeom_createPolygon_r(geos_, GEOSGeom_createLinearRing_r(geos_, seq), nullptr, 0)
                                   : GEOSGeom_createLineString_r(geos_, seq);
        size_t size = 0;
        unsigned char* bytes = GEOSWKBWriter_write_r(geos_, writer_, s.geometry, &size);
        s.wkb.assign(bytes, bytes + size);
        GEOSFree_r(geos_, bytes);
        return s;
    }

    GEOSContextHandle_t geos_;
    GEOSWKBWriter* writer_;
    GEOSWKBReader* reader_;
    std::map<std::pair<ShapeKind, int32_t>, Sample> samples_;
};

Samples& samples()
{
    static Samples all;
    return all;
}

void report(benchmark::State& state, int32_t vertices, size_t bytes)
{
    state.SetItemsProcessed(state.iterations() * vertices);
    state.counters["bytes_per_point"] = static_cast<double>(bytes) / vertices;
}

void BM_CompressedEncode(benchmark::State& state)
{
    const auto kind = static_cast<ShapeKind>(state.range(0));
    const auto vertices = static_cast<int32_t>(state.range(1));
    FEATURE_STRUCT* shape = samples().get(kind, vertices).shape;
    for (auto _ : state) {
        if (VXS_feature_compress(shape, 0) != 0)
            state.SkipWithError("encode failed");
        benchmark::DoNotOptimize(shape->data);
    }
    report(state, vertices, static_cast<size_t>(VXS_get_compressed_buffer_size(shape)));
}

void BM_CompressedDecode(benchmark::State& state)
{
    const auto kind = static_cast<ShapeKind>(state.range(0));
    const auto vertices = static_cast<int32_t>(state.range(1));
    const FEATURE_STRUCT* source = samples().get(kind, vertices).shape;
    const int32_t size = VXS_get_compressed_buffer_size(source);
    FEATURE_STRUCT* target = nullptr;
    QmShapeCreate(nullptr, &target);
    VXS_comp_feature_alloc_by_size(target, 0, size);
    std::memcpy(target->data, source->data, static_cast<size_t>(size));
    target->numofpts = vertices;
    target->entity = source->entity;
    for (auto _ : state) {
        if (VXS_feature_uncompress_received(1, target, size) != 0)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(target->points);
    }
    report(state, vertices, static_cast<size_t>(size));
    VXS_comp_feature_free(target);
    QmShapeFree(target);
}

void BM_WkbWrite(benchmark::State& state)
{
    const auto kind = static_cast<ShapeKind>(state.range(0));
    const auto vertices = static_cast<int32_t>(state.range(1));
    Samples& all = samples();
    const Sample& sample = all.get(kind, vertices);
    for (auto _ : state) {
        size_t size = 0;
        unsigned char* bytes = GEOSWKBWriter_write_r(all.geos(), all.writer(), sample.geometry, &size);
        benchmark::DoNotOptimize(bytes);
        GEOSFree_r(all.geos(), bytes);
    }
    report(state, vertices, sample.wkb.size());
}

void BM_WkbRead(benchmark::State& state)
{
    const auto kind = static_cast<ShapeKind>(state.range(0));
    const auto vertices = static_cast<int32_t>(state.range(1));
    Samples& all = samples();
    const Sample& sample = all.get(kind, vertices);
    for (auto _ : state) {
        GEOSGeometry* g = GEOSWKBReader_read_r(all.geos(), all.reader(), sample.wkb.data(), sample.wkb.size());
        if (!g)
            state.SkipWithError("WKB read failed");
        benchmark::DoNotOptimize(g);
        GEOSGeom_destroy_r(all.geos(), g);
    }
    report(state, vertices, sample.wkb.size());
}

void shape_sizes(benchmark::internal::Benchmark* b)
{
    for (int64_t kind : {kLine, kRing})
        for (int64_t vertices : {10, 100, 1000, 10000})
            b->Args({kind, vertices});
    b->ArgNames({"ring", "vertices"});
}

}  // namespace

BENCHMARK(BM_CompressedEncode)->Apply(shape_sizes);
BENCHMARK(BM_WkbWrite)->Apply(shape_sizes);
BENCHMARK(BM_CompressedDecode)->Apply(shape_sizes);
BENCHMARK(BM_WkbRead)->Apply(shape_sizes);
