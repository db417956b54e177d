/*
 * bench/dbs_generator_bench.cpp
 *    Id generators under 8 concurrent connections: blocks of 400 feature ids per call through
 *    db_generator_get_ids (the generator table locked per call, on each connection's shared
 *    session), against nextval() of a sequence that steps by 400, once through the access
 *    layer in the same per-call form and once as a prepared libpq statement.
 *
 * NOTES
 *    Needs a PostgreSQL server in the environment (PGHOST, PGPORT, PGUSER, PGPASSWORD,
 *    PGDATABASE), for example the private cluster:
 *        scripts/pgtest start /tmp/pg.env && set -a && . /tmp/pg.env && set +a
 *        build/bench/zyl_bench --benchmark_filter=Generator
 *    The schema zylb_gen (generator i901 and the sequence zylb_gen.ids) is made anew on first
 *    use. items_per_second counts calls, each of which hands out 400 ids.
 */
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbs_generator.h"

namespace {

constexpr int kThreads = 8;
constexpr int32_t kRegistration = 901;

bool have_server()
{
    return std::getenv("PGHOST") != nullptr && std::getenv("PGUSER") != nullptr;
}

struct CloseContext {
    void operator()(DB_CONTEXT* c) const noexcept { DB_instance_close(c); }
};
using Context = std::unique_ptr<DB_CONTEXT, CloseContext>;

Context open_context()
{
    DB_INSTANCE_CALLBACKS cb{};
    DB_CONTEXT* c = nullptr;
    if (DB_instance_open(std::getenv("PGDATABASE"), std::getenv("PGUSER"),
                         std::getenv("PGPASSWORD"), &cb, &c) != 0) {
        DB_instance_close(c);
        return nullptr;
    }
    return Context(c);
}

REGISTRATION registration()
{
    REGISTRATION r{};
    r.registration_id = kRegistration;
    std::snprintf(r.owner, sizeof r.owner, "%s", "ZYLB_GEN");
    std::snprintf(r.table_name, sizeof r.table_name, "%s", "ROADS");
    return r;
}

/* The schema with the generator and the sequence, made once. */
bool schema_ready()
{
    static const bool ready = [] {
        PGconn* c = PQconnectdb("");
        bool ok = PQstatus(c) == CONNECTION_OK;
        if (ok) {
            PQclear(PQexec(c, "SET client_min_messages = warning"));
            PGresult* r = PQexec(c, "DROP SCHEMA IF EXISTS zylb_gen CASCADE; CREATE SCHEMA "
                                    "zylb_gen; CREATE TABLE zylb_gen.roads (id integer); "
                                    "CREATE SEQUENCE zylb_gen.ids INCREMENT BY 400");
            ok = PQresultStatus(r) == PGRES_COMMAND_OK;
            PQclear(r);
        }
        PQfinish(c);
        Context ctx = ok ? open_context() : nullptr;
        const REGISTRATION reg = registration();
        return ctx != nullptr &&
               db_generator_create(ctx.get(), DB_GEN_FEATURE_IDS, &reg, 1) == 0;
    }();
    return ready;
}

bool ready(benchmark::State& state)
{
    if (!have_server() || !schema_ready()) {
        state.SkipWithError("no PostgreSQL server in the environment (PGHOST, PGUSER, ...)");
        return false;
    }
    return true;
}

void BM_GeneratorGetIds(benchmark::State& state)
{
    if (!ready(state))
        return;
    Context ctx = open_context();
    char procedure[DB_NAME_TEXT_SIZE];
    db_get_ids_procedure_name(ctx->current_database, "ZYLB_GEN", kRegistration, procedure);
    for (auto _ : state) {
        int32_t first = 0, obtained = 0;
        if (db_generator_get_ids(ctx.get(), DB_GEN_FEATURE_IDS, procedure, 400, &first,
                                 &obtained) != 0 ||
            obtained != 400) {
            state.SkipWithError("generator call failed");
            break;
        }
        benchmark::DoNotOptimize(first);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GeneratorGetIds)->Threads(1)->Threads(kThreads)->UseRealTime();

/* nextval() in the generator call's form: a cursor on the shared session, parsed per call. */
void BM_SequenceNextvalCursor(benchmark::State& state)
{
    if (!ready(state))
        return;
    Context ctx = open_context();
    for (auto _ : state) {
        DbCursor c;
        int32_t ind = 0, first = 0;
        if (c.m_Open(ctx.get(), nullptr, DB_CURSOR_SHARED) != 0 ||
            c.m_ParseExecute(ctx.get(), nullptr, "SELECT nextval('zylb_gen.ids')::integer",
                             DB_CURSOR_SHARED) != 0) {
            state.SkipWithError("nextval failed");
            break;
        }
        c.m_GetInt(1, &ind, &first);
        c.m_Close();
        benchmark::DoNotOptimize(first);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SequenceNextvalCursor)->Threads(kThreads)->UseRealTime();

/* nextval() as a prepared statement on a plain libpq connection: the floor. */
void BM_SequenceNextvalLibpq(benchmark::State& state)
{
    if (!ready(state))
        return;
    PGconn* c = PQconnectdb("");
    PQclear(PQprepare(c, "next", "SELECT nextval('zylb_gen.ids')", 0, nullptr));
    for (auto _ : state) {
        PGresult* r = PQexecPrepared(c, "next", 0, nullptr, nullptr, nullptr, 0);
        if (PQresultStatus(r) != PGRES_TUPLES_OK) {
            PQclear(r);
            state.SkipWithError("nextval failed");
            break;
        }
        benchmark::DoNotOptimize(PQgetvalue(r, 0, 0));
        PQclear(r);
    }
    PQfinish(c);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SequenceNextvalLibpq)->Threads(kThreads)->UseRealTime();

}  // namespace
