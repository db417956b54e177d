/*
 * db/oracle/dbsdo_misc.h
 *    The stream's buffers of normalized layers (storage kind 0x800000): the part buffer that
 *    holds one part of a shape in coordinate units, the column arrays of _SDOGEOM rows (bind
 *    targets of the writes, define targets of the fetch), the list of fids whose tiles a write
 *    keeps, and the update state of a stream's shape writes.
 *
 * INTERFACE ROUTINES
 *    db_sdo_stream_init            - the group emptied on a new stream; the written bounds empty
 *    db_sdo_grow_part_buffer       - room for a part's points (grown 50 points at a time)
 *    db_sdo_size_rows              - rows per array operation from the stream's byte budget
 *    db_sdo_alloc_row_arrays       - the row arrays and the part shape for a layer's row form
 *    db_sdo_prepare_insert_buffers - everything an insert needs (row arrays, index fid list)
 *    db_sdo_free_insert_buffers, db_sdo_free_fetch_buffers - the group's memory released
 *    db_sdo_release                - the group itself given back (DB_stream_free)
 *
 * NOTES
 *    Owns DB_STREAM::sdo_write and everything it points to. The record is made at the first
 *    normalized write or fetch of the stream; the free calls may run in any order and twice.
 *    The row arrays are the stream's own (not cut from the feature fetch's block of the binary
 *    kinds), so that a normalized fetch and an insert on the same stream share them and
 *    nothing else aliases them.
 *
 *    The written bounds (DB_STREAM::sdo_written_bounds: minx, miny, maxx, maxy in coordinate
 *    units) are empty when minx > maxx or miny > maxy; every written shape widens them until
 *    the stream is made again. DB_update_sdodim_table widens the layer's _SDODIM by them
 *    (read through db_sdo_stream_written_bounds of dbsdo).
 */
#ifndef DB_ORACLE_DBSDO_MISC_H
#define DB_ORACLE_DBSDO_MISC_H

#include <cstdint>
#include <vector>

#include "db/oracle/dbansi.h"
#include "zyl_records.h"

struct DB_STREAM;

#define DB_SDO_PART_GROWTH 50 /* points the part buffer grows by */

/* One part of the shape being written, in coordinate units. */
typedef struct DB_SDO_PART_BUFFER {
    int32_t next_point;  /* where the next part begins in the shape's point list */
    int32_t part_points; /* points of the current part */
    std::vector<double> points; /* x, y pairs; 2 * capacity */
    std::vector<double> z;      /* capacity when asked for, else empty */
    std::vector<double> m;
    int32_t capacity;                 /* points the arrays hold */
    std::vector<int32_t> part_offsets; /* part starts */
    std::vector<int32_t> ring_offsets; /* ring starts of the current part, entry 0 is 0 */
    int32_t ring_index;
    FEATURE_STRUCT* shape; /* in the layer's coordinate reference; owned */
    int32_t has_z, has_m;  /* the current part carries Z / measure values */
    int32_t fetch_counter; /* the normalized fetch's own */
} DB_SDO_PART_BUFFER;

/* The column arrays of _SDOGEOM rows: max_rows entries each. */
typedef struct DB_SDO_ROW_ARRAYS {
    std::vector<int32_t> gid, eseq, seq, etype;
    std::vector<std::vector<double>> x, y;      /* per point column */
    std::vector<std::vector<int16_t>> xy_ind;   /* shared by x and y */
    std::vector<std::vector<double>> z, m;      /* layers with Z, with measures; else empty */
    std::vector<std::vector<int16_t>> z_ind, m_ind;
    std::vector<FEATURE_STRUCT*> fetched; /* the normalized fetch's shapes; owned */
    std::vector<int32_t> fetch_fids;
    int32_t fetch_count, fetch_position;
    int32_t fetch_ready;
    int32_t max_rows;  /* rows per array operation */
    int32_t row_count; /* rows filled and not yet written: the next row's position */
} DB_SDO_ROW_ARRAYS;

