/*
 * db/sqlserver/shared.cpp
 *    The shared server state of one server connection: its handle, process information, the
 *    four lock kinds, the instance mutex, feature-id blocks, row-id ranges, raster ids, the
 *    registration cache and the change stamps; and the listener's creation of the state.
 *
 * INTERFACE ROUTINES
 *    See shared.h: every SM_ entry point, db_is_blank_string and the sm_ bookkeeping helpers.
 *
 * NOTES
 *    Every statement runs through the DBS_, generator and stamp modules, which use the
 *    connection's shared autocommit session: lock and process rows, ids and stamps are visible
 *    to every server as soon as a call returns, whatever the caller's transaction does.
 *
 *    Feature ids come from the layer's generator in blocks of DB_GENERATOR_BLOCK; row ids in
 *    ranges of at least that many. What a handle holds and has not handed out goes back to the
 *    generator when the handle closes or (row ids) the registry changes. Asking for the next
 *    feature id (count 0) never takes an id; a negative count only forgets the block.
 *
 *    Every SM_ call that takes the handle answers -65 for a null one (a server without a shared
 *    state) before it reads anything: a null pointer for the two look-ups, nothing for the calls
 *    without a result; the instance mutex calls answer -1 as for a handle without a mutex.
 *
 *    Liveness: the connection id's advisory lock (db_server_key_sql: the instance's key space) is
 *    held by the shared session from SM_server_open on, so the process row that the registering
 *    procedure adds there is alive from its first moment; SM_server_close gives the lock up
 *    again. An id whose key another session of the database holds is passed over.
 */
#include "db/sqlserver/shared.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "comm/buffer_alloc.h"
#include "common/zylmisc.h"
#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbinit.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dblayer_cache.h"
#include "db/sqlserver/dblayer_io.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbraster_io.h"
#include "db/sqlserver/dbregistry_io.h"
#include "db/sqlserver/dbs_generator.h"
#include "db/sqlserver/dbs_init.h"
#include "db/sqlserver/dbs_registry.h"
#include "db/sqlserver/dbs_table.h"
#include "db/sqlserver/dbs_upgrade.h"
#include "db/sqlserver/dbversions_io.h"
#include "vx_codes.h"

