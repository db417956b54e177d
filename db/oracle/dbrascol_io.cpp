/*
 * db/oracle/dbrascol_io.cpp
 *    Raster column definitions: reads by id, by names and as a scan, the writes through the
 *    rastercolumns_util package, the raster columns of views on a base, a user's privileges on
 *    a raster column, and grants on the business table and the raster tables together.
 *
 * INTERFACE ROUTINES
 *    DB_rastercolumn_get_info_by_id, DB_rastercolumn_get_info_by_name, DB_rastercolumn_first,
 *    DB_rastercolumn_next, db_rastercolumn_scan_release, db_rastercolumn_get_privileges,
 *    DB_rastercolumn_grant_zyl_privileges, DB_rastercolumn_grant_access,
 *    DB_rastercolumn_revoke_access, DB_sp_rastercolumn_def_insert, DB_sp_rastercolumn_def_update,
 *    DB_sp_rastercolumn_def_delete, DB_sp_rastercolumn_def_rename, DB_view_rastercolumn_get_ids,
 *    db_rastercolumn_table_names
 *
 * NOTES
 *    A read fills the record's coordinate reference, made when the record has none (the record
 *    owns it, as with the first library, whose callers the server shares), and frees it when
 *    the raster column has no spatial reference. The scan reads every definition at its first
 *    call and hands them out one at a time, so no cursor stays open across the caller's
 *    commits; the rows are few.
 *
 *    The package calls run in the caller's transaction with no commit of their own: the server
 *    makes a raster column in one transaction of several calls. A refusal undoes the call alone.
 *    A deletion alone commits (outside a user transaction, as the first library's does): a table
 *    deleted with its raster column on has dropped its tables and registration already, and
 *    writes nothing after the definition that would commit it.
 */
#include "db/oracle/dbrascol_io.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "db/common/dblayer_cache.h"
#include "db/interface/dbgetid.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dbtable_priv.h"
#include "db/interface/dbtrans_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_io_defs.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "db/oracle/dbstream.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"

