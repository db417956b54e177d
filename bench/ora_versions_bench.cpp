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
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_db.h"
#include "bench/bench_libs.h"
#include "bench/bench_state_tree.h"
#include "bench/interleave.h"
#include "common/comp_ftr.h"

namespace {

using zylbench::DbLibrary;
using zylbench::first_library;
using zylbench::get_states;
using zylbench::get_states_peer;
using zylbench::load_state_tree;
using zylbench::open_on;
using zylbench::prepare_state_peer;
using zylbench::scan_states;
using zylbench::scan_states_peer;
using zylbench::second_library;
using zylbench::state_look_up_ids;

constexpr int32_t kCreations = 10000;
constexpr int kLookUps = 1000;
const char* const kFirstSchema = "zylb_vcreate";
const char* const kSecondSchema = "zylb_ora_vcreate";
const char* const kTreeSchema = "zylb_ora_states";

DB_CONTEXT* first_context()
{
    static DB_CONTEXT* const ctx = zylbench::first_instance(kFirstSchema);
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
    const DbLibrary& l = second_library();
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
    const DbLibrary& l = second_library();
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
    const DbLibrary& l = first_library();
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
        return load_state_tree(c, s, l, &rows) ? x : nullptr;
    }();
    *lineage_rows = rows;
    return ctx;
}

/* The tree's context, or the benchmark skipped; the number of lineage rows in *rows. */
DB_CONTEXT* tree_or_skip(benchmark::State& state, long* rows)
{
    DB_CONTEXT* ctx = std::getenv("PGHOST") != nullptr ? tree_context(rows) : nullptr;
    if (ctx == nullptr)
        state.SkipWithError("no PostgreSQL server or library in the environment");
    return ctx;
}

bool scan_peer(long* ids)
{
    const std::string s = kTreeSchema;
    return scan_states_peer(zylbench::plain_connection(), s + ".states", s + ".state_lineages",
                            ids);
}

void BM_OraStateScanVsLibpq(benchmark::State& state)
{
    long rows = 0;
    DB_CONTEXT* ctx = tree_or_skip(state, &rows);
    if (ctx == nullptr)
        return;
    long ours = 0, peer = 0;
    bench::interleaved(
        state, 1,
        [&](int64_t) { return scan_states(second_library().scan, ctx, &ours) && ours == rows; },
        [&](int64_t) { return scan_peer(&peer) && peer == rows; });
    state.counters["lineage_rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_OraStateScanVsLibpq)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();

bool get_peer(const std::vector<int32_t>& ids)
{
    PGconn* c = zylbench::plain_connection();
    const std::string s = kTreeSchema;
    static const bool prepared =
        prepare_state_peer(c, "zylb_ora_state", s + ".states", s + ".state_lineages");
    return prepared && get_states_peer(c, "zylb_ora_state", ids);
}

void BM_OraStateLookUpVsLibpq(benchmark::State& state)
{
    long rows = 0;
    DB_CONTEXT* ctx = tree_or_skip(state, &rows);
    if (ctx == nullptr)
        return;
    const std::vector<int32_t> ids = state_look_up_ids(kLookUps);
    bench::interleaved(
        state, kLookUps, [&](int64_t) { return get_states(second_library().get, ctx, ids); },
        [&](int64_t) { return get_peer(ids); });
}
BENCHMARK(BM_OraStateLookUpVsLibpq)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
