/*
 * db/oracle/dbs_pinfo.cpp
 *    Process-information rows of the shared server state and the connection id, on the shared
 *    session.
 *
 * INTERFACE ROUTINES
 *    DBS_insert_pinfo, DBS_delete_pinfo, DBS_pinfo_update, DBS_pinfo_find,
 *    DBS_pinfo_find_by_server, DBS_pinfo_find_where, DBS_select_pinfo, DBS_zyl_id_get
 *
 * NOTES
 *    See dbs_pinfo.h. A row is read into SM_PINFO from the columns zyl_id, server_id,
 *    start_time, rcount, wcount, opcount, numlocks, fb_partial, fb_count, fb_fcount, fb_kbytes
 *    and owner, in that order; every call prepares its own descriptor and frees it before it
 *    returns, except the scan's, which its record owns.
 */
#include "db/oracle/dbs_pinfo.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "vx_codes.h"

namespace {

constexpr const char* kPackage = "pinfo_util";
constexpr int32_t kColumns = 12;

int prepare_call(DB_SDA* sda, const char* procedure, const std::vector<std::string>& names,
                 int32_t defines)
{
    std::string text;
    const int rc = db_package_call_text(sda->context, kPackage, procedure, names, &text);
    sda->wanted_binds = static_cast<int32_t>(names.size());
    sda->wanted_defines = defines;
    return rc != 0 ? rc : db_sda_prepare_stmt(sda, text.c_str());
}

int bind_int(DB_SDA* sda, const char* name, int32_t* value)
{
    return db_sda_bind_by_name(sda, name, value, sizeof *value, DB_ORA_INTEGER, nullptr, nullptr);
}

/* One call whose placeholders are int32 values, in order. */
int call_with_ints(DB_CONTEXT* ctx, const char* procedure, const std::vector<std::string>& names,
                   std::vector<int32_t>& values)
{
    ScopedSharedSda q(ctx);
    int rc = q.rc;
    if (rc == 0)
        rc = prepare_call(&q.sda, procedure, names, 0);
    for (size_t i = 0; rc == 0 && i < names.size(); ++i)
        rc = bind_int(&q.sda, names[i].c_str(), &values[i]);
    return rc != 0 ? rc : db_package_execute(&q.sda, kPackage, procedure, 1);
}

std::string pinfo_select(const DB_CONTEXT* ctx, const char* condition)
{
    std::string sql = "SELECT zyl_id, server_id, start_time, rcount, wcount, opcount, numlocks, "
                      "fb_partial, fb_count, fb_fcount, fb_kbytes, owner FROM " +
                      std::string(ctx->admin_schema) + ".process_information";
    if (condition != nullptr)
        sql += std::string(" WHERE ") + condition;
    return sql;
}

/* The twelve columns into row and date. */
int define_row(DB_SDA* sda, SM_PINFO* row, uint8_t* date)
{
    int32_t* ints[] = {&row->zyl_id,   &row->server_id, nullptr,        &row->rcount,
                       &row->wcount,   &row->opcount,   &row->numlocks, &row->fb_partial,
                       &row->fb_count, &row->fb_fcount, &row->fb_kbytes};
    int rc = 0;
    for (int32_t k = 0; rc == 0 && k < 11; ++k)
        rc = ints[k] != nullptr ? db_sda_define_by_pos(sda, k + 1, ints[k], 4, DB_ORA_INTEGER,
                                                       nullptr, nullptr, nullptr)
                                : db_sda_define_by_pos(sda, k + 1, date, DB_ORACLE_DATE_SIZE,
                                                       DB_ORA_DATE, nullptr, nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_define_by_pos(sda, kColumns, row->owner, sizeof row->owner, DB_ORA_STRING,
                                  nullptr, nullptr, nullptr);
    return rc;
}

/* The row read, with its start time: the DATE holds UTC. */
void deliver(const SM_PINFO& row, const uint8_t* date, SM_PINFO* out)
{
    *out = row;
    struct tm t {};
    db_oracle_date_to_tm(date, &t);
    t.tm_isdst = 0;
    out->start_time = static_cast<int32_t>(timegm(&t));
}

int prepare_select(DB_SDA* sda, const char* condition, SM_PINFO* row, uint8_t* date)
{
    sda->wanted_binds = 0;
    sda->wanted_defines = kColumns;
    int rc = db_sda_prepare_stmt(sda, pinfo_select(sda->context, condition).c_str());
    return rc != 0 ? rc : define_row(sda, row, date);
}

/* A failed fetch: its error recorded in the connection. */
int fetch_failed(DB_CONTEXT* ctx, DB_SDA* sda)
{
    db_ctx_set_dbms_error(ctx, db_sda_oci_error(sda));
    return VX_DBMS_ERROR;
}

void end_scan(DBS_PINFO_SCAN** slot)
{
    if (slot == nullptr || *slot == nullptr)
        return;
    db_sda_free(&(*slot)->sda);
    delete *slot;
    *slot = nullptr;
}

/* The execution's or fetch's outcome: the row delivered, the scan ended at the end of the rows,
 * or the failure (the record stays attached for the caller's end). */
int scan_outcome(DB_CONTEXT* ctx, int rc, bool fetched, SM_PINFO* out, DBS_PINFO_SCAN** slot)
{
    DBS_PINFO_SCAN* scan = *slot;
    if (rc == 0 || rc == DB_ORA_TRUNCATED) {
        scan->open = 1;
        deliver(scan->row, scan->start_date, out);
        return 0;
    }
    if (rc == DB_ORA_NO_DATA) {
        end_scan(slot);
        return VX_STREAM_FINISHED;
    }
    const int code = fetched ? fetch_failed(ctx, &scan->sda) : rc;
    db_sda_free(&scan->sda);
    scan->open = 0;
    return code;
}

int scan_start(DB_CONTEXT* ctx, SM_PINFO* out, DBS_PINFO_SCAN** slot)
{
    end_scan(slot);
    *slot = new (std::nothrow) DBS_PINFO_SCAN{};
    if (*slot == nullptr)
        return VX_OUT_OF_SVMEM;
    DBS_PINFO_SCAN* scan = *slot;
    int rc = db_sda_init_shared(ctx, &scan->sda);
    if (rc == 0)
        rc = prepare_select(&scan->sda, nullptr, &scan->row, scan->start_date);
    if (rc == 0)
        rc = db_sda_execute_stmt(&scan->sda, 1, DB_EXEC_DEFAULT);
    return scan_outcome(ctx, rc, false, out, slot);
}

int scan_next(DB_CONTEXT* ctx, SM_PINFO* out, DBS_PINFO_SCAN** slot)
{
    if (*slot == nullptr || (*slot)->open == 0)
        return VX_OUT_OF_CONTEXT;
    return scan_outcome(ctx, db_sda_fetch(&(*slot)->sda, 1), true, out, slot);
}

} // namespace

int DBS_insert_pinfo(DB_CONTEXT* ctx, int32_t zyl_id, int32_t process_id, int32_t direct_connect)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&] {
        ScopedSharedSda q(ctx);
        char mark[2] = {direct_connect != 0 ? 'Y' : 'F', '\0'};
        int rc = q.rc;
        if (rc == 0)
            rc = prepare_call(&q.sda, "insert_pinfo", {":zyl_id", ":server_id", ":direct_connect"},
                              0);
        if (rc == 0)
            rc = bind_int(&q.sda, ":zyl_id", &zyl_id);
        if (rc == 0)
            rc = bind_int(&q.sda, ":server_id", &process_id);
        if (rc == 0)
            rc = db_sda_bind_by_name(&q.sda, ":direct_connect", mark, sizeof mark, DB_ORA_STRING,
                                     nullptr, nullptr);
        return rc != 0 ? rc : db_package_execute(&q.sda, kPackage, "insert_pinfo", 1);
    });
}

