/*
 * db/sqlserver/dbs_lock.cpp
 *    Lock rows of the shared server state: the calls of the lock procedures with their row
 *    encodings, the scans that read the rows back into lock records, and the procedure-call and
 *    scan machinery that the process-information and registration rows use too.
 *
 * INTERFACE ROUTINES
 *    DBS_add_layer_lock, DBS_modify_layer_lock, DBS_delete_layer_lock,
 *    DBS_delete_layer_locks_by_zyl_id, DBS_add_state_lock, DBS_delete_state_lock,
 *    DBS_delete_state_locks_by_zyl_id, DBS_add_table_lock, DBS_delete_table_lock,
 *    DBS_delete_table_locks_by_zyl_id, DBS_add_object_lock, DBS_delete_object_lock,
 *    DBS_delete_object_locks_by_zyl_id
 *    DBS_select_layer_locks, DBS_select_state_locks, DBS_select_table_locks,
 *    DBS_select_object_locks, DBS_scan_close
 *    dbs_call_procedure, dbs_scan_step, dbs_column_widths, dbs_read_text (dbs_lock_int.h)
 *
 * NOTES
 *    The rows' letters are the shared archive's (db/common/dbs_lock_codes.h). A lock type
 *    outside its table is refused with -66 before any call.
 *
 *    The layer-lock insert, update and delete are kept prepared in the connection context; every
 *    other call prepares a cursor of its own. All calls run on the shared session, whose
 *    autocommit makes each row visible to every server when the call returns.
 */
#include "db/sqlserver/dbs_lock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>

#include "db/common/dbs_lock_codes.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbs_lock_int.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kScanBatch = 100;

/* Table locks have no autolock letter. */
bool table_code(int32_t type, SM_LOCK_CODE* code)
{
    if (type != 1 && type != 2)
        return false;
    *code = {"", type == 2 ? "E" : "S"};
    return true;
}

/* Sets parameters from `first` on as I4 values. */
int set_ints(DbCursor& c, int32_t first, std::initializer_list<int32_t> values)
{
    int32_t k = first;
    for (int32_t v : values) {
        const int code = c.m_SetInt(k++, DBSTATUS_S_OK, v);
        if (code != 0)
            return code;
    }
    return 0;
}

int set_codes(DbCursor& c, int32_t first, std::initializer_list<const char*> values)
{
    int32_t k = first;
    for (const char* v : values) {
        const int code = c.m_SetString(k++, DBSTATUS_S_OK, v);
        if (code != 0)
            return code;
    }
    return 0;
}

/* The call of ZYL_layer_lock_def_insert or _update: connection, layer, the two letters and the
 * area (NULL for a lock on the whole layer). */
int layer_lock_call(DB_CONTEXT* ctx, DbCursor** kept, const char* procedure, int32_t zyl_id,
                    int32_t layer_id, int32_t lock_type, const ENVELOPE& area)
{
    SM_LOCK_CODE code{};
    if (!sm_layer_lock_code(lock_type, &code))
        return VX_INVALID_PARAM_VALUE;
    const bool whole_layer = lock_type == 0 || lock_type == 1;
    return dbs_call_procedure(
        ctx, kept, procedure, "{ ? = call %s (?,?,?,?,?,?,?,?) }",
        {kDbsI4, kDbsI4, kDbsCode, kDbsCode, kDbsI4, kDbsI4, kDbsI4, kDbsI4}, true,
        [&](DbCursor& c) {
            int rc = set_ints(c, 1, {zyl_id, layer_id});
            if (rc == 0)
                rc = set_codes(c, 3, {code.autolock, code.lock_type});
            const int32_t ind = whole_layer ? DBSTATUS_S_ISNULL : DBSTATUS_S_OK;
            const int32_t values[] = {area.minx, area.miny, area.maxx, area.maxy};
            for (int32_t k = 0; rc == 0 && k < 4; ++k)
                rc = c.m_SetInt(5 + k, ind, values[k]);
            return rc;
        });
}

/* A call whose parameters are all connection or object ids. */
int int_call(DB_CONTEXT* ctx, const char* procedure, const char* form, bool with_status,
             std::initializer_list<int32_t> values)
{
    const std::vector<DB_PARAM_TYPE> types(values.size(), kDbsI4);
    return dbs_call_procedure(ctx, nullptr, procedure, form, types, with_status,
                              [&](DbCursor& c) { return set_ints(c, 1, values); });
}

