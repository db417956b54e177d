/*
 * server/svr_funcs_sref.cpp
 *    The spatial-reference workers (see svr_funcs_sref.h).
 *
 * INTERFACE ROUTINES
 *    S_spatialref_alter, S_spatialref_create, S_spatialref_delete, S_spatialref_get_info,
 *    S_spatialref_get_info_list, S_spatialref_free_info_list
 */
#include "server/svr_funcs_sref.h"

#include "db/interface/dbsref_io.h"
#include "db/interface/dbtrans_io.h"
#include "server/svr_funcs_layer_int.h"
#include "vx_codes.h"

namespace {

// A change in the update transaction: committed on success, rolled back on failure (both
// only outside a user transaction); -254 of create keeps nothing to roll back.
template <typename Change>
int32_t in_update(SVR_CONNECTION* conn, Change change)
{
    if (conn->read_only)
        return conn->read_only_code;
    int32_t rc = svr_update_start(conn);
    if (rc != 0)
        return rc;
    rc = change();
    if (rc == 0 || rc == VX_SPATIALREF_EXISTS) {
        const int32_t done = svr_update_commit(conn);
        return done != 0 ? done : rc;
    }
    svr_copy_db_error(conn, rc);
    svr_update_rollback(conn);
    return rc;
}

}  // namespace

int32_t S_spatialref_alter(SVR_CONNECTION* conn, const VX_SPATIALREF* spatialref)
{
    return in_update(conn, [&] { return DB_spatial_ref_alter(conn->ctx, spatialref); });
}

int32_t S_spatialref_create(SVR_CONNECTION* conn, VX_SPATIALREF* spatialref)
{
    const int32_t rc =
        in_update(conn, [&] { return DB_spatial_ref_create(conn->ctx, spatialref); });
    if (rc != VX_SPATIALREF_EXISTS)
        return rc;
    // -254 travels with the stored entry, not with the caller's words for it
    const int32_t read = DB_spatial_ref_get_info(conn->ctx, spatialref->srid, spatialref);
    return read != 0 ? svr_copy_db_error(conn, read) : rc;
}

int32_t S_spatialref_delete(SVR_CONNECTION* conn, int32_t srid)
{
    return in_update(conn, [&] { return DB_spatial_ref_delete(conn->ctx, srid); });
}

int32_t S_spatialref_get_info(SVR_CONNECTION* conn, int32_t srid, VX_SPATIALREF* spatialref)
{
    return svr_copy_db_error(conn, DB_spatial_ref_get_info(conn->ctx, srid, spatialref));
}

int32_t S_spatialref_get_info_list(SVR_CONNECTION* conn, VX_SPATIALREF** list, int32_t* count)
{
    return svr_copy_db_error(conn, DB_spatial_ref_get_info_list(conn->ctx, list, count));
}

void S_spatialref_free_info_list(VX_SPATIALREF* list, int32_t count)
{
    DB_spatial_ref_free_info_list(list, count);
}
