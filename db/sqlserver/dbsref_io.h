/*
 * db/sqlserver/dbsref_io.h
 *    Spatial references: rows of the spatial references table, created (an equal one reused),
 *    altered and deleted while nothing names them, and read into VX_SPATIALREF records.
 *
 * INTERFACE ROUTINES
 *    DB_spatial_ref_create        - an equal reference's srid (-254), else a new row
 *    DB_spatial_ref_alter         - every column rewritten from the record
 *    DB_spatial_ref_delete        - the row of a srid
 *    DB_spatial_ref_get_info      - one row into a record
 *    DB_spatial_ref_get_info_list - every row, as one array of records
 *    DB_spatial_ref_free_info_list - frees such an array with the references of its records
 *    db_sref_exists, db_sref_in_use - the -255 and -256 tests
 *
 * NOTES
 *    A srid is in use while a layer, a geometry column or a raster column names it (the three
 *    foreign keys of the table): those rows are not altered or deleted (-256).
 *    The coordinate-system text holds at most DB_SREF_TEXT_MAX characters on every path; a
 *    longer one is refused (-66) before any statement runs, so a text never comes back cut.
 *    Values travel as bound parameters. Create, alter and delete commit (in the user's
 *    transaction when one is open, whose end decides); a failure is rolled back by the caller.
 *    A record read from a row owns a new coordinate reference, with a text buffer of
 *    DB_COORDREF_TEXT_SIZE bytes when the row has a text (none for "UNKNOWN").
 */
#ifndef DB_SQLSERVER_DBSREF_IO_H
#define DB_SQLSERVER_DBSREF_IO_H

#include <cstdint>

#include "zyl_export.h"
#include "zyl_records.h"

struct DB_CONTEXT;

#define DB_SREF_TEXT_MAX 1024 /* characters of a stored coordinate-system text */

/* -255 when no row has the srid, 0 when one does, or the query's failure. */
int db_sref_exists(DB_CONTEXT* ctx, int32_t srid);
/* -256 when a layer, geometry column or raster column names the srid, else 0 or the failure. */
int db_sref_in_use(DB_CONTEXT* ctx, int32_t srid);

ZYL_BEGIN_DECLS
/* An equal reference (origins, units, text): its srid into the record and -254. Else the next
 * srid into the record and the row inserted (0); on failure the record's srid is 0. -65 null
 * record or reference, -66 a text above DB_SREF_TEXT_MAX characters. */
ZYLSQLSRVR81_API int DB_spatial_ref_create(DB_CONTEXT* ctx, VX_SPATIALREF* spatialref);
/* -65, -66 as create; -255 no row of the record's srid; -256 in use; else every column. */
ZYLSQLSRVR81_API int DB_spatial_ref_alter(DB_CONTEXT* ctx, const VX_SPATIALREF* spatialref);
/* -255 no such row; -256 in use (also when a reference appears meanwhile); else deleted. */
ZYLSQLSRVR81_API int DB_spatial_ref_delete(DB_CONTEXT* ctx, int32_t srid);
/* -65 null record; -255 no such row. The record is overwritten with the row and owns a new
 * coordinate reference; its previous one is freed only once the new one is complete. */
ZYLSQLSRVR81_API int DB_spatial_ref_get_info(DB_CONTEXT* ctx, int32_t srid,
                                             VX_SPATIALREF* spatialref);
/* Every row, ordered by srid, into *list (freed with DB_spatial_ref_free_info_list) and
 * *count; null and 0 for an empty table. -65 null output; a failure hands nothing out. */
ZYLSQLSRVR81_API int DB_spatial_ref_get_info_list(DB_CONTEXT* ctx, VX_SPATIALREF** list,
                                                  int32_t* count);
/* Frees the references of count records and the array; null does nothing. */
ZYLSQLSRVR81_API void DB_spatial_ref_free_info_list(VX_SPATIALREF* list, int32_t count);
ZYL_END_DECLS

#endif /* DB_SQLSERVER_DBSREF_IO_H */
