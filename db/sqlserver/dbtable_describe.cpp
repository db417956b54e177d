/*
 * db/sqlserver/dbtable_describe.cpp
 *    Column descriptions of business tables and the listing of the tables a user may use.
 *
 * INTERFACE ROUTINES
 *    DB_table_describe, db_table_describe_spatial_columns, db_table_describe_raster_column,
 *    DB_table_list, db_table_list_is_system_table, db_table_list_is_internal_name,
 *    db_table_list_has_zyl_prefix
 *
 * NOTES
 *    See dbtable_describe.h. Every name reaches the catalogue queries as a bound parameter,
 *    after the parser has checked it.
 */
#include "db/sqlserver/dbtable_describe.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/zylmisc.h"
#include "db/common/dbgetid.h"
#include "db/common/dbpq.h"
#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbcolumn.h"
#include "db/sqlserver/dbget_layer.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dblayer_cache.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbraster_io.h"
#include "db/sqlserver/dbtable_io.h"
#include "db/sqlserver/dbtable_priv.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

constexpr int32_t kLayerTable = 4;      /* registration flags */
constexpr int32_t kRasterColumn = 0x40;
// The value is 2 + 4 + 8 + 16, the bits that kListSql gives to SELECT, UPDATE, INSERT and DELETE,
// so an owner passes a request made up of any of these four.
constexpr int32_t kOwnerMask = 30;

/* Columns of a table in order: name, type, type modifier, NOT NULL. */
constexpr const char* kColumnsSql =
    "SELECT a.attname, a.atttypid, a.atttypmod, a.attnotnull, a.attnum "
    "FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_class c ON c.oid = a.attrelid "
    "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
    "WHERE n.nspname = lower($1) AND c.relname = lower($2) AND a.attnum > 0 "
    "AND NOT a.attisdropped ORDER BY a.attnum";

// Fills one zeroed definition from one row of kColumnsSql. The numbers given to PQgetvalue are
// positions in that select list (0 name, 1 type, 2 modifier, 3 NOT NULL, 4 attnum), so the two
// must change together.
int map_column(DB_CONTEXT* ctx, const PGresult* r, int row, VX_COLUMN_DEF* def)
{
    uint16_t type = 0;
    int32_t size = 0, width = 0, bind = 0;
    uint8_t precision = 0, scale = 0;
    uint32_t flags = 0;
    const Oid oid = static_cast<Oid>(std::strtoul(PQgetvalue(r, row, 1), nullptr, 10));
    const int typmod = std::atoi(PQgetvalue(r, row, 2));
    // Starting from the error lets a type that db_map_pg_type refuses fall into the same failure
    // branch as a failed conversion.
    int rc = VX_ATTR_CONVERSION_ERROR;
    if (db_map_pg_type(oid, typmod, &type, &size, &precision, &scale, &flags)) {
        // PostgreSQL sends booleans as the text "t" or "f". The flag is set or cleared in both
        // cases, so whatever the type mapping left in that bit does not count.
        if (PQgetvalue(r, row, 3)[0] != 't')
            flags |= DBCOLUMNFLAGS_ISNULLABLE;
        else
            flags &= ~static_cast<uint32_t>(DBCOLUMNFLAGS_ISNULLABLE);
        rc = db_map_dbms_to_zyl_type(PQgetvalue(r, row, 0), type, size, precision, scale, flags,
                                     def, &width, &bind);
    }
    if (rc != 0) {
        // attnum starts at 1 and the message counts from 0: attnum 3 is reported as column 2.
        // Dropped columns leave gaps in attnum, so this number can be higher than the column's
        // place in the array.
        db_debug("DB_table_describe::Error converting column %d\n",
                 std::atoi(PQgetvalue(r, row, 4)) - 1);
        return VX_ATTR_CONVERSION_ERROR;
    }
    def->nulls_allowed = PQgetvalue(r, row, 3)[0] != 't';
    db_tocpg_inplace(ctx, def->column_name);
    db_upper_name(ctx, def->column_name, sizeof def->column_name);
    return 0;
}

