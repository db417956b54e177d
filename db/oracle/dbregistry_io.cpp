/*
 * db/oracle/dbregistry_io.cpp
 *    Scans of the table registry, its writes through registry_util, the privileges of listed
 *    registrations, the largest row id and the readability of a registered table, and the
 *    registry filled from the layers.
 *
 * INTERFACE ROUTINES
 *    See dbregistry_io.h.
 */
#include "db/oracle/dbregistry_io.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "comm/buffer_alloc.h"
#include "common/zylmisc.h"
#include "db/common/dbmisc_io.h"
#include "db/interface/dbgetid.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dbinstance_tables.h"
#include "db/interface/dbtable_priv.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "vx_codes.h"

namespace {

// Lengths are in bytes without the closing NUL, and identifier() accepts a name of exactly this
// length.
constexpr size_t kNamePart = 31;  /* owners and columns */
constexpr size_t kTablePart = 63; /* PostgreSQL cuts longer names */

/* One fetch of the scan: an array per column, texts NUL-terminated in their widths. */
struct RegistryBatch {
    // Row i of a fetch is spread over index i of every array. The arrays are packed, so an
    // element's size is also the distance from one row to the next, which define_columns relies
    // on.
    int32_t id[kDbRegistryScanRows];
    char table_name[kDbRegistryScanRows][161];
    char owner[kDbRegistryScanRows][33];
    char rowid_column[kDbRegistryScanRows][33];
    // An indicator of -1 marks a NULL; the columns without an indicator array are read without a
    // NULL test.
    int16_t rowid_ind[kDbRegistryScanRows];
    char description[kDbRegistryScanRows][66];
    int16_t description_ind[kDbRegistryScanRows];
    int32_t flags[kDbRegistryScanRows];
    uint32_t date[kDbRegistryScanRows];
    char keyword[kDbRegistryScanRows][33];
    int16_t keyword_ind[kDbRegistryScanRows];
    uint32_t minimum_id[kDbRegistryScanRows];
    int16_t minimum_ind[kDbRegistryScanRows];
    char view[kDbRegistryScanRows][161];
    int16_t view_ind[kDbRegistryScanRows];
};

} // namespace

/* The connection's registration scan: the statement, its fetch buffer while a scan is open,
 * and the ids still to be placed by the bit-set list. */
struct DB_REGISTRY_SCAN {
    // True only after a statement has executed successfully; scan_next refuses to work without it.
    bool open = false;
    bool end_of_data = false;
    // Rows in the buffer not yet handed out. position is the index of the next one, and fetched is
    // the total the statement has delivered so far, from which the size of each new batch is
    // worked out.
    int32_t rows_left = 0;
    int32_t position = 0;
    int32_t fetched = 0;
    DB_SDA sda{};
    RegistryBatch* batch = nullptr;
    /* the bit-set list */
    std::vector<int32_t> ids;
    // Index in ids of the first id that has not yet gone into an IN list.
    size_t placed = 0;
    // True while the statement of the current id list may still have rows; it belongs to
    // list_next, and the plain scan never touches it.
    bool batch_open = false;
};

