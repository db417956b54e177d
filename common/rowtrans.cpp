/*
 * common/rowtrans.cpp
 *    Out-of-band rows and direct blobs over the channel, and the value storage of a stream row.
 *
 * INTERFACE ROUTINES
 *    VXS_write_out_of_band_row, VXS_read_out_of_band_row, VXS_write_direct_blob,
 *    VXS_read_direct_blob, VXS_allocate_row_pointers, VXS_free_row_pointers
 *    (common/rowtrans.h)
 *
 * NOTES
 *    Values are moved with the channel's typed operations, so an out-of-band row takes the form
 *    of its channel's kind (native images or XDR records). Numbers go through locals and are
 *    copied into the row's value pointers with memcpy: a caller's value pointer need not be
 *    aligned for its type.
 */
#include "common/rowtrans.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/comp_ftr.h"
#include "vx_codes.h"
#include "vx_constants.h"
#include "vx_signals.h"

namespace {

constexpr int32_t ok = VX_SUCCESS;
constexpr int32_t bad_argument = VX_INVALID_PARAM_VALUE;
constexpr int32_t broken = VX_NETWORK_IO_ERROR;
constexpr int32_t no_memory = VXS_OUT_OF_MEMORY;
constexpr int32_t unknown_column_type = VX_STREAM_NOT_FOUND; /* -107, as the row readers say */
// Highest offset at which one more full segment still ends within a 32-bit length; read_segments
// checks against it before it adds VXS_BLOB_SEGMENT to an offset.
constexpr int32_t largest_blob = INT32_MAX - VXS_BLOB_SEGMENT;

// A range test, so it relies on the type codes from VX_SMALLINT_TYPE to VX_RASTER_TYPE being one
// unbroken run. A type outside that run also needs a case in write_value, read_value and
// payload_size, whose defaults pass over it silently.
bool known_type(int32_t type)
{
    return type >= VX_SMALLINT_TYPE && type <= VX_RASTER_TYPE;
}

// A null array is accepted only where its count is 0, so the loops over columns and masks can
// index without further checks. It looks at the arrays themselves, not at the single value
// pointers in them.
bool row_has_arrays(const STREAM_ROW* row)
{
    return row != nullptr && row->num_columns >= 0 && row->num_masks >= 0 &&
           (row->num_columns == 0 ||
            (row->columns != nullptr && row->indicators != nullptr && row->values != nullptr)) &&
           (row->num_masks == 0 || row->masks != nullptr);
}

// Reads row->columns unchecked, so row_has_arrays must have passed first. Both row functions call
// it before they touch the channel: a row with an unknown type is refused whole and leaves nothing
// half sent or half read.
bool all_types_known(const STREAM_ROW* row)
{
    for (int16_t i = 0; i < row->num_columns; ++i) {
        if (!known_type(row->columns[i].zyl_type)) {
            return false;
        }
    }
    return true;
}

// Callers see one code for a channel failure, whatever the channel call itself returned.
int32_t channel_result(int32_t code)
{
    return code == ok ? ok : broken;
}

/* ---- out-of-band rows ---- */

template <typename T> T value_of(const void* value)
{
    T v;
    std::memcpy(&v, value, sizeof v);
    return v;
}

// Returns the channel's own code, which the caller turns into VX_NETWORK_IO_ERROR. The case chosen
// here and the one in read_value must use matching channel operations, since nothing in the row
// names the type of a value.
int32_t write_value(CHANLSYS* channel, int32_t type, const void* value)
{
    switch (type) {
    case VX_SMALLINT_TYPE:
        return CH_write_short(channel, value_of<int16_t>(value));
    case VX_INTEGER_TYPE:
        return CH_write_long(channel, value_of<int32_t>(value));
    case VX_FLOAT_TYPE:
        return CH_write_float(channel, value_of<float>(value));
    case VX_DOUBLE_TYPE:
        return CH_write_lfloat(channel, value_of<double>(value));
    case VX_STRING_TYPE:
        // A null string pointer is sent as an empty string, so the reader still finds a string in
        // this place.
        return CH_write_string(channel, value != nullptr ? static_cast<const char*>(value) : "");
    case VX_DATE_TYPE:
        return CH_write_date(channel, static_cast<const struct tm*>(value));
    case VX_SHAPE_TYPE:
        return CH_write_compressed_feature(channel, static_cast<const FEATURE_STRUCT*>(value));
    default: /* blob and raster values do not travel in the row */
        return ok;
    }
}

// The channel reads into an aligned local, and the destination is written only after success, so a
// failed read leaves the old number in place.
template <typename T, typename Read> int32_t read_number(void* destination, Read read)
{
    T v{};
    const int32_t code = read(&v);
    if (code == ok) {
        std::memcpy(destination, &v, sizeof v);
    }
    return code;
}

int32_t read_value(CHANLSYS* channel, const VX_COLUMN_DEF& column, void* value)
{
    switch (column.zyl_type) {
    case VX_SMALLINT_TYPE:
        return read_number<int16_t>(value, [&](int16_t* v) { return CH_read_short(channel, v); });
    case VX_INTEGER_TYPE:
        return read_number<int32_t>(value, [&](int32_t* v) { return CH_read_long(channel, v); });
    case VX_FLOAT_TYPE:
        return read_number<float>(value, [&](float* v) { return CH_read_float(channel, v); });
    case VX_DOUBLE_TYPE:
        return read_number<double>(value, [&](double* v) { return CH_read_lfloat(channel, v); });
    // The limit handed to the channel includes the terminating zero: size 10 gives 11 bytes, size
    // 0 or below gives 1. payload_size computes the same figure for allocated storage, so the two
    // must change together.
    case VX_STRING_TYPE: /* the storage of a string column: size + 1 bytes */
        return CH_read_string(channel, static_cast<char*>(value),
                              column.size > 0 ? column.size + 1 : 1);
    case VX_DATE_TYPE:
        return CH_read_date(channel, static_cast<struct tm*>(value));
    case VX_SHAPE_TYPE:
        return CH_read_compressed_feature(channel, static_cast<FEATURE_STRUCT*>(value));
    default:
        return ok;
    }
}

// Writer and reader both ask this question, so they skip the same columns. If they disagreed, the
// reader would take the bytes of one value for those of the next.
bool travels_in_row(int32_t type)
{
    return type != VX_BLOB_TYPE && type != VX_RASTER_TYPE;
}

// The "same shape" indicator is accepted for shape columns only. Like null, it means that no value
// for the column is in the row.
bool indicator_is_valid(int16_t indicator, int32_t type)
{
    return indicator == VX_INDICATOR_NULL || indicator == VX_INDICATOR_VALUE ||
           (indicator == VX_INDICATOR_SAME_SHAPE && type == VX_SHAPE_TYPE);
}

/* ---- direct blobs ---- */

/* The blob's buffer holds at least size bytes (grown with realloc, contents kept). */
bool grow_blob_buffer(VX_BLOB_INFO* blob, size_t* capacity, size_t size)
{
    if (*capacity >= size) {
        return true;
    }
    // The result goes to a local first: when realloc fails, the old buffer is still valid and
    // still belongs to the blob. Since realloc is used, a buffer passed in for growing must be
    // null or come from malloc.
    void* grown = std::realloc(blob->blob_buffer, size);
    if (grown == nullptr) {
        return false;
    }
    blob->blob_buffer = static_cast<char*>(grown);
    *capacity = size;
    return true;
}

/* Writes all n bytes to fd; false on a short or failed write. */
bool write_whole(int fd, const char* bytes, int32_t n)
{
    // write may take fewer bytes than asked. With n = 100 and 60 taken, the pointer moves on by 60
    // and the next turn asks for the remaining 40.
    while (n > 0) {
        const ssize_t written = write(fd, bytes, static_cast<size_t>(n));
        if (written <= 0) {
            return false;
        }
        bytes += written;
        n -= static_cast<int32_t>(written);
    }
    return true;
}

// Where the segments of an incoming blob go. With in_memory and to_file both false, the data is
// read and dropped, and only its length is counted.
struct BlobTarget {
    bool in_memory; /* appended behind what the value holds */
    bool grow;      /* the buffer is ours to grow */
    bool to_file;
    int fd;
    size_t capacity; /* known room of the buffer (0 unknown: the caller's) */
};

// Reads segments until one is flagged as last. The return value tells whether the channel and
// memory held out; a file error goes to *result instead, because it must not stop the reading.
int32_t read_segments(CHANLSYS* channel, VX_BLOB_INFO* blob, BlobTarget& target, int32_t* result)
{
    int32_t last = 0;
    while (last == 0) {
        // In memory, each segment lands behind the bytes already held, starting with those the
        // caller passed in. For a file or a discarded blob the offset stays 0, so one segment's
        // room is used again and again.
        const int32_t at = target.in_memory ? blob->blob_length : 0;
        if (at > largest_blob) {
            return broken;
        }
        // Room for a full segment is made before its real length is known. Capacity starts at 0,
        // so the first turn always reallocates; at offset 0 that is the only time, while in memory
        // the buffer grows as the offset advances.
        if (target.grow &&
            !grow_blob_buffer(blob, &target.capacity, static_cast<size_t>(at) + VXS_BLOB_SEGMENT)) {
            return no_memory;
        }
        int32_t length = 0;
        if (CH_read_blob_seg(channel, blob->blob_buffer + at, VXS_BLOB_SEGMENT, &length, &last) !=
            ok) {
            return broken;
        }
        if (target.to_file && *result == ok && !write_whole(target.fd, blob->blob_buffer, length)) {
            *result = VX_FILE_IO_ERROR; /* the rest is still read, so the channel stays in step */
        }
        // Counted for file and discarded blobs too, since the total is needed for the closing blob
        // record.
        blob->blob_length += length;
    }
    return ok;
}

/* ---- value storage ---- */

/* Each storage block carries its column type in a header in front of it, so that it is freed
   by what it is even when the row's columns have changed since. */
constexpr size_t storage_header = alignof(std::max_align_t);

// The header is as long as the strictest alignment, so the payload behind it is aligned for every
// column type. The pointer returned is not the start of the allocation: it must be freed through
// storage_block, never directly. Zero filling makes a string empty and a blob's buffer pointer
// null.
void* new_storage(int32_t type, size_t payload)
{
    auto* block = static_cast<unsigned char*>(std::calloc(1, storage_header + payload));
    if (block == nullptr) {
        return nullptr;
    }
    std::memcpy(block, &type, sizeof type);
    return block + storage_header;
}

// Steps back from a payload pointer to the allocated block. Valid only for pointers made by
// new_storage, not for a value pointer supplied by a caller.
unsigned char* storage_block(void* storage)
{
    return static_cast<unsigned char*>(storage) - storage_header;
}

size_t payload_size(const VX_COLUMN_DEF& column)
{
    switch (column.zyl_type) {
    case VX_SMALLINT_TYPE:
        return sizeof(int16_t);
    case VX_INTEGER_TYPE:
        return sizeof(int32_t);
    case VX_FLOAT_TYPE:
        return sizeof(float);
    case VX_DOUBLE_TYPE:
        return sizeof(double);
    case VX_STRING_TYPE:
        return column.size > 0 ? static_cast<size_t>(column.size) + 1 : 1;
    case VX_BLOB_TYPE:
        return sizeof(VX_BLOB_INFO);
    case VX_DATE_TYPE:
        return sizeof(struct tm);
    case VX_SHAPE_TYPE:
        return sizeof(FEATURE_STRUCT);
    case VX_RASTER_TYPE:
        return sizeof(VX_RASTERATTR);
    default:
        return 0;
    }
}

/* Zero-filled storage of one column (a blob's with its data buffer), or null without memory. */
void* make_storage(const VX_COLUMN_DEF& column, int32_t blob_size)
{
    void* storage = new_storage(column.zyl_type, payload_size(column));
    // Storage is complete here for non-blob columns, and for a blob without a positive blob_size,
    // whose buffer pointer stays null. A null storage pointer is passed on as the memory failure.
    if (storage == nullptr || column.zyl_type != VX_BLOB_TYPE || blob_size <= 0) {
        return storage;
    }
    auto* blob = static_cast<VX_BLOB_INFO*>(storage);
    blob->blob_buffer = static_cast<char*>(std::calloc(static_cast<size_t>(blob_size), 1));
    if (blob->blob_buffer == nullptr) {
        std::free(storage_block(storage));
        return nullptr;
    }
    return storage;
}

/* The array of storage pointers keeps its length in a slot in front of it, so that it is freed
   whole even when the row's column count has changed since. */
void** new_storage_array(size_t count)
{
    // One extra slot holds the count. For 3 columns, 4 slots are allocated, slot 0 holds 3 and the
    // caller gets the address of slot 1. The other slots start null, which lets a partly filled
    // array be freed.
    auto** slots = static_cast<void**>(std::calloc(count + 1, sizeof(void*)));
    if (slots == nullptr) {
        return nullptr;
    }
    slots[0] = reinterpret_cast<void*>(static_cast<uintptr_t>(count));
    return slots + 1;
}

// Works only on an array from new_storage_array, because it reads the slot in front of the first
// element.
size_t storage_array_length(void** array)
{
    return static_cast<size_t>(reinterpret_cast<uintptr_t>(array[-1]));
}

// Releases what the payload points to before the block itself, since those pointers live inside
// the block. Null is accepted because VXS_allocate_row_pointers may have stopped before filling
// every slot.
void free_storage(void* storage)
{
    if (storage == nullptr) {
        return;
    }
    int32_t type = 0;
    std::memcpy(&type, storage_block(storage), sizeof type);
    if (type == VX_SHAPE_TYPE) {
        auto* shape = static_cast<FEATURE_STRUCT*>(storage);
        VXS_comp_feature_free(shape);
        // The coordinate reference is released separately from the feature's own data, and its
        // pointer is read from the structure, so this comes before the block is freed.
        QmCoordRefFree(shape->coordref);
    } else if (type == VX_BLOB_TYPE) {
        std::free(static_cast<VX_BLOB_INFO*>(storage)->blob_buffer);
    }
    std::free(storage_block(storage));
}

}  // namespace

