/*
 * db/oracle/dbcolumn.h
 *    Column types of the second library: the columns of a statement turned into the
 *    interface's column definitions with their fetch widths and external types, and the
 *    columns of a table.
 *
 * INTERFACE ROUTINES
 *    DB_table_get_column_defs  - the definitions of named columns of a table
 *    db_describe_select        - the select list of a prepared statement
 *    db_map_dbms_to_zyl_type   - one column of the second DBMS's types
 *    db_stream_column_is_shape - whether a column names the stream's spatial column
 *    db_is_raster_column       - whether a column names the stream's raster column
 *
 * NOTES
 *    The type table is the second DBMS's (precision p, scale s, data size d):
 *        VARCHAR2, CHAR      string, size d, width d + 1
 *        NUMBER p = s = 0    double, size 38, 10 decimals, width 8
 *        NUMBER s = 0, p < 5 small integer, width 2
 *        NUMBER s = 0, p < 11 or p = 38   integer, size p (at most 10), width 4
 *        NUMBER s > 0, p < 7 float, size p, s decimals, width 4
 *        FLOAT (s = -127)    float below 23 binary digits, double from 23; size p x 0.30103
 *        NUMBER otherwise    double, size p, s decimals, width 8
 *        ROWID               string 19;  DATE date, width 7
 *        LONG RAW, BLOB, CLOB   blob, size 2147483647, width 60000
 *        named object        shape, size d
 *    PostgreSQL's types reach it through the describe (dbdescribe.h). A value fetched into an
 *    integer of this table that does not fit (a NUMBER(38) above 2^31) is refused with -66,
 *    never wrapped.
 */
#ifndef DB_ORACLE_DBCOLUMN_H
#define DB_ORACLE_DBCOLUMN_H

#include <cstdint>

#include "db/interface/dbcolumn.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbstream.h"
#include "zyl_records.h"

#define DB_BLOB_SIZE 2147483647

/* One described column into def, *width and *dbms_type: 0 or -55 for a type it cannot fetch. */
int db_map_dbms_to_zyl_type(const char* name, int32_t dbms_type, int32_t data_size,
                            int32_t precision, int32_t scale, int32_t nullable, VX_COLUMN_DEF* def,
                            int32_t* width, int32_t* dbms_type_out);
/* The select list of prepared statement sda: *count columns into three new arrays (the caller
 * frees them, also after a failure). 0, -12, -37, -38, -51 (recorded in the stream, else in
 * ctx), -55, -112 (not a query: *defs null). */
int db_describe_select(DB_CONTEXT* ctx, DB_STREAM* stream, DB_SDA* sda, int16_t* count,
                       VX_COLUMN_DEF** defs, int32_t** widths, int32_t** dbms_types);
/* The same of a statement's description (the shared cursor's, db/common/dbansi.h): 0, -12,
 * -55 (the arrays freed), -112 (no columns: the arrays null). Nullability is not asked for. */
int db_describe_select(DB_CONTEXT* ctx, DB_STREAM* stream, const PGresult* description,
                       int16_t* count, VX_COLUMN_DEF** defs, int32_t** widths,
                       int32_t** dbms_types);
/* Row-id types from a registration: with a row-id column, the first column of its name is
 * kept by the system (1) or the user (2), *first_row_id its position (-1 none); the rest 3. */
void db_mark_row_id_columns(const REGISTRATION* reg, int16_t count, VX_COLUMN_DEF* defs,
                            int32_t* first_row_id);
int32_t db_stream_column_is_shape(DB_STREAM* stream, const char* column);
int32_t db_is_raster_column(DB_STREAM* stream, const char* column);

#endif /* DB_ORACLE_DBCOLUMN_H */
