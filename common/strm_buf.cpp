/*
 * common/strm_buf.cpp
 *    The stream transfer buffer: rows packed into one transfer block and read back, natively or
 *    through an XDR memory stream.
 *
 * INTERFACE ROUTINES
 *    SB_init, SB_free, SB_reset, SB_set_type, SB_is_empty, SB_is_last, SB_is_out_of_band,
 *    SB_get_object_count, SB_get_bytes_used, SB_get_partial_blob_column_id, SB_set_last_buffer,
 *    SB_set_error, SB_is_row_failure, SB_row_size, SB_put_row, SB_put_blob, SB_put_coordref,
 *    SB_get_row, SB_rewind, SB_get_blob, SB_get_coordref, SB_send_buffer, SB_receive_buffer
 *    (common/strm_buf.h)
 *
 * NOTES
 *    One cursor, `Block`, codes every value in the buffer's encoding: native values are written
 *    and read byte by byte (little-endian) at an offset, XDR values through the buffer's memory
 *    stream. Positions are offsets in both encodings. A write never passes the capacity and a
 *    read never passes the data end (the bytes received): each is checked, and an XDR read
 *    stream covers only the received bytes, so malformed input fails with -10 instead of
 *    reading stale or foreign memory.
 *
 *    Blob values of the current row: native, the value pointer of a blob column points at the
 *    value's length word in the block; XDR, the table of 256 offsets holds it per column.
 */
#include "common/strm_buf.h"

#include <malloc.h>
#include <rpc/xdr.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "comm/buffer_alloc.h"
#include "comm/xdrmemio.h"
#include "comm/zyl_xdr.h"
#include "common/anno.h"
#include "common/comp_ftr.h"
#include "vx_codes.h"
#include "vx_constants.h"
#include "vx_signals.h"

// Packs rows, their blob values and coordinate references into one block for sending, and decodes
// such a block after it is received. STREAM_BUFFER holds the state of one direction, and
// short-lived Block cursors move through it. A writer puts a reference if it has one, then the
// row, then the pieces of its blobs, until VXS_BUFFER_FULL tells it to send the buffer and reset
// it. A reader receives a buffer and takes the same items in the same order until VXS_BUFFER_NEXT
// or VX_STREAM_FINISHED. The block holds no column types or counts, so both sides must describe
// the row with the same columns and masks.
struct STREAM_BUFFER {
    int32_t status;              /* 0, or the result code sent in place of rows */
    // While writing, every put starts at this offset and advances it only after success, so a put
    // that fails halfway leaves bytes that the next put overwrites.
    int32_t bytes_used;          /* bytes of the block holding rows */
    int32_t row_count;           /* rows put (write) or rows still to read (read) */
    // Kept beside row_count, which counts down while reading, so that SB_rewind can restore the
    // full count.
    int32_t rows_received;       /* reading: the rows the received block holds */
    // While writing it names the column whose value is open. It stays set when a full buffer cuts
    // that value short, which is how the receiver learns that the last row's value is not
    // complete.
    int16_t partial_blob_column; /* -1 none */
    int32_t last_buffer;
    // Set when an entry does not fit although the buffer holds no row yet. The block is then not
    // sent, and a reader gets VXS_ROW_OUT_OF_BAND instead of a row.
    int32_t out_of_band;
    int32_t capacity;             /* block size (MAXBUFSIZE) */
    int32_t fill_threshold;       /* MINBUFSIZE */
    int32_t row_threshold;        /* MINBUFOBJECTS */
    int16_t direction;            /* SB_READ or SB_WRITE */
    // Obtained from VXS_buffer_alloc with exactly `capacity` bytes and given back with the same
    // number, so capacity must not change while the block exists.
    uint8_t* block;               /* capacity bytes, allocated on first use */
    // The live cursor for native buffers. For XDR the stream keeps its own position and this field
    // is brought up to date after each finished operation.
    int32_t position;             /* next value written or read */
    int32_t row_start;            /* writing: start of the next row */
    int32_t data_end;             /* reading: end of the received bytes */
    // A value of 0 or more means a blob value is open: SB_put_row refuses to start a row, and
    // SB_put_blob accepts pieces for the same column only.
    int32_t blob_length_position; /* the open blob value's length word; -1 none */
    int32_t encoding;             /* SB_ENCODING_XDR or native */
    XDR xdr;                      /* over the block (XDR only, once the block exists) */
    // Tells whether xdr has been created, so that xdr_destroy is not called on a stream that was
    // only zeroed by calloc.
    bool has_xdr;
    int32_t* blob_positions; /* XDR read buffers: per column, the blob value's offset */
};

namespace {

constexpr int32_t ok = VX_SUCCESS;
constexpr int32_t bad_argument = VX_INVALID_PARAM_VALUE;
constexpr int32_t broken = VX_NETWORK_IO_ERROR; /* encoding failure or malformed buffer */
constexpr int32_t no_memory = VXS_OUT_OF_MEMORY;
// Also the length of the blob_positions table, which is indexed by column. XDR rows with more
// columns are refused in SB_put_row and SB_get_row before the table is touched.
constexpr int32_t xdr_max_columns = XDR_MAX_STREAM_COLUMNS;
// The sum of what put_coordref_image writes: two words (8), thirteen doubles (104) and four words
// (16) make 128. A change to that function must change this number, or the room check no longer
// matches the bytes written.
constexpr int32_t native_coordref_image = 128;
// The least size of the description area that SB_get_coordref leaves in the caller's COORDREF.
constexpr int32_t coordref_description_room = 1024;

bool is_xdr(const STREAM_BUFFER* b)
{
    return b->encoding == SB_ENCODING_XDR;
}

// Accepts the whole range between the two constants, so it relies on the type codes being
// consecutive. The switches over types still have a default branch for codes they do not handle.
bool valid_type(int32_t type)
{
    return type >= VX_SMALLINT_TYPE && type <= VX_RASTER_TYPE;
}

/* ---- the block and its XDR stream ---- */

void make_xdr_stream(STREAM_BUFFER* b, int32_t size, xdr_op op)
{
    // The stream is created anew on each reset and each receive, because its size and operation
    // are fixed at creation. The old one is destroyed first.
    if (b->has_xdr) {
        xdr_destroy(&b->xdr);
    }
    xdrmem_create(&b->xdr, reinterpret_cast<char*>(b->block), static_cast<u_int>(size), op);
    b->has_xdr = true;
}

void fill_blob_positions(STREAM_BUFFER* b)
{
    // -1 marks a column without a value in the buffer, since 0 is a possible offset.
    for (int32_t i = 0; i < xdr_max_columns; ++i) {
        b->blob_positions[i] = -1;
    }
}

/* The block on first use; for XDR its stream and, for a read buffer, the blob table. */
int32_t ensure_block(STREAM_BUFFER* b)
{
    // The call is repeatable: once the block exists nothing is allocated or reset, so a writer may
    // pass through here on each put.
    if (b->block != nullptr) {
        return ok;
    }
    b->block = static_cast<uint8_t*>(VXS_buffer_alloc(static_cast<uint32_t>(b->capacity)));
    if (b->block == nullptr) {
        std::fprintf(stderr, "%s: errno = %d\n", "buffer_alloc stream buffer block", errno);
        return no_memory;
    }
    if (!is_xdr(b)) {
        return ok;
    }
    if (b->direction == SB_READ && b->blob_positions == nullptr) {
        b->blob_positions = static_cast<int32_t*>(std::malloc(xdr_max_columns * sizeof(int32_t)));
        // Without the table the block is released too. A later call then starts over, instead of
        // finding a block and returning early with no table behind it.
        if (b->blob_positions == nullptr) {
            VXS_buffer_free(b->block, static_cast<uint32_t>(b->capacity));
            b->block = nullptr;
            return no_memory;
        }
        fill_blob_positions(b);
    }
    // A read stream starts with size 0, so decoding fails until SB_receive_buffer recreates it
    // over the bytes that arrived. A write stream covers the full capacity.
    make_xdr_stream(b, b->direction == SB_READ ? 0 : b->capacity,
                    b->direction == SB_READ ? XDR_DECODE : XDR_ENCODE);
    return ok;
}

// Empties the buffer but keeps its direction, encoding, capacity, thresholds and block. Pointers
// to native strings and blobs handed out earlier still point into that block, whose content the
// next fill overwrites.
void reset_fields(STREAM_BUFFER* b)
{
    b->status = 0;
    b->bytes_used = 0;
    b->row_count = 0;
    b->rows_received = 0;
    b->last_buffer = 0;
    b->out_of_band = 0;
    b->partial_blob_column = -1;
    b->position = 0;
    b->row_start = 0;
    b->data_end = 0;
    b->blob_length_position = -1;
    // Before the first use there is no memory to build a stream over. ensure_block creates the
    // stream together with the block.
    if (b->block == nullptr) {
        return;
    }
    if (is_xdr(b)) {
        make_xdr_stream(b, b->direction == SB_READ ? 0 : b->capacity,
                        b->direction == SB_READ ? XDR_DECODE : XDR_ENCODE);
    }
    if (b->blob_positions != nullptr) {
        fill_blob_positions(b);
    }
}

/* ---- one cursor over the block in the buffer's encoding ---- */

class Block {
public:
    explicit Block(STREAM_BUFFER* b) : b_(b) {}