namespace {

// Bits tested in a registration's object_flags. The first marks a table whose row ids come from a
// generator, the second a table with a raster column. A registration may carry both, and
// SM_shared_registration_set then aligns the generators for each in turn.
constexpr int32_t kFlagRowidsBySystem = 0x2;
constexpr int32_t kFlagRasterColumn = 0x40;

int32_t now_seconds()
{
    return static_cast<int32_t>(std::time(nullptr));
}

// The variable counts as soon as it exists, whatever its value. It is looked up again on each
// call, so stamp_get and stamp_touch hold no copy of the setting. While it is set, stamps are
// neither read from nor written to the database.
bool no_flagging()
{
    return std::getenv("ZYLNOFLAGGING") != nullptr;
}

/* The native code and both messages of the connection's extended error, on standard error. */
void print_dbms_lines(DB_CONTEXT* ctx)
{
    const VX_ERROR e = DB_instance_get_xerr(ctx);
    std::fprintf(stderr, "DBMS error code: %d\n%s\n%s\n", e.ext_error, e.err_msg1, e.err_msg2);
}

// Ownership decides who may create or drop a generator here. When the current user cannot be read
// the answer is false, so a failed look-up sends the caller down the path of a user who is not the
// owner and creates or drops nothing.
bool current_user_owns(DB_CONTEXT* ctx, const char* owner)
{
    char user[DB_NAME_BUFFER] = {};
    if (DB_instance_get_current_user(ctx, user) != 0)
        return false;
    return db_name_compare(ctx, user, owner) == 0;
}

// The listener creates the mutex under this name and a connection opens it under the same name, so
// both must build it here from the same service. The buffer must hold SM_MUTEX_NAME_SIZE bytes,
// and a longer name is cut to fit.
void build_mutex_name(const char* service, char* buffer)
{
    std::snprintf(buffer, SM_MUTEX_NAME_SIZE, SM_MUTEX_NAME_FORMAT, SM_RELEASE_TEXT,
                  service != nullptr ? service : "");
}

/* ---- liveness lock of the connection id, on the shared session ---- */

/* One integer-valued statement with one integer parameter on the shared session. */
int shared_session_int(DB_CONTEXT* ctx, const char* sql, int32_t value, int32_t* out)
{
    // The single value is bound to the statement's one parameter. A null out asks for no result
    // column, otherwise exactly one integer is read back.
    return db_session_ints(ctx, DB_CURSOR_SHARED, sql, value, out, out != nullptr ? 1 : 0);
}

// The question mark inside the key expression stays a bound parameter, so the text depends on the
// admin schema and the function but not on the id. The advisory functions return a boolean, and
// the cast turns it into the 1 or 0 that the callers compare with.
std::string liveness_sql(DB_CONTEXT* ctx, const char* function)
{
    return "SELECT CAST(" + std::string(function) + "(" +
           db_server_key_sql(db_admin_schema_lower(ctx), "?") + ") AS integer)";
}

// The try form of the lock does not wait: 1 means the shared session now holds the key, 0 that
// another session has it. The second case becomes VX_LOCK_CONFLICT, which draw_live_id treats as a
// reason to go on, while a failing statement keeps its own code.
int liveness_lock(DB_CONTEXT* ctx, int32_t zyl_id)
{
    int32_t got = 0;
    const int rc =
        shared_session_int(ctx, liveness_sql(ctx, "pg_try_advisory_lock").c_str(), zyl_id, &got);
    return rc != 0 ? rc : (got == 1 ? 0 : VX_LOCK_CONFLICT);
}

/* A connection id whose liveness lock the shared session now holds: the generator's next id,
 * or when another session of the database holds that id's key (any role may take any advisory
 * key), the one after, at most kIdTries times. The id, or the failure's code. */
constexpr int kIdTries = 64;

int32_t draw_live_id(DB_CONTEXT* ctx)
{
    // Starting from the conflict code lets the loop run its first pass. From then on only a
    // conflict leads to another id: success returns at once, and any other lock failure ends the
    // loop and is returned. After kIdTries conflicts in a row the caller gets VX_LOCK_CONFLICT.
    int32_t rc = VX_LOCK_CONFLICT;
    for (int i = 0; i < kIdTries && rc == VX_LOCK_CONFLICT; ++i) {
        const int32_t id = db_guard([&]() { return DBS_zyl_id_get(ctx); });
        if (id < 0) {
            std::fprintf(stderr, "ERROR in ontaining connection id.\nError: %d\n", id);
            print_dbms_lines(ctx);
            return id;
        }
        rc = liveness_lock(ctx, id);
        if (rc == 0)
            return id;
    }
    return rc;
}

/* Gives up every hold of the lock this session has (the registering procedure may have taken
 * one more). pg_locks shows a held lock once, however often it was taken. */
void liveness_release(DB_CONTEXT* ctx, int32_t zyl_id)
{
    // The backend's own pid is part of the condition, so a lock that another session holds on the
    // same key does not count as ours.
    const std::string held =
        "SELECT CAST(" +
        db_server_lock_held_sql(db_admin_schema_lower(ctx), "?", "pg_catalog.pg_backend_pid()") +
        " AS integer)";
    const std::string unlock = liveness_sql(ctx, "pg_advisory_unlock");
    // PostgreSQL counts repeated takes of a session advisory lock, and each unlock undoes one.
    // With two holds, the first two passes each find the lock and release it once, and the third
    // finds none and returns. Looking before unlocking avoids the server's warning about a lock
    // that is not held. The bound of eight keeps the loop finite.
    for (int i = 0; i < 8; ++i) {
        int32_t holds = 0, released = 0;
        if (shared_session_int(ctx, held.c_str(), zyl_id, &holds) != 0 || holds == 0)
            return;
        if (shared_session_int(ctx, unlock.c_str(), zyl_id, &released) != 0 || released != 1)
            return;
    }
}

/* ---- lists of the handle ---- */

template <class T>
void free_list(T** head)
{
    // The next pointer is read before its node is freed. The head moves along with the walk and
    // ends as null, so a second call on the same list does nothing.
    while (*head != nullptr) {
        T* next = (*head)->next;
        std::free(*head);
        *head = next;
    }
}

// A block found here may be used up. Callers have to look at ids_left before taking an id, but
// even an empty block still tells where the layer's ids come from.
SM_FID_BLOCK* find_fid_block(SM_SERVER* s, int32_t layer_id)
{
    for (SM_FID_BLOCK* b = s->fid_blocks; b != nullptr; b = b->next)
        if (b->layer_id == layer_id)
            return b;
    return nullptr;
}

// Frees the layer's block without giving its remaining ids back to the generator, in contrast to
// drop_fid_blocks. Walking with a pointer to the link lets the head and the inner nodes be
// unlinked in the same way. The search can stop at the first match because keep_fid_block adds a
// block only when the layer has none.
void drop_fid_block(SM_SERVER* s, int32_t layer_id)
{
    for (SM_FID_BLOCK** p = &s->fid_blocks; *p != nullptr; p = &(*p)->next) {
        if ((*p)->layer_id == layer_id) {
            SM_FID_BLOCK* gone = *p;
            *p = gone->next;
            std::free(gone);
            return;
        }
    }
}

SM_REGISTRATION_ENTRY* find_registration(SM_SERVER* s, int32_t id)
{
    for (SM_REGISTRATION_ENTRY* e = s->registrations; e != nullptr; e = e->next)
        if (id > 0 && e->registration.registration_id == id) /* 0: names not registered */
            return e;
    return nullptr;
}

// The entry returned may be a remembered absence with registration id 0, so the caller must test
// the id before using the record.
SM_REGISTRATION_ENTRY* find_registration_by_name(SM_SERVER* s, const char* database,
                                                 const char* owner, const char* table)
{
    for (SM_REGISTRATION_ENTRY* e = s->registrations; e != nullptr; e = e->next) {
        const REGISTRATION& r = e->registration;
        /* as names compare: a parsed name's database part is in capitals, the stored one not */
        if (db_table_name_equal(r.owner, r.table_name, r.database_name, owner, table, database))
            return e;
    }
    return nullptr;
}

/* Forgets that a name was not registered. */
void drop_absence(SM_SERVER* s, const REGISTRATION& r)
{
    // An entry with a real id is left alone even when its names match, because it may hold a range
    // of row ids that has to go back to the generator first.
    for (SM_REGISTRATION_ENTRY** p = &s->registrations; *p != nullptr; p = &(*p)->next) {
        const REGISTRATION& a = (*p)->registration;
        if (a.registration_id == 0 && db_table_name_equal(a.owner, a.table_name, a.database_name,
                                                          r.owner, r.table_name, r.database_name)) {
            SM_REGISTRATION_ENTRY* gone = *p;
            *p = gone->next;
            std::free(gone);
            return;
        }
    }
}

/* Remembers, until the registry's stamp moves, that a name is not registered: an entry of
 * registration id 0. Without memory nothing. */
void cache_absence(SM_SERVER* s, const char* database, const char* owner, const char* table)
{
    // Zeroed memory does the marking: registration_id stays 0, which means absent, and range_held
    // and ids_left stay 0, so drop_registration_cache finds nothing to give back for this entry.
    auto* e = static_cast<SM_REGISTRATION_ENTRY*>(std::calloc(1, sizeof(SM_REGISTRATION_ENTRY)));
    if (e == nullptr)
        return;
    REGISTRATION& r = e->registration;
    std::snprintf(r.database_name, sizeof r.database_name, "%s", database);
    std::snprintf(r.owner, sizeof r.owner, "%s", owner);
    std::snprintf(r.table_name, sizeof r.table_name, "%s", table);
    e->next = s->registrations;
    s->registrations = e;
}

/* Caches a registration read from the table (one entry per id); without memory nothing. */
void cache_registration(SM_SERVER* s, const REGISTRATION& r)
{
    // The absence has to go first. find_registration_by_name stops at the first entry whose names
    // match, so a leftover entry of id 0 could hide the registration that is cached now.
    drop_absence(s, r);
    SM_REGISTRATION_ENTRY* e = find_registration(s, r.registration_id);
    if (e != nullptr) {
        // Replacing just the record keeps the entry's range_held, next_rowid and ids_left, so row
        // ids already fetched for this table stay usable.
        e->registration = r;
        return;
    }
    e = static_cast<SM_REGISTRATION_ENTRY*>(std::calloc(1, sizeof *e));
    if (e == nullptr)
        return;
    e->registration = r;
    e->next = s->registrations;
    s->registrations = e;
}

void return_procedure(const REGISTRATION& r, char* buffer)
{
    db_return_ids_procedure_name(r.database_name, r.owner, r.registration_id, buffer);
}

void get_procedure(const REGISTRATION& r, char* buffer)
{
    db_get_ids_procedure_name(r.database_name, r.owner, r.registration_id, buffer);
}

/* Gives every held row-id range back to its generator and empties the cache. */
void drop_registration_cache(SM_SERVER* s)
{
    // The ranges live inside the entries, so they must be returned before the list is freed. An
    // entry with next_rowid 120 and ids_left 30 gives back the 30 ids starting at 120. The result
    // of the return is not looked at, and the entry goes either way. Any pointer into the list is
    // invalid after this call.
    for (SM_REGISTRATION_ENTRY* e = s->registrations; e != nullptr; e = e->next) {
        if (e->range_held && e->ids_left > 0) {
            char proc[DB_NAME_TEXT_SIZE] = {};
            return_procedure(e->registration, proc);
            db_generator_return_ids(s->ctx, DB_GEN_ROW_IDS, proc,
                                    static_cast<int32_t>(e->ids_left),
                                    static_cast<int32_t>(e->next_rowid));
        }
    }
    free_list(&s->registrations);
}

/* Gives the unused ids of every feature-id block back and frees the blocks. */
void drop_fid_blocks(SM_SERVER* s)
{
    // Each block carries its own database, owner and registration id, so the name of the return
    // procedure can be built without looking up the layer or the registration again. That also
    // makes this independent of whether the registration cache still has entries.
    for (SM_FID_BLOCK* b = s->fid_blocks; b != nullptr; b = b->next) {
        if (b->ids_left > 0 && b->registration_id > 0) {
            char proc[DB_NAME_TEXT_SIZE] = {};
            db_return_ids_procedure_name(b->database_name, b->owner, b->registration_id, proc);
            db_generator_return_ids(s->ctx, DB_GEN_FEATURE_IDS, proc, b->ids_left, b->next_id);
        }
    }
    free_list(&s->fid_blocks);
}

/* ---- stamps ---- */

struct StampRead {
    // Travels through the untyped data pointer of sm_stamp_refresh to read_stamp. It sits on the
    // stack of stamp_get, so it is valid for the length of that one call.
    DB_CONTEXT* ctx;
    void (*table_name)(DB_CONTEXT*, char*);
};

// The table's name is built only here: a stamp is read at most once a second, while its
// callers ask for it on every query.
int read_stamp(void* data, int32_t* value)
{
    const auto* r = static_cast<const StampRead*>(data);
    char table[DB_NAME_TEXT_SIZE] = {};
    r->table_name(r->ctx, table);
    return db_table_last_modified_get(r->ctx, table, value);
}

int32_t stamp_get(SM_SERVER* s, SM_STAMP* stamp, void (*table_name)(DB_CONTEXT*, char*),
                  int* moved)
{
    // Without flagging the answer is the current time and the database is not asked. The moved
    // flag is left untouched on this path, so a caller has to initialise it.
    if (no_flagging())
        return now_seconds();
    StampRead r{s->ctx, table_name};
    const int m = sm_stamp_refresh(stamp, now_seconds(), read_stamp, &r);
    if (moved != nullptr)
        *moved = m;
    return stamp->stamp;
}

int stamp_touch(SM_SERVER* s, SM_STAMP* stamp, void (*table_name)(DB_CONTEXT*, char*),
                int32_t time)
{
    if (no_flagging())
        return 0;
    char table[DB_NAME_TEXT_SIZE] = {};
    table_name(s->ctx, table);
    const int rc = db_table_last_modified_set(s->ctx, table, time);
    // After a successful write the time of the last read is cleared, so that the next stamp_get
    // goes back to the table instead of relying on the value read before the change. A failed
    // write leaves the remembered stamp as it was.
    if (rc == 0)
        stamp->last_read = 0;
    return rc;
}

/* ---- the lock calls' DBS_ side ---- */

/* A lock row's connection is alive while its process row's backend holds its liveness lock. */
std::string live_holders(DB_CONTEXT* ctx)
{
    // Builds a condition on the zyl_id column of a lock table. It ties the advisory lock to the
    // backend pid stored in the process row, so a process row whose backend no longer holds the
    // key does not make its lock rows count as live.
    char pinfo[DB_NAME_TEXT_SIZE];
    db_process_information_table_name(ctx, pinfo);
    return std::string("zyl_id IN (SELECT p.zyl_id FROM ") + pinfo + " p WHERE " +
           db_server_lock_held_sql(db_admin_schema_lower(ctx), "p.zyl_id", "p.spid") + ")";
}

// The table is filled by position, so the order here must follow the members of SM_LOCK_CALLS. Two
// functions of the same signature could be swapped without a compile error. Deleting a user's
// state locks has no entry, because SM_state_locks_delete_user calls its DBS_ function directly.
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

// The result borrows pointers into the server handle: the scans and the state lock list are
// shared, not copied, so it must not outlive the handle. A null server gives a handle with empty
// members, which lets the SM_ lock calls pass it on without a test of their own.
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
                          &s->state_locks};
}

/* ---- generators of registered tables ---- */

/* The next id a generator reports without taking one; -37 when it is missing. */
int generator_next(DB_CONTEXT* ctx, int32_t kind, const REGISTRATION& r, int32_t* next)
{
    char proc[DB_NAME_TEXT_SIZE] = {};
    get_procedure(r, proc);
    // A count of 0 asks the generator to report its next id without advancing it, so obtained is
    // of no interest here.
    int32_t obtained = 0;
    return db_generator_get_ids(ctx, kind, proc, 0, next, &obtained);
}

