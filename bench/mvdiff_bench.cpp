/*
 * bench/mvdiff_bench.cpp
 *    A difference read (update/update, filter kind 7) of two states of a multiversioned table,
 *    as the database library writes it, against a hand-written anti-join over the same tables.
 *
 * NOTES
 *    Needs a PostgreSQL server in the environment (PGHOST, PGPORT, PGUSER, PGPASSWORD,
 *    PGDATABASE), for example the private cluster:
 *        scripts/pgtest start /tmp/pg.env && set -a && . /tmp/pg.env && set +a
 *        build-release/bench/zyl_bench --benchmark_filter=MvDiff
 *    The schema zylb_mvd is made anew on first use: a table of ZYL_BENCH_MVDIFF_ROWS rows
 *    (default 100,000; the figures of record use 1,000,000), the state tree 0 - 1 - 2 and
 *    1 - 3, and one adds and one deletes table in which states 2 and 3 each updated 1 % of
 *    the rows, half of them the same rows; all tables VACUUM ANALYZEd. Ours: the kind-7 text
 *    with the lineages and own parts as lists of ids, as the lineage builders write them
 *    (Arg 1), and as sub-selects of the lineages table, their earlier form and still that of a
 *    lineage too long to list (Arg 0). The peer: the same rows by NOT EXISTS
 *    and EXISTS with the states written as lists. Both fetch every row (0.5 % of the table); the counts must agree. Interleaved
 *    rounds, medians ("ours_us", "peer_us"; goal ours_over_peer at most 1.5).
 *    BM_MvDiffSecondVsFirst: the listed text (the one both libraries' builders write for these
 *    tables) fetched through a stream of the second library and of the first, every row taken
 *    as a caller takes it, in rounds of turning order, medians; goal second_over_first at most
 *    1.11 (0.9x the speed).
 */
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_db.h"
#include "bench/bench_stream_read.h"
#include "bench/interleave.h"
#include "db/sqlserver/sql_gen.h"

