/*
 * db/oracle/dbmvtable_rows.h
 *    Single rows of a multiversioned table: the state of the version a lineage sees, one
 *    deletes row written, one adds row removed with the feature no version holds any more.
 *
 * INTERFACE ROUTINES
 *    DB_registered_table_get_row_state     - the state (and feature) of a row's visible version
 *    DB_registered_table_insert_delete_row - one deletes row
 *    DB_registered_table_delete_adds_row   - one adds row, and its feature when unheld
 *
 * NOTES
 *    A lineage is a set of state ids as an IN list takes it (a list of ids or a sub-select of
 *    lineage rows), made by the caller's lineage builders. A base row is hidden by any deletes
 *    row of the lineage with its row id; an adds row only by one of the lineage for its own
 *    state. The statements run on the main session under the implicit savepoint and commit
 *    nothing: the caller, which holds the state locks, commits or rolls back.
 */
#ifndef DB_ORACLE_DBMVTABLE_ROWS_H
#define DB_ORACLE_DBMVTABLE_ROWS_H

#include <cstdint>

#include "zyl_export.h"
#include "zyl_records.h"

struct DB_CONTEXT;

ZYL_BEGIN_DECLS
/* In which state the version of row_id that lineage sees lives: *state_id 0 for the business
 * row, else the adds row's state; for a layer's table *feature_id is the version's feature id
 * (-1 for a NULL shape; always -1 for a table without a layer). unused: kept for the callers'
 * form, not read. 0; -22 when the lineage sees no version of the row; -65; the layer look-up's
 * or the mapped DBMS failure. */
int DB_registered_table_get_row_state(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                                       void* unused, const char* lineage,
                                                       int32_t row_id, int32_t* state_id,
                                                       int32_t* feature_id);
/* The deletes row (state_id, row_id, deleting_state): the version of row_id written in
 * state_id is deleted at deleting_state. 0; -65; the mapped DBMS failure (a row there already
 * fails on the key). */
int DB_registered_table_insert_delete_row(DB_CONTEXT* ctx,
                                                           const REGISTRATION* reg,
                                                           int32_t row_id, int32_t state_id,
                                                           int32_t deleting_state);
/* Deletes the adds row (row_id, state_id); for a layer (layer_id) and a feature id other than
 * -1, that feature and its spatial-index rows too when no business or adds row holds it any
 * more. 0 (also when there was no such row); -65; the layer look-up's or the mapped DBMS
 * failure. */
int DB_registered_table_delete_adds_row(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                                         int32_t layer_id, int32_t row_id,
                                                         int32_t state_id, int32_t feature_id);
ZYL_END_DECLS

#endif /* DB_ORACLE_DBMVTABLE_ROWS_H */
