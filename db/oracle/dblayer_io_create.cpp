/*
 * db/oracle/dblayer_io_create.cpp
 *    The tables of a new layer: the feature table F<n> and the grid spatial-index table S<n>
 *    with their indexes (a normalized layer's four tables: dbsdo_tables.cpp), the DBTUNE clauses of the layer's keyword and the business table's
 *    grants, made so that a failure leaves none of them behind.
 *
 * INTERFACE ROUTINES
 *    See dblayer_io.h and db/interface/dblayer_io.h.
 *
 * NOTES
 *    The expected number of features chooses the size tier (db_layer_size_plan), which the
 *    spatial-index table is handed as its feature table's; PostgreSQL has no extent storage,
 *    so the tier writes no clause, and the DBTUNE clauses of the keyword (tablespace, fill
 *    factor) follow every statement whatever the expected count is.
 *
 *    Each statement is DDL that commits (unless the caller holds commits); an index or grant
 *    failure drops the table just made and a spatial-index failure drops the feature table,
 *    the first failure's extended error record being what the caller sees.
 */
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "db/common/dbident.h"
#include "db/common/dblayer_config_clause.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dblayer_cache.h"
#include "db/interface/dbname.h"
#include "db/interface/dbtable_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbfeat_sdo_index.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_config.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dblayer_io_metadata.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbsdo.h"
#include "db/oracle/dbsdo_layer.h"
#include "db/oracle/dbtable_priv.h"
#include "db/oracle/dbtrans_io.h"
#include "vx_codes.h"

