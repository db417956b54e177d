/*
 * tests/db/sqlserver/dbinit_instance_create.cpp
 *    A small program that creates (or checks and completes) an instance through the database
 *    library, as the setup program does: the system tables, then the procedures when their
 *    check fails, the DBTUNE table from etc/dbtune.zyl when it is missing, then the shared
 *    server state (SM_master_create and SM_master_destroy in a row). It then opens a server's handle on the state as a direct connect, takes a
 *    connection id, a layer id and a lock, and gives them back. The demo runs it on the private
 *    cluster; ZYLHOME must name the home directory (the instance mutex lives in its tmp).
 *
 *    Usage: dbinit_instance_create [database]
 *    The server comes from libpq's settings (PGHOST, PGPORT); the login is PGUSER with the
 *    password PGPASSWORD, handed to the library explicitly. Exit status 0 on success.
 */
#include <cstdio>
#include <cstdlib>

#include "db/sqlserver/dbinit.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dblayer_config_table.h"
#include "db/sqlserver/shared.h"

namespace {

const char* env(const char* name)
{
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

int fail(DB_CONTEXT* ctx, const char* what, int rc)
{
    const VX_ERROR e = DB_instance_get_xerr(ctx);
    std::fprintf(stderr, "%s (%d)\nDBMS error code: %d\n%s\n", what, rc, e.ext_error, e.err_msg1);
    DB_instance_close(ctx);
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* database = argc > 1 ? argv[1] : env("PGDATABASE");
    DB_INSTANCE_CALLBACKS callbacks{};
    DB_CONTEXT* ctx = nullptr;
    int rc = DB_instance_open(database, env("PGUSER"), env("PGPASSWORD"), &callbacks, &ctx);
    if (rc != 0)
        return fail(ctx, "Unable to open the instance.", rc);
    if ((rc = DB_instance_system_tables_create(ctx, nullptr)) != 0)
        return fail(ctx, "ERROR creating the system tables.", rc);
    if (DB_instance_stored_procedures_exists(ctx) != 0) {
        std::fprintf(stderr, "DBMS stored procedures being created or updated...\n");
        if ((rc = DB_instance_stored_procedures_create(ctx)) != 0)
            return fail(ctx, "ERROR in creating system stored procedures.", rc);
    }
    rc = DB_instance_stored_procedures_exists(ctx);
    if (rc != 0)
        return fail(ctx, "Error checking the existence of stored procedures.", rc);
    if (DB_instance_dbtune_table_exists(ctx) != 0) {
        std::fprintf(stderr, "DBTUNE table being created from dbtune.zyl...\n");
        DB_DBTUNE_ROW row{};
        if ((rc = DB_instance_import_dbtune(ctx, "dbtune.zyl", &row)) != 0)
            return fail(ctx, "ERROR creating the DBTUNE table.", rc);
    }
    std::printf("instance in database %s: system tables, procedures and DBTUNE table in place\n",
                database);

    SM_SERVER* master = nullptr;
    if ((rc = SM_master_create(ctx, "zyldemo", "", 0, 0, 0, 0, 0, 0, 0, 0, "", &master)) != 0)
        return fail(ctx, "ERROR creating the shared server state.", rc);
    SM_master_destroy(master);
    std::printf("shared server state in place: generators, lock and process tables\n");

    SM_SERVER* server = nullptr;
    if ((rc = SM_server_open(ctx, "zyldemo", "", 1, nullptr, &server)) != 0)
        return fail(ctx, "ERROR opening the shared server state.", rc);
    const int32_t id = SM_shared_info(server, 28);
    SM_pinfo_add(server, id);
    const int32_t layer = SM_shared_info(server, 22);
    const ENVELOPE area = {0, 0, 1000, 1000};
    const int lock = SM_lock_add(server, layer, 3, area);
    std::printf("server connection %d: next layer id %d, update lock on an area: %d, "
                "locks in use: %d\n",
                id, layer, lock, SM_shared_info(server, 3));
    SM_lock_delete(server, layer);
    SM_server_close(server);
    DB_instance_close(ctx);
    return 0;
}
