/*
 * server/svr_rasterband.h
 *    Raster band workers: a band defined with an id from the shared server state, altered
 *    together with its colour map and statistics, deleted, read alone or as a list; the band's
 *    statistics computed from its stored level-0 tiles; its stored statistics and colour map
 *    objects. With the entry points of commands 137 to 141, 209 and 210.
 *
 * INTERFACE ROUTINES
 *    rasterband_alter             - stores a changed band (statistics and colour map with it)
 *    S_rasterband_create          - inserts a band under the next band id
 *    S_rasterband_delete          - deletes a band with its tiles and objects (owner or admin)
 *    S_rasterband_get_info_by_id  - one band
 *    S_rasterband_get_info_list   - the bands of a raster column or of one raster
 *    S_rasterband_get_stream_bands - the bands of a raster for a stream's tile query
 *    S_rasterband_list_free       - frees a list of S_rasterband_get_info_list
 *    S_rasterband_get_stats       - the band's serialized statistics
 *    S_rasterband_get_colormap    - the band's serialized colour map
 *    S_rasterband_compute_stats   - the band's statistics from its level-0 tiles
 *    S_rasterband_max_id          - highest band id of a raster column (generator callback)
 *    S_rasterband_id_next, S_rasterband_id_return - band ids of the shared server state
 *    SV_rasterband_alter, SV_rasterband_create, SV_rasterband_delete,
 *    SV_rasterband_get_by_id, SV_rasterband_get_list, SV_rasterband_get_stats,
 *    SV_rasterband_get_colormap   - entry points of commands 137 to 141, 209, 210
 *                                   (svr_entrypts_raster.cpp)
 *
 * NOTES
 *    Every changing worker begins with the read-only check (the connection's read-only code).
 *    Changes run in the update transaction, committed on success and rolled back after a
 *    failure, both only when no user transaction is open; the delete does not commit (the
 *    connection's next transaction start or commit does). Reads run in the default
 *    transaction. The raster column is read first: a raster column that does not exist
 *    (-226) or that the user may not see (-25) ends the worker. A failure of the database
 *    layer is copied into the connection's extended error record before it is returned.
 *
 *    Band statistics object (band->statistics): a VXS_rasterband_stats (common/
 *    rasterband_stats.h) owned by the band record; the colour map (band->colormap) a
 *    VXS_rasterband_colormap. The workers never free what the caller's record holds.
 */
#ifndef SERVER_SVR_RASTERBAND_H
#define SERVER_SVR_RASTERBAND_H

#include <cstdint>

#include "server/svr_main.h"
#include "zyl_records.h"

struct DB_STREAM;

struct DB_CONTEXT;

/* Stores a changed band definition. When band->statistics is set and band_flags has 0x8000,
 * the band's sizes, block sizes and block origin must equal the stored band's (else the
 * message "rasterband_alter: can't update statistics.\n" and -296); the statistics are then
 * computed from the stored tiles into band->statistics (whose bin function, bin count and
 * breaks say how to bin; it must hold no bin values yet, else -1) and stored. With band flag
 * 0x2000 and colormap_length > 0 the serialized colour map is stored too. colormap may be
 * null (length 0). 0; the read-only code; -296; -316; -12; -1; database codes. */
int32_t rasterband_alter(SVR_CONNECTION* conn, VX_RASBANDINFO* band, const uint8_t* colormap,
                         int32_t colormap_length);

/* Inserts the band under the next band id of its raster column and writes that id into
 * band->rasterband_id. column: the band's raster column when the caller has read it, else
 * null (read by band->rastercolumn_id). With band flag 0x2000 and colormap_length > 0 the
 * serialized colour map is stored under the new id. On a failure after the id was taken the
 * id is given back. 0; the read-only code; -236 no band id left; database codes. */
int32_t S_rasterband_create(SVR_CONNECTION* conn, VX_RASBANDINFO* band, const VX_RASCOLINFO* column,
                            const uint8_t* colormap, int32_t colormap_length);

/* Deletes the band with its tiles and auxiliary objects, left uncommitted in the update
 * transaction. 0; the read-only code; -68 a user transaction is open; -25 neither the raster
 * column's owner nor an administrator; -289 application protection; database codes. */
