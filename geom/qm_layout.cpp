/*
 * geom/qm_layout.cpp
 *    Parts and rings of a shape's point array, and the readers that hand them out in coordinate
 *    units.
 *
 * INTERFACE ROUTINES
 *    QmShapeGetNumParts, QmShapeGetNumSubparts, QmShapeGetNumPoints, QmShapeGetAllPoints,
 *    QmShapeGetPoints, QmShapeGetExtent, QmShapeGetZRange, QmShapeGetMRange
 *
 * NOTES
 *    qm::shape_layout reads the delimiters of geom/qmgeom.h NOTES: a repeated point ends a line
 *    part, a ring ends at the first return to its start, and a counterclockwise ring starts a
 *    new area part. Offsets handed out count points without separators.
 */
#include <algorithm>
#include <cstring>

#include "geom/qm_internal.h"

namespace qm {

// Shoelace sum over the ring's segments: twice the signed area, positive for counterclockwise. The
// square (0,0) (2,0) (2,2) (0,2) (0,0) adds 0 + 4 + 4 + 0 = 8, twice its area of 4. The span must
// include the closing point, because no segment is added from the last point back to the first.
__int128 ring_area2(const POINT* pts, const Span& ring)
{
    // One product of two int32 values can take 62 bits or more, so a long ring could overflow a
    // 64-bit sum. In 128 bits the result is exact, and area_layout can rely on its sign and on the
    // test for zero.
    __int128 sum = 0;
    for (int32_t i = ring.first; i + 1 < ring.first + ring.count; ++i) {
        sum += static_cast<__int128>(pts[i].x) * pts[i + 1].y - static_cast<__int128>(pts[i + 1].x) * pts[i].y;
    }
    return sum;
}

namespace {

// Each point is a part of its own with one span, so part number k is simply the k-th point.
int32_t point_layout(const FEATURE_STRUCT* s, Layout& layout)
{
    for (int32_t i = 0; i < s->numofpts; ++i) layout.push_back(Part{{Span{i, 1}}});
    return QM_SUCCESS;
}

// Points A B B C D give the parts {0, 2} and {3, 2}: the second B is the separator and belongs to
// neither. The spans therefore leave gaps in the point array, and readers must walk the spans
// rather than the array.
int32_t line_layout(const FEATURE_STRUCT* s, Layout& layout)
{
    const POINT* p = s->points;
    int32_t n = s->numofpts;
    int32_t start = 0;
    for (int32_t i = 1; i < n; ++i) {
        if (i > start && same_point(p[i], p[i - 1])) {
            if (i == n - 1) return QM_E_SEPARATOR;  // a separator cannot end the shape
            layout.push_back(Part{{Span{start, i - start}}});
            start = i + 1;
            ++i;  // the point after the separator starts the part, never a separator itself
        }
    }
    // The last part has no separator after it, so it is added once the loop has run out of points.
    layout.push_back(Part{{Span{start, n - start}}});
    // Part lengths are checked only when all are known. A B B C splits into two points and one
    // point, and the single C makes the whole shape fail.
    for (const Part& part : layout) {
        if (part.rings[0].count < 2) return QM_E_TOO_FEW_POINTS;
    }
    return QM_SUCCESS;
}

// Consumes the array ring by ring with no separators between them: the point after a closing point
// starts the next ring. Holes attach to the shell read last, so the order of the rings carries
// meaning.
int32_t area_layout(const FEATURE_STRUCT* s, Layout& layout)
{
    const POINT* p = s->points;
    int32_t n = s->numofpts;
    int32_t start = 0;
    while (start < n) {
        int32_t end = -1;
        // The smallest closed ring has four points, as in A B C A, so the search for the return to
        // the start begins three points on. For that ring end is 3, the span is {0, 4} and the
        // next ring starts at 4.
        for (int32_t j = start + 3; j < n; ++j) {
            if (same_point(p[j], p[start])) {
                end = j;
                break;
            }
        }
        // With fewer than four points left no ring could close, which is reported as too few
        // points. Otherwise there were enough points but none returned to the start.
        if (end < 0) return n - start < 4 ? QM_E_TOO_FEW_POINTS : QM_E_NOT_CLOSED;
        Span ring{start, end - start + 1};
        __int128 a2 = ring_area2(p, ring);
        // A ring without area has no direction, so it could be classed neither as a shell nor as a
        // hole.
        if (a2 == 0) return QM_E_NO_AREA;
        if (a2 > 0) {
            layout.push_back(Part{{ring}});
        } else {
            if (layout.empty()) return QM_E_HOLE_OUTSIDE;  // a hole before any shell
            layout.back().rings.push_back(ring);
        }
        start = end + 1;
    }
    return QM_SUCCESS;
}

}  // namespace

// Splits the points into parts and rings by entity kind. The layout is cleared first, but a
// failure can leave parts already found in it, so callers must look at the return code before
// using it.
int32_t shape_layout(const FEATURE_STRUCT* s, Layout& layout)
{
    layout.clear();
    if (s->numofpts < 0 || (s->numofpts > 0 && s->points == nullptr)) return QM_E_INVALID_SHAPE;
    // The capacity is compared only when allocated is positive; a record with allocated at 0
    // passes with any number of points.
    if (s->numofpts > 0 && s->allocated > 0 && s->numofpts > s->allocated) return QM_E_INVALID_SHAPE;
    int32_t kind = QM_ENTITY_KIND(s->entity);
    // No points means an empty layout and success whatever the kind says, so callers must be ready
    // for a layout without parts.
    if (kind == QM_ENTITY_NIL || s->numofpts == 0) return QM_SUCCESS;
    switch (kind) {
    case QM_ENTITY_POINT:
        return point_layout(s, layout);
    case QM_ENTITY_LINE:
    case QM_ENTITY_SIMPLE_LINE:
        return line_layout(s, layout);
    case QM_ENTITY_AREA:
        return area_layout(s, layout);
    default:
        return QM_E_ENTITY_TYPE;
    }
}

// Part numbers count from 1, and 0 stands for the whole layout. On an empty layout 0 succeeds with
// nothing selected, while 1 is already out of range.
int32_t select_parts(const Layout& layout, int32_t part_num, Layout& out)
{
    if (part_num == 0) {
        out = layout;
        return QM_SUCCESS;
    }
    if (part_num < 0 || static_cast<size_t>(part_num) > layout.size()) return QM_E_PART_NUMBER;
    out.assign(1, layout[static_cast<size_t>(part_num - 1)]);
    return QM_SUCCESS;
}

// The handle is tested before the output pointer, so a call with both wrong reports the handle.
int32_t check_reader(const FEATURE_STRUCT* s, const void* out)
{
    if (!shape_live(s)) return QM_E_SHAPE_HANDLE;
    if (out == nullptr) return QM_E_NULL_POINTER;
    return QM_SUCCESS;
}

}  // namespace qm

