/*
 * db/sqlserver/dbrowlock_io.cpp
 *    Row locks of registered tables: the lock tables L<n>, a stream's binding and flags, the
 *    adds, removals, conflict tests and lists (see dbrowlock_io.h).
 *
 * NOTES
 *    Every statement names only the checked parts of the bound registration (owner, table,
 *    row-id column) and the lock table made from them; user names and id lists travel as
 *    bound texts (an id list as "1,2,3", read back by string_to_array). The writes to a lock
 *    table are data-modifying CTEs, so they run under the access layer's savepoint: a refused
 *    lock leaves the connection's transaction usable.
 */
#include "db/sqlserver/dbrowlock_io.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "db/common/dbrowlock_check.h"
#include "db/common/dbrowlock_rows.h"
#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinit.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbregtable_io.h"
#include "db/sqlserver/dbstream.h"
#include "db/sqlserver/dbtable_describe.h"
#include "db/sqlserver/dbtable_io.h"
#include "db/sqlserver/sql_gen.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kMultiversioned = 0x8;
constexpr int32_t kLockBits = 0x7;
constexpr int32_t kUnlockBits = 0x18;
constexpr int32_t kInsertOperation = 1;
constexpr int32_t kUserBytes = DB_ROW_LOCK_USER_SIZE + 1;
constexpr int32_t kDuplicateKey = 2627;

DB_ROW_LOCK_CONTEXT& ctx_of(DB_STREAM* s)
{
    return s->rowlock;
}

bool versioned(const DB_ROW_LOCK_CONTEXT& r)
{
    return r.possible && (r.registration.object_flags & kMultiversioned) != 0;
}

/* The names the shared statements work with, of the stream's binding (the adds table of a
 * multiversioned table too). */
class LockNames {
  public:
    explicit LockNames(DB_STREAM* s)
    {
        const DB_ROW_LOCK_CONTEXT& r = ctx_of(s);
        if (versioned(r))
            db_adds_table_name(s->context, r.registration.registration_id,
                               r.registration.database_name, r.registration.owner, adds_);
        n_.ctx = s->context;
        n_.stream = s;
        n_.lock_table = r.lock_table;
        n_.table_name = r.table_name;
        n_.query_column = r.query_column;
        n_.user = r.user;
        n_.adds_table = adds_;
        n_.registration_id = r.registration.registration_id;
        n_.duplicate_native = kDuplicateKey;
    }
    LockNames(const LockNames&) = delete;
    LockNames& operator=(const LockNames&) = delete;
    const DbRowLockNames& operator*() const { return n_; }

  private:
    char adds_[DB_NAME_TEXT_SIZE] = "";
    DbRowLockNames n_;
};

void clear_errors(DB_STREAM* s)
{
    DB_instance_clear_xerr(s->context);
    DB_stream_clear_xerr(s);
}

/* The rows of the bound multiversioned table as state_id (lineage: its lineage text) shows
 * them, under cond: every column of the table read at the state, the row ids selected. A FROM
 * text other than the table itself is read as it is. */
int state_selection(DB_STREAM* s, const DB_ROW_LOCK_CONTEXT& r, int32_t state_id,
                    const char* lineage, const char* from, const std::string& cond,
                    std::string* out)
{
    if (lineage == nullptr || lineage[0] == '\0')
        return VX_INVALID_POINTER;
    int16_t count = 0;
    VX_COLUMN_DEF* defs = nullptr;
    int code = DB_table_describe(s->context, r.table_name, nullptr, &count, &defs);
    if (code != 0)
        return code;
    std::vector<std::string> names;
    for (int16_t k = 0; k < count; ++k)
        names.emplace_back(defs[k].column_name);
    std::free(defs);
    const bool own =
        from == nullptr || from[0] == '\0' || db_name_compare(s->context, from, r.table_name) == 0;
    return db_row_lock_state_rows(*LockNames(s), r.registration.rowid_column, std::move(names),
                                  state_id, lineage, own, from, cond, out);
}

/* Locks one batch of ids: other users' locks, rows that do not exist (not for the rows of an
 * insert, which come with its transaction), then the insert of the lock rows. */
int add_batch(DB_STREAM* s, const int32_t* ids, int32_t count, int32_t* failed)
{
    return db_row_lock_add_ids(*LockNames(s), ids, count, ctx_of(s).operation != kInsertOperation,
                               failed);
}

/* Unlocks one batch of the user's ids after testing them for other users' locks. */
int remove_batch(DB_STREAM* s, const int32_t* ids, int32_t count, int32_t* failed)
{
    return db_row_lock_remove_ids(*LockNames(s), ids, count, failed);
}

