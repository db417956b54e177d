/*
 * db/oracle/dbinit_packages.h
 *    The instance's stored packages: the table of the packages an instance holds, the release
 *    an installed package reports, the loading of a package's source files from the home's
 *    lib directory, and the test and installation of a table of packages.
 *
 * INTERFACE ROUTINES
 *    DB_STORED_PACKAGE            - one row of a package table
 *    db_instance_packages         - the instance's nine packages, in install order
 *    db_package_get_release       - the release an installed package reports
 *    db_package_load_file         - one source file run on the caller's transaction
 *    db_packages_exist            - the test over a table of packages
 *    db_packages_create           - the installation over a table of packages
 *    DB_instance_stored_procedures_exists, DB_instance_stored_procedures_create (db/interface)
 *
 * NOTES
 *    A package is a schema "<admin>_<package>" of PL/pgSQL functions. Its specification file
 *    (<package>.sps) drops and makes the schema, its composite types, its release function
 *    c_package_release() and every procedure's signature; the body file (<package>.spb)
 *    replaces the procedures. Every "@ADMIN@" of a file stands for the admin schema's name. A
 *    file may hold several statements; a line holding only "/" ends it.
 *
 *    A load commits as DDL does (unless the caller holds commits or a user transaction is
 *    open), so the packages loaded before a failing one stay installed. After a load the
 *    package's schema and functions go to the instance's users' role (USAGE, EXECUTE, without
 *    grant option) and EXECUTE is taken from PUBLIC, which PostgreSQL gives every function.
 *
 *    PostgreSQL has no compilation of an installed package: the recompilation of a package
 *    that a reloaded package before it may have invalidated runs the validator of each of its
 *    functions (the language's own check of the installed source, as a compile of the
 *    installed text would be), without reading its files again.
 *
 *    The table is the process's; one installation at a time per process.
 */
#ifndef DB_ORACLE_DBINIT_PACKAGES_H
#define DB_ORACLE_DBINIT_PACKAGES_H

#include <cstddef>
#include <cstdint>

#include "db/interface/dbinit.h"

struct DB_CONTEXT;

#define DB_PACKAGE_NAME_SIZE      32
#define DB_INSTANCE_PACKAGE_COUNT 9

/* One row of a package table. */
typedef struct DB_STORED_PACKAGE {
    char name[DB_PACKAGE_NAME_SIZE]; /* the package, and the base name of its files */
    int32_t has_body;                /* 1: <name>.spb is loaded after <name>.sps */
    int32_t grant_public;            /* 1: the users' role may execute it after a load */
    uint16_t expected_release;
    uint16_t found_release; /* at the last test or load; 0 when missing */
    int32_t recompile;      /* 1: a package before it is reloaded */
} DB_STORED_PACKAGE;

extern DB_STORED_PACKAGE db_instance_packages[DB_INSTANCE_PACKAGE_COUNT];

/* The release of an installed package; 0 when it cannot be read. A missing package is silent;
 * another failure is printed under ZYLVERBOSE and recorded in the connection. A name that is
 * not a plain lower-case identifier gives 0 without a statement. */
uint16_t db_package_get_release(DB_CONTEXT* ctx, const char* package);

/* Runs one source file on the caller's transaction: 0; -79 when it is missing or cannot be
 * read whole (carriage returns and NUL bytes count as not whole); -12 without memory; else the
 * failing statement's code with the error in the connection (the whole file then undone). */
int db_package_load_file(DB_CONTEXT* ctx, const char* path);

/* Sets every row's found release and clears its mark, then marks every row after the first
 * outdated one: 0 when none is outdated, -1 when one is; -322 for a row whose name is not a
 * plain identifier (nothing asked or changed). */
int db_packages_exist(DB_CONTEXT* ctx, DB_STORED_PACKAGE* rows, size_t count);

/* Loads every outdated row and recompiles every marked current one, in table order, stopping
 * at the first failure: 0; -95 without ZYLHOME; a load's failure (the package dropped); -88
 * when a loaded package reports another release; -51 when a grant or recompilation fails;
 * -322 for a hostile name (nothing changed). Messages on standard error. */
int db_packages_create(DB_CONTEXT* ctx, DB_STORED_PACKAGE* rows, size_t count);

#endif /* DB_ORACLE_DBINIT_PACKAGES_H */
