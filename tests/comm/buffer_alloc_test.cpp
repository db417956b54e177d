/*
 * tests/comm/buffer_alloc_test.cpp
 *    Transfer blocks.
 *
 *    alloc: size 0, heap and page sizes, all zeroed and writable
 *    free: argument codes, pages returned to the system, a refused release
 */
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "comm/buffer_alloc.h"

namespace {

// Checks the allocator of transfer blocks on both sides of the page bound. Each block is released
// with the size it was allocated with, since the release takes that size as well as the address.
// Whether pages really went back is asked of the kernel, not of the allocator.
bool all_zero(const void* block, uint32_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(block);
    for (uint32_t i = 0; i < size; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

/* Whether the page holding address is mapped in this process. */
bool page_is_mapped(void* address)
{
    // The mask below needs a power of two: with 4096 it clears the low 12 bits of the address.
    const auto page_size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    void* page = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(address) & ~(page_size - 1));
    unsigned char residency = 0;
    // The call fails for an unmapped page, so its return code is the answer and the residency byte
    // goes unused.
    return mincore(page, page_size, &residency) == 0;
}

TEST(BufferAlloc, SizeZeroGivesNull) { EXPECT_EQ(VXS_buffer_alloc(0), nullptr); }

TEST(BufferAlloc, BlocksOnBothSidesOfThePageBoundAreZeroedAndWritable)
{
    for (const uint32_t size : {1u, 4095u, 4096u, 4097u, 100000u}) {
        auto* block = static_cast<unsigned char*>(VXS_buffer_alloc(size));
        ASSERT_NE(block, nullptr) << size;
        // Must run before the two writes below, which make the block nonzero.
        EXPECT_TRUE(all_zero(block, size)) << size;
        block[0] = 1;
        // For size 1 this is the same byte as block[0].
        block[size - 1] = 2;
        EXPECT_EQ(VXS_buffer_free(block, size), 0) << size;
    }
}

TEST(BufferAlloc, PageBlocksArePageAlignedAndGoBackToTheSystem)
{
    void* block = VXS_buffer_alloc(4096);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % static_cast<uintptr_t>(sysconf(_SC_PAGESIZE)),
              0u);
    EXPECT_TRUE(page_is_mapped(block));
    ASSERT_EQ(VXS_buffer_free(block, 4096), 0);
    // Only the address is used here; the released memory is not read.
    EXPECT_FALSE(page_is_mapped(block));
}

TEST(BufferFree, ArgumentCodes)
{
    EXPECT_EQ(VXS_buffer_free(nullptr, 10), -65);
    void* block = VXS_buffer_alloc(10);
    ASSERT_NE(block, nullptr);
    // The refused call leaves the block allocated, so the next line can still release it.
    EXPECT_EQ(VXS_buffer_free(block, 0), -66);
    EXPECT_EQ(VXS_buffer_free(block, 10), 0);
}

TEST(BufferFree, RefusedReleaseGivesMinusOneAndKeepsTheBlock)
{
    auto* block = static_cast<char*>(VXS_buffer_alloc(8192));
    ASSERT_NE(block, nullptr);
    // The system unmaps only from a page-aligned address, so one byte further on is refused.
    EXPECT_EQ(VXS_buffer_free(block + 1, 8192), -1); /* not the start of the pages */
    EXPECT_TRUE(page_is_mapped(block));
    EXPECT_EQ(VXS_buffer_free(block, 8192), 0);
}

}  // namespace
