/*
 * db/oracle/dbarray.h
 *    The attribute array of a stream of the second library: the buffers of the fetched
 *    columns sized from the stream's attribute budget, the array fetch, and the rows handed
 *    out one at a time into the caller's DB_ROW.
 *
 * INTERFACE ROUTINES
 *    db_attr_rows_per_fetch - rows of one array for a budget and the columns' widths
 *    db_attr_hidden_columns - the hidden columns behind the caller's
 *    db_init_attr_array     - sizes, allocates and defines the buffers of the statement
 *    db_array_fetch_attrs   - fetches the next array
 *    db_next_array_row      - the array index of the next row
 *    db_stream_get_current_fid, db_sort_rows_by_fid
 *    db_fetch_attr_row      - hands out the next row
 *    db_free_attr_array     - frees the buffers
 *
 * NOTES
 *    One buffer of attribute_bytes holds the whole array of the short columns, each column a
 *    slice of its width rounded up to 8 bytes times the rows: the rows of an array are that
 *    budget divided by the row width, at most max_array_size (at most 250). A binary or long
 *    text column (LONG RAW, BLOB, CLOB: bytea and text) is fetched whole, one row per array,
 *    into a value of its own that grows to the value's length; the row hands out its first
 *    60000 bytes and DB_stream_get_blob_segment the rest, so no value is cut.
 *
 *    The FETCHes underneath are the statement layer's (dbansi): it reads ahead in batches of
 *    its own size, and an array here takes its rows from them.
 */
#ifndef DB_ORACLE_DBARRAY_H
#define DB_ORACLE_DBARRAY_H

#include <cstdint>

#include "db/oracle/dbstream.h"

#define DB_DEFAULT_ATTRIBUTE_BYTES 50000
#define DB_FIRST_SEGMENT           60000

/* Whether an external type is a value fetched whole (LONG RAW, CLOB, BLOB). */
bool db_is_long_type(int32_t dbms_type);
/* Rows of one array: budget over the row width (the short columns' widths each rounded up to
 * 8), at most max_rows, at least 1; 1 when any column is long. */
int32_t db_attr_rows_per_fetch(const int32_t* widths, const int32_t* dbms_types, int32_t count,
                               int32_t budget, int32_t max_rows);

/* The hidden 4-byte columns behind the caller's (search ids, shape fid, row id, extra). */
int32_t db_attr_hidden_columns(const DB_STREAM* stream);
/* 0, -12, or the failure of a define (-51, recorded in the stream). */
int db_init_attr_array(DB_STREAM* stream);
/* 0, 1403 at the end, -42, -51, -66 (a value outside its integer), -12. */
int db_array_fetch_attrs(DB_STREAM* stream);
int32_t db_next_array_row(DB_STREAM* stream);
int32_t db_stream_get_current_fid(DB_STREAM* stream);
int32_t db_row_order_fid(DB_STREAM* stream, int32_t position);
void db_sort_rows_by_fid(DB_STREAM* stream);
/* 0 a row, -4 at the end, -42, -51, -55, -66. */
int db_fetch_attr_row(DB_STREAM* stream, void** values, int16_t* indicators);
/* Frees every buffer of the array; always 0. */
int db_free_attr_array(DB_STREAM* stream, int32_t free_all);

#endif /* DB_ORACLE_DBARRAY_H */
