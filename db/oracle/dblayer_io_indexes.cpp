/*
 * db/oracle/dblayer_io_indexes.cpp
 *    The indexes of a layer's tables dropped before a bulk load and made again after it: the
 *    feature table's three, the spatial-index table's two, the business table's spatial-column
 *    index and its adds-table copy, with the DBTUNE clauses of the layer's keyword; and the
 *    drop of the feature table's primary key.
 *
 * INTERFACE ROUTINES
 *    See dblayer_io.h and db/interface/dblayer_io.h.
 *
 * NOTES
 *    Indexes are made with bare names (PostgreSQL puts an index in its table's schema, the
 *    owner's) and dropped owner-qualified; a missing index is no failure of a drop. The clause
 *    of a feature or spatial-index index is used when the layer has a keyword whose record was
 *    read (score above 0, DEFAULTS rows included); the business and adds indexes want the
 *    keyword itself (score 100 or more), else -87 before any statement.
 */
#include <string>
#include <utility>
#include <vector>

#include "common/zylmisc.h"
#include "db/common/dbident.h"
#include "db/common/dblayer_config_clause.h"
#include "db/interface/dbgetid.h"
#include "db/interface/dblayer_cache.h"
#include "db/interface/dbname.h"
#include "db/interface/dbtable_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_config.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "vx_codes.h"

namespace {

constexpr int16_t kKeywordScore = 100;

/* One index of a layer table: its bare name, the CREATE text before the clause, the clause. */
struct IndexStep {
    std::string name;
    std::string create;
    std::string clause;
};

/* Runs body on the cached layer inside the guard; a missing layer gives its code. */
template <class Body> int on_layer(DB_CONTEXT* ctx, int32_t layer_id, Body&& body)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_with_cached_layer(ctx, layer_id, body);
}

/* The record of the layer's keyword; config->score() stays 0 without one. */
int keyword_config(DB_CONTEXT* ctx, const LAYER& layer, DbLayerConfig* config)
{
    return db_layer_read_config(ctx, layer.layer_config, config);
}

/* The rollback of a failed step, unless the caller ends the transaction itself. */
void rollback_if_owned(DB_CONTEXT* ctx)
{
    if (!db_layer_owns_transaction(ctx))
        return;
    DbKeptError keep(ctx);
    db_rollback(ctx);
}

/* Drops each index (owner-qualified) in order; a missing one is passed over. A failure rolls
 * back (unless the caller ends the transaction) and gives -1, the indexes not reached left in
 * place. */
int drop_indexes(DB_CONTEXT* ctx, const std::string& owner, const std::vector<std::string>& indexes,
                 const char* message)
{
    for (const std::string& index : indexes) {
        const std::string sql = "DROP INDEX IF EXISTS " + owner + "." + index;
        if (db_execute_immediate(ctx, sql.c_str(), 0, DB_EXEC_SEGMENT) != 0) {
            db_debug(message, ctx->error.ext_error);
            rollback_if_owned(ctx);
            return VX_OPERATION_FAILED;
        }
    }
    return 0;
}

/* Creates the indexes in order; a failure records -51 with the index named in the error text,
 * rolls back and gives -51, the indexes made before staying. */
int create_indexes(DB_CONTEXT* ctx, const std::string& owner, const std::vector<IndexStep>& steps,
                   const char* message)
{
    for (const IndexStep& s : steps) {
        const std::string sql = s.create + s.clause;
        if (db_execute_immediate(ctx, sql.c_str(), 1, DB_EXEC_SEGMENT) != 0) {
            db_debug(message, ctx->error.ext_error);
            db_debug("SQL stmt <%s>\n", sql.c_str());
            ctx->error.zyl_error = VX_DBMS_ERROR;
            db_ctx_append_error_text(ctx, (owner + "." + s.name).c_str());
            rollback_if_owned(ctx);
            return VX_DBMS_ERROR;
        }
    }
    return 0;
}

/* The clause of a feature or spatial-index index: with a keyword whose record was read. */
int table_index_clause(const LAYER& layer, const DbLayerConfig& config, const char* stored,
                       std::string* out)
{
    return db_storage_clause_suffix(layer.layer_config[0] != '\0' && config.score() > 0, stored,
                                    DB_CLAUSE_INDEX, out);
}

