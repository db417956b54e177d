/*
 * server/svr_insert_rows.cpp
 *    Rows of server writes: the write column set, the one row of an unbuffered write, shapes
 *    uncompressed, verified and completed, blobs sent directly behind a row (through temporary
 *    files above BLOBMEM), and the draining of a received buffer after a failure.
 *
 * INTERFACE ROUTINES
 *    S_stream_set_write_columns, S_read_write_row, S_feature_verify, S_read_direct_blobs,
 *    S_free_blob_values, S_cleanup_blob_files, S_drain_row_buffer
 */
#include "server/svr_insert.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "client/clcref.h"
#include "common/anno.h"
#include "common/comp_ftr.h"
#include "common/rowtrans.h"
#include "common/temp_io.h"
#include "db/interface/dbcolumn.h"
#include "db/interface/dbmisc_io.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"
#include "vx_signals.h"

namespace {

constexpr uint32_t kAnnotationLayer = 0x200000;
// A floor, not an exact size: the records are allocated at the larger of this and
// sizeof(ANNO_STRUCT).
constexpr size_t kAnnotationRecord = 320;

VX_BLOB_INFO* blob_storage(STREAM_ROW* row, int16_t column)
{
    return static_cast<VX_BLOB_INFO*>(row->value_storage[column]);
}

bool is_blob(const STREAM_ROW* row, int16_t column)
{
    return row->columns[column].zyl_type == VX_BLOB_TYPE;
}

// The annotation records of the shape columns of annotation layers.
int32_t hang_annotation_records(SVR_STREAM* s)
{
    for (int16_t i = 0; i < s->row.num_columns; ++i) {
        if (s->row.columns[i].zyl_type != VX_SHAPE_TYPE || (s->row.eflags[i] & kAnnotationLayer) == 0)
            continue;
        auto* shape = static_cast<FEATURE_STRUCT*>(s->row.value_storage[i]);
        void* record = std::calloc(1, std::max(kAnnotationRecord, sizeof(ANNO_STRUCT)));
        if (record == nullptr)
            return VX_OUT_OF_SVMEM;
        shape->anno = static_cast<ANNO_STRUCT*>(record);
    }
    return 0;
}

// One blob read of S_read_direct_blobs: where its bytes go.
struct BlobSlot {
    // Index into the row's columns, not into the list of slots.
    int16_t column = 0;
    int32_t length = 0; /* announced */
    // Stays -1 for a blob kept in memory, discarded or NULL; read_back is run only for slots with
    // a descriptor.
    int fd = -1;
    char* path = nullptr;
};

// Hands the descriptors and paths over as parallel arrays and clears them in the slots first, so a
// second call finds nothing to remove.
void cleanup_slots(std::vector<BlobSlot>& slots)
{
    std::vector<int> fds;
    std::vector<char*> paths;
    std::vector<int32_t> lengths;
    for (BlobSlot& slot : slots) {
        fds.push_back(slot.fd);
        paths.push_back(slot.path);
        lengths.push_back(slot.length);
        slot.fd = -1;
        slot.path = nullptr;
    }
    S_cleanup_blob_files(fds.data(), paths.data(), lengths.data(),
                         static_cast<int32_t>(slots.size()));
}

// Common exit for every failure after the slots are built: the row keeps no partial blob data and
// no temporary file remains, while the code passes through unchanged.
int32_t fail_blobs(SVR_STREAM* s, std::vector<BlobSlot>& slots, int32_t code)
{
    S_free_blob_values(&s->row);
    cleanup_slots(slots);
    return code;
}

// read() may deliver fewer bytes than asked for, so it is repeated until length is reached. An
// interrupted call is retried; end of file before length counts as failure. A length of 0 succeeds
// without reading.
bool read_whole(int fd, char* buffer, int32_t length)
{
    int32_t done = 0;
    while (done < length) {
        const ssize_t n = read(fd, buffer + done, static_cast<size_t>(length - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<int32_t>(n);
    }
    return true;
}

// Step 4 of S_read_direct_blobs: a blob of a temporary file back into memory.
int32_t read_back(SVR_STREAM* s, const BlobSlot& slot)
{
    VX_BLOB_INFO* blob = blob_storage(&s->row, slot.column);
    // What is released here is the segment buffer that served the transfer into the file; the
    // whole blob needs a buffer of its full length.
    std::free(blob->blob_buffer);
    blob->blob_buffer = static_cast<char*>(std::malloc(slot.length > 0 ? slot.length : 1));
    blob->blob_length = 0;
    if (blob->blob_buffer == nullptr)
        return VXS_OUT_OF_MEMORY;
    // Receiving left the file position behind the last byte written, so it has to go back to the
    // start first.
    if (lseek(slot.fd, 0, SEEK_SET) != 0 || !read_whole(slot.fd, blob->blob_buffer, slot.length)) {
        s->error.zyl_error = VX_FILE_IO_ERROR;
        s->error.ext_error = errno;
        return VX_FILE_IO_ERROR;
    }
    // Set only once all bytes are in, so a failed read leaves a length of 0.
    blob->blob_length = slot.length;
    return 0;
}

}  // namespace

// Replaces the stream's column set and rebuilds what depends on it: definitions, layers, row
// buffer, row storage, eflags and annotation records. The new definitions are fetched before the
// old ones are freed, so a failed lookup leaves the previous set untouched.
int32_t S_stream_set_write_columns(SVR_STREAM* s, const char* table, int16_t count,
                                   char** columns, int32_t last_is_row_id)
{
    VX_COLUMN_DEF* defs = nullptr;
    LAYER** layers = nullptr;
    // A registration id of 0 means the table is not registered, and the lookup is then made
    // without one.
    const REGISTRATION* reg = s->registration.registration_id != 0 ? &s->registration : nullptr;
    int32_t rc = DB_table_get_column_defs(s->conn->ctx, s->db_stream, table, reg, count, columns,
                                          &defs, &layers);
    if (rc != 0) {
        if (rc == VXS_OUT_OF_MEMORY)
            return VX_OUT_OF_SVMEM;
        s->error = DB_stream_get_xerr(s->db_stream);
        return rc;
    }
    // Carried around the freeing of the old columns, so the stream's set-up kind survives the
    // exchange.
    const int32_t setup = s->write_setup;
    svr_stream_free_columns(s);
    s->row.columns = defs;
    s->column_layers = layers;
    s->row.num_columns = count;
    s->write_setup = setup;
    // The last value of each row is then a row id, read as a 4-byte integer whatever the
    // definition of the named column says.
    if (last_is_row_id && count > 0) {
        defs[count - 1].zyl_type = VX_INTEGER_TYPE;
        defs[count - 1].size = 4;
    }
    if (SB_reset(s->row_buffer) == VXS_OUT_OF_MEMORY ||
        SB_set_type(s->row_buffer, SB_READ) == VXS_OUT_OF_MEMORY)
        return VX_OUT_OF_SVMEM;
    rc = VXS_allocate_row_pointers(&s->row, 0);
    if (rc != 0)
        return rc == VXS_OUT_OF_MEMORY ? VX_OUT_OF_SVMEM : rc;
    // At least one element is requested, because calloc of zero elements may return null and would
    // look like exhausted memory.
    s->row.eflags = static_cast<int32_t*>(std::calloc(count > 0 ? count : 1, sizeof(int32_t)));
    if (s->row.eflags == nullptr)
        return VX_OUT_OF_SVMEM;
    // Columns without a layer get 0, so flag tests on them simply fail.
    for (int16_t i = 0; i < count; ++i)
        s->row.eflags[i] = layers != nullptr && layers[i] != nullptr
                               ? static_cast<int32_t>(layers[i]->eflags)
                               : 0;
    return hang_annotation_records(s);
}

// Sets *blobs_read to 1 as soon as the row has a blob column, even if its value is NULL; callers
// use it to decide whether to call S_free_blob_values afterwards.
int32_t S_read_write_row(CHANLSYS* channel, SVR_STREAM* s, int32_t* blobs_read)
{
    *blobs_read = 0;
    int32_t rc = VXS_read_out_of_band_row(channel, &s->row, 1);
    if (rc != 0)
        return rc;
    for (int16_t i = 0; i < s->row.num_columns; ++i) {
        const int32_t type = s->row.columns[i].zyl_type;
        // Indicator 2 marks a value that is present; other shapes have nothing to verify.
        if (type == VX_SHAPE_TYPE && s->row.indicators[i] == 2) {
            rc = S_feature_verify(static_cast<FEATURE_STRUCT*>(s->row.values[i]));
            if (rc != 0)
                return rc;
        } else if (type == VX_BLOB_TYPE) {
            *blobs_read = 1;
        }
    }
    if (*blobs_read == 0)
        return 0;
    // Blob bytes are received into value_storage, so the values must point there before the row is
    // used.
    for (int16_t i = 0; i < s->row.num_columns; ++i) {
        if (is_blob(&s->row, i) && s->row.indicators[i] == 2)
            s->row.values[i] = s->row.value_storage[i];
    }
    rc = S_read_direct_blobs(channel, s, 0);
    return rc == VXS_OUT_OF_MEMORY ? VX_OUT_OF_SVMEM : rc;
}

// The order matters: the shape is uncompressed before its geometry is checked, and the fields that
// are not transmitted are calculated last, from the accepted shape.
int32_t S_feature_verify(FEATURE_STRUCT* shape)
{
    int32_t rc = VXS_feature_uncompress(1, shape);
    if (rc != 0)
        return rc == VXS_OUT_OF_MEMORY ? VX_OUT_OF_SVMEM : rc;
    if ((shape->entity & QM_ENTITY_UNVERIFIED) != 0) {
        rc = QmsShapeVerify(shape);
        if (rc != 0)
            return VXS_map_shape_error_to_client(rc);
        // Clearing the bit keeps an accepted shape from being verified again.
        shape->entity = static_cast<int16_t>(shape->entity & ~QM_ENTITY_UNVERIFIED);
    }
    return VXS_calc_notransmit_fields(shape);
}

// Reads the blobs of columns first and up, in column order, each as a length followed by its data.
// A size or file error is remembered while the remaining blobs are still consumed, which keeps the
// channel in step; a network or memory error ends the reading at once.
int32_t S_read_direct_blobs(CHANLSYS* channel, SVR_STREAM* s, int16_t first)
{
    STREAM_ROW* row = &s->row;
    std::vector<BlobSlot> slots;
    try {
        for (int16_t i = first; i < row->num_columns; ++i) {
            if (is_blob(row, i))
                slots.push_back(BlobSlot{i});
        }
    } catch (const std::bad_alloc&) {
        return VXS_OUT_OF_MEMORY;
    }
    const SVR_CONNECTION* conn = s->conn;
    int32_t error = 0;
    for (BlobSlot& slot : slots) {
        // A NULL blob sends nothing, not even a length; reading one here would take the next
        // blob's bytes.
        if (row->indicators[slot.column] == 1)
            continue;
        if (CH_read_long(channel, &slot.length) != 0)
            return fail_blobs(s, slots, VX_NETWORK_IO_ERROR);
        VX_BLOB_INFO* blob = blob_storage(row, slot.column);
        std::free(blob->blob_buffer);
        blob->blob_buffer = nullptr;
        blob->blob_length = 0;
        bool discard = error != 0;
        int32_t caller_buffer = 0; /* in memory the buffer grows with what arrives, never past it */
        // A max_blob_size of 0 or less sets no upper limit. With a limit of 1000, a length of 1000
        // passes and 1001 is discarded with VX_MAX_BLOB_SIZE_EXCEEDED.
        if (slot.length < 0 || (conn->max_blob_size > 0 && slot.length > conn->max_blob_size)) {
            if (error == 0)
                error = VX_MAX_BLOB_SIZE_EXCEEDED;
            discard = true;
        } else if (slot.length > conn->blob_mem && !discard) {
            // Only lengths above blob_mem come here: with blob_mem 500, a blob of 500 stays in
            // memory and one of 501 goes to a file.
            const int32_t rc = open_temporary_file(&slot.path, &slot.fd);
            if (rc != 0) {
                error = rc;
                discard = true;
            } else {
                blob->blob_buffer = static_cast<char*>(std::calloc(1, VXS_BLOB_SEGMENT));
                if (blob->blob_buffer == nullptr)
                    return fail_blobs(s, slots, VXS_OUT_OF_MEMORY);
                caller_buffer = 1;
            }
        }
        const int fd = discard ? -1 : slot.fd;
        const int32_t rc = VXS_read_direct_blob(channel, caller_buffer, discard ? 1 : 0, fd, blob);
        // The first error wins, so a later file error does not replace it.
        if (rc == VX_FILE_IO_ERROR) {
            if (error == 0)
                error = rc;
        } else if (rc != 0) {
            return fail_blobs(s, slots, rc);
        } else if (!discard && blob->blob_length != slot.length && error == 0) {
            error = VX_NETWORK_IO_ERROR; /* the bytes do not add up to the announced length */
        }
    }
    if (error != 0)
        return fail_blobs(s, slots, error);
    // Files are loaded only after every blob has arrived without error, so a row that fails never
    // has its large blobs brought into memory.
    for (const BlobSlot& slot : slots) {
        if (slot.fd < 0)
            continue;
        const int32_t rc = read_back(s, slot);
        if (rc != 0)
            return fail_blobs(s, slots, rc);
    }
    cleanup_slots(slots);
    return 0;
}

// Frees the data but keeps the VX_BLOB_INFO records for the next row. Pointers and lengths are
// reset, so repeated calls are harmless. Returns the column count, or 0 without a row or storage.
int32_t S_free_blob_values(STREAM_ROW* row)
{
    if (row == nullptr || row->value_storage == nullptr)
        return 0;
    for (int16_t i = 0; i < row->num_columns; ++i) {
        if (!is_blob(row, i))
            continue;
        VX_BLOB_INFO* blob = blob_storage(row, i);
        std::free(blob->blob_buffer);
        blob->blob_buffer = nullptr;
        blob->blob_length = 0;
    }
    return row->num_columns;
}

void S_cleanup_blob_files(int* fds, char** paths, int32_t* /*lengths*/, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        // A slot that never had a file is skipped, and the resets below make another call do
        // nothing.
        if (fds[i] >= 0 || paths[i] != nullptr)
            cleanup_temporary_file(paths[i], fds[i]);
        fds[i] = -1;
        paths[i] = nullptr;
    }
}

// Never returns 0: the result is either the code with which SB_get_row ended the loop or the first
// failure of a blob read.
int32_t S_drain_row_buffer(CHANLSYS* channel, SVR_STREAM* s)
{
    STREAM_ROW* row = &s->row;
    int32_t rc = 0;
    while ((rc = SB_get_row(s->row_buffer, row)) == 0) {
        for (int16_t i = 0; i < row->num_columns && rc == 0; ++i) {
            if (!is_blob(row, i) || row->indicators[i] != 2)
                continue;
            row->values[i] = row->value_storage[i];
            rc = SB_get_blob(s->row_buffer, row, i, blob_storage(row, i));
            if (rc == VXS_BLOB_INCOMPLETE) {
                // From column i on, the blobs follow on the channel instead of in the buffer, so
                // all of them are read there in one call. That call covers the rest of the row,
                // hence the break.
                for (int16_t j = i; j < row->num_columns; ++j)
                    if (is_blob(row, j))
                        row->values[j] = row->value_storage[j];
                rc = S_read_direct_blobs(channel, s, i);
                break;
            }
        }
        // Released per row, so draining a long buffer holds the blobs of one row at most.
        S_free_blob_values(row);
        if (rc != 0)
            return rc;
    }
    return rc;
}
