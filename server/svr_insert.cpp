/*
 * server/svr_insert.cpp
 *    Stream inserts one by one and buffered with their area autolocks and commit rules, deletes
 *    of a row, by id list and by where clause, the write mode, the flush of buffered writes and
 *    the feature-id generators of a writer's layers.
 *
 * INTERFACE ROUTINES
 *    S_stream_insert_table, S_stream_execute_insert, S_execute_insert_row,
 *    S_execute_insert_buffer, S_autolock_callback, S_stream_delete_row,
 *    S_stream_delete_by_id_list, S_stream_delete_from_table, S_stream_set_write_mode,
 *    S_stream_flush_buffered_writes, S_stream_init_layer_fids, S_layer_max_fid,
 *    svr_write_allowed, svr_write_failed
 */
#include "server/svr_insert.h"

#include "db/sqlserver/dbinsert.h"
#include "db/sqlserver/dblayer_io.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbrowlock_io.h"
#include "db/sqlserver/dbstream.h"
#include "db/sqlserver/dbtrans_io.h"
#include "db/sqlserver/shared.h"
#include "server/svr_registry.h"
#include "vx_codes.h"
#include "vx_signals.h"

namespace {

constexpr int32_t kSystemRowIds = 0x2;
constexpr int32_t kLayer = 0x4;
constexpr int32_t kMultiversion = 0x8;
constexpr int32_t kRowLocks = 0x20;
constexpr int32_t kView = 0x80;
constexpr int32_t kApplicationEdits = 0x400;
constexpr int32_t kInsert = 8;
constexpr int32_t kDelete = 0x10;

int32_t no_memory(int32_t rc)
{
    return rc == VXS_OUT_OF_MEMORY ? VX_OUT_OF_SVMEM : rc;
}

void copy_stream_error(SVR_STREAM* s)
{
    s->error = DB_stream_get_xerr(s->db_stream);
}

void copy_connection_error(SVR_STREAM* s)
{
    s->error = DB_instance_get_xerr(s->conn->ctx);
}

void rollback(SVR_STREAM* s)
{
    DB_trans_updt_rollback(s->conn->ctx);
}

void count_write(SVR_STREAM* s)
{
    SVR_CONNECTION* conn = s->conn;
    if (conn->pinfo == nullptr)
        return;
    ++conn->pinfo->wcount;
    SM_pinfo_update(conn->shared, conn->pinfo);
}

bool application_reserved(const SVR_STREAM* s)
{
    return (s->registration.object_flags & kApplicationEdits) != 0 &&
           s->conn->application_id_count == 0;
}

bool autolocked_layer(const REGISTRATION& reg)
{
    return reg.registration_id != 0 && (reg.object_flags & kLayer) != 0 &&
           (reg.object_flags & (kMultiversion | kRowLocks)) == 0;
}

void delete_autolock(SVR_STREAM* s, int32_t layer_id)
{
    if (layer_id > 0 && s->conn->shared != nullptr)
        SM_autolock_delete(s->conn->shared, layer_id);
}

// The common checks of a delete set-up: registration (its failures as the caller wants),
// view, delete privilege, application.
int32_t check_delete(SVR_STREAM* s, const char* table, bool unregistered_ok)
{
    REGISTRATION& reg = s->registration;
    const int32_t rc = S_registration_get_info(s->conn->registry, table, &reg);
    if (rc == VX_TABLE_NOT_REGISTERED && unregistered_ok) {
        reg = REGISTRATION{};
        return 0;
    }
    if (rc != 0)
        return rc;
    if ((reg.object_flags & kView) != 0)
        return VX_NOT_ON_VIEW;
    if ((reg.privileges & kDelete) == 0)
        return VX_NO_PERMISSIONS;
    if (application_reserved(s))
        return VX_WRONG_APPLICATION;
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
        copy_connection_error(s);
    } else if (s->error.zyl_error == 0) {
        copy_stream_error(s);
    }
    rollback(s);
    svr_write_failed(conn, rc);
    return rc;
}

int32_t start_delete(SVR_STREAM* s, const char* table, bool unregistered_ok)
{
    if (DB_trans_defwr_start(s->conn->ctx) != 0) {
        copy_connection_error(s);
        return s->error.zyl_error != 0 ? s->error.zyl_error : VX_DBMS_ERROR;
    }
    int32_t rc = check_delete(s, table, unregistered_ok);
    if (rc != 0)
        return rc;
    if ((s->registration.object_flags & kMultiversion) != 0)
        return VX_DBMS_NOT_SUPPORTED; /* versioned deletes come with the versioning work */
    return 0;
}

}  // namespace

