/*
 * db/oracle/dbwrite_state.cpp
 *    Versioned updates and deletes of multiversioned tables (see dbwrite_state.h).
 *
 * INTERFACE ROUTINES
 *    See dbwrite_state.h.
 */
#include "db/oracle/dbwrite_state.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db/common/dbpq.h"
#include "db/common/dbsqlform.h"
#include "db/common/dbwrite_state_sql.h"
#include "db/common/sql_gen.h"
#include "db/interface/dbgetid.h"
#include "db/interface/dbinsert.h"
#include "db/interface/dblayer_cache.h"
#include "db/interface/dbname.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbfeat.h"
#include "db/oracle/dbfeat_sdo_bind.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbinsert_log.h"
#include "db/oracle/dbinsert_update.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "db/oracle/dbregistry_io.h"
#include "db/oracle/dbspix_io.h"
#include "db/oracle/dbstream.h"
#include "vx_codes.h"
#include "vx_constants.h"

/* The stream's versioned-update state: an ordered update's ids (read once, at its first row,
 * as the state shows them) and the rasters the updates left unheld. */
struct DB_STATE_UPDATE {
    bool ordered = false, order_read = false;
    std::vector<int32_t> order;
    size_t next = 0;
    std::vector<int32_t> replaced;
    /* the statement of an attribute update by row id, the same for every row of its stream:
     * built (and its versioned read written in) once for what it was built from */
    std::string attribute_update_key, attribute_update;
};