namespace {

constexpr int16_t kKeywordScore = 100;

/* The stored clause of a DBTUNE parameter after one blank, when the record was read. */
int clause(const DB_LAYER_STORAGE_CONFIG* config, const char* stored, DbClausePosition position,
           std::string* out)
{
    return db_storage_clause_suffix(config != nullptr && config->score > 0, stored, position, out);
}

/* Runs one statement of a table's creation after the table was made: on failure the table is
 * dropped (drop), the first failure's error record kept. */
int index_step(DB_CONTEXT* ctx, int32_t layer_id, const std::string& sql, const char* failure,
               int (*drop)(DB_CONTEXT*, int32_t))
{
    const int rc = db_execute_immediate(ctx, sql.c_str(), 0, DB_EXEC_SEGMENT);
    if (rc == 0)
        return 0;
    db_debug(failure, ctx->error.ext_error);
    {
        DbKeptError keep(ctx);
        drop(ctx, layer_id);
    }
    db_debug("SQL:\n%s\n\n", sql.c_str());
    return rc;
}

/* The business table's grants repeated on the new table (the grants the connection user made:
 * a table of another owner has none of them); a table made by an administrator for another
 * owner gives that owner its row privileges, as the owner's own table would have them. */
int copy_grants(DB_CONTEXT* ctx, const DbLayerNames& names, const std::string& target)
{
    char user[DB_NAME_TEXT_SIZE] = "";
    int rc = DB_instance_get_current_user(ctx, user);
    if (rc != 0)
        return rc;
    if (strcasecmp(user, names.owner.c_str()) == 0)
        return db_table_copy_grants(ctx, names.business.c_str(), target.c_str(), 1);
    const std::string sql =
        "GRANT SELECT, INSERT, UPDATE, DELETE ON " + target + " TO " + names.owner;
    rc = db_execute_immediate(ctx, sql.c_str(), 1, DB_EXEC_DEFAULT);
    if (rc != 0 && std::strncmp(ctx->error.err_msg1, "PostgreSQL: role ", 17) == 0) {
        db_ctx_clear_error(ctx); /* an owner that is a schema only: no login to grant to */
        return 0;
    }
    return rc;
}

/* One index made after its table: the statement and the debug text of its failure. */
struct TableIndex {
    std::string sql;
    const char* failure;
};

/* Makes the indexes in order; the first failure drops the table (drop) and is the result. */
int create_indexes(DB_CONTEXT* ctx, int32_t layer_id, const std::vector<TableIndex>& indexes,
                   int (*drop)(DB_CONTEXT*, int32_t))
{
    for (const TableIndex& index : indexes)
        if (const int rc = index_step(ctx, layer_id, index.sql, index.failure, drop); rc != 0)
            return rc;
    return 0;
}

/* The business table's grants repeated on target; a failure drops the new table (drop),
 * keeping the error record. */
int copy_grants_or_drop(DB_CONTEXT* ctx, int32_t layer_id, const DbLayerNames& names,
                        const std::string& target, const char* message, const char* table,
                        int (*drop)(DB_CONTEXT*, int32_t))
{
    const int rc = copy_grants(ctx, names, target);
    if (rc == 0)
        return 0;
    db_debug(message, rc, table);
    DbKeptError keep(ctx);
    drop(ctx, layer_id);
    return rc;
}

/* The geometry metadata entry of a geometry-object layer, in a transaction of its own unless
 * the caller holds one. */
int prepare_metadata(DB_CONTEXT* ctx, const LAYER& layer, const DB_LAYER_STORAGE_CONFIG* config)
{
    const bool owned = db_layer_owns_transaction(ctx);
    int rc = 0;
    {
        HoldCommits hold(ctx);
        if (db_sdo_metadata_release(ctx, 0) < DB_SDO_RELEASE_VIEWS)
            rc = db_sqltype_create_sdo_geom_metadata_table(ctx);
        if (rc == 0)
            rc = db_sdo_layer_metadata_entry(ctx, layer, config);
    }
    return db_layer_end_transaction(ctx, owned, rc);
}

/* The geometry-object kinds: the SQL kind's F<n> (its objects in points), then the metadata
 * entry of the objects' column (F<n>.POINTS, or the business table's own column); a failing
 * entry or index drops the F<n> just made with its entry. */
int create_object_layer(DB_CONTEXT* ctx, const LAYER& layer, const char* table, int32_t features,
                        int32_t points, const DB_LAYER_STORAGE_CONFIG* config, int32_t kind,
                        int32_t load_only)
{
    int rc = 0;
    if (kind == DB_STORAGE_SQL) {
        int16_t tier = 0;
        rc = S_create_feat_table(ctx, layer.layer_id, table, features, points, config, layer.eflags,
                                 &tier, load_only);
        if (rc != 0)
            return rc;
    }
    rc = prepare_metadata(ctx, layer, config);
    /* the SQL kind's objects are indexed in F<n> as soon as it is made (the external kind's
     * index comes with its column, DB_layer_alter_user_table) */
    if (rc == 0 && kind == DB_STORAGE_SQL && load_only == 0)
        rc = db_sqltype_create_index(ctx, &layer, config);
    if (rc != 0 && kind == DB_STORAGE_SQL) {
        /* the entry goes with the table (the drop commits the entry's delete) */
        DbKeptError keep(ctx);
        db_layer_delete_points_metadata(ctx, layer.layer_id, 0);
        S_drop_feat_table(ctx, layer.layer_id);
    }
    return rc;
}

/* The four tables of a normalized layer and the business table's grants on each, in one
 * transaction (unless the caller holds one): a failure leaves none of them. */
int create_normalized_layer(DB_CONTEXT* ctx, const LAYER& layer, const char* table,
                            int32_t features, int32_t points, const DB_LAYER_STORAGE_CONFIG* config,
                            int32_t load_only)
{
    DbLayerNames names;
    DbSdoTables tables;
    int rc = db_layer_names(ctx, &layer, &names);
    if (rc == 0)
        rc = db_sdo_tables_of_layer(ctx, &layer, &tables);
    if (rc != 0)
        return rc;
    const bool owned = db_layer_owns_transaction(ctx);
    {
        HoldCommits hold(ctx);
        rc = db_sdo_CreateLayerTables(ctx, &layer, table, features, points, config, load_only);
        for (const std::string* t : {&tables.layer, &tables.dim, &tables.geom, &tables.index})
            if (rc == 0)
                rc = copy_grants(ctx, names, *t);
    }
    return db_layer_end_transaction(ctx, owned, rc);
}

} // namespace

