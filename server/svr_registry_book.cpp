/*
 * server/svr_registry_book.cpp
 *    Registrations kept in step with the server's other workers: a table registered when it is
 *    made or gets its first layer or raster column, the layer and raster-column bits set and
 *    cleared, views registered, a dropped
 *    table's registration removed with what hangs on it, a truncated table's generators and
 *    versioning tables reset. No permission checks and no locks: the callers hold them.
 *
 * INTERFACE ROUTINES
 *    S_registration_check_layer, S_registration_add_layer, S_registration_drop_layer,
 *    S_registration_check_rastercolumn, S_registration_add_rastercolumn,
 *    S_registration_drop_rastercolumn, S_registration_add_table, S_registration_add_view, S_registration_remove_table,
 *    S_registration_truncate_table, S_registration_update, S_registration_touch
 *
 * NOTES
 *    A removed multiversioned table loses its versioning tables, and a removed table its metadata records and the locators
 *    that no other table links.
 */
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/str.h"
#include "db/interface/dbgetid.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dblocator_io.h"
#include "db/interface/dbmetadata_io.h"
#include "db/interface/dbmvtable_io.h"
#include "db/interface/dbname.h"
#include "db/interface/dbregistry_io.h"
#include "db/interface/dbregtable_io.h"
#include "db/interface/dbrowlock_io.h"
#include "db/interface/dbtrans_io.h"
#include "db/interface/shared.h"
#include "server/svr_portmgr.h"
#include "server/svr_registry.h"
#include "vx_codes.h"

