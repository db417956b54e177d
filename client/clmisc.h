/*
 * client/clmisc.h
 *    Helpers of public records that the stream code shares: shapes against a column's entity
 *    flags; the coordinate systems prepared for and rebuilt after transmission come from the
 *    client utilities (clutil.h).
 *
 * INTERFACE ROUTINES
 *    VXS_verify_allowable_features        - 0, -29 unknown shape kind, -35 not allowed
 *    (VX_sql_construct_alloc and VX_sql_construct_free are declared in vx_stream.h)
 *
 * NOTES
 *    The transmission text is the reference's description field (at most 1024 characters in a
 *    buffer of 1025 bytes); a rebuild frees it.
 */
#ifndef CLIENT_CLMISC_H
#define CLIENT_CLMISC_H

#include <stdint.h>

#include "client/clutil.h"
#include "zyl_export.h"
#include "zyl_records.h"

ZYL_BEGIN_DECLS

ZYL81_API int32_t VXS_verify_allowable_features(void* unused, const FEATURE_STRUCT* shape,
                                                int32_t layer_eflags);

ZYL_END_DECLS

#endif /* CLIENT_CLMISC_H */
