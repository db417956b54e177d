/*
 * db/oracle/dbs_init_tables.cpp
 *    The tables of the shared state in the admin schema: the four lock tables, the process
 *    information, the change stamps and the start-up tokens, each with its grant.
 *
 * INTERFACE ROUTINES
 *    DBS_layer_locks_table_create, DBS_state_locks_table_create, DBS_table_locks_table_create,
 *    DBS_object_locks_table_create, DBS_pinfo_table_create, DBS_tables_modified_table_create,
 *    DBS_startup_tokens_table_create
 *
 * NOTES
 *    See dbs_init.h. The admin schema's name was checked and lower-cased at the instance open;
 *    the storage clauses pass the shared clause grammar (dbversioning::storage_clause), so no
 *    outside text reaches the statements unchecked.
 */
#include <string>

#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbinstance_versioning.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbs_init.h"
#include "vx_codes.h"

namespace {

/* The table's columns as its CREATE lists them. */
const char* const kLayerLocks = "layer_locks (zyl_id integer NOT NULL, layer_id integer NOT NULL, "
                                "autolock varchar(1) NOT NULL, lock_type varchar(1) NOT NULL, "
                                "minx integer, miny integer, maxx integer, maxy integer)";
const char* const kStateLocks = "state_locks (zyl_id integer NOT NULL, state_id integer NOT NULL, "
                                "autolock varchar(1) NOT NULL, lock_type varchar(1) NOT NULL)";
const char* const kTableLocks = "table_locks (zyl_id integer NOT NULL, registration_id integer "
                                "NOT NULL, lock_type varchar(1) NOT NULL)";
const char* const kObjectLocks =
    "object_locks (zyl_id integer NOT NULL, object_id integer NOT NULL, object_type integer NOT "
    "NULL, application_id integer NOT NULL, autolock varchar(1) NOT NULL, lock_type varchar(1) "
    "NOT NULL)";
const char* const kTablesModified = "zyl_tables_modified (table_name varchar(32) NOT NULL, "
                                    "time_last_modified timestamp(0) NOT NULL)";
const char* const kStartupTokens = "startup_tokens (token varchar(64) NOT NULL)";

std::string qualified(const DB_CONTEXT* ctx, const char* table)
{
    return std::string(ctx->admin_schema) + "." + table;
}

std::string table_storage(const DB_SYSTEM_TABLE_STORAGE* storage)
{
    return dbversioning::storage_clause(storage, storage ? storage->b_storage : nullptr, false);
}

int run(DB_CONTEXT* ctx, const std::string& text, int32_t mode)
{
    return db_execute_immediate(ctx, text.c_str(), 1, mode);
}

/* GRANT privileges ON the admin schema's table TO the users' role. */
int grant(DB_CONTEXT* ctx, const char* table, const char* privileges)
{
    std::string role;
    if (const int rc = db_instance_role_name(ctx, &role); rc != 0)
        return rc;
    return run(ctx,
               std::string("GRANT ") + privileges + " ON " + qualified(ctx, table) + " TO " + role,
               DB_EXEC_COMMIT);
}

/* The schema and role first (a new instance may have neither yet), then the CREATE. */
int create(DB_CONTEXT* ctx, const std::string& columns, const std::string& clause)
{
    if (const int rc = db_instance_prepare_schema(ctx); rc != 0)
        return rc;
    return run(ctx, "CREATE TABLE " + std::string(ctx->admin_schema) + "." + columns + clause,
               DB_EXEC_SEGMENT);
}

int create_simple(DB_CONTEXT* ctx, const char* columns, const char* table,
                  const DB_SYSTEM_TABLE_STORAGE* storage, const char* privileges)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&] {
        int rc = create(ctx, columns, table_storage(storage));
        if (rc == 0)
            rc = grant(ctx, table, privileges);
        return rc;
    });
}

} // namespace

/* A layer's locks are found by an index: an autolock replaces its row at every batch, and
 * without one each replacement and conflict test reads every page the earlier replacements
 * left behind until the table is vacuumed. */
int DBS_layer_locks_table_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&] {
        int rc = create(ctx, kLayerLocks, table_storage(storage));
        if (rc == 0)
            rc = run(ctx,
                     "CREATE INDEX layer_locks_ix1 ON " + qualified(ctx, "layer_locks") +
                         " (layer_id, zyl_id)",
                     DB_EXEC_SEGMENT);
        if (rc == 0)
            rc = grant(ctx, "layer_locks", "SELECT");
        return rc;
    });
}

int DBS_state_locks_table_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage)
{
    return create_simple(ctx, kStateLocks, "state_locks", storage, "SELECT");
}

int DBS_table_locks_table_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage)
{
    return create_simple(ctx, kTableLocks, "table_locks", storage, "SELECT");
}

int DBS_object_locks_table_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage)
{
    return create_simple(ctx, kObjectLocks, "object_locks", storage, "SELECT");
}

int DBS_pinfo_table_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&] {
        const std::string columns =
            "process_information (zyl_id integer NOT NULL, server_id integer NOT NULL, "
            "start_time timestamp(0) NOT NULL, rcount integer NOT NULL, wcount integer NOT "
            "NULL, opcount integer NOT NULL, numlocks integer NOT NULL, fb_partial integer NOT "
            "NULL, fb_count integer NOT NULL, fb_fcount integer NOT NULL, fb_kbytes integer NOT "
            "NULL, owner varchar(30) NOT NULL, direct_connect varchar(1) NOT NULL, CONSTRAINT "
            "process_pk PRIMARY KEY (zyl_id)" +
            dbversioning::storage_clause(storage, storage ? storage->b_index_user : nullptr, true) +
            ")";
        int rc = create(ctx, columns, table_storage(storage));
        if (rc == 0)
            rc = grant(ctx, "process_information", "SELECT");
        return rc;
    });
}

/* The grant of UPDATE, to PUBLIC in the second DBMS, goes to the users' role: the stamps are
 * written by the servers' own sessions, and by nobody else. */
int DBS_tables_modified_table_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&] {
        int rc = create(ctx, kTablesModified, table_storage(storage));
        for (const char* name : {"LAYERS", "TABLE_REGISTRY", "STATES"}) {
            if (rc != 0)
                break;
            rc = run(ctx,
                     "INSERT INTO " + qualified(ctx, "zyl_tables_modified") + " VALUES ('" + name +
                         "', now() AT TIME ZONE 'UTC')",
                     DB_EXEC_COMMIT);
        }
        if (rc == 0)
            rc = grant(ctx, "zyl_tables_modified", "SELECT, UPDATE");
        return rc;
    });
}

/* Every server takes and settles tokens on its own session; the listener's puts them. A take
 * locks its row (FOR UPDATE), which asks for UPDATE on a column. */
int DBS_startup_tokens_table_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage)
{
    return create_simple(ctx, kStartupTokens, "startup_tokens", storage,
                         "SELECT, INSERT, DELETE, UPDATE (token)");
}
