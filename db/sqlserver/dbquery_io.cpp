/*
 * db/sqlserver/dbquery_io.cpp
 *    Query execution and the fetch of rows on a database stream.
 *
 * INTERFACE ROUTINES
 *    DB_stream_prepare_sql, DB_stream_describe_sql, DB_stream_execute_query,
 *    DB_stream_fetch_row, DB_stream_get_blob_segment,
 *    DB_reset_search_query, db_stream_query_state, db_stream_free_query_state,
 *    db_stream_prepare_layer_statement
 */
#include "db/sqlserver/dbquery_io.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "common/comp_ftr.h"
#include "common/spatial_test.h"
#include "db/common/dbcolumn_read.h"
#include "db/common/dbsqlform.h"
#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbcolumn.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dblayer_cache.h"
#include "db/sqlserver/dblayer_io.h"
#include "db/common/dblogopen_io.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbquery_layer.h"
#include "db/sqlserver/dbrowlock_io.h"
#include "db/sqlserver/dbspix_io.h"
#include "db/sqlserver/dbstream.h"
#include "db/sqlserver/dbtrans_io.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

/* The feature columns a statement carries: fid, number of points, entity, points (then the
 * annotation text on an annotation layer) and the stored envelope. */
constexpr int32_t kFeatureColumns = 4;
constexpr int32_t kFeatureEnvelopeColumns = 4;
constexpr int32_t kLogOfRegisteredTable = 2; /* else the logfile holds feature ids (4) */

DbCursor** cursor_slot(DB_STREAM* stream, int32_t slot)
{
    return &stream->cursors[slot];
}

void free_description(DB_QUERY_STATE* q)
{
    std::free(q->defs);
    std::free(q->widths);
    std::free(q->dbms_types);
    q->defs = nullptr;
    q->widths = nullptr;
    q->dbms_types = nullptr;
    q->described_count = 0;
    q->column_count = 0;
    q->shape_column = -1;
    q->raster_column = -1;
}

void free_own_feature(DB_QUERY_STATE* q)
{
    if (q->own_feature != nullptr) {
        VXS_comp_feature_free(q->own_feature);
        QmShapeFree(q->own_feature);
        q->own_feature = nullptr;
    }
}

/* A new cursor in the slot, or the slot's cursor reset. */
int fresh_cursor(DB_STREAM* stream, int32_t slot, DbCursor** out)
{
    DbCursor** c = cursor_slot(stream, slot);
    if (*c == nullptr) {
        *c = new (std::nothrow) DbCursor();
        if (*c == nullptr)
            return VX_OUT_OF_SVMEM;
    } else {
        (*c)->m_Reset();
    }
    *out = *c;
    return 0;
}

/* Takes the description of the query cursor. */
int take_description(DB_STREAM* stream, DB_QUERY_STATE* q)
{
    free_description(q);
    DbCursor* c = *cursor_slot(stream, DB_STREAM_QUERY_CURSOR);
    if (c == nullptr)
        return VX_NOT_A_SELECT;
    return c->m_GetColumnInfo(&q->described_count, &q->defs, &q->widths, &q->dbms_types);
}

void reset_execution(DB_QUERY_STATE* q)
{
    q->executed = 0;
    q->level = 0;
    q->level_executed = 0;
}

int32_t rows_per_fetch(const DB_STREAM* stream, const DB_QUERY_STATE* q, int16_t columns)
{
    const int16_t n = columns < q->described_count ? columns : q->described_count;
    return db_array_fetch_rows(q->widths, q->dbms_types, n, stream->spec.attribute_bytes,
                               stream->spec.max_array_size);
}

/* ---- reading values ---- */

/* One column (1-based cursor column) into the caller's storage by its type. grid: a binary
 * value is not read (its length becomes -1). A shape column's value is the row's fid. */
int read_column(DbCursor* c, int32_t column, const VX_COLUMN_DEF& def, bool grid, void* value,
                int16_t* indicator, int32_t* fid, bool* fid_null)
{
    int32_t ind = DBSTATUS_S_OK;
    if (!db_read_plain_column(c, column, def, value, &ind)) {
        switch (def.zyl_type) {
        case VX_BLOB_TYPE: {
            auto* blob = static_cast<VX_BLOB_INFO*>(value);
            if (grid) {
                blob->blob_length = -1; /* read by segments from the search cursor */
                int32_t probe = 0;
                c->m_GetBlob(column, 0, &ind, &probe, nullptr);
                break;
            }
            const int32_t size = def.size > 0 ? def.size : DB_BLOB_FIRST_SEGMENT;
            int32_t length = 0;
            const int rc = c->m_GetBlob(column, size, &ind, &length, blob->blob_buffer);
            if (rc != 0)
                return rc;
            blob->blob_length = length;
            if (ind == DBSTATUS_S_OK && length == 0)
                ind = DBSTATUS_S_ISNULL; /* an empty value is reported as NULL */
            break;
        }
        case VX_DATE_TYPE: {
            DBTIMESTAMP ts{};
            c->m_GetDate(column, &ind, &ts);
            if (ind == DBSTATUS_S_OK)
                db_timestamp_to_tm(&ts, static_cast<struct tm*>(value));
            break;
        }
        case VX_SHAPE_TYPE: {
            int32_t id = 0;
            c->m_GetInt(column, &ind, &id);
            *fid = ind == DBSTATUS_S_OK ? id : 0;
            *fid_null = ind != DBSTATUS_S_OK;
            break;
        }
        default:
            db_debug(grid ? "db_extract_attr_columns() Error in converting type = %d\n"
                          : "db_fetch_attr_row() Error in converting type = %d\n",
                     def.zyl_type);
            return VX_ATTR_CONVERSION_ERROR;
        }
    }
    *indicator = ind == DBSTATUS_S_OK ? 2 : 1;
    return 0;
}

/* The visible columns of the current row of cursor c. */
int read_columns(DB_QUERY_STATE* q, DbCursor* c, bool grid, void** values, int16_t* indicators,
                 int32_t* fid, bool* fid_null)
{
    for (int16_t i = 0; i < q->column_count; ++i) {
        const int rc = read_column(c, i + 1, q->defs[i], grid, values[i], &indicators[i], fid,
                                   fid_null);
        if (rc != 0)
            return rc;
    }
    return 0;
}

/* ---- the shape test ---- */

int map_test(int32_t rc)
{
    return rc == -999 ? VX_OUT_OF_SVMEM : rc;
}

SPATIAL_FILTER_SET filter_set(DB_STREAM* stream)
{
    return SPATIAL_FILTER_SET{stream->num_filters, stream->filters, stream->calc_masks,
                              static_cast<QM_SEARCH_SPEC*>(stream->feature_specs)};
}