namespace {

// Closes the statement but leaves ids, placed and batch_open alone, because list_next goes on to
// its next id list after the statement of the last one has closed itself. It also runs on scans
// that are closed already or never started, for example from DbRegistryScanFree, so it has to stay
// harmless when repeated.
void release_statement(DB_REGISTRY_SCAN* scan)
{
    db_sda_free(&scan->sda);
    if (scan->batch != nullptr)
        VXS_buffer_free(scan->batch, sizeof(RegistryBatch));
    // Must be reset, as scan_start and db_registration_list_by_mask test this pointer to decide
    // whether something is left to release.
    scan->batch = nullptr;
    scan->open = false;
    scan->end_of_data = false;
    scan->rows_left = scan->position = scan->fetched = 0;
}

/* A failed define, execution or fetch: recorded, the scan closed, -51. */
int scan_failure(DB_CONTEXT* ctx, DB_REGISTRY_SCAN* scan)
{
    // The error is read out of the statement, so it has to be recorded before the release frees
    // that statement.
    db_ctx_set_dbms_error(ctx, db_sda_oci_error(&scan->sda));
    release_statement(scan);
    return VX_DBMS_ERROR;
}

// Ties the ten arrays to the select list of scan_start purely by position, 1 to 10. A column added
// or moved there needs the same change here, in wanted_defines and in read_row.
int define_columns(DB_SDA* q, RegistryBatch* b)
{
    struct Column {
        void* buffer;
        int32_t size;
        int32_t type;
        int16_t* indicator;
    };
    const Column columns[] = {
        {b->id, 4, DB_ORA_INTEGER, nullptr},
        {b->table_name, sizeof b->table_name[0], DB_ORA_STRING, nullptr},
        {b->owner, sizeof b->owner[0], DB_ORA_STRING, nullptr},
        {b->rowid_column, sizeof b->rowid_column[0], DB_ORA_STRING, b->rowid_ind},
        {b->description, sizeof b->description[0], DB_ORA_STRING, b->description_ind},
        {b->flags, 4, DB_ORA_INTEGER, nullptr},
        {b->date, 4, DB_ORA_UNSIGNED, nullptr},
        {b->keyword, sizeof b->keyword[0], DB_ORA_STRING, b->keyword_ind},
        {b->minimum_id, 4, DB_ORA_UNSIGNED, b->minimum_ind},
        {b->view, sizeof b->view[0], DB_ORA_STRING, b->view_ind},
    };
    int32_t position = 1;
    for (const Column& c : columns) {
        const int rc = db_sda_define_array_by_pos(q, position++, c.buffer, c.size, c.type,
                                                  c.indicator, nullptr, c.size, nullptr);
        if (rc != 0)
            return rc;
    }
    return 0;
}

// Opens the statement and fills the first batch but hands out no row; scan_next does that. On any
// failure the scan is left closed with its buffer freed.
int scan_start(DB_CONTEXT* ctx, DB_REGISTRY_SCAN* scan, const char* where)
{
    // The buffer is tested as well as the flag, since an exception while the SQL text is built can
    // leave it allocated with open still false.
    if (scan->open || scan->batch != nullptr)
        release_statement(scan); /* a scan left open is discarded */
    scan->batch = static_cast<RegistryBatch*>(VXS_buffer_alloc(sizeof(RegistryBatch)));
    if (scan->batch == nullptr)
        return VX_OUT_OF_SVMEM;
    std::string sql = "SELECT registration_id,table_name,owner,rowid_column,       "
                      "description,object_flags,registration_date,       "
                      "config_keyword,minimum_id,imv_view_name FROM   " +
                      std::string(ctx->admin_schema) + ".table_registry ";
    // The condition is joined into the text as it stands, with no binds; list_next passes only
    // numbers formatted by next_id_list. A null or empty condition scans the whole registry.
    if (where != nullptr && where[0] != '\0')
        sql += std::string("WHERE  ") + where + " ";
    // Rows come in ascending id order. As the bit-set list also places its ids in ascending order,
    // that order holds across its separate statements too.
    sql += "ORDER BY registration_id";
    DB_SDA* q = &scan->sda;
    db_sda_init(ctx, q);
    q->wanted_defines = 10;
    int rc = db_sda_prepare_stmt(q, sql.c_str());
    // A failed prepare keeps its own code, whereas the failures after it go through scan_failure
    // and come back as -51.
    if (rc != 0) {
        release_statement(scan);
        return rc;
    }
    if (define_columns(q, scan->batch) != 0)
        return scan_failure(ctx, scan);
    rc = db_sda_execute_stmt(q, kDbRegistryScanRows, DB_EXEC_PLAIN);
    // No data only says that fewer rows came than were asked for, and those that came are still
    // valid. Truncation is accepted too, so a text too long for its array does not end the scan.
    if (rc != 0 && rc != DB_ORA_NO_DATA && rc != DB_ORA_TRUNCATED)
        return scan_failure(ctx, scan);
    scan->end_of_data = rc == DB_ORA_NO_DATA;
    // Executing also fetched the first batch, so the statement's row count is at this point both
    // the rows waiting and the total so far.
    scan->rows_left = scan->fetched = db_sda_get_row_count(q);
    scan->position = 0;
    scan->open = true;
    return 0;
}

// A NULL becomes an empty string, and a text longer than the field is cut to fit with its NUL. A
// null indicator pointer means that the column is taken as never NULL.
void copy_text(char* field, size_t size, const char* text, const int16_t* indicator)
{
    std::snprintf(field, size, "%s", indicator != nullptr && *indicator == -1 ? "" : text);
}

void read_row(const RegistryBatch& b, int32_t i, REGISTRATION* out)
{
    *out = REGISTRATION{};
    // Four bytes, so the NUL after the three letters is copied as well.
    std::memcpy(out->tag, "ReG", 4);
    out->registration_id = b.id[i];
    copy_text(out->table_name, sizeof out->table_name, b.table_name[i], nullptr);
    copy_text(out->owner, sizeof out->owner, b.owner[i], nullptr);
    copy_text(out->rowid_column, sizeof out->rowid_column, b.rowid_column[i], &b.rowid_ind[i]);
    copy_text(out->description, sizeof out->description, b.description[i], &b.description_ind[i]);
    out->object_flags = b.flags[i];
    out->registration_date = static_cast<int32_t>(b.date[i]);
    copy_text(out->config_keyword, sizeof out->config_keyword, b.keyword[i], &b.keyword_ind[i]);
    // A registration stored without a minimum id reads back as 1, not 0.
    out->minimum_id = b.minimum_ind[i] == -1 ? 1 : static_cast<int32_t>(b.minimum_id[i]);
    copy_text(out->imv_view_name, sizeof out->imv_view_name, b.view[i], &b.view_ind[i]);
}

/* The next row into *out: 0, -4 at the end (the scan closed), -51. */
int scan_next(DB_CONTEXT* ctx, DB_REGISTRY_SCAN* scan, REGISTRATION* out)
{
    // This is the answer when no scan was started, and also when one goes on calling after the end
    // or after a failure, since both close the scan.
    if (!scan->open)
        return VX_OUT_OF_CONTEXT;
    // A new batch is fetched only when the buffer is used up and the last fetch did not already
    // report the end.
    if (scan->rows_left == 0 && !scan->end_of_data) {
        // Clears the texts and indicators of the previous batch, so a shorter last batch cannot
        // show leftovers of it.
        std::memset(static_cast<void*>(scan->batch), 0, sizeof(RegistryBatch));
        const int rc = db_sda_fetch(&scan->sda, kDbRegistryScanRows);
        if (rc != 0 && rc != DB_ORA_NO_DATA && rc != DB_ORA_TRUNCATED)
            return scan_failure(ctx, scan);
        scan->end_of_data = rc == DB_ORA_NO_DATA;
        // The row count runs over the whole statement, not one fetch. If it goes from 100 to 130,
        // this fetch brought 30 rows, so rows_left becomes 30 and fetched 130.
        const int32_t total = db_sda_get_row_count(&scan->sda);
        scan->rows_left = total - scan->fetched;
        scan->fetched = total;
        scan->position = 0;
    }
    // Reached for an empty result as well as after the last row. The statement is closed here, so
    // a caller that reads to the end has nothing to release.
    if (scan->rows_left == 0) {
        release_statement(scan);
        return VX_STREAM_FINISHED;
    }
    read_row(*scan->batch, scan->position, out);
    ++scan->position;
    --scan->rows_left;
    return 0;
}

// Each connection has one scan object, created at first use and shared by plain and bit-set scans,
// so starting either kind ends the other. Without memory the result is null, which the callers
// report as VX_OUT_OF_SVMEM.
DB_REGISTRY_SCAN* scan_of(DB_CONTEXT* ctx)
{
    if (!ctx->registry_scan)
        ctx->registry_scan.reset(new (std::nothrow) DB_REGISTRY_SCAN);
    return ctx->registry_scan.get();
}

/* "registration_id IN (a,b,...)" of the next ids of the list, at most 150 of them. */
std::string next_id_list(DB_REGISTRY_SCAN* scan)
{
    // With ids 3 and 7 the text grows to "registration_id IN (3,7," and its last character is then
    // overwritten, giving "registration_id IN (3,7)". At least one id must be left, or the opening
    // bracket would be overwritten instead; list_next checks this before the call.
    std::string clause = "registration_id IN (";
    for (int32_t n = 0; n < kDbRegistryListIds && scan->placed < scan->ids.size(); ++n)
        clause += std::to_string(scan->ids[scan->placed++]) + ",";
    clause.back() = ')';
    return clause;
}

// Turns several IN-list statements into one continuous scan. It runs each through
// db_registration_scan_where on the same scan object and moves to the next list when the current
// one reports its end.
int list_next(DB_CONTEXT* ctx, DB_REGISTRY_SCAN* scan, REGISTRATION* out)
{
    for (;;) {
        if (scan->batch_open) {
            // Start 0 continues the open statement. A row or a real error goes straight to the
            // caller; after an error batch_open stays true, so a further call gets
            // VX_OUT_OF_CONTEXT and does not skip to the next list.
            const int rc = db_registration_scan_where(ctx, 0, nullptr, out);
            if (rc != VX_STREAM_FINISHED)
                return rc;
            scan->batch_open = false;
        }
        // Nothing is reset here, so calls after the end keep answering -4, unlike a plain scan,
        // which answers VX_OUT_OF_CONTEXT.
        if (scan->placed >= scan->ids.size())
            return VX_STREAM_FINISHED;
        const std::string clause = next_id_list(scan);
        const int rc = db_registration_scan_where(ctx, 1, clause.c_str(), out);
        if (rc == 0)
            scan->batch_open = true;
        if (rc != VX_STREAM_FINISHED)
            return rc; /* -4: none of these ids is registered, the next list is tried */
    }
}

// Accepts a single unqualified name part. The dot is refused because owner and table are checked
// separately and only then joined by owner_table; a dotted part would change which object the
// joined name means.
bool identifier(DB_CONTEXT* ctx, const char* name, size_t longest)
{
    return name[0] != '\0' && std::strlen(name) <= longest && std::strchr(name, '.') == nullptr &&
           DB_check_identifier(ctx, name) == 0;
}

std::string owner_table(const REGISTRATION* reg)
{
    char name[DB_NAME_TEXT_SIZE];
    DB_table_make_name(nullptr, reg->owner, reg->table_name, name);
    return name;
}

} // namespace

