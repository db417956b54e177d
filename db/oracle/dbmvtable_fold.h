/*
 * db/oracle/dbmvtable_fold.h
 *    State removal, the fold into the base and the trim into a kept state applied to one
 *    multiversioned table of the second library (and the removal of states from every table).
 *
 * INTERFACE ROUTINES
 *    DB_registered_table_remove_state, DB_registered_tables_remove_states,
 *    DB_registered_table_remove_state_list, DB_registered_table_make_state_base,
 *    DB_registered_table_trim_states (db/interface/dbmvtable_fold.h), defined once for both
 *    libraries in db/common/dbmvtable_fold_rows; this library gives its part there
 *
 * NOTES
 *    The set statements are the first library's (db/common/dbmvtable_sql). Each call is one
 *    transaction: the caller's when it holds the commits (a merge, a trim, a compress step) or
 *    has a user transaction open, else its own, committed at its end and rolled back whole on a
 *    failure; the statements go without the implicit savepoint, in one round trip per step, so
 *    nothing is committed half done (the orphan shapes' clean-up included). While compress mode
 *    keeps the session's writes, a step's statements travel with its commit.
 *
 *    A layer's features that a removal or fold leaves unheld by every business and adds row
 *    are deleted from its feature and spatial-index tables; a layer of the external kind keeps
 *    its shapes in the business table and has none to clean.
 */
#ifndef DB_ORACLE_DBMVTABLE_FOLD_H
#define DB_ORACLE_DBMVTABLE_FOLD_H

#include "db/interface/dbmvtable_fold.h"

#endif /* DB_ORACLE_DBMVTABLE_FOLD_H */