/* The checks and the state of an add or removal by ids. */
int begin_ids_call(DB_STREAM* s, int32_t count, const int32_t* ids, int32_t state_id,
                   int32_t* failed)
{
    if (s == nullptr || (count > 0 && ids == nullptr))
        return VX_INVALID_POINTER;
    if (failed != nullptr)
        *failed = 0;
    clear_errors(s);
    DB_ROW_LOCK_CONTEXT& r = ctx_of(s);
    if (!r.prepared || !r.possible)
        return VX_ROWLOCKING_NOT_ENABLED;
    (void)state_id; /* a row id names the row in every state */
    return 0;
}

/* An add (locking) or removal by ids: collected when the stream is buffered (its switch must
 * be on, else -113), else written batch by batch. */
int by_ids(DB_STREAM* s, int32_t count, const int32_t* ids, int32_t state_id, int32_t* failed,
           bool locking)
{
    const int code = begin_ids_call(s, count, ids, state_id, failed);
    if (code != 0)
        return code;
    const DB_ROW_LOCK_CONTEXT& r = ctx_of(s);
    if (r.buffered) {
        if (!(locking ? r.lock_switch : r.unlock_switch))
            return VX_OUT_OF_SEQUENCE;
        DB_ROW_LOCK_CONTEXT& w = ctx_of(s);
        return db_row_lock_buffer(w.pending, &w.pending_count, w.pending_capacity, count, ids,
                                  [s] { return DB_row_lock_flush(s); });
    }
    int32_t ignored = 0;
    return db_row_lock_in_batches(count, ids, r.batch, failed != nullptr ? failed : &ignored,
                                  [s, locking](const int32_t* b, int32_t n, int32_t* out) {
                                      return locking ? add_batch(s, b, n, out)
                                                     : remove_batch(s, b, n, out);
                                  });
}

/* The lock table of a registration, its names checked: 0 or -322. */
int lock_table_of(DB_CONTEXT* ctx, const REGISTRATION* reg, char* name, size_t size)
{
    if (reg->registration_id <= 0)
        return VX_INVALID_REGISTRATION_ID;
    if (reg->owner[0] != '\0' && DB_check_identifier(ctx, reg->owner) != 0)
        return VX_INVALID_IDENTIFIER;
    db_row_lock_table_name(reg->registration_id, reg->owner, name, size);
    return 0;
}
} // namespace

void db_row_lock_table_name(int32_t registration_id, const char* owner, char* buffer, size_t size)
{
    if (owner != nullptr && owner[0] != '\0')
        std::snprintf(buffer, size, "%s.L%d", owner, registration_id);
    else
        std::snprintf(buffer, size, "L%d", registration_id);
}

std::string db_row_lock_filter(DB_STREAM* s, const char* table_ref)
{
    const DB_ROW_LOCK_CONTEXT& r = ctx_of(s);
    if (!r.ready || !r.possible || !r.query_locks)
        return "";
    return db_row_lock_filter_text(*LockNames(s), r.flags, table_ref);
}

int db_row_lock_release(DB_STREAM* s, int32_t forget)
{
    DB_ROW_LOCK_CONTEXT& r = ctx_of(s);
    const int code = r.pending_count > 0 && r.prepared ? DB_row_lock_flush(s) : 0;
    std::free(r.pending);
    r.pending = nullptr;
    r.pending_count = 0;
    r.pending_capacity = 0;
    r.ready = 0;
    r.lock_switch = 0;
    r.unlock_switch = 0;
    r.query_locks = 0;
    if (forget)
        r = DB_ROW_LOCK_CONTEXT{};
    r.fetch_column = -1;
    return code;
}

int db_row_lock_fetch_setup(DB_STREAM* s, int32_t count, const VX_COLUMN_DEF* columns)
{
    DB_ROW_LOCK_CONTEXT& r = ctx_of(s);
    r.fetch_column = -1;
    if (!r.ready || !r.query_locks ||
        (r.flags & (DB_ROW_LOCK_LOCK_FETCHED | DB_ROW_LOCK_UNLOCK_FETCHED)) == 0)
        return 0;
    for (int32_t i = 0; i < count && r.fetch_column < 0; ++i)
        if (columns[i].zyl_type == VX_INTEGER_TYPE &&
            db_name_compare(s->context, columns[i].column_name, r.query_column) == 0)
            r.fetch_column = i;
    return r.fetch_column >= 0 ? 0 : VX_NO_ROW_ID_OR_SPATIAL_COLUMN;
}

