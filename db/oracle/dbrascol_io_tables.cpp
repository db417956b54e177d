/*
 * db/oracle/dbrascol_io_tables.cpp
 *    What a raster column owns in the database: the check of its business table, the column
 *    added, the integrity trigger, the four raster tables with their keys, block index and
 *    DBTUNE clauses, their drop and truncation, the column set NULL, load mode, and the views of
 *    a raster column on a view.
 *
 * INTERFACE ROUTINES
 *    DB_rastercolumn_verify_table, DB_rastercolumn_alter_user_table,
 *    DB_rastercolumn_create_user_trigger, DB_rastercolumn_drop_user_trigger,
 *    DB_rastercolumn_create_tables, DB_rastercolumn_drop_tables, DB_rastercolumn_truncate_tables,
 *    DB_rastercolumn_set_null, DB_rastercolumn_set_load_mode, DB_rastercolumn_create_views,
 *    DB_rastercolumn_drop_views
 *
 * NOTES
 *    The integrity trigger is PL/pgSQL in the business table owner's schema, SECURITY DEFINER
 *    with a fixed search_path (it runs with its owner's rights whoever writes the business
 *    table, and no caller's search_path can redirect its names). Two triggers carry it:
 *    - RASTER_LAYER_<n>_i after each INSERT statement, over all its new rows: it locks the raster
 *      rows they name (FOR UPDATE, in raster id order, so two statements never lock in opposite
 *      orders), then refuses the statement when a new value names no raster or a raster that
 *      another business row holds;
 *    - RASTER_LAYER_<n> after each deleted row and each row whose raster column an UPDATE names:
 *      a value that goes (deleted, or set NULL) marks its raster (raster_flags = raster_id); a
 *      value set where there was none gets the insert's checks; one id changed into another is
 *      refused.
 *    A refusal raises the application error -20015 naming the raster id and undoes the
 *    statement: wherever it fires (a package call, a stream's INSERT or UPDATE) it answers
 *    -15, with native 20015 and the trigger's text in the error record (the error map). The
 *    count of rows holding an id runs after the lock: of two connections inserting one id,
 *    the second waits for the first and, once it has committed, counts its row too. The
 *    index r<n>_zyl_raster_ix on the raster column serves the counts.
 *
 *    Load mode drops the block index and disables both triggers; leaving it enables them and
 *    builds the index again. The DDL commits as the library's DDL does (dbansi.h), except in
 *    the two steps (dbraster_step.h): emptying a raster column (truncations, triggers
 *    dropped, values set NULL, triggers made again) and switching load mode (triggers, block
 *    index) are each one transaction, so a failure at any statement leaves the tables,
 *    values, triggers and index as they were.
 */
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "db/common/dbrastertile_io.h"
#include "db/common/dblayer_config_clause.h"
#include "db/common/dbraster_step.h"
#include "db/interface/dbgetid.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dbtable_io.h"
#include "db/interface/dbview_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_config.h"
#include "db/oracle/dblayer_io_business.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "db/oracle/dbrascol_io.h"
#include "db/oracle/dbtable_priv.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kLoadOnly = 0x100000;
constexpr int32_t kMultiversioned = 8;
constexpr const char* kTriggerPrefix = "RASTER_LAYER";

/* The checked names of a raster column: its business table (owner-qualified and bare), its
 * column, its four tables. */
struct Names {
    std::string business;
    std::string bare_business;
    std::string column;
    std::array<std::string, 4> tables;
};

int names_of(DB_CONTEXT* ctx, const VX_RASCOLINFO& c, Names* n)
{
    for (const char* name : {c.owner, c.table_name, c.raster_column})
        if (DB_check_identifier(ctx, name) != 0)
            return VX_INVALID_IDENTIFIER;
    n->business = std::string(c.owner) + "." + c.table_name;
    n->bare_business = c.table_name;
    n->column = c.raster_column;
    return db_rastercolumn_table_names(ctx, &c, &n->tables);
}

/* The definition of id (its coordinate reference freed; -25 still fills the record) and its
 * checked names. */
