/*
 * server/svr_funcs_layer_base.cpp
 *    The steps the layer workers share: extended errors, owned layer records, layers found by
 *    name and id, registrations of a layer's table and definition changes.
 *
 * INTERFACE ROUTINES
 *    see svr_funcs_layer_int.h; svr_layer_release, svr_layer_list_free,
 *    S_layer_reset_fids
 */
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "db/sqlserver/dblayer_cache.h"
#include "db/sqlserver/dblayer_io.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbregistry_io.h"
#include "db/sqlserver/shared.h"
#include "geom/qmgeom.h"
#include "server/svr_funcs_layer.h"
#include "server/svr_funcs_layer_int.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kNextRegistrationId = 23;
constexpr int32_t kNextLayerId = 22;

void copy_field(char* dst, size_t size, const char* src)
{
    std::strncpy(dst, src, size - 1);
    dst[size - 1] = '\0';
}

} // namespace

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

int32_t svr_registration_check_layer(SVR_CONNECTION* conn, const LAYER* layer,
                                     int32_t* multiversion)
{
    *multiversion = 0;
    REGISTRATION reg{};
    if (svr_registration_find(conn, layer, &reg) != 0)
        return 0;
    if (svr_registration_needs_application(conn, &reg, kSvrRegProtected))
        return VX_WRONG_APPLICATION;
    if ((reg.object_flags & kSvrRegRowid) == 0)
        return 0;
    *multiversion = (reg.object_flags & kSvrRegMultiversion) != 0;
    return strcasecmp(reg.rowid_column, layer->spatial_column) == 0
               ? VX_SPATIAL_COLUMN_HAS_VALUES
               : 0;
}

int32_t svr_registration_add_layer(SVR_CONNECTION* conn, const LAYER* layer)
{
    REGISTRATION reg{};
    int32_t rc = svr_registration_find(conn, layer, &reg);
    if (rc == 0) {
        if (reg.object_flags & kSvrRegLayer)
            return VX_LAYER_EXISTS;
        reg.object_flags |= kSvrRegLayer;
        if (reg.description[0] == '\0')
            copy_field(reg.description, sizeof reg.description, layer->description);
        rc = DB_sp_registry_def_update(conn->ctx, &reg);
    } else if (rc == VX_TABLE_NOT_REGISTERED) {
        const int32_t id = SM_shared_info(conn->shared, kNextRegistrationId);
        if (id <= 0)
            return id < 0 ? id : VX_MAX_REGISTRATIONS_EXCEEDED;
        reg = REGISTRATION{};
        std::memcpy(reg.tag, "ReG", 4);
        reg.registration_id = id;
        copy_field(reg.database_name, sizeof reg.database_name, layer->database_name);
        copy_field(reg.owner, sizeof reg.owner, layer->owner);
        copy_field(reg.table_name, sizeof reg.table_name, layer->table_name);
        copy_field(reg.description, sizeof reg.description, layer->description);
        copy_field(reg.config_keyword, sizeof reg.config_keyword, layer->layer_config);
        reg.object_flags = kSvrRegLayer;
        reg.registration_date = static_cast<int32_t>(std::time(nullptr));
        reg.minimum_id = 1;
        rc = DB_sp_registry_def_insert(conn->ctx, &reg);
        if (rc != 0)
            SM_return_registration_id(conn->shared, id);
    } else {
        return rc;
    }
    if (rc != 0) {
        svr_take_xerr(conn);
        return rc;
    }
    return SM_shared_registration_touch(conn->shared, reg.registration_id);
}

int32_t svr_registration_drop_layer(SVR_CONNECTION* conn, const LAYER* layer)
{
    REGISTRATION reg{};
    int32_t rc = svr_registration_find(conn, layer, &reg);
    if (rc == VX_TABLE_NOT_REGISTERED || (rc == 0 && (reg.object_flags & kSvrRegLayer) == 0))
        return 0;
    if (rc != 0)
        return rc;
    reg.object_flags &= ~kSvrRegLayer;
    if ((rc = DB_sp_registry_def_update(conn->ctx, &reg)) != 0) {
        svr_take_xerr(conn);
        return rc;
    }
    return SM_shared_registration_touch(conn->shared, reg.registration_id);
}

int32_t svr_layers_def_insert(SVR_CONNECTION* conn, LAYER* layer)
{
    int32_t rc = DB_sp_layers_def_insert(conn->ctx, layer);
    if (rc == VX_TABLE_NOT_FOUND)
        rc = VX_LAYERS_TABLE_NOT_FOUND;
    if (rc != 0) {
        svr_take_xerr(conn);
        return rc;
    }
    return SM_layer_touch(conn->shared, layer->layer_id);
}

int32_t svr_layers_def_update(SVR_CONNECTION* conn, const LAYER* layer)
{
    const int32_t rc = DB_sp_layers_def_update(conn->ctx, layer);
    if (rc != 0) {
        svr_take_xerr(conn);
        return rc;
    }
    return SM_layer_touch(conn->shared, layer->layer_id);
}

int32_t svr_layers_def_delete(SVR_CONNECTION* conn, int32_t layer_id)
{
    const int32_t rc = DB_sp_layers_def_delete(conn->ctx, layer_id);
    if (rc != 0) {
        svr_take_xerr(conn);
        return rc;
    }
    return SM_layer_touch(conn->shared, layer_id);
}

int32_t svr_layer_id_next(SVR_CONNECTION* conn)
{
    return SM_shared_info(conn->shared, kNextLayerId);
}

int32_t S_layer_reset_fids(SVR_CONNECTION* conn, int32_t layer_id)
{
    const int32_t next = SM_layer_get_fid_range(conn->shared, layer_id, 0);
    return SM_layer_get_fid_range(conn->shared, layer_id, next > 0 ? -next : -1);
}
