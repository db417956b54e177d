/*
 * db/sqlserver/dbs_init.cpp
 *    Creation of the shared server state: the system id generators, the lock, process and
 *    tables_modified tables, and the purge of the rows of connections that are gone.
 *
 * INTERFACE ROUTINES
 *    db_shared_generators_create, db_shared_tables_create, db_purge_processes,
 *    db_shared_state_create
 *
 * NOTES
 *    Everything made here is permanent: a generator or table that exists is left as it is, so
 *    the start values are read only the first time. The table definitions are those of the
 *    other system tables (dbinstance_tables.h), with the DATA_DICTIONARY storage clauses.
 *    Rights go to the instance role (db_instance_role_name), never to PUBLIC: PostgreSQL gives
 *    EXECUTE on a new function to PUBLIC, so the id procedure's is taken back first.
 */
#include "db/sqlserver/dbs_init.h"

#include <climits>
#include <cstdio>
#include <string>

#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbinit.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dblayer_config.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbs_generator.h"
#include "db/sqlserver/dbtable_io.h"
#include "db/sqlserver/dbtrans_io.h"

namespace {

using NameBuilder = void (*)(DB_CONTEXT*, char*);

// A system generator and the column whose maximum lies below its first id (none: starts at 1).
struct SystemGenerator {
    int32_t kind;
    NameBuilder table;
    const char* column;
    const char* label;  /* the object in the failure message */
    const char* noun;   /* "generator" or "sequence" */
};

// In the order of creation.
const SystemGenerator kGenerators[] = {
    {DB_GEN_LAYERS, db_layers_table_name, "layer_id", "LAYERS", "generator"},
    {DB_GEN_REGISTERED_TABLES, db_table_registry_table_name, "registration_id", "REGISTRY",
     "generator"},
    {DB_GEN_STATES, db_states_table_name, "state_id", "STATE", "generator"},
    {DB_GEN_RASTER_COLUMNS, db_raster_columns_table_name, "rastercolumn_id", "RASTER COLUMN",
     "generator"},
    {DB_GEN_VERSIONS, db_versions_table_name, "version_id", "VERSION", "generator"},
    {DB_GEN_METADATA, db_metadata_table_name, "record_id", "METADATA", "generator"},
    {DB_GEN_LOCATORS, db_locators_table_name, "locator_id", "LOCATOR", "sequence"},
    {DB_GEN_CONNECTIONS, nullptr, nullptr, "CONNECTION", "sequence"},
};

struct SharedTable {
    DbSystemTable table;
    NameBuilder name;
};

// The tables tested and made in this order; tables_modified is handled on its own.
const SharedTable kTables[] = {
    {DB_SYSTAB_LAYER_LOCKS, db_layer_locks_table_name},
    {DB_SYSTAB_STATE_LOCKS, db_state_locks_table_name},
    {DB_SYSTAB_TABLE_LOCKS, db_table_locks_table_name},
    {DB_SYSTAB_OBJECT_LOCKS, db_object_locks_table_name},
    {DB_SYSTAB_PROCESS_INFORMATION, db_process_information_table_name},
};

// The tables whose change stamps tables_modified keeps, one row each.
const NameBuilder kStampedTables[] = {db_layers_table_name, db_table_registry_table_name,
                                      db_states_table_name};
constexpr int32_t kStampRows = 3;

std::string built_name(DB_CONTEXT* ctx, NameBuilder builder)
{
    char buffer[DB_NAME_TEXT_SIZE];
    builder(ctx, buffer);
    return buffer;
}

void print_dbms_lines(DB_CONTEXT* ctx)
{
    const VX_ERROR e = DB_instance_get_xerr(ctx);
    std::fprintf(stderr, "DBMS error code: %d\n%s\n%s\n", e.ext_error, e.err_msg1, e.err_msg2);
}

// The first id of a generator: one above the largest in use (an empty table gives 1).
int start_value(DB_CONTEXT* ctx, const SystemGenerator& g, int32_t* start)
{
    if (g.table == nullptr) {
        *start = 1;
        return 0;
    }
    const std::string sql =
        std::string("select max(") + g.column + ") from " + built_name(ctx, g.table);
    int32_t max = 0;
    const int rc = db_select_int(ctx, sql.c_str(), &max);
    if (rc != 0) {
        return rc;
    }
    if (max == INT32_MAX) {
        return -66;  // no id left to hand out
    }
    *start = max < 0 ? 1 : max + 1;
    return 0;
}

// EXECUTE on the id procedure for the instance's users only.
int grant_id_procedure(DB_CONTEXT* ctx)
{
    std::string role, admin;
    int rc = db_instance_role_name(ctx, &role);
    if (rc == 0) {
        rc = db_lower_identifier(ctx->admin_schema[0] != '\0' ? ctx->admin_schema : "zyl", &admin);
    }
    if (rc != 0) {
        return rc;
    }
    char bare[DB_NAME_TEXT_SIZE];
    db_get_primary_oid_procedure_name(nullptr, bare);
    std::string procedure;
    rc = db_lower_identifier(bare, &procedure);
    if (rc != 0) {
        return rc;
    }
    const std::string object = "FUNCTION " + admin + "." + procedure;
    rc = db_grant_revoke_access(ctx, nullptr, "EXECUTE", object.c_str(), "PUBLIC", 0, 0);
    return rc != 0 ? rc
                   : db_grant_revoke_access(ctx, nullptr, "EXECUTE", object.c_str(),
                                            role.c_str(), 1, 0);
}

int create_generator(DB_CONTEXT* ctx, const SystemGenerator& g)
{
    int32_t start = 0;
    int rc = start_value(ctx, g, &start);
    if (rc == 0) {
        rc = db_generator_create(ctx, g.kind, nullptr, start);
    }
    if (rc == 0 && g.kind == DB_GEN_CONNECTIONS) {
        rc = grant_id_procedure(ctx);
    }
    if (rc != 0) {
        std::fprintf(stderr, "ERROR in creating %s %s.\nError: %d\n", g.label, g.noun, rc);
        print_dbms_lines(ctx);
    }
    return rc;
}

// Counts the rows of a table: 0 with *rows, -37 when the table does not exist.
int count_rows(DB_CONTEXT* ctx, const std::string& table, int32_t* rows)
{
    *rows = 0;
    const int rc = db_look_up_table(ctx, table, "");
    if (rc != 0)
        return rc;
    const std::string sql = "select count(*) from " + table;
    return db_select_int(ctx, sql.c_str(), rows);
}

int report_creation_failure(DB_CONTEXT* ctx, const std::string& table, int rc)
{
    std::fprintf(stderr, "ERROR in creating %s.\nError: %d\n", table.c_str(), rc);
    print_dbms_lines(ctx);
    return rc;
}

int report_test_failure(DB_CONTEXT* ctx, const std::string& table, int rc)
{
    std::fprintf(stderr, "ERROR in testing %s's existence.\nError: %d\n", table.c_str(), rc);
    print_dbms_lines(ctx);
    return rc;
}

// The storage of the system tables; a failed read leaves the fixed clauses.
DB_SYSTEM_TABLE_STORAGE read_storage(DB_CONTEXT* ctx)
{
    DB_SYSTEM_TABLE_STORAGE storage{};
    const int rc = DB_read_system_tab_storage_config(ctx, "DATA_DICTIONARY", "dbtune.zyl", &storage);
    if (rc != 0) {
        std::fprintf(stderr, "ERROR: Reading from DB_read_system_tab_storage_config (%d)\n", rc);
        storage = DB_SYSTEM_TABLE_STORAGE{};
    }
    return storage;
}

// tables_modified with one row per stamped table, each stamp starting now.
int create_tables_modified(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE& storage,
                           const std::string& name)
{
    db_ctx_clear_error(ctx);
    int rc = db_system_table_create(ctx, DB_SYSTAB_TABLES_MODIFIED, &storage);
    for (const NameBuilder stamped : kStampedTables) {
        if (rc != 0) {
            break;
        }
        char database[DB_NAME_TEXT_SIZE], owner[DB_NAME_TEXT_SIZE], table[DB_NAME_TEXT_SIZE];
        rc = DB_table_parse_name(ctx, built_name(ctx, stamped).c_str(), database, owner, table);
        if (rc != 0) {
            break;
        }
        // The bare name is a checked identifier (the parser refuses anything else).
        const std::string insert =
            "INSERT INTO " + name + " VALUES ('" + table + "', localtimestamp)";
        rc = db_execute_immediate_str(ctx, insert.c_str(), 1, 1);
    }
    return rc != 0 ? report_creation_failure(ctx, name, rc) : 0;
}

int ensure_tables_modified(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE& storage)
{
    const std::string name = built_name(ctx, db_tables_modified_table_name);
    int32_t rows = 0;
    int rc = count_rows(ctx, name, &rows);
    if (rc == 0 && rows == kStampRows) {
        return 0;
    }
    if (rc == 0) {
        // A wrong set of stamps: the table is made again, the stamps start from now.
        rc = DB_table_drop(ctx, name.c_str());
        if (rc != 0) {
            return report_creation_failure(ctx, name, rc);
        }
    } else if (rc != -37) {
        return report_test_failure(ctx, name, rc);
    }
    return create_tables_modified(ctx, storage, name);
}

}  // namespace

