/*
 * tests/client/clinstan_stop_e2e_test.cpp
 *    The listener told to stop while a client loads rows through it, as an administrator meets
 *    it: a client program loads a layer in transactions over TCP (client library, public
 *    headers, the build's home) while the listener gets
 *      600 (stop the listener and its servers), 20 times, a new zylport each time: the server
 *          ends with 0, the listener ends with 0 within the bound;
 *      604 (stop every server), 20 times on one zylport: the server ends with 0 and the listener
 *          goes on answering; also while the server runs a long statement, which is cancelled;
 *      SIGTERM and SIGINT: as 600, and the listener's start pipes and its servers' process rows
 *          are gone;
 *      600 with a server that cannot stop: the listener answers (refusing connections) until it
 *          kills the server after its bound, then ends with 0.
 *    Each time the rows of every committed transaction are all there, and no transaction is
 *    there in part. Every wait is bounded; a server that does not end in time is killed, so
 *    that a hang fails the test instead of holding it.
 */
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/subprograms.h"
#include "tests/client/client_e2e_fixture.h"
#include "vx.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kSchema = "g43stope2e";
constexpr const char* kInstance = "g43stope2e_zyl";
constexpr const char* kTable = "g43_stop_load";
constexpr int32_t kBatchRows = 20;        // rows of one transaction
constexpr int32_t kRunIds = 1000000;      // ids of one load: run * kRunIds + batch * 20 + row
constexpr int kRounds = 20;
constexpr auto kRoundsBound = 150s;       // the whole loop of one command
constexpr auto kEndBound = 45s;           // a server's or the listener's end (the listener's
                                          // own bound for a server that does not stop is 30 s)

VX_COLUMN_DEF column(const char* name, int32_t type)
{
    VX_COLUMN_DEF c{};
    std::strncpy(c.column_name, name, sizeof c.column_name - 1);
    c.zyl_type = type;
    c.nulls_allowed = 1;
    c.row_id_type = VX_REGISTRATION_ROW_ID_COLUMN_TYPE_NONE;
    return c;
}

std::string instance_of(const svre2e::Zylport& port)
{
    return "port:" + std::to_string(port.port());
}

int32_t connect_to(const svre2e::Zylport& port, VX_CONNECTION* c)
{
    return cltest::open_connection(false, kSchema, port.port(), zyltest::pg_settings().user,
                                   zyltest::pg_settings().password, c);
}

// The table with a layer on its column "shape", a thousand system units a unit.
void create_layer_table(const svre2e::Zylport& port)
{
    svre2e::run_sql("DROP TABLE IF EXISTS " + zyltest::pg_settings().user + "." + kTable +
                    " CASCADE");
    cltest::Connection c;
    ASSERT_EQ(connect_to(port, &c.c), 0);
    const VX_COLUMN_DEF cols[] = {column("id", VX_INTEGER_TYPE)};
    VX_ERROR e{};
    const int32_t created = VX_table_create(c.c, kTable, 1, cols, nullptr);
    VX_connection_get_ext_error(c.c, &e);
    ASSERT_EQ(created, 0) << e.err_msg1 << " " << e.err_msg2;
    cltest::Ref ref;
    VX_LAYERINFO layer = nullptr;
    ASSERT_EQ(VX_layerinfo_create(ref.p, &layer), 0);
    ASSERT_EQ(VX_layerinfo_set_spatial_column(layer, kTable, "shape"), 0);
    ASSERT_EQ(VX_layerinfo_set_shape_types(layer, VX_EFLAG_AREA), 0);
    ASSERT_EQ(VX_layerinfo_set_grid_sizes(layer, 100, 0, 0), 0);
    const int32_t layered = VX_layer_create(c.c, layer, 0, 0);
    VX_connection_get_ext_error(c.c, &e);
    EXPECT_EQ(layered, 0) << e.err_msg1 << " " << e.err_msg2;
    VX_layerinfo_free(layer);
}

// A client loading the layer in transactions of kBatchRows rows, one row a request, on a thread
// of its own, until a call fails (the server went) or it is told to end.
class Load {
  public:
    Load(VX_CONNECTION c, int32_t run) : c_(c), run_(run)
    {
        thread_ = std::thread([this] { load(); });
    }
    ~Load() { finish(); }
    Load(const Load&) = delete;
    Load& operator=(const Load&) = delete;

    int32_t committed() const { return committed_; }
    int32_t attempted() const { return attempted_; }
    bool ended() const { return ended_; }
    void finish()
    {
        end_ = true;
        if (thread_.joinable())
            thread_.join();
    }

