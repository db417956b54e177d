/*
 * server/svr_entrypts.cpp
 *    The command loop, the table of entry points and the entry points of the connection,
 *    transaction and stream-record commands.
 *
 * INTERFACE ROUTINES
 *    S_command_loop, S_read_command, S_write_return_code, SV_entry_point, SV_shutdown,
 *    SV_get_connection_error, SV_get_connection_error_string, SV_getstream_error,
 *    SV_begin_transaction, SV_commit_transaction, SV_rollback_transaction, SV_create_stream,
 *    SV_delete_stream, SV_close_stream, SV_set_stream_spec, SV_get_stream_spec
 */
#include "server/svr_entrypts.h"

#include <array>
#include <cerrno>
#include <cstdio>

#include "client/clcref.h"
#include "common/stream_spec_fields.h"
#include "db/interface/dbgetid.h"
#include "db/interface/shared.h"
#include "geom/qmgeom.h"
#include "server/svr_buf.h"
#include "server/svr_connection.h"
#include "server/svr_dbms.h"
#include "server/svr_entrypts_layer.h"
#include "server/svr_entrypts_rastercolumn.h"
#include "server/svr_entrypts_versions.h"
#include "server/svr_state_trim.h"
#include "server/svr_entrypts_write.h"
#include "server/svr_insert.h"
#include "server/svr_fetch.h"
#include "server/svr_fetch_raster.h"
#include "server/svr_raster.h"
#include "server/svr_rasterband.h"
#include "server/svr_sql.h"
#include "server/svr_ssa.h"
#include "server/svr_funcs.h"
#include "server/svr_funcs_log.h"
#include "server/svr_funcs_objlock.h"
#include "server/svr_funcs_sref.h"
#include "server/svr_locator.h"
#include "server/svr_metadata.h"
#include "server/svr_rowlock.h"
#include "server/svr_table.h"
#include "vx_codes.h"
#include "vx_signals.h"