int read_definition(DB_CONTEXT* ctx, int32_t id, VX_RASCOLINFO* out, Names* n)
{
    *out = VX_RASCOLINFO{};
    int rc = DB_rastercolumn_get_info_by_id(ctx, nullptr, id, out);
    QmCoordRefFree(out->coordref);
    out->coordref = nullptr;
    if (rc == VX_NO_PERMISSIONS)
        rc = 0;
    return rc != 0 ? rc : names_of(ctx, *out, n);
}

bool multiversioned(const REGISTRATION* reg)
{
    return reg != nullptr && (reg->object_flags & kMultiversioned) != 0;
}

std::string adds_table(const VX_RASCOLINFO& c, const REGISTRATION& reg)
{
    char buffer[DB_NAME_TEXT_SIZE];
    db_adds_table_name(reg.registration_id, c.owner, buffer);
    return buffer;
}

/* One statement; 0 or its code, the DBMS's number in *native. */
int run(DB_CONTEXT* ctx, const std::string& text, int32_t* native = nullptr)
{
    const int rc = db_execute_immediate(ctx, text.c_str(), 0, DB_EXEC_DEFAULT);
    if (native != nullptr)
        *native = rc != 0 ? ctx->error.ext_error : 0;
    return rc;
}

/* One integer of a query without binds; DB_ORA_NO_DATA gives 0. */
int select_int(DB_CONTEXT* ctx, const std::string& text, int32_t* value)
{
    ScopedSda sda(ctx, 0, 1);
    *value = 0;
    int rc = db_sda_prepare_stmt(sda.get(), text.c_str());
    if (rc != 0)
        return rc;
    if (db_sda_define_by_pos(sda.get(), 1, value, 4, DB_ORA_INTEGER, nullptr, nullptr, nullptr) !=
        0)
        return VX_DBMS_ERROR;
    rc = db_sda_execute_stmt(sda.get(), 1, DB_EXEC_EXACT);
    if (rc == DB_ORA_NO_DATA)
        return 0;
    if (rc != 0)
        db_ctx_set_dbms_error(ctx, db_sda_oci_error(sda.get()));
    return rc;
}

/* ---- the trigger ---- */

std::string trigger_name(int32_t id, const char* suffix = "")
{
    return std::string(kTriggerPrefix) + "_" + std::to_string(id) + suffix;
}

std::string index_name(const VX_RASCOLINFO& c)
{
    return std::string("r").append(std::to_string(c.rastercolumn_id)) + "_zyl_raster_ix";
}

/* The refusal of a raster id, as the first library's integrity message names it. */
std::string refusal(const std::string& id_expression)
{
    return "RAISE EXCEPTION '%', 'Integrity error on raster layer, invalid raster id ' || "
           "coalesce(" +
           id_expression + "::text, 'NULL') || '.' USING ERRCODE = 'ZY015'; ";
}

const char* const kFunctionHead =
    "() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp "
    "AS $zyl$ ";

/* After an INSERT statement: its raster rows locked in id order, then every new value must
 * name a raster that no other business row holds. */
std::string insert_function(const VX_RASCOLINFO& c, const Names& n)
{
    const std::string& col = n.column;
    const std::string& rasters = n.tables[kDbRasterTable];
    return "CREATE OR REPLACE FUNCTION " + std::string(c.owner) + "." +
           trigger_name(c.rastercolumn_id, "_i") + kFunctionHead +
           "DECLARE bad integer; BEGIN "
           "PERFORM 1 FROM " +
           rasters + " r WHERE r.raster_id IN (SELECT i." + col +
           " FROM inserted i) ORDER BY r.raster_id FOR UPDATE; "
           "SELECT i." +
           col + " INTO bad FROM inserted i WHERE i." + col +
           " IS NOT NULL AND ("
           "NOT EXISTS (SELECT 1 FROM " +
           rasters + " r WHERE r.raster_id = i." + col +
           ") OR "
           "(SELECT count(*) FROM " +
           n.business + " t WHERE t." + col + " = i." + col +
           ") > 1) ORDER BY 1 LIMIT 1; "
           "IF FOUND THEN " +
           refusal("bad") + "END IF; RETURN NULL; END $zyl$";
}

