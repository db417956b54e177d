/*
 * db/oracle/dbrowlock_io.cpp
 *    Row locks of registered tables: the lock tables L<n>, a stream's binding and flags, the
 *    adds, removals, conflict tests and lists (see dbrowlock_io.h).
 */
#include "db/oracle/dbrowlock_io.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <strings.h>

#include "db/common/dbrowlock_check.h"
#include "db/common/dbrowlock_rows.h"
#include "db/interface/dbgetid.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dbmisc_io.h"
#include "db/interface/dbname.h"
#include "db/interface/dbregtable_io.h"
#include "db/interface/dbtable_describe.h"
#include "db/interface/dbtable_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "db/oracle/dbstream.h"
#include "db/oracle/dbtable_priv.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kMultiversioned = 0x8;
constexpr int32_t kLockBits = 0x7;
constexpr int32_t kUnlockBits = 0x18;
constexpr int32_t kLockOnly = 0x100;
constexpr int32_t kInsertOperation = 1;
constexpr int32_t kTestOthersOperation = 3;
constexpr int32_t kUserBytes = DB_ROW_LOCK_NAME_SIZE + 1;

DB_ROW_LOCK& ctx_of(DB_STREAM* s)
{
    return s->row_lock;
}

bool versioned(const DB_STREAM* s)
{
    return s->row_locking && (s->row_lock.registration.object_flags & kMultiversioned) != 0;
}

/* The operations run once DB_row_lock_init set the stream up for an allowed registration. */
bool usable(const DB_STREAM* s)
{
    return s->row_lock.statement_used && s->row_locking;
}