// Ids are compared as unsigned because they may go beyond the signed range. With 3000000000 and
// 100 the first one wins and comes back as the same 32 bits, which read as -1294967296 when
// signed. A signed comparison would have picked 100.
int32_t larger_unsigned(uint32_t a, uint32_t b)
{
    return static_cast<int32_t>(std::max(a, b));
}

/* Kind 2 of a registration whose row ids the system keeps: made by the owner when missing,
 * raised to the minimum id when below it. */
int align_rowid_generator(SM_SERVER* s, const REGISTRATION& r)
{
    int32_t next = 0;
    int rc = generator_next(s->ctx, DB_GEN_ROW_IDS, r, &next);
    // A missing generator is no failure for a user who does not own the table: it returns 0 and
    // leaves the creation to the owner.
    if (rc == VX_TABLE_NOT_FOUND) {
        if (!current_user_owns(s->ctx, r.owner))
            return 0;
        uint32_t max = 0;
        rc = DB_registered_table_get_max_rowid(s->ctx, &r, &max);
        if (rc != 0)
            return rc;
        // The start lies above the ids in use and not below the minimum. With a highest id of 250
        // and a minimum of 1000 it is 1000, with a highest id of 5000 it is 5001. VX_TABLE_EXISTS
        // means the generator has appeared since the look a moment ago, which serves just as well.
        rc = db_generator_create(s->ctx, DB_GEN_ROW_IDS, &r,
                                 larger_unsigned(max + 1, static_cast<uint32_t>(r.minimum_id)));
        return rc == VX_TABLE_EXISTS ? 0 : rc;
    }
    if (rc != 0)
        return rc;
    // The generator is only ever raised here. A next id of 40 with a minimum of 100 is reset to
    // 100, while a next id of 500 stays, since lowering it could hand out ids that are already
    // used.
    if (static_cast<uint32_t>(next) < static_cast<uint32_t>(r.minimum_id))
        return db_generator_reset(s->ctx, DB_GEN_ROW_IDS, r.registration_id, r.minimum_id);
    return 0;
}

/* Kinds 3 and 4 of a raster column: made by the owner when missing (-37 for anybody else). */
int align_raster_generators(SM_SERVER* s, const REGISTRATION& record)
{
    VX_RASCOLINFO column{};
    int rc = DB_rastercolumn_get_info_by_name(s->ctx, nullptr, record.table_name, nullptr,
                                              record.owner, &column);
    // The coordinate reference is released before the return code is looked at, so none of the
    // returns below has to take care of it. The rest of the function needs just the column's names
    // and numbers.
    if (column.coordref != nullptr) {
        QmCoordRefFree(column.coordref);
        column.coordref = nullptr;
    }
    if (rc == VX_RASTER_COLUMN_NOT_FOUND)
        return 0;
    if (rc != 0)
        return rc;
    // The procedure names are built from the database and owner of the raster column, while the
    // registration id and the table name stay those of the record passed in.
    REGISTRATION names = record;
    std::snprintf(names.database_name, sizeof names.database_name, "%s", column.database_name);
    std::snprintf(names.owner, sizeof names.owner, "%s", column.owner);
    const bool owner = current_user_owns(s->ctx, names.owner);

    int32_t next = 0;
    rc = generator_next(s->ctx, DB_GEN_RASTER_IDS, names, &next);
    if (rc == VX_TABLE_NOT_FOUND) {
        if (!owner)
            return VX_TABLE_NOT_FOUND;
        int32_t max = 0;
        rc = DB_raster_get_max_id(s->ctx, column.rastercolumn_id, &max);
        if (rc != 0)
            return rc;
        // The raster generator starts above the highest raster id, or at the column's minimum when
        // that is larger, compared as unsigned. If it exists by now, the function goes on to the
        // band generator instead of returning.
        rc = db_generator_create(s->ctx, DB_GEN_RASTER_IDS, &names,
                                 larger_unsigned(static_cast<uint32_t>(max) + 1,
                                                 static_cast<uint32_t>(column.minimum_id)));
        if (rc != 0 && rc != VX_TABLE_EXISTS)
            return rc;
    } else if (rc != 0) {
        return rc;
    } else if (static_cast<uint32_t>(next) < static_cast<uint32_t>(record.minimum_id)) {
        rc = db_generator_reset(s->ctx, DB_GEN_RASTER_IDS, record.registration_id,
                                record.minimum_id);
        if (rc != 0)
            return rc;
    }

    // Band ids have a generator of their own but no minimum, so an existing one is left as it is
    // and a new one starts right above the highest band id: after 12 it starts at 13.
    rc = generator_next(s->ctx, DB_GEN_RASTERBAND_IDS, names, &next);
    if (rc == VX_TABLE_NOT_FOUND) {
        if (!owner)
            return VX_TABLE_NOT_FOUND;
        int32_t max = 0;
        rc = DB_rasterband_get_max_id(s->ctx, column.rastercolumn_id, &max);
        if (rc != 0)
            return rc;
        rc = db_generator_create(s->ctx, DB_GEN_RASTERBAND_IDS, &names, max + 1);
        return rc == VX_TABLE_EXISTS ? 0 : rc;
    }
    return rc;
}

/* ---- feature ids ---- */

/* Where a layer's feature ids come from. */
struct FidSource {
    // These three values are what the name of a generator's procedure is built from. They come
    // either from a spent block or from resolve_fid_source.
    char database[32] = {};
    char owner[32] = {};
    int32_t registration_id = 0;
};

int resolve_fid_source(SM_SERVER* s, int32_t layer_id, FidSource* src, REGISTRATION* reg)
{
    LAYER* layer = nullptr;
    int rc = DB_layer_get_info(s->ctx, nullptr, layer_id, &layer);
    if (rc != 0)
        return rc;
    rc = SM_registration_find(s, layer->database_name, layer->owner, layer->table_name, reg);
    if (rc != 0)
        return rc;
    // The names are taken from the registration and not from the layer, so that they match the
    // registration id next to them when the procedure name is built.
    std::snprintf(src->database, sizeof src->database, "%s", reg->database_name);
    std::snprintf(src->owner, sizeof src->owner, "%s", reg->owner);
    src->registration_id = reg->registration_id;
    return 0;
}

/* The owner makes the layer's missing generator above its highest feature id. */
int create_fid_generator(SM_SERVER* s, int32_t layer_id, const FidSource& src)
{
    LAYER* layer = nullptr;
    int rc = DB_layer_get_info(s->ctx, nullptr, layer_id, &layer);
    if (rc != 0)
        return rc;
    // A user who is not the owner cannot continue without a generator, so unlike the row id case
    // this is reported as an error: the caller needs an id now.
    if (!current_user_owns(s->ctx, layer->owner)) {
        VXS_print_debug(stderr, "No sequence exists for layer %u.\n",
                        static_cast<unsigned>(layer_id));
        return VX_DBMS_ERROR;
    }
    // The minimum is copied out before further database calls are made, so nothing below reads
    // through the layer pointer again.
    const int32_t minimum = layer->minimum_id;
    int32_t max = 0;
    rc = DB_layer_get_max_fid(s->ctx, layer_id, &max);
    if (rc != 0)
        return rc;
    REGISTRATION reg{};
    rc = SM_shared_registration_get(s, src.registration_id, &reg);
    if (rc != 0)
        return rc;
    // With a highest feature id of 41 and a minimum of 1 the generator starts at 42, and with a
    // minimum of 100 it starts at 100. When somebody else has created it in the meantime the
    // result is still success, and the caller simply asks again.
    rc = db_generator_create(s->ctx, DB_GEN_FEATURE_IDS, &reg, std::max(max + 1, minimum));
    return rc == VX_TABLE_EXISTS ? 0 : rc;
}

void keep_fid_block(SM_SERVER* s, SM_FID_BLOCK* block, int32_t layer_id, const FidSource& src,
                    int32_t first, int32_t obtained)
{
    // A layer without a block gets a new one at the head of the list. If there is no memory the
    // block is just not kept: the caller still returns the first id, and the next request goes to
    // the generator again.
    if (block == nullptr) {
        block = static_cast<SM_FID_BLOCK*>(std::calloc(1, sizeof *block));
        if (block == nullptr)
            return;
        block->layer_id = layer_id;
        block->next = s->fid_blocks;
        s->fid_blocks = block;
    }
    std::snprintf(block->database_name, sizeof block->database_name, "%s", src.database);
    std::snprintf(block->owner, sizeof block->owner, "%s", src.owner);
    block->registration_id = src.registration_id;
    // The first id has already been promised to the caller, so the block begins one later. With
    // first 1000 and 100 ids obtained it holds 99 ids from 1001 on. The lower bound of 0 keeps
    // ids_left from going negative when nothing was obtained.
    block->next_id = first + 1;
    block->ids_left = std::max(obtained - 1, 0);
}

/* ---- raster ids ---- */

