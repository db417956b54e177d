/*
 * db/oracle/dbstream.cpp
 *    Streams of the second library: made, reset and emptied, the plain setters and accessors,
 *    the stream's copy of a query description and the choice of a layer query's kind.
 */
#include "db/oracle/dbstream.h"
#include "db/oracle/dbwrite_state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/comp_ftr.h"
#include "common/spatial_test.h"
#include "common/zylmisc.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dblayer_cache.h"
#include "db/interface/dblog_io.h"
#include "db/interface/dbmisc_io.h"
#include "db/interface/dbrowlock_io.h"
#include "db/oracle/dbrowlock_io.h"
#include "db/oracle/dbarray.h"
#include "db/oracle/dbarray_features.h"
#include "db/oracle/dbdescribe.h"
#include "db/oracle/dbfeat.h"
#include "db/oracle/dbfeat_sdo.h"
#include "db/oracle/dbfeat_sdo_bind.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbinsert.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dblob_io.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbquery_raster.h"
#include "db/oracle/dbsdo_misc.h"
#include "db/oracle/dbsdo_search.h"
#include "db/oracle/dbspix_io.h"
#include "db/oracle/dbsrch_io.h"
#include "vx_codes.h"

namespace {

// Carries a stream through its life: a zero-filled record gets its non-zero start values, serves
// one statement after another, is reset after each, and is emptied at the end. Closing the stream
// is the centre of it; the small free helpers each drop one group of buffers and null the
// pointers, so the same record can be set up again. Their order matters, because some fields
// decide who owns a buffer and must be read before they are reset. A query description is
// deep-copied into the stream, and the stream's table list and where text point into that copy.
// Choosing the query kind reads the layer's flags and what the statement setup left in the record,
// and may raise the attribute flag that closing clears.
constexpr int32_t kTableSlot = 259;
constexpr int32_t kColumnSlot = 260;
constexpr int32_t kHintSlot = 1025;
constexpr uint32_t kNormalizedStorage = 0x800000;
// Unlike the other two flags, which are tested as bits of a layer's eflags, this one is compared
// with the stream's whole storage_kind value.
constexpr uint32_t kExternalStorage = 0x8000000;
constexpr uint32_t kSqlStorage = 0x4000000;
/* nil, line, simple line, area, 3D, multipart, measured, annotation, CAD, external storage:
 * a layer with none of them is a plain two-dimensional point layer */
constexpr uint32_t kNotPlainPoint = 0x086D001D;

// The minimums start at the largest 32-bit integer and the maximums at 0, so the first point
// merged by min and max replaces them: (5, 7) gives 5, 7, 5, 7. This holds for non-negative
// coordinates only. An envelope with minx above maxx is still empty.
void set_empty_envelope(ENVELOPE* e)
{
    e->minx = 2147483647;
    e->miny = 2147483647;
    e->maxx = 0;
    e->maxy = 0;
}

void set_empty_edit_envelope(double* e)
{
    e[0] = 2147483647.0;
    e[1] = 2147483647.0;
    e[2] = 0.0;
    e[3] = 0.0;
}

// Nulling the pointer lets a later close run over the same field harmlessly, since free accepts
// null. It frees one block only: what an array of pointers refers to has to be released elsewhere.
template <class T> void free_and_clear(T** p)
{
    std::free(*p);
    *p = nullptr;
}

/* The descriptors a stream holds, in the order they are initialised. */
template <class F> void each_sda(DB_STREAM* s, F&& f)
{
    // DB_stream_close does not use this list but frees the descriptors one by one, some of them
    // through helpers. A descriptor added to the record has to be added both here and there.
    DB_SDA* all[] = {&s->feature_sda,
                     &s->feature_sda2,
                     &s->envelope_sda,
                     &s->row_envelope_sda,
                     &s->search_sda,
                     &s->search_sda2,
                     &s->query_sda,
                     &s->aux_sda,
                     &s->describe_sda,
                     &s->points_only_sda,
                     &s->raster_sda,
                     &s->pixel_sda,
                     &s->conflict_tile_sda,
                     &s->row_lock_sda,
                     &s->long_raw_sda,
                     &s->feature_write.feature_lob.locator_sda,
                     &s->feature_write.feature_lob.row_id_sda};
    for (DB_SDA* sda : all)
        f(sda);
}

// Also takes a half-built copy: every pointer not yet filled is null from the calloc, and the
// construct is looked into only when it exists.
void free_queryinfo(VX_QUERYINFO* q)
{
    if (q == nullptr)
        return;
    std::free(q->columns); /* one block each (VXS_allocate_string_array) */
    std::free(q->hints);
    if (q->construct != nullptr) {
        std::free(q->construct->tables);
        std::free(q->construct->where);
        std::free(q->construct);
    }
    std::free(q->by_clause);
    std::free(q->logfile);
    std::free(q);
}

/* A malloc'd copy of a non-empty text, null for none or empty; false when memory ran out. */
bool copy_text(const char* text, char** out)
{
    *out = nullptr;
    if (text == nullptr || text[0] == '\0')
        return true;
    *out = strdup(text);
    return *out != nullptr;
}

/* count names copied into a new block of slot-wide strings. */
bool copy_names(char* const* names, int32_t count, int32_t slot, char*** out)
{
    *out = nullptr;
    if (count <= 0 || names == nullptr)
        return true;
    // The width includes the terminating zero, so a slot of 259 holds a name of at most 258
    // characters and snprintf cuts a longer one. A null name becomes an empty string, which keeps
    // the positions of the names after it.
    if (VXS_allocate_string_array(out, count, slot) != 0)
        return false;
    for (int32_t i = 0; i < count; ++i)
        std::snprintf((*out)[i], slot, "%s", names[i] != nullptr ? names[i] : "");
    return true;
}

// Deep copy, so the caller may release its description at once. The ok flag chains the steps:
// after the first failed allocation no later copy is tried, and the single exit below frees what
// was built. *out is written only on success.
int make_queryinfo_copy(const VX_QUERYINFO* src, VX_QUERYINFO** out)
{
    auto* q = static_cast<VX_QUERYINFO*>(std::calloc(1, sizeof(VX_QUERYINFO)));
    if (q == nullptr)
        return VX_OUT_OF_SVMEM;
    VXS_initialize_queryinfo(q);
    std::memcpy(q->tag, src->tag, sizeof q->tag);
    // Made even when the source has no construct, because db_stream_copy_queryinfo reads the
    // copy's construct without testing it.
    q->construct = static_cast<VX_SQL_CONSTRUCT*>(std::calloc(1, sizeof(VX_SQL_CONSTRUCT)));
    bool ok = q->construct != nullptr;
    if (ok && src->construct != nullptr) {
        // A negative count is stored as 0, so loops over the copy's tables run zero times. The
        // column count below is treated the same way.
        q->construct->num_tables = src->construct->num_tables > 0 ? src->construct->num_tables : 0;
        ok = copy_names(src->construct->tables, q->construct->num_tables, kTableSlot,
                        &q->construct->tables) &&
             copy_text(src->construct->where, &q->construct->where);
    }
    q->num_columns = src->num_columns > 0 ? src->num_columns : 0;
    ok = ok && copy_names(src->columns, q->num_columns, kColumnSlot, &q->columns);
    q->query_type = src->query_type;
    ok = ok && copy_text(src->by_clause, &q->by_clause);
    // Only the copy is changed; the caller's text keeps its case.
    if (ok && q->by_clause != nullptr)
        VXS_UpperCase(q->by_clause);
    // Hints count only when the first one is present. Otherwise num_hints keeps its initial value
    // and no block is made.
    if (ok && src->num_hints > 0 && src->hints != nullptr && src->hints[0] != nullptr) {
        q->num_hints = src->num_hints;
        ok = copy_names(src->hints, q->num_hints, kHintSlot, &q->hints);
    }
    ok = ok && copy_text(src->logfile, &q->logfile);
    q->entity_type = src->entity_type;
    if (!ok) {
        free_queryinfo(q);
        return VX_OUT_OF_SVMEM;
    }
    *out = q;
    return 0;
}

/* A failed flush of buffered row locks is kept for the stream's next call. */
void flush_row_locks(DB_STREAM* s)
{
    /* a stream set up buffered and asked for single locks later may still hold ids */
    if (s->row_lock.pending_count <= 0)
        return;
    const int rc = DB_row_lock_flush(s);
    if (rc == 0)
        return;
    db_debug("DB_stream_close: ZYL Error (%d).\n", rc);
    // The first failure wins in both places. row_lock_error is the one handed over by
    // db_stream_take_close_error; the stream's error record is filled only when it holds no
    // earlier error, so the cause of a failed statement is not overwritten.
    if (s->row_lock_error == 0)
        s->row_lock_error = rc;
    if (s->error.zyl_error == 0)
        s->error.zyl_error = rc;
}

void free_texts(DB_STREAM* s)
{
    free_and_clear(&s->plain_from_list);
    // The two lists may be one block. The comparison has to come before select_list is freed and
    // nulled, or the shared block would be freed twice.
    if (s->feature_select_list != s->select_list)
        std::free(s->feature_select_list);
    s->feature_select_list = nullptr;
    free_and_clear(&s->select_list);
    free_and_clear(&s->from_list);
    free_and_clear(&s->base_from_list);
    free_and_clear(&s->where_text);
    free_and_clear(&s->feature_where_text);
    free_and_clear(&s->fid_list_sql);
    free_and_clear(&s->blob_sql);
}

void free_column_state(DB_STREAM* s)
{
    s->num_columns = 0;
    free_and_clear(&s->column_indicators);
    free_and_clear(&s->column_lengths);
    free_and_clear(&s->column_sizes);
    free_and_clear(&s->value_buffers);
    free_and_clear(&s->value_sizes);
    free_and_clear(&s->long_raw_sizes);
    // num_long_raw bounds this loop, so it is zeroed only after the names are gone.
    if (s->long_raw_names != nullptr)
        for (int16_t k = 0; k < s->num_long_raw; ++k)
            std::free(s->long_raw_names[k]);
    free_and_clear(&s->long_raw_names);
    free_and_clear(&s->long_raw_nullable);
    free_and_clear(&s->long_raw_columns);
    free_and_clear(&s->long_raw_codes);
    free_and_clear(&s->long_raw_row_ids);
    s->num_long_raw = 0;
    // These two point into query_info and are dropped, not freed; the close frees query_info
    // itself a few steps later.
    s->tables = nullptr;
    s->query_where = nullptr;
    s->num_tables = 0;
}

// Frees the arrays and zeroes the counters together, so that no count is left describing rows
// whose buffers are gone.
void free_feature_fetch(DB_FEATURE_FETCH* f)
{
    free_and_clear(&f->fids);
    free_and_clear(&f->feature_row_order);
    free_and_clear(&f->feature_sql);
    free_and_clear(&f->feature_arrays);
    free_and_clear(&f->fid_indicators);
    free_and_clear(&f->points_indicators);
    free_and_clear(&f->points_lengths);
    free_and_clear(&f->points_buffer);
    free_and_clear(&f->anno_fetch_buffer);
    free_and_clear(&f->feature_locators);
    f->search_fid_count = 0;
    f->feature_rows = 0;
    f->feature_rows_total = 0;
    f->feature_rows_left = 0;
    f->feature_fetch_status = 0;
    f->points_row_bytes = 0;
}

void free_filters(DB_STREAM* s)
{
    // The specs are released with the filter count and the filters they were made from, so both
    // must still be set here. The filters themselves are borrowed and only forgotten.
    if (s->filter_specs != nullptr)
        VXS_free_feature_specs(s->num_filters, s->filters,
                               static_cast<QM_SEARCH_SPEC*>(s->filter_specs));
    s->filter_specs = nullptr;
    free_and_clear(&s->filter_results);
    free_and_clear(&s->filter_masks);
    s->num_filters = 0;
    s->filters = nullptr;
}

void free_raster(DB_STREAM* s)
{
    DB_STREAM_RASTER& r = s->raster;
    if (r.raster_constraint != nullptr)
        VXS_rasconstraint_free(r.raster_constraint);
    r.raster_constraint = nullptr;
    free_and_clear(&r.raster_query_sql);
    db_stream_release_raster_query(s);
    r.raster_column_owner[0] = '\0';
    r.raster_column_table[0] = '\0';
    r.raster_column[0] = '\0';
    r.raster_column_id = 0;
    // The close has already freed the pixel and conflict-tile descriptors. Leaving either flag set
    // would let the next raster call take a freed statement for a prepared one.
    r.pixel_stmt_ready = 0;
    r.conflict_tile_prepared = 0;
    db_stream_free_tile_insert(s);
    r.block_table[0] = '\0';
}

void free_row_lock(DB_STREAM* s, int32_t forget)
{
    // The flag is read before the row-lock record is handed to its reset, and the descriptor is
    // freed only if a statement was prepared on it.
    if (s->row_lock.prepared)
        db_sda_free(&s->row_lock_sda);
    db_row_lock_reset(s, forget);
}

/* The arrays of a LOB buffer are new[]'d, as the describe of LOB columns makes them. */
void reset_lob_buffer(DB_LOB_BUFFER* b)
{
    db_sda_free(&b->locator_sda);
    db_sda_free(&b->row_id_sda);
    // The row count is passed along because the locator array holds one value per row. The
    // prepared marks are cleared afterwards, as the descriptors they speak of were freed above.
    db_lob_buffer_free(b, b->rows);
    b->prepared = 0;
    b->prepared_rows = 0;
    b->update_row_count = 0;
}

/* The stream's own shape record: one it made to test filters or read shapes by fid. */
bool owns_feature(const DB_STREAM* s)
{
    // Two cases make the shape the stream's own: a selected shape that is read by fid, or no shape
    // column at all while an envelope filter needs one to test. In any other case the record
    // belongs to the caller and must not be freed.
    return (s->shape_selected && s->fetch_shape_fid) || (s->shape_column < 0 && s->envelope_filter);
}

// Has to run before the close resets the fields owns_feature reads. With shape_column already back
// at -1 and an envelope filter set, a caller's shape would pass for the stream's own and be freed.
// The pointer is dropped in either case.
void free_own_feature(DB_STREAM* s)
{
    if (owns_feature(s) && s->feature != nullptr) {
        VXS_comp_feature_free(s->feature);
        std::free(s->feature);
    }
    s->feature = nullptr;
}

// Positions go back to -1, not 0, because 0 is a valid row or column. Clearing attribute_query
// matters as well: db_stream_select_query_kind only raises it, so a value left over would change
// the kind of the next query.
void reset_query_state(DB_STREAM* s)
{
    s->num_tables = 0;
    s->table_name[0] = '\0';
    s->table_owner[0] = '\0';
    s->spatial_column[0] = '\0';
    s->fetch_shape_fid = 0;
    s->use_describe_sda = 0;
    s->long_raw_piecewise = 0;
    s->long_raw_first_int = 0;
    s->has_long_raw = 0;
    s->piece_pending = 0;
    s->piece_length = 0;
    s->piece_status = 0;
    free_and_clear(&s->piece_indicators);
    s->lob_lengths_wanted = 0;
    s->blob_stmt_versioned = 0;
    s->blob_stmt_ready = 0;
    s->blob_row = -1;
    s->blob_bound_row = -1;
    s->fetch_row_id = 0;
    s->state_bind = 0;
    s->num_buffers = 0;
    s->extra_int_column = 0;
    s->row_id_column = -1;
    s->sdo_shape_selected = 0;
    s->hidden_columns = 0;
    s->search_extra_pair = 0;
    s->search_extra_id = 0;
    s->search_row_id = 0;
    s->storage_kind = 0;
    s->search_extra_first = -1;
    s->anno_cad_column = -1;
    s->anno_text_column = -1;
    s->attribute_query = 0;
    s->feature_in_from = 0;
    s->feature_join_added = 0;
    s->search_hits = 0;
    s->shape_by_star = 0;
}

} // namespace