/* A stream's normalized-layer write state (DB_STREAM::sdo_write). */
typedef struct DB_SDO_WRITE {
    DB_SDO_PART_BUFFER part;
    DB_SDO_ROW_ARRAYS rows;
    int32_t ordcnt;           /* SDO_ORDCNT of the layer the buffers serve */
    int32_t ordcnt_allocated; /* the ordinate count the per-point arrays were made for; 0 none */
    int32_t with_z, with_m;   /* ... and their Z and measure columns */
    int32_t row_ordinates;    /* 2k of the prepared insert */
    int32_t update_mode;         /* an update's batches: no tiles per feature */
    int32_t fids_given;          /* the shape is written under the fid passed in */
    int32_t delete_placeholders; /* :FID placeholders of the update's deletes */
    std::vector<int32_t> delete_fids; /* their bound values (surplus ones 0) */
    DB_SDA delete_geom_sda;
    DB_SDA delete_index_sda;
    DB_SDA tile_sda;                 /* the _SDOINDEX rows of the written features */
    int32_t insert_layer_id;         /* the layer the prepared insert writes; 0 none */
    /* the layer's row form, read by the insert set-up: SDO_LEVEL and the _SDODIM bounds of
     * x and y (the tiling), and whether they were read */
    int32_t level;
    double dim_bounds[4]; /* xlb, xub, ylb, yub */
    int32_t form_loaded;
    std::vector<unsigned char> tile_codes; /* the current feature's tiles */
    std::vector<unsigned char> tile_code;  /* the one bound on tile_sda */
    int32_t tile_gid;
    uint16_t tile_length;
} DB_SDO_WRITE;

/* The group of a new stream: nothing allocated, the written bounds empty. */
void db_sdo_stream_init(DB_STREAM* stream);
/* The stream's group, made on first use (null: out of memory). */
DB_SDO_WRITE* db_sdo_write_state(DB_STREAM* stream);
/* Room for points in the part buffer (and Z / measure arrays when asked): a capacity below
 * points grows by 50, to at least points; then the part shape holds the capacity. 0, -12, or
 * the geometry library's code. */
int db_sdo_grow_part_buffer(DB_SDO_PART_BUFFER* part, int32_t points, int32_t with_z,
                            int32_t with_m);
/* Rows per array operation for rows of k points: the stream's max_array_size when that many
 * fit the byte budget (the layer's optimal array size, else the stream spec's shape_point_bytes),
 * else what does fit (at least 1). 0, or -57 when the budget is below 8 bytes a row. */
int db_sdo_size_rows(const DB_STREAM* stream, int32_t k, int32_t with_z, int32_t with_m,
                     int32_t* rows);
/* The row arrays for ordcnt ordinates a row on the stream's layer, and the part shape in the
 * layer's coordinate reference. 0, -12, -57, -66 (ordcnt below 2), or the library's code. */
int db_sdo_alloc_row_arrays(DB_STREAM* stream, int32_t ordcnt);
/* Everything an insert needs: the row arrays (db_sdo_alloc_row_arrays). */
int db_sdo_prepare_insert_buffers(DB_STREAM* stream, int32_t ordcnt);
/* The insert's buffers and statements released; the update state cleared. */
void db_sdo_free_insert_buffers(DB_STREAM* stream);
/* The fetch's buffers released (the fetched shapes, the per-point arrays, the part). */
void db_sdo_free_fetch_buffers(DB_STREAM* stream);
/* Both, and the record given back (DB_stream_free). */
void db_sdo_release(DB_STREAM* stream);

/* The bounds of nothing written. */
void db_sdo_bounds_clear(double bounds[4]);
/* bounds grown by e (minx, miny, maxx, maxy); an empty e changes nothing. */
void db_sdo_bounds_union(double bounds[4], const double e[4]);

#endif /* DB_ORACLE_DBSDO_MISC_H */
