/*
 * server/svr_raster.h
 *    Raster workers: a raster of a raster column created with an id from the shared server
 *    state, deleted with its bands and tiles, read, and a band attached to or detached from
 *    it. With the entry points of commands 142 to 146.
 *
 * INTERFACE ROUTINES
 *    S_raster_create          - inserts a raster under the next raster id
 *    S_raster_delete          - deletes a raster with its bands and tiles (owner or admin)
 *    S_raster_get_info_by_id  - one raster
 *    S_raster_add_band        - attaches a band to a raster
 *    S_raster_drop_band       - detaches a band from its raster (negated raster id)
 *    S_raster_max_id          - highest raster id of a raster column (generator callback)
 *    S_raster_id_next, S_raster_id_return - raster ids of the shared server state
 *    SV_raster_create, SV_raster_delete, SV_raster_get_by_id, SV_raster_add_band,
 *    SV_raster_drop_band      - entry points of commands 142 to 146 (svr_entrypts_raster.cpp)
 *
 * NOTES
 *    The rules of the band workers (svr_rasterband.h) hold: read-only check first for every
 *    changing worker; the update (create) or default (attach, detach) transaction committed on
 *    success and rolled back after a failure, only when no user transaction is open; the delete
 *    leaves its change uncommitted for the connection's next transaction start or commit; the
 *    raster column is read first; database failures are copied into the connection's extended
 *    error record.
 *
 *    A band belongs to a raster through its raster_id; a detached band holds the negated id of
 *    the raster it left and keeps its row and tiles.
 */
#ifndef SERVER_SVR_RASTER_H
#define SERVER_SVR_RASTER_H

#include <cstdint>

#include "server/svr_main.h"
#include "zyl_records.h"

/* Inserts the raster under the next raster id of raster->rastercolumn_id's raster column and
 * writes that id into raster->raster_id. column: the raster column when the caller has read
 * it, else null. The id is given back on a failure after it was taken.
 * 0; the read-only code; -237 no raster id left; database codes. */
int32_t S_raster_create(SVR_CONNECTION* conn, VX_RASTERINFO* raster, const VX_RASCOLINFO* column);

/* Deletes the raster, its bands and their tiles, left uncommitted in the update transaction.
 * 0; the read-only code; -68 a user transaction is open; -25 neither the raster column's owner
 * nor an administrator; -289 application protection; database codes. */
int32_t S_raster_delete(SVR_CONNECTION* conn, int32_t rastercolumn_id, int32_t raster_id);

/* One raster into out. 0 or database codes. */
int32_t S_raster_get_info_by_id(SVR_CONNECTION* conn, int32_t rastercolumn_id,
                                int32_t raster_id, VX_RASTERINFO* out);

/* Writes raster_id into the band's raster_id, whatever it held. column: the raster column
 * when the caller has read it, else null. 0; the read-only code; -25; -289; database codes
 * (the band or the raster not found among them). */
int32_t S_raster_add_band(SVR_CONNECTION* conn, int32_t rastercolumn_id, int32_t rasterband_id,
                          int32_t raster_id, const VX_RASCOLINFO* column);

/* Negates the band's raster_id; the band must belong to raster_id (else -229).
 * 0; the read-only code; -229; -25; -289; database codes. */
int32_t S_raster_drop_band(SVR_CONNECTION* conn, int32_t rastercolumn_id, int32_t rasterband_id,
                           int32_t raster_id);

/* Generator callback: data is the DB_CONTEXT*. The largest raster id of the column's raster
 * table, or the negative database code. */
int32_t S_raster_max_id(void* data, const VX_RASCOLINFO* column);
/* The next raster id of the raster column's generator (created on first use); 0 or the
 * shared state's code. */
int32_t S_raster_id_next(SVR_CONNECTION* conn, const VX_RASCOLINFO* column, int32_t* id);
int32_t S_raster_id_return(SVR_CONNECTION* conn, const VX_RASCOLINFO* column, int32_t id);

int32_t SV_raster_create(SVR_CONNECTION* conn);
int32_t SV_raster_delete(SVR_CONNECTION* conn);
int32_t SV_raster_get_by_id(SVR_CONNECTION* conn);
int32_t SV_raster_add_band(SVR_CONNECTION* conn);
int32_t SV_raster_drop_band(SVR_CONNECTION* conn);

#endif /* SERVER_SVR_RASTER_H */
