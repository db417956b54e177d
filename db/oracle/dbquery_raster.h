/*
 * db/oracle/dbquery_raster.h
 *    Tile queries of a stream in the second library: the tiles of one raster of the stream's
 *    raster column under its raster constraint, read by array fetches into the stream's tile
 *    buffer and handed out one by one; single tiles read by key for the server's statistics
 *    and pyramid builder; the bands of a raster for the server's tile query.
 *
 * INTERFACE ROUTINES
 *    DB_stream_init_raster_query    - builds and prepares the tile query (raster_sda)
 *    DB_stream_fetch_tile           - the next tile of a raster
 *    DB_stream_fetch_pixel_data     - the stored bytes of one tile by key (pixel_sda)
 *    DB_stream_get_raster_bands     - the bands of a raster in band id order
 *    db_stream_release_raster_query - frees the tile state and buffer (stream close)
 *
 * NOTES
 *    The largest block of the raster column (db/common/dbraster_query.h) comes from the band
 *    table's maxima: DB_stream_get_raster_bands brings them with the raster's bands in one
 *    statement, so the server's step (bands, then the tile query) sizes its tiles by bands
 *    other connections added since without a statement more; otherwise they are read once per
 *    stream and raster column. The tile buffer holds twice the stream's raster buffer size:
 *    six integer arrays of tiles_per_fetch rows (band id, level, row, column, band types,
 *    pixel count), then the block values, one largest block a row. It stays with the stream
 *    until DB_stream_close and is allocated again only when a larger block needs more room
 *    than it has for one row.
 *
 *    Each row brings its block's stored length with it, so a block is handed out only when its
 *    length word fits in what is stored (-1 otherwise), and a block longer than the largest
 *    estimate (a deflated tile of pixels that did not compress) is read again whole by its
 *    key instead of being cut short.
 *
 *    A single-tile read takes the stored value whole into the stream's block buffer; the
 *    pointer handed out stays valid until the next call on the stream. It runs on the main
 *    session, so the loader reads the tiles its own transaction wrote.
 */
#ifndef DB_ORACLE_DBQUERY_RASTER_H
#define DB_ORACLE_DBQUERY_RASTER_H

#include "db/interface/dbquery_raster.h"

struct DB_STREAM;

void db_stream_release_raster_query(DB_STREAM* stream);

#endif /* DB_ORACLE_DBQUERY_RASTER_H */
