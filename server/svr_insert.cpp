/*
 * server/svr_insert.cpp
 *    Stream inserts one by one and buffered with their area autolocks and commit rules, deletes
 *    of a row, by id list and by where clause, the write mode, the flush of buffered writes and
 *    the feature-id generators of a writer's layers (updates: svr_insert_update.cpp).
 *
 * INTERFACE ROUTINES
 *    S_stream_insert_table, S_stream_execute_insert, S_execute_insert_row,
 *    S_execute_insert_buffer, S_autolock_callback, S_end_carried_autolock, S_stream_delete_row,
 *    S_stream_delete_by_id_list, S_stream_delete_from_table, S_stream_set_write_mode,
 *    S_stream_flush_buffered_writes, S_stream_init_layer_fids, S_layer_max_fid,
 *    svr_write_allowed, svr_write_failed; what the write workers share (svr_insert_int.h)
 */
#include "server/svr_insert.h"
#include "server/svr_ssa.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "comm/read_config.h"
#include "common/comp_ftr.h"
#include "common/strm_buf.h"
#include "common/zylmisc.h"
#include "db/interface/dbenvelope.h"
#include "db/interface/dbinsert.h"
#include "db/interface/dblayer_cache.h"
#include "db/interface/dblayer_io.h"
#include "db/interface/dbmisc_io.h"
#include "db/interface/dbmvtable_copy.h"
#include "db/interface/dbmvtable_io.h"
#include "db/interface/dbraster_io.h"
#include "db/interface/dbrastertile_io.h"
#include "db/interface/dbrowlock_io.h"
#include "db/interface/dbstream.h"
#include "db/interface/dbtrans_io.h"
#include "db/interface/dbversions_io.h"
#include "db/interface/dbwrite_state.h"
#include "db/interface/shared.h"
#include "geom/qmgeom.h"
#include "server/svr_insert_int.h"
#include "server/svr_registry.h"
#include "server/svr_sql.h"
#include "server/svr_stream_state.h"
#include "server/svr_versions.h"
#include "vx_codes.h"
#include "vx_constants.h"
#include "vx_signals.h"

int32_t svr_write_no_memory(int32_t rc)
{
    return rc == VXS_OUT_OF_MEMORY ? VX_OUT_OF_SVMEM : rc;
}

void svr_write_copy_stream_error(SVR_STREAM* s)
{
    s->error = DB_stream_get_xerr(s->db_stream);
}

void svr_write_copy_connection_error(SVR_STREAM* s)
{
    s->error = DB_instance_get_xerr(s->conn->ctx);
}

bool svr_write_row_locked(const REGISTRATION& reg)
{
    return reg.registration_id != 0 && (reg.object_flags & kRowLocks) != 0;
}

namespace {

// The state whose rows a write's row locks select: the stream's edit state for a write in a
// state (its filter set), else none (-1: the table's own rows).
struct LockState {
    int32_t state_id = -1;
    const char* lineage = nullptr;
};

LockState lock_state(const SVR_STREAM* s)
{
    const STATE_FILTER& f = s->version_filter;
    if (!svr_write_versioned(s->registration) || f.lineage == nullptr)
        return {};
    return {f.state_id, f.lineage};
}

}  // namespace

// A write's test of its rows (by where clause, or by ids when ids is given) for row locks of
// other users: 0, -49, or a failure with the stream's error copied.
int32_t svr_write_row_lock_conflict(SVR_STREAM* s, const char* where, const int32_t* ids,
                                    int32_t count)
{
    if (!svr_write_row_locked(s->registration))
        return 0;
    int32_t row_id = 0;
    int32_t rc = DB_row_lock_init(s->db_stream, &s->registration, 0, 2, 0, 0);
    const LockState at = lock_state(s);
    if (rc == 0)
        rc = ids != nullptr
                 ? DB_row_lock_conflict_by_ids(s->db_stream, count, ids, &row_id)
                 : DB_row_lock_conflict_by_query(s->db_stream, at.state_id, at.lineage, nullptr,
                                                 nullptr, where, &row_id);
    if (rc != 0 && rc != VX_LOCK_CONFLICT)
        svr_write_copy_stream_error(s);
    return rc;
}

// The row an insert wrote locked for the user when the stream's flags ask it (0x2).
int32_t svr_write_row_lock_inserted_row(SVR_STREAM* s)
{
    int32_t flags = 0;
    DB_stream_get_rowlocking(s->db_stream, &flags);
    if (!svr_write_row_locked(s->registration) || (flags & kLockInserted) == 0)
        return 0;
    const STREAM_ROW& row = s->row;
    int32_t id = 0;
    for (int16_t i = 0; i < row.num_columns; ++i) {
        if (row.indicators[i] != 2 ||
            strcasecmp(row.columns[i].column_name, s->registration.rowid_column) != 0)
            continue;
        if (row.columns[i].zyl_type == VX_SMALLINT_TYPE)
            id = *static_cast<const int16_t*>(row.values[i]);
        else if (row.columns[i].zyl_type == VX_INTEGER_TYPE)
            id = *static_cast<const int32_t*>(row.values[i]);
    }
    if (id <= 0)
        return 0;
    int32_t failed = 0;
    int32_t rc = DB_row_lock_init(s->db_stream, &s->registration, 0, 1, 0, 0);
    if (rc == 0)
        rc = DB_row_lock_add(s->db_stream, 1, &id, -1, nullptr, &failed);
    if (rc != 0 && rc != VX_LOCK_CONFLICT)
        svr_write_copy_stream_error(s);
    return rc;
}

// An update's rows locked (flag 0x4) or unlocked (0x10) for the user, by where clause or by
// ids, in the update's transaction before it runs, so a failed update undoes them too.
int32_t svr_write_row_lock_updated_rows(SVR_STREAM* s, const char* where,
                                        const int32_t* ids, int32_t count)
{
    if (!svr_write_row_locked(s->registration))
        return 0;
    int32_t flags = 0, failed = 0, rc = 0;
    DB_stream_get_rowlocking(s->db_stream, &flags);
    const LockState at = lock_state(s);
    if ((flags & kLockUpdated) != 0)
        rc = ids != nullptr ? DB_row_lock_add(s->db_stream, count, ids, at.state_id, at.lineage,
                                              &failed)
                            : DB_row_lock_add_by_query(s->db_stream, at.state_id, at.lineage,
                                                       nullptr, where, &failed);
    else if ((flags & kUnlockUpdated) != 0)
        rc = ids != nullptr
                 ? DB_row_lock_remove_by_ids(s->db_stream, count, ids, at.state_id, at.lineage,
                                             &failed)
                 : DB_row_lock_remove_by_query(s->db_stream, nullptr, at.state_id, at.lineage,
                                               nullptr, nullptr, where);
    if (rc == VX_ROW_NOT_FOUND)
        rc = 0; /* the update itself answers for a row that is not there */
    if (rc != 0 && rc != VX_LOCK_CONFLICT)
        svr_write_copy_stream_error(s);
    return rc;
}

void svr_write_rollback(SVR_STREAM* s)
{
    DB_trans_updt_rollback(s->conn->ctx);
}

