/*
 * client/clfetch.cpp
 *    Client fetching and row access: the buffered fetch (command 52) with rows that travel out
 *    of band, blobs fetched apart (51), one row by its id (57), the program's bound variables,
 *    the typed getters of the current row, spatial masks, and the decoding of shapes into the
 *    program's shape objects.
 *
 * INTERFACE ROUTINES
 *    VX_stream_fetch, VX_stream_fetch_row, VX_stream_get_smallint, VX_stream_get_integer,
 *    VX_stream_get_float, VX_stream_get_double, VX_stream_get_string, VX_stream_get_date,
 *    VX_stream_get_blob, VX_stream_get_shape, VX_stream_get_spatial_masks,
 *    VX_stream_bind_output_column; stream_copy_bound_columns
 *
 * NOTES
 *    Values of the current row lie in the row's value storage; native strings stay in the
 *    received block (their value pointer points there). A blob read into a buffer the program
 *    supplies treats its blob_length on entry as the buffer's capacity: a longer value gives
 *    -80 and nothing is written into the buffer (the value is still read off the channel).
 */
#include <cstdlib>
#include <cstring>
#include <utility>

#include "client/clcad.h"
#include "client/clcref.h"
#include "client/clmisc.h"
#include "client/clutil.h"
#include "client/clfile.h"
#include "client/clstream.h"
#include "common/anno.h"
#include "common/comp_ftr.h"
#include "common/rowtrans.h"
#include "common/zylmisc.h"
#include "vx_codes.h"
#include "vx_signals.h"

