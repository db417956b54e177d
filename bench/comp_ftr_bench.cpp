/*
 * bench/comp_ftr_bench.cpp
 *    Compressed features against GEOS's WKB on the same shapes of a map: encode and decode
 *    throughput (points per second), and bytes per point of our form, of WKB and of a plain
 *    delta-and-varint form at the same precision.
 *
 * NOTES
 *    Families of shapes a user has, placed at random in a 100 km square: buildings (rectangles
 *    and L shapes of 10 to 30 m sides), parcels (250 m, sides split at fence posts), districts
 *    (2.5 km, 240 vertices), regions (25 km, 2,400 vertices) and lines of 100 m segments; each at
 *    1 mm (1,000 system units per metre) and 1 cm (100 units per metre). Our size counts the
 *    buffer and the 4-byte point count that travels beside it. The delta-and-varint form
 *    (varint count, first point absolute, then zigzag varint differences) is the best a varint
 *    format reaches on these points; it is only sized, not timed.
 *
 *    The compressed feature is encoded from and decoded into a shape record in system units
 *    (geometry only, buffer and arrays reused as a stream reuses them); WKB is written from and
 *    read into a GEOS geometry in metres. No shape exceeds about 40 KB of WKB: above about 64 KB
 *    GEOS's WKB writer meets a page-fault cliff (fresh memory for every buffer), which measures
 *    the allocator, not the encoders.
 *
 *    Run: build/bench/zyl_bench --benchmark_filter='Compressed|Wkb'
 *    Compare items_per_second of the Compressed* and Wkb* rows of one family and precision.
 */
#include <benchmark/benchmark.h>

#include <geos_c.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "common/comp_ftr.h"
#include "geom/qmgeom.h"

