/*
 * db/sqlserver/dbmvtable_io.cpp
 *    Versioning of registered tables: the adds, deletes and equivalence tables made and
 *    dropped as one transaction, the modified-tables marks and the multiversioned view's drop.
 *
 * INTERFACE ROUTINES
 *    See dbmvtable_io.h.
 */
#include "db/sqlserver/dbmvtable_io.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinit.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dblayer_cache.h"
#include "db/sqlserver/dblayer_config.h"
#include "db/sqlserver/dblayer_config_clause.h"
#include "db/sqlserver/dblayer_io.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/common/dbmvtable_raster.h"
#include "db/common/dbmvtable_sql.h"
#include "db/common/dbmvview_sql.h"
#include "db/common/dbpq.h"
#include "db/sqlserver/dbraster_io.h"
#include "db/sqlserver/dbrastercolumn_io.h"
#include "db/sqlserver/dbregistry_io.h"
#include "db/sqlserver/dbs_generator.h"
#include "db/sqlserver/dbtable_describe.h"
#include "db/sqlserver/dbtable_io.h"
#include "db/sqlserver/dbtrans_io.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"

namespace {

// These are bits of object_flags and are tested one by one, since one registration can carry
// several: 0x4C is a layer (0x4), multiversioned (0x8), with a raster column (0x40).
constexpr int32_t kLayer = 0x4;
constexpr int32_t kMultiversioned = 0x8;
constexpr int32_t kRasterColumn = 0x40;
constexpr uint32_t kLoadOnlyLayer = 0x100000; /* layer entity flag: load-only I/O mode */
constexpr int32_t kAddsKind = 1;               /* A_ storage of DB_table_create_index */
constexpr const char* kRowPrivileges = "SELECT,DELETE,UPDATE,INSERT";
// The native number under which a duplicate key arrives in ext_error.
// DB_registered_table_mark_modified compares with it to recognise a pair that is already marked.
constexpr int kDuplicateKey = 2627;

/* The bare name after the last full stop of a qualified name. */
std::string bare_name(const char* qualified)
{
    // "gis.a12" gives "a12", and a name without a full stop is returned whole. Constraint and
    // index names are built on this bare form, because PostgreSQL takes no schema in the name of a
    // constraint or of an index being created.
    const char* dot = std::strrchr(qualified, '.');
    return dot != nullptr ? dot + 1 : qualified;
}

/* The callers checked reg's names. */
struct VersioningNames : DbVersionedTables {
    char equivalence[DB_NAME_TEXT_SIZE];
    std::string owner_prefix;  /* owner. */
};

// The names come from the registration, not from what exists, so every step that calls this
// arrives at the same tables whether it creates, fills or drops them.
VersioningNames names_of(DB_CONTEXT* ctx, const REGISTRATION* reg)
{
    VersioningNames n{};
    db_versioned_tables(ctx, reg, &n);
    db_equivalence_table_name(ctx, reg->registration_id, reg->database_name, reg->owner,
                              n.equivalence);
    n.owner_prefix = std::string(reg->owner) + ".";
    return n;
}

/* The keyword's layer storage, or an empty one without a keyword (*read false). */
int storage_of(DB_CONTEXT* ctx, const REGISTRATION* reg, DB_LAYER_STORAGE_CONFIG* cfg,
               bool* read)
{
    // Clearing first gives the clause fields defined contents even when no keyword is read, since
    // the callers hand those fields on together with read in both cases.
    std::memset(cfg, 0, sizeof *cfg);
    *read = reg->config_keyword[0] != '\0';
    if (!*read)
        return 0;
    const int rc = db_read_layer_config_keyword(ctx, cfg, reg->config_keyword);
    if (rc != 0)
        return rc;
    // A keyword whose score is below 100 is refused although it was read without error: 99 gives
    // VX_INVALID_LAYER_KEYWORD, 100 passes. The test comes before any table is created.
    return cfg->score < 100 ? VX_INVALID_LAYER_KEYWORD : 0;
}

/* What a versioning table's creation starts with: its step's test point, the keyword's
 * storage (none without a keyword: read false) and the table's storage clause. */
struct TableStorage {
    DB_LAYER_STORAGE_CONFIG cfg;
    bool read = false;
    std::string table_clause;
};

using StorageField = char (DB_LAYER_STORAGE_CONFIG::*)[DB_STORAGE_CLAUSE_SIZE];

// The storage argument is a pointer to member, so one function serves the three tables: the caller
// names d_storage, a_storage or b_storage and the matching clause is taken from the configuration
// just read. It creates nothing, so a caller can return its failure without dropping a table.
int table_storage(DB_CONTEXT* ctx, const REGISTRATION* reg, const char* step,
                  StorageField storage, TableStorage* out)
{
    int rc = db_mvtable_step_point(ctx, step);
    if (rc == 0)
        rc = storage_of(ctx, reg, &out->cfg, &out->read);
    if (rc == 0)
        rc = db_storage_clause_suffix(out->read, out->cfg.*storage, DB_CLAUSE_TABLE,
                                      &out->table_clause);
    return rc;
}

/* A statement of the switch: committed by the switch's end, not here. */
int run(DB_CONTEXT* ctx, const std::string& sql)
{
    return db_execute_immediate(ctx, sql.c_str(), 1, db_commit_mode(ctx));
}

/* Drops tables after a failure, keeping the first failure's error record. */
void drop_quietly(DB_CONTEXT* ctx, const std::vector<const char*>& tables)
{
    // The whole record is copied, because each drop below may write its own error into the
    // connection. The results of the drops are not looked at: the caller goes on to return the
    // code of the failure that brought it here.
    const VX_ERROR saved = ctx->error;
    for (const char* t : tables)
        DB_table_drop(ctx, t);
    ctx->error = saved;
}

/* The owner's four row privileges on a versioning table an administrator made for it. */
int grant_owner(DB_CONTEXT* ctx, const REGISTRATION* reg, const char* table)
{
    char user[DB_NAME_BUFFER] = "";
    DB_instance_get_current_user(ctx, user);
    // Whoever creates a table in PostgreSQL owns it and has its privileges already, so a switch
    // made by the table's owner needs no grant here.
    if (db_name_compare(ctx, user, reg->owner) == 0)
        return 0;
    return db_grant_revoke_access(ctx, nullptr, kRowPrivileges, table, reg->owner, 1, 0);
}

/* The admin user's and (for an administrator's switch) the owner's grants on a new table. */
int grant_versioning_table(DB_CONTEXT* ctx, const REGISTRATION* reg, const char* table)
{
    int rc = S_grant_all_privileges_to_zyl(ctx, table);
    if (rc == 0)
        rc = grant_owner(ctx, reg, table);
    return rc;
}

/* ---- the adds table's columns ---- */

struct ColumnText {
    std::string name, type, default_value;
    bool not_null = false;
};

/* The business table's columns in order: name, type text, NOT NULL, default (none for
 * identity and generated columns; dropped columns left out). */
int business_columns(DB_CONTEXT* ctx, const std::string& business, std::vector<ColumnText>* out)
{
    PgResult res;
    // System columns have attnum below 1 and are left out. The default catalogue also holds the
    // expression of a generated column, which may name other columns and could then not stand as a
    // DEFAULT; the CASE returns NULL there, and for identity columns as well.
    const int rc = db_query_params(
        ctx,
        "SELECT a.attname, pg_catalog.format_type(a.atttypid, a.atttypmod), "
        "CASE WHEN a.attnotnull THEN 1 ELSE 0 END, "
        "CASE WHEN a.attidentity = '' AND a.attgenerated = '' "
        "THEN pg_catalog.pg_get_expr(d.adbin, d.adrelid) END "
        "FROM pg_catalog.pg_attribute a LEFT JOIN pg_catalog.pg_attrdef d "
        "ON d.adrelid = a.attrelid AND d.adnum = a.attnum "
        "WHERE a.attrelid = CAST($1 AS regclass) AND a.attnum > 0 AND NOT a.attisdropped "
        "ORDER BY a.attnum",
        &res, {business.c_str()});
    if (rc != 0)
        return rc;
    for (int i = 0; i < PQntuples(res.get()); ++i) {
        ColumnText c;
        c.name = PQgetvalue(res.get(), i, 0);
        c.type = PQgetvalue(res.get(), i, 1);
        c.not_null = std::strcmp(PQgetvalue(res.get(), i, 2), "1") == 0;
        // A NULL here leaves default_value empty, which adds_create_statement reads as "write no
        // DEFAULT clause".
        if (!PQgetisnull(res.get(), i, 3))
            c.default_value = PQgetvalue(res.get(), i, 3);
        out->push_back(std::move(c));
    }
    // The regclass cast already fails the query for a table that does not exist, so an empty list
    // means a relation that has no columns left.
    return out->empty() ? VX_TABLE_NOT_FOUND : 0;
}

// For adds table gis.a12 with row id objectid and a nullable column name, and no storage clauses,
// the text is CREATE TABLE gis.a12 (objectid integer NOT NULL, name text NULL, ZYL_STATE_ID
// INTEGER NOT NULL, CONSTRAINT a12_rowid_ix1 PRIMARY KEY (objectid, ZYL_STATE_ID)).
std::string adds_create_statement(DB_CONTEXT* ctx, const REGISTRATION* reg, const char* adds,
                                  const std::vector<ColumnText>& columns,
                                  const std::string& key_clause, const std::string& table_clause)
{
    std::string sql = std::string("CREATE TABLE ") + adds + " (";
    for (const ColumnText& c : columns) {
        // The row id is part of the adds table's primary key and so cannot be null; it is declared
        // NOT NULL even where the business table allows nulls.
        const bool rowid = db_name_compare(ctx, c.name.c_str(), reg->rowid_column) == 0;
        sql += c.name + " " + c.type + (c.not_null || rowid ? " NOT NULL" : " NULL");
        if (!c.default_value.empty())
            sql += " DEFAULT " + c.default_value;
        sql += ", ";
    }
    const std::string table = bare_name(adds);
    // The key over row id and state allows one version of a row in each state: row 7 may have
    // versions in states 3 and 5, but not two in state 3. The view's update trigger keeps to this
    // by changing the current state's version in place.
    sql += std::string("ZYL_STATE_ID INTEGER NOT NULL, CONSTRAINT ") + table +
           "_rowid_ix1 PRIMARY KEY (" + reg->rowid_column + ", ZYL_STATE_ID)" + key_clause +
           ")" + table_clause;
    return sql;
}

/* The business indexes copied (the row-id index and a layer's spatial index left out: the
 * adds key and the layer's own adds index stand for them), the layer's adds index, the CHECK
 * constraints. */
int adds_indexes(DB_CONTEXT* ctx, const REGISTRATION* reg, const VersioningNames& n,
                 const DB_LAYER_STORAGE_CONFIG& cfg, bool read)
{
    std::string clause;
    int rc = db_storage_clause_suffix(read, cfg.a_index_stateid, DB_CLAUSE_INDEX, &clause);
    if (rc == 0)
        rc = run(ctx, "CREATE INDEX " + bare_name(n.adds.c_str()) + "_state_ix2 ON " + n.adds +
                          " (ZYL_STATE_ID)" + clause);
    if (rc != 0)
        return rc;
    // With registration 12 and layer 5 the names to leave out are R12_ZYL_ROWID_UK, a5_ix1 and
    // a5_fk1. The last two are filled in only for a layer.
    char skip[3][DB_INDEX_TABLE_NAME_SIZE] = {};
    std::snprintf(skip[0], sizeof skip[0], "R%d_ZYL_ROWID_UK", reg->registration_id);
    LAYER* layer = nullptr;
    const bool has_layer = (reg->object_flags & kLayer) != 0 &&
                           DB_layer_get_info_by_table_name(ctx, nullptr, reg->table_name,
                                                           nullptr, reg->owner, &layer) == 0;
    // This count goes with the array: 1 covers the row-id index alone, 3 adds the two layer names.
    // Without a layer the empty entries behind the first are therefore not passed as names.
    int32_t skipped = 1;
    if (has_layer) {
        std::snprintf(skip[1], sizeof skip[1], "a%d_ix1", layer->layer_id);
        std::snprintf(skip[2], sizeof skip[2], "a%d_fk1", layer->layer_id);
        skipped = 3;
    }
    // The copying waits until the table and its state index exist. Any failure from here on is
    // returned to db_create_adds_table, which drops the whole table, so no partly indexed adds
    // table is left by this function.
    rc = db_table_copy_indexes(ctx, n.business.c_str(), n.adds.c_str(), skip, skipped, nullptr, 0,
                               reg->config_keyword, kAddsKind);
    if (rc == 0 && has_layer)
        rc = DB_layer_enable_adds_indices(ctx, layer, reg->registration_id);
    if (rc == 0)
        rc = db_table_copy_check_constraints(ctx, n.business.c_str(), n.adds.c_str());
    return rc;
}

/* ---- the switch ---- */

/* Runs body as one transaction: outside a user transaction the commits are held and ended
 * once, committed on success, rolled back on failure with the first failure's record. Under a
 * caller's hold (a definition change of the server) the caller ends it. */
int one_transaction(DB_CONTEXT* ctx, const std::function<int()>& body)
{
    // The transaction belongs to this call only when nobody else holds the commits and no user
    // transaction is open. If either is the case the body still runs, but its code is returned
    // without a commit or rollback, so an outer caller can combine several such bodies.
    const bool own =
        !db_commits_held(ctx) && ctx->commits_held == 0 && ctx->user_transaction == 0;
    int rc = own ? DB_trans_hold_commits(ctx) : 0;
    if (rc != 0)
        return rc;
    {
        // The block ends this hold before db_trans_end_held_after is reached. While it lasts,
        // statements sent through run take their mode from db_commit_mode and leave the ending to
        // this function.
        HoldCommits hold(ctx);
        rc = body();
    }
    if (!own)
        return rc;
    return db_trans_end_held_after(ctx, rc);
}

/* The layer of a layer registration: 0 with *layer, -20 none, or the look-up's failure. */
int layer_of(DB_CONTEXT* ctx, const REGISTRATION* reg, LAYER** layer)
{
    *layer = nullptr;
    // The flag is tested first, so a plain table costs no look-up and gets the same code as a
    // layer that is not found. restore_layer relies on this code to tell "nothing to restore" from
    // a real failure.
    if ((reg->object_flags & kLayer) == 0)
        return VX_LAYER_NOT_FOUND;
    return DB_layer_get_info_by_table_name(ctx, nullptr, reg->table_name, nullptr, reg->owner,
                                           layer);
}

// The feature table is tried only after the spatial index table succeeded, so at most one message
// is printed and the returned code belongs to the table it names.
int grant_layer_tables(DB_CONTEXT* ctx, const LAYER* layer)
{
    char spix[DB_NAME_TEXT_SIZE], feature[DB_NAME_TEXT_SIZE];
    db_spatial_index_table_name(ctx, nullptr, layer->layer_id, spix);
    db_feature_table_name(ctx, nullptr, layer->layer_id, feature);
    int rc = S_grant_all_privileges_to_zyl(ctx, spix);
    if (rc != 0)
        std::fprintf(stderr, "Unable to grant all rights for user ZYL on %s.\n", spix);
    if (rc == 0 && (rc = S_grant_all_privileges_to_zyl(ctx, feature)) != 0)
        std::fprintf(stderr, "Unable to grant all rights for user ZYL on %s.\n", feature);
    return rc;
}

/* Whether the business table carries the raster column's triggers (*present). */
int raster_triggers_present(DB_CONTEXT* ctx, const std::string& business, int32_t id,
                            bool* present)
{
    *present = false;
    // The name is written into the statement as text inside quotes, not sent as a parameter, so it
    // has to pass the identifier check before the statement is built.
    if (DB_check_identifier(ctx, business.c_str()) != 0)
        return VX_INVALID_IDENTIFIER;
    const std::string n = std::to_string(id);
    int32_t count = 0;
    // to_regclass gives NULL for a table that does not exist, so the count is then 0 and no error
    // is raised. For raster column 4 the names sought are insert_raster_layer_4 and
    // raster_layer_4, compared in lower case because the triggers may have been created in either
    // case.
    const int rc = db_select_int(
        ctx,
        ("SELECT CAST(count(*) AS integer) FROM pg_catalog.pg_trigger WHERE tgrelid = "
         "to_regclass('" + business + "') AND NOT tgisinternal AND lower(tgname) IN "
         "('insert_raster_layer_" + n + "', 'raster_layer_" + n + "')")
            .c_str(),
        &count);
    *present = count > 0;
    return rc;
}

/* A raster column under versioning: its triggers go, as on a raster column made on a table
 * versioned already. They would count a raster that a row version shares with its base row
 * as a duplicate and mark a raster deleted with a business row while a version still holds
 * it. The administrator gets its rights on the four tables, as on a layer's. */
int version_raster_column(DB_CONTEXT* ctx, const REGISTRATION* reg)
{
    VX_RASCOLINFO column;
    bool triggers = false;
    int rc = db_mvtable_step_point(ctx, "raster_triggers");
    if (rc == 0)
        rc = db_mv_raster_column_of(ctx, reg, &column);
    if (rc == 0)
        rc = raster_triggers_present(ctx, names_of(ctx, reg).business, column.rastercolumn_id,
                                     &triggers);
    // Dropping depends on the triggers being found, since a raster column that was made on an
    // already versioned table has none and there is nothing to drop.
    if (rc == 0 && triggers)
        rc = DB_rastercolumn_drop_user_trigger(ctx, column.rastercolumn_id);
    if (rc == 0)
        rc = db_mvtable_step_point(ctx, "raster_grants");
    // A failure from the steps above ends this loop on its first pass before any grant is sent,
    // and a failed grant ends it at the next pass, so rc keeps the first failure.
    for (const std::string& table : db_mv_raster_tables(ctx, column.rastercolumn_id)) {
        if (rc != 0)
            break;
        if ((rc = S_grant_all_privileges_to_zyl(ctx, table.c_str())) != 0)
            std::fprintf(stderr, "Unable to grant all rights for user ZYL on %s.\n",
                         table.c_str());
    }
    return rc;
}

int versioning_on(DB_CONTEXT* ctx, const REGISTRATION* reg)
{
    LAYER* layer = nullptr;
    // This look-up serves the load-only test, which comes before the transaction so that a refusal
    // has created nothing. A failed look-up does not stop the switch here; for a layer, layer_of
    // is called again inside the transaction and its failure counts there.
    const int found = layer_of(ctx, reg, &layer);
    if (found == 0 && (layer->eflags & kLoadOnlyLayer) != 0) {
        db_debug("DB_registered_table_multiversion: \n\tMulti-version NOT SUPPORTED for "
                 "LOAD-ONLY layers.\n");
        return VX_LOAD_ONLY_MULTIVERSION;
    }
    // Each step runs only while rc is 0, so the first failure skips all the later ones and
    // one_transaction receives its code. Tables made by earlier steps then disappear with the
    // rollback, or stay for an outer caller to undo if it holds the transaction.
    return one_transaction(ctx, [&]() -> int {
        const VersioningNames n = names_of(ctx, reg);
        int rc = db_create_deletes_table(ctx, reg);
        if (rc == 0)
            rc = db_create_adds_table(ctx, reg);
        if (rc == 0 && db_mv_equivalences_kept())
            rc = db_create_equivalence_table(ctx, reg);
        if (rc == 0 && (rc = db_mvtable_step_point(ctx, "copy_grants")) == 0) {
            // The pointers refer to strings inside n, which therefore has to outlive the call
            // below. The equivalence table is listed under the same condition that created it, as
            // a grant on a table that was not made would fail the switch.
            std::vector<const char*> objects = {n.adds.c_str(), n.deletes.c_str()};
            if (db_mv_equivalences_kept())
                objects.push_back(n.equivalence);
            rc = db_table_copy_grants(ctx, reg->owner, reg->table_name,
                                      static_cast<int32_t>(objects.size()), objects.data(), 1,
                                      0);
        }
        if (rc == 0 && (rc = db_mvtable_step_point(ctx, "grant_business")) == 0)
            rc = S_grant_all_privileges_to_zyl(ctx, n.business.c_str());
        if (rc == 0 && (reg->object_flags & kLayer) != 0) {
            // The layer is looked up anew after the tables were created, and layer_grants below
            // uses this result. That step is reached only when the look-up succeeded, so layer is
            // set by then.
            if ((rc = db_mvtable_step_point(ctx, "layer_triggers")) == 0 &&
                (rc = layer_of(ctx, reg, &layer)) == 0)
                rc = DB_layer_drop_user_trigger(ctx, layer->layer_id);
            if (rc == 0 && (rc = db_mvtable_step_point(ctx, "layer_grants")) == 0)
                rc = grant_layer_tables(ctx, layer);
        }
        if (rc == 0 && (reg->object_flags & kRasterColumn) != 0)
            rc = version_raster_column(ctx, reg);
        return rc;
    });
}

/* Keeps the first failure and its error record. */
struct FirstFailure {
    // Zero means no failure yet. Later steps may overwrite the connection's error record, so the
    // record is stored with the code and the two are returned as a pair.
    int code = 0;
    VX_ERROR error{};
    void note(DB_CONTEXT* ctx, int rc)
    {
        // Only the first non-zero code is taken: noting 0, then -37, then -51 leaves -37. The
        // record is copied at once, as the next database call could replace it.
        if (rc != 0 && code == 0) {
            code = rc;
            error = ctx->error;
        }
    }
    int result(DB_CONTEXT* ctx) const
    {
        // After a success the connection's record is left alone; after a failure the stored one is
        // put back, so the caller reads the text that belongs to the returned code.
        if (code != 0)
            ctx->error = error;
        return code;
    }
};

// Failures leave here in two ways. One that makes the rest pointless is returned at once, while
// one after which the trigger can still be made is noted in first and the work goes on. The caller
// notes the returned code too, so both kinds end in a failed switch.
int restore_layer(DB_CONTEXT* ctx, const REGISTRATION* reg, FirstFailure* first)
{
    LAYER* layer = nullptr;
    int rc = db_mvtable_step_point(ctx, "layer_restore");
    if (rc == 0)
        rc = layer_of(ctx, reg, &layer);
    if (rc == VX_LAYER_NOT_FOUND)
        return 0;
    if (rc != 0)
        return rc;
    rc = db_layer_delete_orphan_shapes(ctx, layer, 0, nullptr);
    // Here the trigger is not attempted, because a missing table ends the restoring. Any other
    // failure of the clean-up is noted below and the trigger is still created.
    if (rc == VX_TABLE_NOT_FOUND)
        return rc;
    first->note(ctx, rc);
    first->note(ctx, DB_layer_create_user_trigger(ctx, layer));
    return 0;
}

/* The rasters that only adds rows hold leave with the adds table (as DB_raster_def_delete
 * deletes a raster: its tiles, its bands, itself). */
int delete_adds_only_rasters(DB_CONTEXT* ctx, const VersioningNames& n,
                             const VX_RASCOLINFO& column)
{
    // The statements are collected from the adds and business tables, so this has to run while the
    // adds table still exists. They are executed in the order given, and the first failure leaves
    // the rest unsent.
    std::vector<std::string> deletes;
    int rc = db_mv_adds_only_raster_deletes(ctx, n.adds, n.business, column, &deletes);
    for (const std::string& d : deletes)
        if (rc == 0)
            rc = run(ctx, d);
    return rc;
}

// The steps run from what depends on the delta tables towards the tables themselves, then to the
// marks and triggers. If dropping the adds table fails, for example, the deletes and equivalence
// tables are not tried, the marks stay, and the first error record is the one returned.
int versioning_off(DB_CONTEXT* ctx, const REGISTRATION* reg)
{
    return one_transaction(ctx, [&]() -> int {
        const VersioningNames n = names_of(ctx, reg);
        FirstFailure first;
        VX_RASCOLINFO raster{};
        const bool has_raster = (reg->object_flags & kRasterColumn) != 0;
        // The raster work precedes every drop because it finds its rows by reading the adds table.
        // The column read here is used again at the end, when its triggers are restored.
        if (has_raster) {
            first.note(ctx, db_mvtable_step_point(ctx, "raster_restore"));
            if (first.code == 0)
                first.note(ctx, db_mv_raster_column_of(ctx, reg, &raster));
            if (first.code == 0)
                first.note(ctx, delete_adds_only_rasters(ctx, n, raster));
        }
        /* the view reads the delta tables: it goes first, or their drop would fail on it */
        if (first.code == 0 && reg->imv_view_name[0] != '\0') {
            first.note(ctx, db_mvtable_step_point(ctx, "drop_view"));
            if (first.code == 0)
                first.note(ctx, DB_registered_table_delete_imv_view(ctx, reg));
        }
        if (first.code == 0)
            first.note(ctx, db_mvtable_step_point(ctx, "drop_tables"));
        for (const char* t : {n.adds.c_str(), n.deletes.c_str()})
            if (first.code == 0)
                first.note(ctx, DB_table_drop(ctx, t));
        /* The equivalence table is there when ZYLEQUIVS was set as versioning began, which
         * need not be so now. */
        if (first.code == 0)
            first.note(ctx, run(ctx, std::string("DROP TABLE IF EXISTS ") + n.equivalence));
        // Past this point the delta tables are gone within the transaction. The modified marks and
        // the triggers are touched only then, so a failed drop cannot leave a table versioned but
        // with its marks cleared.
        if (first.code != 0)
            return first.result(ctx);
        int rc = db_mvtable_step_point(ctx, "clear_marks");
        if (rc == 0)
            rc = S_registered_table_clear_modified_flags(ctx, reg->registration_id);
        if (rc != 0)
            return rc;
        // restore_layer runs to its end before its result is noted, so a failure it recorded in
        // first itself stays the first one.
        if ((reg->object_flags & kLayer) != 0)
            first.note(ctx, restore_layer(ctx, reg, &first));
        // Raster triggers come back only after every earlier step succeeded, and only for a column
        // for which db_mv_raster_triggers_kept says so.
        if (first.code == 0 && has_raster && db_mv_raster_triggers_kept(raster))
            first.note(ctx, DB_rastercolumn_create_user_trigger(ctx, &raster));
        return first.result(ctx);
    });
}

/* ---- the multiversioned view ---- */

/* The columns (the adds table's, ZYL_STATE_ID last), the row id and the layer's spatial
 * column ("" without a layer) of the common pieces, and the view's own names. */
struct ViewNames : DbViewColumns {
    std::string owner, view, deletes, lineages, admin;
    int32_t id = 0;
};

// The sub-select lists the states whose changes the viewed state sees. The view state is asked for
// when the view is read, not when it is created, so one view serves every state a session chooses.
std::string lineage_of_view(const ViewNames& n)
{
    return "(SELECT l.lineage_id FROM " + n.lineages + " l WHERE l.state_id = " + n.admin +
           ".zyl_get_view_state())";
}

// The view joins two halves: base rows not deleted in the lineage, and adds rows of the lineage
// not deleted in it. Suppose state 3 updates base row 7: adds holds (7, 3) and deletes holds (0,
// 7, 3). Seen from lineage {0, 3} the base row is hidden and the version of state 3 shows; from
// lineage {0} that deletion does not count and the base row shows.
std::string view_text(const ViewNames& n)
{
    std::string b, a;
    for (const std::string& c : n.columns) {
        const bool rowid = strcasecmp(c.c_str(), n.rowid.c_str()) == 0;
        if (db_view_is_state_column(c)) {
            // A base row has no state column, so the row id minus itself supplies 0 in an integer
            // expression. State 0 therefore stands for the business table, and the deletes rows
            // with ZYL_STATE_ID 0 are the ones that hide base rows.
            b += "b." + n.rowid + " - b." + n.rowid + " ZYL_STATE_ID, ";
            a += "a.ZYL_STATE_ID, ";
        } else if (rowid) {
            b += "b." + n.rowid + " + 0 " + c + ", ";
            a += "a." + n.rowid + " + 0 " + c + ", ";
        } else {
            b += "b." + c + ", ";
            a += "a." + c + ", ";
        }
    }
    // Both lists end in ", " after the loop, and the two characters are cut off. This needs at
    // least one column, which the adds table guarantees by its own state column.
    b.resize(b.size() - 2);
    a.resize(a.size() - 2);
    const std::string lineage = lineage_of_view(n);
    // Both halves name the same columns in the same order, as UNION ALL matches them by position.
    // Each left join followed by the IS NULL test keeps rows without a matching deletion, so
    // several deletions of one version in a lineage cannot multiply a row.
    return "CREATE VIEW " + n.owner + "." + n.view + " AS SELECT " + b + " FROM " + n.business +
           " b LEFT JOIN (SELECT ZYL_DELETES_ROW_ID, ZYL_STATE_ID FROM " + n.deletes +
           " WHERE ZYL_STATE_ID = 0 AND DELETED_AT IN " + lineage + ") d ON b." + n.rowid +
           " = d.ZYL_DELETES_ROW_ID WHERE d.ZYL_STATE_ID IS NULL UNION ALL SELECT " + a +
           " FROM " + n.adds + " a LEFT JOIN (SELECT ZYL_DELETES_ROW_ID, ZYL_STATE_ID FROM " +
           n.deletes + " WHERE DELETED_AT IN " + lineage + ") d ON (a." + n.rowid +
           " = d.ZYL_DELETES_ROW_ID) AND (a.ZYL_STATE_ID = d.ZYL_STATE_ID) WHERE "
           "a.ZYL_STATE_ID IN " + lineage + " AND d.ZYL_STATE_ID IS NULL";
}

/* NEW's values for the adds row of the current state, the row id given. */
std::string values_now(const ViewNames& n, const std::string& rowid)
{
    // The name w is the record that trigger_head declares and fills, so these values are valid
    // only in a function body that starts with that head.
    return db_view_values(n, rowid, "w.current_state");
}

/* The opening of every trigger function: the current state when it may be written, else the
 * failure with zyl_current_version_writable's reason. */
std::string trigger_head(const ViewNames& n, const char* kind, const std::string& checks)
{
    // The order matters: the writable check comes first, then the checks given, and only after
    // both does the caller's text write rows. A refusal is raised as an exception, so the
    // triggering statement fails with the reason as its message.
    return "CREATE OR REPLACE FUNCTION " + n.owner + ".v" + std::to_string(n.id) + "_" + kind +
           "() RETURNS trigger LANGUAGE plpgsql AS $zyl$\nDECLARE\n  w record;\n"
           "  next_row_id integer;\nBEGIN\n  SELECT * INTO w FROM " + n.admin +
           ".zyl_current_version_writable();\n  IF w.return_status <> 0 THEN\n"
           "    RAISE EXCEPTION '%', w.reason;\n  END IF;\n" + checks;
}

std::string trigger_tail(const ViewNames& n, const char* kind, const char* event,
                         const char* row)
{
    // The function and its trigger share one name, such as v12_insert. The literal is split after
    // \x02 because the C that follows is a hexadecimal digit and would otherwise be read as part
    // of the escape.
    const std::string name = "v" + std::to_string(n.id) + "_" + kind;
    // The table is marked as modified in the current state after the rows were written, in the
    // same statement as the write. Returning a row that is not null makes PostgreSQL count the row
    // of an INSTEAD OF trigger as affected.
    return "  PERFORM " + n.admin + ".zyl_mvmodified_table_insert(" + std::to_string(n.id) +
           ", w.current_state);\n  RETURN " + row + ";\nEND $zyl$\x02" "CREATE TRIGGER " + name +
           " INSTEAD OF " + event + " ON " + n.owner + "." + n.view +
           " FOR EACH ROW EXECUTE FUNCTION " + n.owner + "." + name + "()";
}

/* Each inserted row takes a row id of its own. */
/* A trigger text of the view: its function, '\x02', then the trigger. */
DbMvTriggerText trigger_of(const char* kind, const std::string& text)
{
    // The mark put in by trigger_tail separates two statements that have to be sent one after the
    // other, the trigger naming the function. The mark itself belongs to neither part.
    const size_t split = text.find('\x02');
    return {kind, text.substr(0, split), text.substr(split + 1)};
}

std::string insert_trigger(const ViewNames& n)
{
    const std::string get_ids = n.owner + ".i" + std::to_string(n.id) + "_get_ids";
    // A row id supplied by the user is replaced by the generated one. NEW is given the new row id
    // and state before it is returned, so an INSERT with RETURNING reports the values that were
    // stored.
    return trigger_head(n, "insert",
                        db_view_shape_refused(n, "NEW." + n.shape + " IS NOT NULL", "")) +
           "  SELECT g.base_fid INTO next_row_id FROM " + get_ids + "(2, 1) g;\n"
           "  INSERT INTO " + n.adds + " (" + db_view_column_list(n) + ") VALUES (" +
           values_now(n, "next_row_id") + ");\n  NEW." + n.rowid + " := next_row_id;\n"
           "  NEW.ZYL_STATE_ID := w.current_state;\n" +
           trigger_tail(n, "insert", "INSERT", "NEW");
}

std::string delete_trigger(const ViewNames& n)
{
    // A version inherited from another state is not removed, since other lineages may still show
    // it; a deletes row hides it. Deleting row 7 shown from state 3 while in state 5 writes (3, 7,
    // 5). A version that state 5 wrote itself is removed directly, and an older one stays hidden
    // by the deletes row written when it was updated.
    return trigger_head(n, "delete", "") + "  IF OLD.ZYL_STATE_ID <> w.current_state THEN\n"
           "    INSERT INTO " + n.deletes + " (ZYL_STATE_ID, ZYL_DELETES_ROW_ID, DELETED_AT) "
           "VALUES (OLD.ZYL_STATE_ID, OLD." + n.rowid + ", w.current_state);\n  ELSE\n"
           "    DELETE FROM " + n.adds + " WHERE " + n.rowid + " = OLD." + n.rowid +
           " AND ZYL_STATE_ID = w.current_state;\n" +
           db_view_drop_unheld_shape(n, n.shape.empty() ? "" : "OLD." + n.shape) +
           "  END IF;\n" + trigger_tail(n, "delete", "DELETE", "OLD");
}

/* A version of an older state becomes one of the current state; the current state's own is
 * updated in place, and loses its shape only when the update sets the shape NULL. */
std::string update_trigger(const ViewNames& n)
{
    const std::string set = db_view_set_list(n);
    // Changing the row id would break the link between a version and the deletes rows that name
    // it, so it is refused. The shape test refuses only a new non-null shape that differs from the
    // old one; keeping the shape or setting it to NULL passes this condition.
    const std::string checks =
        "  IF NEW." + n.rowid + " IS DISTINCT FROM OLD." + n.rowid +
        " THEN\n    RAISE EXCEPTION 'Attempted update of ZYL row id column.';\n  END IF;\n" +
        db_view_shape_refused(n, "NEW." + n.shape + " IS NOT NULL AND NEW." + n.shape +
                                     " IS DISTINCT FROM OLD." + n.shape, "");
    std::string in_place = "    UPDATE " + n.adds + " SET " + set + " WHERE " + n.rowid +
                           " = OLD." + n.rowid + " AND ZYL_STATE_ID = w.current_state;\n";
    if (!n.shape.empty())
        in_place += "    IF NEW." + n.shape + " IS NULL THEN\n" +
                    db_view_drop_unheld_shape(n, "OLD." + n.shape) + "    END IF;\n";
    // Updating row 7 from state 3 while in state 5 inserts adds row (7, 5) and hides the old
    // version with (3, 7, 5). Both inserts are needed: without the second, lineage {0, 3, 5} would
    // show row 7 twice. A second update in state 5 meets its own version and takes the ELSE
    // branch.
    return trigger_head(n, "update", checks) + "  IF OLD.ZYL_STATE_ID <> w.current_state THEN\n"
           "    INSERT INTO " + n.adds + " (" + db_view_column_list(n) + ") VALUES (" +
           values_now(n, "OLD." + n.rowid) + ");\n    INSERT INTO " + n.deletes +
           " (ZYL_STATE_ID, ZYL_DELETES_ROW_ID, DELETED_AT) VALUES (OLD.ZYL_STATE_ID, OLD." +
           n.rowid + ", w.current_state);\n  ELSE\n" + in_place + "  END IF;\n" +
           trigger_tail(n, "update", "UPDATE", "NEW");
}

/* The registration's row-id generator, which the view's inserts draw from: made as the
 * shared state makes it (from the highest row id, at least the minimum id) when missing. */
int ensure_rowid_generator(DB_CONTEXT* ctx, const REGISTRATION* reg)
{
    char procedure[DB_NAME_TEXT_SIZE];
    db_get_ids_procedure_name(reg->database_name, reg->owner, reg->registration_id, procedure);
    // An existing generator is left as it is, so its numbering goes on and the highest row id need
    // not be searched for.
    if (db_generator_exists(ctx, DB_GEN_ROW_IDS, procedure))
        return 0;
    uint32_t highest = 0;
    int rc = DB_registered_table_get_max_rowid(ctx, reg, &highest);
    if (rc != 0)
        return rc;
    // The start lies above every row id in use and is not below the minimum id. A highest id of
    // 250 with no minimum gives 251, with a minimum of 1000 gives 1000, and a highest of 0 with no
    // minimum gives 1.
    const uint32_t start = std::max<uint32_t>(highest + 1, reg->minimum_id > 0 ? reg->minimum_id : 1);
    rc = db_generator_create(ctx, DB_GEN_ROW_IDS, reg, static_cast<int32_t>(start));
    // The existence test and the creation are separate steps, so the generator can appear between
    // them. That result counts as success, because a generator for the view's inserts is then
    // there.
    return rc == VX_TABLE_EXISTS ? 0 : rc;
}

int view_names(DB_CONTEXT* ctx, const REGISTRATION* reg, ViewNames* n)
{
    const VersioningNames v = names_of(ctx, reg);
    n->id = reg->registration_id;
    n->owner = reg->owner;
    n->view = reg->imv_view_name;
    n->business = v.business;
    n->adds = v.adds;
    n->deletes = v.deletes;
    n->rowid = reg->rowid_column;
    n->admin = ctx->admin_schema;
    char name[DB_NAME_TEXT_SIZE];
    db_admin_object_name(ctx, "ZYL_state_lineages", 1, name);
    n->lineages = name;
    LAYER* layer = nullptr;
    if ((reg->object_flags & kLayer) != 0) {
        const int rc = layer_of(ctx, reg, &layer);
        if (rc != 0)
            return rc;
        // The shape, feature and spatial index names are set only for a layer. An empty shape is
        // what the trigger builders test to leave out the shape handling.
        n->shape = layer->spatial_column;
        db_feature_table_name(ctx, nullptr, layer->layer_id, name);
        n->feature = name;
        db_spatial_index_table_name(ctx, nullptr, layer->layer_id, name);
        n->spix = name;
    }
    int16_t count = 0;
    VX_COLUMN_DEF* defs = nullptr;
    // The column list is read from the adds table, not the business table, because view_text needs
    // the state column among the names and uses this one list for both halves.
    const int rc = DB_table_describe(ctx, v.adds.c_str(), nullptr, &count, &defs);
    if (rc != 0)
        return rc;
    for (int16_t k = 0; k < count; ++k)
        n->columns.emplace_back(defs[k].column_name);
    std::free(defs);
    return 0;
}

}  // namespace

