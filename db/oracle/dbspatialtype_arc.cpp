/*
 * db/oracle/dbspatialtype_arc.cpp
 *    Circular arcs: construction, angles, extent, areas and densification (see
 *    dbspatialtype_arc.h).
 */
#include "db/oracle/dbspatialtype_arc.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

#include "db/oracle/dbspatialtype_shape.h"
#include "vx_codes.h"

namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;
// An absolute distance in coordinate units, applied to x and y separately; it does not scale with
// the size of the coordinates.
constexpr double same_point_tolerance = 1e-10;
/* Sine of the angle between the two chords below which three points are one line. */
constexpr double collinear_sine = 1e-10;

// Compares only x and y, so a start and end that differ in z or m still count as the same point
// and close a full circle.
bool same_xy(const SDO_ARC_POINT& a, const SDO_ARC_POINT& b)
{
    return std::fabs(a.x - b.x) <= same_point_tolerance &&
           std::fabs(a.y - b.y) <= same_point_tolerance;
}

/* Brings an angle into (-pi, pi]. */
double normalized(double a)
{
    // std::atan2 can return exactly -pi when y is negative zero; the <= here turns that into +pi,
    // so one direction has one angle.
    while (a <= -std::numbers::pi)
        a += two_pi;
    while (a > std::numbers::pi)
        a -= two_pi;
    return a;
}

// Quadrants run 1 to 4 counter-clockwise, and each owns the half-axis where it begins: a point due
// right of the centre is in 1, due top in 2, due left in 3, due bottom in 4. db_sdo_arc_extent
// relies on this to count the axes crossed without missing or doubling one.
int quadrant(double x, double y, double cx, double cy)
{
    if (x > cx && y >= cy)
        return 1;
    if (x <= cx && y > cy)
        return 2;
    if (x < cx && y <= cy)
        return 3;
    return 4;
}

// std::fmin and std::fmax return the other operand when one is NaN, so a NaN coordinate leaves the
// range as it was.
void widen_xy(SDO_RANGES* r, double x, double y)
{
    r->xmin = std::fmin(r->xmin, x);
    r->xmax = std::fmax(r->xmax, x);
    r->ymin = std::fmin(r->ymin, y);
    r->ymax = std::fmax(r->ymax, y);
}

// A zero z or m flag leaves that range untouched, whatever the point holds.
void widen_point(SDO_RANGES* r, const SDO_ARC_POINT& p, int32_t z, int32_t m)
{
    widen_xy(r, p.x, p.y);
    if (z) {
        r->zmin = std::fmin(r->zmin, p.z);
        r->zmax = std::fmax(r->zmax, p.z);
    }
    if (m) {
        r->mmin = std::fmin(r->mmin, p.m);
        r->mmax = std::fmax(r->mmax, p.m);
    }
}

/* The axis point passed on leaving quadrant q in the arc's direction. */
void widen_leaving(SDO_RANGES* r, const SDO_ARC& arc, int q, bool ccw)
{
    double cx = arc.centre_x, cy = arc.centre_y, rad = arc.radius;
    // Entry 0 of both tables is padding, because quadrants count from 1. Counter-clockwise,
    // quadrant 1 is left over the top; clockwise, it is left at the right.
    static const int ccw_axis[] = {0, 0, 1, 2,
                                   3}; /* by quadrant: 0 top, 1 left, 2 bottom, 3 right */
    static const int cw_axis[] = {0, 3, 0, 1, 2};
    int axis = ccw ? ccw_axis[q] : cw_axis[q];
    switch (axis) {
    case 0:
        widen_xy(r, cx, cy + rad);
        break;
    case 1:
        widen_xy(r, cx - rad, cy);
        break;
    case 2:
        widen_xy(r, cx, cy - rad);
        break;
    default:
        widen_xy(r, cx + rad, cy);
        break;
    }
}

SDO_ARC_POINT lerp(const SDO_ARC_POINT& a, const SDO_ARC_POINT& b, double t)
{
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
            a.m + (b.m - a.m) * t};
}

} // namespace

