/*
 * db/sqlserver/dbraster_io.cpp
 *    Raster column definitions and the largest ids of a raster column's tables.
 *
 * INTERFACE ROUTINES
 *    See dbraster_io.h.
 */
#include "db/sqlserver/dbraster_io.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbget_layer.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbtrans_io.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kAllPrivileges = 30;
constexpr int32_t kSelect = 2;
constexpr size_t kColumnPart = 31;

/* Result columns of the definition statement, 0-based. */
enum RasterColumn {
    kId, kDescription, kDatabaseName, kOwner, kTableName, kRasterColumn, kCdate, kConfigKeyword,
    kMinimumId, kBaseId, kMask, kFalsex, /* then the other spatial-reference columns */
};
static_assert(kFalsex + 9 == DB_RASCOL_DEFINITION_COLUMNS, "the definition's columns");

void text_value(const PGresult* r, int row, int column, char* out, size_t size)
{
    std::snprintf(out, size, "%s", PQgetisnull(r, row, column) ? "" : PQgetvalue(r, row, column));
}

int32_t int_value(const PGresult* r, int row, int column)
{
    return PQgetisnull(r, row, column)
               ? 0
               : static_cast<int32_t>(std::strtoll(PQgetvalue(r, row, column), nullptr, 10));
}

int read_coordref(const PGresult* r, int row, bool free_unused, VX_RASCOLINFO* out)
{
    if (PQgetisnull(r, row, kFalsex)) {
        if (free_unused)
            QmCoordRefFree(out->coordref);
        out->coordref = nullptr;
        return 0;
    }
    if (out->coordref == nullptr) {
        const int code = db_layer_new_coordref(&out->coordref);
        if (code != 0)
            return code;
    }
    db_coordref_read_row(r, row, kFalsex, out->coordref);
    return 0;
}

/* Runs a definition statement; -226 without a row, -247 when several rows come and only one
 * may. Then the current user's privileges. */
int get_info(DB_CONTEXT* ctx, DB_STREAM* stream, const DbTextQuery& q, bool single,
             VX_RASCOLINFO* out)
{
    PgResult r;
    int code = db_query_params_kept(ctx, stream, q, &r);
    if (code != 0)
        return code;
    if (PQnfields(r.get()) != DB_RASCOL_DEFINITION_COLUMNS)
        return VX_DBMS_ERROR;
    if (PQntuples(r.get()) == 0)
        return VX_RASTER_COLUMN_NOT_FOUND;
    code = db_rastercolumn_read_row(r.get(), 0, true, out);
    if (code != 0)
        return code;
    if (single && PQntuples(r.get()) > 1)
        return VX_MULTIPLE_RASTER_COLUMNS;
    char user[DB_NAME_BUFFER] = "";
    code = DB_instance_get_current_user(ctx, user);
    return code != 0 ? code : db_rastercolumn_get_privileges(ctx, user, out);
}

void clear_errors(DB_CONTEXT* ctx, DB_STREAM* stream)
{
    db_ctx_clear_error(ctx);
    if (stream != nullptr)
        DB_stream_clear_xerr(stream);
}

/* The privilege mask of the current user on a table; 0 for no privilege at all. */
int table_mask(DB_CONTEXT* ctx, const std::string& table, int32_t* mask)
{
    const int code = db_get_access_info_table(ctx, nullptr, table.c_str(), mask);
    return code == VX_NO_PERMISSIONS ? 0 : code;
}

using TableBuilder = void (*)(DB_CONTEXT*, DB_STREAM*, int32_t, char*);

int max_id(DB_CONTEXT* ctx, int32_t rastercolumn_id, const char* id_column, TableBuilder builder,
           int32_t* max)
{
    if (ctx == nullptr || max == nullptr)
        return VX_INVALID_POINTER;
    *max = 0;
    return db_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        char table[DB_NAME_TEXT_SIZE];
        builder(ctx, nullptr, rastercolumn_id, table);
        if (DB_check_identifier(ctx, table) != 0)
            return VX_INVALID_IDENTIFIER;
        return db_select_int(ctx, (std::string("SELECT MAX(") + id_column + ") FROM " + table).c_str(),
                             max);
    });
}

}  // namespace

std::string db_rastercolumn_select_head(DB_CONTEXT* ctx)
{
    char columns[DB_NAME_TEXT_SIZE], references[DB_NAME_TEXT_SIZE];
    db_raster_columns_table_name(ctx, columns);
    db_spatial_references_table_name(ctx, references);
    return std::string("SELECT rastercolumn_id, rc.description, database_name, owner, table_name, "
                       "raster_column, cdate, config_keyword, minimum_id, base_rastercolumn_id, "
                       "rastercolumn_mask, falsex, falsey, xyunits, falsez, zunits, falsem, "
                       "munits, srtext, rc.srid FROM ") +
           columns + " rc LEFT JOIN " + references + " sr ON rc.srid = sr.srid ";
}