int DB_stream_init(DB_STREAM** out, DB_CONTEXT* ctx, const char* user_name, const char* stream_name,
                   VX_STREAM_SPEC spec)
{
    if (out == nullptr)
        return VX_INVALID_POINTER;
    // *out is set before the null test, so a caller sees null after a failed allocation.
    auto* s = static_cast<DB_STREAM*>(std::calloc(1, sizeof(DB_STREAM)));
    *out = s;
    if (s == nullptr)
        return VX_OUT_OF_SVMEM;
    // Only the pointer is kept, so the text must outlive the stream. The stream name is copied
    // instead, cut to 15 characters.
    s->user_name = user_name;
    std::snprintf(s->stream_name, sizeof s->stream_name, "%s",
                  stream_name != nullptr ? stream_name : "");
    s->dbms_release = ctx != nullptr ? ctx->release : 0;
    // From here on come the fields whose start value is not the zero that calloc gave, mostly
    // indexes where 0 would name a real row, column or table.
    s->query_kind = DB_QUERY_KIND_NONE;
    s->spatial_table_index = -1;
    s->shape_column = -1;
    s->feature_write.measure_indicator = -1;
    s->row_id_column = -1;
    s->anno_cad_column = -1;
    s->anno_text_column = -1;
    s->search_extra_first = -1;
    s->blob_row = -1;
    s->blob_bound_row = -1;
    s->attr_buffer_size = -1;
    s->feature_fetch.first_fid = -1;
    s->feature_fetch.features_first = 1;
    s->fid_list_position = -1;
    s->raster.raster_band_id = -1;
    set_empty_edit_envelope(s->edit_envelope);
    set_empty_envelope(&s->search_envelope);
    db_sdo_stream_init(s);
    for (int32_t& v : s->feature_write.batch_envelope)
        v = 0;
    s->feature_write.batch_envelope[0] = 2147483647;
    s->feature_write.batch_envelope[1] = 2147483647;
    s->spec = spec;
    // A limit on the top end only: 1000 becomes 250, while 100, 0 or a negative size stays as
    // given.
    if (s->spec.max_array_size > DB_STREAM_MAX_ARRAY_SIZE)
        s->spec.max_array_size = DB_STREAM_MAX_ARRAY_SIZE;
    each_sda(s, [ctx](DB_SDA* sda) { db_sda_init(ctx, sda); });
    s->context = ctx;
    return 0;
}

