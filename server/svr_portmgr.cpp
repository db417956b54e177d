/*
 * server/svr_portmgr.cpp
 *    Layer and registration definition changes with the shared state brought into step.
 *
 * INTERFACE ROUTINES
 *    S_layers_def_insert, S_layers_def_update, S_layers_def_delete,
 *    S_layers_def_change_table_name, S_registry_def_insert, S_registry_def_update,
 *    S_registry_def_delete, S_registry_def_change_table_name, S_rastercolumn_def_insert,
 *    S_rastercolumn_def_update, S_rastercolumn_def_delete, S_rastercolumn_def_rename,
 *    S_layer_register_spatial_table, S_layer_id_next, S_registration_id_next,
 *    S_rastercolumn_id_next, S_layer_id_return, S_registration_id_return,
 *    S_rastercolumn_id_return, S_layer_fid_start_from_minimum_id
 */
#include "server/svr_portmgr.h"

#include <cstdio>

#include "common/codepage.h"
#include "common/str.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dblayer_io.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbrastercolumn_io.h"
#include "db/sqlserver/dbregistry_io.h"
#include "db/sqlserver/shared.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kDbmsLowerCase = 2;

bool folds(SVR_CONNECTION* conn)
{
    return DB_dbms_is_case_sensitive(conn->ctx) == 0;
}

template <size_t N>
void fold(SVR_CONNECTION* conn, char (&text)[N])
{
    if (DB_dbms_get_id() == kDbmsLowerCase)
        VXS_CpgToLower(text, static_cast<int32_t>(N), &conn->codepage);
    else
        VXS_CpgToUpper(text, static_cast<int32_t>(N), &conn->codepage);
}

void fold_registration(SVR_CONNECTION* conn, REGISTRATION* r)
{
    if (!folds(conn))
        return;
    fold(conn, r->database_name);
    fold(conn, r->table_name);
    fold(conn, r->rowid_column);
    fold(conn, r->imv_view_name);
    if (DB_dbms_get_id() != kDbmsLowerCase)
        fold(conn, r->owner);
}

void fold_layer(SVR_CONNECTION* conn, LAYER* l)
{
    if (!folds(conn))
        return;
    fold(conn, l->database_name);
    fold(conn, l->table_name);
    fold(conn, l->spatial_column);
    if (DB_dbms_get_id() != kDbmsLowerCase)
        fold(conn, l->owner);
}

void fold_rastercolumn(SVR_CONNECTION* conn, VX_RASCOLINFO* c)
{
    if (!folds(conn))
        return;
    fold(conn, c->database_name);
    fold(conn, c->table_name);
    fold(conn, c->raster_column);
    if (DB_dbms_get_id() != kDbmsLowerCase)
        fold(conn, c->owner);
}

void fold_name(SVR_CONNECTION* conn, char (&name)[160])
{
    if (folds(conn))
        fold(conn, name);
}

template <size_t N>
void convert_keyword(SVR_CONNECTION* conn, char (&keyword)[N])
{
    if (conn->codepage.convert)
        CODEPAGE_tocpg(keyword, static_cast<int32_t>(N), &conn->codepage);
}

// Steps 7 to 9 of every change: the code returned, the failure recorded.
int32_t finish(SVR_CONNECTION* conn, int32_t rc)
{
    if (rc == VX_DBMS_NOT_SUPPORTED)
        return rc;
    if (conn->in_client_process)
        DB_instance_lock(conn->ctx);
    if (rc != 0)
        conn->error = DB_instance_get_xerr(conn->ctx);
    return rc;
}

// A new layer row: the layers' stamp moves and the feature ids start at its minimum id.
void layer_defined(SVR_CONNECTION* conn, LAYER* copy)
{
    SM_layer_touch(conn->shared, 0);
    SM_layer_clear_fids(conn->shared, copy->layer_id);
    SM_layer_set_fid_start(conn->shared, copy->layer_id, S_layer_fid_start_from_minimum_id,
                           copy);
}

}  // namespace

int32_t S_layer_fid_start_from_minimum_id(void* data, int32_t /*layer_id*/)
{
    return static_cast<const LAYER*>(data)->minimum_id - 1;
}

int32_t S_layers_def_insert(SVR_CONNECTION* conn, const LAYER* layer)
{
    LAYER copy = *layer;
    fold_layer(conn, &copy);
    int32_t rc = DB_sp_layers_def_insert(conn->ctx, &copy);
    if (rc == VX_TABLE_NOT_FOUND)
        rc = VX_LAYERS_TABLE_NOT_FOUND;
    if (rc == VX_DBMS_CONNECTION_LOST)
        return rc;
    if (rc == 0)
        layer_defined(conn, &copy);
    return finish(conn, rc);
}

int32_t S_layer_register_spatial_table(SVR_CONNECTION* conn, const LAYER* layer,
                                       REGISTRATION* reg)
{
    LAYER copy = *layer;
    fold_layer(conn, &copy);
    REGISTRATION stored = *reg;
    fold_registration(conn, &stored);
    int32_t id = 0;
    if (stored.registration_id == 0) {
        if ((id = S_registration_id_next(conn)) < 0)
            return id;
        if (id == 0)
            return VX_MAX_REGISTRATIONS_EXCEEDED;
    }
    int32_t rc = DB_layer_register_spatial_table(conn->ctx, &copy, &stored, id);
    if (rc == 0) {
        layer_defined(conn, &copy);
        rc = SM_shared_registration_set(conn->shared, stored.registration_id, &stored);
        *reg = stored;
    } else if (id != 0) {
        S_registration_id_return(conn, id);
    }
    if (rc == VX_DBMS_CONNECTION_LOST)
        return rc;
    return finish(conn, rc);
}