// The statement and its buffer are not freed by the struct's own destructor, so they have to be
// released before the delete. The struct is defined in this file, which is why the body sits here.
void DbRegistryScanFree::operator()(DB_REGISTRY_SCAN* scan) const
{
    if (scan == nullptr)
        return;
    release_statement(scan);
    delete scan;
}

// Owner and table are required, while the row-id column may be empty. Callers that place these
// names in SQL text run this check first.
int db_registration_check_names(DB_CONTEXT* ctx, const REGISTRATION* reg)
{
    if (!identifier(ctx, reg->owner, kNamePart) || !identifier(ctx, reg->table_name, kTablePart) ||
        (reg->rowid_column[0] != '\0' && !identifier(ctx, reg->rowid_column, kNamePart)))
        return VX_INVALID_IDENTIFIER;
    return 0;
}

/* ---- scans ---- */

int db_registration_scan_where(DB_CONTEXT* ctx, int32_t start, const char* where, REGISTRATION* out)
{
    if (ctx == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        DB_REGISTRY_SCAN* scan = scan_of(ctx);
        if (scan == nullptr)
            return VX_OUT_OF_SVMEM;
        // A non-zero start opens the scan and returns its first row in the same call; zero returns
        // the next one. A caller thus passes 1 once and then 0 until -4.
        if (start != 0) {
            const int rc = scan_start(ctx, scan, where);
            if (rc != 0)
                return rc;
        }
        return scan_next(ctx, scan, out);
    });
}

