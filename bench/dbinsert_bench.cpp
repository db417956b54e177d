/*
 * bench/dbinsert_bench.cpp
 *    Stream inserts of features (business, feature and grid-index rows through the buffered
 *    insert path) against PostGIS on the same cluster: a binary COPY of WKB into a table with a
 *    GiST index, and multi-row prepared INSERTs of 100 rows into the same kind of table.
 *
 * NOTES
 *    Needs the private cluster in the environment with PostGIS created in the database (as
 *    scripts/pgtest does):
 *        scripts/pgtest start FILE && set -a && . FILE && set +a
 *        build-release/bench/zyl_bench --benchmark_filter=FeatureInsert
 *    Data: ZYLB_FEATURES features (default 1,000,000) from a fixed seed, points or 50-vertex
 *    polygons in a 100 km square, made and encoded before the clock (our compressed shapes,
 *    PostGIS's WKB). Each round empties the tables and loads every feature once per side, in
 *    alternating order (interleave.h); each side's figure is the median of the rounds.
 *        Normal:   ours in normal I/O mode (index rows written with each batch) against COPY
 *                  (Arg 0) or multi-row INSERTs (Arg 1) into a table with its GiST index;
 *        LoadOnly: ours in load-only mode (the layer record marked as the server marks it,
 *                  so the stream writes no index rows) then the switch to normal I/O mode
 *                  (keys checked, grid index rebuilt, indexes made) against COPY into a table
 *                  without index, then CREATE INDEX;
 *        LayoutFloor: the rows of one of our loads COPYed back into copies of the layer's three
 *                  tables with their indexes, one COPY per table or one per batch of the
 *                  stream (MAXARRAYSIZE's default of 100 rows, or DB_STREAM_MAX_ARRAY_SIZE,
 *                  the most a batch may hold), against COPY into a table with its GiST
 *                  index: the floor of the layout under any loader.
 *    Feature ids come from a counter in the bench (the server hands out blocks of them from the
 *    shared state; that cost is measured by dbs_generator_bench). The schema zylb_ins holds the
 *    instance's tables; the layers (made as the tests make them, owner ZYLTEST: the private
 *    cluster's role) and the PostGIS tables are in that role's schema.
 */
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/feature_load.h"
#include "bench/interleave.h"
#include "bench/layout_floor.h"
#include "common/comp_ftr.h"
#include "db/common/dbcopy.h"
#include "db/sqlserver/dbget_layer.h"
#include "db/sqlserver/dbinit.h"
#include "db/sqlserver/dbinsert.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dblayer_cache.h"
#include "db/sqlserver/dblayer_io.h"
#include "db/sqlserver/dbstream.h"
#include "db/sqlserver/dbtrans_io.h"
#include "db/sqlserver/shared.h"
#include "geom/qmgeom.h"
#include "tests/db/sqlserver/dblayer_pg_fixture.h"

