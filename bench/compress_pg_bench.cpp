/*
 * bench/compress_pg_bench.cpp
 *    The compress of a state tree through the client library (direct connect), side by side
 *    with the same deletes and folds written as bare SQL through libpq.
 *
 *    The tree (fixed seed): each new state continues the chain of the state before it, or, one
 *    time in five, starts a side branch off an earlier state; a version on one state in
 *    twenty and on half the leaves. Every state updates 10 base rows of a table of ZYLB_ROWS
 *    rows (default 20,000; 100,000 with ZYLB_FULL) no other state touches, as the versioned
 *    writes write them. Sizes 100 and 1,000 states, 10,000 with ZYLB_FULL.
 *
 *    The peer runs the plan the compress makes (leaves that no version reaches deleted, then
 *    parents that become such leaves; chains of single-child states folded into the state
 *    below them), each step one round trip of set statements: per fold one statement per
 *    versioning table and row move, and the state rows. The tree is rebuilt before every run;
 *    the sides alternate, ZYLB_ROUNDS (3) rounds, medians. Counters: seconds of each side,
 *    ours_over_peer (goal at most 2), and ms per state (goal: at 10,000 within 1.5x of 1,000).
 *    A third side in the same rounds runs our compress with the lever compress_marks off (the
 *    steps read each state's tables and registrations anew): marks_off_s, marks_gain.
 *
 *    Around each of our compresses, the versioned read of a band of a tenth of the rows at the
 *    deepest state a version points at (it survives), its lineage written as the lineage
 *    builder writes the lineage rows of then: band_before_ms right before, band_after_ms right after (medians of
 *    kBandRuns runs, then of the rounds; goal: after no slower than before).
 *
 *    BM_CompressSecondVsFirst: the same tree compressed by both libraries in one run (the
 *    second's instance cmpbench2, its table cmp2_rows, its registration's id far above the
 *    first's), each beside its bare SQL on its own tables: four sides a round in turning
 *    order, the tree loaded before each, outside the timing; second_over_first of the
 *    compresses' times (goal at most 1/0.9), each library's ours_over_peer (goal 2) and ms per
 *    state.
 */
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_ora_layers.h"
#include "bench/bench_versioned.h"
#include "bench/client_bench.h"

