/*
 * comm/buffer_alloc.h
 *    Transfer blocks: zeroed blocks whose size decides where they come from.
 *
 * INTERFACE ROUTINES
 *    VXS_buffer_alloc - a zeroed block of a given size
 *    VXS_buffer_free  - gives a block back; takes the size it was allocated with
 *
 * NOTES
 *    Blocks below 4096 bytes come from the heap (calloc); blocks of 4096 bytes and more are whole
 *    fresh pages mapped from the system (mmap, anonymous, read-write), so they are page-aligned.
 *    The size passed to VXS_buffer_free decides how the block is released, so it must be the size
 *    passed to VXS_buffer_alloc for it. Both are as thread-safe as the system's allocators.
 */
#ifndef COMM_BUFFER_ALLOC_H
#define COMM_BUFFER_ALLOC_H

#include <stdint.h>

#include "zyl_export.h"

ZYL_BEGIN_DECLS

/*
 * VXS_buffer_alloc
 *    Returns a zeroed block of size bytes, or NULL for size 0 or when no memory can be had.
 *    The caller frees it with VXS_buffer_free(block, size), never with free().
 */
ZYLSHARED_API void* VXS_buffer_alloc(uint32_t size /* bytes wanted */);

/*
 * VXS_buffer_free
 *    Gives a block of VXS_buffer_alloc back. Returns 0; -65 for a NULL block; -66 for size 0;
 *    -1 when the system refuses to release the pages.
 */
ZYLSHARED_API int VXS_buffer_free(void* block,    /* the block; ownership ends here */
                                  uint32_t size); /* the size it was allocated with */

ZYL_END_DECLS

#endif /* COMM_BUFFER_ALLOC_H */
