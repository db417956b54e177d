/*
 * db/oracle/shared_registry.cpp
 *    The shared registration cache and row-id ranges of a server's handle.
 *
 * INTERFACE ROUTINES
 *    SM_shared_registration_get, SM_registration_find, SM_shared_registration_set,
 *    SM_shared_registration_clear, SM_shared_registration_touch,
 *    SM_shared_registration_operate, SM_registration_time_last_modified,
 *    SM_registration_get_rowid_range, SM_registration_return_rowid_range,
 *    SM_registration_get_list, SM_registration_get_masked_list
 *    sm_registry_source_db and the forms of shared_registry.h, sm_registration_cache_drop,
 *    sm_fragments_unlisten
 *
 * NOTES
 *    See shared_registry.h.
 */
#include "db/oracle/shared_registry.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "comm/buffer_alloc.h"
#include "db/common/shared.h"
#include "db/interface/dbmisc_io.h"
#include "db/interface/dbname.h"
#include "db/interface/dbraster_io.h"
#include "db/interface/dbregistry_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbs_registry.h"
#include "db/oracle/dbs_sequence.h"
#include "db/oracle/dbs_table.h"
#include "db/oracle/shared.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"

namespace {

int32_t now_seconds()
{
    return static_cast<int32_t>(std::time(nullptr));
}

bool current_user_owns(const DB_CONTEXT* ctx, const char* owner)
{
    return strcasecmp(owner, ctx->user_name) == 0;
}

SM_REGISTRATION_ENTRY* find_entry(SM_SERVER* s, int32_t registration_id)
{
    if (registration_id == 0)
        return nullptr; /* id 0 marks a name found unregistered */
    for (SM_REGISTRATION_ENTRY* e = s->registration_cache; e != nullptr; e = e->next)
        if (e->registration.registration_id == registration_id)
            return e;
    return nullptr;
}

SM_REGISTRATION_ENTRY* find_entry_by_name(SM_SERVER* s, const char* database, const char* owner,
                                          const char* table)
{
    for (SM_REGISTRATION_ENTRY* e = s->registration_cache; e != nullptr; e = e->next)
        if (std::strcmp(e->registration.database_name, database) == 0 &&
            std::strcmp(e->registration.owner, owner) == 0 &&
            std::strcmp(e->registration.table_name, table) == 0)
            return e;
    return nullptr;
}

/* The entries that say r's table was found unregistered go. */
void drop_absence(SM_SERVER* s, const REGISTRATION& r)
{
    for (SM_REGISTRATION_ENTRY** p = &s->registration_cache; *p != nullptr;) {
        const REGISTRATION& a = (*p)->registration;
        if (a.registration_id == 0 && strcasecmp(a.owner, r.owner) == 0 &&
            strcasecmp(a.table_name, r.table_name) == 0) {
            SM_REGISTRATION_ENTRY* gone = *p;
            *p = gone->next;
            delete gone;
        } else {
            p = &(*p)->next;
        }
    }
}

/* A copy of r at the head of the cache; without memory nothing is kept. */
void cache_registration(SM_SERVER* s, const REGISTRATION& r)
{
    drop_absence(s, r);
    auto* e = new (std::nothrow) SM_REGISTRATION_ENTRY{};
    if (e == nullptr)
        return;
    e->registration = r;
    e->next = s->registration_cache;
    s->registration_cache = e;
}

/* Remembers that a name is not registered, until the registry's stamp moves: an entry of
 * registration id 0 under the caller's names. A layer query asks for each of its tables, and
 * most tables are not registered. Without memory nothing is kept. */
void cache_absence(SM_SERVER* s, const char* database, const char* owner, const char* table)
{
    auto* e = new (std::nothrow) SM_REGISTRATION_ENTRY{};
    if (e == nullptr)
        return;
    REGISTRATION& r = e->registration;
    std::snprintf(r.database_name, sizeof r.database_name, "%s", database);
    std::snprintf(r.owner, sizeof r.owner, "%s", owner);
    std::snprintf(r.table_name, sizeof r.table_name, "%s", table);
    e->next = s->registration_cache;
    s->registration_cache = e;
}

/* ---- the row ids an entry holds ---- */

/* Begins the entry's next run drawn ahead when its held range is used up. */
void begin_run_ahead(SM_REGISTRATION_ENTRY* e)
{
    SM_ROWID_RUNS* ahead = e->runs_ahead;
    if (e->range_held || ahead == nullptr || ahead->used == ahead->runs.size())
        return;
    const DB_ROWID_RUN run = ahead->runs[ahead->used++];
    if (ahead->used == ahead->runs.size()) {
        ahead->runs.clear();
        ahead->used = 0;
    }
    e->range_held = 1;
    e->next_rowid = run.first;
    e->ids_left = run.count;
}

/* What the entry holds and has not handed out: its range, then its runs ahead. */
void held_by(const SM_REGISTRATION_ENTRY* e, std::vector<DB_ROWID_FRAGMENT>* out)
{
    const int32_t id = e->registration.registration_id;
    if (e->range_held && e->ids_left > 0)
        out->push_back(DB_ROWID_FRAGMENT{id, DB_ROWID_RUN{e->next_rowid, e->ids_left}});
    if (const SM_ROWID_RUNS* ahead = e->runs_ahead)
        for (size_t k = ahead->used; k < ahead->runs.size(); ++k)
            out->push_back(DB_ROWID_FRAGMENT{id, ahead->runs[k]});
}

/* The runs of a refill into the entry, which holds nothing: the first is its range, the others
 * wait ahead. Without memory for them they go to the fragments. */
void keep_runs(SM_SERVER* s, SM_REGISTRATION_ENTRY* e, const std::vector<DB_ROWID_RUN>& runs)
{
    e->range_held = 1;
    e->next_rowid = runs.front().first;
    e->ids_left = runs.front().count;
    if (runs.size() == 1)
        return;
    if (e->runs_ahead == nullptr)
        e->runs_ahead = new (std::nothrow) SM_ROWID_RUNS;
    if (e->runs_ahead != nullptr) {
        e->runs_ahead->runs.assign(runs.begin() + 1, runs.end());
        e->runs_ahead->used = 0;
        return;
    }
    std::vector<DB_ROWID_FRAGMENT> rest;
    for (size_t k = 1; k < runs.size(); ++k)
        rest.push_back(DB_ROWID_FRAGMENT{e->registration.registration_id, runs[k]});
    db_rowid_fragments_put(s->ctx, rest); /* a failure loses these ids, never hands them out */
}

/* ---- the source of the SM_ calls ---- */

DB_CONTEXT* ctx_of(void* data)
{
    return static_cast<SM_SERVER*>(data)->ctx;
}

int db_max_rowid(void* data, const REGISTRATION* r, uint32_t* max)
{
    return DB_registered_table_get_max_rowid(ctx_of(data), r, max);
}

int db_rastercolumn(void* data, const REGISTRATION* r, VX_RASCOLINFO* out)
{
    return DB_rastercolumn_get_info_by_name(ctx_of(data), nullptr, r->table_name, nullptr, r->owner,
                                            out);
}

int db_max_raster_id(void* data, int32_t id, int32_t* max)
{
    return DB_raster_get_max_id(ctx_of(data), id, max);
}

int db_max_band_id(void* data, int32_t id, int32_t* max)
{
    return DB_rasterband_get_max_id(ctx_of(data), id, max);
}

/* The registry's change stamp (dbs_table: read and moved on the shared session). */
std::string registry_table(const DB_CONTEXT* ctx)
{
    return std::string(ctx->admin_schema) + ".TABLE_REGISTRY";
}

int db_stamp_read(void* data, int32_t* stamp)
{
    DB_CONTEXT* ctx = ctx_of(data);
    return db_guard(
        [&] { return db_tables_modified_get(ctx, registry_table(ctx).c_str(), stamp); });
}

int db_stamp_write(void* data, int32_t stamp)
{
    DB_CONTEXT* ctx = ctx_of(data);
    return db_guard(
        [&] { return db_tables_modified_set(ctx, registry_table(ctx).c_str(), stamp, nullptr); });
}

struct StampRead {
    const SM_REGISTRY_SOURCE* source;
};

int read_stamp(void* data, int32_t* value)
{
    const auto* r = static_cast<const StampRead*>(data);
    return r->source->stamp_read(r->source->data, value);
}

/* ---- the registrations' sequences ---- */

/* Makes the registration's missing row-id sequence (owner only), as a range request does. */
int create_rowid_sequence(SM_SERVER* s, const REGISTRATION& r, const SM_REGISTRY_SOURCE* src)
{
    if (!current_user_owns(s->ctx, r.owner))
        return DB_SEQUENCE_MISSING;
    uint32_t highest = 0;
    if (const int rc = src->max_rowid(src->data, &r, &highest); rc != 0)
        return rc;
    const int64_t start =
        std::max<int64_t>(static_cast<int64_t>(highest) + 1, std::max(r.minimum_id, 1));
    if (start > DB_SEQUENCE_MAX)
        return VX_INVALID_PARAM_VALUE;
    std::string name;
    if (const int rc = db_rowid_sequence_name(s->ctx, &r, &name); rc != 0)
        return rc;
    const int32_t increment = db_rowid_increment_wanted(&r);
    const int rc = db_sequence_create(s->ctx, name.c_str(), static_cast<uint32_t>(start), increment,
                                      DB_SEQUENCE_MAX, 0, increment == 1 ? 1 : -1);
    return rc == DB_SEQUENCE_EXISTS ? 0 : rc;
}

/* A sequence of the registration's name that is already there may have been left by an
 * earlier registration of its id (or be another's of the owner): its next value is raised
 * above the table's largest row id (owner only), so that no id the table holds comes out. */
int raise_above_rowids(SM_SERVER* s, const REGISTRATION& r, const std::string& name,
                       uint32_t next, const SM_REGISTRY_SOURCE* src)
{
    if (!current_user_owns(s->ctx, r.owner))
        return 0;
    uint32_t highest = 0;
    int rc = src->max_rowid(src->data, &r, &highest);
    if (rc == 0 && next <= highest)
        rc = db_sequence_raise(s->ctx, name.c_str(), highest + 1);
    return rc;
}

/* The row-id sequence made, or moved above the table's row ids, to the minimum id and to the
 * allocation's increment. */
int align_rowid_sequence(SM_SERVER* s, const REGISTRATION& r, const SM_REGISTRY_SOURCE* src)
{
    std::string name;
    int rc = db_rowid_sequence_name(s->ctx, &r, &name);
    uint32_t next = 0;
    if (rc == 0)
        rc = db_sequence_get_last_number(s->ctx, name.c_str(), &next);
    if (rc == DB_SEQUENCE_MISSING)
        return create_rowid_sequence(s, r, src);
    if (rc == 0)
        rc = raise_above_rowids(s, r, name, next, src);
    if (rc == 0)
        rc = db_sequence_get_last_number(s->ctx, name.c_str(), &next);
    if (rc != 0)
        return rc;
    if (static_cast<int64_t>(next) < r.minimum_id)
        rc = db_rowid_sequence_skip_to_minimum(s->ctx, &r);
    return rc != 0 ? rc : db_rowid_sequence_set_increment(s->ctx, &r);
}

/* A raster column's raster or band sequence made when it is missing (owner only). */
int align_raster_sequence(SM_SERVER* s, const REGISTRATION& r, const VX_RASCOLINFO& column,
                          int32_t kind, const SM_REGISTRY_SOURCE* src)
{
    std::string name;
    int rc = db_raster_sequence_name(s->ctx, &column, kind, &name);
    uint32_t current = 0;
    if (rc == 0)
        rc = db_sequence_get_currval(s->ctx, name.c_str(), &current);
    if (rc != DB_SEQUENCE_MISSING || !current_user_owns(s->ctx, r.owner))
        return rc;
    int32_t highest = 0;
    rc = kind == DB_RASTER_IDS ? src->max_raster_id(src->data, column.rastercolumn_id, &highest)
                               : src->max_band_id(src->data, column.rastercolumn_id, &highest);
    if (rc != 0)
        return rc;
    int64_t start = static_cast<int64_t>(std::max(highest, 0)) + 1;
    if (kind == DB_RASTER_IDS)
        start = std::max<int64_t>(start, column.minimum_id);
    if (start > DB_SEQUENCE_MAX)
        return VX_INVALID_PARAM_VALUE;
    rc = db_sequence_create(s->ctx, name.c_str(), static_cast<uint32_t>(start), 1, UINT32_MAX, 0,
                            -1);
    return rc == DB_SEQUENCE_EXISTS ? 0 : rc;
}

int align_raster_sequences(SM_SERVER* s, const REGISTRATION& r, const SM_REGISTRY_SOURCE* src)
{
    VX_RASCOLINFO column{};
    int rc = src->rastercolumn(src->data, &r, &column);
    if (rc == 0)
        rc = align_raster_sequence(s, r, column, DB_RASTER_IDS, src);
    if (rc == 0)
        rc = align_raster_sequence(s, r, column, DB_RASTERBAND_IDS, src);
    if (column.coordref != nullptr)
        QmCoordRefFree(column.coordref);
    return rc == VX_RASTER_COLUMN_NOT_FOUND ? 0 : rc;
}

/* ---- lists ---- */

uint32_t list_bytes(size_t records)
{
    return static_cast<uint32_t>((records + 1) * sizeof(REGISTRATION));
}

/* The kept records as a list of kept + 1 records; nothing kept: no list, count 0. */
int hand_out(const std::vector<REGISTRATION>& kept, REGISTRATION** list, int32_t* count)
{
    *list = nullptr;
    *count = 0;
    if (kept.empty())
        return 0;
    auto* out = static_cast<REGISTRATION*>(VXS_buffer_alloc(list_bytes(kept.size())));
    if (out == nullptr)
        return VX_OUT_OF_SVMEM;
    std::memcpy(out, kept.data(), kept.size() * sizeof(REGISTRATION));
    *list = out;
    *count = static_cast<int32_t>(kept.size());
    return 0;
}

/* ---- notices of fragments given back ---- */

/* Every entry's fragments tested again at its next refill. */
void forget_fragments_clear(SM_SERVER* s)
{
    for (SM_REGISTRATION_ENTRY* e = s->registration_cache; e != nullptr; e = e->next)
        e->fragments_clear = 0;
}

/* Listens for fragments given back on the shared session (again, after it was opened anew)
 * before a refill tests for fragments, or takes the notices that came: after either, entries
 * test again. A failure only keeps every entry testing. */
void take_fragment_notices(SM_SERVER* s)
{
    if (db_ctx_open_shared(s->ctx) != 0)
        return forget_fragments_clear(s);
    DbPqSession* shared = db_ctx_shared_session(s->ctx);
    if (s->fragments_listener != shared->serial) {
        forget_fragments_clear(s);
        s->fragments_listener = db_rowid_fragments_listen(s->ctx, 1) == 0 ? shared->serial : 0;
        return;
    }
    if (pq_notifications_take(shared, db_rowid_fragments_channel(s->ctx).c_str()) != 0)
        forget_fragments_clear(s);
}

} // namespace

