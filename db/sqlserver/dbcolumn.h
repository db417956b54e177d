/*
 * db/sqlserver/dbcolumn.h
 *    Column descriptions of tables as VX_COLUMN_DEF records, and the conversions between the
 *    cursor's date-time and the broken-down time of the interface.
 *
 * INTERFACE ROUTINES
 *    DB_table_get_column_defs  - the named columns of a table, with row-id, shape and raster
 *                                columns marked from its registration
 *    db_timestamp_to_tm, db_tm_to_timestamp
 *
 * NOTES
 *    The columns are described by preparing "SELECT <columns> FROM <owner>.<table>" (the types
 *    map as the cursor's description maps them: smallint 1, integer 2, real 3, double precision
 *    and bigint 4, varchar(n) and char(n) 5 of size n, text and unbounded varchar as long
 *    strings 6, bytea 6, boolean 1, date and timestamp 7, numeric(p,s) by precision and scale,
 *    other types -55). Whether a column takes NULL is read from the catalogue (attnotnull);
 *    names are reported upper-cased, as the system's catalogue keeps them. Table and column
 *    names are checked identifiers before they reach the statement (-322).
 *
 *    Ownership: *defs and *layers are malloc'd arrays of count entries that the caller frees;
 *    the layer pointers are borrowed from the layer cache.
 */
#ifndef DB_SQLSERVER_DBCOLUMN_H
#define DB_SQLSERVER_DBCOLUMN_H

#include <cstdint>
#include <ctime>

#include "db/interface/dbcolumn.h"
#include "db/common/dbpqvalue.h"
#include "zyl_records.h"
#include "zyl_export.h"

/* row_id_type of count columns: without a registration whose flags hold 1 every column is
 * NONE; else the row-id column (reg->rowid_column) is ZYL (flag 2) or USER, the others NONE. */
void db_mark_row_id_columns(DB_CONTEXT* ctx, const REGISTRATION* reg, int16_t count,
                            VX_COLUMN_DEF* defs);
void db_timestamp_to_tm(const DBTIMESTAMP* ts, struct tm* out);
void db_tm_to_timestamp(const struct tm* in, DBTIMESTAMP* out);

#endif /* DB_SQLSERVER_DBCOLUMN_H */
