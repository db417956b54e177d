/*
 * db/interface/dbinsert.h
 *    From dbinsert.h, what the server and the tools call and the records and constants they pass
 *    or read. The module: Stream inserts: rows written into a table one by one or buffered in
 *    parameter sets, the shape of each row split into its feature row, its spatial-index rows and
 *    the feature id the business table's spatial column holds.
 */
#ifndef DB_INTERFACE_DBINSERT_H
#define DB_INTERFACE_DBINSERT_H

#include <cstdint>

#include "db/interface/dbinstance_io.h"
#include "zyl_export.h"
#include "zyl_records.h"

struct DB_STREAM;

/* The values of a row: column count, definitions, indicators and value pointers. */
typedef struct DB_ROW {
    int16_t count;
    const VX_COLUMN_DEF* defs;
    const int16_t* indicators;
    void** values;
} DB_ROW;

ZYL_BEGIN_DECLS
ZYLSQLSRVR81_API int DB_stream_init_insert_table(DB_STREAM* stream, const char* table,
                                                 const REGISTRATION* registration,
                                                 int32_t state_id, int16_t count, char** columns,
                                                 DB_AUTOLOCK_CALLBACK autolock);
ZYLSQLSRVR81_API int DB_stream_init_array_insert(DB_STREAM* stream, int16_t count,
                                                 const VX_COLUMN_DEF* defs, int32_t array);
ZYLSQLSRVR81_API int DB_stream_execute_insert_table(DB_STREAM* stream, const int16_t* indicators,
                                                    void** values, int32_t array,
                                                    int32_t log_descriptor);
ZYLSQLSRVR81_API int DB_stream_flush_buffered_inserts(DB_STREAM* stream);
/* on 1: a full batch of buffered rows goes out while the stream binds the next rows, its
 * outcome read at the next batch, at a flush, at a failing row or by DB_stream_settle_inserts;
 * 0 (the default) waits for each batch. */
ZYLSQLSRVR81_API void DB_stream_set_insert_ahead(DB_STREAM* stream, int32_t on);
/* The outcome of the batch still going out (0 when none); a failure rolls the transaction back
 * and drops the rows buffered since, as a failing batch drops its own. */
ZYLSQLSRVR81_API int DB_stream_settle_inserts(DB_STREAM* stream);
/* Binds an open logfile to the stream's writes: their ids are logged. -24 when the logfile
 * belongs to another table. */
ZYLSQLSRVR81_API int DB_stream_set_auto_log(DB_STREAM* stream, int32_t descriptor);
ZYL_END_DECLS

ZYL_BEGIN_DECLS
/* Deletes the rows of a where clause (none: every row), and the rasters the rows of a table
 * with a raster column held. 0; -1002 when none was deleted. */
ZYLSQLSRVR81_API int DB_stream_delete_where(DB_STREAM* stream, const char* table,
                                            const char* where);
/* Deletes one row by its addressing column. 0; -22 when there is no such row. */
ZYLSQLSRVR81_API int DB_stream_delete_row(DB_STREAM* stream, const REGISTRATION* registration,
                                          int32_t row_id);
/* Deletes rows by id, 150 ids per statement. 0 (also for no ids); -1002 when none went. */
ZYLSQLSRVR81_API int DB_stream_delete_by_ids(DB_STREAM* stream,
                                             const REGISTRATION* registration,
                                             const int32_t* ids, int32_t count);
ZYL_END_DECLS

ZYL_BEGIN_DECLS
/* where: heap memory, taken over and freed. */
ZYLSQLSRVR81_API int DB_stream_init_update_table(DB_STREAM* stream, const char* table,
                                                 int16_t count, char** columns, char* where);
ZYLSQLSRVR81_API int DB_stream_init_update_buffer(DB_STREAM* stream, int16_t count,
                                                  const VX_COLUMN_DEF* defs);
/* 0; -1005 when no row changed. A new shape goes through the rowset update: the rows
 * selected FOR UPDATE, written back by row identity batch by batch, their features rewritten.
 * A logfile bound (log_descriptor) receives the ids of the rows the where clause selects. */
