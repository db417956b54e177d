/*
 * db/sqlserver/dblocator_io.cpp
 *    Locators (see dblocator_io.h).
 *
 * INTERFACE ROUTINES
 *    DB_sp_zyllocators_def_insert, DB_sp_zyllocators_def_update, DB_sp_zyllocators_def_delete,
 *    DB_locator_get_info, DB_locator_get_info_by_id, DB_locator_get_info_list,
 *    DB_locator_link_count, db_table_has_any_locator (the records' release:
 *    db/common/dblocator_rows)
 */
#include "db/sqlserver/dblocator_io.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db/common/dblocator_rows.h"
#include "db/sqlserver/dbcatalogue.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dbmetadata_io.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

constexpr int32_t kDuplicateKey = 2627;
constexpr int32_t kLocatorObject = 2;
constexpr DB_PARAM_TYPE kInt = {VX_INTEGER_TYPE, 0};
constexpr DB_PARAM_TYPE kStr32 = {VX_STRING_TYPE, 32};
constexpr DB_PARAM_TYPE kStr64 = {VX_STRING_TYPE, 64};
const char* const kInternalClass = "ZYL internal";
const char* const kLinkProperty = "Locator ID";

std::string table_of(DB_CONTEXT* ctx, void (*name)(DB_CONTEXT*, char*))
{
    char buffer[DB_NAME_TEXT_SIZE];
    name(ctx, buffer);
    return buffer;
}

/* The reads: a locator's columns and its properties, joined in the join itself. */
std::string select_head(DB_CONTEXT* ctx)
{
    return "SELECT l.locator_id, l.name, l.owner, l.category, l.type, l.description, "
           "m.property, m.prop_value FROM " + table_of(ctx, db_locators_table_name) +
           " l LEFT JOIN " + table_of(ctx, db_metadata_table_name) +
           " m ON upper(m.object_name) = upper(l.name) AND upper(m.object_owner) = "
           "upper(l.owner) AND m.object_type = 2";
}

/* The locators of a query into *found (each owning its arrays; none on a failure). */
int query_locators(DB_CONTEXT* ctx, const std::string& sql, const std::vector<const char*>& params,
                   std::vector<VX_LOCATORINFO>* found)
{
    PgResult r;
    int rc = db_query_params(ctx, sql, &r, params);
    if (rc != 0)
        return rc;
    const PGresult* res = r.get();
    DbLocatorRows rows;
    for (int row = 0; rc == 0 && row < PQntuples(res); ++row) {
        VX_LOCATORINFO l{};
        std::memcpy(l.tag, "LoC", 4);
        l.locator_id = db_result_int(res, row, 0);
        db_result_text(res, row, 1, l.name, sizeof l.name);
        db_result_text(res, row, 2, l.owner, sizeof l.owner);
        db_result_text(res, row, 3, l.category, sizeof l.category);
        l.type = db_result_int(res, row, 4);
        db_result_text(res, row, 5, l.description, sizeof l.description);
        rc = rows.add(l, PQgetisnull(res, row, 6) ? nullptr : PQgetvalue(res, row, 6),
                      PQgetisnull(res, row, 7) ? nullptr : PQgetvalue(res, row, 7));
    }
    return rc != 0 ? rc : rows.take(found);
}

/* One locator of a query; -275 for none. */
int read_one(DB_CONTEXT* ctx, const std::string& sql, const std::vector<const char*>& params,
             VX_LOCATORINFO* out)
{
    std::vector<VX_LOCATORINFO> found;
    const int rc = query_locators(ctx, sql, params, &found);
    if (rc != 0)
        return rc;
    if (found.empty())
        return VX_LOCATOR_NOT_FOUND;
    *out = found[0];
    for (size_t i = 1; i < found.size(); ++i)
        DB_locator_free_properties(&found[i]);
    return 0;
}

/* The property records of the locator name and owner, with the given ids. */
int insert_properties(DB_CONTEXT* ctx, const VX_LOCATORINFO& l, const int32_t* ids,
                      char** names, char** values)
{
    if (l.num_properties <= 0)
        return 0;
    std::vector<DbMetadataRow> rows;
    for (int32_t i = 0; i < l.num_properties; ++i)
        rows.push_back(DbMetadataRow{ids[i], l.name, l.owner, kLocatorObject, kInternalClass,
                                     names[i], values[i], ""});
    return db_metadata_insert_rows(ctx, rows.data(), l.num_properties);
}

int locator_result(DB_CONTEXT* ctx, int rc)
{
    return rc == VX_DBMS_ERROR && ctx->error.ext_error == kDuplicateKey ? VX_LOCATOR_EXISTS : rc;
}

