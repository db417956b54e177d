/*
 * geom/qm_measure.cpp
 *    Area, length and envelope of a shape, into the record or for one part.
 *
 * INTERFACE ROUTINES
 *    QmsShapeArea, QmsShapeLength, QmsNvelop, QmShapeGetArea, QmShapeGetLength
 *
 * NOTES
 *    Computed on the system-unit points (areas exactly in 128-bit integers, lengths as sums of
 *    segment lengths in double) and scaled to coordinate units by the xy units: area / units^2,
 *    length / units. The length of an area is its perimeter (every ring). The Qms functions work on
 *    any record with points, so that the system can measure records it filled itself.
 */
#include <cmath>

#include "geom/qm_internal.h"

using namespace qm;

namespace {

double layout_area(const FEATURE_STRUCT* s, const Layout& layout)
{
    if (QM_ENTITY_KIND(s->entity) != QM_ENTITY_AREA) return 0.0;
    __int128 twice = 0;
    for (const Part& part : layout)
        for (const Span& r : part.rings) twice += ring_area2(s->points, r);
    double u = xy_units(s);
    return static_cast<double>(twice) / 2.0 / (u * u);
}

double layout_length(const FEATURE_STRUCT* s, const Layout& layout)
{
    int kind = QM_ENTITY_KIND(s->entity);
    if (kind == QM_ENTITY_POINT || kind == QM_ENTITY_NIL) return 0.0;
    double sum = 0.0;
    for (const Part& part : layout) {
        for (const Span& r : part.rings) {
            for (int32_t i = r.first; i + 1 < r.first + r.count; ++i) {
                double dx = static_cast<double>(s->points[i + 1].x) - s->points[i].x;
                double dy = static_cast<double>(s->points[i + 1].y) - s->points[i].y;
                sum += std::sqrt(dx * dx + dy * dy);
            }
        }
    }
    return sum / xy_units(s);
}

int32_t record_layout(const FEATURE_STRUCT* s, Layout& layout)
{
    if (s == nullptr) return QM_E_NULL_POINTER;
    int32_t rc = shape_layout(s, layout);
    if (rc == QM_E_ENTITY_TYPE || rc == QM_E_INVALID_SHAPE) return rc;
    return rc == QM_SUCCESS ? rc : QM_E_INVALID_SHAPE;
}

void minmax(const int32_t* v, int32_t n, int32_t& lo, int32_t& hi)
{
    lo = hi = n > 0 ? v[0] : 0;
    for (int32_t i = 1; i < n; ++i) {
        if (v[i] < lo) lo = v[i];
        if (v[i] > hi) hi = v[i];
    }
}

int32_t part_measure(const FEATURE_STRUCT* shape, int32_t part_num, double* out, bool area)
{
    int32_t rc = check_reader(shape, out);
    if (rc != QM_SUCCESS) return rc;
    return guarded([&] {
        Layout all, sel;
        int32_t r = record_layout(shape, all);
        if (r == QM_SUCCESS) r = select_parts(all, part_num, sel);
        if (r != QM_SUCCESS) return r;
        *out = area ? layout_area(shape, sel) : layout_length(shape, sel);
        return QM_SUCCESS;
    });
}

}  // namespace

extern "C" {

QMGEOM81_API int32_t QmsShapeArea(FEATURE_STRUCT* shape)
{
    return guarded([&] {
        Layout layout;
        int32_t rc = record_layout(shape, layout);
        if (rc != QM_SUCCESS) return rc;
        shape->area = layout_area(shape, layout);
        return QM_SUCCESS;
    });
}

QMGEOM81_API int32_t QmsShapeLength(FEATURE_STRUCT* shape)
{
    return guarded([&] {
        Layout layout;
        int32_t rc = record_layout(shape, layout);
        if (rc != QM_SUCCESS) return rc;
        shape->len = layout_length(shape, layout);
        return QM_SUCCESS;
    });
}

QMGEOM81_API int32_t QmsNvelop(FEATURE_STRUCT* shape)
{
    if (shape == nullptr) return QM_E_NULL_POINTER;
    int32_t n = shape->numofpts;
    if (n < 0 || (n > 0 && shape->points == nullptr)) return QM_E_INVALID_SHAPE;
    if (n == 0) {
        shape->envelope = ENVELOPE{0, 0, 0, 0};
        shape->eminz = shape->emaxz = shape->min_measure = shape->max_measure = 0;
        return QM_SUCCESS;
    }
    // separators repeat a point of the shape, so every point counts
    ENVELOPE e{shape->points[0].x, shape->points[0].y, shape->points[0].x, shape->points[0].y};
    for (int32_t i = 1; i < n; ++i) {
        const POINT& p = shape->points[i];
        if (p.x < e.minx) e.minx = p.x;
        if (p.y < e.miny) e.miny = p.y;
        if (p.x > e.maxx) e.maxx = p.x;
        if (p.y > e.maxy) e.maxy = p.y;
    }
    shape->envelope = e;
    if (shape->z != nullptr) minmax(shape->z, n, shape->eminz, shape->emaxz);
    if (shape->measures != nullptr) minmax(shape->measures, n, shape->min_measure, shape->max_measure);
    return QM_SUCCESS;
}

QMGEOM81_API int32_t QmShapeGetArea(const FEATURE_STRUCT* shape, int32_t part_num, double* area)
{
    return part_measure(shape, part_num, area, true);
}

QMGEOM81_API int32_t QmShapeGetLength(const FEATURE_STRUCT* shape, int32_t part_num, double* length)
{
    return part_measure(shape, part_num, length, false);
}

}  // extern "C"
