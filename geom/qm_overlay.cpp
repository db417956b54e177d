/*
 * geom/qm_overlay.cpp
 *    Overlays and constructions over GEOS: intersection, union, differences, clipping, buffers,
 *    convex hulls, generalisation, distances and label points.
 *
 * INTERFACE ROUTINES
 *    QmShapeIntersect, QmShapeOverlay, QmShapeUnion, QmShapeDifference,
 *    QmShapeSymmetricalDifference, QmShapeClip, QmShapeGenerateBuffer, QmShapeGenerateConvexHull,
 *    QmShapeFilterCoordinates, QmShapeCalculateDistance, QmShapeGenerateLabelPoint
 *
 * NOTES
 *    The overlays run in GEOS on the system-unit coordinates with a precision grid of one system
 *    unit (snap rounding), so every result vertex is an integer and the result is valid as GEOS
 *    sees it; pieces that collapse below the result's dimension vanish. A buffer is computed in
 *    double and then put on the same grid. Results keep the z values and measures of the
 *    operands (qm::attach_values) except buffers, which have none. Result shapes are verified as
 *    the builders verify and take the primary shape's coordinate reference. Shape arrays are
 *    malloc'd arrays of shapes made with QmShapeCreate; the caller frees them with
 *    QmShapeFreeArray.
 */
#include <cmath>
#include <cstdlib>
#include <vector>

#include "geom/qm_model.h"

using namespace qm;

