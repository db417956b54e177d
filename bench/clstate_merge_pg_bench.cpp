/*
 * bench/clstate_merge_pg_bench.cpp
 *    A state merge of 10,000 changed rows through the client library (direct connect), side
 *    by side with one INSERT ... SELECT of the same rows through libpq. Goal: within 2x.
 *
 * NOTES
 *    The instance mrgbench holds a registered, multiversioned table of 100,000 rows; the
 *    states are R (closed), A and B its children, A closed. B updated 10,000 rows: their adds
 *    and deletes rows are written by SQL as the versioned update writes them, and the table is
 *    marked modified in B; everything is VACUUM ANALYZEd. One round runs three sides in an
 *    order that turns each round: ours merges B into a new child of A (the copy of B's
 *    versions and of its 10,000 deletions); the peer copies B's 10,000 versions into another
 *    state id with one INSERT ... SELECT; the floor writes the rows the merge writes into the
 *    same tables, with their indexes, by the least SQL (B's versions and one deletes row per
 *    updated row, the base version, in one round trip of two INSERT ... SELECT). The merged
 *    state's row and its mark, about 1 ms, are not in the floor. Each side writes at a state
 *    id of its own in every round, so no side meets the dead index entries of an earlier
 *    round's keys; the rows all wrote are removed between rounds and both versioning tables
 *    VACUUM ANALYZEd, outside the timing (dead rows of earlier rounds would slow each round's
 *    scans of them). Figures are medians of the rounds: merge_over_insert (goal 2),
 *    merge_over_floor, floor_over_insert. The merge writes twice the rows the peer writes
 *    (B's versions and the deletions of the versions A's line sees), and so does the floor.
 *
 *    BM_StateMergeSecondVsFirst: the same three sides on both libraries in one run (the second
 *    library's instance mrgbench2, its table mrgbench2_rows, its registration's id far above
 *    the first's), six sides a round in turning order; each library's merge over its floor
 *    (goal 1.5) and second_over_first of the merges' times (goal at most 1/0.9).
 */
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_ora_layers.h"
#include "bench/client_bench.h"

