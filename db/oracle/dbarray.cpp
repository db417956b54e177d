/*
 * db/oracle/dbarray.cpp
 *    The attribute array of a stream: sizing, defines, array fetch, rows handed out.
 */
#include "db/oracle/dbarray.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/anno.h"
#include "db/interface/dbmisc_io.h"
#include "db/oracle/dbarray_features.h"
#include "db/oracle/dbdescribe.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dbmisc_io.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

constexpr uint32_t kNormalizedStorage = 0x800000;
constexpr uint32_t kExternalStorage = 0x8000000;
// The width in bytes of a hidden id column. int_value copies a 32-bit integer out of each such
// slot, so the two sizes have to stay equal.
constexpr int32_t kHiddenWidth = 4;
// The least free room, in bytes, that read_long_values offers for a piece. A value with less room
// left is grown first.
constexpr int64_t kLongGrowth = 65536;

// Rounds a width up to a multiple of 8: 5 gives 12 / 8 * 8 = 8, 8 stays 8 and 9 gives 16. The
// sizing in db_init_attr_array and the slicing in point_value_buffers must both use it, or the
// slices would not fit the buffer.
int32_t round8(int32_t width)
{
    return (width + 7) / 8 * 8;
}

// Resizes through realloc and stores the new pointer on success alone, so after a failure *p still
// owns the old block. A count of zero or less asks for one element, which lets a null result mean
// out of memory. Added elements are not initialized.
template <class T> bool grow_array(T** p, int32_t n)
{
    auto* q = static_cast<T*>(std::realloc(*p, static_cast<size_t>(n > 0 ? n : 1) * sizeof(T)));
    if (q == nullptr)
        return false;
    *p = q;
    return true;
}

// The memory is zeroed, and the cleanup relies on it: a pointer array filled halfway holds nulls
// for the rest, which free_per_column can pass to free.
template <class T> T* new_array(int32_t n)
{
    return static_cast<T*>(std::calloc(static_cast<size_t>(n > 0 ? n : 1), sizeof(T)));
}

bool external_layer(const DB_STREAM* s)
{
    return s->layer != nullptr && (s->layer->eflags & kExternalStorage) != 0;
}

// Query kinds 4 and 7 have their columns defined on the search statement, whose own fetch brings
// the rows; db_array_fetch_attrs therefore answers no data for them.
DB_SDA* array_sda(DB_STREAM* s)
{
    return s->query_kind == 4 || s->query_kind == 7 ? &s->search_sda : &s->query_sda;
}

} // namespace

// Counts the columns selected beyond the caller's num_columns. The extra pair takes precedence
// over the single extra id, so the two do not add up: a pair with the shape fid and the row id
// gives 2 + 1 + 1 = 4, plus hidden_columns.
int32_t db_attr_hidden_columns(const DB_STREAM* s)
{
    int32_t n = s->search_extra_pair ? 2 : (s->search_extra_id ? 1 : 0);
    n += s->fetch_shape_fid ? 1 : 0;
    n += s->fetch_row_id ? 1 : 0;
    n += s->extra_int_column ? 1 : 0;
    n += s->hidden_columns;
    return n;
}

