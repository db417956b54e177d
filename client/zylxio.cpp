/*
 * client/zylxio.cpp
 *    The export-file handle: creating and opening ZYLX files, their preamble, the row buffers,
 *    the column maps to a stream's column set and the rows in both directions, with the
 *    first-row retry of 3.0.0 files. See client/zylxio.h.
 *
 * INTERFACE ROUTINES
 *    VXS_zylxfile_alloc, _set_layerinfo, _get_layerinfo, _set_column_defs, _get_column_defs,
 *    _create, _write_preamble, _open, _read_preamble, _alloc_row_buffers, _bind_write_columns,
 *    _write_stream_row, _bind_read_columns, _read_stream_row, _close, _path_exists,
 *    _resolve_name
 *
 * NOTES
 *    Writing goes through standard I/O on the created file: the header raw, the preamble coded
 *    by XDR into memory, each row encoded whole behind the rows before it in the handle's
 *    block, which goes to the file in writes of about 256 KiB (and at close). Reading decodes
 *    the preamble from an XDR stdio stream over the file and the rows from the handle's
 *    buffer of large reads after it, whose position the first-row retry sets back.
 */
#include "client/zylxio.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "client/clcad.h"
#include "client/clcref.h"
#include "client/zylxmisc.h"
#include "comm/zyl_xdr.h"
#include "common/anno.h"
#include "common/comp_ftr.h"
#include "common/zylmisc.h"
#include "vx_codes.h"
#include "vx_constants.h"
#include "vx_signals.h"

namespace {

constexpr int16_t kIndicatorNull = 1;
constexpr int16_t kIndicatorValue = 2;
// Bits of the layer's eflags that make_shape tests: with the first set the handle's shape gets an
// annotation record, with the second a CAD record.
constexpr uint32_t kAnnoFlag = 0x200000;
constexpr uint32_t kCadFlag = 0x400000;
constexpr int32_t kShapeBufferPoints = 20000;
/* Encoded rows wait in the handle until this many bytes can go in one write. */
constexpr uint32_t kWriteChunk = 256 * 1024;

// The four compared bytes take in the tag's terminator. Close overwrites the tag before it frees
// the handle, and the exported calls that take a handle start with this test.
bool valid(const ExportFileHandle* h)
{
    return h != nullptr && std::memcmp(h->tag, ZYLX_TAG_VALID, 4) == 0;
}

struct Version {
    int32_t major = 0, minor = 0, patch = 0;
};

// "%d.%d.%d"; with fewer than three numbers the rest are 0.
Version parse_version(const char* text)
{
    Version v;
    if (text != nullptr)
        std::sscanf(text, "%d.%d.%d", &v.major, &v.minor, &v.patch);
    return v;
}

// The patch number takes no part: against release 8.1.1, version 8.1.5 passes, while 8.2.0 and
// 9.0.0 count as newer.
bool newer_than_release(const Version& v)
{
    const Version release = parse_version(ZYLX_RELEASE);
    return v.major > release.major || (v.major == release.major && v.minor > release.minor);
}

// The new file, made exclusively: nothing that exists under the name, link or file, is opened.
FILE* create_exclusive(const char* name, int* error)
{
    const int fd = ::open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = errno;
        return nullptr;
    }
    // Since the open above was exclusive, the unlink on failure removes a file this call has just
    // made and no earlier one.
    FILE* f = ::fdopen(fd, "wb+");
    if (f == nullptr) {
        *error = errno;
        ::close(fd);
        ::unlink(name);
    }
    return f;
}

// The type decides what else hangs on the buffer: a blob's bytes are a second allocation that goes
// before its VX_BLOB_INFO, and a shape belongs to free_shape.
void free_value_buffer(int32_t type, void* value)
{
    if (value == nullptr || type == VX_SHAPE_TYPE)
        return; /* the shape buffer is the handle's shape */
    if (type == VX_BLOB_TYPE)
        std::free(static_cast<VX_BLOB_INFO*>(value)->blob_buffer);
    std::free(value);
}

// Leaves h->values as it is, so entries there may point at freed buffers afterwards. A caller must
// free or overwrite that array next, as free_row_arrays and VXS_zylxfile_bind_write_columns do.
void free_owned_buffers(ExportFileHandle* h)
{
    if (h->owned == nullptr)
        return;
    for (int16_t i = 0; i < h->num_columns; ++i) {
        const int32_t type = h->columns != nullptr ? h->columns[i].zyl_type : 0;
        free_value_buffer(type, h->owned[i]);
        h->owned[i] = nullptr;
    }
}

void free_row_arrays(ExportFileHandle* h)
{
    // This has to come first, because it needs the column types and num_columns, which the lines
    // below clear.
    free_owned_buffers(h);
    std::free(h->owned);
    std::free(h->columns);
    std::free(h->values);
    std::free(h->indicators);
    std::free(h->read_map);
    std::free(h->write_map);
    h->owned = nullptr;
    h->columns = nullptr;
    h->values = nullptr;
    h->indicators = nullptr;
    h->read_map = h->write_map = nullptr;
    h->num_columns = 0;
}

void free_shape(ExportFileHandle* h)
{
    if (h->shape == nullptr)
        return;
    // The compressed-feature buffers hang on the shape, so they are released while the structure
    // still exists.
    VXS_comp_feature_free(h->shape);
    QmShapeFree(h->shape);
    h->shape = nullptr;
}

