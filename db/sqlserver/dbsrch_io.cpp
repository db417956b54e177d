/*
 * db/sqlserver/dbsrch_io.cpp
 *    Grid-search statements of a layer query.
 *
 * INTERFACE ROUTINES
 *    db_grid_search_cells, db_search_statement, db_search_parameters, db_search_choose_form
 */
#include "db/sqlserver/dbsrch_io.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/comp_ftr.h"
#include "common/spatial_test.h"
#include "common/zylmisc.h"
#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dblayer_cache.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbquery_layer.h"
#include "db/sqlserver/dbspix_io.h"
#include "db/sqlserver/dbstream.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

// Indexed by the zero-based level. The offsets keep cell numbers of different levels apart in the
// shared gx, gy key: cell 2 is stored as 2 on the first level and as 0x1000002 on the second.
constexpr int32_t kLevelOffsets[DB_SEARCH_LEVELS] = {0, DB_SPIX_LEVEL2_OFFSET,
                                                     DB_SPIX_LEVEL3_OFFSET};

bool is_name_char(char c)
{
    // The cast matters: isalnum is undefined for a negative char, which a non-ASCII byte can be.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$';
}

/* In kind 3 the spatial column names the feature table: the order text is upper-cased and the
 * column, where it stands as a whole word not followed by ".", becomes its fid. */
std::string kind3_order(const std::string& order_by, const std::string& spatial_column)
{
    std::string text = order_by, column = spatial_column;
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : column)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // An empty name would match without moving i forward, so the loop below would never end.
    if (column.empty())
        return text;
    std::string out;
    for (size_t i = 0; i < text.size();) {
        // A match needs a non-name character or a text end on both sides. With column shape,
        // "shape desc, shape.len, shape_id" becomes "SHAPE.fid DESC, SHAPE.LEN, SHAPE_ID".
        const bool starts = text.compare(i, column.size(), column) == 0 &&
                            (i == 0 || !is_name_char(text[i - 1]));
        const size_t end = i + column.size();
        if (starts && (end == text.size() || !is_name_char(text[end]))) {
            out += column;
            if (end == text.size() || text[end] != '.')
                out += ".fid";
            i = end;
        } else {
            out += text[i++];
        }
    }
    return out;
}

}  // namespace

// The window's corners are divided as the index rows' envelopes are, truncating toward zero, so
// both sides speak of the same cells. With grid {1000, 4000, 0} and x from 2500 to 9000, the first
// level gets cells 2 to 9, the second 0 to 2 plus 0x1000000, and levels is 2. On the error return
// out is already zeroed, so levels is 0.
int db_grid_search_cells(const ENVELOPE& window, const int32_t grid[3], DB_SEARCH_CELLS* out)
{
    *out = DB_SEARCH_CELLS{};
    if (grid[0] <= 0)
        return VX_INVALID_GRID_SIZE;
    // A size of 0 ends the list even when a later one is set: {1000, 0, 8000} gives one level.
    for (int32_t k = 0; k < DB_SEARCH_LEVELS && grid[k] > 0; ++k) {
        const int32_t g = grid[k], off = kLevelOffsets[k];
        out->range[k] = ENVELOPE{window.minx / g + off, window.miny / g + off,
                                 window.maxx / g + off, window.maxy / g + off};
        out->grid[k] = g;
        out->levels = k + 1;
    }
    return 0;
}

int32_t db_search_form_kind(int32_t kind, uint32_t eflags, bool point_form_off,
                            int32_t base_layer_id)
{
    if ((eflags & DB_SEARCH_NON_POINT_EFLAGS) == 0 && !point_form_off)
        kind = kind == 3 ? 6 : 7;
    // This step must follow the point step, as it works on that step's result: kind 3 on a point
    // layer with a base layer goes 3, 6, 7. Kinds 4 and 7 pass unchanged.
    if (base_layer_id > 0 && (kind == 3 || kind == 6))
        ++kind;
    return kind;
}

int32_t db_search_choose_form(int32_t kind, const DB_SEARCH_CELLS& cells, const ENVELOPE& window,
                              const ENVELOPE& extent, bool other_tables)
{
    // The difference of the cell numbers is one less than the number of columns (cells 5 to 9
    // differ by 4 but are five columns), hence the test with >=. It is taken in 64 bits so that it
    // cannot overflow. One level that is too wide clears the flag for the whole query, because all
    // levels share one statement text.
    int32_t by_column = DB_SEARCH_BY_COLUMN;
    for (int32_t k = 0; k < cells.levels; ++k)
        if (static_cast<int64_t>(cells.range[k].maxx) - cells.range[k].minx >= DB_SEARCH_MAX_COLUMNS)
            by_column = 0;
    // Decided before the window's share and the other tables are looked at, since neither affects
    // this kind.
    if (kind == 6)
        return DB_SEARCH_LOWEST_CELL | by_column;
    if ((kind != 3 && other_tables) ||
        db_search_window_share(window, extent) >= DB_SEARCH_JOIN_SHARE)
        return 0;
    return DB_SEARCH_LOWEST_CELL | by_column | DB_SEARCH_FEATURES_BY_KEY;
}