namespace {

/* The hidden columns are integers (ids), but for an external layer's hidden shape column (its
 * packed object) and annotation blocks, read whole, and its annotation text. */
int append_hidden_columns(DB_STREAM* s, int32_t total)
{
    // The entries below num_columns keep the widths and types already described; the loop fills
    // those from num_columns up to total, which realloc left undefined.
    if (!grow_array(&s->column_widths, total) || !grow_array(&s->column_dbms_types, total))
        return VX_OUT_OF_SVMEM;
    for (int32_t k = s->num_columns; k < total; ++k) {
        const bool whole = external_layer(s) && ((s->fetch_shape_fid && k == s->shape_column) ||
                                                 k == s->anno_cad_column);
        const bool text = external_layer(s) && k == s->anno_text_column;
        // A column read whole gets width 0 because its bytes live in the long values and take no
        // room in the attribute buffer.
        s->column_widths[k] = whole ? 0 : text ? VX_ANNO_TEXT_SIZE : kHiddenWidth;
        s->column_dbms_types[k] = whole ? DB_EXT_BLOB : text ? DB_EXT_STRING : DB_EXT_INTEGER;
    }
    return 0;
}

// Walks the buffers by num_buffers and rows_per_fetch, so both must still hold the values they had
// at allocation. Changing either one first would leak row data or run past the arrays.
void free_long_values(DB_STREAM* s)
{
    if (s->long_raw_buffers == nullptr)
        return;
    for (int32_t k = 0; k < s->num_buffers; ++k) {
        DB_LONG_VALUE* v = s->long_raw_buffers[k];
        if (v == nullptr)
            continue;
        for (int32_t r = 0; r < s->rows_per_fetch; ++r)
            std::free(v[r].data);
        std::free(v);
    }
    std::free(s->long_raw_buffers);
    s->long_raw_buffers = nullptr;
}

// Frees what alloc_per_column made, also when that stopped halfway: missing arrays are skipped and
// unfilled entries are null. The pointers and the count are reset at the end, so a second call
// finds nothing to free.
void free_per_column(DB_STREAM* s)
{
    for (int32_t k = 0; k < s->num_buffers; ++k) {
        if (s->indicators != nullptr)
            std::free(s->indicators[k]);
        if (s->lengths != nullptr)
            std::free(s->lengths[k]);
        if (s->date_buffers != nullptr)
            std::free(s->date_buffers[k]);
    }
    free_long_values(s);
    std::free(s->indicators);
    std::free(s->lengths);
    std::free(s->date_buffers);
    s->indicators = nullptr;
    s->lengths = nullptr;
    s->date_buffers = nullptr;
    s->num_buffers = 0;
}

/* The per-column indicator, length, long-value and date buffers of n columns. */
int alloc_per_column(DB_STREAM* s, int32_t n)
{
    s->indicators = new_array<int16_t*>(n);
    s->lengths = new_array<uint16_t*>(n);
    s->date_buffers = new_array<uint8_t*>(n);
    s->long_raw_buffers = new_array<DB_LONG_VALUE*>(n);
    if (s->indicators == nullptr || s->lengths == nullptr || s->date_buffers == nullptr ||
        s->long_raw_buffers == nullptr)
        return VX_OUT_OF_SVMEM;
    // Set once all four pointer arrays exist and before they are filled. If a later allocation
    // fails, free_per_column then visits each column and releases those already made.
    s->num_buffers = n;
    for (int32_t k = 0; k < n; ++k) {
        s->indicators[k] = new_array<int16_t>(s->rows_per_fetch);
        s->lengths[k] = new_array<uint16_t>(s->rows_per_fetch);
        if (s->indicators[k] == nullptr || s->lengths[k] == nullptr)
            return VX_OUT_OF_SVMEM;
        const int32_t type = s->column_dbms_types[k];
        // One date buffer serves the whole column, not one per row: hand_out copies the current
        // row's date into it before converting.
        if (type == DB_EXT_DATE &&
            (s->date_buffers[k] = new_array<uint8_t>(DB_DATE_BYTES)) == nullptr)
            return VX_OUT_OF_SVMEM;
        if (db_is_long_type(type) &&
            (s->long_raw_buffers[k] = new_array<DB_LONG_VALUE>(s->rows_per_fetch)) == nullptr)
            return VX_OUT_OF_SVMEM;
    }
    return 0;
}

/* The column's buffer: a slice of the attribute buffer, or the long values of the column. */
void point_value_buffers(DB_STREAM* s, int32_t n)
{
    s->attr_buffer_next = s->attr_buffer;
    for (int32_t k = 0; k < n; ++k) {
        if (db_is_long_type(s->column_dbms_types[k])) {
            s->value_buffers[k] = s->long_raw_buffers[k];
            continue;
        }
        s->value_buffers[k] = s->attr_buffer_next;
        // The slice is rounded as a whole, but the rows inside it lie column_widths apart. With
        // width 5 and 10 rows the slice takes 80 bytes and row 3 starts at byte 15, which is the
        // stride hand_out and int_value use.
        s->attr_buffer_next += static_cast<size_t>(round8(s->column_widths[k])) * s->rows_per_fetch;
    }
    s->attr_buffer_next = s->attr_buffer;
}

// Copies the descriptor's error into the stream before freeing the descriptor, as the error is
// read from it. Callers must return the code and not go on using the descriptor.
int record_failure(DB_STREAM* s, DB_SDA* sda, const char* what, int native, int code)
{
    db_debug("%s (%d).\n", what, native);
    db_stream_set_dbms_error(s, db_sda_oci_error(sda));
    s->error.zyl_error = code;
    db_sda_free(sda);
    return code;
}

int define_columns(DB_STREAM* s, DB_SDA* sda, int32_t n)
{
    for (int32_t k = 0; k < n; ++k) {
        const int32_t type = s->column_dbms_types[k];
        const bool whole = db_is_long_type(type);
        // Positions count from 1, column indexes from 0. A long column is defined with no buffer
        // and size 0; its value arrives in pieces through read_long_values, while its indicator
        // and length arrays are bound like the others.
        const int rc = db_sda_define_by_pos(sda, k + 1, whole ? nullptr : s->value_buffers[k],
                                            whole ? 0 : s->column_widths[k], type, s->indicators[k],
                                            s->lengths[k], nullptr);
        if (rc != 0)
            return record_failure(s, sda, "db_init_attr_array OCI Define Error", rc, VX_DBMS_ERROR);
    }
    return 0;
}

/* Reads the waiting pieces of the row's long values into their columns, whole. */
int read_long_values(DB_STREAM* s, DB_SDA* sda, int32_t row)
{
    int32_t k = 0;
    for (;;) {
        // The columns without long values were filled by the fetch itself, so the search moves on
        // to the next column that has them.
        while (k < s->num_buffers && s->long_raw_buffers[k] == nullptr)
            ++k;
        if (k >= s->num_buffers)
            return 0;
        DB_LONG_VALUE& v = s->long_raw_buffers[k][row];
        if (v.capacity - v.length < kLongGrowth) {
            // At least doubles the capacity, which keeps the copying by realloc low for large
            // values. An empty value starts at max(0, 0 + 65536) = 65536; once that is full, it
            // grows to 131072, then to 262144.
            const int64_t capacity = std::max<int64_t>(v.capacity * 2, v.length + kLongGrowth);
            auto* grown =
                static_cast<uint8_t*>(std::realloc(v.data, static_cast<size_t>(capacity)));
            if (grown == nullptr)
                return VX_OUT_OF_SVMEM;
            v.data = grown;
            v.capacity = capacity;
        }
        // The length goes in as the room offered and comes back as the bytes received, which are
        // then added to the value. The next piece is written right behind them.
        auto length = static_cast<uint32_t>(v.capacity - v.length);
        uint8_t piece = DB_PIECE_ONE;
        int16_t indicator = 0;
        const int rc =
            db_sda_set_piece(sda, v.data + v.length, &length, &indicator, &piece, nullptr);
        if (rc != 0 && rc != DB_SDA_NEED_DATA)
            return rc;
        v.length += length;
        s->indicators[k][row] = indicator;
        // A single or last piece completes the value and moves on to the next long column; after a
        // first or middle piece the loop continues with the same one.
        const bool value_ended = piece == DB_PIECE_ONE || piece == DB_PIECE_LAST;
        if (value_ended)
            ++k;
        if (rc == 0)
            return 0;
    }
}

// Resets the lengths and keeps data and capacity, so that the next fetch reuses the memory already
// grown. Without the reset, new pieces would be appended to the previous row's bytes.
void clear_long_values(DB_STREAM* s, int32_t rows)
{
    for (int32_t k = 0; k < s->num_buffers; ++k)
        if (s->long_raw_buffers[k] != nullptr)
            for (int32_t r = 0; r < rows; ++r)
                s->long_raw_buffers[k][r].length = 0;
}

/* The outcome of an execution or fetch: its rows counted, or its failure mapped. */
int take_array(DB_STREAM* s, DB_SDA* sda, int rc)
{
    if (rc == DB_SDA_NEED_DATA) {
        // Reading row 0 is enough, because db_attr_rows_per_fetch allows one row per fetch as soon
        // as a column is of a long type.
        const int pieces = read_long_values(s, sda, 0);
        if (pieces != 0)
            return pieces == VX_OUT_OF_SVMEM
                       ? pieces
                       : record_failure(s, sda, "db_array_fetch_attrs OCI Fetch blob Error", pieces,
                                        VX_DBMS_ERROR);
        rc = 0;
    }
    const int32_t count = db_sda_get_row_count(sda);
    if (rc == 0) {
        // The descriptor's row count runs over the whole execution, so the batch is the
        // difference: a count of 150 after a total of 100 means 50 new rows.
        s->rows_fetched = s->rows_left = count - s->rows_total;
        s->rows_total = count;
        s->fetch_status = 0;
        return 0;
    }
    if (rc == DB_ORA_NO_DATA) {
        s->rows_fetched = s->rows_left = count - s->rows_total;
        s->rows_total = count;
        s->fetch_status = DB_ORA_NO_DATA;
        // The end of data may come with a last, partly filled batch. Its rows are reported as
        // success, and the kept fetch_status lets db_fetch_attr_row finish once they are used up.
        // An empty batch reports the end at once.
        return s->rows_fetched > 0 ? 0 : DB_ORA_NO_DATA;
    }
    if (rc < 0) { /* the execution's own mapped code, its error in the connection */
        db_stream_copy_ctx_error(s->context, s);
        s->error.zyl_error = rc;
        db_sda_free(sda);
        return rc;
    }
    if (rc == DB_ORA_SYNTAX)
        return record_failure(s, sda, "db_array_fetch_attrs OCI Fetch Error", rc, VX_INVALID_SQL);
    if (rc == DB_ORA_NUMBER_OVERFLOW)
        return record_failure(s, sda, "db_array_fetch_attrs OCI Fetch Error", rc,
                              VX_INVALID_PARAM_VALUE);
    return record_failure(s, sda, "db_array_fetch_attrs OCI Fetch Error", rc, VX_DBMS_ERROR);
}

bool normalized_layer(const DB_STREAM* s)
{
    return s->layer != nullptr && db_layer_storage_kind(s->layer->eflags) == DB_STORAGE_NORMALIZED;
}

/* A batch's rows handed out in fid order, so that its features are walked beside them. A
 * normalized layer's rows keep the statement's order (its BY clause): each row's feature is
 * looked up among the batch's assembled features. */
bool sorts_by_fid(const DB_STREAM* s)
{
    if (normalized_layer(s))
        return false;
    return s->shape_selected || (s->shape_column >= 0 && !s->has_long_raw);
}

bool spatial(const DB_STREAM* s)
{
    return s->layer != nullptr;
}

/* The column of a row's fid: an external layer's business rows are their own features,
 * known by their row ids. */
int32_t fid_column(const DB_STREAM* s)
{
    return external_layer(s) ? s->row_id_column : s->shape_column;
}

/* The column's value of row r as an integer (a fid or a row id). */
int32_t int_value(const DB_STREAM* s, int32_t column, int32_t r)
{
    // An indicator of -1 marks a null. Nulls and columns that do not exist read as 0, which lets
    // the callers pass a column index of -1.
    if (column < 0 || column >= s->num_buffers || s->indicators[column][r] == -1)
        return 0;
    int32_t v = 0;
    std::memcpy(&v,
                static_cast<const char*>(s->value_buffers[column]) +
                    static_cast<size_t>(r) * s->column_widths[column],
                sizeof v);
    return v;
}

// Hands out at most DB_FIRST_SEGMENT bytes, so a non-null blob_buffer must have room for that
// many. blob_length and column_sizes tell the part handed out; value_sizes holds the full length,
// capped at INT32_MAX, from which a caller can see that more remains.
int hand_out_long(DB_STREAM* s, int32_t k, int32_t r, void* value)
{
    const DB_LONG_VALUE& v = s->long_raw_buffers[k][r];
    auto* blob = static_cast<VX_BLOB_INFO*>(value);
    const auto first = static_cast<int32_t>(std::min<int64_t>(v.length, DB_FIRST_SEGMENT));
    if (first > 0 && blob->blob_buffer != nullptr)
        std::memcpy(blob->blob_buffer, v.data, static_cast<size_t>(first));
    blob->blob_length = first;
    s->column_sizes[k] = first;
    s->value_sizes[k] = static_cast<int32_t>(std::min<int64_t>(v.length, INT32_MAX));
    return 0;
}

int hand_out(DB_STREAM* s, const VX_COLUMN_DEF& def, int32_t k, int32_t r, void* value)
{
    const int32_t type = s->column_dbms_types[k];
    const int32_t width = s->column_widths[k];
    // Long types have no slot: their value buffer points to DB_LONG_VALUE records, which cannot be
    // addressed by row times width.
    const char* slot = db_is_long_type(type) ? nullptr
                                             : static_cast<const char*>(s->value_buffers[k]) +
                                                   static_cast<size_t>(r) * width;
    switch (type) {
    case DB_EXT_INTEGER:
        if (def.zyl_type == VX_SHAPE_TYPE)
            return 0; /* the fid: read through the row order */
        if (def.zyl_type == VX_RASTER_TYPE) {
            auto* raster = static_cast<VX_RASTERATTR*>(value);
            std::memcpy(&raster->raster_id, slot, sizeof raster->raster_id);
            raster->first_word = raster->raster_id;
            return 0;
        }
        std::memcpy(value, slot, static_cast<size_t>(width));
        return 0;
    case DB_EXT_FLOAT:
        std::memcpy(value, slot, static_cast<size_t>(width));
        return 0;
    case DB_EXT_STRING: {
        auto* text = static_cast<char*>(value);
        // The search for the end stops at width - 1 bytes, so an unterminated slot is cut and the
        // terminator still fits. A column of width 10 gives at most 9 characters and needs 10
        // bytes at the caller.
        const size_t n = strnlen(slot, static_cast<size_t>(width > 0 ? width - 1 : 0));
        std::memcpy(text, slot, n);
        text[n] = '\0';
        return 0;
    }
    case DB_EXT_DATE:
        std::memcpy(s->date_buffers[k], slot, DB_DATE_BYTES);
        db_oracle_date_to_tm(s->date_buffers[k], static_cast<struct tm*>(value));
        return 0;
    case DB_EXT_LONG_RAW:
    case DB_EXT_CLOB:
    case DB_EXT_BLOB:
        if (def.zyl_type == VX_SHAPE_TYPE)
            return 0; /* an external layer's object: converted by the row fetch */
        return hand_out_long(s, k, r, value);
    case DB_EXT_OBJECT:
        return 0;
    default:
        db_debug("db_fetch_attr_row() Error in converting Oracle type = %d\n", type);
        return VX_ATTR_CONVERSION_ERROR;
    }
}

int16_t row_indicator(const DB_STREAM* s, int32_t k, int16_t ind)
{
    // Tested before the null check, so an object column is reported as 2 even when its indicator
    // is -1. For other columns 1 stands for null and 2 for a value.
    if (s->column_dbms_types[k] == DB_EXT_OBJECT)
        return 2;
    if (ind == -1)
        return 1;
    if (s->sdo_shape_selected && (k == s->anno_cad_column || k == s->anno_text_column))
        return 1;
    return 2;
}

} // namespace

