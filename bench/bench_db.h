/*
 * bench/bench_db.h
 *    The database connections of the database benchmarks, each made once from the environment
 *    (PGHOST, PGPORT, PGUSER, PGPASSWORD, PGDATABASE): a plain libpq connection for the peers and
 *    the table set-up, and a context of the database library for our side.
 */
#pragma once

#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "db/sqlserver/dbinstance_io.h"

namespace zylbench {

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

/* Null when the library cannot open the database. */
inline DB_CONTEXT* db_context()
{
    static DB_CONTEXT* ctx = [] {
        DB_INSTANCE_CALLBACKS cb{};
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

}  // namespace zylbench
