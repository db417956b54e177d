/*
 * db/sqlserver/dbstream.cpp
 *    Database streams: creation, reset and release, the query kind, the query description copy
 *    and the column tests.
 *
 * INTERFACE ROUTINES
 *    DB_stream_init, DB_stream_close, DB_stream_free, DB_stream_set_operation_mode,
 *    DB_stream_set_layer, DB_stream_get_rastercolumn_id, DB_stream_set_rastercolumn_id,
 *    DB_stream_get_layer, DB_stream_get_error, DB_stream_get_feature_array_rows,
 *    DB_stream_widen_default_insert_batches,
 *    DB_stream_get_update_where, DB_stream_get_user_name, DB_stream_get_no_area_autolock,
 *    DB_stream_get_row_lock_registration,
 *    db_stream_copy_queryinfo, db_stream_select_query_kind, db_stream_is_shape_column,
 *    db_stream_is_raster_column, db_stream_drop_procedures, db_stream_add_proc_record
 */
#include "db/sqlserver/dbstream.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/spatial_test.h"
#include "common/zylmisc.h"
#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbfeat.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dblayer_cache.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/common/dbpq.h"
#include "db/sqlserver/dbquery_io.h"
#include "db/sqlserver/dbquery_raster.h"
#include "db/sqlserver/dbrowlock_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbtrans_io.h"
#include "db/sqlserver/dbwrite_state.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kTableSlot = 259;
constexpr int32_t kColumnSlot = 260;
/* eflags bits of a layer whose envelope-filtered queries cannot be answered from the business
 * table alone */
constexpr uint32_t kGridOnlyFlags = 0x86d001d;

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

void free_queryinfo(VX_QUERYINFO* q)
{
    if (q == nullptr)
        return;
    std::free(q->columns); /* one block each (VXS_allocate_string_array) */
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
    if (VXS_allocate_string_array(out, count, slot) != 0)
        return false;
    for (int32_t i = 0; i < count; ++i)
        std::snprintf((*out)[i], slot, "%s", names[i] != nullptr ? names[i] : "");
    return true;
}

int make_queryinfo_copy(const VX_QUERYINFO* src, VX_QUERYINFO** out)
{
    auto* q = static_cast<VX_QUERYINFO*>(std::calloc(1, sizeof(VX_QUERYINFO)));
    if (q == nullptr)
        return VX_OUT_OF_SVMEM;
    VXS_initialize_queryinfo(q);
    std::memcpy(q->tag, src->tag, sizeof q->tag);
    q->construct = static_cast<VX_SQL_CONSTRUCT*>(std::calloc(1, sizeof(VX_SQL_CONSTRUCT)));
    bool ok = q->construct != nullptr;
    if (ok && src->construct != nullptr) {
        q->construct->num_tables = src->construct->num_tables > 0 ? src->construct->num_tables : 0;
        ok = copy_names(src->construct->tables, q->construct->num_tables, kTableSlot,
                        &q->construct->tables) &&
             copy_text(src->construct->where, &q->construct->where);
    }
    q->num_columns = src->num_columns > 0 ? src->num_columns : 0;
    ok = ok && copy_names(src->columns, q->num_columns, kColumnSlot, &q->columns);
    q->query_type = src->query_type;
    ok = ok && copy_text(src->logfile, &q->logfile) && copy_text(src->by_clause, &q->by_clause);
    q->entity_type = src->entity_type;
    /* hints are not kept */
    q->num_hints = 0;
    q->hints = nullptr;
    if (!ok) {
        free_queryinfo(q);
        return VX_OUT_OF_SVMEM;
    }
    *out = q;
    return 0;
}

void release_filters(DB_STREAM* s)
{
    db_stream_release_filter_tests(s);
    s->num_filters = 0;
    s->filters = nullptr;
    s->calc_masks = 0;
}


void release_query_state(DB_STREAM* s)
{
    db_stream_free_query_state(s);
    for (DbCursor*& cursor : s->cursors)
        db_close_cursor(&cursor);
    for (char*& text : s->statement_texts) {
        std::free(text);
        text = nullptr;
    }
    s->operation_mode = 0;
    s->filter_index = -1;
    s->shape_selected = 0;
    s->shape_only = 0;
    s->rebuilt_statement = 0;
    s->attribute_condition = 0;
    free_queryinfo(s->queryinfo);
    s->queryinfo = nullptr;
    s->num_tables = 0;
    s->tables = nullptr;
    s->where = nullptr;
    s->spatial_table_index = -1;
    s->target_database[0] = s->target_owner[0] = s->target_table[0] = s->target_column[0] = '\0';
    s->envelope_filter = 0;
    set_empty_envelope(&s->search_envelope);
    s->query_kind = DB_QUERY_KIND_NONE;
}

