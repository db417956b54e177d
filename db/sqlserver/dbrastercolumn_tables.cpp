/*
 * db/sqlserver/dbrastercolumn_tables.cpp
 *    The four tables of a raster column: made with the storage of its DBTUNE raster keyword,
 *    dropped, emptied; the four views of a view's raster column; load mode.
 *
 * INTERFACE ROUTINES
 *    db_rastercolumn_table_statements, S_create_raster_tables, DB_rastercolumn_create_tables,
 *    DB_rastercolumn_drop_tables, DB_rastercolumn_truncate_tables,
 *    DB_rastercolumn_create_views, DB_rastercolumn_drop_views, DB_rastercolumn_set_load_mode
 *
 * NOTES
 *    Storage: RAS_STORAGE, BND_STORAGE, AUX_STORAGE and BLK_STORAGE follow their CREATE TABLE;
 *    RAS_INDEX_ID, BND_INDEX_ID, BND_INDEX_COMPOSITE, AUX_INDEX_COMPOSITE and
 *    BLK_INDEX_COMPOSITE follow their key (a TABLESPACE there becomes USING INDEX TABLESPACE).
 *    The DBMS keeps no clustered indexes, so the cluster switches write nothing, and long
 *    values leave the row by themselves, so BLK_TEXT_IN_ROW needs no statement.
 *
 *    The block table's key is added after the table, so that a raster column in load mode
 *    (0x100000) loads its tiles without it and gets it once the load is done.
 *
 *    Emptying a raster column (truncations, triggers dropped, values set NULL, triggers made
 *    again) and switching load mode (triggers, block key) are each one transaction: a failure
 *    at any statement leaves the tables, values, triggers and key as they were.
 */
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "db/common/dbrastertile_io.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dblayer_config.h"
#include "db/sqlserver/dblayer_config_clause.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/common/dbraster_step.h"
#include "db/sqlserver/dbrastercolumn_int.h"
#include "db/sqlserver/dbrastercolumn_io.h"
#include "db/sqlserver/dbtable_io.h"
#include "db/sqlserver/dbtrans_io.h"
#include "db/sqlserver/dbview_io.h"
#include "vx_codes.h"

