/*
 * db/oracle/dbarray_features.cpp
 *    The feature fetch of a layer query: buffers, fid lists, the feature SELECT and its array
 *    fetch.
 */
#include "db/oracle/dbarray_features.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "common/comp_ftr.h"
#include "db/oracle/dbarray.h"
#include "db/oracle/dbfeat_sdo.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbsdo_search.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

constexpr int32_t kEnvelopeValues = 4;
// Entries here, in kFeatureNames and in the column order of feature_select go together: index k is
// the same column in all three. A new column needs a change in each, and a new mandatory one has
// to come before kAnnoText.
constexpr int32_t kFeatureDefines = 10;
// joined_positions takes the indexes below kAnnoText, 0 to 7, as mandatory and fails when one is
// missing; these two may be absent, with position 0.
constexpr int32_t kAnnoText = 8, kAnnoValue = 9; /* the optional defines, last */
constexpr int32_t kListDigits = 12; /* "-2147483648," */

DB_FEATURE_ARRAYS* arrays_of(DB_STREAM* s)
{
    return static_cast<DB_FEATURE_ARRAYS*>(s->feature_fetch.feature_arrays);
}

// The rows a stream reads at once, held between 1 and DB_STREAM_MAX_ARRAY_SIZE. A size of 0 or
// less in the spec counts as 1, so db_points_buffer_size can divide by the result.
int32_t array_size(const DB_STREAM* s)
{
    const int32_t n = s->spec.max_array_size > 0 ? s->spec.max_array_size : 1;
    return std::min(n, DB_STREAM_MAX_ARRAY_SIZE);
}

bool annotation(const DB_STREAM* s)
{
    return s->layer != nullptr && (s->layer->eflags & VX_EFLAG_ANNO) != 0;
}

// Replaces the block at *p by a zeroed one of n elements; the old content is lost, also on
// failure. An n of 0 or less still asks for one element, so a null result means only that memory
// ran out.
template <class T> bool make(T** p, int32_t n)
{
    std::free(*p);
    *p = static_cast<T*>(std::calloc(static_cast<size_t>(n > 0 ? n : 1), sizeof(T)));
    return *p != nullptr;
}

template <class T> void drop(T** p)
{
    std::free(*p);
    *p = nullptr;
}

// Setting rows to 0 marks the record as having no arrays: the next db_alloc_feature_fetch_buffers
// sees a size other than its n, which is at least 1, and makes them again. The cache, the own
// shape and row_value are not touched here.
void free_arrays(DB_FEATURE_ARRAYS* a)
{
    drop(&a->fids);
    drop(&a->numofpts);
    drop(&a->entities);
    drop(&a->envelopes);
    drop(&a->envelope_indicators);
    drop(&a->anno_texts);
    drop(&a->anno_indicators);
    drop(&a->anno_values);
    drop(&a->anno_value_indicators);
    drop(&a->anno_lengths);
    drop(&a->anno_codes);
    a->anno_width = 0;
    drop(&a->points_codes);
    drop(&a->fid_list_text);
    drop(&a->point_fids);
    drop(&a->point_xs);
    drop(&a->point_ys);
    a->fid_list_capacity = 0;
    a->rows = 0;
}

/* The per-row arrays of n rows (all or none); the annotation texts only when a statement
 * reads them (define_features), since a stream made for each query zeroes what it makes. */
bool make_arrays(DB_FEATURE_ARRAYS* a, int32_t n)
{
    // Room for n ids of up to 11 characters, a comma for each, two braces and the terminator. For
    // n = 2 that is 27 bytes, while the longest text, two ids of 11 characters, takes 26 with its
    // terminator.
    const int32_t text = n * kListDigits + 3;
    // The chain stops at the first block that cannot be made; the blocks after it still hold their
    // old size, so the failure branch frees them all rather than leave arrays of mixed sizes.
    const bool ok = make(&a->fids, n) && make(&a->numofpts, n) && make(&a->entities, n) &&
                    make(&a->envelopes, n * kEnvelopeValues) && make(&a->envelope_indicators, n) &&
                    make(&a->anno_value_indicators, n) && make(&a->anno_lengths, n) &&
                    make(&a->anno_codes, n) && make(&a->points_codes, n) &&
                    make(&a->fid_list_text, text) && make(&a->point_fids, n) &&
                    make(&a->point_xs, n) && make(&a->point_ys, n);
    drop(&a->anno_texts); /* made again for n rows when read */
    drop(&a->anno_indicators);
    if (!ok) {
        free_arrays(a);
        return false;
    }
    a->rows = n;
    a->fid_list_capacity = text;
    // An empty array literal, so the bound text is well formed even before the first list is
    // written.
    std::strcpy(a->fid_list_text, "{}");
    return true;
}

/* The annotation texts of the arrays' rows, made on first use. */
bool make_anno_texts(DB_FEATURE_ARRAYS* a)
{
    if (a->anno_texts != nullptr)
        return true;
    // Both blocks or neither: the test above looks at anno_texts alone, so texts left without
    // their indicators would pass as complete at the next call.
    if (make(&a->anno_texts, a->rows) && make(&a->anno_indicators, a->rows))
        return true;
    drop(&a->anno_texts);
    drop(&a->anno_indicators);
    return false;
}

