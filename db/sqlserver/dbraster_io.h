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

#include "zyl_export.h"
#include "zyl_records.h"

struct DB_CONTEXT;
struct DB_STREAM;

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

ZYL_BEGIN_DECLS
/* table: [database.][owner.]table (owner defaults to owner); column may be null or empty (then
 * exactly one raster column of the table may exist). -65 for an empty table or owner or no
 * output; -322 for a name that is no identifier; -162 for another database; -226 when there is
 * no such raster column; -247 when no column is named and the table has several; -25 without
 * select privilege (the record is filled all the same); -12; a mapped DBMS error. */
ZYLSQLSRVR81_API int DB_rastercolumn_get_info_by_name(DB_CONTEXT* ctx, DB_STREAM* stream,
                                                      const char* table, const char* column,
                                                      const char* owner, VX_RASCOLINFO* out);
/* -65 without output; -226 when there is no raster column of that id; -25 without select
 * privilege (the record is filled all the same); -12; a mapped DBMS error. */
ZYLSQLSRVR81_API int DB_rastercolumn_get_info_by_id(DB_CONTEXT* ctx, DB_STREAM* stream,
                                                    int32_t id, VX_RASCOLINFO* out);
/* MAX(raster_id) of the raster table ZYL_ras_<n>, MAX(rasterband_id) of the band table
 * ZYL_bnd_<n>; 0 for an empty table. -65 without output; -37 when the table does not exist
 * (also for an unknown raster column); -322 a stored name that is no identifier; a mapped DBMS
 * error. */
ZYLSQLSRVR81_API int DB_raster_get_max_id(DB_CONTEXT* ctx, int32_t rastercolumn_id, int32_t* max);
ZYLSQLSRVR81_API int DB_rasterband_get_max_id(DB_CONTEXT* ctx, int32_t rastercolumn_id,
                                              int32_t* max);
/* Inserts the raster row of raster (raster_id, description; an empty description is stored
 * as NULL; raster_flags NULL: a live raster) into ZYL_ras_<raster->rastercolumn_id>.
 * Committed. -65 without raster; -322; a mapped DBMS error (rolled back). */
ZYLSQLSRVR81_API int DB_raster_def_insert(DB_CONTEXT* ctx, const VX_RASTERINFO* raster);
/* The raster row raster_id of raster column rastercolumn_id into *out (rastercolumn_id set to
 * the id asked for; description empty when NULL). -235 when there is no such raster; -65
 * without out; -322; a mapped DBMS error. */
ZYLSQLSRVR81_API int DB_raster_get_info_by_id(DB_CONTEXT* ctx, DB_STREAM* stream,
                                              int32_t rastercolumn_id, int32_t raster_id,
                                              VX_RASTERINFO* out);
/* Deletes raster raster_id of the raster column: the tiles of its bands (every level), its
 * bands, its row; the auxiliary objects of the bands stay. Committed, unless a user
 * transaction is open (its commit decides). A failure rolls the transaction back and is
 * returned (-322 for a stored name that is no identifier, a mapped DBMS error). */
ZYLSQLSRVR81_API int DB_raster_def_delete(DB_CONTEXT* ctx, int32_t rastercolumn_id,
                                          int32_t raster_id);
ZYL_END_DECLS

#endif /* DB_SQLSERVER_DBRASTER_IO_H */
