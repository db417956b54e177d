/*
 * db/oracle/dbrascol_io.h
 *    Raster columns: their definitions (read by id, by names and as a scan, written through the
 *    rastercolumns_util package), the privileges of a user on one, grants on the business table
 *    and the four raster tables together, and what a raster column owns in the database: the
 *    business table's column and trigger, the four tables, load mode and the views of a raster
 *    column on a view.
 *
 * INTERFACE ROUTINES
 *    db_rastercolumn_get_privileges - a user's mask on a raster column
 *    db_rastercolumn_scan_release   - ends the connection's raster-column scan
 *    DB_rastercolumn_grant_access, DB_rastercolumn_revoke_access
 *                                   - grants on the business table and the raster tables
 *    db_rastercolumn_table_names    - the qualified names of the four raster tables
 *    (the interface's DB_rastercolumn_* and DB_sp_rastercolumn_def_* are in
 *    db/interface/dbraster_io.h and db/interface/dbrastercolumn_io.h)
 *
 * NOTES
 *    dbrascol_io.cpp holds the definition side, dbrascol_io_tables.cpp the objects. Every name
 *    that reaches a statement is a checked identifier written unquoted (-322 otherwise, and
 *    nothing runs); values are bound.
 */
#ifndef DB_ORACLE_DBRASCOL_IO_H
#define DB_ORACLE_DBRASCOL_IO_H

#include <array>
#include <cstdint>
#include <string>

#include "db/interface/dbraster_io.h"
#include "db/interface/dbrastercolumn_io.h"
#include "zyl_records.h"

struct DB_CONTEXT;

/* privileges of column = 30 when user is its owner, else the AND of user's masks on the
 * business table and the block table. 0; -25 without SELECT; the failure of a mask read. */
int db_rastercolumn_get_privileges(DB_CONTEXT* ctx, const char* user, VX_RASCOLINFO* column);

/* Frees the connection's raster-column scan (also at the connection's close). */
void db_rastercolumn_scan_release(DB_CONTEXT* ctx);

/* GRANT of mask (SELECT added with UPDATE or INSERT) on the business table, then of mask
 * (INSERT and DELETE added with UPDATE) on the raster, auxiliary, band and block tables; the
 * first failure. */
int DB_rastercolumn_grant_access(DB_CONTEXT* ctx, const VX_RASCOLINFO* column, int32_t mask,
                                 int32_t grant_option, const char* grantee);
/* REVOKE likewise (INSERT and DELETE added with UPDATE on the raster tables). */
int DB_rastercolumn_revoke_access(DB_CONTEXT* ctx, const VX_RASCOLINFO* column, int32_t mask,
                                  const char* grantee);

/* The four raster tables of a raster column in the order raster, band, auxiliary, block. */
enum DbRasterTable { kDbRasterTable = 0, kDbBandTable = 1, kDbAuxTable = 2, kDbBlockTable = 3 };
/* OWNER.ZYL_RAS_<n>, ...: 0, or -322 when the owner is no identifier. */
int db_rastercolumn_table_names(DB_CONTEXT* ctx, const VX_RASCOLINFO* column,
                                std::array<std::string, 4>* names);

#endif /* DB_ORACLE_DBRASCOL_IO_H */
