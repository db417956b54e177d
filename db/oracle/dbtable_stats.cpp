/*
 * db/oracle/dbtable_stats.cpp
 *    Optimizer statistics of a table, of one of its indexes or all of them, and of the tables
 *    that belong to it, chosen by a mask: 2 adds, 4 deletes, 8 equivalence table, 0x10 the
 *    layer's feature and spatial-index tables, 0x20 the table itself, 0x40 the raster tables;
 *    126 all of them, the missing ones passed over.
 *
 * INTERFACE ROUTINES
 *    DB_table_update_dbms_stats
 *
 * NOTES
 *    Both modes, "ESTIMATE" and "COMPUTE", are one ANALYZE of the table: PostgreSQL samples
 *    every table the same way. An index's statistics are its table's (ANALYZE gathers those of
 *    expression indexes with the table), so analyzing an index, or all of a table's indexes,
 *    analyzes that table once; a table without indexes still answers -64 when they are asked
 *    for. ANALYZE needs the table's owner: a user who may not analyze a table gets -25 before
 *    any statement (PostgreSQL would only warn and skip it). Each ANALYZE commits, as the
 *    second DBMS commits its ANALYZE, unless the caller holds commits.
 *
 *    Names are parsed and checked (-322) with the connection's user as the default owner and
 *    reach the catalogue queries as bound values.
 */
#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "db/interface/dbgetid.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dblayer_cache.h"
#include "db/interface/dbraster_io.h"
#include "db/interface/dbview_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "db/oracle/dbregistry_io.h"
#include "db/oracle/dbtable_query.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

constexpr int32_t kAdds = 0x2, kDeletes = 0x4, kEquivalence = 0x8, kVersioning = 0xe;
constexpr int32_t kLayerTables = 0x10, kBusiness = 0x20, kRaster = 0x40;
constexpr int32_t kAll = 0x7e;
constexpr uint32_t kGeometryObjectKinds = 0x4000000 | 0x8000000;

/* One owner.table to analyze. */
struct Target {
    std::string owner;
    std::string table;
};

bool chooses_tables(int32_t mask)
{
    return mask > 0 && (mask & kAll) != 0;
}

/* One value of a catalogue query of one row; -51 (recorded) without a row. */
int query_value(DB_CONTEXT* ctx, const std::string& sql, const std::vector<std::string>& values,
                std::string* out)
{
    DbTableQuery q(ctx);
    int rc = q.open(sql, values, 1, 64);
    if (rc == 0)
        rc = q.next();
    if (rc == DB_ORA_NO_DATA)
        return VX_DBMS_ERROR;
    if (rc == 0)
        *out = q.value(0);
    return rc;
}

/* ANALYZE of owner.table: -37 when it does not exist, -25 when the user may not analyze it. */
int analyze_table(DB_CONTEXT* ctx, const Target& t)
{
    const std::string name = t.owner + "." + t.table;
    if (DB_check_identifier(ctx, name.c_str()) != 0)
        return VX_INVALID_IDENTIFIER;
    std::string allowed;
    int rc = query_value(ctx,
                         "SELECT coalesce((SELECT (pg_catalog.pg_has_role(c.relowner, 'USAGE') "
                         "OR r.rolsuper OR pg_catalog.pg_has_role(d.datdba, 'USAGE'))::int FROM "
                         "pg_catalog.pg_class c, pg_catalog.pg_roles r, pg_catalog.pg_database d "
                         "WHERE c.oid = pg_catalog.to_regclass(:1) AND r.rolname = current_user "
                         "AND d.datname = current_database()), -1)",
                         {name}, &allowed);
    if (rc != 0)
        return rc;
    if (allowed == "-1")
        return VX_TABLE_NOT_FOUND;
    if (allowed != "1")
        return VX_NO_PERMISSIONS;
    const int32_t mode =
        db_commits_held(ctx) || ctx->user_transaction != 0 ? DB_EXEC_DEFAULT : DB_EXEC_COMMIT;
    return db_execute_immediate(ctx, ("ANALYZE " + name).c_str(), 1, mode);
}

