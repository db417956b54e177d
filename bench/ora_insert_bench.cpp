/*
 * bench/ora_insert_bench.cpp
 *    Feature loads through the second library's buffered inserts, side by side with the first
 *    library's same load and with PostGIS:
 *      - OraFeatureInsertNormal/<kind>: the layer in normal I/O mode (grid rows written with
 *        each batch), against the first library's and against a binary COPY of WKB into a
 *        PostGIS table with its GiST index;
 *      - OraFeatureInsertLoadOnly/<kind>: load-only mode, then the switch to normal I/O mode
 *        (its share reported), against the first library's, and against COPY into a table
 *        without index followed by CREATE INDEX;
 *      - BM_FeatureInsertLayoutFloor on the second library's tables: the rows of one of its
 *        loads COPYed back into copies of its three tables in one COPY per table, or one per
 *        batch of 250 rows, against COPY into the PostGIS table with its index.
 *    Kind 0 is 1,000,000 points, kind 1 1,000,000 50-vertex polygons (ZYLB_FEATURES), from
 *    seed 42 (bench/feature_load.h).
 *
 * NOTES
 *    Needs the private cluster in the environment with PostGIS in its database:
 *        scripts/pgtest start FILE && set -a && . FILE && set +a
 *        build-release/bench/zyl_bench --benchmark_filter='OraFeatureInsert|LayoutFloor'
 *    Both libraries are loaded from the build home with dlopen (RTLD_LOCAL) and called
 *    through dlsym (bench_libs.h), each on an instance of its own made anew (zylb_oins1,
 *    zylb_oins2) with the home's dbtune file. Each has its own two layers (first 7731 and
 *    7732, second 7741 and 7742) on business tables of the login's schema, defined,
 *    verified and made by the library's own calls, as the server's layer creation does. A
 *    stream loads every feature through DB_stream_execute_insert_table with the server's
 *    array size (widened to 250 rows a batch) and commits once; feature ids come from a
 *    counter (the connection's fid callback).
 *
 *    A round runs the three sides, the order turning each round, so that all see the same
 *    load of a shared machine; each figure is the median of the rounds. The ratios are
 *    throughputs: second_vs_first = first's time / second's (goal at least 0.9),
 *    second_vs_postgis and first_vs_postgis beside it; floor_ratio of the layout floor
 *    (goal at least 0.85 of it in batches of 250).
 *
 *    Batches per 10,000 features: after the rounds, a load of 10,000 features on each
 *    library runs with a statement trigger on its feature table counting the statements
 *    that wrote features (a COPY batch is one statement), so the count is the server's own.
 *    The label shows the PostGIS table's plan of a window query: its GiST index must serve
 *    it, else the pair is refused.
 */
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_libs.h"
#include "bench/bench_login_layer.h"
#include "bench/feature_load.h"
#include "bench/interleave.h"
#include "bench/layout_floor.h"
#include "db/interface/dbinsert.h"
#include "db/interface/dblayer_cache.h"
#include "db/interface/dblayer_config_table.h"
#include "db/interface/dblayer_io.h"
#include "db/interface/dbstream.h"
#include "db/interface/dbtrans_io.h"
#include "geom/qmgeom.h"
#include "vx_constants.h"

