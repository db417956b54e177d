/*
 * tests/geom/geom_fixture.h
 *    Small helpers for the geometry tests: shapes built from system-unit coordinates (units 1,
 *    origin 0, so coordinate and system units are the same numbers).
 */
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "geom/qmgeom.h"

namespace geomtest {

struct Shape {
    FEATURE_STRUCT* p = nullptr;
    // origin: false x and y of the shape's reference (units 1)
    explicit Shape(double origin = 0.0)
    {
        COORDREF* c = nullptr;
        EXPECT_EQ(QmCoordRefCreate(&c), 0);
        EXPECT_EQ(QmCoordRefSetXY(c, origin, origin, 1.0), 0);
        EXPECT_EQ(QmShapeCreate(c, &p), 0);
        QmCoordRefFree(c);
    }
    ~Shape() { QmShapeFree(p); }
    Shape(const Shape&) = delete;
    Shape& operator=(const Shape&) = delete;
};

// A shape on a reference of `units` a coordinate from `origin` in x and y, with z values and
// measures of their own origins and units, so that values have decimals.
struct ScaledShape {
    FEATURE_STRUCT* p = nullptr;
    ScaledShape(double origin, double units, double z_origin, double z_units, double m_origin, double m_units)
    {
        COORDREF* c = nullptr;
        EXPECT_EQ(QmCoordRefCreate(&c), 0);
        EXPECT_EQ(QmCoordRefSetXY(c, origin, origin, units), 0);
        EXPECT_EQ(QmCoordRefSetZ(c, z_origin, z_units), 0);
        EXPECT_EQ(QmCoordRefSetM(c, m_origin, m_units), 0);
        EXPECT_EQ(QmShapeCreate(c, &p), 0);
        QmCoordRefFree(c);
    }
    ~ScaledShape() { QmShapeFree(p); }
    ScaledShape(const ScaledShape&) = delete;
    ScaledShape& operator=(const ScaledShape&) = delete;
};

using Pts = std::vector<VX_POINT>;
using Offsets = std::vector<int32_t>;

inline int32_t point(Shape& s, Pts pts)
{
    return QmShapeGeneratePoint(static_cast<int32_t>(pts.size()), pts.data(), nullptr, nullptr, s.p);
}

inline int32_t line(Shape& s, Pts pts, Offsets parts = {}, bool simple = false)
{
    auto n = static_cast<int32_t>(pts.size());
    auto np = static_cast<int32_t>(parts.size());
    const int32_t* o = parts.empty() ? nullptr : parts.data();
    return simple ? QmShapeGenerateSimpleLine(n, np, o, pts.data(), nullptr, nullptr, s.p)
                  : QmShapeGenerateLine(n, np, o, pts.data(), nullptr, nullptr, s.p);
}

inline int32_t polygon(Shape& s, Pts pts, Offsets parts = {})
{
    auto np = static_cast<int32_t>(parts.size());
    return QmShapeGeneratePolygon(static_cast<int32_t>(pts.size()), np, parts.empty() ? nullptr : parts.data(),
                                  pts.data(), nullptr, nullptr, s.p);
}

inline Pts box(double x0, double y0, double x1, double y1)
{
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
}

// A shape with z values and measures (one per point).
inline int32_t line_zm(Shape& s, Pts pts, std::vector<double> z, std::vector<double> m, Offsets parts = {})
{
    auto np = static_cast<int32_t>(parts.size());
    return QmShapeGenerateLine(static_cast<int32_t>(pts.size()), np, parts.empty() ? nullptr : parts.data(), pts.data(),
                               z.empty() ? nullptr : z.data(), m.empty() ? nullptr : m.data(), s.p);
}

// The shape's system-unit points, as stored.
inline std::vector<std::pair<int32_t, int32_t>> stored(const FEATURE_STRUCT* s)
{
    std::vector<std::pair<int32_t, int32_t>> out;
    for (int32_t i = 0; i < s->numofpts; ++i) out.emplace_back(s->points[i].x, s->points[i].y);
    return out;
}

// Two shapes hold the same geometry record: entity, points, z values and measures.
inline void expect_same_shape(const FEATURE_STRUCT* a, const FEATURE_STRUCT* b)
{
    EXPECT_EQ(a->entity, b->entity);
    ASSERT_EQ(a->numofpts, b->numofpts);
    EXPECT_EQ(stored(a), stored(b));
    ASSERT_EQ(a->z == nullptr, b->z == nullptr);
    ASSERT_EQ(a->measures == nullptr, b->measures == nullptr);
    for (int32_t i = 0; i < a->numofpts; ++i) {
        if (a->z != nullptr) {
            EXPECT_EQ(a->z[i], b->z[i]) << i;
        }
        if (a->measures != nullptr) {
            EXPECT_EQ(a->measures[i], b->measures[i]) << i;
        }
    }
}

// Writes raw system-unit points and an entity word straight into the record, as the system's
// decoders do, bypassing the builders.
inline void raw(Shape& s, int16_t entity, std::initializer_list<POINT> pts)
{
    ASSERT_EQ(QmsShapeAllocate(s.p, static_cast<int32_t>(pts.size()), 0, 0), 0);
    int32_t i = 0;
    for (const POINT& p : pts) s.p->points[i++] = p;
    s.p->numofpts = i;
    s.p->entity = entity;
}

}  // namespace geomtest