/* ---- the user transaction's failure mark ---- */

int32_t svr_write_allowed(const SVR_CONNECTION* conn)
{
    return conn->user_transaction && conn->user_transaction_failed ? VX_DBMS_ERROR : 0;
}

void svr_write_failed(SVR_CONNECTION* conn, int32_t code)
{
    if (code != 0 && conn->user_transaction)
        conn->user_transaction_failed = 1;
}

/* ---- inserts ---- */

int32_t S_stream_insert_table(SVR_STREAM* s, const char* table, int16_t count, char** columns)
{
    const REGISTRATION& reg = s->registration;
    if (reg.registration_id != 0) {
        if ((reg.object_flags & kView) != 0)
            return VX_NOT_ON_VIEW;
        if ((reg.privileges & kInsert) == 0)
            return VX_NO_PERMISSIONS;
        if (application_reserved(s))
            return VX_WRONG_APPLICATION;
        if ((reg.object_flags & kMultiversion) != 0)
            return VX_DBMS_NOT_SUPPORTED; /* versioned inserts come with the versioning work */
    }
    SVR_CONNECTION* conn = s->conn;
    if (DB_trans_defwr_start(conn->ctx) != 0) {
        copy_connection_error(s);
        return s->error.zyl_error != 0 ? s->error.zyl_error : VX_DBMS_ERROR;
    }
    int32_t rc = DB_stream_init_insert_table(s->db_stream, table, &reg, 0, count, columns,
                                             S_autolock_callback);
    if (rc != 0) {
        if (rc != VXS_OUT_OF_MEMORY)
            copy_stream_error(s);
        return no_memory(rc);
    }
    if ((rc = S_stream_set_write_columns(s, table, count, columns, 0)) != 0) {
        if (s->error.zyl_error == 0)
            copy_stream_error(s);
        return rc;
    }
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
    if (add == 1) {
        const ENVELOPE area{static_cast<int32_t>(minx), static_cast<int32_t>(miny),
                            static_cast<int32_t>(maxx), static_cast<int32_t>(maxy)};
        const int32_t rc = SM_autolock_add(conn->shared, layer_id, area);
        if (rc != 0)
            DB_trans_updt_rollback(conn->ctx);
        return rc;
    }
    const int32_t rc = SM_autolock_delete(conn->shared, layer_id);
    return rc == VX_NO_LOCKS ? 0 : rc;
}

int32_t S_stream_execute_insert(CHANLSYS* channel, SVR_STREAM* s)
{
    int32_t blobs_read = 0;
    const int32_t rc = S_read_write_row(channel, s, &blobs_read);
    if (rc != 0) {
        S_free_blob_values(&s->row);
        return rc;
    }
    return S_execute_insert_row(s, blobs_read);
}

int32_t S_execute_insert_row(SVR_STREAM* s, int32_t blobs_read)
{
    SVR_CONNECTION* conn = s->conn;
    STREAM_ROW& row = s->row;
    int32_t rc = DB_stream_init_array_insert(s->db_stream, row.num_columns, row.columns, 0);
    int32_t locked_layer = 0;
    if (rc == 0 && autolocked_layer(s->registration)) {
        ENVELOPE e{};
        int32_t layer_id = 0;
        rc = DB_envelope_get_insert(s->db_stream, row.indicators, row.values, &e, &layer_id);
        if (rc == 0 && layer_id > 0 && e.maxx >= e.minx && e.maxy >= e.miny) {
            rc = SM_autolock_add(conn->shared, layer_id, e);
            if (rc == 0)
                locked_layer = layer_id;
        }
    }
    if (rc == 0)
        rc = DB_stream_execute_insert_table(s->db_stream, row.indicators, row.values, 0,
                                            s->auto_log);
    if (blobs_read)
        S_free_blob_values(&row);
    if (rc != 0) {
        if (s->error.zyl_error == 0 && rc != VX_LOCK_CONFLICT)
            copy_stream_error(s);
        s->error.zyl_error = rc;
        rollback(s);
        delete_autolock(s, locked_layer);
        svr_write_failed(conn, rc);
        return no_memory(rc);
    }
    count_write(s);
    rc = DB_trans_auto_commit_control(conn->ctx);
    if (rc != 0) {
        copy_connection_error(s);
        svr_write_failed(conn, rc);
    }
    delete_autolock(s, locked_layer);
    return rc;
}

