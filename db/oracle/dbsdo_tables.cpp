/*
 * db/oracle/dbsdo_tables.cpp
 *    The DDL of normalized layers: the four tables of a new layer and of a session's query
 *    windows, their drops, their indexes dropped and made again around load-only mode, the test
 *    whether a table carries the four tables, and a reference fitted to their coordinates (see
 *    dbsdo.h).
 *
 * NOTES
 *    The expected counts of a new layer choose a size tier only: PostgreSQL has no extent
 *    storage, so the DBTUNE clauses of the keyword follow the statements whatever the counts
 *    are, as for the other kinds' tables.
 */
#include "db/oracle/dbsdo.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "db/common/dbident.h"
#include "db/common/dblayer_config_clause.h"
#include "db/interface/dbget_layer.h"
#include "db/interface/dbgetid.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dbtable_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_config.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "db/oracle/dbstream.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

// Creates, drops and probes the four tables behind a normalized layer, and fits a layer's
// reference to the coordinates they hold. Entry points first turn an owner and table, a layer or a
// layer id into one set of names, and the statement builders paste those checked names into SQL.
// DDL goes through one helper that logs failures, and rows with values go through another that
// binds them. Creating a layer checks its parameters before the first statement, then makes the
// geometry, layer, dimension and index tables in turn, stopping at the first failure. The
// temporary flag in the names switches the same builders to statements that tolerate an object
// already there.
constexpr int32_t kDefaultOrdcnt = 16;
constexpr int32_t kDefaultLevel = 2;
// Ordinates per row of a query window, so 125 pairs. Windows are made without Z and measures,
// which gives their geometry table 4 + 250 = 254 columns.
constexpr int32_t kWindowOrdcnt = 250;
/* PostgreSQL's 1600 columns a table: 4 key columns and at most 4 a pair */
constexpr int32_t kOrdcntMax = 798;
constexpr const char* kDimMissing =
    "Dimension parameters for NORMALIZED DIM. table is not found in the dbtune table";

/* A bound value of a row statement. */
struct BoundValue {
    // The placeholder as it stands in the statement, colon included. The kind below tells which
    // one of i, d and s is bound; the other two keep their defaults.
    const char* name;
    enum { kInt, kDouble, kText } kind;
    int32_t i = 0;
    double d = 0;
    std::string s;
};

BoundValue int_value(const char* name, int32_t v) { return {name, BoundValue::kInt, v, 0, {}}; }
BoundValue double_value(const char* name, double v) { return {name, BoundValue::kDouble, 0, v, {}}; }
BoundValue text_value(const char* name, std::string v)
{
    return {name, BoundValue::kText, 0, 0, std::move(v)};
}

/* One row statement with its values bound; a failure is recorded in the connection. */
int run_bound(DB_CONTEXT* ctx, const std::string& sql, std::vector<BoundValue>& values)
{
    // One bind slot for each value and no result column, since the statements run here return no
    // rows.
    ScopedSda q(ctx, static_cast<int32_t>(values.size()), 0);
    int rc = db_sda_prepare_stmt(q.get(), sql.c_str());
    // By reference, because the bind is given the address of the field inside the vector. The
    // vector must therefore not be resized or destroyed before the execute below; a copied loop
    // variable would be gone by then.
    for (BoundValue& v : values) {
        if (rc != 0)
            break;
        // The text length counts the terminating NUL, so "TRUE" is bound with length 5.
        if (v.kind == BoundValue::kInt)
            rc = db_sda_bind_by_name(q.get(), v.name, &v.i, sizeof v.i, DB_ORA_INTEGER, nullptr,
                                     nullptr);
        else if (v.kind == BoundValue::kDouble)
            rc = db_sda_bind_by_name(q.get(), v.name, &v.d, sizeof v.d, DB_ORA_FLOAT, nullptr,
                                     nullptr);
        else
            rc = db_sda_bind_by_name(q.get(), v.name, v.s.data(),
                                     static_cast<int32_t>(v.s.size() + 1), DB_ORA_STRING,
                                     nullptr, nullptr);
    }
    if (rc == 0)
        rc = db_sda_execute_stmt(q.get(), 1, DB_EXEC_DEFAULT);
    if (rc != 0) {
        // The database's error is taken from the statement while q still exists; it is released
        // when this function returns.
        db_ctx_set_dbms_error(ctx, db_sda_oci_error(q.get()));
        // Negative codes pass through unchanged, and a positive code from the statement calls is
        // folded into VX_DBMS_ERROR, so a failure here is a negative code or VX_DBMS_ERROR.
        return rc < 0 ? rc : VX_DBMS_ERROR;
    }
    return 0;
}

