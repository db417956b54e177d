/*
 * db/sqlserver/dbdelete_state.cpp
 *    Versioned deletes of multiversioned tables.
 *
 * INTERFACE ROUTINES
 *    See dbdelete_state.h.
 */
#include "db/sqlserver/dbdelete_state.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dblayer_cache.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbregistry_io.h"
#include "db/sqlserver/dbstream.h"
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

int delete_state_rows(DB_STREAM* s, const REGISTRATION* reg, const std::string& condition,
                      const STATE_FILTER* filter)
{
    DB_CONTEXT* ctx = s->context;
    int rc = db_registration_check_names(ctx, reg);
    if (rc != 0)
        return rc;
    char name[DB_NAME_TEXT_SIZE];
    DB_table_make_name(nullptr, reg->owner, reg->table_name, name);
    const std::string table = name;
    STATE_FILTER copy{};
    std::vector<STATE_FILTER_ENTRY> entries;
    std::vector<std::vector<char*>> columns;
    std::string alias;
    if ((rc = state_copy(ctx, filter, table, &copy, &entries, &columns, &alias)) != 0)
        return rc;
    LAYER* layer = nullptr;
    if ((reg->object_flags & kLayer) != 0 &&
        (rc = DB_layer_get_info_by_table_name(ctx, s, reg->table_name, nullptr, reg->owner,
                                              &layer)) != 0)
        return rc;
    char adds[DB_NAME_TEXT_SIZE], deletes[DB_NAME_TEXT_SIZE];
    db_adds_table_name(ctx, reg->registration_id, reg->database_name, reg->owner, adds);
    db_deletes_table_name(ctx, reg->registration_id, reg->database_name, reg->owner, deletes);
    const std::string state = std::to_string(filter->state_id);
    const std::string rowid = reg->rowid_column;
    const std::string shape = layer != nullptr ? layer->spatial_column : "";
    std::string sql = "WITH v AS (SELECT " + table + "." + rowid + " AS zyl_rid, " + table +
                      ".ZYL_STATE_ID AS zyl_sid" +
                      (layer != nullptr ? ", " + table + "." + shape + " AS zyl_fid" : "") +
                      " FROM " + db_versioned_from_item(ctx, &copy, table.c_str());
    if (!condition.empty())
        sql += " WHERE (" + condition + ")";
    sql += "), ins AS (INSERT INTO " + std::string(deletes) +
           " (ZYL_STATE_ID, ZYL_DELETES_ROW_ID, DELETED_AT) SELECT zyl_sid, zyl_rid, " + state +
           " FROM v WHERE zyl_sid <> " + state + "), del AS (DELETE FROM " + adds +
           " a USING v WHERE a." + rowid + " = v.zyl_rid AND a.ZYL_STATE_ID = " + state +
           " AND v.zyl_sid = " + state + " RETURNING " +
           (layer != nullptr ? "a." + shape : "CAST(NULL AS integer)") +
           " AS f) SELECT CAST((SELECT count(*) FROM v) AS integer), (SELECT string_agg("
           "CAST(f AS text), ',') FROM del WHERE f IS NOT NULL)";
    if ((rc = db_versioned_statement(ctx, &copy, &sql)) != 0)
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
    return layer != nullptr ? delete_orphans(s, layer, table, adds, fids) : 0;
}

}  // namespace

ZYL_BEGIN_DECLS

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
