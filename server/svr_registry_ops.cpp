/*
 * server/svr_registry_ops.cpp
 *    Registration workers of the server: create, alter and delete registrations, the tables
 *    changed between two states, the dependent tables of one, and the row-id ranges of tables whose row ids the system keeps.
 *
 * INTERFACE ROUTINES
 *    S_registration_create, S_registration_alter, S_registration_delete,
 *    S_registration_get_difference_list, S_registration_get_dependent_tables, S_dependent_tables_free, S_rowids_get_range,
 *    S_rowids_return_range, S_rowids_ensure_range, S_registration_max_rowid,
 *    S_registration_set_next_rowid
 *
 * NOTES
 *    Multiversioning (flag 0x8) is switched by DB_registered_table_multiversion, one
 *    transaction of its own: a registration whose switch fails is neither stored nor changed.
 *    A failure to turn versioning off fails the alter before anything else changed.
 */
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "common/codepage.h"
#include "common/comp_ftr.h"
#include "db/interface/dbgetid.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dblayer_cache.h"
#include "db/interface/dbmisc_io.h"
#include "db/interface/dbmvtable_io.h"
#include "db/interface/dbname.h"
#include "db/interface/dbregistry_io.h"
#include "db/interface/dbregtable_io.h"
#include "db/interface/dbrowlock_io.h"
#include "db/interface/dbversions_io.h"
#include "db/interface/shared.h"
#include "server/svr_portmgr.h"
#include "server/svr_registry.h"
#include "server/svr_versions.h"
#include "vx_codes.h"

