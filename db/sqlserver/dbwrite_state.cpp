/*
 * db/sqlserver/dbwrite_state.cpp
 *    Versioned updates and deletes of multiversioned tables.
 *
 * INTERFACE ROUTINES
 *    See dbwrite_state.h.
 */
#include "db/sqlserver/dbwrite_state.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/zylmisc.h"
#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbfeat.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinsert.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dblayer_cache.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbregistry_io.h"
#include "db/sqlserver/dbstream.h"
#include "db/sqlserver/dbtable_io.h"
#include "db/common/dbwrite_state_sql.h"
#include "db/sqlserver/sql_gen.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kLayer = 0x4;
constexpr int32_t kInsertPrepared = 0x1, kUpdatePrepared = 0x2; /* state_features_prepared */
constexpr int32_t kLogOfFeatures = 4, kLogOfRegisteredTable = 2; /* logfile flags */

/* Features of fids that no row version holds any more leave the layer's tables. */
int delete_orphans(DB_STREAM* s, const LAYER* layer, const std::string& business,
                   const std::string& adds, const std::string& fids)
{
    if (fids.empty())
        return 0;
    DB_CONTEXT* ctx = s->context;
    char feature[DB_NAME_TEXT_SIZE], spix[DB_NAME_TEXT_SIZE];
    db_feature_table_name(ctx, s, layer->layer_id, feature);
    db_spatial_index_table_name(ctx, s, layer->layer_id, spix);
    const DbStateTables tables{business, adds, "", ""};
    for (const std::string& sql :
         db_state_orphans_texts(tables, layer->spatial_column, feature, spix, "sp_fid", fids))
        if (const int rc = db_query_params(ctx, sql, nullptr, {}, true); rc != 0)
            return rc;
    return 0;
}

/* What a versioned write names: the table (owner.table), its adds and deletes tables, the
 * edit state, and the filter's copy that reads ZYL_STATE_ID too. */
struct StateWrite : DbVersionedTables {
    std::string state, rowid;
    DbStateFilter filter;
    DbStateTables tables() const { return {business, adds, deletes, rowid}; }
};

int state_write(DB_CONTEXT* ctx, const REGISTRATION* reg, const STATE_FILTER* filter,
                StateWrite* w)
{
    int rc = db_checked_versioned_tables(ctx, reg, w);
    if (rc != 0)
        return rc;
    if ((rc = db_state_write_filter(ctx, filter, w->business, &w->filter)) != 0)
        return rc;
    w->rowid = reg->rowid_column;
    w->state = std::to_string(filter->state_id);
    return 0;
}

int delete_state_rows(DB_STREAM* s, const REGISTRATION* reg, const std::string& condition,
                      const STATE_FILTER* filter)
{
    DB_CONTEXT* ctx = s->context;
    StateWrite w;
    int rc = state_write(ctx, reg, filter, &w);
    if (rc != 0)
        return rc;
    LAYER* layer = nullptr;
    if ((reg->object_flags & kLayer) != 0 &&
        (rc = DB_layer_get_info_by_table_name(ctx, s, reg->table_name, nullptr, reg->owner,
                                              &layer)) != 0)
        return rc;
    const std::string shape = layer != nullptr ? layer->spatial_column : "";
    std::string sql = db_state_delete_text(ctx, w.filter, w.tables(), shape, w.state, condition);
    if ((rc = db_versioned_statement(ctx, &w.filter.copy, &sql)) != 0)
        return rc;
    PgResult res;
    if ((rc = db_query_params(ctx, sql, &res, {}, true)) != 0)
        return rc;
    const int32_t rows = PQntuples(res.get()) > 0 ? std::atoi(PQgetvalue(res.get(), 0, 0)) : 0;
    if (rows == 0)
        return VX_NO_ROWS_DELETED;
    const std::string fids = PQntuples(res.get()) > 0 && !PQgetisnull(res.get(), 0, 1)
                                 ? PQgetvalue(res.get(), 0, 1)
                                 : "";
    return layer != nullptr ? delete_orphans(s, layer, w.business, w.adds, fids) : 0;
}