namespace {

using namespace dbrascol;

const char* const kBlockKeyColumns = "(rasterband_id, rrd_factor, row_nbr, col_nbr)";

/* A storage clause after a table or a key: empty, or a blank and the clause. */
std::string clause(const char* stored, DbClausePosition position)
{
    std::string out;
    if (db_storage_clause_suffix(true, stored, position, &out) != 0)
        throw static_cast<int>(VX_INVALID_PARAM_VALUE);
    return out;
}

std::string index_clause(const char* stored)
{
    return clause(stored, DB_CLAUSE_CONSTRAINT);
}

std::string table_clause(const char* stored)
{
    return clause(stored, DB_CLAUSE_TABLE);
}

/* Runs body; a storage clause that the grammar refuses ends it with -66. */
template <class F>
int clause_guard(F&& body)
{
    try {
        return rascol_guard(body);
    } catch (int code) {
        return code;
    }
}

/* The checked database and owner of the business table named table (the current user as the
 * default owner) and raster column id: a record to name the four tables by. */
VX_RASCOLINFO tables_of(DB_CONTEXT* ctx, int32_t id, const char* table)
{
    VX_RASCOLINFO column{};
    column.rastercolumn_id = id;
    char name[160];
    if (DB_table_parse_name(ctx, table, column.database_name, column.owner, name) != 0)
        throw dblayer::DbBadName{};
    if (column.owner[0] == '\0' && DB_instance_get_current_user(ctx, column.owner) != 0)
        throw dblayer::DbBadName{};
    std::snprintf(column.table_name, sizeof column.table_name, "%s", name);
    return column;
}

std::string block_key_statement(DB_CONTEXT* ctx, const VX_RASCOLINFO& column,
                                const DB_RASTER_STORAGE_CONFIG& config)
{
    return "ALTER TABLE " + raster_table(ctx, column, kBlock) + " ADD CONSTRAINT " +
           bare_table(kBlock, column.rastercolumn_id) + "_pk PRIMARY KEY " + kBlockKeyColumns +
           index_clause(config.blk_index_composite);
}

int add_block_key(DB_CONTEXT* ctx, const VX_RASCOLINFO& column,
                  const DB_RASTER_STORAGE_CONFIG& config)
{
    const int rc = run_committed(ctx, block_key_statement(ctx, column, config));
    if (rc != 0)
        db_debug("S_add_block_table_primarykey Error(%d).\n", rc);
    return rc;
}

int drop_block_key(DB_CONTEXT* ctx, const VX_RASCOLINFO& column)
{
    const int rc = run_committed(ctx, "ALTER TABLE " + raster_table(ctx, column, kBlock) +
                                          " DROP CONSTRAINT " +
                                          bare_table(kBlock, column.rastercolumn_id) + "_pk");
    if (rc != 0)
        db_debug("S_drop_block_table_primarykey Error(%d).\n", rc);
    return rc;
}

/* Drops the tables of kinds in that order, a missing one being no error; the failure kept
 * is the first other one. The connection's error record shows the failure kept. */
int drop_tables(DB_CONTEXT* ctx, const VX_RASCOLINFO& column,
                std::initializer_list<RasterTable> kinds)
{
    int result = 0;
    VX_ERROR kept{};
    for (RasterTable kind : kinds) {
        const int rc = DB_table_drop(ctx, raster_table(ctx, column, kind).c_str());
        if (rc != 0 && rc != VX_TABLE_NOT_FOUND && result == 0) {
            result = rc;
            kept = ctx->error;
        }
    }
    if (result != 0)
        ctx->error = kept;
    else
        db_ctx_clear_error(ctx);
    return result;
}

/* The business table's grants repeated on the objects (tables or views) of kinds. */
int copy_grants(DB_CONTEXT* ctx, const VX_RASCOLINFO& column,
                std::initializer_list<RasterTable> kinds)
{
    std::vector<std::string> names;
    for (RasterTable kind : kinds)
        names.push_back(raster_table(ctx, column, kind));
    std::vector<const char*> objects;
    for (const std::string& n : names)
        objects.push_back(n.c_str());
    return db_table_copy_grants(ctx, column.owner, column.table_name,
                                static_cast<int32_t>(objects.size()), objects.data(), 1, 0);
}

int switch_trigger(DB_CONTEXT* ctx, const VX_RASCOLINFO& column, const char* prefix, bool on)
{
    const int rc = run_committed(ctx, "ALTER TABLE " + business_table(ctx, column) +
                                          (on ? " ENABLE TRIGGER " : " DISABLE TRIGGER ") +
                                          prefix + "_" + std::to_string(column.rastercolumn_id));
    if (rc != 0)
        db_debug(on ? "S_enable_user_trigger Execute Error (%d).\n"
                    : "S_disable_user_trigger Execute Error (%d).\n",
                 rc);
    return rc;
}

int switch_triggers(DB_CONTEXT* ctx, const VX_RASCOLINFO& column, bool on)
{
    const int rc = switch_trigger(ctx, column, kChangeTrigger, on);
    return rc != 0 ? rc : switch_trigger(ctx, column, kInsertTrigger, on);
}

/* The storage record of the raster column's keyword (DEFAULTS when it has none). */
int read_storage(DB_CONTEXT* ctx, const VX_RASCOLINFO& column, DB_RASTER_STORAGE_CONFIG* config)
{
    return db_read_raster_config_keyword(
        ctx, config, column.config_keyword[0] != '\0' ? column.config_keyword : "DEFAULTS");
}

/* Steps after the four tables exist: the tiles' storage, the block key, the copied grants. */
int complete_tables(DB_CONTEXT* ctx, const VX_RASCOLINFO& column, int32_t mask,
                    const DB_RASTER_STORAGE_CONFIG& config)
{
    int rc = run_committed(ctx, db_block_storage_statement(raster_table(ctx, column, kBlock)));
    if (rc != 0)
        return rc;
    if ((mask & DB_RASCOL_LOAD_ONLY) == 0 && (rc = add_block_key(ctx, column, config)) != 0)
        return rc;
    rc = copy_grants(ctx, column, {kRaster, kBand, kBlock, kAux});
    if (rc != 0)
        db_debug("S_create_raster_tables Error(%d), unable to duplicate %s's grants.\n", rc,
                 column.table_name);
    return rc;
}

/* The four tables emptied, the business table's values set NULL around its triggers. */
int truncate_tables(DB_CONTEXT* ctx, const VX_RASCOLINFO& column, const REGISTRATION* reg)
{
    int result = 0;
    for (RasterTable kind : {kRaster, kBand, kAux, kBlock}) {
        const int rc = DB_table_truncate(ctx, raster_table(ctx, column, kind).c_str());
        if (rc != 0 && rc != VX_TABLE_NOT_FOUND && result == 0)
            result = rc;
    }
    if (result != 0)
        return result;
    const bool triggers = !multiversioned(reg);
    int rc = 0;
    if (triggers && (rc = DB_rastercolumn_drop_user_trigger(ctx, column.rastercolumn_id)) != 0)
        return rc;
    if ((rc = DB_rastercolumn_set_null(ctx, &column, reg)) != 0)
        return rc;
    if (triggers && (column.rastercolumn_mask & DB_RASCOL_LOAD_ONLY) == 0 &&
        ((rc = db_raster_step_point("truncate", 1)) != 0 ||
         (rc = DB_rastercolumn_create_user_trigger(ctx, &column)) != 0))
        return rc;
    return 0;
}

/* Triggers switched, then the block key dropped (on) or added (off). */
int switch_load_mode(DB_CONTEXT* ctx, const VX_RASCOLINFO& column, const REGISTRATION* reg,
                     int32_t on)
{
    int rc = 0;
    if (!multiversioned(reg) && (rc = switch_triggers(ctx, column, on == 0)) != 0)
        return rc;
    if (on != 0)
        return drop_block_key(ctx, column);
    auto config = std::make_unique<DB_RASTER_STORAGE_CONFIG>();
    if ((rc = read_storage(ctx, column, config.get())) != 0 ||
        (rc = db_raster_step_point("leave_load_mode", 1)) != 0)
        return rc;
    return add_block_key(ctx, column, *config);
}

}  // namespace

