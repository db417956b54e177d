/*
 * db/oracle/dbs_registry.cpp
 *    Registry rows for the shared registration cache, the row-id fragments and the row-id
 *    protocol over a registration's sequence.
 *
 * INTERFACE ROUTINES
 *    db_rowid_increment_wanted, db_registration_get_by_id, db_registration_get_by_name,
 *    db_registration_read_all, DBS_rowid_fragments_table_create, db_rowid_fragment_put,
 *    db_rowid_fragment_take, db_rowid_fragments_drain, db_rowid_fragment_usable,
 *    db_rowid_fragments_channel, db_rowid_fragments_listen, db_rowid_range_get, db_rowid_sequence_skip_to_minimum, db_rowid_sequence_set_increment
 *
 * NOTES
 *    See dbs_registry.h.
 */
#include "db/oracle/dbs_registry.h"

#include <strings.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/zylmisc.h"
#include "db/common/dblayer_config_clause.h"
#include "db/interface/dbmisc_io.h"
#include "db/common/dbname.h"
#include "db/interface/dbname.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbs_sequence.h"
#include "vx_codes.h"

namespace {

// The ids one value of a row-id sequence stands for, unless the registration asks for single ids:
// a drawn 33 hands out 33 to 48. It is also the increment given to a sequence made here.
constexpr int32_t kRowIdBlock = 16;
// The defines point at a single RegistryRow, so a fetch may bring one row at a time; a larger
// number would need arrays behind the defines and the indicators.
constexpr int32_t kFetchRows = 1;

// The result goes unquoted into statement text, so the schema name must be a plain identifier.
std::string admin_table(const DB_CONTEXT* ctx, const char* table)
{
    return std::string(ctx->admin_schema) + "." + table;
}

/* ---- registry rows ---- */

/* The defined columns of one registry row. */
struct RegistryRow {
    // The text arrays give define_row its buffer sizes, so a column's length limit is set here.
    int32_t id = 0;
    char table_name[160] = {};
    char owner[32] = {};
    char rowid_column[32] = {};
    char description[65] = {};
    int32_t flags = 0;
    int32_t date = 0;
    char keyword[32] = {};
    int32_t minimum_id = 0;
    char imv_view_name[160] = {};
    // One NULL indicator per selected column, in select order; -1 means NULL. record_of reads them
    // by number, for example ind[8] for minimum_id.
    int16_t ind[10] = {};
};

// The column order is a contract with define_row and record_of: positions, buffers and indicator
// numbers follow it. A column added in the middle shifts all three. The text ends in FROM, and the
// callers append the table and their condition or order.
const char* const kRegistrySelect =
    "SELECT registration_id, table_name, owner, rowid_column, description, object_flags, "
    "registration_date, config_keyword, minimum_id, imv_view_name FROM ";

// Binds the ten output columns to the fields of *row, stopping at the first failure. The statement
// keeps these addresses, so the row must stay in place until the last fetch, and a later fetch
// overwrites it.
int define_row(DB_SDA* q, RegistryRow* row)
{
    struct Column {
        void* buffer;
        int32_t size;
        int32_t type;
    };
    // Entry k belongs to select position k + 1 and to ind[k].
    const Column columns[] = {
        {&row->id, sizeof row->id, DB_ORA_INTEGER},
        {row->table_name, sizeof row->table_name, DB_ORA_STRING},
        {row->owner, sizeof row->owner, DB_ORA_STRING},
        {row->rowid_column, sizeof row->rowid_column, DB_ORA_STRING},
        {row->description, sizeof row->description, DB_ORA_STRING},
        {&row->flags, sizeof row->flags, DB_ORA_INTEGER},
        {&row->date, sizeof row->date, DB_ORA_INTEGER},
        {row->keyword, sizeof row->keyword, DB_ORA_STRING},
        {&row->minimum_id, sizeof row->minimum_id, DB_ORA_INTEGER},
        {row->imv_view_name, sizeof row->imv_view_name, DB_ORA_STRING},
    };
    for (int32_t k = 0; k < 10; ++k)
        if (const int rc = db_sda_define_by_pos(q, k + 1, columns[k].buffer, columns[k].size,
                                                columns[k].type, &row->ind[k], nullptr, nullptr);
            rc != 0)
            return rc;
    return 0;
}

// Takes a NULL column as an empty text without looking at the buffer, which
// db_registration_read_all reuses from row to row.
void copy_text(char* out, size_t size, const char* text, int16_t indicator)
{
    db_name_copy_part(out, size, indicator == -1 ? "" : text);
}

/* The record of a fetched row: NULL texts empty, a NULL minimum id 1, the tag set. */
REGISTRATION record_of(const RegistryRow& row)
{
    REGISTRATION r{};
    // Four bytes, so the terminator of the tag is copied with its three letters.
    std::memcpy(r.tag, "ReG", 4);
    r.registration_id = row.id;
    copy_text(r.table_name, sizeof r.table_name, row.table_name, row.ind[1]);
    copy_text(r.owner, sizeof r.owner, row.owner, row.ind[2]);
    copy_text(r.rowid_column, sizeof r.rowid_column, row.rowid_column, row.ind[3]);
    copy_text(r.description, sizeof r.description, row.description, row.ind[4]);
    r.object_flags = row.flags;
    r.registration_date = row.date;
    copy_text(r.config_keyword, sizeof r.config_keyword, row.keyword, row.ind[7]);
    // Ids begin at 1, so a registration that sets no minimum allows them all.
    r.minimum_id = row.ind[8] == -1 ? 1 : row.minimum_id;
    copy_text(r.imv_view_name, sizeof r.imv_view_name, row.imv_view_name, row.ind[9]);
    return r;
}

// For failures of execute and fetch. A missing registry table is an answer of its own and is
// returned without a debug line, while other errors log the statement; both leave the native error
// in the context.
int read_failure(DB_CONTEXT* ctx, DB_SDA* q, const std::string& text)
{
    const DB_ORACLE_ERROR e = db_sda_oci_error(q);
    db_ctx_set_dbms_error(ctx, e);
    if (e.native == DB_ORA_TABLE_NOT_FOUND)
        return VX_TABLE_NOT_FOUND;
    db_debug("Error in S_query_registry_table(), SQL: %s\n", text.c_str());
    return VX_DBMS_ERROR;
}

/* The one row of condition, its placeholders bound to the texts (or the id). */
int query_registry(DB_CONTEXT* ctx, const char* condition, int32_t id, const char* table,
                   const char* owner, REGISTRATION* out)
{
    // The condition is joined in as text, so it must be fixed text from the callers here; the
    // values themselves travel as binds.
    const std::string text =
        kRegistrySelect + admin_table(ctx, "table_registry") + " WHERE " + condition;
    // Room for at most two binds (:table_name and :owner) and the ten defined columns.
    ScopedSda q(ctx, 2, 10);
    RegistryRow row;
    int rc = db_sda_prepare_stmt(q.get(), text.c_str());
    // The id chooses which placeholders are bound: nonzero binds :id alone, 0 binds :table_name
    // and :owner. It must match the condition passed, and with id 0 both texts must be non-null
    // because their lengths are taken.
    if (rc == 0 && id != 0)
        rc = db_sda_bind_by_name(q.get(), ":id", &id, sizeof id, DB_ORA_INTEGER, nullptr, nullptr);
    if (rc == 0 && id == 0)
        rc = db_sda_bind_by_name(q.get(), ":table_name", const_cast<char*>(table),
                                 static_cast<int32_t>(std::strlen(table) + 1), DB_ORA_STRING,
                                 nullptr, nullptr);
    if (rc == 0 && id == 0)
        rc = db_sda_bind_by_name(q.get(), ":owner", const_cast<char*>(owner),
                                 static_cast<int32_t>(std::strlen(owner) + 1), DB_ORA_STRING,
                                 nullptr, nullptr);
    if (rc == 0)
        rc = define_row(q.get(), &row);
    // Up to here *out is untouched; it is emptied just before the execute, so a lookup that finds
    // no row leaves a blank record and not an old one.
    if (rc != 0) {
        db_ctx_set_dbms_error(ctx, db_sda_oci_error(q.get()));
        return VX_DBMS_ERROR;
    }
    *out = REGISTRATION{};
    // The execute also fetches the first row into the defined fields, which is why the record can
    // be built without a separate fetch.
    rc = db_sda_execute_stmt(q.get(), 1, DB_EXEC_EXACT);
    if (rc == DB_ORA_NO_DATA)
        return VX_TABLE_NOT_REGISTERED;
    if (rc != 0)
        return read_failure(ctx, q.get(), text);
    *out = record_of(row);
    return 0;
}

/* ---- fragments on the shared session ---- */

int shared_failure(DB_CONTEXT* ctx, DB_SDA* q)
{
    // The error must be read from the statement's own handle before the caller's scope ends and
    // releases it.
    const DB_ORACLE_ERROR e = db_sda_oci_error(q);
    db_ctx_set_dbms_error(ctx, e);
    return e.native == DB_ORA_TABLE_NOT_FOUND ? VX_TABLE_NOT_FOUND : VX_DBMS_ERROR;
}

/* A fragment row as it is stored (a NULL reads as 0, which is refused). */
struct StoredFragment {
    int64_t first = 0;
    int64_t count = 0;
};

/* Fragments one statement takes at most. */
constexpr int32_t kTakeMax = 64;

/* Up to limit fragment rows of the registration that no other session holds, deleted and
 * returned in first-id order: the DELETE removes the rows a locking read picked (FOR UPDATE SKIP
 * LOCKED), so no two servers ever take one row. 0 with at least one row, -450 when none was
 * free, a code. */
int take_rows(DB_CONTEXT* ctx, int32_t registration_id, int32_t limit,
              std::vector<StoredFragment>* rows)
{
    // The rows are returned here and deleted from the table by the same statement, so the caller
    // becomes their sole holder: ids it drops are not offered again unless it puts them back.
    rows->clear();
    const std::string t = admin_table(ctx, "rowid_fragments");
    /* a query around the DELETE, so that its rows come back as a query's */
    const std::string text =
        "WITH taken AS (DELETE FROM " + t + " WHERE ctid = ANY (ARRAY(SELECT ctid FROM " + t +
        " WHERE registration_id = :r ORDER BY first_id LIMIT CAST(:k AS integer) FOR UPDATE "
        "SKIP LOCKED)) RETURNING first_id, id_count) SELECT first_id, id_count FROM taken "
        "ORDER BY first_id";
    // The ARRAY subquery does not depend on the outer row, so PostgreSQL evaluates it once and the
    // LIMIT holds for the whole DELETE. RETURNING promises no order, hence the second ORDER BY on
    // which the joining in usable_runs relies.
    ScopedSharedSda q(ctx, 2, 2);
    if (q.rc != 0)
        return q.rc;
    StoredFragment row;
    int16_t ind[2] = {};
    int rc = db_sda_prepare_stmt(&q.sda, text.c_str());
    if (rc == 0)
        rc = db_sda_bind_by_name(&q.sda, ":r", &registration_id, sizeof registration_id,
                                 DB_ORA_INTEGER, nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_bind_by_name(&q.sda, ":k", &limit, sizeof limit, DB_ORA_INTEGER, nullptr,
                                 nullptr);
    if (rc == 0)
        rc = db_sda_define_by_pos(&q.sda, 1, &row.first, sizeof row.first, DB_ORA_INTEGER, &ind[0],
                                  nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_define_by_pos(&q.sda, 2, &row.count, sizeof row.count, DB_ORA_INTEGER, &ind[1],
                                  nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_execute_stmt(&q.sda, 1, DB_EXEC_EXACT);
    // The execute has already delivered the first row, so the loop stores before it fetches. After
    // a failed prepare or bind the body never runs and the error falls through to the test below.
    // A NULL in either column is stored as (0, 0), which stored_ids refuses.
    for (; rc == 0; rc = db_sda_fetch(&q.sda, 1))
        rows->push_back(ind[0] == -1 || ind[1] == -1 ? StoredFragment{} : row);
    // Running out of rows is the normal end of the loop; any other code is a failure, and the rows
    // read so far are not handed out.
    if (rc != DB_ORA_NO_DATA) {
        rows->clear();
        return shared_failure(ctx, &q.sda);
    }
    return rows->empty() ? DB_FRAGMENTS_EMPTY : 0;
}

/* A stored row holds a range of ids of the int32 id space; any other is refused. */
bool stored_ids(const StoredFragment& f, int32_t registration_id)
{
    // The columns are bigint while ids are handled as uint32_t, so the test runs on the 64-bit
    // values before a caller narrows them.
    if (f.count >= 1 && f.first >= 1 && f.first + f.count - 1 <= int64_t{DB_SEQUENCE_MAX})
        return true;
    VXS_print_debug(stderr, "Refused row-id fragment (%lld, %lld) of registration %d.\n",
                    static_cast<long long>(f.first), static_cast<long long>(f.count),
                    registration_id);
    return false;
}

/* The usable part of rows taken, in first-id order, adjacent ones joined, into *runs: refused
 * rows left out, the rest cut to the minimum id. */
void usable_runs(const REGISTRATION* r, const std::vector<StoredFragment>& rows,
                 std::vector<DB_ROWID_RUN>* runs)
{
    // With a minimum id of 100, the rows (90, 20), (110, 5) and (200, 4) become the runs (100, 15)
    // and (200, 4): the first is cut to (100, 10) and the second starts where it ends.
    for (const StoredFragment& row : rows) {
        if (!stored_ids(row, r->registration_id))
            continue;
        uint32_t f = static_cast<uint32_t>(row.first), n = static_cast<uint32_t>(row.count);
        if (!db_rowid_fragment_usable(r->minimum_id, &f, &n))
            continue;
        // The sums are taken in 64 bits so that they cannot wrap. The second condition keeps a
        // joined count within the id space even if stored rows are odd.
        if (!runs->empty() && uint64_t{runs->back().first} + runs->back().count == f &&
            uint64_t{runs->back().count} + n <= uint64_t{DB_SEQUENCE_MAX})
            runs->back().count += n;
        else
            runs->push_back(DB_ROWID_RUN{f, n});
    }
}

/* What the probing draw found: the values drawn, or that fragments wait (nothing drawn). */
struct Draw {
    bool fragments_wait = false;
    std::vector<uint32_t> values;
};

/* blocks NEXTVALs of the sequence in one statement, as one row: their array
 * (db_sequence_draw_item). With probe, an index-only test of the fragments runs in the same
 * statement, and when the registration has one nothing is drawn and the row says so. 0, -400
 * (nothing drawn), a code. */
int draw_blocks(DB_CONTEXT* ctx, int32_t registration_id, const std::string& seq, int32_t blocks,
                bool probe, Draw* out)
{
    *out = Draw{};
    // The probe and the draw share one statement to save a round trip in the usual case, where no
    // fragment waits. Without probe the first column is the constant 0, so the row has the same
    // shape and the same defines serve both forms.
    const std::string t = admin_table(ctx, "rowid_fragments");
    // The buffer is sized for the block count rounded up to a power of two: 5 blocks give 8
    // values, and 8 * 11 + 3 is 91 bytes, the 3 covering the braces and the terminator.
    const uint32_t bound = std::bit_ceil(static_cast<uint32_t>(blocks));
    const std::string waiting = "EXISTS (SELECT 1 FROM " + t + " WHERE registration_id = :r)";
    /* a value is computed only for a row the filter passes: nothing is drawn while a
     * fragment waits */
    const std::string text =
        "SELECT " + (probe ? "CAST(" + waiting + " AS integer)" : std::string("0")) + ", " +
        db_sequence_draw_item(seq, blocks, probe ? (" AND NOT " + waiting).c_str() : "");
    ScopedSharedSda q(ctx, 2, 2);
    if (q.rc != 0)
        return q.rc;
    int32_t wait = 0;
    /* at most ten digits and a comma a value */
    std::vector<char> array(static_cast<size_t>(bound) * 11 + 3);
    int16_t ind[2] = {};
    int rc = db_sda_prepare_stmt(&q.sda, text.c_str());
    if (rc == 0)
        rc = db_sda_bind_by_name(&q.sda, ":n", &blocks, sizeof blocks, DB_ORA_INTEGER, nullptr,
                                 nullptr);
    // Without probe the text contains no :r, so there is nothing to bind. With probe the
    // placeholder occurs twice and one bind by name serves both places.
    if (rc == 0 && probe)
        rc = db_sda_bind_by_name(&q.sda, ":r", &registration_id, sizeof registration_id,
                                 DB_ORA_INTEGER, nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_define_by_pos(&q.sda, 1, &wait, sizeof wait, DB_ORA_INTEGER, &ind[0], nullptr,
                                  nullptr);
    if (rc == 0)
        rc = db_sda_define_by_pos(&q.sda, 2, array.data(), static_cast<int32_t>(array.size()),
                                  DB_ORA_STRING, &ind[1], nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_execute_stmt(&q.sda, 1, DB_EXEC_EXACT);
    if (rc == 0) {
        // The second column is NULL when the filter stopped the draw, so it is parsed only when no
        // fragment waits and it holds a value. An array text that does not parse is reported as a
        // database error.
        out->fragments_wait = ind[0] != -1 && wait != 0;
        if (!out->fragments_wait && ind[1] != -1 &&
            db_sequence_array_values(array.data(), &out->values) != 0)
            return VX_DBMS_ERROR;
        return 0;
    }
    // Table and sequence share one native code for a missing relation, so the error text decides.
    // The difference matters to db_rowid_range_get, which answers DB_SEQUENCE_MISSING by making
    // the sequence; a missing fragments table must not lead there.
    const DB_ORACLE_ERROR e = db_sda_oci_error(&q.sda);
    db_ctx_set_dbms_error(ctx, e);
    if (e.native == DB_ORA_TABLE_NOT_FOUND)
        return e.text[0] != '\0' && std::strstr(e.text, "rowid_fragments") != nullptr
                   ? static_cast<int>(VX_TABLE_NOT_FOUND)
                   : static_cast<int>(DB_SEQUENCE_MISSING);
    return VX_DBMS_ERROR;
}

// Runs a statement without result columns on the shared session. with_range must agree with the
// text: true when it names :f and :n, false when it has :r alone, as in the drain, whose 0, 0 are
// then not used.
int shared_statement(DB_CONTEXT* ctx, const std::string& text, int32_t registration_id,
                     int64_t first, int64_t count, bool with_range)
{
    ScopedSharedSda q(ctx, 3, 0);
    if (q.rc != 0)
        return q.rc;
    int rc = db_sda_prepare_stmt(&q.sda, text.c_str());
    if (rc == 0)
        rc = db_sda_bind_by_name(&q.sda, ":r", &registration_id, sizeof registration_id,
                                 DB_ORA_INTEGER, nullptr, nullptr);
    if (rc == 0 && with_range)
        rc = db_sda_bind_by_name(&q.sda, ":f", &first, sizeof first, DB_ORA_INTEGER, nullptr,
                                 nullptr);
    if (rc == 0 && with_range)
        rc = db_sda_bind_by_name(&q.sda, ":n", &count, sizeof count, DB_ORA_INTEGER, nullptr,
                                 nullptr);
    if (rc == 0)
        rc = db_sda_execute_stmt(&q.sda, 1, DB_EXEC_DEFAULT);
    return rc == 0 ? 0 : shared_failure(ctx, &q.sda);
}

bool owned_by_current_user(const DB_CONTEXT* ctx, const REGISTRATION* r)
{
    // The comparison ignores case, so an owner stored in another case than the login name still
    // counts as the same user.
    return strcasecmp(r->owner, ctx->user_name) == 0;
}

/* Makes the registration's missing row-id sequence (owner only): above the largest row id, at
 * least at the minimum id. -401 counts as made. */
int create_rowid_sequence(DB_CONTEXT* ctx, const REGISTRATION* r, const std::string& name,
                          DB_MAX_ROWID_READ max_rowid, void* data)
{
    // A caller that may not make the sequence, or gives no way to read the largest row id, gets
    // the same code as before the attempt, so it sees that the sequence is missing.
    if (!owned_by_current_user(ctx, r) || max_rowid == nullptr)
        return DB_SEQUENCE_MISSING;
    uint32_t highest = 0;
    if (const int rc = max_rowid(data, r, &highest); rc != 0)
        return rc;
    // Starting above the largest stored id keeps the new sequence from handing out ids already in
    // the table. A highest id of 500 with a minimum of 1000 starts at 1000; a highest id of 1500
    // starts at 1501. The 64-bit sum lets an id space that is used up show in the test below and
    // not wrap to 0.
    const int64_t start =
        std::max<int64_t>(static_cast<int64_t>(highest) + 1, std::max(r->minimum_id, 1));
    if (start > DB_SEQUENCE_MAX)
        return VX_INVALID_PARAM_VALUE;
    const int32_t increment = db_rowid_increment_wanted(r);
    const int rc = db_sequence_create(ctx, name.c_str(), static_cast<uint32_t>(start), increment,
                                      DB_SEQUENCE_MAX, 0, increment == 1 ? 1 : -1);
    // Another session may have made the sequence between the failed draw and this call; its
    // sequence serves as well, so the caller goes on to draw from it.
    return rc == DB_SEQUENCE_EXISTS ? 0 : rc;
}

/* The ids of a value of a sequence of increment block, cut at the int32 maximum. */
uint32_t block_size(uint32_t value, int32_t block)
{
    // A value outside the id space stands for no ids, and runs_of leaves it out.
    if (value == 0 || value > DB_SEQUENCE_MAX)
        return 0;
    // Near the top a block is short: with a maximum of 2147483647, the value 2147483640 and a
    // block of 16 give 8 ids.
    return static_cast<uint32_t>(
        std::min<int64_t>(block, static_cast<int64_t>(DB_SEQUENCE_MAX) - value + 1));
}

/* The drawn values (ascending) as their runs of adjacent blocks. */
std::vector<DB_ROWID_RUN> runs_of(const std::vector<uint32_t>& values, int32_t block)
{
    // With a block of 16 the values 1, 17 and 49 give the runs (1, 32) and (49, 16). Values that
    // other sessions drew in between show up as such gaps.
    std::vector<DB_ROWID_RUN> runs;
    for (const uint32_t v : values) {
        const uint32_t n = block_size(v, block);
        if (n == 0)
            continue;
        if (!runs.empty() && static_cast<uint64_t>(runs.back().first) + runs.back().count == v)
            runs.back().count += n;
        else
            runs.push_back(DB_ROWID_RUN{v, n});
    }
    return runs;
}

/* {1,2,3}: a list of numbers as the text of an array value. */
template <class T> std::string array_text(const std::vector<T>& values)
{
    // Numbers need no quoting or escaping inside an array text, so T must be a numeric type. An
    // empty list gives {}.
    std::string text = "{";
    for (size_t k = 0; k < values.size(); ++k)
        text.append(k > 0 ? "," : "").append(std::to_string(values[k]));
    return text + "}";
}

// Added in 32 bits, first 4294967295 with count 2 would wrap to 0 and pass the upper bound, hence
// the wider sum.
bool holds_ids(const DB_ROWID_RUN& run)
{
    return run.count > 0 && run.first > 0 &&
           static_cast<uint64_t>(run.first) + run.count - 1 <=
               static_cast<uint64_t>(DB_SEQUENCE_MAX);
}

/* The fragments that hold ids, by registration and first id, adjacent ones of a registration
 * joined: a later take gets in one row what was given back in pieces. */
std::vector<DB_ROWID_FRAGMENT> joined(const std::vector<DB_ROWID_FRAGMENT>& fragments)
{
    // Fragments without ids are dropped silently here, whereas db_rowid_fragment_put reports them
    // as an invalid parameter.
    std::vector<DB_ROWID_FRAGMENT> sorted;
    for (const DB_ROWID_FRAGMENT& f : fragments)
        if (holds_ids(f.ids))
            sorted.push_back(f);
    // Joining looks at the previous entry alone, so neighbours must be sorted next to each other
    // first, within their registration.
    std::sort(
        sorted.begin(), sorted.end(), [](const DB_ROWID_FRAGMENT& a, const DB_ROWID_FRAGMENT& b) {
            return a.registration_id != b.registration_id ? a.registration_id < b.registration_id
                                                          : a.ids.first < b.ids.first;
        });
    std::vector<DB_ROWID_FRAGMENT> out;
    for (const DB_ROWID_FRAGMENT& f : sorted) {
        // For registration 7 the fragments (17, 16) and (1, 16) become (1, 32), while (33, 16) of
        // registration 8 stays apart although its ids would follow on. The joined count cannot
        // overflow, because its last id is that of a fragment holds_ids has accepted.
        if (!out.empty() && out.back().registration_id == f.registration_id &&
            uint64_t{out.back().ids.first} + out.back().ids.count == f.ids.first)
            out.back().ids.count += f.ids.count;
        else
            out.push_back(f);
    }
    return out;
}

} // namespace

/* ==== registry rows ==== */

int32_t db_rowid_increment_wanted(const REGISTRATION* registration)
{
    // A null registration gets the block increment as well.
    return registration != nullptr && (registration->object_flags & DB_REG_ROWID_ALLOCATION_ONE)
               ? 1
               : kRowIdBlock;
}

int db_registration_get_by_id(DB_CONTEXT* ctx, int32_t registration_id, REGISTRATION* out)
{
    if (ctx == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    // The test is also needed by query_registry, which takes id 0 as the sign to bind a table name
    // and an owner, and these are null here.
    if (registration_id == 0)
        return VX_TABLE_NOT_REGISTERED; /* no registration has id 0 */
    return db_guard([&] {
        return query_registry(ctx, "registration_id = :id", registration_id, nullptr, nullptr, out);
    });
}

int db_registration_get_by_name(DB_CONTEXT* ctx, const char* name, REGISTRATION* out)
{
    if (ctx == nullptr || name == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    char database[32] = {}, owner[32] = {}, table[160] = {};
    // The parser splits the name into its parts; the lookup then goes by table and owner, and the
    // database part takes no part in it.
    if (const int rc = DB_table_parse_name(ctx, name, database, owner, table); rc != 0)
        return rc;
    return db_guard([&] {
        return query_registry(ctx, "table_name = :table_name AND owner = :owner", 0, table, owner,
                              out);
    });
}

int db_registration_read_all(DB_CONTEXT* ctx, std::vector<REGISTRATION>* out)
{
    if (ctx == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    // The list is emptied before anything can fail, and again after a failed fetch, so a caller
    // never sees part of the registry as if it were the whole.
    out->clear();
    return db_guard([&]() -> int {
        const std::string text =
            kRegistrySelect + admin_table(ctx, "table_registry") + " ORDER BY registration_id";
        ScopedSda q(ctx, 0, 10);
        RegistryRow row;
        int rc = db_sda_prepare_stmt(q.get(), text.c_str());
        if (rc == 0)
            rc = define_row(q.get(), &row);
        if (rc != 0) {
            db_ctx_set_dbms_error(ctx, db_sda_oci_error(q.get()));
            return VX_DBMS_ERROR;
        }
        // The same row buffers are filled again by each fetch, so record_of must copy a row out
        // before the next one. An empty registry ends the loop at once and returns 0 with an empty
        // list.
        for (rc = db_sda_execute_stmt(q.get(), kFetchRows, DB_EXEC_DEFAULT); rc == 0;
             rc = db_sda_fetch(q.get(), kFetchRows))
            out->push_back(record_of(row));
        if (rc == DB_ORA_NO_DATA)
            return 0;
        out->clear();
        return read_failure(ctx, q.get(), text);
    });
}

/* ==== fragments ==== */

int DBS_rowid_fragments_table_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        // Storage settings are optional: a low score, an empty field or a clause that cannot be
        // built yields an empty text, and the table is then made without the clause instead of
        // failing. The leading blank separates the clause from the statement before it.
        auto clause = [&](const char* field, DbClausePosition kind) -> std::string {
            std::string built;
            if (storage == nullptr || storage->score < 100 || field[0] == '\0' ||
                db_storage_clause_build(field, kind, &built) != 0 || built.empty())
                return "";
            return " " + built;
        };
        std::string role;
        // The steps build on one another (schema, table, index, function, trigger, grant), and
        // each runs only while rc is still 0, so the first failure is the code returned.
        int rc = db_instance_prepare_schema(ctx);
        if (rc == 0)
            rc = db_instance_role_name(ctx, &role);
        const std::string t = admin_table(ctx, "rowid_fragments");
        const int32_t mode = db_commit_mode(ctx);
        if (rc == 0)
            rc = db_execute_immediate(
                ctx,
                ("CREATE TABLE " + t +
                 " (registration_id integer NOT NULL, first_id bigint NOT NULL, id_count "
                 "bigint NOT NULL)" +
                 (storage != nullptr ? clause(storage->b_storage, DB_CLAUSE_TABLE) : ""))
                    .c_str(),
                1, mode);
        // The index serves both readers: the take, which walks one registration in first-id order,
        // and the EXISTS probe of draw_blocks.
        if (rc == 0)
            rc = db_execute_immediate(
                ctx,
                ("CREATE INDEX rowid_fragments_ix ON " + t + " (registration_id, first_id)" +
                 (storage != nullptr ? clause(storage->b_index_user, DB_CLAUSE_INDEX) : ""))
                    .c_str(),
                1, mode);
        /* the notice of fragments written, sent at their commit */
        const std::string notice = admin_table(ctx, "rowid_fragments_notice");
        // The channel name is written into the function body here, so it must come from the same
        // function that db_rowid_fragments_listen uses; otherwise notices would go to a channel
        // nobody listens on.
        if (rc == 0)
            rc = db_execute_immediate(
                ctx,
                ("CREATE OR REPLACE FUNCTION " + notice +
                 "() RETURNS trigger LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS "
                 "$$BEGIN PERFORM pg_notify('" +
                 db_rowid_fragments_channel(ctx) + "', ''); RETURN NULL; END$$")
                    .c_str(),
                1, mode);
        // A statement-level trigger sends one notice for an insert of many fragments. Deletes do
        // not fire it, since taking fragments gives a listener nothing new to fetch.
        if (rc == 0)
            rc = db_execute_immediate(ctx,
                                      ("CREATE TRIGGER rowid_fragments_notice AFTER INSERT OR "
                                       "UPDATE ON " +
                                       t + " FOR EACH STATEMENT EXECUTE FUNCTION " + notice + "()")
                                          .c_str(),
                                      1, mode);
        // PostgreSQL asks for an UPDATE right on at least one column before it allows SELECT ...
        // FOR UPDATE, so the role needs the grant on id_count for the locking read in take_rows,
        // even though that statement changes no count.
        if (rc == 0)
            rc = db_execute_immediate(
                ctx,
                ("GRANT SELECT, INSERT, DELETE, UPDATE (id_count) ON " + t + " TO " + role).c_str(),
                1, mode);
        return rc;
    });
}

int db_rowid_fragment_put(DB_CONTEXT* ctx, int32_t registration_id, uint32_t first, uint32_t count)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    // Checked before the insert, since a stored row outside the id space would be refused by
    // stored_ids when it is taken.
    if (!holds_ids(DB_ROWID_RUN{first, count}))
        return VX_INVALID_PARAM_VALUE;
    return db_guard([&] {
        return shared_statement(ctx,
                                "INSERT INTO " + admin_table(ctx, "rowid_fragments") +
                                    " (registration_id, first_id, id_count) VALUES (:r, :f, :n)",
                                registration_id, first, count, true);
    });
}

int db_rowid_fragments_put(DB_CONTEXT* ctx, const std::vector<DB_ROWID_FRAGMENT>& fragments)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        // The three lists are filled together and so have equal length; unnest pairs them by
        // position, element k of each making row k.
        std::vector<int32_t> ids;
        std::vector<uint32_t> firsts, counts;
        for (const DB_ROWID_FRAGMENT& f : joined(fragments)) {
            ids.push_back(f.registration_id);
            firsts.push_back(f.ids.first);
            counts.push_back(f.ids.count);
        }
        // With nothing left to store no statement runs, so the insert trigger sends no notice
        // either.
        if (ids.empty())
            return 0;
        /* the lists go as bound array texts made of numbers only: one statement text for any
         * number of fragments */
        std::string texts[3] = {array_text(ids), array_text(firsts), array_text(counts)};
        const char* names[3] = {":r", ":f", ":n"};
        ScopedSharedSda q(ctx, 3, 0);
        if (q.rc != 0)
            return q.rc;
        int rc = db_sda_prepare_stmt(
            &q.sda, ("INSERT INTO " + admin_table(ctx, "rowid_fragments") +
                     " (registration_id, first_id, id_count) SELECT * FROM unnest(CAST(:r AS "
                     "integer[]), CAST(:f AS bigint[]), CAST(:n AS bigint[]))")
                        .c_str());
        // The binds point into texts, which therefore has to live until the execute is done. The
        // length includes the terminator.
        for (int32_t k = 0; rc == 0 && k < 3; ++k)
            rc = db_sda_bind_by_name(&q.sda, names[k], texts[k].data(),
                                     static_cast<int32_t>(texts[k].size() + 1), DB_ORA_STRING,
                                     nullptr, nullptr);
        if (rc == 0)
            rc = db_sda_execute_stmt(&q.sda, 1, DB_EXEC_DEFAULT);
        return rc == 0 ? 0 : shared_failure(ctx, &q.sda);
    });
}

int db_rowid_fragment_take(DB_CONTEXT* ctx, int32_t registration_id, uint32_t* first,
                           uint32_t* count)
{
    if (ctx == nullptr || first == nullptr || count == nullptr)
        return VX_INVALID_POINTER;
    *first = 0;
    *count = 0;
    // Unlike db_rowid_range_get, this hands out a row as stored, without cutting it to a minimum
    // id.
    return db_guard([&]() -> int {
        std::vector<StoredFragment> rows;
        // A refused row is already deleted when it is seen, so each turn leaves one row fewer and
        // the loop ends with a good row, -450 or an error. In the last two cases *first and *count
        // stay 0.
        for (;;) {
            if (const int rc = take_rows(ctx, registration_id, 1, &rows); rc != 0)
                return rc;
            if (stored_ids(rows.front(), registration_id)) {
                *first = static_cast<uint32_t>(rows.front().first);
                *count = static_cast<uint32_t>(rows.front().count);
                return 0;
            }
        }
    });
}

int db_rowid_fragments_drain(DB_CONTEXT* ctx, int32_t registration_id)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&] {
        return shared_statement(ctx,
                                "DELETE FROM " + admin_table(ctx, "rowid_fragments") +
                                    " WHERE registration_id = :r",
                                registration_id, 0, 0, false);
    });
}

