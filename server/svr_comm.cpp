/*
 * server/svr_comm.cpp
 *    Report to the parent and take-over of the client channel.
 *
 * INTERFACE ROUTINES
 *    S_report_to_parent, S_report_failure, S_connect_client, S_accept_client
 */
#include "server/svr_comm.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "comm/shm_io.h"
#include "db/interface/shared.h"
#include "vx_codes.h"

namespace {

// Marks a broken pipe to the parent. S_connect_client tells it apart from network codes and turns
// it into the parent exit status.
constexpr int32_t kReportFailed = SVR_EXIT_PARENT;

int32_t write_user_name(SVR_CONNECTION* conn, int pipe, bool null_marker)
{
    const char* name = conn->converted_user;
    // Only the handed-socket path asks for the marker; the other modes send an empty name as an
    // empty string.
    if (*name == '\0' && null_marker)
        name = SVR_NULL_USER;
    if (LO_write_string(pipe, name) != 0) {
        svr_log(conn, "Error Writing converted username to Parent\n");
        return kReportFailed;
    }
    return 0;
}

void print_socket_error(SVR_CONNECTION* conn, const char* step, int error)
{
    svr_log(conn, "%s: errno = %d\n", step, error);
}

// The client's address (argument 2) as an IPv4 address; false when it is none.
bool client_address(const SVR_CONNECTION* conn, in_addr* address)
{
    // inet_pton answers 1 only for dotted IPv4 text, so a host name or an IPv6 address gives
    // false.
    return inet_pton(AF_INET, conn->client_host, address) == 1;
}

// Waits up to TIMEOUT seconds for a connect from the client's address: 0 with the socket, -11
// when none came in time, -10 on a failure.
int32_t accept_from_client(SVR_CONNECTION* conn, int listener)
{
    in_addr expected{};
    // When the address cannot be parsed no peer can match, and the wait runs until the timeout.
    const bool known = client_address(conn, &expected);
    // The deadline is fixed once on a clock that does not jump with the system time. With a
    // timeout of 30, a stranger turned away after 12 seconds leaves 18, not a fresh 30.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(conn->timeout);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            return VX_NETWORK_TIMEOUT;
        pollfd p{listener, POLLIN, 0};
        const int n = poll(&p, 1, static_cast<int>(left));
        // An interrupted wait is no failure; the loop works out the remaining time again and goes
        // on.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            print_socket_error(conn, "SELECT", errno);
            svr_log(conn, "Errno = %d\n", errno);
            return VX_NETWORK_IO_ERROR;
        }
        if (n == 0)
            return VX_NETWORK_TIMEOUT;
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int fd = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (fd < 0) {
            print_socket_error(conn, "ACCEPT", errno);
            svr_log(conn, "Errno = %d\n", errno);
            return VX_NETWORK_IO_ERROR;
        }
        // Only the address is compared, since the client's own port is not known beforehand. On a
        // match the socket passes to the connection, which must close it later.
        if (known && peer.sin_family == AF_INET && peer.sin_addr.s_addr == expected.s_addr) {
            conn->client_socket = fd;
            return 0;
        }
        close(fd); /* not the client the listener announced */
    }
}

// Closes both pipes to the parent (nothing more is written to it).
void close_pipes(LOCAL_CHANNEL* pipes)
{
    /* the read end first: once the parent sees the end of the pipe it writes, both are closed */
    if (pipes->read_handle >= 0)
        LO_close(pipes->read_handle);
    if (pipes->write_handle >= 0)
        LO_close(pipes->write_handle);
    // With -1 in both handles a further call does nothing, which S_connect_client needs: it closes
    // the pipes again after listen_for_client has done so.
    pipes->write_handle = -1;
    pipes->read_handle = -1;
}

// Modes 2 and 3: a listening socket of the server's own, reported, then the client accepted.
int32_t listen_for_client(SVR_CONNECTION* conn, LOCAL_CHANNEL* pipes)
{
    const int pipe = pipes->write_handle;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const char* step = "SOCKET";
    sockaddr_in a{};
    // sin_port stays 0, so bind picks a free port, and getsockname then reads the chosen number
    // back into the same structure.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof a;
    // Each step runs only while ok holds, so step names the first call that failed and errno still
    // belongs to it when it is printed.
    bool ok = fd >= 0;
    if (ok && !(ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0))
        step = "BIND";
    if (ok && !(ok = getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0))
        step = "BIND";
    // Listening starts before the port is reported, so a client that learns the number can connect
    // at once and wait in the queue.
    if (ok && !(ok = listen(fd, 2) == 0))
        step = "LISTEN";
    if (!ok) {
        print_socket_error(conn, step, errno);
        if (fd >= 0)
            close(fd);
        // The parent gets the error code in place of a port. If even that cannot be written, the
        // broken pipe is what the caller hears of.
        const int32_t written = LO_write_long(pipe, VX_NETWORK_IO_ERROR);
        close_pipes(pipes);
        return written == 0 ? VX_NETWORK_IO_ERROR : kReportFailed;
    }
    const int32_t port = ntohs(a.sin_port);
    const bool mode3 = conn->mode == SVR_MODE_OWN_SOCKET_PORT;
    // The mode decides which slot carries the port. For port 40123, mode 3 reports 40123 and 0,
    // mode 2 reports 0 and 40123.
    int32_t rc = S_report_to_parent(conn, pipe, 0, mode3 ? port : 0, mode3 ? 0 : port);
    if (rc == 0)
        rc = write_user_name(conn, pipe, false);
    close_pipes(pipes); /* the parent starts its next server while this one waits */
    if (rc == 0)
        rc = accept_from_client(conn, fd);
    // One client per server: the listening socket is closed whether or not somebody came, and the
    // accepted socket is not affected by that.
    close(fd);
    return rc;
}

