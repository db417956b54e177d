/*
 * tests/client/clserver_rows_e2e_test.cpp
 *    What an ended server leaves in the shared state while its listener runs on: nothing. On
 *    every listener road (the socket handed over, native and XDR; shared memory; the server's
 *    own port by modes 2 and 3) a client takes an object lock, then
 *      frees its connection: the server's process row is gone once the listener has seen the
 *          server end;
 *      has its server killed: the process row and the lock of its connection id are gone too.
 *    The listener runs on through both, and a new connection is served.
 */
#include <signal.h>

#include <string>

#include "client/clnt.h"
#include "tests/client/client_e2e_fixture.h"
#include "vx.h"

namespace {

constexpr const char* kSchema = "srvrowse2e";

// Rows of a system table of the instance for a condition.
int rows_of(const std::string& table, const std::string& condition)
{
    return cltest::query_int("SELECT count(*) FROM " + std::string(kSchema) + "." + table +
                             " WHERE " + condition);
}

int process_rows(int32_t server_pid)
{
    return rows_of("zyl_process_information", "server_id = " + std::to_string(server_pid));
}

int object_locks_of(int32_t server_pid)
{
    return rows_of("zyl_object_locks", "zyl_id IN (SELECT zyl_id FROM " + std::string(kSchema) +
                                           ".zyl_process_information WHERE server_id = " +
                                           std::to_string(server_pid) + ")");
}

int all_object_locks()
{
    return rows_of("zyl_object_locks", "true");
}

// An exclusive object lock of the connection (application 1, type 7, id 68).
void lock_an_object(VX_CONNECTION c)
{
    VX_OBJECTLOCKINFO* lock = nullptr;
    ASSERT_EQ(VX_objectlockinfo_create(&lock), 0);
    VX_objectlockinfo_set_object_type(lock, 7);
    VX_objectlockinfo_set_object_id(lock, 68);
    EXPECT_EQ(VX_objectlock_lock(c, lock, VX_OBJECTLOCK_EXCLUSIVE_LOCK), 0);
    VX_objectlockinfo_free(lock);
}

class ServerRowsE2e : public testing::TestWithParam<std::string> {
  protected:
    static void SetUpTestSuite()
    {
        roads_ = new cltest::TwoRoads(kSchema, std::string(kSchema) + "_zyl");
    }
    static void TearDownTestSuite()
    {
        delete roads_;
        roads_ = nullptr;
    }
    static svre2e::Zylport& port() { return roads_->zylport(GetParam()); }
    // A connection on the test's road holding an object lock; its server's pid.
    int32_t open_with_lock(cltest::Conn* c) const
    {
        c->c = roads_->open(GetParam());
        EXPECT_NE(c->c, nullptr);
        if (c->c == nullptr)
            return -1;
        lock_an_object(c->c);
        const int32_t pid = c->c->server_pid;
        EXPECT_EQ(process_rows(pid), 1);
        EXPECT_EQ(object_locks_of(pid), 1);
        return pid;
    }

    static inline cltest::TwoRoads* roads_ = nullptr;
};

TEST_P(ServerRowsE2e, AServerWhoseClientDisconnectedLeavesNoProcessRow)
{
    int32_t pid = -1;
    {
        cltest::Conn c;
        pid = open_with_lock(&c);
        ASSERT_GT(pid, 0);
    }
    EXPECT_EQ(port().server_status(pid), 0);
    EXPECT_TRUE(svrclient::wait_until([&] { return process_rows(pid) == 0; }))
        << "the process row of the ended server is left";
    EXPECT_EQ(all_object_locks(), 0);
    cltest::Conn next(roads_->open(GetParam()));
    EXPECT_NE(next.c, nullptr) << "the listener serves on";
}

TEST_P(ServerRowsE2e, AKilledServerLeavesNeitherItsProcessRowNorItsLocks)
{
    cltest::Conn c;
    const int32_t pid = open_with_lock(&c);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    EXPECT_EQ(port().server_status(pid), 128 + SIGKILL);
    EXPECT_TRUE(svrclient::wait_until([&] { return process_rows(pid) == 0; }))
        << "the process row of the killed server is left";
    EXPECT_EQ(all_object_locks(), 0) << "the killed server's lock is left";
    cltest::Conn next(roads_->open(GetParam()));
    ASSERT_NE(next.c, nullptr) << "the listener serves on";
    lock_an_object(next.c); /* the killed server's lock is no longer in the way */
}

INSTANTIATE_TEST_SUITE_P(ListenerRoads, ServerRowsE2e,
                         testing::Values("native", "xdr", "shm", "mode2", "mode3"),
                         cltest::road_name);

} // namespace
