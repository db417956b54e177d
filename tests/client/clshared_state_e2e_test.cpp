/*
 * tests/client/clshared_state_e2e_test.cpp
 *    A client meets the instance's shared server state, on the database library the program
 *    links, by direct connect and through its listener:
 *
 *    connection: on every road, connect, read the instance's release, configuration and
 *           status and the connection's DBMS kind and properties, disconnect; the next
 *           connection reads the same
 *    libraries: one client process (a program of the client library and the public headers)
 *           holds a direct connection to an instance of each library at once, and each reports
 *           its own kind, release and instance name
 *    locks: two clients take conflicting state and object locks: -49, then the lock once the
 *           holder has disconnected
 *    killed: a server killed by its pid (its listener killed before it, so that no listener
 *           tidies after it) leaves its process row and its locks; the next connection purges
 *           them within a bound, and takes the locks they held
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>

#include <sstream>
#include <string>
#include <vector>

#include "client/clnt.h"
#include "client/clutil.h"
#include "tests/client/client_e2e_fixture.h"
#include "tests/tools/program_run.h"
#include "vx.h"

namespace {

using namespace std::chrono_literals;
using cltest::Conn;
using cltest::road_name;
using svre2e::library;

constexpr const char* kSchema = "h73state";
constexpr const char* kInstance = "h73state_zyl";

/* The first value of a query, as an integer. */
int count_of(const std::string& sql)
{
    return cltest::query_int(sql);
}

/* What a release description names before its build. */
std::string product(const char* desc)
{
    const std::string d(desc);
    return d.substr(0, d.find("Build"));
}

/* A closed child of the base state (a state the locks can name). */
int32_t closed_state(VX_CONNECTION c)
{
    VX_STATEINFO in = nullptr, out = nullptr;
    EXPECT_EQ(VX_stateinfo_create(&in), 0);
    EXPECT_EQ(VX_stateinfo_create(&out), 0);
    in->closing_time = 1;
    EXPECT_EQ(VX_state_create(c, in, VX_BASE_STATE_ID, out), 0);
    const int32_t id = out->state_id;
    VX_stateinfo_free(in);
    VX_stateinfo_free(out);
    EXPECT_EQ(count_of("SELECT count(*) FROM " + svre2e::admin_table(kSchema, "states") +
                       " WHERE state_id = " + std::to_string(id)),
              1)
        << "the new state, seen by another session";
    return id;
}

/* An exclusive lock on the state, sent as the client library sends its state lock (command
   111: the state and the lock kind): the server's code. */
int32_t exclusive_state_lock(VX_CONNECTION c, int32_t state_id)
{
    CHANLSYS* ch = c->channel;
    if (VXS_srvr_command(ch, 111) != 0 || CH_write_long(ch, state_id) != 0 ||
        CH_write_long(ch, VX_STATE_EXCLUSIVE_LOCK) != 0 || CH_flush(ch) != 0)
        return VX_NETWORK_IO_ERROR;
    return clnt_read_code(ch);
}

/* The instance and its roads. */
class Roads : public cltest::TwoRoads {
  public:
    Roads() : TwoRoads(kSchema, kInstance) {}
};

/* A suite over the roads sharing one instance. */
class SharedStateRoads : public cltest::SharedRoadsSuite<Roads> {
  protected:
    /* The instance of the road as the administration calls name it (server, instance). */
    std::pair<const char*, std::string> instance_of_road() const
    {
        if (GetParam() == "direct")
            return {nullptr, std::string("zyl:") + library().word};
        return {"127.0.0.1", "port:" + std::to_string(roads_->zylport(GetParam()).port())};
    }
};

/* The connection's calls, on every road of both libraries. */
class ConnectionE2e : public SharedStateRoads {};