int db_rastercolumn_read_row(const PGresult* r, int row, bool free_unused, VX_RASCOLINFO* out)
{
    out->rastercolumn_id = int_value(r, row, kId);
    text_value(r, row, kDescription, out->description, sizeof out->description);
    text_value(r, row, kDatabaseName, out->database_name, sizeof out->database_name);
    text_value(r, row, kOwner, out->owner, sizeof out->owner);
    text_value(r, row, kTableName, out->table_name, sizeof out->table_name);
    text_value(r, row, kRasterColumn, out->raster_column, sizeof out->raster_column);
    out->cdate = int_value(r, row, kCdate);
    text_value(r, row, kConfigKeyword, out->config_keyword, sizeof out->config_keyword);
    out->minimum_id = int_value(r, row, kMinimumId);
    if (out->minimum_id == 0)
        out->minimum_id = 1;
    out->base_rastercolumn_id = int_value(r, row, kBaseId);
    out->rastercolumn_mask = int_value(r, row, kMask);
    out->privileges = 0;
    return read_coordref(r, row, free_unused, out);
}

int db_rastercolumn_get_privileges(DB_CONTEXT* ctx, const char* user, VX_RASCOLINFO* column)
{
    if (ctx == nullptr || user == nullptr || column == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        int32_t mask = 0;
        if (db_name_compare(ctx, user, column->owner) == 0) {
            mask = kAllPrivileges;
        } else {
            char business[DB_NAME_TEXT_SIZE], block[DB_NAME_TEXT_SIZE];
            const std::string block_table = "ZYL_blk_" + std::to_string(column->rastercolumn_id);
            DB_table_make_name(column->database_name, column->owner, column->table_name, business);
            DB_table_make_name(column->database_name, column->owner, block_table.c_str(), block);
            int32_t business_mask = 0, block_mask = 0;
            int code = table_mask(ctx, business, &business_mask);
            if (code == 0)
                code = table_mask(ctx, block, &block_mask);
            if (code != 0)
                return code;
            mask = business_mask & block_mask;
        }
        column->privileges = mask;
        return (mask & kSelect) != 0 ? 0 : VX_NO_PERMISSIONS;
    });
}

int DB_rastercolumn_get_info_by_id(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t id,
                                   VX_RASCOLINFO* out)
{
    if (ctx == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        clear_errors(ctx, stream);
        DbTextQuery q;
        q.sql = db_rastercolumn_select_head(ctx) + "WHERE rastercolumn_id = $1";
        q.params.push_back(std::to_string(id));
        const int rc = get_info(ctx, stream, q, false, out);
        if (rc == 0 || rc == VX_NO_PERMISSIONS)
            db_note_raster_names(ctx, id, out);
        return rc;
    });
}

int DB_rastercolumn_get_info_by_name(DB_CONTEXT* ctx, DB_STREAM* stream, const char* table,
                                     const char* column, const char* owner, VX_RASCOLINFO* out)
{
    if (ctx == nullptr || table == nullptr || table[0] == '\0' || owner == nullptr ||
        owner[0] == '\0' || out == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        clear_errors(ctx, stream);
        char database[32], parsed_owner[32], parsed_table[160];
        int code = db_table_parse_name_with_default(ctx, table, owner, database, parsed_owner,
                                                    parsed_table);
        if (code != 0)
            return code;
        const bool named_column = column != nullptr && column[0] != '\0';
        char upper_column[kColumnPart + 1] = "";
        if (named_column) {
            if (db_check_name(ctx, column, kColumnPart) != 0)
                return VX_INVALID_IDENTIFIER;
            std::snprintf(upper_column, sizeof upper_column, "%s", column);
            db_upper_name(ctx, upper_column, sizeof upper_column);
        }
        /* A definition without a database is one of the current database. */
        DbTextQuery q;
        q.sql = db_rastercolumn_select_head(ctx) +
                "WHERE upper(coalesce(database_name, current_database())) = upper($1) AND "
                "upper(owner) = upper($2) AND upper(table_name) = upper($3)";
        q.params = {database, parsed_owner, parsed_table};
        if (named_column) {
            q.sql += " AND upper(raster_column) = upper($4)";
            q.params.push_back(upper_column);
        }
        q.sql += " ORDER BY rastercolumn_id";
        return get_info(ctx, stream, q, !named_column, out);
    });
}

int DB_raster_get_max_id(DB_CONTEXT* ctx, int32_t rastercolumn_id, int32_t* max)
{
    return max_id(ctx, rastercolumn_id, "raster_id", db_raster_table_name, max);
}

