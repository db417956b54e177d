/*
 * geom/qm_filter.cpp
 *    Exact relation tests of a prepared filter against a feature, on the filter's edge index.
 *
 * INTERFACE ROUTINES
 *    qm::build_edge_filter, qm::feature_view, qm::interiors_meet, qm::boundaries_meet,
 *    qm::filter_contains, qm::filter_meets, qm::filter_crosses, qm::linework_overlaps
 *    (library-internal)
 *
 * NOTES
 *    The witnesses, for an area filter F (valid) and a feature S:
 *    - a vertex of S strictly inside F: the interiors meet (every vertex of a line or a verified
 *      area has interior points of S arbitrarily close); strictly outside: S's interior meets F's
 *      exterior.
 *    - a segment of S crossing an edge of F properly, at a point where F's boundary is that edge
 *      alone (no other vertex of F lies on the edge) and, for an area S, where no vertex of S lies
 *      on F's boundary: S passes from F's exterior into its interior there.
 *    - a vertex of F strictly inside an area S: the interiors meet.
 *    - no contact at all between the boundary of F and S: every part of a line S lies wholly in
 *      F's interior or exterior, and two areas whose boundaries do not meet share interior points
 *      only if a vertex of one lies inside the other.
 *    - any contact of a segment of S with an edge of F, or a vertex of S inside or on F: the two
 *      share a point; a vertex of F strictly inside an area S leaves part of S outside F.
 *    Whatever these cannot settle (touching at vertices, edges along each other) is unknown.
 */
#include "geom/qm_filter.h"

#include <algorithm>
#include <map>
#include <utility>

