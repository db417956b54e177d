/*
 * server/svr_buf.cpp
 *    Stream records of a server connection: creation, look-up, close, free, the stream
 *    specification and the stream's extended error.
 *
 * INTERFACE ROUTINES
 *    S_stream_find, S_stream_create, S_stream_set_spec, stream_close, stream_free,
 *    S_stream_free_all, S_stream_get_error, S_stream_clear_error, S_pinfo_count_buffer
 */
#include "server/svr_buf.h"

#include <cstdlib>
#include <cstring>

#include "common/rowtrans.h"
#include "common/stream_spec_fields.h"
#include "db/interface/dbget_layer.h"
#include "db/interface/dbinsert.h"
#include "db/interface/dblayer_io.h"
#include "db/interface/dblogopen_io.h"
#include "db/interface/dbmisc_io.h"
#include "db/interface/dbtrans_io.h"
#include "db/interface/shared.h"
#include "geom/qmgeom.h"
#include "server/svr_connection.h"
#include "server/svr_sql.h"
#include "server/svr_ssa.h"
#include "server/svr_stream_state.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

void clear_error(VX_ERROR* e)
{
    // Only the first byte of each message is cleared; a reader that stops at the terminator sees
    // an empty string.
    e->zyl_error = 0;
    e->ext_error = 0;
    e->err_msg1[0] = '\0';
    e->err_msg2[0] = '\0';
}

// Walks the addresses of the links rather than the records, so an empty list needs no case of its
// own. The new record's next must already be null, as calloc leaves it, because nothing here ends
// the list.
void append_stream(SVR_CONNECTION* conn, SVR_STREAM* stream)
{
    SVR_STREAM** p = &conn->streams;
    while (*p != nullptr)
        p = &(*p)->next;
    *p = stream;
}

void clear_search_envelope(SVR_STREAM* s)
{
    s->search_envelope = ENVELOPE{INT32_MAX, INT32_MAX, 0, 0};
    s->empty_result = 0;
}


void close_query_log(SVR_STREAM* s)
{
    // Handles start at 0, and -1 marks no log. Storing -1 afterwards lets a close followed by a
    // free run this twice without closing the same log again.
    if (s->query_log >= 0)
        DB_log_close(s->conn->ctx, s->query_log);
    s->query_log = -1;
}

// A writer widens its layer's recorded extent to what its rows reached; a failure is only a
// warning of the close.
int32_t widen_layer_extent(SVR_STREAM* s, const char* caller)
{
    // Only insert (1) and update (2) streams can have moved the extent. The test reads
    // operation_mode, so this must run before stream_close sets that to 0.
    if ((s->operation_mode != 1 && s->operation_mode != 2) || s->db_stream == nullptr)
        return 0;
    LAYER layer{};
    if (DB_layer_update_extent(s->db_stream, &layer) != 0)
        return 0;
    int32_t rc = DB_sp_layers_def_update_extent(s->conn->ctx, layer.layer_id, layer.envelope.minx,
                                                layer.envelope.miny, layer.envelope.maxx,
                                                layer.envelope.maxy);
    // Commit and touch each run only when the step before them succeeded, so the shared layer
    // stamp is not touched for an extent that was not committed.
    if (rc == 0)
        rc = DB_trans_def_commit(s->conn->ctx);
    if (rc == 0 && s->conn->shared != nullptr)
        SM_layer_touch(s->conn->shared, 0);
    if (rc == 0)
        return 0;
    std::fprintf(stderr,
                 "WARNING: %s failed to alter layer extent for %d. The layer extent remains "
                 "unchanged. \n",
                 caller, static_cast<int>(layer.layer_id));
    if (rc == VX_DBMS_ERROR) {
        const VX_ERROR e = DB_instance_get_xerr(s->conn->ctx);
        std::fprintf(stderr, "DBMS Error in %s(): %d\n%s\n%s\n", caller,
                     static_cast<int>(e.ext_error), e.err_msg1, e.err_msg2);
    }
    // Whatever code the database gave, the caller sees this single one; the details go to stderr
    // only.
    return VX_LAYER_EXTENT_UPDATE_FAILED;
}

