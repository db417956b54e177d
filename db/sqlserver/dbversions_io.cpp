/*
 * db/sqlserver/dbversions_io.cpp
 *    Versions: rows of the versions table read by name, by id and by scan, inserted directly
 *    or through the insert procedure, moved between states, deleted, renamed and updated; the
 *    helpers the state modules share; the obsolete entry points.
 *
 * INTERFACE ROUTINES
 *    See dbversions_io.h (versions, obsolete entry points, db_versions_scans_release).
 *
 * NOTES
 *    The procedures change_state and rename report the rows they changed as an OUT value: a
 *    function call answers one row whatever it changed, so the row count of the call itself
 *    says nothing. A rename and the rename of its children's parent name commit together; when
 *    the second fails, both are rolled back (unless held: then the holder rolls back).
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
#include "db/sqlserver/dbinit.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbtrans_io.h"
#include "db/sqlserver/dbversions_io_int.h"
#include "vx_codes.h"

/* ---- what the state and version modules share ---- */

DB_STATE_SCAN::~DB_STATE_SCAN()
{
    // Frees both lineage buffers, so deleting the scan record in db_versions_scans_release leaves
    // none behind.
    free_old_lineage();
    free_current_lineage();
}

void DB_STATE_SCAN::free_old_lineage()
{
    // The buffer is released with free, so it has to come from malloc or realloc. Pointer and
    // capacity are reset together: a second call is harmless, and no later use can take the old
    // capacity for memory that is gone.
    std::free(old_lineage);
    old_lineage = nullptr;
    old_lineage_capacity = 0;
}

void DB_STATE_SCAN::free_current_lineage()
{
    // No capacity is reset here, unlike for the old lineage. The null pointer makes a repeated
    // call harmless.
    std::free(current_lineage);
    current_lineage = nullptr;
}

namespace dbversions {

// Gives a timestamp without time zone in UTC, which read_utc_time can turn back without knowing
// the session's zone. now() is the start of the transaction, so rows inserted in one transaction
// carry the same time.
const char* const kNowUtc = "now() AT TIME ZONE 'UTC'";

// One record per context, made at first use and kept until db_versions_scans_release. Returns null
// when memory runs out, as the allocation does not throw.
DB_STATE_SCAN* state_scan(DB_CONTEXT* ctx)
{
    if (ctx->state_scan == nullptr)
        ctx->state_scan = new (std::nothrow) DB_STATE_SCAN();
    return ctx->state_scan;
}

// Returns null exactly when it has set *rc. On success *rc is not written, so the caller must
// start it at 0. Mode 3 needs no output record and may pass null for out.
DB_STATE_SCAN* scan_record(DB_CONTEXT* ctx, int32_t mode, const STATE* out, int* rc)
{
    DB_STATE_SCAN* scan = nullptr;
    if (ctx == nullptr || (out == nullptr && mode != 3))
        *rc = VX_INVALID_POINTER;
    else if ((scan = state_scan(ctx)) == nullptr)
        *rc = VX_OUT_OF_SVMEM;
    return scan;
}

void read_text(DbCursor* c, int32_t column, char* field, size_t size)
{
    // The column is read into a buffer larger than any of these texts and then cut to the size of
    // the field, so the field always ends with a terminator. A null column becomes an empty text.
    char scratch[1024] = ""; /* the texts of states and versions are at most 64 characters */
    int32_t ind = DBSTATUS_S_OK;
    c->m_GetString(column, &ind, scratch);
    std::snprintf(field, size, "%s", ind == DBSTATUS_S_OK ? scratch : "");
}

int32_t read_int(DbCursor* c, int32_t column, int32_t when_null)
{
    // Preset, so when_null is the result whenever m_GetInt stores nothing.
    int32_t value = when_null;
    c->m_GetInt(column, nullptr, &value);
    return value;
}

uint32_t read_utc_time(DbCursor* c, int32_t column)
{
    DBTIMESTAMP ts{};
    int32_t ind = DBSTATUS_S_OK;
    c->m_GetDate(column, &ind, &ts);
    // A null time is reported as 0.
    if (ind != DBSTATUS_S_OK)
        return 0;
    struct tm tm {};
    db_timestamp_to_tm(&ts, &tm);
    tm.tm_isdst = 0;
    // timegm takes the fields as UTC, where mktime would shift them by the local zone. A time
    // before 1970 is negative and becomes 0; a plain cast would turn -1 into 4294967295.
    const time_t t = timegm(&tm);
    return t < 0 ? 0 : static_cast<uint32_t>(t);
}

// The opposite of read_utc_time: seconds since 1970 become a timestamp in UTC, whatever the
// process's time zone.
DBTIMESTAMP utc_timestamp(uint32_t seconds)
{
    const time_t t = static_cast<time_t>(seconds);
    struct tm tm {};
    gmtime_r(&t, &tm);
    DBTIMESTAMP ts{};
    db_tm_to_timestamp(&tm, &ts);
    return ts;
}

// The query must select state id, owner, creation time and closing time in this order, because the
// columns are read by position. The lineage fields of out are not touched.
void read_state_columns(DbCursor* c, STATE* out)
{
    // Four bytes are the three letters and their terminator.
    std::memcpy(out->tag, "StA", 4);
    out->state_id = read_int(c, 1);
    read_text(c, 2, out->owner, sizeof out->owner);
    out->creation_time = read_utc_time(c, 3);
    out->closing_time = read_utc_time(c, 4);
}

// Writes the packed form that lineage_of reads: first the byte length of the ids, then the ids,
// each as a varLONG. *length counts ids, not bytes. For ids 0, 5, 9 and state 9 the ids 0 and 5
// are packed and *length is 2. The buffer comes from malloc and passes to the caller; on failure
// neither output is set.
int encode_lineage(const std::vector<int32_t>& ids, int32_t state_id, uint8_t** lineage,
                   int32_t* length)
{
    std::vector<int32_t> ancestors;
    ancestors.reserve(ids.size());
    for (int32_t id : ids) {
        // A state's own id is not part of its stored lineage, so it is left out wherever it stands
        // in ids.
        if (id != state_id)
            ancestors.push_back(id);
    }
    const auto n = static_cast<int32_t>(ancestors.size());
    const int32_t bytes = VXS_size_varLONG_array(ancestors.data(), n);
    // The length prefix is itself a varLONG, so its size depends on the value of bytes and must be
    // worked out before the buffer is allocated.
    const int32_t head = VXS_size_varLONG_array(&bytes, 1);
    auto* buffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(head + bytes)));
    if (buffer == nullptr)
        return VX_OUT_OF_SVMEM;
    unsigned char* at = VXS_encode_varLONG(bytes, buffer);
    for (int32_t id : ancestors)
        at = VXS_encode_varLONG(id, at);
    *lineage = buffer;
    *length = n;
    return 0;
}