IndexStep index_step(std::string name, const char* create, const std::string& on,
                     const char* columns)
{
    IndexStep step{std::move(name), "", ""};
    step.create = create + step.name + on + columns;
    return step;
}

/* Creates the feature or spatial-index table's indexes, each with the clause that stored (the
 * keyword's record to one stored clause a step) picks for it. */
template <class Stored>
int create_table_indexes(DB_CONTEXT* ctx, const DbCachedLayer& l, std::vector<IndexStep> steps,
                         Stored stored, const char* message)
{
    DbLayerConfig config;
    int rc = keyword_config(ctx, *l.layer, &config);
    if (rc != 0)
        return rc;
    const std::vector<const char*> clauses = stored(*config.rec);
    for (size_t i = 0; i < steps.size(); ++i)
        if ((rc = table_index_clause(*l.layer, config, clauses[i], &steps[i].clause)) != 0)
            return rc;
    return create_indexes(ctx, l.names.owner, steps, message);
}

/* The business or adds index of layer: -87 for a keyword without rows of its own. */
template <class Stored>
int shape_index(DB_CONTEXT* ctx, const LAYER* layer, const std::string& table,
                const std::string& index, bool unique, Stored stored, const char* message,
                const std::string& include = std::string())
{
    DbLayerNames names;
    int rc = db_layer_names(ctx, layer, &names);
    if (rc != 0)
        return rc;
    DbLayerConfig config;
    rc = keyword_config(ctx, *layer, &config);
    if (rc != 0)
        return rc;
    const bool keyword = layer->layer_config[0] != '\0';
    if (keyword && config.score() < kKeywordScore)
        return VX_INVALID_LAYER_KEYWORD;
    std::string clause;
    rc = db_storage_clause_suffix(keyword, stored(*config.rec), DB_CLAUSE_INDEX, &clause);
    if (rc != 0)
        return rc;
    const std::string head = std::string(unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") +
                             index + " on " + (table.empty() ? names.business : table) + " (" +
                             names.column + ")";
    std::string sql = head + (include.empty() ? "" : " INCLUDE (" + include + ")") + clause;
    rc = db_execute_immediate(ctx, sql.c_str(), 1, DB_EXEC_SEGMENT);
    if (rc != 0 && !include.empty() && ctx->error.ext_error == DB_ORA_COLUMN_NOT_FOUND) {
        sql = head + clause; /* a registered row-id column the table lacks */
        rc = db_execute_immediate(ctx, sql.c_str(), 1, DB_EXEC_SEGMENT);
    }
    if (rc == 0)
        return 0;
    if (ctx->error.ext_error == DB_ORA_NAME_IN_USE)
        rc = VX_INDEX_EXISTS;
    db_debug(message, ctx->error.zyl_error, index.c_str());
    db_debug("SQL stmt <%s>\n", sql.c_str());
    db_ctx_append_error_text(ctx, index.c_str());
    return rc;
}

/* The checked, owner-qualified adds table of a registration of the layer's owner. */
int adds_table(const DbLayerNames& names, int32_t registration_id, std::string* out)
{
    if (registration_id <= 0)
        return VX_INVALID_PARAM_VALUE;
    *out = names.owner + ".a" + std::to_string(registration_id);
    return 0;
}

} // namespace

int DB_layer_disable_feat_indices(DB_CONTEXT* ctx, int32_t layer_id)
{
    return on_layer(ctx, layer_id, [&](const DbCachedLayer& l) {
        return drop_indexes(ctx, l.names.owner,
                            {db_layer_index_name(layer_id, "uk1"),
                             db_layer_index_name(layer_id, "area_ix2"),
                             db_layer_index_name(layer_id, "len_ix3")},
                            "DB_layer_disable_feat_indices ExImmed Error (%d)\n");
    });
}

int DB_layer_disable_spix_indices(DB_CONTEXT* ctx, int32_t layer_id)
{
    return on_layer(ctx, layer_id, [&](const DbCachedLayer& l) {
        return drop_indexes(
            ctx, l.names.owner,
            {db_layer_index_name(layer_id, "ix1"), db_layer_index_name(layer_id, "ix2")},
            "DB_layer_disable_spix_indices ExImmed Error (%d)\n");
    });
}