/* What a versioned update selects: the condition, and the stream's set columns (the first
 * `set` write columns; a row id of an update by row id follows them). by_row: the condition
 * is the one row whose id is parameter set + 1. */
struct UpdateForm {
    int16_t set = 0;
    bool by_row = false;
    std::string where; /* the caller's condition, or empty (every row) */
};

std::string row_condition(const REGISTRATION* reg, const std::string& id)
{
    return std::string(reg->owner) + "." + reg->table_name + "." + reg->rowid_column + " = " +
           id;
}

/* The statement of a versioned update of the stream's set columns (parameters 1 to set, once
 * each, cast to their types in p; by row the row id after them). Its one result row: the
 * number of versions selected. */
int update_state_text(DB_STREAM* s, const REGISTRATION* reg, const STATE_FILTER* filter,
                      const UpdateForm& form, std::string* out)
{
    DB_CONTEXT* ctx = s->context;
    StateWrite w;
    int rc = state_write(ctx, reg, filter, &w);
    if (rc != 0)
        return rc;
    std::string params;
    std::vector<DbStateSetColumn> set;
    for (int16_t k = 0; k < form.set; ++k) {
        VX_COLUMN_DEF c = s->write_columns[k];
        if (c.zyl_type == VX_SHAPE_TYPE || c.zyl_type == VX_RASTER_TYPE)
            c.zyl_type = VX_INTEGER_TYPE; /* the feature id, the raster id */
        char type[DB_NAME_TEXT_SIZE];
        if ((rc = S_get_native_type(&c, type)) != 0)
            return rc;
        if (DB_check_identifier(ctx, c.column_name) != 0)
            return VX_INVALID_IDENTIFIER;
        params += std::string(k > 0 ? ", " : "") + "CAST(? AS" + type + ") AS " + c.column_name;
        set.push_back({c.column_name, std::string("p.") + c.column_name});
    }
    const std::string condition =
        form.by_row ? row_condition(reg, "CAST(? AS integer)") : form.where;
    std::string sql;
    if ((rc = db_state_update_text(ctx, w.filter, w.tables(), reg->registration_id, set,
                                   "p AS (SELECT " + params + "), ", ", p", w.state, condition,
                                   false, &sql)) != 0)
        return rc;
    if ((rc = db_versioned_statement(ctx, &w.filter.copy, &sql)) != 0)
        return rc;
    *out = sql;
    return 0;
}

/* A row version an update selects: its row id and state, its feature and raster ids (0 for
 * NULL). */
struct Version {
    int32_t row_id = 0, state = 0, fid = 0, raster = 0;
};

int32_t int_or_zero(PGresult* r, int row, int column)
{
    return PQgetisnull(r, row, column) ? 0 : std::atoi(PQgetvalue(r, row, column));
}

/* The versions the condition selects in the state, in row-id order (ordered: only those of
 * the id list), with the shape and raster columns named (either may be empty). A condition
 * with parameters (row: one row id, $1) repeats row after row: its statement is kept. */
int read_versions(DB_STREAM* s, const REGISTRATION* reg, const STATE_FILTER* filter,
                  const std::string& condition, const std::string& shape,
                  const std::string& raster, std::vector<Version>* out,
                  const std::vector<const char*>& params = {})
{
    DB_CONTEXT* ctx = s->context;
    StateWrite w;
    int rc = state_write(ctx, reg, filter, &w);
    if (rc != 0)
        return rc;
    std::string sql = db_state_versions_text(ctx, w.filter, w.tables(), shape, raster, condition);
    if ((rc = db_versioned_statement(ctx, &w.filter.copy, &sql)) != 0)
        return rc;
    PgResult res;
    rc = params.empty() ? db_query_params(ctx, sql, &res, {}, false)
                        : db_query_params_kept(ctx, sql, &res, params, false);
    if (rc != 0) {
        db_stream_copy_ctx_error(ctx, s);
        return rc;
    }
    out->clear();
    for (int i = 0; i < PQntuples(res.get()); ++i)
        out->push_back({int_or_zero(res.get(), i, 0), int_or_zero(res.get(), i, 1),
                        int_or_zero(res.get(), i, 2), int_or_zero(res.get(), i, 3)});
    return 0;
}