    int32_t position() const
    {
        // xdr_getpos on a memory stream counts from the start of the block, so the result can be
        // compared directly with bytes_used and with native offsets.
        return is_xdr(b_) ? static_cast<int32_t>(xdr_getpos(&b_->xdr)) : b_->position;
    }
    bool seek(int32_t offset)
    {
        if (is_xdr(b_)) {
            return xdr_setpos(&b_->xdr, static_cast<u_int>(offset)) != 0;
        }
        // A native seek does not check the offset. Callers pass offsets that were recorded earlier
        // or tested against room().
        b_->position = offset;
        return true;
    }
    /* Bytes left to write (write buffer) or to read (read buffer). */
    int32_t room() const
    {
        // The limit depends on direction: a writer may go up to the capacity, a reader only to the
        // end of the received bytes, even though the block is larger.
        const int32_t end = b_->direction == SB_WRITE ? b_->capacity : b_->data_end;
        return end - position();
    }

    /* ---- writing ---- */
    bool put_i16(int16_t v) { return is_xdr(b_) ? XDRMEM_write_short(x(), v) == ok : raw_le(v); }
    bool put_i32(int32_t v) { return is_xdr(b_) ? XDRMEM_write_long(x(), v) == ok : raw_le(v); }
    bool put_u32(uint32_t v) { return is_xdr(b_) ? XDRMEM_write_ulong(x(), v) == ok : raw_le(v); }
    bool put_f32(float v) { return is_xdr(b_) ? XDRMEM_write_float(x(), v) == ok : raw_le(v); }
    bool put_f64(double v) { return is_xdr(b_) ? XDRMEM_write_lfloat(x(), v) == ok : raw_le(v); }
    /* int32 length (characters + 1; 0 for none), then the text. */
    bool put_text(const char* text)
    {
        // A null text is written as length 0 alone, while an empty text has length 1 and its NUL.
        // get_text_into turns both into an empty string, so the difference does not reach the
        // reader.
        if (text == nullptr) {
            return put_i32(0);
        }
        const size_t characters = std::strlen(text);
        // The length word counts the NUL as well, so characters + 1 must still fit into an int32.
        if (characters >= static_cast<size_t>(INT32_MAX)) {
            return false;
        }
        // For "abc" the length word is 4. Natively the four bytes a, b, c and NUL follow, 8 bytes
        // in all; in XDR the library's own string form follows the length word.
        if (!put_i32(static_cast<int32_t>(characters + 1))) {
            return false;
        }
        return is_xdr(b_) ? XDRMEM_write_string(x(), text) == ok
                          : put_raw(text, static_cast<int32_t>(characters + 1));
    }
    bool put_date(const struct tm& d)
    {
        return is_xdr(b_) ? XDRMEM_write_date(x(), &d) == ok
                          : raw_le(d.tm_sec) && raw_le(d.tm_min) && raw_le(d.tm_hour) &&
                                raw_le(d.tm_mday) && raw_le(d.tm_mon) && raw_le(d.tm_year) &&
                                raw_le(d.tm_wday) && raw_le(d.tm_yday) && raw_le(d.tm_isdst);
    }
    /* Bytes of a value: native as they are, XDR as opaque (padded to 4). */
    bool put_bytes(const void* bytes, int32_t n)
    {
        return is_xdr(b_) ? XDRMEM_write_block(x(), bytes, n) == ok : put_raw(bytes, n);
    }
    /* Bytes without padding (the pieces of a blob value). */
    bool put_raw(const void* bytes, int32_t n)
    {
        // Tested here for both encodings, before any byte is copied, so a refused call leaves the
        // cursor where it was.
        if (n < 0 || n > room()) {
            return false;
        }
        if (n == 0) {
            // Zero bytes succeed without touching `bytes`, which SB_put_blob allows to be null for
            // an empty piece.
            return true;
        }
        if (is_xdr(b_)) {
            // XDR_PUTBYTES adds no padding, so the pieces of a blob join without gaps. The
            // position may be off a 4-byte boundary afterwards, until close_blob_value pads it.
            return XDR_PUTBYTES(x(), static_cast<const char*>(bytes), static_cast<u_int>(n)) != 0;
        }
        std::memcpy(b_->block + b_->position, bytes, static_cast<size_t>(n));
        b_->position += n;
        return true;
    }

    /* ---- reading ---- */
    bool get_i16(int16_t* v) { return is_xdr(b_) ? XDRMEM_read_short(x(), v) == ok : le(v); }
    bool get_i32(int32_t* v) { return is_xdr(b_) ? XDRMEM_read_long(x(), v) == ok : le(v); }
    bool get_u32(uint32_t* v) { return is_xdr(b_) ? XDRMEM_read_ulong(x(), v) == ok : le(v); }
    bool get_f32(float* v) { return is_xdr(b_) ? XDRMEM_read_float(x(), v) == ok : le(v); }
    bool get_f64(double* v) { return is_xdr(b_) ? XDRMEM_read_lfloat(x(), v) == ok : le(v); }
    bool get_date(struct tm* d)
    {
        if (is_xdr(b_)) {
            return XDRMEM_read_date(x(), d) == ok;
        }
        // Only nine fields travel natively. Clearing the whole structure first gives any further
        // members the platform's struct tm has, such as a time zone pointer, a defined zero value.
        std::memset(d, 0, sizeof *d);
        return le(&d->tm_sec) && le(&d->tm_min) && le(&d->tm_hour) && le(&d->tm_mday) &&
               le(&d->tm_mon) && le(&d->tm_year) && le(&d->tm_wday) && le(&d->tm_yday) &&
               le(&d->tm_isdst);
    }
    bool get_bytes(void* bytes, int32_t n)
    {
        // Reads what put_bytes wrote. In XDR this also consumes the padding, which get_raw would
        // leave in front of the next value.
        return is_xdr(b_) ? XDRMEM_read_block(x(), bytes, n) == ok : get_raw(bytes, n);
    }
    bool get_raw(void* bytes, int32_t n)
    {
        if (n < 0 || n > room()) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        if (is_xdr(b_)) {
            return XDR_GETBYTES(x(), static_cast<char*>(bytes), static_cast<u_int>(n)) != 0;
        }
        std::memcpy(bytes, b_->block + b_->position, static_cast<size_t>(n));
        b_->position += n;
        return true;
    }
    /* Moves past n bytes of a value (XDR: its padding too). */
    bool skip_bytes(int32_t n)
    {
        // In XDR, 5 bytes take 5 + (4 - 1) % 4 = 8 on the wire, while 8 bytes take 8, because the
        // outer % 4 turns a padding of 4 into 0.
        const int32_t wire = is_xdr(b_) ? n + (4 - n % 4) % 4 : n;
        if (n < 0 || wire > room()) {
            return false;
        }
        return seek(position() + wire);
    }
    /* A text of at most capacity - 1 characters into text (int32 length, then the text). */
    bool get_text_into(char* text, int32_t capacity)
    {
        int32_t length = 0;
        // The length includes the NUL, so it is compared with capacity as it stands: a capacity of
        // 11 admits a length of 11, that is 10 characters.
        if (!get_i32(&length) || length < 0) {
            return false;
        }
        // The target is still terminated, so a text sent as null arrives as an empty string
        // instead of leaving the previous content.
        if (length == 0) {
            text[0] = '\0';
            return true;
        }
        if (length > capacity) {
            return false;
        }
        if (is_xdr(b_)) {
            // The length word and the string decoded after it must agree, so a text with a NUL
            // before its announced end is refused.
            return XDRMEM_read_string(x(), text, length) == ok &&
                   static_cast<int32_t>(std::strlen(text)) == length - 1;
        }
        return get_raw(text, length) && text[length - 1] == '\0';
    }
    /* A native text left in place: its address in the block, checked to end with its NUL
       within the bytes received and within max_characters (0: unbounded). */
    bool get_text_in_place(const char** text, int32_t max_characters)
    {
        int32_t length = 0;
        // The length is tested against the received bytes before the last byte is looked at,
        // because start[length - 1] would otherwise lie outside them.
        if (!get_i32(&length) || length < 0 || length > room()) {
            return false;
        }
        if (length == 0) {
            *text = "";
            return true;
        }
        const char* start = reinterpret_cast<const char*>(b_->block + b_->position);
        // With max_characters 10 a length of 11 is the longest that passes. With 0 only an empty
        // text passes, sent as length 0 or 1.
        if (start[length - 1] != '\0' || length - 1 > max_characters) {
            return false;
        }
        *text = start;
        b_->position += length;
        return true;
    }

private:
    XDR* x() { return &b_->xdr; }

