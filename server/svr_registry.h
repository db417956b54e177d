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
 *    S_registration_get_info, S_registration_get_info_by_id - a registration with the user's
 *                              permission mask, by table name or id
 *    S_registration_get_info_list, S_registration_get_list_by_bitmap, S_registration_list_free
 *                            - lists of registrations with the user's masks
 *    S_registration_find_by_name, S_registration_find_by_id - the database layer's callbacks
 *    S_rowids_get_range, S_rowids_return_range, S_rowids_ensure_range - row-id ranges of
 *                              tables whose row ids the system keeps (svr_registry_ops.cpp)
 *    S_registration_create, S_registration_alter, S_registration_delete,
 *    S_registration_get_difference_list, S_registration_get_dependent_tables,
 *    S_dependent_tables_free - registration workers
 *    S_registration_set_next_rowid, S_registration_max_rowid - callbacks of the shared state
 *    S_registration_add_table, S_registration_add_view, S_registration_remove_table,
 *    S_registration_truncate_table, S_registration_check_layer, S_registration_add_layer,
 *    S_registration_drop_layer, S_registration_check_rastercolumn,
 *    S_registration_add_rastercolumn, S_registration_drop_rastercolumn,
 *    S_registration_update, S_registration_touch - bookkeeping of
 *                              the other workers (svr_registry_book.cpp)
 *
 * NOTES
 *    Mode 1 keeps the entries in an array indexed by registration id (ids 1 to capacity); any
 *    other mode in a list, newest first. This database library answers mode 2. An entry's mask
 *    counts only while its stamp is non-zero and equals the registry's current stamp.
 *
 *    A list is one transfer block of count + 1 records: the record after the last is a trailer
 *    whose minimum_id holds the block's length and whose privileges hold 2.
 */
#ifndef SERVER_SVR_REGISTRY_H
#define SERVER_SVR_REGISTRY_H

#include <stdint.h>

#include "common/bitmap.h"
#include "server/svr_main.h"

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

/* 0 with the record and the user's mask in privileges; -220 not registered; -25 no right
   (for anyone but the administrator); -219 bad id; a database code. */
int32_t S_registration_get_info(SVR_REGISTRY_CACHE* cache, const char* table, REGISTRATION* out);
int32_t S_registration_get_info_by_id(SVR_REGISTRY_CACHE* cache, int32_t id, REGISTRATION* out);
/* Registrations whose flag word holds all bits of mask (value not 0) or none (value 0); with
   filter, only those the user may see. *list null and *count 0 when none. */
int32_t S_registration_get_info_list(SVR_REGISTRY_CACHE* cache, int32_t mask, int32_t value,
                                     int32_t filter, REGISTRATION** list, int32_t* count);
/* Registrations of the ids set in bitmap (bit i: id i + 1). */
int32_t S_registration_get_list_by_bitmap(SVR_REGISTRY_CACHE* cache, VXS_Bitmap* bitmap,
                                          int32_t filter, REGISTRATION** list, int32_t* count);
int32_t S_registration_list_free(int32_t count, REGISTRATION* list);

int32_t S_registration_find_by_name(void* server, const char* table, REGISTRATION* out);

/* ---- row-id ranges and registration workers (svr_registry_ops.cpp) ---- */

int32_t S_rowids_get_range(SVR_REGISTRY_CACHE* cache, int32_t id, int32_t wanted,
                           uint32_t* first, int32_t* count);
int32_t S_rowids_return_range(SVR_REGISTRY_CACHE* cache, int32_t id, int32_t count,
                              uint32_t first);
int32_t S_rowids_ensure_range(SVR_REGISTRY_CACHE* cache, int32_t id);
int32_t S_registration_max_rowid(void* ctx, const REGISTRATION* reg);

int32_t S_registration_create(SVR_REGISTRY_CACHE* cache, const REGISTRATION* reg);
int32_t S_registration_alter(SVR_REGISTRY_CACHE* cache, const REGISTRATION* reg);
int32_t S_registration_delete(SVR_REGISTRY_CACHE* cache, const char* table);
/* The registrations changed between two states (the states automatically share-locked while
   it is made): those changed in the states of either lineage below their common part and in
   each state that is not an ancestor of the other. -191 a state being changed, -172 no such
   state, -25 a state the user may not read, -12; freed with S_registration_list_free. */
int32_t S_registration_get_difference_list(SVR_REGISTRY_CACHE* cache, int32_t first,
                                           int32_t second, REGISTRATION** list, int32_t* count);
int32_t S_registration_get_dependent_tables(SVR_REGISTRY_CACHE* cache, const char* table,
                                            char*** names, int32_t* count);
void S_dependent_tables_free(char** names, int32_t count);
/* data: SVR_REGISTRATION_ROWID_DATA */
int32_t S_registration_set_next_rowid(void* data, REGISTRATION* copy, uint32_t* next_rowid);

typedef struct SVR_REGISTRATION_ROWID_DATA {
    SVR_REGISTRY_CACHE* cache;
    int32_t column_added;
    uint32_t highest;            /* the highest row id known, 0: read it */
} SVR_REGISTRATION_ROWID_DATA;

/* ---- bookkeeping of the other workers (svr_registry_book.cpp) ---- */

int32_t S_registration_add_table(SVR_REGISTRY_CACHE* cache, const char* table,
                                 const char* keyword);
int32_t S_registration_add_view(SVR_REGISTRY_CACHE* cache, const char* view);
int32_t S_registration_remove_table(SVR_REGISTRY_CACHE* cache, const char* table);
int32_t S_registration_truncate_table(SVR_REGISTRY_CACHE* cache, const char* table);
int32_t S_registration_check_layer(SVR_REGISTRY_CACHE* cache, const LAYER* layer,
                                   int32_t* multiversion);
int32_t S_registration_add_layer(SVR_REGISTRY_CACHE* cache, const LAYER* layer);
int32_t S_registration_drop_layer(SVR_REGISTRY_CACHE* cache, const LAYER* layer);
/* -289 for a definition-protected table without the application; -193 when the raster column
 * is the table's row-id column (names folded as the database keeps them); 0 otherwise, also
 * for an unregistered table. *multiversion: flag 8 of a registration with a row-id column. */
int32_t S_registration_check_rastercolumn(SVR_REGISTRY_CACHE* cache, const VX_RASCOLINFO* column,
                                          int32_t* multiversion);
/* Flag 0x40 set on the table's registration (-194 when set already), or a new registration
 * with flag word 0x40 for an unregistered table. */
int32_t S_registration_add_rastercolumn(SVR_REGISTRY_CACHE* cache, const VX_RASCOLINFO* column);
/* Flag 0x40 cleared; 0 for an unregistered table or a clear flag. */
int32_t S_registration_drop_rastercolumn(SVR_REGISTRY_CACHE* cache,
                                         const VX_RASCOLINFO* column);
int32_t S_registration_update(SVR_REGISTRY_CACHE* cache, const REGISTRATION* reg);
int32_t S_registration_touch(SVR_REGISTRY_CACHE* cache, int32_t id);
int32_t S_registration_find_by_id(void* server, int32_t id, REGISTRATION* out);

#endif /* SERVER_SVR_REGISTRY_H */
