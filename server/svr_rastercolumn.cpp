/*
 * server/svr_rastercolumn.cpp
 *    Raster column workers: creation, alteration, deletion and emptying, reads, grants, the
 *    raster column of a view, and the steps the raster, band and tile workers share.
 *
 * INTERFACE ROUTINES
 *    see svr_rastercolumn.h
 *
 * NOTES
 *    The database layer commits each definition, table and trigger statement itself, so a
 *    creation that fails after its definition was written is undone step by step: the
 *    administrator's grant taken back, the tables dropped, the definition deleted and the id
 *    given back.
 *
 *    A new raster column never belongs to a view: a sent record's view bit (0x20000000) and
 *    base id are cleared by the creation, and an alteration keeps the stored view bit, so that
 *    only the view worker makes raster columns whose tables are views.
 *
 *    A deletion drops the business table's triggers and empties its raster column whether or
 *    not the table is registered (a failed registration leaves it unregistered): triggers left
 *    behind would name raster tables that no longer exist and refuse every insert.
 */
#include "server/svr_rastercolumn.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db/interface/dbgetid.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dbinstance_tables.h"
#include "db/interface/dbname.h"
#include "db/interface/dbraster_io.h"
#include "db/interface/dbrastercolumn_io.h"
#include "db/interface/dbtrans_io.h"
#include "db/interface/shared.h"
#include "geom/qmgeom.h"
#include "server/svr_funcs_layer_int.h"
#include "server/svr_funcs_table.h"
#include "server/svr_portmgr.h"
#include "server/svr_registry.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kRegHidden = 0x800;
constexpr int32_t kRascolView = DB_RASCOL_VIEW;
constexpr int32_t kRascolLoad = DB_RASCOL_LOAD_ONLY;

const char* const kDefinitionHint =
    "Check that table permisions (SELECT/UPDATE/INSERT/DELETE)\nhave been granted to %s.\n";

/* A raster column record that owns its coordinate reference. */
struct Rascol {
    VX_RASCOLINFO rec{};
    Rascol() = default;
    Rascol(const Rascol&) = delete;
    Rascol& operator=(const Rascol&) = delete;
    ~Rascol() { QmCoordRefFree(rec.coordref); }
};

// A failed step after the start: rolled back, the code returned.
int32_t fail(SVR_CONNECTION* conn, int32_t rc)
{
    svr_update_rollback(conn);
    return rc;
}

std::string qualified(const VX_RASCOLINFO& c)
{
    char name[DB_NAME_TEXT_SIZE] = {};
    DB_table_make_name(c.database_name, c.owner, c.table_name, name);
    return name;
}

// The raster column of table and column for the connection's user.
int32_t find_by_name(SVR_CONNECTION* conn, const char* table, const char* column,
                     VX_RASCOLINFO* out)
{
    return svr_copy_db_error(conn, DB_rastercolumn_get_info_by_name(conn->ctx, nullptr, table, column,
                                                            conn->user_name, out));
}

// The registration of the raster column's table; an unregistered table gives an empty one.
int32_t registration_of(SVR_CONNECTION* conn, const VX_RASCOLINFO& c, REGISTRATION* reg)
{
    *reg = REGISTRATION{};
    const int32_t rc = S_registration_get_info(conn->registry, qualified(c).c_str(), reg);
    if (rc == VX_TABLE_NOT_REGISTERED) {
        *reg = REGISTRATION{};
        return 0;
    }
    return rc;
}

bool multiversioned(const REGISTRATION& reg)
{
    return (reg.object_flags & kSvrRegMultiversion) != 0;
}

// An id from the generator: negative as it comes, 0 as -228.
int32_t take_id(SVR_CONNECTION* conn, int32_t* id)
{
    *id = S_rastercolumn_id_next(conn);
    if (*id < 0)
        return *id;
    return *id == 0 ? VX_MAX_RASTER_COLUMNS_EXCEEDED : 0;
}

// The definition of a new raster column written; -25 gets the permissions hint.
int32_t insert_definition(SVR_CONNECTION* conn, const VX_RASCOLINFO& c)
{
    const int32_t rc = S_rastercolumn_def_insert(conn, &c);
    if (rc == VX_NO_PERMISSIONS)
        svr_log(conn, kDefinitionHint, conn->user_name);
    return rc;
}

// What a creation made, for its undo.
struct Made {
    bool granted = false;
    bool tables = false;
};

