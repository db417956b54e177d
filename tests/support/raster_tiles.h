/*
 * tests/support/raster_tiles.h
 *    What the tile query suites of both database libraries write and read: a stored block
 *    as hex for SQL, a tile described by its key and bytes, and a raster constraint the
 *    stream will own.
 */
#ifndef TESTS_SUPPORT_RASTER_TILES_H
#define TESTS_SUPPORT_RASTER_TILES_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/raster_buf.h"
#include "zyl_records.h"

namespace zyltest {

/* A stored block in hex ("\x..."): length_word as 4 little-endian bytes, then the payload. */
inline std::string block_hex(const std::string& payload, uint32_t length_word)
{
    static const char* const digits = "0123456789abcdef";
    std::string hex = "\\x";
    auto add = [&](unsigned char c) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    };
    for (int k = 0; k < 4; ++k)
        add(static_cast<unsigned char>(length_word >> (8 * k)));
    for (const char c : payload)
        add(static_cast<unsigned char>(c));
    return hex;
}

/* The tile's key and bytes as "band:level:row:col:bytes". */
inline std::string describe_tile(const RASTER_TILE& t)
{
    return std::to_string(t.rasterband_id) + ":" + std::to_string(t.rrd_factor) + ":" +
           std::to_string(t.row_nbr) + ":" + std::to_string(t.col_nbr) + ":" +
           std::string(reinterpret_cast<const char*>(t.pixels), static_cast<size_t>(t.data_length));
}

/* A constraint from calloc, as DB_stream_set_raster_constraint takes it; window: min column,
 * min row, max column, max row. */
inline VX_RASCONSTRAINT* raster_constraint(int32_t level, const std::vector<int32_t>& bands,
                                           int32_t area = 0, VXS_raster_rect window = {},
                                           int32_t interleave = 0)
{
    auto* c = static_cast<VX_RASCONSTRAINT*>(std::calloc(1, sizeof(VX_RASCONSTRAINT)));
    c->level_of_detail = level;
    c->num_bands = static_cast<int32_t>(bands.size());
    if (!bands.empty()) {
        c->band_numbers = static_cast<int32_t*>(std::calloc(bands.size(), sizeof(int32_t)));
        std::memcpy(c->band_numbers, bands.data(), bands.size() * sizeof(int32_t));
    }
    c->area_flag = area;
    c->min_column = window.minx;
    c->min_row = window.miny;
    c->max_column = window.maxx;
    c->max_row = window.maxy;
    c->interleave = interleave;
    return c;
}

} // namespace zyltest

#endif /* TESTS_SUPPORT_RASTER_TILES_H */