int make_fetch_lists(DB_FEATURE_FETCH* f, int32_t n)
{
    if (f->fids == nullptr && !make(&f->fids, n))
        return VX_OUT_OF_SVMEM;
    if (f->feature_row_order == nullptr && !make(&f->feature_row_order, n))
        return VX_OUT_OF_SVMEM;
    if (f->fid_indicators == nullptr && !make(&f->fid_indicators, n))
        return VX_OUT_OF_SVMEM;
    if (f->points_indicators == nullptr && !make(&f->points_indicators, n))
        return VX_OUT_OF_SVMEM;
    return 0;
}

/* A closed stream's arrays and fid lists, kept for the connection's next query: every query
 * made them anew, zeroed. */
struct SpareFetch {
    DB_FEATURE_ARRAYS* arrays = nullptr;
    int32_t* fids = nullptr;
    int32_t* row_order = nullptr;
    int16_t* fid_indicators = nullptr;
    int16_t* points_indicators = nullptr;
    uint8_t* points_buffer = nullptr;
};

/* The arrays as a new query finds them: their blocks, and none of the last query's state
 * (each fetch writes the rows it gives before they are read). */
DB_FEATURE_ARRAYS rewound(const DB_FEATURE_ARRAYS& a)
{
    // Value-initialised, so whatever is not copied below starts at zero or null: the borrowed
    // statement, the own shape, the row value, the has_ flags, cache_count. A new field of
    // DB_FEATURE_ARRAYS that owns a block kept between queries must be copied here, or the block
    // leaks.
    DB_FEATURE_ARRAYS r{};
    r.rows = a.rows;
    r.fids = a.fids;
    r.numofpts = a.numofpts;
    r.entities = a.entities;
    r.envelopes = a.envelopes;
    r.envelope_indicators = a.envelope_indicators;
    r.anno_texts = a.anno_texts;
    r.anno_indicators = a.anno_indicators;
    r.points_codes = a.points_codes;
    r.anno_values = a.anno_values;
    r.anno_width = a.anno_width;
    r.anno_value_indicators = a.anno_value_indicators;
    r.anno_lengths = a.anno_lengths;
    r.anno_codes = a.anno_codes;
    r.fid_list_text = a.fid_list_text;
    r.fid_list_capacity = a.fid_list_capacity;
    r.cache = a.cache;
    r.cache_capacity = a.cache_capacity;
    r.point_fids = a.point_fids;
    r.point_xs = a.point_xs;
    r.point_ys = a.point_ys;
    r.points_buffer_bytes = a.points_buffer_bytes;
    return r;
}

// Frees the shape made by db_stream_own_feature. The stream's feature and search_feature may point
// at the same shape, so they are cleared first and do not dangle.
void free_own_feature(DB_STREAM* s, DB_FEATURE_ARRAYS* a)
{
    if (a->own_feature == nullptr)
        return;
    if (s->feature == a->own_feature)
        s->feature = nullptr;
    if (s->search_feature == a->own_feature)
        s->search_feature = nullptr;
    VXS_comp_feature_free(a->own_feature);
    QmShapeFree(a->own_feature);
    a->own_feature = nullptr;
}

// Frees the cache's table but not the data blocks of its entries, so the cache has to be emptied
// before. db_free_feature_fetch_buffers does that with db_clear_points_cache ahead of keep_aside.
void free_whole(DB_FEATURE_ARRAYS* a)
{
    free_arrays(a);
    drop(&a->cache);
    std::free(a);
}

// The deleter of the context's shared pointer, which holds the record as void. The test for null
// arrays matters because take_spare leaves an emptied record behind, and free_whole reads through
// its argument.
void free_spare(void* spare)
{
    auto* k = static_cast<SpareFetch*>(spare);
    if (k->arrays != nullptr)
        free_whole(k->arrays);
    std::free(k->fids);
    std::free(k->row_order);
    std::free(k->fid_indicators);
    std::free(k->points_indicators);
    std::free(k->points_buffer);
    delete k;
}

/* The stream's arrays and fid lists given to its connection for the next query of any of its
 * streams (a client makes a stream for each query), or freed when they cannot be. */
