/*
 * platform/fdio.h
 *    Whole transfers on file descriptors: reads and writes that retry interrupted calls and loop
 *    over short transfers, and writes that never raise SIGPIPE.
 *
 * INTERFACE ROUTINES
 *    PL_read_full     - read exactly n bytes
 *    PL_write_full    - write exactly n bytes; a vanished reader gives -1 (EPIPE), not SIGPIPE
 *    PL_pread_full    - read exactly n bytes at an offset
 *    PL_pwrite_full   - write exactly n bytes at an offset
 *
 * NOTES
 *    PL_write_full blocks SIGPIPE in the calling thread for the duration of the write and takes
 *    back a SIGPIPE that the write raised, so neither the process's disposition nor other
 *    threads are touched. errno tells the cause of a failure; an end of file before n bytes
 *    leaves errno 0.
 */
#ifndef PLATFORM_FDIO_H
#define PLATFORM_FDIO_H

#include <stddef.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 0 when all n bytes were read; -1 on an error or an end of file before n bytes. */
int PL_read_full(int fd, void* buffer, size_t n);

/* 0 when all n bytes were written; -1 on an error (EPIPE when the reader has gone). */
int PL_write_full(int fd, const void* buffer, size_t n);

/* As PL_read_full and PL_write_full, at a file offset (the descriptor's offset is unchanged). */
int PL_pread_full(int fd, void* buffer, size_t n, off_t offset);
int PL_pwrite_full(int fd, const void* buffer, size_t n, off_t offset);

#ifdef __cplusplus
}
#endif

#endif /* PLATFORM_FDIO_H */
