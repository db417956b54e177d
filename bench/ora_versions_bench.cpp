/*
 * bench/ora_versions_bench.cpp
 *    States of the second library against the first library and plain libpq:
 *      - 10,000 state creations through the second library's version_util package call form
 *        against the first library's state procedure, each creation its own transaction;
 *      - the state tree read by DB_state_scan, and single states by DB_state_get_by_id, of the
 *        second library against the libpq peers of bench/dbversions_bench.cpp (one binary
 *        query of the states with their ordered lineages; two prepared SELECTs per state).
 *
 * NOTES
 *    Needs a PostgreSQL server in the environment (PGHOST, PGPORT, PGUSER, PGPASSWORD,
 *    PGDATABASE), for example the private cluster:
 *        scripts/pgtest start /tmp/pg.env && set -a && . /tmp/pg.env && set +a
 *        build-release/bench/zyl_bench --benchmark_filter=OraStates
 *    Both libraries export the same names, so each is loaded from the build home with dlopen
 *    (RTLD_LOCAL) and called through dlsym. The first library's instance is made in the admin
 *    schema zylb_vcreate as its setup makes one; the second library's in zylb_ora_vcreate (the
 *    creations) and zylb_ora_states (the tree: 10,000 states of seed 42, as
 *    dbversions_bench.cpp builds it), its packages loaded from the home's lib/ as the loader
 *    runs them (@ADMIN@ replaced, a lone "/" line ending a unit). Each pair runs in interleaved
 *    rounds; the figures are medians (goals: creations at least 0.9 of the first library's
 *    speed; scan and look-up the first library's ratios to libpq or better).
 */
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <libpq-fe.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_db.h"
#include "bench/bench_pq.h"
#include "bench/interleave.h"
#include "common/comp_ftr.h"
#include "db/interface/dbinit.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dbinstance_tables.h"
#include "db/interface/dbmisc_io.h"
#include "db/interface/dbtrans_io.h"
#include "db/interface/dbversions_io.h"
#include "vx_codes.h"

namespace {

using zylbench::be32;

constexpr int32_t kCreations = 10000;
constexpr int32_t kStates = 10000;
constexpr int kMaxDepth = 200;
constexpr int kLookUps = 1000;
const char* const kFirstSchema = "zylb_vcreate";
const char* const kSecondSchema = "zylb_ora_vcreate";
const char* const kTreeSchema = "zylb_ora_states";

/* The calls of one database library, taken from its own copy. */
struct Library {
    void* handle = nullptr;
    decltype(&DB_instance_open) open = nullptr;
    decltype(&DB_instance_close) close = nullptr;
    decltype(&DB_instance_get_xerr) xerr = nullptr;
    decltype(&DB_instance_system_tables_create) system_tables = nullptr;
    decltype(&DB_instance_stored_procedures_create) procedures = nullptr;
    decltype(&DB_instance_states_table_create) states_table = nullptr;
    decltype(&DB_instance_versions_table_create) versions_table = nullptr;
    decltype(&DB_instance_lineages_table_create) lineages_table = nullptr;
    decltype(&DB_sp_states_def_insert) insert_state = nullptr;
    decltype(&DB_state_scan) scan = nullptr;
    decltype(&DB_state_get_by_id) get = nullptr;
    decltype(&DB_trans_def_commit) commit = nullptr;
};

template <class F> bool take(void* handle, const char* name, F* out)
{
    *out = reinterpret_cast<F>(dlsym(handle, name));
    return *out != nullptr;
}

Library load(const char* file)
{
    Library l;
    const std::string path = std::string(ZYL_BENCH_HOME_DIR) + "/lib/" + file;
    l.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (l.handle == nullptr) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), dlerror());
        return Library{};
    }
    const bool all = take(l.handle, "DB_instance_open", &l.open) &&
                     take(l.handle, "DB_instance_close", &l.close) &&
                     take(l.handle, "DB_instance_get_xerr", &l.xerr) &&
                     take(l.handle, "DB_instance_system_tables_create", &l.system_tables) &&
                     take(l.handle, "DB_instance_stored_procedures_create", &l.procedures) &&
                     take(l.handle, "DB_instance_states_table_create", &l.states_table) &&
                     take(l.handle, "DB_instance_versions_table_create", &l.versions_table) &&
                     take(l.handle, "DB_instance_lineages_table_create", &l.lineages_table) &&
                     take(l.handle, "DB_sp_states_def_insert", &l.insert_state) &&
                     take(l.handle, "DB_state_scan", &l.scan) &&
                     take(l.handle, "DB_state_get_by_id", &l.get) &&
                     take(l.handle, "DB_trans_def_commit", &l.commit);
    return all ? l : Library{};
}

