/*
 * client/clinsert.cpp
 *    Client stream writes: the set-ups of inserts (command 59), updates by where clause (61),
 *    of one row (64), by row id (65, 204); values stored once or bound; the row sent at every
 *    execute (60, 62, 63, 128) one by one or gathered in the row buffer; write mode (67) and
 *    flush (68); row-id ranges (83); deletes (66, 122, 121) and the versioned-row commands
 *    (120, 118, 123, 124, 166); the preparation of shapes for sending.
 *
 * INTERFACE ROUTINES
 *    VX_stream_insert_table, VX_stream_update_table, VX_stream_set_row, VX_stream_update_row,
 *    VX_stream_update_ordered, VX_stream_set_<type>, VX_stream_bind_input_column,
 *    VX_stream_set_write_mode, VX_stream_flush_buffered_writes, VX_stream_last_inserted_row_id,
 *    VX_stream_delete_row, VX_stream_delete_from_table, VX_stream_delete_by_id_list,
 *    VX_stream_restore_rows, VX_stream_copy_state_rows, VX_stream_equivalence_rows,
 *    VX_stream_unequivalence_rows, VX_stream_update_sdodim_table, VXS_process_input_shape,
 *    VXS_allocate_for_compression; stream_send_rows, stream_flush_buffered
 *
 * NOTES
 *    In buffered mode a failing row is not reported by its execute: the server keeps the first
 *    failure and answers it as the pending code of the next buffer send or flush, which drops
 *    the rows still buffered. A system row id above 32767 for a 16-bit row-id column is refused
 *    with -66 rather than cut to its low 16 bits.
 *
 *    A row with a present raster value, sent in immediate mode with 60, 62 or 63, is followed
 *    by its raster's tiles (raster_tile_loader, client/clraster.h) before its final code is
 *    read; a plug-in stream's row is not. A buffered row cannot carry the tiles, so a present
 *    raster value in buffered mode is refused (-41) before anything is sent.
 */
#include "client/clinsert.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "client/clcad.h"
#include "client/clcref.h"
#include "client/clmisc.h"
#include "client/clraster.h"
#include "client/clfile.h"
#include "client/clstream.h"
#include "common/anno.h"
#include "common/comp_ftr.h"
#include "common/rowtrans.h"
#include "common/zylmisc.h"
#include "vx_codes.h"
#include "vx_signals.h"

