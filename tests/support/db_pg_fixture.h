/*
 * tests/support/db_pg_fixture.h
 *    What the pg tests of every database library share: a context opened through the interface
 *    as a server opens one (the test role, the entry's own database), a direct libpq connection
 *    for set-up and for looking from outside, and login roles made for a test.
 *
 * NOTES
 *    Only the interface (db/interface/) is used, so one header serves each library's tests; a
 *    test binary links one library, whose DB_CONTEXT the contexts are.
 */
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "db/interface/dbinstance_io.h"
#include "db/interface/dbmisc_io.h"
#include "support/db_owners.h"
#include "support/pg_handles.h"
#include "support/pgtest_env.h"

namespace zyltest {

/* A libpq connection as the test role, for set-up and for looking from outside. */
inline PgConn direct()
{
    PgConn c(PQconnectdb(pg_settings().conninfo().c_str()));
    EXPECT_EQ(PQstatus(c.get()), CONNECTION_OK) << PQerrorMessage(c.get());
    PQclear(PQexec(c.get(), "SET client_min_messages = warning"));
    return c;
}

/* Runs sql on c and expects it to succeed; the first value of the first row ("" when none). */
inline std::string exec(PGconn* c, const std::string& sql)
{
    PgResult r(PQexec(c, sql.c_str()));
    const ExecStatusType st = PQresultStatus(r.get());
    EXPECT_TRUE(st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK)
        << sql << ": " << PQresultErrorMessage(r.get());
    return (st == PGRES_TUPLES_OK && PQntuples(r.get()) > 0) ? PQgetvalue(r.get(), 0, 0) : "";
}

inline std::string random_password()
{
    std::random_device rd;
    std::string pw = "Pw";
    for (int i = 0; i < 16; ++i)
        pw += "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789"[rd() % 56];
    return pw;
}

/* Runs the statement a query with the parameters gives back as text: names and passwords
 * reach it quoted by the server (format's %I and %L), never spliced by hand. */
inline void exec_formatted(PGconn* c, const char* format_query, const std::string& a,
                           const std::string& b)
{
    const char* values[2] = {a.c_str(), b.c_str()};
    PgResult r(PQexecParams(c, format_query, 2, nullptr, values, nullptr, nullptr, 0));
    ASSERT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << PQresultErrorMessage(r.get());
    exec(c, PQgetvalue(r.get(), 0, 0));
}

/* Makes (or re-passwords) a login role; the test role has CREATEROLE. Another test entry making
 * it at the same time is no failure. */
inline void ensure_login_role(const std::string& name, const std::string& password)
{
    PgConn c = direct();
    exec_formatted(c.get(),
                   "SELECT format('DO $$ BEGIN CREATE ROLE %I LOGIN; EXCEPTION WHEN "
                   "duplicate_object OR unique_violation THEN NULL; END $$', $1::text, $2::text)",
                   name, "");
    exec_formatted(c.get(), "SELECT format('ALTER ROLE %I LOGIN PASSWORD %L', $1::text, $2::text)",
                   name, password);
}

/* The server's record as a server without callbacks hands it over. */
inline DB_INSTANCE_CALLBACKS callbacks(const std::string& server_text = "")
{
    DB_INSTANCE_CALLBACKS cb{};
    std::snprintf(cb.server_text, sizeof cb.server_text, "%s", server_text.c_str());
    return cb;
}

/* Opens a context as user with password; the code and the context (also on failure, when the
 * library hands one out: its error record is then the failure's). */
struct Opened {
    int code = 0;
    Context ctx;
};

inline Opened open_as(const std::string& user, const std::string& password,
                      const DB_INSTANCE_CALLBACKS& cb = callbacks())
{
    DB_CONTEXT* ctx = nullptr;
    const int code =
        DB_instance_open(pg_settings().database.c_str(), user.c_str(), password.c_str(), &cb, &ctx);
    return Opened{code, Context(ctx)};
}

/* A context opened as the test role with its password; the test fails when it does not open. */
inline Context open_user(const DB_INSTANCE_CALLBACKS& cb = callbacks())
{
    const auto& s = pg_settings();
    Opened o = open_as(s.user, s.password, cb);
    EXPECT_EQ(o.code, 0) << DB_instance_get_xerr(o.ctx.get()).err_msg1;
    return std::move(o.ctx);
}

/* A context of the instance whose catalogue lives in admin_schema, opened as the test role;
 * layers sizes the layer cache. */
inline Context open_instance(const char* admin_schema, int32_t layers = 0)
{
    DB_INSTANCE_CALLBACKS cb = callbacks();
    cb.admin_schema_name = admin_schema;
    cb.layers = layers;
    return open_user(cb);
}

} // namespace zyltest