// Needs the centre, both end points and the direction bit set beforehand. Afterwards end_angle -
// start_angle is the signed sweep, positive counter-clockwise and negative clockwise, which the
// extent, area and densify functions depend on.
void db_sdo_arc_angles(SDO_ARC* arc)
{
    double r1 = std::hypot(arc->start.x - arc->centre_x, arc->start.y - arc->centre_y);
    double r2 = std::hypot(arc->end.x - arc->centre_x, arc->end.y - arc->centre_y);
    // Averaging the two distances shares out any small mismatch between the end points and the
    // centre.
    arc->radius = (r1 + r2) / 2.0;
    arc->start_angle =
        normalized(std::atan2(arc->start.y - arc->centre_y, arc->start.x - arc->centre_x));
    arc->end_angle = normalized(std::atan2(arc->end.y - arc->centre_y, arc->end.x - arc->centre_x));
    // One end angle is shifted by a full turn when it lies on the wrong side of the start. A
    // clockwise arc from 0 to pi/2 gets the end angle -3pi/2, a sweep of 270 degrees. Equal angles
    // become a full turn, so end_angle may lie outside (-pi, pi].
    bool ccw = (arc->bits & DB_SDO_ARC_CCW) != 0;
    if (!ccw && arc->start_angle <= arc->end_angle)
        arc->end_angle -= two_pi;
    if (ccw && arc->end_angle <= arc->start_angle)
        arc->end_angle += two_pi;
}

SDO_ARC db_sdo_arc_from_points(const SDO_ARC_POINT& start, const SDO_ARC_POINT& middle,
                               const SDO_ARC_POINT& end)
{
    SDO_ARC arc{};
    arc.start = start;
    arc.middle = middle;
    arc.end = end;
    bool full_circle = same_xy(start, end);
    // Coinciding ends leave no third point to fix a circle, so the middle is taken as
    // diametrically opposite the start.
    if (full_circle) {
        arc.centre_x = (start.x + middle.x) / 2.0;
        arc.centre_y = (start.y + middle.y) / 2.0;
    } else {
        /* The centre is where the perpendicular bisectors of the two chords meet. */
        double a1 = middle.x - start.x, b1 = middle.y - start.y;
        double a2 = end.x - middle.x, b2 = end.y - middle.y;
        double c1 = (a1 * (middle.x + start.x) + b1 * (middle.y + start.y)) / 2.0;
        double c2 = (a2 * (end.x + middle.x) + b2 * (end.y + middle.y)) / 2.0;
        // This is the cross product of the chords, their lengths times the sine of the angle
        // between them, so the test below does not depend on scale. A zero-length chord gives 0 <=
        // 0 and also counts as a line, which keeps the division away from zero.
        double det = a1 * b2 - a2 * b1;
        if (std::fabs(det) <= collinear_sine * std::hypot(a1, b1) * std::hypot(a2, b2)) {
            // A line returns with centre, radius, angles and bits still zero. Its segment area is
            // then 0, and densifying it yields just the start point.
            arc.is_line = 1;
            return arc;
        }
        arc.centre_x = (c1 * b2 - c2 * b1) / det;
        arc.centre_y = (a1 * c2 - a2 * c1) / det;
    }
    // Positive when the middle lies to the right of the direction from start to end. For (1,0),
    // (0,1), (-1,0) it is 0 - (-2)(1) = 2, so the arc is counter-clockwise. When start and end are
    // identical it is 0 and the circle runs clockwise.
    double turn =
        (end.y - start.y) * (middle.x - start.x) - (end.x - start.x) * (middle.y - start.y);
    // The direction must be in place before the angles are computed, since it decides which way
    // round the end angle is shifted.
    arc.bits = turn > 0 ? DB_SDO_ARC_CCW : 0;
    db_sdo_arc_angles(&arc);
    // Set whenever start and end differ, whatever the sweep.
    if (!full_circle)
        arc.bits |= DB_SDO_ARC_MINOR;
    return arc;
}