// Decides where a column's values live: these types use separately allocated long values read in
// pieces, the rest a slice of the attribute buffer. Sizing, defining and handing out all ask this
// function and must agree.
bool db_is_long_type(int32_t dbms_type)
{
    return dbms_type == DB_EXT_LONG_RAW || dbms_type == DB_EXT_CLOB || dbms_type == DB_EXT_BLOB;
}

// Divides the budget by the sum of the rounded widths. Widths 4, 10 and 20 make 8 + 16 + 24 = 48
// bytes, so a budget of 4800 gives 100 rows, or fewer if max_rows is lower. A budget below one row
// still gives 1, and db_init_attr_array then enlarges the buffer.
int32_t db_attr_rows_per_fetch(const int32_t* widths, const int32_t* dbms_types, int32_t count,
                               int32_t budget, int32_t max_rows)
{
    int64_t row_width = 0;
    for (int32_t k = 0; k < count; ++k) {
        if (db_is_long_type(dbms_types[k]))
            return 1;
        row_width += round8(widths[k]);
    }
    int64_t rows = row_width > 0 ? budget / row_width : max_rows;
    rows = std::min<int64_t>(rows, max_rows);
    return rows < 1 ? 1 : static_cast<int32_t>(rows);
}

// Needs num_columns and the widths and types of those columns set beforehand. It settles the row
// count and the final buffer first, then allocates per column, and defines last, since the defines
// hand the buffers' addresses to the descriptor.
int db_init_attr_array(DB_STREAM* s)
{
    // A size of -1 marks a stream without a buffer. On a repeated call the existing buffer is
    // kept, with the size it may have grown to.
    if (s->attr_buffer_size == -1) {
        const int32_t budget =
            s->spec.attribute_bytes > 0 ? s->spec.attribute_bytes : DB_DEFAULT_ATTRIBUTE_BYTES;
        s->attr_buffer = static_cast<char*>(std::malloc(static_cast<size_t>(budget)));
        if (s->attr_buffer == nullptr)
            return VX_OUT_OF_SVMEM;
        s->attr_buffer_size = budget;
    }
    const int32_t n = s->num_columns + db_attr_hidden_columns(s);
    int rc = append_hidden_columns(s, n);
    if (rc != 0)
        return rc;
    const int32_t max_rows =
        std::min(s->spec.max_array_size > 0 ? s->spec.max_array_size : 1, DB_STREAM_MAX_ARRAY_SIZE);
    const int32_t rows = db_attr_rows_per_fetch(s->column_widths, s->column_dbms_types, n,
                                                s->attr_buffer_size, max_rows);
    int64_t bytes = 0;
    for (int32_t k = 0; k < n; ++k)
        if (!db_is_long_type(s->column_dbms_types[k])) {
            bytes += static_cast<int64_t>(round8(s->column_widths[k])) * rows;
            s->has_long_raw = s->has_long_raw || s->column_dbms_types[k] == DB_EXT_LONG_RAW;
        }
    if (bytes > s->attr_buffer_size) /* wider than the budget: one row of its own width */
    {
        auto* grown = static_cast<char*>(std::realloc(s->attr_buffer, static_cast<size_t>(bytes)));
        if (grown == nullptr)
            return VX_OUT_OF_SVMEM;
        s->attr_buffer = grown;
        s->attr_buffer_size = static_cast<int32_t>(bytes);
    }
    // Must come before rows_per_fetch changes, as the old row count bounds the long values to be
    // freed.
    free_per_column(s);
    s->rows_per_fetch = rows;
    if ((rc = alloc_per_column(s, n)) != 0)
        return rc;
    if (!grow_array(&s->value_sizes, n) || !grow_array(&s->column_sizes, n) ||
        !grow_array(&s->value_buffers, n) || !grow_array(&s->column_indicators, n) ||
        !grow_array(&s->column_lengths, n))
        return VX_OUT_OF_SVMEM;
    std::memset(s->value_sizes, 0, sizeof(int32_t) * n);
    std::memset(s->column_sizes, 0, sizeof(int32_t) * n);
    // Runs after the buffer has been grown and the long values allocated, because it stores
    // pointers into both.
    point_value_buffers(s, n);
    DB_SDA* sda = array_sda(s);
    if ((rc = define_columns(s, sda, n)) != 0)
        return rc;
    std::free(s->row_order);
    s->row_order = new_array<DB_ROW_ORDER>(rows);
    if (s->row_order == nullptr)
        return VX_OUT_OF_SVMEM;
    s->rows_fetched = s->rows_total = s->rows_left = s->fetch_status = 0;
    // Zero means not executed yet. A negative value, which asks for the whole result with the
    // execution, has to be set after this call to last.
    s->array_executed = 0;
    return 0;
}