namespace {

// Each number goes to the server through VXS_srvr_command, so a value may change only together
// with the server's reading of it. The execute numbers are not chosen here: stream_send_rows gets
// its command from the caller and passes it down unchanged.
enum : int32_t {
    kInsertTable = 59,
    kExecuteInsert = 60,
    kUpdateTable = 61,
    kExecuteUpdateTable = 62,
    kExecuteUpdateRow = 63,
    kSetRow = 64,
    kUpdateRow = 65,
    kDeleteRow = 66,
    kSetWriteMode = 67,
    kFlushBufferedWrites = 68,
    kRowIdsGetRange = 83,
    kStreamCopyStateRows = 118,
    kStreamRestoreRows = 120,
    kStreamDeleteByIds = 121,
    kStreamDeleteWhere = 122,
    kStreamEquivalenceRows = 123,
    kStreamUnequivalenceRows = 124,
    kSsaExecute = 128,
    kUpdateSdoDimTable = 166,
    kUpdateOrdered = 204,
};

// One bit for each optional part of a shape. The same bits are tested against a column's eflags,
// so they can be combined and masked: a shape with z and measures has 0x10000 | 0x80000 = 0x90000.
constexpr int32_t kZFlag = 0x10000;
constexpr int32_t kMeasureFlag = 0x80000;
constexpr int32_t kAnnoFlag = 0x200000;
constexpr int32_t kCadFlag = 0x400000;
// The two legal states of a value's indicator. They are not a 0/1 flag: a caller's bound indicator
// holding 0 is refused with VX_INVALID_INDICATOR_VALUE.
constexpr int16_t kIndicatorNull = 1;
constexpr int16_t kIndicatorValue = 2;
// The longest names taken, without the terminator. The tests use strlen(...) > max, so a table
// name of 193 characters passes in an insert and one of 194 is refused.
constexpr size_t kInsertTableMax = 193;
constexpr size_t kRowTableMax = 226;
constexpr size_t kColumnNameMax = 259;

// Gate of the set-ups, the deletes and the versioned-row commands: a stream in another state still
// has work in progress, and they answer VX_STREAM_IN_PROGRESS before anything is written to the
// channel.
bool closed_or_inactive(VX_STREAM s)
{
    return s->status == STREAM_CLOSED || s->status == STREAM_INACTIVE;
}

// The operations that may gather rows in the row buffer. Updates by where clause and of one row
// are left out, as stream_send_rows lets them execute only once per set-up.
bool buffered_operation(int32_t op)
{
    return op == STREAM_INSERT_ROW || op == STREAM_UPDATE_ROW || op == STREAM_SSA;
}

// The write commands whose rows are followed by their raster's tiles.
bool raster_command(int32_t command)
{
    // Only these three commands make send_immediate call the tile loader. Rows of a plug-in stream
    // are excluded there as well, by their operation.
    return command == kExecuteInsert || command == kExecuteUpdateTable ||
           command == kExecuteUpdateRow;
}

// STREAM_SSA is left out because it takes values only while ssa_filter is off; the callers test
// that case beside this one.
bool value_operation(int32_t op)
{
    return op == STREAM_INSERT_ROW || op == STREAM_UPDATE_TABLE || op == STREAM_UPDATE_ROW ||
           op == STREAM_SET_ROW;
}

// Step 1 of the input column description: definitions and a raster column's id.
int32_t read_input_columns(VX_STREAM s)
{
    // The reads follow the order of the server's answer: first the definitions, then one long if a
    // raster column is among them. Leaving that long unread would shift everything read after it.
    int32_t rc = stream_read_columns(s);
    if (rc != 0)
        return rc;
    // The id is read at the first raster column and the loop ends there, so a second raster column
    // causes no second read.
    for (int16_t i = 0; i < s->row.num_columns; ++i) {
        if (s->row.columns[i].zyl_type == 9) {
            if (CH_read_long(s->connection->channel, &s->rastercolumn_id) != 0)
                return VX_NETWORK_IO_ERROR;
            break;
        }
    }
    return 0;
}

// Takes in the server's description of the input columns after a set-up exchange and readies the
// stream for values. The caller must already have read a code of 0. Operation and status change
// only at the end, so a failure on the way does not move the stream to STREAM_INITIALIZE.
int32_t stream_setup_write_columns(VX_STREAM s, int32_t operation)
{
    int32_t rc = read_input_columns(s);
    // Only inserts and updates by row id prepare the row buffer here. It is emptied before it
    // becomes a write buffer, so nothing from its former use can go out with the new rows.
    if (rc == 0 && (operation == STREAM_INSERT_ROW || operation == STREAM_UPDATE_ROW)) {
        SB_reset(s->row_buffer);
        rc = stream_map_code(SB_set_type(s->row_buffer, SB_WRITE));
    }
    // The coordinate references are next on the channel, so this read has to come after the column
    // definitions. The two allocations need the column count those definitions gave.
    if (rc == 0)
        rc = stream_read_shape_column_refs(s, 0);
    if (rc == 0)
        rc = stream_allocate_values(s);
    if (rc == 0)
        rc = stream_allocate_bindings(s);
    // Any failing step frees what the earlier ones allocated, so the caller has only the code to
    // pass on.
    if (rc != 0) {
        stream_free_query_data(s);
        return rc;
    }
    // Columns start as NULL but also as unbound. NULL alone does not make a row sendable:
    // prepare_row still asks for a value or a binding of each column other than a system row id.
    for (int16_t i = 0; i < s->row.num_columns; ++i)
        s->row.indicators[i] = kIndicatorNull;
    s->operation = operation;
    s->status = STREAM_INITIALIZE;
    return 0;
}

// Shared check of the set-ups, made before anything is sent. Null pointers answer
// VX_INVALID_POINTER, empty or overlong names and a count below 1 answer VX_INVALID_PARAM_VALUE.
// With bounded_names false only the length limit of column names falls away; empty ones are still
// refused.
int32_t check_table_and_columns(const char* table, size_t table_max, int32_t num_attributes,
                                const char** columns, bool bounded_names)
{
    if (table == nullptr || columns == nullptr)
        return VX_INVALID_POINTER;
    const int16_t n = static_cast<int16_t>(num_attributes);
    if (table[0] == '\0' || std::strlen(table) > table_max || n <= 0)
        return VX_INVALID_PARAM_VALUE;
    for (int16_t i = 0; i < n; ++i) {
        if (columns[i] == nullptr)
            return VX_INVALID_POINTER;
        if (columns[i][0] == '\0' || (bounded_names && std::strlen(columns[i]) > kColumnNameMax))
            return VX_INVALID_PARAM_VALUE;
    }
    return 0;
}

// The table check for commands that take no column list, used by the three deletes.
int32_t check_row_table(const char* table)
{
    if (table == nullptr)
        return VX_INVALID_POINTER;
    if (table[0] == '\0' || std::strlen(table) > kRowTableMax)
        return VX_INVALID_PARAM_VALUE;
    return 0;
}

// -----------------------------------------------------------------------------------------
// Values
// -----------------------------------------------------------------------------------------

// The shared check of the setters; the 0-based column or a negative code.
int32_t stream_set_column_value(VX_STREAM s, int16_t column, int32_t type)
{
    // The order of the tests decides which code a caller sees when several things are wrong: state
    // first, then operation, column number, type, binding and row id. The type and column data may
    // be read only after the range test has passed.
    if (s->status != STREAM_INITIALIZE && s->status != STREAM_EXECUTE)
        return VX_OUT_OF_SEQUENCE;
    if (!value_operation(s->operation) && (s->operation != STREAM_SSA || s->ssa_filter))
        return VX_INVALID_STREAM_OPERATION; /* a plug-in that consumes rows takes values too */
    // A stream with a file attached takes values only for an insert, whose rows then go to the
    // file.
    if (s->export_file != nullptr && s->operation != STREAM_INSERT_ROW)
        return VX_INVALID_STREAM_OPERATION;
    if (column < 1 || column > s->row.num_columns)
        return VX_INVALID_PARAM_VALUE;
    // From here on the column is 0-based: the caller's column 1 is index 0. That index can share
    // the return value with the codes because begin_set treats only negative results as errors.
    const int16_t i = static_cast<int16_t>(column - 1);
    const VX_COLUMN_DEF& d = s->row.columns[i];
    if (d.zyl_type != type)
        return VX_WRONG_COLUMN_TYPE;
    // A bound column takes its value from the caller's variable at each execute, so a stored value
    // would compete with it. zyl_impl_stream_bind_input_column refuses the opposite order in the
    // same way.
    if (s->bindings[i].state == CLSTREAM_VARIABLE_BOUND)
        return VX_BIND_TYPE_MISMATCH;
    // System row ids are assigned by stream_assign_row_id and cannot be set by the caller,
    // whatever the operation.
    if (d.row_id_type == VX_REGISTRATION_ROW_ID_COLUMN_TYPE_ZYL)
        return VX_COLUMN_NOT_MODIFIABLE;
    return i;
}

// The column's storage owns its blob buffer, which must be null or come from malloc. Pointer and
// length are cleared after the free, so calling this twice for a column does no harm.
void free_blob_copy(VX_STREAM s, int16_t i)
{
    auto* blob = static_cast<VX_BLOB_INFO*>(s->row.value_storage[i]);
    std::free(blob->blob_buffer);
    blob->blob_buffer = nullptr;
    blob->blob_length = 0;
}

// Marks column i as set once: with a value or NULL.
void mark_set(VX_STREAM s, int16_t i, bool present)
{
    // CLSTREAM_VALUE_SET lasts for one sent row; clear_one_shot_values then takes it back. The
    // value pointer is turned to the column's own storage, since an earlier bound row may have
    // left it on a caller's variable.
    s->bindings[i].state = CLSTREAM_VALUE_SET;
    s->row.indicators[i] = present ? kIndicatorValue : kIndicatorNull;
    s->row.values[i] = s->row.value_storage[i];
}

// The start of a setter: validate and lock, the shared checks; the 0-based column in *col.
// 0 with the lock held, else the code with nothing held.
int32_t begin_set(VX_STREAM s, int16_t column, int32_t type, int16_t* col)
{
    // After success the setter holds the lock and must leave by VXS_stream_return on each path. On
    // failure that has already been done, so the setter returns the code directly.
    const int32_t rc = stream_call_begin(s);
    if (rc != 0)
        return rc;
    const int32_t i = stream_set_column_value(s, column, type);
    if (i < 0)
        return VXS_stream_return(s, i);
    *col = static_cast<int16_t>(i);
    return 0;
}

// Body of the setters for values of fixed size. The type test in begin_set ties `bytes` to the
// storage of the column, so the two arguments must always match. A null value stores no bytes and
// only marks the column NULL.
int32_t set_fixed(VX_STREAM s, int16_t column, const void* value, int32_t type, size_t bytes)
{
    int16_t col = 0;
    const int32_t rc = begin_set(s, column, type, &col);
    if (rc != 0)
        return rc;
    if (value != nullptr)
        std::memcpy(s->row.value_storage[col], value, bytes);
    mark_set(s, col, value != nullptr);
    return VXS_stream_return(s, 0);
}

// Tests a caller's blob before it is copied or sent. A null buffer is refused even with length 0;
// a non-null buffer of length 0 passes, and the callers turn it into NULL. The upper limit is the
// connection's max_blob_size, which itself is still allowed.
int32_t check_blob(VX_STREAM s, const VX_BLOB_INFO* blob)
{
    if (blob->blob_buffer == nullptr || blob->blob_length < 0)
        return VX_INVALID_COLUMN_VALUE;
    if (blob->blob_length > s->connection->max_blob_size)
        return VX_MAX_BLOB_SIZE_EXCEEDED;
    return 0;
}

// -----------------------------------------------------------------------------------------
// Sending rows
// -----------------------------------------------------------------------------------------

int32_t stream_assign_row_id(VX_STREAM s, int16_t i)
{
    // Ids are drawn from a range that the server grants, so most rows need no exchange of their
    // own. With first 501 and count 100, this row gets 501, leaving next_id 502 and ids_left 99;
    // the server is asked again when ids_left is 0.
    CHANLSYS* ch = s->connection->channel;
    // This exchange happens while the row is being prepared, before its own command is written, so
    // the two cannot mix on the channel.
    if (s->ids_left == 0) {
        if (VXS_srvr_command(ch, kRowIdsGetRange) != 0 ||
            CH_write_long(ch, s->registration_id) != 0)
            return VX_NETWORK_IO_ERROR;
        const int32_t rc = clnt_read_code(ch);
        if (rc != 0)
            return rc;
        uint32_t first = 0;
        int32_t count = 0;
        if (CH_read_ulong(ch, &first) != 0 || CH_read_long(ch, &count) != 0)
            return VX_NETWORK_IO_ERROR;
        // An empty range or a first id of 0 cannot be used. Id 0 also has a meaning of its own
        // here: next_id 0 tells zyl_impl_stream_last_inserted_row_id that no range has been
        // fetched.
        if (count <= 0 || first == 0)
            return VX_NETWORK_IO_ERROR;
        s->next_id = first;
        s->ids_left = count;
    }
    void* storage = s->row.value_storage[i];
    // The id is stored in the width of the column, since the row is later sent from this storage
    // according to its column type.
    if (s->row.columns[i].zyl_type == VX_SMALLINT_TYPE) {
        if (s->next_id > static_cast<uint32_t>(INT16_MAX))
            return VX_INVALID_PARAM_VALUE; // a 16-bit row-id column cannot hold the id
        const auto id16 = static_cast<int16_t>(s->next_id);
        std::memcpy(storage, &id16, sizeof id16);
    } else {
        const auto id32 = static_cast<int32_t>(s->next_id);
        std::memcpy(storage, &id32, sizeof id32);
    }
    // Marked like a value set by the caller, so it is used for this row only and cleared once the
    // row is sent.
    mark_set(s, i, true);
    ++s->next_id;
    --s->ids_left;
    return 0;
}

// True only for inserts. In an update the same column gets no new id and must have a value or a
// binding like the others.
bool is_system_rowid(VX_STREAM s, int16_t i)
{
    return s->operation == STREAM_INSERT_ROW &&
           s->row.columns[i].row_id_type == VX_REGISTRATION_ROW_ID_COLUMN_TYPE_ZYL;
}

// A bound variable's value for the row about to be sent.
int32_t take_bound_value(VX_STREAM s, int16_t i)
{
    // Data and indicator are read through the caller's pointers at this moment, so both must still
    // be valid at each execute, not just at the bind.
    const CLSTREAM_BINDING& b = s->bindings[i];
    const int16_t indicator = *b.indicator;
    if (indicator != kIndicatorNull && indicator != kIndicatorValue)
        return VX_INVALID_INDICATOR_VALUE;
    // Storage is the default target. It is replaced by the caller's pointer at the end, and only
    // if the value passes its checks.
    s->row.indicators[i] = indicator;
    s->row.values[i] = s->row.value_storage[i];
    // NULL for a system row id in an insert asks for a generated id. Any other column is simply
    // sent as NULL, and its data pointer is not looked at.
    if (indicator == kIndicatorNull)
        return is_system_rowid(s, i) ? stream_assign_row_id(s, i) : 0;
    if (b.data == nullptr)
        return VX_INVALID_POINTER;
    const VX_COLUMN_DEF& d = s->row.columns[i];
    switch (d.zyl_type) {
    // Shapes are copied and compressed into the column's storage, and that call sets the value
    // pointer itself. Hence the return here: the last lines would point the row at the caller's
    // shape. The column number is passed 1-based.
    case VX_SHAPE_TYPE:
        return VXS_process_input_shape(s, static_cast<int16_t>(i + 1), static_cast<VX_SHAPE>(b.data));
    case VX_STRING_TYPE:
        // Without this test a longer string would reach the row, since bound strings are not
        // copied. For a column of size 5, "abcde" passes and "abcdef" is refused.
        if (static_cast<int32_t>(std::strlen(static_cast<const char*>(b.data))) > d.size)
            return VX_INVALID_COLUMN_VALUE;
        break;
    case VX_RASTER_TYPE: {
        // Only the two operations that change a row by its id may pass a raster value without
        // pixels; the second argument tells the check so.
        const int32_t rc = stream_check_raster_value(
            static_cast<const VX_RASTERATTR*>(b.data),
            s->operation == STREAM_SET_ROW || s->operation == STREAM_UPDATE_ROW);
        if (rc != 0)
            return rc;
        /* the pixels follow an immediate row only: a buffered row would lose them */
        if (s->buffered_write && buffered_operation(s->operation))
            return VX_INVALID_COLUMN_VALUE;
        break;
    }
    case VX_BLOB_TYPE: {
        const auto* blob = static_cast<const VX_BLOB_INFO*>(b.data);
        const int32_t rc = check_blob(s, blob);
        if (rc != 0)
            return rc;
        // An empty blob counts as NULL, just as in zyl_impl_stream_set_blob, so the blob senders
        // never meet a present blob of length 0.
        if (blob->blob_length == 0) {
            s->row.indicators[i] = kIndicatorNull;
            return 0;
        }
        break;
    }
    default:
        break;
    }
    // The row borrows the caller's memory; nothing is copied for these types.
    s->row.values[i] = b.data;
    return 0;
}

// Gives each column its indicator and value pointer for this row and stops at the first that
// fails. It runs before the row's command is written, so a refusal leaves the channel in step. The
// one-shot values are kept in that case, as they are cleared only after a send.
int32_t prepare_row(VX_STREAM s)
{
    for (int16_t i = 0; i < s->row.num_columns; ++i) {
        int32_t rc = 0;
        switch (s->bindings[i].state) {
        case CLSTREAM_VARIABLE_BOUND:
            rc = take_bound_value(s, i);
            break;
        // A column with neither value nor binding stops the row, unless it is a system row id of
        // an insert, which gets its id here.
        case CLSTREAM_UNBOUND:
            rc = is_system_rowid(s, i) ? stream_assign_row_id(s, i) : VX_COLUMN_NOT_BOUND;
            break;
        // Values set once are already in storage with their indicator; only the pointer has to be
        // renewed.
        default:
            s->row.values[i] = s->row.value_storage[i];
            break;
        }
        if (rc != 0)
            return rc;
    }
    // The last column of an update by row id is the one update_row_setup bound to the caller's
    // feature_id. Its value is read anew for each row, so the caller can change the variable
    // between executes, but it must be positive each time.
    if (s->operation == STREAM_UPDATE_ROW && s->row.num_columns > 0) {
        const int16_t last = static_cast<int16_t>(s->row.num_columns - 1);
        int32_t id = 0;
        std::memcpy(&id, s->row.values[last], sizeof id);
        if (id <= 0)
            return VX_INVALID_PARAM_VALUE;
    }
    return 0;
}

// Each present blob from column `from` on as a long length and its segments.
int32_t stream_send_direct_blobs(VX_STREAM s, int16_t from)
{
    CHANLSYS* ch = s->connection->channel;
    for (int16_t i = from; i < s->row.num_columns; ++i) {
        // NULL blobs are skipped without a length or any marker of their own.
        if (s->row.columns[i].zyl_type != VX_BLOB_TYPE || s->row.indicators[i] != kIndicatorValue)
            continue;
        const auto* blob = static_cast<const VX_BLOB_INFO*>(s->row.values[i]);
        // The length has to come before the segments it describes.
        if (CH_write_long(ch, blob->blob_length) != 0)
            return VX_NETWORK_IO_ERROR;
        const int32_t rc = VXS_write_direct_blob(ch, blob);
        if (rc != 0)
            return stream_map_code(rc);
    }
    // Flushed even when no blob was present, so what was written before this call goes out too.
    return CH_flush(ch) == 0 ? 0 : VX_NETWORK_IO_ERROR;
}

// Sends the command, the id, reads the pending code, and on 0 sends the buffer.
int32_t send_row_buffer(VX_STREAM s, int32_t command)
{
    CHANLSYS* ch = s->connection->channel;
    // The buffer may follow only after the pending code has been read as 0. That code tells of
    // rows sent earlier, not of those about to go.
    if (VXS_srvr_command(ch, command) != 0 || CH_write_long(ch, s->id) != 0)
        return VX_NETWORK_IO_ERROR;
    const int32_t pending = clnt_read_code(ch);
    if (pending != 0) {
        SB_reset(s->row_buffer); // the server drops the batch: these rows go too
        return pending;
    }
    const int32_t rc = SB_send_buffer(ch, s->row_buffer);
    // Emptied after a failed send as well, so the same rows are never sent a second time.
    SB_reset(s->row_buffer);
    return rc == 0 ? 0 : VX_NETWORK_IO_ERROR;
}

// Adds the row's blobs to the buffer that already holds the row. When one does not fit, the buffer
// is sent and the rest go directly. With blobs at indexes 1 and 4, if 1 fits and 4 does not, the
// buffer leaves with the row and blob 1, then blob 4 follows by itself.
int32_t put_blobs_into_buffer(VX_STREAM s, int32_t command)
{
    for (int16_t i = 0; i < s->row.num_columns; ++i) {
        if (s->row.columns[i].zyl_type != VX_BLOB_TYPE || s->row.indicators[i] != kIndicatorValue)
            continue;
        const auto* blob = static_cast<const VX_BLOB_INFO*>(s->row.values[i]);
        const int32_t rc =
            SB_put_blob(blob->blob_length, blob->blob_buffer, i, SB_LAST_PIECE, s->row_buffer);
        if (rc == VXS_BUFFER_FULL) {
            // The row itself is in this buffer, so it must go before its remaining blobs. If the
            // server answers a pending code, the buffer has been dropped and the blobs must not be
            // sent.
            const int32_t sent = send_row_buffer(s, command);
            if (sent != 0)
                return sent;
            // Starts at the blob that was refused; the ones before it are already in the buffer
            // just sent.
            const int32_t direct = stream_send_direct_blobs(s, i);
            // A long is read and dropped after a failed direct send; the caller gets the code of
            // the send itself.
            if (direct != 0) {
                int32_t dropped = 0;
                CH_read_long(s->connection->channel, &dropped);
            }
            return direct;
        }
        if (rc != 0)
            return stream_map_code(rc);
    }
    return 0;
}

// Sends a row that SB_put_row will not hold in the buffer. The rows gathered so far go first,
// which keeps the rows in the order of their executes, and this one follows directly with its
// blobs.
int32_t send_out_of_band_buffer(VX_STREAM s, int32_t command)
{
    int32_t rc = send_row_buffer(s, command);
    if (rc != 0)
        return rc;
    rc = VXS_write_out_of_band_row(s->connection->channel, &s->row);
    if (rc == VXS_BLOBS_FOLLOW)
        rc = stream_send_direct_blobs(s, 0);
    return rc == 0 ? 0 : stream_map_code(rc);
}

// Adds one prepared row to the buffer and writes to the channel only when the buffer is full or
// the row cannot be held in it. A result of 0 therefore says that the row was taken, not that the
// server has stored it.
int32_t stream_buffer_put_row(VX_STREAM s, int32_t command)
{
    int32_t rc = SB_put_row(&s->row, 0, s->row_buffer);
    // A full buffer is sent and emptied, then the same row is tried once more. If it does not fit
    // into an empty buffer either, trying again could not help, so the row fails.
    if (rc == VXS_BUFFER_FULL) {
        if ((rc = send_row_buffer(s, command)) != 0)
            return rc;
        rc = SB_put_row(&s->row, 0, s->row_buffer);
        if (rc == VXS_BUFFER_FULL)
            return VX_OPERATION_FAILED;
    }
    // The row is in the buffer at this point, but its blobs are not yet.
    if (rc == VXS_BLOBS_FOLLOW)
        return put_blobs_into_buffer(s, command);
    if (rc == VXS_ROW_OUT_OF_BAND)
        return send_out_of_band_buffer(s, command);
    return stream_map_code(rc);
}

// Sends one row with its command. On 0 the row's final code is still unread on the channel, and
// stream_send_rows reads it; on failure the caller reads nothing more.
int32_t send_immediate(VX_STREAM s, int32_t command)
{
    CHANLSYS* ch = s->connection->channel;
    if (VXS_srvr_command(ch, command) != 0 || CH_write_long(ch, s->id) != 0)
        return VX_NETWORK_IO_ERROR;
    int32_t rc = VXS_write_out_of_band_row(ch, &s->row);
    // The row writer leaves the blobs to its caller, here all of them from the first column on.
    if (rc == VXS_BLOBS_FOLLOW) {
        rc = stream_send_direct_blobs(s, 0);
        if (rc != 0) {
            int32_t dropped = 0;
            CH_read_long(ch, &dropped);
            return rc;
        }
    }
    if (rc != 0)
        return stream_map_code(rc);
    // Without tiles to send, the row is complete and its final code can be read by the caller.
    if (s->operation == STREAM_SSA || !raster_command(command) || !VXS_raster_present(&s->row))
        return 0;
    // The loader reports through this flag whether it has already taken the final code off the
    // channel. Reading it twice would wait for an answer that does not come.
    int32_t final_code_read = 0;
    rc = raster_tile_loader(s, &final_code_read);
    if (rc != 0 && rc != VX_NETWORK_IO_ERROR && !final_code_read) {
        /* the row's final code; a channel out of step has none to give */
        int32_t dropped = 0;
        CH_read_long(ch, &dropped);
    }
    return rc;
}

// Ends the life of values set once: after a send those columns are unbound and need a new value
// for the next row. Bound columns are passed over and keep their binding from row to row. Blob
// copies are freed, while other storage is kept for reuse.
void clear_one_shot_values(VX_STREAM s)
{
    for (int16_t i = 0; i < s->row.num_columns; ++i) {
        if (s->bindings[i].state != CLSTREAM_VALUE_SET)
            continue;
        if (s->row.columns[i].zyl_type == VX_BLOB_TYPE)
            free_blob_copy(s, i);
        s->bindings[i].state = CLSTREAM_UNBOUND;
        s->row.indicators[i] = kIndicatorNull;
    }
}

// Writes the part that the delete by id list and the versioned-row commands share: stream id,
// table, count, then the ids. It reads no answer, so a caller can still add fields of its own.
int32_t send_ids_command(VX_STREAM s, int32_t command, const char* table, const int32_t* ids,
                         int32_t count)
{
    CHANLSYS* ch = s->connection->channel;
    if (VXS_srvr_command(ch, command) != 0 || CH_write_long(ch, s->id) != 0 ||
        CH_write_string(ch, table) != 0 || CH_write_long(ch, count) != 0 ||
        CH_write_fid_array(ch, ids, count) != 0)
        return VX_NETWORK_IO_ERROR;
    return 0;
}

// Checks the whole list before anything is sent, so one id below 1 refuses the command for all of
// them.
int32_t check_id_list(const char* table, const int32_t* ids, int32_t count)
{
    if (table == nullptr || ids == nullptr)
        return VX_INVALID_POINTER;
    if (table[0] == '\0' || std::strlen(table) > kRowTableMax || count <= 0)
        return VX_INVALID_PARAM_VALUE;
    for (int32_t i = 0; i < count; ++i)
        if (ids[i] < 1)
            return VX_INVALID_PARAM_VALUE;
    return 0;
}

// Common course of the four versioned-row commands. `reciprocal` is null for restore and copy,
// which send no such field, and points to the value for the two equivalence commands. The
// operation and status of the stream are left as they were.
int32_t versioned_rows(VX_STREAM s, int32_t command, const char* table, const int32_t* ids,
                       int32_t count, const int16_t* reciprocal)
{
    int32_t rc = stream_call_begin(s);
    if (rc != 0)
        return rc;
    if ((rc = check_id_list(table, ids, count)) != 0)
        return VXS_stream_return(s, rc);
    if (!closed_or_inactive(s))
        return VXS_stream_return(s, VX_STREAM_IN_PROGRESS);
    rc = send_ids_command(s, command, table, ids, count);
    // Written after the ids and before the answer is read, since the field belongs to the request.
    if (rc == 0 && reciprocal != nullptr && CH_write_short(s->connection->channel, *reciprocal) != 0)
        rc = VX_NETWORK_IO_ERROR;
    if (rc == 0)
        rc = clnt_read_code(s->connection->channel);
    return VXS_stream_return(s, rc);
}

// Common end of the deletes; rc is the result of writing the request. The answer is read only if
// the request went out whole. A success changes the operation but not the status, so the stream
// stays free for another command.
int32_t finish_delete(VX_STREAM s, int32_t rc)
{
    if (rc == 0)
        rc = clnt_read_code(s->connection->channel);
    if (rc == 0)
        s->operation = STREAM_DELETE_ROW;
    return VXS_stream_return(s, rc);
}

// The set-up exchange: command, id, the table, and what `write_rest` sends.
template <typename WriteRest>
int32_t setup_exchange(VX_STREAM s, int32_t command, WriteRest write_rest)
{
    // The answer is read only when each part was written. After a failed write the code is
    // returned at once, as the server may still be waiting for the rest of the request.
    CHANLSYS* ch = s->connection->channel;
    int32_t rc = VXS_srvr_command(ch, command);
    if (rc == 0 && CH_write_long(ch, s->id) != 0)
        rc = VX_NETWORK_IO_ERROR;
    if (rc == 0)
        rc = write_rest(ch);
    return rc == 0 ? clnt_read_code(ch) : rc;
}

// Set-up shared by zyl_impl_stream_update_row and zyl_impl_stream_update_ordered, which differ in
// the command and the id list. It keeps the feature_id pointer, not its value: the variable must
// stay valid for the executes, each of which reads the row id from it.
int32_t update_row_setup(VX_STREAM s, int32_t command, const char* table, int32_t* feature_id,
                         const int32_t* ids, int32_t id_count, int32_t num_attributes,
                         const char** columns)
{
    int32_t rc = stream_call_begin(s);
    if (rc != 0)
        return rc;
    if (feature_id == nullptr)
        return VXS_stream_return(s, VX_INVALID_POINTER);
    if ((rc = check_table_and_columns(table, kRowTableMax, num_attributes, columns, true)) != 0)
        return VXS_stream_return(s, rc);
    if (command == kUpdateOrdered && ids == nullptr)
        return VXS_stream_return(s, VX_INVALID_POINTER);
    if (command == kUpdateOrdered && id_count <= 0)
        return VXS_stream_return(s, VX_INVALID_PARAM_VALUE);
    if (!closed_or_inactive(s))
        return VXS_stream_return(s, VX_STREAM_IN_PROGRESS);
    const auto n = static_cast<int16_t>(num_attributes);
    // For the ordered update the count and the ids stand between the table and the column names;
    // the plain update leaves both out.
    rc = setup_exchange(s, command, [&](CHANLSYS* ch) -> int32_t {
        if (CH_write_string(ch, table) != 0)
            return VX_NETWORK_IO_ERROR;
        if (command == kUpdateOrdered &&
            (CH_write_long(ch, id_count) != 0 || CH_write_fid_array(ch, ids, id_count) != 0))
            return VX_NETWORK_IO_ERROR;
        return stream_write_name_list(ch, n, columns);
    });
    if (rc == 0)
        rc = stream_setup_write_columns(s, STREAM_UPDATE_ROW);
    // The binding below uses index num_columns - 1, so an empty description has to be caught
    // first.
    if (rc == 0 && s->row.num_columns < 1)
        rc = VX_NETWORK_IO_ERROR;
    if (rc == 0) {
        // The indicator has to outlive this call because the binding keeps a pointer to it. It
        // always says "value", so the row id cannot be NULL.
        s->rowid_indicator = static_cast<int16_t*>(std::malloc(sizeof(int16_t)));
        if (s->rowid_indicator == nullptr) {
            rc = VX_OUT_OF_CLMEM;
        } else {
            *s->rowid_indicator = kIndicatorValue;
            // Ties the row id column to the caller's variable. It is the last column described,
            // and zyl_impl_stream_bind_input_column leaves it out of its range so that a caller
            // cannot replace this binding.
            s->bindings[s->row.num_columns - 1] =
                CLSTREAM_BINDING{CLSTREAM_VARIABLE_BOUND, feature_id, s->rowid_indicator};
        }
    }
    return VXS_stream_return(s, rc);
}

// The points a shape and, with annotation, its leader and placement carry.
int32_t count_points(const FEATURE_STRUCT* shape, int32_t* flags)
{
    // The flags go both ways: the parts can add z or measures that the shape lacks. A shape of 10
    // points without z, a leader of 3 with z and a placement of 2 give 15 points and kZFlag set.
    int32_t points = shape->numofpts;
    if (shape->anno != nullptr && (*flags & kAnnoFlag) != 0) {
        for (const FEATURE_STRUCT* part : {shape->anno->leader_line, shape->anno->placement}) {
            if (part == nullptr)
                continue;
            points += part->numofpts;
            if (part->z != nullptr)
                *flags |= kZFlag;
            if (part->measures != nullptr)
                *flags |= kMeasureFlag;
        }
    }
    return points;
}

} // namespace