namespace {

// Size of the entry-point table. It must be greater than 217, the highest slot make_table fills,
// since the array's index operator does not check its range.
constexpr int32_t kCommandCount = CH_COMMAND_COUNT;

/* commands 150 to 159 */
constexpr SV_ENTRY_POINT kLogRecordCommands[] = {
    SV_log_open_by_loginfo, SV_log_get_by_name,  SV_log_get_by_owner, SV_log_get_by_table,
    SV_log_get_open_loginfo, SV_log_create,      SV_log_alter,        SV_log_count_ids,
    SV_log_get_id_list,      SV_log_delete_id_list,
};

// The error numbers of a connection the client has broken.
bool client_gone(int error)
{
    // Only these errors count as a lost client and end the command loop with SVR_EXIT_PARENT. A
    // reply that fails for another reason leaves the loop running.
    return error == ECONNRESET || error == ECONNABORTED || error == ENETRESET || error == EPIPE;
}

// A non-zero result means that S_argument_failed has already answered the client or shut the
// connection down, so the caller returns the code and writes nothing more.
int32_t read_long_argument(SVR_CONNECTION* conn, int32_t* value)
{
    const int32_t rc = CH_read_long(conn->channel, value);
    return rc == 0 ? 0 : S_argument_failed(conn, rc);
}

// The error-record reply: the code, and when it is not 0 the native code and two messages.
int32_t write_error_record(SVR_CONNECTION* conn, const VX_ERROR& e)
{
    // The zyl_error value decides the form of the reply: 0 is sent alone, anything else is
    // followed by three more values. A record with only the native code set would thus reach the
    // client as no error.
    if (S_write_return_code(conn, e.zyl_error) != 0)
        return VX_NETWORK_IO_ERROR;
    if (e.zyl_error == 0)
        return 0;
    CHANLSYS* ch = conn->channel;
    if (CH_write_long(ch, e.ext_error) != 0 || CH_write_string(ch, e.err_msg1) != 0 ||
        CH_write_string(ch, e.err_msg2) != 0)
        return VX_NETWORK_IO_ERROR;
    return 0;
}

// The order of kStreamSpecFields is the order on the wire. SV_set_stream_spec reads by the same
// table, so a field added there changes both directions at once, and the client has to follow the
// same order.
int32_t write_spec(CHANLSYS* ch, const VX_STREAM_SPEC& spec)
{
    for (int32_t VX_STREAM_SPEC::*field : kStreamSpecFields) {
        if (CH_write_long(ch, spec.*field) != 0)
            return VX_NETWORK_IO_ERROR;
    }
    return 0;
}

// Step 2 of the loop: unrecognised codes end the server like a lost client.
void end_unrecognised(SVR_CONNECTION* conn, int32_t code)
{
    svr_log(conn, "Unrecognized command code %d!  Probable client-server mismatch.\n",
            static_cast<int>(code));
    // The rollback has to come first: SV_shutdown closes the instance and clears the context, and
    // with a null context svr_rollback_open_transaction returns without doing anything.
    svr_rollback_open_transaction(conn);
    SV_shutdown(conn);
}

// Keeps the command count in the process information record and passes the record on to the shared
// state. The record is null until S_attach_shared_memory has found it and again once the database
// side is closed; commands are then simply not counted.
void count_command(SVR_CONNECTION* conn)
{
    if (conn->pinfo == nullptr)
        return;
    ++conn->pinfo->opcount;
    SM_pinfo_update(conn->shared, conn->pinfo);
}

// Maps command codes to their handlers. The array starts with all slots null, and a slot left
// unassigned stays null, which the loop treats as an unrecognised command. The codes are the
// protocol with the client, so the order of the lines is free but the numbers are not.
std::array<SV_ENTRY_POINT, kCommandCount> make_table()
{
    std::array<SV_ENTRY_POINT, kCommandCount> t{};
    t[0] = SV_get_connection_error;
    t[1] = SV_get_connection_error_string;
    t[2] = SV_getstream_error;
    t[3] = SV_layer_create;
    t[4] = SV_layer_delete;
    t[5] = SV_layer_alter;
    // Codes 6 and 7 share a handler. The loop stores the code in conn->command before the call,
    // which is what can tell the two apart.
    t[6] = SV_get_feature_type;
    t[7] = SV_get_feature_type;
    t[8] = SV_get_all_feature_types;
    t[9] = SV_lock_feature_type;
    t[10] = SV_lock_feature_type_area;
    t[11] = SV_modify_area_lock;
    t[12] = SV_free_lock;
    t[13] = SV_free_all_locks;
    t[15] = SV_open_log;
    t[16] = SV_close_log;
    t[17] = SV_delete_log;
    t[18] = SV_log_id;
    t[19] = SV_log_id_list;
    t[33] = SV_sort_log;
    t[34] = SV_log_count;
    t[36] = SV_get_envelope_by_log;
    t[38] = SV_set_log_type;
    t[39] = SV_combine_logs;
    t[40] = SV_copy_log;
    t[41] = SV_make_log_name;
    // The position in kLogRecordCommands gives the code: 150 is element 0, and 157 is element 7,
    // SV_log_count_ids. Inserting or moving an entry of that array would renumber the commands
    // after it.
    for (int32_t code = 150; code <= 159; ++code)
        t[static_cast<size_t>(code)] = kLogRecordCommands[code - 150];
    t[192] = SV_log_grant_access;
    t[193] = SV_log_revoke_access;
    t[20] = SV_begin_transaction;
    t[21] = SV_commit_transaction;
    t[22] = SV_rollback_transaction;
    t[14] = SV_attribute_stats;
    t[23] = SV_shutdown;
    t[24] = SV_table_create;
    t[25] = SV_table_delete;
    t[26] = SV_table_describe;
    t[27] = SV_table_list;
    t[28] = SV_database_list;
    t[29] = SV_database_use;
    t[30] = SV_table_get_permissions;
    t[31] = SV_table_create_index;
    t[32] = SV_table_delete_index;
    t[37] = SV_set_autocommit;
    t[42] = SV_get_rls_version;
    t[43] = SV_get_server_time;
    t[49] = SV_prepare_sql;
    t[50] = SV_execute_sql;
    t[51] = SV_send_blob;
    t[52] = SV_next_buffer;
    t[53] = SV_query_layer;
    t[54] = SV_execute_spatial_query;
    t[55] = SV_set_spatial_constraints;
    t[56] = SV_query_logfile;
    t[57] = SV_fetch_row;
    t[58] = SV_set_log_file;
    t[214] = SV_query_with_info;
    t[44] = SV_create_stream;
    t[45] = SV_delete_stream;
    t[46] = SV_close_stream;
    t[47] = SV_set_stream_spec;
    t[48] = SV_get_stream_spec;
    t[35] = SV_layer_get_envelope;
    t[69] = SV_layer_grant_access;
    t[70] = SV_layer_revoke_access;
    t[71] = SV_layer_statistics;
    t[72] = SV_layer_si_statistics;
    t[73] = SV_get_layer_locks;
    t[74] = SV_layer_shape_attribute_name;
    t[75] = SV_layers_table_last_modified;
    t[85] = SV_table_grant_access;
    t[86] = SV_table_revoke_access;
    t[87] = SV_table_rename;
    t[88] = SV_table_add_column;
    t[89] = SV_table_drop_column;
    t[90] = SV_table_create_indexes;
    t[91] = SV_table_describe_indexes;
    t[92] = SV_table_create_view;
    t[93] = SV_table_lock;
    t[94] = SV_table_free_lock;
    t[95] = SV_table_get_locks;
    t[96] = SV_table_add_locator;
    t[97] = SV_table_delete_locator;
    t[98] = SV_table_get_locator;
    t[59] = SV_insert_table;
    t[60] = SV_execute_insert_table;
    t[61] = SV_update_table;
    t[62] = SV_execute_update_table;
    t[63] = SV_execute_update_row;
    t[64] = SV_set_row;
    t[65] = SV_update_row;
    t[66] = SV_delete_row;
    t[67] = SV_set_write_mode;
    t[68] = SV_flush_buffered_writes;
    t[76] = SV_registration_alter;
    t[77] = SV_registration_create;
    t[78] = SV_registration_delete;
    t[79] = SV_registration_get_by_id;
    t[80] = SV_registration_get_by_name;
    t[81] = SV_registration_get_difference_list;
    t[82] = SV_registration_get_list;
    t[83] = SV_rowids_get_range;
    t[84] = SV_rowids_return_range;
    t[119] = SV_stream_set_state;
    t[121] = SV_stream_delete_by_ids;
    t[122] = SV_stream_delete_where;
    // rows between a stream's states
    t[118] = SV_stream_copy_state_rows;
    t[120] = SV_stream_restore_rows;
    t[123] = SV_stream_equivalence_rows;
    t[124] = SV_stream_unequivalence_rows;
    t[125] = SV_get_dbms_info;
    t[126] = SV_stream_invoke_ssa;
    t[127] = SV_stream_set_ssa_filter;
    t[128] = SV_ssa_execute;
    t[129] = SV_rastercolumn_alter;
    t[130] = SV_rastercolumn_create;
    t[131] = SV_rastercolumn_delete;
    t[132] = SV_rastercolumn_get_by_id;
    t[133] = SV_rastercolumn_get_by_name;
    t[134] = SV_rastercolumn_get_list;
    t[135] = SV_rastercolumn_grant_access;
    t[136] = SV_rastercolumn_revoke_access;
    t[137] = SV_rasterband_alter;
    t[138] = SV_rasterband_create;
    t[139] = SV_rasterband_delete;
    t[140] = SV_rasterband_get_by_id;
    t[141] = SV_rasterband_get_list;
    t[142] = SV_raster_create;
    t[143] = SV_raster_delete;
    t[144] = SV_raster_get_by_id;
    t[145] = SV_raster_add_band;
    t[146] = SV_raster_drop_band;
    t[147] = SV_stream_next_raster_buffer;
    t[148] = SV_stream_set_raster_constraints;
    t[149] = SV_stream_query_raster_tile;
    t[160] = SV_rowlock_add;
    t[161] = SV_rowlock_remove;
    t[162] = SV_rowlock_get;
    t[163] = SV_rowlock_get_by_user;
    t[164] = SV_rowlock_set_stream;
    t[165] = SV_layer_shape_attr_name_resolve;
    t[166] = SV_update_sdodim_table;
    t[167] = SV_get_dbms_function;
    t[168] = SV_spatialref_alter;
    t[169] = SV_spatialref_create;
    t[170] = SV_spatialref_delete;
    t[171] = SV_spatialref_get_info;
    t[172] = SV_spatialref_get_info_list;
    t[173] = SV_table_metadata_alter;
    t[174] = SV_table_metadata_add;
    t[175] = SV_table_metadata_delete;
    t[176] = SV_table_metadata_delete_where;
    t[177] = SV_table_metadata_get_list;
    t[178] = SV_metadata_get_by_id;
    t[179] = SV_metadata_get_list;
    t[180] = SV_dbms_qualify_rules;
    t[181] = SV_table_create_mv_view;
    t[182] = SV_table_delete_mv_view;
    t[183] = SV_locator_alter;
    t[184] = SV_locator_create;
    t[185] = SV_locator_delete;
    t[186] = SV_locator_get_info;
    t[187] = SV_locator_get_info_by_id;
    t[188] = SV_locator_get_info_list;
    t[189] = SV_stream_calc_attribute_stats;
    t[190] = SV_stream_calc_layer_envelope;
    t[191] = SV_stream_calc_layer_stats;
    t[194] = SV_application_ids_set;
    t[195] = SV_table_update_dbms_stats;
    t[196] = SV_objectlock_lock;
    t[197] = SV_objectlock_unlock;
    t[198] = SV_objectlock_get_list;
    t[203] = SV_get_dbms_res_keyword;
    t[204] = SV_update_ordered;
    t[207] = SV_convert_binary_layer;
    t[208] = SV_convert_binary_table;
    t[205] = SV_rowids_get_range_by_name;
    t[206] = SV_rowids_return_range_by_name;
    t[209] = SV_rasterband_get_stats;
    t[210] = SV_rasterband_get_colormap;
    t[211] = SV_registration_get_dependent_tables;
    t[212] = SV_get_db_user_name;
    t[213] = SV_get_zyldba_name;
    t[215] = SV_dbtune_import;
    t[216] = SV_dbtune_export;
    t[217] = SV_table_create_long_index;
    // versions and states (107, 109, 110, 112 and 114 come with the state tree's removals)
    t[99] = SV_version_alter;
    t[100] = SV_version_change_state;
    t[101] = SV_version_create;
    t[102] = SV_version_delete;
    t[103] = SV_version_rename;
    t[104] = SV_version_get_info;
    t[105] = SV_version_get_info_list;
    t[106] = SV_state_close;
    t[108] = SV_state_create;
    t[111] = SV_state_lock;
    t[113] = SV_state_open;
    t[115] = SV_state_free_lock;
    t[116] = SV_state_get_info;
    t[117] = SV_state_get_info_list;
    // the state merge
    t[112] = SV_state_merge;
    t[199] = SV_version_lock;
    t[200] = SV_version_free_lock;
    t[201] = SV_version_get_locks;
    t[202] = SV_version_get_info_by_id;
    // state removals: compress, delete, range delete, trim
    t[107] = SV_state_compress_tree;
    t[109] = SV_state_delete;
    t[110] = SV_state_delete_range;
    t[114] = SV_state_trim_tree;
    return t;
}

// Filled once during static initialisation and constant from then on, so threads can read it
// without a lock.
const std::array<SV_ENTRY_POINT, kCommandCount> entry_points = make_table();

}  // namespace

