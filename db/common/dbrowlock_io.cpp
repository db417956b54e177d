/*
 * db/common/dbrowlock_io.cpp
 *    The row-lock calls both database libraries make alike on a stream's row-lock record,
 *    over the shared statements of dbrowlock_rows; each library gives its names and its
 *    error handling (the library's part of dbrowlock_io.h).
 *
 * INTERFACE ROUTINES
 *    See dbrowlock_io.h.
 *
 * NOTES
 *    A row id names its row in every state, so the calls by ids never read the state; the
 *    calls by a selection read a multiversioned table's rows as the given state shows them.
 */
#include "db/common/dbrowlock_io.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db/common/dbrowlock_check.h"
#include "db/common/dbrowlock_rows.h"
#include "db/interface/dbgetid.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dbmisc_io.h"
#include "db/interface/dbname.h"
#include "db/interface/dbregtable_io.h"
#include "db/interface/dbrowlock_io.h"
#include "db/interface/dbtable_describe.h"
#include "db/interface/dbtable_io.h"
#include "vx_codes.h"

namespace {

// Tested against the registration's object_flags, not the stream's row-locking flags, where 0x8 is
// one of the kUnlockBits.
constexpr int32_t kMultiversioned = 0x8;
// Groups of DbRowLock::flags. A set-up with bits of both kLockBits and kUnlockBits is refused;
// these five bits, kLockOnly and the three filter bits 0x20 to 0x80 of dbrowlock_rows.cpp make up
// the nine row-locking bits.
constexpr int32_t kLockBits = 0x7;
constexpr int32_t kUnlockBits = 0x18;
constexpr int32_t kLockOnly = 0x100;
// Values of DbRowLock::operation that change a step: an insert skips the test that the rows exist,
// and 3 can make a flush test other users' locks in a statement of its own first.
constexpr int32_t kInsertOperation = 1;
constexpr int32_t kTestOthersOperation = 3;
constexpr size_t kUserBytes = DB_ROW_LOCK_NAME_SIZE + 1;

// False for a refused registration too, so no adds table is asked for and selections take the
// plain form.
bool versioned(const DbRowLock& r)
{
    return r.possible && (r.registration.object_flags & kMultiversioned) != 0;
}

/* The operations run once DB_row_lock_init set the stream up for an allowed registration. */
bool usable(const DbRowLock& r)
{
    // prepared outlives a change of binding while possible is worked out anew for each one, so
    // both have to be tested.
    return r.prepared && r.possible;
}

/* The names the shared statements work with, of the stream's binding (the adds table of a
 * multiversioned table too). */
class LockNames {
  public:
    // Apart from adds_, the text fields are pointers into the stream's record, not copies. An
    // instance therefore describes the binding only while the record stays as it is, which is why
    // the calls build one per operation and don't keep it.
    explicit LockNames(DB_STREAM* s)
    {
        const DbRowLock& r = db_row_lock_of(s);
        n_.ctx = db_row_lock_context(s);
        if (versioned(r))
            adds_ = db_row_lock_adds_table(n_.ctx, r.registration);
        n_.stream = s;
        n_.lock_table = r.lock_table;
        n_.table_name = r.table_name;
        n_.query_column = r.query_column;
        n_.user = r.user;
        // Taken after adds_ has its final text, since a later assignment could move the
        // characters. For a table that is not multiversioned this is an empty string, which
        // test_and_write reads as "no adds table".
        n_.adds_table = adds_.c_str();
        n_.registration_id = r.registration.registration_id;
        n_.duplicate_native = db_row_lock_duplicate_native();
    }
    // n_.adds_table points into this object's own adds_, so a copied n_ would still point at the
    // string of the object it came from.
    LockNames(const LockNames&) = delete;
    LockNames& operator=(const LockNames&) = delete;
    const DbRowLockNames& operator*() const { return n_; }