// -----------------------------------------------------------------------------------------
// Shape preparation
// -----------------------------------------------------------------------------------------

int32_t VXS_shape_transfer_flags(const FEATURE_STRUCT* shape)
{
    // The flags come from what the shape holds, not from what the column allows; the caller does
    // that masking. A CAD object of length 0 counts as absent.
    int32_t flags = 0;
    if (shape->z != nullptr)
        flags |= kZFlag;
    if (shape->measures != nullptr)
        flags |= kMeasureFlag;
    if (shape->anno != nullptr)
        flags |= kAnnoFlag;
    if (shape->cad != nullptr && shape->cad->length > 0)
        flags |= kCadFlag;
    return flags;
}

// Makes room in `value` for the shape and its annotation parts. The flags are a copy, so bits
// added by count_points enlarge this allocation only and do not reach the caller's mask.
int32_t VXS_allocate_for_compression(VX_SHAPE shape, int32_t flags, FEATURE_STRUCT* value)
{
    const int32_t points = count_points(shape, &flags);
    return stream_map_code(VXS_comp_feature_alloc(value, points, flags, 0));
}

// Checks the shape, copies it to the column's storage with its annotation and CAD data, and
// compresses the copy; the caller's shape is only read from. The storage is used again for each
// row, so parts the new shape lacks must be emptied. The setter and the bound path both come
// through here. `column` is 1-based.
int32_t VXS_process_input_shape(VX_STREAM s, int16_t column, VX_SHAPE shape)
{
    if (shape == nullptr || !QmsShapeIsActive(shape))
        return VX_INVALID_SHAPE_OBJECT;
    const auto i = static_cast<int16_t>(column - 1);
    // A column without a coordinate reference takes any shape. Otherwise only an answer of exactly
    // 1 counts as equal, so an error code from the comparison refuses the shape too.
    const COORDREF* ref = s->coordrefs != nullptr ? s->coordrefs[i] : nullptr;
    if (ref != nullptr && QmCoordRefIsEqual(shape->coordref, ref) != 1)
        return VX_INCOMPATIBLE_COORDREFS;
    const int32_t column_flags = s->row.eflags != nullptr ? s->row.eflags[i] : 0;
    int32_t rc = 0;
    // Plug-in streams skip this check of the column's flags and later compress with all the flags
    // of the shape.
    if (s->operation != STREAM_SSA &&
        (rc = VXS_verify_allowable_features(nullptr, shape, column_flags)) != 0)
        return rc;
    const int32_t flags = VXS_shape_transfer_flags(shape);
    auto* value = static_cast<FEATURE_STRUCT*>(s->row.value_storage[i]);
    // The room must be made before the copy, because the storage may have been sized for a smaller
    // shape.
    if ((rc = VXS_allocate_for_compression(shape, flags, value)) != 0)
        return rc;
    if ((rc = QmsShapeMemcpy(value, shape)) != 0)
        return VXS_map_shape_error_to_client(rc);
    if (shape->anno != nullptr) {
        if (value->anno == nullptr && (rc = stream_map_code(VXS_anno_create(&value->anno))) != 0)
            return rc;
        if ((rc = stream_map_code(VXS_anno_copy(shape->anno, value->anno))) != 0)
            return rc;
    } else if (value->anno != nullptr) {
        // The annotation object of an earlier row is kept but its text is emptied; otherwise the
        // old text would go with this shape.
        value->anno->text[0] = '\0';
    }
    if ((flags & kCadFlag) != 0) {
        if (value->cad == nullptr && (rc = VX_cad_create(&value->cad)) != 0)
            return rc;
        if ((rc = VXS_cad_allocate_buffer(value->cad, shape->cad->length)) != 0)
            return rc;
        std::memcpy(value->cad->data, shape->cad->data, static_cast<size_t>(shape->cad->length));
        value->cad->length = shape->cad->length;
    } else if (value->cad != nullptr) {
        // Same rule as for the annotation: the buffer stays, and length 0 marks it as holding
        // nothing.
        value->cad->length = 0;
    }
    // Outside plug-in streams, parts the column does not carry are left out of the compression:
    // flags 0x90000 on a column with 0x10000 give the mask 0x10000.
    const int32_t mask = s->operation == STREAM_SSA ? flags : flags & column_flags;
    rc = stream_map_code(VXS_feature_compress(value, mask));
    if (rc == 0) {
        // Set only after all the steps have succeeded, so a failed shape is not marked as present
        // by this call.
        s->row.indicators[i] = kIndicatorValue;
        s->row.values[i] = value;
    }
    return rc;
}

