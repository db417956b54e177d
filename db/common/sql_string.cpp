/*
 * db/common/sql_string.cpp
 *    The appending SQL text buffer.
 *
 * INTERFACE ROUTINES
 *    sql_string_append, sql_string_newline, sql_string_append_list
 *
 * NOTES
 *    See sql_string.h for the two forms of a buffer. The string is always concatenated to the
 *    NUL-terminated text: in a caller's buffer the used count runs one ahead of the text length
 *    and is never a position.
 */
#include "db/common/sql_string.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "vx_codes.h"

namespace {

constexpr uint32_t kBlock = 2048;

/* Makes room for length more bytes in a growable buffer: the next multiple of 2048 above
 * used + length. */
int grow(SQL_STRING* b, uint32_t length)
{
    if (length > INT32_MAX - kBlock || b->used > INT32_MAX - kBlock - length)
        return VX_OUT_OF_SVMEM;
    const uint32_t capacity = (b->used + length + kBlock) / kBlock * kBlock;
    char* text = static_cast<char*>(std::realloc(b->text, capacity));
    if (text == nullptr)
        return VX_OUT_OF_SVMEM;
    if (b->capacity == 0)
        text[0] = '\0';
    b->text = text;
    b->capacity = static_cast<int32_t>(capacity);
    return 0;
}

}  // namespace

int sql_string_append(SQL_STRING* b, const char* string)
{
    if (b == nullptr)
        return VX_INVALID_POINTER;
    if (string == nullptr || *string == '\0')
        return 0;
    const size_t n = std::strlen(string);
    if (n > INT32_MAX)
        return VX_SQL_TOO_LONG;
    const uint32_t length = static_cast<uint32_t>(n);
    if (!b->unbounded &&
        static_cast<uint64_t>(b->used) + length >= static_cast<uint32_t>(b->capacity)) {
        if (!b->growable)
            return VX_SQL_TOO_LONG;
        const int code = grow(b, length);
        if (code != 0)
            return code;
    }
    std::strcat(b->text, string);
    b->used += length;
    return 0;
}

int sql_string_newline(SQL_STRING* b)
{
    if (b == nullptr)
        return VX_INVALID_POINTER;
    return b->pretty == 1 ? sql_string_append(b, "\n") : 0;
}

int sql_string_append_list(SQL_STRING* b, ...)
{
    va_list args;
    va_start(args, b);
    int code = 0;
    for (const char* s = va_arg(args, const char*); s != nullptr && code == 0;
         s = va_arg(args, const char*))
        code = sql_string_append(b, s);
    va_end(args);
    return code != 0 ? code : sql_string_newline(b);
}
