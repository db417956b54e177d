/*
 * db/sqlserver/dbregistry_io.cpp
 *    Scans of the table registry and the largest row id of a registered table.
 *
 * INTERFACE ROUTINES
 *    See dbregistry_io.h.
 *
 * NOTES
 *    The scan runs on the main session (cursor kind 0) and reads its whole result at once: the
 *    registry holds one row per registered table, and a result held by the cursor outlives the
 *    commits and rollbacks the scan's caller makes between rows.
 */
#include "db/sqlserver/dbregistry_io.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dbname.h"
#include "vx_codes.h"

const DB_REGISTRATION_COLUMNS kDbRegistrationScanColumns = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

namespace {

constexpr int32_t kMultiversioned = 0x8;
constexpr int32_t kAddsRowidBound = 2136997887; /* 0x7F5FFFFF */
constexpr size_t kNamePart = 31;                /* database, owner, column */
constexpr size_t kTablePart = 159;

/* A text column into a field of size bytes; NULL or an unreadable value leaves it empty. */
void read_text(DbCursor* c, int32_t column, char* field, size_t size)
{
    char scratch[1024] = ""; /* the registry's texts are at most 65 characters */
    int32_t ind = DBSTATUS_S_OK;
    c->m_GetString(column, &ind, scratch);
    std::snprintf(field, size, "%s", ind == DBSTATUS_S_OK ? scratch : "");
}

int32_t read_int(DbCursor* c, int32_t column, int32_t when_null)
{
    int32_t value = when_null;
    c->m_GetInt(column, nullptr, &value);
    return value;
}

/* Forgets the scan: the cursor is reset (kept for the next scan) and the scan closed. */
void close_scan(DB_CONTEXT* ctx)
{
    if (ctx->registry_scan != nullptr)
        ctx->registry_scan->m_Reset();
    ctx->registry_scan_open = 0;
}

int start_scan(DB_CONTEXT* ctx, const char* where)
{
    if (ctx->registry_scan == nullptr) {
        ctx->registry_scan = new (std::nothrow) DbCursor();
        if (ctx->registry_scan == nullptr)
            return VX_OUT_OF_SVMEM;
    } else {
        close_scan(ctx);
    }
    char table[DB_NAME_TEXT_SIZE];
    db_table_registry_table_name(ctx, table);
    std::string sql =
        "SELECT registration_id,database_name,table_name,owner,rowid_column,description,"
        "object_flags,registration_date,config_keyword,minimum_id,imv_view_name FROM ";
    sql += table;
    if (where != nullptr && where[0] != '\0')
        sql += std::string(" WHERE ") + where;
    sql += " ORDER BY registration_id";
    DbCursor* c = ctx->registry_scan;
    int code = c->m_Parse(ctx, nullptr, sql.c_str(), DB_CURSOR_DEFAULT_SERVER);
    if (code == 0)
        code = c->m_Execute(1, nullptr);
    if (code != 0) {
        close_scan(ctx);
        return code;
    }
    ctx->registry_scan_open = 1;
    return 0;
}

int next_row(DB_CONTEXT* ctx)
{
    if (ctx->registry_scan == nullptr || !ctx->registry_scan_open)
        return VX_OUT_OF_CONTEXT;
    const int code = ctx->registry_scan->m_Fetch();
    if (code != 0)
        close_scan(ctx);
    return code;
}

/* "registration_id IN (i + 1, ...)" for the set bits; empty when none is set. */
std::string id_list_clause(const VXS_Bitmap* bits)
{
    std::string clause;
    for (int32_t i = VXS_Bitmap_Scan(bits, 0, 1); i >= 0; i = VXS_Bitmap_Scan(bits, i + 1, 1))
        clause += (clause.empty() ? "registration_id IN (" : ",") + std::to_string(i + 1);
    return clause.empty() ? clause : clause + ")";
}

/* The checks of the names a statement of a registration is built from. */
int check_registration_names(DB_CONTEXT* ctx, const REGISTRATION* reg)
{
    if (reg->database_name[0] != '\0') {
        if (db_check_name(ctx, reg->database_name, kNamePart) != 0)
            return VX_INVALID_IDENTIFIER;
        if (db_name_compare(ctx, reg->database_name, ctx->current_database) != 0)
            return VX_INVALID_DATABASE;
    }
    if (db_check_name(ctx, reg->owner, kNamePart) != 0 ||
        db_check_name(ctx, reg->table_name, kTablePart) != 0 ||
        db_check_name(ctx, reg->rowid_column, kNamePart) != 0)
        return VX_INVALID_IDENTIFIER;
    return 0;
}

/* One round of the largest row id: statement's value (NULL and no row count as 0) raises
 * *max when it is larger, compared unsigned. */
int raise_max(DB_CONTEXT* ctx, const std::string& statement, uint32_t* max)
{
    int32_t value = 0;
    const int code = db_select_int(ctx, statement.c_str(), &value);
    if (code != 0 && code != VX_STREAM_FINISHED)
        return code;
    if (static_cast<uint32_t>(value) > *max)
        *max = static_cast<uint32_t>(value);
    return 0;
}

}  // namespace