/* True when text holds more than spaces, tabs and line ends. */
bool has_text(const char* text)
{
    return text != nullptr && text[std::strspn(text, " \t\r\n")] != '\0';
}

/* A lock scan's statement: "SELECT <columns> FROM <table> [WHERE <condition>]"; a blank
 * condition is none. */
std::string lock_select(DB_CONTEXT* ctx, const char* columns, void (*table)(DB_CONTEXT*, char*),
                        const char* condition)
{
    char name[DB_NAME_TEXT_SIZE];
    table(ctx, name);
    const bool where = has_text(condition);
    return std::string("SELECT ") + columns + " FROM " + name + " " + (where ? "WHERE" : "") +
           " " + (where ? condition : "");
}

/* The one-letter code of column `column` ("" for NULL). */
std::string letter(DBS_SCAN& scan, int32_t column)
{
    char text[8] = "";
    dbs_read_text(scan.cursor, scan.widths, column, text, sizeof text);
    return text;
}

int32_t int_column(DBS_SCAN& scan, int32_t column, int32_t* ind = nullptr)
{
    int32_t v = 0, st = 0;
    scan.cursor.m_GetInt(column, &st, &v);
    if (ind != nullptr)
        *ind = st;
    return st == DBSTATUS_S_OK ? v : 0;
}

void decode_layer_lock(DBS_SCAN& scan, SM_LAYER_LOCK* out)
{
    std::memset(out, 0, sizeof *out);
    out->zyl_id = int_column(scan, 1);
    out->layer_id = int_column(scan, 2);
    const char autolock = letter(scan, 3)[0];
    const char type = letter(scan, 4)[0];
    int32_t ind = 0;
    const int32_t minx = int_column(scan, 5, &ind);
    const bool whole_layer = ind != DBSTATUS_S_OK;
    out->lock_type = sm_layer_lock_type(autolock, type, !whole_layer);
    if (whole_layer) {
        out->minx = out->miny = kSmEmptyAreaMin;
        out->maxx = out->maxy = 0;
    } else {
        out->minx = static_cast<uint32_t>(minx);
        out->miny = static_cast<uint32_t>(int_column(scan, 6));
        out->maxx = static_cast<uint32_t>(int_column(scan, 7));
        out->maxy = static_cast<uint32_t>(int_column(scan, 8));
    }
}

void decode_state_lock(DBS_SCAN& scan, SM_STATE_LOCK* out)
{
    std::memset(out, 0, sizeof *out);
    out->zyl_id = int_column(scan, 1);
    out->state_id = int_column(scan, 2);
    out->lock_type = sm_state_lock_type(letter(scan, 3)[0], letter(scan, 4)[0]);
}

void decode_table_lock(DBS_SCAN& scan, SM_TABLE_LOCK* out)
{
    std::memset(out, 0, sizeof *out);
    out->zyl_id = int_column(scan, 1);
    out->registration_id = int_column(scan, 2);
    out->lock_type = sm_table_lock_type(letter(scan, 3)[0]);
}

void decode_object_lock(DBS_SCAN& scan, SM_OBJECT_LOCK* out)
{
    std::memset(out, 0, sizeof *out);
    out->zyl_id = int_column(scan, 1);
    out->object_id = int_column(scan, 2);
    out->object_type = int_column(scan, 3);
    out->application_id = int_column(scan, 4);
    out->lock_type = sm_object_lock_type(letter(scan, 5)[0], letter(scan, 6)[0]);
}

/* A lock scan: the statement of the kind, decoded into *out after each step. */
template <class Record>
int lock_scan(DB_CONTEXT* ctx, int32_t operation, const char* columns,
              void (*table)(DB_CONTEXT*, char*), const char* condition, Record* out,
              DBS_SCAN** position, void (*decode)(DBS_SCAN&, Record*))
{
    if (ctx == nullptr || position == nullptr || (operation != DBS_SCAN_CLOSE && out == nullptr))
        return VX_INVALID_POINTER;
    return dbs_scan_step(
        ctx, operation, DB_CURSOR_DEFAULT_SERVER,
        [&]() { return lock_select(ctx, columns, table, condition); }, position,
        [&](DBS_SCAN& scan) { decode(scan, out); });
}

}  // namespace

/* ---- machinery shared with dbs_pinfo.cpp and dbs_registry.cpp ---- */