int db_array_fetch_attrs(DB_STREAM* s)
{
    if (s->query_kind == 4 || s->query_kind == 7)
        return DB_ORA_NO_DATA; /* the search statement carries the rows */
    DB_SDA* sda = array_sda(s);
    clear_long_values(s, s->rows_per_fetch);
    int rc = 0;
    if (s->array_executed <= 0) {
        /* a fid list's rows are at most its fids': they come whole with the execution, in
         * one round trip that leaves no cursor to close (values read in pieces keep the
         * cursor), and the fetches hand them out */
        const bool whole = s->array_executed < 0 && s->rows_per_fetch > 1;
        rc = db_sda_execute_stmt(sda, 0, whole ? DB_EXEC_EXACT : DB_EXEC_PLAIN);
        // No data from the execution is not final: the rows that came with it are still to be
        // collected by the fetch, whose result replaces this one.
        if (rc == 0 || rc == DB_ORA_NO_DATA) {
            s->array_executed = 1;
            rc = db_sda_fetch(sda, s->rows_per_fetch);
        }
        std::free(s->fid_list_sql);
        s->fid_list_sql = nullptr;
    } else {
        rc = db_sda_fetch(sda, s->rows_per_fetch);
    }
    rc = take_array(s, sda, rc);
    if (rc != 0)
        return rc;
    // For query kind 2 the feature columns arrive in the same rows as the attributes, so the
    // feature counters are set to the batch just taken.
    if (s->query_kind == 2 && s->layer != nullptr && (s->layer->eflags & kNormalizedStorage) == 0) {
        s->feature_fetch.feature_rows = s->rows_fetched;
        s->feature_fetch.feature_rows_left = s->rows_left;
        s->feature_fetch.feature_rows_total = s->rows_total;
    }
    if (sorts_by_fid(s))
        db_sort_rows_by_fid(s);
    if (external_layer(s))
        s->feature_fetch.feature_rows = s->feature_fetch.feature_rows_left = s->rows_fetched;
    return 0;
}