/* The property records of a stored locator (its name and owner, type 2) deleted. */
int delete_properties(DB_CONTEXT* ctx, const char* name, const char* owner)
{
    const int rc = db_metadata_delete_by_query(
        ctx,
        "SELECT record_id FROM " + table_of(ctx, db_metadata_table_name) +
            " WHERE object_type = 2 AND upper(object_name) = upper(" + db_quoted_literal(name) +
            ") AND upper(object_owner) = upper(" + db_quoted_literal(owner) + ")",
        DbMetadataObject{kLocatorObject, name, owner});
    return rc == VX_STREAM_FINISHED ? 0 : rc; /* none to delete */
}

/* The registrations linked to the locator and to no other. */
int unregistered(DB_CONTEXT* ctx, int32_t locator_id, std::vector<int32_t>* out)
{
    const std::string id = std::to_string(locator_id);
    PgResult r;
    int rc = db_query_params(ctx,
                             "SELECT r.registration_id, r.table_name, r.owner FROM " +
                                 table_of(ctx, db_table_registry_table_name) +
                                 " r WHERE EXISTS (SELECT 1 FROM " +
                                 table_of(ctx, db_metadata_table_name) +
                                 " m WHERE m.object_type = 1 AND m.class_name = $1 AND "
                                 "m.property = $2 AND m.prop_value = $3 AND upper(m.object_name) "
                                 "= upper(r.table_name) AND upper(m.object_owner) = "
                                 "upper(r.owner)) ORDER BY r.registration_id",
                             &r, {kInternalClass, kLinkProperty, id.c_str()});
    if (rc != 0)
        return rc;
    for (int row = 0; row < PQntuples(r.get()); ++row) {
        int32_t only = 0;
        rc = db_table_has_any_locator(ctx, PQgetvalue(r.get(), row, 1),
                                      PQgetvalue(r.get(), row, 2), locator_id, &only);
        if (rc != 0)
            return rc;
        if (only)
            out->push_back(db_result_int(r.get(), row, 0));
    }
    return 0;
}

}  // namespace

int db_table_has_any_locator(DB_CONTEXT* ctx, const char* table, const char* owner,
                             int32_t locator_id, int32_t* flag)
{
    *flag = 0;
    const std::string id = std::to_string(locator_id);
    PgResult r;
    const int rc = db_query_params(
        ctx,
        "SELECT record_id FROM " + table_of(ctx, db_metadata_table_name) +
            " WHERE upper(object_name) = upper($1) AND upper(object_owner) = upper($2) AND "
            "object_type = 1 AND class_name = $3 AND property = $4 AND prop_value <> $5 LIMIT 1",
        &r, {table, owner, kInternalClass, kLinkProperty, id.c_str()});
    if (rc != 0)
        return rc;
    *flag = PQntuples(r.get()) == 0 ? 1 : 0;
    return 0;
}

ZYL_BEGIN_DECLS

int DB_sp_zyllocators_def_insert(DB_CONTEXT* ctx, const VX_LOCATORINFO* l, const int32_t* ids,
                                 char** names, char** values)
{
    if (ctx == nullptr || l == nullptr ||
        (l->num_properties > 0 && (ids == nullptr || names == nullptr || values == nullptr)))
        return VX_INVALID_POINTER;
    db_ctx_clear_error(ctx);
    return db_guard([&]() -> int {
        bool parsed = true;
        int rc = db_call_admin_procedure(
            ctx, "ZYL_locator_def_insert", {kInt, kStr32, kInt, kStr64, kStr32, kStr32},
            [&](DbParamSetter& p) {
                p.i(l->locator_id).s(l->category).i(l->type).s_or_null(l->description)
                    .s(l->name).s(l->owner);
            },
            &parsed);
        if (!parsed)
            db_debug("S_execute_procedure parse error.\n");
        if (rc != 0)
            return locator_result(ctx, rc);
        return insert_properties(ctx, *l, ids, names, values);
    });
}

int DB_sp_zyllocators_def_update(DB_CONTEXT* ctx, const VX_LOCATORINFO* l, const int32_t* ids,
                                 char** names, char** values)
{
    if (ctx == nullptr || l == nullptr ||
        (l->num_properties > 0 && (ids == nullptr || names == nullptr || values == nullptr)))
        return VX_INVALID_POINTER;
    db_ctx_clear_error(ctx);
    return db_guard([&]() -> int {
        VX_LOCATORINFO stored{};
        int rc = DB_locator_get_info_by_id(ctx, l->locator_id, &stored);
        if (rc != 0)
            return rc;
        DB_locator_free_properties(&stored);
        if ((rc = delete_properties(ctx, stored.name, stored.owner)) != 0) {
            db_debug("S_execute_procedure metadata_delete_by_query error.\n");
            return rc;
        }
        rc = db_call_admin_procedure(
            ctx, "ZYL_locator_def_update", {kInt, kStr32, kInt, kStr64, kStr32},
            [&](DbParamSetter& p) {
                p.i(l->locator_id).s(l->category).i(l->type).s_or_null(l->description)
                    .s(l->name);
            });
        if (rc != 0)
            return locator_result(ctx, rc);
        VX_LOCATORINFO renamed = *l;
        std::memcpy(renamed.owner, stored.owner, sizeof renamed.owner);
        return insert_properties(ctx, renamed, ids, names, values);
    });
}