int DB_rasterband_get_max_id(DB_CONTEXT* ctx, int32_t rastercolumn_id, int32_t* max)
{
    return max_id(ctx, rastercolumn_id, "rasterband_id", db_rasterband_table_name, max);
}

int DB_raster_def_insert(DB_CONTEXT* ctx, const VX_RASTERINFO* raster)
{
    if (ctx == nullptr || raster == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        char table[DB_NAME_TEXT_SIZE];
        db_raster_table_name(ctx, nullptr, raster->rastercolumn_id, table);
        db_ctx_clear_error(ctx);
        if (DB_check_identifier(ctx, table) != 0)
            return VX_INVALID_IDENTIFIER;
        static constexpr DB_PARAM_TYPE kTypes[2] = {{2, 0}, {5, 64}};
        DbCursor c;
        int code = c.m_Open(ctx, nullptr, DB_CURSOR_DEFAULT_SERVER);
        if (code == 0)
            code = c.m_ParseWithParams(ctx, nullptr,
                                       (std::string("INSERT INTO ") + table +
                                        " (raster_id, description)            VALUES (?,?)")
                                           .c_str(),
                                       2, kTypes, 0);
        if (code != 0) {
            db_debug("DB_raster_def_insert parse error.\n");
            return code;
        }
        code = c.m_SetInt(1, DBSTATUS_S_OK, raster->raster_id);
        if (code == 0)
            code = raster->description[0] == '\0'
                       ? c.m_SetString(2, DBSTATUS_S_ISNULL, "")
                       : c.m_SetString(2, DBSTATUS_S_OK, raster->description);
        if (code == 0)
            code = c.m_ExecuteOne();
        c.m_Close();
        if (code != 0) {
            db_debug("DB_raster_def_insert() Exec error \n");
            DB_trans_user_rollback(ctx); /* the failed insert aborted the transaction */
            return code;
        }
        return db_trans_user_active(ctx) ? 0 : db_commit(ctx);
    });
}

int DB_raster_get_info_by_id(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t rastercolumn_id,
                             int32_t raster_id, VX_RASTERINFO* out)
{
    if (ctx == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        char table[DB_NAME_TEXT_SIZE];
        db_raster_table_name(ctx, stream, rastercolumn_id, table);
        clear_errors(ctx, stream);
        if (DB_check_identifier(ctx, table) != 0)
            return VX_INVALID_IDENTIFIER;
        DbTextQuery q{std::string("SELECT raster_id, description FROM ") + table +
                          " WHERE raster_id = $1",
                      {std::to_string(raster_id)}};
        PgResult r;
        const int code = db_query_params(ctx, stream, q, &r);
        if (code != 0)
            return code;
        if (PQntuples(r.get()) == 0)
            return VX_RASTER_NOT_FOUND;
        out->raster_id = int_value(r.get(), 0, 0);
        out->rastercolumn_id = rastercolumn_id;
        text_value(r.get(), 0, 1, out->description, sizeof out->description);
        return 0;
    });
}

int DB_raster_def_delete(DB_CONTEXT* ctx, int32_t rastercolumn_id, int32_t raster_id)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        char blocks[DB_NAME_TEXT_SIZE], bands[DB_NAME_TEXT_SIZE], rasters[DB_NAME_TEXT_SIZE];
        db_raster_block_table_name(ctx, nullptr, rastercolumn_id, blocks);
        db_rasterband_table_name(ctx, nullptr, rastercolumn_id, bands);
        db_raster_table_name(ctx, nullptr, rastercolumn_id, rasters);
        if (DB_check_identifier(ctx, blocks) != 0 || DB_check_identifier(ctx, bands) != 0 ||
            DB_check_identifier(ctx, rasters) != 0)
            return VX_INVALID_IDENTIFIER;
        /* the tiles of every band and level first, then the bands, then the raster */
        const std::string statements[3] = {
            std::string("DELETE FROM ") + blocks + " WHERE rasterband_id IN (SELECT "
                "rasterband_id FROM " + bands + " WHERE raster_id = $1)",
            std::string("DELETE FROM ") + bands + " WHERE raster_id = $1",
            std::string("DELETE FROM ") + rasters + " WHERE raster_id = $1"};
        for (const std::string& sql : statements) {
            DbTextQuery q{sql, {std::to_string(raster_id)}};
            PgResult r;
            const int code = db_query_params(ctx, nullptr, q, &r);
            if (code != 0) {
                db_debug("DB_raster_def_delete Execute error (%d).\n", code);
                DB_trans_user_rollback(ctx);
                return code;
            }
        }
        return db_trans_user_active(ctx) ? 0 : db_commit(ctx);
    });
}
