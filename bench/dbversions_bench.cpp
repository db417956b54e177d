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
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_db.h"
#include "bench/bench_pq.h"
#include "bench/bench_state_tree.h"
#include "bench/interleave.h"
#include "common/comp_ftr.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dbtrans_io.h"
#include "db/sqlserver/dbversions_io.h"

namespace {

using zylbench::get_states_peer;
using zylbench::load_state_tree;
using zylbench::prepare_state_peer;
using zylbench::scan_states_peer;
using zylbench::state_look_up_ids;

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
        return load_state_tree(c, std::string(kSchema) + ".zyl_states",
                               std::string(kSchema) + ".zyl_state_lineages", &rows);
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

/* ---- the whole tree ---- */

bool scan_ours(long* ids)
{
    return zylbench::scan_states(DB_state_scan, states_context(), ids);
}

bool scan_peer(long* ids)
{
    return scan_states_peer(zylbench::plain_connection(), std::string(kSchema) + ".zyl_states",
                            std::string(kSchema) + ".zyl_state_lineages", ids);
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

bool get_ours(const std::vector<int32_t>& ids)
{
    return zylbench::get_states(DB_state_get_by_id, states_context(), ids);
}

bool get_peer(const std::vector<int32_t>& ids)
{
    PGconn* c = zylbench::plain_connection();
    static const bool prepared =
        prepare_state_peer(c, "zylb_state", std::string(kSchema) + ".zyl_states",
                           std::string(kSchema) + ".zyl_state_lineages");
    return prepared && get_states_peer(c, "zylb_state", ids);
}

void BM_StateGetByIdVsLibpq(benchmark::State& state)
{
    long rows = 0;
    if (!ready(state, &rows))
        return;
    const std::vector<int32_t> ids = state_look_up_ids(kLookUps);
    bench::interleaved(
        state, kLookUps, [&](int64_t) { return get_ours(ids); },
        [&](int64_t) { return get_peer(ids); });
    state.counters["goal"] = 1.5;
}
BENCHMARK(BM_StateGetByIdVsLibpq)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
