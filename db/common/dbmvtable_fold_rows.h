/*
 * db/common/dbmvtable_fold_rows.h
 *    State deletes and trims applied to multiversioned tables, as both database libraries run
 *    them: the removal of states' rows, the fold of a state into the base and the trim into a
 *    kept state, each with the shapes no row version holds any more. Each library gives the
 *    names of a registration's tables and layer, and its call that deletes states (the
 *    library's part below).
 *
 * INTERFACE ROUTINES
 *    DB_registered_table_remove_state, DB_registered_tables_remove_states,
 *    DB_registered_table_remove_state_list, DB_registered_table_make_state_base,
 *    DB_registered_table_trim_states (db/interface/dbmvtable_fold.h)
 *    Defined by each library (its dbmvtable_fold): db_mv_fold_tables,
 *    db_mv_state_delete_statements; and the library's part of dbmvtable_sql.h
 *
 * NOTES
 *    The statements are those of dbmvtable_sql, in one round trip a step; each operation is
 *    one transaction with the caller's (db_mvtable_one_transaction).
 */
#ifndef DB_COMMON_DBMVTABLE_FOLD_ROWS_H
#define DB_COMMON_DBMVTABLE_FOLD_ROWS_H

#include <cstdint>
#include <string>
#include <vector>

#include "db/common/dbmvtable_sql.h"
#include "db/interface/dbmvtable_fold.h"
#include "zyl_records.h"

/* What the statements of one table name. */
struct DbMvFoldTables {
    DbMvTables mv;
    int32_t layer_id = 0; /* a layer's table with shape tables: its layer, else 0 */
    std::string shape;    /* its spatial column */
    std::string features, spatial_index; /* its feature table, and index table ("" none) */
};

/* ---- the library's part ---- */

/* The tables of reg (its names checked) and, for a layer whose shapes live in tables of their
 * own, the layer's. 0 or the check's or look-up's code. */
int db_mv_fold_tables(DB_CONTEXT* ctx, const REGISTRATION* reg, DbMvFoldTables* t);
/* The statements that delete the states of ids (count of them) with their lineages. */
int db_mv_state_delete_statements(DB_CONTEXT* ctx, const int32_t* ids, int32_t count,
                                  std::vector<std::string>* out);

#endif /* DB_COMMON_DBMVTABLE_FOLD_ROWS_H */
