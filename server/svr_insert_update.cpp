/*
 * server/svr_insert_update.cpp
 *    Stream updates: by where clause, of one given row, and by row id one row at a time or a
 *    received buffer at a time, with their row-lock checks, area autolocks and commit rules.
 *
 * INTERFACE ROUTINES
 *    S_stream_update_table, execute_update_table, S_stream_set_row, S_stream_update_row,
 *    S_stream_update_ordered, execute_update_row, S_execute_update_row_buffer
 *
 * NOTES
 *    A buffered batch of updates by row id ends at its first failing row (shape, blob, row
 *    lock, autolock, the update itself): the transaction is rolled back, the rest of the buffer
 *    and its blobs are read and dropped, and the code waits as the pending code. A row id that
 *    addresses no row (-1005) fails nothing: the batch goes on. A failed commit lets the rest
 *    of the buffer be read but not applied. Buffered rows carry no raster.
 *
 *    An unbuffered row with a raster value has its raster read and stored before the row is
 *    updated. Outside a user transaction raster and row are one transaction: when the update
 *    fails, or addresses no row, the rollback takes the raster's work along. Inside one the
 *    raster is put back as it was (after the rollback): its new bands deleted and the previous
 *    ones attached again, a mosaic's replaced tiles, pyramid, block mask and band definitions
 *    restored, a rebuilt pyramid replaced by the saved one. After a successful update what it
 *    replaced goes, in the same transaction.
 *
 *    A multiversioned table is updated in the stream's state (its version filter set up with
 *    the update and kept for its rows): UpdateOrdered visits its ids in row-id order, each
 *    row the next one the state shows (-301 for another); a raster replaced in the state goes
 *    only when no other row version holds it; a row-locked table's locks select the rows the
 *    state shows.
 */
#include "server/svr_insert.h"

#include <strings.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "db/interface/dbenvelope.h"
#include "common/zylmisc.h"
#include "db/interface/dbgetid.h"
#include "db/interface/dbinsert.h"
#include "db/interface/dblayer_cache.h"
#include "db/interface/dbregtable_io.h"
#include "db/interface/dbrowlock_io.h"
#include "db/interface/dbstream.h"
#include "db/interface/dbtrans_io.h"
#include "db/interface/dbwrite_state.h"
#include "server/svr_insert_int.h"
#include "server/svr_registry.h"
#include "server/svr_sql.h"
#include "server/svr_ssa.h"
#include "server/svr_stream_state.h"
#include "vx_codes.h"
#include "vx_signals.h"