int dbs_call_statement(DB_CONTEXT* ctx, DbCursor** kept, const char* statement,
                       const std::vector<DB_PARAM_TYPE>& types, bool with_status,
                       const DbsSetter& set)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        std::unique_ptr<DbCursor> own;
        DbCursor* c = kept != nullptr ? *kept : nullptr;
        if (c == nullptr) {
            auto fresh = std::make_unique<DbCursor>();
            int code = fresh->m_Open(ctx, nullptr, DB_CURSOR_SHARED);
            if (code == 0)
                code = fresh->m_ParseParams(ctx, nullptr, statement,
                                            static_cast<int32_t>(types.size()), types.data(), 0,
                                            with_status ? 1 : 0, kept != nullptr ? 1 : 0);
            if (code != 0)
                return code; /* nothing kept: the next call prepares again */
            if (kept != nullptr)
                *kept = fresh.release();
            else
                own = std::move(fresh);
            c = kept != nullptr ? *kept : own.get();
        }
        int code = set(*c);
        if (code == 0)
            code = c->m_ExecuteOne();
        if (code != 0 || !with_status)
            return code;
        int32_t ind = DBSTATUS_S_ISNULL, status = 0;
        c->m_GetReturnStatus(&ind, &status);
        return ind == DBSTATUS_S_OK ? status : VX_DBMS_ERROR;
    });
}

int dbs_call_procedure(DB_CONTEXT* ctx, DbCursor** kept, const char* procedure, const char* form,
                       const std::vector<DB_PARAM_TYPE>& types, bool with_status,
                       const DbsSetter& set)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    char statement[3 * DB_NAME_TEXT_SIZE] = "";
    if (kept == nullptr || *kept == nullptr) {
        char name[DB_NAME_TEXT_SIZE];
        db_admin_object_name(ctx, procedure, 1, name);
        std::snprintf(statement, sizeof statement, form, name);
    }
    return dbs_call_statement(ctx, kept, statement, types, with_status, set);
}

int dbs_column_widths(DbCursor& c, std::vector<int32_t>* widths)
{
    int16_t count = 0;
    VX_COLUMN_DEF* defs = nullptr;
    int32_t* sizes = nullptr;
    int32_t* types = nullptr;
    const int code = c.m_GetColumnInfo(&count, &defs, &sizes, &types);
    if (code != 0)
        return code;
    int rc = db_guard([&]() -> int {
        widths->assign(sizes, sizes + count);
        return 0;
    });
    std::free(defs);
    std::free(sizes);
    std::free(types);
    return rc;
}

void dbs_read_text(DbCursor& c, const std::vector<int32_t>& widths, int32_t column, char* out,
                   size_t out_size)
{
    if (column < 1 || static_cast<size_t>(column) > widths.size() || out_size == 0)
        return;
    const int32_t width = widths[static_cast<size_t>(column - 1)];
    if (width <= 0)
        return;
    db_guard([&]() -> int {
        std::vector<char> text(static_cast<size_t>(width) + 1, '\0');
        int32_t ind = DBSTATUS_S_ISNULL;
        c.m_GetString(column, &ind, text.data());
        if (ind == DBSTATUS_S_OK) {
            const size_t n = std::min(std::strlen(text.data()), out_size - 1);
            std::memcpy(out, text.data(), n);
            out[n] = '\0';
        }
        return 0;
    });
}

int dbs_scan_step(DB_CONTEXT* ctx, int32_t operation, int32_t kind,
                  const std::function<std::string()>& statement, DBS_SCAN** position,
                  const std::function<void(DBS_SCAN&)>& decode)
{
    if (ctx == nullptr || position == nullptr)
        return VX_INVALID_POINTER;
    int code = 0;
    switch (operation) {
    case DBS_SCAN_FIRST: {
        DBS_scan_close(position); /* a scan left open is not leaked */
        auto* scan = new (std::nothrow) DBS_SCAN;
        if (scan == nullptr)
            return VX_OUT_OF_SVMEM;
        *position = scan;
        code = db_guard([&]() -> int {
            const std::string text = statement();
            int rc = kind == DB_CURSOR_DEFAULT_SERVER
                         ? scan->cursor.m_ParseExecuteArray(ctx, nullptr, text.c_str(), kind,
                                                            kScanBatch)
                         : scan->cursor.m_ParseExecute(ctx, nullptr, text.c_str(), kind);
            if (rc == 0)
                rc = dbs_column_widths(scan->cursor, &scan->widths);
            return rc;
        });
        if (code == 0)
            scan->open = true;
        break;
    }
    case DBS_SCAN_NEXT:
        if (*position == nullptr || !(*position)->open)
            return VX_OUT_OF_CONTEXT;
        code = (*position)->cursor.m_Fetch();
        break;
    case DBS_SCAN_CLOSE:
        DBS_scan_close(position);
        return 0;
    default:
        return VX_INVALID_PARAM_VALUE;
    }
    if (code != 0) {
        DBS_scan_close(position);
        return code;
    }
    decode(**position);
    return 0;
}

