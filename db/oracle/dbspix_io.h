/*
 * db/oracle/dbspix_io.h
 *    The grid spatial index table S<n> of a LONG RAW or LOB layer: the cells and levels of
 *    envelopes, the index rows of the features a stream writes, the delete of a batch's rows,
 *    the rebuild of the whole table from the feature table, and its statistics.
 *
 * INTERFACE ROUTINES
 *    db_spix_grid_sizes      - the layer's three grid sizes in system units
 *    db_spix_envelope        - an envelope in coordinate units into system units
 *    db_spix_feature_cells   - the level and cell range of a feature's envelope
 *    db_spix_search_cells    - the cell ranges of a search envelope on every level
 *    db_spix_level_of        - the level of a stored row's gx
 *    db_alloc_spix_arrays, db_init_insert_spix, db_add_spix_records, db_execute_insert_spix,
 *    db_spix_rows_waiting, db_spix_flush_pending, db_spix_take_copy, db_spix_drop_waiting,
 *    db_free_spix_arrays     - the index rows of a stream's feature writes
 *    db_init_delete_spix_array, db_execute_delete_spix_array - the rows of n feature ids removed
 *    DB_layer_generate_spix, DB_layer_sp_stats (db/interface/dbspix_io.h)
 *
 * NOTES
 *    Cells (db/common/dbspix_cells.h): a level's cell numbers are the system-unit envelope
 *    divided by its grid size, computed in 64 bits; gx and gy carry the level's offset
 *    (0, 0x1000000, 0x2000000). A cell number must stay below 2^23 in magnitude (-60 else), so
 *    that a level's gx values lie within 2^23 of its offset and the level of a row is the
 *    offset nearest to its gx, for negative cells too (-1 and +1 share cell 0). More than 1000
 *    cells at the feature's level are refused (-60).
 *
 *    Stream rows: each index row is written straight into a binary COPY input of S<n> as it is
 *    added. The input has room for the cells of a whole feature batch (the feature batch's
 *    rows times 1000), so the rows travel with their batch: the feature writer takes them with
 *    db_spix_take_copy into its one query of COPYs, or db_execute_insert_spix sends them alone.
 *    When the waiting rows reach that room the flush-pending flag asks the feature writer to
 *    write its batch. A failed write rolls the transaction back and leaves no rows waiting.
 *
 *    The rebuild reads the features ORDER BY fid in batches of 250 and writes each batch's
 *    index rows as one binary COPY, all in one transaction (the caller's when it holds commits
 *    or a user transaction is open), then ANALYZE of the feature and index tables. A failed
 *    rebuild leaves S<n> empty and without its indexes (as a layer without a grid index), never
 *    half-built.
 */
#ifndef DB_ORACLE_DBSPIX_IO_H
#define DB_ORACLE_DBSPIX_IO_H

#include <cstdint>
#include <string>
#include <vector>

#include "db/interface/dbspix_io.h"
#include "db/oracle/dbansi.h"
#include "zyl_records.h"

struct DB_STREAM;

#define DB_SPIX_LEVEL2_OFFSET 0x1000000
#define DB_SPIX_LEVEL3_OFFSET 0x2000000
#define DB_SPIX_MAX_CELLS     1000
#define DB_SPIX_CELL_LIMIT    0x800000 /* 2^23: cell numbers stay below it in magnitude */

/* An inclusive cell range, level offset included. */
typedef struct DB_SPIX_RANGE {
    int32_t x1, y1, x2, y2; /* lowest gx, lowest gy, highest gx, highest gy */
} DB_SPIX_RANGE;

/* The index rows of a stream's writes (DB_STREAM::spix; owned by the stream). */
typedef struct DB_SPIX_WRITE {
    int32_t layer_id; /* the layer the statements were made for */
    int32_t grid[3];  /* its grid sizes in system units */
    int32_t capacity; /* rows that fill the input: the flush point */
    int32_t waiting;  /* rows in the input */
    int32_t flush_pending;
    std::string copy;   /* "COPY owner.s<n> (sp_fid, gx, gy, ...) FROM STDIN (FORMAT binary)" */
    std::string input;  /* the waiting rows, binary COPY header first, no trailer */
    std::string insert; /* "INSERT INTO owner.s<n> (sp_fid, ...) VALUES " */
    std::vector<int32_t> few; /* the values of the first waiting rows, for that INSERT */
    DB_SDA delete_sda;  /* DELETE ... WHERE sp_fid IN (:fid0, ...) */
    int32_t delete_ids; /* placeholders of the prepared delete */
} DB_SPIX_WRITE;

