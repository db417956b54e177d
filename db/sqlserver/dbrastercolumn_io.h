/*
 * db/sqlserver/dbrastercolumn_io.h
 *    Raster columns in the database: their definition rows (written through the admin
 *    schema's procedures, scanned), the column and triggers of their business table, their four
 *    tables (or, for a raster column of a view, four views), load mode, emptying and grants.
 *
 * INTERFACE ROUTINES
 *    Definitions (dbrastercolumn_io.cpp):
 *    DB_sp_rastercolumn_def_insert, DB_sp_rastercolumn_def_update,
 *    DB_sp_rastercolumn_def_delete, DB_sp_rastercolumn_def_rename - definition rows
 *    DB_rastercolumn_first, DB_rastercolumn_next, db_rastercolumn_scan_release - scan of
 *    every raster column
 *    DB_view_rastercolumn_get_ids - raster columns derived from a base raster column
 *
 *    Business table (dbrastercolumn_table.cpp):
 *    DB_rastercolumn_verify_table, DB_rastercolumn_alter_user_table, DB_rastercolumn_set_null
 *    DB_rastercolumn_create_user_trigger, DB_rastercolumn_drop_user_trigger
 *    DB_rastercolumn_grant_zyl_privileges, DB_rastercolumn_grant_access,
 *    DB_rastercolumn_revoke_access
 *
 *    The four tables (dbrastercolumn_tables.cpp):
 *    DB_rastercolumn_create_tables, DB_rastercolumn_drop_tables, DB_rastercolumn_truncate_tables,
 *    DB_rastercolumn_create_views, DB_rastercolumn_drop_views, DB_rastercolumn_set_load_mode,
 *    S_create_raster_tables, db_rastercolumn_table_statements
 *
 * NOTES
 *    Raster column n keeps its rasters, bands, auxiliary objects and tiles in ZYL_ras_<n>,
 *    ZYL_bnd_<n>, ZYL_aux_<n> and ZYL_blk_<n>, in the schema of its business table's owner:
 *      ZYL_ras_<n> (raster_id INTEGER NOT NULL, raster_flags INTEGER NULL,
 *                   description VARCHAR(65) NULL)            key ZYL_ras_<n>_pk (raster_id)
 *      ZYL_bnd_<n> (rasterband_id, sequence_nbr, raster_id INTEGER NOT NULL,
 *                   name VARCHAR(65) NULL, band_flags, band_width, band_height, band_types,
 *                   block_width, block_height INTEGER NOT NULL, block_origin_x,
 *                   block_origin_y, eminx, eminy, emaxx, emaxy DOUBLE PRECISION NOT NULL,
 *                   cdate, mdate INTEGER NOT NULL)            key ZYL_bnd_<n>_pk (rasterband_id),
 *                                                             unique ZYL_bnd_<n>_uk2
 *                                                             (raster_id, sequence_nbr)
 *      ZYL_aux_<n> (rasterband_id, type INTEGER NOT NULL, object BYTEA NOT NULL)
 *                                                             key ZYL_aux_<n>_pk
 *                                                             (rasterband_id, type)
 *      ZYL_blk_<n> (rasterband_id, rrd_factor, row_nbr, col_nbr INTEGER NOT NULL,
 *                   block_data BYTEA NOT NULL)                key ZYL_blk_<n>_pk (rasterband_id,
 *                                                             rrd_factor, row_nbr, col_nbr),
 *                                                             absent in load mode (0x100000)
 *    A raster's raster_flags is NULL while a business row references it; the business table's
 *    triggers set it to the raster's own id when that row is deleted or its raster set NULL.
 *
 *    Triggers of raster column n on a business table that is not multiversioned:
 *    INSERT_RASTER_LAYER_<n> (after each inserted row) and RASTER_LAYER_<n> (after each deleted
 *    row and each row whose raster column an UPDATE names). A new raster value must name a row
 *    of ZYL_ras_<n> ("Integrity error ...") and may occur only once in the column ("Duplicate
 *    key in Raster column."). Each runs the PL/pgSQL function of its own name in the business
 *    table's schema; disabling and enabling name the business table.
 *
 *    The DBTUNE raster keyword supplies the storage clauses; the DBMS keeps no clustered
 *    indexes, so the cluster switches are not written, and text-in-row sizes need no statement.
 *    Every name built from a stored definition is checked before it reaches SQL text (-322).
 *
 *    The functions here clear the connection's extended error record on entry; DBMS failures
 *    leave their native code and texts in it. Statements that the definition says are committed
 *    commit unless a user transaction is open (its commit decides), as the other modules do.
 */
#ifndef DB_SQLSERVER_DBRASTERCOLUMN_IO_H
#define DB_SQLSERVER_DBRASTERCOLUMN_IO_H

#include <cstdint>
#include <string>
#include <vector>

#include "zyl_export.h"
#include "zyl_records.h"

struct DB_CONTEXT;
struct DB_RASTER_STORAGE_CONFIG;

