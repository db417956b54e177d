/*
 * db/common/dbrowlock_rows.h
 *    The statements of row locks that both database libraries run alike on a table's lock
 *    table L<n>: the conflict tests, the adds and removals by ids or by the rows of a
 *    selection, the lists, and the condition a query's filter bits put on the locked table.
 *
 * INTERFACE ROUTINES
 *    DbRowLockNames          - the names and the user one statement works with
 *    db_row_lock_condition   - a caller's where clause without its leading "where "
 *    db_row_lock_rows        - the row ids of the bound table (or of a FROM text) under a condition
 *    db_row_lock_state_rows  - the same for a multiversioned table as a state shows its rows
 *    db_row_lock_take_table  - the table's transaction-level advisory lock
 *    db_row_lock_conflict_rows, db_row_lock_conflict_ids - a row locked by another user
 *    db_row_lock_add_ids, db_row_lock_remove_ids - one batch of ids locked or unlocked
 *    db_row_lock_add_rows    - the rows of a selection locked for the user
 *    db_row_lock_delete      - the user's locks under a condition removed
 *    db_row_lock_list        - locks listed in row-id order
 *    db_row_lock_filter_text - the condition of a query's filter bits
 *    db_row_lock_align_access - a user's privileges on a lock table after a revoke
 *    db_row_lock_in_batches, db_row_lock_buffer, db_row_lock_grow - ids by batches, and the
 *                              pending ids of a buffered stream
 *    db_row_lock_reset_list, db_row_lock_user_list - the lists handed out
 *
 * NOTES
 *    Every statement names only checked names (owner, table, row-id column) and the lock table
 *    made from them; user names and id lists travel as bound texts (an id list as "1,2,3",
 *    read back by string_to_array). The writes to a lock table are data-modifying CTEs, so
 *    they run under the access layer's savepoint: a refused lock leaves the connection's
 *    transaction usable.
 *
 *    Test and write are atomic: an add takes the table's transaction-level advisory lock
 *    (class DB_LOCK_CLASS_ROW_LOCK, id the registration id) exclusively before it tests and
 *    inserts, a write's conflict test takes it shared, so that a write and a lock of the same
 *    rows never both pass. The advisory lock ends with the transaction; committing is the
 *    caller's. The unique key of the lock table stays as the last guard: its violation is
 *    read as another user's lock (-49).
 */
#ifndef DB_COMMON_DBROWLOCK_ROWS_H
#define DB_COMMON_DBROWLOCK_ROWS_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct DB_CONTEXT;
struct DB_STREAM;

#define DB_ROW_LOCK_NAME_SIZE 32

/* What one row-lock statement works with: the connection, the stream whose error record a
 * failure fills, the lock table, the bound table (owner.table) with its row-id column, the
 * upper-cased user, the adds table of a multiversioned table (empty for another), the
 * registration id and the library's native number of a unique-key violation. */
struct DbRowLockNames {
    DB_CONTEXT* ctx = nullptr;
    DB_STREAM* stream = nullptr;
    const char* lock_table = "";
    const char* table_name = "";
    const char* query_column = "";
    const char* user = "";
    const char* adds_table = "";
    int32_t registration_id = 0;
    int32_t duplicate_native = 0;
};

/* where without its leading "where " and blanks; empty when nothing is left. */
std::string db_row_lock_condition(const char* where);

/* "SELECT T.RQ FROM T|from [WHERE (cond)]": the row ids of the bound table, or of the FROM
 * text when one is given, under cond (empty: every row). */
std::string db_row_lock_rows(const DbRowLockNames& n, const char* from, const std::string& cond);

/* The row ids of the bound multiversioned table as state_id (lineage: its lineage text) shows
 * them, under cond: its columns (every one of the table) read at the state. A FROM text other
 * than the table itself (own false) is read as it is. 0; -65 without a lineage; the versioned
 * statement's code. */
int db_row_lock_state_rows(const DbRowLockNames& n, const char* rowid_column,
                           std::vector<std::string> columns, int32_t state_id,
                           const char* lineage, bool own, const char* from,
                           const std::string& cond, std::string* out);

/* The table's advisory lock for the rest of the transaction: exclusive for a test and add,
 * shared for a write's test. */
int db_row_lock_take_table(const DbRowLockNames& n, bool exclusive);

