/*
 * db/sqlserver/dbattr_io.h
 *    Column statistics over the rows of a query, and nulling a layer's spatial column.
 *
 * INTERFACE ROUTINES
 *    DB_table_calculate_stats, DB_table_calculate_stats_by_logfile - statistics of a column
 *    db_stats_compute, db_stats_prepare, db_stats_distinct_values, db_stats_value_type
 *    (the accumulators of the distinct values: db/common/dbattr_io.h)
 *    DB_layer_null_spatial_column - sets the spatial column to NULL in batches, each committed
 *
 * NOTES
 *    Statistics: one aggregate statement (min, avg, max, stddev_samp, count(*) in this order)
 *    over the construct's tables and where clause, and one statement ordered by the column for
 *    the distinct values, whose rows are counted here. The column and the where clause are the
 *    caller's SQL and go into the statements as they are (they run with the caller's rights);
 *    table names are checked identifiers. The average and the count are read as the DBMS
 *    returns them (numeric and bigint). A construct table that is a layer's business table
 *    may be joined with its feature table under the spatial column's name. At a state a
 *    multiversioned table is read through its versioned read (a difference kind too).
 *
 *    The spatial column is nulled 10,000 rows per statement with a commit after each, so a
 *    large table is never changed in one huge transaction; batches committed before a failure
 *    stay committed.
 */
#ifndef DB_SQLSERVER_DBATTR_IO_H
#define DB_SQLSERVER_DBATTR_IO_H

#include <cstdint>
#include <string>

#include "db/common/dbattr_io.h"
#include "db/interface/dbattr_io.h"
#include "zyl_export.h"
#include "zyl_records.h"

#define DB_NULL_SPATIAL_BATCH 10000
#define DB_STATS_MIN 0x1
#define DB_STATS_AVG 0x2
#define DB_STATS_MAX 0x4
#define DB_STATS_STDDEV 0x8
#define DB_STATS_COUNT 0x10
#define DB_STATS_DISTINCT 0x20

class DbCursor;

/* The common body; filter and logfile may be null. */
int db_stats_compute(DB_CONTEXT* ctx, const char* column, int32_t flags,
                     const VX_SQL_CONSTRUCT* construct, const STATE_FILTER* filter,
                     const LOGFILE* logfile, int32_t max, int32_t* width, VX_STATS* stats);
/* Completes *sql (the select part) with FROM and WHERE and parses it on cursor. */
int db_stats_prepare(DB_CONTEXT* ctx, const char* column, const VX_SQL_CONSTRUCT* construct,
                     const STATE_FILTER* filter, const LOGFILE* logfile, DbCursor* cursor,
                     const char* where, int32_t order, std::string* sql);
int db_stats_distinct_values(DB_CONTEXT* ctx, const char* column,
                             const VX_SQL_CONSTRUCT* construct, const STATE_FILTER* filter,
                             const LOGFILE* logfile, const char* where, int32_t max,
                             int32_t* width, VX_STATS_DISTINCT* list);
int db_stats_value_type(DbCursor* cursor, int32_t* type, int32_t* width);

#endif /* DB_SQLSERVER_DBATTR_IO_H */
