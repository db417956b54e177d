/*
 * tests/db/common/layer_storage_kind_cases.h
 *    The storage kind a layer's eflags give, as one table of cases: the second library's rule
 *    (six kinds, the first set bit in its order deciding) beside the first library's (four).
 *
 * NOTES
 *    Each case also holds bits that are no storage kind (entity, annotation, load-only, view
 *    and grid-index bits), which neither rule may read.
 */
#pragma once

#include <cstdint>

#include "vx_codes.h"
#include "vx_constants.h"

namespace kindcases {

struct KindCase {
    const char* what;
    uint32_t eflags;
    int32_t second; /* the second library's kind */
    int32_t first;  /* the first library's kind */
};

constexpr uint32_t kNoise = VX_EFLAG_POINT | VX_EFLAG_AREA | VX_EFLAG_MULTI_PART |
                            VX_EFLAG_LOAD_ONLY | VX_EFLAG_ANNO | VX_EFLAG_VIEW |
                            VX_EFLAG_NO_SPATIAL_INDEX;

constexpr uint32_t kLongRaw = VX_EFLAG_STORAGE_BINARY;
constexpr uint32_t kNormalized = VX_EFLAG_STORAGE_NORMALIZED;
constexpr uint32_t kNoPoints = VX_EFLAG_STORAGE_WKB;
constexpr uint32_t kSql = VX_EFLAG_STORAGE_SQL;
constexpr uint32_t kExternal = VX_EFLAG_STORAGE_EXTERNAL;
constexpr uint32_t kLob = VX_EFLAG_STORAGE_LOB;
constexpr int32_t kNone = VX_INVALID_STORAGE_TYPE;

inline const KindCase kKindCases[] = {
    {"no storage bit", 0, kNone, kNone},
    {"only other bits", kNoise, kNone, kNone},
    {"LONG RAW", kLongRaw, kLongRaw, kLongRaw},
    {"LONG RAW with other bits", kLongRaw | kNoise, kLongRaw, kLongRaw},
    {"normalized", kNormalized, kNormalized, kNormalized},
    {"no points column", kNoPoints, kNoPoints, kNoPoints},
    {"geometry object in the feature table", kSql, kSql, kSql},
    {"LOB", kLob | kNoise, kLob, kNone},
    {"geometry object in the business table", kExternal, kExternal, kNone},
    {"external with the object bit is external", kSql | kExternal, kExternal, kSql},
    {"LONG RAW before every other bit",
     kLongRaw | kNormalized | kNoPoints | kSql | kLob | kExternal, kLongRaw, kLongRaw},
    {"two bits of an older migration read as LONG RAW", kLongRaw | kNoPoints, kLongRaw, kLongRaw},
    {"normalized before no points", kNormalized | kNoPoints | kLob, kNormalized, kNormalized},
    {"no points before the object", kNoPoints | kSql, kNoPoints, kNoPoints},
    {"object before LOB", kSql | kLob, kSql, kSql},
    {"LOB before external", kLob | kExternal, kLob, kNone},
    {"external object before LOB", kSql | kExternal | kLob, kLob, kSql},
};

} // namespace kindcases
