/*
 * server/svr_registry.cpp
 *    The registration permission cache.
 *
 * INTERFACE ROUTINES
 *    S_registry_cache_create, S_registry_cache_free, S_registry_cache_find,
 *    S_registry_cache_add, S_registry_cache_remove
 */
#include "server/svr_registry.h"

#include <cstdlib>
#include <cstring>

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
