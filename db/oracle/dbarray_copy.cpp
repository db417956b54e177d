/*
 * db/oracle/dbarray_copy.cpp
 *    One fetched feature copied into the stream's shape by storage kind, values longer than a
 *    row's width read again alone by fid, and the cache of those values during a search.
 */
#include "db/oracle/dbarray_features.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/comp_ftr.h"
#include "db/common/dbansi.h"
#include "db/oracle/dbfeat_sdo.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbsdo_search.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

// Upper bound on the values the cache holds; keep_in_cache allocates all entries at once at this
// size and never grows the array.
constexpr int32_t kMaxCache = DB_STREAM_MAX_ARRAY_SIZE;

// Can return null when the stream has no feature arrays; the entry points that may be called that
// early test for it, the inner helpers rely on their caller having done so.
DB_FEATURE_ARRAYS* arrays_of(DB_STREAM* s)
{
    return static_cast<DB_FEATURE_ARRAYS*>(s->feature_fetch.feature_arrays);
}

// A stream without a layer gets flags of 0, so the allocation and compression calls still receive
// a defined value.
int32_t eflags_of(const DB_STREAM* s)
{
    return s->layer != nullptr ? static_cast<int32_t>(s->layer->eflags) : 0;
}

// Turns the shape library's -999 into VX_OUT_OF_SVMEM, so callers see one code for lack of memory;
// other results, 0 included, pass through unchanged.
int map_alloc(int32_t rc)
{
    return rc == -999 ? VX_OUT_OF_SVMEM : rc;
}

/* L + 8 of the compressed bytes at data (at least 8 of them readable): 0 when malformed. */
int32_t compressed_length(const uint8_t* data)
{
    // The probe borrows the caller's bytes only to have the library read the header; the capacity
    // is set to the header size alone, so nothing past the header is offered to it. A result below
    // the header size, negative codes included, becomes 0.
    FEATURE_STRUCT probe{};
    probe.data = const_cast<uint8_t*>(data);
    probe.data_capacity = VX_COMPRESSED_HEADER_SIZE;
    const int32_t n = VXS_get_compressed_buffer_size(&probe);
    return n >= VX_COMPRESSED_HEADER_SIZE ? n : 0;
}

// Decided from the layer's flags, not from the stream's storage_kind; a stream without a layer
// counts as a binary one. It selects how lengths are read and how bytes enter the shape.
bool object_kind(const DB_STREAM* s)
{
    return s->layer != nullptr && db_layer_storage_kind(s->layer->eflags) == DB_STORAGE_SQL;
}

/* The whole length of the value whose first available bytes are at data, by the kind. */
int32_t value_length(const DB_STREAM* s, const uint8_t* data, int32_t available)
{
    // A compressed value tells its length in its header, so available is not needed there. A
    // packed object may carry its counts further in, so the parser is told how many bytes it may
    // look at.
    if (!object_kind(s))
        return compressed_length(data);
    // The 64-bit result is narrowed only inside the int32_t range; a length that is unknown or too
    // large comes back as 0, which callers treat as not told.
    const int64_t n = db_sdo_packed_length(data, static_cast<size_t>(available));
    return n > 0 && n <= INT32_MAX ? static_cast<int32_t>(n) : 0;
}

/* The shape's buffer holds exactly the bytes given. */
int put_points(DB_STREAM* s, FEATURE_STRUCT* shape, const uint8_t* data, int32_t length)
{
    if (object_kind(s)) { /* the packed object converted into the shape */
        // The conversion takes the stream and no shape argument, so a shape other than the
        // stream's own is refused.
        if (shape != s->feature)
            return VX_INVALID_POINTER;
        // Row 0 is passed when the stream's object fetch holds rows, -1 otherwise.
        const int32_t row = s->sdo_fetch != nullptr && s->sdo_fetch->rows > 0 ? 0 : -1;
        return db_sqltype_copy_value(s, row, data, static_cast<size_t>(length), nullptr);
    }
    // The buffer is sized before the copy; on failure the function leaves before memcpy could
    // write into a buffer that is too small.
    const int rc = map_alloc(VXS_comp_feature_alloc_by_size(shape, eflags_of(s), length));
    if (rc != 0)
        return rc;
    std::memcpy(shape->data, data, static_cast<size_t>(length));
    return 0;
}

