/*
 * db/sqlserver/dbversions_io.cpp
 *    Reading versions from the versions table, states with their lineages from the states and
 *    state_lineages tables, and the changed registrations of a state from mvtables_modified.
 *
 * INTERFACE ROUTINES
 *    See dbversions_io.h.
 */
#include "db/sqlserver/dbversions_io.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/comp_ftr.h"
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

const DB_PARAM_TYPE kIdParam[] = {{VX_INTEGER_TYPE, 0}};

// A statement of one integer parameter, executed: its first row is current.
int execute_with_id(DB_CONTEXT* ctx, DbCursor* c, const std::string& sql, int32_t id)
{
    int code = c->m_Open(ctx, nullptr, DB_CURSOR_DEFAULT_SERVER);
    if (code == 0)
        code = c->m_ParseWithParams(ctx, nullptr, sql.c_str(), 1, kIdParam, 1);
    if (code == 0)
        code = c->m_SetInt(1, DBSTATUS_S_OK, id);
    return code == 0 ? c->m_Execute(1, nullptr) : code;
}

// The ancestors of a state, ascending, as the STATE lineage buffer: their byte count as a
// varLONG, then the ids.
int read_lineage(DB_CONTEXT* ctx, int32_t state_id, STATE* out)
{
    char table[DB_NAME_TEXT_SIZE];
    db_state_lineages_table_name(ctx, table);
    DbCursor c;
    std::vector<int32_t> ids;
    int code = execute_with_id(ctx, &c,
                               std::string("SELECT lineage_id FROM ") + table +
                                   " WHERE state_id = ? AND lineage_id <> state_id"
                                   " ORDER BY lineage_id",
                               state_id);
    for (; code == 0; code = c.m_Fetch())
        ids.push_back(read_int(&c, 1));
    c.m_Close();
    if (code != VX_STREAM_FINISHED)
        return code;
    const auto n = static_cast<int32_t>(ids.size());
    const int32_t bytes = VXS_size_varLONG_array(ids.data(), n);
    const int32_t head = VXS_size_varLONG_array(&bytes, 1);
    auto* buffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(head + bytes)));
    if (buffer == nullptr)
        return VX_OUT_OF_SVMEM;
    unsigned char* at = VXS_encode_varLONG(bytes, buffer);
    for (int32_t id : ids)
        at = VXS_encode_varLONG(id, at);
    out->lineage = buffer;
    out->lineage_length = n;
    return 0;
}

}  // namespace

int DB_state_get_by_id(DB_CONTEXT* ctx, int32_t state_id, STATE* out)
{
    if (ctx == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    std::memset(out, 0, sizeof *out);
    db_prepare_lookup(ctx);
    return db_guard([&]() -> int {
        char table[DB_NAME_TEXT_SIZE];
        db_states_table_name(ctx, table);
        DbCursor c;
        int code = execute_with_id(ctx, &c,
                                   std::string("SELECT state_id,owner,creation_time,closing_time"
                                               " FROM ") +
                                       table + " WHERE state_id = ?",
                                   state_id);
        if (code == 0) {
            out->state_id = read_int(&c, 1);
            read_text(&c, 2, out->owner, sizeof out->owner);
            out->creation_time = read_time(&c, 3);
            out->closing_time = read_time(&c, 4);
        }
        c.m_Close();
        if (code == VX_STREAM_FINISHED)
            return VX_STATE_NOT_FOUND;
        if (code == 0)
            code = read_lineage(ctx, state_id, out);
        if (code == 0)
            std::memcpy(out->tag, "StA", 4);
        return code;
    });
}

int DB_state_get_modified_mvtables(DB_CONTEXT* ctx, const STATE* state, VXS_Bitmap* bitmap)
{
    if (ctx == nullptr || state == nullptr || bitmap == nullptr)
        return VX_INVALID_POINTER;
    db_prepare_lookup(ctx);
    return db_guard([&]() -> int {
        char table[DB_NAME_TEXT_SIZE];
        db_mvtables_modified_table_name(ctx, table);
        DbCursor c;
        int code = execute_with_id(
            ctx, &c, std::string("SELECT registration_id FROM ") + table + " WHERE state_id = ?",
            state->state_id);
        const int32_t bits = VXS_Bitmap_MaxBits(bitmap);
        for (; code == 0; code = c.m_Fetch()) {
            const int32_t id = read_int(&c, 1);
            if (id > 0 && id <= bits)
                VXS_Bitmap_Set(bitmap, id - 1, 1);
        }
        c.m_Close();
        return code == VX_STREAM_FINISHED ? 0 : code;
    });
}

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