  private:
    void load()
    {
        cltest::Ref ref;
        VX_STREAM s = nullptr;
        const char* columns[] = {"id", "shape"};
        bool ok = VX_stream_create(c_, &s) == 0 && VX_stream_insert_table(s, kTable, 2, columns) == 0;
        for (int32_t batch = 0; ok && !end_; ++batch) {
            attempted_ = batch + 1;
            ok = VX_connection_start_transaction(c_) == 0;
            for (int32_t row = 0; ok && row < kBatchRows; ++row)
                ok = insert(s, ref.p, run_ * kRunIds + batch * kBatchRows + row);
            ok = ok && VX_connection_commit_transaction(c_) == 0;
            if (ok)
                committed_ = batch + 1;
        }
        ended_ = true;
    }
    static bool insert(VX_STREAM s, VX_COORDREF ref, int32_t id)
    {
        VX_SHAPE shape = nullptr;
        if (VX_shape_create(ref, &shape) != 0)
            return false;
        const double x = id % 900, y = (id / 900) % 900;
        const VX_POINT ring[5] = {{x, y}, {x + 5, y}, {x + 5, y + 5}, {x, y + 5}, {x, y}};
        bool ok = VX_shape_generate_polygon(5, 1, nullptr, ring, nullptr, nullptr, shape) == 0 &&
                  VX_stream_set_integer(s, 1, &id) == 0 && VX_stream_set_shape(s, 2, shape) == 0 &&
                  VX_stream_execute(s) == 0;
        VX_shape_free(shape);
        return ok;
    }

    VX_CONNECTION c_;
    int32_t run_;
    std::atomic<int32_t> committed_{0};
    std::atomic<int32_t> attempted_{0};
    std::atomic<bool> ended_{false};
    std::atomic<bool> end_{false};
    std::thread thread_;
};

// What is wrong with the rows of a load ("" when nothing): every committed transaction whole,
// the one whose commit was under way whole or absent, nothing else.
std::string rows_wrong(int32_t run, int32_t committed, int32_t attempted)
{
    const std::string where = "id >= " + std::to_string(run * kRunIds) + " AND id < " +
                              std::to_string((run + 1) * kRunIds);
    const std::string table = zyltest::pg_settings().user + "." + kTable;
    const int partial = cltest::query_int(
        "SELECT count(*) FROM (SELECT (id % " + std::to_string(kRunIds) + ") / " +
        std::to_string(kBatchRows) + " AS b FROM " + table + " WHERE " + where +
        " GROUP BY 1 HAVING count(*) <> " + std::to_string(kBatchRows) + ") t");
    const int whole = cltest::query_int("SELECT count(*) / " + std::to_string(kBatchRows) +
                                        " FROM " + table + " WHERE " + where);
    const int first_missing = cltest::query_int(
        "SELECT coalesce(min(b), -1) FROM generate_series(0, " + std::to_string(committed - 1) +
        ") b WHERE NOT EXISTS (SELECT 1 FROM " + table + " WHERE " + where + " AND (id % " +
        std::to_string(kRunIds) + ") / " + std::to_string(kBatchRows) + " = b)");
    if (partial != 0)
        return std::to_string(partial) + " transactions are there in part";
    if (first_missing >= 0)
        return "committed transaction " + std::to_string(first_missing) + " is missing";
    if (whole > attempted)
        return std::to_string(whole) + " transactions there, " + std::to_string(attempted) +
               " attempted";
    return "";
}

// The process id of the one server of the listener.
int32_t server_of(const svre2e::Zylport& port)
{
    VX_INSTANCE_USER* users = nullptr;
    int32_t count = 0;
    if (VX_instance_get_users("127.0.0.1", instance_of(port).c_str(), &users, &count) != 0)
        return -1;
    const int32_t pid = count == 1 ? users[0].svrpid : -1;
    VX_instance_free_users(users, count);
    return pid;
}

// A client connected through the listener, and its server's process id.
void connect_client(const svre2e::Zylport& port, VX_CONNECTION* c, int32_t* server)
{
    ASSERT_TRUE(port.started());
    ASSERT_EQ(connect_to(port, c), 0);
    /* the listener lists the server once its process row is written, which may follow the
       connection's reply on a busy machine */
    const auto until = Clock::now() + kEndBound;
    while ((*server = server_of(port)) <= 0 && Clock::now() < until)
        std::this_thread::sleep_for(20ms);
    ASSERT_GT(*server, 0);
}

// Waits until the load is inside its work (two transactions committed), bounded.
bool loading(const Load& load)
{
    return svre2e::wait_until([&] { return load.committed() >= 2 || load.ended(); }, 30s) &&
           !load.ended();
}