int raster_id(SM_SERVER* s, const VX_RASCOLINFO* column, SM_MAX_RASTER_ID_CALLBACK callback,
              void* data, int32_t* id, int32_t kind)
{
    if (s == nullptr || column == nullptr || id == nullptr)
        return VX_INVALID_POINTER;
    REGISTRATION reg{};
    int rc = SM_registration_find(s, column->database_name, column->owner, column->table_name,
                                  &reg);
    if (rc != 0)
        return rc;
    char proc[DB_NAME_TEXT_SIZE] = {};
    get_procedure(reg, proc);
    int32_t obtained = 0;
    // One id is taken per call and nothing is kept in the handle, in contrast to feature and row
    // ids. In the usual case the generator exists and the function ends here.
    rc = db_generator_get_ids(s->ctx, kind, proc, 1, id, &obtained);
    if (rc == 0)
        return 0;
    if (rc != VX_TABLE_NOT_FOUND)
        return rc;
    if (current_user_owns(s->ctx, reg.owner)) {
        int32_t highest = 0;
        // At this point rc still says that the generator is missing, so it is cleared before the
        // highest id is determined. A callback, when given, takes the place of the database query.
        rc = 0;
        if (callback != nullptr)
            highest = callback(data, column);
        else if (kind == DB_GEN_RASTER_IDS)
            rc = DB_raster_get_max_id(s->ctx, column->rastercolumn_id, &highest);
        else
            rc = DB_rasterband_get_max_id(s->ctx, column->rastercolumn_id, &highest);
        if (rc == 0 && highest >= 0) {
            // Both kinds start right above the highest id. Raster ids are also lifted to the
            // column's minimum, so a highest id of 7 and a minimum of 100 start at 100, while band
            // ids in the same case start at 8.
            int32_t start = highest + 1;
            if (kind == DB_GEN_RASTER_IDS)
                start = larger_unsigned(static_cast<uint32_t>(start),
                                        static_cast<uint32_t>(column->minimum_id));
            rc = db_generator_create(s->ctx, kind, &reg, start);
            if (rc == 0 || rc == VX_TABLE_EXISTS)
                rc = db_generator_get_ids(s->ctx, kind, proc, 1, id, &obtained);
            /* made inside the connection's held commits (a raster load after the column was
               emptied): until they commit only the main session sees the generator */
            if (rc == VX_TABLE_NOT_FOUND && s->ctx->commits_held)
                rc = db_generator_get_ids_in_main(s->ctx, kind, proc, 1, id, &obtained);
        } else if (rc == 0) {
            // A negative value from the callback is treated as its failure code. Like any other
            // failure after the generator was found missing, it ends in the message below and the
            // result -1.
            rc = highest;
        }
    }
    if (rc == 0)
        return 0;
    VXS_print_debug(stderr,
                    kind == DB_GEN_RASTER_IDS
                        ? "No raster id sequence exists for rastercolumn %s.%s.%s (%d).\n"
                        : "No raster band id sequence exists for rastercolumn %s.%s.%s (%d).\n",
                    column->owner, column->table_name, column->raster_column,
                    column->rastercolumn_id);
    return -1;
}

int raster_clear(SM_SERVER* s, const VX_RASCOLINFO* column, int32_t kind)
{
    if (s == nullptr || column == nullptr)
        return VX_INVALID_POINTER;
    REGISTRATION reg{};
    const int rc = SM_registration_find(s, column->database_name, column->owner,
                                        column->table_name, &reg);
    if (rc != 0)
        return rc;
    // Dropping the generator is left to the table's owner. For anybody else the call succeeds
    // without changing anything.
    if (!current_user_owns(s->ctx, reg.owner))
        return 0;
    return db_generator_drop(s->ctx, kind, reg.registration_id);
}

/* ---- lists of registrations ---- */

uint32_t list_bytes(int32_t records)
{
    // Lists are allocated with room for one record more than they hold, so 3 records take the
    // space of 4. Allocation and release must both compute the size here from the same count,
    // because VXS_buffer_free is told the length.
    return static_cast<uint32_t>(records + 1) * static_cast<uint32_t>(sizeof(REGISTRATION));
}

/* A list of exactly kept + 1 records holding the first kept of buffer (which is freed). */
int shrink_list(REGISTRATION* buffer, int32_t allocated, int32_t kept, REGISTRATION** list)
{
    *list = nullptr;
    // The function takes over the buffer: it either frees it or hands it on as the list. With
    // nothing kept the list stays null and the result is still 0.
    if (kept == 0) {
        VXS_buffer_free(buffer, list_bytes(allocated));
        return 0;
    }
    if (kept == allocated) {
        *list = buffer;
        return 0;
    }
    // The caller will free the list with the size that belongs to the kept count, so a partly
    // filled buffer cannot be handed over as it is. The records are copied into a list of the
    // right size, and the old buffer is freed even when that allocation fails.
    auto* smaller = static_cast<REGISTRATION*>(VXS_buffer_alloc(list_bytes(kept)));
    if (smaller != nullptr)
        std::memcpy(smaller, buffer, sizeof(REGISTRATION) * static_cast<size_t>(kept));
    VXS_buffer_free(buffer, list_bytes(allocated));
    if (smaller == nullptr)
        return VX_OUT_OF_SVMEM;
    *list = smaller;
    return 0;
}

int32_t count_set_bits(const VXS_Bitmap* bits)
{
    // Bit i lives in word i / 32 at position i % 32, so bit 37 is position 5 of word 1. Bits of
    // the last word beyond num_bits are not looked at.
    int32_t n = 0;
    for (int32_t i = 0; i < bits->num_bits; ++i)
        if ((bits->words[i / 32] >> (i % 32)) & 1u)
            ++n;
    return n;
}

int count_rows(DB_CONTEXT* ctx, void (*table_name)(DB_CONTEXT*, char*), int32_t* count)
{
    char table[DB_NAME_TEXT_SIZE] = {};
    table_name(ctx, table);
    const std::string sql = std::string("select count(*) from ") + table;
    *count = 0;
    return db_select_int(ctx, sql.c_str(), count);
}

/* ---- counters ---- */

int32_t info_count(DB_CONTEXT* ctx, void (*table_name)(DB_CONTEXT*, char*))
{
    // A count that cannot be read is reported as 0, so the caller cannot tell it from an empty
    // table.
    int32_t n = 0;
    return count_rows(ctx, table_name, &n) == 0 ? n : 0;
}

int32_t info_max(DB_CONTEXT* ctx, const char* column, void (*table_name)(DB_CONTEXT*, char*))
{
    char table[DB_NAME_TEXT_SIZE] = {};
    table_name(ctx, table);
    const std::string sql = std::string("select max(") + column + ") from " + table;
    int32_t n = 0;
    return db_select_int(ctx, sql.c_str(), &n) == 0 ? n : 0;
}

// Takes one id from the generator for good, so two calls in a row do not give the same answer. A
// failure gives -1 rather than the generator's code.
int32_t info_take(DB_CONTEXT* ctx, int32_t kind)
{
    char proc[DB_NAME_TEXT_SIZE] = {};
    db_get_primary_oid_procedure_name(ctx, proc);
    int32_t first = 0;
    return db_generator_get_ids(ctx, kind, proc, 1, &first, nullptr) == 0 ? first : -1;
}

// The default state is that of the version called DEFAULT which belongs to the admin user. If
// either the user or the version cannot be read, the answer is 0.
int32_t info_default_state(DB_CONTEXT* ctx)
{
    char admin[DB_NAME_BUFFER] = {};
    if (DB_instance_get_admin_user(ctx, admin) != 0)
        return 0;
    VERSION v{};
    return DB_version_get_by_name(ctx, admin, "DEFAULT", &v) == 0 ? v.state_id : 0;
}

}  // namespace

/* ==== the handle's bookkeeping ==== */

int db_is_blank_string(const char* text)
{
    // Null and empty text count as blank. Only space, tab, line feed and carriage return are
    // skipped, so a form feed, for example, makes the text not blank.
    if (text == nullptr)
        return 1;
    for (; *text != '\0'; ++text)
        if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r')
            return 0;
    return 1;
}

/* ==== handle ==== */

int SM_master_create(DB_CONTEXT* ctx, const char* service, const char* /*tmp_dir*/,
                     int32_t /*connections*/, int32_t /*locks*/, int32_t /*state_locks*/,
                     int32_t /*table_locks*/, int32_t /*layers*/, int32_t /*registrations*/,
                     int32_t /*raster_columns*/, int32_t /*object_locks*/,
                     const char* /*text*/, SM_SERVER** out)
{
    // The result is cleared before anything can fail, so a caller that ignores the return code
    // finds null and not an old pointer.
    if (out == nullptr)
        return VX_INVALID_POINTER;
    *out = nullptr;
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    auto* s = static_cast<SM_SERVER*>(std::calloc(1, sizeof(SM_SERVER)));
    if (s == nullptr)
        return VX_OUT_OF_SVMEM;
    // The handle borrows the context. Neither SM_master_destroy nor SM_server_close closes it, so
    // it has to stay open for as long as the handle is in use. This handle draws no connection id
    // and keeps zyl_id 0.
    s->ctx = ctx;
    s->process_id = static_cast<int32_t>(getpid());
    s->last_stats_write = now_seconds();
    // The shared tables come before the mutex, so a failure in the database leaves no mutex behind
    // to be closed.
    const int rc = db_guard([&]() { return db_shared_state_create(ctx); });
    if (rc != 0) {
        std::free(s);
        return rc;
    }
    build_mutex_name(service, s->mutex_name);
    if (PL_named_mutex_create(s->mutex_name, &s->mutex) != 0) {
        std::fprintf(stderr, "Unable to create shared mutex.\n");
        std::free(s);
        return VX_MAX_MUTEXES_EXCEEDED;
    }
    *out = s;
    return 0;
}

