/*
 * db/oracle/dbmvtable_io.cpp
 *    Versioning of registered tables in the second library: the adds, deletes and equivalence
 *    tables made and dropped as one transaction, their copies of the business table's indexes,
 *    defaults and CHECK constraints, and the modified-table marks.
 *
 * INTERFACE ROUTINES
 *    See dbmvtable_io.h.
 */
#include "db/oracle/dbmvtable_io.h"

#include <strings.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "db/common/dblayer_config_clause.h"
#include "db/common/dbmvtable_raster.h"
#include "db/common/dbmvview_sql.h"
#include "db/common/dbtable_copy.h"
#include "db/interface/dbgetid.h"
#include "db/interface/dbinit.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dblayer_cache.h"
#include "db/interface/dblayer_io.h"
#include "db/interface/dbraster_io.h"
#include "db/interface/dbrastercolumn_io.h"
#include "db/interface/dbtable_io.h"
#include "db/interface/dbtable_priv.h"
#include "db/interface/dbtrans_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_config.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dblayer_io_metadata.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "db/oracle/dbregistry_io.h"
#include "db/oracle/dbtable_io.h"
#include "db/oracle/dbtable_priv.h"
#include "db/oracle/dbtable_query.h"
#include "db/oracle/dbtrans_io.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

constexpr int32_t kRowPrivileges = 0x2 | 0x4 | 0x8 | 0x10; /* SELECT UPDATE INSERT DELETE */
constexpr int32_t kAddsKind = 1;                           /* A_ clauses of the table calls */
constexpr int32_t kNothingGranted = -105;


/* The names of a registration's tables: qualified with the owner, and bare. */
struct VersioningNames {
    std::string business, adds, deletes, equivalence;
    std::string adds_bare, deletes_bare, equivalence_bare;
};

VersioningNames names_of(const REGISTRATION* reg)
{
    VersioningNames n;
    char name[DB_NAME_TEXT_SIZE];
    DB_table_make_name(nullptr, reg->owner, reg->table_name, name);
    n.business = name;
    const int32_t id = reg->registration_id;
    db_adds_table_name(id, reg->owner, name);
    n.adds = name;
    db_deletes_table_name(id, reg->owner, name);
    n.deletes = name;
    db_equivalence_table_name(id, reg->owner, name);
    n.equivalence = name;
    db_adds_table_name(id, nullptr, name);
    n.adds_bare = name;
    db_deletes_table_name(id, nullptr, name);
    n.deletes_bare = name;
    db_equivalence_table_name(id, nullptr, name);
    n.equivalence_bare = name;
    return n;
}

/* A statement of the switch: committed by the switch's end, not here. */
int run(DB_CONTEXT* ctx, const std::string& sql)
{
    return db_execute_immediate(ctx, sql.c_str(), 1, DB_EXEC_DEFAULT);
}

/* The layer of a layer registration: 0 with *layer, -20 none, or the look-up's failure. */
int layer_of(DB_CONTEXT* ctx, const REGISTRATION* reg, LAYER** layer)
{
    *layer = nullptr;
    if ((reg->object_flags & DB_REG_LAYER) == 0)
        return VX_LAYER_NOT_FOUND;
    return DB_layer_get_info_by_table_name(ctx, nullptr, reg->table_name, nullptr, reg->owner,
                                           layer);
}

/* Whether the layer's shapes live in a feature table of its own, which the business table's
 * triggers keep (the external kind keeps its geometry in the business table). */
bool shapes_in_feature_table(const LAYER* layer)
{
    return db_layer_storage_kind(layer->eflags) != DB_STORAGE_EXTERNAL;
}

/* ---- what refuses versioning, found before any statement ---- */

/* The business indexes that the adds table's own indexes stand for: the row-id column's one-
 * column indexes and, for a layer, its shape index. */
struct IndexRules {
    std::vector<std::array<char, DB_INDEX_TABLE_NAME_SIZE>> skip, allowed_unique;
};

int index_rules(DB_CONTEXT* ctx, const REGISTRATION* reg, const VersioningNames& n,
                const LAYER* layer, IndexRules* out)
{
    int16_t count = 0;
    VX_INDEX_DEF* defs = nullptr;
    const int rc = DB_table_describe_indexes(ctx, n.business.c_str(), &count, &defs);
    if (rc != 0)
        return rc;
    auto add = [](std::vector<std::array<char, DB_INDEX_TABLE_NAME_SIZE>>* list,
                  const char* name) {
        std::array<char, DB_INDEX_TABLE_NAME_SIZE> a{};
        std::snprintf(a.data(), a.size(), "%s", name);
        list->push_back(a);
    };
    for (int16_t i = 0; i < count; ++i)
        if (defs[i].num_columns == 1 &&
            strcasecmp(defs[i].column_names[0], reg->rowid_column) == 0)
            add(&out->skip, defs[i].index_name);
    db_index_defs_free(defs, count);
    if (layer != nullptr)
        add(&out->skip, db_layer_index_name(layer->layer_id, "shape").c_str());
    return 0;
}

using NameList = const char (*)[DB_INDEX_TABLE_NAME_SIZE];

NameList as_names(const std::vector<std::array<char, DB_INDEX_TABLE_NAME_SIZE>>& v)
{
    return v.empty() ? nullptr : reinterpret_cast<NameList>(v.front().data());
}

