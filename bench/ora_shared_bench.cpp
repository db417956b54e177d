/*
 * bench/ora_shared_bench.cpp
 *    The second library's shared server state against the first library's and plain libpq:
 *      - OraShared_OpenClose: a direct-connect server's SM_server_open and SM_server_close on
 *        one context (connection id, checks, purge; rows and locks deleted at the close),
 *        against the first library's;
 *      - OraShared_Fids/<connections>: feature ids one at a time from one layer, by 1 and by 8
 *        connections at once (the layer's sequence, ten ids a value, draws of 1, 2, 4, ... 40
 *        values in one statement), against the first library's generator blocks of 400 and
 *        against a prepared nextval() loop on libpq drawing the same ranges;
 *      - OraShared_Rowids/<connections>: row ids one at a time from one registration (its
 *        sequence of increment 16 drawn the same way, the fragments table for what is given
 *        back), against the first library's row-id ranges and the same nextval() loop.
 *
 * NOTES
 *    Needs a PostgreSQL server in the environment (PGHOST, PGPORT, PGUSER, PGPASSWORD,
 *    PGDATABASE), for example the private cluster:
 *        scripts/pgtest start /tmp/pg.env && set -a && . /tmp/pg.env && set +a
 *        build-release/bench/zyl_ora_shared_bench
 *    The first library is loaded from the build home with dlopen (RTLD_LOCAL) and called
 *    through dlsym. The second library's feature ids need a layer record, which only its
 *    layers step reads from the catalogue: this program links the second library's archive
 *    (a program of its own, since the other benchmarks link the first library's) and gives
 *    the record through the source of its layer calls; everything else of the second library
 *    runs through its interface calls. Instances: zylb_shared1 (first), zylb_shared2 (second),
 *    made anew at the first use, with one layer (and its registration) of id 9101 whose
 *    tables the benchmark role owns. Each pair runs in interleaved rounds; figures are
 *    medians, ids per second and the ratios (goals: open and close within 1.2 times the
 *    first library's time; ids with 8 connections at least 1.0 of the first library's rate
 *    and at least 0.8 of the nextval() loop's).
 */
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/interleave.h"
#include "db/interface/dbinit.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dbinstance_tables.h"
#include "db/interface/dbmisc_io.h"
#include "db/interface/shared.h"
#include "db/oracle/shared_ids.h"
#include "db/oracle/shared_registry.h"