/* The index row's envelope against the filters: 1 passes, 0 fails, or an error. */
int envelope_passes(DB_STREAM* stream, int32_t fid, const ENVELOPE& e)
{
    if (stream->num_filters <= 0)
        return 1;
    const SPATIAL_FILTER_SET set = filter_set(stream);
    FEATURE_ENVELOPE candidate{};
    candidate.fid = static_cast<uint32_t>(fid);
    candidate.envelope = e;
    std::memset(stream->filter_results[0], 0, sizeof(int32_t) * stream->num_filters);
    int32_t passed = 0;
    uint32_t id = 0;
    const int32_t rc =
        VXS_test_envelopes(1, &candidate, &set, stream->filter_results, &passed, &id);
    if (rc != 0)
        return map_test(rc);
    return passed == 1 ? 1 : 0;
}

/* The read shape against the filters after its envelope passed: 1, 0, or an error. The
 * geometry is decoded only when a filter needs it. */
int shape_passes(DB_STREAM* stream, FEATURE_STRUCT* shape, const ENVELOPE& e)
{
    if (stream->num_filters <= 0)
        return 1;
    const SPATIAL_FILTER_SET set = filter_set(stream);
    int32_t passed = 0;
    uint32_t id = 0;
    const int32_t rc =
        VXS_test_features(1, shape, &e, 1, &set, stream->filter_results, &passed, &id);
    if (rc != 0)
        return map_test(rc) == VX_OUT_OF_SVMEM ? VX_OUT_OF_SVMEM : 0;
    return passed == 1 ? 1 : 0;
}

void keep_masks(DB_STREAM* stream, DB_QUERY_STATE* q, bool passed)
{
    if (q->last_masks == nullptr || stream->num_filters <= 0)
        return;
    const size_t bytes = sizeof(int32_t) * stream->num_filters;
    if (passed && stream->filter_results != nullptr)
        std::memcpy(q->last_masks, stream->filter_results[0], bytes);
    else
        std::memset(q->last_masks, 0, bytes);
}

/* The per-row results, prepared filters and the kept masks for the stream's filters as they
 * are now (the filters may have been set again since the execution). 0 or -12, -119. */
int filter_state(DB_STREAM* stream, DB_QUERY_STATE* q)
{
    if (stream->num_filters <= 0)
        return 0;
    const int rc = db_stream_alloc_filter_tests(stream);
    if (rc != 0)
        return rc;
    if (q->last_masks == nullptr || q->mask_count != stream->num_filters) {
        std::free(q->last_masks);
        q->mask_count = 0;
        q->last_masks = static_cast<int32_t*>(
            std::calloc(static_cast<size_t>(stream->num_filters), sizeof(int32_t)));
        if (q->last_masks == nullptr)
            return VX_OUT_OF_SVMEM;
        q->mask_count = stream->num_filters;
    }
    return 0;
}

void hand_out_masks(const DB_STREAM* stream, const DB_QUERY_STATE* q, int32_t* masks)
{
    if (masks == nullptr || stream->num_filters <= 0)
        return;
    const size_t bytes = sizeof(int32_t) * stream->num_filters;
    if (q->last_masks != nullptr)
        std::memcpy(masks, q->last_masks, bytes);
    else
        std::memset(masks, 0, bytes);
}

/* The stored envelope of a row's feature (layer units in columns first to first + 3) in
 * system units; false when the row has none to read. */
bool stored_envelope(DB_STREAM* stream, DbCursor* c, int32_t first, ENVELOPE* out)
{
    const LAYER* layer = stream->current_layer;
    if (layer == nullptr || layer->coordref == nullptr || first + 3 > c->column_count())
        return false;
    double v[4];
    for (int32_t k = 0; k < 4; ++k) {
        int32_t ind = DBSTATUS_S_OK;
        c->m_GetDouble(first + k, &ind, &v[k]);
        if (ind != DBSTATUS_S_OK)
            return false;
    }
    /* rounded as the writer's conversion to layer units is undone, whatever the geometry
     * library's truncation switch says */
    const COORDREF* cr = layer->coordref;
    return QmsValueToSystem(cr->falsex, cr->xyunits, v[0], &out->minx) == 0 &&
           QmsValueToSystem(cr->falsey, cr->xyunits, v[1], &out->miny) == 0 &&
           QmsValueToSystem(cr->falsex, cr->xyunits, v[2], &out->maxx) == 0 &&
           QmsValueToSystem(cr->falsey, cr->xyunits, v[3], &out->maxy) == 0;
}

/* Whether a row read with the feature columns from first may carry a shape that passes the
 * filters: its stored envelope is tested before its points are read. 1, 0, or an error. */
int stored_envelope_passes(DB_STREAM* stream, DbCursor* c, int32_t first, int32_t fid,
                           bool annotation)
{
    ENVELOPE e{};
    if (stream->num_filters <= 0 ||
        !stored_envelope(stream, c, first + kFeatureColumns + (annotation ? 1 : 0), &e))
        return 1; /* nothing to test here: the shape test decides */
    return envelope_passes(stream, fid, e);
}

/* ---- the grid search ---- */

int32_t base_search_kind(const DB_QUERY_STATE* q)
{
    return q->attribute_part || q->search.rows_of_business ? 4 : 3;
}

/* The layer's extent in system units; empty when it has none or it does not convert. */
ENVELOPE layer_extent(const LAYER* layer)
{
    const VX_ENVELOPE& e = layer->envelope;
    int32_t v[4];
    if (e.minx >= e.maxx || e.miny >= e.maxy ||
        db_spix_envelope(layer->coordref, e.minx, e.miny, e.maxx, e.maxy, v) != 0)
        return ENVELOPE{0, 0, 0, 0};
    return ENVELOPE{v[0], v[1], v[2], v[3]};
}

int build_search_statement(DB_STREAM* stream, DB_QUERY_STATE* q)
{
    const LAYER* layer = stream->current_layer;
    q->search.kind = db_search_form_kind(base_search_kind(q), layer->eflags,
                                         q->point_form_off != 0, layer->base_layer_id);
    if (q->search.kind == 7 && q->search.attributes.empty() && layer->base_layer_id <= 0 &&
        !q->search.rows_of_business)
        q->search.kind = 6;
    q->search.annotation = (layer->eflags & VX_EFLAG_ANNO) != 0 && q->shape_column >= 0;
    q->search.form = db_search_choose_form(q->search.kind, q->cells, stream->search_envelope,
                                           layer_extent(layer), stream->num_tables > 1);
    q->search_text = db_search_statement(q->search);
    db_debug("SQL: << %s >> \n", q->search_text.c_str());
    return 0;
}