/* What the inserts and feature writes left in the stream. */
void release_write_state(DB_STREAM* s)
{
    for (char*& text : s->rowset_selects) {
        std::free(text);
        text = nullptr;
    }
    s->row_by_parameter = 0;
    s->update_row_prepared = 0;
    s->row_raster_id = 0;
    s->auto_log = 0;
    s->log_descriptor = 0;
    s->log_rowid_column = -1;
    s->block_table[0] = '\0';
    s->tile_insert_prepared = 0;
    s->conflict_tile_prepared = 0;
    s->tile_bytes = 0;
    s->raster_column_index = -1;
    if (s->shape_buffer != nullptr)
        std::free(s->shape_buffer->anno);
    std::free(s->shape_buffer);
    s->shape_buffer = nullptr;
    s->write_column_count = 0;
    s->write_columns = nullptr;
    s->shape_column = -1;
    s->insert_initialized = 0;
    s->insert_has_blob = 0;
    s->insert_rows_per_execute = 0;
    s->insert_buffered_rows = 0;
    s->state_id = 0;
    std::free(s->update_where);
    s->update_where = nullptr;
    db_stream_release_state_update(s);
    s->feature_rows = 0;
    s->no_area_autolock = 0;
    s->spix_pending = 0;
    s->spix_written = 0;
}

void release_raster_state(DB_STREAM* s)
{
    s->raster_owner[0] = s->raster_table[0] = s->raster_column[0] = '\0';
    s->rastercolumn_id = 0;
    VXS_rasconstraint_free(s->raster_constraint);
    s->raster_constraint = nullptr;
    s->raster_tile_offset_x = 0;
    s->raster_tile_offset_y = 0;
    db_stream_release_raster_query(s);
}

void release_procedures(DB_STREAM* s)
{
    for (int32_t i = 0; i < s->num_proc_records; ++i)
        db_stream_drop_procedures(s->context, &s->proc_records[i]);
    std::free(s->proc_records);
    s->proc_records = nullptr;
    s->num_proc_records = 0;
}

/* A column part that names the given column (an empty one names nothing). */
bool names_column(DB_CONTEXT* ctx, const char* part, const char* column)
{
    return column[0] != '\0' && db_name_compare(ctx, part, column) == 0;
}

}  // namespace

int32_t db_stream_filter_rows(const DB_STREAM* stream)
{
    return stream->spec.max_array_size > 0 ? stream->spec.max_array_size : 1;
}

void db_stream_release_filter_tests(DB_STREAM* s)
{
    if (s->filter_results != nullptr) {
        std::free(s->filter_results); /* one block with its rows */
        s->filter_results = nullptr;
    }
    if (s->feature_specs != nullptr) {
        VXS_free_feature_specs(s->num_filters, s->filters,
                               static_cast<QM_SEARCH_SPEC*>(s->feature_specs));
        s->feature_specs = nullptr;
    }
}

int DB_stream_init(DB_STREAM** out, DB_CONTEXT* ctx, const char* user_name,
                   const char* stream_name, VX_STREAM_SPEC spec)
{
    if (out == nullptr)
        return VX_INVALID_POINTER;
    *out = nullptr;
    auto* s = static_cast<DB_STREAM*>(std::calloc(1, sizeof(DB_STREAM)));
    if (s == nullptr)
        return VX_OUT_OF_SVMEM;
    s->user_name = user_name;
    std::snprintf(s->stream_name, sizeof s->stream_name, "%s",
                  stream_name != nullptr ? stream_name : "");
    s->operation_mode = 0;
    s->query_kind = DB_QUERY_KIND_NONE;
    s->filter_index = -1;
    s->spatial_table_index = -1;
    s->rowset_index = -1;
    s->shape_column = -1;
    s->rowlock.fetch_column = -1;
    s->spec = spec;
    if (s->spec.max_array_size > DB_STREAM_MAX_ARRAY_SIZE)
        s->spec.max_array_size = DB_STREAM_MAX_ARRAY_SIZE;
    set_empty_envelope(&s->search_envelope);
    set_empty_edit_envelope(s->edit_envelope);
    s->rastercolumn_id = 0;
    s->context = ctx;
    *out = s;
    return 0;
}

