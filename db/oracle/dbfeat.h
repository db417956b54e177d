/*
 * db/oracle/dbfeat.h
 *    Feature-table writes of the second library: the feature row F<n> of each shape a stream
 *    inserts or updates, one by one or buffered in batches, with the grid rows S<n> kept in
 *    step and the envelope of everything the stream wrote.
 *
 * INTERFACE ROUTINES
 *    db_insert_feature_text, db_update_features_text, db_update_feature_by_fid_text
 *                                    - the statement texts of a layer's feature table
 *    db_init_insert_feature, db_bind_insert_update_feature, db_execute_insert_feature
 *                                    - one feature row at a time (feature_sda)
 *    db_init_insert_feature2, db_bind_insert_feature2, db_execute_insert_feature2
 *                                    - the same on the second descriptor (feature_sda2): the
 *                                      insert of a missing feature during a row update
 *    db_set_autolock_callback        - the connection's area-autolock callback
 *    db_allocate_feature_array, db_feature_array_add, db_feature_array_flush,
 *    db_feature_array_flush_with, db_feature_array_set_business, db_feature_array_settle,
 *    db_feature_array_set_ahead, db_feature_array_rows, db_feature_array_free
 *                                    - buffered feature rows, written in batches
 *    db_init_update_features, db_init_update_feature_by_fid, db_execute_update_features
 *                                    - one shape written into n existing feature rows
 *    db_value_to_plane               - a system-unit value in coordinate units
 *    db_stream_extend_envelope       - widens the stream's written envelope
 *
 * NOTES
 *    Columns in their written order: fid, numofpts, entity, eminx, eminy, emaxx, emaxy, eminz,
 *    emaxz, min_measure, max_measure, area, len, anno_text (annotated layers), anno
 *    (annotated layers of the SQL kind: the annotation and CAD blocks the object cannot hold,
 *    in dbfeat_sdo's form), points. The envelope goes in coordinate units; eminz and emaxz
 *    are 0 on a 2D layer; the measures are NULL on a layer without measures or when either
 *    measure is not a number; area and len are divided by the xy units (squared for the
 *    area) in the bound values only, never in the caller's feature. Both binary kinds (LONG
 *    RAW 0x1000000 and LOB 0x10000000) keep the compressed shape in points (bytea), bound
 *    whole in the INSERT or UPDATE itself, and every
 *    insert of a stream writes the layer's own kind. The SQL kind (0x4000000) keeps the shape
 *    as a geometry object in points (<admin>.sdo_geometry, bound as its binary record form by
 *    dbfeat_sdo_bind) and has no grid rows: the GiST index over the values' boxes follows
 *    them. A normalized layer's one-row inserts and updates are handed to dbsdo_write (its
 *    buffered rows answer -1008: the business inserts write its shapes one by one).
 *
 *    Buffered rows are written straight into the feature descriptor's binary COPY input as
 *    they are added (db_sda_buffer_row); a batch goes out when it holds the stream's array
 *    size of rows, when the next shape does not fit the shape bytes of the stream's spec (a
 *    shape larger than those bytes goes alone, after the rows before it), right after the grid
 *    array filled, and at the stream's flush of all buffered writes. The batch's feature, grid
 *    and business rows travel in one query of COPYs (db_sda_execute_together) under the
 *    connection's area autolock (added before, removed after) unless the stream has
 *    no_autolock. A failed batch rolls the transaction back and its code says so; none of
 *    its rows stays counted or buffered, nor do the rows bound since when it ran ahead.
 *
 *    Updates address the feature rows by their fids (the key): there is no stable row id.
 */
#ifndef DB_ORACLE_DBFEAT_H
#define DB_ORACLE_DBFEAT_H

#include <cstdint>
#include <string>

#include "db/interface/dbinstance_io.h"
#include "zyl_records.h"

struct DB_CONTEXT;
struct DB_SDA;
struct DB_STREAM;

/* ---- statement texts (the table name given checked and qualified) ---- */

/* "INSERT INTO <table> (fid, ..., points) VALUES (:fid, ..., :points)". */
std::string db_insert_feature_text(const std::string& table, uint32_t eflags);
/* The UPDATE of n feature rows chosen by fid (":f0" ... ":f<n-1>"). */
std::string db_update_features_text(const std::string& table, uint32_t eflags, int32_t n);
/* The UPDATE of the one row with fid :fid. */
std::string db_update_feature_by_fid_text(const std::string& table, uint32_t eflags);

/* ---- one row at a time ---- */

/* Prepares the feature insert of the stream's layer on feature_sda (and, unless the layer is
 * load-only, its grid insert). Clears feature, shape_column; writes feature_table.
 * 0; -65; -322; -1008 (a kind written elsewhere); the prepare's code. */