namespace {

// The privilege bits are 2 select, 4 update, 8 insert and 16 delete. An owner's 30 is all four, 2
// + 4 + 8 + 16, and 0x18 is insert with delete, 8 + 16.
constexpr int32_t kAllPrivileges = 30;
constexpr int32_t kSelect = 2;
constexpr int32_t kUpdate = 4;
constexpr int32_t kInsert = 8;
constexpr int32_t kInsertDelete = 0x18;
// The definition's own columns. Each statement built on select_head() returns one more, the row
// count, so statements and indicator arrays are sized kColumns + 1 = 21.
constexpr int32_t kColumns = 20;
constexpr const char* kPackage = "rastercolumns_util";
// db_rastercolumn_table_names() fills its array in this order and change_access() indexes that
// array by DbRasterTable, so the two orders must agree.
constexpr const char* kTablePrefix[4] = {"ZYL_RAS", "ZYL_BND", "ZYL_AUX", "ZYL_BLK"};

/* One fetched definition row with its null indicators. */
struct DbRascolRow {
    // The row is a fetch target: define_row() hands out the addresses of these fields, so a row
    // must stay where it is until its last fetch. Text buffers count the terminating NUL, so 33
    // bytes hold 32.
    int32_t id = 0;
    char description[65] = "";
    char database_name[33] = "";
    char owner[33] = "";
    char table_name[161] = "";
    char raster_column[33] = "";
    int32_t cdate = 0;
    char config_keyword[33] = "";
    int32_t minimum_id = 0;
    int32_t base_id = 0;
    int32_t mask = 0;
    double coordref[7] = {}; /* falsex, falsey, xyunits, falsez, zunits, falsem, munits */
    char srtext[1024] = "";
    int32_t srid = 0;
    int32_t rows = 0; /* the statement's row count (count(*) OVER ()) */
    // One indicator per selected column, counted from 0 in select order; -1 marks NULL. The
    // indexes used below are 8 for minimum_id, 11 for falsex and 18 for srtext.
    int16_t indicators[kColumns + 1] = {};
};

// Builds the SELECT and FROM shared by the single reads and the scan; callers append WHERE or
// ORDER BY. The column order is a contract with define_row(), which binds by position. The LEFT
// JOIN keeps a raster column without a spatial reference, whose seven numbers and srtext then come
// back NULL. The window count carries the full number of matches on each row, so get_info() can
// tell a second match after fetching just one row.
std::string select_head(DB_CONTEXT* ctx)
{
    char columns[DB_NAME_TEXT_SIZE], references[DB_NAME_TEXT_SIZE];
    db_raster_columns_table_name(ctx, columns);
    db_spatial_references_table_name(ctx, references);
    return std::string("SELECT rastercolumn_id, rc.description, database_name, owner, table_name, "
                       "raster_column, cdate, config_keyword, minimum_id, base_rastercolumn_id, "
                       "rastercolumn_mask, falsex, falsey, xyunits, falsez, zunits, falsem, "
                       "munits, srtext, rc.srid, count(*) OVER () FROM ") +
           columns + " rc LEFT JOIN " + references + " sr ON rc.srid = sr.srid ";
}

// Points the statement's 21 output columns at the fields of *r. A column added to select_head()
// needs its entry at the same place here, and every index into indicators after it moves.
int define_row(DB_SDA* sda, DbRascolRow* r)
{
    struct Column {
        void* buffer;
        int32_t size, type;
    } columns[kColumns + 1] = {
        {&r->id, 4, DB_ORA_INTEGER},
        {r->description, sizeof r->description, DB_ORA_STRING},
        {r->database_name, sizeof r->database_name, DB_ORA_STRING},
        {r->owner, sizeof r->owner, DB_ORA_STRING},
        {r->table_name, sizeof r->table_name, DB_ORA_STRING},
        {r->raster_column, sizeof r->raster_column, DB_ORA_STRING},
        {&r->cdate, 4, DB_ORA_INTEGER},
        {r->config_keyword, sizeof r->config_keyword, DB_ORA_STRING},
        {&r->minimum_id, 4, DB_ORA_INTEGER},
        {&r->base_id, 4, DB_ORA_INTEGER},
        {&r->mask, 4, DB_ORA_INTEGER},
        {&r->coordref[0], 8, DB_ORA_FLOAT},
        {&r->coordref[1], 8, DB_ORA_FLOAT},
        {&r->coordref[2], 8, DB_ORA_FLOAT},
        {&r->coordref[3], 8, DB_ORA_FLOAT},
        {&r->coordref[4], 8, DB_ORA_FLOAT},
        {&r->coordref[5], 8, DB_ORA_FLOAT},
        {&r->coordref[6], 8, DB_ORA_FLOAT},
        {r->srtext, sizeof r->srtext, DB_ORA_STRING},
        {&r->srid, 4, DB_ORA_INTEGER},
        {&r->rows, 4, DB_ORA_INTEGER},
    };
    // Define positions count from 1 while the array and the indicators count from 0, so falsex is
    // position 12 and indicator 11.
    for (int32_t i = 0; i <= kColumns; ++i)
        if (db_sda_define_by_pos(sda, i + 1, columns[i].buffer, columns[i].size, columns[i].type,
                                 &r->indicators[i], nullptr, nullptr) != 0)
            return VX_DBMS_ERROR;
    return 0;
}

// column is the zero-based place in the select list. A NULL gives an empty text without looking at
// the buffer, which in the scan may still hold the text of the row before.
void copy_text(char* out, size_t size, const DbRascolRow& r, int32_t column, const char* in)
{
    db_name_copy_part(out, size, r.indicators[column] == -1 ? "" : in);
}

/* The row into *out with the null rules; its coordinate reference made when missing. When
 * the raster column has none, the record's pointer is cleared; the reads of one definition
 * free the reference, the scan leaves it to its caller (the server hands every scanned
 * record its one spare until a row keeps it), as the first library does. */
int row_to_record(const DbRascolRow& r, bool free_unused, VX_RASCOLINFO* out)
{
    out->rastercolumn_id = r.id;
    copy_text(out->description, sizeof out->description, r, 1, r.description);
    copy_text(out->database_name, sizeof out->database_name, r, 2, r.database_name);
    copy_text(out->owner, sizeof out->owner, r, 3, r.owner);
    copy_text(out->table_name, sizeof out->table_name, r, 4, r.table_name);
    copy_text(out->raster_column, sizeof out->raster_column, r, 5, r.raster_column);
    out->cdate = r.cdate;
    copy_text(out->config_keyword, sizeof out->config_keyword, r, 7, r.config_keyword);
    // A NULL or 0 minimum id is handed out as 1; any other value passes unchanged.
    out->minimum_id = r.indicators[8] == -1 || r.minimum_id == 0 ? 1 : r.minimum_id;
    out->base_rastercolumn_id = r.base_id;
    out->rastercolumn_mask = r.mask;
    out->privileges = 0;
    // falsex stands for the whole reference: it is NULL when the join found no spatial reference
    // row, and then none of the other numbers is used.
    if (r.indicators[11] == -1) {
        if (free_unused)
            QmCoordRefFree(out->coordref);
        out->coordref = nullptr;
        return 0;
    }
    // A reference the caller already supplied is overwritten in place, so a record can be reused
    // from read to read without a new allocation.
    if (out->coordref == nullptr)
        if (const int rc = db_layer_new_coordref(&out->coordref); rc != 0)
            return rc;
    COORDREF* cr = out->coordref;
    cr->falsex = r.coordref[0];
    cr->falsey = r.coordref[1];
    cr->xyunits = r.coordref[2];
    cr->falsez = r.coordref[3];
    cr->zunits = r.coordref[4];
    cr->falsem = r.coordref[5];
    cr->munits = r.coordref[6];
    cr->srid = r.srid;
    // The text goes into a buffer the reference may not have, and is cut to DB_COORDREF_TEXT_SIZE
    // - 1 characters.
    if (cr->description != nullptr)
        std::snprintf(cr->description, DB_COORDREF_TEXT_SIZE, "%s",
                      r.indicators[18] == -1 ? "" : r.srtext);
    return 0;
}

// Completes a filled record with the connected user's privileges. It can answer -25 with the
// record's other fields already valid, so a caller may see a usable definition beside that code.
int with_privileges(DB_CONTEXT* ctx, VX_RASCOLINFO* out)
{
    char user[DB_CTX_NAME_SIZE] = "";
    const int rc = DB_instance_get_current_user(ctx, user);
    return rc != 0 ? rc : db_rastercolumn_get_privileges(ctx, user, out);
}

/* One definition: text with its values bound by position. -226 without a row; -247 when
 * single and more than one came; -25 for 942; -51 with the error recorded. */
int get_info(DB_CONTEXT* ctx, DB_STREAM* stream, const std::string& text,
             const std::vector<std::string>& values, bool single, VX_RASCOLINFO* out)
{
    // The statement is sized from the number of values, which must match the placeholders in text
    // one for one.
    ScopedSda sda(ctx, static_cast<int32_t>(values.size()), kColumns + 1);
    int rc = stream != nullptr ? db_stream_prepare_stmt(stream, sda.get(), text.c_str())
                               : db_sda_prepare_stmt(sda.get(), text.c_str());
    if (rc != 0)
        return rc;
    // Values are bound by position although the text names its placeholders, so their order must
    // follow the text. Each goes as a NUL-terminated string, even an id: 42 is bound as "42" with
    // size 3. The buffers belong to the caller's vector, which outlives the execution.
    for (size_t i = 0; rc == 0 && i < values.size(); ++i)
        rc = db_sda_bind_by_pos(
            sda.get(), static_cast<int32_t>(i + 1), const_cast<char*>(values[i].c_str()),
            static_cast<int32_t>(values[i].size() + 1), DB_ORA_STRING, nullptr, nullptr);
    // The row is on the heap because it is large, with over a kilobyte of srtext alone, and its
    // address must hold from the defines to the fetch.
    auto row = std::make_unique<DbRascolRow>();
    if (rc != 0 || define_row(sda.get(), row.get()) != 0)
        return VX_DBMS_ERROR;
    rc = db_sda_execute_stmt(sda.get(), 1, DB_EXEC_EXACT);
    if (rc == DB_ORA_NO_DATA)
        return VX_RASTER_COLUMN_NOT_FOUND;
    if (rc != 0) {
        const DB_ORACLE_ERROR e = db_sda_oci_error(sda.get());
        // A missing table is reported as lack of permission and is not recorded as a DBMS error;
        // any other failure is recorded in the stream or the connection.
        if (e.native == DB_ORA_TABLE_NOT_FOUND) {
            db_debug("db_rastercolumn_get_info() Execute/Fetch error (%d).\n", e.native);
            return VX_NO_PERMISSIONS;
        }
        db_debug("db_rastercolumn_get_info OCI Execute/Fetch error (%d).\n", e.native);
        db_set_dbms_error(ctx, stream, e);
        return VX_DBMS_ERROR;
    }
    if ((rc = row_to_record(*row, true, out)) != 0)
        return rc;
    // The check comes after the record is filled, so with -247 *out holds the first match and
    // privileges stays 0. A caller that named the raster column passes single as false and gets
    // the first match without this check.
    if (single && row->rows > 1)
        return VX_MULTIPLE_RASTER_COLUMNS;
    return with_privileges(ctx, out);
}

// A failure may be recorded in the stream or in the connection, so both are cleared before a read;
// otherwise an old error could be taken for this call's.
void clear_errors(DB_CONTEXT* ctx, DB_STREAM* stream)
{
    db_ctx_clear_error(ctx);
    if (stream != nullptr)
        DB_stream_clear_xerr(stream);
}

/* ---- package calls ---- */

/* One argument of a package call: an integer or a text, or NULL. */
struct Arg {
    // name is both the argument's name and its placeholder: run_call() binds it as ":" + name, and
    // for a record call it must equal one of the names in kFields.
    const char* name;
    bool text = false;
    int32_t integer = 0;
    std::string value;
    // -1 binds NULL whatever value holds. The statement is given the address of this field, so the
    // Arg must live until the execution.
    int16_t indicator = 0;
};

// With null set the integer is still carried, but the indicator of -1 makes the DBMS see NULL. The
// insert uses this for the srid of a raster column without a coordinate reference.
Arg int_arg(const char* name, int32_t v, bool null = false)
{
    Arg a{name};
    a.integer = v;
    a.indicator = null ? -1 : 0;
    return a;
}

// A null pointer and an empty text both end as NULL, so neither can be told from the other once
// stored.
Arg text_arg(const char* name, const char* v)
{
    Arg a{name};
    a.text = true;
    a.value = v != nullptr ? v : "";
    a.indicator = a.value.empty() ? -1 : 0; /* an empty text is stored as NULL */
    return a;
}

/* "SELECT <admin>_rastercolumns_util.<procedure>(...)": with record set, the arguments form
 * one rastercolumn_record_t, whose fields not named stay NULL. */
int run_call(DB_CONTEXT* ctx, const char* procedure, std::vector<Arg> args, bool record)
{
    // The cached names go before anything can fail, so a refused call also empties the cache. That
    // costs a later look-up, whereas names kept past a change could point at the wrong table.
    db_forget_raster_names(ctx); /* a definition changes: its tables are named afresh */
    std::vector<std::string> names;
    for (const Arg& a : args)
        names.push_back(a.name);
    std::string text;
    if (const int rc = db_package_call_text(ctx, kPackage, procedure, names, &text); rc != 0)
        return rc;
    // The plain text names just the given arguments, but the record procedures take one composite
    // value. The argument list is therefore replaced by a ROW of all twelve fields. For
    // update_rastercolumn it reads :rastercolumn_id, :description, five NULLs, :config_keyword,
    // :minimum_id, NULL, :rastercolumn_mask, NULL.
    if (record) {
        /* the record's fields in its order; those not given are NULL */
        static const char* const kFields[] = {"rastercolumn_id",
                                              "description",
                                              "database_name",
                                              "owner",
                                              "table_name",
                                              "raster_column",
                                              "cdate",
                                              "config_keyword",
                                              "minimum_id",
                                              "base_rastercolumn_id",
                                              "rastercolumn_mask",
                                              "srid"};
        std::string list;
        for (const char* field : kFields) {
            bool given = false;
            for (const Arg& a : args)
                given = given || std::strcmp(a.name, field) == 0;
            list.append(list.empty() ? "" : ", ")
                .append(given ? ":" : "")
                .append(given ? field : "NULL");
        }
        const size_t open = text.find('(');
        // The 7 is the length of "SELECT ". What lies between it and the first dot is the
        // package's schema, which also qualifies the record type in the cast. This relies on
        // db_package_call_text() starting its text in exactly that form.
        const std::string schema = text.substr(7, text.find('.') - 7);
        text =
            text.substr(0, open + 1) + "ROW(" + list + ")::" + schema + ".rastercolumn_record_t)";
    }
    ScopedSda sda(ctx, static_cast<int32_t>(args.size()), 0);
    int rc = db_sda_prepare_stmt(sda.get(), text.c_str());
    // The loop goes by reference because the statement keeps the addresses of value, integer and
    // indicator; a copy in the loop would be gone before the execution.
    for (Arg& a : args) {
        if (rc != 0)
            break;
        void* value = a.text ? static_cast<void*>(a.value.data()) : static_cast<void*>(&a.integer);
        // The size of a text takes in its NUL, so an empty text has size 1 and is told from a real
        // one by its indicator alone.
        const int32_t size = a.text ? static_cast<int32_t>(a.value.size() + 1) : 4;
        rc = db_sda_bind_by_name(sda.get(), std::string(":").append(a.name).c_str(), value, size,
                                 a.text ? DB_ORA_STRING : DB_ORA_INTEGER, &a.indicator, nullptr);
    }
    if (rc != 0) {
        db_ctx_set_dbms_error(ctx, db_sda_oci_error(sda.get()));
        return VX_DBMS_ERROR;
    }
    return db_package_execute(sda.get(), kPackage, procedure, 1);
}

/* The names a definition stores, each an identifier: 0 or -322. */
int check_names(DB_CONTEXT* ctx, const VX_RASCOLINFO* column)
{
    for (const char* name : {column->owner, column->table_name, column->raster_column})
        if (DB_check_identifier(ctx, name) != 0)
            return VX_INVALID_IDENTIFIER;
    return 0;
}

/* "OWNER.TABLE" of the business table: 0 or -322. */
int business_table(DB_CONTEXT* ctx, const VX_RASCOLINFO* column, std::string* out)
{
    if (DB_check_identifier(ctx, column->owner) != 0 ||
        DB_check_identifier(ctx, column->table_name) != 0)
        return VX_INVALID_IDENTIFIER;
    *out = std::string(column->owner) + "." + column->table_name;
    return 0;
}

/* Grants (grant set) or revokes mask on the business table, then raster_mask on the raster,
 * auxiliary, band and block tables; the first failure. */
int change_access(DB_CONTEXT* ctx, const VX_RASCOLINFO* column, int32_t mask, int32_t raster_mask,
                  bool grant, int32_t grant_option, const char* grantee)
{
    std::string business;
    std::array<std::string, 4> tables;
    int rc = business_table(ctx, column, &business);
    // All names are built and checked before the first change, so a bad identifier is refused with
    // no privilege altered.
    if (rc == 0)
        rc = db_rastercolumn_table_names(ctx, column, &tables);
    if (rc != 0)
        return rc;
    // Revoking has no grant option, so grant_option counts only when grant is set.
    auto apply = [&](const std::string& table, int32_t m) {
        return grant ? DB_table_grant_access(ctx, table.c_str(), m, grant_option, grantee)
                     : DB_table_revoke_access(ctx, table.c_str(), m, grantee);
    };
    // The business table comes first, and a failure there leaves the raster tables alone. A later
    // failure returns at once, and nothing here takes back the changes already made.
    if ((rc = apply(business, mask)) != 0)
        return rc;
    for (const DbRasterTable t : {kDbRasterTable, kDbAuxTable, kDbBandTable, kDbBlockTable})
        if ((rc = apply(tables[t], raster_mask)) != 0)
            return rc;
    return 0;
}

/* Whether a login role of that name (case ignored) exists. */
int role_exists(DB_CONTEXT* ctx, const char* role, bool* exists)
{
    ScopedSda q(ctx, 1, 1);
    int32_t found = 0;
    std::string name = role;
    int rc = db_sda_prepare_stmt(q.get(), "SELECT count(*)::integer FROM pg_catalog.pg_roles "
                                          "WHERE rolname = lower(:1)");
    if (rc == 0)
        rc = db_sda_bind_by_pos(q.get(), 1, name.data(), static_cast<int32_t>(name.size() + 1),
                                DB_ORA_STRING, nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_define_by_pos(q.get(), 1, &found, 4, DB_ORA_INTEGER, nullptr, nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_execute_stmt(q.get(), 1, DB_EXEC_EXACT);
    *exists = rc == 0 && found > 0;
    return rc == DB_ORA_NO_DATA ? 0 : rc;
}

} // namespace

/* The connection's scan: every definition, read at its first call. */
struct DB_RASTER_STMTS {
    std::vector<DbRascolRow> rows;
    // Index of the row to hand out next; the scan is finished when it reaches rows.size().
    size_t next = 0;
};

// Drops whatever scan the connection has, finished or not. Clearing the pointer makes a second
// release harmless and makes DB_rastercolumn_next() answer that the stream is finished.
void db_rastercolumn_scan_release(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return;
    delete ctx->raster_statements;
    ctx->raster_statements = nullptr;
}

// Names the tables by text alone, with no look-up in the database. For owner GIS and id 7 the
// result is GIS.ZYL_RAS_7, GIS.ZYL_BND_7, GIS.ZYL_AUX_7 and GIS.ZYL_BLK_7. Just the owner is
// checked, since the rest is fixed text and a number. The pointers must not be null.
int db_rastercolumn_table_names(DB_CONTEXT* ctx, const VX_RASCOLINFO* column,
                                std::array<std::string, 4>* names)
{
    if (DB_check_identifier(ctx, column->owner) != 0)
        return VX_INVALID_IDENTIFIER;
    for (int t = 0; t < 4; ++t)
        (*names)[t] = std::string(column->owner) + "." + kTablePrefix[t] + "_" +
                      std::to_string(column->rastercolumn_id);
    return 0;
}

int db_rastercolumn_get_privileges(DB_CONTEXT* ctx, const char* user, VX_RASCOLINFO* column)
{
    if (ctx == nullptr || user == nullptr || column == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        // An owner needs no query. The comparison is exact in case, so user must be spelled as the
        // definition stores its owner.
        if (std::strcmp(user, column->owner) == 0) {
            column->privileges = kAllPrivileges;
            return 0;
        }
        char block[DB_NAME_TEXT_SIZE];
        db_rastercolumn_block_table_name(column, block);
        const std::string business = std::string(column->owner) + "." + column->table_name;
        // Reading a raster takes both the business table and the block table, so a privilege
        // counts when it is held on both. With 6 (select, update) on the first and 2 on the second
        // the result is 2, readable but not writable; with 0 on the second it is 0 and the answer
        // is -25.
        int32_t business_mask = 0, block_mask = 0;
        int rc = DB_table_get_permissions(ctx, user, business.c_str(), &business_mask);
        if (rc == 0)
            rc = DB_table_get_permissions(ctx, user, block, &block_mask);
        if (rc != 0)
            return rc;
        // The mask is stored before the select test, so a caller that gets -25 still sees which
        // other privileges are held.
        column->privileges = business_mask & block_mask;
        return (column->privileges & kSelect) != 0 ? 0 : VX_NO_PERMISSIONS;
    });
}

int DB_rastercolumn_grant_access(DB_CONTEXT* ctx, const VX_RASCOLINFO* column, int32_t mask,
                                 int32_t grant_option, const char* grantee)
{
    if (ctx == nullptr || column == nullptr || grantee == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        // Updating or inserting needs reading too, so select is added. Update also adds insert and
        // delete on the raster tables, but not on the business table. A mask of 4 becomes 6 on the
        // business table and 6 | 24 = 30 on the others; a mask of 8 becomes 10 on all five.
        const int32_t business = (mask & (kUpdate | kInsert)) != 0 ? mask | kSelect : mask;
        const int32_t raster = (mask & kUpdate) != 0 ? business | kInsertDelete : business;
        return change_access(ctx, column, business, raster, true, grant_option, grantee);
    });
}