namespace {

// Brings rows from the server or an export file into the stream's row storage and hands their
// values to the program, through bound variables or typed getters. A fetch takes the next row of
// the received buffer, asks for another buffer when that one is used up, and reads an out-of-band
// row straight from the channel. The stream's status ties the calls together: a successful fetch
// sets STREAM_FETCH, which the getters require, and bound columns are filled before the fetch
// returns. The public calls start with stream_call_begin and, once it has succeeded, leave through
// VXS_stream_return.
enum : int32_t {
    kSendBlob = 51,
    kNextBuffer = 52,
    kFetchRow = 57,
};

constexpr int32_t kZFlag = 0x10000;
constexpr int32_t kAnnoFlag = 0x200000;
constexpr int32_t kCadFlag = 0x400000;
// A transport bit: it says that a coordinate reference comes next on the channel, and it is
// removed before the flags are stored.
constexpr int32_t kCoordrefFollows = 0x10000000;
constexpr int16_t kIndicatorNull = 1;
constexpr int16_t kIndicatorValue = 2;
constexpr int32_t kMaxColumns = 256;
constexpr size_t kMaxTableName = 226;
// This bit and the next are tested in byte 5 of a compressed shape, not in the column's entity
// flags above.
constexpr unsigned char kBufferHasAnno = 4;
constexpr unsigned char kBufferHasCad = 8;

bool is_query_operation(int32_t op)
{
    return op == STREAM_LAYER_QUERY || op == STREAM_LOG_QUERY || op == STREAM_PREPARE_SQL ||
           op == STREAM_SSA;
}

// Every value pointer back at its storage before a row is read (a NULL value cleared it).
void point_values_at_storage(STREAM_ROW* row)
{
    // Without this a string pointer of the previous row could still point into the received block,
    // and a column that was NULL would have no place for its new value.
    for (int16_t i = 0; i < row->num_columns; ++i)
        row->values[i] = row->value_storage[i];
}

bool xdr_stream(VX_STREAM s)
{
    return s->connection->use_xdr != 0;
}

// The value of column i of the current row (strings: in place or in storage).
void* value_of(VX_STREAM s, int16_t i)
{
    if (s->operation == STREAM_EXPORT_QUERY)
        return s->row.values[i]; /* the file handle's buffer of the latest row */
    // Strings stay in the received block unless the connection uses XDR. Then, or when the pointer
    // is null, the storage holds the value.
    if (s->row.columns[i].zyl_type == VX_STRING_TYPE && !xdr_stream(s) && s->row.values[i] != nullptr)
        return s->row.values[i];
    return s->row.value_storage[i];
}

bool is_null(VX_STREAM s, int16_t i)
{
    return s->row.indicators[i] == kIndicatorNull;
}

// Step 2 of the buffered fetch: the per-row references of a plug-in stream's shape columns.
int32_t read_row_coordrefs(VX_STREAM s, bool out_of_band)
{
    CHANLSYS* ch = s->connection->channel;
    // Columns other than shapes have no reference in the stream and are stepped over on both
    // paths.
    for (int16_t i = 0; i < s->row.num_columns; ++i) {
        if (s->row.columns[i].zyl_type != VX_SHAPE_TYPE)
            continue;
        int32_t flags = 0;
        auto* value = static_cast<FEATURE_STRUCT*>(s->row.value_storage[i]);
        // For a buffered row the flags and the reference are both taken from the row buffer, and
        // nothing is read from the channel.
        if (!out_of_band) {
            const int32_t rc = SB_get_coordref(&flags, s->coordrefs[i], s->row_buffer);
            if (rc != 0)
                return stream_map_code(rc);
        } else {
            if (CH_read_long(ch, &flags) != 0)
                return VX_NETWORK_IO_ERROR;
            // The annotation is made on the row's own value, where decode_into later finds the
            // text that it copies into the program's shape.
            if ((flags & kAnnoFlag) != 0 && value->anno == nullptr &&
                VXS_anno_create(&value->anno) != 0)
                return VX_OUT_OF_CLMEM;
            if ((flags & kAnnoFlag) != 0 && (flags & kCadFlag) != 0 && value->cad == nullptr) {
                const int32_t rc = VX_cad_create(&value->cad);
                if (rc != 0)
                    return rc;
            } else if ((flags & kCadFlag) == 0 && value->cad != nullptr) {
                // The CAD object is kept for later rows and only emptied, so data of an earlier
                // row is not taken for this one's.
                value->cad->length = 0;
            }
            // When the bit is clear no reference was sent, and the one already in s->coordrefs[i]
            // stays in force for this row.
            if ((flags & kCoordrefFollows) != 0) {
                const int32_t rc = CH_read_coordref(ch, s->coordrefs[i]);
                if (rc != 0)
                    return rc == VXS_OUT_OF_MEMORY ? VX_OUT_OF_CLMEM : VX_NETWORK_IO_ERROR;
            }
        }
        // Flags of 0x10010000, for example, are stored as 0x10000, which decode_into recognizes as
        // the Z flag.
        s->row.eflags[i] = flags & ~kCoordrefFollows;
        const int32_t rc = VXS_rebuild_transmitted_coordsys(s->coordrefs[i]);
        if (rc != 0)
            return rc;
    }
    return 0;
}

int32_t receive_next_buffer(VX_STREAM s)
{
    // After the last buffer no command is sent, so further fetches end here without a round trip.
    if (SB_is_last(s->row_buffer))
        return VX_STREAM_FINISHED;
    CHANLSYS* ch = s->connection->channel;
    if (VXS_srvr_command(ch, kNextBuffer) != 0 || CH_write_long(ch, s->id) != 0 ||
        CH_flush(ch) != 0)
        return VX_NETWORK_IO_ERROR;
    SB_reset(s->row_buffer);
    // The new buffer may announce an out-of-band row of its own. With the old mark left on,
    // stream_fetch_buffer would pass over that row.
    s->oob_taken = 0;
    const int32_t rc = SB_receive_buffer(ch, s->row_buffer);
    if (rc != 0)
        return stream_map_code(rc);
    // A buffer without rows ends the query only if it does not announce an out-of-band row, which
    // would still be waiting on the channel.
    if (SB_is_empty(s->row_buffer) && !SB_is_out_of_band(s->row_buffer))
        return VX_STREAM_FINISHED;
    return 0;
}

// Makes the next row current: a new buffer if needed, then the references, then the row, then the
// bound columns. The references precede the row in the data, so these steps cannot change places.
int32_t stream_fetch_buffer(VX_STREAM s)
{
    // An empty buffer that announces an out-of-band row counts as used up only once oob_taken is
    // set. The first fetch on it skips this block and reads the row; the second finds oob_taken at
    // 1 and asks for the next buffer.
    if (SB_is_empty(s->row_buffer) && (!SB_is_out_of_band(s->row_buffer) || s->oob_taken)) {
        const int32_t rc = receive_next_buffer(s);
        if (rc != 0)
            return rc;
    }
    const bool out_of_band = SB_is_out_of_band(s->row_buffer) != 0;
    int32_t rc = 0;
    if (s->operation == STREAM_SSA || s->ssa_coordrefs)
        rc = read_row_coordrefs(s, out_of_band);
    if (rc != 0)
        return rc;
    point_values_at_storage(&s->row);
    // SB_get_row can also answer VXS_ROW_OUT_OF_BAND, so both kinds of buffer can lead to the read
    // from the channel below.
    rc = out_of_band ? VXS_ROW_OUT_OF_BAND : SB_get_row(s->row_buffer, &s->row);
    if (rc == VXS_ROW_OUT_OF_BAND) {
        rc = VXS_read_out_of_band_row(s->connection->channel, &s->row, 1);
        // Set even when the read failed, so that a failed row is not read from the channel a
        // second time.
        s->oob_taken = 1; // the next fetch asks for the next buffer
    }
    if (rc != 0)
        return stream_map_code(rc);
    // Raster state of the previous row is dropped before the new row's columns are handed out.
    if (s->raster_buffer != nullptr)
        RB_reset(s->raster_buffer);
    s->tile_query = 0;
    return stream_copy_bound_columns(s);
}

// Takes a fresh copy of the blob into `t` (allocated); -13, -10, or the read's code.
int32_t read_blob_direct(VX_STREAM s, int16_t column, VX_BLOB_INFO* t)
{
    CHANLSYS* ch = s->connection->channel;
    // The column goes out 0-based, although the public calls count from 1.
    if (VXS_srvr_command(ch, kSendBlob) != 0 || CH_write_long(ch, s->id) != 0 ||
        CH_write_short(ch, column) != 0 || CH_flush(ch) != 0)
        return VX_NETWORK_IO_ERROR;
    return stream_map_code(VXS_read_direct_blob(ch, 0, 0, -1, t));
}

// The blob of column `column` (0-based) of the current row into *out (see NOTES).
// A copy of the blob of a file row (the handle keeps its own until the next row).
int32_t copy_file_blob(VX_STREAM s, int16_t column, VX_BLOB_INFO* t)
{
    const auto* blob = static_cast<const VX_BLOB_INFO*>(value_of(s, column));
    // A missing or empty blob is reported as VX_NULL_VALUE, which stream_get_blob_value turns into
    // a length of zero.
    if (is_null(s, column) || blob == nullptr || blob->blob_length <= 0)
        return VX_NULL_VALUE;
    t->blob_buffer = static_cast<char*>(std::malloc(static_cast<size_t>(blob->blob_length)));
    if (t->blob_buffer == nullptr)
        return VX_OUT_OF_CLMEM;
    std::memcpy(t->blob_buffer, blob->blob_buffer, static_cast<size_t>(blob->blob_length));
    t->blob_length = blob->blob_length;
    return 0;
}

// Gets the value into a temporary t first and touches *out only when nothing can fail any more. On
// failure t is freed and *out keeps its buffer and length.
int32_t stream_get_blob_value(VX_STREAM s, int16_t column, VX_BLOB_INFO* out)
{
    const bool program_buffer = out->blob_buffer != nullptr;
    const int32_t capacity = program_buffer ? out->blob_length : 0;
    if (program_buffer && capacity < 0)
        return VX_INVALID_COLUMN_VALUE;
    VX_BLOB_INFO t{0, nullptr};
    // This start value sends a STREAM_FETCH_ROW stream directly to command 51, since its row did
    // not come through the row buffer. For buffered rows the same code comes from SB_get_blob when
    // the buffer does not hold the whole value.
    int32_t rc = VXS_BLOB_INCOMPLETE;
    if (s->operation == STREAM_EXPORT_QUERY)
        rc = copy_file_blob(s, column, &t);
    else if (s->operation != STREAM_FETCH_ROW)
        rc = SB_get_blob(s->row_buffer, &s->row, column, &t);
    if (rc == VXS_BLOB_INCOMPLETE)
        rc = read_blob_direct(s, column, &t);
    // A null value is no failure here: it becomes length 0, and the callers turn that into
    // VX_NULL_VALUE or a null indicator.
    if (rc == VX_NULL_VALUE) {
        t.blob_length = 0;
        rc = 0;
    }
    rc = stream_map_code(rc);
    // With a capacity of 100 and a value of 150 bytes the code is VX_MAX_BLOB_SIZE_EXCEEDED and
    // the temporary copy is freed. A value of exactly 100 bytes fits.
    if (rc == 0 && program_buffer && t.blob_length > capacity)
        rc = VX_MAX_BLOB_SIZE_EXCEEDED;
    if (rc != 0) {
        std::free(t.blob_buffer);
        return rc;
    }
    // An empty value also marks the column null in the row, so a later getter call on it stops at
    // the shared check.
    if (t.blob_length == 0) {
        std::free(t.blob_buffer);
        t.blob_buffer = nullptr;
        s->row.indicators[column] = kIndicatorNull;
    }
    if (program_buffer) {
        if (t.blob_length > 0)
            std::memcpy(out->blob_buffer, t.blob_buffer, static_cast<size_t>(t.blob_length));
        std::free(t.blob_buffer);
    } else {
        out->blob_buffer = t.blob_buffer; // the program frees it
    }
    // The capacity given on entry is overwritten with the value's length. A bound variable that is
    // used again for the next row needs its capacity set anew before that fetch.
    out->blob_length = t.blob_length;
    return 0;
}

// The bytes of a received compressed shape: 0 for none; -27 when its length does not fit the
// buffer it arrived in (a received buffer shorter than the header has none).
int32_t received_bytes(const FEATURE_STRUCT* value)
{
    if (value->data == nullptr || value->data_capacity < VX_COMPRESSED_HEADER_SIZE)
        return 0;
    const int32_t bytes = VXS_get_compressed_buffer_size(value);
    // A nonzero length below the header size is refused too, so a positive result always means
    // that a whole header is present.
    if (bytes < 0 || bytes > value->data_capacity || (bytes > 0 && bytes < VX_COMPRESSED_HEADER_SIZE))
        return VX_INVALID_SHAPE;
    return bytes;
}

// Annotation and CAD of the decoded shape as the buffer's flags say (bytes: its length).
int32_t prepare_attachments(FEATURE_STRUCT* dest, const FEATURE_STRUCT* value, int32_t bytes)
{
    // Without bytes the flags are 0, so a nil shape loses its annotation and has its CAD data
    // emptied. A flag byte of 12 (4 + 8) asks for both attachments.
    const unsigned char flags = bytes >= VX_COMPRESSED_HEADER_SIZE ? value->data[5] : 0;
    if ((flags & kBufferHasAnno) != 0) {
        if (dest->anno == nullptr && VXS_anno_create(&dest->anno) != 0)
            return VX_OUT_OF_CLMEM;
    } else if (dest->anno != nullptr) {
        VXS_anno_free(dest->anno);
        dest->anno = nullptr;
    }
    if ((flags & kBufferHasCad) != 0) {
        if (dest->cad == nullptr)
            return VX_cad_create(&dest->cad);
    } else if (dest->cad != nullptr) {
        dest->cad->length = 0;
    }
    return 0;
}

int32_t give_coordref(FEATURE_STRUCT* dest, const COORDREF* ref)
{
    // Without a reference the shape keeps the one it has, and that is not an error.
    if (ref == nullptr)
        return 0;
    int32_t rc = QmCoordRefDuplicate(ref, dest->coordref);
    // The leader line and the placement are shapes with references of their own, so the
    // annotation's parts must be given the same reference as the shape.
    if (rc == 0 && dest->anno != nullptr && dest->anno->leader_line != nullptr)
        rc = QmCoordRefDuplicate(ref, dest->anno->leader_line->coordref);
    if (rc == 0 && dest->anno != nullptr && dest->anno->placement != nullptr)
        rc = QmCoordRefDuplicate(ref, dest->anno->placement->coordref);
    return rc == 0 ? 0 : VXS_map_shape_error_to_client(rc);
}

// Decodes the value of shape column i into `dest`, lending dest the value's compressed bytes.
int32_t decode_into(VX_STREAM s, int16_t i, FEATURE_STRUCT* dest)
{
    auto* value = static_cast<FEATURE_STRUCT*>(value_of(s, i));
    const int32_t bytes = received_bytes(value);
    if (bytes < 0)
        return bytes;
    // The attachments must match the buffer's flags before decoding starts, and dest may still
    // carry those of an earlier shape.
    int32_t rc = prepare_attachments(dest, value, bytes);
    if (rc != 0)
        return rc;
    // The bytes are lent by exchanging pointers instead of copying. Pointer and capacity must move
    // together, or either shape would hold a wrong size for its buffer.
    std::swap(dest->data, value->data);
    std::swap(dest->data_capacity, value->data_capacity);
    dest->numofpts = value->numofpts;
    dest->entity = value->entity;
    dest->fid = value->fid;
    // No bytes stand for an empty shape, so dest is made nil instead of being decoded.
    if (bytes == 0) {
        rc = QmShapeMakeNil(dest);
        rc = rc == 0 ? 0 : VXS_map_shape_error_to_client(rc);
    } else {
        rc = stream_map_code(VXS_feature_uncompress_received(0, dest, bytes));
    }
    // Swapped back before rc is looked at, so that on failure as well the row keeps its buffer for
    // the next fetch and dest gets its own back.
    std::swap(dest->data, value->data);
    std::swap(dest->data_capacity, value->data_capacity);
    if (rc != 0)
        return rc;
    // The annotation text is not taken from the compressed bytes but copied from the row value's
    // annotation.
    if (dest->anno != nullptr && value->anno != nullptr)
        std::memcpy(dest->anno->text, value->anno->text, VX_ANNO_TEXT_SIZE);
    const int32_t eflags = s->row.eflags != nullptr ? s->row.eflags[i] : 0;
    // A column flagged for Z gets a z array even if the decoded shape came without one. A shape
    // without points is left alone.
    if ((eflags & kZFlag) != 0 && dest->z == nullptr && dest->numofpts > 0 &&
        (rc = QmsShapeAllocate(dest, dest->numofpts, 1, 0)) != 0)
        return VXS_map_shape_error_to_client(rc);
    QmsShapeSetCalcFlags(dest, 0);
    return give_coordref(dest, s->coordrefs != nullptr ? s->coordrefs[i] : nullptr);
}

// Without an output reference the shape is decoded directly into target. Otherwise it is decoded
// into a temporary shape in the column's own reference and then converted into target, so a failed
// decode leaves target untouched.
int32_t stream_decode_shape(VX_STREAM s, int16_t i, VX_SHAPE target)
{
    if (s->out_coordref == nullptr)
        return decode_into(s, i, target);
    VX_SHAPE temp = nullptr;
    int32_t rc = VX_shape_create(s->coordrefs[i], &temp);
    if (rc != 0)
        return rc;
    rc = decode_into(s, i, temp);
    if (rc == 0)
        rc = VX_shape_change_coordref(temp, s->out_coordref, s->out_geogtran, target);
    VX_shape_free(temp);
    return rc;
}

// The shared check of the getters; i is the 0-based column.
int32_t stream_check_get_column(VX_STREAM s, int16_t column, const void* value, int32_t type)
{
    if (value == nullptr)
        return VX_INVALID_POINTER;
    // The status is tested before the column, because columns, bindings and indicators describe a
    // current row only after a successful fetch.
    if (s->status != STREAM_FETCH)
        return VX_OUT_OF_SEQUENCE;
    if (column < 1 || column > s->row.num_columns)
        return VX_INVALID_PARAM_VALUE;
    const int16_t i = static_cast<int16_t>(column - 1);
    if (s->row.columns[i].zyl_type != type)
        return VX_WRONG_COLUMN_TYPE;
    // A bound column is delivered by the fetch itself and cannot also be read through a getter.
    if (s->bindings != nullptr && s->bindings[i].state == CLSTREAM_VARIABLE_BOUND)
        return VX_BIND_TYPE_MISMATCH;
    if (is_null(s, i))
        return VX_NULL_VALUE;
    return 0;
}

// The number-like getters: a fixed byte count copied out.
int32_t get_fixed(VX_STREAM s, int16_t column, void* value, int32_t type, size_t bytes)
{
    int32_t rc = stream_call_begin(s);
    if (rc != 0)
        return rc;
    // The type check comes first, so the byte count belongs to the type stored in the column. On
    // an error code, VX_NULL_VALUE included, value is not written.
    if ((rc = stream_check_get_column(s, column, value, type)) == 0)
        std::memcpy(value, value_of(s, static_cast<int16_t>(column - 1)), bytes);
    return VXS_stream_return(s, rc);
}

size_t fixed_size(int32_t type)
{
    switch (type) {
    case VX_SMALLINT_TYPE: return sizeof(int16_t);
    case VX_INTEGER_TYPE: return sizeof(int32_t);
    case VX_FLOAT_TYPE: return sizeof(float);
    case VX_DOUBLE_TYPE: return sizeof(double);
    case VX_DATE_TYPE: return sizeof(struct tm);
    // For a type without a fixed size the copy in copy_bound_column moves zero bytes.
    default: return 0;
    }
}

int32_t copy_bound_column(VX_STREAM s, int16_t i)
{
    CLSTREAM_BINDING& b = s->bindings[i];
    // For a null the program's data is left as it was, so it must look at the indicator before
    // using the variable.
    if (is_null(s, i)) {
        *b.indicator = kIndicatorNull;
        return 0;
    }
    *b.indicator = kIndicatorValue;
    const int32_t type = s->row.columns[i].zyl_type;
    switch (type) {
    case VX_STRING_TYPE:
        std::strcpy(static_cast<char*>(b.data), static_cast<const char*>(value_of(s, i)));
        return 0;
    case VX_BLOB_TYPE: {
        auto* blob = static_cast<VX_BLOB_INFO*>(b.data);
        const int32_t rc = stream_get_blob_value(s, i, blob);
        // The indicator was already set to "value" above. An empty blob is only discovered by
        // reading it, so it is corrected here.
        if (rc == 0 && blob->blob_length == 0)
            *b.indicator = kIndicatorNull;
        return rc;
    }
    case VX_SHAPE_TYPE:
        return stream_decode_shape(s, i, static_cast<VX_SHAPE>(b.data));
    case 9: {
        auto* attr = static_cast<VX_RASTERATTR*>(b.data);
        const auto* value = static_cast<const VX_RASTERATTR*>(value_of(s, i));
        const int32_t raster_id = value->first_word;
        // The clearing has to come before the assignments, which it would otherwise wipe out. The
        // row supplies just the raster id; the raster column and the connection come from the
        // stream.
        VXS_rasterattr_clear(attr);
        attr->raster_id = raster_id;
        attr->rastercolumn_id = s->rastercolumn_id;
        attr->connection = s->connection;
        return 0;
    }
    default:
        std::memcpy(b.data, value_of(s, i), fixed_size(type));
        return 0;
    }
}

int32_t check_fetch_row_arguments(const char* table, int32_t feature_id, int32_t num_attributes,
                                  const char** columns)
{
    const int16_t n = static_cast<int16_t>(num_attributes);
    if (n < 1 || n > kMaxColumns || feature_id <= 0)
        return VX_INVALID_PARAM_VALUE;
    if (table == nullptr)
        return VX_INVALID_POINTER;
    if (table[0] == '\0' || std::strlen(table) > kMaxTableName)
        return VX_INVALID_PARAM_VALUE;
    // Only the list and its first entry are tested here; the names as a whole go to
    // stream_check_names.
    if (columns == nullptr || columns[0] == nullptr)
        return VX_INVALID_POINTER;
    return stream_check_names(n, columns);
}

// The next row of an export file, bound columns copied.
int32_t fetch_file_row(VX_STREAM s)
{
    const int32_t rc = VXS_stream_read_row_from_file(s);
    return rc != 0 ? rc : stream_copy_bound_columns(s);
}

// Reads the reply to command 57 in the order it was sent: column definitions, shape references,
// then the row. The value storage is allocated in between because its layout depends on the
// columns.
int32_t read_fetched_row(VX_STREAM s)
{
    int32_t rc = stream_read_columns(s);
    if (rc == 0)
        rc = stream_read_shape_column_refs(s, 0);
    // A logfile-only call gets no row, so there is nothing to allocate or read, and the stream
    // ends up finished instead of on a row.
    if (rc == 0 && !s->logfile_only) {
        rc = stream_allocate_values(s);
        if (rc == 0)
            rc = stream_map_code(VXS_read_out_of_band_row(s->connection->channel, &s->row, 1));
    }
    if (rc == 0)
        rc = stream_allocate_bindings(s);
    if (rc != 0) {
        stream_free_query_data(s);
        return rc;
    }
    // Set only after everything was read. The blob code relies on this operation to go past the
    // row buffer.
    s->operation = STREAM_FETCH_ROW;
    s->status = s->logfile_only ? STREAM_FINISHED : STREAM_FETCH;
    return 0;
}

} // namespace

