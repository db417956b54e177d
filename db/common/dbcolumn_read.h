/*
 * db/common/dbcolumn_read.h
 *    The column types both database libraries read from a cursor row alike.
 *
 * INTERFACE ROUTINES
 *    db_read_plain_column - a small integer, integer, raster id, float, double or text column
 *    db_read_block_column - a stored raster block, its length word checked
 *    db_lend_block_column - the same block where the cursor's batch holds it
 */
#ifndef DB_COMMON_DBCOLUMN_READ_H
#define DB_COMMON_DBCOLUMN_READ_H

#include <cstdint>
#include <vector>

#include "zyl_records.h"

class DbCursor;

/* Reads column (1-based) of c's current row into value when def's type is one of the plain
 * ones, setting *ind to the column's status, and returns true; returns false, reading nothing,
 * for the other types (binary, date, shape), whose rules each library keeps. A raster column's
 * id goes where a row transfer takes it (the first word) and where the row writes read it (the
 * raster id); a text is cut at the column's size. */
bool db_read_plain_column(DbCursor* c, int32_t column, const VX_COLUMN_DEF& def, void* value,
                          int32_t* ind);

/* The stored raster block of column of c's current row into buffer (enlarged when the block is
 * longer than it): *data behind the length word, *length that word. -1 for a block that
 * cannot be read (below 4 bytes, cut short, or shorter than its length word), else 0 or the
 * cursor's failure. */
int db_read_block_column(DbCursor* c, int32_t column, std::vector<unsigned char>* buffer,
                         unsigned char** data, int32_t* length);

/* The same block read in place: *data points into c's current batch (valid until the cursor
 * takes its next batch, runs again or is reset), so a tile handed on at once is not copied.
 * -1 as above, also for a value the batch does not hold as fetched bytes. */
int db_lend_block_column(const DbCursor* c, int32_t column, const unsigned char** data,
                         int32_t* length);

#endif