int db_row_lock_fetched(DB_STREAM* s, void* const* values, const int16_t* indicators)
{
    const DB_ROW_LOCK_CONTEXT& r = ctx_of(s);
    if (r.fetch_column < 0 || !r.ready || values == nullptr || indicators == nullptr ||
        (r.flags & (DB_ROW_LOCK_LOCK_FETCHED | DB_ROW_LOCK_UNLOCK_FETCHED)) == 0 ||
        indicators[r.fetch_column] != 2)
        return 0;
    const int32_t id = *static_cast<const int32_t*>(values[r.fetch_column]);
    if (id <= 0)
        return 0;
    int32_t failed = 0;
    return (r.flags & DB_ROW_LOCK_LOCK_FETCHED) != 0
               ? DB_row_lock_add(s, 1, &id, -1, nullptr, &failed)
               : DB_row_lock_remove_by_ids(s, 1, &id, -1, nullptr, &failed);
}

ZYL_BEGIN_DECLS

int32_t DB_row_lock_is_enable(const REGISTRATION* reg, int32_t* code)
{
    const int32_t rc = db_row_lock_refusal(reg);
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
    DB_ROW_LOCK_CONTEXT& r = ctx_of(stream);
    r.registration = *reg;
    r.ready = 0;
    char name[DB_STREAM_NAME_BUFFER];
    DB_table_make_name(nullptr, reg->owner, reg->table_name, name);
    const size_t n = std::min(std::strlen(name), sizeof r.table_name - 1);
    std::memcpy(r.table_name, name, n);
    r.table_name[n] = '\0';
    int32_t ignored = 0;
    r.possible = DB_row_lock_is_enable(reg, &ignored);
    r.lock_table[0] = '\0';
    r.query_column[0] = '\0';
    if (!r.possible)
        return 0;
    if (DB_check_identifier(stream->context, reg->owner) != 0 ||
        DB_check_identifier(stream->context, reg->table_name) != 0) {
        r.possible = 0;
        return VX_INVALID_IDENTIFIER;
    }
    db_row_lock_table_name(reg->registration_id, reg->owner, r.lock_table, sizeof r.lock_table);
    int code = DB_registered_table_get_row_query_column(stream->context, reg, r.query_column);
    if (code == 0 && DB_check_identifier(stream->context, r.query_column) != 0)
        code = VX_INVALID_IDENTIFIER;
    if (code != 0)
        r.possible = 0;
    return code;
}

int DB_stream_set_rowlocking(DB_STREAM* stream, int32_t f, int32_t* lock_only)
{
    if (stream == nullptr)
        return VX_INVALID_POINTER;
    DB_ROW_LOCK_CONTEXT& r = ctx_of(stream);
    if (f == 0 || f == r.flags) {
        if (lock_only != nullptr)
            *lock_only = (r.flags & DB_ROW_LOCK_ONLY) != 0 ? 1 : 0;
        return 0;
    }
    int32_t next = r.flags, only = 0;
    const int code = db_row_lock_merge_flags(r.flags, f, &next, &only);
    if (lock_only != nullptr)
        *lock_only = only;
    if (code != 0)
        return code;
    r.flags = next;
    r.ready = 0;
    return 0;
}

void DB_stream_get_rowlocking(DB_STREAM* stream, int32_t* flags)
{
    if (flags != nullptr)
        *flags = stream != nullptr ? ctx_of(stream).flags : 0;
}

int DB_row_lock_init(DB_STREAM* stream, const REGISTRATION* reg, int32_t buffered,
                     int32_t operation, int32_t batch, int32_t f)
{
    if (stream == nullptr)
        return VX_INVALID_POINTER;
    DB_ROW_LOCK_CONTEXT& r = ctx_of(stream);
    if (reg != nullptr && reg->registration_id != r.registration.registration_id) {
        const int code = DB_row_lock_set_reginfo(stream, reg);
        if (code != 0)
            return code;
    }
    if (!r.possible)
        return r.registration.registration_id > 0 ? 0 : VX_INVALID_REGISTRATION_ID;
    r.buffered = buffered;
    if (operation >= 0)
        r.operation = operation;
    if (r.ready && f == 0)
        return 0;
    if (f != 0) {
        int32_t lock_only = 0;
        const int code = DB_stream_set_rowlocking(stream, f, &lock_only);
        if (code != 0)
            return code;
    }
    DB_instance_get_current_user(stream->context, r.user);
    db_upper_name(stream->context, r.user, sizeof r.user);
    r.batch = db_row_lock_batch_size(batch);
    r.prepared = 1;
    r.lock_switch = (r.flags & kLockBits) != 0 ? 1 : 0;
    r.unlock_switch = (r.flags & kUnlockBits) != 0 ? 1 : 0;
    if (r.lock_switch && r.unlock_switch)
        return VX_ROWLOCK_MASK_CONFLICT;
    if (r.lock_switch || r.unlock_switch) {
        const int code = db_row_lock_grow(&r.pending, &r.pending_capacity, r.batch);
        if (code != 0)
            return code;
    }
    r.ready = 1;
    return 0;
}