int32_t stream_copy_bound_columns(VX_STREAM s)
{
    if (s->bindings == nullptr)
        return 0;
    for (int16_t i = 0; i < s->row.num_columns; ++i) {
        if (s->bindings[i].state != CLSTREAM_VARIABLE_BOUND)
            continue;
        // The first failing column ends the copying; the variables of later columns still hold
        // what they had before.
        const int32_t rc = copy_bound_column(s, i);
        if (rc != 0)
            return rc;
    }
    return 0;
}

// Success leaves the status at STREAM_FETCH. A row failure puts it back to STREAM_EXECUTE, which
// the first test accepts, so the next call can go on with the following row. Other codes, the
// normal end of the rows included, lead to STREAM_FINISHED, after which a fetch is out of
// sequence.
int32_t zyl_impl_stream_fetch(VX_STREAM s)
{
    int32_t rc = stream_call_begin(s);
    if (rc != 0)
        return rc;
    if (s->status != STREAM_EXECUTE && s->status != STREAM_FETCH)
        rc = VX_OUT_OF_SEQUENCE;
    else if (s->operation == STREAM_INSERT_ROW || s->operation == STREAM_UPDATE_ROW ||
             s->operation == STREAM_UPDATE_TABLE)
        rc = VX_INVALID_STREAM_OPERATION;
    else if (s->operation == STREAM_PREPARE_SQL && s->row.num_columns == 0)
        rc = VX_NOT_A_SELECT;
    else if (s->operation == STREAM_EXPORT_QUERY)
        rc = fetch_file_row(s);
    else if (!is_query_operation(s->operation))
        rc = VX_STREAM_NOT_FOUND;
    else
        rc = stream_fetch_buffer(s);
    /* a row whose shape cannot be read fails alone: no row is current, the next fetch goes on */
    s->status = rc == 0 ? STREAM_FETCH : SB_is_row_failure(rc) ? STREAM_EXECUTE : STREAM_FINISHED;
    return VXS_stream_return(s, rc);
}