void DBS_scan_close(DBS_SCAN** position)
{
    if (position == nullptr || *position == nullptr)
        return;
    if ((*position)->open)
        (*position)->cursor.m_Close();
    delete *position;
    *position = nullptr;
}

/* ---- layer locks ---- */

int DBS_add_layer_lock(DB_CONTEXT* ctx, int32_t zyl_id, int32_t layer_id, int32_t lock_type,
                       ENVELOPE area)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return layer_lock_call(ctx, &ctx->kept_layer_lock_insert, "ZYL_layer_lock_def_insert",
                           zyl_id, layer_id, lock_type, area);
}

int DBS_modify_layer_lock(DB_CONTEXT* ctx, int32_t zyl_id, int32_t layer_id, int32_t lock_type,
                          ENVELOPE area)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return layer_lock_call(ctx, &ctx->kept_layer_lock_update, "ZYL_layer_lock_def_update",
                           zyl_id, layer_id, lock_type, area);
}

int DBS_delete_layer_lock(DB_CONTEXT* ctx, int32_t zyl_id, int32_t layer_id, int32_t autolock)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return dbs_call_procedure(ctx, &ctx->kept_layer_lock_delete, "ZYL_layer_lock_def_delete",
                              "{ ? = call %s (?,?,?) }", {kDbsI4, kDbsI4, kDbsCode}, true,
                              [&](DbCursor& c) {
                                  const int rc = set_ints(c, 1, {zyl_id, layer_id});
                                  return rc != 0 ? rc : set_codes(c, 3, {sm_lock_flag(autolock)});
                              });
}

int DBS_delete_layer_locks_by_zyl_id(DB_CONTEXT* ctx, int32_t zyl_id)
{
    return int_call(ctx, "ZYL_layer_lock_def_delete_user", "{ call %s (?) }", false, {zyl_id});
}

/* ---- state locks ---- */

int DBS_add_state_lock(DB_CONTEXT* ctx, int32_t zyl_id, int32_t state_id, int32_t lock_type)
{
    SM_LOCK_CODE code{};
    if (!sm_state_lock_code(lock_type, &code))
        return VX_INVALID_PARAM_VALUE;
    return dbs_call_procedure(ctx, nullptr, "ZYL_state_lock_def_insert",
                              "{ ? = call %s (?,?,?,?) }", {kDbsI4, kDbsI4, kDbsCode, kDbsCode},
                              true, [&](DbCursor& c) {
                                  const int rc = set_ints(c, 1, {zyl_id, state_id});
                                  return rc != 0 ? rc
                                                 : set_codes(c, 3, {code.autolock, code.lock_type});
                              });
}

int DBS_delete_state_lock(DB_CONTEXT* ctx, int32_t zyl_id, int32_t state_id, int32_t autolock)
{
    return dbs_call_procedure(ctx, nullptr, "ZYL_state_lock_def_delete",
                              "{ ? = call %s (?,?,?) }", {kDbsI4, kDbsI4, kDbsCode}, true,
                              [&](DbCursor& c) {
                                  const int rc = set_ints(c, 1, {zyl_id, state_id});
                                  return rc != 0 ? rc : set_codes(c, 3, {sm_lock_flag(autolock)});
                              });
}

int DBS_delete_state_locks_by_zyl_id(DB_CONTEXT* ctx, int32_t zyl_id)
{
    return int_call(ctx, "ZYL_state_lock_def_delete_user", "{ call %s (?) }", false, {zyl_id});
}

/* ---- table locks ---- */

