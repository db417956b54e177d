/*
 * db/oracle/dbinstance_tables_exists.cpp
 *    The existence tests of the catalogue tables, each of which brings a table of an older
 *    form up to the current one: columns added, and the metadata and locators tables moved
 *    from their older names.
 *
 * INTERFACE ROUTINES
 *    DB_instance_layers_table_exists, DB_instance_spatial_ref_table_exists,
 *    DB_instance_geocol_table_exists, DB_instance_metadata_table_exists,
 *    DB_instance_rascol_table_exists, DB_instance_registry_table_exists,
 *    DB_instance_modified_table_exists, DB_instance_zyllocators_table_exists,
 *    DB_instance_has_dbs_tables, DB_instance_layers_table_upgrade,
 *    DB_instance_modified_table_upgrade
 *
 * NOTES
 *    A move (create the current table, copy the older table's rows, drop it) is one
 *    transaction: under an installation's hold it is part of the installation's; on its own
 *    it commits the work open before it, holds the commits, and ends with one commit or one
 *    rollback, so a move failing at any step leaves the older table as it was and no new one.
 *
 *    The tests read pg_catalog (db_test_select): a missing table fails no statement, so the
 *    caller's transaction and the server's log stay clean.
 */
#include <cstdio>
#include <string>

#include "db/interface/dblayer_config.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbinstance_tables.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbtrans_io.h"
#include "vx_codes.h"

namespace {

std::string qualified(DB_CONTEXT* ctx, const char* table)
{
    return std::string(ctx->admin_schema) + "." + table;
}

/* An ALTER of an older table (mode 3, print flag clear). */
int alter(DB_CONTEXT* ctx, const char* table, const char* change)
{
    const std::string sql = "ALTER TABLE " + qualified(ctx, table) + " " + change;
    return db_execute_immediate(ctx, sql.c_str(), 0, DB_EXEC_SEGMENT);
}

/* The test of one column: -38 adds it, the other answers pass as they are. */
int column_or_add(DB_CONTEXT* ctx, const char* table, const char* column, const char* add)
{
    const int rc = db_test_select(ctx, table, column);
    return rc == VX_COLUMN_NOT_FOUND ? alter(ctx, table, add) : rc;
}

struct Move {
    const char* older;      /* the older release's table */
    const char* probe;      /* a column of the older form, or null */
    DbCatalogueTable table; /* the current one */
};

/* The steps of a move, on the caller's transaction. */
int move_steps(DB_CONTEXT* ctx, const Move& move)
{
    DB_SYSTEM_TABLE_STORAGE storage{};
    int rc = DB_read_system_tab_storage_config(ctx, "DATA_DICTIONARY", "dbtune.zyl", &storage);
    if (rc != 0) {
        std::fprintf(stderr, " DB_read_system_tab_storage_config ERROR: %d\n", rc);
        storage = DB_SYSTEM_TABLE_STORAGE{};
        db_ctx_clear_error(ctx);
    }
    if ((rc = db_catalogue_table_create(ctx, move.table, &storage)) != 0)
        return rc;
    const std::string current = qualified(ctx, db_catalogue_table_name(move.table));
    const std::string older = qualified(ctx, move.older);
    const std::string copy = "INSERT INTO " + current + " SELECT * FROM " + older;
    if ((rc = db_execute_immediate(ctx, copy.c_str(), 1, DB_EXEC_SEGMENT)) != 0)
        return rc;
    const std::string drop = "DROP TABLE " + older;
    return db_execute_immediate(ctx, drop.c_str(), 1, DB_EXEC_SEGMENT);
}

/* The current table is missing: moved from the older one when that exists, else -37 (or the
 * older table's test's failure). */
int move_from_older(DB_CONTEXT* ctx, const Move& move)
{
    int rc = db_test_select(ctx, move.older, move.probe);
    if (rc != 0)
        return rc;
    if (db_commits_held(ctx))
        return move_steps(ctx, move);
    if ((rc = DB_trans_updt_start(ctx)) != 0)
        return rc;
    {
        HoldCommits hold(ctx);
        rc = move_steps(ctx, move);
    }
    if (rc == 0)
        return db_commit(ctx) == 0 ? 0 : VX_DBMS_ERROR;
    const VX_ERROR kept = ctx->error;
    db_rollback(ctx);
    ctx->error = kept;
    return rc;
}

/* The first column of the geometry columns table: the current form's is varchar(32). */
int first_column_is_name(DB_CONTEXT* ctx)
{
    static const char* const kSql =
        "SELECT (a.atttypid = 'pg_catalog.varchar'::pg_catalog.regtype AND a.atttypmod = 36)"
        "::int4 FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_class c ON c.oid = "
        "a.attrelid JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = "
        ":1 AND c.relname = :2 AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum "
        "LIMIT 1";
    int32_t is_name = 0;
    const int rc =
        db_catalogue_read_ints(ctx, kSql, {ctx->admin_schema, "geometry_columns"}, &is_name, 1);
    if (rc != 0 && rc != DB_ORA_NO_DATA)
        return rc;
    return is_name != 0 ? 0 : VX_INVALID_COLUMN_TYPE;
}

} // namespace