void db_sort_rows_by_fid(DB_STREAM* s)
{
    if (s->row_order == nullptr)
        return;
    /* without its key column (free SQL of an external layer) the rows keep their order */
    const int32_t key = fid_column(s);
    for (int32_t r = 0; r < s->rows_fetched; ++r) {
        s->row_order[r].fid = int_value(s, key, r);
        s->row_order[r].row = r;
    }
    // The sort is stable, so rows of equal fid stay in fetch order: fids 7, 3, 7 give the rows 1,
    // 0, 2. Without a key column every fid is 0 and nothing moves.
    std::stable_sort(s->row_order, s->row_order + s->rows_fetched,
                     [](const DB_ROW_ORDER& a, const DB_ROW_ORDER& b) { return a.fid < b.fid; });
}

// Turns the count of rows left into a position and uses one row up: of 10 fetched, 10 left gives 0
// and 9 left gives 1. For sorted batches of kinds 3 and 5 the position is mapped to the row's
// place in the buffers, so the result is a buffer row, not a position.
int32_t db_next_array_row(DB_STREAM* s)
{
    const int32_t p = s->rows_fetched - s->rows_left;
    --s->rows_left;
    if (s->query_kind == 2 || !spatial(s))
        return p;
    if ((s->query_kind == 3 || s->query_kind == 5) && sorts_by_fid(s))
        return s->row_order[p].row;
    return p;
}