namespace {

// Keeps table registrations in step when other workers make, drop or truncate tables, layers and
// raster columns. Apart from two thin forwards at the end, an entry point looks the registration
// up in the shared state, by its name parts or by a qualified name that is split first. It then
// tests the flag word, changes one bit of it, inserts a new record, or removes the record with
// what hangs on it. New records all pass through insert_new, which takes an id and gives it back
// when the insert fails.
constexpr int32_t kUserRowIdColumn = 0x1;
constexpr int32_t kSystemRowIds = 0x2;
constexpr int32_t kLayer = 0x4;
constexpr int32_t kMultiversion = 0x8;
constexpr int32_t kRowLocks = 0x20;
// One registration can hold this bit and the layer bit together (0x44), so the add routines set
// their bit in an existing record instead of making a second one.
constexpr int32_t kRaster = 0x40;
constexpr int32_t kView = 0x80;
// Tested here only by the two check routines: with this bit set, a connection whose
// application_id_count is 0 gets VX_WRONG_APPLICATION.
constexpr int32_t kDefinitionProtected = 0x200;

int32_t find(SVR_CONNECTION* conn, const char* database, const char* owner, const char* table,
             REGISTRATION* out)
{
    return SM_registration_find(conn->shared, database, owner, table, out);
}

// Leaves the complete name parts in the caller's buffers even when the look-up then finds no
// registration; the add routines register the table under exactly these parts.
int32_t find_by_name(SVR_CONNECTION* conn, const char* name, REGISTRATION* out, char* database,
                     char* owner, char* table)
{
    const int32_t rc = DB_table_parse_name(conn->ctx, name, database, owner, table);
    if (rc != 0)
        return rc;
    // Parts that the name does not give are filled in before the look-up, because the shared state
    // is asked with all three: a bare table name means the current user's table in the current
    // database.
    if (owner[0] == '\0')
        DB_instance_get_current_user(conn->ctx, owner);
    if (database[0] == '\0')
        DB_database_get_current(conn->ctx, database);
    return find(conn, database, owner, table, out);
}

// The registration of a table that a removal or a truncation acts on: 0 with *found false when
// the table is not registered (nothing to do), or the look-up's failure.
int32_t find_to_change(SVR_CONNECTION* conn, const char* table, REGISTRATION* reg, bool* found)
{
    char database[32], owner[40], name[160];
    const int32_t rc = find_by_name(conn, table, reg, database, owner, name);
    *found = rc == 0;
    // Not registered becomes 0 here, so callers must test *found as well as the result before they
    // use reg.
    return rc == VX_TABLE_NOT_REGISTERED ? 0 : rc;
}

// The name parts of a table that an addition registers: 0 when it is not registered yet,
// VX_TABLE_REGISTERED when it is, or the look-up's failure.
int32_t find_unregistered(SVR_CONNECTION* conn, const char* table, char* database, char* owner,
                          char* name)
{
    REGISTRATION found{};
    // The record found is thrown away; the result code is read the other way round, a successful
    // look-up being the refusal.
    const int32_t rc = find_by_name(conn, table, &found, database, owner, name);
    if (rc == 0)
        return VX_TABLE_REGISTERED;
    return rc == VX_TABLE_NOT_REGISTERED ? 0 : rc;
}

// A new registration of a table with the given flag word.
int32_t insert_new(SVR_REGISTRY_CACHE* cache, const char* database, const char* owner,
                   const char* table, const char* description, const char* keyword,
                   int32_t flags, int32_t* id_out)
{
    SVR_CONNECTION* conn = cache->conn;
    // Three cases come back in one number: a negative value is an error code, 0 means no id is
    // left, and a positive value is the new id.
    const int32_t id = S_registration_id_next(conn);
    if (id < 0)
        return id;
    if (id == 0)
        return VX_MAX_REGISTRATIONS_EXCEEDED;
    // Fields not set below stay zero, so the row-id column is empty, which fits the flag words
    // passed in here (0, layer, raster or view).
    REGISTRATION reg{};
    std::memcpy(reg.tag, "ReG", 4);
    reg.registration_id = id;
    std::snprintf(reg.database_name, sizeof reg.database_name, "%s", database);
    // The precision limits the copy to 31 characters, since callers can pass an owner from a
    // 40-byte buffer.
    std::snprintf(reg.owner, sizeof reg.owner, "%.31s", owner);
    std::snprintf(reg.table_name, sizeof reg.table_name, "%s", table);
    std::snprintf(reg.description, sizeof reg.description, "%s",
                  description != nullptr ? description : "");
    // A null and an empty keyword both become DEFAULTS, so no registration made here has an empty
    // keyword.
    std::snprintf(reg.config_keyword, sizeof reg.config_keyword, "%s",
                  keyword != nullptr && keyword[0] != '\0' ? keyword : "DEFAULTS");
    reg.object_flags = flags;
    reg.registration_date = static_cast<int32_t>(std::time(nullptr));
    // Row ids start at 1; S_registration_set_next_rowid likewise counts a minimum of 0 or less as
    // 1.
    reg.minimum_id = 1;
    // The one step that can fail while the new id is held, so this is the one place that gives it
    // back. *id_out is written only on success.
    const int32_t rc = S_registry_def_insert(conn, &reg);
    if (rc != 0) {
        S_registration_id_return(conn, id);
        return rc;
    }
    if (id_out != nullptr)
        *id_out = id;
    return 0;
}

// A column name as the database keeps it: upper case (lower case for DBMS kind 2) unless the
// database is case-sensitive.
void fold_column(SVR_CONNECTION* conn, const char* name, char (&out)[32])
{
    std::snprintf(out, sizeof out, "%s", name);
    if (DB_dbms_is_case_sensitive(conn->ctx) != 0)
        return;
    // Column Shape becomes shape for kind 2 and SHAPE for other kinds; in a case-sensitive
    // database it stays Shape, as the routine has returned by then.
    if (DB_dbms_get_id() == 2)
        VXS_CpgToLower(out, static_cast<int32_t>(sizeof out), &conn->codepage);
    else
        VXS_CpgToUpper(out, static_cast<int32_t>(sizeof out), &conn->codepage);
}

// Compares the names as given, without the code-page folding of fold_column.
bool same_column(SVR_CONNECTION* conn, const char* a, const char* b)
{
    return DB_dbms_is_case_sensitive(conn->ctx) ? std::strcmp(a, b) == 0
                                                : strcasecmp(a, b) == 0;
}

}  // namespace