namespace {

DB_STATE_UPDATE* state_update_of(DB_STREAM* s)
{
    if (s->state_update == nullptr)
        s->state_update = new DB_STATE_UPDATE();
    return s->state_update;
}

int run(DB_STREAM* s, const std::string& sql, PgResult* out = nullptr)
{
    return db_state_run(s->context, s, sql, out);
}

int32_t int_or_zero(const PgResult& r, int row, int column)
{
    return PQgetisnull(r.get(), row, column) ? 0 : std::atoi(PQgetvalue(r.get(), row, column));
}

/* What a versioned write names: the tables, the filter's copy reading ZYL_STATE_ID, the edit
 * state, and the layer's names for a layer's table (layer null otherwise). */
struct StateWrite {
    DbStateTables tables;
    DbStateFilter filter;
    std::string state;
    LAYER* layer = nullptr;
    DbLayerNames names;
};

/* Whether the layer keeps its shapes in a feature table of its own, whose rows follow the
 * versions' feature ids. */
bool feature_table_kind(const StateWrite& w)
{
    return w.layer != nullptr && w.names.kind != DB_STORAGE_EXTERNAL &&
           w.names.kind != DB_STORAGE_NORMALIZED && !w.names.feature.empty();
}

/* Whether the layer's shapes are geometry objects of the row itself. */
bool object_kind(const StateWrite& w)
{
    return w.layer != nullptr && w.names.kind == DB_STORAGE_EXTERNAL;
}

int state_write(DB_STREAM* s, const REGISTRATION* reg, const STATE_FILTER* filter, StateWrite* w)
{
    DB_CONTEXT* ctx = s->context;
    if (db_state_check_names(ctx, reg) != 0)
        return VX_INVALID_IDENTIFIER;
    db_state_tables(reg, &w->tables);
    int rc = db_state_write_filter(ctx, filter, w->tables.business, &w->filter);
    if (rc != 0)
        return rc;
    w->state = std::to_string(filter->state_id);
    if ((reg->object_flags & DB_REG_LAYER) == 0)
        return 0;
    rc = DB_layer_get_info_by_table_name(ctx, s, w->tables.business.c_str(), nullptr,
                                         reg->owner, &w->layer);
    return rc == 0 ? db_layer_names(ctx, w->layer, &w->names) : rc;
}

/* The features of fids (","-joined) that no version holds any more leave the layer. */
int delete_orphans(DB_STREAM* s, const StateWrite& w, const std::string& fids)
{
    if (fids.empty() || !feature_table_kind(w))
        return 0;
    for (const std::string& sql : db_state_orphans_texts(w.tables, w.names.column,
                                                         w.names.feature, w.names.spix,
                                                         "sp_fid", fids))
        if (const int rc = run(s, sql); rc != 0)
            return rc;
    return 0;
}

int delete_state_rows(DB_STREAM* s, const REGISTRATION* reg, const std::string& condition,
                      const STATE_FILTER* filter)
{
    StateWrite w;
    int rc = state_write(s, reg, filter, &w);
    if (rc != 0)
        return rc;
    std::string sql = db_state_delete_text(s->context, w.filter, w.tables,
                                           feature_table_kind(w) ? w.names.column : "", w.state,
                                           condition);
    if ((rc = db_versioned_statement(s->context, &w.filter.copy, &sql)) != 0)
        return rc;
    PgResult res;
    if ((rc = run(s, sql, &res)) != 0)
        return rc;
    if (PQntuples(res.get()) < 1 || int_or_zero(res, 0, 0) == 0)
        return VX_NO_ROWS_DELETED;
    return delete_orphans(s, w, PQgetisnull(res.get(), 0, 1) ? "" : PQgetvalue(res.get(), 0, 1));
}

/* The business table's row-id column as a statement names it. */
std::string row_column(const REGISTRATION* reg)
{
    return std::string(reg->owner) + "." + reg->table_name + "." + reg->rowid_column;
}

std::string row_condition(const REGISTRATION* reg, const std::string& id)
{
    return row_column(reg) + " = " + id;
}

/* The versions an update writes: those of a where clause ("" every row), or of one row id. */
struct Target {
    std::string where;
    bool by_row = false;
    int32_t row_id = 0;
};

Target one_row(int32_t row_id)
{
    Target t;
    t.by_row = true;
    t.row_id = row_id;
    return t;
}

/* A version an update selects: its row id and state, its feature and raster ids (0 NULL). */
struct Version {
    int32_t row_id = 0, state = 0, fid = 0, raster = 0;
};

/* The versions condition selects; a condition with parameters (a row id, $1) repeats row
 * after row: its statement is kept. */
int read_versions(DB_STREAM* s, const StateWrite& w, const std::string& condition,
                  const std::string& shape, const std::string& raster,
                  std::vector<Version>* out, const std::vector<const char*>& params = {})
{
    std::string sql =
        db_state_versions_text(s->context, w.filter, w.tables, shape, raster, condition);
    int rc = db_versioned_statement(s->context, &w.filter.copy, &sql);
    PgResult res;
    if (rc == 0)
        rc = params.empty() ? run(s, sql, &res)
                            : db_state_run_kept(s->context, s, sql, params, &res);
    if (rc != 0)
        return rc;
    out->clear();
    for (int i = 0; i < PQntuples(res.get()); ++i)
        out->push_back({int_or_zero(res, i, 0), int_or_zero(res, i, 1), int_or_zero(res, i, 2),
                        int_or_zero(res, i, 3)});
    return 0;
}

int holders(DB_STREAM* s, const StateWrite& w, const std::string& column, int32_t id,
            int32_t* count)
{
    PgResult res;
    const std::string value = std::to_string(id);
    const int rc = db_state_run_kept(s->context, s, db_state_holders_text(w.tables, column),
                                     {value.c_str()}, &res);
    if (rc == 0)
        *count = PQntuples(res.get()) > 0 ? int_or_zero(res, 0, 0) : 0;
    return rc;
}

/* The bare name of the stream's set column k. */
std::string set_column_name(const DB_STREAM* s, int16_t k)
{
    const char* name = s->insert_column_names[k];
    const char* dot = std::strrchr(name, '.');
    return dot != nullptr ? dot + 1 : name;
}

/* The set columns of an update, their values bound from the stream's slots as ":a<k>"; a
 * geometry object of the row itself (object) bound as its object, with the annotation columns
 * the layer keeps beside it, a NULL one written as NULL. */
int set_columns(DB_STREAM* s, int16_t set, bool object, const DB_SDO_ANNO_VALUES& anno,
                std::vector<DbStateSetColumn>* out)
{
    for (int16_t k = 0; k < set; ++k) {
        const std::string name = set_column_name(s, k);
        if (DB_check_identifier(s->context, name.c_str()) != 0)
            return VX_INVALID_IDENTIFIER;
        const bool null_object = object && k == s->shape_column && s->column_indicators[k] == -1;
        out->push_back({name, null_object ? "NULL" : ":a" + std::to_string(k + 1)});
    }
    if (anno.cad != 0)
        out->push_back({"vx_anno_cad_data", ":zyl_anno_cad"});
    if (anno.text != 0)
        out->push_back({"vx_anno_text", ":zyl_anno_text"});
    return 0;
}

/* The new geometry object and its annotation values bound on q; a NULL one is written as
 * NULL, its annotation columns NULL too. */
int bind_object(DB_STREAM* s, DB_SDA* q, DB_SDO_ANNO_VALUES* anno)
{
    if (s->column_indicators[s->shape_column] != -1)
        return db_update_bind_object(s, q, anno);
    s->feature = nullptr;
    int rc = 0;
    if (anno->count() > 0 && (rc = db_sqltype_anno_bind(s, q, anno)) == 0)
        rc = db_sqltype_anno_set_values(s, q, anno, nullptr);
    return rc;
}

/* The text of the update of the first `set` columns of the target's versions, their values
 * and one row's id bound (":zyl_row"), so that the session keeps one statement for the rows
 * of an update by row id. */
int update_text(DB_STREAM* s, const REGISTRATION* reg, const StateWrite& w, int16_t set,
                const Target& target, bool object, const DB_SDO_ANNO_VALUES& anno,
                std::string* sql)
{
    const std::string condition = target.by_row ? row_condition(reg, ":zyl_row") : target.where;
    std::vector<DbStateSetColumn> columns;
    int rc = set_columns(s, set, object, anno, &columns);
    if (rc == 0)
        rc = db_state_update_text(s->context, w.filter, w.tables, reg->registration_id, columns,
                                  "", "", w.state, condition, true, sql);
    return rc == 0 ? db_versioned_statement(s->context, &w.filter.copy, sql) : rc;
}

/* Runs the update text sql of the first `set` columns of the target's versions; a geometry
 * object of the row itself (object) bound with its annotation values. *rows: the versions
 * selected. */
int run_update(DB_STREAM* s, const std::string& sql, int16_t set, const Target& target,
               bool object, DB_SDO_ANNO_VALUES* anno, int32_t* rows)
{
    int32_t row_id = target.row_id;
    ScopedSda q(s->context, static_cast<int32_t>(set + anno->count() + 1), 1);
    int16_t ind = 0;
    *rows = 0;
    int rc = db_stream_prepare_stmt(s, q.get(), sql.c_str());
    if (rc == 0)
        rc = db_bind_update_columns(s, q.get(), object ? 0 : 1, set);
    if (rc == 0 && object)
        rc = bind_object(s, q.get(), anno);
    if (rc == 0 && target.by_row)
        rc = db_sda_bind_by_name(q.get(), ":zyl_row", &row_id, 4, DB_ORA_INTEGER, nullptr,
                                 nullptr);
    if (rc == 0)
        rc = db_sda_define_by_pos(q.get(), 1, rows, 4, DB_ORA_INTEGER, &ind, nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_execute_stmt(q.get(), 1, DB_EXEC_EXACT);
    if (rc != 0 && rc != DB_ORA_NO_DATA) {
        db_stream_copy_ctx_error(s->context, s);
        return rc;
    }
    return object && *rows > 0 && s->feature != nullptr ? db_sqltype_extend_envelope(s, s->feature)
                                                        : 0;
}

int update_statement(DB_STREAM* s, const REGISTRATION* reg, const StateWrite& w, int16_t set,
                     const Target& target, int32_t* rows)
{
    const bool object = object_kind(w) && s->shape_column >= 0 && s->shape_column < set;
    DB_SDO_ANNO_VALUES anno;
    if (object)
        db_sqltype_anno_columns(s, set, s->insert_column_names, &anno);
    std::string sql;
    const int rc = update_text(s, reg, w, set, target, object, anno, &sql);
    return rc != 0 ? rc : run_update(s, sql, set, target, object, &anno, rows);
}

/* What an attribute update's text is built from: the registration, the state filter's
 * state, lineage and tables, and the set columns. */
std::string attribute_update_key(const DB_STREAM* s, const REGISTRATION* reg,
                                 const STATE_FILTER* filter, int16_t set)
{
    std::string key = std::to_string(reg->registration_id) + " " + std::to_string(filter->kind) +
                      " " + std::to_string(filter->state_id) + " " +
                      (filter->lineage != nullptr ? filter->lineage : "");
    for (int32_t i = 0; i < filter->num_entries; ++i) {
        const STATE_FILTER_ENTRY& e = filter->entries[i];
        key.append("|").append(e.table_name).append(" ").append(e.alias).append(" ");
        key.append(std::to_string(e.registration_id));
        for (int16_t k = 0; k < e.num_columns; ++k)
            key.append(" ").append(e.columns[k]);
    }
    for (int16_t k = 0; k < set; ++k)
        key.append("|").append(s->insert_column_names[k]);
    return key;
}

/* An update by row id of attribute columns only (no shape, raster or log, so no versions
 * read first): its text is built at the first row and kept for the rows after it. */
int update_attributes_by_row(DB_STREAM* s, const REGISTRATION* reg, const STATE_FILTER* filter,
                             int16_t set, const Target& target, int32_t* rows)
{
    DB_STATE_UPDATE* u = state_update_of(s);
    std::string key = attribute_update_key(s, reg, filter, set);
    DB_SDO_ANNO_VALUES none;
    s->shape_column = -1;
    if (key != u->attribute_update_key || u->attribute_update.empty()) {
        StateWrite w;
        u->attribute_update_key.clear();
        int rc = state_write(s, reg, filter, &w);
        if (rc == 0)
            rc = update_text(s, reg, w, set, target, false, none, &u->attribute_update);
        if (rc != 0)
            return rc;
        u->attribute_update_key = std::move(key);
    }
    return run_update(s, u->attribute_update, set, target, false, &none, rows);
}

int16_t set_column_of_type(const DB_STREAM* s, int16_t set, int32_t type)
{
    for (int16_t k = 0; k < set; ++k)
        if (s->column_defs[k].zyl_type == type)
            return k;
    return -1;
}

/* Sends the grid rows that the feature writes left waiting. */
int write_grid_rows(DB_STREAM* s, const StateWrite& w)
{
    const bool grid = w.names.kind != DB_STORAGE_SQL && !w.names.spix.empty();
    return (w.layer->eflags & VX_EFLAG_LOAD_ONLY) != 0 || !grid ? 0 : db_execute_insert_spix(s);
}

/* The feature the version takes for the new shape (slot shape): its own rewritten in place
 * when no other version holds it, else a new one. */
int version_feature(DB_STREAM* s, const StateWrite& w, const Version& v, FEATURE_STRUCT* shape,
                    int32_t* fid)
{
    const int16_t shape_column = s->shape_column;
    int32_t held = 2;
    int rc = 0;
    const bool own = std::to_string(v.state) == w.state;
    if (own && v.fid > 0 && (rc = holders(s, w, w.names.column, v.fid, &held)) != 0)
        return rc;
    if (own && v.fid > 0 && held <= 1) {
        *fid = v.fid;
        shape->fid = v.fid;
        rc = db_init_update_feature_by_fid(s, shape, v.fid);
        if (rc == 0)
            rc = db_execute_update_features(s, 1, fid);
        db_sda_free(&s->feature_sda);
        return rc == 0 ? write_grid_rows(s, w) : rc;
    }
    if (!s->feature_insert_prepared) {
        rc = db_init_insert_feature2(s);
        s->shape_column = shape_column;
        if (rc == 0)
            rc = db_bind_insert_feature2(s, shape_column, shape);
        if (rc != 0)
            return rc;
        s->feature_insert_prepared = 1;
    }
    rc = db_execute_insert_feature2(s, fid);
    s->shape_column = shape_column;
    if (rc != 0)
        return rc;
    shape->fid = *fid;
    return write_grid_rows(s, w);
}

/* The fids of the state's own versions (","-joined), whose features may be left unheld. */
std::string own_fids(const StateWrite& w, const std::vector<Version>& versions)
{
    std::string fids;
    for (const Version& v : versions)
        if (v.fid > 0 && std::to_string(v.state) == w.state)
            fids.append(fids.empty() ? "" : ",").append(std::to_string(v.fid));
    return fids;
}

/* The rasters of the state's own versions that the update replaced and that no version holds
 * any more: kept for the server to delete. */
int keep_unheld_rasters(DB_STREAM* s, const StateWrite& w, const std::vector<Version>& versions)
{
    DB_STATE_UPDATE* u = state_update_of(s);
    for (const Version& v : versions) {
        if (v.raster <= 0 || std::to_string(v.state) != w.state)
            continue;
        int32_t held = 0;
        if (const int rc = holders(s, w, s->raster.raster_column, v.raster, &held); rc != 0)
            return rc;
        if (held == 0)
            u->replaced.push_back(v.raster);
    }
    return 0;
}

int log_versions(DB_STREAM* s, const std::vector<Version>& versions)
{
    std::vector<int32_t> row_ids, fids;
    for (const Version& v : versions) {
        row_ids.push_back(v.row_id);
        if (v.fid > 0)
            fids.push_back(v.fid);
    }
    return db_log_written_ids(s, fids.data(), static_cast<int32_t>(fids.size()), row_ids.data(),
                              static_cast<int32_t>(row_ids.size()));
}

/* The new shape written version by version, each with the feature it takes. */
int update_shape_versions(DB_STREAM* s, const REGISTRATION* reg, const StateWrite& w,
                          int16_t set, const std::vector<Version>& versions, int32_t* rows)
{
    auto* shape = static_cast<FEATURE_STRUCT*>(s->value_buffers[s->shape_column]);
    s->feature = shape;
    for (const Version& v : versions) {
        int32_t fid = 0, changed = 0;
        int rc = version_feature(s, w, v, shape, &fid);
        if (rc == 0)
            rc = update_statement(s, reg, w, set, one_row(v.row_id), &changed);
        if (rc != 0)
            return rc;
        *rows += changed;
    }
    return 0;
}

/* One row of new values (copied into the slots) written over the versions condition selects
 * in the state: set the columns written. *rows: versions changed. */
int update_versions(DB_STREAM* s, const REGISTRATION* reg, const STATE_FILTER* filter,
                    int16_t set, const Target& target, int32_t* rows)
{
    *rows = 0;
    const int16_t sc = set_column_of_type(s, set, VX_SHAPE_TYPE);
    const int16_t raster_column = set_column_of_type(s, set, VX_RASTER_TYPE);
    if (target.by_row && sc < 0 && raster_column < 0 && !s->auto_log)
        return update_attributes_by_row(s, reg, filter, set, target, rows);
    StateWrite w;
    int rc = state_write(s, reg, filter, &w);
    if (rc != 0)
        return rc;
    const bool new_shape = sc >= 0 && s->column_indicators[sc] != -1;
    if (sc >= 0 && w.layer == nullptr)
        return VX_LAYER_NOT_FOUND;
    if (sc >= 0 && !feature_table_kind(w) && !object_kind(w))
        return VX_DBMS_NOT_SUPPORTED; /* a normalized layer's rows of parts */
    s->shape_column = sc;
    std::vector<Version> versions;
    const std::string shape = feature_table_kind(w) ? w.names.column : "";
    const std::string raster = raster_column >= 0 ? s->raster.raster_column : "";
    if (!raster.empty() && DB_check_identifier(s->context, raster.c_str()) != 0)
        return VX_INVALID_IDENTIFIER;
    const std::string row = std::to_string(target.row_id);
    if (sc >= 0 || raster_column >= 0 || s->auto_log)
        rc = target.by_row ? read_versions(s, w, row_condition(reg, "CAST($1 AS integer)"),
                                           shape, raster, &versions, {row.c_str()})
                           : read_versions(s, w, target.where, shape, raster, &versions);
    if (rc == 0 && new_shape && !object_kind(w)) {
        rc = update_shape_versions(s, reg, w, set, versions, rows);
    } else if (rc == 0) {
        rc = update_statement(s, reg, w, set, target, rows);
        if (rc == 0 && sc >= 0) /* a NULL shape: the features nothing holds any more go */
            rc = delete_orphans(s, w, own_fids(w, versions));
    }
    if (rc == 0)
        rc = log_versions(s, versions);
    if (rc == 0 && raster_column >= 0)
        rc = keep_unheld_rasters(s, w, versions);
    return rc;
}

/* The ordered update's next row: at the first call the rows of the id list that the state
 * shows are read (row-id order); each call must receive the next. -301 another row (the
 * expected one kept), -4 past the last. */
int next_ordered_row(DB_STREAM* s, const REGISTRATION* reg, const STATE_FILTER* filter,
                     int32_t row_id)
{
    DB_STATE_UPDATE* u = state_update_of(s);
    if (!u->order_read) {
        StateWrite w;
        int rc = state_write(s, reg, filter, &w);
        std::string list;
        for (const int32_t id : u->order)
            list.append(list.empty() ? "" : ",").append(std::to_string(id));
        /* one integer array in place of an id list: any number of ids */
        const std::string condition =
            row_condition(reg, "ANY (CAST('{" + list + "}' AS integer[]))");
        std::vector<Version> versions;
        if (rc == 0)
            rc = read_versions(s, w, condition, "", "", &versions);
        if (rc != 0)
            return rc;
        u->order.clear();
        for (const Version& v : versions)
            u->order.push_back(v.row_id);
        u->order_read = true;
        u->next = 0;
    }
    if (u->next >= u->order.size())
        return VX_STREAM_FINISHED;
    const int32_t expected = u->order[u->next];
    if (expected != row_id) {
        db_debug("In DB_stream_execute_update_state(), performing an ordered update on %s.%s\n"
                 "*** Expected row id %d, received row id %d ***\n",
                 reg->owner, reg->table_name, expected, row_id);
        return VX_UNEXPECTED_ROW;
    }
    ++u->next;
    return 0;
}

/* The row id of a row update: its last value, an integer. */
int32_t row_id_value(const DB_STREAM* s)
{
    const int16_t last = static_cast<int16_t>(s->num_columns - 1);
    const void* v = s->value_buffers[last];
    if (s->column_defs[last].zyl_type == VX_SMALLINT_TYPE)
        return *static_cast<const int16_t*>(v);
    return *static_cast<const int32_t*>(v);
}

bool update_ready(const DB_STREAM* s, const REGISTRATION* reg, const int16_t* ind,
                  void** values)
{
    return s != nullptr && s->context != nullptr && reg != nullptr && ind != nullptr &&
           values != nullptr && s->column_defs != nullptr && s->insert_column_names != nullptr;
}

} // namespace

int db_state_run_kept(DB_CONTEXT* ctx, DB_STREAM* stream, const std::string& sql,
                      const std::vector<const char*>& params, PgResult* out)
{
    DbPqSession* session = db_ctx_session(ctx);
    if (session == nullptr)
        return VX_DBMS_ERROR;
    DB_ORACLE_ERROR rec = db_no_dbms_error();
    const int rc = pq_run_kept(session, sql, params, "zw", PqOptions{}, out, &rec);
    if (rc != 0)
        db_set_dbms_error(ctx, stream, rec);
    return rc;
}

int db_state_run(DB_CONTEXT* ctx, DB_STREAM* stream, const std::string& sql, PgResult* out)
{
    DbPqSession* session = db_ctx_session(ctx);
    if (session == nullptr)
        return VX_DBMS_ERROR;
    std::vector<PgResult> results;
    DB_ORACLE_ERROR rec = db_no_dbms_error();
    const int rc = pq_round_trip(session,
                                 {[&sql](PGconn* c) {
                                     return PQsendQueryParams(c, sql.c_str(), 0, nullptr, nullptr,
                                                              nullptr, nullptr, 0);
                                 }},
                                 PqOptions{}, &results, &rec);
    if (rc != 0) {
        db_set_dbms_error(ctx, stream, rec);
        return rc;
    }
    if (out != nullptr && !results.empty())
        *out = std::move(results[0]);
    return 0;
}

int db_state_check_names(DB_CONTEXT* ctx, const REGISTRATION* reg)
{
    return DB_check_identifier(ctx, reg->owner) != 0 ||
                   DB_check_identifier(ctx, reg->table_name) != 0 ||
                   DB_check_identifier(ctx, reg->rowid_column) != 0
               ? VX_INVALID_IDENTIFIER
               : 0;
}

void db_state_tables(const REGISTRATION* reg, DbStateTables* out)
{
    char name[DB_NAME_TEXT_SIZE];
    DB_table_make_name(nullptr, reg->owner, reg->table_name, name);
    out->business = name;
    db_adds_table_name(reg->registration_id, reg->owner, name);
    out->adds = name;
    db_deletes_table_name(reg->registration_id, reg->owner, name);
    out->deletes = name;
    out->rowid = reg->rowid_column;
}

void db_stream_release_state_update(DB_STREAM* s)
{
    delete s->state_update;
    s->state_update = nullptr;
}

ZYL_BEGIN_DECLS

int DB_stream_execute_update_state(DB_STREAM* s, const REGISTRATION* reg,
                                   const STATE_FILTER* filter, const int16_t* ind, void** values,
                                   int32_t log_descriptor)
{
    if (!update_ready(s, reg, ind, values) || filter == nullptr)
        return VX_INVALID_POINTER;
    DB_stream_clear_xerr(s);
    if (const int rc = db_update_auto_log(s, log_descriptor); rc != 0)
        return rc;
    return db_guard([&]() -> int {
        int rc = db_update_copy_values(s, ind, values);
        int32_t rows = 0;
        Target target;
        target.where = s->where_text != nullptr ? s->where_text : "";
        if (rc == 0)
            rc = update_versions(s, reg, filter, s->num_columns, target, &rows);
        if (rc != 0)
            return rc;
        return rows > 0 ? 0 : VX_NO_ROWS_UPDATED;
    });
}

int DB_stream_init_update_row_state(DB_STREAM* s, const int32_t* ids, int32_t count)
{
    if (s == nullptr || (count > 0 && ids == nullptr))
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        db_stream_release_state_update(s);
        DB_STATE_UPDATE* u = state_update_of(s);
        if (ids != nullptr) {
            u->ordered = true;
            u->order.assign(ids, ids + std::max(count, 0));
            std::sort(u->order.begin(), u->order.end());
        }
        return 0;
    });
}

