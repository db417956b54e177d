/*
 * db/oracle/dblayer_io_modes.cpp
 *    A layer's load-only and normal I/O modes: its indexes, spatial index and
 *    cascade trigger dropped for a bulk load, and rebuilt afterwards with the loaded rows
 *    validated (feature ids unique, every business row's feature present).
 *
 * INTERFACE ROUTINES
 *    DB_layer_set_load_only_mode, DB_layer_set_normal_io_mode (db/interface/dblayer_io.h)
 *
 * NOTES
 *    Each switch is one transaction: a failed switch to normal mode is rolled back whole, so
 *    the layer stays as load-only mode left it (the caller keeps its load-only bit). Under
 *    held commits or a user transaction the caller's transaction is the switch's.
 *
 *    Validation checks what f<n>_pk (primary key on fid) would by building the unique fid key
 *    f<n>_uk1 that normal mode keeps (fid is NOT NULL; a duplicate fails as the key's, under
 *    its name), adds a<n>_fk1 (the business table's spatial column referencing it) and drops
 *    the foreign key again, the way the second DBMS disables both. The
 *    rows that break one are listed in the owner's zyl_exceptions, always schema-qualified (made
 *    when missing, emptied when there), after the switch was rolled back, so the list stays
 *    while the layer stays load-only. A row is named by its key: the feature's fid, or the
 *    business row's registered row-id column (the spatial column's value without one).
 *
 *    The SQL kind (objects in F<n>.points) switches as the grid kinds do, its GiST index in
 *    place of the grid index (db_sqltype_drop_index / db_sqltype_create_index); the external
 *    kind has only its GiST index on the business table's own column, dropped for a load and
 *    made again with the metadata entry (no triggers, no feature table to validate). The
 *    normalized kind drops the indexes of its _SDOGEOM and _SDOINDEX tables for a load and, back
 *    to normal, makes the _SDOGEOM index, rebuilds the tiles from the rows the load wrote and
 *    makes the _SDOINDEX indexes, all in the switch's one transaction.
 */
#include <cctype>
#include <cstdio>
#include <string>

#include "common/zylmisc.h"
#include "db/common/dblayer_config_clause.h"
#include "db/interface/dbgetid.h"
#include "db/interface/dbinit.h"
#include "db/interface/dblayer_io.h"
#include "db/interface/dbtable_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbfeat_sdo_index.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_config.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dblayer_io_business.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "db/oracle/dbregistry_io.h"
#include "db/oracle/dbsdo.h"
#include "db/oracle/dbsdo_layer.h"
#include "db/oracle/dbspix_io.h"
#include "db/oracle/dbtrans_io.h"
#include "vx_codes.h"

namespace {

constexpr int16_t kKeywordScore = 100;

bool versioned(const REGISTRATION* reg)
{
    return reg != nullptr && (reg->object_flags & DB_REG_MULTIVERSION) != 0;
}

bool external_normalized(const LAYER& layer)
{
    return (layer.eflags & DB_STORAGE_EXTERNAL) != 0 && (layer.eflags & DB_STORAGE_NORMALIZED) != 0;
}

int refuse_external_normalized(DB_CONTEXT* ctx, const char* line)
{
    db_debug("%s", line);
    DB_ORACLE_ERROR rec{};
    rec.native = VX_INVALID_EXTERNAL_OPTION;
    db_ctx_set_dbms_error(ctx, rec);
    ctx->error.zyl_error = VX_DBMS_ERROR;
    return VX_INVALID_EXTERNAL_OPTION;
}

/* The kinds whose indexes this module switches. */
bool grid_kind(int32_t kind)
{
    return kind == DB_STORAGE_LONG_RAW || kind == DB_STORAGE_LOB;
}

/* Runs a switch as one transaction of its own unless the caller holds one. */
template <class Body> int one_transaction(DB_CONTEXT* ctx, Body&& body)
{
    const bool owned = db_layer_owns_transaction(ctx);
    int rc = 0;
    {
        HoldCommits hold(ctx);
        rc = body();
    }
    return db_layer_end_transaction(ctx, owned, rc);
}

/* The registration's names lower case and checked: -322 for one that is no identifier. */
int checked_registration(DB_CONTEXT* ctx, const REGISTRATION& reg, std::string* owner,
                         std::string* table, std::string* column)
{
    const char* parts[] = {reg.owner, reg.table_name, reg.rowid_column};
    std::string* outs[] = {owner, table, column};
    for (int k = 0; k < 3; ++k) {
        std::string v = parts[k];
        for (char& c : v)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!v.empty() && DB_check_identifier(ctx, v.c_str()) != 0)
            return VX_INVALID_IDENTIFIER;
        *outs[k] = v;
    }
    return 0;
}

