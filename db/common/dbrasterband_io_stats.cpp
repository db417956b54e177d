/*
 * db/common/dbrasterband_io_stats.cpp
 *    A band's statistics stored through the library's object store (a file of its own, so
 *    that what links the readers alone needs no library).
 *
 * INTERFACE ROUTINES
 *    DB_rasterband_set_stats (see dbrasterband_io.h)
 */
#include "db/common/dbrasterband_io.h"

#include <cstdlib>

#include "common/rasterband_stats.h"
#include "db/interface/dbrasterband_io.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kNoMemory = -999;

}  // namespace

ZYL_BEGIN_DECLS

int DB_rasterband_set_stats(DB_CONTEXT* ctx, const VX_RASBANDINFO* band, int32_t commit_flag)
{
    if (ctx == nullptr || band == nullptr || band->statistics == nullptr)
        return VX_INVALID_POINTER;
    unsigned char* bytes = nullptr;
    int32_t length = 0;
    int rc = VXS_rasterband_stats_serialize(
        static_cast<const VXS_rasterband_stats*>(band->statistics), &bytes, &length);
    if (rc != 0)
        return rc == kNoMemory ? VX_OUT_OF_SVMEM : rc;
    rc = DB_rasterband_set_serialized_object(ctx, band->rastercolumn_id, band->rasterband_id,
                                             DB_RASTER_AUX_STATS, bytes, length, commit_flag);
    std::free(bytes);
    return rc;
}

ZYL_END_DECLS