/* -166, -299 and -195, or the look-ups' failures; *layer the registration's layer or null. */
int refusals(DB_CONTEXT* ctx, const REGISTRATION* reg, const VersioningNames& n, LAYER** layer,
             IndexRules* rules)
{
    *layer = nullptr;
    if ((reg->object_flags & DB_REG_LAYER) != 0) {
        const int rc = layer_of(ctx, reg, layer);
        if (rc != 0)
            return rc;
        if (db_layer_storage_kind((*layer)->eflags) == DB_STORAGE_NORMALIZED) {
            db_debug("DB_registered_table_multiversion: \n\tMulti-version NOT SUPPORTED for "
                     "NORMALIZED layers.\n");
            return VX_UNSUPPORTED_FOR_NORMALIZED;
        }
        if (((*layer)->eflags & VX_EFLAG_LOAD_ONLY) != 0) {
            db_debug("DB_registered_table_multiversion: \n\tMulti-version NOT SUPPORTED for "
                     "LOAD-ONLY layers.\n");
            return VX_LOAD_ONLY_MULTIVERSION;
        }
    }
    int rc = index_rules(ctx, reg, n, *layer, rules);
    if (rc == 0)
        rc = db_copy_table_indexes_check(ctx, n.business.c_str(), as_names(rules->skip),
                                         static_cast<int32_t>(rules->skip.size()),
                                         as_names(rules->allowed_unique),
                                         static_cast<int32_t>(rules->allowed_unique.size()));
    return rc;
}

/* ---- the delta tables ---- */

/* The keyword's layer storage, or none without a keyword (*read false): -87 below score 100. */
int storage_of(DB_CONTEXT* ctx, const REGISTRATION* reg, DB_LAYER_STORAGE_CONFIG* cfg,
               bool* read)
{
    std::memset(cfg, 0, sizeof *cfg);
    *read = reg->config_keyword[0] != '\0';
    if (!*read)
        return 0;
    const int rc = db_read_layer_config_keyword(ctx, cfg, reg->config_keyword);
    if (rc != 0)
        return rc;
    return cfg->score < 100 ? VX_INVALID_LAYER_KEYWORD : 0;
}

struct Storage {
    DB_LAYER_STORAGE_CONFIG cfg;
    bool read = false;
    /* " <clause>" of a stored clause, or ""; the first failure stays in *rc. */
    std::string clause(const char* stored, DbClausePosition position, int* rc) const
    {
        std::string out;
        if (*rc == 0)
            *rc = db_storage_clause_suffix(read, stored, position, &out);
        return out;
    }
    /* A versioning table's start: its step's test point, then the keyword's storage. */
    int start(DB_CONTEXT* ctx, const REGISTRATION* reg, const char* step)
    {
        const int rc = db_mvtable_step_point(ctx, step);
        return rc != 0 ? rc : storage_of(ctx, reg, &cfg, &read);
    }
};

struct ColumnText {
    std::string name, type, default_value;
    bool not_null = false;
};

/* The business table's columns in order (dropped ones left out; no default for identity and
 * generated columns). -37 when the table is not there. */
int business_columns(DB_CONTEXT* ctx, const std::string& business, std::vector<ColumnText>* out)
{
    DbTableQuery q(ctx);
    int rc = q.open(
        "SELECT a.attname, pg_catalog.format_type(a.atttypid, a.atttypmod), "
        "CASE WHEN a.attnotnull THEN '1' ELSE '0' END, "
        "CASE WHEN a.attidentity = '' AND a.attgenerated = '' "
        "THEN pg_catalog.pg_get_expr(d.adbin, d.adrelid) END "
        "FROM pg_catalog.pg_attribute a LEFT JOIN pg_catalog.pg_attrdef d "
        "ON d.adrelid = a.attrelid AND d.adnum = a.attnum "
        "WHERE a.attrelid = pg_catalog.to_regclass(CAST(:1 AS text)) AND a.attnum > 0 "
        "AND NOT a.attisdropped ORDER BY a.attnum",
        {business}, 4, 4096);
    while (rc == 0 && (rc = q.next()) == 0) {
        ColumnText c;
        c.name = q.value(0);
        c.type = q.value(1);
        c.not_null = std::strcmp(q.value(2), "1") == 0;
        if (!q.is_null(3))
            c.default_value = q.value(3);
        out->push_back(std::move(c));
    }
    if (rc != DB_ORA_NO_DATA)
        return rc;
    return out->empty() ? VX_TABLE_NOT_FOUND : 0;
}

std::string adds_create_statement(const REGISTRATION* reg, const VersioningNames& n,
                                  const std::vector<ColumnText>& columns,
                                  const std::string& table_clause)
{
    std::string sql = "CREATE TABLE " + n.adds + " (";
    for (const ColumnText& c : columns) {
        const bool rowid = strcasecmp(c.name.c_str(), reg->rowid_column) == 0;
        sql += c.name + " " + c.type + (c.not_null || rowid ? " NOT NULL" : " NULL");
        if (!c.default_value.empty())
            sql += " DEFAULT " + c.default_value;
        sql += ", ";
    }
    return sql + "ZYL_STATE_ID INTEGER NOT NULL)" + table_clause;
}

int grant_owner_and_admin(DB_CONTEXT* ctx, const VersioningNames& n, const std::string& table,
                          int32_t widen)
{
    int rc = S_grant_all_privileges_to_zyl(ctx, table.c_str());
    if (rc == 0)
        rc = db_table_copy_grants(ctx, n.business.c_str(), table.c_str(), widen);
    return rc;
}

