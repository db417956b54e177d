/*
 * server/svr_funcs_layer.cpp
 *    Layer creation, alteration, deletion and truncation on the server.
 *
 * INTERFACE ROUTINES
 *    layer_create, S_layer_create_view, layer_alter, S_layer_update_extent, S_layer_delete
 *    S_convert_binary_layer, S_convert_binary_table
 *
 * NOTES
 *    A creation registers the layer's table before the update transaction is committed, so
 *    that a failed registration undoes the whole creation: its tables, the definition, the id
 *    and the business table's changes. The database layer commits its definition and
 *    registry procedures itself, so a layer made inside a user transaction stands (and takes
 *    inserts from the other sessions of the server) before the user commits.
 */
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/zylmisc.h"
#include "db/interface/dbattr_io.h"
#include "db/interface/dbgetid.h"
#include "db/interface/dbget_layer.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dblayer_cache.h"
#include "db/interface/dblayer_io.h"
#include "db/interface/dbname.h"
#include "db/interface/dbspix_io.h"
#include "db/interface/dbstream.h"
#include "db/interface/dbtrans_io.h"
#include "db/interface/shared.h"
#include "geom/qmgeom.h"
#include "server/svr_buf.h"
#include "server/svr_funcs_layer.h"
#include "server/svr_funcs_layer_int.h"
#include "server/svr_portmgr.h"
#include "server/svr_registry.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

// Used as both minima, with its negative as both maxima, this makes an envelope that inside_out()
// recognises as holding nothing.
constexpr double kEmpty = 9.999e35;
// A caller of layer_alter with flag 1 asks for an extent reset by sending this value as both
// minima and its negative as both maxima; alter_rest compares all four exactly.
constexpr double kResetMark = 2147483647.0;
// The flag bits that alter_shape_types treats as permitted shapes. Clearing one of them on an
// existing layer deletes features.
constexpr uint32_t kEntityAndMulti = 0x1F | VX_EFLAG_MULTI_PART;
// A stored layer with none of these storage flags has its grid-size change passed over by
// alter_index.
constexpr uint32_t kIndexStorage =
    VX_EFLAG_STORAGE_BINARY | VX_EFLAG_STORAGE_EXTERNAL | VX_EFLAG_STORAGE_LOB | VX_EFLAG_STORAGE_WKB;

// Equal minimum and maximum are not inside out, so the extent of a single point counts as a real
// one.
bool inside_out(const VX_ENVELOPE& e)
{
    return e.maxx < e.minx || e.maxy < e.miny;
}

constexpr const char* kDefinitionHint =
    "Check that table permisions (SELECT/UPDATE/INSERT/DELETE)\nhave been granted to %s.\n";

// Logs for missing permissions and stays silent for other codes. The text must take exactly one
// %s, the user name.
void permissions_hint(SVR_CONNECTION* conn, int32_t rc, const char* what)
{
    if (rc == VX_NO_PERMISSIONS)
        svr_log(conn, what, conn->user_name);
}

// How far a creation came: what its undo has to remove.
struct Made {
    bool defined = false;    // the layer's definition row is written
    bool granted = false;    // the administrator may read the business table
    bool registered = false; // the table's registration has the layer flag
};

// Removes what a creation made, keeping the connection's extended error: the business table's
// changes and the new tables (rolled back, or dropped once committed), the registration's
// layer flag, the definition and the id.
void undo_create(SVR_CONNECTION* conn, const LAYER* layer, const Made& made)
{
    // The clean-up calls below may fail in their own right. Saving the error here and restoring it
    // at the end keeps the cause of the failed creation as what the client sees.
    const VX_ERROR kept = conn->error;
    if (made.granted)
        DB_layer_grant_zyl_privileges(conn->ctx, layer, 0);
    // The rollback covers what is still uncommitted. The explicit drops after it are needed for
    // objects that the database layer has committed itself, which a rollback no longer reaches.
    svr_update_rollback(conn);
    DB_layer_drop_user_trigger(conn->ctx, layer->layer_id);
    DB_layer_disable_attr_indices(conn->ctx, layer->layer_id);
    DB_layer_drop_tables(conn->ctx, layer->layer_id);
    if (made.registered)
        S_registration_drop_layer(conn->registry, layer);
    // The id goes back when no definition was written or its row is really deleted. Returning it
    // while a row still carries it could give a later layer the same id as the leftover
    // definition.
    if (!made.defined || S_layers_def_delete(conn, layer->layer_id) == 0)
        S_layer_id_return(conn, layer->layer_id);
    // Makes the drops above permanent; they ran after the rollback and so are not part of the
    // abandoned creation.
    DB_trans_updt_commit(conn->ctx);
    conn->error = kept;
}

// Steps before an id is taken: defaults and checks of the new record.
int32_t prepare_create(SVR_CONNECTION* conn, LAYER* layer, int32_t* final_rc, int32_t* multiversion)
{
    if (layer->layer_config[0] == '\0')
        std::strcpy(layer->layer_config, "DEFAULTS");
    // The caller's owner counts only for a table flagged as a spatial table of the database. In
    // the other cases the layer belongs to the connected user, whatever the request says.
    if ((layer->eflags & kSvrEflagSpatialTable) == 0 || layer->owner[0] == '\0') {
        std::strncpy(layer->owner, conn->user_name, sizeof layer->owner - 1);
        layer->owner[sizeof layer->owner - 1] = '\0';
    } else if (DB_check_identifier(conn->ctx, layer->owner) != 0) {
        /* the owner names the table's schema */
        return svr_set_error(conn, VX_INVALID_IDENTIFIER);
    }
    int32_t rc = DB_layer_verify_table(conn->ctx, layer);
    if (rc != 0) {
        svr_take_xerr(conn);
        return rc;
    }
    // An index that cannot be created does not stop the creation. The code is parked in final_rc,
    // and layer_create returns it after a successful commit.
    rc = DB_layer_verify(conn->ctx, layer);
    if (rc == VX_SPATIAL_INDEX_NOT_CREATED)
        *final_rc = rc;
    else if (rc != 0) {
        svr_take_xerr(conn);
        return rc;
    }
    // Any inside-out extent is brought to one form, so the definition stores a single
    // representation of an empty layer.
    if (inside_out(layer->envelope))
        layer->envelope = VX_ENVELOPE{kEmpty, kEmpty, -kEmpty, -kEmpty};
    // Also reports through multiversion whether the table is multiversioned, which the two
    // refusals below and build_layer depend on.
    if ((rc = S_registration_check_layer(conn->registry, layer, multiversion)) != 0)
        return svr_set_error(conn, rc);
    if (*multiversion && (layer->eflags & VX_EFLAG_STORAGE_NORMALIZED)) {
        svr_log(conn, "layer_create: \n");
        svr_log(conn, "\tMultiversion NOT SUPPORTED for NORMALIZED layers.\n");
        return svr_set_error(conn, VX_UNSUPPORTED_FOR_NORMALIZED);
    }
    if (*multiversion && (layer->eflags & VX_EFLAG_LOAD_ONLY)) {
        svr_log(conn, "layer_create: \n");
        svr_log(conn, "\tMultiversion NOT SUPPORTED for Load-Only layers.\n");
        return svr_set_error(conn, VX_LOAD_ONLY_MULTIVERSION);
    }
    return 0;
}