/* ---- out-of-band rows ---- */

extern "C" ZYLSHARED_API int32_t VXS_write_out_of_band_row(CHANLSYS* channel, const STREAM_ROW* row)
{
    if (channel == nullptr || !row_has_arrays(row)) {
        return bad_argument;
    }
    if (!all_types_known(row)) {
        return unknown_column_type;
    }
    bool blob_follows = false;
    // Order on the channel: the indicators, the masks, then the values in column order. The
    // indicators go first because they tell the reader which values to expect. After the first
    // failure the loops stop and the flush is skipped.
    int32_t code = CH_write_short_array(channel, row->num_columns, row->indicators);
    for (int16_t i = 0; code == ok && i < row->num_masks; ++i) {
        code = CH_write_long(channel, row->masks[i]);
    }
    for (int16_t i = 0; code == ok && i < row->num_columns; ++i) {
        const int32_t type = row->columns[i].zyl_type;
        if (row->indicators[i] != VX_INDICATOR_VALUE) {
            continue;
        }
        // Set only for a blob column that has a value. The blob itself is not sent here; the
        // result VXS_BLOBS_FOLLOW tells the caller that its data is still to be sent. Raster
        // columns do not set it.
        blob_follows = blob_follows || type == VX_BLOB_TYPE;
        if (travels_in_row(type)) {
            code = write_value(channel, type, row->values[i]);
        }
    }
    if (code == ok) {
        code = CH_flush(channel);
    }
    if (code != ok) {
        return broken;
    }
    return blob_follows ? VXS_BLOBS_FOLLOW : ok;
}

