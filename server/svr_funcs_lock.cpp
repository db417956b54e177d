/*
 * server/svr_funcs_lock.cpp
 *    Layer locks on the server: whole-layer and area locks, their change and release, the
 *    release of every lock of a connection and the list of the locks on a layer.
 *
 * INTERFACE ROUTINES
 *    S_layer_lock, S_layer_lock_area, S_layer_modify_lock, S_layer_free_lock,
 *    S_connection_free_all_locks, S_layer_get_locks
 *
 * NOTES
 *    Locks live in the shared state, so every server of the instance sees them; a request that
 *    conflicts with another connection's lock fails there (-49). The layer is looked up before
 *    its table's registration, so an unknown layer answers -20 before an unregistered table's
 *    -220.
 */
#include <cstdlib>
#include <cstring>

#include "common/zylmisc.h"
#include "db/interface/dbtrans_io.h"
#include "db/interface/shared.h"
#include "geom/qmgeom.h"
#include "server/svr_funcs_layer.h"
#include "server/svr_funcs_layer_int.h"
#include "server/svr_portmgr.h"
#include "server/svr_registry.h"
#include "vx_codes.h"
#include "vx_constants.h"
#include "vx_layer.h"

namespace {

constexpr int32_t kWriteMode = 1;
constexpr int32_t kReadMode = 2;
constexpr int32_t kSharedLayer = 0;
constexpr int32_t kUpdateLayer = 1;
constexpr int32_t kSharedArea = 2;
constexpr int32_t kUpdateArea = 3;
constexpr int32_t kAutoArea = 4;
constexpr int32_t kLockCount = 3;
constexpr double kWholeBound = 9.9e99;
constexpr int32_t kWriteRights = VX_UPDATE_PRIVILEGE | VX_INSERT_PRIVILEGE | VX_DELETE_PRIVILEGE;

// The privilege a mode needs: -25 without it.
int32_t check_rights(const LAYER& layer, int32_t mode)
{
    const int32_t needed = mode == kWriteMode ? kWriteRights : VX_SELECT_PRIVILEGE;
    return (layer.privileges & needed) != 0 ? 0 : VX_NO_PERMISSIONS;
}

// Steps 1 to 4 of a lock request (the privilege last): read-only rule, layer, registration, default transaction.
// 1 with nothing to do (a read lock on a read-only connection).
int32_t lock_prologue(SVR_CONNECTION* conn, const char* table, const char* column, int32_t mode,
                      SvrLayer* layer, int32_t* done)
{
    *done = 0;
    if (mode != kWriteMode && mode != kReadMode)
        return VX_INVALID_LOCK_MODE;
    if (conn->read_only) {
        *done = 1;
        return mode == kWriteMode ? conn->read_only_code : 0;
    }
    int32_t rc = DB_trans_def_start(conn->ctx);
    if (rc != 0) {
        svr_take_xerr(conn);
        return rc;
    }
    if ((rc = svr_find_layer(conn, table, column, layer, false)) != 0)
        return rc;
    REGISTRATION reg{};
    if ((rc = svr_registration_find(conn, &layer->rec, &reg)) != 0)
        return rc;
    if (reg.object_flags & kSvrRegView)
        return VX_NOT_ON_VIEW;
    if (reg.object_flags & kSvrRegRowLocking)
        return VX_ROWLOCKING_ENABLED;
    return check_rights(layer->rec, mode);
}

int32_t to_system(const LAYER& layer, const VX_ENVELOPE& e, ENVELOPE* out)
{
    return VXS_map_shape_error_to_zyl(
        QmsEnvelopeToSystem(layer.coordref, e.minx, e.miny, e.maxx, e.maxy, out));
}

int32_t area_request(SVR_CONNECTION* conn, const char* table, const char* column, int32_t mode,
                     const VX_ENVELOPE* area, bool modify)
{
    SvrLayer layer;
    int32_t done = 0;
    int32_t rc = lock_prologue(conn, table, column, mode, &layer, &done);
    if (rc != 0 || done)
        return rc;
    const bool whole = area->maxx < area->minx || area->maxy < area->miny;
    ENVELOPE sys{};
    if (!(modify && whole) && (rc = to_system(layer.rec, *area, &sys)) != 0)
        return rc;
    if (!modify)
        return SM_lock_add(conn->shared, layer.rec.layer_id,
                           mode == kWriteMode ? kUpdateArea : kSharedArea, sys);
    /* an inside-out area (the client's null area among them) asks for the whole layer */
    const int32_t kind = whole ? (mode == kWriteMode ? kUpdateLayer : kSharedLayer)
                               : (mode == kWriteMode ? kUpdateArea : kSharedArea);
    return SM_lock_modify(conn->shared, layer.rec.layer_id, kind, whole ? ENVELOPE{} : sys);
}

struct LockWalk {
    SVR_CONNECTION* conn;
    const LAYER* layer;
    VX_LAYER_LOCKS* array;
    int32_t count;
    int32_t capacity;
};

int32_t collect_layer_lock(void* data, SM_LAYER_LOCK* lock)
{
    auto* w = static_cast<LockWalk*>(data);
    if (w->count == w->capacity) {
        const int32_t grown = w->capacity + 1;
        auto* bigger = static_cast<VX_LAYER_LOCKS*>(
            std::realloc(w->array, static_cast<size_t>(grown) * sizeof(VX_LAYER_LOCKS)));
        if (bigger == nullptr)
            return VX_OUT_OF_SVMEM;
        w->array = bigger;
        w->capacity = grown;
    }
    if (lock->lock_type == kAutoArea)
        return 0;
    VX_LAYER_LOCKS& out = w->array[w->count];
    out = VX_LAYER_LOCKS{};
    out.lock_type = lock->lock_type == kUpdateLayer || lock->lock_type == kUpdateArea
                        ? VX_WRITE_LOCK
                        : VX_READ_LOCK;
    const ENVELOPE area{static_cast<int32_t>(lock->minx), static_cast<int32_t>(lock->miny),
                        static_cast<int32_t>(lock->maxx), static_cast<int32_t>(lock->maxy)};
    /* a whole-layer lock has the area all zero; an area may touch the origin */
    const bool all_zero = area.minx == 0 && area.miny == 0 && area.maxx == 0 && area.maxy == 0;
    const bool has_area = area.maxx >= area.minx && area.maxy >= area.miny && !all_zero;
    if (has_area) {
        const int32_t rc = VXS_map_shape_error_to_zyl(
            QmsEnvelopeToPlane(w->layer->coordref, &area, &out.bounds.minx, &out.bounds.miny,
                               &out.bounds.maxx, &out.bounds.maxy));
        if (rc != 0)
            return rc;
    } else {
        out.bounds = VX_ENVELOPE{kWholeBound, kWholeBound, -kWholeBound, -kWholeBound};
    }
    const SM_PINFO* owner = SM_pinfo_find(w->conn->shared, lock->zyl_id);
    if (owner == nullptr)
        return -1;
    std::snprintf(out.username, sizeof out.username, "%s", owner->owner);
    ++w->count;
    return 0;
}

} // namespace

