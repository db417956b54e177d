/*
 * db/common/dbrastertile_io.h
 *    What both database libraries' tile deletes share: how many tiles one statement handles.
 *
 * INTERFACE ROUTINES
 *    db_rasterband_tiles_per_batch - tiles handled per statement (about 1 MiB)
 */
#ifndef DB_COMMON_DBRASTERTILE_IO_H
#define DB_COMMON_DBRASTERTILE_IO_H

#include <cstdint>

#include "zyl_records.h"

/* T = floor(1048576 / S), at least 1, with S the estimated tile bytes of band:
 * floor((bw * bh * P + 7) / 8) + floor((bw * bh + 7) / 8), P = pixel depth in bits / 8. */
int32_t db_rasterband_tiles_per_batch(const VX_RASBANDINFO* band);

#endif /* DB_COMMON_DBRASTERTILE_IO_H */