// Hands the waiting rows to the file; -1 when the medium refused them.
int32_t flush_rows(ExportFileHandle* h)
{
    const uint32_t size = h->out_used;
    // The count is cleared before the write, so a block that failed is not written a second time
    // at close. The stream's error flag still makes close_file report the failure.
    h->out_used = 0;
    if (size > 0 && std::fwrite(h->out, 1, size, h->file) != size)
        return VX_OPERATION_FAILED;
    return 0;
}

// Room for size more bytes in the waiting block: a block below the write size doubles (from
// 4 KiB, so that small files stay small), a full-size one is written first. 0, -1 (a write
// refused), -13.
int32_t make_room(ExportFileHandle* h, uint32_t size)
{
    // out_used stays at or below out_capacity, so the unsigned subtraction cannot wrap. With
    // nothing allocated and size 0 this also returns at once.
    if (h->out_capacity - h->out_used >= size)
        return 0;
    // The sum is taken in 64 bits because two large 32-bit counts could wrap and look small. In
    // that case the waiting rows are written out first, even from a block below the write size.
    if (h->out_capacity >= kWriteChunk || uint64_t{h->out_used} + size > UINT32_MAX) {
        const int32_t rc = flush_rows(h);
        // After the flush the block is empty, so it suffices whenever its whole capacity covers
        // size. Otherwise a row larger than the block still has to grow it below.
        if (rc != 0 || h->out_capacity >= size)
            return rc;
    }
    const uint32_t doubled = std::min(kWriteChunk, std::max(4096u, 2 * h->out_capacity));
    // Doubling alone may fall short of a large row. With 4096 bytes allocated, 4000 used and 10000
    // wanted, doubling gives 8192 but 14000 are needed, so 14000 are allocated.
    const uint32_t capacity = std::max(doubled, h->out_used + size);
    auto* grown = static_cast<unsigned char*>(std::realloc(h->out, capacity));
    // A failed realloc leaves the old block in place, so the rows waiting in it are kept and can
    // still be written.
    if (grown == nullptr)
        return VX_OUT_OF_CLMEM;
    h->out = grown;
    h->out_capacity = capacity;
    return 0;
}

// Flushes and closes the file; -1 when the medium refused a write, the flush or the close.
int32_t close_file(ExportFileHandle* h)
{
    int32_t rc = 0;
    // The waiting rows must go out before the block is freed and while the file is open. A handle
    // in decode mode has none.
    if (h->file != nullptr && h->mode == ZYLX_MODE_ENCODE && flush_rows(h) != 0)
        rc = VX_OPERATION_FAILED;
    std::free(h->out);
    h->out = nullptr;
    h->out_used = h->out_capacity = 0;
    zylx_rows_reset(h);
    if (h->xdr_open) {
        // The XDR stream works on h->file, and destroying a stdio stream flushes that file, so it
        // has to go before fclose.
        xdr_destroy(&h->xdr);
        h->xdr_open = 0;
    }
    if (h->file != nullptr) {
        // The error flag of the stream is sticky, so this also catches a write that failed many
        // rows ago. The explicit flush matters for standard output, which is not closed below.
        if (h->mode == ZYLX_MODE_ENCODE && (std::ferror(h->file) || std::fflush(h->file) != 0))
            rc = VX_OPERATION_FAILED;
        // fclose stands before the mode test so that files opened for reading are closed too; its
        // result counts in encode mode alone.
        if (!h->standard && std::fclose(h->file) != 0 && h->mode == ZYLX_MODE_ENCODE)
            rc = VX_OPERATION_FAILED;
        h->file = nullptr;
    }
    h->mode = ZYLX_MODE_NONE;
    return rc;
}

// Adds bytes to the waiting block of the created file; -1 when the medium refused a write.
int32_t write_bytes(ExportFileHandle* h, const void* data, uint32_t size)
{
    // Returning on size 0 after make_room keeps memcpy away from a block that may not have been
    // allocated yet.
    const int32_t rc = make_room(h, size);
    if (rc != 0 || size == 0)
        return rc;
    std::memcpy(h->out + h->out_used, data, size);
    h->out_used += size;
    return 0;
}

// A value buffer of a column by its type; the shape column's is the handle's shape.
int32_t make_value_buffer(ExportFileHandle* h, int16_t i)
{
    // Stores the buffer in both values and owned. The second entry is what gets it freed later, so
    // memory the handle does not own must stay out of owned.
    const VX_COLUMN_DEF& d = h->columns[i];
    size_t bytes = 0;
    switch (d.zyl_type) {
    case VX_SMALLINT_TYPE:
        bytes = sizeof(int16_t);
        break;
    case VX_INTEGER_TYPE:
        bytes = sizeof(int32_t);
        break;
    case VX_FLOAT_TYPE:
        bytes = sizeof(float);
        break;
    case VX_DOUBLE_TYPE:
        bytes = sizeof(double);
        break;
    case VX_STRING_TYPE:
        // The size can come from a file, so it is bounded before it is used to allocate. A size of
        // 0 is accepted and gives one byte.
        if (d.size < 0 || d.size > ZYLX_MAX_STRING_SIZE)
            return VX_INVALID_COLUMN_TYPE;
        // One byte more than the declared size, for the terminator: a column of size 30 gets 31
        // bytes.
        bytes = static_cast<size_t>(d.size) + 1;
        break;
    case VX_BLOB_TYPE:
        bytes = sizeof(VX_BLOB_INFO);
        break;
    case VX_DATE_TYPE:
        bytes = sizeof(struct tm);
        break;
    case VX_SHAPE_TYPE:
        // Entered in values but not in owned, since free_shape releases the shape. The shape must
        // therefore exist before this runs.
        h->values[i] = h->shape;
        return 0;
    default:
        return VX_INVALID_COLUMN_TYPE;
    }
    // Zeroed memory matters for blobs: blob_buffer starts out null, so freeing it before a row was
    // read does nothing.
    void* buffer = std::calloc(1, bytes);
    if (buffer == nullptr)
        return VX_OUT_OF_CLMEM;
    h->values[i] = h->owned[i] = buffer;
    return 0;
}