// -----------------------------------------------------------------------------------------
// Rows to the server
// -----------------------------------------------------------------------------------------

int32_t stream_send_rows(VX_STREAM s, int32_t command)
{
    // These two operations take a single execute per set-up. Inserts, updates by row id and
    // plug-in streams may come here again and again.
    if ((s->operation == STREAM_SET_ROW || s->operation == STREAM_UPDATE_TABLE) &&
        s->status == STREAM_EXECUTE)
        return VX_OUT_OF_SEQUENCE;
    int32_t rc = prepare_row(s);
    if (rc != 0)
        return rc;
    // A stream with a file never writes to the channel here, and no server code is read for the
    // row.
    if (s->export_file != nullptr) {
        rc = VXS_stream_write_row_to_file(s);
        clear_one_shot_values(s);
        return rc;
    }
    const bool buffered = s->buffered_write && buffered_operation(s->operation);
    rc = buffered ? stream_buffer_put_row(s, command) : send_immediate(s, command);
    // Values set once are used up by the attempt, whether it succeeded or not, so a caller must
    // set them again before a retry. This comes after the send because the row still points into
    // their storage until then.
    clear_one_shot_values(s);
    // A buffered row has no final code to read; waiting for one would upset the order of the
    // exchange.
    if (rc != 0 || buffered)
        return rc;
    rc = clnt_read_code(s->connection->channel);
    // For an update of one row by its id, no rows updated means that the id does not exist, so the
    // code is made more exact.
    if (s->operation == STREAM_SET_ROW && rc == VX_NO_ROWS_UPDATED)
        rc = VX_ROW_NOT_FOUND;
    return rc;
}

