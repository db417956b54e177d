/*
 * db/common/dbgetid.h
 *    The lists of words the database libraries hand their callers (function names, reserved
 *    words, databases): malloc'd arrays of fixed-size texts the caller frees.
 *
 * INTERFACE ROUTINES
 *    db_copy_word_list - a new list of the given words
 */
#ifndef DB_COMMON_DBGETID_H
#define DB_COMMON_DBGETID_H

#include <cstdint>

/* Copies n words into a new array of n texts of entry_size bytes each (longer words cut), the
 * array and every text from malloc. 0 with *count = n; -12 with *count = 0 and *out = null,
 * having freed what it made. */
int db_copy_word_list(const char* const* words, int32_t n, int32_t entry_size, int32_t* count,
                      char*** out);

#endif /* DB_COMMON_DBGETID_H */