void keep_aside(DB_STREAM* s, DB_FEATURE_ARRAYS* a)
{
    DB_FEATURE_FETCH* f = &s->feature_fetch;
    // A record with no rows has nothing worth keeping; it arises when db_stream_own_feature made
    // it without a query's buffers. In the branch below the fid lists stay with the stream, and
    // the caller frees them.
    auto* k = a->rows > 0 && s->context != nullptr ? new (std::nothrow) SpareFetch : nullptr;
    if (k == nullptr) {
        free_whole(a);
        return;
    }
    k->arrays = a;
    k->fids = std::exchange(f->fids, nullptr);
    k->row_order = std::exchange(f->feature_row_order, nullptr);
    k->fid_indicators = std::exchange(f->fid_indicators, nullptr);
    k->points_indicators = std::exchange(f->points_indicators, nullptr);
    k->points_buffer = std::exchange(f->points_buffer, nullptr);
    // The connection holds one spare at a time: the one before is freed first, so the arrays of
    // the stream that closed last are those the next query finds.
    s->context->spare_feature_arrays.reset();
    try {
        // When the control block cannot be allocated, shared_ptr calls the deleter on k before it
        // throws, so nothing leaks and the connection is simply left without a spare.
        s->context->spare_feature_arrays = std::shared_ptr<void>(k, free_spare);
    } catch (const std::bad_alloc&) {
        /* the deleter has freed them */
    }
}

/* The arrays the connection kept aside when they have n rows and the stream's fetch holds
 * none of its own, else null (and arrays of another size are freed). Only the fids are
 * zeroed, so that no row a fetch did not reach reads as a feature of the last query. */
DB_FEATURE_ARRAYS* take_spare(DB_STREAM* s, int32_t n)
{
    DB_FEATURE_FETCH* f = &s->feature_fetch;
    if (s->context == nullptr || s->context->spare_feature_arrays == nullptr)
        return nullptr;
    // The spare leaves the connection whatever the outcome. On a refusal this local is the last
    // owner and frees the arrays as it goes out of scope; on success k is emptied first, so only
    // the small record itself goes.
    const std::shared_ptr<void> spare = std::move(s->context->spare_feature_arrays);
    auto* k = static_cast<SpareFetch*>(spare.get());
    // The stream's own pointers must all be null because they are overwritten below; a list or
    // buffer it still held would be lost.
    if (k->arrays->rows != n || k->fids == nullptr || k->row_order == nullptr ||
        k->fid_indicators == nullptr || k->points_indicators == nullptr || f->fids != nullptr ||
        f->feature_row_order != nullptr || f->fid_indicators != nullptr ||
        f->points_indicators != nullptr || f->points_buffer != nullptr)
        return nullptr; /* freed with the last owner */
    DB_FEATURE_ARRAYS* a = k->arrays;
    *a = rewound(*a);
    const auto rows = static_cast<size_t>(n);
    std::memset(a->fids, 0, rows * sizeof *a->fids);
    // The text of the last query's list would otherwise stay in the buffer that is bound to the
    // new statement.
    std::strcpy(a->fid_list_text, "{}");
    f->fids = static_cast<int32_t*>(std::memset(k->fids, 0, rows * sizeof *k->fids));
    f->feature_row_order = k->row_order;
    f->fid_indicators = static_cast<int16_t*>(
        std::memset(k->fid_indicators, 0, rows * sizeof *k->fid_indicators));
    f->points_indicators = k->points_indicators;
    f->points_buffer = k->points_buffer;
    f->feature_arrays = a;
    *k = SpareFetch{}; /* the stream's now */
    return a;
}

// All counters at 0 is the state in which db_array_fetch_features executes the statement instead
// of fetching on, so this call is what makes a new fid list take effect.
void reset_counters(DB_FEATURE_FETCH* f)
{
    f->feature_rows = 0;
    f->feature_rows_total = 0;
    f->feature_rows_left = 0;
    f->feature_fetch_status = 0;
}

/* The points buffer of n rows, grown when the layer's sizes grew. */
int make_points_buffer(DB_STREAM* s, DB_FEATURE_ARRAYS* a, int32_t n)
{
    // Multiplied in 64 bits, since a row width times the row count could pass the 32-bit range.
    const int64_t bytes = static_cast<int64_t>(s->feature_fetch.points_row_bytes) * n;
    // A buffer that is large enough is kept, whatever the row width was. With 100 rows, a buffer
    // made for 1000 bytes a row (100000) also serves 800 a row (80000), and 1200 a row makes it
    // anew.
    if (s->feature_fetch.points_buffer != nullptr && bytes <= a->points_buffer_bytes)
        return 0;
    drop(&s->feature_fetch.points_buffer);
    // Set to 0 before the allocation, so a failure does not leave a capacity recorded for a buffer
    // that is gone.
    a->points_buffer_bytes = 0;
    s->feature_fetch.points_buffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bytes)));
    if (s->feature_fetch.points_buffer == nullptr)
        return VX_OUT_OF_SVMEM;
    a->points_buffer_bytes = static_cast<int32_t>(bytes);
    return 0;
}

/* The text "{5,7}" of the ids of the list (the zeros of unused slots left out). */
void write_list_text(DB_STREAM* s, DB_FEATURE_ARRAYS* a)
{
    std::string text = "{";
    int32_t listed = 0;
    // Bounded by rows as well as by the slots, because fid_list_capacity was computed for rows
    // ids. Slots holding 5, 0, 7 give "{5,7}" and listed 2.
    for (int32_t k = 0; k < s->feature_fetch.feature_fid_slots && k < a->rows; ++k) {
        const int32_t fid = s->feature_fetch.fids[k];
        if (fid == 0)
            continue;
        if (listed++ > 0)
            text += ',';
        text += std::to_string(fid);
    }
    text += '}';
    std::snprintf(a->fid_list_text, static_cast<size_t>(a->fid_list_capacity), "%s", text.c_str());
    a->listed = listed;
}