int DBS_delete_pinfo(DB_CONTEXT* ctx, int32_t zyl_id)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&] {
        std::vector<int32_t> values{zyl_id};
        return call_with_ints(ctx, "delete_pinfo", {":zyl_id"}, values);
    });
}

int DBS_pinfo_update(DB_CONTEXT* ctx, const SM_PINFO* pinfo)
{
    if (ctx == nullptr || pinfo == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        static const std::vector<std::string> names = {":zyl_id",   ":rcount",    ":wcount",
                                                       ":opcount",  ":numlocks",  ":fb_partial",
                                                       ":fb_count", ":fb_fcount", ":fb_kbytes"};
        std::vector<int32_t> values = {pinfo->zyl_id,   pinfo->rcount,    pinfo->wcount,
                                       pinfo->opcount,  pinfo->numlocks,  pinfo->fb_partial,
                                       pinfo->fb_count, pinfo->fb_fcount, pinfo->fb_kbytes};
        /* the package takes the record type: the values are made into one */
        const std::string package = std::string(ctx->admin_schema) + "_" + kPackage;
        std::string row;
        for (const std::string& n : names)
            row += (row.empty() ? "" : ", ") + n;
        const std::string text = "SELECT " + package + ".update_pinfo(CAST(ROW(" + row + ") AS " +
                                 package + ".pinfo_record_t))";
        ScopedSharedSda q(ctx);
        int rc = q.rc;
        q.sda.wanted_binds = static_cast<int32_t>(names.size());
        if (rc == 0)
            rc = db_sda_prepare_stmt(&q.sda, text.c_str());
        for (size_t i = 0; rc == 0 && i < names.size(); ++i)
            rc = bind_int(&q.sda, names[i].c_str(), &values[i]);
        return rc != 0 ? rc : db_package_execute(&q.sda, kPackage, "update_pinfo", 1);
    });
}