int DBS_add_table_lock(DB_CONTEXT* ctx, int32_t zyl_id, int32_t registration_id,
                       int32_t lock_type)
{
    SM_LOCK_CODE code{};
    if (!table_code(lock_type, &code))
        return VX_INVALID_PARAM_VALUE;
    return dbs_call_procedure(ctx, nullptr, "ZYL_table_lock_def_insert", "{ ? = call %s (?,?,?) }",
                              {kDbsI4, kDbsI4, kDbsCode}, true, [&](DbCursor& c) {
                                  const int rc = set_ints(c, 1, {zyl_id, registration_id});
                                  return rc != 0 ? rc : set_codes(c, 3, {code.lock_type});
                              });
}

int DBS_delete_table_lock(DB_CONTEXT* ctx, int32_t zyl_id, int32_t registration_id)
{
    return int_call(ctx, "ZYL_table_lock_def_delete", "{ ? = call %s (?,?) }", true,
                    {zyl_id, registration_id});
}

int DBS_delete_table_locks_by_zyl_id(DB_CONTEXT* ctx, int32_t zyl_id)
{
    return int_call(ctx, "ZYL_table_lock_def_delete_user", "{ call %s (?) }", false, {zyl_id});
}

/* ---- object locks ---- */

int DBS_add_object_lock(DB_CONTEXT* ctx, const SM_OBJECT_LOCK* lock, int32_t lock_type)
{
    if (lock == nullptr)
        return VX_INVALID_POINTER;
    SM_LOCK_CODE code{};
    if (!sm_object_lock_code(lock_type, &code))
        return VX_INVALID_PARAM_VALUE;
    return dbs_call_procedure(
        ctx, nullptr, "ZYL_object_lock_def_insert", "{ ? = call %s (?,?,?,?,?,?) }",
        {kDbsI4, kDbsI4, kDbsI4, kDbsI4, kDbsCode, kDbsCode}, true, [&](DbCursor& c) {
            const int rc = set_ints(c, 1, {lock->zyl_id, lock->object_id, lock->object_type,
                                           lock->application_id});
            return rc != 0 ? rc : set_codes(c, 5, {code.autolock, code.lock_type});
        });
}

int DBS_delete_object_lock(DB_CONTEXT* ctx, const SM_OBJECT_LOCK* lock, int32_t autolock)
{
    if (lock == nullptr)
        return VX_INVALID_POINTER;
    return dbs_call_procedure(
        ctx, nullptr, "ZYL_object_lock_def_delete", "{ ? = call %s (?,?,?,?,?) }",
        {kDbsI4, kDbsI4, kDbsI4, kDbsI4, kDbsCode}, true, [&](DbCursor& c) {
            const int rc = set_ints(c, 1, {lock->zyl_id, lock->object_id, lock->object_type,
                                           lock->application_id});
            return rc != 0 ? rc : set_codes(c, 5, {sm_lock_flag(autolock)});
        });
}

int DBS_delete_object_locks_by_zyl_id(DB_CONTEXT* ctx, int32_t zyl_id)
{
    return int_call(ctx, "ZYL_object_lock_def_delete_user", "{ call %s (?) }", false, {zyl_id});
}

/* ---- scans ---- */

int DBS_select_layer_locks(DB_CONTEXT* ctx, int32_t operation, const char* condition,
                           SM_LAYER_LOCK* out, DBS_SCAN** position)
{
    return lock_scan(ctx, operation,
                     "zyl_id,layer_id,autolock,lock_type,minx,miny,maxx,maxy      ",
                     db_layer_locks_table_name, condition, out, position, decode_layer_lock);
}

int DBS_select_state_locks(DB_CONTEXT* ctx, int32_t operation, const char* condition,
                           SM_STATE_LOCK* out, DBS_SCAN** position)
{
    return lock_scan(ctx, operation, "zyl_id,state_id,autolock,lock_type",
                     db_state_locks_table_name, condition, out, position, decode_state_lock);
}

int DBS_select_table_locks(DB_CONTEXT* ctx, int32_t operation, const char* condition,
                           SM_TABLE_LOCK* out, DBS_SCAN** position)
{
    return lock_scan(ctx, operation, "zyl_id,registration_id,lock_type",
                     db_table_locks_table_name, condition, out, position, decode_table_lock);
}

int DBS_select_object_locks(DB_CONTEXT* ctx, int32_t operation, const char* condition,
                            SM_OBJECT_LOCK* out, DBS_SCAN** position)
{
    return lock_scan(ctx, operation,
                     "zyl_id,object_id,object_type,application_id,autolock,lock_type      ",
                     db_object_locks_table_name, condition, out, position, decode_object_lock);
}
