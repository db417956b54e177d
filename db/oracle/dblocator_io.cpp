/*
 * db/oracle/dblocator_io.cpp
 *    Locators (see dblocator_io.h): db_table_has_any_locator, and this library's part of the
 *    shared locator calls (db/common/dblocator_rows).
 */
#include "db/oracle/dblocator_io.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db/common/dblocator_rows.h"
#include "db/common/dbmisc_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbbatch_rows.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "db/oracle/dbtable_io.h"
#include "vx_codes.h"

const char* const kDbPositiveLink =
    "CASE WHEN m.prop_value ~ '^[0-9]{1,9}$' THEN CAST(m.prop_value AS integer) ELSE 0 END > 0";

namespace {

constexpr const char* kPackage = "locator_util";
constexpr const char* kLinkOf =
    "m.object_type = 1 AND m.class_name = 'ZYL internal' AND m.property = 'Locator ID'";

std::string table_of(DB_CONTEXT* ctx, void (*name)(DB_CONTEXT*, char*))
{
    char buffer[DB_NAME_TEXT_SIZE];
    name(ctx, buffer);
    return buffer;
}

/* The reads: a locator's columns and its properties, joined by name, owner and type. */
std::string select_head(DB_CONTEXT* ctx)
{
    return "SELECT l.locator_id, l.name, l.owner, l.category, l.type, l.description, "
           "m.property, m.prop_value FROM " + table_of(ctx, db_locators_table_name) +
           " l LEFT JOIN " + table_of(ctx, db_metadata_table_name) +
           " m ON m.object_name = l.name AND m.object_owner = l.owner AND m.object_type = 2";
}

void copy_text(char* dst, size_t size, const char* text)
{
    std::snprintf(dst, size, "%s", text);
}

/* The locators of a query into *found (each owning its arrays; none on a failure). */
int query_locators(DB_CONTEXT* ctx, const std::string& sql, const std::vector<DbBatchBind>& binds,
                   std::vector<VX_LOCATORINFO>* found)
{
    DbLocatorRows records;
    const int rc = db_batch_rows(
        ctx, sql, binds, {{0}, {33}, {33}, {33}, {0}, {65}, {33}, {256}},
        [&](const DbBatchRow& row) {
            VX_LOCATORINFO l{};
            l.locator_id = row.integer(0);
            copy_text(l.name, sizeof l.name, row.text(1));
            copy_text(l.owner, sizeof l.owner, row.text(2));
            copy_text(l.category, sizeof l.category, row.text(3));
            l.type = row.integer(4);
            copy_text(l.description, sizeof l.description, row.text(5));
            return records.add(l, row.is_null(6) ? nullptr : row.text(6), row.text(7));
        });
    return rc != 0 ? rc : records.take(found);
}

/* insert_locator or update_locator with the record and its property lists. */
int write_locator(DB_CONTEXT* ctx, const char* procedure, const VX_LOCATORINFO* l,
                  const int32_t* ids, char** names, char** values)
{
    const int32_t n = l->num_properties > 0 ? l->num_properties : 0;
    const std::string id_list = db_int_array_text(ids, n);
    const std::string name_list = db_text_array_text(names, n);
    const std::string value_list = db_text_array_text(values, n);
    std::string text;
    int rc = db_package_call_text(ctx, kPackage, procedure, {}, &text);
    if (rc != 0)
        return rc;
    text.pop_back(); /* the ")" of the empty argument list */
    text += "CAST(ROW(CAST(:locator_id AS integer), CAST(:name AS varchar), CAST(:owner AS "
            "varchar), CAST(:category AS varchar), CAST(:type AS integer), CAST(:description AS "
            "varchar)) AS " +
            std::string(ctx->admin_schema) + "_" + kPackage +
            ".locator_record_t), CAST(:num_properties AS integer), CAST(:record_id_list AS "
            "integer[]), CAST(:property_list AS varchar[]), CAST(:value_list AS varchar[]))";
    ScopedSda q(ctx, 10, 0);
    if ((rc = db_sda_prepare_stmt(q.get(), text.c_str())) != 0)
        return rc;
    std::vector<int32_t> integers;
    if (db_batch_bind(q.get(),
                      {{":locator_id", nullptr, l->locator_id},
                       {":name", l->name, 0},
                       {":owner", l->owner, 0},
                       {":category", l->category, 0},
                       {":type", nullptr, l->type},
                       {":description", l->description, 0},
                       {":num_properties", nullptr, n},
                       {":record_id_list", id_list.c_str(), 0},
                       {":property_list", name_list.c_str(), 0},
                       {":value_list", value_list.c_str(), 0}},
                      &integers) != 0) {
        db_ctx_set_dbms_error(ctx, db_sda_oci_error(q.get()));
        return VX_DBMS_ERROR;
    }
    return db_package_execute(q.get(), kPackage, procedure, 1);
}

}  // namespace

