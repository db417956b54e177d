/*
 * server/svr_fetch.cpp
 *    Execution and buffered fetch of server streams; entry points of commands 50 to 52, 54
 *    and 57.
 *
 * INTERFACE ROUTINES
 *    S_stream_execute, S_stream_next_buffer, S_stream_put_blob_segments, S_stream_send_blob,
 *    S_stream_write_out_of_band_row, S_stream_fetch_row, S_stream_send_fetched_row,
 *    SV_execute_sql, SV_execute_spatial_query, SV_next_buffer, SV_send_blob, SV_fetch_row,
 *    S_stream_log_query_ids, S_stream_run_logged_query, S_stream_fetch_all_rows,
 *    svr_fetch_set_fill_hook, svr_fetch_set_logged_row_hook
 */
#include "server/svr_fetch.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/rowtrans.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dblayer_cache.h"
#include "db/interface/dblog_io.h"
#include "db/interface/dblogopen_io.h"
#include "db/interface/dbquery_io.h"
#include "db/interface/dbregtable_io.h"
#include "db/interface/dbsrch_io.h"
#include "db/interface/dbrowlock_io.h"
#include "db/interface/dbtrans_io.h"
#include "db/interface/shared.h"
#include "server/svr_args.h"
#include "server/svr_entrypts.h"
#include "server/svr_registry.h"
#include "server/svr_sql.h"
#include "server/svr_ssa.h"
#include "vx_codes.h"
#include "vx_constants.h"
#include "vx_signals.h"

