/*
 * db/sqlserver/dblayer_config_file.h
 *    The dbtune file: finding it in the etc directory of ZYLHOME, reading its lines, and reading
 *    the parameter lines of one keyword into the three storage records and a row list.
 *
 * INTERFACE ROUTINES
 *    db_dbtuneFile_nextLine                - the next non-empty line and its first word
 *    db_dbtuneFile_continueValue           - the continuation lines of an open quoted value
 *    db_read_dbtuneFile_paramsForAKeyword  - one keyword's parameter lines
 *    db_dbtune_list_append                 - one row more in a DBTUNE_PARAM_LIST
 *    S_read_default_configKeywordParam     - DEFAULTS and LOGFILE_DEFAULTS of a file
 *    db_read_system_tab_storage_file       - one keyword of a file, for the system tables
 *
 * NOTES
 *    The file's path, its bounded lines and its keyword lines are db/common's
 *    (db/common/dblayer_config_file.h), shared with the second library.
 *
 *    File syntax. A keyword line is "##KEYWORD" after optional blanks and tabs ("###" is not
 *    one); the keyword runs to the first blank, tab, control character or the line's end and
 *    holds at most 32 bytes. Its parameter lines follow up to a line whose first word begins
 *    with END. '#' starts a comment anywhere on a parameter line, inside quotes too. A
 *    parameter line is a name, blanks or tabs, and a value on the same line: a string (quoted:
 *    up to the closing '"'; unquoted: up to a '"', a backslash or a control character, blanks
 *    kept), a number (from the first digit; only NUM_DEFAULT_CURSORS takes a '-' right before
 *    it) or an old single word (31 bytes at most; one starting with slash-star is no value). A
 * quoted value left open continues on the next non-empty lines, each adding a blank and its text up
 *    to a '"', backslash or control character; it ends after a line whose text stops at a '"',
 *    before a line whose first word is a parameter name or END, or at the file's end.
 *
 *    Limits: a line holds at most 2111 bytes, a value at most 2047 (a clause field), a
 *    keyword at most 32; a file that breaks one of them, or holds a NUL byte, is refused with
 *    -66 rather than cut, so a cut never changes what a clause names. A line ending "\r\n" is
 *    read as if the file had been written in text mode on the system that made it.
 *
 *    Ownership: the list owns copies of its strings; a DBTUNE_LINE is the caller's buffer.
 */
#ifndef DB_SQLSERVER_DBLAYER_CONFIG_FILE_H
#define DB_SQLSERVER_DBLAYER_CONFIG_FILE_H

#include <cstdio>
#include <string>
#include <vector>

#include "db/common/dblayer_config_file.h"
#include "db/sqlserver/dblayer_config.h"

/* One row of a keyword as read: keyword as in the file, name upper case, value trimmed. */
struct DbtuneListRow {
    std::string keyword;
    std::string name;
    std::string value;
};

/* The rows of one keyword in file order. */
struct DBTUNE_PARAM_LIST {
    std::vector<DbtuneListRow> rows;
};

/* Reads on to the next line that is not empty once its comment is cut and its leading blanks
 * and tabs dropped. 0 with line->text and line->word; -4 at the end; -66 as read_line. */
int db_dbtuneFile_nextLine(DBTUNE_LINE* line, FILE* file);

/* Continues the open quoted value in *value. 0 with the line after the value in *line;
 * -4 when the file ends (the value is complete); -66 when the value grows past 2047 bytes or a
 * line is refused. */
int db_dbtuneFile_continueValue(std::string* value, DBTUNE_LINE* line, FILE* file);

/* Reads one keyword's parameter lines, starting with the raw line in *line, into the three
 * records (and, unless no_list, into list under keyword). Each parameter taken adds 100 to the
 * layer record's score. 0 at END or at the file's end; -12 when the list cannot grow; -66 for a
 * line or value the format does not allow; -65 null pointer. */
int db_read_dbtuneFile_paramsForAKeyword(FILE* file, DB_LAYER_STORAGE_CONFIG* layer,
                                         DB_LOGFILE_STORAGE_CONFIG* logfile,
                                         DB_RASTER_STORAGE_CONFIG* raster, int no_list,
                                         const char* keyword, DBTUNE_PARAM_LIST* list,
                                         DBTUNE_LINE* line);

/* 0 or -12. */
int db_dbtune_list_append(DBTUNE_PARAM_LIST* list, const char* keyword, const char* name,
                          const char* value);

/* Reads every keyword of the file that begins with DEFAULTS or LOGFILE_DEFAULTS into the three
 * records, cleared once. 0; -287 (no ZYLHOME, a name leaving etc, or the file not opened);
 * -66 for a line the format does not allow; -65 null pointer. ctx and row are not used; the
 * caller's transaction is left alone. */
int S_read_default_configKeywordParam(DB_CONTEXT* ctx, const char* file, DB_DBTUNE_ROW* row,
                                      DB_LAYER_STORAGE_CONFIG* layer,
                                      DB_LOGFILE_STORAGE_CONFIG* logfile,
                                      DB_RASTER_STORAGE_CONFIG* raster);

/* The same search for one keyword, compared as a whole without regard to case, read from an
 * open file: the three records cleared, the four system-table index clauses set to the
 * built-in fill factor, then the keyword's parameters read. 0 (score 0 when the keyword is not
 * there), -66, -65. */
int db_dbtune_read_keyword_from_file(FILE* file, const char* keyword,
                                     DB_LAYER_STORAGE_CONFIG* layer,
                                     DB_LOGFILE_STORAGE_CONFIG* logfile,
                                     DB_RASTER_STORAGE_CONFIG* raster);

/* db_dbtune_read_keyword_from_file on <ZYLHOME>/etc/<file>. 0; -287 when ZYLHOME is unset, the
 * name leaves etc or the file cannot be opened; -66; -65. ctx is not used (the caller's
 * transaction is left alone). */
int db_read_system_tab_storage_file(DB_CONTEXT* ctx, const char* keyword, const char* file,
                                    DB_LAYER_STORAGE_CONFIG* layer,
                                    DB_LOGFILE_STORAGE_CONFIG* logfile,
                                    DB_RASTER_STORAGE_CONFIG* raster);

#endif /* DB_SQLSERVER_DBLAYER_CONFIG_FILE_H */
