/*
 * db/sqlserver/dbmvtable_rows.cpp
 *    Single rows of a multiversioned table: a row's visible version, a deletes row, an adds
 *    row removed with its unheld feature.
 *
 * INTERFACE ROUTINES
 *    See dbmvtable_rows.h.
 */
#include "db/sqlserver/dbmvtable_rows.h"

#include <cstdlib>
#include <string>

#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dblayer_cache.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/common/dbpq.h"
#include "db/common/dbwrite_state_sql.h"
#include "db/sqlserver/dbregistry_io.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kLayer = 0x4;

/* The names a row operation writes: the business table and the versioning tables. */
struct RowNames : DbVersionedTables {
    std::string rowid;
};

int row_names(DB_CONTEXT* ctx, const REGISTRATION* reg, RowNames* n)
{
    const int rc = db_checked_versioned_tables(ctx, reg, n);
    if (rc != 0)
        return rc;
    n->rowid = reg->rowid_column;
    return 0;
}

int32_t int_or(PGresult* r, int column, int32_t none)
{
    return PQgetisnull(r, 0, column) ? none : std::atoi(PQgetvalue(r, 0, column));
}

/* The spatial column of a layer's table ("" for a table without a layer). */
int spatial_column_of(DB_CONTEXT* ctx, const REGISTRATION* reg, std::string* column)
{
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

}  // namespace

ZYL_BEGIN_DECLS

int DB_registered_table_get_row_state(DB_CONTEXT* ctx, const REGISTRATION* reg, void* /*unused*/,
                                      const char* lineage, int32_t row_id, int32_t* state_id,
                                      int32_t* feature_id)
{
    if (ctx == nullptr || reg == nullptr || lineage == nullptr || state_id == nullptr ||
        feature_id == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        RowNames n;
        std::string shape;
        int rc = row_names(ctx, reg, &n);
        if (rc == 0)
            rc = spatial_column_of(ctx, reg, &shape);
        if (rc != 0)
            return rc;
        const std::string fid = shape.empty() ? "CAST(NULL AS integer)" : "v." + shape;
        const std::string sql =
            db_row_state_text({n.business, n.adds, n.deletes, n.rowid}, fid, row_id, lineage);
        PgResult res;
        if ((rc = db_query_params(ctx, sql, &res)) != 0)
            return rc;
        if (PQntuples(res.get()) < 1)
            return VX_ROW_NOT_FOUND;
        *state_id = int_or(res.get(), 0, 0);
        *feature_id = int_or(res.get(), 1, -1);
        return 0;
    });
}

int DB_registered_table_insert_delete_row(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                          int32_t row_id, int32_t state_id,
                                          int32_t deleting_state)
{
    if (ctx == nullptr || reg == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        RowNames n;
        const int rc = row_names(ctx, reg, &n);
        if (rc != 0)
            return rc;
        const std::string state = std::to_string(state_id), row = std::to_string(row_id),
                          deleting = std::to_string(deleting_state);
        return db_query_params(ctx,
                               "INSERT INTO " + n.deletes + " (ZYL_STATE_ID, ZYL_DELETES_ROW_ID, "
                               "DELETED_AT) VALUES (CAST($1 AS integer), CAST($2 AS integer), "
                               "CAST($3 AS integer))",
                               nullptr, {state.c_str(), row.c_str(), deleting.c_str()}, true);
    });
}

int DB_registered_table_delete_adds_row(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                        int32_t layer_id, int32_t row_id, int32_t state_id,
                                        int32_t feature_id)
{
    if (ctx == nullptr || reg == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        RowNames n;
        int rc = row_names(ctx, reg, &n);
        if (rc != 0)
            return rc;
        const std::string row = std::to_string(row_id), state = std::to_string(state_id);
        rc = db_query_params(ctx,
                             "DELETE FROM " + n.adds + " WHERE " + n.rowid +
                                 " = CAST($1 AS integer) AND ZYL_STATE_ID = CAST($2 AS integer)",
                             nullptr, {row.c_str(), state.c_str()}, true);
        if (rc != 0 || (reg->object_flags & kLayer) == 0 || feature_id == -1)
            return rc;
        LAYER* layer = nullptr;
        if ((rc = DB_layer_get_info(ctx, nullptr, layer_id, &layer)) != 0)
            return rc;
        const std::string column = layer->spatial_column;
        if (DB_check_identifier(ctx, column.c_str()) != 0)
            return VX_INVALID_IDENTIFIER;
        char feature[DB_NAME_TEXT_SIZE], spix[DB_NAME_TEXT_SIZE];
        db_feature_table_name(ctx, nullptr, layer_id, feature);
        db_spatial_index_table_name(ctx, nullptr, layer_id, spix);
        const std::string fid = std::to_string(feature_id);
        /* the shape goes only when neither a business nor an adds row holds it */
        const std::string unheld = " AND NOT EXISTS (SELECT 1 FROM " + n.business + " WHERE " +
                                   column + " = CAST($1 AS integer)) AND NOT EXISTS (SELECT 1 "
                                   "FROM " + n.adds + " WHERE " + column +
                                   " = CAST($1 AS integer))";
        rc = db_query_params(ctx,
                             std::string("DELETE FROM ") + feature +
                                 " WHERE fid = CAST($1 AS integer)" + unheld,
                             nullptr, {fid.c_str()}, true);
        if (rc == 0)
            rc = db_query_params(ctx,
                                 std::string("DELETE FROM ") + spix +
                                     " WHERE sp_fid = CAST($1 AS integer)" + unheld,
                                 nullptr, {fid.c_str()}, true);
        return rc;
    });
}

ZYL_END_DECLS
