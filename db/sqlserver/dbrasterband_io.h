/*
 * db/sqlserver/dbrasterband_io.h
 *    Raster bands: their definition rows in the band table ZYL_bnd_<n> read into and written
 *    from VX_RASBANDINFO records, scans and counts of a raster column's bands, and the band's
 *    auxiliary objects in ZYL_aux_<n> (bitmap mask, serialized statistics, colour map).
 *
 * INTERFACE ROUTINES
 *    DB_rasterband_def_insert, DB_rasterband_def_update - write a band row
 *    DB_rasterband_def_delete       - a band with its tiles and auxiliary objects
 *    DB_rasterband_get_info_by_id   - one band row
 *    DB_rasterband_first, DB_rasterband_next - scan of the bands of a raster or raster column
 *    DB_rasterband_get_count        - number of bands of a raster or raster column
 *    db_rasterband_select_columns, db_rasterband_read_row - the band row as every reader
 *                                   reads it
 *    DB_rasterband_set_bitmap_mask, DB_rasterband_get_bitmap_mask - the mask (type 1)
 *    DB_rasterband_set_stats        - the band's statistics object stored as type 2
 *    DB_rasterband_set_serialized_object, DB_rasterband_get_serialized_object
 *                                   - statistics (type 2) and colour map (type 3) bytes
 *
 * NOTES
 *    Every table name is built from the raster column id (band->rastercolumn_id, or the id
 *    argument) with the name builders of dbname.h and checked before any SQL is built (-322);
 *    every value travels as a bound parameter.
 *
 *    All functions clear the connection's extended error record on entry (the readers also
 *    the stream's, when one is given); DBMS errors are recorded there and returned mapped.
 *
 *    Commits: the writes commit the connection's default transaction on success (inside a
 *    user transaction its commit decides); DB_rasterband_set_serialized_object and
 *    DB_rasterband_set_stats only with their commit flag. A failed write rolls back.
 *
 *    Records read (get_info_by_id, first, next) get rastercolumn_id set to the id asked for,
 *    the statistics, colour-map and mask pointers set to null (whatever they held is not
 *    freed: the caller frees them before reading into a record), the alignment and reserved
 *    words cleared.
 *
 *    The band scan uses one cursor of the connection: one scan at a time per connection; it is
 *    reset at the end (-4) and freed when the connection closes (db_disconnect).
 */
#ifndef DB_SQLSERVER_DBRASTERBAND_IO_H
#define DB_SQLSERVER_DBRASTERBAND_IO_H

#include <cstdint>

#include "db/interface/dbrasterband_io.h"
#include "common/raster_bitmap.h"
#include "db/common/dbrasterband_io.h"
#include "zyl_export.h"
#include "zyl_records.h"

class DbCursor;

/* "SELECT <the band table's columns>" in the order db_rasterband_read_row reads them. */
const char* db_rasterband_select_columns();
/* The band row that is c's current row (columns from 1 as db_rasterband_select_columns names
 * them) into *out, read as the band readers read it. */
void db_rasterband_read_row(DbCursor* c, int32_t rastercolumn_id, VX_RASBANDINFO* out);


#endif /* DB_SQLSERVER_DBRASTERBAND_IO_H */
