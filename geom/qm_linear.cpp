/*
 * geom/qm_linear.cpp
 *    Linear referencing: the places of a shape's linework at a measure, and its pieces between
 *    two measures.
 *
 * INTERFACE ROUTINES
 *    QmShapeFindAlong   - points (and constant runs) at one measure
 *    QmShapeFindBetween - pieces between two measures
 *
 * NOTES
 *    The value of a vertex is its measure in system units when the shape has measures (the
 *    wanted measures are converted to system units, so comparisons are exact), else its distance
 *    along its run from the run's first vertex in coordinate units. Values vary linearly along
 *    each segment; places inside a segment are interpolated (x, y, z, measure) and rounded to
 *    system units.
 */
#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>
#include <vector>

#include "geom/qm_model.h"

using namespace qm;

namespace {

struct Reference {
    bool by_measure;
    double lo, hi;  // the wanted values (lo == hi for one measure)
};

// The value of every vertex of a run.
std::vector<double> values_of(const Run& r, const Reference& ref, double units)
{
    std::vector<double> v(r.size());
    double along = 0;
    for (size_t k = 0; k < r.size(); ++k) {
        if (k > 0) {
            double dx = double(r[k].p.x) - r[k - 1].p.x, dy = double(r[k].p.y) - r[k - 1].p.y;
            along += std::sqrt(dx * dx + dy * dy) / units;
        }
        v[k] = ref.by_measure ? double(r[k].m) : along;
    }
    return v;
}

Vertex between(const Vertex& a, const Vertex& b, double t)
{
    auto mix = [t](double x, double y) { return static_cast<int32_t>(std::llround(x + t * (y - x))); };
    return Vertex{POINT{mix(a.p.x, b.p.x), mix(a.p.y, b.p.y)}, mix(a.z, b.z), mix(a.m, b.m)};
}

// Collects result pieces: runs of two or more distinct vertices are lines, single vertices points.
struct Pieces {
    bool z, m;
    std::vector<Model> lines;
    std::vector<Run> points;
    std::set<std::tuple<int32_t, int32_t, int32_t>> seen_points;
    Run current;

    void add(const Vertex& v)
    {
        if (current.empty() || !same_point(current.back().p, v.p)) current.push_back(v);
    }
    void flush()
    {
        if (current.size() >= 2) {
            Model l;
            l.kind = QM_ENTITY_LINE;
            l.z = z;
            l.m = m;
            l.parts.push_back({current});
            lines.push_back(std::move(l));
        } else if (current.size() == 1 && seen_points.insert({current[0].p.x, current[0].p.y, current[0].m}).second) {
            points.push_back(current);
        }
        current.clear();
    }
    std::vector<Model> models()
    {
        flush();
        std::vector<Model> out = std::move(lines);
        for (Run& p : points) {
            Model pt;
            pt.kind = QM_ENTITY_POINT;
            pt.z = z;
            pt.m = m;
            pt.parts.push_back({p});
            out.push_back(std::move(pt));
        }
        return out;
    }
};

// The pieces of one run whose values lie in [lo, hi].
void clip_run(const Run& r, const std::vector<double>& v, const Reference& ref, Pieces& out)
{
    auto inside = [&](double x) { return ref.lo <= x && x <= ref.hi; };
    for (size_t k = 0; k + 1 < r.size(); ++k) {
        double va = v[k], vb = v[k + 1];
        double t0 = 0, t1 = 1;
        if (va == vb) {
            if (!inside(va)) {
                out.flush();
                continue;
            }
        } else {  // the parameter interval where the value lies in [lo, hi]
            double tl = (ref.lo - va) / (vb - va), th = (ref.hi - va) / (vb - va);
            t0 = std::max(0.0, std::min(tl, th));
            t1 = std::min(1.0, std::max(tl, th));
            if (t0 > t1) {
                out.flush();
                continue;
            }
        }
        if (t0 > 0) out.flush();  // the piece starts inside this segment
        out.add(t0 == 0 ? r[k] : between(r[k], r[k + 1], t0));
        out.add(t1 == 1 ? r[k + 1] : between(r[k], r[k + 1], t1));
        if (t1 < 1) out.flush();
    }
    if (r.size() == 1 && inside(v[0])) out.add(r[0]);
    out.flush();
}

// A wanted measure in system units (exact comparisons), or a distance as it is.
int32_t wanted(const FEATURE_STRUCT* s, bool by_measure, double value, double& out)
{
    if (!std::isfinite(value)) return QM_E_INVALID_VALUE;
    if (!by_measure) {
        out = value;
        return QM_SUCCESS;
    }
    const COORDREF* c = s->coordref;
    if (!coordref_live(c)) return QM_E_COORDREF_HANDLE;
    double scaled = (value - c->falsem) * c->munits;  // may lie beyond the int32 range: nothing there
    out = std::round(scaled);
    return QM_SUCCESS;
}

int32_t find(const FEATURE_STRUCT* shape, double from, double to, int32_t* num_shapes, FEATURE_STRUCT*** shapes)
{
    if (num_shapes == nullptr || shapes == nullptr) return QM_E_NULL_POINTER;
    *num_shapes = 0;
    *shapes = nullptr;
    if (!shape_live(shape)) return QM_E_SHAPE_HANDLE;
    return guarded([&] {
        Model m;
        int32_t rc = read_model(shape, m);
        if (rc != QM_SUCCESS) return rc;
        Reference ref{m.m, 0, 0};
        rc = wanted(shape, ref.by_measure, std::min(from, to), ref.lo);
        if (rc == QM_SUCCESS) rc = wanted(shape, ref.by_measure, std::max(from, to), ref.hi);
        if (rc != QM_SUCCESS) return rc;
        Pieces out{m.z, m.m, {}, {}, {}, {}};
        double u = xy_units(shape);
        if (m.kind == QM_ENTITY_POINT) {  // one shape of the points within
            Model pts;
            pts.kind = QM_ENTITY_POINT;
            pts.z = m.z;
            pts.m = m.m;
            for (const auto& part : m.parts) {
                double v = ref.by_measure ? double(part[0][0].m) : 0.0;
                if (ref.lo <= v && v <= ref.hi) pts.parts.push_back(part);
            }
            std::vector<Model> one;
            if (!pts.parts.empty()) one.push_back(std::move(pts));
            return shape_array(one, shape, num_shapes, shapes);
        }
        for (const auto& part : m.parts)
            for (const Run& r : part) clip_run(r, values_of(r, ref, u), ref, out);
        return shape_array(out.models(), shape, num_shapes, shapes);
    });
}

}  // namespace

extern "C" {

QMGEOM81_API int32_t QmShapeFindAlong(const FEATURE_STRUCT* shape, double measure, int32_t* num_shapes,
                                      FEATURE_STRUCT*** shapes)
{
    return find(shape, measure, measure, num_shapes, shapes);
}

QMGEOM81_API int32_t QmShapeFindBetween(const FEATURE_STRUCT* shape, double from_measure, double to_measure,
                                        int32_t* num_shapes, FEATURE_STRUCT*** shapes)
{
    return find(shape, from_measure, to_measure, num_shapes, shapes);
}

}  // extern "C"