int record_failure(DB_STREAM* s, DB_SDA* sda, const char* message, int native, int code)
{
    // The order matters: the error is read from the statement handle before db_sda_free releases
    // it. The code is returned so that callers can return this call directly; the statement is no
    // longer usable after it. In kind 2 that statement is the stream's query itself.
    db_debug(message, native);
    db_stream_set_dbms_error(s, db_sda_oci_error(sda));
    s->error.zyl_error = code;
    db_sda_free(sda);
    return code;
}

bool sql_kind(const DB_STREAM* s)
{
    return db_layer_storage_kind(s->layer->eflags) == DB_STORAGE_SQL;
}

// Builds the SELECT whose columns own_positions numbers, so the order here must not change alone.
// The packed object keeps the name points, and anno is read for the geometry-object kind only.
std::string feature_select(const DB_STREAM* s, const DbLayerNames& names, bool anno, bool scan)
{
    /* in the order of kFeatureNames; a geometry object is read in its packed form */
    const bool object = sql_kind(s);
    std::string text =
        "SELECT F_.fid,F_.numofpts,F_.entity," +
        (object ? db_sqltype_pack_column(s->context, "F_.points") + " AS points" : "F_.points") +
        ",F_.eminx,F_.eminy,F_.emaxx,F_.emaxy";
    if (anno)
        text += ",F_.anno_text";
    if (anno && object)
        text += ",F_.anno";
    text += " FROM " + names.feature + " F_";
    std::string where;
    // The whole list is one array parameter, so the text does not depend on the number of ids and
    // one prepared statement serves lists of any length.
    if (!scan)
        where = " WHERE F_.fid = ANY(:fids::int4[])";
    // The EXISTS test is joined by WHERE in a scan, which has no condition yet, and by AND behind
    // the fid list.
    if (s->state_filter != nullptr && s->state_filter->kind == 1)
        /* a read without a state: the features the business table's own rows hold */
        where += std::string(where.empty() ? " WHERE" : " AND") + " EXISTS (SELECT 1 FROM " +
                 names.business + " B_ WHERE B_." + names.column + " = F_.fid)";
    text += where;
    if (!scan)
        text += " ORDER BY F_.fid";
    return text;
}

/* Positions of the feature columns (fid, numofpts, entity, points, eminx, eminy, emaxx,
 * emaxy, anno_text, anno) in a statement; 0 for an optional one not read. */
struct FeaturePositions {
    int32_t at[kFeatureDefines] = {};
};

const char* const kFeatureNames[kFeatureDefines] = {
    "fid", "numofpts", "entity", "points", "eminx", "eminy", "emaxx", "emaxy", "anno_text", "anno"};

/* The feature SELECT's own order: the names above from first on. */
FeaturePositions own_positions(int32_t first, bool anno, bool object)
{
    FeaturePositions p;
    for (int32_t k = 0; k < kFeatureDefines; ++k)
        p.at[k] = first + k;
    if (!anno)
        p.at[kAnnoText] = 0;
    if (!anno || !object)
        p.at[kAnnoValue] = 0;
    return p;
}

/* The feature columns of a query statement, found by name from position first on (the
 * set-up's feature join appends them after the caller's columns). 0 or the describe's code;
 * -51 when one is missing. */
int joined_positions(DB_SDA* sda, int32_t first, bool anno, FeaturePositions* out)
{
    const PGresult* d = nullptr;
    const int rc = db_sda_describe_result(sda, &d);
    if (rc != 0)
        return rc;
    *out = FeaturePositions{};
    // Positions count from 1 and libpq's fields from 0, hence first - 1 here and i + 1 below.
    // Starting at first keeps a caller's own column named fid from being taken for the feature's,
    // and the first match of a name wins. With first = 5, field 4 is looked at first and gives
    // position 5.
    for (int32_t i = first - 1; i < PQnfields(d); ++i)
        for (int32_t k = 0; k < kFeatureDefines; ++k)
            if (out->at[k] == 0 && strcasecmp(PQfname(d, i), kFeatureNames[k]) == 0)
                out->at[k] = i + 1;
    for (int32_t k = 0; k < kAnnoText; ++k)
        if (out->at[k] == 0)
            return VX_DBMS_ERROR;
    if (!anno) {
        out->at[kAnnoText] = 0;
        out->at[kAnnoValue] = 0;
    }
    return 0;
}

