/*
 * tests/client/clconnect_e2e_test.cpp
 *    The public connection calls against servers started by zylport and in process.
 *
 *    roads: the same calls through the listener (socket, shared memory) and by direct connect:
 *           release, server name, DBMS facts, server time, database list, transactions
 *    refusals: a wrong password -9 and a missing database -162 with PostgreSQL's text (both
 *           roads; the first library: the second's database text is a character set),
 *           unknown instance -102, no listener -101, no server library -106, items naming
 *           ZYLHOME / PATH / LD_* -66
 *    handles: a freed handle -92, -5 after the last; direct connections leave no error log open
 *    policies: 8 threads x 1,000 calls under each concurrency policy
 *    locks: zylport lists the layer, state, table and object locks of the shared state with
 *           their server's process id; no version locks
 *    generations: a listener answering with length 1 is asked again as release 3020
 *    dbtune: -25 for a user who is not the administrator (both roads); export and import by the
 *           administrator (the login owning the admin schema), the failing entry of a bad file,
 *           names outside etc; an import inside a user transaction: unseen by a second session
 *           until the commit, dropped by a rollback
 */
#include "tests/client/client_e2e_fixture.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <ctime>
#include <strings.h>

#include "client/clnt.h"
#include "client/clutil.h"
#include "tests/comm/conn_fake_listener.h"
#include "vx.h"

namespace {

using namespace svre2e;
using svrclient::free_port;

constexpr const char* kSchema = "cle2e";
constexpr const char* kInstance = "cle2e_zyl";

class ClientE2e : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // the tests import and export the storage keywords themselves
        roads_ = new cltest::TwoRoads(kSchema, kInstance, {.dbtune = false});
    }
    static void TearDownTestSuite()
    {
        delete roads_;
        roads_ = nullptr;
    }
    void SetUp() override { setenv("ZYLHOME", home().c_str(), 1); }

    static Zylport& port() { return roads_->port(); }
    static const std::string& home() { return roads_->home(); }
    static std::string listener_instance() { return "port:" + std::to_string(port().port()); }
    static std::string direct_instance() { return svre2e::direct_instance(kSchema); }
    // Connects through the listener (server "127.0.0.1": a socket; the host's own name: shared
    // memory) or in process.
    static int32_t connect(const std::string& road, VX_CONNECTION* c, VX_ERROR* e,
                           const std::string& password = zyltest::pg_settings().password,
                           const std::string& user = zyltest::pg_settings().user)
    {
        const zyltest::PgSettings& s = zyltest::pg_settings();
        char host[256] = "";
        gethostname(host, sizeof host);
        const bool direct = road == "direct";
        const std::string server = road == "shared" ? host : "127.0.0.1";
        const std::string instance = direct ? direct_instance() : listener_instance();
        return VX_connection_create(direct ? nullptr : server.c_str(), instance.c_str(),
                                    s.database.c_str(), user.c_str(), password.c_str(), e, c);
    }
    static inline cltest::TwoRoads* roads_ = nullptr;
};

