/*
 * platform/named_pipe.h
 *    Named and anonymous pipes: the stand-in for Win32 named pipes ("\\.\pipe\NAME") as FIFOs
 *    in a private run directory, and for anonymous pipes.
 *
 * INTERFACE ROUTINES
 *    PL_pipe_run_directory     - the directory the FIFOs live in, made private when new
 *    PL_named_pipe_create      - the server end: make the FIFO and a handle for it
 *    PL_named_pipe_give        - the server end: let the next client be of another account
 *    PL_named_pipe_connect     - the server end: wait until a client has opened its end
 *    PL_named_pipe_disconnect  - the server end: drop the client, ready for the next one
 *    PL_named_pipe_destroy     - the server end: close the handle and remove the FIFO
 *    PL_named_pipe_open        - the client end: wait for the pipe and open it
 *    PL_pipe_create            - an anonymous pipe
 *    PL_pipe_close             - close any pipe handle (a server end is destroyed)
 *
 * NOTES
 *    Run directory: ZYLHOME/tmp, else TMPDIR (or /tmp) /zyl-<uid>; made with mode 0700 when
 *    missing, and refused when it is a link, belongs to another user than us or root, or
 *    others may write to it. FIFOs are made with mode 0600. A name may be given with or
 *    without the "\\.\pipe\" prefix; a name holding "/" or naming "." or ".." is refused.
 *
 *    Every handle is a file descriptor (close-on-exec), so the value forms of comm/local_io
 *    work on all of them alike. A server end's descriptor number stays the same from create to
 *    destroy: while no client is connected it holds a stand-in on which reads and writes fail.
 *    Opens never block without a time-out: both ends wait for their peer up to the time given.
 *    The ends of one pair of pipes must be opened in the same order on both sides.
 */
#ifndef PLATFORM_NAMED_PIPE_H
#define PLATFORM_NAMED_PIPE_H

#include <stddef.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { PL_PIPE_READ = 0, PL_PIPE_WRITE = 1 };

/* Writes the run directory into dir (size bytes), creating it when missing. 0; -1 with errno
   (EPERM for a directory that is not private, ENAMETOOLONG when it does not fit). */
int PL_pipe_run_directory(char* dir, size_t size);

/* Makes the FIFO of name in the run directory (a stale one of the same name is replaced) for a
   server end that reads (PL_PIPE_READ) or writes (PL_PIPE_WRITE). 0 with *handle; -1 with errno. */
int PL_named_pipe_create(const char* name, int direction, int* handle);

/* Gives the FIFO of a server end to account uid and gid (mode 0600 stays), so that only a
   process of that account (and root) opens its client end from now on. 0; -1 with errno
   (EBADF for a handle that is no server end, EPERM when we may not). */
int PL_named_pipe_give(int handle, uid_t uid, gid_t gid);

/* Waits up to timeout_ms until a client has opened the other end; 0 at once when one is
   connected. -1 with errno (ETIMEDOUT when none came, EBADF for a handle that is no server end). */
int PL_named_pipe_connect(int handle, int timeout_ms);

/* Drops the connected client (it sees the end of the pipe); data written before stays
   readable for it. 0; -1 (EBADF) for a handle that is no server end. */
int PL_named_pipe_disconnect(int handle);

/* Closes a server end and removes its FIFO. 0; -1 (EBADF) for a handle that is no server end. */
int PL_named_pipe_destroy(int handle);

/* Waits up to timeout_ms for the pipe to exist and its server end to be open, then opens the
   client end for reading (PL_PIPE_READ) or writing (PL_PIPE_WRITE). 0 with *fd; -1 with errno
   (ETIMEDOUT when the wait ran out). */
int PL_named_pipe_open(const char* name, int direction, int timeout_ms, int* fd);

/* An anonymous pipe: fds[0] reads, fds[1] writes (close-on-exec). 0; -1 with errno. */
int PL_pipe_create(int fds[2]);

/* Closes a pipe handle; a server end is destroyed as by PL_named_pipe_destroy. 0; -1. */
int PL_pipe_close(int handle);

#ifdef __cplusplus
}
#endif

#endif /* PLATFORM_NAMED_PIPE_H */
