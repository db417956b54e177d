/*
 * db/common/dbraster_query.h
 *    What the tile queries of both database libraries share: the tile query's text under a
 *    raster constraint, the size of a raster column's largest block, and the reading of a
 *    stored block.
 *
 * INTERFACE ROUTINES
 *    db_raster_tile_query_text - the tile query over a band and a block table
 *    db_raster_block_size      - bytes of the largest block of the given band maxima
 *    db_raster_block_payload   - the tile bytes of a stored block, its length word checked
 *    db_raster_block_set_length - writes the length word in front of a block's bytes
 *    db_raster_band_list       - bands read handed out as the interface's calloc'd array
 *
 * NOTES
 *    The constraint selects the level (a parameter), the bands by sequence number, an area
 *    of tiles and the order: interleave 0 by row, column, band; else by band, row, column.
 *    Without one the level parameter is the only test beyond the raster, in the first order.
 *    Numbers of the constraint are written into the text in decimal; the table names are
 *    checked by the caller.
 *
 *    A stored block is its data length as 4 bytes, least significant first, then the data.
 *    Its largest size counts the pixel depth in bits (band types >> 19) and one mask bit a
 *    pixel: 4 + (w * h * depth + 7) / 8 + (w * h + 7) / 8.
 */
#ifndef DB_COMMON_DBRASTER_QUERY_H
#define DB_COMMON_DBRASTER_QUERY_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zyl_records.h"

/* The tile query's columns are band id, level, row, column, band types, pixel count and the
 * block, then what extra_columns adds (", ..." or ""); raster_param and level_param are the
 * placeholders of the raster id and the level. */
std::string db_raster_tile_query_text(const char* bands, const char* blocks,
                                      const VX_RASCONSTRAINT* constraint, const char* raster_param,
                                      const char* level_param, const char* extra_columns);
/* 0 with *bytes; -66 for a width or height below 1, band types below 0 or a block that
 * would not leave room for overhead more bytes within 32 bits. */
int db_raster_block_size(int32_t width, int32_t height, int32_t band_types, int32_t overhead,
                         int32_t* bytes);
/* *data behind the length word of the stored bytes block[0, stored) and *length that word.
 * -1 (nothing set) when fewer than 4 bytes are stored or the word says more than follow. */
int db_raster_block_payload(const unsigned char* block, size_t stored, const unsigned char** data,
                            int32_t* length);

/* The length word of length bytes into block[0, 4), the bytes following it being the tile's. */
void db_raster_block_set_length(unsigned char* block, int32_t length);

/* read into one calloc'd array *bands of *count records (null and 0 when read is empty).
 * 0 or -12. */
int db_raster_band_list(const std::vector<VX_RASBANDINFO>& read, VX_RASBANDINFO** bands,
                        int32_t* count);

#endif /* DB_COMMON_DBRASTER_QUERY_H */
