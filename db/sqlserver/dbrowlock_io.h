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
 *        (the DB_ calls above run in db/common/dbrowlock_io over this library's part)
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
 *    read the rows that state shows (the lineage text given), adds by query as well.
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

#include "db/interface/dbrowlock_io.h"
#include "zyl_export.h"
#include "zyl_records.h"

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

#endif /* DB_SQLSERVER_DBROWLOCK_IO_H */
