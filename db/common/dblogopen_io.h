/*
 * db/common/dblogopen_io.h
 *    Open logfiles, as both database libraries keep them: per-connection entries, named by a
 *    descriptor, through which ids are added to and removed from a logfile in batches, read
 *    back in batches, or filled from a query.
 *
 * INTERFACE ROUTINES
 *    DB_log_open, DB_log_close, DB_log_get_by_fdes
 *    DB_log_add_id_list, DB_log_delete_id_list, DB_log_get_id_list, DB_log_batches_written,
 *    db_log_add_query_rows, db_log_read (of dblog_rows.cpp)
 *    db_log_flush_open, db_log_is_open, db_log_free_open (for the logfiles of dblog_io)
 *    Defined by each library on its own context and tables (its dblog_io):
 *    db_log_open_slots, db_log_check_started, db_log_split_name,
 *    db_log_fresh_data_id, db_log_may_change, db_log_same_name, db_log_same_table,
 *    db_log_data_table, db_log_run, db_log_session
 *
 * NOTES
 *    Modes: 0 read, 1 write (replace or create), 2 append, 3 create. An entry buffers up to
 *    10,000 added or 100 removed ids (one kind at a time); a switch of kind, a close, a count
 *    of the logfile or an opening for reading writes them out, each batch in one statement; a
 *    list of additions that fills the buffer goes out whole in one statement. An id
 *    added twice stays one row; a removed id leaves the logfile (its row moves to data id -1,
 *    or goes when another logfile's removal already holds that place), so a removal that
 *    succeeds has always happened. Reading runs one query, 1000 rows per round trip.
 *
 *    Both libraries' data tables hold each (logfile_data_id, zyl_row_id) once (a key or a
 *    unique index), which the COPY of new ids and ON CONFLICT DO NOTHING rely on.
 */
#ifndef DB_COMMON_DBLOGOPEN_IO_H
#define DB_COMMON_DBLOGOPEN_IO_H

#include <cstdint>
#include <string>

#include "db/interface/dblogopen_io.h"
#include "zyl_export.h"
#include "zyl_records.h"

/* Operations of DB_log_combine. */
#define DB_LOG_INTERSECT 1
#define DB_LOG_UNION 2
#define DB_LOG_DIFFERENCE 3
#define DB_LOG_SYMMETRIC_DIFFERENCE 4

struct DB_CONTEXT;
struct DB_LOG_ENTRY; /* one open logfile (dblogopen_io.cpp) */
struct DbPqSession;

/* Writes out the buffered ids of every writing entry of owner.name. 0 or the first failure. */
int db_log_flush_open(DB_CONTEXT* ctx, const char* owner, const char* name);
/* 1 when the connection has an entry of owner.name. */
int db_log_is_open(DB_CONTEXT* ctx, const char* owner, const char* name);
/* Writes out (flush non-zero) and frees every entry of the connection. */
void db_log_free_open(DB_CONTEXT* ctx, int32_t flush);

/* Adds the distinct ids that "SELECT DISTINCT <id column> FROM <from> WHERE <where>" returns.
 * from and where are SQL texts of the server's own query builders (not client text). */
int db_log_add_query_rows(DB_CONTEXT* ctx, int32_t descriptor, const char* unused,
                          const char* from, const char* where);

/* ---- the library's part ---- */

/* Where the context keeps its open logfiles (newest first), the last descriptor given and the
 * batches written. */
struct DbLogOpenSlots {
    DB_LOG_ENTRY** head;
    int32_t* counter;
    int32_t* batches_written;
};
DbLogOpenSlots db_log_open_slots(DB_CONTEXT* ctx);
/* -44 unless logfile handling of ctx is started; clears the extended error record. */
int db_log_check_started(DB_CONTEXT* ctx);
/* Splits a logfile name into database (32 bytes, may be null), owner (32) and name (160). 0 or
 * -66. */
int db_log_split_name(DB_CONTEXT* ctx, const char* logfile_name, char* database, char* owner,
                      char* name);
/* The logfile owner.name into *out (registration, table, layer filled as far as they can be
 * looked up). 0, -43 when there is none, or the failure. Shared (dblog_rows.cpp). */
int db_log_read(DB_CONTEXT* ctx, const char* owner, const char* name, LOGFILE* out);
/* Gives the logfile a new logfile_data_id (its ids become orphans); record updated. */
int db_log_fresh_data_id(DB_CONTEXT* ctx, const char* owner, LOGFILE* logfile);
/* 1 when the current user may change owner's logfiles (the owner or the admin user). */
int db_log_may_change(DB_CONTEXT* ctx, const char* owner);
/* 1 when two owner or name parts name the same thing by the library's rule. */
int db_log_same_name(DB_CONTEXT* ctx, const char* a, const char* b);
/* 1 when the table a caller gives (default owner owner) is the stored table of a logfile. */
int db_log_same_table(DB_CONTEXT* ctx, const char* given, const char* stored, const char* owner);
/* The data table of owner's logfiles, qualified, for statement text (owner checked). */
std::string db_log_data_table(const char* owner);
/* One statement in the connection's current transaction under its implicit savepoint. 0 or the
 * failure's code (-25 for a permission failure). */
int db_log_run(DB_CONTEXT* ctx, const std::string& sql);
/* The connection's main session (a COPY's), or null when it is closed. */
DbPqSession* db_log_session(DB_CONTEXT* ctx);

#endif /* DB_COMMON_DBLOGOPEN_IO_H */