// The common end of a failed argument read. When only memory was lacking, the client is told and
// the connection lives on. Any other failure means the channel can no longer be relied on: the
// work is rolled back, the connection is shut down and no reply is written. Handlers return the
// result at once.
int32_t S_argument_failed(SVR_CONNECTION* conn, int32_t rc)
{
    // Two codes for lack of memory can arrive here; the client sees only VX_OUT_OF_SVMEM.
    if (rc == VXS_OUT_OF_MEMORY || rc == VX_OUT_OF_SVMEM) {
        S_write_return_code(conn, VX_OUT_OF_SVMEM);
        return VX_OUT_OF_SVMEM;
    }
    // A loopback connection works on an instance that belongs to its owner, so the owner's open
    // transaction is left alone. For the others the rollback must precede SV_shutdown, which
    // clears the context it needs.
    if (!conn->loopback)
        svr_rollback_open_transaction(conn);
    SV_shutdown(conn);
    return VX_NETWORK_IO_ERROR;
}

// Gives the handlers in other source files the reader that is local to this one, with the same
// rule: after a non-zero result, return without replying.
int32_t svr_read_long_argument(SVR_CONNECTION* conn, int32_t* value)
{
    return read_long_argument(conn, value);
}

// size must be at least 1. The last byte is set to zero before the result is looked at, so the
// buffer is bounded even after a failed read.
int32_t svr_read_string_argument(SVR_CONNECTION* conn, char* buffer, int32_t size)
{
    const int32_t rc = CH_read_string(conn->channel, buffer, size);
    buffer[size - 1] = '\0';
    return rc == 0 ? 0 : S_argument_failed(conn, rc);
}