/* Row versions (business and adds rows) whose column holds id. */
int holders(DB_STREAM* s, const StateWrite& w, const std::string& column, int32_t id,
            int32_t* count)
{
    const std::string value = std::to_string(id);
    PgResult res;
    const int rc = db_query_params_kept(s->context, db_state_holders_text(w.tables(), column),
                                        &res, {value.c_str()}, false);
    if (rc != 0) {
        db_stream_copy_ctx_error(s->context, s);
        return rc;
    }
    *count = int_or_zero(res.get(), 0, 0);
    return 0;
}

/* The feature and spatial-index rows of fid leave the layer's tables. */
int delete_feature(DB_STREAM* s, int32_t fid)
{
    DB_CONTEXT* ctx = s->context;
    char feature[DB_NAME_TEXT_SIZE], spix[DB_NAME_TEXT_SIZE];
    db_feature_table_name(ctx, s, s->current_layer->layer_id, feature);
    db_spatial_index_table_name(ctx, s, s->current_layer->layer_id, spix);
    for (const std::string& sql : {std::string("DELETE FROM ") + spix + " WHERE sp_fid = ?",
                                   std::string("DELETE FROM ") + feature + " WHERE fid = ?"}) {
        DbCursor* c = nullptr;
        int32_t rows = 0;
        int rc = db_open_cursor(ctx, s, &c);
        if (rc == 0)
            rc = c->m_ParseDefault(ctx, s, sql.c_str());
        if (rc == 0)
            rc = c->m_SetInt(1, DBSTATUS_S_OK, fid);
        if (rc == 0)
            rc = c->m_ExecuteCount(&rows);
        db_close_cursor(&c);
        if (rc != 0)
            return rc;
    }
    return 0;
}

/* The feature id the version takes for the stream's new shape (shape_buffer; *fid 0 for a
 * NULL shape): its own feature rewritten in place or deleted when no other version holds it,
 * else a new feature (a version of another state keeps its feature: the copy gets a new one). */
int version_feature(DB_STREAM* s, const StateWrite& w, const Version& v, bool null_shape,
                    int32_t* fid)
{
    const LAYER* layer = s->current_layer;
    const bool own = std::to_string(v.state) == w.state;
    int32_t held = 2;
    int rc = 0;
    if (own && v.fid > 0 && (rc = holders(s, w, layer->spatial_column, v.fid, &held)) != 0)
        return rc;
    const bool alone = own && v.fid > 0 && held <= 1;
    if (null_shape) {
        *fid = 0;
        return alone ? delete_feature(s, v.fid) : 0;
    }
    if (alone) {
        *fid = v.fid;
        if ((s->state_features_prepared & kUpdatePrepared) == 0 &&
            (rc = db_prepare_update_features(s, 1)) != 0)
            return rc;
        s->state_features_prepared |= kUpdatePrepared;
        return db_execute_update_features(s, 1, fid, s->shape_buffer);
    }
    if ((s->state_features_prepared & kInsertPrepared) == 0 &&
        (rc = db_prepare_insert_feature(s)) != 0)
        return rc;
    s->state_features_prepared |= kInsertPrepared;
    *fid = db_ctx_get_fid_range(s->context, layer->layer_id, 1);
    if (*fid < 0)
        return *fid;
    s->shape_buffer->fid = *fid;
    s->last_fid = *fid;
    return db_execute_insert_feature(s, s->shape_buffer, 0, nullptr);
}

