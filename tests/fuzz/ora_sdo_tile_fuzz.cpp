/*
 * tests/fuzz/ora_sdo_tile_fuzz.cpp
 *    The second library's reader of stored tile codes (db_sdo_tile_code_read): the SDO_CODE
 *    values of a normalized layer's _SDOINDEX rows, as read back from the database.
 *
 *    Input: the tiling level (any byte, so levels beyond the tiler's range come too), then the
 *    code. Checks: a code read gives a column and row inside the level's grid and writes back
 *    to the same bytes; a refused code leaves the outputs alone.
 */
#include <cstdint>
#include <vector>

#include "db/oracle/dbsdo_tile.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zylfuzz::Input in(data, size);
    const auto level = static_cast<int32_t>(static_cast<int8_t>(in.byte()));
    const std::vector<uint8_t> code = in.rest();
    const DB_SDO_TILING tiling{0.0, 1.0, 0.0, 1.0, level};
    uint32_t col = 0xFFFFFFFFu, row = 0xFFFFFFFFu;
    const int rc = db_sdo_tile_code_read(tiling, code.data(), code.size(), &col, &row);
    if (rc != 0) {
        zylfuzz::check(col == 0xFFFFFFFFu && row == 0xFFFFFFFFu, "nothing read from a refused code");
        return 0;
    }
    zylfuzz::check(level >= 1 && level <= DB_SDO_TILE_LEVEL_MAX, "a level in range");
    zylfuzz::check(code.size() == db_sdo_tile_code_size(level), "a code of the level's length");
    zylfuzz::check(col < (uint32_t{1} << level) && row < (uint32_t{1} << level), "inside the grid");
    std::vector<unsigned char> again;
    db_sdo_tile_code(level, col, row, &again);
    zylfuzz::check_same(code, again, "a code read writes back to its bytes");
    return 0;
}
