/*
 * db/sqlserver/dbinsert_update.cpp
 *    Updates of a stream by where clause: the plain UPDATE of the target and, when the where
 *    clause names feature-table columns through the spatial column's name, the UPDATE joined
 *    with the feature table (see dbinsert.h).
 *
 * NOTES
 *    The joined form names the business table once, as the target of UPDATE ... FROM (a
 *    target repeated in FROM would be a second, unrelated scan on PostgreSQL).
 */
#include <cstdlib>
#include <cstring>
#include <string>

#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbfeat.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinsert.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dblayer_cache.h"
#include "db/common/dblogopen_io.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbstream.h"
#include "vx_codes.h"

namespace {

// A bit of the privilege masks. DB_stream_init_update_table tests it on the layer and passes it on
// for the test of a written raster column.
constexpr int32_t kUpdatePrivilege = 4;

// Derives the qualification level from the dots in the name as the caller wrote it: "roads" gives
// 1, "gis.roads" gives 3, "db.gis.roads" gives 4, and further dots still give 4. Level 2 does not
// arise here, though db_stream_update_target takes it like 1.
int32_t level_of(const char* table)
{
    const char* dot = std::strchr(table, '.');
    if (dot == nullptr)
        return 1;
    return std::strchr(dot + 1, '.') == nullptr ? 3 : 4;
}

}  // namespace

// Repeats the qualification of the caller's name. The owner and database parts are used only at
// the levels that have them, so an unqualified table stays unqualified in the SQL, to be resolved
// by the session.
std::string db_stream_update_target(const DB_STREAM* s)
{
    if (s->update_level == 2 || s->update_level == 1)
        return s->target_table;
    if (s->update_level == 3)
        return std::string(s->target_owner) + "." + s->target_table;
    return std::string(s->target_database) + "." + s->target_owner + "." + s->target_table;
}

namespace {

// Appends the SET list to out, with one parameter mark per column in the order of columns; the
// values must be bound in that same order. With "a" and "b", an empty first_sep and ", " as sep,
// it appends "a = ?, b = ?". Each name is checked before it is appended, because it becomes part
// of the SQL text. After an error, out holds a partial list and must not be executed.
int checked_columns(DB_STREAM* s, int16_t count, char** columns, const char* first_sep,
                    const char* sep, std::string* out)
{
    for (int16_t i = 0; i < count; ++i) {
        if (DB_check_identifier(s->context, columns[i]) != 0)
            return VX_INVALID_IDENTIFIER;
        *out += (i == 0 ? first_sep : sep) + std::string(columns[i]) + " = ?";
    }
    return 0;
}

// Replaces an owned C string. The slot is null afterwards when memory runs out, so the caller has
// to test it.
void set_text(char** slot, const std::string& text)
{
    std::free(*slot);
    *slot = strdup(text.c_str());
}

// Prepares, binds and executes one text on the stream's insert cursor. Whatever that cursor held
// is closed first, so a second call, as for the joined form, starts on a fresh cursor. rows is set
// only by the execution and keeps the caller's value when an earlier step fails.
int execute_text(DB_STREAM* s, const char* sql, const int16_t* ind, void** values,
                 int32_t* rows)
{
    DbCursor** c = &s->cursors[DB_STREAM_INSERT_CURSOR];
    db_close_cursor(c);
    int rc = db_open_cursor(s->context, s, c);
    if (rc == 0)
        rc = (*c)->m_ParseDefault(s->context, s, sql);
    if (rc == 0)
        rc = S_set_input_values(s, *c, ind, values);
    if (rc == 0) {
        rc = (*c)->m_ExecuteCount(rows);
        if (rc != 0)
            db_debug("S_execute_update_table Execute Error (%d).\n", s->error.ext_error);
    }
    return rc;
}

}  // namespace

int db_stream_make_update_text(DB_STREAM* s, int16_t count, char** columns, std::string* out)
{
    const std::string target = db_stream_update_target(s);
    if (DB_check_identifier(s->context, target.c_str()) != 0)
        return VX_INVALID_IDENTIFIER;
    *out = "UPDATE " + target + " SET ";
    const int rc = checked_columns(s, count, columns, "", ", ", out);
    // The parentheses keep the caller's condition one unit. A null update_where means no
    // condition, and the statement then covers the whole table.
    if (rc == 0 && s->update_where != nullptr)
        *out += " WHERE (" + std::string(s->update_where) + ")";
    return rc;
}

