/*
 * server/svr_entrypts_write.cpp
 *    Entry points of the stream write commands: InsertTable, ExecuteInsertTable, UpdateTable,
 *    ExecuteUpdateTable, DeleteRow,
 *    SetWriteMode, FlushBufferedWrites, StreamSetState, StreamDeleteByIds, StreamDeleteWhere.
 *
 * INTERFACE ROUTINES
 *    SV_insert_table, SV_execute_insert_table, SV_update_table, SV_execute_update_table,
 *    SV_update_row, SV_execute_update_row,
 *    SV_delete_row, SV_set_write_mode,
 *    SV_flush_buffered_writes, SV_stream_set_state, SV_stream_delete_by_ids,
 *    SV_stream_delete_where
 */
#include "server/svr_entrypts_write.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "db/sqlserver/dbinstance_io.h"
#include "server/svr_buf.h"
#include "server/svr_connection.h"
#include "server/svr_entrypts.h"
#include "server/svr_insert.h"
#include "server/svr_registry.h"
#include "server/svr_stream_state.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kSystemRowIds = 0x2;
constexpr size_t kTableName = 260; /* [database.][owner.]table */

int32_t reply(SVR_CONNECTION* conn, int32_t rc)
{
    S_write_return_code(conn, rc);
    return rc;
}

struct FreeText {
    void operator()(char* p) const { std::free(p); }
};
using Text = std::unique_ptr<char, FreeText>;

int32_t read_dynamic(SVR_CONNECTION* conn, Text* out)
{
    char* text = nullptr;
    const int32_t rc = CH_read_dynamic_string(conn->channel, &text);
    out->reset(text);
    return rc;
}

// A table name and n column names, each a dynamic string.
struct TableColumns {
    Text table;
    std::vector<Text> columns;
    std::vector<char*> pointers;
};

int32_t read_table_columns(SVR_CONNECTION* conn, TableColumns* out)
{
    int32_t rc = read_dynamic(conn, &out->table);
    int16_t n = 0;
    if (rc == 0)
        rc = CH_read_short(conn->channel, &n);
    if (rc == 0 && n < 0)
        rc = VX_NETWORK_IO_ERROR;
    for (int16_t i = 0; rc == 0 && i < n; ++i) {
        out->columns.emplace_back();
        rc = read_dynamic(conn, &out->columns.back());
    }
    if (rc != 0)
        return rc;
    for (Text& t : out->columns)
        out->pointers.push_back(t.get());
    return 0;
}

int32_t read_table_string(SVR_CONNECTION* conn, char* table)
{
    return CH_read_string(conn->channel, table, kTableName);
}

