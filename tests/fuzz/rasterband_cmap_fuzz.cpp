/*
 * tests/fuzz/rasterband_cmap_fuzz.cpp
 *    The reader of a raster band's stored colour map (a value from a table).
 *
 *    Input: the stored form. Round trip: what the reader takes is written back byte for byte
 *    (the form has one spelling of every map).
 */
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/rasterband_cmap.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > INT32_MAX) {
        return 0;
    }
    const std::vector<uint8_t> stored(data, data + size);  // exactly the bytes given
    VXS_rasterband_colormap* map =
        VXS_rasterband_colormap_deserialize(stored.data(), static_cast<int32_t>(size));
    if (map == nullptr) {
        return 0;
    }
    unsigned char* bytes = nullptr;
    int32_t length = 0;
    zylfuzz::check(VXS_rasterband_colormap_serialize(map, &bytes, &length) == 0,
                   "a colour map the reader took is written");
    zylfuzz::check_same(std::vector<uint8_t>(bytes, bytes + length), stored,
                        "a colour map is written back as it was read");
    std::free(bytes);
    VXS_rasterband_colormap_free(map);
    return 0;
}