extern "C" ZYLSHARED_API int32_t VXS_read_out_of_band_row(CHANLSYS* channel, STREAM_ROW* row,
                                                          int32_t use_storage)
{
    // value_storage is required only when use_storage is 1; otherwise values are read through the
    // pointers the caller has put in row->values.
    if (channel == nullptr || !row_has_arrays(row) ||
        (use_storage == 1 && row->num_columns > 0 && row->value_storage == nullptr)) {
        return bad_argument;
    }
    if (!all_types_known(row)) {
        return unknown_column_type;
    }
    int16_t count = 0;
    // The count that arrives must equal the row's own column count, as sender and receiver must
    // describe the same row for the values to line up.
    if (CH_read_short_array(channel, row->num_columns, &count, row->indicators) != ok ||
        count != row->num_columns) {
        return broken;
    }
    // All indicators are checked before any mask or value is read, because they decide how many
    // values are taken from the channel.
    for (int16_t i = 0; i < row->num_columns; ++i) {
        if (!indicator_is_valid(row->indicators[i], row->columns[i].zyl_type)) {
            return broken;
        }
    }
    for (int16_t i = 0; i < row->num_masks; ++i) {
        if (CH_read_long(channel, &row->masks[i]) != ok) {
            return broken;
        }
    }
    for (int16_t i = 0; i < row->num_columns; ++i) {
        const VX_COLUMN_DEF& column = row->columns[i];
        if (row->indicators[i] != VX_INDICATOR_VALUE || !travels_in_row(column.zyl_type)) {
            continue;
        }
        // Points the value back at the row's own storage, in case the caller has redirected it
        // since. Columns without a travelling value keep the pointer they had.
        if (use_storage == 1) {
            row->values[i] = row->value_storage[i];
        }
        if (row->values[i] == nullptr) {
            return bad_argument;
        }
        if (read_value(channel, column, row->values[i]) != ok) {
            return broken;
        }
    }
    return ok;
}