/* Drops r<n>_zyl_rowid_uk of the registered table; a missing index passes. */
int drop_rowid_unique_index(DB_CONTEXT* ctx, const REGISTRATION* reg)
{
    if (reg == nullptr || reg->registration_id <= 0)
        return 0;
    std::string owner, table, column;
    int rc = checked_registration(ctx, *reg, &owner, &table, &column);
    if (rc != 0 || owner.empty())
        return rc;
    char index[DB_NAME_TEXT_SIZE];
    db_rowid_unique_index_name(reg->registration_id, nullptr, index);
    std::string name = index;
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    rc = DB_table_drop_index(ctx, (owner + "." + table).c_str(), (owner + "." + name).c_str());
    if (rc == VX_INDEX_NOT_FOUND || rc == VX_TABLE_NOT_FOUND) {
        db_ctx_clear_error(ctx);
        return 0;
    }
    return rc;
}

/* CREATE UNIQUE INDEX r<n>_zyl_rowid_uk on the registered table's row-id column, with the
 * keyword's B_INDEX_ROWID clause. 0; -87 (keyword without rows); -322; -51 named. */
int create_rowid_unique_index(DB_CONTEXT* ctx, const REGISTRATION& reg)
{
    std::string owner, table, column;
    int rc = checked_registration(ctx, reg, &owner, &table, &column);
    if (rc != 0)
        return rc;
    DbLayerConfig config;
    if ((rc = db_layer_read_config(ctx, reg.config_keyword, &config)) != 0)
        return rc;
    if (reg.config_keyword[0] != '\0' && config.score() < kKeywordScore)
        return VX_INVALID_LAYER_KEYWORD;
    std::string clause;
    rc = db_storage_clause_suffix(reg.config_keyword[0] != '\0', config.rec->b_index_rowid,
                                  DB_CLAUSE_INDEX, &clause);
    if (rc != 0)
        return rc;
    char index[DB_NAME_TEXT_SIZE];
    db_rowid_unique_index_name(reg.registration_id, nullptr, index);
    std::string name = index;
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string sql = "CREATE UNIQUE INDEX " + name + " on " +
                            (owner.empty() ? table : owner + "." + table) + " (" + column + ")" +
                            clause;
    if (db_execute_immediate(ctx, sql.c_str(), 1, DB_EXEC_SEGMENT) == 0)
        return 0;
    db_debug("S_layer_enable_rowid_index Execute Error (%d) creating index %s\n",
             ctx->error.ext_error, name.c_str());
    db_debug("SQL stmt <%s>\n", sql.c_str());
    db_ctx_append_error_text(ctx, name.c_str());
    ctx->error.zyl_error = VX_DBMS_ERROR;
    return VX_DBMS_ERROR;
}

/* The drops of both switches; the results are ignored as the second DBMS's were. The SQL
 * kind's spatial index is its GiST index on F<n>.points. */
void drop_indexes(DB_CONTEXT* ctx, const LAYER& layer, const REGISTRATION* reg)
{
    DbKeptError keep(ctx);
    DB_layer_disable_feat_indices(ctx, layer.layer_id);
    if (db_layer_storage_kind(layer.eflags) == DB_STORAGE_SQL)
        db_sqltype_drop_index(ctx, &layer);
    else
        DB_layer_disable_spix_indices(ctx, layer.layer_id);
    DB_layer_disable_attr_indices(ctx, layer.layer_id);
    drop_rowid_unique_index(ctx, reg);
    if (versioned(reg))
        DB_layer_disable_adds_indices(ctx, layer.layer_id, reg->registration_id);
}

