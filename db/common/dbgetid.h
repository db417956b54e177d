/*
 * db/common/dbgetid.h
 *    The lists of words the database libraries hand their callers (function names, reserved
 *    words, databases): malloc'd arrays of fixed-size texts the caller frees.
 *
 * INTERFACE ROUTINES
 *    db_copy_word_list - a new list of the given words
 *    DbWordList        - a list built a word at a time (the table lists), freed unless taken
 *    db_free_word_list - frees a list and its texts
 */
#ifndef DB_COMMON_DBGETID_H
#define DB_COMMON_DBGETID_H

#include <cstddef>
#include <cstdint>
#include <string_view>

/* Copies n words into a new array of n texts of entry_size bytes each (longer words cut), the
 * array and every text from malloc. 0 with *count = n; -12 with *count = 0 and *out = null,
 * having freed what it made. */
int db_copy_word_list(const char* const* words, int32_t n, int32_t entry_size, int32_t* count,
                      char*** out);

/* Frees the first count texts of names, then names (null: nothing). */
void db_free_word_list(int32_t count, char** names);

/* A list whose length is known only once its query is read: the array grows 100 entries at a
 * time, and what is not taken is freed with it. */
struct DbWordList {
    char** names = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;

    DbWordList() = default;
    DbWordList(const DbWordList&) = delete;
    DbWordList& operator=(const DbWordList&) = delete;
    ~DbWordList() { db_free_word_list(count, names); }

    /* Appends a text of bytes bytes from malloc holding word (cut to bytes - 1); throws
     * std::bad_alloc. */
    void add(std::string_view word, size_t bytes);
    /* Hands the list to the caller, leaving this one empty. */
    void take(int32_t* out_count, char*** out_names);
};

#endif /* DB_COMMON_DBGETID_H */
