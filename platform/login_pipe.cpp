/*
 * platform/login_pipe.cpp
 *    Login pipes as local sockets of the abstract namespace.
 *
 * INTERFACE ROUTINES
 *    PL_login_pipe_create, PL_login_pipe_accept, PL_login_pipe_open, PL_login_pipe_exists,
 *    PL_login_pipe_close
 *
 * NOTES
 *    Whether a server end exists is asked by a connect that is closed at once: a listening
 *    socket takes it into its backlog, and the server's accept of such a connection finds a
 *    peer that has gone (its reads see the end at once), which accept skips.
 */
#include "platform/login_pipe.h"

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "platform/peer_cred.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto retry_pause = std::chrono::milliseconds(5);

int fail(int error)
{
    errno = error;
    return -1;
}

// The name without a "\\X\pipe\" prefix.
std::string bare_name(const char* name)
{
    std::string n = name != nullptr ? name : "";
    if (n.rfind("\\\\", 0) == 0) {
        const size_t pipe = n.find("\\pipe\\", 2);
        n = pipe == std::string::npos ? std::string() : n.substr(pipe + 6);
    }
    return n;
}

// The abstract socket address of a name; false when it does not fit.
bool address_of(const char* name, sockaddr_un* a, socklen_t* length)
{
    const std::string n = "zyl." + bare_name(name);
    if (n.size() == 4 || n.size() + 1 > sizeof a->sun_path) {
        return false;
    }
    *a = sockaddr_un{};
    a->sun_family = AF_UNIX;
    std::memcpy(a->sun_path + 1, n.data(), n.size()); // sun_path[0] stays 0: abstract
    *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n.size());
    return true;
}

// One connect attempt: 0 with *fd, else -1 with errno.
int try_connect(const sockaddr_un& a, socklen_t length, int* fd)
{
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        return -1;
    }
    if (connect(s, reinterpret_cast<const sockaddr*>(&a), length) != 0) {
        const int error = errno;
        close(s);
        return fail(error);
    }
    *fd = s;
    return 0;
}

int milliseconds_left(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Whether a connected client has closed its end already (a probe of PL_login_pipe_exists).
bool gone(int client)
{
    pollfd p{client, POLLIN | POLLRDHUP, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP)) != 0;
}

} // namespace

int PL_login_pipe_create(const char* name, int* handle)
{
    sockaddr_un a{};
    socklen_t length = 0;
    if (handle == nullptr || !address_of(name, &a, &length)) {
        return fail(EINVAL);
    }
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        return -1;
    }
    if (bind(s, reinterpret_cast<const sockaddr*>(&a), length) != 0 || listen(s, 8) != 0) {
        const int error = errno;
        close(s);
        return fail(error);
    }
    *handle = s;
    return 0;
}

int PL_login_pipe_accept(int handle, int timeout_ms, int* client, PL_LOGIN_PEER* peer)
{
    if (client == nullptr || peer == nullptr) {
        return fail(EINVAL);
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        pollfd p{handle, POLLIN, 0};
        const int n = poll(&p, 1, milliseconds_left(deadline));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            return fail(ETIMEDOUT);
        }
        const int c = accept4(handle, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return -1;
        }
        PL_LOGIN_PEER who{};
        if (gone(c) || PL_local_peer(c, &who.pid, &who.uid, &who.gid) != 0) {
            close(c); // a probe of the name, or a client that left: not the one awaited
            continue;
        }
        *client = c;
        *peer = who;
        return 0;
    }
}

int PL_login_pipe_open(const char* name, int timeout_ms, int* fd)
{
    sockaddr_un a{};
    socklen_t length = 0;
    if (fd == nullptr || !address_of(name, &a, &length)) {
        return fail(EINVAL);
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (try_connect(a, length, fd) == 0) {
            return 0;
        }
        if (errno != ECONNREFUSED && errno != ENOENT && errno != EAGAIN) {
            return -1;
        }
        if (Clock::now() >= deadline) {
            return fail(ETIMEDOUT);
        }
        std::this_thread::sleep_for(retry_pause);
    }
}

int PL_login_pipe_exists(const char* name)
{
    sockaddr_un a{};
    socklen_t length = 0;
    if (!address_of(name, &a, &length)) {
        return fail(EINVAL);
    }
    int fd = -1;
    if (try_connect(a, length, &fd) == 0) {
        close(fd);
        return 1;
    }
    return errno == ECONNREFUSED || errno == ENOENT || errno == EAGAIN ? 0 : -1;
}

void PL_login_pipe_close(int handle)
{
    if (handle >= 0) {
        close(handle);
    }
}