// Resets the record for the next statement and returns 0 for any non-null stream; a failed flush
// of row locks is left in the record. release_filters also drops the filters and is passed on as
// the row locks' forget flag; free_all matters to the attribute array and, together with
// release_filters, to the grid cells. The user name, context, spec and insert column names
// survive.
int DB_stream_close(DB_STREAM* s, int32_t release_filters, int32_t free_all)
{
    if (s == nullptr)
        return VX_INVALID_POINTER;
    // Comes first because the flush still needs the row-lock statement and the stream's settings,
    // which the steps below take away.
    flush_row_locks(s);
    db_feature_array_free(s); /* a batch still running ahead is settled first */
    s->update_pending = 0;
    s->operation_mode = 0;
    db_free_attr_array(s, free_all);
    db_free_feature_fetch_buffers(s, 1); /* its own shape too, before free_own_feature */
    free_feature_fetch(&s->feature_fetch);
    s->feature_table[0] = '\0';
    // Must stay ahead of the resets of shape_column, shape_selected, fetch_shape_fid and
    // envelope_filter, which together tell whether the shape is the stream's or the caller's.
    free_own_feature(s);
    db_sda_free(&s->feature_sda);
    db_sda_free(&s->feature_sda2);
    db_sda_free(&s->envelope_sda);
    db_sda_free(&s->row_envelope_sda);
    free_and_clear(&s->row_envelope_text);
    s->shape_column = -1;
    s->shape_selected = 0;
    s->refetch_features = 0;
    s->feature_update_prepared = 0;
    s->feature_insert_prepared = 0;
    s->feature_scan = 0;
    s->versioned_parts = 0;
    s->fid_list_position = -1;
    db_sda_free(&s->points_only_sda);
    db_insert_free(s);
    s->insert_array_size = 0;
    db_sda_free(&s->query_sda);
    db_sda_free(&s->aux_sda);
    db_sda_free(&s->describe_sda);
    db_sda_free(&s->long_raw_sda);
    db_lob_columns_free(&s->lob_columns);
    free_texts(s);
    free_column_state(s);
    free_and_clear(&s->column_defs);
    reset_lob_buffer(&s->feature_write.feature_lob);
    s->feature_write.feature_lob_rows = 0;
    // The borrowed tables and query_where were nulled by free_column_state above, so nothing in
    // the stream still points into the copy.
    if (s->query_info != nullptr)
        free_queryinfo(s->query_info);
    s->query_info = nullptr;
    reset_query_state(s);
    db_sda_free(&s->search_sda);
    db_sda_free(&s->search_sda2);
    db_free_search(s);
    db_sdo_stream_close(s);
    s->envelope_filter = 0;
    set_empty_envelope(&s->search_envelope);
    s->query_kind = DB_QUERY_KIND_NONE;
    // Without this flag the filters and their specs stay for another run of the query. The cached
    // grid cells need both flags, so a close that releases only the filters keeps them and just
    // restarts the counter.
    if (release_filters) {
        free_filters(s);
        if (free_all) {
            free_and_clear(&s->grid_cells);
            s->grid_cell_count = 0;
        }
        s->grid_counter = 0;
    }
    s->array_insert_active = 0;
    s->layer = nullptr;
    s->array_flushed = 0;
    s->auto_log = 0;
    s->auto_log_fdes = 0;
    std::memset(&s->auto_logfile, 0, sizeof s->auto_logfile);
    free_row_lock(s, release_filters);
    db_sqltype_free_binds(s);
    set_empty_edit_envelope(s->edit_envelope);
    db_sda_free(&s->raster_sda);
    db_sda_free(&s->pixel_sda);
    db_sda_free(&s->conflict_tile_sda);
    free_raster(s);
    db_free_spix_arrays(s);
    db_sqltype_free_objects(s);
    db_sdo_free_insert_buffers(s);
    return 0;
}