/* The business table's indexes made again: its attribute indexes, the registered row-id
 * column's unique index, and the adds table's of a multiversioned table. */
int enable_business_indexes(DB_CONTEXT* ctx, const LAYER& layer, const REGISTRATION* reg)
{
    int rc = db_layer_enable_business_index(ctx, &layer, reg);
    if (rc == 0 && reg != nullptr && reg->rowid_column[0] != '\0')
        rc = create_rowid_unique_index(ctx, *reg);
    if (rc == 0 && versioned(reg))
        rc = DB_layer_enable_adds_indices(ctx, &layer, reg->registration_id);
    return rc;
}

/* The normalized kind's indexes: those of its _SDOGEOM and _SDOINDEX tables (a missing one is
 * no failure, so load-only mode may be asked twice), then the business table's. */
int drop_normalized_indexes(DB_CONTEXT* ctx, const LAYER& layer, const DbLayerNames& n,
                            const REGISTRATION* reg)
{
    int rc = DB_SDO_disable_geom_index(ctx, n.business.c_str());
    if (rc == 0)
        rc = DB_SDO_disable_index_indices(ctx, n.business.c_str());
    if (rc != 0)
        return rc;
    DbKeptError keep(ctx);
    DB_layer_disable_attr_indices(ctx, layer.layer_id);
    drop_rowid_unique_index(ctx, reg);
    if (versioned(reg))
        DB_layer_disable_adds_indices(ctx, layer.layer_id, reg->registration_id);
    return 0;
}

/* The normal switch of the normalized kind: the _SDOGEOM index, the tiles rebuilt from the
 * rows, the _SDOINDEX indexes, then the business table's indexes. */
int rebuild_normalized_kind(DB_CONTEXT* ctx, const LAYER& layer, const REGISTRATION* reg,
                            const DbLayerNames& n, const DB_LAYER_STORAGE_CONFIG* config)
{
    const char* table = n.business.c_str();
    int rc = drop_normalized_indexes(ctx, layer, n, reg);
    if (rc == 0)
        rc = db_sdo_enable_geom_index(ctx, layer.layer_id, table, config);
    if (rc == 0)
        rc = DB_SDO_PopulateIndex(ctx, layer.layer_id, table);
    if (rc == 0)
        rc = db_sdo_enable_index_indices(ctx, layer.layer_id, table, config);
    return rc == 0 ? enable_business_indexes(ctx, layer, reg) : rc;
}

/* A failed constraint statement: -51, its name in the error text. */
int constraint_failed(DB_CONTEXT* ctx, const char* step, const std::string& name)
{
    db_debug("%s ExImmed Error (%d)\n", step, ctx->error.ext_error);
    ctx->error.zyl_error = VX_DBMS_ERROR;
    db_ctx_append_error_text(ctx, name.c_str());
    return VX_DBMS_ERROR;
}

/* Which constraint a failed validation broke: none, the key or the foreign key. */
enum class Broken { kNone, kPrimary, kForeign };

/* The fids checked unique by building the fid key f<n>_uk1 that normal mode keeps (the check
 * of the primary key f<n>_pk, reported under its name; a key left by an earlier switch dropped
 * first), then a<n>_fk1 added against that key and dropped again. One unique index is built,
 * as the first library builds its kept key once, and the grid rebuild reads the features in
 * fid order through it instead of sorting them. */