int DB_rastercolumn_revoke_access(DB_CONTEXT* ctx, const VX_RASCOLINFO* column, int32_t mask,
                                  const char* grantee)
{
    if (ctx == nullptr || column == nullptr || grantee == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        if ((mask & kUpdate) != 0) {
            std::string business;
            int32_t own = 0;
            int rc = business_table(ctx, column, &business);
            if (rc == 0)
                rc = DB_table_get_grantee_permissions(ctx, grantee, business.c_str(), &own);
            if (rc != 0)
                return rc;
        }
        // Revoking update also takes insert and delete from the raster tables, as the grant added
        // them. Select is left unless the mask names it: a mask of 4 revokes 4 on the business
        // table and 28 on the raster tables, so the grantee can still read.
        const int32_t raster = (mask & kUpdate) != 0 ? mask | kInsertDelete : mask;
        return change_access(ctx, column, mask, raster, false, 0, grantee);
    });
}

ZYL_BEGIN_DECLS

int DB_rastercolumn_get_info_by_id(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t id,
                                   VX_RASCOLINFO* out)
{
    if (ctx == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        clear_errors(ctx, stream);
        // The id is the key asked for, so single is false and the row count is not looked at.
        const int rc =
            get_info(ctx, stream, select_head(ctx) + "WHERE rastercolumn_id = :rastercolumn_id",
                     {std::to_string(id)}, false, out);
        if (rc == 0 || rc == VX_NO_PERMISSIONS)
            db_note_raster_names(ctx, id, out);
        return rc;
    });
}

