/*
 * db/sqlserver/dbspix_io.h
 *    The grid spatial index of a layer: the cells an envelope covers on the layer's grid
 *    levels, the rebuild of the spatial-index table s<n> from the feature table, and the
 *    spatial-index statistics.
 *
 * INTERFACE ROUTINES
 *    db_spix_grid_sizes   - the layer's three grid sizes in system units
 *    db_spix_envelope     - an envelope in coordinate units into system units
 *    db_spix_cells        - the level and cell range of an envelope
 *    DB_layer_generate_spix - rebuilds s<n>
 *    DB_layer_sp_stats    - statistics of s<n>
 *    db_prepare_insert_spix, db_add_spix_rows, db_execute_insert_spix - index rows of the
 *                           features a stream writes, 250 parameter sets per execution
 *    db_prepare_delete_spix, db_execute_delete_spix - index rows of n feature ids removed
 *
 * NOTES
 *    Levels: level 1 when the envelope covers at most 4 cells of grid 1 or grid 2 is 0; else
 *    level 3 when it covers more than 4 cells of grid 2 and grid 3 is set; else level 2. Cell
 *    numbers are integer divisions of system units by the level's grid size (truncated toward
 *    zero), and carry the level's offset (0, 0x1000000, 0x2000000) in gx and gy. An envelope
 *    covering more than 1000 cells (x cells times y cells) of its level gets none (-60), and so
 *    does one whose cell numbers with the level's offset leave 32 bits. The level and range
 *    arithmetic is db/common/dbspix_cells (64 bits), shared with the second library.
 *    System units of a coordinate: (value - false origin) x xy units + 0.5, truncated toward
 *    zero.
 *
 *    The rebuild reads the feature table in batches of 250 rows (a cursor kept across the
 *    commits) and writes the index rows in executions of 250 parameter sets, committing every
 *    10000 features; it ends with ANALYZE of the feature and spatial-index tables, so the
 *    planner judges the grid search from the table's real contents. Before it reads them, the
 *    feature table of a layer that holds more than points is rewritten in the order of its
 *    features' first cells on grid 1, then fid (CLUSTER over a transient index of that order,
 *    committed): a box's features then lie on few pages, and the index rows follow that order.
 */
#ifndef DB_SQLSERVER_DBSPIX_IO_H
#define DB_SQLSERVER_DBSPIX_IO_H

#include <cstdint>

#include "db/interface/dbspix_io.h"
#include "zyl_export.h"
#include "zyl_records.h"

#define DB_SPIX_LEVEL2_OFFSET 0x1000000
#define DB_SPIX_LEVEL3_OFFSET 0x2000000
#define DB_SPIX_MAX_CELLS 1000

/* The cells of one envelope on its level, offsets included. */
typedef struct DB_SPIX_CELLS {
    int32_t level; /* 1 to 3 */
    int32_t x1, x2, y1, y2;
} DB_SPIX_CELLS;

/* grid[3] in system units of the layer's coordinate reference (0 for a size of 0).
 * 0; a mapped geometry error. */
int db_spix_grid_sizes(const LAYER* layer, int32_t grid[3]);
/* 0; -2021 mapped when a value leaves the 32-bit range. */
int db_spix_envelope(const COORDREF* coordref, double minx, double miny, double maxx,
                     double maxy, int32_t out[4]);
/* 0; -60 (VX_GRID_TOO_SMALL) beyond 1000 cells; -33 a first grid size not above 0. */
int db_spix_cells(const int32_t envelope[4], const int32_t grid[3], DB_SPIX_CELLS* out);
/* The level of a row's gx. */
int32_t db_spix_level_of(int32_t gx);

/* Stream cursors of the spatial-index writes (slots of DB_STREAM's cursors). */
#define DB_STREAM_SPIX_INSERT_CURSOR 5
#define DB_STREAM_SPIX_DELETE_CURSOR 6

struct DB_STREAM;

/* Prepares the insert of index rows into s<n> of the stream's current layer. */
int db_prepare_insert_spix(DB_STREAM* stream);
/* The index rows of one shape (its fid and envelope in system units); -60 adds nothing. */
int db_add_spix_rows(DB_STREAM* stream, const FEATURE_STRUCT* shape);
/* Executes the pending rows (0 when none); a failure rolls back the user's transaction. */
int db_execute_insert_spix(DB_STREAM* stream);
int db_prepare_delete_spix(DB_STREAM* stream, int32_t count);
int db_execute_delete_spix(DB_STREAM* stream, int32_t count, const int32_t* fids);

#endif /* DB_SQLSERVER_DBSPIX_IO_H */
