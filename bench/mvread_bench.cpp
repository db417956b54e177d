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
 *    BM_MvLayerBoxQuerySecondVsFirst: a client program's box of a tenth of a multiversioned
 *    layer of 49-gons (ZYLB_MV_FEATURES each, default 100,000; the full size 1,000,000), read
 *    at the last of a chain of 50 states, in which 1 % of the features were moved and 0.1 %
 *    deleted, spread over the chain (each library's instance, mvbox and mvbox2, made by its
 *    own calls; the layer loaded, versioned and edited through the client): each library by
 *    direct connect and through its listener over TCP (VX_stream_query at the state, every
 *    row's id read and its shape decoded), against the floor of any versioned read, a plain
 *    PostGIS table (mvbox_pgis.polys, GiST index) of exactly the features that state shows,
 *    over the Unix socket and TCP (binary cursor planned for all rows, JIT off, every WKB
 *    read into a GEOS geometry; its plan EXPLAIN ANALYZEd to stderr and named in the label).
 *    Every side must read the floor's rows. Rounds of turning order, medians:
 *    second_vs_first_* (speed, goal at least 0.9) and *_over_floor (time over the floor's on
 *    the same road).
 */
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_db.h"
#include "bench/bench_stream_read.h"
#include "bench/bench_versioned.h"
#include "bench/client_bench.h"
#include "bench/interleave.h"
#include "bench/peer_readers.h"
#include "vx.h"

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

/* ---- a multiversioned layer read at a state through the client, against PostGIS ----------- */

constexpr const char* kFirstSchema = "mvbox";
constexpr const char* kFirstInstance = "mvbox_zyl";
constexpr const char* kSecondSchema = "mvbox2";
constexpr const char* kFloorSchema = "mvbox_pgis";
constexpr int kDepth = 50;           /* the states of the chain read at its last */
constexpr int kUpdateEvery = 100;    /* 1 % of the features moved, spread over the chain */
constexpr int kDeleteEvery = 1000;   /* 0.1 % deleted, spread likewise */
constexpr int kDeleteAt = 550;       /* ... those with this remainder (none of the moved) */
constexpr int kCorners = 49;         /* and the closing point */
constexpr int kRadius = 300;         /* system units */
constexpr double kUnits = 1000.0;    /* system units per coordinate unit */

/* The features of each library's layer: ZYLB_MV_FEATURES (default 100,000; the full size is
 * 1,000,000). */
int layer_features()
{
    return zylbench::env_count("ZYLB_MV_FEATURES", 100000);
}

/* The 49-gon of feature number g, in coordinate units, as the floor's SQL makes it
 * (zylbench::sql_polygon): 0 or the shape call's failure. */
int32_t polygon_of(int64_t g, VX_SHAPE shape)
{
    const VX_POINT c{static_cast<double>(zylbench::centre_x(g)),
                     static_cast<double>(zylbench::centre_y(g))};
    VX_POINT ring[kCorners + 1];
    for (int k = 0; k < kCorners; ++k) {
        const double a = 2 * M_PI * k / kCorners;
        ring[k] = VX_POINT{(c.x + static_cast<double>(std::lround(kRadius * std::cos(a)))) / kUnits,
                           (c.y + static_cast<double>(std::lround(kRadius * std::sin(a)))) / kUnits};
    }
    ring[kCorners] = ring[0];
    return VX_shape_generate_polygon(kCorners + 1, 1, nullptr, ring, nullptr, nullptr, shape);
}

/* The state of the chain (1 .. kDepth) that edits feature number g, 0 for none; a moved
 * feature takes the shape of number g + features. */
int edit_state(int64_t g, bool* moved)
{
    *moved = g % kUpdateEvery == 0;
    if (*moved)
        return static_cast<int>(g / kUpdateEvery % kDepth) + 1;
    if (g % kDeleteEvery == kDeleteAt)
        return static_cast<int>(g / kDeleteEvery % kDepth) + 1;
    return 0;
}

/* One library's multiversioned layer, its state and its connections. */
struct MvLayer {
    const char* schema;
    const char* library; /* the direct connect's word */
    const char* listener;
    const char* table;
    VX_CONNECTION direct = nullptr;
    VX_COORDREF ref = nullptr;
    int32_t state = -1;  /* the last of the chain */
    bool ok = false;
};

/* A write committed (a buffered one's rest flushed first), the stream freed; true when rc and
 * both steps are 0. */
bool finish_writes(VX_CONNECTION c, VX_STREAM s, int32_t rc, const char* what,
                   bool buffered = true)
{
    if (rc == 0 && buffered)
        rc = VX_stream_flush_buffered_writes(s);
    if (rc == 0)
        rc = VX_connection_commit_transaction(c);
    if (rc != 0)
        std::fprintf(stderr, "%s: %d %s\n", what, rc, s != nullptr ? s->error.err_msg1 : "");
    VX_stream_free(s);
    return rc == 0;
}

/* The table (ID) with its polygon layer SHAPE, features 1 .. n by buffered inserts, then its
 * row ids registered and versioning on. */
bool load_mv_layer(const MvLayer& l, int n)
{
    VX_table_delete(l.direct, l.table);
    VX_COLUMN_DEF col{};
    std::snprintf(col.column_name, sizeof col.column_name, "ID");
    col.zyl_type = VX_INTEGER_TYPE;
    col.nulls_allowed = 1;
    int32_t rc = VX_table_create(l.direct, l.table, 1, &col, nullptr);
    VX_LAYERINFO layer = nullptr;
    if (rc == 0)
        rc = VX_layerinfo_create(l.ref, &layer);
    if (rc == 0)
        rc = VX_layerinfo_set_spatial_column(layer, l.table, "SHAPE");
    if (rc == 0)
        rc = VX_layerinfo_set_shape_types(layer, VX_EFLAG_AREA | VX_EFLAG_NIL);
    if (rc == 0)
        rc = VX_layerinfo_set_grid_sizes(layer, 10.0, 0, 0);
    if (rc == 0)
        rc = VX_layer_create(l.direct, layer, n, kCorners + 1);
    VX_layerinfo_free(layer);
    VX_STREAM s = nullptr;
    VX_SHAPE shape = nullptr;
    const char* columns[] = {"ID", "SHAPE"};
    if (rc == 0)
        rc = VX_stream_create(l.direct, &s);
    if (rc == 0)
        rc = VX_shape_create(l.ref, &shape);
    if (rc == 0)
        rc = VX_stream_insert_table(s, l.table, 2, columns);
    if (rc == 0)
        rc = VX_stream_set_write_mode(s, 1);
    for (int32_t g = 1; rc == 0 && g <= n; ++g) {
        rc = polygon_of(g, shape);
        if (rc == 0)
            rc = VX_stream_set_integer(s, 1, &g);
        if (rc == 0)
            rc = VX_stream_set_shape(s, 2, shape);
        if (rc == 0)
            rc = VX_stream_execute(s);
    }
    VX_shape_free(shape);
    if (!finish_writes(l.direct, s, rc, l.table))
        return false;
    VX_REGINFO r = nullptr;
    rc = VX_reginfo_create(&r);
    if (rc == 0)
        rc = VX_registration_get_info(l.direct, l.table, r);
    if (rc == 0)
        rc = VX_reginfo_set_rowid_column(r, "OBJECTID", VX_REGISTRATION_ROW_ID_COLUMN_TYPE_ZYL);
    if (rc == 0)
        rc = VX_reginfo_set_multiversion(r, 1);
    if (rc == 0)
        rc = VX_registration_alter(l.direct, r);
    VX_reginfo_free(r);
    if (rc != 0)
        std::fprintf(stderr, "versioning %s: %d\n", l.table, rc);
    return rc == 0;
}

/* The row id of each feature number (index g), as the registration numbered the rows. */
std::vector<int32_t> row_ids(PGconn* pg, const MvLayer& l, int n)
{
    std::vector<int32_t> ids(n + 1, 0);
    PGresult* r = PQexec(pg, ("SELECT id, objectid FROM " + std::string(zylbench::env("PGUSER")) +
                              "." + zylbench::lower(l.table)).c_str());
    for (int i = 0; PQresultStatus(r) == PGRES_TUPLES_OK && i < PQntuples(r); ++i) {
        const int g = std::atoi(PQgetvalue(r, i, 0));
        if (g >= 1 && g <= n)
            ids[g] = std::atoi(PQgetvalue(r, i, 1));
    }
    PQclear(r);
    return ids;
}

/* The chain's state k (1 .. kDepth) below parent: its moves and deletes written in it, then
 * closed unless it is the last. The state's id, -1 on a failure. */
int32_t edit_in_state(const MvLayer& l, const std::vector<int32_t>& ids, int32_t parent, int k)
{
    VX_STATEINFO in = nullptr, out = nullptr;
    int32_t state = -1;
    if (VX_stateinfo_create(&in) == 0 && VX_stateinfo_create(&out) == 0 &&
        VX_state_create(l.direct, in, parent, out) == 0)
        VX_stateinfo_get_id(out, &state);
    VX_stateinfo_free(in);
    VX_stateinfo_free(out);
    const int n = static_cast<int>(ids.size()) - 1;
    std::vector<int32_t> deleted;
    VX_STREAM s = nullptr;
    VX_SHAPE shape = nullptr;
    const char* columns[] = {"SHAPE"};
    int32_t row_id = 0;
    int32_t rc = state > 0 ? VX_stream_create(l.direct, &s) : -1;
    if (rc == 0)
        rc = VX_stream_set_state(s, state, -1, 0);
    if (rc == 0)
        rc = VX_shape_create(l.ref, &shape);
    if (rc == 0)
        rc = VX_stream_update_row(s, l.table, &row_id, 1, columns);
    if (rc == 0)
        rc = VX_stream_set_write_mode(s, 1);
    for (int g = 1; rc == 0 && g <= n; ++g) {
        bool moved = false;
        if (edit_state(g, &moved) != k)
            continue;
        if (!moved) {
            deleted.push_back(ids[g]);
            continue;
        }
        row_id = ids[g];
        rc = polygon_of(g + n, shape);
        if (rc == 0)
            rc = VX_stream_set_shape(s, 1, shape);
        if (rc == 0)
            rc = VX_stream_execute(s);
    }
    VX_shape_free(shape);
    if (!finish_writes(l.direct, s, rc, "the chain's moves"))
        return -1;
    /* the deletes on a stream of their own: the updates' stream is still in progress */
    rc = VX_stream_create(l.direct, &s);
    if (rc == 0)
        rc = VX_stream_set_state(s, state, -1, 0);
    if (rc == 0 && !deleted.empty())
        rc = VX_stream_delete_by_id_list(s, l.table, deleted.data(),
                                         static_cast<int32_t>(deleted.size()));
    if (!finish_writes(l.direct, s, rc, "the chain's deletes", false))
        return -1;
    return k == kDepth || VX_state_close(l.direct, state) == 0 ? state : -1;
}

/* Every table of the layer's library that the read touches VACUUM ANALYZEd: the instance's
 * and those of the login's schema the layer and its registration own. */
bool vacuum_layer(PGconn* pg, const MvLayer& l)
{
    VX_LAYERINFO layer = nullptr;
    VX_REGINFO r = nullptr;
    int32_t layer_id = 0;
    const bool ids = VX_layerinfo_create(l.ref, &layer) == 0 && VX_reginfo_create(&r) == 0 &&
                     VX_layer_get_info(l.direct, l.table, "SHAPE", layer) == 0 &&
                     VX_layerinfo_get_id(layer, &layer_id) == 0 &&
                     VX_registration_get_info(l.direct, l.table, r) == 0;
    const std::string owned = ids ? "'^[a-z]+(" + std::to_string(layer_id) + "|" +
                                        std::to_string(r->registration_id) + ")(_.*)?$'"
                                  : "";
    VX_layerinfo_free(layer);
    VX_reginfo_free(r);
    if (!ids)
        return false;
    const std::string list = zylbench::text_of(
        pg, "SELECT string_agg(c.oid::regclass::text, ',') FROM pg_class c JOIN pg_namespace n "
            "ON n.oid = c.relnamespace WHERE c.relkind = 'r' AND (n.nspname = '" +
                std::string(l.schema) + "' OR (n.nspname = lower(current_user) AND (c.relname = '" +
                zylbench::lower(l.table) + "' OR c.relname ~ " + owned + ")))");
    std::vector<std::string> tables;
    for (size_t at = 0; at < list.size();) {
        const size_t end = std::min(list.find(',', at), list.size());
        tables.push_back(list.substr(at, end - at));
        at = end + 1;
    }
    return !tables.empty() && zylbench::vacuum_analyze(pg, tables);
}

/* The library's layer loaded, its chain of edits written, everything vacuumed. The false
 * origin lies below 0: a 49-gon around a centre at 0 reaches -0.3. */
bool prepare_mv_layer(MvLayer& l, PGconn* pg, int n)
{
    l.direct = zylbench::zyl_connect(l.schema, true, 0, l.library);
    if (l.direct == nullptr || VX_coordref_create(&l.ref) != 0 ||
        VX_coordref_set_xy(l.ref, -1.0, -1.0, kUnits) != 0 || !load_mv_layer(l, n))
        return false;
    const std::vector<int32_t> ids = row_ids(pg, l, n);
    int32_t state = 0;
    for (int k = 1; k <= kDepth && state >= 0; ++k)
        state = edit_in_state(l, ids, state, k);
    l.state = state;
    return state > 0 && vacuum_layer(pg, l);
}

/* The floor: a PostGIS table of exactly the features the chain's last state shows, by the same
 * formulas, with its GiST index. */
bool make_floor(PGconn* pg, int n)
{
    const std::string count = std::to_string(n);
    const std::string table = std::string(kFloorSchema) + ".polys";
    return zylbench::exec(pg, std::string("CREATE EXTENSION IF NOT EXISTS postgis; DROP SCHEMA IF "
                                          "EXISTS ") + kFloorSchema + " CASCADE; CREATE SCHEMA " +
                                  kFloorSchema) &&
           zylbench::exec(pg, "CREATE TABLE " + table + " AS SELECT g AS id, " +
                                  zylbench::sql_polygon("CASE WHEN g % " + std::to_string(kUpdateEvery) +
                                              " = 0 THEN g + " + count + " ELSE g END") +
                                  " AS geom FROM generate_series(1, " + count + ") g WHERE g % " +
                                  std::to_string(kDeleteEvery) + " <> " +
                                  std::to_string(kDeleteAt)) &&
           zylbench::exec(pg, "CREATE INDEX ON " + table + " USING gist (geom)") &&
           zylbench::vacuum_analyze(pg, {table});
}

/* Both libraries' instances and layers and the floor, once per run. */
struct MvBoxData {
    MvLayer first{kFirstSchema, zylbench::kFirstLibrary, "zylport", "MVBOX_POLYS"};
    MvLayer second{kSecondSchema, zylbench::kSecondLibrary, "zylportora8i", "MVBOX2_POLYS"};
    bool ok = false;
};

MvBoxData& mv_box_data()
{
    static MvBoxData d = [] {
        MvBoxData out;
        PGconn* pg = zylbench::have_server() ? zylbench::pg_connect(false) : nullptr;
        const int n = layer_features();
        out.ok = pg != nullptr &&
                 zylbench::exec(pg, std::string("CREATE SCHEMA IF NOT EXISTS ") +
                                        zylbench::env("PGUSER")) &&
                 zylbench::make_instance(kFirstSchema, kFirstInstance) &&
                 zylbench::import_keywords(kFirstSchema) &&
                 zylbench::ora_client_instance(kSecondSchema, 74000) &&
                 prepare_mv_layer(out.first, pg, n) && prepare_mv_layer(out.second, pg, n) &&
                 make_floor(pg, n);
        PQfinish(pg);
        return out;
    }();
    return d;
}

/* The peer's plan of its box, EXPLAIN ANALYZEd as it runs (its cursor planned for all rows),
 * to stderr: the figures are over PostGIS at its best only when it reads its GiST index. */
void print_peer_plan(PGconn* pg, const std::string& select)
{
    if (!zylbench::exec(pg, zylbench::pg_begin(zylbench::PeerCursor::kAllRows)))
        return;
    PGresult* r = PQexec(pg, ("EXPLAIN ANALYZE " + select).c_str());
    for (int i = 0; PQresultStatus(r) == PGRES_TUPLES_OK && i < PQntuples(r); ++i)
        std::fprintf(stderr, "  %s\n", PQgetvalue(r, i, 0));
    PQclear(r);
    zylbench::exec(pg, "ROLLBACK");
}

/* Seconds of one read of the box that returned `rows` rows (-1 otherwise). */
double timed_rows(int64_t rows, const std::function<int64_t()>& read)
{
    const auto start = std::chrono::steady_clock::now();
    const int64_t got = read();
    const double took = zylbench::since(start);
    if (got != rows)
        std::fprintf(stderr, "a side read %lld rows, not %lld\n", static_cast<long long>(got),
                     static_cast<long long>(rows));
    return got == rows ? took : -1;
}

/* A box of a tenth of the layer read at the chain's last state by each library's client,
 * by direct connect and through its listener over TCP, and on the floor through libpq over the
 * Unix socket and TCP, in rounds of turning order; medians. */
void BM_MvLayerBoxQuerySecondVsFirst(benchmark::State& state)
{
    MvBoxData& d = mv_box_data();
    if (!d.ok) {
        state.SkipWithError("no PostgreSQL server, PostGIS, instance or layer (see bench/README.md)");
        return;
    }
    const auto first_port = zylbench::start_zylport(kFirstInstance, kFirstSchema);
    const auto second_port = zylbench::start_zylport(kSecondSchema, kSecondSchema, "zylportora8i");
    VX_CONNECTION first_tcp = first_port != nullptr
                                  ? zylbench::zyl_connect(kFirstSchema, false, first_port->port())
                                  : nullptr;
    VX_CONNECTION second_tcp = second_port != nullptr
                                   ? zylbench::zyl_connect(kSecondSchema, false, second_port->port())
                                   : nullptr;
    const zylbench::PeerReaders peers;
    PGconn* const pg_unix = peers.unix_conn;
    PGconn* const pg_tcp = peers.tcp_conn;
    const GEOSContextHandle_t geos = peers.geos;
    GEOSWKBReader* const reader = peers.reader;
    const double side = std::sqrt(0.1) * 1000.0;
    const std::string floor = std::string(kFloorSchema) + ".polys";
    const std::string select = zylbench::pg_box_select(floor.c_str(), 0, 0, side, side);
    std::string plan, fault;
    if (first_tcp == nullptr || second_tcp == nullptr || pg_unix == nullptr || pg_tcp == nullptr)
        fault = "a connection failed";
    /* the floor without JIT: compiling the box's expressions costs PostGIS more than it saves */
    else if (!zylbench::exec(pg_unix, "SET jit = off") || !zylbench::exec(pg_tcp, "SET jit = off"))
        fault = "the floor's settings failed";
    else
        fault = zylbench::pg_peer_plan_fault(pg_unix, "DECLARE c BINARY CURSOR FOR " + select,
                                             floor.c_str(), zylbench::PeerCursor::kAllRows, &plan);
    const int64_t rows = fault.empty() ? zylbench::rows_of(select) : -1;
    state.SetLabel(std::to_string(layer_features()) + " features, 1 % moved and 0.1 % deleted "
                   "over " + std::to_string(kDepth) + " states, " + std::to_string(rows) +
                   " rows, peer plan: " + plan);
    if (!fault.empty()) {
        state.SkipWithError(fault.c_str());
        for (VX_CONNECTION c : {first_tcp, second_tcp})
            if (c != nullptr)
                VX_connection_free(c);
        return;
    }
    print_peer_plan(pg_unix, select);
    const auto ours = [&](VX_CONNECTION c, const MvLayer& l) {
        return [&, c, layer = &l] {
            return timed_rows(rows, [&] {
                return zylbench::zyl_box_query(c, layer->table, 0, 0, side, side, nullptr,
                                               SM_ENVP, layer->state);
            });
        };
    };
    const auto theirs = [&](PGconn* c) {
        return [&, c] {
            return timed_rows(rows, [&] {
                return zylbench::pg_box_query(c, geos, reader, floor.c_str(), 0, 0, side, side);
            });
        };
    };
    const std::vector<double> m =
        zylbench::rounds(state, {ours(d.second.direct, d.second), ours(second_tcp, d.second),
                                 ours(d.first.direct, d.first), ours(first_tcp, d.first),
                                 theirs(pg_unix), theirs(pg_tcp)});
    if (m.empty()) {
        state.SkipWithError("a side failed or read other rows");
    } else {
        const char* names[] = {"second_direct", "second_tcp", "first_direct", "first_tcp",
                               "pg_unix", "pg_tcp"};
        for (size_t k = 0; k < m.size(); ++k)
            state.counters[std::string(names[k]) + "_ms"] = m[k] * 1e3;
        /* speeds, second over first (goal at least 0.9); times over the floor's */
        state.counters["second_vs_first_direct"] = m[2] / m[0];
        state.counters["second_vs_first_tcp"] = m[3] / m[1];
        state.counters["second_direct_over_floor"] = m[0] / m[4];
        state.counters["second_tcp_over_floor"] = m[1] / m[5];
        state.counters["first_direct_over_floor"] = m[2] / m[4];
        state.counters["first_tcp_over_floor"] = m[3] / m[5];
    }
    for (VX_CONNECTION c : {first_tcp, second_tcp})
        if (c != nullptr)
            VX_connection_free(c);
}
BENCHMARK(BM_MvLayerBoxQuerySecondVsFirst)->Iterations(7)->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