// The close keeps what serves more than one statement: the normalized-layer state, the
// state-update record and the insert column names. They are released here. The record's own memory
// is left to the caller.
int DB_stream_free(DB_STREAM* s)
{
    if (s == nullptr)
        return VX_INVALID_POINTER;
    DB_stream_close(s, 1, 1);
    db_sdo_release(s);
    db_stream_release_state_update(s);
    std::free(s->insert_column_names);
    s->insert_column_names = nullptr;
    return 0;
}

int db_stream_take_close_error(DB_STREAM* s)
{
    const int rc = s->row_lock_error;
    // Cleared on reading, so one failed flush is reported once. The copy in the stream's error
    // record is not touched.
    s->row_lock_error = 0;
    return rc;
}

int DB_stream_set_operation_mode(DB_STREAM* s, int32_t mode)
{
    if (s == nullptr)
        return VX_INVALID_POINTER;
    // A mode out of range leaves the present one in place. DB_stream_close puts the mode back to
    // 0, so it has to be set again after each close.
    if (mode < 0 || mode > 3)
        return VX_INVALID_PARAM_VALUE;
    s->operation_mode = mode;
    return 0;
}

int DB_stream_set_layer(DB_STREAM* s, const char* table, const char* spatial_column)
{
    if (s == nullptr || table == nullptr || spatial_column == nullptr)
        return VX_INVALID_POINTER;
    LAYER* layer = nullptr;
    // The lookup fills a local pointer, and the stream's layer changes only on success. The entry
    // is borrowed, and the next close sets the stream's layer back to null.
    const int rc =
        DB_layer_get_info_by_table_name(s->context, s, table, spatial_column, nullptr, &layer);
    if (rc != 0)
        return rc;
    s->layer = layer;
    // The name is taken from the layer entry, not from the argument, and is copied into the
    // stream's fixed field, which holds at most 31 characters.
    std::snprintf(s->spatial_column, sizeof s->spatial_column, "%s", layer->spatial_column);
    return 0;
}

