/*
 * db/oracle/dbspatialtype_pack.cpp
 *    The packed form of a geometry object, as the server module's sdo_pack sends it, into a
 *    record (db_sdo_unpack) and its whole length from its first bytes (db_sdo_packed_length;
 *    see dbspatialtype_io.h).
 *
 * NOTES
 *    Layout (little-endian, no padding):
 *      OFFSET  SIZE  DESCRIPTION
 *         0     4    gtype (int32)
 *         4     4    srid (int32)
 *         8     4    null mask (uint32, DB_SDO_NULL_* bits)
 *        12    24    point x, y, z (float8; 0 where NULL)
 *        36     4    element entries n (int32)
 *        40    4n    element entries (int32)
 *     40+4n     4    ordinate count m (int32)
 *     44+4n    8m    ordinates (float8)
 *    The value is exactly 44 + 4n + 8m bytes; any other length is refused.
 *
 *    A single point may come in the compact form instead (from the server module's 1.2 on; a
 *    database keeps the module it was made with, so both forms are read). Its word at 8 holds
 *    the form's tag in the top byte (0 for the form above, 1 for this one), k in bits 16 to 23
 *    and the null mask in bits 0 to 7:
 *         0     4    gtype (int32)
 *         4     4    srid (int32)
 *         8     4    tag, k and null mask
 *        12    8k    values (float8), 1 <= k <= 4
 *    Both arrays there: one element (1, 1, 1) whose ordinates are the values, and sdo_point,
 *    when not NULL, the first of them (x, y, and z unless NULL). Both arrays NULL: sdo_point
 *    alone, its x and y the values, and its z the third one unless NULL. The record read is the
 *    one the full form of the same object gives.
 */
#include <bit>
#include <cstring>

#include "db/oracle/dbspatialtype_io.h"
#include "vx_codes.h"

