/*
 * client/zylxxdr.cpp
 *    The bytes of the ZYLX export format: header, layer record, coordinate reference, column
 *    definitions and rows, over the XDR library and the landed filters of the layer record and
 *    the coordinate reference. See client/zylxio.h for the layout and the reader's bounds.
 *
 * INTERFACE ROUTINES
 *    VXS_zylx_variant_name                  - the name of a variant code
 *    zylx_fill_header, zylx_check_header    - the eight raw header bytes
 *    zylx_code_layer                        - layer record and coordinate reference
 *    zylx_encode_columns, zylx_decode_columns - the column definitions
 *    zylx_encode_row, zylx_decode_row       - one row
 *
 * NOTES
 *    A row is encoded in two passes over the same values: the first checks every item and
 *    counts its bytes, the second stores the items into a block of exactly that size, so a row
 *    that cannot be encoded is refused before a byte of it exists. The stores are inline
 *    big-endian writes of the bytes libtirpc's filters give the same items (the golden file
 *    test holds them); the header, layer record, coordinate reference and column definitions
 *    go through the filters themselves.
 *
 *    Rows are read from a buffer of large reads that starts where the XDR stream over the file
 *    left the preamble; the first-row retry moves back inside it (or seeks).
 */
#include <endian.h>
#include <rpc/xdr.h>

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "client/zylxio.h"
#include "comm/zyl_xdr.h"
#include "common/comp_ftr.h"
#include "vx_codes.h"
#include "vx_constants.h"
#include "vx_signals.h"

namespace {

constexpr int16_t kIndicatorNull = 1;
constexpr int16_t kIndicatorValue = 2;

struct Variant {
    int32_t code;
    const char* name;
};
constexpr Variant kVariants[] = {{1, "Development"},         {2, "In_House"},
                                 {3, "Spatial_Index_Order"}, {4, "Exchange"},
                                 {10, "Final"}};

uint32_t padded(uint32_t bytes)
{
    return (bytes + 3u) & ~3u;
}

bool variant_valid(int32_t code)
{
    for (const Variant& v : kVariants)
        if (v.code == code)
            return true;
    return false;
}

int32_t header_patch(const signed char* header)
{
    return header[6] < 0 ? 0 : header[6];
}

// Dates: the nine ints of a file of patch 2 or more or of variant 10; older files carry a
// vector of size / 4 ints, and the reader sets the size of date columns to 0.
bool dates_are_nine_ints(const signed char* header)
{
    return header_patch(header) >= 2 || header[7] == ZYLX_VARIANT_FINAL;
}

// The fields of a broken-down time that listings and conversions can hold.
bool date_in_range(const struct tm& t)
{
    return t.tm_sec >= 0 && t.tm_sec <= 60 && t.tm_min >= 0 && t.tm_min <= 59 && t.tm_hour >= 0 &&
           t.tm_hour <= 23 && t.tm_mday >= 1 && t.tm_mday <= 31 && t.tm_mon >= 0 &&
           t.tm_mon <= 11 && t.tm_year <= INT_MAX - 1900 && t.tm_wday >= 0 && t.tm_wday <= 6 &&
           t.tm_yday >= 0 && t.tm_yday <= 365;
}

// ---- sizes and checks of the encoder ----------------------------------------------------------

// The annotation text a shape value carries, or null (an empty text is no annotation: a
// stream's value buffer keeps its record and empties the text for a shape without one).
const char* anno_text(const FEATURE_STRUCT* shape)
{
    return shape->anno != nullptr && shape->anno->text[0] != '\0' ? shape->anno->text : nullptr;
}

// Bytes of the compressed feature as it is written: L + 8 from the buffer, 0 without one.
int32_t compressed_length(const FEATURE_STRUCT* shape)
{
    if (shape->data == nullptr)
        return 0;
    return VXS_get_compressed_buffer_size(shape);
}

// Bytes of one value on the medium, or -1 when it cannot be encoded.
int64_t value_size(const VX_COLUMN_DEF& d, const void* value, const signed char* header)
{
    switch (d.zyl_type) {
    case VX_SMALLINT_TYPE:
    case VX_INTEGER_TYPE:
    case VX_FLOAT_TYPE:
        return 4;
    case VX_DOUBLE_TYPE:
        return 8;
    case VX_STRING_TYPE: {
        const size_t n = std::strlen(static_cast<const char*>(value));
        if (n > static_cast<size_t>(d.size) || n > ZYLX_MAX_STRING_SIZE)
            return -1;
        return 4 + padded(static_cast<uint32_t>(n));
    }
    case VX_BLOB_TYPE: {
        const auto* b = static_cast<const VX_BLOB_INFO*>(value);
        if (b->blob_length < 0 || (b->blob_length > 0 && b->blob_buffer == nullptr))
            return -1;
        return 4 + static_cast<int64_t>(padded(static_cast<uint32_t>(b->blob_length)));
    }
    case VX_DATE_TYPE:
        return dates_are_nine_ints(header) ? 36 : 0;
    case VX_SHAPE_TYPE: {
        const auto* shape = static_cast<const FEATURE_STRUCT*>(value);
        const int32_t length = compressed_length(shape);
        if (length < 0 || length > XDR_MAX_FEATURE_BYTES)
            return -1;
        int64_t bytes = 16 + padded(static_cast<uint32_t>(length)) + 4;
        if (const char* text = anno_text(shape)) {
            const size_t n = strnlen(text, ZYLX_MAX_ANNO_TEXT + 1);
            if (n > ZYLX_MAX_ANNO_TEXT)
                return -1;
            bytes += 4 + padded(static_cast<uint32_t>(n));
        }
        return bytes;
    }
    default:
        return -2;
    }
}

// ---- value coders -----------------------------------------------------------------------------

// Big-endian stores: each writes the bytes of the libtirpc filter named beside it (xdr_short
// widens to four bytes, xdr_double sends the high word first, opaque data are padded with
// zeros to four bytes), so a row's bytes are the format's without a call per item.
struct Encoder {
    unsigned char* p;