TEST_F(ClientE2e, EveryRoadAnswersTheSameCalls)
{
    for (const std::string road : {"socket", "shared", "direct"}) {
        SCOPED_TRACE(road);
        VX_CONNECTION c = nullptr;
        VX_ERROR e{};
        ASSERT_EQ(connect(road, &c, &e), 0) << e.err_msg1;
        ASSERT_NE(c, nullptr);
        const VX_RELEASE r = cltest::checked_release(c);
        char name[VX_NAME_LENGTH] = "";
        EXPECT_EQ(VX_connection_get_instance_name(c, name), 0);
        EXPECT_EQ(name,
                  road == "direct" ? std::string("zyl:") + library().word : listener_instance());
        int32_t kind = 0, properties = 0;
        EXPECT_EQ(VX_connection_get_dbms_info(c, &kind, &properties), 0);
        EXPECT_EQ(kind, library().dbms_kind);
        EXPECT_EQ(properties, library().dbms_properties);
        kind = 0;
        EXPECT_EQ(VXS_get_dbms_id(c, &kind), 0);
        EXPECT_EQ(kind, library().dbms_kind) << "from the release text " << r.desc;
        const time_t now = std::time(nullptr);
        const time_t server_time = VX_connection_get_server_time(c);
        EXPECT_LE(std::labs(static_cast<long>(server_time - now)), 60L);
        int32_t count = 0;
        char** names = nullptr;
        EXPECT_EQ(VX_database_list(c, &count, &names), 0);
        if (library().has_databases) {
            ASSERT_GE(count, 1);
            EXPECT_STREQ(names[0], zyltest::pg_settings().database.c_str());
            VX_database_free_list(count, names);
            EXPECT_EQ(VX_database_use(c, zyltest::pg_settings().database.c_str()), 0);
        } else {
            EXPECT_EQ(count, 0);
            VX_database_free_list(count, names);
            EXPECT_EQ(VX_database_use(c, zyltest::pg_settings().database.c_str()),
                      VX_DBMS_NOT_SUPPORTED);
        }
        char function[VX_NAME_LENGTH] = "";
        EXPECT_EQ(VX_connection_get_sql_info(c, 0, function), 0);
        EXPECT_STREQ(function, "UPPER");
        EXPECT_EQ(VX_connection_get_sql_info(c, 57, function), -1009);
        char** keywords = nullptr;
        EXPECT_EQ(VX_connection_get_keyword_info(c, &count, &keywords), 0);
        EXPECT_GT(count, 10);
        VX_connection_free_keyword_info(count, keywords);
        char user[VX_NAME_LENGTH] = "";
        EXPECT_EQ(VX_connection_get_user_name(c, user), 0);
        EXPECT_EQ(strcasecmp(user, zyltest::pg_settings().user.c_str()), 0) << user;
        EXPECT_EQ(VX_connection_get_zyldba_name(c, user), 0);
        EXPECT_STRNE(user, "");
        char text[512] = "";
        EXPECT_EQ(VX_connection_get_error_string(c, VX_BAD_LOGIN_USER, text), 0);
        EXPECT_STREQ(text, "Bad login user");
        setenv("ZYL_LANG", "xx", 1);
        EXPECT_EQ(VX_connection_get_error_string(c, VX_BAD_LOGIN_USER, text), -1011);
        EXPECT_STREQ(text, "Bad login user") << "the local text when the server has none";
        unsetenv("ZYL_LANG");
        EXPECT_EQ(VX_error_get_string(-999, text), VX_INVALID_PARAM_VALUE);
        const int32_t ids[2] = {1001, 1001};
        EXPECT_EQ(VX_connection_set_application_ids(c, ids, 2), 0);
        const int32_t wrong[1] = {7};
        EXPECT_EQ(VX_connection_set_application_ids(c, wrong, 1), -501);
        EXPECT_EQ(VX_connection_start_transaction(c), 0);
        EXPECT_EQ(VX_connection_start_transaction(c), VX_TRANS_IN_PROGRESS);
        VX_ERROR ext{};
        EXPECT_EQ(VX_connection_get_ext_error(c, &ext), 0);
        EXPECT_EQ(ext.zyl_error, VX_TRANS_IN_PROGRESS);
        EXPECT_STRNE(ext.err_msg1, "");
        EXPECT_EQ(VX_connection_commit_transaction(c), 0);
        EXPECT_EQ(VX_connection_get_ext_error(c, &ext), 0);
        EXPECT_EQ(ext.zyl_error, 0) << "a successful call leaves an empty record";
        EXPECT_EQ(VX_connection_start_transaction(c), 0);
        EXPECT_EQ(VX_connection_rollback_transaction(c), 0);
        EXPECT_EQ(VX_connection_set_transaction_autocommit(c, -1), VX_INVALID_PARAM_VALUE);
        EXPECT_EQ(VX_connection_set_transaction_autocommit(c, 100), 0);
        VX_connection_free(c);
    }
}

// The descriptors of this process open on the error log.
int errlog_descriptors()
{
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const auto target = std::filesystem::read_symlink(entry.path(), ec);
        if (!ec && target.filename() == "zyl.errlog")
            ++n;
    }
    return n;
}

TEST_F(ClientE2e, DirectConnectionsLeaveNoErrorLogOpen)
{
    const int before = errlog_descriptors();
    for (int i = 0; i < 3; ++i) {
        VX_CONNECTION c = nullptr;
        VX_ERROR e{};
        ASSERT_EQ(connect("direct", &c, &e), 0) << e.err_msg1;
        EXPECT_EQ(errlog_descriptors(), before + 1) << "the running server's log";
        VX_connection_free(c); /* joins the server's thread */
    }
    EXPECT_EQ(errlog_descriptors(), before);
}