// An external layer whose table keeps its own row ids: the registration names that column
// when it names none yet (found is what spatially enabling the table reported).
int32_t register_rowid_column(SVR_CONNECTION* conn, const LAYER* layer,
                              const REGISTRATION& found)
{
    // The registration is read afresh, because register_layer may have changed it since the
    // caller's copy was taken. Altering an older copy would write back outdated flags.
    REGISTRATION reg{};
    int32_t rc = svr_registration_find(conn, layer, &reg);
    if (rc != 0)
        return svr_set_error(conn, rc);
    // A row-id column that is already registered wins over the one just reported.
    if ((reg.object_flags & kSvrRegRowid) != 0)
        return 0;
    std::memcpy(reg.rowid_column, found.rowid_column, sizeof reg.rowid_column);
    // The row-id flag is set in any case; the system-row-ids flag is taken over only when the
    // table's enabling reported it.
    reg.object_flags |= kSvrRegRowid | (found.object_flags & kSvrRegSystemRowIds);
    if ((rc = S_registration_alter(conn->registry, &reg)) != 0 && conn->error.zyl_error == 0)
        svr_set_error(conn, rc);
    return rc;
}

// Registers the layer's table (unless its definition did), with the row-id column that
// spatially enabling it reported (reg).
int32_t register_layer(SVR_CONNECTION* conn, LAYER* layer, REGISTRATION* reg, bool rowid_found,
                       Made* made)
{
    if (!made->registered) {
        // Runs inside the update transaction, so a failed registration can still undo the new
        // tables. For a spatial table define_layer has already registered it, and this step is
        // skipped.
        const int32_t rc = S_registration_add_layer(conn->registry, layer);
        if (rc != 0) {
            svr_log(conn, "Error %d occured when attempting to register layer %s.%s/%s.\n",
                    static_cast<int>(rc), layer->table_name, layer->owner,
                    layer->spatial_column);
            // An extended error recorded by the registry is more precise than the bare code and is
            // kept.
            if (conn->error.zyl_error == 0)
                svr_set_error(conn, rc);
            return rc;
        }
        made->registered = true;
    }
    if ((layer->eflags & VX_EFLAG_STORAGE_EXTERNAL) != 0 && rowid_found)
        return register_rowid_column(conn, layer, *reg);
    return 0;
}

// The definition of a new layer; for a table the database holds, with its registration.
int32_t define_layer(SVR_CONNECTION* conn, LAYER* layer, Made* made)
{
    int32_t rc = 0;
    if ((layer->eflags & kSvrEflagSpatialTable) == 0) {
        rc = S_layers_def_insert(conn, layer);
    } else {
        // A table may be unknown to the registry at this point. It then goes on with a zeroed
        // record, while any other lookup failure ends the creation.
        REGISTRATION reg{};
        rc = svr_registration_find(conn, layer, &reg);
        if (rc == VX_TABLE_NOT_REGISTERED)
            reg = REGISTRATION{};
        else if (rc != 0)
            return svr_set_error(conn, rc);
        rc = S_layer_register_spatial_table(conn, layer, &reg);
        // Definition and registration succeed together on this path. Setting the mark makes
        // register_layer skip its own registration and lets undo_create remove the layer flag.
        made->registered = rc == 0;
    }
    if (rc != 0)
        permissions_hint(conn, rc, kDefinitionHint);
    made->defined = rc == 0;
    return rc;
}

// Steps after the definition: tables, the business table's column, registration, generator.
int32_t build_layer(SVR_CONNECTION* conn, LAYER* layer, int32_t initial, int32_t points,
                    bool multiversion, Made* made)
{
    int32_t rc = DB_layer_create_tables(conn->ctx, layer->layer_id, layer->table_name,
                                        layer->eflags, initial, points, layer->layer_config);
    if (rc != 0) {
        svr_take_xerr(conn);
        return rc;
    }
    REGISTRATION reg{};
    rc = svr_registration_find(conn, layer, &reg);
    // A multiversion layer cannot continue without its registration. For other layers a failed
    // lookup is tolerated, and the steps below work on an empty record.
    if (rc != 0 && multiversion)
        return svr_set_error(conn, rc);
    if (rc == VX_TABLE_NOT_REGISTERED)
        svr_log(conn, "layer_create: table is not registered. \n");
    if (rc != 0)
        reg = REGISTRATION{};
    // Taken before the table is altered, since that call receives reg and may set the row-id flag
    // in it. Comparing the flag before and after shows whether the column was newly reported.
    const bool had_rowid = (reg.object_flags & kSvrRegRowid) != 0;
    if ((rc = DB_layer_alter_user_table(conn->ctx, layer, &reg)) != 0) {
        permissions_hint(conn, rc,
                         "Check that table permisions (ALTER TABLE) have been granted to %s.\n");
        svr_take_xerr(conn);
        return rc;
    }
    const bool rowid_found = !had_rowid && (reg.object_flags & kSvrRegRowid) != 0;
    if ((rc = register_layer(conn, layer, &reg, rowid_found, made)) != 0)
        return rc;
    // Done last, when the layer's tables exist. A failure still returns to layer_create, which
    // undoes the whole creation.
    rc = SM_layer_set_fid_start(conn->shared, layer->layer_id, S_layer_fid_start_from_minimum_id,
                                layer);
    if (rc != 0)
        svr_set_error(conn, rc);
    return rc;
}

} // namespace

// Checks the record, takes an id, writes the definition, grants access, builds the tables and
// registration, and then commits. Made records how far this came, so that undo_create removes just
// that. A nonzero result does not always mean failure: VX_SPATIAL_INDEX_NOT_CREATED can come back
// for a layer that was created and committed, only without its index.
int32_t layer_create(SVR_CONNECTION* conn, LAYER* layer, int32_t initial, int32_t points)
{
    if (conn->read_only)
        return conn->read_only_code;
    int32_t rc = svr_update_start(conn);
    if (rc != 0)
        return rc;
    int32_t final_rc = 0, multiversion = 0;
    if ((rc = prepare_create(conn, layer, &final_rc, &multiversion)) != 0)
        return rc;
    const int32_t id = S_layer_id_next(conn);
    // Zero means that no id is left and becomes VX_MAX_LAYERS_EXCEEDED; a negative value is
    // already an error code and is passed on.
    if (id <= 0)
        return svr_set_error(conn, id < 0 ? id : VX_MAX_LAYERS_EXCEEDED);
    layer->layer_id = id;
    layer->base_layer_id = 0;
    Made made;
    if ((rc = define_layer(conn, layer, &made)) != 0) {
        S_layer_id_return(conn, id);
        return rc;
    }
    if ((rc = DB_layer_grant_zyl_privileges(conn->ctx, layer, 1)) != 0) {
        if (rc != VX_TABLE_NOT_FOUND)
            svr_take_xerr(conn);
        undo_create(conn, layer, made);
        return rc;
    }
    // Set only after the grant succeeded, so that the undo does not revoke something that was not
    // given.
    made.granted = true;
    // The commit is tried only when the build succeeded, and its failure is undone in the same way
    // as a failed build.
    if ((rc = build_layer(conn, layer, initial, points, multiversion != 0, &made)) != 0 ||
        (rc = svr_update_commit(conn)) != 0) {
        undo_create(conn, layer, made);
        return rc;
    }
    return final_rc;
}