int create_adds_table(DB_CONTEXT* ctx, const REGISTRATION* reg, const VersioningNames& n,
                      const LAYER* layer, const IndexRules& rules)
{
    Storage st;
    std::vector<ColumnText> columns;
    int rc = st.start(ctx, reg, "adds");
    if (rc == 0)
        rc = business_columns(ctx, n.business, &columns);
    const std::string table_clause = st.clause(st.cfg.a_storage, DB_CLAUSE_TABLE, &rc);
    const std::string rowid_clause = st.clause(st.cfg.a_index_rowid, DB_CLAUSE_INDEX, &rc);
    const std::string key_clause =
        st.clause(st.cfg.a_index_stateid, DB_CLAUSE_CONSTRAINT, &rc);
    if (rc != 0)
        return rc;
    char rowid_index[DB_NAME_TEXT_SIZE];
    db_adds_rowid_index_name(reg->registration_id, nullptr, rowid_index);
    /* No index of ZYL_STATE_ID alone: the key leads with it and serves every look-up by
     * state, and each index more is written with every adds row. */
    const std::string statements[] = {
        adds_create_statement(reg, n, columns, table_clause),
        std::string("CREATE INDEX ") + rowid_index + " ON " + n.adds + " (" +
            reg->rowid_column + ")" + rowid_clause,
        "ALTER TABLE " + n.adds + " ADD CONSTRAINT " + n.adds_bare + "_PK PRIMARY KEY "
            "(ZYL_STATE_ID, " + reg->rowid_column + ")" + key_clause};
    for (const std::string& s : statements)
        if ((rc = run(ctx, s)) != 0)
            return rc;
    if ((rc = grant_owner_and_admin(ctx, n, n.adds, 1)) != 0 ||
        (rc = db_mvtable_step_point(ctx, "copy_indexes")) != 0)
        return rc;
    rc = db_copy_table_indexes(ctx, n.business.c_str(), n.adds.c_str(), as_names(rules.skip),
                               static_cast<int32_t>(rules.skip.size()),
                               as_names(rules.allowed_unique),
                               static_cast<int32_t>(rules.allowed_unique.size()),
                               reg->config_keyword, kAddsKind);
    if (rc == 0 && layer != nullptr)
        rc = DB_layer_enable_adds_indices(ctx, layer, reg->registration_id);
    /* geometry objects of the table itself: the adds table's column gets the layer's entry */
    if (rc == 0 && layer != nullptr && !shapes_in_feature_table(layer) &&
        (rc = db_mvtable_step_point(ctx, "adds_metadata")) == 0)
        rc = db_sqltype_add_delta_table_metadata(ctx, reg, n.adds_bare.c_str(), ctx->release);
    if (rc == 0 && (rc = db_mvtable_step_point(ctx, "copy_checks")) == 0)
        rc = db_table_copy_check_constraints(ctx, n.business.c_str(), n.adds.c_str());
    return rc;
}

int create_deletes_table(DB_CONTEXT* ctx, const REGISTRATION* reg, const VersioningNames& n)
{
    Storage st;
    int rc = st.start(ctx, reg, "deletes");
    const std::string table_clause = st.clause(st.cfg.d_storage, DB_CLAUSE_TABLE, &rc);
    const std::string deleted_at_clause =
        st.clause(st.cfg.d_index_deleted_at, DB_CLAUSE_INDEX, &rc);
    const std::string key_clause =
        st.clause(st.cfg.d_index_state_rowid, DB_CLAUSE_CONSTRAINT, &rc);
    if (rc != 0)
        return rc;
    char deleted_at[DB_NAME_TEXT_SIZE];
    db_deletes_index_name(reg->registration_id, nullptr, deleted_at);
    /* No index of (ZYL_STATE_ID, ZYL_DELETES_ROW_ID): the key leads with those columns. */
    const std::string statements[] = {
        "CREATE TABLE " + n.deletes + " (ZYL_STATE_ID INTEGER NOT NULL, ZYL_DELETES_ROW_ID "
            "INTEGER NOT NULL, DELETED_AT INTEGER NOT NULL)" + table_clause,
        std::string("CREATE INDEX ") + deleted_at + " ON " + n.deletes + " (DELETED_AT)" +
            deleted_at_clause,
        "ALTER TABLE " + n.deletes + " ADD CONSTRAINT " + n.deletes_bare + "_PK PRIMARY KEY "
            "(ZYL_STATE_ID, ZYL_DELETES_ROW_ID, DELETED_AT)" + key_clause};
    for (const std::string& s : statements)
        if ((rc = run(ctx, s)) != 0)
            return rc;
    return grant_owner_and_admin(ctx, n, n.deletes, 1);
}