std::string db_search_statement(const DB_SEARCH_SQL& s)
{
    if (s.kind != 3 || s.order_by.empty())
        return db_grid_search_text(s);
    // The caller's record is const, so the order text is rewritten in a copy. For the other kinds
    // it goes through as given.
    DB_SEARCH_SQL ordered = s;
    ordered.order_by = kind3_order(s.order_by, s.spatial_column);
    return db_grid_search_text(ordered);
}

void db_search_parameters(const DB_SEARCH_CELLS& cells, int32_t level, const ENVELOPE& window,
                          int32_t out[DB_SEARCH_MAX_PARAMETERS])
{
    const ENVELOPE& r = cells.range[level];
    // The sequence is the parameter order of the statement text and must change together with it.
    // All ten values are filled whatever the form; db_search_execute_level binds the first 8 or
    // 10.
    const int32_t values[DB_SEARCH_MAX_PARAMETERS] = {
        r.minx,      r.maxx,      r.miny,           r.maxy,           window.maxx,
        window.maxy, window.minx, window.miny,      cells.grid[level], kLevelOffsets[level]};
    for (int k = 0; k < DB_SEARCH_MAX_PARAMETERS; ++k)
        out[k] = values[k];
}

/* ---- the filters of a stream ---- */

int db_stream_resolve_filter_layer(DB_STREAM* stream, int16_t count, VX_FILTER* filters)
{
    // The first filter that names a table sets the layer if the stream has none; later ones must
    // resolve to the same layer_id. A layer left on the stream from before counts too, so even the
    // first filter can mismatch.
    for (int16_t i = 0; i < count; ++i) {
        const VX_FILTER& f = filters[i];
        if (f.table[0] == '\0')
            continue;
        LAYER* layer = nullptr;
        const int rc = DB_layer_get_info_by_table_name(stream->context, stream, f.table, f.column,
                                                       stream->user_name, &layer);
        if (rc != 0)
            return rc;
        if (stream->current_layer != nullptr) {
            if (stream->current_layer->layer_id != layer->layer_id)
                return VX_LAYER_MISMATCH;
            continue;
        }
        // Both checks come before the assignment, so a refused layer does not become the stream's.
        const int checked = db_stream_check_layer_tables(stream, layer);
        if (checked != 0)
            return checked;
        if ((layer->eflags & VX_EFLAG_LOAD_ONLY) != 0)
            return VX_LOAD_ONLY_LAYER;
        stream->current_layer = layer;
        std::snprintf(stream->target_table, sizeof stream->target_table, "%s", layer->table_name);
        std::snprintf(stream->target_owner, sizeof stream->target_owner, "%s", layer->owner);
        std::snprintf(stream->target_database, sizeof stream->target_database, "%s",
                      layer->database_name);
        std::snprintf(stream->target_column, sizeof stream->target_column, "%s",
                      layer->spatial_column);
        std::snprintf(stream->spatial_column, sizeof stream->spatial_column, "%s",
                      layer->spatial_column);
    }
    // Reached with no layer when filters were given but none of them names a table. A count of 0
    // is accepted without a layer.
    return count > 0 && stream->current_layer == nullptr ? VX_LAYER_SPEC_REQUIRED : 0;
}

int DB_stream_set_spatial_constraints(DB_STREAM* stream, int16_t count, VX_FILTER* filters,
                                      ENVELOPE envelope, int32_t calc_masks)
{
    if (stream == nullptr || (count > 0 && filters == nullptr))
        return VX_INVALID_POINTER;
    std::memset(&stream->error, 0, sizeof stream->error);
    const int rc = db_stream_resolve_filter_layer(stream, count, filters);
    if (rc != 0)
        return rc;
    // The old results must go before the new count is stored: they are sized for the old filters,
    // and db_stream_alloc_filter_tests does nothing while filter_results is set.
    db_stream_release_filter_tests(stream);
    stream->num_filters = count;
    // The array is kept by pointer, not copied, so it has to outlive the stream's use of these
    // filters.
    stream->filters = count > 0 ? filters : nullptr;
    stream->calc_masks = calc_masks;
    // An inverted envelope means no envelope filter. A window of a single point, with minimum
    // equal to maximum, still counts as one.
    if (envelope.minx > envelope.maxx || envelope.miny > envelope.maxy) {
        stream->envelope_filter = 0;
        stream->search_envelope = ENVELOPE{INT_MAX, INT_MAX, 0, 0};
    } else {
        stream->envelope_filter = 1;
        stream->search_envelope = envelope;
    }
    return 0;
}