int32_t stream_flush_buffered(VX_STREAM s)
{
    CHANLSYS* ch = s->connection->channel;
    if (VXS_srvr_command(ch, kFlushBufferedWrites) != 0 || CH_write_long(ch, s->id) != 0)
        return VX_NETWORK_IO_ERROR;
    const int32_t pending = clnt_read_code(ch);
    // With the network code there is no exchange left to finish, so the final code is not asked
    // for.
    if (pending == VX_NETWORK_IO_ERROR)
        return pending;
    int32_t rc = 0;
    // The rows are sent only if no earlier failure is pending. In both cases a final code follows
    // and has to be read, or the next command would take it for its own.
    if (pending == 0 && SB_send_buffer(ch, s->row_buffer) != 0)
        rc = VX_NETWORK_IO_ERROR;
    SB_reset(s->row_buffer);
    if (rc != 0)
        return rc;
    const int32_t final_code = clnt_read_code(ch);
    // The final code wins if it is not 0. A pending failure is returned only when the final code
    // is 0, so it cannot be lost behind that success.
    return pending != 0 && final_code == 0 ? pending : final_code;
}

// -----------------------------------------------------------------------------------------
// Set-ups
// -----------------------------------------------------------------------------------------

int32_t stream_check_raster_value(const VX_RASTERATTR* r, int32_t single_row_update)
{
    // A colour map needs its data and exactly one band; a length of 0 means there is none, and the
    // band count is then not tested here.
    if (r->first_word == 0 ||
        (r->colormap_length > 0 && (r->colormap_data == nullptr || r->band_count != 1)))
        return VX_INVALID_COLUMN_VALUE;
    // The one case that may lack a data callback: a row changed by its id, with update_switch set.
    // Then all the size, type and mosaic fields must be 0, so a half-filled description is not
    // mistaken for it.
    if (single_row_update && r->update_switch != 0 && r->data_callback == nullptr)
        return r->block_width == 0 && r->block_height == 0 && r->image_width == 0 &&
                       r->image_height == 0 && r->pixel_type == 0 && r->band_count == 0 &&
                       r->mosaic == 0
                   ? 0
                   : VX_INVALID_COLUMN_VALUE;
    // Block sizes are either both positive, or both 0 with a mosaic. 128 by 128 passes, 0 by 0
    // passes only with mosaic set, and 128 by 0 fails in either case.
    const bool tiles = (r->block_width > 0 && r->block_height > 0) ||
                       (r->mosaic != 0 && r->block_width == 0 && r->block_height == 0);
    if (!tiles || r->data_callback == nullptr || r->image_width <= 0 || r->image_height <= 0 ||
        r->pixel_type <= 0 || r->band_count <= 0)
        return VX_INVALID_COLUMN_VALUE;
    return 0;
}

