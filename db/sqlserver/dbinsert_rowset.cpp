/*
 * db/sqlserver/dbinsert_rowset.cpp
 *    Updates of a stream that bring a new shape: the rows are selected FOR UPDATE, changed and
 *    written back by their row identity one batch at a time; their features are rewritten with
 *    one statement per batch, and a row without a feature gets a new one. Also the update of
 *    single rows by row id and the raster id of a row being rewritten (see dbinsert.h).
 *
 * NOTES
 *    The select locks the business rows it returns (FOR UPDATE OF the business table), so no
 *    other transaction changes a row between its fetch and its write-back; each batch's
 *    changed rows travel in one pipeline (DbCursor::m_CommitUpdates). A failure rolls the
 *    whole transaction back before its code returns: nothing of a failed update stays.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbcolumn.h"
#include "db/sqlserver/dbfeat.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinsert.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dblayer_cache.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbregtable_io.h"
#include "db/sqlserver/dbstream.h"
#include "db/sqlserver/dbtrans_io.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kLayerObject = 4;
constexpr int32_t kRasterObject = 0x40;
constexpr int32_t kUpdatePrivilege = 4;
constexpr size_t kRowConditionSize = 240;

const DBPROP kUpdatable[] = {
    {DBPROP_UPDATABILITY, DBPROPOPTIONS_REQUIRED, 3},
    {DBPROP_IRowsetChange, DBPROPOPTIONS_REQUIRED, 1},
    {DBPROP_IRowsetUpdate, DBPROPOPTIONS_REQUIRED, 1},
    {DBPROP_OWNINSERT, DBPROPOPTIONS_REQUIRED, 0},
    /* rows locked FOR UPDATE live in their transaction: the cursor is not kept across commits
     * (PostgreSQL cannot hold such a cursor) */
    {DBPROP_COMMITPRESERVE, DBPROPOPTIONS_REQUIRED, 0},
};


int fail(DB_STREAM* s, int rc)
{
    DB_trans_user_rollback(s->context);
    return rc;
}

bool numeric(int32_t type)
{
    return type >= VX_SMALLINT_TYPE && type <= VX_DOUBLE_TYPE;
}

/* The caller's value of column k (type given) into the rowset's column of type column_type. */
int set_column(DbCursor* c, int32_t k, int32_t type, int32_t column_type, const void* v)
{
    if (type == VX_DATE_TYPE) {
        DBTIMESTAMP ts{};
        db_tm_to_timestamp(static_cast<const struct tm*>(v), &ts);
        ts.fraction = 0;
        return c->m_SetColumn(k, DBSTATUS_S_OK, &ts);
    }
    if (!numeric(type) || !numeric(column_type) || type == column_type)
        return c->m_SetColumn(k, DBSTATUS_S_OK, v);
    const double d = db_value_as_double(type, v); /* the column's own width, truncated toward zero */
    const int16_t s = static_cast<int16_t>(d);
    const int32_t i = static_cast<int32_t>(d);
    const float f = static_cast<float>(d);
    const void* p = column_type == VX_SMALLINT_TYPE  ? static_cast<const void*>(&s)
                    : column_type == VX_INTEGER_TYPE ? static_cast<const void*>(&i)
                    : column_type == VX_FLOAT_TYPE   ? static_cast<const void*>(&f)
                                                     : static_cast<const void*>(&d);
    return c->m_SetColumn(k, DBSTATUS_S_OK, p);
}

/* The rowset's column types, read once after the select was prepared. */
int rowset_types(DbCursor* c, std::vector<int32_t>* types)
{
    int16_t n = 0;
    VX_COLUMN_DEF* defs = nullptr;
    int32_t* sizes = nullptr;
    int32_t* dbms = nullptr;
    const int rc = c->m_GetColumnInfo(&n, &defs, &sizes, &dbms);
    types->clear();
    for (int16_t i = 0; rc == 0 && i < n; ++i)
        types->push_back(defs[i].zyl_type);
    std::free(defs);
    std::free(sizes);
    std::free(dbms);
    return rc;
}

