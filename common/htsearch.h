/*
 * common/htsearch.h
 *    Hash file: search, insert and read records of a table opened by htopen.
 *
 * INTERFACE ROUTINES
 *    htsearch   - search, insert or read one record
 */
#ifndef COMMON_HTSEARCH_H
#define COMMON_HTSEARCH_H

#include <stdint.h>

#include "common/htopen.h"

ZYL_BEGIN_DECLS

// Modes of htsearch.
enum {
    HT_INSERT = 0,          // insert the record
    HT_TEST = 1,            // is the key present?
    HT_FETCH = 2,           // copy the first record of the key, remember its next duplicate
    HT_READ_SLOT = 3,       // copy the record of the slot whose number is the record's first 4 bytes
    HT_NEXT_DUPLICATE = 4,  // copy the next duplicate after HT_FETCH or HT_NEXT_DUPLICATE
    HT_READ = 5,            // copy the first record of the key
};

// Searches the table. record holds the key on entry (HT_READ_SLOT: the slot number as a 32-bit
// little-endian value) and, for the modes that copy one, the record found on return.
// Returns:
//   slot + 1 for a record inserted, found (HT_TEST, HT_FETCH, HT_READ_SLOT) or replaced;
//   0 for not found, for a key already present when neither HT_DUPLICATES nor HT_REPLACE is
//     set, for HT_READ, and for HT_NEXT_DUPLICATE when the copied record is the last of its key;
//   HT_NEXT_DUPLICATE with more records after the copied one: the next one's slot + 1;
//   -1 table full (insert) or key absent from a full table, or a slot outside the table;
//   -2 HT_NEXT_DUPLICATE after the last duplicate;
//   -3 the table's file cannot be read or written;
//   -65 null handle or record; -66 unknown mode, or HT_READ_SLOT on records shorter than the
//     4 bytes of a slot number.
int32_t htsearch(HTABLE* table, void* record, int32_t mode);

ZYL_END_DECLS

#endif /* COMMON_HTSEARCH_H */