namespace {

constexpr int32_t kLayerTable = 4;
constexpr int32_t kRowLocking = 0x20;
constexpr int32_t kFetchLocks = 0x1 | 0x8; /* row-locking flags: fetched rows (un)locked */
constexpr uint32_t kLoadOnly = 0x100000;
constexpr int32_t kTableArgumentSize = 260;
constexpr int32_t kLoggedQueryType = 4;
constexpr int32_t kTableLogfile = 2;  // holds row ids
constexpr int32_t kLayerLogfile = 4;  // holds feature ids
constexpr int32_t kLogWrite = 1;

// The database context's extended error into the stream's.
int32_t stream_context_error(SVR_STREAM* s, int32_t rc)
{
    s->error = DB_instance_get_xerr(s->conn->ctx);
    return rc;
}

std::atomic<SVR_FILL_HOOK> fill_hook{nullptr};
std::atomic<SVR_LOGGED_ROW_HOOK> logged_row_hook{nullptr};

void count_read_row(SVR_STREAM* s)
{
    SM_PINFO* p = s->conn->pinfo;
    if (p == nullptr)
        return;
    ++p->rcount;
    SM_pinfo_update(s->conn->shared, p);
}

// The row is fetched but not returned: its id went into the logfile only, or it was locked.
bool kept_back(const SVR_STREAM* s, int32_t row_id)
{
    return (s->auto_log > 0 && s->log_only && row_id > 0) ||
           (s->lock_only && s->operation_mode == 3);
}

int32_t fetch_db_row(SVR_STREAM* s, int32_t* row_id)
{
    *row_id = 0;
    const int32_t rc = DB_stream_fetch_row(s->db_stream, 1, s->row.values, s->row.indicators,
                                           s->row.num_masks > 0 ? s->row.masks : nullptr, row_id);
    if (rc == 0)
        count_read_row(s);
    return rc;
}

int32_t fetch_filter_input(SVR_STREAM* s)
{
    int32_t row_id = 0;
    return fetch_db_row(s, &row_id);
}

// The next row: from the database, from the plug-in (a stream without a query), or from the
// database through the plug-in's filter.
int32_t fetch_next(SVR_STREAM* s, int32_t* row_id)
{
    if (!S_ssa_invoked(s))
        return fetch_db_row(s, row_id);
    *row_id = 0;
    if (s->query_set)
        return S_ssa_filter_next(s, fetch_filter_input);
    const int32_t rc = S_ssa_fetch(s);
    if (rc == 0)
        count_read_row(s);
    return rc;
}

// A row put into the buffer; a plug-in's row after its shape flags and references.
int32_t put_row(SVR_STREAM* s, int32_t waiting)
{
    if (S_ssa_invoked(s)) {
        const int32_t rc = S_ssa_put_row_coordrefs(s, waiting);
        if (rc != 0)
            return rc;
    }
    return SB_put_row(&s->row, waiting, s->row_buffer);
}

// The next segment of a blob column into its value buffer, in place of the one before.
int32_t read_segment(SVR_STREAM* s, int16_t column)
{
    auto* blob = static_cast<VX_BLOB_INFO*>(s->row.values[column]);
    int32_t length = 0;
    const int32_t rc = DB_stream_get_blob_segment(s->db_stream, column, SVR_BLOB_SEGMENT, &length,
                                                  blob->blob_buffer);
    if (rc != 0) {
        svr_stream_copy_db_error(s);
        blob->blob_length = 0;
        return rc;
    }
    blob->blob_length = length;
    return 0;
}

bool is_present_blob(const STREAM_ROW& row, int16_t i)
{
    return row.columns[i].zyl_type == VX_BLOB_TYPE && row.indicators[i] == 2;
}

// Whether the next request is waiting, once the buffer is past a fill threshold (before,
// the fill goes on either way); a request seen stays seen for the rest of the fill.
bool request_waiting(CHANLSYS* channel, const SVR_STREAM* s, bool* seen)
{
    if (*seen)
        return true;
    const STREAM_BUFFER* buffer = s->row_buffer;
    if (SB_get_bytes_used(buffer) <= s->fill_bytes && SB_get_object_count(buffer) < s->fill_rows)
        return false;
    *seen = CH_data_waiting(channel) == 1;
    return *seen;
}

// Fills the row buffer (the read-ahead). The row held in the column set is put first when it
// did not fit into the buffer before (not after an out-of-band buffer or a pending blob).
int32_t load_buffer(CHANLSYS* channel, SVR_STREAM* s, int32_t first_fill)
{
    STREAM_BUFFER* buffer = s->row_buffer;
    bool put_held = !first_fill && !s->pending_row && !SB_is_out_of_band(buffer);
    SB_reset(buffer);
    s->pending_row = 0;
    int32_t rc = 0;
    bool seen = first_fill != 0;
    while (rc == 0) {
        const int32_t waiting = request_waiting(channel, s, &seen) ? 1 : 0;
        int32_t row_id = 0;
        if (!put_held)
            rc = fetch_next(s, &row_id);
        put_held = false;
        if (rc != 0 && SB_is_row_failure(rc)) {
            /* the rows before it go first; its code is the next buffer's status */
            svr_stream_copy_db_error(s);
            svr_log(s->conn, "load_buffer row error %d \n", static_cast<int>(rc));
            s->row_failure = rc;
            s->pending_row = 1; /* the column set holds no row to put again */
            rc = 0;
            break;
        }
        if (rc != 0) {
            SB_set_last_buffer(buffer);
            break;
        }
        if (kept_back(s, row_id))
            continue;
        rc = put_row(s, waiting);
        if (rc == VXS_BLOBS_FOLLOW) {
            rc = S_stream_put_blob_segments(s);
            if (rc == VXS_BUFFER_FULL)
                s->pending_row = 1;
        }
    }
    if (rc == VXS_BUFFER_FULL || rc == VXS_ROW_OUT_OF_BAND)
        rc = 0;
    if (rc != 0 && rc != VX_STREAM_FINISHED) {
        svr_stream_copy_db_error(s);
        SB_set_error(buffer, rc);
        s->fill_error = rc;
        svr_log(s->conn, "load_buffer error %d \n", static_cast<int>(rc));
    }
    if (s->registration.registration_id != 0 && (s->registration.object_flags & kRowLocking)) {
        const int32_t lrc = DB_row_lock_flush(s->db_stream);
        int32_t flags = 0;
        DB_stream_get_rowlocking(s->db_stream, &flags);
        if ((flags & kFetchLocks) != 0)
            DB_trans_def_commit(s->conn->ctx); /* the fetched rows' locks, and the table's
                                                  advisory lock, end with the fill */
        if (lrc != 0) {
            SB_set_error(buffer, lrc);
            s->fill_error = lrc;
            svr_log(s->conn, "load_buffer error %d \n", static_cast<int>(lrc));
            rc = lrc;
        }
    }
    if (SVR_FILL_HOOK hook = fill_hook.load())
        hook(s, first_fill, rc);
    return rc;
}

int32_t allocate_masks(SVR_STREAM* s, bool wanted)
{
    std::free(s->row.masks);
    s->row.masks = nullptr;
    s->row.num_masks = 0;
    if (!wanted || s->num_filters <= 0)
        return 0;
    s->row.masks = static_cast<int32_t*>(std::calloc(static_cast<size_t>(s->num_filters),
                                                     sizeof(int32_t)));
    if (s->row.masks == nullptr)
        return VX_OUT_OF_SVMEM;
    s->row.num_masks = s->num_filters;
    return 0;
}

// The stream named by a command's one argument; null when the read failed or the stream is
// unknown (*rc says which; -107 is answered).
SVR_STREAM* stream_argument(SVR_CONNECTION* conn, int32_t* rc)
{
    int32_t id = 0;
    SVR_STREAM* s = nullptr;
    if ((*rc = CH_read_long(conn->channel, &id)) != 0)
        *rc = S_argument_failed(conn, *rc);
    else if ((*rc = S_stream_find(id, conn, &s)) != 0)
        svr_reply(conn, *rc); /* also the status of a buffer */
    return s;
}

// Commands 50 and 54.
int32_t execute_command(SVR_CONNECTION* conn)
{
    int32_t rc = 0;
    SVR_STREAM* s = stream_argument(conn, &rc);
    if (s == nullptr)
        return rc;
    S_stream_clear_error(s);
    return S_stream_execute(conn->channel, s);
}

}  // namespace