/* An empty shape: no points, a compressed buffer of its header alone. */
int put_empty(DB_STREAM* s, FEATURE_STRUCT* shape)
{
    const uint8_t header[VX_COMPRESSED_HEADER_SIZE] = {};
    const int rc = put_points(s, shape, header, VX_COMPRESSED_HEADER_SIZE);
    shape->numofpts = 0;
    shape->entity = 0;
    return rc;
}

/* fid, point count, entity and annotation text of row into the shape. */
int copy_header(DB_STREAM* s, FEATURE_STRUCT* shape, int32_t row, bool null_points)
{
    const DB_FEATURE_ARRAYS* a = arrays_of(s);
    // An indicator of -1 means the row has no fid, hence no feature: fid, point count and entity
    // are all set to 0 and the fetched values are not read.
    const bool no_feature = s->feature_fetch.fid_indicators[row] == -1;
    shape->fid = no_feature ? 0 : a->fids[row];
    shape->numofpts = no_feature || null_points ? 0 : a->numofpts[row];
    shape->entity = no_feature || null_points ? 0 : a->entities[row];
    // The shape is reused from row to row, so the ranges, area and length of the previous feature
    // are cleared here.
    shape->eminz = shape->emaxz = 0;
    shape->min_measure = shape->max_measure = 0;
    shape->area = 0.0;
    shape->len = 0.0;
    if (shape->anno != nullptr) {
        char* text = shape->anno->text;
        // Emptied first, so a row with no annotation does not keep the text of the feature before
        // it.
        text[0] = '\0';
        if (a->has_anno_texts && a->anno_indicators[row] != -1) {
            std::memcpy(text, a->anno_texts[row], VX_ANNO_TEXT_SIZE);
            // The copy takes the full fixed width, which may hold no terminator; the last byte is
            // forced to zero before the code page conversion reads it as a string.
            text[VX_ANNO_TEXT_SIZE - 1] = '\0';
            db_tocpg_inplace(s->context, text);
        }
    }
    return QmsShapeSetLengthFlag(shape, 0);
}

/* Keeps the value just read again for the fid list of the search. */
int keep_in_cache(DB_FEATURE_ARRAYS* a, int32_t fid, const uint8_t* data, int32_t length)
{
    // The array is made on the first value kept, so a search in which no value is cut pays nothing
    // for it.
    if (a->cache == nullptr) {
        a->cache = static_cast<DB_CACHED_POINTS*>(std::calloc(kMaxCache, sizeof(DB_CACHED_POINTS)));
        if (a->cache == nullptr)
            return VX_OUT_OF_SVMEM;
        a->cache_capacity = kMaxCache;
    }
    if (a->cache_count >= a->cache_capacity)
        return 0; /* not kept: a later copy reads it again */
    // The cache owns this copy, since the caller frees its own buffer; db_clear_points_cache
    // releases it.
    auto* copy = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(length)));
    if (copy == nullptr)
        return VX_OUT_OF_SVMEM;
    std::memcpy(copy, data, static_cast<size_t>(length));
    a->cache[a->cache_count++] = DB_CACHED_POINTS{fid, length, copy};
    return 0;
}

// The error text is taken from the statement before db_sda_free discards it. Clearing
// points_only_ready makes the next call to prepare_points_only build the statement again instead
// of executing a freed one.
int read_failure(DB_STREAM* s, const char* message, int native)
{
    db_debug(message, native);
    db_stream_set_dbms_error(s, db_sda_oci_error(&s->points_only_sda));
    s->error.zyl_error = VX_DBMS_ERROR;
    db_sda_free(&s->points_only_sda);
    if (DB_FEATURE_ARRAYS* a = arrays_of(s))
        a->points_only_ready = 0;
    return VX_DBMS_ERROR;
}