ZYLSQLSRVR81_API int DB_stream_execute_update_table(DB_STREAM* stream, const int16_t* indicators,
                                                    void** values, int32_t log_descriptor);
/* The update of one row of a registered table: row_id, or -1 when each row's last value is
 * its id (the last name then becomes the addressing column's). column_layers is not read.
 * A written raster column needs the UPDATE privilege on it (-25); its tile insert is prepared. */
ZYLSQLSRVR81_API int DB_stream_init_set_row(DB_STREAM* stream, const REGISTRATION* registration,
                                            int32_t row_id, int16_t count, char** columns,
                                            LAYER** column_layers);
/* 0; -1005 when the plain update changed no row (the rowset path answers 0). A bound logfile
 * receives the row's ids before the update. has_rowid_column
 * and addressing_column are not read (the set-up keeps the addressing column). */
ZYLSQLSRVR81_API int DB_stream_execute_update_row(DB_STREAM* stream, const int16_t* indicators,
                                                  void** values, int32_t has_rowid_column,
                                                  const char* addressing_column,
                                                  int32_t log_descriptor);
/* The raster id of the row an update rewrites (0 when none): the row id itself when the
 * addressing column is the raster column, else read with the update's condition. by_id 1: the
 * row id is the row's last value. */
ZYLSQLSRVR81_API int DB_stream_query_raster_id(DB_STREAM* stream, const char* addressing_column,
                                               const DB_ROW* row, int32_t by_id,
                                               int32_t* raster_id);
/* The raster ids of every row an update by where clause changes (all rows without a where
 * clause), for an update that sets the raster column NULL: a new array of *count ids (free),
 * null when none. */
ZYLSQLSRVR81_API int DB_stream_query_raster_ids(DB_STREAM* stream, int32_t** ids,
                                                int32_t* count);
ZYL_END_DECLS

ZYL_BEGIN_DECLS
/* buffer: 4 bytes free in front of length bytes of tile data; the length is written there. A
 * failure rolls the user transaction back. */
ZYLSQLSRVR81_API int DB_execute_insert_tile(DB_STREAM* stream, int32_t rasterband_id,
                                            int32_t row_nbr, int32_t col_nbr, int32_t rrd_factor,
                                            unsigned char* buffer, int32_t length);
/* Sends the tiles held, then holds the tile inserts that follow until DB_stream_send_tiles,
 * to send them together in one round trip (outside a user transaction; inside one each goes
 * at once). Nothing else may read or write the block table on the stream's session while
 * tiles are held: send them first. A held tile is stored as one sent alone would be, the
 * commit after each MiB of tiles at the same tile. 0, or the failure of the tiles held. */
ZYLSQLSRVR81_API int DB_stream_hold_tiles(DB_STREAM* stream);
/* Sends the tiles held and ends the hold: 0, or the code the failed tile's insert gives (the
 * user transaction rolled back, the tiles held with it not stored). *failed (may be null):
 * the place, from 0, among the tiles inserted since DB_stream_hold_tiles of the tile that
 * failed, in this call or in an insert that sent the held tiles itself; -1 when none did or
 * none was held (a user transaction). */
ZYLSQLSRVR81_API int DB_stream_send_tiles(DB_STREAM* stream, int32_t* failed);
/* Marks the stored tile of this key replaced (its band id negated). */
ZYLSQLSRVR81_API int DB_stream_save_conflict_tile(DB_STREAM* stream, int32_t rasterband_id,
                                                  int32_t rrd_factor, int32_t row_nbr,
                                                  int32_t col_nbr);
ZYL_END_DECLS

ZYL_BEGIN_DECLS
/* The envelope of the shape being inserted and the stream's layer id; a NULL shape (or no
 * shape column) writes nothing. */
ZYLSQLSRVR81_API int DB_envelope_get_insert(DB_STREAM* stream, const int16_t* indicators,
                                            void** values, ENVELOPE* out, int32_t* layer_id);
ZYL_END_DECLS

#endif /* DB_INTERFACE_DBINSERT_H */