int DB_registration_scan(DB_CONTEXT* ctx, int32_t start, REGISTRATION* out)
{
    if (ctx != nullptr && start != 0 && ctx->registry_scan)
        ctx->registry_scan->ids.clear(); /* a plain scan ends a bit-set list */
    return db_registration_scan_where(ctx, start, nullptr, out);
}

int db_registration_list_by_mask(DB_CONTEXT* ctx, int32_t start, VXS_Bitmap* bits,
                                 REGISTRATION* out)
{
    if (ctx == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    // Without a bit set there is nothing to filter by, so the whole registry is scanned.
    if (bits == nullptr)
        return DB_registration_scan(ctx, start, out);
    return db_guard([&]() -> int {
        DB_REGISTRY_SCAN* scan = scan_of(ctx);
        if (scan == nullptr)
            return VX_OUT_OF_SVMEM;
        if (start != 0) {
            // Drops whatever scan the connection had open, plain or bit-set, before the list is
            // filled anew.
            if (scan->open || scan->batch != nullptr)
                release_statement(scan);
            scan->ids.clear();
            scan->placed = 0;
            scan->batch_open = false;
            // Bit i stands for registration id i + 1, so bits 0 and 4 give the ids 1 and 5. The
            // search resumes one bit after each hit and stops at a negative result.
            for (int32_t i = VXS_Bitmap_Scan(bits, 0, 1); i >= 0;
                 i = VXS_Bitmap_Scan(bits, i + 1, 1))
                scan->ids.push_back(i + 1);
            if (scan->ids.empty())
                return VX_STREAM_FINISHED;
        }
        return list_next(ctx, scan, out);
    });
}

/* ---- writes ---- */

namespace {

/* rowid_column and minimum_id are kept for a registration whose flags name a row-id column
 * of either kind. */
bool keeps_rowid(const REGISTRATION* reg)
{
    return (reg->object_flags & (DB_REG_USER_ROWID | DB_REG_SYSTEM_ROWID)) != 0;
}

/* The bound values of a registration record, NULL where the record keeps none. */
struct RecordBinds {
    // The binds are given the addresses of these members, so the object must live until the call
    // has executed; write_record keeps it on its stack until run_call returns.
    int32_t registration_id = 0;
    int32_t object_flags = 0;
    int32_t registration_date = 0;
    int32_t minimum_id = 0;
    int16_t rowid_ind = 0, description_ind = 0, keyword_ind = 0, minimum_ind = 0, view_ind = 0;
    int16_t present = 0, absent = -1;
};

// The text is bound in place, not copied here, so it must stay valid until the statement runs. The
// length includes the NUL that DB_ORA_STRING expects, and the cast only drops const for a value
// that is input.
int bind_text(DB_SDA* q, const char* name, const char* text, int16_t* indicator)
{
    return db_sda_bind_by_name(q, name, const_cast<char*>(text),
                               static_cast<int32_t>(std::strlen(text) + 1), DB_ORA_STRING,
                               indicator, nullptr);
}

int bind_int(DB_SDA* q, const char* name, int32_t* value, int16_t* indicator)
{
    return db_sda_bind_by_name(q, name, value, 4, DB_ORA_INTEGER, indicator, nullptr);
}

/* The registry's writers end the transaction they made, as the first library's do, unless the
 * caller holds commits or runs its own transaction. */
int commit_unless_held(DB_CONTEXT* ctx)
{
    // Success without a commit: whoever holds the commits, or owns the transaction, ends it later
    // together with its other work.
    if (db_commits_held(ctx) || ctx->user_transaction != 0)
        return 0;
    if (db_oci_commit(ctx) != 0) {
        db_ctx_set_dbms_error(ctx, db_ctx_oci_error(ctx));
        return VX_DBMS_ERROR;
    }
    return 0;
}

/* Runs the prepared call and commits after it succeeded. */
int run_call(DB_SDA* q, const char* procedure)
{
    // Expects a prepared statement with all its values bound. A failed execution returns its code
    // and commits nothing.
    const int rc = db_package_execute(q, "registry_util", procedure, 1);
    return rc != 0 ? rc : commit_unless_held(q->context);
}

/* insert 1: every field; 0 (update): the fields an update rewrites, the names NULL. */
int write_record(DB_CONTEXT* ctx, const REGISTRATION* reg, bool insert)
{
    const char* procedure = insert ? "insert_registration" : "update_registration";
    const std::string package = std::string(ctx->admin_schema) + "_registry_util";
    // For an admin schema named adm an insert reads SELECT
    // adm_registry_util.insert_registration(ROW(...)::adm_registry_util.registration_record_t).
    // ROW is positional, so the ten fields must follow the order of that record type, and a field
    // that an update leaves alone still needs its NULL in place.
    const std::string sql = "SELECT " + package + "." + procedure + "(ROW(:registration_id, " +
                            (insert ? ":table_name, :owner, " : "NULL, NULL, ") +
                            ":rowid_column, :description, :object_flags, " +
                            (insert ? ":registration_date, " : "NULL, ") +
                            ":config_keyword, :minimum_id, :imv_view_name)::" + package +
                            ".registration_record_t)";
    RecordBinds b;
    b.registration_id = reg->registration_id;
    b.object_flags = reg->object_flags;
    // The date is the time of this call; the one in the caller's record is ignored, and an update
    // does not send it at all.
    b.registration_date = static_cast<int32_t>(std::time(nullptr));
    // The column name needs both a row-id flag and a text, while the minimum id depends on the
    // flag alone. A flagged record with an empty column name thus stores a NULL column but keeps
    // its minimum id.
    const bool rowid = keeps_rowid(reg) && reg->rowid_column[0] != '\0';
    b.minimum_id = reg->minimum_id;
    b.rowid_ind = rowid ? 0 : -1;
    b.minimum_ind = keeps_rowid(reg) ? 0 : -1;
    // Empty texts are stored as NULL, and read_row gives them back as empty strings.
    b.description_ind = reg->description[0] != '\0' ? 0 : -1;
    b.keyword_ind = reg->config_keyword[0] != '\0' ? 0 : -1;
    b.view_ind = reg->imv_view_name[0] != '\0' ? 0 : -1;
    ScopedSda q(ctx, 10, 0);
    int rc = db_sda_prepare_stmt(q.get(), sql.c_str());
    if (rc != 0)
        return rc;
    // Each bind runs only if those before it succeeded, so the one check at the end covers them
    // all. The three binds limited to inserts match placeholders that the update text replaces
    // with NULL.
    rc = bind_int(q.get(), ":registration_id", &b.registration_id, nullptr);
    if (rc == 0 && insert)
        rc = bind_text(q.get(), ":table_name", reg->table_name, nullptr);
    if (rc == 0 && insert)
        rc = bind_text(q.get(), ":owner", reg->owner, nullptr);
    if (rc == 0)
        rc = bind_text(q.get(), ":rowid_column", reg->rowid_column, &b.rowid_ind);
    if (rc == 0)
        rc = bind_text(q.get(), ":description", reg->description, &b.description_ind);
    if (rc == 0)
        rc = bind_int(q.get(), ":object_flags", &b.object_flags, nullptr);
    if (rc == 0 && insert)
        rc = bind_int(q.get(), ":registration_date", &b.registration_date, nullptr);
    if (rc == 0)
        rc = bind_text(q.get(), ":config_keyword", reg->config_keyword, &b.keyword_ind);
    if (rc == 0)
        rc = bind_int(q.get(), ":minimum_id", &b.minimum_id, &b.minimum_ind);
    if (rc == 0)
        rc = bind_text(q.get(), ":imv_view_name", reg->imv_view_name, &b.view_ind);
    if (rc != 0) {
        db_ctx_set_dbms_error(ctx, db_sda_oci_error(q.get()));
        return VX_DBMS_ERROR;
    }
    return run_call(q.get(), procedure);
}

// Serves the procedures that take an id, with or without a table name before it. A null table_name
// drops that argument from the text, the bind count and the binds alike.
int call_by_id(DB_CONTEXT* ctx, const char* procedure, int32_t id, const char* table_name)
{
    std::vector<std::string> placeholders;
    // The order of this list is the order of the procedure's arguments, so the name has to come
    // before the id.
    if (table_name != nullptr)
        placeholders.emplace_back(":table_name");
    placeholders.emplace_back(":registration_id");
    std::string sql;
    int rc = db_package_call_text(ctx, "registry_util", procedure, placeholders, &sql);
    if (rc != 0)
        return rc;
    ScopedSda q(ctx, static_cast<int32_t>(placeholders.size()), 0);
    rc = db_sda_prepare_stmt(q.get(), sql.c_str());
    if (rc != 0)
        return rc;
    if (table_name != nullptr)
        rc = bind_text(q.get(), ":table_name", table_name, nullptr);
    if (rc == 0)
        rc = bind_int(q.get(), ":registration_id", &id, nullptr);
    if (rc != 0) {
        db_ctx_set_dbms_error(ctx, db_sda_oci_error(q.get()));
        return VX_DBMS_ERROR;
    }
    return run_call(q.get(), procedure);
}

} // namespace

int DB_sp_registry_def_insert(DB_CONTEXT* ctx, const REGISTRATION* reg)
{
    if (ctx == nullptr || reg == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        const int rc = db_registration_check_names(ctx, reg);
        return rc != 0 ? rc : write_record(ctx, reg, true);
    });
}

