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
 *    Each call works for the handle's connection id over dbs_lock through the shared archive's
 *    lock calls (db/common/shared.h), as the first library's do: this file gives them the
 *    DBS_ calls and the handle's part. A null handle answers -65 (nothing for the calls
 *    without a result).
 *
 *    SM_object_locks_find_by_example lists only the locks of live connections: a connection
 *    is alive while some backend holds its liveness lock.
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

std::string live_holders(DB_CONTEXT* ctx)
{
    return db_server_lock_held_any_sql(ctx->admin_schema, "zyl_id");
}

const SM_LOCK_CALLS k_lock_calls = {
    DBS_add_layer_lock,
    DBS_modify_layer_lock,
    DBS_delete_layer_lock,
    DBS_delete_layer_locks_by_zyl_id,
    DBS_add_state_lock,
    DBS_delete_state_lock,
    DBS_add_table_lock,
    DBS_delete_table_lock,
    DBS_delete_table_locks_by_zyl_id,
    DBS_add_object_lock,
    DBS_delete_object_lock,
    DBS_delete_object_locks_by_zyl_id,
    DBS_select_layer_locks,
    DBS_select_state_locks,
    DBS_select_table_locks,
    DBS_select_object_locks,
    live_holders,
};

SM_LOCK_HANDLE locks_of(SM_SERVER* s)
{
    if (s == nullptr)
        return SM_LOCK_HANDLE{};
    return SM_LOCK_HANDLE{&k_lock_calls,
                          s->ctx,
                          s->zyl_id,
                          &s->layer_lock_scan,
                          &s->state_lock_scan,
                          &s->table_lock_scan,
                          &s->object_lock_scan,
                          &s->state_lock_list};
}

} // namespace

/* ==== layer locks ==== */

int SM_lock_add(SM_SERVER* server, int32_t layer_id, int32_t lock_type, ENVELOPE area)
{
    return db_guard(
        [&]() { return sm_layer_lock_add(locks_of(server), layer_id, lock_type, area); });
}

int SM_autolock_add(SM_SERVER* server, int32_t layer_id, ENVELOPE area)
{
    return SM_lock_add(server, layer_id, 4, area);
}

int SM_lock_modify(SM_SERVER* server, int32_t layer_id, int32_t lock_type, ENVELOPE area)
{
    return db_guard(
        [&]() { return sm_layer_lock_modify(locks_of(server), layer_id, lock_type, area); });
}

int SM_lock_delete(SM_SERVER* server, int32_t layer_id)
{
    return db_guard([&]() { return sm_layer_lock_delete(locks_of(server), layer_id, 0); });
}

int SM_autolock_delete(SM_SERVER* server, int32_t layer_id)
{
    return db_guard([&]() { return sm_layer_lock_delete(locks_of(server), layer_id, 1); });
}

int SM_locks_delete_user(SM_SERVER* server, int32_t zyl_id)
{
    return db_guard([&]() { return sm_layer_locks_delete_user(locks_of(server), zyl_id); });
}

int SM_locks_find_on_layer(SM_SERVER* server, int32_t layer_id, int32_t /*unused*/,
                           SM_LAYER_LOCK_CALLBACK callback, void* data)
{
    return db_guard(
        [&]() { return sm_layer_locks_find(locks_of(server), layer_id, callback, data); });
}

int SM_locks_display_used(SM_SERVER* server, SM_LAYER_LOCK_VISIT callback)
{
    return db_guard([&]() { return sm_layer_locks_display_used(locks_of(server), callback); });
}

void SM_lock_display(const SM_LAYER_LOCK* lock, FILE* file, int32_t index, int32_t show_area)
{
    if (lock != nullptr && file != nullptr)
        sm_layer_lock_print(lock, file, index, show_area);
}

/* ==== state locks ==== */

int SM_state_lock_add(SM_SERVER* server, int32_t state_id, int32_t lock_type)
{
    return db_guard([&]() { return sm_state_lock_add(locks_of(server), state_id, lock_type); });
}

int SM_state_lock_delete(SM_SERVER* server, int32_t state_id, int32_t autolock)
{
    return db_guard([&]() { return sm_state_lock_delete(locks_of(server), state_id, autolock); });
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
    return db_guard([&]() { return sm_state_locks_display_used(locks_of(server), callback); });
}

void SM_state_lock_display(const SM_STATE_LOCK* lock, FILE* file, int32_t index, int32_t /*unused*/)
{
    if (lock != nullptr && file != nullptr)
        sm_state_lock_print(lock, file, index);
}

/* ==== table locks ==== */

int SM_table_lock_add(SM_SERVER* server, int32_t registration_id, int32_t lock_type)
{
    return db_guard(
        [&]() { return sm_table_lock_add(locks_of(server), registration_id, lock_type); });
}

int SM_table_lock_delete(SM_SERVER* server, int32_t registration_id)
{
    return db_guard([&]() { return sm_table_lock_delete(locks_of(server), registration_id); });
}

int SM_table_locks_delete_user(SM_SERVER* server, int32_t zyl_id)
{
    return db_guard([&]() { return sm_table_locks_delete_user(locks_of(server), zyl_id); });
}

int SM_locks_find_on_table(SM_SERVER* server, int32_t registration_id, int32_t /*unused*/,
                           SM_TABLE_LOCK_CALLBACK callback, void* data)
{
    return db_guard(
        [&]() { return sm_table_locks_find(locks_of(server), registration_id, callback, data); });
}

int SM_table_locks_display_used(SM_SERVER* server, SM_TABLE_LOCK_VISIT callback)
{
    return db_guard([&]() { return sm_table_locks_display_used(locks_of(server), callback); });
}

void SM_table_lock_display(const SM_TABLE_LOCK* lock, FILE* file, int32_t index, int32_t /*unused*/)
{
    if (lock != nullptr && file != nullptr)
        sm_table_lock_print(lock, file, index);
}

/* ==== object locks ==== */

int SM_object_lock_add(SM_SERVER* server, const SM_OBJECT_LOCK* lock, int32_t lock_type)
{
    return db_guard([&]() { return sm_object_lock_add(locks_of(server), lock, lock_type); });
}

int SM_object_lock_delete(SM_SERVER* server, const SM_OBJECT_LOCK* lock, int32_t autolock)
{
    return db_guard([&]() { return sm_object_lock_delete(locks_of(server), lock, autolock); });
}

int SM_object_locks_delete_user(SM_SERVER* server, int32_t zyl_id)
{
    return db_guard([&]() { return sm_object_locks_delete_user(locks_of(server), zyl_id); });
}

int SM_object_locks_find_by_example(SM_SERVER* server, const SM_OBJECT_LOCK* example,
                                    int32_t /*unused*/, SM_OBJECT_LOCK_CALLBACK callback,
                                    void* data)
{
    return db_guard(
        [&]() { return sm_object_locks_find(locks_of(server), example, callback, data); });
}

int SM_object_locks_display_used(SM_SERVER* server, SM_OBJECT_LOCK_VISIT callback)
{
    return db_guard([&]() { return sm_object_locks_display_used(locks_of(server), callback); });
}

void SM_object_lock_display(const SM_OBJECT_LOCK* lock, FILE* file, int32_t index,
                            int32_t /*unused*/)
{
    if (lock != nullptr && file != nullptr)
        sm_object_lock_print(lock, file, index);
}