    template <typename T> bool raw_le(T value)
    {
        // The value goes through a byte array, so the block position needs no alignment: after a
        // 2-byte indicator a double may well start at an odd multiple of 2.
        uint8_t bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T)); /* the host is little-endian, as the wire */
        return put_raw(bytes, sizeof(T));
    }
    template <typename T> bool le(T* value) { return get_raw(value, sizeof(T)); }

    STREAM_BUFFER* b_;
};

// raw_le and le copy the host's bytes unchanged, so on a big-endian host each native number would
// travel reversed.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "native rows are little-endian");

/* ---- row size ---- */

/* Bytes of the value of one column with indicator 2; -1 for an unknown type. */
int32_t value_size(int32_t type, const void* value, bool xdr)
{
    // The results serve the room check and may be larger than what is written, but must not be
    // smaller, or a put would run out of room halfway through a row.
    switch (type) {
    case VX_SMALLINT_TYPE:
        // XDR codes a short in a full 4-byte word.
        return xdr ? 4 : 2;
    case VX_INTEGER_TYPE:
    case VX_FLOAT_TYPE:
    case VX_RASTER_TYPE:
        return 4;
    case VX_DOUBLE_TYPE:
        return 8;
    case VX_STRING_TYPE: {
        const auto* text = static_cast<const char*>(value);
        // For "abc" natively this gives 4 + 8 = 12, while put_text writes 8. A null text needs its
        // length word alone.
        const int32_t text_part = text != nullptr ? static_cast<int32_t>(std::strlen(text)) + 5 : 0;
        return 4 + text_part + (xdr ? 4 : 0);
    }
    case VX_BLOB_TYPE:
        // Blob bytes are not part of the row's size. SB_put_blob makes its own room check for each
        // piece.
        return 0;
    case VX_DATE_TYPE:
        return xdr ? 40 : 36;
    case VX_SHAPE_TYPE: {
        const auto* shape = static_cast<const FEATURE_STRUCT*>(value);
        // A null shape counts as no data here, because SB_put_row computes the size before
        // indicators_are_valid refuses null values. A negative compressed size is counted as 0 and
        // refused later in put_shape.
        const int32_t bytes = shape != nullptr ? VXS_get_compressed_buffer_size(shape) : 0;
        // Natively 14 is fid, point count and byte count at 4 each plus a 2-byte entity. In XDR
        // the entity takes 4 as well, which makes 16, and the rest covers the padding of the data.
        int32_t size = (bytes > 0 ? bytes : 0) + (xdr ? 20 : 14);
        if (shape != nullptr && shape->anno != nullptr) {
            /* XDR: length word, count word and the text padded to 4: at most text + 11. */
            size += static_cast<int32_t>(strnlen(shape->anno->text, VX_ANNO_TEXT_SIZE)) +
                    (xdr ? 11 : 5);
        }
        return size;
    }
    default:
        std::fprintf(stderr, "S_stream_row_calc_size()::Invalid data column type (%ld)\n",
                     static_cast<long>(type));
        return -1;
    }
}

// Arrays may be null only when their count is 0. value_storage and eflags are not tested here, as
// they are optional and get_value checks them per column.
bool row_is_well_formed(const STREAM_ROW* row)
{
    return row != nullptr && row->num_columns >= 0 && row->num_masks >= 0 &&
           (row->num_columns == 0 ||
            (row->columns != nullptr && row->indicators != nullptr && row->values != nullptr)) &&
           (row->num_masks == 0 || row->masks != nullptr);
}

// Gives the room a row may need, or a negative code for a bad row. Callers test for `< 0`, so a
// size and an error share one return value.
int32_t row_size(const STREAM_ROW* row, bool xdr)
{
    if (!row_is_well_formed(row)) {
        return bad_argument;
    }
    // Indicators and masks are counted for the whole row, values only for indicator 2. A row of
    // one integer and one double takes 4 + 4 + 8 = 16 bytes natively and 8 + 4 + 8 = 20 in XDR.
    // The sum is kept in 64 bits and tested against INT32_MAX at the end.
    int64_t size = static_cast<int64_t>(row->num_columns) * (xdr ? 4 : 2) +
                   static_cast<int64_t>(row->num_masks) * 4;
    for (int16_t i = 0; i < row->num_columns; ++i) {
        const int32_t type = row->columns[i].zyl_type;
        if (!valid_type(type)) {
            // Called for its side effect too: the default branch logs the bad type and returns -1,
            // which becomes the result.
            return value_size(type, nullptr, xdr);
        }
        if (row->indicators[i] == VX_INDICATOR_VALUE) {
            size += value_size(type, row->values[i], xdr);
        }
    }
    return size > INT32_MAX ? bad_argument : static_cast<int32_t>(size);
}

/* ---- writing rows ---- */

bool indicators_are_valid(const STREAM_ROW* row)
{
    for (int16_t i = 0; i < row->num_columns; ++i) {
        const int16_t indicator = row->indicators[i];
        const int32_t type = row->columns[i].zyl_type;
        // "Same shape" is known for shape columns only. No value follows it, and the reader keeps
        // the shape it decoded before.
        const bool known = indicator == VX_INDICATOR_NULL || indicator == VX_INDICATOR_VALUE ||
                           (indicator == VX_INDICATOR_SAME_SHAPE && type == VX_SHAPE_TYPE);
        // A null string is allowed because it has a form on the wire, length 0. A blob needs no
        // value here because its bytes come later through SB_put_blob.
        const bool value_needed =
            indicator == VX_INDICATOR_VALUE && type != VX_STRING_TYPE && type != VX_BLOB_TYPE;
        if (!known || (value_needed && row->values[i] == nullptr)) {
            return false;
        }
    }
    return true;
}

bool put_shape(Block& out, const FEATURE_STRUCT& shape)
{
    const int32_t bytes = VXS_get_compressed_buffer_size(&shape);
    // The size comes from the shape's own data, so it is compared with the capacity of the buffer
    // that holds it before that many bytes are copied.
    if (bytes < 0 || bytes > shape.data_capacity) {
        return false;
    }
    if (!(out.put_u32(static_cast<uint32_t>(shape.fid)) && out.put_i32(shape.numofpts) &&
          out.put_i16(shape.entity))) {
        return false;
    }
    // A text without a NUL in its array is refused, since put_text measures with strlen and would
    // read past the array. Nothing on the wire says whether an annotation is present: the
    // receiver's shape must have one exactly when the sender's has.
    if (shape.anno != nullptr &&
        (strnlen(shape.anno->text, VX_ANNO_TEXT_SIZE) == VX_ANNO_TEXT_SIZE ||
         !out.put_text(shape.anno->text))) {
        return false;
    }
    return out.put_i32(bytes) && out.put_bytes(shape.data, bytes);
}