int DB_stream_close(DB_STREAM* stream, int32_t release_filters_too, int32_t release_fetch_buffer)
{
    if (stream == nullptr)
        return VX_INVALID_POINTER;
    db_settle_feature_batch(stream); /* a batch still going out ends before the stream */
    stream->insert_ahead = 0;
    /* pending row locks are written; a reset forgets the binding and the flags too */
    const int lock_code = db_row_lock_release(stream, release_filters_too);
    release_query_state(stream);
    if (release_filters_too)
        release_filters(stream);
    if (release_fetch_buffer) {
        std::free(stream->fetch_buffer);
        stream->fetch_buffer = nullptr;
    }
    stream->current_layer = nullptr;
    stream->rowset_count = 0;
    stream->rowset_index = -1;
    std::memset(stream->name_buffer, 0, sizeof stream->name_buffer);
    release_raster_state(stream);
    release_write_state(stream);
    release_procedures(stream);
    if (stream->context != nullptr)
        DB_trans_def_commit(stream->context);
    set_empty_edit_envelope(stream->edit_envelope);
    return lock_code;
}

int DB_stream_free(DB_STREAM* stream)
{
    return DB_stream_close(stream, 1, 1);
}

int DB_stream_set_operation_mode(DB_STREAM* stream, int32_t mode)
{
    if (stream == nullptr)
        return VX_INVALID_POINTER;
    if (mode < 0 || mode > 3)
        return VX_INVALID_PARAM_VALUE;
    stream->operation_mode = mode;
    return 0;
}

int DB_stream_set_layer(DB_STREAM* stream, const char* table, const char* spatial_column)
{
    if (stream == nullptr || table == nullptr)
        return VX_INVALID_POINTER;
    LAYER* layer = nullptr;
    const int code = DB_layer_get_info_by_table_name(stream->context, stream, table,
                                                     spatial_column, stream->user_name, &layer);
    if (code != 0)
        return code;
    stream->current_layer = layer;
    std::snprintf(stream->spatial_column, sizeof stream->spatial_column, "%s",
                  layer->spatial_column);
    return 0;
}

int DB_stream_get_rastercolumn_id(DB_STREAM* stream, int32_t* id)
{
    if (stream == nullptr || id == nullptr)
        return VX_INVALID_POINTER;
    *id = stream->rastercolumn_id;
    return 0;
}

int DB_stream_set_rastercolumn_id(DB_STREAM* stream, int32_t id)
{
    if (stream == nullptr)
        return VX_INVALID_POINTER;
    stream->rastercolumn_id = id;
    return 0;
}

LAYER* DB_stream_get_layer(const DB_STREAM* stream)
{
    return stream->current_layer;
}

VX_ERROR* DB_stream_get_error(DB_STREAM* stream)
{
    return &stream->error;
}

int32_t DB_stream_get_feature_array_rows(const DB_STREAM* stream)
{
    return stream->feature_array_rows;
}

void DB_stream_widen_default_insert_batches(DB_STREAM* stream, int32_t default_rows)
{
    if (stream != nullptr && default_rows > 0 && stream->spec.max_array_size == default_rows &&
        VXS_lever_off("wide_batches") == 0)
        stream->insert_array_size = DB_STREAM_MAX_ARRAY_SIZE;
}

const char* DB_stream_get_update_where(const DB_STREAM* stream)
{
    return stream->update_where;
}

const char* DB_stream_get_user_name(const DB_STREAM* stream)
{
    return stream->user_name;
}

int32_t DB_stream_get_no_area_autolock(const DB_STREAM* stream)
{
    return stream->no_area_autolock;
}

const REGISTRATION* DB_stream_get_row_lock_registration(const DB_STREAM* stream)
{
    return &stream->rowlock.registration;
}