int32_t svr_write_hold_for_raster(SVR_STREAM* s, bool* held)
{
    *held = false;
    if (!VXS_raster_present(&s->row) || s->conn->user_transaction)
        return 0;
    const int32_t rc = DB_trans_hold_commits(s->conn->ctx);
    if (rc != 0) {
        svr_write_copy_connection_error(s);
        return rc;
    }
    *held = true;
    return 0;
}

int32_t svr_write_end_raster_hold(SVR_STREAM* s, bool held, int32_t rc)
{
    if (!held)
        return rc;
    const int32_t ended = DB_trans_end_held(s->conn->ctx, rc == 0 ? 1 : 0);
    if (rc != 0 || ended == 0)
        return rc;
    svr_write_copy_connection_error(s);
    return ended;
}

int32_t svr_write_before_row(bool raster_stored)
{
    return raster_stored ? DB_raster_step_point("row_write", 1) : 0;
}

void svr_write_count(SVR_STREAM* s)
{
    SVR_CONNECTION* conn = s->conn;
    if (conn->pinfo == nullptr)
        return;
    ++conn->pinfo->wcount;
    SM_pinfo_update(conn->shared, conn->pinfo);
}

bool svr_write_app_reserved(const SVR_STREAM* s)
{
    return (s->registration.object_flags & kApplicationEdits) != 0 &&
           s->conn->application_id_count == 0;
}

int32_t svr_write_columns_after(SVR_STREAM* s, int32_t prepared, const char* table,
                                int16_t count, char** columns)
{
    if (prepared != 0) {
        if (prepared != VXS_OUT_OF_MEMORY)
            svr_write_copy_stream_error(s);
        return svr_write_no_memory(prepared);
    }
    const int32_t rc = S_stream_set_write_columns(s, table, count, columns, 0);
    if (rc != 0 && s->error.zyl_error == 0)
        svr_write_copy_stream_error(s);
    return rc;
}

int32_t svr_write_check_table(const SVR_STREAM* s, int32_t privilege)
{
    const REGISTRATION& reg = s->registration;
    if ((reg.object_flags & kView) != 0)
        return VX_NOT_ON_VIEW;
    if ((reg.privileges & privilege) == 0)
        return VX_NO_PERMISSIONS;
    if (svr_write_app_reserved(s))
        return VX_WRONG_APPLICATION;
    return 0;
}

bool svr_write_versioned(const REGISTRATION& reg)
{
    return reg.registration_id != 0 && (reg.object_flags & kMultiversion) != 0;
}

int32_t svr_write_lock_state(SVR_STREAM* s)
{
    int32_t rc = S_stream_lock_states(s);
    if (rc == 0 && !s->state_set)
        rc = VX_STATE_REQUIRED;
    if (rc == 0)
        rc = S_stream_check_write_state(s);
    if (rc != 0)
        S_stream_unlock_states(s);
    return rc;
}

int32_t svr_write_in_state(SVR_STREAM* s, const char* table, const char* where)
{
    int32_t rc = svr_write_lock_state(s);
    if (rc != 0)
        return rc;
    char* tables[1] = {const_cast<char*>(table)};
    VX_SQL_CONSTRUCT construct{1, tables, const_cast<char*>(where)};
    rc = S_stream_set_version_filter(s, &construct, nullptr, 0, 1);
    if (rc == 0 && (rc = S_mark_mvtable_modified(s->conn, &s->registration, &s->state,
                                                 &s->state_bitmap)) != 0)
        svr_write_copy_connection_error(s);
    if (rc != 0)
        S_stream_clear_version_filter(s); /* the state locks go with it */
    return rc;
}

int32_t S_mark_mvtable_modified(SVR_CONNECTION* conn, const REGISTRATION* reg,
                                const STATE* state, VXS_Bitmap** bitmap)
{
    if (reg == nullptr || !svr_write_versioned(*reg) || state == nullptr ||
        state->state_id == 0)
        return 0;
    const int32_t bits = (reg->registration_id + 31) / 32 * 32;
    if (*bitmap == nullptr) {
        *bitmap = VXS_Bitmap_Create(bits, 0);
        if (*bitmap == nullptr)
            return VX_OUT_OF_SVMEM;
        const int32_t rc = DB_state_get_modified_mvtables(conn->ctx, state, *bitmap);
        if (rc != 0) {
            VXS_Bitmap_Destroy(*bitmap);
            *bitmap = nullptr;
            return rc;
        }
    }
    if (VXS_Bitmap_MaxBits(*bitmap) < reg->registration_id) {
        const int32_t rc = VXS_Bitmap_ReSize(*bitmap, reg->registration_id, 0);
        if (rc != 0)
            return rc == -13 ? VX_OUT_OF_SVMEM : rc;
    }
    if (VXS_Bitmap_Test(*bitmap, reg->registration_id - 1) == 1)
        return 0;
    const int32_t rc = DB_registered_table_mark_modified(conn->ctx, reg, state);
    if (rc != 0)
        return rc;
    return VXS_Bitmap_Set(*bitmap, reg->registration_id - 1, 1) < 0 ? VX_OUT_OF_SVMEM : 0;
}

bool svr_write_autolocked_layer(const REGISTRATION& reg)
{
    return reg.registration_id != 0 && (reg.object_flags & kLayer) != 0 &&
           (reg.object_flags & (kMultiversion | kRowLocks)) == 0;
}

/* ---- area autolocks ---- */

namespace {

constexpr int32_t kAutolockType = 4; /* the layer-lock type of area autolocks */

bool area_covers(const ENVELOPE& outer, const ENVELOPE& inner)
{
    return outer.minx <= inner.minx && outer.miny <= inner.miny && outer.maxx >= inner.maxx &&
           outer.maxy >= inner.maxy;
}

ENVELOPE area_joined(const ENVELOPE& a, const ENVELOPE& b)
{
    return ENVELOPE{std::min(a.minx, b.minx), std::min(a.miny, b.miny), std::max(a.maxx, b.maxx),
                    std::max(a.maxy, b.maxy)};
}

int32_t keep_write_autolock(SVR_CONNECTION* conn, int32_t layer_id, const ENVELOPE& area);

// A write's autolock while a received buffer keeps one. The first write of a buffer whose rows
// were read ahead takes the area they reach joined to its own in one statement (a lock taken
// for the buffer alone would grow at once for the rows of an earlier buffer that this write
// carries); where that joined area conflicts, the write's own area decides, as it does for
// every later write.
int32_t keep_autolock(SVR_CONNECTION* conn, int32_t layer_id, const ENVELOPE& area)
{
    SVR_AUTOLOCK& lock = conn->autolock;
    if (lock.ahead_layer == layer_id) {
        lock.ahead_layer = 0;
        const int32_t rc = keep_write_autolock(conn, layer_id, area_joined(lock.ahead_area, area));
        if (rc != VX_LOCK_CONFLICT)
            return rc;
    }
    return keep_write_autolock(conn, layer_id, area);
}

// One write's autolock in the buffer's: the first write takes it, a write inside it needs
// nothing, a write reaching outside grows it. A grown area that conflicts where no write of
// the buffer goes must not refuse the write: the lock then moves to the write's own area,
// whose conflict alone refuses it.
int32_t keep_write_autolock(SVR_CONNECTION* conn, int32_t layer_id, const ENVELOPE& area)
{
    SVR_AUTOLOCK& lock = conn->autolock;
    if (lock.carried && lock.layer == layer_id) {
        /* the lock of the buffer before serves where it covers this buffer's first write;
           otherwise it moves to that write's area, so that a load moving on over the layer
           never keeps the areas it left */
        lock.carried = 0;
        if (area_covers(lock.area, area))
            return 0;
        const int32_t rc = SM_lock_modify(conn->shared, layer_id, kAutolockType, area);
        if (rc == 0)
            lock.area = area;
        return rc;
    }
    lock.carried = 0;
    if (lock.layer == 0) {
        const int32_t rc = SM_autolock_add(conn->shared, layer_id, area);
        if (rc == 0) {
            lock.layer = layer_id;
            lock.area = area;
        }
        return rc;
    }
    if (lock.layer != layer_id)
        return SM_autolock_add(conn->shared, layer_id, area); /* released write by write */
    if (area_covers(lock.area, area))
        return 0;
    const ENVELOPE grown = area_joined(lock.area, area);
    int32_t rc = SM_lock_modify(conn->shared, layer_id, kAutolockType, grown);
    if (rc == 0) {
        lock.area = grown;
        return 0;
    }
    if (rc != VX_LOCK_CONFLICT)
        return rc;
    rc = SM_lock_modify(conn->shared, layer_id, kAutolockType, area);
    if (rc == 0)
        lock.area = area;
    return rc;
}

int32_t add_autolock(SVR_CONNECTION* conn, int32_t layer_id, const ENVELOPE& area)
{
    return conn->autolock.kept ? keep_autolock(conn, layer_id, area)
                               : SM_autolock_add(conn->shared, layer_id, area);
}

// The end of one write's autolock: the buffer's own is kept to the end of the buffer.
int32_t delete_autolock(SVR_CONNECTION* conn, int32_t layer_id)
{
    if (conn->autolock.kept && conn->autolock.layer == layer_id)
        return 0;
    const int32_t rc = SM_autolock_delete(conn->shared, layer_id);
    return rc == VX_NO_LOCKS ? 0 : rc;
}

}  // namespace

