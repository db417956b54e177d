/*
 * tests/db/sqlserver/db_pg_support.h
 *    Helpers of the database-library pg tests: contexts opened as the test role, a direct
 *    libpq connection for set-up and checks, login roles made for a test, and a raster column
 *    record that frees what it holds.
 */
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include "support/pg_handles.h"
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "db/sqlserver/dbinstance_io.h"
#include "geom/qmgeom.h"
#include "support/pgtest_env.h"

namespace dbtest {

using zyltest::PgConn;

struct CloseContext {
    void operator()(DB_CONTEXT* c) const noexcept { DB_instance_close(c); }
};
using Context = std::unique_ptr<DB_CONTEXT, CloseContext>;

/* A raster column record that frees its coordinate reference. */
struct RasterColumnRecord {
    VX_RASCOLINFO r{};
    RasterColumnRecord() = default;
    RasterColumnRecord(const RasterColumnRecord&) = delete;
    RasterColumnRecord& operator=(const RasterColumnRecord&) = delete;
    ~RasterColumnRecord() { QmCoordRefFree(r.coordref); }
};

/* A libpq connection as the test role, for set-up and for looking from outside. */
inline PgConn direct()
{
    PgConn c(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    EXPECT_EQ(PQstatus(c.get()), CONNECTION_OK) << PQerrorMessage(c.get());
    PQclear(PQexec(c.get(), "SET client_min_messages = warning"));
    return c;
}

/* Runs sql on c; returns the first value of the first row ("" when there is none). */
inline std::string exec(PGconn* c, const std::string& sql)
{
    PGresult* r = PQexec(c, sql.c_str());
    const ExecStatusType st = PQresultStatus(r);
    EXPECT_TRUE(st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) << sql << ": "
                                                                  << PQresultErrorMessage(r);
    std::string v = (st == PGRES_TUPLES_OK && PQntuples(r) > 0) ? PQgetvalue(r, 0, 0) : "";
    PQclear(r);
    return v;
}

inline std::string random_password()
{
    std::random_device rd;
    std::string pw = "Pw";
    for (int i = 0; i < 16; ++i)
        pw += "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789"[rd() % 56];
    return pw;
}

/* Keeps the layers cached in ctx as they are. Without the server's change times a cached layer
 * counts as changed whenever the clock's second moves on, and is read again: a test that alters
 * a cached record for a while installs this first, or a slow machine undoes its change. */
inline int32_t unchanging_layer_stamp(void* /*server*/, int32_t /*layer_id*/)
{
    return 1;
}

inline void hold_cached_layers(DB_CONTEXT* ctx)
{
    ctx->callbacks.layer_time_last_modified = unchanging_layer_stamp;
}

/* Makes (or re-passwords) a login role; the test role has CREATEROLE. Another test entry making
 * it at the same time is no failure. */
inline void ensure_login_role(const std::string& name, const std::string& password)
{
    PgConn c = direct();
    exec(c.get(), "DO $$ BEGIN CREATE ROLE \"" + name +
                      "\" LOGIN; EXCEPTION WHEN "
                      "duplicate_object OR unique_violation THEN NULL; END $$");
    exec(c.get(), "ALTER ROLE \"" + name + "\" LOGIN PASSWORD '" + password + "'");
}

/* The password of a login role whose name the system fixes (the administrator "zyl"), which
 * test entries running at once on the cluster share: the same in each of them. */
inline std::string shared_login_password(const std::string& name)
{
    return zyltest::pg_settings().password + "-" + name;
}

inline DB_INSTANCE_CALLBACKS callbacks(const std::string& server_text = "")
{
    DB_INSTANCE_CALLBACKS cb{};
    std::snprintf(cb.server_text, sizeof cb.server_text, "%s", server_text.c_str());
    return cb;
}

/* A context opened as the test role with its password. */
inline Context open_user(const DB_INSTANCE_CALLBACKS& cb = callbacks())
{
    const auto& s = zyltest::pg_settings();
    DB_CONTEXT* ctx = nullptr;
    const int code = DB_instance_open(s.database.c_str(), s.user.c_str(), s.password.c_str(), &cb,
                                      &ctx);
    EXPECT_EQ(code, 0) << DB_instance_get_xerr(ctx).err_msg1;
    return Context(ctx);
}

/* A context of the instance whose system tables live in admin_schema (dbinit_pg_fixture.h
 * create_instance), opened as the test role; layers sizes the layer cache. */
inline Context open_instance(const char* admin_schema, int32_t layers = 0)
{
    DB_INSTANCE_CALLBACKS cb = callbacks();
    cb.admin_schema_name = admin_schema;
    cb.layers = layers;
    return open_user(cb);
}

}  // namespace dbtest
