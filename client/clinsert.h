/*
 * client/clinsert.h
 *    The preparation of a shape for sending in a write stream's row, shared with the server-side
 *    plug-in code and the server library.
 *
 * INTERFACE ROUTINES
 *    VXS_process_input_shape      - the shape checked against the column and encoded into it
 *    VXS_allocate_for_compression - the compressed buffer of a value sized for a shape
 *    VXS_shape_transfer_flags     - the flag word a shape travels with (Z, measures, annotation, CAD)
 *    stream_check_raster_value    - the checks of a raster value before its row is sent
 */
#ifndef CLIENT_CLINSERT_H
#define CLIENT_CLINSERT_H

#include <stdint.h>

#include "vx_stream.h"
#include "zyl_export.h"

ZYL_BEGIN_DECLS

/* Column 1-based. -134 not a live shape, -138 another coordinate reference, -29/-35 a kind the
   column does not allow (not for plug-in streams), -13, mapped geometry codes. */
ZYL81_API int32_t VXS_process_input_shape(VX_STREAM stream, int16_t column, VX_SHAPE shape);
/* 0x10000 with Z values, 0x80000 with measures, 0x200000 with an annotation, 0x400000 with CAD
   data of a positive length. */
ZYL81_API int32_t VXS_shape_transfer_flags(const FEATURE_STRUCT* shape);
ZYL81_API int32_t VXS_allocate_for_compression(VX_SHAPE shape, int32_t flags,
                                               FEATURE_STRUCT* value);

ZYL_END_DECLS

/* 0, or -41 for a raster value that cannot be sent: no first word, a data block without its
   address or with more than one band, tile or image sizes, pixel type, band count or callback
   missing; a single-row update without callback and with the update switch names the raster
   only, all its sizes 0. `single_row_update`: a set-row or update-row stream. */
int32_t stream_check_raster_value(const VX_RASTERATTR* raster, int32_t single_row_update);

#endif /* CLIENT_CLINSERT_H */
