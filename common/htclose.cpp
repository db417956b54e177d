/*
 * common/htclose.cpp
 *    Hash file: closing a table, with its pages and header written back when it is kept.
 *
 * INTERFACE ROUTINES
 *    htclose   - write back and keep (HT_KEEP) or delete the file; frees the handle
 *
 * NOTES
 *    A kept file holds every page afterwards, those never written with empty slots, so that a
 *    later htopen with HT_EXISTING can read any page from it.
 */
#include "common/htclose.h"

#include <memory>
#include <new>
#include <unistd.h>
#include <vector>

#include "common/htable_int.h"

namespace {

bool write_back(const HTABLE& t)
{
    for (const auto& entry : t.cache) {
        if (entry.page >= 0 &&
            (t.page_state[static_cast<size_t>(entry.page)] & zyl::ht::page_changed) != 0 &&
            !zyl::ht::write_page(t, entry.page, entry.records.data(), entry.slots.data())) {
            return false;
        }
    }
    std::vector<unsigned char> empty_records;
    std::vector<unsigned char> empty_slots;
    for (int32_t p = 0; p < t.pages; ++p) {
        const unsigned char state = t.page_state[static_cast<size_t>(p)];
        const bool cached_fresh =
            (state & (zyl::ht::page_never_written | zyl::ht::page_on_disk)) == 0 &&
            (state & zyl::ht::page_changed) == 0 &&
            t.cache[state & zyl::ht::page_entry_mask].never_written;
        if (state != zyl::ht::page_never_written && !cached_fresh) {
            continue;
        }
        if (empty_slots.empty()) {
            empty_records.assign(static_cast<size_t>(t.records_per_page) * t.record_length, 0);
            empty_slots.assign(static_cast<size_t>(t.records_per_page), 0);
        }
        if (!zyl::ht::write_page(t, p, empty_records.data(), empty_slots.data())) {
            return false;
        }
    }
    return zyl::ht::write_header(t);
}

}  // namespace

int32_t htclose(HTABLE* table)
{
    if (table == nullptr) {
        return 0;
    }
    std::unique_ptr<HTABLE> t(table);
    int32_t result = 0;
    if ((t->flags & HT_KEEP) != 0) {
        try {
            result = write_back(*t) ? 0 : -1;
        } catch (const std::bad_alloc&) {
            result = -1;
        }
        if (close(t->fd) != 0) {
            result = -1;
        }
    } else {
        close(t->fd);
        unlink(t->file_name.c_str());
    }
    return result;
}
