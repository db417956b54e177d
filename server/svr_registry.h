/*
 * server/svr_registry.h
 *    The registration permission cache of a server connection: the user's permission mask per
 *    registered table, valid while the table registry's stamp in the shared state is unchanged.
 *
 * INTERFACE ROUTINES
 *    S_registry_cache_create - a cache sized and shaped as the shared state says
 *    S_registry_cache_free   - free the cache and its entries
 *    S_registry_cache_find   - the entry of a registration id
 *    S_registry_cache_add    - an entry for a registration id
 *    S_registry_cache_remove - forget a registration id
 *    S_registration_get_info - a table's registration with the user's permission mask
 *    S_registration_get_info_by_id - the same by registration id
 *
 * NOTES
 *    Mode 1 keeps the entries in an array indexed by registration id (ids 1 to capacity); any
 *    other mode in a list, newest first. This database library answers mode 2. An entry's mask
 *    counts only while its stamp is non-zero and equals the registry's current stamp.
 *    The look-ups take the registration from the shared state and the mask from the cache while
 *    the registry's stamp holds (read again through the database layer otherwise): -220 not
 *    registered, -219 a bad id, -25 a mask of 0 for anyone but the administrator. The
 *    registration lists join this module with their commands.
 */
#ifndef SERVER_SVR_REGISTRY_H
#define SERVER_SVR_REGISTRY_H

#include <stdint.h>

#include "server/svr_main.h"
#include "zyl_records.h"

#define SVR_REGISTRY_ARRAY_MODE 1

typedef struct SVR_REGISTRY_CACHE_ENTRY {
    int32_t registration_id; /* 0: a free array slot */
    int32_t stamp;           /* 0: the mask is not valid */
    int32_t privileges;
    int32_t range_flag;
    struct SVR_REGISTRY_CACHE_ENTRY* next;
} SVR_REGISTRY_CACHE_ENTRY;

typedef struct SVR_REGISTRY_CACHE {
    int32_t capacity;
    int32_t mode;
    SVR_CONNECTION* conn;
    SVR_REGISTRY_CACHE_ENTRY* entries; /* array of capacity entries, or the list's head */
} SVR_REGISTRY_CACHE;

/* 0 with *cache; -12 without memory (nothing kept). */
int32_t S_registry_cache_create(SVR_CONNECTION* conn, SVR_REGISTRY_CACHE** cache);
void S_registry_cache_free(SVR_REGISTRY_CACHE* cache);
SVR_REGISTRY_CACHE_ENTRY* S_registry_cache_find(SVR_REGISTRY_CACHE* cache, int32_t id);
/* 0; -219 for an id outside 1..capacity in array mode; -12 without memory. *entry may be null. */
int32_t S_registry_cache_add(SVR_REGISTRY_CACHE* cache, int32_t id,
                             SVR_REGISTRY_CACHE_ENTRY** entry);
void S_registry_cache_remove(SVR_REGISTRY_CACHE* cache, int32_t id);
int32_t S_registration_get_info(SVR_REGISTRY_CACHE* cache, const char* name, REGISTRATION* out);
int32_t S_registration_get_info_by_id(SVR_REGISTRY_CACHE* cache, int32_t id, REGISTRATION* out);

#endif /* SERVER_SVR_REGISTRY_H */