int DB_sp_registry_def_update(DB_CONTEXT* ctx, const REGISTRATION* reg)
{
    if (ctx == nullptr || reg == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        // Only the row-id column is checked, because an update sends NULL for owner and table and
        // never uses the record's names.
        if (reg->rowid_column[0] != '\0' && !identifier(ctx, reg->rowid_column, kNamePart))
            return VX_INVALID_IDENTIFIER;
        return write_record(ctx, reg, false);
    });
}

int DB_sp_registry_def_delete(DB_CONTEXT* ctx, int32_t registration_id)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard(
        [&] { return call_by_id(ctx, "delete_registration", registration_id, nullptr); });
}

int DB_sp_registry_def_change_table_name(DB_CONTEXT* ctx, int32_t registration_id,
                                         const char* table_name)
{
    if (ctx == nullptr || table_name == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        if (!identifier(ctx, table_name, kTablePart))
            return VX_INVALID_IDENTIFIER;
        // The owner is neither checked nor passed: the registration is found by its id, and only
        // the table part of its name changes.
        return call_by_id(ctx, "change_registration_table_name", registration_id, table_name);
    });
}

int DB_registry_def_insert(void)
{
    // Takes no arguments and reaches no registry row; the answer is whatever db_obsolete returns
    // for this name. The three functions after it work the same way.
    return db_obsolete("DB_registry_def_insert");
}