/* After a deleted row or a row whose raster value an UPDATE names. */
std::string change_function(const VX_RASCOLINFO& c, const Names& n)
{
    const std::string& col = n.column;
    const std::string& rasters = n.tables[kDbRasterTable];
    return "CREATE OR REPLACE FUNCTION " + std::string(c.owner) + "." +
           trigger_name(c.rastercolumn_id) + kFunctionHead +
           "BEGIN "
           "IF TG_OP = 'DELETE' OR NEW." +
           col +
           " IS NULL THEN "
           "IF OLD." +
           col + " IS NOT NULL THEN UPDATE " + rasters +
           " SET raster_flags = raster_id WHERE raster_id = OLD." + col +
           "; END IF; "
           "ELSIF OLD." +
           col +
           " IS NOT NULL THEN "
           "IF NEW." +
           col + " <> OLD." + col + " THEN " + refusal("NEW." + col) +
           "END IF; "
           "ELSE PERFORM 1 FROM " +
           rasters + " WHERE raster_id = NEW." + col +
           " FOR UPDATE; "
           "IF NOT FOUND OR (SELECT count(*) FROM " +
           n.business + " WHERE " + col + " = NEW." + col + ") > 1 THEN " + refusal("NEW." + col) +
           "END IF; END IF; "
           "RETURN NULL; END $zyl$";
}

int drop_trigger_objects(DB_CONTEXT* ctx, const VX_RASCOLINFO& c, const Names& n)
{
    const std::string owner = c.owner;
    const std::string statements[] = {
        "DROP TRIGGER IF EXISTS " + trigger_name(c.rastercolumn_id, "_i") + " ON " + n.business,
        "DROP TRIGGER IF EXISTS " + trigger_name(c.rastercolumn_id) + " ON " + n.business,
        "DROP FUNCTION IF EXISTS " + owner + "." + trigger_name(c.rastercolumn_id, "_i") + "()",
        "DROP FUNCTION IF EXISTS " + owner + "." + trigger_name(c.rastercolumn_id) + "()",
        "DROP INDEX IF EXISTS " + owner + "." + index_name(c),
    };
    for (const std::string& s : statements) {
        int32_t native = 0;
        const int rc = run(ctx, s, &native);
        /* a dropped business table took its triggers along */
        if (rc != 0 && native != DB_ORA_TABLE_NOT_FOUND) {
            db_debug("DB_rastercolumn_drop_user_trigger Exececute Error (%d).\n", native);
            return rc;
        }
    }
    return 0;
}

int create_trigger(DB_CONTEXT* ctx, const VX_RASCOLINFO& c)
{
    Names n;
    int rc = names_of(ctx, c, &n);
    if (rc != 0)
        return rc;
    const std::string statements[] = {
        "CREATE INDEX IF NOT EXISTS " + index_name(c) + " ON " + n.business + " (" + n.column + ")",
        insert_function(c, n),
        change_function(c, n),
        "DROP TRIGGER IF EXISTS " + trigger_name(c.rastercolumn_id, "_i") + " ON " + n.business,
        "CREATE TRIGGER " + trigger_name(c.rastercolumn_id, "_i") + " AFTER INSERT ON " +
            n.business + " REFERENCING NEW TABLE AS inserted FOR EACH STATEMENT EXECUTE FUNCTION " +
            c.owner + "." + trigger_name(c.rastercolumn_id, "_i") + "()",
        "DROP TRIGGER IF EXISTS " + trigger_name(c.rastercolumn_id) + " ON " + n.business,
        "CREATE TRIGGER " + trigger_name(c.rastercolumn_id) + " AFTER DELETE OR UPDATE OF " +
            n.column + " ON " + n.business + " FOR EACH ROW EXECUTE FUNCTION " + c.owner + "." +
            trigger_name(c.rastercolumn_id) + "()",
    };
    for (const std::string& s : statements)
        if ((rc = run(ctx, s)) != 0) {
            db_debug("SQL Stmt: <%s>\n", s.c_str());
            return rc;
        }
    return 0;
}

/* ---- the tables ---- */

/* A DBTUNE storage clause written for its place by the shared grammar (a blank first; empty
 * without one): a key's tablespace becomes USING INDEX TABLESPACE, and a text that is no
 * stored clause sets *rc to -66 (the first failure kept), so nothing else reaches the SQL. */
