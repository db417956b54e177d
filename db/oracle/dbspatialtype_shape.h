/*
 * db/oracle/dbspatialtype_shape.h
 *    A checked view of a binary shape (the geometry library's byte form, machine byte order)
 *    and a writer of one, for the geometry-object conversions and the arc densification.
 *
 * INTERFACE ROUTINES
 *    db_shape_view_parse - checks a binary shape and points a view at its blocks
 *    db_shape_view_of_parts - the same view over the form's parts held apart
 *    DB_SHAPE_VIEW accessors: x, y, z, m, id, part_start, part_end, curve_start
 *    DbShapeBytes        - appends int32 and double values in the machine's byte order
 *
 * NOTES
 *    The view borrows the caller's bytes. After a successful parse every accessor reads
 *    inside them: counts, part starts (0 first, strictly increasing, below the point count)
 *    and curve records (start indices strictly increasing, each arc's end point in the same
 *    part as its start) are checked. Values are read by memcpy: the form has no alignment.
 */
#ifndef DB_ORACLE_DBSPATIALTYPE_SHAPE_H
#define DB_ORACLE_DBSPATIALTYPE_SHAPE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "db/oracle/dbspatialtype_io.h"

inline int32_t db_shape_get_i32(const unsigned char* p)
{
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline double db_shape_get_f64(const unsigned char* p)
{
    double v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

/* A parsed binary shape. A point is a view of one point whose values sit inline. */
struct DB_SHAPE_VIEW {
    uint32_t type_word = 0;
    DB_SDO_FAMILY family = DB_SDO_FAMILY_UNKNOWN;
    int32_t has_z = 0, has_m = 0, has_ids = 0, has_curves = 0;
    const unsigned char* box = nullptr; /* xmin, ymin, xmax, ymax; null for a point */
    int32_t part_count = 0;
    int32_t point_count = 0;
    const unsigned char* starts = nullptr;  /* part_count int32 */
    const unsigned char* xy = nullptr;      /* point_count (x, y) */
    const unsigned char* z_range = nullptr; /* zmin, zmax (not for a point) */
    const unsigned char* z_values = nullptr;
    const unsigned char* m_range = nullptr;
    const unsigned char* m_values = nullptr;
    const unsigned char* ids = nullptr;
    int32_t curve_count = 0;
    const unsigned char* curves = nullptr; /* curve_count records of 28 bytes */
    size_t length = 0;                     /* bytes of the shape */
    const double* xy_doubles = nullptr;    /* xy as an aligned array, when it is one (parts) */

    double x(int32_t k) const { return db_shape_get_f64(xy + 16 * static_cast<size_t>(k)); }
    double y(int32_t k) const { return db_shape_get_f64(xy + 16 * static_cast<size_t>(k) + 8); }
    double z(int32_t k) const
    {
        return z_values ? db_shape_get_f64(z_values + 8 * static_cast<size_t>(k)) : 0.0;
    }
    double m(int32_t k) const
    {
        return m_values ? db_shape_get_f64(m_values + 8 * static_cast<size_t>(k)) : 0.0;
    }
    int32_t id(int32_t k) const
    {
        return ids ? db_shape_get_i32(ids + 4 * static_cast<size_t>(k)) : 0;
    }
    int32_t part_start(int32_t i) const
    {
        return db_shape_get_i32(starts + 4 * static_cast<size_t>(i));
    }
    int32_t part_end(int32_t i) const
    {
        return i + 1 < part_count ? part_start(i + 1) : point_count;
    }
    const unsigned char* curve(int32_t c) const { return curves + 28 * static_cast<size_t>(c); }
    int32_t curve_start(int32_t c) const { return db_shape_get_i32(curve(c)); }
};

/* Checks the length bytes of shape and fills view. VX_SUCCESS, VX_INVALID_GEOMETRY_TYPE
 * (a type word outside the conversion table), VX_INVALID_SHAPE (cut or inconsistent). */
int32_t db_shape_view_parse(const unsigned char* shape, size_t length, DB_SHAPE_VIEW* view);

/* Points view over the binary form's parts held apart (QmShapeToBinaryParts): type_word, num_pts
 * points (x, y pairs) with z and m where the type word carries them, num_parts part starts for a
 * line or polygon. The same checks as db_shape_view_parse; a type word with curves or point ids
 * has no such parts (VX_INVALID_SHAPE). */
int32_t db_shape_view_of_parts(uint32_t type_word, int32_t num_pts, int32_t num_parts,
                               const int32_t* part_starts, const double* xy, const double* z,
                               const double* m, DB_SHAPE_VIEW* view);

/* Appends values in the machine's byte order. */
struct DbShapeBytes {
    std::vector<unsigned char> bytes;

    void u32(uint32_t v) { append(&v, sizeof v); }
    void i32(int32_t v) { append(&v, sizeof v); }
    void f64(double v) { append(&v, sizeof v); }
    void raw(const unsigned char* p, size_t n) { bytes.insert(bytes.end(), p, p + n); }
    void f64_pair(double x, double y)
    {
        double v[2] = {x, y};
        append(v, sizeof v);
    }

  private:
    void append(const void* p, size_t n)
    {
        size_t at = bytes.size();
        bytes.resize(at + n);
        std::memcpy(bytes.data() + at, p, n);
    }
};

#endif /* DB_ORACLE_DBSPATIALTYPE_SHAPE_H */
