/*
 * common/merge.h
 *    External merge sort of fixed-size records that may not fit in memory.
 *
 * INTERFACE ROUTINES
 *    VXS_MergeSort  - read, sort in runs, merge through two temporary files, write
 *
 * NOTES
 *    The sort is stable: records that compare equal leave in the order they came.
 *    Temporary files ("SORT" followed by six random characters, in the caller's directory) are
 *    made with mkostemp (mode 0600, close-on-exec) and unlinked at once, so none outlives the
 *    call on any path. Besides run_memory and merge_memory the sort keeps one 32-bit index per
 *    record of a run (and what std::stable_sort takes to sort them) and a 256 KiB staging
 *    buffer.
 */
#ifndef COMMON_MERGE_H
#define COMMON_MERGE_H

#include <stdint.h>

#include "zyl_export.h"

ZYL_BEGIN_DECLS

/* Compares two records: below, equal to or above 0. */
typedef int (*VXS_SORT_COMPARE)(const void* a, const void* b);
/* Reads up to count records into buffer; the records read, 0 or -1 at the end. */
typedef int32_t (*VXS_SORT_READ)(void* handle, void* buffer, int32_t count);
/* Takes count sorted records from buffer; below 0 on failure. */
typedef int32_t (*VXS_SORT_WRITE)(void* handle, const void* buffer, int32_t count);

/*
 * Sorts total_count records of record_size bytes from read_fn to write_fn.
 * Runs of run_memory / record_size records are sorted in memory; when that is fewer than
 * total_count, the runs go to temporary files in directory and are merged fan_in at a time
 * (at most 10; larger values count as 10) with merge_memory split into fan_in + 1 buffers.
 * Returns 0; -1 when a temporary file cannot be named, opened, written or read back; -2
 * without memory, or when record_size, run_memory or a merge buffer is smaller than one
 * record; -3 when the source ends (0 or -1, or more records than asked) before total_count;
 * -65 for a null function, or a null directory when files are needed; -66 for a negative
 * total_count or a fan_in below 2; or the negative result of write_fn.
 */
ZYLSHARED_API int32_t VXS_MergeSort(VXS_SORT_COMPARE compare, const char* directory,
                                    void* source, VXS_SORT_READ read_fn, void* target,
                                    VXS_SORT_WRITE write_fn, int32_t record_size,
                                    int32_t total_count, int32_t run_memory,
                                    int32_t merge_memory, int32_t fan_in);

ZYL_END_DECLS

#endif /* COMMON_MERGE_H */
