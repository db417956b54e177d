/*
 * common/htable_int.h
 *    Inside of the hash file (htopen, htsearch, htclose): the table record, its file layout and
 *    the page I/O the three modules share. Not for callers of the table.
 *
 * NOTES
 *    File layout, little-endian:
 *      OFFSET  SIZE  DESCRIPTION
 *         0    128   file name, zero-padded
 *       128      4   open flags
 *       132      4   current slot
 *       136      4   number of cache entries
 *       140      4   key offset already compared
 *       144      4   key length
 *       148      4   record length
 *       152      4   records per page
 *       156      4   number of pages
 *       160      4   number of slots
 *       164      4   next cache entry to reuse
 *       168      4   end-of-duplicates flag
 *       172     12   zero (in-memory references of the writer)
 *       184      .   pages: page p at 184 + p * records_per_page * (record_length + 1), each
 *                    its records followed by one slot byte per record
 *    Slot byte: 0 empty; 1 used, last record of its key; 2..254 used, the next record of the same
 *    key lies (byte - 1) slots further on, round the table; 255 used, the next one lies at least
 *    254 slots further on.
 *    Page state byte: 0x20 never written; 0x80 on disk and not cached; otherwise the low five
 *    bits name the cache entry holding the page and 0x40 marks it changed.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/htopen.h"

namespace zyl::ht {

constexpr int header_size = 184;
constexpr int name_size = 128;
constexpr int max_cache_entries = 32;  // the page state byte has five bits for the entry

constexpr unsigned char page_never_written = 0x20;
constexpr unsigned char page_changed = 0x40;
constexpr unsigned char page_on_disk = 0x80;
constexpr unsigned char page_entry_mask = 0x1f;

struct CacheEntry {
    int32_t page = -1;                   // page held, -1 none
    bool never_written = false;          // loaded from the never-written state
    std::vector<unsigned char> records;  // records_per_page * record_length bytes
    std::vector<unsigned char> slots;    // records_per_page slot bytes
};

}  // namespace zyl::ht

struct HTABLE {
    std::string file_name;
    int32_t flags = 0;
    int32_t current_slot = 0;
    int32_t cache_count = 0;
    int32_t key_offset = 0;
    int32_t key_length = 0;
    int32_t record_length = 0;
    int32_t records_per_page = 0;
    int32_t pages = 0;
    int32_t slots = 0;
    int32_t next_reuse = 0;
    int32_t end_of_duplicates = 0;
    std::vector<unsigned char> page_state;
    int fd = -1;
    std::vector<zyl::ht::CacheEntry> cache;
    int32_t anchor_page = -1;  // page of the last record of the key of the insert in progress
};

namespace zyl::ht {

// Reads page p into records and slots. False on a read failure or a short file.
bool read_page(const HTABLE& t, int32_t p, unsigned char* records, unsigned char* slots);

// Writes records and slot bytes of page p to its place. False when the write fails.
bool write_page(const HTABLE& t, int32_t p, const unsigned char* records,
                const unsigned char* slots);

// Writes the header at the start of the file. False when the write fails.
bool write_header(const HTABLE& t);

}  // namespace zyl::ht
