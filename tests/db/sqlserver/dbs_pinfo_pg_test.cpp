/*
 * tests/db/sqlserver/dbs_pinfo_pg_test.cpp
 *    Process-information rows and connection ids through the library, on an instance in the
 *    schema zylt_dbspinfo.
 *
 *    rows:            insert, counters written and read back field by field, find by id and by
 *                     process id, -97 when missing, the scan of all rows
 *    re-registration: the same id again from its own session is success and leaves one sound
 *                     row with one liveness hold; a dead connection's row is replaced; a live
 *                     connection's row of another session is refused and stays as it was
 *    delete:          removes the connection's locks of all kinds and its liveness lock
 *    connection ids:  distinct ids from the CONNECTIONS generator
 *    start time:      right with the process and the database session in different zones
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>

#include "db/sqlserver/dbs_lock.h"
#include "db/sqlserver/dbs_pinfo.h"
#include "tests/db/sqlserver/dbs_rows_pg_fixture.h"
#include "vx_codes.h"

namespace {

using dbinit_test::exec;
using dbinit_test::int_value;
using dbinit_test::PgConn;
using dbinit_test::value;

const std::string S = "zylt_dbspinfo";
const ENVELOPE kArea = {10, 20, 30, 40};

class DbsPinfoPg : public dbsrows_test::SharedRowsSuite {
protected:
    static void SetUpTestSuite() { make_instance(S); }
    static void TearDownTestSuite() { drop_instance(S); }
    void SetUp() override
    {
        empty_rows(S);
        a_ = dbsrows_test::open_context(S);
        ASSERT_TRUE(a_);
    }
    int count(const std::string& table, const std::string& where = "true")
    {
        return int_value(db_.get(), "SELECT count(*) FROM " + S + "." + table + " WHERE " + where);
    }
    std::string pinfo(int id, const std::string& columns)
    {
        return value(db_.get(), "SELECT " + columns + " FROM " + S +
                                    ".zyl_process_information WHERE zyl_id = " +
                                    std::to_string(id));
    }
    dbtest::Context a_;
};

TEST_F(DbsPinfoPg, CountersAreWrittenAndReadBackFieldByField)
{
    const std::time_t before = std::time(nullptr);
    ASSERT_EQ(DBS_insert_pinfo(a_.get(), 11, 4711, 0), 0) << a_->error.err_msg1;
    EXPECT_EQ(pinfo(11, "server_id || direct_connect || rcount || fb_kbytes || "
                        "(spid <> pg_backend_pid())::text"),
              "4711F00true");
    SM_PINFO p{};
    p.zyl_id = 11;
    p.rcount = 1;
    p.wcount = 2;
    p.opcount = 4;
    p.numlocks = 5;
    p.fb_partial = 6;
    p.fb_count = 3;
    p.fb_fcount = 7;
    p.fb_kbytes = 8;
    ASSERT_EQ(DBS_pinfo_update(a_.get(), &p), 0) << a_->error.err_msg1;
    EXPECT_NE(a_->kept_pinfo_update, nullptr);
    SM_PINFO got;
    std::memset(&got, 0x5a, sizeof got);
    ASSERT_EQ(DBS_pinfo_find(a_.get(), 11, &got), 0) << a_->error.err_msg1;
    EXPECT_EQ(got.zyl_id, 11);
    EXPECT_EQ(got.server_id, 4711);
    EXPECT_EQ(got.rcount, 1);
    EXPECT_EQ(got.wcount, 2);
    EXPECT_EQ(got.opcount, 4);
    EXPECT_EQ(got.numlocks, 5);
    EXPECT_EQ(got.fb_partial, 6);
    EXPECT_EQ(got.fb_count, 3);
    EXPECT_EQ(got.fb_fcount, 7);
    EXPECT_EQ(got.fb_kbytes, 8);
    EXPECT_STREQ(got.owner, value(db_.get(), "SELECT upper(session_user)").c_str());
    EXPECT_GE(got.start_time, before - 2);
    EXPECT_LE(got.start_time, std::time(nullptr) + 2);

    SM_PINFO by_server{};
    ASSERT_EQ(DBS_pinfo_find_by_server(a_.get(), 4711, &by_server), 0);
    EXPECT_EQ(by_server.zyl_id, 11);
    EXPECT_EQ(by_server.fb_fcount, 7);
    EXPECT_EQ(DBS_pinfo_find(a_.get(), 12, &got), VX_INVALID_SERVER_PID);
    EXPECT_EQ(DBS_pinfo_find_by_server(a_.get(), 4712, &got), VX_INVALID_SERVER_PID);
}

// Sets an environment variable for the life of the guard (and the process's zone from TZ).
struct ZoneGuard {
    std::string name, old;
    bool had;
    ZoneGuard(const char* n, const char* value) : name(n)
    {
        const char* v = std::getenv(n);
        had = v != nullptr;
        old = had ? v : "";
        setenv(n, value, 1);
        tzset();
    }
    ~ZoneGuard()
    {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
        tzset();
    }
};

TEST_F(DbsPinfoPg, StartTimeIsRightWhenProcessAndSessionZonesDiffer)
{
    ZoneGuard process("TZ", "America/New_York");
    ZoneGuard session("PGTZ", "Asia/Tokyo");
    dbtest::Context ctx = dbsrows_test::open_context(S);
    ASSERT_TRUE(ctx);
    const std::time_t before = std::time(nullptr);
    ASSERT_EQ(DBS_insert_pinfo(ctx.get(), 21, 4721, 0), 0) << ctx->error.err_msg1;
    SM_PINFO got{};
    ASSERT_EQ(DBS_pinfo_find(ctx.get(), 21, &got), 0) << ctx->error.err_msg1;
    EXPECT_GE(got.start_time, before - 2);
    EXPECT_LE(got.start_time, std::time(nullptr) + 2);
}

TEST_F(DbsPinfoPg, ScanDeliversEveryRow)
{
    dbtest::Context b = dbsrows_test::open_context(S);
    ASSERT_TRUE(b);
    ASSERT_EQ(DBS_insert_pinfo(a_.get(), 21, 100, 0), 0);
    ASSERT_EQ(DBS_insert_pinfo(b.get(), 22, 200, 1), 0);
    std::set<int> ids;
    SM_PINFO p;
    DBS_SCAN* scan = nullptr;
    int code = DBS_select_pinfo(a_.get(), 1, &p, &scan);
    while (code == 0) {
        ids.insert(p.zyl_id);
        EXPECT_EQ(p.server_id, p.zyl_id == 21 ? 100 : 200);
        code = DBS_select_pinfo(a_.get(), 2, &p, &scan);
    }
    EXPECT_EQ(code, VX_STREAM_FINISHED);
    EXPECT_EQ(ids, (std::set<int>{21, 22}));
    EXPECT_EQ(scan, nullptr);
    EXPECT_EQ(DBS_select_pinfo(a_.get(), 2, &p, &scan), VX_OUT_OF_CONTEXT);
    ASSERT_EQ(DBS_select_pinfo(a_.get(), 1, &p, &scan), 0);
    EXPECT_EQ(DBS_select_pinfo(a_.get(), 3, nullptr, &scan), 0);
    EXPECT_EQ(scan, nullptr);
}

TEST_F(DbsPinfoPg, SecondRegistrationOfTheSameIdLeavesOneSoundRow)
{
    ASSERT_EQ(DBS_insert_pinfo(a_.get(), 31, 100, 0), 0);
    const std::string spid = pinfo(31, "spid");
    ASSERT_EQ(DBS_add_layer_lock(a_.get(), 31, 7, 1, kArea), 0);
    ASSERT_EQ(DBS_insert_pinfo(a_.get(), 31, 101, 1), 0) << a_->error.err_msg1;
    EXPECT_EQ(count("zyl_process_information"), 1);
    EXPECT_EQ(pinfo(31, "spid"), spid);
    EXPECT_EQ(pinfo(31, "server_id || direct_connect"), "101Y");
    EXPECT_EQ(dbsrows_test::liveness_holder(db_.get(), S, 31), std::stoi(spid));
    EXPECT_EQ(count("zyl_layer_locks", "zyl_id = 31"), 1);  // the live connection keeps its lock
    // One hold of the liveness lock: the delete releases it.
    ASSERT_EQ(DBS_delete_pinfo(a_.get(), 31), 0);
    EXPECT_EQ(dbsrows_test::liveness_holder(db_.get(), S, 31), 0);
    EXPECT_EQ(count("zyl_process_information"), 0);
}

TEST_F(DbsPinfoPg, RegistrationReplacesTheRowOfADeadConnection)
{
    // A row left by a connection whose session is gone: another spid, another process id.
    exec(db_.get(), "INSERT INTO " + S + ".zyl_process_information VALUES (41, 999999, 1, "
                    "localtimestamp, 9,9,9,9,9,9,9,9, 'SOMEONE', 'F'); INSERT INTO " + S +
                    ".zyl_table_locks VALUES (41, 1, 'E')");
    ASSERT_EQ(DBS_insert_pinfo(a_.get(), 41, 4242, 0), 0) << a_->error.err_msg1;
    EXPECT_EQ(pinfo(41, "server_id || ',' || rcount || ',' || owner"),
              "4242,0," + value(db_.get(), "SELECT upper(session_user)"));
    const int spid = std::stoi(pinfo(41, "spid"));
    EXPECT_NE(spid, 999999);
    EXPECT_EQ(dbsrows_test::liveness_holder(db_.get(), S, 41), spid);
    EXPECT_EQ(count("zyl_table_locks", "zyl_id = 41"), 0);  // the dead connection's lock
}

TEST_F(DbsPinfoPg, LiveConnectionOfAnotherSessionIsNotTakenOver)
{
    dbtest::Context b = dbsrows_test::open_context(S);
    ASSERT_TRUE(b);
    ASSERT_EQ(DBS_insert_pinfo(a_.get(), 51, 100, 0), 0);
    ASSERT_EQ(DBS_add_state_lock(a_.get(), 51, 5, 3), 0);
    const std::string before = pinfo(51, "spid || ',' || server_id");
    EXPECT_EQ(DBS_insert_pinfo(b.get(), 51, 200, 0), VX_DBMS_ERROR);
    EXPECT_EQ(pinfo(51, "spid || ',' || server_id"), before);
    EXPECT_EQ(count("zyl_state_locks", "zyl_id = 51"), 1);
    EXPECT_EQ(DBS_add_state_lock(b.get(), 52, 5, 3), VX_LOCK_CONFLICT);
}

TEST_F(DbsPinfoPg, DeleteRemovesTheConnectionsLocksOfEveryKind)
{
    ASSERT_EQ(DBS_insert_pinfo(a_.get(), 61, 100, 0), 0);
    const SM_OBJECT_LOCK object = {61, 4, 1, 1, 0};
    ASSERT_EQ(DBS_add_layer_lock(a_.get(), 61, 7, 3, kArea), 0);
    ASSERT_EQ(DBS_add_state_lock(a_.get(), 61, 5, 2), 0);
    ASSERT_EQ(DBS_add_table_lock(a_.get(), 61, 9, 1), 0);
    ASSERT_EQ(DBS_add_object_lock(a_.get(), &object, 1), 0);
    exec(db_.get(), "INSERT INTO " + S + ".zyl_table_locks VALUES (62, 9, 'S')");
    ASSERT_EQ(DBS_delete_pinfo(a_.get(), 61), 0) << a_->error.err_msg1;
    EXPECT_EQ(count("zyl_process_information"), 0);
    EXPECT_EQ(count("zyl_layer_locks") + count("zyl_state_locks") + count("zyl_object_locks"), 0);
    EXPECT_EQ(count("zyl_table_locks"), 1);  // another connection's lock stays
    EXPECT_EQ(dbsrows_test::liveness_holder(db_.get(), S, 61), 0);
}

TEST_F(DbsPinfoPg, ConnectionIdsAreDistinct)
{
    dbtest::Context b = dbsrows_test::open_context(S);
    ASSERT_TRUE(b);
    std::set<int32_t> ids;
    for (int i = 0; i < 5; ++i) {
        const int32_t x = DBS_zyl_id_get(a_.get()), y = DBS_zyl_id_get(b.get());
        ASSERT_GT(x, 0) << a_->error.err_msg1;
        ASSERT_GT(y, 0) << b->error.err_msg1;
        ids.insert(x);
        ids.insert(y);
    }
    EXPECT_EQ(ids.size(), 10u);
}

}  // namespace
