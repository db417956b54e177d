/*
 * server/svr_portmgr.cpp
 *    Layer and registration definition changes with the shared state brought into step.
 *
 * INTERFACE ROUTINES
 *    S_layers_def_insert, S_layers_def_update, S_layers_def_delete,
 *    S_layers_def_change_table_name, S_registry_def_insert, S_registry_def_update,
 *    S_registry_def_delete, S_registry_def_change_table_name, S_rastercolumn_def_insert,
 *    S_rastercolumn_def_update, S_rastercolumn_def_delete, S_rastercolumn_def_rename,
 *    S_layer_register_spatial_table, S_layer_id_next, S_registration_id_next,
 *    S_rastercolumn_id_next, S_layer_id_return, S_registration_id_return,
 *    S_rastercolumn_id_return, S_layer_fid_start_from_minimum_id, S_states_def_insert,
 *    S_states_def_update, S_states_def_delete, S_states_def_deleted, S_states_def_trim_lineage,
 *    S_versions_def_insert, S_versions_def_update, S_versions_def_delete,
 *    S_versions_def_change_state, S_versions_def_rename, SvrDefHold
 */
#include "server/svr_portmgr.h"

#include <cstdio>
#include <ctime>

#include "common/codepage.h"
#include "common/str.h"
#include "db/interface/dbgetid.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dblayer_io.h"
#include "db/interface/dbmisc_io.h"
#include "db/interface/dbrastercolumn_io.h"
#include "db/interface/dbregistry_io.h"
#include "db/interface/dbtrans_io.h"
#include "db/interface/dbversions_io.h"
#include "db/interface/shared.h"
#include "vx_codes.h"

