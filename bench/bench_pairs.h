/*
 * bench/bench_pairs.h
 *    The connected socket pairs the benchmarks measure over: loopback TCP (with TCP_NODELAY on
 *    both ends, as the channel sets it) and a Unix socketpair, the limit of a raw exchange.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zylbench {

struct SocketPair {
    int a = -1;
    int b = -1;
    SocketPair() = default;
    SocketPair(const SocketPair&) = delete;
    SocketPair& operator=(const SocketPair&) = delete;
    ~SocketPair()
    {
        if (a >= 0)
            close(a);
        if (b >= 0)
            close(b);
    }
};

inline void no_delay(int fd)
{
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

/* A connected loopback TCP pair: a is the connecting end, b the accepted one. */
inline void tcp_pair(SocketPair& p)
{
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(listener, reinterpret_cast<sockaddr*>(&addr), len);
    listen(listener, 1);
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    p.a = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    connect(p.a, reinterpret_cast<sockaddr*>(&addr), len);
    p.b = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
    no_delay(p.a);
    no_delay(p.b);
}

inline void unix_pair(SocketPair& p)
{
    int fd[2] = {-1, -1};
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd);
    p.a = fd[0];
    p.b = fd[1];
}

}  // namespace zylbench
