/*
 * tests/common/shape_fixture.h
 *    Shapes for the tests of the compressed feature, annotation and filter modules: made from
 *    system-unit points, freed with everything the system hangs on them.
 */
#ifndef TESTS_COMMON_SHAPE_FIXTURE_H
#define TESTS_COMMON_SHAPE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/anno.h"
#include "common/comp_ftr.h"
#include "geom/qmgeom.h"

namespace zyltest {

/* Frees a shape with its buffer, annotation and CAD record, then the record itself. */
struct ShapeFree {
    void operator()(FEATURE_STRUCT* s) const noexcept
    {
        VXS_comp_feature_free(s);
        QmShapeFree(s);
    }
};
using ShapePtr = std::unique_ptr<FEATURE_STRUCT, ShapeFree>;

struct AnnoFree {
    void operator()(ANNO_STRUCT* a) const noexcept { VXS_anno_free(a); }
};
using AnnoPtr = std::unique_ptr<ANNO_STRUCT, AnnoFree>;

/* A live shape of the given kind and system-unit points; z and measures when given (one per
 * point). */
inline ShapePtr make_shape(int16_t entity, const std::vector<POINT>& points, const std::vector<int32_t>& z = {},
                           const std::vector<int32_t>& measures = {}, const COORDREF* coordref = nullptr)
{
    FEATURE_STRUCT* raw = nullptr;
    EXPECT_EQ(QmShapeCreate(coordref, &raw), 0);
    ShapePtr shape(raw);
    const auto n = static_cast<int32_t>(points.size());
    EXPECT_EQ(QmsShapeAllocate(raw, n, !z.empty(), !measures.empty()), 0);
    raw->numofpts = n;
    raw->entity = entity;
    if (n > 0)
        std::memcpy(raw->points, points.data(), sizeof(POINT) * points.size());
    if (!z.empty())
        std::memcpy(raw->z, z.data(), sizeof(int32_t) * z.size());
    if (!measures.empty())
        std::memcpy(raw->measures, measures.data(), sizeof(int32_t) * measures.size());
    return shape;
}

/* An empty live shape to decode into. */
inline ShapePtr empty_shape()
{
    FEATURE_STRUCT* raw = nullptr;
    EXPECT_EQ(QmShapeCreate(nullptr, &raw), 0);
    return ShapePtr(raw);
}

inline AnnoPtr make_anno()
{
    ANNO_STRUCT* raw = nullptr;
    EXPECT_EQ(VXS_anno_create(&raw), 0);
    return AnnoPtr(raw);
}

/* A CAD record holding bytes. */
inline CAD_STRUCT* make_cad(const std::vector<uint8_t>& bytes)
{
    auto* cad = static_cast<CAD_STRUCT*>(std::calloc(1, sizeof(CAD_STRUCT)));
    std::memcpy(cad->tag, "CaD", 4);
    cad->length = static_cast<int32_t>(bytes.size());
    cad->size = cad->length;
    if (!bytes.empty()) {
        cad->data = static_cast<unsigned char*>(std::malloc(bytes.size()));
        std::memcpy(cad->data, bytes.data(), bytes.size());
    }
    return cad;
}

inline std::vector<POINT> points_of(const FEATURE_STRUCT* s)
{
    return std::vector<POINT>(s->points, s->points + s->numofpts);
}

inline std::vector<int32_t> values_of(const int32_t* values, int32_t n)
{
    return values ? std::vector<int32_t>(values, values + n) : std::vector<int32_t>{};
}

/* The bytes of the shape's compressed feature (L + 8 of them). */
inline std::vector<uint8_t> buffer_of(const FEATURE_STRUCT* s)
{
    const int32_t size = VXS_get_compressed_buffer_size(s);
    return size > 0 ? std::vector<uint8_t>(s->data, s->data + size) : std::vector<uint8_t>{};
}

/* Puts bytes into the shape's buffer as a receiver would. */
inline void load_buffer(FEATURE_STRUCT* s, const std::vector<uint8_t>& bytes)
{
    ASSERT_EQ(VXS_comp_feature_alloc_by_size(s, 0, static_cast<int32_t>(bytes.size())), 0);
    std::memcpy(s->data, bytes.data(), bytes.size());
}

/* A compressed square of side 10 system units at (x, x), as a client sends a new shape. */
inline ShapePtr compressed_square(int32_t x)
{
    auto shape =
        make_shape(QM_ENTITY_AREA, {{x, x}, {x + 10, x}, {x + 10, x + 10}, {x, x + 10}, {x, x}});
    shape->envelope = ENVELOPE{x, x, x + 10, x + 10};
    shape->area = 100.0;
    shape->len = 40.0;
    EXPECT_EQ(VXS_feature_compress(shape.get(), 0), 0);
    return shape;
}

/* The compressed feature's bytes in lower-case hex, as PostgreSQL's encode(..., 'hex') shows
 * a points column. */
inline std::string hex_of(const FEATURE_STRUCT* shape)
{
    std::string out;
    char b[3];
    for (int32_t i = 0; i < VXS_get_compressed_buffer_size(shape); ++i) {
        std::snprintf(b, sizeof b, "%02x", shape->data[i]);
        out += b;
    }
    return out;
}

}  // namespace zyltest

inline bool operator==(const POINT& a, const POINT& b)
{
    return a.x == b.x && a.y == b.y;
}

inline std::ostream& operator<<(std::ostream& os, const POINT& p)
{
    return os << '(' << p.x << ", " << p.y << ')';
}

#endif /* TESTS_COMMON_SHAPE_FIXTURE_H */