namespace {

// A DBMS of this kind gets names in lower case; the other kinds get upper case. On this kind the
// owner fields are left as the caller gave them.
constexpr int32_t kDbmsLowerCase = 2;

// True only when the database answers exactly 0. A different answer leaves the names as given.
bool folds(SVR_CONNECTION* conn)
{
    return DB_dbms_is_case_sensitive(conn->ctx) == 0;
}

// The array is taken by reference so that N is its declared size. The codepage routine therefore
// gets the bounds of the whole field, and a plain char pointer will not compile here. The folding
// is done in place, so callers pass a copy.
template <size_t N>
void fold(SVR_CONNECTION* conn, char (&text)[N])
{
    if (DB_dbms_get_id() == kDbmsLowerCase)
        VXS_CpgToLower(text, static_cast<int32_t>(N), &conn->codepage);
    else
        VXS_CpgToUpper(text, static_cast<int32_t>(N), &conn->codepage);
}

// Folds in place, so the callers hand in their own copy of the record. The same folded copy later
// goes into the shared state, which keeps the cached names equal to those in the database row.
void fold_registration(SVR_CONNECTION* conn, REGISTRATION* r)
{
    if (!folds(conn))
        return;
    fold(conn, r->database_name);
    fold(conn, r->table_name);
    fold(conn, r->rowid_column);
    fold(conn, r->imv_view_name);
    if (DB_dbms_get_id() != kDbmsLowerCase)
        fold(conn, r->owner);
}

void fold_layer(SVR_CONNECTION* conn, LAYER* l)
{
    if (!folds(conn))
        return;
    fold(conn, l->database_name);
    fold(conn, l->table_name);
    fold(conn, l->spatial_column);
    if (DB_dbms_get_id() != kDbmsLowerCase)
        fold(conn, l->owner);
}

void fold_rastercolumn(SVR_CONNECTION* conn, VX_RASCOLINFO* c)
{
    if (!folds(conn))
        return;
    fold(conn, c->database_name);
    fold(conn, c->table_name);
    fold(conn, c->raster_column);
    if (DB_dbms_get_id() != kDbmsLowerCase)
        fold(conn, c->owner);
}

void fold_name(SVR_CONNECTION* conn, char (&name)[160])
{
    if (folds(conn))
        fold(conn, name);
}

// Works in place on the copy, and only when the connection's codepage asks for conversion. Unlike
// the name folding, this does not depend on the database's case sensitivity.
template <size_t N>
void convert_keyword(SVR_CONNECTION* conn, char (&keyword)[N])
{
    if (conn->codepage.convert)
        CODEPAGE_tocpg(keyword, static_cast<int32_t>(N), &conn->codepage);
}

// Steps 7 to 9 of every change: the code returned, the failure recorded.
int32_t finish(SVR_CONNECTION* conn, int32_t rc)
{
    // This code leaves before the error record is touched, so conn->error keeps what it held.
    if (rc == VX_DBMS_NOT_SUPPORTED)
        return rc;
    if (conn->in_client_process)
        DB_instance_lock(conn->ctx);
    // The record is replaced only on a failure, so a success does not clear an earlier error. rc
    // is passed through unchanged, which lets callers end with a plain return of this function.
    if (rc != 0)
        conn->error = DB_instance_get_xerr(conn->ctx);
    return rc;
}

// A new layer row: the layers' stamp moves and the feature ids start at its minimum id.
void layer_defined(SVR_CONNECTION* conn, LAYER* copy)
{
    SM_layer_touch(conn->shared, 0);
    SM_layer_clear_fids(conn->shared, copy->layer_id);
    // The start is given as a callback with its data. S_layer_fid_start_from_minimum_id casts that
    // data to a LAYER, so the pointer passed with it must be a LAYER record.
    SM_layer_set_fid_start(conn->shared, copy->layer_id, S_layer_fid_start_from_minimum_id,
                           copy);
}

constexpr int32_t kDbmsOwnStateIds = 1;
constexpr int32_t kStateIdGenerator = 15;

// The hold of this thread (one server thread serves one connection).
thread_local SvrDefHold* t_hold = nullptr;

// Looks at the innermost hold of the thread only. When that hold belongs to another connection the
// answer is null, and the shared-state steps then run at once instead of waiting.
SvrDefHold* hold_of(SVR_CONNECTION* conn)
{
    return t_hold != nullptr && t_hold->connection() == conn ? t_hold : nullptr;
}

// Owners are kept upper-cased except on a DBMS of kind 2, which folds nothing of a state or a
// version.
template <size_t N>
void fold_owner(SVR_CONNECTION* conn, char (&owner)[N])
{
    if (folds(conn) && DB_dbms_get_id() != kDbmsLowerCase)
        fold(conn, owner);
}

// With a hold the stamp is just a flag, so ten state changes under one hold lead to a single stamp
// at its commit. Without one the current time is written immediately.
void stamp_states(SVR_CONNECTION* conn)
{
    if (SvrDefHold* h = hold_of(conn))
        h->defer_stamp();
    else
        SM_states_set_last_modified(conn->shared, static_cast<int32_t>(std::time(nullptr)));
}

// Under a hold the id is queued, because the delete can still be rolled back and the state would
// then still need its lock.
void remove_own_state_lock(SVR_CONNECTION* conn, int32_t state_id)
{
    if (SvrDefHold* h = hold_of(conn))
        h->defer_lock_removal(state_id);
    else
        SM_state_lock_delete(conn->shared, state_id, 0);
}

}  // namespace

// outer_ takes the previous hold before t_hold is moved to this one. Holds form a stack through
// these pointers, so they must end in reverse order and on the thread that made them.
SvrDefHold::SvrDefHold(SVR_CONNECTION* conn) : conn_(conn), outer_(t_hold)
{
    hold_.emplace(conn->ctx);
    t_hold = this;
}

SvrDefHold::~SvrDefHold()
{
    // hold_ has a value until commit() or rollback() has run, so this undoes only a hold that was
    // left without either, such as on an early return.
    if (hold_)
        rollback();
}

