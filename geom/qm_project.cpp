/*
 * geom/qm_project.cpp
 *    Projection of a shape into another coordinate reference.
 *
 * INTERFACE ROUTINES
 *    QmShapeChangeCoordRef - the shape's points in another coordinate system and system units
 *
 * NOTES
 *    The points are read in coordinate units (QmShapeGetAllPoints), projected by the projection
 *    library when both references have a coordinate system, and rebuilt with the target
 *    reference through the shape builders, so that the delimiters stay right when two points fall
 *    on one system-unit point. Z values and measures keep their coordinate values.
 */
#include <vector>

#include "geom/qm_internal.h"
#include "proj/kvproj.h"

using namespace qm;

namespace {

// Carries a shape from read_plane through project to rebuild in coordinate units, detached from
// both shapes. An empty z or m means the source has no such values, or no points at all.
struct PlaneShape {
    int32_t kind = 0;
    std::vector<int32_t> part_offsets;
    std::vector<VX_POINT> points;
    std::vector<double> z, m;
};

// Asks for the counts first, because QmShapeGetAllPoints fills arrays that must already have their
// full size.
int32_t read_plane(const FEATURE_STRUCT* s, PlaneShape& out)
{
    int32_t parts = 0, subparts = 0, n = 0;
    int32_t rc = QmShapeGetNumParts(s, &parts, &subparts);
    if (rc == QM_SUCCESS) rc = QmShapeGetNumPoints(s, 0, 0, &n);
    if (rc != QM_SUCCESS) return rc;
    out.kind = QM_ENTITY_KIND(s->entity);
    out.part_offsets.resize(static_cast<size_t>(parts));
    // Filled by the call below but not kept: rebuild passes on part offsets only.
    std::vector<int32_t> sub(static_cast<size_t>(subparts));
    out.points.resize(static_cast<size_t>(n));
    if (s->z != nullptr) out.z.resize(static_cast<size_t>(n));
    if (s->measures != nullptr) out.m.resize(static_cast<size_t>(n));
    if (n == 0) return QM_SUCCESS;
    return QmShapeGetAllPoints(s, QM_ROTATION_DEFAULT, out.part_offsets.data(), sub.data(), out.points.data(),
                               out.z.empty() ? nullptr : out.z.data(), out.m.empty() ? nullptr : out.m.data());
}

// Changes x and y in place. With no coordinate system on either side the points pass through
// untouched and geogtran is not looked at; with one on just one side there is nothing to project
// between, hence the mismatch code.
int32_t project(const COORDREF* from, const COORDREF* to, struct kv_object* geogtran, PlaneShape& ps)
{
    if (from->coordsys == nullptr && to->coordsys == nullptr) return QM_SUCCESS;
    if (from->coordsys == nullptr || to->coordsys == nullptr) return QM_E_COORDREF_MISMATCH;
    if (geogtran != nullptr && !kv_geogtran_p(geogtran)) return QM_E_INVALID_VALUE;
    std::vector<double> x, y;
    // kv_transform works in place on separate x and y arrays, so points (1,2) and (3,4) go in as x
    // = {1,3}, y = {2,4} and are paired again by index afterwards.
    for (const VX_POINT& p : ps.points) {
        x.push_back(p.x);
        y.push_back(p.y);
    }
    if (x.empty()) return QM_SUCCESS;
    int32_t rc = kv_transform(from->coordsys, to->coordsys, geogtran, static_cast<int32_t>(x.size()), x.data(),
                              y.data());
    if (rc != 0) return QM_E_PROJECTION;
    for (size_t i = 0; i < x.size(); ++i) ps.points[i] = VX_POINT{x[i], y[i]};
    return QM_SUCCESS;
}

// The builders take NULL, not an empty array, for absent z values, measures or part offsets.
int32_t rebuild(const PlaneShape& ps, FEATURE_STRUCT* target)
{
    int32_t n = static_cast<int32_t>(ps.points.size());
    const double* z = ps.z.empty() ? nullptr : ps.z.data();
    const double* m = ps.m.empty() ? nullptr : ps.m.data();
    int32_t parts = static_cast<int32_t>(ps.part_offsets.size());
    const int32_t* offs = ps.part_offsets.empty() ? nullptr : ps.part_offsets.data();
    switch (ps.kind) {
    case QM_ENTITY_POINT:
        return QmSubShapeGeneratePoint(n, ps.points.data(), z, m, target);
    case QM_ENTITY_LINE:
    case QM_ENTITY_SIMPLE_LINE:
        // Passing ps.kind on keeps a simple line a simple line.
        return QmSubGenerateLinearShape(ps.kind, n, parts, offs, ps.points.data(), z, m, target);
    case QM_ENTITY_AREA:
        return QmSubShapeGeneratePolygon(n, parts, offs, ps.points.data(), z, m, target);
    default:
        return QmShapeMakeNil(target);
    }
}

}  // namespace

extern "C" QMGEOM81_API int32_t QmShapeChangeCoordRef(const FEATURE_STRUCT* source, const COORDREF* coordref,
                                                      struct kv_object* geogtran, FEATURE_STRUCT* target)
{
    if (!shape_live(source)) return QM_E_SHAPE_HANDLE;
    if (!coordref_live(coordref) || !coordref_live(source->coordref)) return QM_E_COORDREF_HANDLE;
    int32_t rc = check_writable(target);
    if (rc != QM_SUCCESS) return rc;
    // Reading and projecting finish before the target is touched, so an error there leaves it as
    // it was.
    return guarded([&] {
        PlaneShape ps;
        int32_t r = read_plane(source, ps);
        if (r == QM_SUCCESS) r = project(source->coordref, coordref, geogtran, ps);
        if (r != QM_SUCCESS) return r;
        // Taken before the target changes, since the target may be the source itself.
        bool verified = (source->entity & QM_ENTITY_UNVERIFIED) == 0;
        // Must precede rebuild, whose builders turn coordinate units into system units by the
        // target's own reference.
        r = QmShapeSetCoordRef(target, coordref);
        if (r == QM_SUCCESS) r = rebuild(ps, target);
        // Moving and rounding points can alter the geometry, so the source's verified state is not
        // copied but earned again; an unverified source skips this.
        if (r == QM_SUCCESS && verified && !QmShapeIsNil(target)) {
            r = QmsShapeVerify(target);
            if (r == QM_SUCCESS) target->entity = static_cast<int16_t>(target->entity & ~QM_ENTITY_UNVERIFIED);
        }
        if (r == QM_SUCCESS) target->fid = source->fid;
        return r;
    });
}
