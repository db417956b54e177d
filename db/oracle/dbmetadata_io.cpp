/*
 * db/oracle/dbmetadata_io.cpp
 *    Metadata records (see dbmetadata_io.h), and this library's part of the shared metadata
 *    calls (db/common/dbmetadata_rows).
 */
#include "db/oracle/dbmetadata_io.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "db/interface/dbtrans_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "db/oracle/dbtable_io.h"
#include "vx_codes.h"

/* The rows of an open scan and the next one to hand out. */
struct DB_METADATA_SCAN {
    std::vector<VX_METADATA> rows;
    size_t next = 0;
};

void DbMetadataScanFree::operator()(DB_METADATA_SCAN* scan) const
{
    delete scan;
}

namespace {

constexpr int32_t kTableObject = 1;
constexpr const char* kPackage = "metadata_util";
constexpr int32_t kNameSize = 160;
constexpr int32_t kShortSize = 33;
constexpr int32_t kValueSize = 256;
constexpr int32_t kDescriptionSize = 66;
constexpr int32_t kPlsCompile = 6550; /* a function that does not exist */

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
           "prop_value, description, CAST(extract(epoch FROM creation_date) AS integer) FROM " +
           metadata_table(ctx);
}

const std::vector<DbBatchColumn>& record_columns()
{
    static const std::vector<DbBatchColumn> columns = {
        {0},          {kNameSize},  {kShortSize},       {0}, {kShortSize},
        {kShortSize}, {kValueSize}, {kDescriptionSize}, {0}};
    return columns;
}

void copy_text(char* dst, size_t size, const char* text)
{
    std::snprintf(dst, size, "%s", text);
}

VX_METADATA record_of(const DbBatchRow& row)
{
    VX_METADATA m{};
    std::memcpy(m.tag, "MtD", 4);
    m.record_id = row.integer(0);
    copy_text(m.object_name, sizeof m.object_name, row.text(1));
    copy_text(m.object_owner, sizeof m.object_owner, row.text(2));
    m.object_type = row.integer(3);
    copy_text(m.classname, sizeof m.classname, row.text(4));
    copy_text(m.property, sizeof m.property, row.text(5));
    copy_text(m.value, sizeof m.value, row.text(6));
    copy_text(m.description, sizeof m.description, row.text(7));
    m.date = row.integer(8);
    return m;
}

int read_records(DB_CONTEXT* ctx, const std::string& sql, const std::vector<DbBatchBind>& binds,
                 std::vector<VX_METADATA>* out)
{
    return db_batch_rows(ctx, sql, binds, record_columns(), [&](const DbBatchRow& row) {
        out->push_back(record_of(row));
        return 0;
    });
}

/* A caller's condition without a leading "where"; "" for none. */
std::string condition_text(const char* where)
{
    const char* skipped = db_sql_skip_where(where); /* null for a blank clause */
    return skipped != nullptr ? skipped : "";
}

/* A caller's condition that the DBMS cannot compile (a text that does not parse, a second
 * statement, a column, table or function that does not exist) is -42, as the connection's code
 * too: the metadata table itself is there. */
int clause_result(DB_CONTEXT* ctx, int rc)
{
    if (rc == VX_COLUMN_NOT_FOUND || rc == VX_TABLE_NOT_FOUND ||
        (rc == VX_DBMS_ERROR && ctx->error.ext_error == kPlsCompile))
        rc = VX_INVALID_SQL;
    if (rc == VX_INVALID_SQL)
        ctx->error.zyl_error = VX_INVALID_SQL;
    return rc;
}

/* Runs "<package>.<procedure>(args)" with the binds. */
int call_package(DB_CONTEXT* ctx, const char* procedure, const std::string& args,
                 const std::vector<DbBatchBind>& binds)
{
    std::string text;
    int rc = db_package_call_text(ctx, kPackage, procedure, {}, &text);
    if (rc != 0)
        return rc;
    text.pop_back(); /* the ")" of the empty argument list */
    text += args + ")";
    ScopedSda q(ctx, static_cast<int32_t>(binds.size()), 0);
    if ((rc = db_sda_prepare_stmt(q.get(), text.c_str())) != 0)
        return rc;
    std::vector<int32_t> integers;
    if (db_batch_bind(q.get(), binds, &integers) != 0) {
        db_ctx_set_dbms_error(ctx, db_sda_oci_error(q.get()));
        return VX_DBMS_ERROR;
    }
    return db_package_execute(q.get(), kPackage, procedure, 1);
}