int db_stream_alloc_filter_tests(DB_STREAM* stream)
{
    // A filter_results that is not null marks the work as done, which makes the call cheap for
    // each shape tested.
    if (stream->filter_results != nullptr || stream->num_filters <= 0)
        return 0;
    /* One block per query, not one per row: the row pointers, then the rows' results. */
    const auto rows = static_cast<size_t>(db_stream_filter_rows(stream));
    const auto filters = static_cast<size_t>(stream->num_filters);
    // With 100 rows and 3 filters the block holds 100 pointers, then 300 results, and results[2]
    // points at result 6. The pointers come first because they have the stricter alignment.
    void* block = std::calloc(1, rows * sizeof(int32_t*) + rows * filters * sizeof(int32_t));
    if (block == nullptr)
        return VX_OUT_OF_SVMEM;
    auto** results = static_cast<int32_t**>(block);
    auto* cells = reinterpret_cast<int32_t*>(results + rows);
    for (size_t i = 0; i < rows; ++i)
        results[i] = cells + i * filters;
    // Stored before the specifications are built, so that the release in the failure branch can
    // reach the block through the stream.
    stream->filter_results = results;
    QM_SEARCH_SPEC* specs = nullptr;
    const int32_t rc = VXS_generate_feature_specs(stream->num_filters, stream->filters, &specs);
    if (rc != 0) {
        db_stream_release_filter_tests(stream);
        return rc == -999 ? VX_OUT_OF_SVMEM : rc;
    }
    stream->feature_specs = specs;
    return 0;
}

int db_stream_test_shape(DB_STREAM* stream, FEATURE_STRUCT* shape, int32_t* masks)
{
    // Cleared first, so a shape that fails leaves zeros in masks; results are copied out only
    // after both tests pass.
    if (masks != nullptr)
        std::memset(masks, 0, sizeof(int32_t) * (stream->num_filters > 0 ? stream->num_filters : 0));
    if (stream->num_filters <= 0)
        return 0; /* nothing to test: the shape is not decoded */
    int rc = db_stream_alloc_filter_tests(stream);
    if (rc != 0)
        return rc;
    rc = VXS_feature_uncompress(1, shape);
    if (rc != 0)
        return rc == -999 ? VX_OUT_OF_SVMEM : -1;
    // The envelope is computed from the decoded points, so decoding has to come first and the
    // caller need not have filled it in.
    if (QmsNvelop(shape) != 0)
        return -1;
    const SPATIAL_FILTER_SET set{stream->num_filters, stream->filters, stream->calc_masks,
                                 static_cast<QM_SEARCH_SPEC*>(stream->feature_specs)};
    FEATURE_ENVELOPE candidate{};
    candidate.fid = static_cast<uint32_t>(shape->fid);
    candidate.envelope = shape->envelope;
    int32_t passed = 0;
    uint32_t id = 0;
    // Row 0 is reused for every shape tested here and must not carry over the previous one's
    // results. Both tests below are then given this same row, so it is not cleared between them.
    std::memset(stream->filter_results[0], 0, sizeof(int32_t) * stream->num_filters);
    // An error in the envelope test is reported like a shape that does not pass.
    if (VXS_test_envelopes(1, &candidate, &set, stream->filter_results, &passed, &id) != 0 ||
        passed != 1)
        return -1;
    rc = VXS_test_features(1, shape, &shape->envelope, 0, &set, stream->filter_results, &passed,
                           &id);
    if (rc == -999)
        return VX_OUT_OF_SVMEM;
    if (rc != 0 || passed != 1)
        return -1;
    if (masks != nullptr)
        std::memcpy(masks, stream->filter_results[0], sizeof(int32_t) * stream->num_filters);
    return 0;
}

/* ---- execution of a level and the shape of a row ---- */

int db_search_execute_level(DB_STREAM* stream, DbCursor* cursor, const std::string& sql,
                            int32_t form, const DB_SEARCH_CELLS& cells, int32_t level,
                            const ENVELOPE& window, int32_t rows)
{
    // The count follows from the form, so form must be the one the sql text was built with.
    const int32_t n = db_search_parameter_count(form);
    const std::vector<DB_PARAM_TYPE> types(static_cast<size_t>(n),
                                           DB_PARAM_TYPE{VX_INTEGER_TYPE, 0});
    // Lets one cursor serve level after level: whatever the last level left is dropped before it
    // is opened again.
    cursor->m_Reset();
    int rc = cursor->m_Open(stream->context, stream, DB_CURSOR_DEFAULT);
    if (rc == 0)
        rc = cursor->m_PrepareWithParams(stream->context, stream, sql.c_str(), n, types.data());
    int32_t p[DB_SEARCH_MAX_PARAMETERS];
    db_search_parameters(cells, level, window, p);
    // Parameters are numbered from 1, the array from 0. A failed open or prepare skips both the
    // binding and the execution.
    for (int32_t k = 0; rc == 0 && k < n; ++k)
        rc = cursor->m_SetInt(k + 1, DBSTATUS_S_OK, p[k]);
    if (rc == 0)
        rc = cursor->m_ExecuteArray(rows > 0 ? rows : 1);
    return rc;
}

