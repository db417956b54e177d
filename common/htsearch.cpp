/*
 * common/htsearch.cpp
 *    Hash file: search, insert and read records, probing slot by slot over pages kept in a small
 *    cache.
 *
 * INTERFACE ROUTINES
 *    htsearch   - search, insert or read one record
 *
 * NOTES
 *    The key hashes to h = (h * 256 + byte) mod slots over its bytes; probing goes one slot on
 *    each time, round the table, and ends at an empty slot or back at the start. Records of one
 *    key (HT_DUPLICATES) are chained by their slot bytes (common/htable_int.h), which lets
 *    HT_FETCH and HT_NEXT_DUPLICATE jump from one to the next without comparing keys.
 *
 *    A page that is not cached replaces the page of the next cache entry to reuse (skipping the
 *    entry that holds the last record of the key being inserted, whose slot byte the insert
 *    will still change); a changed page is written back first. Pointers into the cache are
 *    valid only until the next page is brought in.
 */
#include "common/htsearch.h"

#include <cstring>

#include "common/htable_int.h"

namespace {

using zyl::ht::CacheEntry;

constexpr int32_t io_failure = -3;

int32_t hash_key(const HTABLE& t, const unsigned char* key)
{
    int64_t h = 0;
    for (int32_t i = 0; i < t.key_length; ++i) {
        h = (h * 256 + key[i]) % t.slots;
    }
    return static_cast<int32_t>(h);
}

// Gives cache entry e up: a changed page is written back first. False when that write fails.
bool evict(HTABLE& t, int32_t e)
{
    CacheEntry& entry = t.cache[static_cast<size_t>(e)];
    if (entry.page < 0) {
        return true;
    }
    unsigned char& state = t.page_state[static_cast<size_t>(entry.page)];
    if ((state & zyl::ht::page_changed) != 0) {
        if (!zyl::ht::write_page(t, entry.page, entry.records.data(), entry.slots.data())) {
            return false;
        }
        state = zyl::ht::page_on_disk;
    } else {
        // An untouched page that never reached the file stays "never written".
        state = entry.never_written ? zyl::ht::page_never_written : zyl::ht::page_on_disk;
    }
    entry.page = -1;
    return true;
}

// The cache entry holding page p, bringing it in when needed; null on an I/O failure.
CacheEntry* page_entry(HTABLE& t, int32_t p)
{
    unsigned char& state = t.page_state[static_cast<size_t>(p)];
    if ((state & (zyl::ht::page_never_written | zyl::ht::page_on_disk)) == 0) {
        return &t.cache[state & zyl::ht::page_entry_mask];
    }
    int32_t e = t.next_reuse;
    if (t.cache_count > 1 && t.anchor_page >= 0 &&
        t.cache[static_cast<size_t>(e)].page == t.anchor_page) {
        e = (e + 1) % t.cache_count;
    }
    if (!evict(t, e)) {
        return nullptr;
    }
    CacheEntry& entry = t.cache[static_cast<size_t>(e)];
    entry.never_written = (state & zyl::ht::page_never_written) != 0;
    if (entry.never_written) {
        std::memset(entry.records.data(), 0, entry.records.size());
        std::memset(entry.slots.data(), 0, entry.slots.size());
    } else if (!zyl::ht::read_page(t, p, entry.records.data(), entry.slots.data())) {
        t.page_state[static_cast<size_t>(p)] = zyl::ht::page_on_disk;
        return nullptr;
    }
    entry.page = p;
    state = static_cast<unsigned char>(e);
    t.next_reuse = (e + 1) % t.cache_count;
    return &entry;
}

// The slot byte and record of slot s, valid until the next page is brought in.
struct Slot {
    unsigned char* byte = nullptr;
    unsigned char* record = nullptr;
};

bool slot_at(HTABLE& t, int32_t s, Slot* slot)
{
    const int32_t p = s / t.records_per_page;
    CacheEntry* entry = page_entry(t, p);
    if (entry == nullptr) {
        return false;
    }
    const int32_t i = s % t.records_per_page;
    slot->byte = &entry->slots[static_cast<size_t>(i)];
    slot->record = &entry->records[static_cast<size_t>(i) * t.record_length];
    return true;
}

void mark_changed(HTABLE& t, int32_t s)
{
    t.page_state[static_cast<size_t>(s / t.records_per_page)] |= zyl::ht::page_changed;
}

int32_t advance(const HTABLE& t, int32_t s, int32_t by)
{
    return static_cast<int32_t>((static_cast<int64_t>(s) + by) % t.slots);
}

bool key_matches(const HTABLE& t, const unsigned char* wanted, const unsigned char* stored)
{
    const int32_t from = t.key_offset;
    return std::memcmp(wanted + from, stored + from, static_cast<size_t>(t.key_length - from)) ==
           0;
}

// Insert into empty slot s; chains the new record to the previous one of its key, if any.
int32_t insert_at(HTABLE& t, int32_t s, const unsigned char* record, int32_t previous)
{
    Slot slot;
    if (!slot_at(t, s, &slot)) {
        return io_failure;
    }
    std::memcpy(slot.record, record, static_cast<size_t>(t.record_length));
    *slot.byte = 1;
    mark_changed(t, s);
    if (previous >= 0) {
        const int64_t distance = (static_cast<int64_t>(s) - previous + t.slots) % t.slots;
        Slot prev;
        if (!slot_at(t, previous, &prev)) {
            return io_failure;
        }
        *prev.byte = static_cast<unsigned char>(distance + 1 < 255 ? distance + 1 : 255);
        mark_changed(t, previous);
    }
    return s + 1;
}

// Moves the current slot to the next duplicate after a copied record with slot byte `byte`.
void follow_chain(HTABLE& t, int32_t s, unsigned char byte)
{
    t.current_slot = advance(t, s, byte - 1);
    if (byte == 255) {
        t.key_offset = 0;  // the chain only says "at least 254 on": compare keys again
    }
}

// What a used slot whose key matches means for each mode; `previous` collects the last record
// of the key for an insert with duplicates. Returns true with *result when the search ends.
bool on_match(HTABLE& t, int32_t s, const Slot& slot, unsigned char* record, int32_t mode,
              int32_t* previous, int32_t* result)
{
    const unsigned char byte = *slot.byte;
    const auto copy_out = [&] {
        std::memcpy(record, slot.record, static_cast<size_t>(t.record_length));
    };
    switch (mode) {
    case HT_TEST:
        t.key_offset = t.key_length;
        *result = s + 1;
        return true;
    case HT_FETCH:
        copy_out();
        t.key_offset = t.key_length;
        follow_chain(t, s, byte);
        t.end_of_duplicates = byte < 2 ? 1 : 0;
        *result = s + 1;
        return true;
    case HT_NEXT_DUPLICATE:
        copy_out();
        follow_chain(t, s, byte);
        if (byte > 1) {
            *result = t.current_slot + 1;
        } else {
            t.end_of_duplicates = 1;
            *result = 0;
        }
        return true;
    case HT_READ:
        copy_out();
        *result = 0;
        return true;
    default:  // HT_INSERT
        if ((t.flags & HT_REPLACE) != 0) {
            std::memcpy(slot.record, record, static_cast<size_t>(t.record_length));
            mark_changed(t, s);
            *result = s + 1;
            return true;
        }
        if ((t.flags & HT_DUPLICATES) == 0) {
            *result = 0;
            return true;
        }
        *previous = s;
        t.anchor_page = s / t.records_per_page;
        return false;
    }
}

// The slot to start probing at, or a final result in *result.
bool start_slot(HTABLE& t, const unsigned char* record, int32_t mode, int32_t* start,
                int32_t* result)
{
    if (mode == HT_READ_SLOT) {
        if (t.record_length < static_cast<int32_t>(sizeof(int32_t))) {
            *result = -66;  // the record cannot hold the slot number
            return false;
        }
        int32_t wanted;
        std::memcpy(&wanted, record, sizeof wanted);
        if (wanted < 0 || wanted >= t.slots) {
            *result = -1;
            return false;
        }
        *start = wanted;
    } else if (mode == HT_NEXT_DUPLICATE) {
        if (t.end_of_duplicates != 0) {
            *result = -2;
            return false;
        }
        *start = t.current_slot;
    } else {
        *start = hash_key(t, record);
        t.key_offset = 0;
        t.end_of_duplicates = 0;
    }
    return true;
}

int32_t probe(HTABLE& t, unsigned char* record, int32_t mode, int32_t start)
{
    int32_t previous = -1;
    int32_t s = start;
    do {
        Slot slot;
        if (!slot_at(t, s, &slot)) {
            return io_failure;
        }
        if (*slot.byte == 0) {
            return mode == HT_INSERT ? insert_at(t, s, record, previous) : 0;
        }
        if (mode == HT_READ_SLOT) {
            std::memcpy(record, slot.record, static_cast<size_t>(t.record_length));
            return s + 1;
        }
        int32_t result = 0;
        if (key_matches(t, record, slot.record) &&
            on_match(t, s, slot, record, mode, &previous, &result)) {
            return result;
        }
        s = advance(t, s, 1);
    } while (s != start);
    return -1;
}

}  // namespace

int32_t htsearch(HTABLE* table, void* record, int32_t mode)
{
    if (table == nullptr || record == nullptr) {
        return -65;
    }
    if (mode < HT_INSERT || mode > HT_READ) {
        return -66;
    }
    HTABLE& t = *table;
    auto* bytes = static_cast<unsigned char*>(record);
    int32_t start = 0;
    int32_t result = 0;
    if (!start_slot(t, bytes, mode, &start, &result)) {
        return result;
    }
    t.anchor_page = -1;
    result = probe(t, bytes, mode, start);
    t.anchor_page = -1;
    return result;
}
