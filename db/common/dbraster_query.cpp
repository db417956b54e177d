/*
 * db/common/dbraster_query.cpp
 *    The tile query's text, the largest block of a raster column and a stored block's bytes,
 *    for both database libraries.
 *
 * INTERFACE ROUTINES
 *    See dbraster_query.h.
 */
#include "db/common/dbraster_query.h"

#include <cstdlib>
#include <cstring>

#include "common/comp_pixels.h"
#include "vx_codes.h"

namespace {

// Adds nothing without a band list, so the query then returns every band of the raster. Bands 1
// and 3 give "AND (sequence_nbr IN (1, 3)) "; the trailing space separates it from the next
// condition.
void append_band_test(std::string* sql, const VX_RASCONSTRAINT* c)
{
    if (c == nullptr || c->num_bands <= 0 || c->band_numbers == nullptr)
        return;
    if (c->num_bands == 1) {
        *sql += "AND sequence_nbr = " + std::to_string(c->band_numbers[0]) + " ";
        return;
    }
    *sql += "AND (sequence_nbr IN (";
    for (int32_t i = 0; i < c->num_bands; ++i)
        *sql += (i > 0 ? ", " : "") + std::to_string(c->band_numbers[i]);
    *sql += ")) ";
}

// Both ends are inclusive. Rows 2 to 5 give "row_nbr >= 2 AND row_nbr <= 5"; equal ends become a
// plain equality.
void append_range(std::string* sql, const char* column, int32_t first, int32_t last)
{
    if (first == last)
        *sql += std::string(column) + " = " + std::to_string(first);
    else
        *sql += std::string(column) + " >= " + std::to_string(first) + " AND " + column +
                " <= " + std::to_string(last);
}

} // namespace

std::string db_raster_tile_query_text(const char* bands, const char* blocks,
                                      const VX_RASCONSTRAINT* constraint, const char* raster_param,
                                      const char* level_param, const char* extra_columns)
{
    std::string sql = "SELECT blk.rasterband_id, rrd_factor, row_nbr, col_nbr, band_types, "
                      "block_width*block_height, block_data";
    // Follows block_data directly, so a non-empty value must begin with its own comma, and a
    // caller with no extra columns passes an empty string, not null. Table names and parameter
    // markers are likewise pasted in as SQL text.
    sql += std::string(extra_columns) + " ";
    sql += std::string("FROM ") + bands + " bnd, " + blocks + " blk ";
    sql += std::string("WHERE blk.rasterband_id = bnd.rasterband_id AND raster_id = ") +
           raster_param + " ";
    append_band_test(&sql, constraint);
    sql += std::string("AND rrd_factor = ") + level_param + " ";
    if (constraint != nullptr && constraint->area_flag != 0) {
        sql += " AND (";
        append_range(&sql, "row_nbr", constraint->min_row, constraint->max_row);
        sql += " AND ";
        append_range(&sql, "col_nbr", constraint->min_column, constraint->max_column);
        sql += ")";
    }
    // Rows arrive either band by band, or tile by tile with the bands of one position together. A
    // null constraint gives the second order.
    sql += constraint != nullptr && constraint->interleave != 0
               ? " ORDER BY sequence_nbr, row_nbr, col_nbr"
               : " ORDER BY row_nbr, col_nbr, sequence_nbr";
    return sql;
}

int db_raster_block_size(int32_t width, int32_t height, int32_t band_types, int32_t overhead,
                         int32_t* bytes)
{
    if (width <= 0 || height <= 0 || band_types < 0 || overhead < 0)
        return VX_INVALID_PARAM_VALUE;
    const int64_t pixels = static_cast<int64_t>(width) * height;
    const int64_t depth = zyl_raster::pixel_depth(band_types); /* bits a pixel */
    // Length word, pixel bits rounded up to whole bytes, then one further bit a pixel, also
    // rounded up. 128 x 128 at 8 bits: 4 + 16384 + 2048 = 18436.
    const int64_t n = 4 + (pixels * depth + 7) / 8 + (pixels + 7) / 8;
    // The overhead only tightens the limit, leaving room for what the caller adds; it is not part
    // of the returned size.
    if (n > INT32_MAX - overhead)
        return VX_INVALID_PARAM_VALUE;
    *bytes = static_cast<int32_t>(n);
    return 0;
}

// Returns a pointer into the block, not a copy, so it is valid only as long as the block is. The
// outputs are set only on success.
int db_raster_block_payload(const unsigned char* block, size_t stored, const unsigned char** data,
                            int32_t* length)
{
    if (block == nullptr || stored < 4)
        return VX_OPERATION_FAILED;
    const uint32_t word = static_cast<uint32_t>(block[0]) | static_cast<uint32_t>(block[1]) << 8 |
                          static_cast<uint32_t>(block[2]) << 16 |
                          static_cast<uint32_t>(block[3]) << 24;
    // The earlier size test keeps stored - 4 from wrapping. The word counts the bytes after
    // itself, so 18432 needs at least 18436 stored; extra bytes at the end are accepted and
    // ignored.
    if (word > stored - 4 || word > static_cast<uint32_t>(INT32_MAX))
        return VX_OPERATION_FAILED;
    *data = block + 4;
    *length = static_cast<int32_t>(word);
    return 0;
}

// Writes the word that db_raster_block_payload reads, so length must exclude these 4 bytes: 18432
// is stored as 00 48 00 00.
void db_raster_block_set_length(unsigned char* block, int32_t length)
{
    for (int32_t k = 0; k < 4; ++k) /* least significant byte first */
        block[k] = static_cast<unsigned char>((static_cast<uint32_t>(length) >> (8 * k)) & 0xff);
}

int db_raster_band_list(const std::vector<VX_RASBANDINFO>& read, VX_RASBANDINFO** bands,
                        int32_t* count)
{
    *bands = nullptr;
    *count = 0;
    // No bands is a success with a null list and a zero count, so callers must not take null for a
    // failure.
    if (read.empty())
        return 0;
    // Allocated with calloc and handed to the caller, who must release it with free, not delete.
    auto* list = static_cast<VX_RASBANDINFO*>(std::calloc(read.size(), sizeof(VX_RASBANDINFO)));
    if (list == nullptr)
        return VX_OUT_OF_SVMEM;
    std::memcpy(list, read.data(), read.size() * sizeof(VX_RASBANDINFO));
    *bands = list;
    *count = static_cast<int32_t>(read.size());
    return 0;
}