int DB_rastercolumn_get_info_by_name(DB_CONTEXT* ctx, DB_STREAM* stream, const char* table,
                                     const char* column, const char* owner, VX_RASCOLINFO* out)
{
    if (ctx == nullptr || table == nullptr || table[0] == '\0' || owner == nullptr ||
        owner[0] == '\0' || out == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        clear_errors(ctx, stream);
        // table may come with its own owner in front; owner is the default when it has none. The
        // statement uses the parsed parts, not the arguments.
        char database[32], parsed_owner[32], parsed_table[160];
        int rc = db_table_parse_name_with_default(ctx, table, owner, database, parsed_owner,
                                                  parsed_table);
        if (rc != 0)
            return rc;
        // Both sides of the comparison are in upper case, so the look-up ignores case whatever
        // case the definition was stored in.
        db_upper_name(ctx, parsed_owner, sizeof parsed_owner);
        db_upper_name(ctx, parsed_table, sizeof parsed_table);
        std::string text =
            select_head(ctx) + "WHERE upper(owner) = :owner AND upper(table_name) = :table_name";
        std::vector<std::string> values = {parsed_owner, parsed_table};
        // A null or empty column means "the table's only raster column": get_info() then answers
        // -247 if the table has more than one. With a name given that test is off.
        const bool named = column != nullptr && column[0] != '\0';
        if (named) {
            char upper_column[32];
            std::snprintf(upper_column, sizeof upper_column, "%s", column);
            db_upper_name(ctx, upper_column, sizeof upper_column);
            text += " AND upper(raster_column) = :raster_column";
            // The value is appended last because its placeholder is the last one in the text, and
            // copied into the vector because upper_column ends with this block.
            values.emplace_back(upper_column);
        }
        // The order by id makes the first match the one with the lowest id, so a repeated call
        // gives the same definition.
        return get_info(ctx, stream, text + " ORDER BY rastercolumn_id", values, !named, out);
    });
}