namespace {

using namespace featureload;
using zylbench::DbLibrary;
using zylbench::login_schema;
using zylbench::take_call;
using zylbench::upper;

constexpr int32_t kCountedFeatures = 10000;
constexpr int64_t kBatchRows = 250; /* DB_STREAM_MAX_ARRAY_SIZE: rows of a full batch */

/* The write calls of one library, taken from its own copy. */
struct WriteCalls {
    decltype(&DB_stream_init_insert_table) init_insert = nullptr;
    decltype(&DB_stream_init_array_insert) init_array = nullptr;
    decltype(&DB_stream_execute_insert_table) execute = nullptr;
    decltype(&DB_stream_flush_buffered_inserts) flush = nullptr;
    decltype(&DB_stream_widen_default_insert_batches) widen = nullptr;
    decltype(&DB_stream_get_xerr) stream_xerr = nullptr;
    decltype(&DB_layer_get_info) layer_info = nullptr;
    decltype(&DB_trans_updt_rollback) rollback = nullptr;
    decltype(&DB_layer_set_load_only_mode) load_only = nullptr;
    decltype(&DB_layer_set_normal_io_mode) normal = nullptr;
    decltype(&DB_layer_verify_table) verify_table = nullptr;
    decltype(&DB_layer_verify) verify = nullptr;
    decltype(&DB_sp_layers_def_insert) define = nullptr;
    decltype(&DB_layer_create_tables) create = nullptr;
    decltype(&DB_layer_alter_user_table) alter = nullptr;
    decltype(&DB_instance_dbtune_table_create) dbtune = nullptr;
    decltype(&DB_instance_import_dbtune) import = nullptr;
    bool ok = false;
};

WriteCalls write_calls(const DbLibrary& l)
{
    WriteCalls c;
    void* h = l.handle;
    c.ok = h != nullptr && take_call(h, "DB_stream_init_insert_table", &c.init_insert) &&
           take_call(h, "DB_stream_init_array_insert", &c.init_array) &&
           take_call(h, "DB_stream_execute_insert_table", &c.execute) &&
           take_call(h, "DB_stream_flush_buffered_inserts", &c.flush) &&
           take_call(h, "DB_stream_widen_default_insert_batches", &c.widen) &&
           take_call(h, "DB_stream_get_xerr", &c.stream_xerr) &&
           take_call(h, "DB_layer_get_info", &c.layer_info) &&
           take_call(h, "DB_trans_updt_rollback", &c.rollback) &&
           take_call(h, "DB_layer_set_load_only_mode", &c.load_only) &&
           take_call(h, "DB_layer_set_normal_io_mode", &c.normal) &&
           take_call(h, "DB_layer_verify_table", &c.verify_table) &&
           take_call(h, "DB_layer_verify", &c.verify) &&
           take_call(h, "DB_sp_layers_def_insert", &c.define) &&
           take_call(h, "DB_layer_create_tables", &c.create) &&
           take_call(h, "DB_layer_alter_user_table", &c.alter) &&
           take_call(h, "DB_instance_dbtune_table_create", &c.dbtune) &&
           take_call(h, "DB_instance_import_dbtune", &c.import);
    return c;
}

struct Fids {
    int32_t next = 1;
};

int32_t next_fid(void* server, int32_t, int32_t count)
{
    auto* f = static_cast<Fids*>(server);
    const int32_t first = f->next;
    f->next += count > 0 ? count : 1;
    return first;
}

/* One library's side: its calls, its instance, its two layers and a stream per load. */
struct Library {
    const DbLibrary* lib = nullptr;
    WriteCalls calls;
    const char* schema = nullptr;
    int32_t layer_base = 0; /* + 1 points, + 2 polygons */
    Fids fids;
    DB_CONTEXT* ctx = nullptr;
    COORDREF* ref = nullptr;
    std::string error;