// The handle's shape on the layer's reference, with annotation and CAD records by its flags.
int32_t make_shape(ExportFileHandle* h)
{
    auto* shape = static_cast<FEATURE_STRUCT*>(std::calloc(1, sizeof(FEATURE_STRUCT)));
    if (shape == nullptr)
        return VX_OUT_OF_CLMEM;
    int32_t rc = VXS_map_shape_error_to_client(QmsShapeInit(h->layer.coordref, shape));
    if (rc != 0) {
        // Initialisation failed, so the bare allocation is freed here and the handle keeps no
        // shape.
        std::free(shape);
        return rc;
    }
    // From here the handle owns the shape. The failures below return without freeing it, and close
    // releases what was built.
    h->shape = shape;
    if ((h->layer.eflags & kAnnoFlag) != 0 && (rc = VXS_anno_create(&shape->anno)) != 0)
        return VX_OUT_OF_CLMEM;
    if ((h->layer.eflags & kCadFlag) != 0 && (rc = VX_cad_create(&shape->cad)) != 0)
        return rc;
    rc = VXS_comp_feature_alloc(shape, kShapeBufferPoints, static_cast<int32_t>(h->layer.eflags), 0);
    return rc == VXS_OUT_OF_MEMORY ? VX_OUT_OF_CLMEM : rc;
}

// Asks for at least one element, because calloc of zero elements may return null; a null result
// therefore means that memory ran out.
template <typename T> T* zeroed(int16_t count)
{
    return static_cast<T*>(std::calloc(static_cast<size_t>(count > 0 ? count : 1), sizeof(T)));
}

// The encode-side preamble: layer record and coordinate reference (its text lent from the
// geometry library for the write) and the columns, coded into memory.
int32_t encode_preamble(ExportFileHandle* h, char** out, uint32_t* size)
{
    // Receives the coordinate reference's text from the geometry library. The encoder reads the
    // text through cr->description, so this buffer is lent to it below.
    char description[QM_DESCRIPTION_MAX + 1] = "";
    COORDREF* cr = h->layer.coordref;
    if (cr == nullptr)
        return VX_INVALID_COORDREF_OBJECT;
    int32_t rc = VXS_map_shape_error_to_client(QmCoordRefGetDescription(cr, description));
    if (rc != 0)
        return rc;
    /* one pass to size the block, one to fill it */
    for (u_int capacity = 4096;; capacity *= 2) {
        // Each round encodes the whole preamble again into a block twice as large, starting with
        // 4096 bytes, until it fits. A preamble of 5000 bytes fails in the first round and
        // succeeds with 8192.
        char* block = static_cast<char*>(std::malloc(capacity));
        if (block == nullptr)
            return VX_OUT_OF_CLMEM;
        XDR x;
        xdrmem_create(&x, block, capacity, XDR_ENCODE);
        // The description pointer is swapped for the encode alone and put back before any return.
        // Left in place, the layer would point at a local array after this function ends.
        char* own = cr->description;
        cr->description = description;
        rc = zylx_code_layer(&x, h->header, &h->layer);
        cr->description = own;
        if (rc == 0)
            rc = zylx_encode_columns(&x, h->num_columns, h->columns);
        // The position is the number of bytes encoded, and it has to be asked for before the
        // stream is destroyed.
        const u_int used = xdr_getpos(&x);
        xdr_destroy(&x);
        if (rc == 0) {
            *out = block;
            *size = used;
            return 0;
        }
        std::free(block);
        // A block that is too small and an item that cannot be encoded both answer -1, so the loop
        // cannot tell them apart. It keeps doubling on -1 and gives up after the round with 16
        // MiB; other codes end it at once.
        if (rc != VX_OPERATION_FAILED || capacity >= (1u << 24))
            return rc;
    }
}

// The first-row retry allows one more attempt for some 3.0 files (see the header notes).
int32_t retries_allowed(const ExportFileHandle* h)
{
    // Header bytes 5, 6 and 7 are minor, patch and variant. A 2.1.x file gets no retry, a 3.0.0
    // file gets one, a 3.0.2 file of variant 10 gets none, and a 3.0.1 file of another variant
    // gets one if it has a date column.
    const int32_t minor = h->header[5];
    const int32_t patch = h->header[6] < 0 ? 0 : h->header[6];
    if (minor != 0)
        return 0;
    if (patch == 0)
        return 1;
    if (h->header[7] != ZYLX_VARIANT_FINAL)
        for (int16_t i = 0; i < h->num_columns; ++i)
            if (h->columns[i].zyl_type == VX_DATE_TYPE)
                return 1;
    return 0;
}

