/*
 * db/common/dbcopy.cpp
 *    Binary COPY input of encoded rows (see dbcopy.h).
 */
#include "db/common/dbcopy.h"

#include <strings.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "db/common/dbpqvalue.h"

namespace {

/* v big-endian into the four bytes at p; returns the byte after them */
unsigned char* write_be32(unsigned char* p, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        *p++ = static_cast<unsigned char>((v >> shift) & 0xff);
    return p;
}

void put_be32(std::string* out, uint32_t v)
{
    unsigned char b[4];
    write_be32(b, v);
    out->append(reinterpret_cast<const char*>(b), sizeof b);
}

void put_be16(std::string* out, uint16_t v)
{
    out->push_back(static_cast<char>(v >> 8));
    out->push_back(static_cast<char>(v & 0xff));
}

bool text_type(Oid t)
{
    return t == kOidText || t == kOidVarchar || t == kOidBpchar;
}

void skip_spaces(const std::string& s, size_t* i)
{
    while (*i < s.size() && std::isspace(static_cast<unsigned char>(s[*i])))
        ++*i;
}

bool take_word(const std::string& s, size_t* i, const char* word)
{
    skip_spaces(s, i);
    const size_t n = std::char_traits<char>::length(word);
    if (s.size() - *i < n || strncasecmp(s.c_str() + *i, word, n) != 0)
        return false;
    *i += n;
    return true;
}

/* The placeholder of parameter k (from 1): "?" or "$k". */
bool take_placeholder(const std::string& s, size_t* i, int k)
{
    skip_spaces(s, i);
    if (*i < s.size() && s[*i] == '?') {
        ++*i;
        return true;
    }
    if (*i >= s.size() || s[*i] != '$')
        return false;
    char* end = nullptr;
    const long n = std::strtol(s.c_str() + *i + 1, &end, 10);
    if (n != k)
        return false;
    *i = static_cast<size_t>(end - s.c_str());
    return true;
}

}  // namespace

bool db_copy_target_of_insert(const std::string& insert, std::string* table,
                              std::string* columns)
{
    size_t i = 0;
    if (!take_word(insert, &i, "INSERT") || !take_word(insert, &i, "INTO"))
        return false;
    skip_spaces(insert, &i);
    const size_t name_end = insert.find_first_of(" \t\n(", i);
    const size_t open = insert.find('(', i);
    const size_t close = open == std::string::npos ? open : insert.find(')', open);
    if (name_end == std::string::npos || close == std::string::npos || name_end == i)
        return false;
    const std::string name = insert.substr(i, name_end - i);
    const std::string list = insert.substr(open + 1, close - open - 1);
    i = close + 1;
    if (!take_word(insert, &i, "VALUES") || !take_word(insert, &i, "("))
        return false;
    int count = 1;
    for (char ch : list)
        count += ch == ',' ? 1 : 0;
    for (int k = 1; k <= count; ++k) {
        if (!take_placeholder(insert, &i, k))
            return false;
        if (!take_word(insert, &i, k < count ? "," : ")"))
            return false;
    }
    skip_spaces(insert, &i);
    if (i != insert.size())
        return false;
    *table = name;
    *columns = list;
    return true;
}

void db_copy_begin(std::string* out)
{
    static const char kSignature[] = "PGCOPY\n\377\r\n";
    out->append(kSignature, sizeof kSignature); /* with its terminating zero byte */
    put_be32(out, 0); /* flags: no OIDs */
    put_be32(out, 0); /* header extension length */
}

void db_copy_add_row(std::string* out, int count, const char* const* values, const int* lengths)
{
    /* sized once, then written in place: rows of a batch are encoded value by value */
    size_t size = 2;
    for (int i = 0; i < count; ++i)
        size += 4 + (values[i] != nullptr ? static_cast<size_t>(lengths[i]) : 0);
    const size_t at = out->size();
    out->resize(at + size);
    unsigned char* p = reinterpret_cast<unsigned char*>(out->data() + at);
    auto be32 = [&p](uint32_t v) { p = write_be32(p, v); };
    *p++ = static_cast<unsigned char>((static_cast<uint16_t>(count) >> 8) & 0xff);
    *p++ = static_cast<unsigned char>(static_cast<uint16_t>(count) & 0xff);
    for (int i = 0; i < count; ++i) {
        if (values[i] == nullptr) {
            be32(0xffffffffu); /* NULL */
            continue;
        }
        be32(static_cast<uint32_t>(lengths[i]));
        std::memcpy(p, values[i], static_cast<size_t>(lengths[i]));
        p += lengths[i];
    }
}

void db_copy_begin_row(std::string* out, int count)
{
    put_be16(out, static_cast<uint16_t>(count));
}

size_t db_copy_begin_field(std::string* out)
{
    static const char kLength[4] = {};
    const size_t at = out->size();
    out->append(kLength, sizeof kLength);
    return at;
}

void db_copy_end_field(std::string* out, size_t at)
{
    const uint32_t n = static_cast<uint32_t>(out->size() - at - 4);
    write_be32(reinterpret_cast<unsigned char*>(out->data() + at), n);
}

void db_copy_add_null(std::string* out)
{
    put_be32(out, 0xffffffffu);
}

bool db_copy_next_field(const std::string& data, size_t* pos, const char** value,
                        int32_t* length)
{
    if (data.size() < 4 || *pos > data.size() - 4)
        return false;
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i)
        n = (n << 8) | static_cast<unsigned char>(data[*pos + static_cast<size_t>(i)]);
    *pos += 4;
    if (n == 0xffffffffu) {
        *value = nullptr;
        *length = 0;
        return true;
    }
    if (n > data.size() - *pos)
        return false;
    *value = data.data() + *pos;
    *length = static_cast<int32_t>(n);
    *pos += n;
    return true;
}

void db_copy_end(std::string* out)
{
    put_be16(out, 0xffff);
}

bool db_copy_type_fits(Oid param_type, Oid column_type)
{
    if (param_type == column_type)
        return true;
    return text_type(param_type) && text_type(column_type);
}

std::string db_copy_statement(const std::string& table, const std::string& columns)
{
    return "COPY " + table + " (" + columns + ") FROM STDIN (FORMAT binary)";
}
