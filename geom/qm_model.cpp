/*
 * geom/qm_model.cpp
 *    Shapes as runs of system-unit vertices: reading, writing, and the way to and from GEOS.
 *
 * INTERFACE ROUTINES
 *    qm::read_model, qm::write_model, qm::model_points, qm::model_geos, qm::geos_dimensions,
 *    qm::geos_model, qm::attach_values, qm::shape_array, qm::PlaneUnits, qm::plane_vertex
 *    (library-internal)
 *
 * NOTES
 *    GEOS results of the overlay functions are computed on a grid of one system unit (snap
 *    rounding), so their coordinates are integers already and rounding changes nothing; other
 *    results (buffers, label points) are rounded here. A GEOS collection is read piece by piece.
 */
#include "geom/qm_model.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <utility>

#include "geom/qm_edges.h"

namespace qm {

namespace {

// Absent z values or measures become 0 in the vertices, so a 0 means something only together with
// the model's z and m flags.
Run span_run(const FEATURE_STRUCT* s, const Span& span)
{
    Run run;
    run.reserve(static_cast<size_t>(span.count));
    for (int32_t i = span.first; i < span.first + span.count; ++i) {
        run.push_back(Vertex{s->points[i], s->z != nullptr ? s->z[i] : 0, s->measures != nullptr ? s->measures[i] : 0});
    }
    return run;
}

// Joins the rings of each part into one run: a shell of 5 points and a hole of 4 become 9
// vertices. The ring boundaries are not lost, since each ring ends by returning to its start.
std::vector<Run> flat_runs(const Model& model)
{
    std::vector<Run> out;
    for (const auto& part : model.parts) {
        Run all;
        for (const Run& r : part) all.insert(all.end(), r.begin(), r.end());
        out.push_back(std::move(all));
    }
    return out;
}

// Carries x and y only; z and measures do not travel through GEOS and are put back later by
// attach_values. The int32 coordinates fit a double exactly. The caller owns the returned sequence
// until a geometry takes it over.
GEOSCoordSequence* run_sequence(const Run& run)
{
    GEOSContextHandle_t h = geos();
    GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, static_cast<unsigned>(run.size()), 2);
    if (seq == nullptr) return nullptr;
    for (size_t k = 0; k < run.size(); ++k) {
        if (!GEOSCoordSeq_setXY_r(h, seq, static_cast<unsigned>(k), run[k].p.x, run[k].p.y)) {
            GEOSCoordSeq_destroy_r(h, seq);
            return nullptr;
        }
    }
    return seq;
}

GeomPtr run_geometry(const Run& run, int kind)
{
    GEOSContextHandle_t h = geos();
    // A point run is read through its first vertex only, so it must not be empty.
    if (kind == QM_ENTITY_POINT) return GeomPtr(GEOSGeom_createPointFromXY_r(h, run[0].p.x, run[0].p.y));
    GEOSCoordSequence* seq = run_sequence(run);
    if (seq == nullptr) return nullptr;
    GEOSGeometry* g = kind == QM_ENTITY_AREA ? GEOSGeom_createLinearRing_r(h, seq) : GEOSGeom_createLineString_r(h, seq);
    if (g == nullptr) GEOSCoordSeq_destroy_r(h, seq);
    return GeomPtr(g);
}

// Clears the vector too, so that no destroyed pointer stays behind in it.
void destroy_all(std::vector<GEOSGeometry*>& v)
{
    for (GEOSGeometry* g : v) GEOSGeom_destroy_r(geos(), g);
    v.clear();
}

// For areas the first run is the shell and the rest are its holes. Other kinds use only the first
// run of the part.
GeomPtr part_geometry(const std::vector<Run>& part, int kind)
{
    if (kind != QM_ENTITY_AREA) return run_geometry(part[0], kind);
    GeomPtr shell = run_geometry(part[0], kind);
    if (!shell) return nullptr;
    std::vector<GEOSGeometry*> holes;
    for (size_t i = 1; i < part.size(); ++i) {
        GeomPtr hole = run_geometry(part[i], kind);
        if (!hole) {
            destroy_all(holes);
            return nullptr;
        }
        // GEOS wants an array of raw pointers, so ownership leaves the GeomPtr here. If a later
        // hole cannot be made, destroy_all has to free those collected so far.
        holes.push_back(hole.release());
    }
    GEOSGeometry* poly = GEOSGeom_createPolygon_r(geos(), shell.get(), holes.data(), static_cast<unsigned>(holes.size()));
    if (poly == nullptr) {
        destroy_all(holes);
        return nullptr;
    }
    // The polygon now owns the shell; without this release it would be destroyed twice.
    shell.release();
    return GeomPtr(poly);
}

// Reads GEOS pieces into the three models by dimension.
struct Collector {
    // The code reported for a coordinate outside 0 to QM_MAX_SYSTEM, chosen by the caller of
    // geos_model.
    int32_t range_code;
    // Indexed by dimension: points in 0, lines in 1, areas in 2. One pass over a mixed collection
    // fills all three.
    Model by_dim[3];
    // The readers return only true or false; the reason for a false is kept here for geos_model.
    int32_t rc = QM_SUCCESS;