namespace {

// A shape read for an operation: its model and its GEOS geometry.
struct Operand {
    Model model;
    GeomPtr g;
};

int32_t operand(const FEATURE_STRUCT* s, Operand& out)
{
    if (!shape_live(s)) return QM_E_SHAPE_HANDLE;
    int32_t rc = read_model(s, out.model);
    if (rc != QM_SUCCESS) return rc;
    out.g = model_geos(out.model);
    return out.g ? QM_SUCCESS : QM_E_INVALID_SHAPE;
}

int32_t same_reference(const FEATURE_STRUCT* a, const FEATURE_STRUCT* b)
{
    if (a->coordref == nullptr || b->coordref == nullptr) return a->coordref == b->coordref ? QM_SUCCESS : QM_E_COORDREF_HANDLE;
    return QmCoordRefIsEqual(a->coordref, b->coordref) ? QM_SUCCESS : QM_E_COORDREF_MISMATCH;
}

// Both operands read, on the same reference.
int32_t operands(const FEATURE_STRUCT* a, const FEATURE_STRUCT* b, Operand& oa, Operand& ob)
{
    if (!shape_live(a) || !shape_live(b)) return QM_E_SHAPE_HANDLE;
    int32_t rc = same_reference(a, b);
    if (rc == QM_SUCCESS) rc = operand(a, oa);
    if (rc == QM_SUCCESS) rc = operand(b, ob);
    return rc;
}

int dim_of(const Model& m)
{
    return m.kind == QM_ENTITY_NIL ? -1 : dimension_of_kind(m.kind);
}

// The dimension both operands share (a nil operand takes the other's); -1 when both are nil.
int32_t common_dimension(const Model& a, const Model& b, int* dim)
{
    int da = dim_of(a), db = dim_of(b);
    if (da >= 0 && db >= 0 && da != db) return QM_E_INCOMPATIBLE_TYPES;
    *dim = da >= 0 ? da : db;
    return QM_SUCCESS;
}

enum class Op { intersection, union_, difference, symmetric };

GeomPtr overlay(Op op, const GEOSGeometry* a, const GEOSGeometry* b)
{
    GEOSContextHandle_t h = geos();
    switch (op) {
    case Op::intersection: return GeomPtr(GEOSIntersectionPrec_r(h, a, b, 1.0));
    case Op::union_: return GeomPtr(GEOSUnionPrec_r(h, a, b, 1.0));
    case Op::difference: return GeomPtr(GEOSDifferencePrec_r(h, a, b, 1.0));
    default: return GeomPtr(GEOSSymDifferencePrec_r(h, a, b, 1.0));
    }
}

// The pieces of `dim` of a GEOS result, with the operands' z values and measures.
int32_t result_model(const GEOSGeometry* r, int dim, const std::vector<const Model*>& sources, Model& out)
{
    if (dim < 0) {
        out = Model{};
        return QM_SUCCESS;
    }
    int32_t rc = geos_model(r, dim, QM_E_RANGE, out);
    if (rc == QM_SUCCESS) attach_values(out, sources);
    return rc;
}

// One overlay of two shapes into a target, the result of dimension `dim`.
int32_t overlay_into(Op op, const Operand& a, const Operand& b, int dim, const FEATURE_STRUCT* primary,
                     FEATURE_STRUCT* target)
{
    GeomPtr r = overlay(op, a.g.get(), b.g.get());
    if (!r) return QM_E_INTEGRITY;
    Model out;
    int32_t rc = result_model(r.get(), dim, {&a.model, &b.model}, out);
    if (rc != QM_SUCCESS) return rc;
    return write_model(out, primary->coordref, target, true);
}

int32_t binary_overlay(Op op, const FEATURE_STRUCT* primary, const FEATURE_STRUCT* secondary, FEATURE_STRUCT* target)
{
    int32_t rc = check_writable(target);
    if (rc != QM_SUCCESS) return rc;
    return guarded([&] {
        Operand a, b;
        int32_t r = operands(primary, secondary, a, b);
        if (r != QM_SUCCESS) return r;
        int dim = dim_of(a.model);
        if (op != Op::difference) {
            r = common_dimension(a.model, b.model, &dim);
            if (r != QM_SUCCESS) return r;
        }
        return overlay_into(op, a, b, dim, primary, target);
    });
}

// The pieces of an intersection, one model per dimension present, areas first.
int32_t intersection_models(const Operand& a, const Operand& b, std::vector<Model>& out)
{
    GeomPtr r = overlay(Op::intersection, a.g.get(), b.g.get());
    if (!r) return QM_E_INTEGRITY;
    int dims = geos_dimensions(r.get());
    for (int dim = 2; dim >= 0; --dim) {
        if ((dims & (1 << dim)) == 0) continue;
        Model m;
        int32_t rc = result_model(r.get(), dim, {&a.model, &b.model}, m);
        if (rc != QM_SUCCESS) return rc;
        if (!m.parts.empty()) out.push_back(std::move(m));
    }
    return QM_SUCCESS;
}

// Window corners in system units, clamped to the coordinate range (a window may reach beyond it).
int32_t window_in_system(const COORDREF* c, const VX_ENVELOPE& w, ENVELOPE& out)
{
    if (!std::isfinite(w.minx) || !std::isfinite(w.miny) || !std::isfinite(w.maxx) || !std::isfinite(w.maxy) ||
        !(w.minx < w.maxx) || !(w.miny < w.maxy))
        return QM_E_ENVELOPE;
    auto conv = [&](double v, double origin) {
        double s = std::round((v - origin) * c->xyunits);
        return static_cast<int32_t>(s < 0 ? 0 : s > QM_MAX_SYSTEM ? QM_MAX_SYSTEM : s);
    };
    out = ENVELOPE{conv(w.minx, c->falsex), conv(w.miny, c->falsey), conv(w.maxx, c->falsex), conv(w.maxy, c->falsey)};
    return QM_SUCCESS;
}

GeomPtr rectangle(const ENVELOPE& e)
{
    Model m;
    m.kind = QM_ENTITY_AREA;
    Run ring;
    for (POINT p : {POINT{e.minx, e.miny}, POINT{e.maxx, e.miny}, POINT{e.maxx, e.maxy}, POINT{e.minx, e.maxy},
                    POINT{e.minx, e.miny}})
        ring.push_back(Vertex{p, 0, 0});
    m.parts.push_back({ring});
    return model_geos(m);
}

// Quadrant segments of a buffer that keep it within `max_pts` points (no limit for 0 or less).
int32_t buffer_fitting(const GEOSGeometry* g, double distance, int32_t max_pts, GeomPtr& out)
{
    GEOSContextHandle_t h = geos();
    for (int quadsegs = 8; quadsegs >= 1; quadsegs /= 2) {
        GeomPtr b(GEOSBuffer_r(h, g, distance, quadsegs));
        if (!b) return QM_E_INTEGRITY;
        GeomPtr snapped(GEOSGeom_setPrecision_r(h, b.get(), 1.0, 0));
        if (!snapped) return QM_E_INTEGRITY;
        int n = GEOSGetNumCoordinates_r(h, snapped.get());
        if (max_pts <= 0 || n <= max_pts) {
            out = std::move(snapped);
            return QM_SUCCESS;
        }
    }
    return QM_E_TOO_MANY_POINTS;
}

// The linework of an area (its rings as closed lines); other kinds as they are.
Model linework(const Model& m)
{
    if (m.kind != QM_ENTITY_AREA) return m;
    Model out;
    out.kind = QM_ENTITY_LINE;
    for (const auto& part : m.parts)
        for (const Run& r : part) out.parts.push_back({r});
    return out;
}

double units_of(const FEATURE_STRUCT* s)
{
    return xy_units(s);
}

}  // namespace