/* The search cursor keeps PostgreSQL's fast-start cursor planning on purpose: the index rows of
 * a small window are estimated at a handful, so every planning picks the nested loop, and for a
 * large window of points planning for all rows trades the merge join for a hash join behind a
 * DISTINCT that spills, which reads slower. */
int prepare_search(DB_STREAM* stream, DB_QUERY_STATE* q)
{
    static const DB_PARAM_TYPE kInt = {VX_INTEGER_TYPE, 0};
    static const DB_PARAM_TYPE kTypes[DB_SEARCH_MAX_PARAMETERS] = {kInt, kInt, kInt, kInt, kInt,
                                                                  kInt, kInt, kInt, kInt, kInt};
    DbCursor* c = nullptr;
    int rc = fresh_cursor(stream, DB_STREAM_SEARCH_CURSOR, &c);
    if (rc == 0)
        rc = c->m_Open(stream->context, stream, DB_CURSOR_DEFAULT);
    if (rc == 0)
        rc = c->m_PrepareWithParams(stream->context, stream, q->search_text.c_str(),
                                    db_search_parameter_count(q->search.form), kTypes);
    if (rc == 0)
        c->m_ReadAhead(); /* read to its end (or closed) by the fetch, which writes nothing */
    return rc;
}

bool point_search(const DB_QUERY_STATE* q)
{
    return q->search.kind == 6 || q->search.kind == 7;
}

/* Starts the search at its first level: storage checked, cells computed, statement built and
 * prepared; a point form that does not prepare (-38) is replaced by the plain form for good. */
int start_grid_search(DB_STREAM* stream, DB_QUERY_STATE* q)
{
    LAYER* layer = stream->current_layer;
    if (layer == nullptr)
        return VX_LAYER_SPEC_REQUIRED;
    if ((layer->eflags & DB_STORAGE_BINARY) == 0) {
        db_debug("Invalid layer storage type.");
        return VX_INVALID_STORAGE_TYPE;
    }
    int32_t grid[3];
    int rc = db_stream_make_search_parts(stream);
    if (rc == 0)
        rc = db_spix_grid_sizes(layer, grid);
    if (rc == 0)
        rc = db_grid_search_cells(stream->search_envelope, grid, &q->cells);
    if (rc != 0)
        return rc;
    if (q->column_count > 1 || (q->column_count == 1 && q->shape_column != 0) || q->hidden_rowid)
        q->attribute_part = 1; /* the business table's columns are read */
    rc = build_search_statement(stream, q);
    if (rc == 0)
        rc = prepare_search(stream, q);
    if (db_prepare_retry_code(rc) && point_search(q) && !q->point_form_off) {
        q->point_form_off = 1;
        rc = build_search_statement(stream, q);
        if (rc == 0)
            rc = prepare_search(stream, q);
    }
    if (rc != 0)
        return rc;
    q->level = 0;
    q->level_executed = 0;
    q->grid_rows = q->attribute_part
                       ? rows_per_fetch(stream, q, q->column_count)
                       : (stream->spec.max_array_size > 0 ? stream->spec.max_array_size : 1);
    return 0;
}

/* What a level's rows are counted under on a session, whichever form the window takes: the
 * index table and level with the tables and condition that decide which of them come. */
std::string window_key(const DB_QUERY_STATE* q)
{
    return q->search.spix_table + " " + std::to_string(q->level) + " " +
           std::to_string(q->search.kind) + " " + q->search.from_tables + " " + q->search.where;
}

double window_area(const ENVELOPE& w)
{
    return (static_cast<double>(w.maxx) - w.minx + 1) * (static_cast<double>(w.maxy) - w.miny + 1);
}

/* The next row of the search, across levels: 0, -4 after the last level, or a failure. */
int next_search_row(DB_STREAM* stream, DB_QUERY_STATE* q)
{
    DbCursor* c = *cursor_slot(stream, DB_STREAM_SEARCH_CURSOR);
    for (;;) {
        int rc;
        if (!q->level_executed) {
            int32_t p[DB_SEARCH_MAX_PARAMETERS];
            db_search_parameters(q->cells, q->level, stream->search_envelope, p);
            rc = 0;
            for (int32_t k = 0; rc == 0 && k < db_search_parameter_count(q->search.form); ++k)
                rc = c->m_SetInt(k + 1, DBSTATUS_S_OK, p[k]);
            if (rc == 0) {
                c->m_SetWindow(window_key(q), window_area(stream->search_envelope));
                rc = c->m_ExecuteArray(q->grid_rows);
            }
            q->level_executed = 1;
        } else {
            rc = c->m_Fetch();
        }
        if (rc != VX_STREAM_FINISHED)
            return rc;
        c->m_CloseRowset();
        if (++q->level >= q->cells.levels)
            return VX_STREAM_FINISHED;
        q->level_executed = 0;
    }
}

/* The point of a point layer's index row as the row's shape. */
int point_shape(DB_STREAM* stream, FEATURE_STRUCT* shape, int32_t fid, int32_t x, int32_t y)
{
    const int32_t eflags = static_cast<int32_t>(stream->current_layer->eflags);
    int32_t rc = VXS_comp_feature_alloc(shape, 1, eflags, 1);
    if (rc != 0)
        return rc == -999 ? VX_OUT_OF_SVMEM : rc;
    shape->fid = fid;
    shape->numofpts = 1;
    shape->entity = QM_ENTITY_POINT;
    shape->points[0].x = x;
    shape->points[0].y = y;
    shape->envelope = ENVELOPE{x, y, x, y};
    rc = VXS_feature_compress(shape, eflags);
    return rc == -999 ? VX_OUT_OF_SVMEM : rc;
}

