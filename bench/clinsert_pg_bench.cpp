/*
 * bench/clinsert_pg_bench.cpp
 *    A client program loading features through buffered inserts against a binary COPY into
 *    PostGIS on the same cluster, on the same features (bench/feature_load.h: ZYLB_FEATURES,
 *    default 1,000,000, points or 50-vertex polygons).
 *
 *    BM_ClientBufferedLoadVsCopy  features per second of one load of every feature: ours by
 *                                 direct connect and through zylport over loopback TCP (one
 *                                 stream in buffered write mode: VX_stream_set_integer,
 *                                 _set_string, _set_shape and VX_stream_execute per feature,
 *                                 the flush and the commit inside the clock, into a table
 *                                 and its layer emptied before each load: VX_table_truncate,
 *                                 as a layer's truncation keeps the business rows); PostGIS:
 *                                 a binary COPY of the WKB
 *                                 into a table of its own schema emptied before each load, with
 *                                 its GiST index; the floor: the database layer's own
 *                                 buffered insert of the same rows into the same table and
 *                                 layer in this process (batches of 250, features already
 *                                 compressed, feature ids from a counter, no autolock);
 *                                 ZYLB_ROUNDS (3) rounds in alternating order, medians, and
 *                                 the ratios ours/PostGIS, ours/floor, floor/PostGIS
 *    BM_ClientBufferedLoadLevers  the load by direct connect with all speed-ups on, and with
 *                                 each off in turn (insert_ahead, wide_batches,
 *                                 carried_autolock, direct_rows), interleaved rounds, medians
 *                                 and spreads; in the same rounds the floor with direct_rows
 *                                 on and off, with the CPU time of its thread per 10,000 rows
 *    BM_ClientBufferedLoadSecondVsFirst
 *                                 the same load by direct connect on both database libraries
 *                                 in this process: the first library's instance, and the
 *                                 second's into a layer of each of its binary storage kinds
 *                                 (LONG RAW, the default; large objects, through a DBTUNE
 *                                 keyword of GEOMETRY_STORAGE "ZYLLOB"); the second's instance
 *                                 in a database of its own (ZYLB_ORA_LOAD_DATABASE, default
 *                                 PGDATABASE + "_ora_load": both libraries name their layer
 *                                 tables alike), made when missing; ZYLB_ROUNDS rounds of the
 *                                 three loads in turning order, the medians of the rates and
 *                                 of each round's ratio second/first (goal at least 0.9)
 *    BM_ClientBufferedLoadObjectsVsCopy
 *                                 the same load by direct connect and through zylportora8i
 *                                 over TCP into the second library's layer of the external
 *                                 geometry-object kind (a DBTUNE keyword of GEOMETRY_STORAGE
 *                                 "SDO_GEOMETRY"; the objects in the business table's own
 *                                 column, with its GiST index on their boxes), against its
 *                                 floor (the rows a first load wrote, taken out by binary COPY
 *                                 before the clock and copied back into the emptied table with
 *                                 its indexes) and the PostGIS COPY with its GiST index; beside
 *                                 them the floor into a twin table without the box index and
 *                                 PostGIS without its index, for the indexes' share; each
 *                                 side's processor time per 10,000 features (this process and
 *                                 the listener's servers; the backends) (goals: at least 0.9
 *                                 of the floor, and 1.0 of PostGIS COPY for polygons)
 *
 *    Each side has its geometry in its own form before the clock: ours as shape objects of the
 *    layer's coordinate reference (VX_shape_generate_polygon / _point from the same points),
 *    PostGIS's as WKB. Needs the PostgreSQL server in the environment (see bench/README.md),
 *    PostGIS in it, and ZYLHOME at the build's home (build/home).
 *
 * NOTES
 *    Where a load's time goes (statement log and perf, 20,000 to 200,000 features): the server
 *    thread is busy for about a fifth of it and the client thread for a thirtieth; the rest is
 *    the backend's COPYs (per batch of 250 rows, a stream at MAXARRAYSIZE's default, a COPY
 *    into each of the business, feature and index tables in one query) and the waits between
 *    them. A received buffer takes one area autolock on the shared state for all its batches;
 *    while the client's next buffer already waits, the lock stays held for it instead of a
 *    release and a new lock (two round trips on the shared session, about 0.6 ms a buffer).
 *
 *    Sending the rows of an unfinished batch at a buffer's end (their failure held and answered
 *    where the whole batch's would be), so that the backend works while the next buffer is
 *    received, lost in the levers benchmark (50,000 features, 5 rounds, load 17 to 21 on 15
 *    cores): points 0.93, polygons 0.85 of the load without it; sending them also while a
 *    buffer is bound, once the rows before them had run, 0.84 and 0.83 to 0.88. Each extra
 *    query of three COPYs (and its run of the business table's statement trigger) costs the
 *    backend more than the overlap wins: about 0.65 to 1 ms a query. The backend's work per
 *    batch bounds the load.
 *
 *    Fetching a layer's next feature-id block at a buffer's end, beside the last batch's
 *    COPYs (a block of 400 ids takes 0.76 to 0.89 ms on the shared session, about 6 % of a
 *    load), stayed inside the spread in two runs (points 1.09 and 0.99, polygons 1.00 and
 *    1.03 of the load without it, spreads 4 to 16 %) and was taken out.
 */
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/bench_libs.h"
#include "bench/client_bench.h"
#include "bench/feature_load.h"
#include "bench/proc_times.h"
#include "bench/timed_load.h"
#include "db/sqlserver/dbinsert.h"
#include "db/sqlserver/dbstream.h"
#include "db/sqlserver/dbtrans_io.h"
#include "vx.h"

