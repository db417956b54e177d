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
#include <dlfcn.h>
#include <libpq-fe.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_db.h"
#include "bench/interleave.h"
#include "db/interface/dbinit.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dbmisc_io.h"

namespace {

constexpr int kRounds = 9;

/* The calls of one database library, taken from its own copy. */
struct Library {
    const char* admin = nullptr;
    void* handle = nullptr;
    decltype(&DB_instance_open) open = nullptr;
    decltype(&DB_instance_get_xerr) xerr = nullptr;
    decltype(&DB_instance_system_tables_create) tables = nullptr;
    decltype(&DB_instance_stored_procedures_create) procedures = nullptr;
    DB_CONTEXT* ctx = nullptr;
};

template <class F> bool take(void* handle, const char* name, F* out)
{
    *out = reinterpret_cast<F>(dlsym(handle, name));
    return *out != nullptr;
}

/* The library of the build home's lib folder with a context on admin_schema; null calls when
 * it cannot be loaded or opened. */
Library load(const char* file, const char* admin_schema)
{
    Library l;
    l.admin = admin_schema;
    const std::string path = std::string(ZYL_BENCH_HOME_DIR) + "/lib/" + file;
    l.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (l.handle == nullptr) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), dlerror());
        return Library{};
    }
    const bool all = take(l.handle, "DB_instance_open", &l.open) &&
                     take(l.handle, "DB_instance_get_xerr", &l.xerr) &&
                     take(l.handle, "DB_instance_system_tables_create", &l.tables) &&
                     take(l.handle, "DB_instance_stored_procedures_create", &l.procedures);
    DB_INSTANCE_CALLBACKS cb{};
    cb.admin_schema_name = admin_schema;
    if (!all || l.open(std::getenv("PGDATABASE"), std::getenv("PGUSER"), std::getenv("PGPASSWORD"),
                       &cb, &l.ctx) != 0) {
        std::fprintf(stderr, "%s: no context: %s\n", file,
                     l.ctx != nullptr && l.xerr != nullptr ? l.xerr(l.ctx).err_msg1 : "");
        return Library{};
    }
    return l;
}

/* Drops the side's admin schema (and a package schema of its name), outside the clock. */
bool drop_instance(const Library& l)
{
    PGconn* c = zylbench::plain_connection();
    const std::string list =
        zylbench::text_of(c, std::string("SELECT string_agg(quote_ident(nspname), ', ') FROM "
                                         "pg_namespace WHERE nspname = '") +
                                 l.admin + "' OR nspname LIKE '" + l.admin + "\\_%'");
    return list.empty() || zylbench::exec(c, "DROP SCHEMA " + list + " CASCADE");
}

/* One installation from nothing: its seconds, or a negative number on a failure. */
double install(const Library& l)
{
    if (!drop_instance(l))
        return -1;
    const double start = bench::seconds(bench::Clock::wall);
    int rc = l.tables(l.ctx, nullptr);
    if (rc == 0)
        rc = l.procedures(l.ctx);
    const double took = bench::seconds(bench::Clock::wall) - start;
    if (rc != 0) {
        std::fprintf(stderr, "%s: installation failed (%d): %s\n", l.admin, rc,
                     l.xerr(l.ctx).err_msg1);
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
    static const Library second = load("libzylora8isrvr81.so", "zylbench_orainst");
    static const Library first = load("libzylsqlsrvr81.so", "zylbench_sqlinst");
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