/* The names the shared statements work with, of the stream's binding. */
class LockNames {
  public:
    explicit LockNames(DB_STREAM* s)
    {
        const DB_ROW_LOCK& r = ctx_of(s);
        if (versioned(s))
            db_adds_table_name(r.registration.registration_id, r.registration.owner, adds_);
        n_.ctx = s->context;
        n_.stream = s;
        n_.lock_table = r.lock_table;
        n_.table_name = r.table_name;
        n_.query_column = r.query_column;
        n_.user = r.user;
        n_.adds_table = adds_;
        n_.registration_id = r.registration.registration_id;
        n_.duplicate_native = DB_ORA_UNIQUE_VIOLATED;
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

/* The rows of the bound table (or of from) under where; a multiversioned table's at state_id
 * (lineage: its lineage text) as the state shows them, every column of the table read there. */
int selection(DB_STREAM* s, const LockNames& names, int32_t state_id, const char* lineage,
              const char* from, const char* where, std::string* rows)
{
    if (!versioned(s) || state_id < 0) {
        *rows = db_row_lock_rows(*names, from, db_row_lock_condition(where));
        return 0;
    }
    const DB_ROW_LOCK& r = ctx_of(s);
    int16_t count = 0;
    VX_COLUMN_DEF* defs = nullptr;
    const int code = DB_table_describe(s->context, r.table_name, nullptr, &count, &defs);
    if (code != 0)
        return code;
    std::vector<std::string> columns;
    for (int16_t k = 0; k < count; ++k)
        columns.emplace_back(defs[k].column_name);
    std::free(defs);
    const bool own = from == nullptr || from[0] == '\0' || strcasecmp(from, r.table_name) == 0;
    return db_row_lock_state_rows(*names, r.registration.rowid_column, std::move(columns),
                                  state_id, lineage, own, from, db_row_lock_condition(where),
                                  rows);
}

int add_batch(DB_STREAM* s, const int32_t* ids, int32_t count, int32_t* failed)
{
    return db_row_lock_add_ids(*LockNames(s), ids, count, ctx_of(s).mode != kInsertOperation,
                               failed);
}

int remove_batch(DB_STREAM* s, const int32_t* ids, int32_t count, int32_t* failed)
{
    return db_row_lock_remove_ids(*LockNames(s), ids, count, failed);
}

/* An add (locking) or removal by ids: collected when the stream is buffered, else written
 * batch by batch. The switch of the kind must be on (-113). A row id names its row in every
 * state, so the state is not read. */
int by_ids(DB_STREAM* s, int32_t count, const int32_t* ids, int32_t* failed, bool locking)
{
    if (s == nullptr || (count > 0 && ids == nullptr))
        return VX_INVALID_POINTER;
    if (failed != nullptr)
        *failed = 0;
    clear_errors(s);
    if (!usable(s))
        return VX_ROWLOCKING_NOT_ENABLED;
    const DB_ROW_LOCK& r = ctx_of(s);
    if (r.buffered) {
        if (!(locking ? r.lock_switch : r.unlock_switch))
            return VX_OUT_OF_SEQUENCE;
        DB_ROW_LOCK& w = ctx_of(s);
        return db_row_lock_buffer(w.pending, &w.pending_count, w.pending_capacity, count, ids,
                                  [s] { return DB_row_lock_flush(s); });
    }
    int32_t ignored = 0;
    const int code = db_row_lock_in_batches(
        count, ids, r.batch, failed != nullptr ? failed : &ignored,
        [s, locking](const int32_t* b, int32_t n, int32_t* out) {
            return locking ? add_batch(s, b, n, out) : remove_batch(s, b, n, out);
        });
    if (code == VX_DBMS_ERROR && s->error.zyl_error == 0)
        db_stream_copy_ctx_error(s->context, s);
    return code;
}

/* The lock table of a registration, its owner checked: 0, -219 or -322. */
int lock_table_of(DB_CONTEXT* ctx, const REGISTRATION* reg, char* name)
{
    if (reg->registration_id <= 0)
        return VX_INVALID_REGISTRATION_ID;
    if (reg->owner[0] != '\0' && DB_check_identifier(ctx, reg->owner) != 0)
        return VX_INVALID_IDENTIFIER;
    db_row_lock_table_name(reg->registration_id, reg->owner, name);
    return 0;
}

/* name cut to the size of its field. */
void copy_name(char* field, size_t size, const char* name)
{
    const size_t n = std::min(std::strlen(name), size - 1);
    std::memcpy(field, name, n);
    field[n] = '\0';
}

/* The user named, or the stream's, upper-cased. */
void user_of(DB_STREAM* s, const char* user, char* who)
{
    const bool given = user != nullptr && user[0] != '\0';
    std::snprintf(who, kUserBytes, "%s", given ? user : ctx_of(s).user);
    db_upper_name(s->context, who, kUserBytes);
}

} // namespace

std::string db_row_lock_filter(DB_STREAM* s, const char* table_ref)
{
    if (!s->row_lock_ready || !s->row_locking || ctx_of(s).lock_table[0] == '\0')
        return "";
    return db_row_lock_filter_text(*LockNames(s), s->row_lock_flags, table_ref);
}

void db_row_lock_reset(DB_STREAM* s, int32_t forget)
{
    DB_ROW_LOCK& r = ctx_of(s);
    std::free(r.pending);
    std::memset(&r, 0, sizeof r);
    r.last_id = -1;
    s->row_lock_ready = 0;
    s->row_locking = 0; /* the binding went: nothing is allowed until the next one */
    if (forget)
        s->row_lock_flags = 0;
}

ZYL_BEGIN_DECLS

int32_t DB_row_lock_is_enable(const REGISTRATION* reg, int32_t* code)
{
    const int32_t rc = db_row_lock_refusal(reg);
    if (code != nullptr)
        *code = rc;
    return rc == 0 ? 1 : 0;
}

int DB_row_lock_set_reginfo(DB_STREAM* s, const REGISTRATION* reg)
{
    if (s == nullptr || reg == nullptr)
        return VX_INVALID_POINTER;
    if (reg->registration_id <= 0)
        return VX_INVALID_REGISTRATION_ID;
    DB_ROW_LOCK& r = ctx_of(s);
    r.registration = *reg;
    s->row_lock_ready = 0;
    char name[DB_NAME_TEXT_SIZE];
    DB_table_make_name(nullptr, reg->owner, reg->table_name, name);
    copy_name(r.table_name, sizeof r.table_name, name);
    int32_t ignored = 0;
    s->row_locking = DB_row_lock_is_enable(reg, &ignored);
    r.lock_table[0] = '\0';
    r.query_column[0] = '\0';
    if (!s->row_locking)
        return 0;
    if (DB_check_identifier(s->context, reg->owner) != 0 ||
        DB_check_identifier(s->context, reg->table_name) != 0) {
        s->row_locking = 0;
        return VX_INVALID_IDENTIFIER;
    }
    db_row_lock_table_name(reg->registration_id, reg->owner, name);
    copy_name(r.lock_table, sizeof r.lock_table, name);
    int code = DB_registered_table_get_row_query_column(s->context, reg, r.query_column);
    if (code == 0 && DB_check_identifier(s->context, r.query_column) != 0)
        code = VX_INVALID_IDENTIFIER;
    if (code != 0)
        s->row_locking = 0;
    return code;
}

int DB_stream_set_rowlocking(DB_STREAM* s, int32_t f, int32_t* lock_only)
{
    if (s == nullptr)
        return VX_INVALID_POINTER;
    if (f == 0 || f == s->row_lock_flags) {
        if (lock_only != nullptr)
            *lock_only = (s->row_lock_flags & kLockOnly) != 0 ? 1 : 0;
        return 0;
    }
    int32_t next = s->row_lock_flags, only = 0;
    const int code = db_row_lock_merge_flags(s->row_lock_flags, f, &next, &only);
    if (lock_only != nullptr)
        *lock_only = only;
    if (code != 0)
        return code;
    s->row_lock_flags = next;
    s->row_lock_ready = 0;
    return 0;
}

void DB_stream_get_rowlocking(DB_STREAM* s, int32_t* flags)
{
    if (flags != nullptr)
        *flags = s != nullptr ? s->row_lock_flags : 0;
}

int DB_row_lock_init(DB_STREAM* s, const REGISTRATION* reg, int32_t buffered, int32_t operation,
                     int32_t batch, int32_t f)
{
    if (s == nullptr)
        return VX_INVALID_POINTER;
    DB_ROW_LOCK& r = ctx_of(s);
    if (reg != nullptr && reg->registration_id != r.registration.registration_id) {
        const int code = DB_row_lock_set_reginfo(s, reg);
        if (code != 0)
            return code;
    }
    if (!s->row_locking)
        return r.registration.registration_id > 0 ? 0 : VX_INVALID_REGISTRATION_ID;
    r.buffered = buffered;
    if (operation >= 0)
        r.mode = operation;
    if (s->row_lock_ready && f == 0)
        return 0;
    if (f != 0) {
        int32_t lock_only = 0;
        const int code = DB_stream_set_rowlocking(s, f, &lock_only);
        if (code != 0)
            return code;
    }
    DB_instance_get_current_user(s->context, r.user);
    db_upper_name(s->context, r.user, sizeof r.user);
    r.batch = db_row_lock_batch_size(batch);
    r.statement_used = 1;
    r.lock_switch = (s->row_lock_flags & kLockBits) != 0 ? 1 : 0;
    r.unlock_switch = (s->row_lock_flags & kUnlockBits) != 0 ? 1 : 0;
    if (r.lock_switch && r.unlock_switch)
        return VX_ROWLOCK_MASK_CONFLICT;
    if (r.lock_switch || r.unlock_switch) {
        const int code = db_row_lock_grow(&r.pending, &r.pending_capacity, r.batch);
        if (code != 0)
            return code;
    }
    s->row_lock_ready = 1;
    return 0;
}

int DB_row_lock_add(DB_STREAM* s, int32_t count, const int32_t* ids, int32_t, const char*,
                    int32_t* failed)
{
    return by_ids(s, count, ids, failed, true);
}

int DB_row_lock_remove_by_ids(DB_STREAM* s, int32_t count, const int32_t* ids, int32_t, const char*,
                              int32_t* failed)
{
    return by_ids(s, count, ids, failed, false);
}

int DB_row_lock_flush(DB_STREAM* s)
{
    if (s == nullptr)
        return VX_INVALID_POINTER;
    DB_ROW_LOCK& r = ctx_of(s);
    if (r.pending_count == 0)
        return 0;
    if (!r.statement_used || s->context == nullptr)
        return VX_ROWLOCKING_NOT_ENABLED;
    int32_t failed = 0;
    int code = 0;
    if (r.mode == kTestOthersOperation)
        code = db_row_lock_conflict_ids(*LockNames(s), r.pending, r.pending_count, &failed);
    if (code == 0)
        code = r.lock_switch ? add_batch(s, r.pending, r.pending_count, &failed)
                             : remove_batch(s, r.pending, r.pending_count, &failed);
    if (code == 0 || code == VX_LOCK_CONFLICT || code == VX_ROW_NOT_FOUND)
        r.pending_count = 0; /* refused ids are dropped; a DBMS failure keeps them */
    return code;
}

int DB_row_lock_add_by_query(DB_STREAM* s, int32_t state_id, const char* lineage,
                             const char* from, const char* where, int32_t* row_id)
{
    if (s == nullptr || row_id == nullptr)
        return VX_INVALID_POINTER;
    *row_id = 0;
    if (!usable(s))
        return VX_ROWLOCKING_NOT_ENABLED;
    const LockNames names(s);
    std::string rows;
    const int code = selection(s, names, state_id, lineage, from, where, &rows);
    return code != 0 ? code : db_row_lock_add_rows(*names, rows, row_id);
}

int DB_row_lock_remove_by_query(DB_STREAM* s, const char* user, int32_t state_id,
                                const char* lineage, const char* item, const char* from,
                                const char* where)
{
    if (s == nullptr)
        return VX_INVALID_POINTER;
    clear_errors(s);
    if (!usable(s))
        return VX_ROWLOCKING_NOT_ENABLED;
    char who[kUserBytes];
    user_of(s, user, who);
    const LockNames names(s);
    const bool given = user != nullptr && user[0] != '\0';
    if (given && item == nullptr && from == nullptr)
        return db_row_lock_delete(*names, who, db_row_lock_condition(where), "");
    std::string rows;
    const int code = selection(s, names, state_id, lineage, from, where, &rows);
    return code != 0 ? code : db_row_lock_delete(*names, who, "", rows);
}

int DB_row_lock_conflict_by_query(DB_STREAM* s, int32_t state_id, const char* lineage,
                                  const char*, const char* from, const char* where,
                                  int32_t* row_id)
{
    if (s == nullptr || row_id == nullptr)
        return VX_INVALID_POINTER;
    *row_id = 0;
    if (!usable(s))
        return VX_ROWLOCKING_NOT_ENABLED;
    const LockNames names(s);
    std::string rows;
    int code = selection(s, names, state_id, lineage, from, where, &rows);
    if (code == 0)
        code = db_row_lock_take_table(*names, false);
    return code != 0 ? code : db_row_lock_conflict_rows(*names, rows, row_id);
}

int DB_row_lock_conflict_by_ids(DB_STREAM* s, int32_t count, const int32_t* ids, int32_t* row_id)
{
    if (s == nullptr || row_id == nullptr || (count > 0 && ids == nullptr))
        return VX_INVALID_POINTER;
    *row_id = 0;
    if (!usable(s))
        return VX_ROWLOCKING_NOT_ENABLED;
    const int code = db_row_lock_take_table(*LockNames(s), false);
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
    if (!usable(s))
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
    if (!usable(s))
        return VX_ROWLOCKING_NOT_ENABLED;
    char who[kUserBytes];
    user_of(s, user, who);
    return db_row_lock_user_list(*LockNames(s), who, count, ids, users);
}

int DB_row_lock_table_create(DB_CONTEXT* ctx, const REGISTRATION* reg)
{
    if (ctx == nullptr || reg == nullptr)
        return VX_INVALID_POINTER;
    char name[DB_NAME_TEXT_SIZE];
    int code = lock_table_of(ctx, reg, name);
    if (code != 0)
        return code;
    const std::string id = std::to_string(reg->registration_id);
    const std::string sql = std::string("CREATE TABLE ") + name +
                            " (ROW_ID integer NOT NULL, USER_NAME varchar(32) NOT NULL,"
                            " CONSTRAINT L" +
                            id + "_UK1 UNIQUE (ROW_ID))";
    code = db_execute_immediate(ctx, sql.c_str(), 1, DB_EXEC_DEFAULT);
    if (code != 0 && code != VX_TABLE_EXISTS)
        db_ctx_append_error_text(ctx, (std::string(" (") + name + ")").c_str());
    if (code != 0)
        return code;
    /* the users the table is granted to already may lock its rows as well */
    char table[DB_NAME_TEXT_SIZE];
    DB_table_make_name(nullptr, reg->owner, reg->table_name, table);
    return db_table_copy_grants(ctx, table, name, 1);
}

int DB_row_lock_table_drop(DB_CONTEXT* ctx, const REGISTRATION* reg)
{
    if (ctx == nullptr || reg == nullptr)
        return VX_INVALID_POINTER;
    DB_instance_clear_xerr(ctx);
    char name[DB_NAME_TEXT_SIZE];
    const int code = lock_table_of(ctx, reg, name);
    return code != 0 ? code : DB_table_drop(ctx, name);
}

int DB_row_lock_table_truncate(DB_CONTEXT* ctx, const REGISTRATION* reg)
{
    if (ctx == nullptr || reg == nullptr)
        return VX_INVALID_POINTER;
    char name[DB_NAME_TEXT_SIZE];
    const int code = lock_table_of(ctx, reg, name);
    return code != 0 ? code : DB_table_truncate(ctx, name);
}

ZYL_END_DECLS