namespace {

constexpr int32_t kUserRowIds = 0x1;
constexpr int32_t kNoRowId = -1; /* the row id travels as each row's last value */

// A failed update of a row: the stream's error record holds the code (and the database
// layer's details when it has them), the transaction is rolled back, the autolock goes.
int32_t fail_update(SVR_STREAM* s, int32_t rc, int32_t locked)
{
    if (s->error.zyl_error == 0 && rc != VX_LOCK_CONFLICT)
        svr_write_copy_stream_error(s);
    s->error.zyl_error = svr_write_no_memory(rc);
    svr_write_delete_autolock(s, locked);
    svr_write_rollback(s);
    svr_write_failed(s->conn, rc);
    return s->error.zyl_error;
}

// The end of an update of one row: a failure rolls back; a success is counted and committed by
// the commit rule; the area autolock goes either way. A row that is not there (-1005) is no
// failure: it is answered as it is.
int32_t finish_update(SVR_STREAM* s, int32_t rc, int32_t locked)
{
    if (rc != 0 && rc != VX_NO_ROWS_UPDATED)
        return fail_update(s, rc, locked);
    SVR_CONNECTION* conn = s->conn;
    svr_write_count(s);
    const int32_t commit = DB_trans_auto_commit_control(conn->ctx);
    if (commit != 0) {
        svr_write_copy_connection_error(s);
        svr_write_failed(conn, commit);
        rc = commit;
    }
    svr_write_delete_autolock(s, locked);
    return rc;
}

// The registration checks of an update of given rows (SetRow, UpdateRow, UpdateOrdered): the
// table registered, updates and reads allowed, not reserved to an application.
int32_t check_row_update(SVR_STREAM* s, const char* table)
{
    REGISTRATION& reg = s->registration;
    const int32_t rc = S_registration_get_info(s->conn->registry, table, &reg);
    if (rc != 0) {
        reg = REGISTRATION{};
        return rc;
    }
    if ((reg.privileges & kUpdate) == 0 || (reg.privileges & kSelectPrivilege) == 0)
        return VX_NO_PERMISSIONS;
    if (svr_write_app_reserved(s))
        return VX_WRONG_APPLICATION;
    return 0;
}

// The set-up of a versioned update: the state locked and checked for writing, the versioned
// read of the table in it, the table marked modified. The filter stays for the executions;
// the state locks go.
int32_t setup_versioned_update(SVR_STREAM* s, const char* table, const char* where)
{
    const int32_t rc = svr_write_in_state(s, table, where);
    if (rc == 0)
        S_stream_unlock_states(s);
    return rc;
}

// The set-up of versioned updates of given rows (UpdateRow; UpdateOrdered with its ids): the
// update of the set columns in the stream's state, each row's last value its row id.
int32_t setup_versioned_row_update(SVR_STREAM* s, const char* table, const int32_t* ids,
                                   int32_t id_count, int16_t count, char** columns)
{
    const REGISTRATION& reg = s->registration;
    if (count < 2)
        return VX_INVALID_PARAM_VALUE; /* a column to set and the row id */
    int32_t rc = setup_versioned_update(s, table, nullptr);
    if (rc != 0)
        return rc;
    if (strcasecmp(columns[count - 1], reg.rowid_column) != 0)
        std::strcpy(columns[count - 1], reg.rowid_column); /* the last name stands for the id */
    char* none = strdup("");
    if (none == nullptr)
        return VX_OUT_OF_SVMEM;
    rc = DB_stream_init_update_table(s->db_stream, table, static_cast<int16_t>(count - 1),
                                     columns, none);
    if (rc == 0)
        rc = S_stream_set_write_columns(s, table, count, columns, 1);
    else if (rc != VXS_OUT_OF_MEMORY)
        svr_write_copy_stream_error(s);
    if (rc == 0)
        rc = DB_stream_init_update_buffer(s->db_stream, s->row.num_columns, s->row.columns);
    if (rc == 0)
        rc = DB_stream_init_update_row_state(s->db_stream, ids, id_count);
    if (rc != 0)
        return svr_write_no_memory(rc);
    s->operation_mode = 2;
    DB_stream_set_operation_mode(s->db_stream, 2);
    s->write_setup = SVR_SETUP_UPDATE_ROW;
    return 0;
}

// The rasters that the stream's versioned updates replaced and no row version holds any more
// join those the update deletes.
void take_state_rasters(SVR_STREAM* s, std::vector<int32_t>* replaced)
{
    int32_t* ids = nullptr;
    int32_t count = 0;
    if (DB_stream_take_state_replaced_rasters(s->db_stream, &ids, &count) == 0 && count > 0)
        replaced->insert(replaced->end(), ids, ids + count);
    std::free(ids);
}

// The last name slot of an update with a row id per row (the server's own slot of the
// entry point) receives the table's addressing column, which describes the id's column.
int32_t name_addressing_column(SVR_STREAM* s, int16_t count, char** columns)
{
    char addressing[33] = ""; /* as the database layer writes it */
    const int32_t rc =
        DB_registered_table_get_row_query_column(s->conn->ctx, &s->registration, addressing);
    if (rc != 0) {
        svr_write_copy_connection_error(s);
        return rc;
    }
    if (strcasecmp(columns[count - 1], addressing) != 0)
        std::snprintf(columns[count - 1], sizeof addressing, "%s", addressing);
    return 0;
}

// The set-up of an update of given rows: row_id the row (SetRow), or kNoRowId when each row
// carries its id as its last value (its name slot receives the addressing column).
int32_t setup_row_update(SVR_STREAM* s, const char* table, int32_t row_id, int16_t count,
                         char** columns, int32_t executed_by)
{
    int32_t rc = svr_write_start(s);
    if (rc == 0)
        rc = check_row_update(s, table);
    if (rc == 0 && row_id == kNoRowId && count > 0)
        rc = name_addressing_column(s, count, columns);
    if (rc != 0)
        return rc;
    rc = DB_stream_init_set_row(s->db_stream, &s->registration, row_id, count, columns, nullptr);
    if (rc == 0)
        rc = S_stream_set_write_columns(s, table, count, columns, row_id == kNoRowId ? 1 : 0);
    if (rc == 0)
        rc = DB_stream_init_update_buffer(s->db_stream, s->row.num_columns, s->row.columns);
    if (rc != 0) {
        if (s->error.zyl_error == 0 && rc != VXS_OUT_OF_MEMORY)
            svr_write_copy_stream_error(s);
        svr_write_rollback(s);
        return svr_write_no_memory(rc);
    }
    s->operation_mode = 2;
    DB_stream_set_operation_mode(s->db_stream, 2);
    s->write_setup = executed_by;
    return 0;
}

// The raster of an unbuffered update row: with a raster value its raster is read from the
// client and stored (into *raster, for the undo), through the table's row-addressing column;
// with NULL the rasters the update replaces are found (*replaced).
int32_t read_update_raster(CHANLSYS* channel, SVR_STREAM* s, int32_t by_id,
                           SVR_RASTER_WRITE* raster, std::vector<int32_t>* replaced)
{
    if (!VXS_raster_present(&s->row))
        return S_rasters_replaced_by_null(s, by_id, replaced);
    char addressing[40] = "";
    const REGISTRATION& reg = s->registration;
    if (reg.registration_id != 0 && (reg.object_flags & kMultiversion) == 0) {
        const int32_t rc = DB_registered_table_get_row_query_column(s->conn->ctx, &reg,
                                                                    addressing);
        if (rc != 0) {
            svr_write_copy_connection_error(s);
            return rc;
        }
    }
    return S_raster_write_read(channel, s, addressing[0] != '\0' ? addressing : nullptr, by_id,
                               raster);
}

// The raster of an update row that was not written (a failure, or no row addressed): put back
// as it was, after the rollback; a held write's rollback has put it back already.
void put_back_update_raster(SVR_STREAM* s, SVR_RASTER_WRITE* raster, const SVR_HELD_WRITE& write,
                            const char* what)
{
    if (write.put_back())
        S_raster_write_put_back(s, raster, write.rc, what);
    else
        S_raster_write_free(raster);
}

// The versioned update of the row whose id is the stream row's last value, in the stream's
// state: the raster (read from channel for an unbuffered row, none for a buffered one), the
// update; on success what it replaced and nothing else holds is cleaned up.
int32_t update_versioned_row(SVR_STREAM* s, CHANLSYS* channel, SVR_RASTER_WRITE* raster)
{
    STREAM_ROW& row = s->row;
    const auto last = static_cast<int16_t>(row.num_columns - 1);
    int32_t row_id = row.indicators[last] == 2 ? *static_cast<const int32_t*>(row.values[last]) : 0;
    std::vector<int32_t> replaced;
    int32_t rc = svr_write_row_lock_conflict(s, nullptr, &row_id, 1);
    if (rc == 0)
        rc = svr_write_row_lock_updated_rows(s, nullptr, &row_id, 1);
    if (rc == 0 && channel == nullptr)
        S_clear_buffered_raster_value(s);
    else if (rc == 0)
        rc = read_update_raster(channel, s, 1, raster, &replaced);
    if (rc == 0)
        rc = svr_write_before_row(raster != nullptr && raster->loaded);
    if (rc == 0)
        rc = DB_stream_execute_update_row_state(s->db_stream, &s->registration,
                                                &s->version_filter, row.indicators, row.values,
                                                s->auto_log);
    if (rc == 0 && raster != nullptr)
        S_raster_write_clean_up(s, raster, "execute_update_row");
    take_state_rasters(s, &replaced);
    if (rc == 0)
        S_delete_replaced_rasters(s, replaced, "execute_update_row");
    return rc;
}

// The checks and the update of the row whose id is the stream row's last value: its row locks,
// the area autolock of its old and new shape (*locked the layer locked), the raster (read from
// channel for an unbuffered row, none for a buffered one: channel null), the update. On success
// what the raster write replaced is cleaned up.
int32_t update_row_by_id(SVR_STREAM* s, int32_t* locked, CHANLSYS* channel,
                         SVR_RASTER_WRITE* raster)
{
    STREAM_ROW& row = s->row;
    const REGISTRATION& reg = s->registration;
    const auto last = static_cast<int16_t>(row.num_columns - 1);
    const char* addressing = row.columns[last].column_name;
    int32_t row_id = row.indicators[last] == 2 ? *static_cast<const int32_t*>(row.values[last]) : 0;
    if (svr_write_versioned(reg))
        return update_versioned_row(s, channel, raster);
    int32_t rc = 0;
    rc = svr_write_row_lock_conflict(s, nullptr, &row_id, 1);
    if (rc == 0)
        rc = svr_write_row_lock_updated_rows(s, nullptr, &row_id, 1);
    if (rc == 0 && svr_write_autolocked_layer(reg)) {
        VX_ENVELOPE old{2147483647.0, 2147483647.0, 0.0, 0.0};
        ENVELOPE area{INT32_MAX, INT32_MAX, 0, 0};
        int32_t layer_id = 0;
        rc = DB_envelope_get_rows_update(s->db_stream, row.indicators, &old, 0, &row_id,
                                         addressing, &layer_id);
        if (rc == 0)
            rc = DB_envelope_readjust(s->db_stream, row.indicators, row.values, &old, &area);
        if (rc == 0)
            rc = svr_write_lock_area(s, layer_id, area, locked);
    }
    std::vector<int32_t> replaced;
    if (rc == 0 && channel == nullptr) {
        S_clear_buffered_raster_value(s);
        rc = S_rasters_replaced_by_null(s, 1, &replaced);
    } else if (rc == 0) {
        rc = read_update_raster(channel, s, 1, raster, &replaced);
    }
    if (rc == 0)
        rc = svr_write_before_row(raster != nullptr && raster->loaded);
    if (rc == 0)
        rc = DB_stream_execute_update_row(s->db_stream, row.indicators, row.values,
                                          (reg.object_flags & kUserRowIds) != 0, addressing,
                                          s->auto_log);
    if (rc == 0 && raster != nullptr)
        S_raster_write_clean_up(s, raster, "execute_update_row");
    if (rc == 0)
        S_delete_replaced_rasters(s, replaced, "execute_update_row");
    return rc;
}

// The execute command's unbuffered update row, read and turned by the stream's plug-in (when
// one works on it) into the row it writes: true to go on. Otherwise *rc is the command's code:
// the read's failure, 0 when the plug-in leaves nothing to update (noted in the stream's error
// record) or the plug-in's failure, the row's blob data freed.
bool read_update_row(CHANLSYS* channel, SVR_STREAM* s, int32_t* blobs_read, int32_t* rc)
{
    *rc = svr_read_execute_row(channel, s, blobs_read);
    if (*rc != 0)
        return false;
    *rc = S_ssa_invoked(s) ? svr_ssa_update_row(s, 1) : 0;
    if (*rc == 0)
        return true;
    if (*blobs_read)
        S_free_blob_values(&s->row);
    if (*rc == SSA_NO_ROW)
        *rc = 0;
    return false;
}

// One row of a buffered batch of updates by row id, made ready (row_ok: its shapes and blobs
// were good). 0, or the code that ends the batch. While *batch_ok is 0 (a commit failed) the
// row is dropped.
int32_t update_buffered_row(SVR_STREAM* s, int32_t blobs_read, int32_t row_ok,
                            int32_t* batch_ok)
{
    int32_t rc = 0, locked = 0;
    if (*batch_ok && row_ok && S_ssa_invoked(s)) {
        svr_texts_to_storage(&s->row);
        rc = svr_ssa_update_row(s, 0);
        if (rc != 0) {
            if (blobs_read)
                S_free_blob_values(&s->row);
            return rc == SSA_NO_ROW ? 0 : rc; /* no row from the plug-in: nothing to update */
        }
    }
    if (*batch_ok && row_ok)
        rc = update_row_by_id(s, &locked, nullptr, nullptr);
    if (blobs_read)
        S_free_blob_values(&s->row);
    if (!*batch_ok)
        return 0;
    if (!row_ok)
        return fail_update(s, s->error.zyl_error, 0);
    if (rc != 0 && rc != VX_NO_ROWS_UPDATED)
        return fail_update(s, rc, locked);
    svr_write_delete_autolock(s, locked);
    svr_write_count(s);
    const int32_t commit = DB_trans_auto_commit_control(s->conn->ctx);
    if (commit != 0) {
        svr_write_copy_connection_error(s);
        s->error.zyl_error = commit;
        svr_write_failed(s->conn, commit);
        *batch_ok = 0;
    }
    return 0;
}

// The one row of an out-of-band buffer.
int32_t update_out_of_band_row(CHANLSYS* channel, SVR_STREAM* s)
{
    int32_t blobs_read = 0;
    const int32_t rc = svr_read_execute_row(channel, s, &blobs_read);
    if (rc != 0) {
        s->error.zyl_error = rc;
        return rc;
    }
    int32_t batch_ok = 1;
    return update_buffered_row(s, blobs_read, 1, &batch_ok);
}

// The rows of a received buffer, one by one, until one ends the batch.
int32_t update_buffer_rows(CHANLSYS* channel, SVR_STREAM* s)
{
    STREAM_ROW& row = s->row;
    int32_t batch_ok = 1, rc = 0;
    while ((rc = SB_get_row(s->row_buffer, &row)) == 0) {
        const int32_t pending = s->error.zyl_error;
        int32_t blobs_read = 0, row_ok = 1, array = 0;
        svr_prepare_buffered_row(channel, s, &blobs_read, &row_ok, &array);
        if (!batch_ok)
            s->error.zyl_error = pending; /* the commit failure stays the code */
        if ((rc = update_buffered_row(s, blobs_read, row_ok, &batch_ok)) != 0) {
            S_drain_row_buffer(channel, s);
            return rc;
        }
    }
    if (rc != VX_STREAM_FINISHED && rc != VXS_BUFFER_NEXT) {
        s->error.zyl_error = rc == VXS_OUT_OF_MEMORY ? VX_OUT_OF_SVMEM : VX_NETWORK_IO_ERROR;
        return s->error.zyl_error;
    }
    return 0;
}

}  // namespace

