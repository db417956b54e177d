/*
 * tests/client/clconnect_keys_e2e_test.cpp
 *    Logins beside advisory keys that others hold, on every road (direct, native and XDR,
 *    shared memory, modes 2 and 3).
 *
 *    keys:      a second instance of the same database (an admin schema and a zylport of its
 *               own) keeps live servers, numbered from 1 as this instance's are, and a session
 *               of no server holds the keys of the ids this instance draws next, in this
 *               release's form and in the earlier (90101, id); logins of both instances
 *               succeed
 *    listings:  each instance lists its own live connections only: its object locks (the same
 *               object locked in both) with the holder's server, and its listener's process
 *               statistics with that server and none of the other instance's
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/client/client_e2e_fixture.h"
#include "vx.h"
#include "vx_instance.h"
#include "vx_objectlock.h"

namespace {

using cltest::Conn;

constexpr const char* kSchema = "clkeys";
constexpr const char* kInstance = "clkeys_zyl";
constexpr const char* kOtherSchema = "clkeys_other";
constexpr const char* kOtherInstance = "clkeys_other_zyl";
constexpr int32_t kApplication = 4242;

/* This instance on every road, and the other instance of the database through its zylport. */
struct TwoInstances {
    cltest::TwoRoads roads{kSchema, kInstance, cltest::RoadsSetup{false, {}, {}}};
    std::unique_ptr<svre2e::Zylport> other_port;
    TwoInstances()
    {
        svre2e::create_instance(kOtherSchema, kOtherInstance);
        other_port = std::make_unique<svre2e::Zylport>(kOtherInstance, kOtherSchema);
    }
    ~TwoInstances()
    {
        other_port.reset();
        svre2e::run_sql(std::string("DROP SCHEMA IF EXISTS ") + kOtherSchema + " CASCADE");
    }
    VX_CONNECTION open_other() const
    {
        const zyltest::PgSettings& s = zyltest::pg_settings();
        const std::string instance = "port:" + std::to_string(other_port->port());
        VX_CONNECTION c = nullptr;
        VX_ERROR e{};
        EXPECT_EQ(VX_connection_create("127.0.0.1", instance.c_str(), s.database.c_str(),
                                       s.user.c_str(), s.password.c_str(), &e, &c),
                  0)
            << e.err_msg1;
        return c;
    }
};

/* A session of no server, holding advisory keys until it ends. */
struct KeyHolder {
    zyltest::PgConn c{PQconnectdb(zyltest::pg_settings().conninfo().c_str())};
    void hold(const std::string& key) const
    {
        zyltest::PgResult r(PQexec(c.get(), ("SELECT pg_advisory_lock(" + key + ")").c_str()));
        EXPECT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << PQerrorMessage(c.get());
    }
};

/* An object lock record of the test's application; id 0 makes the example that lists them all
 * (a zero matches any). */