std::string db_rowid_fragments_channel(const DB_CONTEXT* ctx)
{
    // pg_notify gets this name as a string and LISTEN as a bare identifier, which the server folds
    // to lower case; the two meet only when the name is lower case throughout.
    return std::string(ctx->admin_schema) + "_rowid_fragments";
}

int db_rowid_fragments_listen(DB_CONTEXT* ctx, int listen)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        /* the admin schema is a checked lower-case identifier */
        const std::string text =
            (listen != 0 ? "LISTEN " : "UNLISTEN ") + db_rowid_fragments_channel(ctx);
        DB_ORACLE_ERROR e{};
        const int rc = db_shared_execute(ctx, text.c_str(), &e);
        // A failure without a native code has no server error to record, so the context keeps what
        // it had.
        if (rc != 0 && e.native != 0)
            db_ctx_set_dbms_error(ctx, e);
        return rc;
    });
}

// Cuts the ids below the minimum off a fragment in place. With a minimum of 100, (90, 20) becomes
// (100, 10) and 1 is returned; (90, 10) ends at 99, so 0 is returned and the pair stays as it was.
int db_rowid_fragment_usable(int32_t minimum_id, uint32_t* first, uint32_t* count)
{
    const uint64_t end = static_cast<uint64_t>(*first) + *count; /* one past the last id */
    const uint64_t minimum = static_cast<uint64_t>(std::max(minimum_id, 1));
    if (*count == 0 || end <= minimum)
        return 0;
    if (*first < minimum) {
        *first = static_cast<uint32_t>(minimum);
        *count = static_cast<uint32_t>(end - minimum);
    }
    return 1;
}