void sm_fragments_unlisten(SM_SERVER* server)
{
    if (server == nullptr || server->fragments_listener == 0)
        return;
    DbPqSession* shared = db_ctx_shared_session(server->ctx);
    if (shared != nullptr && shared->serial == server->fragments_listener &&
        db_rowid_fragments_listen(server->ctx, 0) == 0)
        pq_notifications_take(shared, "");
    server->fragments_listener = 0;
}

/* ==== the forms over a source ==== */

SM_REGISTRY_SOURCE sm_registry_source_db(SM_SERVER* server)
{
    return SM_REGISTRY_SOURCE{server,         db_max_rowid,  db_rastercolumn, db_max_raster_id,
                              db_max_band_id, db_stamp_read, db_stamp_write};
}

void sm_registration_cache_drop(SM_SERVER* server)
{
    if (server == nullptr)
        return;
    std::vector<DB_ROWID_FRAGMENT> held;
    db_guard([&] {
        for (const SM_REGISTRATION_ENTRY* e = server->registration_cache; e != nullptr; e = e->next)
            held_by(e, &held);
        return 0;
    });
    /* one statement for the whole cache; without memory for the list, or when it fails, those
     * ids are lost, never handed out twice */
    if (!held.empty())
        db_rowid_fragments_put(server->ctx, held);
    while (SM_REGISTRATION_ENTRY* e = server->registration_cache) {
        server->registration_cache = e->next;
        delete e->runs_ahead;
        delete e;
    }
}