int DB_stream_execute_update_row_state(DB_STREAM* s, const REGISTRATION* reg,
                                       const STATE_FILTER* filter, const int16_t* ind,
                                       void** values, int32_t log_descriptor)
{
    if (!update_ready(s, reg, ind, values) || filter == nullptr || s->num_columns < 2)
        return VX_INVALID_POINTER;
    DB_stream_clear_xerr(s);
    if (const int rc = db_update_auto_log(s, log_descriptor); rc != 0)
        return rc;
    if (ind[s->num_columns - 1] == 1)
        return VX_INVALID_PARAM_VALUE; /* a row id must be given */
    return db_guard([&]() -> int {
        int rc = db_update_copy_values(s, ind, values);
        if (rc != 0)
            return rc;
        const int32_t row_id = row_id_value(s);
        if (s->state_update != nullptr && s->state_update->ordered &&
            (rc = next_ordered_row(s, reg, filter, row_id)) != 0)
            return rc == VX_STREAM_FINISHED ? 0 : rc;
        int32_t rows = 0;
        /* a row the state does not show is no failure: nothing to update */
        return update_versions(s, reg, filter, static_cast<int16_t>(s->num_columns - 1),
                               one_row(row_id), &rows);
    });
}

int DB_stream_take_state_replaced_rasters(DB_STREAM* s, int32_t** ids, int32_t* count)
{
    if (s == nullptr || ids == nullptr || count == nullptr)
        return VX_INVALID_POINTER;
    *ids = nullptr;
    *count = 0;
    DB_STATE_UPDATE* u = s->state_update;
    if (u == nullptr || u->replaced.empty())
        return 0;
    auto* out = static_cast<int32_t*>(std::malloc(u->replaced.size() * sizeof(int32_t)));
    if (out == nullptr)
        return VX_OUT_OF_SVMEM;
    std::copy(u->replaced.begin(), u->replaced.end(), out);
    *ids = out;
    *count = static_cast<int32_t>(u->replaced.size());
    u->replaced.clear();
    return 0;
}