/* Binds the set columns and, by row, the row id (the shape's parameter the feature id: 0 for
 * NULL), then runs the statement on c. *rows: versions selected. */
int run_update(DB_STREAM* s, DbCursor* c, const UpdateForm& form, const int16_t* ind,
               void** values, int32_t fid, int32_t row_id, int32_t* rows)
{
    const int16_t kept = s->write_column_count;
    s->write_column_count = form.set;
    int rc = S_set_input_values(s, c, ind, values);
    s->write_column_count = kept;
    const int16_t sc = s->shape_column;
    if (rc == 0 && sc >= 0 && sc < form.set)
        rc = c->m_SetInt(sc + 1, fid > 0 ? DBSTATUS_S_OK : DBSTATUS_S_ISNULL, fid);
    if (rc == 0 && form.by_row)
        rc = c->m_SetInt(form.set + 1, DBSTATUS_S_OK, row_id);
    *rows = 0;
    if (rc == 0)
        rc = c->m_ExecuteCount(rows);
    return rc == VX_STREAM_FINISHED ? 0 : rc; /* the statement's SELECT read no row */
}

/* The statement on the stream's cursor slot: prepared once (*prepared) for updates by row,
 * made again for each update by where clause. */
int prepare_update(DB_STREAM* s, const REGISTRATION* reg, const STATE_FILTER* filter,
                   const UpdateForm& form, int slot, int32_t* prepared)
{
    DbCursor** c = &s->cursors[slot];
    if (*prepared && *c != nullptr)
        return 0;
    std::string sql;
    int rc = update_state_text(s, reg, filter, form, &sql);
    db_close_cursor(c);
    if (rc == 0)
        rc = db_open_cursor(s->context, s, c);
    if (rc == 0)
        /* the main session: the statement reads and writes in the caller's transaction */
        rc = (*c)->m_Parse(s->context, s, sql.c_str(), DB_CURSOR_DEFAULT_SERVER);
    *prepared = rc == 0 && form.by_row ? 1 : 0;
    return rc;
}

int16_t write_column_of_type(const DB_STREAM* s, int16_t set, int32_t type)
{
    for (int16_t k = 0; k < set; ++k)
        if (s->write_columns[k].zyl_type == type)
            return k;
    return -1;
}

/* The rasters of the state's own versions that the update replaced (their raster column set)
 * and that no row version holds any more: kept in the stream for the server to delete. */
int keep_unheld_rasters(DB_STREAM* s, const REGISTRATION* reg, const STATE_FILTER* filter,
                        const std::vector<Version>& versions)
{
    StateWrite w;
    int rc = state_write(s->context, reg, filter, &w);
    std::vector<int32_t> unheld;
    for (const Version& v : versions) {
        if (rc != 0 || v.raster <= 0 || std::to_string(v.state) != w.state)
            continue;
        int32_t held = 0;
        rc = holders(s, w, s->raster_column, v.raster, &held);
        if (rc == 0 && held == 0)
            unheld.push_back(v.raster);
    }
    if (rc != 0 || unheld.empty())
        return rc;
    const size_t n = static_cast<size_t>(s->state_replaced_count) + unheld.size();
    auto* grown = static_cast<int32_t*>(std::realloc(s->state_replaced, n * sizeof(int32_t)));
    if (grown == nullptr)
        return VX_OUT_OF_SVMEM;
    std::copy(unheld.begin(), unheld.end(), grown + s->state_replaced_count);
    s->state_replaced = grown;
    s->state_replaced_count = static_cast<int32_t>(n);
    return 0;
}

/* The stream's auto-log logfile bound, as the plain updates bind it: once, when the server
 * names one (descriptor > 0). */
int bind_auto_log(DB_STREAM* s, int32_t descriptor)
{
    return descriptor > 0 && !s->auto_log ? DB_stream_set_auto_log(s, descriptor) : 0;
}

