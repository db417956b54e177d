/*
 * bench/dbrowlock_bench.cpp
 *    Row locks of 250 rows taken and given back in one transaction each: through the database
 *    library (DB_row_lock_add, DB_row_lock_remove_by_ids on a stream: the table's advisory
 *    lock, the test for other users' locks, the test that the rows exist, the insert; then the
 *    test and the delete), against the plain libpq statements a hand-written path would send
 *    for the same rows (one INSERT ... SELECT of the rows not locked yet, one DELETE). The
 *    second library runs the same calls on the same rows in the same run
 *    (BM_RowLockAddRemoveSecond: its own copy through dlopen, bench_libs.h, its instance in
 *    the schema zylbench_ora_rowlock, the lock table L990002).
 *
 * NOTES
 *    Needs a PostgreSQL server in the environment (PGHOST, PGPORT, PGUSER, PGPASSWORD,
 *    PGDATABASE), for example the private cluster:
 *        scripts/pgtest start /tmp/pg.env && set -a && . /tmp/pg.env && set +a
 *        build/bench/zyl_bench --benchmark_filter=RowLock
 *    The table zylb_rowlock (1,000 rows, row ids 1 to 1,000), its lock table L990001 and the
 *    peer's lock table zylb_rowlock_peer are made anew in the user's schema on first use; the
 *    ids are every third row's.
 *    items_per_second counts rows locked and unlocked.
 */
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_db.h"
#include "bench/bench_libs.h"
#include "bench/bench_ora_layers.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbrowlock_io.h"
#include "db/sqlserver/dbstream.h"
#include "db/sqlserver/dbtrans_io.h"