// Arguments and status are checked before anything is written, so a refused call leaves the
// channel unused. The stream must be closed or inactive, because its query data is about to be
// replaced.
int32_t zyl_impl_stream_fetch_row(VX_STREAM s, const char* table, int32_t feature_id,
                            int32_t num_attributes, const char** columns)
{
    int32_t rc = stream_call_begin(s);
    if (rc != 0)
        return rc;
    if ((rc = check_fetch_row_arguments(table, feature_id, num_attributes, columns)) != 0)
        return VXS_stream_return(s, rc);
    if (s->status != STREAM_CLOSED && s->status != STREAM_INACTIVE)
        return VXS_stream_return(s, VX_STREAM_IN_PROGRESS);
    CHANLSYS* ch = s->connection->channel;
    rc = VXS_srvr_command(ch, kFetchRow);
    if (rc == 0 && (CH_write_long(ch, s->id) != 0 || CH_write_string(ch, table) != 0 ||
                    CH_write_long(ch, feature_id) != 0))
        rc = VX_NETWORK_IO_ERROR;
    if (rc == 0)
        rc = stream_write_name_list(ch, static_cast<int16_t>(num_attributes), columns);
    // A nonzero code from the server ends the call with no row read and the stream's status
    // unchanged.
    if (rc == 0)
        rc = clnt_read_code(ch);
    if (rc == 0)
        rc = read_fetched_row(s);
    return VXS_stream_return(s, rc);
}

