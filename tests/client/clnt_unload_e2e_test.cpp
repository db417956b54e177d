/*
 * tests/client/clnt_unload_e2e_test.cpp
 *    What the library's unload does with connections left open: every record goes without a
 *    command, and the servers of both roads end (a listener's server process, a direct
 *    server's thread, which the free joins).
 */
#include <signal.h>

#include <chrono>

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

} // namespace