namespace qm {

namespace {

constexpr long max_ring_work = 1L << 16;  // vertex-in-feature tests before giving up to GEOS

bool is_line_kind(int32_t k)
{
    return k == QM_ENTITY_LINE || k == QM_ENTITY_SIMPLE_LINE;
}

bool contains_point(const ENVELOPE& e, const POINT& p)
{
    return e.minx <= p.x && p.x <= e.maxx && e.miny <= p.y && p.y <= e.maxy;
}

// The feature can be reasoned about: lines and points always, areas once verified.
bool trusted(const FeatureView& s)
{
    return s.kind != QM_ENTITY_AREA || (s.shape->entity & QM_ENTITY_UNVERIFIED) == 0;
}

// Where the feature's vertices lie in the filter (the repeated closing point of a ring skipped).
struct Vertices {
    bool inside = false, outside = false, on_boundary = false;
};

template <class Stop>
Vertices scan_vertices(const EdgeFilter& f, const FeatureView& s, Stop stop)
{
    Vertices v;
    bool rings = s.kind == QM_ENTITY_AREA;
    for (const Part& part : *s.layout) {
        for (const Span& r : part.rings) {
            int32_t end = r.first + r.count - (rings ? 1 : 0);
            for (int32_t i = r.first; i < end; ++i) {
                switch (f.edges.locate(s.shape->points[i])) {
                case Where::interior: v.inside = true; break;
                case Where::exterior: v.outside = true; break;
                case Where::boundary: v.on_boundary = true; break;
                }
                if (stop(v)) return v;
            }
        }
    }
    return v;
}

// How the feature's segments meet the filter's edges.
struct Contacts {
    bool any = false;       // some segment meets some edge
    bool crossing = false;  // a proper crossing at an edge that no other vertex touches
    bool overlap = false;   // a collinear piece of positive length
};

enum class Until { crossing, contact, overlap };

Contacts scan_segments(const EdgeFilter& f, const std::vector<Segment>& segs, Until until)
{
    Contacts c;
    for (const Segment& s : segs) {
        bool stop = f.edges.search(segment_box(s), [&](size_t i) {
            Contact k = segment_contact(s, f.edges.edge(i));
            if (k == Contact::none) return false;
            c.any = true;
            if (k == Contact::proper && !f.edges.touched(i)) c.crossing = true;
            if (k == Contact::overlap) c.overlap = true;
            switch (until) {
            case Until::crossing: return c.crossing;
            case Until::overlap: return c.overlap;
            default: return true;
            }
        });
        if (stop) break;
    }
    return c;
}

// A vertex of the filter strictly inside the area feature: yes; none: no; too much work: unknown.
Tri filter_vertex_inside(const EdgeFilter& f, const FeatureView& s)
{
    std::vector<Segment> rings = shape_segments(s.shape, *s.layout);
    long work = 0;
    Tri answer = Tri::no;
    f.edges.search(s.envelope, [&](size_t i) {
        const POINT& v = f.edges.edge(i).a;  // every vertex starts exactly one edge
        if (!contains_point(s.envelope, v)) return false;
        work += static_cast<long>(rings.size());
        if (work > max_ring_work) {
            answer = Tri::unknown;
            return true;
        }
        if (locate_in_rings(rings, v) == Where::interior) {
            answer = Tri::yes;
            return true;
        }
        return false;
    });
    return answer;
}

// A line that meets F's boundary without a proper crossing: each segment is cut at the points
// where it meets F's edges (its own end points and F's vertices on it, all on the grid); each piece
// between two cuts lies wholly in F's interior, exterior or boundary, told by its midpoint. The
// line is inside F when no piece is outside and one is inside; a proper crossing (at an edge that
// another vertex touches) is left unknown.
Tri line_pieces_inside(const EdgeFilter& f, const FeatureView& s)
{
    bool inside = false;
    for (const Segment& seg : shape_segments(s.shape, *s.layout)) {
        std::vector<POINT> cuts{seg.a, seg.b};
        bool proper = f.edges.search(segment_box(seg), [&](size_t i) {
            const Segment& e = f.edges.edge(i);
            Contact k = segment_contact(seg, e);
            if (k == Contact::proper) return true;
            if (k == Contact::none) return false;
            for (const POINT& p : {e.a, e.b}) {
                if (on_segment(seg, p)) cuts.push_back(p);
            }
            return false;
        });
        if (proper) return Tri::unknown;
        std::sort(cuts.begin(), cuts.end(), [&](const POINT& p, const POINT& q) { return along(seg, p) < along(seg, q); });
        for (size_t i = 0; i + 1 < cuts.size(); ++i) {
            if (along(seg, cuts[i]) == along(seg, cuts[i + 1])) continue;
            Where w = f.edges.locate_midpoint(cuts[i], cuts[i + 1]);
            if (w == Where::exterior) return Tri::no;
            if (w == Where::interior) inside = true;
        }
    }
    return inside ? Tri::yes : Tri::no;
}

// The boundary points of a line by the mod-2 rule: part end points met an odd number of times.
std::vector<POINT> line_boundary(const FeatureView& s)
{
    std::map<std::pair<int32_t, int32_t>, int> ends;
    for (const Part& part : *s.layout) {
        const Span& r = part.rings[0];
        for (const POINT& p : {s.shape->points[r.first], s.shape->points[r.first + r.count - 1]}) ++ends[{p.x, p.y}];
    }
    std::vector<POINT> out;
    for (const auto& [xy, n] : ends) {
        if (n % 2 == 1) out.push_back(POINT{xy.first, xy.second});
    }
    return out;
}

bool area_filter(const EdgeFilter& f)
{
    return f.usable && f.kind == QM_ENTITY_AREA;
}

// Shapes whose envelopes do not meet share no point.
bool apart(const EdgeFilter& f, const FeatureView& s)
{
    return s.layout->empty() || !boxes_meet(f.envelope, s.envelope);
}

// No edge of the filter comes near the feature: the feature lies wholly inside or outside an
// area filter, and no boundaries or linework meet.
bool clear_of_edges(const EdgeFilter& f, const FeatureView& s)
{
    return !f.edges.search(s.envelope, [](size_t) { return true; });
}

const POINT& first_vertex(const FeatureView& s)
{
    return s.shape->points[(*s.layout)[0].rings[0].first];
}

}  // namespace

void build_edge_filter(EdgeFilter& f, const FEATURE_STRUCT* shape, const Layout& layout, bool valid)
{
    f.kind = QM_ENTITY_KIND(shape->entity);
    bool linework = f.kind == QM_ENTITY_AREA || is_line_kind(f.kind);
    f.usable = linework && !layout.empty() && (f.kind != QM_ENTITY_AREA || valid);
    if (!f.usable) return;
    std::vector<Segment> edges = shape_segments(shape, layout);
    f.envelope = segment_box(edges.front());
    for (const Segment& e : edges) {
        ENVELOPE b = segment_box(e);
        f.envelope = ENVELOPE{std::min(f.envelope.minx, b.minx), std::min(f.envelope.miny, b.miny),
                              std::max(f.envelope.maxx, b.maxx), std::max(f.envelope.maxy, b.maxy)};
    }
    f.edges.build(std::move(edges), f.kind == QM_ENTITY_AREA);
}

FeatureView feature_view(const FEATURE_STRUCT* shape, const Layout& layout)
{
    FeatureView v{shape, &layout, QM_ENTITY_KIND(shape->entity), ENVELOPE{0, 0, 0, 0}};
    if (v.kind == QM_ENTITY_SIMPLE_LINE) v.kind = QM_ENTITY_LINE;
    bool first = true;
    for (const Part& part : layout) {
        for (const Span& r : part.rings) {
            for (int32_t i = r.first; i < r.first + r.count; ++i) {
                const POINT& p = shape->points[i];
                if (first || p.x < v.envelope.minx) v.envelope.minx = p.x;
                if (first || p.y < v.envelope.miny) v.envelope.miny = p.y;
                if (first || p.x > v.envelope.maxx) v.envelope.maxx = p.x;
                if (first || p.y > v.envelope.maxy) v.envelope.maxy = p.y;
                first = false;
            }
        }
    }
    return v;
}

Tri interiors_meet(const EdgeFilter& f, const FeatureView& s)
{
    if (!area_filter(f) || !trusted(s)) return Tri::unknown;
    if (apart(f, s)) return Tri::no;
    if (clear_of_edges(f, s)) return f.edges.locate(first_vertex(s)) == Where::interior ? Tri::yes : Tri::no;
    Vertices v = scan_vertices(f, s, [](const Vertices& seen) { return seen.inside; });
    if (v.inside) return Tri::yes;
    if (s.kind == QM_ENTITY_POINT) return Tri::no;
    Contacts c = scan_segments(f, shape_segments(s.shape, *s.layout), Until::crossing);
    if (c.crossing && (s.kind == QM_ENTITY_LINE || !v.on_boundary)) return Tri::yes;
    if (s.kind == QM_ENTITY_AREA) {
        Tri inside = filter_vertex_inside(f, s);
        if (inside != Tri::no) return inside;
    }
    return c.any || v.on_boundary ? Tri::unknown : Tri::no;
}

Tri boundaries_meet(const EdgeFilter& f, const FeatureView& s)
{
    if (!area_filter(f) || !trusted(s)) return Tri::unknown;
    if (apart(f, s) || clear_of_edges(f, s)) return Tri::no;
    switch (s.kind) {
    case QM_ENTITY_POINT:
        return Tri::no;
    case QM_ENTITY_LINE:
        for (const POINT& p : line_boundary(s)) {
            if (f.edges.locate(p) == Where::boundary) return Tri::yes;
        }
        return Tri::no;
    case QM_ENTITY_AREA:
        return scan_segments(f, shape_segments(s.shape, *s.layout), Until::contact).any ? Tri::yes : Tri::no;
    default:
        return Tri::no;
    }
}

Tri filter_contains(const EdgeFilter& f, const FeatureView& s)
{
    if (!area_filter(f) || !trusted(s)) return Tri::unknown;
    if (apart(f, s) || !box_within(s.envelope, f.envelope)) return Tri::no;
    if (clear_of_edges(f, s)) return f.edges.locate(first_vertex(s)) == Where::interior ? Tri::yes : Tri::no;
    Vertices v = scan_vertices(f, s, [](const Vertices& seen) { return seen.outside; });
    if (v.outside) return Tri::no;
    if (s.kind == QM_ENTITY_POINT) return v.inside ? Tri::yes : Tri::no;  // all on the boundary: no
    Contacts c = scan_segments(f, shape_segments(s.shape, *s.layout), Until::crossing);
    if (c.crossing && (s.kind == QM_ENTITY_LINE || !v.on_boundary)) return Tri::no;  // S passes outside
    if (s.kind == QM_ENTITY_LINE) return c.any ? line_pieces_inside(f, s) : Tri::yes;
    if (c.any) return Tri::unknown;
    // S's boundary lies in F's interior; S is inside F unless F's boundary enters it.
    Tri boundary_inside = filter_vertex_inside(f, s);
    if (boundary_inside == Tri::unknown) return Tri::unknown;
    return boundary_inside == Tri::yes ? Tri::no : Tri::yes;
}

Tri filter_meets(const EdgeFilter& f, const FeatureView& s)
{
    if (!area_filter(f) || !trusted(s)) return Tri::unknown;
    if (apart(f, s)) return Tri::no;
    if (clear_of_edges(f, s)) return f.edges.locate(first_vertex(s)) == Where::interior ? Tri::yes : Tri::no;
    Vertices v = scan_vertices(f, s, [](const Vertices& seen) { return seen.inside || seen.on_boundary; });
    if (v.inside || v.on_boundary) return Tri::yes;
    if (s.kind == QM_ENTITY_POINT) return Tri::no;
    if (scan_segments(f, shape_segments(s.shape, *s.layout), Until::contact).any) return Tri::yes;
    // S's linework lies in F's exterior: only an area S around a piece of F's boundary meets F.
    return s.kind == QM_ENTITY_AREA ? filter_vertex_inside(f, s) : Tri::no;
}

Tri filter_crosses(const EdgeFilter& f, const FeatureView& s)
{
    if (!area_filter(f) || !trusted(s)) return Tri::unknown;
    if (s.kind == QM_ENTITY_AREA || apart(f, s)) return Tri::no;  // area / area never crosses
    if (s.kind == QM_ENTITY_LINE && clear_of_edges(f, s)) return Tri::no;  // wholly inside or outside
    Vertices v = scan_vertices(f, s, [](const Vertices& seen) { return seen.inside && seen.outside; });
    if (v.inside && v.outside) return Tri::yes;
    if (s.kind == QM_ENTITY_POINT) return Tri::no;
    Contacts c = scan_segments(f, shape_segments(s.shape, *s.layout), Until::crossing);
    if (c.crossing) return Tri::yes;
    return c.any || v.on_boundary ? Tri::unknown : Tri::no;
}

Tri linework_overlaps(const EdgeFilter& f, const FeatureView& s)
{
    if (!f.usable || !trusted(s)) return Tri::unknown;
    if ((s.kind != QM_ENTITY_LINE && s.kind != QM_ENTITY_AREA) || apart(f, s) || clear_of_edges(f, s))
        return Tri::no;
    return scan_segments(f, shape_segments(s.shape, *s.layout), Until::overlap).overlap ? Tri::yes : Tri::no;
}

}  // namespace qm
