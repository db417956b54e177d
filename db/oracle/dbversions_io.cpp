/*
 * db/oracle/dbversions_io.cpp
 *    Versions: read by owner and name, by id and as a scan; the direct insert of the
 *    installation with its two-character uniqueness suffixes; the changes through
 *    version_util.
 */
#include "db/oracle/dbversions_io.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "db/oracle/dbversions_io_int.h"
#include "vx_codes.h"

using namespace dbversions;

namespace {

/* A taken name gets a suffix after its first 61 characters, so that the name with its suffix
 * and terminator fits the 64 bytes of a VERSION name. */
constexpr size_t kSuffixedNameChars = 61;
// suffix() gives a different text for each k up to this one, 256 in all; a larger k would only
// give "00" again.
constexpr int32_t kLastSuffix = 256;

// The order matters in three places: define_version_columns numbers its buffers by it,
// version_of_row relies on those buffers, and the direct insert lists its VALUES in the same
// order. A column added here also changes the counts of 10 given as wanted_defines and
// wanted_binds.
const char kVersionColumns[] = "name, owner, version_id, status, state_id, description, "
                               "parent_name, parent_owner, parent_version_id, creation_time";

/* The k-th suffix (k from 1): "01".."99", "0a".."9f", "a0".."ff", then "00". */
std::string suffix(int32_t k)
{
    char out[16];
    // The first range is decimal, so it leaves out the hexadecimal values with a letter as second
    // digit; the next range fills them in, six to each first digit. For k = 100 the sum is 0 * 16
    // + 0 + 10, "0a"; for 106 it is 1 * 16 + 0 + 10 = 26, "1a"; for 159 it is 9 * 16 + 5 + 10 =
    // 159, "9f". From 160 on, k itself is the value, "a0" to "ff".
    if (k <= 99)
        std::snprintf(out, sizeof out, "%02d", k);
    else if (k <= 159)
        std::snprintf(out, sizeof out, "%02x", ((k - 100) / 6) * 16 + (k - 100) % 6 + 10);
    else if (k <= 255)
        std::snprintf(out, sizeof out, "%02x", k);
    else
        std::snprintf(out, sizeof out, "00");
    return out;
}

/* Defines the ten columns of one row, or of a batch when rows is not null. */
int define_version_columns(DB_SDA* q, VersionRows* r)
{
    struct Col {
        void* buffer;
        int32_t size;
        int32_t type;
        int16_t* indicator;
    };
    // One entry for each name in kVersionColumns, in the same order. The description and the three
    // parent columns carry an indicator array, since version_of_row has to tell their NULLs from
    // values; the others are read without a test.
    const Col cols[] = {
        {r->name, kNameBytes + 1, DB_ORA_STRING, nullptr},
        {r->owner, kOwnerBytes + 1, DB_ORA_STRING, nullptr},
        {r->id, 4, DB_ORA_INTEGER, nullptr},
        {r->status, 4, DB_ORA_UNSIGNED, nullptr},
        {r->state, 4, DB_ORA_INTEGER, nullptr},
        {r->description, kDescriptionBytes + 2, DB_ORA_STRING, r->description_null},
        {r->parent_name, kNameBytes + 1, DB_ORA_STRING, r->parent_name_null},
        {r->parent_owner, kOwnerBytes + 1, DB_ORA_STRING, r->parent_owner_null},
        {r->parent_id, 4, DB_ORA_INTEGER, r->parent_id_null},
        {r->created, DB_ORACLE_DATE_SIZE, DB_ORA_DATE, nullptr},
    };
    int32_t pos = 1;
    for (const Col& c : cols) {
        const int rc = db_sda_define_array_by_pos(q, pos++, c.buffer, c.size, c.type, c.indicator,
                                                  nullptr, c.size, nullptr);
        if (rc != 0)
            return rc;
    }
    return 0;
}

/* Row i of the fetched rows as a VERSION (tag "VeR"). */
void version_of_row(const VersionRows& r, int32_t i, VERSION* out)
{
    *out = VERSION{};
    // Four bytes: the three letters and the terminator.
    std::memcpy(out->tag, "VeR", 4);
    copy_text(out->name, sizeof out->name, r.name[i]);
    copy_text(out->owner, sizeof out->owner, r.owner[i]);
    out->version_id = r.id[i];
    out->status = r.status[i];
    out->state_id = r.state[i];
    // An indicator of -1 marks a NULL. The field then keeps the empty text set by VERSION{} above,
    // and whatever the row buffer holds is not read.
    if (r.description_null[i] != -1)
        copy_text(out->description, sizeof out->description, r.description[i]);
    if (r.parent_name_null[i] != -1)
        copy_text(out->parent_name, sizeof out->parent_name, r.parent_name[i]);
    if (r.parent_owner_null[i] != -1)
        copy_text(out->parent_owner, sizeof out->parent_owner, r.parent_owner[i]);
    // A NULL parent id is handed out as 0, the reverse of bind_version_fields, which stores 0 as
    // NULL; a version read and inserted again keeps its missing parent.
    out->parent_version_id = r.parent_id_null[i] == -1 ? 0 : r.parent_id[i];
    out->creation_time = date_seconds(r.created[i]);
}

/* One version by a condition with its text or integer binds. */
int db_version_get_where(DB_CONTEXT* ctx, const char* condition, const char* owner, const char* name,
                      int32_t id, VERSION* out)
{
    // The structure has the row arrays of a scan's whole batch, of which only row 0 is used here;
    // it is taken from the heap and released at the single exit below.
    auto* rows = static_cast<VersionRows*>(std::calloc(1, sizeof(VersionRows)));
    if (rows == nullptr)
        return VX_OUT_OF_SVMEM;
    DB_SDA q{};
    db_sda_init(ctx, &q);
    q.wanted_binds = 2;
    q.wanted_defines = 10;
    // The binds take the addresses of these variables, so they are declared outside the branches
    // and live until the statement has run.
    char owner_value[kOwnerBytes + 1] = {0}, name_value[kNameBytes + 1] = {0};
    int32_t id_value = id;
    int rc = db_sda_prepare_stmt(&q, (std::string("SELECT ") + kVersionColumns + " FROM " +
                                      table(ctx, "versions") + " WHERE " + condition)
                                         .c_str());
    if (rc == 0 && owner != nullptr) {
        copy_text(owner_value, sizeof owner_value, owner);
        // Only the owner is upper-cased; the name is compared as the caller wrote it.
        db_upper_name(ctx, owner_value, sizeof owner_value);
        copy_text(name_value, sizeof name_value, name);
        rc = db_sda_bind_by_name(&q, ":owner", owner_value, sizeof owner_value, DB_ORA_STRING,
                                 nullptr, nullptr);
        if (rc == 0)
            rc = db_sda_bind_by_name(&q, ":name", name_value, sizeof name_value, DB_ORA_STRING,
                                     nullptr, nullptr);
    } else if (rc == 0) {
        rc = db_sda_bind_by_name(&q, ":version_id", &id_value, 4, DB_ORA_INTEGER, nullptr, nullptr);
    }
    if (rc == 0)
        rc = define_version_columns(&q, rows);
    if (rc == 0)
        rc = db_sda_execute_stmt(&q, 1, DB_EXEC_EXACT);
    // The row is copied out before the buffers are released, and read_failure gets the descriptor
    // before it is freed.
    if (rc == 0)
        version_of_row(*rows, 0, out);
    else
        rc = rc == DB_ORA_NO_DATA ? VX_VERSION_NOT_FOUND : read_failure(&q, rc);
    db_sda_free(&q);
    std::free(rows);
    return rc;
}

// Opens the scan and takes the first batch of up to kBatch rows with the execution. The condition
// becomes part of the statement text as it stands, so it can't contain placeholders: nothing is
// bound here. A null or empty one selects every version.
int scan_start(DB_CONTEXT* ctx, DB_VERSIONS_SCANS* s, const char* condition)
{
    // A scan left open is closed first, because the new one uses the same descriptor and row
    // buffers.
    if (s->version.open)
        close_scan(&s->version);
    // The buffers are allocated by the first scan and kept in s for the later ones; a failure
    // further down leaves them there as well.
    if (s->version_rows == nullptr && (s->version_rows = static_cast<VersionRows*>(
                                           std::calloc(1, sizeof(VersionRows)))) == nullptr)
        return VX_OUT_OF_SVMEM;
    DB_SDA* q = &s->version.sda;
    db_sda_init(ctx, q);
    q->wanted_defines = 10;
    std::string sql = std::string("SELECT ") + kVersionColumns + " FROM " + table(ctx, "versions");
    if (condition != nullptr && condition[0] != '\0')
        sql += std::string(" WHERE ") + condition;
    int rc = db_sda_prepare_stmt(q, sql.c_str());
    if (rc == 0)
        rc = define_version_columns(q, s->version_rows);
    if (rc == 0)
        rc = db_sda_execute_stmt(q, kBatch, DB_EXEC_PLAIN);
    // DB_ORA_NO_DATA is not an error at this point: the scan still opens, and the code is passed
    // on to scan_opened. The start thus gives 0 even when no version matches.
    if (rc != 0 && rc != DB_ORA_NO_DATA) {
        // The code is worked out before the close, as read_failure needs the descriptor.
        rc = read_failure(q, rc);
        close_scan(&s->version);
        return rc;
    }
    scan_opened(&s->version, rc);
    return 0;
}

int scan_next(DB_VERSIONS_SCANS* s, VERSION* out)
{
    Scan& scan = s->version;
    if (!scan.open)
        return VX_OUT_OF_CONTEXT;
    // Any code but 0 ends the scan here, so the caller doesn't have to close it after a failed
    // read.
    if (const int rc = scan_advance(&scan, read_failure); rc != 0) {
        close_scan(&scan);
        return rc;
    }
    // scan.pos is the row's place within the batch in version_rows, not within the whole result;
    // it moves on by one with each row handed out.
    version_of_row(*s->version_rows, scan.pos++, out);
    return 0;
}

/* "owner.name", the form the package's version procedures take. */
std::string qualified(const char* owner, const char* name)
{
    return std::string(owner) + "." + name;
}

// Calls a procedure whose parameters are all texts and which returns nothing. names and values run
// in parallel, so values needs at least as many entries as names: the loop counts by names alone.
int call_texts(DB_CONTEXT* ctx, const char* procedure, const std::vector<std::string>& names,
               const std::vector<std::string>& values)
{
    DB_SDA q{};
    db_sda_init(ctx, &q);
    // A copy, since the binds want writable memory that stays in place until execute_call has run;
    // v must not grow or shrink after the first bind.
    std::vector<std::string> v = values;
    int rc = prepare_call(&q, procedure, names, 0);
    for (size_t i = 0; rc == 0 && i < names.size(); ++i)
        rc = db_sda_bind_by_name(&q, names[i].c_str(), v[i].data(),
                                 static_cast<int32_t>(v[i].size() + 1), DB_ORA_STRING, nullptr,
                                 nullptr);
    if (rc == 0)
        rc = execute_call(&q, procedure);
    db_sda_free(&q);
    return rc;
}

/* A copy of a caller's VERSION whose texts end within their fields, as the binds read them. */
VERSION terminated(const VERSION& in)
{
    // The binds pass whole fields as zero-terminated strings, so each needs a terminator inside
    // it. A text that fills its field to the last byte loses that byte; a shorter one is
    // unchanged.
    VERSION v = in;
    v.name[sizeof v.name - 1] = v.owner[sizeof v.owner - 1] = '\0';
    v.description[sizeof v.description - 1] = '\0';
    v.parent_name[sizeof v.parent_name - 1] = v.parent_owner[sizeof v.parent_owner - 1] = '\0';
    return v;
}

/* The values both version inserts bind from a VERSION, kept while their statement runs. */
struct VersionValues {
    // The caller declares this beside the descriptor and keeps it until the last execution,
    // because the binds hold the addresses of its members. The int16_t members are NULL
    // indicators, -1 for NULL.
    int32_t id = 0, state = 0, parent_id = 0;
    uint32_t status = 0;
    int16_t desc_null = 0, pname_null = 0, powner_null = 0, pid_null = 0;
};

/* Binds a version's fields from its id to its parent's id, the texts NULL when empty and the
 * parent id NULL when 0: the same in the package's insert and the direct one. */
int bind_version_fields(DB_SDA* q, const VERSION& v, VersionValues* b)
{
    // The numbers are copied into b and bound from there, while the texts are bound from v itself;
    // both have to outlive the execution, which is why the callers pass their own terminated copy
    // and not a temporary.
    b->id = v.version_id;
    b->state = v.state_id;
    b->parent_id = v.parent_version_id;
    b->status = v.status;
    b->pid_null = b->parent_id == 0 ? -1 : 0;
    int rc = db_sda_bind_by_name(q, ":version_id", &b->id, 4, DB_ORA_INTEGER, nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_bind_by_name(q, ":status", &b->status, 4, DB_ORA_UNSIGNED, nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_bind_by_name(q, ":state_id", &b->state, 4, DB_ORA_INTEGER, nullptr, nullptr);
    if (rc == 0)
        rc = bind_text(q, ":description", v.description, sizeof v.description, &b->desc_null);
    if (rc == 0)
        rc = bind_text(q, ":parent_name", v.parent_name, sizeof v.parent_name, &b->pname_null);
    if (rc == 0)
        rc = bind_text(q, ":parent_owner", v.parent_owner, sizeof v.parent_owner, &b->powner_null);
    if (rc == 0)
        rc = db_sda_bind_by_name(q, ":parent_version_id", &b->parent_id, 4, DB_ORA_INTEGER,
                                 &b->pid_null, nullptr);
    return rc;
}

// Runs the prepared insert once without committing it. The caller can change the bound name buffer
// and call again without a new prepare or bind.
int insert_attempt(DB_SDA* q)
{
    const int rc = db_sda_execute_stmt(q, 1, DB_EXEC_DEFAULT);
    if (rc == 0)
        return 0;
    const DB_ORACLE_ERROR e = db_sda_oci_error(q);
    /* only the name's key is a clash a suffix resolves */
    if (e.native == DB_ORA_UNIQUE_VIOLATED && std::strstr(e.text, "\"versions_uk\"") != nullptr)
        return DB_ORA_UNIQUE_VIOLATED;
    return rc;
}

} // namespace

// The owner is matched in upper case, the name exactly as given.
int DB_version_get_by_name(DB_CONTEXT* ctx, const char* owner, const char* name, VERSION* out)
{
    if (ctx == nullptr || owner == nullptr || name == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&] {
        return db_version_get_where(ctx, "owner = :owner AND name = :name", owner, name, 0, out);
    });
}

int DB_version_get_by_id(DB_CONTEXT* ctx, int32_t version_id, VERSION* out)
{
    if (ctx == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&] {
        return db_version_get_where(ctx, "version_id = :version_id", nullptr, nullptr, version_id,
                                 out);
    });
}