bool annotation_field_read(const ExportFileHandle* h)
{
    // For files x.0.0, including those with a negative patch, the handle's setting decides, and
    // read_next_row may switch it off. For other versions the field is taken as present.
    return h->header[5] != 0 || h->header[6] > 0 || h->annotation_field;
}

// The shape of the row decoded from its compressed form (a nil shape without one).
int32_t decode_shape_value(ExportFileHandle* h)
{
    // Stops at the first shape column that holds a value, since the handle has a single shape to
    // decode into.
    for (int16_t i = 0; i < h->num_columns; ++i) {
        if (h->columns[i].zyl_type != VX_SHAPE_TYPE || h->indicators[i] == kIndicatorNull)
            continue;
        FEATURE_STRUCT* shape = h->shape;
        const int32_t length = VXS_get_compressed_buffer_size(shape);
        int32_t rc = 0;
        // No compressed bytes means the column is not NULL but its shape is empty, so the handle's
        // shape is made nil and does not keep the previous row's geometry.
        if (length <= 0)
            rc = VXS_map_shape_error_to_client(QmShapeMakeNil(shape));
        else
            rc = VXS_feature_uncompress_received(0, shape, length);
        if (rc == VXS_OUT_OF_MEMORY || rc == VX_OUT_OF_CLMEM)
            return VX_OUT_OF_CLMEM;
        // Failures other than lack of memory are folded into -1, so the caller sees a bad shape
        // like any other row that does not decode.
        return rc == 0 ? 0 : VX_OPERATION_FAILED; /* a buffer that does not decode */
    }
    // Reached when the row has no shape value; the handle's shape is then left alone and the
    // indicator tells the caller so.
    return 0;
}

// Reads the next row into the handle's buffers, with the retry of the first row.
int32_t read_next_row(ExportFileHandle* h)
{
    if (h->mode != ZYLX_MODE_DECODE)
        return VX_OPERATION_FAILED;
    int32_t retries = 0, retried = 0;
    int64_t start = 0;
    // The start is noted before any byte of the first row is consumed, because the retry has to
    // decode from the same place. Later rows are decoded once.
    if (h->first_row) {
        retries = retries_allowed(h);
        start = zylx_row_position(h);
    }
    for (;;) {
        // For a 3.0.0 file the first pass expects the annotation field. If it fails,
        // annotation_field drops to 0, the position goes back to start and a second pass decodes
        // shapes without the field; a second failure is returned.
        int32_t rc = zylx_decode_row(h, annotation_field_read(h) ? 1 : 0);
        if (rc == 0) {
            if (h->first_row) {
                // Cleared on success alone, so a failed first row leaves the flag on. Once it is
                // off, the format settled by the first row holds for the rest of the file.
                h->first_row = 0;
                if (retried)
                    std::fprintf(stderr, "\n");
            }
            return decode_shape_value(h);
        }
        // Running out of memory says nothing about the file's layout, so it is returned without a
        // retry.
        if (rc == VX_OUT_OF_CLMEM || !h->first_row || retried >= retries) {
            if (h->first_row && retried)
                std::fprintf(stderr, "Error in reading record...\n\n");
            return rc;
        }
        if (retried == 0)
            std::fprintf(stderr, "*** WARNING ***  May be reading older version of export file.\n");
        // The setting stays 0 in the handle after the retry, so the following rows are also read
        // without the annotation field.
        if ((h->header[6] < 0 ? 0 : h->header[6]) == 0)
            h->annotation_field = 0;
        // If the file cannot go back, the answer is the decode error and not the failed seek.
        if (zylx_row_seek(h, start) != 0)
            return rc;
        ++retried;
    }
}

// Per file column the stream column of the same name (letter case ignored), -1 for none;
// -206 when the two columns' types differ.
int32_t column_map(const ExportFileHandle* h, int16_t count, const VX_COLUMN_DEF* defs, int16_t** out)
{
    // Has one entry per file column. With file columns ID, NAME, SHAPE and stream columns shape,
    // id it becomes 1, -1, 0. The caller owns the finished map.
    auto* map = zeroed<int16_t>(h->num_columns);
    if (map == nullptr)
        return VX_OUT_OF_CLMEM;
    for (int16_t i = 0; i < h->num_columns; ++i) {
        const int32_t j = VXS_get_coldefs_id(h->columns[i].column_name, count, defs);
        // Types are compared for matched names alone, and no conversion is made: the row calls
        // pass value pointers through as they are, so both sides must agree on what lies behind
        // them.
        if (j >= 0 && defs[j].zyl_type != h->columns[i].zyl_type) {
            std::free(map);
            return VX_SHAPE_TEXT_WRONG_SQL_TYPE;
        }
        map[i] = static_cast<int16_t>(j);
    }
    *out = map;
    return 0;
}

} // namespace

// -----------------------------------------------------------------------------------------
// Handle, layer and columns
// -----------------------------------------------------------------------------------------