int DB_stream_get_rastercolumn_id(DB_STREAM* s, int32_t* id)
{
    if (s == nullptr || id == nullptr)
        return VX_INVALID_POINTER;
    *id = s->raster.raster_column_id;
    return 0;
}

int DB_stream_set_rastercolumn_id(DB_STREAM* s, int32_t id)
{
    if (s == nullptr)
        return VX_INVALID_POINTER;
    // Stored without a check. It lasts until the next close, which sets it to 0.
    s->raster.raster_column_id = id;
    return 0;
}

LAYER* DB_stream_get_layer(const DB_STREAM* s)
{
    return s != nullptr ? s->layer : nullptr;
}

VX_ERROR* DB_stream_get_error(DB_STREAM* s)
{
    // Points into the stream record, so it is valid only as long as the record, and later calls
    // may change what it shows.
    return s != nullptr ? &s->error : nullptr;
}

int32_t DB_stream_get_feature_array_rows(const DB_STREAM* s)
{
    if (s == nullptr)
        return 0;
    /* a layer whose objects are a column of the business table writes them with its rows:
     * the business batch is the feature batch */
    if (s->feature_write.capacity == 0 && s->layer != nullptr &&
        db_layer_storage_kind(s->layer->eflags) == DB_STORAGE_EXTERNAL)
        return s->insert_batch_rows;
    // With feature capacity 0 on an external layer and a business batch of 250 rows the answer is
    // 250; on another kind of layer the same stream answers 0.
    return s->feature_write.capacity;
}

