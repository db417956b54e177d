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

/* A context of the test role whose admin schema is `schema` (kept alive by the caller). */
inline dbtest::Context open_context(const std::string& schema)
{
    DB_INSTANCE_CALLBACKS cb = dbtest::callbacks();
    cb.admin_schema_name = schema.c_str();
    dbtest::Context ctx = dbtest::open_user(cb);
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