int DB_row_lock_add(DB_STREAM* s, int32_t count, const int32_t* ids, int32_t state_id, const char*,
                    int32_t* failed)
{
    int code = by_ids(s, count, ids, state_id, failed, true);
    if (code == VX_DBMS_ERROR)
        db_stream_copy_ctx_error(s->context, s);
    return code;
}

int DB_row_lock_remove_by_ids(DB_STREAM* s, int32_t count, const int32_t* ids, int32_t state_id,
                              const char*, int32_t* failed)
{
    return by_ids(s, count, ids, state_id, failed, false);
}

int DB_row_lock_flush(DB_STREAM* s)
{
    if (s == nullptr)
        return VX_INVALID_POINTER;
    DB_ROW_LOCK_CONTEXT& r = ctx_of(s);
    if (r.pending_count == 0)
        return 0;
    if (!r.prepared)
        return VX_ROWLOCKING_NOT_ENABLED;
    int32_t failed = 0;
    const int code = r.lock_switch ? add_batch(s, r.pending, r.pending_count, &failed)
                                   : remove_batch(s, r.pending, r.pending_count, &failed);
    if (code == 0 || code == VX_LOCK_CONFLICT || code == VX_ROW_NOT_FOUND)
        r.pending_count = 0; /* refused ids are dropped; a DBMS failure keeps them */
    return code;
}

int DB_row_lock_add_by_query(DB_STREAM* s, int32_t state_id, const char* lineage, const char* from,
                             const char* where, int32_t* row_id)
{
    if (s == nullptr || row_id == nullptr)
        return VX_INVALID_POINTER;
    *row_id = 0;
    DB_ROW_LOCK_CONTEXT& r = ctx_of(s);
    if (!r.prepared || !r.possible)
        return VX_ROWLOCKING_NOT_ENABLED;
    const LockNames names(s);
    const std::string cond = db_row_lock_condition(where);
    std::string rows = db_row_lock_rows(*names, from, cond);
    const int code = versioned(r) && state_id >= 0
                         ? state_selection(s, r, state_id, lineage, from, cond, &rows)
                         : 0;
    return code != 0 ? code : db_row_lock_add_rows(*names, rows, row_id);
}

int DB_row_lock_remove_by_query(DB_STREAM* s, const char* user, int32_t state_id,
                                const char* lineage, const char* item, const char* from,
                                const char* where)
{
    if (s == nullptr)
        return VX_INVALID_POINTER;
    clear_errors(s);
    DB_ROW_LOCK_CONTEXT& r = ctx_of(s);
    if (!r.prepared || !r.possible)
        return VX_ROWLOCKING_NOT_ENABLED;
    const bool given = user != nullptr && user[0] != '\0';
    char who[kUserBytes];
    std::snprintf(who, sizeof who, "%s", given ? user : r.user);
    db_upper_name(s->context, who, sizeof who);
    const LockNames names(s);
    const std::string cond = db_row_lock_condition(where);
    if (given && item == nullptr && from == nullptr)
        return db_row_lock_delete(*names, who, cond, "");
    std::string rows = db_row_lock_rows(*names, from, cond);
    if (versioned(r) && state_id >= 0) {
        const int code = state_selection(s, r, state_id, lineage, from, cond, &rows);
        if (code != 0)
            return code;
    }
    return db_row_lock_delete(*names, who, cond, rows);
}

int DB_row_lock_conflict_by_query(DB_STREAM* s, int32_t state_id, const char* lineage, const char*,
                                  const char* from, const char* where, int32_t* row_id)
{
    if (s == nullptr || row_id == nullptr)
        return VX_INVALID_POINTER;
    *row_id = 0;
    DB_ROW_LOCK_CONTEXT& r = ctx_of(s);
    if (!r.prepared || !r.possible)
        return VX_ROWLOCKING_NOT_ENABLED;
    const LockNames names(s);
    const std::string cond = db_row_lock_condition(where);
    std::string rows = db_row_lock_rows(*names, from, cond);
    int code = 0;
    if (versioned(r) && state_id >= 0)
        code = state_selection(s, r, state_id, lineage, from, cond, &rows);
    if (code == 0)
        code = db_row_lock_take_table(*names, false);
    return code != 0 ? code : db_row_lock_conflict_rows(*names, rows, row_id);
}