int db_init_insert_feature(DB_STREAM* stream);
/* Records shape_column and feature in the stream and binds the feature columns to the
 * stream's own row record (with_fid 1 for inserts, 0 for updates). 0 or -51. */
int db_bind_insert_update_feature(DB_STREAM* stream, int16_t shape_column, FEATURE_STRUCT* feature,
                                  int32_t with_fid);
/* Writes the stream's current feature as a new row: its fid from the fid source (into the
 * feature and *fid_out), the row, its grid rows (unless load-only or 0 points), and widens
 * edit_envelope. 0; the fid source's code; -51 (the DBMS error in the stream). */
int db_execute_insert_feature(DB_STREAM* stream, int32_t* fid_out);

int db_init_insert_feature2(DB_STREAM* stream);
int db_bind_insert_feature2(DB_STREAM* stream, int16_t shape_column, FEATURE_STRUCT* feature);
int db_execute_insert_feature2(DB_STREAM* stream, int32_t* fid_out);

/* ---- buffered rows ---- */

/* The area-autolock callback of the connection's buffered feature writes (null: none); each
 * connection keeps its own. */
void db_set_autolock_callback(DB_CONTEXT* ctx, DB_AUTOLOCK_CALLBACK callback);
DB_AUTOLOCK_CALLBACK db_get_autolock_callback(const DB_CONTEXT* ctx);

/* Sets the stream's batch up after db_init_insert_feature: capacity is the stream's array
 * size (1 to 250). 0; -12; -51. */
int db_allocate_feature_array(DB_STREAM* stream);
/* Buffers the stream's current feature as one row (its new fid into *fid_out), writing the
 * batch when it is due. When array_flushed is set the stream's flush of all buffered writes
 * (DB_stream_flush_buffered_inserts) runs first. 0; -60 (grid cells); the fid source's code;
 * a failed batch's code. */
int db_feature_array_add(DB_STREAM* stream, int32_t* fid_out);
/* Writes the buffered feature rows and their grid rows (0 when none are buffered); sets
 * array_flushed. */
int db_feature_array_flush(DB_STREAM* stream);
/* The business rows that travel with every batch of the stream: business's rows buffered with
 * db_sda_buffer_row (null: none). Bound before the feature of the same row is added, a
 * business row goes out in the same query as its feature. */
void db_feature_array_set_business(DB_STREAM* stream, DB_SDA* business);
/* db_feature_array_flush with the business rows bound on business (business_rows iterations of
 * its array binds; 0 or a null descriptor: none) in the same query. The business rows go
 * out even when no feature row is buffered. */
int db_feature_array_flush_with(DB_STREAM* stream, DB_SDA* business, int32_t business_rows);
/* on 1: a full batch is sent and the stream goes on binding while it runs; its outcome is read
 * by the next batch, a flush, or db_feature_array_settle. */
void db_feature_array_set_ahead(DB_STREAM* stream, int32_t on);
/* The outcome of the batch still running (0 when none). A failure rolls the transaction back
 * and drops the rows buffered since. */
int db_feature_array_settle(DB_STREAM* stream);
/* Rows buffered and not yet sent. */
int32_t db_feature_array_rows(const DB_STREAM* stream);
/* Drops the buffered rows (their fids are lost) and frees the batch's state. */
void db_feature_array_free(DB_STREAM* stream);

/* ---- updates ---- */

/* Prepares (first 1; 0 on the same descriptor for a further batch) the update of the n rows
 * with fids (n 1 to 100) to the shape feature, with the deletion of their grid rows unless
 * load-only. 0; -12; -65; -1008; the prepare's code; -51. */
int db_init_update_features(DB_STREAM* stream, int32_t first, FEATURE_STRUCT* feature, int32_t n,
                            const int32_t* fids);
/* Prepares the update of the row with that fid (its grid rows replaced too, unless load-only). */
int db_init_update_feature_by_fid(DB_STREAM* stream, FEATURE_STRUCT* feature, int32_t fid);
/* Writes the stream's current feature into the prepared rows, deletes their grid rows and adds
 * the new ones (executing them is the caller's: db_execute_insert_spix), widens edit_envelope.
 * 0; -51; -1005 when none of the rows exists. */
int db_execute_update_features(DB_STREAM* stream, int32_t n, const int32_t* fids);

/* ---- values ---- */

/* value (system units) into *out (coordinate units) for axis 1 x, 2 y, 3 z, 4 m; another axis
 * leaves *out as it is. 0 or the geometry library's code. */
int db_value_to_plane(int32_t value, double* out, const COORDREF* coordref, int32_t axis);
/* Widens edit_envelope by minx, miny, maxx, maxy (an envelope with minx > maxx and
 * miny > maxy is none). Always 0. */
int db_stream_extend_envelope(DB_STREAM* stream, double minx, double miny, double maxx,
                              double maxy);

#endif /* DB_ORACLE_DBFEAT_H */