/* The anno column at position into slots of width bytes a row (made again when narrower). */
int define_anno_values(DB_FEATURE_ARRAYS* a, DB_SDA* sda, int32_t position, int32_t width)
{
    if (a->anno_values == nullptr || a->anno_width < width) {
        drop(&a->anno_values);
        a->anno_width = 0;
        a->anno_values = static_cast<uint8_t*>(
            std::malloc(static_cast<size_t>(width) * static_cast<size_t>(a->rows)));
        if (a->anno_values == nullptr)
            return VX_OUT_OF_SVMEM;
        a->anno_width = width;
    }
    // The stride is the width the slots were made with, which may be larger than the width asked
    // for; the rows lie anno_width bytes apart.
    return db_sda_define_array_by_pos(sda, position, a->anno_values, a->anno_width, DB_ORA_LONG_RAW,
                                      a->anno_value_indicators, a->anno_lengths, a->anno_width,
                                      a->anno_codes);
}

/* The outputs of the feature columns at their positions. */
int define_features(DB_STREAM* s, DB_SDA* sda, const FeaturePositions& p)
{
    DB_FEATURE_ARRAYS* a = arrays_of(s);
    DB_FEATURE_FETCH* f = &s->feature_fetch;
    if (p.at[kAnnoText] > 0 && !make_anno_texts(a))
        return VX_OUT_OF_SVMEM;
    // The define arguments give the first row's address and the distance to the next row's value;
    // here the fids are a plain array of 4-byte integers.
    int rc = db_sda_define_array_by_pos(sda, p.at[0], a->fids, 4, DB_ORA_INTEGER, f->fid_indicators,
                                        nullptr, 4, nullptr);
    if (rc == 0)
        rc = db_sda_define_array_by_pos(sda, p.at[1], a->numofpts, 4, DB_ORA_INTEGER, nullptr,
                                        nullptr, 4, nullptr);
    if (rc == 0)
        rc = db_sda_define_array_by_pos(sda, p.at[2], a->entities, 2, DB_ORA_INTEGER, nullptr,
                                        nullptr, 2, nullptr);
    if (rc == 0)
        rc = db_sda_define_array_by_pos(sda, p.at[3], f->points_buffer, f->points_row_bytes,
                                        DB_ORA_LONG_RAW, f->points_indicators, nullptr,
                                        f->points_row_bytes, a->points_codes);
    // The four values of a row lie side by side: each column starts k doubles in and steps 32
    // bytes a row. The eminy of row 2 thus lands in envelopes[9], where db_stream_row_envelope
    // reads it.
    for (int32_t k = 0; rc == 0 && k < kEnvelopeValues; ++k)
        rc = db_sda_define_array_by_pos(sda, p.at[4 + k], a->envelopes + k, 8, DB_ORA_FLOAT,
                                        a->envelope_indicators, nullptr, 8 * kEnvelopeValues,
                                        nullptr);
    const bool anno = p.at[kAnnoText] > 0;
    if (rc == 0 && anno)
        rc = db_sda_define_array_by_pos(sda, p.at[kAnnoText], a->anno_texts, VX_ANNO_TEXT_SIZE,
                                        DB_ORA_STRING, a->anno_indicators, nullptr,
                                        VX_ANNO_TEXT_SIZE, nullptr);
    const bool anno_values = p.at[kAnnoValue] > 0;
    if (rc == 0 && anno_values)
        rc = define_anno_values(a, sda, p.at[kAnnoValue], f->points_row_bytes);
    // The flags tell the readers which arrays this statement fills; they are set before the
    // failure branch, so after a failed define they are all 0.
    a->has_envelopes = rc == 0;
    a->has_anno_texts = rc == 0 && anno;
    a->has_anno_values = rc == 0 && anno_values;
    a->statement = sda;
    if (rc != 0)
        return record_failure(s, sda, "db_prepare_feature_query OCI Define Error (%d).\n", rc,
                              VX_DBMS_ERROR);
    return 0;
}

/* The kinds whose shapes are in F<n>.points: both binary kinds and the geometry object. */
bool binary_points(const DB_STREAM* s)
{
    if (s->layer == nullptr)
        return false;
    const int32_t kind = db_layer_storage_kind(s->layer->eflags);
    return kind == DB_STORAGE_LONG_RAW || kind == DB_STORAGE_LOB || kind == DB_STORAGE_SQL;
}

} // namespace

DB_FEATURE_ARRAYS* db_feature_arrays(DB_STREAM* s)
{
    return arrays_of(s);
}

int db_points_buffer_size(DB_STREAM* s)
{
    if (s->layer == nullptr)
        return VX_INVALID_POINTER;
    const int32_t n = array_size(s);
    // The size is that of the whole buffer, shared out evenly over the rows: 65536 bytes for 100
    // rows give 655 each, the last 36 bytes unused. For 100 rows anything under 800 bytes is
    // refused.
    const int64_t bytes =
        s->layer->optimal_array_size > 0 ? s->layer->optimal_array_size : s->spec.shape_point_bytes;
    if (bytes < int64_t{DB_POINTS_ROW_MIN_BYTES} * n)
        return VX_INVALID_SHAPE_BUFFER_SIZE;
    s->feature_fetch.points_row_bytes = static_cast<int32_t>(bytes / n);
    return 0;
}

