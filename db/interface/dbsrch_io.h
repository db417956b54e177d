/*
 * db/interface/dbsrch_io.h
 *    From dbsrch_io.h, what the server and the tools call and the records and constants they pass
 *    or read. The module: Grid-search statements of a layer query: the cell ranges of a search
 *    window on every grid level, the statement text of each search kind and the parameters of one
 *    level.
 */
#ifndef DB_INTERFACE_DBSRCH_IO_H
#define DB_INTERFACE_DBSRCH_IO_H

#include <cstdint>

#include "zyl_export.h"
#include "zyl_records.h"

struct DB_STREAM;

ZYL_BEGIN_DECLS
/* Keeps the filters (borrowed: the caller keeps them alive) and the search envelope in system
 * units (minx > maxx or miny > maxy: no envelope filter). On an error the previous filters
 * stay. */
ZYLSQLSRVR81_API int DB_stream_set_spatial_constraints(DB_STREAM* stream, int16_t count,
                                                       VX_FILTER* filters, ENVELOPE envelope,
                                                       int32_t calc_masks);
/* Keeps the constraint (the stream owns it from now on; the previous one is freed) and the
 * tile offsets that level-0 tiles are moved by. 0. */
ZYLSQLSRVR81_API int DB_stream_set_raster_constraint(DB_STREAM* stream,
                                                     VX_RASCONSTRAINT* constraint,
                                                     int32_t tile_offset_x,
                                                     int32_t tile_offset_y);
ZYL_END_DECLS

#endif /* DB_INTERFACE_DBSRCH_IO_H */
