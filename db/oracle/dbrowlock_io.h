/*
 * db/oracle/dbrowlock_io.h
 *    Row locks of registered tables in the second library. A table registered with row locks
 *    (flag 0x20, with a system-kept row-id column) has a lock table owner.L<n> of one row per
 *    locked row id and the user who holds it; a stream binds the registration, keeps its
 *    row-locking flags and adds, removes, tests and lists locks by row ids or by the rows of a
 *    selection.
 *
 * INTERFACE ROUTINES
 *    The calls of db/interface/dbrowlock_io.h.
 *    db_row_lock_filter - the query condition of the stream's filter bits
 *    db_row_lock_reset  - the stream's close: the context reset, the flags too when asked
 *
 * NOTES
 *    The statements are the first library's (db/common/dbrowlock_rows.h), so both libraries
 *    behave alike under contention: a lock belongs to the database user, upper-cased; an add
 *    tests and inserts under the table's exclusive transaction-level advisory lock and a
 *    write's conflict test takes it shared; ids travel as one bound text and user names are
 *    bound. The Part's unique key stays on the lock table, its violation read as -49.
 *
 *    The set-up (DB_row_lock_init) takes the buffered mode and the operation it is given also
 *    when it ran before for the same binding and flags, as the first library does: the
 *    server's writes ask for unbuffered locks after the library's own set-up asked for
 *    buffered ones, and their answers must be the lock's.
 *
 *    A selection of a multiversioned table at a state (its id and lineage) reads the rows as
 *    that state shows them, every column of the table read there (db_row_lock_state_rows).
 */
#ifndef DB_ORACLE_DBROWLOCK_IO_H
#define DB_ORACLE_DBROWLOCK_IO_H

#include <cstdint>
#include <string>

#include "db/interface/dbrowlock_io.h"

struct DB_STREAM;

/* " (...)": the condition the stream's filter bits (0x20, 0x40, 0x80: some, not all) put on
 * the rows of table_ref, when the stream is set up for row locks; else empty. */
std::string db_row_lock_filter(DB_STREAM* stream, const char* table_ref);

/* Resets the row-lock context at the stream's close (the pending ids were flushed before);
 * with forget the flags go too. */
void db_row_lock_reset(DB_STREAM* stream, int32_t forget);

#endif /* DB_ORACLE_DBROWLOCK_IO_H */