/* rastercolumn_mask bits */
#define DB_RASCOL_LOAD_ONLY 0x100000
#define DB_RASCOL_VIEW 0x20000000

/* Privilege bits of a raster column (as of a table). */
#define DB_RASCOL_SELECT 2
#define DB_RASCOL_UPDATE 4
#define DB_RASCOL_INSERT 8
#define DB_RASCOL_DELETE 0x10

/* The four CREATE TABLE statements of raster column id (raster, band, auxiliary, block, in
 * that order), with the storage clauses of config, tables named in table's schema (table is a
 * business table's qualified name). 0; -322 for a name that is no identifier; -66 for a
 * storage clause that the DBTUNE grammar refuses. */
int db_rastercolumn_table_statements(DB_CONTEXT* ctx, int32_t id, const char* table,
                                     const DB_RASTER_STORAGE_CONFIG* config,
                                     std::vector<std::string>* statements);

/* Creates the four tables of raster column id next to the business table table, the block
 * table's key unless mask has DB_RASCOL_LOAD_ONLY, and copies the grants that other users hold
 * on the business table onto them. Each step committed; a failure drops what was created and
 * is returned. */
int S_create_raster_tables(DB_CONTEXT* ctx, int32_t id, const char* table, int32_t mask,
                           const DB_RASTER_STORAGE_CONFIG* config);

/* Ends an open scan of DB_rastercolumn_first (the context's close calls it). */
void db_rastercolumn_scan_release(DB_CONTEXT* ctx);

ZYL_BEGIN_DECLS

/* ---- definitions: each starts the update transaction and commits on success ---- */

/* Inserts the definition row of column (column->rastercolumn_id set by the caller). Its
 * coordinate reference, when it has one, is found or added as a spatial reference first; an
 * empty database_name is stored as the current database; cdate is now. The caller's record is
 * not changed. 0; -65 without a record; -194 when the id or the column exists (native 2627);
 * -322 for a name that is no identifier; the spatial-reference look-up's or DBMS's code. */
ZYLSQLSRVR81_API int DB_sp_rastercolumn_def_insert(DB_CONTEXT* ctx, const VX_RASCOLINFO* column);
/* Stores description, config_keyword, minimum_id and rastercolumn_mask of the row of
 * column->rastercolumn_id. 0; -65; -226 when there is no such row; -194; a DBMS code. */
ZYLSQLSRVR81_API int DB_sp_rastercolumn_def_update(DB_CONTEXT* ctx, const VX_RASCOLINFO* column);
/* Deletes the row of id. 0; -226 when there is no such row; -194; a DBMS code. */
ZYLSQLSRVR81_API int DB_sp_rastercolumn_def_delete(DB_CONTEXT* ctx, int32_t id);
/* Sets table_name of the row of id to table (unqualified, as stored). 0; -65 for an empty
 * name; -322; -226 when there is no such row; -194; a DBMS code. */
ZYLSQLSRVR81_API int DB_sp_rastercolumn_def_rename(DB_CONTEXT* ctx, int32_t id,
                                                   const char* table);

/* ---- scan ---- */

/* Every raster column in id order, one per call: first starts the scan, next goes on. out must
 * carry a coordinate reference (out->coordref, owned by the caller) before each call: a row
 * with a spatial reference fills it, a row without one sets out->coordref to null (the
 * caller keeps the object it had and gives it again). 0 with the record and the current
 * user's privileges; -25 for a raster column the user may not select (the record is filled;
 * the next call goes on); -4 at the end (the scan is reset); -65; a DBMS code. */
ZYLSQLSRVR81_API int DB_rastercolumn_first(DB_CONTEXT* ctx, VX_RASCOLINFO* out);
ZYLSQLSRVR81_API int DB_rastercolumn_next(DB_CONTEXT* ctx, VX_RASCOLINFO* out);

/* The ids of the raster columns whose base_rastercolumn_id is base, appended to *ids (a
 * malloc'ed array that grows by 10 from 10; the caller sets *count to 0 and *ids to null
 * before the call and frees the array with free). With none: 0, *count 0, nothing allocated.
 * 0; -65; -12; a DBMS code (the array is then freed and null). */
ZYLSQLSRVR81_API int DB_view_rastercolumn_get_ids(DB_CONTEXT* ctx, int32_t base, int32_t* count,
                                                  int32_t** ids);

/* ---- business table ---- */

/* Checks a new raster column's owner, table and column: an empty owner becomes the current
 * user (written into column->owner); another owner than the current user gives -96; a column
 * named like its table -193; an existing column must be an integer column (-114) that allows
 * NULL (-26); a missing column is no error (it is added later). 0; -65; -322; -37 no such
 * table; a DBMS code. */