namespace {

/* The feature table's indexes, its fid key f<n>_uk1 first unless with_key is false. */
int enable_feat_indices(DB_CONTEXT* ctx, int32_t layer_id, bool with_key)
{
    return on_layer(ctx, layer_id, [&](const DbCachedLayer& l) {
        const std::string on = " ON " + l.names.feature;
        std::vector<IndexStep> steps = {
            index_step(db_layer_index_name(layer_id, "area_ix2"), "CREATE INDEX ", on, " (AREA)"),
            index_step(db_layer_index_name(layer_id, "len_ix3"), "CREATE INDEX ", on, " (LEN)")};
        if (with_key)
            steps.insert(steps.begin(), index_step(db_layer_index_name(layer_id, "uk1"),
                                                   "CREATE UNIQUE INDEX ", on, " (FID)"));
        return create_table_indexes(
            ctx, l, std::move(steps),
            [with_key](const DB_LAYER_STORAGE_CONFIG& c) {
                return with_key ? std::vector<const char*>{c.f_index_fid, c.f_index_area,
                                                           c.f_index_len}
                                : std::vector<const char*>{c.f_index_area, c.f_index_len};
            },
            "DB_layer_enable_feat_indices ExImmed Error (%d)\n");
    });
}

} // namespace

int DB_layer_enable_feat_indices(DB_CONTEXT* ctx, int32_t layer_id)
{
    return enable_feat_indices(ctx, layer_id, true);
}

int db_layer_enable_feat_value_indices(DB_CONTEXT* ctx, int32_t layer_id)
{
    return enable_feat_indices(ctx, layer_id, false);
}

int DB_layer_enable_spix_indices(DB_CONTEXT* ctx, int32_t layer_id)
{
    return on_layer(ctx, layer_id, [&](const DbCachedLayer& l) {
        const std::string on = " on " + l.names.spix;
        return create_table_indexes(
            ctx, l,
            {index_step(db_layer_index_name(layer_id, "ix1"), "CREATE UNIQUE INDEX ", on,
                        " (gx,gy,emaxx,emaxy,eminx,eminy,sp_fid)"),
             index_step(db_layer_index_name(layer_id, "ix2"), "CREATE INDEX ", on, " (sp_fid)")},
            [](const DB_LAYER_STORAGE_CONFIG& c) {
                return std::vector<const char*>{c.s_index_all, c.s_index_sp_fid};
            },
            "DB_layer_enable_spix_indices ExImmed Error creating index (%d)\n");
    });
}

int DB_layer_enable_attr_indices(DB_CONTEXT* ctx, const LAYER* layer)
{
    return db_layer_enable_business_index(ctx, layer, nullptr);
}

int db_layer_enable_business_index(DB_CONTEXT* ctx, const LAYER* layer, const REGISTRATION* reg)
{
    if (ctx == nullptr || layer == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        /* the row id beside the key lets a search join the business rows from the index
         * alone, without a visit to each row's page */
        std::string include;
        if (reg != nullptr && reg->rowid_column[0] != '\0' && VXS_lever_off("rowid_include") == 0) {
            include = db_ascii_lower(reg->rowid_column);
            if (DB_check_identifier(ctx, include.c_str()) != 0)
                return VX_INVALID_IDENTIFIER;
        }
        return shape_index(
            ctx, layer, "", db_layer_index_name(layer->layer_id, "shape"), true,
            [](const DB_LAYER_STORAGE_CONFIG& c) { return c.b_index_shape; },
            "DB_layer_enable_attr_indices Execute Error (%d) creating index %s\n", include);
    });
}

int DB_layer_enable_adds_indices(DB_CONTEXT* ctx, const LAYER* layer, int32_t registration_id)
{
    if (ctx == nullptr || layer == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        DbLayerNames names;
        int rc = db_layer_names(ctx, layer, &names);
        std::string adds;
        if (rc == 0)
            rc = adds_table(names, registration_id, &adds);
        if (rc != 0)
            return rc;
        return shape_index(
            ctx, layer, adds, db_layer_index_name(layer->layer_id, "adds_shape"), false,
            [](const DB_LAYER_STORAGE_CONFIG& c) { return c.a_index_shape; },
            "DB_layer_enable_adds_indices Execute Error (%d) creating index %s\n");
    });
}

