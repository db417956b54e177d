/*
 * platform/peer_cred.h
 *    The account behind the other end of a connection on this host: how a listener tells
 *    that a client runs under its own user id before it offers that client shared memory, and
 *    whose account a client of a local socket has.
 *
 * INTERFACE ROUTINES
 *    PL_tcp_peer_uid - the uid that owns the peer's socket, when the peer is on this host
 *    PL_local_peer   - the process and account of the peer of a connected local socket
 *
 * NOTES
 *    The kernel is asked through a sock_diag netlink socket for the one socket whose local end
 *    is our peer's address and port and whose remote end is ours; only a socket of this host
 *    (in this network namespace) can match. The answer is the socket's owner, which the kernel
 *    keeps and no client can set. A local socket's peer is the kernel's record of the process
 *    that connected (SO_PEERCRED): its pid, uid and gid at the connect.
 */
#ifndef PLATFORM_PEER_CRED_H
#define PLATFORM_PEER_CRED_H

#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 0 with *uid; -1 with errno (ENOENT when the peer is not a socket of this host, ENOTSOCK or
   EINVAL for a descriptor that is no connected TCP socket). */
int PL_tcp_peer_uid(int socket, uid_t* uid);

/* 0 with the peer's *pid, *uid and *gid of a connected AF_UNIX socket; -1 with errno (ENOTSOCK,
   ENOTCONN, EINVAL for a socket of another family). */
int PL_local_peer(int socket, pid_t* pid, uid_t* uid, gid_t* gid);

#ifdef __cplusplus
}
#endif

#endif /* PLATFORM_PEER_CRED_H */