namespace {

// A failed release of an autolock a stream's buffer kept: the code the stream answers next.
int32_t release_failed(SVR_STREAM* s, int32_t released)
{
    svr_write_copy_connection_error(s);
    s->error.zyl_error = released;
    return released;
}

// Whether the autolock carried over from the stream's buffer before became this buffer's own
// (its first write keeps it where it covers that write, else moves it there; later writes grow
// it as in any buffer).
bool take_carried_autolock(SVR_STREAM* s)
{
    SVR_AUTOLOCK& lock = s->conn->autolock;
    if (lock.carrier != s)
        return false;
    lock.carrier = nullptr;
    lock.carried = 1;
    return true;
}

// Whether the autolock of a buffer that ended well stays held for the stream's next buffer:
// only while the client has already sent its next command, so that a lock is never held
// while the server waits for its client.
bool carry_autolock(CHANLSYS* channel, SVR_STREAM* s, int32_t final, int32_t rc)
{
    SVR_AUTOLOCK& lock = s->conn->autolock;
    if (final || rc != 0 || s->error.zyl_error != 0 || lock.layer == 0 ||
        VXS_lever_off("carried_autolock") != 0 || CH_data_waiting(channel) != 1)
        return false;
    lock.carrier = s;
    return true;
}

}  // namespace

int32_t svr_write_keeping_autolock(CHANLSYS* channel, SVR_STREAM* s, int32_t final,
                                   int32_t (*worker)(CHANLSYS*, SVR_STREAM*, int32_t),
                                   bool may_carry)
{
    SVR_CONNECTION* conn = s->conn;
    SVR_AUTOLOCK& lock = conn->autolock;
    if (!may_carry || !take_carried_autolock(s)) {
        S_end_carried_autolock(conn); /* one carried for another stream, or not to be kept */
        lock.layer = 0; /* none yet (a plug-in thread's record starts from its owner's) */
        lock.carried = 0;
    }
    lock.kept = 1;
    const int32_t rc = worker(channel, s, final);
    lock.kept = 0;
    lock.carried = 0;
    lock.ahead_layer = 0; /* a buffer that wrote nothing took nothing */
    if (may_carry && carry_autolock(channel, s, final, rc))
        return rc;
    const int32_t layer_id = lock.layer;
    lock.layer = 0;
    const int32_t released =
        layer_id != 0 && conn->shared != nullptr ? delete_autolock(conn, layer_id) : 0;
    if (rc != 0 || released == 0)
        return rc;
    return release_failed(s, released);
}

void S_end_carried_autolock(SVR_CONNECTION* conn)
{
    SVR_AUTOLOCK& lock = conn->autolock;
    SVR_STREAM* s = lock.carrier;
    if (s == nullptr)
        return;
    const int32_t layer_id = lock.layer;
    lock.carrier = nullptr;
    lock.layer = 0;
    const int32_t released = conn->shared != nullptr ? delete_autolock(conn, layer_id) : 0;
    if (released != 0 && s->error.zyl_error == 0)
        release_failed(s, released);
}

void svr_write_delete_autolock(SVR_STREAM* s, int32_t layer_id)
{
    if (layer_id > 0 && s->conn->shared != nullptr)
        delete_autolock(s->conn, layer_id);
}

namespace {

// The common checks of a delete set-up: registration (its failures as the caller wants),
// view, delete privilege, application.
int32_t check_delete(SVR_STREAM* s, const char* table, bool unregistered_ok)
{
    REGISTRATION& reg = s->registration;
    int32_t rc = S_registration_get_info(s->conn->registry, table, &reg);
    if (rc == VX_TABLE_NOT_REGISTERED && unregistered_ok) {
        reg = REGISTRATION{};
        return 0;
    }
    if (rc != 0)
        return rc;
    if ((rc = svr_write_check_table(s, kDelete)) != 0)
        return rc;
    if ((reg.object_flags & kSystemRowIds) != 0)
        return S_rowids_ensure_range(s->conn->registry, reg.registration_id);
    return 0;
}

// A delete's end: committed at once outside a user transaction (an acknowledged delete
// survives the loss of the client); a failure rolls back.
int32_t finish_delete(SVR_STREAM* s, int32_t rc)
{
    SVR_CONNECTION* conn = s->conn;
    if (rc == 0 || rc == VX_NO_ROWS_DELETED) {
        const int32_t commit = conn->user_transaction ? 0 : DB_trans_def_commit(conn->ctx);
        if (commit == 0)
            return rc;
        rc = commit;
        svr_write_copy_connection_error(s);
    } else if (s->error.zyl_error == 0) {
        svr_write_copy_stream_error(s);
    }
    svr_write_rollback(s);
    svr_write_failed(conn, rc);
    return rc;
}

// The layer of a registered layer table, from the layer cache.
int32_t table_layer(SVR_STREAM* s, const char* table, LAYER** layer)
{
    return DB_layer_get_info_by_table_name(s->conn->ctx, s->db_stream, table, nullptr,
                                           DB_stream_get_user_name(s->db_stream), layer);
}

// The area of the rows a where clause deletes, in system units; empty when none qualifies.
int32_t where_area(SVR_STREAM* s, const char* table, const char* where, ENVELOPE* area,
                   int32_t* layer_id)
{
    LAYER* layer = nullptr;
    int32_t rc = table_layer(s, table, &layer);
    if (rc != 0)
        return rc;
    char* tables[1] = {const_cast<char*>(table)};
    VX_SQL_CONSTRUCT construct{1, tables, const_cast<char*>(where)};
    VX_ENVELOPE e{2147483647.0, 2147483647.0, 0.0, 0.0};
    double zmin = 0, zmax = 0;
    if ((rc = DB_layer_calculate_envelope(s->conn->ctx, layer, &construct, nullptr, 0, &e, &zmin,
                                          &zmax)) != 0) {
        svr_write_copy_connection_error(s);
        return rc;
    }
    *layer_id = layer->layer_id;
    if (e.minx > e.maxx || e.miny > e.maxy) {
        *area = ENVELOPE{INT32_MAX, INT32_MAX, 0, 0};
        return 0;
    }
    rc = QmsEnvelopeToSystem(layer->coordref, e.minx, e.miny, e.maxx, e.maxy, area);
    return rc != 0 ? VXS_map_shape_error_to_zyl(rc) : 0;
}

int32_t start_delete(SVR_STREAM* s, const char* table, bool unregistered_ok)
{
    const int32_t rc = svr_write_start(s);
    return rc != 0 ? rc : check_delete(s, table, unregistered_ok);
}

}  // namespace

