/*
 * db/oracle/dbtable_describe.cpp
 *    Descriptions of tables and the listing of the tables a user may use.
 *
 * INTERFACE ROUTINES
 *    See dbtable_describe.h.
 */
#include "db/oracle/dbtable_describe.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "db/common/dbgetid.h"
#include "db/interface/dbraster_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbcolumn.h"
#include "db/oracle/dbdescribe.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "db/oracle/dbtable_priv.h"
#include "db/oracle/dbtable_query.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

// Describes a table by preparing a SELECT over it, then turning integer columns into shape or
// raster columns where the registration flags say so. A second path adds the catalogue's own
// description of each column, and a third lists the tables a user may use through one dictionary
// query. The public functions check their pointers, reset the outputs and run the work inside
// db_guard. The workers fill the outputs only after the last step has succeeded, so a returned
// error leaves the count at 0 and the arrays null.
constexpr int32_t kLayerTable = 4; /* registration flags */
constexpr int32_t kRasterColumn = 0x40;

// The callers pass integer columns only. Once the type is changed, a column no longer passes their
// integer test, so a column made a shape here is not made a raster later.
void make_special(VX_COLUMN_DEF* def, int32_t type)
{
    def->zyl_type = type;
    def->size = 0;
    def->decimal_digits = 0;
}

/* The layer's shape column among the integer columns: the first layer row of the table whose
 * spatial column is one of them. */
int mark_spatial_column(DB_CONTEXT* ctx, const char* owner, const char* table, int16_t count,
                        VX_COLUMN_DEF* defs)
{
    // Only an integer column can be marked, so a table without one needs no query on the layers
    // table.
    bool any_integer = false;
    for (int16_t i = 0; i < count; ++i)
        any_integer = any_integer || defs[i].zyl_type == VX_INTEGER_TYPE;
    if (!any_integer)
        return 0;
    char layers[DB_NAME_TEXT_SIZE];
    db_layers_table_name(ctx, layers);
    DbTableQuery q(ctx);
    // upper() is applied to the stored names alone, so the bound table and owner must already be
    // in upper case to match. The layers table's name is an identifier and cannot be bound, hence
    // the concatenation.
    int rc = q.open(std::string("SELECT spatial_column FROM ") + layers +
                        " WHERE upper(table_name) = :1 AND upper(owner) = :2",
                    {table, owner}, 1, 33);
    // A table can have several layer rows. A row whose spatial column is not an integer column
    // here, an object column for instance, is passed over and the next one is tried.
    while (rc == 0 && (rc = q.next()) == 0) {
        bool matched = false;
        for (int16_t i = 0; i < count; ++i)
            if (defs[i].zyl_type == VX_INTEGER_TYPE &&
                strcasecmp(defs[i].column_name, q.value(0)) == 0) {
                make_special(&defs[i], VX_SHAPE_TYPE);
                matched = true;
            }
        if (matched)
            return 0;
    }
    // Running out of rows is a normal end with nothing marked; other failures are reported under
    // one code.
    return rc == DB_ORA_NO_DATA ? 0 : VX_DBMS_ERROR;
}

// A nonzero code from the reader is returned unchanged and fails the whole description, whereas
// mark_spatial_column takes an empty result as success.
int mark_raster_column(DB_CONTEXT* ctx, const char* owner, const char* table, int16_t count,
                       VX_COLUMN_DEF* defs)
{
    VX_RASCOLINFO info{};
    const int rc = DB_rastercolumn_get_info_by_name(ctx, nullptr, table, nullptr, owner, &info);
    if (rc != 0)
        return rc;
    QmCoordRefFree(info.coordref); /* only the column's name is read */
    for (int16_t i = 0; i < count; ++i)
        if (defs[i].zyl_type == VX_INTEGER_TYPE &&
            strcasecmp(defs[i].column_name, info.raster_column) == 0)
            make_special(&defs[i], VX_RASTER_TYPE);
    return 0;
}

/* The second DBMS's description of every column of owner.table, from the catalogue (a query's
 * description tells neither NOT NULL nor object types), in a new array (malloc) of count
 * entries; an object column's definition becomes the object's. */