    void u32(uint32_t v) /* xdr_int, xdr_u_int */
    {
        v = htobe32(v);
        std::memcpy(p, &v, 4);
        p += 4;
    }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void i16(int16_t v) { i32(v); } /* xdr_short */
    void f32(float v)               /* xdr_float */
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        u32(bits);
    }
    void f64(double v) /* xdr_double */
    {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        bits = htobe64(bits);
        std::memcpy(p, &bits, 8);
        p += 8;
    }
    void opaque(const void* data, uint32_t n) /* xdr_opaque */
    {
        if (n > 0)
            std::memcpy(p, data, n);
        const uint32_t pad = padded(n) - n;
        std::memset(p + n, 0, pad);
        p += n + pad;
    }
    void string(const char* text, uint32_t n) /* xdr_string */
    {
        u32(n);
        opaque(text, n);
    }
};

void encode_date(Encoder& e, const struct tm& t) /* xdr_VX_DATE: nine ints */
{
    for (int v : {t.tm_sec, t.tm_min, t.tm_hour, t.tm_mday, t.tm_mon, t.tm_year, t.tm_wday,
                  t.tm_yday, t.tm_isdst})
        e.i32(v);
}

void encode_shape(Encoder& e, const FEATURE_STRUCT* shape)
{
    const int32_t length = compressed_length(shape);
    const char* text = anno_text(shape);
    e.i32(shape->fid);
    e.i32(shape->numofpts);
    e.i16(shape->entity);
    e.i32(length);
    e.opaque(shape->data, static_cast<uint32_t>(length));
    e.i32(text != nullptr ? 1 : 0);
    if (text != nullptr)
        e.string(text, static_cast<uint32_t>(std::strlen(text)));
}