// The listener's logged status of the server, the server killed when it did not end in time
// (so that the load's call on it returns).
int server_end(svre2e::Zylport& port, int32_t pid)
{
    if (!port.wait_for_line("server " + std::to_string(pid) + " ended with ", kEndBound)) {
        kill(pid, SIGKILL);
        return -1;
    }
    return port.server_status(pid);
}

class ListenerStop : public testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        setenv("ZYLHOME", svre2e::home_dir().c_str(), 1);
        svre2e::create_instance(kSchema, kInstance);
        cltest::import_dbtune(kSchema);
        svre2e::Zylport port(kInstance, kSchema);
        create_layer_table(port);
    }
    static void TearDownTestSuite()
    {
        /* the layer goes with its own tables, which a later instance's layer would meet */
        cltest::Connection c;
        const zyltest::PgSettings& s = zyltest::pg_settings();
        if (cltest::open_connection(true, kSchema, 0, s.user, s.password, &c.c) == 0) {
            EXPECT_EQ(VX_layer_delete(c.c, kTable, "shape"), 0);
            EXPECT_EQ(VX_table_delete(c.c, kTable), 0);
        }
        svre2e::run_sql(std::string("DROP SCHEMA IF EXISTS ") + kSchema + " CASCADE");
    }

    // One load stopped by a listener command (600 or 604); returns once all is checked.
    void stop_during_load(svre2e::Zylport& port, int32_t run, int32_t option)
    {
        VX_CONNECTION c = nullptr;
        int32_t pid = -1;
        ASSERT_NO_FATAL_FAILURE(connect_client(port, &c, &pid));
        auto load = std::make_unique<Load>(c, run);
        ASSERT_TRUE(loading(*load)) << "the load did not start";
        const std::string& password = zyltest::pg_settings().password;
        EXPECT_EQ(VX_instance_control("127.0.0.1", instance_of(port).c_str(), password.c_str(),
                                      option, 0),
                  0);
        EXPECT_EQ(server_end(port, pid), 0) << "the server did not end with 0";
        load->finish();
        EXPECT_EQ(rows_wrong(run, load->committed(), load->attempted()), "");
        VX_connection_free(c);
    }
};

TEST_F(ListenerStop, ShutdownDuringALoadEndsServerAndListenerWithZeroAndKeepsCommittedRows)
{
    const auto until = Clock::now() + kRoundsBound;
    for (int round = 0; round < kRounds && Clock::now() < until && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        svre2e::Zylport port(kInstance, kSchema);
        ASSERT_TRUE(port.started());
        stop_during_load(port, 100 + round, VX_INSTANCE_SHUTDOWN);
        EXPECT_EQ(port.wait_end(kEndBound), 0) << "the listener did not end with 0";
        EXPECT_FALSE(port.wait_for_line("did not stop", 0ms));
    }
}

TEST_F(ListenerStop, StopOfAllServersDuringALoadEndsTheServerWithZeroAndTheListenerAnswers)
{
    svre2e::Zylport port(kInstance, kSchema);
    ASSERT_TRUE(port.started());
    const auto until = Clock::now() + kRoundsBound;
    for (int round = 0; round < kRounds && Clock::now() < until && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        stop_during_load(port, 200 + round, VX_INSTANCE_STOP_SERVERS);
        VX_INSTANCE_STATUS status{};
        ASSERT_EQ(VX_instance_status("127.0.0.1", instance_of(port).c_str(), &status), 0)
            << "the listener no longer answers";
        EXPECT_EQ(status.connections, 0);
    }
    EXPECT_FALSE(port.wait_for_line("did not stop", 0ms));
}

TEST_F(ListenerStop, AStopOfAServerInALongStatementCancelsItAndTheServerEndsWithZero)
{
    svre2e::Zylport port(kInstance, kSchema);
    VX_CONNECTION c = nullptr;
    int32_t pid = -1;
    ASSERT_NO_FATAL_FAILURE(connect_client(port, &c, &pid));
    std::atomic<int32_t> rc{1};
    std::thread query([&] {
        VX_STREAM s = nullptr;
        rc = VX_stream_create(c, &s);
        if (rc == 0)
            rc = VX_stream_prepare_sql(s, "SELECT 1 AS slept FROM pg_sleep(120)");
        if (rc == 0)
            rc = VX_stream_execute(s);
        if (rc == 0)
            rc = VX_stream_fetch(s);
    });
    const std::string running = "SELECT count(*) FROM pg_stat_activity WHERE datname = "
                                "current_database() AND application_name = "
                                "'ZYL:" +
                                std::to_string(pid) + "' AND wait_event = 'PgSleep'";
    EXPECT_TRUE(svre2e::wait_until([&] { return cltest::query_int(running) == 1; }, 30s))
        << "the statement did not run: " << rc;
    EXPECT_EQ(VX_instance_control("127.0.0.1", instance_of(port).c_str(),
                                  zyltest::pg_settings().password.c_str(),
                                  VX_INSTANCE_STOP_SERVERS, 0),
              0);
    // Without the cancel the statement would hold the server for two minutes.
    EXPECT_EQ(server_end(port, pid), 0);
    query.join();
    EXPECT_NE(rc, 0);
    VX_connection_free(c);
}