// This getter and the similar ones below do not convert: a column of another type, for instance an
// integer column read here, gives VX_WRONG_COLUMN_TYPE.
int32_t zyl_impl_stream_get_smallint(VX_STREAM s, int16_t column, int16_t* value)
{
    return get_fixed(s, column, value, VX_SMALLINT_TYPE, sizeof *value);
}

int32_t zyl_impl_stream_get_integer(VX_STREAM s, int16_t column, int32_t* value)
{
    return get_fixed(s, column, value, VX_INTEGER_TYPE, sizeof *value);
}

int32_t zyl_impl_stream_get_float(VX_STREAM s, int16_t column, float* value)
{
    return get_fixed(s, column, value, VX_FLOAT_TYPE, sizeof *value);
}

int32_t zyl_impl_stream_get_double(VX_STREAM s, int16_t column, double* value)
{
    return get_fixed(s, column, value, VX_DOUBLE_TYPE, sizeof *value);
}

int32_t zyl_impl_stream_get_date(VX_STREAM s, int16_t column, struct tm* value)
{
    return get_fixed(s, column, value, VX_DATE_TYPE, sizeof *value);
}

int32_t zyl_impl_stream_get_string(VX_STREAM s, int16_t column, char* value)
{
    int32_t rc = stream_call_begin(s);
    if (rc != 0)
        return rc;
    if ((rc = stream_check_get_column(s, column, value, VX_STRING_TYPE)) == 0)
        std::strcpy(value, static_cast<const char*>(value_of(s, static_cast<int16_t>(column - 1))));
    return VXS_stream_return(s, rc);
}