/* ---- direct blobs ---- */

extern "C" ZYLSHARED_API int32_t VXS_write_direct_blob(CHANLSYS* channel, const VX_BLOB_INFO* blob)
{
    if (channel == nullptr || blob == nullptr || blob->blob_length < 0 ||
        (blob->blob_length > 0 && blob->blob_buffer == nullptr)) {
        return bad_argument;
    }
    int32_t remaining = blob->blob_length;
    const char* next = blob->blob_buffer;
    int32_t code = ok;
    do { /* a blob of 0 bytes is one empty last segment */
        const int32_t piece = remaining < VXS_BLOB_SEGMENT ? remaining : VXS_BLOB_SEGMENT;
        // True when what remains fits in one segment. With a segment size S and a blob of 2S + 10
        // bytes, the pieces are S, S and 10 with flags 0, 0, 1; a blob of exactly 2S gives S and S
        // with flags 0, 1, and no empty piece at the end.
        const int32_t last = remaining < VXS_BLOB_SEGMENT + 1 ? 1 : 0;
        code = CH_write_blob_seg(channel, next, piece, last);
        next += piece;
        remaining -= piece;
    } while (code == ok && remaining > 0);
    if (code == ok) {
        code = CH_write_blob_end(channel, blob->blob_length, 1);
    }
    if (code == ok) {
        code = CH_flush(channel);
    }
    return channel_result(code);
}

