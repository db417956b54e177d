/*
 * db/sqlserver/dbregistry_io.cpp
 *    Scans of the table registry and the largest row id of a registered table.
 *
 * INTERFACE ROUTINES
 *    See dbregistry_io.h.
 *
 * NOTES
 *    Registry writes go through the admin schema's procedures with bound values and commit the
 *    connection's transaction when they succeed.
 *
 *    The scan runs on the main session (cursor kind 0) and reads its whole result at once: the
 *    registry holds one row per registered table, and a result held by the cursor outlives the
 *    commits and rollbacks the scan's caller makes between rows.
 */
#include "db/sqlserver/dbregistry_io.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "common/zylmisc.h"

#include "db/common/dbmisc_io.h"
#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbget_layer.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbs_registry.h"
#include "db/sqlserver/dbtrans_io.h"
#include "vx_codes.h"

// Reads the table registry row by row into REGISTRATION records and changes it through stored
// procedures. The scan entry points funnel into db_registration_select, which uses start_scan for
// the first row and next_row afterwards; both share the cursor and the open flag kept in the
// context, so a scan must be started before it is continued. db_registration_read_row decodes the
// current row by the column numbers below, which must match the SELECT list in start_scan. Insert,
// update and rename share call_procedure, while verification, permissions and the largest row id
// build SQL from names that db_registration_check_names has passed.
const DB_REGISTRATION_COLUMNS kDbRegistrationScanColumns = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

namespace {

constexpr int32_t kMultiversioned = 0x8;
// Row ids of the adds table at or above this bound are left out of the largest-id search in
// DB_registered_table_get_max_rowid.
constexpr int32_t kAddsRowidBound = 2136997887; /* 0x7F5FFFFF */
constexpr size_t kNamePart = 31;                /* database, owner, column */
constexpr size_t kTablePart = 159;

/* A text column into a field of size bytes; NULL or an unreadable value leaves it empty. */
void read_text(DbCursor* c, int32_t column, char* field, size_t size)
{
    // Both start values matter: the read's return code is not looked at, so a read that writes
    // nothing ends as an empty field.
    char scratch[1024] = ""; /* the registry's texts are at most 65 characters */
    int32_t ind = DBSTATUS_S_OK;
    c->m_GetString(column, &ind, scratch);
    // snprintf cuts a text that is too long and still ends it with a zero byte, so size must be
    // the full size of the field.
    std::snprintf(field, size, "%s", ind == DBSTATUS_S_OK ? scratch : "");
}

// The value for NULL is put in place before the read, and no indicator is asked for. That is how a
// missing minimum_id becomes 1 while missing flags, dates and ids become 0.
int32_t read_int(DbCursor* c, int32_t column, int32_t when_null)
{
    int32_t value = when_null;
    c->m_GetInt(column, nullptr, &value);
    return value;
}

/* Forgets the scan: the cursor is reset (kept for the next scan) and the scan closed. */
void close_scan(DB_CONTEXT* ctx)
{
    // The cursor may still be null here, as on a connection that has not scanned yet. It is reset
    // and not freed, because start_scan uses the same object again.
    if (ctx->registry_scan != nullptr)
        ctx->registry_scan->m_Reset();
    ctx->registry_scan_open = 0;
}

// Builds the SELECT, runs it and leaves its first row current. The open flag is set last, so a
// failure on the way leaves no scan that next_row could continue.
int start_scan(DB_CONTEXT* ctx, const char* where)
{
    // The cursor is made once per connection. When it exists already, an unfinished scan is closed
    // first, because one cursor can hold only one result.
    if (ctx->registry_scan == nullptr) {
        ctx->registry_scan = new (std::nothrow) DbCursor();
        if (ctx->registry_scan == nullptr)
            return VX_OUT_OF_SVMEM;
    } else {
        close_scan(ctx);
    }
    char table[DB_NAME_TEXT_SIZE];
    db_table_registry_table_name(ctx, table);
    // The order of this list is the contract with kDbRegistrationScanColumns: a column added or
    // moved here needs its number changed there too, or fields get each other's values.
    std::string sql =
        "SELECT registration_id,database_name,table_name,owner,rowid_column,description,"
        "object_flags,registration_date,config_keyword,minimum_id,imv_view_name FROM ";
    sql += table;
    if (where != nullptr && where[0] != '\0')
        sql += std::string(" WHERE ") + where;
    // The order by id is what callers are promised, with or without a condition; the condition
    // therefore must not bring its own ORDER BY.
    sql += " ORDER BY registration_id";
    DbCursor* c = ctx->registry_scan;
    int code = c->m_Parse(ctx, nullptr, sql.c_str(), DB_CURSOR_DEFAULT_SERVER);
    // Executing also delivers the first row: db_registration_select decodes right after this
    // without a fetch. A non-zero code here, the end of the stream included, goes through the same
    // close below.
    if (code == 0)
        code = c->m_Execute(1, nullptr);
    if (code != 0) {
        close_scan(ctx);
        return code;
    }
    ctx->registry_scan_open = 1;
    return 0;
}

// Moves the shared cursor one row on. Any non-zero fetch closes the scan, so the call that meets
// the end gets VX_STREAM_FINISHED and a further one gets VX_OUT_OF_CONTEXT.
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
    // Bits count from 0 and registration ids from 1. With bits 0, 2 and 6 set the text grows to
    // "registration_id IN (1,3,7" and the return adds the closing parenthesis. The ids are
    // formatted integers, so no caller text gets into the statement.
    for (int32_t i = VXS_Bitmap_Scan(bits, 0, 1); i >= 0; i = VXS_Bitmap_Scan(bits, i + 1, 1))
        clause += (clause.empty() ? "registration_id IN (" : ",") + std::to_string(i + 1);
    return clause.empty() ? clause : clause + ")";
}