int32_t zyl_impl_stream_get_blob(VX_STREAM s, int16_t column, VX_BLOB_INFO* value)
{
    int32_t rc = stream_call_begin(s);
    if (rc != 0)
        return rc;
    if ((rc = stream_check_get_column(s, column, value, VX_BLOB_TYPE)) != 0)
        return VXS_stream_return(s, rc);
    const int16_t i = static_cast<int16_t>(column - 1);
    // A blob is handed out once per row. The shared check lets this mark through, since it tests
    // only for null, so it needs a test of its own.
    if (s->row.indicators[i] == CLSTREAM_BLOB_TAKEN)
        return VXS_stream_return(s, VX_OUT_OF_SEQUENCE);
    rc = stream_get_blob_value(s, i, value);
    // A failed read leaves the column unmarked, so after VX_MAX_BLOB_SIZE_EXCEEDED the call is
    // still accepted with a larger buffer.
    if (rc == 0 && value->blob_length == 0)
        rc = VX_NULL_VALUE;
    else if (rc == 0)
        s->row.indicators[i] = CLSTREAM_BLOB_TAKEN;
    return VXS_stream_return(s, rc);
}

int32_t zyl_impl_stream_get_shape(VX_STREAM s, int16_t column, VX_SHAPE shape)
{
    int32_t rc = stream_call_begin(s);
    if (rc != 0)
        return rc;
    if ((rc = stream_check_get_column(s, column, shape, VX_SHAPE_TYPE)) != 0)
        return VXS_stream_return(s, rc);
    // The target must be a live shape object before decode_into exchanges buffers with it.
    if (!QmsShapeIsActive(shape))
        return VXS_stream_return(s, VX_INVALID_SHAPE_OBJECT);
    return VXS_stream_return(s, stream_decode_shape(s, static_cast<int16_t>(column - 1), shape));
}

