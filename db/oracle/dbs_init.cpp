/*
 * db/oracle/dbs_init.cpp
 *    The shared state's package table and its test and installation, over the instance's
 *    package loader (dbinit_packages).
 *
 * INTERFACE ROUTINES
 *    db_shared_packages, S_package_get_release, DBS_packages_check_release,
 *    DBS_packages_install, DBS_plsql_file_execute
 *
 * NOTES
 *    See dbs_init.h. The rows' found releases and marks are the process's; SM_master_create
 *    tests and installs them before any server of the instance runs.
 */
#include "db/oracle/dbs_init.h"

#include "db/oracle/dbmisc_io.h"
#include "vx_codes.h"

DB_STORED_PACKAGE db_shared_packages[DB_SHARED_PACKAGE_COUNT] = {
    {"pinfo_util", 1, 1, 1003, 0, 0},
    {"lock_util", 1, 1, 1000, 0, 0},
    {"version_user_ddl", 1, 1, 1003, 0, 0},
    {"sdo_util", 1, 1, 1002, 0, 0},
};

uint16_t S_package_get_release(DB_CONTEXT* ctx, const char* package)
{
    return db_package_get_release(ctx, package);
}

int DBS_packages_check_release(DB_CONTEXT* ctx)
{
    return db_guard(
        [&] { return db_packages_exist(ctx, db_shared_packages, DB_SHARED_PACKAGE_COUNT); });
}

int DBS_packages_install(DB_CONTEXT* ctx)
{
    return db_packages_create(ctx, db_shared_packages, DB_SHARED_PACKAGE_COUNT);
}

int DBS_plsql_file_execute(DB_CONTEXT* ctx, const char* path)
{
    return db_package_load_file(ctx, path);
}