int db_alloc_feature_fetch_buffers(DB_STREAM* s)
{
    const int32_t n = array_size(s);
    DB_FEATURE_ARRAYS* a = arrays_of(s);
    // The stream's own record comes first, then the connection's spare, then a new one. take_spare
    // hooks its arrays into the stream itself; a new record has rows 0, so make_arrays runs for it
    // below.
    if (a == nullptr)
        a = take_spare(s, n);
    if (a == nullptr) {
        a = static_cast<DB_FEATURE_ARRAYS*>(std::calloc(1, sizeof(DB_FEATURE_ARRAYS)));
        if (a == nullptr)
            return VX_OUT_OF_SVMEM;
        s->feature_fetch.feature_arrays = a;
    }
    if (a->rows != n && !make_arrays(a, n))
        return VX_OUT_OF_SVMEM;
    /* the point kinds' shapes are the search's points, and a search that does not hand out
     * its shapes reads none by fid */
    const bool points =
        s->query_kind != 6 && s->query_kind != 7 && (s->shape_selected || !s->envelope_filter);
    if (points) {
        int rc = db_points_buffer_size(s);
        if (rc == 0)
            rc = make_points_buffer(s, a, n);
        if (rc != 0)
            return rc;
    }
    int rc = make_fetch_lists(&s->feature_fetch, n);
    // The layer can be read here: with points set, db_points_buffer_size has already returned
    // VX_INVALID_POINTER for a stream without one.
    if (rc == 0 && points && db_layer_storage_kind(s->layer->eflags) == DB_STORAGE_SQL)
        rc = db_sqltype_init_fetch(s); /* the objects' conversion state */
    if (rc != 0)
        return rc;
    reset_counters(&s->feature_fetch);
    s->feature_fetch.feature_fid_slots = n;
    s->refetch_features = 0;
    // Makes the next db_fetch_features_by_fids prepare a statement, even if one of the last query
    // is still there, because the defines and the bind must point at the present buffers.
    s->feature_fetch.features_first = 1;
    return 0;
}

void db_free_feature_fetch_buffers(DB_STREAM* s, int32_t free_all)
{
    DB_FEATURE_ARRAYS* a = arrays_of(s);
    // Comes first because the cache lives in the arrays record, which may be handed on or freed
    // below.
    db_clear_points_cache(s);
    db_sda_free(&s->points_only_sda);
    if (a != nullptr) {
        a->points_only_ready = 0;
        a->statement = nullptr;
    }
    if (a != nullptr) {
        drop(&a->row_value);
        a->row_value_length = 0;
        a->rows_handed = 0;
    }
    DB_FEATURE_FETCH* f = &s->feature_fetch;
    if (a != nullptr && free_all) {
        // The own shape must go before the arrays are kept aside, since the next stream to take
        // them may read another layer. After keep_aside the record no longer belongs to this
        // stream, so the pointer to it is cleared.
        free_own_feature(s, a); /* made on the layer's coordinate reference */
        keep_aside(s, a);
        f->feature_arrays = nullptr;
    }
    if (free_all) {
        // After a handover these pointers are already null and the drops do nothing; they free the
        // lists when keep_aside could not pass them on.
        drop(&f->fids);
        drop(&f->feature_row_order);
        drop(&f->fid_indicators);
        drop(&f->points_indicators);
        drop(&f->points_buffer);
        f->points_row_bytes = 0;
    }
    drop(&s->feature_fetch.feature_sql);
    reset_counters(&s->feature_fetch);
    s->feature_fetch.search_fid_count = 0;
    s->feature_fetch.features_first = 1;
}

int db_collect_batch_fids(DB_STREAM* s, int32_t* count)
{
    DB_FEATURE_FETCH* f = &s->feature_fetch;
    const int32_t slots = f->feature_fid_slots;
    int32_t n = 0;
    int32_t last = 0;
    // Starts at the current row, which rows_left no longer counts. With 10 rows fetched and 6
    // left, p runs from 3 to 9: the current row and the six after it.
    for (int32_t p = s->rows_fetched - (s->rows_left + 1); p < s->rows_fetched && n < slots; ++p) {
        const int32_t fid = db_row_order_fid(s, p);
        // Comparing with the previous fid alone is enough because the rows are walked in fid
        // order. Fids 5, 5, 7 give the list 5, 7.
        if (fid <= 0 || fid == last)
            continue; /* no feature, or the one before */
        f->fids[n++] = fid;
        last = fid;
    }
    // Zeros in the rest of the slots keep ids of a longer earlier list from being read again;
    // write_list_text skips them.
    for (int32_t k = n; k < slots; ++k)
        f->fids[k] = 0;
    reset_counters(f);
    if (DB_FEATURE_ARRAYS* a = arrays_of(s))
        write_list_text(s, a);
    *count = n;
    return 0;
}