// One value that value_size accepted.
void encode_value(Encoder& e, const VX_COLUMN_DEF& d, const void* value, const signed char* header)
{
    switch (d.zyl_type) {
    case VX_SMALLINT_TYPE:
        e.i16(*static_cast<const int16_t*>(value));
        break;
    case VX_INTEGER_TYPE:
        e.i32(*static_cast<const int32_t*>(value));
        break;
    case VX_FLOAT_TYPE:
        e.f32(*static_cast<const float*>(value));
        break;
    case VX_DOUBLE_TYPE:
        e.f64(*static_cast<const double*>(value));
        break;
    case VX_STRING_TYPE: {
        const char* text = static_cast<const char*>(value);
        e.string(text, static_cast<uint32_t>(std::strlen(text)));
        break;
    }
    case VX_BLOB_TYPE: {
        const auto* b = static_cast<const VX_BLOB_INFO*>(value);
        e.i32(b->blob_length);
        e.opaque(b->blob_buffer, static_cast<uint32_t>(b->blob_length));
        break;
    }
    case VX_DATE_TYPE:
        if (dates_are_nine_ints(header))
            encode_date(e, *static_cast<const struct tm*>(value));
        break;
    case VX_SHAPE_TYPE:
        encode_shape(e, static_cast<const FEATURE_STRUCT*>(value));
        break;
    default:
        break; /* refused by value_size */
    }
}

// ---- the buffered rows of a file being read ---------------------------------------------------

constexpr uint32_t kReadChunk = 256 * 1024;
constexpr uint32_t kLeastChunk = 4096; /* holds every item read through the buffer: 2048 indicators */

uint32_t buffered(const ExportFileHandle* h)
{
    return h->in_end - h->in_start;
}

// Starts the buffered rows at the file's position (after the preamble the XDR stream read).
bool start_rows(ExportFileHandle* h)
{
    if (h->in != nullptr)
        return true;
    const long at = h->file != nullptr ? std::ftell(h->file) : -1;
    uint32_t capacity = kReadChunk; /* a small file gets a small buffer */
    if (h->file_size >= 0 && at >= 0 && h->file_size - at < kReadChunk)
        capacity = std::max(kLeastChunk, static_cast<uint32_t>(h->file_size - at));
    h->in = static_cast<unsigned char*>(std::malloc(capacity));
    if (h->in == nullptr)
        return false;
    h->in_capacity = capacity;
    h->in_start = h->in_end = 0;
    h->in_offset = at > 0 ? at : 0;
    return true;
}

// Makes n bytes (at most the buffer's size) readable at in_start; false when the file ends
// or fails first.
bool fill(ExportFileHandle* h, uint32_t n)
{
    if (buffered(h) >= n)
        return true;
    if (h->file == nullptr || !start_rows(h))
        return false;
    const uint32_t kept = buffered(h);
    std::memmove(h->in, h->in + h->in_start, kept);
    h->in_offset += h->in_start;
    h->in_start = 0;
    h->in_end = kept;
    while (h->in_end < n) {
        const size_t got = std::fread(h->in + h->in_end, 1, h->in_capacity - h->in_end, h->file);
        if (got == 0)
            return false;
        h->in_end += static_cast<uint32_t>(got);
    }
    return true;
}

// Big-endian loads, each the decoding of the libtirpc filter named beside it.
bool get_u32(ExportFileHandle* h, uint32_t* v) /* xdr_u_int, xdr_int */
{
    if (!fill(h, 4))
        return false;
    uint32_t raw;
    std::memcpy(&raw, h->in + h->in_start, 4);
    h->in_start += 4;
    *v = be32toh(raw);
    return true;
}

bool get_i32(ExportFileHandle* h, int32_t* v)
{
    uint32_t u = 0;
    if (!get_u32(h, &u))
        return false;
    *v = static_cast<int32_t>(u);
    return true;
}

bool get_i16(ExportFileHandle* h, int16_t* v) /* xdr_short: four bytes, the low two kept */
{
    uint32_t u = 0;
    if (!get_u32(h, &u))
        return false;
    *v = static_cast<int16_t>(u);
    return true;
}

bool get_f32(ExportFileHandle* h, float* v) /* xdr_float */
{
    uint32_t u = 0;
    if (!get_u32(h, &u))
        return false;
    std::memcpy(v, &u, 4);
    return true;
}

bool get_f64(ExportFileHandle* h, double* v) /* xdr_double: high word first */
{
    if (!fill(h, 8))
        return false;
    uint64_t raw;
    std::memcpy(&raw, h->in + h->in_start, 8);
    h->in_start += 8;
    raw = be64toh(raw);
    std::memcpy(v, &raw, 8);
    return true;
}