namespace {

// Creates, alters and deletes registrations, lists the tables changed between two states or
// dependent on one table, and hands out row-id ranges. Create and alter make their checks first,
// then change the database (row-id column, versioning, lock table), then store the record; when a
// later step fails they take back versioning and a lock table made on the way. A layer's update
// lock is held from before the lock table is made until the record is stored. Row-id ranges come
// from the shared state, which gets its figures through the callbacks defined here.
constexpr int32_t kUserRowIdColumn = 0x1;
constexpr int32_t kSystemRowIds = 0x2;
constexpr int32_t kLayer = 0x4;
constexpr int32_t kMultiversion = 0x8;
constexpr int32_t kDependent = 0x10;
constexpr int32_t kRowLocks = 0x20;
constexpr int32_t kRaster = 0x40;
constexpr int32_t kView = 0x80;
constexpr int32_t kDefinitionProtected = 0x200;
constexpr int32_t kUpdateLayerLock = 1;

SVR_CONNECTION* conn_of(SVR_REGISTRY_CACHE* cache)
{
    return cache->conn;
}

bool same_name(SVR_CONNECTION* conn, const char* a, const char* b)
{
    return DB_dbms_is_case_sensitive(conn->ctx) ? std::strcmp(a, b) == 0
                                                : strcasecmp(a, b) == 0;
}

void copy_error(SVR_CONNECTION* conn)
{
    // Call this right after the database call that failed, before another call on the same context
    // can replace its error record.
    conn->error = DB_instance_get_xerr(conn->ctx);
}

// Definition protected for an application while the connection has set none.
bool needs_application(SVR_CONNECTION* conn, const REGISTRATION& reg)
{
    return (reg.object_flags & kDefinitionProtected) != 0 && conn->application_id_count == 0;
}

// Splits a qualified name with the current database and user as defaults; an owner other
// than the current user gives -96.
int32_t split_own_name(SVR_CONNECTION* conn, const char* name, char* database, char* owner,
                       char* table)
{
    int32_t rc = DB_table_parse_name(conn->ctx, name, database, owner, table);
    if (rc != 0)
        return rc;
    char user[40] = "";
    DB_instance_get_current_user(conn->ctx, user);
    // A name without an owner takes the current user and so passes the ownership test below. The
    // 32 is the size of the callers' buffers.
    if (owner[0] == '\0')
        std::snprintf(owner, 32, "%.31s", user);
    if (database[0] == '\0')
        DB_database_get_current(conn->ctx, database);
    return same_name(conn, owner, user) ? 0 : VX_NOT_TABLE_OWNER;
}

// The whole-layer update lock that keeps a row-locking table's layer from area edits.
int32_t lock_layer(SVR_CONNECTION* conn, const REGISTRATION& reg, int32_t* layer_id)
{
    char name[260];
    DB_table_make_name(reg.database_name, reg.owner, reg.table_name, name);
    LAYER* layer = nullptr;
    int32_t rc = DB_layer_get_info_by_table_name(conn->ctx, nullptr, name, nullptr, nullptr,
                                                 &layer);
    if (rc != 0)
        return rc;
    rc = SM_lock_add(conn->shared, layer->layer_id, kUpdateLayerLock, ENVELOPE{});
    // A conflict means that the layer is locked already; callers report it as a layer in use.
    if (rc == VX_LOCK_CONFLICT)
        return VX_LAYER_IN_USE;
    // Written only once the lock is held. Callers start the id at 0, which free_layer_lock takes
    // as nothing to free, so they can call that on each exit path.
    if (rc == 0)
        *layer_id = layer->layer_id;
    return rc;
}

void free_layer_lock(SVR_CONNECTION* conn, int32_t layer_id)
{
    if (layer_id > 0)
        SM_lock_delete(conn->shared, layer_id);
}

// Takes back a multiversion made by this worker, keeping the error record of the failure.
void undo_multiversion(SVR_CONNECTION* conn, const REGISTRATION& reg, bool made)
{
    if (!made)
        return;
    // The error record is saved and put back so that the client sees the failure that led here,
    // whatever the undo does. The undo's own result is dropped.
    const VX_ERROR kept = conn->error;
    DB_registered_table_multiversion(conn->ctx, &reg, 0);
    conn->error = kept;
}

// The checks of an alter that switches or keeps multiversioning (before anything changes).
int32_t check_multiversion_alter(const REGISTRATION& old,
                                 const REGISTRATION& result, const REGISTRATION& in, bool owner)
{
    // Compares the stored flag word with the one to be stored, so that each rule below can apply
    // to switching on, switching off or keeping.
    const bool was = (old.object_flags & kMultiversion) != 0;
    const bool will = (result.object_flags & kMultiversion) != 0;
    // The caller lets an administrator alter another user's table, but turning its versioning off
    // stays with the owner.
    if (was && !will && !owner)
        return VX_NOT_TABLE_OWNER;
    // While versioning stays on, the row-id column may not change. With OBJECTID stored, a request
    // naming objectid passes and one naming FID is refused; an empty name is let through.
    if (was && (in.object_flags & kMultiversion) != 0 && in.rowid_column[0] != '\0' &&
        strcasecmp(in.rowid_column, old.rowid_column) != 0)
        return VX_MULTIVERSION_UNSUPPORTED;
    // Views and raster tables are refused only when versioning is being switched on.
    if (will && !was && (old.object_flags & kView) != 0)
        return VX_NOT_ON_VIEW;
    if (will && !was && (old.object_flags & kRaster) != 0)
        return VX_NOT_IMPLEMENTED;
    // The three bits may not stand together, whichever of them is new: 0x2C is refused, while
    // 0x24, 0x0C and 0x28 pass this test.
    if ((result.object_flags & kLayer) != 0 && (result.object_flags & kRowLocks) != 0 && will)
        return VX_INVALID_LOCK_MODE;
    return 0;
}

}  // namespace

/* ---- create, alter, delete ---- */

