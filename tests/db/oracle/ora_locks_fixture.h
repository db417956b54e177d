/*
 * tests/db/oracle/ora_locks_fixture.h
 *    The fixture of the lock-row tests of the second library: an admin schema with the release
 *    table, the shared state's lock and process tables (the columns the shared-state tables
 *    have), the zyl_util, pinfo_util and lock_util packages loaded from the build's home, and
 *    two contexts whose shared sessions hold the liveness keys of connections 101 and 102;
 *    connection 103 is one that nobody keeps alive.
 *
 * NOTES
 *    Each test starts from empty tables (the schemas are dropped before and after it). look()
 *    is a session of the test role outside the library.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "db/common/dbadvisory.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbinit_packages.h"
#include "tests/db/oracle/ora_instance_fixture.h"

namespace oralocks {

constexpr int32_t kIdA = 101;
constexpr int32_t kIdB = 102;
constexpr int32_t kIdDead = 103;

/* The shared state's tables of admin schema s, as the shared-state table creators make them. */
inline std::string state_tables_sql(const std::string& s)
{
    return "CREATE TABLE IF NOT EXISTS " + s +
           ".layer_locks (zyl_id integer NOT NULL, layer_id integer NOT NULL, autolock "
           "varchar(1) NOT NULL, lock_type varchar(1) NOT NULL, minx integer, miny integer, maxx "
           "integer, maxy integer); CREATE TABLE IF NOT EXISTS " +
           s +
           ".state_locks (zyl_id integer NOT NULL, state_id integer NOT NULL, autolock "
           "varchar(1) NOT NULL, lock_type varchar(1) NOT NULL); CREATE TABLE IF NOT EXISTS " +
           s +
           ".table_locks (zyl_id integer NOT NULL, registration_id integer NOT NULL, lock_type "
           "varchar(1) NOT NULL); CREATE TABLE IF NOT EXISTS " +
           s +
           ".object_locks (zyl_id integer NOT NULL, object_id integer NOT NULL, object_type "
           "integer NOT NULL, application_id integer NOT NULL, autolock varchar(1) NOT NULL, "
           "lock_type varchar(1) NOT NULL); CREATE TABLE IF NOT EXISTS " +
           s +
           ".process_information (zyl_id integer NOT NULL, server_id integer NOT NULL, "
           "start_time timestamp(0) NOT NULL, rcount integer NOT NULL, wcount integer NOT NULL, "
           "opcount integer NOT NULL, numlocks integer NOT NULL, fb_partial integer NOT NULL, "
           "fb_count integer NOT NULL, fb_fcount integer NOT NULL, fb_kbytes integer NOT NULL, "
           "owner varchar(30) NOT NULL, direct_connect varchar(1) NOT NULL, CONSTRAINT "
           "process_pk PRIMARY KEY (zyl_id))";
}

/* One statement on the context's shared session; 0 or its code. */
inline int shared_exec(DB_CONTEXT* ctx, const std::string& sql)
{
    DB_SDA sda{};
    int rc = db_sda_init_shared(ctx, &sda);
    if (rc == 0)
        rc = db_sda_prepare_stmt(&sda, sql.c_str());
    if (rc == 0)
        rc = db_sda_execute_stmt(&sda, 1, DB_EXEC_EXACT);
    db_sda_free(&sda);
    return rc == DB_ORA_NO_DATA ? 0 : rc;
}

/* The shared session of ctx takes the liveness key of connection id. */
inline void hold_liveness(DB_CONTEXT* ctx, const std::string& admin, int32_t id)
{
    ASSERT_EQ(shared_exec(ctx, "SELECT pg_catalog.pg_advisory_lock(" +
                                   db_server_key_sql(admin, std::to_string(id)) + ")"),
              0)
        << ctx->error.err_msg1 << " " << ctx->error.err_msg2;
}

class LockRowsTest : public ::testing::Test {
  protected:
    explicit LockRowsTest(const char* admin) : admin_(admin) {}

    void SetUp() override
    {
        drop_schemas();
        oratest::make_instance_schema(look(), admin_);
        oratest::exec(look(), state_tables_sql(admin_));
        a_ = oratest::open_instance(admin_.c_str());
        b_ = oratest::open_instance(admin_.c_str());
        ASSERT_TRUE(a_ && b_);
        const std::string lib = std::string(ZYL_BUILD_HOME_DIR) + "/lib/";
        for (const char* f :
             {"zyl_util.sps", "pinfo_util.sps", "pinfo_util.spb", "lock_util.sps", "lock_util.spb"})
            ASSERT_EQ(db_package_load_file(a(), (lib + f).c_str()), 0)
                << f << ": " << a()->error.err_msg1 << " " << a()->error.err_msg2;
        ASSERT_EQ(db_commit(a()), 0);
        hold_liveness(a(), admin_, kIdA);
        hold_liveness(b(), admin_, kIdB);
    }
    void TearDown() override
    {
        a_.reset();
        b_.reset();
        drop_schemas();
    }
    void drop_schemas()
    {
        oratest::exec(look(), "DROP SCHEMA IF EXISTS " + admin_ +
                                  "_lock_util CASCADE; DROP SCHEMA "
                                  "IF EXISTS " +
                                  admin_ + "_zyl_util CASCADE");
        oratest::drop_schema(look(), admin_);
    }
    /* The main sessions' transactions end first: a scan reads there, and its table locks
     * would hold the TRUNCATE until they commit. */
    void clear_locks()
    {
        db_oci_rollback(a());
        db_oci_rollback(b());
        const std::string s = admin_ + ".";
        oratest::exec(look(), "TRUNCATE " + s + "layer_locks, " + s + "state_locks, " + s +
                                  "table_locks, " + s + "object_locks");
    }
    std::string value(const std::string& sql) { return oratest::exec(look(), sql); }
    int count(const std::string& table, const std::string& where = "true")
    {
        return std::stoi(value("SELECT count(*) FROM " + admin_ + "." + table + " WHERE " + where));
    }

    PGconn* look() { return look_.get(); }
    DB_CONTEXT* a() { return a_.get(); }
    DB_CONTEXT* b() { return b_.get(); }

    std::string admin_;
    oratest::PgConn look_ = oratest::direct();
    oratest::Context a_, b_;
};

} // namespace oralocks