// Sets up an insert: one exchange names table and columns, then the answer's registration id and
// column descriptions are read in that order. Afterwards the stream waits for values, and each
// execute sends one row.
int32_t zyl_impl_stream_insert_table(VX_STREAM s, const char* table, int32_t num_attributes,
                               const char** columns)
{
    int32_t rc = stream_call_begin(s);
    if (rc != 0)
        return rc;
    if ((rc = check_table_and_columns(table, kInsertTableMax, num_attributes, columns, false)) != 0)
        return VXS_stream_return(s, rc);
    if (!closed_or_inactive(s))
        return VXS_stream_return(s, VX_STREAM_IN_PROGRESS);
    const auto n = static_cast<int16_t>(num_attributes);
    // Ids left from an earlier insert belong to another registration and must not be given to rows
    // of this table.
    s->ids_left = 0;
    s->next_id = 0;
    s->registration_id = 0;
    s->last_raster_id = 0; // a raster loaded by an earlier insert of the stream is not this one's
    rc = setup_exchange(s, kInsertTable, [&](CHANLSYS* ch) -> int32_t {
        if (CH_write_dynamic_string(ch, table) != 0)
            return VX_NETWORK_IO_ERROR;
        return stream_write_name_list(ch, n, columns);
    });
    // With older_protocol the id is not read and stays 0, and zyl_impl_stream_last_inserted_row_id
    // then answers VX_TABLE_NOT_REGISTERED.
    if (rc == 0 && !s->connection->older_protocol &&
        CH_read_long(s->connection->channel, &s->registration_id) != 0)
        rc = VX_NETWORK_IO_ERROR;
    if (rc == 0)
        rc = stream_setup_write_columns(s, STREAM_INSERT_ROW);
    return VXS_stream_return(s, rc);
}

// Sets up an update of the rows chosen by a where clause. The values are given afterwards and go
// out with a single execute, which is always immediate.
int32_t zyl_impl_stream_update_table(VX_STREAM s, const char* table, int32_t num_attributes,
                               const char** columns, const char* where)
{
    int32_t rc = stream_call_begin(s);
    if (rc != 0)
        return rc;
    if ((rc = check_table_and_columns(table, kInsertTableMax, num_attributes, columns, false)) != 0)
        return VXS_stream_return(s, rc);
    if (!closed_or_inactive(s))
        return VXS_stream_return(s, VX_STREAM_IN_PROGRESS);
    const auto n = static_cast<int16_t>(num_attributes);
    rc = setup_exchange(s, kUpdateTable, [&](CHANLSYS* ch) -> int32_t {
        // The clause is a fixed field of the request, so a null pointer is sent as an empty string
        // rather than left out.
        if (CH_write_dynamic_string(ch, table) != 0 || stream_write_name_list(ch, n, columns) != 0 ||
            CH_write_dynamic_string(ch, where != nullptr ? where : "") != 0)
            return VX_NETWORK_IO_ERROR;
        return 0;
    });
    if (rc == 0)
        rc = stream_setup_write_columns(s, STREAM_UPDATE_TABLE);
    return VXS_stream_return(s, rc);
}

// Sets up the update of one row. Unlike zyl_impl_stream_update_row, the id is sent now and by
// value, so it must be positive here and the stream serves one execute only.
int32_t zyl_impl_stream_set_row(VX_STREAM s, const char* table, int32_t feature_id,
                          int32_t num_attributes, const char** columns)
{
    int32_t rc = stream_call_begin(s);
    if (rc != 0)
        return rc;
    if ((rc = check_table_and_columns(table, kRowTableMax, num_attributes, columns, true)) != 0)
        return VXS_stream_return(s, rc);
    if (feature_id <= 0)
        return VXS_stream_return(s, VX_INVALID_PARAM_VALUE);
    if (!closed_or_inactive(s))
        return VXS_stream_return(s, VX_STREAM_IN_PROGRESS);
    const auto n = static_cast<int16_t>(num_attributes);
    rc = setup_exchange(s, kSetRow, [&](CHANLSYS* ch) -> int32_t {
        if (CH_write_string(ch, table) != 0 || CH_write_long(ch, feature_id) != 0)
            return VX_NETWORK_IO_ERROR;
        return stream_write_name_list(ch, n, columns);
    });
    if (rc == 0)
        rc = stream_setup_write_columns(s, STREAM_SET_ROW);
    return VXS_stream_return(s, rc);
}

