/*
 * tests/client/clconnect_modes_e2e_test.cpp
 *    Every connection mode the listener offers, from the client library: a zylport of the
 *    build's home told each mode (1, 2 and 3 with native and with XDR channels, 4 shared
 *    memory) and a direct connect. On each road the client connects, makes a table, inserts
 *    rows, reads them back and drops the table; the connection is the one the mode says (the
 *    listener's socket handed over, a socket of the server's own port, shared memory) and its
 *    server ends with status 0 when the client frees it. A connection just made leaves its
 *    server's sessions idle, in no transaction and holding no table lock (a change of the
 *    storage keywords' table does not wait for it).
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "client/clnt.h"
#include "tests/client/client_e2e_fixture.h"
#include "vx.h"

namespace {

constexpr const char* kSchema = "cmode2e";
constexpr const char* kInstance = "cmode2e_zyl";

struct Road {
    std::string name;
    std::vector<std::string> options; // zylport's; none for a direct connect
    bool direct = false;
    bool own_host = false;            // the client names this host: shared memory is offered
    int mode = 0;                     // what the connection must be: 1 to 4, 0 in process
    int32_t channel_kind = 0;
};

const Road kRoads[] = {
    {"mode1_native", {}, false, false, 1, CH_SOCKET},
    {"mode1_xdr", {"-x"}, false, false, 1, CH_XDR},
    {"mode2_native", {"-m", "2"}, false, false, 2, CH_SOCKET},
    {"mode2_xdr", {"-m", "2", "-x"}, false, false, 2, CH_XDR},
    {"mode3_native", {"-m", "3"}, false, false, 3, CH_SOCKET},
    {"mode3_xdr", {"-m", "3", "-x"}, false, false, 3, CH_XDR},
    {"mode4_shared_memory", {}, false, true, 4, CH_SHARED_MEMORY},
    {"direct", {}, true, false, 0, CH_COORDINATED_MEMORY},
};

void PrintTo(const Road& road, std::ostream* out)
{
    *out << road.name;
}

std::string host_name()
{
    char host[256] = "";
    gethostname(host, sizeof host);
    return host;
}

// The port of the peer of a connected socket; 0 when it has none.
int peer_port(int fd)
{
    sockaddr_in a{};
    socklen_t length = sizeof a;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0 || a.sin_family != AF_INET)
        return 0;
    return ntohs(a.sin_port);
}

class ConnectModesE2e : public testing::TestWithParam<Road> {
protected:
    static void SetUpTestSuite()
    {
        setenv("ZYLHOME", svre2e::home_dir().c_str(), 1);
        svre2e::create_instance(kSchema, kInstance);
        cltest::import_dbtune(kSchema);
    }
    static void TearDownTestSuite()
    {
        svre2e::run_sql(std::string("DROP SCHEMA IF EXISTS ") + kSchema + " CASCADE");
    }

    int32_t connect(const svre2e::Zylport* port, VX_CONNECTION* c, VX_ERROR* e) const
    {
        const zyltest::PgSettings& s = zyltest::pg_settings();
        const std::string server = GetParam().own_host ? host_name() : "127.0.0.1";
        const std::string instance = port == nullptr
                                         ? std::string("zyl:sqlserver:;ZYL_ADMIN_SCHEMA=") + kSchema
                                         : "port:" + std::to_string(port->port());
        return VX_connection_create(port == nullptr ? nullptr : server.c_str(), instance.c_str(),
                                    s.database.c_str(), s.user.c_str(), s.password.c_str(), e, c);
    }

    /* The road's listener (none for a direct connect) and a connection through it. */
    void open_road(VX_CONNECTION* c)
    {
        if (!GetParam().direct) {
            port_ = std::make_unique<svre2e::Zylport>(kInstance, kSchema, GetParam().options);
            ASSERT_TRUE(port_->started());
        }
        VX_ERROR e{};
        ASSERT_EQ(connect(port_.get(), c, &e), 0) << e.err_msg1;
    }

    std::unique_ptr<svre2e::Zylport> port_;
};

// The connection is what the road's mode makes of it.
void expect_mode(VX_CONNECTION c, const Road& road, int listener_port)
{
    CHANLSYS* channel = nullptr;
    ASSERT_EQ(VXS_connection_get_chanlsys(c, &channel), 0);
    EXPECT_EQ(channel->kind, road.channel_kind);
    switch (road.mode) {
    case 1:
        EXPECT_EQ(peer_port(c->socket), listener_port) << "the listener's socket, handed over";
        break;
    case 2:
    case 3: {
        const int port = peer_port(c->socket);
        EXPECT_NE(port, 0) << "a connected socket";
        EXPECT_NE(port, listener_port) << "the server's own port";
        break;
    }
    default:
        EXPECT_LE(c->socket, 0) << "no socket for shared memory and in process";
    }
}

// The extended error's first message of a stream or a connection.
std::string message(VX_STREAM s)
{
    VX_ERROR e{};
    VX_stream_get_ext_error(s, &e);
    return e.err_msg1;
}