int DB_rastercolumn_first(DB_CONTEXT* ctx, VX_RASCOLINFO* out)
{
    if (ctx == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        // A new scan replaces one left unfinished, so a connection has one scan at a time and two
        // cannot be interleaved.
        db_rastercolumn_scan_release(ctx);
        auto scan = std::make_unique<DB_RASTER_STMTS>();
        ScopedSda sda(ctx, 0, kColumns + 1);
        auto row = std::make_unique<DbRascolRow>();
        const std::string text = select_head(ctx) + "ORDER BY rastercolumn_id";
        int rc = db_sda_prepare_stmt(sda.get(), text.c_str());
        if (rc == 0 && define_row(sda.get(), row.get()) != 0)
            rc = VX_DBMS_ERROR;
        // Every fetch writes into the same row buffer, which is copied into the scan before the
        // next fetch overwrites it. Running out of rows is the normal end, so the loop leaves rc
        // at DB_ORA_NO_DATA; any other code is a failure. An empty table ends at the execution
        // with no rows.
        if (rc == 0)
            for (rc = db_sda_execute_stmt(sda.get(), 1, DB_EXEC_DEFAULT); rc == 0;
                 rc = db_sda_fetch(sda.get(), 1))
                scan->rows.push_back(*row);
        if (rc != DB_ORA_NO_DATA) {
            db_ctx_set_dbms_error(ctx, db_sda_oci_error(sda.get()));
            return VX_DBMS_ERROR;
        }
        // The scan is handed to the connection when it is complete. After a failure the unique_ptr
        // frees the rows read so far, and the connection is left without a scan.
        ctx->raster_statements = scan.release();
        // The first row goes out by the same path as the others, so an empty table answers
        // VX_STREAM_FINISHED here too.
        return DB_rastercolumn_next(ctx, out);
    });
}