// Takes a position in the order of handing out, which equals the buffer row only when the batch is
// not sorted. A position outside the batch gives 0.
int32_t db_row_order_fid(DB_STREAM* s, int32_t position)
{
    if (position < 0 || position >= s->rows_fetched)
        return 0;
    if (!sorts_by_fid(s)) /* the rows in the statement's order: the fid of the row itself */
        return s->shape_column >= 0 ? int_value(s, fid_column(s), position) : 0;
    return s->row_order != nullptr ? s->row_order[position].fid : 0;
}

int32_t db_stream_get_current_fid(DB_STREAM* s)
{
    // Steps back to the row last handed out, since db_next_array_row has already lowered
    // rows_left: with 10 fetched and 9 left this is 0. A row must have been handed out from the
    // batch before.
    const int32_t p = s->rows_fetched - (s->rows_left + 1);
    if (s->query_kind == 2 && s->layer != nullptr && (s->layer->eflags & kNormalizedStorage) == 0 &&
        db_feature_arrays(s) != nullptr)
        return db_fetched_feature_fid(s, p); /* the feature columns of the same row */
    if (sorts_by_fid(s))
        return db_row_order_fid(s, p);
    return int_value(s, fid_column(s), p);
}

// Hands out one row and fetches a new batch when the current one is used up. A null values array,
// or a null entry in it, skips the copying, but the column's indicator and length are still
// recorded.
int db_fetch_attr_row(DB_STREAM* s, void** values, int16_t* indicators)
{
    DB_stream_clear_xerr(s);
    db_ctx_clear_error(s->context);
    if (s->rows_left <= 0) {
        // The last batch already reported the end, so the stream finishes without another fetch.
        if (s->fetch_status == DB_ORA_NO_DATA) {
            s->fetch_status = 0;
            return VX_STREAM_FINISHED;
        }
        const int rc = db_array_fetch_attrs(s);
        if (rc == DB_ORA_NO_DATA)
            return VX_STREAM_FINISHED;
        if (rc != 0)
            return rc;
        if (s->shape_selected && (!external_layer(s) || (s->layer->eflags & kNormalizedStorage)))
            s->refetch_features = 1;
    }
    const int32_t r = db_next_array_row(s);
    if (r < 0) {
        s->fetch_status = 0;
        return VX_STREAM_FINISHED;
    }
    for (int16_t k = 0; k < s->num_columns; ++k) {
        const int16_t ind = s->indicators[k][r];
        s->column_indicators[k] = ind;
        s->column_lengths[k] = static_cast<int16_t>(s->lengths[k][r]);
        s->column_sizes[k] = 0;
        if (ind != -1 && values != nullptr && values[k] != nullptr) {
            const int rc = hand_out(s, s->column_defs[k], k, r, values[k]);
            if (rc != 0)
                return rc;
        } else if (ind == -1 && values != nullptr && values[k] != nullptr &&
                   db_is_long_type(s->column_dbms_types[k])) {
            // A null long value is given length 0. For other types the caller's variable is left
            // untouched on null, so the indicator has to be checked before it is read.
            static_cast<VX_BLOB_INFO*>(values[k])->blob_length = 0;
            s->value_sizes[k] = 0;
        }
        if (indicators != nullptr)
            indicators[k] = row_indicator(s, k, ind);
    }
    // The row id may be a hidden column past num_columns, which the loop above does not reach.
    if (s->fetch_row_id && s->row_id_column >= 0)
        s->column_indicators[s->row_id_column] = s->indicators[s->row_id_column][r];
    s->current_row = r;
    s->blob_row = r;
    return 0;
}