void SM_master_destroy(SM_SERVER* server)
{
    if (server == nullptr)
        return;
    // The purge needs the context, so it runs before the handle is taken apart. Its result is
    // ignored because the destruction goes on regardless.
    db_guard([&]() { return db_purge_processes(server->ctx); });
    PL_named_mutex_close(server->mutex);
    std::free(server);
}

int SM_server_open(DB_CONTEXT* ctx, const char* service, const char* /*tmp_dir*/,
                   int32_t direct_connect, CODEPAGE_HANDLE* /*codepage*/, SM_SERVER** out)
{
    if (out == nullptr)
        return VX_INVALID_POINTER;
    *out = nullptr;
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    auto* s = static_cast<SM_SERVER*>(std::calloc(1, sizeof(SM_SERVER)));
    if (s == nullptr)
        return VX_OUT_OF_SVMEM;
    s->ctx = ctx;
    s->process_id = static_cast<int32_t>(getpid());
    s->last_stats_write = now_seconds();
    s->stats_interval = sm_procstats_interval(std::getenv("ZYLPROCSTATS"), -1);
    s->direct_connect = direct_connect;
    s->layer_stamp.stamp = s->registry_stamp.stamp = s->states_stamp.stamp = 1;

    // From here on the shared session holds the liveness lock of the new id. Later failures in
    // this function have to give it up again, while a failure of the draw itself has only the
    // handle to free.
    const int32_t id = draw_live_id(ctx);
    if (id < 0) {
        std::free(s);
        return id;
    }
    s->zyl_id = id;
    s->own_pinfo.zyl_id = id; /* the close writes this row even if nobody looked it up */
    s->own_pinfo.server_id = s->process_id;
    build_mutex_name(service, s->mutex_name);
    // A direct connection opens no mutex and keeps a null pointer, so SM_shared_mutex_lock and
    // SM_shared_mutex_unlock answer -1 for it and SM_shared_mutex_exists answers 0.
    if (!direct_connect && PL_named_mutex_open(s->mutex_name, &s->mutex) != 0) {
        std::fprintf(stderr, "Unable to open shared mutex.\n");
        // The shared session belongs to the context and lives on after this failure. Without the
        // release it would keep the key, and the id would look alive although no handle uses it.
        liveness_release(ctx, id);
        std::free(s);
        return VX_MAX_MUTEXES_EXCEEDED;
    }
    *out = s;
    return 0;
}

void SM_server_close(SM_SERVER* server)
{
    if (server == nullptr)
        return;
    SM_SERVER* s = server;
    db_guard([&]() {
        // Unused ids go back while the handle and its context are still whole. The block and cache
        // entries hold the numbers to return, so this has to come before the lists are freed.
        drop_fid_blocks(s);
        drop_registration_cache(s);
        SM_locks_delete_user(s, s->zyl_id);
        SM_state_locks_delete_user(s, s->zyl_id);
        SM_table_locks_delete_user(s, s->zyl_id);
        SM_object_locks_delete_user(s, s->zyl_id);
        if (s->stats_interval >= 0 || !s->direct_connect) {
            // Clearing both values keeps the statistics interval from holding back this last write
            // of the handle's own process row.
            s->last_stats_write = 0;
            s->stats_interval = 0;
            SM_pinfo_update(s, &s->own_pinfo);
        }
        if (s->direct_connect)
            SM_pinfo_delete(s, s->zyl_id);
        // The liveness lock goes after the lock rows and the process row have been dealt with.
        // live_holders judges other rows by it, so giving it up earlier would make this connection
        // look dead while its rows are still being removed.
        liveness_release(s->ctx, s->zyl_id);
        return 0;
    });
    // When the block above ran to its end both lists are empty and these two calls do nothing. If
    // it stopped early, they free what is left without asking the database.
    free_list(&s->fid_blocks);
    free_list(&s->registrations);
    sm_state_lock_list_free(&s->state_locks);
    DBS_scan_close(&s->pinfo_scan);
    DBS_scan_close(&s->layer_lock_scan);
    DBS_scan_close(&s->state_lock_scan);
    DBS_scan_close(&s->table_lock_scan);
    DBS_scan_close(&s->object_lock_scan);
    PL_named_mutex_close(s->mutex);
    std::free(s);
}

// This way of opening is not provided. The result pointer is still cleared when there is one, so
// the caller does not keep an old value.
int SM_local_server_open(DB_CONTEXT*, const char*, const char*, int32_t, CODEPAGE_HANDLE*,
                         SM_SERVER** out)
{
    if (out != nullptr)
        *out = nullptr;
    return VX_NOT_IMPLEMENTED;
}

int SM_convert(DB_CONTEXT* ctx, int32_t instance)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() { return db_upgrade_convert(ctx, instance); });
}

int32_t SM_shared_info(SM_SERVER* server, int32_t item)
{
    if (server == nullptr)
        return 0;
    DB_CONTEXT* ctx = server->ctx;
    return db_guard([&]() -> int32_t {
        // Most items just read a count, a maximum or a constant, but items 15 to 18 and 22 to 24
        // take an id from a generator, so asking for them changes the database. Several item
        // numbers share one answer, such as 3 and 4 for the layer locks. Numbers not listed, 11
        // among them, give 0, the same as a null server.
        switch (item) {
        case 1: case 2: return info_count(ctx, db_process_information_table_name);
        case 3: case 4: return info_count(ctx, db_layer_locks_table_name);
        case 5: return info_count(ctx, db_layers_table_name);
        case 6: return info_max(ctx, "layer_id", db_layers_table_name);
        case 7: return info_count(ctx, db_table_registry_table_name);
        case 8: return info_max(ctx, "registration_id", db_table_registry_table_name);
        case 9: case 10: return info_count(ctx, db_state_locks_table_name);
        case 12: return info_max(ctx, "rastercolumn_id", db_raster_columns_table_name);
        case 13: case 14: return info_count(ctx, db_table_locks_table_name);
        case 15: return info_take(ctx, DB_GEN_STATES);
        case 16: return info_take(ctx, DB_GEN_METADATA);
        case 17: return info_take(ctx, DB_GEN_LOCATORS);
        case 18: return info_take(ctx, DB_GEN_VERSIONS);
        case 19: case 20: return info_count(ctx, db_object_locks_table_name);
        case 21: return info_default_state(ctx);
        case 22: return info_take(ctx, DB_GEN_LAYERS);
        case 23: return info_take(ctx, DB_GEN_REGISTERED_TABLES);
        case 24: return info_take(ctx, DB_GEN_RASTER_COLUMNS);
        case 25: case 26: case 27: case 29: return 2;
        case 28: return server->zyl_id;
        default: return 0;
        }
    });
}

/* ==== process information ==== */

int SM_pinfo_add(SM_SERVER* server, int32_t zyl_id)
{
    if (server == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() {
        return DBS_insert_pinfo(server->ctx, zyl_id, server->process_id, server->direct_connect);
    });
}

SM_PINFO* SM_pinfo_find(SM_SERVER* server, int32_t zyl_id)
{
    if (server == nullptr)
        return nullptr;
    // The row is read into the handle and the pointer returned is to that storage, so the caller
    // must not free it. A row of another connection stays valid until the next look-up that writes
    // other_pinfo, including SM_pinfo_find_by_server.
    SM_PINFO* target = zyl_id == server->zyl_id ? &server->own_pinfo : &server->other_pinfo;
    const int rc = db_guard([&]() { return DBS_pinfo_find(server->ctx, zyl_id, target); });
    return rc == 0 ? target : nullptr;
}

SM_PINFO* SM_pinfo_find_by_server(SM_SERVER* server, int32_t process_id)
{
    if (server == nullptr)
        return nullptr;
    const int rc = db_guard(
        [&]() { return DBS_pinfo_find_by_server(server->ctx, process_id, &server->other_pinfo); });
    return rc == 0 ? &server->other_pinfo : nullptr;
}

int SM_pinfo_scan(SM_SERVER* server, int32_t operation, SM_PINFO* out)
{
    if (server == nullptr)
        return VX_INVALID_POINTER;
    // The position of the scan is kept in the handle between calls, so a handle can run one such
    // scan at a time. SM_server_close closes a scan that was left open.
    return db_guard(
        [&]() { return DBS_select_pinfo(server->ctx, operation, out, &server->pinfo_scan); });
}