// Undoes a creation after its definition was written, keeping the failure's error record.
int32_t undo_create(SVR_CONNECTION* conn, const VX_RASCOLINFO& c, const Made& made,
                    int32_t rc)
{
    const VX_ERROR kept = conn->error;
    if (made.granted)
        DB_rastercolumn_grant_zyl_privileges(conn->ctx, &c, 0);
    if (made.tables)
        DB_rastercolumn_drop_tables(conn->ctx, c.rastercolumn_id);
    if (S_rastercolumn_def_delete(conn, c.rastercolumn_id) == 0)
        S_rastercolumn_id_return(conn, c.rastercolumn_id);
    svr_update_rollback(conn);
    conn->error = kept;
    return rc;
}

// Registers the new raster column with its table; a failure is reported but does not fail.
void register_column(SVR_CONNECTION* conn, const VX_RASCOLINFO& c)
{
    const int32_t rc = S_registration_add_rastercolumn(conn->registry, &c);
    if (rc != 0)
        svr_log(conn, "Error %d occured when attempting to register raster column %s.%s/%s.\n",
                static_cast<int>(rc), c.owner, c.table_name, c.raster_column);
}

// Steps 9 to 13 of a creation: tables, grant, column and triggers, commit.
int32_t build_column(SVR_CONNECTION* conn, const VX_RASCOLINFO& c, int32_t multiversion,
                     Made* made)
{
    const std::string table = qualified(c);
    int32_t rc = DB_rastercolumn_create_tables(conn->ctx, c.rastercolumn_id, table.c_str());
    if (rc != 0)
        return svr_copy_db_error(conn, rc);
    made->tables = true;
    rc = DB_rastercolumn_grant_zyl_privileges(conn->ctx, &c, 1);
    if (rc != 0) {
        if (rc != VX_TABLE_NOT_FOUND)
            svr_take_xerr(conn);
        return rc;
    }
    made->granted = true;
    REGISTRATION reg{};
    if (multiversion != 0 && (rc = S_registration_get_info(conn->registry, table.c_str(), &reg)) != 0)
        return svr_set_error(conn, rc);
    rc = DB_rastercolumn_alter_user_table(conn->ctx, &c, multiversion != 0 ? &reg : nullptr);
    if (rc != 0) {
        if (rc == VX_NO_PERMISSIONS)
            svr_log(conn, "Check that table permisions (ALTER TABLE) have been granted to %s.\n",
                    conn->user_name);
        return svr_copy_db_error(conn, rc);
    }
    return svr_update_commit(conn);
}

// Whether the table has a raster column: its registration says so, or (when registering it
// failed) a definition of the table exists.
bool table_has_raster_column(SVR_CONNECTION* conn, const VX_RASCOLINFO& c)
{
    REGISTRATION reg{};
    if (S_registration_get_info(conn->registry, qualified(c).c_str(), &reg) == 0 &&
        (reg.object_flags & 0x40) != 0)
        return true;
    Rascol other;
    const int32_t rc = DB_rastercolumn_get_info_by_name(conn->ctx, nullptr, qualified(c).c_str(),
                                                        nullptr, conn->user_name, &other.rec);
    return rc != VX_RASTER_COLUMN_NOT_FOUND;
}

// The defaults of a new raster column, with the fields that only the view worker sets cleared.
int32_t complete_new(SVR_CONNECTION* conn, VX_RASCOLINFO* c)
{
    if (c->config_keyword[0] == '\0')
        std::snprintf(c->config_keyword, sizeof c->config_keyword, "DEFAULTS");
    if (c->database_name[0] == '\0') {
        const int32_t rc = DB_database_get_current(conn->ctx, c->database_name);
        if (rc != 0)
            return svr_copy_db_error(conn, rc);
    }
    if (c->owner[0] == '\0')
        std::snprintf(c->owner, sizeof c->owner, "%.31s", conn->user_name);
    c->rastercolumn_mask &= ~kRascolView;
    c->base_rastercolumn_id = 0;
    if (c->minimum_id < 1)
        c->minimum_id = 1;
    return 0;
}

