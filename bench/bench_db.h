/*
 * bench/bench_db.h
 *    The database connections of the database benchmarks, each made once from the environment
 *    (PGHOST, PGPORT, PGUSER, PGPASSWORD, PGDATABASE): a plain libpq connection for the peers and
 *    the table set-up, and a context of the database library for our side; the PostGIS peer's
 *    cursor planning and the check of its plan.
 */
#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "db/sqlserver/dbinstance_io.h"

namespace zylbench {

/* The id callbacks of a context that loads a layer: fids from the counter the server slot
 * points at, one at a time; no autolock. */
inline int32_t next_fid(void* server, int32_t, int32_t count)
{
    auto* next = static_cast<int32_t*>(server);
    return count == 1 ? (*next)++ : *next;
}

inline int32_t no_autolock(void*, int32_t, double, double, double, double, int32_t)
{
    return 0;
}

/* One statement on c; a failure is printed with its statement. */
inline bool exec(PGconn* c, const std::string& sql)
{
    PGresult* r = PQexec(c, sql.c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    if (!ok)
        std::fprintf(stderr, "%s: %s", sql.c_str(), PQerrorMessage(c));
    PQclear(r);
    return ok;
}

/* The statement that drops the schemas of the second library's packages of an admin schema
 * (<admin>_<package>): dropping the admin schema alone leaves their old code installed. */
inline std::string drop_package_schemas(const std::string& admin)
{
    return "DO $$ DECLARE s record; BEGIN FOR s IN SELECT nspname FROM pg_namespace WHERE "
           "nspname LIKE '" +
           admin + "\\_%' LOOP EXECUTE format('DROP SCHEMA %I CASCADE', s.nspname); END LOOP; "
                   "END $$";
}

/* Null when the server cannot be reached. */
inline PGconn* plain_connection()
{
    static PGconn* conn = [] {
        PGconn* c = PQconnectdb("");
        if (PQstatus(c) != CONNECTION_OK)
            return static_cast<PGconn*>(nullptr);
        PQclear(PQexec(c, "SET client_min_messages = warning"));
        return c;
    }();
    return conn;
}

/* Null when the library cannot open the database. The context names an admin schema of its
 * own: the benchmarks' streams need no instance tables, and a database holding the instances
 * of other benchmarks has no single one the library could choose. */
inline DB_CONTEXT* db_context()
{
    static DB_CONTEXT* ctx = [] {
        DB_INSTANCE_CALLBACKS cb{};
        cb.admin_schema_name = "zylbench";
        DB_CONTEXT* c = nullptr;
        if (DB_instance_open(std::getenv("PGDATABASE"), std::getenv("PGUSER"),
                             std::getenv("PGPASSWORD"), &cb, &c) != 0) {
            DB_instance_close(c);
            return static_cast<DB_CONTEXT*>(nullptr);
        }
        return c;
    }();
    return ctx;
}

/* The first text of a one-row result on c; empty when null or failed. */
inline std::string text_of(PGconn* c, const std::string& sql)
{
    PGresult* r = PQexec(c, sql.c_str());
    std::string out;
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 && !PQgetisnull(r, 0, 0))
        out = PQgetvalue(r, 0, 0);
    PQclear(r);
    return out;
}

/* The other sessions of the database whose transaction or snapshot holds back the horizon
 * below which VACUUM may mark a page all-visible; empty when none. */
inline std::string horizon_holders(PGconn* c)
{
    return text_of(
        c, "SELECT string_agg(pid || ' ' || backend_type || ' (' || coalesce(state, '') || '): ' || "
           "left(query, 60), '; ') FROM pg_stat_activity WHERE datname = current_database() AND "
           "pid <> pg_backend_pid() AND (backend_xid IS NOT NULL OR backend_xmin IS NOT NULL)");
}

/* VACUUM ANALYZE of the tables on c with nothing holding the horizon back, so that every page
 * becomes all-visible and an index-only scan reads no heap, and a freshly loaded table is not
 * left to an autovacuum running beside the timed queries. Another holder (an autovacuum ANALYZE
 * of the new rows) is waited for up to a minute; the caller ends its own transactions first. A
 * table is vacuumed again (up to five times) until all its pages are all-visible; one left
 * otherwise is reported, not hidden. */
inline bool vacuum_analyze(PGconn* c, const std::vector<std::string>& tables)
{
    std::string holders = horizon_holders(c);
    for (int wait = 0; !holders.empty() && wait < 300; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        holders = horizon_holders(c);
    }
    if (!holders.empty())
        std::fprintf(stderr, "VACUUM held back by %s\n", holders.c_str());
    for (const std::string& t : tables) {
        /* a VACUUM beside a late holder (an autovacuum of the fresh table) leaves pages behind:
         * again, once that holder is gone, a few times at most */
        std::string left;
        for (int pass = 0; pass < 5 && left != "0"; ++pass) {
            if (pass > 0) {
                for (int wait = 0; !horizon_holders(c).empty() && wait < 150; ++wait)
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            if (!exec(c, (pass == 0 ? "VACUUM ANALYZE " : "VACUUM ") + t))
                return false;
            left = text_of(c, "SELECT relpages - relallvisible FROM pg_class WHERE oid = '" + t +
                                  "'::regclass");
        }
        if (left != "0")
            std::fprintf(stderr, "%s: %s pages NOT all-visible after 5 VACUUMs (held back by: %s)\n",
                         t.c_str(), left.c_str(), horizon_holders(c).c_str());
    }
    return true;
}

// How the PostGIS peer's cursor is planned. A box query reads its cursor to the end, so a user
// who wants it fast plans it for all its rows (cursor_tuple_fraction 1: the GiST index);
// PostgreSQL's default plans a cursor for its first tenth, which for a box of a tenth of a
// layer is a sequential scan of the whole table. The default is kept only to show its cost.
// Planned for all rows, a box of a tenth of the polygons still comes out as a sequential scan
// on some ANALYZE samples (the two plans' costs lie close): the peer leaves sequential scans
// off as well, so that it reads its index in every run.
enum class PeerCursor { kAllRows, kDefault };

// The BEGIN of a peer's cursor, its planning set for the transaction: one round trip.
inline const char* pg_begin(PeerCursor cursor)
{
    return cursor == PeerCursor::kAllRows
               ? "BEGIN; SET LOCAL cursor_tuple_fraction = 1; SET LOCAL enable_seqscan = off"
               : "BEGIN";
}

// Whether c reaches its server through a Unix socket (its host a socket folder).
inline bool on_socket(PGconn* c)
{
    const char* host = PQhost(c);
    return host != nullptr && host[0] == '/';
}

// The scan node the plan of `declare` (a DECLARE ... CURSOR FOR ...) reads its table with, as
// PostgreSQL plans it under the cursor setting ("Seq Scan", "Index Scan", "Bitmap Heap Scan",
// ...); empty when EXPLAIN fails.
inline std::string pg_plan_scan(PGconn* c, const std::string& declare, PeerCursor cursor)
{
    if (!exec(c, pg_begin(cursor)))
        return "";
    PGresult* r = PQexec(c, ("EXPLAIN " + declare).c_str());
    std::string scan;
    for (int i = 0; PQresultStatus(r) == PGRES_TUPLES_OK && i < PQntuples(r) && scan.empty(); ++i) {
        const std::string line = PQgetvalue(r, i, 0);
        const size_t end = line.find(" Scan");
        if (end == std::string::npos)
            continue;
        const size_t begin = line.find_first_not_of(" ->");
        scan = line.substr(begin, end + 5 - begin);
    }
    PQclear(r);
    exec(c, "ROLLBACK");
    return scan;
}

// Why a ratio over the peer's plan of `declare` on table must not be reported: a sequential
// scan of a table that has an index (the peer not at its best); empty when it may. The plan
// kind goes to `plan`.
inline std::string pg_peer_plan_fault(PGconn* c, const std::string& declare, const char* table,
                                      PeerCursor cursor, std::string* plan)
{
    *plan = pg_plan_scan(c, declare, cursor);
    if (plan->empty())
        return std::string("no plan of the peer's query on ") + table;
    const std::string indexed = text_of(
        c, std::string("SELECT count(*) FROM pg_index WHERE indrelid = '") + table + "'::regclass");
    if (*plan == "Seq Scan" && indexed != "0")
        return std::string("the peer reads ") + table + " by a sequential scan although it has an "
               "index: no ratio over it";
    return "";
}

}  // namespace zylbench
