/*
 * db/common/dbmvtable_single_rows.h
 *    Single rows of a multiversioned table, as both database libraries handle them: the state
 *    (and feature) of the version a lineage sees, one deletes row written, one adds row
 *    removed with the feature no version holds any more. Each library's dbmvtable_rows keeps
 *    its entry points over these, and gives its names and statements (the library's part).
 *
 * INTERFACE ROUTINES
 *    db_mv_get_row_state, db_mv_insert_delete_row, db_mv_delete_adds_row (the work of
 *    DB_registered_table_get_row_state, DB_registered_table_insert_delete_row,
 *    DB_registered_table_delete_adds_row, checks included)
 *    Defined by each library (its dbmvtable_rows): db_mv_row_tables, db_mv_row_fid_column,
 *    db_mv_row_query, db_mv_write_deletes_row, db_mv_remove_adds_row,
 *    db_mv_delete_unheld_feature; and db_ctx_clear_error (dbmvtable_sql.h)
 */
#ifndef DB_COMMON_DBMVTABLE_SINGLE_ROWS_H
#define DB_COMMON_DBMVTABLE_SINGLE_ROWS_H

#include <cstdint>
#include <string>

#include "db/common/dbmvtable_sql.h"
#include "db/common/dbpq.h"
#include "db/common/dbwrite_state_sql.h"
#include "zyl_records.h"

struct DB_CONTEXT;

int db_mv_get_row_state(DB_CONTEXT* ctx, const REGISTRATION* reg, const char* lineage,
                        int32_t row_id, int32_t* state_id, int32_t* feature_id);
int db_mv_insert_delete_row(DB_CONTEXT* ctx, const REGISTRATION* reg, int32_t row_id,
                            int32_t state_id, int32_t deleting_state);
int db_mv_delete_adds_row(DB_CONTEXT* ctx, const REGISTRATION* reg, int32_t layer_id,
                          int32_t row_id, int32_t state_id, int32_t feature_id);

/* ---- the library's part ---- */

/* reg's tables once its names pass the library's checks. 0 or the check's code. */
int db_mv_row_tables(DB_CONTEXT* ctx, const REGISTRATION* reg, DbStateTables* t);
/* The column of a layer's table whose values are feature ids of a feature table ("" for a
 * table without one). 0 or the look-up's code. */
int db_mv_row_fid_column(DB_CONTEXT* ctx, const REGISTRATION* reg, const DbStateTables& t,
                         std::string* column);
/* One query of a row operation; its rows into res. 0 or the mapped failure. */
int db_mv_row_query(DB_CONTEXT* ctx, const std::string& sql, PgResult* res);
/* The deletes row (state_id, row_id, deleting_state). */
int db_mv_write_deletes_row(DB_CONTEXT* ctx, const DbStateTables& t, int32_t row_id,
                            int32_t state_id, int32_t deleting_state);
/* The adds row of row_id in state_id. */
int db_mv_remove_adds_row(DB_CONTEXT* ctx, const DbStateTables& t, int32_t row_id,
                          int32_t state_id);
/* feature_id of the layer (of reg's table) leaves its feature and spatial-index tables when
 * no business and no adds row holds it; nothing for a table without feature tables. */
int db_mv_delete_unheld_feature(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                const DbStateTables& t, int32_t layer_id, int32_t feature_id);

#endif /* DB_COMMON_DBMVTABLE_SINGLE_ROWS_H */
