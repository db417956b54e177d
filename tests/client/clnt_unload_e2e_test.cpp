/*
 * tests/client/clnt_unload_e2e_test.cpp
 *    What the library's unload does with connections left open: every record goes without a
 *    command, and the servers of both roads end (a listener's server process, a direct
 *    server's thread, which the free joins); a program that returns from main with a direct
 *    connection open (idle, or in a user transaction) ends by itself and leaves no database
 *    session behind.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "client/clnt.h"
#include "tests/client/client_e2e_fixture.h"
#include "vx.h"

namespace {

using namespace std::chrono_literals;

TEST(ClntUnload, OpenConnectionsAreFreedAndTheirServersEnd)
{
    cltest::TwoRoads roads("g33unloade2e", "g33unloade2e_zyl");
    VX_CONNECTION port = nullptr, direct = nullptr;
    ASSERT_EQ(roads.open("port", &port), 0);
    ASSERT_EQ(roads.open("direct", &direct), 0);
    const pid_t server = port->server_pid;
    ASSERT_GT(server, 0);
    ASSERT_EQ(VXS_any_connections(), 0);

    VXS_connections_free_all(); // returns once the direct server's thread has ended
    EXPECT_EQ(VXS_any_connections(), VX_ZYL_NOT_STARTED);
    EXPECT_TRUE(svre2e::wait_until([&]() { return kill(server, 0) != 0; }, 10s))
        << "the listener's server did not end";
    VX_RELEASE release{};
    EXPECT_EQ(VX_connection_get_release(port, &release), VX_ZYL_NOT_STARTED);
}

// Starts the program that connects in process and returns without freeing; its pid.
pid_t run_unfreed_program(const std::string& schema, const std::string& state)
{
    const zyltest::PgSettings& s = zyltest::pg_settings();
    std::vector<std::string> args = {ZYL_UNFREED_DIRECT_PROGRAM,
                                     "zyl:sqlserver:;ZYL_ADMIN_SCHEMA=" + schema, s.database,
                                     s.user, s.password, state};
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        svrclient::exec_program(args);
    }
    return pid;
}

int sessions_of(pid_t pid)
{
    return cltest::query_int("SELECT count(*) FROM pg_stat_activity WHERE datname = "
                             "current_database() AND application_name = "
                             "'ZYL:" +
                             std::to_string(pid) + "'");
}

TEST(ClntUnload, AProgramThatReturnsWithADirectConnectionOpenEnds)
{
    const std::string schema = "g43unfreede2e";
    cltest::TwoRoads roads(schema, schema + "_zyl");
    for (const char* state : {"idle", "transaction"}) {
        SCOPED_TRACE(state);
        const pid_t pid = run_unfreed_program(schema, state);
        ASSERT_GT(pid, 0);
        int status = -1;
        const bool ended =
            svre2e::wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 30s);
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        ASSERT_TRUE(ended) << "the program did not end";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        EXPECT_TRUE(svre2e::wait_until([&] { return sessions_of(pid) == 0; }, 10s))
            << "a session of the program outlived it";
    }
}

} // namespace