// The position is kept in DB_VERSIONS_SCANS between calls, and scan_entry picks from mode which of
// the three steps below to run: close, start or next. The condition is used by the start only, and
// closing a scan that is not open does nothing.
int DB_version_scan(DB_CONTEXT* ctx, int32_t mode, const char* condition, VERSION* out)
{
    return scan_entry(
        ctx, mode, out != nullptr,
        [](DB_VERSIONS_SCANS* s) {
            if (s->version.open)
                close_scan(&s->version);
        },
        [&](DB_VERSIONS_SCANS* s) { return scan_start(ctx, s, condition); },
        [&](DB_VERSIONS_SCANS* s) { return scan_next(s, out); });
}

// The procedure settles the name itself and returns the one it stored, which is copied to name;
// the caller's buffer needs room for kNameBytes bytes. The owner is not among the parameters, so
// version->owner has no effect here, unlike in DB_versions_def_insert.
int DB_sp_versions_def_insert(DB_CONTEXT* ctx, const VERSION* version, int32_t make_unique,
                              char* name)
{
    if (ctx == nullptr || version == nullptr || name == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        VERSION v = terminated(*version);
        // The name rule is 1 when the procedure may alter a taken name and 2 when the name has to
        // stay as given.
        int32_t rule = make_unique != 0 ? 1 : 2;
        VersionValues values;
        char stored[kNameBytes + 1] = {0};
        int16_t stored_null = 0;
        DB_SDA q{};
        db_sda_init(ctx, &q);
        int rc = prepare_call(&q, "insert_version",
                              {":name", ":version_id", ":status", ":state_id", ":description",
                               ":parent_name", ":parent_owner", ":parent_version_id", ":name_rule"},
                              1);
        if (rc == 0)
            rc = db_sda_bind_by_name(&q, ":name", v.name, sizeof v.name, DB_ORA_STRING, nullptr,
                                     nullptr);
        if (rc == 0)
            rc = bind_version_fields(&q, v, &values);
        if (rc == 0)
            rc = db_sda_bind_by_name(&q, ":name_rule", &rule, 4, DB_ORA_INTEGER, nullptr, nullptr);
        // The procedure's result is read like a query's single column, which the last argument of
        // prepare_call, 1 here and 0 in the other calls, goes with.
        if (rc == 0)
            rc = db_sda_define_by_pos(&q, 1, stored, sizeof stored, DB_ORA_STRING, &stored_null,
                                      nullptr, nullptr);
        if (rc == 0)
            rc = execute_call(&q, "insert_version");
        db_sda_free(&q);
        if (rc == 0)
            copy_text(name, kNameBytes, stored);
        return rc;
    });
}