/* ---- updates by where clause ---- */

int32_t S_stream_update_table(SVR_STREAM* s, const char* table, int16_t count, char** columns,
                              const char* where)
{
    int32_t rc = svr_write_start(s);
    if (rc != 0)
        return rc;
    REGISTRATION& reg = s->registration;
    rc = S_registration_get_info(s->conn->registry, table, &reg);
    if (rc == VX_TABLE_NOT_REGISTERED)
        reg = REGISTRATION{};
    else if (rc != 0)
        return rc;
    if (reg.registration_id != 0) {
        if ((rc = svr_write_check_table(s, kUpdate)) != 0)
            return rc;
        if (svr_write_versioned(reg) && (rc = setup_versioned_update(s, table, where)) != 0)
            return rc;
        DB_row_lock_set_reginfo(s->db_stream, &reg);
    }
    char* copy = strdup(where != nullptr ? where : "");
    if (copy == nullptr)
        return VX_OUT_OF_SVMEM;
    rc = DB_stream_init_update_table(s->db_stream, table, count, columns, copy);
    if ((rc = svr_write_columns_after(s, rc, table, count, columns)) != 0)
        return rc;
    rc = DB_stream_init_update_buffer(s->db_stream, s->row.num_columns, s->row.columns);
    if (rc != 0) {
        s->error.zyl_error = svr_write_no_memory(rc);
        return s->error.zyl_error;
    }
    s->write_setup = SVR_SETUP_UPDATE_TABLE;
    return 0;
}