/* One row of the grid search that passes the filters. */
int fetch_search_row(DB_STREAM* stream, DB_QUERY_STATE* q, void** values, int16_t* indicators,
                     int32_t* row_id)
{
    DbCursor* c = *cursor_slot(stream, DB_STREAM_SEARCH_CURSOR);
    /* kinds 4 and 7 deliver the query's columns first, unless they join the business table
     * only to keep to its rows (a layer on a base layer) */
    const bool attributes = (q->search.kind == 4 || q->search.kind == 7) &&
                            !q->search.attributes.empty();
    const int32_t user = attributes ? q->column_count + q->hidden_rowid + q->hidden_shape : 0;
    for (;;) {
        int rc = next_search_row(stream, q);
        if (rc != 0)
            return rc;
        int32_t fid = 0;
        ENVELOPE e{};
        int32_t feature_first = 0;
        if (point_search(q)) {
            c->m_GetInt(user + 1, nullptr, &fid);
            c->m_GetInt(user + 2, nullptr, &e.maxx);
            c->m_GetInt(user + 3, nullptr, &e.maxy);
            e.minx = e.maxx;
            e.miny = e.maxy;
        } else {
            c->m_GetInt(user + 1, nullptr, &e.minx);
            c->m_GetInt(user + 2, nullptr, &e.miny);
            c->m_GetInt(user + 3, nullptr, &e.maxx);
            c->m_GetInt(user + 4, nullptr, &e.maxy);
            feature_first = user + 5;
            c->m_GetInt(feature_first, nullptr, &fid);
        }
        *row_id = fid;
        rc = envelope_passes(stream, fid, e);
        if (rc < 0)
            return rc;
        if (rc == 0)
            continue;
        FEATURE_STRUCT* shape = q->current;
        int16_t shape_ind = 2;
        if (point_search(q)) {
            rc = point_shape(stream, shape, fid, e.maxx, e.maxy);
        } else {
            rc = db_stream_read_shape_columns(stream, c, feature_first, shape, &shape_ind);
            shape->envelope = e;
        }
        if (rc != 0)
            return rc;
        rc = shape_passes(stream, shape, e);
        if (rc < 0)
            return rc;
        keep_masks(stream, q, rc == 1);
        if (rc == 0)
            continue;
        if (user > 0) {
            int32_t ignored = 0;
            bool ignored_null = false;
            rc = read_columns(q, c, true, values, indicators, &ignored, &ignored_null);
            if (rc != 0)
                return rc;
        }
        if (q->shape_column >= 0)
            indicators[q->shape_column] = shape_ind;
        return 0;
    }
}

/* ---- shapes alone, read from the feature table ---- */

/* The layer's shape buffer holds at least 8 bytes per row of the array size: 0, else -57. */
int check_shape_buffer(DB_STREAM* stream)
{
    const LAYER* layer = stream->current_layer;
    const int64_t size = layer->optimal_array_size > 0 ? layer->optimal_array_size
                                                       : stream->spec.shape_point_bytes;
    const int64_t rows = stream->spec.max_array_size > 0 ? stream->spec.max_array_size : 1;
    return size < 8 * rows ? VX_INVALID_SHAPE_BUFFER_SIZE : 0;
}

int start_shape_read(DB_STREAM* stream, DB_QUERY_STATE* q)
{
    const LAYER* layer = stream->current_layer;
    char feature[200];
    db_feature_table_name(stream->context, stream, layer->layer_id, feature);
    std::string text = "SELECT F_.fid,F_.numofpts,F_.entity,F_.points";
    if ((layer->eflags & VX_EFLAG_ANNO) != 0)
        text += ", F_.anno_text";
    text += std::string(",F_.eminx,F_.eminy,F_.emaxx,F_.emaxy FROM ") + feature + " F_";
    DbCursor* c = nullptr;
    int rc = fresh_cursor(stream, DB_STREAM_SEARCH_CURSOR, &c);
    if (rc == 0)
        rc = c->m_Parse(stream->context, stream, text.c_str(), DB_CURSOR_DEFAULT);
    if (rc == 0)
        c->m_ReadAhead();
    q->shape_read_started = 1;
    return rc == 0 ? c->m_ExecuteArray(stream->spec.max_array_size > 0
                                           ? stream->spec.max_array_size
                                           : 1)
                   : rc;
}

int fetch_shape_row(DB_STREAM* stream, DB_QUERY_STATE* q, int16_t* indicators, int32_t* row_id)
{
    for (;;) {
        const int rc = q->shape_read_started
                           ? (*cursor_slot(stream, DB_STREAM_SEARCH_CURSOR))->m_Fetch()
                           : start_shape_read(stream, q);
        if (rc != 0)
            return rc;
        DbCursor* c = *cursor_slot(stream, DB_STREAM_SEARCH_CURSOR);
        int32_t fid = 0;
        c->m_GetInt(1, nullptr, &fid);
        const bool annotation = (stream->current_layer->eflags & VX_EFLAG_ANNO) != 0;
        int code = stored_envelope_passes(stream, c, 1, fid, annotation);
        if (code < 0)
            return code;
        if (code == 0) {
            keep_masks(stream, q, false);
            continue;
        }
        int16_t ind = 2;
        code = db_stream_read_shape_columns(stream, c, 1, q->current, &ind);
        if (code != 0)
            return code;
        code = db_stream_test_shape(stream, q->current, nullptr);
        if (code == VX_OUT_OF_SVMEM)
            return code;
        keep_masks(stream, q, code == 0);
        if (code != 0)
            continue;
        *row_id = q->current->fid;
        if (q->shape_column >= 0)
            indicators[q->shape_column] = ind;
        return 0;
    }
}

/* ---- the attribute path ---- */

int next_attribute_row(DB_STREAM* stream, DB_QUERY_STATE* q)
{
    if (stream->query_kind == 4 || stream->query_kind == 7)
        return VX_STREAM_FINISHED;
    DbCursor* c = *cursor_slot(stream, DB_STREAM_QUERY_CURSOR);
    if (c == nullptr)
        return VX_STREAM_FINISHED;
    if (!q->executed) {
        q->executed = 1;
        /* a row query of a few rows, such as a raster's row before its tiles, in one round
         * trip that leaves no cursor or block to close */
        c->m_FirstBatch();
        const int rc = c->m_ExecuteArray(q->rows_per_fetch);
        /* A statement that wrote is read whole: outside a user transaction it is a transaction
         * of its own, ended now, with its rows still to be handed out. */
        if ((rc == 0 || rc == VX_STREAM_FINISHED) && c->m_Writes()) {
            const int committed = DB_trans_def_commit(stream->context);
            if (committed != 0)
                return committed;
        }
        return rc;
    }
    return c->m_Fetch();
}