/* One round of the largest row id: statement's value (NULL and no row count as 0) raises
 * *max when it is larger, compared unsigned. */
int raise_max(DB_CONTEXT* ctx, const std::string& statement, uint32_t* max)
{
    // The start value 0 stands for an empty table, where MAX gives NULL, and 0 can never raise
    // *max.
    int32_t value = 0;
    const int code = db_select_int(ctx, statement.c_str(), &value);
    if (code != 0 && code != VX_STREAM_FINISHED)
        return code;
    // Row ids are handled as unsigned 32-bit values: a stored -1 counts as 4294967295 here and
    // would win over 120. Since *max only grows, the rounds can run in any order.
    if (static_cast<uint32_t>(value) > *max)
        *max = static_cast<uint32_t>(value);
    return 0;
}

}  // namespace

/* The checks of the names a statement of a registration is built from. */
int db_registration_check_names(DB_CONTEXT* ctx, const REGISTRATION* reg)
{
    // An empty database name means the connection's own and is accepted. A given one is checked as
    // an identifier before it is compared, so a malformed name reports VX_INVALID_IDENTIFIER and
    // not VX_INVALID_DATABASE.
    if (reg->database_name[0] != '\0') {
        if (db_check_name(ctx, reg->database_name, kNamePart) != 0)
            return VX_INVALID_IDENTIFIER;
        if (db_name_compare(ctx, reg->database_name, ctx->current_database) != 0)
            return VX_INVALID_DATABASE;
    }
    // Table and column names cannot be bound as parameters and are joined into the SQL text
    // unquoted, which is why they have to pass here before any statement is built from them.
    if (db_check_name(ctx, reg->owner, kNamePart) != 0 ||
        db_check_name(ctx, reg->table_name, kTablePart) != 0 ||
        (reg->rowid_column[0] != '\0' && db_check_name(ctx, reg->rowid_column, kNamePart) != 0))
        return VX_INVALID_IDENTIFIER; /* a registration without a row-id column names none */
    return 0;
}

// Decodes only; it neither fetches nor clears. The column numbers come from the caller, so a
// statement with another column order, such as a join, can use the same decoder.
void db_registration_read_row(DbCursor* c, const DB_REGISTRATION_COLUMNS& col, REGISTRATION* out)
{
    // Four bytes are copied: the three letters and the terminating zero.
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
    // The lowest row id defaults to 1, unlike the other integers, because 0 is no usable row id.
    out->minimum_id = read_int(c, col.minimum_id, 1);
    read_text(c, col.imv_view_name, out->imv_view_name, sizeof out->imv_view_name);
}