/* ---- the versioning tables ---- */

int db_create_deletes_table(DB_CONTEXT* ctx, const REGISTRATION* reg)
{
    return db_guard([&]() -> int {
        const VersioningNames n = names_of(ctx, reg);
        TableStorage st;
        // All storage clauses are worked out before the first statement, so a bad keyword returns
        // while there is nothing to drop.
        int rc = table_storage(ctx, reg, "deletes", &DB_LAYER_STORAGE_CONFIG::d_storage, &st);
        std::string key_clause, index_clause;
        if (rc == 0)
            rc = db_storage_clause_suffix(st.read, st.cfg.d_index_all, DB_CLAUSE_CONSTRAINT,
                                          &key_clause);
        if (rc == 0)
            rc = db_storage_clause_suffix(st.read, st.cfg.d_index_deleted_at, DB_CLAUSE_INDEX,
                                          &index_clause);
        if (rc != 0)
            return rc;
        const std::string table = bare_name(n.deletes.c_str());
        rc = run(ctx, std::string("CREATE TABLE ") + n.deletes +
                          " (ZYL_STATE_ID INTEGER NOT NULL, ZYL_DELETES_ROW_ID INTEGER NOT NULL,"
                          " DELETED_AT INTEGER NOT NULL)" + st.table_clause);
        // A failed CREATE returns without a drop: the name may belong to a table that was there
        // before, and dropping it would destroy that table's rows. Only failures after this point
        // remove the table.
        if (rc != 0)
            return rc;
        // The key includes DELETED_AT because one version can be deleted in several branches: (0,
        // 7, 3) and (0, 7, 4) both hide base row 7, each for its own lineage. The second index
        // serves look-ups by DELETED_AT alone, the column the view filters on.
        rc = run(ctx, std::string("ALTER TABLE ") + n.deletes + " ADD CONSTRAINT " + table +
                          "_pk PRIMARY KEY (ZYL_STATE_ID, ZYL_DELETES_ROW_ID, DELETED_AT)" +
                          key_clause);
        if (rc == 0)
            rc = run(ctx, "CREATE INDEX " + table + "_idx2 on " + n.deletes + " (DELETED_AT)" +
                              index_clause);
        if (rc == 0)
            rc = grant_versioning_table(ctx, reg, n.deletes.c_str());
        if (rc != 0)
            drop_quietly(ctx, {n.deletes.c_str()});
        return rc;
    });
}

