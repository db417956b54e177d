/*
 * client/clshape.h
 *    The shape object of the client library: a geometry-library shape that may carry an
 *    annotation and CAD data; every VX_shape_ function (declared in vx_shape.h).
 *
 * INTERFACE ROUTINES
 *    VX_shape_...   - life cycle, attachments, edits in place, derived and new shapes, queries,
 *                     predicates, shapes in arrays (vx_shape.h)
 *
 * NOTES
 *    VX_SHAPE is the geometry library's FEATURE_STRUCT, whose `anno` and `cad` fields hold the
 *    shape's own annotation and CAD object; the shape frees them. Every function checks, in this
 *    order: an open connection (-5), null output arrays of the several-result functions (-65),
 *    null shapes (-134), the CAD edit guard (-84); then it makes one library call and, after a
 *    success only, keeps the result's annotation and CAD data as its group says: edits in place
 *    leave them, derived shapes copy the source's annotation and drop the target's CAD, new shapes
 *    drop both.
 *
 *    A shape array (VX_shape_find_along, _find_between, _intersect, _overlay) is a malloc'd array
 *    of pointers into one malloc'd block of records; entry 0 is the block's start. Each record
 *    owns its point, z and measure arrays and its coordinate reference; VX_shape_free_array frees
 *    them all, and VX_shape_free must never be given one of its entries.
 */
#ifndef CLIENT_CLSHAPE_H
#define CLIENT_CLSHAPE_H

#include "vx_shape.h"

#endif /* CLIENT_CLSHAPE_H */