int32_t sm_registration_time_last_modified(SM_SERVER* server, const SM_REGISTRY_SOURCE* source)
{
    if (server == nullptr || source == nullptr)
        return VX_INVALID_POINTER;
    if (sm_no_flagging())
        return now_seconds();
    return db_guard([&]() -> int32_t {
        StampRead r{source};
        if (sm_stamp_refresh(&server->registry_stamp, now_seconds(), read_stamp, &r))
            sm_registration_cache_drop(server);
        return server->registry_stamp.stamp;
    });
}

int sm_shared_registration_touch(SM_SERVER* server, const SM_REGISTRY_SOURCE* source)
{
    if (server == nullptr || source == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        sm_registration_cache_drop(server);
        if (sm_no_flagging())
            return 0;
        const int rc = source->stamp_write(source->data, now_seconds());
        if (rc == 0)
            server->registry_stamp.last_read = 0;
        return rc;
    });
}

int sm_shared_registration_get(SM_SERVER* server, int32_t registration_id, REGISTRATION* out,
                               const SM_REGISTRY_SOURCE* source)
{
    if (server == nullptr || out == nullptr || source == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        sm_registration_time_last_modified(server, source);
        if (const SM_REGISTRATION_ENTRY* e = find_entry(server, registration_id)) {
            *out = e->registration;
            return 0;
        }
        REGISTRATION r{};
        if (const int rc = db_registration_get_by_id(server->ctx, registration_id, &r); rc != 0)
            return rc;
        cache_registration(server, r);
        *out = r;
        return 0;
    });
}

