/*
 * db/sqlserver/dbwrite_state.cpp
 *    Versioned deletes of multiversioned tables.
 *
 * INTERFACE ROUTINES
 *    See dbwrite_state.h.
 */
#include "db/sqlserver/dbwrite_state.h"

#include <cstdlib>
#include <string>
#include <vector>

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
#include "db/sqlserver/sql_gen.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kLayer = 0x4;

/* The filter with the table's entry reading ZYL_STATE_ID too (the copy's columns live in
 * columns). -187 when no entry of the filter reads the table at a state. */
int state_copy(DB_CONTEXT* ctx, const STATE_FILTER* filter, const std::string& table,
               STATE_FILTER* copy, std::vector<STATE_FILTER_ENTRY>* entries,
               std::vector<std::vector<char*>>* columns, std::string* alias)
{
    if (!db_filter_reads_state(filter))
        return VX_STATE_REQUIRED;
    *copy = *filter;
    entries->assign(filter->entries, filter->entries + filter->num_entries);
    columns->resize(entries->size());
    static char state_column[] = "ZYL_STATE_ID";
    bool found = false;
    for (size_t i = 0; i < entries->size(); ++i) {
        STATE_FILTER_ENTRY& e = (*entries)[i];
        (*columns)[i].assign(e.columns, e.columns + e.num_columns);
        (*columns)[i].push_back(state_column);
        e.columns = (*columns)[i].data();
        e.num_columns = static_cast<int16_t>(e.num_columns + 1);
        if (e.registration_id > 0 &&
            db_versioned_from_item(ctx, filter, table.c_str()) != table && !found) {
            *alias = e.alias;
            found = true;
        }
    }
    copy->entries = entries->data();
    return found ? 0 : VX_STATE_REQUIRED;
}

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
    const std::string column = layer->spatial_column;
    const std::string unheld = " AND NOT EXISTS (SELECT 1 FROM " + business + " b WHERE b." +
                               column + " = x.k) AND NOT EXISTS (SELECT 1 FROM " + adds +
                               " a WHERE a." + column + " = x.k)";
    const std::string list = "(SELECT unnest(CAST('{" + fids + "}' AS integer[])) AS k) x";
    int rc = db_query_params(ctx,
                             std::string("DELETE FROM ") + spix + " USING " + list +
                                 " WHERE sp_fid = x.k" + unheld,
                             nullptr, {}, true);
    if (rc == 0)
        rc = db_query_params(ctx,
                             std::string("DELETE FROM ") + feature + " USING " + list +
                                 " WHERE fid = x.k" + unheld,
                             nullptr, {}, true);
    return rc;
}

/* What a versioned write names: the table (owner.table), its adds and deletes tables, the
 * edit state, and the filter's copy that reads ZYL_STATE_ID too. */
struct StateWrite {
    std::string table, adds, deletes, state;
    STATE_FILTER copy{};
    std::vector<STATE_FILTER_ENTRY> entries;
    std::vector<std::vector<char*>> columns;
    std::string alias;
};

int state_write(DB_CONTEXT* ctx, const REGISTRATION* reg, const STATE_FILTER* filter,
                StateWrite* w)
{
    int rc = db_registration_check_names(ctx, reg);
    if (rc != 0)
        return rc;
    char name[DB_NAME_TEXT_SIZE];
    DB_table_make_name(nullptr, reg->owner, reg->table_name, name);
    w->table = name;
    if ((rc = state_copy(ctx, filter, w->table, &w->copy, &w->entries, &w->columns,
                         &w->alias)) != 0)
        return rc;
    db_adds_table_name(ctx, reg->registration_id, reg->database_name, reg->owner, name);
    w->adds = name;
    db_deletes_table_name(ctx, reg->registration_id, reg->database_name, reg->owner, name);
    w->deletes = name;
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
    const std::string rowid = reg->rowid_column;
    const std::string shape = layer != nullptr ? layer->spatial_column : "";
    std::string sql = "WITH v AS (SELECT " + w.table + "." + rowid + " AS zyl_rid, " + w.table +
                      ".ZYL_STATE_ID AS zyl_sid" +
                      (layer != nullptr ? ", " + w.table + "." + shape + " AS zyl_fid" : "") +
                      " FROM " + db_versioned_from_item(ctx, &w.copy, w.table.c_str());
    if (!condition.empty())
        sql += " WHERE (" + condition + ")";
    sql += "), ins AS (INSERT INTO " + std::string(w.deletes) +
           " (ZYL_STATE_ID, ZYL_DELETES_ROW_ID, DELETED_AT) SELECT zyl_sid, zyl_rid, " + w.state +
           " FROM v WHERE zyl_sid <> " + w.state + "), del AS (DELETE FROM " + w.adds +
           " a USING v WHERE a." + rowid + " = v.zyl_rid AND a.ZYL_STATE_ID = " + w.state +
           " AND v.zyl_sid = " + w.state + " RETURNING " +
           (layer != nullptr ? "a." + shape : "CAST(NULL AS integer)") +
           " AS f) SELECT CAST((SELECT count(*) FROM v) AS integer), (SELECT string_agg("
           "CAST(f AS text), ',') FROM del WHERE f IS NOT NULL)";
    if ((rc = db_versioned_statement(ctx, &w.copy, &sql)) != 0)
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
    return layer != nullptr ? delete_orphans(s, layer, w.table, w.adds, fids) : 0;
}

