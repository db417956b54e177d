/*
 * server/svr_registry.cpp
 *    The registration permission cache.
 *
 * INTERFACE ROUTINES
 *    S_registry_cache_create, S_registry_cache_free, S_registry_cache_find,
 *    S_registry_cache_add, S_registry_cache_remove, S_registration_get_info,
 *    S_registration_get_info_by_id, S_registration_get_info_list,
 *    S_registration_get_list_by_bitmap, S_registration_list_free, S_registration_find_by_name,
 *    S_registration_find_by_id
 */
#include "server/svr_registry.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "comm/buffer_alloc.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dbname.h"
#include "db/interface/dbregistry_io.h"
#include "db/interface/dbtable_priv.h"
#include "db/interface/shared.h"
#include "vx_codes.h"

namespace {

// The mode is fixed when the cache is created and decides what entries points to: one block
// indexed by registration id, or the head of a linked list. Find, add, remove and free all branch
// on it, so changing it on a live cache would make them misread the memory.
bool array_mode(const SVR_REGISTRY_CACHE* cache)
{
    return cache->mode == SVR_REGISTRY_ARRAY_MODE;
}

// Ids start at 1 and map to index id - 1, so with a capacity of 100 the ids 1 to 100 use the
// indexes 0 to 99. A capacity of 0 rejects every id, which keeps the null entries pointer of an
// empty array cache from being dereferenced.
bool in_array(const SVR_REGISTRY_CACHE* cache, int32_t id)
{
    return id >= 1 && id <= cache->capacity;
}

}  // namespace

// The caller owns the new cache and releases it with S_registry_cache_free. The cache keeps conn
// without owning it, and *out stays null on failure.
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
        // Zeroed slots matter: registration_id 0 marks a slot as vacant and stamp 0 marks its mask
        // as not yet read.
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
            // The link has to be read before its entry is freed.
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
        // Being in range is not enough. A vacant slot holds id 0, so comparing the ids is what
        // tells a cached registration from an unused slot.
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

