/*
 * bench/db_access_bench.cpp
 *    The database access layer side by side with plain libpq over the same statements:
 *    rows fetched per second through DbCursor (batches of 1, 100 and 1000) against a binary
 *    libpq loop, prepared one-row look-ups against PQexecPrepared, and inserts with 1 and 100
 *    parameter sets per execute against COPY.
 *
 * NOTES
 *    Needs a PostgreSQL server in the environment (PGHOST, PGPORT, PGUSER, PGPASSWORD,
 *    PGDATABASE), for example the private cluster:
 *        scripts/pgtest start /tmp/pg.env && set -a && . /tmp/pg.env && set +a
 *        build/bench/zyl_bench --benchmark_filter=Db
 *    Without one every benchmark here reports an error and does nothing. The tables
 *    zyl_bench_rows (200,000 rows), zyl_bench_big (1,000,000 rows) and zyl_bench_ins are made
 *    on first use; zyl_bench_ins is emptied before each insert case. Both sides of a fetch
 *    decode every value and copy the text out; fetches run at least 3 s a case, so that every
 *    batch size gets several iterations (batch 1 reads 10,000 rows an iteration, the rest all).
 */
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/bench_db.h"
#include "bench/bench_pq.h"
#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbtrans_io.h"

namespace {

constexpr int kRows = 200000;
const char* const kFetchSql = "SELECT id, a, v, d FROM zyl_bench_rows";
const char* const kLookUpSql = "SELECT a, v FROM zyl_bench_rows WHERE id = ?";

bool have_server()
{
    return std::getenv("PGHOST") != nullptr && std::getenv("PGUSER") != nullptr;
}

using zylbench::be32;
using zylbench::be_double;
using zylbench::plain_connection;

/* The benchmark tables, made once. */
bool tables_ready()
{
    static const bool ready = [] {
        PGconn* c = plain_connection();
        if (c == nullptr)
            return false;
        PGresult* r = PQexec(c, "SELECT count(*) FROM zyl_bench_rows");
        const bool have = PQresultStatus(r) == PGRES_TUPLES_OK &&
                          std::atoi(PQgetvalue(r, 0, 0)) == kRows;
        PQclear(r);
        if (!have) {
            PQclear(PQexec(c, "DROP TABLE IF EXISTS zyl_bench_rows"));
            PQclear(PQexec(c, "CREATE TABLE zyl_bench_rows (id int PRIMARY KEY, a int, "
                              "v varchar(20), d float8)"));
            const std::string fill = "INSERT INTO zyl_bench_rows SELECT g, g * 7, 'row ' || g, "
                                     "g / 3.0 FROM generate_series(1, " +
                                     std::to_string(kRows) + ") g";
            PQclear(PQexec(c, fill.c_str()));
            PQclear(PQexec(c, "ANALYZE zyl_bench_rows"));
        }
        PQclear(PQexec(c, "DROP TABLE IF EXISTS zyl_bench_ins"));
        PQclear(PQexec(c, "CREATE TABLE zyl_bench_ins (id int, a int, v varchar(20))"));
        return true;
    }();
    return ready;
}

DB_CONTEXT* context()
{
    return zylbench::db_context();
}

bool ready(benchmark::State& state)
{
    if (!have_server() || !tables_ready() || context() == nullptr) {
        state.SkipWithError("no PostgreSQL server in the environment (PGHOST, PGUSER, ...)");
        return false;
    }
    return true;
}

/* The work both libpq loops do per row, as the cursor does it: every value decoded, the text
 * copied out with its terminator. */
int64_t plain_row(const PGresult* r, int i)
{
    char v[21];
    const int len = std::min(PQgetlength(r, i, 2), 20);
    std::memcpy(v, PQgetvalue(r, i, 2), static_cast<size_t>(len));
    v[len] = '\0';
    benchmark::DoNotOptimize(v);
    return be32(PQgetvalue(r, i, 0)) + be32(PQgetvalue(r, i, 1)) + v[0] +
           static_cast<int64_t>(be_double(PQgetvalue(r, i, 3)));
}

/* ---- rows fetched ---- */

void BM_DbCursorFetch(benchmark::State& state)
{
    if (!ready(state))
        return;
    const int32_t batch = static_cast<int32_t>(state.range(0));
    /* batches of one row make one round trip per row: a smaller result keeps an iteration short
     * (the minimum time of the case still gives it several) */
    const std::string sql = batch == 1 ? std::string(kFetchSql) + " WHERE id <= 10000" : kFetchSql;
    int64_t rows = 0;
    for (auto _ : state) {
        DbCursor c;
        c.m_Parse(context(), nullptr, sql.c_str(), 0);
        int code = c.m_ExecuteArray(batch);
        int64_t sum = 0;
        while (code == 0) {
            int32_t ind = 0, id = 0, a = 0;
            double d = 0;
            char v[21];
            c.m_GetInt(1, &ind, &id);
            c.m_GetInt(2, &ind, &a);
            c.m_GetString(3, &ind, v);
            c.m_GetDouble(4, &ind, &d);
            sum += id + a + v[0] + static_cast<int64_t>(d);
            ++rows;
            code = c.m_Fetch();
        }
        benchmark::DoNotOptimize(sum);
        db_commit(context());
    }
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DbCursorFetch)->Arg(1)->Arg(100)->Arg(1000)->MinTime(3)->Unit(benchmark::kMillisecond)->UseRealTime();

/* The same rows read by a plain binary libpq loop: one PQexecParams, every value decoded. */
void BM_LibpqBinaryFetch(benchmark::State& state)
{
    if (!ready(state))
        return;
    PGconn* c = plain_connection();
    int64_t rows = 0;
    for (auto _ : state) {
        PGresult* r = PQexecParams(c, kFetchSql, 0, nullptr, nullptr, nullptr, nullptr, 1);
        int64_t sum = 0;
        const int n = PQntuples(r);
        for (int i = 0; i < n; ++i)
            sum += plain_row(r, i);
        rows += n;
        PQclear(r);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LibpqBinaryFetch)->MinTime(3)->Unit(benchmark::kMillisecond)->UseRealTime();

/* The same rows through a plain libpq cursor, FETCH 1000 without savepoints. */
void BM_LibpqCursorFetch1000(benchmark::State& state)
{
    if (!ready(state))
        return;
    PGconn* c = plain_connection();
    int64_t rows = 0;
    for (auto _ : state) {
        PQclear(PQexec(c, "BEGIN"));
        PQclear(PQexec(c, (std::string("DECLARE b NO SCROLL CURSOR FOR ") + kFetchSql).c_str()));
        int64_t sum = 0;
        for (;;) {
            PGresult* r = PQexecParams(c, "FETCH 1000 FROM b", 0, nullptr, nullptr, nullptr,
                                       nullptr, 1);
            const int n = PQntuples(r);
            for (int i = 0; i < n; ++i)
                sum += plain_row(r, i);
            rows += n;
            PQclear(r);
            if (n < 1000)
                break;
        }
        PQclear(PQexec(c, "COMMIT"));
        benchmark::DoNotOptimize(sum);
    }
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LibpqCursorFetch1000)->MinTime(3)->Unit(benchmark::kMillisecond)->UseRealTime();

/* A query of 1,000,000 rows read across a commit of the connection, on the main session (a
 * cursor WITH HOLD: PostgreSQL keeps the rest of the result at the commit) and on a pooled
 * session (a cursor of the session's own transaction: nothing is kept, but the session does not
 * see the main session's uncommitted rows). */
void BM_DbCursorAcrossCommit(benchmark::State& state)
{
    if (!ready(state))
        return;
    static const bool big = [] {
        PGconn* c = plain_connection();
        PGresult* r = PQexec(c, "SELECT count(*) FROM zyl_bench_big");
        const bool have = PQresultStatus(r) == PGRES_TUPLES_OK &&
                          std::atoi(PQgetvalue(r, 0, 0)) == 1000000;
        PQclear(r);
        if (!have) {
            PQclear(PQexec(c, "DROP TABLE IF EXISTS zyl_bench_big"));
            PQclear(PQexec(c, "CREATE TABLE zyl_bench_big AS SELECT g AS id, g * 2 AS a, "
                              "('row ' || g)::varchar(20) AS v FROM generate_series(1, 1000000) g"));
        }
        return true;
    }();
    benchmark::DoNotOptimize(big);
    const int32_t kind = static_cast<int32_t>(state.range(0));
    int64_t rows = 0;
    for (auto _ : state) {
        DbCursor c;
        c.m_Parse(context(), nullptr, "SELECT id, a, v FROM zyl_bench_big", kind);
        int code = c.m_ExecuteArray(1000);
        db_commit(context()); /* the connection commits while the query is open */
        int64_t sum = 0;
        while (code == 0) {
            int32_t ind = 0, id = 0;
            c.m_GetInt(1, &ind, &id);
            sum += id;
            ++rows;
            code = c.m_Fetch();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DbCursorAcrossCommit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

/* ---- one-row look-ups ---- */

void BM_DbCursorLookUp(benchmark::State& state)
{
    if (!ready(state))
        return;
    DbCursor c;
    c.m_ParseDefault(context(), nullptr, kLookUpSql);
    int32_t id = 0;
    for (auto _ : state) {
        id = id % kRows + 1;
        c.m_SetInt(1, 0, id);
        c.m_ExecuteOne();
        int32_t ind = 0, a = 0;
        char v[21];
        c.m_GetInt(1, &ind, &a);
        c.m_GetString(2, &ind, v);
        benchmark::DoNotOptimize(a + v[0]);
    }
    db_commit(context());
    state.counters["look-ups/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DbCursorLookUp)->UseRealTime();

void BM_LibpqExecPrepared(benchmark::State& state)
{
    if (!ready(state))
        return;
    PGconn* c = plain_connection();
    const Oid types[1] = {23};
    PQclear(PQprepare(c, "bench_look_up", "SELECT a, v FROM zyl_bench_rows WHERE id = $1", 1,
                      types));
    int32_t id = 0;
    for (auto _ : state) {
        id = id % kRows + 1;
        const uint32_t be = htonl(static_cast<uint32_t>(id));
        const char* values[1] = {reinterpret_cast<const char*>(&be)};
        const int lengths[1] = {4};
        const int formats[1] = {1};
        PGresult* r = PQexecPrepared(c, "bench_look_up", 1, values, lengths, formats, 1);
        benchmark::DoNotOptimize(be32(PQgetvalue(r, 0, 0)) + PQgetvalue(r, 0, 1)[0]);
        PQclear(r);
    }
    PQclear(PQexec(c, "DEALLOCATE bench_look_up"));
    state.counters["look-ups/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LibpqExecPrepared)->UseRealTime();

/* ---- inserts ---- */

constexpr int kInsertRows = 2000;

/* Every insert case starts on an empty table, so that none pays for the rows of another. */
bool empty_insert_table()
{
    db_commit(context());
    PGresult* r = PQexec(plain_connection(), "TRUNCATE zyl_bench_ins");
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    return ok;
}

void BM_DbCursorInsert(benchmark::State& state)
{
    if (!ready(state))
        return;
    const int32_t sets = static_cast<int32_t>(state.range(0));
    const DB_PARAM_TYPE types[] = {{2, 0}, {2, 0}, {5, 20}};
    if (!empty_insert_table())
        state.SkipWithError("TRUNCATE failed");
    int64_t rows = 0;
    for (auto _ : state) {
        DbCursor c;
        c.m_Open(context(), nullptr, 0);
        c.m_SetParamSetCount(sets);
        c.m_ParseWithParams(context(), nullptr, "INSERT INTO zyl_bench_ins VALUES (?, ?, ?)", 3,
                            types, 0);
        for (int i = 0; i < kInsertRows; ++i) {
            if (sets > 1)
                c.m_NextParamSet();
            c.m_SetInt(1, 0, i);
            c.m_SetInt(2, 0, i * 3);
            c.m_SetString(3, 0, "inserted");
            if (sets == 1)
                c.m_ExecuteOne();
        }
        c.m_ExecuteOne();
        rows += kInsertRows;
        db_commit(context());
    }
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DbCursorInsert)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LibpqCopy(benchmark::State& state)
{
    if (!ready(state))
        return;
    PGconn* c = plain_connection();
    if (!empty_insert_table())
        state.SkipWithError("TRUNCATE failed");
    int64_t rows = 0;
    for (auto _ : state) {
        PQclear(PQexec(c, "COPY zyl_bench_ins FROM STDIN"));
        std::string chunk;
        for (int i = 0; i < kInsertRows; ++i)
            chunk += std::to_string(i) + "\t" + std::to_string(i * 3) + "\tinserted\n";
        PQputCopyData(c, chunk.data(), static_cast<int>(chunk.size()));
        PQputCopyEnd(c, nullptr);
        PQclear(PQgetResult(c));
        rows += kInsertRows;
    }
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LibpqCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