std::string built(const char* stored, DbClausePosition position, int* rc)
{
    std::string out;
    if (db_storage_clause_suffix(true, stored, position, &out) != 0 && *rc == 0)
        *rc = VX_INVALID_PARAM_VALUE;
    return out;
}

std::string bare(const std::string& qualified)
{
    return qualified.substr(qualified.rfind('.') + 1);
}

/* The four CREATE TABLEs into *out: 0, or -66 for a clause of the keyword that is none. */
int create_statements(const Names& n, const DB_RASTER_STORAGE_CONFIG& k,
                      std::array<std::string, 4>* out)
{
    int rc = 0;
    const auto using_index = [&rc](const char* s) { return built(s, DB_CLAUSE_CONSTRAINT, &rc); };
    const auto storage = [&rc](const char* s) { return built(s, DB_CLAUSE_TABLE, &rc); };
    const std::string& ras = n.tables[kDbRasterTable];
    const std::string& bnd = n.tables[kDbBandTable];
    const std::string& aux = n.tables[kDbAuxTable];
    const std::string& blk = n.tables[kDbBlockTable];
    *out = {
        "CREATE TABLE " + ras +
            " (raster_id integer NOT NULL, raster_flags integer NULL, description varchar(65) "
            "NULL, CONSTRAINT " +
            bare(ras) + "_uk UNIQUE (raster_id)" + using_index(k.ras_index_id) + ")" +
            storage(k.ras_storage),
        "CREATE TABLE " + bnd +
            " (rasterband_id integer NOT NULL, sequence_nbr integer NOT NULL, raster_id integer "
            "NOT NULL, name varchar(65) NULL, band_flags integer NOT NULL, band_width integer NOT "
            "NULL, band_height integer NOT NULL, band_types integer NOT NULL, block_width integer "
            "NOT NULL, block_height integer NOT NULL, block_origin_x double precision NOT NULL, "
            "block_origin_y double precision NOT NULL, eminx double precision NOT NULL, eminy "
            "double precision NOT NULL, emaxx double precision NOT NULL, emaxy double precision "
            "NOT NULL, cdate integer NOT NULL, mdate integer NOT NULL, CONSTRAINT " +
            bare(bnd) + "_uk1 UNIQUE (rasterband_id)" + using_index(k.bnd_index_id) +
            ", CONSTRAINT " + bare(bnd) + "_uk2 UNIQUE (raster_id, sequence_nbr)" +
            using_index(k.bnd_index_composite) + ")" + storage(k.bnd_storage),
        "CREATE TABLE " + aux +
            " (rasterband_id integer NOT NULL, type integer NOT NULL, object bytea NOT NULL, "
            "CONSTRAINT " +
            bare(aux) + "_uk UNIQUE (rasterband_id, type)" + using_index(k.aux_index_composite) +
            ")" + storage(k.aux_storage),
        "CREATE TABLE " + blk +
            " (rasterband_id integer NOT NULL, rrd_factor integer NOT NULL, row_nbr integer NOT "
            "NULL, col_nbr integer NOT NULL, block_data bytea NOT NULL)" +
            storage(k.blk_storage),
    };
    return rc;
}

int create_block_index(DB_CONTEXT* ctx, const VX_RASCOLINFO& c, const Names& n,
                       const DB_RASTER_STORAGE_CONFIG& k)
{
    char index[DB_NAME_TEXT_SIZE];
    db_raster_block_index_name(c.rastercolumn_id, index);
    int32_t native = 0;
    int rc = 0;
    const std::string clause = built(k.blk_index_composite, DB_CLAUSE_INDEX, &rc);
    if (rc != 0)
        return rc;
    rc = run(ctx,
             std::string("CREATE UNIQUE INDEX ") + index + " ON " + n.tables[kDbBlockTable] +
                 " (rasterband_id, rrd_factor, row_nbr, col_nbr)" + clause,
             &native);
    if (rc != 0)
        db_debug("S_create_block_table_index Error(%d).\n", native);
    return rc;
}

