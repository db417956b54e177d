/*
 * comm/buffer_alloc.cpp
 *    Transfer blocks: small ones from the heap, large ones as whole pages from the system.
 *
 * INTERFACE ROUTINES
 *    VXS_buffer_alloc - a zeroed block of a given size
 *    VXS_buffer_free  - gives a block back; takes the size it was allocated with
 *
 * NOTES
 *    Rows, raster tiles and socket areas travel in blocks of 4096 bytes and more; taking those as
 *    fresh pages keeps them off the heap and returns them to the system at once when freed.
 *    Fresh anonymous pages are zero-filled by the kernel, so they need no memset.
 */
#include "comm/buffer_alloc.h"

#include <sys/mman.h>

#include <cstdlib>

#include "vx_codes.h"

namespace {

/* Blocks of this size and more are pages; the same bound in both directions. */
constexpr uint32_t page_block_threshold = 4096;

bool is_page_block(uint32_t size) { return size >= page_block_threshold; }

}  // namespace

extern "C" ZYLSHARED_API void* VXS_buffer_alloc(uint32_t size)
{
    if (size == 0) {
        return nullptr;
    }
    if (!is_page_block(size)) {
        return std::calloc(size, 1);
    }
    void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return pages == MAP_FAILED ? nullptr : pages;
}

extern "C" ZYLSHARED_API int VXS_buffer_free(void* block, uint32_t size)
{
    if (block == nullptr) {
        return VX_INVALID_POINTER;
    }
    if (size == 0) {
        return VX_INVALID_PARAM_VALUE;
    }
    if (!is_page_block(size)) {
        std::free(block);
        return VX_SUCCESS;
    }
    return munmap(block, size) == 0 ? VX_SUCCESS : VX_OPERATION_FAILED;
}