int DB_rastercolumn_next(DB_CONTEXT* ctx, VX_RASCOLINFO* out)
{
    if (ctx == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        DB_RASTER_STMTS* scan = ctx->raster_statements;
        // A call without a scan and a call past the last row get the same answer. The rows are
        // freed at that point, so a caller that stops earlier keeps them until a release or a new
        // scan.
        if (scan == nullptr || scan->next >= scan->rows.size()) {
            db_rastercolumn_scan_release(ctx);
            return VX_STREAM_FINISHED;
        }
        // The position moves on before the row can fail. A definition the user may not read
        // answers -25 with its record filled, and the next call continues with the following row.
        // A row without a spatial reference clears out->coordref unfreed, so the caller must keep
        // its own pointer to a reference it supplied.
        const int rc = row_to_record(scan->rows[scan->next++], false, out);
        return rc != 0 ? rc : with_privileges(ctx, out);
    });
}

int DB_rastercolumn_grant_zyl_privileges(DB_CONTEXT* ctx, const VX_RASCOLINFO* column,
                                         int32_t grant)
{
    if (ctx == nullptr || column == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        std::string business;
        if (const int rc = business_table(ctx, column, &business); rc != 0)
            return rc;
        char admin[DB_CTX_NAME_SIZE] = "";
        int rc = DB_instance_get_admin_user(ctx, admin);
        if (rc != 0)
            return rc;
        // The comparison with the owner below is exact, so the administrator's name is put in
        // upper case first.
        db_upper_name(ctx, admin, sizeof admin);
        /* the owner holds every right already (the second DBMS answers a grant to oneself
         * with success, 1749), and an administrator that is no login can hold none */
        bool login = false;
        // Each of the three skips returns rc while it is still 0, so there being nothing to grant
        // counts as success. A failed role query is the one case that returns an error from here.
        if (std::strcmp(admin, column->owner) == 0 || DB_check_identifier(ctx, admin) != 0 ||
            (rc = role_exists(ctx, admin, &login)) != 0 || !login)
            return rc;
        // Just the value 1 grants; any other value of grant revokes.
        const std::string text = (grant == 1 ? "GRANT SELECT ON " : "REVOKE SELECT ON ") +
                                 business + (grant == 1 ? " TO " : " FROM ") + admin;
        if ((rc = db_execute_immediate(ctx, text.c_str(), 0, DB_EXEC_DEFAULT)) == 0)
            return 0;
        db_debug("DB_rstercolumn_grant_zyl_privileges Execute Immedediate error (%d).\n",
                 ctx->error.ext_error);
        return ctx->error.ext_error == DB_ORA_TABLE_NOT_FOUND ? VX_TABLE_NOT_FOUND : VX_DBMS_ERROR;
    });
}

