/*
 * comm/cmem_io.h
 *    The in-process transport: two threads of one process hand values to each other in memory,
 *    each through its own end; small pieces pass through a buffer, large ones are copied by the
 *    reader straight from the writer's memory.
 *
 * INTERFACE ROUTINES
 *    CMEM_create       - a new, unlinked end
 *    CMEM_link         - links two ends, each becoming the other's peer
 *    CMEM_destroy      - closes the connection for both threads and frees this end
 *    CMEM_data_waiting - whether the peer has published bytes not yet taken
 *    CMEM_write_bytes  - hands bytes over (a large piece: waits until the peer has copied all)
 *    CMEM_read_bytes   - waits for the peer's bytes and copies them
 *    CMEM_port         - the byte layer of an end, for the typed family of sock_io
 *
 * NOTES
 *    Each end owns the direction in which its thread writes: a buffer of 64 KiB for pieces of at
 *    most 16 KiB (the writer copies and goes on, waiting only while the buffer lacks room), the
 *    pointer and count of a larger piece published in place (the writer waits until the reader
 *    has copied all of it), a mutex and two auto-reset events (can-write, data-ready) that wake the
 *    waiters. The reader of the other end takes the writer's direction through its peer link. A
 *    direction is shared by reference count between its own end and the peer that links to it,
 *    and has a closed flag: CMEM_destroy closes both directions of its end, so a thread waiting
 *    in the partner end returns a failure at once instead of waiting for ever or on freed
 *    memory; buffered bytes handed over before the close are still delivered.
 *
 *    A read takes what the buffer holds up to n bytes (it does not wait for more), or up to n
 *    bytes of the published large piece, whose rest stays for the next reads (the writer waits
 *    until the last byte is taken). One read never spans two pieces; the port's read (CMEM_port)
 *    reads on until it has its n bytes, so a value may arrive in several pieces and a piece
 *    holding many values may be read value by value. Pieces of 0 bytes are never handed over.
 */
#ifndef COMM_CMEM_IO_H
#define COMM_CMEM_IO_H

#include <stdint.h>

#include "comm/sock_io.h"
#include "zyl_export.h"

ZYL_BEGIN_DECLS

typedef struct CMEM_HANDLE CMEM_HANDLE;

/* A new unlinked end; null when its mutex and events cannot be made. Freed with CMEM_destroy. */
ZYLSHARED_API CMEM_HANDLE* CMEM_create(void);

/* Links a and b (an earlier link of either is dropped). Both must be unused by other threads. */
ZYLSHARED_API void CMEM_link(CMEM_HANDLE* a, CMEM_HANDLE* b);

/* Closes both directions of the end (the partner's waits and later calls fail) and frees the end;
   null is ignored. */
ZYLSHARED_API void CMEM_destroy(CMEM_HANDLE* end);

/* 1 when the peer has handed over bytes not yet taken, 0 when not, -1 when the connection is
   closed (and nothing is left to take) or the end has no peer. */
ZYLSHARED_API int32_t CMEM_data_waiting(CMEM_HANDLE* end);

/* n once the bytes are in the buffer, or for a large piece once the peer has copied all of it (the
   bytes must stay unchanged until then); 0 when the end has no peer or the connection is closed. */
ZYLSHARED_API int32_t CMEM_write_bytes(CMEM_HANDLE* end, const void* bytes, int32_t n);

/* The number of bytes copied (n unless the writer published fewer); 0 when the end has no peer or
   the connection is closed. */
ZYLSHARED_API int32_t CMEM_read_bytes(CMEM_HANDLE* end, void* destination, int32_t n);

/* The byte layer of an end; valid as long as the end. */
ZYLSHARED_API SO_PORT CMEM_port(CMEM_HANDLE* end);

ZYL_END_DECLS

#endif /* COMM_CMEM_IO_H */