TEST_P(ConnectionE2e, AClientReadsTheReleaseConfigurationStatusAndDbmsAndDisconnects)
{
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "the suite's connection" : "the next connection");
        Conn next(round == 0 ? nullptr : roads_->open(GetParam()));
        VX_CONNECTION c = round == 0 ? c_.c : next.c;
        ASSERT_NE(c, nullptr);
        const VX_RELEASE r = cltest::checked_release(c);
        int32_t kind = 0, properties = 0;
        ASSERT_EQ(VX_connection_get_dbms_info(c, &kind, &properties), 0);
        EXPECT_EQ(kind, library().dbms_kind) << library().name;
        EXPECT_EQ(properties, library().dbms_properties);
        kind = 0;
        ASSERT_EQ(VXS_get_dbms_id(c, &kind), 0);
        EXPECT_EQ(kind, library().dbms_kind) << "from the release text " << r.desc;

        const auto [server, instance] = instance_of_road();
        VX_INSTANCE_STATUS status{};
        ASSERT_EQ(VX_instance_status(server, instance.c_str(), &status), 0);
        EXPECT_EQ(status.release.release, 81100);
        EXPECT_EQ(product(status.release.desc), product(r.desc))
            << "the status names the connection's library";
        EXPECT_EQ(status.system_mode, VX_INSTANCE_ACCEPTING);
        VX_INSTANCE_CONFIG config{};
        ASSERT_EQ(VX_instance_configuration(server, instance.c_str(), &config), 0);
        EXPECT_EQ(config.dbms_id, library().dbms_kind);
        EXPECT_GT(config.max_connections, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, ConnectionE2e,
                         testing::ValuesIn(cltest::roads_on(cltest::kBothLibraries,
                                                            cltest::all_roads(), true)),
                         road_name);

/* Locks of two connections, on direct connect and the native listener road. */
class SharedStateE2e : public SharedStateRoads {
  protected:
    /* A number of this road's own, so that the roads' locks never meet. */
    int32_t road_base() const { return GetParam() == "direct" ? 7300 : 7400; }
};

TEST_P(SharedStateE2e, ConflictingStateAndObjectLocksGiveMinus49UntilTheHolderDisconnects)
{
    const int32_t state = closed_state(c_);
    ASSERT_GT(state, 0);
    cltest::ObjectLockInfo object(road_base() + 1, 2, 5);
    {
        Conn holder(roads_->open(GetParam()));
        ASSERT_NE(holder.c, nullptr);
        ASSERT_EQ(exclusive_state_lock(holder, state), 0);
        ASSERT_EQ(VX_objectlock_lock(holder, object.p, VX_OBJECTLOCK_EXCLUSIVE_LOCK), 0);
        EXPECT_EQ(VX_state_lock(c_, state), VX_LOCK_CONFLICT);
        EXPECT_EQ(VX_objectlock_lock(c_, object.p, VX_OBJECTLOCK_SHARED_LOCK), VX_LOCK_CONFLICT);
        EXPECT_EQ(VX_objectlock_lock(c_, object.p, VX_OBJECTLOCK_EXCLUSIVE_LOCK), VX_LOCK_CONFLICT);
        EXPECT_EQ(exclusive_state_lock(holder, state), 0) << "the holder's own lock again";
    }
    /* a listener's server ends after the client has gone: its locks go with its close */
    EXPECT_TRUE(svrclient::wait_until([&] { return VX_state_lock(c_, state) == 0; }));
    EXPECT_TRUE(svrclient::wait_until(
        [&] { return VX_objectlock_lock(c_, object.p, VX_OBJECTLOCK_EXCLUSIVE_LOCK) == 0; }));
    EXPECT_EQ(VX_state_free_lock(c_, state), 0);
    EXPECT_EQ(VX_objectlock_free_lock(c_, object.p), 0);
}

INSTANTIATE_TEST_SUITE_P(Roads, SharedStateE2e,
                         testing::ValuesIn(cltest::roads_on(cltest::kBothLibraries,
                                                            {"direct", "port"})),
                         road_name);

