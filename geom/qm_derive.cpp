/*
 * geom/qm_derive.cpp
 *    Shapes derived from other shapes (another kind, one part, built areas and simple lines,
 *    measure densification), generated circles and ellipses, the kind predicates and the 3D
 *    length.
 *
 * INTERFACE ROUTINES
 *    QmShapeAsLine, QmShapeAsSimpleLine, QmShapeAsPoint, QmShapeAsPolygon, QmShapeGenerateFromPart,
 *    QmShapeBuild, QmShapeInterpolateByMeasures, QmShapeGenerateCircle, QmShapeGenerateEllipse,
 *    QmShapeIsPoint, QmShapeIsLine, QmShapeIsSimpleLine, QmShapeIsPolygon, QmShapeIsMultipart,
 *    QmShapeGet3DLength
 *
 * NOTES
 *    Everything works on the source's model (qm_model) in system units and writes the target
 *    through the builders, so results are verified and delimited as every shape is. The builds of
 *    areas combine ring polygons in GEOS on the system-unit grid (snap rounding); a ring that
 *    crosses itself is first made valid (GEOS make-valid) so that it bounds the area it encloses.
 */
#include <cmath>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include "geom/qm_model.h"

using namespace qm;

namespace {

// Turns one shape into another by reading the source into a Model, changing or rebuilding that
// model, and writing it to the target. derive runs this path for the conversions, the part
// extraction, the builds and the measure densification, each of which supplies only the middle
// step. Builds collect closed rings, or noded lines, combine them in GEOS and bring the result
// back as a model. Circles and ellipses skip the model and go through the polygon generator, while
// the predicates and the 3D length only read.
bool line_kind(int32_t k)
{
    return k == QM_ENTITY_LINE || k == QM_ENTITY_SIMPLE_LINE;
}

// The target checked, the source read; then `make` turns the model into the result.
template <class Make>
int32_t derive(const FEATURE_STRUCT* source, FEATURE_STRUCT* target, Make make)
{
    // The target is checked before the source is read, and it is written only after `make` has
    // succeeded, so an error in between leaves it as it was.
    int32_t rc = check_writable(target);
    if (rc != QM_SUCCESS) return rc;
    if (!shape_live(source)) return QM_E_SHAPE_HANDLE;
    return guarded([&] {
        Model in, out;
        int32_t r = read_model(source, in);
        if (r == QM_SUCCESS) r = make(in, out);
        if (r != QM_SUCCESS) return r;
        // The result takes the source's coordinate reference, which is why `make` can work in
        // system units without converting.
        return write_model(out, source->coordref, target, true);
    });
}

// An area's rings (or a line's parts) as line parts of kind `kind`.
int32_t as_line(const Model& in, int32_t kind, Model& out)
{
    // Points have no order that would make them a line. A nil shape passes through as nil,
    // whatever kind was asked for.
    if (in.kind == QM_ENTITY_POINT) return QM_E_INCOMPATIBLE_TYPES;
    out = Model{};
    out.kind = in.kind == QM_ENTITY_NIL ? QM_ENTITY_NIL : kind;
    out.z = in.z;
    out.m = in.m;
    for (const auto& part : in.parts)
        for (const Run& r : part) out.parts.push_back({r});
    return QM_SUCCESS;
}

// Twice the signed area by the shoelace sum, positive for counterclockwise rings. The run must be
// closed, since no edge is added from the last vertex to the first. The square (0,0), (2,0),
// (2,2), (0,2), (0,0) sums to 0 + 4 + 4 + 0 = 8. A product of two 32-bit coordinates reaches 2^62,
// so a difference or a sum of them could overflow 64 bits.
__int128 run_area2(const Run& r)
{
    __int128 sum = 0;
    for (size_t i = 0; i + 1 < r.size(); ++i)
        sum += static_cast<__int128>(r[i].p.x) * r[i + 1].p.y - static_cast<__int128>(r[i + 1].p.x) * r[i].p.y;
    return sum;
}

// The closed rings of the linework: closed parts, and parts whose ends lie within `match` units
// (closed by returning to the first point).
std::vector<Run> closed_rings(const Model& in, int32_t match, bool* open_part)
{
    std::vector<Run> rings;
    *open_part = false;
    for (const auto& part : in.parts) {
        for (const Run& r : part) {
            // Two vertices can't enclose anything, so such a run counts as open.
            if (r.size() < 3) {
                *open_part = true;
                continue;
            }
            // The difference of two 32-bit coordinates may not fit 32 bits, so it is taken in
            // double.
            double dx = double(r.back().p.x) - r.front().p.x, dy = double(r.back().p.y) - r.front().p.y;
            bool closed = same_point(r.front().p, r.back().p);
            // Squares are compared to save the root. With match 5 a gap of (3,4) gives 25 and is
            // closed, while (4,4) gives 32 and stays open. With match 0 only an exact return
            // counts.
            if (!closed && dx * dx + dy * dy > double(match) * match) {
                *open_part = true;
                continue;
            }
            Run ring = r;
            if (!closed) ring.push_back(ring.front());
            // A closed ring needs four vertices, the first one repeated. Rings that are shorter or
            // have no area are dropped without raising open_part.
            if (ring.size() >= 4 && run_area2(ring) != 0) rings.push_back(std::move(ring));
        }
    }
    return rings;
}

// A ring as a valid GEOS area.
GeomPtr ring_area(const Run& ring)
{
    // The result is null when GEOS fails, so callers have to test it.
    Model m;
    m.kind = QM_ENTITY_AREA;
    m.parts.push_back({ring});
    GeomPtr g = model_geos(m);
    // Any answer but 1 leads to the repair, a failed validity check included. The repaired
    // geometry is built from g before reset destroys the old one.
    if (g && GEOSisValid_r(geos(), g.get()) != 1) g.reset(GEOSMakeValid_r(geos(), g.get()));
    return g;
}

// The neutral start for the even-odd build: combining it with the first ring gives that ring.
GeomPtr empty_area()
{
    return GeomPtr(GEOSGeom_createEmptyPolygon_r(geos()));
}

// Union of the areas on the system-unit grid.
GeomPtr union_of(std::vector<GeomPtr>& areas)
{
    std::vector<GEOSGeometry*> raw;
    // Ownership moves out of the vector, because the collection takes over its members. The
    // caller's areas are used up after this call.
    for (GeomPtr& g : areas) raw.push_back(g.release());
    areas.clear();
    GeomPtr all(GEOSGeom_createCollection_r(geos(), GEOS_GEOMETRYCOLLECTION, raw.data(), static_cast<unsigned>(raw.size())));
    if (!all) {
        for (GEOSGeometry* g : raw) GEOSGeom_destroy_r(geos(), g);
        return nullptr;
    }
    // The grid size of 1.0 snaps result vertices to whole system units, the only positions a shape
    // can store.
    return GeomPtr(GEOSUnaryUnionPrec_r(geos(), all.get(), 1.0));
}

// -2034 when two of the areas share interior points.
int32_t check_apart(const std::vector<GeomPtr>& areas)
{
    for (size_t i = 0; i < areas.size(); ++i) {
        // Area i is prepared once and then tested against all later ones, so each pair is looked
        // at once.
        PreparedPtr p(GEOSPrepare_r(geos(), areas[i].get()));
        if (!p) return QM_E_NOMEM;
        for (size_t j = i + 1; j < areas.size(); ++j) {
            // The quick test spares most pairs the full relation, which costs far more.
            if (GEOSPreparedIntersects_r(geos(), p.get(), areas[j].get()) != 1) continue;
            char* im = GEOSRelate_r(geos(), areas[i].get(), areas[j].get());
            // The first character of the relation matrix describes where the two interiors meet,
            // and F means nowhere. Areas that share only an edge or a corner therefore pass.
            bool overlap = im != nullptr && im[0] != 'F';
            GEOSFree_r(geos(), im);
            if (overlap) return QM_E_PARTS_OVERLAP;
        }
    }
    return QM_SUCCESS;
}

// Areas from rings by a build mode.
int32_t build_areas(const std::vector<Run>& rings, int32_t mode, bool dissolve, GeomPtr& out)
{
    // Ring direction has no influence in this mode. A 10 by 10 square with a 4 by 4 square inside
    // it leaves 100 - 16 = 84, and a 2 by 2 square inside that one adds 4 again.
    if (mode == QM_BUILD_ALL_RINGS || mode == QM_BUILD_DEFAULT) {  // even-odd: each ring toggles
        out = empty_area();
        for (const Run& r : rings) {
            GeomPtr a = ring_area(r);
            if (!a || !out) return QM_E_INTEGRITY;
            out.reset(GEOSSymDifferencePrec_r(geos(), out.get(), a.get(), 1.0));
        }
        return out ? QM_SUCCESS : QM_E_INTEGRITY;
    }
    std::vector<GeomPtr> shells, holes;
    for (const Run& r : rings) {
        bool ccw = run_area2(r) > 0;
        // Under QM_BUILD_CCW_POLYGONS every ring is a shell. Under QM_BUILD_CCW_RINGS the
        // counterclockwise ones are, and in the remaining case the comparison flips and the
        // clockwise ones are. Rings that are not shells become candidates for holes.
        bool shell = mode == QM_BUILD_CCW_POLYGONS || (mode == QM_BUILD_CCW_RINGS) == ccw;
        GeomPtr a = ring_area(r);
        if (!a) return QM_E_INTEGRITY;
        (shell ? shells : holes).push_back(std::move(a));
    }
    // Without dissolve, overlapping shells are an error; with it they melt together. The check
    // must come before union_of, which empties the vector and would hide the overlap.
    if (!dissolve) {
        int32_t rc = check_apart(shells);
        if (rc != QM_SUCCESS) return rc;
    }
    // Shells are joined before any hole is cut, so a hole is measured against the merged area and
    // may span two shells.
    out = union_of(shells);
    if (!out) return QM_E_INTEGRITY;
    std::vector<GeomPtr> inside;  // a ring of the other sense is a hole where it lies in the shells
    for (GeomPtr& h : holes) {
        // A ring that lies only partly in the shells, or outside them, is left out and cuts
        // nothing.
        if (GEOSCovers_r(geos(), out.get(), h.get()) == 1) inside.push_back(std::move(h));
    }
    if (!inside.empty()) {
        GeomPtr cut = union_of(inside);
        if (!cut) return QM_E_INTEGRITY;
        // The difference is computed from the old area before reset releases it.
        out.reset(GEOSDifferencePrec_r(geos(), out.get(), cut.get(), 1.0));
    }
    return out ? QM_SUCCESS : QM_E_INTEGRITY;
}

// The linework noded at its crossings (and merged into the longest lines with `dissolve`).
int32_t build_lines(const Model& in, bool dissolve, GeomPtr& out)
{
    // Areas are accepted as well: their rings become lines first.
    Model lines;
    int32_t rc = as_line(in, QM_ENTITY_LINE, lines);
    if (rc != QM_SUCCESS) return rc;
    GeomPtr g = model_geos(lines);
    if (!g) return QM_E_NOMEM;
    // The union of a line set with itself splits it at every crossing, so two segments that cross
    // come out as four, and stretches that coincide are kept once.
    out.reset(GEOSUnaryUnionPrec_r(geos(), g.get(), 1.0));
    // Merging joins lines where exactly two ends meet. It stops where three or more meet, so true
    // junctions stay nodes.
    if (out && dissolve) out.reset(GEOSLineMerge_r(geos(), out.get()));
    return out ? QM_SUCCESS : QM_E_INTEGRITY;
}

// Checks the arguments, builds the geometry in GEOS and turns it back into a model. The range test
// on mode relies on QM_BUILD_DEFAULT and QM_BUILD_CW_RINGS being the lowest and highest mode
// values.
int32_t build(const Model& in, int32_t mode, bool dissolve, int32_t match, Model& out)
{
    if (mode < QM_BUILD_DEFAULT || mode > QM_BUILD_CW_RINGS || match < 0) return QM_E_INVALID_VALUE;
    if (in.kind == QM_ENTITY_POINT) return QM_E_INCOMPATIBLE_TYPES;
    GeomPtr g;
    int dim = 2;
    if (mode == QM_BUILD_SIMPLE_LINES) {
        dim = 1;
        int32_t rc = build_lines(in, dissolve, g);
        if (rc != QM_SUCCESS) return rc;
    } else {
        // The flag is not looked at here: parts that don't close are left out of the build,
        // whereas QmShapeAsPolygon refuses them.
        bool open = false;
        int32_t rc = build_areas(closed_rings(in, match, &open), mode, dissolve, g);
        if (rc != QM_SUCCESS) return rc;
    }
    int32_t rc = geos_model(g.get(), dim, QM_E_RANGE, out);
    if (rc != QM_SUCCESS) return rc;
    attach_values(out, {&in});
    // The linework has been noded, so it is marked as simple lines. An empty result has to remain
    // nil.
    if (dim == 1 && out.kind != QM_ENTITY_NIL) out.kind = QM_ENTITY_SIMPLE_LINE;
    return QM_SUCCESS;
}

// The distinct vertices, in order, as points.
Model as_points(const Model& in)
{
    // Vertices count as the same when x and y agree; z and m are not compared, and the first
    // vertex met keeps its values. A closed square of five vertices gives four points.
    Model out;
    out.kind = in.parts.empty() ? QM_ENTITY_NIL : QM_ENTITY_POINT;
    out.z = in.z;
    out.m = in.m;
    std::set<std::pair<int32_t, int32_t>> seen;
    for (const auto& part : in.parts)
        for (const Run& r : part)
            for (const Vertex& v : r)
                if (seen.insert({v.p.x, v.p.y}).second) out.parts.push_back({Run{v}});
    return out;
}

// Measures of one run densified at multiples of `delta` (system units of measure `units`).
int32_t densify_run(const Run& r, const COORDREF& c, double delta, Run& out, size_t& total)
{
    constexpr size_t max_points = size_t{1} << 27;
    for (size_t k = 0; k < r.size(); ++k) {
        // Each source vertex is kept, and new ones go only between two neighbours.
        out.push_back(r[k]);
        if (k + 1 == r.size()) break;
        const Vertex& a = r[k];
        const Vertex& b = r[k + 1];
        // Brings stored measures back to measure units, because the multiples of delta are counted
        // there and not in system steps.
        double ma = a.m / c.munits + c.falsem, mb = b.m / c.munits + c.falsem;
        // A segment with constant measure has no place for a multiple, and would divide by zero
        // below.
        if (ma == mb) continue;
        double lo = std::min(ma, mb), hi = std::max(ma, mb);
        // Numbers the multiples strictly between the two ends, so a vertex already on a multiple
        // is not doubled. Measures 2 to 10 with delta 2 give first 2 and last 4, that is 4, 6 and
        // 8. Measures 3 to 5 with delta 5 give first 1 and last 0, so nothing is added.
        double first = std::floor(lo / delta) + 1, last = std::ceil(hi / delta) - 1;
        // Tested before the loop and in double, since a tiny delta can give a count no integer
        // would hold.
        if (last - first + 1 + double(total) > double(max_points)) return QM_E_TOO_MANY_POINTS;
        for (double i = first; i <= last; ++i) {
            // Where measures fall, the count runs backwards. From 10 down to 2 with delta 2 the
            // steps are 4, 3, 2, giving 8, 6, 4.
            double step = ma < mb ? i : first + last - i;  // in the run's direction
            // t is the share of the way from a to b: measure 4 between 2 and 10 gives 0.25.
            // Position and z are taken at that share and rounded to the nearest system unit.
            double mv = step * delta, t = (mv - ma) / (mb - ma);
            Vertex v{POINT{static_cast<int32_t>(std::llround(a.p.x + t * (double(b.p.x) - a.p.x))),
                           static_cast<int32_t>(std::llround(a.p.y + t * (double(b.p.y) - a.p.y)))},
                     static_cast<int32_t>(std::llround(a.z + t * (double(b.z) - a.z))), 0};
            // The measure comes from the multiple itself and not from t, so rounding of the
            // position does not shift it.
            if (QmsValueToSystem(c.falsem, c.munits, mv, &v.m) != QM_SUCCESS) return QM_E_RANGE;
            out.push_back(v);
            ++total;
        }
    }
    total += r.size();
    return QM_SUCCESS;
}

// Needs measures and a reference, because delta can't be compared with stored values otherwise.
// The running total covers all runs, so the point limit holds for the whole shape.
int32_t interpolate(const Model& in, const COORDREF* c, double delta, Model& out)
{
    if (in.kind == QM_ENTITY_POINT) return QM_E_INCOMPATIBLE_TYPES;
    if (!in.m || c == nullptr) return QM_E_INVALID_VALUE;
    out = in;
    size_t total = 0;
    for (auto& part : out.parts) {
        for (Run& r : part) {
            Run dense;
            int32_t rc = densify_run(r, *c, delta, dense, total);
            if (rc != QM_SUCCESS) return rc;
            r = std::move(dense);
        }
    }
    return QM_SUCCESS;
}

// A closed polygon of `n` points of an ellipse, in coordinate units.
std::vector<VX_POINT> ellipse_points(VX_POINT c, double a, double b, double angle, int32_t n)
{
    std::vector<VX_POINT> pts;
    // The angle is in radians and turns the ellipse counterclockwise about its centre.
    double ca = std::cos(angle), sa = std::sin(angle);
    for (int32_t i = 0; i < n; ++i) {
        // The steps are even in the parameter t, not in distance along the curve. With n = 4 and
        // both axes 1 the points are (1,0), (0,1), (-1,0) and (0,-1), up to rounding.
        double t = 2 * M_PI * i / n, x = a * std::cos(t), y = b * std::sin(t);
        pts.push_back(VX_POINT{c.x + x * ca - y * sa, c.y + x * sa + y * ca});
    }
    // The first point is repeated rather than computed again at a full turn, where rounding could
    // leave the ring unclosed. The result has n + 1 points.
    pts.push_back(pts.front());
    return pts;
}

int32_t generate_ellipse(VX_POINT center, double a, double b, double angle, int32_t n, FEATURE_STRUCT* target)
{
    int32_t rc = check_writable(target);
    if (rc != QM_SUCCESS) return rc;
    if (!std::isfinite(a) || !std::isfinite(b) || a <= 0 || b <= 0) return QM_E_RADIUS;
    // The axes must come larger first; equal axes pass, which is how a circle gets through.
    if (b > a || n < 3 || n > 1000000 || !std::isfinite(angle) || !std::isfinite(center.x) || !std::isfinite(center.y))
        return QM_E_INVALID_VALUE;
    return guarded([&] {
        std::vector<VX_POINT> pts = ellipse_points(center, a, b, angle, n);
        return QmShapeGeneratePolygon(static_cast<int32_t>(pts.size()), 1, nullptr, pts.data(), nullptr, nullptr, target);
    });
}

// A shape that is not live is of no kind, so the predicates answer 0 for it and report no error.
bool kind_is(const FEATURE_STRUCT* s, int32_t kind)
{
    return shape_live(s) && QM_ENTITY_KIND(s->entity) == kind;
}

}  // namespace

