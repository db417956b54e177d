/*
 * geom/qm_geos.h
 *    The bridge to GEOS: one reentrant context per thread, owners of GEOS objects, and the
 *    conversion of a shape (system units) into a GEOS geometry.
 *
 * NOTES
 *    Coordinates go to GEOS as the shape's int32 system units (exact in double), once per shape
 *    per operation. Point kinds become (Multi)Point, line kinds (Multi)LineString, areas
 *    (Multi)Polygon; a nil shape an empty GeometryCollection.
 */
#ifndef QM_GEOS_H
#define QM_GEOS_H

#include <geos_c.h>

#include <memory>

#include "geom/qm_internal.h"

namespace qm {

// The calling thread's GEOS context (created on first use, destroyed with the thread).
GEOSContextHandle_t geos();

struct GeomFree {
    void operator()(GEOSGeometry* g) const noexcept { GEOSGeom_destroy_r(geos(), g); }
};
struct PreparedFree {
    void operator()(const GEOSPreparedGeometry* g) const noexcept { GEOSPreparedGeom_destroy_r(geos(), g); }
};
using GeomPtr = std::unique_ptr<GEOSGeometry, GeomFree>;
using PreparedPtr = std::unique_ptr<const GEOSPreparedGeometry, PreparedFree>;

// The shape as a GEOS geometry; NULL with *rc set when the layout is bad or GEOS fails.
GeomPtr to_geos(const FEATURE_STRUCT* s, const Layout& layout, int32_t* rc);
// One ring or line span as a GEOS LinearRing / LineString.
GeomPtr span_geometry(const FEATURE_STRUCT* s, const Span& span, bool ring);
// The 3 x 3 dimension matrix of relate(a, b): -1 empty, 0, 1, 2. False when GEOS fails.
bool relate_matrix(const GEOSGeometry* a, const GEOSGeometry* b, int32_t m[3][3]);

}  // namespace qm

#endif /* QM_GEOS_H */