/* The value of one column with indicator 2; blobs are not written here. */
int32_t put_value(Block& out, int32_t type, const void* value)
{
    bool written = true;
    switch (type) {
    case VX_SMALLINT_TYPE: {
        // Copying with memcpy lets the caller's value lie at any address, aligned or not. The
        // other numeric cases do the same.
        int16_t v;
        std::memcpy(&v, value, sizeof v);
        written = out.put_i16(v);
        break;
    }
    case VX_INTEGER_TYPE: {
        int32_t v;
        std::memcpy(&v, value, sizeof v);
        written = out.put_i32(v);
        break;
    }
    case VX_RASTER_TYPE: /* of a raster value only its first word travels */
        written = out.put_i32(static_cast<const VX_RASTERATTR*>(value)->first_word);
        break;
    case VX_FLOAT_TYPE: {
        float v;
        std::memcpy(&v, value, sizeof v);
        written = out.put_f32(v);
        break;
    }
    case VX_DOUBLE_TYPE: {
        double v;
        std::memcpy(&v, value, sizeof v);
        written = out.put_f64(v);
        break;
    }
    case VX_STRING_TYPE:
        written = out.put_text(static_cast<const char*>(value));
        break;
    case VX_DATE_TYPE:
        written = out.put_date(*static_cast<const struct tm*>(value));
        break;
    case VX_SHAPE_TYPE:
        written = put_shape(out, *static_cast<const FEATURE_STRUCT*>(value));
        break;
    case VX_BLOB_TYPE:
        break;
    default:
        std::fprintf(stderr, "SB_put_row()::Invalid data column type (%ld)\n",
                     static_cast<long>(type));
        return VX_OPERATION_FAILED;
    }
    return written ? ok : broken;
}

/* Indicators, masks and values of a row; true when the row has a blob column. */
int32_t put_row_values(Block& out, const STREAM_ROW* row, bool* has_blob)
{
    *has_blob = false;
    // All indicators come before the masks and values, so the reader knows which values are
    // present before it decodes the first one.
    for (int16_t i = 0; i < row->num_columns; ++i) {
        if (!out.put_i16(row->indicators[i])) {
            return broken;
        }
    }
    for (int16_t i = 0; i < row->num_masks; ++i) {
        if (!out.put_i32(row->masks[i])) {
            return broken;
        }
    }
    for (int16_t i = 0; i < row->num_columns; ++i) {
        // A blob column counts even when its indicator is null, so SB_put_row can return
        // VXS_BLOBS_FOLLOW for a row whose blobs are all null.
        const int32_t type = row->columns[i].zyl_type;
        *has_blob = *has_blob || type == VX_BLOB_TYPE;
        if (row->indicators[i] != VX_INDICATOR_VALUE) {
            continue;
        }
        const int32_t code = put_value(out, type, row->values[i]);
        if (code != ok) {
            return code;
        }
    }
    return ok;
}

/* The fit and threshold tests shared by rows and reference entries. */
int32_t check_room(STREAM_BUFFER* b, int64_t needed, int32_t threshold_switch)
{
    // With capacity 100 and 80 bytes used, an entry of 30 does not fit into the remaining 20. If
    // rows are present the buffer is full and the entry can go into the next one; if there are
    // none, the entry is declared out of band.
    if (needed > static_cast<int64_t>(b->capacity) - b->bytes_used) {
        if (b->row_count == 0) {
            b->out_of_band = 1;
            return VXS_ROW_OUT_OF_BAND;
        }
        return VXS_BUFFER_FULL;
    }
    // The thresholds end a buffer early although the entry would fit. They look at what is already
    // stored, so the entry that crosses the fill threshold is still accepted and the one after it
    // is refused.
    if (threshold_switch != 0 &&
        (b->bytes_used > b->fill_threshold || b->row_count >= b->row_threshold)) {
        return VXS_BUFFER_FULL;
    }
    return ok;
}

// Common entry check of the put routines. It also creates the block, so a write buffer that is
// never filled costs no block.
int32_t check_writer(STREAM_BUFFER* b)
{
    if (b == nullptr) {
        return bad_argument;
    }
    if (b->direction != SB_WRITE) {
        return VXS_WRONG_DIRECTION;
    }
    return ensure_block(b);
}

/* ---- blob values being written ---- */

/* Ends the open blob value: its byte count into its length word (XDR padded first). */
int32_t close_blob_value(STREAM_BUFFER* b)
{
    if (b->blob_length_position < 0) {
        return VX_OPERATION_FAILED;
    }
    Block out(b);
    const int32_t value_start = b->blob_length_position + 4;
    // The length is not tracked piece by piece but follows from the cursor, which must therefore
    // stand at the end of the last piece.
    const int32_t length = out.position() - value_start;
    static const char zeros[4] = {};
    // Example: a length word at 100 and 5 bytes from 104 leave the cursor at 109. Three zeros
    // bring it to 112, but the length word says 5, so the reader skips the padding without
    // counting it as data.
    const int32_t padding = is_xdr(b) ? (4 - length % 4) % 4 : 0;
    if (!out.put_raw(zeros, padding)) {
        return broken;
    }
    const int32_t end = out.position();
    // Goes back to fill in the length word, then returns to the end. Without the last seek the
    // following write would land on the value's first bytes.
    if (!out.seek(b->blob_length_position) || !out.put_i32(length) || !out.seek(end)) {
        return broken;
    }
    // Closed now, but partial_blob_column is left as it is: a value cut off by a full buffer must
    // still be announced, and SB_put_blob clears the field itself after a last piece.
    b->blob_length_position = -1;
    b->position = end;
    b->bytes_used = end;
    return ok;
}

/* ---- coordinate references ---- */

/* The 32-bit image of a coordinate reference (128 bytes, little-endian): the receiver's own
   words at 0 and 112 and its description pointer at 116 mean nothing across the wire. */
bool put_coordref_image(Block& out, const COORDREF& c)
{
    // The order of this list is the wire layout, offsets 8 to 111 of the image. get_coordref_image
    // lists the same thirteen members in the same order, and the two must change together.
    const double values[13] = {c.falsex, c.falsey,  c.xyunits, c.xycround, c.xyhalfsu,
                               c.falsez, c.zunits,  c.zcround, c.zhalfsu,  c.falsem,
                               c.munits, c.mcround, c.mhalfsu};
    if (!(out.put_i32(c.active) && out.put_i32(c.coordsys_id))) {
        return false;
    }
    for (const double v : values) {
        if (!out.put_f64(v)) {
            return false;
        }
    }
    const auto description_word = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(c.description));
    return out.put_i32(0) && out.put_u32(description_word) && out.put_i32(c.srid) && out.put_i32(0);
}

// Reads the image word by word. `active` and the description word go into locals and are dropped,
// so the receiver's own values stay. The description text follows the image separately.
bool get_coordref_image(Block& in, COORDREF* c)
{
    int32_t active = 0;
    int32_t ignored = 0;
    uint32_t description_word = 0;
    double* values[13] = {&c->falsex, &c->falsey,  &c->xyunits, &c->xycround, &c->xyhalfsu,
                          &c->falsez, &c->zunits,  &c->zcround, &c->zhalfsu,  &c->falsem,
                          &c->munits, &c->mcround, &c->mhalfsu};
    if (!(in.get_i32(&active) && in.get_i32(&c->coordsys_id))) {
        return false;
    }
    for (double* v : values) {
        if (!in.get_f64(v)) {
            return false;
        }
    }
    return in.get_i32(&ignored) && in.get_u32(&description_word) && in.get_i32(&c->srid) &&
           in.get_i32(&ignored);
}

/* Bytes of a reference entry: flags, and with a reference its form and its description. */
int64_t coordref_entry_size(int32_t flags, const COORDREF* c, bool xdr)
{
    // Without a following reference the entry is the flags word alone, and c is not touched, so it
    // may be null.
    if ((flags & SB_COORDREF_FOLLOWS) == 0) {
        return 4;
    }
    const size_t text = c->description != nullptr ? std::strlen(c->description) : 0;
    const auto padded = static_cast<int64_t>((text + 3) / 4 * 4);
    if (!xdr) {
        // For a native description of 5 characters: flags 4, image 128, length word 4 and 6 bytes
        // of text make 142.
        return 4 + native_coordref_image + 4 + (text > 0 ? static_cast<int64_t>(text) + 1 : 0);
    }
    /* xdr_COORDREF: 13 doubles, length, text, srid; then the description again. */
    const int64_t reference = 104 + 4 + (text > 0 ? 4 + padded : 0) + 4;
    return 4 + reference + 4 + (text > 0 ? 4 + padded : 0);
}