int db_rastercolumn_table_statements(DB_CONTEXT* ctx, int32_t id, const char* table,
                                     const DB_RASTER_STORAGE_CONFIG* config,
                                     std::vector<std::string>* statements)
{
    if (ctx == nullptr || table == nullptr || config == nullptr || statements == nullptr)
        return VX_INVALID_POINTER;
    return clause_guard([&]() -> int {
        const VX_RASCOLINFO column = tables_of(ctx, id, table);
        const std::array<std::string, 4> t = raster_tables(ctx, column);
        auto key = [&](RasterTable kind) { return " CONSTRAINT " + bare_table(kind, id); };
        *statements = {
            "CREATE TABLE " + t[kRaster] +
                " (raster_id INTEGER NOT NULL, raster_flags INTEGER NULL, description "
                "VARCHAR(65) NULL," + key(kRaster) + "_pk PRIMARY KEY (raster_id)" +
                index_clause(config->ras_index_id) + ")" + table_clause(config->ras_storage),
            "CREATE TABLE " + t[kBand] +
                " (rasterband_id INTEGER NOT NULL, sequence_nbr INTEGER NOT NULL, raster_id "
                "INTEGER NOT NULL, name VARCHAR(65) NULL, band_flags INTEGER NOT NULL, "
                "band_width INTEGER NOT NULL, band_height INTEGER NOT NULL, band_types INTEGER "
                "NOT NULL, block_width INTEGER NOT NULL, block_height INTEGER NOT NULL, "
                "block_origin_x DOUBLE PRECISION NOT NULL, block_origin_y DOUBLE PRECISION NOT "
                "NULL, eminx DOUBLE PRECISION NOT NULL, eminy DOUBLE PRECISION NOT NULL, emaxx "
                "DOUBLE PRECISION NOT NULL, emaxy DOUBLE PRECISION NOT NULL, cdate INTEGER NOT "
                "NULL, mdate INTEGER NOT NULL," + key(kBand) + "_pk PRIMARY KEY (rasterband_id)" +
                index_clause(config->bnd_index_id) + "," + key(kBand) +
                "_uk2 UNIQUE (raster_id, sequence_nbr)" +
                index_clause(config->bnd_index_composite) + ")" +
                table_clause(config->bnd_storage),
            "CREATE TABLE " + t[kAux] +
                " (rasterband_id INTEGER NOT NULL, type INTEGER NOT NULL, object BYTEA NOT NULL," +
                key(kAux) + "_pk PRIMARY KEY (rasterband_id, type)" +
                index_clause(config->aux_index_composite) + ")" +
                table_clause(config->aux_storage),
            "CREATE TABLE " + t[kBlock] +
                " (rasterband_id INTEGER NOT NULL, rrd_factor INTEGER NOT NULL, row_nbr INTEGER "
                "NOT NULL, col_nbr INTEGER NOT NULL, block_data BYTEA NOT NULL)" +
                table_clause(config->blk_storage)};
        return 0;
    });
}

