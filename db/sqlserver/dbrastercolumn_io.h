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

#include "db/interface/dbrastercolumn_io.h"
#include "zyl_export.h"
#include "zyl_records.h"

struct DB_RASTER_STORAGE_CONFIG;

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

/* ---- business table ---- */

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

ZYL_END_DECLS

#endif /* DB_SQLSERVER_DBRASTERCOLUMN_IO_H */