namespace {

constexpr const char* kSchema = "mrgbench";
constexpr const char* kInstance = "mrgbench_zyl";
constexpr const char* kTable = "mrgbench_rows";
constexpr int kRows = 100000;
constexpr int kChanged = 10000;
constexpr int kRounds = 9; /* each side three times in each place */
constexpr int kPeerState = 900000;  /* the peer's and floor's target state ids: no state row */
constexpr int kFloorState = 950000; /* needed; each round adds its number */

// One library's instance and table.
struct MergeLibrary {
    const char* schema;
    const char* library;  /* the direct connect's word */
    const char* table;
    const char* modified; /* the instance's table of the tables modified per state */
};

constexpr MergeLibrary kFirst{kSchema, zylbench::kFirstLibrary, kTable, "mrgbench.zyl_mvtables_modified"};
constexpr MergeLibrary kSecond{"mrgbench2", zylbench::kSecondLibrary, "mrgbench2_rows",
                               "mrgbench2.mvtables_modified"};

double seconds_since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

int32_t new_state(VX_CONNECTION c, int32_t parent, bool closed)
{
    VX_STATEINFO in = nullptr, out = nullptr;
    VX_stateinfo_create(&in);
    VX_stateinfo_create(&out);
    int32_t id = -1;
    if (VX_state_create(c, in, parent, out) == 0 &&
        (!closed || VX_state_close(c, out->state_id) == 0))
        id = out->state_id;
    VX_stateinfo_free(in);
    VX_stateinfo_free(out);
    return id;
}

// The login's own schema, where a connection makes its logfile tables: a fresh cluster has
// none, and the connection is refused without it.
bool make_login_schema()
{
    PGconn* pg = zylbench::pg_connect(true);
    const bool ok = pg != nullptr &&
                    zylbench::exec(pg, std::string("CREATE SCHEMA IF NOT EXISTS ") + zylbench::env("PGUSER"));
    if (pg != nullptr)
        PQfinish(pg);
    return ok;
}

// The table's versioning and registration gone, when it has them.
void unregister(VX_CONNECTION c, const char* table = kTable)
{
    VX_REGINFO r = nullptr;
    VX_reginfo_create(&r);
    if (VX_registration_get_info(c, table, r) == 0) {
        VX_reginfo_set_multiversion(r, 0);
        VX_registration_alter(c, r);
        VX_registration_delete(c, table);
    }
    VX_reginfo_free(r);
}

// The table, its registration and B's 10,000 updates: the registration id, or 0.
int32_t prepare(VX_CONNECTION c, PGconn* pg, int32_t* a, int32_t* b,
                const MergeLibrary& lib = kFirst)
{
    const std::string user = zylbench::env("PGUSER");
    const std::string t = user + "." + lib.table;
    if (!zylbench::exec(pg, "DROP TABLE IF EXISTS " + t + " CASCADE; CREATE TABLE " + t +
                                " (objectid integer NOT NULL, val integer, label varchar(20), "
                                "x double precision); INSERT INTO " + t +
                                " SELECT g, g, 'row ' || g, g * 0.5 FROM generate_series(1, " +
                                std::to_string(kRows) + ") g"))
        return 0;
    unregister(c, lib.table); /* an earlier run's */
    VX_REGINFO r = nullptr;
    VX_reginfo_create(&r);
    int32_t id = 0, rc = 0;
    if (VX_reginfo_set_table_name(r, lib.table) == 0 &&
        VX_reginfo_set_rowid_column(r, "objectid", VX_REGISTRATION_ROW_ID_COLUMN_TYPE_ZYL) == 0 &&
        VX_reginfo_set_multiversion(r, 1) == 0 && (rc = VX_registration_create(c, r)) == 0 &&
        (rc = VX_registration_get_info(c, lib.table, r)) == 0)
        id = r->registration_id;
    VX_reginfo_free(r);
    if (id == 0)
        std::fprintf(stderr, "registration of %s: %d\n", lib.table, rc);
    const int32_t root = id > 0 ? new_state(c, 0, true) : -1;
    *a = root > 0 ? new_state(c, root, true) : -1;
    *b = root > 0 ? new_state(c, root, false) : -1;
    if (*a <= 0 || *b <= 0)
        return 0;
    const std::string n = std::to_string(id), sb = std::to_string(*b);
    const std::string every = std::to_string(kRows / kChanged);
    const bool ok = zylbench::exec(
        pg, "INSERT INTO " + user + ".a" + n + " SELECT objectid, val + 1, label, x, " + sb +
                " FROM " + t + " WHERE objectid % " + every + " = 0; INSERT INTO " + user + ".d" +
                n + " SELECT 0, objectid, " + sb + " FROM " + t + " WHERE objectid % " + every +
                " = 0; INSERT INTO " + lib.modified + " (registration_id, state_id) VALUES (" + n + ", " +
                sb + ")") &&
        zylbench::exec(pg, "VACUUM ANALYZE " + t) &&
        zylbench::exec(pg, "VACUUM ANALYZE " + user + ".a" + n) &&
        zylbench::exec(pg, "VACUUM ANALYZE " + user + ".d" + n);
    return ok ? id : 0;
}

// Whether the merge and the floor wrote the same versions and deletions, each at its state.
bool same_rows(PGconn* pg, const std::string& adds, const std::string& deletes, int32_t merged,
               int32_t floor)
{
    const auto written = [&](int32_t at) {
        const std::string s = std::to_string(at);
        const std::string sql =
            "SELECT (SELECT string_agg(objectid || ':' || val || ':' || label || ':' || x, ',' "
            "ORDER BY objectid) FROM " + adds + " WHERE zyl_state_id = " + s +
            ") || '|' || (SELECT string_agg(zyl_state_id || ':' || zyl_deletes_row_id, ',' "
            "ORDER BY zyl_state_id, zyl_deletes_row_id) FROM " + deletes +
            " WHERE deleted_at = " + s + ")";
        PGresult* r = PQexec(pg, sql.c_str());
        std::string out = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1
                              ? PQgetvalue(r, 0, 0)
                              : "";
        PQclear(r);
        return out;
    };
    const std::string ours = written(merged);
    const bool same = !ours.empty() && ours == written(floor);
    if (!same)
        std::fprintf(stderr, "the floor wrote other rows than the merge\n");
    return same;
}

// The peer: B's versions copied to state target in one INSERT ... SELECT (from_b the FROM
// and WHERE of B's rows of adds).
std::string copy_versions(const std::string& adds, const std::string& from_b, int32_t target)
{
    return "INSERT INTO " + adds +
           " (objectid, val, label, x, zyl_state_id) SELECT objectid, val, label, x, " +
           std::to_string(target) + from_b;
}

// The floor: the peer's versions and one deletes row per version, in one round trip.
std::string copy_with_deletions(const std::string& adds, const std::string& deletes,
                                const std::string& from_b, int32_t target)
{
    return copy_versions(adds, from_b, target) + "; INSERT INTO " + deletes +
           " (zyl_state_id, zyl_deletes_row_id, deleted_at) SELECT 0, objectid, " +
           std::to_string(target) + from_b;
}

// The rows written at the states of written (a list) removed and the versioning tables
// analyzed again, outside any timing.
bool remove_written(PGconn* pg, const std::string& adds, const std::string& deletes,
                    const std::string& written)
{
    return zylbench::exec(pg, "DELETE FROM " + adds + " WHERE zyl_state_id IN (" + written +
                                  "); DELETE FROM " + deletes + " WHERE deleted_at IN (" +
                                  written + ")") &&
           zylbench::exec(pg, "VACUUM ANALYZE " + adds) &&
           zylbench::exec(pg, "VACUUM ANALYZE " + deletes);
}

void BM_StateMergeVsInsertSelect(benchmark::State& state)
{
    if (!zylbench::have_server() || !make_login_schema() ||
        !zylbench::make_instance(kSchema, kInstance) || !zylbench::import_keywords(kSchema)) {
        state.SkipWithError("no PostgreSQL server or instance (see bench/README.md)");
        return;
    }
    VX_CONNECTION direct = zylbench::zyl_connect(kSchema, true, 0);
    PGconn* pg = zylbench::pg_connect(true);
    int32_t a = 0, b = 0;
    const int32_t id = direct != nullptr && pg != nullptr ? prepare(direct, pg, &a, &b) : 0;
    if (id == 0) {
        state.SkipWithError("a connection or the set-up failed");
    } else {
        const std::string user = zylbench::env("PGUSER");
        const std::string adds = user + ".a" + std::to_string(id);
        const std::string deletes = user + ".d" + std::to_string(id);
        const std::string from_b = " FROM " + adds + " WHERE zyl_state_id = " + std::to_string(b);
        const auto peer = [&](int32_t target) { return copy_versions(adds, from_b, target); };
        const auto floor = [&](int32_t target) {
            return copy_with_deletions(adds, deletes, from_b, target);
        };
        std::vector<double> ours, theirs, floors;
        bool ok = true;
        VX_STATEINFO merged = nullptr;
        VX_stateinfo_create(&merged);
        for (auto _ : state) {
            for (int round = 0; ok && round < kRounds; ++round) {
                const int32_t peer_state = kPeerState + round, floor_state = kFloorState + round;
                const auto timed = [&](std::vector<double>* into, const auto& run) {
                    const auto start = std::chrono::steady_clock::now();
                    ok = ok && run();
                    into->push_back(seconds_since(start));
                };
                const std::function<void()> sides[] = {
                    [&] { timed(&ours, [&] { return VX_state_merge(direct, a, b, merged) == 0; }); },
                    [&] { timed(&theirs, [&] { return zylbench::exec(pg, peer(peer_state)); }); },
                    [&] { timed(&floors, [&] { return zylbench::exec(pg, floor(floor_state)); }); },
                };
                for (int k = 0; k < 3; ++k)
                    sides[(round + k) % 3]();
                ok = ok && (round > 0 || same_rows(pg, adds, deletes, merged->state_id,
                                                   floor_state));
                const std::string written = std::to_string(merged->state_id) + ", " +
                                            std::to_string(peer_state) + ", " +
                                            std::to_string(floor_state);
                ok = ok && remove_written(pg, adds, deletes, written);
            }
        }
        VX_stateinfo_free(merged);
        if (!ok)
            state.SkipWithError("a merge or an insert failed");
        const double o = zylbench::median(ours), p = zylbench::median(theirs),
                     f = zylbench::median(floors);
        state.counters["merge_ms"] = o * 1e3;
        state.counters["insert_select_ms"] = p * 1e3;
        state.counters["floor_ms"] = f * 1e3;
        state.counters["merge_over_insert"] = o / std::max(p, 1e-9);
        state.counters["merge_over_floor"] = o / std::max(f, 1e-9);
        state.counters["floor_over_insert"] = f / std::max(p, 1e-9);
    }
    if (direct != nullptr)
        unregister(direct);
    if (pg != nullptr) {
        zylbench::exec(pg, "DROP TABLE IF EXISTS " + std::string(zylbench::env("PGUSER")) + "." +
                               kTable + " CASCADE");
        PQfinish(pg);
    }
    VX_connection_free(direct);
}
BENCHMARK(BM_StateMergeVsInsertSelect)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// ---- both libraries in one run ----

// One library's side of the rounds: its connection, states, table and merged state.
struct MergeSide {
    const MergeLibrary* lib = nullptr;
    PGconn* pg = nullptr;
    VX_CONNECTION c = nullptr;
    int32_t a = 0, b = 0, id = 0;
    std::string adds, deletes, from_b;
    VX_STATEINFO merged = nullptr;
    MergeSide(const MergeLibrary& l, PGconn* p) : lib(&l), pg(p)
    {
        c = zylbench::zyl_connect(l.schema, true, 0, l.library);
        id = c != nullptr ? prepare(c, pg, &a, &b, l) : 0;
        const std::string user = zylbench::env("PGUSER");
        adds = user + ".a" + std::to_string(id);
        deletes = user + ".d" + std::to_string(id);
        from_b = " FROM " + adds + " WHERE zyl_state_id = " + std::to_string(b);
        VX_stateinfo_create(&merged);
    }
    /* the registration goes first, while its versioning tables are there for it to drop; the
     * tables stay when the branch's edits keep the table versioned, and a later registration
     * given the same id could not make its own */
    ~MergeSide()
    {
        VX_stateinfo_free(merged);
        if (c != nullptr)
            unregister(c, lib->table);
        VX_connection_free(c);
        if (id != 0 && pg != nullptr)
            zylbench::exec(pg, "DROP TABLE IF EXISTS " + adds + ", " + deletes + " CASCADE");
    }
    MergeSide(const MergeSide&) = delete;
    MergeSide& operator=(const MergeSide&) = delete;
};

// Seconds of run, then what it wrote at the states of written removed (untimed); negative on
// a failure.
double timed_and_removed(PGconn* pg, const MergeSide& s, const std::function<bool()>& run,
                         const std::function<std::string()>& written)
{
    const auto start = std::chrono::steady_clock::now();
    if (!run())
        return -1;
    const double t = seconds_since(start);
    return remove_written(pg, s.adds, s.deletes, written()) ? t : -1;
}

// The three sides of one library: the merge, the peer, the floor (targets of their own).
void add_sides(std::vector<std::function<double()>>* sides, PGconn* pg, MergeSide& s)
{
    sides->push_back([pg, &s] {
        return timed_and_removed(
            pg, s, [&s] { return VX_state_merge(s.c, s.a, s.b, s.merged) == 0; },
            [&s] { return std::to_string(s.merged->state_id); });
    });
    sides->push_back([pg, &s] {
        return timed_and_removed(
            pg, s, [pg, &s] { return zylbench::exec(pg, copy_versions(s.adds, s.from_b, kPeerState)); },
            [] { return std::to_string(kPeerState); });
    });
    sides->push_back([pg, &s] {
        return timed_and_removed(
            pg, s,
            [pg, &s] {
                return zylbench::exec(pg, copy_with_deletions(s.adds, s.deletes, s.from_b,
                                                              kFloorState));
            },
            [] { return std::to_string(kFloorState); });
    });
}

// An untimed merge and floor of the side, compared and removed.
bool merge_matches_floor(PGconn* pg, MergeSide& s)
{
    const bool ok = VX_state_merge(s.c, s.a, s.b, s.merged) == 0 &&
                    zylbench::exec(pg, copy_with_deletions(s.adds, s.deletes, s.from_b, kFloorState)) &&
                    same_rows(pg, s.adds, s.deletes, s.merged->state_id, kFloorState);
    return remove_written(pg, s.adds, s.deletes,
                          std::to_string(s.merged->state_id) + ", " + std::to_string(kFloorState)) &&
           ok;
}

void BM_StateMergeSecondVsFirst(benchmark::State& state)
{
    if (!zylbench::have_server() || !make_login_schema() ||
        !zylbench::make_instance(kSchema, kInstance) || !zylbench::import_keywords(kSchema) ||
        !zylbench::ora_client_instance(kSecond.schema, 72000)) {
        state.SkipWithError("no PostgreSQL server or instance of either library");
        return;
    }
    PGconn* pg = zylbench::pg_connect(true);
    {
        MergeSide first(kFirst, pg), second(kSecond, pg);
        if (pg == nullptr || first.id == 0 || second.id == 0 || !merge_matches_floor(pg, first) ||
            !merge_matches_floor(pg, second)) {
            state.SkipWithError("a connection, the set-up or a first merge failed");
        } else {
            std::vector<std::function<double()>> sides;
            add_sides(&sides, pg, first);
            add_sides(&sides, pg, second);
            const std::vector<double> t = zylbench::rounds(state, sides);
            if (t.empty()) {
                state.SkipWithError("a merge or an insert failed");
            } else {
                const char* names[6] = {"first_merge", "first_insert_select", "first_floor",
                                        "second_merge", "second_insert_select", "second_floor"};
                for (int k = 0; k < 6; ++k)
                    state.counters[std::string(names[k]) + "_ms"] = t[k] * 1e3;
                state.counters["first_merge_over_floor"] = t[0] / t[2];
                state.counters["second_merge_over_floor"] = t[3] / t[5];
                state.counters["first_merge_over_insert"] = t[0] / t[1];
                state.counters["second_merge_over_insert"] = t[3] / t[4];
                state.counters["second_over_first"] = t[3] / t[0];
            }
        }
    }
    if (pg != nullptr) {
        const std::string user = zylbench::env("PGUSER");
        zylbench::exec(pg, "DROP TABLE IF EXISTS " + user + "." + kTable + ", " + user + "." +
                               kSecond.table + " CASCADE");
        PQfinish(pg);
    }
}
BENCHMARK(BM_StateMergeSecondVsFirst)->Iterations(9)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