namespace {

constexpr const char* kSchema = "cmpbench";
constexpr const char* kInstance = "cmpbench_zyl";
constexpr int32_t kFirstState = 1000;
constexpr int kBandRuns = 9; /* runs of the versioned read before and after each compress */

bool full_mode()
{
    return std::getenv("ZYLB_FULL") != nullptr;
}

int32_t rows_in_table()
{
    const char* r = std::getenv("ZYLB_ROWS");
    return r != nullptr ? std::atoi(r) : (full_mode() ? 100000 : 20000);
}

int rounds()
{
    const char* r = std::getenv("ZYLB_ROUNDS");
    return r != nullptr ? std::max(1, std::atoi(r)) : 3;
}

double seconds_since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

struct Tree {
    std::vector<int32_t> parent;            /* by index; -1 for the base */
    std::vector<std::vector<int32_t>> line; /* ancestors of each state, base first */
    std::vector<bool> version;
    int32_t id(size_t i) const { return i == 0 ? 0 : kFirstState + static_cast<int32_t>(i); }
};

Tree make_tree(int32_t states)
{
    Tree t;
    std::mt19937 rng(4242);
    t.parent.push_back(-1);
    t.line.push_back({});
    t.version.push_back(true); /* DEFAULT */
    for (int32_t i = 1; i <= states; ++i) {
        const int32_t p = (i == 1 || rng() % 5 != 0) ? i - 1 : static_cast<int32_t>(rng() % i);
        t.parent.push_back(p);
        std::vector<int32_t> l = t.line[static_cast<size_t>(p)];
        l.push_back(p);
        t.line.push_back(l);
        t.version.push_back(rng() % 20 == 0);
    }
    std::vector<int32_t> children(t.parent.size(), 0);
    for (size_t i = 1; i < t.parent.size(); ++i)
        ++children[static_cast<size_t>(t.parent[i])];
    for (size_t i = 1; i < t.parent.size(); ++i)
        if (children[i] == 0 && rng() % 2 == 0)
            t.version[i] = true;
    return t;
}

std::string list(const Tree& t, const std::vector<int32_t>& indexes)
{
    std::string s;
    for (int32_t i : indexes) {
        if (!s.empty())
            s += ',';
        s += std::to_string(t.id(static_cast<size_t>(i)));
    }
    return s;
}

struct Names {
    std::string table, adds, deletes, states, lineages, marks, versions;
    int32_t registration = 0;
};

// One library's instance, table and versioning tables (in its admin schema).
struct CompressLibrary {
    const char* schema;
    const char* library; /* the direct connect's word */
    const char* table;
    const char* states;
    const char* lineages;
    const char* marks;
    const char* versions;
};

constexpr CompressLibrary kFirst{kSchema,           zylbench::kFirstLibrary, "cmp_rows",
                                 "zyl_states",      "zyl_state_lineages",    "zyl_mvtables_modified",
                                 "zyl_versions"};
constexpr CompressLibrary kSecond{"cmpbench2",  zylbench::kSecondLibrary, "cmp2_rows",
                                  "states",     "state_lineages",         "mvtables_modified",
                                  "versions"};

/* The tree's states, lineages, versions, marks and edits, written anew. */
bool load_tree(PGconn* pg, const Names& n, const Tree& t)
{
    std::string sql = "DELETE FROM " + n.versions + " WHERE name <> 'DEFAULT';"
                      "UPDATE " + n.versions + " SET state_id = 0;"
                      "DELETE FROM " + n.marks + "; DELETE FROM " + n.lineages +
                      " WHERE state_id <> 0; DELETE FROM " + n.states + " WHERE state_id <> 0;"
                      "TRUNCATE " + n.adds + ", " + n.deletes + ";";
    if (!zylbench::exec(pg, sql))
        return false;
    std::string states, lineages, adds, deletes, marks, versions;
    int32_t row = 1;
    for (size_t i = 1; i < t.parent.size(); ++i) {
        const std::string id = std::to_string(t.id(i));
        states += std::string(states.empty() ? "" : ",") + "(" + id + ", 'BENCH', now(), now(), " +
                  std::to_string(t.id(static_cast<size_t>(t.parent[i]))) + ")";
        for (int32_t a : t.line[i])
            lineages += std::string(lineages.empty() ? "" : ",") + "(" + id + "," +
                        std::to_string(t.id(static_cast<size_t>(a))) + ")";
        lineages += ",(" + id + "," + id + ")";
        for (int e = 0; e < 10; ++e, ++row) {
            const std::string r = std::to_string(row);
            adds += std::string(adds.empty() ? "" : ",") + "(" + r + "," + id + "," + id + ")";
            deletes += std::string(deletes.empty() ? "" : ",") + "(0," + r + "," + id + ")";
        }
        marks += std::string(marks.empty() ? "" : ",") + "(" + id + "," +
                 std::to_string(n.registration) + ")";
        if (t.version[i])
            versions += std::string(versions.empty() ? "" : ",") + "('B" + id + "', 'BENCH', " +
                        std::to_string(100000 + t.id(i)) + ", 1, " + id + ", now())";
    }
    sql = "INSERT INTO " + n.states + " VALUES " + states + ";INSERT INTO " + n.lineages +
          " VALUES " + lineages + ";INSERT INTO " + n.adds + " VALUES " + adds +
          ";INSERT INTO " + n.deletes + " VALUES " + deletes + ";INSERT INTO " + n.marks +
          " VALUES " + marks + ";";
    if (!versions.empty())
        sql += "INSERT INTO " + n.versions + " (name, owner, version_id, status, state_id, "
               "creation_time) VALUES " + versions + ";";
    sql += "VACUUM ANALYZE " + n.adds + "; VACUUM ANALYZE " + n.deletes + "; VACUUM ANALYZE " +
           n.lineages + ";";
    for (size_t at = 0; at < sql.size();) {
        const size_t end = sql.find(';', at);
        if (!zylbench::exec(pg, sql.substr(at, end - at)))
            return false;
        at = end + 1;
    }
    return true;
}

/* ---- the peer: the compress's plan as bare SQL ---- */

struct Entry {
    bool gone = false;
    int32_t children = 0;
};

bool peer_delete(PGconn* pg, const Names& n, const std::string& s)
{
    return zylbench::exec(pg, "BEGIN; DELETE FROM " + n.adds + " WHERE zyl_state_id IN (" + s +
                                  "); DELETE FROM " + n.deletes + " WHERE zyl_state_id IN (" + s +
                                  ") OR deleted_at IN (" + s + "); DELETE FROM " + n.marks +
                                  " WHERE state_id IN (" + s + "); DELETE FROM " + n.lineages +
                                  " WHERE state_id IN (" + s + "); DELETE FROM " + n.states +
                                  " WHERE state_id IN (" + s + "); COMMIT");
}

bool peer_fold(PGconn* pg, const Names& n, int32_t kept, int32_t low_parent,
               const std::string& lineage, const std::string& trimmed,
               const std::string& below)
{
    const std::string k = std::to_string(kept);
    return zylbench::exec(
        pg, "BEGIN; UPDATE " + n.adds + " AS a SET zyl_state_id = " + k +
                " WHERE a.zyl_state_id IN (" + lineage + ") AND NOT EXISTS (SELECT * FROM " +
                n.deletes + " d WHERE d.deleted_at IN (" + lineage + ") AND a.objectid = "
                "d.zyl_deletes_row_id AND a.zyl_state_id = d.zyl_state_id);"
                "DELETE FROM " + n.adds + " WHERE zyl_state_id IN (" + trimmed + ");"
                "UPDATE " + n.deletes + " SET deleted_at = " + k + " WHERE deleted_at IN (" +
                lineage + ") AND zyl_state_id NOT IN (" + lineage + ");"
                "UPDATE " + n.deletes + " SET zyl_state_id = " + k + " WHERE deleted_at NOT IN (" +
                lineage + ") AND zyl_state_id IN (" + lineage + ");"
                "DELETE FROM " + n.deletes + " WHERE deleted_at IN (" + trimmed +
                ") OR zyl_state_id IN (" + trimmed + ");"
                "INSERT INTO " + n.marks + " VALUES (" + k + ", " + std::to_string(n.registration) +
                ") ON CONFLICT DO NOTHING;"
                "DELETE FROM " + n.lineages + " WHERE state_id IN (" + below +
                ") AND lineage_id IN (" + trimmed + ");"
                "UPDATE " + n.states + " SET parent_state_id = " + std::to_string(low_parent) +
                " WHERE state_id = " + k + ";"
                "DELETE FROM " + n.marks + " WHERE state_id IN (" + trimmed + ");"
                "DELETE FROM " + n.lineages + " WHERE state_id IN (" + trimmed + ");"
                "DELETE FROM " + n.states + " WHERE state_id IN (" + trimmed + "); COMMIT");
}

/* The states at or below i (its index first). */
std::vector<int32_t> subtree(const Tree& t, const std::vector<Entry>& e, int32_t i)
{
    std::vector<int32_t> out = {i};
    for (size_t j = static_cast<size_t>(i) + 1; j < t.parent.size(); ++j)
        if (!e[j].gone &&
            std::find(t.line[j].begin(), t.line[j].end(), i) != t.line[j].end())
            out.push_back(static_cast<int32_t>(j));
    return out;
}

bool peer_compress(PGconn* pg, const Names& n, const Tree& t)
{
    std::vector<Entry> e(t.parent.size());
    for (size_t i = 1; i < t.parent.size(); ++i)
        ++e[static_cast<size_t>(t.parent[i])].children;
    for (size_t i = t.parent.size(); i-- > 1;) {
        if (t.version[i] || e[i].children != 0)
            continue;
        if (!peer_delete(pg, n, std::to_string(t.id(i))))
            return false;
        e[i].gone = true;
        --e[static_cast<size_t>(t.parent[i])].children;
    }
    std::vector<int32_t> parent = t.parent;
    for (size_t i = t.parent.size(); i-- > 1;) {
        if (e[i].gone)
            continue;
        std::vector<int32_t> chain;
        for (int32_t p = parent[i]; p > 0 && !e[static_cast<size_t>(p)].gone &&
                                    !t.version[static_cast<size_t>(p)] &&
                                    e[static_cast<size_t>(p)].children == 1;
             p = parent[static_cast<size_t>(p)])
            chain.push_back(p);
        if (chain.empty())
            continue;
        const int32_t low = chain.back();
        std::vector<int32_t> lineage(chain.rbegin(), chain.rend());
        lineage.push_back(static_cast<int32_t>(i));
        const std::vector<int32_t> below = subtree(t, e, static_cast<int32_t>(i));
        if (!peer_fold(pg, n, t.id(i), t.id(static_cast<size_t>(parent[static_cast<size_t>(low)])),
                       list(t, lineage), list(t, chain), list(t, below)))
            return false;
        for (int32_t c : chain)
            e[static_cast<size_t>(c)].gone = true;
        parent[i] = parent[static_cast<size_t>(low)];
    }
    return zylbench::exec(pg, "ANALYZE " + n.lineages);
}

/* ---- the versioned read at the surviving version's state, before and after ---- */

/* The deepest state that a version points at: it survives the compress. */
int32_t deepest_version_state(const Tree& t)
{
    size_t best = 0;
    for (size_t i = 1; i < t.parent.size(); ++i)
        if (t.version[i] && t.line[i].size() > t.line[best].size())
            best = i;
    return t.id(best);
}

/* The state's lineage as the lineage builder writes it from the lineage rows now: its ids and
 * its own listed, or a sub-select of them when it has 2,000 ancestors or more. */
std::string lineage_now(PGconn* pg, const Names& n, int32_t state)
{
    const std::string id = std::to_string(state);
    PGresult* r = PQexec(pg, ("SELECT count(*), string_agg(lineage_id::text, ',' ORDER BY "
                              "lineage_id) FROM " + n.lineages + " WHERE state_id = " + id)
                                 .c_str());
    std::string out;
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1)
        out = std::atoi(PQgetvalue(r, 0, 0)) > 2000
                  ? "SELECT l.lineage_id FROM " + n.lineages + " l WHERE l.state_id = " + id
                  : PQgetvalue(r, 0, 1);
    PQclear(r);
    return out;
}

