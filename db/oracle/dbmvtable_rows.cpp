/*
 * db/oracle/dbmvtable_rows.cpp
 *    Single rows of a multiversioned table: the entry points over the shared work
 *    (db/common/dbmvtable_single_rows), and the second library's part: its names, its layers'
 *    storage kinds and its statements.
 *
 * INTERFACE ROUTINES
 *    See dbmvtable_rows.h.
 */
#include "db/oracle/dbmvtable_rows.h"

#include <string>

#include "db/common/dbmvtable_single_rows.h"
#include "db/common/dbwrite_state_sql.h"
#include "db/interface/dbgetid.h"
#include "db/interface/dblayer_cache.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dbregistry_io.h"
#include "db/oracle/dbwrite_state.h"
#include "vx_codes.h"

namespace {

/* The names of the layer of a layer's table (layer_id 0: found by the table's name); *found
 * false for a table without a layer. */
int layer_names_of(DB_CONTEXT* ctx, const REGISTRATION* reg, int32_t layer_id,
                   const DbStateTables& t, DbLayerNames* n, bool* found)
{
    *found = false;
    if ((reg->object_flags & DB_REG_LAYER) == 0)
        return 0;
    LAYER* layer = nullptr;
    int rc = layer_id > 0 ? DB_layer_get_info(ctx, nullptr, layer_id, &layer)
                          : DB_layer_get_info_by_table_name(ctx, nullptr, t.business.c_str(),
                                                            nullptr, reg->owner, &layer);
    if (rc == 0)
        rc = db_layer_names(ctx, layer, n);
    *found = rc == 0;
    return rc;
}

/* Whether the layer's shapes are feature ids of a feature table (not objects of the row). */
bool feature_ids(const DbLayerNames& n)
{
    return n.kind != DB_STORAGE_EXTERNAL && n.kind != DB_STORAGE_NORMALIZED && !n.feature.empty();
}

} // namespace

int db_mv_row_tables(DB_CONTEXT* ctx, const REGISTRATION* reg, DbStateTables* t)
{
    const int rc = db_state_check_names(ctx, reg);
    if (rc == 0)
        db_state_tables(reg, t);
    return rc;
}

int db_mv_row_fid_column(DB_CONTEXT* ctx, const REGISTRATION* reg, const DbStateTables& t,
                         std::string* column)
{
    DbLayerNames n;
    bool layer = false;
    const int rc = layer_names_of(ctx, reg, 0, t, &n, &layer);
    *column = rc == 0 && layer && feature_ids(n) ? n.column : "";
    return rc;
}

int db_mv_row_query(DB_CONTEXT* ctx, const std::string& sql, PgResult* res)
{
    return db_state_run(ctx, nullptr, sql, res);
}

int db_mv_write_deletes_row(DB_CONTEXT* ctx, const DbStateTables& t, int32_t row_id,
                            int32_t state_id, int32_t deleting_state)
{
    return db_state_run(ctx, nullptr,
                        "INSERT INTO " + t.deletes +
                            " (ZYL_STATE_ID, ZYL_DELETES_ROW_ID, DELETED_AT) VALUES (" +
                            std::to_string(state_id) + ", " + std::to_string(row_id) + ", " +
                            std::to_string(deleting_state) + ")");
}

int db_mv_remove_adds_row(DB_CONTEXT* ctx, const DbStateTables& t, int32_t row_id,
                          int32_t state_id)
{
    return db_state_run(ctx, nullptr,
                        "DELETE FROM " + t.adds + " WHERE " + t.rowid + " = " +
                            std::to_string(row_id) + " AND ZYL_STATE_ID = " +
                            std::to_string(state_id));
}

int db_mv_delete_unheld_feature(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                const DbStateTables& t, int32_t layer_id, int32_t feature_id)
{
    DbLayerNames n;
    bool layer = false;
    int rc = layer_names_of(ctx, reg, layer_id, t, &n, &layer);
    if (rc != 0 || !layer || !feature_ids(n))
        return rc;
    /* the shape goes only when neither a business nor an adds row holds it */
    for (const std::string& sql : db_state_orphans_texts(t, n.column, n.feature, n.spix,
                                                         "sp_fid", std::to_string(feature_id)))
        if ((rc = db_state_run(ctx, nullptr, sql)) != 0)
            return rc;
    return 0;
}

ZYL_BEGIN_DECLS

int DB_registered_table_get_row_state(DB_CONTEXT* ctx, const REGISTRATION* reg, void* /*unused*/,
                                      const char* lineage, int32_t row_id, int32_t* state_id,
                                      int32_t* feature_id)
{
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
