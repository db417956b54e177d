/*
 * bench/ora_sdo_fetch_bench.cpp
 *    The second library's conversion of fetched geometry objects, per row, with no database:
 *      - OraSdoFetch_Convert/<road>/<polygons>: packed values as sdo_pack sends them (fixed-seed
 *        50-vertex polygons or points in a 100 km square, 1,000 of them) each unpacked, made
 *        into the row's shape and compressed into a feature as a fetch hands it over; road 1
 *        the record straight into the shape record (db_sdo_geometry_to_shape_record), road 0
 *        its binary shape written and parsed (db_sdo_geometry_to_shape_parts, then
 *        QmShapeFromBinaryByteOrder), the road the `shape_record` lever leaves.
 *
 * NOTES
 *    No server needed: build-release/bench/zyl_ora_sdo_bench
 *    --benchmark_enable_random_interleaving=true --benchmark_repetitions=7
 *    --benchmark_report_aggregates_only=true. Rows per second.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "common/comp_ftr.h"
#include "db/oracle/dbspatialtype_io.h"
#include "geom/qmgeom.h"

namespace {

constexpr int kValues = 1000;

void put(std::vector<uint8_t>& b, const void* v, size_t n)
{
    const auto* c = static_cast<const uint8_t*>(v);
    b.insert(b.end(), c, c + n);
}

/* One packed value: gtype, srid, null mask, point x y z, the element triplets, the ordinates. */
std::vector<uint8_t> packed(int32_t gtype, const std::vector<int32_t>& info,
                            const std::vector<double>& ords)
{
    std::vector<uint8_t> b;
    const int32_t srid = 0, n = static_cast<int32_t>(info.size()),
                  m = static_cast<int32_t>(ords.size());
    const uint32_t mask = DB_SDO_NULL_SRID | DB_SDO_NULL_POINT;
    const double zero = 0;
    put(b, &gtype, 4);
    put(b, &srid, 4);
    put(b, &mask, 4);
    for (int k = 0; k < 3; ++k)
        put(b, &zero, 8);
    put(b, &n, 4);
    put(b, info.data(), 4 * info.size());
    put(b, &m, 4);
    put(b, ords.data(), 8 * ords.size());
    return b;
}

std::vector<std::vector<uint8_t>> values(bool polygons)
{
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> at(0, 100000), radius(50, 500);
    std::vector<std::vector<uint8_t>> out;
    for (int i = 0; i < kValues; ++i) {
        const double cx = at(rng), cy = at(rng);
        if (!polygons) {
            out.push_back(packed(2001, {1, 1, 1}, {cx, cy}));
            continue;
        }
        std::vector<double> ords;
        const double r = radius(rng);
        for (int k = 0; k < 50; ++k) { /* clockwise: an exterior ring of the object */
            const double a = -6.283185307179586 * k / 49;
            ords.push_back(std::round((cx + r * std::cos(a)) * 1000) / 1000);
            ords.push_back(std::round((cy + r * std::sin(a)) * 1000) / 1000);
        }
        ords[98] = ords[0];
        ords[99] = ords[1];
        out.push_back(packed(2003, {1, 1003, 1}, ords));
    }
    return out;
}

struct Shapes {
    FEATURE_STRUCT* shape = nullptr;
    FEATURE_STRUCT* feature = nullptr;
    Shapes()
    {
        COORDREF* c = nullptr;
        QmCoordRefCreate(&c);
        QmCoordRefSetXY(c, -1000, -1000, 1000);
        QmShapeCreate(c, &shape);
        QmShapeCreate(c, &feature);
        QmCoordRefFree(c);
    }
    ~Shapes()
    {
        QmShapeFree(shape);
        QmShapeFree(feature);
    }
    Shapes(const Shapes&) = delete;
    Shapes& operator=(const Shapes&) = delete;
};

/* The binary road: the object's binary shape, then the geometry library's parse of it. */
int32_t binary_road(const DB_SDO_GEOM* g, FEATURE_STRUCT* shape)
{
    thread_local unsigned char* buffer = nullptr;
    thread_local size_t capacity = 0;
    size_t length = 0;
    int32_t type = 0;
    const int32_t rc = db_sdo_geometry_to_shape_parts(g, &capacity, &buffer, &length, &type);
    return rc != 0 ? rc
                   : QmShapeFromBinaryByteOrder(buffer, static_cast<int32_t>(length), 0, shape);
}

void OraSdoFetch_Convert(benchmark::State& state)
{
    const bool direct = state.range(0) != 0;
    const std::vector<std::vector<uint8_t>> in = values(state.range(1) != 0);
    Shapes s;
    DB_SDO_GEOM* g = db_sdo_geometry_new();
    int64_t rows = 0;
    for (auto _ : state) {
        for (const std::vector<uint8_t>& v : in) {
            int32_t rc = db_sdo_unpack(v.data(), v.size(), g);
            int32_t type = 0, shape_rc = 0;
            if (rc == 0 && direct)
                rc = db_sdo_geometry_to_shape_record(g, 0, s.shape, &type, &shape_rc);
            else if (rc == 0)
                rc = binary_road(g, s.shape);
            if (rc == 0 && shape_rc == 0 && QmsShapeMemcpy(s.feature, s.shape) == 0)
                rc = VXS_feature_compress(s.feature, 0);
            if (rc != 0 || shape_rc != 0) {
                state.SkipWithError("a value did not convert");
                break;
            }
            benchmark::DoNotOptimize(s.feature->data);
            ++rows;
        }
    }
    db_sdo_geometry_free(g);
    state.counters["rows_per_s"] =
        benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(OraSdoFetch_Convert)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"direct", "polygons"});