namespace {

// The versioned update of the rows of the stream's where clause in the stream's state, after
// code (the raster hold's): row locks, the raster, the update; the received blobs freed and the
// stream's version filter cleared whatever the code.
int32_t update_state_where(CHANLSYS* channel, SVR_STREAM* s, int32_t blobs_read,
                           SVR_RASTER_WRITE* raster, int32_t code)
{
    STREAM_ROW& row = s->row;
    std::vector<int32_t> replaced;
    const char* where = DB_stream_get_update_where(s->db_stream);
    int32_t rc = code;
    if (rc == 0)
        rc = svr_write_row_lock_conflict(s, where, nullptr, 0);
    if (rc == 0)
        rc = svr_write_row_lock_updated_rows(s, where, nullptr, 0);
    if (rc == 0)
        rc = read_update_raster(channel, s, 0, raster, &replaced);
    if (rc == 0)
        rc = svr_write_before_row(raster->loaded != 0);
    if (rc == 0)
        rc = DB_stream_execute_update_state(s->db_stream, &s->registration, &s->version_filter,
                                            row.indicators, row.values, s->auto_log);
    if (blobs_read)
        S_free_blob_values(&row);
    S_stream_clear_version_filter(s);
    take_state_rasters(s, &replaced);
    if (rc == 0) {
        S_raster_write_clean_up(s, raster, "execute_update_table");
        S_delete_replaced_rasters(s, replaced, "execute_update_table");
    }
    return rc;
}

// The update of the rows of the stream's where clause, after code (the raster hold's): row
// locks, the area autolock (*locked the layer locked), the raster, the update; the received
// blobs freed whatever the code.
int32_t update_table_where(CHANLSYS* channel, SVR_STREAM* s, int32_t blobs_read,
                           int32_t* locked, SVR_RASTER_WRITE* raster, int32_t code)
{
    STREAM_ROW& row = s->row;
    int32_t rc = code;
    if (rc == 0)
        rc = svr_write_row_lock_conflict(s, DB_stream_get_update_where(s->db_stream), nullptr, 0);
    if (rc == 0)
        rc = svr_write_row_lock_updated_rows(s, DB_stream_get_update_where(s->db_stream), nullptr, 0);
    if (rc == 0 && svr_write_autolocked_layer(s->registration)) {
        ENVELOPE area{};
        int32_t layer_id = 0;
        rc = DB_envelope_get_update(s->db_stream, row.indicators, row.values, &area, &layer_id);
        if (rc == 0)
            rc = svr_write_lock_area(s, layer_id, area, locked);
    }
    std::vector<int32_t> replaced;
    if (rc == 0)
        rc = read_update_raster(channel, s, 0, raster, &replaced);
    if (rc == 0)
        rc = svr_write_before_row(raster->loaded != 0);
    if (rc == 0)
        rc = DB_stream_execute_update_table(s->db_stream, row.indicators, row.values,
                                            s->auto_log);
    if (blobs_read)
        S_free_blob_values(&row);
    if (rc == 0) {
        S_raster_write_clean_up(s, raster, "execute_update_table");
        S_delete_replaced_rasters(s, replaced, "execute_update_table");
    }
    return rc;
}

}  // namespace