/* The select of a rowset update on the insert/update cursor, made updatable. */
int prepare_rowset(DB_STREAM* s, const std::string& sql)
{
    /* the locks of FOR UPDATE need the transaction block the writes run in (a cursor held
     * across commits cannot lock) */
    int rc = s->context->transaction_active ? 0 : db_trans_begin(s->context);
    DbCursor** c = &s->cursors[DB_STREAM_INSERT_CURSOR];
    db_close_cursor(c);
    if (rc == 0)
        rc = db_open_cursor(s->context, s, c);
    if (rc == 0)
        rc = (*c)->m_Parse(s->context, s, sql.c_str(), DB_CURSOR_DEFAULT_SERVER);
    if (rc == 0) {
        const DBPROPSET set = {kUpdatable, 5};
        rc = (*c)->m_SetProperties(1, &set);
    }
    return rc;
}

/* A new feature for a row whose shape column is NULL; *fid its id. */
int write_new_feature(DB_STREAM* s, bool* prepared, int32_t* fid)
{
    int rc = 0;
    if (!*prepared) {
        rc = db_prepare_insert_feature(s);
        if (rc != 0)
            return rc;
        *prepared = true;
    }
    *fid = db_ctx_get_fid_range(s->context, s->current_layer->layer_id, 1);
    if (*fid < 0)
        return *fid;
    s->shape_buffer->fid = *fid;
    s->last_fid = *fid;
    rc = db_execute_insert_feature(s, s->shape_buffer, 0, nullptr);
    /* the new feature id goes into a bound logfile of feature ids */
    return rc != 0 ? rc : db_stream_auto_log_ids(s, fid, 1, nullptr, 0);
}

/* Logs the ids of the row an update by row id is about to change into the bound logfile. */
int log_row(DB_STREAM* s, int32_t row_id)
{
    std::string condition = s->update_where != nullptr ? s->update_where : "";
    if (s->row_by_parameter)
        condition = db_stream_update_target(s) + "." + s->row_addressing_column + " = " +
                    std::to_string(row_id);
    char* kept = s->update_where;
    s->update_where = condition.data();
    const int rc = db_stream_auto_log_query_rows(s, 0);
    s->update_where = kept;
    return rc;
}

/* " INNER JOIN <feature table> <spatial column> ON <spatial column>.fid = <target>.<spatial
 * column>": the layer's feature table under the spatial column's name. -322 for a name that is
 * no identifier. */
int feature_join(DB_STREAM* s, const LAYER* layer, const std::string& target, std::string* out)
{
    char feature[DB_NAME_TEXT_SIZE];
    db_feature_table_name(s->context, s, layer->layer_id, feature);
    const char* alias = layer->spatial_column;
    if (DB_check_identifier(s->context, feature) != 0 ||
        DB_check_identifier(s->context, alias) != 0)
        return VX_INVALID_IDENTIFIER;
    *out = std::string(" INNER JOIN ") + feature + " " + alias + " ON " + alias + ".fid = " +
           target + "." + alias;
    return 0;
}

/* The distinct raster ids of the rows of the update's where clause (all rows without one),
 * read from `from`: the target, or the target joined with its feature table. */
int collect_raster_ids(DB_STREAM* s, const std::string& from, std::vector<int32_t>* found)
{
    /* the where clause is the caller's SQL condition, as in the update itself */
    const std::string column = db_stream_update_target(s) + "." + s->raster_column;
    std::string sql = "SELECT DISTINCT " + column + " FROM " + from + " WHERE " + column +
                      " IS NOT NULL";
    if (s->update_where != nullptr && s->update_where[0] != '\0')
        sql += std::string(" AND (") + s->update_where + ")";
    DbCursor* c = nullptr;
    int rc = db_open_cursor(s->context, s, &c);
    if (rc == 0)
        rc = c->m_ParseDefault(s->context, s, sql.c_str());
    for (rc = rc == 0 ? c->m_Execute(100, nullptr) : rc; rc == 0; rc = c->m_Fetch()) {
        int32_t state = 0, id = 0;
        c->m_GetInt(1, &state, &id);
        found->push_back(id);
    }
    db_close_cursor(&c);
    return rc == VX_STREAM_FINISHED ? 0 : rc;
}

}  // namespace

