/*
 * db/sqlserver/dbrowlock_io.h
 *    Row locks of registered tables. On PostgreSQL the calls lock nothing: a stream binds a
 *    registration, checks whether the table allows row locking and names its lock table
 *    L<n>; every other row-lock call returns 0 at once, so writes and queries run as if no row
 *    was ever locked.
 *
 * INTERFACE ROUTINES
 *    DB_row_lock_is_enable     - 1 when the table allows row locks; the reason otherwise
 *    DB_row_lock_set_reginfo   - binds a registration to a stream
 *    db_row_lock_table_name    - "owner.L<n>" or "L<n>"
 *    DB_stream_get_rowlocking  - the stream's row-locking mask (always 0)
 *    DB_stream_set_rowlocking, DB_row_lock_init, DB_row_lock_add, DB_row_lock_flush,
 *    DB_row_lock_remove_by_ids, DB_row_lock_remove_by_query, DB_row_lock_conflict_by_query,
 *    DB_row_lock_conflict_by_ids, DB_row_lock_get_where, DB_row_lock_get_by_user,
 *    DB_row_lock_table_create, DB_row_lock_table_drop, DB_row_lock_table_truncate - 0
 */
#ifndef DB_SQLSERVER_DBROWLOCK_IO_H
#define DB_SQLSERVER_DBROWLOCK_IO_H

#include <cstddef>
#include <cstdint>

#include "zyl_export.h"
#include "zyl_records.h"

struct DB_STREAM;
struct DB_CONTEXT;

/* buffer of size bytes. */
void db_row_lock_table_name(int32_t registration_id, const char* owner, char* buffer,
                            size_t size);

ZYL_BEGIN_DECLS
ZYLSQLSRVR81_API int32_t DB_row_lock_is_enable(const REGISTRATION* registration, int32_t* code);
ZYLSQLSRVR81_API int DB_row_lock_set_reginfo(DB_STREAM* stream, const REGISTRATION* registration);
ZYLSQLSRVR81_API void DB_stream_get_rowlocking(DB_STREAM* stream, int32_t* mask);
/* The calls that lock nothing on this DBMS: 0 whatever their arguments. */
ZYLSQLSRVR81_API int DB_stream_set_rowlocking(DB_STREAM* stream, int32_t mask);
ZYLSQLSRVR81_API int DB_row_lock_init(DB_STREAM* stream, const REGISTRATION* registration,
                                      int32_t a, int32_t b, int32_t c, int32_t d);
ZYLSQLSRVR81_API int DB_row_lock_add(DB_STREAM* stream, int32_t row_id);
ZYLSQLSRVR81_API int DB_row_lock_flush(DB_STREAM* stream);
ZYLSQLSRVR81_API int DB_row_lock_remove_by_ids(DB_STREAM* stream, const int32_t* ids,
                                               int32_t count);
ZYLSQLSRVR81_API int DB_row_lock_remove_by_query(DB_STREAM* stream, const char* where);
ZYLSQLSRVR81_API int DB_row_lock_conflict_by_query(DB_STREAM* stream, const char* where);
ZYLSQLSRVR81_API int DB_row_lock_conflict_by_ids(DB_STREAM* stream, const int32_t* ids,
                                                 int32_t count);
ZYLSQLSRVR81_API int DB_row_lock_get_where(DB_STREAM* stream, char* where);
ZYLSQLSRVR81_API int DB_row_lock_get_by_user(DB_STREAM* stream, const char* user);
ZYLSQLSRVR81_API int DB_row_lock_table_create(DB_CONTEXT* ctx, const REGISTRATION* registration);
ZYLSQLSRVR81_API int DB_row_lock_table_drop(DB_CONTEXT* ctx, const REGISTRATION* registration);
ZYLSQLSRVR81_API int DB_row_lock_table_truncate(DB_CONTEXT* ctx,
                                                const REGISTRATION* registration);
ZYL_END_DECLS

#endif /* DB_SQLSERVER_DBROWLOCK_IO_H */
