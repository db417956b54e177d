/*
 * geom/qm_filter.h
 *    Relations of a prepared filter with a feature decided on the filter's edge index: whether
 *    their interiors meet, their boundaries meet, the filter contains the feature, they share a
 *    point, the filter crosses the feature, or their linework shares a segment.
 *
 * NOTES
 *    Each test answers yes or no only from an exact witness (a feature vertex strictly inside the
 *    filter, a proper crossing of two edges, a collinear overlap, no contact at all) and answers
 *    unknown otherwise; the caller then asks GEOS for the full relation matrix. The tests trust
 *    topology only where it holds: an area filter must be valid for GEOS (checked once when it is
 *    prepared), an area feature must be verified (no QM_ENTITY_UNVERIFIED mark).
 */
#ifndef QM_FILTER_H
#define QM_FILTER_H

#include <vector>

#include "geom/qm_edges.h"

namespace qm {

enum class Tri { no, yes, unknown };

// The filter's edges, built once per search specification.
struct EdgeFilter {
    int32_t kind = 0;        // entity kind of the filter
    bool usable = false;     // the tests may decide (line filter, or area filter valid for GEOS)
    ENVELOPE envelope{0, 0, 0, 0};
    EdgeIndex edges;
};

// Builds the index of a line or area filter; `valid` tells whether GEOS holds the area valid.
void build_edge_filter(EdgeFilter& f, const FEATURE_STRUCT* shape, const Layout& layout, bool valid);

// The feature as the tests read it: its record, its parts and its envelope.
struct FeatureView {
    const FEATURE_STRUCT* shape;
    const Layout* layout;
    int32_t kind;
    ENVELOPE envelope;
};

FeatureView feature_view(const FEATURE_STRUCT* shape, const Layout& layout);

// Interiors of an area filter and the feature meet (matrix entry II not empty).
Tri interiors_meet(const EdgeFilter& f, const FeatureView& s);
// Boundaries of an area filter and the feature meet (entry BB not empty).
Tri boundaries_meet(const EdgeFilter& f, const FeatureView& s);
// An area filter contains the feature (no point of it outside, one inside: GEOS's contains).
Tri filter_contains(const EdgeFilter& f, const FeatureView& s);
// An area filter and the feature share a point (GEOS's intersects).
Tri filter_meets(const EdgeFilter& f, const FeatureView& s);
// An area filter crosses the feature (the OGC crosses of GEOS).
Tri filter_crosses(const EdgeFilter& f, const FeatureView& s);
// The linework of a line or area filter and of the feature share a piece of dimension 1.
Tri linework_overlaps(const EdgeFilter& f, const FeatureView& s);

}  // namespace qm

#endif /* QM_FILTER_H */