// Tells whether the registration allows a layer on this table. When the look-up yields no record
// the answer is 0 with *multiversion 0.
int32_t S_registration_check_layer(SVR_REGISTRY_CACHE* cache, const LAYER* layer,
                                   int32_t* multiversion)
{
    *multiversion = 0;
    SVR_CONNECTION* conn = cache->conn;
    REGISTRATION reg{};
    if (find(conn, layer->database_name, layer->owner, layer->table_name, &reg) != 0)
        return 0;
    if ((reg.object_flags & kDefinitionProtected) != 0 && conn->application_id_count == 0)
        return VX_WRONG_APPLICATION;
    // Without a user row-id column there is nothing for the spatial column to collide with, and
    // *multiversion stays 0 whatever bit 0x8 says. Flag word 0x9 goes on and sets it to 1.
    if ((reg.object_flags & kUserRowIdColumn) == 0)
        return 0;
    *multiversion = (reg.object_flags & kMultiversion) != 0;
    // *multiversion is already set here, even when the answer is the error for a spatial column
    // that is the row-id column.
    return same_column(conn, layer->spatial_column, reg.rowid_column)
               ? VX_SPATIAL_COLUMN_HAS_VALUES
               : 0;
}

// Sets the layer bit on the table's registration (0x42 becomes 0x46), or registers the table with
// flag word 0x4 when it has none.
int32_t S_registration_add_layer(SVR_REGISTRY_CACHE* cache, const LAYER* layer)
{
    SVR_CONNECTION* conn = cache->conn;
    REGISTRATION reg{};
    int32_t rc = find(conn, layer->database_name, layer->owner, layer->table_name, &reg);
    // Only this code may lead to an insert. After another look-up failure the registration may
    // well exist, and an insert could make a second one.
    if (rc == VX_TABLE_NOT_REGISTERED)
        return insert_new(cache, layer->database_name, layer->owner, layer->table_name,
                          layer->description, layer->layer_config, kLayer, nullptr);
    if (rc != 0)
        return rc;
    if ((reg.object_flags & kLayer) != 0)
        return VX_LAYER_EXISTS;
    reg.object_flags |= kLayer;
    // A description already stored wins; the layer's text only fills an empty one.
    if (reg.description[0] == '\0')
        std::snprintf(reg.description, sizeof reg.description, "%s", layer->description);
    return S_registry_def_update(conn, &reg);
}

// Clears the bit and keeps the registration, even one that S_registration_add_layer made.
int32_t S_registration_drop_layer(SVR_REGISTRY_CACHE* cache, const LAYER* layer)
{
    SVR_CONNECTION* conn = cache->conn;
    REGISTRATION reg{};
    const int32_t rc = find(conn, layer->database_name, layer->owner, layer->table_name, &reg);
    // Nothing to clear counts as success, so dropping a layer twice does no harm to the record.
    if (rc == VX_TABLE_NOT_REGISTERED || (rc == 0 && (reg.object_flags & kLayer) == 0))
        return 0;
    if (rc != 0)
        return rc;
    reg.object_flags &= ~kLayer;
    return S_registry_def_update(conn, &reg);
}

// Takes the same path as S_registration_check_layer, but compares the two column names after
// folding them.
int32_t S_registration_check_rastercolumn(SVR_REGISTRY_CACHE* cache, const VX_RASCOLINFO* column,
                                          int32_t* multiversion)
{
    *multiversion = 0;
    SVR_CONNECTION* conn = cache->conn;
    REGISTRATION reg{};
    if (find(conn, column->database_name, column->owner, column->table_name, &reg) != 0)
        return 0;
    if ((reg.object_flags & kDefinitionProtected) != 0 && conn->application_id_count == 0)
        return VX_WRONG_APPLICATION;
    if ((reg.object_flags & kUserRowIdColumn) == 0)
        return 0;
    *multiversion = (reg.object_flags & kMultiversion) != 0;
    char raster[32], rowid[32];
    // Both sides must be folded: a column given as image then matches a row-id column stored as
    // IMAGE, unless the database is case-sensitive.
    fold_column(conn, column->raster_column, raster);
    fold_column(conn, reg.rowid_column, rowid);
    return std::strcmp(raster, rowid) == 0 ? VX_RASTER_COLUMN_HAS_VALUES : 0;
}