ZYL_BEGIN_DECLS

int DB_instance_layers_table_exists(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        int rc = db_test_select(ctx, "layers", "layer_mask");
        if (rc == VX_TABLE_NOT_FOUND)
            return VX_LAYERS_TABLE_NOT_FOUND;
        if (rc == VX_COLUMN_NOT_FOUND)
            return rc; /* an older form, left as it is: the installation stops there */
        if (rc != 0)
            return VX_OPERATION_FAILED;
        rc = db_test_select(ctx, "layers", "base_layer_id");
        if (rc == VX_COLUMN_NOT_FOUND)
            return alter(ctx, "layers", "ADD base_layer_id integer DEFAULT 0 NOT NULL");
        return rc != 0 ? VX_OPERATION_FAILED : 0;
    });
}

int DB_instance_spatial_ref_table_exists(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        const int rc = db_test_select(ctx, "spatial_references", "description");
        if (rc == VX_COLUMN_NOT_FOUND)
            return alter(ctx, "spatial_references", "ADD description varchar(64) NULL");
        return rc == 0 || rc == VX_TABLE_NOT_FOUND ? rc : VX_OPERATION_FAILED;
    });
}

int DB_instance_geocol_table_exists(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        const int rc = db_test_select(ctx, "geometry_columns", nullptr);
        return rc != 0 ? rc : first_column_is_name(ctx);
    });
}

int DB_instance_metadata_table_exists(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        const int rc = db_test_select(ctx, "metadata", nullptr);
        return rc != VX_TABLE_NOT_FOUND
                   ? rc
                   : move_from_older(ctx, Move{"zylmetadata", "value", DB_CAT_METADATA});
    });
}

int DB_instance_rascol_table_exists(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        const std::string add = "ADD srid integer NULL, ADD CONSTRAINT rascol_fk FOREIGN KEY "
                                "(srid) REFERENCES " +
                                qualified(ctx, "spatial_references") + " (srid)";
        return column_or_add(ctx, "raster_columns", "srid", add.c_str());
    });
}

int DB_instance_registry_table_exists(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        return column_or_add(ctx, "table_registry", "imv_view_name",
                             "ADD imv_view_name varchar(32) NULL");
    });
}

int DB_instance_modified_table_exists(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int { return db_test_select(ctx, "mvtables_modified", nullptr); });
}

int DB_instance_zyllocators_table_exists(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        const int rc = db_test_select(ctx, "locators", "type");
        return rc != VX_TABLE_NOT_FOUND
                   ? rc
                   : move_from_older(ctx, Move{"zyllocators", nullptr, DB_CAT_LOCATORS});
    });
}

int DB_instance_has_dbs_tables(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int { return db_test_select(ctx, "process_information", nullptr); });
}

int DB_instance_layers_table_upgrade(DB_CONTEXT* ctx)
{
    /* the layers table of this library has no older storage flags to move */
    return ctx == nullptr ? VX_INVALID_POINTER : 0;
}

int DB_instance_modified_table_upgrade(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    /* An older release's table had two foreign keys, which kept rows of a deleted state or
     * registration from being removed in any order: they go, when there. A missing table or
     * constraint is no failure, and nothing fails in the server's log for it. */
    if (db_test_select(ctx, "mvtables_modified", nullptr) == 0 &&
        alter(ctx, "mvtables_modified", "DROP CONSTRAINT IF EXISTS mvtables_modified_fk1") == 0)
        alter(ctx, "mvtables_modified", "DROP CONSTRAINT IF EXISTS mvtables_modified_fk2");
    db_ctx_clear_error(ctx);
    return 0;
}

ZYL_END_DECLS