int fetch_attribute_row(DB_STREAM* stream, DB_QUERY_STATE* q, void** values, int16_t* indicators,
                        int32_t* row_id)
{
    DbCursor* c = *cursor_slot(stream, DB_STREAM_QUERY_CURSOR);
    const int32_t n = q->column_count;
    const int32_t hidden_shape_at = n + q->hidden_rowid + 1;
    const int32_t feature_first = n + q->hidden_rowid + q->hidden_shape + 1;
    const bool visible_shape = q->shape_column >= 0;
    bool skipped = false, skipped_null = false;
    int32_t skipped_id = -1;
    for (;;) {
        int rc = next_attribute_row(stream, q);
        if (rc != 0)
            return rc;
        int32_t fid = 0;
        bool fid_null = true;
        rc = read_columns(q, c, false, values, indicators, &fid, &fid_null);
        if (rc != 0)
            return rc;
        if (q->hidden_shape) {
            int32_t ind = DBSTATUS_S_OK;
            c->m_GetInt(hidden_shape_at, &ind, &fid);
            fid_null = ind != DBSTATUS_S_OK;
            if (fid_null)
                fid = 0;
        }
        *row_id = fid;
        if (!q->feature_columns)
            return 0;
        if (skipped && skipped_null == fid_null && (fid_null || skipped_id == fid))
            continue; /* the shape skipped just before */
        FEATURE_STRUCT* shape = q->current;
        if (!fid_null && fid > 0 && shape->fid == fid) {
            if (visible_shape)
                indicators[q->shape_column] = 3;
            return 0;
        }
        const bool filters = stream->num_filters > 0;
        if (fid_null) {
            if (!filters)
                return 0;
            skipped = true;
            skipped_null = true;
            continue;
        }
        if (filters && visible_shape && fid == 0) {
            skipped = true;
            skipped_null = false;
            skipped_id = 0;
            continue;
        }
        rc = stored_envelope_passes(stream, c, feature_first, fid, q->annotation != 0);
        if (rc < 0)
            return rc;
        if (rc == 0) {
            keep_masks(stream, q, false);
            skipped = true;
            skipped_null = false;
            skipped_id = fid;
            continue;
        }
        int16_t shape_ind = 2;
        rc = db_stream_read_shape_columns(stream, c, feature_first, shape, &shape_ind);
        if (rc != 0)
            return rc;
        rc = 1;
        if (filters) {
            /* an attribute row carries no envelope: the test takes it from the points */
            rc = db_stream_test_shape(stream, shape, nullptr);
            if (rc == VX_OUT_OF_SVMEM)
                return rc;
            rc = rc == 0 ? 1 : 0;
        }
        keep_masks(stream, q, rc == 1);
        if (rc == 1) {
            if (visible_shape)
                indicators[q->shape_column] = shape_ind;
            return 0;
        }
        shape->fid = 0; /* a rejected shape is never the previous row's shape */
        skipped = true;
        skipped_null = false;
        skipped_id = fid;
    }
}

/* The visible columns of the description: their count, row-id types, the shape column
 * (type 8) and the raster column (type 9). */
int32_t mark_columns(DB_STREAM* stream, DB_QUERY_STATE* q, const REGISTRATION* registration)
{
    q->shape_column = -1;
    q->raster_column = -1;
    int32_t n = q->described_count - q->hidden_rowid - q->hidden_shape;
    if (q->feature_columns)
        n -= kFeatureColumns + (q->annotation ? 1 : 0) + kFeatureEnvelopeColumns;
    if (n < 0)
        n = 0;
    q->column_count = static_cast<int16_t>(n);
    db_mark_row_id_columns(stream->context, registration, static_cast<int16_t>(n), q->defs);
    const bool mark_shapes = registration == nullptr || (registration->object_flags & 0x44) != 0;
    for (int32_t i = 0; i < n && mark_shapes; ++i) {
        VX_COLUMN_DEF& d = q->defs[i];
        if ((d.zyl_type == VX_INTEGER_TYPE || d.zyl_type == VX_SHAPE_TYPE) &&
            db_stream_is_shape_column(stream, d.column_name)) {
            d.zyl_type = VX_SHAPE_TYPE;
            d.size = 0;
            d.decimal_digits = 0;
            q->shape_column = i;
        } else if (d.zyl_type == VX_INTEGER_TYPE &&
                   db_stream_is_raster_column(stream, d.column_name)) {
            d.zyl_type = VX_RASTER_TYPE;
            q->raster_column = i;
        }
    }
    return n;
}

/* ---- ids of fetched rows: the auto-log logfile and row locks ---- */

bool logging(const DB_STREAM* stream)
{
    return stream->auto_log && stream->log_descriptor > 0;
}

bool logs_row_ids(const DB_STREAM* stream)
{
    return logging(stream) && (stream->logfile.flags & kLogOfRegisteredTable) != 0;
}

/* The first visible integer column named as column (a table written must be table's). */
int32_t named_integer_column(DB_STREAM* stream, const DB_QUERY_STATE* q, const char* table,
                             const char* column)
{
    if (column == nullptr || column[0] == '\0')
        return -1;
    DB_SPLIT_NAME logged;
    db_split_table_name(stream->context, table != nullptr ? table : "", stream->user_name,
                        &logged);
    for (int32_t i = 0; i < q->column_count; ++i) {
        const VX_COLUMN_DEF& d = q->defs[i];
        if (d.zyl_type != VX_INTEGER_TYPE)
            continue;
        DB_SPLIT_NAME n;
        db_split_column_name(stream->context, d.column_name, stream->user_name, &n);
        if (db_name_compare(stream->context, n.column, column) != 0)
            continue;
        if (std::strchr(d.column_name, '.') == nullptr || table == nullptr ||
            (db_name_compare(stream->context, n.table, logged.table) == 0 &&
             db_name_compare(stream->context, n.owner, logged.owner) == 0))
            return i;
    }
    return -1;
}

/* The column whose value is logged: the logfile's row-id column among the visible ones, or
 * the hidden one at index n; -1 the row id is logged. */
int32_t log_column(DB_STREAM* stream, const DB_QUERY_STATE* q)
{
    if (!logs_row_ids(stream))
        return -1;
    if (q->hidden_rowid)
        return q->column_count;
    return named_integer_column(stream, q, stream->logfile.table_name,
                                stream->logfile.registration.rowid_column);
}

/* Auto-logging for this execution: the logfile record of the descriptor. A logfile of
 * feature ids must be of the stream's layer (a logfile of row ids must be of a table the
 * query reads: checked where its row-id column is added). */
int start_query_log(DB_STREAM* stream, DB_QUERY_STATE* q, int32_t descriptor)
{
    LOGFILE logfile{};
    int rc = DB_log_get_by_fdes(stream->context, descriptor, &logfile);
    if (rc != 0)
        return rc;
    if ((logfile.flags & kLogOfRegisteredTable) == 0 && stream->current_layer != nullptr &&
        logfile.layer_id != stream->current_layer->layer_id)
        return VX_LAYER_MISMATCH;
    stream->logfile = logfile;
    stream->log_descriptor = descriptor;
    stream->log_rowid_column = -1;
    stream->auto_log = 1;
    q->rowid_column = -1;
    q->log_by_execution = 1;
    return 0;
}

/* Logs the fetched row's id (row locks of fetched rows are taken by db_row_lock_fetched). */
int note_fetched_id(DB_STREAM* stream, DB_QUERY_STATE* q, int32_t log, int32_t row_id)
{
    /* the rows of an id list are features without their business rows: their fid only */
    const int32_t column = q->id_list ? -1 : q->rowid_column;
    if (log == 0 || !logging(stream) || (q->id_list && logs_row_ids(stream)))
        return 0;
    int32_t id = row_id;
    if (column >= 0) {
        DbCursor* c = *cursor_slot(stream, stream->envelope_filter ? DB_STREAM_SEARCH_CURSOR
                                                                   : DB_STREAM_QUERY_CURSOR);
        int32_t ind = DBSTATUS_S_OK;
        c->m_GetInt(column + 1, &ind, &id);
        if (ind != DBSTATUS_S_OK)
            id = 0;
    }
    if (id <= 0)
        return 0; /* no row of a table has it */
    const int rc = DB_log_add_id_list(stream->context, stream->log_descriptor, &id, 1);
    if (rc == VX_DBMS_ERROR || rc == VX_INVALID_SQL)
        db_stream_copy_ctx_error(stream->context, stream);
    return rc;
}

