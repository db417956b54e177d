/*
 * db/oracle/dbmvtable_rows.cpp
 *    Single rows of a multiversioned table: a row's visible version, a deletes row, an adds
 *    row removed with its unheld feature.
 *
 * INTERFACE ROUTINES
 *    See dbmvtable_rows.h.
 */
#include "db/oracle/dbmvtable_rows.h"

#include <cstdlib>
#include <string>

#include "db/common/dbwrite_state_sql.h"
#include "db/interface/dbgetid.h"
#include "db/interface/dblayer_cache.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbregistry_io.h"
#include "db/oracle/dbwrite_state.h"
#include "vx_codes.h"

namespace {

int row_tables(DB_CONTEXT* ctx, const REGISTRATION* reg, DbStateTables* t)
{
    const int rc = db_state_check_names(ctx, reg);
    if (rc == 0)
        db_state_tables(reg, t);
    return rc;
}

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
        DbStateTables t;
        DbLayerNames n;
        bool layer = false;
        int rc = row_tables(ctx, reg, &t);
        if (rc == 0)
            rc = layer_names_of(ctx, reg, 0, t, &n, &layer);
        if (rc != 0)
            return rc;
        const std::string fid =
            layer && feature_ids(n) ? "v." + n.column : "CAST(NULL AS integer)";
        PgResult res;
        if ((rc = db_state_run(ctx, nullptr, db_row_state_text(t, fid, row_id, lineage), &res)) !=
            0)
            return rc;
        if (PQntuples(res.get()) < 1)
            return VX_ROW_NOT_FOUND;
        *state_id = PQgetisnull(res.get(), 0, 0) ? 0 : std::atoi(PQgetvalue(res.get(), 0, 0));
        *feature_id = PQgetisnull(res.get(), 0, 1) ? -1 : std::atoi(PQgetvalue(res.get(), 0, 1));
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
        DbStateTables t;
        const int rc = row_tables(ctx, reg, &t);
        if (rc != 0)
            return rc;
        return db_state_run(ctx, nullptr,
                            "INSERT INTO " + t.deletes +
                                " (ZYL_STATE_ID, ZYL_DELETES_ROW_ID, DELETED_AT) VALUES (" +
                                std::to_string(state_id) + ", " + std::to_string(row_id) + ", " +
                                std::to_string(deleting_state) + ")");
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
        DbStateTables t;
        int rc = row_tables(ctx, reg, &t);
        if (rc != 0)
            return rc;
        rc = db_state_run(ctx, nullptr,
                          "DELETE FROM " + t.adds + " WHERE " + t.rowid + " = " +
                              std::to_string(row_id) + " AND ZYL_STATE_ID = " +
                              std::to_string(state_id));
        if (rc != 0 || feature_id == -1)
            return rc;
        DbLayerNames n;
        bool layer = false;
        if ((rc = layer_names_of(ctx, reg, layer_id, t, &n, &layer)) != 0 || !layer ||
            !feature_ids(n))
            return rc;
        /* the shape goes only when neither a business nor an adds row holds it */
        for (const std::string& sql : db_state_orphans_texts(t, n.column, n.feature, n.spix,
                                                             "sp_fid",
                                                             std::to_string(feature_id)))
            if ((rc = db_state_run(ctx, nullptr, sql)) != 0)
                return rc;
        return 0;
    });
}

ZYL_END_DECLS
