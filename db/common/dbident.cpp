/*
 * db/common/dbident.cpp
 *    PostgreSQL's reserved words and the check of the identifiers that reach SQL text
 *    unquoted.
 *
 * NOTES
 *    The reserved words are those of PostgreSQL 15's pg_get_keywords() in the categories R
 *    (reserved) and T (reserved, can be a function or type name), in alphabetical order; a pg
 *    test compares them with the server's list.
 */
#include "db/common/dbident.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "db/common/dbname.h"
#include "vx_codes.h"

namespace {

/* clang-format off */
const char* const kReservedWords[] = {
    "ALL", "ANALYSE", "ANALYZE", "AND", "ANY", "ARRAY", "AS", "ASC", "ASYMMETRIC",
    "AUTHORIZATION", "BINARY", "BOTH", "CASE", "CAST", "CHECK", "COLLATE", "COLLATION",
    "COLUMN", "CONCURRENTLY", "CONSTRAINT", "CREATE", "CROSS", "CURRENT_CATALOG",
    "CURRENT_DATE", "CURRENT_ROLE", "CURRENT_SCHEMA", "CURRENT_TIME", "CURRENT_TIMESTAMP",
    "CURRENT_USER", "DEFAULT", "DEFERRABLE", "DESC", "DISTINCT", "DO", "ELSE", "END", "EXCEPT",
    "FALSE", "FETCH", "FOR", "FOREIGN", "FREEZE", "FROM", "FULL", "GRANT", "GROUP", "HAVING",
    "ILIKE", "IN", "INITIALLY", "INNER", "INTERSECT", "INTO", "IS", "ISNULL", "JOIN", "LATERAL",
    "LEADING", "LEFT", "LIKE", "LIMIT", "LOCALTIME", "LOCALTIMESTAMP", "NATURAL", "NOT",
    "NOTNULL", "NULL", "OFFSET", "ON", "ONLY", "OR", "ORDER", "OUTER", "OVERLAPS", "PLACING",
    "PRIMARY", "REFERENCES", "RETURNING", "RIGHT", "SELECT", "SESSION_USER", "SIMILAR", "SOME",
    "SYMMETRIC", "TABLE", "TABLESAMPLE", "THEN", "TO", "TRAILING", "TRUE", "UNION", "UNIQUE",
    "USER", "USING", "VARIADIC", "VERBOSE", "WHEN", "WHERE", "WINDOW", "WITH"};
/* clang-format on */

constexpr int32_t kReservedWordCount =
    static_cast<int32_t>(sizeof kReservedWords / sizeof kReservedWords[0]);

/* Single-byte code pages whose bytes above 127 hold letters (list positions 12, 34, 35, 44,
 * 48), and the one (43) where only 0xFD and 0xFE do. */
bool high_byte_is_letter(int32_t codepage_id, unsigned char byte)
{
    switch (codepage_id) {
    case 12:
    case 34:
    case 35:
    case 44:
    case 48:
        return true;
    case 43:
        return byte == 0xFD || byte == 0xFE;
    default:
        return false;
    }
}

/* The code page whose byte classes the identifier check applies (null: ASCII only). */
const CODEPAGE* identifier_codepage(const CODEPAGE_HANDLE* cp)
{
    if (cp == nullptr)
        return nullptr;
    if (cp->convert && cp->native.kind != CODEPAGE_SINGLE_BYTE)
        return &cp->client;
    return &cp->native;
}

bool ascii_letter(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

/* One part of a qualified name: [begin, end). */
bool identifier_part_ok(const char* begin, const char* end, const CODEPAGE* codepage)
{
    const size_t length = static_cast<size_t>(end - begin);
    if (length == 0 || length > kDbPostgresNameBytes)
        return false;
    const bool multibyte = codepage != nullptr && codepage->kind != CODEPAGE_SINGLE_BYTE;
    for (const char* p = begin; p < end;) {
        const auto c = static_cast<unsigned char>(*p);
        if (multibyte && c > 127) {
            const int32_t lead = CODEPAGE_isleadbyte(
                codepage, c, p + 1 < end ? static_cast<unsigned char>(p[1]) : 0);
            const ptrdiff_t width = lead == 2 ? 4 : (lead == 1 ? 2 : 1);
            if (lead == 0 || end - p < width)
                return false;
            p += width;
            continue;
        }
        const bool first = p == begin;
        bool ok = ascii_letter(c) || c == '_';
        if (!first)
            ok = ok || (c >= '0' && c <= '9') || c == '$';
        if (!ok && c > 127 && codepage != nullptr)
            ok = high_byte_is_letter(codepage->id, c);
        if (!ok)
            return false;
        ++p;
    }
    return !db_is_reserved_word(std::string(begin, length).c_str());
}

} // namespace

bool db_is_reserved_word(const char* word)
{
    if (word == nullptr)
        return false;
    /* the list is sorted: binary search without case */
    int32_t low = 0, high = kReservedWordCount;
    while (low < high) {
        const int32_t mid = (low + high) / 2;
        const int c = strcasecmp(word, kReservedWords[mid]);
        if (c == 0)
            return true;
        if (c < 0)
            high = mid;
        else
            low = mid + 1;
    }
    return false;
}

int32_t db_reserved_word_count()
{
    return kReservedWordCount;
}

const char* db_reserved_word(int32_t i)
{
    return i >= 0 && i < kReservedWordCount ? kReservedWords[i] : nullptr;
}

int db_identifier_check(const char* name, const CODEPAGE_HANDLE* cp)
{
    if (name == nullptr || name[0] == '\0')
        return 0;
    std::string copy(name);
    if (cp != nullptr && cp->convert && cp->native.kind == CODEPAGE_SINGLE_BYTE) {
        copy.resize(copy.size() * 2 + 1);
        if (CODEPAGE_tonative(copy.data(), static_cast<int32_t>(copy.size()), cp) != 0)
            return VX_OUT_OF_SVMEM;
        copy.resize(std::strlen(copy.c_str()));
    }
    const CODEPAGE* codepage = identifier_codepage(cp);
    const char* part = copy.c_str();
    const char* const end = part + copy.size();
    for (;;) {
        const char* dot = static_cast<const char*>(std::memchr(part, '.', end - part));
        const char* part_end = dot != nullptr ? dot : end;
        if (!identifier_part_ok(part, part_end, codepage))
            return VX_INVALID_IDENTIFIER;
        if (dot == nullptr)
            return 0;
        part = dot + 1;
    }
}

const char* const* db_reserved_words()
{
    return kReservedWords;
}

void db_name_copy_out(char* dst, const char* src)
{
    const size_t n = strnlen(src, 32);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}