int describe_columns(DB_CONTEXT* ctx, const char* owner, const char* table, int16_t count,
                     VX_COLUMN_DEF* defs, DB_COLUMN_DESC** out)
{
    DB_COLUMN_DESC* catalogue = nullptr;
    int32_t n = 0;
    int rc = db_describe_table_columns(ctx, owner, table, &catalogue, &n);
    if (rc != 0)
        return rc;
    // The catalogue array is released with delete[] on every return below. The array handed out is
    // allocated separately because its receivers release it with free.
    std::unique_ptr<DB_COLUMN_DESC[]> owned(catalogue);
    // Entries are paired by position, so the counts must agree before catalogue[i] is read: 5
    // columns described against 6 in the catalogue end here.
    if (n != count)
        return VX_TABLE_NOT_FOUND; /* altered between the two reads */
    // At least one entry is requested, since calloc of zero entries may return null and would then
    // look like a lack of memory.
    auto* d =
        static_cast<DB_COLUMN_DESC*>(std::calloc(count > 0 ? count : 1, sizeof(DB_COLUMN_DESC)));
    if (d == nullptr)
        return VX_OUT_OF_SVMEM;
    for (int16_t i = 0; i < count; ++i) {
        d[i] = catalogue[i];
        if (d[i].data_type != DB_ORA_OBJECT)
            continue;
        int32_t width = 0, type = 0;
        // The name is copied because defs[i] is both its source and the output of the call below.
        const std::string column = defs[i].column_name;
        db_map_dbms_to_zyl_type(column.c_str(), DB_ORA_OBJECT, d[i].data_size, 0, 0,
                                defs[i].nulls_allowed, &defs[i], &width, &type);
    }
    *out = d;
    return 0;
}

// Each step runs only while rc is 0, and the cleanup between the steps runs either way, so there
// is a single exit for failures after the name has been parsed.
int describe(DB_CONTEXT* ctx, const char* table, const REGISTRATION* reg, int16_t* count,
             VX_COLUMN_DEF** defs, DB_COLUMN_DESC** descriptions)
{
    char owner[32], name[160];
    int rc = db_table_parse_name_with_default(ctx, table, nullptr, nullptr, owner, name);
    if (rc != 0)
        return rc;
    DB_SDA sda{};
    db_sda_init(ctx, &sda);
    rc = db_sda_prepare_stmt(&sda, (std::string("SELECT * FROM ") + owner + "." + name).c_str());
    int16_t n = 0;
    VX_COLUMN_DEF* out = nullptr;
    int32_t* widths = nullptr;
    int32_t* types = nullptr;
    DB_COLUMN_DESC* described = nullptr;
    if (rc == 0)
        rc = db_describe_select(ctx, nullptr, &sda, &n, &out, &widths, &types);
    db_sda_free(&sda);
    // This comes before the marking steps, which test the column types: an object column's
    // definition has to be final by then.
    if (rc == 0 && descriptions != nullptr)
        rc = describe_columns(ctx, owner, name, n, out, &described);
    // Neither array is part of the result. Both are still null if the describe step did not run,
    // which free accepts.
    std::free(widths);
    std::free(types);
    if (rc == 0) {
        int32_t first = -1;
        // reg is handed on even when it is null; the two steps after this one test it first.
        db_mark_row_id_columns(reg, n, out, &first);
        if (reg != nullptr && (reg->object_flags & kLayerTable) != 0)
            rc = mark_spatial_column(ctx, owner, name, n, out);
        if (rc == 0 && reg != nullptr && (reg->object_flags & kRasterColumn) != 0)
            rc = mark_raster_column(ctx, owner, name, n, out);
    }
    if (rc != 0) {
        std::free(out);
        std::free(described);
        return rc;
    }
    *count = n;
    *defs = out;
    // With no place to put them, described was never filled, so nothing is lost here.
    if (descriptions != nullptr)
        *descriptions = described;
    return 0;
}

/* ---- listing ---- */

struct NamedBit {
    const char* name;
    int32_t bit;
};
// The names are the values of the privilege column in all_tab_privs_recd; the bits are those of
// the caller's mask. A mask of 6 selects SELECT and UPDATE.
constexpr NamedBit kListOrder[] = {{"SELECT", 2}, {"UPDATE", 4}, {"INSERT", 8}, {"DELETE", 0x10}};