struct Locked {
    VX_OBJECTLOCKINFO* p = nullptr;
    explicit Locked(int32_t id = 0)
    {
        EXPECT_EQ(VX_objectlockinfo_create(&p), 0);
        VX_objectlockinfo_set_application_id(p, kApplication);
        VX_objectlockinfo_set_object_type(p, id == 0 ? 0 : 3);
        VX_objectlockinfo_set_object_id(p, id);
    }
    ~Locked() { VX_objectlockinfo_free(p); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

/* The servers' pids of the object locks of the test's application that c lists. */
std::vector<int32_t> lock_holders(VX_CONNECTION c)
{
    Locked example;
    VX_OBJECTLOCKINFO** list = nullptr;
    int32_t count = 0;
    EXPECT_EQ(VX_objectlock_get_list(c, example.p, &list, &count), 0);
    std::vector<int32_t> pids;
    for (int32_t i = 0; i < count; ++i) {
        char owner[32] = "";
        int32_t pid = 0;
        EXPECT_EQ(VX_objectlockinfo_get_owner(list[i], owner, &pid), 0);
        pids.push_back(pid);
    }
    VX_objectlock_free_list(count, list);
    return pids;
}

/* The server pids of a listener's process statistics. */
std::vector<int32_t> statistics_pids(int port)
{
    VX_INSTANCE_STATS* stats = nullptr;
    int32_t count = 0;
    const std::string instance = "port:" + std::to_string(port);
    EXPECT_EQ(VX_instance_get_statistics("127.0.0.1", instance.c_str(), &stats, &count), 0);
    std::vector<int32_t> pids;
    for (int32_t i = 0; i < count; ++i)
        pids.push_back(stats[i].pid);
    VX_instance_free_statistics(stats, count);
    return pids;
}

bool has(const std::vector<int32_t>& list, int32_t v)
{
    return std::find(list.begin(), list.end(), v) != list.end();
}

std::string shown(const std::vector<int32_t>& list)
{
    std::string text;
    for (const int32_t v : list)
        text += std::to_string(v) + " ";
    return text;
}

class HeldKeys : public testing::TestWithParam<std::string> {
  protected:
    static void SetUpTestSuite() { both_ = new TwoInstances(); }
    static void TearDownTestSuite()
    {
        delete both_;
        both_ = nullptr;
    }
    static inline TwoInstances* both_ = nullptr;
};

TEST_P(HeldKeys, LoginsOfBothInstancesSucceedAndEachListsItsOwnConnections)
{
    /* the other instance's live servers, each with an object lock */
    std::vector<std::unique_ptr<Conn>> others;
    for (int i = 0; i < 2; ++i) {
        others.push_back(std::make_unique<Conn>(both_->open_other()));
        ASSERT_NE(others.back()->c, nullptr);
    }
    Locked object(7);
    ASSERT_EQ(VX_objectlock_lock(*others.front(), object.p, VX_OBJECTLOCK_EXCLUSIVE_LOCK), 0);

    /* the ids this instance draws next, held by a session of no server in both forms */
    Conn probe(both_->roads.open(GetParam()));
    ASSERT_NE(probe.c, nullptr);
    const int next = cltest::query_int(std::string("SELECT max(zyl_id) FROM ") + kSchema +
                                       ".zyl_process_information") +
                     1;
    KeyHolder holder;
    for (int id = next; id < next + 3; ++id) {
        const std::string n = std::to_string(id);
        holder.hold("(('" + std::string(kSchema) + "'::regnamespace::oid::bigint << 32) | " + n +
                    ")");
        holder.hold("90101, " + n);
    }

    Conn mine(both_->roads.open(GetParam()));
    ASSERT_NE(mine.c, nullptr);
    EXPECT_GE(cltest::query_int(std::string("SELECT max(zyl_id) FROM ") + kSchema +
                                ".zyl_process_information"),
              next + 3);
    ASSERT_EQ(VX_objectlock_lock(mine, object.p, VX_OBJECTLOCK_EXCLUSIVE_LOCK), 0)
        << "the other instance's lock is no lock of this one";
    Conn another_of_other(both_->open_other());
    ASSERT_NE(another_of_other.c, nullptr) << "a login of the other instance";

    const std::vector<int32_t> mine_listed = lock_holders(mine);
    const std::vector<int32_t> other_listed = lock_holders(*others.back());
    ASSERT_EQ(mine_listed.size(), 1u);
    ASSERT_EQ(other_listed.size(), 1u);
    EXPECT_NE(mine_listed[0], other_listed[0]);
    if (GetParam() == "direct") {
        EXPECT_EQ(mine_listed[0], getpid());
    }

    const std::vector<int32_t> mine_stats = statistics_pids(both_->roads.port().port());
    const std::vector<int32_t> other_stats = statistics_pids(both_->other_port->port());
    const std::string listed = "holders " + std::to_string(mine_listed[0]) + " and " +
                               std::to_string(other_listed[0]) + "; statistics " +
                               shown(mine_stats) + "and " + shown(other_stats);
    EXPECT_TRUE(has(mine_stats, mine_listed[0])) << listed;
    EXPECT_FALSE(has(mine_stats, other_listed[0])) << listed;
    EXPECT_TRUE(has(other_stats, other_listed[0])) << listed;
    EXPECT_FALSE(has(other_stats, mine_listed[0])) << listed;

    EXPECT_EQ(VX_objectlock_free_lock(mine, object.p), 0);
    EXPECT_EQ(VX_objectlock_free_lock(*others.front(), object.p), 0);
}

INSTANTIATE_TEST_SUITE_P(Roads, HeldKeys, testing::ValuesIn(cltest::all_roads()),
                         cltest::road_name);

}  // namespace
