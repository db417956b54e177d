/*
 * tests/client/clnt_test.cpp
 *    The client's connection list.
 *
 *    ConnectionList.*   none open gives -5; open and close, twice the same handle, an unknown
 *                       handle, many threads opening and closing at once
 *    BrokenReply.*      a call whose reply breaks off answers -10 and closes the connection:
 *                       the next call answers -10 without reading the reply that follows
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "client/clnt.h"
#include "vx.h"

namespace {

TEST(ConnectionList, NoneOpenGivesMinus5)
{
    EXPECT_EQ(VXS_any_connections(), -5);
}

TEST(ConnectionList, OpenUntilTheLastCloses)
{
    int first = 0, second = 0;
    ASSERT_EQ(connection_list_add(&first), 0);
    ASSERT_EQ(connection_list_add(&second), 0);
    EXPECT_EQ(VXS_any_connections(), 0);
    EXPECT_EQ(connection_list_remove(&first), 0);
    EXPECT_EQ(VXS_any_connections(), 0);
    EXPECT_EQ(connection_list_remove(&second), 0);
    EXPECT_EQ(VXS_any_connections(), -5);
}

TEST(ConnectionList, SameHandleTwiceIsOneConnection)
{
    int handle = 0;
    ASSERT_EQ(connection_list_add(&handle), 0);
    ASSERT_EQ(connection_list_add(&handle), 0);
    EXPECT_EQ(connection_list_remove(&handle), 0);
    EXPECT_EQ(VXS_any_connections(), -5);
}

TEST(ConnectionList, UnknownHandleAndNullChangeNothing)
{
    int open = 0, stranger = 0;
    ASSERT_EQ(connection_list_add(&open), 0);
    EXPECT_EQ(connection_list_remove(&stranger), 0);
    EXPECT_EQ(connection_list_remove(nullptr), 0);
    EXPECT_EQ(connection_list_add(nullptr), -65);
    EXPECT_EQ(VXS_any_connections(), 0);
    connection_list_remove(&open);
    EXPECT_EQ(VXS_any_connections(), -5);
}

TEST(ConnectionList, ThreadsOpeningAndClosingLeaveItEmpty)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    std::vector<std::thread> threads;
    std::vector<int> handles(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&handles, t] {
            for (int i = 0; i < kRounds; ++i) {
                EXPECT_EQ(connection_list_add(&handles[t]), 0);
                EXPECT_EQ(VXS_any_connections(), 0); // its own connection is open
                EXPECT_EQ(connection_list_remove(&handles[t]), 0);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(VXS_any_connections(), -5);
}

} // namespace

namespace {

/* A connection on a socket whose server side the test writes; the client's reads do not wait,
   so a reply that breaks off fails at once. */
class ScriptedConnection {
public:
    explicit ScriptedConnection(int32_t kind) : c(connection_allocate())
    {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        server = fds[0];
        EXPECT_EQ(fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
        c->socket = fds[1];
        c->use_xdr = kind == CH_XDR;
        c->channel = CH_create(kind, 0, &c->socket);
        peer = CH_create(kind, 0, &server);
        EXPECT_EQ(connection_list_add(c), 0);
        c->release.release = 81100;
    }
    ~ScriptedConnection()
    {
        connection_list_remove(c);
        connection_destroy(c);
        CH_destroy(peer);
        close(server);
    }
    ScriptedConnection(const ScriptedConnection&) = delete;
    ScriptedConnection& operator=(const ScriptedConnection&) = delete;
    /* The bytes sent to the client that it has not taken from its socket. */
    int unread() const
    {
        int n = -1;
        EXPECT_EQ(ioctl(c->socket, FIONREAD, &n), 0);
        return n;
    }
    VX_CONNECTION c;
    CHANLSYS* peer;
    int server = -1;
};

struct BrokenCase {
    const char* name;
    std::function<void(CHANLSYS*)> reply;        // what the server sends, broken off
    std::function<int32_t(VX_CONNECTION)> call;  // the call that reads it
};

TEST(BrokenReply, TheNextCallAnswersMinus10WithoutReadingTheReplyAfterIt)
{
    const std::vector<BrokenCase> cases = {
        {"a layer list cut after its count",
         [](CHANLSYS* ch) {
             for (const int32_t v : {5000, 0, 3})
                 CH_write_long(ch, v);
         },
         [](VX_CONNECTION c) {
             VX_LAYERINFO* list = nullptr;
             int32_t n = 0;
             return VX_layer_get_info_list(c, &list, &n);
         }},
        {"an extended error cut after its native code",
         [](CHANLSYS* ch) {
             CH_write_long(ch, VX_DBMS_ERROR);
             CH_write_long(ch, 42601);
         },
         [](VX_CONNECTION c) {
             c->error.zyl_error = VX_DBMS_ERROR;
             VX_ERROR e;
             return VX_connection_get_ext_error(c, &e);
         }},
        {"a database list whose count is negative",
         [](CHANLSYS* ch) {
             CH_write_long(ch, 0);
             CH_write_long(ch, -4);
             CH_write_dynamic_string(ch, "zyl");
         },
         [](VX_CONNECTION c) {
             int32_t n = 0;
             char** names = nullptr;
             return VX_database_list(c, &n, &names);
         }},
    };
    for (const int32_t kind : {CH_SOCKET, CH_XDR}) {
        for (const BrokenCase& bc : cases) {
            SCOPED_TRACE(std::string(bc.name) + (kind == CH_XDR ? " (XDR)" : " (native)"));
            ScriptedConnection sc(kind);
            bc.reply(sc.peer);
            ASSERT_EQ(CH_flush(sc.peer), 0);
            EXPECT_EQ(bc.call(sc.c), VX_NETWORK_IO_ERROR);
            const int before = sc.unread();
            for (const int32_t v : {0, 4, 0}) /* a good reply of command 125 */
                CH_write_long(sc.peer, v);
            ASSERT_EQ(CH_flush(sc.peer), 0);
            const int good = sc.unread() - before;
            ASSERT_GT(good, 0);
            int32_t id = 0, properties = 0;
            EXPECT_EQ(VX_connection_get_dbms_info(sc.c, &id, &properties), VX_NETWORK_IO_ERROR);
            EXPECT_EQ(sc.unread(), before + good) << "the reply after the broken one is not read";
        }
    }
}

}  // namespace