// n bytes and their padding (xdr_opaque): from the buffer, a large remainder read straight
// into out.
bool get_opaque(ExportFileHandle* h, void* out, uint32_t n)
{
    auto* to = static_cast<unsigned char*>(out);
    uint32_t left = n;
    while (left > 0) {
        if (buffered(h) == 0 && left >= h->in_capacity && h->in != nullptr) {
            const size_t got = std::fread(to, 1, left, h->file);
            h->in_offset += static_cast<int64_t>(got);
            if (got != left)
                return false;
            break;
        }
        if (!fill(h, 1))
            return false;
        const uint32_t take = std::min(left, buffered(h));
        std::memcpy(to, h->in + h->in_start, take);
        h->in_start += take;
        to += take;
        left -= take;
    }
    const uint32_t pad = padded(n) - n;
    if (pad == 0)
        return true;
    if (!fill(h, pad))
        return false;
    h->in_start += pad;
    return true;
}

// ---- decoding ---------------------------------------------------------------------------------

// The bytes left in the file after the rows' position, or INT64_MAX when unknown.
int64_t bytes_left(ExportFileHandle* h)
{
    if (h->file_size < 0)
        return INT64_MAX;
    const int64_t at = h->in_offset + h->in_start;
    return h->file_size > at ? h->file_size - at : 0;
}

// A counted byte string of the preamble whose count has been bounded by the caller.
bool read_opaque(XDR* x, char* out, int32_t count)
{
    return count == 0 || xdr_opaque(x, out, static_cast<u_int>(count));
}

int32_t decode_string(ExportFileHandle* h, const VX_COLUMN_DEF& d, char* out)
{
    uint32_t n = 0;
    if (!get_u32(h, &n))
        return VX_OPERATION_FAILED;
    if (n > static_cast<uint32_t>(d.size) || static_cast<int64_t>(n) > bytes_left(h))
        return VX_OPERATION_FAILED;
    if (!get_opaque(h, out, n))
        return VX_OPERATION_FAILED;
    out[n] = '\0';
    return 0;
}

int32_t decode_blob(ExportFileHandle* h, VX_BLOB_INFO* b)
{
    int32_t n = 0;
    if (!get_i32(h, &n))
        return VX_OPERATION_FAILED;
    if (n < 0 || n > h->max_blob_size || n > bytes_left(h))
        return VX_OPERATION_FAILED;
    if (n > 0) {
        void* data = std::realloc(b->blob_buffer, static_cast<size_t>(n));
        if (data == nullptr)
            return VX_OUT_OF_CLMEM;
        b->blob_buffer = static_cast<char*>(data);
    }
    b->blob_length = 0;
    if (!get_opaque(h, b->blob_buffer, static_cast<uint32_t>(n)))
        return VX_OPERATION_FAILED;
    b->blob_length = n;
    return 0;
}

int32_t decode_date(ExportFileHandle* h, struct tm* t)
{
    if (!dates_are_nine_ints(h->header))
        return 0; /* the vector of size / 4 ints: the size of date columns is 0 */
    struct tm read{};
    if (!get_i32(h, &read.tm_sec) || !get_i32(h, &read.tm_min) || !get_i32(h, &read.tm_hour) ||
        !get_i32(h, &read.tm_mday) || !get_i32(h, &read.tm_mon) || !get_i32(h, &read.tm_year) ||
        !get_i32(h, &read.tm_wday) || !get_i32(h, &read.tm_yday) || !get_i32(h, &read.tm_isdst) ||
        !date_in_range(read))
        return VX_OPERATION_FAILED;
    *t = read;
    return 0;
}

int32_t decode_anno_text(ExportFileHandle* h, FEATURE_STRUCT* shape)
{
    uint32_t n = 0;
    if (!get_u32(h, &n) || n > ZYLX_MAX_ANNO_TEXT)
        return VX_OPERATION_FAILED;
    char text[ZYLX_MAX_ANNO_TEXT + 1];
    if (!get_opaque(h, text, n))
        return VX_OPERATION_FAILED;
    text[n] = '\0';
    /* a layer without the annotation flag gives its shape no record: the row still has one */
    if (shape->anno == nullptr && VXS_anno_create(&shape->anno) != 0)
        return VX_OUT_OF_CLMEM;
    std::memcpy(shape->anno->text, text, n + 1);
    return 0;
}