int SM_pinfo_update(SM_SERVER* server, SM_PINFO* pinfo)
{
    if (server == nullptr)
        return VX_INVALID_POINTER;
    // A write that is not yet due is skipped and reported as success, so callers may call this
    // often without causing a statement each time. The time of the last write is passed by pointer
    // for the check to maintain.
    if (pinfo == nullptr ||
        !sm_procstats_write_due(server->stats_interval, &server->last_stats_write, now_seconds()))
        return 0;
    return db_guard([&]() { return DBS_pinfo_update(server->ctx, pinfo); });
}

int SM_pinfo_delete(SM_SERVER* server, int32_t zyl_id)
{
    if (server == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() { return DBS_delete_pinfo(server->ctx, zyl_id); });
}

/* ==== layer locks ==== */

int SM_lock_add(SM_SERVER* server, int32_t layer_id, int32_t lock_type, ENVELOPE area)
{
    return db_guard(
        [&]() { return sm_layer_lock_add(locks_of(server), layer_id, lock_type, area); });
}

int SM_autolock_add(SM_SERVER* server, int32_t layer_id, ENVELOPE area)
{
    // An automatic lock is an ordinary layer lock of type 4, so it takes the same path as the
    // others. Removal tells them apart by the last argument instead: 0 in SM_lock_delete, 1 in
    // SM_autolock_delete.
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
    // State locks exist as rows and in the handle's own list, so the list is emptied along with
    // the rows. This call does not go through locks_of like its siblings for the other lock kinds,
    // which is why it tests for a null server itself.
    db_guard([&]() { return DBS_delete_state_locks_by_zyl_id(server->ctx, zyl_id); });
    sm_state_lock_list_free(&server->state_locks);
}

int SM_state_locks_display_used(SM_SERVER* server, SM_STATE_LOCK_VISIT callback)
{
    return db_guard([&]() { return sm_state_locks_display_used(locks_of(server), callback); });
}

void SM_state_lock_display(const SM_STATE_LOCK* lock, FILE* file, int32_t index, int32_t /*unused*/)
{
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
    sm_object_lock_print(lock, file, index);
}

/* ==== instance mutex ==== */

int SM_shared_mutex_lock(SM_SERVER* server)
{
    if (server == nullptr || server->mutex == nullptr)
        return -1;
    // Any failure of the mutex is reduced to -1, the same answer as for a handle that has no
    // mutex, so callers have just two results to handle.
    return PL_named_mutex_lock(server->mutex) == 0 ? 0 : -1;
}

int SM_shared_mutex_unlock(SM_SERVER* server)
{
    if (server == nullptr || server->mutex == nullptr)
        return -1;
    return PL_named_mutex_unlock(server->mutex) == 0 ? 0 : -1;
}

int32_t SM_shared_mutex_exists(const SM_SERVER* server)
{
    return server != nullptr && server->mutex != nullptr ? 1 : 0;
}

/* ==== entry points without work on this back end ==== */

namespace {

/* They still tell a missing handle from a live one. */
int no_work(const SM_SERVER* server)
{
    return server == nullptr ? VX_INVALID_POINTER : 0;
}

}  // namespace

// The values these calls would set or give back are not kept in the handle. Ids of states, layers,
// registrations and the like come from database generators, and the default state is read from the
// version table, so the arguments are ignored.
int SM_next_state_id_set(SM_SERVER* server, int32_t) { return no_work(server); }
int SM_next_metadata_id_set(SM_SERVER* server, int32_t) { return no_work(server); }
int SM_next_locator_id_set(SM_SERVER* server, int32_t) { return no_work(server); }
int SM_next_version_id_set(SM_SERVER* server, int32_t) { return no_work(server); }
int SM_default_state_id_set(SM_SERVER* server, int32_t) { return no_work(server); }
int SM_available_layer_ids_set(SM_SERVER* server, int32_t) { return no_work(server); }
int SM_return_layer_id(SM_SERVER* server, int32_t) { return no_work(server); }
int SM_available_rastercolumn_ids_set(SM_SERVER* server, int32_t) { return no_work(server); }
int SM_return_rastercolumn_id(SM_SERVER* server, int32_t) { return no_work(server); }
int SM_return_registration_id(SM_SERVER* server, int32_t) { return no_work(server); }
int SM_raster_return_id(SM_SERVER* server, const VX_RASCOLINFO*, int32_t)
{
    return no_work(server);
}
int SM_rasterband_return_id(SM_SERVER* server, const VX_RASCOLINFO*, int32_t)
{
    return no_work(server);
}

/* ==== feature ids ==== */

int32_t SM_layer_get_fid_range(SM_SERVER* server, int32_t layer_id, int32_t count)
{
    if (server == nullptr)
        return VX_INVALID_POINTER;
    // Ranges are not served: the result can carry a single id, and a count above 1 is refused
    // before any id is taken.
    if (count > 1) {
        VXS_print_debug(stderr, "Attempting to obtain %d ids from layer %u.\n", count,
                        static_cast<unsigned>(layer_id));
        return VX_NOT_IMPLEMENTED;
    }
    if (count < 0) {
        drop_fid_block(server, layer_id); /* forgotten, nothing taken */
        return 0;
    }
    SM_FID_BLOCK* block = find_fid_block(server, layer_id);
    // While the block has ids no statement is run. With next_id 1001 and 99 ids left, a count of 0
    // answers 1001 and changes nothing, and a count of 1 answers 1001 and leaves 98 ids from 1002
    // on.
    if (block != nullptr && block->ids_left > 0) {
        if (count == 0)
            return block->next_id;
        --block->ids_left;
        return block->next_id++;
    }
    return db_guard([&]() -> int32_t {
        FidSource src;
        REGISTRATION reg{};
        // A used-up block still knows the database, owner and registration of its layer. Taking
        // them from there saves the look-ups of the layer and the registration each time a new
        // block is fetched.
        if (block != nullptr && block->registration_id > 0 && block->owner[0] != '\0') {
            std::snprintf(src.database, sizeof src.database, "%s", block->database_name);
            std::snprintf(src.owner, sizeof src.owner, "%s", block->owner);
            src.registration_id = block->registration_id;
        } else {
            const int rc = resolve_fid_source(server, layer_id, &src, &reg);
            if (rc != 0)
                return rc;
        }
        char proc[DB_NAME_TEXT_SIZE] = {};
        db_get_ids_procedure_name(src.database, src.owner, src.registration_id, proc);
        // A mere question asks the generator for no ids, while a real request fetches a whole
        // block so that the following calls can be answered from memory.
        const int32_t wanted = count == 0 ? 0 : DB_GENERATOR_BLOCK;
        int32_t first = 0, obtained = 0;
        int rc = db_generator_get_ids(server->ctx, DB_GEN_FEATURE_IDS, proc, wanted, &first,
                                      &obtained);
        // The generator is created on demand and asked once more under the same procedure name.
        // This happens for a count of 0 too, so even a question can create the generator when the
        // user owns the layer.
        if (rc == VX_TABLE_NOT_FOUND) {
            rc = create_fid_generator(server, layer_id, src);
            if (rc == 0)
                rc = db_generator_get_ids(server->ctx, DB_GEN_FEATURE_IDS, proc, wanted, &first,
                                          &obtained);
        }
        if (rc != 0)
            return rc;
        // A block is kept only when an id was really taken. After a count of 0 the reported id
        // still belongs to the generator, and storing it would let this handle give out ids that
        // it never obtained.
        if (count == 1 && first > 0)
            keep_fid_block(server, find_fid_block(server, layer_id), layer_id, src, first,
                           obtained);
        return first;
    });
}

int SM_layer_set_fid_start(SM_SERVER* server, int32_t layer_id, SM_MAX_FID_CALLBACK callback,
                           void* data)
{
    if (server == nullptr)
        return VX_INVALID_POINTER;
    // A block for the layer can only have come from its generator, so the generator exists and no
    // start needs to be set.
    if (find_fid_block(server, layer_id) != nullptr)
        return 0;
    return db_guard([&]() -> int {
        LAYER* layer = nullptr;
        int rc = DB_layer_get_info(server->ctx, nullptr, layer_id, &layer);
        if (rc != 0)
            return rc;
        REGISTRATION reg{};
        rc = SM_registration_find(server, layer->database_name, layer->owner, layer->table_name,
                                  &reg);
        if (rc != 0)
            return rc;
        char proc[DB_NAME_TEXT_SIZE] = {};
        get_procedure(reg, proc);
        // An existing generator is never moved by this call. A missing one is created only by the
        // owner, and for other users the call succeeds and leaves it missing.
        if (db_generator_exists(server->ctx, DB_GEN_FEATURE_IDS, proc))
            return 0;
        if (!current_user_owns(server->ctx, reg.owner))
            return 0;
        // The caller's callback has precedence over the query for the highest feature id. A
        // negative answer is passed back as an error code, and otherwise the generator starts one
        // above it: a highest id of 0 gives a start of 1.
        int32_t highest = 0;
        if (callback != nullptr)
            highest = callback(data, layer_id);
        else if ((rc = DB_layer_get_max_fid(server->ctx, layer_id, &highest)) != 0)
            return rc;
        if (highest < 0)
            return highest;
        rc = db_generator_create(server->ctx, DB_GEN_FEATURE_IDS, &reg, highest + 1);
        if (rc == VX_TABLE_EXISTS)
            return 0;
        return rc == VX_COLUMN_NOT_FOUND ? VX_TABLE_EXISTS : rc;
    });
}