// An empty name is settled here by empty_ok and does not reach the database layer. Any refusal by
// DB_check_identifier becomes VX_INVALID_IDENTIFIER; its own code is not passed on.
int32_t svr_check_name(SVR_CONNECTION* conn, const char* name, bool empty_ok)
{
    if (name[0] == '\0')
        return empty_ok ? 0 : VX_INVALID_IDENTIFIER;
    return DB_check_identifier(conn->ctx, name) == 0 ? 0 : VX_INVALID_IDENTIFIER;
}

// Keeps two results apart. The return value concerns the channel: when it is not 0, the failure
// has been dealt with and *checked is not set. *checked is the verdict on the names, which the
// caller still has to answer. Both names are read before either is checked, so a bad table name
// does not leave the column unread.
int32_t svr_read_checked_names(SVR_CONNECTION* conn, SVR_NAMES* names, int32_t* checked,
                               bool empty_column_ok)
{
    int32_t rc = svr_read_string_argument(conn, names->table, sizeof names->table);
    if (rc == 0)
        rc = svr_read_string_argument(conn, names->column, sizeof names->column);
    if (rc == 0) {
        *checked = svr_check_name(conn, names->table, false);
        // The column is looked at only when the table passed, so the first bad name decides the
        // code.
        if (*checked == 0)
            *checked = svr_check_name(conn, names->column, empty_column_ok);
    }
    return rc;
}

