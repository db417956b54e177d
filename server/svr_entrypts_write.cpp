/*
 * server/svr_entrypts_write.cpp
 *    Entry points of the stream write commands: InsertTable, ExecuteInsertTable, UpdateTable,
 *    ExecuteUpdateTable, SetRow, UpdateRow, UpdateOrdered, ExecuteUpdateRow, DeleteRow,
 *    SetWriteMode, FlushBufferedWrites, StreamSetState, StreamDeleteByIds, StreamDeleteWhere.
 *
 * INTERFACE ROUTINES
 *    SV_insert_table, SV_execute_insert_table, SV_update_table, SV_execute_update_table,
 *    SV_set_row, SV_update_row, SV_update_ordered, SV_execute_update_row, SV_delete_row,
 *    SV_set_write_mode, SV_flush_buffered_writes, SV_stream_set_state,
 *    SV_stream_delete_by_ids, SV_stream_delete_where
 *
 * NOTES
 *    Every argument of a command is read (SvrArgReader) before any is refused, so a refused
 *    argument leaves the channel at the next command code.
 */
#include "server/svr_entrypts_write.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "db/interface/dbinstance_io.h"
#include "server/svr_args.h"
#include "server/svr_buf.h"
#include "server/svr_connection.h"
#include "server/svr_entrypts.h"
#include "server/svr_insert.h"
#include "server/svr_registry.h"
#include "server/svr_stream_state.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kSystemRowIds = 0x2;
constexpr int32_t kTableName = 260; /* [database.][owner.]table */
constexpr size_t kAddressingSlot = 64; /* the row-id name slot the set-up fills */

struct FreeText {
    void operator()(char* p) const { std::free(p); }
};
using Text = std::unique_ptr<char, FreeText>;

// A dynamic string argument, owned.
void read_text(SvrArgReader* a, Text* out)
{
    char* text = nullptr;
    a->read_dynamic(&text);
    out->reset(text);
}

// A column count and that many dynamic strings, owned; `pointers` the names as the workers take
// them, room left for the slots a command adds.
struct ColumnNames {
    int16_t count = 0;
    char** names = nullptr;
    std::vector<char*> pointers;
    ColumnNames() = default;
    ColumnNames(const ColumnNames&) = delete;
    ColumnNames& operator=(const ColumnNames&) = delete;
    ~ColumnNames() { svr_free_names(count, names); }
};