namespace {

// The undo of a view layer: its views, its definition and its id.
void undo_view(SVR_CONNECTION* conn, const LAYER& view, bool granted)
{
    // As in undo_create, the original error is saved across the clean-up, and the id is given back
    // only once the definition row is gone.
    const VX_ERROR kept = conn->error;
    if (granted)
        DB_layer_grant_zyl_privileges(conn->ctx, &view, 0);
    DB_layer_drop_views(conn->ctx, view.layer_id, view.table_name, view.eflags);
    if (S_layers_def_delete(conn, view.layer_id) == 0)
        S_layer_id_return(conn, view.layer_id);
    svr_update_rollback(conn);
    conn->error = kept;
}

} // namespace

// Makes a layer on a database view by copying the base layer's record and replacing owner, table
// name, spatial column, flags and ids. Everything else, such as the extent, grid sizes and
// coordinate reference, starts as the base layer has it.
int32_t S_layer_create_view(SVR_CONNECTION* conn, const char* view_name, const char* column,
                            int32_t base_layer_id)
{
    int32_t rc = svr_update_start(conn);
    if (rc != 0)
        return rc;
    SvrLayer view;
    if ((rc = svr_find_layer_id(conn, base_layer_id, &view)) != 0)
        return rc;
    LAYER& v = view.rec;
    // The view belongs to the connected user even when the base layer has another owner. strncpy
    // may leave a full-length name without a terminator, hence the next line.
    std::strncpy(v.owner, conn->user_name, sizeof v.owner - 1);
    v.owner[sizeof v.owner - 1] = '\0';
    std::snprintf(v.table_name, sizeof v.table_name, "%s", view_name);
    std::snprintf(v.spatial_column, sizeof v.spatial_column, "%s", column);
    // Set before the definition is inserted and the views are made, as both take the flags from
    // this record. Later alterations and deletions recognise a view layer by it.
    v.eflags |= kSvrEflagView;
    if ((rc = DB_layer_verify_table(conn->ctx, &v)) != 0) {
        svr_take_xerr(conn);
        return rc;
    }
    int32_t multiversion = 0;
    if ((rc = S_registration_check_layer(conn->registry, &v, &multiversion)) != 0)
        return svr_set_error(conn, rc);
    const int32_t id = S_layer_id_next(conn);
    if (id <= 0)
        return svr_set_error(conn, id < 0 ? id : VX_MAX_LAYERS_EXCEEDED);
    v.layer_id = id;
    v.base_layer_id = base_layer_id;
    // Until this insert succeeds the id is all there is to give back; from the next step on
    // undo_view does the cleaning.
    if ((rc = S_layers_def_insert(conn, &v)) != 0) {
        permissions_hint(conn, rc, kDefinitionHint);
        S_layer_id_return(conn, id);
        return rc;
    }
    if ((rc = DB_layer_create_views(conn->ctx, id, v.table_name, v.eflags, base_layer_id)) != 0) {
        svr_take_xerr(conn);
        undo_view(conn, v, false);
        return rc;
    }
    if ((rc = DB_layer_grant_zyl_privileges(conn->ctx, &v, 1)) != 0) {
        if (rc != VX_TABLE_NOT_FOUND)
            svr_take_xerr(conn);
        // The grant did not succeed, so the undo is told not to revoke it. The failed commit below
        // passes true, because by then the grant is in place.
        undo_view(conn, v, false);
        return rc;
    }
    if ((rc = svr_update_commit(conn)) != 0) {
        undo_view(conn, v, true);
        return rc;
    }
    // The view layer is already committed here, so a failed registration is logged and the call
    // still succeeds. layer_create differs: it registers before its commit and undoes everything
    // on failure.
    if ((rc = S_registration_add_layer(conn->registry, &v)) != 0)
        svr_log(conn, "Error %d occured when attempting to register layer %s.%s/%s.\n",
                static_cast<int>(rc), v.table_name, v.owner, v.spatial_column);
    return 0;
}

/* ---- alteration ---- */