void svr_fetch_set_fill_hook(SVR_FILL_HOOK hook)
{
    fill_hook.store(hook);
}

void svr_fetch_set_logged_row_hook(SVR_LOGGED_ROW_HOOK hook)
{
    logged_row_hook.store(hook);
}

namespace {

// A stream whose rows come from its plug-in: SSA_exec once, the answer, the first fill.
int32_t execute_plugin(CHANLSYS* channel, SVR_STREAM* s)
{
    SVR_CONNECTION* conn = s->conn;
    if (S_ssa_kind(s) != SSA_QUERY_KIND)
        return svr_reply(conn, VX_INVALID_STREAM_OPERATION);
    const int32_t rc = S_ssa_exec(s, 0);
    if (rc != 0 && rc != VX_STREAM_FINISHED)
        return svr_reply(conn, rc);
    s->fill_error = 0;
    s->row_failure = 0;
    s->pending_row = 0;
    if (S_write_return_code(conn, 0) != 0)
        return VX_NETWORK_IO_ERROR;
    return s->row.num_columns > 0 ? load_buffer(channel, s, 1) : 0;
}

}  // namespace

int32_t S_stream_execute(CHANLSYS* channel, SVR_STREAM* s)
{
    SVR_CONNECTION* conn = s->conn;
    if (!s->query_set) /* the rows of a stream without a query come from its plug-in */
        return execute_plugin(channel, s);
    S_ssa_reset_filter(s);
    int32_t rc = allocate_masks(s, s->mask_switch != 0);
    if (rc != 0)
        return svr_reply(conn, rc);
    s->fill_error = 0;
    s->row_failure = 0;
    s->pending_row = 0;
    if (s->empty_result) {
        SB_reset(s->row_buffer);
        SB_set_last_buffer(s->row_buffer);
        DB_reset_search_query(s->db_stream);
    } else if ((rc = DB_stream_execute_query(s->db_stream, s->auto_log, s->log_only,
                                             s->row.values)) != 0) {
        svr_stream_copy_db_error(s);
        return svr_reply(conn, rc);
    }
    if (S_write_return_code(conn, 0) != 0)
        return VX_NETWORK_IO_ERROR;
    if (s->empty_result)
        return 0;
    /* The answer leaves before the first fill, which runs the statement: the client's request
       for the buffer then comes while the database works. The fill writes nothing to the
       channel, so the bytes and their records stay as they were. */
    if (s->row.num_columns > 0)
        return CH_flush(channel) == 0 ? load_buffer(channel, s, 1) : VX_NETWORK_IO_ERROR;
    if ((rc = DB_trans_def_commit(conn->ctx)) != 0)
        svr_stream_copy_db_error(s);
    return rc;
}