TEST_F(ClientE2e, AWrongPasswordGivesMinus9WithThePostgreSQLText)
{
    for (const std::string road : {"socket", "direct"}) {
        SCOPED_TRACE(road);
        VX_CONNECTION c = reinterpret_cast<VX_CONNECTION>(1);
        VX_ERROR e{};
        EXPECT_EQ(connect(road, &c, &e, "not the password"), VX_BAD_LOGIN_USER);
        EXPECT_EQ(c, nullptr);
        EXPECT_EQ(e.zyl_error, VX_BAD_LOGIN_USER);
        EXPECT_NE(std::strstr(e.err_msg1, "password authentication failed"), nullptr)
            << e.err_msg1;
    }
}

TEST_F(ClientE2e, AMissingDatabaseGivesMinus162WithThePostgreSQLTextNamingIt)
{
    if (!library().has_databases)
        GTEST_SKIP() << "the second library's database text names a character set";
    const zyltest::PgSettings& s = zyltest::pg_settings();
    for (const std::string road : {"socket", "direct"}) {
        SCOPED_TRACE(road);
        const bool direct = road == "direct";
        VX_CONNECTION c = reinterpret_cast<VX_CONNECTION>(1);
        VX_ERROR e{};
        EXPECT_EQ(VX_connection_create(direct ? nullptr : "127.0.0.1",
                                       direct ? direct_instance().c_str()
                                              : listener_instance().c_str(),
                                       "cle2e_no_such_db", s.user.c_str(), s.password.c_str(),
                                       &e, &c),
                  VX_INVALID_DATABASE);
        EXPECT_EQ(c, nullptr);
        EXPECT_NE(std::strstr(e.err_msg1, "database \"cle2e_no_such_db\" does not exist"),
                  nullptr)
            << e.err_msg1;
    }
}

