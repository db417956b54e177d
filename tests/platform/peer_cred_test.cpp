/*
 * tests/platform/peer_cred_test.cpp
 *    The owner of a TCP peer on this host.
 *
 *    peers: a loopback client's owner is ours, seen from either end
 *    refusals: a listening socket, a socket that is not TCP
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/peer_cred.h"

namespace {

TEST(PeerCred, ALoopbackClientRunsUnderOurUid)
{
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    ASSERT_EQ(listen(server, 1), 0);
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const int accepted = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0);

    uid_t uid = 12345;
    ASSERT_EQ(PL_tcp_peer_uid(accepted, &uid), 0) << errno;
    EXPECT_EQ(uid, geteuid());
    EXPECT_EQ(PL_tcp_peer_uid(client, &uid), 0);  // either end
    EXPECT_EQ(PL_tcp_peer_uid(server, &uid), -1);  // not connected

    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_EQ(PL_tcp_peer_uid(pair[0], &uid), -1);
    for (int fd : {server, client, accepted, pair[0], pair[1]}) {
        close(fd);
    }
}

}  // namespace
