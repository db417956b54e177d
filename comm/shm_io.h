/*
 * comm/shm_io.h
 *    The shared-memory transport: the channel kind CH_SHARED_MEMORY between a client and its
 *    server on one host, through one named area, a named mutex and four named auto-reset
 *    events, with every wait bounded by checks that the peer process still lives.
 *
 * INTERFACE ROUTINES
 *    SHM_client_init      - the client: create the objects of a connection id
 *    SHM_server_init      - the server: open the objects a client created
 *    SHM_set_peer_process - the process whose end ends every wait (a pidfd)
 *    SHM_destroy          - close everything and free the handle
 *    SHM_data_waiting     - whether the peer has handed over bytes not yet read
 *    SHM_write_bytes      - hand bytes over in pieces of at most 100000
 *    SHM_read_bytes       - take bytes, from one or more pieces
 *    SHM_format_error     - the system's text of an error number
 *    SHM_port             - the byte layer of a handle, for the typed family of sock_io
 *
 * NOTES
 *    Objects of connection id ID (platform/shared_memory.h: /dev/shm, mode 0600, so only the
 *    client's own user can open them; the listener offers shared memory only to a client that
 *    runs under its own user id):
 *      ZYL_chanl_shared_memory_ID   area of 100004 bytes
 *      ZYL_wrbuf_buf_lock_ID        mutex (robust: a holder that dies abandons it)
 *      ZYL_wrbuf_ok_to_write_ID     event, client may write (made signalled)
 *      ZYL_wrbuf_ok_to_read_ID      event, client has written (made clear)
 *      ZYL_rdbuf_ok_to_write_ID     event, server may write (made signalled)
 *      ZYL_rdbuf_ok_to_read_ID      event, server has written (made signalled; the server's
 *                                   set-up takes this first signal)
 *    The client creates them (the area exclusively: -1 when it exists; stale others of the id
 *    are removed first); the server opens them and then removes their names, so that nothing is
 *    left in /dev/shm while the connection runs. SHM_destroy and every failed set-up remove the
 *    names too (a missing name is no failure), so no name outlives a close, a stop or the death
 *    of either process. The id holds no "/" and is at most 176 characters.
 *
 *    The area:
 *      OFFSET  SIZE    DESCRIPTION
 *         0       4    length word (int32, host order): bytes of the current piece not yet
 *                      taken by the reader; 0 when the area is free
 *         4  100000    data
 *    Both directions use the one area in turn; the mutex guards it and the events pass the
 *    turn. A reader must never ask for fewer bytes than the matching write put into the piece
 *    (the typed family reads every value in the pieces it was written in). A length word that
 *    does not fit the area is a broken peer: the read fails.
 *
 *    Waits run in slices of 2000 ms; after each slice the peer's pidfd is tested without
 *    waiting: a peer that has ended (a zombie counts) is forgotten, and that wait and every
 *    later one fails at once. Before SHM_set_peer_process a handle waits without such checks.
 */
#ifndef COMM_SHM_IO_H
#define COMM_SHM_IO_H

#include <stdint.h>

#include "comm/sock_io.h"
#include "zyl_export.h"

ZYL_BEGIN_DECLS

typedef struct SHM_HANDLE SHM_HANDLE;

#define SHM_AREA_SIZE 100004
#define SHM_DATA_SIZE 100000
#define SHM_WAIT_SLICE_MS 2000
#define SHM_ERROR_TEXT_SIZE 512
#define SHM_MAX_ID_LENGTH 176

/* Creates the objects of connection_id and a handle for them. 0 with *handle; -13 no memory
   for the handle or the view; -12 the area cannot be created (also for an unusable id); -1 an
   area of that id exists already; -109 the mutex or an event cannot be created. On failure
   nothing is kept. */
ZYLSHARED_API int32_t SHM_client_init(SHM_HANDLE** handle, const char* connection_id);

/* Opens the objects of connection_id, takes the client's initial signal and removes the names.
   0 with *handle; -13 no memory; -12 no area of that id (or an unusable id); -109 the mutex or
   an event cannot be opened (with a message to standard error); -1 the first wait fails. */
ZYLSHARED_API int32_t SHM_server_init(SHM_HANDLE** handle, const char* connection_id);

/* Opens process_id (for waiting only) as the handle's peer. 0; -1 when it cannot be opened. */
ZYLSHARED_API int32_t SHM_set_peer_process(SHM_HANDLE* handle, int32_t process_id);

/* Closes the mutex, the peer, the events and the area, removes the names, frees the handle.
   Null is ignored. */
ZYLSHARED_API void SHM_destroy(SHM_HANDLE* handle);

/* 1 when the area holds a piece of the peer's not yet read (the length word is above 0 and the
   piece is not this side's own), 0 when not; -1 when the lock cannot be had. */
ZYLSHARED_API int32_t SHM_data_waiting(SHM_HANDLE* handle);

/* n once every piece is in the area (each waits until the peer took the one before; the last
   may still be there); 0 for n <= 0, or when a wait or signal fails or the peer has ended. */
ZYLSHARED_API int32_t SHM_write_bytes(SHM_HANDLE* handle, const void* bytes, int32_t n);

/* n once n bytes were taken; 0 for n <= 0, or when a wait or signal fails, the peer has ended
   or its length word is out of bounds. */
ZYLSHARED_API int32_t SHM_read_bytes(SHM_HANDLE* handle, void* destination, int32_t n);

/* The system's message of error into text (SHM_ERROR_TEXT_SIZE bytes), lines broken before
   they pass 40 characters. */
ZYLSHARED_API void SHM_format_error(int32_t error, char* text);

/* The byte layer of a handle; valid as long as the handle. */
ZYLSHARED_API SO_PORT SHM_port(SHM_HANDLE* handle);

ZYL_END_DECLS

#endif /* COMM_SHM_IO_H */