// Mode 1: the handed-over descriptor must be a connected stream socket.
bool is_connected_stream(int fd)
{
    int type = 0;
    socklen_t length = sizeof type;
    sockaddr_storage peer{};
    socklen_t peer_length = sizeof peer;
    // Descriptors 0 to 2 are refused as the standard streams. getpeername fails on a socket
    // without a peer, which rules out one that is merely open or listening.
    return fd > STDERR_FILENO &&
           getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM &&
           getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) == 0;
}

int32_t take_handed_socket(SVR_CONNECTION* conn, int pipe, int32_t handed_socket)
{
    // The report goes out before the descriptor is checked, so the parent has read a success
    // status even when the check below fails. The -1 stands in the port slot because this mode
    // opens no port.
    int32_t rc = S_report_to_parent(conn, pipe, 0, -1, 0);
    if (rc == 0)
        rc = write_user_name(conn, pipe, true);
    if (rc != 0)
        return rc;
    if (!is_connected_stream(handed_socket))
        return VX_NETWORK_IO_ERROR;
    // The descriptor was inherited, so close-on-exec has to be set here; the sockets this file
    // opens itself get it at creation.
    fcntl(handed_socket, F_SETFD, FD_CLOEXEC);
    conn->client_socket = handed_socket;
    /* the listener holds the mutex until its reply to the client is out */
    if (conn->shared != nullptr && SM_shared_mutex_lock(conn->shared) == 0)
        SM_shared_mutex_unlock(conn->shared);
    return 0;
}

// Gives callers one statement for logging and leaving with the client exit status. The text is
// passed as an argument, not as the format, so a percent sign in it would do no harm.
int32_t fail_channel(SVR_CONNECTION* conn, const char* message)
{
    svr_log(conn, "%s", message);
    return SVR_EXIT_CLIENT;
}


// Step 8: the client channel over what the take-over set up.
int32_t create_channel(SVR_CONNECTION* conn, SHM_HANDLE* shm, const char* shm_name)
{
    // The in-process channel already exists: S_connect_client made and adjusted it before
    // reporting to the parent.
    if (conn->mode == SVR_MODE_IN_PROCESS)
        return 0;
    if (conn->mode == SVR_MODE_SHARED_MEMORY) {
        conn->channel = CH_create(CH_SHARED_MEMORY, 0, nullptr);
        if (conn->channel == nullptr) {
            SHM_destroy(shm);
            return fail_channel(conn, "Cannot create shared channel IO.\n");
        }
        // The client channel is bound to the segment that S_connect_client set up under the same
        // name; the number at the start of that name goes along.
        if (CH_reset_shared_chanl_io(shm, conn->channel, std::atoi(shm_name)) != 0)
            return fail_channel(conn, "Cannot create shared channel IO.\n");
        return 0;
    }
    // Any kind other than CH_XDR falls back to the plain socket channel.
    const int32_t kind = conn->channel_kind == CH_XDR ? CH_XDR : CH_SOCKET;
    /* a row buffer leaves in several writes: without this its last piece waits for the
       client's delayed acknowledgement */
    const int on = 1;
    // The result is not looked at, since a refusal would cost only speed and the channel works
    // without the option.
    setsockopt(conn->client_socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    conn->channel = CH_create(kind, 0, &conn->client_socket);
    return conn->channel != nullptr ? 0 : fail_channel(conn, "Cannot create channel IO.\n");
}

}  // namespace