int DB_sp_rastercolumn_def_insert(DB_CONTEXT* ctx, const VX_RASCOLINFO* column)
{
    if (ctx == nullptr || column == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        int rc = check_names(ctx, column);
        if (rc != 0)
            return rc;
        // The creation date is the time of this call in seconds; the cdate of the caller's record
        // is not used.
        const auto cdate = static_cast<int32_t>(std::time(nullptr));
        int32_t srid = 0;
        // The definition stores an srid, not the reference itself, so the id is found first and a
        // failure there stops the insert. Without a reference the srid argument is NULL rather
        // than 0.
        if (column->coordref != nullptr &&
            (rc = db_sp_find_srid(ctx, column->coordref, &srid)) != 0)
            return rc;
        return run_call(ctx, "insert_rastercolumn",
                        {int_arg("rastercolumn_id", column->rastercolumn_id),
                         text_arg("description", column->description),
                         text_arg("owner", column->owner),
                         text_arg("table_name", column->table_name),
                         text_arg("raster_column", column->raster_column), int_arg("cdate", cdate),
                         text_arg("config_keyword", column->config_keyword),
                         int_arg("minimum_id", column->minimum_id),
                         int_arg("base_rastercolumn_id", column->base_rastercolumn_id),
                         int_arg("rastercolumn_mask", column->rastercolumn_mask),
                         int_arg("srid", srid, column->coordref == nullptr)},
                        true);
    });
}