  private:
    std::string adds_;
    DbRowLockNames n_;
};

// conflict_code tells a lock conflict from other DBMS failures by the native error number in these
// two records. A number left by an earlier call could turn an unrelated failure into
// VX_LOCK_CONFLICT, so both are emptied before the statements run.
void clear_errors(DB_STREAM* s)
{
    DB_instance_clear_xerr(db_row_lock_context(s));
    DB_stream_clear_xerr(s);
}

/* name cut to the size of its field. */
void copy_name(char* field, size_t size, const char* name)
{
    const size_t n = std::min(std::strlen(name), size - 1);
    std::memcpy(field, name, n);
    field[n] = '\0';
}

/* The user named, or the stream's, upper-cased. */
void user_of(DB_STREAM* s, const char* user, char (&who)[kUserBytes])
{
    // Null and "" both mean the stream's user. Lock rows carry the upper-cased name taken at
    // set-up, so a name given by the caller has to be upper-cased by the same rule to match them.
    const bool given = user != nullptr && user[0] != '\0';
    std::snprintf(who, sizeof who, "%s", given ? user : db_row_lock_of(s).user);
    db_row_lock_upper(db_row_lock_context(s), who, sizeof who);
}

/* The rows of the bound table (or of from) under where; a multiversioned table's at state_id
 * (lineage: its lineage text) as the state shows them, every column of the table read there. */
int selection(DB_STREAM* s, const LockNames& names, int32_t state_id, const char* lineage,
              const char* from, const char* where, std::string* rows)
{
    const DbRowLock& r = db_row_lock_of(s);
    const std::string cond = db_row_lock_condition(where);
    // A negative state_id asks for the table's plain rows even when it is multiversioned; lineage
    // is not looked at then and may be null.
    if (!versioned(r) || state_id < 0) {
        *rows = db_row_lock_rows(*names, from, cond);
        return 0;
    }
    if (lineage == nullptr || lineage[0] == '\0')
        return VX_INVALID_POINTER;
    DB_CONTEXT* ctx = db_row_lock_context(s);
    int16_t count = 0;
    VX_COLUMN_DEF* defs = nullptr;
    const int code = DB_table_describe(ctx, r.table_name, nullptr, &count, &defs);
    if (code != 0)
        return code;
    // The names are copied out because defs is freed before they are used, and because
    // db_row_lock_state_rows needs strings it may point into as writable text.
    std::vector<std::string> columns;
    for (int16_t k = 0; k < count; ++k)
        columns.emplace_back(defs[k].column_name);
    std::free(defs);
    // own tells whether the selection reads just the bound table. If so, the versioned source is
    // generated for it; a different from text goes into the statement as it stands.
    const bool own =
        from == nullptr || from[0] == '\0' || db_row_lock_same_table(ctx, from, r.table_name);
    return db_row_lock_state_rows(*names, r.registration.rowid_column, std::move(columns),
                                  state_id, lineage, own, from, cond, rows);
}

/* A call on the rows of a selection that answers a row id (*row_id 0 until then answers it):
 * the checks, the selection, then then(names, rows). */
template <class Then>
int on_selection(DB_STREAM* s, int32_t state_id, const char* lineage, const char* from,
                 const char* where, int32_t* row_id, Then&& then)
{
    if (s == nullptr || row_id == nullptr)
        return VX_INVALID_POINTER;
    *row_id = 0;
    if (!usable(db_row_lock_of(s)))
        return VX_ROWLOCKING_NOT_ENABLED;
    // names has to live until then() has returned, because the DbRowLockNames handed to it points
    // into this object. then() runs only when the selection text could be built, so a failure
    // there leaves *row_id at 0.
    const LockNames names(s);
    std::string rows;
    const int code = selection(s, names, state_id, lineage, from, where, &rows);
    return code != 0 ? code : then(*names, rows);
}

/* Locks one batch of ids: other users' locks, rows that do not exist (not for the rows of an
 * insert, which come with its transaction), then the insert of the lock rows. */
int add_batch(DB_STREAM* s, const int32_t* ids, int32_t count, int32_t* failed)
{
    // The temporary LockNames lives to the end of the full expression, so its pointers hold for
    // the whole call.
    return db_row_lock_add_ids(*LockNames(s), ids, count,
                               db_row_lock_of(s).operation != kInsertOperation, failed);
}

/* Unlocks one batch of the user's ids after testing them for other users' locks. */
int remove_batch(DB_STREAM* s, const int32_t* ids, int32_t count, int32_t* failed)
{
    return db_row_lock_remove_ids(*LockNames(s), ids, count, failed);
}

/* An add (locking) or removal by ids: collected when the stream is buffered (its switch must
 * be on, else -113), else written batch by batch. */
int by_ids(DB_STREAM* s, int32_t count, const int32_t* ids, int32_t* failed, bool locking)
{
    // A null ids is accepted with a count of 0 or less: neither path below enters its loop, and
    // the call returns 0 if the stream is usable and, when buffered, its switch is on.
    if (s == nullptr || (count > 0 && ids == nullptr))
        return VX_INVALID_POINTER;
    if (failed != nullptr)
        *failed = 0;
    clear_errors(s);
    DbRowLock& r = db_row_lock_of(s);
    if (!usable(r))
        return VX_ROWLOCKING_NOT_ENABLED;
    int code = 0;
    if (r.buffered) {
        if (!(locking ? r.lock_switch : r.unlock_switch))
            return VX_OUT_OF_SEQUENCE;
        // The ids are only collected here, and DB_row_lock_flush runs when one more would not fit.
        // A conflict can therefore come back from a later add or from the final flush, not from
        // the call that brought the id.
        code = db_row_lock_buffer(r.pending, &r.pending_count, r.pending_capacity, count, ids,
                                  [s] { return DB_row_lock_flush(s); });
    } else {
        // test_and_write stores through failed without testing it, so a caller who passed null
        // gets a local to write to.
        int32_t ignored = 0;
        // Each batch is a statement of its own and the first failure ends the loop. With a batch
        // of 200, 450 ids go out as 200, 200 and 50; if the second is refused, the first 200 are
        // already written and nothing here takes them back.
        code = db_row_lock_in_batches(count, ids, r.batch, failed != nullptr ? failed : &ignored,
                                      [s, locking](const int32_t* b, int32_t n, int32_t* out) {
                                          return locking ? add_batch(s, b, n, out)
                                                         : remove_batch(s, b, n, out);
                                      });
    }
    // Only a DBMS failure is passed on to the library's error record. A conflict or a missing row
    // is an ordinary answer, told by the code alone.
    if (code == VX_DBMS_ERROR)
        db_row_lock_ids_failed(s, locking, r.buffered != 0);
    return code;
}

} // namespace

