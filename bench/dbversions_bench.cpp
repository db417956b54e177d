/*
 * bench/dbversions_bench.cpp
 *    The state tree read through the database library against plain libpq on the same rows:
 *    the whole tree by DB_state_scan (as the compress of the state tree reads it) against one
 *    binary libpq query of the states with their ordered lineages, and single states by
 *    DB_state_get_by_id against the two prepared SELECTs of a state and its lineage.
 *
 * NOTES
 *    Needs a PostgreSQL server in the environment (PGHOST, PGPORT, PGUSER, PGPASSWORD,
 *    PGDATABASE), for example the private cluster:
 *        scripts/pgtest start /tmp/pg.env && set -a && . /tmp/pg.env && set +a
 *        build-release/bench/zyl_bench --benchmark_filter=State
 *    The schema zylb_states (the states and state_lineages tables as an instance has them) is
 *    made anew on first use: 10,000 states below the base state, a tree from seed 42 whose
 *    states mostly continue the chain of the state before (depth at most 200, 108 on average:
 *    about 1.09 million lineage rows). Both sides of a pair run in interleaved rounds; the
 *    figures are medians ("ours_us", "peer_us", "ours_over_peer"; goals: scan 2, look-up 1.5).
 */
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_db.h"
#include "bench/bench_pq.h"
#include "bench/interleave.h"
#include "common/comp_ftr.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dbtrans_io.h"
#include "db/sqlserver/dbversions_io.h"
#include "vx_codes.h"