int db_stream_copy_queryinfo(DB_STREAM* stream, const VX_QUERYINFO* queryinfo)
{
    if (queryinfo == nullptr)
        return VX_QUERYINFO_NOT_INIT;
    if (stream == nullptr)
        return VX_INVALID_POINTER;
    VX_QUERYINFO* copy = nullptr;
    const int code = make_queryinfo_copy(queryinfo, &copy);
    if (code != 0)
        return code;
    free_queryinfo(stream->queryinfo);
    stream->queryinfo = copy;
    stream->num_tables = copy->construct->num_tables;
    stream->tables = copy->construct->tables;
    stream->where = copy->construct->where;
    return 0;
}

int32_t db_stream_select_query_kind(DB_STREAM* stream)
{
    int32_t kind;
    if (stream->envelope_filter) {
        kind = (stream->shape_only || stream->attribute_condition <= 0) ? 3 : 4;
        const LAYER* layer = stream->current_layer;
        if (!stream->rebuilt_statement && layer != nullptr &&
            (layer->eflags & kGridOnlyFlags) == 0) {
            kind = stream->attribute_condition > 0 ? 7 : 6;
            stream->calc_masks = 0;
        }
    } else {
        kind = (stream->shape_selected == 0 || stream->shape_only) ? 5 : 2;
    }
    stream->query_kind = kind;
    return kind;
}

int32_t db_stream_is_shape_column(DB_STREAM* stream, const char* column)
{
    if (stream == nullptr || column == nullptr)
        return 0;
    DB_SPLIT_NAME n;
    db_split_column_name(stream->context, column, stream->user_name, &n);
    return db_stream_is_shape_name(stream, &n);
}

int32_t db_stream_is_shape_name(DB_STREAM* stream, const DB_SPLIT_NAME* name)
{
    if (stream == nullptr || name == nullptr)
        return 0;
    /* a writer names no target column: its target's spatial column is its layer's */
    const char* target =
        stream->target_column[0] != '\0' ? stream->target_column : stream->spatial_column;
    if (target[0] == '\0')
        return 0;
    DB_CONTEXT* ctx = stream->context;
    const DB_SPLIT_NAME& n = *name;
    if (!names_column(ctx, n.column, target))
        return 0;
    if (n.table[0] == '\0')
        return 1;
    if (n.database[0] != '\0' && stream->target_database[0] != '\0' &&
        db_name_compare(ctx, n.database, stream->target_database) != 0)
        return 0;
    return db_name_compare(ctx, n.table, stream->target_table) == 0 &&
           db_name_compare(ctx, n.owner, stream->target_owner) == 0;
}

int32_t db_stream_is_raster_column(DB_STREAM* stream, const char* column)
{
    if (stream == nullptr || column == nullptr)
        return 0;
    DB_CONTEXT* ctx = stream->context;
    DB_SPLIT_NAME n;
    db_split_column_name(ctx, column, stream->user_name, &n);
    if (!names_column(ctx, n.column, stream->raster_column))
        return 0;
    if (n.owner[0] == '\0')
        return 1;
    return db_name_compare(ctx, n.owner, stream->raster_owner) == 0 &&
           db_name_compare(ctx, n.table, stream->raster_table) == 0;
}

void db_stream_drop_procedures(DB_CONTEXT* ctx, DB_PROC_NAMES* record)
{
    if (record == nullptr)
        return;
    for (char* name : record->names) {
        if (name[0] == '\0')
            continue;
        if (ctx != nullptr && ctx->main != nullptr && DB_check_identifier(ctx, name) == 0) {
            const std::string sql = std::string("DROP FUNCTION ") + name;
            PgResult r;
            DB_DBMS_ERROR rec;
            if (pq_exec_text(ctx->main.get(), sql.c_str(), PqOptions{}, &r, &rec) == 0)
                db_commit(ctx);
            else
                db_ctx_set_dbms_error(ctx, rec);
        }
        name[0] = '\0';
    }
}

int db_stream_add_proc_record(DB_STREAM* stream, DB_PROC_NAMES** record)
{
    auto* grown = static_cast<DB_PROC_NAMES*>(
        std::realloc(stream->proc_records, (stream->num_proc_records + 1) * sizeof(DB_PROC_NAMES)));
    if (grown == nullptr)
        return VX_OUT_OF_SVMEM;
    stream->proc_records = grown;
    *record = &grown[stream->num_proc_records++];
    std::memset(*record, 0, sizeof(DB_PROC_NAMES));
    return 0;
}
