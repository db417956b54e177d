/*
 * geom/qm_build.cpp
 *    Builders: shapes from points in coordinate units, checked or not.
 *
 * INTERFACE ROUTINES
 *    QmShapeGeneratePoint, QmShapeGenerateLine, QmShapeGenerateSimpleLine, QmShapeGeneratePolygon,
 *    QmShapeGenerateRectangle, QmSubShapeGeneratePoint, QmSubGenerateLinearShape,
 *    QmSubShapeGeneratePolygon
 *
 * NOTES
 *    A builder converts the points with the shape's coordinate reference, drops repeated
 *    consecutive points, writes the delimiters of geom/qmgeom.h NOTES (line separators, closed
 *    rings, shells counterclockwise and holes clockwise), verifies the result when asked, and only
 *    then replaces the shape's geometry; a failure leaves the shape as it was. Derived values
 *    (envelope, area, length) are computed and marked current.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "geom/qm_internal.h"

using namespace qm;

namespace {

// One builder call's arguments, borrowed for the length of the call: nothing here is copied or
// freed. A null z or measures means the shape gets none of that ordinate.
struct Input {
    int32_t num_pts;
    int32_t num_parts;
    // Index of each part's first point. With offsets {0, 4} and 9 points, the parts are points 0-3
    // and 4-8. When null, num_parts is ignored and all points form one part.
    const int32_t* part_offsets;
    const VX_POINT* points;
    const double* z;
    const double* measures;
};

// Runs before anything is read through the input pointers, so convert can index them without
// further checks. Zero points is valid input and later gives a nil shape.
int32_t check_input(const Input& in, FEATURE_STRUCT* shape)
{
    int32_t rc = check_writable(shape);
    if (rc != QM_SUCCESS) return rc;
    if (in.num_pts < 0 || in.num_parts < 0) return QM_E_INVALID_VALUE;
    if (in.num_pts > 0 && in.points == nullptr) return QM_E_NULL_POINTER;
    if (in.part_offsets == nullptr || in.num_parts == 0) return QM_SUCCESS;
    for (int32_t i = 0; i < in.num_parts; ++i) {
        int32_t off = in.part_offsets[i];
        // Offsets must start at 0, rise strictly and stay below num_pts, so each part holds at
        // least one point. {0, 3, 3} is refused for an empty part. Given offsets together with
        // zero points are refused as well, since even offset 0 is then out of range.
        if ((i == 0 && off != 0) || off < 0 || off >= in.num_pts || (i > 0 && off <= in.part_offsets[i - 1]))
            return QM_E_PART_OFFSET;
    }
    return QM_SUCCESS;
}

// The input's parts as runs of system-unit vertices.
int32_t convert(const Input& in, const COORDREF* c, std::vector<Run>& parts)
{
    int32_t nparts = in.part_offsets != nullptr && in.num_parts > 0 ? in.num_parts : 1;
    // With no points the loop does not run and parts stays empty, rather than holding one empty
    // run.
    for (int32_t pi = 0; pi < nparts && in.num_pts > 0; ++pi) {
        int32_t first = nparts == 1 ? 0 : in.part_offsets[pi];
        int32_t end = pi + 1 < nparts ? in.part_offsets[pi + 1] : in.num_pts;
        Run run;
        for (int32_t i = first; i < end; ++i) {
            Vertex v{{0, 0}, 0, 0};
            // Each point is converted singly so that its x, y, z and measure land in one Vertex.
            // The later steps that drop or reverse vertices then cannot separate an ordinate from
            // its point. The first failure ends the whole conversion.
            int32_t rc = QmsSimplePointsToSystem(c, 1, &in.points[i], nullptr, &v.p, nullptr);
            if (rc == QM_SUCCESS && in.z != nullptr) rc = QmsValueToSystem(c->falsez, c->zunits, in.z[i], &v.z);
            if (rc == QM_SUCCESS && in.measures != nullptr)
                rc = QmsValueToSystem(c->falsem, c->munits, in.measures[i], &v.m);
            if (rc != QM_SUCCESS) return rc;
            run.push_back(v);
        }
        parts.push_back(std::move(run));
    }
    return QM_SUCCESS;
}

// Only x and y are compared. Of several consecutive vertices at one place the first survives, and
// the z and measure of the others are lost with them.
Run without_repeats(const Run& run)
{
    Run out;
    for (const Vertex& v : run) {
        if (out.empty() || !same_point(out.back().p, v.p)) out.push_back(v);
    }
    return out;
}

// Twice the signed area by the cross-product sum, positive for a counterclockwise ring. The ring
// must already be closed, as no edge is added from last to first. For (0,0) (2,0) (2,2) (0,2)
// (0,0) the terms are 0, 4, 4, 0, giving 8 for an area of 4. Products are taken in 128 bits so
// that large coordinates do not overflow.
__int128 run_area2(const Run& r)
{
    __int128 sum = 0;
    for (size_t i = 0; i + 1 < r.size(); ++i)
        sum += static_cast<__int128>(r[i].p.x) * r[i + 1].p.y - static_cast<__int128>(r[i + 1].p.x) * r[i].p.y;
    return sum;
}

// Splits a part into closed rings: a ring ends at its first return to its start; a last run that
// does not return is closed here.
std::vector<Run> rings_of(const Run& part)
{
    std::vector<Run> rings;
    Run cur;
    size_t distinct = 0;  // points of cur without consecutive repeats
    for (const Vertex& v : part) {
        if (cur.empty() || !same_point(cur.back().p, v.p)) ++distinct;
        cur.push_back(v);
        // Four is the smallest closed ring, a triangle A B C A. In A B A the return to A comes at
        // the third distinct point, so the run goes on. Counting without repeats keeps A A B A
        // from passing as a ring.
        if (distinct >= 4 && same_point(cur.front().p, v.p)) {
            rings.push_back(std::move(cur));
            cur.clear();
            distinct = 0;
        }
    }
    // For A B C A A the ring closes at the first return and the extra A is left over in cur. It
    // only repeats the closing point, so it is dropped instead of becoming a ring of its own.
    bool repeats_closure = !cur.empty() && !rings.empty() && distinct == 1 && same_point(cur[0].p, rings.back().back().p);
    if (!cur.empty() && !repeats_closure) {  // a last ring that does not return is closed here
        // A single point is left alone, since closing it would only duplicate it.
        if (cur.size() > 1) cur.push_back(cur.front());
        rings.push_back(std::move(cur));
    }
    return rings;
}

// Points are joined as given. Repeats are kept here, unlike for lines and areas.
Run sequence_points(const std::vector<Run>& parts)
{
    Run out;
    for (const Run& r : parts)
        for (const Vertex& v : r) out.push_back(v);
    return out;
}

// Parts A B and C D become A B B C D. Repeats inside a part have to go first, because a doubled
// point is what marks the boundary between parts.
Run line_points(const std::vector<Run>& parts)
{
    Run out;
    for (const Run& raw : parts) {
        Run r = without_repeats(raw);
        if (!out.empty()) out.push_back(out.back());  // the separator repeats the previous point
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

// Rings are laid end to end with no separator, each one ending at its return to its start. Within
// an input part the first ring kept is the shell and the later ones are its holes.
Run area_points(const std::vector<Run>& parts)
{
    // rings first, then repeats: a ring may start where the ring before it ends
    std::vector<std::vector<Run>> rings;
    // Set over all parts before any ring is written, which is why there are two passes: a lone
    // point in the first part must be dropped even if the only real ring is in the last. If there
    // are nothing but lone points, they are kept.
    bool any_ring = false;
    for (const Run& raw : parts) {
        rings.push_back(rings_of(raw));
        for (Run& r : rings.back()) {
            r = without_repeats(r);
            any_ring = any_ring || r.size() > 1;
        }
    }
    Run out;
    for (std::vector<Run>& part : rings) {
        size_t kept = 0;
        for (Run& r : part) {
            // a lone point beside rings bounds nothing; kept, it would repeat the next ring's
            // start, which a second reading of the shape would drop
            if (r.size() < 2 && any_ring)
                continue;
            __int128 a = run_area2(r);
            // Counts only the rings written, so a skipped lone point does not take the shell's
            // place.
            bool want_ccw = kept++ == 0;
            // Reversing keeps the ring closed because its first and last points coincide. A ring
            // of zero area has no direction and stays as it is.
            if ((want_ccw && a < 0) || (!want_ccw && a > 0)) std::reverse(r.begin(), r.end());
            out.insert(out.end(), r.begin(), r.end());
        }
    }
    return out;
}

// The record over `pts` that is verified before the shape changes.
FEATURE_STRUCT scratch_record(const LaidPoints& pts, int16_t entity, const FEATURE_STRUCT* shape, bool with_z,
                              bool with_m)
{
    // The record borrows the arrays of pts and the shape's coordref, hence the const_casts. It
    // must not be freed or outlive pts; install copies the data out of it.
    FEATURE_STRUCT rec{};
    rec.active = QM_ACTIVE;
    rec.numofpts = static_cast<int32_t>(pts.count);
    rec.entity = entity;
    const bool any = pts.count > 0;
    rec.points = any ? const_cast<POINT*>(pts.xy) : nullptr;
    rec.z = with_z && any ? const_cast<int32_t*>(pts.z) : nullptr;
    rec.measures = with_m && any ? const_cast<int32_t*>(pts.m) : nullptr;
    rec.allocated = rec.numofpts;
    rec.coordref = shape->coordref;
    return rec;
}

// Area and length of the installed shape; a point's are 0 without laying out its parts (the
// layouts allocate, and a fetch of points installs one a row).
void measure(FEATURE_STRUCT* shape)
{
    if (QM_ENTITY_KIND(shape->entity) == QM_ENTITY_POINT) {
        shape->area = 0.0;
        shape->len = 0.0;
        return;
    }
    QmsShapeArea(shape);
    QmsShapeLength(shape);
}

// Copies the points into arrays the shape owns. Entity and point count are set before the derived
// values, since measure chooses its path by the entity.
int32_t install(FEATURE_STRUCT* shape, const FEATURE_STRUCT& rec, const LaidPoints& pts, bool with_z, bool with_m)
{
    int32_t n = rec.numofpts;
    // An ordinate the new geometry lacks is released and nulled, so no old array stays beside the
    // new points.
    if (!with_z) {
        std::free(shape->z);
        shape->z = nullptr;
    }
    if (!with_m) {
        std::free(shape->measures);
        shape->measures = nullptr;
    }
    int32_t rc = QmsShapeAllocate(shape, n, with_z, with_m);
    if (rc != QM_SUCCESS) return rc;
    if (n > 0) {
        std::memcpy(shape->points, pts.xy, sizeof(POINT) * static_cast<size_t>(n));
        if (with_z) std::memcpy(shape->z, pts.z, sizeof(int32_t) * static_cast<size_t>(n));
        if (with_m) std::memcpy(shape->measures, pts.m, sizeof(int32_t) * static_cast<size_t>(n));
    }
    shape->numofpts = n;
    shape->entity = rec.entity;
    QmsNvelop(shape);
    measure(shape);
    shape->calc_flags = QM_FLAG_AREA | QM_FLAG_LENGTH | QM_FLAG_EXTENT;
    return QM_SUCCESS;
}

// The coordinate reference must exist before convert, which takes its offsets and units from it; a
// shape without one gets a newly created one.
int32_t build(int32_t kind, const Input& in, FEATURE_STRUCT* shape, bool verify)
{
    int32_t rc = check_input(in, shape);
    if (rc != QM_SUCCESS) return rc;
    if (shape->coordref == nullptr) {
        rc = QmCoordRefCreate(&shape->coordref);
        if (rc != QM_SUCCESS) return rc;
    }
    std::vector<Run> parts;
    rc = convert(in, shape->coordref, parts);
    if (rc != QM_SUCCESS) return rc;
    return qm::build_shape(kind, parts, in.z != nullptr, in.measures != nullptr, shape, verify);
}

// The way in for every builder below. The vectors filled during a build can throw, so build runs
// inside guarded instead of being called directly from the C interface.
int32_t guarded_build(int32_t kind, const Input& in, FEATURE_STRUCT* shape, bool verify)
{
    return guarded([&] { return build(kind, in, shape, verify); });
}

}  // namespace

namespace qm {

// Lays out the runs by the rule of their kind; any kind other than point or area is treated as a
// line. The z and m arrays are reserved in either case, and with_z and with_m decide whether they
// reach the shape.
int32_t build_shape(int32_t kind, const std::vector<Run>& parts, bool with_z, bool with_m, FEATURE_STRUCT* shape,
                    bool verify)
{
    Run pts = kind == QM_ENTITY_POINT ? sequence_points(parts)
              : kind == QM_ENTITY_AREA ? area_points(parts)
                                       : line_points(parts);
    BuiltPoints built;
    built.xy.reserve(pts.size());
    built.z.reserve(pts.size());
    built.m.reserve(pts.size());
    for (const Vertex& v : pts) built.push(v);
    return install_points(kind, parts.size(), built.laid(), with_z, with_m, shape, verify);
}

// Sets the entity flags, verifies if asked and installs. A negative parts means the count is
// unknown and is taken from the layout of the scratch record; if that layout fails it counts as 0.
// No points gives a nil entity, with neither flags nor verification.
int32_t install_points(int32_t kind, size_t runs, const LaidPoints& pts, bool with_z, bool with_m,
                       FEATURE_STRUCT* shape, bool verify, int32_t parts)
{
    int32_t entity = pts.count == 0 ? QM_ENTITY_NIL : kind;
    FEATURE_STRUCT rec = scratch_record(pts, static_cast<int16_t>(entity), shape, with_z, with_m);
    if (entity != QM_ENTITY_NIL) {
        int32_t nparts = parts;
        Layout layout;
        if (nparts < 0 && shape_layout(&rec, layout) == QM_SUCCESS) nparts = static_cast<int32_t>(layout.size());
        nparts = nparts < 0 ? 0 : nparts;
        // Several input runs make a line multipart, and several points make a point shape
        // multipart. An area goes by the part count alone, because its runs may be dropped or
        // split into rings on the way.
        if (nparts > 1 || (kind != QM_ENTITY_AREA && kind != QM_ENTITY_POINT && runs > 1) ||
            (kind == QM_ENTITY_POINT && pts.count > 1))
            entity |= QM_ENTITY_MULTIPART;
        if (!verify) entity |= QM_ENTITY_UNVERIFIED;
        // The flags must be in the record before verification, and install copies the entity from
        // here.
        rec.entity = static_cast<int16_t>(entity);
        if (verify) {
            int32_t rc = QmsShapeVerify(&rec);
            if (rc != QM_SUCCESS) return rc;
        }
    }
    return install(shape, rec, pts, with_z, with_m);
}

}  // namespace qm

extern "C" {

QMGEOM81_API int32_t QmShapeGeneratePoint(int32_t num_pts, const VX_POINT* points, const double* z,
                                          const double* measures, FEATURE_STRUCT* shape)
{
    return guarded_build(QM_ENTITY_POINT, Input{num_pts, 1, nullptr, points, z, measures}, shape, true);
}

QMGEOM81_API int32_t QmShapeGenerateLine(int32_t num_pts, int32_t num_parts, const int32_t* part_offsets,
                                         const VX_POINT* points, const double* z, const double* measures,
                                         FEATURE_STRUCT* shape)
{
    return guarded_build(QM_ENTITY_LINE, Input{num_pts, num_parts, part_offsets, points, z, measures}, shape,
                         true);
}

QMGEOM81_API int32_t QmShapeGenerateSimpleLine(int32_t num_pts, int32_t num_parts, const int32_t* part_offsets,
                                               const VX_POINT* points, const double* z, const double* measures,
                                               FEATURE_STRUCT* shape)
{
    return guarded_build(QM_ENTITY_SIMPLE_LINE, Input{num_pts, num_parts, part_offsets, points, z, measures},
                         shape, true);
}

QMGEOM81_API int32_t QmShapeGeneratePolygon(int32_t num_pts, int32_t num_parts, const int32_t* part_offsets,
                                            const VX_POINT* points, const double* z, const double* measures,
                                            FEATURE_STRUCT* shape)
{
    return guarded_build(QM_ENTITY_AREA, Input{num_pts, num_parts, part_offsets, points, z, measures}, shape,
                         true);
}

QMGEOM81_API int32_t QmShapeGenerateRectangle(double minx, double miny, double maxx, double maxy,
                                              FEATURE_STRUCT* shape)
{
    // Written as negated comparisons so that NaN is refused too, along with empty and inverted
    // extents.
    if (!(minx < maxx) || !(miny < maxy)) return QM_E_ENVELOPE;
    // Counterclockwise and already closed, so the ring passes through the polygon path without
    // being reversed or extended.
    const VX_POINT corners[] = {{minx, miny}, {maxx, miny}, {maxx, maxy}, {minx, maxy}, {minx, miny}};
    return QmShapeGeneratePolygon(5, 1, nullptr, corners, nullptr, nullptr, shape);
}

// The QmSub builders make the same input checks and conversion but skip QmsShapeVerify, and a
// shape with points carries QM_ENTITY_UNVERIFIED.
QMGEOM81_API int32_t QmSubShapeGeneratePoint(int32_t num_pts, const VX_POINT* points, const double* z,
                                             const double* measures, FEATURE_STRUCT* shape)
{
    return guarded_build(QM_ENTITY_POINT, Input{num_pts, 1, nullptr, points, z, measures}, shape, false);
}

QMGEOM81_API int32_t QmSubGenerateLinearShape(int32_t kind, int32_t num_pts, int32_t num_parts,
                                              const int32_t* part_offsets, const VX_POINT* points,
                                              const double* z, const double* measures, FEATURE_STRUCT* shape)
{
    // The kind comes from the caller and selects the layout in build_shape, so point, area and
    // values with flag bits set are refused here.
    if (kind != QM_ENTITY_LINE && kind != QM_ENTITY_SIMPLE_LINE) return QM_E_ENTITY_TYPE;
    return guarded_build(kind, Input{num_pts, num_parts, part_offsets, points, z, measures}, shape, false);
}

QMGEOM81_API int32_t QmSubShapeGeneratePolygon(int32_t num_pts, int32_t num_parts, const int32_t* part_offsets,
                                               const VX_POINT* points, const double* z, const double* measures,
                                               FEATURE_STRUCT* shape)
{
    return guarded_build(QM_ENTITY_AREA, Input{num_pts, num_parts, part_offsets, points, z, measures}, shape,
                         false);
}

}  // extern "C"