namespace {

constexpr int32_t kLayer = 9101;
constexpr int32_t kRegistration = 9101;
const char* const kFirstSchema = "zylb_shared1";
const char* const kSecondSchema = "zylb_shared2";
const char* const kService = "zylbshared";
constexpr int32_t kFidBlock = 10;    /* ids of one value of a layer's sequence */
constexpr int32_t kRowidBlock = 16;  /* ids of one value of a registration's sequence */
constexpr int32_t kLargestDraw = 40; /* values of one draw */
constexpr int kNoRasterColumn = -226;

/* ---- plain libpq ---- */

/* The databases of the two instances: both libraries name their users' objects alike, so each
 * instance lives in a database of its own on the same server. */
std::string first_database()
{
    const char* db = std::getenv("PGDATABASE");
    return db != nullptr ? db : "";
}

std::string second_database()
{
    const char* db = std::getenv("ZYLB_ORA_DATABASE");
    return db != nullptr && db[0] != '\0' ? db : first_database() + "_ora";
}

PGconn* connect_to(const std::string& database)
{
    const char* keys[] = {"dbname", nullptr};
    const char* values[] = {database.c_str(), nullptr};
    return PQconnectdbParams(keys, values, 1);
}

struct Conn {
    PGconn* c = nullptr;
    explicit Conn(const std::string& database) : c(connect_to(database)) {}
    ~Conn() { PQfinish(c); }
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;
    bool ok() const { return PQstatus(c) == CONNECTION_OK; }
};

bool exec(PGconn* c, const std::string& sql)
{
    PGresult* r = PQexec(c, sql.c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    if (!ok)
        std::fprintf(stderr, "%s: %s", sql.c_str(), PQerrorMessage(c));
    PQclear(r);
    return ok;
}

std::string user_lower()
{
    std::string u = std::getenv("PGUSER") != nullptr ? std::getenv("PGUSER") : "";
    for (char& ch : u)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return u;
}

std::string upper(std::string s)
{
    for (char& ch : s)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
}

/* ---- the first library, by dlopen ---- */

struct FirstLibrary {
    void* handle = nullptr;
    decltype(&DB_instance_open) open = nullptr;
    decltype(&DB_instance_close) close = nullptr;
    decltype(&DB_instance_get_xerr) xerr = nullptr;
    decltype(&DB_instance_system_tables_create) system_tables = nullptr;
    decltype(&DB_instance_stored_procedures_create) procedures = nullptr;
    decltype(&SM_master_create) master_create = nullptr;
    decltype(&SM_master_destroy) master_destroy = nullptr;
    decltype(&SM_server_open) server_open = nullptr;
    decltype(&SM_server_close) server_close = nullptr;
    decltype(&SM_layer_get_fid_range) fid = nullptr;
    decltype(&SM_layer_set_fid_start) fid_start = nullptr;
    decltype(&SM_shared_registration_get) registration_get = nullptr;
    decltype(&SM_shared_registration_set) registration_set = nullptr;
    decltype(&SM_registration_get_rowid_range) rowids = nullptr;
};

template <class F> bool take(void* handle, const char* name, F* out)
{
    *out = reinterpret_cast<F>(dlsym(handle, name));
    if (*out == nullptr)
        std::fprintf(stderr, "first library: no %s\n", name);
    return *out != nullptr;
}

const FirstLibrary& first_library()
{
    static const FirstLibrary lib = [] {
        setenv("ZYLHOME", ZYL_BENCH_HOME_DIR, 0);
        FirstLibrary l;
        const std::string path = std::string(ZYL_BENCH_HOME_DIR) + "/lib/libzylsqlsrvr81.so";
        l.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (l.handle == nullptr) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), dlerror());
            return FirstLibrary{};
        }
        void* h = l.handle;
        const bool all = take(h, "DB_instance_open", &l.open) &&
                         take(h, "DB_instance_close", &l.close) &&
                         take(h, "DB_instance_get_xerr", &l.xerr) &&
                         take(h, "DB_instance_system_tables_create", &l.system_tables) &&
                         take(h, "DB_instance_stored_procedures_create", &l.procedures) &&
                         take(h, "SM_master_create", &l.master_create) &&
                         take(h, "SM_master_destroy", &l.master_destroy) &&
                         take(h, "SM_server_open", &l.server_open) &&
                         take(h, "SM_server_close", &l.server_close) &&
                         take(h, "SM_layer_get_fid_range", &l.fid) &&
                         take(h, "SM_layer_set_fid_start", &l.fid_start) &&
                         take(h, "SM_shared_registration_get", &l.registration_get) &&
                         take(h, "SM_shared_registration_set", &l.registration_set) &&
                         take(h, "SM_registration_get_rowid_range", &l.rowids);
        return all ? l : FirstLibrary{};
    }();
    return lib;
}

/* The calls of one library, whichever copy they come from, and the database of its instance. */
struct Calls {
    bool second;
    decltype(&DB_instance_open) open;
    decltype(&DB_instance_close) close;
    decltype(&DB_instance_get_xerr) xerr;
    decltype(&SM_master_create) master_create;
    decltype(&SM_server_open) server_open;
    decltype(&SM_server_close) server_close;
};

Calls first_calls()
{
    const FirstLibrary& l = first_library();
    return {false, l.open, l.close, l.xerr, l.master_create, l.server_open, l.server_close};
}

Calls second_calls()
{
    return {
        true,           DB_instance_open, DB_instance_close, DB_instance_get_xerr, SM_master_create,
        SM_server_open, SM_server_close};
}

/* A context of l on its instance. The second library reads its database from the data
 * source alone. */
