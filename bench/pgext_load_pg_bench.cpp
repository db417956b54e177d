/*
 * bench/pgext_load_pg_bench.cpp
 *    Loads of 200,000 fixed-seed 50-vertex polygons by one binary COPY into a table made empty
 *    with its GiST index, interleaved: the second library's geometry object type (the
 *    composite in its binary record form, the index on sdo_box of the server module zylsdo)
 *    against PostGIS (EWKB, the index on the geometry); and the same composite with against
 *    without its index, which is what the box function and its 32-byte key cost at load.
 *
 * NOTES
 *    Both payloads are built before the rounds; a round drops and makes its table and index,
 *    then sends the COPY, so the figure is the server's work on the rows and their index. The
 *    type is made in schema zylsdo_bench through the extension zylsdo (made when the database has
 *    none); PostGIS must be there (scripts/pgtest start makes it).
 */
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_db.h"
#include "bench/interleave.h"

namespace {

constexpr int kPolygons = 200000;
constexpr int kVertices = 50;

void put16(std::string* b, int16_t v)
{
    const uint16_t u = static_cast<uint16_t>(v);
    b->push_back(static_cast<char>(u >> 8));
    b->push_back(static_cast<char>(u & 0xff));
}

void put32(std::string* b, int32_t v)
{
    const uint32_t u = static_cast<uint32_t>(v);
    for (int s = 24; s >= 0; s -= 8)
        b->push_back(static_cast<char>((u >> s) & 0xff));
}

void put_be_double(std::string* b, double d)
{
    uint64_t u = 0;
    std::memcpy(&u, &d, 8);
    for (int s = 56; s >= 0; s -= 8)
        b->push_back(static_cast<char>((u >> s) & 0xff));
}

void put_le32(std::string* b, uint32_t u)
{
    for (int s = 0; s < 32; s += 8)
        b->push_back(static_cast<char>((u >> s) & 0xff));
}

void put_le_double(std::string* b, double d)
{
    uint64_t u = 0;
    std::memcpy(&u, &d, 8);
    for (int s = 0; s < 64; s += 8)
        b->push_back(static_cast<char>((u >> s) & 0xff));
}

/* The polygons' ordinates, x y pairs, the last vertex the first. */
std::vector<double> polygon(std::mt19937_64& rng, int i)
{
    std::uniform_real_distribution<double> u(0, 1);
    const double cx = u(rng) * 1000, cy = u(rng) * 1000, r = 1 + u(rng) * 2;
    std::vector<double> o;
    o.reserve(2 * kVertices);
    for (int k = 0; k < kVertices; ++k) {
        const int kk = k % (kVertices - 1);
        const double rr = r * (0.75 + 0.25 * std::sin(kk * 7.0 + i));
        const double a = 2 * M_PI * kk / (kVertices - 1);
        o.push_back(cx + rr * std::cos(a));
        o.push_back(cy + rr * std::sin(a));
    }
    return o;
}

std::string copy_header()
{
    std::string b("PGCOPY\n\377\r\n\0", 11);
    put32(&b, 0);
    put32(&b, 0);
    return b;
}

/* Binary COPY rows (id, sdo_geometry in the record form): gtype 2003, srid and point NULL. */
std::string sdo_payload(uint32_t point_oid)
{
    std::mt19937_64 rng(77);
    std::string b = copy_header();
    for (int i = 1; i <= kPolygons; ++i) {
        const std::vector<double> o = polygon(rng, i);
        put16(&b, 2);
        put32(&b, 4);
        put32(&b, i);
        std::string rec;
        put32(&rec, 5);
        put32(&rec, 23); /* int4 */
        put32(&rec, 4);
        put32(&rec, 2003);
        put32(&rec, 23);
        put32(&rec, -1);
        put32(&rec, static_cast<int32_t>(point_oid));
        put32(&rec, -1);
        put32(&rec, 1007); /* int4[] {1,1003,1} */
        put32(&rec, 20 + 3 * 8);
        for (int32_t v : {1, 0, 23, 3, 1})
            put32(&rec, v);
        for (int32_t v : {1, 1003, 1}) {
            put32(&rec, 4);
            put32(&rec, v);
        }
        put32(&rec, 1022); /* float8[] */
        put32(&rec, 20 + static_cast<int32_t>(o.size()) * 12);
        for (int32_t v : {1, 0, 701, static_cast<int32_t>(o.size()), 1})
            put32(&rec, v);
        for (double d : o) {
            put32(&rec, 8);
            put_be_double(&rec, d);
        }
        put32(&b, static_cast<int32_t>(rec.size()));
        b += rec;
    }
    put16(&b, -1);
    return b;
}

/* The same polygons as binary COPY rows (id, geometry as little-endian WKB). */
std::string postgis_payload()
{
    std::mt19937_64 rng(77);
    std::string b = copy_header();
    for (int i = 1; i <= kPolygons; ++i) {
        const std::vector<double> o = polygon(rng, i);
        put16(&b, 2);
        put32(&b, 4);
        put32(&b, i);
        put32(&b, static_cast<int32_t>(1 + 4 + 4 + 4 + 8 * o.size()));
        b.push_back(1);
        put_le32(&b, 3); /* polygon */
        put_le32(&b, 1);
        put_le32(&b, kVertices);
        for (double d : o)
            put_le_double(&b, d);
    }
    put16(&b, -1);
    return b;
}

bool copy_in(PGconn* c, const std::string& table, const std::string& payload)
{
    PGresult* r = PQexec(c, ("COPY " + table + " FROM STDIN (FORMAT binary)").c_str());
    const bool started = PQresultStatus(r) == PGRES_COPY_IN;
    PQclear(r);
    if (!started)
        return false;
    constexpr size_t kChunk = 1 << 20;
    for (size_t at = 0; at < payload.size(); at += kChunk) {
        const size_t n = std::min(kChunk, payload.size() - at);
        if (PQputCopyData(c, payload.data() + at, static_cast<int>(n)) != 1)
            return false;
    }
    if (PQputCopyEnd(c, nullptr) != 1)
        return false;
    bool ok = true;
    while (PGresult* done = PQgetResult(c)) {
        ok = ok && PQresultStatus(done) == PGRES_COMMAND_OK;
        PQclear(done);
    }
    return ok;
}

/* The schema zylsdo_bench with the geometry object type, made through the extension (made in
 * its schema zylsdo when the database has none); "" on failure. */
std::string sdo_schema(PGconn* c)
{
    std::string ext = zylbench::text_of(
        c, "SELECT extnamespace::regnamespace::text FROM pg_extension WHERE extname = 'zylsdo'");
    if (ext.empty()) {
        if (!zylbench::exec(c, "CREATE SCHEMA IF NOT EXISTS zylsdo; CREATE EXTENSION zylsdo "
                               "VERSION '1.2' SCHEMA zylsdo"))
            return "";
        ext = "zylsdo";
    }
    if (!zylbench::exec(c, "CREATE SCHEMA IF NOT EXISTS zylsdo_bench; SELECT " + ext +
                               ".zylsdo_make('zylsdo_bench')"))
        return "";
    return "zylsdo_bench";
}

struct Loads {
    PGconn* c = nullptr;
    std::string schema;
    std::string sdo, postgis;