namespace {

using zylbench::be32;

constexpr int32_t kStates = 10000;
constexpr int kMaxDepth = 200;
constexpr int kLookUps = 1000;
const char* const kSchema = "zylb_states";

struct CloseContext {
    void operator()(DB_CONTEXT* c) const noexcept { DB_instance_close(c); }
};
using Context = std::unique_ptr<DB_CONTEXT, CloseContext>;

DB_CONTEXT* states_context()
{
    static Context ctx = [] {
        DB_INSTANCE_CALLBACKS cb{};
        cb.admin_schema_name = kSchema;
        DB_CONTEXT* c = nullptr;
        if (DB_instance_open(std::getenv("PGDATABASE"), std::getenv("PGUSER"),
                             std::getenv("PGPASSWORD"), &cb, &c) != 0) {
            DB_instance_close(c);
            c = nullptr;
        }
        return Context(c);
    }();
    return ctx.get();
}

/* Parent of every state 1..kStates (index 0: the base state). */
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

/* The tables with the tree, made once; the number of lineage rows in *rows. */
bool tree_ready(long* lineage_rows)
{
    static long rows = -1;
    static const bool ready = [] {
        PGconn* c = zylbench::plain_connection();
        if (c == nullptr)
            return false;
        std::string ddl_states, ddl_lineages;
        if (!zylbench::exec(c, std::string("DROP SCHEMA IF EXISTS ") + kSchema +
                                   " CASCADE; CREATE SCHEMA " + kSchema) ||
            db_system_table_ddl(DB_SYSTAB_STATES, kSchema, nullptr, &ddl_states) != 0 ||
            db_system_table_ddl(DB_SYSTAB_STATE_LINEAGES, kSchema, nullptr, &ddl_lineages) != 0 ||
            !zylbench::exec(c, ddl_states) || !zylbench::exec(c, ddl_lineages))
            return false;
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
        const std::string s = std::string(kSchema) + ".zyl_states",
                          l = std::string(kSchema) + ".zyl_state_lineages";
        return copy_rows(c, s, states) && copy_rows(c, l, lineages) &&
               zylbench::vacuum_analyze(c, {s, l});
    }();
    *lineage_rows = rows;
    return ready && states_context() != nullptr;
}

bool ready(benchmark::State& state, long* rows)
{
    if (std::getenv("PGHOST") == nullptr || !tree_ready(rows)) {
        state.SkipWithError("no PostgreSQL server in the environment (PGHOST, PGUSER, ...)");
        return false;
    }
    return true;
}

/* The ids of a binary int4[] value. */
void array_ids(const char* v, std::vector<int32_t>* ids)
{
    ids->clear();
    if (be32(v) == 0)
        return; /* no dimension */
    const int32_t n = be32(v + 12);
    const char* at = v + 20;
    for (int32_t i = 0; i < n; ++i, at += 8)
        ids->push_back(be32(at + 4));
}

/* ---- the whole tree ---- */

/* Our scan: every state with its lineage; *ids the ancestor ids seen. */
bool scan_ours(long* ids)
{
    DB_CONTEXT* ctx = states_context();
    STATE st{};
    *ids = 0;
    long states = 0;
    int rc = DB_state_scan(ctx, 1, nullptr, &st);
    for (; rc == 0; rc = DB_state_scan(ctx, 2, nullptr, &st)) {
        ++states;
        *ids += st.lineage_length + 1;
    }
    DB_state_scan(ctx, 3, nullptr, nullptr);
    return rc == VX_STREAM_FINISHED && states == kStates + 1;
}

/* The peer: one binary query of the states with their lineages as arrays in the key's order
 * (no sort), decoded row by row. */
bool scan_peer(long* ids)
{
    PGconn* c = zylbench::plain_connection();
    const std::string sql =
        std::string("SELECT s.state_id, s.owner, s.creation_time, s.closing_time, ARRAY(SELECT "
                    "l.lineage_id FROM ") +
        kSchema + ".zyl_state_lineages l WHERE l.state_id = s.state_id ORDER BY l.lineage_id) "
                  "FROM " + kSchema + ".zyl_states s ORDER BY s.state_id";
    PGresult* r = PQexecParams(c, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1);
    const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == kStates + 1;
    std::vector<int32_t> lineage;
    *ids = 0;
    for (int i = 0; ok && i < PQntuples(r); ++i) {
        benchmark::DoNotOptimize(be32(PQgetvalue(r, i, 0)));
        benchmark::DoNotOptimize(PQgetvalue(r, i, 1));
        array_ids(PQgetvalue(r, i, 4), &lineage);
        *ids += static_cast<long>(lineage.size());
    }
    PQclear(r);
    return ok;
}

void BM_StateScanVsLibpq(benchmark::State& state)
{
    long rows = 0;
    if (!ready(state, &rows))
        return;
    long ours = 0, peer = 0;
    bench::interleaved(
        state, 1, [&](int64_t) { return scan_ours(&ours) && ours == rows; },
        [&](int64_t) { return scan_peer(&peer) && peer == rows; });
    state.counters["lineage_rows"] = static_cast<double>(rows);
    state.counters["goal"] = 2;
}
BENCHMARK(BM_StateScanVsLibpq)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();

/* ---- single states ---- */

std::vector<int32_t> look_up_ids()
{
    std::mt19937 rng(7);
    std::vector<int32_t> ids(kLookUps);
    for (int32_t& id : ids)
        id = static_cast<int32_t>(rng() % kStates) + 1;
    return ids;
}

bool get_ours(const std::vector<int32_t>& ids)
{
    DB_CONTEXT* ctx = states_context();
    for (int32_t id : ids) {
        STATE st{};
        if (DB_state_get_by_id(ctx, id, &st) != 0)
            return false;
        benchmark::DoNotOptimize(st.lineage_length);
        std::free(st.lineage);
    }
    return true;
}

/* The peer: the state's row and its lineage rows by two prepared statements, binary. */
bool get_peer(const std::vector<int32_t>& ids)
{
    PGconn* c = zylbench::plain_connection();
    static const bool prepared = [c] {
        const std::string s = kSchema;
        PGresult* a = PQprepare(c, "zylb_state",
                                ("SELECT state_id, owner, creation_time, closing_time FROM " + s +
                                 ".zyl_states WHERE state_id = $1")
                                    .c_str(),
                                1, nullptr);
        PGresult* b = PQprepare(c, "zylb_lineage",
                                ("SELECT lineage_id FROM " + s +
                                 ".zyl_state_lineages WHERE state_id = $1 ORDER BY lineage_id")
                                    .c_str(),
                                1, nullptr);
        const bool ok = PQresultStatus(a) == PGRES_COMMAND_OK &&
                        PQresultStatus(b) == PGRES_COMMAND_OK;
        PQclear(a);
        PQclear(b);
        return ok;
    }();
    if (!prepared)
        return false;
    std::vector<int32_t> lineage;
    for (int32_t id : ids) {
        const uint32_t net = htonl(static_cast<uint32_t>(id));
        const char* values[] = {reinterpret_cast<const char*>(&net)};
        const int lengths[] = {4}, formats[] = {1};
        PGresult* r = PQexecPrepared(c, "zylb_state", 1, values, lengths, formats, 1);
        const bool found = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1;
        if (found)
            benchmark::DoNotOptimize(be32(PQgetvalue(r, 0, 0)));
        PQclear(r);
        if (!found)
            return false;
        r = PQexecPrepared(c, "zylb_lineage", 1, values, lengths, formats, 1);
        const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0;
        lineage.clear();
        for (int i = 0; ok && i < PQntuples(r); ++i)
            lineage.push_back(be32(PQgetvalue(r, i, 0)));
        PQclear(r);
        if (!ok)
            return false;
        benchmark::DoNotOptimize(lineage.data());
    }
    return true;
}

void BM_StateGetByIdVsLibpq(benchmark::State& state)
{
    long rows = 0;
    if (!ready(state, &rows))
        return;
    const std::vector<int32_t> ids = look_up_ids();
    bench::interleaved(
        state, kLookUps, [&](int64_t) { return get_ours(ids); },
        [&](int64_t) { return get_peer(ids); });
    state.counters["goal"] = 1.5;
}
BENCHMARK(BM_StateGetByIdVsLibpq)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
