/*
 * client/clcad.h
 *    The CAD object of the client library: an opaque block of CAD bytes a shape can carry.
 *
 * INTERFACE ROUTINES
 *    VX_cad_create, VX_cad_free     - life cycle (vx_shape.h)
 *    VXS_initialize_cad             - zeroes a record and tags it "CaD"
 *    VXS_cad_allocate_buffer        - makes the buffer hold at least a number of bytes
 *    VXS_cad_info_ok                - 0 for a valid record, else -125
 *
 * NOTES
 *    The record is CAD_STRUCT (common/comp_ftr.h), the one the compressed feature reads and
 *    writes. Record and buffer come from malloc, so the compressed-feature code can free a
 *    shape's CAD object as well. The buffer only grows.
 */
#ifndef CLIENT_CLCAD_H
#define CLIENT_CLCAD_H

#include <stdint.h>

#include "common/comp_ftr.h"
#include "vx_shape.h"
#include "zyl_export.h"

ZYL_BEGIN_DECLS

/* Zeroes the record and writes the tag "CaD"; 0 (-65 for NULL). */
ZYL81_API int32_t VXS_initialize_cad(VX_CAD cad);

/* Grows the buffer to `size` bytes when it holds fewer (new bytes zero; contents and length
 * kept); a larger buffer stays as it is. 0, -125 invalid record, -13 no memory (record unchanged).
 */
ZYL81_API int32_t VXS_cad_allocate_buffer(VX_CAD cad, int32_t size);

/* 0 when cad is given and tagged "CaD", else -125. */
ZYL81_API int32_t VXS_cad_info_ok(const struct CAD_STRUCT* cad);

ZYL_END_DECLS

#endif /* CLIENT_CLCAD_H */