int32_t S_stream_fetch_all_rows(SVR_STREAM* s)
{
    SB_reset(s->row_buffer);
    s->pending_row = 0;
    int32_t rc = 0, row_id = 0;
    while ((rc = fetch_next(s, &row_id)) == 0) {
        if (SVR_LOGGED_ROW_HOOK hook = logged_row_hook.load(); hook != nullptr &&
                                                             (rc = hook(s)) != 0)
            break;
    }
    if (rc == VX_STREAM_FINISHED)
        return 0;
    svr_stream_copy_db_error(s);
    SB_set_error(s->row_buffer, rc);
    std::fprintf(stderr, "load_buffer error %d \n", static_cast<int>(rc));
    return rc;
}

int32_t S_stream_run_logged_query(SVR_STREAM* s, int32_t column_count, char** columns,
                                  VX_SQL_CONSTRUCT* construct, LOGFILE* logfile, LAYER* layer,
                                  int32_t descriptor)
{
    VX_QUERYINFO query{};
    std::memcpy(query.tag, "QuE", 4);
    query.num_columns = column_count;
    query.columns = columns;
    query.construct = construct;
    query.query_type = kLoggedQueryType;
    int32_t rc = S_stream_init_query(s, &query, logfile, layer);
    if (rc != 0)
        return rc;
    // The set-up forgets the filters' search envelope: without it the fetch would test every
    // feature of the layer instead of those the spatial index finds. (A query over a logfile
    // reads the logfile's rows: the index search would not restrict them to it.)
    if (s->num_filters > 0 && logfile == nullptr &&
        (rc = DB_stream_set_spatial_constraints(s->db_stream, s->num_filters, s->filters,
                                                s->search_envelope, s->mask_switch)) != 0) {
        svr_stream_copy_db_error(s);
        return rc;
    }
    if ((rc = allocate_masks(s, s->mask_switch != 0)) != 0)
        return rc;
    if (s->empty_result) {
        SB_reset(s->row_buffer);
        SB_set_last_buffer(s->row_buffer);
        return 0;
    }
    if ((rc = DB_stream_execute_query(s->db_stream, descriptor, 1, s->row.values)) != 0) {
        svr_stream_copy_db_error(s);
        return rc;
    }
    return S_stream_fetch_all_rows(s);
}

int32_t S_stream_log_query_ids(SVR_STREAM* s, const char* table, VX_SQL_CONSTRUCT* construct,
                               LOGFILE* logfile, LAYER* layer, char* name)
{
    DB_CONTEXT* ctx = s->conn->ctx;
    int32_t rc = DB_log_make_name(ctx, name);
    if (rc != 0)
        return stream_context_error(s, rc);
    LOGFILE temporary{};
    std::memcpy(temporary.tag, "LoG", 4);
    std::snprintf(temporary.logfile_name, sizeof temporary.logfile_name, "%s", name);
    temporary.flags = kTableLogfile;
    std::snprintf(temporary.table_name, sizeof temporary.table_name, "%s",
                  table[0] != '\0' ? table : construct->tables[0]);
    int32_t descriptor = -1;
    rc = DB_log_open(ctx, &temporary, kLogWrite, &descriptor);
    if (rc == VX_NO_ROW_ID_OR_SPATIAL_COLUMN && layer != nullptr) {
        temporary.flags = kLayerLogfile; // the layer's feature ids stand for the rows
        std::snprintf(temporary.spatial_column, sizeof temporary.spatial_column, "%s",
                      layer->spatial_column);
        rc = DB_log_open(ctx, &temporary, kLogWrite, &descriptor);
    }
    if (rc != 0)
        return stream_context_error(s, rc);
    // One column to select: the layer's spatial column (every column name is checked as an
    // identifier), else the constant 1.
    char one[] = "1";
    char* columns[] = {layer != nullptr ? layer->spatial_column : one};
    rc = S_stream_run_logged_query(s, 1, columns, construct, logfile, layer, descriptor);
    const int32_t closed = DB_log_close(ctx, descriptor);
    if (rc == 0)
        rc = closed;
    if (rc != 0)
        DB_log_delete(ctx, name);
    return rc;
}

