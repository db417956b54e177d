/*
 * db/common/dbrowlock_rows.cpp
 *    The statements of row locks both libraries share (see dbrowlock_rows.h).
 */
#include "db/common/dbrowlock_rows.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "db/common/dbadvisory.h"
#include "db/common/dbansi.h"
#include "db/common/dbname.h"
#include "db/common/dbrowlock_check.h"
#include "db/common/sql_gen.h"
#include "db/interface/dbmisc_io.h"
#include "db/interface/dbtable_priv.h"
#include "vx_codes.h"

namespace {

// 250 ids of 11 characters, such as -2147483648, and 249 commas make 2999 characters, which leaves
// room for the terminator. A larger batch limit would have to be weighed against this size.
constexpr int32_t kIdListBytes = 4096; /* 250 ids of at most 11 characters and commas */
constexpr int32_t kUserBytes = DB_ROW_LOCK_NAME_SIZE + 1;
constexpr int32_t kMine = 0x20;
constexpr int32_t kOthers = 0x40;
constexpr int32_t kUnlocked = 0x80;
constexpr int32_t kFilterBits = kMine | kOthers | kUnlocked;
// The whole list travels as one bound text, so the statement text is the same for 1 id or 250.
// Each use of it in a statement adds one placeholder and needs the list bound once more.
constexpr const char* kIdsOfList = "CAST(string_to_array(?, ',') AS integer[])";

/* A bound text and the room it needs. */
struct Bound {
    std::string text;
    int32_t size;
};

Bound user_value(const char* user)
{
    return Bound{user, kUserBytes};
}

// The ids 3, 8 and 12 give "3,8,12"; the order and any duplicates are kept.
Bound id_list(const int32_t* ids, int32_t count)
{
    std::string list;
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0)
            list += ',';
        list += std::to_string(ids[i]);
    }
    return Bound{list, kIdListBytes};
}

/* Prepares sql on c with the bound values and executes it: its first row current (0), -4
 * without rows, or the failure, recorded in the stream. */
int execute(DbCursor& c, const DbRowLockNames& n, const std::string& sql,
            const std::vector<Bound>& values)
{
    // Each value is declared as a string with the full room of its kind, not its present length,
    // so the declared types don't vary with the data.
    std::vector<DB_PARAM_TYPE> types;
    for (const Bound& v : values)
        types.push_back(DB_PARAM_TYPE{VX_STRING_TYPE, v.size});
    int code = c.m_Open(n.ctx, n.stream, DB_CURSOR_DEFAULT_SERVER);
    if (code == 0)
        code = c.m_ParseWithParams(n.ctx, n.stream, sql.c_str(), static_cast<int32_t>(types.size()),
                                   types.data(), 1);
    // Parameters are numbered from 1 in the order of the question marks in the text, so values
    // must be listed in that order. The loop stops at the first value that can't be set.
    for (size_t k = 0; code == 0 && k < values.size(); ++k)
        code = c.m_SetString(static_cast<int32_t>(k + 1), DBSTATUS_S_OK, values[k].text.c_str());
    if (code == 0)
        code = c.m_Execute(1, nullptr);
    return code;
}

/* Runs sql with the bound values; for each row the first column goes to ints and the second
 * to names when they are given. */
int run(const DbRowLockNames& n, const std::string& sql, const std::vector<Bound>& values,
        std::vector<int32_t>* ints, std::vector<std::string>* names = nullptr)
{
    DbCursor c;
    int code = execute(c, n, sql, values);
    // The execute already stands on the first row, so the body runs before the first fetch. The
    // loop ends on any code other than 0; the end of the rows is one of them and is turned into 0
    // after the close.
    for (; code == 0; code = c.m_Fetch()) {
        int32_t ind = DBSTATUS_S_OK;
        int32_t value = 0;
        c.m_GetInt(1, &ind, &value);
        if (ints != nullptr)
            ints->push_back(value);
        // The second column is read only when names are wanted, so a caller that passes names must
        // select two columns.
        if (names != nullptr) {
            char name[kUserBytes + 8] = "";
            c.m_GetString(2, &ind, name);
            names->emplace_back(name);
        }
    }
    c.m_Close();
    return code == VX_STREAM_FINISHED ? 0 : code;
}