int db_fetch_features_by_fids(DB_STREAM* s)
{
    DB_FEATURE_FETCH* f = &s->feature_fetch;
    DB_FEATURE_ARRAYS* a = arrays_of(s);
    if (a == nullptr || f->fids == nullptr)
        return VX_OUT_OF_SVMEM;
    if (s->layer != nullptr && db_layer_storage_kind(s->layer->eflags) == DB_STORAGE_NORMALIZED) {
        int32_t count = 0;
        db_collect_batch_fids(s, &count);
        s->refetch_features = 0;
        return db_sdo_fetch_features_by_fids(s, count);
    }
    int32_t count = 0;
    if (s->envelope_filter) {
        // With the envelope filter the list is already in fids; only its count is taken, held
        // within the slots so that neither the zeroing below nor the list text runs past the
        // arrays.
        count = std::clamp(f->search_fid_count, 0, f->feature_fid_slots);
        for (int32_t k = count; k < f->feature_fid_slots; ++k)
            f->fids[k] = 0;
        // The cached values belong to the previous list.
        db_clear_points_cache(s);
        reset_counters(f);
        write_list_text(s, a);
    } else {
        db_collect_batch_fids(s, &count);
    }
    s->refetch_features = 0;
    /* prepared once a query: each list runs the same statement with its own parameter */
    if (f->features_first || s->feature_sda.statement == nullptr)
        return db_prepare_feature_query(s, count);
    // Nothing is bound again: write_list_text changed the very buffer that db_bind_FidList_array
    // bound, and the reset counters make the next array fetch execute with it. The buffer must
    // therefore not be moved while the statement is in use.
    return 0;
}

int db_fetch_all_features(DB_STREAM* s)
{
    if (s->layer != nullptr && db_layer_storage_kind(s->layer->eflags) == DB_STORAGE_NORMALIZED)
        return db_sdo_fetch_features_by_fids(s, -1);
    if (!binary_points(s))
        return VX_INVALID_STORAGE_TYPE;
    return db_prepare_feature_query(s, -1);
}

int db_prepare_feature_query(DB_STREAM* s, int32_t count)
{
    DB_FEATURE_FETCH* f = &s->feature_fetch;
    DB_FEATURE_ARRAYS* a = arrays_of(s);
    if (a == nullptr)
        return VX_OUT_OF_SVMEM;
    if (!binary_points(s))
        return VX_INVALID_STORAGE_TYPE;
    f->feature_fid_slots = array_size(s);
    f->feature_fetch_status = 0;
    const bool anno = annotation(s) && !s->fetch_shape_fid;
    if (s->query_kind == 2) {
        // The feature columns follow the caller's columns and the hidden ones: with 3 columns and
        // 1 hidden, the search by name starts at position 5.
        const int32_t first = s->num_columns + db_attr_hidden_columns(s) + 1;
        FeaturePositions p;
        int rc = joined_positions(&s->query_sda, first, annotation(s), &p);
        if (rc == 0)
            rc = define_features(s, &s->query_sda, p);
        f->features_first = 0;
        return rc;
    }
    DbLayerNames names;
    int rc = db_layer_names(s->context, s->layer, &names);
    if (rc != 0)
        return rc;
    // Only the sign of count matters here; the ids themselves are in fid_list_text. A scan has
    // neither bind nor order.
    const bool scan = count < 0;
    const std::string text = feature_select(s, names, anno, scan);
    db_sda_free(&s->feature_sda);
    db_sda_init(s->context, &s->feature_sda);
    reset_counters(f);
    s->feature_sda.wanted_defines = kFeatureDefines;
    s->feature_sda.wanted_binds = scan ? 0 : 1;
    db_debug("Feature SQL: << %s >>\n\n", text.c_str());
    rc = db_stream_prepare_stmt(s, &s->feature_sda, text.c_str());
    if (rc != 0) {
        // Read from the handle before the next line frees it.
        db_stream_set_dbms_error(s, db_sda_oci_error(&s->feature_sda));
        db_sda_free(&s->feature_sda);
        return rc;
    }
    if ((rc = define_features(s, &s->feature_sda, own_positions(1, anno, sql_kind(s)))) != 0)
        return rc;
    if (!scan && (rc = db_bind_FidList_array(s)) != 0)
        return rc;
    f->features_first = 0;
    return 0;
}

int db_bind_FidList_array(DB_STREAM* s)
{
    DB_FEATURE_ARRAYS* a = arrays_of(s);
    // Bound with the full capacity rather than the present length, so that longer lists of the
    // same query fit the same bind.
    const int rc = db_sda_bind_by_name(&s->feature_sda, ":fids", a->fid_list_text,
                                       a->fid_list_capacity, DB_ORA_STRING, nullptr, nullptr);
    if (rc != 0)
        return record_failure(s, &s->feature_sda, "db_bind_FidList_array OCI obndrv Error (%d).\n",
                              rc, VX_DBMS_ERROR);
    return 0;
}