namespace {

constexpr uint32_t kSeed = 20030901;
constexpr double kAreaMetres = 100000.0;

enum Family { kBuilding, kParcel, kDistrict, kRegion, kLine, kFamilies };
constexpr const char* kFamilyName[kFamilies] = {"building", "parcel", "district", "region", "line"};
constexpr int kShapesPerFamily[kFamilies] = {2000, 1000, 100, 10, 500};

struct Metres {
    double x, y;
};

// A ring of `n` vertices around a centre, radius r with a relative wobble (districts, regions).
std::vector<Metres> wobbly_ring(std::mt19937& rng, Metres c, double r, int n)
{
    std::uniform_real_distribution<double> wobble(-0.04, 0.04);
    std::vector<Metres> v;
    double rr = r;
    for (int i = 0; i < n; ++i) {
        rr = std::clamp(rr * (1 + wobble(rng)), 0.6 * r, 1.2 * r);
        double a = 2 * M_PI * i / n;
        v.push_back({c.x + rr * std::cos(a), c.y + rr * std::sin(a)});
    }
    return v;
}

// Corners turned by `angle` around c.
std::vector<Metres> turned(const std::vector<Metres>& corners, Metres c, double angle)
{
    std::vector<Metres> v;
    for (const Metres& p : corners)
        v.push_back({c.x + p.x * std::cos(angle) - p.y * std::sin(angle), c.y + p.x * std::sin(angle) + p.y * std::cos(angle)});
    return v;
}

std::vector<Metres> building(std::mt19937& rng, Metres c)
{
    std::uniform_real_distribution<double> side(10, 30), turn(0, M_PI);
    double w = side(rng), h = side(rng);
    std::vector<Metres> corners{{0, 0}, {w, 0}, {w, h}, {0, h}};
    if (rng() % 2 == 0)  // an L: a corner cut out
        corners = {{0, 0}, {w, 0}, {w, h / 2}, {w / 2, h / 2}, {w / 2, h}, {0, h}};
    return turned(corners, c, turn(rng));
}

std::vector<Metres> parcel(std::mt19937& rng, Metres c)
{
    std::uniform_real_distribution<double> side(200, 300), turn(0, M_PI), post(-0.5, 0.5);
    double w = side(rng), h = side(rng);
    const Metres corner[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    std::vector<Metres> v;
    for (int k = 0; k < 4; ++k) {
        Metres a = corner[k], b = corner[(k + 1) % 4];
        for (int i = 0; i < 4; ++i)  // fence posts, a little off the straight line
            v.push_back({a.x + (b.x - a.x) * i / 4 + (i ? post(rng) : 0), a.y + (b.y - a.y) * i / 4 + (i ? post(rng) : 0)});
    }
    return turned(v, c, turn(rng));
}

std::vector<Metres> road(std::mt19937& rng, Metres c)
{
    std::uniform_real_distribution<double> bend(-0.3, 0.3), start(0, 2 * M_PI);
    std::vector<Metres> v{c};
    double a = start(rng);
    for (int i = 0; i < 50; ++i) {
        a += bend(rng);
        v.push_back({v.back().x + 100 * std::cos(a), v.back().y + 100 * std::sin(a)});
    }
    return v;
}

std::vector<Metres> family_shape(Family f, std::mt19937& rng)
{
    std::uniform_real_distribution<double> where(0.15 * kAreaMetres, 0.85 * kAreaMetres);
    Metres c{where(rng), where(rng)};
    switch (f) {
    case kBuilding: return building(rng, c);
    case kParcel: return parcel(rng, c);
    case kDistrict: return wobbly_ring(rng, c, 1250, 240);
    case kRegion: return wobbly_ring(rng, c, 12500, 2400);
    default: return road(rng, c);
    }
}

void quiet_geos(const char*, void*) {}

// Size of the delta-and-varint form of the points.
size_t varint_size(uint64_t v)
{
    size_t n = 1;
    while (v >= 0x80) {
        v >>= 7;
        ++n;
    }
    return n;
}

size_t zigzag_size(int64_t d)
{
    return varint_size((static_cast<uint64_t>(d) << 1) ^ static_cast<uint64_t>(d >> 63));
}

size_t delta_varint_size(const FEATURE_STRUCT* s)
{
    size_t n = varint_size(static_cast<uint64_t>(s->numofpts));
    POINT prev{0, 0};
    for (int32_t i = 0; i < s->numofpts; ++i) {
        n += zigzag_size(int64_t(s->points[i].x) - prev.x) + zigzag_size(int64_t(s->points[i].y) - prev.y);
        prev = s->points[i];
    }
    return n;
}

/* One family at one precision in both forms: our records with their buffers, GEOS geometries. */
struct Set {
    std::vector<FEATURE_STRUCT*> shapes;
    std::vector<GEOSGeometry*> geometries;
    std::vector<std::vector<unsigned char>> wkb;
    int64_t points = 0;
    size_t ours_bytes = 0, wkb_bytes = 0, varint_bytes = 0;
    int32_t max_points = 0, max_buffer = 0;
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
        for (auto& [key, set] : sets_) {
            for (FEATURE_STRUCT* s : set.shapes) {
                VXS_comp_feature_free(s);
                QmShapeFree(s);
            }
            for (GEOSGeometry* g : set.geometries) GEOSGeom_destroy_r(geos_, g);
        }
        GEOSWKBWriter_destroy_r(geos_, writer_);
        GEOSWKBReader_destroy_r(geos_, reader_);
        GEOS_finish_r(geos_);
    }

    const Set& get(Family f, int32_t units_per_metre)
    {
        const auto key = std::make_pair(f, units_per_metre);
        auto found = sets_.find(key);
        if (found == sets_.end()) found = sets_.emplace(key, make(f, units_per_metre)).first;
        return found->second;
    }

    GEOSContextHandle_t geos() const { return geos_; }
    GEOSWKBWriter* writer() const { return writer_; }
    GEOSWKBReader* reader() const { return reader_; }

private:
    void add(Set& set, std::vector<Metres> m, bool ring, double units)
    {
        std::vector<POINT> points;
        for (const Metres& p : m)
            points.push_back({static_cast<int32_t>(std::lround(p.x * units)), static_cast<int32_t>(std::lround(p.y * units))});
        if (ring) points.push_back(points.front());
        const auto n = static_cast<int32_t>(points.size());
        FEATURE_STRUCT* s = nullptr;
        QmShapeCreate(nullptr, &s);
        QmsShapeAllocate(s, n, 0, 0);
        s->numofpts = n;
        s->entity = ring ? QM_ENTITY_AREA : QM_ENTITY_LINE;
        std::memcpy(s->points, points.data(), sizeof(POINT) * points.size());
        VXS_comp_feature_alloc(s, n, 0, 0);
        VXS_feature_compress(s, 0);

        GEOSCoordSequence* seq = GEOSCoordSeq_create_r(geos_, static_cast<unsigned>(n), 2);
        for (int32_t i = 0; i < n; ++i)
            GEOSCoordSeq_setXY_r(geos_, seq, static_cast<unsigned>(i), points[i].x / units, points[i].y / units);
        GEOSGeometry* g = ring ? GEOSGeom_createPolygon_r(geos_, GEOSGeom_createLinearRing_r(geos_, seq), nullptr, 0)
                               : GEOSGeom_createLineString_r(geos_, seq);
        size_t size = 0;
        unsigned char* bytes = GEOSWKBWriter_write_r(geos_, writer_, g, &size);
        set.wkb.emplace_back(bytes, bytes + size);
        GEOSFree_r(geos_, bytes);

        const int32_t buffer = VXS_get_compressed_buffer_size(s);
        set.shapes.push_back(s);
        set.geometries.push_back(g);
        set.points += n;
        set.ours_bytes += static_cast<size_t>(buffer) + 4;
        set.wkb_bytes += size;
        set.varint_bytes += delta_varint_size(s);
        set.max_points = std::max(set.max_points, n);
        set.max_buffer = std::max(set.max_buffer, buffer);
    }

    Set make(Family f, int32_t units_per_metre)
    {
        std::mt19937 rng(kSeed + f);  // the same shapes at both precisions
        Set set;
        for (int i = 0; i < kShapesPerFamily[f]; ++i) add(set, family_shape(f, rng), f != kLine, units_per_metre);
        return set;
    }

    GEOSContextHandle_t geos_;
    GEOSWKBWriter* writer_;
    GEOSWKBReader* reader_;
    std::map<std::pair<Family, int32_t>, Set> sets_;
};

Samples& samples()
{
    static Samples all;
    return all;
}

const Set& chosen(benchmark::State& state)
{
    state.SetLabel(kFamilyName[state.range(0)]);
    return samples().get(static_cast<Family>(state.range(0)), static_cast<int32_t>(state.range(1)));
}

void report(benchmark::State& state, const Set& set)
{
    state.SetItemsProcessed(state.iterations() * set.points);
    const auto points = static_cast<double>(set.points);
    state.counters["ours_B_per_pt"] = static_cast<double>(set.ours_bytes) / points;
    state.counters["wkb_B_per_pt"] = static_cast<double>(set.wkb_bytes) / points;
    state.counters["varint_B_per_pt"] = static_cast<double>(set.varint_bytes) / points;
}

void BM_CompressedEncode(benchmark::State& state)
{
    const Set& set = chosen(state);
    for (auto _ : state) {
        for (FEATURE_STRUCT* s : set.shapes) {
            if (VXS_feature_compress(s, 0) != 0) state.SkipWithError("encode failed");
            benchmark::DoNotOptimize(s->data);
        }
    }
    report(state, set);
}

void BM_CompressedDecode(benchmark::State& state)
{
    const Set& set = chosen(state);
    FEATURE_STRUCT* target = nullptr;  // one record for the stream, as a reader keeps it
    QmShapeCreate(nullptr, &target);
    VXS_comp_feature_alloc(target, set.max_points, 0, 0);
    VXS_comp_feature_alloc_by_size(target, 0, set.max_buffer);
    for (auto _ : state) {
        for (const FEATURE_STRUCT* s : set.shapes) {
            const int32_t size = VXS_get_compressed_buffer_size(s);
            std::memcpy(target->data, s->data, static_cast<size_t>(size));  // as received
            target->numofpts = s->numofpts;
            target->entity = s->entity;
            if (VXS_feature_uncompress_received(1, target, size) != 0) state.SkipWithError("decode failed");
            benchmark::DoNotOptimize(target->points);
        }
    }
    report(state, set);
    VXS_comp_feature_free(target);
    QmShapeFree(target);
}

void BM_WkbWrite(benchmark::State& state)
{
    const Set& set = chosen(state);
    Samples& all = samples();
    for (auto _ : state) {
        for (const GEOSGeometry* g : set.geometries) {
            size_t size = 0;
            unsigned char* bytes = GEOSWKBWriter_write_r(all.geos(), all.writer(), g, &size);
            benchmark::DoNotOptimize(bytes);
            GEOSFree_r(all.geos(), bytes);
        }
    }
    report(state, set);
}

void BM_WkbRead(benchmark::State& state)
{
    const Set& set = chosen(state);
    Samples& all = samples();
    for (auto _ : state) {
        for (const std::vector<unsigned char>& w : set.wkb) {
            GEOSGeometry* g = GEOSWKBReader_read_r(all.geos(), all.reader(), w.data(), w.size());
            if (!g) state.SkipWithError("WKB read failed");
            benchmark::DoNotOptimize(g);
            GEOSGeom_destroy_r(all.geos(), g);
        }
    }
    report(state, set);
}

void families(benchmark::internal::Benchmark* b)
{
    for (int64_t f = 0; f < kFamilies; ++f)
        for (int64_t units : {1000, 100}) b->Args({f, units});
    b->ArgNames({"family", "units_per_m"});
}

}  // namespace

BENCHMARK(BM_CompressedEncode)->Apply(families);
BENCHMARK(BM_WkbWrite)->Apply(families);
BENCHMARK(BM_CompressedDecode)->Apply(families);
BENCHMARK(BM_WkbRead)->Apply(families);
