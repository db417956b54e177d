/*
 * db/common/dblayer_config_file.cpp
 *    The dbtune file's path, lines, keyword lines and replacement.
 *
 * INTERFACE ROUTINES
 *    db_dbtune_file_path, db_dbtune_open_file, db_dbtune_read_line, db_dbtune_keyword_line,
 *    db_dbtune_replace_file - see dblayer_config_file.h
 */
#include "db/common/dblayer_config_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/zylmisc.h"

namespace {

// Applies to the whole joined path, so a long ZYLHOME can cause the refusal as well as a long file
// name.
constexpr size_t kPathMax = 4095;

bool is_control(char c)
{
    // char may be signed; without the cast, bytes from 0x80 up would be negative and count as
    // control characters, ending a keyword at its first non-ASCII letter.
    unsigned char u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
}

} // namespace

// ZYLHOME is tested before the name, so a missing one gives -287 even with a bad name;
// db_dbtune_export_path relies on that code to tell the two apart.
int db_dbtune_file_path(const char* file, std::string* path)
{
    if (path == nullptr)
        return -65;
    path->clear();
    const char* home = std::getenv("ZYLHOME");
    if (home == nullptr || home[0] == '\0')
        return -287;
    // The name is a file of the etc directory: nothing that names another directory.
    if (file == nullptr || file[0] == '\0' || std::strchr(file, '/') != nullptr ||
        std::strcmp(file, ".") == 0 || std::strcmp(file, "..") == 0)
        return -66;
    try {
        *path = home;
        // home is not empty here, so back() is valid. "/opt/zyl" and "/opt/zyl/" both lead to
        // "/opt/zyl/etc/" and the file.
        if (path->back() != '/')
            *path += '/';
        *path += "etc/";
        *path += file;
    } catch (const std::bad_alloc&) {
        return -12;
    }
    if (path->size() > kPathMax) {
        path->clear();
        return -66;
    }
    return 0;
}

FILE* db_dbtune_open_file(const char* file, const char* mode, int* rc)
{
    std::string path;
    int r = db_dbtune_file_path(file, &path);
    FILE* f = nullptr;
    if (r == 0) {
        f = std::fopen(path.c_str(), mode);
        if (f == nullptr)
            r = -1;
    }
    if (rc != nullptr)
        *rc = r;
    return f;
}

int db_dbtune_read_line(FILE* file, DBTUNE_LINE* line)
{
    assert(file != nullptr && line != nullptr);
    line->text.clear();
    int c = std::getc(file);
    // Only an end of file before the first byte gives -4, and it leaves the line number alone. A
    // last line without "\n" is still returned as a line, and an empty line gives 0 with empty
    // text.
    if (c == EOF)
        return -4;
    ++line->number;
    bool too_long = false;
    for (; c != EOF && c != '\n'; c = std::getc(file)) {
        if (c == '\0')
            return -66; // not a text file
        // One byte more than the limit is kept, because it may be the '\r' of a "\r\n" end. A line
        // of 2111 bytes plus '\r' grows to 2112, loses the '\r' below and passes the final length
        // test.
        if (line->text.size() > DBTUNE_LINE_MAX) {
            too_long = true; // read on to the line's end, keeping nothing
            continue;
        }
        line->text += static_cast<char>(c);
    }
    if (!line->text.empty() && line->text.back() == '\r')
        line->text.pop_back();
    if (too_long || line->text.size() > DBTUNE_LINE_MAX) {
        VXS_print_debug(stderr, "dbtune file: line %ld is longer than %d characters.\n",
                        line->number, DBTUNE_LINE_MAX);
        return -66;
    }
    return 0;
}

int db_dbtune_keyword_line(const std::string& raw, std::string* keyword)
{
    size_t b = 0;
    while (b < raw.size() && (raw[b] == ' ' || raw[b] == '\t'))
        ++b;
    // compare clips at the end of raw, so a line shorter than the marks simply does not match.
    if (raw.compare(b, 2, "##") != 0 || raw.compare(b, 3, "###") == 0)
        return 0;
    b += 2;
    size_t e = b;
    while (e < raw.size() && raw[e] != ' ' && !is_control(raw[e]))
        ++e;
    // "##" followed by a blank or by nothing names no keyword and counts as an ordinary line;
    // *keyword is then left as it was.
    if (e == b)
        return 0;
    if (e - b > DBTUNE_WORD_MAX)
        return -66;
    keyword->assign(raw, b, e - b);
    return 1;
}