const Library& first_library()
{
    static const Library l = load("libzylsqlsrvr81.so");
    return l;
}

const Library& second_library()
{
    static const Library l = load("libzylora8isrvr81.so");
    return l;
}

DB_CONTEXT* open_on(const Library& l, const char* schema)
{
    DB_INSTANCE_CALLBACKS cb{};
    cb.admin_schema_name = schema;
    DB_CONTEXT* ctx = nullptr;
    if (l.open == nullptr || l.open(std::getenv("PGDATABASE"), std::getenv("PGUSER"),
                                    std::getenv("PGPASSWORD"), &cb, &ctx) != 0) {
        std::fprintf(stderr, "%s: no context: %s\n", schema,
                     ctx != nullptr && l.xerr != nullptr ? l.xerr(ctx).err_msg1 : "");
        if (ctx != nullptr)
            l.close(ctx);
        return nullptr;
    }
    return ctx;
}

/* The first library's instance as its setup makes one. */
DB_CONTEXT* first_context()
{
    static DB_CONTEXT* ctx = []() -> DB_CONTEXT* {
        const Library& l = first_library();
        PGconn* c = zylbench::plain_connection();
        if (l.handle == nullptr || c == nullptr ||
            !zylbench::exec(c, std::string("DROP SCHEMA IF EXISTS ") + kFirstSchema + " CASCADE"))
            return nullptr;
        DB_CONTEXT* x = open_on(l, kFirstSchema);
        if (x == nullptr || l.system_tables(x, nullptr) != 0 || l.procedures(x) != 0) {
            std::fprintf(stderr, "first library's instance: %s\n",
                         x != nullptr ? l.xerr(x).err_msg1 : "");
            return nullptr;
        }
        return x;
    }();
    return ctx;
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/* Runs a package source as the loader does: @ADMIN@ replaced, each "/" line ending a unit. */
bool load_source(PGconn* c, const char* schema, const char* file)
{
    std::string text = read_file(std::string(ZYL_BENCH_HOME_DIR) + "/lib/" + file);
    if (text.empty())
        return false;
    for (size_t at = text.find("@ADMIN@"); at != std::string::npos; at = text.find("@ADMIN@"))
        text.replace(at, 7, schema);
    std::istringstream lines(text);
    std::string line, unit;
    while (std::getline(lines, line)) {
        if (line == "/") {
            if (!zylbench::exec(c, unit))
                return false;
            unit.clear();
        } else {
            unit += line + "\n";
        }
    }
    return unit.find_first_not_of(" \n\t") == std::string::npos || zylbench::exec(c, unit);
}

/* A second-library instance of the versioning tables and packages in schema. */
DB_CONTEXT* second_instance(const char* schema)
{
    const Library& l = second_library();
    PGconn* c = zylbench::plain_connection();
    const std::string s = schema;
    if (l.handle == nullptr || c == nullptr ||
        !zylbench::exec(c, "DROP SCHEMA IF EXISTS " + s +
                               "_zyl_util CASCADE; DROP SCHEMA IF "
                               "EXISTS " +
                               s + "_version_util CASCADE; DROP SCHEMA IF EXISTS " + s +
                               " CASCADE; CREATE SCHEMA " + s + "; CREATE TABLE " + s +
                               ".version (major integer NOT NULL, minor integer NOT NULL, "
                               "bugfix integer NOT NULL, description varchar(96) NOT NULL, "
                               "release integer NOT NULL); INSERT INTO " +
                               s + ".version VALUES (8, 1, 1, 'bench', 81100); CREATE TABLE " + s +
                               ".mvtables_modified (state_id integer NOT NULL, registration_id "
                               "integer NOT NULL)"))
        return nullptr;
    DB_CONTEXT* x = open_on(l, schema);
    if (x == nullptr || l.states_table(x, nullptr) != 0 || l.versions_table(x, nullptr) != 0 ||
        l.lineages_table(x, nullptr) != 0 || l.commit(x) != 0) {
        std::fprintf(stderr, "second library's tables: %s\n",
                     x != nullptr ? l.xerr(x).err_msg1 : "");
        return nullptr;
    }
    for (const char* f : {"zyl_util.sps", "version_util.sps", "version_util.spb"})
        if (!load_source(c, schema, f))
            return nullptr;
    return x;
}

DB_CONTEXT* second_context()
{
    static DB_CONTEXT* ctx = second_instance(kSecondSchema);
    return ctx;
}

/* ---- state creations ---- */

struct StateRecord {
    STATE s{};
    uint8_t lineage[8] = {0}; /* the parent 0's lineage: one ancestor, the base state */
    StateRecord()
    {
        std::memcpy(s.tag, "StA", 4);
        std::snprintf(s.owner, sizeof s.owner, "%s", std::getenv("PGUSER"));
        for (char* p = s.owner; *p != '\0'; ++p)
            *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
        int32_t base = 0;
        const int32_t bytes = VXS_size_varLONG_array(&base, 1);
        VXS_encode_varLONG(base, VXS_encode_varLONG(bytes, lineage));
        s.lineage = lineage;
        s.lineage_length = 1;
    }
};

bool create_second(int64_t n)
{
    const Library& l = second_library();
    DB_CONTEXT* ctx = second_context();
    StateRecord r;
    for (int64_t i = 0; i < n; ++i) {
        int32_t id = 0;
        if (l.insert_state(ctx, &r.s, &id) != 0 || l.commit(ctx) != 0)
            return false;
    }
    return true;
}

bool create_first(int64_t n)
{
    static int32_t next_id = 1;
    const Library& l = first_library();
    DB_CONTEXT* ctx = first_context();
    StateRecord r;
    for (int64_t i = 0; i < n; ++i) {
        r.s.state_id = next_id++;
        int32_t id = 0;
        if (l.insert_state(ctx, &r.s, &id) != 0)
            return false;
    }
    return true;
}

void BM_OraStateCreationsVsFirstLibrary(benchmark::State& state)
{
    if (std::getenv("PGHOST") == nullptr || second_context() == nullptr ||
        first_context() == nullptr) {
        state.SkipWithError("no PostgreSQL server or library in the environment");
        return;
    }
    bench::interleaved(state, kCreations, create_second, create_first);
    state.counters["goal_speed"] = 0.9;
}
BENCHMARK(BM_OraStateCreationsVsFirstLibrary)
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

/* ---- the tree: scan and look-up against libpq ---- */

std::vector<int32_t> tree()
{
    std::mt19937 rng(42);
    std::vector<int32_t> parent(kStates + 1, 0), depth(kStates + 1, 0);
    for (int32_t id = 1; id <= kStates; ++id) {
        int32_t p = id - 1;
        if (rng() % 20 == 0 || depth[p] >= kMaxDepth) {
            do
                p = static_cast<int32_t>(rng() % static_cast<uint32_t>(id));
            while (depth[p] >= kMaxDepth);
        }
        parent[id] = p;
        depth[id] = depth[p] + 1;
    }
    return parent;
}

bool copy_rows(PGconn* c, const std::string& table, const std::string& rows)
{
    PGresult* r = PQexec(c, ("COPY " + table + " FROM STDIN").c_str());
    const bool started = PQresultStatus(r) == PGRES_COPY_IN;
    PQclear(r);
    if (!started || PQputCopyData(c, rows.data(), static_cast<int>(rows.size())) != 1 ||
        PQputCopyEnd(c, nullptr) != 1)
        return false;
    r = PQgetResult(c);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    while ((r = PQgetResult(c)) != nullptr)
        PQclear(r);
    return ok;
}

/* The tree's context; the number of lineage rows in *rows. */
DB_CONTEXT* tree_context(long* lineage_rows)
{
    static long rows = -1;
    static DB_CONTEXT* ctx = []() -> DB_CONTEXT* {
        DB_CONTEXT* x = second_instance(kTreeSchema);
        PGconn* c = zylbench::plain_connection();
        const std::string s = std::string(kTreeSchema) + ".states",
                          l = std::string(kTreeSchema) + ".state_lineages";
        if (x == nullptr || !zylbench::exec(c, "TRUNCATE " + s + ", " + l))
            return nullptr;
        const std::vector<int32_t> parent = tree();
        std::vector<std::vector<int32_t>> lineage(kStates + 1);
        std::string states = "0\tZYLB\t2025-01-01 00:00:00\t2025-01-01 00:00:00\t0\n";
        std::string lineages = "0\t0\n";
        rows = 1;
        for (int32_t id = 1; id <= kStates; ++id) {
            lineage[id] = lineage[parent[id]];
            lineage[id].push_back(parent[id]);
            states += std::to_string(id) + "\tZYLB\t2025-01-01 00:00:00\t\\N\t" +
                      std::to_string(parent[id]) + "\n";
            for (int32_t a : lineage[id])
                lineages += std::to_string(id) + "\t" + std::to_string(a) + "\n";
            lineages += std::to_string(id) + "\t" + std::to_string(id) + "\n";
            rows += static_cast<long>(lineage[id].size()) + 1;
        }
        if (!copy_rows(c, s, states) || !copy_rows(c, l, lineages) ||
            !zylbench::vacuum_analyze(c, {s, l}))
            return nullptr;
        return x;
    }();
    *lineage_rows = rows;
    return ctx;
}

void array_ids(const char* v, std::vector<int32_t>* ids)
{
    ids->clear();
    if (be32(v) == 0)
        return;
    const int32_t n = be32(v + 12);
    const char* at = v + 20;
    for (int32_t i = 0; i < n; ++i, at += 8)
        ids->push_back(be32(at + 4));
}

bool scan_ours(DB_CONTEXT* ctx, long* ids)
{
    const Library& l = second_library();
    STATE st{};
    *ids = 0;
    long states = 0;
    int rc = l.scan(ctx, 1, nullptr, &st);
    for (; rc == 0; rc = l.scan(ctx, 2, nullptr, &st)) {
        ++states;
        *ids += st.lineage_length + 1;
    }
    l.scan(ctx, 3, nullptr, nullptr);
    return rc == VX_STREAM_FINISHED && states == kStates + 1;
}

bool scan_peer(long* ids)
{
    PGconn* c = zylbench::plain_connection();
    const std::string s = kTreeSchema;
    const std::string sql = "SELECT s.state_id, s.owner, s.creation_time, s.closing_time, "
                            "ARRAY(SELECT l.lineage_id FROM " +
                            s +
                            ".state_lineages l WHERE l.state_id = s.state_id ORDER BY "
                            "l.lineage_id) FROM " +
                            s + ".states s ORDER BY s.state_id";
    PGresult* r = PQexecParams(c, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1);
    const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == kStates + 1;
    std::vector<int32_t> lineage;
    *ids = 0;
    for (int i = 0; ok && i < PQntuples(r); ++i) {
        benchmark::DoNotOptimize(be32(PQgetvalue(r, i, 0)));
        array_ids(PQgetvalue(r, i, 4), &lineage);
        *ids += static_cast<long>(lineage.size());
    }
    PQclear(r);
    return ok;
}

void BM_OraStateScanVsLibpq(benchmark::State& state)
{
    long rows = 0;
    DB_CONTEXT* ctx = std::getenv("PGHOST") != nullptr ? tree_context(&rows) : nullptr;
    if (ctx == nullptr) {
        state.SkipWithError("no PostgreSQL server or library in the environment");
        return;
    }
    long ours = 0, peer = 0;
    bench::interleaved(
        state, 1, [&](int64_t) { return scan_ours(ctx, &ours) && ours == rows; },
        [&](int64_t) { return scan_peer(&peer) && peer == rows; });
    state.counters["lineage_rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_OraStateScanVsLibpq)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();

std::vector<int32_t> look_up_ids()
{
    std::mt19937 rng(7);
    std::vector<int32_t> ids(kLookUps);
    for (int32_t& id : ids)
        id = static_cast<int32_t>(rng() % kStates) + 1;
    return ids;
}

bool get_ours(DB_CONTEXT* ctx, const std::vector<int32_t>& ids)
{
    const Library& l = second_library();
    for (int32_t id : ids) {
        STATE st{};
        if (l.get(ctx, id, &st) != 0)
            return false;
        benchmark::DoNotOptimize(st.lineage_length);
        std::free(st.lineage);
    }
    return true;
}

bool get_peer(const std::vector<int32_t>& ids)
{
    PGconn* c = zylbench::plain_connection();
    static const bool prepared = [c] {
        const std::string s = kTreeSchema;
        PGresult* a = PQprepare(c, "zylb_ora_state",
                                ("SELECT state_id, owner, creation_time, closing_time FROM " + s +
                                 ".states WHERE state_id = $1")
                                    .c_str(),
                                1, nullptr);
        PGresult* b = PQprepare(c, "zylb_ora_lineage",
                                ("SELECT lineage_id FROM " + s +
                                 ".state_lineages WHERE state_id = $1 ORDER BY lineage_id")
                                    .c_str(),
                                1, nullptr);
        const bool ok =
            PQresultStatus(a) == PGRES_COMMAND_OK && PQresultStatus(b) == PGRES_COMMAND_OK;
        PQclear(a);
        PQclear(b);
        return ok;
    }();
    if (!prepared)
        return false;
    for (int32_t id : ids) {
        const uint32_t net = htonl(static_cast<uint32_t>(id));
        const char* values[] = {reinterpret_cast<const char*>(&net)};
        const int lengths[] = {4}, formats[] = {1};
        for (const char* name : {"zylb_ora_state", "zylb_ora_lineage"}) {
            PGresult* r = PQexecPrepared(c, name, 1, values, lengths, formats, 1);
            const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) >= 1;
            if (ok)
                benchmark::DoNotOptimize(be32(PQgetvalue(r, PQntuples(r) - 1, 0)));
            PQclear(r);
            if (!ok)
                return false;
        }
    }
    return true;
}

void BM_OraStateLookUpVsLibpq(benchmark::State& state)
{
    long rows = 0;
    DB_CONTEXT* ctx = std::getenv("PGHOST") != nullptr ? tree_context(&rows) : nullptr;
    if (ctx == nullptr) {
        state.SkipWithError("no PostgreSQL server or library in the environment");
        return;
    }
    const std::vector<int32_t> ids = look_up_ids();
    bench::interleaved(
        state, kLookUps, [&](int64_t) { return get_ours(ctx, ids); },
        [&](int64_t) { return get_peer(ids); });
}
BENCHMARK(BM_OraStateLookUpVsLibpq)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