int drop_block_index(DB_CONTEXT* ctx, const VX_RASCOLINFO& c)
{
    char index[DB_NAME_TEXT_SIZE];
    db_raster_block_index_name(c.rastercolumn_id, index);
    int32_t native = 0;
    const int rc = run(ctx, std::string("DROP INDEX ") + c.owner + "." + index, &native);
    if (rc != 0)
        db_debug("S_drop_block_table_index Error(%d).\n", native);
    return rc;
}

/* Drops the first count tables, keeping the connection's error record. */
void drop_created(DB_CONTEXT* ctx, const Names& n, size_t count)
{
    const VX_ERROR kept = ctx->error;
    for (size_t t = 0; t < count; ++t)
        DB_table_drop(ctx, n.tables[t].c_str());
    ctx->error = kept;
}

/* LOCK TABLE of the four tables, NOWAIT: -225 when another session holds one; a missing table
 * (942) passes, so that the drop or truncation that follows passes over it. */
int lock_tables(DB_CONTEXT* ctx, const Names& n)
{
    int32_t native = 0;
    const int rc = run(ctx,
                       "LOCK TABLE " + n.tables[kDbRasterTable] + ", " + n.tables[kDbBandTable] +
                           ", " + n.tables[kDbBlockTable] + ", " + n.tables[kDbAuxTable] +
                           " IN EXCLUSIVE MODE NOWAIT",
                       &native);
    if (rc == 0 || native == DB_ORA_TABLE_NOT_FOUND) {
        db_ctx_clear_error(ctx);
        return 0;
    }
    if (native == DB_ORA_RESOURCE_BUSY)
        return VX_RASTER_COLUMN_IN_USE;
    db_debug("S_lock_raster_tables Error (%d).\n", native);
    return rc;
}

/* Runs op on each of the four tables; -37 passes, the first other failure is kept. */
template <class Op> int each_table(const Names& n, Op op)
{
    int first = 0;
    for (const DbRasterTable t : {kDbRasterTable, kDbBandTable, kDbAuxTable, kDbBlockTable}) {
        const int rc = op(n.tables[t]);
        if (rc != 0 && rc != VX_TABLE_NOT_FOUND && first == 0)
            first = rc;
    }
    return first;
}

int set_null(DB_CONTEXT* ctx, const VX_RASCOLINFO& c, const REGISTRATION* reg)
{
    Names n;
    int rc = names_of(ctx, c, &n);
    if (rc != 0)
        return rc;
    std::vector<std::string> tables = {n.business};
    if (multiversioned(reg))
        tables.push_back(adds_table(c, *reg));
    for (const std::string& t : tables) {
        int32_t native = 0;
        if ((rc = run(ctx, "UPDATE " + t + " SET " + n.column + " = NULL", &native)) != 0) {
            db_debug("DB_rastercolumn_set_null() Error executing SQL (%d).\n", native);
            return native == DB_ORA_PRIVILEGES        ? VX_NO_PERMISSIONS
                   : native == DB_ORA_TABLE_NOT_FOUND ? VX_TABLE_NOT_FOUND
                                                      : VX_DBMS_ERROR;
        }
    }
    return 0;
}

int commit(DB_CONTEXT* ctx)
{
    return db_commit(ctx) == 0 ? 0 : VX_DBMS_ERROR;
}

/* The four tables emptied, the column set NULL with the triggers dropped, and the triggers
 * made again unless the table is multiversioned or the column in load mode. */
int truncate_tables(DB_CONTEXT* ctx, const VX_RASCOLINFO& c, const REGISTRATION* reg)
{
    Names n;
    int rc = names_of(ctx, c, &n);
    if (rc == 0)
        rc = lock_tables(ctx, n);
    if (rc == 0)
        rc = each_table(n, [&](const std::string& t) { return DB_table_truncate(ctx, t.c_str()); });
    const bool mv = multiversioned(reg);
    if (rc == 0 && !mv)
        rc = drop_trigger_objects(ctx, c, n);
    if (rc == 0)
        rc = set_null(ctx, c, reg);
    if (rc != 0 || mv || (c.rastercolumn_mask & kLoadOnly) != 0)
        return rc;
    if ((rc = db_raster_step_point("truncate", 1)) != 0)
        return rc;
    return create_trigger(ctx, c);
}

