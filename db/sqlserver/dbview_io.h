/*
 * db/sqlserver/dbview_io.h
 *    Views over business tables (with the layer or raster column they show) and the optimizer
 *    statistics of a table and of the tables the system keeps for it.
 *
 * INTERFACE ROUTINES
 *    DB_table_create_view, db_view_expand_star, db_view_find_spatial_columns, DB_view_drop
 *    DB_table_update_dbms_stats, db_table_analyze_schema_object, db_table_analyze_all_indexes,
 *    db_table_update_all_index_stats, db_table_update_table_stats
 *
 * NOTES
 *    The view's name, its column names and the construct's tables are checked names; table
 *    columns and the where clause are SQL of the caller, sent as one statement (PostgreSQL
 *    refuses a second statement stacked behind it).
 *
 *    Statistics are ANALYZE of the table (PostgreSQL keeps no statistics per index: the
 *    statistics of an index, or of all indexes, are those of its table, computed once).
 *    Options: VERBOSE and SKIP_LOCKED are PostgreSQL's; the SQL Server options FULLSCAN,
 *    RESAMPLE, NORECOMPUTE, ALL, COLUMNS, INDEX, SAMPLE n PERCENT|ROWS (after an optional WITH,
 *    separated by blanks or commas) have no counterpart and are ignored; anything else -66.
 */
#ifndef DB_SQLSERVER_DBVIEW_IO_H
#define DB_SQLSERVER_DBVIEW_IO_H

#include <cstdint>
#include <string>

#include "db/common/dbview_find.h"
#include "db/interface/dbview_io.h"
#include "zyl_export.h"
#include "zyl_records.h"

/* Appends " source.column," for every column of the tables an item with "*" names. */
int db_view_expand_star(DB_CONTEXT* ctx, const char* item, const VX_SQL_CONSTRUCT* construct,
                        std::string* text);
/* Fills the outputs from the table columns; -133 two layers, -247 two raster columns. */
int db_view_find_spatial_columns(DB_CONTEXT* ctx, int16_t view_count, char** view_columns,
                                 int16_t count, char** columns,
                                 const VX_SQL_CONSTRUCT* construct, const DbViewSpecial& out);
/* ANALYZE of table (index: checked to be one of its indexes, -64 otherwise); options as in
 * the NOTES. Runs in the default transaction, not committed. */
int db_table_analyze_schema_object(DB_CONTEXT* ctx, const char* table, const char* index,
                                   const char* options);
/* -64 when the table has no index. */
int db_table_analyze_all_indexes(DB_CONTEXT* ctx, const char* table, const char* options);
int db_table_update_all_index_stats(DB_CONTEXT* ctx, const char* table, const char* options,
                                    int32_t mask);
int db_table_update_table_stats(DB_CONTEXT* ctx, const char* table, const char* options,
                                int32_t mask);

#endif /* DB_SQLSERVER_DBVIEW_IO_H */