int32_t S_layers_def_update(SVR_CONNECTION* conn, const LAYER* layer)
{
    LAYER copy = *layer;
    fold_layer(conn, &copy);
    convert_keyword(conn, copy.layer_config);
    const int32_t rc = DB_sp_layers_def_update(conn->ctx, &copy);
    if (rc == VX_DBMS_CONNECTION_LOST)
        return rc;
    if (rc == 0)
        SM_layer_touch(conn->shared, 0);
    return finish(conn, rc);
}

int32_t S_layers_def_delete(SVR_CONNECTION* conn, int32_t layer_id)
{
    const int32_t rc = DB_sp_layers_def_delete(conn->ctx, layer_id);
    if (rc == VX_DBMS_CONNECTION_LOST)
        return rc;
    if (rc == 0) {
        SM_layer_touch(conn->shared, 0);
        SM_layer_clear_fids(conn->shared, layer_id);
    }
    return finish(conn, rc);
}

int32_t S_layers_def_change_table_name(SVR_CONNECTION* conn, int32_t layer_id,
                                       const char* table)
{
    char name[160];
    std::snprintf(name, sizeof name, "%s", table);
    fold_name(conn, name);
    const int32_t rc = DB_sp_layers_def_change_table_name(conn->ctx, layer_id, name);
    if (rc == VX_DBMS_CONNECTION_LOST)
        return rc;
    if (rc == 0)
        SM_layer_clear_fids(conn->shared, layer_id);
    return finish(conn, rc);
}

int32_t S_registry_def_insert(SVR_CONNECTION* conn, const REGISTRATION* reg)
{
    REGISTRATION copy = *reg;
    fold_registration(conn, &copy);
    int32_t rc = DB_sp_registry_def_insert(conn->ctx, &copy);
    if (rc == VX_DBMS_CONNECTION_LOST)
        return rc;
    if (rc == 0)
        rc = SM_shared_registration_set(conn->shared, copy.registration_id, &copy);
    return finish(conn, rc);
}

int32_t S_registry_def_update(SVR_CONNECTION* conn, const REGISTRATION* reg)
{
    REGISTRATION copy = *reg;
    fold_registration(conn, &copy);
    convert_keyword(conn, copy.config_keyword);
    int32_t rc = DB_sp_registry_def_update(conn->ctx, &copy);
    if (rc == VX_DBMS_CONNECTION_LOST)
        return rc;
    if (rc == 0)
        rc = SM_shared_registration_set(conn->shared, copy.registration_id, &copy);
    return finish(conn, rc);
}

int32_t S_registry_def_delete(SVR_CONNECTION* conn, int32_t registration_id)
{
    return finish(conn, DB_sp_registry_def_delete(conn->ctx, registration_id));
}

int32_t S_registry_def_change_table_name(SVR_CONNECTION* conn, int32_t registration_id,
                                         const char* table)
{
    char name[160];
    std::snprintf(name, sizeof name, "%s", table);
    fold_name(conn, name);
    int32_t rc = DB_sp_registry_def_change_table_name(conn->ctx, registration_id, name);
    if (rc == VX_DBMS_CONNECTION_LOST)
        return rc;
    if (rc == 0) {
        REGISTRATION shared{};
        if ((rc = SM_shared_registration_get(conn->shared, registration_id, &shared)) != 0)
            return rc;
        std::snprintf(shared.table_name, sizeof shared.table_name, "%s", name);
        rc = SM_shared_registration_set(conn->shared, registration_id, &shared);
    }
    return finish(conn, rc);
}

int32_t S_rastercolumn_def_insert(SVR_CONNECTION* conn, const VX_RASCOLINFO* column)
{
    VX_RASCOLINFO copy = *column;
    fold_rastercolumn(conn, &copy);
    return finish(conn, DB_sp_rastercolumn_def_insert(conn->ctx, &copy));
}

int32_t S_rastercolumn_def_update(SVR_CONNECTION* conn, const VX_RASCOLINFO* column)
{
    VX_RASCOLINFO copy = *column;
    fold_rastercolumn(conn, &copy);
    convert_keyword(conn, copy.config_keyword);
    return finish(conn, DB_sp_rastercolumn_def_update(conn->ctx, &copy));
}

int32_t S_rastercolumn_def_delete(SVR_CONNECTION* conn, int32_t rastercolumn_id)
{
    return finish(conn, DB_sp_rastercolumn_def_delete(conn->ctx, rastercolumn_id));
}

int32_t S_rastercolumn_def_rename(SVR_CONNECTION* conn, int32_t rastercolumn_id,
                                  const char* table)
{
    char name[160];
    std::snprintf(name, sizeof name, "%s", table);
    fold_name(conn, name);
    const int32_t rc = DB_sp_rastercolumn_def_rename(conn->ctx, rastercolumn_id, name);
    if (rc == VX_DBMS_CONNECTION_LOST)
        return rc;
    return finish(conn, rc);
}

int32_t S_layer_id_next(SVR_CONNECTION* conn)
{
    return SM_shared_info(conn->shared, 22);
}

int32_t S_registration_id_next(SVR_CONNECTION* conn)
{
    return SM_shared_info(conn->shared, 23);
}

int32_t S_rastercolumn_id_next(SVR_CONNECTION* conn)
{
    return SM_shared_info(conn->shared, 24);
}

int32_t S_layer_id_return(SVR_CONNECTION* conn, int32_t id)
{
    return SM_return_layer_id(conn->shared, id);
}

int32_t S_registration_id_return(SVR_CONNECTION* conn, int32_t id)
{
    return SM_return_registration_id(conn->shared, id);
}

int32_t S_rastercolumn_id_return(SVR_CONNECTION* conn, int32_t id)
{
    return SM_return_rastercolumn_id(conn->shared, id);
}
