/*
 * bench/ora_packages_bench.cpp
 *    The second library's stored packages against the first library's procedures:
 *      - Install: the nine packages loaded from the home's lib/ into an admin schema without
 *        them (the package schemas dropped first, the test then the installation), against
 *        the first library's installation of its procedures (each replaced);
 *      - Check: the test of the installed packages (nine release queries) against the first
 *        library's test of its procedures.
 *
 * NOTES
 *    Needs a PostgreSQL server in the environment (PGHOST, PGPORT, PGUSER, PGPASSWORD,
 *    PGDATABASE), for example the private cluster:
 *        scripts/pgtest start /tmp/pg.env && set -a && . /tmp/pg.env && set +a
 *        build-release/bench/zyl_bench --benchmark_filter=OraPackages
 *    Both libraries export the same names, so each is loaded from the build home with dlopen
 *    (RTLD_LOCAL) and called through dlsym; ZYLHOME is the build home when it is not set. The
 *    first library's instance lives in the admin schema zylb_pkg, the second's packages in
 *    zylb_ora_pkg. Each pair runs in interleaved rounds; the figures are medians.
 */
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_db.h"
#include "bench/bench_libs.h"
#include "bench/interleave.h"

namespace {

const char* const kFirstSchema = "zylb_pkg";
const char* const kSecondSchema = "zylb_ora_pkg";

using zylbench::first_library;
using zylbench::open_on;
using zylbench::second_library;

PGconn* plain()
{
    static PGconn* c = zylbench::plain_connection();
    return c;
}

DB_CONTEXT* first_context()
{
    static DB_CONTEXT* const ctx = zylbench::first_instance(kFirstSchema);
    return ctx;
}

/* The drop of the second library's nine package schemas, in one statement. */
const std::string& drop_packages()
{
    static const std::string sql = zylbench::drop_package_schemas(kSecondSchema);
    return sql;
}

/* The second library's context, its packages installed once. */
DB_CONTEXT* second_context()
{
    static DB_CONTEXT* ctx = []() -> DB_CONTEXT* {
        setenv("ZYLHOME", ZYL_BENCH_HOME_DIR, 0);
        const zylbench::DbLibrary& l = second_library();
        if (l.handle == nullptr || plain() == nullptr || !zylbench::exec(plain(), drop_packages()))
            return nullptr;
        DB_CONTEXT* x = open_on(l, kSecondSchema);
        if (x == nullptr || (l.procedures_exist(x) != 0 && l.procedures(x) != 0)) {
            std::fprintf(stderr, "second library's packages: %s\n",
                         x != nullptr ? l.xerr(x).err_msg1 : "");
            return nullptr;
        }
        return x;
    }();
    return ctx;
}

/* Both sides' contexts, or the benchmark skipped. */
bool contexts(benchmark::State& state, DB_CONTEXT** ours, DB_CONTEXT** peer)
{
    *ours = second_context();
    *peer = first_context();
    if (*ours == nullptr || *peer == nullptr) {
        state.SkipWithError("no instance");
        return false;
    }
    return true;
}

/* The test of the installed packages or procedures, ops times. */
bool check(const zylbench::DbLibrary& l, DB_CONTEXT* ctx, int64_t ops)
{
    for (int64_t i = 0; i < ops; ++i)
        if (l.procedures_exist(ctx) != 0)
            return false;
    return true;
}

void OraPackages_Install(benchmark::State& state)
{
    DB_CONTEXT *ours = nullptr, *peer = nullptr;
    if (!contexts(state, &ours, &peer))
        return;
    const zylbench::DbLibrary& a = second_library();
    const zylbench::DbLibrary& b = first_library();
    bench::interleaved(
        state, 1,
        [&](int64_t) {
            /* the context's transaction ends first: one that stays open may go on seeing
             * the functions another session dropped */
            return a.commit(ours) == 0 && zylbench::exec(plain(), drop_packages()) &&
                   a.procedures_exist(ours) == -1 && a.procedures(ours) == 0;
        },
        [&](int64_t) { return b.procedures(peer) == 0; });
}
BENCHMARK(OraPackages_Install)->Iterations(15)->Unit(benchmark::kMillisecond);

void OraPackages_Check(benchmark::State& state)
{
    DB_CONTEXT *ours = nullptr, *peer = nullptr;
    if (!contexts(state, &ours, &peer))
        return;
    bench::interleaved(
        state, 100, [&](int64_t ops) { return check(second_library(), ours, ops); },
        [&](int64_t ops) { return check(first_library(), peer, ops); });
}
BENCHMARK(OraPackages_Check)->Iterations(15)->Unit(benchmark::kMillisecond);

} // namespace