std::string record_type(DB_CONTEXT* ctx)
{
    return std::string(ctx->admin_schema) + "_" + kPackage + ".metadata_record_t";
}

int delete_ids(DB_CONTEXT* ctx, const int32_t* ids, int32_t count)
{
    const std::string list = db_int_array_text(ids, count);
    return call_package(ctx, "delete_metadata", "CAST(:record_list AS integer[])",
                        {{":record_list", list.c_str(), 0}});
}

}  // namespace

int db_metadata_keep_ids(DB_CONTEXT* ctx, const DbMetadataObject& object,
                         std::vector<int32_t>* ids)
{
    if (ids->empty())
        return 0;
    const std::string list = db_int_array_text(ids->data(), static_cast<int32_t>(ids->size()));
    std::vector<int32_t> kept;
    const int rc = db_batch_rows(
        ctx,
        "SELECT record_id FROM " + metadata_table(ctx) +
            " WHERE record_id = ANY (CAST(:ids AS integer[])) AND object_type = :type AND "
            "upper(object_name) = upper(:name) AND upper(object_owner) = upper(:owner) ORDER BY "
            "record_id",
        {{":ids", list.c_str(), 0}, {":type", nullptr, object.type},
         {":name", object.name, 0}, {":owner", object.owner, 0}},
        {{0}}, [&](const DbBatchRow& row) {
            kept.push_back(row.integer(0));
            return 0;
        });
    if (rc == 0)
        *ids = std::move(kept);
    return rc;
}

int db_metadata_delete_by_query(DB_CONTEXT* ctx, const std::string& query,
                                const std::vector<DbBatchBind>& binds,
                                const DbMetadataObject& object)
{
    std::vector<int32_t> ids;
    int rc = db_batch_rows(ctx, query, binds, {{0}}, [&](const DbBatchRow& row) {
        ids.push_back(row.integer(0));
        return 0;
    });
    if (rc != 0)
        return clause_result(ctx, rc);
    if ((rc = db_metadata_keep_ids(ctx, object, &ids)) != 0)
        return rc;
    if (ids.empty())
        return VX_STREAM_FINISHED;
    return delete_ids(ctx, ids.data(), static_cast<int32_t>(ids.size()));
}

int db_metadata_insert_rows(DB_CONTEXT* ctx, const DbMetadataRow* rows, int32_t count)
{
    const std::string args =
        "ARRAY[CAST(ROW(CAST(:record_id AS integer), CAST(:object_name AS varchar), "
        "CAST(:object_owner AS varchar), CAST(:object_type AS integer), CAST(:class_name AS "
        "varchar), CAST(:property AS varchar), CAST(:prop_value AS varchar), CAST(:description "
        "AS varchar), NULL) AS " +
        record_type(ctx) + ")]";
    for (int32_t i = 0; i < count; ++i) {
        const DbMetadataRow& m = rows[i];
        const int rc = call_package(ctx, "insert_metadata", args,
                                    {{":record_id", nullptr, m.record_id},
                                     {":object_name", m.object_name, 0},
                                     {":object_owner", m.object_owner, 0},
                                     {":object_type", nullptr, m.object_type},
                                     {":class_name", m.classname, 0},
                                     {":property", m.property, 0},
                                     {":prop_value", m.value, 0},
                                     {":description", m.description, 0}});
        if (rc != 0)
            return rc;
    }
    return 0;
}

int db_metadata_insert_committed(DB_CONTEXT* ctx, const DbMetadataRow* rows, int32_t count)
{
    const int rc = db_metadata_insert_rows(ctx, rows, count);
    return rc != 0 ? rc : DB_trans_updt_commit(ctx);
}