int32_t VXS_zylxfile_alloc(ExportFileHandle** handle)
{
    if (handle == nullptr)
        return VX_INVALID_POINTER;
    *handle = nullptr;
    // Zeroed memory makes each pointer null and the mode ZYLX_MODE_NONE, which is what lets close
    // accept a handle that never opened a file.
    auto* h = static_cast<ExportFileHandle*>(std::calloc(1, sizeof(ExportFileHandle)));
    if (h == nullptr)
        return VX_OUT_OF_CLMEM;
    const int32_t rc = VXS_initialize_layerinfo(&h->layer);
    if (rc != 0) {
        std::free(h);
        return rc;
    }
    // The tag is set once the layer record is ready, so a handle that passes valid() has an
    // initialised layer.
    std::memcpy(h->tag, ZYLX_TAG_VALID, 4);
    h->first_row = 1;
    // Starts on: shapes are first read with the annotation field, and the first-row retry may turn
    // it off.
    h->annotation_field = 1;
    h->max_blob_size = ZYLX_DEFAULT_MAX_BLOB_SIZE;
    h->file_size = -1;
    *handle = h;
    return 0;
}

int32_t VXS_zylxfile_set_layerinfo(ExportFileHandle* h, VX_LAYERINFO layer)
{
    if (!valid(h) || layer == nullptr)
        return VX_INVALID_POINTER;
    // The record is duplicated into the handle's own layer. The preamble and make_shape work from
    // that copy, so it should be set before either runs.
    return VX_layerinfo_duplicate(layer, &h->layer);
}

int32_t VXS_zylxfile_get_layerinfo(ExportFileHandle* h, VX_LAYERINFO layer)
{
    if (!valid(h) || layer == nullptr)
        return VX_INVALID_POINTER;
    const int32_t rc = VX_layerinfo_duplicate(&h->layer, layer);
    if (rc == 0 && layer->coordref != nullptr && layer->coordref->description != nullptr)
        layer->coordref->description[0] = '\0'; /* the file's text stays the handle's */
    return rc;
}

int32_t VXS_zylxfile_set_column_defs(ExportFileHandle* h, int16_t count, const VX_COLUMN_DEF* defs)
{
    if (!valid(h))
        return VX_INVALID_POINTER;
    if (count <= 0)
        return VX_INVALID_PARAM_VALUE;
    if (defs == nullptr)
        return VX_INVALID_POINTER;
    if (count > ZYLX_MAX_COLUMNS)
        return VX_INVALID_PARAM_VALUE;
    int32_t rc = VXS_verify_column_def(count, defs);
    if (rc != 0)
        return rc;
    VX_COLUMN_DEF* copy = nullptr;
    int32_t copied = 0;
    // The copy is made before the old columns are freed, so a failure here leaves the handle as it
    // was.
    if ((rc = VXS_column_def_duplicate(count, defs, &copied, &copy)) != 0)
        return rc;
    // Drops the value buffers, indicators and both column maps along with the old definitions, as
    // they are sized by the old count. Buffers must be allocated and columns bound again
    // afterwards.
    free_row_arrays(h);
    h->columns = copy;
    h->num_columns = count;
    return 0;
}

int32_t VXS_zylxfile_get_column_defs(ExportFileHandle* h, int16_t* count, VX_COLUMN_DEF** defs)
{
    if (!valid(h) || count == nullptr || defs == nullptr)
        return VX_INVALID_POINTER;
    // A file without columns gives an error here and leaves *count unset.
    if (h->num_columns <= 0 || h->columns == nullptr)
        return VX_COLUMN_NOT_FOUND;
    int32_t copied = 0;
    const int32_t rc = VXS_column_def_duplicate(h->num_columns, h->columns, &copied, defs);
    if (rc == 0)
        *count = static_cast<int16_t>(copied);
    return rc;
}

// -----------------------------------------------------------------------------------------
// Creating and writing
// -----------------------------------------------------------------------------------------

int32_t VXS_zylxfile_create(ExportFileHandle* h, const char* name, const char* version,
                            int32_t variant)
{
    if (!valid(h))
        return VX_INVALID_POINTER;
    // A handle serves one file at a time; taking a second would lose the first one and its waiting
    // rows.
    if (h->file != nullptr)
        return VX_OPERATION_FAILED;
    // A null version parses as 0.0.0 and "3.0" as 3.0.0. This check comes before the file is made,
    // so a refused version leaves nothing on disk.
    const Version v = parse_version(version);
    if (newer_than_release(v))
        return VX_NO_PERMISSIONS;
    if (name == nullptr || name[0] == '\0')
        return VX_OPERATION_FAILED;
    if (std::strcmp(name, "-") == 0) {
        h->file = stdout;
        // Marks the stream as not the handle's own, so close flushes it but leaves it open.
        h->standard = 1;
    } else {
        int error = 0;
        h->file = create_exclusive(name, &error);
        if (h->file == nullptr)
            return error == EEXIST ? VX_OPERATION_FAILED : VX_FILE_IO_ERROR;
        h->name = strdup(name);
        if (h->name == nullptr) {
            std::fclose(h->file);
            // Clearing the pointer keeps a later close from closing the same stream twice. The
            // new, still empty file is removed as well.
            h->file = nullptr;
            ::unlink(name);
            return VX_OUT_OF_CLMEM;
        }
    }
    // The header is built in memory here; its bytes join the output when the preamble is written.
    zylx_fill_header(h->header, v.major, v.minor, v.patch, variant);
    h->mode = ZYLX_MODE_ENCODE;
    return 0;
}