bool lineage_of(const STATE& state, std::vector<int32_t>* ids)
{
    ids->clear();
    // A length of 0 is a valid, empty lineage, and the pointer may then be null. With a length
    // above 0 a null pointer is refused.
    if (state.lineage_length == 0)
        return true;
    if (state.lineage == nullptr || state.lineage_length < 0)
        return false;
    // The prefix gives the size of the packed ids. It is decoded first to learn how many bytes
    // belong to the lineage, because STATE carries only the number of ids.
    int32_t bytes = 0;
    const unsigned char* after = VXS_decode_varLONG(state.lineage, &bytes);
    if (after == nullptr || bytes < 0)
        return false;
    // The decoder gets the whole buffer from its start, so the size passed is that of the prefix
    // plus that of the ids.
    const size_t head = static_cast<size_t>(after - state.lineage);
    return db_decode_old_lineage(state.lineage, head + static_cast<size_t>(bytes),
                                 state.lineage_length, ids) == 0;
}

bool field_text(const char* field, size_t size, std::string* out)
{
    // A field with no terminator within its size is refused rather than read past its end. With a
    // size of 4, "abc" is taken and "abcd" is not; *out is then left unchanged.
    const size_t n = strnlen(field, size);
    if (n == size)
        return false;
    out->assign(field, n);
    return true;
}

// While commits are held the change stays in the open transaction, and 0 tells the caller that its
// own part succeeded.
int commit_unless_held(DB_CONTEXT* ctx)
{
    return db_commits_held(ctx) ? 0 : db_commit(ctx);
}

void rollback_unless_held(DB_CONTEXT* ctx)
{
    // A holder decides about the whole transaction; rolling back here would also undo the steps it
    // made before this one.
    if (db_commits_held(ctx) || ctx->commits_held)
        return;
    // The caller is about to return the code of the first failure, so the error record that
    // belongs to it must outlive the rollback.
    const VX_ERROR kept = ctx->error;
    db_rollback(ctx);
    ctx->error = kept;
}

int obsolete(const char* name)
{
    // Only prints and fails; no context is used, so no error record is written.
    std::fprintf(stderr, "Obsolete function %s() called!", name);
    return VX_OPERATION_FAILED;
}

}  // namespace dbversions

using namespace dbversions;

/* ---- versions ---- */