int db_metadata_read_by_id(DB_CONTEXT* ctx, int32_t record_id, VX_METADATA* out)
{
    std::vector<VX_METADATA> found;
    const int rc = read_records(ctx, select_head(ctx) + " WHERE record_id = :id",
                                {{":id", nullptr, record_id}}, &found);
    if (rc != 0)
        return rc;
    if (found.empty())
        return VX_INVALID_RECORD_ID;
    *out = found[0];
    return 0;
}

int db_metadata_delete_ids(DB_CONTEXT* ctx, int32_t count, const int32_t* ids)
{
    return delete_ids(ctx, ids, std::max(count, 0));
}

ZYL_BEGIN_DECLS

int DB_metadata_first(DB_CONTEXT* ctx, VX_METADATA* out, const char* where,
                      const char* object_name, const char* owner)
{
    if (ctx == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    ctx->metadata_scan.reset();
    return db_guard([&]() -> int {
        const std::string condition = condition_text(where);
        std::string sql = select_head(ctx);
        std::vector<DbBatchBind> binds;
        if (!condition.empty()) {
            sql += " WHERE " + condition;
        } else if (object_name != nullptr) {
            sql += " WHERE upper(object_name) = upper(:name)";
            binds.push_back({":name", object_name, 0});
            if (owner != nullptr) {
                sql += " AND upper(object_owner) = upper(:owner) AND object_type = 1";
                binds.push_back({":owner", owner, 0});
            }
        }
        sql += " ORDER BY record_id";
        std::unique_ptr<DB_METADATA_SCAN, DbMetadataScanFree> scan(new DB_METADATA_SCAN());
        const int rc = read_records(ctx, sql, binds, &scan->rows);
        if (rc != 0)
            return condition.empty() ? rc : clause_result(ctx, rc);
        ctx->metadata_scan = std::move(scan);
        return DB_metadata_next(ctx, out);
    });
}

int DB_metadata_next(DB_CONTEXT* ctx, VX_METADATA* out)
{
    if (ctx == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    DB_METADATA_SCAN* scan = ctx->metadata_scan.get();
    if (scan == nullptr || scan->next >= scan->rows.size()) {
        ctx->metadata_scan.reset();
        return VX_STREAM_FINISHED;
    }
    *out = scan->rows[scan->next++];
    return 0;
}

int DB_sp_metadata_def_update(DB_CONTEXT* ctx, const VX_METADATA* record)
{
    if (ctx == nullptr || record == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        return call_package(ctx, "update_metadata",
                            "CAST(ROW(CAST(:record_id AS integer), NULL, NULL, NULL, "
                            "CAST(:class_name AS varchar), CAST(:property AS varchar), "
                            "CAST(:prop_value AS varchar), CAST(:description AS varchar), "
                            "NULL) AS " + record_type(ctx) + ")",
                            {{":record_id", nullptr, record->record_id},
                             {":class_name", record->classname, 0},
                             {":property", record->property, 0},
                             {":prop_value", record->value, 0},
                             {":description", record->description, 0}});
    });
}

int DB_sp_metadata_def_delete_by_where(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                       const char* where)
{
    if (ctx == nullptr || reg == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        const std::string condition = condition_text(where);
        /* the clause goes as the caller wrote it; the ids it yields are kept to the table's */
        std::string query = "SELECT record_id FROM " + metadata_table(ctx) +
                            " m WHERE m.object_type = 1 AND upper(m.object_owner) = "
                            "upper(:owner) AND upper(m.object_name) = upper(:name)";
        if (!condition.empty())
            query += " AND (" + condition + ")";
        const int rc = db_metadata_delete_by_query(
            ctx, query, {{":owner", reg->owner, 0}, {":name", reg->table_name, 0}},
            DbMetadataObject{kTableObject, reg->table_name, reg->owner});
        return rc != 0 ? rc : DB_trans_updt_commit(ctx);
    });
}

ZYL_END_DECLS