int create_equivalence_table(DB_CONTEXT* ctx, const REGISTRATION* reg, const VersioningNames& n)
{
    Storage st;
    int rc = st.start(ctx, reg, "equivalence");
    const std::string table_clause = st.clause(st.cfg.b_storage, DB_CLAUSE_TABLE, &rc);
    if (rc != 0)
        return rc;
    rc = run(ctx, "CREATE TABLE " + n.equivalence + " (ZYL_STATE_ID INTEGER NOT NULL, "
                  "ZYL_ROW_ID INTEGER NOT NULL, EQUIVALENCE_STATE_ID INTEGER NOT NULL)" +
                      table_clause);
    if (rc == 0)
        rc = DB_table_create_index(ctx, n.equivalence.c_str(), "ZYL_STATE_ID,ZYL_ROW_ID", 0, 1,
                                   (n.equivalence_bare + "_IDX1").c_str(), reg->config_keyword,
                                   0);
    if (rc == 0)
        rc = DB_table_create_index(ctx, n.equivalence.c_str(), "EQUIVALENCE_STATE_ID", 0, 1,
                                   (n.equivalence_bare + "_IDX2").c_str(), reg->config_keyword,
                                   0);
    return rc != 0 ? rc : grant_owner_and_admin(ctx, n, n.equivalence, 0);
}

/* ---- the layer's and the raster column's tables ---- */

int grant_reported(DB_CONTEXT* ctx, const char* table)
{
    const int rc = S_grant_all_privileges_to_zyl(ctx, table);
    if (rc != 0)
        std::fprintf(stderr, "Unable to grant all rights for user ZYL on %s.\n", table);
    return rc;
}

/* The layer's triggers rest while the table is versioned; the administrator gets the rights
 * on the feature and spatial-index tables. */
int version_layer(DB_CONTEXT* ctx, const LAYER* layer)
{
    if (!shapes_in_feature_table(layer))
        return 0;
    int rc = db_mvtable_step_point(ctx, "layer_triggers");
    if (rc == 0)
        rc = DB_layer_drop_user_trigger(ctx, layer->layer_id);
    char spix[DB_NAME_TEXT_SIZE], feature[DB_NAME_TEXT_SIZE];
    db_spatial_index_table_name(ctx, nullptr, layer->layer_id, spix);
    db_feature_table_name(ctx, nullptr, layer->layer_id, feature);
    if (rc == 0 && (rc = db_mvtable_step_point(ctx, "layer_grants")) == 0)
        rc = grant_reported(ctx, spix);
    return rc == 0 ? grant_reported(ctx, feature) : rc;
}

/* A raster column under versioning: its triggers rest (they would count a raster that a row
 * version shares with its base row as a duplicate, and delete a raster with a business row
 * while a version still holds it); the administrator gets the rights on its four tables. */
int version_raster_column(DB_CONTEXT* ctx, const REGISTRATION* reg)
{
    VX_RASCOLINFO column;
    int rc = db_mvtable_step_point(ctx, "raster_triggers");
    if (rc == 0)
        rc = db_mv_raster_column_of(ctx, reg, &column);
    if (rc == 0 && db_mv_raster_triggers_kept(column))
        rc = DB_rastercolumn_drop_user_trigger(ctx, column.rastercolumn_id);
    if (rc == 0)
        rc = db_mvtable_step_point(ctx, "raster_grants");
    for (const std::string& table : db_mv_raster_tables(ctx, column.rastercolumn_id))
        if (rc == 0)
            rc = grant_reported(ctx, table.c_str());
    return rc;
}

/* ---- on and off ---- */

int versioning_on(DB_CONTEXT* ctx, const REGISTRATION* reg)
{
    const VersioningNames n = names_of(reg);
    LAYER* layer = nullptr;
    IndexRules rules;
    const int refused = refusals(ctx, reg, n, &layer, &rules);
    if (refused != 0)
        return refused;
    return db_mvtable_one_transaction(ctx, [&]() -> int {
        int rc = create_deletes_table(ctx, reg, n);
        if (rc == 0)
            rc = create_adds_table(ctx, reg, n, layer, rules);
        if (rc == 0 && db_mv_equivalences_kept())
            rc = create_equivalence_table(ctx, reg, n);
        if (rc == 0 && (rc = db_mvtable_step_point(ctx, "grant_business")) == 0)
            rc = S_grant_all_privileges_to_zyl(ctx, n.business.c_str());
        if (rc == 0 && layer != nullptr)
            rc = version_layer(ctx, layer);
        if (rc == 0 && (reg->object_flags & DB_REG_RASTER) != 0)
            rc = version_raster_column(ctx, reg);
        return rc;
    });
}

/* The rasters that only adds rows hold leave with the adds table: their tiles, bands and
 * themselves. */
int delete_adds_only_rasters(DB_CONTEXT* ctx, const VersioningNames& n,
                             const VX_RASCOLINFO& column)
{
    std::vector<std::string> deletes;
    int rc = db_mv_adds_only_raster_deletes(ctx, n.adds, n.business, column, &deletes);
    for (const std::string& d : deletes)
        if (rc == 0)
            rc = run(ctx, d);
    return rc;
}

int restore_layer(DB_CONTEXT* ctx, const REGISTRATION* reg, const VersioningNames& n)
{
    LAYER* layer = nullptr;
    int rc = db_mvtable_step_point(ctx, "layer_restore");
    if (rc == 0)
        rc = layer_of(ctx, reg, &layer);
    if (rc != 0)
        return rc;
    if (!shapes_in_feature_table(layer))
        return db_sqltype_delete_sdo_geom_metadata(ctx, layer->owner, n.adds_bare.c_str(),
                                                   layer->spatial_column, ctx->release);
    rc = db_layer_delete_orphan_shapes(ctx, layer, 0, nullptr);
    return rc != 0 ? rc : DB_layer_create_user_trigger(ctx, layer);
}

