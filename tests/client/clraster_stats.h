/*
 * tests/client/clraster_stats.h
 *    A raster band's statistics asked for and read as a client sends the commands (137 with a
 *    statistics request of direct bins, 209), for the raster road's checks and benchmark.
 */
#ifndef TESTS_CLIENT_CLRASTER_STATS_H
#define TESTS_CLIENT_CLRASTER_STATS_H

#include <cstdint>
#include <vector>

#include "client/clnt.h"
#include "common/rasterband_stats.h"
#include "vx.h"

namespace cltest {

/* The band's statistics with a direct histogram of 256 bins, computed by the server from its
   level-0 tiles; null on any failure. Caller frees with VXS_rasterband_stats_free. */
inline VXS_rasterband_stats* band_statistics(VX_CONNECTION c, int32_t column, int32_t band_id)
{
    CHANLSYS* ch = c->channel;
    VX_RASBANDINFO band{};
    if (VXS_srvr_command(ch, 140) != 0 || CH_write_long(ch, column) != 0 ||
        CH_write_long(ch, band_id) != 0 || CH_flush(ch) != 0 || clnt_read_code(ch) != 0 ||
        CH_read_rasterband(ch, &band) != 0)
        return nullptr;
    band.band_flags |= 0x8000;
    const int32_t direct_bins = 2;
    if (VXS_srvr_command(ch, 137) != 0 || CH_write_rasterband(ch, &band) != 0 ||
        CH_write_long(ch, 1) != 0 || CH_write_long(ch, direct_bins) != 0 ||
        CH_write_long(ch, 256) != 0 || CH_flush(ch) != 0 || clnt_read_code(ch) != 0)
        return nullptr;
    int32_t length = 0;
    if (VXS_srvr_command(ch, 209) != 0 || CH_write_long(ch, column) != 0 ||
        CH_write_long(ch, band_id) != 0 || CH_flush(ch) != 0 || clnt_read_code(ch) != 0 ||
        CH_read_long(ch, &length) != 0 || length < 4 || length > (1 << 20))
        return nullptr;
    std::vector<unsigned char> bytes(static_cast<size_t>(length));
    if (CH_read_block(ch, bytes.data(), length) != 0)
        return nullptr;
    return VXS_rasterband_stats_deserialize(bytes.data(), length);
}

} // namespace cltest

#endif /* TESTS_CLIENT_CLRASTER_STATS_H */