    int32_t layer_id(bool polygons) const { return layer_base + (polygons ? 2 : 1); }
    std::string table(bool polygons) const
    {
        return "zylb_oins_" + std::to_string(layer_id(polygons));
    }
    std::string xerr() const { return ctx != nullptr ? lib->xerr(ctx).err_msg1 : "no context"; }
};

DB_CONTEXT* open_context(Library* l)
{
    DB_INSTANCE_CALLBACKS cb{};
    cb.admin_schema_name = l->schema;
    cb.layers = 10;
    cb.server_connection = &l->fids;
    cb.layer_get_fid_range = next_fid;
    DB_CONTEXT* ctx = nullptr;
    if (l->lib->open(std::getenv("PGDATABASE"), std::getenv("PGUSER"), std::getenv("PGPASSWORD"),
                     &cb, &ctx) != 0) {
        if (ctx != nullptr)
            l->lib->close(ctx);
        return nullptr;
    }
    return ctx;
}

/* A LONG RAW layer of points or polygons on the login's table, grid 1000 m. */
LAYER layer_record(const Library& l, bool polygons)
{
    return zylbench::login_layer(l.layer_id(polygons), l.table(polygons),
                                 polygons ? VX_EFLAG_AREA : VX_EFLAG_POINT,
                                 VX_ENVELOPE{0, 0, 100000, 100000}, l.ref);
}

/* The instance and both layers of l, made anew. */
bool make_library(Library* l)
{
    PGconn* c = zylbench::plain_connection();
    l->calls = write_calls(*l->lib);
    if (c == nullptr || !l->calls.ok) {
        l->error = "no server or a call missing";
        return false;
    }
    bool ok = exec(c, zylbench::drop_package_schemas(l->schema)) &&
              exec(c, std::string("DROP SCHEMA IF EXISTS ") + l->schema + " CASCADE");
    for (bool polygons : {false, true}) {
        const std::string t = login_schema() + "." + l->table(polygons);
        const std::string n = std::to_string(l->layer_id(polygons));
        ok = ok && exec(c, "DROP TABLE IF EXISTS " + t + ", " + login_schema() + ".f" + n + ", " +
                               login_schema() + ".s" + n + " CASCADE; CREATE TABLE " + t +
                               " (id integer, name varchar(8))");
    }
    l->ctx = ok ? open_context(l) : nullptr;
    const DbLibrary& lib = *l->lib;
    ok = l->ctx != nullptr && lib.system_tables(l->ctx, nullptr) == 0 &&
         lib.procedures(l->ctx) == 0 && l->calls.dbtune(l->ctx, nullptr, nullptr) == 0 &&
         l->calls.import(l->ctx, "dbtune.zyl", nullptr) == 0 && lib.commit(l->ctx) == 0;
    if (ok)
        l->ref = zylbench::millimetre_ref();
    for (bool polygons : {false, true}) {
        LAYER layer = layer_record(*l, polygons);
        ok = ok && l->ref != nullptr && l->calls.verify_table(l->ctx, &layer) == 0 &&
             l->calls.verify(l->ctx, &layer) == 0 && l->calls.define(l->ctx, &layer) == 0 &&
             l->calls.create(l->ctx, layer.layer_id, layer.table_name, layer.eflags, 0, 0,
                             "DEFAULTS") == 0 &&
             l->calls.alter(l->ctx, &layer, nullptr) == 0 && lib.commit(l->ctx) == 0;
    }
    if (!ok)
        l->error = std::string(l->schema) + ": " + l->xerr();
    return ok;
}

/* Both libraries and the PostGIS tables, made once. */
struct Setup {
    Library first, second;
    std::string error;
};

Setup& setup()
{
    static Setup s = [] {
        Setup e;
        PGconn* c = zylbench::plain_connection();
        if (c == nullptr || std::getenv("PGUSER") == nullptr) {
            e.error = "no PostgreSQL server in the environment";
            return e;
        }
        PGresult* r = PQexec(c, "SELECT extnamespace::regnamespace::text FROM pg_extension "
                                "WHERE extname = 'postgis'");
        const bool gis = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1;
        const std::string gis_schema = gis ? PQgetvalue(r, 0, 0) : "";
        PQclear(r);
        bool ok = gis && exec(c, "CREATE SCHEMA IF NOT EXISTS " + login_schema());
        for (const char* t : {"gis_points", "gis_polys"})
            ok = ok &&
                 exec(c, std::string("DROP TABLE IF EXISTS ") + t + "; CREATE TABLE " + t +
                             " (id integer, name varchar(8), geom " + gis_schema + ".geometry)");
        if (!ok) {
            e.error = "no PostGIS";
            return e;
        }
        e.first.lib = &zylbench::first_library();
        e.first.schema = "zylb_oins1";
        e.first.layer_base = 7730;
        e.second.lib = &zylbench::second_library();
        e.second.schema = "zylb_oins2";
        e.second.layer_base = 7740;
        if (!make_library(&e.first))
            e.error = e.first.error;
        else if (!make_library(&e.second))
            e.error = e.second.error;
        return e;
    }();
    return s;
}

/* One load of a library: a stream inserting every feature, in normal or load-only mode. */
struct Load {
    Library* l;
    bool polygons, load_only;
    DB_STREAM* stream = nullptr;
    std::vector<double> switches; /* seconds of each switch to normal I/O mode */
    VX_COLUMN_DEF defs[3] = {{"ID", VX_INTEGER_TYPE, 4, 0, 1, 0},
                             {"NAME", VX_STRING_TYPE, 8, 0, 1, 0},
                             {"SHAPE", VX_SHAPE_TYPE, 4, 0, 1, 0}};