int restore_raster_column(DB_CONTEXT* ctx, const REGISTRATION* reg, const VersioningNames& n)
{
    VX_RASCOLINFO raster{};
    int rc = db_mvtable_step_point(ctx, "raster_restore");
    if (rc == 0)
        rc = db_mv_raster_column_of(ctx, reg, &raster);
    bool adds = false;
    if (rc == 0)
        rc = db_table_present(ctx, reg->owner, n.adds_bare.c_str(), &adds);
    if (rc == 0 && adds)
        rc = delete_adds_only_rasters(ctx, n, raster);
    if (rc == 0 && db_mv_raster_triggers_kept(raster))
        rc = DB_rastercolumn_create_user_trigger(ctx, &raster);
    return rc;
}

/* Drops what versioning made; tables already gone are no failure, so a table whose delta
 * tables went by other means still becomes plain. The multiversioned view reads the delta
 * tables, so it goes before them. */
int versioning_off(DB_CONTEXT* ctx, const REGISTRATION* reg)
{
    const VersioningNames n = names_of(reg);
    return db_mvtable_one_transaction(ctx, [&]() -> int {
        int rc = 0;
        if ((reg->object_flags & DB_REG_RASTER) != 0)
            rc = restore_raster_column(ctx, reg, n);
        if (rc == 0 && reg->imv_view_name[0] != '\0' &&
            (rc = db_mvtable_step_point(ctx, "drop_view")) == 0)
            rc = DB_registered_table_delete_imv_view(ctx, reg);
        if (rc == 0)
            rc = db_mvtable_step_point(ctx, "drop_tables");
        for (const std::string* t : {&n.adds, &n.deletes, &n.equivalence})
            if (rc == 0)
                rc = run(ctx, "DROP TABLE IF EXISTS " + *t);
        if (rc == 0 && (rc = db_mvtable_step_point(ctx, "clear_marks")) == 0)
            rc = S_registered_table_clear_modified_flags(ctx, reg->registration_id);
        if (rc == 0 && (reg->object_flags & DB_REG_LAYER) != 0)
            rc = restore_layer(ctx, reg, n);
        return rc;
    });
}

/* The administrator: the login that owns the admin schema, else the schema's name. */
const char* administrator(const DB_CONTEXT* ctx)
{
    return ctx->admin_owner[0] != '\0' ? ctx->admin_owner : ctx->admin_schema;
}

/* One package procedure of integer arguments, bound by name: 0 or the package's code. */
int call_package(DB_CONTEXT* ctx, const char* package, const char* procedure,
                 const std::vector<std::string>& names, std::vector<int32_t> values)
{
    std::string text;
    int rc = db_package_call_text(ctx, package, procedure, names, &text);
    if (rc != 0)
        return rc;
    ScopedSda q(ctx, static_cast<int32_t>(names.size()), 0);
    rc = db_sda_prepare_stmt(q.get(), text.c_str());
    for (size_t i = 0; rc == 0 && i < names.size(); ++i)
        rc = db_sda_bind_by_name(q.get(), (":" + names[i]).c_str(), &values[i], sizeof values[i],
                                 DB_ORA_INTEGER, nullptr, nullptr);
    return rc != 0 ? rc : db_package_execute(q.get(), package, procedure, 1);
}

}  // namespace

int db_mvtable_one_transaction(DB_CONTEXT* ctx, const std::function<int()>& body)
{
    const bool own =
        !db_commits_held(ctx) && ctx->commits_held == 0 && ctx->user_transaction == 0;
    int rc = own ? DB_trans_hold_commits(ctx) : 0;
    if (rc != 0)
        return rc;
    {
        HoldCommits hold(ctx);
        rc = body();
    }
    return own ? db_trans_end_held_after(ctx, rc) : rc;
}

int S_grant_all_privileges_to_zyl(DB_CONTEXT* ctx, const char* table)
{
    if (ctx == nullptr || table == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        char user[DB_NAME_TEXT_SIZE] = "";
        int rc = DB_instance_get_current_user(ctx, user);
        if (rc != 0)
            return rc;
        if (strcasecmp(user, administrator(ctx)) == 0)
            return 0; /* the administrator holds its own tables' rights and grants none */
        rc = DB_table_grant_access(ctx, table, kRowPrivileges, 0, administrator(ctx));
        if (rc == kNothingGranted)
            rc = 0;
        if (rc != 0)
            db_debug("S_grant_all_privileges_to_zyl Execute Immedediate error (%d).\n",
                     ctx->error.ext_error);
        return rc;
    });
}

int S_registered_table_clear_modified_flags(DB_CONTEXT* ctx, int32_t registration_id)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&] {
        return call_package(ctx, "registry_util", "clear_registration_modified",
                            {"registration_id"}, {registration_id});
    });
}

int db_table_copy_check_constraints(DB_CONTEXT* ctx, const char* source, const char* target)
{
    if (ctx == nullptr || source == nullptr || target == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        if (DB_check_identifier(ctx, source) != 0 || DB_check_identifier(ctx, target) != 0)
            return VX_INVALID_IDENTIFIER;
        std::vector<std::string> clauses;
        DbTableQuery q(ctx);
        int rc = q.open(db_check_constraints_query(
                            "CAST(pg_catalog.to_regclass(CAST(:1 AS text)) AS oid)"),
                        {source}, 2, 8192);
        while (rc == 0 && (rc = q.next()) == 0)
            if (!q.is_null(1))
                clauses.emplace_back(q.value(1));
        if (rc != DB_ORA_NO_DATA)
            return rc;
        rc = 0;
        for (const std::string& c : clauses)
            if (rc == 0)
                rc = run(ctx, std::string("ALTER TABLE ") + target + " ADD CHECK " + c);
        return rc;
    });
}