/* The integers of the first row of sql (count columns) with the bound values. */
int first_row(const DbRowLockNames& n, const std::string& sql, const std::vector<Bound>& values,
              int32_t* out, int32_t count)
{
    // Unlike run, this passes the code for "no rows" on to the caller. The statement of
    // test_and_write ends in a SELECT without a FROM clause, which yields exactly one row.
    DbCursor c;
    const int code = execute(c, n, sql, values);
    for (int32_t i = 0; code == 0 && i < count; ++i)
        c.m_GetInt(i + 1, nullptr, &out[i]);
    c.m_Close();
    return code;
}

/* The failure just recorded is the lock table's unique key: another user's lock. */
bool duplicate_key(const DbRowLockNames& n)
{
    // The number may be in the stream's record or the connection's, so both are looked at;
    // n.stream may be null.
    return (n.stream != nullptr && DB_stream_get_xerr(n.stream).ext_error == n.duplicate_native) ||
           DB_instance_get_xerr(n.ctx).ext_error == n.duplicate_native;
}

// The NOT EXISTS test of an insert can't see a lock row another transaction has not yet committed.
// The insert then fails on the unique key, and that is reported as the conflict it is.
int conflict_code(const DbRowLockNames& n, int code)
{
    return code == VX_DBMS_ERROR && duplicate_key(n) ? VX_LOCK_CONFLICT : code;
}

std::string ids_condition(const char* column)
{
    return std::string(column) + " = ANY(" + kIdsOfList + ")";
}

std::string row_ref(const DbRowLockNames& n)
{
    return std::string(n.table_name) + "." + n.query_column;
}

/* The first row under cond (a condition on the lock table, its values first) locked by
 * another user: -49 with its id in *row_id. */
int conflict_where(const DbRowLockNames& n, const std::string& cond, std::vector<Bound> values,
                   int32_t* row_id)
{
    const std::string sql = "SELECT ROW_ID FROM " + std::string(n.lock_table) +
                            " WHERE USER_NAME <> ? AND (" + (cond.empty() ? "1 = 1" : cond) +
                            ") ORDER BY ROW_ID LIMIT 1";
    // USER_NAME <> ? stands before cond in the text, so the user has to be the first bound value.
    // values is taken by copy, which leaves the caller's list alone.
    values.insert(values.begin(), user_value(n.user));
    std::vector<int32_t> found;
    const int code = run(n, sql, values, &found);
    if (code != 0)
        return code;
    if (!found.empty() && found[0] > 0) {
        *row_id = found[0];
        return VX_LOCK_CONFLICT;
    }
    return 0;
}

/* One statement, under the table's lock taken before: the first id of list that another user
 * holds (-49), the first that has no row (-22, when rows_checked), else the write, a
 * data-modifying statement of its values ending in its WHERE clause. */
