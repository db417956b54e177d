/*
 * tests/fuzz/raster_block_fuzz.cpp
 *    The reader of a stored tile block (a value of a raster column's block table), as both
 *    database libraries hand a tile's bytes out of it.
 *
 *    Input: the stored value. Checks: a refused block sets nothing; a taken one points behind
 *    the length word at no more bytes than are stored, and its length word written anew
 *    in front of those bytes gives the stored value's head back.
 */
#include <cstdint>
#include <vector>

#include "db/common/dbraster_query.h"
#include "tests/fuzz/fuzz_support.h"
#include "vx_codes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> stored(data, data + size);
    const unsigned char* payload = nullptr;
    int32_t length = -7;
    const int rc = db_raster_block_payload(stored.data(), stored.size(), &payload, &length);
    zylfuzz::check(rc == 0 || (rc == VX_OPERATION_FAILED && payload == nullptr && length == -7),
                   "a refused block sets nothing");
    if (rc != 0) {
        return 0;
    }
    zylfuzz::check(payload == stored.data() + 4 && length >= 0 &&
                       static_cast<size_t>(length) <= stored.size() - 4,
                   "the bytes handed out are stored behind the length word");
    std::vector<uint8_t> again(4 + static_cast<size_t>(length));
    db_raster_block_set_length(again.data(), length);
    for (int32_t k = 0; k < length; ++k)
        again[4 + static_cast<size_t>(k)] = payload[k];
    zylfuzz::check_same(again, std::vector<uint8_t>(stored.begin(), stored.begin() + 4 + length),
                        "the block is written back as it was read");
    return 0;
}