    bool vertex(const GEOSCoordSequence* seq, unsigned k, Vertex& v)
    {
        double x = 0, y = 0;
        if (!GEOSCoordSeq_getXY_r(geos(), seq, k, &x, &y)) return fail(QM_E_INVALID_SHAPE);
        // Must come before the range test and the cast: every comparison with NaN is false, so NaN
        // would pass the range test and then be cast to an integer.
        if (!std::isfinite(x) || !std::isfinite(y)) return fail(QM_E_INVALID_SHAPE);
        x = std::round(x);
        y = std::round(y);
        // Tested after rounding, so -0.4 is accepted as 0 while -0.6 becomes -1 and is refused.
        if (x < 0 || y < 0 || x > QM_MAX_SYSTEM || y > QM_MAX_SYSTEM) return fail(range_code);
        v = Vertex{POINT{static_cast<int32_t>(x), static_cast<int32_t>(y)}, 0, 0};
        return true;
    }
    bool fail(int32_t code)
    {
        rc = code;
        return false;
    }

    // The vertices of a line or ring, repeats dropped.
    bool run_of(const GEOSGeometry* g, Run& run)
    {
        const GEOSCoordSequence* seq = GEOSGeom_getCoordSeq_r(geos(), g);
        unsigned n = 0;
        if (seq == nullptr || !GEOSCoordSeq_getSize_r(geos(), seq, &n)) return fail(QM_E_INVALID_SHAPE);
        for (unsigned k = 0; k < n; ++k) {
            Vertex v{};
            if (!vertex(seq, k, v)) return false;
            // Rounding can move neighbours onto the same place, as 9.9 and 10.2 both become 10. In
            // a stored line such a repeat would be read as a part separator.
            if (run.empty() || !same_point(run.back().p, v.p)) run.push_back(v);
        }
        return true;
    }

    // False means the ring could not be read. A ring that rounding has collapsed, with fewer than
    // four vertices or no area, is a success that leaves the ring empty.
    bool ring_of(const GEOSGeometry* g, Run& ring)
    {
        if (!run_of(g, ring)) return false;
        if (ring.size() < 4 || !same_point(ring.front().p, ring.back().p)) ring.clear();
        else if (ring_area2(ring) == 0) ring.clear();
        return true;
    }

    // The same sum as the ring_area2 over points, but on a run. Only the test for zero matters
    // here, so the ring's direction plays no part.
    static __int128 ring_area2(const Run& r)
    {
        __int128 sum = 0;
        for (size_t i = 0; i + 1 < r.size(); ++i)
            sum += static_cast<__int128>(r[i].p.x) * r[i + 1].p.y - static_cast<__int128>(r[i + 1].p.x) * r[i].p.y;
        return sum;
    }

    bool polygon(const GEOSGeometry* g)
    {
        std::vector<Run> part(1);
        if (!ring_of(GEOSGetExteriorRing_r(geos(), g), part[0])) return false;
        // Without a shell the holes have nothing to lie in, so the whole polygon is dropped and
        // reading goes on.
        if (part[0].empty()) return true;  // collapsed
        int holes = GEOSGetNumInteriorRings_r(geos(), g);
        for (int i = 0; i < holes; ++i) {
            Run hole;
            if (!ring_of(GEOSGetInteriorRingN_r(geos(), g, i), hole)) return false;
            if (!hole.empty()) part.push_back(std::move(hole));
        }
        by_dim[2].parts.push_back(std::move(part));
        return true;
    }