int test_and_write(const DbRowLockNames& n, const Bound& list, bool rows_checked,
                   const std::string& write, const std::vector<Bound>& write_values,
                   int32_t* failed)
{
    /* a multiversioned table's row may live in its adds table only (inserted in a state) */
    const std::string in_adds = n.adds_table[0] != '\0'
                                    ? std::string(" AND NOT EXISTS (SELECT 1 FROM ") +
                                          n.adds_table + " a WHERE a." + n.query_column + " = u.i)"
                                    : std::string();
    // The ordinality keeps the caller's order, so the missing id reported is the first in the
    // list, while the conflict is the lowest id. Without the check a query of no rows stands in,
    // so the rest of the statement needs no second form.
    const std::string missing =
        rows_checked
            ? std::string("SELECT u.i AS id FROM unnest(") + kIdsOfList +
                  ") WITH ORDINALITY AS u(i, n) WHERE NOT EXISTS (SELECT 1 FROM " + n.table_name +
                  " WHERE " + row_ref(n) + " = u.i)" + in_adds + " ORDER BY u.n LIMIT 1"
            : "SELECT CAST(NULL AS integer) AS id WHERE false";
    // The write depends on both tests through the conditions added to its WHERE clause: one
    // conflict or missing id in the batch and no row of it is written. This is why write has to
    // end in a WHERE clause that can take a further AND.
    const std::string sql =
        "WITH conflict AS (SELECT ROW_ID AS id FROM " + std::string(n.lock_table) +
        " WHERE USER_NAME <> ? AND " + ids_condition("ROW_ID") +
        " ORDER BY ROW_ID LIMIT 1), missing AS (" + missing + "), done AS (" + write +
        " AND NOT EXISTS (SELECT 1 FROM conflict) AND NOT EXISTS (SELECT 1 FROM missing) "
        "RETURNING ROW_ID) SELECT COALESCE((SELECT id FROM conflict), 0), COALESCE((SELECT id "
        "FROM missing), 0), CAST((SELECT count(*) FROM done) AS integer)";
    // The values follow the question marks: user and list for conflict, the list again for missing
    // when it is checked, then those of the write. A change to the order of the parts has to be
    // made here too.
    std::vector<Bound> values{user_value(n.user), list};
    if (rows_checked)
        values.push_back(list);
    values.insert(values.end(), write_values.begin(), write_values.end());
    int32_t found[3] = {0, 0, 0};
    const int code = first_row(n, sql, values, found, 3);
    // On this path *failed is not set, because a violated key doesn't tell which id it was.
    if (code != 0)
        return conflict_code(n, code);
    *failed = found[0] != 0 ? found[0] : found[1];
    // A conflict goes before a missing row. If another user holds 7 and row 5 does not exist,
    // found starts 7, 5 and the answer is VX_LOCK_CONFLICT with 7. The count in found[2] decides
    // nothing: locking a row the user already holds writes no row and still gives 0.
    return found[0] != 0 ? VX_LOCK_CONFLICT : found[1] != 0 ? VX_ROW_NOT_FOUND : 0;
}

/* "'text'" with its quotes doubled. */
std::string quoted(const char* text)
{
    // The quotes are doubled inside the buffer, hence the double size: a name of kUserBytes - 1
    // quotes grows to 2 * kUserBytes - 2 characters and a terminator.
    char buffer[2 * kUserBytes + 2];
    std::snprintf(buffer, sizeof buffer, "%s", text);
    return std::string("'") + db_escape_quotes(buffer) + "'";
}

} // namespace

// Callers may pass a condition with or without its keyword, while the statements add their own
// WHERE. "WHERE (a = 1)" gives " (a = 1)", and null or blank text gives "", which callers take as
// no condition.
std::string db_row_lock_condition(const char* where)
{
    if (where == nullptr)
        return "";
    const char* p = where;
    while (*p == ' ' || *p == '\t')
        ++p;
    // The character after the word is tested so that a column whose name begins with "where" is
    // not cut. Reading p[5] stays within the text, as five matching characters are followed at
    // least by the terminator.
    if (strncasecmp(p, "where", 5) == 0 && (p[5] == ' ' || p[5] == '\t' || p[5] == '('))
        p += 5;
    std::string c = p;
    return c.find_first_not_of(" \t\r\n") == std::string::npos ? "" : c;
}

// Builds a query text to be nested in other statements; nothing is run here. The row-id column is
// qualified with the table's name, so a from text with several tables must still name that table
// in a way the reference can reach.
std::string db_row_lock_rows(const DbRowLockNames& n, const char* from, const std::string& cond)
{
    std::string sql = "SELECT " + row_ref(n) + " FROM " +
                      (from != nullptr && from[0] != '\0' ? std::string(from) : n.table_name);
    if (!cond.empty())
        sql += " WHERE (" + cond + ")";
    return sql;
}