    Load(Library* lib, bool polys, bool load) : l(lib), polygons(polys), load_only(load) {}
    ~Load() { close(); }
    Load(const Load&) = delete;
    Load& operator=(const Load&) = delete;

    void close()
    {
        if (stream != nullptr) {
            l->lib->stream_free(stream);
            std::free(stream);
            stream = nullptr;
        }
    }

    bool open()
    {
        VX_STREAM_SPEC spec{};
        spec.max_array_size = 100; /* the server's default, widened to 250 */
        spec.attribute_bytes = 1 << 20;
        REGISTRATION reg{}; /* a layer's registration, as the server passes it */
        reg.registration_id = 1;
        reg.object_flags = 4;
        char c0[] = "ID", c1[] = "NAME", c2[] = "SHAPE";
        char* columns[] = {c0, c1, c2};
        const std::string t = upper(login_schema()) + "." + upper(l->table(polygons));
        int rc = l->lib->stream_init(&stream, l->ctx, upper(login_schema()).c_str(), "1_1", spec);
        if (rc == 0)
            rc = l->calls.init_insert(stream, t.c_str(), &reg, 0, 3, columns, nullptr);
        if (rc == 0) /* as the server's insert set-up does */
            l->calls.widen(stream, static_cast<int32_t>(spec.max_array_size));
        if (rc == 0)
            rc = l->calls.init_array(stream, 3, defs, 1);
        if (rc != 0)
            std::fprintf(stderr, "%s stream: %d %s\n", l->schema, rc,
                         stream != nullptr ? l->calls.stream_xerr(stream).err_msg1 : "");
        return rc == 0;
    }

    bool empty_tables()
    {
        const std::string n = std::to_string(l->layer_id(polygons));
        return exec(zylbench::plain_connection(), "TRUNCATE " + login_schema() + "." +
                                                      l->table(polygons) + ", " + login_schema() +
                                                      ".f" + n + ", " + login_schema() + ".s" + n);
    }

