/*
 * db/common/dbmvtable_copy_rows.h
 *    Rows that move between states of a multiversioned table, as both database libraries run
 *    them: the copy of a branch's changes into a merged state, and rows of an id list copied
 *    between states, restored to their parent's versions and equivalenced. Each library gives
 *    its table names, how it runs the statements, its logfile names and its transaction of a
 *    row operation (the library's part below).
 *
 * INTERFACE ROUTINES
 *    DB_registered_table_copy_changes, DB_registered_table_copy_state_rows,
 *    DB_registered_table_restore_rows, DB_registered_table_equivalence_rows,
 *    DB_registered_table_unequivalence_rows (db/interface/dbmvtable_copy.h)
 *    Defined by each library (its dbmvtable_copy): db_mv_tables_of, db_mv_copy_query,
 *    db_mv_copy_statements, db_mv_logfile_data_table, db_mv_id_logfile_table,
 *    db_mv_has_shape_tables, db_mv_rows_transaction; db_layer_delete_orphan_shapes (its
 *    dblayer_io); and the library's part of dbmvtable_sql.h
 *
 * NOTES
 *    An id list travels as a temporary logfile of the connection's user, deleted with its ids
 *    when the operation ends; the shapes a row operation may leave unheld are logged first and
 *    deleted after, when no row version holds them.
 */
#ifndef DB_COMMON_DBMVTABLE_COPY_ROWS_H
#define DB_COMMON_DBMVTABLE_COPY_ROWS_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "db/common/dbmvtable_sql.h"
#include "db/interface/dbmvtable_copy.h"
#include "zyl_records.h"

/* ---- the library's part ---- */

/* The owner-qualified business, adds, deletes and equivalence tables of reg and its row-id
 * column; reg's names checked by the caller (db_registration_check_names). */
DbMvTables db_mv_tables_of(const REGISTRATION* reg);
/* One query of a row operation with text parameters; its rows into res. 0 or the code. */
int db_mv_copy_query(DB_CONTEXT* ctx, const std::string& sql,
                     const std::vector<const char*>& params, PgResult* res);
/* The statements of a row operation in order; on failure *failed is the failing one's index. */
int db_mv_copy_statements(DB_CONTEXT* ctx, const std::vector<std::string>& sql, size_t* failed);
/* The logfile data table of the connection's user, who owns the temporary logfiles. */
int db_mv_logfile_data_table(DB_CONTEXT* ctx, std::string* out);
/* The table an id logfile of reg names. */
std::string db_mv_id_logfile_table(DB_CONTEXT* ctx, const REGISTRATION* reg);
/* Whether the layer keeps its shapes in tables of its own (not in the business table). */
bool db_mv_has_shape_tables(const LAYER* layer);
/* Runs the body of a row operation, in the transaction the library gives it. */
int db_mv_rows_transaction(DB_CONTEXT* ctx, const std::function<int()>& body);
/* Deletes the layer's feature and spatial-index rows whose fid no business row nor adds row
 * of registration_id holds, among the fids the logfile lists (its dblayer_io). */
int db_layer_delete_orphan_shapes(DB_CONTEXT* ctx, const LAYER* layer, int32_t registration_id,
                                  const LOGFILE* logfile);

#endif /* DB_COMMON_DBMVTABLE_COPY_ROWS_H */