// The program's array must have room for num_masks entries; with 3 masks, 12 bytes are copied.
int32_t zyl_impl_stream_get_spatial_masks(VX_STREAM s, int32_t* masks)
{
    int32_t rc = stream_call_begin(s);
    if (rc != 0)
        return rc;
    if (masks == nullptr)
        rc = VX_INVALID_POINTER;
    else if (s->status != STREAM_FETCH)
        rc = VX_OUT_OF_SEQUENCE;
    else if (s->operation != STREAM_LAYER_QUERY && s->operation != STREAM_LOG_QUERY &&
             s->operation != STREAM_FETCH_ROW)
        rc = VX_INVALID_STREAM_OPERATION;
    else if (s->row.num_masks == 0 || s->row.masks == nullptr)
        rc = VX_NO_SPATIAL_MASKS;
    else
        std::memcpy(masks, s->row.masks, sizeof(int32_t) * static_cast<size_t>(s->row.num_masks));
    return VXS_stream_return(s, rc);
}

int32_t zyl_impl_stream_bind_output_column(VX_STREAM s, int16_t column, void* data, int16_t* indicator)
{
    int32_t rc = stream_call_begin(s);
    if (rc != 0)
        return rc;
    // Binding is possible before execution or between execution and the first successful fetch,
    // after which the status is STREAM_FETCH and the call is out of sequence.
    if (data == nullptr || indicator == nullptr)
        rc = VX_INVALID_POINTER;
    else if (s->status != STREAM_INITIALIZE && s->status != STREAM_EXECUTE)
        rc = VX_OUT_OF_SEQUENCE;
    else if (s->operation != STREAM_EXPORT_QUERY && s->operation != STREAM_LAYER_QUERY &&
             s->operation != STREAM_LOG_QUERY && s->operation != STREAM_PREPARE_SQL &&
             s->operation != STREAM_SSA)
        rc = VX_INVALID_STREAM_OPERATION;
    else if (column < 1 || column > s->row.num_columns || s->bindings == nullptr)
        rc = VX_INVALID_PARAM_VALUE;
    else if (s->row.columns[column - 1].zyl_type == VX_SHAPE_TYPE &&
             !QmsShapeIsActive(static_cast<VX_SHAPE>(data)))
        rc = VX_INVALID_SHAPE_OBJECT;
    // Only the two addresses are kept, and later fetches write through them. Both variables must
    // therefore outlive the fetching. Binding a column again replaces its earlier entry.
    if (rc == 0)
        s->bindings[column - 1] = CLSTREAM_BINDING{CLSTREAM_VARIABLE_BOUND, data, indicator};
    return VXS_stream_return(s, rc);
}