int32_t S_rasterband_delete(SVR_CONNECTION* conn, int32_t rastercolumn_id, int32_t rasterband_id);

/* One band into out (no statistics, colour map or mask objects). 0; -233 no such band;
 * database codes. */
int32_t S_rasterband_get_info_by_id(SVR_CONNECTION* conn, int32_t rastercolumn_id,
                                    int32_t rasterband_id, VX_RASBANDINFO* out);

/* The bands of the raster column (raster_id 0) or of one raster, in band id order (the order
 * of their creation, which the loader makes their sequence order). *list:
 * *count records in one array from calloc, freed with S_rasterband_list_free; null with
 * count 0 when there are none. Bands the user may not see are left out. 0; -12; database
 * codes (then *list null, *count 0). */
int32_t S_rasterband_get_info_list(SVR_CONNECTION* conn, int32_t rastercolumn_id, int32_t raster_id,
                                   VX_RASBANDINFO** list, int32_t* count);
/* The bands of one raster for a tile query of stream (the database stream of a server
 * stream on the raster column rastercolumn_id), as S_rasterband_get_info_list gives them; the
 * same read brings the raster column's largest block for the stream's tile query. The records
 * own no objects. 0; -12; database codes (then *list null, *count 0). */
int32_t S_rasterband_get_stream_bands(SVR_CONNECTION* conn, DB_STREAM* stream,
                                      int32_t rastercolumn_id, int32_t raster_id,
                                      VX_RASBANDINFO** list, int32_t* count);
/* Frees the objects the records own and the array; null is ignored. */
void S_rasterband_list_free(VX_RASBANDINFO* list, int32_t count);

/* The band's stored serialized statistics (object type 2) or colour map (type 3): *bytes from
 * malloc (the caller frees with free), *length the bytes read. 0; -284 no statistics stored,
 * -309 no colour map stored; database codes. */
int32_t S_rasterband_get_stats(SVR_CONNECTION* conn, int32_t rastercolumn_id, int32_t rasterband_id,
                               uint8_t** bytes, int32_t* length);
int32_t S_rasterband_get_colormap(SVR_CONNECTION* conn, int32_t rastercolumn_id,
                                  int32_t rasterband_id, uint8_t** bytes, int32_t* length);

/* Fills band->statistics (a VXS_rasterband_stats with no bin values yet) from the band's
 * stored level-0 tiles: minimum, maximum, mean, standard deviation and the bins (bin values
 * from calloc, owned by the statistics object). 0; -65 no statistics object; -316 unknown
 * compression; -66 an unknown pixel type, a band or block size below 1, a tile grid beyond 32
 * bits or a bin count below 1; -12;
 * -1 a stored tile of impossible length or a statistics object that already holds bin
 * values; database codes. */
int32_t S_rasterband_compute_stats(SVR_CONNECTION* conn, VX_RASBANDINFO* band);

/* Generator callback: data is the DB_CONTEXT*. The largest band id of the column's band
 * table, or the negative database code. */
int32_t S_rasterband_max_id(void* data, const VX_RASCOLINFO* column);
/* The next band id of the raster column's generator (created on first use); 0 or the shared
 * state's code. */
int32_t S_rasterband_id_next(SVR_CONNECTION* conn, const VX_RASCOLINFO* column, int32_t* id);
int32_t S_rasterband_id_return(SVR_CONNECTION* conn, const VX_RASCOLINFO* column, int32_t id);

int32_t SV_rasterband_alter(SVR_CONNECTION* conn);
int32_t SV_rasterband_create(SVR_CONNECTION* conn);
int32_t SV_rasterband_delete(SVR_CONNECTION* conn);
int32_t SV_rasterband_get_by_id(SVR_CONNECTION* conn);
int32_t SV_rasterband_get_list(SVR_CONNECTION* conn);
int32_t SV_rasterband_get_stats(SVR_CONNECTION* conn);
int32_t SV_rasterband_get_colormap(SVR_CONNECTION* conn);

#endif /* SERVER_SVR_RASTERBAND_H */