int32_t S_stream_put_blob_segments(SVR_STREAM* s)
{
    for (int16_t i = 0; i < s->row.num_columns; ++i) {
        if (!is_present_blob(s->row, i))
            continue;
        auto* blob = static_cast<VX_BLOB_INFO*>(s->row.values[i]);
        int32_t rc = blob->blob_length < 0 ? read_segment(s, i) : 0;
        while (rc == 0) {
            const int32_t kind = blob->blob_length >= SVR_BLOB_SEGMENT ? 2 : SB_LAST_PIECE;
            rc = SB_put_blob(blob->blob_length, blob->blob_buffer, i, kind, s->row_buffer);
            if (rc != 0 || kind == SB_LAST_PIECE)
                break;
            rc = read_segment(s, i);
        }
        if (rc != 0)
            return rc;
    }
    return 0;
}

int32_t S_stream_next_buffer(CHANLSYS* channel, SVR_STREAM* s)
{
    STREAM_BUFFER* buffer = s->row_buffer;
    if (SB_is_empty(buffer) && !SB_is_last(buffer) && !SB_is_out_of_band(buffer) &&
        s->fill_error == 0 && s->row_failure != 0) {
        SB_set_error(buffer, s->row_failure); /* the failed row's turn, after the rows before */
        s->row_failure = 0;
    } else if (SB_is_empty(buffer) && !SB_is_last(buffer) && !SB_is_out_of_band(buffer) &&
               s->fill_error == 0) {
        load_buffer(channel, s, 0);
    }
    S_pinfo_count_buffer(s);
    int32_t rc = SB_send_buffer(channel, buffer);
    if (rc == 0 && SB_is_out_of_band(buffer) && S_ssa_invoked(s))
        rc = S_ssa_write_row_coordrefs(channel, s);
    if (rc == 0 && SB_is_out_of_band(buffer)) {
        const int32_t orc = S_stream_write_out_of_band_row(channel, &s->row);
        if (orc == VXS_BLOBS_FOLLOW)
            s->pending_row = 1;
        else
            rc = orc;
    }
    const bool last = SB_is_last(buffer) != 0;
    if (rc != 0 || last || s->pending_row || s->fill_error != 0) {
        SB_reset(buffer);
        if (s->fill_error != 0 || last) /* nothing is fetched after the end or an error */
            SB_set_last_buffer(buffer);
        return rc;
    }
    return load_buffer(channel, s, 0);
}

int32_t S_stream_send_blob(SVR_STREAM* s, CHANLSYS* channel, int16_t column)
{
    if (column < 0 || column >= s->row.num_columns || s->row.indicators == nullptr ||
        !is_present_blob(s->row, column))
        return 0;
    auto* blob = static_cast<VX_BLOB_INFO*>(s->row.values[column]);
    int32_t total = 0, failed = 0;
    for (;;) {
        if (blob->blob_length < 0)
            failed = read_segment(s, column);
        const int32_t last = failed != 0 || blob->blob_length < SVR_BLOB_SEGMENT;
        if (CH_write_blob_seg(channel, blob->blob_buffer, blob->blob_length, last) != 0)
            return VX_NETWORK_IO_ERROR;
        total += blob->blob_length;
        if (last)
            break;
        blob->blob_length = -1;
    }
    /* a failed segment ends the value with an empty last segment and a blob end of -1 */
    if (CH_write_blob_end(channel, failed != 0 ? -1 : total, 1) != 0 || CH_flush(channel) != 0)
        return VX_NETWORK_IO_ERROR;
    return failed;
}

int32_t S_stream_write_out_of_band_row(CHANLSYS* channel, STREAM_ROW* row)
{
    return VXS_write_out_of_band_row(channel, row);
}