ZYL_BEGIN_DECLS

int DB_registered_table_multiversion(DB_CONTEXT* ctx, const REGISTRATION* reg, int32_t on)
{
    if (ctx == nullptr || reg == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        const int rc = db_registration_check_names(ctx, reg);
        if (rc != 0)
            return rc;
        return on != 0 ? versioning_on(ctx, reg) : versioning_off(ctx, reg);
    });
}

int DB_registered_table_mark_modified(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                      const STATE* state)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    if (state == nullptr)
        return 0; /* nothing is kept between marks */
    if (reg == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&] {
        return call_package(ctx, "version_util", "flag_mvtable_modified",
                            {"registration_id", "state_id"},
                            {reg->registration_id, state->state_id});
    });
}

ZYL_END_DECLS

/* ---- the multiversioned view ---- */

namespace {

/* The common pieces' names (the adds table's columns, ZYL_STATE_ID last; shape the layer's
 * feature-id column or "") and the view's own. */
struct ViewNames : DbViewColumns {
    VersioningNames tables;
    std::string owner, view, locks;
    std::string state, writable, mark, next_row_id; /* the packages' calls */
    std::vector<std::pair<std::string, std::string>> defaults; /* column, expression */
    int32_t id = 0;
    bool external_layer = false; /* a layer whose geometry objects the table holds itself */
};

std::string package_function(const DB_CONTEXT* ctx, const char* package, const char* name)
{
    return std::string(ctx->admin_schema) + "_" + package + "." + name;
}

/* The ids of the lineage the session's version shows, looked up at each use. */
std::string view_lineage(const DB_CONTEXT* ctx, const ViewNames& n)
{
    return std::string("(SELECT l.lineage_id FROM ") + ctx->admin_schema +
           ".state_lineages l WHERE l.state_id = " + n.state + "())";
}

std::string select_list(const ViewNames& n, const char* alias)
{
    std::string out;
    for (const std::string& c : n.columns) {
        const bool base_state = db_view_is_state_column(c) && std::strcmp(alias, "b") == 0;
        out += (out.empty() ? "" : ", ") +
               (base_state ? std::string("0 ZYL_STATE_ID") : std::string(alias) + "." + c);
    }
    return out;
}

/* The visible base rows (no deletes row of the lineage hides them) and the visible adds rows
 * (of the lineage, no deletes row of the lineage hides them). */
std::string view_text(const DB_CONTEXT* ctx, const ViewNames& n)
{
    const std::string lineage = view_lineage(ctx, n);
    const VersioningNames& t = n.tables;
    return "CREATE OR REPLACE VIEW " + n.owner + "." + n.view + " AS SELECT " +
           select_list(n, "b") + " FROM " + t.business +
           " b LEFT JOIN (SELECT ZYL_DELETES_ROW_ID, ZYL_STATE_ID FROM " + t.deletes +
           " WHERE ZYL_STATE_ID = 0 AND DELETED_AT IN " + lineage + ") d ON b." + n.rowid +
           " = d.ZYL_DELETES_ROW_ID WHERE d.ZYL_STATE_ID IS NULL UNION ALL SELECT " +
           select_list(n, "a") + " FROM " + t.adds +
           " a LEFT JOIN (SELECT ZYL_DELETES_ROW_ID, ZYL_STATE_ID FROM " + t.deletes +
           " WHERE DELETED_AT IN " + lineage + ") d ON a." + n.rowid +
           " = d.ZYL_DELETES_ROW_ID AND a.ZYL_STATE_ID = d.ZYL_STATE_ID WHERE a.ZYL_STATE_ID IN " +
           lineage + " AND d.ZYL_STATE_ID IS NULL";
}

/* The function and the trigger of one kind (0 insert, 1 delete, 2 update). */
struct TriggerText {
    std::string function, trigger;
};

std::string function_name(const ViewNames& n, const char* kind)
{
    return n.owner + ".v" + std::to_string(n.id) + "_" + kind;
}

/* Every edit needs a writable version (the package refuses with its reason); a delete or an
 * update of a row another user has locked is refused. */
std::string trigger_head(const ViewNames& n, const char* kind, bool lock_check,
                         const std::string& checks)
{
    std::string head = "CREATE OR REPLACE FUNCTION " + function_name(n, kind) +
                       "() RETURNS trigger LANGUAGE plpgsql AS $zyl$\nDECLARE\n"
                       "  current_state integer;\n  new_row_id integer;\n  lock_owner text;\n"
                       "BEGIN\n" + checks + "  current_state := " + n.writable + "();\n";
    if (lock_check && !n.locks.empty())
        head += "  SELECT k.user_name INTO lock_owner FROM " + n.locks + " k WHERE k.row_id = "
                "OLD." + n.rowid + " AND upper(k.user_name) <> upper(session_user) LIMIT 1;\n"
                "  IF FOUND THEN\n    RAISE EXCEPTION 'Row % locked by %', OLD." + n.rowid +
                ", lock_owner USING ERRCODE = 'ZY049';\n  END IF;\n";
    return head;
}

TriggerText trigger_tail(const ViewNames& n, const char* kind, const char* event,
                         const std::string& body, const char* row)
{
    char trigger[DB_NAME_TEXT_SIZE];
    db_imv_trigger_name(n.id, kind[0] == 'i' ? 0 : kind[0] == 'd' ? 1 : 2, trigger);
    TriggerText t;
    t.function = body + "  PERFORM " + n.mark + "(" + std::to_string(n.id) +
                 ", current_state);\n  RETURN " + row + ";\nEND $zyl$";
    t.trigger = std::string("CREATE TRIGGER ") + trigger + " INSTEAD OF " + event + " ON " +
                n.owner + "." + n.view + " FOR EACH ROW EXECUTE FUNCTION " +
                function_name(n, kind) + "()";
    return t;
}

/* With ZYLEQUIVS the equivalences of a row version leave with it. */
std::string drop_equivalences(const ViewNames& n)
{
    if (!db_mv_equivalences_kept())
        return "";
    return "    DELETE FROM " + n.tables.equivalence + " WHERE zyl_row_id = OLD." + n.rowid +
           " AND (zyl_state_id = OLD.zyl_state_id OR equivalence_state_id = OLD.zyl_state_id);\n";
}

/* A shape cannot be set through the view while the layer keeps its shapes in a feature
 * table (the column holds feature ids): it may stay as it is or become NULL. */
std::string shape_refused(const ViewNames& n, const std::string& condition)
{
    return db_view_shape_refused(n, condition, " USING ERRCODE = 'ZY161'");
}

std::string insert_adds_row(const ViewNames& n, const std::string& rowid)
{
    return "INSERT INTO " + n.adds + " (" + db_view_column_list(n) + ") VALUES (" +
           db_view_values(n, rowid, "current_state") + ");\n";
}

std::string insert_deletes_row(const ViewNames& n)
{
    return "    INSERT INTO " + n.tables.deletes + " (ZYL_STATE_ID, ZYL_DELETES_ROW_ID, "
           "DELETED_AT) VALUES (OLD.ZYL_STATE_ID, OLD." + n.rowid + ", current_state);\n";
}

/* Each inserted row takes a row id of its own. */
TriggerText insert_trigger(const ViewNames& n)
{
    const std::string body =
        trigger_head(n, "insert", false, shape_refused(n, "NEW." + n.shape + " IS NOT NULL")) +
        "  new_row_id := " + n.next_row_id + "('" + n.owner + "', " + std::to_string(n.id) +
        ");\n  " + insert_adds_row(n, "new_row_id") + "  NEW." + n.rowid +
        " := new_row_id;\n  NEW.ZYL_STATE_ID := current_state;\n";
    return trigger_tail(n, "insert", "INSERT", body, "NEW");
}

/* An earlier state's row version is hidden by a deletes row; the current state's own goes. */
TriggerText delete_trigger(const ViewNames& n)
{
    const std::string body = trigger_head(n, "delete", true, "") +
                             "  IF OLD.ZYL_STATE_ID <> current_state THEN\n" +
                             insert_deletes_row(n) + "  ELSE\n    DELETE FROM " + n.adds +
                             " WHERE " + n.rowid + " = OLD." + n.rowid +
                             " AND ZYL_STATE_ID = OLD.ZYL_STATE_ID;\n" + drop_equivalences(n) +
                             db_view_drop_unheld_shape(n, "OLD." + n.shape) + "  END IF;\n";
    return trigger_tail(n, "delete", "DELETE", body, "OLD");
}

/* An earlier state's row version is hidden and replaced by a new one of the current state;
 * the current state's own is changed in place. */
TriggerText update_trigger(const ViewNames& n)
{
    const std::string checks = shape_refused(n, "NEW." + n.shape + " IS NOT NULL AND NEW." +
                                                    n.shape + " IS DISTINCT FROM OLD." + n.shape);
    /* after the version's writability: a closed state refuses every edit with its reason */
    const std::string rowid_kept =
        "  IF NEW." + n.rowid + " IS DISTINCT FROM OLD." + n.rowid +
        " THEN\n    RAISE EXCEPTION 'Attempted update of ZYL row id column.';\n  END IF;\n";
    const std::string set = db_view_set_list(n);
    const std::string in_place =
        set.empty() ? std::string()
                    : "    UPDATE " + n.adds + " SET " + set + " WHERE " + n.rowid +
                          " = OLD." + n.rowid + " AND ZYL_STATE_ID = OLD.ZYL_STATE_ID;\n";
    const std::string body =
        trigger_head(n, "update", true, checks) + rowid_kept +
        "  IF OLD.ZYL_STATE_ID <> current_state THEN\n    " + insert_adds_row(n, "OLD." + n.rowid) +
        insert_deletes_row(n) + "  ELSE\n" + in_place + drop_equivalences(n) +
        (n.shape.empty() ? std::string()
                         : "    IF NEW." + n.shape + " IS NULL THEN\n" +
                               db_view_drop_unheld_shape(n, "OLD." + n.shape) + "    END IF;\n") +
        "  END IF;\n";
    return trigger_tail(n, "update", "UPDATE", body, "NEW");
}

int view_names(DB_CONTEXT* ctx, const REGISTRATION* reg, ViewNames* n)
{
    n->tables = names_of(reg);
    n->business = n->tables.business;
    n->adds = n->tables.adds;
    n->id = reg->registration_id;
    n->owner = reg->owner;
    n->view = reg->imv_view_name;
    n->rowid = reg->rowid_column;
    n->state = package_function(ctx, "version_util", "current_state");
    n->writable = package_function(ctx, "version_util", "current_version_writable");
    n->mark = package_function(ctx, "version_util", "flag_mvtable_modified");
    n->next_row_id = package_function(ctx, "version_user_ddl", "next_row_id");
    char name[DB_NAME_TEXT_SIZE];
    if ((reg->object_flags & DB_REG_ROW_LOCKS) != 0) {
        db_row_lock_table_name(reg->registration_id, reg->owner, name);
        n->locks = name;
    }
    LAYER* layer = nullptr;
    if ((reg->object_flags & DB_REG_LAYER) != 0) {
        const int rc = layer_of(ctx, reg, &layer);
        if (rc != 0)
            return rc;
        n->external_layer = !shapes_in_feature_table(layer);
        if (shapes_in_feature_table(layer)) {
            n->shape = layer->spatial_column;
            db_feature_table_name(ctx, nullptr, layer->layer_id, name);
            n->feature = name;
            db_spatial_index_table_name(ctx, nullptr, layer->layer_id, name);
            n->spix = name;
        }
    }
    std::vector<ColumnText> columns;
    const int rc = business_columns(ctx, n->tables.adds, &columns);
    for (const ColumnText& c : columns) {
        n->columns.push_back(c.name);
        if (!c.default_value.empty())
            n->defaults.emplace_back(c.name, c.default_value);
    }
    return rc;
}

/* The registration's names and its view's, checked. */
int view_checks(DB_CONTEXT* ctx, const REGISTRATION* reg)
{
    db_ctx_clear_error(ctx);
    int rc = db_registration_check_names(ctx, reg);
    if (rc == 0 && DB_check_identifier(ctx, reg->imv_view_name) != 0)
        rc = VX_INVALID_IDENTIFIER;
    if (rc == 0 && (reg->object_flags & DB_REG_MULTIVERSION) == 0)
        rc = VX_TABLE_NOT_MULTIVERSION;
    return rc;
}

}  // namespace