int S_create_feat_table(DB_CONTEXT* ctx, int32_t layer_id, const char* table, int32_t features,
                        int32_t points, const DB_LAYER_STORAGE_CONFIG* config, uint32_t eflags,
                        int16_t* tier, int32_t load_only)
{
    if (ctx == nullptr || table == nullptr || tier == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        /* both binary kinds keep the compressed shape in one bytea column, the SQL kind the
         * geometry object of the admin schema's type */
        std::string points_column;
        if ((eflags & VX_EFLAG_STORAGE_BINARY) != 0)
            points_column = "points BYTEA";
        else if ((eflags & VX_EFLAG_STORAGE_SQL) != 0)
            points_column = "points " + db_ascii_lower(ctx->admin_schema) + ".sdo_geometry";
        else if ((eflags & VX_EFLAG_STORAGE_LOB) != 0)
            points_column = "points BYTEA";
        else
            return VX_INVALID_STORAGE_TYPE;
        const bool sql_kind =
            (eflags & VX_EFLAG_STORAGE_BINARY) == 0 && (eflags & VX_EFLAG_STORAGE_SQL) != 0;
        DbLayerNames names;
        int rc = db_layer_names_of(ctx, nullptr, layer_id, &names);
        if (rc != 0)
            return rc;
        const DbLayerSizePlan plan = db_layer_size_plan(features, points);
        *tier = plan.tier;
        std::string storage, fid_clause, area_clause, len_clause;
        rc = clause(config, config != nullptr ? config->f_storage : "", DB_CLAUSE_TABLE, &storage);
        if (rc == 0)
            rc = clause(config, config != nullptr ? config->f_index_fid : "", DB_CLAUSE_INDEX,
                        &fid_clause);
        if (rc == 0)
            rc = clause(config, config != nullptr ? config->f_index_area : "", DB_CLAUSE_INDEX,
                        &area_clause);
        if (rc == 0)
            rc = clause(config, config != nullptr ? config->f_index_len : "", DB_CLAUSE_INDEX,
                        &len_clause);
        if (rc != 0)
            return rc;
        const std::string create = "CREATE TABLE " + names.feature + kDbFeatureColumns +
                                   points_column +
                                   ((eflags & VX_EFLAG_ANNO) == 0 ? ")"
                                    : sql_kind ? ", anno BYTEA NULL, anno_text VARCHAR(256) NULL)"
                                               : ", anno_text VARCHAR(256) NULL)") +
                                   storage;
        rc = db_execute_immediate(ctx, create.c_str(), 0, DB_EXEC_SEGMENT);
        if (rc != 0) {
            db_debug("S_create_feat_table(F%d) Error(%d).\n", layer_id, ctx->error.ext_error);
            db_debug("SQL:\n%s\n\n", create.c_str());
            return rc;
        }
        if (load_only == 0) {
            const std::string on = " ON " + names.feature;
            rc = create_indexes(ctx, layer_id,
                                {{"CREATE UNIQUE INDEX " + db_layer_index_name(layer_id, "uk1") +
                                      on + " (fid)" + fid_clause,
                                  "S_create_feat_table(UK1) Error(%d).\n"},
                                 {"CREATE INDEX " + db_layer_index_name(layer_id, "area_ix2") + on +
                                      " (area)" + area_clause,
                                  "S_create_feat_table(IX2) Error(%d).\n"},
                                 {"CREATE INDEX " + db_layer_index_name(layer_id, "len_ix3") + on +
                                      " (len)" + len_clause,
                                  "S_create_feat_table(IX3) Error(%d).\n"}},
                                S_drop_feat_table);
            if (rc != 0)
                return rc;
        }
        return copy_grants_or_drop(
            ctx, layer_id, names, names.feature,
            "S_create_feat_table, Error (%d), unable to duplicate %s's grants\n", table,
            S_drop_feat_table);
    });
}

int S_create_spix_table(DB_CONTEXT* ctx, int32_t layer_id, const char* table, int32_t /*features*/,
                        const DB_LAYER_STORAGE_CONFIG* config, int32_t load_only, int16_t /*tier*/)
{
    if (ctx == nullptr || table == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        DbLayerNames names;
        int rc = db_layer_names_of(ctx, nullptr, layer_id, &names);
        if (rc != 0)
            return rc;
        if (names.spix.empty())
            return VX_INVALID_STORAGE_TYPE;
        std::string storage, all_clause, fid_clause;
        rc = clause(config, config != nullptr ? config->s_storage : "", DB_CLAUSE_TABLE, &storage);
        if (rc == 0)
            rc = clause(config, config != nullptr ? config->s_index_all : "", DB_CLAUSE_INDEX,
                        &all_clause);
        if (rc == 0)
            rc = clause(config, config != nullptr ? config->s_index_sp_fid : "", DB_CLAUSE_INDEX,
                        &fid_clause);
        if (rc != 0)
            return rc;
        const std::string create = "CREATE TABLE " + names.spix + kDbSpixColumns + storage;
        rc = db_execute_immediate(ctx, create.c_str(), 0, DB_EXEC_SEGMENT);
        if (rc != 0) {
            db_debug("S_create_spix_table(S%d_) Error(%d).\n", layer_id, ctx->error.ext_error);
            db_debug("SQL:\n%s\n\n", create.c_str());
            std::snprintf(ctx->error.err_msg2, sizeof ctx->error.err_msg2, "Error executing: %s\n",
                          create.c_str());
            return rc;
        }
        if (load_only == 0) {
            const std::string on = " on " + names.spix;
            rc = create_indexes(ctx, layer_id,
                                {{"CREATE UNIQUE INDEX " + db_layer_index_name(layer_id, "ix1") +
                                      on + " (gx,gy,emaxx,emaxy,eminx,eminy,sp_fid)" + all_clause,
                                  "S_create_spix_table(IX1) Error(%d).\n"},
                                 {"CREATE INDEX " + db_layer_index_name(layer_id, "ix2") + on +
                                      " (sp_fid)" + fid_clause,
                                  "S_create_spix_table(IX2) Error(%d).\n"}},
                                S_drop_spix_table);
            if (rc != 0)
                return rc;
        }
        return copy_grants_or_drop(
            ctx, layer_id, names, names.spix,
            "S_create_spix_table, Error (%d), unable to duplicate %s's grants\n", table,
            S_drop_spix_table);
    });
}