// Both steps come before the real commit or rollback: the hold on commits is released, and t_hold
// goes back to the outer hold so that hold_of() no longer finds this one.
void SvrDefHold::end()
{
    hold_.reset();
    t_hold = outer_;
}

int32_t SvrDefHold::commit()
{
    // A hold that has already ended has nothing to commit, and a second call returns 0.
    if (!hold_)
        return 0;
    end();
    SvrDefHold* outer = hold_of(conn_);
    // An inner hold commits nothing itself. It passes its stamp flag and its deleted ids outwards
    // and reports 0; the outcome is settled by the outer hold. Whether the stamp is written inside
    // the transaction is also decided by the outer hold's own setting.
    if (outer != nullptr) {
        if (stamp_)
            outer->defer_stamp();
        for (int32_t id : deleted_)
            outer->defer_lock_removal(id);
        return 0;
    }
    // Both flags are needed: a hold told to write the stamp with its commit still writes none when
    // no state change asked for it.
    const bool stamp_written = stamp_ && stamp_in_transaction_;
    int32_t rc = stamp_written ? SM_states_set_last_modified_in(
                                     conn_->shared, conn_->ctx,
                                     static_cast<int32_t>(std::time(nullptr)))
                               : 0;
    // A failed stamp write skips the commit and falls into the rollback below, so the definition
    // changes do not go in without their stamp.
    if (rc == 0)
        rc = DB_trans_def_commit(conn_->ctx);
    if (rc != 0) {
        // The error is copied before the rollback, which is a further database call on the same
        // context.
        conn_->error = DB_instance_get_xerr(conn_->ctx);
        DB_trans_updt_rollback(conn_->ctx);
        return rc;
    }
    // If the row went in with the transaction, only this server's copy has to be refreshed.
    // Otherwise the stamp is written now; no hold of this connection is in force any more, so
    // stamp_states() does not defer it again.
    if (stamp_written)
        SM_states_stamp_expire(conn_->shared);
    else if (stamp_)
        stamp_states(conn_);
    for (int32_t id : deleted_)
        remove_own_state_lock(conn_, id);
    return 0;
}

void SvrDefHold::rollback()
{
    if (!hold_)
        return;
    end();
    // Only the outermost hold of the connection rolls the database back. An inner one just drops
    // its waiting steps, since the transaction belongs to the outer hold.
    if (hold_of(conn_) == nullptr)
        DB_trans_updt_rollback(conn_->ctx);
    deleted_.clear();
    stamp_ = false;
}

int32_t S_states_def_insert(SVR_CONNECTION* conn, const STATE* state, int32_t* new_id)
{
    STATE copy = *state;
    fold_owner(conn, copy.owner);
    // On a DBMS of kind 1 the generator is not asked, and the id comes back from the insert
    // through stored.
    if (DB_dbms_get_id() != kDbmsOwnStateIds) {
        const int32_t id = SM_shared_info(conn->shared, kStateIdGenerator);
        // Both 0 and a negative answer stop the insert here, before the database is called and
        // without going through finish().
        if (id < 1)
            return VX_OPERATION_FAILED;
        copy.state_id = id;
    }
    int32_t stored = 0;
    const int32_t rc = DB_sp_states_def_insert(conn->ctx, &copy, &stored);
    // A nonzero stored id wins over the one in the copy. With 57 from the generator and stored
    // left at 0, *new_id is 57; with stored set to 912 it is 912. On failure *new_id is not
    // written.
    if (rc == 0) {
        *new_id = stored != 0 ? stored : copy.state_id;
        stamp_states(conn);
    }
    return finish(conn, rc);
}

int32_t S_states_def_update(SVR_CONNECTION* conn, const STATE* state)
{
    STATE copy = *state;
    fold_owner(conn, copy.owner);
    const int32_t rc = DB_sp_states_def_update(conn->ctx, &copy);
    if (rc == 0)
        stamp_states(conn);
    return finish(conn, rc);
}