int32_t svr_write_lock_area(SVR_STREAM* s, int32_t layer_id, const ENVELOPE& area,
                            int32_t* locked)
{
    if (layer_id <= 0 || area.maxx < area.minx || area.maxy < area.miny)
        return 0;
    const int32_t rc = add_autolock(s->conn, layer_id, area);
    if (rc == 0)
        *locked = layer_id;
    return rc;
}


/* ---- the user transaction's failure mark ---- */

int32_t svr_write_start(SVR_STREAM* s)
{
    if (DB_trans_defwr_start(s->conn->ctx) == 0)
        return 0;
    svr_write_copy_connection_error(s);
    return s->error.zyl_error != 0 ? s->error.zyl_error : VX_DBMS_ERROR;
}

int32_t svr_write_allowed(const SVR_CONNECTION* conn)
{
    return conn->user_transaction && conn->user_transaction_failed ? VX_DBMS_ERROR : 0;
}

void svr_write_failed(SVR_CONNECTION* conn, int32_t code)
{
    switch (code) {
    case 0:
    case VX_LOCK_CONFLICT: /* refusals before anything was written */
    case VX_NO_PERMISSIONS:
    case VX_NOT_ON_VIEW:
    case VX_WRONG_APPLICATION:
    case VX_TABLE_NOT_REGISTERED:
    case VX_ROW_NOT_FOUND:
    case VX_NO_ROWS_DELETED:
        return;
    default:
        if (conn->user_transaction)
            conn->user_transaction_failed = 1;
    }
}

/* ---- inserts ---- */

int32_t S_stream_insert_table(SVR_STREAM* s, const char* table, int16_t count, char** columns)
{
    const REGISTRATION& reg = s->registration;
    int32_t rc = reg.registration_id != 0 ? svr_write_check_table(s, kInsert) : 0;
    if (rc != 0)
        return rc;
    rc = svr_write_start(s);
    if (rc != 0)
        return rc;
    int32_t state_id = 0;
    if (svr_write_versioned(reg)) {
        /* the rows go to the adds table in the stream's state, which is marked modified */
        if ((rc = svr_write_lock_state(s)) != 0)
            return rc;
        state_id = s->state.state_id;
        rc = S_mark_mvtable_modified(s->conn, &reg, &s->state, &s->state_bitmap);
        S_stream_unlock_states(s);
        if (rc != 0) {
            svr_write_copy_connection_error(s);
            return rc;
        }
    }
    rc = DB_stream_init_insert_table(s->db_stream, table, &reg, state_id, count, columns,
                                     S_autolock_callback);
    if ((rc = svr_write_columns_after(s, rc, table, count, columns)) != 0)
        return rc;
    /* a stream left at MAXARRAYSIZE's default writes its buffered rows in the largest batches:
     * one COPY per table for up to 250 rows costs about what one for 100 does */
    DB_stream_widen_default_insert_batches(s->db_stream, SERVER_CONFIG_DEFAULT_ARRAY_SIZE);
    s->operation_mode = 1;
    s->write_setup = SVR_SETUP_INSERT;
    DB_stream_set_operation_mode(s->db_stream, 1);
    return 0;
}

int32_t S_autolock_callback(void* server, int32_t layer_id, double minx, double miny,
                            double maxx, double maxy, int32_t add)
{
    auto* conn = static_cast<SVR_CONNECTION*>(server);
    if (conn == nullptr || conn->shared == nullptr)
        return 0;
    if (add != 1)
        return delete_autolock(conn, layer_id);
    const ENVELOPE area{static_cast<int32_t>(minx), static_cast<int32_t>(miny),
                        static_cast<int32_t>(maxx), static_cast<int32_t>(maxy)};
    const int32_t rc = add_autolock(conn, layer_id, area);
    if (rc != 0)
        DB_trans_updt_rollback(conn->ctx);
    return rc;
}

int32_t svr_read_execute_row(CHANLSYS* channel, SVR_STREAM* s, int32_t* blobs_read)
{
    const int32_t rc = S_read_write_row(channel, s, blobs_read);
    if (rc != 0)
        S_free_blob_values(&s->row);
    return rc;
}

namespace {

/* The raster an insert stored before its row write failed. */
void delete_inserted_raster(SVR_STREAM* s, int32_t rastercolumn_id, int32_t raster_id)
{
    if (rastercolumn_id <= 0 || raster_id <= 0)
        return;
    const int32_t rc = DB_raster_def_delete(s->conn->ctx, rastercolumn_id, raster_id);
    if (rc != 0)
        VXS_print_debug(stderr, "S_execute_insert_row transaction rollback (%d)\n", rc);
}

}  // namespace

int32_t svr_plugin_rows(SVR_STREAM* s, const std::function<int32_t(int32_t first)>& each)
{
    int32_t rc = S_ssa_exec(s, 0);
    if (rc != 0 && rc != SSA_NO_ROW)
        return rc;
    for (int32_t first = 1; (rc = S_ssa_fetch(s)) == 0; first = 0)
        if ((rc = each(first)) != 0)
            return rc;
    return rc == SSA_NO_ROW ? 0 : rc;
}

int32_t S_stream_execute_insert(CHANLSYS* channel, SVR_STREAM* s)
{
    int32_t blobs_read = 0;
    int32_t rc = svr_read_execute_row(channel, s, &blobs_read);
    if (rc != 0)
        return rc;
    if (!S_ssa_invoked(s))
        return S_execute_insert_row(channel, s, blobs_read, 1);
    /* the plug-in's rows instead of the one read; the raster's tiles go with the first */
    rc = svr_plugin_rows(s, [&](int32_t first) {
        return S_execute_insert_row(channel, s, 0, first);
    });
    if (blobs_read)
        S_free_blob_values(&s->row);
    return rc;
}