/* Triggers switched, then the block index dropped (enter) or built again (leave). */
int switch_load_mode(DB_CONTEXT* ctx, const VX_RASCOLINFO& c, const REGISTRATION* reg,
                     bool enter)
{
    Names n;
    int rc = names_of(ctx, c, &n);
    if (rc != 0)
        return rc;
    if (!multiversioned(reg) &&
        (rc = enter ? db_disable_user_trigger(ctx, kTriggerPrefix, c.rastercolumn_id)
                    : db_enable_user_trigger(ctx, kTriggerPrefix, c.rastercolumn_id)) != 0)
        return rc;
    if (enter)
        return drop_block_index(ctx, c);
    DB_RASTER_STORAGE_CONFIG config;
    if ((rc = db_read_raster_config_keyword(ctx, &config, c.config_keyword)) != 0 ||
        (rc = db_raster_step_point("leave_load_mode", 1)) != 0)
        return rc;
    return create_block_index(ctx, c, n, config);
}

/* The raster, band and block views of raster column id (the auxiliary objects stay out of
 * reach of a view). */
std::array<std::string, 3> view_names(DB_CONTEXT* ctx, int32_t id)
{
    char ras[DB_NAME_TEXT_SIZE], bnd[DB_NAME_TEXT_SIZE], blk[DB_NAME_TEXT_SIZE];
    db_raster_table_name(ctx, nullptr, id, ras);
    db_rasterband_table_name(ctx, nullptr, id, bnd);
    db_raster_block_table_name(ctx, nullptr, id, blk);
    return {ras, bnd, blk};
}

int check_all(DB_CONTEXT* ctx, const std::array<std::string, 3>& names)
{
    for (const std::string& name : names)
        if (DB_check_identifier(ctx, name.c_str()) != 0)
            return VX_INVALID_IDENTIFIER;
    return 0;
}

} // namespace

ZYL_BEGIN_DECLS

int DB_rastercolumn_verify_table(DB_CONTEXT* ctx, VX_RASCOLINFO* column)
{
    if (ctx == nullptr || column == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        char user[DB_CTX_NAME_SIZE] = "";
        int rc = DB_instance_get_current_user(ctx, user);
        if (rc != 0)
            return rc;
        char owner[32], table[160], col[32];
        std::snprintf(owner, sizeof owner, "%s", column->owner);
        db_upper_name(ctx, owner, sizeof owner);
        if (owner[0] == '\0') {
            if (std::strlen(user) >= sizeof column->owner)
                return VX_INVALID_IDENTIFIER; /* no owner name of the record can hold it */
            std::memcpy(column->owner, user, std::strlen(user) + 1);
        } else if (std::strcmp(owner, user) != 0)
            return VX_NOT_TABLE_OWNER;
        std::snprintf(table, sizeof table, "%s", column->table_name);
        std::snprintf(col, sizeof col, "%s", column->raster_column);
        db_upper_name(ctx, table, sizeof table);
        db_upper_name(ctx, col, sizeof col);
        if (std::strcmp(table, col) == 0)
            return VX_RASTER_COLUMN_HAS_VALUES;
        Names n;
        if ((rc = names_of(ctx, *column, &n)) != 0)
            return rc;
        int32_t kind = 0;
        rc =
            select_int(ctx,
                       "SELECT CASE WHEN to_regclass('" + n.business +
                           "') IS NULL THEN 1 "
                           "WHEN a.attname IS NULL THEN 0 WHEN a.atttypid <> 'integer'::regtype "
                           "THEN 2 WHEN a.attnotnull THEN 3 ELSE 0 END FROM (SELECT 1) o LEFT JOIN "
                           "pg_catalog.pg_attribute a ON a.attrelid = to_regclass('" +
                           n.business + "') AND a.attname = lower('" + n.column +
                           "') AND a.attnum > 0 AND NOT a.attisdropped",
                       &kind);
        if (rc != 0)
            return rc;
        static const int kResults[] = {0, VX_TABLE_NOT_FOUND, VX_WRONG_COLUMN_TYPE,
                                       VX_NOT_NULL_COLUMN};
        return kResults[kind];
    });
}