int db_create_adds_table(DB_CONTEXT* ctx, const REGISTRATION* reg)
{
    return db_guard([&]() -> int {
        const VersioningNames n = names_of(ctx, reg);
        TableStorage st;
        int rc = table_storage(ctx, reg, "adds", &DB_LAYER_STORAGE_CONFIG::a_storage, &st);
        std::vector<ColumnText> columns;
        // The columns are read before the CREATE, as its text is built from them; a business table
        // that is missing therefore fails here with nothing made.
        if (rc == 0)
            rc = business_columns(ctx, n.business, &columns);
        std::string key_clause;
        if (rc == 0)
            rc = db_storage_clause_suffix(st.read, st.cfg.a_index_rowid, DB_CLAUSE_CONSTRAINT,
                                          &key_clause);
        if (rc != 0)
            return rc;
        rc = run(ctx,
                 adds_create_statement(ctx, reg, n.adds.c_str(), columns, key_clause, st.table_clause));
        if (rc != 0)
            return rc;
        rc = grant_versioning_table(ctx, reg, n.adds.c_str());
        // Privileges come first and the indexes after. A failure in either drops the table along
        // with the indexes already on it, so no index needs a drop of its own.
        if (rc == 0)
            rc = adds_indexes(ctx, reg, n, st.cfg, st.read);
        if (rc != 0)
            drop_quietly(ctx, {n.adds.c_str()});
        return rc;
    });
}