ZYLSQLSRVR81_API int DB_rastercolumn_verify_table(DB_CONTEXT* ctx, VX_RASCOLINFO* column);
/* Makes sure the business table has the raster column (added as INTEGER NULL, also on the adds
 * table of a multiversioned table), that every value of it is NULL (else -193), and, for a
 * table that is not multiversioned (reg null or without flag 8), the two triggers. 0; -65;
 * -322; -25 when the table cannot be altered (or does not exist); a DBMS code. */
ZYLSQLSRVR81_API int DB_rastercolumn_alter_user_table(DB_CONTEXT* ctx, const VX_RASCOLINFO* column,
                                                      const REGISTRATION* reg);
/* The two triggers of column on its business table (the insert trigger first). 0; -65; -322;
 * a DBMS code (-37 when the table does not exist). */
ZYLSQLSRVR81_API int DB_rastercolumn_create_user_trigger(DB_CONTEXT* ctx,
                                                         const VX_RASCOLINFO* column);
/* Drops the two triggers of raster column id (its definition read for the business table).
 * 0; -226 for an unknown raster column; -322; a DBMS code (-37 when the table or a trigger
 * does not exist). */
ZYLSQLSRVR81_API int DB_rastercolumn_drop_user_trigger(DB_CONTEXT* ctx, int32_t id);
/* Sets the raster column of every business row (and of every row of a multiversioned table's
 * adds table) to NULL. 0; -65; -322; a DBMS code (-37 no table, -25 no right). */
ZYLSQLSRVR81_API int DB_rastercolumn_set_null(DB_CONTEXT* ctx, const VX_RASCOLINFO* column,
                                              const REGISTRATION* reg);
/* Grants (grant 1) or revokes (0) SELECT on the business table to the administrator. 0; -65;
 * -322; a DBMS code (-37 when the table does not exist). */
ZYLSQLSRVR81_API int DB_rastercolumn_grant_zyl_privileges(DB_CONTEXT* ctx,
                                                          const VX_RASCOLINFO* column,
                                                          int32_t grant);
/* Grants privileges (DB_RASCOL_ bits) to user on the business table (with select added for
 * update or insert) and on the four tables (with insert and delete added for update), with
 * the grant option when grant_option is not 0. 0; -65; -322; the first failure. */
ZYLSQLSRVR81_API int DB_rastercolumn_grant_access(DB_CONTEXT* ctx, const VX_RASCOLINFO* column,
                                                  int32_t privileges, int32_t grant_option,
                                                  const char* user);
/* Revokes privileges from user on the business table and on the four tables (with insert and
 * delete added for update). 0; -65; -322; the first failure. */
ZYLSQLSRVR81_API int DB_rastercolumn_revoke_access(DB_CONTEXT* ctx, const VX_RASCOLINFO* column,
                                                   int32_t privileges, const char* user);

/* ---- the four tables ---- */

/* Creates the four tables of raster column id (its definition read by id) next to the business
 * table table, with the storage of its DBTUNE raster keyword. 0; -226 unknown raster column;
 * -313 the keyword has no rows; -322; -66; a DBMS code. */
ZYLSQLSRVR81_API int DB_rastercolumn_create_tables(DB_CONTEXT* ctx, int32_t id, const char* table);
/* Drops the four tables of raster column id (raster, band, auxiliary, block); a missing table
 * is no error; all four drops are tried. 0; -226 unknown raster column; the first failure. */
ZYLSQLSRVR81_API int DB_rastercolumn_drop_tables(DB_CONTEXT* ctx, int32_t id);
/* Empties the four tables, sets the business table's raster column to NULL, and drops and
 * re-creates the triggers around that (not for a multiversioned table; not re-created in load
 * mode). Commits. 0; -65; -51 a failed commit; the first failure. */
ZYLSQLSRVR81_API int DB_rastercolumn_truncate_tables(DB_CONTEXT* ctx, const VX_RASCOLINFO* column,
                                                     const REGISTRATION* reg);
/* The four views of raster column id (a view's raster column, next to the view table) over the
 * four tables of base, with the business table's grants copied onto them. A failure drops the
 * views created so far. 0; -226 unknown raster column; -322; a DBMS code. */
ZYLSQLSRVR81_API int DB_rastercolumn_create_views(DB_CONTEXT* ctx, int32_t id, const char* table,
                                                  int32_t base);
/* Drops the four views of raster column id; a missing view is no error. 0; -239 when none of
 * them existed; -226; the last failure other than -239. */
ZYLSQLSRVR81_API int DB_rastercolumn_drop_views(DB_CONTEXT* ctx, int32_t id);
/* on 1: the triggers disabled (not for a multiversioned table) and the block table's key
 * dropped; on 0: the triggers enabled and the key added again with the storage of the
 * raster column's keyword. 0; -65; -322; -313; a DBMS code. */
ZYLSQLSRVR81_API int DB_rastercolumn_set_load_mode(DB_CONTEXT* ctx, const VX_RASCOLINFO* column,
                                                   const REGISTRATION* reg, int32_t on);

ZYL_END_DECLS

#endif /* DB_SQLSERVER_DBRASTERCOLUMN_IO_H */