// An empty name travels as no text: it becomes an empty one of its own.
void read_columns(SvrArgReader* a, ColumnNames* out)
{
    a->read_count(&out->count);
    a->read_names(out->count, &out->names);
    if (out->names == nullptr)
        out->count = 0;
    for (int16_t i = 0; i < out->count; ++i) {
        if (out->names[i] == nullptr && (out->names[i] = strdup("")) == nullptr)
            a->note(VX_OUT_OF_SVMEM);
        out->pointers.push_back(out->names[i]);
    }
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

bool names_column(SVR_CONNECTION* conn, const ColumnNames& cn, const char* column)
{
    const bool exact = DB_dbms_is_case_sensitive(conn->ctx) != 0;
    for (int16_t i = 0; i < cn.count; ++i) {
        const char* name = cn.names[i] != nullptr ? cn.names[i] : "";
        if (exact ? std::strcmp(name, column) == 0 : strcasecmp(name, column) == 0)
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
    return svr_reply(conn, rc);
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
        return svr_reply(conn, rc);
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
    SvrArgReader a{conn};
    int32_t id = 0;
    a.read_long(&id);
    if ((*rc = a.finish()) != 0)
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

// The buffered exchange of an execute command: refused at once (as its pending code) while
// the user transaction is marked failed.
int32_t execute_buffered(SVR_CONNECTION* conn, SVR_STREAM* s,
                         int32_t (*worker)(CHANLSYS*, SVR_STREAM*, int32_t))
{
    if (s->error.zyl_error == 0)
        s->error.zyl_error = svr_write_allowed(conn);
    return worker(conn->channel, s, 0);
}

// An execute command whose rows may be buffered (inserts, updates by row id): the stream its
// set-up prepared, then a buffer in write mode 1, else one row.
int32_t execute_rows(SVR_CONNECTION* conn, int32_t setup,
                     int32_t (*buffered)(CHANLSYS*, SVR_STREAM*, int32_t),
                     int32_t (*one_row)(CHANLSYS*, SVR_STREAM*))
{
    int32_t rc = 0;
    SVR_STREAM* s = execute_stream(conn, setup, true, &rc);
    if (s == nullptr || s->write_mode != 1)
        S_end_carried_autolock(conn); /* only the carrying stream's next buffer keeps it */
    if (s == nullptr)
        return rc;
    if (s->write_mode == 1)
        return execute_buffered(conn, s, buffered);
    if ((rc = svr_write_allowed(conn)) != 0)
        return refuse_row(conn, s, rc);
    return svr_reply(conn, one_row(conn->channel, s));
}

// The arguments of UpdateRow and UpdateOrdered after their ids: the column names and one
// more slot, last, that receives the table's addressing column.
struct RowUpdateArgs {
    int32_t stream = 0;
    char table[kTableName] = "";
    std::vector<int32_t> ids;
    ColumnNames columns;
    char addressing[kAddressingSlot] = "";
};

// UpdateRow and UpdateOrdered (with_ids) once their arguments are read.
int32_t row_update_setup(SVR_CONNECTION* conn, SvrArgReader* a, RowUpdateArgs* args,
                         bool with_ids)
{
    int32_t rc = a->finish();
    if (rc != 0)
        return rc;
    args->columns.pointers.push_back(args->addressing);
    SVR_STREAM* s = writer_stream(conn, args->stream, &rc);
    if (s == nullptr)
        return svr_reply(conn, rc);
    s->write_setup = SVR_SETUP_NONE;
    const auto n = static_cast<int16_t>(args->columns.pointers.size());
    char** names = args->columns.pointers.data();
    rc = with_ids ? S_stream_update_ordered(s, args->table, args->ids.data(),
                                            static_cast<int32_t>(args->ids.size()), n, names)
                  : S_stream_update_row(s, args->table, n, names);
    return finish_update_setup(conn, s, rc);
}

}  // namespace

int32_t SV_insert_table(SVR_CONNECTION* conn)
{
    SvrArgReader a{conn};
    int32_t id = 0;
    Text table;
    ColumnNames cn;
    a.read_long(&id);
    read_text(&a, &table);
    read_columns(&a, &cn);
    int32_t rc = a.finish();
    if (rc != 0)
        return rc;
    SVR_STREAM* s = writer_stream(conn, id, &rc);
    if (s == nullptr)
        return svr_reply(conn, rc);
    s->write_setup = SVR_SETUP_NONE;
    REGISTRATION& reg = s->registration;
    if (S_registration_get_info(conn->registry, table.get(), &reg) != 0)
        reg = REGISTRATION{};
    if (reg.registration_id != 0 && (reg.object_flags & kSystemRowIds) != 0 &&
        !names_column(conn, cn, reg.rowid_column))
        cn.pointers.push_back(reg.rowid_column);
    const auto n = static_cast<int16_t>(cn.pointers.size());
    rc = S_stream_insert_table(s, table.get(), n, cn.pointers.data());
    if (rc == 0)
        rc = S_stream_init_layer_fids(conn, s);
    s->query_set = 1;
    if (rc != 0) {
        s->write_setup = SVR_SETUP_NONE;
        return svr_reply(conn, rc);
    }
    if (S_write_return_code(conn, 0) != 0 ||
        CH_write_long(conn->channel, s->registration.registration_id) != 0)
        return VX_NETWORK_IO_ERROR;
    return write_columns_reply(conn, s);
}

int32_t SV_execute_insert_table(SVR_CONNECTION* conn)
{
    return execute_rows(conn, SVR_SETUP_INSERT, S_execute_insert_buffer, S_stream_execute_insert);
}

int32_t SV_update_table(SVR_CONNECTION* conn)
{
    SvrArgReader a{conn};
    int32_t id = 0;
    Text table, where;
    ColumnNames cn;
    a.read_long(&id);
    read_text(&a, &table);
    read_columns(&a, &cn);
    read_text(&a, &where);
    int32_t rc = a.finish();
    if (rc != 0)
        return rc;
    SVR_STREAM* s = writer_stream(conn, id, &rc);
    if (s == nullptr)
        return svr_reply(conn, rc);
    s->write_setup = SVR_SETUP_NONE;
    const auto n = static_cast<int16_t>(cn.pointers.size());
    rc = S_stream_update_table(s, table.get(), n, cn.pointers.data(), where.get());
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
    return svr_reply(conn, execute_update_table(conn->channel, s));
}

int32_t SV_set_row(SVR_CONNECTION* conn)
{
    SvrArgReader a{conn};
    int32_t id = 0, row_id = 0;
    char table[kTableName] = "";
    ColumnNames cn;
    a.read_long(&id);
    a.read_string(table, kTableName);
    a.read_long(&row_id);
    read_columns(&a, &cn);
    if (row_id < 1)
        a.refuse(VX_INVALID_PARAM_VALUE); /* -1 would take the last name for the row id */
    int32_t rc = a.finish();
    if (rc != 0)
        return rc;
    SVR_STREAM* s = writer_stream(conn, id, &rc);
    if (s == nullptr)
        return svr_reply(conn, rc);
    s->write_setup = SVR_SETUP_NONE;
    const auto n = static_cast<int16_t>(cn.pointers.size());
    rc = S_stream_set_row(s, table, row_id, n, cn.pointers.data());
    return finish_update_setup(conn, s, rc);
}

int32_t SV_update_row(SVR_CONNECTION* conn)
{
    SvrArgReader a{conn};
    RowUpdateArgs args;
    a.read_long(&args.stream);
    a.read_string(args.table, kTableName);
    read_columns(&a, &args.columns);
    return row_update_setup(conn, &a, &args, false);
}

int32_t SV_update_ordered(SVR_CONNECTION* conn)
{
    SvrArgReader a{conn};
    RowUpdateArgs args;
    a.read_long(&args.stream);
    a.read_string(args.table, kTableName);
    a.read_ids(&args.ids);
    read_columns(&a, &args.columns);
    return row_update_setup(conn, &a, &args, true);
}

int32_t SV_execute_update_row(SVR_CONNECTION* conn)
{
    return execute_rows(conn, SVR_SETUP_UPDATE_ROW, S_execute_update_row_buffer,
                        execute_update_row);
}

int32_t SV_delete_row(SVR_CONNECTION* conn)
{
    SvrArgReader a{conn};
    int32_t id = 0, row_id = 0;
    char table[kTableName] = "";
    a.read_long(&id);
    a.read_string(table, kTableName);
    a.read_long(&row_id);
    int32_t rc = a.finish();
    if (rc != 0)
        return rc;
    SVR_STREAM* s = writer_stream(conn, id, &rc);
    if (s == nullptr)
        return svr_reply(conn, rc);
    return svr_reply(conn, S_stream_delete_row(s, table, row_id));
}

int32_t SV_set_write_mode(SVR_CONNECTION* conn)
{
    SvrArgReader a{conn};
    int32_t id = 0, mode = 0;
    a.read_long(&id);
    a.read_long(&mode);
    int32_t rc = a.finish();
    if (rc != 0)
        return rc;
    if (conn->read_only)
        return svr_reply(conn, conn->read_only_code);
    SVR_STREAM* s = setup_stream(conn, id, &rc);
    if (s == nullptr)
        return svr_reply(conn, rc);
    return svr_reply(conn, S_stream_set_write_mode(s, mode));
}

int32_t SV_flush_buffered_writes(SVR_CONNECTION* conn)
{
    SvrArgReader a{conn};
    int32_t id = 0;
    a.read_long(&id);
    int32_t rc = a.finish();
    if (rc != 0)
        return rc;
    if (conn->read_only)
        return svr_reply(conn, conn->read_only_code);
    SVR_STREAM* s = nullptr;
    if ((rc = S_stream_find(id, conn, &s)) != 0)
        return svr_reply(conn, rc);
    const bool buffered_writer = s->write_mode == 1 && (s->write_setup == SVR_SETUP_INSERT ||
                                                        s->write_setup == SVR_SETUP_UPDATE_ROW);
    if (s->error.zyl_error == 0 && buffered_writer)
        s->error.zyl_error = svr_write_allowed(conn);
    return svr_reply(conn, S_stream_flush_buffered_writes(conn->channel, s));
}

int32_t SV_stream_set_state(SVR_CONNECTION* conn)
{
    SvrArgReader a{conn};
    int32_t id = 0, state = 0, difference = 0, type = 0;
    a.read_long(&id);
    a.read_long(&state);
    a.read_long(&difference);
    a.read_long(&type);
    int32_t rc = a.finish();
    if (rc != 0)
        return rc;
    SVR_STREAM* s = setup_stream(conn, id, &rc);
    if (s == nullptr)
        return svr_reply(conn, rc);
    return svr_reply(conn, S_stream_set_state(s, state, difference, type));
}

namespace {

// The arguments of the commands on a table's listed rows: stream id, table, id list and, with
// inverse, its switch. Every one applies the read-only rule (the equivalences write the
// equivalence table too).
template <class Work>
int32_t table_ids_command(SVR_CONNECTION* conn, bool with_inverse, Work work)
{
    SvrArgReader a{conn};
    int32_t id = 0;
    int16_t inverse = 0;
    char table[kTableName] = "";
    std::vector<int32_t> ids;
    a.read_long(&id);
    a.read_string(table, kTableName);
    a.read_ids(&ids);
    if (with_inverse)
        a.read_short(&inverse);
    int32_t rc = a.finish();
    if (rc != 0)
        return rc;
    SVR_STREAM* s = writer_stream(conn, id, &rc);
    if (s == nullptr)
        return svr_reply(conn, rc);
    return svr_reply(conn, work(s, table, ids.data(), static_cast<int32_t>(ids.size()), inverse));
}

}  // namespace

int32_t SV_stream_delete_by_ids(SVR_CONNECTION* conn)
{
    return table_ids_command(
        conn, false, [](SVR_STREAM* s, const char* t, const int32_t* ids, int32_t n, int16_t) {
            return S_stream_delete_by_id_list(s, t, ids, n);
        });
}

int32_t SV_stream_delete_where(SVR_CONNECTION* conn)
{
    SvrArgReader a{conn};
    int32_t id = 0;
    char table[kTableName] = "";
    Text where;
    a.read_long(&id);
    a.read_string(table, kTableName);
    read_text(&a, &where);
    int32_t rc = a.finish();
    if (rc != 0)
        return rc;
    SVR_STREAM* s = writer_stream(conn, id, &rc);
    if (s == nullptr)
        return svr_reply(conn, rc);
    return svr_reply(conn, S_stream_delete_from_table(s, table, where.get()));
}

/* ---- rows between a stream's states (118, 120, 123, 124) ---- */

int32_t SV_stream_copy_state_rows(SVR_CONNECTION* conn)
{
    return table_ids_command(
        conn, false, [](SVR_STREAM* s, const char* t, const int32_t* ids, int32_t n, int16_t) {
            return S_stream_copy_state_rows(s, t, ids, n);
        });
}

int32_t SV_stream_restore_rows(SVR_CONNECTION* conn)
{
    return table_ids_command(
        conn, false, [](SVR_STREAM* s, const char* t, const int32_t* ids, int32_t n, int16_t) {
            return S_stream_restore_rows(s, t, ids, n);
        });
}

int32_t SV_stream_equivalence_rows(SVR_CONNECTION* conn)
{
    return table_ids_command(conn, true, S_stream_equivalence_rows);
}

int32_t SV_stream_unequivalence_rows(SVR_CONNECTION* conn)
{
    return table_ids_command(conn, true, S_stream_unequivalence_rows);
}