namespace {

// read_version reads these ten columns by position, so a change of order has to be made in both
// places. The text ends after FROM for the table name to follow.
const char kVersionColumns[] =
    "SELECT name,owner,version_id,status,state_id,description,parent_name,parent_owner,"
    "parent_version_id,creation_time FROM ";

const DB_PARAM_TYPE kIdParam[] = {{VX_INTEGER_TYPE, 0}};
// Owner first, then name: the order of the two placeholders in a condition passed to
// db_version_get_where by name.
const DB_PARAM_TYPE kOwnerNameParams[] = {{VX_STRING_TYPE, static_cast<int32_t>(kOwnerBytes)},
                                          {VX_STRING_TYPE, static_cast<int32_t>(kNameBytes)}};

void read_version(DbCursor* c, VERSION* out)
{
    // Clears the whole record first, so no bytes of a former version remain behind shorter texts.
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
    out->creation_time = read_utc_time(c, 10);
}

std::string procedure_name(DB_CONTEXT* ctx, const char* name)
{
    char buffer[DB_NAME_TEXT_SIZE];
    db_admin_object_name(ctx, name, 1, buffer);
    return buffer;
}

std::string versions_table(DB_CONTEXT* ctx)
{
    char table[DB_NAME_TEXT_SIZE];
    db_versions_table_name(ctx, table);
    return table;
}

/* The owner as stored: upper-cased unless the server compares names with case. */
std::string stored_owner(DB_CONTEXT* ctx, const std::string& owner)
{
    // db_upper_name works in place, hence the local copy. It is cut to kOwnerBytes - 1 characters,
    // which version_key already guarantees for its callers.
    char upper[kOwnerBytes];
    std::snprintf(upper, sizeof upper, "%s", owner.c_str());
    db_upper_name(ctx, upper, sizeof upper);
    return upper;
}

/* owner and name as the versions table can hold them: false (no such version) when longer. */
bool version_key(const char* owner, const char* name, std::string* o, std::string* n)
{
    return field_text(owner, kOwnerBytes, o) && field_text(name, kNameBytes, n);
}

/* The parameters of the insert procedure in its order, the creation time left to the server. */
int bind_version_values(DbCursor* c, const VERSION& v, const std::string& name,
                        const std::string& owner, int32_t make_unique)
{
    // Ten values in the order of the types array in DB_sp_versions_def_insert. The creation time
    // is no parameter: it stands as an expression in the call text between the ninth and the
    // tenth. make_unique is passed as 1 for yes and 2 for no.
    return DbParamSetter(*c)
        .s(name.c_str())
        .s(owner.c_str())
        .i(v.version_id)
        .i(static_cast<int32_t>(v.status))
        .i(v.state_id)
        .s(v.description)
        .s_or_null(v.parent_name)
        .s_or_null(v.parent_owner)
        .i_or_null(v.parent_version_id)
        .i(make_unique ? 1 : 2)
        .result();
}

void print_version_values(const char* name, const VERSION& v)
{
    db_debug("version_name   = \"%s\"\nowner          = \"%s\"\nstatus         = %x\n"
             "state_id       = %d\ndescription =  = \"%s\"\n",
             name, v.owner, v.status, v.state_id, v.description);
}

/* The direct insert's name of attempt n (1 to 256): a two-character suffix. */
std::string unique_version_name(const std::string& name, int n)
{
    // Gives 256 different suffixes. 1 to 99 are decimal: 7 gives "07". 100 to 159 are the pairs of
    // a digit and a letter: 100 gives 10, "0a"; 106 gives 16 + 10 = 26, "1a"; 159 gives 144 + 5 +
    // 10 = 159, "9f". 160 to 255 are plain hex from "a0" to "ff", and 256 takes "00", the one pair
    // left.
    char suffix[16];
    if (n <= 99)
        std::snprintf(suffix, sizeof suffix, "%02d", n);
    else if (n <= 159)
        std::snprintf(suffix, sizeof suffix, "%02x", ((n - 100) / 6) * 16 + (n - 100) % 6 + 10);
    else if (n <= 255)
        std::snprintf(suffix, sizeof suffix, "%02x", n);
    else
        std::snprintf(suffix, sizeof suffix, "00");
    return name + suffix;
}

// Optional texts are stored as null rather than empty. The pointer belongs to s, so s must live
// until the query has run.
const char* null_if_empty(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }

/* The stored name of the version inserted under version_id. */
int read_stored_name(DB_CONTEXT* ctx, int32_t version_id, char* name)
{
    // Used after an insert with make_unique, where the procedure may have stored another name than
    // the one asked for. Up to kNameBytes + 1 bytes are written to name.
    DbCursor c;
    int rc = c.m_Open(ctx, nullptr, DB_CURSOR_DEFAULT_SERVER);
    if (rc == 0)
        rc = c.m_ParseWithParams(ctx, nullptr,
                                 ("SELECT name FROM " + versions_table(ctx) +
                                  " WHERE version_id = ?")
                                     .c_str(),
                                 1, kIdParam, 1);
    if (rc == 0)
        rc = c.m_SetInt(1, DBSTATUS_S_OK, version_id);
    if (rc == 0)
        rc = c.m_ExecuteOne();
    if (rc == 0)
        read_text(&c, 1, name, kNameBytes + 1);
    c.m_Close();
    // End of data on the first fetch means that no row has this id.
    return rc == VX_STREAM_FINISHED ? VX_VERSION_NOT_FOUND : rc;
}

void close_version_scan(DB_VERSION_SCAN* scan)
{
    // The record itself is kept for the next scan; only the cursor and the open mark are set back.
    scan->cursor.m_Reset();
    scan->open = false;
}

}  // namespace