/* One DDL statement; a failure prints what failed and the statement. */
int run_ddl(DB_CONTEXT* ctx, const std::string& sql, const char* failure, const std::string& what)
{
    const int rc = db_execute_immediate(ctx, sql.c_str(), 0, DB_EXEC_SEGMENT);
    if (rc != 0) {
        // The failure text is a format that must take a string and then an integer, in that order.
        // A new caller with other placeholders would break this call.
        db_debug(failure, what.c_str(), ctx->error.ext_error);
        db_debug("SQL:\n%s\n\n", sql.c_str());
    }
    return rc;
}

/* " <clause>" of a DBTUNE parameter when the keyword's record was read. */
int clause_of(const DB_LAYER_STORAGE_CONFIG* config, const char* stored, DbClausePosition position,
              std::string* out)
{
    // A null config, as query windows pass, or a score of 0 counts as no record read. Callers pass
    // an empty text along with a null config, so the pointer is not followed before this test.
    return db_storage_clause_suffix(config != nullptr && config->score > 0, stored, position, out);
}

// IF NOT EXISTS lets a session ask for the same window twice. The table found is then kept with
// its rows, which is why the layer and dimension steps delete before they insert. A permanent
// table has no such clause, so an existing one makes the statement fail.
std::string create_table(const DbSdoTables& t, const std::string& table)
{
    return std::string(t.temporary ? "CREATE TEMPORARY TABLE IF NOT EXISTS " : "CREATE TABLE ") +
           table;
}

// Ends at the table name: the caller adds the column list and the storage clause. The index name
// carries no schema, because PostgreSQL puts an index in the schema of its table and takes no
// schema in CREATE INDEX.
std::string create_index(const DbSdoTables& t, const std::string& index, const std::string& table)
{
    return std::string(t.temporary ? "CREATE INDEX IF NOT EXISTS " : "CREATE INDEX ") + index +
           " ON " + table;
}

// The ordinate count covers x and y only, and Z and measure columns come on top. With 16 there are
// 8 pairs and 4 + 16 = 20 columns, or 28 with Z as well. An odd count loses its last ordinate: 17
// also gives 8 pairs.
std::string sdogeom_columns(int32_t ordcnt, uint32_t eflags)
{
    std::string cols =
        " (sdo_gid int4 NOT NULL, sdo_eseq int4 NOT NULL, sdo_etype int4 NOT NULL, "
        "sdo_seq int4 NOT NULL";
    // Pairs are numbered from 1 in the column names, while the row reader counts them from 0. The
    // NULL default matters to that reader, which takes the first NULL pair as the end of a row's
    // points.
    for (int32_t k = 1; k <= ordcnt / 2; ++k) {
        const std::string n = std::to_string(k);
        cols += ", sdo_x" + n + " float8 DEFAULT NULL, sdo_y" + n + " float8 DEFAULT NULL";
        if ((eflags & VX_EFLAG_3D) != 0)
            cols += ", z_" + n + " float8 DEFAULT NULL";
        if ((eflags & VX_EFLAG_MEASURED) != 0)
            cols += ", m_" + n + " float8 DEFAULT NULL";
    }
    return cols + ")";
}

int geom_index(DB_CONTEXT* ctx, const DbSdoTables& t, const DB_LAYER_STORAGE_CONFIG* config,
               const char* failure)
{
    // The clause is resolved before any SQL runs, so a storage text that is refused leaves no
    // index behind.
    std::string fid_clause;
    int rc = clause_of(config, config != nullptr ? config->f_index_fid : "", DB_CLAUSE_INDEX,
                       &fid_clause);
    if (rc != 0)
        return rc;
    // The key starts with feature, element and row number, the order in which a feature's rows
    // have to be assembled.
    return run_ddl(ctx,
                   create_index(t, t.geom_index, t.geom) + " (sdo_gid, sdo_eseq, sdo_seq, sdo_etype)" +
                       fid_clause,
                   failure, t.geom);
}

int index_indexes(DB_CONTEXT* ctx, const DbSdoTables& t, const DB_LAYER_STORAGE_CONFIG* config,
                  const char* failure)
{
    // Both clauses are resolved before the first CREATE INDEX, so a bad second clause cannot leave
    // one index made without the other.
    std::string all_clause, fid_clause;
    int rc = clause_of(config, config != nullptr ? config->s_index_all : "", DB_CLAUSE_INDEX,
                       &all_clause);
    if (rc == 0)
        rc = clause_of(config, config != nullptr ? config->s_index_sp_fid : "", DB_CLAUSE_INDEX,
                       &fid_clause);
    if (rc == 0)
        rc = run_ddl(ctx, create_index(t, t.gidx, t.index) + " (sdo_code, sdo_gid)" + all_clause,
                     failure, t.index);
    // The index above leads with the tile code and serves finding features by tile; this one leads
    // with the feature id and serves finding the tiles of a feature.
    if (rc == 0)
        rc = run_ddl(ctx, create_index(t, t.codex, t.index) + " (sdo_gid)" + fid_clause, failure,
                     t.index);
    return rc;
}