// Delete step 5.3 and onwards for a raster column with tables of its own: its values set NULL,
// its tables dropped; the warnings of missing rights or objects go on.
int32_t drop_own_tables(SVR_CONNECTION* conn, const VX_RASCOLINFO& c, const REGISTRATION& reg)
{
    const char* user = conn->user_name;
    const int id = static_cast<int>(c.rastercolumn_id);
    int32_t rc = DB_rastercolumn_set_null(conn->ctx, &c, reg.registration_id != 0 ? &reg : nullptr);
    if (rc == VX_NO_PERMISSIONS)
        svr_log(conn, "Warning: user %s does not have UPDATE permission on the business table "
                      "for raster column %d.\n", user, id);
    else if (rc == VX_TABLE_NOT_FOUND)
        svr_log(conn, "Warning: business table for raster column %d does not exist, or not "
                      "visible to user %s.\n", id, user);
    else if (rc != 0)
        return svr_copy_db_error(conn, rc);
    rc = DB_rastercolumn_drop_tables(conn->ctx, c.rastercolumn_id);
    if (rc == VX_NO_PERMISSIONS)
        svr_log(conn, "Warning: user %s did not have permissions to drop table(s) for raster "
                      "column %d.\n", user, id);
    else if (rc == VX_TABLE_NOT_FOUND)
        svr_log(conn, "Warning: raster column %d related table(s) do not exist, or not visible "
                      "to user %s.\n", id, user);
    else if (rc != 0)
        return svr_copy_db_error(conn, rc);
    return 0;
}

int32_t drop_views(SVR_CONNECTION* conn, const VX_RASCOLINFO& c)
{
    const int id = static_cast<int>(c.rastercolumn_id);
    const int32_t rc = DB_rastercolumn_drop_views(conn->ctx, c.rastercolumn_id);
    if (rc == VX_NO_PERMISSIONS)
        svr_log(conn, "Warning: user %s did not have permissions to drop view(s) for raster "
                      "column %d.\n", conn->user_name, id);
    else if (rc == VX_VIEW_NOT_FOUND)
        svr_log(conn, "Warning: raster column %d related view(s) do not exist, or not visible "
                      "to user %s.\n", id, conn->user_name);
    else if (rc != 0)
        return svr_copy_db_error(conn, rc);
    return 0;
}

// Delete step 5: everything of the raster column, then its definition and registration flag.
int32_t delete_column(SVR_CONNECTION* conn, const VX_RASCOLINFO& c, const REGISTRATION& reg)
{
    const bool view = (reg.object_flags & kSvrRegView) != 0 || (c.rastercolumn_mask & kRascolView);
    const bool triggers = !multiversioned(reg) && !view;
    int32_t rc = 0;
    rc = triggers ? DB_rastercolumn_drop_user_trigger(conn->ctx, c.rastercolumn_id) : 0;
    /* a business table dropped already took its triggers along */
    if (rc == VX_TABLE_NOT_FOUND)
        rc = 0;
    if (rc != 0) {
        if (rc == VX_NO_PERMISSIONS)
            svr_log(conn, "Check that table permision (ALTER TABLE) has been granted to %s.\n",
                    conn->user_name);
        else
            rc = VX_DBMS_ERROR;
        svr_take_xerr(conn);
        return rc;
    }
    rc = view ? drop_views(conn, c) : drop_own_tables(conn, c, reg);
    if (rc != 0) {
        if (triggers) {
            const VX_ERROR kept = conn->error;
            DB_rastercolumn_create_user_trigger(conn->ctx, &c);
            conn->error = kept;
        }
        return rc;
    }
    SM_raster_clear_ids(conn->shared, &c);
    SM_rasterband_clear_ids(conn->shared, &c);
    rc = S_rastercolumn_def_delete(conn, c.rastercolumn_id);
    if (rc == 0)
        S_rastercolumn_id_return(conn, c.rastercolumn_id);
    if (rc != 0 && rc != VX_RASTER_COLUMN_NOT_FOUND)
        return rc;
    return S_registration_drop_rastercolumn(conn->registry, &c);
}

// Delete step 6: the tables emptied and the column set NULL.
int32_t empty_column(SVR_CONNECTION* conn, const VX_RASCOLINFO& c, const REGISTRATION& reg)
{
    if ((reg.object_flags & kSvrRegView) != 0 || (c.rastercolumn_mask & kRascolView) != 0)
        return VX_NOT_ON_VIEW;
    const int32_t rc = DB_rastercolumn_truncate_tables(conn->ctx, &c,
                                                       reg.registration_id != 0 ? &reg : nullptr);
    if (rc != 0)
        return svr_copy_db_error(conn, rc);
    S_registration_truncate_table(conn->registry, qualified(c).c_str());
    SM_raster_clear_ids(conn->shared, &c);
    SM_rasterband_clear_ids(conn->shared, &c);
    return 0;
}

