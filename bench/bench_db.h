/*
 * bench/bench_db.h
 *    The database connections of the database benchmarks, each made once from the environment
 *    (PGHOST, PGPORT, PGUSER, PGPASSWORD, PGDATABASE): a plain libpq connection for the peers and
 *    the table set-up, and a context of the database library for our side.
 */
#pragma once

#include <libpq-fe.h>

#include <cstdlib>

#include "db/sqlserver/dbinstance_io.h"

namespace zylbench {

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