int DB_registry_def_update(void)
{
    return db_obsolete("DB_registry_def_update");
}

int DB_registry_def_delete(void)
{
    return db_obsolete("DB_registry_def_delete");
}

int DB_registry_def_change_table_name(void)
{
    return db_obsolete("DB_registry_def_change_table_name");
}

/* ---- privileges, row ids, verification, load ---- */

int DB_registration_list_get_permissions(DB_CONTEXT* ctx, REGISTRATION* list, int32_t count)
{
    // A null list is allowed when count is zero or negative, as the loop then does not run.
    if (ctx == nullptr || (list == nullptr && count > 0))
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        char user[DB_NAME_TEXT_SIZE] = "";
        int rc = DB_instance_get_current_user(ctx, user);
        if (rc != 0)
            return rc;
        for (int32_t i = 0; i < count; ++i) {
            REGISTRATION& r = list[i];
            // Only entries marked -1 are looked up, so masks already known are kept. An entry with
            // an invalid name keeps its -1 and does not stop the rest of the list.
            if (r.privileges != -1 || db_registration_check_names(ctx, &r) != 0)
                continue;
            int32_t mask = 0;
            rc = DB_table_get_permissions(ctx, user, owner_table(&r).c_str(), &mask);
            r.privileges = mask; /* 0 when the user may not use the table at all */
            // Only a DBMS error ends the loop, leaving later entries at -1. With any other code
            // the entry keeps the mask it got, which starts at 0, and the next one is tried.
            if (rc == VX_DBMS_ERROR)
                return rc;
        }
        return 0;
    });
}

