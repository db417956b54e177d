/*
 * db/sqlserver/dbs_table.cpp
 *    Change stamps of watched system tables, kept in the tables_modified table of the admin
 *    schema.
 *
 * INTERFACE ROUTINES
 *    db_table_last_modified_get, db_table_last_modified_set
 *
 * NOTES
 *    Only the administrator's tables are watched: any other owner is answered -37 before a
 *    statement runs. Stamps are written by the administrator's procedure
 *    ZYL_last_modified_def_update on the shared session, so they are seen by the other servers
 *    at once whatever the caller's transaction does; the procedure never lets a stamp stay or
 *    go back. Times are local times (DATETIME), turned into seconds with mktime.
 */
#include "db/sqlserver/dbs_table.h"

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "comm/reentrant.h"
#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbcolumn.h"
#include "db/sqlserver/dbinit.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/common/dbpq.h"
#include "db/sqlserver/dbs_lock_int.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

constexpr int32_t kTableNameSize = 160;

/* The table part of a watched table's name; -37 when its owner is not the admin schema (the
 * system tables live there, whoever administers the instance). */
int watched_table(DB_CONTEXT* ctx, const char* name, char* table)
{
    char database[32], owner[32];
    const int rc = DB_table_parse_name(ctx, name, database, owner, table);
    if (rc != 0)
        return rc;
    return db_is_admin_schema_name(ctx, owner) ? 0 : VX_TABLE_NOT_FOUND;
}

/* time (seconds since 1970) as the local date-time the stamps are kept in. */
int stamp_of(int32_t time, DBTIMESTAMP* stamp)
{
    const time_t seconds = time;
    struct tm broken;
    if (VXS_localtime(&seconds, &broken) == nullptr)
        return VX_INVALID_PARAM_VALUE;
    db_tm_to_timestamp(&broken, stamp);
    return 0;
}

/* text as an SQL string literal. */
std::string literal(const char* text)
{
    std::string out = "'";
    for (const char* p = text; *p != '\0'; ++p)
        out += *p == '\'' ? std::string("''") : std::string(1, *p);
    return out + "'";
}

}  // namespace

int db_table_last_modified_get(DB_CONTEXT* ctx, const char* table, int32_t* time)
{
    return db_guard([&]() -> int {
        if (ctx == nullptr || table == nullptr || time == nullptr)
            return VX_INVALID_POINTER;
        char part[kTableNameSize];
        int rc = watched_table(ctx, table, part);
        if (rc != 0)
            return rc;
        DB_instance_clear_xerr(ctx);
        char stamps[DB_NAME_TEXT_SIZE];
        db_tables_modified_table_name(ctx, stamps);
        const std::string sql = std::string("SELECT time_last_modified FROM ") + stamps +
                                " WHERE upper(table_name) = upper(?)";
        static const DB_PARAM_TYPE kTypes[] = {{VX_STRING_TYPE, kTableNameSize}};
        DbCursor c;
        rc = c.m_Open(ctx, nullptr, DB_CURSOR_DEFAULT_SERVER);
        if (rc == 0)
            rc = c.m_ParseWithParams(ctx, nullptr, sql.c_str(), 1, kTypes, 1);
        if (rc == 0)
            rc = c.m_SetString(1, DBSTATUS_S_OK, part);
        if (rc == 0)
            rc = c.m_ExecuteOne();
        if (rc == VX_STREAM_FINISHED)
            rc = VX_TABLE_NOT_FOUND;
        if (rc == 0) {
            int32_t ind = DBSTATUS_S_ISNULL;
            DBTIMESTAMP stamp{};
            c.m_GetDate(1, &ind, &stamp);
            if (ind != DBSTATUS_S_OK) {
                rc = VX_TABLE_NOT_FOUND;
            } else {
                struct tm broken;
                db_timestamp_to_tm(&stamp, &broken);
                *time = static_cast<int32_t>(std::mktime(&broken));
            }
        }
        c.m_Close();
        return rc;
    });
}

int db_table_last_modified_set_in(DB_CONTEXT* ctx, const char* table, int32_t time)
{
    return db_guard([&]() -> int {
        if (ctx == nullptr || table == nullptr)
            return VX_INVALID_POINTER;
        if (ctx->main == nullptr || ctx->main->conn == nullptr)
            return VX_OPERATION_FAILED;
        char part[kTableNameSize];
        DBTIMESTAMP stamp{};
        int rc = watched_table(ctx, table, part);
        if (rc == 0)
            rc = stamp_of(time, &stamp);
        if (rc != 0)
            return rc;
        char procedure[DB_NAME_TEXT_SIZE];
        db_admin_object_name(ctx, "ZYL_last_modified_def_update", 1, procedure);
        char when[64];
        std::snprintf(when, sizeof when, "%04d-%02u-%02u %02u:%02u:%02u", stamp.year, stamp.month,
                      stamp.day, stamp.hour, stamp.minute, stamp.second);
        const std::string sql = std::string("SELECT ") + procedure + "(" + literal(part) +
                                ", CAST('" + when + "' AS timestamp))";
        if (pq_defer(ctx->main.get(), {sql}, "the states stamp\n"))
            return 0;
        std::vector<PgResult> results;
        DB_DBMS_ERROR rec{};
        PqOptions opt;
        opt.guard = PqGuard::kNone;
        rc = pq_round_trip(ctx->main.get(),
                           {[&sql](PGconn* c) {
                               return PQsendQueryParams(c, sql.c_str(), 0, nullptr, nullptr,
                                                        nullptr, nullptr, 0);
                           }},
                           opt, &results, &rec);
        if (rc != 0)
            db_ctx_set_dbms_error(ctx, rec);
        return rc;
    });
}

int db_table_last_modified_set(DB_CONTEXT* ctx, const char* table, int32_t time)
{
    return db_guard([&]() -> int {
        if (ctx == nullptr || table == nullptr)
            return VX_INVALID_POINTER;
        char part[kTableNameSize];
        int rc = watched_table(ctx, table, part);
        if (rc != 0)
            return rc;
        DBTIMESTAMP stamp{};
        if ((rc = stamp_of(time, &stamp)) != 0)
            return rc;
        char procedure[DB_NAME_TEXT_SIZE];
        db_admin_object_name(ctx, "ZYL_last_modified_def_update", 1, procedure);
        const std::string call = std::string("{ call ") + procedure + " (?, ?) }";
        return dbs_call_statement(ctx, nullptr, call.c_str(),
                                  {{VX_STRING_TYPE, kTableNameSize}, {VX_DATE_TYPE, 16}}, false,
                                  [&](DbCursor& c) {
                                      const int code = c.m_SetString(1, DBSTATUS_S_OK, part);
                                      return code != 0 ? code
                                                       : c.m_SetDate(2, DBSTATUS_S_OK, stamp);
                                  });
    });
}