int db_row_lock_state_rows(const DbRowLockNames& n, const char* rowid_column,
                           std::vector<std::string> columns, int32_t state_id,
                           const char* lineage, bool own, const char* from,
                           const std::string& cond, std::string* out)
{
    if (lineage == nullptr || lineage[0] == '\0')
        return VX_INVALID_POINTER;
    // These pointers lead into the strings of columns, which was taken by value so that the text
    // is writable and stays put. The vector must not be changed until db_versioned_statement has
    // returned.
    std::vector<char*> names;
    for (std::string& c : columns)
        names.push_back(c.data());
    STATE_FILTER_ENTRY entry{};
    std::snprintf(entry.table_name, sizeof entry.table_name, "%s", n.table_name);
    entry.registration_id = n.registration_id;
    std::snprintf(entry.rowid_column, sizeof entry.rowid_column, "%s", rowid_column);
    // The alias comes from the registration id, for example V__42, and so differs between
    // registrations.
    std::snprintf(entry.alias, sizeof entry.alias, "V__%d", static_cast<int>(n.registration_id));
    entry.num_columns = static_cast<int16_t>(names.size());
    entry.columns = names.data();
    std::string text = lineage;
    STATE_FILTER filter{};
    filter.kind = 2;
    filter.state_id = state_id;
    filter.lineage = text.data();
    // The filter points at the local entry, names and text, so it is of use only within this
    // function.
    filter.entries = &entry;
    filter.num_entries = 1;
    std::string sql = "SELECT " + row_ref(n) + " FROM " +
                      (own ? db_versioned_from_item(n.ctx, &filter, n.table_name)
                           : std::string(from));
    if (!cond.empty())
        sql += " WHERE (" + cond + ")";
    // Rewrites sql in place. *out is set only on success, so a failure leaves the caller's text as
    // it was.
    const int code = db_versioned_statement(n.ctx, &filter, &sql);
    if (code == 0)
        *out = sql;
    return code;
}

// Takes a PostgreSQL advisory lock keyed by the row-lock class and the registration id, held until
// the transaction ends. Exclusive is for adds, shared for tests; holders of the shared form don't
// block each other.
int db_row_lock_take_table(const DbRowLockNames& n, bool exclusive)
{
    // The lock function returns void, so it sits in a subquery and the outer SELECT 1 gives run an
    // integer to read.
    const std::string sql =
        std::string("SELECT 1 FROM (SELECT ") +
        (exclusive ? "pg_advisory_xact_lock(" : "pg_advisory_xact_lock_shared(") +
        std::to_string(DB_LOCK_CLASS_ROW_LOCK) + ", " + std::to_string(n.registration_id) + ")) l";
    return run(n, sql, {}, nullptr);
}

int db_row_lock_conflict_rows(const DbRowLockNames& n, const std::string& rows, int32_t* row_id)
{
    return conflict_where(n, "ROW_ID IN (" + rows + ")", {}, row_id);
}

int db_row_lock_conflict_ids(const DbRowLockNames& n, const int32_t* ids, int32_t count,
                             int32_t* row_id)
{
    return conflict_where(n, ids_condition("ROW_ID"), {id_list(ids, count)}, row_id);
}

int db_row_lock_add_ids(const DbRowLockNames& n, const int32_t* ids, int32_t count,
                        bool rows_checked, int32_t* failed)
{
    const Bound list = id_list(ids, count);
    // Taken in a statement of its own before the test. At the READ COMMITTED level the next
    // statement gets a new snapshot and so sees the locks committed by the transaction this one
    // waited for.
    const int code = db_row_lock_take_table(n, true);
    if (code != 0)
        return code;
    // DISTINCT and NOT EXISTS keep the insert off the unique key: for the ids 4, 4, 6 with 4
    // already held by the caller, only 6 is inserted. Locks of other users are not passed over
    // this way, as the conflict test stops the whole write.
    const std::string write =
        "INSERT INTO " + std::string(n.lock_table) +
        " (ROW_ID, USER_NAME) SELECT DISTINCT u.i, CAST(? AS varchar(32)) FROM unnest(" +
        kIdsOfList + ") AS u(i) WHERE NOT EXISTS (SELECT 1 FROM " + n.lock_table +
        " k WHERE k.ROW_ID = u.i)";
    return test_and_write(n, list, rows_checked, write, {user_value(n.user), list}, failed);
}