int DB_rastercolumn_alter_user_table(DB_CONTEXT* ctx, const VX_RASCOLINFO* column,
                                     const REGISTRATION* reg)
{
    if (ctx == nullptr || column == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        Names n;
        int rc = names_of(ctx, *column, &n);
        if (rc != 0)
            return rc;
        const bool mv = multiversioned(reg);
        const std::string adds = mv ? adds_table(*column, *reg) : "";
        const std::string& col = n.column;
        int32_t count = 0;
        rc =
            select_int(ctx,
                       mv ? "SELECT COUNT(*) FROM (SELECT " + col + " FROM " + adds + " WHERE " +
                                col + " IS NOT NULL UNION SELECT " + col + " FROM " + n.business +
                                " WHERE " + col + " IS NOT NULL) v"
                          : "SELECT COUNT(*) FROM " + n.business + " WHERE " + col + " IS NOT NULL",
                       &count);
        if (rc != 0 && rc != VX_COLUMN_NOT_FOUND)
            return rc;
        if (rc == 0 && count > 0)
            return VX_RASTER_COLUMN_HAS_VALUES;
        db_ctx_clear_error(ctx);
        std::vector<std::string> tables = {n.business};
        if (mv)
            tables.push_back(adds);
        for (const std::string& t : tables) {
            int32_t native = 0;
            rc = run(ctx, "ALTER TABLE " + t + " ADD " + col + " INTEGER DEFAULT NULL", &native);
            if (rc != 0 && native != DB_ORA_DUPLICATE_COLUMN) {
                db_debug("DB_rastercolumn_alter_spatial_table() Error executing SQL (%d).\n",
                         native);
                return native == DB_ORA_TABLE_NOT_FOUND ? VX_NO_PERMISSIONS : VX_DBMS_ERROR;
            }
        }
        db_ctx_clear_error(ctx);
        if (mv)
            return 0;
        if ((rc = create_trigger(ctx, *column)) != 0)
            db_debug("DB_rastercolumn_alter_user_table() Error creating trigger (%d).\n", rc);
        return rc;
    });
}

int DB_rastercolumn_create_user_trigger(DB_CONTEXT* ctx, const VX_RASCOLINFO* column)
{
    if (ctx == nullptr || column == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&] { return create_trigger(ctx, *column); });
}

int DB_rastercolumn_drop_user_trigger(DB_CONTEXT* ctx, int32_t id)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        VX_RASCOLINFO column;
        Names n;
        int rc = read_definition(ctx, id, &column, &n);
        if (rc == VX_RASTER_COLUMN_NOT_FOUND)
            return 0; /* no definition: no business table to have the trigger */
        return rc != 0 ? rc : drop_trigger_objects(ctx, column, n);
    });
}

int DB_rastercolumn_create_tables(DB_CONTEXT* ctx, int32_t id, const char* business)
{
    if (ctx == nullptr || business == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        VX_RASCOLINFO column;
        Names n;
        int rc = read_definition(ctx, id, &column, &n);
        if (rc == 0 && DB_check_identifier(ctx, business) != 0)
            rc = VX_INVALID_IDENTIFIER;
        if (rc != 0)
            return rc;
        DB_RASTER_STORAGE_CONFIG config;
        if ((rc = db_read_raster_config_keyword(ctx, &config, column.config_keyword)) != 0)
            return rc;
        std::array<std::string, 4> statements;
        if ((rc = create_statements(n, config, &statements)) != 0)
            return rc;
        for (size_t t = 0; t < statements.size(); ++t) {
            int32_t native = 0;
            if ((rc = run(ctx, statements[t], &native)) != 0) {
                db_debug("S_create_raster_tables Error(%d).\n", native);
                drop_created(ctx, n, t);
                return rc;
            }
        }
        int32_t native = 0;
        if ((rc = run(ctx, db_block_storage_statement(n.tables[kDbBlockTable]), &native)) != 0) {
            db_debug("S_create_raster_tables Error(%d).\n", native);
            drop_created(ctx, n, 4);
            return rc;
        }
        if ((column.rastercolumn_mask & kLoadOnly) == 0 &&
            (rc = create_block_index(ctx, column, n, config)) != 0) {
            db_debug("S_create_raster_tables Error(%d).\n", ctx->error.ext_error);
            drop_created(ctx, n, 4);
            return rc;
        }
        for (const DbRasterTable t : {kDbRasterTable, kDbBandTable, kDbBlockTable, kDbAuxTable})
            if ((rc = db_table_copy_grants(ctx, business, n.tables[t].c_str(), 1)) != 0) {
                db_debug("S_create_raster_tables Error(%d), unable to duplicate %s's grants.\n", rc,
                         business);
                drop_created(ctx, n, 4);
                return rc;
            }
        return 0;
    });
}