/* The statement of this execution: rebuilt when the shapes are tested and it lacks the
 * feature columns, when the logged id is not among its columns (the row-id column or the
 * spatial column hidden), or when only ids are logged and the shapes need not be read. */
int settle_statement(DB_STREAM* stream, DB_QUERY_STATE* q, int32_t log_only)
{
    const LAYER* layer = stream->current_layer;
    const bool search = stream->envelope_filter != 0;
    q->rowid_column = log_column(stream, q);
    const bool add_rowid = logs_row_ids(stream) && q->rowid_column < 0;
    const bool add_shape = logging(stream) && !logs_row_ids(stream) && !search &&
                           layer != nullptr && q->shape_column < 0 && !q->hidden_shape &&
                           !stream->shape_only;
    /* a hidden row id ends the shape-only form, whose shapes come without the feature
     * columns the exact tests need */
    const bool shape_only = stream->shape_only && !add_rowid;
    const bool add_features = stream->num_filters > 0 && !search && !q->feature_columns &&
                              layer != nullptr && !shape_only;
    const bool ids_only = log_only && logging(stream) && stream->num_filters == 0 && !search;
    const bool drop_features = ids_only && q->feature_columns;
    const bool restore_features = !ids_only && q->features_dropped;
    if (!add_rowid && !add_shape && !add_features && !drop_features && !restore_features)
        return 0;
    if (stream->queryinfo == nullptr) { /* free SQL: its text is the caller's */
        if (add_rowid)
            return VX_NO_ROW_ID_OR_SPATIAL_COLUMN;
        return add_features ? VX_QUERYINFO_NOT_INIT : 0;
    }
    const bool features =
        add_features || restore_features || (q->feature_columns && !drop_features);
    const bool hidden_shape = add_shape || q->hidden_shape;
    const bool hidden_rowid = add_rowid || q->hidden_rowid;
    int rc = db_stream_build_layer_statement(stream, features, hidden_shape, hidden_rowid);
    if (db_prepare_retry_code(rc) && !features) /* a name only the feature table has */
        rc = db_stream_build_layer_statement(stream, true, hidden_shape, hidden_rowid);
    if (rc == 0)
        rc = take_description(stream, q);
    if (rc != 0)
        return rc;
    mark_columns(stream, q, nullptr);
    q->rowid_column = log_column(stream, q);
    q->features_dropped = (drop_features || q->features_dropped) && !q->feature_columns;
    return 0;
}

/* ---- the fetch by id list ---- */

/* Prepares and executes the feature read of the next batch of ids: 0, -4 when none is left. */
int open_id_batch(DB_STREAM* stream, DB_QUERY_STATE* q)
{
    const LAYER* layer = stream->current_layer;
    const size_t left = q->ids.size() - q->id_next;
    if (left == 0)
        return VX_STREAM_FINISHED;
    const int32_t rows = stream->spec.max_array_size > 0 ? stream->spec.max_array_size : 1;
    const int32_t n = static_cast<int32_t>(std::min<size_t>(left, static_cast<size_t>(rows)));
    char feature[200];
    db_feature_table_name(stream->context, stream, layer->layer_id, feature);
    std::string text = "SELECT F_.fid,F_.numofpts,F_.entity,F_.points";
    if ((layer->eflags & VX_EFLAG_ANNO) != 0)
        text += ", F_.anno_text";
    text += std::string(",F_.eminx,F_.eminy,F_.emaxx,F_.emaxy FROM ") + feature +
            " F_ WHERE F_.fid IN (";
    std::vector<DB_PARAM_TYPE> types(static_cast<size_t>(n), DB_PARAM_TYPE{VX_INTEGER_TYPE, 0});
    for (int32_t k = 0; k < n; ++k)
        text += (k > 0 ? ",?" : "?");
    text += ") ORDER BY F_.fid";
    DbCursor* c = nullptr;
    int rc = fresh_cursor(stream, DB_STREAM_SEARCH_CURSOR, &c);
    if (rc == 0)
        rc = c->m_Open(stream->context, stream, DB_CURSOR_DEFAULT);
    if (rc == 0)
        rc = c->m_PrepareWithParams(stream->context, stream, text.c_str(), n, types.data());
    for (int32_t k = 0; rc == 0 && k < n; ++k)
        rc = c->m_SetInt(k + 1, DBSTATUS_S_OK, q->ids[q->id_next + static_cast<size_t>(k)]);
    q->id_next += static_cast<size_t>(n);
    q->id_batch_open = 1;
    return rc == 0 ? c->m_ExecuteArray(n) : rc;
}

/* The next feature of the id list that passes the filters, across batches. */
int fetch_row_by_ids(DB_STREAM* stream, DB_QUERY_STATE* q, void** values, int16_t* indicators,
                     int32_t* row_id)
{
    if (stream->current_layer == nullptr)
        return VX_LAYER_SPEC_REQUIRED;
    const bool annotation = (stream->current_layer->eflags & VX_EFLAG_ANNO) != 0;
    for (;;) {
        int rc = q->id_batch_open ? (*cursor_slot(stream, DB_STREAM_SEARCH_CURSOR))->m_Fetch()
                                  : open_id_batch(stream, q);
        if (rc == VX_STREAM_FINISHED && q->id_batch_open) {
            q->id_batch_open = 0;
            continue; /* the next batch */
        }
        if (rc != 0)
            return rc;
        DbCursor* c = *cursor_slot(stream, DB_STREAM_SEARCH_CURSOR);
        int32_t fid = 0;
        c->m_GetInt(1, nullptr, &fid);
        rc = stored_envelope_passes(stream, c, 1, fid, annotation);
        if (rc < 0)
            return rc;
        int16_t ind = 2;
        if (rc == 1) {
            rc = db_stream_read_shape_columns(stream, c, 1, q->current, &ind);
            if (rc == 0)
                rc = db_stream_test_shape(stream, q->current, nullptr);
            if (rc != 0 && rc != -1)
                return rc;
            rc = rc == 0 ? 1 : 0;
        }
        keep_masks(stream, q, rc == 1);
        if (rc != 1)
            continue;
        *row_id = fid;
        if (q->column_count > 0 && q->defs[0].zyl_type == VX_INTEGER_TYPE && values[0] != nullptr) {
            *static_cast<int32_t*>(values[0]) = fid;
            indicators[0] = 2;
        }
        if (q->shape_column >= 0)
            indicators[q->shape_column] = ind;
        return 0;
    }
}

}  // namespace

