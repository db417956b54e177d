/*
 * db/common/dbgetid.cpp
 *    The lists of words handed to the libraries' callers.
 */
#include "db/common/dbgetid.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "vx_codes.h"

// Builds arrays of separately allocated texts, which pass to the caller and go back through
// db_free_word_list. A list of known length is copied in one go, while DbWordList grows word by
// word and frees what it still holds unless take has emptied it. The outputs are set to empty
// first and filled only on success, so a failed copy leaves nothing to free.
int db_copy_word_list(const char* const* words, int32_t n, int32_t entry_size, int32_t* count,
                      char*** out)
{
    *count = 0;
    *out = nullptr;
    auto** list = static_cast<char**>(std::calloc(n > 0 ? n : 1, sizeof(char*)));
    if (list == nullptr)
        return VX_OUT_OF_SVMEM;
    for (int32_t i = 0; i < n; ++i) {
        list[i] = static_cast<char*>(std::calloc(1, entry_size));
        if (list[i] == nullptr) {
            for (int32_t k = 0; k < i; ++k)
                std::free(list[k]);
            std::free(list);
            return VX_OUT_OF_SVMEM;
        }
        std::snprintf(list[i], entry_size, "%s", words[i]);
    }
    *count = n;
    *out = list;
    return 0;
}

void db_free_word_list(int32_t count, char** names)
{
    for (int32_t i = 0; names != nullptr && i < count; ++i)
        std::free(names[i]);
    std::free(names);
}

void DbWordList::add(std::string_view word, size_t bytes)
{
    // When 100 words fill a capacity of 100, the array grows to 200 pointers. A failed realloc
    // leaves names as it was, so the destructor can still free the list.
    if (count == capacity) {
        const size_t size = (static_cast<size_t>(capacity) + 100) * sizeof(char*);
        auto* grown = static_cast<char**>(std::realloc(names, size));
        if (grown == nullptr)
            throw std::bad_alloc();
        names = grown;
        capacity += 100;
    }
    char* s = static_cast<char*>(std::malloc(bytes));
    if (s == nullptr)
        throw std::bad_alloc();
    // With bytes 4, "abcde" gives n = 3 and is stored as "abc".
    const size_t n = word.size() < bytes ? word.size() : bytes - 1;
    std::memcpy(s, word.data(), n);
    s[n] = '\0';
    names[count++] = s;
}

void DbWordList::take(int32_t* out_count, char*** out_names)
{
    *out_count = count;
    *out_names = names;
    names = nullptr;
    count = 0;
    capacity = 0;
}