int db_row_lock_remove_ids(const DbRowLockNames& n, const int32_t* ids, int32_t count,
                           int32_t* failed)
{
    const Bound list = id_list(ids, count);
    // Rows are not checked, so the lock of a row that has since been deleted can still be removed.
    // An id nobody has locked matches nothing and is no error.
    return test_and_write(n, list, false,
                          "DELETE FROM " + std::string(n.lock_table) + " WHERE USER_NAME = ? AND " +
                              ids_condition("ROW_ID"),
                          {user_value(n.user), list}, failed);
}

int db_row_lock_add_rows(const DbRowLockNames& n, const std::string& rows, int32_t* row_id)
{
    int code = db_row_lock_take_table(n, true);
    // Only after this test may the insert pass over ids that already have a lock row, since those
    // left are the caller's own.
    if (code == 0)
        code = db_row_lock_conflict_rows(n, rows, row_id);
    if (code != 0)
        return code;
    // The insert is wrapped so that the statement returns one row with a count, which run can
    // read; the count itself is dropped. rows is evaluated here again, after its use in the
    // conflict test.
    code = run(n,
               "WITH added AS (INSERT INTO " + std::string(n.lock_table) +
                   " (ROW_ID, USER_NAME) SELECT DISTINCT q.id, CAST(? AS varchar(32)) FROM (" +
                   rows + ") q(id) WHERE NOT EXISTS (SELECT 1 FROM " + n.lock_table +
                   " k WHERE k.ROW_ID = q.id) RETURNING ROW_ID) "
                   "SELECT CAST(count(*) AS integer) FROM added",
               {user_value(n.user)}, nullptr);
    return conflict_code(n, code);
}

// Deletes locks of who only. rows takes precedence over cond, and with both empty all of the
// user's locks on the table go. Nothing is bound but the user, so neither text may contain a
// placeholder.
int db_row_lock_delete(const DbRowLockNames& n, const char* who, const std::string& cond,
                       const std::string& rows)
{
    std::string sql =
        "WITH gone AS (DELETE FROM " + std::string(n.lock_table) + " WHERE USER_NAME = ?";
    if (!rows.empty())
        sql += " AND ROW_ID IN (" + rows + ")";
    else if (!cond.empty())
        sql += " AND (" + cond + ")";
    sql += " RETURNING ROW_ID) SELECT CAST(count(*) AS integer) FROM gone";
    return run(n, sql, {user_value(who)}, nullptr);
}

