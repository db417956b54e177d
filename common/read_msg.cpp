/*
 * common/read_msg.cpp
 *    Loading the message catalogue of a language, and the release record.
 *
 * INTERFACE ROUTINES
 *    read_message      - load a catalogue file into a MESSAGE_CATALOG
 *    free_message      - free it
 *    VXS_get_release   - fill the VX_RELEASE record of this release
 *
 * NOTES
 *    The file is read whole into one buffer; CR LF line ends become LF, as a text-mode read
 *    makes them. The two lists grow in steps of 300 (errors) and 15 (warnings) positions.
 *
 *    The DBMS part of the release text comes from DB_dbms_get_rev of the database library. The
 *    reference is weak: in a deliverable without the database library it stays null and a
 *    description naming the PostgreSQL back end stands in for it.
 */
#include "common/read_msg.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fdio.h"

extern "C" int32_t DB_dbms_get_rev(char* name, char* date, char* build) __attribute__((weak));

namespace {

constexpr int32_t no_localized_messages = -1011;
constexpr int32_t out_of_server_memory = -12;
constexpr off_t max_catalogue_bytes = 16 << 20;
constexpr int32_t error_step = 300;
constexpr int32_t warning_step = 15;

// A growable list of positions, malloc'd so that the catalogue's owner frees it with free().
struct PositionList {
    char** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    int32_t step;

    explicit PositionList(int32_t grow_by) : step(grow_by) {}
    PositionList(const PositionList&) = delete;
    PositionList& operator=(const PositionList&) = delete;
    ~PositionList() { std::free(items); }

    bool append(char* position)
    {
        if (count == capacity) {
            void* grown = std::realloc(items, sizeof(char*) * static_cast<size_t>(capacity + step));
            if (grown == nullptr) {
                return false;
            }
            items = static_cast<char**>(grown);
            capacity += step;
        }
        items[count++] = position;
        return true;
    }
    char** release()
    {
        char** out = items;
        items = nullptr;
        return out;
    }
};

bool is_plain_name(const char* s)
{
    return s != nullptr && *s != '\0' && std::strpbrk(s, "/\\") == nullptr &&
           std::strcmp(s, ".") != 0 && std::strcmp(s, "..") != 0;
}

// Reads the whole file into a new zero-terminated buffer; a result code on failure.
int32_t read_text(const std::string& path, char** text)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        std::fprintf(stderr, "Error getting file information %s", path.c_str());
        return no_localized_messages;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "Error opening file %s", path.c_str());
        return no_localized_messages;
    }
    struct stat opened {};
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) ||
        opened.st_size > max_catalogue_bytes) {
        close(fd);
        std::fprintf(stderr, "error reading file %s\n", path.c_str());
        return no_localized_messages;
    }
    const auto size = static_cast<size_t>(opened.st_size);
    char* buffer = static_cast<char*>(std::calloc(size + 1, 1));
    if (buffer == nullptr) {
        close(fd);
        return out_of_server_memory;
    }
    const int rc = PL_read_full(fd, buffer, size);
    close(fd);
    if (rc != 0) {
        std::free(buffer);
        std::fprintf(stderr, "error reading file %s\n", path.c_str());
        return no_localized_messages;
    }
    // CR LF -> LF, as a read in text mode gives it.
    size_t out = 0;
    for (size_t in = 0; in < size; ++in) {
        if (!(buffer[in] == '\r' && in + 1 < size && buffer[in + 1] == '\n')) {
            buffer[out++] = buffer[in];
        }
    }
    buffer[out] = '\0';
    *text = buffer;
    return 0;
}

bool is_separator(const char* line)
{
    const char* end = std::strchr(line, '\n');
    const size_t length = end != nullptr ? static_cast<size_t>(end - line) : std::strlen(line);
    const std::string head(line, length < 80 ? length : 80);
    return head.find("WARNING MESSAGE") != std::string::npos;
}

// Records the message positions of text; false when memory runs out.
bool index_text(char* text, MESSAGE_CATALOG* catalog)
{
    PositionList errors(error_step);
    PositionList warnings(warning_step);
    bool in_warnings = false;
    for (char* line = text; *line != '\0';) {
        char* next = std::strchr(line, '\n');
        next = next != nullptr ? next + 1 : line + std::strlen(line);
        if (*line == '#') {
            if (!in_warnings && is_separator(line)) {
                if (!errors.append(line)) {
                    return false;
                }
                in_warnings = true;
            }
        } else if (*line != '+' && *line != ' ' && *line != '\t' && *line != '\n') {
            if (!(in_warnings ? warnings : errors).append(line)) {
                return false;
            }
        }
        line = next;
    }
    char* end = text + std::strlen(text);
    if (in_warnings) {
        if (!warnings.append(end)) {
            return false;
        }
        catalog->warning_count = warnings.count - 1;
        catalog->error_count = errors.count - 1;
    } else if (errors.count > 0) {
        catalog->error_count = errors.count;  // no separating comment: all are errors
        if (!errors.append(end)) {
            return false;
        }
    }
    catalog->errors = errors.release();
    catalog->warnings = warnings.release();
    return true;
}

}  // namespace

int32_t read_message(const char* name, const char* language, MESSAGE_CATALOG* catalog)
{
    if (catalog == nullptr) {
        return -65;
    }
    *catalog = MESSAGE_CATALOG{};
    const char* home = std::getenv("ZYLHOME");
    if (home == nullptr) {
        std::fprintf(stderr, "Cannot locate ZYLHOME\n");
        return -1;
    }
    if (!is_plain_name(name) || !is_plain_name(language)) {
        return no_localized_messages;
    }
    try {
        const std::string path =
            std::string(home) + "/locale/msg/" + language + "/" + name + "_error.msg";
        char* text = nullptr;
        if (const int32_t rc = read_text(path, &text); rc != 0) {
            return rc;
        }
        catalog->text = text;
        if (!index_text(text, catalog)) {
            free_message(catalog);
            return out_of_server_memory;
        }
        return 0;
    } catch (const std::bad_alloc&) {
        free_message(catalog);
        return out_of_server_memory;
    }
}

void free_message(MESSAGE_CATALOG* catalog)
{
    if (catalog == nullptr) {
        return;
    }
    std::free(catalog->text);
    std::free(catalog->errors);
    std::free(catalog->warnings);
    *catalog = MESSAGE_CATALOG{};
}

namespace {

int32_t fill_release(VX_RELEASE* release)
{
    if (release == nullptr) {
        return -65;
    }
    *release = VX_RELEASE{};
    std::sscanf("8.1.1", "%d.%d.%d", &release->major, &release->minor, &release->bug);
    release->release = 81100;
    char name[256] = "SQL Server on PostgreSQL";
    char date[256] = __DATE__;
    char build[256] = " Build 0";
    if (DB_dbms_get_rev != nullptr) {
        name[0] = date[0] = build[0] = '\0';
        DB_dbms_get_rev(name, date, build);
        name[sizeof name - 1] = date[sizeof date - 1] = build[sizeof build - 1] = '\0';
    }
    // "%s %s %s" of name, build text and date, cut to the record's 95 characters.
    const std::string desc = std::string(name) + " " + build + " " + date;
    const size_t n = std::min(desc.size(), sizeof release->desc - 1);
    std::memcpy(release->desc, desc.data(), n);
    release->desc[n] = '\0';
    return 0;
}

}  // namespace

int32_t VXS_get_release(VX_RELEASE* release)
{
    try {
        return fill_release(release);
    } catch (const std::bad_alloc&) {
        return -999;
    }
}

