/*
 * server/svr_funcs_layer_base.cpp
 *    The steps the layer workers share (and the raster column workers with them): extended
 *    errors, the update transaction, owned layer records, layers found by name and id,
 *    registrations of a layer's table and definition changes.
 *
 * INTERFACE ROUTINES
 *    see svr_funcs_layer_int.h; svr_layer_release, svr_layer_list_free, S_layer_reset_fids
 */
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "db/interface/dblayer_cache.h"
#include "db/interface/dblayer_io.h"
#include "db/interface/dbmisc_io.h"
#include "db/interface/dbname.h"
#include "db/interface/dbregistry_io.h"
#include "db/interface/dbtrans_io.h"
#include "db/interface/shared.h"
#include "geom/qmgeom.h"
#include "server/svr_funcs_layer.h"
#include "server/svr_funcs_layer_int.h"
#include "vx_codes.h"


void svr_take_xerr(SVR_CONNECTION* conn)
{
    conn->error = DB_instance_get_xerr(conn->ctx);
}

int32_t svr_set_error(SVR_CONNECTION* conn, int32_t code)
{
    conn->error = VX_ERROR{};
    conn->error.zyl_error = code;
    return code;
}

int32_t svr_copy_db_error(SVR_CONNECTION* conn, int32_t rc)
{
    if (rc != 0)
        svr_take_xerr(conn);
    return rc;
}

int32_t svr_outside_transaction(SVR_CONNECTION* conn)
{
    if (conn->read_only)
        return conn->read_only_code;
    if (conn->user_transaction)
        return VX_TRANS_IN_PROGRESS;
    return svr_copy_db_error(conn, DB_trans_release_requests(conn->ctx));
}

int32_t svr_update_start(SVR_CONNECTION* conn)
{
    if (conn->user_transaction)
        return 0;
    const int32_t rc = DB_trans_updt_start(conn->ctx);
    if (rc != 0)
        svr_take_xerr(conn);
    return rc;
}

int32_t svr_update_commit(SVR_CONNECTION* conn)
{
    if (conn->user_transaction)
        return 0;
    const int32_t rc = DB_trans_updt_commit(conn->ctx);
    if (rc != 0)
        svr_take_xerr(conn);
    return rc;
}

void svr_update_rollback(SVR_CONNECTION* conn)
{
    if (!conn->user_transaction)
        DB_trans_updt_rollback(conn->ctx);
}

int32_t svr_update_as_one_transaction(SVR_CONNECTION* conn, const std::function<int32_t()>& work)
{
    int32_t rc = svr_copy_db_error(conn, DB_trans_hold_commits(conn->ctx));
    if (rc == 0) {
        rc = work();
        const int32_t ended = DB_trans_end_held(conn->ctx, rc == 0 ? 1 : 0);
        if (rc == 0)
            return svr_copy_db_error(conn, ended);
    }
    svr_update_rollback(conn);
    return rc;
}

SvrLayer::~SvrLayer()
{
    svr_layer_release(&rec);
}

void svr_layer_release(LAYER* layer)
{
    if (layer == nullptr)
        return;
    QmCoordRefFree(layer->coordref);
    layer->coordref = nullptr;
}

void svr_layer_list_free(LAYER* list, int32_t count)
{
    if (list == nullptr)
        return;
    for (int32_t i = 0; i < count; ++i)
        svr_layer_release(&list[i]);
    std::free(list);
}

int32_t svr_layer_copy(const LAYER* src, LAYER* dst)
{
    COORDREF* own = dst->coordref;
    if (own == nullptr && QmCoordRefCreate(&own) != 0)
        return VX_OUT_OF_SVMEM;
    *dst = *src;
    dst->coordref = own;
    if (src->coordref != nullptr && QmsCoordRefMemcpy(own, src->coordref) != 0)
        return VX_OUT_OF_SVMEM;
    return 0;
}

int32_t svr_find_layer(SVR_CONNECTION* conn, const char* table, const char* column,
                       SvrLayer* out, bool copy_error)
{
    LAYER* found = nullptr;
    const int32_t rc =
        DB_layer_get_info_by_table_name(conn->ctx, nullptr, table, column, conn->user_name, &found);
    if (rc != 0) {
        if (copy_error)
            svr_take_xerr(conn);
        return rc;
    }
    return svr_layer_copy(found, &out->rec);
}

int32_t svr_find_layer_id(SVR_CONNECTION* conn, int32_t layer_id, SvrLayer* out)
{
    LAYER* found = nullptr;
    const int32_t rc = DB_layer_get_info(conn->ctx, nullptr, layer_id, &found);
    if (rc != 0) {
        svr_take_xerr(conn);
        return rc;
    }
    return svr_layer_copy(found, &out->rec);
}

int32_t svr_registration_find(SVR_CONNECTION* conn, const LAYER* layer, REGISTRATION* out)
{
    *out = REGISTRATION{};
    return SM_registration_find(conn->shared, layer->database_name, layer->owner,
                                layer->table_name, out);
}

bool svr_registration_needs_application(const SVR_CONNECTION* conn, const REGISTRATION* reg,
                                        int32_t bit)
{
    return (reg->object_flags & bit) != 0 && conn->application_id_count == 0;
}

int32_t S_layer_reset_fids(SVR_CONNECTION* conn, int32_t layer_id)
{
    const int32_t next = SM_layer_get_fid_range(conn->shared, layer_id, 0);
    return SM_layer_get_fid_range(conn->shared, layer_id, next > 0 ? -next : -1);
}