// Writes *count and *defs only once every step has succeeded; on an early return they keep the 0
// and null that DB_table_describe put there. A null reg is allowed and leaves out the shape and
// raster steps.
int describe(DB_CONTEXT* ctx, const char* table, const REGISTRATION* reg, int16_t* count,
             VX_COLUMN_DEF** defs)
{
    DbTableName n;
    int rc = db_split_user_table(ctx, table, &n);
    if (rc != 0)
        return rc;
    PgResult r;
    if ((rc = db_query_params(ctx, nullptr, DbTextQuery{kColumnsSql, {n.owner, n.table}}, &r)) != 0)
        return rc;
    const int rows = PQntuples(r.get());
    // The joins give no row for an unknown schema or table, and a table without live columns looks
    // the same, so both are reported as not found.
    if (rows == 0)
        return VX_TABLE_NOT_FOUND;
    // The interface counts columns in an int16_t; this bound keeps the cast below from changing
    // the number.
    if (rows > INT16_MAX)
        return VX_INVALID_PARAM_VALUE;
    // The array comes from calloc because it is handed to the caller, who releases it with free.
    // Until release() the holder frees it on each early return and when an exception passes
    // through.
    std::unique_ptr<VX_COLUMN_DEF, decltype(&std::free)> out(
        static_cast<VX_COLUMN_DEF*>(std::calloc(rows, sizeof(VX_COLUMN_DEF))), &std::free);
    if (!out)
        return VX_OUT_OF_SVMEM;
    for (int i = 0; i < rows; ++i)
        if ((rc = map_column(ctx, r.get(), i, &out.get()[i])) != 0)
            return rc;
    const int16_t n_columns = static_cast<int16_t>(rows);
    db_mark_row_id_columns(ctx, reg, n_columns, out.get());
    // The flags are independent: object_flags 0x44 runs both steps, 4 the shape step alone. Shape
    // comes first, and a column it has marked is no longer an integer column, so the raster step
    // passes over it.
    if (reg != nullptr && (reg->object_flags & kLayerTable))
        rc = db_table_describe_spatial_columns(ctx, n_columns, out.get(), table);
    // A failed raster look-up fails the whole description, even though the columns themselves were
    // mapped.
    if (rc == 0 && reg != nullptr && (reg->object_flags & kRasterColumn))
        rc = db_table_describe_raster_column(ctx, n_columns, out.get(), table);
    if (rc != 0)
        return rc;
    *count = n_columns;
    *defs = out.release();
    return 0;
}

// The size and digits described the integer that is stored, so they are cleared with the change of
// type. The name and nulls_allowed stay as they were mapped.
void make_special(VX_COLUMN_DEF* def, int32_t type)
{
    def->zyl_type = type;
    def->size = 0;
    def->decimal_digits = 0;
}

}  // namespace

// Works in two stages: the layer cache is asked about each integer column in turn, and only when
// it knows none of them is the layers table queried.
int db_table_describe_spatial_columns(DB_CONTEXT* ctx, int16_t count, VX_COLUMN_DEF* defs,
                                      const char* table)
{
    if (ctx == nullptr || table == nullptr || (count > 0 && defs == nullptr))
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        DbTableName n;
        int rc = db_split_user_table(ctx, table, &n);
        if (rc != 0)
            return rc;
        // Only integer columns can be marked, so a table without one is answered without a query.
        bool any_integer = false;
        for (int16_t i = 0; i < count; ++i) {
            if (defs[i].zyl_type != VX_INTEGER_TYPE)
                continue;
            any_integer = true;
            // The first hit ends the search with one column marked. A miss in the cache does not
            // settle the matter; the query below does.
            if (db_layer_cache_contains(ctx, n.database, n.owner, n.table, defs[i].column_name)) {
                make_special(&defs[i], VX_SHAPE_TYPE);
                return 0;
            }
        }
        if (!any_integer)
            return 0;
        char layers[DB_NAME_TEXT_SIZE];
        // A table name cannot be a bound parameter, so this one is joined into the statement text;
        // it comes from db_layers_table_name, while the caller's names are bound.
        db_layers_table_name(ctx, layers);
        DbTextQuery q;
        q.sql = std::string("SELECT spatial_column FROM ") + layers +
                " WHERE upper(table_name) = upper($1) AND upper(owner) = upper($2)";
        // The table is $1 and the owner $2 here, the reverse of kColumnsSql.
        q.params = {n.table, n.owner};
        PgResult r;
        if ((rc = db_query_params(ctx, nullptr, q, &r)) != 0)
            return rc;
        /* The first layer row whose spatial column is one of the integer columns. */
        for (int row = 0; row < PQntuples(r.get()); ++row) {
            const char* column = PQgetvalue(r.get(), row, 0);
            bool matched = false;
            for (int16_t i = 0; i < count; ++i)
                if (defs[i].zyl_type == VX_INTEGER_TYPE &&
                    db_name_compare(ctx, defs[i].column_name, column) == 0) {
                    make_special(&defs[i], VX_SHAPE_TYPE);
                    matched = true;
                }
            // For integer columns ID and SHAPE and layer rows "geom" then "shape", the first row
            // marks nothing, the second marks SHAPE, and later rows are not looked at.
            if (matched)
                break;
        }
        return 0;
    });
}

