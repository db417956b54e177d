/*
 * geom/qm_verify.cpp
 *    Verification of a shape against the rules of its kind, with the specific code of each rule.
 *
 * INTERFACE ROUTINES
 *    QmsShapeVerify - 0, or the first rule the shape breaks
 *
 * NOTES
 *    The order of the checks: record, entity word, coordinate range, layout (points per part,
 *    separators, closure, ring area, leading hole), part count, then per kind: simple lines must
 *    not cross themselves; area rings must not spike or cross themselves, holes must lie in their
 *    shell and not overlap each other, parts must not overlap. GEOS decides simplicity and the
 *    spatial tests; its validity check runs last as a backstop (a self-intersection it finds is
 *    -2035, anything else -2008), since it reports only a text where the rules above need a code.
 */
#include <string>

#include "geom/qm_geos.h"

using namespace qm;

namespace {

int32_t check_record(const FEATURE_STRUCT* s)
{
    if (s->numofpts < 0 || (s->numofpts > 0 && s->points == nullptr)) return QM_E_INVALID_SHAPE;
    int32_t word = static_cast<uint16_t>(s->entity);
    if ((word & ~(0xFF | QM_ENTITY_MULTIPART | QM_ENTITY_UNVERIFIED)) != 0) return QM_E_ENTITY_TYPE;
    switch (QM_ENTITY_KIND(word)) {
    case QM_ENTITY_NIL:
        return s->numofpts == 0 ? QM_SUCCESS : QM_E_INVALID_SHAPE;
    case QM_ENTITY_POINT:
    case QM_ENTITY_LINE:
    case QM_ENTITY_SIMPLE_LINE:
    case QM_ENTITY_AREA:
        break;
    default:
        return QM_E_ENTITY_TYPE;
    }
    if (s->numofpts == 0) return QM_E_TOO_FEW_POINTS;
    for (int32_t i = 0; i < s->numofpts; ++i) {
        if (s->points[i].x < 0 || s->points[i].y < 0) return QM_E_RANGE;
    }
    return QM_SUCCESS;
}

// A vertex where the ring turns straight back (the two segments at it are collinear and opposite).
bool has_spike(const POINT* p, const Span& r)
{
    int32_t n = r.count - 1;  // distinct vertices; the last repeats the first
    for (int32_t k = 0; k < n; ++k) {
        const POINT& a = p[r.first + (k + n - 1) % n];
        const POINT& b = p[r.first + k];
        const POINT& c = p[r.first + (k + 1) % n];
        int64_t ux = static_cast<int64_t>(b.x) - a.x, uy = static_cast<int64_t>(b.y) - a.y;
        int64_t vx = static_cast<int64_t>(c.x) - b.x, vy = static_cast<int64_t>(c.y) - b.y;
        __int128 cross = static_cast<__int128>(ux) * vy - static_cast<__int128>(uy) * vx;
        __int128 dot = static_cast<__int128>(ux) * vx + static_cast<__int128>(uy) * vy;
        if (cross == 0 && dot < 0) return true;
    }
    return false;
}

GeomPtr ring_polygon(const FEATURE_STRUCT* s, const Span& r)
{
    GeomPtr ring = span_geometry(s, r, true);
    if (!ring) return nullptr;
    GEOSGeometry* poly = GEOSGeom_createPolygon_r(geos(), ring.get(), nullptr, 0);
    if (poly != nullptr) ring.release();
    return GeomPtr(poly);
}

bool interiors_meet(const GEOSGeometry* a, const GEOSGeometry* b)
{
    int32_t m[3][3];
    return relate_matrix(a, b, m) && m[0][0] >= 0;
}

int32_t check_ring(const FEATURE_STRUCT* s, const Span& r)
{
    if (has_spike(s->points, r)) return QM_E_SPIKE;
    GeomPtr ring = span_geometry(s, r, true);
    if (!ring) return QM_E_INVALID_SHAPE;
    char simple = GEOSisSimple_r(geos(), ring.get());
    if (simple == 2) return QM_E_INTEGRITY;
    return simple ? QM_SUCCESS : QM_E_SELF_INTERSECT;
}

int32_t check_part(const FEATURE_STRUCT* s, const Part& part, std::vector<GeomPtr>& shells)
{
    for (const Span& r : part.rings) {
        int32_t rc = check_ring(s, r);
        if (rc != QM_SUCCESS) return rc;
    }
    GeomPtr shell = ring_polygon(s, part.rings[0]);
    if (!shell) return QM_E_INVALID_SHAPE;
    PreparedPtr prepared(GEOSPrepare_r(geos(), shell.get()));
    std::vector<GeomPtr> holes;
    for (size_t i = 1; i < part.rings.size(); ++i) {
        GeomPtr hole = ring_polygon(s, part.rings[i]);
        if (!hole) return QM_E_INVALID_SHAPE;
        if (GEOSPreparedCovers_r(geos(), prepared.get(), hole.get()) != 1) return QM_E_HOLE_OUTSIDE;
        for (const GeomPtr& other : holes) {
            if (interiors_meet(other.get(), hole.get())) return QM_E_RINGS_OVERLAP;
        }
        holes.push_back(std::move(hole));
    }
    shells.push_back(std::move(shell));
    return QM_SUCCESS;
}

int32_t check_area(const FEATURE_STRUCT* s, const Layout& layout)
{
    std::vector<GeomPtr> shells;
    for (const Part& part : layout) {
        int32_t rc = check_part(s, part, shells);
        if (rc != QM_SUCCESS) return rc;
    }
    // two parts overlap when one's area reaches into the other's: its shell interior meets the
    // other's shell interior outside the other's holes; the full polygons decide
    std::vector<GeomPtr> polys;
    for (const Part& part : layout) {
        int32_t rc = QM_SUCCESS;
        Layout one{part};
        GeomPtr g = to_geos(s, one, &rc);
        if (!g) return rc;
        for (const GeomPtr& other : polys) {
            if (interiors_meet(other.get(), g.get())) return QM_E_PARTS_OVERLAP;
        }
        polys.push_back(std::move(g));
    }
    return QM_SUCCESS;
}

int32_t check_simple_line(const FEATURE_STRUCT* s, const Layout& layout)
{
    int32_t rc = QM_SUCCESS;
    GeomPtr g = to_geos(s, layout, &rc);
    if (!g) return rc;
    char simple = GEOSisSimple_r(geos(), g.get());
    if (simple == 2) return QM_E_INTEGRITY;
    return simple ? QM_SUCCESS : QM_E_SELF_INTERSECT;
}

// GEOS's own validity as the last word; its reason text only tells self-intersections apart.
int32_t backstop(const FEATURE_STRUCT* s, const Layout& layout)
{
    int32_t rc = QM_SUCCESS;
    GeomPtr g = to_geos(s, layout, &rc);
    if (!g) return rc;
    char* reason = nullptr;
    GEOSGeometry* where = nullptr;
    char valid = GEOSisValidDetail_r(geos(), g.get(), 0, &reason, &where);
    GeomPtr where_owner(where);
    bool self = reason != nullptr && std::string(reason).find("elf-intersection") != std::string::npos;
    if (reason != nullptr) GEOSFree_r(geos(), reason);
    if (valid == 1) return QM_SUCCESS;
    return self ? QM_E_SELF_INTERSECT : QM_E_INTEGRITY;
}

// A single ring of four corners whose edges run in turn along x and along y: such a ring has
// no spike, does not cross itself and is valid, so it keeps every area rule without GEOS. Box
// filters are built this way on every query.
bool is_rectangle(const FEATURE_STRUCT* s, const Layout& layout)
{
    if (layout.size() != 1 || layout[0].rings.size() != 1 || layout[0].rings[0].count != 5)
        return false;
    const POINT* p = s->points + layout[0].rings[0].first;
    bool previous_moves_x = false;
    for (int32_t k = 0; k < 4; ++k) {
        const bool moves_x = p[k].x != p[k + 1].x, moves_y = p[k].y != p[k + 1].y;
        if (moves_x == moves_y) return false;  // a slanted edge, or one of no length
        if (k > 0 && moves_x == previous_moves_x) return false;  // no turn at this corner
        previous_moves_x = moves_x;
    }
    return true;
}

int32_t verify(const FEATURE_STRUCT* s)
{
    int32_t rc = check_record(s);
    if (rc != QM_SUCCESS || QM_ENTITY_KIND(s->entity) == QM_ENTITY_NIL) return rc;
    Layout layout;
    rc = shape_layout(s, layout);
    if (rc != QM_SUCCESS) return rc;
    if (!QM_ENTITY_IS_MULTIPART(s->entity) && layout.size() > 1) return QM_E_PART_COUNT;
    switch (QM_ENTITY_KIND(s->entity)) {
    case QM_ENTITY_SIMPLE_LINE:
        rc = check_simple_line(s, layout);
        break;
    case QM_ENTITY_AREA:
        if (is_rectangle(s, layout)) break;
        rc = check_area(s, layout);
        if (rc == QM_SUCCESS) rc = backstop(s, layout);
        break;
    default:
        break;
    }
    return rc;
}

}  // namespace

extern "C" QMGEOM81_API int32_t QmsShapeVerify(const FEATURE_STRUCT* shape)
{
    if (shape == nullptr) return QM_E_NULL_POINTER;
    return guarded([&] { return verify(shape); });
}