extern "C" ZYLSHARED_API int32_t VXS_read_direct_blob(CHANLSYS* channel, int32_t caller_buffer,
                                                      int32_t discard, int fd, VX_BLOB_INFO* blob)
{
    // blob_length must be set on entry, because reading adds to it: 0 for a fresh blob, or the
    // number of bytes to keep when appending in memory.
    if (channel == nullptr || blob == nullptr || blob->blob_length < 0 ||
        (caller_buffer != 0 && blob->blob_buffer == nullptr)) {
        return bad_argument;
    }
    BlobTarget target{};
    // A nonzero discard wins over a descriptor, so nothing is written even when fd is valid. A
    // negative fd without discard means the data stays in memory.
    target.to_file = fd >= 0 && discard == 0;
    target.fd = fd;
    target.in_memory = fd < 0 && discard == 0;
    target.grow = caller_buffer == 0;
    int32_t result = ok;
    const int32_t code = read_segments(channel, blob, target, &result);
    if (code != ok) {
        return code;
    }
    if (CH_read_blob_end(channel, blob->blob_length, 1) != ok) {
        return broken;
    }
    // Either success or VX_FILE_IO_ERROR. A file error is reported only here, after the last
    // segment and the closing record have been read, so the channel can go on to its next message.
    return result;
}

/* ---- value storage ---- */

extern "C" ZYLSHARED_API int32_t VXS_allocate_row_pointers(STREAM_ROW* row, int32_t blob_size)
{
    if (row == nullptr || row->num_columns < 0 ||
        (row->num_columns > 0 && row->columns == nullptr)) {
        return bad_argument;
    }
    // Releases what an earlier call made, so a row can be set up again for new columns. The
    // pointers of a new row must therefore be null beforehand, not uninitialised.
    VXS_free_row_pointers(row);
    const auto n = static_cast<size_t>(row->num_columns);
    // At least one element is requested because calloc of 0 may return null, which would look like
    // a memory failure for a row without columns.
    row->indicators = static_cast<int16_t*>(std::calloc(n > 0 ? n : 1, sizeof(int16_t)));
    row->values = static_cast<void**>(std::calloc(n > 0 ? n : 1, sizeof(void*)));
    row->value_storage = new_storage_array(n);
    if (row->indicators == nullptr || row->values == nullptr || row->value_storage == nullptr) {
        return no_memory;
    }
    for (size_t i = 0; i < n; ++i) {
        if (!known_type(row->columns[i].zyl_type)) {
            // This and the memory failures return with the row partly built. It stays consistent,
            // as unfilled slots are null, and VXS_free_row_pointers or another call of this
            // function releases it.
            return unknown_column_type;
        }
        row->value_storage[i] = make_storage(row->columns[i], blob_size);
        if (row->value_storage[i] == nullptr) {
            return no_memory;
        }
        row->values[i] = row->value_storage[i];
    }
    return ok;
}

// Frees the storage, value pointers and indicators, but not the columns or masks. Values the
// caller has redirected elsewhere are not freed, since only value_storage is followed.
extern "C" ZYLSHARED_API void VXS_free_row_pointers(STREAM_ROW* row)
{
    if (row == nullptr) {
        return;
    }
    if (row->value_storage != nullptr) {
        const size_t made = storage_array_length(row->value_storage);
        for (size_t i = 0; i < made; ++i) {
            free_storage(row->value_storage[i]);
        }
        // The allocation begins at the length slot, one element before the pointer kept in the
        // row.
        std::free(row->value_storage - 1);
    }
    std::free(row->values);
    std::free(row->indicators);
    // Cleared so that a second call, or a later VXS_allocate_row_pointers, finds nothing left to
    // free.
    row->value_storage = nullptr;
    row->values = nullptr;
    row->indicators = nullptr;
}
