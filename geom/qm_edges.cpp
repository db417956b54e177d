/*
 * geom/qm_edges.cpp
 *    Exact segment predicates and the packed R-tree of a shape's edges.
 *
 * INTERFACE ROUTINES
 *    qm::orientation, qm::on_segment, qm::segment_contact, qm::shape_segments,
 *    qm::locate_in_rings, qm::EdgeIndex (library-internal)
 *
 * NOTES
 *    Differences of int32 coordinates fit in 33 bits, their products in 66: the turn test is
 *    computed in __int128 and is exact. Point location counts the edges that a ray from the point
 *    towards +x crosses, each edge taken half-open in y, so that a vertex on the ray counts once.
 */
#include "geom/qm_edges.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numeric>

namespace qm {

namespace {

// A point in doubled coordinates, so that midpoints of grid points are exact.
struct Twice {
    int64_t x, y;
};

Twice twice(const POINT& p)
{
    return Twice{2 * static_cast<int64_t>(p.x), 2 * static_cast<int64_t>(p.y)};
}

// Differences of doubled int32 coordinates fit in 35 bits, their products in 70.
int turn(const Twice& a, const Twice& b, const Twice& c)
{
    __int128 d = static_cast<__int128>(b.x - a.x) * (c.y - a.y) - static_cast<__int128>(b.y - a.y) * (c.x - a.x);
    return d > 0 ? 1 : (d < 0 ? -1 : 0);
}

}  // namespace

int orientation(const POINT& a, const POINT& b, const POINT& c)
{
    __int128 d = static_cast<__int128>(static_cast<int64_t>(b.x) - a.x) * (static_cast<int64_t>(c.y) - a.y) -
                 static_cast<__int128>(static_cast<int64_t>(b.y) - a.y) * (static_cast<int64_t>(c.x) - a.x);
    return d > 0 ? 1 : (d < 0 ? -1 : 0);
}

int64_t along(const Segment& s, const POINT& p)
{
    int64_t dx = std::abs(static_cast<int64_t>(s.b.x) - s.a.x), dy = std::abs(static_cast<int64_t>(s.b.y) - s.a.y);
    return dx >= dy ? p.x : p.y;
}

namespace {

bool in_box(const Segment& s, const POINT& p)
{
    return std::min(s.a.x, s.b.x) <= p.x && p.x <= std::max(s.a.x, s.b.x) && std::min(s.a.y, s.b.y) <= p.y &&
           p.y <= std::max(s.a.y, s.b.y);
}

Contact collinear_contact(const Segment& s, const Segment& t)
{
    int64_t s0 = along(s, s.a), s1 = along(s, s.b), t0 = along(s, t.a), t1 = along(s, t.b);
    if (s0 > s1) std::swap(s0, s1);
    if (t0 > t1) std::swap(t0, t1);
    int64_t lo = std::max(s0, t0), hi = std::min(s1, t1);
    if (lo < hi) return Contact::overlap;
    return lo == hi ? Contact::touch : Contact::none;
}

}  // namespace

bool on_segment(const Segment& s, const POINT& p)
{
    return in_box(s, p) && orientation(s.a, s.b, p) == 0;
}

Contact segment_contact(const Segment& s, const Segment& t)
{
    int o1 = orientation(s.a, s.b, t.a), o2 = orientation(s.a, s.b, t.b);
    if (o1 == o2 && o1 != 0) return Contact::none;
    int o3 = orientation(t.a, t.b, s.a), o4 = orientation(t.a, t.b, s.b);
    if (o3 == o4 && o3 != 0) return Contact::none;
    if (o1 == 0 && o2 == 0) return collinear_contact(s, t);
    if (o1 * o2 < 0 && o3 * o4 < 0) return Contact::proper;
    // one end point lies on the other segment's line, inside the other's span
    if ((o1 == 0 && in_box(s, t.a)) || (o2 == 0 && in_box(s, t.b)) || (o3 == 0 && in_box(t, s.a)) ||
        (o4 == 0 && in_box(t, s.b)))
        return Contact::touch;
    return Contact::none;
}

std::vector<Segment> shape_segments(const FEATURE_STRUCT* s, const Layout& layout)
{
    std::vector<Segment> out;
    for (const Part& part : layout) {
        for (const Span& r : part.rings) {
            for (int32_t i = r.first; i + 1 < r.first + r.count; ++i) out.push_back(Segment{s->points[i], s->points[i + 1]});
        }
    }
    return out;
}

namespace {

// One edge's contribution to the crossing count of a ray from p towards +x; sets *on when p lies
// on the edge.
bool crosses_ray(const Segment& e, const POINT& p, bool* on)
{
    if (on_segment(e, p)) {
        *on = true;
        return false;
    }
    if ((e.a.y > p.y) == (e.b.y > p.y)) return false;
    int o = orientation(e.a, e.b, p);
    return e.b.y > e.a.y ? o > 0 : o < 0;
}

// The same in doubled coordinates.
bool crosses_ray(const Segment& edge, const Twice& p, bool* on)
{
    Twice a = twice(edge.a), b = twice(edge.b);
    if (std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
        p.y <= std::max(a.y, b.y) && turn(a, b, p) == 0) {
        *on = true;
        return false;
    }
    if ((a.y > p.y) == (b.y > p.y)) return false;
    int o = turn(a, b, p);
    return b.y > a.y ? o > 0 : o < 0;
}

}  // namespace

Where locate_in_rings(const std::vector<Segment>& rings, const POINT& p)
{
    bool on = false;
    bool odd = false;
    for (const Segment& e : rings) {
        if (crosses_ray(e, p, &on)) odd = !odd;
        if (on) return Where::boundary;
    }
    return odd ? Where::interior : Where::exterior;
}

void EdgeIndex::build(std::vector<Segment> edges, bool area)
{
    area_ = area;
    size_t n = edges.size();
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t{0});
    auto cx = [&](size_t i) { return static_cast<int64_t>(edges[i].a.x) + edges[i].b.x; };
    auto cy = [&](size_t i) { return static_cast<int64_t>(edges[i].a.y) + edges[i].b.y; };
    std::sort(order.begin(), order.end(), [&](size_t l, size_t r) { return cx(l) < cx(r); });
    size_t leaves = (n + fanout - 1) / fanout;
    auto slices = static_cast<size_t>(std::ceil(std::sqrt(static_cast<double>(leaves))));
    size_t per_slice = slices == 0 ? n : ((leaves + slices - 1) / slices) * fanout;
    for (size_t first = 0; first < n; first += per_slice) {
        auto end = order.begin() + static_cast<std::ptrdiff_t>(std::min(n, first + per_slice));
        std::sort(order.begin() + static_cast<std::ptrdiff_t>(first), end,
                  [&](size_t l, size_t r) { return cy(l) < cy(r); });
    }
    edges_.clear();
    boxes_.clear();
    for (size_t i : order) {
        edges_.push_back(edges[i]);
        boxes_.push_back(segment_box(edges[i]));
    }
    levels_.clear();
    const std::vector<ENVELOPE>* below = &boxes_;
    while (!below->empty()) {
        std::vector<ENVELOPE> level;
        for (size_t first = 0; first < below->size(); first += fanout) {
            ENVELOPE e = (*below)[first];
            for (size_t k = first + 1; k < std::min(below->size(), first + fanout); ++k) {
                const ENVELOPE& b = (*below)[k];
                e = ENVELOPE{std::min(e.minx, b.minx), std::min(e.miny, b.miny), std::max(e.maxx, b.maxx),
                             std::max(e.maxy, b.maxy)};
            }
            level.push_back(e);
        }
        levels_.push_back(std::move(level));
        if (levels_.back().size() == 1) break;
        below = &levels_.back();
    }
    mark_touched();
}