namespace {

constexpr int32_t kRegistration = 990001;
constexpr int32_t kSecondRegistration = 990002;
constexpr int32_t kRows = 250;

using zylbench::exec;

REGISTRATION registration(int32_t id = kRegistration)
{
    REGISTRATION r{};
    r.registration_id = id;
    r.object_flags = 0x23;
    std::snprintf(r.owner, sizeof r.owner, "%s", std::getenv("PGUSER"));
    std::snprintf(r.table_name, sizeof r.table_name, "zylb_rowlock");
    std::snprintf(r.rowid_column, sizeof r.rowid_column, "objectid");
    return r;
}

// The business table and both lock tables, made once.
bool tables_ready()
{
    static const bool ready = [] {
        PGconn* c = zylbench::plain_connection();
        DB_CONTEXT* ctx = zylbench::db_context();
        if (c == nullptr || ctx == nullptr)
            return false;
        const std::string user = std::getenv("PGUSER");
        const std::string l = std::string("l") + std::to_string(kRegistration);
        if (!exec(c, "CREATE SCHEMA IF NOT EXISTS " + user + "; SET search_path = " + user) ||
            !exec(c, "DROP TABLE IF EXISTS zylb_rowlock, zylb_rowlock_peer, " + l) ||
            !exec(c, "CREATE TABLE zylb_rowlock (objectid integer PRIMARY KEY, name text)") ||
            !exec(c, "INSERT INTO zylb_rowlock SELECT g, 'row ' || g FROM "
                     "generate_series(1, 1000) g") ||
            !exec(c, "CREATE TABLE zylb_rowlock_peer (row_id integer NOT NULL UNIQUE, "
                     "user_name varchar(32) NOT NULL)"))
            return false;
        const REGISTRATION reg = registration();
        const int rc = DB_row_lock_table_create(ctx, &reg);
        if (rc != 0)
            std::fprintf(stderr, "lock table: %d %s\n", rc, DB_instance_get_xerr(ctx).err_msg1);
        return rc == 0 && DB_trans_def_commit(ctx) == 0;
    }();
    return ready;
}

std::vector<int32_t> ids()
{
    std::vector<int32_t> out;
    for (int32_t i = 1; i <= kRows; ++i)
        out.push_back(i * 3);
    return out;
}

void BM_RowLockAddRemove(benchmark::State& state)
{
    if (!tables_ready()) {
        state.SkipWithError("no PostgreSQL server in the environment");
        return;
    }
    DB_CONTEXT* ctx = zylbench::db_context();
    DB_STREAM* s = nullptr;
    DB_stream_init(&s, ctx, std::getenv("PGUSER"), "1_1", VX_STREAM_SPEC{});
    const REGISTRATION reg = registration();
    const std::vector<int32_t> rows = ids();
    int32_t failed = 0;
    if (DB_row_lock_init(s, &reg, 0, 0, kRows, 0x101) != 0) {
        state.SkipWithError("row-lock set-up failed");
        return;
    }
    for (auto _ : state) {
        if (DB_row_lock_add(s, kRows, rows.data(), -1, nullptr, &failed) != 0 ||
            DB_trans_def_commit(ctx) != 0 ||
            DB_row_lock_remove_by_ids(s, kRows, rows.data(), -1, nullptr, &failed) != 0 ||
            DB_trans_def_commit(ctx) != 0) {
            state.SkipWithError("a row-lock call failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    DB_stream_free(s);
    std::free(s);
}

/* The second library's row-lock calls, from its own copy. */
struct SecondRowLocks {
    decltype(&DB_row_lock_init) init = nullptr;
    decltype(&DB_row_lock_add) add = nullptr;
    decltype(&DB_row_lock_remove_by_ids) remove = nullptr;
    decltype(&DB_row_lock_table_create) create = nullptr;
    DB_CONTEXT* ctx = nullptr;
};

const SecondRowLocks& second_row_locks()
{
    static const SecondRowLocks calls = [] {
        SecondRowLocks c;
        void* h = zylbench::second_library().handle;
        if (h == nullptr || !tables_ready() ||
            !zylbench::take_call(h, "DB_row_lock_init", &c.init) ||
            !zylbench::take_call(h, "DB_row_lock_add", &c.add) ||
            !zylbench::take_call(h, "DB_row_lock_remove_by_ids", &c.remove) ||
            !zylbench::take_call(h, "DB_row_lock_table_create", &c.create))
            return SecondRowLocks{};
        c.ctx = zylbench::ora_instance("zylbench_ora_rowlock");
        PGconn* pg = zylbench::plain_connection();
        const REGISTRATION reg = registration(kSecondRegistration);
        if (c.ctx == nullptr ||
            !exec(pg, std::string("DROP TABLE IF EXISTS ") + std::getenv("PGUSER") + ".l" +
                          std::to_string(kSecondRegistration)) ||
            c.create(c.ctx, &reg) != 0 || zylbench::second_library().commit(c.ctx) != 0)
            return SecondRowLocks{};
        return c;
    }();
    return calls;
}

void BM_RowLockAddRemoveSecond(benchmark::State& state)
{
    const SecondRowLocks& c = second_row_locks();
    const zylbench::DbLibrary& l = zylbench::second_library();
    if (c.ctx == nullptr) {
        state.SkipWithError("no second library or no PostgreSQL server");
        return;
    }
    DB_STREAM* s = nullptr;
    l.stream_init(&s, c.ctx, std::getenv("PGUSER"), "1_1", VX_STREAM_SPEC{});
    const REGISTRATION reg = registration(kSecondRegistration);
    const std::vector<int32_t> rows = ids();
    int32_t failed = 0;
    if (c.init(s, &reg, 0, 0, kRows, 0x101) != 0) {
        state.SkipWithError("row-lock set-up failed");
        return;
    }
    for (auto _ : state) {
        if (c.add(s, kRows, rows.data(), -1, nullptr, &failed) != 0 || l.commit(c.ctx) != 0 ||
            c.remove(s, kRows, rows.data(), -1, nullptr, &failed) != 0 || l.commit(c.ctx) != 0) {
            state.SkipWithError("a row-lock call failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    l.stream_free(s);
    std::free(s);
}

void BM_RowLockPlainLibpq(benchmark::State& state)
{
    if (!tables_ready()) {
        state.SkipWithError("no PostgreSQL server in the environment");
        return;
    }
    PGconn* c = zylbench::plain_connection();
    std::string list = "{";
    for (int32_t id : ids()) {
        if (list.size() > 1)
            list += ',';
        list += std::to_string(id);
    }
    list += "}";
    const char* add =
        "INSERT INTO zylb_rowlock_peer (row_id, user_name) SELECT b.objectid, $2 FROM "
        "zylb_rowlock b WHERE b.objectid = ANY($1::integer[]) AND NOT EXISTS (SELECT 1 FROM "
        "zylb_rowlock_peer k WHERE k.row_id = b.objectid)";
    const char* remove = "DELETE FROM zylb_rowlock_peer WHERE user_name = $2 AND "
                         "row_id = ANY($1::integer[])";
    PQclear(PQprepare(c, "zylb_add", add, 2, nullptr));
    PQclear(PQprepare(c, "zylb_remove", remove, 2, nullptr));
    const char* values[2] = {list.c_str(), "ZYLTEST"};
    for (auto _ : state) {
        for (const char* statement : {"zylb_add", "zylb_remove"}) {
            PGresult* r = PQexecPrepared(c, statement, 2, values, nullptr, nullptr, 0);
            const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
            PQclear(r);
            if (!ok) {
                state.SkipWithError(PQerrorMessage(c));
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

} // namespace

BENCHMARK(BM_RowLockAddRemove)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowLockAddRemoveSecond)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowLockPlainLibpq)->Unit(benchmark::kMillisecond);