// Alter step 6: the raster columns of views over this one follow its minimum id and mask.
int32_t pass_to_views(SVR_CONNECTION* conn, const VX_RASCOLINFO& stored, const VX_RASCOLINFO& sent)
{
    int32_t count = 0;
    int32_t* ids = nullptr;
    int32_t rc = S_rastercolumn_get_view_ids(conn, stored.rastercolumn_id, &count, &ids);
    for (int32_t i = 0; rc == 0 && i < count; ++i) {
        Rascol view;
        if ((rc = svr_copy_db_error(conn, DB_rastercolumn_get_info_by_id(conn->ctx, nullptr, ids[i],
                                                                 &view.rec))) != 0)
            break;
        view.rec.minimum_id = sent.minimum_id;
        view.rec.rastercolumn_mask = sent.rastercolumn_mask | kRascolView;
        rc = S_rastercolumn_def_update(conn, &view.rec);
        if (rc != 0 && rc != VX_NO_PERMISSIONS)
            rc = VX_DBMS_ERROR;
    }
    std::free(ids);
    return rc;
}

int32_t alter_stored(SVR_CONNECTION* conn, const VX_RASCOLINFO& stored, const VX_RASCOLINFO& sent)
{
    const bool view = (stored.rastercolumn_mask & kRascolView) != 0;
    if (view && sent.minimum_id != stored.minimum_id)
        return VX_NOT_ON_VIEW;
    VX_RASCOLINFO changed = stored;
    changed.coordref = nullptr;
    std::memcpy(changed.description, sent.description, sizeof changed.description);
    std::memcpy(changed.config_keyword, sent.config_keyword, sizeof changed.config_keyword);
    changed.description[sizeof changed.description - 1] = '\0';
    changed.config_keyword[sizeof changed.config_keyword - 1] = '\0';
    changed.minimum_id = sent.minimum_id;
    changed.rastercolumn_mask = (sent.rastercolumn_mask & ~kRascolView) |
                                (stored.rastercolumn_mask & kRascolView);
    int32_t rc = 0;
    if (((stored.rastercolumn_mask ^ sent.rastercolumn_mask) & kRascolLoad) != 0) {
        if (view)
            return VX_NOT_ON_VIEW;
        /* the block key comes back with the storage of the keyword being stored */
        if ((rc = S_rastercolumn_set_load_mode(conn, &changed,
                                               (sent.rastercolumn_mask & kRascolLoad) != 0)) != 0)
            return rc;
    }
    rc = S_rastercolumn_def_update(conn, &changed);
    if (rc != 0)
        return rc == VX_NO_PERMISSIONS ? rc : VX_DBMS_ERROR;
    return view ? 0 : pass_to_views(conn, stored, changed);
}

// Fills the list's next entry from a scan call; *keep tells whether the entry stays.
int32_t scan_entry(SVR_CONNECTION* conn, bool first, const REGISTRATION* hidden,
                   int32_t hidden_count, VX_RASCOLINFO* entry, COORDREF** spare, bool* keep)
{
    *keep = false;
    if (*spare == nullptr && QmCoordRefCreate(spare) != 0) {
        *spare = nullptr;
        return VX_OUT_OF_SVMEM;
    }
    *entry = VX_RASCOLINFO{};
    entry->coordref = *spare;
    const int32_t rc = first ? DB_rastercolumn_first(conn->ctx, entry)
                             : DB_rastercolumn_next(conn->ctx, entry);
    /* a row without a spatial reference leaves the spare unused */
    if (entry->coordref == *spare)
        *spare = nullptr;
    /* an entry left out hands its coordinate reference on to the next one */
    auto give_back = [&]() {
        if (*spare == nullptr)
            *spare = entry->coordref;
        else
            QmCoordRefFree(entry->coordref);
        entry->coordref = nullptr;
    };
    if (rc == VX_NO_PERMISSIONS) {
        give_back();
        return 0;
    }
    if (rc != 0) {
        give_back();
        return rc;
    }
    for (int32_t i = 0; i < hidden_count; ++i) {
        const REGISTRATION& h = hidden[i];
        if (std::strcmp(h.database_name, entry->database_name) == 0 &&
            std::strcmp(h.owner, entry->owner) == 0 &&
            std::strcmp(h.table_name, entry->table_name) == 0) {
            give_back();
            return 0;
        }
    }
    *keep = true;
    return 0;
}

}  // namespace

