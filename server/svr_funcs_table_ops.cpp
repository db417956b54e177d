/*
 * server/svr_funcs_table_ops.cpp
 *    Table workers that keep dependent definitions in step: renames (registration, layer
 *    definition and triggers follow), views (registered, with the layer they show), schema
 *    locks in the shared state and grants; the conventions the table workers share.
 *
 * INTERFACE ROUTINES
 *    see svr_funcs_table.h and svr_funcs_table_util.h
 *
 * NOTES
 *    A rename takes the table's raster column along (its definition and triggers), and a view
 *    that shows a raster column gets a raster column over the same raster tables.
 *    A rename and a view creation hold the commits of their steps (DB_trans_hold_commits):
 *    one transaction of the main session. A failed step rolls the whole back and marks the
 *    registry and the layers modified in the shared state, so every server (this one too)
 *    reads the definitions as they were: the table, its registration and its layer keep one
 *    name, and a failed view leaves neither view nor registration behind.
 */
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "db/interface/dbinstance_io.h"
#include "db/interface/dblayer_cache.h"
#include "db/interface/dblayer_io.h"
#include "db/interface/dbmvtable_io.h"
#include "db/interface/dbraster_io.h"
#include "db/interface/dbrastercolumn_io.h"
#include "db/interface/dbmisc_io.h"
#include "db/interface/dbname.h"
#include "db/interface/dbregtable_io.h"
#include "db/interface/dbtable_io.h"
#include "db/interface/dbtable_priv.h"
#include "db/interface/dbtrans_io.h"
#include "db/interface/dbview_io.h"
#include "db/interface/shared.h"
#include "geom/qmgeom.h"
#include "server/svr_buf.h"
#include "server/svr_funcs_layer.h"
#include "server/svr_funcs_layer_int.h"
#include "server/svr_funcs_table.h"
#include "server/svr_funcs_table_util.h"
#include "server/svr_portmgr.h"
#include "server/svr_rastercolumn.h"
#include "server/svr_registry.h"
#include "server/svr_rowlock.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

constexpr int32_t kExclusiveTableLock = 2;
constexpr int32_t kSharedTableLock = 1;

// text into a field of size bytes: cut to fit, always ended, the rest of the field zeroed.
void copy_field(char* field, size_t size, const char* text)
{
    const size_t kept = strnlen(text, size - 1);
    std::memcpy(field, text, kept);
    std::memset(field + kept, 0, size - kept);
}
constexpr int32_t kTableLockEntries = 13; // SM_shared_info item
constexpr int32_t kChangePrivileges = VX_UPDATE_PRIVILEGE | VX_INSERT_PRIVILEGE |
                                      VX_DELETE_PRIVILEGE;

} // namespace

int32_t svr_table_lock_take(SVR_CONNECTION* conn, const REGISTRATION& reg)
{
    if (svr_registration_needs_application(conn, &reg, kSvrRegProtected))
        return VX_WRONG_APPLICATION;
    const int32_t rc = SM_table_lock_add(conn->shared, reg.registration_id, kExclusiveTableLock);
    if (rc == 0)
        return 0;
    const int32_t code = rc == VX_LOCK_CONFLICT ? VX_TABLE_LOCKED : rc;
    conn->error.zyl_error = code;
    return code;
}

void svr_table_lock_release(SVR_CONNECTION* conn, const REGISTRATION& reg)
{
    SM_table_lock_delete(conn->shared, reg.registration_id);
}

// A direct-connect server's handle has no instance mutex: its definition changes rely on the
// database's own row locks, as every other change of such a server does.
int32_t svr_instance_lock(SVR_CONNECTION* conn)
{
    return SM_shared_mutex_exists(conn->shared) == 0 ? 0 : SM_shared_mutex_lock(conn->shared);
}

void svr_instance_unlock(SVR_CONNECTION* conn)
{
    if (SM_shared_mutex_exists(conn->shared) != 0)
        SM_shared_mutex_unlock(conn->shared);
}

