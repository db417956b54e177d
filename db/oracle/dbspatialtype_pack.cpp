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
 */
#include <bit>
#include <cstring>

#include "db/oracle/dbspatialtype_io.h"
#include "vx_codes.h"

namespace {

constexpr size_t header_bytes = 40;
constexpr uint32_t known_mask_bits = 0x1FFu;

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

} // namespace

int32_t db_sdo_unpack(const uint8_t* bytes, size_t length, DB_SDO_GEOM* geom)
{
    db_sdo_geometry_reset(geom);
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
    int32_t n = 0, m = 0;
    if (!packed_counts(data, available, &n, &m))
        return 0;
    return static_cast<int64_t>(packed_size(n, m));
}