int32_t S_registration_create(SVR_REGISTRY_CACHE* cache, const REGISTRATION* in)
{
    SVR_CONNECTION* conn = conn_of(cache);
    // The name parts, date and id are filled into this copy; the caller's record stays as it was.
    REGISTRATION reg = *in;
    char database[32], owner[32], table[160];
    int32_t rc = split_own_name(conn, in->table_name, database, owner, table);
    if (rc != 0)
        return rc;
    REGISTRATION found{};
    rc = SM_registration_find(conn->shared, database, owner, table, &found);
    // A successful look-up is the refusal here, and only VX_TABLE_NOT_REGISTERED lets the work go
    // on.
    if (rc == 0)
        return VX_TABLE_REGISTERED;
    if (rc != VX_TABLE_NOT_REGISTERED)
        return rc;
    // Versioning and row locks both rest on system row ids: 0x8 or 0x20 without 0x2 is refused,
    // 0x0A and 0x22 pass.
    if ((reg.object_flags & (kMultiversion | kRowLocks)) != 0 &&
        (reg.object_flags & kSystemRowIds) == 0)
        return VX_NO_ZYL_ROW_ID_COLUMN;
    std::snprintf(reg.database_name, sizeof reg.database_name, "%s", database);
    std::snprintf(reg.owner, sizeof reg.owner, "%s", owner);
    std::snprintf(reg.table_name, sizeof reg.table_name, "%s", table);
    if ((rc = DB_registration_verify_table(conn->ctx, &reg)) != 0) {
        copy_error(conn);
        return rc;
    }
    if (reg.config_keyword[0] == '\0')
        std::snprintf(reg.config_keyword, sizeof reg.config_keyword, "%s", "DEFAULTS");
    // A view name sent by the caller is not taken over.
    reg.imv_view_name[0] = '\0';
    reg.registration_date = static_cast<int32_t>(std::time(nullptr));
    // Taken after the checks that do not need it, so those can simply return. From here on each
    // failure path has to give the id back. A negative value is an error code, 0 means none is
    // left.
    const int32_t id = S_registration_id_next(conn);
    if (id < 0)
        return id;
    if (id == 0)
        return VX_MAX_REGISTRATIONS_EXCEEDED;
    reg.registration_id = id;
    if ((rc = S_registry_cache_add(cache, id, nullptr)) != 0) {
        S_registration_id_return(conn, id);
        return rc;
    }
    int32_t numbered = 1;
    // The column comes before versioning and the lock table, as both require system row ids.
    if ((reg.object_flags & kSystemRowIds) != 0 &&
        (rc = DB_registered_table_add_rowid_column(conn->ctx, &reg, &numbered)) != 0) {
        copy_error(conn);
        S_registration_id_return(conn, id);
        return rc;
    }
    // Kept for the failure paths below: only versioning that this call made may be undone.
    const bool versioned = (reg.object_flags & kMultiversion) != 0;
    if (versioned && (rc = DB_registered_table_multiversion(conn->ctx, &reg, 1)) != 0) {
        copy_error(conn);
        S_registration_id_return(conn, id);
        return rc;
    }
    int32_t locked = 0;
    bool lock_table = false;
    if ((reg.object_flags & kRowLocks) != 0) {
        // The combination that check_multiversion_alter refuses for an alter. Versioning has
        // already been made at this point, so it must be taken back.
        if ((reg.object_flags & kLayer) != 0 && versioned) {
            undo_multiversion(conn, reg, true);
            S_registration_id_return(conn, id);
            return VX_INVALID_LOCK_MODE;
        }
        // Only a table with a layer needs this lock. It is held until the registration is stored,
        // so no area edit can start on the layer while the table goes over to row locks.
        if ((reg.object_flags & kLayer) != 0 && (rc = lock_layer(conn, reg, &locked)) != 0) {
            std::fprintf(stderr,
                         "Warning: encountered error %d while attempting to setup table %s for "
                         "ROW_LOCK.\n",
                         static_cast<int>(rc), reg.table_name);
            // Copied before the undo runs, which then preserves it.
            copy_error(conn);
            S_registration_id_return(conn, id);
            undo_multiversion(conn, reg, versioned);
            return rc;
        }
        // On failure the earlier steps are taken back: the id, versioning if it was made here, and
        // the layer lock if one is held.
        if ((rc = DB_row_lock_table_create(conn->ctx, &reg)) != 0) {
            copy_error(conn);
            S_registration_id_return(conn, id);
            undo_multiversion(conn, reg, versioned);
            free_layer_lock(conn, locked);
            return rc;
        }
        lock_table = true;
    }
    // Only this copy gets the keyword converted to the connection's code page; reg stays as it is
    // for the undo calls below.
    REGISTRATION stored = reg;
    if (conn->codepage.convert)
        CODEPAGE_tocpg(stored.config_keyword, sizeof stored.config_keyword, &conn->codepage);
    rc = S_registry_def_insert(conn, &stored);
    // This path does not return at once: the layer lock has to be freed after success and failure
    // alike.
    if (rc != 0) {
        S_registration_id_return(conn, id);
        undo_multiversion(conn, reg, versioned);
        if (lock_table)
            DB_row_lock_table_drop(conn->ctx, &reg);
    }
    free_layer_lock(conn, locked);
    return rc;
}