// Reads one curve record at *curve and moves the pointer on to the next, so a caller can walk
// consecutive records. The record holds only the start index, centre and bits; the end points come
// from the vertex list.
SDO_ARC db_sdo_arc_from_curve(const SDO_ARC_POINT& start, const SDO_ARC_POINT& end,
                              const unsigned char** curve)
{
    const unsigned char* p = *curve;
    SDO_ARC arc{};
    arc.start_index = db_shape_get_i32(p);
    arc.centre_x = db_shape_get_f64(p + 8);
    arc.centre_y = db_shape_get_f64(p + 16);
    arc.bits = db_shape_get_i32(p + 24);
    arc.start = start;
    arc.end = end;
    db_sdo_arc_angles(&arc);
    // The mean is taken after the end angle was shifted, so the middle falls on the arc itself
    // even beyond 180 degrees: 0 and -3pi/2 give -3pi/4.
    double a = (arc.start_angle + arc.end_angle) / 2.0;
    arc.middle = {arc.centre_x + arc.radius * std::cos(a), arc.centre_y + arc.radius * std::sin(a),
                  (start.z + end.z) / 2.0, (start.m + end.m) / 2.0};
    *curve = p + DB_SDO_CURVE_BYTES;
    return arc;
}

// Only widens, so the caller must initialise the ranges. Beyond its end points, an arc can reach
// an extreme only where it crosses an axis through the centre, and those crossings are found by
// walking quadrants.
void db_sdo_arc_extent(SDO_RANGES* ranges, const SDO_ARC& arc, int32_t z, int32_t m)
{
    widen_point(ranges, arc.start, z, m);
    widen_point(ranges, arc.end, z, m);
    if (arc.is_line)
        return;
    bool ccw = (arc.bits & DB_SDO_ARC_CCW) != 0;
    int qs = quadrant(arc.start.x, arc.start.y, arc.centre_x, arc.centre_y);
    int qe = quadrant(arc.end.x, arc.end.y, arc.centre_x, arc.centre_y);
    int steps = ccw ? (qe - qs + 4) % 4 : (qs - qe + 4) % 4;
    // With both ends in one quadrant the step count is 0, which suits a short arc. A sweep over
    // 180 degrees must instead have gone all the way round, past all four axis points.
    if (qs == qe && std::fabs(arc.end_angle - arc.start_angle) > std::numbers::pi)
        steps = 4;
    int q = qs;
    for (int i = 0; i < steps; ++i) {
        widen_leaving(ranges, arc, q, ccw);
        q = ccw ? q % 4 + 1 : (q + 2) % 4 + 1;
    }
}

// Area between the arc and its chord, signed to match db_sdo_ring_area: negative
// counter-clockwise. A clockwise half circle of radius 1 gives (pi - 0) / 2, about 1.571; a full
// circle has phi 0 and gives pi times the radius squared.
double db_sdo_arc_segment_area(const SDO_ARC& arc)
{
    double theta = std::fabs(arc.start_angle - arc.end_angle);
    double phi = theta > std::numbers::pi ? two_pi - theta : theta;
    double r2 = arc.radius * arc.radius;
    double s = (phi - std::sin(phi)) * r2 / 2.0;
    if (theta > std::numbers::pi)
        s = std::numbers::pi * r2 - s;
    return (arc.bits & DB_SDO_ARC_CCW) != 0 ? -s : s;
}

