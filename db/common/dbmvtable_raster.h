/*
 * db/common/dbmvtable_raster.h
 *    The raster column of a table under versioning, as both database libraries keep it: its
 *    record's names, whether it keeps triggers on a plain table, its four tables, and the
 *    deletes of the rasters that only adds rows hold when versioning ends.
 *
 * INTERFACE ROUTINES
 *    db_mv_raster_column_of         - the raster column of a registration (its names only)
 *    db_mv_raster_triggers_kept     - whether a plain table keeps the column's triggers
 *    db_mv_raster_tables            - the raster, band, auxiliary and block tables
 *    db_mv_adds_only_raster_deletes - the statements deleting the adds rows' own rasters
 *
 * NOTES
 *    The table names come from the library's own name builders (db/common/dbname.h).
 */
#ifndef DB_COMMON_DBMVTABLE_RASTER_H
#define DB_COMMON_DBMVTABLE_RASTER_H

#include <cstdint>
#include <string>
#include <vector>

#include "zyl_records.h"

struct DB_CONTEXT;

/* 0 with *column (its coordinate reference freed), or the look-up's failure; a column the
 * connection may not read (-25) still gives its names. */
int db_mv_raster_column_of(DB_CONTEXT* ctx, const REGISTRATION* reg, VX_RASCOLINFO* column);
/* A load-only or view raster column keeps no triggers on its business table. */
bool db_mv_raster_triggers_kept(const VX_RASCOLINFO& column);
std::vector<std::string> db_mv_raster_tables(DB_CONTEXT* ctx, int32_t rastercolumn_id);
/* The block, band and raster deletes (in that order) of the rasters that rows of adds hold and
 * no row of business does: 0, or -322 for a name that is no identifier. */
int db_mv_adds_only_raster_deletes(DB_CONTEXT* ctx, const std::string& adds,
                                   const std::string& business, const VX_RASCOLINFO& column,
                                   std::vector<std::string>* out);

#endif /* DB_COMMON_DBMVTABLE_RASTER_H */