// Builds the wanted record from the stored one and the request, checks it, applies the differences
// to the database, stores it and then moves the row-id generator. Versioning and row locks are
// switched only where the old and the new bit differ. The order is versioning off, row-id column,
// versioning on, lock table.
int32_t S_registration_alter(SVR_REGISTRY_CACHE* cache, const REGISTRATION* in)
{
    SVR_CONNECTION* conn = conn_of(cache);
    REGISTRATION old{};
    // Gives the stored record and also refuses a user without rights on the table before the
    // stricter owner test.
    int32_t rc = S_registration_get_info_by_id(cache, in->registration_id, &old);
    if (rc != 0)
        return rc;
    char user[40] = "";
    DB_instance_get_current_user(conn->ctx, user);
    const bool owner = same_name(conn, old.owner, user);
    if (!owner && !DB_instance_user_is_zyl_admin(conn->ctx, user))
        return VX_NO_PERMISSIONS;
    if (needs_application(conn, old))
        return VX_WRONG_APPLICATION;
    REGISTRATION result = old;
    // The request replaces the flag word, except that an alter cannot clear the layer bit: old
    // 0x06 with a request of 0x02 stays 0x06.
    result.object_flags = in->object_flags | (old.object_flags & kLayer);
    if ((in->object_flags & kUserRowIdColumn) != 0)
        std::snprintf(result.rowid_column, sizeof result.rowid_column, "%s", in->rowid_column);
    std::snprintf(result.description, sizeof result.description, "%s", in->description);
    result.minimum_id = in->minimum_id;
    // An empty keyword keeps the stored one, whereas the description above is replaced even by an
    // empty text.
    if (in->config_keyword[0] != '\0')
        std::snprintf(result.config_keyword, sizeof result.config_keyword, "%s",
                      in->config_keyword);
    if ((in->object_flags & (kMultiversion | kRowLocks)) != 0 &&
        (in->object_flags & kSystemRowIds) == 0)
        return VX_NO_ZYL_ROW_ID_COLUMN;
    if ((rc = check_multiversion_alter(old, result, *in, owner)) != 0)
        return rc;
    // The exclusive or leaves the bit set only where the two words differ, so a view can neither
    // gain nor lose system row ids.
    if ((old.object_flags & kView) != 0 &&
        ((result.object_flags ^ old.object_flags) & kSystemRowIds) != 0)
        return VX_NOT_ON_VIEW;
    // These flags turn two states into one event. With 0x8 in both words neither versioning flag
    // is true, and the versioning tables are left alone.
    const bool versioning_on = (result.object_flags & kMultiversion) != 0 &&
                               (old.object_flags & kMultiversion) == 0;
    const bool versioning_off = (result.object_flags & kMultiversion) == 0 &&
                                (old.object_flags & kMultiversion) != 0;
    const bool has_layer = (result.object_flags & kLayer) != 0;
    const bool locks_on = (result.object_flags & kRowLocks) != 0 &&
                          (old.object_flags & kRowLocks) == 0;
    const bool locks_off = (result.object_flags & kRowLocks) == 0 &&
                           (old.object_flags & kRowLocks) != 0;
    int32_t locked = 0;
    // Taken before the first database change, so a layer in use fails the alter while everything
    // is still as it was.
    if (has_layer && locks_on && (rc = lock_layer(conn, old, &locked)) != 0)
        return rc;
    if (versioning_off) {
        // Works from old, the record that describes the versioning tables to be dropped.
        if ((rc = DB_registered_table_multiversion(conn->ctx, &old, 0)) != 0) {
            char name[260];
            DB_table_make_name(old.database_name, old.owner, old.table_name, name);
            std::fprintf(stderr,
                         "Warning: encountered error %d while attempting to drop adds and "
                         "deletes\ntables for table %s.\n",
                         static_cast<int>(rc), name);
            copy_error(conn);
            if (conn->error.ext_error != 0)
                std::fprintf(stderr, "DBMS error code: %d\n%s\n%s\n",
                             static_cast<int>(conn->error.ext_error), conn->error.err_msg1,
                             conn->error.err_msg2);
            free_layer_lock(conn, locked);
            return rc;
        }
        result.imv_view_name[0] = '\0';
    }
    char folded[32];
    std::snprintf(folded, sizeof folded, "%s", in->rowid_column);
    bool column_added = false;
    // A column is added when the table first gets system row ids, or when the request names
    // another column. With OBJECTID stored, a request for FID adds one; objectid adds none unless
    // the database is case-sensitive.
    if ((in->object_flags & kSystemRowIds) != 0 &&
        ((old.object_flags & kSystemRowIds) == 0 || !same_name(conn, folded, old.rowid_column))) {
        int32_t numbered = 1;
        if ((rc = DB_registered_table_add_rowid_column(conn->ctx, &result, &numbered)) != 0) {
            copy_error(conn);
            free_layer_lock(conn, locked);
            return rc;
        }
        column_added = true;
    }
    // Giving up system row ids clears the registration in the shared state, which serves the
    // row-id ranges.
    if ((old.object_flags & kSystemRowIds) != 0 && (in->object_flags & kSystemRowIds) == 0 &&
        (rc = SM_shared_registration_clear(conn->shared, old.registration_id)) != 0) {
        free_layer_lock(conn, locked);
        return rc;
    }
    // Comes after the column step, since versioning requires system row ids and these may have
    // been added only just now.
    if (versioning_on && (rc = DB_registered_table_multiversion(conn->ctx, &result, 1)) != 0) {
        copy_error(conn);
        free_layer_lock(conn, locked);
        return rc;
    }
    if (locks_on && (rc = DB_row_lock_table_create(conn->ctx, &result)) != 0) {
        copy_error(conn);
        // Versioning that was on before this alter stays; the flag lets the undo touch only what
        // was switched on here.
        undo_multiversion(conn, result, versioning_on);
        free_layer_lock(conn, locked);
        return rc;
    }
    // A lock table that cannot be dropped gives a warning and no failure; rc is set anew by the
    // update below.
    if (locks_off && (rc = DB_row_lock_table_drop(conn->ctx, &old)) != 0)
        std::fprintf(stderr, "Warning: encountered error %d while attempting to drop row lock "
                             "table.\n", static_cast<int>(rc));
    // The update lock on the layer goes with the row locks. A layer that is not found is passed
    // over.
    if (has_layer && locks_off) {
        LAYER* layer = nullptr;
        char name[260];
        DB_table_make_name(old.database_name, old.owner, old.table_name, name);
        if (DB_layer_get_info_by_table_name(conn->ctx, nullptr, name, nullptr, nullptr, &layer) == 0)
            SM_lock_delete(conn->shared, layer->layer_id);
    }
    REGISTRATION stored = result;
    if (conn->codepage.convert)
        CODEPAGE_tocpg(stored.config_keyword, sizeof stored.config_keyword, &conn->codepage);
    // Until this succeeds the stored record still shows the old flags, so versioning and a lock
    // table switched on above are taken back on failure.
    if ((rc = S_registry_def_update(conn, &stored)) != 0) {
        undo_multiversion(conn, result, versioning_on);
        if (locks_on)
            DB_row_lock_table_drop(conn->ctx, &result);
        free_layer_lock(conn, locked);
        return rc;
    }
    free_layer_lock(conn, locked);
    // Done only after the record is stored, and only when a new column needs a starting point or
    // the minimum rises. A lowered minimum does not call for it.
    if ((result.object_flags & kSystemRowIds) != 0 &&
        (column_added || in->minimum_id > old.minimum_id)) {
        // The highest row id is passed as 0, so for a new column the callback reads it from the
        // table.
        SVR_REGISTRATION_ROWID_DATA data{cache, column_added ? 1 : 0, 0};
        rc = SM_shared_registration_operate(conn->shared, result.registration_id,
                                            S_registration_set_next_rowid, &data);
        if (rc != 0)
            return rc;
        // Notes that the generator is set up, which spares S_rowids_ensure_range a request for
        // this registration.
        if (SVR_REGISTRY_CACHE_ENTRY* e = S_registry_cache_find(cache, result.registration_id))
            e->range_flag = 1;
    }
    return 0;
}