// A long count and a fid array; ids that cannot be allocated are still read, one at a time.
int32_t read_id_list(SVR_CONNECTION* conn, std::vector<int32_t>* ids, bool* no_memory)
{
    int32_t count = 0;
    int32_t rc = CH_read_long(conn->channel, &count);
    if (rc != 0)
        return rc;
    if (count < 0)
        return VX_NETWORK_IO_ERROR;
    *no_memory = false;
    try {
        ids->resize(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        *no_memory = true;
    }
    if (!*no_memory)
        return count > 0 ? CH_read_fid_array(conn->channel, ids->data(), count) : 0;
    for (int32_t i = 0; rc == 0 && i < count; ++i) {
        int32_t id = 0;
        rc = CH_read_fid_array(conn->channel, &id, 1);
    }
    return rc;
}

// Stream look-up of a set-up command: found and its errors cleared, or the code answered.
SVR_STREAM* setup_stream(SVR_CONNECTION* conn, int32_t id, int32_t* rc)
{
    SVR_STREAM* s = nullptr;
    *rc = S_stream_find(id, conn, &s);
    if (*rc != 0)
        return nullptr;
    S_stream_clear_error(s);
    return s;
}

// The prologue of a write command once its arguments are read: the read-only rule, the
// stream found with its errors cleared, the user transaction's failure mark.
SVR_STREAM* writer_stream(SVR_CONNECTION* conn, int32_t id, int32_t* rc)
{
    if (conn->read_only) {
        *rc = conn->read_only_code;
        return nullptr;
    }
    SVR_STREAM* s = setup_stream(conn, id, rc);
    if (s != nullptr && (*rc = svr_write_allowed(conn)) != 0)
        return nullptr;
    return s;
}

bool names_column(SVR_CONNECTION* conn, const TableColumns& tc, const char* column)
{
    const bool exact = DB_dbms_is_case_sensitive(conn->ctx) != 0;
    for (const Text& t : tc.columns) {
        if (exact ? std::strcmp(t.get(), column) == 0 : strcasecmp(t.get(), column) == 0)
            return true;
    }
    return false;
}

// The reply of a write set-up after its code: the column set, the raster column's id and each
// shape column's layer.
int32_t write_columns_reply(SVR_CONNECTION* conn, const SVR_STREAM* s)
{
    CHANLSYS* ch = conn->channel;
    if (CH_write_column_def(ch, s->row.num_columns, s->row.columns) != 0 ||
        S_write_raster_column_id(ch, s) != 0)
        return VX_NETWORK_IO_ERROR;
    for (int16_t i = 0; i < s->row.num_columns; ++i) {
        if (s->row.columns[i].zyl_type != VX_SHAPE_TYPE)
            continue;
        const LAYER* layer = s->column_layers != nullptr ? s->column_layers[i] : nullptr;
        COORDREF empty{};
        if (CH_write_long(ch, layer != nullptr ? static_cast<int32_t>(layer->eflags) : 0) != 0 ||
            CH_write_coordref(ch, layer != nullptr && layer->coordref != nullptr ? layer->coordref
                                                                                 : &empty) != 0)
            return VX_NETWORK_IO_ERROR;
    }
    return 0;
}

// A row of a failed user transaction: read to keep the channel in step, and refused.
int32_t refuse_row(SVR_CONNECTION* conn, SVR_STREAM* s, int32_t rc)
{
    int32_t blobs_read = 0;
    S_read_write_row(conn->channel, s, &blobs_read);
    S_free_blob_values(&s->row);
    return reply(conn, rc);
}

// The end of an update set-up: the layers' feature-id generators, then the code and, on
// success, the column set.
int32_t finish_update_setup(SVR_CONNECTION* conn, SVR_STREAM* s, int32_t rc)
{
    if (rc == 0)
        rc = S_stream_init_layer_fids(conn, s);
    s->query_set = 1;
    if (rc != 0) {
        s->write_setup = SVR_SETUP_NONE;
        return reply(conn, rc);
    }
    if (S_write_return_code(conn, 0) != 0)
        return VX_NETWORK_IO_ERROR;
    return write_columns_reply(conn, s);
}

// An execute command that cannot read its row: answered, and the server ends when an
// unbuffered row's bytes follow.
int32_t refuse_execute(SVR_CONNECTION* conn, const SVR_STREAM* s, int32_t rc)
{
    S_write_return_code(conn, rc);
    if (s == nullptr || s->write_mode != 1) {
        svr_rollback_open_transaction(conn);
        SV_shutdown(conn);
    }
    return rc;
}

// The stream of an execute command, set up as `setup`; null when refused (answered, *rc the
// code). A wrong set-up of a buffered stream leaves the server running when `buffered_rows`:
// no row bytes follow a buffered command.
SVR_STREAM* execute_stream(SVR_CONNECTION* conn, int32_t setup, bool buffered_rows, int32_t* rc)
{
    int32_t id = 0;
    if ((*rc = svr_read_long_argument(conn, &id)) != 0)
        return nullptr;
    SVR_STREAM* s = nullptr;
    if ((*rc = S_stream_find(id, conn, &s)) != 0) {
        refuse_execute(conn, nullptr, *rc);
        return nullptr;
    }
    if (s->write_setup != setup) {
        *rc = refuse_execute(conn, buffered_rows ? s : nullptr, VX_INVALID_STREAM_OPERATION);
        return nullptr;
    }
    return s;
}

}  // namespace