/* The names of a table text: "owner.table" or "table" (the user's). */
int tables_of_text(DB_CONTEXT* ctx, const char* text, DbSdoTables* out)
{
    if (text == nullptr)
        return VX_INVALID_POINTER;
    char owner[DB_NAME_TEXT_SIZE] = "", table[DB_NAME_TEXT_SIZE] = "";
    // A text without an owner takes the connected user's name, so the names built from it are
    // schema-qualified either way.
    const int rc =
        db_table_parse_name_with_default(ctx, text, ctx->user_name, nullptr, owner, table);
    if (rc != 0)
        return rc;
    return db_sdo_tables_named(ctx, owner, table, false, out);
}

/* The names of a cached layer's tables, else of the table text. */
int tables_of_id_or_text(DB_CONTEXT* ctx, int32_t layer_id, const char* text, DbSdoTables* out)
{
    // An id of 0 or less, a failed lookup and a layer that is not normalized all fall through to
    // the table text. The lookup's code is not returned, so the text has to be usable whenever the
    // layer may not be known.
    LAYER* layer = nullptr;
    if (layer_id > 0 && DB_layer_get_info(ctx, nullptr, layer_id, &layer) == 0 && layer != nullptr &&
        (layer->eflags & VX_EFLAG_STORAGE_NORMALIZED) != 0)
        return db_sdo_tables_of_layer(ctx, layer, out);
    return tables_of_text(ctx, text, out);
}

int drop_table(DB_CONTEXT* ctx, const std::string& table)
{
    return DB_table_drop(ctx, table.c_str());
}

int drop_index(DB_CONTEXT* ctx, const DbSdoTables& t, const std::string& index, const char* failure)
{
    // Unlike CREATE INDEX, DROP INDEX needs the schema here, or the search path would decide which
    // index is meant. IF EXISTS makes a second drop succeed.
    const std::string sql = "DROP INDEX IF EXISTS " + t.index_schema + index;
    const int rc = db_execute_immediate(ctx, sql.c_str(), 0, DB_EXEC_SEGMENT);
    if (rc == 0)
        return 0;
    db_debug(failure, ctx->error.ext_error);
    // Every failure becomes -1; the database's own code stays in the connection's error and in the
    // debug log. The format passed in takes a single integer, unlike the one for run_ddl.
    return -1;
}

/* The four tables made in order; the caller's transaction takes them or none. */
int create_four(DB_CONTEXT* ctx, const DbSdoTables& t, const DbSdoLayerSpec& spec, uint32_t eflags,
                const DB_LAYER_STORAGE_CONFIG* config, int32_t no_index)
{
    // Each later step runs only while rc is 0, and the first failing code is returned. Nothing is
    // dropped here after a failure: undoing the tables already made is left to the transaction
    // around the call.
    int rc = S_create_sdogeom_table(ctx, t, spec.ordcnt, eflags, config, no_index);
    if (rc == 0)
        rc = S_create_sdolayer_table(ctx, t, spec.ordcnt, spec.level, spec.verify);
    if (rc == 0)
        rc = S_create_sdodim_table(ctx, t, spec);
    if (rc == 0)
        rc = S_create_sdoindex_table(ctx, t, config, no_index);
    return rc;
}

} // namespace

// Builds every table and index name from one owner and table. Owner GIS with table Roads gives
// gis.roads_sdolayer for a table and roads_geom_ for an index. A null or empty owner gives names
// without a schema, as temporary tables need. The output is cleared first, so after a refused name
// it holds no names.
int db_sdo_tables_named(DB_CONTEXT* ctx, const char* owner, const char* table, bool temporary,
                        DbSdoTables* out)
{
    if (ctx == nullptr || table == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        *out = DbSdoTables{};
        // Lower case matches what PostgreSQL does with unquoted names, which is how these are
        // written into the statements, and it lets the catalogue be compared by plain equality.
        const std::string o = owner != nullptr ? db_ascii_lower(owner) : "";
        const std::string t = db_ascii_lower(table);
        // Names cannot be bound as values and are pasted into the SQL text, so owner and table
        // must each pass as an identifier before anything is built from them.
        if ((!o.empty() && DB_check_identifier(ctx, o.c_str()) != 0) || t.empty() ||
            DB_check_identifier(ctx, t.c_str()) != 0)
            return VX_INVALID_IDENTIFIER;
        /* each derived name must still be one identifier: PostgreSQL would cut a longer one */
        for (const char* suffix : {"_sdolayer", "_sdoindex", "_codex_"})
            if (DB_check_identifier(ctx, (t + suffix).c_str()) != 0)
                return VX_INVALID_IDENTIFIER;
        // The suffixes tested above are the longest ones for tables and for indexes, so the
        // shorter ones fit when they do. With PostgreSQL's usual limit of 63 bytes, a 54-byte
        // table name plus the 9 of _sdolayer just fits.
        const std::string prefix = o.empty() ? "" : o + ".";
        out->layer = prefix + t + "_sdolayer";
        out->dim = prefix + t + "_sdodim";
        out->geom = prefix + t + "_sdogeom";
        out->index = prefix + t + "_sdoindex";
        // Index names stay bare for CREATE INDEX; the schema is kept apart in index_schema, with
        // its dot, for DROP INDEX.
        out->geom_index = t + "_geom_";
        out->gidx = t + "_gidx_";
        out->codex = t + "_codex_";
        out->index_schema = prefix;
        out->temporary = temporary;
        return 0;
    });
}