int32_t execute_update_table(CHANLSYS* channel, SVR_STREAM* s)
{
    int32_t blobs_read = 0, rc = 0;
    if (!read_update_row(channel, s, &blobs_read, &rc))
        return rc;
    const bool versioned = svr_write_versioned(s->registration);
    int32_t locked = 0;
    SVR_RASTER_WRITE raster{};
    const SVR_HELD_WRITE write = svr_write_in_raster_hold(s, 0, true, [&](int32_t code) {
        return versioned ? update_state_where(channel, s, blobs_read, &raster, code)
                         : update_table_where(channel, s, blobs_read, &locked, &raster, code);
    });
    const int32_t result = finish_update(s, write.rc, locked);
    put_back_update_raster(s, &raster, write, "execute_update_table");
    return result;
}

/* ---- updates of given rows ---- */

int32_t S_stream_set_row(SVR_STREAM* s, const char* table, int32_t row_id, int16_t count,
                         char** columns)
{
    REGISTRATION reg{};
    if (S_registration_get_info(s->conn->registry, table, &reg) == 0 &&
        svr_write_versioned(reg) && DB_check_identifier(s->conn->ctx, reg.rowid_column) == 0) {
        /* in a state: the update by where clause of the one row */
        const std::string where = std::string(reg.rowid_column) + " = " + std::to_string(row_id);
        return S_stream_update_table(s, table, count, columns, where.c_str());
    }
    return setup_row_update(s, table, row_id, count, columns, SVR_SETUP_UPDATE_TABLE);
}