// The rows a buffered writer's database stream still holds are written before it closes.
int32_t end_writes(SVR_STREAM* s, const char* caller)
{
    // write_setup is set back to 0 by svr_stream_free_columns, so this has to run before the
    // column set is freed, or the buffered rows would be skipped.
    if (s->write_mode == 1 && s->db_stream != nullptr && s->write_setup != 0)
        DB_stream_flush_buffered_inserts(s->db_stream);
    return widen_layer_extent(s, caller);
}

// What a stream holds besides its record.
int32_t release_stream(SVR_STREAM* s, const char* caller)
{
    // The plug-in part is told first, while the buffers and the database stream still exist. Its
    // result is reported only if ending the writes succeeded.
    const int32_t closed = S_ssa_stream_closing(s, 1);
    int32_t rc = end_writes(s, caller);
    if (rc == 0)
        rc = closed;
    SB_free(s->row_buffer);
    s->row_buffer = nullptr;
    RB_free(&s->raster_buffer);
    // The database stream goes before the filters and the version filter, since it holds pointers
    // to both. DB_stream_free releases its contents; the block itself is freed separately.
    if (s->db_stream != nullptr) {
        DB_stream_free(s->db_stream);
        std::free(s->db_stream);
        s->db_stream = nullptr;
    }
    svr_stream_free_columns(s);
    S_stream_free_filters(s);
    S_stream_clear_version_filter(s);
    S_stream_clear_state_slots(s);
    close_query_log(s);
    return rc;
}

}  // namespace

// On a miss the out pointer is set to null as well, so a caller never keeps a stale record from an
// earlier look-up.
int32_t S_stream_find(int32_t id, SVR_CONNECTION* conn, SVR_STREAM** out)
{
    for (SVR_STREAM* s = conn->streams; s != nullptr; s = s->next) {
        if (s->id == id) {
            *out = s;
            return 0;
        }
    }
    *out = nullptr;
    return VX_STREAM_NOT_FOUND;
}

int32_t S_stream_create(SVR_CONNECTION* conn, SVR_STREAM** out, int32_t encoding)
{
    *out = nullptr;
    // A max_streams of 0 or less means no limit. With a limit of 5 and 5 open streams the sixth is
    // refused before anything is allocated.
    if (conn->max_streams > 0 && conn->open_streams >= conn->max_streams)
        return VX_MAX_STREAMS_EXCEEDED;
    // Zeroed memory matters: the buffer, filter and column pointers start as null, so a record
    // that is only partly built can still go through stream_free.
    auto* s = static_cast<SVR_STREAM*>(std::calloc(1, sizeof(SVR_STREAM)));
    if (s == nullptr)
        return VX_OUT_OF_SVMEM;
    s->conn = conn;
    char name[32];
    // The name joins the process record's id and the stream id: 12 and 3 give "12_3". Two 32-bit
    // numbers, the underscore and the terminator need at most 24 bytes.
    std::snprintf(name, sizeof name, "%d_%d", static_cast<int>(conn->pinfo_id),
                  static_cast<int>(conn->next_stream_id));
    int32_t rc = DB_stream_init(&s->db_stream, conn->ctx, conn->user_name, name, conn->spec);
    // The record is not linked or counted yet, so freeing the block is enough, and the id stays
    // available for the next attempt.
    if (rc != 0) {
        std::free(s);
        return rc;
    }
    // From here the stream is linked and counted, so a later failure must be undone through
    // stream_free. Its id stays used up even then.
    s->id = conn->next_stream_id++;
    ++conn->open_streams;
    append_stream(conn, s);
    *out = s;
    const VX_STREAM_SPEC& spec = conn->spec;
    rc = SB_init(SB_WRITE, spec.min_size, spec.max_size, spec.min_objects, encoding,
                 &s->row_buffer);
    s->fill_bytes = spec.min_size;
    s->fill_rows = spec.min_objects;
    // Set even when SB_init failed: the zero from calloc would look like an open log with handle
    // 0, and the clean-up below would close it.
    s->query_log = -1;
    s->auto_log = -1;
    clear_search_envelope(s);
    if (rc == 0)
        rc = RB_init(&s->raster_buffer, spec.raster_buffer_size);
    S_stream_follow_default(s);
    if (rc != 0) {
        /* the client gets no id for it: keep no record that nothing could reach */
        stream_free(conn, s->id);
        *out = nullptr;
    }
    return rc;
}