class SharedStateKilled : public cltest::SharedRoadsSuite<Roads> {
  protected:
    /* The process rows of a server process, and the state and object lock rows of its
       connection id. */
    static int process_rows(pid_t pid)
    {
        return count_of("SELECT count(*) FROM " +
                        svre2e::admin_table(kSchema, "process_information") +
                        " WHERE server_id = " + std::to_string(pid));
    }
    static int zyl_id_of(pid_t pid)
    {
        return count_of("SELECT zyl_id FROM " +
                        svre2e::admin_table(kSchema, "process_information") +
                        " WHERE server_id = " + std::to_string(pid));
    }
    static int lock_rows(int zyl_id)
    {
        const std::string id = std::to_string(zyl_id);
        return count_of(
            "SELECT (SELECT count(*) FROM " + svre2e::admin_table(kSchema, "state_locks") +
            " WHERE zyl_id = " + id + ") + (SELECT count(*) FROM " +
            svre2e::admin_table(kSchema, "object_locks") + " WHERE zyl_id = " + id + ")");
    }
    /* The database sessions of a process (both libraries name them ZYL:<pid>). */
    static int sessions_of(pid_t pid)
    {
        return count_of("SELECT count(*) FROM pg_stat_activity WHERE application_name = 'ZYL:" +
                        std::to_string(pid) + "'");
    }
};

TEST_P(SharedStateKilled, AKilledServersProcessRowAndLocksArePurgedAtTheNextConnection)
{
    const int32_t state = closed_state(c_);
    ASSERT_GT(state, 0);
    cltest::ObjectLockInfo object(7501, 2, 9);
    pid_t worker = 0;
    int zyl_id = 0;
    {
        /* a listener of its own, killed before its server so that it cannot tidy after it */
        svre2e::Zylport listener(std::string(kInstance) + "_killed", kSchema);
        ASSERT_TRUE(listener.started());
        VX_CONNECTION doomed = nullptr;
        VX_ERROR e{};
        const zyltest::PgSettings& s = zyltest::pg_settings();
        const std::string instance = "port:" + std::to_string(listener.port());
        ASSERT_EQ(VX_connection_create("127.0.0.1", instance.c_str(), s.database.c_str(),
                                       s.user.c_str(), s.password.c_str(), &e, &doomed),
                  0)
            << e.err_msg1;
        worker = doomed->server_pid;
        ASSERT_GT(worker, 0);
        ASSERT_EQ(exclusive_state_lock(doomed, state), 0);
        ASSERT_EQ(VX_objectlock_lock(doomed, object.p, VX_OBJECTLOCK_EXCLUSIVE_LOCK), 0);
        ASSERT_EQ(process_rows(worker), 1);
        zyl_id = zyl_id_of(worker);
        ASSERT_EQ(lock_rows(zyl_id), 2);
        EXPECT_EQ(VX_state_lock(c_, state), VX_LOCK_CONFLICT);

        ASSERT_EQ(kill(listener.pid(), SIGKILL), 0);
        listener.wait_end();
        ASSERT_EQ(kill(worker, SIGKILL), 0);
        /* its sessions end with it; its rows stay, which nobody has purged yet */
        ASSERT_TRUE(svrclient::wait_until([&] { return sessions_of(worker) == 0; }));
        EXPECT_EQ(process_rows(worker), 1);
        EXPECT_EQ(lock_rows(zyl_id), 2);
        VX_connection_free(doomed); /* its channel is gone: the handle only */
    }

    Conn next(roads_->open(GetParam()));
    ASSERT_NE(next.c, nullptr);
    /* the next connection's server purges at its open (the second library) or at its first
       conflicting request (the first): the dead server's locks no longer count */
    EXPECT_TRUE(svrclient::wait_until([&] { return VX_state_lock(next, state) == 0; }, 10s));
    EXPECT_TRUE(svrclient::wait_until(
        [&] { return VX_objectlock_lock(next, object.p, VX_OBJECTLOCK_EXCLUSIVE_LOCK) == 0; },
        10s));
    EXPECT_TRUE(svrclient::wait_until([&] { return process_rows(worker) == 0; }, 10s))
        << "the killed server's process row";
    EXPECT_EQ(lock_rows(zyl_id), 0) << "the killed server's locks";
    EXPECT_EQ(VX_state_free_lock(next, state), 0);
    EXPECT_EQ(VX_objectlock_free_lock(next, object.p), 0);
}