int db_registration_select(DB_CONTEXT* ctx, int32_t start, const char* where, REGISTRATION* out)
{
    if (ctx == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        // The condition is used only when a scan starts; on later calls where is ignored and the
        // open cursor goes on.
        const int code = start ? start_scan(ctx, where) : next_row(ctx);
        if (code != 0)
            return code;
        // The record is cleared only once a row is at hand, so at the end of the scan or on a
        // failure *out still holds the previous row. The clearing also sets privileges to 0, a
        // field the decoder does not touch.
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
        // A continuing call needs no bits: the id list is already part of the running statement. A
        // null bit set at the start means no restriction.
        if (!start || bits == nullptr)
            return db_registration_select(ctx, start, nullptr, out);
        const std::string clause = id_list_clause(bits);
        // An empty list must be caught here, because an empty condition would make start_scan read
        // the whole registry instead of nothing.
        if (clause.empty())
            return VX_STREAM_FINISHED;
        return db_registration_select(ctx, start, clause.c_str(), out);
    });
}

int DB_registration_scan(DB_CONTEXT* ctx, int32_t start, REGISTRATION* out)
{
    return db_registration_select(ctx, start, nullptr, out);
}

// Takes the larger of two maxima: that of the table itself and, for a multiversioned table, that
// of its adds table. With 120 in the table and 340 in the adds table the result is 340. A
// registration without a row-id column is refused with VX_INVALID_PARAM_VALUE.
int DB_registered_table_get_max_rowid(DB_CONTEXT* ctx, const REGISTRATION* reg, uint32_t* max)
{
    if (ctx == nullptr || reg == nullptr || max == nullptr)
        return VX_INVALID_POINTER;
    *max = 0;
    if (reg->rowid_column[0] == '\0')
        return VX_INVALID_PARAM_VALUE;
    return db_guard([&]() -> int {
        int code = db_registration_check_names(ctx, reg);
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
            // The adds table's name is composed from the id and the owner, so the finished name is
            // checked as a whole before it goes into the statement.
            if (DB_check_identifier(ctx, adds) != 0)
                return VX_INVALID_IDENTIFIER;
            // The bound applies to the adds table only. If that table holds the ids 500 and
            // 2136997900, this round yields 500.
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

/* ---- registry writes ---- */

namespace {

constexpr int32_t kSystemRowids = 0x2;
constexpr int32_t kRowidColumn = 0x1;
// Longer table names are refused before the insert procedure is called; exactly 32 characters
// still pass.
constexpr size_t kProcTableName = 32; /* the procedures' table-name parameter */
// SQL Server's error number for a violated unique or primary key constraint; call_procedure
// reports it as VX_TABLE_REGISTERED.
constexpr int kDuplicateKey = 2627;

// Asks the connection for its current database each time. An empty name counts as the same
// database.
int same_database(DB_CONTEXT* ctx, const char* database)
{
    char current[DB_NAME_BUFFER] = "";
    DB_database_get_current(ctx, current);
    return database[0] == '\0' || db_name_compare(ctx, database, current) == 0;
}

/* One call of an admin-schema procedure with bound values; commits when it succeeds, rolls
 * back when it fails (rollback 1). A duplicate key is -218. */
int call_procedure(DB_CONTEXT* ctx, const char* procedure, const char* form,
                   const std::vector<DB_PARAM_TYPE>& types,
                   const std::function<int(DbCursor&)>& set, bool rollback,
                   const char* parse_message)
{
    char name[DB_NAME_TEXT_SIZE];
    db_admin_object_name(ctx, procedure, 1, name);
    char call[512];
    // form holds one %s for the qualified procedure name; its question marks stay as parameter
    // markers. Their number must equal the size of types and the positions that set binds.
    std::snprintf(call, sizeof call, form, name);
    DbCursor c;
    int code = c.m_Open(ctx, nullptr, DB_CURSOR_DEFAULT_SERVER);
    if (code == 0) {
        code = c.m_ParseWithParams(ctx, nullptr, call, static_cast<int32_t>(types.size()),
                                   types.data(), 0);
        if (code != 0)
            VXS_print_debug(stderr, "%s", parse_message);
    }
    if (code == 0)
        code = set(c);
    // Open, parse, bind and execute each run only while code is still 0, so the first failure is
    // the one that reaches the end.
    if (code == 0)
        code = c.m_ExecuteOne();
    // The cursor is closed on success and failure alike, before the transaction is committed or
    // rolled back.
    c.m_Close();
    if (code == 0)
        return db_commit(ctx);
    // Without rollback the transaction is left as it stands, and ending it is up to the caller;
    // the insert uses this, update and rename do not.
    if (rollback)
        db_rollback(ctx);
    return ctx->error.ext_error == kDuplicateKey ? VX_TABLE_REGISTERED : code;
}

/* An empty text is sent as NULL. */
int set_text_or_null(DbCursor& c, int32_t k, const char* text)
{
    return c.m_SetString(k, text[0] != '\0' ? DBSTATUS_S_OK : DBSTATUS_S_ISNULL, text);
}

}  // namespace

int DB_sp_registry_def_insert(DB_CONTEXT* ctx, const REGISTRATION* reg)
{
    if (ctx == nullptr || reg == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        if (!same_database(ctx, reg->database_name))
            return VX_INVALID_DATABASE;
        char user[DB_NAME_BUFFER];
        // The check also fills user, and that name is what gets bound as the owner below, not the
        // spelling in reg->owner.
        if (db_check_owner_is_user(ctx, reg->owner, user) != 0)
            return VX_NOT_TABLE_OWNER;
        if (std::strlen(reg->table_name) > kProcTableName)
            return VX_INVALID_IDENTIFIER;
        // The registration date is the present time in seconds since 1970; the date in *reg is not
        // used.
        const int32_t now = static_cast<int32_t>(std::time(nullptr));
        // One entry for each question mark, in the same order as the bindings below. A new
        // procedure parameter has to be added in all three places.
        const std::vector<DB_PARAM_TYPE> types = {
            {VX_INTEGER_TYPE, 0}, {VX_STRING_TYPE, 33}, {VX_STRING_TYPE, 227},
            {VX_STRING_TYPE, 33}, {VX_STRING_TYPE, 33}, {VX_STRING_TYPE, 65},
            {VX_INTEGER_TYPE, 0}, {VX_INTEGER_TYPE, 0}, {VX_STRING_TYPE, 33},
            {VX_INTEGER_TYPE, 0}, {VX_STRING_TYPE, 161}};
        return call_procedure(
            ctx, "ZYL_registry_def_insert", "{ call %s (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) }",
            types,
            [&](DbCursor& c) {
                int rc = c.m_SetInt(1, DBSTATUS_S_OK, reg->registration_id);
                if (rc == 0)
                    rc = c.m_SetString(2, DBSTATUS_S_OK, reg->database_name);
                if (rc == 0)
                    rc = c.m_SetString(3, DBSTATUS_S_OK, reg->table_name);
                if (rc == 0)
                    rc = c.m_SetString(4, DBSTATUS_S_OK, user);
                if (rc == 0)
                    rc = c.m_SetString(5, DBSTATUS_S_OK, reg->rowid_column);
                if (rc == 0)
                    rc = c.m_SetString(6, DBSTATUS_S_OK, reg->description);
                if (rc == 0)
                    rc = c.m_SetInt(7, DBSTATUS_S_OK, reg->object_flags);
                if (rc == 0)
                    rc = c.m_SetInt(8, DBSTATUS_S_OK, now);
                if (rc == 0)
                    rc = c.m_SetString(9, DBSTATUS_S_OK, reg->config_keyword);
                if (rc == 0)
                    rc = c.m_SetInt(10, DBSTATUS_S_OK, reg->minimum_id);
                // Only the view name distinguishes empty from NULL; the other texts are sent as
                // they are, even when empty.
                if (rc == 0)
                    rc = set_text_or_null(c, 11, reg->imv_view_name);
                return rc;
            },
            false, "S_sref_parse_bind_and_exec parse error.\n");
    });
}

// Sends the changeable fields only. Database, owner, table name and registration date are not
// among the parameters, so this call cannot alter them; a new table name goes through
// DB_sp_registry_def_change_table_name.
int DB_sp_registry_def_update(DB_CONTEXT* ctx, const REGISTRATION* reg)
{
    if (ctx == nullptr || reg == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        if (!same_database(ctx, reg->database_name))
            return VX_INVALID_DATABASE;
        // The order differs from the insert: the row-id column comes first, the registration id
        // that selects the row is sixth and the view name seventh.
        const std::vector<DB_PARAM_TYPE> types = {
            {VX_STRING_TYPE, 33},  {VX_STRING_TYPE, 65},  {VX_INTEGER_TYPE, 0},
            {VX_STRING_TYPE, 33},  {VX_INTEGER_TYPE, 0},  {VX_INTEGER_TYPE, 0},
            {VX_STRING_TYPE, 161}};
        return call_procedure(
            ctx, "ZYL_registry_def_update", "{ call %s (?, ?, ?, ?, ?, ?, ?) }", types,
            [&](DbCursor& c) {
                int rc = c.m_SetString(1, DBSTATUS_S_OK, reg->rowid_column);
                if (rc == 0)
                    rc = c.m_SetString(2, DBSTATUS_S_OK, reg->description);
                if (rc == 0)
                    rc = c.m_SetInt(3, DBSTATUS_S_OK, reg->object_flags);
                if (rc == 0)
                    rc = c.m_SetString(4, DBSTATUS_S_OK, reg->config_keyword);
                if (rc == 0)
                    rc = c.m_SetInt(5, DBSTATUS_S_OK, reg->minimum_id);
                if (rc == 0)
                    rc = c.m_SetInt(6, DBSTATUS_S_OK, reg->registration_id);
                if (rc == 0)
                    rc = set_text_or_null(c, 7, reg->imv_view_name);
                return rc;
            },
            true, "S_sref_parse_bind_and_exec parse error.\n");
    });
}

int DB_sp_registry_def_delete(DB_CONTEXT* ctx, int32_t registration_id)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        REGISTRATION reg{};
        // The look-up only serves to refuse a registration of another database. When it fails, for
        // example because the id is not registered, the procedure is called all the same and
        // decides.
        if (db_registration_get_by_id(ctx, registration_id, &reg) == 0 &&
            !same_database(ctx, reg.database_name))
            return VX_INVALID_DATABASE;
        char name[DB_NAME_TEXT_SIZE];
        db_admin_object_name(ctx, "ZYL_registry_def_delete", 1, name);
        char call[512];
        // The id is an integer formatted into the call, so this statement needs no bound
        // parameters and does not go through call_procedure.
        std::snprintf(call, sizeof call, "{ call %s (%d) }", name, registration_id);
        const int code = db_execute_nonquery(ctx, call, 1, 2);
        return code != 0 ? code : db_commit(ctx);
    });
}

