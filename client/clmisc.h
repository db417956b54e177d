/*
 * client/clmisc.h
 *    Helpers of public records that the stream code shares: shapes against a column's entity
 *    flags, coordinate systems prepared for and rebuilt after transmission.
 *
 * INTERFACE ROUTINES
 *    VXS_verify_allowable_features        - 0, -29 unknown shape kind, -35 not allowed
 *    VXS_prepare_coordsys_for_transmission - the reference's transmission text filled
 *    VXS_rebuild_transmitted_coordsys     - the coordinate system set from that text
 *    (VX_sql_construct_alloc and VX_sql_construct_free are declared in vx_stream.h)
 *
 * NOTES
 *    The transmission text is the reference's description field (at most 1024 characters in a
 *    buffer of 1025 bytes); a rebuild frees it.
 */
#ifndef CLIENT_CLMISC_H
#define CLIENT_CLMISC_H

#include <stdint.h>

#include "zyl_export.h"
#include "zyl_records.h"

ZYL_BEGIN_DECLS

ZYL81_API int32_t VXS_verify_allowable_features(void* unused, const FEATURE_STRUCT* shape,
                                                int32_t layer_eflags);
ZYL81_API int32_t VXS_prepare_coordsys_for_transmission(COORDREF* coordref);
ZYL81_API int32_t VXS_rebuild_transmitted_coordsys(COORDREF* coordref);

ZYL_END_DECLS

#endif /* CLIENT_CLMISC_H */
