/*
 * db/interface/dblog_io.h
 *    From dblog_io.h, what the server and the tools call and the records and constants they pass
 *    or read. The module: Logfiles: named sets of row ids or feature ids of one database user,
 *    kept in the user's tables ZYL_logfiles (one row per logfile) and ZYL_logfile_data (one row
 *    per id).
 */
#ifndef DB_INTERFACE_DBLOG_IO_H
#define DB_INTERFACE_DBLOG_IO_H

#include <cstdint>

#include "zyl_export.h"
#include "zyl_records.h"

struct DB_CONTEXT;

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

#endif /* DB_INTERFACE_DBLOG_IO_H */