int32_t S_execute_insert_row(CHANLSYS* channel, SVR_STREAM* s, int32_t blobs_read,
                             int32_t raster_switch)
{
    SVR_CONNECTION* conn = s->conn;
    STREAM_ROW& row = s->row;
    int32_t rc = DB_stream_init_array_insert(s->db_stream, row.num_columns, row.columns, 0);
    int32_t locked_layer = 0;
    if (rc == 0 && svr_write_autolocked_layer(s->registration)) {
        ENVELOPE e{};
        int32_t layer_id = 0;
        rc = DB_envelope_get_insert(s->db_stream, row.indicators, row.values, &e, &layer_id);
        if (rc == 0 && layer_id > 0 && e.maxx >= e.minx && e.maxy >= e.miny) {
            rc = SM_autolock_add(conn->shared, layer_id, e);
            if (rc == 0)
                locked_layer = layer_id;
        }
    }
    int32_t rastercolumn_id = 0, raster_id = 0, mosaic = 0;
    const bool with_raster = raster_switch == 1 && VXS_raster_present(&row);
    const SVR_HELD_WRITE write = svr_write_in_raster_hold(s, rc, with_raster, [&](int32_t code) {
        if (code == 0 && with_raster)
            code = S_read_and_insert_raster(channel, s, &rastercolumn_id, &raster_id, nullptr,
                                          nullptr, &mosaic, nullptr, 0, nullptr, nullptr,
                                          nullptr, nullptr);
        if (code == 0)
            code = svr_write_before_row(raster_id > 0);
        if (code == 0)
            code = DB_stream_execute_insert_table(s->db_stream, row.indicators, row.values, 0,
                                                s->auto_log);
        if (code == 0)
            code = svr_write_row_lock_inserted_row(s);
        return code;
    });
    rc = write.rc;
    if (blobs_read)
        S_free_blob_values(&row);
    if (rc != 0) {
        if (s->error.zyl_error == 0 && rc != VX_LOCK_CONFLICT)
            svr_write_copy_stream_error(s);
        s->error.zyl_error = rc;
        svr_write_rollback(s);
        svr_write_delete_autolock(s, locked_layer);
        if (write.put_back()) /* a held write's rollback took its raster along */
            delete_inserted_raster(s, rastercolumn_id, raster_id);
        svr_write_failed(conn, rc);
        return svr_write_no_memory(rc);
    }
    svr_write_count(s);
    rc = DB_trans_auto_commit_control(conn->ctx);
    if (rc != 0) {
        svr_write_copy_connection_error(s);
        svr_write_failed(conn, rc);
    }
    svr_write_delete_autolock(s, locked_layer);
    return rc;
}

namespace {

// The end of a failed write of the buffer's rows: the code kept for the next pending answer.
int32_t buffered_write_failed(SVR_STREAM* s, int32_t rc)
{
    svr_write_copy_stream_error(s);
    s->error.zyl_error = svr_write_no_memory(rc);
    svr_write_rollback(s);
    svr_write_failed(s->conn, rc);
    return s->error.zyl_error;
}

// One row of a buffered batch: inserted while the batch is good, else dropped.
int32_t insert_buffered_row(SVR_STREAM* s, int32_t blobs_read, int32_t* batch_ok, int32_t array,
                            int32_t flush)
{
    STREAM_ROW& row = s->row;
    int32_t rc = 0;
    S_clear_buffered_raster_value(s);
    if (*batch_ok)
        rc = DB_stream_execute_insert_table(s->db_stream, row.indicators, row.values, array,
                                            s->auto_log);
    if (rc == 0 && *batch_ok)
        rc = svr_write_row_lock_inserted_row(s);
    if (blobs_read)
        S_free_blob_values(&row);
    if (rc == 0 && flush && *batch_ok)
        rc = DB_stream_flush_buffered_inserts(s->db_stream);
    if (rc != 0) {
        *batch_ok = 0;
        return buffered_write_failed(s, rc);
    }
    if (*batch_ok)
        svr_write_count(s);
    return 0;
}

}  // namespace

void svr_texts_to_storage(STREAM_ROW* row)
{
    for (int16_t i = 0; i < row->num_columns; ++i) {
        if (row->columns[i].zyl_type != VX_STRING_TYPE || row->indicators[i] != 2 ||
            row->values[i] == row->value_storage[i])
            continue;
        const int32_t width = row->columns[i].size > 0 ? row->columns[i].size : 0;
        auto* storage = static_cast<char*>(row->value_storage[i]);
        std::snprintf(storage, static_cast<size_t>(width) + 1, "%s",
                      static_cast<const char*>(row->values[i]));
        row->values[i] = storage;
    }
}

namespace {

// The plug-in's rows for one row of a buffered batch, each with its shapes verified and
// inserted while the batch is good; a row of a failed batch is not handed to the plug-in.
int32_t insert_plugin_rows(SVR_STREAM* s, int32_t blobs_read, int32_t* batch_ok, int32_t array)
{
    STREAM_ROW& row = s->row;
    int32_t rc = 0;
    if (*batch_ok) {
        svr_texts_to_storage(&row);
        rc = svr_plugin_rows(s, [&](int32_t) {
            for (int16_t i = 0; i < row.num_columns && *batch_ok; ++i) {
                if (row.columns[i].zyl_type != VX_SHAPE_TYPE || row.indicators[i] != 2)
                    continue;
                const int32_t verified =
                    S_feature_verify(static_cast<FEATURE_STRUCT*>(row.values[i]));
                if (verified != 0) {
                    *batch_ok = 0;
                    s->error.zyl_error = svr_write_no_memory(verified);
                }
            }
            return insert_buffered_row(s, 0, batch_ok, array, 0);
        });
    }
    if (blobs_read)
        S_free_blob_values(&row);
    return rc;
}

}  // namespace

void svr_prepare_buffered_row(CHANLSYS* channel, SVR_STREAM* s, int32_t* blobs_read,
                              int32_t* batch_ok, int32_t* array)
{
    STREAM_ROW& row = s->row;
    *blobs_read = 0;
    for (int16_t i = 0; i < row.num_columns; ++i) {
        if (row.indicators[i] != 2)
            continue;
        const int32_t type = row.columns[i].zyl_type;
        int32_t rc = 0;
        if (type == VX_SHAPE_TYPE && !S_ssa_invoked(s)) {
            rc = S_feature_verify(static_cast<FEATURE_STRUCT*>(row.values[i]));
        } else if (type == VX_BLOB_TYPE) {
            *blobs_read = 1;
            *array = 0;
            /* the received value pointer tells the native reader where the blob lies in the
               buffer: the value moves to the row's storage only once it was read */
            auto* storage = static_cast<VX_BLOB_INFO*>(row.value_storage[i]);
            rc = SB_get_blob(s->row_buffer, &row, i, storage);
            row.values[i] = storage;
            if (rc == VXS_BLOB_INCOMPLETE) {
                for (int16_t j = i; j < row.num_columns; ++j)
                    if (row.columns[j].zyl_type == VX_BLOB_TYPE)
                        row.values[j] = row.value_storage[j];
                rc = svr_write_no_memory(S_read_direct_blobs(channel, s, i));
                if (rc != 0) {
                    *batch_ok = 0;
                    s->error.zyl_error = rc;
                }
                return;
            }
        }
        if (rc != 0) {
            *batch_ok = 0;
            s->error.zyl_error = svr_write_no_memory(rc);
        }
    }
}


