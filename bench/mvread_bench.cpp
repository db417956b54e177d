/*
 * bench/mvread_bench.cpp
 *    A box query on a multiversioned table read at a state (the versioned read of the database
 *    library) against the same query on the plain table of the same rows.
 *
 * NOTES
 *    Needs a PostgreSQL server in the environment (PGHOST, PGPORT, PGUSER, PGPASSWORD,
 *    PGDATABASE), for example the private cluster:
 *        scripts/pgtest start /tmp/pg.env && set -a && . /tmp/pg.env && set +a
 *        build-release/bench/zyl_bench --benchmark_filter=MvRead
 *    The schema zylb_mv is made anew on first use: a table of 200,000 rows (x, y on a grid,
 *    a btree on x) with a chain of 100 states, and per case an adds and a deletes table in
 *    which a share of the rows was updated, spread over the states of the lineage read; all
 *    tables are VACUUM ANALYZEd. The query selects the 10 % of the rows in a band of x and
 *    fetches them all; the lineage is written as the lineage builder writes it, a list of ids
 *    (second Arg 1), or as a sub-select of the lineage rows (0, the earlier form). Both sides
 *    run in interleaved rounds; the figures are medians ("ours_us" the versioned read,
 *    "peer_us" the plain table; goal at 1 % and depth 50: ours_over_peer at most 1.5).
 *    BM_MvReadSecondVsFirst: the listed read of each case fetched through a stream of the
 *    second library and of the first (prepare, describe, execute, every row fetched and taken
 *    as a caller takes it) beside the plain table through the first library's stream, in
 *    rounds of turning order, medians; the text is the one both libraries' builders write for
 *    these tables (A<n>, D<n> in the table's schema under either naming). Goal:
 *    second_over_first at most 1.11 (0.9x the speed).
 */
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_db.h"
#include "bench/bench_stream_read.h"
#include "bench/bench_versioned.h"
#include "bench/interleave.h"