// Returns the command's code even when the write fails. A lost client is not forgotten by this,
// since S_write_return_code marks the connection as ending.
int32_t svr_reply(SVR_CONNECTION* conn, int32_t code)
{
    S_write_return_code(conn, code);
    return code;
}

// Tests a coordinate reference text by parsing it into a temporary object, which is freed whatever
// the outcome; the caller's reference is only read. A missing reference or an empty text passes as
// 0.
int32_t svr_check_coordref_text(const COORDREF* ref)
{
    if (ref == nullptr || ref->description == nullptr || ref->description[0] == '\0')
        return 0;
    COORDREF* built = nullptr;
    if (QmCoordRefCreate(&built) != 0)
        return VX_OUT_OF_SVMEM;
    const int32_t rc = QmCoordRefSetByDescription(built, ref->description);
    QmCoordRefFree(built);
    // The geometry library's code is translated, because the result is meant for the client.
    return rc == 0 ? 0 : VXS_map_shape_error_to_client(rc);
}

// The code comes straight from the channel, so both ends of the range are tested before it becomes
// an index. For example, -1 and kCommandCount both give null, just like an empty slot.
SV_ENTRY_POINT SV_entry_point(int32_t code)
{
    return code >= 0 && code < kCommandCount ? entry_points[static_cast<size_t>(code)] : nullptr;
}

// Reduces every read failure to -1: the loop handles a closed channel and a broken one in the same
// way.
int32_t S_read_command(SVR_CONNECTION* conn, int32_t* code)
{
    return CH_read_command(conn->channel, code) == 0 ? 0 : -1;
}

// Writes the leading code of a reply and is where a lost client is noticed. It then only sets
// ending and the exit status; nothing is closed here, so the handler can finish and the loop stops
// before its next read.
int32_t S_write_return_code(SVR_CONNECTION* conn, int32_t code)
{
    // Cleared so that a write that fails without setting errno is not judged by an old value, such
    // as an ECONNRESET left from an earlier call, which would end the server wrongly.
    errno = 0;
    if (CH_write_long(conn->channel, code) == 0)
        return 0;
    if (client_gone(errno)) {
        conn->ending = 1;
        conn->exit_status = SVR_EXIT_PARENT;
    } else {
        svr_log(conn, "Error writing return code to client\n");
    }
    return VX_NETWORK_IO_ERROR;
}