int32_t S_rastercolumn_check_application(SVR_CONNECTION* conn, const VX_RASCOLINFO* column,
                                         int32_t bit)
{
    REGISTRATION reg{};
    const int32_t rc = S_registration_get_info(conn->registry, qualified(*column).c_str(), &reg);
    if (rc != 0)
        return rc;
    return svr_registration_needs_application(conn, &reg, bit) ? VX_WRONG_APPLICATION : 0;
}

int32_t S_rastercolumn_set_load_mode(SVR_CONNECTION* conn, const VX_RASCOLINFO* column,
                                     int32_t flag)
{
    REGISTRATION reg{};
    int32_t rc = registration_of(conn, *column, &reg);
    if (rc != 0)
        return svr_set_error(conn, rc);
    rc = DB_rastercolumn_set_load_mode(conn->ctx, column, reg.registration_id != 0 ? &reg : nullptr,
                                       flag != 0 ? 1 : 0);
    if (rc != 0) {
        svr_take_xerr(conn);
        conn->error.zyl_error = rc;
    }
    return rc;
}

int32_t S_rastercolumn_get_view_ids(SVR_CONNECTION* conn, int32_t id, int32_t* count,
                                    int32_t** ids)
{
    *count = 0;
    *ids = nullptr;
    std::vector<int32_t> found;
    try {
        for (size_t next = 0;; ++next) {
            const int32_t base = next == 0 ? id : found[next - 1];
            int32_t n = 0;
            int32_t* direct = nullptr;
            const int32_t rc = DB_view_rastercolumn_get_ids(conn->ctx, base, &n, &direct);
            if (rc != 0)
                return svr_copy_db_error(conn, rc);
            for (int32_t i = 0; i < n; ++i)
                found.push_back(direct[i]);
            std::free(direct);
            if (next >= found.size())
                break;
        }
    } catch (const std::bad_alloc&) {
        return VX_OUT_OF_SVMEM;
    }
    if (found.empty())
        return 0;
    *ids = static_cast<int32_t*>(std::malloc(found.size() * sizeof(int32_t)));
    if (*ids == nullptr)
        return VX_OUT_OF_SVMEM;
    std::memcpy(*ids, found.data(), found.size() * sizeof(int32_t));
    *count = static_cast<int32_t>(found.size());
    return 0;
}

namespace {

// The steps of a creation, inside the update transaction.
int32_t create_column(SVR_CONNECTION* conn, VX_RASCOLINFO* column)
{
    int32_t rc = 0;
    if ((rc = complete_new(conn, column)) != 0 ||
        (rc = svr_copy_db_error(conn, DB_rastercolumn_verify_table(conn->ctx, column))) != 0)
        return fail(conn, rc);
    int32_t multiversion = 0;
    if ((rc = S_registration_check_rastercolumn(conn->registry, column, &multiversion)) != 0)
        return fail(conn, svr_set_error(conn, rc));
    const bool has_raster = table_has_raster_column(conn, *column);
    int32_t id = 0;
    if ((rc = take_id(conn, &id)) != 0)
        return fail(conn, svr_set_error(conn, rc));
    column->rastercolumn_id = id;
    if ((rc = insert_definition(conn, *column)) != 0) {
        S_rastercolumn_id_return(conn, id);
        return fail(conn, rc);
    }
    if (has_raster) {
        if (S_rastercolumn_def_delete(conn, id) == 0)
            S_rastercolumn_id_return(conn, id);
        return fail(conn, svr_set_error(conn, VX_MULTIPLE_RASTER_COLUMNS));
    }
    Made made;
    if ((rc = build_column(conn, *column, multiversion, &made)) != 0)
        return undo_create(conn, *column, made, rc);
    register_column(conn, *column);
    return 0;
}

}  // namespace

int32_t S_rastercolumn_create(SVR_CONNECTION* conn, VX_RASCOLINFO* column)
{
    if (conn->read_only)
        return conn->read_only_code;
    int32_t rc = svr_update_start(conn);
    if (rc != 0)
        return rc;
    /* One transaction: a database library that commits its DDL as it goes would keep the
       definition of a failed creation, whose delete the failure's rollback takes back. */
    return svr_update_as_one_transaction(conn, [&]() { return create_column(conn, column); });
}

