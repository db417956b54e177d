/*
 * client/clstream.cpp
 *    Client streams and the stream pool: creation (command 44) or reuse of a pooled stream,
 *    closing (46), freeing on both sides (45), the giving back of unused row ids (84), the
 *    stream specification (47, 48), the stream's extended error (2), and the per-query data of
 *    the stream's row shared by the query, fetch and write modules.
 *
 * INTERFACE ROUTINES
 *    see clstream.h and vx_stream.h
 *
 * NOTES
 *    The pool keeps closed streams of a connection on its list (pool state 0, tag "Non") while
 *    the count of pooled and used streams stays within the connection's pool size (bit
 *    0x40000000 aside, which makes a pooled stream keep its settings). A pooled stream is taken
 *    again by the next VX_stream_create without any command.
 */
#include "client/clstream.h"

#include <errno.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

#include "client/clcad.h"
#include "client/clraster.h"
#include "client/clcref.h"
#include "client/clmisc.h"
#include "client/clutil.h"
#include "common/anno.h"
#include "common/comp_ftr.h"
#include "common/rowtrans.h"
#include "common/stream_spec_fields.h"
#include "proj/kvproj.h"
#include "vx_codes.h"
#include "vx_signals.h"

namespace {

// These numbers go to the server as they are through VXS_srvr_command, so they are part of the
// protocol and cannot be renumbered on the client alone.
enum : int32_t {
    kGetStreamError = 2,
    kCreateStream = 44,
    kDeleteStream = 45,
    kCloseStream = 46,
    kSetStreamSpec = 47,
    kGetStreamSpec = 48,
    kRowIdsReturnRange = 84,
};

// Bits of a shape column's entity flag word; stream_allocate_values tests them to decide which
// extra objects a shape value needs.
constexpr int32_t kAnnoFlag = 0x200000;
constexpr int32_t kCadFlag = 0x400000;

// The registry of live stream records: a handle is looked up here before its record is read,
// so a released stream gives -107 without any read of freed memory.
struct LiveStreams {
    // Guards the set below, which is shared by the streams of all connections, so a connection's
    // own lock would not be enough.
    std::mutex mutex;
    std::unordered_set<const void*> handles;
};

LiveStreams& live_streams()
{
    // A function-local static is built on first use, and the language makes that initialization
    // thread-safe.
    static LiveStreams live;
    return live;
}

// Turns a failed insertion into false so that no exception leaves the client calls;
// read_create_reply then frees the new record and reports VX_OUT_OF_CLMEM.
bool register_stream(const void* s)
{
    LiveStreams& live = live_streams();
    std::lock_guard<std::mutex> hold(live.mutex);
    try {
        live.handles.insert(s);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void unregister_stream(const void* s)
{
    LiveStreams& live = live_streams();
    std::lock_guard<std::mutex> hold(live.mutex);
    live.handles.erase(s);
}

bool stream_is_live(const void* s)
{
    LiveStreams& live = live_streams();
    std::lock_guard<std::mutex> hold(live.mutex);
    return live.handles.count(s) != 0;
}

// Strips the keep-settings bit so that the rest can be compared as a count: 0x40000003 gives 3.
int32_t pool_size_of(VX_CONNECTION c)
{
    return c->stream_pool_size & ~VX_STREAM_POOL_KEEP_SETTINGS;
}

// Walks the array by the row's column count, so it has to run while num_columns still describes
// the array.
void free_coordrefs(VX_STREAM s)
{
    if (s->coordrefs != nullptr) {
        for (int16_t i = 0; i < s->row.num_columns; ++i)
            QmCoordRefFree(s->coordrefs[i]); // frees its description text too
        std::free(s->coordrefs);
        s->coordrefs = nullptr;
    }
}

void free_output_coordref(VX_STREAM s)
{
    QmCoordRefFree(s->out_coordref);
    s->out_coordref = nullptr;
    kv_geogtran_del(s->out_geogtran);
    s->out_geogtran = nullptr;
}

void free_masks(VX_STREAM s)
{
    std::free(s->row.masks);
    s->row.masks = nullptr;
    s->row.num_masks = 0;
}

// Follows the address of each link rather than the record, so removing the head needs no special
// case. A stream that is not on the list leaves it unchanged.
void unlink_stream(VX_STREAM s)
{
    VX_STREAM* link = &s->connection->streams;
    while (*link != nullptr && *link != s)
        link = &(*link)->next;
    if (*link == s)
        *link = s->next;
}

// A string column's size from the server becomes its value storage: a size no string column
// can have is refused before anything is allocated for it.
bool sizes_are_sane(int16_t count, const VX_COLUMN_DEF* columns)
{
    // Only string columns are tested; sizes of other types pass through unchecked. For a string, 0
    // and exactly CLSTREAM_MAX_COLUMN_SIZE are still accepted.
    for (int16_t i = 0; i < count; ++i)
        if (columns[i].zyl_type == VX_STRING_TYPE &&
            (columns[i].size < 0 || columns[i].size > CLSTREAM_MAX_COLUMN_SIZE))
            return false;
    return true;
}

bool on_connection_list(VX_STREAM s)
{
    for (VX_STREAM t = s->connection->streams; t != nullptr; t = t->next)
        if (t == s)
            return true;
    return false;
}

// Everything the record holds and the record.
void destroy_record(VX_STREAM s)
{
    stream_free_query_data(s);
    free_masks(s);
    free_output_coordref(s);
    SB_free(s->row_buffer);
    RB_free(&s->raster_buffer);
    std::memcpy(s->tag, CLSTREAM_TAG_FREED, sizeof s->tag);
    // Unregistering comes before the free: once the memory is released, the allocator may hand the
    // same address to a new stream, whose registration would then be erased by mistake.
    unregister_stream(s);
    std::free(s);
}

// Sends the create command and builds the record from the reply: the stream id as a positive code,
// then the buffer sizes. The out pointer is written at the very end, so a failure at any step
// leaves the caller without a handle.
int32_t read_create_reply(VX_CONNECTION c, VX_STREAM* out)
{
    CHANLSYS* ch = c->channel;
    int32_t id = 0;
    int32_t rc = VXS_srvr_command(ch, kCreateStream);
    if (rc != 0)
        return rc;
    // A positive code is the new stream's id. Zero is no valid id and is treated as a broken
    // reply.
    if ((rc = clnt_read_code(ch)) <= 0)
        return rc == 0 ? VX_NETWORK_IO_ERROR : rc;
    id = rc;
    // The record is zeroed so that its pointers are null until they are filled. A record abandoned
    // halfway can then still be handed to destroy_record.
    auto* s = static_cast<VX_STREAM>(std::calloc(1, sizeof(VX_STREAM_STRUCT)));
    if (s == nullptr) {
        std::fprintf(stderr, "%s: errno = %d\n", "MALLOC stream structure", errno);
        return VX_OUT_OF_CLMEM; // the channel is out of step now; the next call fails
    }
    if (!register_stream(s)) {
        std::free(s);
        return VX_OUT_OF_CLMEM;
    }
    s->id = id;
    s->connection = c;
    // New streams are appended at the tail, which keeps the list in creation order; flushing and
    // the search for a pooled stream both walk it in that order.
    VX_STREAM* link = &c->streams;
    while (*link != nullptr)
        link = &(*link)->next;
    *link = s;
    // An older server does not send the raster size. It then stays 0 and no raster buffer is
    // created, which is why later code tests raster_buffer for null.
    int32_t min_size = 0, max_size = 0, min_objects = 0, raster_size = 0;
    if (CH_read_long(ch, &min_size) != 0 || CH_read_long(ch, &max_size) != 0 ||
        CH_read_long(ch, &min_objects) != 0 ||
        (!c->older_protocol && CH_read_long(ch, &raster_size) != 0))
        return VX_NETWORK_IO_ERROR;
    std::memcpy(s->tag, CLSTREAM_TAG_VALID, sizeof s->tag);
    s->status = STREAM_INACTIVE;
    s->operation = STREAM_NONE;
    s->pool_state = CLSTREAM_IN_USE;
    s->raster_buffer_size = raster_size;
    rc = SB_init(SB_READ, min_size, max_size, min_objects, c->use_xdr ? SB_ENCODING_XDR : 0,
                 &s->row_buffer);
    if (rc == 0 && raster_size > 0)
        rc = RB_init(&s->raster_buffer, raster_size);
    if (rc != 0)
        return stream_map_code(rc); // the record stays listed; the connection releases it
    *out = s;
    return 0;
}

} // namespace

int32_t stream_map_code(int32_t code)
{
    return code == VXS_OUT_OF_MEMORY ? VX_OUT_OF_CLMEM : code;
}

int32_t VXS_stream_ok(VX_STREAM s)
{
    if (s == nullptr)
        return VX_INVALID_POINTER;
    // The registry is asked before the tag is read, since the tag lies inside the record. A pooled
    // stream is still registered, so its tag and pool state are what refuse it.
    if (!stream_is_live(s))
        return VX_STREAM_NOT_FOUND;
    if (std::memcmp(s->tag, CLSTREAM_TAG_VALID, sizeof s->tag) != 0 ||
        s->pool_state == CLSTREAM_POOLED)
        return VX_STREAM_NOT_FOUND;
    // Success leaves the connection locked, so every later exit of a stream call has to release
    // it.
    return VXS_connection_ok(s->connection);
}

// Ends a stream call. Only negative codes are stored in the stream's error record; zero and
// positive results pass through unrecorded. The stream must still exist here, so a call that may
// have released it must return through its connection instead.
int32_t VXS_stream_return(VX_STREAM s, int32_t code)
{
    if (code < 0) {
        s->error.zyl_error = code;
        VX_error_get_string(code, s->error.err_msg1);
    }
    return clnt_release(s->connection, code);
}

// If validation fails, callers return the code directly, without VXS_stream_return.
int32_t stream_call_begin(VX_STREAM s)
{
    const int32_t rc = VXS_stream_ok(s);
    if (rc == 0)
        clnt_clear_error(&s->error);
    return rc;
}

// The references and row pointers are released before num_columns is cleared, because the
// reference loop counts by it. Pointers are set to null, so the routine can run again on an
// emptied stream. Masks, the output reference and the transfer buffers are outliving a query and
// are left alone.
void stream_free_query_data(VX_STREAM s)
{
    stream_raster_query_free(s);
    free_coordrefs(s);
    VXS_free_row_pointers(&s->row);
    std::free(s->row.columns);
    s->row.columns = nullptr;
    std::free(s->row.eflags);
    s->row.eflags = nullptr;
    s->row.num_columns = 0;
    std::free(s->bindings);
    s->bindings = nullptr;
    std::free(s->rowid_indicator);
    s->rowid_indicator = nullptr;
    s->rastercolumn_id = 0;
}

int32_t stream_read_columns(VX_STREAM s)
{
    // The old query data goes before the reply is read, so a failed read leaves a row with no
    // columns rather than a mix of two queries.
    stream_free_query_data(s);
    int16_t count = 0;
    VX_COLUMN_DEF* columns = nullptr;
    const int32_t rc = CH_read_column_def(s->connection->channel, &count, &columns);
    if (rc != 0)
        return rc == VXS_OUT_OF_MEMORY ? VX_OUT_OF_CLMEM : VX_NETWORK_IO_ERROR;
    // The reply is checked before the row takes ownership of the array. A negative count, a
    // missing array or an impossible string size counts as a broken channel, and the array is
    // freed here because nobody else holds it yet.
    if (count < 0 || (count > 0 && columns == nullptr) || !sizes_are_sane(count, columns)) {
        std::free(columns);
        return VX_NETWORK_IO_ERROR;
    }
    s->row.num_columns = count;
    s->row.columns = columns;
    return 0;
}

// Expects the columns to have come from stream_read_columns, which also released the earlier
// arrays; the two pointers are overwritten here without a free. After a failure the partly filled
// arrays stay with the stream until its query data is next freed.
int32_t stream_read_shape_column_refs(VX_STREAM s, int32_t with_raster)
{
    const int16_t n = s->row.num_columns;
    // At least one slot is requested, because calloc may return null for zero elements and that
    // would look like a lack of memory.
    const size_t slots = n > 0 ? static_cast<size_t>(n) : 1;
    s->row.eflags = static_cast<int32_t*>(std::calloc(slots, sizeof(int32_t)));
    s->coordrefs = static_cast<VX_COORDREF*>(std::calloc(slots, sizeof(VX_COORDREF)));
    if (s->row.eflags == nullptr || s->coordrefs == nullptr)
        return VX_OUT_OF_CLMEM;
    CHANLSYS* ch = s->connection->channel;
    // The reply holds data for some column types only, in column order, so each branch must read
    // exactly what the server sent for that type. Skipping or adding a read would shift all that
    // follows.
    for (int16_t i = 0; i < n; ++i) {
        const int32_t type = s->row.columns[i].zyl_type;
        if (type == VX_SHAPE_TYPE) {
            if (CH_read_long(ch, &s->row.eflags[i]) != 0)
                return VX_NETWORK_IO_ERROR;
            int32_t rc = QmCoordRefCreate(&s->coordrefs[i]);
            if (rc != 0)
                return VXS_map_shape_error_to_client(rc);
            rc = CH_read_coordref(ch, s->coordrefs[i]);
            if (rc != 0)
                return rc == VXS_OUT_OF_MEMORY ? VX_OUT_OF_CLMEM : VX_NETWORK_IO_ERROR;
            if ((rc = VXS_rebuild_transmitted_coordsys(s->coordrefs[i])) != 0)
                return rc;
        } else if (type == 9 && with_raster) {
            // The stream has a single field for this id, so with several such columns the last one
            // read remains.
            if (CH_read_long(ch, &s->rastercolumn_id) != 0)
                return VX_NETWORK_IO_ERROR;
        }
    }
    return 0;
}

int32_t stream_allocate_bindings(VX_STREAM s)
{
    const size_t slots = s->row.num_columns > 0 ? static_cast<size_t>(s->row.num_columns) : 1;
    std::free(s->bindings);
    // Zeroed entries have state CLSTREAM_UNBOUND, which is 0, so no separate initialization is
    // needed. Earlier bindings are dropped.
    s->bindings = static_cast<CLSTREAM_BINDING*>(std::calloc(slots, sizeof(CLSTREAM_BINDING)));
    return s->bindings == nullptr ? VX_OUT_OF_CLMEM : 0;
}

int32_t stream_allocate_values(VX_STREAM s)
{
    // The loop condition tests rc, so it does not run if this allocation failed and ends at the
    // first object that cannot be created.
    int32_t rc = stream_map_code(VXS_allocate_row_pointers(&s->row, 0));
    for (int16_t i = 0; rc == 0 && i < s->row.num_columns; ++i) {
        // Without entity flags there is nothing to tell which objects a shape needs, so shapes are
        // then left as they were allocated.
        if (s->row.columns[i].zyl_type != VX_SHAPE_TYPE || s->row.eflags == nullptr)
            continue;
        auto* shape = static_cast<FEATURE_STRUCT*>(s->row.value_storage[i]);
        if ((s->row.eflags[i] & kAnnoFlag) != 0 && shape->anno == nullptr)
            rc = stream_map_code(VXS_anno_create(&shape->anno));
        if (rc == 0 && (s->row.eflags[i] & kCadFlag) != 0 && shape->cad == nullptr)
            rc = VX_cad_create(&shape->cad);
    }
    if (rc != 0)
        VXS_free_row_pointers(&s->row);
    return rc;
}

int32_t stream_write_name_list(CHANLSYS* ch, int16_t count, const char** names)
{
    if (CH_write_short(ch, count) != 0)
        return VX_NETWORK_IO_ERROR;
    for (int16_t i = 0; i < count; ++i)
        if (CH_write_dynamic_string(ch, names[i]) != 0)
            return VX_NETWORK_IO_ERROR;
    return 0;
}

// Tests the entries but not the array itself, so names must be valid whenever count is above 0. A
// count of 0 or less succeeds.
int32_t stream_check_names(int32_t count, const char** names)
{
    for (int32_t i = 0; i < count; ++i) {
        if (names[i] == nullptr)
            return VX_INVALID_POINTER;
        if (names[i][0] == '\0')
            return VX_INVALID_PARAM_VALUE;
    }
    return 0;
}

// All conditions must hold: a writing operation, buffered mode, an executing stream and at least
// one object in the buffer. STREAM_SSA counts as writing only if with_ssa is set; the close sets
// it and the release does not.
int stream_has_buffered_rows(VX_STREAM s, int with_ssa)
{
    const bool write_op = s->operation == STREAM_INSERT_ROW ||
                          s->operation == STREAM_UPDATE_ROW ||
                          (with_ssa && s->operation == STREAM_SSA);
    return write_op && s->buffered_write && s->status == STREAM_EXECUTE &&
           SB_get_object_count(s->row_buffer) > 0;
}

// Streams marked CLSTREAM_RELEASE_ON_FREE are left out, since they will never enter the pool.
int32_t stream_pool_count(VX_CONNECTION c)
{
    int32_t n = 0;
    for (VX_STREAM s = c->streams; s != nullptr; s = s->next)
        if (s->pool_state == CLSTREAM_POOLED || s->pool_state == CLSTREAM_IN_USE)
            ++n;
    return n;
}

int32_t stream_return_unused_row_ids(VX_STREAM s)
{
    // There is something to give back only for an insert stream that still holds part of an id
    // range. Status, operation and columns are all consulted, so this has to run before a close or
    // release clears them.
    if ((s->status != STREAM_INITIALIZE && s->status != STREAM_EXECUTE) ||
        s->operation != STREAM_INSERT_ROW || s->registration_id == 0 || s->next_id == 0 ||
        s->ids_left == 0)
        return 0;
    bool has_system_rowid = false;
    for (int16_t i = 0; i < s->row.num_columns; ++i)
        has_system_rowid |= s->row.columns[i].row_id_type == VX_REGISTRATION_ROW_ID_COLUMN_TYPE_ZYL;
    if (!has_system_rowid)
        return 0;
    CHANLSYS* ch = s->connection->channel;
    if (VXS_srvr_command(ch, kRowIdsReturnRange) != 0 || CH_write_long(ch, s->registration_id) != 0 ||
        CH_write_long(ch, s->ids_left) != 0 || CH_write_ulong(ch, s->next_id) != 0)
        return VX_NETWORK_IO_ERROR;
    // Only a broken channel is reported. With any other code the range is forgotten locally, so
    // the same ids are not offered to the server a second time.
    const int32_t rc = clnt_read_code(ch);
    if (rc == VX_NETWORK_IO_ERROR)
        return rc;
    s->registration_id = 0;
    s->next_id = 0;
    s->ids_left = 0;
    return 0;
}

int32_t stream_close_local(VX_STREAM s, int32_t reset)
{
    // Buffered rows are flushed first, because SB_reset below would drop them. A flush that fails
    // with anything but a network error does not stop the close.
    if (stream_has_buffered_rows(s, 1) &&
        stream_flush_buffered(s) == VX_NETWORK_IO_ERROR)
        return VX_NETWORK_IO_ERROR;
    // This must precede stream_free_query_data, which removes the columns that the routine
    // searches for a registration row id.
    if (stream_return_unused_row_ids(s) != 0)
        return VX_NETWORK_IO_ERROR;
    CHANLSYS* ch = s->connection->channel;
    if (VXS_srvr_command(ch, kCloseStream) != 0 || CH_write_long(ch, s->id) != 0 ||
        CH_write_long(ch, reset) != 0)
        return VX_NETWORK_IO_ERROR;
    // From here the local state is cleared before the server's answer is read, so the stream is
    // closed on this side whatever code comes back.
    SB_reset(s->row_buffer);
    if (s->raster_buffer != nullptr)
        RB_reset(s->raster_buffer);
    stream_free_query_data(s);
    // With reset, settings such as masks, row locking and the output reference go too, and the
    // stream is as good as new. Without it they survive and the status becomes STREAM_CLOSED,
    // except that a stream that was never active stays inactive.
    if (reset) {
        s->status = STREAM_INACTIVE;
        s->operation = STREAM_NONE;
        s->buffered_write = 0;
        free_masks(s);
        s->logfile_only = 0;
        s->rowlocking = 0;
        free_output_coordref(s);
    } else if (s->status != STREAM_INACTIVE) {
        s->status = STREAM_CLOSED;
    }
    s->export_file = nullptr;
    s->ssa_coordrefs = 0;
    return clnt_read_code(ch);
}

// On 0 the record has been freed and the caller must not touch the handle again. On any other code
// the record still exists; if it was on the list, it is still there.
int32_t stream_release(VX_STREAM s)
{
    if (!on_connection_list(s))
        return VX_STREAM_NOT_FOUND;
    if (stream_has_buffered_rows(s, 0) &&
        stream_flush_buffered(s) == VX_NETWORK_IO_ERROR)
        return VX_NETWORK_IO_ERROR;
    CHANLSYS* ch = s->connection->channel;
    if (VXS_srvr_command(ch, kDeleteStream) != 0 || CH_write_long(ch, s->id) != 0)
        return VX_NETWORK_IO_ERROR;
    const int32_t rc = clnt_read_code(ch);
    if (rc == VX_NETWORK_IO_ERROR || stream_return_unused_row_ids(s) != 0)
        return VX_NETWORK_IO_ERROR;
    // The local record is destroyed only after the server has agreed, so a refused delete keeps
    // both sides in step.
    if (rc == 0) {
        unlink_stream(s);
        destroy_record(s);
    }
    return rc;
}

void stream_list_destroy(VX_STREAM head)
{
    while (head != nullptr) {
        // The successor is read first, because destroy_record frees the memory that holds the
        // link.
        VX_STREAM next = head->next;
        destroy_record(head);
        head = next;
    }
}

namespace {

// Unlike stream_has_buffered_rows this ignores STREAM_SSA and does not ask whether any rows are
// waiting, so an empty buffer also qualifies.
bool buffered_writer(VX_STREAM s)
{
    return (s->operation == STREAM_INSERT_ROW || s->operation == STREAM_UPDATE_ROW) &&
           s->buffered_write && s->status == STREAM_EXECUTE;
}

} // namespace

int32_t stream_flush_all_buffered(VX_CONNECTION c)
{
    for (VX_STREAM s = c->streams; s != nullptr; s = s->next) {
        if (!buffered_writer(s))
            continue;
        // Through the public entry point, so that the trace shows the flush inside the commit.
        const int32_t rc = VX_stream_flush_buffered_writes(s);
        if (rc != 0)
            return rc;
    }
    return 0;
}

void stream_reset_all_buffered(VX_CONNECTION c)
{
    // Only the buffered rows go. The status and operation stay, so the streams can go on writing
    // after the rollback.
    for (VX_STREAM s = c->streams; s != nullptr; s = s->next)
        if (buffered_writer(s))
            SB_reset(s->row_buffer);
}

void stream_release_all(VX_CONNECTION c)
{
    // The head is read afresh on each pass. A pass removes it either through stream_release or by
    // the fallback below, so the loop ends even if the server refuses every delete.
    while (c->streams != nullptr) {
        VX_STREAM s = c->streams;
        if (stream_release(s) != 0) {
            // The server kept it (or the channel broke): the record goes with the connection.
            c->streams = s->next;
            destroy_record(s);
        }
    }
}

int32_t zyl_impl_stream_create(VX_CONNECTION c, VX_STREAM* stream)
{
    const int32_t rc = clnt_call_begin(c, stream != nullptr);
    if (rc != 0)
        return rc;
    // The first pooled stream on the list is taken, whatever settings it was left with; whether
    // they were reset was decided when it was freed. This path sends nothing to the server.
    for (VX_STREAM s = c->streams; s != nullptr; s = s->next) {
        if (s->pool_state == CLSTREAM_POOLED) {
            s->pool_state = CLSTREAM_IN_USE;
            std::memcpy(s->tag, CLSTREAM_TAG_VALID, sizeof s->tag);
            clnt_clear_error(&s->error);
            *stream = s;
            return VXS_connection_return(c, 0);
        }
    }
    *stream = nullptr;
    return VXS_connection_return(c, read_create_reply(c, stream));
}

int32_t zyl_impl_stream_free(VX_STREAM s)
{
    int32_t rc = stream_call_begin(s);
    if (rc != 0)
        return rc;
    // The connection is saved because stream_release may free the stream. After that the call has
    // to end through the connection, not through VXS_stream_return.
    VX_CONNECTION c = s->connection;
    // The count includes the stream being freed. With a pool size of 2 and three streams in use,
    // the first free sees 3 > 2 and releases, the next sees 2 and pools. A pool size of 0 releases
    // each one.
    if (s->pool_state == CLSTREAM_RELEASE_ON_FREE || stream_pool_count(c) > pool_size_of(c)) {
        rc = stream_release(s);
        return VXS_connection_return(c, rc);
    }
    // The keep-settings bit becomes a close without reset, so the next user of the pooled stream
    // inherits its masks and other settings.
    const int32_t keep = (c->stream_pool_size & VX_STREAM_POOL_KEEP_SETTINGS) != 0;
    rc = stream_close_local(s, keep ? 0 : 1);
    // The state and the tag both make VXS_stream_ok refuse the old handle until a create call
    // takes the stream out of the pool again.
    s->pool_state = CLSTREAM_POOLED;
    std::memcpy(s->tag, CLSTREAM_TAG_FREED, sizeof s->tag);
    if (rc < 0)
        s->error.zyl_error = rc;
    return clnt_release(c, rc);
}

int32_t zyl_impl_stream_close(VX_STREAM s, int32_t reset)
{
    const int32_t rc = stream_call_begin(s);
    return rc != 0 ? rc : VXS_stream_return(s, stream_close_local(s, reset ? 1 : 0));
}

int32_t zyl_impl_stream_get_connection(VX_STREAM s, VX_CONNECTION* connection)
{
    const int32_t rc = stream_call_begin(s);
    if (rc != 0)
        return rc;
    if (connection == nullptr)
        return VXS_stream_return(s, VX_INVALID_POINTER);
    *connection = s->connection;
    return VXS_stream_return(s, 0);
}

int32_t zyl_impl_stream_in_progress(VX_STREAM s, int32_t* in_progress)
{
    const int32_t rc = stream_call_begin(s);
    if (rc != 0)
        return rc;
    if (in_progress == nullptr)
        return VXS_stream_return(s, VX_INVALID_POINTER);
    *in_progress = s->status != STREAM_CLOSED && s->status != STREAM_INACTIVE;
    return VXS_stream_return(s, 0);
}

int32_t zyl_impl_stream_get_ext_error(VX_STREAM s, VX_ERROR* error)
{
    // Uses VXS_stream_ok instead of stream_call_begin, which would clear the very error that is
    // being asked for. For the same reason the null-pointer exit below unlocks directly and does
    // not record its own code.
    int32_t rc = VXS_stream_ok(s);
    if (rc != 0)
        return rc;
    VX_CONNECTION c = s->connection;
    if (error == nullptr) {
        VXS_concurrency_unlock(c);
        return VX_INVALID_POINTER;
    }
    std::memset(error, 0, sizeof *error);
    // With no recorded error the caller gets the zeroed structure and the server is not asked.
    if (s->error.zyl_error == 0) {
        VXS_concurrency_unlock(c);
        return 0;
    }
    CHANLSYS* ch = c->channel;
    rc = VXS_srvr_command(ch, kGetStreamError);
    if (rc == 0 && CH_write_long(ch, s->id) != 0)
        rc = VX_NETWORK_IO_ERROR;
    if (rc == 0)
        rc = clnt_read_error_reply(ch, &s->error, error);
    return clnt_release(c, rc);
}

int32_t zyl_impl_connection_set_stream_spec(VX_CONNECTION c, const VX_STREAM_SPEC* spec)
{
    int32_t rc = clnt_call_begin(c, spec != nullptr);
    if (rc != 0)
        return rc;
    CHANLSYS* ch = c->channel;
    // The order of these values is the order on the wire and must not be changed. Both protocols
    // send these eight; the pool size and the raster buffer size follow only in the newer one.
    const int32_t first_eight[] = {spec->min_size,        spec->max_size,
                                   spec->min_objects,     spec->max_array_size,
                                   spec->attribute_bytes, spec->shape_point_bytes,
                                   spec->blob_byte,       spec->max_bytes_per_blob};
    rc = VXS_srvr_command(ch, kSetStreamSpec);
    for (int32_t v : first_eight)
        if (rc == 0 && CH_write_long(ch, v) != 0)
            rc = VX_NETWORK_IO_ERROR;
    if (rc != 0)
        return VXS_connection_return(c, rc);
    // An older server takes no pool size, so pooling is switched off and each stream is released
    // when it is freed.
    if (c->older_protocol) {
        c->stream_pool_size = 0;
        return VXS_connection_return(c, clnt_read_code(ch));
    }
    if (CH_write_long(ch, spec->pool_size) != 0)
        return VXS_connection_return(c, VX_NETWORK_IO_ERROR);
    c->stream_pool_size = spec->pool_size;
    if (CH_write_long(ch, spec->raster_buffer_size) != 0)
        return VXS_connection_return(c, VX_NETWORK_IO_ERROR);
    rc = clnt_read_code(ch);
    if (rc == VX_NETWORK_IO_ERROR)
        return VXS_connection_return(c, rc);
    // Existing streams have buffers of the sizes given at their creation, so none may be reused
    // under the new specification: pooled ones are released now, and the others are marked to be
    // released when freed. The successor is saved first because stream_release can free the
    // record.
    for (VX_STREAM s = c->streams; s != nullptr;) {
        VX_STREAM next = s->next;
        if (s->pool_state == CLSTREAM_POOLED)
            stream_release(s);
        else
            s->pool_state = CLSTREAM_RELEASE_ON_FREE;
        s = next;
    }
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_connection_get_stream_spec(VX_CONNECTION c, VX_STREAM_SPEC* spec)
{
    int32_t rc = clnt_call_begin(c, spec != nullptr);
    if (rc != 0)
        return rc;
    CHANLSYS* ch = c->channel;
    rc = VXS_srvr_command(ch, kGetStreamSpec);
    if (rc == 0 && CH_flush(ch) != 0)
        rc = VX_NETWORK_IO_ERROR;
    // The older protocol sends eight fields. In that case the last two fields of the caller's
    // structure keep their previous values.
    const int count = c->older_protocol ? 8 : 10;
    // The values are collected in a local copy and handed over once all have arrived, so a channel
    // failure halfway leaves the caller's structure unchanged.
    VX_STREAM_SPEC got{};
    for (int i = 0; rc == 0 && i < count; ++i)
        if (CH_read_long(ch, &(got.*kStreamSpecFields[i])) != 0)
            rc = VX_NETWORK_IO_ERROR;
    if (rc == 0)
        for (int i = 0; i < count; ++i)
            spec->*kStreamSpecFields[i] = got.*kStreamSpecFields[i];
    return VXS_connection_return(c, rc);
}