int db_create_equivalence_table(DB_CONTEXT* ctx, const REGISTRATION* reg)
{
    return db_guard([&]() -> int {
        const VersioningNames n = names_of(ctx, reg);
        TableStorage st;
        int rc = table_storage(ctx, reg, "equivalence", &DB_LAYER_STORAGE_CONFIG::b_storage, &st);
        if (rc != 0)
            return rc;
        rc = run(ctx, std::string("CREATE TABLE ") + n.equivalence +
                          " (ZYL_STATE_ID INTEGER NOT NULL, ZYL_ROW_ID INTEGER NOT NULL,"
                          " EQUIVALENCE_STATE_ID INTEGER NOT NULL)" + st.table_clause);
        if (rc != 0)
            return rc;
        // DB_table_create_index is given the keyword itself, so no index clauses are prepared here
        // as they are for the adds and deletes tables. The names follow the table: e12 gets
        // e12_idx1 and e12_idx2.
        rc = DB_table_create_index(ctx, n.equivalence, "ZYL_STATE_ID,ZYL_ROW_ID", 0, 1,
                                   (bare_name(n.equivalence) + "_idx1").c_str(),
                                   reg->config_keyword, 0);
        if (rc == 0)
            rc = DB_table_create_index(ctx, n.equivalence, "EQUIVALENCE_STATE_ID", 0, 1,
                                       (bare_name(n.equivalence) + "_idx2").c_str(),
                                       reg->config_keyword, 0);
        if (rc == 0)
            rc = grant_versioning_table(ctx, reg, n.equivalence);
        if (rc != 0)
            drop_quietly(ctx, {n.equivalence});
        return rc;
    });
}