namespace {

const char* const kSchema = "zylb_mvd";
constexpr int kReg = 1;
constexpr int32_t kA = 2, kB = 3;

int rows()
{
    const char* n = std::getenv("ZYL_BENCH_MVDIFF_ROWS");
    const int v = n != nullptr ? std::atoi(n) : 0;
    return v > 0 ? v : 100000;
}

/* Each side updates the rows of its residues: A those of 0 (mod 100), B those of 0 and 50
 * (mod 200): 1 % each, the rows of 0 (mod 200) on both. */
std::string updates(int32_t state, const std::string& rows_where)
{
    const std::string s = std::to_string(state), a = std::string(kSchema) + ".a1",
                      d = std::string(kSchema) + ".d1";
    return "INSERT INTO " + a + " SELECT objectid, val + " + s + ", " + s + " FROM " + kSchema +
           ".roads WHERE " + rows_where + "; INSERT INTO " + d + " SELECT 0, objectid, " + s +
           " FROM " + kSchema + ".roads WHERE " + rows_where + ";";
}

bool ready()
{
    static const bool ok = [] {
        PGconn* c = zylbench::plain_connection();
        if (c == nullptr)
            return false;
        const std::string t = std::string(kSchema) + ".";
        const std::string sql =
            "DROP SCHEMA IF EXISTS " + std::string(kSchema) + " CASCADE; CREATE SCHEMA " +
            kSchema + "; CREATE TABLE " + t +
            "roads (objectid integer NOT NULL PRIMARY KEY, val integer); INSERT INTO " + t +
            "roads SELECT g, g FROM generate_series(1, " + std::to_string(rows()) + ") g;"
            "CREATE TABLE " + t + "lineages (state_id integer, lineage_id integer, PRIMARY KEY "
            "(state_id, lineage_id)); INSERT INTO " + t + "lineages VALUES (1, 0), (1, 1), "
            "(2, 0), (2, 1), (2, 2), (3, 0), (3, 1), (3, 3);"
            "CREATE TABLE " + t + "a1 (objectid integer NOT NULL, val integer, zyl_state_id "
            "integer NOT NULL, PRIMARY KEY (objectid, zyl_state_id)); CREATE INDEX ON " + t +
            "a1 (zyl_state_id);"
            "CREATE TABLE " + t + "d1 (zyl_state_id integer NOT NULL, zyl_deletes_row_id "
            "integer NOT NULL, deleted_at integer NOT NULL, PRIMARY KEY (zyl_state_id, "
            "zyl_deletes_row_id, deleted_at)); CREATE INDEX ON " + t + "d1 (deleted_at);" +
            updates(kA, "objectid % 100 = 0") +
            updates(kB, "objectid % 200 = 0 OR objectid % 200 = 50");
        return zylbench::exec(c, sql) && zylbench::exec(c, "VACUUM ANALYZE");
    }();
    return ok;
}

/* The lineage of state (own: only its part after state 1) as a sub-select of the lineages
 * table, or as a list of ids (the lineage builders' form). */
std::string lineage_rows(int32_t state, bool own, bool as_list)
{
    if (as_list)
        return own ? std::to_string(state) : "0, 1, " + std::to_string(state);
    std::string text = std::string("SELECT l.lineage_id FROM ") + kSchema +
                       ".lineages l WHERE l.state_id = " + std::to_string(state);
    return own ? text + " AND l.lineage_id > 1" : text;
}

/* A's rows that both states updated, through the library's difference read. */
std::string ours(bool as_list)
{
    char c1[] = "OBJECTID", c2[] = "VAL";
    char* columns[] = {c1, c2};
    STATE_FILTER_ENTRY e{};
    std::snprintf(e.table_name, sizeof e.table_name, "%s.roads", kSchema);
    e.registration_id = kReg;
    std::snprintf(e.rowid_column, sizeof e.rowid_column, "OBJECTID");
    std::snprintf(e.alias, sizeof e.alias, "V__%d", kReg);
    e.num_columns = 2;
    e.columns = columns;
    std::string l1 = lineage_rows(kA, false, as_list), l2 = lineage_rows(kB, false, as_list),
                o1 = lineage_rows(kA, true, as_list), o2 = lineage_rows(kB, true, as_list);
    STATE_FILTER f{};
    f.kind = 7;
    f.state_id = kA;
    f.lineage = l1.data();
    f.second_state_id = kB;
    f.second_lineage = l2.data();
    f.lineage_is_subselect = f.second_lineage_is_subselect = as_list ? 0 : 1;
    f.first_own_part = o1.data();
    f.second_own_part = o2.data();
    f.entries = &e;
    f.num_entries = 1;
    char* text = nullptr;
    int32_t count = 0;
    std::string out;
    if (db_make_version_filter(nullptr, &f, e.table_name, 0, 0, 0, &text, &count) == 0)
        out = "SELECT objectid, val FROM " + std::string(text);
    std::free(text);
    return out;
}

/* The same rows as one would write them by hand. */
std::string peer()
{
    const std::string a = std::string(kSchema) + ".a1", d = std::string(kSchema) + ".d1";
    const auto kept = [&](const char* alias, const char* lineage) {
        return std::string("NOT EXISTS (SELECT 1 FROM ") + d + " x WHERE x.zyl_deletes_row_id = " +
               alias + ".objectid AND x.zyl_state_id = " + alias + ".zyl_state_id AND " +
               "x.deleted_at IN (" + lineage + ")) AND EXISTS (SELECT 1 FROM " + d +
               " y WHERE y.zyl_deletes_row_id = " + alias + ".objectid AND y.deleted_at IN (" +
               lineage + "))";
    };
    return "SELECT a.objectid, a.val FROM " + a + " a WHERE a.zyl_state_id IN (2) AND " +
           kept("a", "0, 1, 2") + " AND EXISTS (SELECT 1 FROM " + a +
           " b WHERE b.objectid = a.objectid AND b.zyl_state_id IN (3) AND " +
           kept("b", "0, 1, 3") + ")";
}

bool fetch_all(PGconn* c, const std::string& sql, int64_t ops, int expected)
{
    for (int64_t i = 0; i < ops; ++i) {
        PGresult* r = PQexec(c, sql.c_str());
        const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == expected;
        if (!ok)
            std::fprintf(stderr, "%s (%d rows, %d expected)\n", PQerrorMessage(c),
                         PQntuples(r), expected);
        PQclear(r);
        if (!ok)
            return false;
    }
    return true;
}

void BM_MvDiffUpdateUpdate(benchmark::State& state)
{
    if (!ready()) {
        state.SkipWithError("no database");
        return;
    }
    PGconn* c = zylbench::plain_connection();
    const bool as_list = state.range(0) == 1;
    const std::string mine = ours(as_list), theirs = peer();
    const int expected = rows() / 200;
    state.SetLabel(std::to_string(rows()) + " rows, 1 % updated on each side, lineages " +
                   (as_list ? "as lists" : "as sub-selects"));
    bench::interleaved(state, 1, [&](int64_t ops) { return fetch_all(c, mine, ops, expected); },
                       [&](int64_t ops) { return fetch_all(c, theirs, ops, expected); });
}
BENCHMARK(BM_MvDiffUpdateUpdate)->Arg(1)->Arg(0)->Iterations(9)->Unit(benchmark::kMillisecond);

void BM_MvDiffSecondVsFirst(benchmark::State& state)
{
    const std::string mine = ready() ? ours(true) : "";
    const int64_t expected = rows() / 200;
    state.SetLabel(std::to_string(rows()) + " rows, 1 % updated on each side, lineages as lists");
    const std::vector<double> m = zylbench::rounds(
        state, {[&] { return zylbench::timed_read(zylbench::second_library(), mine, expected); },
                [&] { return zylbench::timed_read(zylbench::first_library(), mine, expected); }});
    if (mine.empty() || m.empty()) {
        state.SkipWithError("no database, a library not opened, or a side failed");
        return;
    }
    state.counters["second_ms"] = m[0] * 1e3;
    state.counters["first_ms"] = m[1] * 1e3;
    state.counters["second_over_first"] = m[0] / m[1];
}
BENCHMARK(BM_MvDiffSecondVsFirst)->Iterations(9)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