TEST_F(ClientE2e, RefusalsGiveTheirCodes)
{
    const zyltest::PgSettings& s = zyltest::pg_settings();
    VX_CONNECTION c = nullptr;
    VX_ERROR e{};
    EXPECT_EQ(VX_connection_create("127.0.0.1", "cle2e_no_such_instance", s.database.c_str(),
                                   s.user.c_str(), s.password.c_str(), &e, &c),
              VX_SERVICE_NOT_FOUND);
    EXPECT_EQ(e.zyl_error, VX_SERVICE_NOT_FOUND);
    const std::string nobody = "port:" + std::to_string(free_port());
    EXPECT_EQ(VX_connection_create("127.0.0.1", nobody.c_str(), s.database.c_str(),
                                   s.user.c_str(), s.password.c_str(), &e, &c),
              VX_ZYL_NOT_RUNNING);
    for (const char* item : {";ZYLHOME=/tmp", ";PATH=/tmp", ";LD_PRELOAD=/tmp/x.so"}) {
        const std::string instance = std::string("zyl:") + library().word + ":" + item;
        EXPECT_EQ(VX_connection_create(nullptr, instance.c_str(), s.database.c_str(),
                                       s.user.c_str(), s.password.c_str(), &e, &c),
                  VX_INVALID_PARAM_VALUE)
            << item;
    }
    EXPECT_EQ(VX_connection_create(nullptr, "zyl::x", nullptr, nullptr, nullptr, &e, &c),
              VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(VX_connection_create(nullptr, "zyl:sybase:x", nullptr, nullptr, nullptr, &e, &c),
              VX_NOT_IMPLEMENTED);
    char empty_home[] = "/tmp/cle2e_home_XXXXXX";
    ASSERT_NE(mkdtemp(empty_home), nullptr);
    setenv("ZYLHOME", empty_home, 1);
    EXPECT_EQ(VX_connection_create(nullptr, direct_instance().c_str(), s.database.c_str(),
                                   s.user.c_str(), s.password.c_str(), &e, &c),
              VX_INVALID_ZYLHOME);
    rmdir(empty_home);
    EXPECT_EQ(c, nullptr);
}

TEST_F(ClientE2e, AFreedHandleGivesMinus92AndNoConnectionMinus5)
{
    VX_CONNECTION kept = nullptr, freed = nullptr;
    VX_ERROR e{};
    ASSERT_EQ(connect("socket", &kept, &e), 0) << e.err_msg1;
    ASSERT_EQ(connect("direct", &freed, &e), 0) << e.err_msg1;
    VX_connection_free(freed);
    VX_RELEASE r{};
    EXPECT_EQ(VX_connection_get_release(freed, &r), VX_BAD_CONNECTION);
    EXPECT_EQ(VX_connection_start_transaction(freed), VX_BAD_CONNECTION);
    VX_connection_free(freed); // a second free does nothing
    EXPECT_EQ(VX_connection_get_release(kept, &r), 0);
    VX_connection_free(kept);
    EXPECT_EQ(VX_connection_get_release(kept, &r), VX_ZYL_NOT_STARTED);
    EXPECT_EQ(VXS_any_connections(), VX_ZYL_NOT_STARTED);
}

// 8 threads x 1,000 calls on one connection under each policy.
TEST_F(ClientE2e, EightThreadsUnderEachPolicyGetThePolicysResults)
{
    VX_CONNECTION c = nullptr;
    VX_ERROR e{};
    ASSERT_EQ(connect("socket", &c, &e), 0) << e.err_msg1;
    constexpr int kThreads = 8, kCalls = 1000;
    struct Counts {
        std::atomic<int> ok{0}, locked{0}, in_use{0}, other{0};
    };
    auto run = [&](Counts* n, bool server_calls) {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, n] {
                for (int i = 0; i < kCalls; ++i) {
                    VX_RELEASE r{};
                    const time_t t = server_calls ? VX_connection_get_server_time(c) : 0;
                    const int32_t code = server_calls ? (t < 0 ? static_cast<int32_t>(t) : 0)
                                                      : VX_connection_get_release(c, &r);
                    (code == 0                      ? n->ok
                     : code == VX_CONNECTION_LOCKED ? n->locked
                     : code == VX_CONNECTION_IN_USE ? n->in_use
                                                    : n->other)++;
                }
            });
        for (std::thread& t : threads)
            t.join();
    };
    {
        SCOPED_TRACE("policy 0: local calls only, the program serialises the channel");
        Counts n;
        run(&n, false);
        EXPECT_EQ(n.ok.load(), kThreads * kCalls);
    }
    {
        SCOPED_TRACE("policy 3: every call waits its turn");
        ASSERT_EQ(VX_connection_set_concurrency(c, VX_LOCK_POLICY), 0);
        EXPECT_EQ(VX_connection_set_concurrency(c, VX_LOCK_POLICY), 0);
        Counts n;
        run(&n, true);
        EXPECT_EQ(n.ok.load(), kThreads * kCalls);
        EXPECT_EQ(n.other.load(), 0);
    }
    {
        SCOPED_TRACE("policy 2: a busy connection refuses at once");
        ASSERT_EQ(VX_connection_set_concurrency(c, VX_TRYLOCK_POLICY), 0);
        Counts n;
        run(&n, true);
        EXPECT_EQ(n.ok.load() + n.in_use.load(), kThreads * kCalls);
        EXPECT_GT(n.ok.load(), 0);
        EXPECT_EQ(n.other.load(), 0);
    }
    {
        SCOPED_TRACE("policy 1: only the owner may call");
        ASSERT_EQ(VX_connection_set_concurrency(c, VX_ONE_THREAD_POLICY), 0);
        Counts n;
        run(&n, false);
        EXPECT_EQ(n.locked.load(), kThreads * kCalls);
        VX_RELEASE r{};
        EXPECT_EQ(VX_connection_get_release(c, &r), 0);
    }
    {
        SCOPED_TRACE("policy 1 whose owner ended falls back to policy 0");
        std::thread owner([&] { EXPECT_EQ(VX_connection_set_concurrency(c, VX_ONE_THREAD_POLICY), VX_CONNECTION_LOCKED); });
        owner.join();
        ASSERT_EQ(VX_connection_set_concurrency(c, VX_UNPROTECTED_POLICY), 0);
        std::thread taker([&] { EXPECT_EQ(VX_connection_set_concurrency(c, VX_ONE_THREAD_POLICY), 0); });
        taker.join();
        VX_RELEASE r{};
        EXPECT_EQ(VX_connection_get_release(c, &r), 0);
        EXPECT_EQ(VX_connection_get_server_time(c) > 0, true);
    }
    EXPECT_EQ(VX_connection_set_concurrency(c, 4), VX_INVALID_PARAM_VALUE);
    VX_connection_free(c);
}

