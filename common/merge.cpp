/*
 * common/merge.cpp
 *    External merge sort of fixed-size records that may not fit in memory.
 *
 * INTERFACE ROUTINES
 *    VXS_MergeSort  - read, sort in runs, merge through two temporary files, write
 *
 * NOTES
 *    Phase 1 reads runs of m = run_memory / record_size records, sorts each stably (an index
 *    sort) and writes it in sorted order to the first file at run index * m records. When
 *    everything fits one run it goes to the write function instead and no file is made.
 *    Phase 2 merges groups of up to fan_in consecutive runs from one file into the other, the
 *    two files taking turns, until one group holds all runs; that last pass writes to the
 *    write function. Of equal current records the earliest run's goes first, so the whole sort
 *    is stable.
 */
#include "common/merge.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <numeric>
#include <string>
#include <vector>

#include "common/zylmisc.h"
#include "vx_codes.h"

namespace {

constexpr int32_t max_fan_in = 10;
constexpr int32_t rc_file = -1;
constexpr int32_t rc_memory = -2;
constexpr int32_t rc_short_source = -3;

/* A descriptor closed when it goes out of scope. */
class TempFile {
public:
    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile()
    {
        if (fd_ >= 0)
            close(fd_);
    }

    /* Makes "SORTxxxxxx" in directory, close-on-exec, and unlinks it at once: the file lives
     * only as long as the descriptor. 0 or -1. */
    int32_t create(const char* directory)
    {
        std::string path = *directory != '\0' ? directory : ".";
        if (path.back() != '/')
            path += '/';
        path += "SORTXXXXXX";
        fd_ = mkostemp(path.data(), O_CLOEXEC);
        if (fd_ < 0)
            return rc_file;
        unlink(path.c_str());
        return 0;
    }

    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

struct SortJob {
    VXS_SORT_COMPARE compare;
    void* source;
    VXS_SORT_READ read_fn;
    void* target;
    VXS_SORT_WRITE write_fn;
    size_t record_size;
    int64_t total;
};

int32_t write_at(int fd, const unsigned char* data, size_t bytes, off_t offset)
{
    while (bytes > 0) {
        const ssize_t n = pwrite(fd, data, bytes, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            VXS_print_debug(stderr, "WRITE: %s\n", std::strerror(n < 0 ? errno : ENOSPC));
            return rc_file;
        }
        data += n;
        bytes -= static_cast<size_t>(n);
        offset += n;
    }
    return 0;
}

int32_t read_at(int fd, unsigned char* data, size_t bytes, off_t offset)
{
    while (bytes > 0) {
        const ssize_t n = pread(fd, data, bytes, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return rc_file;
        data += n;
        bytes -= static_cast<size_t>(n);
        offset += n;
    }
    return 0;
}

/* Reads exactly count records from the source; -3 when it ends first or misbehaves. */
int32_t read_records(const SortJob& job, unsigned char* buffer, int64_t count)
{
    int64_t got = 0;
    while (got < count) {
        const int64_t want = count - got;
        const int32_t n = job.read_fn(job.source, buffer + got * job.record_size,
                                      static_cast<int32_t>(want));
        if (n <= 0 || n > want)
            return rc_short_source;
        got += n;
    }
    return 0;
}

/* Where sorted records go: the next file position, or the write function. */
struct SortedOutput {
    unsigned char* buffer;
    int64_t capacity;
    int64_t count;
    int fd; /* -1: the write function */
    int64_t file_pos;
};

int32_t flush(const SortJob& job, SortedOutput& out)
{
    if (out.count == 0)
        return 0;
    int32_t rc;
    if (out.fd < 0) {
        rc = job.write_fn(job.target, out.buffer, static_cast<int32_t>(out.count));
        rc = rc < 0 ? rc : 0;
    } else {
        const auto offset = static_cast<off_t>(out.file_pos * int64_t(job.record_size));
        rc = write_at(out.fd, out.buffer, size_t(out.count) * job.record_size, offset);
        out.file_pos += out.count;
    }
    out.count = 0;
    return rc;
}

/* Appends one record to the output, writing the output buffer out when it is full. */
int32_t emit(const SortJob& job, SortedOutput& out, const unsigned char* record)
{
    std::memcpy(out.buffer + size_t(out.count) * job.record_size, record, job.record_size);
    return ++out.count == out.capacity ? flush(job, out) : 0;
}

/* The order of count records of buffer, stably sorted: index[i] names the i-th record. */
void sort_run(const SortJob& job, const unsigned char* buffer, int32_t count,
              std::vector<int32_t>& index)
{
    const size_t size = job.record_size;
    index.resize(size_t(count));
    std::iota(index.begin(), index.end(), 0);
    std::stable_sort(index.begin(), index.end(), [&](int32_t a, int32_t b) {
        return job.compare(buffer + size_t(a) * size, buffer + size_t(b) * size) < 0;
    });
}

/*
 * Phase 1: runs of run_length records, each read, sorted and written in sorted order through
 * a small staging buffer, to the file at run index * run_length records (fd >= 0) or to the
 * write function (fd -1, everything in one run). Gathering into the staging buffer reads the
 * run in sorted order once and writes sequentially, so the run itself is never permuted.
 */
int32_t sort_runs(const SortJob& job, int64_t run_length, int fd)
{
    constexpr size_t staging_bytes = 256 * 1024;
    std::vector<unsigned char> buffer(size_t(run_length) * job.record_size);
    const int64_t staged = std::max<int64_t>(1, staging_bytes / job.record_size);
    std::vector<unsigned char> staging(size_t(staged) * job.record_size);
    SortedOutput out{staging.data(), staged, 0, fd, 0};
    std::vector<int32_t> index;
    for (int64_t start = 0; start < job.total; start += run_length) {
        const int64_t n = std::min(run_length, job.total - start);
        if (const int32_t rc = read_records(job, buffer.data(), n); rc != 0)
            return rc;
        sort_run(job, buffer.data(), static_cast<int32_t>(n), index);
        for (const int32_t i : index)
            if (const int32_t rc = emit(job, out, buffer.data() + size_t(i) * job.record_size);
                rc != 0)
                return rc;
    }
    return flush(job, out);
}

/* One input run of a group: records [next, end) of the file still to load, and its buffer. */
struct RunReader {
    unsigned char* buffer;
    int64_t next;
    int64_t end;
    int64_t pos;
    int64_t filled;
};

int32_t refill(const SortJob& job, int fd, RunReader& run, int64_t capacity)
{
    const int64_t n = std::min(capacity, run.end - run.next);
    const auto offset = static_cast<off_t>(run.next * int64_t(job.record_size));
    if (const int32_t rc = read_at(fd, run.buffer, size_t(n) * job.record_size, offset); rc != 0)
        return rc;
    run.next += n;
    run.pos = 0;
    run.filled = n;
    return 0;
}

/* The run whose current record is smallest; the earliest wins ties. -1 when all are done. */
int pick_smallest(const SortJob& job, const std::vector<RunReader>& runs)
{
    int best = -1;
    for (int i = 0; i < static_cast<int>(runs.size()); ++i) {
        const RunReader& r = runs[size_t(i)];
        if (r.pos >= r.filled)
            continue;
        if (best < 0
            || job.compare(r.buffer + size_t(r.pos) * job.record_size,
                           runs[size_t(best)].buffer
                               + size_t(runs[size_t(best)].pos) * job.record_size)
                   < 0)
            best = i;
    }
    return best;
}

int32_t merge_group(const SortJob& job, int in_fd, std::vector<RunReader>& runs,
                    int64_t capacity, SortedOutput& out)
{
    for (RunReader& run : runs)
        if (const int32_t rc = refill(job, in_fd, run, capacity); rc != 0)
            return rc;
    for (int i; (i = pick_smallest(job, runs)) >= 0;) {
        RunReader& run = runs[size_t(i)];
        if (const int32_t rc = emit(job, out, run.buffer + size_t(run.pos) * job.record_size);
            rc != 0)
            return rc;
        ++run.pos;
        if (run.pos == run.filled && run.next < run.end)
            if (const int32_t rc = refill(job, in_fd, run, capacity); rc != 0)
                return rc;
    }
    return flush(job, out);
}

/* One pass: groups of fan_in runs of run_length records from in_fd, to out_fd or (last) to the
 * write function. */
int32_t merge_pass(const SortJob& job, int64_t run_length, int32_t fan_in, int in_fd, int out_fd,
                   bool last, std::vector<unsigned char>& memory, int64_t buffer_records)
{
    const int64_t runs = (job.total + run_length - 1) / run_length;
    const size_t buffer_bytes = size_t(buffer_records) * job.record_size;
    SortedOutput out{memory.data() + size_t(fan_in) * buffer_bytes, buffer_records, 0,
                    last ? -1 : out_fd, 0};
    std::vector<RunReader> group;
    for (int64_t first = 0; first < runs; first += fan_in) {
        group.clear();
        for (int64_t r = first; r < std::min(runs, first + fan_in); ++r) {
            const int64_t start = r * run_length;
            group.push_back(RunReader{memory.data() + size_t(r - first) * buffer_bytes, start,
                                      std::min(start + run_length, job.total), 0, 0});
        }
        if (const int32_t rc = merge_group(job, in_fd, group, buffer_records, out); rc != 0)
            return rc;
    }
    return 0;
}

int32_t sort_through_files(const SortJob& job, const char* directory, int64_t run_length,
                           int32_t fan_in, int32_t merge_memory)
{
    const int64_t first_runs = (job.total + run_length - 1) / run_length;
    const int64_t first_fan = std::min<int64_t>(fan_in, first_runs);
    if (int64_t{merge_memory} / (first_fan + 1) / int64_t(job.record_size) < 1)
        return rc_memory;
    TempFile files[2];
    if (files[0].create(directory) != 0 || files[1].create(directory) != 0)
        return rc_file;
    if (const int32_t rc = sort_runs(job, run_length, files[0].fd()); rc != 0)
        return rc;
    std::vector<unsigned char> memory;
    for (int pass = 0;; ++pass, run_length *= fan_in) {
        const int64_t runs = (job.total + run_length - 1) / run_length;
        const int64_t fan = std::min<int64_t>(fan_in, runs);
        /* No buffer needs more than a run. */
        const int64_t buffer_records = std::min(
            run_length, int64_t{merge_memory} / (fan + 1) / int64_t(job.record_size));
        const size_t need = size_t(fan + 1) * size_t(buffer_records) * job.record_size;
        if (memory.size() < need)
            memory.resize(need);
        const bool last = runs <= fan_in;
        const int in_fd = files[pass % 2].fd();
        const int out_fd = files[(pass + 1) % 2].fd();
        if (const int32_t rc = merge_pass(job, run_length, static_cast<int32_t>(fan), in_fd,
                                          out_fd, last, memory, buffer_records);
            rc != 0)
            return rc;
        if (last)
            return 0;
    }
}

}  // namespace

int32_t VXS_MergeSort(VXS_SORT_COMPARE compare, const char* directory, void* source,
                      VXS_SORT_READ read_fn, void* target, VXS_SORT_WRITE write_fn,
                      int32_t record_size, int32_t total_count, int32_t run_memory,
                      int32_t merge_memory, int32_t fan_in)
{
    if (compare == nullptr || read_fn == nullptr || write_fn == nullptr)
        return VX_INVALID_POINTER;
    if (total_count < 0 || fan_in < 2)
        return VX_INVALID_PARAM_VALUE;
    if (record_size < 1 || run_memory < record_size)
        return rc_memory;
    const SortJob job{compare, source, read_fn, target, write_fn, size_t(record_size),
                      total_count};
    const int64_t run_length = run_memory / record_size;
    try {
        if (run_length >= total_count)
            return sort_runs(job, total_count, -1);
        if (directory == nullptr)
            return VX_INVALID_POINTER;
        return sort_through_files(job, directory, run_length, std::min(fan_in, max_fan_in),
                                  merge_memory);
    } catch (const std::exception&) {
        return rc_memory; /* bad_alloc or a size the allocator refuses */
    }
}
