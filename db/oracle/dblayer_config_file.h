/*
 * db/oracle/dblayer_config_file.h
 *    The dbtune file of this library: its parameter lines, quoted values and their
 *    continuations, the sections of one keyword, and the escapes its export writes.
 *
 * INTERFACE ROUTINES
 *    db_dbtune_read_next_param            - the next parameter line and its first word
 *    db_dbtune_read_continuation          - the continuation lines of an open quoted value
 *    db_read_dbtuneFile_paramsForAKeyword - one section into the three records and a list
 *    db_read_system_tab_storage_file      - one keyword's section of a file
 *    S_read_default_configKeywordParam    - the DEFAULTS and LOGFILE_DEFAULTS sections
 *    db_dbtune_parse_extent_word          - an extent word (a size above 0 or UNLIMITED)
 *    db_dbtune_rows_append                - one entry more in a section's list
 *    db_dbtune_escape_value               - a value as the export writes it
 *
 * NOTES
 *    The path, the bounded lines and the keyword lines are db/common's. Inside a section a
 *    line is cut at its first '#', also inside quotes; a value is read by its parameter's kind
 *    (dblayer_config_params.h). A quoted value left open at the line's end or at a backslash
 *    continues on the following lines, each adding one blank, its text and one more blank,
 *    until a line closes the quote or a line begins with a parameter name or END.
 *
 *    Escapes: so that an exported value comes back as it was, a text value may hold \\ \" \#
 *    and \xHH (two hex digits) for a backslash, a double quote, a '#' and a control character
 *    (a line end, a tab, ...); an escaped '#' starts no comment. A backslash before any other
 *    character keeps the older meaning: the value stops there (and a quoted one continues on
 *    the next line), so an older file reads as before unless a value of it holds one of the
 *    four pairs.
 *
 *    Limits: a value holds at most 2047 bytes, a word at most its field; a file that holds a
 *    longer one is refused (-66) rather than cut, so a cut never changes what a clause or a
 *    name says. A clause value (dblayer_config_params.h) must pass the shared grammar (-66).
 */
#ifndef DB_ORACLE_DBLAYER_CONFIG_FILE_H
#define DB_ORACLE_DBLAYER_CONFIG_FILE_H

#include <cstdio>
#include <string>

#include "db/common/dblayer_config_file.h"
#include "db/oracle/dblayer_config.h"

/* 0 with the line (comment cut, leading blanks dropped) and its first word; -4 at the end;
 * -66 for a line the format refuses. */
int db_dbtune_read_next_param(DBTUNE_LINE* line, FILE* file);

/* Appends the continuation lines to *value. 0 with the next parameter line in *line; -4 at
 * the end of the file (the value is complete); -66. */
int db_dbtune_read_continuation(std::string* value, DBTUNE_LINE* line, FILE* file);

/* Parses one section, starting with the raw line in *line, into the three records and
 * (unless no_list) the list under keyword; each parameter taken adds 100 to the layer
 * record's score. 0 at END or the file's end; -12; -66; -65. */
int db_read_dbtuneFile_paramsForAKeyword(FILE* file, DB_LAYER_STORAGE_CONFIG* layer,
                                         DB_LOGFILE_STORAGE_CONFIG* logfile,
                                         DB_RASTER_STORAGE_CONFIG* raster, int no_list,
                                         const char* keyword, DBTUNE_ROWS* list, DBTUNE_LINE* line);

/* The section of keyword (compared whole, any case) of <ZYLHOME>/etc/<file>: records reset,
 * then filled. 0 (score 0 when absent); -287 no ZYLHOME or no such file; -66 a name with a
 * path or a refused line; -65. The caller's transaction is left alone. */
int db_read_system_tab_storage_file(DB_CONTEXT* ctx, const char* keyword, const char* file,
                                    DB_LAYER_STORAGE_CONFIG* layer,
                                    DB_LOGFILE_STORAGE_CONFIG* logfile,
                                    DB_RASTER_STORAGE_CONFIG* raster);

/* The sections beginning with DEFAULTS or LOGFILE_DEFAULTS, the records reset once. 0; -287;
 * -66; -65. The caller's transaction is left alone. */
int S_read_default_configKeywordParam(DB_CONTEXT* ctx, const char* file,
                                      DB_LAYER_STORAGE_CONFIG* layer,
                                      DB_LOGFILE_STORAGE_CONFIG* logfile,
                                      DB_RASTER_STORAGE_CONFIG* raster);

/* The extent word of value (after blanks and control characters, up to the next): kept in
 * *field when it converts to a number above 0 or is UNLIMITED (any case), as written. true
 * when kept. */
bool db_dbtune_parse_extent_word(const std::string& value, std::string* field);

/* 0, or -12 when the list cannot grow. */
int db_dbtune_rows_append(DBTUNE_ROWS* list, const std::string& keyword, const std::string& name,
                          const std::string& value);

/* value with its backslashes, double quotes, '#' and control characters escaped. */
std::string db_dbtune_escape_value(const std::string& value);

#endif /* DB_ORACLE_DBLAYER_CONFIG_FILE_H */
