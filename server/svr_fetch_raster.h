/*
 * server/svr_fetch_raster.h
 *    Raster tile queries of a server stream: the raster constraint (command 148), the tile
 *    query of one raster with the tile arithmetic of its extent (149), and the raster buffers
 *    that carry the tiles to the client, refilled right after each send (147).
 *
 * INTERFACE ROUTINES
 *    SV_stream_next_raster_buffer     - command 147
 *    SV_stream_set_raster_constraints - command 148
 *    SV_stream_query_raster_tile      - command 149
 *    S_stream_set_raster_constraints  - the constraint to the database stream, offsets 0
 *    query_raster_tile                - bands, tile counts and offsets; the tile query started
 *    S_raster_buffer_load             - fills the stream's raster buffer
 *    S_stream_next_raster_buffer      - sends the buffer and prepares the next one
 *    S_stream_end_tile_query          - forgets the tile query: buffered and held tiles
 *
 * NOTES
 *    Reply of 149 on success: long 0, long band count, long tiles across, long tiles down,
 *    then per band long band id and long sequence number (ascending sequence numbers).
 *    Reply of 147: a raster buffer (status, last flag, tile count, tiles), also for a stream
 *    id the connection does not hold (status -107, marked last), so the client stays in step.
 *
 *    The tile the database stream fetched last is held in the stream (raster_tile) while its
 *    data pointer is set; it points into the database stream's storage and is dropped by the
 *    next tile query, a new query's set-up (which may close that storage: the next buffer is
 *    then an empty last one) and the stream's close. A tile too large even for an empty buffer
 *    ends the tiles: the buffer carries -294 and is marked last (the client would otherwise
 *    ask for the same tile forever).
 *
 *    Ownership of a constraint read from the channel: it passes to the database stream once
 *    DB_stream_set_raster_constraint has it (it frees it when it is replaced or the stream
 *    ends); before that a failure frees it here.
 */
#ifndef SERVER_SVR_FETCH_RASTER_H
#define SERVER_SVR_FETCH_RASTER_H

#include <stdint.h>

#include <vector>

#include "server/svr_buf.h"
#include "zyl_records.h"

int32_t SV_stream_next_raster_buffer(SVR_CONNECTION* conn);
int32_t SV_stream_set_raster_constraints(SVR_CONNECTION* conn);
int32_t SV_stream_query_raster_tile(SVR_CONNECTION* conn);

/* DB_stream_set_raster_constraint with tile offsets 0: the constraint belongs to the database
   stream from now on. 0; -65 without constraint or database stream. */
int32_t S_stream_set_raster_constraints(SVR_STREAM* stream, VX_RASCONSTRAINT* constraint);

/* Ends the stream's tile query before its rows go: a new query's set-up may close them. The
   buffered and held tiles are dropped and the next buffer asked for is an empty last one. */
void S_stream_end_tile_query(SVR_STREAM* stream);

/* The bands of the stream's raster (stream->raster_id) under the constraint, the tiles across
   and down at its level, the constraint handed to the database stream (*handed_over then 1)
   and the tile query started. *bands: every band of the raster in ascending sequence order;
   *band_count the constraint's band count when positive, else the raster's; the constraint's
   band list is sorted ascending in place. 0; -65;
   -233 no band; -305 an unknown sequence number; -1 more bands requested than exist; -296
   bands of different geometry; -66 an extent too far from the block origin; database codes. */
int32_t query_raster_tile(SVR_STREAM* stream, VX_RASCONSTRAINT* constraint, int32_t* tiles_across,
                          int32_t* tiles_down, int32_t* band_count,
                          std::vector<VX_RASBANDINFO>* bands, int32_t* handed_over);

/* Resets the raster buffer and puts tiles until one does not fit (kept for the next buffer)
   or the tiles end (the buffer marked last). 0, -4 at the end, or the failure stored as the
   buffer's status. */
int32_t S_raster_buffer_load(SVR_STREAM* stream);

/* Sends the stream's raster buffer (filled first when no read-ahead ran) and fills the next.
   0, -10, or the failure the buffer carried. */
int32_t S_stream_next_raster_buffer(CHANLSYS* channel, SVR_STREAM* stream);

#endif /* SERVER_SVR_FETCH_RASTER_H */