int32_t svr_layer_restart_fids(SVR_CONNECTION* conn, const LAYER* layer)
{
    S_layer_reset_fids(conn, layer->layer_id);
    LAYER copy = *layer;
    return SM_layer_set_fid_start(conn->shared, layer->layer_id,
                                  S_layer_fid_start_from_minimum_id, &copy);
}

/* ---- rename ------------------------------------------------------------------------------ */

namespace {

// The layer of a registered table with the layer flag, copied out of the cache.
int32_t table_layer(SVR_CONNECTION* conn, const char* table, LAYER* out)
{
    char user[SVR_NAME_SIZE] = "";
    DB_instance_get_current_user(conn->ctx, user);
    LAYER* cached = nullptr;
    const int32_t rc = DB_layer_get_info_by_table_name(conn->ctx, nullptr, table, nullptr, user,
                                                       &cached);
    if (rc != 0)
        return svr_copy_db_error(conn, rc);
    *out = *cached;
    return 0;
}

// Steps of a registered table after the table itself was renamed: registration, then the
// layer definition and the layer's user trigger.
// The raster column's definition takes the new name, and its triggers are made again: their
// functions name the business table.
int32_t rename_raster_column(SVR_CONNECTION* conn, const REGISTRATION& reg,
                             VX_RASCOLINFO* raster, const char* new_table)
{
    int32_t rc = S_rastercolumn_def_rename(conn, raster->rastercolumn_id, new_table);
    const bool trigger = (reg.object_flags & kSvrRegMultiversion) == 0 &&
                         (reg.object_flags & kSvrRegView) == 0;
    if (rc != 0 || !trigger)
        return rc;
    if ((rc = svr_copy_db_error(conn, DB_rastercolumn_drop_user_trigger(
                                          conn->ctx, raster->rastercolumn_id))) != 0)
        return rc;
    copy_field(raster->table_name, sizeof raster->table_name, new_table);
    return svr_copy_db_error(conn, DB_rastercolumn_create_user_trigger(conn->ctx, raster));
}

int32_t rename_definitions(SVR_CONNECTION* conn, const REGISTRATION& reg, LAYER* layer,
                           VX_RASCOLINFO* raster, const char* new_table)
{
    int32_t rc = S_registry_def_change_table_name(conn, reg.registration_id, new_table);
    if (rc == 0 && raster != nullptr)
        rc = rename_raster_column(conn, reg, raster, new_table);
    if (rc != 0 || layer == nullptr)
        return rc;
    rc = S_layers_def_change_table_name(conn, layer->layer_id, new_table);
    const bool trigger = (reg.object_flags & kSvrRegMultiversion) == 0 &&
                         (layer->eflags & VX_EFLAG_STORAGE_EXTERNAL) == 0;
    if (rc == 0 && trigger)
        rc = svr_copy_db_error(conn, DB_layer_drop_user_trigger(conn->ctx, layer->layer_id));
    if (rc != 0)
        return rc;
    copy_field(layer->table_name, sizeof layer->table_name, new_table);
    if (trigger)
        rc = svr_copy_db_error(conn, DB_layer_create_user_trigger(conn->ctx, layer));
    if (rc == 0)
        SM_layer_touch(conn->shared, 0);
    return rc;
}

// A multiversioned table's view is made again over the new name: its text and its triggers'
// functions name the business table.
int32_t remake_mv_view(SVR_CONNECTION* conn, const REGISTRATION& reg, const char* new_table)
{
    if ((reg.object_flags & kSvrRegMultiversion) == 0 || reg.imv_view_name[0] == '\0')
        return 0;
    int32_t rc = svr_copy_db_error(conn, DB_registered_table_delete_imv_view(conn->ctx, &reg));
    if (rc != 0)
        return rc;
    REGISTRATION renamed = reg;
    copy_field(renamed.table_name, sizeof renamed.table_name, new_table);
    return svr_copy_db_error(conn, DB_registered_table_create_imv_view(conn->ctx, &renamed));
}

} // namespace

