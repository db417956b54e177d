/*
 * tests/db/oracle/dbansi_pg_support.h
 *    Helpers of the second library's statement-layer pg tests: a context connected as the test
 *    role through the layer's own connect, a direct libpq connection for set-up and for looking
 *    from outside, and a descriptor that frees itself.
 */
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstring>
#include <memory>
#include <string>

#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "support/pg_handles.h"
#include "support/pgtest_env.h"

namespace oratest {

struct CloseContext {
    void operator()(DB_CONTEXT* c) const noexcept
    {
        db_disconnect(c);
        delete c;
    }
};
using Context = std::unique_ptr<DB_CONTEXT, CloseContext>;

/* A context connected as the test role; callbacks (may be null) copied in as an open does. */
inline Context connect(const DB_INSTANCE_CALLBACKS* callbacks = nullptr)
{
    const zyltest::PgSettings& pg = zyltest::pg_settings();
    Context ctx(new DB_CONTEXT());
    if (callbacks != nullptr)
        ctx->callbacks = *callbacks;
    ctx->params.keywords = {"host", "port", "dbname"};
    ctx->params.values = {pg.host, pg.port, pg.database};
    std::strcpy(ctx->admin_schema, "zyl");
    const DB_ORACLE_ERROR e = db_connect(ctx.get(), pg.user.c_str(), pg.password.c_str());
    EXPECT_EQ(e.native, 0) << e.text;
    return ctx;
}

inline zyltest::PgConn direct()
{
    zyltest::PgConn c(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    EXPECT_EQ(PQstatus(c.get()), CONNECTION_OK) << PQerrorMessage(c.get());
    PQclear(PQexec(c.get(), "SET client_min_messages = warning"));
    return c;
}

/* Runs sql on c; the first value of the first row ("" when there is none). */
inline std::string exec(PGconn* c, const std::string& sql)
{
    PGresult* r = PQexec(c, sql.c_str());
    const ExecStatusType st = PQresultStatus(r);
    EXPECT_TRUE(st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK)
        << sql << ": " << PQresultErrorMessage(r);
    std::string v = st == PGRES_TUPLES_OK && PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
    PQclear(r);
    return v;
}

/* A descriptor of a context, freed at the end of its scope. */
struct Sda {
    DB_SDA sda{};
    Sda(DB_CONTEXT* ctx, int32_t binds, int32_t defines)
    {
        db_sda_init(ctx, &sda);
        sda.wanted_binds = binds;
        sda.wanted_defines = defines;
    }
    ~Sda() { db_sda_free(&sda); }
    Sda(const Sda&) = delete;
    Sda& operator=(const Sda&) = delete;
    DB_SDA* operator->() { return &sda; }
    DB_SDA* get() { return &sda; }
};

/* One integer of a one-row query through the layer; -999999 when it fails. */
inline int64_t query_int(DB_CONTEXT* ctx, const char* sql)
{
    Sda s(ctx, 0, 1);
    int64_t v = -999999;
    int16_t ind = 0;
    if (db_sda_prepare_stmt(s.get(), sql) != 0 ||
        db_sda_define_by_pos(s.get(), 1, &v, 8, DB_ORA_INTEGER, &ind, nullptr, nullptr) != 0 ||
        db_sda_execute_stmt(s.get(), 1, DB_EXEC_DEFAULT) != 0)
        return -999999;
    return v;
}

} // namespace oratest