/* grid[3] in system units of the layer's coordinate reference (QmsValueToSystem; 0 for a size
 * of 0 and for the levels above it). 0; a mapped geometry error. */
int db_spix_grid_sizes(const LAYER* layer, int32_t grid[3]);
/* An envelope in coordinate units into system units (minx, miny, maxx, maxy). 0; -2021 mapped
 * when a value leaves the 32-bit range. */
int db_spix_envelope(const COORDREF* coordref, double minx, double miny, double maxx, double maxy,
                     int32_t out[4]);
/* The level (1 to 3) and cell range of envelope (system units) on grid. 0; -33 a first grid
 * size not above 0; -60 more than 1000 cells or a cell number of magnitude 2^23 or more. */
int db_spix_feature_cells(const int32_t grid[3], const int32_t envelope[4], int32_t* level,
                          DB_SPIX_RANGE* out);
/* The ranges of a search envelope on each level that exists (cell numbers held within
 * 2^23 of the level's offset), offsets[3] set to 0, 0x1000000, 0x2000000. The number of
 * levels (0 when the first grid size is not above 0). */
int32_t db_spix_search_cells(const int32_t grid[3], const ENVELOPE* search, int32_t offsets[3],
                             DB_SPIX_RANGE ranges[3]);
/* The level of a stored row: the level whose offset is nearest to gx. */
int32_t db_spix_level_of(int32_t gx);

/* The stream's index-row record for its current layer (stream->layer): made or emptied, the
 * grid sizes read, the capacity set from the stream's feature batch (feature_write.capacity,
 * else its array size, else 250) times 1000. 0; -65; -12; -322; a mapped geometry error. */
int db_alloc_spix_arrays(DB_STREAM* stream);
/* db_alloc_spix_arrays, then the COPY statement of the layer's S<n> and an empty input.
 * 0 or the codes above. */
int db_init_insert_spix(DB_STREAM* stream);
/* The index rows of one feature (its fid and envelope in system units, gx outer, gy inner),
 * written into the input; flush pending once the waiting rows reach the capacity. 0; -65
 * (no db_init_insert_spix); -60 (nothing added). */
int db_add_spix_records(DB_STREAM* stream, const FEATURE_STRUCT* feature);
/* Sends the waiting rows as one COPY (0 when none wait) and empties the input. A failure
 * rolls the transaction back (user transaction included), records the DBMS error on the
 * connection and the stream, and gives -51. */
int db_execute_insert_spix(DB_STREAM* stream);
int32_t db_spix_rows_waiting(const DB_STREAM* stream);
int32_t db_spix_flush_pending(const DB_STREAM* stream);
/* The waiting rows for a query of COPYs: *copy the statement, *data the complete binary input
 * (moved out; empty when no rows wait). The stream's input starts empty again and the
 * flush-pending flag is cleared. 0; -65 without db_init_insert_spix. */
int db_spix_take_copy(DB_STREAM* stream, std::string* copy, std::string* data);
/* Forgets the waiting rows (their batch failed and was rolled back). */
void db_spix_drop_waiting(DB_STREAM* stream);
/* Frees the stream's index-row record (stream close). */
void db_free_spix_arrays(DB_STREAM* stream);

/* Prepares "DELETE FROM owner.s<n> WHERE sp_fid in (:fid0, ..., :fid<n-1>)" for the stream's
 * current layer with exactly n placeholders bound to fids[0..n-1] (read at the execution, so
 * the caller may fill the array after this call). first_time is accepted as the callers pass
 * it; every call prepares its own text. 0; -65; -66 (n not above 0); -12; -322; -51. */
int db_init_delete_spix_array(DB_STREAM* stream, int32_t first_time, int32_t n, int32_t* fids);
/* Executes the prepared delete once. 0; -65 (none prepared); -51 with the DBMS error recorded. */
int db_execute_delete_spix_array(DB_STREAM* stream);

#endif /* DB_ORACLE_DBSPIX_IO_H */