// Runs one command per turn: wait for a code, look up its handler, call it, then flush the log and
// the reply. Handlers read their own arguments and write their own replies. The loop ends when one
// of them or a failed flush sets ending, when the read fails, or when the code is unknown. The
// result is the exit status.
int32_t S_command_loop(SVR_CONNECTION* conn)
{
    while (!conn->ending) {
        int32_t code = 0;
        svr_stop_held_off(conn, 0); /* a stop comes between commands only */
        const int32_t read = S_read_command(conn, &code);
        // Held off again before the code is even looked at, so a handler is not cut short between
        // reading its arguments and writing its reply.
        svr_stop_held_off(conn, 1);
        // The client is gone or the channel is broken. The carried lock and the open transaction
        // are dealt with while the instance is still open; SV_shutdown then closes it.
        if (read != 0) {
            S_end_carried_autolock(conn);
            svr_rollback_open_transaction(conn);
            SV_shutdown(conn);
            break;
        }
        const SV_ENTRY_POINT entry = SV_entry_point(code);
        // Only a run of insert commands (code 60) keeps the lock. With the codes 60, 60, 21 it is
        // carried from the first insert to the second and ended before the commit runs. An unknown
        // code ends it as well.
        if (entry != SV_execute_insert_table)
            S_end_carried_autolock(conn); /* a lock outlives no other command */
        if (entry == nullptr) {
            end_unrecognised(conn, code);
            break;
        }
        // Reached only by recognised commands, and before the call, because a shutdown by the
        // handler drops the record that holds the count.
        count_command(conn);
        conn->command = code;
        // The result is ignored on purpose: the handler has already told the client, and an error
        // in one command does not end the connection. Only conn->ending does.
        entry(conn);
        svr_flush_log(conn);
        std::fflush(stdout);
        // The channel is null after a handler has shut the connection down, hence the first test.
        // The flush comes before errno is consulted, and the test of ending keeps an exit status
        // that a handler has already set.
        if (conn->channel != nullptr && CH_flush(conn->channel) != 0 && client_gone(errno) &&
            !conn->ending) {
            conn->ending = 1;
            conn->exit_status = SVR_EXIT_PARENT;
        }
    }
    return conn->exit_status;
}

// Command 23, also called for broken channels and unknown codes. It writes no reply and does not
// roll back, so callers that want a rollback do it first. Calling it twice does no harm, as
// S_connection_close can be repeated.
int32_t SV_shutdown(SVR_CONNECTION* conn)
{
    if (conn->loopback) { /* a plug-in thread ends alone: the instance stays the owner's */
        conn->ending = 1;
        return 0;
    }
    S_connection_close(conn);
    conn->ending = 1;
    // Replaces any status set earlier, so a connection ended this way reports a normal exit even
    // if a lost client had been noted.
    conn->exit_status = SVR_EXIT_NORMAL;
    return 0;
}

// Command 0: sends a copy of the connection's error record. Reading does not clear it, so asking
// twice gives the same answer unless another command has changed the record in between.
int32_t SV_get_connection_error(SVR_CONNECTION* conn)
{
    VX_ERROR e;
    S_connection_get_error(&e, conn);
    return write_error_record(conn, e);
}

// Command 1: the text follows only a code of 0.
int32_t SV_get_connection_error_string(SVR_CONNECTION* conn)
{
    int32_t code = 0;
    int32_t rc = svr_read_long_argument(conn, &code);
    if (rc != 0)
        return rc;
    char text[SVR_ERROR_TEXT_SIZE] = "";
    rc = S_connection_get_error_string(conn, code, text);
    if (S_write_return_code(conn, rc) != 0)
        return VX_NETWORK_IO_ERROR;
    if (rc == 0 && CH_write_string(conn->channel, text) != 0)
        return VX_NETWORK_IO_ERROR;
    return rc;
}

// Command 2: the result is that of the stream lookup, not the error held in the record that was
// sent.
int32_t SV_getstream_error(SVR_CONNECTION* conn)
{
    int32_t id = 0;
    int32_t rc = svr_read_long_argument(conn, &id);
    if (rc != 0)
        return rc;
    SVR_STREAM* stream = nullptr;
    // Zeroed because a failed lookup fills in only zyl_error, while write_error_record then sends
    // the native code and both messages too: here 0 and two empty strings.
    VX_ERROR e{};
    if ((rc = S_stream_find(id, conn, &stream)) != 0)
        e.zyl_error = rc;
    else
        S_stream_get_error(&e, stream);
    write_error_record(conn, e);
    return rc;
}