// Owner and name find the version; only the status and the description are sent as new values, so
// changes to other fields of the VERSION are ignored.
int DB_sp_versions_def_update(DB_CONTEXT* ctx, const VERSION* version)
{
    if (ctx == nullptr || version == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        VERSION v = terminated(*version);
        uint32_t status = v.status;
        int16_t desc_null = 0;
        DB_SDA q{};
        db_sda_init(ctx, &q);
        int rc =
            prepare_call(&q, "update_version", {":name", ":owner", ":status", ":description"}, 0);
        if (rc == 0)
            rc = db_sda_bind_by_name(&q, ":name", v.name, sizeof v.name, DB_ORA_STRING, nullptr,
                                     nullptr);
        if (rc == 0)
            rc = db_sda_bind_by_name(&q, ":owner", v.owner, sizeof v.owner, DB_ORA_STRING, nullptr,
                                     nullptr);
        if (rc == 0)
            rc = db_sda_bind_by_name(&q, ":status", &status, 4, DB_ORA_UNSIGNED, nullptr, nullptr);
        if (rc == 0)
            rc = bind_text(&q, ":description", v.description, sizeof v.description, &desc_null);
        if (rc == 0)
            rc = execute_call(&q, "update_version");
        db_sda_free(&q);
        return rc;
    });
}