int32_t S_states_def_delete(SVR_CONNECTION* conn, const int32_t* ids, int32_t count)
{
    const int32_t rc = DB_sp_states_def_delete(conn->ctx, ids, count);
    // The result is checked before the shared-state steps, so a failed delete moves no stamp and
    // leaves the locks on the states in place.
    if (finish(conn, rc) != 0)
        return rc;
    S_states_def_deleted(conn, ids, count);
    return 0;
}

void S_states_def_deleted(SVR_CONNECTION* conn, const int32_t* ids, int32_t count)
{
    stamp_states(conn);
    for (int32_t i = 0; i < count; ++i)
        remove_own_state_lock(conn, ids[i]);
}

int32_t S_states_def_trim_lineage(SVR_CONNECTION* conn, int32_t state_id, int32_t low,
                                  int32_t high)
{
    const int32_t rc = DB_sp_states_def_trim_lineage(conn->ctx, state_id, low, high);
    if (rc == 0)
        stamp_states(conn);
    return finish(conn, rc);
}

// Only the two owners are folded; the version's own name goes to the database as given. No
// shared-state step follows a version change, so an enclosing hold has nothing to defer for it.
int32_t S_versions_def_insert(SVR_CONNECTION* conn, const VERSION* version, int32_t make_unique,
                              char* name)
{
    VERSION copy = *version;
    fold_owner(conn, copy.owner);
    fold_owner(conn, copy.parent_owner);
    return finish(conn, DB_sp_versions_def_insert(conn->ctx, &copy, make_unique, name));
}

int32_t S_versions_def_update(SVR_CONNECTION* conn, const VERSION* version)
{
    VERSION copy = *version;
    fold_owner(conn, copy.owner);
    return finish(conn, DB_sp_versions_def_update(conn->ctx, &copy));
}

int32_t S_versions_def_delete(SVR_CONNECTION* conn, const char* owner, const char* name)
{
    // The folding works in place on an array of known size, so the caller's string is copied
    // first. The buffer holds 31 characters and the terminator.
    char folded[32];
    std::snprintf(folded, sizeof folded, "%s", owner);
    fold_owner(conn, folded);
    return finish(conn, DB_sp_versions_def_delete(conn->ctx, folded, name));
}

int32_t S_versions_def_change_state(SVR_CONNECTION* conn, const VERSION* version,
                                    int32_t new_state)
{
    VERSION copy = *version;
    fold_owner(conn, copy.owner);
    return finish(conn, DB_sp_versions_def_change_state(conn->ctx, &copy, new_state));
}

int32_t S_versions_def_rename(SVR_CONNECTION* conn, const char* owner, const char* old_name,
                              const char* new_name)
{
    char folded[32];
    std::snprintf(folded, sizeof folded, "%s", owner);
    fold_owner(conn, folded);
    return finish(conn, DB_sp_versions_def_rename(conn->ctx, folded, old_name, new_name));
}

// One below the minimum, as the start is the value before the first id: a minimum_id of 1 gives 0,
// and 1000 gives 999.
int32_t S_layer_fid_start_from_minimum_id(void* data, int32_t /*layer_id*/)
{
    return static_cast<const LAYER*>(data)->minimum_id - 1;
}

int32_t S_layers_def_insert(SVR_CONNECTION* conn, const LAYER* layer)
{
    LAYER copy = *layer;
    fold_layer(conn, &copy);
    int32_t rc = DB_sp_layers_def_insert(conn->ctx, &copy);
    // The general code is made specific here, so that the caller can tell that the layers table is
    // the one not found. It is done before finish() so that the specific code is the one returned.
    if (rc == VX_TABLE_NOT_FOUND)
        rc = VX_LAYERS_TABLE_NOT_FOUND;
    if (rc == VX_DBMS_CONNECTION_LOST)
        return rc;
    if (rc == 0)
        layer_defined(conn, &copy);
    return finish(conn, rc);
}