/* ---- the query state ---- */

int32_t db_array_fetch_rows(const int32_t* widths, const int32_t* types, int32_t n,
                            int32_t attribute_bytes, int32_t array_size)
{
    const int32_t array = array_size > 0 ? array_size : 1;
    uint32_t row = 0;
    for (int32_t i = 0; i < n; ++i) {
        uint32_t x = static_cast<uint32_t>(widths[i]);
        if (types[i] == DBTYPE_BYTES) {
            if (widths[i] == -1)
                x = 4;
            else
                row += 4;
        }
        row += ((x + 7u) & ~7u) + 8u;
    }
    const int64_t buffer = attribute_bytes > 0 ? attribute_bytes : 0;
    int64_t rows = row > 0 ? buffer / row : array;
    if (rows > array)
        rows = array;
    return rows < 1 ? 1 : static_cast<int32_t>(rows);
}

DB_QUERY_STATE* db_stream_query_state(DB_STREAM* stream)
{
    if (stream->query == nullptr)
        stream->query = new (std::nothrow) DB_QUERY_STATE();
    return stream->query;
}

void db_stream_free_query_state(DB_STREAM* stream)
{
    DB_QUERY_STATE* q = stream->query;
    if (q == nullptr)
        return;
    free_description(q);
    free_own_feature(q);
    std::free(q->last_masks);
    delete q;
    stream->query = nullptr;
}

int db_stream_prepare_layer_statement(DB_STREAM* stream, const char* text, int32_t n,
                                      int32_t state_id)
{
    DB_QUERY_STATE* q = db_stream_query_state(stream);
    if (q == nullptr)
        return VX_OUT_OF_SVMEM;
    reset_execution(q);
    DbCursor* c = nullptr;
    int rc = fresh_cursor(stream, DB_STREAM_QUERY_CURSOR, &c);
    if (rc != 0)
        return rc;
    if (n > 0) {
        DB_PARAM_TYPE types[32];
        if (n > 32)
            return VX_INVALID_PARAM_VALUE;
        for (int32_t k = 0; k < n; ++k)
            types[k] = DB_PARAM_TYPE{VX_INTEGER_TYPE, 0};
        rc = c->m_Open(stream->context, stream, DB_CURSOR_DEFAULT);
        if (rc == 0)
            rc = c->m_PrepareWithParams(stream->context, stream, text, n, types);
        for (int32_t k = 0; rc == 0 && k < n; ++k)
            rc = c->m_SetInt(k + 1, DBSTATUS_S_OK, state_id);
    } else {
        rc = c->m_Parse(stream->context, stream, text, DB_CURSOR_DEFAULT);
    }
    q->parameter_count = n;
    if (rc == 0) {
        rc = take_description(stream, q);
        if (rc == VX_NOT_A_SELECT)
            rc = 0;
    }
    return rc;
}

int db_stream_start_search(DB_STREAM* stream)
{
    DB_QUERY_STATE* q = db_stream_query_state(stream);
    if (q == nullptr)
        return VX_OUT_OF_SVMEM;
    if (!(q->statement_needed == 0 && q->shape_column == 0 && q->column_count == 1))
        q->statement_needed = 1;
    const int rc = start_grid_search(stream, q);
    if (rc == 0 && q->shape_column < 0 && q->own_feature != nullptr)
        q->current = q->own_feature;
    return rc;
}

/* ---- the interface ---- */

int DB_stream_prepare_sql(DB_STREAM* stream, const char* text)
{
    if (stream == nullptr || text == nullptr)
        return VX_INVALID_POINTER;
    std::memset(&stream->error, 0, sizeof stream->error);
    return db_guard([&]() -> int {
        DB_QUERY_STATE* q = db_stream_query_state(stream);
        if (q == nullptr)
            return VX_OUT_OF_SVMEM;
        reset_execution(q);
        q->parts_source = DB_SEARCH_PARTS_SOURCE{};
        q->feature_columns = q->hidden_shape = q->hidden_rowid = q->features_dropped = 0;
        q->rowid_column = -1;
        stream->rowlock.query_locks = 0; /* free SQL locks no fetched rows */
        /* A statement that writes runs on the main session, in the caller's transaction: a
         * pooled session's would commit on its own. */
        const int32_t kind = db_statement_writes(text) ? DB_CURSOR_DEFAULT_SERVER
                                                       : DB_CURSOR_DEFAULT;
        DbCursor* c = nullptr;
        int rc = fresh_cursor(stream, DB_STREAM_QUERY_CURSOR, &c);
        if (rc == 0)
            rc = c->m_Parse(stream->context, stream, text, kind);
        if (rc != 0)
            return rc;
        rc = take_description(stream, q);
        if (rc != VX_NOT_A_SELECT)
            return rc;
        /* no result columns: a server-prepared statement, else once more as before */
        c->m_Reset();
        rc = c->m_Parse(stream->context, stream, text, DB_CURSOR_SERVER_PREPARED);
        if (rc != 0) {
            c->m_Reset();
            rc = c->m_Parse(stream->context, stream, text, kind);
        }
        return rc;
    });
}

int DB_stream_describe_sql(DB_STREAM* stream, const REGISTRATION* registration, int16_t* count,
                           VX_COLUMN_DEF** defs, LAYER*** layers)
{
    if (stream == nullptr || count == nullptr || defs == nullptr)
        return VX_INVALID_POINTER;
    std::memset(&stream->error, 0, sizeof stream->error);
    *count = 0;
    *defs = nullptr;
    if (layers != nullptr)
        *layers = nullptr;
    DB_QUERY_STATE* q = db_stream_query_state(stream);
    if (q == nullptr)
        return VX_OUT_OF_SVMEM;
    int rc = take_description(stream, q);
    if (rc != 0)
        return rc;
    const int32_t n = mark_columns(stream, q, registration);
    /* the column whose value is logged (fetched rows' locks find theirs at the execution) */
    q->rowid_column = log_column(stream, q);
    if (n == 0) {
        /* the statement may have changed them (read again when asked for) */
        db_ctx_set_current_database(stream->context, "");
        db_ctx_set_real_user(stream->context, "");
    }
    if (layers != nullptr && n > 0) {
        auto** l = static_cast<LAYER**>(std::calloc(static_cast<size_t>(n), sizeof(LAYER*)));
        if (l == nullptr)
            return VX_OUT_OF_SVMEM;
        if (q->shape_column >= 0)
            l[q->shape_column] = stream->current_layer;
        *layers = l;
    }
    *count = static_cast<int16_t>(n);
    *defs = q->defs;
    return 0;
}