INSTANTIATE_TEST_SUITE_P(Port, SharedStateKilled,
                         testing::ValuesIn(cltest::roads_on(cltest::kBothLibraries, {"port"})),
                         road_name);

/* Two instances in the entry's database, one of each library (the other's made through its
   shared object), each dropped after. */
class BothLibraries : public testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        setenv("ZYLHOME", svre2e::home_dir().c_str(), 1);
        svre2e::create_instance(schema(svre2e::Library::first), "h73both_first_zyl",
                                svre2e::Library::first);
        svre2e::create_instance(schema(svre2e::Library::second), "h73both_second_zyl",
                                svre2e::Library::second);
    }
    static void TearDownTestSuite()
    {
        for (svre2e::Library l : {svre2e::Library::first, svre2e::Library::second})
            svre2e::run_sql("DROP SCHEMA IF EXISTS " + schema(l) + " CASCADE");
    }
    static std::string schema(svre2e::Library l)
    {
        return l == svre2e::Library::first ? "h73both_first" : "h73both_second";
    }
};

/* A line of the client program's report: the connection's number, kind, properties, release,
   instance name and description. */
struct Reported {
    int n = -1, kind = 0, properties = 0, release = 0;
    std::string name, desc;
};

Reported parse_report(const std::string& line)
{
    Reported r;
    std::istringstream in(line);
    std::string word;
    in >> r.n >> word >> r.kind >> word >> r.properties >> word >> r.release >> word >> r.name >>
        word;
    std::getline(in >> std::ws, r.desc);
    return r;
}

TEST_F(BothLibraries, OneProcessHoldsADirectConnectionToEachLibraryEachReportingItsOwn)
{
    const zyltest::PgSettings& s = zyltest::pg_settings();
    const svre2e::Library libraries[] = {svre2e::Library::first, svre2e::Library::second};
    std::vector<std::string> args = {ZYL_DIRECT_CONNECTIONS_CLIENT, s.database, s.user, s.password};
    for (const svre2e::Library l : libraries)
        args.push_back(svre2e::direct_instance(schema(l), l));
    const zyltest::Outcome o = zyltest::run_program(
        args, zyltest::environment_with({"ZYLHOME"}, {"ZYLHOME=" + svre2e::home_dir()}));
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    const std::vector<std::string> lines = zyltest::lines_of(o.out);
    ASSERT_EQ(lines.size(), 4u) << o.out;
    /* both open at once, asked in order and then in the reverse order */
    std::string desc[2];
    for (size_t k = 0; k < lines.size(); ++k) {
        const Reported r = parse_report(lines[k]);
        ASSERT_EQ(r.n, k < 2 ? static_cast<int>(k) : static_cast<int>(3 - k)) << lines[k];
        const svre2e::LibraryFacts& facts = svre2e::library_facts(libraries[r.n]);
        SCOPED_TRACE(facts.name);
        EXPECT_EQ(r.kind, facts.dbms_kind);
        EXPECT_EQ(r.properties, facts.dbms_properties);
        EXPECT_EQ(r.release, 81100);
        EXPECT_EQ(r.name, std::string("zyl:") + facts.word);
        EXPECT_NE(r.desc.find("PostgreSQL"), std::string::npos) << r.desc;
        if (k < 2)
            desc[r.n] = r.desc;
        else
            EXPECT_EQ(r.desc, desc[r.n]);
    }
    EXPECT_NE(desc[0], desc[1]) << "one library answered both";
}

} // namespace