// A non-null owner selects the search by owner and name, with two bound values; otherwise
// version_id is the single one. The placeholders in condition have to match that choice. out is
// written only when a row was found.
int db_version_get_where(DB_CONTEXT* ctx, const char* condition, int32_t version_id,
                         const char* owner, const char* name, VERSION* out)
{
    return db_guard([&]() -> int {
        // Only the condition's text goes into the statement; the values to search for are bound
        // below.
        const std::string sql = kVersionColumns + versions_table(ctx) + " WHERE " +
                                db_tonative_copy(ctx, condition, 1);
        const bool by_name = owner != nullptr;
        DbCursor c;
        int rc = c.m_Open(ctx, nullptr, DB_CURSOR_DEFAULT_SERVER);
        if (rc == 0)
            rc = c.m_ParseWithParams(ctx, nullptr, sql.c_str(), by_name ? 2 : 1,
                                     by_name ? kOwnerNameParams : kIdParam, 1);
        c.m_ReadsOnly();
        if (rc == 0 && by_name)
            rc = DbParamSetter(c).s(owner).s(name).result();
        else if (rc == 0)
            rc = c.m_SetInt(1, DBSTATUS_S_OK, version_id);
        if (rc == 0)
            rc = c.m_ExecuteOne();
        if (rc == 0)
            read_version(&c, out);
        c.m_Close();
        return rc == VX_STREAM_FINISHED ? VX_VERSION_NOT_FOUND : rc;
    });
}