int validate_constraints(DB_CONTEXT* ctx, const LAYER& layer, const DbLayerNames& n, Broken* broken)
{
    const std::string fk = std::string("a").append(std::to_string(layer.layer_id)) + "_fk1";
    int rc = db_drop_primary_constraint(ctx, layer.layer_id);
    if (rc != 0 && rc != DB_ORA_TABLE_NOT_EMPTY)
        return rc;
    db_ctx_clear_error(ctx);
    DbLayerConfig config;
    if ((rc = db_layer_read_config(ctx, layer.layer_config, &config)) != 0)
        return rc;
    std::string clause;
    rc = db_storage_clause_suffix(layer.layer_config[0] != '\0' && config.score() > 0,
                                  config.rec->f_index_fid, DB_CLAUSE_INDEX, &clause);
    if (rc != 0)
        return rc;
    std::string sql = "CREATE UNIQUE INDEX " + db_layer_index_name(layer.layer_id, "uk1") +
                      " ON " + n.feature + " (FID)" + clause;
    if (db_execute_immediate(ctx, sql.c_str(), 0, DB_EXEC_SEGMENT) != 0) {
        *broken = ctx->error.ext_error == DB_ORA_UNIQUE_VIOLATED ? Broken::kPrimary : Broken::kNone;
        return constraint_failed(ctx, "S_add_primary_constraint()", n.feature + "_pk");
    }
    sql = "ALTER TABLE " + n.business + " ADD CONSTRAINT " + fk + " FOREIGN KEY (" + n.column +
          ") REFERENCES " + n.feature + " (fid)";
    if (db_execute_immediate(ctx, sql.c_str(), 0, DB_EXEC_SEGMENT) != 0) {
        *broken =
            ctx->error.ext_error == DB_ORA_PARENT_NOT_FOUND ? Broken::kForeign : Broken::kNone;
        return constraint_failed(ctx, "S_add_foreign_key_constraint()", fk);
    }
    /* the second DBMS's DISABLE PRIMARY KEY CASCADE: the foreign key goes, the fid key stays */
    sql = "ALTER TABLE " + n.business + " DROP CONSTRAINT " + fk;
    if (db_execute_immediate(ctx, sql.c_str(), 0, DB_EXEC_SEGMENT) != 0)
        return constraint_failed(ctx, "S_disable_primary_constraint()", n.feature + "_pk");
    return 0;
}

/* The owner's zyl_exceptions made when missing and emptied when there, then the rows that
 * broke the constraint. Runs in a transaction of its own when the caller has none. */
int list_exceptions(DB_CONTEXT* ctx, const LAYER& layer, const DbLayerNames& n,
                    const REGISTRATION* reg, Broken broken)
{
    const std::string table = n.owner + ".zyl_exceptions";
    const std::string create = "CREATE TABLE " + table +
                               " (row_id varchar(64), owner varchar(30), table_name "
                               "varchar(30), \"constraint\" varchar(30))";
    int rc = db_execute_immediate(ctx, create.c_str(), 0, DB_EXEC_DEFAULT);
    if (rc != 0 && ctx->error.ext_error != DB_ORA_NAME_IN_USE) {
        db_debug("S_create_Exceptions_table Error(%d).\n", ctx->error.ext_error);
        return VX_DBMS_ERROR;
    }
    if (rc != 0 &&
        db_execute_immediate(ctx, ("DELETE FROM " + table).c_str(), 0, DB_EXEC_DEFAULT) != 0)
        return VX_DBMS_ERROR;
    const std::string id = std::to_string(layer.layer_id);
    const std::string owner = "upper('" + n.owner + "')"; /* a checked identifier */
    std::string sql;
    if (broken == Broken::kPrimary) {
        sql = "INSERT INTO " + table + " SELECT fid::text, " + owner + ", 'F" + id + "', 'F" + id +
              "_PK' FROM " + n.feature + " WHERE fid IN (SELECT fid FROM " + n.feature +
              " GROUP BY fid HAVING count(*) > 1) ORDER BY fid";
    } else {
        std::string key = n.column;
        std::string rowid_owner, rowid_table, rowid_column;
        if (reg != nullptr &&
            checked_registration(ctx, *reg, &rowid_owner, &rowid_table, &rowid_column) == 0 &&
            !rowid_column.empty())
            key = rowid_column;
        sql = "INSERT INTO " + table + " SELECT b." + key + "::text, " + owner + ", upper('" +
              n.table + "'), 'A" + id + "_FK1' FROM " + n.business + " b WHERE b." + n.column +
              " IS NOT NULL AND NOT EXISTS (SELECT 1 FROM " + n.feature + " f WHERE f.fid = b." +
              n.column + ")";
    }
    return db_execute_immediate(ctx, sql.c_str(), 0, DB_EXEC_DEFAULT) == 0 ? 0 : VX_DBMS_ERROR;
}

