/*
 * db/sqlserver/dbs_registry.cpp
 *    Single rows of the table registry, read for the shared registration cache.
 *
 * INTERFACE ROUTINES
 *    db_registration_get_where, db_registration_get_by_id, db_registration_get_by_name
 *
 * NOTES
 *    The row is read by a one-row query (cursor kind 1). Every text field of the record is
 *    cleared before its read, so a NULL column leaves it empty and a longer column is cut to the
 *    field; a NULL minimum_id reads as 1. The privileges field is the caller's.
 *
 *    A name is split and checked by DB_table_parse_name (-322 for a part that is no identifier,
 *    before any SQL is built) and its three parts are bound as parameters; the names are
 *    compared without case, as every name of the system is.
 */
#include "db/sqlserver/dbs_registry.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbs_lock_int.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

const char* const kRegistrationColumns =
    "registration_id,table_name,owner,database_name,rowid_column,    description,object_flags,"
    "registration_date,config_keyword,minimum_id,    imv_view_name";

void decode_registration(DBS_SCAN& scan, REGISTRATION* out)
{
    DbCursor& c = scan.cursor;
    std::memcpy(out->tag, "ReG", 4);
    int32_t ind = 0;
    c.m_GetInt(1, &ind, &out->registration_id);
    struct Text {
        int32_t column;
        char* field;
        size_t size;
    };
    const Text texts[] = {{2, out->table_name, sizeof out->table_name},
                          {3, out->owner, sizeof out->owner},
                          {4, out->database_name, sizeof out->database_name},
                          {5, out->rowid_column, sizeof out->rowid_column},
                          {6, out->description, sizeof out->description},
                          {9, out->config_keyword, sizeof out->config_keyword},
                          {11, out->imv_view_name, sizeof out->imv_view_name}};
    for (const Text& t : texts) {
        t.field[0] = '\0';
        dbs_read_text(c, scan.widths, t.column, t.field, t.size);
    }
    c.m_GetInt(7, &ind, &out->object_flags);
    c.m_GetInt(8, &ind, &out->registration_date);
    out->minimum_id = 1;
    c.m_GetInt(10, &ind, &out->minimum_id);
}

/* Runs the registry query with condition (text in the database code page already) and its
 * string parameters, and decodes the first row; -220 when there is none. */
int read_registration(DB_CONTEXT* ctx, const std::string& condition,
                      const std::vector<std::string>& params, REGISTRATION* out)
{
    char table[DB_NAME_TEXT_SIZE];
    db_table_registry_table_name(ctx, table);
    const std::string sql =
        std::string("SELECT ") + kRegistrationColumns + " FROM " + table + " WHERE " + condition;
    DBS_SCAN scan;
    int code = scan.cursor.m_Open(ctx, nullptr, DB_CURSOR_DEFAULT);
    if (code == 0 && params.empty()) {
        code = scan.cursor.m_ParseExecute(ctx, nullptr, sql.c_str(), DB_CURSOR_DEFAULT);
    } else if (code == 0) {
        const std::vector<DB_PARAM_TYPE> types(params.size(), {VX_STRING_TYPE, 160});
        code = scan.cursor.m_ParseWithParams(ctx, nullptr, sql.c_str(),
                                             static_cast<int32_t>(types.size()), types.data(), 1);
        for (size_t k = 0; code == 0 && k < params.size(); ++k)
            code = scan.cursor.m_SetString(static_cast<int32_t>(k + 1), DBSTATUS_S_OK,
                                           params[k].c_str());
        if (code == 0)
            code = scan.cursor.m_Execute(1, nullptr);
    }
    if (code == 0)
        code = dbs_column_widths(scan.cursor, &scan.widths);
    if (code == 0)
        decode_registration(scan, out);
    scan.cursor.m_Close();
    return code == VX_STREAM_FINISHED ? VX_TABLE_NOT_REGISTERED : code;
}

}  // namespace

int db_registration_get_where(DB_CONTEXT* ctx, const char* condition, REGISTRATION* out)
{
    if (ctx == nullptr || condition == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        return read_registration(ctx, db_tonative_copy(ctx, condition, 2), {}, out);
    });
}

int db_registration_get_by_id(DB_CONTEXT* ctx, int32_t registration_id, REGISTRATION* out)
{
    char condition[40];
    std::snprintf(condition, sizeof condition, "registration_id = %d", registration_id);
    return db_registration_get_where(ctx, condition, out);
}

int db_registration_get_by_name(DB_CONTEXT* ctx, const char* name, REGISTRATION* out)
{
    if (ctx == nullptr || name == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    char database[32], owner[32], table[160];
    const int code = DB_table_parse_name(ctx, name, database, owner, table);
    if (code != 0)
        return code;
    return db_guard([&]() -> int {
        return read_registration(ctx,
                                 "upper(table_name) = ? AND upper(owner) = ? AND "
                                 "upper(database_name) = ?",
                                 {table, owner, database}, out);
    });
}