TEST_F(ListenerStop, AListenerWhoseServerDoesNotStopAnswersMeanwhileThenKillsItAndEnds)
{
    svre2e::Zylport port(kInstance, kSchema);
    VX_CONNECTION c = nullptr;
    int32_t pid = -1;
    ASSERT_NO_FATAL_FAILURE(connect_client(port, &c, &pid));
    ASSERT_EQ(kill(pid, SIGSTOP), 0); // a server that cannot take its stop
    const std::string instance = instance_of(port);
    const zyltest::PgSettings& s = zyltest::pg_settings();
    EXPECT_EQ(VX_instance_control("127.0.0.1", instance.c_str(), s.password.c_str(),
                                  VX_INSTANCE_SHUTDOWN, 0),
              0);
    VX_INSTANCE_STATUS status{};
    EXPECT_EQ(VX_instance_status("127.0.0.1", instance.c_str(), &status), 0)
        << "the listener no longer answers while its server does not stop";
    EXPECT_EQ(status.system_mode, VX_INSTANCE_BLOCKING);
    VX_CONNECTION refused = nullptr;
    VX_ERROR e{};
    EXPECT_EQ(VX_connection_create("127.0.0.1", instance.c_str(), s.database.c_str(),
                                   s.user.c_str(), s.password.c_str(), &e, &refused),
              VX_NOT_ACCEPTING_CONNECTIONS);
    const int end = server_end(port, pid);
    if (end == SUBPROGRAMS_STILL_RUNNING_CODE)
        kill(pid, SIGKILL); // left behind by the listener's end: not ours to leave
    EXPECT_EQ(end, SUBPROGRAMS_FORCED_STOP_CODE);
    EXPECT_EQ(port.wait_end(kEndBound), 0) << "the listener did not end with 0";
    EXPECT_TRUE(port.wait_for_line("did not stop, killed", 0ms));
    VX_connection_free(c);
}

bool exists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

TEST_F(ListenerStop, TermAndInterruptSignalsStopTheListenerAsShutdownDoes)
{
    const std::string run_dir = svre2e::home_dir() + "/tmp/";
    const std::string pipes[] = {run_dir + "zyl_server_to_client_FIFO_" + kInstance,
                                 run_dir + "zyl_client_to_server_FIFO_" + kInstance};
    const std::string processes =
        "SELECT count(*) FROM " + svre2e::admin_table(kSchema, "process_information");
    const struct {
        int signal;
        int32_t run;
    } cases[] = {{SIGTERM, 300}, {SIGINT, 301}};
    for (const auto& k : cases) {
        SCOPED_TRACE(strsignal(k.signal));
        svre2e::Zylport port(kInstance, kSchema);
        ASSERT_TRUE(port.started());
        for (const std::string& p : pipes)
            EXPECT_TRUE(exists(p)) << p;
        VX_CONNECTION c = nullptr;
        int32_t pid = -1;
        ASSERT_NO_FATAL_FAILURE(connect_client(port, &c, &pid));
        auto load = std::make_unique<Load>(c, k.run);
        ASSERT_TRUE(loading(*load));
        EXPECT_EQ(cltest::query_int(processes), 1);
        ASSERT_EQ(kill(port.pid(), k.signal), 0);
        EXPECT_EQ(server_end(port, pid), 0) << "the server did not end with 0";
        EXPECT_EQ(port.wait_end(kEndBound), 0) << "the listener did not end with 0";
        load->finish();
        EXPECT_EQ(rows_wrong(k.run, load->committed(), load->attempted()), "");
        VX_connection_free(c);
        for (const std::string& p : pipes)
            EXPECT_FALSE(exists(p)) << p << " is left";
        EXPECT_EQ(cltest::query_int(processes), 0) << "the servers' process rows are left";
    }
}

} // namespace