namespace {

constexpr int kRows = 200000;
constexpr int kStates = 100;
const char* const kSchema = "zylb_mv";

struct Case {
    int id;         /* the registration id of its adds and deletes tables */
    int permille;   /* rows edited */
    int depth;      /* the state read: the lineage 0, 1 .. depth */
};
const Case kCases[] = {{1, 0, 50}, {2, 10, 50}, {3, 100, 50},
                       {4, 10, 1}, {5, 10, 10}, {6, 10, 100}};

bool make_case(PGconn* c, const Case& k)
{
    const std::string n = std::to_string(k.id);
    const std::string a = std::string(kSchema) + ".a" + n, d = std::string(kSchema) + ".d" + n;
    const std::string every = std::to_string(k.permille == 0 ? kRows + 1 : 1000 / k.permille);
    return zylbench::exec(c, "CREATE TABLE " + a + " (objectid integer NOT NULL, val integer, "
                             "x integer, y integer, zyl_state_id integer NOT NULL, PRIMARY KEY "
                             "(objectid, zyl_state_id));"
                             "CREATE INDEX ON " + a + " (zyl_state_id); CREATE INDEX ON " + a +
                             " (x);"
                             "CREATE TABLE " + d + " (zyl_state_id integer NOT NULL, "
                             "zyl_deletes_row_id integer NOT NULL, deleted_at integer NOT NULL, "
                             "PRIMARY KEY (zyl_state_id, zyl_deletes_row_id, deleted_at));"
                             "CREATE INDEX ON " + d + " (deleted_at);"
                             "INSERT INTO " + a + " SELECT objectid, val + 1, x, y, 1 + objectid % " +
                             std::to_string(k.depth) + " FROM " + kSchema +
                             ".roads WHERE objectid % " + every + " = 0;"
                             "INSERT INTO " + d + " SELECT 0, objectid, zyl_state_id FROM " + a +
                             ";");
}

bool ready()
{
    static const bool ok = [] {
        PGconn* c = zylbench::plain_connection();
        if (c == nullptr)
            return false;
        std::string sql = std::string("DROP SCHEMA IF EXISTS ") + kSchema + " CASCADE; CREATE SCHEMA " +
                          kSchema + "; CREATE TABLE " + kSchema +
                          ".roads (objectid integer NOT NULL PRIMARY KEY, val integer, x integer, "
                          "y integer); INSERT INTO " + kSchema +
                          ".roads SELECT g, g, g % 1000, g / 1000 FROM generate_series(1, " +
                          std::to_string(kRows) + ") g; CREATE INDEX ON " + kSchema +
                          ".roads (x); CREATE TABLE " + kSchema +
                          ".lineages (state_id integer, lineage_id integer, PRIMARY KEY "
                          "(state_id, lineage_id)); INSERT INTO " + kSchema +
                          ".lineages SELECT s, l FROM generate_series(1, " +
                          std::to_string(kStates) + ") s, generate_series(0, " +
                          std::to_string(kStates) + ") l WHERE l <= s;";
        if (!zylbench::exec(c, sql))
            return false;
        for (const Case& k : kCases)
            if (!make_case(c, k))
                return false;
        return zylbench::exec(c, "VACUUM ANALYZE");
    }();
    return ok;
}

/* How a case's lineage reaches the versioned read: written in as a list of ids (the lineage
 * builder's form), as a sub-select of the lineage rows (the earlier form), bound as an array
 * of ids on a statement prepared once, read as a set (IN (SELECT unnest($1))) or as the array
 * itself (= ANY ($1)), or the state's id bound to the sub-select on a statement prepared once
 * (a stream's earlier form). */
enum Lineage { kSubselect = 0, kListed = 1, kBoundSet = 2, kBoundArray = 3, kBoundState = 4 };

const char* const kLineageNames[] = {"lineage sub-select", "lineage listed",
                                     "lineage bound, IN unnest", "lineage bound, = ANY",
                                     "state bound to the sub-select"};

/* The versioned query of a case: its derived table with the case's lineage in the form asked. */
std::string versioned_query(const Case& k, Lineage form)
{
    std::string lineage = std::string("SELECT l.lineage_id FROM ") + kSchema +
                          ".lineages l WHERE l.state_id = " + std::to_string(k.depth);
    if (form == kListed) {
        lineage = "0";
        for (int id = 1; id <= k.depth; ++id)
            lineage += "," + std::to_string(id);
    } else if (form == kBoundSet || form == kBoundArray) {
        lineage = "SELECT unnest($1::integer[])";
    } else if (form == kBoundState) {
        lineage = std::string("SELECT l.lineage_id FROM ") + kSchema +
                  ".lineages l WHERE l.state_id = $1::integer";
    }
    std::string read = zylbench::versioned_read(std::string(kSchema) + ".roads", k.id,
                                                {"OBJECTID", "VAL", "X", "Y"}, k.depth, lineage);
    if (read.empty())
        return "";
    const std::string set = "IN (SELECT unnest($1::integer[]))";
    for (size_t at; form == kBoundArray && (at = read.find(set)) != std::string::npos;)
        read.replace(at, set.size(), "= ANY ($1::integer[])");
    return "SELECT objectid, val FROM " + read + " WHERE V__" + std::to_string(k.id) +
           ".x BETWEEN 100 AND 199";
}

/* The lineage of a case as an array's text: "{0,1,...,depth}". */
std::string lineage_array(const Case& k)
{
    std::string ids = "{0";
    for (int id = 1; id <= k.depth; ++id)
        ids += "," + std::to_string(id);
    return ids + "}";
}

bool rows_ok(PGresult* r)
{
    const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > kRows / 20;
    PQclear(r);
    return ok;
}

bool fetch_all(PGconn* c, const std::string& sql, int64_t ops)
{
    for (int64_t i = 0; i < ops; ++i)
        if (!rows_ok(PQexec(c, sql.c_str())))
            return false;
    return true;
}

/* The kept statement name, prepared on c, run with the lineage bound. */
bool fetch_kept(PGconn* c, const std::string& name, const std::string& lineage, int64_t ops)
{
    const char* values[1] = {lineage.c_str()};
    for (int64_t i = 0; i < ops; ++i)
        if (!rows_ok(PQexecPrepared(c, name.c_str(), 1, values, nullptr, nullptr, 0)))
            return false;
    return true;
}

void BM_MvReadBoxQuery(benchmark::State& state)
{
    if (!ready()) {
        state.SkipWithError("no database");
        return;
    }
    const Case& k = kCases[state.range(0)];
    PGconn* c = zylbench::plain_connection();
    const auto form = static_cast<Lineage>(state.range(1));
    const std::string ours = versioned_query(k, form);
    const std::string peer =
        std::string("SELECT objectid, val FROM ") + kSchema + ".roads WHERE x BETWEEN 100 AND 199";
    state.SetLabel("edited " + std::to_string(k.permille / 10.0).substr(0, 4) + "% depth " +
                   std::to_string(k.depth) + ", " + kLineageNames[form]);
    const bool bound = form == kBoundSet || form == kBoundArray || form == kBoundState;
    const std::string name = "zylb_mv_" + std::to_string(state.range(0)) + "_" +
                             std::to_string(state.range(1));
    if (bound) {
        PGresult* r = PQprepare(c, name.c_str(), ours.c_str(), 0, nullptr);
        const bool prepared = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        if (!prepared) {
            std::fprintf(stderr, "%s: %s", name.c_str(), PQerrorMessage(c));
            state.SkipWithError("the kept statement does not prepare");
            return;
        }
    }
    const std::string lineage = form == kBoundState ? std::to_string(k.depth) : lineage_array(k);
    bench::interleaved(state, 3,
                       [&](int64_t ops) {
                           return bound ? fetch_kept(c, name, lineage, ops) : fetch_all(c, ours, ops);
                       },
                       [&](int64_t ops) { return fetch_all(c, peer, ops); });
    if (bound)
        zylbench::exec(c, "DEALLOCATE " + name);
}
BENCHMARK(BM_MvReadBoxQuery)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {1, 0, 2, 3, 4}})
    ->Iterations(9)->Unit(benchmark::kMillisecond);

