/*
 * bench/bench_malloc.cpp
 *    The heap settings of the whole benchmark program, fixed before main: every pair runs on
 *    the same allocator behaviour, whatever ran before it and whatever the environment says.
 *
 * NOTES
 *    By default glibc serves blocks above a threshold by mmap and, when such a block is freed,
 *    raises that threshold and the trim threshold with it; a freed top of the heap above the
 *    trim threshold goes back to the kernel. A side that frees a large result after each fetch
 *    (a result of 1,000 polygon rows is near a megabyte) then pays for fresh, zeroed pages at
 *    the next one, and how often depends on the thresholds earlier benchmarks left. Fixed
 *    thresholds (which also end their adjustment) keep such blocks in the heap and the heap
 *    in the process, for both sides alike.
 */
#include <malloc.h>

#include <cstdio>

namespace {

constexpr int kMmapThreshold = 32 << 20; /* the largest glibc accepts on 64-bit */
constexpr int kTrimThreshold = 1 << 30;

struct FixedHeapSettings {
    FixedHeapSettings()
    {
        if (mallopt(M_MMAP_THRESHOLD, kMmapThreshold) != 1 ||
            mallopt(M_TRIM_THRESHOLD, kTrimThreshold) != 1)
            std::fprintf(stderr, "zyl_bench: the heap thresholds were refused\n");
    }
};

const FixedHeapSettings fixed_heap_settings;

}  // namespace