// The pointer is kept and read at each execute, so one set-up can update many rows by changing the
// variable in between.
int32_t zyl_impl_stream_update_row(VX_STREAM s, const char* table, int32_t* feature_id,
                             int32_t num_attributes, const char** columns)
{
    return update_row_setup(s, kUpdateRow, table, feature_id, nullptr, 0, num_attributes, columns);
}

// As zyl_impl_stream_update_row, but the server also gets the ids in advance. The list is only
// used during this call; each execute still takes its row id from *feature_id.
int32_t zyl_impl_stream_update_ordered(VX_STREAM s, const char* table, int32_t* feature_id,
                                 const int32_t* id_list, int32_t id_count, int32_t num_attributes,
                                 const char** columns)
{
    return update_row_setup(s, kUpdateOrdered, table, feature_id, id_list, id_count,
                            num_attributes, columns);
}

// -----------------------------------------------------------------------------------------
// Values
// -----------------------------------------------------------------------------------------

int32_t zyl_impl_stream_set_smallint(VX_STREAM s, int16_t column, const int16_t* value)
{
    return set_fixed(s, column, value, VX_SMALLINT_TYPE, sizeof(int16_t));
}

int32_t zyl_impl_stream_set_integer(VX_STREAM s, int16_t column, const int32_t* value)
{
    return set_fixed(s, column, value, VX_INTEGER_TYPE, sizeof(int32_t));
}

int32_t zyl_impl_stream_set_float(VX_STREAM s, int16_t column, const float* value)
{
    return set_fixed(s, column, value, VX_FLOAT_TYPE, sizeof(float));
}

int32_t zyl_impl_stream_set_double(VX_STREAM s, int16_t column, const double* value)
{
    return set_fixed(s, column, value, VX_DOUBLE_TYPE, sizeof(double));
}

int32_t zyl_impl_stream_set_date(VX_STREAM s, int16_t column, const struct tm* value)
{
    return set_fixed(s, column, value, VX_DATE_TYPE, sizeof(struct tm));
}

// Stores a copy of the string. A refused one leaves the earlier value and state of the column
// untouched.
int32_t zyl_impl_stream_set_string(VX_STREAM s, int16_t column, const char* value)
{
    int16_t col = 0;
    int32_t rc = begin_set(s, column, VX_STRING_TYPE, &col);
    if (rc != 0)
        return rc;
    if (value != nullptr) {
        const size_t length = std::strlen(value);
        // The size does not count the terminator, but the copy includes it: a column of size 5
        // takes "abcde" and writes 6 bytes, so the storage must hold size + 1.
        if (static_cast<int64_t>(length) > s->row.columns[col].size)
            return VXS_stream_return(s, VX_INVALID_COLUMN_VALUE);
        std::memcpy(s->row.value_storage[col], value, length + 1);
    }
    mark_set(s, col, value != nullptr);
    return VXS_stream_return(s, 0);
}

// Stores a copy of the blob, so the caller may free its own after the call. The copy is owned by
// the column and freed when the next value is set or the row has been sent.
int32_t zyl_impl_stream_set_blob(VX_STREAM s, int16_t column, const VX_BLOB_INFO* value)
{
    int16_t col = 0;
    int32_t rc = begin_set(s, column, VX_BLOB_TYPE, &col);
    if (rc != 0)
        return rc;
    if (value == nullptr) {
        free_blob_copy(s, col);
        mark_set(s, col, false);
        return VXS_stream_return(s, 0);
    }
    // Checked before the old copy is freed, so a refused blob leaves the earlier value in place.
    if ((rc = check_blob(s, value)) != 0)
        return VXS_stream_return(s, rc);
    free_blob_copy(s, col);
    if (value->blob_length > 0) {
        auto* copy = static_cast<char*>(std::malloc(static_cast<size_t>(value->blob_length)));
        if (copy == nullptr)
            return VXS_stream_return(s, VX_OUT_OF_CLMEM);
        std::memcpy(copy, value->blob_buffer, static_cast<size_t>(value->blob_length));
        auto* blob = static_cast<VX_BLOB_INFO*>(s->row.value_storage[col]);
        blob->blob_buffer = copy;
        blob->blob_length = value->blob_length;
    }
    mark_set(s, col, value->blob_length > 0);
    return VXS_stream_return(s, 0);
}

// Copies and compresses the shape at once, so later changes to the caller's object do not reach
// the row. For a bound shape the same work is done at each execute.
int32_t zyl_impl_stream_set_shape(VX_STREAM s, int16_t column, VX_SHAPE value)
{
    int16_t col = 0;
    int32_t rc = begin_set(s, column, VX_SHAPE_TYPE, &col);
    if (rc != 0)
        return rc;
    if (value == nullptr) {
        mark_set(s, col, false);
        return VXS_stream_return(s, 0);
    }
    if ((rc = VXS_process_input_shape(s, column, value)) != 0)
        return VXS_stream_return(s, rc);
    mark_set(s, col, true);
    return VXS_stream_return(s, 0);
}

// Keeps the caller's two pointers; the values behind them are read when a row is prepared. `data`
// may be null as long as the indicator says NULL at each execute. Binding a bound column again
// replaces the pointers, but a column with a value set once is refused until that row has been
// sent.
int32_t zyl_impl_stream_bind_input_column(VX_STREAM s, int16_t column, void* data, int16_t* indicator)
{
    int32_t rc = stream_call_begin(s);
    if (rc != 0)
        return rc;
    const int32_t op = s->operation;
    // For an update by row id the last column is already bound to feature_id and is not offered:
    // with 4 columns described, the caller may bind 1 to 3.
    const int16_t last = s->operation == STREAM_UPDATE_ROW ? static_cast<int16_t>(s->row.num_columns - 1)
                                                           : s->row.num_columns;
    if (indicator == nullptr)
        rc = VX_INVALID_POINTER;
    else if (s->status != STREAM_INITIALIZE && s->status != STREAM_EXECUTE)
        rc = VX_OUT_OF_SEQUENCE;
    else if ((!value_operation(op) && op != STREAM_SSA) || (op == STREAM_SSA && s->ssa_filter) ||
             (s->export_file != nullptr && op != STREAM_INSERT_ROW))
        rc = VX_INVALID_STREAM_OPERATION;
    else if (column < 1 || column > last)
        rc = VX_INVALID_PARAM_VALUE;
    else if (data != nullptr && s->row.columns[column - 1].zyl_type == VX_SHAPE_TYPE &&
             !QmsShapeIsActive(static_cast<VX_SHAPE>(data)))
        rc = VX_INVALID_SHAPE_OBJECT;
    else if (s->bindings[column - 1].state == CLSTREAM_VALUE_SET)
        rc = VX_BIND_TYPE_MISMATCH;
    if (rc == 0)
        s->bindings[column - 1] = CLSTREAM_BINDING{CLSTREAM_VARIABLE_BOUND, data, indicator};
    return VXS_stream_return(s, rc);
}

// Switches between immediate and buffered rows. It is allowed only between the set-up and the
// first execute, so one stream never mixes both ways of sending.
int32_t zyl_impl_stream_set_write_mode(VX_STREAM s, int32_t buffered)
{
    int32_t rc = stream_call_begin(s);
    if (rc != 0)
        return rc;
    if (s->status != STREAM_INITIALIZE)
        return VXS_stream_return(s, VX_OUT_OF_SEQUENCE);
    if (!buffered_operation(s->operation))
        return VXS_stream_return(s, VX_INVALID_STREAM_OPERATION);
    // Any non-zero argument becomes 1, so the comparison with the stored mode holds and the server
    // sees only 0 or 1.
    const int32_t mode = buffered ? 1 : 0;
    if (mode == s->buffered_write)
        return VXS_stream_return(s, 0);
    CHANLSYS* ch = s->connection->channel;
    rc = VXS_srvr_command(ch, kSetWriteMode);
    if (rc == 0 && (CH_write_long(ch, s->id) != 0 || CH_write_long(ch, mode) != 0))
        rc = VX_NETWORK_IO_ERROR;
    if (rc == 0)
        rc = clnt_read_code(ch);
    // The client changes its mode only after the server has agreed; otherwise the two would expect
    // different exchanges for the next row.
    if (rc == 0)
        s->buffered_write = mode;
    return VXS_stream_return(s, rc);
}