/* The band of a tenth of the rows read at a state through the library's versioned read. */
std::string band_query(const Names& n, int32_t state, const std::string& lineage)
{
    if (lineage.empty())
        return "";
    const std::string read =
        zylbench::versioned_read(n.table, n.registration, {"OBJECTID", "VAL"}, state, lineage);
    if (read.empty())
        return "";
    return "SELECT objectid, val FROM " + read + " WHERE V__" + std::to_string(n.registration) +
           ".objectid BETWEEN 1 AND " + std::to_string(rows_in_table() / 10);
}

/* The median ms of runs of the query, every row fetched; negative on a failure. */
double query_ms(PGconn* pg, const std::string& sql, int runs)
{
    std::vector<double> ms;
    for (int i = 0; i < runs && !sql.empty(); ++i) {
        const auto start = std::chrono::steady_clock::now();
        PGresult* r = PQexec(pg, sql.c_str());
        const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK;
        PQclear(r);
        if (!ok)
            return -1;
        ms.push_back(1000.0 * seconds_since(start));
    }
    return ms.empty() ? -1 : zylbench::median(ms);
}

/* The table with its registration and versioning tables (which live in the user's schema,
 * beside those of other instances) goes. */
void drop_table(VX_CONNECTION c, PGconn* pg, const Names& n, const CompressLibrary& lib = kFirst)
{
    if (c == nullptr || pg == nullptr)
        return;
    VX_REGINFO old = nullptr;
    if (VX_reginfo_create(&old) == 0 && VX_registration_get_info(c, lib.table, old) == 0) {
        VX_reginfo_set_multiversion(old, 0);
        VX_registration_alter(c, old);
        VX_registration_delete(c, lib.table);
    }
    VX_reginfo_free(old);
    /* the versioning tables stay when the tree's edits keep the table versioned, and a later
     * registration given the same id could not make its own */
    zylbench::exec(pg, "DROP TABLE IF EXISTS " + n.table + " CASCADE");
    if (!n.adds.empty())
        zylbench::exec(pg, "DROP TABLE IF EXISTS " + n.adds + ", " + n.deletes + " CASCADE");
}