int32_t S_layer_register_spatial_table(SVR_CONNECTION* conn, const LAYER* layer,
                                       REGISTRATION* reg)
{
    LAYER copy = *layer;
    fold_layer(conn, &copy);
    REGISTRATION stored = *reg;
    fold_registration(conn, &stored);
    int32_t id = 0;
    // A registration id of 0 means the table has none yet. For a registered table id stays 0,
    // which also tells the failure branch that there is nothing to give back.
    if (stored.registration_id == 0) {
        // The two failures are kept apart: a negative value is passed on as the generator's
        // failure, while 0 means that the ids are used up. Nothing has been written at this point.
        if ((id = S_registration_id_next(conn)) < 0)
            return id;
        if (id == 0)
            return VX_MAX_REGISTRATIONS_EXCEEDED;
    }
    int32_t rc = DB_layer_register_spatial_table(conn->ctx, &copy, &stored, id);
    if (rc == 0) {
        layer_defined(conn, &copy);
        rc = SM_shared_registration_set(conn->shared, stored.registration_id, &stored);
        *reg = stored;
    } else if (id != 0) {
        // Only an id drawn in this call is returned to the generator; the id of an existing
        // registration is never given back here.
        S_registration_id_return(conn, id);
    }
    if (rc == VX_DBMS_CONNECTION_LOST)
        return rc;
    return finish(conn, rc);
}

int32_t S_layers_def_update(SVR_CONNECTION* conn, const LAYER* layer)
{
    LAYER copy = *layer;
    fold_layer(conn, &copy);
    convert_keyword(conn, copy.layer_config);
    const int32_t rc = DB_sp_layers_def_update(conn->ctx, &copy);
    if (rc == VX_DBMS_CONNECTION_LOST)
        return rc;
    if (rc == 0)
        SM_layer_touch(conn->shared, 0);
    return finish(conn, rc);
}

int32_t S_layers_def_delete(SVR_CONNECTION* conn, int32_t layer_id)
{
    const int32_t rc = DB_sp_layers_def_delete(conn->ctx, layer_id);
    if (rc == VX_DBMS_CONNECTION_LOST)
        return rc;
    // The shared state follows only a delete that succeeded. The cached feature ids go with the
    // layer, so they cannot serve a later layer that gets the same id.
    if (rc == 0) {
        SM_layer_touch(conn->shared, 0);
        SM_layer_clear_fids(conn->shared, layer_id);
    }
    return finish(conn, rc);
}

int32_t S_layers_def_change_table_name(SVR_CONNECTION* conn, int32_t layer_id,
                                       const char* table)
{
    char name[160];
    std::snprintf(name, sizeof name, "%s", table);
    fold_name(conn, name);
    const int32_t rc = DB_sp_layers_def_change_table_name(conn->ctx, layer_id, name);
    if (rc == VX_DBMS_CONNECTION_LOST)
        return rc;
    if (rc == 0)
        SM_layer_clear_fids(conn->shared, layer_id);
    return finish(conn, rc);
}

int32_t S_registry_def_insert(SVR_CONNECTION* conn, const REGISTRATION* reg)
{
    REGISTRATION copy = *reg;
    fold_registration(conn, &copy);
    int32_t rc = DB_sp_registry_def_insert(conn->ctx, &copy);
    if (rc == VX_DBMS_CONNECTION_LOST)
        return rc;
    // The shared copy is set from the folded record and only after the row is stored. Its result
    // replaces rc and so becomes the result of the whole change.
    if (rc == 0)
        rc = SM_shared_registration_set(conn->shared, copy.registration_id, &copy);
    return finish(conn, rc);
}

int32_t S_registry_def_update(SVR_CONNECTION* conn, const REGISTRATION* reg)
{
    REGISTRATION copy = *reg;
    fold_registration(conn, &copy);
    convert_keyword(conn, copy.config_keyword);
    int32_t rc = DB_sp_registry_def_update(conn->ctx, &copy);
    if (rc == VX_DBMS_CONNECTION_LOST)
        return rc;
    if (rc == 0)
        rc = SM_shared_registration_set(conn->shared, copy.registration_id, &copy);
    return finish(conn, rc);
}

