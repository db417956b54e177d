/*
 * db/sqlserver/dblocator_io.cpp
 *    Locators (see dblocator_io.h).
 *
 * INTERFACE ROUTINES
 *    db_table_has_any_locator; this library's part of the shared locator calls
 *    (db/common/dblocator_rows: db_locator_select, db_locator_write, db_locator_unregistered,
 *    db_locator_delete_stored, db_locator_count_links)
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

// Compared with ctx->error.ext_error in locator_result, the one place where a duplicate key
// becomes VX_LOCATOR_EXISTS.
constexpr int32_t kDuplicateKey = 2627;
// The statement texts of select_head and delete_properties write this 2 out literally, so the
// three must change together. Links of registered tables use object type 1 instead.
constexpr int32_t kLocatorObject = 2;
constexpr DB_PARAM_TYPE kInt = {VX_INTEGER_TYPE, 0};
constexpr DB_PARAM_TYPE kStr32 = {VX_STRING_TYPE, 32};
constexpr DB_PARAM_TYPE kStr64 = {VX_STRING_TYPE, 64};
const char* const kInternalClass = "ZYL internal";
const char* const kLinkProperty = "Locator ID";

// Turns a function that fills a char buffer into a string that can be joined into statement text;
// a table name cannot be a bound parameter.
std::string table_of(DB_CONTEXT* ctx, void (*name)(DB_CONTEXT*, char*))
{
    char buffer[DB_NAME_TEXT_SIZE];
    name(ctx, buffer);
    return buffer;
}

/* The reads: a locator's columns and its properties, joined in the join itself. */
std::string select_head(DB_CONTEXT* ctx)
{
    // Gives one row per property, with the locator's columns repeated: three properties make three
    // rows, no property makes one row with nulls in columns 6 and 7. query_locators reads by
    // column position, so the order here must match it; the callers' WHERE and ORDER BY rely on
    // the aliases l and m.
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
        // Four bytes: the three letters and the terminating null.
        std::memcpy(l.tag, "LoC", 4);
        l.locator_id = db_result_int(res, row, 0);
        db_result_text(res, row, 1, l.name, sizeof l.name);
        db_result_text(res, row, 2, l.owner, sizeof l.owner);
        db_result_text(res, row, 3, l.category, sizeof l.category);
        l.type = db_result_int(res, row, 4);
        db_result_text(res, row, 5, l.description, sizeof l.description);
        // libpq gives an empty string for a null value, so PQgetisnull is asked first. A row
        // without a property thus arrives as nullptr and not as a property with an empty name.
        rc = rows.add(l, PQgetisnull(res, row, 6) ? nullptr : PQgetvalue(res, row, 6),
                      PQgetisnull(res, row, 7) ? nullptr : PQgetvalue(res, row, 7));
    }
    return rc != 0 ? rc : rows.take(found);
}

/* The property records of the locator name and owner, with the given ids. */
int insert_properties(DB_CONTEXT* ctx, const VX_LOCATORINFO& l, const int32_t* ids,
                      char** names, char** values)
{
    // Returns before ids, names and values are read; above zero, each must hold at least
    // num_properties entries, matched by index.
    if (l.num_properties <= 0)
        return 0;
    std::vector<DbMetadataRow> rows;
    for (int32_t i = 0; i < l.num_properties; ++i)
        rows.push_back(DbMetadataRow{ids[i], l.name, l.owner, kLocatorObject, kInternalClass,
                                     names[i], values[i], ""});
    return db_metadata_insert_rows(ctx, rows.data(), l.num_properties);
}

// Looks at ext_error only when rc is VX_DBMS_ERROR, so a number left there by an earlier statement
// cannot change another result. Other codes, 0 included, pass unchanged.
int locator_result(DB_CONTEXT* ctx, int rc)
{
    return rc == VX_DBMS_ERROR && ctx->error.ext_error == kDuplicateKey ? VX_LOCATOR_EXISTS : rc;
}

/* The property records of a stored locator (its name and owner, type 2) deleted. */
int delete_properties(DB_CONTEXT* ctx, const char* name, const char* owner)
{
    // The query is handed over as text without a parameter list, so name and owner go in through
    // db_quoted_literal; a quote in a raw name would end the literal early. Both compare without
    // regard to case, as in the join of select_head.
    const int rc = db_metadata_delete_by_query(
        ctx,
        "SELECT record_id FROM " + table_of(ctx, db_metadata_table_name) +
            " WHERE object_type = 2 AND upper(object_name) = upper(" + db_quoted_literal(name) +
            ") AND upper(object_owner) = upper(" + db_quoted_literal(owner) + ")",
        DbMetadataObject{kLocatorObject, name, owner});
    return rc == VX_STREAM_FINISHED ? 0 : rc; /* none to delete */
}

}  // namespace

