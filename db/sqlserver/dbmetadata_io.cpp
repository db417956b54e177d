/*
 * db/sqlserver/dbmetadata_io.cpp
 *    Metadata records (see dbmetadata_io.h).
 *
 * INTERFACE ROUTINES
 *    DB_metadata_first, DB_metadata_next, DB_sp_metadata_def_update,
 *    DB_sp_metadata_def_delete_by_where, db_metadata_delete_by_query, db_metadata_insert_rows,
 *    db_metadata_scan_release; this library's part of the shared metadata calls
 *    (db/common/dbmetadata_rows)
 *
 * NOTES
 *    The scan reads its rows at its first call and hands them out one by one, so no cursor
 *    stays open across the caller's commits.
 */
#include "db/sqlserver/dbmetadata_io.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "db/sqlserver/dbcatalogue.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/common/dbpqvalue.h"
#include "db/sqlserver/dbtrans_io.h"
#include "vx_codes.h"
#include "vx_constants.h"

/* The rows of an open scan and the next one to hand out. */
struct DB_METADATA_SCAN {
    // Holds the whole result of the scan's query, so DB_metadata_next reads from memory and sends
    // no statement.
    PgResult rows;
    // Zero-based row index that runs from 0 to the row count. When it equals the count, the scan
    // is used up.
    int next = 0;
};

namespace {

// ZYL_metadata_def_delete is called with exactly this many ids, so the value has to stay in step
// with the procedure's parameters.
constexpr int32_t kDeleteGroup = 10;
constexpr DB_PARAM_TYPE kInt = {VX_INTEGER_TYPE, 0};
constexpr DB_PARAM_TYPE kStr32 = {VX_STRING_TYPE, 32};
constexpr DB_PARAM_TYPE kStr64 = {VX_STRING_TYPE, 64};
constexpr DB_PARAM_TYPE kStr160 = {VX_STRING_TYPE, 160};
constexpr DB_PARAM_TYPE kStr255 = {VX_STRING_TYPE, 256}; /* 255 characters and the end */
constexpr DB_PARAM_TYPE kProperty = {VX_STRING_TYPE, 33}; /* a locator's 32 and the end */
constexpr DB_PARAM_TYPE kDate = {VX_DATE_TYPE, 0};

// Gives the table name for splicing into statement text, since a table name cannot be bound as a
// parameter. The local buffer is copied into the returned string.
std::string metadata_table(DB_CONTEXT* ctx)
{
    char name[DB_NAME_TEXT_SIZE];
    db_metadata_table_name(ctx, name);
    return name;
}

/* The columns of every read; the date as UTC seconds. */
std::string select_head(DB_CONTEXT* ctx)
{
    return "SELECT record_id, object_name, object_owner, object_type, class_name, property, "
           "prop_value, description, extract(epoch FROM creation_date)::bigint FROM " +
           metadata_table(ctx);
}

// Columns are read by position, so these indexes must follow the order of select_head's column
// list; a column added or moved there has to be changed here too.
void read_row(const PGresult* r, int row, VX_METADATA* out)
{
    // The record is built in a zeroed local and assigned as a whole at the end, so members that
    // are not read come out as zero and nothing of the caller's old content remains.
    VX_METADATA m{};
    // Four bytes: the three letters and their terminating zero.
    std::memcpy(m.tag, "MtD", 4);
    m.record_id = db_result_int(r, row, 0);
    db_result_text(r, row, 1, m.object_name, sizeof m.object_name);
    db_result_text(r, row, 2, m.object_owner, sizeof m.object_owner);
    m.object_type = db_result_int(r, row, 3);
    db_result_text(r, row, 4, m.classname, sizeof m.classname);
    db_result_text(r, row, 5, m.property, sizeof m.property);
    db_result_text(r, row, 6, m.value, sizeof m.value);
    db_result_text(r, row, 7, m.description, sizeof m.description);
    m.date = db_result_int(r, row, 8);
    *out = m;
}

// Supplies the date that insert and update send; the caller's own date is not used. UTC matches
// the reading side, which returns the date as epoch seconds.
DBTIMESTAMP now_utc()
{
    const std::time_t now = std::time(nullptr);
    struct tm t {};
    gmtime_r(&now, &t);
    DBTIMESTAMP ts{};
    // struct tm counts years from 1900 and months from 0, so a tm_year of 125 with a tm_mon of 0
    // becomes year 2025, month 1.
    ts.year = static_cast<int16_t>(t.tm_year + 1900);
    ts.month = static_cast<uint16_t>(t.tm_mon + 1);
    ts.day = static_cast<uint16_t>(t.tm_mday);
    ts.hour = static_cast<uint16_t>(t.tm_hour);
    ts.minute = static_cast<uint16_t>(t.tm_min);
    ts.second = static_cast<uint16_t>(t.tm_sec);
    return ts;
}

/* A caller's condition in the database code page, without a leading "where"; "" for none. */
int condition_text(DB_CONTEXT* ctx, const char* where, std::string* out)
{
    out->clear();
    // Blank and missing clauses both end as an empty *out with return 0, which callers take as "no
    // condition" and not as an error.
    const char* skipped = db_sql_skip_where(where); /* null for a blank clause */
    const char* condition = skipped != nullptr ? skipped : "";
    if (*condition == '\0')
        return 0;
    char* native = nullptr;
    // Any conversion failure is reported as VX_OUT_OF_SVMEM, whatever code the converter returned.
    if (db_str_to_wide(ctx, condition, &native, 1) != 0)
        return VX_OUT_OF_SVMEM;
    *out = native;
    // The converted text is a heap buffer owned here; it is released once the string holds its own
    // copy.
    std::free(native);
    return 0;
}

/* One group of at most ten ids, the rest -1. */
int delete_group(DB_CONTEXT* ctx, const int32_t* ids, int32_t n)
{
    const std::vector<DB_PARAM_TYPE> types(kDeleteGroup, kInt);
    const int rc = db_call_admin_procedure(ctx, "ZYL_metadata_def_delete", types,
                                           [&](DbParamSetter& p) {
                                               // Unused places are filled with -1 because the
                                               // procedure takes a fixed number of ids. With n = 3,
                                               // places 0 to 2 carry ids and 3 to 9 carry -1; with
                                               // n = 0, ids is never read.
                                               for (int32_t k = 0; k < kDeleteGroup; ++k)
                                                   p.i(k < n ? ids[k] : -1);
                                           });
    if (rc != 0)
        db_debug("DB_sp_metadata_delete_def Execute error (%d).\n", rc);
    return rc;
}

}  // namespace