/* ==== the row-id protocol ==== */

int db_rowid_range_get(DB_CONTEXT* ctx, const REGISTRATION* registration, uint32_t wanted,
                       int32_t block, int32_t min_blocks, DB_MAX_ROWID_READ max_rowid, void* data,
                       std::vector<DB_ROWID_RUN>* runs, int32_t* fragments_clear)
{
    if (ctx == nullptr || registration == nullptr || runs == nullptr)
        return VX_INVALID_POINTER;
    runs->clear();
    // A nonzero *fragments_clear on entry lets the call skip the probe; the caller must reset it
    // when new fragments may have been written, which is what the notices on the channel announce.
    const bool known_clear = fragments_clear != nullptr && *fragments_clear != 0;
    bool drew_clear = false; /* the request ended in a draw that found no fragment waiting */
    if (block < 1)
        return VX_INVALID_PARAM_VALUE;
    const int rc = db_guard([&]() -> int {
        const int32_t id = registration->registration_id;
        // Rounded up to whole blocks: 40 ids in blocks of 16 are (40 + 15) / 16 = 3 blocks, and a
        // min_blocks of 4 raises that to 4. The minimum does not apply to 0, which has to stay 0
        // to mean that nothing is drawn.
        uint64_t blocks = (static_cast<uint64_t>(wanted) + block - 1) / block;
        if (blocks > 0)
            blocks = std::max<uint64_t>(blocks, static_cast<uint64_t>(std::max(min_blocks, 1)));
        if (blocks > static_cast<uint64_t>(INT32_MAX))
            return VX_INVALID_PARAM_VALUE;
        /* as many fragments as blocks would be drawn, one with nothing to draw */
        const int32_t limit = static_cast<int32_t>(std::clamp<uint64_t>(blocks, 1, kTakeMax));
        std::vector<StoredFragment> rows;
        /* one take: 0 with the usable runs (none when every row was refused or below the
         * minimum id), -450 when no fragment was free */
        auto take = [&]() -> int {
            // A row whose ids all lie below the minimum id is deleted and not put back, since the
            // registration may no longer use those ids.
            const int rc = take_rows(ctx, id, limit, &rows);
            if (rc == 0)
                usable_runs(registration, rows, runs);
            return rc;
        };
        /* fragments alone (0 with none left) */
        auto fragments_only = [&]() -> int {
            // Goes round again when rows were taken but none was usable; every turn has removed
            // rows, so this comes to an end once the registration has no free ones.
            for (;;) {
                const int rc = take();
                if (rc == DB_FRAGMENTS_EMPTY)
                    return 0;
                if (rc != 0 || !runs->empty())
                    return rc;
            }
        };
        if (blocks == 0)
            return fragments_only(); /* nothing to draw */
        std::string name;
        int rc = db_rowid_sequence_name(ctx, registration, &name);
        if (rc != 0)
            return rc;
        // made allows one attempt to create the sequence: if a draw still finds it missing
        // afterwards, that code goes to the caller and the loop does not spin.
        bool made = false, probe = !known_clear;
        for (;;) {
            Draw draw;
            rc = draw_blocks(ctx, id, name, static_cast<int32_t>(blocks), probe, &draw);
            if (rc == DB_SEQUENCE_MISSING && !made) {
                /* the fragments come first, also while the sequence is missing */
                made = true;
                rc = fragments_only();
                if (rc != 0 || !runs->empty())
                    return rc;
                rc = create_rowid_sequence(ctx, registration, name, max_rowid, data);
                if (rc == 0)
                    continue;
            }
            if (rc != 0)
                return rc;
            // The probe and the draw ran as one statement, so no fragment waiting means the values
            // of this draw are already ours and have to be returned.
            if (!draw.fragments_wait) {
                *runs = runs_of(draw.values, block);
                /* not after a race for rows that others took: a take that failed left them */
                drew_clear = probe || known_clear;
                return 0;
            }
            // Nothing was drawn in this turn, so no sequence values are lost by turning to the
            // fragments now.
            rc = take();
            if (rc == DB_FRAGMENTS_EMPTY) {
                /* every fragment the probe saw is another session's now: draw, as a take that
                 * finds none free does */
                probe = false;
                continue;
            }
            if (rc != 0 || !runs->empty())
                return rc;
            /* every row taken was refused or below the minimum id: look again */
        }
    });
    // A failure returns no runs.
    if (rc != 0)
        runs->clear();
    // Set to 1 only after a draw that found, or was told, that no fragment waits. Runs that came
    // from fragments leave it 0, as more may be stored, and so does a draw made after losing a
    // race for them.
    if (fragments_clear != nullptr)
        *fragments_clear = rc == 0 && drew_clear ? 1 : 0;
    return rc;
}