ZYL_BEGIN_DECLS

int DB_registered_table_create_imv_view(DB_CONTEXT* ctx, const REGISTRATION* reg)
{
    if (ctx == nullptr || reg == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        int rc = view_checks(ctx, reg);
        ViewNames n;
        if (rc != 0 || (rc = view_names(ctx, reg, &n)) != 0)
            return rc;
        /* the view and its three triggers, all or nothing */
        rc = db_mvtable_one_transaction(ctx, [&]() -> int {
            std::vector<std::string> view = {view_text(ctx, n)};
            /* an insert through the view that leaves a column out gets its default, as on the
             * table: a view has none of its own, and the trigger would write NULL */
            for (const auto& d : n.defaults)
                view.push_back("ALTER VIEW " + n.owner + "." + n.view + " ALTER COLUMN " +
                               d.first + " SET DEFAULT " + d.second);
            const TriggerText insert = insert_trigger(n), remove = delete_trigger(n),
                              update = update_trigger(n);
            return db_mv_create_view(ctx, reg, view,
                                     {{"insert", insert.function, insert.trigger},
                                      {"delete", remove.function, remove.trigger},
                                      {"update", update.function, update.trigger}},
                                     [ctx](const std::string& sql) { return run(ctx, sql); });
        });
        /* geometry objects of the table itself: the view's column gets the layer's entry; a
         * failure here leaves the view and its triggers, which work without it */
        if (rc == 0 && n.external_layer)
            rc = db_mvtable_one_transaction(ctx, [&] {
                return db_sqltype_add_marked_table_metadata(ctx, reg, reg->imv_view_name,
                                                            DB_SDO_IMV_TABLE_MARK, ctx->release);
            });
        return rc;
    });
}