// With a default of 100, a stream whose spec says 100 gets insert batches of 250, while one that
// asked for 50 keeps 50. A client that asks for exactly the default cannot be told apart and is
// widened too. Only insert_array_size changes, not the spec, and a close sets it back to 0.
void DB_stream_widen_default_insert_batches(DB_STREAM* s, int32_t default_rows)
{
    /* a client that chose no array size of its own gets the largest batches */
    if (s != nullptr && default_rows > 0 && s->spec.max_array_size == default_rows &&
        VXS_lever_off("wide_batches") == 0)
        s->insert_array_size = DB_STREAM_MAX_ARRAY_SIZE;
}

const char* DB_stream_get_update_where(const DB_STREAM* s)
{
    // The stream owns this text and frees it at close, so a caller that needs it longer must copy
    // it.
    return s != nullptr ? s->where_text : nullptr;
}

const char* DB_stream_get_user_name(const DB_STREAM* s)
{
    return s != nullptr ? s->user_name : nullptr;
}

int32_t DB_stream_get_no_area_autolock(const DB_STREAM* s)
{
    // The && binds tighter than the conditional, so a null stream gives 0 and any non-zero setting
    // gives exactly 1.
    return s != nullptr && s->no_autolock ? 1 : 0;
}

const REGISTRATION* DB_stream_get_row_lock_registration(const DB_STREAM* s)
{
    // Not null for any existing stream, even one without row locking, so a non-null result does
    // not show that a registration was set.
    return s != nullptr ? &s->row_lock.registration : nullptr;
}