/* ---- reading rows ---- */

int32_t check_reader(STREAM_BUFFER* b)
{
    if (b == nullptr) {
        return bad_argument;
    }
    if (b->direction != SB_READ) {
        return VXS_WRONG_DIRECTION;
    }
    // Tested before the row count: an out-of-band buffer usually carries no rows and would
    // otherwise look like one that is merely used up.
    if (b->out_of_band != 0) {
        return VXS_ROW_OUT_OF_BAND;
    }
    if (b->row_count <= 0) {
        // With the rows used up, last_buffer decides between the end of the stream and a request
        // to receive the next buffer.
        return b->last_buffer != 0 ? VX_STREAM_FINISHED : VXS_BUFFER_NEXT;
    }
    return b->block == nullptr ? broken : ok;
}

/* A shape into the row's shape record; clears what is recomputed after decoding. */
int32_t get_shape(Block& in, FEATURE_STRUCT* shape, int32_t eflags)
{
    uint32_t fid = 0;
    int32_t points = 0;
    int32_t bytes = 0;
    // The point count is checked before it is stored, so a count outside 0 to
    // XDR_MAX_FEATURE_POINTS does not reach the shape.
    if (!(in.get_u32(&fid) && in.get_i32(&points) && in.get_i16(&shape->entity)) || points < 0 ||
        points > XDR_MAX_FEATURE_POINTS) {
        return broken;
    }
    shape->fid = static_cast<int32_t>(fid);
    shape->numofpts = points;
    // Read only if the caller's shape has an annotation area; the sender writes a text under the
    // same condition. If the two sides differ, the following words are taken for something else.
    if (shape->anno != nullptr && !in.get_text_into(shape->anno->text, VX_ANNO_TEXT_SIZE)) {
        return broken;
    }
    shape->envelope = ENVELOPE{0, 0, 0, 0};
    shape->eminz = shape->emaxz = shape->min_measure = shape->max_measure = 0;
    shape->area = 0;
    shape->len = 0;
    // Data is either absent or at least a compressed header long. The upper limit is what is left
    // of the received bytes, so an announced size cannot cause an allocation larger than the
    // buffer's content.
    if (!in.get_i32(&bytes) || bytes < 0 || bytes > in.room() ||
        (bytes > 0 && bytes < VX_COMPRESSED_HEADER_SIZE)) {
        return broken;
    }
    // A shape without data is complete here. Its data area is neither allocated nor changed.
    if (bytes == 0) {
        return ok;
    }
    // The data area must have room for `bytes` before get_bytes copies into it.
    const int32_t code = VXS_comp_feature_alloc_by_size(shape, eflags, bytes);
    if (code != ok) {
        return code;
    }
    if (!in.get_bytes(shape->data, bytes) || VXS_get_compressed_buffer_size(shape) != bytes) {
        return broken; /* the buffer's own length must be what was announced */
    }
    return ok;
}

/* A number copied into the column's storage. */
template <typename T, typename Get> int32_t get_number(void* storage, Get get)
{
    T value{};
    if (!get(&value)) {
        return broken;
    }
    // memcpy puts the number into the column's storage whatever its alignment.
    std::memcpy(storage, &value, sizeof value);
    return ok;
}

/* The value of one column into the row: copied into the column's storage, or (native strings)
   left in place. */
int32_t get_value(Block& in, const STREAM_ROW* row, int16_t i, bool xdr)
{
    void* storage = row->value_storage != nullptr ? row->value_storage[i] : nullptr;
    const VX_COLUMN_DEF& column = row->columns[i];
    // A native string needs no storage because it stays in the block. Every other value is copied
    // and so must have a place to go.
    if (storage == nullptr && !(column.zyl_type == VX_STRING_TYPE && !xdr)) {
        return bad_argument;
    }
    int32_t code = ok;
    switch (column.zyl_type) {
    case VX_SMALLINT_TYPE:
        code = get_number<int16_t>(storage, [&](int16_t* v) { return in.get_i16(v); });
        break;
    case VX_INTEGER_TYPE:
        code = get_number<int32_t>(storage, [&](int32_t* v) { return in.get_i32(v); });
        break;
    case VX_RASTER_TYPE:
        code = in.get_i32(&static_cast<VX_RASTERATTR*>(storage)->first_word) ? ok : broken;
        break;
    case VX_FLOAT_TYPE:
        code = get_number<float>(storage, [&](float* v) { return in.get_f32(v); });
        break;
    case VX_DOUBLE_TYPE:
        code = get_number<double>(storage, [&](double* v) { return in.get_f64(v); });
        break;
    case VX_DATE_TYPE:
        code = in.get_date(static_cast<struct tm*>(storage)) ? ok : broken;
        break;
    case VX_STRING_TYPE: {
        /* The column's storage holds size + 1 bytes. */
        const int32_t room = column.size > 0 ? column.size + 1 : 1;
        if (xdr) {
            code = in.get_text_into(static_cast<char*>(storage), room) ? ok : broken;
            break;
        }
        const char* text = nullptr;
        /* as in XDR: a column of no size holds the empty string alone, whose program buffer
           is one byte */
        if (!in.get_text_in_place(&text, room - 1)) {
            return broken;
        }
        // The pointer is good only while the block keeps this content: SB_receive_buffer
        // overwrites the block and SB_free releases it, so a caller that needs the text longer
        // must copy it.
        row->values[i] = const_cast<char*>(text); /* stays in the block */
        return ok;
    }
    case VX_SHAPE_TYPE:
        code = get_shape(in, static_cast<FEATURE_STRUCT*>(storage),
                         row->eflags != nullptr ? row->eflags[i] : 0);
        break;
    default:
        std::fprintf(stderr, "SB_get_row()::Invalid data column type (%ld)\n",
                     static_cast<long>(column.zyl_type));
        return VX_OPERATION_FAILED;
    }
    // The value pointer is set only after a full decode, so a failed column does not point at
    // half-written storage.
    if (code == ok) {
        row->values[i] = storage;
    }
    return code;
}

/* The blob values at the end of the row: their places noted, their bytes skipped. */
int32_t note_blob_values(STREAM_BUFFER* b, Block& in, const STREAM_ROW* row)
{
    // Blob values stand after all other values of the row, in column order, so the writer has to
    // call SB_put_blob in ascending column order.
    for (int16_t i = 0; i < row->num_columns; ++i) {
        if (row->columns[i].zyl_type != VX_BLOB_TYPE) {
            continue;
        }
        if (is_xdr(b)) {
            // Cleared first, so that a null or absent blob does not keep the offset from the
            // previous row.
            b->blob_positions[i] = -1;
        }
        if (row->indicators[i] == VX_INDICATOR_NULL) {
            continue;
        }
        // A writer that found no room even to start a value sent the row without it. The column is
        // left without a position, and SB_get_blob then reports VXS_BLOB_INCOMPLETE.
        if (in.room() == 0) { /* the value did not travel in this buffer */
            if (!is_xdr(b)) {
                row->values[i] = nullptr;
            }
            continue;
        }
        const int32_t start = in.position();
        int32_t length = 0;
        // The position must move past the bytes and padding even if nobody asks for the value,
        // because the next row begins there.
        if (!in.get_i32(&length) || !in.skip_bytes(length)) {
            return broken;
        }
        if (is_xdr(b)) {
            b->blob_positions[i] = start;
        } else {
            row->values[i] = b->block + start; /* the value's length word */
        }
    }
    return ok;
}

bool indicators_read_are_valid(const STREAM_ROW* row)
{
    for (int16_t i = 0; i < row->num_columns; ++i) {
        const int16_t indicator = row->indicators[i];
        if (indicator != VX_INDICATOR_NULL && indicator != VX_INDICATOR_VALUE &&
            !(indicator == VX_INDICATOR_SAME_SHAPE && row->columns[i].zyl_type == VX_SHAPE_TYPE)) {
            return false;
        }
    }
    return true;
}