DB_CONTEXT* open_on(const Calls& l, const char* schema)
{
    DB_INSTANCE_CALLBACKS cb{};
    cb.admin_schema_name = schema;
    cb.layers = 10;
    const std::string database = l.second ? second_database() : first_database();
    if (l.second)
        std::snprintf(cb.server_text, sizeof cb.server_text, "dbname='%s'", database.c_str());
    DB_CONTEXT* ctx = nullptr;
    if (l.open == nullptr || l.open(database.c_str(), std::getenv("PGUSER"),
                                    std::getenv("PGPASSWORD"), &cb, &ctx) != 0) {
        std::fprintf(stderr, "%s: no context: %s\n", schema,
                     ctx != nullptr ? l.xerr(ctx).err_msg1 : "");
        if (ctx != nullptr)
            l.close(ctx);
        return nullptr;
    }
    return ctx;
}

/* The second instance's database, made when missing (its name a plain identifier). */
bool second_database_ready()
{
    const std::string name = second_database();
    for (char ch : name)
        if (!(std::islower(static_cast<unsigned char>(ch)) ||
              std::isdigit(static_cast<unsigned char>(ch)) || ch == '_'))
            return false;
    Conn c(first_database());
    if (!c.ok())
        return false;
    PGresult* r = PQexec(c.c, ("SELECT 1 FROM pg_database WHERE datname = '" + name + "'").c_str());
    const bool found = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1;
    PQclear(r);
    return found || exec(c.c, "CREATE DATABASE " + name);
}