int DB_registered_table_delete_imv_view(DB_CONTEXT* ctx, const REGISTRATION* reg)
{
    if (ctx == nullptr || reg == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        int rc = view_checks(ctx, reg);
        if (rc != 0)
            return rc;
        ViewNames n;
        n.owner = reg->owner;
        n.id = reg->registration_id;
        LAYER* layer = nullptr;
        const bool entry = layer_of(ctx, reg, &layer) == 0 && !shapes_in_feature_table(layer);
        rc = db_mvtable_one_transaction(ctx, [&] {
            int code = run(ctx, std::string("DROP VIEW ") + reg->owner + "." + reg->imv_view_name);
            for (const char* kind : {"insert", "delete", "update"}) /* they outlive their view */
                if (code == 0)
                    code = run(ctx, "DROP FUNCTION IF EXISTS " + function_name(n, kind) + "()");
            /* the view's metadata entry goes with it, so that a view made again gets its own */
            if (code == 0 && entry)
                code = db_sqltype_delete_sdo_geom_metadata(ctx, reg->owner, reg->imv_view_name,
                                                           layer->spatial_column, ctx->release);
            return code;
        });
        if (rc != 0)
            db_debug("Unable to drop IMV view %s on table %s.%s", reg->imv_view_name, reg->owner,
                     reg->table_name);
        return rc;
    });
}

ZYL_END_DECLS