namespace {

// The update lock of the whole layer, released on every return.
struct LayerLock {
    SVR_CONNECTION* conn;
    int32_t layer_id = 0;
    ~LayerLock()
    {
        // A layer id of 0 means that nothing is held. Users build the object only after
        // SM_lock_add succeeded, so the destructor removes a lock that this call took itself.
        if (layer_id != 0)
            SM_lock_delete(conn->shared, layer_id);
    }
};

// Compares the stored shape flags with the requested ones. The refusals come first, because the
// last step deletes features: with stored bits 0110 and requested bits 0010, removed is 0100 and
// the features of that shape go. Adding a shape needs no work on the data.
int32_t alter_shape_types(SVR_CONNECTION* conn, const LAYER& stored, uint32_t requested)
{
    if (requested == stored.eflags)
        return 0;
    const uint32_t removed = stored.eflags & ~requested & kEntityAndMulti;
    // Whether a layer has Z or measure values is fixed at its creation; turning either on or off
    // is refused.
    if (((stored.eflags ^ requested) & (VX_EFLAG_3D | VX_EFLAG_MEASURED)) != 0)
        return VX_INVALID_ENTITY_TYPE_MASK;
    const int dbms = DB_dbms_get_id();
    // On these two database kinds even adding a shape is refused, not just removing one.
    const bool types_same = ((stored.eflags ^ requested) & kEntityAndMulti) == 0;
    if (!types_same && (dbms == 2 || dbms == 4))
        return VX_INVALID_ENTITY_TYPE_MASK;
    if (removed == 0)
        return 0;
    const int32_t rc = DB_layer_delete_feat_by_entity(conn->ctx, stored.layer_id,
                                                      static_cast<int32_t>(removed));
    if (rc != 0)
        svr_take_xerr(conn);
    return rc;
}

int32_t set_io_mode(SVR_CONNECTION* conn, const LAYER& request, bool changed, bool to_load_only)
{
    // The stored record is loaded again by id, because the request holds the caller's wishes and
    // not what the database has. Only the grid sizes are taken over from the request, and only on
    // the way to normal mode.
    SvrLayer layer;
    int32_t rc = svr_find_layer_id(conn, request.layer_id, &layer);
    if (rc != 0)
        return rc;
    REGISTRATION reg{};
    rc = svr_registration_find(conn, &layer.rec, &reg);
    if (rc == VX_TABLE_NOT_REGISTERED)
        reg = REGISTRATION{};
    else if (rc != 0)
        return svr_set_error(conn, rc);
    if (to_load_only) {
        rc = DB_layer_set_load_only_mode(conn->ctx, &layer.rec, &reg);
    } else {
        if (changed) {
            layer.rec.gsize1 = request.gsize1;
            layer.rec.gsize2 = request.gsize2;
            layer.rec.gsize3 = request.gsize3;
        }
        // The record passed on must already describe normal mode, while the stored definition
        // still says load-only until alter_locked writes it.
        layer.rec.eflags &= ~VX_EFLAG_LOAD_ONLY;
        rc = DB_layer_set_normal_io_mode(conn->ctx, &layer.rec, &reg);
    }
    if (rc != 0)
        svr_take_xerr(conn);
    return rc;
}

// Builds the spatial index of a record (grid sizes as it holds them).
int32_t build_index(SVR_CONNECTION* conn, const LAYER& layer)
{
    if (layer.eflags & VX_EFLAG_STORAGE_EXTERNAL)
        return DB_sqltype_create_index(conn->ctx, &layer);
    // For non-external layers the index is generated first and its database indices are enabled
    // afterwards. A first grid size of -1 stands for a layer without a spatial index, so there is
    // nothing to enable then.
    int32_t rc = DB_layer_generate_spix(conn->ctx, &layer, 1);
    if (rc == 0 && layer.gsize1 != -1.0)
        rc = DB_layer_enable_spix_indices(conn->ctx, layer.layer_id);
    return rc;
}

// The index rebuilt with the requested grid sizes, else the previous one, else load-only mode.
int32_t rebuild_index(SVR_CONNECTION* conn, const LAYER& stored, const LAYER& request,
                      bool* has_index)
{
    *has_index = (stored.eflags & VX_EFLAG_NO_SPATIAL_INDEX) == 0;
    // The definition is marked load-only before the old index is touched, so it does not promise a
    // usable index during the rebuild. After a success the mark is still there; alter_locked
    // removes it when it writes the request's flags.
    SvrLayer marked;
    int32_t rc = svr_layer_copy(&stored, &marked.rec);
    if (rc != 0)
        return rc;
    marked.rec.eflags |= VX_EFLAG_LOAD_ONLY;
    if ((rc = S_layers_def_update(conn, &marked.rec)) != 0)
        return rc == VX_NO_PERMISSIONS ? rc : VX_DBMS_ERROR;
    SvrLayer wanted;
    if ((rc = svr_layer_copy(&stored, &wanted.rec)) != 0)
        return rc;
    wanted.rec.gsize1 = request.gsize1;
    wanted.rec.gsize2 = request.gsize2;
    wanted.rec.gsize3 = request.gsize3;
    // First of three attempts: the requested sizes, then the stored sizes, then load-only mode. If
    // the second or third one rescues the layer, the caller still gets the error of the first.
    if ((rc = build_index(conn, wanted.rec)) == 0) {
        *has_index = request.gsize1 != -1.0;
        return 0;
    }
    svr_take_xerr(conn);
    svr_log(conn, "Error in setting new spatial index ...\n");
    svr_log(conn, "Reset to layer's original spatial index.\n");
    if (build_index(conn, stored) != 0) {
        svr_log(conn, "Error in setting layer's original spatail index.\n");
        svr_log(conn, "Set layer to LOAD-ONLY I/O mode.\n");
        if (set_io_mode(conn, stored, false, true) == 0) {
            /* the definition says what the layer now is: load-only, with no index */
            *has_index = false;
            // Load-only mode has no spatial index, so both flags are written together. The error
            // is saved around the update, so that a problem here does not hide why the rebuild
            // failed.
            marked.rec.eflags |= VX_EFLAG_NO_SPATIAL_INDEX;
            const VX_ERROR kept = conn->error;
            S_layers_def_update(conn, &marked.rec);
            conn->error = kept;
            svr_update_commit(conn);
        } else {
            svr_update_rollback(conn);
        }
        return rc;
    }
    // The original index is back, so the stored definition replaces the load-only one written
    // above. If that cannot be written, the work is rolled back.
    const VX_ERROR kept = conn->error;
    if (S_layers_def_update(conn, &stored) == 0)
        svr_update_commit(conn);
    else
        svr_update_rollback(conn);
    conn->error = kept;
    // The original index works again, yet the request was not fulfilled, so the first build's code
    // is returned and the alteration ends.
    return rc;
}

// Step 8: the spatial index, when the request changes it.
int32_t alter_index(SVR_CONNECTION* conn, const LAYER& stored, LAYER* request, bool* changed,
                    int32_t* final_rc, bool* ended)
{
    *changed = false;
    *ended = false;
    // The sizes are compared exactly, so even a tiny difference counts as a new index.
    const bool differs = stored.gsize1 != request->gsize1 || stored.gsize2 != request->gsize2 ||
                         stored.gsize3 != request->gsize3;
    if (!differs || DB_dbms_get_id() == 2 || (stored.eflags & VX_EFLAG_STORAGE_NORMALIZED))
        return 0;
    int32_t kind = 0, stored_kind = 0;
    int32_t rc = VXS_layerinfo_get_spatial_index_type(request, &kind);
    if (rc != 0 || (rc = VXS_layerinfo_get_spatial_index_type(&stored, &stored_kind)) != 0)
        return rc;
    if ((stored.eflags & kIndexStorage) == 0)
        return 0;
    if (stored.eflags & kSvrEflagView)
        return VX_NOT_ON_VIEW;
    *changed = true;
    // A load-only layer has no index to rebuild now. *changed stays true, which makes
    // alter_io_mode build with the new sizes if the layer is switched to normal mode.
    if ((stored.eflags & VX_EFLAG_LOAD_ONLY) || (request->eflags & VX_EFLAG_LOAD_ONLY))
        return 0;
    SvrLayer check;
    if ((rc = svr_layer_copy(&stored, &check.rec)) != 0)
        return rc;
    // The new sizes are tried on a copy, since the stored record is still needed unchanged for the
    // fallback.
    check.rec.gsize1 = request->gsize1;
    check.rec.gsize2 = request->gsize2;
    check.rec.gsize3 = request->gsize3;
    rc = DB_layer_verify_spatial_index_parameters(&check.rec);
    // Parameters that give no index are not fatal. The request gets back the stored grid sizes and
    // index flag, so the rest of the alteration goes through with the old index and the code
    // reaches the client through final_rc.
    if (rc == VX_SPATIAL_INDEX_NOT_CREATED) {
        *final_rc = rc;
        svr_log(conn,
                "layer_alter: \n\tCouldn't build spatial index with new parameters (%.3f, %.3f, "
                "%.3f). \n",
                request->gsize1, request->gsize2, request->gsize3);
        if (stored.eflags & VX_EFLAG_NO_SPATIAL_INDEX) {
            request->eflags |= VX_EFLAG_NO_SPATIAL_INDEX;
        } else {
            request->eflags &= ~VX_EFLAG_NO_SPATIAL_INDEX;
            svr_log(conn, "layer_alter:  Keep original spatial index.\n");
        }
        // Without this the definition would record sizes that no existing index was built with.
        request->gsize1 = stored.gsize1;
        request->gsize2 = stored.gsize2;
        request->gsize3 = stored.gsize3;
        return 0;
    }
    if (rc != 0)
        return rc;
    bool has_index = false;
    // When the rebuild falls back to the old index or to load-only mode, it commits or rolls back
    // by itself. *ended tells layer_alter not to roll back again.
    if ((rc = rebuild_index(conn, stored, *request, &has_index)) != 0) {
        *ended = true;
        return rc;
    }
    // The request is what gets written to the definition, so its flag must follow what was really
    // built, not what the caller sent.
    if (has_index)
        request->eflags &= ~VX_EFLAG_NO_SPATIAL_INDEX;
    else
        request->eflags |= VX_EFLAG_NO_SPATIAL_INDEX;
    return 0;
}

// Steps 9 and 10: the I/O mode.
int32_t alter_io_mode(SVR_CONNECTION* conn, const LAYER& stored, LAYER* request, bool changed,
                      const REGISTRATION& reg, int32_t* final_rc)
{
    const bool stored_load = (stored.eflags & VX_EFLAG_LOAD_ONLY) != 0;
    const bool wanted_load = (request->eflags & VX_EFLAG_LOAD_ONLY) != 0;
    if (stored_load == wanted_load)
        return 0;
    if (stored.eflags & kSvrEflagView)
        return VX_NOT_ON_VIEW;
    if (stored_load) {
        // Leaving load-only mode builds the index. If no index can be made the layer still becomes
        // normal: the stored sizes return when new ones were asked for, the layer is marked as
        // having no index, and the code is handed on as a warning.
        const int32_t rc = set_io_mode(conn, *request, changed, false);
        if (rc == VX_SPATIAL_INDEX_NOT_CREATED) {
            *final_rc = rc;
            if (changed) {
                request->gsize1 = stored.gsize1;
                request->gsize2 = stored.gsize2;
                request->gsize3 = stored.gsize3;
            }
            request->eflags |= VX_EFLAG_NO_SPATIAL_INDEX;
            return 0;
        }
        if (rc == 0)
            request->eflags &= ~(VX_EFLAG_LOAD_ONLY | VX_EFLAG_NO_SPATIAL_INDEX);
        return rc;
    }
    // Checked before the mode is switched, so a refused request leaves the layer's indices alone.
    // layer_create forbids the same combination.
    if (reg.object_flags & kSvrRegMultiversion) {
        svr_log(conn, "layer_alter: \n");
        svr_log(conn, "\tMultiversion NOT SUPPORTED for Load-Only layers.\n");
        return VX_LOAD_ONLY_MULTIVERSION;
    }
    const int32_t rc = set_io_mode(conn, *request, changed, true);
    // Entering load-only mode gives up the spatial index, so both flags are set together in the
    // definition to be written.
    if (rc == 0)
        request->eflags |= VX_EFLAG_LOAD_ONLY | VX_EFLAG_NO_SPATIAL_INDEX;
    return rc;
}

// Steps 12 to 16: annotation, CAD, coordinate reference, envelope, owner and id.
int32_t alter_rest(SVR_CONNECTION* conn, const LAYER& stored, LAYER* request, int32_t flag)
{
    const bool view = (stored.eflags & kSvrEflagView) != 0;
    const bool anno_now = (stored.eflags & VX_EFLAG_ANNO) != 0;
    const bool anno_wanted = (request->eflags & VX_EFLAG_ANNO) != 0;
    // The annotation column is added or deleted at once, in the same update transaction as the
    // definition. A view has no column of its own to change and is refused.
    if (anno_now != anno_wanted) {
        if (view)
            return VX_NOT_ON_VIEW;
        const int32_t rc = anno_wanted ? DB_layer_add_anno_column(conn->ctx, stored.layer_id)
                                       : DB_layer_delete_anno_column(conn->ctx, stored.layer_id);
        if (rc != 0) {
            svr_take_xerr(conn);
            return rc;
        }
    }
    // This works in one direction: the CAD flag can be added but not taken away.
    if ((stored.eflags & VX_EFLAG_CAD) && !(request->eflags & VX_EFLAG_CAD))
        return VX_CANNOT_REMOVE_ANNO_CAD;
    // Only the description of the coordinate reference can change. False origins and units are
    // overwritten with the stored ones, so existing features keep the scale they were written
    // with.
    COORDREF* rc_ref = request->coordref;
    const COORDREF* st_ref = stored.coordref;
    if (rc_ref != nullptr && st_ref != nullptr) {
        // A missing description compares as an empty one, so null against "" is not a change and
        // is accepted on a view.
        const char* a = rc_ref->description != nullptr ? rc_ref->description : "";
        const char* b = st_ref->description != nullptr ? st_ref->description : "";
        if (std::strcmp(a, b) != 0 && view)
            return VX_NOT_ON_VIEW;
        QmCoordRefSetXY(rc_ref, st_ref->falsex, st_ref->falsey, st_ref->xyunits);
        QmCoordRefSetZ(rc_ref, st_ref->falsez, st_ref->zunits);
        QmCoordRefSetM(rc_ref, st_ref->falsem, st_ref->munits);
    }
    VX_ENVELOPE& e = request->envelope;
    // With flag 1 a proper extent replaces the stored one, so it can shrink; the reset mark clears
    // it, and any other inside-out extent means no change. Without the flag the extent can only
    // grow: stored x 0 to 10 and requested x 5 to 20 give 0 to 20.
    if (flag == 1) {
        if (e.minx == kResetMark && e.miny == kResetMark && e.maxx == -kResetMark &&
            e.maxy == -kResetMark)
            e = VX_ENVELOPE{kResetMark, kResetMark, 0, 0};
        else if (inside_out(e))
            e = stored.envelope;
    } else if (inside_out(e)) {
        e = stored.envelope;
    } else if (!inside_out(stored.envelope)) {
        e.minx = std::min(e.minx, stored.envelope.minx);
        e.miny = std::min(e.miny, stored.envelope.miny);
        e.maxx = std::max(e.maxx, stored.envelope.maxx);
        e.maxy = std::max(e.maxy, stored.envelope.maxy);
    }
    if (request->owner[0] == '\0')
        std::strcpy(request->owner, stored.owner);
    // The id comes from the layer found by name, so an id sent by the caller cannot direct the
    // update to another layer.
    request->layer_id = stored.layer_id;
    return 0;
}

// Step 18: the view layers built on the layer take the change.
int32_t pass_to_views(SVR_CONNECTION* conn, const LAYER& request)
{
    int32_t count = 0;
    int32_t* ids = nullptr;
    int32_t rc = DB_view_layer_get_ids(conn->ctx, request.layer_id, &count, &ids);
    if (rc != 0) {
        svr_take_xerr(conn);
        return rc;
    }
    for (int32_t i = 0; rc == 0 && i < count; ++i) {
        SvrLayer view;
        // The coordinate reference has to exist before the view's record is read and the layer's
        // reference is copied into it.
        if ((rc = QmCoordRefCreate(&view.rec.coordref)) != 0) {
            rc = VX_OUT_OF_SVMEM;
            break;
        }
        if ((rc = DB_layer_view_get_info(conn->ctx, nullptr, ids[i], &view.rec)) != 0)
            break;
        // The view keeps its own names, owner and id, and takes from the layer what describes the
        // shared features.
        QmsCoordRefMemcpy(view.rec.coordref, request.coordref);
        view.rec.envelope = request.envelope;
        view.rec.gsize1 = request.gsize1;
        view.rec.gsize2 = request.gsize2;
        view.rec.gsize3 = request.gsize3;
        view.rec.minimum_id = request.minimum_id;
        view.rec.layer_mask = request.layer_mask;
        // The request describes the base layer and lacks the view flag. Without adding it again
        // the view would be stored as an ordinary layer.
        view.rec.eflags = request.eflags | kSvrEflagView;
        if ((rc = S_layers_def_update(conn, &view.rec)) != 0 && rc != VX_NO_PERMISSIONS)
            rc = VX_DBMS_ERROR;
    }
    // Reached on failures in the loop too, since those leave it by break or by the loop condition.
    // The id list belongs to this function and is released with free.
    std::free(ids);
    return rc;
}

// Step 19: a new minimum id starts the feature ids there when nothing stands in the way.
void alter_minimum_id(SVR_CONNECTION* conn, const LAYER& request)
{
    // A count of 0 asks for the current position of the id generator without requesting any ids.
    const int32_t next = SM_layer_get_fid_range(conn->shared, request.layer_id, 0);
    // Lowering the start is allowed only above the ids in use. With next 500 and a new minimum of
    // 100, a highest stored id of 80 lets the generator restart, while 120 leaves it alone. If the
    // highest id cannot be read, nothing changes either.
    if (next > 0 && request.minimum_id < next) {
        int32_t highest = 0;
        if (DB_layer_get_max_fid(conn->ctx, request.layer_id, &highest) != 0 ||
            request.minimum_id <= highest)
            return;
    }
    SM_layer_get_fid_range(conn->shared, request.layer_id, next > 0 ? -next : -1);
    SM_layer_set_fid_start(conn->shared, request.layer_id, S_layer_fid_start_from_minimum_id,
                           const_cast<LAYER*>(&request));
}

// Steps 5 to 19 of the alteration, under the layer lock and the update transaction.
int32_t alter_locked(SVR_CONNECTION* conn, LAYER* request, int32_t flag, const REGISTRATION& reg,
                     int32_t* final_rc, bool* ended)
{
    // The layer is read again although layer_alter has already found it: that read came before the
    // lock, and only this one is protected from a change by another session.
    SvrLayer stored;
    int32_t rc = 0;
    if (flag == 1) {
        rc = svr_find_layer(conn, request->table_name, request->spatial_column, &stored);
    } else {
        // Without flag 1 the request names its table in separate fields, which are joined here
        // into a qualified name.
        char name[DB_NAME_TEXT_SIZE] = {};
        DB_get_qualify_table_name(request, name);
        rc = svr_find_layer(conn, name, request->spatial_column, &stored);
    }
    if (rc != 0)
        return rc;
    const LAYER& st = stored.rec;
    const bool view = (st.eflags & kSvrEflagView) != 0;
    // A view shows the features of its base layer, so ids and shape or storage flags can be
    // changed only there.
    if (view && (request->minimum_id != st.minimum_id || request->eflags != st.eflags))
        return VX_NOT_ON_VIEW;
    if (!view && (std::strcmp(request->description, st.description) != 0 ||
                  request->eflags != st.eflags) &&
        (rc = alter_shape_types(conn, st, request->eflags)) != 0)
        return rc;
    bool changed = false;
    // The index step must come first: it decides whether the grid sizes changed, and the I/O mode
    // step needs that to choose between requested and stored sizes. Both steps correct the
    // request's flags on the way.
    if ((rc = alter_index(conn, st, request, &changed, final_rc, ended)) != 0 ||
        (rc = alter_io_mode(conn, st, request, changed, reg, final_rc)) != 0)
        return rc;
    int32_t kind = 0;
    double v1 = 0, v2 = 0, v3 = 0;
    if ((rc = VXS_layerinfo_get_spatial_index(request, &kind, &v1, &v2, &v3, 0)) != 0)
        return rc;
    if (kind == SPIDX_NONE)
        request->eflags |= VX_EFLAG_NO_SPATIAL_INDEX;
    if ((rc = alter_rest(conn, st, request, flag)) != 0)
        return rc;
    // Written only now, because the steps above have turned the request from what was asked into
    // what the layer has become.
    if ((rc = S_layers_def_update(conn, request)) != 0)
        return rc == VX_NO_PERMISSIONS ? rc : VX_DBMS_ERROR;
    if (!view && (rc = pass_to_views(conn, *request)) != 0)
        return rc;
    if (request->minimum_id != st.minimum_id)
        alter_minimum_id(conn, *request);
    return 0;
}

} // namespace

