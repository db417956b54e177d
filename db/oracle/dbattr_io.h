/*
 * db/oracle/dbattr_io.h
 *    Column statistics of the second library over the rows of a query: count, minimum,
 *    average, maximum and standard deviation from one aggregate statement, and the distinct
 *    values of the column with the number of rows of each from a second statement ordered by
 *    the column, counted run by run with the accumulators both libraries share
 *    (db/common/dbattr_io.h).
 *
 * INTERFACE ROUTINES
 *    DB_table_calculate_stats, DB_table_calculate_stats_by_logfile (db/interface/dbattr_io.h)
 *    db_table_stats            - the common routine of both
 *    db_stats_from_where       - FROM and WHERE of a statistics statement, prepared and checked
 *    db_stats_distinct_values  - the ordered fetch of the distinct values
 *    db_stats_distinct_kind    - the value type and fetch of a described column
 *
 * NOTES
 *    The column and the where clause are the caller's SQL and go into the one prepared
 *    statement as they are (a second command in them is -42); every name added here is a
 *    checked identifier (-322) and the logfile's data id a bound value. A construct table that
 *    names a layer's owner and spatial column stands for the layer's feature table under the
 *    spatial column's name; a column the plain statement lacks (PostgreSQL: 42703, or 42P01
 *    for a name qualified by a table the FROM list does not hold) is tried again with each
 *    layer's feature table joined under that name, so that a statistic may name a feature
 *    column (shape.area). A state filter that reads a table at a state answers -1008 until
 *    versioned reads exist.
 *
 *    Distinct values by the column's type: VARCHAR2 and CHAR as strings of the column width,
 *    DATE as dates, NUMBER of scale 0 with a precision below 10 or of 38 (the second DBMS's
 *    INTEGER) and PostgreSQL's int2 and int4 (described as NUMBER(5) and NUMBER(10), whose
 *    values are all 32-bit integers) as integers, every other NUMBER as doubles; any other
 *    type -104. An integer value outside the 32-bit range gives -66 with the column named in
 *    the connection's error, never a cut value. NULLs are not counted.
 */
#ifndef DB_ORACLE_DBATTR_IO_H
#define DB_ORACLE_DBATTR_IO_H

#include <cstdint>
#include <string>

#include "db/common/dbattr_io.h"
#include "db/interface/dbattr_io.h"
#include "db/oracle/dbansi.h"
#include "zyl_records.h"

/* The statistics mask. */
#define DB_STATS_MIN      0x1
#define DB_STATS_AVG      0x2
#define DB_STATS_MAX      0x4
#define DB_STATS_STDDEV   0x8
#define DB_STATS_COUNT    0x10
#define DB_STATS_DISTINCT 0x20

/* What a statistics statement reads: the column, the construct (may be null), the state
 * filter and the logfile (either may be null), the where clause without its WHERE (or null). */
struct DbStatsQuery {
    DB_CONTEXT* ctx = nullptr;
    const char* column = nullptr;
    const VX_SQL_CONSTRUCT* construct = nullptr;
    const STATE_FILTER* filter = nullptr;
    const LOGFILE* logfile = nullptr;
    const char* where = nullptr;
};

/* How the distinct values of a described column are fetched. */
struct DbStatsDistinctKind {
    int32_t value_type = 0;  /* VX_INTEGER_TYPE, VX_DOUBLE_TYPE, VX_STRING_TYPE, VX_DATE_TYPE */
    int32_t width = 0;       /* the column width */
    int32_t rows = 0;        /* rows per fetch */
    int32_t define_type = 0; /* DB_ORA_* */
    int32_t define_size = 0; /* bytes of one fetched value */
};

/* The common body: 0, -1003 (the distinct list cut at max, kept), -38, -103, -104, -12, -1008,
 * -66, the mapped DBMS error. *stats is zero-filled first. */
int db_table_stats(DB_CONTEXT* ctx, const char* column, int32_t mask,
                   const VX_SQL_CONSTRUCT* construct, const STATE_FILTER* filter,
                   const LOGFILE* logfile, int32_t max, int32_t* width, VX_STATS* stats);
/* Completes select (the select list) with FROM, WHERE and, with order, ORDER BY the column,
 * prepares it on sda (wanted_defines set by the caller), binds the logfile's data id and
 * describes it. 0; -103 (the column is a layer's spatial column, or not numeric where it must
 * be); -37; -38; -42; -322; -1008; -51 (recorded in the connection). */
int db_stats_from_where(const DbStatsQuery& q, const std::string& select, bool order, DB_SDA* sda);
/* The distinct values of the query's column into list (emptied first), at most max entries
 * when max > 0: 0; -1003; -38; -104; -66; the mapped error. *width: the column width. */
int db_stats_distinct_values(const DbStatsQuery& q, int32_t max, int32_t* width,
                             VX_STATS_DISTINCT* list);
/* The fetch of a column of described type (second DBMS's type, size, precision, scale) and
 * PostgreSQL type oid: 0, or -104 for a type whose values are not listed. */
int db_stats_distinct_kind(int32_t data_type, int32_t data_size, int32_t precision, int32_t scale,
                           uint32_t pg_type, DbStatsDistinctKind* out);

#endif /* DB_ORACLE_DBATTR_IO_H */