int32_t S_layer_lock(SVR_CONNECTION* conn, const char* table, const char* column, int32_t mode)
{
    SvrLayer layer;
    int32_t done = 0;
    int32_t rc = lock_prologue(conn, table, column, mode, &layer, &done);
    if (rc != 0 || done)
        return rc;
    return SM_lock_add(conn->shared, layer.rec.layer_id,
                       mode == kWriteMode ? kUpdateLayer : kSharedLayer, ENVELOPE{});
}

int32_t S_layer_lock_area(SVR_CONNECTION* conn, const char* table, const char* column,
                          int32_t mode, const VX_ENVELOPE* area)
{
    return area_request(conn, table, column, mode, area, false);
}

int32_t S_layer_modify_lock(SVR_CONNECTION* conn, const char* table, const char* column,
                            int32_t mode, const VX_ENVELOPE* area)
{
    return area_request(conn, table, column, mode, area, true);
}

int32_t S_layer_free_lock(SVR_CONNECTION* conn, const char* table, const char* column)
{
    if (conn->read_only)
        return conn->read_only_code;
    int32_t rc = DB_trans_def_start(conn->ctx);
    if (rc != 0) {
        svr_take_xerr(conn);
        return rc;
    }
    SvrLayer layer;
    if ((rc = svr_find_layer(conn, table, column, &layer, false)) != 0)
        return rc;
    if ((rc = SM_lock_delete(conn->shared, layer.rec.layer_id)) != 0)
        return rc;
    if (conn->pinfo != nullptr && conn->pinfo->numlocks > 0) {
        --conn->pinfo->numlocks;
        SM_pinfo_update(conn->shared, conn->pinfo);
    }
    return 0;
}

int32_t S_connection_free_all_locks(SVR_CONNECTION* conn)
{
    if (conn->read_only)
        return conn->read_only_code;
    SM_locks_delete_user(conn->shared, conn->pinfo_id);
    SM_table_locks_delete_user(conn->shared, conn->pinfo_id);
    SM_state_locks_delete_user(conn->shared, conn->pinfo_id);
    SM_object_locks_delete_user(conn->shared, conn->pinfo_id);
    if (conn->pinfo != nullptr) {
        conn->pinfo->numlocks = 0;
        SM_pinfo_update(conn->shared, conn->pinfo);
    }
    return 0;
}

int32_t S_layer_get_locks(SVR_CONNECTION* conn, const char* table, const char* column,
                          int32_t* count, VX_LAYER_LOCKS** locks)
{
    *count = 0;
    *locks = nullptr;
    SvrLayer layer;
    int32_t rc = svr_find_layer(conn, table, column, &layer, false);
    if (rc != 0)
        return rc;
    const int32_t total = SM_shared_info(conn->shared, kLockCount);
    if (total <= 0)
        return 0;
    LockWalk walk{conn, &layer.rec, nullptr, 0, total};
    walk.array = static_cast<VX_LAYER_LOCKS*>(
        std::calloc(static_cast<size_t>(total), sizeof(VX_LAYER_LOCKS)));
    if (walk.array == nullptr)
        return VX_OUT_OF_SVMEM;
    rc = SM_locks_find_on_layer(conn->shared, layer.rec.layer_id, 0, collect_layer_lock, &walk);
    if (rc != 0) {
        std::free(walk.array);
        return rc;
    }
    if (walk.count == 0) {
        std::free(walk.array);
        return 0;
    }
    *count = walk.count;
    *locks = walk.array;
    return 0;
}