/* The number of indexes of owner.table, or of those named index (index not null). */
int count_indexes(DB_CONTEXT* ctx, const Target& t, const char* index, int32_t* count)
{
    std::string sql = "SELECT count(*) FROM pg_catalog.pg_index ix JOIN pg_catalog.pg_class i ON "
                      "i.oid = ix.indexrelid JOIN pg_catalog.pg_class c ON c.oid = ix.indrelid "
                      "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname "
                      "= lower(:1) AND c.relname = lower(:2)";
    std::vector<std::string> values = {t.owner, t.table};
    if (index != nullptr) {
        sql += " AND i.relname = lower(:3)";
        values.emplace_back(index);
    }
    std::string value;
    const int rc = query_value(ctx, sql, values, &value);
    if (rc == 0)
        *count = std::stoi(value);
    return rc;
}

/* Every index of the table: -64 when it has none. */
int analyze_table_indexes(DB_CONTEXT* ctx, const Target& t)
{
    int32_t count = 0;
    const int rc = count_indexes(ctx, t, nullptr, &count);
    if (rc != 0)
        return rc;
    return count == 0 ? VX_INDEX_NOT_FOUND : analyze_table(ctx, t);
}

/* The registration of the table: 0 with *out, -220 when it has none. */
int registration_of(DB_CONTEXT* ctx, const Target& t, REGISTRATION* out)
{
    const std::string name = t.owner + "." + t.table;
    return db_ctx_lookup_registration(ctx, name.c_str(), out);
}

Target companion(const REGISTRATION& reg, int32_t bit)
{
    char name[DB_NAME_TEXT_SIZE];
    if (bit == kAdds)
        db_adds_table_name(reg.registration_id, nullptr, name);
    else if (bit == kDeletes)
        db_deletes_table_name(reg.registration_id, nullptr, name);
    else
        db_equivalence_table_name(reg.registration_id, nullptr, name);
    return {reg.owner, name};
}

/* The band and block tables of the table's raster column, in that order: -226 when it has
 * none. */
int raster_tables_of(DB_CONTEXT* ctx, const Target& t, std::vector<Target>* out)
{
    VX_RASCOLINFO column{};
    const int rc = DB_rastercolumn_get_info_by_name(ctx, nullptr, t.table.c_str(), nullptr,
                                                    t.owner.c_str(), &column);
    QmCoordRefFree(column.coordref); /* the id names the tables */
    if (rc != 0)
        return rc;
    for (auto* build : {db_rasterband_table_name, db_raster_block_table_name}) {
        char name[DB_NAME_TEXT_SIZE];
        build(ctx, nullptr, column.rastercolumn_id, name);
        const char* dot = std::strchr(name, '.');
        if (dot == nullptr)
            return VX_RASTER_COLUMN_NOT_FOUND; /* the column went meanwhile */
        out->push_back({std::string(name, static_cast<size_t>(dot - name)), dot + 1});
    }
    return 0;
}

/* each over the raster column's band and block tables; a table without one passes when
 * tolerated, else -226. */
template <typename Each>
int raster_tables(DB_CONTEXT* ctx, const Target& t, bool tolerated, Each each)
{
    std::vector<Target> tables;
    int rc = raster_tables_of(ctx, t, &tables);
    if (rc == VX_RASTER_COLUMN_NOT_FOUND && tolerated) {
        db_ctx_clear_error(ctx);
        return 0;
    }
    for (size_t i = 0; rc == 0 && i < tables.size(); ++i)
        rc = each(tables[i]);
    return rc;
}

/* The spatial-index tables of a geometry-object layer: owner.F<n>_SQL_IX1_... */
int analyze_geometry_index_tables(DB_CONTEXT* ctx, const LAYER* layer)
{
    DbTableQuery q(ctx);
    int rc = q.open("SELECT c.relname FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n "
                    "ON n.oid = c.relnamespace WHERE n.nspname = lower(:1) AND c.relkind = 'r' "
                    "AND c.relname LIKE :2 ORDER BY c.relname",
                    {layer->owner,
                     std::string("f").append(std::to_string(layer->layer_id)) + "\\_sql\\_ix1\\_%"},
                    1, 64);
    std::vector<std::string> tables;
    while (rc == 0 && (rc = q.next()) == 0)
        tables.emplace_back(q.value(0));
    if (rc != DB_ORA_NO_DATA)
        return rc;
    for (const std::string& table : tables)
        if ((rc = analyze_table(ctx, {layer->owner, table})) != 0)
            return rc;
    return 0;
}