bool make_table(VX_CONNECTION c, PGconn* pg, Names* n, const CompressLibrary& lib = kFirst)
{
    const std::string user = zylbench::env("PGUSER");
    n->table = user + "." + lib.table;
    drop_table(c, pg, *n, lib);
    if (!zylbench::exec(pg, "DROP TABLE IF EXISTS " + n->table + " CASCADE; CREATE TABLE " +
                                n->table + " (objectid integer NOT NULL, val integer);"
                                "INSERT INTO " + n->table + " SELECT g, g FROM generate_series(1, " +
                                std::to_string(rows_in_table()) + ") g"))
        return false;
    VX_REGINFO r = nullptr;
    bool ok = VX_reginfo_create(&r) == 0 && VX_reginfo_set_table_name(r, lib.table) == 0 &&
              VX_reginfo_set_rowid_column(r, "objectid",
                                          VX_REGISTRATION_ROW_ID_COLUMN_TYPE_ZYL) == 0 &&
              VX_reginfo_set_multiversion(r, 1) == 0;
    int32_t rc = ok ? VX_registration_create(c, r) : -1;
    if (rc == 0)
        rc = VX_registration_get_info(c, lib.table, r);
    if (rc != 0) {
        VX_ERROR e{};
        VX_connection_get_ext_error(c, &e);
        std::fprintf(stderr, "registration: %d %s\n", rc, e.err_msg1);
    }
    ok = ok && rc == 0;
    if (ok)
        n->registration = r->registration_id;
    VX_reginfo_free(r);
    const std::string id = std::to_string(n->registration);
    n->adds = user + ".a" + id;
    n->deletes = user + ".d" + id;
    const std::string s = std::string(lib.schema) + ".";
    n->states = s + lib.states;
    n->lineages = s + lib.lineages;
    n->marks = s + lib.marks;
    n->versions = s + lib.versions;
    return ok;
}