int SM_layer_clear_fids(SM_SERVER* server, int32_t layer_id)
{
    if (server == nullptr)
        return VX_INVALID_POINTER;
    // The remaining ids of the block are not returned, since the generator they came from is about
    // to be dropped. Keeping the block would go on handing out ids from before the clearing.
    drop_fid_block(server, layer_id);
    return db_guard([&]() -> int {
        // The layer stamp is moved before ownership is tested, so it changes even when the user
        // may not drop the generator.
        int rc = SM_layer_touch(server, layer_id);
        if (rc != 0)
            return rc;
        LAYER* layer = nullptr;
        rc = DB_layer_get_info(server->ctx, nullptr, layer_id, &layer);
        if (rc != 0)
            return rc;
        if (!current_user_owns(server->ctx, layer->owner))
            return 0;
        REGISTRATION reg{};
        rc = SM_registration_find(server, layer->database_name, layer->owner, layer->table_name,
                                  &reg);
        if (rc != 0)
            return rc;
        return db_generator_drop(server->ctx, DB_GEN_FEATURE_IDS, reg.registration_id);
    });
}

/* ==== raster ids ==== */

int SM_raster_get_id(SM_SERVER* server, const VX_RASCOLINFO* column,
                     SM_MAX_RASTER_ID_CALLBACK callback, void* data, int32_t* id)
{
    if (server == nullptr)
        return VX_INVALID_POINTER;
    return db_guard(
        [&]() { return raster_id(server, column, callback, data, id, DB_GEN_RASTER_IDS); });
}

int SM_rasterband_get_id(SM_SERVER* server, const VX_RASCOLINFO* column,
                         SM_MAX_RASTER_ID_CALLBACK callback, void* data, int32_t* id)
{
    if (server == nullptr)
        return VX_INVALID_POINTER;
    return db_guard(
        [&]() { return raster_id(server, column, callback, data, id, DB_GEN_RASTERBAND_IDS); });
}

int SM_raster_clear_ids(SM_SERVER* server, const VX_RASCOLINFO* column)
{
    if (server == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() { return raster_clear(server, column, DB_GEN_RASTER_IDS); });
}

int SM_rasterband_clear_ids(SM_SERVER* server, const VX_RASCOLINFO* column)
{
    if (server == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() { return raster_clear(server, column, DB_GEN_RASTERBAND_IDS); });
}

/* ==== registrations ==== */

int SM_shared_registration_get(SM_SERVER* server, int32_t registration_id, REGISTRATION* out)
{
    if (server == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        // The registry's stamp is checked before the cache is trusted, and a moved stamp empties
        // the cache. A pointer to an entry that was found before a call of this function or of
        // SM_registration_find may therefore be dangling afterwards and has to be looked up again.
        SM_registration_time_last_modified(server, 0);
        if (const SM_REGISTRATION_ENTRY* e = find_registration(server, registration_id)) {
            *out = e->registration;
            return 0;
        }
        REGISTRATION r{};
        const int rc = db_registration_get_by_id(server->ctx, registration_id, &r);
        if (rc != 0)
            return rc;
        // The record is copied into the cache and into the caller's storage separately, so the
        // caller may change its copy without touching the cached one. If caching fails for lack of
        // memory the call still succeeds.
        cache_registration(server, r);
        *out = r;
        return 0;
    });
}

int SM_registration_find(SM_SERVER* server, const char* database, const char* owner,
                         const char* table, REGISTRATION* out)
{
    if (server == nullptr || owner == nullptr || table == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    // A missing database name is treated as empty text, so that the comparison, the remembered
    // absence and the full table name below work on the same value.
    const char* db = database != nullptr ? database : "";
    return db_guard([&]() -> int {
        SM_registration_time_last_modified(server, 0);
        if (const SM_REGISTRATION_ENTRY* e = find_registration_by_name(server, db, owner, table)) {
            // A remembered absence answers without a query. It lasts until the registry's stamp
            // moves or this handle touches the registry, since both empty the cache.
            if (e->registration.registration_id == 0)
                return VX_TABLE_NOT_REGISTERED; /* not registered when last asked */
            *out = e->registration;
        } else {
            char name[DB_NAME_TEXT_SIZE] = {};
            DB_table_make_name(db, owner, table, name);
            REGISTRATION r{};
            const int rc = db_registration_get_by_name(server->ctx, name, &r);
            // Just the clear answer that the table is not registered is remembered. Other failures
            // may pass, so the next call asks the database again.
            if (rc == VX_TABLE_NOT_REGISTERED)
                cache_absence(server, db, owner, table);
            if (rc != 0)
                return rc;
            cache_registration(server, r);
            *out = r;
        }
        // The privileges field of the caller's copy carries the registry stamp under which the
        // record was found. The cached record keeps its own value, so this has to be set after the
        // copy on both paths.
        out->privileges = server->registry_stamp.stamp;
        return 0;
    });
}

int SM_shared_registration_set(SM_SERVER* server, int32_t /*registration_id*/,
                               const REGISTRATION* registration)
{
    if (server == nullptr || registration == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        int rc = 0;
        // This does not write the registration itself. It brings the generators in line with the
        // given record, first the row ids and then the raster ids, and moves the stamp only when
        // both succeeded.
        if (registration->object_flags & kFlagRowidsBySystem)
            rc = align_rowid_generator(server, *registration);
        if (rc == 0 && (registration->object_flags & kFlagRasterColumn))
            rc = align_raster_generators(server, *registration);
        if (rc != 0)
            return rc;
        return SM_shared_registration_touch(server, 0);
    });
}

int SM_shared_registration_clear(SM_SERVER* server, int32_t registration_id)
{
    if (server == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        REGISTRATION r{};
        int rc = SM_shared_registration_get(server, registration_id, &r);
        if (rc != 0)
            return rc;
        // The row id generator is dropped only by the table's owner, and only when the system
        // keeps the row ids. The stamp is moved in either case, so cached copies of the
        // registration are given up everywhere the stamp is followed.
        if ((r.object_flags & kFlagRowidsBySystem) && current_user_owns(server->ctx, r.owner)) {
            rc = db_generator_drop(server->ctx, DB_GEN_ROW_IDS, registration_id);
            if (rc != 0)
                return rc;
        }
        return SM_shared_registration_touch(server, registration_id);
    });
}

int SM_shared_registration_touch(SM_SERVER* server, int32_t /*unused*/)
{
    if (server == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() {
        // This handle's cache goes at once, together with its unused row ids, and does not wait
        // for the stamp to be read again. The stamp that follows is how other servers learn that
        // their caches are out of date.
        drop_registration_cache(server);
        return stamp_touch(server, &server->registry_stamp, db_table_registry_table_name,
                           now_seconds());
    });
}

int SM_shared_registration_operate(SM_SERVER* server, int32_t registration_id,
                                   SM_REGISTRATION_CALLBACK callback, void* data)
{
    if (server == nullptr || callback == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        REGISTRATION r{};
        int rc = SM_shared_registration_get(server, registration_id, &r);
        if (rc != 0)
            return rc;
        // For tables whose row ids the system does not keep the callback sees 0. For the others it
        // sees the next id, which is asked for without being taken.
        uint32_t next_rowid = 0;
        if (r.object_flags & kFlagRowidsBySystem) {
            int32_t next = 0;
            rc = generator_next(server->ctx, DB_GEN_ROW_IDS, r, &next);
            if (rc != 0)
                return rc;
            next_rowid = static_cast<uint32_t>(next);
        }
        // The callback works on a copy, and a byte comparison with the original decides whether
        // anything has to follow. An unchanged record costs no alignment and leaves the stamp
        // alone. A callback that returns an error ends the call before the comparison.
        REGISTRATION copy = r;
        rc = callback(data, &copy, &next_rowid);
        if (rc != 0)
            return rc;
        if (std::memcmp(&copy, &r, sizeof r) != 0)
            return SM_shared_registration_set(server, registration_id, &copy);
        return 0;
    });
}

int32_t SM_registration_time_last_modified(SM_SERVER* server, int32_t /*unused*/)
{
    if (server == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int32_t {
        // The flag needs a start value because stamp_get leaves it alone when flagging is off.
        int moved = 0;
        const int32_t stamp =
            stamp_get(server, &server->registry_stamp, db_table_registry_table_name, &moved);
        // The cache is valid for one value of the stamp, so a change by any server empties it
        // here. This is what bounds the life of registrations and remembered absences in the
        // handle.
        if (moved)
            drop_registration_cache(server);
        return stamp;
    });
}