int db_stream_read_shape_columns(DB_STREAM* stream, DbCursor* cursor, int32_t first,
                                 FEATURE_STRUCT* shape, int16_t* indicator)
{
    int32_t ind = 0, length = 0;
    cursor->m_GetInt(first, &ind, &shape->fid);
    *indicator = ind == DBSTATUS_S_OK ? 2 : 1;
    // Success is returned with the rest of the shape untouched, so callers must look at the
    // indicator as well as the return code.
    if (ind != DBSTATUS_S_OK)
        return 0;
    cursor->m_GetInt(first + 1, &ind, &shape->numofpts);
    cursor->m_GetShort(first + 2, &ind, &shape->entity);
    unsigned char header[8] = {};
    int rc = cursor->m_GetBlob(first + 3, 8, &ind, &length, header);
    if (rc != 0)
        return rc;
    if (ind != DBSTATUS_S_OK || length < 8)
        return VX_INVALID_SHAPE; /* a feature without its points */
    const int32_t eflags =
        stream->current_layer != nullptr ? static_cast<int32_t>(stream->current_layer->eflags) : 0;
    /* the header's leading number gives the whole length */
    FEATURE_STRUCT probe{};
    // The probe borrows the stack buffer just to have the length worked out; it owns nothing.
    probe.data = header;
    probe.data_capacity = 8;
    const int32_t total = VXS_get_compressed_buffer_size(&probe);
    // Checked before the allocation, so a wrong header cannot ask for an oversized buffer: one
    // that tells 120 bytes over a stored value of 90 is refused here.
    if (total < 8 || total > cursor->m_GetValueLength(first + 3))
        return VX_INVALID_SHAPE; /* a header that does not tell the stored length */
    rc = VXS_comp_feature_alloc_by_size(shape, eflags, total);
    if (rc != 0)
        return rc == -999 ? VX_OUT_OF_SVMEM : rc;
    std::memcpy(shape->data, header, 8);
    if (total > 8) {
        // Continues the same column after the 8 bytes already read, so the two reads must stay in
        // this order with no other read of the column between them.
        rc = cursor->m_GetBlob(first + 3, total - 8, &ind, &length, shape->data + 8);
        if (rc != 0)
            return rc;
        if (length != total - 8)
            return VX_INVALID_SHAPE;
    }
    shape->area = 0.0;
    shape->len = 0.0;
    QmsShapeSetLengthFlag(shape, 0);
    if (shape->anno != nullptr) {
        /* the annotation text travels beside the points */
        shape->anno->text[0] = '\0';
        // The text column is optional in the query: with first 1 the result needs at least 5
        // columns. Without it the text stays empty rather than keeping that of an earlier row.
        if ((eflags & VX_EFLAG_ANNO) != 0 && first + 4 <= cursor->column_count()) {
            /* bounded by the record's text field, whatever the column's width */
            char* text = shape->anno->text;
            rc = cursor->m_GetBlob(first + 4, VX_ANNO_TEXT_SIZE - 1, &ind, &length, text);
            if (rc != 0)
                return rc;
            // The read stops one byte short of the field, which leaves room for this terminator
            // even at full length. It must be in place before the conversion, which gets no
            // length.
            text[ind == DBSTATUS_S_OK && length > 0 ? length : 0] = '\0';
            db_tocpg_inplace(stream->context, text);
        }
    }
    return 0;
}

int DB_stream_set_raster_constraint(DB_STREAM* stream, VX_RASCONSTRAINT* constraint,
                                    int32_t tile_offset_x, int32_t tile_offset_y)
{
    if (stream == nullptr)
        return VX_INVALID_POINTER;
    std::memset(&stream->error, 0, sizeof stream->error);
    // The stream owns the constraint it holds and frees it when another, or null, replaces it.
    // Setting the same pointer again just updates the offsets; freeing it would leave the stream
    // with a dangling pointer.
    if (stream->raster_constraint != constraint)
        VXS_rasconstraint_free(stream->raster_constraint);
    stream->raster_constraint = constraint;
    stream->raster_tile_offset_x = tile_offset_x;
    stream->raster_tile_offset_y = tile_offset_y;
    return 0;
}
