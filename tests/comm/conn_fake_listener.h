/*
 * tests/comm/conn_fake_listener.h
 *    A small listener for the listener-protocol tests: a TCP socket on a loopback address whose
 *    connections a thread hands, one after another, to the test's handler; raw record reads
 *    and sends for tests that state the bytes.
 *
 * NOTES
 *    The handler gets each accepted socket and closes nothing: the listener closes the socket
 *    after the handler returns. The listener stops after the number of connections it was told
 *    to take, or when it is destroyed (then waiting for the thread).
 */
#ifndef TESTS_COMM_CONN_FAKE_LISTENER_H
#define TESTS_COMM_CONN_FAKE_LISTENER_H

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "comm/xdr_io.h"

namespace zyltest {

class FakeListener {
public:
    using Handler = std::function<void(int socket)>;

    // Listens on address (dotted IPv4) at a free port and serves connections connections.
    FakeListener(Handler handler, int connections = 1, const char* address = "127.0.0.1")
        : handler_(std::move(handler))
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, address, &a.sin_addr);
        socklen_t len = sizeof a;
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), len), 0) << address;
        EXPECT_EQ(listen(fd_, 8), 0);
        EXPECT_EQ(getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len), 0);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this, connections] { serve(connections); });
    }
    FakeListener(const FakeListener&) = delete;
    FakeListener& operator=(const FakeListener&) = delete;
    ~FakeListener()
    {
        stop_ = true;
        thread_.join();
        close(fd_);
    }

    int port() const { return port_; }
    // The instance text that names this listener's port.
    std::string instance() const { return "port:" + std::to_string(port_); }

private:
    void serve(int connections)
    {
        for (int served = 0; served < connections && !stop_;) {
            pollfd p = {fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) {
                continue;
            }
            const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                continue;
            }
            handler_(client);
            close(client);
            ++served;
        }
    }

    Handler handler_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The body of the next record on a socket, as its single last fragment carries it; empty when
// it does not arrive whole within 10 s or is no last fragment.
inline std::vector<uint8_t> read_record(int fd)
{
    const auto take = [fd](uint8_t* into, size_t n) {
        for (size_t got = 0; got < n;) {
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0)
                return false;
            const ssize_t r = recv(fd, into + got, n - got, 0);
            if (r <= 0)
                return false;
            got += static_cast<size_t>(r);
        }
        return true;
    };
    uint8_t mark[4];
    if (!take(mark, 4) || (mark[0] & 0x80) == 0)
        return {};
    const size_t length = (static_cast<size_t>(mark[0] & 0x7f) << 24) |
                          (static_cast<size_t>(mark[1]) << 16) |
                          (static_cast<size_t>(mark[2]) << 8) | mark[3];
    std::vector<uint8_t> body(length);
    return take(body.data(), length) ? body : std::vector<uint8_t>{};
}

// Sends bytes whole; false when the socket takes fewer.
inline bool send_bytes(int fd, const std::vector<uint8_t>& bytes)
{
    return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// An XDR record stream over a socket with the sizes the administration dialogue uses.
struct AdminStream {
    int fd;
    XDR_STREAM* stream;
    explicit AdminStream(int socket) : fd(socket), stream(XDR_create(&fd, 1024, 2048)) {}
    AdminStream(const AdminStream&) = delete;
    AdminStream& operator=(const AdminStream&) = delete;
    ~AdminStream() { XDR_destroy(stream, 1); }
};

}  // namespace zyltest

#endif /* TESTS_COMM_CONN_FAKE_LISTENER_H */