int32_t get_row_values(STREAM_BUFFER* b, Block& in, STREAM_ROW* row)
{
    for (int16_t i = 0; i < row->num_columns; ++i) {
        if (!in.get_i16(&row->indicators[i])) {
            return broken;
        }
    }
    // Checked before any value is decoded, since the indicators decide which values are in the
    // block and thus how all the following bytes are read.
    if (!indicators_read_are_valid(row)) {
        return broken;
    }
    for (int16_t i = 0; i < row->num_masks; ++i) {
        if (!in.get_i32(&row->masks[i])) {
            return broken;
        }
    }
    const bool xdr = is_xdr(b);
    for (int16_t i = 0; i < row->num_columns; ++i) {
        const int32_t type = row->columns[i].zyl_type;
        const int16_t indicator = row->indicators[i];
        // Skipped in this pass and handled by note_blob_values once the other columns are done.
        if (type == VX_BLOB_TYPE) {
            continue;
        }
        if (indicator == VX_INDICATOR_NULL) {
            row->values[i] = nullptr;
            continue;
        }
        if (indicator == VX_INDICATOR_SAME_SHAPE) {
            // values[i] is not changed, so the caller must pass the same row to successive
            // SB_get_row calls for this to refer to the shape decoded before.
            continue; /* the previous shape stays */
        }
        const int32_t code = get_value(in, row, i, xdr);
        if (code != ok) {
            return code;
        }
    }
    return note_blob_values(b, in, row);
}

/* ---- blob values being read ---- */

/* Room for length bytes in the blob's buffer. The row's own storage is grown (it is always
   malloc'd); a null buffer is allocated; a caller's buffer is taken as large enough. */
int32_t prepare_blob_buffer(VX_BLOB_INFO* blob, bool own_storage, int32_t length)
{
    // At least one byte, because malloc(0) may return null and an empty blob would then look like
    // lack of memory.
    const auto needed = static_cast<size_t>(length > 0 ? length : 1);
    if (blob->blob_buffer == nullptr) {
        blob->blob_buffer = static_cast<char*>(std::malloc(needed));
        return blob->blob_buffer != nullptr ? ok : no_memory;
    }
    // The structure is not consulted for a buffer size; the allocator is asked what the block
    // really holds. This works only for a pointer that came from malloc, hence the own_storage
    // condition.
    if (own_storage && malloc_usable_size(blob->blob_buffer) < needed) {
        void* grown = std::realloc(blob->blob_buffer, needed);
        // realloc leaves the old buffer intact on failure, and blob_buffer still points at it, so
        // nothing is lost.
        if (grown == nullptr) {
            return no_memory;
        }
        blob->blob_buffer = static_cast<char*>(grown);
    }
    return ok;
}

/* Offset of the current row's blob value of a column, -1 when it is not in the buffer. */
int32_t blob_value_offset(const STREAM_BUFFER* b, const STREAM_ROW* row, int16_t column)
{
    if (is_xdr(b)) {
        return b->blob_positions[column];
    }
    /* The value pointer may point anywhere: compared as addresses, not as pointers. */
    const auto at = reinterpret_cast<uintptr_t>(row->values[column]);
    const auto start = reinterpret_cast<uintptr_t>(b->block);
    // A native value pointer counts only if it lies within the received bytes. One that still
    // refers to other memory, or is null, gives -1.
    if (at == 0 || at < start || at >= start + static_cast<uintptr_t>(b->data_end)) {
        return -1;
    }
    return static_cast<int32_t>(at - start);
}

int32_t copy_blob_value(STREAM_BUFFER* b, int32_t offset, VX_BLOB_INFO* blob, bool own_storage)
{
    Block in(b);
    // The reading position is remembered and restored at the end, on failure too, so fetching a
    // blob between two SB_get_row calls does not disturb where the next row is read.
    const int32_t reading = in.position();
    int32_t length = 0;
    int32_t code = ok;
    if (!in.seek(offset) || !in.get_i32(&length) || length < 0 || length > in.room()) {
        code = broken;
    } else {
        code = prepare_blob_buffer(blob, own_storage, length);
        if (code == ok && !in.get_raw(blob->blob_buffer, length)) {
            code = broken;
        }
    }
    in.seek(reading);
    // The length is set only after the bytes are copied; on failure the caller's previous length
    // stays.
    if (code == ok) {
        blob->blob_length = length;
    }
    return code;
}

}  // namespace

/* ---- life ---- */

extern "C" ZYLSHARED_API int32_t SB_init(int16_t direction, int32_t fill_threshold,
                                         int32_t capacity, int32_t row_threshold, int32_t encoding,
                                         STREAM_BUFFER** buffer)
{
    // The fill threshold may equal the capacity but not exceed it. The block itself is not
    // allocated here but on first use.
    if (buffer == nullptr || fill_threshold < 0 || capacity < 0 || row_threshold < 0 ||
        capacity < fill_threshold || (direction != SB_READ && direction != SB_WRITE)) {
        return bad_argument;
    }
    auto* b = static_cast<STREAM_BUFFER*>(std::calloc(1, sizeof(STREAM_BUFFER)));
    if (b == nullptr) {
        return no_memory;
    }
    b->capacity = capacity;
    b->fill_threshold = fill_threshold;
    b->row_threshold = row_threshold;
    b->direction = direction;
    // Any encoding other than SB_ENCODING_XDR is stored as 0 and treated as native.
    b->encoding = encoding == SB_ENCODING_XDR ? SB_ENCODING_XDR : 0;
    reset_fields(b);
    *buffer = b;
    return ok;
}

extern "C" ZYLSHARED_API void SB_free(STREAM_BUFFER* buffer)
{
    if (buffer == nullptr) {
        return;
    }
    // The stream refers to the block, so it is destroyed before the block is released.
    if (buffer->has_xdr) {
        xdr_destroy(&buffer->xdr);
    }
    if (buffer->block != nullptr) {
        VXS_buffer_free(buffer->block, static_cast<uint32_t>(buffer->capacity));
    }
    std::free(buffer->blob_positions);
    std::free(buffer);
}

extern "C" ZYLSHARED_API int32_t SB_reset(STREAM_BUFFER* buffer)
{
    if (buffer == nullptr) {
        return bad_argument;
    }
    reset_fields(buffer);
    return ok;
}

extern "C" ZYLSHARED_API int32_t SB_set_type(STREAM_BUFFER* buffer, int16_t direction)
{
    if (buffer == nullptr || (direction != SB_READ && direction != SB_WRITE)) {
        return bad_argument;
    }
    // A buffer that still holds written or received bytes cannot change direction; SB_reset has to
    // empty it first.
    if (buffer->bytes_used > 0 || buffer->data_end > 0) {
        return VX_OPERATION_FAILED;
    }
    if (buffer->direction == direction) {
        return ok;
    }
    buffer->direction = direction;
    // Only a buffer that already has its block needs the table adjusted here. Otherwise
    // ensure_block makes it on first use, for the direction valid then.
    if (is_xdr(buffer) && buffer->block != nullptr) {
        if (direction == SB_READ && buffer->blob_positions == nullptr) {
            buffer->blob_positions =
                static_cast<int32_t*>(std::malloc(xdr_max_columns * sizeof(int32_t)));
            if (buffer->blob_positions == nullptr) {
                return no_memory;
            }
        } else if (direction == SB_WRITE) {
            std::free(buffer->blob_positions);
            buffer->blob_positions = nullptr;
        }
    }
    // Recreates the XDR stream with the operation of the new direction and fills a new offset
    // table with -1.
    reset_fields(buffer);
    return ok;
}

/* ---- state ---- */

extern "C" ZYLSHARED_API int32_t SB_is_empty(const STREAM_BUFFER* buffer)
{
    return buffer != nullptr && buffer->row_count == 0 ? 1 : 0;
}

extern "C" ZYLSHARED_API int32_t SB_is_last(const STREAM_BUFFER* buffer)
{
    return buffer != nullptr && buffer->last_buffer != 0 ? 1 : 0;
}

extern "C" ZYLSHARED_API int32_t SB_is_out_of_band(const STREAM_BUFFER* buffer)
{
    return buffer != nullptr && buffer->out_of_band != 0 ? 1 : 0;
}

extern "C" ZYLSHARED_API int32_t SB_get_object_count(const STREAM_BUFFER* buffer)
{
    return buffer != nullptr ? buffer->row_count : 0;
}

extern "C" ZYLSHARED_API int32_t SB_get_bytes_used(const STREAM_BUFFER* buffer)
{
    return buffer != nullptr ? buffer->bytes_used : 0;
}

extern "C" ZYLSHARED_API int16_t SB_get_partial_blob_column_id(const STREAM_BUFFER* buffer)
{
    return buffer != nullptr ? buffer->partial_blob_column : -1;
}