/* Whether an update of attributes only logs its rows: as the plain update does, into a
 * logfile of the registered table only. */
bool logs_attribute_updates(const DB_STREAM* s)
{
    return s->auto_log && (s->logfile.flags & kLogOfRegisteredTable) != 0;
}

/* The row ids (or, for a logfile of features, the feature ids) of the versions written. */
int log_versions(DB_STREAM* s, const std::vector<Version>& versions)
{
    std::vector<int32_t> row_ids, fids;
    for (const Version& v : versions) {
        row_ids.push_back(v.row_id);
        if (v.fid > 0)
            fids.push_back(v.fid);
    }
    return db_stream_auto_log_ids(s, fids.data(), static_cast<int32_t>(fids.size()),
                                  row_ids.data(), static_cast<int32_t>(row_ids.size()));
}

/* The versioned update of one row of new values: the versions the form selects (row_id the
 * one row of an update by row id). With a shape among the set columns each version is
 * written alone with its feature; otherwise one statement writes them all. *rows: versions
 * changed. */
int update_versions(DB_STREAM* s, const REGISTRATION* reg, const STATE_FILTER* filter,
                    const UpdateForm& form, const int16_t* ind, void** values, int32_t row_id,
                    int32_t* rows)
{
    *rows = 0;
    const int16_t sc = s->shape_column >= 0 && s->shape_column < form.set ? s->shape_column : -1;
    const int16_t rc_column = write_column_of_type(s, form.set, VX_RASTER_TYPE);
    if (sc >= 0 && s->current_layer == nullptr)
        return VX_LAYER_NOT_FOUND;
    const bool log_attributes = sc < 0 && logs_attribute_updates(s);
    std::string shape;
    if (sc >= 0)
        shape = s->current_layer->spatial_column;
    else if (log_attributes && (s->logfile.flags & kLogOfFeatures) != 0)
        shape = s->logfile.spatial_column;
    if (!shape.empty() && DB_check_identifier(s->context, shape.c_str()) != 0)
        return VX_INVALID_IDENTIFIER;
    std::vector<Version> versions;
    int rc = db_check_input_values(s, ind, values);
    const std::string row = std::to_string(row_id);
    if (rc == 0 && (sc >= 0 || rc_column >= 0 || log_attributes))
        rc = read_versions(s, reg, filter,
                           form.by_row ? row_condition(reg, "CAST($1 AS integer)") : form.where,
                           shape, rc_column >= 0 ? s->raster_column : "", &versions,
                           form.by_row ? std::vector<const char*>{row.c_str()}
                                       : std::vector<const char*>{});
    if (rc != 0)
        return rc;
    if (sc < 0) {
        rc = prepare_update(s, reg, filter, form, DB_STREAM_UPDATE_ROW_CURSOR,
                            &s->update_row_prepared);
        if (rc == 0)
            rc = run_update(s, s->cursors[DB_STREAM_UPDATE_ROW_CURSOR], form, ind, values, 0,
                            row_id, rows);
        if (rc == 0 && log_attributes)
            rc = log_versions(s, versions);
    } else {
        /* one version at a time, each with the feature it takes */
        UpdateForm one = form;
        one.by_row = true;
        StateWrite w;
        const bool null_shape = ind[sc] == 1;
        if (!null_shape)
            db_stream_copy_shape(s, static_cast<const FEATURE_STRUCT*>(values[sc]));
        rc = state_write(s->context, reg, filter, &w);
        for (const Version& v : versions) {
            int32_t fid = 0, changed = 0;
            if (rc == 0)
                rc = version_feature(s, w, v, null_shape, &fid);
            if (rc == 0)
                rc = prepare_update(s, reg, filter, one, DB_STREAM_UPDATE_ROW_CURSOR,
                                    &s->update_row_prepared);
            if (rc == 0)
                rc = run_update(s, s->cursors[DB_STREAM_UPDATE_ROW_CURSOR], one, ind,
                                values, fid, v.row_id, &changed);
            if (rc == 0 && s->auto_log)
                rc = db_stream_auto_log_ids(s, &fid, fid > 0 ? 1 : 0, &v.row_id, 1);
            *rows += changed;
        }
    }
    if (rc == 0 && rc_column >= 0)
        rc = keep_unheld_rasters(s, reg, filter, versions);
    return rc;
}