int db_sdo_tables_of_layer(DB_CONTEXT* ctx, const LAYER* layer, DbSdoTables* out)
{
    if (ctx == nullptr || layer == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    return db_layer_with_names(ctx, layer, [&](const DbLayerNames& n) -> int {
        // A layer stored in another way is refused here, so a create or drop given such a layer
        // cannot go on to name tables for it.
        if (n.kind != DB_STORAGE_NORMALIZED)
            return VX_INVALID_STORAGE_TYPE;
        return db_sdo_tables_named(ctx, n.owner.c_str(), n.table.c_str(), false, out);
    });
}

// Turns a DBTUNE record into the checked parameters of a new layer. The output is filled before
// the last checks, so use it only when 0 is returned.
int db_sdo_layer_spec(DB_CONTEXT* ctx, const DB_LAYER_STORAGE_CONFIG* config, DbSdoLayerSpec* out)
{
    if (ctx == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    *out = DbSdoLayerSpec{};
    // A null config, a record that was not found and one whose dimension values did not come
    // through cleanly all end in the same error, because bounds and tolerance have no defaults.
    const bool found = config != nullptr && config->score > 0;
    if (!found || config->dimension_status != 0) {
        db_debug("db_sdo_CreateLayerTables: \n\t\t Error: NORMALIZED DIM. parameters: Not delared "
                 "in DBTUNE FILE.\n");
        ctx->error.zyl_error = VX_NORM_DIM_PARAMS_NOT_FOUND;
        // The copy is limited to the size of the message field; a longer text would be cut and
        // still terminated.
        std::snprintf(ctx->error.err_msg1, sizeof ctx->error.err_msg1, "%s", kDimMissing);
        return VX_NORM_DIM_PARAMS_NOT_FOUND;
    }
    // A negative value means the parameter was not set and takes the default. Zero counts as set:
    // an ordinate count of 0 is kept here and then refused by the range test below.
    out->ordcnt = config->sdo_ordcnt >= 0 ? config->sdo_ordcnt : kDefaultOrdcnt;
    out->level = config->sdo_level >= 0 ? config->sdo_level : kDefaultLevel;
    out->verify = config->sdo_verify >= 1;
    out->xlb = config->dim_x_lower;
    out->xub = config->dim_x_upper;
    out->ylb = config->dim_y_lower;
    out->yub = config->dim_y_upper;
    out->tolerance = config->dim_tolerance;
    // At least one pair is needed. At the top, 798 ordinates are 399 pairs, and with Z and
    // measures that makes 399 * 4 + 4 = 1600 columns, exactly the limit.
    if (out->ordcnt < 2 || out->ordcnt > kOrdcntMax)
        return VX_NORM_DIM_PARAMS_CORRUPT;
    /* a layer the tiler cannot tile is refused before anything is made */
    return db_sdo_tiling_check({out->xlb, out->xub, out->ylb, out->yub, out->level});
}

int S_create_sdogeom_table(DB_CONTEXT* ctx, const DbSdoTables& t, int32_t ordcnt, uint32_t eflags,
                           const DB_LAYER_STORAGE_CONFIG* config, int32_t no_index)
{
    return db_guard([&]() -> int {
        std::string storage;
        int rc = clause_of(config, config != nullptr ? config->f_storage : "", DB_CLAUSE_TABLE,
                           &storage);
        if (rc == 0)
            rc = run_ddl(ctx, create_table(t, t.geom) + sdogeom_columns(ordcnt, eflags) + storage,
                         "S_create_sdogeom_table(%s) Error(%d).\n", t.geom);
        // A nonzero no_index leaves the table bare, for instance for a bulk load;
        // db_sdo_enable_geom_index can make the index afterwards.
        if (rc == 0 && no_index == 0)
            rc = geom_index(ctx, t, config, "Error creating %s index. Error(%d).\n");
        return rc;
    });
}

int S_create_sdolayer_table(DB_CONTEXT* ctx, const DbSdoTables& t, int32_t ordcnt, int32_t level,
                            bool verify)
{
    return db_guard([&]() -> int {
        int rc = run_ddl(ctx,
                         create_table(t, t.layer) +
                             " (sdo_ordcnt int4, sdo_level int4, verify_geometry varchar(20))",
                         "S_create_sdolayer_table(%s) Error(%d).\n", t.layer);
        // A temporary table kept from an earlier window of the session still holds its old row.
        // Without this delete the insert below would leave two rows of parameters.
        if (rc == 0 && t.temporary)
            rc = db_execute_immediate(ctx, ("DELETE FROM " + t.layer).c_str(), 0, DB_EXEC_DEFAULT);
        if (rc != 0)
            return rc;
        // The insert names no columns, so the order of its values must follow the column order of
        // the CREATE TABLE above. The flag is stored as the word TRUE or FALSE, not as a boolean.
        std::vector<BoundValue> values{int_value(":ordcnt", ordcnt), int_value(":level", level),
                                       text_value(":verify", verify ? "TRUE" : "FALSE")};
        return run_bound(ctx, "INSERT INTO " + t.layer + " VALUES (:ordcnt, :level, :verify)",
                         values);
    });
}

int S_create_sdodim_table(DB_CONTEXT* ctx, const DbSdoTables& t, const DbSdoLayerSpec& spec)
{
    return db_guard([&]() -> int {
        int rc = run_ddl(ctx,
                         create_table(t, t.dim) +
                             " (sdo_dimnum int4 NOT NULL, sdo_lb float8 NOT NULL, sdo_ub float8 "
                             "NOT NULL, sdo_tolerance float8 NOT NULL, sdo_dimname varchar(30) "
                             "NOT NULL)",
                         "S_create_sdodim_table(%s) Error(%d).\n", t.dim);
        // Same reason as for the layer table: a reused temporary table would otherwise end up with
        // more than its two dimension rows.
        if (rc == 0 && t.temporary)
            rc = db_execute_immediate(ctx, ("DELETE FROM " + t.dim).c_str(), 0, DB_EXEC_DEFAULT);
        const std::string insert =
            "INSERT INTO " + t.dim + " VALUES (:dimnum, :lb, :ub, :tolerance, :dimname)";
        // One row for each axis, numbered from 1. Both axes get the same tolerance, since the
        // specification carries a single one.
        struct Row {
            int32_t dimnum;
            double lb, ub;
            const char* name;
        } const rows[] = {{1, spec.xlb, spec.xub, "X"}, {2, spec.ylb, spec.yub, "Y"}};
        for (const Row& r : rows) {
            // Also stops the first pass when the CREATE or DELETE above failed, so no insert is
            // tried on a table that may not be there.
            if (rc != 0)
                break;
            std::vector<BoundValue> values{int_value(":dimnum", r.dimnum), double_value(":lb", r.lb),
                                           double_value(":ub", r.ub),
                                           double_value(":tolerance", spec.tolerance),
                                           text_value(":dimname", r.name)};
            rc = run_bound(ctx, insert, values);
        }
        return rc;
    });
}

int S_create_sdoindex_table(DB_CONTEXT* ctx, const DbSdoTables& t,
                            const DB_LAYER_STORAGE_CONFIG* config, int32_t no_index)
{
    return db_guard([&]() -> int {
        std::string storage;
        int rc = clause_of(config, config != nullptr ? config->s_storage : "", DB_CLAUSE_TABLE,
                           &storage);
        // The tile code is binary, and a feature covering several tiles has a row for each, so
        // neither column is unique by itself.
        if (rc == 0)
            rc = run_ddl(ctx, create_table(t, t.index) + " (sdo_gid int4, sdo_code bytea)" + storage,
                         "S_create_sdoindex_table(%s) Error(%d).\n", t.index);
        if (rc == 0 && no_index == 0)
            rc = index_indexes(ctx, t, config, "Error creating %s Error(%d).\n");
        return rc;
    });
}

int db_sdo_CreateLayerTables(DB_CONTEXT* ctx, const LAYER* layer, const char* table,
                             int32_t /*features*/, int32_t /*points*/,
                             const DB_LAYER_STORAGE_CONFIG* config, int32_t no_index)
{
    // The table text is only tested for null; the names come from the layer itself.
    if (ctx == nullptr || layer == nullptr || table == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        DbSdoLayerSpec spec;
        // Parameters and names are settled before the first DDL, so a refused layer has changed
        // nothing in the database.
        int rc = db_sdo_layer_spec(ctx, config, &spec);
        if (rc != 0)
            return rc;
        DbSdoTables t;
        if ((rc = db_sdo_tables_of_layer(ctx, layer, &t)) != 0)
            return rc;
        // Asked before the hold starts, so the answer describes the caller's state;
        // db_layer_end_transaction uses it together with rc to finish the work.
        const bool owned = db_layer_owns_transaction(ctx);
        {
            // The inner braces matter: the hold must be over before db_layer_end_transaction runs,
            // or it would still be in force when the work is to be ended.
            HoldCommits hold(ctx);
            rc = create_four(ctx, t, spec, layer->eflags, config, no_index);
        }
        return db_layer_end_transaction(ctx, owned, rc);
    });
}

int db_sdo_create_window_tables(DB_STREAM* stream, const char* name,
                                DB_LAYER_STORAGE_CONFIG* config)
{
    if (stream == nullptr || stream->context == nullptr || stream->layer == nullptr ||
        name == nullptr || config == nullptr)
        return VX_INVALID_POINTER;
    DB_CONTEXT* ctx = stream->context;
    return db_guard([&]() -> int {
        DB_SDO_TILING tiling{};
        int32_t ordcnt = 0;
        // The window takes the bounds and level of the layer it will be compared with, so both are
        // tiled on the same grid.
        int rc = db_sdo_layer_tiling(ctx, stream->layer, &tiling, &ordcnt);
        if (rc != 0) {
            db_stream_copy_ctx_error(ctx, stream);
            return rc;
        }
        DbSdoTables t;
        // No owner is passed, because PostgreSQL does not accept an ordinary schema on a temporary
        // table.
        if ((rc = db_sdo_tables_named(ctx, nullptr, name, true, &t)) != 0)
            return rc;
        // The layer's bounds are written back into the caller's config, in both the dim_ and the
        // sdo_ fields, so later readers of either set see the same extent. A status of 0 marks the
        // dimensions as present, as db_sdo_layer_spec tests it.
        config->dim_x_lower = config->sdo_lb_1 = tiling.xlb;
        config->dim_x_upper = config->sdo_ub_1 = tiling.xub;
        config->dim_y_lower = config->sdo_lb_2 = tiling.ylb;
        config->dim_y_upper = config->sdo_ub_2 = tiling.yub;
        config->dim_tolerance = stream->sdo_info.dims.tolerance[0];
        config->dimension_status = 0;
        DbSdoLayerSpec spec;
        spec.ordcnt = kWindowOrdcnt;
        spec.level = tiling.level;
        spec.xlb = tiling.xlb;
        spec.xub = tiling.xub;
        spec.ylb = tiling.ylb;
        spec.yub = tiling.yub;
        spec.tolerance = config->dim_tolerance;
        {
            /* temporary tables are the session's: nothing here commits the caller's work */
            HoldCommits hold(ctx);
            // Flags of 0 leave out Z and measure columns, the null config leaves out storage
            // clauses, and the last 0 has the indexes made at once.
            rc = create_four(ctx, t, spec, 0, nullptr, 0);
        }
        if (rc != 0)
            db_stream_copy_ctx_error(ctx, stream);
        return rc;
    });
}

int db_sdo_drop_layer_table(DB_CONTEXT* ctx, int32_t layer_id, const char* table)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        DbSdoTables t;
        const int rc = tables_of_id_or_text(ctx, layer_id, table, &t);
        return rc != 0 ? rc : drop_table(ctx, t.layer);
    });
}