namespace {

using namespace featureload;

constexpr int32_t kPointLayer = 7701, kPolygonLayer = 7702;
constexpr int64_t kDefaultArraySize = 100; /* MAXARRAYSIZE's default: rows per batch */

struct Fids {
    int32_t next = 1;
    SM_SERVER* shared = nullptr; /* the area autolocks of the batches, when set */
};

/* The server's area autolock of a batch through the shared state: taken before the batch's
 * feature rows, released after them. */
int32_t area_autolock(void* server, int32_t layer_id, double minx, double miny, double maxx,
                      double maxy, int32_t add)
{
    auto* f = static_cast<Fids*>(server);
    if (f->shared == nullptr)
        return 0;
    if (!add)
        return SM_autolock_delete(f->shared, layer_id);
    const ENVELOPE area{static_cast<int32_t>(minx), static_cast<int32_t>(miny),
                        static_cast<int32_t>(maxx), static_cast<int32_t>(maxy)};
    return SM_autolock_add(f->shared, layer_id, area);
}

int32_t next_fid(void* server, int32_t, int32_t count)
{
    auto* f = static_cast<Fids*>(server);
    return count == 1 ? f->next++ : f->next;
}

struct CloseContext {
    void operator()(DB_CONTEXT* c) const noexcept { DB_instance_close(c); }
};
using Context = std::unique_ptr<DB_CONTEXT, CloseContext>;

Context open_context(Fids* fids)
{
    DB_INSTANCE_CALLBACKS cb{};
    cb.admin_schema_name = "zylb_ins";
    cb.layers = 10;
    cb.server_connection = fids;
    cb.layer_get_fid_range = next_fid;
    DB_CONTEXT* c = nullptr;
    if (DB_instance_open(std::getenv("PGDATABASE"), std::getenv("PGUSER"),
                         std::getenv("PGPASSWORD"), &cb, &c) != 0) {
        std::fprintf(stderr, "open: %s\n", DB_instance_get_xerr(c).err_msg1);
        DB_instance_close(c);
        return nullptr;
    }
    return Context(c);
}

/* A layer of points or of polygons (its entity flags), as a load of either would make. */
int create_layer(DB_CONTEXT* ctx, int32_t id, const char* table, double grid, uint32_t eflags)
{
    const int rc = dbtest::create_worker_layer(ctx, id, table, grid, 0.0, kUnits, eflags);
    if (rc != 0)
        std::fprintf(stderr, "layer %d: %d %s\n", id, rc, DB_instance_get_xerr(ctx).err_msg1);
    return rc;
}

/* The instance, both layers and the PostGIS tables, made once. */
bool setup()
{
    static const bool ready = [] {
        if (std::getenv("PGHOST") == nullptr || std::getenv("PGUSER") == nullptr)
            return false;
        Conn c(PQconnectdb(""));
        if (PQstatus(c.get()) != CONNECTION_OK)
            return false;
        PQclear(PQexec(c.get(), "SET client_min_messages = warning"));
        const std::string user = PQuser(c.get());
        bool ok = exec(c.get(), "DROP SCHEMA IF EXISTS zylb_ins CASCADE; CREATE SCHEMA zylb_ins;"
                                "CREATE SCHEMA IF NOT EXISTS " + user + ";"
                                "DROP TABLE IF EXISTS bpoints, bpolys, f7701, s7701, f7702, "
                                "s7702, gis_points, gis_polys CASCADE;"
                                "CREATE TABLE zylb_ins.zyl_dbtune (keyword varchar(32), "
                                "parameter_name varchar(32), config_string varchar(2048));"
                                "INSERT INTO zylb_ins.zyl_dbtune VALUES ('DEFAULTS', "
                                "'S_STORAGE', 'WITH (fillfactor = 90)');"
                                "CREATE TABLE bpoints (id integer, name varchar(8), shape integer);"
                                "CREATE TABLE bpolys (id integer, name varchar(8), shape integer)");
        PGresult* r = PQexec(c.get(), "SELECT extnamespace::regnamespace::text FROM pg_extension "
                                      "WHERE extname = 'postgis'");
        ok = ok && PQntuples(r) == 1;
        const std::string gis = ok ? PQgetvalue(r, 0, 0) : "";
        PQclear(r);
        for (const char* t : {"gis_points", "gis_polys"})
            ok = ok && exec(c.get(), std::string("CREATE TABLE ") + t + " (id integer, name "
                                     "varchar(8), geom " + gis + ".geometry)");
        if (!ok)
            return false;
        Fids fids;
        Context ctx = open_context(&fids);
        ok = ctx != nullptr && DB_instance_system_tables_create(ctx.get(), nullptr) == 0 &&
             DB_instance_stored_procedures_create(ctx.get()) == 0 &&
             create_layer(ctx.get(), kPointLayer, "BPOINTS", 1000.0, VX_EFLAG_POINT) == 0 &&
             create_layer(ctx.get(), kPolygonLayer, "BPOLYS", 1000.0, VX_EFLAG_AREA) == 0;
        if (ok && std::getenv("ZYLHOME") == nullptr)
            setenv("ZYLHOME", ZYL_BENCH_HOME_DIR, 1); /* the instance mutex lives in its tmp */
        SM_SERVER* master = nullptr;
        ok = ok && SM_master_create(ctx.get(), "zylbins", "", 0, 0, 0, 0, 0, 0, 0, 0, "",
                                    &master) == 0;
        SM_master_destroy(master);
        return ok;
    }();
    return ready;
}

/* Our side: one stream loads every feature through the buffered insert path. */
struct Ours {
    Fids fids;
    Context ctx;
    Conn admin;
    DB_STREAM* stream = nullptr;
    bool polygons;
    bool load_only;
    std::vector<double> switches; /* seconds of each switch to normal I/O mode */
    VX_COLUMN_DEF defs[3] = {{"ID", VX_INTEGER_TYPE, 4, 0, 1, 0},
                             {"NAME", VX_STRING_TYPE, 8, 0, 1, 0},
                             {"SHAPE", VX_SHAPE_TYPE, 4, 0, 1, 0}};