// Signed shoelace sum, positive for clockwise rings: the square (0,0), (1,0), (1,1), (0,1) gives
// -1. The ring may repeat its first point at the end or not. Fewer than three points enclose
// nothing.
double db_sdo_ring_area(int32_t count, const double* xy)
{
    if (count < 3)
        return 0.0;
    auto x = [&](int32_t i) { return xy[2 * static_cast<size_t>(i)]; };
    auto y = [&](int32_t i) { return xy[2 * static_cast<size_t>(i) + 1]; };
    // Measuring y from the last vertex makes that vertex's own term zero, which is why the loop
    // stops at count - 2. It also keeps the products small when coordinates are large.
    double c = y(count - 1);
    double sum = (y(0) - c) * (x(1) - x(count - 1));
    for (int32_t i = 1; i <= count - 2; ++i)
        sum += (y(i) - c) * (x(i + 1) - x(i - 1));
    return sum / 2.0;
}

double db_sdo_ring_area_with_arcs(int32_t count, const double* xy, int32_t first_point,
                                  const unsigned char* curves, int32_t curve_count)
{
    double area = db_sdo_ring_area(count, xy);
    const unsigned char* p = curves;
    for (int32_t c = 0; c < curve_count; ++c) {
        // Records hold shape-wide vertex indexes, while xy starts at this ring's first point. The
        // walk ends at the first record outside the ring, so curves must point at this ring's
        // first record, with its records consecutive.
        int32_t k = db_shape_get_i32(p) - first_point;
        if (k < 0 || k + 1 >= count)
            break;
        SDO_ARC_POINT a{xy[2 * static_cast<size_t>(k)], xy[2 * static_cast<size_t>(k) + 1], 0, 0};
        SDO_ARC_POINT b{xy[2 * static_cast<size_t>(k) + 2], xy[2 * static_cast<size_t>(k) + 3], 0,
                        0};
        // The chord polygon is corrected by each signed segment: an arc turning the same way as
        // the ring adds to the area's magnitude, one turning the other way reduces it.
        area += db_sdo_arc_segment_area(db_sdo_arc_from_curve(a, b, &p));
    }
    return area;
}

// Must equal the number of points db_sdo_densify_arc writes, because densify_parts sizes its
// buffer from it. A sweep of 10 degrees makes 5 steps and returns 4: the start and three interior
// points. Very short arcs still count 2 steps and return 1.
int32_t db_sdo_densify_count(const SDO_ARC& arc)
{
    /* Steps of 2 degrees; the guard keeps a sweep of exactly 180 degrees at 90 steps. */
    double steps = std::fabs(arc.end_angle - arc.start_angle) / (two_pi / 180.0);
    auto count = static_cast<int32_t>(steps + 1e-9);
    if (count < 2)
        count = 2;
    return count - 1;
}

// Writes from *out and leaves it just past the last point written. The arc's end is not written,
// since it is the next vertex of the path and would otherwise appear twice.
void db_sdo_densify_arc(const SDO_ARC& arc, SDO_ARC_POINT** out)
{
    SDO_ARC_POINT* p = *out;
    int32_t count = db_sdo_densify_count(arc) + 1;
    double sweep = arc.end_angle - arc.start_angle;
    double step = std::fabs(sweep) / count * (sweep < 0 ? -1.0 : 1.0);
    *p++ = arc.start;
    for (int32_t i = 1; i <= count - 2; ++i) {
        double a = arc.start_angle + i * step;
        // The interpolation supplies z and m in proportion to the step; its x and y lie on the
        // chord and are replaced with the position on the circle.
        SDO_ARC_POINT v = lerp(arc.start, arc.end, static_cast<double>(i) / count);
        v.x = arc.centre_x + arc.radius * std::cos(a);
        v.y = arc.centre_y + arc.radius * std::sin(a);
        *p++ = v;
    }
    *out = p;
}

