/*
 * db/sqlserver/dbversions_io.cpp
 *    Reading versions from the versions table.
 *
 * INTERFACE ROUTINES
 *    See dbversions_io.h.
 */
#include "db/sqlserver/dbversions_io.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbcolumn.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbname.h"
#include "vx_codes.h"

namespace {

constexpr size_t kOwnerBytes = 32; /* VERSION owner, with its terminator */
constexpr size_t kNameBytes = 64;  /* VERSION name, with its terminator */

const DB_PARAM_TYPE kNameParams[] = {{VX_STRING_TYPE, static_cast<int32_t>(kOwnerBytes)},
                                     {VX_STRING_TYPE, static_cast<int32_t>(kNameBytes)}};

void read_text(DbCursor* c, int32_t column, char* field, size_t size)
{
    char scratch[1024] = ""; /* the versions table's texts are at most 64 characters */
    int32_t ind = DBSTATUS_S_OK;
    c->m_GetString(column, &ind, scratch);
    std::snprintf(field, size, "%s", ind == DBSTATUS_S_OK ? scratch : "");
}

int32_t read_int(DbCursor* c, int32_t column)
{
    int32_t value = 0;
    c->m_GetInt(column, nullptr, &value);
    return value;
}

/* A local time stamp as seconds since 1970; 0 when NULL. */
uint32_t read_time(DbCursor* c, int32_t column)
{
    DBTIMESTAMP ts{};
    int32_t ind = DBSTATUS_S_OK;
    c->m_GetDate(column, &ind, &ts);
    if (ind != DBSTATUS_S_OK)
        return 0;
    struct tm tm {};
    db_timestamp_to_tm(&ts, &tm);
    tm.tm_isdst = -1;
    const time_t t = std::mktime(&tm);
    return t == static_cast<time_t>(-1) ? 0 : static_cast<uint32_t>(t);
}

void read_version(DbCursor* c, VERSION* out)
{
    std::memset(out, 0, sizeof *out);
    std::memcpy(out->tag, "VeR", 4);
    read_text(c, 1, out->name, sizeof out->name);
    read_text(c, 2, out->owner, sizeof out->owner);
    out->version_id = read_int(c, 3);
    out->status = static_cast<uint32_t>(read_int(c, 4));
    out->state_id = read_int(c, 5);
    read_text(c, 6, out->description, sizeof out->description);
    read_text(c, 7, out->parent_name, sizeof out->parent_name);
    read_text(c, 8, out->parent_owner, sizeof out->parent_owner);
    out->parent_version_id = read_int(c, 9);
    out->creation_time = read_time(c, 10);
}

}  // namespace

int DB_version_get_by_name(DB_CONTEXT* ctx, const char* owner, const char* name, VERSION* out)
{
    if (ctx == nullptr || owner == nullptr || name == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    db_prepare_lookup(ctx);
    /* A value longer than the stored columns names no version. */
    if (std::strlen(owner) >= kOwnerBytes || std::strlen(name) >= kNameBytes)
        return VX_VERSION_NOT_FOUND;
    return db_guard([&]() -> int {
        char upper_owner[kOwnerBytes];
        std::snprintf(upper_owner, sizeof upper_owner, "%s", owner);
        db_upper_name(ctx, upper_owner, sizeof upper_owner);
        char table[DB_NAME_TEXT_SIZE];
        db_versions_table_name(ctx, table);
        const std::string sql =
            std::string("SELECT name,owner,version_id,status,state_id,description,parent_name,"
                        "parent_owner,parent_version_id,creation_time FROM ") +
            table + " WHERE upper(owner) = ? AND name = ?";
        DbCursor c;
        int code = c.m_Open(ctx, nullptr, DB_CURSOR_DEFAULT_SERVER);
        if (code == 0)
            code = c.m_ParseWithParams(ctx, nullptr, sql.c_str(), 2, kNameParams, 1);
        c.m_ReadsOnly();
        if (code == 0)
            code = c.m_SetString(1, DBSTATUS_S_OK, upper_owner);
        if (code == 0)
            code = c.m_SetString(2, DBSTATUS_S_OK, name);
        if (code == 0)
            code = c.m_ExecuteOne();
        if (code == 0)
            read_version(&c, out);
        c.m_Close();
        return code == VX_STREAM_FINISHED ? VX_VERSION_NOT_FOUND : code;
    });
}