    bool run(int64_t count)
    {
        const Data& d = data(polygons);
        close(); /* a stream per load, as a client's load opens one */
        if (!empty_tables() || !open())
            return false;
        LAYER* layer = nullptr;
        REGISTRATION none{};
        int rc = l->calls.layer_info(l->ctx, nullptr, l->layer_id(polygons), &layer);
        if (rc == 0 && load_only)
            rc = l->calls.load_only(l->ctx, layer, &none);
        if (rc == 0 && load_only)
            layer->eflags |= VX_EFLAG_LOAD_ONLY; /* the layer record the server marks */
        char name[] = "feature";
        for (int64_t i = 0; rc == 0 && i < count; ++i) {
            int32_t id = static_cast<int32_t>(i);
            int16_t ind[3] = {2, 2, 2};
            void* values[3] = {
                &id, name, const_cast<FEATURE_STRUCT*>(&d.features[static_cast<size_t>(i)].shape)};
            rc = l->calls.execute(stream, ind, values, 1, 0);
        }
        if (rc == 0)
            rc = l->calls.flush(stream);
        if (rc == 0)
            rc = l->lib->commit(l->ctx);
        if (rc == 0 && load_only) {
            layer->eflags &= ~VX_EFLAG_LOAD_ONLY;
            const auto start = std::chrono::steady_clock::now();
            rc = l->calls.normal(l->ctx, layer, &none);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            switches.push_back(took.count());
        }
        if (rc != 0) {
            std::fprintf(stderr, "%s load: %d %s %s\n", l->schema, rc,
                         stream != nullptr ? l->calls.stream_xerr(stream).err_msg1 : "",
                         l->xerr().c_str());
            l->calls.rollback(l->ctx); /* nothing of it holds the tables the next load empties */
        }
        return rc == 0;
    }
};

/* Feature statements per 10,000 features of a library's load: a statement trigger on its
 * feature table counts them. */
double batches_per_10000(Library* l, bool polygons)
{
    PGconn* c = zylbench::plain_connection();
    const std::string f = login_schema() + ".f" + std::to_string(l->layer_id(polygons));
    if (!exec(c, "CREATE TABLE IF NOT EXISTS " + login_schema() +
                     ".zylb_batches (n integer); TRUNCATE " + login_schema() +
                     ".zylb_batches; CREATE OR REPLACE FUNCTION " + login_schema() +
                     ".zylb_count_batch() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT "
                     "INTO " +
                     login_schema() +
                     ".zylb_batches VALUES (1); RETURN NULL; END $$; CREATE TRIGGER "
                     "zylb_count AFTER INSERT ON " +
                     f + " FOR EACH STATEMENT EXECUTE FUNCTION " + login_schema() +
                     ".zylb_count_batch()"))
        return -1;
    Load load(l, polygons, false);
    const bool ok = load.run(std::min<int64_t>(kCountedFeatures, feature_count()));
    const std::string n =
        zylbench::text_of(c, "SELECT count(*) FROM " + login_schema() + ".zylb_batches");
    exec(c, "DROP TRIGGER zylb_count ON " + f);
    return ok && !n.empty()
               ? std::stod(n) * 10000.0 / std::min<int64_t>(kCountedFeatures, feature_count())
               : -1;
}

/* The plan of a window query on the PostGIS table: its GiST index must serve it. */
bool gist_plan(const Peer& peer, std::string* plan)
{
    PGconn* c = zylbench::plain_connection();
    exec(c, "ANALYZE " + peer.table);
    PGresult* r = PQexec(c, ("EXPLAIN SELECT id FROM " + peer.table +
                             " WHERE geom && ST_MakeEnvelope(1000, 1000, 1100, 1100)")
                                .c_str());
    plan->clear();
    for (int i = 0; PQresultStatus(r) == PGRES_TUPLES_OK && i < PQntuples(r); ++i) {
        const std::string line = PQgetvalue(r, i, 0);
        if (line.find("Scan") != std::string::npos)
            *plan += (plan->empty() ? "" : "+") +
                     line.substr(line.find_first_not_of(" ->"),
                                 line.find(" on ") - line.find_first_not_of(" ->"));
    }
    PQclear(r);
    return plan->find("Index") != std::string::npos;
}

/* Rounds of three sides, the order turning each round; the median seconds of each. */
bool three_way(benchmark::State& state, const std::function<bool()> sides[3], double medians[3])
{
    std::vector<double> times[3];
    int32_t turn = 0;
    for (auto _ : state) {
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t side = (turn + k) % 3;
            const auto start = std::chrono::steady_clock::now();
            if (!sides[side]()) {
                state.SkipWithError("a load failed");
                return false;
            }
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            times[side].push_back(took.count());
        }
        ++turn;
    }
    for (int32_t k = 0; k < 3; ++k)
        medians[k] = bench::median(times[k]);
    return true;
}

void report(benchmark::State& state, const double t[3], int64_t n)
{
    state.counters["second_features_per_s"] = static_cast<double>(n) / t[0];
    state.counters["first_features_per_s"] = static_cast<double>(n) / t[1];
    state.counters["postgis_features_per_s"] = static_cast<double>(n) / t[2];
    state.counters["second_vs_first"] = t[1] / t[0];
    state.counters["second_vs_postgis"] = t[2] / t[0];
    state.counters["first_vs_postgis"] = t[2] / t[1];
}