namespace {

using zylbench::exec;
using zylbench::median;

constexpr const char* kSchema = "clload";
constexpr const char* kInstance = "clload_zyl";
constexpr const char* kCopy = "clload_pgis";
int rounds()
{
    const char* v = std::getenv("ZYLB_ROUNDS");
    const int n = v != nullptr ? std::atoi(v) : 3;
    return n > 0 ? n : 3;
}

const char* table_of(bool polygons)
{
    return polygons ? "CLL_POLYS" : "CLL_PTS";
}

// The table (ID, NAME, SHAPE) and its layer, made through the client as a program makes them,
// with the storage of the DBTUNE keyword given ("": the defaults).
bool make_layer(VX_CONNECTION c, VX_COORDREF coordref, const char* table, bool polygons,
                const char* keyword = "")
{
    VX_table_delete(c, table); // an earlier run's table, with its layer
    VX_COLUMN_DEF cols[2] = {};
    std::snprintf(cols[0].column_name, sizeof cols[0].column_name, "ID");
    cols[0].zyl_type = VX_INTEGER_TYPE;
    std::snprintf(cols[1].column_name, sizeof cols[1].column_name, "NAME");
    cols[1].zyl_type = VX_STRING_TYPE;
    cols[1].size = 8;
    cols[1].nulls_allowed = 1;
    int32_t rc = VX_table_create(c, table, 2, cols, nullptr);
    VX_LAYERINFO layer = nullptr;
    if (rc == 0)
        rc = VX_layerinfo_create(coordref, &layer);
    if (rc == 0)
        rc = VX_layerinfo_set_spatial_column(layer, table, "SHAPE");
    if (rc == 0)
        rc = VX_layerinfo_set_shape_types(layer, polygons ? VX_EFLAG_AREA : VX_EFLAG_POINT);
    if (rc == 0)
        rc = VX_layerinfo_set_grid_sizes(layer, 1000.0, 0, 0);
    if (rc == 0 && keyword[0] != '\0')
        rc = VX_layerinfo_set_creation_keyword(layer, keyword);
    if (rc == 0)
        rc = VX_layer_create(c, layer, featureload::feature_count(), polygons ? 50 : 1);
    VX_layerinfo_free(layer);
    if (rc != 0)
        std::fprintf(stderr, "layer %s: %d\n", table, rc);
    return rc == 0;
}

bool make_layer(VX_CONNECTION c, VX_COORDREF coordref, bool polygons)
{
    return make_layer(c, coordref, table_of(polygons), polygons);
}

// The features as shape objects of the layer's reference; empty on a failure.
std::vector<VX_SHAPE> make_shapes(VX_COORDREF coordref, bool polygons)
{
    std::vector<VX_SHAPE> shapes;
    std::vector<VX_POINT> points;
    bool ok = true;
    featureload::for_each_feature(polygons, [&](int32_t, const std::vector<POINT>& pts) {
        VX_SHAPE shape = nullptr;
        if (!ok || VX_shape_create(coordref, &shape) != 0) {
            ok = false;
            return;
        }
        points.clear();
        for (const POINT& p : pts)
            points.push_back(VX_POINT{p.x / featureload::kUnits, p.y / featureload::kUnits});
        const int32_t n = static_cast<int32_t>(points.size());
        ok = (polygons ? VX_shape_generate_polygon(n, 1, nullptr, points.data(), nullptr, nullptr, shape)
                       : VX_shape_generate_point(n, points.data(), nullptr, nullptr, shape)) == 0;
        shapes.push_back(shape);
    });
    if (!ok) {
        std::fprintf(stderr, "the shapes could not be made\n");
        for (VX_SHAPE s : shapes)
            VX_shape_free(s);
        shapes.clear();
    }
    return shapes;
}

// The table and its layer emptied (the business rows with the features). The second library
// refuses at once (-21) while another session uses the tables, and the autovacuum of the rows
// just loaded is one: a few more tries, outside the clock.
bool empty_table(VX_CONNECTION c, const char* table)
{
    int32_t rc = 0;
    for (int attempt = 0; attempt < 20; ++attempt) {
        if ((rc = VX_table_truncate(c, table)) != VX_LAYER_IN_USE)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    if (rc != 0)
        std::fprintf(stderr, "truncate %s: %d\n", table, rc);
    return rc == 0;
}

// One load of every shape into the emptied table and layer: features per second, 0 on a failure.
double client_load(VX_CONNECTION c, const char* table, const std::vector<VX_SHAPE>& shapes)
{
    if (!empty_table(c, table))
        return 0;
    const char* columns[] = {"ID", "NAME", "SHAPE"};
    VX_STREAM s = nullptr;
    const auto start = std::chrono::steady_clock::now();
    int32_t rc = VX_stream_create(c, &s);
    if (rc == 0)
        rc = VX_stream_insert_table(s, table, 3, columns);
    if (rc == 0)
        rc = VX_stream_set_write_mode(s, 1);
    for (int32_t id = 0; rc == 0 && id < static_cast<int32_t>(shapes.size()); ++id) {
        rc = VX_stream_set_integer(s, 1, &id);
        if (rc == 0)
            rc = VX_stream_set_string(s, 2, "feature");
        if (rc == 0)
            rc = VX_stream_set_shape(s, 3, shapes[static_cast<size_t>(id)]);
        if (rc == 0)
            rc = VX_stream_execute(s);
    }
    if (rc == 0)
        rc = VX_stream_flush_buffered_writes(s);
    if (rc == 0)
        rc = VX_connection_commit_transaction(c);
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
    if (rc != 0) {
        VX_ERROR e{};
        if (s != nullptr)
            VX_stream_get_ext_error(s, &e);
        std::fprintf(stderr, "load %s: %d %s\n", table, rc, e.err_msg1);
    }
    VX_stream_free(s);
    return rc == 0 ? static_cast<double>(shapes.size()) / d.count() : 0;
}

double client_load(VX_CONNECTION c, bool polygons, const std::vector<VX_SHAPE>& shapes)
{
    return client_load(c, table_of(polygons), shapes);
}

double thread_cpu_s()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The database layer's own load of the same rows into the same table and layer: one stream of
// the instance's library in this process, buffered inserts in batches of the most a batch holds
// (DB_STREAM_MAX_ARRAY_SIZE), the features already compressed, feature ids from a counter, no
// area autolock: what the client road would reach if the client, the channel and the server's
// reading of the rows cost nothing.
struct DbLayerLoad {
    struct CloseContext {
        void operator()(DB_CONTEXT* c) const noexcept { DB_instance_close(c); }
    };
    int32_t next_fid = 1;
    double cpu_s = 0; /* this thread's CPU seconds of the last load */
    std::unique_ptr<DB_CONTEXT, CloseContext> ctx;
    DB_STREAM* stream = nullptr;
    featureload::Conn admin{zylbench::pg_connect(false)};
    VX_COLUMN_DEF defs[3] = {{"ID", VX_INTEGER_TYPE, 4, 0, 1, 0},
                             {"NAME", VX_STRING_TYPE, 8, 0, 1, 0},
                             {"SHAPE", VX_SHAPE_TYPE, 4, 0, 1, 0}};

    static int32_t fids(void* self, int32_t, int32_t count)
    {
        auto* me = static_cast<DbLayerLoad*>(self);
        return count == 1 ? me->next_fid++ : me->next_fid;
    }

    explicit DbLayerLoad(bool polygons)
    {
        DB_INSTANCE_CALLBACKS cb{};
        cb.admin_schema_name = kSchema;
        cb.layers = 10;
        cb.server_connection = this;
        cb.layer_get_fid_range = fids;
        const svrclient::Login l = zylbench::login();
        DB_CONTEXT* c = nullptr;
        const int opened = DB_instance_open(l.database.c_str(), l.user.c_str(), l.password.c_str(), &cb, &c);
        ctx.reset(c);
        VX_STREAM_SPEC spec{};
        spec.max_array_size = DB_STREAM_MAX_ARRAY_SIZE;
        spec.attribute_bytes = 1 << 20;
        REGISTRATION reg{};
        reg.registration_id = 1;
        reg.object_flags = 4; /* a layer's table */
        char c0[] = "ID", c1[] = "NAME", c2[] = "SHAPE";
        char* columns[] = {c0, c1, c2};
        int rc = opened != 0 ? opened : DB_stream_init(&stream, c, l.user.c_str(), "1_1", spec);
        if (rc == 0)
            rc = DB_stream_init_insert_table(stream, table_of(polygons), &reg, 0, 3, columns, nullptr);
        if (rc == 0)
            rc = DB_stream_init_array_insert(stream, 3, defs, 1);
        if (rc != 0) {
            std::fprintf(stderr, "database layer stream: %d %s\n", rc,
                         stream != nullptr ? DB_stream_get_xerr(stream).err_msg1 : "");
            free_stream();
        }
        db_commit(c); /* the set-up's reads hold locks that a truncation waits for */
    }
    ~DbLayerLoad() { free_stream(); }
    void free_stream()
    {
        if (stream != nullptr) {
            DB_stream_free(stream);
            std::free(stream);
            stream = nullptr;
        }
    }

    // One load of every feature into the emptied tables: features per second, 0 on a failure.
    double load(bool polygons, int64_t n)
    {
        const LAYER* layer = stream != nullptr ? DB_stream_get_layer(stream) : nullptr;
        if (layer == nullptr)
            return 0;
        const std::string id = std::to_string(layer->layer_id), user = zylbench::env("PGUSER");
        if (db_commit(ctx.get()) != 0 ||
            !exec(admin.get(), "TRUNCATE " + user + "." + table_of(polygons) + ", " + user + ".f" +
                                   id + ", " + user + ".s" + id))
            return 0;
        const featureload::Data& d = featureload::data(polygons);
        char name[] = "feature";
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = thread_cpu_s();
        int rc = 0;
        for (int64_t i = 0; rc == 0 && i < n; ++i) {
            int32_t row_id = static_cast<int32_t>(i);
            int16_t ind[3] = {2, 2, 2};
            void* values[3] = {&row_id, name,
                               const_cast<FEATURE_STRUCT*>(&d.features[static_cast<size_t>(i)].shape)};
            rc = DB_stream_execute_insert_table(stream, ind, values, 1, 0);
        }
        if (rc == 0)
            rc = DB_stream_flush_buffered_inserts(stream);
        if (rc == 0)
            rc = db_commit(ctx.get());
        const std::chrono::duration<double> t = std::chrono::steady_clock::now() - start;
        cpu_s = thread_cpu_s() - cpu_start;
        if (rc != 0)
            std::fprintf(stderr, "database layer load: %d %s\n", rc, DB_stream_get_xerr(stream).err_msg1);
        return rc == 0 ? static_cast<double>(n) / t.count() : 0;
    }
};

double copy_load(featureload::Peer& peer, int64_t n, bool with_index = true)
{
    if (!peer.reset(with_index))
        return 0;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = peer.copy(n);
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
    return ok ? static_cast<double>(n) / d.count() : 0;
}

// The tables an earlier run's instance made for its tables and layers (business tables, row-id
// generators, feature and index tables), dropped with it.
std::string earlier_tables(PGconn* c)
{
    const std::string user = zylbench::env("PGUSER");
    std::string tables = user + ".cll_pts, " + user + ".cll_polys";
    const std::pair<const char*, const char*> made[] = {
        {"SELECT layer_id FROM %s.zyl_layers", "fs"},
        {"SELECT registration_id FROM %s.zyl_table_registry", "i"}};
    for (const auto& [query, prefixes] : made) {
        char sql[256];
        std::snprintf(sql, sizeof sql, query, kSchema);
        PGresult* r = PQexec(c, sql);
        for (int i = 0; PQresultStatus(r) == PGRES_TUPLES_OK && i < PQntuples(r); ++i)
            for (const char* p = prefixes; *p != '\0'; ++p)
                tables += ", " + user + "." + *p + std::to_string(std::atoi(PQgetvalue(r, i, 0)));
        PQclear(r);
    }
    return tables;
}

// The instance and the PostGIS schema, made once per run.
bool prepare_instance()
{
    static int ready = 0;
    if (ready == 0) {
        ready = -1;
        PGconn* c = zylbench::have_server() ? zylbench::pg_connect(false) : nullptr;
        const bool ok =
            c != nullptr &&
            exec(c, "DROP TABLE IF EXISTS " + earlier_tables(c) + " CASCADE") &&
            exec(c, std::string("DROP SCHEMA IF EXISTS ") + kSchema + " CASCADE; DROP SCHEMA IF EXISTS " +
                        kCopy + " CASCADE; CREATE SCHEMA " + kCopy + "; CREATE EXTENSION IF NOT "
                        "EXISTS postgis; CREATE SCHEMA IF NOT EXISTS " + zylbench::env("PGUSER")) &&
            exec(c, std::string("CREATE TABLE ") + kCopy + ".pts (id integer, name varchar(8), geom "
                        "geometry); CREATE TABLE " + kCopy + ".polys (id integer, name varchar(8), "
                        "geom geometry)") &&
            zylbench::make_instance(kSchema, kInstance) && zylbench::import_keywords(kSchema);
        PQfinish(c);
        ready = ok ? 1 : -1;
    }
    return ready > 0;
}

// Arg 0: points, 1: polygons.
void BM_ClientBufferedLoadVsCopy(benchmark::State& state)
{
    const bool polygons = state.range(0) != 0;
    if (!prepare_instance()) {
        state.SkipWithError("no PostgreSQL server, PostGIS or instance (see bench/README.md)");
        return;
    }
    const auto port = zylbench::start_zylport(kInstance, kSchema);
    VX_CONNECTION direct = zylbench::zyl_connect(kSchema, true, 0);
    VX_CONNECTION tcp = port != nullptr ? zylbench::zyl_connect(kSchema, false, port->port()) : nullptr;
    VX_COORDREF coordref = nullptr;
    if (direct == nullptr || tcp == nullptr || VX_coordref_create(&coordref) != 0 ||
        VX_coordref_set_xy(coordref, 0.0, 0.0, featureload::kUnits) != 0 ||
        !make_layer(direct, coordref, polygons)) {
        state.SkipWithError("a connection or the layer failed");
        VX_connection_free(direct);
        VX_connection_free(tcp);
        return;
    }
    const std::vector<VX_SHAPE> shapes = make_shapes(coordref, polygons);
    const int64_t n = static_cast<int64_t>(shapes.size());
    featureload::data(polygons); // the WKB
    featureload::Peer peer(polygons, std::string(kCopy) + (polygons ? ".polys" : ".pts"));
    DbLayerLoad floor(polygons);
    std::vector<double> r_direct, r_tcp, r_copy, r_floor;
    for (auto _ : state) {
        for (int round = 0; round < rounds() && n > 0; ++round) {
            const bool peers_first = round % 2 == 1;
            if (peers_first) {
                r_copy.push_back(copy_load(peer, n));
                r_floor.push_back(floor.load(polygons, n));
            }
            r_direct.push_back(client_load(direct, polygons, shapes));
            r_tcp.push_back(client_load(tcp, polygons, shapes));
            if (!peers_first) {
                r_floor.push_back(floor.load(polygons, n));
                r_copy.push_back(copy_load(peer, n));
            }
        }
    }
    if (n == 0 || median(r_direct) == 0 || median(r_tcp) == 0 || median(r_copy) == 0 ||
        median(r_floor) == 0)
        state.SkipWithError("a load failed");
    const double copy = std::max(median(r_copy), 1.0), db = std::max(median(r_floor), 1.0);
    state.counters["features"] = static_cast<double>(n);
    state.counters["direct_per_s"] = median(r_direct);
    state.counters["tcp_per_s"] = median(r_tcp);
    state.counters["copy_per_s"] = median(r_copy);
    state.counters["floor_per_s"] = median(r_floor);
    state.counters["direct_over_copy"] = median(r_direct) / copy;
    state.counters["tcp_over_copy"] = median(r_tcp) / copy;
    state.counters["direct_over_floor"] = median(r_direct) / db;
    state.counters["tcp_over_floor"] = median(r_tcp) / db;
    state.counters["floor_over_copy"] = db / copy;
    for (VX_SHAPE s : shapes)
        VX_shape_free(s);
    VX_coordref_free(coordref);
    VX_connection_free(direct);
    VX_connection_free(tcp);
}
BENCHMARK(BM_ClientBufferedLoadVsCopy)->Arg(0)->Arg(1)->ArgName("polygons")->Iterations(1)
    ->UseRealTime()->Unit(benchmark::kSecond);

// Each speed-up of the buffered load by direct connect, measured alone: all on, then each off
// in turn (zylbench::set_levers_off: the in-process server asks at each received buffer and
// set-up); interleaved (the order turns each round), medians and spreads.
void BM_ClientBufferedLoadLevers(benchmark::State& state)
{
    const bool polygons = state.range(0) != 0;
    if (!prepare_instance()) {
        state.SkipWithError("no PostgreSQL server, PostGIS or instance (see bench/README.md)");
        return;
    }
    VX_CONNECTION c = zylbench::zyl_connect(kSchema, true, 0);
    VX_COORDREF coordref = nullptr;
    if (c == nullptr || VX_coordref_create(&coordref) != 0 ||
        VX_coordref_set_xy(coordref, 0.0, 0.0, featureload::kUnits) != 0 ||
        !make_layer(c, coordref, polygons)) {
        state.SkipWithError("the connection or the layer failed");
        VX_connection_free(c);
        return;
    }
    const std::vector<VX_SHAPE> shapes = make_shapes(coordref, polygons);
    struct Side {
        const char* name;
        const char* off; /* the levers off */
        std::vector<double> per_s;
    } sides[] = {{"all", ""},
                 {"no_insert_ahead", "insert_ahead"},
                 {"no_wide_batches", "wide_batches"},
                 {"no_carried_autolock", "carried_autolock"},
                 {"no_direct_rows", "direct_rows"}};
    constexpr int kSides = sizeof sides / sizeof sides[0];
    /* the floor with its rows written straight into the COPY input and without: each stream
     * reads the lever when its statements are parsed */
    const int64_t n = static_cast<int64_t>(shapes.size());
    featureload::data(polygons);
    zylbench::set_levers_off("direct_rows");
    DbLayerLoad floor_off(polygons);
    zylbench::set_levers_off("");
    DbLayerLoad floor_on(polygons);
    std::vector<double> floor_per_s, floor_off_per_s, floor_cpu, floor_off_cpu;
    auto cpu_ms_per_10k = [n](const DbLayerLoad& f) { return f.cpu_s * 1e3 * 1e4 / static_cast<double>(n); };
    for (auto _ : state) {
        for (int round = 0; round < rounds() && !shapes.empty(); ++round) {
            for (int k = 0; k < kSides; ++k) {
                Side& side = sides[(k + round) % kSides];
                zylbench::set_levers_off(side.off);
                side.per_s.push_back(client_load(c, polygons, shapes));
            }
            zylbench::set_levers_off("");
            const bool off_first = round % 2 == 1;
            auto load_off = [&]() {
                floor_off_per_s.push_back(floor_off.load(polygons, n));
                floor_off_cpu.push_back(cpu_ms_per_10k(floor_off));
            };
            if (off_first)
                load_off();
            floor_per_s.push_back(floor_on.load(polygons, n));
            floor_cpu.push_back(cpu_ms_per_10k(floor_on));
            if (!off_first)
                load_off();
        }
    }
    zylbench::set_levers_off("");
    state.counters["features"] = static_cast<double>(shapes.size());
    zylbench::lever_counters(state, sides);
    state.counters["floor_per_s"] = median(floor_per_s);
    state.counters["floor_no_direct_rows_per_s"] = median(floor_off_per_s);
    state.counters["floor_over_floor_no_direct_rows"] =
        median(floor_per_s) / std::max(median(floor_off_per_s), 1.0);
    state.counters["floor_cpu_ms_per_10k"] = median(floor_cpu);
    state.counters["floor_no_direct_rows_cpu_ms_per_10k"] = median(floor_off_cpu);
    for (VX_SHAPE shape : shapes)
        VX_shape_free(shape);
    VX_coordref_free(coordref);
    VX_connection_free(c);
}
BENCHMARK(BM_ClientBufferedLoadLevers)->Arg(0)->Arg(1)->ArgName("polygons")->Iterations(1)
    ->UseRealTime()->Unit(benchmark::kSecond);

// ---- the second library's side ----

constexpr const char* kSecondSchema = "clload2";
constexpr const char* kSecondInstance = "clload2_zyl";
constexpr const char* kLobKeyword = "LOBS"; /* shapes kept as large objects */
constexpr const char* kObjectKeyword = "OBJECTS"; /* shapes kept as geometry objects */

// The database of the second library's instance (see the file's head).
std::string second_database()
{
    const char* db = std::getenv("ZYLB_ORA_LOAD_DATABASE");
    return db != nullptr && db[0] != '\0' ? db
                                          : std::string(zylbench::env("PGDATABASE")) + "_ora_load";
}

// A libpq connection of the environment's login to `database`; null on a failure.
featureload::Conn connect_to(const std::string& database)
{
    const char* keywords[] = {"dbname", nullptr};
    const char* values[] = {database.c_str(), nullptr};
    PGconn* c = PQconnectdbParams(keywords, values, 0);
    if (PQstatus(c) != CONNECTION_OK) {
        std::fprintf(stderr, "%s: %s", database.c_str(), PQerrorMessage(c));
        PQfinish(c);
        return featureload::Conn{nullptr};
    }
    PQclear(PQexec(c, "SET client_min_messages = warning"));
    return featureload::Conn{c};
}

// The second library's database, made when missing (its name a plain identifier).
bool second_database_ready()
{
    const std::string name = second_database();
    for (char ch : name)
        if (!(std::islower(static_cast<unsigned char>(ch)) ||
              std::isdigit(static_cast<unsigned char>(ch)) || ch == '_'))
            return false;
    const featureload::Conn c = connect_to(zylbench::env("PGDATABASE"));
    return c != nullptr &&
           (zylbench::text_of(c.get(),
                              "SELECT 1 FROM pg_database WHERE datname = '" + name + "'") == "1" ||
            exec(c.get(), "CREATE DATABASE " + name));
}

// The second library's instance made anew in its database, as the setup program makes one
// (tables, procedures, the shipped storage keywords, the shared state), with the keyword of
// large objects; what an earlier run left in the login's schema of that database goes first.
bool make_second_instance()
{
    const zylbench::DbLibrary& l = zylbench::second_library();
    decltype(&DB_instance_dbtune_table_create) dbtune = nullptr;
    decltype(&DB_instance_import_dbtune) import = nullptr;
    decltype(&SM_master_create) master_create = nullptr;
    decltype(&SM_master_destroy) master_destroy = nullptr;
    if (l.handle == nullptr ||
        !zylbench::take_call(l.handle, "DB_instance_dbtune_table_create", &dbtune) ||
        !zylbench::take_call(l.handle, "DB_instance_import_dbtune", &import) ||
        !zylbench::take_call(l.handle, "SM_master_create", &master_create) ||
        !zylbench::take_call(l.handle, "SM_master_destroy", &master_destroy))
        return false;
    const std::string database = second_database(), user = zylbench::env("PGUSER");
    const featureload::Conn c = connect_to(database);
    /* the admin schema, its packages' schemas (<admin>_<package>) and the login's tables */
    const std::string drop_packages = zylbench::drop_package_schemas(kSecondSchema);
    if (c == nullptr || !exec(c.get(), drop_packages) ||
        !exec(c.get(), std::string("DROP SCHEMA IF EXISTS ") + kSecondSchema +
                           " CASCADE; DROP SCHEMA IF EXISTS " + user + " CASCADE; CREATE SCHEMA " +
                           user))
        return false;
    DB_INSTANCE_CALLBACKS cb{};
    cb.admin_schema_name = kSecondSchema;
    std::snprintf(cb.server_text, sizeof cb.server_text, "dbname=%s", database.c_str());
    DB_CONTEXT* ctx = nullptr;
    DB_DBTUNE_ROW row{};
    SM_SERVER* master = nullptr;
    bool ok = l.open("", user.c_str(), zylbench::env("PGPASSWORD"), &cb, &ctx) == 0 &&
              l.system_tables(ctx, nullptr) == 0 && l.procedures(ctx) == 0 &&
              dbtune(ctx, nullptr, nullptr) == 0 && import(ctx, "dbtune.zyl", &row) == 0 &&
              master_create(ctx, kSecondInstance, "", 0, 0, 0, 0, 0, 0, 0, 0, "", &master) == 0;
    if (!ok)
        std::fprintf(stderr, "the second library's instance: %s\n",
                     ctx != nullptr ? l.xerr(ctx).err_msg1 : "");
    master_destroy(master);
    if (ctx != nullptr)
        l.close(ctx);
    const std::string keywords = std::string(kSecondSchema) + ".dbtune";
    return ok && exec(c.get(), "INSERT INTO " + keywords +
                                   " (keyword, parameter_name, config_string) VALUES ('" +
                                   kLobKeyword + "', 'GEOMETRY_STORAGE', 'ZYLLOB'), ('" +
                                   kObjectKeyword + "', 'GEOMETRY_STORAGE', 'SDO_GEOMETRY')");
}

bool prepare_second_instance()
{
    static const bool ready = second_database_ready() && make_second_instance();
    return ready;
}

// A connection to the second library's instance, its database named as that library's data
// source: by direct connect, or through the listener on port.
VX_CONNECTION second_connect(int port = 0)
{
    setenv("ZYLHOME", zylbench::home().c_str(), 0);
    const svrclient::Login l = zylbench::login();
    const std::string instance = port == 0
                                     ? std::string("zyl:oracle:;ZYL_ADMIN_SCHEMA=") + kSecondSchema
                                     : "port:" + std::to_string(port);
    const std::string source = "dbname=" + second_database();
    VX_CONNECTION c = nullptr;
    VX_ERROR e{};
    int32_t rc = 0;
    for (int attempt = 0; attempt < 20; ++attempt) { // a listener just started may not answer yet
        rc = VX_connection_create(port == 0 ? nullptr : "127.0.0.1", instance.c_str(),
                                  source.c_str(), l.user.c_str(), l.password.c_str(), &e, &c);
        if (port == 0 || (rc != VX_NETWORK_IO_ERROR && rc != -101))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (rc != 0) {
        std::fprintf(stderr, "connect (second library): %d %s\n", rc, e.err_msg1);
        return nullptr;
    }
    return c;
}

// The storage kind of the layer on table.SHAPE; 0 when it cannot be read.
int32_t storage_of(VX_CONNECTION c, const char* table)
{
    VX_LAYERINFO info = nullptr;
    int32_t kind = 0;
    if (VX_layerinfo_create(nullptr, &info) == 0 && VX_layer_get_info(c, table, "SHAPE", info) == 0)
        VX_layerinfo_get_storage_type(info, &kind);
    VX_layerinfo_free(info);
    return kind;
}

// The client's load by direct connect on the first library and on the second, into a layer of
// each of the second's binary storage kinds: three loads a round in turning order; the medians
// of the rates and of the rounds' ratios second/first.
void BM_ClientBufferedLoadSecondVsFirst(benchmark::State& state)
{
    const bool polygons = state.range(0) != 0;
    if (!prepare_instance() || !prepare_second_instance()) {
        state.SkipWithError(
            "no PostgreSQL server, PostGIS or instance of either library (see bench/README.md)");
        return;
    }
    VX_CONNECTION first = zylbench::zyl_connect(kSchema, true, 0);
    VX_CONNECTION second = second_connect();
    const std::string lob_table = std::string(table_of(polygons)) + "_LOB";
    VX_COORDREF coordref = nullptr;
    const bool made = first != nullptr && second != nullptr && VX_coordref_create(&coordref) == 0 &&
                      VX_coordref_set_xy(coordref, 0.0, 0.0, featureload::kUnits) == 0 &&
                      make_layer(first, coordref, polygons) &&
                      make_layer(second, coordref, polygons) &&
                      make_layer(second, coordref, lob_table.c_str(), polygons, kLobKeyword);
    if (!made || storage_of(second, table_of(polygons)) != VX_EFLAG_STORAGE_BINARY ||
        storage_of(second, lob_table.c_str()) != VX_EFLAG_STORAGE_LOB) {
        state.SkipWithError("a connection or a layer of the asked storage kind failed");
        VX_coordref_free(coordref);
        VX_connection_free(first);
        VX_connection_free(second);
        return;
    }
    const std::vector<VX_SHAPE> shapes = make_shapes(coordref, polygons);
    struct Side {
        VX_CONNECTION c;
        const char* table;
        zylbench::LoadTimes t;
    } sides[] = {{first, table_of(polygons), {}},
                 {second, table_of(polygons), {}},
                 {second, lob_table.c_str(), {}}};
    constexpr int kSides = sizeof sides / sizeof sides[0];
    std::vector<double> long_raw_over_first, lob_over_first;
    bool ok = !shapes.empty();
    const pid_t postmaster = zylbench::postmaster_pid();
    const double per_10k = ok ? 1e3 * 1e4 / static_cast<double>(shapes.size()) : 0;
    for (auto _ : state) {
        for (int round = 0; round < rounds() && ok; ++round) {
            double rate[kSides] = {};
            for (int k = 0; k < kSides && ok; ++k) {
                const int side = (k + round) % kSides;
                rate[side] = zylbench::timed_load(sides[side].t, per_10k, -1, postmaster, [&] {
                    return client_load(sides[side].c, sides[side].table, shapes);
                });
                ok = rate[side] > 0;
            }
            if (ok) {
                long_raw_over_first.push_back(rate[1] / rate[0]);
                lob_over_first.push_back(rate[2] / rate[0]);
            }
        }
    }
    if (!ok)
        state.SkipWithError("a load failed");
    state.counters["features"] = static_cast<double>(shapes.size());
    state.counters["first_per_s"] = median(sides[0].t.per_s);
    state.counters["second_long_raw_per_s"] = median(sides[1].t.per_s);
    state.counters["second_lob_per_s"] = median(sides[2].t.per_s);
    state.counters["second_long_raw_over_first"] = median(long_raw_over_first);
    state.counters["second_lob_over_first"] = median(lob_over_first);
    const char* names[kSides] = {"first", "second_long_raw", "second_lob"};
    for (int k = 0; k < kSides; ++k) {
        state.counters[std::string(names[k]) + "_process_ms_per_10k"] =
            median(sides[k].t.process_ms);
        state.counters[std::string(names[k]) + "_backend_ms_per_10k"] =
            median(sides[k].t.backend_ms);
    }
    for (VX_SHAPE shape : shapes)
        VX_shape_free(shape);
    VX_coordref_free(coordref);
    VX_connection_free(first);
    VX_connection_free(second);
}
BENCHMARK(BM_ClientBufferedLoadSecondVsFirst)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("polygons")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// ---- the second library's geometry objects ----

// The rows of a business table in PostgreSQL's binary COPY form, kept in a file (a million
// polygons' objects are about a gigabyte): the floor of a load into the table is these very
// bytes copied back in, with the table's indexes, triggers and constraints as they stand.
struct CopyRows {
    std::string path;
    int64_t rows = 0;

    ~CopyRows()
    {
        if (!path.empty())
            unlink(path.c_str());
    }

    bool take(PGconn* c, const std::string& table)
    {
        path = std::string(std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp") +
               "/clload_objects_" + std::to_string(getpid()) + ".copy";
        FILE* out = std::fopen(path.c_str(), "wb");
        PGresult* r = PQexec(c, ("COPY " + table + " TO STDOUT (FORMAT binary)").c_str());
        const bool started = out != nullptr && PQresultStatus(r) == PGRES_COPY_OUT;
        PQclear(r);
        char* buffer = nullptr;
        int n = 0;
        rows = 0;
        while (started && (n = PQgetCopyData(c, &buffer, 0)) > 0) {
            const bool written =
                std::fwrite(buffer, 1, static_cast<size_t>(n), out) == static_cast<size_t>(n);
            PQfreemem(buffer);
            if (!written)
                n = -2;
            ++rows;
        }
        while ((r = PQgetResult(c)) != nullptr)
            PQclear(r);
        if (out != nullptr)
            std::fclose(out);
        rows -= 1; /* the last message is the trailer */
        return started && n == -1 && rows > 0;
    }

    // The table emptied, then the rows copied in: rows per second, 0 on a failure.
    double load(PGconn* c, const std::string& table) const
    {
        if (!exec(c, "TRUNCATE " + table))
            return 0;
        FILE* in = std::fopen(path.c_str(), "rb");
        if (in == nullptr)
            return 0;
        const auto start = std::chrono::steady_clock::now();
        PGresult* r = PQexec(c, ("COPY " + table + " FROM STDIN (FORMAT binary)").c_str());
        bool ok = PQresultStatus(r) == PGRES_COPY_IN;
        PQclear(r);
        std::vector<char> chunk(1 << 20);
        size_t n = 0;
        while (ok && (n = std::fread(chunk.data(), 1, chunk.size(), in)) > 0)
            ok = PQputCopyData(c, chunk.data(), static_cast<int>(n)) == 1;
        std::fclose(in);
        ok = PQputCopyEnd(c, ok ? nullptr : "read failed") == 1 && ok;
        while ((r = PQgetResult(c)) != nullptr) {
            if (PQresultStatus(r) != PGRES_COMMAND_OK) {
                std::fprintf(stderr, "COPY %s: %s", table.c_str(), PQerrorMessage(c));
                ok = false;
            }
            PQclear(r);
        }
        const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
        return ok ? static_cast<double>(rows) / d.count() : 0;
    }
};

// The second library's listener on its instance in its own database. The listener's own login
// takes libpq's default database, not its -d option, so the environment names the database
// while it starts (before the benchmark's threads).
std::unique_ptr<svrclient::Zylport> start_second_zylport()
{
    const std::string kept = zylbench::env("PGDATABASE");
    const std::string database = second_database(); /* named before the environment moves */
    setenv("PGDATABASE", database.c_str(), 1);
    svrclient::Login l = zylbench::login();
    l.database = database;
    auto port = std::make_unique<svrclient::Zylport>(zylbench::home(), kSecondInstance,
                                                     kSecondSchema, l, std::vector<std::string>{},
                                                     nullptr, 0, "zylportora8i");
    setenv("PGDATABASE", kept.c_str(), 1);
    return port->started() ? std::move(port) : nullptr;
}

// The client's load into a layer of the external geometry-object kind (the objects in the
// business table's own column, one table as PostGIS has), by direct connect and through
// zylportora8i over TCP, against its floor (the same rows' binary COPY into the same table with
// its GiST index on the objects' boxes) and the PostGIS COPY into its table with its GiST
// index; rounds in turning order, medians, and each side's processor time per 10,000 features
// of this process and of the cluster's backends (the box function and the GiST key are the
// backends').
void BM_ClientBufferedLoadObjectsVsCopy(benchmark::State& state)
{
    const bool polygons = state.range(0) != 0;
    if (!prepare_instance() || !prepare_second_instance()) {
        state.SkipWithError("no PostgreSQL server, PostGIS or instance of the second library (see "
                            "bench/README.md)");
        return;
    }
    const auto port = start_second_zylport();
    VX_CONNECTION direct = second_connect();
    VX_CONNECTION tcp = port != nullptr ? second_connect(port->port()) : nullptr;
    const std::string table = std::string(table_of(polygons)) + "_SDO";
    const std::string qualified = std::string(zylbench::env("PGUSER")) + "." + table;
    VX_COORDREF coordref = nullptr;
    const bool made = direct != nullptr && tcp != nullptr && VX_coordref_create(&coordref) == 0 &&
                      VX_coordref_set_xy(coordref, 0.0, 0.0, featureload::kUnits) == 0 &&
                      make_layer(direct, coordref, table.c_str(), polygons, kObjectKeyword);
    const featureload::Conn admin = connect_to(second_database());
    if (!made || admin == nullptr ||
        storage_of(direct, table.c_str()) != VX_EFLAG_STORAGE_EXTERNAL) {
        state.SkipWithError("a connection or the layer of geometry objects failed");
        VX_coordref_free(coordref);
        VX_connection_free(direct);
        VX_connection_free(tcp);
        return;
    }
    const std::vector<VX_SHAPE> shapes = make_shapes(coordref, polygons);
    const int64_t n = static_cast<int64_t>(shapes.size());
    featureload::data(polygons); // the WKB
    featureload::Peer peer(polygons, std::string(kCopy) + (polygons ? ".polys" : ".pts"));
    /* a first load by the client, outside the clock, gives the floor its rows */
    CopyRows floor_rows;
    bool ok = n > 0 && client_load(direct, table.c_str(), shapes) > 0 &&
              floor_rows.take(admin.get(), qualified) && floor_rows.rows == n;
    if (!ok)
        std::fprintf(stderr, "the floor's rows: %lld of %lld\n",
                     static_cast<long long>(floor_rows.rows), static_cast<long long>(n));
    /* where the index's time goes: the floor's rows into a twin of the table with the same
     * columns and indexes but the GiST index of the objects' boxes (the box function and the
     * 32-byte key of each row), and PostGIS's COPY without its GiST index (its 16-byte key) */
    const std::string twin = qualified + "_nobox";
    ok = ok && exec(admin.get(), "DROP TABLE IF EXISTS " + twin + "; CREATE TABLE " + twin +
                                     " (LIKE " + qualified + " INCLUDING ALL)");
    const std::string box_index = ok ? zylbench::text_of(
                                           admin.get(), "SELECT indexname FROM pg_indexes WHERE "
                                                        "schemaname || '.' || tablename = lower('" +
                                                            twin + "') AND indexdef LIKE "
                                                                   "'%sdo_box%'")
                                     : "";
    ok = ok && !box_index.empty() &&
         exec(admin.get(), "DROP INDEX " + std::string(zylbench::env("PGUSER")) + "." + box_index);
    const char* names[] = {"direct", "tcp", "floor", "copy", "floor_no_box_index",
                           "copy_no_index"};
    const std::function<double()> loads[] = {
        [&] { return client_load(direct, table.c_str(), shapes); },
        [&] { return client_load(tcp, table.c_str(), shapes); },
        [&] { return floor_rows.load(admin.get(), qualified); },
        [&] { return copy_load(peer, n); },
        [&] { return floor_rows.load(admin.get(), twin); },
        [&] { return copy_load(peer, n, false); }};
    constexpr int kSides = 6;
    zylbench::LoadTimes times[kSides];
    const pid_t postmaster = zylbench::postmaster_pid();
    const double per_10k = ok ? 1e3 * 1e4 / static_cast<double>(n) : 0;
    for (auto _ : state) {
        for (int round = 0; round < rounds() && ok; ++round) {
            for (int k = 0; k < kSides && ok; ++k) {
                const int side = (k + round) % kSides;
                /* the listener's servers are children of zylportora8i: counted as this
                 * process's part of the TCP side */
                const pid_t listener = side == 1 && port != nullptr ? port->pid() : -1;
                ok = zylbench::timed_load(times[side], per_10k, listener, postmaster, loads[side]) >
                     0;
            }
        }
    }
    if (!ok)
        state.SkipWithError("a load failed");
    double m[kSides];
    for (int k = 0; k < kSides; ++k) {
        m[k] = median(times[k].per_s);
        state.counters[std::string(names[k]) + "_per_s"] = m[k];
        state.counters[std::string(names[k]) + "_process_ms_per_10k"] = median(times[k].process_ms);
        state.counters[std::string(names[k]) + "_backend_ms_per_10k"] = median(times[k].backend_ms);
    }
    const auto ratio = [](double a, double b) { return a / std::max(b, 1.0); };
    state.counters["features"] = static_cast<double>(n);
    state.counters["direct_over_floor"] = ratio(m[0], m[2]);
    state.counters["tcp_over_floor"] = ratio(m[1], m[2]);
    state.counters["direct_over_copy"] = ratio(m[0], m[3]);
    state.counters["tcp_over_copy"] = ratio(m[1], m[3]);
    state.counters["floor_over_copy"] = ratio(m[2], m[3]);
    state.counters["floor_over_floor_no_box_index"] = ratio(m[2], m[4]);
    state.counters["copy_over_copy_no_index"] = ratio(m[3], m[5]);
    exec(admin.get(), "DROP TABLE IF EXISTS " + twin);
    for (VX_SHAPE shape : shapes)
        VX_shape_free(shape);
    VX_coordref_free(coordref);
    VX_connection_free(direct);
    VX_connection_free(tcp);
}
BENCHMARK(BM_ClientBufferedLoadObjectsVsCopy)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("polygons")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

} // namespace