namespace {

/* The lock table of a registration, its owner checked, into name (size bytes): 0, -219 or
 * -322. */
int lock_table_of(DB_CONTEXT* ctx, const REGISTRATION* reg, char* name, size_t size)
{
    if (reg->registration_id <= 0)
        return VX_INVALID_REGISTRATION_ID;
    // The owner becomes part of the DDL text, where it can't be bound as a value, so it must be a
    // plain identifier. An empty owner is allowed and not checked.
    if (reg->owner[0] != '\0' && DB_check_identifier(ctx, reg->owner) != 0)
        return VX_INVALID_IDENTIFIER;
    copy_name(name, size, db_row_lock_table_of(*reg).c_str());
    return 0;
}

// The unique ROW_ID is what limits a row to one lock whoever holds it, and its violation is what
// duplicate_key looks for. For id 42 the constraint is named L42_UK1.
std::string create_sql(const char* name, int32_t id)
{
    return std::string("CREATE TABLE ") + name +
           " (ROW_ID integer NOT NULL, USER_NAME varchar(32) NOT NULL, CONSTRAINT L" +
           std::to_string(id) + "_UK1 UNIQUE (ROW_ID))";
}

} // namespace

std::string db_row_lock_stream_filter(DB_STREAM* s, const char* table_ref)
{
    return db_row_lock_filter_text(*LockNames(s), db_row_lock_of(s).flags, table_ref);
}

