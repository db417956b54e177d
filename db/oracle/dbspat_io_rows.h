/*
 * db/oracle/dbspat_io_rows.h
 *    The rows of a layer query: the row step of a spatial search over the grid index, the
 *    fid-list attribute query that reads the business rows of the features a search accepted,
 *    the shape of the current row read from the feature table, and its test against the
 *    stream's spatial filters.
 *
 * INTERFACE ROUTINES
 *    db_stream_layer_column     - the layer's spatial column, owner-qualified
 *    db_stream_prepare_search   - decides attribute_query and starts the search set-up
 *    db_stream_empty_shape      - the empty shape of a row without a feature
 *    db_alloc_filter_results    - the per-filter and per-row result arrays and the filters'
 *                                 search specifications
 *    db_fetch_next_search_row   - the next row of a search that passes the filters
 *    db_execute_fid_list_query  - the fid-list attribute query built, bound and executed
 *    db_fid_list_query_sql      - its text, prepared on query_sda
 *    db_attribute_query_text    - the query's text with more columns, tables and a fid condition
 *    db_fetch_row_shape         - the next feature of a feature scan that passes
 *    db_fetch_row_feature       - the shape of the current attribute row, tested
 *    db_next_feature_by_kind, db_get_next_feature - the next fetched feature by storage kind
 *    db_test_current_feature    - the current shape against the filters
 *
 * NOTES
 *    The fid-list attribute query is the query's own select list, FROM list and WHERE text
 *    with "AND <spatial column> = ANY(:fids::int4[])" (the column qualified as the query's
 *    own forms qualify it): one parameter, the ids of the batch. The list holds as many slots as
 *    the stream's array size; the slots past the batch hold 0, which no feature has.
 *
 *    The test of a shape decodes it, computes its envelope, tests the envelope and then the
 *    shape: 0 passes, -1 fails, and any other failure of the decoding or of the tests is the
 *    result (-999 as -12), never taken as "fails". When a row carries its stored envelope, the
 *    envelope is tested first and a row that fails there is not decoded at all.
 *
 *    Results of the row steps: 0 a row; -4 (VX_STREAM_FINISHED) at the end; -1 (the shape
 *    fails the filters) only between these functions, never to the interface.
 */
#ifndef DB_ORACLE_DBSPAT_IO_ROWS_H
#define DB_ORACLE_DBSPAT_IO_ROWS_H

#include <cstdint>
#include <string>

#include "db/oracle/dbstream.h"

#define DB_SHAPE_FAILS (-1)

/* "owner.table.column" of the layer's spatial column (the names of its stored record). */
std::string db_stream_layer_column(const DB_STREAM* stream);
/* An attribute row without a feature: the stream's shape emptied (fid 0, no points, a
 * zero header), *indicator 1. */
void db_stream_empty_shape(DB_STREAM* stream, int16_t* indicator);
/* With filters set on the stream: 0, -12, -119 (a filter without a shape). */
int db_alloc_filter_results(DB_STREAM* stream);
/* attribute_query stays 1, or becomes 1 unless the query's only column is the shape column;
 * then the search set-up (db_stream_init_search). */
int db_stream_prepare_search(DB_STREAM* stream);
/* values and indicators: the caller's DB_ROW; hits: one result per filter of the feature. */
int db_fetch_next_search_row(DB_STREAM* stream, void** values, int16_t* indicators, int32_t* hits);
/* first 1: builds, binds and executes; 0: the list of the next batch (fids) is bound already
 * and its unused slots become 0. 0, -51 (recorded, query_sda freed), or the build's code. */
int db_execute_fid_list_query(DB_STREAM* stream, int32_t first, int32_t* fids);
int db_fid_list_query_sql(DB_STREAM* stream);
/* The text of an attribute query into *out: the query's own select list (and the layer's
 * spatial column when the shape column is not selected: fetch_shape_fid then set), then
 * more_columns; its FROM list, then more_from; its WHERE text and "<fid column>
 * <fid_condition>". 0, or VX_QUERYINFO_NOT_INIT without a query set up. */
int db_attribute_query_text(DB_STREAM* stream, const std::string& more_columns,
                            const std::string& more_from, const std::string& fid_condition,
                            std::string* out);
/* A feature scan's next row: the shape's fid into values[0]. */
int db_fetch_row_shape(DB_STREAM* stream, void** values, int16_t* indicators, int32_t* hits);
/* 0, -1 (fails, or null while filters are set), -4, or a code; *indicator 2 value, 1 null. */
int db_fetch_row_feature(DB_STREAM* stream, int16_t* indicator, int32_t* hits);
int db_next_feature_by_kind(DB_STREAM* stream, int16_t* indicator);
int db_get_next_feature(DB_STREAM* stream, int16_t* indicator);
/* 0 passes (hits filled), -1 fails, -12, or the failure of a decoding or a test. In kind 2 a
 * failing shape keeps its row: the shape's fid becomes -1 and the result is 0. row: the
 * fetched feature row whose stored envelope is tested first (-1: none). */
int db_test_current_feature(DB_STREAM* stream, int32_t row, int32_t* hits);

#endif /* DB_ORACLE_DBSPAT_IO_ROWS_H */
