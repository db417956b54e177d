/*
 * tests/fuzz/rasterband_stats_fuzz.cpp
 *    The reader of a raster band's stored statistics (a value from a table).
 *
 *    Input: the stored form. Round trip: what the reader takes is written back byte for byte
 *    (doubles travel as their bits).
 */
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/rasterband_stats.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > INT32_MAX) {
        return 0;
    }
    const std::vector<uint8_t> stored(data, data + size);
    VXS_rasterband_stats* stats =
        VXS_rasterband_stats_deserialize(stored.data(), static_cast<int32_t>(size));
    if (stats == nullptr) {
        return 0;
    }
    unsigned char* bytes = nullptr;
    int32_t length = 0;
    zylfuzz::check(VXS_rasterband_stats_serialize(stats, &bytes, &length) == 0,
                   "statistics the reader took are written");
    zylfuzz::check_same(std::vector<uint8_t>(bytes, bytes + length), stored,
                        "statistics are written back as they were read");
    std::free(bytes);
    VXS_rasterband_stats_free(stats);
    return 0;
}