// Works out the next row id to hand out. For a new column it is the larger of the minimum and
// highest + 1: minimum 100 gives 251 with a highest of 250, and 100 with a highest of 40.
// Otherwise it only raises: 80 becomes 100, while 300 stays.
int32_t S_registration_set_next_rowid(void* data, REGISTRATION* copy, uint32_t* next_rowid)
{
    auto* d = static_cast<SVR_REGISTRATION_ROWID_DATA*>(data);
    // A minimum of 0 or less counts as 1; cast as it is, a negative one would become a huge
    // unsigned row id.
    const uint32_t minimum = copy->minimum_id > 0 ? static_cast<uint32_t>(copy->minimum_id) : 1u;
    if (d->column_added) {
        uint32_t highest = d->highest;
        if (highest == 0) {
            const int32_t rc = DB_registered_table_get_max_rowid(d->cache->conn->ctx, copy,
                                                                 &highest);
            // A failed read returns before *next_rowid is touched.
            if (rc != 0)
                return rc;
        }
        *next_rowid = std::max(minimum, highest + 1);
    } else if (*next_rowid < minimum) {
        *next_rowid = minimum;
    }
    return 0;
}

// Removes a registration that nothing hangs on. Unlike S_registration_remove_table it drops no
// tables and no metadata, so it refuses a table that still has some of them.
int32_t S_registration_delete(SVR_REGISTRY_CACHE* cache, const char* table)
{
    SVR_CONNECTION* conn = conn_of(cache);
    char database[32], owner[32], name[160];
    int32_t rc = split_own_name(conn, table, database, owner, name);
    if (rc != 0)
        return rc;
    REGISTRATION reg{};
    if ((rc = SM_registration_find(conn->shared, database, owner, name, &reg)) != 0)
        return rc;
    // One bit of 0x3C is enough to refuse: flag word 0x02 passes, 0x22 does not until an alter has
    // turned the row locks off.
    if ((reg.object_flags & (kLayer | kMultiversion | kDependent | kRowLocks)) != 0)
        return VX_DEPENDENT_OBJECTS;
    if (needs_application(conn, reg))
        return VX_WRONG_APPLICATION;
    // The shared state comes first; if clearing it fails, the stored definition has not been
    // touched.
    if ((rc = SM_shared_registration_clear(conn->shared, reg.registration_id)) != 0 ||
        (rc = S_registry_def_delete(conn, reg.registration_id)) != 0)
        return rc;
    // Reached only after both deletes, so a failed delete keeps the user's cached entry.
    S_registry_cache_remove(cache, reg.registration_id);
    return 0;
}

