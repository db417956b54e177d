/*
 * db/oracle/dbrastertile_io.h
 *    Tile bookkeeping of band updates: a band's pyramid hidden before a rebuild and shown
 *    again, its visible or hidden pyramid deleted, and the base-level tiles of an updated range
 *    kept or undone.
 *
 * INTERFACE ROUTINES
 *    DB_rasterband_save_pyramid, DB_rasterband_restore_pyramid
 *                                 - hide the band's pyramid tiles, or show them again
 *    DB_rasterband_delete_pyramid - delete the visible (1) or hidden (0) pyramid tiles
 *    DB_rasterband_delete_tiles   - the base-level tiles of an updated range, kept or undone
 *
 * NOTES
 *    A tile of ZYL_BLK_<n> is visible under its band's id and hidden under the negative: the
 *    tile writes (dbinsert_tile) hide a tile they replace, the pyramid save hides a pyramid
 *    before its rebuild. The statements are those both libraries share
 *    (db/common/dbrastertile_io).
 *
 *    Each call is one step (db/common/dbraster_step): outside a user transaction it commits
 *    once at its end or, failing, rolls back all it did, so a failure leaves the block table
 *    as it was and the caller's undo sequence starts from a whole state. Inside a user
 *    transaction it rides with that transaction, and a failure rolls that transaction back.
 *
 *    Bands are checked before any statement: -65 without band (or range), -66 for a size or
 *    block size below 1, -322 for a block table name that is no identifier.
 */
#ifndef DB_ORACLE_DBRASTERTILE_IO_H
#define DB_ORACLE_DBRASTERTILE_IO_H

#include "db/interface/dbrastertile_io.h"

#endif /* DB_ORACLE_DBRASTERTILE_IO_H */
