/*
 * db/oracle/dbsdo_write.h
 *    The shape writes of normalized layers (storage kind 0x800000): every shape a stream writes
 *    becomes _SDOGEOM rows (its elements split into rows of k points), its tiles _SDOINDEX
 *    rows, and its envelope widens the stream's written bounds; an update deletes the rows of
 *    its features and writes the shape again under the same fids.
 *
 * INTERFACE ROUTINES
 *    db_sdo_entity_to_etype         - SDO_ETYPE of an entity type
 *    db_sdo_shape_points            - a decoded shape's points and elements in coordinate units
 *    db_sdo_buffer_shape            - the rows of a shape into the row arrays (pure)
 *    db_sdo_insert_text, db_sdo_delete_text - the statement texts
 *    db_init_insert_sdo_feature     - the _SDOGEOM insert prepared on feature_sda
 *    db_init_insert_sdoindex        - the _SDOINDEX insert of the tiles
 *    db_bind_insert_sdo_feature     - the insert bound to the row arrays
 *    db_sdo_execute_insert_feature  - one shape written: rows, tiles, bounds
 *    db_sdo_init_insert_features, db_sdo_init_update_features, db_sdo_execute_update_features
 *                                   - the update batches
 *
 * NOTES
 *    Rows: SDO_GID the fid, SDO_ESEQ the element (from 0: each ring of an area, each part of a
 *    line, each point of a point kind is one, numbered through the whole shape), SDO_ETYPE
 *    (1 point, 2 line, 3 area, 0 nil and any other kind), SDO_SEQ the row within the element
 *    (from 0). A row holds up to k = SDO_ORDCNT / 2 points; a full row whose element goes on
 *    repeats its last point as the next row's first (k = 1: no repeat, every point a row of
 *    its own). Unfilled point columns are NULL, as are Z (M) of a shape without Z (measures).
 *    A shape without points (nil, or empty) is one row, eseq 0, seq 0, every ordinate NULL.
 *
 *    Rows go out as array inserts of the row arrays, max rows at a time; the last rows of a
 *    shape and its tiles travel in one query of COPYs (db_sda_execute_together), so a failure
 *    rolls the transaction back and leaves nothing of the shape. Tiles are the tiler's codes
 *    of the shape at SDO_LEVEL over the _SDODIM bounds (dbsdo_tile), written for every
 *    written feature outside load-only mode (also by the update batches, whose deletes take
 *    the old tiles, so no rebuild is needed after them).
 *
 *    The layer's row form (SDO_ORDCNT, SDO_LEVEL, the dimension bounds) is read once per
 *    insert set-up (db_sdo_layer_tiling of dbsdo).
 */
#ifndef DB_ORACLE_DBSDO_WRITE_H
#define DB_ORACLE_DBSDO_WRITE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db/oracle/dbsdo_misc.h"
#include "zyl_records.h"

struct DB_STREAM;

/* A shape's points in coordinate units, in elements. */
typedef struct DB_SDO_SHAPE_POINTS {
    std::vector<double> xy;              /* x, y pairs */
    std::vector<double> z, m;            /* one per point, or empty: none */
    std::vector<int32_t> element_starts; /* first point of each element, ascending */
} DB_SDO_SHAPE_POINTS;

/* 1 point kinds, 2 line kinds, 3 area kinds, 0 nil and anything else. */
int32_t db_sdo_entity_to_etype(int16_t entity);
/* The points of a live decoded shape (its coordinate reference's units) with Z / measures
 * when the shape has them and with_z / with_m ask for them. 0 or the library's code. */
int db_sdo_shape_points(const FEATURE_STRUCT* shape, int32_t with_z, int32_t with_m,
                        DB_SDO_SHAPE_POINTS* out);
/* The rows of a shape of fid into rows (from its row_count on), k points a row; Z / M
 * columns filled when with_z / with_m (they exist) and the points carry them. flush is
 * called whenever the arrays are full and must write and clear them (row_count 0); its
 * failure is returned. 0, -66 (k < 1 or arrays of another form), or flush's code. */
int db_sdo_buffer_shape(const DB_SDO_SHAPE_POINTS& points, int32_t fid, int32_t etype, int32_t k,
                        int32_t with_z, int32_t with_m, DB_SDO_ROW_ARRAYS* rows,
                        const std::function<int()>& flush);

/* "INSERT INTO <table> (sdo_gid, sdo_eseq, sdo_etype, sdo_seq, SDO_X1, SDO_Y1, [Z_1,] [M_1,]
 * ...) VALUES (:sdo_gid, ...)". */
std::string db_sdo_insert_text(const std::string& table, int32_t k, int32_t with_z,
                               int32_t with_m);
/* "DELETE FROM <table> WHERE sdo_gid in (:FID1, ..., :FIDn)". */
std::string db_sdo_delete_text(const std::string& table, int32_t n);

/* The stream's layer's _SDOGEOM insert on feature_sda. 0; -65; -66 (SDO_ORDCNT below 2);
 * -322; -12; the read's or prepare's code. */
int db_init_insert_sdo_feature(DB_STREAM* stream);
/* The _SDOINDEX insert of the tiles (the integer has no effect). 0 or the prepare's code. */
int db_init_insert_sdoindex(DB_STREAM* stream, int32_t unused);
/* shape_column and feature from the column's value buffer (column -1: the stream's feature
 * stays), the buffers made and the insert bound to them. 0; -12; -51. */
int db_bind_insert_sdo_feature(DB_STREAM* stream, int16_t column);
/* Writes the stream's feature: its fid (given with fids_given, else drawn into the feature
 * and *fid), its rows and tiles, the written bounds and edit_envelope widened. 0; the fid
 * source's code; -27; -51 (the DBMS error in the stream; the transaction rolled back). */
int db_sdo_execute_insert_feature(DB_STREAM* stream, int32_t* fid);
/* The insert set-up of the update paths (first 1; else nothing): fids given, update mode. */
int db_sdo_init_insert_features(DB_STREAM* stream, FEATURE_STRUCT* shape, int32_t first);
/* The deletes of a batch of n fids (prepared with first 1; later batches may be smaller,
 * their surplus placeholders bound to 0) and the re-insert. 0; -65; -66; the prepare's code. */
int db_sdo_init_update_features(DB_STREAM* stream, int32_t first, FEATURE_STRUCT* shape,
                                int32_t n, const int32_t* fids);
/* Deletes the batch's rows and tiles and writes the shape under each fid; stops at the first
 * failure. 0 or the failure's code. */
int db_sdo_execute_update_features(DB_STREAM* stream, int32_t n, const int32_t* fids);

#endif /* DB_ORACLE_DBSDO_WRITE_H */