int DB_sp_zyllocators_def_delete(DB_CONTEXT* ctx, int32_t locator_id, int32_t** registrations,
                                 int32_t* count)
{
    if (ctx == nullptr || registrations == nullptr || count == nullptr)
        return VX_INVALID_POINTER;
    *registrations = nullptr;
    *count = 0;
    db_ctx_clear_error(ctx);
    return db_guard([&]() -> int {
        VX_LOCATORINFO stored{};
        int rc = DB_locator_get_info_by_id(ctx, locator_id, &stored);
        if (rc != 0)
            return rc;
        DB_locator_free_properties(&stored);
        std::vector<int32_t> left;
        if ((rc = unregistered(ctx, locator_id, &left)) != 0)
            return rc;
        if ((rc = delete_properties(ctx, stored.name, stored.owner)) != 0)
            return rc;
        /* the procedure deletes the links with the locator: they may lie on other users'
           tables, whose metadata the caller may not delete otherwise */
        rc = db_call_admin_procedure(ctx, "ZYL_locator_def_delete", {kInt},
                                     [&](DbParamSetter& p) { p.i(locator_id); });
        if (rc != 0) {
            db_debug("DB_sp_zyllocators_def_delete Execute error (%d).\n", rc);
            return rc;
        }
        return db_id_array(left, registrations, count);
    });
}

int DB_locator_get_info(DB_CONTEXT* ctx, const char* name, VX_LOCATORINFO* locator)
{
    if (ctx == nullptr || name == nullptr || locator == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        std::string owner, bare;
        if (const int rc = db_locator_name_parts(ctx, name, &owner, &bare); rc != 0)
            return rc;
        return read_one(ctx,
                        select_head(ctx) +
                            " WHERE upper(l.name) = upper($1) AND upper(l.owner) = upper($2) "
                            "ORDER BY m.record_id",
                        {bare.c_str(), owner.c_str()}, locator);
    });
}

int DB_locator_get_info_by_id(DB_CONTEXT* ctx, int32_t locator_id, VX_LOCATORINFO* locator)
{
    if (ctx == nullptr || locator == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        const std::string id = std::to_string(locator_id);
        return read_one(ctx, select_head(ctx) + " WHERE l.locator_id = $1 ORDER BY m.record_id",
                        {id.c_str()}, locator);
    });
}

int DB_locator_get_info_list(DB_CONTEXT* ctx, const char* where, VX_LOCATORINFO** list,
                             int32_t* count)
{
    if (ctx == nullptr || list == nullptr || count == nullptr)
        return VX_INVALID_POINTER;
    *list = nullptr;
    *count = 0;
    return db_guard([&]() -> int {
        std::string sql = select_head(ctx);
        const char* skipped = db_sql_skip_where(where); /* null for a blank clause */
        const char* condition = skipped != nullptr ? skipped : "";
        if (*condition != '\0') {
            char* native = nullptr;
            if (db_str_to_wide(ctx, condition, &native, 1) != 0)
                return VX_OUT_OF_SVMEM;
            sql += std::string(" WHERE (") + native + ")";
            std::free(native);
        }
        sql += " ORDER BY l.locator_id, m.record_id";
        std::vector<VX_LOCATORINFO> found;
        const int rc = query_locators(ctx, sql, {}, &found);
        return rc != 0 ? rc : db_locator_hand_out(&found, list, count);
    });
}

int DB_locator_link_count(DB_CONTEXT* ctx, int32_t locator_id, int32_t* count)
{
    if (ctx == nullptr || count == nullptr)
        return VX_INVALID_POINTER;
    *count = 0;
    return db_guard([&]() -> int {
        const std::string id = std::to_string(locator_id);
        PgResult r;
        const int rc = db_query_params(ctx,
                                       "SELECT count(*) FROM " +
                                           table_of(ctx, db_metadata_table_name) +
                                           " WHERE object_type = 1 AND class_name = $1 AND "
                                           "property = $2 AND prop_value = $3",
                                       &r, {kInternalClass, kLinkProperty, id.c_str()});
        if (rc == 0)
            *count = db_result_int(r.get(), 0, 0);
        return rc;
    });
}

ZYL_END_DECLS
