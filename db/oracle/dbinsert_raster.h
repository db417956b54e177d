/*
 * db/oracle/dbinsert_raster.h
 *    The raster column a write or a query of a stream names: looked for among the registered
 *    tables of the statement, matched against the caller's column names, and checked for the
 *    user's privilege.
 *
 * INTERFACE ROUTINES
 *    db_stream_find_raster_column - the stream's raster column for the named columns
 *    db_raster_column_in_list     - whether and where a raster column is among column names
 *    db_table_raster_column       - the raster column of a registered table, if it has one
 *
 * NOTES
 *    Only tables registered with a raster column (object flag 0x40, through the connection's
 *    registration look-up by name) are asked for one, so a statement of plain tables costs no
 *    catalogue read. The stream's raster names and id are cleared first, so a set-up that
 *    finds none leaves none from the statement before.
 */
#ifndef DB_ORACLE_DBINSERT_RASTER_H
#define DB_ORACLE_DBINSERT_RASTER_H

#include <cstdint>

#include "zyl_records.h"

struct DB_STREAM;

/* The raster column among columns of the tables, with a user's mask sharing a bit with
 * privilege, into the stream's raster fields; *position (may be null) its place in columns,
 * -1 for none. 0 (also when none is named); -25 without the privilege; -247 for two raster
 * columns among the names, or one named twice; the failure of a look-up. */
int db_stream_find_raster_column(DB_STREAM* stream, int32_t column_count, char** columns,
                                 int32_t table_count, char** tables, int32_t privilege,
                                 int32_t* position);
/* 1 with *position when a name of columns is column's raster column (a bare name, table.name,
 * owner.table.name, or "*" in any of these forms; table is the statement's table the name
 * belongs to), else 0. */
int db_raster_column_in_list(DB_STREAM* stream, const VX_RASCOLINFO* column, int32_t column_count,
                             char** columns, const char* table, int32_t* position);

/* The raster column of table (a registered table's name) into *c (its coordinate reference
 * freed), *found false when the table has none. 0 or the failure of a look-up. */
int db_table_raster_column(DB_STREAM* stream, const char* table, VX_RASCOLINFO* c, bool* found);

#endif /* DB_ORACLE_DBINSERT_RASTER_H */
