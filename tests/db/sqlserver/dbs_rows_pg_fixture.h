/*
 * tests/db/sqlserver/dbs_rows_pg_fixture.h
 *    Helpers of the shared-state row tests: contexts opened through the library on an instance
 *    of a schema of the suite's own, and the wait for a closed context's sessions to be gone.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "db/sqlserver/dbinstance_io.h"
#include "tests/db/sqlserver/db_pg_support.h"
#include "tests/db/sqlserver/dbinit_pg_fixture.h"

namespace dbsrows_test {

/* A context of the test role whose admin schema is `schema` (kept alive by the caller).
 * The open looks for the instance's layers table in the schema "zyl" first and refuses one in
 * another schema; when that refusal comes, an empty zyl.zyl_layers is made for the open to find
 * and the schema of the suite is set in the context afterwards. */
inline dbtest::Context open_context(const std::string& schema)
{
    DB_INSTANCE_CALLBACKS cb = dbtest::callbacks();
    cb.admin_schema_name = schema.c_str();
    const auto& s = zyltest::pg_settings();
    DB_CONTEXT* raw = nullptr;
    int code = DB_instance_open(s.database.c_str(), s.user.c_str(), s.password.c_str(), &cb, &raw);
    if (code != 0) {
        DB_instance_close(raw);
        raw = nullptr;
        zyltest::PgConn c = dbtest::direct();
        dbtest::exec(c.get(), "CREATE SCHEMA IF NOT EXISTS zyl; CREATE TABLE IF NOT EXISTS "
                              "zyl.zyl_layers (layer_id integer)");
        code = DB_instance_open(s.database.c_str(), s.user.c_str(), s.password.c_str(), &cb, &raw);
    }
    EXPECT_EQ(code, 0) << DB_instance_get_xerr(raw).err_msg1;
    dbtest::Context ctx(code == 0 ? raw : nullptr);
    if (code != 0)
        DB_instance_close(raw);
    if (ctx)
        std::snprintf(ctx->admin_schema, sizeof ctx->admin_schema, "%s", schema.c_str());
    return ctx;
}

/* Waits until no session holds the liveness lock of connection id (its backend has ended). */
inline void wait_until_dead(PGconn* c, int id)
{
    const std::string sql = "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND "
                            "classid = 90101 AND objid = " + std::to_string(id);
    for (int i = 0; i < 250 && dbinit_test::int_value(c, sql) > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(dbinit_test::int_value(c, sql), 0);
}

/* Backend pid of the session that holds the liveness lock of connection id; 0 for none. */
inline int liveness_holder(PGconn* c, int id)
{
    const std::string v = dbinit_test::value(
        c, "SELECT pid FROM pg_locks WHERE locktype = 'advisory' AND classid = 90101 AND "
           "objid = " + std::to_string(id) + " AND granted");
    return v == "<none>" ? 0 : std::stoi(v);
}

}  // namespace dbsrows_test
