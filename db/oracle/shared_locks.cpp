/*
 * db/oracle/shared_locks.cpp
 *    The shared server state's lock calls of the second library: layer locks with their
 *    autolocks, state locks with the connection's own list of them, table locks and object
 *    locks, their look-ups and listings, and the four lock printers.
 *
 * INTERFACE ROUTINES
 *    SM_lock_add, SM_autolock_add, SM_lock_modify, SM_lock_delete, SM_autolock_delete,
 *    SM_locks_delete_user, SM_locks_find_on_layer, SM_locks_display_used, SM_lock_display
 *    SM_state_lock_add, SM_state_lock_delete, SM_state_locks_delete_user,
 *    SM_state_locks_display_used, SM_state_lock_display
 *    SM_table_lock_add, SM_table_lock_delete, SM_table_locks_delete_user,
 *    SM_locks_find_on_table, SM_table_locks_display_used, SM_table_lock_display
 *    SM_object_lock_add, SM_object_lock_delete, SM_object_locks_delete_user,
 *    SM_object_locks_find_by_example, SM_object_locks_display_used, SM_object_lock_display
 *
 * NOTES
 *    Each call works for the handle's connection id over dbs_lock; the list bookkeeping, the
 *    scans and the printers are the shared archive's (db/common/shared.h), as the first
 *    library's are. A null handle answers -65 (nothing for the calls without a result).
 *
 *    SM_object_locks_find_by_example lists only the locks of live connections: a lock of a
 *    connection that is gone is as good as gone, and the next conflicting request purges it.
 */
#include <string>

#include "db/common/dbadvisory.h"
#include "db/common/shared.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbs_lock.h"
#include "db/oracle/shared.h"
#include "vx_codes.h"

namespace {

int dbs_state_add(void* data, int32_t zyl_id, int32_t state_id, int32_t lock_type)
{
    return DBS_add_state_lock(static_cast<DB_CONTEXT*>(data), zyl_id, state_id, lock_type);
}

int dbs_state_remove(void* data, int32_t zyl_id, int32_t state_id, int32_t autolock)
{
    return DBS_delete_state_lock(static_cast<DB_CONTEXT*>(data), zyl_id, state_id, autolock);
}

SM_STATE_LOCK_WRITER state_writer(SM_SERVER* s)
{
    return SM_STATE_LOCK_WRITER{s->ctx, dbs_state_add, dbs_state_remove};
}

} // namespace

/* ==== layer locks ==== */

int SM_lock_add(SM_SERVER* server, int32_t layer_id, int32_t lock_type, ENVELOPE area)
{
    if (server == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() {
        return DBS_add_layer_lock(server->ctx, server->zyl_id, layer_id, lock_type, area);
    });
}

int SM_autolock_add(SM_SERVER* server, int32_t layer_id, ENVELOPE area)
{
    return SM_lock_add(server, layer_id, 4, area);
}

int SM_lock_modify(SM_SERVER* server, int32_t layer_id, int32_t lock_type, ENVELOPE area)
{
    if (server == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() {
        return DBS_modify_layer_lock(server->ctx, server->zyl_id, layer_id, lock_type, area);
    });
}

int SM_lock_delete(SM_SERVER* server, int32_t layer_id)
{
    if (server == nullptr)
        return VX_INVALID_POINTER;
    return db_guard(
        [&]() { return DBS_delete_layer_lock(server->ctx, server->zyl_id, layer_id, 0); });
}

int SM_autolock_delete(SM_SERVER* server, int32_t layer_id)
{
    if (server == nullptr)
        return VX_INVALID_POINTER;
    return db_guard(
        [&]() { return DBS_delete_layer_lock(server->ctx, server->zyl_id, layer_id, 1); });
}

int SM_locks_delete_user(SM_SERVER* server, int32_t zyl_id)
{
    if (server == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() { return DBS_delete_layer_locks_by_zyl_id(server->ctx, zyl_id); });
}

int SM_locks_find_on_layer(SM_SERVER* server, int32_t layer_id, int32_t /*unused*/,
                           SM_LAYER_LOCK_CALLBACK callback, void* data)
{
    if (server == nullptr || callback == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() {
        const std::string condition = "layer_id = " + std::to_string(layer_id);
        return sm_locks_visit<SM_LAYER_LOCK>(server->ctx, &server->layer_lock_scan,
                                             DBS_select_layer_locks, condition.c_str(), callback,
                                             data);
    });
}

int SM_locks_display_used(SM_SERVER* server, SM_LAYER_LOCK_VISIT callback)
{
    if (server == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() {
        return sm_locks_display<SM_LAYER_LOCK>(server->ctx, &server->layer_lock_scan,
                                               DBS_select_layer_locks, "LOCKS IN USE:\n", callback);
    });
}

void SM_lock_display(const SM_LAYER_LOCK* lock, FILE* file, int32_t index, int32_t show_area)
{
    if (lock != nullptr && file != nullptr)
        sm_layer_lock_print(lock, file, index, show_area);
}

/* ==== state locks ==== */

int SM_state_lock_add(SM_SERVER* server, int32_t state_id, int32_t lock_type)
{
    if (server == nullptr)
        return VX_INVALID_POINTER;
    const SM_STATE_LOCK_WRITER writer = state_writer(server);
    return db_guard([&]() {
        return sm_state_lock_take(&server->state_lock_list, server->zyl_id, state_id, lock_type,
                                  &writer);
    });
}

