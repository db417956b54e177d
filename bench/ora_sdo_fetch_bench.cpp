/*
 * bench/ora_sdo_fetch_bench.cpp
 *    The second library's conversion of fetched geometry objects, per row, with no database:
 *      - OraSdoFetch_Convert/<road>/<polygons>: packed values as sdo_pack sends them (fixed-seed
 *        50-vertex polygons or points in a 100 km square, 1,000 of them) each unpacked, made
 *        into the row's shape and compressed into a feature as a fetch hands it over; road 1
 *        the record straight into the shape record (db_sdo_geometry_to_shape_record), road 0
 *        its binary shape written and parsed (db_sdo_geometry_to_shape_parts, then
 *        QmShapeFromBinaryByteOrder), the road the `shape_record` lever leaves.
 *      - OraSdoWrite_Convert/<road>/<polygons>: the same values as the compressed features a
 *        load receives, each decoded on a working shape, made into the object record and its
 *        record form written; road 1 from the shape's parts (QmShapeToBinaryParts, then
 *        db_shape_parts_to_sdo_geometry), road 0 through its binary shape written and parsed
 *        (QmShapeToBinaryByteOrder, then db_shape_to_sdo_geometry).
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
#include <string>
#include <vector>

#include "common/comp_ftr.h"
#include "db/oracle/dbfeat_sdo_bind.h"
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

namespace {

/* The compressed features a load's server receives, from the same fixed-seed values. */
std::vector<FEATURE_STRUCT*> features(bool polygons)
{
    const std::vector<std::vector<uint8_t>> in = values(polygons);
    std::vector<FEATURE_STRUCT*> out;
    Shapes s;
    DB_SDO_GEOM* g = db_sdo_geometry_new();
    for (const std::vector<uint8_t>& v : in) {
        int32_t type = 0, shape_rc = 0;
        FEATURE_STRUCT* f = nullptr;
        if (db_sdo_unpack(v.data(), v.size(), g) != 0 ||
            db_sdo_geometry_to_shape_record(g, 0, s.shape, &type, &shape_rc) != 0 ||
            shape_rc != 0 || QmShapeCreate(s.shape->coordref, &f) != 0)
            break;
        if (QmsShapeMemcpy(f, s.shape) != 0 || VXS_feature_compress(f, 0) != 0) {
            QmShapeFree(f);
            break;
        }
        out.push_back(f);
    }
    db_sdo_geometry_free(g);
    return out;
}

/* The binary road of a write: the decoded shape's binary form written, then read into the
 * object record. */
int32_t binary_write_road(const FEATURE_STRUCT* work, DB_SDO_GEOM* g)
{
    thread_local std::vector<unsigned char> bytes;
    /* room for the points with Z, measures and a part start each: written once */
    const size_t room = 256 + 44 * static_cast<size_t>(work->numofpts);
    if (bytes.size() < room)
        bytes.resize(room);
    int32_t size = 0;
    const int32_t rc =
        QmShapeToBinaryByteOrder(work, static_cast<int32_t>(room), &size, bytes.data());
    return rc != 0 ? rc
                   : db_shape_to_sdo_geometry(bytes.data(), static_cast<size_t>(size), 0, 0, g);
}

/* The parts road: the decoded shape's points and part starts straight into the record. */
int32_t parts_write_road(const FEATURE_STRUCT* work, DB_SDO_GEOM* g)
{
    thread_local std::vector<VX_POINT> points;
    thread_local std::vector<int32_t> starts;
    const auto room = static_cast<size_t>(work->numofpts);
    if (points.size() < room) {
        points.resize(room);
        starts.resize(room);
    }
    uint32_t word = 0;
    int32_t n = 0, parts = 0;
    const int32_t rc =
        QmShapeToBinaryParts(work, work->numofpts, work->numofpts, &word, &n, &parts,
                             starts.data(), points.data(), nullptr, nullptr);
    return rc != 0 ? rc
                   : db_shape_parts_to_sdo_geometry(word, n, parts, starts.data(),
                                                    reinterpret_cast<const double*>(points.data()),
                                                    nullptr, nullptr, 0, 0, g);
}

/* A load's conversion of each received feature: decoded on a working shape, made into the
 * object record by a road, its record form written. */
void OraSdoWrite_Convert(benchmark::State& state)
{
    const bool parts = state.range(0) != 0;
    const std::vector<FEATURE_STRUCT*> in = features(state.range(1) != 0);
    FEATURE_STRUCT* work = nullptr;
    DB_SDO_GEOM* g = db_sdo_geometry_new();
    const DB_SDO_TYPE_OIDS oids = {16450, 16500};
    std::string record;
    int64_t rows = 0;
    if (in.size() != static_cast<size_t>(kValues))
        state.SkipWithError("the features could not be made");
    for (auto _ : state) {
        for (const FEATURE_STRUCT* f : in) {
            int32_t rc = db_feature_decode(f->coordref, f, &work);
            if (rc == 0)
                rc = parts ? parts_write_road(work, g) : binary_write_road(work, g);
            if (rc == 0) {
                db_sdo_record_value(g, 0);
                rc = db_sdo_record_write(g, oids, &record);
            }
            if (rc != 0) {
                state.SkipWithError("a feature did not convert");
                break;
            }
            benchmark::DoNotOptimize(record.data());
            ++rows;
        }
    }
    for (FEATURE_STRUCT* f : in)
        QmShapeFree(f);
    QmShapeFree(work);
    db_sdo_geometry_free(g);
    state.counters["rows_per_s"] =
        benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(OraSdoWrite_Convert)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"parts", "polygons"});