int db_sdo_drop_dim_table(DB_CONTEXT* ctx, int32_t layer_id, const char* table)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        DbSdoTables t;
        const int rc = tables_of_id_or_text(ctx, layer_id, table, &t);
        return rc != 0 ? rc : drop_table(ctx, t.dim);
    });
}

int db_sdo_drop_geom_table(DB_CONTEXT* ctx, const LAYER* layer, const char* table)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        DbSdoTables t;
        // A given layer takes precedence and the text is then ignored. If that layer is not
        // normalized the call fails, unlike the drops by layer id, which fall back to the text.
        const int rc = layer != nullptr ? db_sdo_tables_of_layer(ctx, layer, &t)
                                        : tables_of_text(ctx, table, &t);
        return rc != 0 ? rc : drop_table(ctx, t.geom);
    });
}

int db_sdo_drop_index_table(DB_CONTEXT* ctx, const LAYER* layer, const char* table)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        DbSdoTables t;
        // The same choice as for the geometry table: layer first, and the text only when there is
        // none.
        const int rc = layer != nullptr ? db_sdo_tables_of_layer(ctx, layer, &t)
                                        : tables_of_text(ctx, table, &t);
        return rc != 0 ? rc : drop_table(ctx, t.index);
    });
}

int DB_SDO_disable_geom_index(DB_CONTEXT* ctx, const char* table)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        DbSdoTables t;
        const int rc = tables_of_text(ctx, table, &t);
        return rc != 0 ? rc
                       : drop_index(ctx, t, t.geom_index,
                                    "DB_SDO_disable_geom_index ExImmed Error (%d)\n");
    });
}