int32_t S_table_rename(SVR_CONNECTION* conn, const char* old_name, const char* new_name)
{
    if (conn->read_only)
        return conn->read_only_code;
    REGISTRATION reg{};
    int32_t rc = S_registration_get_info(conn->registry, old_name, &reg);
    if (rc != 0 && rc != VX_TABLE_NOT_REGISTERED)
        return rc;
    const bool registered = rc == 0;
    LAYER layer{};
    const bool has_layer = registered && (reg.object_flags & kSvrRegLayer) != 0;
    if (has_layer && (rc = table_layer(conn, old_name, &layer)) != 0)
        return rc;
    VX_RASCOLINFO raster{};
    const bool has_raster = registered && (reg.object_flags & kSvrRegRaster) != 0;
    if (has_raster) {
        rc = DB_rastercolumn_get_info_by_name(conn->ctx, nullptr, old_name, nullptr,
                                              conn->user_name, &raster);
        QmCoordRefFree(raster.coordref); /* only the names are used */
        raster.coordref = nullptr;
        if (rc != 0)
            return svr_copy_db_error(conn, rc);
    }
    char database[32] = "", owner[32] = "", new_table[160] = "";
    if ((rc = DB_table_parse_name(conn->ctx, new_name, database, owner, new_table)) != 0)
        return svr_copy_db_error(conn, rc);
    if (registered && (rc = svr_table_lock_take(conn, reg)) != 0)
        return rc;
    if ((rc = DB_trans_hold_commits(conn->ctx)) != 0) {
        if (registered)
            svr_table_lock_release(conn, reg);
        return svr_copy_db_error(conn, rc);
    }
    rc = svr_copy_db_error(conn, DB_table_rename(conn->ctx, old_name, new_name));
    if (rc == 0 && registered)
        rc = rename_definitions(conn, reg, has_layer ? &layer : nullptr,
                                has_raster ? &raster : nullptr, new_table);
    if (rc == 0 && registered)
        rc = remake_mv_view(conn, reg, new_table); /* in the rename's transaction */
    const int32_t end = DB_trans_end_held(conn->ctx, rc == 0);
    if (rc == 0 && end != 0)
        rc = svr_copy_db_error(conn, end);
    if (rc != 0 && registered) {
        // Everything went back with the transaction: let every server read it again.
        SM_shared_registration_touch(conn->shared, 0);
        SM_layer_touch(conn->shared, 0);
    }
    if (registered)
        svr_table_lock_release(conn, reg);
    return rc;
}

/* ---- views ------------------------------------------------------------------------------- */

int32_t S_table_create_view(SVR_CONNECTION* conn, const char* view, int16_t view_count,
                            int16_t count, char** view_columns, char** columns,
                            const VX_SQL_CONSTRUCT* construct)
{
    if (conn->read_only)
        return conn->read_only_code;
    int32_t rc = DB_trans_hold_commits(conn->ctx);
    if (rc != 0)
        return svr_copy_db_error(conn, rc);
    int32_t layer_id = 0, raster_id = 0;
    char spatial_column[32] = "", raster_column[32] = "";
    rc = DB_table_create_view(conn->ctx, view, view_count, count, view_columns, columns,
                              construct, &layer_id, spatial_column, &raster_id, raster_column);
    if (rc != 0) {
        svr_copy_db_error(conn, rc);
        DB_trans_end_held(conn->ctx, 0);
        return rc;
    }
    rc = S_registration_add_view(conn->registry, view);
    if (rc != 0) {
        std::fprintf(stderr, "Error %d occured when attempting to register view %s\n",
                     static_cast<int>(rc), view);
    } else if (layer_id > 0) {
        // Its commits are held too: a failed view layer takes the view and its registration
        // back with it.
        rc = S_layer_create_view(conn, view, spatial_column, layer_id);
    }
    if (rc == 0 && raster_id > 0)
        rc = S_rastercolumn_create_view(conn, view, raster_column, raster_id);
    const int32_t end = DB_trans_end_held(conn->ctx, rc == 0);
    if (rc == 0 && end != 0)
        rc = svr_copy_db_error(conn, end);
    if (rc != 0) {
        SM_shared_registration_touch(conn->shared, 0);
        SM_layer_touch(conn->shared, 0);
    }
    return rc;
}

