/*
 * common/rasterband_stats.cpp
 *    The statistics of a raster band and their stored form.
 *
 * INTERFACE ROUTINES
 *    See common/rasterband_stats.h (stored layout).
 *
 * NOTES
 *    The reader checks the stored total length and the counts against the given length before
 *    it allocates anything, and never reads past the given length. A distribution-5 record
 *    needs a count of at least 1 (count - 1 breaks).
 */
#include "common/rasterband_stats.h"

#include <cstdio>
#include <cstdlib>

#include "common/comp_pixels.h"
#include "common/zylmisc.h"
#include "vx_codes.h"
#include "vx_signals.h"

namespace {

constexpr int32_t header_size = 44;
constexpr int32_t distribution_breaks = 5;

/* Number of breaks of a record: count - 1 with distribution 5, else 0; -1 when the counts
 * are impossible. */
int64_t break_count(int32_t distribution, int32_t count)
{
    if (count < 0 || (distribution == distribution_breaks && count < 1))
        return -1;
    return distribution == distribution_breaks ? count - 1 : 0;
}

/* Total stored length, or -1 when the counts are impossible or it exceeds 32 bits. */
int64_t stored_length(int32_t distribution, int32_t count)
{
    const int64_t breaks = break_count(distribution, count);
    if (breaks < 0)
        return -1;
    const int64_t total = header_size + 8 * (breaks + count);
    return total > INT32_MAX ? -1 : total;
}

void store_doubles(unsigned char* out, const double* values, int64_t n)
{
    for (int64_t i = 0; i < n; ++i)
        zyl_raster::store_be_double(out + 8 * i, values[i]);
}

void load_doubles(double* values, const unsigned char* in, int64_t n)
{
    for (int64_t i = 0; i < n; ++i)
        values[i] = zyl_raster::load_be_double(in + 8 * i);
}

/* malloc of n doubles, at least one, so that an empty array is still present. */
double* alloc_doubles(int64_t n)
{
    return static_cast<double*>(std::malloc(sizeof(double) * static_cast<size_t>(n > 0 ? n : 1)));
}

VXS_rasterband_stats* invalid_length()
{
    VXS_print_debug(stderr, "VXS_rasterband_stats_deserialize: invalid length.\n");
    return nullptr;
}

}  // namespace

int32_t VXS_rasterband_stats_serialize(const VXS_rasterband_stats* stats, unsigned char** bytes,
                                       int32_t* length)
{
    if (stats == nullptr || stats->values == nullptr || bytes == nullptr || length == nullptr
        || (stats->distribution == distribution_breaks && stats->breaks == nullptr))
        return VX_INVALID_POINTER;
    const int64_t total = stored_length(stats->distribution, stats->count);
    if (total < 0)
        return VX_INVALID_PARAM_VALUE;
    auto* out = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(total)));
    if (out == nullptr)
        return VXS_OUT_OF_MEMORY;
    const int64_t breaks = break_count(stats->distribution, stats->count);
    zyl_raster::store_be32(out, static_cast<int32_t>(total));
    const double header[4] = {stats->minimum, stats->maximum, stats->mean, stats->stddev};
    store_doubles(out + 4, header, 4);
    zyl_raster::store_be32(out + 36, stats->distribution);
    zyl_raster::store_be32(out + 40, stats->count);
    store_doubles(out + header_size, stats->breaks, breaks);
    store_doubles(out + header_size + 8 * breaks, stats->values, stats->count);
    *bytes = out;
    *length = static_cast<int32_t>(total);
    return 0;
}

VXS_rasterband_stats* VXS_rasterband_stats_deserialize(const unsigned char* bytes, int32_t length)
{
    if (bytes == nullptr || length < header_size)
        return invalid_length();
    const int32_t total = zyl_raster::load_be32(bytes);
    const int32_t distribution = zyl_raster::load_be32(bytes + 36);
    const int32_t count = zyl_raster::load_be32(bytes + 40);
    if (total != length || stored_length(distribution, count) != length)
        return invalid_length();
    const int64_t breaks = break_count(distribution, count);
    auto* stats = static_cast<VXS_rasterband_stats*>(std::calloc(1, sizeof(VXS_rasterband_stats)));
    if (stats == nullptr)
        return nullptr;
    stats->values = alloc_doubles(count);
    if (distribution == distribution_breaks)
        stats->breaks = alloc_doubles(breaks);
    if (stats->values == nullptr || (distribution == distribution_breaks && !stats->breaks)) {
        VXS_rasterband_stats_free(stats);
        return nullptr;
    }
    double header[4];
    load_doubles(header, bytes + 4, 4);
    stats->minimum = header[0];
    stats->maximum = header[1];
    stats->mean = header[2];
    stats->stddev = header[3];
    stats->distribution = distribution;
    stats->count = count;
    load_doubles(stats->breaks, bytes + header_size, breaks);
    load_doubles(stats->values, bytes + header_size + 8 * breaks, count);
    return stats;
}

void VXS_rasterband_stats_free(VXS_rasterband_stats* stats)
{
    if (stats == nullptr)
        return;
    std::free(stats->breaks);
    std::free(stats->values);
    std::free(stats);
}