extern "C" ZYLSHARED_API int32_t SB_set_last_buffer(STREAM_BUFFER* buffer)
{
    if (buffer == nullptr) {
        return bad_argument;
    }
    if (buffer->direction != SB_WRITE) {
        return VXS_WRONG_DIRECTION;
    }
    buffer->last_buffer = 1;
    return ok;
}

extern "C" ZYLSHARED_API int32_t SB_is_row_failure(int32_t code)
{
    // Besides VX_INVALID_SHAPE, codes from -2001 down to -2999 count, both ends included: -2500
    // gives 1, while -2000 and -3000 give 0.
    return code == VX_INVALID_SHAPE || (code <= -2001 && code >= -2999) ? 1 : 0;
}

extern "C" ZYLSHARED_API int32_t SB_set_error(STREAM_BUFFER* buffer, int32_t code)
{
    if (buffer == nullptr) {
        return bad_argument;
    }
    if (buffer->direction != SB_WRITE) {
        return VXS_WRONG_DIRECTION;
    }
    // The rows in the block are kept, but SB_send_buffer sends a nonzero status alone. SB_reset
    // sets it back to 0.
    buffer->status = code;
    return ok;
}

/* ---- writing ---- */

extern "C" ZYLSHARED_API int32_t SB_row_size(const STREAM_ROW* row, int32_t encoding)
{
    return row_size(row, encoding == SB_ENCODING_XDR);
}

extern "C" ZYLSHARED_API int32_t SB_put_row(const STREAM_ROW* row, int32_t threshold_switch,
                                            STREAM_BUFFER* buffer)
{
    if (row == nullptr) {
        return bad_argument;
    }
    int32_t code = check_writer(buffer);
    if (code != ok) {
        return code;
    }
    // Computed before anything is written, so a row that does not fit is refused as a whole and
    // the block holds complete rows only.
    const int32_t size = row_size(row, is_xdr(buffer));
    if (size < 0) {
        return size;
    }
    if (!indicators_are_valid(row) || (is_xdr(buffer) && row->num_columns > xdr_max_columns) ||
        buffer->blob_length_position >= 0) {
        return bad_argument; /* an open blob value must be ended before the next row */
    }
    code = check_room(buffer, size, threshold_switch);
    if (code != ok) {
        return code;
    }
    Block out(buffer);
    // Starts from bytes_used and not from the cursor, which may stand further on after a put that
    // failed.
    out.seek(buffer->bytes_used);
    bool has_blob = false;
    code = put_row_values(out, row, &has_blob);
    if (code != ok) {
        return code;
    }
    buffer->position = out.position();
    buffer->bytes_used = buffer->position;
    buffer->row_start = buffer->position;
    ++buffer->row_count;
    // VXS_BLOBS_FOLLOW is a success: the row is stored and counted, and the caller goes on with
    // SB_put_blob for its blob columns.
    return has_blob ? VXS_BLOBS_FOLLOW : ok;
}

extern "C" ZYLSHARED_API int32_t SB_put_blob(int32_t length, const void* data, int16_t column,
                                             int32_t piece_kind, STREAM_BUFFER* buffer)
{
    if (buffer == nullptr || length < 0 || (data == nullptr && length > 0) || column < 0) {
        return bad_argument;
    }
    int32_t code = check_writer(buffer);
    if (code != ok) {
        return code;
    }
    const bool open = buffer->blob_length_position >= 0;
    if (open && buffer->partial_blob_column != column) {
        return bad_argument; /* the open value must be ended first */
    }
    /* The piece, a new value's length word, and (XDR) the padding that closing the value after
       this piece takes, so that a value can always be closed where it stands. */
    const int64_t value_length =
        (open ? buffer->bytes_used - (buffer->blob_length_position + 4) : 0) + length;
    const int64_t needed = static_cast<int64_t>(length) + (open ? 0 : 4) +
                           (is_xdr(buffer) ? (4 - value_length % 4) % 4 : 0);
    if (needed > static_cast<int64_t>(buffer->capacity) - buffer->bytes_used) {
        // The piece is refused as a whole and must be offered again in the next buffer. An open
        // value is closed with what it has; the padding fits because the check for the previous
        // piece reserved it.
        return open ? (close_blob_value(buffer) == ok ? VXS_BUFFER_FULL : broken) : VXS_BUFFER_FULL;
    }
    Block out(buffer);
    out.seek(buffer->bytes_used);
    if (!open) {
        buffer->partial_blob_column = column;
        buffer->blob_length_position = out.position();
        // A placeholder, overwritten by close_blob_value once the length is known.
        if (!out.put_i32(0)) {
            return broken;
        }
    }
    if (!out.put_raw(data, length)) {
        return broken;
    }
    buffer->position = out.position();
    buffer->bytes_used = buffer->position;
    // The value stays open for more pieces. Its length word holds 0 until it is closed, so the
    // last piece has to be put, or the buffer run full, before sending.
    if (piece_kind != SB_LAST_PIECE) {
        return ok;
    }
    code = close_blob_value(buffer);
    buffer->partial_blob_column = -1;
    return code;
}

extern "C" ZYLSHARED_API int32_t SB_put_coordref(const STREAM_ROW* row, int32_t flags,
                                                 const COORDREF* coordref, int32_t threshold_switch,
                                                 STREAM_BUFFER* buffer)
{
    const bool follows = (flags & SB_COORDREF_FOLLOWS) != 0;
    if (row == nullptr || (follows && coordref == nullptr)) {
        return bad_argument;
    }
    int32_t code = check_writer(buffer);
    if (code != ok) {
        return code;
    }
    const int32_t size = row_size(row, is_xdr(buffer));
    if (size < 0) {
        return size;
    }
    if (follows && coordref->description != nullptr &&
        strnlen(coordref->description, XDR_MAX_COORDSYS_TEXT + 1) > XDR_MAX_COORDSYS_TEXT) {
        return bad_argument;
    }
    // Asks for room for the reference and its row together, so that the reference does not travel
    // in one buffer and the row it precedes in the next.
    code = check_room(buffer, size + coordref_entry_size(flags, coordref, is_xdr(buffer)),
                      threshold_switch);
    if (code != ok) {
        return code;
    }
    Block out(buffer);
    out.seek(buffer->bytes_used);
    bool written = out.put_i32(flags);
    if (written && follows) {
        written = is_xdr(buffer) ? xdr_COORDREF(&buffer->xdr, const_cast<COORDREF*>(coordref)) != 0
                                 : put_coordref_image(out, *coordref);
        // The text is written after the reference in both encodings, so the reader can size its
        // area from the length word. In XDR it therefore travels twice, as coordref_entry_size
        // counts it.
        written = written && out.put_text(coordref->description);
    }
    if (!written) {
        return broken;
    }
    // row_count is not increased: the entry belongs to the row that follows, and a reader takes it
    // with SB_get_coordref before that row.
    buffer->position = out.position();
    buffer->bytes_used = buffer->position;
    return ok;
}

/* ---- reading ---- */

extern "C" ZYLSHARED_API int32_t SB_get_row(STREAM_BUFFER* buffer, STREAM_ROW* row)
{
    if (!row_is_well_formed(row)) {
        return bad_argument;
    }
    int32_t code = check_reader(buffer);
    if (code != ok) {
        return code;
    }
    if (is_xdr(buffer) && row->num_columns > xdr_max_columns) {
        return bad_argument;
    }
    // The types of all columns are checked before the first byte is read, so a bad column
    // description leaves the cursor at the start of the row.
    for (int16_t i = 0; i < row->num_columns; ++i) {
        if (!valid_type(row->columns[i].zyl_type)) {
            std::fprintf(stderr, "SB_get_row()::Invalid data column type (%ld)\n",
                         static_cast<long>(row->columns[i].zyl_type));
            return VX_OPERATION_FAILED;
        }
    }
    Block in(buffer);
    code = get_row_values(buffer, in, row);
    if (code != ok) {
        return code;
    }
    buffer->position = in.position();
    // Counted down only after the whole row is decoded. SB_get_blob relies on this count being 0
    // while the last row of the buffer is the current one.
    --buffer->row_count;
    return ok;
}

