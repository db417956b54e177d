/*
 * db/sqlserver/dbs_pinfo.cpp
 *    Process-information rows of the shared server state and the connection id.
 *
 * INTERFACE ROUTINES
 *    DBS_insert_pinfo, DBS_pinfo_update, DBS_delete_pinfo, DBS_select_pinfo,
 *    DBS_pinfo_find_where, DBS_pinfo_find, DBS_pinfo_find_by_server, DBS_zyl_id_get
 *
 * NOTES
 *    A row is read into SM_PINFO from the columns zyl_id, server_id, start_time, rcount, wcount,
 *    opcount, numlocks, fb_partial, fb_count, fb_fcount, fb_kbytes and owner, in that order;
 *    start_time is written in UTC (whatever the session's zone) and read as UTC (timegm), so
 *    the process and the database session need not share a zone.
 *
 *    ZYL_pinfo_def_insert settles a row that already holds the connection id itself (renewed when
 *    it is this session's, replaced when its connection is dead, refused when it belongs to
 *    another live session), so a re-registration never leaves a row with another session's spid
 *    or process id behind. The process-information update is kept prepared in the context.
 */
#include "db/sqlserver/dbs_pinfo.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "db/sqlserver/dbcolumn.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbs_generator.h"
#include "db/sqlserver/dbs_lock_int.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kDuplicateKey = 2627;
constexpr size_t kOwnerLength = 30;

const char* const kPinfoColumns =
    "zyl_id,server_id,start_time,rcount,wcount,opcount,numlocks,fb_partial,fb_count,fb_fcount,"
    "fb_kbytes,owner";

std::string pinfo_select(DB_CONTEXT* ctx, const char* condition)
{
    char table[DB_NAME_TEXT_SIZE];
    db_process_information_table_name(ctx, table);
    std::string sql = std::string("SELECT ") + kPinfoColumns + " FROM " + table;
    if (condition != nullptr)
        sql += std::string(" WHERE ") + condition;
    return sql;
}

int32_t int_column(DbCursor& c, int32_t column)
{
    int32_t v = 0, ind = 0;
    c.m_GetInt(column, &ind, &v);
    return ind == DBSTATUS_S_OK ? v : 0;
}

void decode_pinfo(DBS_SCAN& scan, SM_PINFO* out)
{
    DbCursor& c = scan.cursor;
    std::memset(out, 0, sizeof *out);
    out->zyl_id = int_column(c, 1);
    out->server_id = int_column(c, 2);
    DBTIMESTAMP ts{};
    int32_t ind = DBSTATUS_S_ISNULL;
    c.m_GetDate(3, &ind, &ts);
    if (ind == DBSTATUS_S_OK) {
        struct tm utc;
        db_timestamp_to_tm(&ts, &utc);
        out->start_time = static_cast<int32_t>(timegm(&utc));
    }
    int32_t* counters[] = {&out->rcount,     &out->wcount,   &out->opcount,   &out->numlocks,
                           &out->fb_partial, &out->fb_count, &out->fb_fcount, &out->fb_kbytes};
    for (int32_t i = 0; i < 8; ++i)
        *counters[i] = int_column(c, 4 + i);
    dbs_read_text(c, scan.widths, 12, out->owner, kOwnerLength + 1);
}

}  // namespace

int DBS_insert_pinfo(DB_CONTEXT* ctx, int32_t zyl_id, int32_t process_id, int32_t direct_connect)
{
    const int code = dbs_call_procedure(
        ctx, nullptr, "ZYL_pinfo_def_insert", "{ call %s (?, ?, ?) }", {kDbsI4, kDbsI4, kDbsCode},
        false, [&](DbCursor& c) {
            int rc = c.m_SetInt(1, DBSTATUS_S_OK, zyl_id);
            if (rc == 0)
                rc = c.m_SetInt(2, DBSTATUS_S_OK, process_id);
            if (rc == 0)
                rc = c.m_SetString(3, DBSTATUS_S_OK, direct_connect != 0 ? "Y" : "F");
            return rc;
        });
    /* A duplicate key counts as registered. The instance's procedure settles a registered id
     * itself and lets no duplicate out, so this answers only an older procedure. */
    if (code == VX_DBMS_ERROR && ctx->error.ext_error == kDuplicateKey)
        return 0;
    return code;
}

int DBS_pinfo_update(DB_CONTEXT* ctx, const SM_PINFO* pinfo)
{
    if (ctx == nullptr || pinfo == nullptr)
        return VX_INVALID_POINTER;
    const std::vector<DB_PARAM_TYPE> types(9, kDbsI4);
    return dbs_call_procedure(ctx, &ctx->kept_pinfo_update, "ZYL_pinfo_def_update",
                              "{ call %s (?,?,?,?,?,?,?,?,?) }", types, false, [&](DbCursor& c) {
                                  const int32_t values[] = {
                                      pinfo->zyl_id,     pinfo->rcount,   pinfo->wcount,
                                      pinfo->opcount,    pinfo->numlocks, pinfo->fb_partial,
                                      pinfo->fb_count,   pinfo->fb_fcount, pinfo->fb_kbytes};
                                  for (int32_t k = 0; k < 9; ++k) {
                                      const int rc = c.m_SetInt(k + 1, DBSTATUS_S_OK, values[k]);
                                      if (rc != 0)
                                          return rc;
                                  }
                                  return 0;
                              });
}

int DBS_delete_pinfo(DB_CONTEXT* ctx, int32_t zyl_id)
{
    return dbs_call_procedure(ctx, nullptr, "ZYL_pinfo_def_delete", "{ call %s (?) }", {kDbsI4},
                              false,
                              [&](DbCursor& c) { return c.m_SetInt(1, DBSTATUS_S_OK, zyl_id); });
}

int DBS_select_pinfo(DB_CONTEXT* ctx, int32_t operation, SM_PINFO* out, DBS_SCAN** position)
{
    if (ctx == nullptr || position == nullptr || (operation != DBS_SCAN_CLOSE && out == nullptr))
        return VX_INVALID_POINTER;
    return dbs_scan_step(
        ctx, operation, DB_CURSOR_DEFAULT, [&]() { return pinfo_select(ctx, nullptr); }, position,
        [&](DBS_SCAN& scan) { decode_pinfo(scan, out); });
}

int DBS_pinfo_find_where(DB_CONTEXT* ctx, const char* condition, SM_PINFO* out)
{
    if (ctx == nullptr || condition == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    DBS_SCAN* scan = nullptr;
    const int code = dbs_scan_step(
        ctx, DBS_SCAN_FIRST, DB_CURSOR_DEFAULT,
        [&]() { return pinfo_select(ctx, db_tonative_copy(ctx, condition, 1)); }, &scan,
        [&](DBS_SCAN& s) { decode_pinfo(s, out); });
    DBS_scan_close(&scan);
    return code == VX_STREAM_FINISHED ? VX_INVALID_SERVER_PID : code;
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

int32_t DBS_zyl_id_get(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    char procedure[DB_NAME_TEXT_SIZE];
    db_get_primary_oid_procedure_name(ctx, procedure);
    int32_t id = 0;
    const int code = db_generator_get_ids(ctx, DB_GEN_CONNECTIONS, procedure, 1, &id, nullptr);
    return code != 0 ? code : id;
}