int S_create_raster_tables(DB_CONTEXT* ctx, int32_t id, const char* table, int32_t mask,
                           const DB_RASTER_STORAGE_CONFIG* config)
{
    if (ctx == nullptr || table == nullptr || config == nullptr)
        return VX_INVALID_POINTER;
    std::vector<std::string> statements;
    int rc = db_rastercolumn_table_statements(ctx, id, table, config, &statements);
    if (rc != 0)
        return rc;
    return clause_guard([&]() -> int {
        const VX_RASCOLINFO column = tables_of(ctx, id, table);
        static const RasterTable kMade[] = {kRaster, kBand, kAux, kBlock};
        for (size_t k = 0; k < statements.size(); ++k) {
            const int code = run_committed(ctx, statements[k]);
            if (code == 0)
                continue;
            db_debug("S_create_raster_tables Error(%d).\n", code);
            const VX_ERROR kept = ctx->error;
            for (size_t made = 0; made < k; ++made)
                DB_table_drop(ctx, raster_table(ctx, column, kMade[made]).c_str());
            ctx->error = kept;
            return code;
        }
        const int code = complete_tables(ctx, column, mask, *config);
        if (code != 0) {
            const VX_ERROR kept = ctx->error;
            drop_tables(ctx, column, {kRaster, kBand, kBlock, kAux});
            ctx->error = kept;
        }
        return code;
    });
}

ZYL_BEGIN_DECLS

int DB_rastercolumn_create_tables(DB_CONTEXT* ctx, int32_t id, const char* table)
{
    if (ctx == nullptr || table == nullptr)
        return VX_INVALID_POINTER;
    return rascol_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        VX_RASCOLINFO column;
        int rc = read_definition(ctx, id, &column);
        if (rc != 0)
            return rc;
        auto config = std::make_unique<DB_RASTER_STORAGE_CONFIG>();
        if ((rc = read_storage(ctx, column, config.get())) != 0)
            return rc;
        return S_create_raster_tables(ctx, id, table, column.rastercolumn_mask, config.get());
    });
}

int DB_rastercolumn_drop_tables(DB_CONTEXT* ctx, int32_t id)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return rascol_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        VX_RASCOLINFO column;
        const int rc = read_definition(ctx, id, &column);
        return rc != 0 ? rc : drop_tables(ctx, column, {kRaster, kBand, kAux, kBlock});
    });
}

int DB_rastercolumn_truncate_tables(DB_CONTEXT* ctx, const VX_RASCOLINFO* column,
                                    const REGISTRATION* reg)
{
    if (ctx == nullptr || column == nullptr)
        return VX_INVALID_POINTER;
    return rascol_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        return db_raster_step(ctx, [&]() { return truncate_tables(ctx, *column, reg); });
    });
}

int DB_rastercolumn_create_views(DB_CONTEXT* ctx, int32_t id, const char* table, int32_t base)
{
    if (ctx == nullptr || table == nullptr)
        return VX_INVALID_POINTER;
    return rascol_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        VX_RASCOLINFO base_column;
        int rc = read_definition(ctx, base, &base_column);
        if (rc != 0)
            return rc;
        const VX_RASCOLINFO column = tables_of(ctx, id, table);
        static const RasterTable kOrder[] = {kRaster, kBand, kBlock, kAux};
        size_t made = 0;
        for (; made < 4; ++made) {
            rc = run_committed(ctx, "CREATE VIEW " + raster_table(ctx, column, kOrder[made]) +
                                        " as select * from " +
                                        raster_table(ctx, base_column, kOrder[made]));
            if (rc != 0) {
                db_debug("DB_rastercolumn_create_views Error(%d).\n", rc);
                break;
            }
        }
        if (rc == 0) {
            rc = copy_grants(ctx, column, {kRaster, kBand, kBlock, kAux});
            if (rc != 0)
                db_debug("DB_rastercolumn_create_views Error(%d), unable to duplicate %s's "
                         "grants.\n",
                         rc, column.table_name);
        }
        if (rc != 0) {
            const VX_ERROR kept = ctx->error;
            for (size_t k = 0; k < made; ++k)
                DB_view_drop(ctx, raster_table(ctx, column, kOrder[k]).c_str());
            ctx->error = kept;
        }
        return rc;
    });
}

int DB_rastercolumn_drop_views(DB_CONTEXT* ctx, int32_t id)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return rascol_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        VX_RASCOLINFO column;
        const int rc = read_definition(ctx, id, &column);
        if (rc != 0)
            return rc;
        int result = VX_VIEW_NOT_FOUND;
        for (RasterTable kind : {kRaster, kBand, kBlock, kAux}) {
            const int code = DB_view_drop(ctx, raster_table(ctx, column, kind).c_str());
            if (code != VX_VIEW_NOT_FOUND)
                result = code;
        }
        return result;
    });
}

int DB_rastercolumn_set_load_mode(DB_CONTEXT* ctx, const VX_RASCOLINFO* column,
                                  const REGISTRATION* reg, int32_t on)
{
    if (ctx == nullptr || column == nullptr)
        return VX_INVALID_POINTER;
    return clause_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        return db_raster_step(ctx, [&]() { return switch_load_mode(ctx, *column, reg, on); });
    });
}

ZYL_END_DECLS