int32_t S_rastercolumn_alter(SVR_CONNECTION* conn, const VX_RASCOLINFO* column)
{
    if (conn->read_only)
        return conn->read_only_code;
    Rascol stored;
    int32_t rc = svr_update_start(conn);
    if (rc != 0)
        return rc;
    if ((rc = find_by_name(conn, column->table_name, column->raster_column, &stored.rec)) != 0)
        return fail(conn, rc);
    if ((rc = S_rastercolumn_check_application(conn, &stored.rec, SVR_PROTECT_DEFINITION)) != 0)
        return fail(conn, svr_set_error(conn, rc));
    if ((rc = alter_stored(conn, stored.rec, *column)) != 0)
        return fail(conn, rc);
    return svr_update_commit(conn);
}

int32_t S_rastercolumn_delete(SVR_CONNECTION* conn, const char* table, const char* column,
                              int32_t flag)
{
    int32_t rc = svr_outside_transaction(conn);
    if (rc == 0)
        rc = svr_copy_db_error(conn, DB_trans_updt_start(conn->ctx));
    if (rc != 0)
        return rc;
    Rascol c;
    if ((rc = find_by_name(conn, table, column, &c.rec)) != 0) {
        if (rc == VX_NO_PERMISSIONS)
            svr_log(conn, "Check that table permissions (SELECT/UPDATE/INSERT/DELETE) have been "
                          "granted to %s.\n", conn->user_name);
        return fail(conn, rc);
    }
    REGISTRATION reg{};
    if ((rc = registration_of(conn, c.rec, &reg)) != 0)
        return fail(conn, svr_set_error(conn, rc));
    if (strcasecmp(c.rec.owner, conn->user_name) != 0 &&
        DB_instance_user_is_zyl_admin(conn->ctx, conn->user_name) != 1)
        return fail(conn, svr_set_error(conn, VX_NO_PERMISSIONS));
    if (reg.registration_id != 0 &&
        svr_registration_needs_application(conn, &reg, SVR_PROTECT_DEFINITION))
        return fail(conn, svr_set_error(conn, VX_WRONG_APPLICATION));
    rc = flag != 0 ? delete_column(conn, c.rec, reg) : empty_column(conn, c.rec, reg);
    return rc != 0 ? fail(conn, rc) : 0;
}

int32_t S_rastercolumn_get_info_by_id(SVR_CONNECTION* conn, int32_t id, VX_RASCOLINFO* out)
{
    DB_trans_def_start(conn->ctx);
    return svr_copy_db_error(conn, DB_rastercolumn_get_info_by_id(conn->ctx, nullptr, id, out));
}

int32_t S_rastercolumn_get_info(SVR_CONNECTION* conn, const char* table, const char* column,
                                VX_RASCOLINFO* out)
{
    DB_trans_def_start(conn->ctx);
    return find_by_name(conn, table, column, out);
}

void S_rastercolumn_free_list(VX_RASCOLINFO* list, int32_t count)
{
    if (list == nullptr)
        return;
    for (int32_t i = 0; i < count; ++i)
        QmCoordRefFree(list[i].coordref);
    std::free(list);
}

int32_t S_rastercolumn_get_info_list(SVR_CONNECTION* conn, VX_RASCOLINFO** list,
                                     int32_t* count)
{
    *list = nullptr;
    *count = 0;
    DB_trans_def_start(conn->ctx);
    int32_t total = 0;
    int32_t rc = DB_instance_get_rascol_count(conn->ctx, &total);
    if (rc != 0 || total <= 0)
        return svr_copy_db_error(conn, rc);
    REGISTRATION* hidden = nullptr;
    int32_t hidden_count = 0;
    if ((rc = S_registration_get_info_list(conn->registry, kRegHidden, 1, 0, &hidden,
                                           &hidden_count)) != 0)
        return rc;
    auto* entries = static_cast<VX_RASCOLINFO*>(
        std::calloc(static_cast<size_t>(total) + 1, sizeof(VX_RASCOLINFO)));
    if (entries == nullptr) {
        S_registration_list_free(hidden_count, hidden);
        return VX_OUT_OF_SVMEM;
    }
    COORDREF* spare = nullptr;
    int32_t filled = 0;
    for (bool first = true;; first = false) {
        /* rows beyond the count (made since it was taken) are read and dropped */
        VX_RASCOLINFO* entry = filled < total ? &entries[filled] : &entries[total];
        bool keep = false;
        rc = scan_entry(conn, first, hidden, hidden_count, entry, &spare, &keep);
        if (rc != 0)
            break;
        if (keep && filled < total) {
            ++filled;
        } else if (keep) {
            QmCoordRefFree(entry->coordref);
            entry->coordref = nullptr;
        }
    }
    QmCoordRefFree(spare);
    S_registration_list_free(hidden_count, hidden);
    if (rc != VX_STREAM_FINISHED) {
        S_rastercolumn_free_list(entries, filled);
        return svr_copy_db_error(conn, rc);
    }
    if (filled == 0) {
        std::free(entries);
        return 0;
    }
    *list = entries;
    *count = filled;
    return 0;
}