void db_registration_read_row(DbCursor* c, const DB_REGISTRATION_COLUMNS& col, REGISTRATION* out)
{
    std::memcpy(out->tag, "ReG", 4);
    out->registration_id = read_int(c, col.registration_id, 0);
    read_text(c, col.database_name, out->database_name, sizeof out->database_name);
    read_text(c, col.table_name, out->table_name, sizeof out->table_name);
    read_text(c, col.owner, out->owner, sizeof out->owner);
    read_text(c, col.rowid_column, out->rowid_column, sizeof out->rowid_column);
    read_text(c, col.description, out->description, sizeof out->description);
    out->object_flags = read_int(c, col.object_flags, 0);
    out->registration_date = read_int(c, col.registration_date, 0);
    read_text(c, col.config_keyword, out->config_keyword, sizeof out->config_keyword);
    out->minimum_id = read_int(c, col.minimum_id, 1);
    read_text(c, col.imv_view_name, out->imv_view_name, sizeof out->imv_view_name);
}

int db_registration_select(DB_CONTEXT* ctx, int32_t start, const char* where, REGISTRATION* out)
{
    if (ctx == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        const int code = start ? start_scan(ctx, where) : next_row(ctx);
        if (code != 0)
            return code;
        std::memset(out, 0, sizeof *out);
        db_registration_read_row(ctx->registry_scan, kDbRegistrationScanColumns, out);
        return 0;
    });
}

int db_registration_list_by_mask(DB_CONTEXT* ctx, int32_t start, VXS_Bitmap* bits,
                                 REGISTRATION* out)
{
    if (ctx == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        if (!start || bits == nullptr)
            return db_registration_select(ctx, start, nullptr, out);
        const std::string clause = id_list_clause(bits);
        if (clause.empty())
            return VX_STREAM_FINISHED;
        return db_registration_select(ctx, start, clause.c_str(), out);
    });
}

int DB_registration_scan(DB_CONTEXT* ctx, int32_t start, REGISTRATION* out)
{
    return db_registration_select(ctx, start, nullptr, out);
}

int DB_registered_table_get_max_rowid(DB_CONTEXT* ctx, const REGISTRATION* reg, uint32_t* max)
{
    if (ctx == nullptr || reg == nullptr || max == nullptr)
        return VX_INVALID_POINTER;
    *max = 0;
    if (reg->rowid_column[0] == '\0')
        return VX_INVALID_PARAM_VALUE;
    return db_guard([&]() -> int {
        int code = check_registration_names(ctx, reg);
        if (code != 0)
            return code;
        uint32_t largest = 0; /* *max stays 0 unless every round succeeds */
        char table[DB_NAME_TEXT_SIZE];
        DB_table_make_name(reg->database_name, reg->owner, reg->table_name, table);
        code = raise_max(ctx, std::string("SELECT MAX(") + reg->rowid_column + ") FROM " + table,
                         &largest);
        if (code == 0 && (reg->object_flags & kMultiversioned) != 0) {
            char adds[DB_NAME_TEXT_SIZE];
            db_adds_table_name(ctx, reg->registration_id, reg->database_name, reg->owner, adds);
            if (DB_check_identifier(ctx, adds) != 0)
                return VX_INVALID_IDENTIFIER;
            code = raise_max(ctx,
                             std::string("SELECT MAX(") + reg->rowid_column + ") FROM " + adds +
                                 " WHERE " + reg->rowid_column + " < " +
                                 std::to_string(kAddsRowidBound),
                             &largest);
        }
        if (code == 0)
            *max = largest;
        return code;
    });
}