extern "C" ZYLSHARED_API int32_t SB_rewind(STREAM_BUFFER* buffer)
{
    const int32_t code = buffer == nullptr ? bad_argument
                         : buffer->direction != SB_READ ? VXS_WRONG_DIRECTION
                                                        : ok;
    if (code != ok) {
        return code;
    }
    Block in(buffer);
    // A buffer that has received nothing has no position to return to, so the seek is left out and
    // the call still succeeds.
    if (buffer->block != nullptr && buffer->data_end > 0 && !in.seek(0)) {
        return broken;
    }
    buffer->position = 0;
    buffer->row_count = buffer->rows_received;
    // The offsets belong to the row read last, and after a rewind there is no current row.
    if (buffer->blob_positions != nullptr) {
        fill_blob_positions(buffer);
    }
    return ok;
}

extern "C" ZYLSHARED_API int32_t SB_get_blob(STREAM_BUFFER* buffer, const STREAM_ROW* row,
                                             int16_t column, VX_BLOB_INFO* blob)
{
    if (buffer == nullptr || blob == nullptr || !row_is_well_formed(row) || column < 0 ||
        column >= row->num_columns) {
        return bad_argument;
    }
    if (buffer->direction != SB_READ) {
        return VXS_WRONG_DIRECTION;
    }
    // Null is reported before the column type is examined, so a null column of another type gives
    // VX_NULL_VALUE and not VX_WRONG_COLUMN_TYPE.
    if (row->indicators[column] == VX_INDICATOR_NULL) {
        return VX_NULL_VALUE;
    }
    if (row->columns[column].zyl_type != VX_BLOB_TYPE) {
        return VX_WRONG_COLUMN_TYPE;
    }
    const int32_t offset = buffer->out_of_band != 0 || buffer->block == nullptr
                               ? -1
                               : blob_value_offset(buffer, row, column);
    // The row arrived but the blob's bytes did not, so the caller gets length 0 and has to fetch
    // the value in another way.
    if (offset < 0) {
        blob->blob_length = 0;
        return VXS_BLOB_INCOMPLETE;
    }
    // Only when the caller passes the very structure kept in the row's value_storage may its
    // buffer be enlarged. For any other structure a non-null buffer must already be large enough.
    const bool own_storage = row->value_storage != nullptr && row->value_storage[column] == blob;
    const int32_t code = copy_blob_value(buffer, offset, blob, own_storage);
    if (code != ok) {
        return code;
    }
    // partial_blob_column speaks of the last row in the buffer, so it applies only when no rows
    // are left to read. The bytes that did arrive have been copied, and blob_length counts them.
    return buffer->row_count == 0 && buffer->partial_blob_column == column ? VXS_BLOB_INCOMPLETE
                                                                           : ok;
}

extern "C" ZYLSHARED_API int32_t SB_get_coordref(int32_t* flags, COORDREF* coordref,
                                                 STREAM_BUFFER* buffer)
{
    if (flags == nullptr || coordref == nullptr) {
        return bad_argument;
    }
    // The check asks for a row still to be read, which fits the order on the wire: a reference
    // stands in front of its row.
    int32_t code = check_reader(buffer);
    if (code != ok) {
        return code;
    }
    Block in(buffer);
    if (!in.get_i32(flags)) {
        return broken;
    }
    if ((*flags & SB_COORDREF_FOLLOWS) != 0) {
        const bool coded = is_xdr(buffer) ? xdr_COORDREF(&buffer->xdr, coordref) != 0
                                          : get_coordref_image(in, coordref);
        if (!coded) {
            return broken;
        }
        /* A description area of at least 1024 bytes; the text may be longer than the last. */
        int32_t length = 0;
        const int32_t at = in.position();
        // Looks at the length and goes back, because get_text_into reads the length word again
        // after the area has been sized.
        if (!in.get_i32(&length) || length < 0 || length > XDR_MAX_COORDSYS_TEXT + 1 ||
            !in.seek(at)) {
            return broken;
        }
        const auto room = static_cast<size_t>(
            length > coordref_description_room ? length : coordref_description_room);
        // A length of 12 gives an area of 1024 bytes, a length of 2000 one of 2000. As realloc is
        // used, the caller's description must be null or come from malloc, and the old pointer is
        // no longer valid afterwards.
        void* area = std::realloc(coordref->description, room);
        if (area == nullptr) {
            return VX_OUT_OF_CLMEM;
        }
        coordref->description = static_cast<char*>(area);
        coordref->description[0] = '\0';
        if (!in.get_text_into(coordref->description, static_cast<int32_t>(room))) {
            return broken;
        }
    }
    buffer->position = in.position();
    return ok;
}

/* ---- on the channel ---- */

extern "C" ZYLSHARED_API int32_t SB_send_buffer(CHANLSYS* channel, STREAM_BUFFER* buffer)
{
    if (channel == nullptr || buffer == nullptr) {
        return bad_argument;
    }
    // The status goes first because it decides what follows: with a nonzero one the receiver stops
    // reading after this word.
    if (CH_write_long(channel, buffer->status) != ok) {
        return broken;
    }
    if (buffer->status != 0) {
        return CH_flush(channel) == ok ? ok : broken;
    }
    // The receiver works out the same condition from the two words it has read, so both places
    // must change together. Sending does not alter the buffer; SB_reset empties it for the next
    // rows.
    const bool block_follows = buffer->out_of_band == 0 && buffer->bytes_used > 0;
    const bool sent =
        CH_write_long(channel, buffer->bytes_used) == ok &&
        CH_write_long(channel, buffer->row_count) == ok &&
        CH_write_short(channel, buffer->partial_blob_column) == ok &&
        CH_write_long(channel, buffer->last_buffer) == ok &&
        CH_write_long(channel, buffer->out_of_band) == ok &&
        (!block_follows || CH_write_block(channel, buffer->block, buffer->bytes_used) == ok);
    if (!sent) {
        return broken;
    }
    /* An empty buffer that is not out of band is flushed too: nothing follows that would. */
    return buffer->out_of_band != 0 || CH_flush(channel) == ok ? ok : broken;
}

extern "C" ZYLSHARED_API int32_t SB_receive_buffer(CHANLSYS* channel, STREAM_BUFFER* buffer)
{
    if (channel == nullptr || buffer == nullptr) {
        return bad_argument;
    }
    if (buffer->direction != SB_READ) {
        return VXS_WRONG_DIRECTION;
    }
    // Old rows, offsets and status are dropped before the channel is read, so after a failed
    // receive SB_get_row finds no rows left over from the previous buffer.
    reset_fields(buffer);
    int32_t code = ensure_block(buffer);
    if (code != ok) {
        return code;
    }
    int32_t status = 0;
    if (CH_read_long(channel, &status) != ok) {
        return broken;
    }
    // The sender's code is both kept and returned. The buffer stays empty, as no counts or block
    // follow a nonzero status.
    if (status != 0) {
        buffer->status = status;
        return status;
    }
    int32_t bytes_used = 0;
    int32_t rows = 0;
    int16_t partial = -1;
    int32_t last = 0;
    int32_t out_of_band = 0;
    if (CH_read_long(channel, &bytes_used) != ok || CH_read_long(channel, &rows) != ok ||
        CH_read_short(channel, &partial) != ok || CH_read_long(channel, &last) != ok ||
        CH_read_long(channel, &out_of_band) != ok) {
        return broken;
    }
    /* Counts the block cannot hold are refused before anything is read into it. */
    if (bytes_used < 0 || bytes_used > buffer->capacity || rows < 0 || partial < -1) {
        return broken;
    }
    const bool block_follows = out_of_band == 0 && bytes_used > 0;
    if (block_follows && CH_read_block(channel, buffer->block, bytes_used) != ok) {
        return broken;
    }
    buffer->bytes_used = bytes_used;
    buffer->row_count = rows;
    buffer->rows_received = rows;
    buffer->partial_blob_column = partial;
    buffer->last_buffer = last != 0 ? 1 : 0;
    buffer->out_of_band = out_of_band != 0 ? 1 : 0;
    // For an out-of-band buffer bytes_used may be above 0 although no block came. data_end stays 0
    // then, so no read can take old block content for new data.
    buffer->data_end = block_follows ? bytes_used : 0;
    if (is_xdr(buffer)) {
        make_xdr_stream(buffer, buffer->data_end, XDR_DECODE); /* reads end at the data end */
    }
    return ok;
}