// Deletes in groups and stops at the first failing one, returning its code; groups before it have
// already run. It does not commit, which is left to the caller.
int db_metadata_delete_ids(DB_CONTEXT* ctx, int32_t count, const int32_t* ids)
{
    int rc = 0;
    // A count of zero or less still makes one procedure call, with -1 in all ten places; the loop
    // below then does nothing.
    if (count <= 0)
        rc = delete_group(ctx, ids, 0);
    // For 23 ids the groups start at 0, 10 and 20 and hold 10, 10 and 3 ids.
    for (int32_t first = 0; rc == 0 && first < count; first += kDeleteGroup)
        rc = delete_group(ctx, ids + first, std::min(kDeleteGroup, count - first));
    return rc;
}

// Narrows ids to the records that belong to the given object, comparing name and owner without
// regard to case. On success the list is sorted and free of duplicates; if the query fails it is
// left as it was.
int db_metadata_keep_ids(DB_CONTEXT* ctx, const DbMetadataObject& object,
                         std::vector<int32_t>* ids)
{
    if (ids->empty())
        return 0;
    // Builds an array literal such as {4,7,9}, so a list of any length travels as the single
    // parameter $1.
    std::string list = "{";
    for (size_t k = 0; k < ids->size(); ++k)
        list.append(k == 0 ? "" : ",").append(std::to_string((*ids)[k]));
    list += "}";
    const std::string type = std::to_string(object.type);
    PgResult r;
    const int rc = db_query_params(ctx,
                                   "SELECT record_id FROM " + metadata_table(ctx) +
                                       " WHERE record_id = ANY ($1::integer[]) AND "
                                       "object_type = $2::integer AND upper(object_name) = "
                                       "upper($3) AND upper(object_owner) = upper($4) "
                                       "ORDER BY record_id",
                                   &r, {list.c_str(), type.c_str(), object.name, object.owner});
    if (rc != 0)
        return rc;
    ids->clear();
    for (int row = 0; row < PQntuples(r.get()); ++row)
        ids->push_back(db_result_int(r.get(), row, 0));
    return 0;
}

