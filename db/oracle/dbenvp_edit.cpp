/*
 * db/oracle/dbenvp_edit.cpp
 *    The regions that a stream's writes are about to touch, for the area autolock of the
 *    layer: the rows of a where-clause update with the new shape, one row before its update
 *    and its widening by the new shape, one row before its delete, and the rows of an id list
 *    before they are deleted.
 *
 * INTERFACE ROUTINES
 *    DB_envelope_get_update, DB_envelope_get_rows_update, DB_envelope_readjust,
 *    DB_envelope_get_delete, DB_envelope_get_id_list (db/interface/dbenvelope.h)
 *
 * NOTES
 *    A region is an ENVELOPE in system units. The envelopes of existing rows come from the
 *    aggregate queries of dbenvp_io, in coordinate units, and are converted with the layer's
 *    coordinate reference; the new shape's envelope is in system units already. A region is
 *    the union of the rows' envelopes and the new shape's: an update moves a shape from where
 *    it was to where it goes, and both places are locked.
 *
 *    The shape column of an update is the last column of type 8 of the stream's column
 *    definitions; its value is NULL when its indicator is 1 (or negative) or the value pointer
 *    is null. Outputs are written only when there is a region: no shape column, no layer, or
 *    no rows and no new shape leave them as they were and answer 0.
 *
 *    Names reaching a statement are the layer's checked names and checked addressing
 *    columns (-322); ids are integers; a one-row envelope binds its row id. A failed envelope
 *    query's error is copied from the connection into the stream.
 */
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

#include "common/zylmisc.h"
#include "db/common/dbenvelope.h"
#include "db/common/dbident.h"
#include "db/interface/dbenvelope.h"
#include "db/interface/dbgetid.h"
#include "db/interface/dblayer_cache.h"
#include "db/interface/dbregtable_io.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "db/oracle/dbstream.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

constexpr int32_t kIdsPerQuery = 150;

/* The position of the last shape column of the stream's column definitions, or -1. */
int16_t shape_position(const DB_STREAM* s)
{
    int16_t position = -1;
    for (int16_t i = 0; s->column_defs != nullptr && i < s->num_columns; ++i)
        if (s->column_defs[i].zyl_type == VX_SHAPE_TYPE)
            position = i;
    return position;
}

/* The new shape at position, or null when its value is NULL. */
const FEATURE_STRUCT* new_shape(const int16_t* indicators, void** values, int16_t position)
{
    if (position < 0 || indicators[position] == VX_INDICATOR_NULL || indicators[position] < 0)
        return nullptr;
    return static_cast<const FEATURE_STRUCT*>(values[position]);
}

int copy_error(DB_STREAM* s, int rc)
{
    if (rc != 0)
        db_stream_copy_ctx_error(s->context, s);
    return rc;
}

/* The envelope of layer's features under where over its business table, in coordinate
 * units. */
int rows_envelope(DB_STREAM* s, const LAYER* layer, const std::string& business, const char* where,
                  VX_ENVELOPE* out)
{
    std::string table = business;
    char* tables[1] = {table.data()};
    std::string condition = where != nullptr ? where : "";
    const VX_SQL_CONSTRUCT construct{1, tables, condition.empty() ? nullptr : condition.data()};
    db_envelope_start(out, nullptr, nullptr);
    return copy_error(s, DB_layer_calculate_envelope(s->context, layer, &construct, nullptr, 0, out,
                                                     nullptr, nullptr));
}

/* The checked business-table name of layer, owner.table in lower case. */
int business_of(DB_CONTEXT* ctx, const LAYER* layer, std::string* out)
{
    DbLayerNames names;
    const int rc = db_layer_names(ctx, layer, &names);
    if (rc == 0)
        *out = names.business;
    return rc;
}

/* The registration's addressing column, lower case and checked. */
int addressing_column(DB_STREAM* s, const REGISTRATION* reg, std::string* out)
{
    char column[40] = {};
    const int rc = DB_registered_table_get_row_query_column(s->context, reg, column);
    if (rc != 0)
        return copy_error(s, rc);
    if (DB_check_identifier(s->context, column) != 0)
        return VX_INVALID_IDENTIFIER;
    *out = db_ascii_lower(column);
    return 0;
}

/* The region of the rows of ids addressed by column (not the spatial column) of layer's
 * business table, 150 ids a query, merged into out. */
int row_ids_region(DB_STREAM* s, const LAYER* layer, const std::string& column, const int32_t* ids,
                   int32_t count, ENVELOPE* out)
{
    std::string business;
    int rc = business_of(s->context, layer, &business);
    if (rc != 0)
        return rc;
    for (int32_t first = 0; first < count; first += kIdsPerQuery) {
        const int32_t end = std::min(count, first + kIdsPerQuery);
        std::string where = business + "." + column + " IN (";
        for (int32_t i = first; i < end; ++i)
            where += std::to_string(ids[i]) + (i + 1 < end ? "," : ")");
        VX_ENVELOPE e;
        if ((rc = rows_envelope(s, layer, business, where.c_str(), &e)) != 0)
            return rc;
        if (db_envelope_empty(e))
            continue;
        ENVELOPE batch;
        if ((rc = db_envelope_to_system(layer, e, &batch)) != 0)
            return rc;
        db_system_envelope_merge(out, batch);
    }
    return 0;
}

} // namespace

ZYL_BEGIN_DECLS

