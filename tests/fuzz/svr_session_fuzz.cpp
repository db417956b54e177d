/*
 * tests/fuzz/svr_session_fuzz.cpp
 *    The server's whole command loop with a database: a server logs in on the private cluster
 *    (tests/fuzz/svr_fuzz_session.h) and serves the client's bytes, every command code through
 *    its entry point and on into its workers, the database layer and the SQL they run; the
 *    database is put back after every session.
 *
 *    Input: a selector (even: native socket channel, odd: XDR channel), then the client's bytes
 *    as they follow the handshake. The seeds are sessions of the client library recorded by
 *    tests/fuzz/record_sessions.cpp (tables, layers, rows, streams and queries made by the
 *    session's first commands, then the commands that use them), and each command code after
 *    such a session. The server runs until the bytes end or it ends; its replies are read and
 *    dropped as they come. It must end with status 0 (the client went) or 2 (the client broke
 *    off while a return code was written), and leaves nothing allocated.
 */
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <thread>

#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/svr_fuzz_session.h"

namespace {

/* Reads and drops what arrives on fd until the other end closes. */
void drain(int fd)
{
    uint8_t chunk[65536];
    while (read(fd, chunk, sizeof chunk) > 0) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zylfuzz::SessionCluster& cluster = zylfuzz::session_cluster();
    zylfuzz::Input in(data, size);
    const int32_t kind = in.byte() % 2 == 0 ? CH_SOCKET : CH_XDR;
    int fds[2];
    zylfuzz::check(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0, "socketpair");
    const size_t n = in.size() < zylfuzz::max_peer_bytes ? in.size() : zylfuzz::max_peer_bytes;
    for (size_t done = 0; done < n;) {
        const ssize_t w = send(fds[0], in.data() + done, n - done, MSG_NOSIGNAL);
        zylfuzz::check(w > 0, "send the client's bytes");
        done += static_cast<size_t>(w);
    }
    zylfuzz::check(shutdown(fds[0], SHUT_WR) == 0, "the client's bytes end");
    std::thread replies(drain, fds[0]);
    const int32_t server_end = dup(fds[1]); /* the server's own: it closes it */
    const int32_t status = zylfuzz::serve_session(kind, server_end);
    close(fds[1]);
    shutdown(fds[0], SHUT_RD);
    replies.join();
    close(fds[0]);
    zylfuzz::check(status == SVR_EXIT_NORMAL || status == SVR_EXIT_PARENT,
                   "the server ends normally or on its broken client");
    cluster.reset();
    return 0;
}