int DB_initialize_new_thread(void)
{
    return 0; /* nothing of the library is kept per thread */
}

int32_t db_stream_get_next_fid(DB_STREAM* s, int32_t count)
{
    DB_CONTEXT* ctx = s->context;
    // -1 stands for no connection context, no callback or no current layer. The stream itself is
    // not tested and must not be null.
    if (ctx == nullptr || ctx->callbacks.layer_get_fid_range == nullptr || s->layer == nullptr)
        return -1;
    return ctx->callbacks.layer_get_fid_range(ctx->callbacks.server_connection, s->layer->layer_id,
                                              count);
}

int db_stream_copy_queryinfo(DB_STREAM* s, const VX_QUERYINFO* queryinfo)
{
    if (queryinfo == nullptr)
        return VX_QUERYINFO_NOT_INIT;
    VX_QUERYINFO* copy = nullptr;
    // The new copy is complete before the old one is freed. A failure therefore leaves the former
    // query and its borrowed pointers usable, and passing the stream's own query_info works too.
    const int rc = make_queryinfo_copy(queryinfo, &copy);
    if (rc != 0)
        return rc;
    free_queryinfo(s->query_info);
    s->query_info = copy;
    // Refreshed at once, since the former values pointed into the copy just freed.
    s->num_tables = copy->construct->num_tables;
    s->tables = copy->construct->tables;
    s->query_where = copy->construct->where;
    return 0;
}