// Prepares the read by fid once and keeps it for later rows. The bind is tied to the address of
// points_only_fid, so a later read only stores a new fid there before executing.
int prepare_points_only(DB_STREAM* s, DB_FEATURE_ARRAYS* a)
{
    if (a->points_only_ready)
        return 0;
    DbLayerNames names;
    int rc = db_layer_names(s->context, s->layer, &names);
    if (rc != 0)
        return rc;
    const bool object = db_layer_storage_kind(s->layer->eflags) == DB_STORAGE_SQL;
    const std::string text = "SELECT " +
                             (object ? db_sqltype_pack_column(s->context, "points") : "points") +
                             " FROM " + names.feature + " WHERE fid = :fid";
    // Whatever an earlier attempt left in the descriptor is released before it is initialised
    // again.
    db_sda_free(&s->points_only_sda);
    db_sda_init(s->context, &s->points_only_sda);
    s->points_only_sda.wanted_binds = 1;
    s->points_only_sda.wanted_defines = 1;
    rc = db_stream_prepare_stmt(s, &s->points_only_sda, text.c_str());
    if (rc == 0)
        rc = db_sda_bind_by_name(&s->points_only_sda, ":fid", &a->points_only_fid, 4,
                                 DB_ORA_INTEGER, nullptr, nullptr);
    if (rc != 0) {
        db_stream_set_dbms_error(s, db_sda_oci_error(&s->points_only_sda));
        db_sda_free(&s->points_only_sda);
        // Negative codes are the library's own and are returned as they are; positive ones are
        // native database codes and become VX_DBMS_ERROR.
        return rc < 0 ? rc : VX_DBMS_ERROR;
    }
    a->points_only_ready = 1;
    return 0;
}

/* The points of row, by its return code; the header follows in the caller. */
int copy_points(DB_STREAM* s, int32_t row, bool given, const char* what)
{
    DB_FEATURE_ARRAYS* a = arrays_of(s);
    FEATURE_STRUCT* shape = s->feature;
    // The tests on this code run in a fixed order: null rows first, whose slot holds no value,
    // then cut values, then other errors. Only a code of 0 lets the slot be used as a whole value.
    const uint16_t code = a->points_codes[row];
    const uint8_t* slot = s->feature_fetch.points_buffer +
                          static_cast<size_t>(row) * s->feature_fetch.points_row_bytes;
    if (s->feature_fetch.fid_indicators[row] == -1 || code == DB_ORA_NULL_FETCHED ||
        s->feature_fetch.points_indicators[row] == -1)
        return put_empty(s, shape);
    if (code == DB_ORA_TRUNCATED) {
        // A result of 1 means the value is not cached, and it is then read by fid. Without a given
        // row the cache is skipped and the 1 is supplied directly. Other results, success or
        // failure, are final.
        const int rc = given ? db_copy_cached_points(s, a->fids[row]) : 1;
        return rc == 1 ? db_fetch_points_only(s, row) : rc;
    }
    if (code != 0) {
        db_debug("%s Error fetching POINTS data (%d/%d).\n", what, code, a->fids[row]);
        db_stream_set_dbms_error(s, db_sda_oci_error(a->statement));
        s->error.zyl_error = VX_DBMS_ERROR;
        return VX_DBMS_ERROR;
    }
    // The length comes from the bytes themselves and is checked against the slot width: with slots
    // of 2000 bytes, a header telling 2400 is rejected, because copying it would run into the next
    // row's slot.
    const int32_t length = value_length(s, slot, s->feature_fetch.points_row_bytes);
    if (length == 0 || length > s->feature_fetch.points_row_bytes)
        return VX_INVALID_SHAPE; /* stored bytes that do not tell their own length */
    return put_points(s, shape, slot, length);
}