    Ours(bool polys, bool load, bool autolocks = false)
        : ctx(open_context(&fids)), admin(PQconnectdb("")), polygons(polys), load_only(load)
    {
        if (autolocks && ctx != nullptr &&
            SM_server_open(ctx.get(), "zylbins", "", 1, nullptr, &fids.shared) == 0)
            SM_pinfo_add(fids.shared, SM_shared_info(fids.shared, 28));
    }
    ~Ours()
    {
        if (stream != nullptr) {
            DB_stream_free(stream);
            std::free(stream);
        }
        SM_server_close(fids.shared);
    }
    const char* table() const { return polygons ? "BPOLYS" : "BPOINTS"; }
    int32_t layer_id() const { return polygons ? kPolygonLayer : kPointLayer; }

    bool open()
    {
        VX_STREAM_SPEC spec{};
        spec.max_array_size = 1000;
        spec.attribute_bytes = 1 << 20;
        REGISTRATION reg{};
        reg.registration_id = 1;
        reg.object_flags = 4;
        char c0[] = "ID", c1[] = "NAME", c2[] = "SHAPE";
        char* columns[] = {c0, c1, c2};
        int rc = ctx != nullptr ? DB_stream_init(&stream, ctx.get(), std::getenv("PGUSER"), "1_1",
                                                 spec)
                                : -1;
        if (rc == 0)
            rc = DB_stream_init_insert_table(stream, table(), &reg, 0, 3, columns, area_autolock);
        if (rc != 0)
            std::fprintf(stderr, "init insert: %d\n", rc);
        if (rc == 0)
            rc = DB_stream_init_array_insert(stream, 3, defs, 1);
        if (rc != 0)
            std::fprintf(stderr, "stream: %d %p %s\n", rc, static_cast<void*>(stream),
                         stream != nullptr ? DB_stream_get_xerr(stream).err_msg1 : "");
        return rc == 0;
    }

    bool empty_tables()
    {
        const std::string n = std::to_string(layer_id());
        return exec(admin.get(), std::string("TRUNCATE ") + table() + ", f" + n + ", s" + n);
    }