int DB_sp_registry_def_change_table_name(DB_CONTEXT* ctx, int32_t registration_id,
                                         const char* table_name)
{
    if (ctx == nullptr || table_name == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        REGISTRATION reg{};
        if (db_registration_get_by_id(ctx, registration_id, &reg) == 0 &&
            !same_database(ctx, reg.database_name))
            return VX_INVALID_DATABASE;
        const std::vector<DB_PARAM_TYPE> types = {{VX_STRING_TYPE, 227}, {VX_INTEGER_TYPE, 0}};
        return call_procedure(
            ctx, "ZYL_registry_def_change_table_name", "{ call %s (?, ?) }", types,
            [&](DbCursor& c) {
                // The new name travels as a bound value and never becomes part of the SQL text.
                // The id comes second, after the name.
                int rc = c.m_SetString(1, DBSTATUS_S_OK, table_name);
                return rc != 0 ? rc : c.m_SetInt(2, DBSTATUS_S_OK, registration_id);
            },
            true, "DB_sp_registry_def_insert parse error.\n");
    });
}

// The arguments are ignored, null ones included. The working insert is DB_sp_registry_def_insert,
// and the three functions after this one have their DB_sp_ counterparts in the same way.
int DB_registry_def_insert(DB_CONTEXT*, const REGISTRATION*)
{
    return db_obsolete("DB_registry_def_insert");
}