int32_t S_stream_fetch_row(CHANLSYS*, SVR_STREAM* s, const char* table, int32_t row_id,
                           int16_t count, char** columns)
{
    SVR_CONNECTION* conn = s->conn;
    int32_t rc = S_registration_get_info(conn->registry, table, &s->registration);
    auto fail = [s](int32_t code) {
        stream_close(s, 0);
        return code;
    };
    if (rc != 0)
        return fail(rc);
    if ((s->registration.object_flags & kLayerTable) != 0) {
        LAYER* layer = nullptr;
        rc = DB_layer_get_info_by_table_name(conn->ctx, s->db_stream, table, nullptr,
                                             conn->user_name, &layer);
        if (rc != 0) {
            svr_stream_copy_db_error(s);
            return fail(rc);
        }
        if ((layer->eflags & kLoadOnly) != 0)
            return fail(VX_LOAD_ONLY_LAYER);
    }
    char rowid_column[64] = "";
    if ((rc = DB_registered_table_get_row_query_column(conn->ctx, &s->registration,
                                                       rowid_column)) != 0)
        return fail(rc);
    char where[128];
    std::snprintf(where, sizeof where, "where %s = %d", rowid_column, static_cast<int>(row_id));
    char* tables[1] = {const_cast<char*>(table)};
    VX_SQL_CONSTRUCT construct{1, tables, where};
    VX_QUERYINFO q{};
    q.num_columns = count;
    q.columns = columns;
    q.construct = &construct;
    q.query_type = VX_QUERYTYPE_JSFA;
    if ((rc = S_stream_init_query(s, &q, nullptr, nullptr)) != 0 ||
        (rc = allocate_masks(s, true)) != 0)
        return fail(rc);
    rc = DB_stream_execute_query(s->db_stream, s->auto_log, s->log_only, s->row.values);
    int32_t fetched_id = 0;
    if (rc == 0)
        rc = fetch_next(s, &fetched_id);
    if (rc == VX_STREAM_FINISHED)
        return fail(VX_ROW_NOT_FOUND);
    if (rc != 0) {
        svr_stream_copy_db_error(s);
        return fail(rc);
    }
    return 0;
}

int32_t S_stream_send_fetched_row(CHANLSYS* channel, SVR_STREAM* s)
{
    if ((s->auto_log > 0 && s->log_only) || (s->lock_only && s->operation_mode == 3))
        return 0;
    return S_stream_write_out_of_band_row(channel, &s->row);
}

// ---- entry points -------------------------------------------------------------------------------

int32_t SV_execute_sql(SVR_CONNECTION* conn)
{
    return execute_command(conn);
}

int32_t SV_execute_spatial_query(SVR_CONNECTION* conn)
{
    return execute_command(conn);
}

int32_t SV_next_buffer(SVR_CONNECTION* conn)
{
    int32_t rc = 0;
    SVR_STREAM* s = stream_argument(conn, &rc);
    return s != nullptr ? S_stream_next_buffer(conn->channel, s) : rc;
}

int32_t SV_send_blob(SVR_CONNECTION* conn)
{
    int32_t id = 0;
    int16_t column = 0;
    int32_t rc = CH_read_long(conn->channel, &id);
    if (rc == 0)
        rc = CH_read_short(conn->channel, &column);
    if (rc != 0)
        return S_argument_failed(conn, rc);
    SVR_STREAM* s = nullptr;
    if ((rc = S_stream_find(id, conn, &s)) != 0) {
        /* the client reads a value: an empty last segment and a blob end of -1 */
        if (CH_write_blob_seg(conn->channel, "", 0, 1) != 0 ||
            CH_write_blob_end(conn->channel, -1, 1) != 0)
            return VX_NETWORK_IO_ERROR;
        return rc;
    }
    return S_stream_send_blob(s, conn->channel, column);
}

int32_t SV_fetch_row(SVR_CONNECTION* conn)
{
    SvrArgReader args{conn};
    int32_t id = 0, row_id = 0;
    int16_t n = 0;
    char table[kTableArgumentSize] = "";
    char** names = nullptr;
    args.read_long(&id);
    args.read_string(table, sizeof table);
    args.read_long(&row_id);
    args.read_short(&n);
    args.read_names(n, &names);
    int32_t rc = args.finish();
    SVR_STREAM* s = nullptr;
    if (rc == 0 && (rc = S_stream_find(id, conn, &s)) != 0)
        svr_reply(conn, rc);
    if (rc != 0) {
        svr_free_names(n, names);
        return rc;
    }
    rc = S_stream_fetch_row(conn->channel, s, table, row_id, n, names);
    svr_free_names(n, names);
    if (S_write_return_code(conn, rc) != 0)
        return VX_NETWORK_IO_ERROR;
    if (rc != 0)
        return rc;
    if (svr_write_column_answer(conn->channel, s, 0) != 0)
        return VX_NETWORK_IO_ERROR;
    const int32_t orc = S_stream_send_fetched_row(conn->channel, s);
    return orc == VXS_BLOBS_FOLLOW ? 0 : orc;
}