// Builds the form in which the where clause can name feature-table columns. For business table b,
// feature table f, spatial column shape and the condition shape.fid < 10 it ends in "FROM f shape
// WHERE b.shape = shape.fid AND (shape.fid < 10)". s->update_where must not be null here; the
// caller tests it before.
int db_stream_make_joined_update_text(DB_STREAM* s, const LAYER* layer, int16_t count,
                                      char** columns, std::string* out)
{
    char business[DB_NAME_TEXT_SIZE], feature[DB_NAME_TEXT_SIZE];
    db_layer_business_table_name(layer, business);
    db_feature_table_name(s->context, s, layer->layer_id, feature);
    // The feature table takes the spatial column's name as its alias, which is what lets a
    // condition such as shape.fid resolve to the feature table.
    const char* alias = layer->spatial_column;
    if (DB_check_identifier(s->context, business) != 0 ||
        DB_check_identifier(s->context, feature) != 0 ||
        DB_check_identifier(s->context, alias) != 0)
        return VX_INVALID_IDENTIFIER;
    *out = "UPDATE " + std::string(business) + " SET ";
    const int rc = checked_columns(s, count, columns, " ", ", ", out);
    *out += " FROM " + std::string(feature) + " " + alias + " WHERE " + business + "." + alias +
            " = " + alias + ".fid AND (" + s->update_where + ")";
    return rc;
}

// Adds the rows that the update is going to touch to the stream's log file. It has to run before
// the UPDATE, since the new values may change which rows the where clause selects. With
// table_logfiles_only set, only log files flagged as those of a registered table are served; the
// rest return 0 with nothing logged.
int db_stream_auto_log_query_rows(DB_STREAM* s, int32_t table_logfiles_only)
{
    constexpr int32_t kLogOfFeatures = 4, kLogOfRegisteredTable = 2;
    if (!s->auto_log || (table_logfiles_only && (s->logfile.flags & kLogOfRegisteredTable) == 0))
        return 0;
    // A log of features collects the spatial column's values, another log the row ids of the
    // registered table.
    const char* column = (s->logfile.flags & kLogOfFeatures) != 0
                             ? s->logfile.spatial_column
                             : s->logfile.registration.rowid_column;
    if (DB_check_identifier(s->context, column) != 0)
        return VX_INVALID_IDENTIFIER;
    std::string condition = std::string(column) + " IS NOT NULL";
    // The clause is put in parentheses so that an OR inside it cannot bypass the IS NOT NULL test.
    if (s->update_where != nullptr && s->update_where[0] != '\0')
        condition += std::string(" AND (") + s->update_where + ")";
    const int rc = db_log_add_query_rows(s->context, s->log_descriptor, nullptr, nullptr,
                                         condition.c_str());
    // The log call reports on the context, while callers of the stream look for the error text on
    // the stream.
    if (rc == VX_DBMS_ERROR || rc == VX_INVALID_SQL)
        db_stream_copy_ctx_error(s->context, s);
    return rc;
}

ZYL_BEGIN_DECLS

int DB_stream_init_update_table(DB_STREAM* s, const char* table, int16_t count, char** columns,
                                char* where)
{
    // The function owns where from the moment of the call and frees it on every return, including
    // the early errors. The caller must pass heap memory and not use it afterwards.
    struct FreeWhere {
        char* p;
        ~FreeWhere() { std::free(p); }
    } taken{where};
    if (s == nullptr || s->context == nullptr || table == nullptr ||
        (count > 0 && columns == nullptr))
        return VX_INVALID_POINTER;
    DB_stream_clear_xerr(s);
    DB_CONTEXT* ctx = s->context;
    int rc = db_table_parse_name_with_default(ctx, table, s->user_name, s->target_database,
                                              s->target_owner, s->target_table);
    if (rc != 0)
        return rc;
    s->update_level = level_of(table);
    char* tables[1] = {const_cast<char*>(table)};
    rc = db_layer_find_query_layer(ctx, s, count, columns, 1, tables);
    if (rc != 0)
        return rc;
    s->spatial_column[0] = '\0';
    if (s->current_layer != nullptr) {
        /* an update needs the UPDATE privilege (not INSERT) on the layer */
        if ((s->current_layer->privileges & kUpdatePrivilege) == 0)
            return VX_NO_PERMISSIONS;
        std::snprintf(s->spatial_column, sizeof s->spatial_column, "%s",
                      s->current_layer->spatial_column);
    }
    /* a written raster column needs the UPDATE privilege on it, as in an update by row id */
    s->raster_column[0] = '\0';
    s->raster_column_index = -1;
    rc = db_stream_find_raster_column(s, count, columns, table, kUpdatePrivilege);
    // The name is filled only when the written columns include the raster column, so other updates
    // skip the tile INSERT.
    if (rc == 0 && s->raster_column[0] != '\0')
        rc = db_stream_prepare_tile_insert(s); /* a row's raster tiles follow it */
    if (rc != 0)
        return rc;
    std::free(s->update_where);
    s->update_where = nullptr;
    const char* skipped = db_sql_skip_where(where);
    const char* text = skipped != nullptr ? skipped : "";
    if (text[0] != '\0') {
        // A copy is needed because text may point into where, which is freed on return.
        s->update_where = strdup(text);
        if (s->update_where == nullptr)
            return VX_OUT_OF_SVMEM;
    }
    // The texts are built in locals first, so an error while building them leaves the stream's
    // previous statement and select texts in place.
    std::string plain, joined, select, joined_select;
    rc = db_guard([&]() -> int {
        int code = db_stream_make_update_text(s, count, columns, &plain);
        if (code == 0)
            code = db_stream_make_rowset_select_text(s, count, columns, nullptr, s->update_where,
                                                     &select);
        LAYER* layer = nullptr;
        // A failed layer look-up is no error: the target is then a plain table, joined stays
        // empty, and only the plain form is available.
        if (code == 0 && s->update_where != nullptr &&
            DB_layer_get_info_by_table_name(ctx, s, s->target_table, nullptr, s->user_name,
                                            &layer) == 0 &&
            layer != nullptr && layer->layer_id > 0) {
            code = db_stream_make_joined_update_text(s, layer, count, columns, &joined);
            if (code == 0)
                code = db_stream_make_rowset_select_text(s, count, columns, layer,
                                                         s->update_where, &joined_select);
        }
        return code;
    });
    if (rc != 0)
        return rc;
    for (char*& text : s->rowset_selects) {
        std::free(text);
        text = nullptr;
    }
    s->rowset_selects[0] = strdup(select.c_str());
    if (!joined_select.empty())
        s->rowset_selects[1] = strdup(joined_select.c_str());
    if (s->rowset_selects[0] == nullptr || (!joined_select.empty() && s->rowset_selects[1] == nullptr))
        return VX_OUT_OF_SVMEM;
    s->row_by_parameter = 0;
    set_text(&s->statement_texts[1], plain);
    std::free(s->statement_texts[2]);
    s->statement_texts[2] = joined.empty() ? nullptr : strdup(joined.c_str());
    if (s->statement_texts[1] == nullptr || (!joined.empty() && s->statement_texts[2] == nullptr))
        return VX_OUT_OF_SVMEM;
    s->write_column_count = count;
    // Left null so that DB_stream_execute_update_table refuses to run until
    // DB_stream_init_update_buffer has supplied the column definitions.
    s->write_columns = nullptr;
    s->operation_mode = 2;
    return 0;
}