int DB_registry_def_update(DB_CONTEXT*, const REGISTRATION*)
{
    return db_obsolete("DB_registry_def_update");
}

int DB_registry_def_delete(DB_CONTEXT*, int32_t)
{
    return db_obsolete("DB_registry_def_delete");
}

int DB_registry_def_change_table_name(DB_CONTEXT*, int32_t, const char*)
{
    return db_obsolete("DB_registry_def_change_table_name");
}

/* ---- permissions, verification, load ---- */

int DB_registration_list_get_permissions(DB_CONTEXT* ctx, REGISTRATION* list, int32_t count)
{
    if (ctx == nullptr || (list == nullptr && count > 0))
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        int result = 0;
        for (int32_t i = 0; i < count && result == 0; ++i) {
            REGISTRATION& r = list[i];
            // Only records marked -1 are looked up. Rows delivered by the scan carry 0, so a
            // caller has to set -1 first. A record whose names fail the check is passed over and
            // keeps its -1.
            if (r.privileges != -1 || db_registration_check_names(ctx, &r) != 0)
                continue;
            char table[DB_NAME_TEXT_SIZE];
            DB_table_make_name(r.database_name, r.owner, r.table_name, table);
            // Only VX_DBMS_ERROR stops the loop; any other failure concerns that one table and the
            // next record is tried.
            if (db_get_access_info_table(ctx, nullptr, table, &r.privileges) == VX_DBMS_ERROR)
                result = VX_DBMS_ERROR;
        }
        // Runs after the loop in both outcomes, so what the look-ups keep in the context is
        // released after an error too.
        db_table_privileges_release(ctx);
        return result;
    });
}