namespace {

// The one shape column of a buffered insert into a layer whose batches take area autolocks;
// -1 where there is none, or where a row may need more than the buffer (blob values).
int16_t autolocked_shape_column(const SVR_STREAM* s)
{
    const DB_STREAM* db = s->db_stream;
    if (s->conn->shared == nullptr || !s->conn->autolock.kept || db == nullptr ||
        DB_stream_get_layer(db) == nullptr || DB_stream_get_no_area_autolock(db) != 0)
        return -1;
    int16_t column = -1;
    for (int16_t i = 0; i < s->row.num_columns; ++i) {
        const int32_t type = s->row.columns[i].zyl_type;
        if (type == VX_BLOB_TYPE || (type == VX_SHAPE_TYPE && column >= 0))
            return -1;
        if (type == VX_SHAPE_TYPE)
            column = i;
    }
    return column;
}

// The area the shapes of a received buffer reach, read ahead of the inserts; false where a
// row cannot be read here (the insert loop then meets and reports it). A first row that
// repeats the shape before it stops the look-ahead at once: that shape is the one the row
// storage still holds, which reading further would overwrite.
bool buffer_area(SVR_STREAM* s, int16_t column, ENVELOPE* area)
{
    STREAM_ROW& row = s->row;
    ENVELOPE e{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    int32_t rc = 0;
    bool first = true;
    while ((rc = SB_get_row(s->row_buffer, &row)) == 0) {
        if (first && row.indicators[column] == VX_INDICATOR_SAME_SHAPE)
            return false;
        first = false;
        if (row.indicators[column] != VX_INDICATOR_VALUE)
            continue;
        auto* shape = static_cast<FEATURE_STRUCT*>(row.values[column]);
        if (VXS_feature_uncompress(1, shape) != 0 || QmsNvelop(shape) != 0)
            return false;
        if (shape->numofpts <= 0)
            continue;
        e = area_joined(e, shape->envelope);
    }
    *area = e;
    return (rc == VX_STREAM_FINISHED || rc == VXS_BUFFER_NEXT) && e.minx <= e.maxx &&
           e.miny <= e.maxy;
}

// The area all the buffer's rows reach, read ahead so that its first write takes the
// buffer's autolock for all of it and later batches find their areas inside it instead of
// growing it batch by batch (each growth a round trip on the shared state). Where that area
// conflicts, or the rows cannot be read ahead, the batches lock as they go, so a conflict
// refuses only the batch whose own area conflicts, as before. A buffer of one batch or less is
// left alone: its one batch takes the lock for its own area anyway, and reading ahead would
// only decode every shape twice. False only where the buffer cannot be read again.
bool read_buffer_area_ahead(SVR_STREAM* s)
{
    const int16_t column = autolocked_shape_column(s);
    if (column < 0 || SB_get_object_count(s->row_buffer) <= DB_stream_get_feature_array_rows(s->db_stream))
        return true;
    ENVELOPE area{};
    if (buffer_area(s, column, &area)) {
        s->conn->autolock.ahead_layer = DB_stream_get_layer(s->db_stream)->layer_id;
        s->conn->autolock.ahead_area = area;
    }
    return SB_rewind(s->row_buffer) == 0;
}

// Whether the buffer's full batches may go out while its next rows are bound: plain rows
// only, whose writes between batches touch no other session state (no plug-in, logfile or
// row locks).
bool batches_overlap(const SVR_STREAM* s, bool plugin)
{
    return !plugin && s->auto_log <= 0 && !svr_write_row_locked(s->registration);
}

// The batch of the buffer still going out, waited for before a failure is recorded or the
// buffer ends, so that the first failure of the rows in their order is the one answered.
int32_t settle_batch(CHANLSYS* channel, SVR_STREAM* s, int32_t* batch_ok)
{
    const int32_t rc = DB_stream_settle_inserts(s->db_stream);
    if (rc == 0)
        return 0;
    *batch_ok = 0;
    buffered_write_failed(s, rc);
    S_drain_row_buffer(channel, s);
    return s->error.zyl_error;
}

// The batches of one received buffer allowed to overlap the binding of its next rows while
// it lives.
struct InsertAhead {
    DB_STREAM* db;
    InsertAhead(DB_STREAM* stream, bool on) : db(stream) { DB_stream_set_insert_ahead(db, on); }
    ~InsertAhead() { DB_stream_set_insert_ahead(db, 0); }
    InsertAhead(const InsertAhead&) = delete;
    InsertAhead& operator=(const InsertAhead&) = delete;
};

// A received buffer of inserts: the pending code answered, the rows read and inserted.
int32_t insert_received_buffer(CHANLSYS* channel, SVR_STREAM* s, int32_t final)
{
    if (CH_write_long(channel, s->error.zyl_error) != 0 || CH_flush(channel) != 0) {
        s->error.zyl_error = VX_NETWORK_IO_ERROR;
        return VX_NETWORK_IO_ERROR;
    }
    if (s->error.zyl_error != 0)
        return 0;
    STREAM_ROW& row = s->row;
    int32_t rc = DB_stream_init_array_insert(s->db_stream, row.num_columns, row.columns, 1);
    if (rc != 0) {
        if (rc != VXS_OUT_OF_MEMORY)
            svr_write_copy_stream_error(s);
        s->error.zyl_error = svr_write_no_memory(rc);
        return s->error.zyl_error;
    }
    SB_reset(s->row_buffer);
    if (SB_receive_buffer(channel, s->row_buffer) != 0) {
        s->error.zyl_error = VX_NETWORK_IO_ERROR;
        return VX_NETWORK_IO_ERROR;
    }
    S_pinfo_count_buffer(s);
    const bool plugin = S_ssa_invoked(s) != 0;
    if (!SB_is_out_of_band(s->row_buffer) && !plugin && !read_buffer_area_ahead(s)) {
        s->error.zyl_error = VX_NETWORK_IO_ERROR;
        return VX_NETWORK_IO_ERROR;
    }
    int32_t batch_ok = 1;
    if (SB_is_out_of_band(s->row_buffer)) {
        rc = DB_stream_flush_buffered_inserts(s->db_stream);
        if (rc != 0) {
            svr_write_copy_stream_error(s);
            s->error.zyl_error = rc;
            svr_write_failed(s->conn, rc);
        }
        int32_t blobs_read = 0;
        const int32_t read = S_read_write_row(channel, s, &blobs_read);
        if (rc != 0 || read != 0) {
            S_free_blob_values(&row);
            if (read != 0)
                s->error.zyl_error = read;
            return rc != 0 ? rc : read;
        }
        if (!plugin)
            return insert_buffered_row(s, blobs_read, &batch_ok, 1, 1);
        rc = svr_plugin_rows(s, [&](int32_t) { return insert_buffered_row(s, 0, &batch_ok, 1, 1); });
        if (blobs_read)
            S_free_blob_values(&row);
        return rc;
    }
    int32_t array = 1;
    const InsertAhead ahead(s->db_stream, batches_overlap(s, plugin));
    while ((rc = SB_get_row(s->row_buffer, &row)) == 0) {
        int32_t blobs_read = 0;
        const int32_t was_ok = batch_ok;
        svr_prepare_buffered_row(channel, s, &blobs_read, &batch_ok, &array);
        if (was_ok && !batch_ok && (rc = settle_batch(channel, s, &batch_ok)) != 0) {
            if (blobs_read)
                S_free_blob_values(&row);
            return rc;
        }
        if (plugin)
            rc = insert_plugin_rows(s, blobs_read, &batch_ok, array);
        else
            rc = insert_buffered_row(s, blobs_read, &batch_ok, array, 0);
        if (rc != 0) {
            S_drain_row_buffer(channel, s);
            return rc;
        }
        if (!array && batch_ok) {
            const int32_t commit = DB_trans_auto_commit_control(s->conn->ctx);
            if (commit != 0) {
                svr_write_copy_connection_error(s);
                batch_ok = 0;
                s->error.zyl_error = commit;
                svr_write_failed(s->conn, commit);
            }
        }
    }
    if (rc != VX_STREAM_FINISHED && rc != VXS_BUFFER_NEXT) {
        const int32_t settled = settle_batch(channel, s, &batch_ok);
        if (settled != 0)
            return settled;
        s->error.zyl_error = rc == VXS_OUT_OF_MEMORY ? VX_OUT_OF_SVMEM : VX_NETWORK_IO_ERROR;
        return s->error.zyl_error;
    }
    if (batch_ok && (rc = settle_batch(channel, s, &batch_ok)) != 0)
        return rc;
    if (final && batch_ok) {
        rc = DB_stream_flush_buffered_inserts(s->db_stream);
        if (rc != 0) {
            svr_write_copy_stream_error(s);
            s->error.zyl_error = rc;
            svr_write_rollback(s);
            svr_write_failed(s->conn, rc);
            return rc;
        }
    }
    return 0;
}

}  // namespace

int32_t S_execute_insert_buffer(CHANLSYS* channel, SVR_STREAM* s, int32_t final)
{
    return svr_write_keeping_autolock(channel, s, final, insert_received_buffer, true);
}

/* ---- deletes ---- */

namespace {

// The start of a delete by row ids: the stream set for the table, the ids tested for other
// users' row locks and the user's own locks of them removed with the rows.
int32_t start_delete_by_ids(SVR_STREAM* s, const char* table, const int32_t* ids, int32_t count)
{
    int32_t rc = start_delete(s, table, false);
    if (rc == 0)
        rc = svr_write_row_lock_conflict(s, nullptr, ids, count);
    if (rc == 0 && svr_write_row_locked(s->registration)) {
        int32_t failed = 0;
        rc = DB_row_lock_remove_by_ids(s->db_stream, count, ids, -1, nullptr, &failed);
        if (rc != 0)
            svr_write_copy_stream_error(s);
    }
    return rc;
}

// A delete in the stream's state: the rows its state shows, by where clause or by ids, go
// into the deletes table (or leave the adds table); the table is marked modified.
int32_t versioned_delete(SVR_STREAM* s, const char* table, const char* where,
                         const int32_t* ids, int32_t count)
{
    if ((s->registration.privileges & kInsert) == 0)
        return VX_NO_PERMISSIONS;
    int32_t rc = svr_write_in_state(s, table, where);
    if (rc != 0)
        return rc;
    rc = ids != nullptr ? DB_stream_delete_state_by_ids(s->db_stream, &s->registration, ids,
                                                        count, &s->version_filter)
                        : DB_stream_delete_state_where(s->db_stream, &s->registration, where,
                                                       &s->version_filter);
    S_stream_clear_version_filter(s);
    return rc;
}

}  // namespace

int32_t S_stream_delete_row(SVR_STREAM* s, const char* table, int32_t row_id)
{
    int32_t rc = start_delete_by_ids(s, table, &row_id, 1);
    if (rc == 0 && svr_write_versioned(s->registration))
        return finish_delete(s, versioned_delete(s, table, nullptr, &row_id, 1));
    int32_t locked = 0;
    if (rc == 0 && svr_write_autolocked_layer(s->registration)) {
        ENVELOPE area{};
        int32_t layer_id = 0;
        rc = DB_envelope_get_delete(s->db_stream, &s->registration, row_id, &area, &layer_id);
        if (rc == VX_ROW_NOT_FOUND)
            rc = 0; /* nothing to lock: the delete itself answers */
        else if (rc == 0)
            rc = svr_write_lock_area(s, layer_id, area, &locked);
    }
    if (rc == 0)
        rc = DB_stream_delete_row(s->db_stream, &s->registration, row_id);
    rc = finish_delete(s, rc);
    svr_write_delete_autolock(s, locked);
    return rc;
}

int32_t S_stream_delete_by_id_list(SVR_STREAM* s, const char* table, const int32_t* ids,
                                   int32_t count)
{
    int32_t rc = start_delete_by_ids(s, table, ids, count);
    if (rc == 0 && svr_write_versioned(s->registration))
        return finish_delete(s, versioned_delete(s, table, nullptr, ids, count));
    int32_t locked = 0;
    if (rc == 0 && svr_write_autolocked_layer(s->registration)) {
        LAYER* layer = nullptr;
        ENVELOPE area{};
        rc = table_layer(s, table, &layer);
        if (rc == 0)
            rc = DB_envelope_get_id_list(s->db_stream, &s->registration, layer, ids, count, &area);
        if (rc == 0)
            rc = svr_write_lock_area(s, layer->layer_id, area, &locked);
        else
            svr_write_copy_connection_error(s);
    }
    if (rc == 0)
        rc = DB_stream_delete_by_ids(s->db_stream, &s->registration, ids, count);
    rc = finish_delete(s, rc);
    svr_write_delete_autolock(s, locked);
    return rc;
}

int32_t S_stream_delete_from_table(SVR_STREAM* s, const char* table, const char* where)
{
    int32_t rc = start_delete(s, table, true);
    if (rc == 0 && svr_write_versioned(s->registration))
        return finish_delete(s, versioned_delete(s, table, where, nullptr, 0));
    if (rc == 0)
        rc = svr_write_row_lock_conflict(s, where, nullptr, 0);
    if (rc == 0 && svr_write_row_locked(s->registration) &&
        (rc = DB_row_lock_remove_by_query(s->db_stream, nullptr, -1, nullptr, nullptr, nullptr,
                                          where)) != 0)
        svr_write_copy_stream_error(s);
    int32_t locked = 0;
    if (rc == 0 && svr_write_autolocked_layer(s->registration)) {
        ENVELOPE area{};
        int32_t layer_id = 0;
        rc = where_area(s, table, where, &area, &layer_id);
        if (rc == 0)
            rc = svr_write_lock_area(s, layer_id, area, &locked);
    }
    if (rc == 0)
        rc = DB_stream_delete_where(s->db_stream, table, where);
    rc = finish_delete(s, rc);
    svr_write_delete_autolock(s, locked);
    return rc;
}

/* ---- rows between states: copy, restore, equivalences ---- */

namespace {

enum class RowsBetweenStates { kCopy, kRestore, kEquivalence, kUnequivalence };

struct FreeLineage {
    void operator()(char* t) const { std::free(t); }
};
using LineageText = std::unique_ptr<char, FreeLineage>;

// The registration of a versioned-only operation: delete privilege, application, versioned.
int32_t versioned_rows_table(SVR_STREAM* s, const char* table, bool restore)
{
    REGISTRATION& reg = s->registration;
    int32_t rc = S_registration_get_info(s->conn->registry, table, &reg);
    if (rc == 0 && (reg.privileges & kDelete) == 0)
        rc = VX_NO_PERMISSIONS;
    if (rc == 0 && svr_write_app_reserved(s))
        rc = VX_WRONG_APPLICATION;
    if (rc == 0 && (reg.object_flags & kMultiversion) == 0)
        rc = VX_TABLE_NOT_MULTIVERSION;
    if (rc == 0 && restore && (reg.object_flags & kSystemRowIds) != 0)
        rc = S_rowids_ensure_range(s->conn->registry, reg.registration_id);
    return rc;
}

// The database operation between the stream's difference state (from) and its state (to).
int32_t between_states(SVR_STREAM* s, RowsBetweenStates kind, const int32_t* ids, int32_t count,
                       int16_t inverse)
{
    SVR_CONNECTION* conn = s->conn;
    if (!s->difference_set)
        return VX_STATE_REQUIRED;
    int32_t rc = S_stream_refresh_states(s);
    if (rc != 0)
        return rc;
    char* text = nullptr;
    rc = S_state_lineage_string(conn, &s->difference, s->registration.registration_id, &text, 0);
    const LineageText from(text);
    text = nullptr;
    if (rc == 0)
        rc = S_state_lineage_string(conn, &s->state, s->registration.registration_id, &text, 0);
    const LineageText to(text);
    if (rc != 0)
        return rc;
    const REGISTRATION* reg = &s->registration;
    const int32_t a = s->difference.state_id, b = s->state.state_id;
    switch (kind) {
    case RowsBetweenStates::kCopy:
        return DB_registered_table_copy_state_rows(conn->ctx, reg, a, from.get(), b, to.get(),
                                                   ids, count);
    case RowsBetweenStates::kEquivalence:
        return DB_registered_table_equivalence_rows(conn->ctx, reg, a, from.get(), b, to.get(),
                                                    ids, count, inverse);
    default:
        return DB_registered_table_unequivalence_rows(conn->ctx, reg, a, from.get(), b,
                                                      to.get(), ids, count, inverse);
    }
}

// The marks of a successful operation: a copy and an equivalence in the stream's state, an
// inverse equivalence in the difference state too.
int32_t mark_rows_between_states(SVR_STREAM* s, RowsBetweenStates kind, int16_t inverse)
{
    SVR_CONNECTION* conn = s->conn;
    if (kind != RowsBetweenStates::kCopy && kind != RowsBetweenStates::kEquivalence)
        return 0;
    int32_t rc = S_mark_mvtable_modified(conn, &s->registration, &s->state, &s->state_bitmap);
    if (rc == 0 && kind == RowsBetweenStates::kEquivalence && inverse != 0) {
        VXS_Bitmap* marked = nullptr;
        rc = S_mark_mvtable_modified(conn, &s->registration, &s->difference, &marked);
        VXS_Bitmap_Destroy(marked);
    }
    return rc;
}

int32_t rows_between_states(SVR_STREAM* s, RowsBetweenStates kind, const char* table,
                            const int32_t* ids, int32_t count, int16_t inverse)
{
    int32_t rc = svr_write_start(s);
    if (rc == 0)
        rc = versioned_rows_table(s, table, kind == RowsBetweenStates::kRestore);
    if (rc == 0)
        rc = svr_write_lock_state(s);
    if (rc != 0)
        return rc;
    rc = kind == RowsBetweenStates::kRestore
             ? DB_registered_table_restore_rows(s->conn->ctx, &s->registration,
                                                s->state.state_id, ids, count)
             : between_states(s, kind, ids, count, inverse);
    if (rc == 0)
        rc = mark_rows_between_states(s, kind, inverse);
    if (rc != 0)
        svr_write_copy_connection_error(s);
    S_stream_unlock_states(s);
    return finish_delete(s, rc);
}

}  // namespace

int32_t S_stream_copy_state_rows(SVR_STREAM* s, const char* table, const int32_t* ids,
                                 int32_t count)
{
    return rows_between_states(s, RowsBetweenStates::kCopy, table, ids, count, 0);
}

int32_t S_stream_restore_rows(SVR_STREAM* s, const char* table, const int32_t* ids,
                              int32_t count)
{
    return rows_between_states(s, RowsBetweenStates::kRestore, table, ids, count, 0);
}

int32_t S_stream_equivalence_rows(SVR_STREAM* s, const char* table, const int32_t* ids,
                                  int32_t count, int16_t inverse)
{
    return rows_between_states(s, RowsBetweenStates::kEquivalence, table, ids, count, inverse);
}

int32_t S_stream_unequivalence_rows(SVR_STREAM* s, const char* table, const int32_t* ids,
                                    int32_t count, int16_t inverse)
{
    return rows_between_states(s, RowsBetweenStates::kUnequivalence, table, ids, count,
                               inverse);
}

/* ---- write mode and flush ---- */

int32_t S_stream_set_write_mode(SVR_STREAM* s, int32_t mode)
{
    s->write_mode = mode;
    return 0;
}

int32_t S_stream_flush_buffered_writes(CHANLSYS* channel, SVR_STREAM* s)
{
    int32_t rc = 0;
    if (s->write_mode != 1)
        return s->error.zyl_error; /* no buffered writes: nothing is exchanged */
    if (s->operation_mode == 1 && s->write_setup == SVR_SETUP_INSERT)
        rc = S_execute_insert_buffer(channel, s, 1);
    else if (s->operation_mode == 2 && s->write_setup == SVR_SETUP_UPDATE_ROW)
        rc = S_execute_update_row_buffer(channel, s, 1);
    else if (S_ssa_kind(s) == SSA_WRITE_KIND && !s->query_set)
        rc = S_ssa_execute_buffer(channel, s, 1);
    if (rc == 0)
        return s->error.zyl_error;
    if (s->error.zyl_error == 0)
        svr_write_copy_stream_error(s);
    if (!s->query_set)
        svr_write_rollback(s);
    return rc;
}

/* ---- feature ids of a writer's layers ---- */

int32_t S_layer_max_fid(void* stream, int32_t layer_id)
{
    auto* s = static_cast<SVR_STREAM*>(stream);
    int32_t max = 0;
    const int32_t rc = DB_layer_get_max_fid(s->conn->ctx, layer_id, &max);
    if (rc != 0) {
        svr_write_copy_connection_error(s);
        return rc;
    }
    for (int16_t i = 0; s->column_layers != nullptr && i < s->row.num_columns; ++i) {
        const LAYER* layer = s->column_layers[i];
        if (layer == nullptr || layer->layer_id != layer_id)
            continue;
        const uint32_t floor = static_cast<uint32_t>(layer->minimum_id) - 1u;
        if (floor > static_cast<uint32_t>(max) && layer->minimum_id > 0)
            max = static_cast<int32_t>(floor);
        break;
    }
    return max;
}

int32_t S_stream_init_layer_fids(SVR_CONNECTION* conn, SVR_STREAM* s)
{
    for (int16_t i = 0; s->column_layers != nullptr && i < s->row.num_columns; ++i) {
        if (s->row.columns[i].zyl_type != VX_SHAPE_TYPE || s->column_layers[i] == nullptr)
            continue;
        const int32_t rc =
            SM_layer_set_fid_start(conn->shared, s->column_layers[i]->layer_id, S_layer_max_fid, s);
        if (rc != 0)
            return rc;
    }
    return 0;
}