int DB_rastercolumn_drop_tables(DB_CONTEXT* ctx, int32_t id)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        VX_RASCOLINFO column;
        Names n;
        int rc = read_definition(ctx, id, &column, &n);
        if (rc == 0)
            rc = lock_tables(ctx, n);
        if (rc != 0)
            return rc;
        return each_table(n, [&](const std::string& t) { return DB_table_drop(ctx, t.c_str()); });
    });
}

int DB_rastercolumn_truncate_tables(DB_CONTEXT* ctx, const VX_RASCOLINFO* column,
                                    const REGISTRATION* reg)
{
    if (ctx == nullptr || column == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        return db_raster_step(ctx, [&]() { return truncate_tables(ctx, *column, reg); });
    });
}

int DB_rastercolumn_set_null(DB_CONTEXT* ctx, const VX_RASCOLINFO* column, const REGISTRATION* reg)
{
    if (ctx == nullptr || column == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        const int rc = set_null(ctx, *column, reg);
        return rc != 0 ? rc : commit(ctx);
    });
}

int DB_rastercolumn_set_load_mode(DB_CONTEXT* ctx, const VX_RASCOLINFO* column,
                                  const REGISTRATION* reg, int32_t enter)
{
    if (ctx == nullptr || column == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        return db_raster_step(ctx,
                              [&]() { return switch_load_mode(ctx, *column, reg, enter != 0); });
    });
}

int DB_rastercolumn_create_views(DB_CONTEXT* ctx, int32_t id, const char* view, int32_t base)
{
    if (ctx == nullptr || view == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        const std::array<std::string, 3> views = view_names(ctx, id);
        const std::array<std::string, 3> bases = view_names(ctx, base);
        if (check_all(ctx, views) != 0 || check_all(ctx, bases) != 0 ||
            DB_check_identifier(ctx, view) != 0)
            return VX_INVALID_IDENTIFIER;
        auto drop_made = [&](size_t count) {
            const VX_ERROR kept = ctx->error;
            for (size_t v = 0; v < count; ++v)
                DB_view_drop(ctx, views[v].c_str());
            ctx->error = kept;
        };
        for (size_t v = 0; v < views.size(); ++v) {
            int32_t native = 0;
            if (const int rc =
                    run(ctx, "CREATE VIEW " + views[v] + " AS SELECT * FROM " + bases[v], &native);
                rc != 0) {
                db_debug("DB_rastercolumn_create_views Error(%d).\n", native);
                drop_made(v);
                return rc;
            }
        }
        for (const std::string& v : views)
            if (const int rc = db_table_copy_grants(ctx, view, v.c_str(), 1); rc != 0) {
                db_debug("DB_rastercolumn_create_views Error(%d), unable to duplicate %s's "
                         "grants.\n",
                         rc, view);
                drop_made(views.size());
                return rc;
            }
        return 0;
    });
}

int DB_rastercolumn_drop_views(DB_CONTEXT* ctx, int32_t id)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        const std::array<std::string, 3> views = view_names(ctx, id);
        if (check_all(ctx, views) != 0)
            return VX_INVALID_IDENTIFIER;
        int first = 0;
        for (const std::string& v : views) {
            const int rc = DB_view_drop(ctx, v.c_str());
            if (rc != 0 && rc != VX_VIEW_NOT_FOUND && first == 0)
                first = rc;
        }
        return first;
    });
}

ZYL_END_DECLS