namespace {

constexpr int32_t kAutoSharedStateLock = 4;

// The automatic shared locks of the two states of a difference list, released when it ends.
struct DifferenceLocks {
    SVR_CONNECTION* conn;
    // -1 marks a free slot, as 0 counts as a state id in the destructor's test.
    int32_t held[2] = {-1, -1};
    int32_t take(int32_t state_id)
    {
        // Comparing a state with itself locks it once, so that the destructor releases it once.
        if (conn->shared == nullptr || state_id == held[0])
            return 0;
        const int32_t rc = SM_state_lock_add(conn->shared, state_id, kAutoSharedStateLock);
        if (rc != 0)
            return rc == VX_LOCK_CONFLICT ? VX_STATE_IN_USE : rc;
        // The first lock goes to slot 0, the second to slot 1. There is room for two, so a third
        // state must not be taken.
        held[held[0] < 0 ? 0 : 1] = state_id;
        return 0;
    }
    ~DifferenceLocks()
    {
        // Runs on each way out of the caller. When the second lock was refused, only the first
        // slot is filled and released.
        for (int32_t id : held)
            if (id >= 0)
                SM_state_lock_delete(conn->shared, id, 1);
    }
};

// A state read for the difference list: readable by the user, its ancestors decoded.
struct ListedState {
    STATE record{};
    std::vector<int32_t> ancestors;
    // Owns the lineage buffer that the database layer filled in. Do not copy a ListedState: both
    // copies would free the same buffer.
    ~ListedState() { std::free(record.lineage); }
    bool has_ancestor(int32_t id) const
    {
        return std::find(ancestors.begin(), ancestors.end(), id) != ancestors.end();
    }
};

// Reads one state, checks the right to read it and decodes its lineage. After a failure *out may
// be partly filled; its destructor still frees the lineage.
int32_t read_listed_state(SVR_CONNECTION* conn, int32_t state_id, ListedState* out)
{
    const int32_t rc = DB_state_get_by_id(conn->ctx, state_id, &out->record);
    if (rc != 0) {
        copy_error(conn);
        return rc;
    }
    if (!S_state_check_access(conn, &out->record, 1))
        return VX_NO_PERMISSIONS;
    const unsigned char* at = out->record.lineage;
    // A state without a lineage is valid: ancestors stays empty, and mark_differences uses the
    // state's own id instead.
    if (at == nullptr)
        return 0;
    int32_t bytes = 0;
    // Read only to step past it; the loop is bounded by lineage_length, which counts ids and not
    // bytes.
    at = VXS_decode_varLONG(at, &bytes); /* the byte count of the ids */
    for (int32_t i = 0; i < out->record.lineage_length; ++i) {
        int32_t id = 0;
        at = VXS_decode_varLONG(at, &id);
        out->ancestors.push_back(id);
    }
    return 0;
}

// Adds the tables changed in one state to the bitmap. Calls for several states gather in the same
// bitmap, so a table changed in two of them is listed once.
int32_t mark_modified(SVR_CONNECTION* conn, int32_t state_id, VXS_Bitmap* bitmap)
{
    STATE state{};
    state.state_id = state_id;
    const int32_t rc = DB_state_get_modified_mvtables(conn->ctx, &state, bitmap);
    if (rc != 0)
        copy_error(conn);
    return rc;
}

// The tables changed where the two lineages part: at each depth where they differ, in the
// ancestor of each state that reaches that depth; then in each state that is not an ancestor
// of the other.
int32_t mark_differences(SVR_CONNECTION* conn, const ListedState& a, const ListedState& b,
                         VXS_Bitmap* bitmap)
{
    // Example: state 7 with ancestors 0, 1, 3 and state 8 with 0, 1, 4, 6. Depths 0 and 1 agree;
    // depth 2 marks 3 and 4; depth 3 sets 7 against 6 and marks 6; the end marks 7 and 8.
    const size_t depth = std::max(a.ancestors.size(), b.ancestors.size());
    int32_t rc = 0;
    for (size_t d = 0; rc == 0 && d < depth; ++d) {
        const bool in_a = d < a.ancestors.size(), in_b = d < b.ancestors.size();
        // Past the end of its lineage a state stands in for itself, so an ancestor of the other
        // state matches at its own depth. With state 3 (0, 1) and state 5 (0, 1, 3), depth 2
        // compares 3 with 3 and marks nothing; only 5 is marked at the end.
        const int32_t at_a = in_a ? a.ancestors[d] : a.record.state_id;
        const int32_t at_b = in_b ? b.ancestors[d] : b.record.state_id;
        if (at_a == at_b)
            continue;
        if (in_a)
            rc = mark_modified(conn, at_a, bitmap);
        if (rc == 0 && in_b)
            rc = mark_modified(conn, at_b, bitmap);
    }
    if (a.record.state_id == b.record.state_id)
        return 0; /* a state differs from itself in nothing */
    // A state from which the other descends adds nothing here, because its changes are part of
    // both.
    if (rc == 0 && !b.has_ancestor(a.record.state_id))
        rc = mark_modified(conn, a.record.state_id, bitmap);
    if (rc == 0 && !a.has_ancestor(b.record.state_id))
        rc = mark_modified(conn, b.record.state_id, bitmap);
    return rc;
}

struct FreeBitmap {
    void operator()(VXS_Bitmap* b) const { VXS_Bitmap_Destroy(b); }
};

}  // namespace

