/*
 * tools/locator_file.cpp
 *    The reader of locator template files and the build-version comparison.
 *
 * INTERFACE ROUTINES
 *    read_locator_file, parse_revision, compare_build_versions
 *
 * NOTES
 *    The file is read whole before anything is handed out, so that a bad line or too many
 *    properties leave nothing half read for a caller to store.
 */
#include "tools/locator_file.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

std::string trimmed(const std::string& text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

/* Trimmed, then one pair of enclosing double quotes removed. */
std::string entry_part(const std::string& text)
{
    std::string t = trimmed(text);
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"')
        t = t.substr(1, t.size() - 2);
    return t;
}

std::string limited(const std::string& value)
{
    return value.substr(0, kLocatorTextMax);
}

int32_t type_of(const std::string& value, int32_t current)
{
    if (value == "VX_LOCATOR_TEMPLATE")
        return 0;
    if (value == "VX_LOCATOR_VALIDATED")
        return 1;
    if (value == "VX_LOCATOR_DEFINED")
        return 2;
    return current;
}

/* The next line without its line end, cut to the line limit; false at the end of the file. */
bool next_line(std::FILE* f, std::string* line)
{
    line->clear();
    int c;
    bool any = false;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        if (line->size() < kLocatorLineMax)
            line->push_back(static_cast<char>(c));
    }
    return any;
}

/* One entry into t. false for a line without '='. */
bool take_entry(const std::string& line, LocatorTemplate* t)
{
    const size_t eq = line.find('=');
    if (eq == std::string::npos)
        return false;
    const std::string key = entry_part(line.substr(0, eq));
    const std::string value = entry_part(line.substr(eq + 1));
    if (strcasecmp(key.c_str(), "name") == 0) {
        t->name = limited(value);
    } else if (strcasecmp(key.c_str(), "description") == 0) {
        t->description = limited(value);
    } else if (strcasecmp(key.c_str(), "category") == 0) {
        t->category = limited(value);
    } else if (strcasecmp(key.c_str(), "type") == 0) {
        t->type = type_of(value, t->type);
    } else {
        if (strcasecmp(key.c_str(), "buildversion") == 0) {
            std::string revision;
            t->build_version =
                parse_revision(limited(value).c_str(), &revision) == 0 ? revision : "";
        }
        t->properties.emplace_back(key, value);
    }
    return true;
}

}  // namespace

int read_locator_file(const char* path, LocatorTemplate* out)
{
    if (path == nullptr || out == nullptr)
        return -65;
    *out = LocatorTemplate{};
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path, "r"));
    if (f == nullptr)
        return -1;
    LocatorTemplate t;
    std::string line;
    while (next_line(f.get(), &line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if ((!line.empty() && line[0] == ';') || trimmed(line).empty())
            continue;
        if (!take_entry(line, &t))
            return -1;
        if (t.properties.size() > kLocatorPropertiesMax) {
            std::fprintf(stderr, "\tWarning: file %s has too much properties\n", path);
            return -1;
        }
    }
    *out = std::move(t);
    return 0;
}

int parse_revision(const char* text, std::string* revision)
{
    if (text == nullptr || revision == nullptr)
        return -65;
    char found[kLocatorTextMax + 1] = "";
    char end = '\0';
    /* "$" then optional white space, "Revision:", the revision, white space, "$" */
    if (std::sscanf(text, "$ Revision: %254[^$ \t] %c", found, &end) != 2 || end != '$')
        return -1;
    *revision = found;
    return 0;
}

int compare_build_versions(const char* a, const char* b)
{
    const char* p = a != nullptr ? a : "";
    const char* q = b != nullptr ? b : "";
    while (*p != '\0' || *q != '\0') {
        const long x = std::strtol(p, nullptr, 10);
        const long y = std::strtol(q, nullptr, 10);
        if (x != y)
            return x > y ? 1 : -1;
        const char* dot_p = std::strchr(p, '.');
        const char* dot_q = std::strchr(q, '.');
        p = dot_p != nullptr ? dot_p + 1 : "";
        q = dot_q != nullptr ? dot_q + 1 : "";
    }
    return 0;
}
