/*
 * db/sqlserver/dbquery_raster.h
 *    Tile queries of a stream: the tiles of one raster of the stream's raster column under the
 *    stream's raster constraint, fetched one by one, and single tiles read by key for the
 *    server's tile loader and pyramid builder.
 *
 * INTERFACE ROUTINES
 *    DB_stream_get_raster_bands     - the bands of a raster, with the column's largest block
 *    DB_stream_init_raster_query    - builds and prepares the tile query of the stream
 *    DB_stream_fetch_tile           - the next tile of a raster
 *    DB_stream_fetch_pixel_data     - the stored bytes of one tile by key
 *    db_raster_query_text           - the tile query's statement text for a constraint
 *    db_stream_release_raster_query - frees the stream's tile query state
 *
 * NOTES
 *    The raster constraint (DB_stream_set_raster_constraint, dbsrch_io.h) is set before the
 *    tile query is prepared: it selects the level, the bands (by sequence number), an area of
 *    tiles and the order (interleave kind 0: by row, column, band; else by band, row, column).
 *    Without one the query reads every band's base level, by row, column, band. Level-0 tiles
 *    are handed out moved by the stream's tile offsets (the column offset subtracted from the
 *    column, the row offset from the row).
 *
 *    A stored block is a 4-byte little-endian length followed by the bytes. The tile and the
 *    pixel pointers handed out point into buffers of the stream, valid until the next fetch
 *    of the same kind, the next DB_stream_init_raster_query or the stream's close.
 *
 *    The state lives in stream->raster_query (owned), made on first use and freed by
 *    DB_stream_close.
 */
#ifndef DB_SQLSERVER_DBQUERY_RASTER_H
#define DB_SQLSERVER_DBQUERY_RASTER_H

#include <cstdint>
#include <string>

#include "db/interface/dbquery_raster.h"
#include "common/raster_buf.h"
#include "zyl_export.h"
#include "zyl_records.h"

/* The tile query over band table bands and block table blocks (checked names) for the
 * constraint (null: no band, level or area test beyond the level parameter). Parameters:
 * $1 the raster id, $2 the level. */
std::string db_raster_query_text(const char* bands, const char* blocks,
                                 const VX_RASCONSTRAINT* constraint);
/* Frees the tile query state of the stream (cursors, buffers). */
void db_stream_release_raster_query(DB_STREAM* stream);

#endif /* DB_SQLSERVER_DBQUERY_RASTER_H */