// Changes the stored layer to match the request and edits the request on the way, so flags, grid
// sizes and extent may differ for the caller afterwards. As with creation,
// VX_SPATIAL_INDEX_NOT_CREATED can be returned after a successful commit.
int32_t layer_alter(SVR_CONNECTION* conn, LAYER* layer, int32_t flag)
{
    if (conn->read_only)
        return conn->read_only_code;
    char name[DB_NAME_TEXT_SIZE] = {};
    DB_table_make_name(layer->database_name, layer->owner, layer->table_name, name);
    REGISTRATION reg{};
    SvrLayer named;
    int32_t rc = svr_find_layer(conn, flag == 1 ? layer->table_name : name, layer->spatial_column,
                                &named);
    if (rc != 0)
        return rc;
    // An unregistered table is acceptable and is treated as a registration with no flags, so it
    // does not count as multiversion later.
    rc = svr_registration_find(conn, &named.rec, &reg);
    if (rc == VX_TABLE_NOT_REGISTERED)
        reg = REGISTRATION{};
    else if (rc != 0)
        return svr_set_error(conn, rc);
    if (svr_registration_needs_application(conn, &reg, 512))
        return svr_set_error(conn, VX_WRONG_APPLICATION);
    if ((rc = svr_update_start(conn)) != 0)
        return rc;
    // The zero envelope goes with a lock on the whole layer instead of an area of it.
    const ENVELOPE whole{0, 0, 0, 0};
    if ((rc = SM_lock_add(conn->shared, named.rec.layer_id, kSvrUpdateLock, whole)) != 0) {
        svr_set_error(conn, rc);
        svr_update_rollback(conn);
        return rc;
    }
    // Declared before the work starts, so its destructor runs after the commit or rollback.
    // Another session cannot take the lock while the changes are still unfinished.
    LayerLock lock{conn, named.rec.layer_id};
    int32_t final_rc = 0;
    bool ended = false;
    rc = alter_locked(conn, layer, flag, reg, &final_rc, &ended);
    if (rc != 0) {
        if (!ended)
            svr_update_rollback(conn);
        return rc;
    }
    if ((rc = svr_update_commit(conn)) != 0)
        return rc;
    return final_rc;
}