TEST_F(ClientE2e, TheAdministrationCallsAnswerFromZylportAndControlChecksThePassword)
{
    VX_CONNECTION c = nullptr;
    VX_ERROR e{};
    ASSERT_EQ(connect("socket", &c, &e), 0) << e.err_msg1;
    const std::string instance = listener_instance();
    const char* server = "127.0.0.1";
    VX_INSTANCE_STATUS status{};
    ASSERT_EQ(VX_instance_status(server, instance.c_str(), &status), 0);
    EXPECT_EQ(status.connections, 1);
    EXPECT_EQ(status.system_mode, VX_INSTANCE_ACCEPTING);
    EXPECT_EQ(status.release.release, 81100);
    VX_INSTANCE_CONFIG config{};
    ASSERT_EQ(VX_instance_configuration(server, instance.c_str(), &config), 0);
    EXPECT_EQ(config.max_blob_size, 1000000);
    EXPECT_EQ(config.stream_pool_size, 3);
    VX_INSTANCE_USER* users = nullptr;
    int32_t count = 0;
    ASSERT_EQ(VX_instance_get_users(server, instance.c_str(), &users, &count), 0);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(users[0].nodename, "127.0.0.1");
    VX_instance_free_users(users, count);
    VX_INSTANCE_STATS* stats = nullptr;
    ASSERT_EQ(VX_instance_get_statistics(server, instance.c_str(), &stats, &count), 0);
    VX_instance_free_statistics(stats, count);
    char** variables = nullptr;
    ASSERT_EQ(VX_instance_get_variables(server, instance.c_str(), &variables, &count), 0);
    EXPECT_GT(count, 0);
    for (int32_t i = 0; i < count; ++i)
        EXPECT_EQ(std::strstr(variables[i], "ZYL_DBA_PASSWORD"), nullptr) << variables[i];
    VX_instance_free_variables(variables, count);
    const std::string& password = zyltest::pg_settings().password;
    EXPECT_EQ(VX_instance_control(server, instance.c_str(), "not the password", VX_INSTANCE_PAUSE, 0),
              VX_INVALID_DBA_PASSWORD);
    EXPECT_EQ(VX_instance_control(server, instance.c_str(), password.c_str(), VX_INSTANCE_STOP_SERVER, -1),
              VX_INVALID_PARAM_VALUE);
    ASSERT_EQ(VX_instance_control(server, instance.c_str(), password.c_str(), VX_INSTANCE_PAUSE, 0), 0);
    VX_CONNECTION refused = nullptr;
    EXPECT_EQ(connect("socket", &refused, &e), VX_NOT_ACCEPTING_CONNECTIONS);
    ASSERT_EQ(VX_instance_control(server, instance.c_str(), password.c_str(), VX_INSTANCE_RESUME, 0), 0);
    EXPECT_EQ(VX_instance_control(server, instance.c_str(), password.c_str(),
                                  VX_INSTANCE_STOP_SERVER, c->server_pid),
              0);
    EXPECT_EQ(port().server_status(c->server_pid), 0) << "a stopped server ends with 0";
    VX_connection_free(c);
    const std::string local_instance = std::string("zyl:") + library().word;
    VX_INSTANCE_STATUS local_status{};
    EXPECT_EQ(VX_instance_status(nullptr, local_instance.c_str(), &local_status), 0);
    EXPECT_EQ(local_status.release.release, 81100);
    EXPECT_EQ(local_status.system_mode, VX_INSTANCE_ACCEPTING);
    VX_INSTANCE_CONFIG local{};
    EXPECT_EQ(VX_instance_configuration(nullptr, local_instance.c_str(), &local), 0);
    EXPECT_EQ(local.dbms_id, library().dbms_kind);
    EXPECT_EQ(local.client_count, 1);
}

std::string ext_error(VX_CONNECTION c)
{
    VX_ERROR e{};
    VX_connection_get_ext_error(c, &e);
    return std::to_string(e.ext_error) + " " + e.err_msg1 + " " + e.err_msg2;
}

