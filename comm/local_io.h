/*
 * comm/local_io.h
 *    The local pipes between a starting server and its parent (LOCAL_CHANNEL): opening both
 *    ends, and the long, short and string values that carry the start values and the report.
 *
 * INTERFACE ROUTINES
 *    LO_open_client       - the child: open the parent's two named pipes
 *    LO_open_server       - the parent: wait until the child has opened both pipes
 *    LO_wait_for_client   - nothing to wait for: 1
 *    LO_write_long        - write a 32-bit value
 *    LO_write_short       - write a 16-bit value
 *    LO_write_string      - write a length-prefixed text
 *    LO_read_long         - read a 32-bit value
 *    LO_read_short        - read a 16-bit value
 *    LO_read_string       - read a length-prefixed text into a bounded buffer
 *    LO_close             - close a handle
 *    LO_disconnect        - the parent: drop the child from a named pipe for the next one
 *
 * NOTES
 *    Values on the pipe, little-endian (the host's order):
 *      long    4 bytes, signed
 *      short   2 bytes, signed
 *      string  4-byte length n (n > 0), then n bytes, no terminator
 *    A read returns only when the whole value is in; the end of the pipe before that, or any
 *    other failure, is -1. Writes never raise SIGPIPE: a reader that has gone gives -1.
 *
 *    Handles are descriptors: named pipes (platform/named_pipe.h; the parent creates them, the
 *    child opens them by name, both in the same order: listener-to-child first), or anonymous
 *    pipes of a direct connection, whose descriptors the server gets as decimal text.
 */
#ifndef COMM_LOCAL_IO_H
#define COMM_LOCAL_IO_H

#include <stdint.h>

#include "zyl_export.h"

ZYL_BEGIN_DECLS

/* Milliseconds each end waits for the other to open a named pipe. */
#define LO_OPEN_CLIENT_TIMEOUT_MS 10000
#define LO_OPEN_SERVER_TIMEOUT_MS 30000

typedef struct LOCAL_CHANNEL {
    int read_handle;  /* pipe this end reads */
    int write_handle; /* pipe this end writes */
} LOCAL_CHANNEL;

/* The child's end: waits up to 10 s for the read pipe and opens it, then up to 10 s for the
   write pipe. 0 with both handles; -1 on failure ("error waiting for read pipe (%d)\n" or
   "error waiting for write pipe (%d)\n" with the system error when a wait runs out; the read
   handle is closed again when the write pipe fails). */
ZYLSHARED_API int32_t LO_open_client(const char* write_pipe_name, const char* read_pipe_name,
                                     int* write_handle, int* read_handle);

/* The parent's end, after starting the child: waits until the child has opened the first pipe,
   then the second (an end connected already counts; anonymous pipes always do). 0; -1 when a
   wait fails or runs out (30 s), the first pipe disconnected again when only the second
   failed. */
ZYLSHARED_API int32_t LO_open_server(int first_handle, int second_handle);

/* Returns 1: nothing needs waiting for. */
ZYLSHARED_API int32_t LO_wait_for_client(int handle, int32_t process_id, int32_t seconds);

/* 0 when the value was written whole; -1 otherwise. */
ZYLSHARED_API int32_t LO_write_long(int handle, int32_t value);
ZYLSHARED_API int32_t LO_write_short(int handle, int16_t value);

/* Writes the length and the bytes of text in one write. -1 without writing for an empty or
   null text, or when the write fails; 0 otherwise. */
ZYLSHARED_API int32_t LO_write_string(int handle, const char* text);

/* 0 with the value; -1 when the read fails or the pipe ends first (value untouched). */
ZYLSHARED_API int32_t LO_read_long(int handle, int32_t* value);
ZYLSHARED_API int32_t LO_read_short(int handle, int16_t* value);

/* Reads a string into destination (capacity bytes with its terminator). 0; -1 for a length of
   0 or below, a string longer than capacity - 1 (its bytes are left unread: the channel is
   then out of step and must be closed), a text holding a NUL byte, a null destination, or a
   failed read. */
ZYLSHARED_API int32_t LO_read_string(int handle, char* destination, int32_t capacity);

/* Closes the handle (a parent's named pipe is removed). Nonzero on success, 0 on failure. */
ZYLSHARED_API int32_t LO_close(int handle);

/* Disconnects the child from a parent's named pipe; what was written stays readable for it.
   Nonzero on success, 0 on failure (also for a handle that is no named pipe's parent end). */
ZYLSHARED_API int32_t LO_disconnect(int handle);

ZYL_END_DECLS

#endif /* COMM_LOCAL_IO_H */
