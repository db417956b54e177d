/*
 * tests/db/oracle/sdo_shape_bytes.h
 *    Binary shapes and geometry object records written out by hand for the conversion tests:
 *    every byte is spelled here, independent of the code under test.
 */
#ifndef TESTS_DB_ORACLE_SDO_SHAPE_BYTES_H
#define TESTS_DB_ORACLE_SDO_SHAPE_BYTES_H

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "db/oracle/dbspatialtype_io.h"

namespace sdotest {

struct Bytes {
    std::vector<unsigned char> b;
    Bytes& i32(int32_t v) { return put(&v, 4); }
    Bytes& u32(uint32_t v) { return put(&v, 4); }
    Bytes& f64(double v) { return put(&v, 8); }
    Bytes& f64s(const std::vector<double>& v)
    {
        for (double d : v)
            f64(d);
        return *this;
    }
    Bytes& put(const void* p, size_t n)
    {
        const auto* c = static_cast<const unsigned char*>(p);
        b.insert(b.end(), c, c + n);
        return *this;
    }
};

struct Curve {
    int32_t start;
    double cx, cy;
    int32_t bits;
};

/* A line or polygon binary shape; xy is x, y pairs; z, m, ids empty when absent. */
inline std::vector<unsigned char>
path_shape(uint32_t type, const std::vector<int32_t>& starts, const std::vector<double>& xy,
           const std::vector<double>& z = {}, const std::vector<double>& m = {},
           const std::vector<int32_t>& ids = {}, const std::vector<Curve>& curves = {})
{
    size_t n = xy.size() / 2;
    double box[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < n; ++i) {
        double x = xy[2 * i], y = xy[2 * i + 1];
        box[0] = i == 0 ? x : std::min(box[0], x);
        box[1] = i == 0 ? y : std::min(box[1], y);
        box[2] = i == 0 ? x : std::max(box[2], x);
        box[3] = i == 0 ? y : std::max(box[3], y);
    }
    Bytes w;
    w.u32(type).f64(box[0]).f64(box[1]).f64(box[2]).f64(box[3]);
    w.i32(static_cast<int32_t>(starts.size())).i32(static_cast<int32_t>(n));
    for (int32_t s : starts)
        w.i32(s);
    w.f64s(xy);
    auto block = [&](const std::vector<double>& v) {
        if (v.empty())
            return;
        w.f64(*std::min_element(v.begin(), v.end()))
            .f64(*std::max_element(v.begin(), v.end()))
            .f64s(v);
    };
    block(z);
    block(m);
    for (int32_t id : ids)
        w.i32(id);
    if (!curves.empty()) {
        w.i32(static_cast<int32_t>(curves.size()));
        for (const Curve& c : curves)
            w.i32(c.start).i32(1).f64(c.cx).f64(c.cy).i32(c.bits);
    }
    return w.b;
}

/* A record with the given gtype, triplets and ordinates, owning its arrays. */
struct Record {
    DB_SDO_GEOM* g = db_sdo_geometry_new();
    Record(int32_t gtype, const std::vector<DB_SDO_ELEMENT>& elements,
           const std::vector<double>& ordinates, int32_t layer_3d = 0, int32_t layer_measured = 0)
    {
        db_sdo_geometry_reserve(g, static_cast<int64_t>(elements.size()),
                                static_cast<int64_t>(ordinates.size()));
        g->gtype = gtype;
        g->has_z = layer_3d;
        g->has_measures = layer_measured;
        g->num_elements = static_cast<int32_t>(elements.size());
        g->num_ordinates = static_cast<int32_t>(ordinates.size());
        if (!elements.empty())
            std::memcpy(g->elements, elements.data(), elements.size() * sizeof(DB_SDO_ELEMENT));
        if (!ordinates.empty())
            std::memcpy(g->ordinates, ordinates.data(), ordinates.size() * sizeof(double));
        if (ordinates.empty() && elements.empty())
            g->null_mask = DB_SDO_NULL_ELEM_INFO | DB_SDO_NULL_ORDINATES;
        if (gtype % 1000 != 1 || ordinates.empty())
            g->null_mask |= DB_SDO_NULL_POINT;
    }
    ~Record() { db_sdo_geometry_free(g); }
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
};

/* The binary shape of a record, or the code; a malloc buffer reused across calls. */
struct ShapeOut {
    unsigned char* buffer = nullptr;
    size_t capacity = 0, length = 0;
    int32_t type = 0;
    ~ShapeOut() { std::free(buffer); }
    int32_t read(const DB_SDO_GEOM* g)
    {
        return db_sdo_geometry_to_shape_parts(g, &capacity, &buffer, &length, &type);
    }
    std::vector<unsigned char> bytes() const { return {buffer, buffer + length}; }
};

/* A record owned for the length of a test. */
struct Geom {
    DB_SDO_GEOM* g = db_sdo_geometry_new();
    Geom() = default;
    ~Geom() { db_sdo_geometry_free(g); }
    Geom(const Geom&) = delete;
    Geom& operator=(const Geom&) = delete;
};

/* Whether two records hold the same object bit for bit: gtype, srid, null mask, the point's
 * fields, the triplets and the ordinates. */
inline bool same_record(const DB_SDO_GEOM* a, const DB_SDO_GEOM* b)
{
    const auto same = [](const void* x, const void* y, size_t n) {
        return n == 0 || std::memcmp(x, y, n) == 0;
    };
    const double pa[4] = {a->point_x, a->point_y, a->point_z, a->point_m};
    const double pb[4] = {b->point_x, b->point_y, b->point_z, b->point_m};
    return a->gtype == b->gtype && a->srid == b->srid && a->null_mask == b->null_mask &&
           same(pa, pb, sizeof pa) && a->num_elements == b->num_elements &&
           a->num_ordinates == b->num_ordinates &&
           same(a->elements, b->elements, sizeof(DB_SDO_ELEMENT) * a->num_elements) &&
           same(a->ordinates, b->ordinates, sizeof(double) * a->num_ordinates);
}

} // namespace sdotest

#endif /* TESTS_DB_ORACLE_SDO_SHAPE_BYTES_H */
