/*
 * db/common/dbcolumn_read.h
 *    The column types both database libraries read from a cursor row alike.
 *
 * INTERFACE ROUTINES
 *    db_read_plain_column - a small integer, integer, raster id, float, double or text column
 */
#ifndef DB_COMMON_DBCOLUMN_READ_H
#define DB_COMMON_DBCOLUMN_READ_H

#include <cstdint>

#include "zyl_records.h"

class DbCursor;

/* Reads column (1-based) of c's current row into value when def's type is one of the plain
 * ones, setting *ind to the column's status, and returns true; returns false, reading nothing,
 * for the other types (binary, date, shape), whose rules each library keeps. A raster column's
 * id goes where a row transfer takes it (the first word) and where the row writes read it (the
 * raster id); a text is cut at the column's size. */
bool db_read_plain_column(DbCursor* c, int32_t column, const VX_COLUMN_DEF& def, void* value,
                          int32_t* ind);

#endif
