/*
 * platform/login_pipe.h
 *    The login pipes: the stand-in for the named pipes through which a listener learns the
 *    operating-system account of a client of this host, as local sockets whose peer the kernel
 *    names (never the client).
 *
 * INTERFACE ROUTINES
 *    PL_login_pipe_create  - the server end: a local socket of a name, listening
 *    PL_login_pipe_accept  - the server end: wait for a client and learn its process and account
 *    PL_login_pipe_open    - the client end: wait for the pipe and connect to it
 *    PL_login_pipe_exists  - whether a server end of a name is listening
 *    PL_login_pipe_close   - close either end (a server end's name is free again)
 *
 * NOTES
 *    A name ("\\.\pipe\NAME", "\\host\pipe\NAME" or NAME) names a socket of the abstract
 *    namespace ("zyl." and NAME after the leading zero byte): it belongs to no folder, so a
 *    client of any account and of any home finds it, and it is gone when its server end is
 *    closed, even when the process dies. Anyone may connect: what counts is the peer's account
 *    that the kernel records at the connect (SO_PEERCRED), which the server end reads. A name
 *    that another process holds already cannot be created (EADDRINUSE). Every descriptor is
 *    close-on-exec; waits are bounded by the time given.
 */
#ifndef PLATFORM_LOGIN_PIPE_H
#define PLATFORM_LOGIN_PIPE_H

#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The client of a login pipe, as the kernel recorded it at its connect. */
typedef struct PL_LOGIN_PEER {
    pid_t pid;
    uid_t uid;
    gid_t gid;
} PL_LOGIN_PEER;

/* Makes the server end of name, listening for one client. 0 with *handle; -1 with errno
   (EINVAL for an empty name or one too long, EADDRINUSE when the name is held). */
int PL_login_pipe_create(const char* name, int* handle);

/* Waits up to timeout_ms for a client of the server end handle. 0 with *client (the connected
   socket, the caller closes it) and *peer; -1 with errno (ETIMEDOUT when none came). */
int PL_login_pipe_accept(int handle, int timeout_ms, int* client, PL_LOGIN_PEER* peer);

/* Waits up to timeout_ms for the server end of name and connects to it. 0 with *fd; -1 with
   errno (ETIMEDOUT when the wait ran out). */
int PL_login_pipe_open(const char* name, int timeout_ms, int* fd);

/* 1 when a server end of name is listening, 0 when none is, -1 with errno. */
int PL_login_pipe_exists(const char* name);

/* Closes an end; -1 does nothing. */
void PL_login_pipe_close(int handle);

#ifdef __cplusplus
}
#endif

#endif /* PLATFORM_LOGIN_PIPE_H */