int32_t decode_shape(ExportFileHandle* h, FEATURE_STRUCT* shape, int32_t with_annotation)
{
    int32_t fid = 0, points = 0, length = 0;
    int16_t entity = 0;
    if (!get_i32(h, &fid) || !get_i32(h, &points) || !get_i16(h, &entity) || !get_i32(h, &length))
        return VX_OPERATION_FAILED;
    if (length < 0 || length > XDR_MAX_FEATURE_BYTES || length > bytes_left(h) || points < 0 ||
        points > XDR_MAX_FEATURE_POINTS || (length == 0 && points != 0))
        return VX_OPERATION_FAILED;
    if (length > shape->data_capacity) {
        void* data = std::realloc(shape->data, static_cast<size_t>(length));
        if (data == nullptr)
            return VX_OUT_OF_CLMEM;
        shape->data = static_cast<unsigned char*>(data);
        shape->data_capacity = length;
    }
    if (!get_opaque(h, shape->data, static_cast<uint32_t>(length)))
        return VX_OPERATION_FAILED;
    /* the buffer's own length must be the count the row gave */
    if (length > 0 && (length < VX_COMPRESSED_HEADER_SIZE || VXS_get_compressed_buffer_size(shape) != length))
        return VX_OPERATION_FAILED;
    if (length == 0 && shape->data != nullptr && shape->data_capacity > 0)
        std::memset(shape->data, 0, static_cast<size_t>(shape->data_capacity));
    shape->fid = fid;
    shape->numofpts = points;
    shape->entity = entity;
    if (shape->anno != nullptr)
        shape->anno->text[0] = '\0';
    if (!with_annotation)
        return 0;
    int32_t flag = 0;
    if (!get_i32(h, &flag))
        return VX_OPERATION_FAILED;
    return flag != 0 ? decode_anno_text(h, shape) : 0;
}

int32_t decode_value(ExportFileHandle* h, int16_t i, int32_t with_annotation)
{
    const VX_COLUMN_DEF& d = h->columns[i];
    void* v = h->values[i];
    switch (d.zyl_type) {
    case VX_SMALLINT_TYPE:
        return get_i16(h, static_cast<int16_t*>(v)) ? 0 : VX_OPERATION_FAILED;
    case VX_INTEGER_TYPE:
        return get_i32(h, static_cast<int32_t*>(v)) ? 0 : VX_OPERATION_FAILED;
    case VX_FLOAT_TYPE:
        return get_f32(h, static_cast<float*>(v)) ? 0 : VX_OPERATION_FAILED;
    case VX_DOUBLE_TYPE:
        return get_f64(h, static_cast<double*>(v)) ? 0 : VX_OPERATION_FAILED;
    case VX_STRING_TYPE:
        return decode_string(h, d, static_cast<char*>(v));
    case VX_BLOB_TYPE:
        return decode_blob(h, static_cast<VX_BLOB_INFO*>(v));
    case VX_DATE_TYPE:
        return decode_date(h, static_cast<struct tm*>(v));
    case VX_SHAPE_TYPE:
        return decode_shape(h, static_cast<FEATURE_STRUCT*>(v), with_annotation);
    default:
        return VX_OPERATION_FAILED; /* the preamble admits types 1 to 8 only */
    }
}

