/*
 * tests/db/sqlserver/dbs_rows_pg_fixture.h
 *    Helpers of the shared-state row tests: contexts opened through the library on an instance
 *    in a schema of the suite's own, the wait for a closed context's sessions to be gone, and the
 *    holder of a connection's liveness lock.
 */
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbs_pinfo.h"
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

/* A suite on an instance of its own in `schema`: made before the suite, dropped after it, and
 * emptied of process and lock rows before each test (db_ is the test's look from outside). */
class SharedRowsSuite : public ::testing::Test {
protected:
    static void make_instance(const std::string& schema)
    {
        dbinit_test::PgConn c = dbinit_test::connect();
        dbinit_test::create_instance(c.get(), schema);
    }
    static void drop_instance(const std::string& schema)
    {
        dbinit_test::PgConn c = dbinit_test::connect();
        dbinit_test::exec(c.get(), "DROP SCHEMA IF EXISTS " + schema + " CASCADE");
    }
    void empty_rows(const std::string& schema)
    {
        db_ = dbinit_test::connect();
        const std::string s = schema + ".";
        dbinit_test::exec(db_.get(), "TRUNCATE " + s + "zyl_layer_locks, " + s +
                                         "zyl_state_locks, " + s + "zyl_table_locks, " + s +
                                         "zyl_object_locks, " + s + "zyl_process_information");
    }
    dbinit_test::PgConn db_;
};

/* A SharedRowsSuite with two live connections: ids 1 (a_) and 2 (b_), each a context of its own
 * with its process row, opened before each test. */
class TwoConnectionsSuite : public SharedRowsSuite {
  protected:
    void open_connections(const std::string& schema)
    {
        empty_rows(schema);
        a_ = open_context(schema);
        b_ = open_context(schema);
        ASSERT_TRUE(a_ && b_);
        ASSERT_EQ(DBS_insert_pinfo(a_.get(), 1, getpid(), 0), 0) << a_->error.err_msg1;
        ASSERT_EQ(DBS_insert_pinfo(b_.get(), 2, getpid(), 0), 0) << b_->error.err_msg1;
    }
    dbtest::Context a_, b_;
};

/* Waits until no session holds the liveness lock of connection id of the instance in schema
 * (its backend has ended). */
inline void wait_until_dead(PGconn* c, const std::string& schema, int id)
{
    const std::string sql =
        "SELECT count(*) FROM " + dbinit_test::liveness_lock_rows(schema, std::to_string(id));
    for (int i = 0; i < 250 && dbinit_test::int_value(c, sql) > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(dbinit_test::int_value(c, sql), 0);
}

/* Backend pid of the session that holds the liveness lock of connection id of the instance in
 * schema; 0 for none. */
inline int liveness_holder(PGconn* c, const std::string& schema, int id)
{
    const std::string v = dbinit_test::value(
        c, "SELECT pid FROM " + dbinit_test::liveness_lock_rows(schema, std::to_string(id)) +
               " AND granted");
    return v == "<none>" ? 0 : std::stoi(v);
}

}  // namespace dbsrows_test