// The parent reads a fixed sequence: status, first port, second port, process id. A nonzero status
// stands alone, so the order and the early return must match what the parent reads.
int32_t S_report_to_parent(SVR_CONNECTION* conn, int pipe, int32_t status, int32_t first_port,
                           int32_t second_port)
{
    if (LO_write_long(pipe, status) != 0) {
        svr_log(conn, "Error Writing Status to Parent\n");
        return kReportFailed;
    }
    if (status != 0)
        return 0;
    if (LO_write_long(pipe, first_port) != 0 || LO_write_long(pipe, second_port) != 0) {
        svr_log(conn, "Error Writing Port ID to Parent\n");
        return kReportFailed;
    }
    if (LO_write_long(pipe, static_cast<int32_t>(getpid())) != 0) {
        svr_log(conn, "Error Writing PID to Parent\n");
        return kReportFailed;
    }
    return 0;
}

int32_t S_report_failure(SVR_CONNECTION* conn, int pipe, int32_t code)
{
    if (LO_write_long(pipe, code) != 0) {
        svr_log(conn, "Error Writing Error Code to Parent\n");
        return -1;
    }
    // Only some codes are followed by details. The parent sees just the code at this point, so it
    // has to apply the same rule to know whether to read on.
    if (!svr_report_has_messages(code))
        return 0;
    const VX_ERROR& e = conn->error;
    if (LO_write_long(pipe, e.ext_error) != 0) {
        svr_log(conn, "Error Writing Extended Error to Parent\n");
        return -1;
    }
    // An empty message is replaced by a fixed text, so two non-empty strings follow the extended
    // error.
    if (LO_write_string(pipe, e.err_msg1[0] != '\0' ? e.err_msg1 : "Unknown error") != 0 ||
        LO_write_string(pipe, e.err_msg2[0] != '\0' ? e.err_msg2 : "No extended error.") != 0) {
        svr_log(conn, "Error Writing Error Message to Parent\n");
        return -1;
    }
    return 0;
}

int32_t S_accept_client(SVR_CONNECTION* conn, LOCAL_CHANNEL* pipes, int32_t handed_socket)
{
    if (conn->mode == SVR_MODE_HANDED_SOCKET)
        return take_handed_socket(conn, pipes->write_handle, handed_socket);
    return listen_for_client(conn, pipes);
}

// Prepares shared memory or the in-process channel first, then reports and takes the client over,
// and builds the remaining channels last. Both pipes are closed on each way out, so the parent is
// not left waiting for more.
int32_t S_connect_client(SVR_CONNECTION* conn, LOCAL_CHANNEL* pipes, const SVR_MAIN_ARGS* args,
                         int32_t handed_socket)
{
    const char* shm_name = args->argv[5];
    SHM_HANDLE* shm = nullptr;
    const int32_t mode = conn->mode;
    // A client channel must be passed in exactly when the mode is in-process; having one in
    // another mode, or lacking it in this one, is refused like a mode out of range.
    if (mode < SVR_MODE_HANDED_SOCKET || mode > SVR_MODE_IN_PROCESS ||
        (mode == SVR_MODE_IN_PROCESS) != (args->client_channel != nullptr)) {
        svr_log(conn, "ZYL SERVER CAN'T CONNECT TO CLIENT (%d).\n", static_cast<int>(mode));
        close_pipes(pipes);
        return SVR_EXIT_CLIENT;
    }
    // The segment is set up before the report, so it is there when the parent learns that the
    // server is ready.
    if (mode == SVR_MODE_SHARED_MEMORY && SHM_server_init(&shm, shm_name) != 0) {
        close_pipes(pipes);
        return fail_channel(conn, "Cannot create shared channel IO.\n");
    }
    if (mode == SVR_MODE_IN_PROCESS) {
        conn->channel = CH_create(CH_COORDINATED_MEMORY, 0, nullptr);
        if (conn->channel == nullptr) {
            close_pipes(pipes);
            return fail_channel(conn, "Cannot create shared channel IO.\n");
        }
        CH_CMEM_readjust_chanlsys(conn->channel, args->client_channel);
    }
    int32_t rc = 0;
    // Shared-memory and in-process modes have no port, so both slots are sent as 0.
    if (mode >= SVR_MODE_SHARED_MEMORY) {
        rc = S_report_to_parent(conn, pipes->write_handle, 0, 0, 0);
        if (rc == 0)
            rc = write_user_name(conn, pipes->write_handle, false);
    } else {
        rc = S_accept_client(conn, pipes, handed_socket);
    }
    close_pipes(pipes);
    if (rc == kReportFailed) {
        SHM_destroy(shm);
        return SVR_EXIT_PARENT;
    }
    // A socket may already be stored when a later step fails; it is closed and set to -1 so that
    // nothing uses the old number. A timeout leaves no log line here.
    if (rc != 0) {
        if (conn->client_socket >= 0)
            close(conn->client_socket);
        conn->client_socket = -1;
        if (rc != VX_NETWORK_TIMEOUT)
            svr_log(conn, "ZYL SERVER CAN'T CONNECT TO CLIENT (%d).\n", static_cast<int>(rc));
        SHM_destroy(shm);
        return SVR_EXIT_CLIENT;
    }
    return create_channel(conn, shm, shm_name);
}
