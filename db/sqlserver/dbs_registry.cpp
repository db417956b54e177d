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
#include "db/sqlserver/dbregistry_io.h"
#include "db/sqlserver/dbs_lock_int.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

const char* const kRegistrationColumns =
    "registration_id,table_name,owner,database_name,rowid_column,    description,object_flags,"
    "registration_date,config_keyword,minimum_id,    imv_view_name";

/* Column numbers of kRegistrationColumns. */
const DB_REGISTRATION_COLUMNS kColumns = {1, 4, 2, 3, 5, 6, 7, 8, 9, 10, 11};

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
        scan.cursor.m_ReadsOnly();
        for (size_t k = 0; code == 0 && k < params.size(); ++k)
            code = scan.cursor.m_SetString(static_cast<int32_t>(k + 1), DBSTATUS_S_OK,
                                           params[k].c_str());
        if (code == 0)
            code = scan.cursor.m_Execute(1, nullptr);
    }
    if (code == 0)
        db_registration_read_row(&scan.cursor, kColumns, out);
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