int db_stream_make_rowset_select_text(DB_STREAM* s, int16_t count, char** columns,
                                      const LAYER* layer, const char* condition,
                                      std::string* out)
{
    const std::string target = db_stream_update_target(s);
    if (DB_check_identifier(s->context, target.c_str()) != 0)
        return VX_INVALID_IDENTIFIER;
    *out = "SELECT ";
    for (int16_t i = 0; i < count; ++i) {
        const char* column = db_unqualified_name(columns[i]);
        if (DB_check_identifier(s->context, column) != 0)
            return VX_INVALID_IDENTIFIER;
        *out += (i > 0 ? ", " : "") + target + "." + column;
    }
    *out += " FROM " + target;
    if (layer != nullptr) {
        std::string join;
        if (feature_join(s, layer, target, &join) != 0)
            return VX_INVALID_IDENTIFIER;
        *out += join;
    }
    if (condition != nullptr && condition[0] != '\0')
        *out += std::string(" WHERE (") + condition + ")";
    /* the business rows stay locked from their fetch to their write-back */
    *out += std::string(" FOR UPDATE OF ") + s->target_table;
    return 0;
}

int db_stream_update_rowset_rows(DB_STREAM* s, const int16_t* ind, void** values, int32_t n,
                                 int16_t columns_to_set, int32_t* rows)
{
    DbCursor* c = s->cursors[DB_STREAM_INSERT_CURSOR];
    if (c == nullptr || s->current_layer == nullptr || s->shape_buffer == nullptr)
        return VX_INVALID_POINTER;
    const int16_t sc = s->shape_column;
    if (sc >= 0 && ind[sc] == 2)
        db_stream_copy_shape(s, static_cast<const FEATURE_STRUCT*>(values[sc]));
    std::vector<int32_t> types, fids(static_cast<size_t>(n), 0);
    int rc = c->m_ExecuteArray(n);
    if (rc == VX_STREAM_FINISHED)
        return 0;
    if (rc == 0)
        rc = rowset_types(c, &types);
    if (rc != 0)
        return fail(s, rc);
    bool insert_prepared = false, update_prepared = false;
    for (;;) {
        const int32_t batch = c->rows_in_batch();
        int32_t collected = 0;
        std::fill(fids.begin(), fids.end(), 0);
        for (int32_t r = 0; r < batch; ++r) {
            if (r > 0 && (rc = c->m_Fetch()) != 0)
                return fail(s, rc);
            if (rows != nullptr)
                ++*rows;
            for (int16_t i = 0; rc == 0 && i < columns_to_set; ++i) {
                const int32_t k = i + 1, type = s->write_columns[i].zyl_type;
                const int32_t column_type = static_cast<size_t>(i) < types.size()
                                                ? types[static_cast<size_t>(i)]
                                                : type;
                if (type == VX_SHAPE_TYPE && ind[i] == 2) {
                    int32_t state = 0, fid = 0;
                    c->m_GetInt(k, &state, &fid);
                    if (state == DBSTATUS_S_OK && fid > 0) {
                        fids[static_cast<size_t>(collected++)] = fid; /* rewritten below */
                        continue;
                    }
                    rc = write_new_feature(s, &insert_prepared, &fid);
                    if (rc == 0)
                        rc = c->m_SetColumn(k, DBSTATUS_S_OK, &fid);
                } else if (ind[i] != 2) {
                    rc = c->m_SetColumn(k, DBSTATUS_S_ISNULL, nullptr);
                } else if (type < VX_SMALLINT_TYPE || type > VX_SHAPE_TYPE) {
                    rc = VX_ATTR_CONVERSION_ERROR;
                } else {
                    rc = set_column(c, k, type, column_type, values[i]);
                }
            }
            if (rc == 0)
                rc = c->m_UpdateRow();
            if (rc != 0)
                return fail(s, rc);
        }
        if (collected > 0) {
            /* one statement over the batch's feature ids; the unused slots hold 0 */
            if (!update_prepared && (rc = db_prepare_update_features(s, n)) != 0)
                return fail(s, rc);
            update_prepared = true;
            rc = db_execute_update_features(s, n, fids.data(), s->shape_buffer);
            if (rc != 0)
                return fail(s, rc);
        }
        rc = c->m_CommitUpdates();
        if (rc != 0)
            return fail(s, rc);
        if (batch < n)
            return 0;
        rc = c->m_Fetch();
        if (rc == VX_STREAM_FINISHED)
            return 0;
        if (rc != 0)
            return fail(s, rc);
    }
}