/* ---- schema locks ------------------------------------------------------------------------ */

int32_t S_table_lock(SVR_CONNECTION* conn, const char* table, int32_t kind)
{
    if (kind != kSharedTableLock && kind != kExclusiveTableLock)
        return VX_INVALID_LOCK_MODE;
    if (conn->read_only)
        return kind == kSharedTableLock ? 0 : conn->read_only_code;
    REGISTRATION reg{};
    int32_t rc = S_registration_get_info(conn->registry, table, &reg);
    if (rc != 0)
        return rc;
    if ((rc = DB_trans_def_start(conn->ctx)) != 0)
        return svr_copy_db_error(conn, rc);
    char user[SVR_NAME_SIZE] = "";
    DB_instance_get_current_user(conn->ctx, user);
    int32_t mask = 0;
    if ((rc = DB_table_get_permissions(conn->ctx, user, table, &mask)) != 0)
        return svr_copy_db_error(conn, rc);
    const int32_t needed = kind == kSharedTableLock ? VX_SELECT_PRIVILEGE : kChangePrivileges;
    if ((mask & needed) == 0)
        return VX_NO_PERMISSIONS;
    return SM_table_lock_add(conn->shared, reg.registration_id, kind);
}

int32_t S_table_free_lock(SVR_CONNECTION* conn, const char* table)
{
    if (conn->read_only)
        return 0;
    REGISTRATION reg{};
    int32_t rc = S_registration_get_info(conn->registry, table, &reg);
    if (rc != 0)
        return rc;
    if ((rc = DB_trans_def_start(conn->ctx)) != 0)
        return svr_copy_db_error(conn, rc);
    rc = SM_table_lock_delete(conn->shared, reg.registration_id);
    if (rc == 0 && conn->pinfo != nullptr && conn->pinfo->numlocks > 0) {
        --conn->pinfo->numlocks;
        SM_pinfo_update(conn->shared, conn->pinfo);
    }
    return rc;
}

namespace {

struct LockWalk {
    SVR_CONNECTION* conn;
    VX_TABLE_LOCK* locks;
    int32_t count;
    int32_t capacity;
};

} // namespace

int32_t S_collect_table_lock(void* data, SM_TABLE_LOCK* lock)
{
    auto* walk = static_cast<LockWalk*>(data);
    if (walk->count == walk->capacity) {
        auto* grown = static_cast<VX_TABLE_LOCK*>(
            std::realloc(walk->locks, sizeof(VX_TABLE_LOCK) * (walk->capacity + 1)));
        if (grown == nullptr)
            return VX_OUT_OF_SVMEM;
        walk->locks = grown;
        ++walk->capacity;
    }
    const SM_PINFO* owner = SM_pinfo_find(walk->conn->shared, lock->zyl_id);
    if (owner == nullptr)
        return -1;
    VX_TABLE_LOCK& entry = walk->locks[walk->count++];
    std::memset(&entry, 0, sizeof entry);
    copy_field(entry.username, sizeof entry.username, owner->owner);
    entry.lock_type = lock->lock_type;
    return 0;
}

int32_t S_table_get_locks(SVR_CONNECTION* conn, const char* table, int32_t* count,
                          VX_TABLE_LOCK** locks)
{
    *count = 0;
    *locks = nullptr;
    REGISTRATION reg{};
    int32_t rc = S_registration_get_info(conn->registry, table, &reg);
    if (rc != 0)
        return rc;
    const int32_t entries = SM_shared_info(conn->shared, kTableLockEntries);
    if (entries <= 0)
        return 0;
    LockWalk walk{conn, nullptr, 0, entries};
    walk.locks = static_cast<VX_TABLE_LOCK*>(std::calloc(entries, sizeof(VX_TABLE_LOCK)));
    if (walk.locks == nullptr)
        return VX_OUT_OF_SVMEM;
    rc = SM_locks_find_on_table(conn->shared, reg.registration_id, 0, S_collect_table_lock,
                                &walk);
    if (rc != 0) {
        std::free(walk.locks);
        return rc;
    }
    *count = walk.count;
    *locks = walk.locks;
    if (walk.count == 0) {
        std::free(walk.locks);
        *locks = nullptr;
    }
    return 0;
}