ZYL_BEGIN_DECLS

int DB_registered_table_multiversion(DB_CONTEXT* ctx, const REGISTRATION* reg, int32_t on)
{
    if (ctx == nullptr || reg == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        // Both directions join the registration's names into statement text, and names_of does not
        // check them, so this is the point where they are checked for everything below.
        const int rc = db_registration_check_names(ctx, reg);
        if (rc != 0)
            return rc;
        return on != 0 ? versioning_on(ctx, reg) : versioning_off(ctx, reg);
    });
}

int S_grant_all_privileges_to_zyl(DB_CONTEXT* ctx, const char* object)
{
    if (ctx == nullptr || object == nullptr)
        return VX_INVALID_POINTER;
    // The admin schema's name is used as the name of the user who receives the four row
    // privileges.
    const int rc = db_grant_revoke_access(ctx, nullptr, kRowPrivileges, object,
                                          ctx->admin_schema, 1, 0);
    if (rc != 0)
        db_debug("S_grant_all_privileges_to_zyl Execute error (%d).\n", rc);
    return rc;
}

int S_registered_table_clear_modified_flags(DB_CONTEXT* ctx, int32_t registration_id)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        char procedure[DB_NAME_TEXT_SIZE];
        db_admin_object_name(ctx, "ZYL_registry_clear_modified", 1, procedure);
        // The id is written as decimal text; for registration 12 the argument list is (12). The
        // mode comes from db_commit_mode, so while versioning_off holds the commits, the clearing
        // becomes part of its transaction.
        const std::string sql = std::string("{ call ") + procedure + " (" +
                                std::to_string(registration_id) + ") }";
        const int rc = db_execute_immediate(ctx, sql.c_str(), 1, db_commit_mode(ctx));
        if (rc != 0)
            db_debug("S_registered_table_clear_modified_flags Execute error (%d).\n", rc);
        return rc;
    });
}