using namespace qm;

namespace {

// Counts closing points of rings but not line separators, which matches what emit_points writes.
int32_t count_points(const Layout& layout)
{
    int32_t n = 0;
    for (const Part& part : layout)
        for (const Span& r : part.rings) n += r.count;
    return n;
}

// Only areas are ever reversed, and only for QM_ROTATION_RIGHT_HAND; any other rotation value
// keeps the stored order.
bool reversed_ring(const FEATURE_STRUCT* s, const Span& ring, int32_t rotation)
{
    if (QM_ENTITY_KIND(s->entity) != QM_ENTITY_AREA || rotation != QM_ROTATION_RIGHT_HAND) return false;
    (void)ring;  // stored shells are counterclockwise and holes clockwise: right hand flips both
    return true;
}

// Writes the points of `layout` from position `pos` on, in coordinate units.
void emit_points(const FEATURE_STRUCT* s, const Layout& layout, int32_t rotation, int32_t* part_offsets,
                 int32_t* subpart_offsets, VX_POINT* points, double* z, double* measures)
{
    const COORDREF* c = s->coordref;
    // A stored value becomes value / units + origin: x 1500 with 100 units and a falsex of 10
    // comes out as 25. Without a coordinate reference the origins are 0 and z and measures pass
    // through unscaled.
    double u = xy_units(s);
    double fx = c ? c->falsex : 0, fy = c ? c->falsey : 0;
    double zu = c ? c->zunits : 1, fz = c ? c->falsez : 0;
    double mu = c ? c->munits : 1, fm = c ? c->falsem : 0;
    int32_t pos = 0, ring_no = 0;
    for (size_t pi = 0; pi < layout.size(); ++pi) {
        // Offsets index the output arrays, not the stored points. A part with rings of 5 and 4
        // points followed by a second part gives part offsets 0 and 9, and ring offsets 0, 5 and
        // 9.
        if (part_offsets != nullptr) part_offsets[pi] = pos;
        for (const Span& r : layout[pi].rings) {
            if (subpart_offsets != nullptr) subpart_offsets[ring_no] = pos;
            // Runs on across parts, so the ring offsets form one flat list for the whole layout.
            ++ring_no;
            bool rev = reversed_ring(s, r, rotation);
            for (int32_t k = 0; k < r.count; ++k, ++pos) {
                // A ring at first 4 with count 4 is read as 7, 6, 5, 4. It stays closed, since its
                // first and last points are equal. The z and measure use the same index and so
                // stay with their point.
                int32_t i = rev ? r.first + r.count - 1 - k : r.first + k;
                points[pos] = VX_POINT{s->points[i].x / u + fx, s->points[i].y / u + fy};
                // When the shape has no z values the caller's array is left untouched, not filled
                // with zeros; measures behave the same way.
                if (z != nullptr && s->z != nullptr) z[pos] = s->z[i] / zu + fz;
                if (measures != nullptr && s->measures != nullptr) measures[pos] = s->measures[i] / mu + fm;
            }
        }
    }
}

// Any layout failure, an unknown entity type included, reaches the caller as QM_E_INVALID_SHAPE. A
// bad part number keeps its own code from select_parts.
int32_t reader_layout(const FEATURE_STRUCT* s, int32_t part_num, Layout& out)
{
    Layout all;
    int32_t rc = shape_layout(s, all);
    if (rc != QM_SUCCESS) return rc == QM_E_INVALID_SHAPE ? rc : QM_E_INVALID_SHAPE;
    return select_parts(all, part_num, out);
}

// Minimum and maximum of one int32 array over the points of `layout`; false when empty.
bool array_range(const int32_t* values, const Layout& layout, int32_t& lo, int32_t& hi)
{
    bool any = false;
    for (const Part& part : layout) {
        for (const Span& r : part.rings) {
            for (int32_t i = r.first; i < r.first + r.count; ++i) {
                if (!any || values[i] < lo) lo = values[i];
                if (!any || values[i] > hi) hi = values[i];
                any = true;
            }
        }
    }
    return any;
}

// Finds the range on the stored integers and scales just the two results. The outputs are written
// only on success.
int32_t value_range(const FEATURE_STRUCT* s, int32_t part_num, const int32_t* values, double origin,
                    double units, double* lo_out, double* hi_out)
{
    int32_t rc = check_reader(s, lo_out);
    if (rc == QM_SUCCESS && hi_out == nullptr) rc = QM_E_NULL_POINTER;
    if (rc != QM_SUCCESS) return rc;
    // Tested before the layout is read, so a shape without these values reports QM_E_INVALID_VALUE
    // even when the part number is wrong too.
    if (values == nullptr) return QM_E_INVALID_VALUE;
    Layout layout;
    rc = reader_layout(s, part_num, layout);
    if (rc != QM_SUCCESS) return rc;
    // For an empty layout array_range leaves both at 0, so both results equal the origin.
    int32_t lo = 0, hi = 0;
    array_range(values, layout, lo, hi);
    *lo_out = lo / units + origin;
    *hi_out = hi / units + origin;
    return QM_SUCCESS;
}

}  // namespace

