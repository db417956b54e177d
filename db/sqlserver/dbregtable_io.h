/*
 * db/sqlserver/dbregtable_io.h
 *    Registered tables: the row-id column and its unique index, the tables that belong to a
 *    registration, locator links, and the column by which single rows are addressed.
 *
 * INTERFACE ROUTINES
 *    DB_registered_table_add_rowid_column     - a NOT NULL integer row-id column, numbered and
 *                                               unique
 *    db_create_rowid_unique_index, db_fill_rowid_column
 *    DB_registration_get_dependent_tables     - the existing tables of a registration
 *    DB_registered_table_get_locator          - the locator ids linked to a table
 *    DB_registered_table_delete_locator       - removes one locator link
 *    DB_registered_table_get_row_query_column - the column that addresses single rows
 *    DB_registered_table_grant_access, _revoke_access - the table with its companions
 *    DB_registered_table_truncate             - empties the versioning tables
 *    DB_registered_table_add_column, _drop_column
 *    DB_registered_table_create_index, _drop_index, _create_indexes - with their copies on
 *                                               the adds table of a multiversioned table
 *
 * NOTES
 *    Tables are addressed as <owner>.<table> of the registration; every stored name is a
 *    checked identifier before it reaches a statement (-322), and a registration of another
 *    database is refused (-162). The unique index is R<registration id>_ZYL_ROWID_UK in the
 *    table's schema. This server keeps no clustered indexes: the DBTUNE switch B_CLUSTER_ROWID
 *    changes nothing; B_INDEX_ROWID is appended to the index statement.
 *
 *    Grants and revokes reach the versioning tables (writes widened to UPDATE, INSERT and
 *    DELETE), the row-lock table L<n> and the id procedures; a layer's table is granted through
 *    the layer module, which reaches its feature and spatial-index tables too. Raster columns
 *    have no grant in their module yet and answer -1008 here. A column change of a table
 *    with a multiversioned view makes the view again over the new columns.
 *
 *    The rows are numbered by one UPDATE under an exclusive lock of the table, committed as one
 *    transaction: a failure leaves the table as it was. A layer's business-table triggers
 *    (outside load-only mode) are dropped for the numbering and created again afterwards,
 *    whether the numbering succeeded or not.
 */
#ifndef DB_SQLSERVER_DBREGTABLE_IO_H
#define DB_SQLSERVER_DBREGTABLE_IO_H

#include <cstdint>

#include "db/interface/dbregtable_io.h"
#include "zyl_export.h"
#include "zyl_records.h"

/* The unique index index (bare name) on the registration's row-id column; an existing index
 * counts as success. 0, -87 an unknown configuration keyword, or the mapped failure. */
int db_create_rowid_unique_index(DB_CONTEXT* ctx, const REGISTRATION* reg, const char* index);
/* Numbers every row of table (owner.table, checked) from start in column; *out 0. Commits. */
int db_fill_rowid_column(DB_CONTEXT* ctx, const char* table, const char* column, int32_t start,
                         int32_t* out);


#endif /* DB_SQLSERVER_DBREGTABLE_IO_H */