int sm_registration_find(SM_SERVER* server, const char* database, const char* owner,
                         const char* table, REGISTRATION* out, int32_t* stamp,
                         const SM_REGISTRY_SOURCE* source)
{
    if (server == nullptr || owner == nullptr || table == nullptr || out == nullptr ||
        source == nullptr)
        return VX_INVALID_POINTER;
    const char* db = database != nullptr ? database : "";
    return db_guard([&]() -> int {
        const int32_t now = sm_registration_time_last_modified(server, source);
        if (stamp != nullptr)
            *stamp = now;
        const int32_t privileges = out->privileges; /* the caller's */
        if (const SM_REGISTRATION_ENTRY* e = find_entry_by_name(server, db, owner, table)) {
            if (e->registration.registration_id == 0)
                return VX_TABLE_NOT_REGISTERED; /* not registered when last asked */
            *out = e->registration;
            out->privileges = privileges;
            return 0;
        }
        char name[DB_NAME_TEXT_SIZE] = {};
        DB_table_make_name(db, owner, table, name);
        REGISTRATION r{};
        if (const int rc = db_registration_get_by_name(server->ctx, name, &r); rc != 0) {
            if (rc == VX_TABLE_NOT_REGISTERED)
                cache_absence(server, db, owner, table);
            return rc;
        }
        cache_registration(server, r);
        *out = r;
        out->privileges = privileges;
        return 0;
    });
}

