/*
 * db/interface/dbquery_raster.h
 *    From dbquery_raster.h, what the server and the tools call and the records and constants they
 *    pass or read. The module: Tile queries of a stream: the tiles of one raster of the stream's
 *    raster column under the stream's raster constraint, fetched one by one, and single tiles
 *    read by key for the server's tile loader and pyramid builder.
 */
#ifndef DB_INTERFACE_DBQUERY_RASTER_H
#define DB_INTERFACE_DBQUERY_RASTER_H

#include <cstdint>

#include "common/raster_buf.h"
#include "zyl_export.h"
#include "zyl_records.h"

struct DB_STREAM;

ZYL_BEGIN_DECLS
/* Prepares the tile query of the stream's raster column under its raster constraint; an
 * iteration in progress ends. -65 without stream; -226 when the stream has no raster column;
 * -233 when the raster column has no bands; -66 impossible
 * band sizes; -294 when the stream's raster buffer is smaller than one block + 24 bytes; -12;
 * -322; a mapped DBMS error (in the stream's extended error record). */
ZYLSQLSRVR81_API int DB_stream_init_raster_query(DB_STREAM* stream);
/* The bands of raster raster_id of the stream's raster column in band id order, read as
 * DB_rasterband_first reads them, in one statement that also brings the maxima sizing the
 * raster column's largest block for the next DB_stream_init_raster_query of the stream. *bands:
 * *count records in one array from calloc (free; the records own no objects), null with
 * *count 0 when the raster has none. -65; -226 when the stream has no raster column; -322;
 * -12; a mapped DBMS error (in the connection's extended error record). */
ZYLSQLSRVR81_API int DB_stream_get_raster_bands(DB_STREAM* stream, int32_t raster_id,
                                                VX_RASBANDINFO** bands, int32_t* count);
/* The next tile of raster raster_id into *tile (a raster id other than the current one
 * restarts the iteration for that raster): band id, pixel type, level, row, column, pixel
 * count (block_width * block_height), data length and a pointer to the data (behind the
 * stored length word). -4 after the last tile; -65 for a null argument or no prepared tile
 * query; -1 for a stored block shorter than its length word says; a mapped DBMS error. */
ZYLSQLSRVR81_API int DB_stream_fetch_tile(DB_STREAM* stream, int32_t raster_id,
                                          RASTER_TILE* tile);
/* The stored tile (rasterband_id, rrd_factor, row_nbr, col_nbr) of the stream's raster
 * column: *data behind its length word and *length that length; *data null and *length 0
 * when no tile is stored there (result 0). -1 ("DB_stream_fetch_pixel_data: Error reading
 * tile data.\n") for a stored block that cannot be read; -65; -226 without a raster column;
 * -233, -66, -12, -322, a mapped DBMS error. */
ZYLSQLSRVR81_API int DB_stream_fetch_pixel_data(DB_STREAM* stream, int32_t rasterband_id,
                                                int32_t rrd_factor, int32_t row_nbr,
                                                int32_t col_nbr, unsigned char** data,
                                                int32_t* length);
ZYL_END_DECLS

#endif /* DB_INTERFACE_DBQUERY_RASTER_H */
