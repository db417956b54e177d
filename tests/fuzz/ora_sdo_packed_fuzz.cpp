/*
 * tests/fuzz/ora_sdo_packed_fuzz.cpp
 *    The second library's reader of a normalized feature's rows as the search statement packs
 *    them (db_sdo_unpack_rows): one float8[rows][columns] in the binary array form, as the
 *    database sends it.
 *
 *    Input: one byte of layout (bits 0-2 the pair columns less one, bit 3 Z columns, bit 4
 *    measure columns), then the array's bytes.
 *
 *    Checked: a reading past the bytes never happens; an accepted array's rows fit in the
 *    bytes it came in (28 bytes of header and at least 4 a value) and in the columns, each
 *    under the given gid, with an indicator of 0 or -1 for every ordinate; the same columns,
 *    read again for a layout of other widths, are sized for it anew.
 */
#include <cstdint>
#include <vector>

#include "db/oracle/dbsdo_search.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

DB_SDO_LAYOUT layout_of(uint8_t b)
{
    DB_SDO_LAYOUT l;
    l.pairs = (b & 7) + 1;
    l.ordcnt = 2 * l.pairs;
    l.with_z = (b >> 3) & 1;
    l.with_m = (b >> 4) & 1;
    l.packed = 1;
    return l;
}

void check_read(const std::vector<uint8_t>& bytes, const DB_SDO_LAYOUT& l, DB_SDO_COLUMNS* c)
{
    const int32_t n = db_sdo_unpack_rows(bytes, l, 77, c);
    if (n <= 0)
        return;
    const size_t width = 3 + static_cast<size_t>(l.pairs) * (2 + l.with_z + l.with_m);
    zylfuzz::check(28 + static_cast<size_t>(n) * width * 4 <= bytes.size(), "the rows fit in their bytes");
    zylfuzz::check(c->capacity >= n, "the columns hold the rows");
    const size_t cells = static_cast<size_t>(c->capacity) * static_cast<size_t>(l.pairs);
    zylfuzz::check(c->x.size() == cells && c->y.size() == cells, "pair columns of the layout");
    zylfuzz::check(c->z.size() == (l.with_z ? cells : 0) && c->m.size() == (l.with_m ? cells : 0), "Z and M columns of the layout");
    for (int32_t r = 0; r < n; ++r) {
        zylfuzz::check(c->gid[static_cast<size_t>(r)] == 77, "each row under its gid");
        for (int32_t k = 0; k < l.pairs; ++k) {
            const size_t at = static_cast<size_t>(k) * static_cast<size_t>(c->capacity) +
                              static_cast<size_t>(r);
            zylfuzz::check(c->xi[at] == 0 || c->xi[at] == -1, "an x indicator");
            zylfuzz::check(c->yi[at] == 0 || c->yi[at] == -1, "a y indicator");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::vector<uint8_t> bytes(data + 1, data + size);
    DB_SDO_COLUMNS c;
    check_read(bytes, layout_of(data[0]), &c);
    check_read(bytes, layout_of(static_cast<uint8_t>(data[0] ^ 0x19)), &c);
    return 0;
}