void EdgeIndex::mark_touched()
{
    touched_.assign(edges_.size(), 0);
    for (const Segment& s : edges_) {
        for (const POINT& v : {s.a, s.b}) {
            search(ENVELOPE{v.x, v.y, v.x, v.y}, [&](size_t i) {
                const Segment& e = edges_[i];
                if (!same_point(e.a, v) && !same_point(e.b, v) && on_segment(e, v)) touched_[i] = 1;
                return false;
            });
        }
    }
}

Where EdgeIndex::locate(const POINT& p) const
{
    bool on = false;
    bool odd = false;
    search(ENVELOPE{p.x, p.y, INT32_MAX, p.y}, [&](size_t i) {
        if (crosses_ray(edges_[i], p, &on)) odd = !odd;
        return on;
    });
    if (on) return Where::boundary;
    return area_ && odd ? Where::interior : Where::exterior;
}

Where EdgeIndex::locate_midpoint(const POINT& a, const POINT& b) const
{
    Twice m{static_cast<int64_t>(a.x) + b.x, static_cast<int64_t>(a.y) + b.y};
    // the edges that can meet the ray lie in the grid rows around the midpoint
    auto low = [](int64_t v) { return static_cast<int32_t>(v >= 0 ? v / 2 : (v - 1) / 2); };
    auto high = [](int64_t v) { return static_cast<int32_t>(v >= 0 ? (v + 1) / 2 : v / 2); };
    bool on = false;
    bool odd = false;
    search(ENVELOPE{low(m.x), low(m.y), INT32_MAX, high(m.y)}, [&](size_t i) {
        if (crosses_ray(edges_[i], m, &on)) odd = !odd;
        return on;
    });
    if (on) return Where::boundary;
    return area_ && odd ? Where::interior : Where::exterior;
}

}  // namespace qm