int db_rowid_sequence_skip_to_minimum(DB_CONTEXT* ctx, const REGISTRATION* registration)
{
    if (ctx == nullptr || registration == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        std::string name;
        int rc = db_rowid_sequence_name(ctx, registration, &name);
        int32_t increment = 0;
        if (rc == 0)
            rc = db_sequence_get_increment(ctx, name.c_str(), &increment);
        if (rc != 0)
            return rc;
        // The increment is read from the sequence and not from the registration, because the two
        // may differ until db_rowid_sequence_set_increment has run. The block arithmetic below
        // needs it to be positive.
        if (increment < 1)
            return VX_INVALID_PARAM_VALUE;
        // For a minimum of 100 and an increment of 16 the sequence is raised to 100 - 16 + 1 = 85,
        // whose block 85 to 100 is the lowest one that can contain 100. A minimum not above the
        // increment gives 1.
        const uint32_t minimum = static_cast<uint32_t>(std::max(registration->minimum_id, 1));
        /* the block that holds the minimum id begins at most increment - 1 below it */
        rc = db_sequence_raise(ctx, name.c_str(),
                               minimum > static_cast<uint32_t>(increment) ? minimum - increment + 1
                                                                          : 1);
        uint32_t v = 0;
        // Draws until a block reaches the minimum id; blocks wholly below it are passed over, as
        // none of their ids may be used.
        while (rc == 0) {
            rc = db_sequence_get_nextval(ctx, name.c_str(), &v);
            if (rc == 0 && static_cast<uint64_t>(v) + increment - 1 >= minimum)
                break;
        }
        if (rc != 0)
            return rc;
        // The last draw took a whole block out of the sequence, so its usable rest is kept as a
        // fragment. If v is 97 with increment 16 and minimum 100, from is 100 and n is 16 - 3 =
        // 13, the ids 100 to 112. A sequence already past the minimum gives back the whole block
        // it just drew.
        const uint32_t from = std::max(v, minimum);
        const uint32_t n = block_size(v, increment) - (from - v);
        return n == 0 ? 0 : db_rowid_fragment_put(ctx, registration->registration_id, from, n);
    });
}