int DB_SDO_disable_index_indices(DB_CONTEXT* ctx, const char* table)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        DbSdoTables t;
        // Both index drops depend on rc, so a name that cannot be resolved drops nothing and a
        // failed first drop skips the second.
        int rc = tables_of_text(ctx, table, &t);
        for (const std::string* index : {&t.gidx, &t.codex})
            if (rc == 0)
                rc = drop_index(ctx, t, *index, "DB_SDO_disable_index_indices ExImmed Error (%d)\n");
        return rc;
    });
}

int db_sdo_enable_geom_index(DB_CONTEXT* ctx, int32_t layer_id, const char* table,
                             const DB_LAYER_STORAGE_CONFIG* config)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        DbSdoTables t;
        // Clears what an earlier call left in the connection, so an error found there afterwards
        // belongs to this one.
        db_ctx_clear_error(ctx);
        int rc = tables_of_id_or_text(ctx, layer_id, table, &t);
        if (rc != 0)
            return rc;
        t.temporary = true; /* an index still there (load-only never set) is kept */
        return geom_index(ctx, t, config, "S_CreateSDO_geomIndex_OR_splIndex(%s) Error(%d).\n");
    });
}

int db_sdo_enable_index_indices(DB_CONTEXT* ctx, int32_t layer_id, const char* table,
                                const DB_LAYER_STORAGE_CONFIG* config)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        DbSdoTables t;
        db_ctx_clear_error(ctx);
        int rc = tables_of_id_or_text(ctx, layer_id, table, &t);
        if (rc != 0)
            return rc;
        // The flag is borrowed for its IF NOT EXISTS alone. The names were built before it was set
        // and still point to the permanent tables, and no table is created on this path.
        t.temporary = true;
        return index_indexes(ctx, t, config, "S_CreateSDO_geomIndex_OR_splIndex(%s) Error(%d).\n");
    });
}

