/*
 * tests/db/sqlserver/dbs_rows_pg_fixture.h
 *    Helpers of the shared-state row tests: contexts opened through the library on an instance
 *    in a schema of the suite's own, the wait for a closed context's sessions to be gone, and the
 *    holder of a connection's liveness lock.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "db/sqlserver/dbinstance_io.h"
#include "tests/db/sqlserver/db_pg_support.h"
#include "tests/db/sqlserver/dbinit_pg_fixture.h"

namespace dbsrows_test {

/* A context of the test role on the instance of `schema` (kept alive by the caller). */
inline dbtest::Context open_context(const std::string& schema)
{
    dbtest::Context ctx = dbtest::open_instance(schema.c_str());
    EXPECT_TRUE(ctx && std::string(ctx->admin_schema) == schema);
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