// Works like S_registration_add_layer with its own bit, so a table that already has a layer goes
// from 0x4 to 0x44.
int32_t S_registration_add_rastercolumn(SVR_REGISTRY_CACHE* cache, const VX_RASCOLINFO* column)
{
    SVR_CONNECTION* conn = cache->conn;
    REGISTRATION reg{};
    const int32_t rc = find(conn, column->database_name, column->owner, column->table_name, &reg);
    if (rc == VX_TABLE_NOT_REGISTERED)
        return insert_new(cache, column->database_name, column->owner, column->table_name,
                          column->description, column->config_keyword, kRaster, nullptr);
    if (rc != 0)
        return rc;
    if ((reg.object_flags & kRaster) != 0)
        return VX_RASTER_COLUMN_EXISTS;
    reg.object_flags |= kRaster;
    if (reg.description[0] == '\0')
        std::snprintf(reg.description, sizeof reg.description, "%s", column->description);
    return S_registry_def_update(conn, &reg);
}

int32_t S_registration_drop_rastercolumn(SVR_REGISTRY_CACHE* cache,
                                         const VX_RASCOLINFO* column)
{
    SVR_CONNECTION* conn = cache->conn;
    REGISTRATION reg{};
    const int32_t rc = find(conn, column->database_name, column->owner, column->table_name, &reg);
    if (rc == VX_TABLE_NOT_REGISTERED || (rc == 0 && (reg.object_flags & kRaster) == 0))
        return 0;
    if (rc != 0)
        return rc;
    // Only this bit goes: 0x46 becomes 0x06, and the layer and system row ids stay as they were.
    reg.object_flags &= ~kRaster;
    return S_registry_def_update(conn, &reg);
}

int32_t S_registration_add_table(SVR_REGISTRY_CACHE* cache, const char* table,
                                 const char* keyword)
{
    SVR_CONNECTION* conn = cache->conn;
    char database[32], owner[40], name[160];
    int32_t rc = find_unregistered(conn, table, database, owner, name);
    if (rc != 0)
        return rc;
    int32_t id = 0;
    if ((rc = insert_new(cache, database, owner, name, nullptr, keyword, 0, &id)) != 0)
        return rc;
    // An entry that the cache already holds for this id is kept, not added twice. The registration
    // is stored by now, so a failure of the add is reported without undoing it.
    return S_registry_cache_find(cache, id) != nullptr ? 0 : S_registry_cache_add(cache, id, nullptr);
}

int32_t S_registration_add_view(SVR_REGISTRY_CACHE* cache, const char* view)
{
    SVR_CONNECTION* conn = cache->conn;
    char database[32], owner[40], name[160];
    int32_t rc = find_unregistered(conn, view, database, owner, name);
    if (rc != 0)
        return rc;
    // A passing record with just the three name parts, for the verification; insert_new builds the
    // one that is stored.
    REGISTRATION reg{};
    std::snprintf(reg.database_name, sizeof reg.database_name, "%s", database);
    std::snprintf(reg.owner, sizeof reg.owner, "%.31s", owner);
    std::snprintf(reg.table_name, sizeof reg.table_name, "%s", name);
    // The view is verified before an id is taken, so a failure here has nothing to give back. The
    // database's error record goes to the connection for the client.
    if ((rc = DB_registration_verify_table(conn->ctx, &reg)) != 0) {
        conn->error = DB_instance_get_xerr(conn->ctx);
        return rc;
    }
    return insert_new(cache, database, owner, name, nullptr, "DEFAULTS", kView, nullptr);
}

namespace {

// The table's metadata records (its links to locators included), then each locator it linked
// that no table links any more. The first failure is the result; the steps go on after it.
int32_t remove_table_catalogue(SVR_CONNECTION* conn, const REGISTRATION& reg)
{
    int32_t* locators = nullptr;
    int32_t count = 0;
    // The locator ids must be read before the metadata records are deleted, because the links that
    // lead to them go with those records.
    int32_t rc = DB_registered_table_get_locator(conn->ctx, &reg, &locators, &count);
    const int32_t meta = DB_sp_metadata_def_delete_by_where(conn->ctx, &reg, nullptr);
    // VX_STREAM_FINISHED is a normal end of this delete; another non-zero code becomes the result
    // unless reading the locators failed first.
    if (rc == 0 && meta != VX_STREAM_FINISHED)
        rc = meta;
    for (int32_t i = 0; i < count; ++i) {
        int32_t links = 0;
        // Links are counted after this table's own are gone, so 0 means that it held the last one.
        // With locators 7 and 9, where another table still links 9, only 7 is deleted.
        int32_t step = DB_locator_link_count(conn->ctx, locators[i], &links);
        if (step == 0 && links == 0) {
            // The delete hands back an array that is not needed here but still has to be freed.
            int32_t* orphans = nullptr;
            int32_t orphan_count = 0;
            step = DB_sp_zyllocators_def_delete(conn->ctx, locators[i], &orphans, &orphan_count);
            std::free(orphans);
        }
        // A failure ends the loop and leaves the remaining locators alone, but the commit below
        // still runs for those already deleted.
        if (step != 0) {
            if (rc == 0)
                rc = step;
            break;
        }
    }
    std::free(locators);
    /* the metadata delete committed; the locators' deletes are committed alike */
    const int32_t done = DB_trans_updt_commit(conn->ctx);
    return rc != 0 ? rc : done;
}

}  // namespace