    // Sorts a geometry into by_dim, descending into multi-geometries and collections. The first
    // failure ends the whole reading, while empty or collapsed pieces are just skipped.
    bool read(const GEOSGeometry* g)
    {
        GEOSContextHandle_t h = geos();
        if (GEOSisEmpty_r(h, g) == 1) return true;
        switch (GEOSGeomTypeId_r(h, g)) {
        case GEOS_POINT: {
            Vertex v{};
            const GEOSCoordSequence* seq = GEOSGeom_getCoordSeq_r(h, g);
            // When vertex has already set a code, such as range_code, it is kept; only a missing
            // sequence leaves rc at success and needs a code here.
            if (seq == nullptr || !vertex(seq, 0, v)) return rc != QM_SUCCESS ? false : fail(QM_E_INVALID_SHAPE);
            by_dim[0].parts.push_back({Run{v}});
            return true;
        }
        case GEOS_LINESTRING:
        case GEOS_LINEARRING: {
            Run run;
            if (!run_of(g, run)) return false;
            // A line whose vertices all rounded to one place has a single vertex left and is
            // dropped, not turned into a point.
            if (run.size() >= 2) by_dim[1].parts.push_back({std::move(run)});
            return true;
        }
        case GEOS_POLYGON:
            return polygon(g);
        default: {
            int n = GEOSGetNumGeometries_r(h, g);
            for (int i = 0; i < n; ++i) {
                if (!read(GEOSGetGeometryN_r(h, g, i))) return false;
            }
            return true;
        }
        }
    }
};

void dimensions_of(const GEOSGeometry* g, int& mask)
{
    GEOSContextHandle_t h = geos();
    if (GEOSisEmpty_r(h, g) == 1) return;
    int type = GEOSGeomTypeId_r(h, g);
    // GEOS reports just the highest dimension of a mixed collection, so its members are visited
    // one by one to find the lower ones too.
    if (type == GEOS_GEOMETRYCOLLECTION) {
        int n = GEOSGetNumGeometries_r(h, g);
        for (int i = 0; i < n; ++i) dimensions_of(GEOSGetGeometryN_r(h, g, i), mask);
        return;
    }
    int d = GEOSGeom_getDimensions_r(h, g);
    // Bit d stands for dimension d: a collection of a point and a polygon gives 1 + 4 = 5.
    if (d >= 0 && d <= 2) mask |= 1 << d;
}

// The z value and measure of every source vertex, and the source segments.
struct ValueSource {
    // Keyed by the position x and y; the value is the pair of z and measure. Both ends of each
    // indexed segment are entered here, which the lookups with at.at in values rely on.
    std::map<std::pair<int32_t, int32_t>, std::pair<int32_t, int32_t>> at;
    EdgeIndex segments;

    explicit ValueSource(const std::vector<const Model*>& sources)
    {
        std::vector<Segment> segs;
        for (const Model* s : sources) {
            if (!s->z && !s->m) continue;  // a source without values gives none
            for (const auto& part : s->parts) {
                for (const Run& r : part) {
                    for (size_t k = 0; k < r.size(); ++k) {
                        // emplace keeps an existing entry, so where vertices coincide the earliest
                        // source, and within it the earliest vertex, supplies the values. The
                        // order of the sources therefore matters.
                        at.emplace(std::make_pair(r[k].p.x, r[k].p.y), std::make_pair(s->z ? r[k].z : 0, s->m ? r[k].m : 0));
                        if (k + 1 < r.size()) segs.push_back(Segment{r[k].p, r[k + 1].p});
                    }
                }
            }
        }
        segments.build(std::move(segs), false);
    }