/* The first row of rows (a statement of row ids) locked by another user: -49 with its id in
 * *row_id, else 0. No advisory lock is taken here. */
int db_row_lock_conflict_rows(const DbRowLockNames& n, const std::string& rows, int32_t* row_id);
/* The same for count ids. */
int db_row_lock_conflict_ids(const DbRowLockNames& n, const int32_t* ids, int32_t count,
                             int32_t* row_id);

/* Locks count ids for the user under the exclusive advisory lock, in one statement: -49 with
 * the first id (in row-id order) that another user holds, -22 with the first (in the given
 * order) that has no row when rows_checked (an insert's rows come with its transaction),
 * else the ids no user holds yet are locked. *failed 0 on success. */
int db_row_lock_add_ids(const DbRowLockNames& n, const int32_t* ids, int32_t count,
                        bool rows_checked, int32_t* failed);
/* Unlocks the user's count ids, after testing them for other users' locks (-49 with the id). */
int db_row_lock_remove_ids(const DbRowLockNames& n, const int32_t* ids, int32_t count,
                           int32_t* failed);

/* Locks for the user the rows of rows (a statement of row ids) that no user holds, under the
 * exclusive advisory lock: -49 with *row_id when another user holds one. */
int db_row_lock_add_rows(const DbRowLockNames& n, const std::string& rows, int32_t* row_id);

/* Deletes who's locks: all of them under cond (a condition on the lock table; empty for all)
 * when rows is empty, else those whose row id rows (a statement of row ids) yields. */
int db_row_lock_delete(const DbRowLockNames& n, const char* who, const std::string& cond,
                       const std::string& rows);

/* The locks under cond (a condition on ROW_ID and USER_NAME; empty for all; "?" bound to
 * user when user is not null) in row-id order: *count, the id array when ids_wanted, the
 * user names (a pointer array and its block of 32-character slots) when users_wanted. The
 * arrays are the caller's (free); none when no lock is found. -12 when memory runs out. */
int db_row_lock_list(const DbRowLockNames& n, const std::string& cond, const char* user,
                     int32_t ids_wanted, int32_t users_wanted, int32_t* count, int32_t** ids,
                     char*** users);

/* The condition that the filter bits of flags (0x20 the user's, 0x40 other users', 0x80 no
 * one's; some, not all) put on the rows of table_ref, as " (...)" text of EXISTS terms on the
 * lock table; empty when no filter applies. The user name is written as a literal with its
 * quotes doubled (it is the connection's own database user). */
std::string db_row_lock_filter_text(const DbRowLockNames& n, int32_t flags, const char* table_ref);

/* The privileges of user on lock_table brought in line with what the user keeps on table
 * (owner.table), as db_row_lock_table_mask gives them: 0 or the failure of a grant, revoke or
 * look-up. */
int db_row_lock_align_access(DB_CONTEXT* ctx, const char* table, const char* lock_table,
                             const char* user);

/* One batch of count ids: 0 or its failure (*failed the id that failed). */
using DbRowLockBatch = std::function<int(const int32_t* ids, int32_t count, int32_t* failed)>;
/* Runs op over count ids, at most batch at a time; the first failure ends it (the batches
 * before it keep what they did). */
int db_row_lock_in_batches(int32_t count, const int32_t* ids, int32_t batch, int32_t* failed,
                           const DbRowLockBatch& op);
/* Appends the ids to the pending ones (*pending_count of capacity), running flush, which
 * empties them, before each id that finds them full: 0 or flush's failure. */
int db_row_lock_buffer(int32_t* pending, int32_t* pending_count, int32_t capacity, int32_t count,
                       const int32_t* ids, const std::function<int()>& flush);
/* The pending-id array grown to batch ids: 0 or -12. */
int db_row_lock_grow(int32_t** pending, int32_t* capacity, int32_t batch);

/* The outputs of a list call emptied (each may be null). */
void db_row_lock_reset_list(int32_t* count, int32_t** ids, char*** users);
/* The locks of who (upper-cased), with the one-block user-name list when users is not null:
 * 0 (none found: *count 0 and nothing handed out), -12, or the list's failure. */
int db_row_lock_user_list(const DbRowLockNames& n, const char* who, int32_t* count, int32_t** ids,
                          char*** users);

#endif /* DB_COMMON_DBROWLOCK_ROWS_H */
