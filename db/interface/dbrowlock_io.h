/*
 * db/interface/dbrowlock_io.h
 *    From dbrowlock_io.h, what the server and the tools call and the records and constants they
 *    pass or read. The module: Row locks of registered tables. A table registered with row locks
 *    (flag 0x20, with a system-kept row-id column) has a lock table owner.L<n> of one row per
 *    locked row id and the user who holds it; a stream binds the registration, keeps its row-
 *    locking flags and adds, removes, tests and lists locks by row ids or by the rows of a
 *    selection.
 */
#ifndef DB_INTERFACE_DBROWLOCK_IO_H
#define DB_INTERFACE_DBROWLOCK_IO_H

#include <cstddef>
#include <cstdint>

#include "zyl_export.h"
#include "zyl_records.h"

struct DB_STREAM;
struct DB_CONTEXT;

ZYL_BEGIN_DECLS
ZYLSQLSRVR81_API int32_t DB_row_lock_is_enable(const REGISTRATION* registration, int32_t* code);
ZYLSQLSRVR81_API int DB_row_lock_set_reginfo(DB_STREAM* stream, const REGISTRATION* registration);
/* 0 with *lock_only 1 when the flags hold 0x100; -66, -241. */
ZYLSQLSRVR81_API int DB_stream_set_rowlocking(DB_STREAM* stream, int32_t flags,
                                              int32_t* lock_only);
ZYLSQLSRVR81_API void DB_stream_get_rowlocking(DB_STREAM* stream, int32_t* flags);
/* registration or null; buffered 1 collects ids for DB_row_lock_flush; operation 0 query,
 * 1 insert, 2 update, 3 test every flush for other users' locks first, -1 unchanged; batch
 * size (150 for 0 or less, at most 250); flags or 0. */
ZYLSQLSRVR81_API int DB_row_lock_init(DB_STREAM* stream, const REGISTRATION* registration,
                                      int32_t buffered, int32_t operation, int32_t batch,
                                      int32_t flags);
/* *failed: the row id that failed (-49 locked by another user, -22 no such row), else 0.
 * With operation 1 the rows are those an insert of the transaction writes: not looked for. */
ZYLSQLSRVR81_API int DB_row_lock_add(DB_STREAM* stream, int32_t count, const int32_t* ids,
                                     int32_t state_id, const char* lineage, int32_t* failed);
ZYLSQLSRVR81_API int DB_row_lock_remove_by_ids(DB_STREAM* stream, int32_t count,
                                               const int32_t* ids, int32_t state_id,
                                               const char* lineage, int32_t* failed);
ZYLSQLSRVR81_API int DB_row_lock_flush(DB_STREAM* stream);
/* The rows of the bound table (or of from) under where: -49 with *row_id when another user
 * holds one, else the rows not yet locked are locked. A multiversioned table with state_id
 * 0 or more: the rows that state (lineage its lineage text) shows; -1 the business table. */
ZYLSQLSRVR81_API int DB_row_lock_add_by_query(DB_STREAM* stream, int32_t state_id,
                                              const char* lineage, const char* from,
                                              const char* where, int32_t* row_id);
/* user: null or empty for the stream's user; a given user without item and from removes all
 * that user's locks (under where when given). */
ZYLSQLSRVR81_API int DB_row_lock_remove_by_query(DB_STREAM* stream, const char* user,
                                                 int32_t state_id, const char* lineage,
                                                 const char* item, const char* from,
                                                 const char* where);
ZYLSQLSRVR81_API int DB_row_lock_conflict_by_query(DB_STREAM* stream, int32_t state_id,
                                                   const char* lineage, const char* item,
                                                   const char* from, const char* where,
                                                   int32_t* row_id);
ZYLSQLSRVR81_API int DB_row_lock_conflict_by_ids(DB_STREAM* stream, int32_t count,
                                                 const int32_t* ids, int32_t* row_id);
/* where: a condition of this system on the lock table's ROW_ID and USER_NAME ("1 = 1" for
 * all); rows in ROW_ID order. */
ZYLSQLSRVR81_API int DB_row_lock_get_where(DB_STREAM* stream, const char* where,
                                           int32_t ids_wanted, int32_t users_wanted,
                                           int32_t* count, int32_t** ids, char*** users);
ZYLSQLSRVR81_API int DB_row_lock_get_by_user(DB_STREAM* stream, const char* user,
                                             int32_t* count, int32_t** ids, char*** users);
ZYLSQLSRVR81_API int DB_row_lock_table_create(DB_CONTEXT* ctx, const REGISTRATION* registration);
ZYLSQLSRVR81_API int DB_row_lock_table_drop(DB_CONTEXT* ctx, const REGISTRATION* registration);
ZYLSQLSRVR81_API int DB_row_lock_table_truncate(DB_CONTEXT* ctx,
                                                const REGISTRATION* registration);
ZYL_END_DECLS

#endif /* DB_INTERFACE_DBROWLOCK_IO_H */