/* The ordered update's next row: on the first call the rows of the id list that the state
 * shows are read (row-id order); each call must then receive the next of them. -301 for
 * another row id (and the expected one is kept); -4 past the last row. */
int next_ordered_row(DB_STREAM* s, const REGISTRATION* reg, const STATE_FILTER* filter,
                     int32_t row_id)
{
    if (!s->state_order_read) {
        std::string list;
        for (int32_t i = 0; i < s->state_order_count; ++i)
            list.append(i > 0 ? "," : "").append(std::to_string(s->state_order[i]));
        std::vector<Version> versions;
        /* one bound-free integer array in place of an id list: any number of ids */
        const std::string condition = std::string(reg->owner) + "." + reg->table_name + "." +
                                      reg->rowid_column + " = ANY (CAST('{" + list +
                                      "}' AS integer[]))";
        const int rc = read_versions(s, reg, filter, condition, "", "", &versions);
        if (rc != 0)
            return rc;
        s->state_order_count = static_cast<int32_t>(versions.size());
        for (size_t i = 0; i < versions.size(); ++i)
            s->state_order[i] = versions[i].row_id;
        s->state_order_read = 1;
        s->state_order_next = 0;
    }
    if (s->state_order_next >= s->state_order_count)
        return VX_STREAM_FINISHED;
    const int32_t expected = s->state_order[s->state_order_next];
    if (expected != row_id) {
        VXS_print_debug(stderr,
                        "In DB_stream_execute_update_state(), performing an ordered update on "
                        "%s.%s\n*** Expected row id %d, received row id %d ***\n",
                        reg->owner, reg->table_name, expected, row_id);
        return VX_UNEXPECTED_ROW;
    }
    ++s->state_order_next;
    return 0;
}

}  // namespace

void db_stream_release_state_update(DB_STREAM* stream)
{
    std::free(stream->state_order);
    stream->state_order = nullptr;
    stream->state_order_count = 0;
    stream->state_order_read = 0;
    stream->state_order_next = 0;
    stream->state_features_prepared = 0;
    std::free(stream->state_replaced);
    stream->state_replaced = nullptr;
    stream->state_replaced_count = 0;
}

ZYL_BEGIN_DECLS

int DB_stream_execute_update_state(DB_STREAM* stream, const REGISTRATION* registration,
                                   const STATE_FILTER* filter, const int16_t* indicators,
                                   void** values, int32_t log_descriptor)
{
    if (stream == nullptr || stream->context == nullptr || registration == nullptr ||
        indicators == nullptr || values == nullptr || stream->write_columns == nullptr)
        return VX_INVALID_POINTER;
    DB_stream_clear_xerr(stream);
    if (const int rc = bind_auto_log(stream, log_descriptor); rc != 0)
        return rc;
    return db_guard([&]() -> int {
        UpdateForm form;
        form.set = stream->write_column_count;
        const char* condition = db_sql_skip_where(stream->update_where);
        form.where = condition != nullptr ? condition : "";
        stream->update_row_prepared = 0; /* the where clause is the stream's of this update */
        int32_t rows = 0;
        const int rc = update_versions(stream, registration, filter, form, indicators, values,
                                       0, &rows);
        std::free(stream->update_where);
        stream->update_where = nullptr;
        if (rc != 0)
            return rc;
        return rows > 0 ? 0 : VX_NO_ROWS_UPDATED;
    });
}