int DB_stream_execute_query(DB_STREAM* stream, int32_t logfile_descriptor, int32_t log_only,
                            void** values)
{
    if (stream == nullptr)
        return VX_INVALID_POINTER;
    std::memset(&stream->error, 0, sizeof stream->error);
    return db_guard([&]() -> int {
        DB_QUERY_STATE* q = db_stream_query_state(stream);
        if (q == nullptr)
            return VX_OUT_OF_SVMEM;
        reset_execution(q);
        if (q->defs == nullptr) {
            const int rc = take_description(stream, q);
            if (rc != 0 && rc != VX_NOT_A_SELECT)
                return rc;
            mark_columns(stream, q, nullptr);
        }
        int rc = 0;
        if (logfile_descriptor <= 0 && q->log_by_execution) {
            /* the logfile of an earlier execution: not this one's */
            stream->auto_log = 0;
            stream->log_descriptor = 0;
            q->log_by_execution = 0;
        }
        if (logfile_descriptor > 0 && !stream->auto_log)
            rc = start_query_log(stream, q, logfile_descriptor);
        /* a log named after the set-up: its layer gives the fids, which the statement then
         * reads through the hidden spatial column */
        if (rc == 0 && stream->current_layer == nullptr)
            rc = db_stream_take_auto_log_layer(stream);
        if (rc == 0 && !q->id_list)
            rc = settle_statement(stream, q, log_only);
        if (rc == 0)
            rc = filter_state(stream, q);
        if (rc == 0)
            rc = db_row_lock_fetch_setup(stream, q->column_count, q->defs);
        if (rc != 0)
            return rc;
        q->current = nullptr;
        if (q->shape_column >= 0 && values != nullptr)
            q->current = static_cast<FEATURE_STRUCT*>(values[q->shape_column]);
        if (q->current == nullptr) {
            /* set up by the geometry library: a zero-filled record reused from row to row
             * makes its exact tests answer wrongly */
            free_own_feature(q);
            const COORDREF* cr =
                stream->current_layer != nullptr ? stream->current_layer->coordref : nullptr;
            if (QmShapeCreate(cr, &q->own_feature) != 0 || q->own_feature == nullptr) {
                q->own_feature = nullptr;
                return VX_OUT_OF_SVMEM;
            }
            q->current = q->own_feature;
        }
        q->current->fid = 0; /* no shape read yet */
        if (q->id_list) {
            stream->query_kind = stream->envelope_filter ? 3 : DB_QUERY_KIND_NONE;
            q->id_next = 0;
            q->id_batch_open = 0;
            return stream->current_layer != nullptr ? check_shape_buffer(stream)
                                                    : VX_LAYER_SPEC_REQUIRED;
        }
        if (stream->envelope_filter) {
            rc = db_stream_start_search(stream);
            if (rc == 0 && !point_search(q) && stream->shape_selected)
                rc = check_shape_buffer(stream); /* the shapes are read into the buffer */
            return rc;
        }
        if (stream->shape_only && stream->current_layer != nullptr) {
            q->shape_read_started = 0;
            return check_shape_buffer(stream);
        }
        if (stream->num_filters > 0 && !q->feature_columns)
            return VX_LAYER_SPEC_REQUIRED; /* no layer: the shapes cannot be tested */
        if (q->feature_columns && (rc = check_shape_buffer(stream)) != 0)
            return rc;
        DbCursor* c = *cursor_slot(stream, DB_STREAM_QUERY_CURSOR);
        if (c == nullptr)
            return VX_NOT_A_SELECT;
        if (q->described_count == 0) {
            rc = c->m_ExecuteOne();
            if (rc != 0 && rc != VX_STREAM_FINISHED) {
                db_debug("db_execute_sql Execute Error (%d).\n", stream->error.ext_error);
                return rc;
            }
            q->executed = 1;
            return 0;
        }
        q->rows_per_fetch = rows_per_fetch(stream, q, q->described_count);
        return 0;
    });
}

int DB_stream_fetch_row(DB_STREAM* stream, int32_t log, void** values, int16_t* indicators,
                        int32_t* masks, int32_t* row_id)
{
    if (stream == nullptr || row_id == nullptr ||
        (stream->query != nullptr && stream->query->column_count > 0 &&
         (values == nullptr || indicators == nullptr)))
        return VX_INVALID_POINTER;
    *row_id = 0;
    DB_QUERY_STATE* q = stream->query;
    if (q == nullptr || q->current == nullptr)
        return VX_STREAM_FINISHED;
    return db_guard([&]() -> int {
        int rc = filter_state(stream, q);
        if (rc != 0)
            return rc;
        if (q->id_list)
            rc = fetch_row_by_ids(stream, q, values, indicators, row_id);
        else if (stream->envelope_filter)
            rc = fetch_search_row(stream, q, values, indicators, row_id);
        else if (stream->shape_only && stream->current_layer != nullptr)
            rc = fetch_shape_row(stream, q, indicators, row_id);
        else
            rc = fetch_attribute_row(stream, q, values, indicators, row_id);
        if (rc != 0)
            return rc;
        hand_out_masks(stream, q, masks);
        if ((rc = db_row_lock_fetched(stream, values, indicators)) != 0)
            return rc;
        return note_fetched_id(stream, q, log, *row_id);
    });
}

int DB_stream_get_blob_segment(DB_STREAM* stream, int32_t column, int32_t size, int32_t* length,
                               void* buffer)
{
    if (stream == nullptr || length == nullptr || buffer == nullptr || column < 0)
        return VX_INVALID_POINTER;
    *length = 0;
    DbCursor* c = *cursor_slot(stream, stream->envelope_filter ? DB_STREAM_SEARCH_CURSOR
                                                               : DB_STREAM_QUERY_CURSOR);
    if (c == nullptr)
        return VX_STREAM_FINISHED;
    int32_t ind = DBSTATUS_S_OK;
    return c->m_GetBlob(column + 1, size, &ind, length, buffer);
}

void DB_reset_search_query(DB_STREAM* stream)
{
    if (stream != nullptr)
        stream->envelope_filter = 0;
}

int DB_stream_set_id_list(DB_STREAM* stream, const int32_t* ids, int32_t count)
{
    if (stream == nullptr || count < 0)
        return VX_INVALID_POINTER;
    DB_QUERY_STATE* q = db_stream_query_state(stream);
    if (q == nullptr)
        return VX_OUT_OF_SVMEM;
    return db_guard([&]() -> int {
        q->ids.assign(ids, ids != nullptr ? ids + count : ids);
        q->id_list = ids != nullptr && count > 0;
        q->id_next = 0;
        q->id_batch_open = 0;
        return 0;
    });
}