/* The value of column (a select-list text of the feature table) of feature fid read alone,
 * whole, into *out, in pieces: for a value that came cut without telling its length. 0, -27
 * when the feature went meanwhile, -51. */
int read_whole(DB_STREAM* s, const std::string& column, int32_t fid, std::vector<uint8_t>* out)
{
    DbLayerNames names;
    int rc = db_layer_names(s->context, s->layer, &names);
    if (rc != 0)
        return rc;
    const std::string text = "SELECT " + column + " FROM " + names.feature + " WHERE fid = :fid";
    // A statement of its own, released on every return by its scope; the kept points_only_sda is
    // not touched.
    ScopedSda q(s->context, 1, 1);
    rc = db_sda_prepare_stmt(q.get(), text.c_str());
    if (rc == 0)
        rc = db_sda_bind_by_name(q.get(), ":fid", &fid, 4, DB_ORA_INTEGER, nullptr, nullptr);
    // Defined with no buffer and length 0 because the size is not known; db_sda_take_pieces
    // collects the value into the vector after the fetch.
    if (rc == 0)
        rc = db_sda_define_by_pos(q.get(), 1, nullptr, 0, DB_ORA_LONG_RAW, nullptr, nullptr,
                                  nullptr);
    if (rc == 0)
        rc = db_sda_execute_stmt(q.get(), 0, DB_EXEC_PLAIN);
    // The execute asks for 0 rows, so the row is fetched here, and its return code is handed on to
    // the piecewise read.
    if (rc == 0)
        rc = db_sda_fetch(q.get(), 1);
    out->clear();
    rc = db_sda_take_pieces(q.get(), rc, out);
    if (rc == DB_ORA_NO_DATA) {
        /* the feature went since its row was fetched */
        s->error.zyl_error = VX_INVALID_SHAPE;
        return VX_INVALID_SHAPE;
    }
    if (rc != 0) {
        db_debug("db_fetch_points_only Error fetching %s (%d/%d).\n", column.c_str(), rc, fid);
        db_stream_set_dbms_error(s, db_sda_oci_error(q.get()));
        s->error.zyl_error = VX_DBMS_ERROR;
        return VX_DBMS_ERROR;
    }
    return 0;
}

/* The row's anno value (an annotated layer of the SQL kind) merged into the stream's shape,
 * which the row's object filled. */
int copy_anno_value(DB_STREAM* s, int32_t row)
{
    const DB_FEATURE_ARRAYS* a = arrays_of(s);
    // No annotation value is not an error: the shape stays as the row's object left it.
    if (!a->has_anno_values || a->anno_value_indicators[row] == -1 ||
        a->anno_codes[row] == DB_ORA_NULL_FETCHED)
        return 0;
    const uint16_t code = a->anno_codes[row];
    if (code != 0 && code != DB_ORA_TRUNCATED) {
        db_debug("db_copy_feature_row Error fetching POINTS data (%d/%d).\n", code, a->fids[row]);
        db_stream_set_dbms_error(s, db_sda_oci_error(a->statement));
        s->error.zyl_error = VX_DBMS_ERROR;
        return VX_DBMS_ERROR;
    }
    /* a length beyond what the slot's count can tell is read again too */
    if (code == DB_ORA_TRUNCATED || a->anno_lengths[row] == UINT16_MAX) {
        std::vector<uint8_t> whole;
        const int rc = read_whole(s, "anno", a->fids[row], &whole);
        return rc != 0 ? rc : db_sqltype_merge_anno(s, s->feature, whole.data(), whole.size());
    }
    // Slots lie anno_width bytes apart, so row 3 with a width of 500 starts at byte 1500; the
    // merge gets the row's real length, not the slot width.
    const uint8_t* slot = a->anno_values + static_cast<size_t>(row) * a->anno_width;
    return db_sqltype_merge_anno(s, s->feature, slot, a->anno_lengths[row]);
}