// Command 20: a transaction already open is refused with VX_TRANS_IN_PROGRESS, so user
// transactions do not nest.
int32_t SV_begin_transaction(SVR_CONNECTION* conn)
{
    return svr_reply(conn, S_connection_start_transaction(conn));
}

// Command 21: a non-zero answer does not leave the transaction open for another try. If a row
// write in it had failed, it is rolled back and answered with VX_DBMS_ERROR, and the connection
// counts as outside a user transaction in every case.
int32_t SV_commit_transaction(SVR_CONNECTION* conn)
{
    return svr_reply(conn, S_connection_commit_transaction(conn));
}

// Command 22: also clears the mark of a failed row write, unless the connection is read-only.
int32_t SV_rollback_transaction(SVR_CONNECTION* conn)
{
    return svr_reply(conn, S_connection_rollback_transaction(conn));
}

// Command 44: creates a stream whose buffers follow the channel's data form. On success the
// stream's id takes the place of the return code, followed by four limits from the connection's
// specification; on failure the error code stands alone.
int32_t SV_create_stream(SVR_CONNECTION* conn)
{
    SVR_STREAM* stream = nullptr;
    const int32_t rc = S_stream_create(conn, &stream, CH_is_xdr_type(conn->channel));
    if (rc != 0)
        return svr_reply(conn, rc);
    // If this or a later write fails, the stream stays with the connection and is released by
    // S_stream_free_all when the database side closes.
    if (S_write_return_code(conn, stream->id) != 0)
        return VX_NETWORK_IO_ERROR;
    const VX_STREAM_SPEC& s = conn->spec;
    CHANLSYS* ch = conn->channel;
    if (CH_write_long(ch, s.min_size) != 0 || CH_write_long(ch, s.max_size) != 0 ||
        CH_write_long(ch, s.min_objects) != 0 || CH_write_long(ch, s.raster_buffer_size) != 0)
        return VX_NETWORK_IO_ERROR;
    return 0;
}

// Command 45: the id is the only argument, and the reply is whatever stream_free returns for it.
int32_t SV_delete_stream(SVR_CONNECTION* conn)
{
    int32_t id = 0;
    const int32_t rc = svr_read_long_argument(conn, &id);
    if (rc != 0)
        return rc;
    return svr_reply(conn, stream_free(conn, id));
}

// Command 46: both arguments are read before the stream is looked up, so an unknown id leaves the
// reset value consumed and the channel in step.
int32_t SV_close_stream(SVR_CONNECTION* conn)
{
    int32_t id = 0, reset = 0;
    int32_t rc = svr_read_long_argument(conn, &id);
    if (rc != 0 || (rc = svr_read_long_argument(conn, &reset)) != 0)
        return rc;
    SVR_STREAM* stream = nullptr;
    if ((rc = S_stream_find(id, conn, &stream)) != 0)
        return svr_reply(conn, rc);
    return svr_reply(conn, stream_close(stream, reset));
}

// Command 47: the fields are gathered in a local record and handed over together, so a read that
// fails halfway leaves the connection's specification as it was.
int32_t SV_set_stream_spec(SVR_CONNECTION* conn)
{
    VX_STREAM_SPEC spec{};
    for (int32_t VX_STREAM_SPEC::*field : kStreamSpecFields) {
        const int32_t rc = svr_read_long_argument(conn, &(spec.*field));
        if (rc != 0)
            return rc;
    }
    return svr_reply(conn, S_stream_set_spec(conn, spec));
}

// Command 48: on success the fields are sent with no code before them.
int32_t SV_get_stream_spec(SVR_CONNECTION* conn)
{
    if (write_spec(conn->channel, conn->spec) == 0)
        return 0;
    // write_spec does not look at errno, so the failure code is sent through svr_reply: if the
    // client has gone, that write notices it and ends the loop.
    return svr_reply(conn, VX_NETWORK_IO_ERROR);
}