int DB_version_get_by_name(DB_CONTEXT* ctx, const char* owner, const char* name, VERSION* out)
{
    if (ctx == nullptr || owner == nullptr || name == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    db_prepare_lookup(ctx);
    std::string o, n;
    // A name that does not fit the table's columns cannot be stored there, so the answer is given
    // without a query.
    if (!version_key(owner, name, &o, &n))
        return VX_VERSION_NOT_FOUND;
    return db_guard([&]() -> int {
        // The owner is folded on the table's side and by stored_owner on the caller's, while the
        // name is compared exactly as given.
        return db_version_get_where(ctx, "upper(owner) = ? AND name = ?", 0,
                                    stored_owner(ctx, o).c_str(), n.c_str(), out);
    });
}

int DB_version_get_by_id(DB_CONTEXT* ctx, int32_t version_id, VERSION* out)
{
    if (ctx == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    // The null owner makes db_version_get_where search by id.
    return db_version_get_where(ctx, "version_id = ?", version_id, nullptr, nullptr, out);
}

// Mode 1 opens the scan and returns the first row, mode 3 closes it, and every other mode fetches
// the next row. There is one scan per context, so a new mode 1 ends the scan before it.
int DB_version_scan(DB_CONTEXT* ctx, int32_t mode, const char* condition, VERSION* out)
{
    if (ctx == nullptr || (out == nullptr && mode != 3))
        return VX_INVALID_POINTER;
    if (ctx->version_scan == nullptr)
        ctx->version_scan = new (std::nothrow) DB_VERSION_SCAN();
    DB_VERSION_SCAN* scan = ctx->version_scan;
    if (scan == nullptr)
        return VX_OUT_OF_SVMEM;
    // Closing is allowed at any time: with no open scan it does nothing and returns 0.
    if (mode == 3) {
        if (scan->open)
            close_version_scan(scan);
        return 0;
    }
    return db_guard([&]() -> int {
        int rc = 0;
        if (mode == 1) {
            if (scan->open)
                close_version_scan(scan);
            std::string sql = kVersionColumns + versions_table(ctx);
            // A null or empty condition reads the whole table. The condition becomes part of the
            // statement and has no bound values.
            if (condition != nullptr && condition[0] != '\0')
                sql += std::string(" WHERE ") + db_tonative_copy(ctx, condition, 1);
            rc = scan->cursor.m_ParseExecuteArray(ctx, nullptr, sql.c_str(), DB_CURSOR_DEFAULT,
                                                  kScanBatch);
            // scan->open is still false here, so a fetch after a failed start gets
            // VX_OUT_OF_CONTEXT instead of using a reset cursor.
            if (rc != 0) {
                scan->cursor.m_Reset();
                return rc;
            }
            scan->open = true;
        } else {
            if (!scan->open)
                return VX_OUT_OF_CONTEXT;
            rc = scan->cursor.m_Fetch();
            if (rc != 0) {
                scan->cursor.m_Reset(); /* open until mode 3: -4 again */
                return rc;
            }
        }
        // Both branches arrive here with the cursor on a row: the first one after mode 1, the next
        // one after a fetch.
        read_version(&scan->cursor, out);
        return 0;
    });
}

// Tries the name as given and, with make_unique, up to 256 suffixed ones. name receives the
// candidate before each attempt, so it also shows the last one tried after a failure. It needs
// room for kNameBytes + 3 bytes.
int DB_versions_def_insert(DB_CONTEXT* ctx, const VERSION* version, int32_t make_unique,
                           char* name)
{
    if (ctx == nullptr || version == nullptr || name == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        // All text fields are checked for a terminator and copied before anything is sent; from
        // here on the strings are used and not the raw arrays.
        std::string base, owner, desc, parent, parent_owner;
        if (!field_text(version->name, sizeof version->name, &base) ||
            !field_text(version->owner, sizeof version->owner, &owner) ||
            !field_text(version->description, sizeof version->description, &desc) ||
            !field_text(version->parent_name, sizeof version->parent_name, &parent) ||
            !field_text(version->parent_owner, sizeof version->parent_owner, &parent_owner))
            return VX_INVALID_PARAM_VALUE;
        // The numbers travel as text parameters. They are named strings because the list below
        // holds only pointers to their characters.
        const std::string id = std::to_string(version->version_id),
                          status = std::to_string(version->status),
                          state = std::to_string(version->state_id),
                          parent_id = std::to_string(version->parent_version_id);
        const std::string sql = "INSERT INTO " + versions_table(ctx) +
                                " (name, owner, version_id, status, state_id, description, "
                                "parent_name, parent_owner, parent_version_id, creation_time) "
                                "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, " +
                                kNowUtc + ")";
        // Attempt 0 is the unchanged name, 1 to 256 take the suffixes of unique_version_name: 257
        // tries at most.
        for (int attempt = 0; attempt <= 256; ++attempt) {
            const std::string candidate =
                attempt == 0 ? base : unique_version_name(base, attempt);
            std::snprintf(name, kNameBytes + 3, "%s", candidate.c_str());
            // The order must follow the column list of sql. A parent id of 0 stands for no parent
            // and is stored as null, like the empty texts.
            const int rc = db_query_params(
                ctx, sql, nullptr,
                {candidate.c_str(), owner.c_str(), id.c_str(), status.c_str(), state.c_str(),
                 null_if_empty(desc), null_if_empty(parent), null_if_empty(parent_owner),
                 version->parent_version_id != 0 ? parent_id.c_str() : nullptr},
                true);
            if (rc == 0)
                return commit_unless_held(ctx);
            // Another name helps only when the stored one collides, which the error record shows
            // as 2627. Every other failure, and a collision without make_unique, is returned at
            // once.
            if (!make_unique || DB_instance_get_xerr(ctx).ext_error != 2627) {
                db_debug("DB_version_def_insert() Exec error.\n");
                print_version_values(candidate.c_str(), *version);
                return rc;
            }
            // The collision is expected here, so its record is removed; otherwise a later
            // successful attempt would leave an error behind.
            db_ctx_clear_error(ctx);
        }
        return VX_VERSION_EXISTS;
    });
}

int DB_sp_versions_def_insert(DB_CONTEXT* ctx, const VERSION* version, int32_t make_unique,
                              char* name)
{
    if (ctx == nullptr || version == nullptr || name == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        // owner and n are used later. text only receives the three other fields to check their
        // terminators, as bind_version_values reads them straight from the record.
        std::string owner, n, text;
        if (!version_key(version->owner, version->name, &owner, &n) ||
            !field_text(version->description, sizeof version->description, &text) ||
            !field_text(version->parent_name, sizeof version->parent_name, &text) ||
            !field_text(version->parent_owner, sizeof version->parent_owner, &text))
            return VX_INVALID_PARAM_VALUE;
        // Name, owner, version id, status, state id, description, parent name, parent owner,
        // parent version id and the make_unique code, as bind_version_values sets them.
        static const DB_PARAM_TYPE types[] = {
            {VX_STRING_TYPE, 64}, {VX_STRING_TYPE, 32}, {VX_INTEGER_TYPE, 0},
            {VX_INTEGER_TYPE, 0}, {VX_INTEGER_TYPE, 0}, {VX_STRING_TYPE, 64},
            {VX_STRING_TYPE, 64}, {VX_STRING_TYPE, 32}, {VX_INTEGER_TYPE, 0},
            {VX_INTEGER_TYPE, 0}};
        // The first placeholder is the return status and is not counted among the ten parameters.
        const std::string sql = "{ ? = call " + procedure_name(ctx, "ZYL_versions_def_insert") +
                                " (?, ?, ?, ?, ?, ?, ?, ?, ?, " + kNowUtc + ", ?) }";
        DbCursor c;
        int rc = c.m_Open(ctx, nullptr, DB_CURSOR_DEFAULT_SERVER);
        if (rc == 0)
            rc = c.m_ParseCallWithStatus(ctx, nullptr, sql.c_str(), 10, types, 1);
        if (rc != 0) {
            db_debug("DB_sp_versions_def_insert open error.\n");
            return rc;
        }
        rc = bind_version_values(&c, *version, n, owner, make_unique);
        if (rc == 0)
            rc = c.m_ExecuteOne();
        if (rc != 0) {
            db_debug("DB_sp_version_def_insert() Exec error.\n");
            print_version_values(n.c_str(), *version);
            return rc;
        }
        int32_t ind = DBSTATUS_S_OK, status = 0;
        c.m_GetReturnStatus(&ind, &status);
        // The status has been read, so the cursor can go before read_stored_name opens its own.
        c.m_Close();
        if (ind != DBSTATUS_S_OK)
            return VX_DBMS_ERROR;
        // The procedure reports a failure as a positive number above 50000, which is turned into a
        // negative code: 50177 gives 50000 - 50177 = -177.
        if (status != 0)
            return 50000 - status; /* 50177: the name is taken */
        // With make_unique the procedure picks the final name, so it has to be read back by id.
        // Without it the name asked for is the one stored.
        if (make_unique)
            rc = read_stored_name(ctx, version->version_id, name);
        else
            std::snprintf(name, kNameBytes + 1, "%s", n.c_str());
        // When the name cannot be read back, the insert is not committed here and the open
        // transaction still contains it.
        return rc != 0 ? rc : commit_unless_held(ctx);
    });
}