int32_t VXS_zylxfile_write_preamble(ExportFileHandle* h)
{
    if (!valid(h))
        return VX_INVALID_POINTER;
    if (h->mode != ZYLX_MODE_ENCODE)
        return VX_OPERATION_FAILED;
    if (h->file == nullptr)
        return VX_INVALID_POINTER;
    char* block = nullptr;
    uint32_t size = 0;
    // The preamble is encoded completely before a byte is queued, so a layer or column that cannot
    // be encoded leaves no lone header behind.
    int32_t rc = encode_preamble(h, &block, &size);
    if (rc != 0)
        return rc;
    // Header and preamble go into the same waiting block as the rows, so this call must come
    // before the first row. They reach the file with the first flush or at close.
    rc = write_bytes(h, h->header, ZYLX_HEADER_SIZE);
    if (rc == 0)
        rc = write_bytes(h, block, size);
    std::free(block);
    return rc;
}

int32_t VXS_zylxfile_alloc_row_buffers(ExportFileHandle* h)
{
    if (!valid(h))
        return VX_INVALID_POINTER;
    const int16_t n = h->num_columns;
    if (n > 0) {
        // Each array is made only when it is missing, so the call can be repeated and keeps what
        // exists. On failure the arrays made so far stay with the handle and are freed at close.
        if (h->columns == nullptr && (h->columns = zeroed<VX_COLUMN_DEF>(n)) == nullptr)
            return VX_OUT_OF_CLMEM;
        if (h->values == nullptr && (h->values = zeroed<void*>(n)) == nullptr)
            return VX_OUT_OF_CLMEM;
        if (h->owned == nullptr && (h->owned = zeroed<void*>(n)) == nullptr)
            return VX_OUT_OF_CLMEM;
        if (h->indicators == nullptr) {
            if ((h->indicators = zeroed<int16_t>(n)) == nullptr)
                return VX_OUT_OF_CLMEM;
            for (int16_t i = 0; i < n; ++i)
                h->indicators[i] = kIndicatorValue;
        }
    }
    // make_shape initialises the shape on this reference, so one has to exist first.
    if (h->layer.coordref == nullptr) {
        const int32_t rc = VXS_map_shape_error_to_client(QmCoordRefCreate(&h->layer.coordref));
        if (rc != 0)
            return rc;
    }
    // The shape takes its reference and flags from the layer as it stands now. It must also be
    // ready before the loop below, which hands it to the shape columns.
    if (h->shape == nullptr) {
        const int32_t rc = make_shape(h);
        if (rc != 0)
            return rc;
    }
    /* every column without a buffer gets one */
    for (int16_t i = 0; i < n; ++i) {
        if (h->values[i] != nullptr)
            continue;
        const int32_t rc = make_value_buffer(h, i);
        if (rc != 0)
            return rc;
    }
    return 0;
}

int32_t VXS_zylxfile_bind_write_columns(ExportFileHandle* h, int16_t count, const VX_COLUMN_DEF* defs,
                                        void** values, int16_t* indicators)
{
    if (!valid(h))
        return VX_INVALID_POINTER;
    if (count > 0 && (defs == nullptr || values == nullptr || indicators == nullptr))
        return VX_INVALID_POINTER;
    const int16_t n = h->num_columns;
    // The arrays of VXS_zylxfile_alloc_row_buffers are required, because this call fills them and
    // allocates none but the map.
    if (n <= 0 || h->values == nullptr || h->indicators == nullptr || h->owned == nullptr)
        return VX_OPERATION_FAILED;
    for (int16_t i = 0; i < n; ++i)
        if (h->columns[i].zyl_type < VX_SMALLINT_TYPE || h->columns[i].zyl_type > VX_SHAPE_TYPE)
            return VX_INVALID_COLUMN_TYPE;
    int16_t* map = nullptr;
    // The map is built before anything is released, so a type mismatch leaves the earlier buffers
    // and binding intact.
    const int32_t rc = column_map(h, count, defs, &map);
    if (rc != 0)
        return rc;
    // From now on values points into the stream's memory. Emptying owned keeps close from freeing
    // that memory.
    free_owned_buffers(h);
    for (int16_t i = 0; i < n; ++i) {
        const int16_t j = map[i];
        // A file column with no partner in the stream is written as NULL in each row, since the
        // row call skips it and this indicator stays.
        h->values[i] = j < 0 ? nullptr : values[j];
        h->indicators[i] = j < 0 ? kIndicatorNull : indicators[j];
    }
    std::free(h->write_map);
    h->write_map = map;
    return 0;
}