/* The second library's stream, the first's, and the first's on the plain table, reading a
 * case's listed lineage in rounds; medians and their ratios. */
void BM_MvReadSecondVsFirst(benchmark::State& state)
{
    const Case& k = kCases[state.range(0)];
    const std::string read = ready() ? versioned_query(k, kListed) : "";
    const std::string plain =
        std::string("SELECT objectid, val FROM ") + kSchema + ".roads WHERE x BETWEEN 100 AND 199";
    const int64_t rows = read.empty() ? -1 : zylbench::rows_of(read);
    state.SetLabel("edited " + std::to_string(k.permille / 10.0).substr(0, 4) + "% depth " +
                   std::to_string(k.depth) + ", lineage listed, " + std::to_string(rows) +
                   " rows");
    const zylbench::DbLibrary &second = zylbench::second_library(),
                              &first = zylbench::first_library();
    const std::vector<double> m = zylbench::rounds(
        state, {[&] { return zylbench::timed_read(second, read, rows); },
                [&] { return zylbench::timed_read(first, read, rows); },
                [&] { return zylbench::timed_read(first, plain, kRows / 10); }});
    if (rows <= 0 || m.empty()) {
        state.SkipWithError("no database, a library not opened, or a side failed");
        return;
    }
    state.counters["second_ms"] = m[0] * 1e3;
    state.counters["first_ms"] = m[1] * 1e3;
    state.counters["first_plain_ms"] = m[2] * 1e3;
    state.counters["second_over_first"] = m[0] / m[1];
    state.counters["first_over_plain"] = m[1] / m[2];
}
BENCHMARK(BM_MvReadSecondVsFirst)->DenseRange(0, 5)->Iterations(9)->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