// The specification comes by value, so the merge below changes a private copy and a refused
// request leaves the connection's settings as they were.
int32_t S_stream_set_spec(SVR_CONNECTION* conn, VX_STREAM_SPEC spec)
{
    for (int32_t VX_STREAM_SPEC::*field : kStreamSpecFields) {
        /* 0 keeps the current value, but a pool_size of 0 is itself a setting */
        if (spec.*field == 0 && field != &VX_STREAM_SPEC::pool_size)
            spec.*field = conn->spec.*field;
    }
    for (int32_t VX_STREAM_SPEC::*field : kStreamSpecFields) {
        if (spec.*field < 0)
            return VX_INVALID_PARAM_VALUE;
    }
    // Checked after the merge, so a request naming one limit is held against the stored other one:
    // a max_size of 1024 with a stored min_size of 4096 is refused.
    if (spec.min_size > spec.max_size)
        return VX_INVALID_PARAM_VALUE;
    // The ceiling is the start-up specification, not the current one, so a client that lowered a
    // value can raise it again up to that limit.
    const VX_STREAM_SPEC& top = conn->startup_spec;
    if (spec.max_array_size > top.max_array_size || spec.attribute_bytes > top.attribute_bytes ||
        spec.shape_point_bytes > top.shape_point_bytes || spec.blob_byte > top.blob_byte)
        return VX_STREAM_SPEC_EXCEEDED;
    conn->spec = spec;
    return 0;
}

// Closes the stream but keeps its record and id. Without reset the filters, write mode and state
// slots survive for the next query; with reset they go back to their starting values.
int32_t stream_close(SVR_STREAM* s, int32_t reset)
{
    if (s == nullptr)
        return VX_STREAM_NOT_FOUND;
    const int32_t plugin = S_ssa_stream_closing(s, 0);
    if (s->row_buffer != nullptr)
        SB_reset(s->row_buffer);
    if (s->raster_buffer != nullptr)
        RB_reset(s->raster_buffer);
    s->raster_tile = RASTER_TILE{}; // its data goes with the database stream's query
    // Must come before DB_stream_close, which ends the stream the buffered rows go through, and
    // before the column set and operation_mode are cleared below.
    const int32_t extent = end_writes(s, "stream_close");
    int32_t rc = 0;
    if (s->db_stream != nullptr)
        rc = DB_stream_close(s->db_stream, reset, 0);
    // The first failure in the order database close, extent, plug-in is returned; the clean-up
    // below runs in each case.
    if (rc == 0)
        rc = extent;
    if (rc == 0)
        rc = plugin;
    svr_stream_free_columns(s);
    s->registration.registration_id = 0;
    S_stream_clear_version_filter(s);
    clear_error(&s->error);
    if (reset) {
        S_stream_free_filters(s);
        s->write_mode = 0;
        s->rowlock_flag = 0; /* the database stream forgets its row-locking flags too */
        s->auto_log = -1;
        s->log_only = 0;
        s->lock_only = 0;
        /* a set slot follows the DEFAULT version again, to be loaded at its next use; a
           stream that had no state reads the DEFAULT version only when it next needs one */
        const int32_t had_state = s->state_set, had_difference = s->difference_set;
        S_stream_clear_state_slots(s);
        S_stream_follow_default(s);
        // Resolving is needed only if a slot was set on entry. A stream with a state but no
        // difference gets its state marked set again, while the difference is not marked.
        if (had_state || had_difference)
            S_stream_resolve_default(s);
        if (had_state) {
            s->state.state_id = SVR_DEFAULT_STATE;
            s->state_set = 1;
        }
        if (had_difference) {
            s->difference.state_id = SVR_DEFAULT_STATE;
            s->difference_set = 1;
        }
    }
    s->pending_row = 0;
    close_query_log(s);
    s->query_set = 0;
    // With the mode back at 0, a second close or the final free does not widen the layer extent
    // again.
    s->operation_mode = 0;
    s->rowid_block_current = 0;
    s->rowid_block_large = 0;
    return rc;
}