int sm_shared_registration_set(SM_SERVER* server, const REGISTRATION* registration,
                               const SM_REGISTRY_SOURCE* source)
{
    if (server == nullptr || registration == nullptr || source == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        int rc = 0;
        if (registration->object_flags & DB_REG_ROWIDS_BY_SYSTEM)
            rc = align_rowid_sequence(server, *registration, source);
        if (rc == 0 && (registration->object_flags & DB_REG_HAS_RASTER))
            rc = align_raster_sequences(server, *registration, source);
        return rc != 0 ? rc : sm_shared_registration_touch(server, source);
    });
}

int sm_shared_registration_clear(SM_SERVER* server, int32_t registration_id,
                                 const SM_REGISTRY_SOURCE* source)
{
    if (server == nullptr || source == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        REGISTRATION r{};
        int rc = db_registration_get_by_id(server->ctx, registration_id, &r);
        if (rc != 0)
            return rc;
        /* a registration of user row ids (or another owner's) has no sequence to drop here,
         * but its end is announced all the same: this handle's cache, and every other's at its
         * next look at the stamp, must not keep it for a new table of its name */
        if (!(r.object_flags & DB_REG_ROWIDS_BY_SYSTEM) || !current_user_owns(server->ctx, r.owner))
            return sm_shared_registration_touch(server, source);
        std::string name;
        rc = db_rowid_sequence_name(server->ctx, &r, &name);
        if (rc == 0)
            rc = db_sequence_drop(server->ctx, name.c_str());
        if (rc == DB_SEQUENCE_MISSING)
            rc = 0; /* nothing left to drop */
        if (rc == 0)
            /* the fragments of a sequence that is gone could only ever be stray ids */
            rc = db_rowid_fragments_drain(server->ctx, registration_id);
        return rc != 0 ? rc : sm_shared_registration_touch(server, source);
    });
}