int DB_stream_delete_state_where(DB_STREAM* s, const REGISTRATION* reg, const char* where,
                                 const STATE_FILTER* filter)
{
    if (s == nullptr || s->context == nullptr || reg == nullptr || filter == nullptr)
        return VX_INVALID_POINTER;
    DB_stream_clear_xerr(s);
    return db_guard([&]() -> int {
        const char* condition = db_sql_skip_where(where);
        return delete_state_rows(s, reg, condition != nullptr ? condition : "", filter);
    });
}

int DB_stream_delete_state_by_ids(DB_STREAM* s, const REGISTRATION* reg, const int32_t* ids,
                                  int32_t count, const STATE_FILTER* filter)
{
    if (s == nullptr || s->context == nullptr || reg == nullptr || filter == nullptr ||
        (count > 0 && ids == nullptr))
        return VX_INVALID_POINTER;
    DB_stream_clear_xerr(s);
    if (count <= 0)
        return VX_NO_ROWS_DELETED;
    return db_guard([&]() -> int {
        std::string list;
        for (int32_t i = 0; i < count; ++i)
            list.append(i > 0 ? "," : "").append(std::to_string(ids[i]));
        return delete_state_rows(s, reg, row_column(reg) + " IN (" + list + ")", filter);
    });
}

ZYL_END_DECLS
