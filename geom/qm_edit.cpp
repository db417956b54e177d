/*
 * geom/qm_edit.cpp
 *    Edits of a shape in place: holes, paths, arcs, vertices, line ends and parts.
 *
 * INTERFACE ROUTINES
 *    QmShapeAddIsland, QmShapeDeleteIsland, QmShapeChangePath, QmShapeDeletePath,
 *    QmShapeReplacePathWithArc, QmShapeDeletePart, QmShapeDeletePoint, QmShapeExtendLine,
 *    QmShapeMovePoint, QmShapeAddPart, QmShapeInsertPart, QmShapeReplacePart
 *
 * NOTES
 *    Every edit reads the shape's model (qm_model), changes the runs in system units and writes
 *    the model back through the builders, which verify it and re-orient the rings; the shape is
 *    changed only when all of that succeeds. Vertices are found by their x and y in system
 *    units. A path on a ring is taken in the direction in which `mid` lies between its ends;
 *    the ring is rotated so that the path starts at its first vertex, edited, and closed again.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "geom/qm_edges.h"
#include "geom/qm_model.h"

using namespace qm;

namespace {

// A coordinate-unit point into a vertex of the shape (z and measure when the shape has them).
int32_t to_vertex(const FEATURE_STRUCT* s, const VX_ZYLPOINT& p, Vertex& v)
{
    return plane_vertex(s->coordref, p, s->z != nullptr, s->measures != nullptr, v);
}

int32_t to_vertices(const FEATURE_STRUCT* s, const VX_ZYLPOINT* pts, int32_t n, Run& out)
{
    if (n < 0) return QM_E_INVALID_VALUE;
    if (n > 0 && pts == nullptr) return QM_E_NULL_POINTER;
    for (int32_t i = 0; i < n; ++i) {
        Vertex v{};
        int32_t rc = to_vertex(s, pts[i], v);
        if (rc != QM_SUCCESS) return rc;
        out.push_back(v);
    }
    return QM_SUCCESS;
}

// Reads the shape, lets `change` edit the model, writes it back verified.
template <class Change>
int32_t edit(FEATURE_STRUCT* shape, Change change)
{
    int32_t rc = check_writable(shape);
    if (rc != QM_SUCCESS) return rc;
    return guarded([&] {
        Model m;
        int32_t r = read_model(shape, m);
        if (r == QM_SUCCESS) r = change(m);
        if (r != QM_SUCCESS) return r;
        return write_model(m, nullptr, shape, true);
    });
}

bool is_ring(const Model& m)
{
    return m.kind == QM_ENTITY_AREA;
}

// The distinct vertices of a closed ring, and back.
Run open_ring(const Run& r)
{
    return Run(r.begin(), r.end() - 1);
}

Run closed(Run r)
{
    if (!r.empty()) r.push_back(r.front());
    return r;
}

int index_of(const Run& r, const POINT& p)
{
    for (size_t k = 0; k < r.size(); ++k) {
        if (same_point(r[k].p, p)) return static_cast<int>(k);
    }
    return -1;
}

// The path first .. last through mid: `run` holds the line part (or the ring's distinct
// vertices) in the path's direction, the path being run[start .. end].
struct Path {
    Run run;
    size_t start = 0;
    size_t end = 0;
    bool reversed = false;  // a line part read backwards
};

bool line_path(const Run& r, const POINT& f, const POINT& mid, const POINT& l, Path& out)
{
    int i = index_of(r, f), j = index_of(r, l), k = index_of(r, mid);
    if (i < 0 || j < 0 || k < 0 || !((i < k && k < j) || (j < k && k < i))) return false;
    out.run = r;
    out.reversed = i > j;
    int n = static_cast<int>(r.size());
    if (out.reversed) {
        std::reverse(out.run.begin(), out.run.end());
        i = n - 1 - i;
        j = n - 1 - j;
    }
    out.start = static_cast<size_t>(i);
    out.end = static_cast<size_t>(j);
    return true;
}

bool ring_path(const Run& ring, const POINT& f, const POINT& mid, const POINT& l, Path& out)
{
    Run v = open_ring(ring);
    int n = static_cast<int>(v.size());
    int i = index_of(v, f), j = index_of(v, l), k = index_of(v, mid);
    if (i < 0 || j < 0 || k < 0 || i == j || k == i || k == j) return false;
    auto ahead = [n](int from, int to) { return (to - from + n) % n; };  // steps forward
    if (ahead(i, k) > ahead(i, j)) {  // mid lies the other way round
        std::reverse(v.begin(), v.end());
        i = n - 1 - i;
        j = n - 1 - j;
    }
    std::rotate(v.begin(), v.begin() + i, v.end());
    out.run = v;
    out.start = 0;
    out.end = static_cast<size_t>(ahead(i, j));
    return true;
}

// The run with the vertices strictly inside the path replaced by `inner`, in its own order.
Run with_inner(const Path& p, const Run& inner, bool ring)
{
    Run out(p.run.begin(), p.run.begin() + static_cast<std::ptrdiff_t>(p.start + 1));
    out.insert(out.end(), inner.begin(), inner.end());
    out.insert(out.end(), p.run.begin() + static_cast<std::ptrdiff_t>(p.end), p.run.end());
    if (ring) return closed(out);
    if (p.reversed) std::reverse(out.begin(), out.end());
    return out;
}

// Finds the path in the model and replaces its inside by what `inner` makes of it.
template <class Inner>
int32_t change_path(Model& m, const Vertex& f, const Vertex& mid, const Vertex& l, Inner inner)
{
    bool seen = false;
    for (auto& part : m.parts) {
        for (Run& r : part) {
            if (index_of(r, f.p) >= 0 && index_of(r, l.p) >= 0 && index_of(r, mid.p) >= 0) seen = true;
            Path p;
            bool found = is_ring(m) ? ring_path(r, f.p, mid.p, l.p, p) : line_path(r, f.p, mid.p, l.p, p);
            if (!found) continue;
            Run in;
            int32_t rc = inner(p, in);
            if (rc != QM_SUCCESS) return rc;
            r = with_inner(p, in, is_ring(m));
            return QM_SUCCESS;
        }
    }
    return seen ? QM_E_NO_PATH : QM_E_NO_SUCH_POINT;
}

// The three path vertices of an edit.
struct PathEnds {
    Vertex f, mid, l;
};

int32_t path_ends(const FEATURE_STRUCT* s, const VX_ZYLPOINT& f, const VX_ZYLPOINT& mid, const VX_ZYLPOINT& l,
                  PathEnds& out)
{
    int32_t rc = to_vertex(s, f, out.f);
    if (rc == QM_SUCCESS) rc = to_vertex(s, mid, out.mid);
    if (rc == QM_SUCCESS) rc = to_vertex(s, l, out.l);
    return rc;
}

// The inner vertices of an arc from the path's first to its last vertex (see the header).
int32_t arc_vertices(const FEATURE_STRUCT* s, const Path& p, const Vertex& mid, double radius, int32_t segs, Run& out)
{
    const Vertex& a = p.run[p.start];
    const Vertex& b = p.run[p.end];
    double u = xy_units(s), r = radius * u;
    double ax = a.p.x, ay = a.p.y, bx = b.p.x, by = b.p.y;
    double cx = (ax + bx) / 2, cy = (ay + by) / 2, dx = bx - ax, dy = by - ay;
    double half = std::sqrt(dx * dx + dy * dy) / 2;
    if (!std::isfinite(r) || r < half || half == 0) return QM_E_RADIUS;
    int side = orientation(a.p, b.p, mid.p);  // the arc bulges to mid's side of the chord
    if (side == 0) return QM_E_INVALID_VALUE;
    double h = std::sqrt(std::max(0.0, r * r - half * half));
    double nx = -dy / (2 * half), ny = dx / (2 * half);  // unit normal to the left of a -> b
    double ox = cx - side * h * nx, oy = cy - side * h * ny;  // centre on the far side
    // sweep from a to b the way that passes the bulge point, centre + r * (mid's side normal)
    double a0 = std::atan2(ay - oy, ax - ox), a1 = std::atan2(by - oy, bx - ox);
    double bulge = std::atan2(side * ny, side * nx);
    auto positive = [](double x) { return std::fmod(std::fmod(x, 2 * M_PI) + 2 * M_PI, 2 * M_PI); };
    double sweep = positive(a1 - a0);
    if (positive(bulge - a0) > sweep) sweep -= 2 * M_PI;  // the bulge lies clockwise of a
    for (int32_t i = 1; i < segs; ++i) {
        double t = double(i) / segs, ang = a0 + sweep * t;
        double x = std::round(ox + r * std::cos(ang)), y = std::round(oy + r * std::sin(ang));
        if (x < 0 || y < 0 || x > QM_MAX_SYSTEM || y > QM_MAX_SYSTEM) return QM_E_RANGE;
        out.push_back(Vertex{POINT{static_cast<int32_t>(x), static_cast<int32_t>(y)},
                             static_cast<int32_t>(std::llround(a.z + t * (double(b.z) - a.z))),
                             static_cast<int32_t>(std::llround(a.m + t * (double(b.m) - a.m)))});
    }
    return QM_SUCCESS;
}

// Removes every vertex at `p` from the model; false when there is none.
bool remove_vertex(Model& m, const POINT& p)
{
    bool removed = false;
    for (auto part = m.parts.begin(); part != m.parts.end();) {
        for (Run& r : *part) {
            Run kept = is_ring(m) ? open_ring(r) : r;
            size_t before = kept.size();
            kept.erase(std::remove_if(kept.begin(), kept.end(), [&](const Vertex& v) { return same_point(v.p, p); }),
                       kept.end());
            if (kept.size() == before) continue;
            removed = true;
            r = is_ring(m) ? closed(kept) : kept;
        }
        bool empty = m.kind == QM_ENTITY_POINT && (*part)[0].empty();
        part = empty ? m.parts.erase(part) : part + 1;
    }
    return removed;
}

// The part of an area whose interior holds the ring, or -2031 / -2027.
int32_t holding_part(const Model& m, const Run& ring, size_t& which)
{
    Model hole;
    hole.kind = QM_ENTITY_AREA;
    hole.parts.push_back({ring});
    GeomPtr h = model_geos(hole);
    if (!h) return QM_E_NOMEM;
    for (size_t i = 0; i < m.parts.size(); ++i) {
        Model part, shell;
        part.kind = shell.kind = QM_ENTITY_AREA;
        part.parts.push_back(m.parts[i]);
        shell.parts.push_back({m.parts[i][0]});
        GeomPtr gp = model_geos(part), gs = model_geos(shell);
        if (!gp || !gs) return QM_E_NOMEM;
        if (GEOSCovers_r(geos(), gp.get(), h.get()) == 1) {
            which = i;
            return QM_SUCCESS;
        }
        if (GEOSCovers_r(geos(), gs.get(), h.get()) == 1) return QM_E_RINGS_OVERLAP;
    }
    return QM_E_HOLE_OUTSIDE;
}

// Part editing: both shapes read, of one family, on equal references.
int32_t part_operands(const FEATURE_STRUCT* source, FEATURE_STRUCT* target, Model& src, Model& tgt)
{
    int32_t rc = check_writable(target);
    if (rc != QM_SUCCESS) return rc;
    if (!shape_live(source)) return QM_E_SHAPE_HANDLE;
    if (!coordref_live(source->coordref) || !coordref_live(target->coordref)) return QM_E_COORDREF_HANDLE;
    if (!QmCoordRefIsEqual(source->coordref, target->coordref)) return QM_E_COORDREF_MISMATCH;
    rc = read_model(source, src);
    if (rc == QM_SUCCESS) rc = read_model(target, tgt);
    if (rc != QM_SUCCESS) return rc;
    if (src.kind == QM_ENTITY_NIL) return QM_SUCCESS;
    if (tgt.kind == QM_ENTITY_NIL) {
        tgt.kind = src.kind;
    } else if (dimension_of_kind(src.kind) != dimension_of_kind(tgt.kind)) {
        return QM_E_INCOMPATIBLE_TYPES;
    } else if (src.kind != tgt.kind) {
        tgt.kind = QM_ENTITY_LINE;  // a line with a simple line is a line
    }
    tgt.z = tgt.z || src.z;
    tgt.m = tgt.m || src.m;
    return QM_SUCCESS;
}

// Puts the source's parts at part position `at` (0-based), replacing `replace` parts there.
int32_t splice_parts(const FEATURE_STRUCT* source, FEATURE_STRUCT* target, int32_t part_num, bool replace, bool verify)
{
    return guarded([&] {
        Model src, tgt;
        int32_t rc = part_operands(source, target, src, tgt);
        if (rc != QM_SUCCESS) return rc;
        size_t n = tgt.parts.size();
        size_t limit = replace ? n : n + 1;
        if (part_num < 1 || static_cast<size_t>(part_num) > limit) return QM_E_PART_NUMBER;
        auto at = tgt.parts.begin() + (part_num - 1);
        if (replace) at = tgt.parts.erase(at);
        tgt.parts.insert(at, src.parts.begin(), src.parts.end());
        return write_model(tgt, nullptr, target, verify);
    });
}

}  // namespace

extern "C" {

QMGEOM81_API int32_t QmShapeAddIsland(FEATURE_STRUCT* shape, const VX_ZYLPOINT* points, int32_t num_pts)
{
    return edit(shape, [&](Model& m) {
        if (m.kind != QM_ENTITY_AREA) return QM_E_ENTITY_TYPE;
        Run ring;
        int32_t rc = to_vertices(shape, points, num_pts, ring);
        if (rc != QM_SUCCESS) return rc;
        ring.erase(std::unique(ring.begin(), ring.end(), [](const Vertex& a, const Vertex& b) { return same_point(a.p, b.p); }),
                   ring.end());
        if (ring.size() > 1 && same_point(ring.front().p, ring.back().p)) ring.pop_back();
        if (ring.size() < 3) return QM_E_TOO_FEW_POINTS;
        ring = closed(ring);
        size_t which = 0;
        rc = holding_part(m, ring, which);
        if (rc != QM_SUCCESS) return rc;
        m.parts[which].push_back(ring);
        return QM_SUCCESS;
    });
}

QMGEOM81_API int32_t QmShapeDeleteIsland(FEATURE_STRUCT* shape, VX_POINT point)
{
    return edit(shape, [&](Model& m) {
        if (m.kind != QM_ENTITY_AREA) return QM_E_ENTITY_TYPE;
        Vertex v{};
        int32_t rc = to_vertex(shape, VX_ZYLPOINT{point.x, point.y, 0, 0}, v);
        if (rc != QM_SUCCESS) return rc;
        for (auto& part : m.parts) {
            for (size_t i = 1; i < part.size(); ++i) {
                std::vector<Segment> ring;
                for (size_t k = 0; k + 1 < part[i].size(); ++k) ring.push_back(Segment{part[i][k].p, part[i][k + 1].p});
                if (locate_in_rings(ring, v.p) != Where::exterior) {
                    part.erase(part.begin() + static_cast<std::ptrdiff_t>(i));
                    return QM_SUCCESS;
                }
            }
        }
        return QM_E_NO_SUCH_POINT;
    });
}

QMGEOM81_API int32_t QmShapeChangePath(FEATURE_STRUCT* shape, VX_ZYLPOINT first, VX_ZYLPOINT mid, VX_ZYLPOINT last,
                                       const VX_ZYLPOINT* points, int32_t num_pts)
{
    return edit(shape, [&](Model& m) {
        if (m.kind == QM_ENTITY_POINT || m.kind == QM_ENTITY_NIL) return QM_E_ENTITY_TYPE;
        PathEnds e;
        Run inner;
        int32_t rc = path_ends(shape, first, mid, last, e);
        if (rc == QM_SUCCESS) rc = to_vertices(shape, points, num_pts, inner);
        if (rc != QM_SUCCESS) return rc;
        return change_path(m, e.f, e.mid, e.l, [&](const Path&, Run& out) {
            out = inner;
            return QM_SUCCESS;
        });
    });
}

QMGEOM81_API int32_t QmShapeDeletePath(FEATURE_STRUCT* shape, VX_ZYLPOINT first, VX_ZYLPOINT mid, VX_ZYLPOINT last)
{
    return QmShapeChangePath(shape, first, mid, last, nullptr, 0);
}

QMGEOM81_API int32_t QmShapeReplacePathWithArc(FEATURE_STRUCT* shape, VX_ZYLPOINT first, VX_ZYLPOINT mid,
                                               VX_ZYLPOINT last, double radius, int32_t arc_segs)
{
    if (arc_segs < 1 || arc_segs > 10000) return QM_E_INVALID_VALUE;
    return edit(shape, [&](Model& m) {
        if (m.kind == QM_ENTITY_POINT || m.kind == QM_ENTITY_NIL) return QM_E_ENTITY_TYPE;
        PathEnds e;
        int32_t rc = path_ends(shape, first, mid, last, e);
        if (rc != QM_SUCCESS) return rc;
        return change_path(m, e.f, e.mid, e.l,
                           [&](const Path& p, Run& out) { return arc_vertices(shape, p, e.mid, radius, arc_segs, out); });
    });
}

QMGEOM81_API int32_t QmShapeDeletePart(FEATURE_STRUCT* shape, int32_t part_num)
{
    return edit(shape, [&](Model& m) {
        if (part_num < 1 || static_cast<size_t>(part_num) > m.parts.size()) return QM_E_PART_NUMBER;
        m.parts.erase(m.parts.begin() + (part_num - 1));
        return QM_SUCCESS;
    });
}

QMGEOM81_API int32_t QmShapeDeletePoint(FEATURE_STRUCT* shape, VX_ZYLPOINT point)
{
    return edit(shape, [&](Model& m) {
        Vertex v{};
        int32_t rc = to_vertex(shape, point, v);
        if (rc != QM_SUCCESS) return rc;
        return remove_vertex(m, v.p) ? QM_SUCCESS : QM_E_NO_SUCH_POINT;
    });
}

QMGEOM81_API int32_t QmShapeExtendLine(FEATURE_STRUCT* shape, VX_ZYLPOINT end_point, const VX_ZYLPOINT* points,
                                       int32_t num_pts)
{
    return edit(shape, [&](Model& m) {
        if (!(m.kind == QM_ENTITY_LINE || m.kind == QM_ENTITY_SIMPLE_LINE)) return QM_E_ENTITY_TYPE;
        Vertex end{};
        Run more;
        int32_t rc = to_vertex(shape, end_point, end);
        if (rc == QM_SUCCESS) rc = to_vertices(shape, points, num_pts, more);
        if (rc != QM_SUCCESS) return rc;
        for (auto& part : m.parts) {
            Run& r = part[0];
            if (same_point(r.back().p, end.p)) {
                r.insert(r.end(), more.begin(), more.end());
                return QM_SUCCESS;
            }
            if (same_point(r.front().p, end.p)) {
                r.insert(r.begin(), more.rbegin(), more.rend());
                return QM_SUCCESS;
            }
        }
        return QM_E_END_POINT;
    });
}

QMGEOM81_API int32_t QmShapeMovePoint(FEATURE_STRUCT* shape, VX_ZYLPOINT from, VX_ZYLPOINT to)
{
    return edit(shape, [&](Model& m) {
        Vertex a{}, b{};
        int32_t rc = to_vertex(shape, from, a);
        if (rc == QM_SUCCESS) rc = to_vertex(shape, to, b);
        if (rc != QM_SUCCESS) return rc;
        bool moved = false;
        for (auto& part : m.parts)
            for (Run& r : part)
                for (Vertex& v : r)
                    if (same_point(v.p, a.p)) {
                        v = b;
                        moved = true;
                    }
        return moved ? QM_SUCCESS : QM_E_NO_SUCH_POINT;
    });
}

QMGEOM81_API int32_t QmShapeAddPart(const FEATURE_STRUCT* source, FEATURE_STRUCT* target, int32_t verify)
{
    int32_t parts = 0, rings = 0;
    if (shape_live(target) && QmShapeGetNumParts(target, &parts, &rings) != QM_SUCCESS) return QM_E_INVALID_SHAPE;
    return splice_parts(source, target, parts + 1, false, verify != 0);
}

QMGEOM81_API int32_t QmShapeInsertPart(const FEATURE_STRUCT* source, int32_t part_num, FEATURE_STRUCT* target)
{
    return splice_parts(source, target, part_num, false, true);
}

QMGEOM81_API int32_t QmShapeReplacePart(const FEATURE_STRUCT* source, int32_t part_num, FEATURE_STRUCT* target)
{
    return splice_parts(source, target, part_num, true, true);
}

}  // extern "C"