/* The statement of a versioned update of the stream's write columns (parameters 1 to n,
 * once each, cast to their types in p). */
int update_state_text(DB_STREAM* s, const REGISTRATION* reg, const STATE_FILTER* filter,
                      std::string* out)
{
    DB_CONTEXT* ctx = s->context;
    StateWrite w;
    int rc = state_write(ctx, reg, filter, &w);
    if (rc != 0)
        return rc;
    const std::string rowid = reg->rowid_column;
    std::string params, set;
    std::vector<std::string> updated;
    for (int16_t k = 0; k < s->write_column_count; ++k) {
        const VX_COLUMN_DEF& c = s->write_columns[k];
        char type[DB_NAME_TEXT_SIZE];
        if ((rc = S_get_native_type(&c, type)) != 0)
            return rc;
        if (DB_check_identifier(ctx, c.column_name) != 0)
            return VX_INVALID_IDENTIFIER;
        params += std::string(k > 0 ? ", " : "") + "CAST(? AS" + type + ") AS " + c.column_name;
        set += std::string(k > 0 ? ", " : "") + c.column_name + " = p." + c.column_name;
        updated.emplace_back(c.column_name);
    }
    /* the entry's columns, in table order: the new value or the version's own */
    const STATE_FILTER_ENTRY* e = nullptr;
    for (const STATE_FILTER_ENTRY& x : w.entries)
        if (x.registration_id == reg->registration_id)
            e = &x;
    if (e == nullptr)
        return VX_STATE_REQUIRED;
    std::string names, picks;
    for (int16_t k = 0; k + 1 < e->num_columns; ++k) { /* the last is ZYL_STATE_ID */
        const std::string c = e->columns[k];
        bool is_updated = false;
        for (const std::string& u : updated)
            is_updated = is_updated || db_name_compare(ctx, u.c_str(), c.c_str()) == 0;
        names += c + ", ";
        picks += (is_updated ? "p." : "v.") + c + ", ";
    }
    std::string sql = "WITH p AS (SELECT " + params + "), v AS (SELECT " + e->alias + ".* FROM " +
                      db_versioned_from_item(ctx, &w.copy, w.table.c_str());
    const char* condition = db_sql_skip_where(s->update_where);
    if (condition != nullptr)
        sql += " WHERE (" + std::string(condition) + ")";
    sql += "), upd AS (UPDATE " + std::string(w.adds) + " a SET " + set + " FROM v, p WHERE a." +
           rowid + " = v." + rowid + " AND a.ZYL_STATE_ID = " + w.state +
           " AND v.ZYL_STATE_ID = " + w.state + "), cp AS (INSERT INTO " + w.adds + " (" + names +
           "ZYL_STATE_ID) SELECT " + picks + w.state + " FROM v, p WHERE v.ZYL_STATE_ID <> " +
           w.state + "), del AS (INSERT INTO " + w.deletes +
           " (ZYL_STATE_ID, ZYL_DELETES_ROW_ID, DELETED_AT) SELECT v.ZYL_STATE_ID, v." + rowid +
           ", " + w.state + " FROM v WHERE v.ZYL_STATE_ID <> " + w.state + ") SELECT 1 FROM v";
    if ((rc = db_versioned_statement(ctx, &w.copy, &sql)) != 0)
        return rc;
    *out = sql;
    return 0;
}

}  // namespace

ZYL_BEGIN_DECLS

int DB_stream_execute_update_state(DB_STREAM* stream, const REGISTRATION* registration,
                                   const STATE_FILTER* filter, const int16_t* indicators,
                                   void** values)
{
    if (stream == nullptr || stream->context == nullptr || registration == nullptr ||
        indicators == nullptr || values == nullptr || stream->write_columns == nullptr)
        return VX_INVALID_POINTER;
    DB_stream_clear_xerr(stream);
    return db_guard([&]() -> int {
        std::string sql;
        int rc = update_state_text(stream, registration, filter, &sql);
        if (rc == 0)
            rc = db_check_input_values(stream, indicators, values);
        DbCursor** c = &stream->cursors[DB_STREAM_INSERT_CURSOR];
        db_close_cursor(c);
        if (rc == 0)
            rc = db_open_cursor(stream->context, stream, c);
        if (rc == 0)
            /* the main session: the statement reads and writes in the caller's transaction */
            rc = (*c)->m_Parse(stream->context, stream, sql.c_str(), DB_CURSOR_DEFAULT_SERVER);
        if (rc == 0)
            rc = S_set_input_values(stream, *c, indicators, values);
        int32_t rows = 0;
        if (rc == 0)
            rc = (*c)->m_ExecuteCount(&rows);
        if (rc == VX_STREAM_FINISHED) /* the statement's SELECT read no row */
            rc = 0;
        std::free(stream->update_where);
        stream->update_where = nullptr;
        if (rc != 0)
            return rc;
        return rows > 0 ? 0 : VX_NO_ROWS_UPDATED;
    });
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