    bool load(int64_t count)
    {
        const Data& d = data(polygons);
        if (!empty_tables())
            return false;
        if (stream == nullptr && !open())
            return false;
        LAYER* layer = nullptr;
        REGISTRATION none{};
        int rc = DB_layer_get_info(ctx.get(), nullptr, layer_id(), &layer);
        if (rc == 0 && load_only)
            rc = DB_layer_set_load_only_mode(ctx.get(), layer, &none);
        if (rc == 0 && load_only)
            layer->eflags |= VX_EFLAG_LOAD_ONLY; /* the layer record the server marks */
        if (rc != 0) {
            std::fprintf(stderr, "layer: %d %s\n", rc, DB_instance_get_xerr(ctx.get()).err_msg1);
            return false;
        }
        char name[] = "feature";
        for (int64_t i = 0; i < count; ++i) {
            int32_t id = static_cast<int32_t>(i);
            int16_t ind[3] = {2, 2, 2};
            void* values[3] = {&id, name,
                               const_cast<FEATURE_STRUCT*>(&d.features[static_cast<size_t>(i)].shape)};
            if (DB_stream_execute_insert_table(stream, ind, values, 1, 0) != 0) {
                std::fprintf(stderr, "insert: %s\n", DB_stream_get_xerr(stream).err_msg1);
                return false;
            }
        }
        rc = DB_stream_flush_buffered_inserts(stream);
        if (rc == 0)
            rc = db_commit(ctx.get());
        if (rc == 0 && load_only) {
            layer->eflags &= ~VX_EFLAG_LOAD_ONLY;
            const auto start = std::chrono::steady_clock::now();
            rc = DB_layer_set_normal_io_mode(ctx.get(), layer, &none);
            const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
            switches.push_back(d.count());
        }
        if (rc != 0)
            std::fprintf(stderr, "end: %d %s %s\n", rc, DB_stream_get_xerr(stream).err_msg1,
                         DB_instance_get_xerr(ctx.get()).err_msg1);
        return rc == 0;
    }
};

/* Skips the benchmark without the cluster; else the features of Arg 0 (1 polygons) are made. */
bool prepared(benchmark::State& state)
{
    if (!setup()) {
        state.SkipWithError("no PostgreSQL server with PostGIS in the environment");
        return false;
    }
    data(state.range(0) != 0);
    return true;
}

/* Arg 0: points, 1: polygons; Arg 1 of the peer: 0 COPY, 1 multi-row INSERTs; Arg 2: 1 with
 * a real area autolock of the shared state around each batch. */
void BM_FeatureInsertNormal(benchmark::State& state)
{
    if (!prepared(state))
        return;
    const bool polygons = state.range(0) != 0, by_insert = state.range(1) != 0;
    const int64_t n = feature_count();
    Ours ours(polygons, false, state.range(2) != 0);
    Peer peer(polygons);
    bench::interleaved(
        state, n, [&](int64_t ops) { return ours.load(ops); },
        [&](int64_t ops) {
            return peer.reset(true) && (by_insert ? peer.inserts(ops) : peer.copy(ops));
        });
    state.counters["ours_features_per_s"] = 1e6 / state.counters["ours_us"];
    state.counters["peer_features_per_s"] = 1e6 / state.counters["peer_us"];
}
BENCHMARK(BM_FeatureInsertNormal)
    ->Args({0, 0, 0})->Args({0, 1, 0})->Args({1, 0, 0})->Args({1, 1, 0})
    ->Args({0, 0, 1})->Args({1, 0, 1})
    ->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

/* Load-only mode and the switch to normal against COPY then CREATE INDEX. */
void BM_FeatureInsertLoadOnly(benchmark::State& state)
{
    if (!prepared(state))
        return;
    const bool polygons = state.range(0) != 0;
    const int64_t n = feature_count();
    Ours ours(polygons, true);
    Peer peer(polygons);
    bench::interleaved(
        state, n, [&](int64_t ops) { return ours.load(ops); },
        [&](int64_t ops) { return peer.reset(false) && peer.copy(ops) && peer.make_index(); });
    state.counters["ours_features_per_s"] = 1e6 / state.counters["ours_us"];
    state.counters["peer_features_per_s"] = 1e6 / state.counters["peer_us"];
    /* the switch's share of our load: keys, indexes, the grid index and the rewrite of the
     * features in cell order (ZYLLEVERSOFF=cell_order leaves the rewrite out) */
    state.counters["switch_ms"] = ours.switches.empty() ? 0 : 1e3 * bench::median(ours.switches);
}
BENCHMARK(BM_FeatureInsertLoadOnly)
    ->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

/* The layout's floor against PostGIS COPY into a table with its GiST index: how near the goal
 * any loader of the three tables could come (Arg 0: points, 1: polygons; Arg 1: 0 one COPY per
 * table, else a COPY per table for each that many rows, as the stream executes its batches). */
void BM_FeatureInsertLayoutFloor(benchmark::State& state)
{
    if (!prepared(state))
        return;
    const bool polygons = state.range(0) != 0;
    const int64_t n = feature_count();
    Ours ours(polygons, false);
    const std::string n_text = std::to_string(polygons ? kPolygonLayer : kPointLayer);
    LayoutFloor floor({polygons ? "bpolys" : "bpoints", "f" + n_text, "s" + n_text});
    Peer peer(polygons);
    if (!ours.load(n) || !floor.take_rows()) {
        state.SkipWithError("our load or the read-back failed");
        return;
    }
    bench::interleaved(
        state, n, [&](int64_t) { return floor.empty() && floor.load(state.range(1)); },
        [&](int64_t ops) { return peer.reset(true) && peer.copy(ops); });
    state.counters["floor_features_per_s"] = 1e6 / state.counters["ours_us"];
    state.counters["peer_features_per_s"] = 1e6 / state.counters["peer_us"];
}
BENCHMARK(BM_FeatureInsertLayoutFloor)
    ->Args({0, 0})->Args({0, kDefaultArraySize})->Args({0, DB_STREAM_MAX_ARRAY_SIZE})
    ->Args({1, 0})->Args({1, kDefaultArraySize})->Args({1, DB_STREAM_MAX_ARRAY_SIZE})->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