int sm_shared_registration_operate(SM_SERVER* server, int32_t registration_id,
                                   SM_REGISTRATION_CALLBACK callback, void* data,
                                   const SM_REGISTRY_SOURCE* source)
{
    if (server == nullptr || callback == nullptr || source == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        REGISTRATION r{};
        int rc = db_registration_get_by_id(server->ctx, registration_id, &r);
        if (rc != 0)
            return rc;
        uint32_t next_rowid = 0;
        if (r.object_flags & DB_REG_ROWIDS_BY_SYSTEM) {
            std::string name;
            rc = db_rowid_sequence_name(server->ctx, &r, &name);
            if (rc == 0)
                rc = db_sequence_get_last_number(server->ctx, name.c_str(), &next_rowid);
            if (rc != 0)
                return rc;
        }
        REGISTRATION copy = r;
        rc = callback(data, &copy, &next_rowid);
        if (rc != 0)
            return rc;
        if (std::memcmp(&copy, &r, sizeof r) != 0)
            return sm_shared_registration_set(server, &copy, source);
        return 0;
    });
}

int sm_registration_get_rowid_range(SM_SERVER* server, int32_t registration_id, uint32_t count,
                                    uint32_t* first, uint32_t* n, const SM_REGISTRY_SOURCE* source)
{
    if (server == nullptr || first == nullptr || n == nullptr || source == nullptr)
        return VX_INVALID_POINTER;
    *first = 0;
    *n = 0;
    /* the common case, ids the entry holds, before anything that may throw */
    SM_REGISTRATION_ENTRY* held = find_entry(server, registration_id);
    if (held != nullptr) {
        begin_run_ahead(held);
        if (sm_rowid_range_take(held, count, first, n))
            return 0;
    }
    return db_guard([&]() -> int {
        SM_REGISTRATION_ENTRY* e = held;
        if (e == nullptr) {
            REGISTRATION r{};
            if (const int rc = sm_shared_registration_get(server, registration_id, &r, source);
                rc != 0)
                return rc;
            if ((e = find_entry(server, registration_id)) == nullptr)
                return VX_OUT_OF_SVMEM;
        }
        const REGISTRATION& r = e->registration;
        if (e->increment == 0) {
            std::string name;
            if (const int rc = db_rowid_sequence_name(server->ctx, &r, &name); rc != 0)
                return rc;
            const int rc = db_sequence_get_increment(server->ctx, name.c_str(), &e->increment);
            if (rc == DB_SEQUENCE_MISSING && !current_user_owns(server->ctx, r.owner)) {
                VX_ERROR& x = server->ctx->error;
                x = VX_ERROR{};
                x.zyl_error = VX_DBMS_ERROR;
                x.ext_error = -1;
                std::snprintf(x.err_msg1, sizeof x.err_msg1, "Sequence %s does not exist.",
                              name.c_str());
                return VX_DBMS_ERROR;
            }
            if (rc == DB_SEQUENCE_MISSING)
                e->increment = db_rowid_increment_wanted(&r);
            else if (rc != 0)
                return rc;
        }
        const SM_REGISTRY_SOURCE* src = source;
        auto max_rowid = [](void* data, const REGISTRATION* reg, uint32_t* max) {
            const auto* s = static_cast<const SM_REGISTRY_SOURCE*>(data);
            return s->max_rowid(s->data, reg, max);
        };
        /* refills grow as the feature-id draws do: 1, 2, 4, ... 40 blocks a statement */
        const int32_t blocks = e->last_draw > 0 ? std::min(e->last_draw * 2, DB_FID_DRAW_MAX) : 1;
        e->last_draw = blocks;
        std::vector<DB_ROWID_RUN> runs;
        take_fragment_notices(server);
        int rc = db_rowid_range_get(server->ctx, &r, count, e->increment, blocks, max_rowid,
                                    const_cast<SM_REGISTRY_SOURCE*>(src), &runs,
                                    &e->fragments_clear);
        if (rc == DB_SEQUENCE_MISSING)
            return VX_OPERATION_FAILED;
        if (rc != 0 || runs.empty())
            return rc;
        /* at most what was asked goes out; the handle keeps the rest */
        keep_runs(server, e, runs);
        sm_rowid_range_take(e, count, first, n);
        if (*n == 0)
            *first = 0;
        return 0;
    });
}

int sm_registration_return_rowid_range(SM_SERVER* server, int32_t registration_id, uint32_t first,
                                       uint32_t n)
{
    if (server == nullptr)
        return VX_INVALID_POINTER;
    if (n == 0)
        return 0;
    return db_guard([&]() -> int {
        uint32_t give_first = first, give_n = n;
        if (SM_REGISTRATION_ENTRY* e = find_entry(server, registration_id))
            if (!sm_rowid_range_join(e, first, n, &give_first, &give_n))
                return 0;
        return db_rowid_fragment_put(server->ctx, registration_id, give_first, give_n);
    });
}