int32_t VXS_zylxfile_write_stream_row(ExportFileHandle* h, int16_t count, void** values,
                                      int16_t* indicators)
{
    if (!valid(h))
        return VX_INVALID_POINTER;
    if (h->mode != ZYLX_MODE_ENCODE || h->file == nullptr)
        return VX_OPERATION_FAILED;
    // A file without columns holds no rows, so the call succeeds and writes nothing.
    if (h->num_columns <= 0)
        return 0;
    if (h->write_map == nullptr || values == nullptr || indicators == nullptr)
        return VX_OPERATION_FAILED;
    for (int16_t i = 0; i < h->num_columns; ++i) {
        const int16_t j = h->write_map[i];
        // A column bound beyond this row's count is skipped too and keeps the pointer and
        // indicator it had before.
        if (j < 0 || j >= count)
            continue;
        // Pointers are taken over again for each row, so the stream may pass different buffers
        // every time. They need to stay valid only until the row is encoded below.
        h->values[i] = values[j];
        h->indicators[i] = indicators[j];
    }
    /* the row is encoded whole behind the waiting ones: a refused row leaves no byte */
    uint32_t size = 0;
    // The first pass checks each item and counts the bytes, the second fills exactly that many and
    // cannot fail. Room is made in between, so the fill needs no bounds of its own.
    int32_t rc = zylx_row_size(h, &size);
    if (rc == 0)
        rc = make_room(h, size);
    if (rc != 0)
        return rc;
    zylx_fill_row(h, h->out + h->out_used, size);
    h->out_used += size;
    // A large row can pass the write size in one step. With 100000 bytes waiting in a block of
    // 131072, a row of 200000 grows the block to 300000, and all of it is written at once.
    return h->out_used >= kWriteChunk ? flush_rows(h) : 0;
}

// -----------------------------------------------------------------------------------------
// Opening and reading
// -----------------------------------------------------------------------------------------

int32_t VXS_zylxfile_open(ExportFileHandle* h, const char* name, int32_t* version, int32_t* variant)
{
    if (!valid(h) || name == nullptr)
        return VX_INVALID_POINTER;
    if (name[0] == '\0')
        return VX_INVALID_PARAM_VALUE;
    if (h->file != nullptr)
        return VX_OPERATION_FAILED;
    if (std::strcmp(name, "-") == 0) {
        h->file = stdin;
        h->standard = 1;
    } else {
        // Room for the longest addition, a dot and the three letters of the extension, plus the
        // terminator.
        std::string chosen(std::strlen(name) + 5, '\0');
        if (VXS_zylxfile_resolve_name(name, chosen.data()) != 1)
            return VX_EXTERNAL_FILE_NOT_FOUND;
        // The failures from here on leave the name, and later the file, in the handle; the
        // caller's close releases them.
        if ((h->name = strdup(chosen.c_str())) == nullptr)
            return VX_OUT_OF_CLMEM;
        if ((h->file = std::fopen(h->name, "rb")) == nullptr)
            return VX_FILE_IO_ERROR;
        struct stat st{};
        // The size is known for regular files alone; for a pipe or standard input it stays -1.
        if (::fstat(::fileno(h->file), &st) == 0 && S_ISREG(st.st_mode))
            h->file_size = st.st_size;
    }
    h->mode = ZYLX_MODE_DECODE;
    zylx_rows_reset(h);
    // Creating the stream reads nothing. It shares the file position with the fread below, so its
    // first decoded item is the one right after the 8 header bytes.
    xdrstdio_create(&h->xdr, h->file, XDR_DECODE);
    h->xdr_open = 1;
    if (std::fread(h->header, 1, ZYLX_HEADER_SIZE, h->file) != ZYLX_HEADER_SIZE)
        return VX_INVALID_EXPORT_FILE;
    // The version and variant are reported before the header is checked, so a caller can name the
    // version of a file that is then refused.
    if (version != nullptr) {
        version[0] = h->header[4];
        version[1] = h->header[5];
        version[2] = h->header[6] < 0 ? 0 : h->header[6];
    }
    if (variant != nullptr)
        *variant = h->header[7];
    const int32_t rc = zylx_check_header(h->header);
    if (rc != 0)
        return rc;
    // Columns set on the handle before the open are dropped; the file's own come with
    // VXS_zylxfile_read_preamble.
    free_row_arrays(h);
    return 0;
}

int32_t VXS_zylxfile_read_preamble(ExportFileHandle* h)
{
    if (!valid(h))
        return VX_INVALID_POINTER;
    if (h->mode != ZYLX_MODE_DECODE)
        return VX_OPERATION_FAILED;
    zylx_rows_reset(h); /* the XDR stream reads on from the file's own position */
    // The old reference is set aside while the layer gets a fresh one, and put back if that fails.
    // It is freed once the new layer stands.
    COORDREF* cr = h->layer.coordref;
    h->layer.coordref = nullptr;
    int32_t rc = VXS_initialize_layerinfo(&h->layer);
    if (rc != 0) {
        h->layer.coordref = cr;
        return rc;
    }
    QmCoordRefFree(cr);
    cr = h->layer.coordref;
    // Emptied so that the test after decoding can tell whether the file brought a text of its own.
    if (cr->description != nullptr)
        cr->description[0] = '\0';
    if ((rc = zylx_code_layer(&h->xdr, h->header, &h->layer)) != 0)
        return rc;
    // The decoded text alone does not define the reference; it has to be handed to the geometry
    // library. A file without one keeps the reference as initialised and decoded.
    if (cr->description != nullptr && cr->description[0] != '\0') {
        rc = VXS_map_shape_error_to_client(QmCoordRefSetByDescription(cr, cr->description));
        if (rc != 0)
            return rc;
    }
    // Must run before the decode replaces num_columns, because the old count says how many old
    // buffers there are to free. Row buffers and the read map have to be made again after this
    // call.
    free_row_arrays(h);
    rc = zylx_decode_columns(&h->xdr, &h->num_columns, &h->columns);
    return rc;
}