    // An exact source vertex gives its values unchanged. Otherwise they are interpolated on the
    // nearest segment close by, and a place with none near gets 0 for both.
    std::pair<int32_t, int32_t> values(const POINT& p) const
    {
        auto hit = at.find({p.x, p.y});
        if (hit != at.end()) return hit->second;
        std::pair<int32_t, int32_t> out{0, 0};
        // Compared with squared distances, so 2.0 means about 1.41 units. The comparison is
        // strict, so of equally near segments the first one found stays.
        double best = 2.0;  // a rounded vertex lies within a unit of its segment
        segments.search(ENVELOPE{p.x - 1, p.y - 1, p.x + 1, p.y + 1}, [&](size_t i) {
            const Segment& s = segments.edge(i);
            double dx = double(s.b.x) - s.a.x, dy = double(s.b.y) - s.a.y;
            double len2 = dx * dx + dy * dy;
            // Position of the nearest place along the segment, from 0 to 1 after clamping. For
            // (0,0) to (10,0) with z 100 to 200, the point (4,1) gives t 0.4, squared distance 1
            // and z 140. A segment without length uses its start.
            double t = len2 > 0 ? ((double(p.x) - s.a.x) * dx + (double(p.y) - s.a.y) * dy) / len2 : 0;
            t = t < 0 ? 0 : t > 1 ? 1 : t;
            double ex = s.a.x + t * dx - p.x, ey = s.a.y + t * dy - p.y;
            double d = ex * ex + ey * ey;
            if (d < best) {
                best = d;
                auto va = at.at({s.a.x, s.a.y}), vb = at.at({s.b.x, s.b.y});
                // The difference is taken in double because two int32 values can lie further apart
                // than int32 can hold.
                out = {static_cast<int32_t>(std::llround(va.first + t * (double(vb.first) - va.first))),
                       static_cast<int32_t>(std::llround(va.second + t * (double(vb.second) - va.second)))};
            }
            return false;
        });
        return out;
    }
};

}  // namespace

PlaneUnits::PlaneUnits(const COORDREF* c)
{
    // Without a reference the members keep their default values.
    if (c == nullptr) return;
    fx = c->falsex;
    fy = c->falsey;
    // Units below 1, zero and NaN included, are replaced by 1, so dividing by them cannot blow up;
    // the z and measure units follow the same rule.
    xy = c->xyunits >= 1.0 ? c->xyunits : 1.0;
    fz = c->falsez;
    zu = c->zunits >= 1.0 ? c->zunits : 1.0;
    fm = c->falsem;
    mu = c->munits >= 1.0 ? c->munits : 1.0;
}

// Converts a batch of one, so a single point gets the same conversion and error codes as a whole
// array.
int32_t plane_vertex(const COORDREF* c, const VX_ZYLPOINT& p, bool with_z, bool with_m, Vertex& out)
{
    return points_to_system(c, &p, 1, with_z, with_m, &out);
}

int32_t read_model(const FEATURE_STRUCT* s, Model& out)
{
    Layout layout;
    int32_t rc = shape_layout(s, layout);
    // Unlike the readers in qm_layout.cpp, an unknown entity type keeps its own code. The output
    // model is reset only after this, so a failure leaves it as it was.
    if (rc != QM_SUCCESS) return rc == QM_E_ENTITY_TYPE ? rc : QM_E_INVALID_SHAPE;
    out = Model{};
    // A shape without points becomes nil here even when its entity says line or area.
    out.kind = layout.empty() ? QM_ENTITY_NIL : QM_ENTITY_KIND(s->entity);
    out.z = s->z != nullptr;
    out.m = s->measures != nullptr;
    for (const Part& part : layout) {
        std::vector<Run> runs;
        for (const Span& r : part.rings) runs.push_back(span_run(s, r));
        out.parts.push_back(std::move(runs));
    }
    return QM_SUCCESS;
}

int32_t write_model(const Model& model, const COORDREF* coordref, FEATURE_STRUCT* target, bool verify)
{
    // A model without parts is written as a nil shape whatever its kind, so an empty result needs
    // no special case in the callers.
    int32_t kind = model.parts.empty() ? QM_ENTITY_NIL : model.kind;
    int32_t rc = kind == QM_ENTITY_NIL ? QmShapeMakeNil(target)
                                       : build_shape(kind, flat_runs(model), model.z, model.m, target, verify);
    // A null coordref means that the target keeps the reference it already has.
    if (rc == QM_SUCCESS && coordref != nullptr && coordref != target->coordref) rc = QmShapeSetCoordRef(target, coordref);
    return rc;
}

