/*
 * db/sqlserver/dbrowlock_io.cpp
 *    Row locks of registered tables: binding, the enable check and the lock table's name;
 *    the rest answers 0 (see dbrowlock_io.h).
 */
#include "db/sqlserver/dbrowlock_io.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbregtable_io.h"
#include "db/sqlserver/dbstream.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kRowidColumn = 0x1;
constexpr int32_t kSystemRowids = 0x2;
constexpr int32_t kRowLocking = 0x20;

}  // namespace

void db_row_lock_table_name(int32_t registration_id, const char* owner, char* buffer,
                            size_t size)
{
    if (owner != nullptr && owner[0] != '\0')
        std::snprintf(buffer, size, "%s.L%d", owner, registration_id);
    else
        std::snprintf(buffer, size, "L%d", registration_id);
}

ZYL_BEGIN_DECLS

int32_t DB_row_lock_is_enable(const REGISTRATION* reg, int32_t* code)
{
    int32_t rc = 0;
    if (reg == nullptr)
        rc = VX_INVALID_POINTER;
    else if (reg->registration_id <= 0)
        rc = VX_INVALID_REGISTRATION_ID;
    else if ((reg->object_flags & kRowLocking) == 0)
        rc = VX_ROWLOCKING_NOT_ENABLED;
    else if ((reg->object_flags & kRowidColumn) == 0)
        rc = VX_NO_ROW_ID_OR_SPATIAL_COLUMN;
    else if ((reg->object_flags & kSystemRowids) == 0)
        rc = VX_NO_ZYL_ROW_ID_COLUMN;
    if (code != nullptr)
        *code = rc;
    return rc == 0 ? 1 : 0;
}

int DB_row_lock_set_reginfo(DB_STREAM* stream, const REGISTRATION* reg)
{
    if (stream == nullptr || reg == nullptr)
        return VX_INVALID_POINTER;
    if (reg->registration_id <= 0)
        return VX_INVALID_REGISTRATION_ID;
    stream->rowlock_registration = *reg;
    char name[DB_STREAM_NAME_BUFFER];
    DB_table_make_name(nullptr, reg->owner, reg->table_name, name);
    const size_t n = std::min(std::strlen(name), sizeof stream->rowlock_table_name - 1);
    std::memcpy(stream->rowlock_table_name, name, n);
    stream->rowlock_table_name[n] = '\0';
    int32_t ignored = 0;
    stream->rowlock_possible = DB_row_lock_is_enable(reg, &ignored);
    stream->rowlock_lock_table[0] = '\0';
    stream->rowlock_query_column[0] = '\0';
    if (!stream->rowlock_possible)
        return 0;
    db_row_lock_table_name(reg->registration_id, reg->owner, stream->rowlock_lock_table,
                           sizeof stream->rowlock_lock_table);
    return DB_registered_table_get_row_query_column(stream->context, reg,
                                                    stream->rowlock_query_column);
}

void DB_stream_get_rowlocking(DB_STREAM* stream, int32_t* mask)
{
    if (mask != nullptr)
        *mask = stream != nullptr ? stream->rowlock_mask : 0;
}

int DB_stream_set_rowlocking(DB_STREAM*, int32_t) { return 0; }
int DB_row_lock_init(DB_STREAM*, const REGISTRATION*, int32_t, int32_t, int32_t, int32_t)
{
    return 0;
}
int DB_row_lock_add(DB_STREAM*, int32_t) { return 0; }
int DB_row_lock_flush(DB_STREAM*) { return 0; }
int DB_row_lock_remove_by_ids(DB_STREAM*, const int32_t*, int32_t) { return 0; }
int DB_row_lock_remove_by_query(DB_STREAM*, const char*) { return 0; }
int DB_row_lock_conflict_by_query(DB_STREAM*, const char*) { return 0; }
int DB_row_lock_conflict_by_ids(DB_STREAM*, const int32_t*, int32_t) { return 0; }
int DB_row_lock_get_where(DB_STREAM*, char*) { return 0; }
int DB_row_lock_get_by_user(DB_STREAM*, const char*) { return 0; }
int DB_row_lock_table_create(DB_CONTEXT*, const REGISTRATION*) { return 0; }
int DB_row_lock_table_drop(DB_CONTEXT*, const REGISTRATION*) { return 0; }
int DB_row_lock_table_truncate(DB_CONTEXT*, const REGISTRATION*) { return 0; }

ZYL_END_DECLS