int db_stream_update_by_rowset(DB_STREAM* s, const int16_t* ind, void** values, int32_t* rows)
{
    const int32_t n = std::max(s->spec.max_array_size, 2);
    if (s->rowset_selects[0] == nullptr)
        return VX_INVALID_POINTER;
    int rc = prepare_rowset(s, s->rowset_selects[0]);
    if ((rc == VX_COLUMN_NOT_FOUND || rc == VX_TABLE_NOT_FOUND) && s->rowset_selects[1] != nullptr)
        rc = prepare_rowset(s, s->rowset_selects[1]); /* the where clause names the feature */
    if (rc != 0)
        return rc;
    return db_stream_update_rowset_rows(s, ind, values, n, s->write_column_count, rows);
}

ZYL_BEGIN_DECLS

int DB_stream_init_set_row(DB_STREAM* s, const REGISTRATION* reg, int32_t row_id, int16_t count,
                           char** columns, LAYER** /*column_layers: not read on this DBMS*/)
{
    if (s == nullptr || s->context == nullptr || reg == nullptr || columns == nullptr ||
        count <= 0)
        return VX_INVALID_POINTER;
    DB_stream_clear_xerr(s);
    DB_CONTEXT* ctx = s->context;
    char business[DB_STREAM_NAME_BUFFER];
    db_three_part_name(reg->database_name[0] != '\0' ? reg->database_name : ctx->current_database,
                       reg->owner, reg->table_name, business);
    s->current_layer = nullptr;
    s->spatial_column[0] = '\0';
    std::snprintf(s->target_database, sizeof s->target_database, "%s", reg->database_name);
    std::snprintf(s->target_owner, sizeof s->target_owner, "%s", reg->owner);
    std::snprintf(s->target_table, sizeof s->target_table, "%s", reg->table_name);
    if ((reg->object_flags & kLayerObject) != 0) {
        LAYER* layer = nullptr;
        const int rc =
            DB_layer_get_info_by_table_name(ctx, s, business, nullptr, s->user_name, &layer);
        if (rc != 0)
            return rc;
        s->current_layer = layer;
        std::snprintf(s->target_database, sizeof s->target_database, "%s", layer->database_name);
        std::snprintf(s->target_owner, sizeof s->target_owner, "%s", layer->owner);
        std::snprintf(s->target_table, sizeof s->target_table, "%s", layer->table_name);
        std::snprintf(s->spatial_column, sizeof s->spatial_column, "%s", layer->spatial_column);
    }
    char addressing[40] = {};
    int rc = DB_registered_table_get_row_query_column(ctx, reg, addressing);
    if (rc != 0)
        return rc;
    if (DB_check_identifier(ctx, addressing) != 0)
        return VX_INVALID_IDENTIFIER;
    s->raster_column[0] = '\0';
    s->raster_column_index = -1;
    s->row_raster_id = 0;
    if (reg->registration_id != 0 && (reg->object_flags & kRasterObject) != 0) {
        rc = db_stream_find_raster_column(s, count, columns, business, kUpdatePrivilege);
        if (rc == 0 && s->raster_column[0] != '\0')
            rc = db_stream_prepare_tile_insert(s);
        if (rc != 0)
            return rc;
        if (s->raster_column[0] != '\0' && row_id > 0 &&
            db_name_compare(ctx, addressing, s->raster_column) == 0)
            s->row_raster_id = row_id;
    }
    if (row_id == -1 && db_name_compare(ctx, db_unqualified_name(columns[count - 1]), addressing) != 0) {
        /* the last name stands for the row id: it becomes the addressing column's */
        std::strcpy(columns[count - 1], addressing);
    }
    /* the business table is written in full */
    s->update_level = s->target_database[0] != '\0' ? 4 : 3;
    const std::string target = db_stream_update_target(s);
    if (DB_check_identifier(ctx, target.c_str()) != 0)
        return VX_INVALID_IDENTIFIER;
    char condition[kRowConditionSize + 1];
    if (row_id == -1)
        std::snprintf(condition, sizeof condition, "%s.%s = ?", target.c_str(), addressing);
    else
        std::snprintf(condition, sizeof condition, "%s.%s = %d", target.c_str(), addressing,
                      row_id);
    std::free(s->update_where);
    s->update_where = strdup(condition);
    if (s->update_where == nullptr)
        return VX_OUT_OF_SVMEM;
    std::snprintf(s->row_addressing_column, sizeof s->row_addressing_column, "%s", addressing);
    s->row_by_parameter = row_id == -1 ? 1 : 0;
    s->update_row_prepared = 0;
    s->state_id = 0;
    s->write_column_count = count;
    s->write_columns = nullptr;
    s->operation_mode = 2;
    /* the statements of the row, kept for its executions */
    std::string update = "UPDATE " + target + " SET ";
    const int16_t set = row_id == -1 ? count - 1 : count;
    for (int16_t i = 0; i < set; ++i) {
        const char* column = db_unqualified_name(columns[i]);
        if (DB_check_identifier(ctx, column) != 0)
            return VX_INVALID_IDENTIFIER;
        update += (i > 0 ? ", " : "") + std::string(column) + " = ?";
    }
    update += " WHERE " + std::string(condition);
    std::string select;
    rc = db_guard([&]() {
        return db_stream_make_rowset_select_text(s, set, columns, nullptr, condition, &select);
    });
    if (rc != 0)
        return rc;
    std::free(s->statement_texts[1]);
    std::free(s->statement_texts[2]);
    s->statement_texts[1] = strdup(update.c_str());
    s->statement_texts[2] = nullptr;
    std::free(s->rowset_selects[0]);
    std::free(s->rowset_selects[1]);
    s->rowset_selects[0] = strdup(select.c_str());
    s->rowset_selects[1] = nullptr;
    return s->statement_texts[1] == nullptr || s->rowset_selects[0] == nullptr ? VX_OUT_OF_SVMEM
                                                                               : 0;
}

