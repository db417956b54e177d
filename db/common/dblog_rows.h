/*
 * db/common/dblog_rows.h
 *    The logfiles' header rows, as both database libraries keep them: the listing and reading
 *    of a user's logfiles, their creation, deletion and change, the count of a logfile's ids,
 *    and the copy and combination of whole logfiles; the clean-up of a connection's temporary
 *    logfiles. Each library gives its tables, its statements with a bound name, its name rules
 *    and its look-ups (the library's part below).
 *
 * INTERFACE ROUTINES
 *    DB_log_create, DB_log_delete, DB_log_alter, DB_log_get_by_name, DB_log_get_by_owner,
 *    DB_log_get_by_table, DB_log_count, DB_log_sort, DB_log_copy, DB_log_combine
 *    db_log_read (of the library's part of dblogopen_io.h)
 *    db_log_count_ids, db_log_delete_stale, db_log_delete_own_temporary,
 *    db_log_delete_orphans (for each library's start and end)
 *    Defined by each library (its dblog_io):
 *    db_log_logfiles_table, db_log_select_int, db_log_delete_row,
 *    db_log_error, db_log_insert_row, db_log_find_registration,
 *    db_log_lookup_table, db_log_table_name, db_log_session_tag, db_log_listing_owner,
 *    db_log_remove_repeats
 *
 * NOTES
 *    Every name that reaches statement text is an owner's table from the library's builders;
 *    logfile names are bound by the library's statements; ids, flags and tags are integers. A
 *    permission failure (-25) of a statement is the logfile's access failure (-44).
 */
#ifndef DB_COMMON_DBLOG_ROWS_H
#define DB_COMMON_DBLOG_ROWS_H

#include <cstdint>
#include <string>

#include "zyl_records.h"

struct DB_CONTEXT;

/* The ids of the logfile data id data_id of owner into *count. */
int db_log_count_ids(DB_CONTEXT* ctx, const char* owner, int32_t data_id, int32_t* count);
/* Deletes owner's temporary logfiles whose tag no live session holds. */
void db_log_delete_stale(DB_CONTEXT* ctx, const char* owner);
/* Deletes owner's temporary logfiles of tag. */
void db_log_delete_own_temporary(DB_CONTEXT* ctx, const char* owner, int32_t tag);
/* Deletes owner's ids whose logfile is gone. */
void db_log_delete_orphans(DB_CONTEXT* ctx, const char* owner);

/* ---- the library's part ---- */

/* The table of owner's logfile rows, qualified, for statement text (owner checked). */
std::string db_log_logfiles_table(const char* owner);
/* One integer of a query in the connection's current transaction: 0 with *value (0 when the
 * query gave no row or a null), or the failure's code (recorded). */
int db_log_select_int(DB_CONTEXT* ctx, const std::string& sql, int32_t* value);
/* Deletes owner's logfile row of that name (bound); *rows the rows deleted. 0 or the code. */
int db_log_delete_row(DB_CONTEXT* ctx, const char* owner, const char* name, int32_t* rows);
/* The connection's error record (a clean-up after a failure keeps the failure's). */
VX_ERROR* db_log_error(DB_CONTEXT* ctx);
/* Inserts owner's logfile row of that name (bound) for lf's registration and flags, with tag;
 * its logfile id, which is also its data id, into *id. 0, -252 a name taken, or the code. */
int db_log_insert_row(DB_CONTEXT* ctx, const char* owner, const char* name, const LOGFILE& lf,
                      int32_t tag, int32_t* id);
/* The registration of that id. 0 or the look-up's code. */
int db_log_find_registration(DB_CONTEXT* ctx, int32_t id, REGISTRATION* out);
/* The registration of a table a caller names (0 in registration_id when it has none). */
int db_log_lookup_table(DB_CONTEXT* ctx, const char* table, REGISTRATION* out);
/* A registration's table as a logfile record names it, into lf->table_name. */
void db_log_table_name(const REGISTRATION& reg, LOGFILE* lf);
/* The session tag while logfile handling runs, else 0. */
int32_t db_log_session_tag(const DB_CONTEXT* ctx);
/* The owner of a listing: the given one, or the current user when empty or null, as the
 * library stores owners. 0, or -322 when it is no identifier. */
int db_log_listing_owner(DB_CONTEXT* ctx, const char* owner, char (&user)[32]);
/* Leaves each id of owner's data id data_id once, where the data table may hold repeats. */
int db_log_remove_repeats(DB_CONTEXT* ctx, const char* owner, int32_t data_id);

#endif /* DB_COMMON_DBLOG_ROWS_H */
