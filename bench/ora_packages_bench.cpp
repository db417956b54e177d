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
#include <dlfcn.h>
#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_db.h"
#include "bench/interleave.h"
#include "db/interface/dbinit.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dbmisc_io.h"
#include "db/interface/dbtrans_io.h"

namespace {

const char* const kFirstSchema = "zylb_pkg";
const char* const kSecondSchema = "zylb_ora_pkg";

/* The calls of one database library, taken from its own copy. */
struct Library {
    void* handle = nullptr;
    decltype(&DB_instance_open) open = nullptr;
    decltype(&DB_instance_close) close = nullptr;
    decltype(&DB_instance_get_xerr) xerr = nullptr;
    decltype(&DB_instance_system_tables_create) system_tables = nullptr;
    decltype(&DB_instance_stored_procedures_exists) exists = nullptr;
    decltype(&DB_instance_stored_procedures_create) create = nullptr;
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
                     take(l.handle, "DB_instance_stored_procedures_exists", &l.exists) &&
                     take(l.handle, "DB_instance_stored_procedures_create", &l.create) &&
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

PGconn* plain()
{
    static PGconn* c = zylbench::plain_connection();
    return c;
}

/* The first library's instance as its setup makes one. */
DB_CONTEXT* first_context()
{
    static DB_CONTEXT* ctx = []() -> DB_CONTEXT* {
        const Library& l = first_library();
        if (l.handle == nullptr || plain() == nullptr ||
            !zylbench::exec(plain(),
                            std::string("DROP SCHEMA IF EXISTS ") + kFirstSchema + " CASCADE"))
            return nullptr;
        DB_CONTEXT* x = open_on(l, kFirstSchema);
        if (x == nullptr || l.system_tables(x, nullptr) != 0 || l.create(x) != 0) {
            std::fprintf(stderr, "first library's instance: %s\n",
                         x != nullptr ? l.xerr(x).err_msg1 : "");
            return nullptr;
        }
        return x;
    }();
    return ctx;
}

/* The drop of the second library's nine package schemas, in one statement. */
const std::string& drop_packages()
{
    static const std::string sql =
        std::string("DO $$ DECLARE s record; BEGIN FOR s IN SELECT nspname FROM pg_namespace "
                    "WHERE nspname LIKE '") +
        kSecondSchema +
        "\\_%' LOOP EXECUTE format('DROP SCHEMA %I CASCADE', s.nspname); END LOOP; END $$";
    return sql;
}

/* The second library's context, its packages installed once. */
DB_CONTEXT* second_context()
{
    static DB_CONTEXT* ctx = []() -> DB_CONTEXT* {
        setenv("ZYLHOME", ZYL_BENCH_HOME_DIR, 0);
        const Library& l = second_library();
        if (l.handle == nullptr || plain() == nullptr || !zylbench::exec(plain(), drop_packages()))
            return nullptr;
        DB_CONTEXT* x = open_on(l, kSecondSchema);
        if (x == nullptr || (l.exists(x) != 0 && l.create(x) != 0)) {
            std::fprintf(stderr, "second library's packages: %s\n",
                         x != nullptr ? l.xerr(x).err_msg1 : "");
            return nullptr;
        }
        return x;
    }();
    return ctx;
}

void OraPackages_Install(benchmark::State& state)
{
    DB_CONTEXT* ours = second_context();
    DB_CONTEXT* peer = first_context();
    if (ours == nullptr || peer == nullptr) {
        state.SkipWithError("no instance");
        return;
    }
    const Library& a = second_library();
    const Library& b = first_library();
    bench::interleaved(
        state, 1,
        [&](int64_t) {
            /* the context's transaction ends first: one that stays open may go on seeing
             * the functions another session dropped */
            return a.commit(ours) == 0 && zylbench::exec(plain(), drop_packages()) &&
                   a.exists(ours) == -1 && a.create(ours) == 0;
        },
        [&](int64_t) { return b.create(peer) == 0; });
}
BENCHMARK(OraPackages_Install)->Iterations(15)->Unit(benchmark::kMillisecond);

void OraPackages_Check(benchmark::State& state)
{
    DB_CONTEXT* ours = second_context();
    DB_CONTEXT* peer = first_context();
    if (ours == nullptr || peer == nullptr) {
        state.SkipWithError("no instance");
        return;
    }
    const Library& a = second_library();
    const Library& b = first_library();
    bench::interleaved(
        state, 100,
        [&](int64_t ops) {
            for (int64_t i = 0; i < ops; ++i)
                if (a.exists(ours) != 0)
                    return false;
            return true;
        },
        [&](int64_t ops) {
            for (int64_t i = 0; i < ops; ++i)
                if (b.exists(peer) != 0)
                    return false;
            return true;
        });
}
BENCHMARK(OraPackages_Check)->Iterations(15)->Unit(benchmark::kMillisecond);

} // namespace