namespace {

constexpr size_t header_bytes = 40;
constexpr uint32_t known_mask_bits = 0x1FFu;

/* The compact form of a single point. */
constexpr size_t compact_header_bytes = 12;
constexpr uint32_t compact_tag = 1;
constexpr uint32_t compact_max_values = 4;
constexpr uint32_t compact_known_bits = 0xFF00FFu; /* the count and the mask, no entry bit */
constexpr uint32_t arrays_null = DB_SDO_NULL_ELEM_INFO | DB_SDO_NULL_ORDINATES;
constexpr uint32_t point_fields_null = DB_SDO_NULL_POINT_X | DB_SDO_NULL_POINT_Y |
                                       DB_SDO_NULL_POINT_Z;

uint32_t le_u32(const uint8_t* p)
{
    if constexpr (std::endian::native == std::endian::little) {
        uint32_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

int32_t le_i32(const uint8_t* p)
{
    return static_cast<int32_t>(le_u32(p));
}

double le_f64(const uint8_t* p)
{
    if constexpr (std::endian::native == std::endian::little) {
        double d;
        std::memcpy(&d, p, sizeof d);
        return d;
    }
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | p[i];
    return std::bit_cast<double>(v);
}

/* The element entries n and the ordinate count m from the first available bytes of a packed
 * value; false when those bytes do not hold both or one is negative. */
bool packed_counts(const uint8_t* bytes, size_t available, int32_t* n, int32_t* m)
{
    if (bytes == nullptr || available < header_bytes)
        return false;
    *n = le_i32(bytes + header_bytes - 4);
    if (*n < 0)
        return false;
    const size_t at = header_bytes + 4 * static_cast<size_t>(*n);
    if (available < at || available - at < 4)
        return false;
    *m = le_i32(bytes + at);
    return *m >= 0;
}

size_t packed_size(int32_t n, int32_t m)
{
    return header_bytes + 4 + 4 * static_cast<size_t>(n) + 8 * static_cast<size_t>(m);
}

int32_t read_arrays(const uint8_t* bytes, size_t length, DB_SDO_GEOM* geom)
{
    int32_t n = 0, m = 0;
    if (!packed_counts(bytes, length, &n, &m) || n % 3 != 0 || length != packed_size(n, m))
        return VX_INVALID_SHAPE;
    int32_t rc = db_sdo_geometry_reserve(geom, n / 3, m);
    if (rc != VX_SUCCESS)
        return rc;
    for (int32_t t = 0; t < n / 3; ++t) {
        const uint8_t* e = bytes + header_bytes + 12 * static_cast<size_t>(t);
        geom->elements[t] = {le_i32(e), le_i32(e + 4), le_i32(e + 8)};
    }
    const uint8_t* ordinates = bytes + header_bytes + 4 * static_cast<size_t>(n) + 4;
    for (int32_t i = 0; i < m; ++i)
        geom->ordinates[i] = le_f64(ordinates + 8 * static_cast<size_t>(i));
    geom->num_elements = n / 3;
    geom->num_ordinates = m;
    return VX_SUCCESS;
}

uint32_t form_tag(uint32_t word)
{
    return word >> 24;
}

/* The count of values of a compact word, 0 when it holds bits outside the form's. */
uint32_t compact_count(uint32_t word)
{
    const uint32_t k = word >> 16 & 0xFFu;
    return (word & ~(compact_tag << 24) & ~compact_known_bits) == 0 && k >= 1 &&
                   k <= compact_max_values
               ? k
               : 0;
}

/* Whether the null mask and count k of a compact value describe a single point: one element
 * of k ordinates or sdo_point alone, sdo_point with x and y when there, and enough values for
 * it. */
bool compact_consistent(uint32_t mask, uint32_t k)
{
    const uint32_t arrays = mask & arrays_null;
    const bool point = (mask & DB_SDO_NULL_POINT) == 0;
    if (arrays != 0 && arrays != arrays_null)
        return false;
    if (!point)
        return arrays == 0 && (mask & point_fields_null) == 0;
    const uint32_t needed = (mask & DB_SDO_NULL_POINT_Z) != 0 ? 2 : 3;
    if ((mask & (DB_SDO_NULL_POINT_X | DB_SDO_NULL_POINT_Y)) != 0 || k < needed)
        return false;
    return arrays == 0 || k == needed;
}

int32_t read_compact(const uint8_t* bytes, size_t length, uint32_t word, DB_SDO_GEOM* geom)
{
    const uint32_t k = compact_count(word), mask = word & 0xFFu;
    if (k == 0 || length != compact_header_bytes + 8 * k || !compact_consistent(mask, k))
        return VX_INVALID_SHAPE;
    if ((mask & DB_SDO_NULL_GTYPE) != 0)
        return VX_INVALID_GEOMETRY_TYPE;
    double values[compact_max_values] = {};
    for (uint32_t i = 0; i < k; ++i)
        values[i] = le_f64(bytes + compact_header_bytes + 8 * i);
    if ((mask & arrays_null) == 0) {
        const int32_t rc = db_sdo_geometry_reserve(geom, 1, k);
        if (rc != VX_SUCCESS)
            return rc;
        geom->elements[0] = {1, 1, 1};
        std::memcpy(geom->ordinates, values, sizeof(double) * k);
        geom->num_elements = 1;
        geom->num_ordinates = static_cast<int32_t>(k);
    }
    if ((mask & DB_SDO_NULL_POINT) == 0) {
        geom->point_x = values[0];
        geom->point_y = values[1];
        geom->point_z = (mask & DB_SDO_NULL_POINT_Z) != 0 ? 0.0 : values[2];
    }
    geom->gtype = le_i32(bytes);
    geom->srid = (mask & DB_SDO_NULL_SRID) != 0 ? 0 : le_i32(bytes + 4);
    geom->null_mask = mask;
    return VX_SUCCESS;
}

} // namespace

int32_t db_sdo_unpack(const uint8_t* bytes, size_t length, DB_SDO_GEOM* geom)
{
    db_sdo_geometry_reset(geom);
    if (bytes != nullptr && length >= compact_header_bytes &&
        form_tag(le_u32(bytes + 8)) == compact_tag) {
        const int32_t rc = read_compact(bytes, length, le_u32(bytes + 8), geom);
        if (rc != VX_SUCCESS)
            db_sdo_geometry_reset(geom);
        return rc;
    }
    if (bytes == nullptr || length < header_bytes + 4)
        return VX_INVALID_SHAPE;
    uint32_t mask = le_u32(bytes + 8);
    if ((mask & ~known_mask_bits) != 0)
        return VX_INVALID_SHAPE;
    if ((mask & DB_SDO_NULL_GTYPE) != 0)
        return VX_INVALID_GEOMETRY_TYPE;
    if ((mask & DB_SDO_NULL_ENTRY) != 0)
        return VX_INVALID_SHAPE; /* a NULL inside an array */
    int32_t rc = read_arrays(bytes, length, geom);
    if (rc != VX_SUCCESS) {
        db_sdo_geometry_reset(geom);
        return rc;
    }
    geom->gtype = le_i32(bytes);
    geom->srid = (mask & DB_SDO_NULL_SRID) != 0 ? 0 : le_i32(bytes + 4);
    geom->null_mask = mask;
    geom->point_x = le_f64(bytes + 12);
    geom->point_y = le_f64(bytes + 20);
    geom->point_z = le_f64(bytes + 28);
    return VX_SUCCESS;
}

int64_t db_sdo_packed_length(const uint8_t* data, size_t available)
{
    if (data != nullptr && available >= compact_header_bytes &&
        form_tag(le_u32(data + 8)) == compact_tag) {
        const uint32_t k = compact_count(le_u32(data + 8));
        return k == 0 ? 0 : static_cast<int64_t>(compact_header_bytes + 8 * k);
    }
    int32_t n = 0, m = 0;
    if (!packed_counts(data, available, &n, &m))
        return 0;
    return static_cast<int64_t>(packed_size(n, m));
}