namespace {

/* Hands the ids (and names when wanted) out as the caller's arrays. */
int hand_out(const std::vector<int32_t>& found, const std::vector<std::string>& names,
             int32_t ids_wanted, int32_t users_wanted, int32_t* count, int32_t** ids, char*** users)
{
    const size_t n = found.size();
    // Leaves the outputs alone, so the caller must have emptied them with db_row_lock_reset_list
    // beforehand.
    if (n == 0)
        return 0;
    int32_t* id_array = nullptr;
    char** name_array = nullptr;
    if (ids_wanted) {
        id_array = static_cast<int32_t*>(std::malloc(n * sizeof(int32_t)));
        if (id_array == nullptr)
            return VX_OUT_OF_SVMEM;
        std::copy(found.begin(), found.end(), id_array);
    }
    if (users_wanted && users != nullptr) {
        name_array = static_cast<char**>(std::malloc(n * sizeof(char*)));
        // All names share one block of fixed slots, with name_array[0] at its start. The result is
        // thus two allocations, the pointer array and the slots, however many names there are.
        char* slots = static_cast<char*>(std::calloc(n, DB_ROW_LOCK_NAME_SIZE));
        if (name_array == nullptr || slots == nullptr) {
            std::free(name_array);
            std::free(slots);
            std::free(id_array);
            return VX_OUT_OF_SVMEM;
        }
        for (size_t i = 0; i < n; ++i) {
            name_array[i] = slots + i * DB_ROW_LOCK_NAME_SIZE;
            std::snprintf(name_array[i], DB_ROW_LOCK_NAME_SIZE, "%s", names[i].c_str());
        }
    }
    *count = static_cast<int32_t>(n);
    // Nothing is stored in the outputs until all the memory has been obtained. An id array the
    // caller has no place for is freed here.
    if (ids != nullptr)
        *ids = id_array;
    else
        std::free(id_array);
    if (users != nullptr)
        *users = name_array;
    return 0;
}

/* The user-name list of count locks of one user: one block of count pointers followed by the
 * name, every pointer at it. Null when memory runs out. */
char** user_block(int32_t count, const char* user)
{
    const size_t n = static_cast<size_t>(count > 0 ? count : 0);
    auto* block = static_cast<char**>(std::malloc(n * sizeof(char*) + kUserBytes));
    if (block == nullptr)
        return nullptr;
    // The name lies right behind the pointers: with a count of 3 it starts at block + 3. Freeing
    // the block frees the name as well, and no entry may be freed on its own.
    char* name = reinterpret_cast<char*>(block + n);
    std::snprintf(name, kUserBytes, "%s", user);
    for (size_t i = 0; i < n; ++i)
        block[i] = name;
    return block;
}

} // namespace

int db_row_lock_list(const DbRowLockNames& n, const std::string& cond, const char* user,
                     int32_t ids_wanted, int32_t users_wanted, int32_t* count, int32_t** ids,
                     char*** users)
{
    // USER_NAME is selected only when users are wanted, in step with the names argument of run
    // below. If user is given, cond must hold exactly one placeholder for it.
    const std::string sql = std::string("SELECT ROW_ID") + (users_wanted ? ", USER_NAME" : "") +
                            " FROM " + n.lock_table + " WHERE (" + (cond.empty() ? "1 = 1" : cond) +
                            ") ORDER BY ROW_ID ASC";
    std::vector<Bound> values;
    if (user != nullptr)
        values.push_back(user_value(user));
    std::vector<int32_t> found;
    std::vector<std::string> names;
    const int code = run(n, sql, values, &found, users_wanted ? &names : nullptr);
    if (code != 0)
        return code;
    return hand_out(found, names, ids_wanted, users_wanted, count, ids, users);
}

std::string db_row_lock_filter_text(const DbRowLockNames& n, int32_t flags, const char* table_ref)
{
    const int32_t f = flags & kFilterBits;
    // No filter bit asks for no restriction, and all three together (the user's, others' and
    // unlocked rows) cover every row, so both give an empty text.
    if (f == 0 || f == kFilterBits)
        return "";
    // The parenthesis of EXISTS is left open so that a term can add a test of USER_NAME before
    // closing it.
    const std::string exists = std::string("EXISTS (SELECT ROW_ID FROM ") + n.lock_table +
                               " WHERE ROW_ID = " + table_ref + "." + n.query_column;
    std::string terms;
    auto term = [&terms](const std::string& t) {
        if (!terms.empty())
            terms += " OR ";
        terms += t;
    };
    // USER_NAME is not null in the lock table, so "mine or others" is the same as "locked at all"
    // and one EXISTS without a name does for both.
    if ((f & kMine) && (f & kOthers)) {
        term("(" + exists + "))");
    } else {
        if (f & kMine)
            term("(" + exists + " AND USER_NAME = " + quoted(n.user) + "))");
        if (f & kOthers)
            term("(" + exists + " AND USER_NAME <> " + quoted(n.user) + "))");
    }
    // With kMine and kUnlocked for user ANN the result has the form " ((EXISTS (... AND USER_NAME
    // = 'ANN')) OR (NOT EXISTS (...)))". The outer parentheses let the caller join it to other
    // conditions with AND.
    if (f & kUnlocked)
        term("(NOT " + exists + "))");
    return " (" + terms + ")";
}