// The call carries the state the caller believes the version to be in beside the new one, so a
// version moved by someone else in the meantime can be told apart from a successful move.
int DB_sp_versions_def_change_state(DB_CONTEXT* ctx, const VERSION* version, int32_t new_state)
{
    if (ctx == nullptr || version == nullptr)
        return VX_INVALID_POINTER;
    db_prepare_lookup(ctx);
    std::string owner, name;
    if (!version_key(version->owner, version->name, &owner, &name))
        return VX_VERSION_NOT_FOUND;
    return db_guard([&]() -> int {
        static const DB_PARAM_TYPE types[] = {{VX_INTEGER_TYPE, 0},
                                              {VX_STRING_TYPE, 64},
                                              {VX_STRING_TYPE, 32},
                                              {VX_INTEGER_TYPE, 0}};
        const std::string sql =
            "{ call " + procedure_name(ctx, "ZYL_versions_def_change_state") + " (?, ?, ?, ?) }";
        DbCursor c;
        int rc = c.m_Open(ctx, nullptr, DB_CURSOR_DEFAULT_SERVER);
        if (rc == 0)
            rc = c.m_ParseWithParams(ctx, nullptr, sql.c_str(), 4, types, 1);
        // New state, name, owner, expected state: the order of the types array above.
        if (rc == 0)
            rc = DbParamSetter(c)
                     .i(new_state)
                     .s(name.c_str())
                     .s(owner.c_str())
                     .i(version->state_id)
                     .result();
        if (rc == 0)
            rc = c.m_ExecuteOne();
        if (rc != 0) {
            db_debug("DB_sp_versions_def_change_state() Exec error (%d).\n", rc);
            return rc;
        }
        // The number of rows moved comes back as the first column of the answer row. It is read
        // before the cursor is closed.
        const int32_t moved = read_int(&c, 1);
        c.m_Close();
        if (moved > 0)
            return commit_unless_held(ctx);
        // Nothing was moved, which has two possible reasons. If the version can still be found, it
        // is in another state than expected; if not, it does not exist.
        VERSION now{};
        return DB_version_get_by_name(ctx, owner.c_str(), name.c_str(), &now) == 0
                   ? VX_STATE_CHANGED
                   : VX_VERSION_NOT_FOUND;
    });
}

namespace {

/* Versions that name (owner, name) as their parent (owner as stored). */
int count_children(DB_CONTEXT* ctx, const std::string& owner, const std::string& name,
                   int32_t* count)
{
    // owner has to be in the form of stored_owner, because it is compared with
    // upper(parent_owner). The cast to integer is there because count(*) is a bigint, while
    // read_int reads an int32_t.
    static const DB_PARAM_TYPE types[] = {{VX_STRING_TYPE, 64}, {VX_STRING_TYPE, 32}};
    *count = 0;
    DbCursor c;
    int rc = c.m_Open(ctx, nullptr, DB_CURSOR_DEFAULT_SERVER);
    if (rc == 0)
        rc = c.m_ParseWithParams(ctx, nullptr,
                                 ("SELECT CAST(count(*) AS integer) FROM " + versions_table(ctx) +
                                  " WHERE parent_name = ? AND upper(parent_owner) = ?")
                                     .c_str(),
                                 2, types, 1);
    c.m_ReadsOnly();
    if (rc == 0)
        rc = DbParamSetter(c).s(name.c_str()).s(owner.c_str()).result();
    if (rc == 0)
        rc = c.m_ExecuteOne();
    if (rc == 0)
        *count = read_int(&c, 1);
    c.m_Close();
    // A missing row counts as no children, with *count still 0.
    return rc == VX_STREAM_FINISHED ? 0 : rc;
}

/* One call of a procedure of the versions family, its return status in *status. */
int call_with_status(DB_CONTEXT* ctx, const std::string& sql, int32_t count,
                     const DB_PARAM_TYPE* types, const std::vector<std::string>& values,
                     int32_t* status, int32_t* second)
{
    // values must hold at least count entries. All of them are set as text, which suits the string
    // parameters of the delete and rename calls. second may be null; otherwise it receives the
    // second column, which follows the return status.
    DbCursor c;
    int rc = c.m_Open(ctx, nullptr, DB_CURSOR_DEFAULT_SERVER);
    if (rc == 0)
        rc = c.m_ParseCallWithStatus(ctx, nullptr, sql.c_str(), count, types, 1);
    // Parameters are numbered from 1 and the vector from 0. The loop ends at the first failure, so
    // rc tells whether all were set.
    for (int32_t k = 0; rc == 0 && k < count; ++k)
        rc = c.m_SetString(k + 1, DBSTATUS_S_OK, values[static_cast<size_t>(k)].c_str());
    if (rc == 0)
        rc = c.m_ExecuteOne();
    if (rc != 0)
        return rc;
    int32_t ind = DBSTATUS_S_OK;
    c.m_GetReturnStatus(&ind, status);
    if (second != nullptr)
        *second = read_int(&c, 2);
    // A null return status means the procedure gave no verdict, so it is reported as an error and
    // not taken as 0.
    return ind == DBSTATUS_S_OK ? 0 : VX_DBMS_ERROR;
}

}  // namespace

