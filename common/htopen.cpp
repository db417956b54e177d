/*
 * common/htopen.cpp
 *    Hash file: opening and creating tables, the process-wide settings, and the page and header
 *    I/O that htsearch and htclose share.
 *
 * INTERFACE ROUTINES
 *    htopen            - open a kept table or create a new one
 *    htopen_temporary  - create a table in a new private temporary file
 *    htparams          - page size and cache pages of tables opened later
 *
 * NOTES
 *    The file layout is in common/htable_int.h. A kept table is taken over only when its header
 *    names the same file, its key and record lengths are the caller's and its geometry is
 *    consistent with the file's size; a header naming another file makes a new table in the
 *    file, other lengths or an inconsistent geometry refuse the open (errno EINVAL; the file is
 *    left as it is). Records are copied through the caller's buffers by the caller's record
 *    length, so a stale or planted header can never make a search write past them.
 */
#include "common/htopen.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "common/htable_int.h"
#include "common/prime.h"
#include "platform/fdio.h"

namespace {

constexpr int32_t default_page_size = 1024;
constexpr int32_t default_cache_pages = 31;
constexpr int64_t max_table_bytes = 2147483646;

std::atomic<int32_t> page_size_setting{0};
std::atomic<int32_t> cache_pages_setting{0};

int32_t page_size_in_force()
{
    const int32_t v = page_size_setting.load();
    return v > 0 ? v : default_page_size;
}

int32_t cache_pages_in_force()
{
    const int32_t v = cache_pages_setting.load();
    return v > 0 ? v : default_cache_pages;
}

void put_le32(unsigned char* p, int32_t value)
{
    const auto u = static_cast<uint32_t>(value);
    p[0] = static_cast<unsigned char>(u);
    p[1] = static_cast<unsigned char>(u >> 8);
    p[2] = static_cast<unsigned char>(u >> 16);
    p[3] = static_cast<unsigned char>(u >> 24);
}

int32_t get_le32(const unsigned char* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 |
                                static_cast<uint32_t>(p[3]) << 24);
}

int64_t page_bytes(const HTABLE& t)
{
    return static_cast<int64_t>(t.records_per_page) * (static_cast<int64_t>(t.record_length) + 1);
}

off_t page_offset(const HTABLE& t, int32_t p)
{
    return static_cast<off_t>(zyl::ht::header_size + p * page_bytes(t));
}

struct FdCloser {
    int fd;
    ~FdCloser()
    {
        if (fd >= 0) {
            close(fd);
        }
    }
    int release()
    {
        const int f = fd;
        fd = -1;
        return f;
    }
};

bool valid_arguments(const char* file_name, int32_t key_length, int32_t record_length,
                     int32_t expected_records)
{
    return file_name != nullptr && std::strlen(file_name) < zyl::ht::name_size &&
           key_length > 0 && record_length >= key_length && expected_records >= 0;
}

// Geometry of a new table; false when it would be too large.
bool size_new_table(HTABLE& t, int32_t expected_records)
{
    const int64_t slots = prime(expected_records);
    if (slots > INT32_MAX) {
        return false;
    }
    int32_t page_size = page_size_in_force();
    if (t.record_length > page_size) {
        page_size = t.record_length;
    }
    t.slots = static_cast<int32_t>(slots);
    t.records_per_page = page_size / t.record_length;
    t.pages = (t.slots - 1) / t.records_per_page + 1;
    const double pages_by_bytes =
        static_cast<double>(static_cast<int64_t>(t.record_length) * t.slots - 1) / page_size + 1;
    if (page_size * pages_by_bytes * 4 > static_cast<double>(max_table_bytes)) {
        return false;
    }
    int32_t entries = static_cast<int32_t>(pages_by_bytes);
    entries = std::min(entries, cache_pages_in_force());
    entries = std::min(entries, zyl::ht::max_cache_entries);
    t.cache_count = std::max(entries, 1);
    return true;
}

void allocate_cache(HTABLE& t)
{
    t.cache.resize(static_cast<size_t>(t.cache_count));
    for (auto& entry : t.cache) {
        entry.records.assign(static_cast<size_t>(t.records_per_page) * t.record_length, 0);
        entry.slots.assign(static_cast<size_t>(t.records_per_page), 0);
    }
}

// Takes over the table of an existing file whose header names it; false when the header names
// another file (or is short), and sets *refuse when it names this one but has other key or record
// lengths than the caller's, or is inconsistent.
bool adopt_header(HTABLE& t, int32_t key_length, int32_t record_length, bool* refuse)
{
    unsigned char h[zyl::ht::header_size];
    *refuse = false;
    if (PL_pread_full(t.fd, h, sizeof h, 0) != 0) {
        return false;
    }
    if (strnlen(reinterpret_cast<const char*>(h), zyl::ht::name_size) == zyl::ht::name_size ||
        t.file_name != reinterpret_cast<const char*>(h)) {
        return false;
    }
    t.cache_count = get_le32(h + 136);
    t.key_length = get_le32(h + 144);
    t.record_length = get_le32(h + 148);
    t.records_per_page = get_le32(h + 152);
    t.pages = get_le32(h + 156);
    t.slots = get_le32(h + 160);
    struct stat st {};
    const bool consistent =
        t.key_length == key_length && t.record_length == record_length &&
        t.records_per_page > 0 && t.slots > 0 && page_bytes(t) <= max_table_bytes / 4 &&
        t.pages == (t.slots - 1) / t.records_per_page + 1 && t.cache_count > 0 &&
        t.cache_count <= zyl::ht::max_cache_entries && fstat(t.fd, &st) == 0 &&
        st.st_size >= zyl::ht::header_size + t.pages * page_bytes(t);
    *refuse = !consistent;
    return consistent;
}

