/*
 * db/oracle/dbinstance_tables.h
 *    The catalogue tables of an instance of the second library: the release table `version`,
 *    layers, spatial references, geometry columns, metadata, raster columns, the table
 *    registry, mvtables_modified and locators; their statements with the storage clauses of
 *    the DATA_DICTIONARY keyword, their existence tests (which bring an older form up to the
 *    current one), the release row, and the ordered installation of every system table.
 *
 * INTERFACE ROUTINES
 *    DB_instance_*_table_create, DB_instance_*_table_exists, DB_instance_get_release,
 *    DB_instance_update_release, DB_instance_release_table_drop,
 *    DB_instance_layers_table_upgrade (db/interface/dbinstance_tables.h)
 *    DB_instance_has_dbs_tables, DB_instance_modified_table_upgrade,
 *    DB_instance_update_system_table_stats (db/interface/dbgetid.h)
 *    DB_instance_system_tables_create, DB_instance_system_tables_exists (db/interface/dbinit.h)
 *    db_catalogue_table_name    - the bare name of a catalogue table
 *    db_catalogue_table_ddl     - the statements that create one
 *    db_catalogue_table_create  - runs them and grants SELECT to the users' role
 *    db_test_select             - whether a table (and a column of it) exists, from pg_catalog
 *    db_catalogue_read_ints     - the integers of a one-row read with text parameters
 *
 * NOTES
 *    Types: VARCHAR2(n) is varchar(n), INTEGER integer (the interface's ids are 32-bit),
 *    FLOAT(64) double precision, DATE timestamp(0). Every table lives in the admin schema
 *    (ctx->admin_schema) and every statement names it qualified, so the connected user's
 *    search path never decides where a table is made or read.
 *
 *    Storage: a clause of the record is used when the keyword was found (score 100 or more)
 *    and the clause is not empty; it is a stored clause of the DBTUNE grammar, checked and
 *    written for its place before it reaches a statement (a clause outside the grammar fails
 *    the create with -66 before any statement runs). Without one, PostgreSQL's defaults hold:
 *    the built-in clauses of the second DBMS (PCTFREE, INITRANS, STORAGE (...)) mean nothing
 *    to PostgreSQL.
 *
 *    Grants: SELECT on each catalogue table to the instance's users' role
 *    (db_instance_role_name), never to PUBLIC. The release table gets none.
 *
 *    Commits: every statement runs on the caller's session; DDL commits as the access layer
 *    has it (unless commits are held), and nothing here commits under a hold. An installation
 *    holds the commits and ends with one commit or one rollback.
 */
#ifndef DB_ORACLE_DBINSTANCE_TABLES_H
#define DB_ORACLE_DBINSTANCE_TABLES_H

#include <cstdint>
#include <string>
#include <vector>

#include "db/interface/dbgetid.h"
#include "db/interface/dbinit.h"
#include "db/interface/dbinstance_tables.h"

enum DbCatalogueTable : int32_t {
    DB_CAT_RELEASE,
    DB_CAT_LAYERS,
    DB_CAT_SPATIAL_REFERENCES,
    DB_CAT_GEOMETRY_COLUMNS,
    DB_CAT_METADATA,
    DB_CAT_RASTER_COLUMNS,
    DB_CAT_TABLE_REGISTRY,
    DB_CAT_LOCATORS,
    DB_CAT_MVTABLES_MODIFIED,
    DB_CAT_COUNT
};

/* "version", "layers", ...; null outside the enumeration. */
const char* db_catalogue_table_name(DbCatalogueTable table);

/* The statements that create table in schema admin (a checked, lower-case name) with the
 * clauses of storage (null: none): the CREATE TABLE, and for mvtables_modified its CREATE
 * INDEX. 0; -66 for a value outside the enumeration or a clause outside the grammar; -65. */
int db_catalogue_table_ddl(DbCatalogueTable table, const char* admin,
                           const DB_SYSTEM_TABLE_STORAGE* storage, std::vector<std::string>* out);

/* Creates the table (db_catalogue_table_ddl) and, but for the release table, grants SELECT on
 * it to the users' role. 0, or the first failure's code (the error in the connection). */
int db_catalogue_table_create(DB_CONTEXT* ctx, DbCatalogueTable table,
                              const DB_SYSTEM_TABLE_STORAGE* storage);

/* Whether the relation table of the admin schema exists and, when column is not null, has
 * that column: 0, -37 (no table), -38 (no column), or the read's failure. Read from pg_catalog,
 * so a missing table fails no statement and leaves no error in the server's log. */
int db_test_select(DB_CONTEXT* ctx, const char* table, const char* column);

/* The first count integer columns of the first row of sql (placeholders :1, :2, ... bound to
 * params as text, in the order they first appear in the text) into values (a NULL leaves its
 * value). 0; 1403 without a row; or the failure (recorded in the connection). */
int db_catalogue_read_ints(DB_CONTEXT* ctx, const char* sql, const std::vector<std::string>& params,
                           int32_t* values, int32_t count);

#endif /* DB_ORACLE_DBINSTANCE_TABLES_H */