size_t model_points(const Model& model)
{
    size_t n = 0;
    for (const auto& part : model.parts)
        for (const Run& r : part) n += r.size();
    return n;
}

// The result is a multi-geometry even for a single part, or an empty collection for an empty
// model. Null means that GEOS could not build it.
GeomPtr model_geos(const Model& model)
{
    GEOSContextHandle_t h = geos();
    int kind = model.kind == QM_ENTITY_SIMPLE_LINE ? QM_ENTITY_LINE : model.kind;
    if (model.parts.empty() || kind == QM_ENTITY_NIL)
        return GeomPtr(GEOSGeom_createEmptyCollection_r(h, GEOS_GEOMETRYCOLLECTION));
    std::vector<GEOSGeometry*> parts;
    for (const auto& part : model.parts) {
        GeomPtr g = part_geometry(part, kind);
        if (!g) {
            destroy_all(parts);
            return nullptr;
        }
        parts.push_back(g.release());
    }
    int type = kind == QM_ENTITY_POINT ? GEOS_MULTIPOINT : kind == QM_ENTITY_AREA ? GEOS_MULTIPOLYGON : GEOS_MULTILINESTRING;
    GEOSGeometry* c = GEOSGeom_createCollection_r(h, type, parts.data(), static_cast<unsigned>(parts.size()));
    if (c == nullptr) destroy_all(parts);
    return GeomPtr(c);
}

int geos_dimensions(const GEOSGeometry* g)
{
    int mask = 0;
    dimensions_of(g, mask);
    return mask;
}

// Keeps the pieces of one dimension, which must be 0, 1 or 2, and discards the rest: with dim 2 a
// polygon and a stray line give just the polygon. The discarded pieces are still read, so a
// coordinate out of range in one of them fails the call.
int32_t geos_model(const GEOSGeometry* g, int dim, int32_t range_code, Model& out)
{
    Collector c{range_code, {}};
    if (!c.read(g)) return c.rc != QM_SUCCESS ? c.rc : QM_E_INVALID_SHAPE;
    out = std::move(c.by_dim[dim]);
    out.kind = out.parts.empty() ? QM_ENTITY_NIL : kind_of_dimension(dim);
    return QM_SUCCESS;
}

// A malloc'd array of new shapes, one per model, on the reference of `like`.
int32_t shape_array(const std::vector<Model>& models, const FEATURE_STRUCT* like, int32_t* count,
                    FEATURE_STRUCT*** shapes)
{
    *count = 0;
    *shapes = nullptr;
    // No models is a success with a count of 0 and a null array.
    if (models.empty()) return QM_SUCCESS;
    auto** array = static_cast<FEATURE_STRUCT**>(std::calloc(models.size(), sizeof(FEATURE_STRUCT*)));
    if (array == nullptr) return QM_E_NOMEM;
    int32_t made = 0;
    for (const Model& m : models) {
        int32_t rc = QmShapeCreate(like->coordref, &array[made]);
        if (rc == QM_SUCCESS) {
            // Counted before the shape is written, so that if write_model fails, the shape just
            // created is among those freed.
            ++made;
            // The shape was created on the reference of like, so none is passed here.
            rc = write_model(m, nullptr, array[made - 1], true);
        }
        if (rc != QM_SUCCESS) {
            QmShapeFreeArray(made, array);
            return rc;
        }
    }
    *count = made;
    *shapes = array;
    return QM_SUCCESS;
}

// The result carries z or measures as soon as one source does; vertices whose values come from a
// source lacking them get 0. Values already in the result are overwritten.
void attach_values(Model& result, const std::vector<const Model*>& sources)
{
    bool z = false, m = false;
    for (const Model* s : sources) {
        z = z || s->z;
        m = m || s->m;
    }
    result.z = z;
    result.m = m;
    if (!z && !m) return;
    // Built once for all vertices, as it enters every source vertex and indexes every segment.
    // Sources without any values skip this cost through the return above.
    ValueSource vs(sources);
    for (auto& part : result.parts) {
        for (Run& r : part) {
            for (Vertex& v : r) {
                auto [vz, vm] = vs.values(v.p);
                v.z = vz;
                v.m = vm;
            }
        }
    }
}

}  // namespace qm