int32_t SV_insert_table(SVR_CONNECTION* conn)
{
    int32_t id = 0;
    int32_t rc = svr_read_long_argument(conn, &id);
    if (rc != 0)
        return rc;
    TableColumns tc;
    if ((rc = read_table_columns(conn, &tc)) != 0)
        return S_argument_failed(conn, rc);
    SVR_STREAM* s = writer_stream(conn, id, &rc);
    if (s == nullptr)
        return reply(conn, rc);
    s->write_setup = SVR_SETUP_NONE;
    REGISTRATION& reg = s->registration;
    if (S_registration_get_info(conn->registry, tc.table.get(), &reg) != 0)
        reg = REGISTRATION{};
    if (reg.registration_id != 0 && (reg.object_flags & kSystemRowIds) != 0 &&
        !names_column(conn, tc, reg.rowid_column))
        tc.pointers.push_back(reg.rowid_column);
    const auto n = static_cast<int16_t>(tc.pointers.size());
    rc = S_stream_insert_table(s, tc.table.get(), n, tc.pointers.data());
    if (rc == 0)
        rc = S_stream_init_layer_fids(conn, s);
    s->query_set = 1;
    if (rc != 0) {
        s->write_setup = SVR_SETUP_NONE;
        return reply(conn, rc);
    }
    if (S_write_return_code(conn, 0) != 0 ||
        CH_write_long(conn->channel, s->registration.registration_id) != 0)
        return VX_NETWORK_IO_ERROR;
    return write_columns_reply(conn, s);
}

int32_t SV_execute_insert_table(SVR_CONNECTION* conn)
{
    int32_t rc = 0;
    SVR_STREAM* s = execute_stream(conn, SVR_SETUP_INSERT, true, &rc);
    if (s == nullptr)
        return rc;
    if (s->write_mode == 1) {
        if (s->error.zyl_error == 0)
            s->error.zyl_error = svr_write_allowed(conn);
        return S_execute_insert_buffer(conn->channel, s, 0);
    }
    if ((rc = svr_write_allowed(conn)) != 0)
        return refuse_row(conn, s, rc);
    return reply(conn, S_stream_execute_insert(conn->channel, s));
}

int32_t SV_update_table(SVR_CONNECTION* conn)
{
    int32_t id = 0;
    int32_t rc = svr_read_long_argument(conn, &id);
    if (rc != 0)
        return rc;
    TableColumns tc;
    Text where;
    if ((rc = read_table_columns(conn, &tc)) != 0 || (rc = read_dynamic(conn, &where)) != 0)
        return S_argument_failed(conn, rc);
    SVR_STREAM* s = writer_stream(conn, id, &rc);
    if (s == nullptr)
        return reply(conn, rc);
    s->write_setup = SVR_SETUP_NONE;
    const auto n = static_cast<int16_t>(tc.pointers.size());
    rc = S_stream_update_table(s, tc.table.get(), n, tc.pointers.data(), where.get());
    return finish_update_setup(conn, s, rc);
}

int32_t SV_execute_update_table(SVR_CONNECTION* conn)
{
    int32_t rc = 0;
    SVR_STREAM* s = execute_stream(conn, SVR_SETUP_UPDATE_TABLE, false, &rc);
    if (s == nullptr)
        return rc;
    if ((rc = svr_write_allowed(conn)) != 0)
        return refuse_row(conn, s, rc);
    return reply(conn, execute_update_table(conn->channel, s));
}

int32_t SV_update_row(SVR_CONNECTION* conn)
{
    int32_t id = 0;
    int32_t rc = svr_read_long_argument(conn, &id);
    if (rc != 0)
        return rc;
    char table[kTableName] = "";
    int16_t n = 0;
    TableColumns tc;
    if ((rc = read_table_string(conn, table)) != 0 || (rc = CH_read_short(conn->channel, &n)) != 0)
        return S_argument_failed(conn, rc);
    for (int16_t i = 0; rc == 0 && i < n; ++i) {
        tc.columns.emplace_back();
        rc = read_dynamic(conn, &tc.columns.back());
    }
    if (rc != 0 || n < 0)
        return S_argument_failed(conn, rc != 0 ? rc : VX_NETWORK_IO_ERROR);
    for (Text& t : tc.columns)
        tc.pointers.push_back(t.get());
    char addressing[64] = ""; /* the row-id slot the database layer names */
    tc.pointers.push_back(addressing);
    SVR_STREAM* s = writer_stream(conn, id, &rc);
    if (s == nullptr)
        return reply(conn, rc);
    s->write_setup = SVR_SETUP_NONE;
    rc = S_stream_update_row(s, table, static_cast<int16_t>(n + 1), tc.pointers.data());
    return finish_update_setup(conn, s, rc);
}

int32_t SV_execute_update_row(SVR_CONNECTION* conn)
{
    int32_t rc = 0;
    SVR_STREAM* s = execute_stream(conn, SVR_SETUP_UPDATE_ROW, true, &rc);
    if (s == nullptr)
        return rc;
    if (s->write_mode == 1) {
        /* buffered updates by row id are not built: the pending code says so, nothing follows */
        if (s->error.zyl_error == 0)
            s->error.zyl_error = VX_DBMS_NOT_SUPPORTED;
        return CH_write_long(conn->channel, s->error.zyl_error);
    }
    if ((rc = svr_write_allowed(conn)) != 0)
        return refuse_row(conn, s, rc);
    return reply(conn, execute_update_row(conn->channel, s));
}