// Works from the copy in reg, which still supplies names and flags after the stored record is
// gone. A failure of the first two steps ends the work; later ones are noted while the remaining
// steps still run.
int32_t S_registration_remove_table(SVR_REGISTRY_CACHE* cache, const char* table)
{
    SVR_CONNECTION* conn = cache->conn;
    REGISTRATION reg{};
    bool found = false;
    int32_t rc = find_to_change(conn, table, &reg, &found);
    if (rc != 0 || !found)
        return rc;
    // Until both of these succeed no table has been dropped, so the early return leaves the
    // versioning and lock tables in place.
    if ((rc = SM_shared_registration_clear(conn->shared, reg.registration_id)) != 0 ||
        (rc = S_registry_def_delete(conn, reg.registration_id)) != 0)
        return rc;
    // Given back only once the definition is deleted; sooner, a new registration could take an id
    // whose record still exists.
    S_registration_id_return(conn, reg.registration_id);
    if ((reg.object_flags & kMultiversion) != 0) {
        const int32_t drop = DB_registered_table_multiversion(conn->ctx, &reg, 0);
        if (drop != 0 && rc == 0)
            rc = drop;
    }
    if ((reg.object_flags & kRowLocks) != 0) {
        const int32_t drop = DB_row_lock_table_drop(conn->ctx, &reg);
        // A lock table that is already missing is no failure, since the aim was to be rid of it.
        if (drop != 0 && drop != VX_TABLE_NOT_FOUND)
            rc = rc == 0 ? drop : rc;
    }
    /* the table's catalogue objects go with it; the first failure is the result */
    const int32_t catalogue = remove_table_catalogue(conn, reg);
    if (rc == 0)
        rc = catalogue;
    // Runs whatever the steps above gave: the id may be used again, and the old entry must not
    // answer for another table.
    S_registry_cache_remove(cache, reg.registration_id);
    return rc;
}

int32_t S_registration_truncate_table(SVR_REGISTRY_CACHE* cache, const char* table)
{
    SVR_CONNECTION* conn = cache->conn;
    REGISTRATION reg{};
    bool found = false;
    int32_t rc = find_to_change(conn, table, &reg, &found);
    if (rc != 0 || !found)
        return rc;
    // Versioning tables come first, then the lock table, then the row ids; the first failure ends
    // the work.
    if ((reg.object_flags & kMultiversion) != 0 &&
        (rc = DB_registered_table_truncate(conn->ctx, &reg)) != 0)
        return rc;
    if ((reg.object_flags & kRowLocks) != 0 &&
        (rc = DB_row_lock_table_truncate(conn->ctx, &reg)) != 0)
        return rc;
    if ((reg.object_flags & kSystemRowIds) == 0)
        return 0;
    SVR_REGISTRATION_ROWID_DATA data{cache, 0, 0};
    return SM_shared_registration_operate(conn->shared, reg.registration_id,
                                          S_registration_set_next_rowid, &data);
}

// Passes the record on as it is, without a look-up or a check, so reg must hold each field as it
// is to be stored.
int32_t S_registration_update(SVR_REGISTRY_CACHE* cache, const REGISTRATION* reg)
{
    return S_registry_def_update(cache->conn, reg);
}

int32_t S_registration_touch(SVR_REGISTRY_CACHE* cache, int32_t id)
{
    // Ids start at 1; 0 and negative values are refused before the shared state is asked.
    if (id < 1)
        return VX_INVALID_REGISTRATION_ID;
    return SM_shared_registration_touch(cache->conn->shared, id);
}