/* The system's tables and the dictionary views of the admin schema. */
constexpr const char* kAdminObjects[] = {"GEOMETRY_COLUMNS",
                                         "LAYERS",
                                         "LOCATORS",
                                         "METADATA",
                                         "MVTABLES_MODIFIED",
                                         "RASTER_COLUMNS",
                                         "RECONCILED_STATES",
                                         "SPATIAL_REFERENCES",
                                         "STATE_LINEAGES",
                                         "STATES",
                                         "STATE_ID_GENERATOR",
                                         "TABLE_REGISTRY",
                                         "VERSION",
                                         "VERSIONS",
                                         "DBTUNE",
                                         "LAYER_LOCKS",
                                         "OBJECT_LOCKS",
                                         "PROCESS_INFORMATION",
                                         "ZYL_TABLES_MODIFIED",
                                         "STATE_LOCKS",
                                         "USER_TABLES",
                                         "ALL_TABLES",
                                         "ALL_CATALOG",
                                         "USER_INDEXES",
                                         "ALL_INDEXES",
                                         "USER_IND_COLUMNS",
                                         "ALL_IND_COLUMNS",
                                         "ALL_CONSTRAINTS",
                                         "USER_TAB_COLUMNS",
                                         "USER_TAB_PRIVS_MADE",
                                         "ALL_TAB_PRIVS_RECD",
                                         "USER_SYS_PRIVS",
                                         "ROLE_SYS_PRIVS",
                                         "USER_SEQUENCES",
                                         "ALL_SEQUENCES",
                                         "USER_TRIGGERS"};

/* The list query: the filters of every form, and the privilege test unless the list is
 * SELECT alone. Values: :1 the admin schema, :2 the user, :3 the number of privileges. */
std::string list_sql(DB_CONTEXT* ctx, const std::string& privileges, bool select_only)
{
    std::string admin_objects;
    for (const char* t : kAdminObjects)
        admin_objects += std::string(admin_objects.empty() ? "'" : ", '") + t + "'";
    // The views give names in upper case, so the literals are too. An underscore in LIKE stands
    // for any one character: '%_SDODIM' matches ROADS_SDODIM and needs at least one character
    // before SDODIM.
    std::string sql =
        "SELECT ac.owner, ac.table_name FROM " + db_dictionary_name(ctx, "all_catalog") +
        " ac WHERE ac.table_type <> 'SEQUENCE' "
        "AND ac.table_name NOT IN ('ZYL_LOGFILES', 'ZYL_LOGFILE_DATA', 'SDO_GEOM_METADATA') "
        "AND ac.table_name NOT LIKE 'F%_SQL_IX1_%' AND ac.table_name NOT LIKE '%_IX1_%$' "
        "AND ac.table_name NOT LIKE '%_F%$' AND ac.table_name NOT LIKE '%_H%$' "
        "AND ac.table_name NOT LIKE '%_RT$%' AND ac.table_name NOT LIKE '%_SDOLAYER' "
        "AND ac.table_name NOT LIKE '%_SDODIM' AND ac.table_name NOT LIKE '%_SDOGEOM' "
        "AND ac.table_name NOT LIKE '%_SDOINDEX' "
        "AND ac.owner NOT IN ('SYS', 'SYSTEM', 'MDSYS', 'ORDSYS', 'PUBLIC', 'DBSNMP', 'OUTLN', "
        "'CTXSYS', 'MTSSYS', 'PERFSTAT') "
        "AND NOT (ac.owner = :1 AND ac.table_name IN (" +
        admin_objects + ")) ";
    // The count must reach the number of privileges asked for. With SELECT and UPDATE, :3 is 2,
    // and a table on which only SELECT was received counts 1 and is left out. Without this clause
    // the text has no :2 or :3, so list_tables must bind one value only.
    if (!select_only)
        sql += "AND (ac.owner = :2 OR :3 <= (SELECT count(*) FROM " +
               db_dictionary_name(ctx, "all_tab_privs_recd") +
               " at WHERE at.owner = ac.owner AND at.table_name = ac.table_name AND "
               "at.privilege IN (" +
               privileges + "))) ";
    return sql + "ORDER BY ac.owner, ac.table_name";
}