int DB_sp_versions_def_delete(DB_CONTEXT* ctx, const char* owner, const char* name)
{
    if (ctx == nullptr || owner == nullptr || name == nullptr)
        return VX_INVALID_POINTER;
    db_prepare_lookup(ctx);
    std::string o, n;
    if (!version_key(owner, name, &o, &n))
        return VX_VERSION_NOT_FOUND;
    return db_guard([&]() -> int {
        int32_t children = 0;
        // Asked before the delete, so that a version with children is refused with its own code
        // and nothing has been changed. The owner is folded for this comparison, while the
        // procedure gets it as given.
        int rc = count_children(ctx, stored_owner(ctx, o), n, &children);
        if (rc != 0)
            return rc;
        if (children > 0)
            return VX_VERSION_HAS_CHILDREN;
        static const DB_PARAM_TYPE types[] = {{VX_STRING_TYPE, 32}, {VX_STRING_TYPE, 64}};
        int32_t status = 0;
        rc = call_with_status(ctx,
                              "{ ? = call " + procedure_name(ctx, "ZYL_versions_def_delete") +
                                  " (?, ?) }",
                              2, types, {o, n}, &status, nullptr);
        // A call that ran can still report a failure in its status; both kinds take the same way
        // out through the rollback.
        if (rc == 0)
            rc = status;
        if (rc != 0) {
            rollback_unless_held(ctx);
            return rc;
        }
        return commit_unless_held(ctx);
    });
}

int db_versions_rename_call(DB_CONTEXT* ctx, const char* owner, const char* old_name,
                            const char* new_name, const char* procedure, int32_t with_status,
                            int32_t* renamed)
{
    // New name, old name, owner: the order in which both branches below set the values.
    static const DB_PARAM_TYPE types[] = {
        {VX_STRING_TYPE, 64}, {VX_STRING_TYPE, 64}, {VX_STRING_TYPE, 32}};
    *renamed = 0;
    // Holds only the common end of the call. Each branch puts its own opening before it, with or
    // without the status placeholder.
    const std::string call = procedure_name(ctx, procedure) + " (?, ?, ?) }";
    int32_t status = 0;
    int rc = 0;
    // With a status the number of renamed rows is read as well; without one *renamed stays 0 and
    // says nothing about the rows changed.
    if (with_status) {
        rc = call_with_status(ctx, "{ ? = call " + call, 3, types, {new_name, old_name, owner},
                              &status, renamed);
    } else {
        DbCursor c;
        rc = c.m_Open(ctx, nullptr, DB_CURSOR_DEFAULT_SERVER);
        if (rc == 0)
            rc = c.m_ParseWithParams(ctx, nullptr, ("{ call " + call).c_str(), 3, types, 1);
        if (rc == 0)
            rc = DbParamSetter(c).s(new_name).s(old_name).s(owner).result();
        if (rc == 0)
            rc = c.m_ExecuteOne();
    }
    // A collision with an existing name is given its own code. The error record is looked at only
    // after a failed call, since an older error could still be in it.
    if (rc != 0 && DB_instance_get_xerr(ctx).ext_error == 2627)
        return VX_VERSION_EXISTS;
    // In the branch without a return status, status is still 0, so a call that ran is a success.
    return rc != 0 ? rc : status;
}