namespace {

// One row of a buffered batch: inserted while the batch is good, else dropped.
int32_t insert_buffered_row(SVR_STREAM* s, int32_t blobs_read, int32_t* batch_ok, int32_t array,
                            int32_t flush)
{
    STREAM_ROW& row = s->row;
    int32_t rc = 0;
    if (*batch_ok)
        rc = DB_stream_execute_insert_table(s->db_stream, row.indicators, row.values, array,
                                            s->auto_log);
    if (blobs_read)
        S_free_blob_values(&row);
    if (rc == 0 && flush && *batch_ok)
        rc = DB_stream_flush_buffered_inserts(s->db_stream);
    if (rc != 0) {
        copy_stream_error(s);
        *batch_ok = 0;
        s->error.zyl_error = no_memory(rc);
        rollback(s);
        svr_write_failed(s->conn, rc);
        return s->error.zyl_error;
    }
    if (*batch_ok)
        count_write(s);
    return 0;
}

// Step 5.1 for one row of the buffer: shapes verified, blobs taken from the buffer or read
// from the channel behind it. A failure clears the batch and waits in the pending code.
void prepare_buffered_row(CHANLSYS* channel, SVR_STREAM* s, int32_t* blobs_read,
                          int32_t* batch_ok, int32_t* array)
{
    STREAM_ROW& row = s->row;
    *blobs_read = 0;
    for (int16_t i = 0; i < row.num_columns; ++i) {
        if (row.indicators[i] != 2)
            continue;
        const int32_t type = row.columns[i].zyl_type;
        int32_t rc = 0;
        if (type == VX_SHAPE_TYPE) {
            rc = S_feature_verify(static_cast<FEATURE_STRUCT*>(row.values[i]));
        } else if (type == VX_BLOB_TYPE) {
            *blobs_read = 1;
            *array = 0;
            row.values[i] = row.value_storage[i];
            rc = SB_get_blob(s->row_buffer, &row, i, static_cast<VX_BLOB_INFO*>(row.values[i]));
            if (rc == VXS_BLOB_INCOMPLETE) {
                for (int16_t j = i; j < row.num_columns; ++j)
                    if (row.columns[j].zyl_type == VX_BLOB_TYPE)
                        row.values[j] = row.value_storage[j];
                rc = no_memory(S_read_direct_blobs(channel, s, i));
                if (rc != 0) {
                    *batch_ok = 0;
                    s->error.zyl_error = rc;
                }
                return;
            }
        }
        if (rc != 0) {
            *batch_ok = 0;
            s->error.zyl_error = no_memory(rc);
        }
    }
}

}  // namespace

int32_t S_execute_insert_buffer(CHANLSYS* channel, SVR_STREAM* s, int32_t final)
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
            copy_stream_error(s);
        s->error.zyl_error = no_memory(rc);
        return s->error.zyl_error;
    }
    SB_reset(s->row_buffer);
    if (SB_receive_buffer(channel, s->row_buffer) != 0) {
        s->error.zyl_error = VX_NETWORK_IO_ERROR;
        return VX_NETWORK_IO_ERROR;
    }
    S_pinfo_count_buffer(s);
    int32_t batch_ok = 1;
    if (SB_is_out_of_band(s->row_buffer)) {
        rc = DB_stream_flush_buffered_inserts(s->db_stream);
        if (rc != 0) {
            copy_stream_error(s);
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
        return insert_buffered_row(s, blobs_read, &batch_ok, 1, 1);
    }
    int32_t array = 1;
    while ((rc = SB_get_row(s->row_buffer, &row)) == 0) {
        int32_t blobs_read = 0;
        prepare_buffered_row(channel, s, &blobs_read, &batch_ok, &array);
        rc = insert_buffered_row(s, blobs_read, &batch_ok, array, 0);
        if (rc != 0) {
            S_drain_row_buffer(channel, s);
            return rc;
        }
        if (!array && batch_ok) {
            const int32_t commit = DB_trans_auto_commit_control(s->conn->ctx);
            if (commit != 0) {
                copy_connection_error(s);
                batch_ok = 0;
                s->error.zyl_error = commit;
                svr_write_failed(s->conn, commit);
            }
        }
    }
    if (rc != VX_STREAM_FINISHED && rc != VXS_BUFFER_NEXT) {
        s->error.zyl_error = rc == VXS_OUT_OF_MEMORY ? VX_OUT_OF_SVMEM : VX_NETWORK_IO_ERROR;
        return s->error.zyl_error;
    }
    if (final && batch_ok) {
        rc = DB_stream_flush_buffered_inserts(s->db_stream);
        if (rc != 0) {
            copy_stream_error(s);
            s->error.zyl_error = rc;
            rollback(s);
            svr_write_failed(s->conn, rc);
            return rc;
        }
    }
    return 0;
}