// The first value of a query's first row, read by a session of its own.
std::string query_value(const std::string& sql)
{
    zyltest::PgConn c(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    zyltest::PgResult r(PQexec(c.get(), sql.c_str()));
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) < 1)
        return "error: " + std::string(PQerrorMessage(c.get()));
    return PQgetvalue(r.get(), 0, 0);
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(ClientE2e, DbtuneImportAndExportAreTheAdministratorsOnly)
{
    // The test login made the instance and so owns its admin schema: a second login is not
    // the administrator.
    const std::string other = "cle2e_user", other_password = "cle2e-User!pw";
    svre2e::create_second_user(other, other_password);
    const std::string exported = "cle2e_dbtune_refused.zyl";
    std::remove((home() + "/etc/" + exported).c_str());
    for (const std::string road : {"socket", "direct"}) {
        SCOPED_TRACE(road);
        VX_CONNECTION user = nullptr;
        VX_ERROR e{};
        ASSERT_EQ(connect(road, &user, &e, other_password, other), 0) << e.err_msg1;
        VX_DBTUNE_ENTRY entry{};
        std::snprintf(entry.keyword, sizeof entry.keyword, "stale");
        EXPECT_EQ(VX_connection_import_dbtune(user, "dbtune.zyl", &entry), VX_NO_PERMISSIONS);
        EXPECT_STREQ(entry.keyword, "") << "the entry starts empty";
        EXPECT_EQ(VX_connection_export_dbtune(user, exported.c_str()), VX_NO_PERMISSIONS);
        EXPECT_NE(access((home() + "/etc/" + exported).c_str(), F_OK), 0);
        EXPECT_EQ(VX_connection_import_dbtune(user, nullptr, &entry), VX_INVALID_POINTER);
        EXPECT_EQ(VX_connection_import_dbtune(user, "dbtune.zyl", nullptr), VX_INVALID_POINTER);
        EXPECT_EQ(VX_connection_export_dbtune(user, std::string(512, 'a').c_str()),
                  VX_INVALID_PARAM_VALUE);
        // The channel stays in step after every refusal.
        int32_t kind = 0, properties = 0;
        EXPECT_EQ(VX_connection_get_dbms_info(user, &kind, &properties), 0);
        VX_connection_free(user);
    }
    svre2e::drop_second_user(other);
}

