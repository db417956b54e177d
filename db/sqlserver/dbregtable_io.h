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

#include "zyl_export.h"
#include "zyl_records.h"

struct DB_CONTEXT;

/* The unique index index (bare name) on the registration's row-id column; an existing index
 * counts as success. 0, -87 an unknown configuration keyword, or the mapped failure. */
int db_create_rowid_unique_index(DB_CONTEXT* ctx, const REGISTRATION* reg, const char* index);
/* Numbers every row of table (owner.table, checked) from start in column; *out 0. Commits. */
int db_fill_rowid_column(DB_CONTEXT* ctx, const char* table, const char* column, int32_t start,
                         int32_t* out);

ZYL_BEGIN_DECLS
/* Makes rowid_column a NOT NULL integer column with unique positive values and the unique
 * index; *numbered is set to 0 when the rows were numbered (left untouched otherwise).
 * 0; -65; -162; -322; -53 for a column of another type, an identity column, the layer's
 * spatial column or the raster column; -87; or the mapped failure. */
ZYLSQLSRVR81_API int DB_registered_table_add_rowid_column(DB_CONTEXT* ctx,
                                                          const REGISTRATION* reg,
                                                          int32_t* numbered);
/* *names: a malloc'd array of *count malloc'd bare table names (null and 0 when none); the
 * caller frees each and the array. qualified_name: [database.][owner.]table of the layer. */
ZYLSQLSRVR81_API int DB_registration_get_dependent_tables(DB_CONTEXT* ctx,
                                                          const REGISTRATION* reg,
                                                          const char* qualified_name,
                                                          char*** names, int32_t* count);
/* *ids: a malloc'd array of *count locator ids above 0 (null when none). */
ZYLSQLSRVR81_API int DB_registered_table_get_locator(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                                     int32_t** ids, int32_t* count);
/* *last 1 when the table keeps no link to another locator, else 0. */
ZYLSQLSRVR81_API int DB_registered_table_delete_locator(DB_CONTEXT* ctx,
                                                        const REGISTRATION* reg,
                                                        int32_t locator_id, int32_t* last);
/* column: 33 bytes. 0; -186 when the table has no such column; a failed look-up. */
ZYLSQLSRVR81_API int DB_registered_table_get_row_query_column(DB_CONTEXT* ctx,
                                                              const REGISTRATION* reg,
                                                              char* column);
ZYLSQLSRVR81_API int DB_registered_table_grant_access(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                                      int32_t mask, int32_t grant_option,
                                                      const char* user);
ZYLSQLSRVR81_API int DB_registered_table_revoke_access(DB_CONTEXT* ctx,
                                                       const REGISTRATION* reg, int32_t mask,
                                                       const char* user);
/* Empties a<n>, d<n> (and e<n> with ZYLEQUIVS); the business table is not touched. All run;
 * the result and error record are those of the first failure. */
ZYLSQLSRVR81_API int DB_registered_table_truncate(DB_CONTEXT* ctx, const REGISTRATION* reg);
ZYLSQLSRVR81_API int DB_registered_table_add_column(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                                    const VX_COLUMN_DEF* column);
ZYLSQLSRVR81_API int DB_registered_table_drop_column(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                                     const char* column);
/* -195 a unique index on a multiversioned table; -25 the current user is not the owner; a blank
 * keyword is the registration's. ascending is passed on. */
ZYLSQLSRVR81_API int DB_registered_table_create_index(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                                      const char* columns, int32_t unique,
                                                      int32_t ascending, const char* index,
                                                      const char* keyword);
ZYLSQLSRVR81_API int DB_registered_table_drop_index(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                                    const char* index);
ZYLSQLSRVR81_API int DB_registered_table_create_indexes(DB_CONTEXT* ctx,
                                                        const REGISTRATION* reg, int16_t count,
                                                        const VX_INDEX_DEF* defs,
                                                        const char* keyword);
ZYL_END_DECLS

#endif /* DB_SQLSERVER_DBREGTABLE_IO_H */