namespace {

// UpdateRow and UpdateOrdered: ids null for the first. In a state the rows are updated in it
// (an ordered update visits its ids in row-id order); the ids order only a versioned update,
// the other tables update as UpdateRow does.
int32_t setup_rows_update(SVR_STREAM* s, const char* table, const int32_t* ids,
                          int32_t id_count, int16_t count, char** columns)
{
    REGISTRATION reg{};
    if (S_registration_get_info(s->conn->registry, table, &reg) != 0 || !svr_write_versioned(reg))
        return setup_row_update(s, table, kNoRowId, count, columns, SVR_SETUP_UPDATE_ROW);
    int32_t rc = svr_write_start(s);
    if (rc == 0)
        rc = check_row_update(s, table);
    if (rc == 0)
        rc = setup_versioned_row_update(s, table, ids, id_count, count, columns);
    if (rc != 0) {
        S_stream_clear_version_filter(s);
        svr_write_rollback(s);
    }
    return rc;
}

}  // namespace

int32_t S_stream_update_row(SVR_STREAM* s, const char* table, int16_t count, char** columns)
{
    return setup_rows_update(s, table, nullptr, 0, count, columns);
}

int32_t S_stream_update_ordered(SVR_STREAM* s, const char* table, const int32_t* ids,
                                int32_t id_count, int16_t count, char** columns)
{
    static const int32_t kNone = 0;
    return setup_rows_update(s, table, ids != nullptr ? ids : &kNone, ids != nullptr ? id_count : 0,
                             count, columns);
}