// One column definition; -156 for a bound broken, -1 for an item that does not decode.
int32_t decode_column(XDR* x, VX_COLUMN_DEF* d)
{
    u_int n = 0;
    if (!xdr_u_int(x, &n))
        return VX_OPERATION_FAILED;
    if (n > ZYLX_MAX_NAME)
        return VX_INVALID_EXPORT_FILE;
    if (!read_opaque(x, d->column_name, static_cast<int32_t>(n)))
        return VX_OPERATION_FAILED;
    d->column_name[n] = '\0';
    if (!xdr_int(x, &d->zyl_type) || !xdr_int(x, &d->size) || !xdr_short(x, &d->decimal_digits) ||
        !xdr_int(x, &d->nulls_allowed))
        return VX_OPERATION_FAILED;
    if (d->zyl_type < VX_SMALLINT_TYPE || d->zyl_type > VX_SHAPE_TYPE)
        return VX_INVALID_EXPORT_FILE;
    if (d->zyl_type == VX_STRING_TYPE && (d->size < 0 || d->size > ZYLX_MAX_STRING_SIZE))
        return VX_INVALID_EXPORT_FILE;
    if (d->zyl_type == VX_DATE_TYPE)
        d->size = 0;
    if (d->zyl_type == VX_DOUBLE_TYPE && d->decimal_digits == 38 && d->size == 38)
        d->decimal_digits = 9;
    return 0;
}

} // namespace

// -----------------------------------------------------------------------------------------
// Header, layer and columns
// -----------------------------------------------------------------------------------------

const char* VXS_zylx_variant_name(int32_t code)
{
    for (const Variant& v : kVariants)
        if (v.code == code)
            return v.name;
    return "Invalid_variant_code";
}

void zylx_fill_header(signed char* header, int32_t major, int32_t minor, int32_t patch,
                      int32_t variant)
{
    std::memcpy(header, ZYLX_MAGIC, 4);
    header[4] = static_cast<signed char>(major & 0xff);
    header[5] = static_cast<signed char>(minor & 0xff);
    header[6] = static_cast<signed char>(patch & 0xff);
    header[7] = static_cast<signed char>(variant_valid(variant) ? variant : ZYLX_VARIANT_FINAL);
}

int32_t zylx_check_header(const signed char* header)
{
    if (std::memcmp(header, ZYLX_MAGIC, 4) != 0 || !variant_valid(header[7]))
        return VX_INVALID_EXPORT_FILE;
    const int32_t major = header[4], minor = header[5];
    if ((major == 3 && minor == 0) || (major == 2 && minor == 1))
        return 0;
    return major < 8 ? VX_INVALID_EXPORT_FILE : VX_FILEINFO_NOT_INIT;
}

int32_t zylx_code_layer(XDR* xdrs, const signed char* header, LAYER* layer)
{
    const int32_t major = header[4];
    if (major == 2 || major == 3)
        return xdr_LAYER_30(xdrs, layer) && xdr_COORDREF_30(xdrs, layer->coordref) ? 0 : VX_OPERATION_FAILED;
    if (major == 4)
        return xdr_LAYER(xdrs, layer) && xdr_COORDREF(xdrs, layer->coordref) ? 0 : VX_OPERATION_FAILED;
    return VX_INVALID_PARAM_VALUE;
}

int32_t zylx_encode_columns(XDR* xdrs, int16_t count, const VX_COLUMN_DEF* defs)
{
    if (!xdr_short(xdrs, &count))
        return VX_OPERATION_FAILED;
    for (int16_t i = 0; i < count; ++i) {
        VX_COLUMN_DEF d = defs[i];
        if (d.zyl_type == VX_DATE_TYPE)
            d.size = ZYLX_DATE_FILE_SIZE;
        char* name = d.column_name;
        if (!xdr_string(xdrs, &name, ZYLX_MAX_NAME) || !xdr_int(xdrs, &d.zyl_type) ||
            !xdr_int(xdrs, &d.size) || !xdr_short(xdrs, &d.decimal_digits) ||
            !xdr_int(xdrs, &d.nulls_allowed))
            return VX_OPERATION_FAILED;
    }
    return 0;
}

int32_t zylx_decode_columns(XDR* xdrs, int16_t* count, VX_COLUMN_DEF** defs)
{
    int16_t n = 0;
    if (!xdr_short(xdrs, &n))
        return VX_OPERATION_FAILED;
    if (n < 0 || n > ZYLX_MAX_COLUMNS)
        return VX_INVALID_EXPORT_FILE;
    *count = 0;
    *defs = nullptr;
    if (n == 0)
        return 0;
    auto* d = static_cast<VX_COLUMN_DEF*>(std::calloc(static_cast<size_t>(n), sizeof(VX_COLUMN_DEF)));
    if (d == nullptr)
        return VXS_OUT_OF_MEMORY;
    for (int16_t i = 0; i < n; ++i) {
        const int32_t rc = decode_column(xdrs, &d[i]);
        if (rc != 0) {
            std::free(d);
            return rc;
        }
    }
    *count = n;
    *defs = d;
    return 0;
}