// Fills a new table's geometry and state on an empty file; false when it is too large.
bool create_table(HTABLE& t, int32_t key_length, int32_t record_length, int32_t expected_records)
{
    t.key_length = key_length;
    t.record_length = record_length;
    if (!size_new_table(t, expected_records)) {
        return false;
    }
    t.page_state.assign(static_cast<size_t>(t.pages), zyl::ht::page_never_written);
    allocate_cache(t);
    return true;
}

HTABLE* open_table(std::unique_ptr<HTABLE> t, int32_t key_length, int32_t record_length,
                   int32_t expected_records)
{
    if ((t->flags & HT_EXISTING) != 0) {
        bool refuse = false;
        if (adopt_header(*t, key_length, record_length, &refuse)) {
            t->page_state.assign(static_cast<size_t>(t->pages), zyl::ht::page_on_disk);
            allocate_cache(*t);
            return t.release();
        }
        if (refuse) {
            errno = EINVAL;
            return nullptr;
        }
        if (ftruncate(t->fd, 0) != 0) {
            return nullptr;
        }
    }
    if (!create_table(*t, key_length, record_length, expected_records)) {
        return nullptr;
    }
    return t.release();
}

}  // namespace

namespace zyl::ht {

bool read_page(const HTABLE& t, int32_t p, unsigned char* records, unsigned char* slots)
{
    const size_t record_bytes = static_cast<size_t>(t.records_per_page) * t.record_length;
    const off_t at = page_offset(t, p);
    return PL_pread_full(t.fd, records, record_bytes, at) == 0 &&
           PL_pread_full(t.fd, slots, static_cast<size_t>(t.records_per_page),
                         at + static_cast<off_t>(record_bytes)) == 0;
}

bool write_page(const HTABLE& t, int32_t p, const unsigned char* records,
                const unsigned char* slots)
{
    const size_t record_bytes = static_cast<size_t>(t.records_per_page) * t.record_length;
    const off_t at = page_offset(t, p);
    return PL_pwrite_full(t.fd, records, record_bytes, at) == 0 &&
           PL_pwrite_full(t.fd, slots, static_cast<size_t>(t.records_per_page),
                          at + static_cast<off_t>(record_bytes)) == 0;
}

bool write_header(const HTABLE& t)
{
    unsigned char h[header_size] = {};
    std::memcpy(h, t.file_name.data(), t.file_name.size());
    const int32_t fields[] = {t.flags,         t.current_slot,     t.cache_count, t.key_offset,
                              t.key_length,    t.record_length,    t.records_per_page,
                              t.pages,         t.slots,            t.next_reuse,
                              t.end_of_duplicates};
    unsigned char* p = h + name_size;
    for (int32_t f : fields) {
        put_le32(p, f);
        p += 4;
    }
    return PL_pwrite_full(t.fd, h, sizeof h, 0) == 0;
}

}  // namespace zyl::ht

HTABLE* htopen(const char* file_name, int32_t flags, int32_t key_length, int32_t record_length,
               int32_t expected_records)
{
    if (!valid_arguments(file_name, key_length, record_length, expected_records)) {
        return nullptr;
    }
    try {
        auto t = std::make_unique<HTABLE>();
        t->file_name = file_name;
        t->flags = flags;
        const int mode = (flags & HT_EXISTING) != 0 ? O_RDWR : O_RDWR | O_CREAT | O_TRUNC;
        FdCloser fd{open(file_name, mode | O_CLOEXEC | O_NOFOLLOW, 0600)};
        if (fd.fd < 0) {
            return nullptr;
        }
        t->fd = fd.fd;
        HTABLE* opened = open_table(std::move(t), key_length, record_length, expected_records);
        if (opened != nullptr) {
            fd.release();
        }
        return opened;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

HTABLE* htopen_temporary(const char* directory, int32_t flags, int32_t key_length,
                         int32_t record_length, int32_t expected_records)
{
    if (directory == nullptr) {
        return nullptr;
    }
    try {
        std::string path = directory;
        if (path.empty() || path.back() != '/') {
            path += '/';
        }
        path += "zylXXXXXX";
        if (!valid_arguments(path.c_str(), key_length, record_length, expected_records)) {
            return nullptr;
        }
        FdCloser fd{mkostemp(path.data(), O_CLOEXEC)};
        if (fd.fd < 0) {
            return nullptr;
        }
        auto t = std::make_unique<HTABLE>();
        t->file_name = path;
        t->flags = flags & ~HT_EXISTING;
        t->fd = fd.fd;
        HTABLE* opened = open_table(std::move(t), key_length, record_length, expected_records);
        if (opened == nullptr) {
            unlink(path.c_str());
            return nullptr;
        }
        fd.release();
        return opened;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

int32_t htparams(int32_t cache_pages, int32_t page_size)
{
    const int64_t previous = static_cast<int64_t>(cache_pages_in_force()) * page_size_in_force();
    cache_pages_setting.store(cache_pages);
    page_size_setting.store(page_size);
    return static_cast<int32_t>(std::min<int64_t>(previous, INT32_MAX));
}
