/*
 * db/sqlserver/dbmvtable_rows.cpp
 *    Single rows of a multiversioned table: the entry points over the shared work
 *    (db/common/dbmvtable_single_rows), and the first library's part: its names and its
 *    statements with bound values under the implicit savepoint.
 *
 * INTERFACE ROUTINES
 *    See dbmvtable_rows.h.
 */
#include "db/sqlserver/dbmvtable_rows.h"

#include <string>

#include "db/common/dbmvtable_single_rows.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dblayer_cache.h"
#include "db/sqlserver/dbname.h"
#include "vx_codes.h"

namespace {

// Supplies the shared single-row code with the table names of a registration and with the
// statements that insert a deletes row, delete an adds row or drop a shape. Ids travel as bound
// text values, while table and column names are spliced into the SQL, which is why names are
// checked before a statement is built from them. The exported DB_registered_table_* entry points
// hand their arguments to that shared code. The constant is the object_flags bit that decides
// whether a registration has a layer to look up.
constexpr int32_t kLayer = 0x4;

} // namespace

// Goes through the checked variant because these names end up in statement text. On a failure the
// caller's structure is left as it was, so it must not be read after a nonzero return.
int db_mv_row_tables(DB_CONTEXT* ctx, const REGISTRATION* reg, DbStateTables* t)
{
    DbVersionedTables v;
    const int rc = db_checked_versioned_tables(ctx, reg, &v);
    if (rc == 0)
        *t = {v.business, v.adds, v.deletes, reg->rowid_column};
    return rc;
}

int db_mv_row_fid_column(DB_CONTEXT* ctx, const REGISTRATION* reg, const DbStateTables&,
                         std::string* column)
{
    // Cleared first, so a table without a layer returns 0 with an empty column; callers tell "no
    // shape column" by the empty string, not by the code.
    column->clear();
    if ((reg->object_flags & kLayer) == 0)
        return 0;
    LAYER* layer = nullptr;
    const int rc = DB_layer_get_info_by_table_name(ctx, nullptr, reg->table_name, nullptr,
                                                   reg->owner, &layer);
    if (rc == 0)
        *column = layer->spatial_column;
    return rc;
}

int db_mv_row_query(DB_CONTEXT* ctx, const std::string& sql, PgResult* res)
{
    return db_query_params(ctx, sql, res);
}

int db_mv_write_deletes_row(DB_CONTEXT* ctx, const DbStateTables& t, int32_t row_id,
                            int32_t state_id, int32_t deleting_state)
{
    // The strings are named locals because the parameter list takes their c_str() pointers, which
    // must stay valid until the call returns.
    const std::string state = std::to_string(state_id), row = std::to_string(row_id),
                      deleting = std::to_string(deleting_state);
    return db_query_params(ctx,
                           "INSERT INTO " + t.deletes + " (ZYL_STATE_ID, ZYL_DELETES_ROW_ID, "
                           "DELETED_AT) VALUES (CAST($1 AS integer), CAST($2 AS integer), "
                           "CAST($3 AS integer))",
                           nullptr, {state.c_str(), row.c_str(), deleting.c_str()}, true);
}

int db_mv_remove_adds_row(DB_CONTEXT* ctx, const DbStateTables& t, int32_t row_id,
                          int32_t state_id)
{
    const std::string row = std::to_string(row_id), state = std::to_string(state_id);
    // Both keys are needed: the adds table can hold the same row id under several states. Removing
    // row 42 of state 7 leaves row 42 of state 9 in place.
    return db_query_params(ctx,
                           "DELETE FROM " + t.adds + " WHERE " + t.rowid +
                               " = CAST($1 AS integer) AND ZYL_STATE_ID = CAST($2 AS integer)",
                           nullptr, {row.c_str(), state.c_str()}, true);
}

int db_mv_delete_unheld_feature(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                const DbStateTables& t, int32_t layer_id, int32_t feature_id)
{
    // Without the layer bit there is no feature table, so the call succeeds and does nothing.
    if ((reg->object_flags & kLayer) == 0)
        return 0;
    LAYER* layer = nullptr;
    int rc = DB_layer_get_info(ctx, nullptr, layer_id, &layer);
    if (rc != 0)
        return rc;
    const std::string column = layer->spatial_column;
    // The column name becomes part of both statements below, so a name that fails the check stops
    // the work before anything is deleted.
    if (DB_check_identifier(ctx, column.c_str()) != 0)
        return VX_INVALID_IDENTIFIER;
    char feature[DB_NAME_TEXT_SIZE], spix[DB_NAME_TEXT_SIZE];
    db_feature_table_name(ctx, nullptr, layer_id, feature);
    db_spatial_index_table_name(ctx, nullptr, layer_id, spix);
    const std::string fid = std::to_string(feature_id);
    /* the shape goes only when neither a business nor an adds row holds it */
    const std::string unheld = " AND NOT EXISTS (SELECT 1 FROM " + t.business + " WHERE " +
                               column + " = CAST($1 AS integer)) AND NOT EXISTS (SELECT 1 "
                               "FROM " + t.adds + " WHERE " + column +
                               " = CAST($1 AS integer))";
    // For feature 12, $1 is "12" in the key test and in both NOT EXISTS tests. An adds row that
    // still carries 12 keeps the shape, so the row being removed has to be gone before this runs.
    // A kept shape is no error: the statement simply matches no row.
    rc = db_query_params(ctx,
                         std::string("DELETE FROM ") + feature +
                             " WHERE fid = CAST($1 AS integer)" + unheld,
                         nullptr, {fid.c_str()}, true);
    // The index rows go under the same condition as the feature, tested anew, and are left alone
    // when the first delete failed.
    if (rc == 0)
        rc = db_query_params(ctx,
                             std::string("DELETE FROM ") + spix +
                                 " WHERE sp_fid = CAST($1 AS integer)" + unheld,
                             nullptr, {fid.c_str()}, true);
    return rc;
}

ZYL_BEGIN_DECLS

int DB_registered_table_get_row_state(DB_CONTEXT* ctx, const REGISTRATION* reg, void* /*unused*/,
                                      const char* lineage, int32_t row_id, int32_t* state_id,
                                      int32_t* feature_id)
{
    // The unnamed pointer argument is accepted for the signature and not passed on.
    return db_mv_get_row_state(ctx, reg, lineage, row_id, state_id, feature_id);
}

int DB_registered_table_insert_delete_row(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                          int32_t row_id, int32_t state_id,
                                          int32_t deleting_state)
{
    return db_mv_insert_delete_row(ctx, reg, row_id, state_id, deleting_state);
}

int DB_registered_table_delete_adds_row(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                        int32_t layer_id, int32_t row_id, int32_t state_id,
                                        int32_t feature_id)
{
    return db_mv_delete_adds_row(ctx, reg, layer_id, row_id, state_id, feature_id);
}

ZYL_END_DECLS