// Shared by the LONG RAW and LOB kinds. The points go in first and the header after, so fid, point
// count and entity come from the row's columns; what names the calling routine in the debug
// output.
int copy_binary(DB_STREAM* s, int32_t row, bool given, const char* what)
{
    const int rc = copy_points(s, row, given, what);
    if (rc != 0)
        return rc;
    const DB_FEATURE_ARRAYS* a = arrays_of(s);
    const bool null_points = a->points_codes[row] == DB_ORA_NULL_FETCHED ||
                             s->feature_fetch.points_indicators[row] == -1;
    return copy_header(s, s->feature, row, null_points);
}

} // namespace

// Finds the array row of the next feature without consuming it; the countdown moves only in
// db_copy_current_feature.
int db_current_feature_row(DB_STREAM* s, int32_t* row)
{
    const DB_FEATURE_FETCH* f = &s->feature_fetch;
    if (f->feature_rows_left <= 0)
        return VX_STREAM_FINISHED;
    // Rows already handed out: with 100 rows and 97 left the position is 3, and the row is
    // feature_row_order[3], or 3 itself where no sorted order applies.
    const int32_t position = f->feature_rows - f->feature_rows_left;
    if (s->query_kind == 2 || s->query_kind == 5 || f->feature_row_order == nullptr)
        *row = position;
    else
        *row = f->feature_row_order[position];
    return 0;
}

// Entry point for copying one feature: a negative row means the next one in order, a row of 0 or
// more is taken as given. The query kind is tested before the storage kind, since kinds 6 and 7
// read point columns whatever the layer's storage.
int db_copy_current_feature(DB_STREAM* s, int32_t row)
{
    if (s->storage_kind == DB_STORAGE_NORMALIZED && s->query_kind != 6 && s->query_kind != 7)
        return db_copy_normalized_feature(s);
    DB_FEATURE_ARRAYS* a = arrays_of(s);
    if (a == nullptr || s->feature == nullptr)
        return VX_STREAM_FINISHED;
    const bool given = row >= 0;
    if (!given) {
        const int rc = db_current_feature_row(s, &row);
        if (rc != 0)
            return rc;
    }
    // Also covers a given row, which has not passed through db_current_feature_row.
    if (row >= a->rows)
        return VX_STREAM_FINISHED;
    int rc;
    if (s->query_kind == 6 || s->query_kind == 7)
        rc = db_copy_point_feature(s, s->feature, row);
    else if (s->storage_kind == DB_STORAGE_LONG_RAW)
        rc = db_copy_feature_row(s, row, given ? 1 : 0);
    else if (s->storage_kind == DB_STORAGE_LOB)
        rc = S_copy_LOB_feature(s, row);
    else if (s->storage_kind == DB_STORAGE_SQL)
        rc = db_copy_sdo_feature(s, row, given ? 1 : 0);
    else
        rc = VX_INVALID_STORAGE_TYPE;
    if (rc != 0)
        return rc;
    // Reached only after a successful copy: a failure leaves both copied_row and the countdown as
    // they were. A given row counts down as well, and the test keeps the counter from going below
    // 0.
    a->copied_row = row;
    if (s->feature_fetch.feature_rows_left > 0)
        --s->feature_fetch.feature_rows_left;
    return 0;
}

// Takes its feature from db_sdo_copy_feature and not from the feature arrays, so there is no row
// to choose; the countdown drops only on success and stops at 0.
int db_copy_normalized_feature(DB_STREAM* s)
{
    /* the next feature of the geometry rows the batch's fid list (or the scan) selected */
    if (s->feature == nullptr)
        return VX_STREAM_FINISHED;
    int16_t indicator = 1;
    const int rc = db_sdo_copy_feature(s, &indicator);
    if (rc == 0 && s->feature_fetch.feature_rows_left > 0)
        --s->feature_fetch.feature_rows_left;
    return rc;
}