extern "C" {

// Points and lines have one ring per part, so both counts agree for them; they differ only for
// areas with holes.
QMGEOM81_API int32_t QmShapeGetNumParts(const FEATURE_STRUCT* shape, int32_t* num_parts, int32_t* num_subparts)
{
    int32_t rc = check_reader(shape, num_parts);
    if (rc == QM_SUCCESS && num_subparts == nullptr) rc = QM_E_NULL_POINTER;
    if (rc != QM_SUCCESS) return rc;
    return guarded([&] {
        Layout layout;
        int32_t r = reader_layout(shape, 0, layout);
        if (r != QM_SUCCESS) return r;
        int32_t rings = 0;
        for (const Part& p : layout) rings += static_cast<int32_t>(p.rings.size());
        *num_parts = static_cast<int32_t>(layout.size());
        *num_subparts = rings;
        return QM_SUCCESS;
    });
}

// Part 0 counts the rings of all parts together.
QMGEOM81_API int32_t QmShapeGetNumSubparts(const FEATURE_STRUCT* shape, int32_t part_num, int32_t* num_subparts)
{
    int32_t rc = check_reader(shape, num_subparts);
    if (rc != QM_SUCCESS) return rc;
    return guarded([&] {
        Layout layout;
        int32_t r = reader_layout(shape, part_num, layout);
        if (r != QM_SUCCESS) return r;
        int32_t rings = 0;
        for (const Part& p : layout) rings += static_cast<int32_t>(p.rings.size());
        *num_subparts = rings;
        return QM_SUCCESS;
    });
}

QMGEOM81_API int32_t QmShapeGetNumPoints(const FEATURE_STRUCT* shape, int32_t part_num, int32_t subpart_num,
                                         int32_t* num_pts)
{
    int32_t rc = check_reader(shape, num_pts);
    if (rc != QM_SUCCESS) return rc;
    return guarded([&] {
        Layout layout;
        int32_t r = reader_layout(shape, part_num, layout);
        if (r != QM_SUCCESS) return r;
        if (subpart_num == 0) {
            *num_pts = count_points(layout);
            return QM_SUCCESS;
        }
        // A ring number has meaning only within one chosen part. With part 0 the selection holds
        // every part, and layout[0] would silently stand for the first one, so that combination is
        // refused.
        if (part_num == 0 || layout.empty() || subpart_num < 0 ||
            static_cast<size_t>(subpart_num) > layout[0].rings.size())
            return QM_E_PART_NUMBER;
        *num_pts = layout[0].rings[static_cast<size_t>(subpart_num - 1)].count;
        return QM_SUCCESS;
    });
}

// No array sizes are passed, so the caller must provide room beforehand: as many points as
// QmShapeGetNumPoints reports for part 0 and subpart 0, and as many offsets as QmShapeGetNumParts
// reports.
QMGEOM81_API int32_t QmShapeGetAllPoints(const FEATURE_STRUCT* shape, int32_t rotation, int32_t* part_offsets,
                                         int32_t* subpart_offsets, VX_POINT* points, double* z,
                                         double* measures)
{
    int32_t rc = check_reader(shape, points);
    if (rc != QM_SUCCESS) return rc;
    return guarded([&] {
        Layout layout;
        int32_t r = reader_layout(shape, 0, layout);
        if (r != QM_SUCCESS) return r;
        emit_points(shape, layout, rotation, part_offsets, subpart_offsets, points, z, measures);
        return QM_SUCCESS;
    });
}

QMGEOM81_API int32_t QmShapeGetPoints(const FEATURE_STRUCT* shape, int32_t part_num, int32_t rotation,
                                      int32_t* subpart_offsets, VX_POINT* points, double* z, double* measures)
{
    int32_t rc = check_reader(shape, points);
    if (rc != QM_SUCCESS) return rc;
    // Part 0 would select the whole shape in reader_layout, so it is refused here. Ring offsets
    // count from the chosen part's own first point.
    if (part_num <= 0) return QM_E_PART_NUMBER;
    return guarded([&] {
        Layout layout;
        int32_t r = reader_layout(shape, part_num, layout);
        if (r != QM_SUCCESS) return r;
        emit_points(shape, layout, rotation, nullptr, subpart_offsets, points, z, measures);
        return QM_SUCCESS;
    });
}

QMGEOM81_API int32_t QmShapeGetExtent(const FEATURE_STRUCT* shape, int32_t part_num, VX_ENVELOPE* extent)
{
    int32_t rc = check_reader(shape, extent);
    if (rc != QM_SUCCESS) return rc;
    return guarded([&] {
        Layout layout;
        int32_t r = reader_layout(shape, part_num, layout);
        if (r != QM_SUCCESS) return r;
        std::vector<int32_t> xs, ys;
        for (const Part& p : layout)
            for (const Span& s : p.rings)
                for (int32_t i = s.first; i < s.first + s.count; ++i) {
                    xs.push_back(shape->points[i].x);
                    ys.push_back(shape->points[i].y);
                }
        double u = xy_units(shape);
        double fx = shape->coordref ? shape->coordref->falsex : 0, fy = shape->coordref ? shape->coordref->falsey : 0;
        // Must come before the searches below: on empty vectors minmax_element returns end
        // iterators, which cannot be dereferenced. The empty extent is plain zeros, without the
        // false origin.
        if (xs.empty()) {
            *extent = VX_ENVELOPE{0, 0, 0, 0};
            return QM_SUCCESS;
        }
        auto [xlo, xhi] = std::minmax_element(xs.begin(), xs.end());
        auto [ylo, yhi] = std::minmax_element(ys.begin(), ys.end());
        *extent = VX_ENVELOPE{*xlo / u + fx, *ylo / u + fy, *xhi / u + fx, *yhi / u + fy};
        return QM_SUCCESS;
    });
}

QMGEOM81_API int32_t QmShapeGetZRange(const FEATURE_STRUCT* shape, int32_t part_num, double* zmin, double* zmax)
{
    // value_range checks the handle as well, but the coordinate reference is read from the shape
    // before that call, so the check is needed here first.
    if (!shape_live(shape)) return QM_E_SHAPE_HANDLE;
    const COORDREF* c = shape->coordref;
    return guarded([&] {
        return value_range(shape, part_num, shape->z, c ? c->falsez : 0, c ? c->zunits : 1, zmin, zmax);
    });
}

QMGEOM81_API int32_t QmShapeGetMRange(const FEATURE_STRUCT* shape, int32_t part_num, double* mmin, double* mmax)
{
    // Same order as for z: the handle must be known to be live before coordref and measures are
    // read from it.
    if (!shape_live(shape)) return QM_E_SHAPE_HANDLE;
    const COORDREF* c = shape->coordref;
    return guarded([&] {
        return value_range(shape, part_num, shape->measures, c ? c->falsem : 0, c ? c->munits : 1, mmin, mmax);
    });
}

}  // extern "C"