extern "C" {

QMGEOM81_API int32_t QmShapeIntersect(const FEATURE_STRUCT* primary, const FEATURE_STRUCT* secondary,
                                      int32_t* num_shapes, FEATURE_STRUCT*** shapes)
{
    if (num_shapes == nullptr || shapes == nullptr) return QM_E_NULL_POINTER;
    *num_shapes = 0;
    *shapes = nullptr;
    return guarded([&] {
        Operand a, b;
        int32_t rc = operands(primary, secondary, a, b);
        if (rc != QM_SUCCESS) return rc;
        std::vector<Model> pieces;
        rc = intersection_models(a, b, pieces);
        if (rc != QM_SUCCESS) return rc;
        return shape_array(pieces, primary, num_shapes, shapes);
    });
}

QMGEOM81_API int32_t QmShapeOverlay(const FEATURE_STRUCT* primary, const FEATURE_STRUCT* secondary,
                                    int32_t* num_common, FEATURE_STRUCT* primary_remainder,
                                    FEATURE_STRUCT*** common_shapes, FEATURE_STRUCT* secondary_remainder)
{
    if (num_common == nullptr || common_shapes == nullptr) return QM_E_NULL_POINTER;
    *num_common = 0;
    *common_shapes = nullptr;
    int32_t rc = check_writable(primary_remainder);
    if (rc == QM_SUCCESS) rc = check_writable(secondary_remainder);
    if (rc != QM_SUCCESS) return rc;
    if (primary_remainder == secondary_remainder) return QM_E_INVALID_VALUE;
    return guarded([&] {
        Operand a, b;
        int32_t r = operands(primary, secondary, a, b);
        if (r != QM_SUCCESS) return r;
        std::vector<Model> pieces;
        r = intersection_models(a, b, pieces);
        if (r == QM_SUCCESS) r = overlay_into(Op::difference, a, b, dim_of(a.model), primary, primary_remainder);
        if (r == QM_SUCCESS) r = overlay_into(Op::difference, b, a, dim_of(b.model), secondary, secondary_remainder);
        if (r == QM_SUCCESS) r = shape_array(pieces, primary, num_common, common_shapes);
        return r;
    });
}

QMGEOM81_API int32_t QmShapeUnion(const FEATURE_STRUCT* primary, const FEATURE_STRUCT* secondary,
                                  FEATURE_STRUCT* result)
{
    return binary_overlay(Op::union_, primary, secondary, result);
}

QMGEOM81_API int32_t QmShapeDifference(const FEATURE_STRUCT* primary, const FEATURE_STRUCT* secondary,
                                       FEATURE_STRUCT* target)
{
    return binary_overlay(Op::difference, primary, secondary, target);
}

QMGEOM81_API int32_t QmShapeSymmetricalDifference(const FEATURE_STRUCT* primary, const FEATURE_STRUCT* secondary,
                                                  FEATURE_STRUCT* target)
{
    return binary_overlay(Op::symmetric, primary, secondary, target);
}

QMGEOM81_API int32_t QmShapeClip(const FEATURE_STRUCT* source, VX_ENVELOPE window, FEATURE_STRUCT* target)
{
    int32_t rc = check_writable(target);
    if (rc != QM_SUCCESS) return rc;
    if (!shape_live(source)) return QM_E_SHAPE_HANDLE;
    if (!coordref_live(source->coordref)) return QM_E_COORDREF_HANDLE;
    return guarded([&] {
        ENVELOPE e{};
        int32_t r = window_in_system(source->coordref, window, e);
        if (r != QM_SUCCESS) return r;
        if (e.minx >= e.maxx || e.miny >= e.maxy) return QmShapeMakeNil(target);  // no room of the range
        Operand a;
        r = operand(source, a);
        if (r != QM_SUCCESS) return r;
        Operand w;
        w.g = rectangle(e);
        if (!w.g) return QM_E_NOMEM;
        return overlay_into(Op::intersection, a, w, dim_of(a.model), source, target);
    });
}

QMGEOM81_API int32_t QmShapeGenerateBuffer(const FEATURE_STRUCT* source, double distance, int32_t max_pts,
                                           FEATURE_STRUCT* target)
{
    int32_t rc = check_writable(target);
    if (rc != QM_SUCCESS) return rc;
    if (!shape_live(source)) return QM_E_SHAPE_HANDLE;
    if (!std::isfinite(distance) || distance == 0 || (distance < 0 && QM_ENTITY_KIND(source->entity) != QM_ENTITY_AREA))
        return QM_E_INVALID_VALUE;
    return guarded([&] {
        Operand a;
        int32_t r = operand(source, a);
        if (r != QM_SUCCESS) return r;
        if (a.model.kind == QM_ENTITY_NIL) return QmShapeMakeNil(target);
        GeomPtr b;
        r = buffer_fitting(a.g.get(), distance * units_of(source), max_pts, b);
        if (r != QM_SUCCESS) return r;
        Model out;
        r = geos_model(b.get(), 2, QM_E_CORRIDOR_RANGE, out);
        if (r != QM_SUCCESS) return r;
        return write_model(out, source->coordref, target, true);
    });
}

QMGEOM81_API int32_t QmShapeGenerateConvexHull(const FEATURE_STRUCT* source, FEATURE_STRUCT* target)
{
    int32_t rc = check_writable(target);
    if (rc != QM_SUCCESS) return rc;
    return guarded([&] {
        Operand a;
        int32_t r = operand(source, a);
        if (r != QM_SUCCESS) return r;
        GeomPtr hull(GEOSConvexHull_r(geos(), a.g.get()));
        if (!hull) return QM_E_INTEGRITY;
        int dims = geos_dimensions(hull.get());
        int dim = dims & 4 ? 2 : dims & 2 ? 1 : dims & 1 ? 0 : -1;
        Model out;
        r = result_model(hull.get(), dim, {&a.model}, out);
        if (r != QM_SUCCESS) return r;
        return write_model(out, source->coordref, target, true);
    });
}

QMGEOM81_API int32_t QmShapeFilterCoordinates(const FEATURE_STRUCT* source, double distance, FEATURE_STRUCT* target)
{
    int32_t rc = check_writable(target);
    if (rc != QM_SUCCESS) return rc;
    if (!std::isfinite(distance) || distance < 0) return QM_E_INVALID_VALUE;
    return guarded([&] {
        Operand a;
        int32_t r = operand(source, a);
        if (r != QM_SUCCESS) return r;
        if (a.model.kind == QM_ENTITY_POINT || a.model.kind == QM_ENTITY_NIL)
            return write_model(a.model, source->coordref, target, true);
        GeomPtr simple(GEOSTopologyPreserveSimplify_r(geos(), a.g.get(), distance * units_of(source)));
        if (!simple) return QM_E_INTEGRITY;
        Model out;
        r = result_model(simple.get(), dimension_of_kind(a.model.kind), {&a.model}, out);
        if (r != QM_SUCCESS) return r;
        if (out.kind != QM_ENTITY_NIL) out.kind = a.model.kind;  // a simple line stays one
        return write_model(out, source->coordref, target, true);
    });
}

QMGEOM81_API int32_t QmShapeCalculateDistance(const FEATURE_STRUCT* primary, const FEATURE_STRUCT* secondary,
                                              double* distance, int32_t inside_test)
{
    if (distance == nullptr) return QM_E_NULL_POINTER;
    return guarded([&] {
        Operand a, b;
        int32_t r = operands(primary, secondary, a, b);
        if (r != QM_SUCCESS) return r;
        if (a.model.kind == QM_ENTITY_NIL || b.model.kind == QM_ENTITY_NIL) return QM_E_INVALID_SHAPE;
        GeomPtr ga, gb;
        if (!inside_test) {  // areas as their boundaries: a point inside an area is as far as the boundary
            ga = model_geos(linework(a.model));
            gb = model_geos(linework(b.model));
            if (!ga || !gb) return QM_E_NOMEM;
        }
        double d = 0;
        if (!GEOSDistance_r(geos(), ga ? ga.get() : a.g.get(), gb ? gb.get() : b.g.get(), &d)) return QM_E_INTEGRITY;
        *distance = d / units_of(primary);
        return QM_SUCCESS;
    });
}

QMGEOM81_API int32_t QmShapeGenerateLabelPoint(const FEATURE_STRUCT* shape, VX_POINT* point)
{
    if (point == nullptr) return QM_E_NULL_POINTER;
    return guarded([&] {
        Operand a;
        int32_t r = operand(shape, a);
        if (r != QM_SUCCESS) return r;
        if (a.model.kind == QM_ENTITY_NIL) return QM_E_INVALID_SHAPE;
        GeomPtr p(GEOSPointOnSurface_r(geos(), a.g.get()));
        double x = 0, y = 0;
        if (!p || !GEOSGeomGetX_r(geos(), p.get(), &x) || !GEOSGeomGetY_r(geos(), p.get(), &y)) return QM_E_INTEGRITY;
        const COORDREF* c = shape->coordref;
        double u = units_of(shape);
        *point = VX_POINT{x / u + (c ? c->falsex : 0), y / u + (c ? c->falsey : 0)};
        return QM_SUCCESS;
    });
}

}  // extern "C"