int db_copy_feature_row(DB_STREAM* s, int32_t row, int32_t given)
{
    return copy_binary(s, row, given != 0, "db_copy_feature_row");
}

// Nulls are settled here, before copy_points, and passed to the conversion as a null value of
// length 0. Otherwise the object fills the shape first and the annotation is merged into it.
int db_copy_sdo_feature(DB_STREAM* s, int32_t row, int32_t given)
{
    const DB_FEATURE_ARRAYS* a = arrays_of(s);
    FEATURE_STRUCT* shape = s->feature;
    const bool null_points = s->feature_fetch.fid_indicators[row] == -1 ||
                             a->points_codes[row] == DB_ORA_NULL_FETCHED ||
                             s->feature_fetch.points_indicators[row] == -1;
    int rc = null_points ? db_sqltype_copy_value(s, 0, nullptr, 0, nullptr)
                         : copy_points(s, row, given != 0, "db_copy_sdo_feature");
    if (rc == 0 && !null_points)
        rc = copy_anno_value(s, row);
    if (rc != 0)
        return rc;
    /* the shape's own counts stand; the row gives its fid and annotation */
    const int32_t numofpts = shape->numofpts;
    const int16_t entity = shape->entity;
    const ENVELOPE envelope = shape->envelope;
    const double area = shape->area, len = shape->len;
    rc = copy_header(s, shape, row, null_points);
    shape->numofpts = null_points ? 0 : numofpts;
    shape->entity = null_points ? 0 : entity;
    shape->envelope = envelope;
    shape->area = area;
    shape->len = len;
    return rc;
}

// Whether the cache is consulted depends on the stream's envelope filter, the same condition under
// which db_fetch_points_only fills it, and not on how the row was chosen.
int S_copy_LOB_feature(DB_STREAM* s, int32_t row)
{
    /* the value is a bytea in memory: a cut one is read again whole, as LONG RAW's */
    return copy_binary(s, row, s->envelope_filter != 0, "S_copy_LOB_feature");
}

// Builds a one-point shape from the coordinate columns, with no stored points value involved. The
// shape is a parameter, and the row is checked here against the array.
int db_copy_point_feature(DB_STREAM* s, FEATURE_STRUCT* shape, int32_t row)
{
    const DB_FEATURE_ARRAYS* a = arrays_of(s);
    if (a == nullptr || row < 0 || row >= a->rows)
        return VX_STREAM_FINISHED;
    // The buffer is allocated only when there is no room for one point, so later rows reuse it.
    if (shape->points == nullptr || shape->allocated < 1) {
        const int rc = map_alloc(VXS_comp_feature_alloc(shape, 1, eflags_of(s), 1));
        if (rc != 0)
            return rc;
    }
    shape->fid = a->point_fids[row];
    shape->entity = 1;
    shape->numofpts = 1;
    shape->points[0].x = a->point_xs[row];
    shape->points[0].y = a->point_ys[row];
    // The envelope of a point has no extent: for x 3 and y 4 it is 3, 4, 3, 4.
    shape->envelope =
        ENVELOPE{a->point_xs[row], a->point_ys[row], a->point_xs[row], a->point_ys[row]};
    // Compression comes last because it works from the points and counts set above.
    return map_alloc(VXS_feature_compress(shape, eflags_of(s)));
}