int32_t SV_delete_row(SVR_CONNECTION* conn)
{
    int32_t id = 0, row_id = 0;
    char table[kTableName] = "";
    int32_t rc = svr_read_long_argument(conn, &id);
    if (rc != 0)
        return rc;
    if ((rc = read_table_string(conn, table)) != 0 ||
        (rc = CH_read_long(conn->channel, &row_id)) != 0)
        return S_argument_failed(conn, rc);
    SVR_STREAM* s = writer_stream(conn, id, &rc);
    if (s == nullptr)
        return reply(conn, rc);
    return reply(conn, S_stream_delete_row(s, table, row_id));
}

int32_t SV_set_write_mode(SVR_CONNECTION* conn)
{
    int32_t id = 0, mode = 0;
    int32_t rc = svr_read_long_argument(conn, &id);
    if (rc != 0 || (rc = svr_read_long_argument(conn, &mode)) != 0)
        return rc;
    if (conn->read_only)
        return reply(conn, conn->read_only_code);
    SVR_STREAM* s = setup_stream(conn, id, &rc);
    if (s == nullptr)
        return reply(conn, rc);
    return reply(conn, S_stream_set_write_mode(s, mode));
}

int32_t SV_flush_buffered_writes(SVR_CONNECTION* conn)
{
    int32_t id = 0;
    int32_t rc = svr_read_long_argument(conn, &id);
    if (rc != 0)
        return rc;
    if (conn->read_only)
        return reply(conn, conn->read_only_code);
    SVR_STREAM* s = nullptr;
    if ((rc = S_stream_find(id, conn, &s)) != 0)
        return reply(conn, rc);
    if (s->error.zyl_error == 0 && s->write_setup == SVR_SETUP_INSERT)
        s->error.zyl_error = svr_write_allowed(conn);
    return reply(conn, S_stream_flush_buffered_writes(conn->channel, s));
}

int32_t SV_stream_set_state(SVR_CONNECTION* conn)
{
    int32_t id = 0, state = 0, difference = 0, type = 0;
    int32_t rc = svr_read_long_argument(conn, &id);
    if (rc != 0 || (rc = svr_read_long_argument(conn, &state)) != 0 ||
        (rc = svr_read_long_argument(conn, &difference)) != 0 ||
        (rc = svr_read_long_argument(conn, &type)) != 0)
        return rc;
    SVR_STREAM* s = setup_stream(conn, id, &rc);
    if (s == nullptr)
        return reply(conn, rc);
    return reply(conn, S_stream_set_state(s, state, difference, type));
}

int32_t SV_stream_delete_by_ids(SVR_CONNECTION* conn)
{
    int32_t id = 0;
    char table[kTableName] = "";
    int32_t rc = svr_read_long_argument(conn, &id);
    if (rc != 0)
        return rc;
    std::vector<int32_t> ids;
    bool no_memory = false;
    if ((rc = read_table_string(conn, table)) != 0 ||
        (rc = read_id_list(conn, &ids, &no_memory)) != 0)
        return S_argument_failed(conn, rc);
    if (no_memory)
        return reply(conn, VX_OUT_OF_SVMEM);
    SVR_STREAM* s = writer_stream(conn, id, &rc);
    if (s == nullptr)
        return reply(conn, rc);
    return reply(conn, S_stream_delete_by_id_list(s, table, ids.data(),
                                                  static_cast<int32_t>(ids.size())));
}

int32_t SV_stream_delete_where(SVR_CONNECTION* conn)
{
    int32_t id = 0;
    char table[kTableName] = "";
    int32_t rc = svr_read_long_argument(conn, &id);
    if (rc != 0)
        return rc;
    Text where;
    if ((rc = read_table_string(conn, table)) != 0 || (rc = read_dynamic(conn, &where)) != 0)
        return S_argument_failed(conn, rc);
    SVR_STREAM* s = writer_stream(conn, id, &rc);
    if (s == nullptr)
        return reply(conn, rc);
    return reply(conn, S_stream_delete_from_table(s, table, where.get()));
}