int SM_state_lock_delete(SM_SERVER* server, int32_t state_id, int32_t autolock)
{
    if (server == nullptr)
        return VX_INVALID_POINTER;
    const SM_STATE_LOCK_WRITER writer = state_writer(server);
    return db_guard([&]() {
        return sm_state_lock_give_back(&server->state_lock_list, server->zyl_id, state_id, autolock,
                                       &writer);
    });
}

void SM_state_locks_delete_user(SM_SERVER* server, int32_t zyl_id)
{
    if (server == nullptr)
        return;
    db_guard([&]() { return DBS_delete_state_locks_by_zyl_id(server->ctx, zyl_id); });
    sm_state_lock_list_free(&server->state_lock_list);
}

int SM_state_locks_display_used(SM_SERVER* server, SM_STATE_LOCK_VISIT callback)
{
    if (server == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() {
        return sm_locks_display<SM_STATE_LOCK>(server->ctx, &server->state_lock_scan,
                                               DBS_select_state_locks, "STATE LOCKS IN USE:\n",
                                               callback);
    });
}

void SM_state_lock_display(const SM_STATE_LOCK* lock, FILE* file, int32_t index, int32_t /*unused*/)
{
    if (lock != nullptr && file != nullptr)
        sm_state_lock_print(lock, file, index);
}

/* ==== table locks ==== */

int SM_table_lock_add(SM_SERVER* server, int32_t registration_id, int32_t lock_type)
{
    if (server == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() {
        return DBS_add_table_lock(server->ctx, server->zyl_id, registration_id, lock_type);
    });
}

int SM_table_lock_delete(SM_SERVER* server, int32_t registration_id)
{
    if (server == nullptr)
        return VX_INVALID_POINTER;
    return db_guard(
        [&]() { return DBS_delete_table_lock(server->ctx, server->zyl_id, registration_id); });
}

int SM_table_locks_delete_user(SM_SERVER* server, int32_t zyl_id)
{
    if (server == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() { return DBS_delete_table_locks_by_zyl_id(server->ctx, zyl_id); });
}

int SM_locks_find_on_table(SM_SERVER* server, int32_t registration_id, int32_t /*unused*/,
                           SM_TABLE_LOCK_CALLBACK callback, void* data)
{
    if (server == nullptr || callback == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() {
        const std::string condition = "registration_id = " + std::to_string(registration_id);
        return sm_locks_visit<SM_TABLE_LOCK>(server->ctx, &server->table_lock_scan,
                                             DBS_select_table_locks, condition.c_str(), callback,
                                             data);
    });
}

int SM_table_locks_display_used(SM_SERVER* server, SM_TABLE_LOCK_VISIT callback)
{
    if (server == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() {
        return sm_locks_display<SM_TABLE_LOCK>(server->ctx, &server->table_lock_scan,
                                               DBS_select_table_locks, "TABLE LOCKS IN USE:\n",
                                               callback);
    });
}

void SM_table_lock_display(const SM_TABLE_LOCK* lock, FILE* file, int32_t index, int32_t /*unused*/)
{
    if (lock != nullptr && file != nullptr)
        sm_table_lock_print(lock, file, index);
}

/* ==== object locks ==== */

int SM_object_lock_add(SM_SERVER* server, const SM_OBJECT_LOCK* lock, int32_t lock_type)
{
    if (server == nullptr || lock == nullptr)
        return VX_INVALID_POINTER;
    SM_OBJECT_LOCK own = *lock;
    own.zyl_id = server->zyl_id;
    return db_guard([&]() { return DBS_add_object_lock(server->ctx, &own, lock_type); });
}

int SM_object_lock_delete(SM_SERVER* server, const SM_OBJECT_LOCK* lock, int32_t autolock)
{
    if (server == nullptr || lock == nullptr)
        return VX_INVALID_POINTER;
    SM_OBJECT_LOCK own = *lock;
    own.zyl_id = server->zyl_id;
    return db_guard([&]() { return DBS_delete_object_lock(server->ctx, &own, autolock); });
}

int SM_object_locks_delete_user(SM_SERVER* server, int32_t zyl_id)
{
    if (server == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() { return DBS_delete_object_locks_by_zyl_id(server->ctx, zyl_id); });
}

int SM_object_locks_find_by_example(SM_SERVER* server, const SM_OBJECT_LOCK* example,
                                    int32_t /*unused*/, SM_OBJECT_LOCK_CALLBACK callback,
                                    void* data)
{
    if (server == nullptr || example == nullptr || callback == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() {
        std::string condition = sm_object_lock_condition(example);
        condition += std::string(condition.empty() ? "" : " AND ") +
                     db_server_lock_held_any_sql(server->ctx->admin_schema, "zyl_id");
        return sm_locks_visit<SM_OBJECT_LOCK>(server->ctx, &server->object_lock_scan,
                                              DBS_select_object_locks, condition.c_str(), callback,
                                              data);
    });
}

int SM_object_locks_display_used(SM_SERVER* server, SM_OBJECT_LOCK_VISIT callback)
{
    if (server == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() {
        return sm_locks_display<SM_OBJECT_LOCK>(server->ctx, &server->object_lock_scan,
                                                DBS_select_object_locks, "OBJECT LOCKS IN USE:\n",
                                                callback);
    });
}

void SM_object_lock_display(const SM_OBJECT_LOCK* lock, FILE* file, int32_t index,
                            int32_t /*unused*/)
{
    if (lock != nullptr && file != nullptr)
        sm_object_lock_print(lock, file, index);
}
