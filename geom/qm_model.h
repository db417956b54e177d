/*
 * geom/qm_model.h
 *    A shape's geometry as plain runs of system-unit vertices, the form in which the shape
 *    operations read, change and write shapes, and its conversions from and to GEOS.
 *
 * NOTES
 *    Model parts: a point kind has one run of one vertex per part; a line kind one run per part;
 *    an area per part its shell then its holes, each ring a closed run. GEOS results come back
 *    through geos_model: coordinates are rounded half away from zero to system units and must lie
 *    in 0 .. 2147483647 (else the caller's range code); lines that collapse to a point and rings
 *    that collapse to no area are dropped.
 */
#ifndef QM_MODEL_H
#define QM_MODEL_H

#include <vector>

#include "geom/qm_geos.h"

namespace qm {

struct Model {
    int32_t kind = QM_ENTITY_NIL;  // point, line, simple line, area, or nil
    bool z = false;                // the vertices' z values count
    bool m = false;                // the vertices' measures count
    std::vector<std::vector<Run>> parts;
};

// The shape's geometry. -2004 for a record whose points do not form its kind.
int32_t read_model(const FEATURE_STRUCT* s, Model& out);

// Replaces the target's geometry with the model (verified when asked, as the builders do) and
// gives it `coordref` (when not NULL and not the target's own). On failure the geometry stays.
int32_t write_model(const Model& model, const COORDREF* coordref, FEATURE_STRUCT* target, bool verify);

// Number of vertices of the model (ring closures included).
size_t model_points(const Model& model);

// The model as a GEOS geometry (kind as in to_geos); NULL when GEOS fails.
GeomPtr model_geos(const Model& model);

// Bit 1 << d for each dimension d (0 points, 1 lines, 2 areas) the geometry holds, empty parts aside.
int geos_dimensions(const GEOSGeometry* g);

// The pieces of dimension `dim` of a GEOS geometry in system units, as a model of kind point
// (0), line (1) or area (2). 0, `range_code`, -2004 (not finite), -2018.
int32_t geos_model(const GEOSGeometry* g, int dim, int32_t range_code, Model& out);

// Gives the vertices of `result` the z values and measures of `sources` (the models it was made
// from): a vertex that is a source vertex takes its values, one on a source segment values
// interpolated along it, any other vertex 0. Sets result.z / result.m when a source has them.
void attach_values(Model& result, const std::vector<const Model*>& sources);

// A malloc'd array of new shapes, one per model (verified), on the coordinate reference of
// `like`; the caller frees it with QmShapeFreeArray. No models: *count 0 and *shapes NULL.
int32_t shape_array(const std::vector<Model>& models, const FEATURE_STRUCT* like, int32_t* count,
                    FEATURE_STRUCT*** shapes);

// Coordinate-unit values of a reference's system units, dimension by dimension.
struct PlaneUnits {
    double fx = 0, fy = 0, xy = 1, fz = 0, zu = 1, fm = 0, mu = 1;
    explicit PlaneUnits(const COORDREF* c);
    double x(int32_t v) const { return v / xy + fx; }
    double y(int32_t v) const { return v / xy + fy; }
    double z(int32_t v) const { return v / zu + fz; }
    double m(int32_t v) const { return v / mu + fm; }
};

// A vertex given in coordinate units into system units (z and m only when asked).
// -2023, -2003 (not finite), -2021.
int32_t plane_vertex(const COORDREF* c, const VX_ZYLPOINT& p, bool with_z, bool with_m, Vertex& out);

// The kind of a GEOS dimension.
inline int32_t kind_of_dimension(int dim)
{
    return dim == 0 ? QM_ENTITY_POINT : dim == 1 ? QM_ENTITY_LINE : QM_ENTITY_AREA;
}

inline int dimension_of_kind(int32_t kind)
{
    return kind == QM_ENTITY_POINT ? 0 : kind == QM_ENTITY_AREA ? 2 : 1;
}

}  // namespace qm

#endif /* QM_MODEL_H */