int db_verify_normalized_layers(DB_CONTEXT* ctx, LAYER* layer)
{
    if (ctx == nullptr || layer == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        char owner[DB_NAME_TEXT_SIZE] = "", table[DB_NAME_TEXT_SIZE] = "";
        int rc = db_table_parse_name_with_default(
            ctx, layer->table_name, layer->owner[0] != '\0' ? layer->owner : ctx->user_name,
            nullptr, owner, table);
        // Filled for its checks only: it refuses names that are not identifiers or grow too long
        // with a suffix. The query below builds its own names, since the catalogue keeps schema
        // and table apart.
        DbSdoTables t;
        if (rc == 0)
            rc = db_sdo_tables_named(ctx, owner, table, false, &t);
        if (rc != 0)
            return rc;
        /* the catalogue tells presence without a failing statement in the caller's
         * transaction: each table with the column the second DBMS's count named */
        const std::string o = db_ascii_lower(owner), b = db_ascii_lower(table);
        // Five binds and one result column, matching the two arrays and the single define below.
        ScopedSda q(ctx, 5, 1);
        int32_t present = 0;
        // These strings are the bind buffers, so they must live until the execute. They pair with
        // binds by position: a name added to one array needs its placeholder at the same place in
        // the other.
        std::string names[] = {o, b + "_sdolayer", b + "_sdodim", b + "_sdogeom", b + "_sdoindex"};
        const char* binds[] = {":o", ":l", ":d", ":g", ":i"};
        // EXISTS counts each listed table at most once, so the result runs from 0 to 4. Dropped
        // columns stay in pg_attribute and have to be excluded. The count is cast to int4 because
        // PostgreSQL counts in 8 bytes and the result goes into a 32-bit integer.
        rc = db_sda_prepare_stmt(
            q.get(),
            "SELECT count(*)::int4 FROM (VALUES (:l, 'sdo_ordcnt'), (:d, 'sdo_dimnum'), "
            "(:g, 'sdo_gid'), (:i, 'sdo_gid')) v(t, c) WHERE EXISTS (SELECT 1 FROM "
            "pg_catalog.pg_attribute a JOIN pg_catalog.pg_class r ON r.oid = a.attrelid JOIN "
            "pg_catalog.pg_namespace n ON n.oid = r.relnamespace WHERE n.nspname = :o AND "
            "r.relname = v.t::text AND a.attname = v.c::text AND NOT a.attisdropped)");
        for (int k = 0; rc == 0 && k < 5; ++k)
            rc = db_sda_bind_by_name(q.get(), binds[k], names[k].data(),
                                     static_cast<int32_t>(names[k].size() + 1), DB_ORA_STRING,
                                     nullptr, nullptr);
        if (rc == 0)
            rc = db_sda_define_by_pos(q.get(), 1, &present, sizeof present, DB_ORA_INTEGER, nullptr,
                                      nullptr, nullptr);
        if (rc == 0)
            rc = db_sda_execute_stmt(q.get(), 1, DB_EXEC_EXACT);
        // No data is not treated as an error; present then keeps its starting 0 and the tables
        // count as absent.
        if (rc != 0 && rc != DB_ORA_NO_DATA) {
            db_ctx_set_dbms_error(ctx, db_sda_oci_error(q.get()));
            db_debug("db_verify_normalized_layers() Bind Error (%d)\n", rc);
            return VX_DBMS_ERROR;
        }
        // All four must be there. With three of them, say after a partial drop, the answer is 0,
        // the same as for none.
        return present == 4 ? VX_LAYER_EXISTS : 0;
    });
}