int32_t S_layer_update_extent(SVR_CONNECTION* conn, const LAYER* layer)
{
    // An inside-out extent means there is nothing to store, and the call succeeds without opening
    // a transaction.
    if (inside_out(layer->envelope))
        return 0;
    int32_t rc = svr_update_start(conn);
    if (rc != 0)
        return rc;
    const VX_ENVELOPE& e = layer->envelope;
    // Stores the extent as given. Unlike layer_alter without its flag, it does not merge it with
    // the stored one.
    rc = DB_sp_layers_def_update_extent(conn->ctx, layer->layer_id, e.minx, e.miny, e.maxx, e.maxy);
    // With the connection lost there is no session left to roll back in, so the code is returned
    // at once.
    if (rc == VX_DBMS_CONNECTION_LOST)
        return rc;
    if (rc == 0) {
        SM_layer_touch(conn->shared, layer->layer_id);
        return svr_update_commit(conn);
    }
    svr_update_rollback(conn);
    return rc == VX_NO_PERMISSIONS ? rc : VX_DBMS_ERROR;
}

/* ---- deletion and truncation ---- */

namespace {

// user_first must match the order of the placeholders in the format: true for %s before %d, false
// for %d before %s. A mismatch would make the log call read its arguments as the wrong types.
void warn(SVR_CONNECTION* conn, const char* format, const char* user, int32_t id, bool user_first)
{
    if (user_first)
        svr_log(conn, format, user, static_cast<int>(id));
    else
        svr_log(conn, format, static_cast<int>(id), user);
}

// Whether a stream of this connection has the layer as its current layer.
bool layer_in_use(const SVR_CONNECTION* conn, int32_t layer_id)
{
    // Looks at this connection's own streams. Other sessions are kept out by the layer lock that
    // callers take afterwards.
    for (const SVR_STREAM* s = conn->streams; s != nullptr; s = s->next) {
        const LAYER* layer = s->db_stream != nullptr ? DB_stream_get_layer(s->db_stream) : nullptr;
        if (layer != nullptr && layer->layer_id == layer_id)
            return true;
    }
    return false;
}

void restore_triggers(SVR_CONNECTION* conn, const LAYER& layer, bool multiversion)
{
    // The counterpart of the trigger drop in delete_layer, which skips multiversion tables too. It
    // is used when a deletion stops while the layer's tables are still there.
    if (!multiversion)
        DB_layer_create_user_trigger(conn->ctx, &layer);
}

// The view layers built on a layer, deleted with their views and registration marks.
int32_t drop_view_layers(SVR_CONNECTION* conn, int32_t layer_id)
{
    int32_t count = 0;
    int32_t* ids = nullptr;
    int32_t rc = DB_view_layer_get_ids(conn->ctx, layer_id, &count, &ids);
    if (rc != 0) {
        svr_take_xerr(conn);
        return rc;
    }
    for (int32_t i = 0; rc == 0 && i < count; ++i) {
        SvrLayer v;
        // A view that can no longer be found is passed over, so that a stale entry does not block
        // the deletion of its base layer.
        if (svr_find_layer_id(conn, ids[i], &v) != 0)
            continue;
        char name[DB_NAME_TEXT_SIZE] = {};
        DB_get_qualify_table_name(&v.rec, name);
        // This calls back into the deletion that is running. It goes one level deep, as a view
        // layer takes the branch of delete_layer that does not look for further views.
        rc = S_layer_delete(conn, name, v.rec.spatial_column, 1);
    }
    std::free(ids);
    return rc;
}

// Step 9: the deletion of the layer's objects, definition, id and registry mark.
int32_t delete_layer(SVR_CONNECTION* conn, const LAYER& layer, const REGISTRATION& reg,
                     bool is_admin)
{
    const char* user = conn->user_name;
    const int32_t id = layer.layer_id;
    const bool multiversion = (reg.object_flags & kSvrRegMultiversion) != 0;
    // Either source is enough, so a view is recognised even when its table has no registration.
    const bool view = (reg.object_flags & kSvrRegView) != 0 || (layer.eflags & kSvrEflagView);
    const bool external = (layer.eflags & kSvrEflagExternal) != 0;
    // The owner is compared without regard to case; anyone else has to be the administrator.
    if (id != 0 && strcasecmp(layer.owner, user) != 0 && !is_admin)
        return VX_NO_PERMISSIONS;
    int32_t rc = 0;
    /* an external layer's table has triggers and an index too on this database library:
     * dropping those a table lacks does nothing */
    if (!multiversion && !view && (rc = DB_layer_drop_user_trigger(conn->ctx, id)) != 0) {
        if (rc == VX_NO_PERMISSIONS)
            svr_log(conn, "Check that table permisions (ALTER TABLE) have been granted to %s.\n",
                    user);
        else
            rc = VX_DBMS_ERROR;
        svr_take_xerr(conn);
        return rc;
    }
    if (id != 0 && !view) {
        // From here on missing permissions or a missing table are logged and the deletion goes on.
        // Otherwise a layer whose business table is already gone could never be removed.
        rc = external ? 0 : DB_layer_null_spatial_column(conn->ctx, &layer, &reg, nullptr);
        if (rc == VX_NO_PERMISSIONS)
            warn(conn, "Warning::User %s does not have UPDATE permissions on the business table for layer %d.\n", user, id, true);
        else if (rc == VX_TABLE_NOT_FOUND)
            warn(conn, "Warning::The business table for layer %d does not exist, or is not visible to user %s.\n", user, id, false);
        else if (rc != 0) {
            svr_take_xerr(conn);
            restore_triggers(conn, layer, multiversion);
            return rc;
        }
        // A missing index is what this step wants to achieve anyway, so it too is only worth a
        // warning.
        rc = DB_layer_disable_attr_indices(conn->ctx, id);
        if (rc == VX_NO_PERMISSIONS)
            warn(conn, "Warning::User %s does not have DROP INDEX permissions on the business table for layer %d.\n", user, id, true);
        else if (rc == VX_INDEX_NOT_FOUND)
            warn(conn, "Warning::The index on the business table for layer %d does not exist, or is not visible to user %s.\n", user, id, false);
        else if (rc != 0) {
            restore_triggers(conn, layer, multiversion);
            svr_take_xerr(conn);
            return rc;
        }
    }
    // A separate copy for the registry call at the very end, which runs when the layer's
    // definition no longer exists.
    SvrLayer kept;
    if ((rc = svr_layer_copy(&layer, &kept.rec)) != 0)
        return rc;
    if (view) {
        rc = DB_layer_drop_views(conn->ctx, id, layer.table_name, layer.eflags);
        if (rc == VX_NO_PERMISSIONS)
            warn(conn, "Warning::User %s did not have permissions drop some views for layer %d.\n", user, id, true);
        else if (rc == -239 || rc == VX_LAYER_NOT_FOUND)
            warn(conn, "Warning::Some views for layer %d do not exist, or are not visible to user %s.\n", user, id, false);
        else if (rc != 0) {
            svr_take_xerr(conn);
            return rc;
        }
    } else {
        /* the view layers first: their views hold the tables */
        if ((rc = drop_view_layers(conn, id)) != 0) {
            restore_triggers(conn, layer, multiversion);
            return rc;
        }
        rc = DB_layer_drop_tables(conn->ctx, id);
        if (rc == VX_NO_PERMISSIONS)
            warn(conn, "Warning::User %s did not have permissions drop some tables for layer %d.\n", user, id, true);
        else if (rc == VX_TABLE_NOT_FOUND || rc == VX_LAYER_NOT_FOUND)
            warn(conn, "Warning::Some tables for layer %d do not exist, or are not visible to user %s.\n", user, id, false);
        else if (rc != 0) {
            svr_take_xerr(conn);
            return rc;
        }
    }
    // Cleared before the id is given back, so that a new layer with the same id does not inherit
    // the old feature-id state.
    SM_layer_clear_fids(conn->shared, id);
    if ((rc = S_layers_def_delete(conn, id)) == VX_LAYER_NOT_FOUND)
        return rc;
    S_layer_id_return(conn, id);
    return S_registration_drop_layer(conn->registry, &kept.rec);
}

// Step 10: the truncation.
int32_t truncate_layer(SVR_CONNECTION* conn, const LAYER& layer, const REGISTRATION& reg)
{
    if ((reg.object_flags & kSvrRegView) || (layer.eflags & kSvrEflagView))
        return VX_NOT_ON_VIEW;
    // An external layer keeps its features in the spatial column itself, so it is emptied by
    // setting that column to null. Other layers have their own tables truncated.
    const int32_t rc = (layer.eflags & kSvrEflagExternal)
                           ? DB_layer_null_spatial_column(conn->ctx, &layer, &reg, nullptr)
                           : DB_layer_truncate(conn->ctx, layer.layer_id, &reg);
    if (rc != 0) {
        svr_take_xerr(conn);
        return rc;
    }
    char name[DB_NAME_TEXT_SIZE] = {};
    DB_table_make_name(layer.database_name, layer.owner, layer.table_name, name);
    const int32_t reg_rc = S_registration_truncate_table(conn->registry, name);
    if (reg_rc != 0)
        return reg_rc;
    // The old id state is dropped first, and the generator then starts again from the layer's
    // minimum id, as for a new layer.
    S_layer_reset_fids(conn, layer.layer_id);
    SM_layer_set_fid_start(conn->shared, layer.layer_id, S_layer_fid_start_from_minimum_id,
                           const_cast<LAYER*>(&layer));
    return 0;
}

} // namespace