int DB_envelope_get_update(DB_STREAM* stream, const int16_t* indicators, void** values,
                           ENVELOPE* out, int32_t* layer_id)
{
    if (stream == nullptr || stream->context == nullptr || indicators == nullptr ||
        values == nullptr || out == nullptr || layer_id == nullptr)
        return VX_INVALID_POINTER;
    stream->shape_column = shape_position(stream);
    const LAYER* layer = stream->layer;
    if (stream->shape_column < 0 || layer == nullptr)
        return 0;
    return db_guard([&]() -> int {
        std::string business;
        int rc = business_of(stream->context, layer, &business);
        VX_ENVELOPE old;
        if (rc == 0)
            rc = rows_envelope(stream, layer, business, stream->where_text, &old);
        bool written = false;
        if (rc == 0)
            rc = db_update_region(layer, old, new_shape(indicators, values, stream->shape_column),
                                  out, &written);
        if (rc == 0 && written)
            *layer_id = layer->layer_id;
        return rc;
    });
}

int DB_envelope_get_rows_update(DB_STREAM* stream, const int16_t* /*indicators*/, VX_ENVELOPE* out,
                                int32_t /*flag*/, const int32_t* row_id,
                                const char* addressing_column, int32_t* layer_id)
{
    if (stream == nullptr || stream->context == nullptr || out == nullptr || row_id == nullptr ||
        addressing_column == nullptr || layer_id == nullptr)
        return VX_INVALID_POINTER;
    stream->shape_column = shape_position(stream);
    const LAYER* layer = stream->layer;
    if (stream->shape_column < 0 || layer == nullptr)
        return 0;
    if (DB_check_identifier(stream->context, addressing_column) != 0)
        return VX_INVALID_IDENTIFIER;
    return db_guard([&]() -> int {
        std::string business;
        const int rc = business_of(stream->context, layer, &business);
        if (rc != 0)
            return rc;
        std::string where = business + "." + db_ascii_lower(addressing_column) + " = :a1";
        char* tables[1] = {business.data()};
        const VX_SQL_CONSTRUCT construct{1, tables, where.data()};
        *layer_id = layer->layer_id;
        return DB_layer_calculate_row_envelope(stream, layer, &construct, 0, out, nullptr, nullptr,
                                               *row_id);
    });
}

int DB_envelope_readjust(DB_STREAM* stream, const int16_t* indicators, void** values,
                         const VX_ENVELOPE* old_envelope, ENVELOPE* out)
{
    if (stream == nullptr || indicators == nullptr || values == nullptr ||
        old_envelope == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    const int16_t position = shape_position(stream);
    const LAYER* layer = stream->layer;
    if (position < 0 || layer == nullptr)
        return 0;
    return db_guard([&]() -> int {
        bool written = false;
        return db_update_region(layer, *old_envelope, new_shape(indicators, values, position), out,
                                &written);
    });
}

int DB_envelope_get_delete(DB_STREAM* stream, const REGISTRATION* registration, int32_t row_id,
                           ENVELOPE* out, int32_t* layer_id)
{
    if (stream == nullptr || stream->context == nullptr || registration == nullptr ||
        out == nullptr || layer_id == nullptr)
        return VX_INVALID_POINTER;
    DB_stream_clear_xerr(stream);
    return db_guard([&]() -> int {
        char table[DB_NAME_TEXT_SIZE];
        DB_table_make_name(nullptr, registration->owner, registration->table_name, table);
        LAYER* layer = nullptr;
        int rc = DB_layer_get_info_by_table_name(stream->context, nullptr, table, nullptr,
                                                 stream->user_name, &layer);
        if (rc != 0)
            return copy_error(stream, rc);
        std::string column, business;
        if ((rc = addressing_column(stream, registration, &column)) != 0 ||
            (rc = business_of(stream->context, layer, &business)) != 0)
            return rc;
        VX_ENVELOPE e;
        const std::string where = business + "." + column + " = " + std::to_string(row_id);
        if ((rc = rows_envelope(stream, layer, business, where.c_str(), &e)) != 0)
            return rc;
        if (db_envelope_empty(e))
            return copy_error(stream, VX_ROW_NOT_FOUND);
        if ((rc = db_envelope_to_system(layer, e, out)) != 0)
            return rc;
        *layer_id = layer->layer_id;
        return 0;
    });
}

int DB_envelope_get_id_list(DB_STREAM* stream, const REGISTRATION* registration, const LAYER* layer,
                            const int32_t* ids, int32_t count, ENVELOPE* out)
{
    if (stream == nullptr || stream->context == nullptr || registration == nullptr ||
        layer == nullptr || (count > 0 && ids == nullptr) || out == nullptr)
        return VX_INVALID_POINTER;
    DB_stream_clear_xerr(stream);
    return db_guard([&]() -> int {
        std::string column;
        int rc = addressing_column(stream, registration, &column);
        if (rc != 0)
            return rc;
        db_system_envelope_clear(out);
        if (count <= 0)
            return 0;
        if (column != db_ascii_lower(layer->spatial_column))
            return row_ids_region(stream, layer, column, ids, count, out);
        /* the ids are feature ids: one query over them all */
        VX_ENVELOPE e;
        db_envelope_start(&e, nullptr, nullptr);
        rc = DB_envelope_get_by_fids(stream->context, layer, count, ids, nullptr, &e, nullptr,
                                     nullptr);
        if (rc != 0)
            return copy_error(stream, rc);
        return db_envelope_empty(e) ? 0 : db_envelope_to_system(layer, e, out);
    });
}

ZYL_END_DECLS