int DB_registration_verify_table(DB_CONTEXT* ctx, const REGISTRATION* reg)
{
    if (ctx == nullptr || reg == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        if (!same_database(ctx, reg->database_name))
            return VX_INVALID_DATABASE;
        const int code = db_registration_check_names(ctx, reg);
        if (code != 0)
            return code;
        // The row-id column is named only when the user maintains it. Flags 0x5 with a column name
        // select that column; flags 0x3 select *, because bit 0x2 says the ids are the system's.
        const bool user_rowids = (reg->object_flags & kRowidColumn) != 0 &&
                                 (reg->object_flags & kSystemRowids) == 0 &&
                                 reg->rowid_column[0] != '\0';
        char table[DB_NAME_TEXT_SIZE];
        DB_table_make_name(nullptr, reg->owner, reg->table_name, table);
        /* Prepared and run without rows: the names are checked, nothing is read. */
        const std::string sql = std::string("SELECT ") +
                                (user_rowids ? reg->rowid_column : "*") + " FROM " + table +
                                " LIMIT 0";
        return db_execute_immediate(ctx, sql.c_str(), 1, 2);
    });
}

// Fills the registry from the layers table with one INSERT ... SELECT. Layers 3, 7 and 9 become
// registrations 1, 2 and 3. The numbering starts at 1 whatever the registry holds, so without
// truncate those ids have to be free.
int DB_registry_load_from_layers(DB_CONTEXT* ctx, int32_t truncate, int32_t* count)
{
    if (ctx == nullptr || count == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        char registry[DB_NAME_TEXT_SIZE], layers[DB_NAME_TEXT_SIZE];
        db_table_registry_table_name(ctx, registry);
        db_layers_table_name(ctx, layers);
        int code = 0;
        if (truncate) {
            /* DELETE, not TRUNCATE: the modified marks refer to the registry */
            code = db_execute_immediate(ctx, (std::string("DELETE FROM ") + registry).c_str(), 1,
                                        2);
            if (code != 0)
                return code;
        }
        /* Registrations 1, 2, 3, ... in the order of the layers, each a layer's table. */
        const std::string sql =
            std::string("INSERT INTO ") + registry +
            " (registration_id, database_name, owner, table_name, registration_date,"
            " object_flags, description, config_keyword) SELECT CAST(row_number() OVER"
            " (ORDER BY layer_id) AS integer), database_name, owner, table_name, cdate, 4,"
            " description, layer_config FROM " + layers;
        code = db_execute_immediate(ctx, sql.c_str(), 0, 1);
        // *count receives the number of layers the instance reports, not a row count of the
        // INSERT.
        return code != 0 ? code : DB_instance_get_layer_count(ctx, count);
    });
}
