/*
 * geom/qm_edges.h
 *    Exact predicates on integer segments and a static index of a shape's edges, so that a
 *    prepared filter can answer point location and segment contact without GEOS.
 *
 * NOTES
 *    Coordinates are the shapes' int32 system units; every predicate is computed exactly in
 *    128-bit integers, so its answer never depends on rounding. The index is a packed R-tree
 *    (sort-tile-recursive, 8 entries a node) over the edges' envelopes, built once and read only.
 */
#ifndef QM_EDGES_H
#define QM_EDGES_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "geom/qm_internal.h"

namespace qm {

struct Segment {
    POINT a, b;
};

// Sign of the turn a -> b -> c: 1 counterclockwise, -1 clockwise, 0 collinear.
int orientation(const POINT& a, const POINT& b, const POINT& c);

// Position of p along the dominant axis of s (orders points on s).
int64_t along(const Segment& s, const POINT& p);

// p lies on the closed segment.
bool on_segment(const Segment& s, const POINT& p);

// How two segments meet: not at all, properly (at one point inside both, not collinear), touching
// (at a single point that is an end point of one of them), or along a piece of positive length.
enum class Contact { none, proper, touch, overlap };
Contact segment_contact(const Segment& s, const Segment& t);

inline ENVELOPE segment_box(const Segment& s)
{
    return ENVELOPE{s.a.x < s.b.x ? s.a.x : s.b.x, s.a.y < s.b.y ? s.a.y : s.b.y, s.a.x > s.b.x ? s.a.x : s.b.x,
                    s.a.y > s.b.y ? s.a.y : s.b.y};
}

inline bool boxes_meet(const ENVELOPE& a, const ENVELOPE& b)
{
    return a.minx <= b.maxx && b.minx <= a.maxx && a.miny <= b.maxy && b.miny <= a.maxy;
}

inline bool box_within(const ENVELOPE& in, const ENVELOPE& out)
{
    return in.minx >= out.minx && in.maxx <= out.maxx && in.miny >= out.miny && in.maxy <= out.maxy;
}

// Where a point lies with respect to an area.
enum class Where { exterior = -1, boundary = 0, interior = 1 };

// The segments of one shape's spans: line parts, or closed rings (their last point repeats the
// first, so ring edges come out closed).
std::vector<Segment> shape_segments(const FEATURE_STRUCT* s, const Layout& layout);

// Location of p by the crossing rule over the edges of closed rings, brute force (for the small
// rings of one feature).
Where locate_in_rings(const std::vector<Segment>& rings, const POINT& p);

class EdgeIndex {
public:
    // Indexes the edges; `area` when they are the closed rings of an area (locate() then works).
    // An edge is marked touched when another edge's end point lies inside it.
    void build(std::vector<Segment> edges, bool area);

    bool empty() const { return edges_.empty(); }
    const Segment& edge(size_t i) const { return edges_[i]; }
    bool touched(size_t i) const { return touched_[i] != 0; }

    // Location of p in the indexed area (crossing rule, exact).
    Where locate(const POINT& p) const;
    // Location of the midpoint of a and b (which need not lie on the grid), exactly.
    Where locate_midpoint(const POINT& a, const POINT& b) const;

    // Calls visit(i) for each edge whose envelope meets `box`, until visit returns true;
    // returns whether it did.
    template <class Visit>
    bool search(const ENVELOPE& box, Visit&& visit) const
    {
        if (levels_.empty()) return false;
        const std::vector<ENVELOPE>& top = levels_.back();
        for (size_t n = 0; n < top.size(); ++n) {
            if (descend(levels_.size() - 1, n, box, visit)) return true;
        }
        return false;
    }

private:
    static constexpr size_t fanout = 8;
    std::vector<Segment> edges_;
    std::vector<ENVELOPE> boxes_;                 // per edge
    std::vector<std::vector<ENVELOPE>> levels_;   // node envelopes; level 0 groups edges
    std::vector<uint8_t> touched_;
    bool area_ = false;

    template <class Visit>
    bool descend(size_t level, size_t node, const ENVELOPE& box, Visit& visit) const
    {
        if (!boxes_meet(levels_[level][node], box)) return false;
        size_t first = node * fanout;
        if (level == 0) {
            size_t end = first + fanout < edges_.size() ? first + fanout : edges_.size();
            for (size_t i = first; i < end; ++i) {
                if (boxes_meet(boxes_[i], box) && visit(i)) return true;
            }
            return false;
        }
        size_t count = levels_[level - 1].size();
        size_t end = first + fanout < count ? first + fanout : count;
        for (size_t c = first; c < end; ++c) {
            if (descend(level - 1, c, box, visit)) return true;
        }
        return false;
    }
    void mark_touched();
};

}  // namespace qm

#endif /* QM_EDGES_H */