/* The layer's feature table and its spatial-index tables. */
int analyze_layer_tables(DB_CONTEXT* ctx, const Target& t, bool tolerant)
{
    LAYER* layer = nullptr;
    int rc = DB_layer_get_info_by_table_name(ctx, nullptr, t.table.c_str(), nullptr,
                                             t.owner.c_str(), &layer);
    if (rc == VX_LAYER_NOT_FOUND && tolerant)
        return 0;
    if (rc != 0)
        return rc;
    char feature[DB_NAME_TEXT_SIZE];
    db_layer_feature_table_name(layer, feature, 0);
    rc = analyze_table(ctx, {layer->owner, feature});
    if (rc != 0 && rc != VX_TABLE_NOT_FOUND)
        return rc;
    if ((layer->eflags & kGeometryObjectKinds) != 0)
        return analyze_geometry_index_tables(ctx, layer);
    char index_table[DB_NAME_TEXT_SIZE];
    db_spatial_index_table_name(ctx, nullptr, layer->layer_id, index_table);
    if (index_table[0] == '\0')
        return 0; /* a geometry object in the business table: no index table */
    char database[32], owner[32], table[160];
    rc = db_table_parse_name_with_default(ctx, index_table, layer->owner, database, owner, table);
    return rc != 0 ? rc : analyze_table(ctx, {owner, table});
}

/* The versioning tables the mask chooses; -178 for a table that is not multiversioned unless
 * the mask is 126. each analyzes one of them (with -37 and -64 passed over where tolerated). */
template <class Each>
int versioning_tables(DB_CONTEXT* ctx, const Target& t, int32_t mask, Each each)
{
    REGISTRATION reg{};
    const int rc = registration_of(ctx, t, &reg);
    if (rc != 0 && rc != VX_TABLE_NOT_REGISTERED)
        return rc;
    if (rc != 0 || (reg.object_flags & DB_REG_MULTIVERSION) == 0)
        return mask != 126 && (mask & kVersioning) != 0 ? VX_TABLE_NOT_MULTIVERSION : 0;
    for (int32_t bit : {kAdds, kDeletes, kEquivalence})
        if ((mask & bit) != 0)
            if (const int step = each(companion(reg, bit)); step != 0)
                return step;
    return 0;
}

int analyze_tables(DB_CONTEXT* ctx, const Target& t, int32_t mask)
{
    const bool tolerant = mask == 126;
    int rc = 0;
    if ((mask & kBusiness) != 0 && (rc = analyze_table(ctx, t)) != 0)
        return rc;
    if ((mask & kLayerTables) != 0 && (rc = analyze_layer_tables(ctx, t, tolerant)) != 0)
        return rc;
    if ((mask & kRaster) != 0 &&
        (rc = raster_tables(ctx, t, tolerant,
                            [&](const Target& r) { return analyze_table(ctx, r); })) != 0)
        return rc;
    return versioning_tables(ctx, t, mask, [&](const Target& c) {
        const int step = analyze_table(ctx, c);
        return step == VX_TABLE_NOT_FOUND ? 0 : step;
    });
}

int analyze_all_indexes(DB_CONTEXT* ctx, const Target& t, int32_t mask)
{
    if (!chooses_tables(mask))
        return analyze_table_indexes(ctx, t);
    const bool tolerant = mask == 126;
    auto passed = [&](int rc) {
        return tolerant && (rc == VX_TABLE_NOT_FOUND || rc == VX_INDEX_NOT_FOUND) ? 0 : rc;
    };
    int rc = versioning_tables(
        ctx, t, mask, [&](const Target& c) { return passed(analyze_table_indexes(ctx, c)); });
    if (rc != 0)
        return rc;
    if ((mask & kLayerTables) != 0) {
        LAYER* layer = nullptr;
        rc = DB_layer_get_info_by_table_name(ctx, nullptr, t.table.c_str(), nullptr,
                                             t.owner.c_str(), &layer);
        if (rc != 0 && rc != VX_LAYER_NOT_FOUND)
            return rc;
        if (rc == 0) {
            char feature[DB_NAME_TEXT_SIZE];
            db_layer_feature_table_name(layer, feature, 0);
            if ((rc = analyze_table_indexes(ctx, {layer->owner, feature})) != 0)
                return rc;
        }
    }
    if ((mask & kRaster) != 0 &&
        (rc = raster_tables(ctx, t, true, [&](const Target& r) {
             return analyze_table_indexes(ctx, r);
         })) != 0)
        return rc;
    if ((mask & kBusiness) != 0)
        return analyze_table_indexes(ctx, t);
    return 0;
}