// Deletes the layer for flag 1 and truncates it for any other value. Lookup, checks and locking
// are common to both, and every failure after the transaction has started rolls it back.
int32_t S_layer_delete(SVR_CONNECTION* conn, const char* table, const char* column,
                       int32_t delete_flag)
{
    // Checked first, because deleting inside a user's transaction would mix this function's commit
    // or rollback with the user's own work.
    int32_t rc = svr_outside_transaction(conn);
    if (rc == 0)
        rc = svr_copy_db_error(conn, DB_trans_updt_start(conn->ctx));
    if (rc != 0)
        return rc;
    const bool is_admin = DB_instance_user_is_zyl_admin(conn->ctx, conn->user_name) == 1;
    SvrLayer layer;
    if ((rc = svr_find_layer(conn, table, column, &layer)) != 0) {
        permissions_hint(conn, rc,
                         "Check that table permisions (SELECT/UPDATE/INSERT/DELETE) have been "
                         "granted to %s.\n");
        DB_trans_updt_rollback(conn->ctx);
        return rc;
    }
    // A stream of this connection that still has the layer as its current one would be left with a
    // deleted or emptied layer.
    if (layer_in_use(conn, layer.rec.layer_id)) {
        DB_trans_updt_rollback(conn->ctx);
        return svr_set_error(conn, VX_LAYER_IN_USE);
    }
    REGISTRATION reg{};
    rc = svr_registration_find(conn, &layer.rec, &reg);
    if (rc == VX_TABLE_NOT_REGISTERED) {
        reg = REGISTRATION{};
    } else if (rc != 0 || svr_registration_needs_application(conn, &reg, 512)) {
        DB_trans_updt_rollback(conn->ctx);
        return svr_set_error(conn, rc != 0 ? rc : VX_WRONG_APPLICATION);
    }
    const ENVELOPE whole{0, 0, 0, 0};
    if ((rc = SM_lock_add(conn->shared, layer.rec.layer_id, kSvrUpdateLock, whole)) != 0) {
        DB_trans_updt_rollback(conn->ctx);
        return svr_set_error(conn, rc);
    }
    // Released when the function returns, which is after the commit below has finished.
    LayerLock lock{conn, layer.rec.layer_id};
    rc = delete_flag == 1 ? delete_layer(conn, layer.rec, reg, is_admin)
                          : truncate_layer(conn, layer.rec, reg);
    if (rc != 0) {
        DB_trans_updt_rollback(conn->ctx);
        return rc;
    }
    return svr_update_commit(conn);
}