int S_drop_feat_table(DB_CONTEXT* ctx, int32_t layer_id)
{
    return db_guard([&]() -> int {
        DbLayerNames names;
        const int rc = db_layer_names_of(ctx, nullptr, layer_id, &names);
        if (rc != 0)
            return rc;
        return names.feature.empty() ? 0 : DB_table_drop(ctx, names.feature.c_str());
    });
}

int S_drop_spix_table(DB_CONTEXT* ctx, int32_t layer_id)
{
    return db_guard([&]() -> int {
        DbLayerNames names;
        const int rc = db_layer_names_of(ctx, nullptr, layer_id, &names);
        if (rc != 0)
            return rc;
        return names.spix.empty() ? 0 : DB_table_drop(ctx, names.spix.c_str());
    });
}

int DB_layer_create_tables(DB_CONTEXT* ctx, int32_t layer_id, const char* table, uint32_t eflags,
                           int32_t features, int32_t points, const char* keyword)
{
    if (ctx == nullptr || table == nullptr)
        return VX_INVALID_POINTER;
    if ((eflags & VX_EFLAG_SPATIAL_TABLE) != 0)
        return 0; /* the table's shapes exist already: nothing to make */
    return db_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        DbLayerConfig config;
        int rc = db_layer_read_config(ctx, keyword, &config);
        if (rc != 0)
            return rc;
        if (keyword != nullptr && keyword[0] != '\0' && config.score() < kKeywordScore) {
            db_debug("DB_create_layer_tables() Invalid Layer Configuration keyword '%s'.\n",
                     keyword);
            return VX_INVALID_LAYER_KEYWORD;
        }
        LAYER* layer = nullptr;
        rc = DB_layer_get_info(ctx, nullptr, layer_id, &layer);
        if (rc != 0)
            return rc;
        if (layer == nullptr)
            return VX_LAYER_NOT_FOUND;
        const uint32_t flags = layer->eflags;
        const int32_t load_only = (flags & VX_EFLAG_LOAD_ONLY) != 0 ? 1 : 0;
        const int32_t kind = db_layer_storage_kind(flags);
        if (kind == DB_STORAGE_SQL || kind == DB_STORAGE_EXTERNAL)
            return create_object_layer(ctx, *layer, table, features, points, config.rec, kind,
                                       load_only);
        if (kind == DB_STORAGE_NORMALIZED)
            return create_normalized_layer(ctx, *layer, table, features, points, config.rec,
                                           load_only);
        /* the kind without a points column has nothing to make */
        if ((flags & (VX_EFLAG_STORAGE_BINARY | VX_EFLAG_STORAGE_LOB)) == 0)
            return VX_INVALID_STORAGE_TYPE;
        int16_t tier = 0;
        rc = S_create_feat_table(ctx, layer_id, table, features, points, config.rec, flags, &tier,
                                 load_only);
        if (rc != 0)
            return rc;
        rc = S_create_spix_table(ctx, layer_id, table, features, config.rec, load_only, tier);
        if (rc != 0) {
            DbKeptError keep(ctx);
            if (S_drop_feat_table(ctx, layer_id) != 0)
                db_debug("S_create_spix_table failed.  S_drop_feat_table() failed.\n");
        }
        return rc;
    });
}