int32_t S_registration_get_difference_list(SVR_REGISTRY_CACHE* cache, int32_t first,
                                           int32_t second, REGISTRATION** list, int32_t* count)
{
    *list = nullptr;
    *count = 0;
    SVR_CONNECTION* conn = conn_of(cache);
    // Declared before the states and the bitmap, so it is destroyed after them, and the states
    // stay locked until the list has been made.
    DifferenceLocks locks{conn};
    int32_t rc = locks.take(first);
    if (rc == 0)
        rc = locks.take(second);
    ListedState a, b;
    if (rc == 0)
        rc = read_listed_state(conn, first, &a);
    if (rc == 0)
        rc = read_listed_state(conn, second, &b);
    if (rc != 0)
        return rc;
    const int32_t highest = conn->shared != nullptr ? SM_shared_info(conn->shared, 8) : 0;
    // Bit i stands for id i + 1, so this many bits cover the ids from 1 to highest. At least one
    // bit is asked for, also without a shared state.
    std::unique_ptr<VXS_Bitmap, FreeBitmap> bitmap(VXS_Bitmap_Create(std::max(highest, 1), 0));
    if (bitmap == nullptr)
        return VX_OUT_OF_SVMEM;
    if ((rc = mark_differences(conn, a, b, bitmap.get())) != 0)
        return rc;
    // Filter 0 lists the tables whether or not the user may see them; the access check was made on
    // the two states.
    return S_registration_get_list_by_bitmap(cache, bitmap.get(), 0, list, count);
}

