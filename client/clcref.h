/*
 * client/clcref.h
 *    The coordinate-reference object of the client library, and the one translation of
 *    geometry-library codes into client result codes.
 *
 * INTERFACE ROUTINES
 *    VX_coordref_...                 - thin wrappers, one geometry-library call each (vx_shape.h)
 *    VXS_map_shape_error_to_client   - geometry code -> client result code
 */
#ifndef CLIENT_CLCREF_H
#define CLIENT_CLCREF_H

#include <stdint.h>

#include "vx_shape.h"
#include "zyl_export.h"

ZYL_BEGIN_DECLS

/* 0 stays 0; a geometry code becomes its result code, out of memory -13; codes the table does
 * not know become -1. */
ZYL81_API int32_t VXS_map_shape_error_to_client(int32_t geometry_code);

ZYL_END_DECLS

#endif /* CLIENT_CLCREF_H */
