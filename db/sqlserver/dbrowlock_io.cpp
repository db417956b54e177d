/*
 * db/sqlserver/dbrowlock_io.cpp
 *    Row locks of registered tables: the lock table's name and creation, a stream's filter,
 *    release and fetched rows, and this library's part of the shared row-lock calls
 *    (db/common/dbrowlock_io).
 */
#include "db/sqlserver/dbrowlock_io.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "db/common/dbrowlock_io.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbstream.h"
#include "db/sqlserver/dbtable_io.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kDuplicateKey = 2627;

} // namespace

DbRowLock& db_row_lock_of(DB_STREAM* s)
{
    return s->rowlock;
}

DB_CONTEXT* db_row_lock_context(DB_STREAM* s)
{
    return s->context;
}

std::string db_row_lock_adds_table(DB_CONTEXT* ctx, const REGISTRATION& reg)
{
    // The buffer starts as an empty string, so the result is empty text if the name call writes
    // nothing.
    char adds[DB_NAME_TEXT_SIZE] = "";
    db_adds_table_name(ctx, reg.registration_id, reg.database_name, reg.owner, adds);
    return adds;
}

std::string db_row_lock_table_of(const REGISTRATION& reg)
{
    char name[DB_NAME_TEXT_SIZE] = "";
    db_row_lock_table_name(reg.registration_id, reg.owner, name, sizeof name);
    return name;
}

int32_t db_row_lock_duplicate_native()
{
    return kDuplicateKey;
}

bool db_row_lock_same_table(DB_CONTEXT* ctx, const char* a, const char* b)
{
    return db_name_compare(ctx, a, b) == 0;
}

void db_row_lock_upper(DB_CONTEXT* ctx, char* name, size_t capacity)
{
    db_upper_name(ctx, name, capacity);
}

// A failure is copied from the context to the stream only while locking; on an unlock this call
// leaves the stream's error as it is.
void db_row_lock_ids_failed(DB_STREAM* s, bool locking, bool)
{
    if (locking)
        db_stream_copy_ctx_error(s->context, s);
}

bool db_row_lock_flush_tests_others()
{
    return false;
}

int db_row_lock_run_create(DB_CONTEXT* ctx, const std::string& sql, const char* name)
{
    const int code = db_execute_immediate(ctx, sql.c_str(), 1, 2);
    // An existing table is returned as its own code without the name added, so the caller can tell
    // it from a real failure.
    if (code != 0 && code != VX_TABLE_EXISTS)
        db_ctx_append_error_text(ctx, (std::string(" (") + name + ")").c_str());
    return code;
}

int db_row_lock_copy_grants(DB_CONTEXT* ctx, const REGISTRATION& reg, const char* lock_table)
{
    const char* objects[] = {lock_table};
    return db_table_copy_grants(ctx, reg.owner, reg.table_name, 1, objects, 1, 0);
}

// Owner "gis" with id 12 gives "gis.L12"; a null or empty owner gives "L12". A name longer than
// size - 1 characters is cut, still terminated.
void db_row_lock_table_name(int32_t registration_id, const char* owner, char* buffer, size_t size)
{
    if (owner != nullptr && owner[0] != '\0')
        std::snprintf(buffer, size, "%s.L%d", owner, registration_id);
    else
        std::snprintf(buffer, size, "L%d", registration_id);
}

std::string db_row_lock_filter(DB_STREAM* s, const char* table_ref)
{
    const DB_ROW_LOCK_CONTEXT& r = s->rowlock;
    // Empty text means no restriction, so a stream that lacks any of the three settings adds no
    // condition to its query.
    if (!r.ready || !r.possible || !r.query_locks)
        return "";
    return db_row_lock_stream_filter(s, table_ref);
}

int db_row_lock_release(DB_STREAM* s, int32_t forget)
{
    DB_ROW_LOCK_CONTEXT& r = s->rowlock;
    // The flush has to come before the free, since it writes the collected ids. Its code is kept
    // and returned only after the reset, so a failed flush still releases the memory. Ids pending
    // on an unprepared context are dropped.
    const int code = r.pending_count > 0 && r.prepared ? DB_row_lock_flush(s) : 0;
    std::free(r.pending);
    r.pending = nullptr;
    r.pending_count = 0;
    r.pending_capacity = 0;
    r.ready = 0;
    r.lock_switch = 0;
    r.unlock_switch = 0;
    r.query_locks = 0;
    // This overwrites the whole context, the pending pointer included, so it must follow the free.
    if (forget)
        r = DB_ROW_LOCK_CONTEXT{};
    // Set after the possible overwrite, because -1 marks "no column" while 0 is a valid index.
    r.fetch_column = -1;
    return code;
}

int db_row_lock_fetch_setup(DB_STREAM* s, int32_t count, const VX_COLUMN_DEF* columns)
{
    DB_ROW_LOCK_CONTEXT& r = s->rowlock;
    r.fetch_column = -1;
    // Leaving here keeps fetch_column at -1, which turns db_row_lock_fetched into a no-op for the
    // query.
    if (!r.ready || !r.query_locks ||
        (r.flags & (DB_ROW_LOCK_LOCK_FETCHED | DB_ROW_LOCK_UNLOCK_FETCHED)) == 0)
        return 0;
    // The first match ends the loop; a column of the right name but another type is passed over,
    // as the id is later read as an int32_t.
    for (int32_t i = 0; i < count && r.fetch_column < 0; ++i)
        if (columns[i].zyl_type == VX_INTEGER_TYPE &&
            db_name_compare(s->context, columns[i].column_name, r.query_column) == 0)
            r.fetch_column = i;
    return r.fetch_column >= 0 ? 0 : VX_NO_ROW_ID_OR_SPATIAL_COLUMN;
}

int db_row_lock_fetched(DB_STREAM* s, void* const* values, const int16_t* indicators)
{
    const DB_ROW_LOCK_CONTEXT& r = s->rowlock;
    if (r.fetch_column < 0 || !r.ready || values == nullptr || indicators == nullptr ||
        (r.flags & (DB_ROW_LOCK_LOCK_FETCHED | DB_ROW_LOCK_UNLOCK_FETCHED)) == 0 ||
        indicators[r.fetch_column] != 2)
        return 0;
    const int32_t id = *static_cast<const int32_t*>(values[r.fetch_column]);
    if (id <= 0)
        return 0;
    int32_t failed = 0;
    // With both flags set (0x001 and 0x008), locking wins and the row is not unlocked.
    return (r.flags & DB_ROW_LOCK_LOCK_FETCHED) != 0
               ? DB_row_lock_add(s, 1, &id, -1, nullptr, &failed)
               : DB_row_lock_remove_by_ids(s, 1, &id, -1, nullptr, &failed);
}