// Unlike the shape step, this one hands the table name on unsplit, together with the current
// user's name. When the look-up succeeds but no integer column bears the raster column's name, the
// result is 0 and nothing is marked.
int db_table_describe_raster_column(DB_CONTEXT* ctx, int16_t count, VX_COLUMN_DEF* defs,
                                    const char* table)
{
    if (ctx == nullptr || table == nullptr || (count > 0 && defs == nullptr))
        return VX_INVALID_POINTER;
    char user[DB_NAME_BUFFER] = "";
    int rc = DB_instance_get_current_user(ctx, user);
    if (rc != 0)
        return rc;
    VX_RASCOLINFO info{};
    rc = DB_rastercolumn_get_info_by_name(ctx, nullptr, table, nullptr, user, &info);
    if (rc != 0)
        return rc;
    QmCoordRefFree(info.coordref); /* only the column's name is used */
    info.coordref = nullptr;
    for (int16_t i = 0; i < count; ++i)
        if (defs[i].zyl_type == VX_INTEGER_TYPE &&
            db_name_compare(ctx, defs[i].column_name, info.raster_column) == 0)
            make_special(&defs[i], VX_RASTER_TYPE);
    return 0;
}

/* ---- listing ---- */

namespace {

// Consulted by db_table_list_is_system_table, and only for an empty owner, the admin schema or
// ZYL.
constexpr const char* kCatalogueTables[] = {
    "zyl_dbtune",          "zyl_layer_locks",        "zyl_layers",         "zyl_locators",
    "zyl_logfile_data",    "zyl_logfiles",           "zyl_metadata",       "zyl_mvtables_modified",
    "zyl_object_ids",      "zyl_object_locks",       "zyl_process_information",
    "zyl_raster_columns",  "zyl_reconciled_states",  "zyl_state_locks",    "zyl_version",
    "zyl_spatial_references", "zyl_geometry_columns", "zyl_table_locks",   "zyl_table_registry",
    "zyl_table_modified",  "zyl_versions",           "zyl_state_lineages", "zyl_states"};

/* Every table, view and foreign table outside PostgreSQL's own schemas with the current
 * user's privilege mask on it (has_table_privilege: its own grants, its roles', PUBLIC's). */
constexpr const char* kListSql =
    "SELECT upper(n.nspname), upper(c.relname), "
    "CASE WHEN pg_catalog.has_table_privilege(c.oid, 'SELECT') THEN 2 ELSE 0 END "
    "+ CASE WHEN pg_catalog.has_table_privilege(c.oid, 'UPDATE') THEN 4 ELSE 0 END "
    "+ CASE WHEN pg_catalog.has_table_privilege(c.oid, 'INSERT') THEN 8 ELSE 0 END "
    "+ CASE WHEN pg_catalog.has_table_privilege(c.oid, 'DELETE') THEN 16 ELSE 0 END, "
    "c.relname FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
    "WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f') AND n.nspname <> 'pg_catalog' "
    "AND n.nspname <> 'information_schema' AND n.nspname NOT LIKE 'pg\\_toast%' "
    "AND n.nspname NOT LIKE 'pg\\_temp\\_%' "
    "ORDER BY 1, 2";

/* "database.owner.table", or the table alone when it has no owner, in a list entry. */
void add_name(DbWordList* list, const char* database, const char* owner, const char* table)
{
    // With database "gis", owner "ANNA" and table "ROADS" the entry is "gis.ANNA.ROADS". Owner and
    // table arrive in upper case from kListSql; the database keeps the case it has in the context.
    const std::string name =
        owner[0] != '\0' ? std::string(database) + "." + owner + "." + table : std::string(table);
    list->add(name, DB_TABLE_LIST_NAME_SIZE);
}

int list_tables(DB_CONTEXT* ctx, int32_t wanted, const char* user, int32_t* count, char*** names)
{
    // A mask of exactly 2 turns the privilege test off: neither the roles nor a table's own mask
    // is looked at.
    bool privilege_mode = wanted != 2;
    if (privilege_mode) {
        int32_t roles = 0;
        const int rc = db_user_get_roles(ctx, ctx->current_database, &roles, nullptr, nullptr);
        if (rc != 0)
            return rc;
        // Rights held through roles count for every table. With wanted 12 and roles 4 the test
        // stays on and wanted becomes 8, so each table must still give INSERT. A wanted of 0 is
        // met at once and lists everything that is not hidden.
        if ((roles & wanted) == wanted)
            privilege_mode = false;
        wanted &= ~roles;
    }
    PgResult r;
    int rc = db_query_params(ctx, nullptr, DbTextQuery{kListSql, {}}, &r);
    if (rc != 0)
        return rc;
    db_debug("Table list query: %s\n", kListSql);
    DbWordList list;
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        const char* owner = PQgetvalue(r.get(), i, 0);
        const char* table = PQgetvalue(r.get(), i, 1);
        /* PostgreSQL keeps unquoted names in lower case: f12 and F12 are one name, and the
         * system's ZYL_ tables are zyl_ tables. The stored name is tested as stored. */
        const char* stored = PQgetvalue(r.get(), i, 3);
        // The internal-name test tells upper from lower case and needs the stored name, as it
        // accepts "f12" but not "F12". The prefix test looks for capitals and so takes the
        // upper-cased name.
        if (db_table_list_is_system_table(ctx, owner, stored) ||
            db_table_list_is_internal_name(stored) || db_table_list_has_zyl_prefix(table))
            continue;
        if (privilege_mode) {
            // The user argument serves only this owner comparison; the mask in the row is that of
            // the database user who runs the query. With wanted 8, a mask of 10 passes and a mask
            // of 2 does not.
            const int32_t mask = db_name_compare(ctx, owner, user) == 0
                                     ? kOwnerMask
                                     : std::atoi(PQgetvalue(r.get(), i, 2));
            if ((mask & wanted) != wanted)
                continue;
        }
        add_name(&list, ctx->current_database, owner, table);
    }
    list.take(count, names);
    return 0;
}

}  // namespace

