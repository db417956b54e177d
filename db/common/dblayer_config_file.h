/*
 * db/common/dblayer_config_file.h
 *    What both database libraries' dbtune file readers and writers share: the file's place in
 *    the etc directory of ZYLHOME, its bounded lines, its keyword lines, and the replacement of
 *    an exported file. Each library keeps its own module of this name for the parameter lines,
 *    whose rules (comments, continuations, quoting) are its own.
 *
 * INTERFACE ROUTINES
 *    db_dbtune_file_path     - <ZYLHOME>/etc/<file>, refusing names that leave etc
 *    db_dbtune_open_file     - fopen of that path
 *    db_dbtune_read_line     - one raw line, bounded
 *    db_dbtune_keyword_line  - the keyword of a "##KEYWORD" line
 *    db_dbtune_find_keyword  - reads on to the keyword line of a keyword
 *    db_dbtune_read_defaults - hands each DEFAULTS and LOGFILE_DEFAULTS section to a reader
 *    db_dbtune_replace_file  - writes a new file beside the old one and renames it over it
 *    db_dbtune_export_path   - the path an export writes, its failures reported
 *    db_dbtune_export_failed - reports an export's failure (-156)
 *
 * NOTES
 *    A file name is a name of the etc directory: one holding '/' or being "." or ".." is
 *    refused (-66), so no DBTUNE call reads or writes a file elsewhere.
 *
 *    Lines hold at most 2111 bytes; a longer one, or one holding a NUL byte, is refused (-66)
 *    rather than cut, so a cut never changes what a clause names. A line ending "\r\n" is read
 *    as if the file had been written in text mode on the system that made it. A keyword line
 *    is "##KEYWORD" after optional blanks and tabs ("###" is not one); the keyword runs to the
 *    first blank, tab, control character or the line's end and holds at most 32 bytes.
 */
#ifndef DB_COMMON_DBLAYER_CONFIG_FILE_H
#define DB_COMMON_DBLAYER_CONFIG_FILE_H

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#define DBTUNE_LINE_MAX 2111 /* bytes of a line, without its end */
#define DBTUNE_WORD_MAX 32   /* bytes of a keyword and of a line's first word */

/* The line buffer and next-word buffer of a reader. */
struct DBTUNE_LINE {
    std::string text; /* raw, or after a library's preparation: comment cut, blanks dropped */
    std::string word; /* first word of text, cut to 32 */
    long number = 0;  /* line number in the file, for messages */
};

struct DbtuneFileCloser {
    void operator()(FILE* f) const noexcept
    {
        if (f != nullptr)
            std::fclose(f);
    }
};
using DbtuneFilePtr = std::unique_ptr<FILE, DbtuneFileCloser>;

/* <ZYLHOME>/etc/<file>. 0; -287 when ZYLHOME is unset or empty; -66 when file is empty, holds
 * a '/' or is "." or "..", or the path would be longer than 4095 bytes; -12; -65 null path. */
int db_dbtune_file_path(const char* file, std::string* path);

/* Opens the dbtune file with mode ("r" or "w"). The file, or null with *rc -287 (no ZYLHOME),
 * -66 (a name that leaves etc) or -1 (fopen failed). The caller closes it with fclose. */
FILE* db_dbtune_open_file(const char* file, const char* mode, int* rc);

/* Reads one line into line->text without its end ("\n" or "\r\n") and counts it. 0; -4 at the
 * end of the file; -66 for a line over DBTUNE_LINE_MAX bytes or holding a NUL byte. */
int db_dbtune_read_line(FILE* file, DBTUNE_LINE* line);

/* 1 with *keyword when raw is a keyword line with a keyword; 0 when it is not one (or has an
 * empty keyword); -66 when the keyword is longer than 32 bytes. */
int db_dbtune_keyword_line(const std::string& raw, std::string* keyword);

/* Reads line after line up to the keyword line of wanted, keywords compared by the library's
 * rule same. 1 when found, with the line after it in *line (*has_next false when the file ends
 * there); 0 when the file has no such line; or a reading failure. */
int db_dbtune_find_keyword(FILE* file, const char* wanted, bool (*same)(const char*, const char*),
                           DBTUNE_LINE* line, bool* has_next);

/* Reads the whole file, handing every section whose keyword starts (by the library's rule
 * starts) with DEFAULTS or LOGFILE_DEFAULTS to read, with its keyword and its first line. 0 at
 * the end of the file; a reading failure; or read's first failure. */
int db_dbtune_read_defaults(FILE* file, bool (*starts)(const char*, const char*),
                            const std::function<int(const char*, DBTUNE_LINE*)>& read);

/* Writes path anew: write() fills a new file beside it (mode 0644), which replaces path only
 * when write returned 0 and every byte reached the disk; otherwise the old file stays. 0; -156
 * when the new file cannot be made or written; or write's code. */
int db_dbtune_replace_file(const std::string& path, const std::function<int(FILE*)>& write);

/* The path of the export of the dbtune table into file. 0; -287 (no ZYLHOME) or -156 (a name that
 * leaves etc, or no memory), each reported on stderr. */
int db_dbtune_export_path(const char* file, std::string* path);

/* Reports an export's failure with message on stderr. Returns -156. */
int db_dbtune_export_failed(const char* message);

#endif /* DB_COMMON_DBLAYER_CONFIG_FILE_H */