TEST_F(ClientE2e, DbtuneExportAndImportByTheAdministratorNameTheFailingEntry)
{
    // The second library's storage keywords answer otherwise so far: a new instance's table
    // exports no DEFAULTS, a refused import names no entry, a name outside etc gives -66, and
    // an import inside a user transaction is seen by other sessions before its commit.
    if (library().library != Library::first)
        GTEST_SKIP() << "the first library's storage keywords";
    // An instance whose admin schema belongs to a login of its name: its administrator.
    const std::string admin = "cle2e_dba", password = "dbtune-admin-pw";
    run_sql("DO $$ BEGIN CREATE ROLE " + admin + " LOGIN; EXCEPTION WHEN duplicate_object THEN "
            "NULL; END $$; ALTER ROLE " + admin + " PASSWORD '" + password + "'; GRANT " + admin +
            " TO " + zyltest::pg_settings().user);
    create_instance(admin, admin + "_zyl");
    run_sql("ALTER SCHEMA " + admin + " OWNER TO " + admin + "; GRANT " +
            zyltest::pg_settings().database + "_users TO " + admin);
    const std::string etc = home() + "/etc/";
    const std::string exported = "cle2e_dbtune_exported.zyl", bad = "cle2e_dbtune_bad.zyl";
    VX_CONNECTION c = nullptr;
    VX_ERROR e{};
    ASSERT_EQ(VX_connection_create(nullptr, svre2e::direct_instance(admin).c_str(),
                                   zyltest::pg_settings().database.c_str(), admin.c_str(),
                                   password.c_str(), &e, &c),
              0)
        << e.err_msg1;
    std::remove((etc + exported).c_str());
    ASSERT_EQ(VX_connection_export_dbtune(c, exported.c_str()), 0);
    EXPECT_NE(read_file(etc + exported).find("##DEFAULTS"), std::string::npos);
    VX_DBTUNE_ENTRY entry{};
    ASSERT_EQ(VX_connection_import_dbtune(c, "dbtune.zyl", &entry), 0);
    EXPECT_STREQ(entry.keyword, "");
    ASSERT_EQ(VX_connection_export_dbtune(c, exported.c_str()), 0);
    const std::string text = read_file(etc + exported);
    EXPECT_NE(text.find("##DATA_DICTIONARY"), std::string::npos) << "the home's file was loaded";
    ASSERT_EQ(VX_connection_import_dbtune(c, exported.c_str(), &entry), 0);

    // The third entry is no storage clause: the import fails there and keeps the table.
    std::ofstream(etc + bad) << "##CLE2E\nB_STORAGE \"\"\nB_INDEX_USER \"WITH (fillfactor = 80)\"\n"
                                "F_STORAGE \"TABLESPACE x; DROP TABLE y\"\nEND\n";
    EXPECT_EQ(VX_connection_import_dbtune(c, bad.c_str(), &entry), VX_INVALID_PARAM_VALUE);
    EXPECT_STREQ(entry.keyword, "CLE2E");
    EXPECT_STREQ(entry.parameter_name, "F_STORAGE");
    EXPECT_STREQ(entry.config_string, "TABLESPACE x; DROP TABLE y");
    // Names outside etc are refused.
    EXPECT_EQ(VX_connection_import_dbtune(c, "../etc/dbtune.zyl", &entry), VX_DBTUNE_FILE_ERROR);
    EXPECT_EQ(VX_connection_export_dbtune(c, "../cle2e_outside.zyl"), -156);
    EXPECT_NE(access((home() + "/cle2e_outside.zyl").c_str(), F_OK), 0);
    std::remove((etc + exported).c_str());
    ASSERT_EQ(VX_connection_export_dbtune(c, exported.c_str()), 0);
    EXPECT_EQ(read_file(etc + exported), text) << "the failed import left the table as it was";

    // Transactions from the client, the rows checked by a second session: an import inside a
    // user transaction is not seen until the commit, and a rollback drops it.
    const std::string rows_of_txn =
        "SELECT count(*) FROM " + admin_table(admin, "dbtune") + " WHERE keyword = 'CLE2E_TXN'";
    const std::string txn = "cle2e_dbtune_txn.zyl";
    std::ofstream(etc + txn) << text << "##CLE2E_TXN\nB_STORAGE \"WITH (fillfactor = 60)\"\nEND\n";
    ASSERT_EQ(VX_connection_start_transaction(c), 0);
    ASSERT_EQ(VX_connection_import_dbtune(c, txn.c_str(), &entry), 0) << ext_error(c);
    EXPECT_EQ(query_value(rows_of_txn), "0") << "not committed yet";
    ASSERT_EQ(VX_connection_rollback_transaction(c), 0);
    EXPECT_EQ(query_value(rows_of_txn), "0");
    ASSERT_EQ(VX_connection_export_dbtune(c, exported.c_str()), 0);
    EXPECT_EQ(read_file(etc + exported), text) << "the rollback dropped the import";
    // A failed import inside the transaction undoes itself only: the first import stays.
    ASSERT_EQ(VX_connection_start_transaction(c), 0);
    ASSERT_EQ(VX_connection_import_dbtune(c, txn.c_str(), &entry), 0);
    EXPECT_EQ(VX_connection_import_dbtune(c, bad.c_str(), &entry), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(query_value(rows_of_txn), "0");
    ASSERT_EQ(VX_connection_commit_transaction(c), 0);
    EXPECT_EQ(query_value(rows_of_txn), "2") << "committed: its clause and the default text";

    VX_connection_free(c);
    for (const std::string& f : {exported, bad, txn})
        std::remove((etc + f).c_str());
    run_sql("DROP SCHEMA IF EXISTS " + admin + " CASCADE");
}

// A server connection of this process in the instance's shared state, holding one lock of
// every kind the listener lists.
struct LockHolder {
    DB_CONTEXT* ctx = nullptr;
    SM_SERVER* h = nullptr;
    SM_OBJECT_LOCK object{0, 9504, 3, 1, 0};
    LockHolder()
    {
        const zyltest::PgSettings& s = zyltest::pg_settings();
        DB_INSTANCE_CALLBACKS cb{};
        cb.admin_schema_name = kSchema;
        EXPECT_EQ(DB_instance_open(s.database.c_str(), s.user.c_str(), s.password.c_str(), &cb,
                                   &ctx),
                  0);
        EXPECT_EQ(SM_server_open(ctx, kInstance, nullptr, 0, nullptr, &h), 0);
        if (h == nullptr)
            return;
        EXPECT_EQ(SM_pinfo_add(h, SM_shared_info(h, 28)), 0);
        EXPECT_EQ(SM_lock_add(h, 9501, 3, ENVELOPE{0, 0, 1000, 1000}), 0);
        EXPECT_EQ(SM_state_lock_add(h, 9502, 1), 0);
        EXPECT_EQ(SM_table_lock_add(h, 9503, 2), 0);
        EXPECT_EQ(SM_object_lock_add(h, &object, 1), 0);
    }
    ~LockHolder()
    {
        if (h != nullptr) {
            SM_lock_delete(h, 9501);
            SM_state_lock_delete(h, 9502, 0);
            SM_table_lock_delete(h, 9503);
            SM_object_lock_delete(h, &object, 0);
            SM_server_close(h);
        }
        DB_instance_close(ctx);
    }
};

TEST_F(ClientE2e, TheLockListsShowTheSharedStatesLocksWithTheirServersProcess)
{
    LockHolder holder;
    ASSERT_NE(holder.h, nullptr);
    const std::string instance = listener_instance();
    const char* server = "127.0.0.1";
    int32_t count = 0;
    VX_INSTANCE_LOCK* layers = nullptr;
    ASSERT_EQ(VX_instance_get_locks(server, instance.c_str(), &layers, &count), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(layers[0].layer_id, 9501);
    EXPECT_EQ(layers[0].lock_type, 3);
    EXPECT_EQ(layers[0].pid, getpid());
    VX_instance_free_locks(layers, count);
    VX_INSTANCE_STATE_LOCK* states = nullptr;
    ASSERT_EQ(VX_instance_get_state_locks(server, instance.c_str(), &states, &count), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(states[0].state_id, 9502);
    EXPECT_EQ(states[0].pid, getpid());
    VX_instance_free_state_locks(states, count);
    VX_INSTANCE_TABLE_LOCK* tables = nullptr;
    ASSERT_EQ(VX_instance_get_table_locks(server, instance.c_str(), &tables, &count), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(tables[0].registration_id, 9503);
    EXPECT_EQ(tables[0].lock_type, 2);
    VX_instance_free_table_locks(tables, count);
    VX_OBJECTLOCKINFO** objects = nullptr;
    ASSERT_EQ(VX_instance_get_objectlocks(server, instance.c_str(), &objects, &count), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(std::memcmp(objects[0]->tag, "ObL", 4), 0);
    EXPECT_EQ(objects[0]->object_id, 9504);
    EXPECT_EQ(objects[0]->object_type, 3);
    EXPECT_EQ(objects[0]->application, 1);
    EXPECT_EQ(objects[0]->lock_type, 1);
    EXPECT_EQ(objects[0]->pid, getpid());
    EXPECT_EQ(strcasecmp(objects[0]->owner, zyltest::pg_settings().user.c_str()), 0)
        << objects[0]->owner;
    VX_objectlock_free_list(count, objects);
    VX_INSTANCE_VERSION_LOCK* versions = nullptr;
    ASSERT_EQ(VX_instance_get_version_locks(server, instance.c_str(), &versions, &count), 0);
    EXPECT_EQ(count, 0);
    VX_instance_free_version_locks(versions, count);
    EXPECT_EQ(VX_instance_get_objectlocks(server, instance.c_str(), nullptr, &count),
              VX_INVALID_POINTER);
}

TEST(ClientGenerations, ALengthOneReplyIsAskedAgainAsTheOlderRelease)
{
    std::vector<int32_t> releases;
    std::mutex lock;
    zyltest::FakeListener listener(
        [&](int fd) {
            req4io r{};
            if (VXS_read_xdr_request(fd, &r) != 0)
                return;
            {
                std::lock_guard<std::mutex> hold(lock);
                releases.push_back(r.client_release);
            }
            if (r.client_release == VXS_CLIENT_RELEASE) {
                VXS_send_xdr_refusal(fd);
                return;
            }
            open_res refusal{};
            refusal.status = VX_NOT_ACCEPTING_CONNECTIONS;
            refusal.error_code = VX_NOT_ACCEPTING_CONNECTIONS;
            VXS_send_xdr_result(fd, &refusal);
        },
        2);
    VX_CONNECTION c = nullptr;
    VX_ERROR e{};
    EXPECT_EQ(VX_connection_create("127.0.0.1", listener.instance().c_str(), "db", "u", "p", &e, &c),
              VX_NOT_ACCEPTING_CONNECTIONS);
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_EQ(releases, (std::vector<int32_t>{VXS_CLIENT_RELEASE, VXS_OLDER_CLIENT_RELEASE}));
}

} // namespace