int db_table_list_is_system_table(DB_CONTEXT* ctx, const char* owner, const char* table)
{
    if (owner == nullptr || table == nullptr)
        return 0;
    if (std::strcmp(owner, "dbo") == 0 &&
        (std::strncmp(table, "sys", 3) == 0 || std::strncmp(table, "spt_", 4) == 0 ||
         std::strcmp(table, "dtproperties") == 0))
        return 1;
    if (std::strcmp(owner, "INFORMATION_SCHEMA") == 0)
        return 1;
    // The function also works without a context: the admin schema is then taken as "zyl", and
    // names are compared by strcasecmp below.
    const char* admin = ctx != nullptr && ctx->admin_schema[0] != '\0' ? ctx->admin_schema : "zyl";
    // An empty owner counts as a possible catalogue owner, so a bare "zyl_layers" is a system
    // table, while the same name under an unrelated owner is not.
    if (owner[0] == '\0' || strcasecmp(owner, admin) == 0 || strcasecmp(owner, "ZYL") == 0) {
        for (const char* name : kCatalogueTables)
            if (ctx != nullptr ? db_name_compare(ctx, table, name) == 0
                               : strcasecmp(table, name) == 0)
                return 1;
    }
    return 0;
}

int db_table_list_is_internal_name(const char* table)
{
    // The empty name must be refused before strchr, which finds the terminating null of its list:
    // the empty name would pass and the loop would start beyond its end.
    if (table == nullptr || table[0] == '\0' || std::strchr("ADEadefis", table[0]) == nullptr)
        return 0;
    // Only digits may follow the letter: "i7" and "s120" are internal, "i7x" is not. A single
    // letter such as "a" has nothing left to test and counts as internal too.
    for (const char* p = table + 1; *p != '\0'; ++p)
        if (!std::isdigit(static_cast<unsigned char>(*p)))
            return 0;
    return 1;
}

int db_table_list_has_zyl_prefix(const char* table)
{
    // The comparison is case-sensitive: "ZYL_LAYERS" gives 1 and "zyl_layers" 0, so callers pass
    // the upper-cased name.
    return table != nullptr && std::strncmp(table, "ZYL_", 4) == 0;
}

ZYL_BEGIN_DECLS

int DB_table_describe(DB_CONTEXT* ctx, const char* table, const REGISTRATION* reg,
                      int16_t* count, VX_COLUMN_DEF** defs)
{
    // reg is left out of this check because null is a valid value for it. The outputs are cleared
    // before any work, so a call that fails later leaves 0 and null.
    if (ctx == nullptr || table == nullptr || count == nullptr || defs == nullptr)
        return VX_INVALID_POINTER;
    *count = 0;
    *defs = nullptr;
    return db_guard([&] { return describe(ctx, table, reg, count, defs); });
}

int DB_table_list(DB_CONTEXT* ctx, int32_t mask, const char* user, int32_t* count,
                  char*** names)
{
    if (ctx == nullptr || user == nullptr || count == nullptr || names == nullptr)
        return VX_INVALID_POINTER;
    *count = 0;
    *names = nullptr;
    return db_guard([&] { return list_tables(ctx, mask, user, count, names); });
}

ZYL_END_DECLS