int32_t S_registry_def_delete(SVR_CONNECTION* conn, int32_t registration_id)
{
    return finish(conn, DB_sp_registry_def_delete(conn->ctx, registration_id));
}

int32_t S_registry_def_change_table_name(SVR_CONNECTION* conn, int32_t registration_id,
                                         const char* table)
{
    char name[160];
    std::snprintf(name, sizeof name, "%s", table);
    fold_name(conn, name);
    int32_t rc = DB_sp_registry_def_change_table_name(conn->ctx, registration_id, name);
    if (rc == VX_DBMS_CONNECTION_LOST)
        return rc;
    if (rc == 0) {
        // Only the name is known here, so the shared record is read, given the new table name and
        // written back whole. Its other fields keep their values.
        REGISTRATION shared{};
        if ((rc = SM_shared_registration_get(conn->shared, registration_id, &shared)) != 0)
            return rc;
        // The folded name is used, not the caller's text, so that the shared record agrees with
        // the row just changed.
        std::snprintf(shared.table_name, sizeof shared.table_name, "%s", name);
        rc = SM_shared_registration_set(conn->shared, registration_id, &shared);
    }
    return finish(conn, rc);
}

int32_t S_rastercolumn_def_insert(SVR_CONNECTION* conn, const VX_RASCOLINFO* column)
{
    VX_RASCOLINFO copy = *column;
    fold_rastercolumn(conn, &copy);
    return finish(conn, DB_sp_rastercolumn_def_insert(conn->ctx, &copy));
}

int32_t S_rastercolumn_def_update(SVR_CONNECTION* conn, const VX_RASCOLINFO* column)
{
    VX_RASCOLINFO copy = *column;
    fold_rastercolumn(conn, &copy);
    convert_keyword(conn, copy.config_keyword);
    return finish(conn, DB_sp_rastercolumn_def_update(conn->ctx, &copy));
}

int32_t S_rastercolumn_def_delete(SVR_CONNECTION* conn, int32_t rastercolumn_id)
{
    return finish(conn, DB_sp_rastercolumn_def_delete(conn->ctx, rastercolumn_id));
}

int32_t S_rastercolumn_def_rename(SVR_CONNECTION* conn, int32_t rastercolumn_id,
                                  const char* table)
{
    char name[160];
    std::snprintf(name, sizeof name, "%s", table);
    fold_name(conn, name);
    const int32_t rc = DB_sp_rastercolumn_def_rename(conn->ctx, rastercolumn_id, name);
    if (rc == VX_DBMS_CONNECTION_LOST)
        return rc;
    return finish(conn, rc);
}

int32_t S_layer_id_next(SVR_CONNECTION* conn)
{
    return SM_shared_info(conn->shared, 22);
}

// A caller must test for 0 as well as for a negative value, as S_layer_register_spatial_table
// does, before using the result as an id.
int32_t S_registration_id_next(SVR_CONNECTION* conn)
{
    return SM_shared_info(conn->shared, 23);
}

int32_t S_rastercolumn_id_next(SVR_CONNECTION* conn)
{
    return SM_shared_info(conn->shared, 24);
}

int32_t S_layer_id_return(SVR_CONNECTION* conn, int32_t id)
{
    return SM_return_layer_id(conn->shared, id);
}

// For an id that was drawn but whose row was not stored. An id in use by a stored registration
// must not be passed, or it could be handed out twice.
int32_t S_registration_id_return(SVR_CONNECTION* conn, int32_t id)
{
    return SM_return_registration_id(conn->shared, id);
}

int32_t S_rastercolumn_id_return(SVR_CONNECTION* conn, int32_t id)
{
    return SM_return_rastercolumn_id(conn->shared, id);
}
