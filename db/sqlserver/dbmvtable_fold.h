/*
 * db/sqlserver/dbmvtable_fold.h
 *    State-tree changes applied to one multiversioned table: the rows of deleted states
 *    removed, and a lineage of states folded into the base table or into the kept state.
 *
 * INTERFACE ROUTINES
 *    DB_registered_table_remove_state      - the rows one state owns or deleted go
 *    DB_registered_table_remove_state_list - the same for a list of states
 *    DB_registered_tables_remove_states    - the rows of states leave every table, the states go
 *    DB_registered_table_make_state_base   - a state's view becomes the base table
 *    DB_registered_table_trim_states       - a lineage's surviving versions move to the kept state
 *    (defined once for both libraries in db/common/dbmvtable_fold_rows; this library gives its
 *    part there)
 *
 * NOTES
 *    Tables of registration n: business table, adds a<n>, deletes d<n> and (while ZYLEQUIVS
 *    is set) equivalence e<n>. A state list is the text put between the parentheses of IN
 *    (decimal ids joined by ",", or the sub-select of a long list, DB_state_list_string); a
 *    lineage is such a list of the lineage's states, its kept state included.
 *
 *    Every set statement runs without the access layer's implicit savepoint: a failure of any
 *    of them fails the whole operation, so a subtransaction per statement would only cost (a
 *    trim over twenty tables would otherwise hold more than 64 writing subtransactions, which
 *    slows every other backend). A failure therefore leaves the connection's transaction
 *    aborted. While the caller holds the commits (HoldCommits, or inside a user transaction)
 *    nothing commits here and the caller commits once or rolls back; called alone, an
 *    operation is one transaction of its own, committed on success and rolled back on failure,
 *    the failure's error record kept.
 *
 *    Shapes: for a layer's table the feature ids of the row versions an operation drops are
 *    gathered before the rows go (one SELECT into an array), and at the end those features of
 *    the layer that no business row and no adds row holds any more leave its feature and
 *    spatial-index tables, in the same transaction.
 */
#ifndef DB_SQLSERVER_DBMVTABLE_FOLD_H
#define DB_SQLSERVER_DBMVTABLE_FOLD_H

#include <cstdint>

#include "db/interface/dbmvtable_fold.h"
#include "zyl_export.h"
#include "zyl_records.h"

struct DB_CONTEXT;

#endif /* DB_SQLSERVER_DBMVTABLE_FOLD_H */
