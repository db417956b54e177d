/*
 * db/common/dbname.cpp
 *    The scanner of the names clients give, and the escaping of quotes.
 *
 * INTERFACE ROUTINES
 *    See dbname.h.
 */
#include "db/common/dbname.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

/* The text of the quoted part that starts at s[*i], up to its closing quote, into out's free
 * space; *i is left after the closing quote. False for an unclosed quote. */
bool scan_quoted(std::string_view s, size_t* i, DbNameSplit* out, size_t* used, DbNamePart* part)
{
    const size_t start = *used;
    for (size_t k = *i + 1; k < s.size(); ++k) {
        if (s[k] == '"' && (k + 1 >= s.size() || s[k + 1] != '"')) {
            *part = DbNamePart{std::string_view(out->unquoted + start, *used - start), true};
            *i = k + 1;
            return true;
        }
        if (s[k] == '"')
            ++k; /* a doubled quote stands for one */
        out->unquoted[(*used)++] = s[k];
    }
    return false;
}

} // namespace

bool db_name_split_parts(std::string_view s, DbNameSplit* out)
{
    out->count = 0;
    size_t used = 0;
    for (size_t i = 0;; ++i) {
        DbNamePart part;
        if (i < s.size() && s[i] == '"') {
            if (!scan_quoted(s, &i, out, &used, &part) || (i < s.size() && s[i] != '.'))
                return false;
        } else {
            const size_t dot = std::min(s.find('.', i), s.size());
            part = DbNamePart{s.substr(i, dot - i), false};
            i = dot;
        }
        if (out->count < kDbNameMaxParts)
            out->parts[out->count] = part;
        ++out->count;
        if (i >= s.size())
            return true; /* i is at the full stop before the next part otherwise */
    }
}

void db_name_copy_part(char* out, size_t size, std::string_view part)
{
    if (out == nullptr || size == 0)
        return;
    const size_t n = std::min(part.size(), size - 1);
    if (n > 0) /* an empty part's view may hold no pointer at all */
        std::memcpy(out, part.data(), n);
    out[n] = '\0';
}

char* db_escape_quotes(char* text)
{
    if (text == nullptr)
        return text;
    char copy[kDbNameParseLimit + 1];
    std::snprintf(copy, sizeof copy, "%s", text);
    char* out = text;
    for (const char* p = copy; *p != '\0'; ++p) {
        if (*p == '\'')
            *out++ = '\'';
        *out++ = *p;
    }
    *out = '\0';
    return text;
}

std::vector<std::string> db_name_list_items(std::string_view list)
{
    std::vector<std::string> items;
    size_t begin = 0;
    do {
        size_t end = list.find(',', begin);
        if (end == std::string_view::npos)
            end = list.size();
        size_t a = begin, b = end;
        while (a < b && std::isspace(static_cast<unsigned char>(list[a])))
            ++a;
        while (b > a && std::isspace(static_cast<unsigned char>(list[b - 1])))
            --b;
        items.emplace_back(list.substr(a, b - a));
        begin = end + 1;
    } while (begin <= list.size());
    return items;
}