// The trees' sizes: 100 and 1,000 states, 10,000 with ZYLB_FULL.
void tree_sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(100)->Arg(1000);
    if (full_mode())
        b->Arg(10000);
}

void BM_CompressVsBareSql(benchmark::State& state)
{
    const int32_t states = static_cast<int32_t>(state.range(0));
    if (!zylbench::have_server() || !zylbench::make_instance(kSchema, kInstance) ||
        !zylbench::import_keywords(kSchema)) {
        state.SkipWithError("no PostgreSQL server or instance (see bench/README.md)");
        return;
    }
    VX_CONNECTION c = zylbench::zyl_connect(kSchema, true, 0);
    PGconn* pg = zylbench::pg_connect(false);
    Names n;
    if (c == nullptr || pg == nullptr || !make_table(c, pg, &n)) {
        state.SkipWithError("a connection or the table failed");
    } else {
        const Tree t = make_tree(states);
        const int32_t kept = deepest_version_state(t);
        std::vector<double> ours, marks_off, peer, band_before, band_after;
        for (auto _ : state) {
            for (int round = 0; round < rounds(); ++round) {
                if (!load_tree(pg, n, t))
                    break;
                band_before.push_back(
                    query_ms(pg, band_query(n, kept, lineage_now(pg, n, kept)), kBandRuns));
                auto start = std::chrono::steady_clock::now();
                if (VX_state_compress_tree(c) != 0)
                    break;
                ours.push_back(seconds_since(start));
                band_after.push_back(
                    query_ms(pg, band_query(n, kept, lineage_now(pg, n, kept)), kBandRuns));
                if (!load_tree(pg, n, t))
                    break;
                zylbench::set_levers_off("compress_marks");
                start = std::chrono::steady_clock::now();
                const int32_t off = VX_state_compress_tree(c);
                marks_off.push_back(seconds_since(start));
                zylbench::set_levers_off("");
                if (off != 0 || !load_tree(pg, n, t))
                    break;
                start = std::chrono::steady_clock::now();
                if (!peer_compress(pg, n, t))
                    break;
                peer.push_back(seconds_since(start));
            }
        }
        if (ours.empty() || peer.size() != ours.size()) {
            state.SkipWithError("a compress failed");
        } else {
            const double o = zylbench::median(ours), p = zylbench::median(peer);
            state.counters["ours_s"] = o;
            state.counters["peer_s"] = p;
            const double m = zylbench::median(marks_off);
            state.counters["marks_off_s"] = m;
            state.counters["marks_gain"] = m / std::max(o, 1e-9);
            state.counters["ours_over_peer"] = o / std::max(p, 1e-9);
            state.counters["ours_ms_per_state"] = 1000.0 * o / states;
            state.counters["peer_ms_per_state"] = 1000.0 * p / states;
            const double before = zylbench::median(band_before),
                         after = zylbench::median(band_after);
            state.counters["band_before_ms"] = before;
            state.counters["band_after_ms"] = after;
            state.counters["band_after_over_before"] = after / std::max(before, 1e-9);
        }
    }
    drop_table(c, pg, n);
    if (pg != nullptr)
        PQfinish(pg);
    VX_connection_free(c);
}
BENCHMARK(BM_CompressVsBareSql)
    ->Apply(tree_sizes)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// ---- both libraries in one run ----