// The query must return record ids in its first column. They are read completely before anything
// is deleted, and ids of other objects are dropped. VX_STREAM_FINISHED means that no id was left
// to delete.
int db_metadata_delete_by_query(DB_CONTEXT* ctx, const std::string& query,
                                const DbMetadataObject& object)
{
    PgResult r;
    int rc = db_query_params(ctx, query, &r);
    if (rc != 0)
        return rc;
    std::vector<int32_t> ids;
    for (int row = 0; row < PQntuples(r.get()); ++row)
        ids.push_back(db_result_int(r.get(), row, 0));
    if ((rc = db_metadata_keep_ids(ctx, object, &ids)) != 0)
        return rc;
    if (ids.empty())
        return VX_STREAM_FINISHED;
    return db_metadata_delete_ids(ctx, static_cast<int32_t>(ids.size()), ids.data());
}

// Ends the connection's scan and clears the pointer, so it can be called again or without an open
// scan.
void db_metadata_scan_release(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return;
    delete ctx->metadata_scan;
    ctx->metadata_scan = nullptr;
}

int db_metadata_insert_rows(DB_CONTEXT* ctx, const DbMetadataRow* rows, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        const DbMetadataRow& m = rows[i];
        // Starts as true so that the message below appears only when the call itself clears it;
        // the return code is checked separately.
        bool parsed = true;
        const int rc = db_call_admin_procedure(
            ctx, "ZYL_metadata_def_insert",
            {kInt, kStr160, kStr32, kInt, kStr32, kProperty, kStr255, kStr64, kDate},
            [&](DbParamSetter& p) {
                // Values are matched to the type list above by position, nine of each, so both
                // must be changed together.
                p.i(m.record_id)
                    .s(m.object_name)
                    .s(m.object_owner)
                    .i(m.object_type)
                    .s_or_null(m.classname)
                    .s_or_null(m.property)
                    .s_or_null(m.value)
                    .s_or_null(m.description)
                    .t(now_utc());
            },
            &parsed);
        if (!parsed)
            db_debug("DB_sp_metadata_insert_def open error.\n");
        if (rc != 0)
            return rc;
    }
    // Reached only after every row went in. A failing row returns earlier, leaving the rows before
    // it uncommitted by this function. A count of 0 comes straight here.
    return DB_trans_updt_commit(ctx);
}

int db_metadata_insert_committed(DB_CONTEXT* ctx, const DbMetadataRow* rows, int32_t count)
{
    // Plain forwarding is enough, because db_metadata_insert_rows already ends with the commit.
    return db_metadata_insert_rows(ctx, rows, count);
}

int db_metadata_read_by_id(DB_CONTEXT* ctx, int32_t record_id, VX_METADATA* out)
{
    db_ctx_clear_error(ctx);
    PgResult r;
    const int rc = db_query_rows_by_id(ctx, select_head(ctx) + " WHERE record_id = $1",
                                       record_id, VX_INVALID_RECORD_ID, &r);
    if (rc != 0)
        return rc;
    read_row(r.get(), 0, out);
    return 0;
}

ZYL_BEGIN_DECLS