int32_t execute_update_row(CHANLSYS* channel, SVR_STREAM* s)
{
    int32_t blobs_read = 0, rc = 0;
    if (!read_update_row(channel, s, &blobs_read, &rc))
        return rc;
    int32_t locked = 0;
    SVR_RASTER_WRITE raster{};
    const SVR_HELD_WRITE write = svr_write_in_raster_hold(s, 0, true, [&](int32_t code) {
        return code == 0 ? update_row_by_id(s, &locked, channel, &raster) : code;
    });
    if (blobs_read)
        S_free_blob_values(&s->row);
    const int32_t result = finish_update(s, write.rc, locked);
    put_back_update_raster(s, &raster, write, "execute_update_row");
    return result;
}

namespace {

// A received buffer of updates: the pending code answered, the rows read and updated.
int32_t update_received_buffer(CHANLSYS* channel, SVR_STREAM* s, int32_t /*final*/)
{
    if (CH_write_long(channel, s->error.zyl_error) != 0 || CH_flush(channel) != 0) {
        s->error.zyl_error = VX_NETWORK_IO_ERROR;
        return VX_NETWORK_IO_ERROR;
    }
    if (s->error.zyl_error != 0)
        return 0;
    SB_reset(s->row_buffer);
    if (SB_receive_buffer(channel, s->row_buffer) != 0) {
        s->error.zyl_error = VX_NETWORK_IO_ERROR;
        return VX_NETWORK_IO_ERROR;
    }
    S_pinfo_count_buffer(s);
    const bool out_of_band = SB_is_out_of_band(s->row_buffer) != 0;
    const int32_t rc = svr_write_row_locked(s->registration)
                           ? DB_row_lock_init(s->db_stream, &s->registration, 0, 2, 0, 0)
                           : 0;
    if (rc != 0) {
        /* the rows (and their blobs) are still read: the channel stays in step */
        int32_t blobs_read = 0;
        if (out_of_band)
            svr_read_execute_row(channel, s, &blobs_read);
        else
            S_drain_row_buffer(channel, s);
        S_free_blob_values(&s->row);
        return fail_update(s, rc, 0);
    }
    /* every row is executed as it comes: the flush has nothing left to execute */
    return out_of_band ? update_out_of_band_row(channel, s) : update_buffer_rows(channel, s);
}

}  // namespace

int32_t S_execute_update_row_buffer(CHANLSYS* channel, SVR_STREAM* s, int32_t final)
{
    return svr_write_keeping_autolock(channel, s, final, update_received_buffer, false);
}