int DB_registered_table_mark_modified(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                      const STATE* state)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    // A null state is the request to give up the kept cursor, and reg is not looked at, so it may
    // be null too. Deleting a null pointer does nothing, which makes a repeated request harmless,
    // and clearing the pointer lets the next call prepare a new cursor.
    if (state == nullptr) {
        delete ctx->kept_mvmodified_insert;
        ctx->kept_mvmodified_insert = nullptr;
        return 0;
    }
    if (reg == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        int rc = 0;
        // The call is parsed once per connection and the cursor kept in the context; later marks
        // only bind two integers and execute.
        if (ctx->kept_mvmodified_insert == nullptr) {
            char procedure[DB_NAME_TEXT_SIZE];
            db_admin_object_name(ctx, "ZYL_mvmodified_table_insert", 1, procedure);
            const std::string sql = std::string("{ call ") + procedure + " (?, ?) }";
            static const DB_PARAM_TYPE kTypes[] = {{2, 0}, {2, 0}};
            // The cursor is owned locally until opening and parsing have both succeeded. A failure
            // frees it and stores nothing, so the next call starts again from the beginning.
            auto c = std::make_unique<DbCursor>();
            rc = c->m_Open(ctx, nullptr, DB_CURSOR_DEFAULT_SERVER);
            if (rc == 0)
                rc = c->m_ParseParams(ctx, nullptr, sql.c_str(), 2, kTypes, 0, 0, 1);
            if (rc != 0) {
                db_debug("DB_registered_table_mark_modified parse error.\n");
                return rc;
            }
            // From here the context owns the cursor, which lives until a call with a null state
            // deletes it.
            ctx->kept_mvmodified_insert = c.release();
        }
        DbCursor* c = ctx->kept_mvmodified_insert;
        rc = c->m_SetInt(1, DBSTATUS_S_OK, reg->registration_id);
        if (rc == 0)
            rc = c->m_SetInt(2, DBSTATUS_S_OK, state->state_id);
        if (rc == 0)
            rc = c->m_ExecuteOne();
        // A duplicate key means this table is already marked for this state, which is the result
        // wanted, so 0 is returned. Testing rc as well matters, because ext_error could still hold
        // the number of an earlier failure.
        if (rc != 0 && ctx->error.ext_error == kDuplicateKey)
            return 0;
        return rc;
    });
}