int DB_stream_init_update_row_state(DB_STREAM* stream, const int32_t* ids, int32_t count)
{
    if (stream == nullptr || (count > 0 && ids == nullptr))
        return VX_INVALID_POINTER;
    db_stream_release_state_update(stream);
    stream->row_by_parameter = 1;
    stream->update_row_prepared = 0;
    if (ids == nullptr)
        return 0;
    stream->state_order =
        static_cast<int32_t*>(std::malloc(static_cast<size_t>(std::max(count, 1)) * sizeof(int32_t)));
    if (stream->state_order == nullptr)
        return VX_OUT_OF_SVMEM;
    std::copy(ids, ids + count, stream->state_order);
    std::sort(stream->state_order, stream->state_order + count);
    stream->state_order_count = count;
    return 0;
}

int DB_stream_execute_update_row_state(DB_STREAM* stream, const REGISTRATION* registration,
                                       const STATE_FILTER* filter, const int16_t* indicators,
                                       void** values, int32_t log_descriptor)
{
    if (stream == nullptr || stream->context == nullptr || registration == nullptr ||
        indicators == nullptr || values == nullptr || stream->write_columns == nullptr ||
        stream->write_column_count < 1)
        return VX_INVALID_POINTER;
    DB_stream_clear_xerr(stream);
    if (const int rc = bind_auto_log(stream, log_descriptor); rc != 0)
        return rc;
    const int16_t last = static_cast<int16_t>(stream->write_column_count - 1);
    if (indicators[last] == 1)
        return VX_INVALID_PARAM_VALUE; /* a row id must be given */
    const int32_t row_id = db_value_as_int32(stream->write_columns[last].zyl_type, values[last]);
    return db_guard([&]() -> int {
        if (stream->state_order != nullptr) {
            int rc = next_ordered_row(stream, registration, filter, row_id);
            if (rc != 0)
                return rc == VX_STREAM_FINISHED ? 0 : rc;
        }
        UpdateForm form;
        form.set = last;
        form.by_row = true;
        int32_t rows = 0;
        /* a row the state does not show is no failure: nothing to update */
        return update_versions(stream, registration, filter, form, indicators, values, row_id,
                               &rows);
    });
}

int DB_stream_take_state_replaced_rasters(DB_STREAM* stream, int32_t** ids, int32_t* count)
{
    if (stream == nullptr || ids == nullptr || count == nullptr)
        return VX_INVALID_POINTER;
    *ids = stream->state_replaced;
    *count = stream->state_replaced_count;
    stream->state_replaced = nullptr;
    stream->state_replaced_count = 0;
    return 0;
}

int DB_stream_delete_state_where(DB_STREAM* stream, const REGISTRATION* registration,
                                 const char* where, const STATE_FILTER* filter)
{
    if (stream == nullptr || stream->context == nullptr || registration == nullptr)
        return VX_INVALID_POINTER;
    DB_stream_clear_xerr(stream);
    return db_guard([&]() -> int {
        const char* condition = db_sql_skip_where(where);
        return delete_state_rows(stream, registration, condition != nullptr ? condition : "",
                                 filter);
    });
}

int DB_stream_delete_state_by_ids(DB_STREAM* stream, const REGISTRATION* registration,
                                  const int32_t* ids, int32_t count, const STATE_FILTER* filter)
{
    if (stream == nullptr || stream->context == nullptr || registration == nullptr ||
        (count > 0 && ids == nullptr))
        return VX_INVALID_POINTER;
    DB_stream_clear_xerr(stream);
    if (count <= 0)
        return VX_NO_ROWS_DELETED;
    return db_guard([&]() -> int {
        std::string condition =
            std::string(registration->owner) + "." + registration->table_name + "." +
            registration->rowid_column + " IN (";
        for (int32_t i = 0; i < count; ++i)
            condition += std::to_string(ids[i]) + (i + 1 < count ? "," : ")");
        return delete_state_rows(stream, registration, condition, filter);
    });
}

ZYL_END_DECLS