int db_array_fetch_features(DB_STREAM* s)
{
    DB_FEATURE_FETCH* f = &s->feature_fetch;
    DB_SDA* sda = &s->feature_sda;
    if (sda->statement == nullptr)
        return DB_ORA_NO_DATA;
    const int32_t want = f->feature_fid_slots;
    int rc;
    // All three at 0 is the state reset_counters leaves: a list not yet executed. Otherwise the
    // running statement is fetched on.
    if (f->feature_rows_left == 0 && f->feature_rows_total == 0 && f->feature_fetch_status == 0) {
        rc = db_sda_execute_stmt(sda, want, DB_EXEC_PLAIN);
        drop(&f->feature_sql);
        s->refetch_features = 0;
    } else {
        rc = db_sda_fetch(sda, want);
    }
    const int32_t count = db_sda_get_row_count(sda);
    // A cut value is no failure of the array: the return code of its row in points_codes tells
    // which one was cut.
    if (rc == 0 || rc == DB_ORA_TRUNCATED) {
        // The row count of the statement is cumulative, so the rows of this array are the
        // difference. With 100 slots, counts of 100 and then 200 give 100 rows each time.
        f->feature_rows = f->feature_rows_left = count - f->feature_rows_total;
        f->feature_rows_total = count;
        f->feature_fetch_status = 0;
        return 0;
    }
    if (rc == DB_ORA_NO_DATA) {
        // The end can come together with rows: 30 matches in 100 slots end on the first call with
        // 30 rows, which are returned with code 0. Only an array without rows returns
        // DB_ORA_NO_DATA.
        const int32_t rows = count - f->feature_rows_total;
        if (f->feature_rows_total == 0 && rows == 0)
            return DB_ORA_NO_DATA;
        f->feature_rows = f->feature_rows_left = rows;
        f->feature_rows_total = 0;
        // The total is back at 0, so once the rows are used up this status alone keeps the test at
        // the top from executing the statement a second time.
        f->feature_fetch_status = DB_ORA_NO_DATA;
        return rows > 0 ? 0 : DB_ORA_NO_DATA;
    }
    if (rc == DB_ORA_SYNTAX)
        return record_failure(s, sda, "db_array_fetch_features OCI Fetch Error (%d)\n", rc,
                              VX_INVALID_SQL);
    if (rc < 0) { /* a mapped code of the execution, its error in the connection */
        db_stream_copy_ctx_error(s->context, s);
        // Written after the connection's error is copied, so that the mapped code is the one left
        // in the stream.
        s->error.zyl_error = rc;
        db_sda_free(sda);
        return rc;
    }
    return record_failure(s, sda, "db_array_fetch_features OCI Fetch Error (%d)\n", rc,
                          VX_DBMS_ERROR);
}

int32_t db_fetched_feature_fid(DB_STREAM* s, int32_t row)
{
    const DB_FEATURE_ARRAYS* a = arrays_of(s);
    // The bound is the size of the arrays, not the number of rows last fetched; callers have to
    // keep to the fetched rows themselves.
    if (a == nullptr || row < 0 || row >= a->rows)
        return 0;
    if (s->feature_fetch.fid_indicators != nullptr && s->feature_fetch.fid_indicators[row] == -1)
        return 0;
    return a->fids[row];
}

int db_stream_row_envelope(DB_STREAM* s, int32_t row, ENVELOPE* out)
{
    const DB_FEATURE_ARRAYS* a = arrays_of(s);
    if (a == nullptr || !a->has_envelopes || row < 0 || row >= a->rows || s->layer == nullptr ||
        s->layer->coordref == nullptr || a->envelope_indicators[row] == -1 ||
        s->feature_fetch.fid_indicators[row] == -1)
        return 0;
    const double* v = a->envelopes + static_cast<size_t>(row) * kEnvelopeValues;
    /* rounded as the writer's conversion to layer units is undone */
    const COORDREF* cr = s->layer->coordref;
    // The x values use falsex and the y values falsey. The chain stops at the first value that
    // does not convert, so out may be partly written when 0 is returned and must not be used then.
    return QmsValueToSystem(cr->falsex, cr->xyunits, v[0], &out->minx) == 0 &&
                   QmsValueToSystem(cr->falsey, cr->xyunits, v[1], &out->miny) == 0 &&
                   QmsValueToSystem(cr->falsex, cr->xyunits, v[2], &out->maxx) == 0 &&
                   QmsValueToSystem(cr->falsey, cr->xyunits, v[3], &out->maxy) == 0
               ? 1
               : 0;
}

// Can run before the buffers exist: it then makes a bare record with rows 0, which
// db_alloc_feature_fetch_buffers later fills with arrays. The stream keeps ownership of the shape
// returned, and a creation that failed is tried again at the next call.
FEATURE_STRUCT* db_stream_own_feature(DB_STREAM* s)
{
    DB_FEATURE_ARRAYS* a = arrays_of(s);
    if (a == nullptr) {
        a = static_cast<DB_FEATURE_ARRAYS*>(std::calloc(1, sizeof(DB_FEATURE_ARRAYS)));
        if (a == nullptr)
            return nullptr;
        s->feature_fetch.feature_arrays = a;
    }
    if (a->own_feature == nullptr &&
        QmShapeCreate(s->layer != nullptr ? s->layer->coordref : nullptr, &a->own_feature) != 0)
        a->own_feature = nullptr;
    return a->own_feature;
}