int DBS_pinfo_find_where(DB_CONTEXT* ctx, const char* condition, SM_PINFO* out)
{
    if (ctx == nullptr || condition == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        ScopedSharedSda q(ctx);
        SM_PINFO row{};
        uint8_t date[DB_ORACLE_DATE_SIZE] = {};
        int rc = q.rc;
        if (rc == 0)
            rc = prepare_select(&q.sda, condition, &row, date);
        if (rc == 0)
            rc = db_sda_execute_stmt(&q.sda, 1, DB_EXEC_EXACT);
        if (rc == DB_ORA_NO_DATA)
            return VX_INVALID_SERVER_PID;
        if (rc != 0 && rc != DB_ORA_TRUNCATED)
            return rc;
        deliver(row, date, out);
        return 0;
    });
}

int DBS_pinfo_find(DB_CONTEXT* ctx, int32_t zyl_id, SM_PINFO* out)
{
    char condition[32];
    std::snprintf(condition, sizeof condition, "zyl_id = %d", zyl_id);
    return DBS_pinfo_find_where(ctx, condition, out);
}

int DBS_pinfo_find_by_server(DB_CONTEXT* ctx, int32_t process_id, SM_PINFO* out)
{
    char condition[32];
    std::snprintf(condition, sizeof condition, "server_id = %d", process_id);
    return DBS_pinfo_find_where(ctx, condition, out);
}

int DBS_select_pinfo(DB_CONTEXT* ctx, int32_t kind, SM_PINFO* out, DBS_PINFO_SCAN** slot)
{
    if (kind == DBS_PINFO_SCAN_END) {
        end_scan(slot);
        return 0;
    }
    if (kind != DBS_PINFO_SCAN_START && kind != DBS_PINFO_SCAN_NEXT)
        return VX_INVALID_PARAM_VALUE;
    if (slot == nullptr)
        return kind == DBS_PINFO_SCAN_NEXT ? VX_OUT_OF_CONTEXT : VX_INVALID_POINTER;
    if (ctx == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&] {
        return kind == DBS_PINFO_SCAN_START ? scan_start(ctx, out, slot)
                                            : scan_next(ctx, out, slot);
    });
}

int32_t DBS_zyl_id_get(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int32_t {
        ScopedSharedSda q(ctx);
        int32_t id = 0;
        int16_t id_null = 0;
        int rc = q.rc;
        if (rc == 0)
            rc = prepare_call(&q.sda, "get_zyl_id", {}, 1);
        if (rc == 0)
            rc =
                db_sda_define_by_pos(&q.sda, 1, &id, 4, DB_ORA_INTEGER, &id_null, nullptr, nullptr);
        if (rc == 0)
            rc = db_package_execute(&q.sda, kPackage, "get_zyl_id", 1);
        if (rc != 0)
            return rc;
        return id > 0 && id_null == 0 ? id : VX_DBMS_ERROR;
    });
}