int DB_stream_execute_update_row(DB_STREAM* s, const int16_t* ind, void** values,
                                 int32_t /*has_rowid_column: not read on this DBMS*/,
                                 const char* /*addressing column: kept by the set-up*/,
                                 int32_t log_descriptor)
{
    if (s == nullptr || ind == nullptr || values == nullptr || s->write_columns == nullptr ||
        s->statement_texts[1] == nullptr || s->rowset_selects[0] == nullptr)
        return VX_INVALID_POINTER;
    DB_stream_clear_xerr(s);
    int rc = 0;
    if (log_descriptor > 0 && !s->auto_log && (rc = DB_stream_set_auto_log(s, log_descriptor)) != 0)
        return rc;
    rc = db_check_input_values(s, ind, values);
    if (rc != 0)
        return rc;
    int16_t shape = -1;
    for (int16_t i = 0; i < s->write_column_count; ++i)
        if (s->write_columns[i].zyl_type == VX_SHAPE_TYPE)
            shape = i; /* the last one */
    const int16_t count = s->write_column_count;
    const int16_t set = s->row_by_parameter ? count - 1 : count;
    if (s->row_by_parameter && ind[count - 1] == 1)
        return VX_INVALID_PARAM_VALUE; /* a row id must be given */
    int32_t row_id = 0;
    if (s->row_by_parameter) {
        const VX_COLUMN_DEF& d = s->write_columns[count - 1];
        row_id = db_value_as_int32(d.zyl_type, values[count - 1]);
    }
    if (s->auto_log && (rc = log_row(s, row_id)) != 0)
        return rc;
    if (shape < 0 || ind[shape] == 1) {
        /* no new shape: one UPDATE of the row */
        DbCursor** c = &s->cursors[DB_STREAM_UPDATE_ROW_CURSOR];
        if (!s->update_row_prepared) {
            db_close_cursor(c);
            rc = db_open_cursor(s->context, s, c);
            if (rc == 0)
                rc = (*c)->m_ParseDefault(s->context, s, s->statement_texts[1]);
            if (rc != 0)
                return rc;
            s->update_row_prepared = 1;
        }
        const int16_t kept = s->write_column_count;
        s->write_column_count = set; /* the row id is bound after the set columns */
        rc = S_set_input_values(s, *c, ind, values);
        s->write_column_count = kept;
        if (rc == 0 && s->row_by_parameter)
            rc = (*c)->m_SetInt(set + 1, DBSTATUS_S_OK, row_id);
        int32_t rows = 0;
        if (rc == 0)
            rc = (*c)->m_ExecuteCount(&rows);
        if (rc != 0)
            return fail(s, rc);
        return rows > 0 ? 0 : VX_NO_ROWS_UPDATED;
    }
    if (s->current_layer == nullptr)
        return VX_LAYER_NOT_FOUND;
    if (s->shape_buffer == nullptr && (rc = db_stream_alloc_shape_buffer(s)) != 0)
        return rc;
    s->shape_column = shape;
    rc = prepare_rowset(s, s->rowset_selects[0]);
    if (rc == 0 && s->row_by_parameter)
        rc = s->cursors[DB_STREAM_INSERT_CURSOR]->m_SetInt(1, DBSTATUS_S_OK, row_id);
    if (rc == 0)
        rc = db_stream_update_rowset_rows(s, ind, values, 2, set, nullptr);
    if (rc != 0)
        db_debug("S_update_row_by_row ERROR %ld\n", static_cast<long>(rc));
    return rc;
}

