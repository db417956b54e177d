/*
 * db/sqlserver/dbinsert.h
 *    Stream inserts: rows written into a table one by one or buffered in parameter sets, the
 *    shape of each row split into its feature row, its spatial-index rows and the feature id
 *    the business table's spatial column holds.
 *
 * INTERFACE ROUTINES
 *    DB_stream_init_insert_table     - prepares the INSERT of the target table
 *    DB_stream_init_array_insert     - binds the column definitions, prepares the feature insert
 *    DB_stream_execute_insert_table  - writes one row
 *    DB_stream_flush_buffered_inserts - writes the buffered rows, then the autocommit rule
 *    DB_stream_set_insert_ahead, DB_stream_settle_inserts - full batches that go out while
 *                                      the next rows are bound, and their outcome
 *    S_set_input_values              - binds a row to a prepared statement
 *    db_check_input_values           - refuses a row before binding (type, string length)
 *    db_stream_make_insert_text, db_array_insert_set_rows, db_stream_flush_inserts,
 *    db_stream_commit_inserts, db_insert_row_width
 *    DB_stream_init_update_table, DB_stream_init_update_buffer, DB_stream_execute_update_table
 *                                  - updates by where clause (dbinsert_update.cpp)
 *    DB_stream_init_set_row, DB_stream_execute_update_row, DB_stream_query_raster_id,
 *    DB_stream_query_raster_ids,
 *    db_stream_update_by_rowset, db_stream_update_rowset_rows, db_stream_make_rowset_select_text
 *                                  - rowset updates with a new shape and updates by row id
 *                                    (dbinsert_rowset.cpp)
 *    DB_envelope_get_insert          - the region an insert touches (the area autolock's)
 *    DB_execute_insert_tile, DB_stream_hold_tiles, DB_stream_send_tiles,
 *    DB_stream_save_conflict_tile, db_stream_prepare_tile_insert,
 *    db_stream_find_raster_column, db_columns_find_raster_column, db_table_raster_column,
 *    db_stream_set_raster_column
 *                                  - the raster column and raster tiles of a write
 *                                    (dbinsert_tile.cpp)
 *    DB_stream_delete_where, DB_stream_delete_row, DB_stream_delete_by_ids - deletes; the
 *                                    feature and index rows go with the business table's
 *                                    delete trigger, the rasters of deleted rows with them
 *
 * NOTES
 *    Buffered rows: business rows wait on the insert cursor and feature rows on the
 *    feature-insert cursor; both go out in the same batches (the feature batch first, under
 *    the area autolock), so the feature table, the index table and the business table hold
 *    the same rows after every batch. A failed batch aborts the transaction, which is rolled
 *    back before the code returns: nothing of it stays written.
 *
 *    Feature ids come from the connection's feature-id service (the server's callback, from
 *    the shared state's blocks), never from the caller's shape.
 *
 *    Column names are checked identifiers before the INSERT text is built (-322).
 *
 *    A raster column's value is the raster id (the fourth word of the row's raster record);
 *    rows with one are written one by one, with the tile insert prepared for their tiles. The
 *    delete of such a row deletes the raster it referenced.
 */
#ifndef DB_SQLSERVER_DBINSERT_H
#define DB_SQLSERVER_DBINSERT_H

#include <cstdint>
#include <string>

#include "db/interface/dbinsert.h"
#include "db/sqlserver/dbinstance_io.h"
#include "zyl_export.h"
#include "zyl_records.h"

class DbCursor;

/* The INSERT text of a table (name checked) and its unqualified column names (checked). */
int db_stream_make_insert_text(DB_CONTEXT* ctx, const char* table, int16_t count,
                               char** columns, int32_t state_id, std::string* out);
/* The row width of column definitions; -114 for a type outside 1 to 9. */
int db_insert_row_width(int16_t count, const VX_COLUMN_DEF* defs, int32_t* width,
                        int32_t* has_blob, int16_t* shape_column);
void db_array_insert_set_rows(DB_STREAM* stream, int32_t width);
int db_stream_flush_inserts(DB_STREAM* stream);
int db_stream_commit_inserts(DB_STREAM* stream);
int S_set_input_values(DB_STREAM* stream, DbCursor* cursor, const int16_t* indicators,
                       void** values);
/* The stream's shape buffer (zeroed, with an annotation record for annotation layers), made
 * anew: 0 or -12; freed with the stream. */
int db_stream_alloc_shape_buffer(DB_STREAM* stream);
void db_stream_free_shape_buffer(DB_STREAM* stream);
/* A row's shape into the shape buffer, keeping the buffer's fid and annotation record (the
 * row's annotation text copied into it). */
void db_stream_copy_shape(DB_STREAM* stream, const FEATURE_STRUCT* row);