/* A server of one library: its own context and a direct-connect handle. */
struct Server {
    Calls lib;
    DB_CONTEXT* ctx = nullptr;
    SM_SERVER* handle = nullptr;
    Server(const Calls& l, const char* schema) : lib(l), ctx(open_on(l, schema))
    {
        if (ctx != nullptr && l.server_open(ctx, kService, "", 1, nullptr, &handle) != 0) {
            std::fprintf(stderr, "%s: no server: %s\n", schema, l.xerr(ctx).err_msg1);
            handle = nullptr;
        }
    }
    ~Server()
    {
        if (handle != nullptr)
            lib.server_close(handle);
        if (ctx != nullptr)
            lib.close(ctx);
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
};

/* ---- the instances ---- */

/* The layer's business table in the benchmark role's schema, and what an earlier run left of
 * its id objects. */
std::string layer_tables_sql(const std::string& table, const std::string& id_objects)
{
    const std::string u = user_lower();
    return "CREATE SCHEMA IF NOT EXISTS " + u + "; DROP TABLE IF EXISTS " + u + "." + table + ", " +
           u + ".f" + std::to_string(kLayer) + " CASCADE; " + id_objects + "; CREATE TABLE " + u +
           "." + table + " (objectid integer, shape integer)";
}

std::string first_id_objects()
{
    const std::string n = user_lower() + ".i" + std::to_string(kLayer);
    return "DROP TABLE IF EXISTS " + n + " CASCADE; DROP FUNCTION IF EXISTS " + n + "_get_ids, " +
           n + "_return_ids";
}

std::string second_id_objects()
{
    const std::string u = user_lower();
    return "DROP SEQUENCE IF EXISTS " + u + ".i" + std::to_string(kLayer) + ", " + u + ".r" +
           std::to_string(kRegistration);
}

/* The first library's instance with the layer and its registration, their generators made. */
bool first_ready()
{
    static const bool ready = [] {
        const FirstLibrary& l = first_library();
        Conn c(first_database());
        if (l.handle == nullptr || !c.ok() || !exec(c.c, "SET client_min_messages = warning") ||
            !exec(c.c, std::string("DROP SCHEMA IF EXISTS ") + kFirstSchema + " CASCADE") ||
            !exec(c.c, layer_tables_sql("sh1_roads", first_id_objects())))
            return false;
        const Calls calls = first_calls();
        DB_CONTEXT* ctx = open_on(calls, kFirstSchema);
        if (ctx == nullptr || l.system_tables(ctx, nullptr) != 0 || l.procedures(ctx) != 0) {
            std::fprintf(stderr, "first library's instance: %s\n",
                         ctx != nullptr ? l.xerr(ctx).err_msg1 : "");
            if (ctx != nullptr)
                l.close(ctx);
            return false;
        }
        const std::string a = kFirstSchema, id = std::to_string(kLayer);
        const std::string u = user_lower();
        const bool rows =
            exec(c.c, "INSERT INTO " + a +
                          ".zyl_spatial_references VALUES (1, 'bench', NULL, "
                          "NULL, 0, 0, 1000, 0, 1, 0, 1, 'UNKNOWN')") &&
            exec(c.c, "CREATE TABLE " + u + ".f" + id + " (fid integer)") &&
            exec(c.c, "INSERT INTO " + a +
                          ".zyl_layers (layer_id, description, database_name, "
                          "table_name, owner, spatial_column, eflags, layer_mask, gsize1, gsize2, "
                          "gsize3, minx, miny, maxx, maxy, cdate, layer_config, "
                          "optimal_array_size, stats_date, minimum_id, srid, base_layer_id) VALUES "
                          "(" +
                          id +
                          ", 'roads', upper(current_database()), 'SH1_ROADS', "
                          "upper(current_user), 'SHAPE', 16777218, 0, 100, 0, 0, 0, 0, 10, 10, "
                          "1000, NULL, NULL, NULL, 1, 1, NULL)") &&
            exec(c.c, "INSERT INTO " + a + ".zyl_table_registry VALUES (" + id +
                          ", upper(current_database()), 'SH1_ROADS', upper(current_user), "
                          "'OBJECTID', 'roads', 6, 1000, NULL, 1, NULL)");
        SM_SERVER* master = nullptr;
        bool ok = rows &&
                  l.master_create(ctx, kService, "/tmp", 0, 0, 0, 0, 0, 0, 0, 0, "", &master) == 0;
        SM_SERVER* s = nullptr;
        ok = ok && l.server_open(ctx, kService, "", 1, nullptr, &s) == 0;
        REGISTRATION reg{};
        ok = ok && l.registration_get(s, kRegistration, &reg) == 0 &&
             l.registration_set(s, kRegistration, &reg) == 0 &&
             l.fid_start(
                 s, kLayer, [](void*, int32_t) -> int32_t { return 0; }, nullptr) == 0;
        if (!ok)
            std::fprintf(stderr, "first library's layer: %s\n", l.xerr(ctx).err_msg1);
        if (s != nullptr)
            l.server_close(s);
        /* the servers here are direct connects: no instance mutex wanted */
        if (master != nullptr)
            l.master_destroy(master);
        l.close(ctx);
        return ok;
    }();
    return ready;
}

/* The second library's instance (system tables, packages, shared state) with the layer's
 * tables and its registration row. */
bool second_ready()
{
    static const bool ready = [] {
        if (!second_database_ready())
            return false;
        Conn c(second_database());
        if (!c.ok() || !exec(c.c, "SET client_min_messages = warning") ||
            !exec(c.c, std::string("DROP SCHEMA IF EXISTS ") + kSecondSchema + " CASCADE") ||
            !exec(c.c, layer_tables_sql("sh2_roads", second_id_objects())))
            return false;
        const Calls calls = second_calls();
        DB_CONTEXT* ctx = open_on(calls, kSecondSchema);
        SM_SERVER* master = nullptr;
        if (ctx == nullptr || DB_instance_system_tables_create(ctx, nullptr) != 0 ||
            DB_instance_stored_procedures_create(ctx) != 0 ||
            SM_master_create(ctx, kService, "", 0, 0, 0, 0, 0, 0, 0, 0, "", &master) != 0) {
            std::fprintf(stderr, "second library's instance: %s\n",
                         ctx != nullptr ? DB_instance_get_xerr(ctx).err_msg1 : "");
            DB_instance_close(ctx);
            return false;
        }
        SM_master_destroy(master);
        DB_instance_close(ctx);
        const std::string a = kSecondSchema, id = std::to_string(kRegistration);
        return exec(c.c, "INSERT INTO " + a + ".table_registry VALUES (" + id +
                             ", 'SH2_ROADS', upper(current_user), 'OBJECTID', 'roads', 6, "
                             "1000, NULL, 1, NULL)");
    }();
    return ready;
}

/* ---- the second library's layer, as its layers step will read it ---- */

LAYER bench_layer()
{
    LAYER layer{};
    layer.layer_id = kLayer;
    layer.minimum_id = 1;
    std::snprintf(layer.owner, sizeof layer.owner, "%s", upper(user_lower()).c_str());
    std::snprintf(layer.table_name, sizeof layer.table_name, "%s", "SH2_ROADS");
    return layer;
}

SM_LAYER_SOURCE layer_source()
{
    static const LAYER layer = bench_layer();
    SM_LAYER_SOURCE source{};
    source.info = [](void*, int32_t, const LAYER** out) -> int {
        *out = &layer;
        return 0;
    };
    source.max_fid = [](void*, int32_t, int32_t* max) -> int {
        *max = 0;
        return 0;
    };
    source.touch = [](void*) -> int { return 0; };
    return source;
}

/* ---- the sides ---- */

/* ops draws split over the drawers (servers or nextval peers), one thread each, draw(drawer)
 * making one; false when one failed. */
template <class Drawers, class Draw> bool split_draws(Drawers& drawers, int64_t ops, Draw draw)
{
    std::atomic<bool> ok{true};
    std::vector<std::thread> threads;
    const int64_t each = ops / static_cast<int64_t>(drawers.size());
    for (auto& d : drawers)
        threads.emplace_back([&, drawer = d.get()]() {
            for (int64_t i = 0; i < each && ok; ++i)
                if (!draw(drawer))
                    ok = false;
        });
    for (std::thread& t : threads)
        t.join();
    return ok;
}

using Servers = std::vector<std::unique_ptr<Server>>;

template <class Draw> bool on_threads(Servers& servers, int64_t ops, Draw draw)
{
    return split_draws(servers, ops, [draw](Server* s) { return draw(s->handle); });
}

Servers servers_of(const Calls& calls, const char* schema, int n)
{
    Servers out;
    for (int i = 0; i < n; ++i)
        out.push_back(std::make_unique<Server>(calls, schema));
    return out;
}

bool all_open(const Servers& servers)
{
    for (const auto& s : servers)
        if (s->handle == nullptr)
            return false;
    return true;
}

/* The peer: one libpq connection per thread with the prepared draw of k values, taking ids
 * one at a time from the values drawn, k growing as the second library's draws grow. */
struct NextvalPeer {
    Conn conn;
    std::vector<int64_t> values;
    size_t next_value = 0;
    int32_t left_in_value = 0;
    int64_t next_id = 0;
    int32_t draw = 0;
    int32_t block = 0;