int DB_row_lock_conflict_by_ids(DB_STREAM* s, int32_t count, const int32_t* ids, int32_t* row_id)
{
    if (s == nullptr || row_id == nullptr || (count > 0 && ids == nullptr))
        return VX_INVALID_POINTER;
    *row_id = 0;
    if (!ctx_of(s).prepared || !ctx_of(s).possible)
        return VX_ROWLOCKING_NOT_ENABLED;
    int code = db_row_lock_take_table(*LockNames(s), false);
    if (code != 0)
        return code;
    const LockNames names(s);
    return db_row_lock_in_batches(count, ids, ctx_of(s).batch, row_id,
                                  [&names](const int32_t* b, int32_t n, int32_t* out) {
                                      return db_row_lock_conflict_ids(*names, b, n, out);
                                  });
}

int DB_row_lock_get_where(DB_STREAM* s, const char* where, int32_t ids_wanted, int32_t users_wanted,
                          int32_t* count, int32_t** ids, char*** users)
{
    db_row_lock_reset_list(count, ids, users);
    if (s == nullptr || count == nullptr)
        return VX_INVALID_POINTER;
    clear_errors(s);
    if (!ctx_of(s).prepared || !ctx_of(s).possible)
        return VX_ROWLOCKING_NOT_ENABLED;
    return db_row_lock_list(*LockNames(s), db_row_lock_condition(where), nullptr, ids_wanted,
                            users_wanted, count, ids, users);
}

int DB_row_lock_get_by_user(DB_STREAM* s, const char* user, int32_t* count, int32_t** ids,
                            char*** users)
{
    db_row_lock_reset_list(count, ids, users);
    if (s == nullptr || count == nullptr || user == nullptr)
        return VX_INVALID_POINTER;
    if (user[0] == '\0')
        return VX_INVALID_PARAM_VALUE;
    clear_errors(s);
    if (!ctx_of(s).prepared || !ctx_of(s).possible)
        return VX_ROWLOCKING_NOT_ENABLED;
    char who[kUserBytes];
    std::snprintf(who, sizeof who, "%s", user);
    db_upper_name(s->context, who, sizeof who);
    return db_row_lock_user_list(*LockNames(s), who, count, ids, users);
}

int DB_row_lock_table_create(DB_CONTEXT* ctx, const REGISTRATION* reg)
{
    if (ctx == nullptr || reg == nullptr)
        return VX_INVALID_POINTER;
    char name[DB_NAME_TEXT_SIZE];
    int code = lock_table_of(ctx, reg, name, sizeof name);
    if (code != 0)
        return code;
    const std::string id = std::to_string(reg->registration_id);
    const std::string sql = std::string("CREATE TABLE ") + name +
                            " (ROW_ID integer NOT NULL, USER_NAME varchar(32) NOT NULL,"
                            " CONSTRAINT L" +
                            id + "_UK1 UNIQUE (ROW_ID))";
    code = db_execute_immediate(ctx, sql.c_str(), 1, 2);
    if (code != 0 && code != VX_TABLE_EXISTS)
        db_ctx_append_error_text(ctx, (std::string(" (") + name + ")").c_str());
    if (code != 0)
        return code;
    /* the users the table is granted to already may lock its rows as well */
    const char* objects[] = {name};
    return db_table_copy_grants(ctx, reg->owner, reg->table_name, 1, objects, 1, 0);
}

int DB_row_lock_table_drop(DB_CONTEXT* ctx, const REGISTRATION* reg)
{
    if (ctx == nullptr || reg == nullptr)
        return VX_INVALID_POINTER;
    DB_instance_clear_xerr(ctx);
    char name[DB_NAME_TEXT_SIZE];
    const int code = lock_table_of(ctx, reg, name, sizeof name);
    return code != 0 ? code : DB_table_drop(ctx, name);
}

int DB_row_lock_table_truncate(DB_CONTEXT* ctx, const REGISTRATION* reg)
{
    if (ctx == nullptr || reg == nullptr)
        return VX_INVALID_POINTER;
    char name[DB_NAME_TEXT_SIZE];
    const int code = lock_table_of(ctx, reg, name, sizeof name);
    return code != 0 ? code : DB_table_truncate(ctx, name);
}

ZYL_END_DECLS