int32_t stream_free(SVR_CONNECTION* conn, int32_t id)
{
    // p points at the link that leads to the record, so the head and a middle record are unlinked
    // by the same assignment.
    for (SVR_STREAM** p = &conn->streams; *p != nullptr; p = &(*p)->next) {
        SVR_STREAM* s = *p;
        if (s->id != id)
            continue;
        *p = s->next;
        // The record is freed whatever this returns, so an error from the release does not mean
        // that the stream still exists.
        const int32_t rc = release_stream(s, "stream_free");
        std::free(s);
        --conn->open_streams;
        return rc;
    }
    return VX_STREAM_NOT_FOUND;
}

void S_stream_free_all(SVR_CONNECTION* conn)
{
    SVR_STREAM* s = conn->streams;
    conn->streams = nullptr;
    while (s != nullptr) {
        // The link is read before the record is freed, as it lies inside that record.
        SVR_STREAM* next = s->next;
        release_stream(s, "S_stream_free_all");
        std::free(s);
        s = next;
    }
    conn->open_streams = 0;
}

void S_stream_get_error(VX_ERROR* out, const SVR_STREAM* stream)
{
    *out = stream->error;
}

void S_stream_clear_error(SVR_STREAM* stream)
{
    S_connection_clear_error(stream->conn);
    clear_error(&stream->error);
}

void svr_stream_free_columns(SVR_STREAM* s)
{
    // The value storage is released while the row still describes it; the reset to an empty
    // STREAM_ROW follows last.
    VXS_free_row_pointers(&s->row);
    std::free(s->row.columns);
    std::free(s->row.masks);
    std::free(s->row.eflags);
    // Only the array of pointers is freed here; the layers it points to are left alone.
    std::free(s->column_layers);
    s->row = STREAM_ROW{};
    s->column_layers = nullptr;
    s->write_setup = 0;
}

int32_t S_stream_check_layer_in_use(SVR_CONNECTION* conn, int32_t layer_id)
{
    for (const SVR_STREAM* s = conn->streams; s != nullptr; s = s->next) {
        // A stream without column layers is passed over, as is a column whose entry is null
        // because it is not a shape column.
        for (int16_t i = 0; s->column_layers != nullptr && i < s->row.num_columns; ++i) {
            if (s->column_layers[i] != nullptr && s->column_layers[i]->layer_id == layer_id)
                return VX_LAYER_IN_USE;
        }
    }
    return 0;
}

void svr_free_filter_array(int16_t count, VX_FILTER* filters)
{
    for (int16_t i = 0; filters != nullptr && i < count; ++i) {
        // The shape is a separate allocation reached only through its filter, so it must go before
        // the array does.
        if (filters[i].filter_type == VX_SHAPE_FILTER && filters[i].filter.shape != nullptr)
            QmShapeFree(filters[i].filter.shape);
    }
    std::free(filters);
}

void S_stream_free_filters(SVR_STREAM* s)
{
    svr_free_filter_array(s->num_filters, s->filters);
    s->filters = nullptr;
    s->num_filters = 0;
}

void S_pinfo_count_buffer(SVR_STREAM* stream)
{
    SM_PINFO* p = stream->conn->pinfo;
    if (p == nullptr || stream->row_buffer == nullptr)
        return;
    if (SB_is_out_of_band(stream->row_buffer)) {
        ++p->fb_partial;
    } else if (!SB_is_empty(stream->row_buffer)) {
        ++p->fb_count;
        p->fb_fcount += SB_get_object_count(stream->row_buffer);
        // Rounded to the nearest kilobyte: 1500 bytes count as 1, 1536 as 2, and anything below
        // 512 as 0.
        p->fb_kbytes += (SB_get_bytes_used(stream->row_buffer) + 512) / 1024;
    } else {
        // An empty buffer changes no counter, so the shared record is not updated either.
        return;
    }
    SM_pinfo_update(stream->conn->shared, p);
}