// The outputs start as null and 0, so after an early failure they can still be passed to
// S_dependent_tables_free.
int32_t S_registration_get_dependent_tables(SVR_REGISTRY_CACHE* cache, const char* table,
                                            char*** names, int32_t* count)
{
    *names = nullptr;
    *count = 0;
    SVR_CONNECTION* conn = conn_of(cache);
    char database[32], owner[32], name[160];
    int32_t rc = DB_table_parse_name(conn->ctx, table, database, owner, name);
    if (rc != 0)
        return rc;
    REGISTRATION reg{};
    if ((rc = SM_registration_find(conn->shared, database, owner, name, &reg)) != 0)
        return rc;
    return DB_registration_get_dependent_tables(conn->ctx, &reg, table, names, count);
}

// The count must be the one delivered with the names, as it bounds the loop over the strings. Null
// or a count of 0 does nothing.
void S_dependent_tables_free(char** names, int32_t count)
{
    if (count <= 0 || names == nullptr)
        return;
    for (int32_t i = 0; i < count; ++i)
        std::free(names[i]);
    std::free(names);
}

/* ---- row-id ranges ---- */

int32_t S_registration_max_rowid(void* ctx, const REGISTRATION* reg)
{
    uint32_t max = 0;
    const int32_t rc = DB_registered_table_get_max_rowid(static_cast<DB_CONTEXT*>(ctx), reg, &max);
    // The failure code travels in the same return value as the row id.
    if (rc != 0)
        return rc;
    // The answer is the next row id, not the highest: 41 in the table gives 42, or 100 with a
    // minimum of 100. 64-bit arithmetic lets the unsigned highest and the signed minimum be
    // compared as they are.
    const int64_t next = static_cast<int64_t>(max) + 1;
    return static_cast<int32_t>(std::max<int64_t>(next, reg->minimum_id));
}

// Gets a range from the shared state and notes in the cache entry that this was done. A wanted
// count of 0 is allowed; S_rowids_ensure_range relies on it.
int32_t S_rowids_get_range(SVR_REGISTRY_CACHE* cache, int32_t id, int32_t wanted,
                           uint32_t* first, int32_t* count)
{
    *first = 0;
    *count = 0;
    if (id < 1)
        return VX_INVALID_REGISTRATION_ID;
    if (wanted < 0)
        return VX_INVALID_PARAM_VALUE;
    SVR_CONNECTION* conn = conn_of(cache);
    uint32_t n = 0;
    // Passes S_registration_max_rowid with the database context, so that the shared state can ask
    // the table for its next row id. The count granted comes back separately, so callers must go
    // by *count and not by what they wanted.
    const int32_t rc = SM_registration_get_rowid_range(
        conn->shared, id, static_cast<uint32_t>(wanted),
        reinterpret_cast<void*>(&S_registration_max_rowid), conn->ctx, first, &n);
    if (rc != 0)
        return rc;
    *count = static_cast<int32_t>(n);
    SVR_REGISTRY_CACHE_ENTRY* e = S_registry_cache_find(cache, id);
    // The result of the add is left aside: the range is already granted, and without an entry only
    // the note below is lost.
    if (e == nullptr)
        S_registry_cache_add(cache, id, &e);
    if (e != nullptr)
        e->range_flag = 1;
    return 0;
}

int32_t S_rowids_return_range(SVR_REGISTRY_CACHE* cache, int32_t id, int32_t count,
                              uint32_t first)
{
    if (id < 1)
        return VX_INVALID_REGISTRATION_ID;
    // Refused before the cast below, which would turn a negative count into a huge one.
    if (count < 0)
        return VX_INVALID_PARAM_VALUE;
    // The order changes here: the shared state takes the first row id before the count.
    return SM_registration_return_rowid_range(conn_of(cache)->shared, id, first,
                                              static_cast<uint32_t>(count));
}

int32_t S_rowids_ensure_range(SVR_REGISTRY_CACHE* cache, int32_t id)
{
    const SVR_REGISTRY_CACHE_ENTRY* e = S_registry_cache_find(cache, id);
    // The flag is set by S_rowids_get_range and by an alter that moved the generator; either makes
    // another request needless.
    if (e != nullptr && e->range_flag)
        return 0;
    uint32_t first = 0;
    int32_t count = 0;
    // Asks for 0 row ids, purely to have the range set up and the entry flagged; first and count
    // are thrown away.
    return S_rowids_get_range(cache, id, 0, &first, &count);
}
