/*
 * db/oracle/dbinsert.h
 *    Business-table inserts of the second library: the INSERT of a stream's target table set
 *    up once, its row values bound once, and rows written one at a time or buffered in
 *    batches, each row's shape written into the layer's feature and grid tables beside it.
 *
 * INTERFACE ROUTINES
 *    DB_stream_init_insert_table, DB_stream_init_array_insert, DB_stream_execute_insert_table,
 *    DB_stream_flush_buffered_inserts, DB_stream_set_insert_ahead, DB_stream_settle_inserts,
 *    DB_envelope_get_insert (db/interface/dbinsert.h)
 *    db_insert_row_width      - the row width and batch size of a buffered insert
 *    db_insert_check_values   - a row's values refused before anything is bound
 *    db_insert_free           - the stream's insert state released
 *    DB_execute_insert_tile, DB_stream_hold_tiles, DB_stream_send_tiles,
 *    DB_stream_save_conflict_tile, DB_stream_query_raster_id,
 *    DB_stream_query_raster_ids,
 *    db_stream_find_write_raster_column, db_init_insert_raster, db_stream_free_tile_insert,
 *    db_stream_select_raster_id
 *                             - the raster column and raster tiles of a write
 *                               (dbinsert_tile.cpp)
 *
 * NOTES
 *    The target is owner.table (the stream's user the default owner), its columns the caller's
 *    names without their qualifiers; all of them checked identifiers. The INSERT names each
 *    column once with ":a<k>" as its value; binary values (blob columns, bytea or text) are
 *    bound in the INSERT itself, so such a row is written alone (the single-row layout).
 *
 *    A buffered insert keeps each column's values in an array of the batch's rows; a batch
 *    goes out as one binary COPY, with the feature and grid rows of its shapes in the same
 *    query (db_feature_array_flush_with). A batch is written when it is full, when the
 *    connection's autocommit interval is reached (then committed too), at the flush, and, for
 *    the business rows alone, before the next row once the feature batch went out on its own
 *    (array_flushed). A failed batch rolls the transaction back and keeps none of its rows.
 *
 *    A string longer than its column's size is refused before anything of its row is bound:
 *    -51 with the second DBMS's number for a value too large for its column (12899); the rows
 *    buffered before it stay as they were.
 *
 *    No row id is read back: binary values need no second step, so the INSERT returns nothing
 *    and a table without a key takes rows too. An insert in a state (state id not 0) writes
 *    the adds table of the multiversioned registration, each row with that ZYL_STATE_ID (bound
 *    after the columns, so that a batch goes out as one COPY like the base's) and no
 *    area lock (-178 for a registration that is not multiversioned); rows whose shapes are
 *    geometry objects of the row itself go one by one there, as their buffered COPY form has
 *    no state column. Logfiles and row locks
 *    of new rows, and the normalized layers have writers of their own: -1008 here. A row with a raster column is written alone with its raster id, and the tile insert
 *    of that raster column is prepared for its tiles (dbinsert_tile.cpp). A layer of the SQL
 *    kind writes its shapes into F<n> as the binary
 *    kinds do; one of the external kind (0x8000000) keeps each shape as a geometry object in
 *    the business table's own column, bound in the row itself (dbfeat_sdo_bind), so its
 *    buffered rows go out as one binary COPY of the business table alone.
 */
#ifndef DB_ORACLE_DBINSERT_H
#define DB_ORACLE_DBINSERT_H

#include <cstdint>
#include <string>

#include "db/interface/dbinsert.h"
#include "zyl_records.h"

struct DB_STREAM;

/* The width of one buffered row (each value rounded up to 8 bytes; a shape is its 4-byte
 * feature id) into *width, and the rows of a batch for attribute_bytes and an array size of
 * max_rows: attribute_bytes / (width + 4) rows, one less when that is below max_rows, else
 * max_rows; at least 1. -114 for a column type without a buffered form (blob, raster). */
int db_insert_row_width(int16_t count, const VX_COLUMN_DEF* defs, int32_t* width);
int32_t db_insert_batch_rows(int32_t width, int32_t attribute_bytes, int32_t max_rows);

/* 0, or the refusal of a row (-114 an unknown type, -65 a missing value, -51 a string longer
 * than its column, with the DBMS's number 12899 in the stream's error). */
int db_insert_check_values(DB_STREAM* stream, const int16_t* indicators, void** values);

/* Drops the buffered rows and releases the stream's insert state. */
void db_insert_free(DB_STREAM* stream);

/* ---- the raster column and raster tiles of a write (dbinsert_tile.cpp) ---- */

/* Clears the stream's tile statements and raster column; then, when table is registered with
 * a raster column and one of the count names is that column (or "*"), keeps it as the stream's
 * raster column (table null: only the clearing). Codes of db_stream_find_raster_column. */
int db_stream_find_write_raster_column(DB_STREAM* stream, int16_t count, char** columns,
                                       const char* table, int32_t privilege);
/* The raster id that text (one integer column; bind, when not null, the name that key is
 * bound to) reads from its first row into *raster_id: left as it is for no row, 0 for NULL.
 * 0; the prepare's code; -51 with the DBMS error in the stream, logged under caller. */
int db_stream_select_raster_id(DB_STREAM* stream, const std::string& text, const char* bind,
                               int32_t key, int32_t* raster_id, const char* caller);
/* The tile INSERT into the block table of the stream's raster column, prepared once. 0; -322;
 * the prepare's code. */
int db_init_insert_raster(DB_STREAM* stream);
/* The tile INSERT freed (stream close, a new raster column, a failed tile). */
void db_stream_free_tile_insert(DB_STREAM* stream);

#endif /* DB_ORACLE_DBINSERT_H */