/* ---- conversions of binary storage ---- */

int32_t S_convert_binary_layer(SVR_CONNECTION* conn, const char* table, const char* column,
                               int32_t conversion)
{
    SvrLayer layer;
    int32_t rc = svr_find_layer(conn, table, column, &layer);
    if (rc != 0)
        return rc;
    const ENVELOPE whole{0, 0, 0, 0};
    // The check for open streams comes before the lock request, so a layer in use is reported as
    // such and no lock is taken for it.
    if (layer_in_use(conn, layer.rec.layer_id))
        rc = VX_LAYER_IN_USE;
    else
        rc = SM_lock_add(conn->shared, layer.rec.layer_id, kSvrUpdateLock, whole);
    if (rc != 0) {
        svr_set_error(conn, rc);
        svr_update_rollback(conn);
        return rc;
    }
    LayerLock lock{conn, layer.rec.layer_id};
    REGISTRATION reg{};
    // Here the registration is required: the conversion takes it as an argument, and an
    // unregistered table is not replaced by an empty record as in the alteration.
    if ((rc = svr_registration_find(conn, &layer.rec, &reg)) != 0)
        return rc;
    int32_t new_kind = 0, attributes = 0, features = 0;
    rc = DB_convert_binary_layer(conn->ctx, &layer.rec, conversion, &new_kind, reg, &attributes,
                                 &features);
    if (rc != 0) {
        svr_take_xerr(conn);
        svr_update_rollback(conn);
        return rc;
    }
    /* the library answers the layer's storage kind after the conversion (0: the same); the
     * definition keeps it */
    constexpr uint32_t kBinaryKinds = VX_EFLAG_STORAGE_BINARY | VX_EFLAG_STORAGE_LOB;
    const auto kind = static_cast<uint32_t>(new_kind);
    // The definition needs no update when the library reports no change, when the flags already
    // show this kind, or when the layer has neither binary kind. The conversion itself is still
    // committed.
    if (kind == 0 || (layer.rec.eflags & kBinaryKinds) == kind ||
        (layer.rec.eflags & kBinaryKinds) == 0)
        return svr_update_commit(conn);
    // Both kind bits are cleared before the new one is set, so a layer going from binary to LOB
    // does not end up with both. The remaining flags stay as they are.
    layer.rec.eflags = (layer.rec.eflags & ~kBinaryKinds) | kind;
    if ((rc = S_layers_def_update(conn, &layer.rec)) != 0) {
        svr_update_rollback(conn);
        return rc;
    }
    return svr_update_commit(conn);
}

int32_t S_convert_binary_table(SVR_CONNECTION* conn, const char* table, int32_t conversion)
{
    REGISTRATION reg{};
    char database[32] = "", owner[32] = "", name[160] = "";
    int32_t rc = DB_table_parse_name(conn->ctx, table, database, owner, name);
    if (rc != 0)
        return rc;
    // A table name without an owner means the connected user's own table.
    if (owner[0] == '\0') {
        std::strncpy(owner, conn->user_name, sizeof owner - 1);
        owner[sizeof owner - 1] = '\0';
    }
    if ((rc = SM_registration_find(conn->shared, database, owner, name, &reg)) != 0)
        return rc;
    if (svr_registration_needs_application(conn, &reg, 512))
        return VX_WRONG_APPLICATION;
    // The lock is on the registered table and not on a layer. A conflict is reported as
    // VX_TABLE_LOCKED, so the client learns that it is the table that is held.
    if ((rc = SM_table_lock_add(conn->shared, reg.registration_id, 2)) != 0) {
        if (rc == VX_LOCK_CONFLICT)
            rc = VX_TABLE_LOCKED;
        return svr_set_error(conn, rc);
    }
    rc = DB_convert_binary_table(conn->ctx, table, conversion, reg);
    if (rc != 0)
        svr_take_xerr(conn);
    // Runs after success and failure alike. Nothing between taking the lock and this line may
    // return early, or the table would stay locked.
    SM_table_lock_delete(conn->shared, reg.registration_id);
    return rc;
}
