/*
 * db/sqlserver/dbsrch_io.h
 *    Grid-search statements of a layer query: the cell ranges of a search window on every
 *    grid level, the statement text of each search kind and the parameters of one level.
 *
 * INTERFACE ROUTINES
 *    db_grid_search_cells  - the window's cell range on each level of the layer's grid
 *    db_search_statement    - the whole statement of a kind (db/common/dbsrch_sql.h)
 *    db_search_parameters   - the integer parameters of one level (8, or 10 for a form that
 *                             keeps one index row per feature)
 *    db_search_choose_form  - the statement form of a kind for a window's size
 *    db_search_form_kind    - kind 3 or 4 turned into the point form or the base-layer form
 *    DB_stream_set_spatial_constraints - the filters and search envelope of a stream's query
 *    db_stream_resolve_filter_layer    - the layer the filters name becomes the stream's
 *    db_stream_alloc_filter_tests      - per-row filter results and the prepared filters
 *    db_stream_test_shape              - the exact test of one read shape
 *    db_search_execute_level           - prepares, binds and executes one level's statement
 *    db_stream_read_shape_columns      - the feature columns of the current row into a shape
 *    DB_stream_set_raster_constraint   - the raster constraint of a raster query
 *
 * NOTES
 *    Kinds: 3 envelope and feature columns, 4 the query's columns with them, 6 a point layer
 *    answered from the index rows alone (sp_fid, emaxx, emaxy: a point is its index row's
 *    maximum corner), 7 as 6 with the query's columns. The statement text does not depend on
 *    the level: the level lives in the parameters (first and last cell x, first and last cell
 *    y, then the window's maxx, maxy, minx, miny), so one prepared text serves every level and
 *    each level reads a range of the grid index's key (gx, gy, eminx, ...).
 *
 *    The statement's forms and their text are the shared ones (db/common/dbsrch_sql.h); here
 *    the kind-3 order text is upper-cased and its spatial column ordered by the fid.
 *
 *    The builders join texts that come from checked names (tables and columns parsed by the
 *    name parsers) and the caller's query (select list, table list, where and order clauses,
 *    which the query set-up took as the caller's SQL). They never fail.
 */
#ifndef DB_SQLSERVER_DBSRCH_IO_H
#define DB_SQLSERVER_DBSRCH_IO_H

#include <cstdint>
#include <string>

#include "db/common/dbsrch_sql.h"
#include "db/interface/dbsrch_io.h"
#include "zyl_export.h"
#include "zyl_records.h"

class DbCursor;

#define DB_SEARCH_LEVELS 3

/* Cell ranges of a window: per level minx, miny, maxx, maxy of cell numbers (offsets
 * included); levels counts the levels whose grid size is not 0 (stopping at the first 0). */
typedef struct DB_SEARCH_CELLS {
    ENVELOPE range[DB_SEARCH_LEVELS];
    int32_t grid[DB_SEARCH_LEVELS]; /* the level's grid size in system units */
    int32_t levels;
} DB_SEARCH_CELLS;

/* 0; -33 (VX_INVALID_GRID_SIZE) when the first grid size is not above 0. */
int db_grid_search_cells(const ENVELOPE& window, const int32_t grid[3], DB_SEARCH_CELLS* out);
/* The statement of sql, a kind-3 order text rewritten to order by the feature table's fid. */
std::string db_search_statement(const DB_SEARCH_SQL& sql);
/* Entity flags a point layer has none of. */
#define DB_SEARCH_NON_POINT_EFLAGS 0x86d001du
/* Kind 3 or 4 on the layer: 6 or 7 on a layer of points only while the point form is on; a
 * layer with a base layer turns 3 into 4 and 6 into 7. */
int32_t db_search_form_kind(int32_t kind, uint32_t eflags, bool point_form_off,
                            int32_t base_layer_id);
/* level 0 to 2: first and last cell x, first and last cell y, the window's maxx, maxy, minx,
 * miny, the level's grid size and offset (the form's count of them is read). */
void db_search_parameters(const DB_SEARCH_CELLS& cells, int32_t level, const ENVELOPE& window,
                          int32_t out[DB_SEARCH_MAX_PARAMETERS]);
/* The form of kind for the window: kind 6 keeps one row per feature; kinds 3, 4 and 7 do so
 * in fid order, and kinds 3 and 4 read their features by key, unless the window covers at
 * least DB_SEARCH_JOIN_SHARE of the layer's extent (system units; an empty extent counts as
 * not covered) or, for kinds 4 and 7, the query reads other tables than the business table
 * (other_tables: joins the planner must judge on the estimates of the DISTINCT form); those
 * keep the DISTINCT form. Cell columns are read one by one when no level has more than
 * DB_SEARCH_MAX_COLUMNS of them. */
int32_t db_search_choose_form(int32_t kind, const DB_SEARCH_CELLS& cells, const ENVELOPE& window,
                              const ENVELOPE& extent, bool other_tables);

/* For each filter naming a table, in order: its layer (the stream's user the default owner)
 * becomes the stream's layer. 0; -24 another layer than the stream's; -77 a load-only layer;
 * -17 filters given and no layer; a look-up error. */
int db_stream_resolve_filter_layer(DB_STREAM* stream, int16_t count, VX_FILTER* filters);
/* Once per filter set: rows (at least 1) per-row result arrays of one int32 per filter, and
 * the prepared search specifications of the whole query. 0, -12, -119. */
int db_stream_alloc_filter_tests(DB_STREAM* stream);
/* The exact test of a shape read from a row (fid, points and envelope filled or not): without
 * filters it passes undecoded; else the envelope test first, then the decoded shape against
 * the prepared filters. masks (one int32 per filter, or null) get the first result vector.
 * 0 passes, -1 fails, -12 without memory. */
int db_stream_test_shape(DB_STREAM* stream, FEATURE_STRUCT* shape, int32_t* masks);

/* Opens cursor (kind 1, a pooled session), prepares the level statement with its integer
 * parameters (the form's count), binds the level's and executes for rows per batch (at least 1).
 * 0 with a current row, -4 when the level has none, or a cursor failure. */
int db_search_execute_level(DB_STREAM* stream, DbCursor* cursor, const std::string& sql,
                            int32_t form, const DB_SEARCH_CELLS& cells, int32_t level,
                            const ENVELOPE& window, int32_t rows);
/* From column first (1-based) of the cursor's current row: fid, number of points, entity and
 * the compressed points (their 8-byte header first, then the rest into a buffer of the whole
 * length for the layer's entity flags), then, into a shape with an annotation record, the
 * annotation text (emptied first). Area and length are cleared. *indicator 1 for a NULL
 * fid, else 2. 0; -12; -27 for points missing or shorter than their header says. */
int db_stream_read_shape_columns(DB_STREAM* stream, DbCursor* cursor, int32_t first,
                                 FEATURE_STRUCT* shape, int16_t* indicator);

#endif /* DB_SQLSERVER_DBSRCH_IO_H */