// Example: a LOB layer with lines, an envelope filter, no feature scan and three selected columns
// including the shape raises attribute_query and gets kind 4; with the shape alone it gets 3. The
// storage kind, shape and filter fields must be set before the call.
int32_t db_stream_select_query_kind(DB_STREAM* s)
{
    const uint32_t eflags = s->layer != nullptr ? s->layer->eflags : 0;
    /* a query of a binary or SQL-kind object layer that reads columns of its rows besides the
     * shape (the caller's entries, or a star): the search statement carries them (kinds 4 and
     * 7), as in the first library, one statement for all the rows instead of a fid-list query
     * per batch of candidates (a round trip each, that read the feature rows again) */
    const int32_t columns = s->query_info != nullptr ? s->query_info->num_columns : s->num_columns;
    // More than one column means something besides the shape was asked for. The count comes from
    // the query description if there is one, else from the stream.
    if (s->shape_selected && (columns > 1 || s->shape_by_star) &&
        (s->storage_kind == DB_STORAGE_LONG_RAW || s->storage_kind == DB_STORAGE_LOB ||
         (s->storage_kind == DB_STORAGE_SQL && VXS_lever_off("object_row_kind") == 0)))
        s->attribute_query = 1;
    int32_t kind;
    // Tested first, so a normalized layer gets kind 5 whether or not an envelope filter is set.
    if ((eflags & kNormalizedStorage) != 0) {
        /* its shapes are assembled from its geometry rows, by fid list or in its search */
        kind = 5;
    } else if (s->envelope_filter) {
        // The || is evaluated before the conditional: a feature scan or the lack of an attribute
        // query gives 3, and only an attribute query without a scan gives 4.
        kind = s->feature_scan || s->attribute_query <= 0 ? 3 : 4;
        // Plain point layers move to 6 or 7, this time without regard to feature_scan. The fetch
        // counters are zeroed so that no rows or fids of an earlier batch seem to be waiting.
        if ((eflags & kNotPlainPoint) == 0) {
            kind = s->attribute_query <= 0 ? 6 : 7;
            s->feature_fetch.feature_rows = 0;
            s->feature_fetch.search_fid_count = 0;
        }
        // The plain-point mask does not contain the SQL storage bit, so such a layer may just have
        // been given 6 or 7. This folds 7 back to 4 and 6 back to 3.
        if ((eflags & kSqlStorage) != 0)
            kind = kind == 4 || kind == 7 ? 4 : 3;
    } else if (!s->shape_selected || s->feature_scan ||
               static_cast<uint32_t>(s->storage_kind) == kExternalStorage) {
        // Without an envelope filter, 5 covers queries that select no shape, scan the features or
        // read external storage. It is also the value of DB_QUERY_KIND_NONE, so the kind alone
        // does not show that a query is set up.
        kind = 5;
    } else {
        kind = 2;
    }
    s->query_kind = kind;
    return kind;
}