// Sends the rows still buffered and returns the first failure known for them. In buffered mode
// this is where a caller learns of failures that the executes could not report.
int32_t zyl_impl_stream_flush_buffered_writes(VX_STREAM s)
{
    int32_t rc = stream_call_begin(s);
    if (rc != 0)
        return rc;
    if (!buffered_operation(s->operation) || !s->buffered_write)
        return VXS_stream_return(s, VX_INVALID_STREAM_OPERATION);
    // No row has been executed yet, so there is nothing to send and no exchange is made.
    if (s->status == STREAM_INITIALIZE)
        return VXS_stream_return(s, 0);
    if (s->status != STREAM_EXECUTE)
        return VXS_stream_return(s, VX_OUT_OF_SEQUENCE);
    return VXS_stream_return(s, stream_flush_buffered(s));
}

// Answers from the client's own counter without asking the server: the next id minus 1. After ids
// 501 and 502 have been given out, next_id is 503 and the answer is 502. In buffered mode that row
// may still be in the buffer.
int32_t zyl_impl_stream_last_inserted_row_id(VX_STREAM s, int32_t* last_row_id)
{
    int32_t rc = stream_call_begin(s);
    if (rc != 0)
        return rc;
    if (last_row_id == nullptr)
        return VXS_stream_return(s, VX_INVALID_POINTER);
    if (s->status != STREAM_INITIALIZE && s->status != STREAM_EXECUTE)
        return VXS_stream_return(s, VX_OUT_OF_SEQUENCE);
    if (s->operation != STREAM_INSERT_ROW)
        return VXS_stream_return(s, VX_INVALID_STREAM_OPERATION);
    if (s->registration_id == 0)
        return VXS_stream_return(s, VX_TABLE_NOT_REGISTERED);
    bool system_rowid = false;
    // The id is known only if the system row id is among the columns of this insert, since only
    // then does the client assign it.
    for (int16_t i = 0; i < s->row.num_columns; ++i)
        system_rowid |= s->row.columns[i].row_id_type == VX_REGISTRATION_ROW_ID_COLUMN_TYPE_ZYL;
    if (!system_rowid)
        return VXS_stream_return(s, VX_NO_ZYL_ROW_ID_COLUMN);
    // Set to 0 by the set-up, so this means that no row has been given an id since then.
    if (s->next_id == 0)
        return VXS_stream_return(s, VX_OUT_OF_SEQUENCE);
    *last_row_id = static_cast<int32_t>(s->next_id - 1);
    return VXS_stream_return(s, 0);
}

// -----------------------------------------------------------------------------------------
// Single commands
// -----------------------------------------------------------------------------------------

int32_t zyl_impl_stream_delete_row(VX_STREAM s, const char* table, int32_t feature_id)
{
    int32_t rc = stream_call_begin(s);
    if (rc != 0)
        return rc;
    // The id is looked at only if the table name passed, so a bad name decides the code when both
    // are wrong.
    if ((rc = check_row_table(table)) == 0 && feature_id <= 0)
        rc = VX_INVALID_PARAM_VALUE;
    if (rc != 0)
        return VXS_stream_return(s, rc);
    if (!closed_or_inactive(s))
        return VXS_stream_return(s, VX_STREAM_IN_PROGRESS);
    CHANLSYS* ch = s->connection->channel;
    rc = VXS_srvr_command(ch, kDeleteRow);
    if (rc == 0 && (CH_write_long(ch, s->id) != 0 || CH_write_string(ch, table) != 0 ||
                    CH_write_long(ch, feature_id) != 0))
        rc = VX_NETWORK_IO_ERROR;
    return finish_delete(s, rc);
}

// Deletes the rows that a where clause selects, in one exchange and without column set-up. The
// table goes as a plain string, the clause as a dynamic one.
int32_t zyl_impl_stream_delete_from_table(VX_STREAM s, const char* table, const char* where_clause)
{
    int32_t rc = stream_call_begin(s);
    if (rc != 0)
        return rc;
    if ((rc = check_row_table(table)) != 0)
        return VXS_stream_return(s, rc);
    if (!closed_or_inactive(s))
        return VXS_stream_return(s, VX_STREAM_IN_PROGRESS);
    CHANLSYS* ch = s->connection->channel;
    rc = VXS_srvr_command(ch, kStreamDeleteWhere);
    if (rc == 0 && (CH_write_long(ch, s->id) != 0 || CH_write_string(ch, table) != 0 ||
                    CH_write_dynamic_string(ch, where_clause) != 0))
        rc = VX_NETWORK_IO_ERROR;
    return finish_delete(s, rc);
}

// Deletes the listed rows in a single exchange. Only the pointer and the count are tested here,
// not the ids one by one as check_id_list does for the versioned-row commands.
int32_t zyl_impl_stream_delete_by_id_list(VX_STREAM s, const char* table, const int32_t* id_list,
                                    int32_t id_count)
{
    int32_t rc = stream_call_begin(s);
    if (rc != 0)
        return rc;
    if ((rc = check_row_table(table)) == 0) {
        if (id_list == nullptr)
            rc = VX_INVALID_POINTER;
        else if (id_count <= 0)
            rc = VX_INVALID_PARAM_VALUE;
    }
    if (rc != 0)
        return VXS_stream_return(s, rc);
    if (!closed_or_inactive(s))
        return VXS_stream_return(s, VX_STREAM_IN_PROGRESS);
    return finish_delete(s, send_ids_command(s, kStreamDeleteByIds, table, id_list, id_count));
}

int32_t zyl_impl_stream_restore_rows(VX_STREAM s, const char* table, const int32_t* ids, int32_t count)
{
    return versioned_rows(s, kStreamRestoreRows, table, ids, count, nullptr);
}

int32_t zyl_impl_stream_copy_state_rows(VX_STREAM s, const char* table, const int32_t* ids,
                                  int32_t count)
{
    return versioned_rows(s, kStreamCopyStateRows, table, ids, count, nullptr);
}

// The address of the parameter is passed on so that versioned_rows can tell a value of 0 from a
// command without this field.
int32_t zyl_impl_stream_equivalence_rows(VX_STREAM s, const char* table, const int32_t* ids,
                                   int32_t count, int16_t reciprocal)
{
    return versioned_rows(s, kStreamEquivalenceRows, table, ids, count, &reciprocal);
}

int32_t zyl_impl_stream_unequivalence_rows(VX_STREAM s, const char* table, const int32_t* ids,
                                     int32_t count, int16_t reciprocal)
{
    return versioned_rows(s, kStreamUnequivalenceRows, table, ids, count, &reciprocal);
}

// A single exchange without a test of the stream's status or operation, and neither is changed. An
// empty name answers VX_LAYER_NOT_FOUND, not the parameter code used elsewhere.
int32_t VX_stream_update_sdodim_table(VX_STREAM s, const char* table)
{
    int32_t rc = VXS_stream_ok(s);
    if (rc != 0)
        return rc;
    VXS_clear_connection_error(s->connection);
    if (table == nullptr)
        return VXS_stream_return(s, VX_INVALID_POINTER);
    if (table[0] == '\0')
        return VXS_stream_return(s, VX_LAYER_NOT_FOUND);
    CHANLSYS* ch = s->connection->channel;
    rc = VXS_srvr_command(ch, kUpdateSdoDimTable);
    if (rc == 0 && (CH_write_long(ch, s->id) != 0 || CH_write_dynamic_string(ch, table) != 0))
        rc = VX_NETWORK_IO_ERROR;
    if (rc == 0)
        rc = clnt_read_code(ch);
    return VXS_stream_return(s, rc);
}