int DB_layer_disable_attr_indices(DB_CONTEXT* ctx, int32_t layer_id)
{
    return on_layer(ctx, layer_id, [&](const DbCachedLayer& l) -> int {
        const std::string index = l.names.owner + "." + db_layer_index_name(layer_id, "shape");
        const int rc = DB_table_drop_index(ctx, l.names.business.c_str(), index.c_str());
        if (rc == VX_INDEX_NOT_FOUND) {
            db_ctx_clear_error(ctx);
            return 0;
        }
        return rc;
    });
}

int DB_layer_disable_adds_indices(DB_CONTEXT* ctx, int32_t layer_id, int32_t registration_id)
{
    return on_layer(ctx, layer_id, [&](const DbCachedLayer& l) -> int {
        std::string adds;
        int rc = adds_table(l.names, registration_id, &adds);
        if (rc != 0)
            return rc;
        const std::string index = l.names.owner + "." + db_layer_index_name(layer_id, "adds_shape");
        rc = DB_table_drop_index(ctx, adds.c_str(), index.c_str());
        if (rc == VX_INDEX_NOT_FOUND || rc == VX_TABLE_NOT_FOUND) {
            db_ctx_clear_error(ctx);
            return 0;
        }
        return rc;
    });
}

int db_drop_primary_constraint(DB_CONTEXT* ctx, int32_t layer_id)
{
    return on_layer(ctx, layer_id, [&](const DbCachedLayer& l) -> int {
        int rc = 0;
        /* PostgreSQL names the key: look it up, so that a table without one (or no table)
         * gives no failing statement in the caller's transaction */
        ScopedSda q(ctx, 2, 1);
        char key[64] = "";
        int16_t indicator = 0;
        rc = db_sda_prepare_stmt(&q.sda,
                                 "SELECT c.conname::text FROM pg_catalog.pg_constraint c JOIN "
                                 "pg_catalog.pg_class r ON r.oid = c.conrelid JOIN "
                                 "pg_catalog.pg_namespace n ON n.oid = r.relnamespace WHERE "
                                 "n.nspname = :1 AND r.relname = :2 AND c.contype = 'p'");
        std::string owner = l.names.owner, table = l.names.feature_bare;
        if (rc == 0)
            rc = db_sda_bind_by_pos(&q.sda, 1, owner.data(), static_cast<int32_t>(owner.size() + 1),
                                    DB_ORA_STRING, nullptr, nullptr);
        if (rc == 0)
            rc = db_sda_bind_by_pos(&q.sda, 2, table.data(), static_cast<int32_t>(table.size() + 1),
                                    DB_ORA_STRING, nullptr, nullptr);
        if (rc == 0)
            rc = db_sda_define_by_pos(&q.sda, 1, key, sizeof key, DB_ORA_STRING, &indicator,
                                      nullptr, nullptr);
        if (rc == 0)
            rc = db_sda_execute_stmt(&q.sda, 1, DB_EXEC_EXACT);
        if (rc == DB_ORA_NO_DATA)
            return DB_ORA_TABLE_NOT_EMPTY; /* no primary key */
        if (rc == 0 && DB_check_identifier(ctx, key) == 0) {
            const std::string sql =
                "ALTER TABLE " + l.names.feature + " DROP CONSTRAINT " + key + " CASCADE";
            rc = db_execute_immediate(ctx, sql.c_str(), 0, DB_EXEC_SEGMENT);
        } else if (rc == 0) {
            rc = VX_INVALID_IDENTIFIER;
        }
        if (rc == 0)
            return 0;
        db_debug("db_drop_primary_constraint() ExImmed Error (%d)\n", ctx->error.ext_error);
        db_ctx_append_error_text(ctx, (l.names.feature + "_pk").c_str());
        rollback_if_owned(ctx);
        return VX_DBMS_ERROR;
    });
}