int db_row_lock_align_access(DB_CONTEXT* ctx, const char* table, const char* lock_table,
                             const char* user)
{
    constexpr int32_t kLockTableRights = 0x2 | 0x4 | 0x8 | 0x10;
    int32_t kept = 0;
    int code = DB_table_get_grantee_permissions(ctx, user, table, &kept);
    // A user without any permission on the table is not a failure here: with kept at 0 the rights
    // on the lock table are worked out from nothing.
    if (code == VX_NO_PERMISSIONS) /* nothing left on the table */
        kept = code = 0;
    if (code != 0)
        return code;
    const int32_t keep = db_row_lock_table_mask(kept);
    // Only the four lock-table rights are ever revoked. If keep is 0x6, drop is 0x1E & ~0x6 =
    // 0x18. The grant follows only when the revoke went well, and is skipped when there is nothing
    // to keep.
    const int32_t drop = kLockTableRights & ~keep;
    if (drop != 0)
        code = DB_table_revoke_access(ctx, lock_table, drop, user);
    if (code == 0 && keep != 0)
        code = DB_table_grant_access(ctx, lock_table, keep, 0, user);
    return code;
}

int db_row_lock_in_batches(int32_t count, const int32_t* ids, int32_t batch, int32_t* failed,
                           const DbRowLockBatch& op)
{
    // With a batch of 0 the loop would not advance, so at least one id is taken each time.
    batch = std::max(batch, 1);
    for (int32_t done = 0; done < count; done += batch) {
        const int code = op(ids + done, std::min(batch, count - done), failed);
        if (code != 0)
            return code;
    }
    return 0;
}

// Flushes only when one more id has no room. With a capacity of 200 and an empty buffer, 450 ids
// cause two flushes and leave 50 pending, while exactly 200 cause none, so the caller needs a
// final flush.
int db_row_lock_buffer(int32_t* pending, int32_t* pending_count, int32_t capacity, int32_t count,
                       const int32_t* ids, const std::function<int()>& flush)
{
    for (int32_t i = 0; i < count; ++i) {
        if (*pending_count >= capacity) {
            // flush has to set *pending_count back on success, or the next store would go past the
            // buffer. If it fails, ids[i] and those after it are not collected.
            const int code = flush();
            if (code != 0)
                return code;
        }
        pending[(*pending_count)++] = ids[i];
    }
    return 0;
}

int db_row_lock_grow(int32_t** pending, int32_t* capacity, int32_t batch)
{
    if (*capacity >= batch)
        return 0;
    // realloc keeps the ids already pending. Its result goes to p first, so that on failure
    // *pending still owns the old block and the old capacity still fits it.
    auto* p =
        static_cast<int32_t*>(std::realloc(*pending, sizeof(int32_t) * static_cast<size_t>(batch)));
    if (p == nullptr)
        return VX_OUT_OF_SVMEM;
    *pending = p;
    *capacity = batch;
    return 0;
}

void db_row_lock_reset_list(int32_t* count, int32_t** ids, char*** users)
{
    if (count != nullptr)
        *count = 0;
    if (ids != nullptr)
        *ids = nullptr;
    if (users != nullptr)
        *users = nullptr;
}

int db_row_lock_user_list(const DbRowLockNames& n, const char* who, int32_t* count, int32_t** ids,
                          char*** users)
{
    const int code = db_row_lock_list(n, "USER_NAME = ?", who, 1, 0, count, ids, nullptr);
    // users may be null when only the ids are wanted; without locks no block is made and *users
    // stays null.
    if (code != 0 || *count == 0 || users == nullptr)
        return code;
    char** block = user_block(*count, who);
    if (block == nullptr) {
        // The ids were handed out already, so they are taken back: after a failure the caller sees
        // empty outputs and has nothing to free.
        std::free(*ids);
        db_row_lock_reset_list(count, ids, users);
        return VX_OUT_OF_SVMEM;
    }
    *users = block;
    return 0;
}
