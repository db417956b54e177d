/*
 * tests/fuzz/raster_mask_fuzz.cpp
 *    The reader of a band's stored tile mask (a value from the auxiliary table), as both
 *    database libraries rebuild it on the band's tile grid.
 *
 *    Input: one byte of tile columns and one of tile rows (each taken modulo 64), then the
 *    stored form. Round trip: a mask the reader takes is written back byte for byte, but for
 *    the header's fifth word, which the stored form carries as the record's buffer slot and the
 *    reader ignores (the writer writes 0 there).
 */
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "db/common/dbrasterband_io.h"
#include "tests/fuzz/fuzz_support.h"
#include "vx_codes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > INT32_MAX) {
        return 0;
    }
    VXS_RASTER_TILE_GRID grid{};
    grid.columns = data[0] % 64;
    grid.rows = data[1] % 64;
    const std::vector<uint8_t> stored(data + 2, data + size);
    VXS_raster_bitmap* mask = nullptr;
    const int rc = db_rasterband_mask_from_stored(stored.data(), static_cast<int32_t>(stored.size()),
                                                  grid, &mask);
    zylfuzz::check(rc == 0 || (rc == VX_INVALID_RASTER_BITMAP && mask == nullptr),
                   "a refused mask hands nothing out");
    if (mask == nullptr) {
        return 0;
    }
    unsigned char* bytes = nullptr;
    int32_t length = 0;
    zylfuzz::check(VXS_raster_bitmap_serialize(mask, &bytes, &length) == 0,
                   "a mask the reader took is written");
    std::vector<uint8_t> expected = stored;
    constexpr size_t kSlot = 16; /* the fifth word of the 20-byte header */
    std::fill(expected.begin() + kSlot, expected.begin() + kSlot + 4, 0);
    zylfuzz::check_same(std::vector<uint8_t>(bytes, bytes + length), expected,
                        "a mask is written back as it was read");
    std::free(bytes);
    VXS_raster_bitmap_destroy(mask, 1);
    return 0;
}
