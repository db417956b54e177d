/*
 * platform/peer_cred.cpp
 *    Owner of a TCP peer's socket through an exact sock_diag look-up.
 *
 * INTERFACE ROUTINES
 *    PL_tcp_peer_uid, PL_local_peer
 *
 * NOTES
 *    Request: one netlink message (no dump) holding an inet_diag_req_v2 with the peer's end as
 *    source and ours as destination. Reply: an inet_diag_msg carrying idiag_uid, or an error
 *    message (ENOENT when no socket of this host has those ends).
 */
#include "platform/peer_cred.h"

#include <cerrno>
#include <cstring>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

int fail(int error)
{
    errno = error;
    return -1;
}

// Puts address and port of a socket address into a diag socket id end.
bool put_end(const sockaddr_storage& a, __be16* port, __be32 address[4])
{
    if (a.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&a);
        *port = in->sin_port;
        std::memcpy(address, &in->sin_addr, sizeof in->sin_addr);
        return true;
    }
    if (a.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&a);
        *port = in6->sin6_port;
        std::memcpy(address, &in6->sin6_addr, sizeof in6->sin6_addr);
        return true;
    }
    return false;
}

struct Request {
    nlmsghdr header;
    inet_diag_req_v2 diag;
};

int ask(const Request& request, uid_t* uid)
{
    const int nl = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (nl < 0) {
        return -1;
    }
    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    int rc = -1;
    alignas(nlmsghdr) char reply[8192];
    if (sendto(nl, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) == static_cast<ssize_t>(sizeof request)) {
        ssize_t got;
        do {
            got = recv(nl, reply, sizeof reply, 0);
        } while (got < 0 && errno == EINTR);
        errno = EPROTO;
        for (auto* h = reinterpret_cast<nlmsghdr*>(reply); got > 0 && NLMSG_OK(h, got);
             h = NLMSG_NEXT(h, got)) {
            if (h->nlmsg_type == NLMSG_ERROR) {
                const auto* e = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
                errno = e->error < 0 ? -e->error : EPROTO;
                break;
            }
            if (h->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
                h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                *uid = static_cast<const inet_diag_msg*>(NLMSG_DATA(h))->idiag_uid;
                rc = 0;
                break;
            }
        }
    }
    const int error = errno;
    close(nl);
    return rc == 0 ? 0 : fail(error);
}

}  // namespace

int PL_tcp_peer_uid(int socket, uid_t* uid)
{
    if (uid == nullptr) {
        return fail(EINVAL);
    }
    sockaddr_storage ours {}, theirs {};
    socklen_t ours_len = sizeof ours, theirs_len = sizeof theirs;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&ours), &ours_len) != 0 ||
        getpeername(socket, reinterpret_cast<sockaddr*>(&theirs), &theirs_len) != 0) {
        return -1;
    }
    int type = 0;
    socklen_t type_len = sizeof type;
    if (getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &type_len) != 0 || type != SOCK_STREAM ||
        ours.ss_family != theirs.ss_family) {
        return fail(EINVAL);
    }
    Request request {};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.diag.sdiag_family = static_cast<__u8>(ours.ss_family);
    request.diag.sdiag_protocol = IPPROTO_TCP;
    request.diag.idiag_states = ~0u;
    request.diag.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.diag.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    // The peer's socket: its local end is the peer's address, its remote end is ours.
    if (!put_end(theirs, &request.diag.id.idiag_sport, request.diag.id.idiag_src) ||
        !put_end(ours, &request.diag.id.idiag_dport, request.diag.id.idiag_dst)) {
        return fail(EINVAL);
    }
    return ask(request, uid);
}

int PL_local_peer(int socket, pid_t* pid, uid_t* uid, gid_t* gid)
{
    sockaddr_storage own{};
    socklen_t length = sizeof own;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&own), &length) != 0) {
        return -1;
    }
    if (own.ss_family != AF_UNIX) {
        return fail(EINVAL);
    }
    ucred cred{};
    socklen_t size = sizeof cred;
    if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) {
        return -1;
    }
    if (cred.pid <= 0) {
        return fail(ENOTCONN); /* no process ever connected this end */
    }
    *pid = cred.pid;
    *uid = cred.uid;
    *gid = cred.gid;
    return 0;
}
