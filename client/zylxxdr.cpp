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
 *    counts its bytes, the second codes the items into a block of exactly that size, so a row
 *    that cannot be encoded is refused before a byte of it exists.
 */
#include <rpc/xdr.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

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

bool code_date(XDR* xdrs, struct tm* t)
{
    return xdr_VX_DATE(xdrs, t) != 0;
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

bool encode_shape(XDR* x, FEATURE_STRUCT* shape)
{
    int32_t length = compressed_length(shape);
    int32_t has_anno = anno_text(shape) != nullptr ? 1 : 0;
    if (!xdr_int(x, &shape->fid) || !xdr_int(x, &shape->numofpts) || !xdr_short(x, &shape->entity) ||
        !xdr_int(x, &length))
        return false;
    if (length > 0 &&
        !xdr_opaque(x, reinterpret_cast<char*>(shape->data), static_cast<u_int>(length)))
        return false;
    if (!xdr_int(x, &has_anno))
        return false;
    if (has_anno == 0)
        return true;
    char* text = shape->anno->text;
    return xdr_string(x, &text, ZYLX_MAX_ANNO_TEXT) != 0;
}

bool encode_value(XDR* x, const VX_COLUMN_DEF& d, void* value, const signed char* header)
{
    switch (d.zyl_type) {
    case VX_SMALLINT_TYPE:
        return xdr_short(x, static_cast<int16_t*>(value));
    case VX_INTEGER_TYPE:
        return xdr_int(x, static_cast<int32_t*>(value));
    case VX_FLOAT_TYPE:
        return xdr_float(x, static_cast<float*>(value));
    case VX_DOUBLE_TYPE:
        return xdr_double(x, static_cast<double*>(value));
    case VX_STRING_TYPE: {
        char* text = static_cast<char*>(value);
        return xdr_string(x, &text, static_cast<u_int>(d.size));
    }
    case VX_BLOB_TYPE: {
        auto* b = static_cast<VX_BLOB_INFO*>(value);
        return xdr_int(x, &b->blob_length) &&
               (b->blob_length == 0 ||
                xdr_opaque(x, b->blob_buffer, static_cast<u_int>(b->blob_length)));
    }
    case VX_DATE_TYPE:
        return !dates_are_nine_ints(header) || code_date(x, static_cast<struct tm*>(value));
    case VX_SHAPE_TYPE:
        return encode_shape(x, static_cast<FEATURE_STRUCT*>(value));
    default:
        return false;
    }
}

// ---- decoding ---------------------------------------------------------------------------------

// The bytes left in the file after the stream's position, or INT64_MAX when unknown.
int64_t bytes_left(ExportFileHandle* h)
{
    if (h->file_size < 0)
        return INT64_MAX;
    const int64_t at = xdr_getpos(&h->xdr);
    return h->file_size > at ? h->file_size - at : 0;
}

// A counted byte string whose count has been bounded by the caller.
bool read_opaque(XDR* x, char* out, int32_t count)
{
    return count == 0 || xdr_opaque(x, out, static_cast<u_int>(count));
}

int32_t decode_string(ExportFileHandle* h, const VX_COLUMN_DEF& d, char* out)
{
    u_int n = 0;
    if (!xdr_u_int(&h->xdr, &n))
        return VX_OPERATION_FAILED;
    if (n > static_cast<u_int>(d.size) || static_cast<int64_t>(n) > bytes_left(h))
        return VX_OPERATION_FAILED;
    if (!read_opaque(&h->xdr, out, static_cast<int32_t>(n)))
        return VX_OPERATION_FAILED;
    out[n] = '\0';
    return 0;
}

int32_t decode_blob(ExportFileHandle* h, VX_BLOB_INFO* b)
{
    int32_t n = 0;
    if (!xdr_int(&h->xdr, &n))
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
    if (!read_opaque(&h->xdr, b->blob_buffer, n))
        return VX_OPERATION_FAILED;
    b->blob_length = n;
    return 0;
}

int32_t decode_date(ExportFileHandle* h, struct tm* t)
{
    if (!dates_are_nine_ints(h->header))
        return 0; /* the vector of size / 4 ints: the size of date columns is 0 */
    struct tm read{};
    if (!code_date(&h->xdr, &read) || !date_in_range(read))
        return VX_OPERATION_FAILED;
    *t = read;
    return 0;
}

int32_t decode_anno_text(ExportFileHandle* h, FEATURE_STRUCT* shape)
{
    u_int n = 0;
    if (!xdr_u_int(&h->xdr, &n) || n > ZYLX_MAX_ANNO_TEXT)
        return VX_OPERATION_FAILED;
    char text[ZYLX_MAX_ANNO_TEXT + 1];
    if (!read_opaque(&h->xdr, text, static_cast<int32_t>(n)))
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
    XDR* x = &h->xdr;
    int32_t fid = 0, points = 0, length = 0;
    int16_t entity = 0;
    if (!xdr_int(x, &fid) || !xdr_int(x, &points) || !xdr_short(x, &entity) || !xdr_int(x, &length))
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
    if (!read_opaque(x, reinterpret_cast<char*>(shape->data), length))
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
    if (!xdr_int(x, &flag))
        return VX_OPERATION_FAILED;
    return flag != 0 ? decode_anno_text(h, shape) : 0;
}

int32_t decode_value(ExportFileHandle* h, int16_t i, int32_t with_annotation)
{
    const VX_COLUMN_DEF& d = h->columns[i];
    void* v = h->values[i];
    XDR* x = &h->xdr;
    switch (d.zyl_type) {
    case VX_SMALLINT_TYPE:
        return xdr_short(x, static_cast<int16_t*>(v)) ? 0 : VX_OPERATION_FAILED;
    case VX_INTEGER_TYPE:
        return xdr_int(x, static_cast<int32_t*>(v)) ? 0 : VX_OPERATION_FAILED;
    case VX_FLOAT_TYPE:
        return xdr_float(x, static_cast<float*>(v)) ? 0 : VX_OPERATION_FAILED;
    case VX_DOUBLE_TYPE:
        return xdr_double(x, static_cast<double*>(v)) ? 0 : VX_OPERATION_FAILED;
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

int32_t zylx_encode_row(const ExportFileHandle* h, char** out, uint32_t* size)
{
    *out = nullptr;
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
    std::unique_ptr<char, decltype(&std::free)> block(
        static_cast<char*>(std::malloc(static_cast<size_t>(bytes) + 1)), &std::free);
    if (block == nullptr)
        return VX_OUT_OF_CLMEM;
    XDR x;
    xdrmem_create(&x, block.get(), static_cast<u_int>(bytes), XDR_ENCODE);
    std::unique_ptr<char[]> marks(new (std::nothrow) char[n > 0 ? n : 1]);
    if (marks == nullptr)
        return VX_OUT_OF_CLMEM;
    for (int16_t i = 0; i < n; ++i)
        marks[i] = static_cast<char>(h->indicators[i] == kIndicatorNull ? kIndicatorNull
                                                                         : kIndicatorValue);
    bool ok = xdr_opaque(&x, marks.get(), static_cast<u_int>(n)) != 0;
    for (int16_t i = 0; ok && i < n; ++i)
        if (h->indicators[i] != kIndicatorNull)
            ok = encode_value(&x, h->columns[i], h->values[i], h->header);
    const u_int written = xdr_getpos(&x);
    xdr_destroy(&x);
    if (!ok || written != bytes)
        return VX_OPERATION_FAILED;
    *out = block.release();
    *size = static_cast<uint32_t>(bytes);
    return 0;
}

int32_t zylx_decode_row(ExportFileHandle* h, int32_t with_annotation)
{
    const int16_t n = h->num_columns;
    if (n <= 0)
        return VX_STREAM_FINISHED; /* a file of no columns holds no rows */
    char marks[ZYLX_MAX_COLUMNS];
    if (!xdr_opaque(&h->xdr, marks, static_cast<u_int>(n)))
        return VX_STREAM_FINISHED;
    for (int16_t i = 0; i < n; ++i) {
        if (marks[i] != kIndicatorNull && marks[i] != kIndicatorValue)
            return VX_OPERATION_FAILED;
        h->indicators[i] = marks[i];
    }
    for (int16_t i = 0; i < n; ++i) {
        if (h->indicators[i] == kIndicatorNull)
            continue;
        const int32_t rc = decode_value(h, i, with_annotation);
        if (rc != 0)
            return rc;
    }
    return 0;
}