int DB_registered_table_create_imv_view(DB_CONTEXT* ctx, const REGISTRATION* reg)
{
    if (ctx == nullptr || reg == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        int rc = db_registration_check_names(ctx, reg);
        // The view name is checked apart from the registration's names because it also goes into
        // statement text unquoted. The check on the multiversioned flag follows, since the view
        // reads delta tables that exist only under versioning.
        if (rc == 0 && DB_check_identifier(ctx, reg->imv_view_name) != 0)
            rc = VX_INVALID_IDENTIFIER;
        if (rc != 0)
            return rc;
        if ((reg->object_flags & kMultiversioned) == 0)
            return VX_TABLE_NOT_MULTIVERSION;
        ViewNames n;
        // The generator is secured before the view is made, because the insert trigger calls the
        // registration's get_ids function for each new row. The names come first, so a layer or
        // table that cannot be read stops the work before a generator is made.
        if ((rc = view_names(ctx, reg, &n)) != 0 || (rc = ensure_rowid_generator(ctx, reg)) != 0)
            return rc;
        /* the view and its three triggers, all or nothing */
        return one_transaction(ctx, [&]() -> int {
            return db_mv_create_view(
                ctx, reg, {view_text(n)},
                {trigger_of("insert", insert_trigger(n)), trigger_of("delete", delete_trigger(n)),
                 trigger_of("update", update_trigger(n))},
                [ctx](const std::string& sql) { return run(ctx, sql); });
        });
    });
}