/* ---- deletes ---- */

int32_t S_stream_delete_row(SVR_STREAM* s, const char* table, int32_t row_id)
{
    int32_t rc = start_delete(s, table, false);
    if (rc == 0)
        rc = DB_row_lock_init(s->db_stream, &s->registration, 1, 0, 8, 16);
    if (rc == 0 && (s->registration.object_flags & kRowLocks) != 0)
        rc = DB_row_lock_conflict_by_ids(s->db_stream, &row_id, 1);
    if (rc == 0 && (s->registration.object_flags & kRowLocks) != 0) {
        rc = DB_row_lock_remove_by_ids(s->db_stream, &row_id, 1);
        if (rc == 0)
            rc = DB_row_lock_flush(s->db_stream);
    }
    if (rc == 0)
        rc = DB_stream_delete_row(s->db_stream, &s->registration, row_id);
    return finish_delete(s, rc);
}

int32_t S_stream_delete_by_id_list(SVR_STREAM* s, const char* table, const int32_t* ids,
                                   int32_t count)
{
    int32_t rc = start_delete(s, table, false);
    if (rc == 0)
        rc = DB_row_lock_init(s->db_stream, &s->registration, 1, 0, 0, 16);
    if (rc == 0 && (s->registration.object_flags & kRowLocks) != 0)
        rc = DB_row_lock_conflict_by_ids(s->db_stream, ids, count);
    if (rc == 0 && (s->registration.object_flags & kRowLocks) != 0) {
        rc = DB_row_lock_remove_by_ids(s->db_stream, ids, count);
        if (rc == 0)
            rc = DB_row_lock_flush(s->db_stream);
    }
    if (rc == 0)
        rc = DB_stream_delete_by_ids(s->db_stream, &s->registration, ids, count);
    return finish_delete(s, rc);
}

int32_t S_stream_delete_from_table(SVR_STREAM* s, const char* table, const char* where)
{
    int32_t rc = start_delete(s, table, true);
    const bool registered = s->registration.registration_id != 0;
    const bool row_locks = registered && (s->registration.object_flags & kRowLocks) != 0;
    if (rc == 0 && registered)
        rc = DB_row_lock_init(s->db_stream, &s->registration, 1, 0, 0, 16);
    if (rc == 0 && row_locks)
        rc = DB_row_lock_conflict_by_query(s->db_stream, where);
    if (rc == 0 && row_locks)
        DB_row_lock_remove_by_query(s->db_stream, where);
    if (rc == 0)
        rc = DB_stream_delete_where(s->db_stream, table, where);
    return finish_delete(s, rc);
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
    if (s->operation_mode == 1 && s->write_setup == SVR_SETUP_INSERT)
        rc = S_execute_insert_buffer(channel, s, 1);
    if (rc == 0)
        return s->error.zyl_error;
    if (s->error.zyl_error == 0)
        copy_stream_error(s);
    if (!s->query_set)
        rollback(s);
    return rc;
}

/* ---- feature ids of a writer's layers ---- */

int32_t S_layer_max_fid(void* stream, int32_t layer_id)
{
    auto* s = static_cast<SVR_STREAM*>(stream);
    int32_t max = 0;
    const int32_t rc = DB_layer_get_max_fid(s->conn->ctx, layer_id, &max);
    if (rc != 0) {
        copy_connection_error(s);
        return rc;
    }
    for (int16_t i = 0; s->column_layers != nullptr && i < s->column_count; ++i) {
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
    for (int16_t i = 0; s->column_layers != nullptr && i < s->column_count; ++i) {
        if (s->column_defs[i].zyl_type != VX_SHAPE_TYPE || s->column_layers[i] == nullptr)
            continue;
        const int32_t rc =
            SM_layer_set_fid_start(conn->shared, s->column_layers[i]->layer_id, S_layer_max_fid, s);
        if (rc != 0)
            return rc;
    }
    return 0;
}