int32_t S_rastercolumn_grant_access(SVR_CONNECTION* conn, const char* table, const char* column,
                                    int32_t privileges, int32_t grant_option, const char* user)
{
    if (conn->read_only)
        return conn->read_only_code;
    Rascol c;
    const int32_t rc = find_by_name(conn, table, column, &c.rec);
    if (rc != 0)
        return rc;
    return S_table_grant_access(conn, table, privileges, grant_option, user);
}

int32_t S_rastercolumn_revoke_access(SVR_CONNECTION* conn, const char* table, const char* column,
                                     int32_t privileges, const char* user)
{
    if (conn->read_only)
        return conn->read_only_code;
    Rascol c;
    const int32_t rc = find_by_name(conn, table, column, &c.rec);
    if (rc != 0)
        return rc;
    return S_table_revoke_access(conn, table, privileges, user);
}

int32_t S_rastercolumn_create_view(SVR_CONNECTION* conn, const char* view, const char* column,
                                   int32_t base)
{
    int32_t rc = svr_update_start(conn);
    if (rc != 0)
        return rc;
    Rascol c;
    if ((rc = svr_copy_db_error(conn, DB_rastercolumn_get_info_by_id(conn->ctx, nullptr, base, &c.rec))) != 0)
        return fail(conn, rc);
    VX_RASCOLINFO& r = c.rec;
    char database[32] = "", owner[32] = "", name[160] = "";
    if ((rc = DB_table_parse_name(conn->ctx, view, database, owner, name)) != 0)
        return fail(conn, svr_set_error(conn, rc));
    std::snprintf(r.owner, sizeof r.owner, "%.31s", conn->user_name);
    std::snprintf(r.table_name, sizeof r.table_name, "%s", name);
    if (database[0] != '\0')
        std::snprintf(r.database_name, sizeof r.database_name, "%s", database);
    std::snprintf(r.raster_column, sizeof r.raster_column, "%s", column);
    r.rastercolumn_mask |= kRascolView;
    r.base_rastercolumn_id = base;
    if ((rc = svr_copy_db_error(conn, DB_rastercolumn_verify_table(conn->ctx, &r))) != 0)
        return fail(conn, rc);
    int32_t multiversion = 0;
    if ((rc = S_registration_check_rastercolumn(conn->registry, &r, &multiversion)) != 0)
        return fail(conn, svr_set_error(conn, rc));
    int32_t id = 0;
    if ((rc = take_id(conn, &id)) != 0)
        return fail(conn, svr_set_error(conn, rc));
    r.rastercolumn_id = id;
    if ((rc = insert_definition(conn, r)) != 0) {
        S_rastercolumn_id_return(conn, id);
        return fail(conn, rc);
    }
    Made made;
    rc = DB_rastercolumn_create_views(conn->ctx, id, qualified(r).c_str(), base);
    if (rc != 0)
        return undo_create(conn, r, made, svr_copy_db_error(conn, rc));
    if ((rc = DB_rastercolumn_grant_zyl_privileges(conn->ctx, &r, 1)) != 0) {
        if (rc != VX_TABLE_NOT_FOUND)
            svr_take_xerr(conn);
        DB_rastercolumn_drop_views(conn->ctx, id);
        return undo_create(conn, r, made, rc);
    }
    made.granted = true;
    if ((rc = svr_update_commit(conn)) != 0) {
        DB_rastercolumn_drop_views(conn->ctx, id);
        return undo_create(conn, r, made, rc);
    }
    register_column(conn, r);
    return 0;
}