int db_rowid_sequence_set_increment(DB_CONTEXT* ctx, const REGISTRATION* registration)
{
    if (ctx == nullptr || registration == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        std::string name;
        int rc = db_rowid_sequence_name(ctx, registration, &name);
        if (rc != 0)
            return rc;
        const int32_t wanted = db_rowid_increment_wanted(registration);
        int32_t current = 0;
        rc = db_sequence_get_increment(ctx, name.c_str(), &current);
        // Nothing is drawn or changed when the sequence already counts as wanted, so repeated
        // calls use up no ids.
        if (rc != 0 || current == wanted)
            return rc;
        uint32_t v = 0;
        // Needed just for the change from blocks to single ids. A value of 33 drawn at increment
        // 16 stands for 33 to 48; counting on by one would next give 34, which is part of that
        // block.
        if (wanted == 1 && current > 1) {
            /* the block the sequence stands in goes to the fragments, so that no id of it
             * is handed out twice once the sequence counts by one */
            rc = db_sequence_get_nextval(ctx, name.c_str(), &v);
            if (rc != 0)
                return rc;
            db_rowid_fragment_put(ctx, registration->registration_id, v, block_size(v, current));
        }
        rc = db_sequence_set_increment(ctx, name.c_str(), wanted);
        // In the same example the sequence is raised to 33 + 16 = 49, the first id after the
        // block. The raise comes after the change of increment, and it is left out when the block
        // reaches the end of the id space, where no such id exists.
        if (rc == 0 && wanted == 1 && current > 1 &&
            static_cast<uint64_t>(v) + current <= DB_SEQUENCE_MAX)
            rc = db_sequence_raise(ctx, name.c_str(), v + static_cast<uint32_t>(current));
        return rc;
    });
}