int SM_registration_get_rowid_range(SM_SERVER* server, int32_t registration_id, uint32_t count,
                                    void* /*max_rowid_callback*/, void* /*callback_data*/,
                                    uint32_t* first, uint32_t* n)
{
    if (server == nullptr || first == nullptr || n == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        // Ids already held are used first and need no statement. The entry found here is
        // deliberately not kept beyond this test, because SM_shared_registration_get below may
        // empty the cache and free it.
        if (SM_REGISTRATION_ENTRY* e = find_registration(server, registration_id))
            if (sm_rowid_range_take(e, count, first, n))
                return 0;
        REGISTRATION r{};
        int rc = SM_shared_registration_get(server, registration_id, &r);
        if (rc != 0)
            return rc;
        // At least a whole block is fetched, so small requests leave a rest for later calls. The
        // generator works with signed counts, and a request that does not fit is refused before it
        // is converted.
        const uint32_t wanted = std::max<uint32_t>(count, DB_GENERATOR_BLOCK);
        if (wanted > static_cast<uint32_t>(INT32_MAX))
            return VX_INVALID_PARAM_VALUE;
        char proc[DB_NAME_TEXT_SIZE] = {};
        get_procedure(r, proc);
        int32_t got_first = 0, obtained = 0;
        rc = db_generator_get_ids(server->ctx, DB_GEN_ROW_IDS, proc,
                                  static_cast<int32_t>(wanted), &got_first, &obtained);
        if (rc != 0)
            return rc;
        *first = static_cast<uint32_t>(got_first);
        const uint32_t got = static_cast<uint32_t>(std::max(obtained, 0));
        // The generator may give fewer ids than were asked for. The caller then gets what there
        // is, so it has to read n and must not assume that it received count ids.
        if (got <= count) {
            *n = got;
            return 0;
        }
        *n = count;
        // Of 100 ids from 500 on, a caller asking for 10 gets 500 to 509, and the rest is 90 ids
        // from 510 on.
        const uint32_t rest_first = *first + count, rest_n = got - count;
        SM_REGISTRATION_ENTRY* e = find_registration(server, registration_id);
        // An entry can hold just one range, so the rest is stored only when none is held yet.
        // Overwriting a held range would lose its ids.
        if (e != nullptr && !e->range_held) {
            e->range_held = 1;
            e->next_rowid = rest_first;
            e->ids_left = rest_n;
        } else {
            /* no entry to keep them in: they go straight back */
            char ret[DB_NAME_TEXT_SIZE] = {};
            return_procedure(r, ret);
            db_generator_return_ids(server->ctx, DB_GEN_ROW_IDS, ret,
                                    static_cast<int32_t>(rest_n),
                                    static_cast<int32_t>(rest_first));
        }
        return 0;
    });
}

int SM_registration_return_rowid_range(SM_SERVER* server, int32_t registration_id,
                                       uint32_t first, uint32_t n)
{
    if (server == nullptr)
        return VX_INVALID_POINTER;
    if (n == 0)
        return 0;
    return db_guard([&]() -> int {
        uint32_t give_first = first, give_n = n;
        REGISTRATION r{};
        if (SM_REGISTRATION_ENTRY* e = find_registration(server, registration_id)) {
            // The entry is offered the ids first, so that they can be handed out again without a
            // trip to the generator. A false result means nothing has to go back. Otherwise
            // give_first and give_n tell what does, and that may differ from the range passed in.
            if (!sm_rowid_range_join(e, first, n, &give_first, &give_n))
                return 0;
            r = e->registration;
        } else {
            const int rc = SM_shared_registration_get(server, registration_id, &r);
            if (rc != 0)
                return rc;
        }
        char proc[DB_NAME_TEXT_SIZE] = {};
        return_procedure(r, proc);
        return db_generator_return_ids(server->ctx, DB_GEN_ROW_IDS, proc,
                                       static_cast<int32_t>(give_n),
                                       static_cast<int32_t>(give_first));
    });
}

int SM_registration_get_list(SM_SERVER* server, VXS_Bitmap* ids, REGISTRATION** list,
                             int32_t* count)
{
    if (server == nullptr || list == nullptr || count == nullptr)
        return VX_INVALID_POINTER;
    *list = nullptr;
    return db_guard([&]() -> int {
        int32_t total = 0;
        if (ids == nullptr) {
            const int rc = count_rows(server->ctx, db_table_registry_table_name, &total);
            if (rc != 0)
                return rc;
        } else {
            // With a mask the number of set bits is the upper limit for the list. Some of those
            // ids may not be registered, so fewer records may be read, and shrink_list then cuts
            // the buffer down.
            total = count_set_bits(ids);
        }
        *count = 0;
        if (total <= 0)
            return 0;
        auto* buffer = static_cast<REGISTRATION*>(VXS_buffer_alloc(list_bytes(total)));
        if (buffer == nullptr)
            return VX_OUT_OF_SVMEM;
        int32_t read = 0;
        REGISTRATION scratch{};
        int rc = 0;
        for (int32_t start = 1;; start = 0) {
            // Rows can be added between the counting and the reading. Once the buffer is full,
            // further rows go into the scratch record, so the scan still runs to its end without
            // writing past the buffer.
            REGISTRATION* slot = read < total ? &buffer[read] : &scratch;
            rc = db_registration_list_by_mask(server->ctx, start, ids, slot);
            if (rc != 0)
                break;
            if (read < total)
                ++read;
        }
        if (rc != VX_STREAM_FINISHED) {
            *list = buffer; /* the caller frees it with the counted length */
            *count = total;
            return rc;
        }
        rc = shrink_list(buffer, total, read, list);
        *count = *list != nullptr ? read : 0;
        return rc;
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
        int32_t total = 0;
        int rc = count_rows(server->ctx, db_table_registry_table_name, &total);
        if (rc != 0)
            return rc;
        if (total <= 0)
            return 0;
        auto* buffer = static_cast<REGISTRATION*>(VXS_buffer_alloc(list_bytes(total)));
        if (buffer == nullptr)
            return VX_OUT_OF_SVMEM;
        int32_t kept = 0;
        REGISTRATION r{};
        for (int32_t start = 1;; start = 0) {
            rc = DB_registration_scan(server->ctx, start, &r);
            if (rc != 0)
                break;
            const uint32_t flags = static_cast<uint32_t>(r.object_flags) & mask;
            // With a mask of 0x42 and all set, a registration passes only if it has both bits.
            // With all at 0 it passes only if it has neither. One with just 0x2 fails both ways.
            const bool pass = all != 0 ? flags == mask : flags == 0;
            // The table may have grown since it was counted, so the number kept is held to the
            // size of the buffer while the scan goes on to its end.
            if (pass && kept < total)
                buffer[kept++] = r;
        }
        // A failed scan frees the buffer and leaves the caller with a null list and a count of 0.
        if (rc != VX_STREAM_FINISHED) {
            VXS_buffer_free(buffer, list_bytes(total));
            return rc;
        }
        rc = shrink_list(buffer, total, kept, list);
        *count = *list != nullptr ? kept : 0;
        return rc;
    });
}

/* ==== change stamps ==== */

int32_t SM_layer_get_time_last_modified(SM_SERVER* server, int32_t /*unused*/)
{
    if (server == nullptr)
        return VX_INVALID_POINTER;
    return db_guard(
        [&]() { return stamp_get(server, &server->layer_stamp, db_layers_table_name, nullptr); });
}

int SM_layer_touch(SM_SERVER* server, int32_t /*unused*/)
{
    if (server == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() {
        return stamp_touch(server, &server->layer_stamp, db_layers_table_name, now_seconds());
    });
}

void SM_layer_stamp_expire(SM_SERVER* server)
{
    if (server == nullptr)
        return;
    // Clearing the time of the last read makes the next question go to the table again. The stamp
    // value itself stays, so a change can still be noticed by comparison.
    server->layer_stamp.last_read = 0;
}

int SM_states_get_last_modified(SM_SERVER* server, int32_t* stamp)
{
    if (server == nullptr)
        return VX_INVALID_POINTER;
    const int32_t value = db_guard(
        [&]() { return stamp_get(server, &server->states_stamp, db_states_table_name, nullptr); });
    if (stamp != nullptr)
        *stamp = value;
    // The stamp is delivered through the pointer and the result is 0 for any server that is not
    // null. A null stamp is allowed and just refreshes the value held in the handle.
    return 0;
}

int SM_states_set_last_modified(SM_SERVER* server, int32_t time)
{
    if (server == nullptr)
        return VX_INVALID_POINTER;
    // The caller chooses the time that is written, whereas the touch calls for layers and
    // registrations write the current time.
    return db_guard(
        [&]() { return stamp_touch(server, &server->states_stamp, db_states_table_name, time); });
}

int SM_states_set_last_modified_in(SM_SERVER* server, DB_CONTEXT* ctx, int32_t time)
{
    if (server == nullptr || ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        // The setting that turns flagging off is honoured here as well, since this path does not
        // go through stamp_touch. The handle's own states stamp is not marked for a new read
        // either: SM_states_stamp_expire does that as a separate step.
        if (no_flagging())
            return 0;
        char table[DB_NAME_TEXT_SIZE] = {};
        db_states_table_name(ctx, table);
        return db_table_last_modified_set_in(ctx, table, time);
    });
}

void SM_states_stamp_expire(SM_SERVER* server)
{
    if (server != nullptr)
        server->states_stamp.last_read = 0;
}