int DB_stream_query_raster_id(DB_STREAM* s, const char* addressing_column, const DB_ROW* row,
                              int32_t by_id, int32_t* raster_id)
{
    if (s == nullptr || addressing_column == nullptr || raster_id == nullptr)
        return VX_INVALID_POINTER;
    *raster_id = 0;
    if (s->raster_column[0] == '\0')
        return 0; /* the write has no raster column: no raster to find */
    if (db_name_compare(s->context, addressing_column, s->raster_column) == 0) {
        if (by_id && row != nullptr && row->count > 0 && row->indicators[row->count - 1] != 1)
            *raster_id = *static_cast<const int32_t*>(row->values[row->count - 1]);
        else
            *raster_id = s->row_raster_id;
        return 0;
    }
    if (s->update_where == nullptr)
        return 0; /* no condition left: no row is addressed */
    const std::string target = db_stream_update_target(s);
    if (DB_check_identifier(s->context, s->raster_column) != 0 ||
        DB_check_identifier(s->context, target.c_str()) != 0)
        return VX_INVALID_IDENTIFIER;
    const std::string sql = std::string("SELECT ") + s->raster_column + " FROM " + target +
                            " WHERE " + s->update_where;
    DbCursor* c = nullptr;
    int rc = db_open_cursor(s->context, s, &c);
    if (rc == 0)
        rc = c->m_ParseDefault(s->context, s, sql.c_str());
    if (rc == 0 && by_id && row != nullptr && row->count > 0)
        rc = c->m_SetInt(1, DBSTATUS_S_OK,
                         *static_cast<const int32_t*>(row->values[row->count - 1]));
    if (rc == 0)
        rc = c->m_ExecuteOne();
    if (rc == 0) {
        int32_t state = 0;
        c->m_GetInt(1, &state, raster_id);
    } else if (rc == VX_STREAM_FINISHED) {
        rc = 0;
    }
    db_close_cursor(&c);
    return rc;
}

int DB_stream_query_raster_ids(DB_STREAM* s, int32_t** ids, int32_t* count)
{
    if (s == nullptr || ids == nullptr || count == nullptr)
        return VX_INVALID_POINTER;
    *ids = nullptr;
    *count = 0;
    if (s->raster_column[0] == '\0')
        return 0;
    const std::string target = db_stream_update_target(s);
    if (DB_check_identifier(s->context, s->raster_column) != 0 ||
        DB_check_identifier(s->context, target.c_str()) != 0)
        return VX_INVALID_IDENTIFIER;
    return db_guard([&]() -> int {
        std::vector<int32_t> found;
        int rc = collect_raster_ids(s, target, &found);
        LAYER* layer = nullptr;
        if ((rc == VX_COLUMN_NOT_FOUND || rc == VX_TABLE_NOT_FOUND) && s->update_where != nullptr &&
            DB_layer_get_info_by_table_name(s->context, s, s->target_table, nullptr, s->user_name,
                                            &layer) == 0 &&
            layer != nullptr && layer->layer_id > 0) {
            /* the where clause names the feature table through the spatial column's name */
            std::string join;
            if (feature_join(s, layer, target, &join) != 0)
                return VX_INVALID_IDENTIFIER;
            found.clear();
            rc = collect_raster_ids(s, target + join, &found);
        }
        if (rc != 0)
            return rc;
        return db_id_array(found, ids, count);
    });
}

ZYL_END_DECLS