/* ==== the SM_ calls ==== */

int SM_shared_registration_get(SM_SERVER* server, int32_t registration_id, REGISTRATION* out)
{
    const SM_REGISTRY_SOURCE source = sm_registry_source_db(server);
    return sm_shared_registration_get(server, registration_id, out, &source);
}

int SM_registration_find(SM_SERVER* server, const char* database, const char* owner,
                         const char* table, REGISTRATION* out)
{
    const SM_REGISTRY_SOURCE source = sm_registry_source_db(server);
    return sm_registration_find(server, database, owner, table, out, nullptr, &source);
}

int SM_shared_registration_set(SM_SERVER* server, int32_t /*registration_id*/,
                               const REGISTRATION* registration)
{
    const SM_REGISTRY_SOURCE source = sm_registry_source_db(server);
    return sm_shared_registration_set(server, registration, &source);
}

int SM_shared_registration_clear(SM_SERVER* server, int32_t registration_id)
{
    const SM_REGISTRY_SOURCE source = sm_registry_source_db(server);
    return sm_shared_registration_clear(server, registration_id, &source);
}

int SM_shared_registration_touch(SM_SERVER* server, int32_t /*unused*/)
{
    const SM_REGISTRY_SOURCE source = sm_registry_source_db(server);
    return sm_shared_registration_touch(server, &source);
}

int SM_shared_registration_operate(SM_SERVER* server, int32_t registration_id,
                                   SM_REGISTRATION_CALLBACK callback, void* data)
{
    const SM_REGISTRY_SOURCE source = sm_registry_source_db(server);
    return sm_shared_registration_operate(server, registration_id, callback, data, &source);
}

int32_t SM_registration_time_last_modified(SM_SERVER* server, int32_t /*unused*/)
{
    const SM_REGISTRY_SOURCE source = sm_registry_source_db(server);
    return sm_registration_time_last_modified(server, &source);
}

int SM_registration_get_rowid_range(SM_SERVER* server, int32_t registration_id, uint32_t count,
                                    void* /*max_rowid_callback*/, void* /*callback_data*/,
                                    uint32_t* first, uint32_t* n)
{
    const SM_REGISTRY_SOURCE source = sm_registry_source_db(server);
    return sm_registration_get_rowid_range(server, registration_id, count, first, n, &source);
}

int SM_registration_return_rowid_range(SM_SERVER* server, int32_t registration_id, uint32_t first,
                                       uint32_t n)
{
    return sm_registration_return_rowid_range(server, registration_id, first, n);
}

int SM_registration_get_list(SM_SERVER* server, VXS_Bitmap* ids, REGISTRATION** list,
                             int32_t* count)
{
    if (server == nullptr || list == nullptr || count == nullptr)
        return VX_INVALID_POINTER;
    if (ids != nullptr && VXS_Bitmap_Scan(ids, 0, 1) < 0) {
        *count = 0; /* no id asked for: the list is left as it is */
        return 0;
    }
    return db_guard([&]() -> int {
        std::vector<REGISTRATION> all, kept;
        if (const int rc = db_registration_read_all(server->ctx, &all); rc != 0)
            return rc;
        for (const REGISTRATION& r : all)
            if (ids == nullptr ||
                (r.registration_id >= 1 && VXS_Bitmap_Test(ids, r.registration_id - 1) == 1))
                kept.push_back(r);
        return hand_out(kept, list, count);
    });
}

int SM_registration_get_masked_list(SM_SERVER* server, uint32_t mask, int32_t all,
                                    REGISTRATION** list, int32_t* count)
{
    if (server == nullptr || list == nullptr || count == nullptr)
        return VX_INVALID_POINTER;
    *list = nullptr;
    *count = 0;
    return db_guard([&]() -> int {
        std::vector<REGISTRATION> rows, kept;
        if (const int rc = db_registration_read_all(server->ctx, &rows); rc != 0)
            return rc;
        for (const REGISTRATION& r : rows) {
            const uint32_t flags = static_cast<uint32_t>(r.object_flags) & mask;
            if (all != 0 ? flags == mask : flags == 0)
                kept.push_back(r);
        }
        return hand_out(kept, list, count);
    });
}