ZYL_BEGIN_DECLS

int32_t DB_row_lock_is_enable(const REGISTRATION* reg, int32_t* code)
{
    const int32_t rc = db_row_lock_refusal(reg);
    if (code != nullptr)
        *code = rc;
    return rc == 0 ? 1 : 0;
}

// Binds a copy of reg to the stream. A registration that row locking refuses is still bound and
// gives 0, but with possible at 0, so the operations answer VX_ROWLOCKING_NOT_ENABLED. Clearing
// ready makes the next DB_row_lock_init run its full set-up.
int DB_row_lock_set_reginfo(DB_STREAM* s, const REGISTRATION* reg)
{
    if (s == nullptr || reg == nullptr)
        return VX_INVALID_POINTER;
    if (reg->registration_id <= 0)
        return VX_INVALID_REGISTRATION_ID;
    DB_CONTEXT* ctx = db_row_lock_context(s);
    DbRowLock& r = db_row_lock_of(s);
    r.registration = *reg;
    r.ready = 0;
    char name[DB_NAME_TEXT_SIZE];
    DB_table_make_name(nullptr, reg->owner, reg->table_name, name);
    copy_name(r.table_name, sizeof r.table_name, name);
    int32_t ignored = 0;
    r.possible = DB_row_lock_is_enable(reg, &ignored);
    r.lock_table[0] = '\0';
    r.query_column[0] = '\0';
    if (!r.possible)
        return 0;
    // These names, and the row-id column below, are put into statement text unquoted. A name that
    // fails the check turns possible off, so that usable() stops the operations before any text is
    // built from it.
    if (DB_check_identifier(ctx, reg->owner) != 0 ||
        DB_check_identifier(ctx, reg->table_name) != 0) {
        r.possible = 0;
        return VX_INVALID_IDENTIFIER;
    }
    copy_name(r.lock_table, sizeof r.lock_table, db_row_lock_table_of(*reg).c_str());
    int code = DB_registered_table_get_row_query_column(ctx, reg, r.query_column);
    if (code == 0 && DB_check_identifier(ctx, r.query_column) != 0)
        code = VX_INVALID_IDENTIFIER;
    if (code != 0)
        r.possible = 0;
    return code;
}

// An f of 0, or one equal to the present flags, changes nothing and only reports the lock-only
// bit. Other bits are merged with the present ones; the switches keep their old values until
// DB_row_lock_init runs again, which clearing ready brings about.
int DB_stream_set_rowlocking(DB_STREAM* s, int32_t f, int32_t* lock_only)
{
    if (s == nullptr)
        return VX_INVALID_POINTER;
    DbRowLock& r = db_row_lock_of(s);
    if (f == 0 || f == r.flags) {
        if (lock_only != nullptr)
            *lock_only = (r.flags & kLockOnly) != 0 ? 1 : 0;
        return 0;
    }
    int32_t next = r.flags, only = 0;
    const int code = db_row_lock_merge_flags(r.flags, f, &next, &only);
    // Stored before the code is looked at, so the caller gets a value even when the merge is
    // refused and the flags stay as they were.
    if (lock_only != nullptr)
        *lock_only = only;
    if (code != 0)
        return code;
    r.flags = next;
    r.ready = 0;
    return 0;
}

void DB_stream_get_rowlocking(DB_STREAM* s, int32_t* flags)
{
    if (flags != nullptr)
        *flags = s != nullptr ? db_row_lock_of(s).flags : 0;
}