int DB_registered_table_delete_imv_view(DB_CONTEXT* ctx, const REGISTRATION* reg)
{
    if (ctx == nullptr || reg == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        // When versioning_off calls this it has no failure stored yet, so clearing the record
        // loses nothing there.
        db_ctx_clear_error(ctx);
        int rc = db_registration_check_names(ctx, reg);
        if (rc == 0 && DB_check_identifier(ctx, reg->imv_view_name) != 0)
            rc = VX_INVALID_IDENTIFIER;
        if (rc != 0)
            return rc;
        // Dropping the view also drops its triggers. The functions have to wait until then,
        // because PostgreSQL refuses to drop a function that a trigger still uses.
        rc = run(ctx, std::string("DROP VIEW ") + reg->owner + "." + reg->imv_view_name);
        if (rc == 0) { /* the trigger functions go with their view */
            // Registration 12 of owner gis gives gis.v12_insert, gis.v12_delete and
            // gis.v12_update, the names trigger_head builds. The two places have to agree, because
            // IF EXISTS would pass over a wrong name without an error.
            const std::string prefix =
                std::string(reg->owner) + ".v" + std::to_string(reg->registration_id) + "_";
            for (const char* kind : {"insert", "delete", "update"})
                if (rc == 0)
                    rc = run(ctx, "DROP FUNCTION IF EXISTS " + prefix + kind + "()");
        }
        if (rc != 0)
            db_debug("Unable to drop IMV view %s on table %s.%s", reg->imv_view_name, reg->owner,
                     reg->table_name);
        return rc;
    });
}

ZYL_END_DECLS
