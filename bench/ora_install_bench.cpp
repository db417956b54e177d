/*
 * bench/ora_install_bench.cpp
 *    The installation of an instance by the second library (system tables with the root
 *    state and DEFAULT, then the stored packages) against the first library's instance
 *    creation (system tables, then its procedures), in interleaved rounds.
 *
 * NOTES
 *    Needs a PostgreSQL server in the environment (PGHOST, PGPORT, PGUSER, PGPASSWORD,
 *    PGDATABASE) and the build home (the second library reads its package sources from its
 *    lib/), as the other database benchmarks do:
 *        scripts/pgtest start /tmp/pg.env && set -a && . /tmp/pg.env && set +a
 *        build-release/bench/zyl_bench --benchmark_filter=InstallOfBothLibraries
 *    The two libraries export the same names, so each is loaded from the build home with
 *    dlopen (RTLD_LOCAL) and called through dlsym, each with a context on an admin schema of
 *    its own. Before each side's run its admin schema is dropped (outside the clock), so every
 *    run installs from nothing; the figures are each side's median seconds per installation,
 *    and the ratio is the second library's time over the first's: the goal is at most 1.2.
 */
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_db.h"
#include "bench/bench_libs.h"
#include "bench/interleave.h"

namespace {

constexpr int kRounds = 9;

/* One side: a library with a context on an admin schema of its own. */
struct Side {
    const char* admin = nullptr;
    const zylbench::DbLibrary* l = nullptr;
    DB_CONTEXT* ctx = nullptr;
};

Side side_of(const zylbench::DbLibrary& l, const char* admin_schema)
{
    return Side{admin_schema, &l, zylbench::open_on(l, admin_schema)};
}

/* Drops the side's admin schema (and a package schema of its name), outside the clock. */
bool drop_instance(const Side& s)
{
    PGconn* c = zylbench::plain_connection();
    const std::string list =
        zylbench::text_of(c, std::string("SELECT string_agg(quote_ident(nspname), ', ') FROM "
                                         "pg_namespace WHERE nspname = '") +
                                 s.admin + "' OR nspname LIKE '" + s.admin + "\\_%'");
    return list.empty() || zylbench::exec(c, "DROP SCHEMA " + list + " CASCADE");
}

/* One installation from nothing: its seconds, or a negative number on a failure. */
double install(const Side& s)
{
    if (!drop_instance(s))
        return -1;
    const double start = bench::seconds(bench::Clock::wall);
    int rc = s.l->system_tables(s.ctx, nullptr);
    if (rc == 0)
        rc = s.l->procedures(s.ctx);
    const double took = bench::seconds(bench::Clock::wall) - start;
    if (rc != 0) {
        std::fprintf(stderr, "%s: installation failed (%d): %s\n", s.admin, rc,
                     s.l->xerr(s.ctx).err_msg1);
        return -1;
    }
    return took;
}

void BM_InstallOfBothLibraries(benchmark::State& state)
{
    if (std::getenv("PGHOST") == nullptr || zylbench::plain_connection() == nullptr) {
        state.SkipWithError("no PostgreSQL server in the environment (PGHOST, PGUSER, ...)");
        return;
    }
    static const Side second = side_of(zylbench::second_library(), "zylbench_orainst");
    static const Side first = side_of(zylbench::first_library(), "zylbench_sqlinst");
    if (second.ctx == nullptr || first.ctx == nullptr) {
        state.SkipWithError("a database library could not be loaded or opened");
        return;
    }
    const std::array<std::function<double()>, 2> sides = {[&] { return install(second); },
                                                          [&] { return install(first); }};
    std::array<std::vector<double>, 2> seconds;
    int round = 0;
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            const int side = (round + k) % 2;
            const double took = sides[side]();
            if (took < 0) {
                state.SkipWithError("an installation failed");
                return;
            }
            seconds[side].push_back(took);
        }
        ++round;
    }
    drop_instance(second);
    drop_instance(first);
    const double ora = bench::median(seconds[0]), sql = bench::median(seconds[1]);
    state.counters["second_ms"] = ora * 1e3;
    state.counters["first_ms"] = sql * 1e3;
    state.counters["second_over_first"] = sql > 0 ? ora / sql : 0;
}
BENCHMARK(BM_InstallOfBothLibraries)
    ->Iterations(kRounds)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