int DB_sp_versions_def_rename(DB_CONTEXT* ctx, const char* owner, const char* old_name,
                              const char* new_name)
{
    if (ctx == nullptr || owner == nullptr || old_name == nullptr || new_name == nullptr)
        return VX_INVALID_POINTER;
    std::string o, n, renamed_to;
    if (!version_key(owner, old_name, &o, &n))
        return VX_VERSION_NOT_FOUND;
    // An overlong or empty new name is the caller's mistake and gets its own code, while an
    // overlong old name above only means that no such version exists.
    if (!field_text(new_name, kNameBytes, &renamed_to) || renamed_to.empty())
        return VX_INVALID_VERSION_NAME;
    return db_guard([&]() -> int {
        int32_t renamed = 0;
        int rc = db_versions_rename_call(ctx, o.c_str(), n.c_str(), renamed_to.c_str(),
                                         "ZYL_versions_def_rename", 1, &renamed);
        // The procedure succeeds even when no row matched, so the count decides. Returning here
        // keeps the children from being renamed after a parent that does not exist.
        if (rc == 0 && renamed == 0)
            return VX_VERSION_NOT_FOUND;
        /* The children follow in the same transaction: a failure undoes the rename too. */
        int32_t ignored = 0;
        // Without a status the count cannot be known, and a version without children is no error,
        // so the third output is ignored.
        if (rc == 0)
            rc = db_versions_rename_call(ctx, o.c_str(), n.c_str(), renamed_to.c_str(),
                                         "ZYL_versions_def_rename_parent", 0, &ignored);
        // Catches a failure of either call. Committing is left until both have succeeded, as
        // children naming a parent that is gone would otherwise remain.
        if (rc != 0) {
            rollback_unless_held(ctx);
            return rc;
        }
        return commit_unless_held(ctx);
    });
}

int DB_sp_versions_def_update(DB_CONTEXT* ctx, const VERSION* version)
{
    if (ctx == nullptr || version == nullptr)
        return VX_INVALID_POINTER;
    std::string owner, name, description;
    // Here an overlong owner or name is an invalid parameter; the delete and state change report
    // it as a version not found.
    if (!version_key(version->owner, version->name, &owner, &name) ||
        !field_text(version->description, sizeof version->description, &description))
        return VX_INVALID_PARAM_VALUE;
    return db_guard([&]() -> int {
        static const DB_PARAM_TYPE types[] = {{VX_INTEGER_TYPE, 0},
                                              {VX_STRING_TYPE, 64},
                                              {VX_STRING_TYPE, 64},
                                              {VX_STRING_TYPE, 32}};
        DbCursor c;
        int rc = c.m_Open(ctx, nullptr, DB_CURSOR_DEFAULT_SERVER);
        if (rc == 0)
            rc = c.m_ParseWithParams(
                ctx, nullptr,
                ("{ call " + procedure_name(ctx, "ZYL_versions_def_update") + " (?, ?, ?, ?) }")
                    .c_str(),
                4, types, 1);
        // Status, description, name, owner. The last two identify the version, so this call cannot
        // rename it.
        if (rc == 0)
            rc = DbParamSetter(c)
                     .i(static_cast<int32_t>(version->status))
                     .s(description.c_str())
                     .s(name.c_str())
                     .s(owner.c_str())
                     .result();
        if (rc == 0)
            rc = c.m_ExecuteOne();
        c.m_Close();
        if (rc != 0) {
            db_debug("DB_sp_versions_def_update() Exec error (%d).\n", rc);
            return rc;
        }
        return commit_unless_held(ctx);
    });
}

/* ---- obsolete entry points ---- */

int DB_states_def_delete(DB_CONTEXT*, const int32_t*, int32_t)
{
    // The obsolete functions leave their parameters unnamed because none is looked at: each prints
    // its name and returns VX_OPERATION_FAILED, even for null arguments.
    return obsolete("DB_states_def_delete");
}

int DB_states_def_update(DB_CONTEXT*, const STATE*) { return obsolete("DB_states_def_update"); }

int DB_states_def_trim_lineage(DB_CONTEXT*, int32_t, int32_t, int32_t)
{
    return obsolete("DB_states_def_trim_lineage");
}

int DB_versions_def_change_state(DB_CONTEXT*, const VERSION*, int32_t)
{
    return obsolete("DB_versions_def_change_state");
}

int DB_versions_def_delete(DB_CONTEXT*, const char*, const char*)
{
    return obsolete("DB_versions_def_delete");
}

int DB_versions_def_rename(DB_CONTEXT*, const char*, const char*, const char*)
{
    return obsolete("DB_versions_def_rename");
}

int DB_versions_def_update(DB_CONTEXT*, const VERSION*)
{
    return obsolete("DB_versions_def_update");
}

// ctx must not be null. Deleting a null record is harmless, and the reset pointers let a repeated
// call do nothing and a later scan make a new record. Lineage buffers still held by the state scan
// go with its destructor.
void db_versions_scans_release(DB_CONTEXT* ctx)
{
    delete ctx->state_scan;
    ctx->state_scan = nullptr;
    delete ctx->version_scan;
    ctx->version_scan = nullptr;
}