/* The rowset select of an update with a new shape: the columns of the target, joined with the
 * layer's feature table when layer is given, under condition (may be null), FOR UPDATE OF the
 * business table. Names checked (-322). */
int db_stream_make_rowset_select_text(DB_STREAM* stream, int16_t count, char** columns,
                                      const LAYER* layer, const char* condition,
                                      std::string* out);
/* Updates the rows of the prepared rowset select n at a time with the row's values of the
 * first columns_to_set columns; a row's feature is rewritten with the new shape, a row without
 * one gets a new feature. *rows (may be null) counts the rows. A failure is rolled back. */
int db_stream_update_rowset_rows(DB_STREAM* stream, const int16_t* indicators, void** values,
                                 int32_t n, int16_t columns_to_set, int32_t* rows);
/* The update by where clause with a new shape: the rowset select prepared (joined when the
 * plain form names a feature column) and its rows updated. */
int db_stream_update_by_rowset(DB_STREAM* stream, const int16_t* indicators, void** values,
                               int32_t* rows);
/* The part of a name after its last full stop. */
const char* db_unqualified_name(const char* name);
/* A numeric value of a column type 1 to 4 (else 0) as a double, and as a 32-bit integer
 * truncated toward zero. */
double db_value_as_double(int32_t type, const void* value);
int32_t db_value_as_int32(int32_t type, const void* value);
/* The target of an update written by its qualification level. */
std::string db_stream_update_target(const DB_STREAM* stream);
/* Adds ids to the bound logfile: the feature ids for a logfile of feature ids, else the row
 * ids; nothing without a bound logfile. */
int db_stream_auto_log_ids(DB_STREAM* stream, const int32_t* fids, int32_t fid_count,
                           const int32_t* row_ids, int32_t row_count);
/* Logs the ids of the rows an update by where clause is about to change into the bound
 * logfile (feature ids or row ids); with table_logfiles_only only a logfile of a registered
 * table. */
int db_stream_auto_log_query_rows(DB_STREAM* stream, int32_t table_logfiles_only);
/* A row's values before anything is bound: -114 for a type outside 1 to 9, -51 (native 8152,
 * SQLSTATE 22001, in the stream's error) for a string longer than its column's size. */
int db_check_input_values(DB_STREAM* stream, const int16_t* indicators, void** values);

/* ---- deletes ---- */

#define DB_DELETE_IDS_PER_STATEMENT 150

/* ---- updates (dbinsert_update.cpp) ---- */

/* The UPDATE texts of an update by where clause (names checked, -322). */
int db_stream_make_update_text(DB_STREAM* stream, int16_t count, char** columns,
                               std::string* out);
int db_stream_make_joined_update_text(DB_STREAM* stream, const LAYER* layer, int16_t count,
                                      char** columns, std::string* out);

/* ---- the raster column and raster tiles of a write (dbinsert_tile.cpp) ---- */

/* The raster column of a registered table (object flag 0x40) among the written columns: its
 * owner, table, name, id and index go into the stream when it is written, and the user's
 * privileges on it must then hold privilege (8 insert, 4 update), else -25. A table without a
 * registration or raster column leaves the stream without one. */
int db_stream_find_raster_column(DB_STREAM* stream, int16_t count, char** columns,
                                 const char* table, int32_t privilege);
/* The raster column of registered table `table` (object flag 0x40) as the stream's user sees
 * it, without its coordinate reference: *found when the table has one. 0 also when the table
 * is not registered or has none; else the look-up's code. */
int db_table_raster_column(DB_STREAM* stream, const char* table, VX_RASCOLINFO* column,
                           bool* found);
/* Names column (owner, table, raster column, id) as the stream's raster column; null clears
 * them. */
void db_stream_set_raster_column(DB_STREAM* stream, const VX_RASCOLINFO* column);
/* The raster of row row_id of a registered table with a raster column: its raster column's id
 * and the raster id the row holds (0 for no row or NULL; the row id itself when the addressing
 * column is the raster column). table and addressing are checked names. */
int db_stream_row_raster(DB_STREAM* stream, const char* table, const char* addressing,
                         int32_t row_id, int32_t* rastercolumn_id, int32_t* raster_id);
/* Index of the first written column that names the raster column (its name or "*", with the
 * raster column's table when qualified); -1 none. */
int16_t db_columns_find_raster_column(DB_STREAM* stream, int16_t count, char** columns,
                                      const VX_RASCOLINFO* column);

/* The tile insert into the block table of the stream's raster column, prepared once. */
int db_stream_prepare_tile_insert(DB_STREAM* stream);

/* ---- envelopes of changed rows ---- */

#endif /* DB_SQLSERVER_DBINSERT_H */