int DB_metadata_first(DB_CONTEXT* ctx, VX_METADATA* out, const char* where,
                      const char* object_name, const char* owner)
{
    if (ctx == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    // A connection has one scan at a time, so starting a new one discards whatever was left of the
    // previous one.
    db_metadata_scan_release(ctx);
    return db_guard([&]() -> int {
        std::string condition;
        int rc = condition_text(ctx, where, &condition);
        if (rc != 0)
            return rc;
        std::string sql = select_head(ctx);
        std::vector<const char*> params;
        // A condition takes precedence: object_name and owner are then ignored and no parameters
        // are bound. Without one, owner counts only together with object_name and also limits the
        // rows to object_type 1. With none of the three, the whole table is read.
        if (!condition.empty()) {
            sql += " WHERE " + condition;
        } else if (object_name != nullptr) {
            sql += " WHERE upper(object_name) = upper($1)";
            params.push_back(object_name);
            if (owner != nullptr) {
                sql += " AND upper(object_owner) = upper($2) AND object_type = 1";
                params.push_back(owner);
            }
        }
        sql += " ORDER BY record_id";
        auto* scan = new DB_METADATA_SCAN();
        // The context owns the scan from here on, before the query runs, so
        // db_metadata_scan_release can free it on any later path.
        ctx->metadata_scan = scan;
        if ((rc = db_query_params(ctx, sql, &scan->rows, params)) != 0) {
            db_metadata_scan_release(ctx);
            return rc;
        }
        // The first row is handed out by the same code as the rest, so an empty result returns
        // VX_STREAM_FINISHED and frees the scan at once.
        return DB_metadata_next(ctx, out);
    });
}

int DB_metadata_next(DB_CONTEXT* ctx, VX_METADATA* out)
{
    if (ctx == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    DB_METADATA_SCAN* scan = ctx->metadata_scan;
    // With three rows, calls at next = 0, 1 and 2 return records and the fourth frees the scan.
    // Later calls find no scan and get VX_STREAM_FINISHED again; out is not written in either
    // case.
    if (scan == nullptr || scan->next >= PQntuples(scan->rows.get())) {
        db_metadata_scan_release(ctx);
        return VX_STREAM_FINISHED;
    }
    read_row(scan->rows.get(), scan->next++, out);
    return 0;
}

// Record_id picks the record; class name, property, value, description and a fresh date are sent,
// while object name, owner and type are not. Unlike the insert, it issues no commit of its own.
int DB_sp_metadata_def_update(DB_CONTEXT* ctx, const VX_METADATA* record)
{
    if (ctx == nullptr || record == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        bool parsed = true;
        const int rc = db_call_admin_procedure(
            ctx, "ZYL_metadata_def_update", {kInt, kStr32, kStr32, kStr255, kStr64, kDate},
            [&](DbParamSetter& p) {
                p.i(record->record_id)
                    .s_or_null(record->classname)
                    .s_or_null(record->property)
                    .s_or_null(record->value)
                    .s_or_null(record->description)
                    .t(now_utc());
            },
            &parsed);
        if (!parsed)
            db_debug("DB_sp_metadata_update_def open error.\n");
        return rc;
    });
}

int DB_sp_metadata_def_delete_by_where(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                       const char* where)
{
    if (ctx == nullptr || reg == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        std::string condition;
        int rc = condition_text(ctx, where, &condition);
        if (rc != 0)
            return rc;
        // Working copies are needed because the names are upper-cased in place and reg is const.
        char owner[sizeof reg->owner], table[sizeof reg->table_name];
        std::snprintf(owner, sizeof owner, "%s", reg->owner);
        std::snprintf(table, sizeof table, "%s", reg->table_name);
        db_upper_name(ctx, owner, sizeof owner);
        db_upper_name(ctx, table, sizeof table);
        /* the clause goes as the caller wrote it; the ids it yields are filtered after */
        std::string query = "SELECT record_id FROM " + metadata_table(ctx) +
                            " m WHERE m.object_type = 1 AND upper(m.object_owner) = " +
                            db_quoted_literal(owner) + " AND upper(m.object_name) = " +
                            db_quoted_literal(table);
        // The parentheses keep an OR inside the caller's clause. Without them, "a = 1 OR b = 2"
        // would let the second half match rows of any table.
        if (!condition.empty())
            query += " AND (" + condition + ")";
        // Passes the same type, table and owner again, so the ids are checked against the object
        // in a second query before the delete.
        rc = db_metadata_delete_by_query(ctx, query, DbMetadataObject{1, table, owner});
        // Commits only when something was deleted; VX_STREAM_FINISHED for no match is non-zero and
        // goes back to the caller without a commit.
        return rc != 0 ? rc : DB_trans_updt_commit(ctx);
    });
}

ZYL_END_DECLS
