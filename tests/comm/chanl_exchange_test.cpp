/*
 * tests/comm/chanl_exchange_test.cpp
 *    Plan:
 *      Exchange/<transport>.everyTypedValue* - a client thread sends one of every typed value,
 *                                   the server thread reads and checks each and sends them all
 *                                   back, and the client checks the answers; over loopback TCP
 *                                   (native and XDR) and in process
 *      Exchange/<transport>.flush*  - what is held back until a flush, and what data waiting says
 *      ExchangeTcp.peerCloses*      - a peer that closes mid-message: a clean -1, no hang, no
 *                                   SIGPIPE
 *      ExchangeInProcess.partner*   - destroying the partner during a wait gives -1
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comm/chanl_io.h"
#include "tests/comm/chanl_values.h"
#include "tests/comm/port_fixture.h"

namespace {

using namespace std::chrono_literals;
using zyltest::set_text;
using zyltest::chanl_values::Values;
using zyltest::chanl_values::check_all;
using zyltest::chanl_values::send_all;

struct ChannelFree {
    void operator()(CHANLSYS* c) const noexcept { CH_destroy(c); }
};
using Channel = std::unique_ptr<CHANLSYS, ChannelFree>;

/* A connected loopback TCP pair. */
struct TcpPair {
    int client = -1;
    int server = -1;
    TcpPair()
    {
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), len), 0);
        EXPECT_EQ(listen(listener, 1), 0);
        EXPECT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
        client = socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), len), 0);
        server = accept(listener, nullptr, nullptr);
        close(listener);
        int one = 1;
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~TcpPair()
    {
        if (client >= 0)
            close(client);
        if (server >= 0)
            close(server);
    }
};

/* ---- the two transports ---------------------------------------------------------------------- */

struct Connection {
    std::unique_ptr<TcpPair> tcp;
    Channel client;
    Channel server;
};

/* kind: CH_SOCKET or CH_XDR */
Connection connect_tcp(int32_t kind)
{
    Connection c;
    c.tcp = std::make_unique<TcpPair>();
    c.client.reset(CH_create(kind, 0, &c.tcp->client));
    c.server.reset(CH_create(kind, 0, &c.tcp->server));
    return c;
}

Connection connect_in_process()
{
    Connection c;
    c.client.reset(CH_create(CH_COORDINATED_MEMORY, 0, nullptr));
    c.server.reset(CH_create(CH_COORDINATED_MEMORY, 0, nullptr));
    CH_CMEM_readjust_chanlsys(c.client.get(), c.server.get());
    return c;
}

class Exchange : public testing::TestWithParam<int32_t> {
protected:
    Connection c = GetParam() == CH_COORDINATED_MEMORY ? connect_in_process()
                                                       : connect_tcp(GetParam());
};

TEST_P(Exchange, everyTypedValueTravelsBothWays)
{
    ASSERT_NE(c.client, nullptr);
    ASSERT_NE(c.server, nullptr);
    Values v;
    std::thread server([&] {
        check_all(c.server.get(), v);
        EXPECT_EQ(send_all(c.server.get(), v), 0);
    });
    EXPECT_EQ(send_all(c.client.get(), v), 0);
    check_all(c.client.get(), v);
    server.join();
}

TEST_P(Exchange, flushAndDataWaitingFollowTheTransport)
{
    int32_t got = 0;
    if (GetParam() != CH_COORDINATED_MEMORY) {
        /* Held in the 4096-byte send area until a flush or the writer's next read. */
        ASSERT_EQ(CH_write_long(c.client.get(), 11), 0);
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(CH_data_waiting(c.server.get()), 0);
        ASSERT_EQ(CH_flush(c.client.get()), 0);
        int waited = 0;
        while (CH_data_waiting(c.server.get()) != 1 && waited++ < 2000)
            std::this_thread::sleep_for(1ms);
        EXPECT_EQ(CH_data_waiting(c.server.get()), 1);
        ASSERT_EQ(CH_read_long(c.server.get(), &got), 0);
    } else {
        /* Handed over at once: the writer waits, the partner sees it waiting. */
        std::thread writer([&] { EXPECT_EQ(CH_write_long(c.client.get(), 11), 0); });
        int waited = 0;
        while (CH_data_waiting(c.server.get()) != 1 && waited++ < 2000)
            std::this_thread::sleep_for(1ms);
        EXPECT_EQ(CH_data_waiting(c.server.get()), 1);
        EXPECT_EQ(CH_flush(c.client.get()), 0);
        ASSERT_EQ(CH_read_long(c.server.get(), &got), 0);
        writer.join();
    }
    EXPECT_EQ(got, 11);
    EXPECT_EQ(CH_data_waiting(c.server.get()), 0);
}

INSTANTIATE_TEST_SUITE_P(Transports, Exchange,
                         testing::Values(CH_SOCKET, CH_XDR, CH_COORDINATED_MEMORY),
                         [](const testing::TestParamInfo<int32_t>& info) {
                             return info.param == CH_SOCKET ? "Tcp"
                                    : info.param == CH_XDR  ? "Xdr"
                                                            : "InProcess";
                         });

TEST(ExchangeTcp, peerClosesMidMessageGivesACleanFailure)
{
    TcpPair tcp;
    Channel server(CH_create(CH_SOCKET, 0, &tcp.server));
    /* Half of a 536-byte registration, then the client is gone. */
    std::vector<uint8_t> half(268, 0);
    ASSERT_EQ(CH_writen(tcp.client, half.data(), int32_t(half.size())), 268);
    close(tcp.client);
    tcp.client = -1;
    REGISTRATION r = {};
    EXPECT_EQ(CH_read_registration(server.get(), &r), -1);
    /* Writing to the closed peer fails with -1; the test process survives (no SIGPIPE). */
    std::vector<uint8_t> big(1 << 20, 1);
    int32_t rc = 0;
    for (int i = 0; i < 8 && rc == 0; ++i) {
        rc = CH_write_block(server.get(), big.data(), int32_t(big.size()));
        if (rc == 0)
            rc = CH_flush(server.get());
    }
    EXPECT_EQ(rc, -1);
}

TEST(ExchangeInProcess, partnerDestroyedDuringAWaitGivesMinusOne)
{
    Connection c = connect_in_process();
    std::atomic<int32_t> result{0};
    std::thread server([&] {
        int32_t code = 0;
        result = CH_read_command(c.server.get(), &code);
    });
    std::this_thread::sleep_for(20ms);
    c.client.reset();
    server.join();
    EXPECT_EQ(result.load(), -1);
}

}  // namespace