int DB_sp_rastercolumn_def_update(DB_CONTEXT* ctx, const VX_RASCOLINFO* column)
{
    if (ctx == nullptr || column == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        // The fields left out, among them the names, the base and the srid, reach the package as
        // NULL, so a change to them in the caller's record is not passed on by this call.
        return run_call(ctx, "update_rastercolumn",
                        {int_arg("rastercolumn_id", column->rastercolumn_id),
                         text_arg("description", column->description),
                         text_arg("config_keyword", column->config_keyword),
                         int_arg("minimum_id", column->minimum_id),
                         int_arg("rastercolumn_mask", column->rastercolumn_mask)},
                        true);
    });
}

int DB_sp_rastercolumn_def_delete(DB_CONTEXT* ctx, int32_t id)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        const int rc =
            run_call(ctx, "delete_rastercolumn", {int_arg("rastercolumn_id", id)}, false);
        // The commit follows a successful deletion only; a refusal returns its own code and
        // commits nothing.
        return rc != 0 ? rc : DB_trans_updt_commit(ctx);
    });
}

int DB_sp_rastercolumn_def_rename(DB_CONTEXT* ctx, int32_t id, const char* table)
{
    if (ctx == nullptr || table == nullptr || table[0] == '\0')
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        // table is the bare new name: the owner is not part of it, and an empty name is refused
        // before this as an invalid pointer.
        if (DB_check_identifier(ctx, table) != 0)
            return VX_INVALID_IDENTIFIER;
        return run_call(ctx, "rename_rastercolumn",
                        {text_arg("table_name", table), int_arg("rastercolumn_id", id)}, false);
    });
}

// Appends to the caller's array, so *count and *ids are read as well as written: start with 0 and
// a null pointer. The array comes from realloc(), belongs to the caller and is to be released with
// free(), also after a failure, when it holds the ids read so far. With no views both stay as they
// were.
int DB_view_rastercolumn_get_ids(DB_CONTEXT* ctx, int32_t base, int32_t* count, int32_t** ids)
{
    if (ctx == nullptr || count == nullptr || ids == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        char table[DB_NAME_TEXT_SIZE];
        db_raster_columns_table_name(ctx, table);
        const std::string text = std::string("SELECT rastercolumn_id FROM ") + table +
                                 " WHERE base_rastercolumn_id = :base ORDER BY rastercolumn_id";
        ScopedSda sda(ctx, 1, 1);
        int32_t id = 0;
        int32_t wanted = base;
        int rc = db_sda_prepare_stmt(sda.get(), text.c_str());
        if (rc != 0)
            return rc;
        if (db_sda_bind_by_name(sda.get(), ":base", &wanted, 4, DB_ORA_INTEGER, nullptr, nullptr) !=
                0 ||
            db_sda_define_by_pos(sda.get(), 1, &id, 4, DB_ORA_INTEGER, nullptr, nullptr, nullptr) !=
                0)
            return VX_DBMS_ERROR;
        constexpr int32_t kStep = 10;
        for (rc = db_sda_execute_stmt(sda.get(), 1, DB_EXEC_DEFAULT); rc == 0;
             rc = db_sda_fetch(sda.get(), 1)) {
            // The array grows by ten when the count reaches a multiple of ten: at 0 it gets room
            // for 10 ids, at 10 for 20. An array passed in with ids must have been sized by the
            // same rule, or the writes between two multiples would pass its end.
            if (*count % kStep == 0) {
                void* grown =
                    std::realloc(*ids, sizeof(int32_t) * static_cast<size_t>(*count + kStep));
                // *ids is replaced only after realloc() succeeds, as a failed one leaves the old
                // block valid and still the caller's.
                if (grown == nullptr)
                    return VX_OUT_OF_SVMEM;
                *ids = static_cast<int32_t*>(grown);
            }
            (*ids)[(*count)++] = id;
        }
        if (rc == DB_ORA_NO_DATA)
            return 0;
        db_debug("DB_get_view_rastercolumn_ids OCI Execute/Fetch error (%d).\n", rc);
        db_ctx_set_dbms_error(ctx, db_sda_oci_error(sda.get()));
        return VX_DBMS_ERROR;
    });
}

ZYL_END_DECLS