/* The table a named index must belong to under mask. */
int index_table(DB_CONTEXT* ctx, const Target& t, int32_t mask, Target* out)
{
    if (!chooses_tables(mask)) {
        *out = t;
        return 0;
    }
    REGISTRATION reg{};
    const int rc = registration_of(ctx, t, &reg);
    if (rc != 0 && rc != VX_TABLE_NOT_REGISTERED)
        return rc;
    const bool versioned = rc == 0 && (reg.object_flags & DB_REG_MULTIVERSION) != 0;
    if (versioned && (mask == kAdds || mask == kDeletes || mask == kEquivalence)) {
        *out = companion(reg, mask);
        return 0;
    }
    if (!versioned && (mask & kVersioning) != 0)
        return VX_TABLE_NOT_MULTIVERSION;
    if (mask == kBusiness) {
        *out = t;
        return 0;
    }
    if (mask != kLayerTables)
        return VX_INDEX_NOT_FOUND;
    LAYER* layer = nullptr;
    const int found = DB_layer_get_info_by_table_name(ctx, nullptr, t.table.c_str(), nullptr,
                                                      t.owner.c_str(), &layer);
    if (found != 0)
        return found;
    char feature[DB_NAME_TEXT_SIZE];
    db_layer_feature_table_name(layer, feature, 0);
    *out = {layer->owner, feature};
    return 0;
}

int analyze_index(DB_CONTEXT* ctx, const Target& t, const char* index, int32_t mask,
                  const char* user)
{
    if (mask == 126)
        return VX_INDEX_NOT_FOUND; /* one index of every table: no such thing */
    const std::string full = std::strchr(index, '.') != nullptr ? index : t.owner + "." + index;
    char database[32], index_owner[32], index_name[160];
    int rc = db_table_parse_name_with_default(ctx, full.c_str(), user, database, index_owner,
                                              index_name);
    if (rc != 0)
        return rc;
    Target owner_of_index = t;
    owner_of_index.owner = index_owner;
    Target table;
    if ((rc = index_table(ctx, owner_of_index, mask, &table)) != 0)
        return rc;
    int32_t count = 0;
    if ((rc = count_indexes(ctx, table, index_name, &count)) != 0)
        return VX_INDEX_NOT_FOUND;
    return count == 0 ? VX_INDEX_NOT_FOUND : analyze_table(ctx, table);
}

int update_stats(DB_CONTEXT* ctx, const char* table, const char* index, const char* options,
                 int32_t mask)
{
    if (strcasecmp(options, "ESTIMATE") != 0 && strcasecmp(options, "COMPUTE") != 0)
        return VX_INVALID_PARAM_VALUE;
    char user[DB_NAME_TEXT_SIZE] = "";
    int rc = DB_instance_get_current_user(ctx, user);
    char database[32], owner[32], name[160];
    if (rc == 0)
        rc = db_table_parse_name_with_default(ctx, table, user, database, owner, name);
    if (rc != 0)
        return rc;
    const Target t{owner, name};
    if (index != nullptr && index[0] != '\0') {
        if (strcasecmp(index, "ALL") == 0)
            return analyze_all_indexes(ctx, t, mask);
        return analyze_index(ctx, t, index, mask, user);
    }
    return chooses_tables(mask) ? analyze_tables(ctx, t, mask) : 0;
}

} // namespace

int DB_table_update_dbms_stats(DB_CONTEXT* ctx, const char* table, const char* index,
                               const char* options, int32_t mask)
{
    if (ctx == nullptr || table == nullptr || options == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&] { return update_stats(ctx, table, index, options, mask); });
}