std::string message(VX_CONNECTION c)
{
    VX_ERROR e{};
    VX_connection_get_ext_error(c, &e);
    return e.err_msg1;
}

// Inserts rows, reads them back through a query and checks them; then drops the table.
void round_trip(VX_CONNECTION c, const std::string& table)
{
    VX_table_delete(c, table.c_str()); // what an earlier run left
    ASSERT_EQ(cltest::create_num_text_table(c, table, "label"), 0) << message(c);
    const std::map<int32_t, std::string> rows = {{1, "first"}, {2, "second"}, {30, "third"}};
    VX_STREAM s = nullptr;
    ASSERT_EQ(VX_stream_create(c, &s), 0);
    const char* names[2] = {"num", "label"};
    ASSERT_EQ(VX_stream_insert_table(s, table.c_str(), 2, names), 0) << message(s);
    for (const auto& [num, label] : rows) {
        ASSERT_EQ(VX_stream_set_integer(s, 1, &num), 0);
        ASSERT_EQ(VX_stream_set_string(s, 2, label.c_str()), 0);
        ASSERT_EQ(VX_stream_execute(s), 0) << message(s);
    }
    ASSERT_EQ(VX_stream_close(s, 1), 0);
    char* tables[1] = {const_cast<char*>(table.c_str())};
    VX_SQL_CONSTRUCT construct{1, tables, nullptr};
    ASSERT_EQ(VX_stream_query(s, 2, names, &construct), 0) << message(s);
    ASSERT_EQ(VX_stream_execute(s), 0) << message(s);
    std::map<int32_t, std::string> read;
    int32_t rc;
    while ((rc = VX_stream_fetch(s)) == 0) {
        int32_t num = 0;
        char label[64] = "";
        ASSERT_EQ(VX_stream_get_integer(s, 1, &num), 0);
        ASSERT_EQ(VX_stream_get_string(s, 2, label), 0);
        read[num] = label;
    }
    EXPECT_EQ(rc, VX_STREAM_FINISHED);
    EXPECT_EQ(read, rows);
    EXPECT_EQ(VX_stream_free(s), 0);
    EXPECT_EQ(VX_table_delete(c, table.c_str()), 0);
}

TEST_P(ConnectModesE2e, ConnectsMakesATableAndReadsItsRowsBack)
{
    const Road& road = GetParam();
    VX_CONNECTION c = nullptr;
    ASSERT_NO_FATAL_FAILURE(open_road(&c));
    expect_mode(c, road, port_ != nullptr ? port_->port() : 0);
    round_trip(c, "cmode_" + road.name);
    const int32_t server_pid = c->server_pid;
    VX_connection_free(c);
    if (port_ != nullptr) {
        EXPECT_EQ(port_->server_status(server_pid), 0) << "the server ends with 0";
    }
}

// The states of the database sessions of a server (its application name), as one text
// ("idle,idle"), after they all went idle or 10 s passed.
std::string settled_states(const std::string& application)
{
    const std::string sql = "SELECT string_agg(state, ',' ORDER BY pid) FROM pg_stat_activity "
                            "WHERE datname = current_database() AND application_name = '" +
                            application + "'";
    std::string states;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);;) {
        states = cltest::query_text(sql);
        const bool idle = !states.empty() && states.find("idle in") == std::string::npos &&
                          states.find("active") == std::string::npos;
        if (idle || std::chrono::steady_clock::now() > until)
            return states;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

TEST_P(ConnectModesE2e, AConnectionJustMadeHoldsNoTransactionAndNoLock)
{
    VX_CONNECTION c = nullptr;
    ASSERT_NO_FATAL_FAILURE(open_road(&c));
    const std::string application = "ZYL:" + std::to_string(GetParam().direct
                                                                ? static_cast<int32_t>(getpid())
                                                                : c->server_pid);
    const std::string states = settled_states(application);
    EXPECT_NE(states, "") << "the server's sessions are named " << application;
    EXPECT_EQ(states.find("idle in"), std::string::npos) << states;
    EXPECT_EQ(cltest::query_int("SELECT count(*) FROM pg_locks l JOIN pg_stat_activity a ON "
                                "a.pid = l.pid WHERE a.application_name = '" + application +
                                "' AND l.locktype = 'relation'"),
              0);
    // a change of the instance's storage keywords' table does not wait for the connection
    zyltest::PgConn look(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    const std::string lock =
        std::string("LOCK TABLE ") + kSchema + ".zyl_dbtune IN ACCESS EXCLUSIVE MODE NOWAIT";
    for (const std::string& sql : {std::string("BEGIN"), lock, std::string("ROLLBACK")}) {
        zyltest::PgResult r(PQexec(look.get(), sql.c_str()));
        EXPECT_EQ(PQresultStatus(r.get()), PGRES_COMMAND_OK) << sql << ": "
                                                             << PQerrorMessage(look.get());
    }
    VX_connection_free(c);
}

INSTANTIATE_TEST_SUITE_P(Roads, ConnectModesE2e, testing::ValuesIn(kRoads),
                         [](const testing::TestParamInfo<Road>& p) { return p.param.name; });

} // namespace