// A line that cannot be read, or a keyword that is too long, ends the search with its code even if
// the wanted keyword comes later. On success the file stands just after the line returned in
// *line.
int db_dbtune_find_keyword(FILE* file, const char* wanted, bool (*same)(const char*, const char*),
                           DBTUNE_LINE* line, bool* has_next)
{
    std::string keyword;
    for (;;) {
        int rc = db_dbtune_read_line(file, line);
        if (rc == -4)
            return 0;
        if (rc != 0)
            return rc;
        rc = db_dbtune_keyword_line(line->text, &keyword);
        if (rc < 0)
            return rc;
        if (rc == 1 && same(keyword.c_str(), wanted)) {
            // The end of the file right after the keyword line still counts as found; the line's
            // text is then empty.
            rc = db_dbtune_read_line(file, line);
            if (rc != 0 && rc != -4)
                return rc;
            *has_next = rc == 0;
            return 1;
        }
    }
}

// The file is not handed to read, only the keyword and the section's first line. The loop goes on
// from wherever read leaves the file, so lines it consumes are not tested for keywords here.
int db_dbtune_read_defaults(FILE* file, bool (*starts)(const char*, const char*),
                            const std::function<int(const char*, DBTUNE_LINE*)>& read)
{
    DBTUNE_LINE line;
    std::string keyword;
    for (;;) {
        int rc = db_dbtune_read_line(file, &line);
        if (rc == -4)
            return 0;
        if (rc != 0 || (rc = db_dbtune_keyword_line(line.text, &keyword)) < 0)
            return rc;
        if (rc == 0 ||
            !(starts(keyword.c_str(), "DEFAULTS") || starts(keyword.c_str(), "LOGFILE_DEFAULTS")))
            continue;
        rc = db_dbtune_read_line(file, &line);
        if (rc == -4)
            return 0;
        if (rc != 0)
            return rc;
        if ((rc = read(keyword.c_str(), &line)) != 0)
            return rc;
    }
}

// The new file shares the directory of path, which keeps the rename within one file system, where
// it replaces the old file in one step.
int db_dbtune_replace_file(const std::string& path, const std::function<int(FILE*)>& write)
{
    std::string temp;
    try {
        temp = path + ".XXXXXX";
    } catch (const std::bad_alloc&) {
        return -12;
    }
    // mkstemp writes the chosen name into temp itself, which the later rename and unlink use.
    int fd = mkstemp(temp.data());
    if (fd < 0)
        return -156;
    // mkstemp creates the file for its owner only; this lets others read it.
    fchmod(fd, 0644);
    DbtuneFilePtr out(fdopen(fd, "w"));
    // Without a stream nothing owns fd yet, so it is closed by hand.
    if (!out) {
        close(fd);
        unlink(temp.c_str());
        return -156;
    }
    int rc = write(out.get());
    // ferror must be asked before fclose ends the stream. The result of fclose counts too, since
    // buffered bytes may be written only then; release() keeps the deleter from closing a second
    // time.
    const bool written = std::ferror(out.get()) == 0;
    const bool closed = std::fclose(out.release()) == 0;
    if (rc == 0 && (!written || !closed || std::rename(temp.c_str(), path.c_str()) != 0))
        rc = -156;
    // Also reached when the rename failed, so no failure path leaves the new file behind; a code
    // from write is passed on unchanged.
    if (rc != 0)
        unlink(temp.c_str());
    return rc;
}

// Every failure other than -287 becomes -156, so a refused name's -66 does not reach the caller.
int db_dbtune_export_path(const char* file, std::string* path)
{
    const int rc = db_dbtune_file_path(file, path);
    if (rc == -287) {
        VXS_print_debug(stderr, "db_copy_dbtune_TableToFile() EV_zyl_dir Read Error.\n");
        return -287;
    }
    return rc != 0 ? db_dbtune_export_failed("Error Opening DBTUNE file.") : 0;
}

int db_dbtune_export_failed(const char* message)
{
    VXS_print_debug(stderr, "db_copy_dbtune_TableToFile() %s\n", message);
    VXS_print_debug(stderr, "OPEN DBTUNE\n");
    return -156;
}
