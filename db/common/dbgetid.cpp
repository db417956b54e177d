/*
 * db/common/dbgetid.cpp
 *    The lists of words handed to the libraries' callers.
 */
#include "db/common/dbgetid.h"

#include <cstdio>
#include <cstdlib>

#include "vx_codes.h"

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