namespace {

/* The reference fitted to an extent: its false origin and units from the envelope when it has
 * width and height, else the origin at its corner with 10^7 units. */
int fit_coordref(LAYER* layer, const VX_ENVELOPE& e)
{
    // Both sides must have length. Points on a vertical line from (5, 0) to (5, 10) have no width
    // to scale by, so the origin becomes (5, 0) with the fixed units.
    const int rc = e.minx != e.maxx && e.miny != e.maxy
                       ? QmCoordRefSetXYByEnvelope(layer->coordref, &e)
                       : QmCoordRefSetXY(layer->coordref, e.minx, e.miny, 10000000.0);
    if (rc != 0)
        return VX_INVALID_PARAM_VALUE;
    // Set only after the reference accepted the extent, so a refused extent leaves the layer's
    // envelope as it was.
    layer->envelope = e;
    return 0;
}

} // namespace

int db_sdo_layer_set_coordref_from_dims(DB_CONTEXT* ctx, LAYER* layer)
{
    if (ctx == nullptr || layer == nullptr || layer->coordref == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        char owner[DB_NAME_TEXT_SIZE] = "", table[DB_NAME_TEXT_SIZE] = "";
        int rc = db_table_parse_name_with_default(
            ctx, layer->table_name, layer->owner[0] != '\0' ? layer->owner : ctx->user_name,
            nullptr, owner, table);
        // A working copy that can be given a resolved owner, table and storage kind for the
        // lookup, while the caller's layer keeps its own.
        LAYER probe = *layer;
        // The parser's buffers may be larger than the layer's fields, so the lengths are tested
        // before copying. A name must be shorter than its field to leave room for the terminating
        // NUL, which the copies below include.
        if (std::strlen(owner) >= sizeof probe.owner || std::strlen(table) >= sizeof probe.table_name)
            return VX_INVALID_IDENTIFIER;
        std::memcpy(probe.owner, owner, std::strlen(owner) + 1);
        std::memcpy(probe.table_name, table, std::strlen(table) + 1);
        constexpr uint32_t kinds = VX_EFLAG_STORAGE_NORMALIZED | VX_EFLAG_STORAGE_BINARY |
                                  VX_EFLAG_STORAGE_WKB | VX_EFLAG_STORAGE_SQL |
                                  VX_EFLAG_STORAGE_EXTERNAL | VX_EFLAG_STORAGE_LOB;
        // The other storage bits are cleared before the normalized one is set, so the copy reads
        // as exactly one kind whatever the caller's flags say.
        probe.eflags = (probe.eflags & ~kinds) | VX_EFLAG_STORAGE_NORMALIZED;
        DB_SDO_TILING t{};
        if (rc == 0)
            rc = db_sdo_layer_tiling(ctx, &probe, &t, nullptr);
        // The tiling lists its bounds by axis and the envelope by corner, hence the changed order.
        // The fit goes to the caller's layer, not to the copy.
        return rc != 0 ? rc : fit_coordref(layer, VX_ENVELOPE{t.xlb, t.ylb, t.xub, t.yub});
    });
}

int db_sdo_fit_coordref_to_extent(DB_CONTEXT* ctx, LAYER* layer)
{
    if (ctx == nullptr || layer == nullptr || layer->coordref == nullptr)
        return VX_INVALID_POINTER;
    VX_ENVELOPE e{};
    double min_z = 0, max_z = 0;
    // The extent comes from the stored features here, not from the declared dimensions, so it can
    // be a single point or a line; fit_coordref handles that case. The Z range is received but
    // only x and y are fitted.
    int rc = db_sdo_calculate_envelope(ctx, layer, nullptr, &e, &min_z, &max_z);
    return rc != 0 ? rc : fit_coordref(layer, e);
}