/* Steps 6 of the normal switch for a grid kind: everything dropped, the constraints checked,
 * the grid index rebuilt, the indexes made again. */
int rebuild_grid_kind(DB_CONTEXT* ctx, const LAYER& layer, const REGISTRATION* reg,
                      const DbLayerNames& n, bool build_index, Broken* broken)
{
    drop_indexes(ctx, layer, reg);
    int rc = validate_constraints(ctx, layer, n, broken);
    if (rc == 0 && build_index)
        rc = DB_layer_generate_spix(ctx, &layer, 1);
    if (rc == 0)
        rc = db_layer_enable_feat_value_indices(ctx, layer.layer_id);
    if (rc == 0)
        rc = db_layer_enable_business_index(ctx, &layer, reg);
    if (rc == 0 && reg != nullptr && reg->rowid_column[0] != '\0')
        rc = create_rowid_unique_index(ctx, *reg);
    if (rc == 0 && build_index)
        rc = DB_layer_enable_spix_indices(ctx, layer.layer_id);
    if (rc == 0 && versioned(reg))
        rc = DB_layer_enable_adds_indices(ctx, &layer, reg->registration_id);
    if (rc == 0 && !build_index) {
        /* the rebuild analyzed both tables itself */
        const std::string sql = "ANALYZE " + n.feature + ", " + n.spix;
        rc = db_execute_immediate(ctx, sql.c_str(), 0, DB_EXEC_DEFAULT);
    }
    return rc;
}

/* Unset SDO_LEVEL, SDO_COMMIT_INTERVAL and SDO_MAXLEVEL take 6, 100 and 30. */
void sdo_index_defaults(DB_LAYER_STORAGE_CONFIG* config)
{
    if (config->sdo_level <= 0)
        config->sdo_level = 6;
    if (config->sdo_commit_interval <= 0)
        config->sdo_commit_interval = 100;
    if (config->sdo_maxlevel <= 0)
        config->sdo_maxlevel = 30;
}

/* Step 6 of the normal switch for the SQL kind: as the grid kinds, the GiST index of F<n> in
 * place of the grid index. */
int rebuild_sql_kind(DB_CONTEXT* ctx, const LAYER& layer, const REGISTRATION* reg,
                     const DbLayerNames& n, DB_LAYER_STORAGE_CONFIG* config, bool build_index,
                     Broken* broken)
{
    drop_indexes(ctx, layer, reg);
    int rc = validate_constraints(ctx, layer, n, broken);
    if (rc == 0 && build_index) {
        sdo_index_defaults(config);
        rc = db_sqltype_create_index(ctx, &layer, config);
    }
    if (rc == 0)
        rc = db_layer_enable_feat_value_indices(ctx, layer.layer_id);
    if (rc == 0)
        rc = enable_business_indexes(ctx, layer, reg);
    if (rc == 0 && !build_index)
        rc = db_execute_immediate(ctx, ("ANALYZE " + n.feature).c_str(), 0, DB_EXEC_DEFAULT);
    return rc;
}

/* The external kind's normal switch: the metadata entry (made when missing) and the GiST index
 * of the business table's column made again. */
int rebuild_external_kind(DB_CONTEXT* ctx, const LAYER& layer, DB_LAYER_STORAGE_CONFIG* config,
                          bool build_index)
{
    int rc = db_sdo_layer_metadata_entry(ctx, layer, config);
    if (rc != 0)
        return rc;
    {
        DbKeptError keep(ctx);
        db_sqltype_drop_index(ctx, &layer);
    }
    return build_index ? db_sqltype_create_index(ctx, &layer, config) : 0;
}

} // namespace

ZYL_BEGIN_DECLS

