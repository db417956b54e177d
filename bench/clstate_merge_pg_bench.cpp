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
 */
#include <chrono>
#include <functional>
#include <string>
#include <vector>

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

// The table's versioning and registration gone, when it has them.
void unregister(VX_CONNECTION c)
{
    VX_REGINFO r = nullptr;
    VX_reginfo_create(&r);
    if (VX_registration_get_info(c, kTable, r) == 0) {
        VX_reginfo_set_multiversion(r, 0);
        VX_registration_alter(c, r);
        VX_registration_delete(c, kTable);
    }
    VX_reginfo_free(r);
}

// The table, its registration and B's 10,000 updates: the registration id, or 0.
int32_t prepare(VX_CONNECTION c, PGconn* pg, int32_t* a, int32_t* b)
{
    const std::string user = zylbench::env("PGUSER");
    const std::string t = user + "." + kTable;
    if (!zylbench::exec(pg, "DROP TABLE IF EXISTS " + t + " CASCADE; CREATE TABLE " + t +
                                " (objectid integer NOT NULL, val integer, label varchar(20), "
                                "x double precision); INSERT INTO " + t +
                                " SELECT g, g, 'row ' || g, g * 0.5 FROM generate_series(1, " +
                                std::to_string(kRows) + ") g"))
        return 0;
    unregister(c); /* an earlier run's */
    VX_REGINFO r = nullptr;
    VX_reginfo_create(&r);
    int32_t id = 0, rc = 0;
    if (VX_reginfo_set_table_name(r, kTable) == 0 &&
        VX_reginfo_set_rowid_column(r, "objectid", VX_REGISTRATION_ROW_ID_COLUMN_TYPE_ZYL) == 0 &&
        VX_reginfo_set_multiversion(r, 1) == 0 && (rc = VX_registration_create(c, r)) == 0 &&
        (rc = VX_registration_get_info(c, kTable, r)) == 0)
        id = r->registration_id;
    VX_reginfo_free(r);
    if (id == 0)
        std::fprintf(stderr, "registration of %s: %d\n", kTable, rc);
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
                " = 0; INSERT INTO " + kSchema + ".zyl_mvtables_modified (registration_id, state_id) VALUES (" + n + ", " +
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

void BM_StateMergeVsInsertSelect(benchmark::State& state)
{
    if (!zylbench::have_server() || !zylbench::make_instance(kSchema, kInstance) ||
        !zylbench::import_keywords(kSchema)) {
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
        const auto peer = [&](int32_t target) {
            return "INSERT INTO " + adds +
                   " (objectid, val, label, x, zyl_state_id) SELECT objectid, val, label, x, " +
                   std::to_string(target) + from_b;
        };
        const auto floor = [&](int32_t target) {
            return peer(target) + "; INSERT INTO " + deletes +
                   " (zyl_state_id, zyl_deletes_row_id, deleted_at) SELECT 0, objectid, " +
                   std::to_string(target) + from_b;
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
                ok = ok && zylbench::exec(pg, "DELETE FROM " + adds + " WHERE zyl_state_id IN (" +
                                                  written + "); DELETE FROM " + deletes +
                                                  " WHERE deleted_at IN (" + written + ")") &&
                     zylbench::exec(pg, "VACUUM ANALYZE " + adds) &&
                     zylbench::exec(pg, "VACUUM ANALYZE " + deletes);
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

} // namespace