// Sets the stream up in steps: bind when the registration id differs, take the mode, merge the
// flags, then derive user, batch, switches and buffer from them. It can be called before every
// operation, since a stream that is ready returns early.
int DB_row_lock_init(DB_STREAM* s, const REGISTRATION* reg, int32_t buffered, int32_t operation,
                     int32_t batch, int32_t f)
{
    if (s == nullptr)
        return VX_INVALID_POINTER;
    DbRowLock& r = db_row_lock_of(s);
    if (reg != nullptr && reg->registration_id != r.registration.registration_id) {
        const int code = DB_row_lock_set_reginfo(s, reg);
        if (code != 0)
            return code;
    }
    // A bound registration without row locking is no error here: the caller may go on without
    // locks, and only the row-lock operations themselves are refused.
    if (!r.possible)
        return r.registration.registration_id > 0 ? 0 : VX_INVALID_REGISTRATION_ID;
    // buffered and operation are taken before the early return, so they can change from call to
    // call without a new set-up; a negative operation keeps the last one. A new batch size or
    // current user has no effect while the stream is ready and f is 0.
    r.buffered = buffered;
    if (operation >= 0)
        r.operation = operation;
    if (r.ready && f == 0)
        return 0;
    if (f != 0) {
        int32_t lock_only = 0;
        const int code = DB_stream_set_rowlocking(s, f, &lock_only);
        if (code != 0)
            return code;
    }
    DB_CONTEXT* ctx = db_row_lock_context(s);
    DB_instance_get_current_user(ctx, r.user);
    db_row_lock_upper(ctx, r.user, sizeof r.user);
    r.batch = db_row_lock_batch_size(batch);
    r.prepared = 1;
    r.lock_switch = (r.flags & kLockBits) != 0 ? 1 : 0;
    r.unlock_switch = (r.flags & kUnlockBits) != 0 ? 1 : 0;
    // Returns with ready still 0, so the next call goes through the set-up again instead of
    // passing on the early return.
    if (r.lock_switch && r.unlock_switch)
        return VX_ROWLOCK_MASK_CONFLICT;
    if (r.lock_switch || r.unlock_switch) {
        // The buffer holds at least one batch, so that a full one can be written by a single
        // statement. A stream with filter bits only needs none.
        const int code = db_row_lock_grow(&r.pending, &r.pending_capacity, r.batch);
        if (code != 0)
            return code;
    }
    r.ready = 1;
    return 0;
}

int DB_row_lock_add(DB_STREAM* s, int32_t count, const int32_t* ids, int32_t, const char*,
                    int32_t* failed)
{
    return by_ids(s, count, ids, failed, true);
}

int DB_row_lock_remove_by_ids(DB_STREAM* s, int32_t count, const int32_t* ids, int32_t,
                              const char*, int32_t* failed)
{
    return by_ids(s, count, ids, failed, false);
}

// Writes the collected ids in one statement: an add when lock_switch is set, else a removal. With
// nothing pending it returns 0 even on a stream that was not set up.
int DB_row_lock_flush(DB_STREAM* s)
{
    if (s == nullptr)
        return VX_INVALID_POINTER;
    DbRowLock& r = db_row_lock_of(s);
    if (r.pending_count == 0)
        return 0;
    if (!r.prepared || db_row_lock_context(s) == nullptr)
        return VX_ROWLOCKING_NOT_ENABLED;
    int32_t failed = 0;
    int code = 0;
    // The separate test runs only for operation 3 in a library that wants it. A conflict found
    // there skips the write and, like one found by the write itself, empties the buffer below.
    if (r.operation == kTestOthersOperation && db_row_lock_flush_tests_others())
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
    return on_selection(s, state_id, lineage, from, where, row_id,
                        [row_id](const DbRowLockNames& n, const std::string& rows) {
                            return db_row_lock_add_rows(n, rows, row_id);
                        });
}