int DB_layer_set_load_only_mode(DB_CONTEXT* ctx, const LAYER* layer, const REGISTRATION* reg)
{
    if (ctx == nullptr || layer == nullptr)
        return VX_INVALID_POINTER;
    return db_layer_with_names(ctx, layer, [&](const DbLayerNames& n) -> int {
        if (external_normalized(*layer))
            return refuse_external_normalized(
                ctx, "DB_layer_set_load_only_mode:: \n\t\t Error: LOAD-to-NORMAL Operation is not "
                     "supported for EXTERNAL-Normalized/Spatial Type layers.\n");
        if (n.kind < 0)
            return n.kind;
        if (n.kind == DB_STORAGE_EXTERNAL)
            return one_transaction(ctx, [&]() -> int { return db_sqltype_drop_index(ctx, layer); });
        if (!grid_kind(n.kind) && n.kind != DB_STORAGE_SQL && n.kind != DB_STORAGE_NORMALIZED)
            return VX_DBMS_NOT_SUPPORTED;
        if (n.kind == DB_STORAGE_NORMALIZED)
            return one_transaction(
                ctx, [&]() -> int { return drop_normalized_indexes(ctx, *layer, n, reg); });
        return one_transaction(ctx, [&]() -> int {
            if (!versioned(reg)) {
                DbKeptError keep(ctx);
                db_disable_user_trigger(ctx, DB_LAYER_TRIGGER_PREFIX, layer->layer_id);
            }
            drop_indexes(ctx, *layer, reg);
            return 0;
        });
    });
}

int DB_layer_set_normal_io_mode(DB_CONTEXT* ctx, const LAYER* layer, const REGISTRATION* reg)
{
    if (ctx == nullptr || layer == nullptr)
        return VX_INVALID_POINTER;
    return db_layer_with_names(ctx, layer, [&](const DbLayerNames& n) -> int {
        DbLayerConfig config;
        int rc = db_layer_read_config(ctx, layer->layer_config, &config);
        if (rc != 0)
            return rc;
        if (external_normalized(*layer))
            return refuse_external_normalized(
                ctx, "DB_set_normal_io_mode: \n\t\t Error: LOAD-to-NORMAL Operation is not "
                     "supported for this External-Normalized layer.\n");
        if (n.kind < 0)
            return n.kind;
        if (!grid_kind(n.kind) && n.kind != DB_STORAGE_SQL && n.kind != DB_STORAGE_EXTERNAL &&
            n.kind != DB_STORAGE_NORMALIZED)
            return VX_DBMS_NOT_SUPPORTED;
        /* the normalized kind's business table has no layer trigger to switch */
        if (n.kind == DB_STORAGE_NORMALIZED)
            return one_transaction(ctx, [&]() -> int {
                return rebuild_normalized_kind(ctx, *layer, reg, n, config.rec);
            });
        bool build_index = true, warned = false;
        rc = DB_layer_verify_spatial_index_parameters(layer);
        if (rc == VX_SPATIAL_INDEX_NOT_CREATED) {
            db_debug("DB_layer_set_normal_io_mode: \n\tCouldn't build spatial index with "
                     "parameters (%.3f, %.3f, %.3f).\n",
                     layer->gsize1, layer->gsize2, layer->gsize3);
            build_index = false;
            warned = true;
        } else if (rc != 0) {
            return rc;
        } else if (layer->gsize1 == -1.0) {
            build_index = false;
        }
        Broken broken = Broken::kNone;
        const bool owned = db_layer_owns_transaction(ctx);
        rc = one_transaction(ctx, [&]() -> int {
            if (n.kind == DB_STORAGE_EXTERNAL)
                return rebuild_external_kind(ctx, *layer, config.rec, build_index);
            if (!versioned(reg)) {
                const int trc =
                    db_enable_user_trigger(ctx, DB_LAYER_TRIGGER_PREFIX, layer->layer_id);
                if (trc != 0)
                    return trc;
            }
            if (n.kind == DB_STORAGE_SQL)
                return rebuild_sql_kind(ctx, *layer, reg, n, config.rec, build_index, &broken);
            return rebuild_grid_kind(ctx, *layer, reg, n, build_index, &broken);
        });
        if (rc != 0 && broken != Broken::kNone) {
            DbKeptError keep(ctx);
            const int listed = list_exceptions(ctx, *layer, n, reg, broken);
            if (owned && listed == 0)
                db_oci_commit(ctx);
            else if (owned)
                db_rollback(ctx);
        }
        return rc == 0 && warned ? VX_SPATIAL_INDEX_NOT_CREATED : rc;
    });
}

ZYL_END_DECLS