// Searches for one link to a different locator and sets the flag when there is none. Asked about
// 7, a table linked only to 7 gives 1, a table linked to 7 and 9 gives 0, and a table with no link
// at all also gives 1. On a failure the flag stays 0, so the return code must be checked first.
int db_table_has_any_locator(DB_CONTEXT* ctx, const char* table, const char* owner,
                             int32_t locator_id, int32_t* flag)
{
    *flag = 0;
    // Link values are stored as text, so the id is compared in its plain decimal form. The string
    // must outlive the query, which takes a pointer into it.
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

// Any kind other than kByName and kById is taken as a list with a condition. Ordering by
// m.record_id puts a locator's properties in the order of their record ids.
int db_locator_select(DB_CONTEXT* ctx, const DbLocatorPick& pick,
                      std::vector<VX_LOCATORINFO>* found)
{
    if (pick.kind == DbLocatorPick::kByName)
        return query_locators(ctx,
                              select_head(ctx) +
                                  " WHERE upper(l.name) = upper($1) AND upper(l.owner) = "
                                  "upper($2) ORDER BY m.record_id",
                              {pick.name, pick.owner}, found);
    if (pick.kind == DbLocatorPick::kById) {
        const std::string id = std::to_string(pick.id);
        return query_locators(ctx,
                              select_head(ctx) + " WHERE l.locator_id = $1 ORDER BY m.record_id",
                              {id.c_str()}, found);
    }
    std::string sql = select_head(ctx);
    // The condition must not be null; an empty one selects every locator. It applies after the
    // join, so a condition on a column of m also drops property rows from the locators found.
    if (*pick.condition != '\0') {
        char* native = nullptr;
        // Any conversion failure is reported as out of memory. The converted text is copied into
        // sql and then freed here.
        if (db_str_to_wide(ctx, pick.condition, &native, 1) != 0)
            return VX_OUT_OF_SVMEM;
        sql += std::string(" WHERE (") + native + ")";
        std::free(native);
    }
    // The locator id comes first so that all rows of one locator stand together.
    sql += " ORDER BY l.locator_id, m.record_id";
    return query_locators(ctx, sql, {}, found);
}

int db_locator_write(DB_CONTEXT* ctx, bool update, const VX_LOCATORINFO& l, const int32_t* ids,
                     char** names, char** values)
{
    if (!update) {
        bool parsed = true;
        // The definition goes in before the properties. Properties are tied to a locator by name
        // and owner, not by id, so writing them first under a name already taken would attach them
        // to the existing locator.
        const int rc = db_call_admin_procedure(
            ctx, "ZYL_locator_def_insert", {kInt, kStr32, kInt, kStr64, kStr32, kStr32},
            [&](DbParamSetter& p) {
                // The values must follow the order of the type list above.
                p.i(l.locator_id).s(l.category).i(l.type).s_or_null(l.description)
                    .s(l.name).s(l.owner);
            },
            &parsed);
        if (!parsed)
            db_debug("S_execute_procedure parse error.\n");
        if (rc != 0)
            return locator_result(ctx, rc);
        return insert_properties(ctx, l, ids, names, values);
    }
    // The stored record is needed for its old name: renaming locator 7 from ROADS to STREETS must
    // delete the property records under ROADS and write the new ones under STREETS.
    VX_LOCATORINFO stored{};
    int rc = DB_locator_get_info_by_id(ctx, l.locator_id, &stored);
    if (rc != 0)
        return rc;
    // Only name and owner are used from here on, so the arrays are released before the first
    // return that could leak them.
    DB_locator_free_properties(&stored);
    if ((rc = delete_properties(ctx, stored.name, stored.owner)) != 0) {
        db_debug("S_execute_procedure metadata_delete_by_query error.\n");
        return rc;
    }
    rc = db_call_admin_procedure(
        ctx, "ZYL_locator_def_update", {kInt, kStr32, kInt, kStr64, kStr32},
        [&](DbParamSetter& p) {
            p.i(l.locator_id).s(l.category).i(l.type).s_or_null(l.description).s(l.name);
        });
    if (rc != 0)
        return locator_result(ctx, rc);
    // The update procedure gets no owner, so the row keeps its stored one. The properties must
    // carry that same owner, whatever l.owner holds, or the join would not find them.
    VX_LOCATORINFO renamed = l;
    std::memcpy(renamed.owner, stored.owner, sizeof renamed.owner);
    return insert_properties(ctx, renamed, ids, names, values);
}

// Collects the registrations whose only locator is this one: with table A linked to 7 and table B
// to 7 and 9, asking for 7 gives A's registration id alone. It works from the link records, so it
// must run before they are deleted. After a failure, out may already hold some ids.
int db_locator_unregistered(DB_CONTEXT* ctx, int32_t locator_id, std::vector<int32_t>* out)
{
    const std::string id = std::to_string(locator_id);
    PgResult r;
    // EXISTS keeps a registration to one row even if its link is recorded twice; a join would
    // repeat it.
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

// The properties go by stored's name and owner, the definition by id, so both must describe the
// same locator; otherwise another locator would lose its properties.
int db_locator_delete_stored(DB_CONTEXT* ctx, int32_t id, const VX_LOCATORINFO& stored)
{
    int rc = delete_properties(ctx, stored.name, stored.owner);
    if (rc != 0)
        return rc;
    /* the procedure deletes the links with the locator: they may lie on other users'
       tables, whose metadata the caller may not delete otherwise */
    rc = db_call_admin_procedure(ctx, "ZYL_locator_def_delete", {kInt},
                                 [&](DbParamSetter& p) { p.i(id); });
    if (rc != 0)
        db_debug("DB_sp_zyllocators_def_delete Execute error (%d).\n", rc);
    return rc;
}

// Counts link records, so a table holding the same link twice counts as two. The count query
// returns a row even when nothing matches, so row 0 can be read; on a failure *count is left as it
// was.
int db_locator_count_links(DB_CONTEXT* ctx, int32_t id, int32_t* count)
{
    const std::string text = std::to_string(id);
    PgResult r;
    const int rc = db_query_params(ctx,
                                   "SELECT count(*) FROM " +
                                       table_of(ctx, db_metadata_table_name) +
                                       " WHERE object_type = 1 AND class_name = $1 AND "
                                       "property = $2 AND prop_value = $3",
                                   &r, {kInternalClass, kLinkProperty, text.c_str()});
    if (rc == 0)
        *count = db_result_int(r.get(), 0, 0);
    return rc;
}