    NextvalPeer(const std::string& sequence, int32_t ids_per_value)
        : conn(second_database()), block(ids_per_value)
    {
        const std::string sql =
            "SELECT nextval('" + sequence + "') FROM generate_series(1, $1::integer)";
        PGresult* r = PQprepare(conn.c, "draw", sql.c_str(), 1, nullptr);
        PQclear(r);
    }
    bool take()
    {
        if (left_in_value == 0 && next_value == values.size() && !fetch())
            return false;
        if (left_in_value == 0) {
            next_id = values[next_value++];
            left_in_value = block;
        }
        ++next_id;
        --left_in_value;
        return true;
    }
    bool fetch()
    {
        draw = draw == 0 ? 1 : std::min(draw * 2, kLargestDraw);
        const std::string k = std::to_string(draw);
        const char* params[] = {k.c_str()};
        PGresult* r = PQexecPrepared(conn.c, "draw", 1, params, nullptr, nullptr, 0);
        const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == draw;
        values.clear();
        next_value = 0;
        for (int i = 0; ok && i < PQntuples(r); ++i)
            values.push_back(std::strtoll(PQgetvalue(r, i, 0), nullptr, 10));
        PQclear(r);
        return ok;
    }
};

bool peer_sequences_ready()
{
    static const bool ready = [] {
        Conn c(second_database());
        return c.ok() && exec(c.c, "SET client_min_messages = warning") &&
               exec(c.c, "DROP SCHEMA IF EXISTS zylb_shared_peer CASCADE; CREATE SCHEMA "
                         "zylb_shared_peer; CREATE SEQUENCE zylb_shared_peer.fids INCREMENT BY "
                         "10 MAXVALUE 2147483647; CREATE SEQUENCE zylb_shared_peer.rowids "
                         "INCREMENT BY 16 MAXVALUE 2147483647");
    }();
    return ready;
}

using Peers = std::vector<std::unique_ptr<NextvalPeer>>;

bool peer_draws(Peers& peers, int64_t ops)
{
    return split_draws(peers, ops, [](NextvalPeer* p) { return p->take(); });
}

Peers peers_of(const char* sequence, int32_t block, int n)
{
    Peers out;
    for (int i = 0; i < n; ++i)
        out.push_back(std::make_unique<NextvalPeer>(sequence, block));
    return out;
}

bool second_fid(SM_SERVER* s)
{
    static const SM_LAYER_SOURCE source = layer_source();
    return sm_layer_get_fid_range(s, kLayer, 1, &source) > 0;
}

bool first_fid(SM_SERVER* s)
{
    return first_library().fid(s, kLayer, 1) > 0;
}

bool first_rowid(SM_SERVER* s)
{
    uint32_t first = 0, n = 0;
    return first_library().rowids(s, kRegistration, 1, nullptr, nullptr, &first, &n) == 0 && n == 1;
}

/* The registry source of the handle's connection, but for the largest row id in use, which
 * only the registered tables' step reads (the table is empty), and the raster column it has
 * none of. */
SM_REGISTRY_SOURCE registry_source(SM_SERVER* s)
{
    SM_REGISTRY_SOURCE source = sm_registry_source_db(s);
    source.max_rowid = [](void*, const REGISTRATION*, uint32_t* max) -> int {
        *max = 0;
        return 0;
    };
    source.rastercolumn = [](void*, const REGISTRATION*, VX_RASCOLINFO*) -> int {
        return kNoRasterColumn;
    };
    return source;
}

bool second_rowid(SM_SERVER* s)
{
    /* made once per server, as a server makes it once per request, not per id */
    thread_local SM_SERVER* made_for = nullptr;
    thread_local SM_REGISTRY_SOURCE source{};
    if (made_for != s) {
        source = registry_source(s);
        made_for = s;
    }
    uint32_t first = 0, n = 0;
    return sm_registration_get_rowid_range(s, kRegistration, 1, &first, &n, &source) == 0 && n == 1;
}

/* The counters of a pair timed with interleaved rounds, as ids per second. */
void rates(benchmark::State& state, const char* peer_name)
{
    const double ours = state.counters["ours_us"], peer = state.counters["peer_us"];
    state.counters["ours_ids_per_s"] = ours > 0 ? 1e6 / ours : 0;
    state.counters[std::string(peer_name) + "_ids_per_s"] = peer > 0 ? 1e6 / peer : 0;
    state.counters["speed_over_" + std::string(peer_name)] = ours > 0 ? peer / ours : 0;
}

/* ---- the benchmarks ---- */

void BM_OraShared_OpenCloseVsFirstLibrary(benchmark::State& state)
{
    if (!first_ready() || !second_ready()) {
        state.SkipWithError("no instances");
        return;
    }
    const Calls second = second_calls(), first = first_calls();
    DB_CONTEXT* ours = open_on(second, kSecondSchema);
    DB_CONTEXT* theirs = open_on(first, kFirstSchema);
    auto side = [](const Calls& l, DB_CONTEXT* ctx) {
        return [&l, ctx](int64_t ops) {
            for (int64_t i = 0; i < ops; ++i) {
                SM_SERVER* s = nullptr;
                if (l.server_open(ctx, kService, "", 1, nullptr, &s) != 0)
                    return false;
                l.server_close(s);
            }
            return true;
        };
    };
    if (ours == nullptr || theirs == nullptr) {
        state.SkipWithError("no contexts");
    } else {
        bench::interleaved(state, 200, side(second, ours), side(first, theirs));
        state.counters["goal_time_over_first"] = 1.2;
    }
    if (ours != nullptr)
        second.close(ours);
    if (theirs != nullptr)
        first.close(theirs);
}
BENCHMARK(BM_OraShared_OpenCloseVsFirstLibrary)
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

constexpr int64_t kDraws = 200000;

/* The draws of n servers of this library (draw: one draw of ours) interleaved with those of n
 * servers of the first library (theirs). */
void draws_vs_first(benchmark::State& state, bool (*ours_draw)(SM_SERVER*),
                    bool (*theirs_draw)(SM_SERVER*))
{
    const int n = static_cast<int>(state.range(0));
    if (!first_ready() || !second_ready()) {
        state.SkipWithError("no instances");
        return;
    }
    Servers ours = servers_of(second_calls(), kSecondSchema, n);
    Servers theirs = servers_of(first_calls(), kFirstSchema, n);
    if (!all_open(ours) || !all_open(theirs)) {
        state.SkipWithError("no servers");
        return;
    }
    bench::interleaved(
        state, kDraws, [&](int64_t ops) { return on_threads(ours, ops, ours_draw); },
        [&](int64_t ops) { return on_threads(theirs, ops, theirs_draw); });
    rates(state, "first");
    state.counters["goal_speed_over_first"] = n == 8 ? 1.0 : 0;
}

/* The draws of n servers of this library interleaved with those of n plain connections from
 * sequence (block ids a value) by a prepared nextval(). */
void draws_vs_nextval(benchmark::State& state, bool (*ours_draw)(SM_SERVER*), const char* sequence,
                      int32_t block)
{
    const int n = static_cast<int>(state.range(0));
    if (!second_ready() || !peer_sequences_ready()) {
        state.SkipWithError("no instance");
        return;
    }
    Servers ours = servers_of(second_calls(), kSecondSchema, n);
    Peers peers = peers_of(sequence, block, n);
    if (!all_open(ours)) {
        state.SkipWithError("no servers");
        return;
    }
    bench::interleaved(
        state, kDraws, [&](int64_t ops) { return on_threads(ours, ops, ours_draw); },
        [&](int64_t ops) { return peer_draws(peers, ops); });
    rates(state, "nextval");
    state.counters["goal_speed_over_nextval"] = 0.8;
}

/* Every draw comparison: 1 and 8 connections a side, eleven rounds, in wall time. */
void draw_runs(benchmark::internal::Benchmark* b)
{
    b->Arg(1)->Arg(8)->Iterations(11)->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BM_OraShared_FidsVsFirstLibrary(benchmark::State& state)
{
    draws_vs_first(state, second_fid, first_fid);
}
BENCHMARK(BM_OraShared_FidsVsFirstLibrary)->Apply(draw_runs);

void BM_OraShared_FidsVsNextval(benchmark::State& state)
{
    draws_vs_nextval(state, second_fid, "zylb_shared_peer.fids", kFidBlock);
}
BENCHMARK(BM_OraShared_FidsVsNextval)->Apply(draw_runs);

void BM_OraShared_RowidsVsFirstLibrary(benchmark::State& state)
{
    draws_vs_first(state, second_rowid, first_rowid);
}
BENCHMARK(BM_OraShared_RowidsVsFirstLibrary)->Apply(draw_runs);

void BM_OraShared_RowidsVsNextval(benchmark::State& state)
{
    draws_vs_nextval(state, second_rowid, "zylb_shared_peer.rowids", kRowidBlock);
}
BENCHMARK(BM_OraShared_RowidsVsNextval)->Apply(draw_runs);

} // namespace