extern "C" {

QMGEOM81_API int32_t QmShapeAsLine(const FEATURE_STRUCT* source, FEATURE_STRUCT* target)
{
    return derive(source, target, [](const Model& in, Model& out) { return as_line(in, QM_ENTITY_LINE, out); });
}

QMGEOM81_API int32_t QmShapeAsSimpleLine(const FEATURE_STRUCT* source, FEATURE_STRUCT* target)
{
    return derive(source, target, [](const Model& in, Model& out) { return as_line(in, QM_ENTITY_SIMPLE_LINE, out); });
}

QMGEOM81_API int32_t QmShapeAsPoint(const FEATURE_STRUCT* source, FEATURE_STRUCT* target)
{
    return derive(source, target, [](const Model& in, Model& out) {
        out = as_points(in);
        return QM_SUCCESS;
    });
}

QMGEOM81_API int32_t QmShapeAsPolygon(const FEATURE_STRUCT* source, FEATURE_STRUCT* target)
{
    return derive(source, target, [](const Model& in, Model& out) {
        if (in.kind == QM_ENTITY_AREA || in.kind == QM_ENTITY_NIL) {
            out = in;
            return QM_SUCCESS;
        }
        if (in.kind == QM_ENTITY_POINT) return QM_E_INCOMPATIBLE_TYPES;
        bool open = false;
        // A match of 0 accepts only parts that return exactly to their start.
        std::vector<Run> rings = closed_rings(in, 0, &open);
        // One open part refuses the whole shape, so no linework is lost silently.
        if (open) return QM_E_NOT_CLOSED;
        GeomPtr g;
        // Even-odd building turns nested rings into holes whatever direction they were drawn in.
        int32_t rc = build_areas(rings, QM_BUILD_ALL_RINGS, false, g);
        if (rc == QM_SUCCESS) rc = geos_model(g.get(), 2, QM_E_RANGE, out);
        if (rc == QM_SUCCESS) attach_values(out, {&in});
        return rc;
    });
}

QMGEOM81_API int32_t QmShapeGenerateFromPart(const FEATURE_STRUCT* source, int32_t part_num, FEATURE_STRUCT* target)
{
    return derive(source, target, [part_num](const Model& in, Model& out) {
        // Parts count from 1, and 0 is refused here, while QmShapeGet3DLength takes 0 for the
        // whole shape.
        if (part_num < 1 || static_cast<size_t>(part_num) > in.parts.size()) return QM_E_PART_NUMBER;
        out = in;
        // Taken from `in`, because assigning a vector from one of its own elements is not allowed.
        // A part of an area keeps all its rings.
        out.parts.assign(1, in.parts[static_cast<size_t>(part_num - 1)]);
        return QM_SUCCESS;
    });
}

QMGEOM81_API int32_t QmShapeBuild(const FEATURE_STRUCT* source, int32_t mode, int32_t dissolve, int32_t match_mask,
                                  FEATURE_STRUCT* target)
{
    return derive(source, target, [&](const Model& in, Model& out) {
        // match_mask serves as the largest gap, in system units, that is still closed. It has no
        // effect when simple lines are built.
        return build(in, mode, dissolve != 0, match_mask, out);
    });
}

QMGEOM81_API int32_t QmShapeInterpolateByMeasures(const FEATURE_STRUCT* source, double delta, FEATURE_STRUCT* target)
{
    // delta is a divisor later on and sets the number of new points, so zero, negative and
    // non-finite values are stopped before any reading.
    if (!std::isfinite(delta) || delta <= 0) return QM_E_INVALID_VALUE;
    return derive(source, target, [&](const Model& in, Model& out) {
        return interpolate(in, source->coordref, delta, out);
    });
}

QMGEOM81_API int32_t QmShapeGenerateCircle(VX_POINT center, double radius, int32_t num_pts, FEATURE_STRUCT* target)
{
    return generate_ellipse(center, radius, radius, 0.0, num_pts, target);
}

QMGEOM81_API int32_t QmShapeGenerateEllipse(VX_POINT center, double semi_major_axis, double semi_minor_axis,
                                            double angle, int32_t num_pts, FEATURE_STRUCT* target)
{
    return generate_ellipse(center, semi_major_axis, semi_minor_axis, angle, num_pts, target);
}

QMGEOM81_API int32_t QmShapeIsPoint(const FEATURE_STRUCT* shape)
{
    return kind_is(shape, QM_ENTITY_POINT) ? 1 : 0;
}

QMGEOM81_API int32_t QmShapeIsLine(const FEATURE_STRUCT* shape)
{
    return kind_is(shape, QM_ENTITY_LINE) ? 1 : 0;
}

QMGEOM81_API int32_t QmShapeIsSimpleLine(const FEATURE_STRUCT* shape)
{
    return kind_is(shape, QM_ENTITY_SIMPLE_LINE) ? 1 : 0;
}

QMGEOM81_API int32_t QmShapeIsPolygon(const FEATURE_STRUCT* shape)
{
    return kind_is(shape, QM_ENTITY_AREA) ? 1 : 0;
}

QMGEOM81_API int32_t QmShapeIsMultipart(const FEATURE_STRUCT* shape)
{
    return shape_live(shape) && QM_ENTITY_IS_MULTIPART(shape->entity) ? 1 : 0;
}

QMGEOM81_API int32_t QmShapeGet3DLength(const FEATURE_STRUCT* shape, int32_t part_num, double* length)
{
    int32_t rc = check_reader(shape, length);
    if (rc != QM_SUCCESS) return rc;
    // Without z values the plain length is the answer, with the same part numbering passed on.
    if (shape->z == nullptr) return QmShapeGetLength(shape, part_num, length);
    return guarded([&] {
        Model all;
        int32_t r = read_model(shape, all);
        if (r != QM_SUCCESS) return r;
        if (part_num < 0 || static_cast<size_t>(part_num) > all.parts.size()) return QM_E_PART_NUMBER;
        // x and y share one scale and z has its own, so differences are brought to coordinate
        // units before they are combined. Origins cancel out in a difference and are not needed.
        double u = xy_units(shape), zu = shape->coordref != nullptr ? shape->coordref->zunits : 1.0;
        double sum = 0;
        // For an area the sum is the length of all its rings, holes included. Points leave the sum
        // at 0 and still return success.
        bool linear = line_kind(all.kind) || all.kind == QM_ENTITY_AREA;  // points have no length
        for (size_t p = 0; p < all.parts.size() && linear; ++p) {
            if (part_num != 0 && p + 1 != static_cast<size_t>(part_num)) continue;
            for (const Run& run : all.parts[p]) {
                for (size_t k = 0; k + 1 < run.size(); ++k) {
                    double dx = (double(run[k + 1].p.x) - run[k].p.x) / u, dy = (double(run[k + 1].p.y) - run[k].p.y) / u;
                    double dz = (double(run[k + 1].z) - run[k].z) / zu;
                    // Differences of 3, 4 and 12 coordinate units add sqrt(9 + 16 + 144) = 13.
                    sum += std::sqrt(dx * dx + dy * dy + dz * dz);
                }
            }
        }
        *length = sum;
        return QM_SUCCESS;
    });
}

}  // extern "C"
