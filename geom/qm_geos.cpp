/*
 * geom/qm_geos.cpp
 *    GEOS contexts per thread and the conversion of shapes into GEOS geometries.
 *
 * INTERFACE ROUTINES
 *    qm::geos, qm::to_geos, qm::span_geometry, qm::relate_matrix (library-internal)
 *
 * NOTES
 *    GEOS reports errors through the context's handlers; they are silenced here, and every caller
 *    checks the returned value (NULL or 2) instead.
 */
#include "geom/qm_geos.h"

#include <vector>

namespace qm {

namespace {

void quiet(const char*, void*) {}

// Owns one context for its whole life. Copying is deleted because two owners would each finish the
// same handle.
struct ThreadGeos {
    GEOSContextHandle_t handle;
    ThreadGeos() : handle(GEOS_init_r())
    {
        GEOSContext_setNoticeMessageHandler_r(handle, quiet, nullptr);
        GEOSContext_setErrorMessageHandler_r(handle, quiet, nullptr);
    }
    ~ThreadGeos() { GEOS_finish_r(handle); }
    ThreadGeos(const ThreadGeos&) = delete;
    ThreadGeos& operator=(const ThreadGeos&) = delete;
};

// Copies the span's x and y into a new two-dimensional sequence; z and measures are not passed on.
// The caller owns the result until a geometry constructor takes it over.
GEOSCoordSequence* sequence(const FEATURE_STRUCT* s, const Span& span)
{
    GEOSContextHandle_t h = geos();
    GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, static_cast<unsigned>(span.count), 2);
    if (seq == nullptr) return nullptr;
    for (int32_t k = 0; k < span.count; ++k) {
        const POINT& p = s->points[span.first + k];
        // A zero return means the point was not stored, so the half-filled sequence is destroyed
        // rather than handed out.
        if (!GEOSCoordSeq_setXY_r(h, seq, static_cast<unsigned>(k), p.x, p.y)) {
            GEOSCoordSeq_destroy_r(h, seq);
            return nullptr;
        }
    }
    return seq;
}

// Releases every geometry in `parts` (used when building a collection fails).
void drop(std::vector<GEOSGeometry*>& parts)
{
    for (GEOSGeometry* g : parts) GEOSGeom_destroy_r(geos(), g);
    parts.clear();
}

// Builds the shell from rings[0] and the holes from the rings after it. A ring that cannot be
// built gives up the whole part, releasing the holes made so far.
GeomPtr polygon(const FEATURE_STRUCT* s, const Part& part)
{
    GeomPtr shell = span_geometry(s, part.rings[0], true);
    if (!shell) return nullptr;
    std::vector<GEOSGeometry*> holes;
    for (size_t i = 1; i < part.rings.size(); ++i) {
        GeomPtr hole = span_geometry(s, part.rings[i], true);
        if (!hole) {
            drop(holes);
            return nullptr;
        }
        // Ownership leaves the smart pointer here, so an early return after this must go through
        // drop() or the holes leak.
        holes.push_back(hole.release());
    }
    GEOSGeometry* poly = GEOSGeom_createPolygon_r(geos(), shell.get(), holes.data(),
                                                  static_cast<unsigned>(holes.size()));
    if (poly == nullptr) {
        drop(holes);
        return nullptr;
    }
    shell.release();  // owned by the polygon now
    return GeomPtr(poly);
}

// Expects a part with at least one span. Point and line kinds read only rings[0]; a point takes
// just its first vertex.
GeomPtr part_geometry(const FEATURE_STRUCT* s, const Part& part, int kind)
{
    GEOSContextHandle_t h = geos();
    switch (kind) {
    case QM_ENTITY_POINT: {
        const POINT& p = s->points[part.rings[0].first];
        return GeomPtr(GEOSGeom_createPointFromXY_r(h, p.x, p.y));
    }
    case QM_ENTITY_AREA:
        return polygon(s, part);
    default:
        return span_geometry(s, part.rings[0], false);
    }
}

int collection_type(int kind)
{
    switch (kind) {
    case QM_ENTITY_POINT:
        return GEOS_MULTIPOINT;
    case QM_ENTITY_AREA:
        return GEOS_MULTIPOLYGON;
    default:
        return GEOS_MULTILINESTRING;
    }
}

}  // namespace

GEOSContextHandle_t geos()
{
    // Constructed on each thread's first call, so no two threads share a handle.
    thread_local ThreadGeos tg;
    return tg.handle;
}

GeomPtr span_geometry(const FEATURE_STRUCT* s, const Span& span, bool ring)
{
    GEOSCoordSequence* seq = sequence(s, span);
    if (seq == nullptr) return nullptr;
    GEOSGeometry* g = ring ? GEOSGeom_createLinearRing_r(geos(), seq) : GEOSGeom_createLineString_r(geos(), seq);
    if (g == nullptr) GEOSCoordSeq_destroy_r(geos(), seq);
    return GeomPtr(g);
}

GeomPtr to_geos(const FEATURE_STRUCT* s, const Layout& layout, int32_t* rc)
{
    *rc = QM_SUCCESS;
    int kind = QM_ENTITY_KIND(s->entity);
    // Handled before anything reads layout[0]; the entity kind plays no role for an empty layout.
    if (layout.empty()) return GeomPtr(GEOSGeom_createEmptyCollection_r(geos(), GEOS_GEOMETRYCOLLECTION));
    if (kind == QM_ENTITY_SIMPLE_LINE) kind = QM_ENTITY_LINE;
    // A lone part stays a plain Point, LineString or Polygon instead of a collection of one.
    if (layout.size() == 1) {
        GeomPtr g = part_geometry(s, layout[0], kind);
        if (!g) *rc = QM_E_INVALID_SHAPE;
        return g;
    }
    std::vector<GEOSGeometry*> parts;
    for (const Part& part : layout) {
        GeomPtr g = part_geometry(s, part, kind);
        if (!g) {
            drop(parts);
            *rc = QM_E_INVALID_SHAPE;
            return nullptr;
        }
        parts.push_back(g.release());
    }
    // On success the collection owns the elements but not the pointer array, so the local vector
    // may simply go out of scope.
    GEOSGeometry* c = GEOSGeom_createCollection_r(geos(), collection_type(kind), parts.data(),
                                                  static_cast<unsigned>(parts.size()));
    if (c == nullptr) {
        drop(parts);
        *rc = QM_E_INVALID_SHAPE;
    }
    return GeomPtr(c);
}

// On failure m is left untouched, so read it only after a true return.
bool relate_matrix(const GEOSGeometry* a, const GEOSGeometry* b, int32_t m[3][3])
{
    char* im = GEOSRelate_r(geos(), a, b);
    if (im == nullptr) return false;
    for (int i = 0; i < 9; ++i) {
        char c = im[i];
        // The nine characters run row by row: a's interior, boundary, exterior against the same of
        // b. For "FF2F11212", i = 5 is '1' and sets m[1][2] = 1, while i = 0 is 'F' and sets
        // m[0][0] = -1.
        m[i / 3][i % 3] = c == 'F' ? -1 : c - '0';
    }
    // The string was allocated by GEOS and must go back through its own free function.
    GEOSFree_r(geos(), im);
    return true;
}

}  // namespace qm