int db_shared_generators_create(DB_CONTEXT* ctx)
{
    if (ctx == nullptr) {
        return -65;
    }
    return db_guard([&]() -> int {
        char procedure[DB_NAME_TEXT_SIZE];
        db_get_primary_oid_procedure_name(ctx, procedure);
        for (const SystemGenerator& g : kGenerators) {
            if (db_generator_exists(ctx, g.kind, procedure)) {
                continue;
            }
            db_ctx_clear_error(ctx);
            const int rc = create_generator(ctx, g);
            if (rc != 0) {
                return rc;
            }
        }
        return 0;
    });
}

int db_shared_tables_create(DB_CONTEXT* ctx)
{
    if (ctx == nullptr) {
        return -65;
    }
    return db_guard([&]() -> int {
        const DB_SYSTEM_TABLE_STORAGE storage = read_storage(ctx);
        for (const SharedTable& t : kTables) {
            const std::string name = built_name(ctx, t.name);
            int32_t rows = 0;
            int rc = count_rows(ctx, name, &rows);
            if (rc == 0) {
                continue;
            }
            if (rc != -37) {
                return report_test_failure(ctx, name, rc);
            }
            db_ctx_clear_error(ctx);
            rc = db_system_table_create(ctx, t.table, &storage);
            if (rc != 0) {
                return report_creation_failure(ctx, name, rc);
            }
        }
        return ensure_tables_modified(ctx, storage);
    });
}

int db_purge_processes(DB_CONTEXT* ctx)
{
    if (ctx == nullptr) {
        return -65;
    }
    return db_guard([&]() -> int {
        DB_instance_clear_xerr(ctx);
        char procedure[DB_NAME_TEXT_SIZE];
        db_admin_object_name(ctx, "ZYL_purge_processes", 1, procedure);
        const std::string call = std::string("{call ") + procedure + "}";
        DbCursor cursor;
        return cursor.m_ParseExecute(ctx, nullptr, call.c_str(), DB_CURSOR_SHARED);
    });
}

int db_shared_state_create(DB_CONTEXT* ctx)
{
    if (ctx == nullptr) {
        return -65;
    }
    int rc = db_shared_generators_create(ctx);
    if (rc == 0) {
        rc = db_shared_tables_create(ctx);
    }
    if (rc == 0) {
        rc = db_purge_processes(ctx);
        if (rc != 0) {
            std::fprintf(stderr, "ERROR in clearing lock and process tables.\nError: %d\n", rc);
            print_dbms_lines(ctx);
        }
    }
    if (rc == 0) {
        rc = db_commit(ctx);
    }
    return rc;
}