int db_table_has_any_locator(DB_CONTEXT* ctx, const char* table, const char* owner,
                             int32_t locator_id, int32_t* flag)
{
    *flag = 0;
    const std::string id = std::to_string(locator_id);
    bool other = false;
    const int rc = db_batch_rows(
        ctx,
        "SELECT m.record_id FROM " + table_of(ctx, db_metadata_table_name) + " m WHERE " +
            kLinkOf +
            " AND upper(m.object_name) = upper(:name) AND upper(m.object_owner) = upper(:owner) "
            "AND m.prop_value <> :id AND " + kDbPositiveLink + " LIMIT 1",
        {{":name", table, 0}, {":owner", owner, 0}, {":id", id.c_str(), 0}}, {{0}},
        [&](const DbBatchRow&) {
            other = true;
            return 0;
        });
    if (rc == 0)
        *flag = other ? 0 : 1;
    return rc;
}

int db_locator_select(DB_CONTEXT* ctx, const DbLocatorPick& pick,
                      std::vector<VX_LOCATORINFO>* found)
{
    if (pick.kind == DbLocatorPick::kByName)
        return query_locators(ctx,
                              select_head(ctx) +
                                  " WHERE l.name = :name AND l.owner = upper(:owner) "
                                  "ORDER BY m.record_id",
                              {{":name", pick.name, 0}, {":owner", pick.owner, 0}}, found);
    if (pick.kind == DbLocatorPick::kById)
        return query_locators(ctx,
                              select_head(ctx) + " WHERE l.locator_id = :id ORDER BY m.record_id",
                              {{":id", nullptr, pick.id}}, found);
    std::string sql = select_head(ctx);
    if (*pick.condition != '\0')
        sql += std::string(" WHERE (") + pick.condition + ")";
    sql += " ORDER BY l.locator_id, m.record_id";
    return query_locators(ctx, sql, {}, found);
}

int db_locator_write(DB_CONTEXT* ctx, bool update, const VX_LOCATORINFO& l, const int32_t* ids,
                     char** names, char** values)
{
    return write_locator(ctx, update ? "update_locator" : "insert_locator", &l, ids, names,
                         values);
}

int db_locator_unregistered(DB_CONTEXT* ctx, int32_t locator_id, std::vector<int32_t>* out)
{
    const std::string metadata = table_of(ctx, db_metadata_table_name);
    const std::string id = std::to_string(locator_id);
    const std::string same_table =
        "upper(m.object_name) = upper(r.table_name) AND upper(m.object_owner) = upper(r.owner)";
    return db_batch_rows(
        ctx,
        "SELECT r.registration_id FROM " + std::string(ctx->admin_schema) + ".table_registry" +
            " r WHERE EXISTS (SELECT 1 FROM " + metadata + " m WHERE " + kLinkOf +
            " AND m.prop_value = :id AND " + same_table + ") AND NOT EXISTS (SELECT 1 FROM " +
            metadata + " m WHERE " + kLinkOf + " AND m.prop_value <> :id AND " +
            kDbPositiveLink + " AND " + same_table + ") ORDER BY r.registration_id",
        {{":id", id.c_str(), 0}}, {{0}}, [&](const DbBatchRow& row) {
            out->push_back(row.integer(0));
            return 0;
        });
}

int db_locator_delete_stored(DB_CONTEXT* ctx, int32_t id, const VX_LOCATORINFO&)
{
    db_ctx_clear_error(ctx);
    std::string text;
    int rc = db_package_call_text(ctx, kPackage, "delete_locator", {":locator_id"}, &text);
    if (rc != 0)
        return rc;
    ScopedSda q(ctx, 1, 0);
    if ((rc = db_sda_prepare_stmt(q.get(), text.c_str())) != 0)
        return rc;
    std::vector<int32_t> integers;
    if (db_batch_bind(q.get(), {{":locator_id", nullptr, id}}, &integers) != 0) {
        db_ctx_set_dbms_error(ctx, db_sda_oci_error(q.get()));
        return VX_DBMS_ERROR;
    }
    return db_package_execute(q.get(), kPackage, "delete_locator", 1);
}

int db_locator_count_links(DB_CONTEXT* ctx, int32_t id, int32_t* count)
{
    const std::string text = std::to_string(id);
    return db_batch_rows(ctx,
                         "SELECT CAST(count(*) AS integer) FROM " +
                             table_of(ctx, db_metadata_table_name) + " m WHERE " + kLinkOf +
                             " AND m.prop_value = :id",
                         {{":id", text.c_str(), 0}}, {{0}}, [&](const DbBatchRow& row) {
                             *count = row.integer(0);
                             return 0;
                         });
}
