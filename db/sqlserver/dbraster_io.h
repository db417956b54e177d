/*
 * db/sqlserver/dbraster_io.h
 *    Raster columns: their definition rows read into VX_RASCOLINFO records with the current
 *    user's privileges, and the largest raster and raster band ids of a raster column.
 *
 * INTERFACE ROUTINES
 *    DB_rastercolumn_get_info_by_id, DB_rastercolumn_get_info_by_name - one definition row
 *    db_rastercolumn_get_privileges - the current user's privilege mask on a raster column
 *    db_rastercolumn_select_head, db_rastercolumn_read_row - the definition statement and its
 *                                rows (the scan of dbrastercolumn_io reads them too)
 *    DB_raster_get_max_id, DB_rasterband_get_max_id - largest ids of the raster and band tables
 *    DB_raster_def_insert - the row of a new raster
 *    DB_raster_get_info_by_id - one raster row
 *    DB_raster_def_delete - a raster with its bands and their tiles
 *
 * NOTES
 *    A definition is a row of <admin>.ZYL_raster_columns joined to its spatial reference.
 *    Stored names are upper-cased; look-ups compare them without case, and every value travels
 *    as a bound parameter.
 *
 *    The coordinate reference of a VX_RASCOLINFO is owned by the record: out->coordref must be
 *    null or a reference the record owns. A row with a spatial reference fills it (creating it,
 *    with a DB_COORDREF_TEXT_SIZE-byte text, when the record has none); a row without one frees
 *    it and sets it to null. The caller frees it with QmCoordRefFree.
 *
 *    The readers clear the extended error record of the connection (and of the stream, when one
 *    is given) on entry; DBMS errors are recorded in the stream when one is given, else in the
 *    connection.
 */
#ifndef DB_SQLSERVER_DBRASTER_IO_H
#define DB_SQLSERVER_DBRASTER_IO_H

#include <libpq-fe.h>

#include <cstdint>
#include <string>

#include "db/interface/dbraster_io.h"
#include "zyl_export.h"
#include "zyl_records.h"

/* Sets column->privileges for the current user: 30 when user (the current user) owns the
 * business table, else the mask on the business table AND the mask on the block table
 * (2 select, 4 update, 8 insert, 0x10 delete). 0; -25 without select; a mapped DBMS error. */
int db_rastercolumn_get_privileges(DB_CONTEXT* ctx, const char* user, VX_RASCOLINFO* column);

/* The statement head of raster column definitions ("SELECT <the definition's columns, the
 * spatial reference's after them> FROM <definitions> rc LEFT JOIN <references> sr ON ... "),
 * to be followed by a WHERE or ORDER BY clause, and the count of its columns. */
std::string db_rastercolumn_select_head(DB_CONTEXT* ctx);
#define DB_RASCOL_DEFINITION_COLUMNS 20
/* Row `row` of such a statement into *out, privileges 0. The caller's coordinate reference is
 * filled, or a new one made when the record has none; a row without a spatial reference sets
 * the pointer null, freeing the caller's reference first when free_unused is set. */
int db_rastercolumn_read_row(const PGresult* r, int row, bool free_unused, VX_RASCOLINFO* out);

#endif /* DB_SQLSERVER_DBRASTER_IO_H */
