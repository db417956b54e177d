/*
 * server/svr_registry.cpp
 *    The registration permission cache.
 *
 * INTERFACE ROUTINES
 *    S_registry_cache_create, S_registry_cache_free, S_registry_cache_find,
 *    S_registry_cache_add, S_registry_cache_remove, S_registration_get_info,
 *    S_registration_get_info_by_id
 */
#include "server/svr_registry.h"

#include <cstdlib>
#include <cstring>

#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbtable_priv.h"
#include "db/sqlserver/shared.h"
#include "vx_codes.h"

namespace {

bool array_mode(const SVR_REGISTRY_CACHE* cache)
{
    return cache->mode == SVR_REGISTRY_ARRAY_MODE;
}

bool in_array(const SVR_REGISTRY_CACHE* cache, int32_t id)
{
    return id >= 1 && id <= cache->capacity;
}

}  // namespace

int32_t S_registry_cache_create(SVR_CONNECTION* conn, SVR_REGISTRY_CACHE** out)
{
    *out = nullptr;
    auto* cache = static_cast<SVR_REGISTRY_CACHE*>(std::calloc(1, sizeof(SVR_REGISTRY_CACHE)));
    if (cache == nullptr)
        return VX_OUT_OF_SVMEM;
    cache->conn = conn;
    cache->capacity = conn->shared != nullptr ? SM_shared_info(conn->shared, 8) : 0;
    cache->mode = conn->shared != nullptr ? SM_shared_info(conn->shared, 26) : 2;
    if (array_mode(cache) && cache->capacity > 0) {
        cache->entries = static_cast<SVR_REGISTRY_CACHE_ENTRY*>(
            std::calloc(static_cast<size_t>(cache->capacity), sizeof(SVR_REGISTRY_CACHE_ENTRY)));
        if (cache->entries == nullptr) {
            std::free(cache);
            return VX_OUT_OF_SVMEM;
        }
    }
    *out = cache;
    return 0;
}

void S_registry_cache_free(SVR_REGISTRY_CACHE* cache)
{
    if (cache == nullptr)
        return;
    if (!array_mode(cache)) {
        for (SVR_REGISTRY_CACHE_ENTRY* e = cache->entries; e != nullptr;) {
            SVR_REGISTRY_CACHE_ENTRY* next = e->next;
            std::free(e);
            e = next;
        }
    } else {
        std::free(cache->entries);
    }
    std::free(cache);
}

SVR_REGISTRY_CACHE_ENTRY* S_registry_cache_find(SVR_REGISTRY_CACHE* cache, int32_t id)
{
    if (array_mode(cache)) {
        if (!in_array(cache, id) || cache->entries[id - 1].registration_id != id)
            return nullptr;
        return &cache->entries[id - 1];
    }
    for (SVR_REGISTRY_CACHE_ENTRY* e = cache->entries; e != nullptr; e = e->next) {
        if (e->registration_id == id)
            return e;
    }
    return nullptr;
}

int32_t S_registry_cache_add(SVR_REGISTRY_CACHE* cache, int32_t id,
                             SVR_REGISTRY_CACHE_ENTRY** entry)
{
    SVR_REGISTRY_CACHE_ENTRY* e = nullptr;
    if (array_mode(cache)) {
        if (!in_array(cache, id))
            return VX_INVALID_REGISTRATION_ID;
        e = &cache->entries[id - 1];
        std::memset(e, 0, sizeof *e);
    } else {
        e = static_cast<SVR_REGISTRY_CACHE_ENTRY*>(std::calloc(1, sizeof *e));
        if (e == nullptr)
            return VX_OUT_OF_SVMEM;
        e->next = cache->entries;
        cache->entries = e;
    }
    e->registration_id = id;
    if (entry != nullptr)
        *entry = e;
    return 0;
}

void S_registry_cache_remove(SVR_REGISTRY_CACHE* cache, int32_t id)
{
    if (array_mode(cache)) {
        if (in_array(cache, id))
            std::memset(&cache->entries[id - 1], 0, sizeof(SVR_REGISTRY_CACHE_ENTRY));
        return;
    }
    for (SVR_REGISTRY_CACHE_ENTRY** p = &cache->entries; *p != nullptr; p = &(*p)->next) {
        if ((*p)->registration_id == id) {
            SVR_REGISTRY_CACHE_ENTRY* e = *p;
            *p = e->next;
            std::free(e);
            return;
        }
    }
}

namespace {

// Steps 3 to 7 of both look-ups: the user's mask from the cache while the registry's stamp
// holds, else read again through the database layer.
int32_t fill_privileges(SVR_REGISTRY_CACHE* cache, const char* name, REGISTRATION* out)
{
    const int32_t stamp = out->privileges;
    SVR_REGISTRY_CACHE_ENTRY* entry = S_registry_cache_find(cache, out->registration_id);
    if (entry == nullptr) {
        const int32_t rc = S_registry_cache_add(cache, out->registration_id, &entry);
        if (rc != 0)
            return rc;
    }
    DB_CONTEXT* ctx = cache->conn->ctx;
    char user[64] = "";
    DB_instance_get_current_user(ctx, user);
    int32_t rc = 0;
    if (entry != nullptr && entry->stamp != 0 && entry->stamp == stamp) {
        out->privileges = entry->privileges;
    } else {
        int32_t mask = 0;
        rc = DB_table_get_permissions(ctx, user, name, &mask);
        out->privileges = mask;
        if (rc != 0)
            return rc;
        if (entry != nullptr) {
            entry->stamp = stamp;
            entry->privileges = mask;
        }
    }
    if (out->privileges == 0 && !DB_instance_user_is_zyl_admin(ctx, user))
        return VX_NO_PERMISSIONS;
    return rc;
}

}  // namespace

int32_t S_registration_get_info(SVR_REGISTRY_CACHE* cache, const char* name, REGISTRATION* out)
{
    DB_CONTEXT* ctx = cache->conn->ctx;
    char database[32] = "", owner[32] = "", table[160] = "";
    int32_t rc = DB_table_parse_name(ctx, name, database, owner, table);
    if (rc != 0)
        return rc;
    if ((rc = SM_registration_find(cache->conn->shared, database, owner, table, out)) != 0)
        return rc;
    return fill_privileges(cache, name, out);
}

int32_t S_registration_get_info_by_id(SVR_REGISTRY_CACHE* cache, int32_t id, REGISTRATION* out)
{
    if (id < 1)
        return VX_INVALID_REGISTRATION_ID;
    int32_t rc = SM_shared_registration_get(cache->conn->shared, id, out);
    if (rc != 0)
        return rc;
    out->privileges = SM_registration_time_last_modified(cache->conn->shared, 0);
    char name[DB_NAME_TEXT_SIZE] = "";
    DB_table_make_name(out->database_name, out->owner, out->table_name, name);
    return fill_privileges(cache, name, out);
}
