/*
 * tests/platform/login_pipe_test.cpp
 *    Login pipes as local sockets.
 *
 *    accept:  a client's process and account as the kernel records them; a name's probe
 *             (PL_login_pipe_exists) is skipped; no client within the time is ETIMEDOUT
 *    names:   a name held by another end cannot be made again and is free once closed; the
 *             prefixes "\\.\pipe\" and "\\host\pipe\" name the same pipe; empty names refused
 *    open:    waits for a server end that comes later; times out when none comes
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "platform/login_pipe.h"

namespace {

std::string unique_name(const char* what)
{
    return std::string("login_pipe_test_") + what + "_" + std::to_string(getpid());
}

TEST(LoginPipe, AcceptNamesTheClientsProcessAndAccountAndSkipsProbes)
{
    const std::string name = unique_name("accept");
    int server = -1;
    ASSERT_EQ(PL_login_pipe_create(name.c_str(), &server), 0);
    EXPECT_EQ(PL_login_pipe_exists(name.c_str()), 1); // a probe, left in the backlog
    int client = -1;
    ASSERT_EQ(PL_login_pipe_open(("\\\\.\\pipe\\" + name).c_str(), 1000, &client), 0);
    int accepted = -1;
    PL_LOGIN_PEER peer{};
    ASSERT_EQ(PL_login_pipe_accept(server, 5000, &accepted, &peer), 0);
    EXPECT_EQ(peer.pid, getpid());
    EXPECT_EQ(peer.uid, geteuid());
    EXPECT_EQ(peer.gid, getegid());
    const char byte = 'x';
    ASSERT_EQ(write(accepted, &byte, 1), 1);
    char got = 0;
    EXPECT_EQ(read(client, &got, 1), 1) << "the accepted end is the client's, not the probe's";
    EXPECT_EQ(got, 'x');
    PL_login_pipe_close(accepted);
    PL_login_pipe_close(client);
    errno = 0;
    EXPECT_EQ(PL_login_pipe_accept(server, 50, &accepted, &peer), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    PL_login_pipe_close(server);
}

TEST(LoginPipe, AHeldNameCannotBeMadeAgainUntilItsEndIsClosed)
{
    const std::string name = unique_name("held");
    int first = -1, second = -1;
    ASSERT_EQ(PL_login_pipe_create(name.c_str(), &first), 0);
    errno = 0;
    EXPECT_EQ(PL_login_pipe_create(("\\\\somehost\\pipe\\" + name).c_str(), &second), -1);
    EXPECT_EQ(errno, EADDRINUSE);
    PL_login_pipe_close(first);
    EXPECT_EQ(PL_login_pipe_exists(name.c_str()), 0);
    ASSERT_EQ(PL_login_pipe_create(name.c_str(), &second), 0);
    PL_login_pipe_close(second);
    for (const char* bad : {"", "\\\\.\\pipe\\", "\\\\nohost"}) {
        errno = 0;
        EXPECT_EQ(PL_login_pipe_create(bad, &second), -1) << bad;
        EXPECT_EQ(errno, EINVAL) << bad;
    }
}

TEST(LoginPipe, OpenWaitsForAServerEndThatComesLaterAndTimesOutWithoutOne)
{
    const std::string name = unique_name("open");
    int client = -1;
    errno = 0;
    EXPECT_EQ(PL_login_pipe_open(name.c_str(), 50, &client), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    int server = -1;
    std::thread later([&] { // mostly after the open has begun to wait
        EXPECT_EQ(PL_login_pipe_create(name.c_str(), &server), 0);
    });
    EXPECT_EQ(PL_login_pipe_open(name.c_str(), 10000, &client), 0);
    later.join();
    PL_login_pipe_close(client);
    PL_login_pipe_close(server);
}

} // namespace