// version->state_id is sent as the old state, so the caller has to fill it in along with the owner
// and the name.
int DB_sp_versions_def_change_state(DB_CONTEXT* ctx, const VERSION* version, int32_t new_state)
{
    if (ctx == nullptr || version == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        VERSION v = terminated(*version);
        // A named variable, as its bytes are bound and have to exist until execute_call returns.
        std::string name = qualified(v.owner, v.name);
        int32_t old_state = v.state_id, next = new_state;
        DB_SDA q{};
        db_sda_init(ctx, &q);
        int rc = prepare_call(&q, "change_version_state",
                              {":name", ":old_state_id", ":new_state_id"}, 0);
        if (rc == 0)
            rc =
                db_sda_bind_by_name(&q, ":name", name.data(), static_cast<int32_t>(name.size() + 1),
                                    DB_ORA_STRING, nullptr, nullptr);
        if (rc == 0)
            rc = db_sda_bind_by_name(&q, ":old_state_id", &old_state, 4, DB_ORA_INTEGER, nullptr,
                                     nullptr);
        if (rc == 0)
            rc = db_sda_bind_by_name(&q, ":new_state_id", &next, 4, DB_ORA_INTEGER, nullptr,
                                     nullptr);
        if (rc == 0)
            rc = execute_call(&q, "change_version_state");
        db_sda_free(&q);
        return rc;
    });
}

