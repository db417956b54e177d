/*
 * db/oracle/dbmvtable_copy.h
 *    Rows that move between states of a multiversioned table in the second library: the copy of
 *    a branch's changes into a merged state, rows of an id list copied, restored and
 *    equivalenced between states, and the snapshot a merge reads in.
 *
 * INTERFACE ROUTINES
 *    DB_trans_begin_repeatable_read, DB_registered_table_copy_changes,
 *    DB_registered_table_copy_state_rows, DB_registered_table_restore_rows,
 *    DB_registered_table_equivalence_rows, DB_registered_table_unequivalence_rows
 *    (db/interface/dbmvtable_copy.h); all but the first defined once for both libraries in
 *    db/common/dbmvtable_copy_rows, to which this library gives its part
 *    db_mv_tables_of           - the names of a registration's versioning tables
 *                                (declared in db/common/dbmvtable_copy_rows.h)
 *    db_mvtable_set_statements - maintenance statements in one round trip, without savepoint
 *                                (declared in db/common/dbmvtable_sql.h)
 *
 * NOTES
 *    The statements are the first library's (db/common/dbmvtable_sql): both run on the same
 *    A<n>, D<n> and E<n> tables, without the implicit savepoint, so a failure leaves nothing
 *    half done and nothing is committed per statement. The copy of changes runs in the
 *    caller's transaction (the merge's, at REPEATABLE READ, which it commits or rolls back
 *    whole). A row operation is one transaction: the caller's when it holds the commits or has
 *    a user transaction open, else one of its own, committed at its end and rolled back whole
 *    on a failure.
 *
 *    The id lists of the row operations travel in temporary id logfiles of the connection's user
 *    (and the feature ids of the rows they drop in a shape logfile), deleted when the operation
 *    ends; a row address is the key (state, row id) here.
 */
#ifndef DB_ORACLE_DBMVTABLE_COPY_H
#define DB_ORACLE_DBMVTABLE_COPY_H

#include <cstdint>
#include <string>
#include <vector>

#include "db/common/dbmvtable_copy_rows.h"
#include "db/interface/dbmvtable_copy.h"
#include "zyl_records.h"

#endif /* DB_ORACLE_DBMVTABLE_COPY_H */