int32_t VXS_zylxfile_bind_read_columns(ExportFileHandle* h, int16_t count, const VX_COLUMN_DEF* defs)
{
    if (!valid(h))
        return VX_INVALID_POINTER;
    if (count > 0 && defs == nullptr)
        return VX_INVALID_POINTER;
    int16_t* map = nullptr;
    const int32_t rc = column_map(h, count, defs, &map);
    if (rc != 0)
        return rc;
    std::free(h->read_map);
    // The new map replaces the old one only once it is complete. Without a map, reading still
    // fills the handle's buffers but sets none of the stream's values.
    h->read_map = map;
    return 0;
}

int32_t VXS_zylxfile_read_stream_row(ExportFileHandle* h, int16_t count, void** values,
                                     int16_t* indicators)
{
    if (!valid(h))
        return VX_INVALID_POINTER;
    if (h->values == nullptr && h->num_columns > 0)
        return VX_OPERATION_FAILED;
    for (int16_t i = 0; i < h->num_columns; ++i)
        if (h->columns[i].zyl_type == VX_BLOB_TYPE && h->values[i] != nullptr) {
            auto* b = static_cast<VX_BLOB_INFO*>(h->values[i]);
            // The previous row's blob bytes end here, so a blob a caller still needs must be
            // copied before the next read.
            std::free(b->blob_buffer);
            b->blob_buffer = nullptr;
            b->blob_length = 0;
        }
    int32_t rc = read_next_row(h);
    // Without a bound column set the row stays in the handle's own buffers.
    if (rc != 0 || h->read_map == nullptr)
        return rc;
    for (int16_t i = 0; i < h->num_columns; ++i) {
        const int16_t j = h->read_map[i];
        // File columns the stream did not ask for were decoded all the same, as the row's bytes
        // must be consumed, and are now passed over.
        if (j < 0 || j >= count)
            continue;
        indicators[j] = h->indicators[i];
        // For a NULL the stream's value pointer is left as it was, so the caller has to look at
        // the indicator first.
        if (h->indicators[i] == kIndicatorNull)
            continue;
        const int32_t type = h->columns[i].zyl_type;
        if (type < VX_SMALLINT_TYPE || type > VX_RASTER_TYPE) {
            std::fprintf(stderr, "VXS_zylxfile_read_stream_row():: Invalid data column type %d\n", type);
            return VX_OPERATION_FAILED;
        }
        // The stream gets the handle's pointer, not a copy. The contents change with the next row
        // and the memory ends at close, and the caller must not free it.
        values[j] = h->values[i];
    }
    return 0;
}

int32_t VXS_zylxfile_close(ExportFileHandle* h)
{
    if (!valid(h))
        return VX_INVALID_POINTER;
    // The result is kept while the rest is released: after -1 for a failed write the handle is
    // gone as well and must not be closed again.
    const int32_t rc = close_file(h);
    std::memcpy(h->tag, ZYLX_TAG_FREED, 4);
    std::free(h->name);
    free_row_arrays(h);
    free_shape(h);
    // Freed after the shape, which was initialised on this reference.
    QmCoordRefFree(h->layer.coordref);
    std::free(h);
    return rc;
}

// -----------------------------------------------------------------------------------------
// Names
// -----------------------------------------------------------------------------------------

int32_t VXS_zylxfile_path_exists(const char* path)
{
    struct stat st{};
    // stat follows symbolic links, so a link whose target is gone counts as missing, while a
    // directory counts as existing.
    return path != nullptr && ::stat(path, &st) == 0 ? 1 : 0;
}

int32_t VXS_zylxfile_resolve_name(const char* name, char* chosen)
{
    if (name == nullptr || chosen == nullptr)
        return 0;
    std::string extended = name;
    // The extension is looked for after the last slash, so a dot in a directory name, as in
    // "v1.2/roads", does not count.
    const char* slash = std::strrchr(name, '/');
    const char* base = slash != nullptr ? slash + 1 : name;
    const char* dot = std::strchr(base, '.');
    const size_t base_length = std::strlen(base);
    // "roads" and "roads." both become "roads.zyx", "roads.v2" becomes "roads.v2.zyx", and
    // "roads.ZYX" stays as it is because letter case is ignored.
    if (dot == nullptr)
        extended += "." ZYLX_EXTENSION;
    else if (base_length > 0 && base[base_length - 1] == '.')
        extended += ZYLX_EXTENSION;
    else if (strcasecmp(dot + 1, ZYLX_EXTENSION) != 0)
        extended += "." ZYLX_EXTENSION;
    // A file that exists under the exact name given wins over the extended one: with both "roads"
    // and "roads.zyx" present, "roads" is chosen.
    if (extended != name && VXS_zylxfile_path_exists(name)) {
        std::strcpy(chosen, name);
        return 1;
    }
    // The extended name is stored even when no such file exists, so after a return of 0 chosen
    // still holds the name that was tried last.
    std::strcpy(chosen, extended.c_str());
    return VXS_zylxfile_path_exists(chosen);
}