namespace {

/* Raises *max to the statement's MAX when that is larger (unsigned); NULL or no row is 0. */
int raise_max(DB_CONTEXT* ctx, const std::string& sql, const REGISTRATION* reg, uint32_t* max)
{
    // One define and no binds: the statement selects a single MAX, and its names were checked by
    // the caller. The value is read unsigned, so ids above 2147483647 still compare as the larger
    // ones.
    ScopedSda q(ctx, 0, 1);
    uint32_t value = 0;
    int16_t indicator = 0;
    int rc = db_sda_prepare_stmt(q.get(), sql.c_str());
    if (rc == 0)
        rc = db_sda_define_by_pos(q.get(), 1, &value, 4, DB_ORA_UNSIGNED, &indicator, nullptr,
                                  nullptr);
    if (rc != 0) {
        db_ctx_set_dbms_error(ctx, db_sda_oci_error(q.get()));
        return VX_DBMS_ERROR;
    }
    rc = db_sda_execute_stmt(q.get(), 1, DB_EXEC_EXACT);
    // MAX over an empty table still returns a row, holding NULL, so the indicator has to be tested
    // as well as the no-data code. Either way *max is left as it was.
    if (rc == DB_ORA_NO_DATA || (rc == 0 && indicator == -1))
        return 0;
    if (rc != 0) {
        VXS_print_debug(stderr, "DB_registered_table_get_max_rowid(%s,%s) OCI Exec/Fet Error(%d)\n",
                        owner_table(reg).c_str(), reg->rowid_column,
                        static_cast<int>(db_sda_oci_error(q.get()).native));
        return rc; /* the error map's code, recorded by the execution */
    }
    if (value > *max)
        *max = value;
    return 0;
}

} // namespace

int DB_registered_table_get_max_rowid(DB_CONTEXT* ctx, const REGISTRATION* reg, uint32_t* max)
{
    if (ctx == nullptr || reg == nullptr || max == nullptr)
        return VX_INVALID_POINTER;
    *max = 0;
    if (reg->rowid_column[0] == '\0')
        return VX_INVALID_PARAM_VALUE;
    return db_guard([&]() -> int {
        int rc = db_registration_check_names(ctx, reg);
        if (rc != 0)
            return rc;
        uint32_t largest = 0; /* *max stays 0 unless every statement succeeds */
        rc = raise_max(
            ctx, std::string("SELECT MAX(") + reg->rowid_column + ") FROM   " + owner_table(reg),
            reg, &largest);
        // A multiversioned table needs a second MAX over its adds table, and the larger result
        // wins: 40 in the table and 57 in the adds give 57. Ids at or above kDbAddsRowidBound are
        // left out of the second query, so they cannot become the maximum.
        if (rc == 0 && (reg->object_flags & DB_REG_MULTIVERSION) != 0) {
            char adds[DB_NAME_TEXT_SIZE];
            db_adds_table_name(reg->registration_id, reg->owner, adds);
            rc = raise_max(ctx,
                           std::string("SELECT MAX(") + reg->rowid_column + ") FROM   " + adds +
                               " WHERE  " + reg->rowid_column + " < " +
                               std::to_string(kDbAddsRowidBound),
                           reg, &largest);
        }
        if (rc == 0)
            *max = largest;
        return rc;
    });
}