    /* A load into table of column type with the index made first (or none). */
    bool load(const std::string& table, const std::string& type, const std::string& index_key,
              const std::string& payload) const
    {
        std::string ddl = "DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table +
                          " (id int4, g " + type + ")";
        if (!index_key.empty())
            ddl += "; CREATE INDEX ON " + table + " USING gist (" + index_key + ")";
        return zylbench::exec(c, ddl) && copy_in(c, table, payload);
    }
    bool sdo_indexed() const
    {
        return load("public.bench_sdo_load", schema + ".sdo_geometry", schema + ".sdo_box(g)", sdo);
    }
    bool sdo_plain() const
    {
        return load("public.bench_sdo_load", schema + ".sdo_geometry", "", sdo);
    }
    bool postgis_indexed() const
    {
        return load("public.bench_postgis_load", "geometry", "g", postgis);
    }
};

/* The payloads and the schema, made once; null when the database cannot run the pair. */
const Loads* loads(benchmark::State& state)
{
    static Loads l;
    static bool ready = false, tried = false;
    if (!tried) {
        tried = true;
        l.c = zylbench::plain_connection();
        if (l.c != nullptr &&
            zylbench::text_of(l.c, "SELECT count(*) FROM pg_extension WHERE extname = "
                                   "'postgis'") == "1" &&
            !(l.schema = sdo_schema(l.c)).empty()) {
            const std::string oid =
                zylbench::text_of(l.c, "SELECT '" + l.schema + ".sdo_point_type'::regtype::oid");
            l.sdo = sdo_payload(static_cast<uint32_t>(std::stoul(oid)));
            l.postgis = postgis_payload();
            ready = true;
        }
    }
    if (!ready)
        state.SkipWithError("needs a server with PostGIS and the zylsdo extension installed");
    return ready ? &l : nullptr;
}

void drop_tables(const Loads* l)
{
    zylbench::exec(l->c, "DROP TABLE IF EXISTS public.bench_sdo_load, public.bench_postgis_load");
}

// The composite with its GiST index on sdo_box against PostGIS with its GiST index.
void BM_SdoLoadPolygonsVsPostgis(benchmark::State& state)
{
    const Loads* l = loads(state);
    if (l == nullptr)
        return;
    bench::interleaved(
        state, 1, [l](int64_t) { return l->sdo_indexed(); },
        [l](int64_t) { return l->postgis_indexed(); });
    state.counters["MB_ours"] = static_cast<double>(l->sdo.size()) / 1e6;
    state.counters["MB_peer"] = static_cast<double>(l->postgis.size()) / 1e6;
    drop_tables(l);
}
BENCHMARK(BM_SdoLoadPolygonsVsPostgis)->Iterations(3)->Unit(benchmark::kMillisecond);

// The composite with its GiST index against the same load without it.
void BM_SdoLoadPolygonsIndexedVsPlain(benchmark::State& state)
{
    const Loads* l = loads(state);
    if (l == nullptr)
        return;
    bench::interleaved(
        state, 1, [l](int64_t) { return l->sdo_indexed(); },
        [l](int64_t) { return l->sdo_plain(); });
    drop_tables(l);
}
BENCHMARK(BM_SdoLoadPolygonsIndexedVsPlain)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