bool prepared(benchmark::State& state)
{
    const Setup& s = setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return false;
    }
    data(state.range(0) != 0);
    return true;
}

void insert_pair(benchmark::State& state, bool load_only)
{
    if (!prepared(state))
        return;
    Setup& s = setup();
    const bool polygons = state.range(0) != 0;
    const int64_t n = feature_count();
    Load second(&s.second, polygons, load_only), first(&s.first, polygons, load_only);
    Peer peer(polygons);
    std::string plan;
    if (!peer.reset(true) || !peer.copy(std::min<int64_t>(n, 100000)) || !gist_plan(peer, &plan)) {
        state.SkipWithError(("the PostGIS table's index serves no window: " + plan).c_str());
        return;
    }
    const std::function<bool()> sides[3] = {
        [&] { return second.run(n); }, [&] { return first.run(n); },
        [&] {
            return load_only ? peer.reset(false) && peer.copy(n) && peer.make_index()
                             : peer.reset(true) && peer.copy(n);
        }};
    double t[3] = {};
    if (!three_way(state, sides, t))
        return;
    report(state, t, n);
    if (load_only) {
        state.counters["second_switch_ms"] =
            second.switches.empty() ? 0 : 1e3 * bench::median(second.switches);
        state.counters["first_switch_ms"] =
            first.switches.empty() ? 0 : 1e3 * bench::median(first.switches);
    }
    state.counters["second_batches_per_10000"] = batches_per_10000(&s.second, polygons);
    state.counters["first_batches_per_10000"] = batches_per_10000(&s.first, polygons);
    state.SetLabel("PostGIS plan: " + plan);
}

/* Arg: 0 points, 1 polygons. */
void OraFeatureInsertNormal(benchmark::State& state)
{
    insert_pair(state, false);
}
BENCHMARK(OraFeatureInsertNormal)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void OraFeatureInsertLoadOnly(benchmark::State& state)
{
    insert_pair(state, true);
}
BENCHMARK(OraFeatureInsertLoadOnly)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

/* The second library's layout floor (Arg 0: points, 1: polygons; Arg 1: 0 one COPY per table,
 * else one per table for each that many rows) against PostGIS COPY with its index; with the
 * second library's own load beside it in batches of 250, its share of the floor. */
void BM_FeatureInsertLayoutFloorSecond(benchmark::State& state)
{
    if (!prepared(state))
        return;
    Setup& s = setup();
    const bool polygons = state.range(0) != 0;
    const int64_t n = feature_count();
    Load second(&s.second, polygons, false);
    const std::string id = std::to_string(s.second.layer_id(polygons));
    /* the login's schema is first on its search path: the copies go beside the tables */
    LayoutFloor floor({s.second.table(polygons), "f" + id, "s" + id});
    Peer peer(polygons);
    if (!second.run(n) || !floor.take_rows()) {
        state.SkipWithError("the second library's load or the read-back failed");
        return;
    }
    const std::function<bool()> sides[3] = {
        [&] { return second.run(n); }, [&] { return floor.empty() && floor.load(state.range(1)); },
        [&] { return peer.reset(true) && peer.copy(n); }};
    double t[3] = {};
    if (!three_way(state, sides, t))
        return;
    state.counters["second_features_per_s"] = static_cast<double>(n) / t[0];
    state.counters["floor_features_per_s"] = static_cast<double>(n) / t[1];
    state.counters["postgis_features_per_s"] = static_cast<double>(n) / t[2];
    state.counters["second_vs_floor"] = t[1] / t[0];
    state.counters["floor_vs_postgis"] = t[2] / t[1];
}
BENCHMARK(BM_FeatureInsertLayoutFloorSecond)
    ->Args({0, 0})
    ->Args({0, kBatchRows})
    ->Args({1, 0})
    ->Args({1, kBatchRows})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
