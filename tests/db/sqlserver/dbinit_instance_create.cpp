/*
 * tests/db/sqlserver/dbinit_instance_create.cpp
 *    A small program that creates (or checks and completes) an instance through the database
 *    library, as the setup program does: the system tables, then the procedures when their
 *    check fails. The demo runs it on the private cluster.
 *
 *    Usage: dbinit_instance_create [database]
 *    The server comes from libpq's settings (PGHOST, PGPORT); the login is PGUSER with the
 *    password PGPASSWORD, handed to the library explicitly. Exit status 0 on success.
 */
#include <cstdio>
#include <cstdlib>

#include "db/sqlserver/dbinit.h"
#include "db/sqlserver/dbinstance_io.h"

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
    std::printf("instance in database %s: system tables and procedures in place\n", database);
    DB_instance_close(ctx);
    return 0;
}