// One library's side: its connection and table.
struct CompressSide {
    const CompressLibrary* lib;
    PGconn* pg;
    VX_CONNECTION c = nullptr;
    Names n;
    bool ok = false;
    CompressSide(const CompressLibrary& l, PGconn* p) : lib(&l), pg(p)
    {
        c = zylbench::zyl_connect(l.schema, true, 0, l.library);
        ok = c != nullptr && pg != nullptr && make_table(c, pg, &n, l);
    }
    ~CompressSide()
    {
        drop_table(c, pg, n, *lib);
        VX_connection_free(c);
    }
    CompressSide(const CompressSide&) = delete;
    CompressSide& operator=(const CompressSide&) = delete;
};

// Seconds of compress on the tree loaded anew (outside the timing); negative on a failure.
double compress_seconds(const CompressSide& s, const Tree& t, const std::function<bool()>& compress)
{
    if (!load_tree(s.pg, s.n, t))
        return -1;
    const auto start = std::chrono::steady_clock::now();
    return compress() ? seconds_since(start) : -1;
}

void BM_CompressSecondVsFirst(benchmark::State& state)
{
    const int32_t states = static_cast<int32_t>(state.range(0));
    if (!zylbench::have_server() || !zylbench::make_instance(kSchema, kInstance) ||
        !zylbench::import_keywords(kSchema) ||
        !zylbench::ora_client_instance(kSecond.schema, 73000)) {
        state.SkipWithError("no PostgreSQL server or instance of either library");
        return;
    }
    PGconn* pg = zylbench::pg_connect(false);
    {
        CompressSide first(kFirst, pg), second(kSecond, pg);
        const Tree t = make_tree(states);
        std::vector<std::function<double()>> sides;
        for (CompressSide* s : {&first, &second}) {
            sides.push_back([s, &t] {
                return compress_seconds(*s, t, [s] { return VX_state_compress_tree(s->c) == 0; });
            });
            sides.push_back([s, &t] {
                return compress_seconds(*s, t, [s, &t] { return peer_compress(s->pg, s->n, t); });
            });
        }
        const std::vector<double> r =
            first.ok && second.ok ? zylbench::rounds(state, sides) : std::vector<double>{};
        if (r.empty()) {
            state.SkipWithError("a connection, a table or a compress failed");
        } else {
            const char* names[4] = {"first", "first_peer", "second", "second_peer"};
            for (int k = 0; k < 4; ++k) {
                state.counters[std::string(names[k]) + "_s"] = r[k];
                state.counters[std::string(names[k]) + "_ms_per_state"] = 1000.0 * r[k] / states;
            }
            state.counters["first_over_peer"] = r[0] / r[1];
            state.counters["second_over_peer"] = r[2] / r[3];
            state.counters["second_over_first"] = r[2] / r[0];
        }
    }
    if (pg != nullptr)
        PQfinish(pg);
}
BENCHMARK(BM_CompressSecondVsFirst)
    ->Apply(tree_sizes)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

} // namespace