int list_tables(DB_CONTEXT* ctx, int32_t mask, const char* user, int32_t* count, char*** names)
{
    db_ctx_clear_error(ctx);
    int32_t global = 0;
    int rc = S_get_global_privileges(ctx, &global);
    if (rc != 0)
        return rc;
    /* an ANY TABLE privilege reaches every table: SELECT alone lists them all */
    const int32_t wanted = (mask & global) != 0 ? 2 : mask;
    std::string owner;
    if ((rc = db_check_user_name(ctx, user, &owner)) != 0)
        return rc;
    std::string privileges;
    int32_t n = 0;
    for (const NamedBit& p : kListOrder)
        if ((wanted & p.bit) != 0) {
            // n decides the separator and then serves as :3, so it must grow once for each name
            // added.
            privileges += std::string(n++ > 0 ? ", '" : "'") + p.name + "'";
        }
    if (n == 0)
        return VX_INVALID_PARAM_VALUE; /* no privilege to list tables by */
    // True for a plain SELECT mask and for one reduced to SELECT by a global privilege. A mask
    // with another bit, such as 0x22, keeps the privilege test although n is 1.
    const bool select_only = n == 1 && wanted == 2;
    char admin[DB_CTX_NAME_SIZE];
    // A copy is upper-cased to compare with ac.owner; the context keeps its own spelling.
    std::snprintf(admin, sizeof admin, "%s", ctx->admin_schema);
    db_upper_name(ctx, admin, sizeof admin);
    std::vector<std::string> values = {admin};
    if (!select_only) {
        values.push_back(owner);
        values.push_back(std::to_string(n));
    }
    DbTableQuery q(ctx);
    rc = q.open(list_sql(ctx, privileges, select_only), values, 2, 160);
    DbWordList list;
    while (rc == 0 && (rc = q.next()) == 0)
        if (db_table_name_is_internal(q.value(1)) == 0) {
            const std::string name = std::string(q.value(0)) + "." + q.value(1);
            list.add(name, name.size() + 1);
        }
    // The loop ends only on a nonzero code, and running out of rows is the one that means success.
    if (rc != DB_ORA_NO_DATA)
        return rc;
    list.take(count, names);
    return 0;
}

} // namespace

// Letters are matched in upper case only: F12 and F give 1, F12A and f12 give 0.
int db_table_name_is_internal(const char* table)
{
    // The end of the string is tested before strchr, which would find the terminator of "ADEFLS"
    // and let an empty name through.
    if (table == nullptr || table[0] == '\0' || std::strchr("ADEFLS", table[0]) == nullptr)
        return 0;
    // The cast matters for bytes above 127: isdigit is undefined for negative values other than
    // EOF.
    for (const char* p = table + 1; *p != '\0'; ++p)
        if (std::isdigit(static_cast<unsigned char>(*p)) == 0)
            return 0;
    return 1;
}

int DB_table_describe(DB_CONTEXT* ctx, const char* table, const REGISTRATION* reg, int16_t* count,
                      VX_COLUMN_DEF** defs)
{
    if (ctx == nullptr || table == nullptr || count == nullptr || defs == nullptr)
        return VX_INVALID_POINTER;
    *count = 0;
    *defs = nullptr;
    // The null last argument makes describe skip the catalogue read.
    return db_guard([&] { return describe(ctx, table, reg, count, defs, nullptr); });
}

// Reads the columns twice, by the query and from the catalogue, so it can also fail with
// VX_TABLE_NOT_FOUND when the two disagree on their number.
int db_table_describe_using_dbmstypes(DB_CONTEXT* ctx, const char* table, const REGISTRATION* reg,
                                      int16_t* count, VX_COLUMN_DEF** defs,
                                      DB_COLUMN_DESC** descriptions)
{
    if (ctx == nullptr || table == nullptr || count == nullptr || defs == nullptr ||
        descriptions == nullptr)
        return VX_INVALID_POINTER;
    *count = 0;
    *defs = nullptr;
    *descriptions = nullptr;
    return db_guard([&] { return describe(ctx, table, reg, count, defs, descriptions); });
}

int DB_table_list(DB_CONTEXT* ctx, int32_t mask, const char* user, int32_t* count, char*** names)
{
    if (ctx == nullptr || user == nullptr || count == nullptr || names == nullptr)
        return VX_INVALID_POINTER;
    *count = 0;
    *names = nullptr;
    return db_guard([&] { return list_tables(ctx, mask, user, count, names); });
}