int DB_row_lock_remove_by_query(DB_STREAM* s, const char* user, int32_t state_id,
                                const char* lineage, const char* item, const char* from,
                                const char* where)
{
    if (s == nullptr)
        return VX_INVALID_POINTER;
    clear_errors(s);
    // Tested before user_of, which falls back on the user name that only the set-up stores.
    if (!usable(db_row_lock_of(s)))
        return VX_ROWLOCKING_NOT_ENABLED;
    char who[kUserBytes];
    user_of(s, user, who);
    const LockNames names(s);
    const bool given = user != nullptr && user[0] != '\0';
    // A named user without item or from has where applied to the lock table itself, so it can use
    // ROW_ID and USER_NAME. In the other cases where selects rows of the data table, and the locks
    // on those rows are deleted.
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
    return on_selection(s, state_id, lineage, from, where, row_id,
                        [row_id](const DbRowLockNames& n, const std::string& rows) {
                            // An add holds the exclusive form of this lock to the end of its
                            // transaction. Taking the shared form first waits for such adds, so
                            // their locks are visible to the test, while several testers can run
                            // side by side.
                            const int code = db_row_lock_take_table(n, false);
                            return code != 0 ? code : db_row_lock_conflict_rows(n, rows, row_id);
                        });
}

int DB_row_lock_conflict_by_ids(DB_STREAM* s, int32_t count, const int32_t* ids, int32_t* row_id)
{
    if (s == nullptr || row_id == nullptr || (count > 0 && ids == nullptr))
        return VX_INVALID_POINTER;
    *row_id = 0;
    if (!usable(db_row_lock_of(s)))
        return VX_ROWLOCKING_NOT_ENABLED;
    const LockNames names(s);
    const int code = db_row_lock_take_table(*names, false);
    if (code != 0)
        return code;
    // Stops at the first batch with a conflict. The id reported is the lowest of that batch, which
    // need not be the lowest of the whole list.
    return db_row_lock_in_batches(count, ids, db_row_lock_of(s).batch, row_id,
                                  [&names](const int32_t* b, int32_t n, int32_t* out) {
                                      return db_row_lock_conflict_ids(*names, b, n, out);
                                  });
}

int DB_row_lock_get_where(DB_STREAM* s, const char* where, int32_t ids_wanted, int32_t users_wanted,
                          int32_t* count, int32_t** ids, char*** users)
{
    // The outputs are emptied before the arguments are checked, so a refused call leaves no stale
    // pointers for the caller to free.
    db_row_lock_reset_list(count, ids, users);
    if (s == nullptr || count == nullptr)
        return VX_INVALID_POINTER;
    clear_errors(s);
    if (!usable(db_row_lock_of(s)))
        return VX_ROWLOCKING_NOT_ENABLED;
    // where is a condition on the lock table, not on the data table, so its columns are ROW_ID and
    // USER_NAME.
    return db_row_lock_list(*LockNames(s), db_row_lock_condition(where), nullptr, ids_wanted,
                            users_wanted, count, ids, users);
}

int DB_row_lock_get_by_user(DB_STREAM* s, const char* user, int32_t* count, int32_t** ids,
                            char*** users)
{
    db_row_lock_reset_list(count, ids, users);
    if (s == nullptr || count == nullptr || user == nullptr)
        return VX_INVALID_POINTER;
    // user_of would take an empty name for the stream's own user and list that user's locks, so it
    // is refused first.
    if (user[0] == '\0')
        return VX_INVALID_PARAM_VALUE;
    clear_errors(s);
    if (!usable(db_row_lock_of(s)))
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
    int code = lock_table_of(ctx, reg, name, sizeof name);
    if (code != 0)
        return code;
    // The table has to exist before rights on it can be granted. If the grants fail, their code is
    // returned and the new table is left in place.
    code = db_row_lock_run_create(ctx, create_sql(name, reg->registration_id), name);
    if (code != 0)
        return code;
    /* the users the table is granted to already may lock its rows as well */
    return db_row_lock_copy_grants(ctx, *reg, name);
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
    // Only the name is worked out and checked here; the locks are not looked at, so those of other
    // users don't hold the call back.
    const int code = lock_table_of(ctx, reg, name, sizeof name);
    return code != 0 ? code : DB_table_truncate(ctx, name);
}

ZYL_END_DECLS