int db_free_attr_array(DB_STREAM* s, int32_t)
{
    std::free(s->attr_buffer);
    s->attr_buffer = nullptr;
    s->attr_buffer_next = nullptr;
    if (s->array_insert_active && s->insert_lengths != nullptr) {
        for (int16_t k = 0; k < s->num_columns; ++k)
            std::free(s->insert_lengths[k]);
        std::free(s->insert_lengths);
        s->insert_lengths = nullptr;
    }
    // Comes before rows_per_fetch is zeroed below, since the long values are freed row by row up
    // to that count.
    free_per_column(s);
    std::free(s->row_order);
    s->row_order = nullptr;
    std::free(s->value_sizes);
    s->value_sizes = nullptr;
    std::free(s->column_widths);
    // The described widths and types go too, so they must be set again before the next
    // db_init_attr_array.
    s->column_widths = nullptr;
    std::free(s->column_dbms_types);
    s->column_dbms_types = nullptr;
    if (s->lob_columns.columns > 0 || s->lob_lengths_wanted)
        db_lob_columns_free(&s->lob_columns);
    // Restores the mark that makes db_init_attr_array allocate a new buffer; with the old size
    // left in place it would work on the null pointer.
    s->attr_buffer_size = -1;
    s->rows_per_fetch = 0;
    s->rows_fetched = s->rows_total = s->rows_left = s->fetch_status = 0;
    s->array_executed = 0;
    s->has_long_raw = 0;
    return 0;
}