// Owner and old name go as separate values, whereas the delete and the state change send them
// joined as "owner.name".
int DB_sp_versions_def_rename(DB_CONTEXT* ctx, const char* owner, const char* old_name,
                              const char* new_name)
{
    if (ctx == nullptr || owner == nullptr || old_name == nullptr || new_name == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&] {
        return call_texts(ctx, "rename_version", {":owner", ":old_name", ":new_name"},
                          {owner, old_name, new_name});
    });
}

int DB_sp_versions_def_delete(DB_CONTEXT* ctx, const char* owner, const char* name)
{
    if (ctx == nullptr || owner == nullptr || name == nullptr)
        return VX_INVALID_POINTER;
    return db_guard(
        [&] { return call_texts(ctx, "delete_version", {":name"}, {qualified(owner, name)}); });
}

// Inserts the row with a plain statement and tries other names itself when make_unique is set. The
// first attempt uses the name as given; each clash on the name's key leads to the next suffix. On
// success name receives the name stored, and needs room for kNameBytes bytes.
int DB_versions_def_insert(DB_CONTEXT* ctx, const VERSION* version, int32_t make_unique, char* name)
{
    if (ctx == nullptr || version == nullptr || name == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        VERSION v = terminated(*version);
        char stored[kNameBytes] = {0};
        // stored is the buffer bound to :name and rewritten for each attempt; v.name keeps the
        // given name, from which the suffixed ones are built.
        copy_text(stored, sizeof stored, v.name);
        VersionValues values;
        uint8_t now[DB_ORACLE_DATE_SIZE];
        // Taken once before the first attempt, so the retries store the same creation time.
        now_utc(now);
        DB_SDA q{};
        db_sda_init(ctx, &q);
        q.wanted_binds = 10;
        int rc = db_sda_prepare_stmt(&q, ("INSERT INTO " + table(ctx, "versions") + " (" +
                                          kVersionColumns +
                                          ") VALUES (:name, :owner, :version_id, :status, "
                                          ":state_id, :description, :parent_name, :parent_owner, "
                                          ":parent_version_id, :creation_time)")
                                             .c_str());
        if (rc != 0) {
            db_sda_free(&q);
            // A lost connection gets its own code, which is also written into the error record;
            // any other failure to prepare goes out with the code it came with.
            if (ctx->error.ext_error == DB_ORA_CONNECTION_LOST)
                return ctx->error.zyl_error = VX_DBMS_CONNECTION_LOST;
            db_debug("DB_version_def_insert OCI oparse error.\n");
            return rc;
        }
        rc = db_sda_bind_by_name(&q, ":name", stored, sizeof stored, DB_ORA_STRING, nullptr,
                                 nullptr);
        if (rc == 0)
            rc = db_sda_bind_by_name(&q, ":owner", v.owner, sizeof v.owner, DB_ORA_STRING, nullptr,
                                     nullptr);
        if (rc == 0)
            rc = bind_version_fields(&q, v, &values);
        if (rc == 0)
            rc = db_sda_bind_by_name(&q, ":creation_time", now, DB_ORACLE_DATE_SIZE, DB_ORA_DATE,
                                     nullptr, nullptr);
        if (rc == 0)
            rc = insert_attempt(&q);
        // A shorter name is kept whole: "abc" is tried as "abc01", then "abc02". A name of 63
        // characters loses its last two, and 61 + 2 characters and the terminator make 64 bytes.
        const std::string base = std::string(v.name).substr(0, kSuffixedNameChars);
        // Only a clash on the name's key repeats the insert; a success or another failure ends the
        // loop at its next test.
        for (int32_t k = 1; rc == DB_ORA_UNIQUE_VIOLATED && make_unique != 0; ++k) {
            // The plain name and all 256 suffixes are taken.
            if (k > kLastSuffix) {
                db_sda_free(&q);
                return VX_VERSION_EXISTS;
            }
            std::snprintf(stored, sizeof stored, "%s%s", base.c_str(), suffix(k).c_str());
            rc = insert_attempt(&q);
        }
        // Failed binds, failed inserts and, without make_unique, a taken name all end here with
        // VX_DBMS_ERROR; the cause is in the error record, which has to be filled before the
        // descriptor is freed.
        if (rc != 0) {
            db_debug("DB_version_def_insert() OCI Exec error (%d).\n", db_sda_oci_error(&q).native);
            db_ctx_set_dbms_error(ctx, db_sda_oci_error(&q));
            db_sda_free(&q);
            return VX_DBMS_ERROR;
        }
        db_sda_free(&q);
        // The name is handed out before the commit, so it is set even when the commit then fails
        // and its code is returned.
        copy_text(name, kNameBytes, stored);
        return commit_unless_held(ctx);
    });
}