int DB_stream_init_update_buffer(DB_STREAM* s, int16_t count, const VX_COLUMN_DEF* defs)
{
    if (s == nullptr || defs == nullptr)
        return VX_INVALID_POINTER;
    s->write_column_count = count;
    // Only the pointer is kept, so the caller's array must stay valid until the updates are done.
    s->write_columns = defs;
    s->shape_column = -1;
    s->update_row_prepared = 0;
    // The first shape column counts; shape_column stays -1 when there is none.
    for (int16_t i = 0; i < count; ++i)
        if (defs[i].zyl_type == VX_SHAPE_TYPE && s->shape_column < 0)
            s->shape_column = i;
    return s->shape_column >= 0 ? db_stream_alloc_shape_buffer(s) : 0;
}

int DB_stream_execute_update_table(DB_STREAM* s, const int16_t* ind, void** values,
                                   int32_t log_descriptor)
{
    if (s == nullptr || ind == nullptr || values == nullptr || s->write_columns == nullptr ||
        s->statement_texts[1] == nullptr)
        return VX_INVALID_POINTER;
    DB_stream_clear_xerr(s);
    if (log_descriptor > 0 && !s->auto_log) {
        const int rc = DB_stream_set_auto_log(s, log_descriptor);
        if (rc != 0)
            return rc;
    }
    int32_t rows = 0;
    // A row with a shape to write goes through the row set, using the select texts made at the
    // start. Without a shape column, or with its indicator at 1, a single UPDATE statement does
    // the work.
    if (s->shape_column >= 0 && ind[s->shape_column] != 1) {
        int rc = db_check_input_values(s, ind, values);
        if (rc == 0)
            rc = db_stream_auto_log_query_rows(s, 0);
        if (rc == 0)
            rc = db_stream_update_by_rowset(s, ind, values, &rows);
        // The clause is dropped whether the update succeeded or not.
        std::free(s->update_where);
        s->update_where = nullptr;
        if (rc != 0) {
            db_debug("S_update_by_row ERROR %ld\n", static_cast<long>(rc));
            return rc;
        }
        return rows > 0 ? 0 : VX_NO_ROWS_UPDATED;
    }
    int rc = db_stream_auto_log_query_rows(s, 1);
    if (rc != 0)
        return rc;
    rc = execute_text(s, s->statement_texts[1], ind, values, &rows);
    // An UPDATE that fails on a missing name has changed no row, so the same values can be sent
    // again in the joined form. When no joined text was built, both codes come back as
    // VX_COLUMN_NOT_FOUND.
    if (rc == VX_COLUMN_NOT_FOUND || rc == VX_TABLE_NOT_FOUND) {
        /* the where clause names feature-table columns through the spatial column's name,
         * which PostgreSQL reports as a missing table (42P01) or column (42703): the joined
         * form */
        if (s->statement_texts[2] == nullptr)
            return VX_COLUMN_NOT_FOUND;
        rc = execute_text(s, s->statement_texts[2], ind, values, &rows);
    }
    std::free(s->update_where);
    s->update_where = nullptr;
    if (rc != 0)
        return rc;
    return rows > 0 ? 0 : VX_NO_ROWS_UPDATED;
}

ZYL_END_DECLS