// Reads again a value that was cut to its slot. The cut bytes still hold the start of the value,
// which normally tells the full length, so the buffer can be sized exactly: a value of 5000 bytes
// in a slot of 2000 gets 5000. During an envelope search the result is also cached.
int db_fetch_points_only(DB_STREAM* s, int32_t row)
{
    DB_FEATURE_ARRAYS* a = arrays_of(s);
    const uint8_t* slot = s->feature_fetch.points_buffer +
                          static_cast<size_t>(row) * s->feature_fetch.points_row_bytes;
    const int32_t length = value_length(s, slot, s->feature_fetch.points_row_bytes);
    if (length == 0 && object_kind(s)) {
        /* an object whose counts lie past the slot: read whole, in pieces */
        std::vector<uint8_t> whole;
        int rc = read_whole(s, db_sqltype_pack_column(s->context, "points"), a->fids[row], &whole);
        const auto n = static_cast<int32_t>(whole.size());
        if (rc == 0 && s->envelope_filter)
            rc = keep_in_cache(a, a->fids[row], whole.data(), n);
        return rc != 0 ? rc : put_points(s, s->feature, whole.data(), n);
    }
    // A compressed value tells its length in its first bytes, so a 0 here means malformed data,
    // not a slot too short.
    if (length == 0)
        return VX_INVALID_SHAPE;
    int rc = prepare_points_only(s, a);
    if (rc != 0)
        return rc;
    auto* value = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(length)));
    if (value == nullptr)
        return VX_OUT_OF_SVMEM;
    uint16_t code = 0;
    int16_t indicator = 0;
    a->points_only_fid = a->fids[row];
    // Defined anew for each read, because the buffer is allocated here and freed before returning;
    // executing with the previous define would write to freed memory.
    rc = db_sda_define_by_pos(&s->points_only_sda, 1, value, length, DB_ORA_LONG_RAW, &indicator,
                              nullptr, &code);
    if (rc != 0) {
        std::free(value);
        return read_failure(s, "db_fetch_points_only OCI Define Error (%d).\n", rc);
    }
    rc = db_sda_execute_stmt(&s->points_only_sda, 1, DB_EXEC_EXACT);
    // Success also requires a value that is not null and a column code of 0; a value that has
    // outgrown the length told by the slot is therefore not accepted.
    if (rc != 0 || indicator == -1 || code != 0) {
        std::free(value);
        if (rc == 0 || rc == DB_ORA_NO_DATA) {
            /* the feature went, or changed its length, since its row was fetched */
            db_debug("db_copy_feature_row Error fetching POINTS buffer (%d/%d).\n", a->fids[row],
                     rc != 0 ? rc : code);
            s->error.zyl_error = VX_INVALID_SHAPE;
            return VX_INVALID_SHAPE;
        }
        return read_failure(s, "db_fetch_points_only OCI Execute/Fetch Error (%d)\n", rc);
    }
    // Caching precedes the copy into the shape, and running out of memory here fails the read; a
    // full cache returns 0 and does not.
    rc = s->envelope_filter ? keep_in_cache(a, a->fids[row], value, length) : 0;
    if (rc == 0)
        rc = put_points(s, s->feature, value, length);
    std::free(value);
    return rc;
}

// Looks the fid up by linear search. 1 is no error but a miss, which copy_points answers by
// reading the value.
int db_copy_cached_points(DB_STREAM* s, int32_t fid)
{
    const DB_FEATURE_ARRAYS* a = arrays_of(s);
    if (a == nullptr)
        return 1;
    for (int32_t k = 0; k < a->cache_count; ++k)
        if (a->cache[k].fid == fid)
            return put_points(s, s->feature, a->cache[k].data, a->cache[k].length);
    return 1; /* not read yet: the caller reads it */
}

// Frees the values but keeps the entry array and its capacity for the next search. Resetting the
// count is what makes old fids unfindable, so a later search does not get values read for an
// earlier one.
void db_clear_points_cache(DB_STREAM* s)
{
    DB_FEATURE_ARRAYS* a = arrays_of(s);
    if (a == nullptr || a->cache == nullptr)
        return;
    for (int32_t k = 0; k < a->cache_count; ++k) {
        std::free(a->cache[k].data);
        a->cache[k] = DB_CACHED_POINTS{};
    }
    a->cache_count = 0;
}
