/*
 * db/sqlserver/dblog_io.h
 *    Logfiles: named sets of row ids or feature ids of one database user, kept in the user's
 *    tables ZYL_logfiles (one row per logfile) and ZYL_logfile_data (one row per id).
 *
 * INTERFACE ROUTINES
 *    DB_log_init, DB_log_end             - start and end logfile handling of a connection
 *    DB_log_system_tables_exist/_create  - the user's two logfile tables
 *    DB_log_create, DB_log_delete, DB_log_alter
 *    DB_log_get_by_name, DB_log_get_by_owner, DB_log_get_by_table
 *    DB_log_count, DB_log_sort, DB_log_copy, DB_log_combine, DB_log_make_name
 *    DB_log_grant_access, DB_log_revoke_access
 *    db_log_split_name, db_log_read, db_log_fresh_data_id, db_log_may_change (for the open
 *        logfiles of dblogopen_io)
 *
 * NOTES
 *    The tables live in the schema of their owner (<owner>.ZYL_logfiles); logfile names are
 *    [database.][owner.]name, the last "\" (else "|", ",", ":", ";", "!" or blank) read as
 *    the "." before the name; the parts are checked identifiers, upper-cased. Names are bound
 *    as parameters, never written into statement text.
 *
 *    Session tag: the tag of the temporary logfiles (flags 2 or 4) a connection makes. It is
 *    held as a session advisory lock (class DB_LOCK_CLASS_LOGFILE) on the main session while
 *    logfile handling is started, and no two live connections hold the same tag: the stale
 *    clean-up of DB_log_init deletes temporary logfiles only when no live session holds their
 *    tag, so a live connection's temporary logfiles are never deleted by another. The clean-up
 *    runs before a tag is taken, so a tag freed by a dead connection adopts none of its
 *    logfiles.
 *
 *    logfile_id and every data id come from the identity sequence of ZYL_logfiles, so a data id
 *    is never shared by two logfiles. Statements run in the connection's current transaction
 *    without a commit of their own, except table creation and upgrade, which commit.
 */
#ifndef DB_SQLSERVER_DBLOG_IO_H
#define DB_SQLSERVER_DBLOG_IO_H

#include <cstdint>

#include "zyl_export.h"
#include "zyl_records.h"

struct DB_CONTEXT;

/* Combine operations. */
#define DB_LOG_INTERSECT 1
#define DB_LOG_UNION 2
#define DB_LOG_DIFFERENCE 3
#define DB_LOG_SYMMETRIC_DIFFERENCE 4

/* Splits a logfile name into database (32 bytes, may be null), owner (32) and name (160). 0 or
 * -66. */
int db_log_split_name(DB_CONTEXT* ctx, const char* logfile_name, char* database, char* owner,
                      char* name);
/* The logfile owner.name of owner's ZYL_logfiles into *out (registration, table, layer filled
 * as far as they can be looked up). 0, -43 when there is none, or the failure. */
int db_log_read(DB_CONTEXT* ctx, const char* owner, const char* name, LOGFILE* out);
/* Gives the logfile a new logfile_data_id (its ids become orphans); record updated. */
int db_log_fresh_data_id(DB_CONTEXT* ctx, const char* owner, LOGFILE* logfile);
/* 1 when the current user may change owner's logfiles (the owner or the admin user). */
int db_log_may_change(DB_CONTEXT* ctx, const char* owner);
/* -44 unless logfile handling of ctx is started; clears the extended error record. */
int db_log_check_started(DB_CONTEXT* ctx);

ZYL_BEGIN_DECLS
/* Computes this connection's session tag, deletes the current user's stale temporary logfiles
 * and starts logfile handling. 0 (clean-up errors are not returned); -65 without ctx. */
ZYLSQLSRVR81_API int DB_log_init(DB_CONTEXT* ctx);
/* Deletes this connection's temporary logfiles and the user's orphaned ids, writes out and
 * frees the open logfiles and ends logfile handling. 0. */
ZYLSQLSRVR81_API int DB_log_end(DB_CONTEXT* ctx);
/* 0 when the current user's tables exist (an older data table is upgraded), -37 when not. */
ZYLSQLSRVR81_API int DB_log_system_tables_exist(DB_CONTEXT* ctx);
/* Creates the current user's tables with the DBTUNE keyword LOGFILE_<user>. 0 or -288. */
ZYLSQLSRVR81_API int DB_log_system_tables_create(DB_CONTEXT* ctx);

ZYLSQLSRVR81_API int DB_log_create(DB_CONTEXT* ctx, LOGFILE* logfile);
ZYLSQLSRVR81_API int DB_log_delete(DB_CONTEXT* ctx, const char* name);
ZYLSQLSRVR81_API int DB_log_alter(DB_CONTEXT* ctx, const LOGFILE* logfile);
ZYLSQLSRVR81_API int DB_log_get_by_name(DB_CONTEXT* ctx, const char* name, LOGFILE* out);
/* *list: a malloc'd array of *count records (null when 0); the caller frees it. */
ZYLSQLSRVR81_API int DB_log_get_by_owner(DB_CONTEXT* ctx, const char* owner, LOGFILE** list,
                                         int32_t* count);
ZYLSQLSRVR81_API int DB_log_get_by_table(DB_CONTEXT* ctx, const char* owner, const char* table,
                                         LOGFILE** list, int32_t* count);
ZYLSQLSRVR81_API int DB_log_count(DB_CONTEXT* ctx, const LOGFILE* logfile, int32_t* count);
ZYLSQLSRVR81_API int DB_log_sort(DB_CONTEXT* ctx, const char* name, int32_t* count);
ZYLSQLSRVR81_API int DB_log_copy(DB_CONTEXT* ctx, const char* source, const char* target);
ZYLSQLSRVR81_API int DB_log_combine(DB_CONTEXT* ctx, const char* first, const char* second,
                                    const char* result, int32_t operation, int32_t* count);
/* name: a buffer of at least 226 bytes. */
ZYLSQLSRVR81_API int DB_log_make_name(DB_CONTEXT* ctx, char* name);
/* SELECT on owner's two tables and USAGE on owner's schema; the revoke takes back the SELECT
 * grants only (the schema's USAGE may serve other grants). */
ZYLSQLSRVR81_API int DB_log_grant_access(DB_CONTEXT* ctx, const char* owner,
                                         const char* grantee);
ZYLSQLSRVR81_API int DB_log_revoke_access(DB_CONTEXT* ctx, const char* owner,
                                          const char* grantee);
ZYL_END_DECLS

#endif /* DB_SQLSERVER_DBLOG_IO_H */
