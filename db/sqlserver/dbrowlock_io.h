/*
 * db/sqlserver/dbrowlock_io.h
 *    Row locks of registered tables. A table registered with row locks (flag 0x20, with a
 *    system-kept row-id column) has a lock table owner.L<n> of one row per locked row id and
 *    the user who holds it; a stream binds the registration, keeps its row-locking flags and
 *    adds, removes, tests and lists locks by row ids or by the rows of a selection.
 *
 * INTERFACE ROUTINES
 *    DB_row_lock_is_enable     - 1 when the table allows row locks; the reason otherwise
 *    DB_row_lock_set_reginfo   - binds a registration to a stream
 *    db_row_lock_table_name    - "owner.L<n>" or "L<n>"
 *    DB_stream_set_rowlocking  - the stream's row-locking flags (nine bits, 0x1ff)
 *    DB_stream_get_rowlocking  - the stream's row-locking flags
 *    DB_row_lock_init          - readies the stream's row-lock context
 *    DB_row_lock_add           - locks rows by id for the current user
 *    DB_row_lock_remove_by_ids - unlocks rows by id
 *    DB_row_lock_flush         - writes the ids a buffered stream collected
 *    DB_row_lock_add_by_query  - locks the rows of a selection for the current user
 *    DB_row_lock_remove_by_query   - unlocks the rows of a selection, or all of a user
 *    DB_row_lock_conflict_by_query - a row of a selection locked by another user
 *    DB_row_lock_conflict_by_ids   - a row of an id list locked by another user
 *    DB_row_lock_get_where     - lists locks
 *    DB_row_lock_get_by_user   - lists the locks of one user
 *    DB_row_lock_table_create, DB_row_lock_table_drop, DB_row_lock_table_truncate
 *    db_row_lock_filter        - the query condition of the stream's filter bits
 *    db_row_lock_release       - the stream's close: pending ids flushed, context reset
 *    db_row_lock_fetch_setup   - a query's row-id column for the locks of fetched rows
 *    db_row_lock_fetched       - a fetched row locked or unlocked
 *
 * NOTES
 *    Flags: 0x1 lock the rows a query fetches, 0x2 the rows an insert writes, 0x4 the rows an
 *    update writes; 0x8 unlock the rows a query fetches, 0x10 the rows an update writes; a
 *    query returns only rows locked by the current user (0x20), by other users (0x40), by
 *    nobody (0x80); 0x100 lock only (with 0x1 or 0x8).
 *
 *    Users: a lock belongs to the database user (upper-cased) who took it, so every connection
 *    of that user may change the row and a lock of another user gives -49. Conflict tests are
 *    atomic: each add takes the table's transaction-level advisory lock (class
 *    DB_LOCK_CLASS_ROW_LOCK, id the registration id) in exclusive mode before it tests and
 *    inserts, each write's conflict test takes it shared, so that a write and a lock of the
 *    same rows never both pass. The locks are written in the connection's transaction; the
 *    advisory lock ends with it, committing is the caller's.
 *
 *    Values are bound (the user names, the id lists as one text); names come from checked
 *    registrations (DB_check_identifier). A where clause handed in is the caller's SQL, as the
 *    statements that write the rows use it. Selections in a state of a multiversioned table
 *    read the rows that state shows (the lineage text given); DB_row_lock_add_by_query, which
 *    takes no state, answers -1008 for such a table.
 *
 *    Lists handed out belong to the caller and are freed with free: the id array, and the
 *    user names as a pointer array with its block of 32-character slots (get_where) or one
 *    block of pointers followed by the one name (get_by_user).
 */
#ifndef DB_SQLSERVER_DBROWLOCK_IO_H
#define DB_SQLSERVER_DBROWLOCK_IO_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "zyl_export.h"
#include "zyl_records.h"

struct DB_STREAM;
struct DB_CONTEXT;

#define DB_ROW_LOCK_LOCK_FETCHED 0x001
#define DB_ROW_LOCK_LOCK_INSERTED 0x002
#define DB_ROW_LOCK_LOCK_UPDATED 0x004
#define DB_ROW_LOCK_UNLOCK_FETCHED 0x008
#define DB_ROW_LOCK_UNLOCK_UPDATED 0x010
#define DB_ROW_LOCK_MINE 0x020
#define DB_ROW_LOCK_OTHERS 0x040
#define DB_ROW_LOCK_UNLOCKED 0x080
#define DB_ROW_LOCK_ONLY 0x100
#define DB_ROW_LOCK_USER_SIZE 32

/* buffer of size bytes. */
void db_row_lock_table_name(int32_t registration_id, const char* owner, char* buffer,
                            size_t size);
/* The condition that the stream's filter bits (0x20, 0x40, 0x80: some, not all) put on the
 * rows of its bound table, as " (EXISTS ...)" text naming table_ref's row-id column; empty
 * when no filter applies. The user name is written as a literal with its quotes doubled. */
std::string db_row_lock_filter(DB_STREAM* stream, const char* table_ref);
/* Flushes pending ids (a failure is returned) and resets the context; with forget the
 * binding and the flags go too. */
int db_row_lock_release(DB_STREAM* stream, int32_t forget);
/* With flags that lock or unlock fetched rows: finds the registration's row-id column among
 * the query's columns (-186 when the query does not select it as an integer). */
int db_row_lock_fetch_setup(DB_STREAM* stream, int32_t count, const VX_COLUMN_DEF* columns);
/* Locks or unlocks the fetched row by its row id (buffered until the flush). */
int db_row_lock_fetched(DB_STREAM* stream, void* const* values, const int16_t* indicators);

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
 * holds one, else the rows not yet locked are locked. */
ZYLSQLSRVR81_API int DB_row_lock_add_by_query(DB_STREAM* stream, const char* from,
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

#endif /* DB_SQLSERVER_DBROWLOCK_IO_H */