// Adding does not look for an existing entry: in array mode the slot is wiped, in list mode a
// second entry goes in front of the older one. Callers here therefore try S_registry_cache_find
// first. The entry handed back still belongs to the cache.
int32_t S_registry_cache_add(SVR_REGISTRY_CACHE* cache, int32_t id,
                             SVR_REGISTRY_CACHE_ENTRY** entry)
{
    SVR_REGISTRY_CACHE_ENTRY* e = nullptr;
    if (array_mode(cache)) {
        if (!in_array(cache, id))
            return VX_INVALID_REGISTRATION_ID;
        e = &cache->entries[id - 1];
        // Clearing the slot also resets its stamp to 0, so the next look-up reads the permissions
        // again.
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

// An id that is not cached is ignored. Pointers to the entry obtained earlier must not be used
// afterwards, since list mode frees it and array mode clears it.
void S_registry_cache_remove(SVR_REGISTRY_CACHE* cache, int32_t id)
{
    if (array_mode(cache)) {
        if (in_array(cache, id))
            std::memset(&cache->entries[id - 1], 0, sizeof(SVR_REGISTRY_CACHE_ENTRY));
        return;
    }
    // Walking the address of each link lets the head and a middle entry be unlinked by the same
    // assignment.
    for (SVR_REGISTRY_CACHE_ENTRY** p = &cache->entries; *p != nullptr; p = &(*p)->next) {
        if ((*p)->registration_id == id) {
            SVR_REGISTRY_CACHE_ENTRY* e = *p;
            *p = e->next;
            std::free(e);
            return;
        }
    }
}

/* ---- look-ups ---- */

namespace {

bool current_user(SVR_CONNECTION* conn, char* user)
{
    user[0] = '\0';
    return DB_instance_get_current_user(conn->ctx, user) == 0;
}

/* The registry's stamp, under which a kept mask holds; 0 (nothing holds) when it cannot be
   read. It is asked for itself: not every database library leaves it in a found record, and
   a mask the record held before must never pass for one; nor may a failure's code. */
int32_t registry_stamp(SVR_CONNECTION* conn)
{
    const int32_t stamp = SM_registration_time_last_modified(conn->shared, 0);
    return stamp > 0 ? stamp : 0;
}

// Steps 3 to 7 of a look-up: the user's mask from the entry while its stamp holds, else read.
int32_t apply_permissions(SVR_REGISTRY_CACHE* cache, const char* name, int32_t stamp,
                          REGISTRATION* reg)
{
    SVR_REGISTRY_CACHE_ENTRY* entry = S_registry_cache_find(cache, reg->registration_id);
    int32_t rc = 0;
    if (entry == nullptr && (rc = S_registry_cache_add(cache, reg->registration_id, &entry)) != 0)
        return rc;
    SVR_CONNECTION* conn = cache->conn;
    char user[40];
    current_user(conn, user);
    // An entry stamped 500 serves its mask while the registry's stamp is 500; at 501 the mask is
    // read again and stored under 501. A stamp of 0 never matches, so an unreadable stamp costs a
    // database read on every look-up.
    if (entry->stamp != 0 && entry->stamp == stamp) {
        reg->privileges = entry->privileges;
    } else {
        int32_t mask = 0;
        rc = DB_table_get_permissions(conn->ctx, user, name, &mask);
        reg->privileges = mask;
        // A failed read leaves before the entry is touched, so a mask that was not obtained is
        // never kept under the current stamp.
        if (rc != 0)
            return rc;
        entry->stamp = stamp;
        entry->privileges = mask;
    }
    // An empty mask is refused except for an administrator, who gets the record with privileges 0.
    // The refusal comes after the record is filled, so callers must go by the return code.
    if (reg->privileges == 0 && !DB_instance_user_is_zyl_admin(conn->ctx, user))
        return VX_NO_PERMISSIONS;
    return 0;
}

// One record more than the count is included for the trailer: 3 registrations take the size of 4
// records.
uint32_t list_bytes(int32_t records)
{
    return static_cast<uint32_t>(records + 1) * static_cast<uint32_t>(sizeof(REGISTRATION));
}

// Steps 3 to 8 of a filtered list.
int32_t filter_list(SVR_REGISTRY_CACHE* cache, REGISTRATION** list, int32_t* count)
{
    REGISTRATION* l = *list;
    const int32_t n = *count;
    SVR_CONNECTION* conn = cache->conn;
    char user[40];
    current_user(conn, user);
    const bool admin = DB_instance_user_is_zyl_admin(conn->ctx, user) != 0;
    // Every early exit frees with n, the count the buffer was obtained for, and leaves the caller
    // a null list with count 0.
    auto drop = [&](int32_t rc) {
        VXS_buffer_free(l, list_bytes(n));
        *list = nullptr;
        *count = 0;
        return rc;
    };
    std::vector<int32_t> stamps;
    std::vector<SVR_REGISTRY_CACHE_ENTRY*> entries;
    try {
        stamps.resize(static_cast<size_t>(n));
        entries.resize(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
        return drop(VX_OUT_OF_SVMEM);
    }
    // The trailer after the last record keeps the buffer's byte size in minimum_id, because
    // filtering may lower the count and the size could then no longer be worked out from it.
    std::memset(&l[n], 0, sizeof l[n]);
    l[n].minimum_id = static_cast<int32_t>(list_bytes(n));
    l[n].privileges = 2;
    for (int32_t i = 0; i < n; ++i) {
        // The records arrive with a stamp in privileges. It is saved here because the same field
        // is about to receive the user's mask.
        stamps[i] = l[i].privileges;
        SVR_REGISTRY_CACHE_ENTRY* e = S_registry_cache_find(cache, l[i].registration_id);
        int32_t rc = 0;
        if (e == nullptr && (rc = S_registry_cache_add(cache, l[i].registration_id, &e)) != 0)
            return drop(rc);
        entries[i] = e;
        if (e->stamp != 0 && e->stamp == stamps[i]) {
            l[i].privileges = e->privileges;
        } else {
            // The -1 in the entry tells the second loop which masks were stale and must be stored
            // with their new stamp.
            l[i].privileges = -1;
            e->privileges = -1;
        }
    }
    const int32_t rc = DB_registration_list_get_permissions(conn->ctx, l, n);
    if (rc != 0)
        return drop(rc);
    int32_t kept = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (entries[i]->privileges == -1) {
            entries[i]->stamp = stamps[i];
            entries[i]->privileges = l[i].privileges;
        }
        // Kept records move forward in place; kept never exceeds i, so no unread record is
        // overwritten. For a user who is no administrator, masks 2, 0 and 8 keep the first and
        // third records and give a count of 2.
        if (l[i].privileges != 0 || admin)
            l[kept++] = l[i];
    }
    if (kept == 0)
        return drop(0);
    // The trailer must directly follow the last kept record. With n 3 and kept 2, l[3] is copied
    // to l[2] and still states the size of 4 records.
    if (kept < n)
        l[kept] = l[n];
    *count = kept;
    return 0;
}

// A shared-state list with its trailer, filtered when asked.
int32_t finish_list(SVR_REGISTRY_CACHE* cache, int32_t rc, int32_t filter, REGISTRATION** list,
                    int32_t* count)
{
    if (rc != 0) {
        if (*list != nullptr)
            VXS_buffer_free(*list, list_bytes(*count));
        *list = nullptr;
        *count = 0;
        return rc;
    }
    if (*count <= 0 || *list == nullptr) {
        *list = nullptr;
        *count = 0;
        return 0;
    }
    // Without filtering, the records' privileges are left as the shared state delivered them and
    // are not replaced by the user's mask.
    if (!filter) {
        REGISTRATION& trailer = (*list)[*count];
        std::memset(&trailer, 0, sizeof trailer);
        trailer.minimum_id = static_cast<int32_t>(list_bytes(*count));
        trailer.privileges = 2;
        return 0;
    }
    return filter_list(cache, list, count);
}

}  // namespace

int32_t S_registration_get_info(SVR_REGISTRY_CACHE* cache, const char* table, REGISTRATION* out)
{
    SVR_CONNECTION* conn = cache->conn;
    char database[32], owner[32], name[160];
    int32_t rc = DB_table_parse_name(conn->ctx, table, database, owner, name);
    if (rc != 0)
        return rc;
    if ((rc = SM_registration_find(conn->shared, database, owner, name, out)) != 0)
        return rc;
    return apply_permissions(cache, table, registry_stamp(conn), out);
}

int32_t S_registration_get_info_by_id(SVR_REGISTRY_CACHE* cache, int32_t id, REGISTRATION* out)
{
    if (id < 1)
        return VX_INVALID_REGISTRATION_ID;
    SVR_CONNECTION* conn = cache->conn;
    int32_t rc = SM_shared_registration_get(conn->shared, id, out);
    if (rc != 0)
        return rc;
    // Permissions are read by table name, so the name is rebuilt from the parts of the record just
    // found.
    char name[260];
    DB_table_make_name(out->database_name, out->owner, out->table_name, name);
    return apply_permissions(cache, name, registry_stamp(conn), out);
}

// A list handed out is released with S_registration_list_free, using the count returned here. When
// filtering drops every record, the result is 0 with a null list.
int32_t S_registration_get_info_list(SVR_REGISTRY_CACHE* cache, int32_t mask, int32_t value,
                                     int32_t filter, REGISTRATION** list, int32_t* count)
{
    *list = nullptr;
    *count = 0;
    const int32_t rc = SM_registration_get_masked_list(cache->conn->shared,
                                                       static_cast<uint32_t>(mask), value, list,
                                                       count);
    return finish_list(cache, rc, filter, list, count);
}

int32_t S_registration_get_list_by_bitmap(SVR_REGISTRY_CACHE* cache, VXS_Bitmap* bitmap,
                                          int32_t filter, REGISTRATION** list, int32_t* count)
{
    *list = nullptr;
    *count = 0;
    const int32_t rc = SM_registration_get_list(cache->conn->shared, bitmap, list, count);
    return finish_list(cache, rc, filter, list, count);
}

// The size to free is read from the trailer at list[count], so count must be exactly the one
// returned with the list; any other value would take the size from the wrong place.
int32_t S_registration_list_free(int32_t count, REGISTRATION* list)
{
    if (count == 0 || list == nullptr)
        return 0;
    return VXS_buffer_free(list, static_cast<uint32_t>(list[count].minimum_id));
}

int32_t S_registration_find_by_name(void* server, const char* table, REGISTRATION* out)
{
    auto* conn = static_cast<SVR_CONNECTION*>(server);
    if (table == nullptr || out == nullptr || conn == nullptr || conn->registry == nullptr)
        return VX_INVALID_PARAM_VALUE;
    // Clearing the id first means that a name that cannot be parsed leaves 0 in the record instead
    // of an id from earlier use.
    out->registration_id = 0;
    return S_registration_get_info(conn->registry, table, out);
}

int32_t S_registration_find_by_id(void* server, int32_t id, REGISTRATION* out)
{
    auto* conn = static_cast<SVR_CONNECTION*>(server);
    if (out == nullptr || conn == nullptr || conn->registry == nullptr)
        return VX_INVALID_PARAM_VALUE;
    return S_registration_get_info_by_id(conn->registry, id, out);
}