int DB_registration_verify_table(DB_CONTEXT* ctx, const REGISTRATION* reg)
{
    if (ctx == nullptr || reg == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        // True when the user flag is set without the system flag. Only then is the row-id column
        // named in the query, so a missing column makes the check fail; otherwise "*" tests the
        // table alone.
        const bool user_rowids = (reg->object_flags & DB_REG_USER_ROWID) != 0 &&
                                 (reg->object_flags & DB_REG_SYSTEM_ROWID) == 0;
        if (user_rowids && reg->rowid_column[0] == '\0')
            return VX_INVALID_PARAM_VALUE;
        int rc = db_registration_check_names(ctx, reg);
        if (rc != 0)
            return rc;
        /* executed, so that privileges are checked too, and reading no row */
        const std::string sql = std::string("SELECT ") + (user_rowids ? reg->rowid_column : "*") +
                                " FROM " + owner_table(reg) + " LIMIT 0";
        ScopedSda q(ctx, 0, 0);
        rc = db_sda_prepare_stmt(q.get(), sql.c_str());
        if (rc == 0)
            rc = db_sda_execute_stmt(q.get(), 1, DB_EXEC_EXACT);
        // With LIMIT 0 a readable table answers no data, so that code counts as success here;
        // other errors pass through.
        return rc == DB_ORA_NO_DATA ? 0 : rc;
    });
}

namespace {

/* One registration per layer, ids after the largest one in layer-id order; a layer whose
 * table is registered already keeps its registration. */
std::string load_statement(const std::string& admin)
{
    // If the largest id is 7 and layers 2 and 5 are unregistered, they get 8 and 9; an empty
    // registry starts at 1 through the coalesce. PostgreSQL numbers the rows after the WHERE has
    // removed registered layers, so those leave no gaps. The cast is needed because row_number()
    // yields a bigint.
    const std::string registry = admin + ".table_registry";
    return "INSERT INTO " + registry +
           " (registration_id, owner, table_name, registration_date, object_flags, description,"
           " config_keyword) SELECT CAST(m.largest + row_number() OVER (ORDER BY l.layer_id) AS"
           " integer), l.owner, l.table_name, l.cdate, 4, l.description, l.layer_config FROM " +
           admin +
           ".layers l CROSS JOIN (SELECT coalesce(max(registration_id), 0) AS largest FROM " +
           registry + ") m WHERE NOT EXISTS (SELECT 1 FROM " + registry +
           " r WHERE r.owner = l.owner AND r.table_name = l.table_name)";
}

} // namespace

int DB_registry_load_from_layers(DB_CONTEXT* ctx, int32_t truncate, int32_t* count)
{
    if (ctx == nullptr || count == nullptr)
        return VX_INVALID_POINTER;
    *count = 0;
    return db_guard([&]() -> int {
        const std::string admin = ctx->admin_schema;
        const std::string registry = admin + ".table_registry";
        int rc = 0;
        if (truncate != 0) {
            /* a DELETE, in the insert's transaction: a failed load leaves the registry as it
             * was, and the modified marks that name registrations go with them */
            rc = db_execute_immediate(ctx, ("DELETE FROM " + admin + ".mvtables_modified").c_str(),
                                      0, DB_EXEC_DEFAULT);
            if (rc == 0)
                rc = db_execute_immediate(ctx, ("DELETE FROM " + registry).c_str(), 0,
                                          DB_EXEC_DEFAULT);
        }
        if (rc == 0)
            rc = db_execute_immediate(ctx, load_statement(admin).c_str(), 0, DB_EXEC_DEFAULT);
        // This one commit covers the deletes and the insert together, so other sessions never see
        // an emptied registry between them.
        if (rc == 0)
            rc = commit_unless_held(ctx);
        if (rc != 0) {
            // The rollback may record an error of its own, so the load's error is saved first and
            // put back afterwards for the caller to read.
            const VX_ERROR saved = ctx->error;
            // Within a caller's transaction, or while commits are held, nothing is rolled back
            // here; that decision stays with the caller.
            if (!db_commits_held(ctx) && ctx->user_transaction == 0)
                db_oci_rollback(ctx);
            ctx->error = saved;
            return rc;
        }
        // The count is asked for after the load and is not the number of rows inserted, so layers
        // registered earlier do not lower it. If this query fails, its code is returned although
        // the load itself has succeeded.
        return DB_instance_get_layer_count(ctx, count);
    });
}