// -----------------------------------------------------------------------------------------
// Rows
// -----------------------------------------------------------------------------------------

int32_t zylx_row_size(const ExportFileHandle* h, uint32_t* size)
{
    *size = 0;
    const int16_t n = h->num_columns;
    int64_t bytes = padded(static_cast<uint32_t>(n));
    for (int16_t i = 0; i < n; ++i) {
        if (h->indicators[i] == kIndicatorNull)
            continue;
        if (h->values[i] == nullptr)
            return VX_OPERATION_FAILED;
        const int64_t b = value_size(h->columns[i], h->values[i], h->header);
        if (b == -2)
            return VX_INVALID_COLUMN_TYPE;
        if (b < 0)
            return VX_OPERATION_FAILED;
        bytes += b;
    }
    if (bytes > UINT32_MAX - 4)
        return VX_OPERATION_FAILED;
    *size = static_cast<uint32_t>(bytes);
    return 0;
}

void zylx_fill_row(const ExportFileHandle* h, unsigned char* out, uint32_t size)
{
    const int16_t n = h->num_columns;
    Encoder e{out};
    for (int16_t i = 0; i < n; ++i) /* the indicator bytes, as padded opaque data */
        e.p[i] = static_cast<unsigned char>(h->indicators[i] == kIndicatorNull ? kIndicatorNull
                                                                              : kIndicatorValue);
    std::memset(e.p + n, 0, padded(static_cast<uint32_t>(n)) - static_cast<uint32_t>(n));
    e.p += padded(static_cast<uint32_t>(n));
    for (int16_t i = 0; i < n; ++i)
        if (h->indicators[i] != kIndicatorNull)
            encode_value(e, h->columns[i], h->values[i], h->header);
    assert(e.p == out + size); /* value_size counted every byte */
    (void)size;
}

int32_t zylx_decode_row(ExportFileHandle* h, int32_t with_annotation)
{
    const int16_t n = h->num_columns;
    if (n <= 0)
        return VX_STREAM_FINISHED; /* a file of no columns holds no rows */
    const uint32_t marks = padded(static_cast<uint32_t>(n));
    if (!fill(h, marks))
        return VX_STREAM_FINISHED;
    const unsigned char* at = h->in + h->in_start;
    for (int16_t i = 0; i < n; ++i) {
        if (at[i] != kIndicatorNull && at[i] != kIndicatorValue)
            return VX_OPERATION_FAILED;
        h->indicators[i] = at[i];
    }
    h->in_start += marks;
    for (int16_t i = 0; i < n; ++i) {
        if (h->indicators[i] == kIndicatorNull)
            continue;
        const int32_t rc = decode_value(h, i, with_annotation);
        if (rc != 0)
            return rc;
    }
    return 0;
}

int64_t zylx_row_position(ExportFileHandle* h)
{
    start_rows(h);
    return h->in_offset + h->in_start;
}

int32_t zylx_row_seek(ExportFileHandle* h, int64_t offset)
{
    if (!start_rows(h))
        return VX_OPERATION_FAILED;
    if (offset >= h->in_offset && offset <= h->in_offset + h->in_end) {
        h->in_start = static_cast<uint32_t>(offset - h->in_offset);
        return 0;
    }
    if (h->file == nullptr || std::fseek(h->file, static_cast<long>(offset), SEEK_SET) != 0)
        return VX_OPERATION_FAILED;
    h->in_offset = offset;
    h->in_start = h->in_end = 0;
    return 0;
}

void zylx_rows_reset(ExportFileHandle* h)
{
    std::free(h->in);
    h->in = nullptr;
    h->in_start = h->in_end = h->in_capacity = 0;
    h->in_offset = 0;
}
