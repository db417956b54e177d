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

#include "db/common/dbsref_io.h"
#include "db/interface/dbsref_io.h"
#include "zyl_export.h"
#include "zyl_records.h"

struct DB_CONTEXT;

/* -255 when no row has the srid, 0 when one does, or the query's failure. */
int db_sref_exists(DB_CONTEXT* ctx, int32_t srid);
/* -256 when a layer, geometry column or raster column names the srid, else 0 or the failure. */
int db_sref_in_use(DB_CONTEXT* ctx, int32_t srid);


#endif /* DB_SQLSERVER_DBSREF_IO_H */