/* ---- grants ------------------------------------------------------------------------------ */

namespace {

// What follows a registered grant or revoke: the layer and the registry marked modified.
int32_t mark_grant(SVR_CONNECTION* conn, const char* table, const REGISTRATION& reg)
{
    if ((reg.object_flags & kSvrRegLayer) != 0) {
        LAYER layer{};
        const int32_t rc = table_layer(conn, table, &layer);
        if (rc != 0)
            return rc;
        SM_layer_touch(conn->shared, 0);
    }
    if ((reg.object_flags & kSvrRegRaster) != 0) {
        char raster_column[32] = ""; /* only its look-up's failure counts here */
        if (const int32_t rc = svr_table_raster_column(conn, table, raster_column); rc != 0)
            return rc;
    }
    return S_registration_touch(conn->registry, reg.registration_id);
}

template <class Plain, class Registered>
int32_t grant_or_revoke(SVR_CONNECTION* conn, const char* table, Plain&& plain,
                        Registered&& registered)
{
    if (conn->read_only)
        return conn->read_only_code;
    REGISTRATION reg{};
    int32_t rc = S_registration_get_info(conn->registry, table, &reg);
    if (rc == VX_TABLE_NOT_REGISTERED)
        return svr_copy_db_error(conn, plain());
    if (rc != 0)
        return rc;
    return svr_with_table_lock(conn, reg, [&]() {
        const int32_t done = svr_copy_db_error(conn, registered(reg));
        return done != 0 ? done : mark_grant(conn, table, reg);
    });
}

// A user left without SELECT or without any write privilege on a row-locked table can no
// longer hold or give back its row locks: they are removed, when the caller may change rows.
int32_t drop_row_locks_of_revoked(SVR_CONNECTION* conn, const char* table,
                                  const REGISTRATION& reg, const char* user)
{
    constexpr int32_t kRowLocks = 0x20, kSelect = 0x2, kWrites = 0x1c;
    if ((reg.object_flags & kRowLocks) == 0 || (reg.privileges & kWrites) == 0)
        return 0;
    char name[sizeof reg.owner + sizeof reg.table_name + 1];
    constexpr int kOwner = sizeof reg.owner - 1, kTable = sizeof reg.table_name - 1;
    std::snprintf(name, sizeof name, "%.*s.%.*s", kOwner, reg.owner, kTable, reg.table_name);
    int32_t kept = 0;
    int32_t rc = DB_table_get_grantee_permissions(conn->ctx, user, name, &kept);
    if (rc == VX_NO_PERMISSIONS) /* the second library's answer for a user left nothing */
        kept = rc = 0;
    if (rc == 0 && ((kept & kSelect) == 0 || (kept & kWrites) == 0))
        rc = S_rowlock_remove_by_query(conn, table, -1, user, nullptr, nullptr, nullptr);
    return rc;
}

} // namespace

int32_t S_table_grant_access(SVR_CONNECTION* conn, const char* table, int32_t mask,
                             int32_t grant_option, const char* user)
{
    return grant_or_revoke(
        conn, table,
        [&]() { return DB_table_grant_access(conn->ctx, table, mask, grant_option, user); },
        [&](const REGISTRATION& reg) {
            return DB_registered_table_grant_access(conn->ctx, &reg, mask, grant_option, user);
        });
}

int32_t S_table_revoke_access(SVR_CONNECTION* conn, const char* table, int32_t mask,
                              const char* user)
{
    return grant_or_revoke(
        conn, table, [&]() { return DB_table_revoke_access(conn->ctx, table, mask, user); },
        [&](const REGISTRATION& reg) {
            const int32_t rc = DB_registered_table_revoke_access(conn->ctx, &reg, mask, user);
            return rc != 0 ? rc : drop_row_locks_of_revoked(conn, table, reg, user);
        });
}