namespace {

SDO_ARC_POINT view_point(const DB_SHAPE_VIEW& v, int32_t k)
{
    return {v.x(k), v.y(k), v.z(k), v.m(k)};
}

/* The vertices of the densified shape, with the id each takes. */
struct Densified {
    std::vector<SDO_ARC_POINT> points;
    std::vector<int32_t> ids;
    // Index in points where each part begins, recomputed because the inserted vertices shift all
    // later parts.
    std::vector<int32_t> starts;
};

void densify_parts(const DB_SHAPE_VIEW& v, Densified* d)
{
    // next and curve advance together, one record per arc, across all parts. Matching against a
    // single pending curve requires the records to be ordered by start vertex.
    int32_t next = 0; /* next curve not yet taken */
    const unsigned char* curve = v.curves;
    for (int32_t part = 0; part < v.part_count; ++part) {
        d->starts.push_back(static_cast<int32_t>(d->points.size()));
        for (int32_t k = v.part_start(part); k < v.part_end(part); ++k) {
            if (next < v.curve_count && v.curve_start(next) == k) {
                SDO_ARC arc = db_sdo_arc_from_curve(view_point(v, k), view_point(v, k + 1), &curve);
                size_t at = d->points.size();
                d->points.resize(at + static_cast<size_t>(db_sdo_densify_count(arc)));
                // Taken only after the resize, which may move the vector's storage.
                SDO_ARC_POINT* out = d->points.data() + at;
                db_sdo_densify_arc(arc, &out);
                // Each point generated from an arc inherits the id of the arc's start vertex,
                // keeping ids and points the same length.
                d->ids.resize(d->points.size(), v.id(k));
                ++next;
            } else {
                d->points.push_back(view_point(v, k));
                d->ids.push_back(v.id(k));
            }
        }
    }
}

template <class Value>
void write_block(DbShapeBytes& w, const unsigned char* range, const std::vector<SDO_ARC_POINT>& pts,
                 Value value)
{
    // Each z or m block begins with its 16-byte minimum and maximum pair, copied as it was,
    // followed by one value per point.
    w.raw(range, 16);
    for (const SDO_ARC_POINT& p : pts)
        w.f64(value(p));
}

} // namespace

// On success with a null *densified, the shape had nothing to densify and the caller keeps using
// the original. Otherwise the result is a malloc block that the caller must release with free.
int32_t db_shape_densify_arcs(const unsigned char* shape, size_t length, unsigned char** densified,
                              size_t* densified_length)
{
    *densified = nullptr;
    *densified_length = 0;
    DB_SHAPE_VIEW v;
    int32_t rc = db_shape_view_parse(shape, length, &v);
    if (rc == VX_INVALID_GEOMETRY_TYPE)
        return VX_SUCCESS; /* not a line or polygon: nothing to do */
    if (rc != VX_SUCCESS)
        return rc;
    bool path = v.family == DB_SDO_FAMILY_LINE || v.family == DB_SDO_FAMILY_POLYGON;
    if (!path || !v.has_curves)
        return VX_SUCCESS;
    Densified d;
    densify_parts(v, &d);
    DbShapeBytes w;
    // The flag has to be cleared because the output carries no curve records. The fields after it
    // follow a fixed order: box, part count, point count, part starts, xy pairs, z block, m block,
    // ids.
    w.u32(v.type_word & ~DB_SHAPE_FLAG_CURVES);
    w.raw(v.box, 32);
    w.i32(v.part_count);
    w.i32(static_cast<int32_t>(d.points.size()));
    for (int32_t s : d.starts)
        w.i32(s);
    for (const SDO_ARC_POINT& p : d.points) {
        w.f64(p.x);
        w.f64(p.y);
    }
    /* Interpolated values lie between their arc's end values: the ranges stay. */
    if (v.has_z)
        write_block(w, v.z_range, d.points, [](const SDO_ARC_POINT& p) { return p.z; });
    if (v.has_m)
        write_block(w, v.m_range, d.points, [](const SDO_ARC_POINT& p) { return p.m; });
    if (v.has_ids)
        for (int32_t id : d.ids)
            w.i32(id);
    auto* block = static_cast<unsigned char*>(std::malloc(w.bytes.size()));
    if (block == nullptr)
        return VX_OUT_OF_SVMEM;
    std::memcpy(block, w.bytes.data(), w.bytes.size());
    *densified = block;
    *densified_length = w.bytes.size();
    return VX_SUCCESS;
}
