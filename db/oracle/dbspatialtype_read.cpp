/*
 * db/oracle/dbspatialtype_read.cpp
 *    A geometry object record into a binary shape (db_sdo_geometry_to_shape_parts, see
 *    dbspatialtype_io.h). Every offset and count of the record is checked before it is used:
 *    the record may come from any row of any table.
 */
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "db/oracle/dbspatialtype_arc.h"
#include "db/oracle/dbspatialtype_io.h"
#include "db/oracle/dbspatialtype_shape.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"

namespace {

/* How the record's ordinates read: dimension, kind, which slots hold Z and the measure. */
struct Layout {
    int32_t dim = 0;
    int32_t kind = 0;
    int32_t points = 0;  /* num_ordinates / dim */
    int32_t z_slot = -1; /* ordinate slot of Z, -1 none */
    int32_t m_slot = -1; /* ordinate slot of the measure, -1 none */
    bool z = false, m = false, ids = false;
    bool measures_apart = false; /* the record's measures array gives the measures */
};

bool known_gtype(int32_t gtype)
{
    int32_t dim = gtype / 1000, kind = gtype % 1000;
    if (dim < 2 || dim > 4 || kind > 7 || gtype < 0)
        return false;
    if (kind == 4)
        return false; /* collections are not converted */
    /* 4005 has no shape: a multipoint carries Z or the measure in its third ordinate only.
     * 4007 is what a polygon with holes on a 3D measured layer is written as: read it. */
    return dim != 4 || kind != 5;
}

int32_t layout_of(const DB_SDO_GEOM& g, Layout* l)
{
    if ((g.null_mask & DB_SDO_NULL_GTYPE) != 0 || !known_gtype(g.gtype))
        return VX_INVALID_GEOMETRY_TYPE;
    l->dim = g.gtype / 1000;
    l->kind = g.gtype % 1000;
    if (g.num_ordinates < 0 || g.num_elements < 0 || g.num_ordinates % l->dim != 0)
        return VX_INVALID_SHAPE;
    if (g.num_ordinates > 0 && g.ordinates == nullptr)
        return VX_INVALID_SHAPE;
    if (g.num_elements > 0 && g.elements == nullptr)
        return VX_INVALID_SHAPE;
    l->points = g.num_ordinates / l->dim;
    bool lm = g.has_measures != 0, l3 = g.has_z != 0;
    if (l->kind == 5) {
        bool measure_third = l->dim == 3 && lm && !l3;
        l->z = l->dim == 3 && !measure_third;
        l->z_slot = l->z ? 2 : -1;
        l->m_slot = measure_third ? 2 : -1;
    } else {
        l->z = l->dim == 4 || (l->dim == 3 && !lm);
        l->z_slot = l->z ? 2 : -1;
        l->m_slot = lm ? (l->dim == 4 ? 3 : (l->dim == 3 ? 2 : -1)) : -1;
    }
    l->m = lm;
    l->ids = g.has_ids != 0 && g.num_ids == l->points && g.ids != nullptr;
    l->measures_apart = lm && l->kind != 1 && g.num_measures == l->points && g.measures != nullptr;
    return VX_SUCCESS;
}

SDO_ARC_POINT record_point(const DB_SDO_GEOM& g, const Layout& l, int32_t i)
{
    const double* o = g.ordinates + static_cast<size_t>(i) * static_cast<size_t>(l.dim);
    SDO_ARC_POINT p{o[0], o[1], 0.0, 0.0};
    if (l.z_slot >= 0)
        p.z = o[l.z_slot];
    if (l.measures_apart) {
        p.m = g.measures[i];
    } else if (l.m_slot >= 0) {
        p.m = o[l.m_slot];
    }
    return p;
}

/* A range widened by a value (a NaN leaves it as it is, as fmin and fmax do). */
inline void widen(double& lo, double& hi, double v)
{
    lo = v < lo ? v : lo;
    hi = v > hi ? v : hi;
}

/* The working arrays of one conversion, kept by the thread from row to row so that a fetch
 * allocates only when a value is larger than any before. */
struct Scratch {
    std::vector<SDO_ARC_POINT> pts;
    std::vector<int32_t> ids;
    std::vector<int32_t> starts;
    std::vector<SDO_ARC> arcs;
    DbShapeBytes w;
};

Scratch& scratch()
{
    thread_local Scratch s;
    s.pts.clear();
    s.ids.clear();
    s.starts.clear();
    s.arcs.clear();
    s.w.bytes.clear();
    return s;
}

/* The shape being built: points, values, parts and arcs, with their ranges. */
struct ShapeBuild {
    const DB_SDO_GEOM& g;
    const Layout& l;
    std::vector<SDO_ARC_POINT>& pts;
    std::vector<int32_t>& ids;
    std::vector<int32_t>& starts;
    std::vector<SDO_ARC>& arcs;
    SDO_RANGES r{};

    ShapeBuild(const DB_SDO_GEOM& geom, const Layout& layout, Scratch& s)
        : g(geom), l(layout), pts(s.pts), ids(s.ids), starts(s.starts), arcs(s.arcs)
    {
        constexpr double inf = std::numeric_limits<double>::infinity();
        r = {inf, inf, -inf, -inf, inf, -inf, inf, -inf};
        pts.reserve(static_cast<size_t>(layout.points) + 4);
        ids.reserve(static_cast<size_t>(layout.points) + 4);
    }
    void add(const SDO_ARC_POINT& p, int32_t id)
    {
        pts.push_back(p);
        ids.push_back(id);
        widen(r.xmin, r.xmax, p.x);
        widen(r.ymin, r.ymax, p.y);
        if (l.z)
            widen(r.zmin, r.zmax, p.z);
        if (l.m)
            widen(r.mmin, r.mmax, p.m);
    }
    void add_index(int32_t i) { add(record_point(g, l, i), l.ids ? g.ids[i] : 0); }
    void arc(SDO_ARC a)
    {
        a.start_index = static_cast<int32_t>(pts.size());
        db_sdo_arc_extent(&r, a, l.z, l.m);
        arcs.push_back(a);
    }
    /* Bytes of the shape's points and blocks, for the writer's one reservation. */
    size_t value_bytes() const
    {
        size_t n = pts.size();
        return 16 * n + (l.z ? 16 + 8 * n : 0) + (l.m ? 16 + 8 * n : 0) + (l.ids ? 4 * n : 0);
    }
};

/* The points of an element: first to last (inclusive); own_last tells whether the last one
 * is the element's own (else it is the next sub-element's first point). */
struct Range {
    int32_t first, last;
    bool own_last;
};

void linestring(ShapeBuild& b, const Range& r)
{
    for (int32_t i = r.first; i <= r.last; ++i)
        if (i < r.last || r.own_last)
            b.add_index(i);
}

int32_t arcstring(ShapeBuild& b, const Range& r)
{
    if (r.last - r.first < 2 || (r.last - r.first) % 2 != 0)
        return VX_INVALID_SHAPE;
    int32_t k = r.first;
    for (; k + 2 <= r.last; k += 2) {
        SDO_ARC_POINT p0 = record_point(b.g, b.l, k), p1 = record_point(b.g, b.l, k + 1);
        SDO_ARC arc = db_sdo_arc_from_points(p0, p1, record_point(b.g, b.l, k + 2));
        if (!arc.is_line)
            b.arc(arc);
        b.add_index(k);
        if (arc.is_line)
            b.add_index(k + 1); /* collinear: two straight segments */
    }
    if (r.own_last)
        b.add_index(k);
    return VX_SUCCESS;
}

/* A circle through three points, closed: its first point, one full-circle arc, the same
 * point again. */
int32_t circle(ShapeBuild& b, const Range& r)
{
    if (r.last - r.first != 2 || !r.own_last)
        return VX_INVALID_SHAPE;
    SDO_ARC_POINT p0 = record_point(b.g, b.l, r.first);
    SDO_ARC arc = db_sdo_arc_from_points(p0, record_point(b.g, b.l, r.first + 1),
                                         record_point(b.g, b.l, r.last));
    if (arc.is_line)
        return VX_INVALID_SHAPE;
    arc.end = p0;
    arc.bits &= ~DB_SDO_ARC_MINOR;
    db_sdo_arc_angles(&arc);
    int32_t id = b.l.ids ? b.g.ids[r.first] : 0;
    b.arc(arc);
    b.add(p0, id);
    b.add(p0, id);
    return VX_SUCCESS;
}

/* An optimized rectangle: lower-left and upper-right corner into a closed ring, clockwise
 * for an exterior and counter-clockwise for an interior ring (the shape's own sense). */
int32_t rectangle(ShapeBuild& b, const Range& r, bool interior)
{
    if (r.last - r.first != 1 || !r.own_last)
        return VX_INVALID_SHAPE;
    SDO_ARC_POINT a = record_point(b.g, b.l, r.first), c = record_point(b.g, b.l, r.last);
    SDO_ARC_POINT up{a.x, c.y, a.z, a.m}, across{c.x, a.y, c.z, c.m};
    int32_t id = b.l.ids ? b.g.ids[r.first] : 0;
    const SDO_ARC_POINT ring[] = {a, interior ? across : up, c, interior ? up : across, a};
    for (const SDO_ARC_POINT& p : ring)
        b.add(p, id);
    return VX_SUCCESS;
}

/* First point of triplet t, or -1 when its offset does not start a point in the ordinates. */
int32_t first_point(const DB_SDO_GEOM& g, const Layout& l, int32_t t)
{
    int64_t offset = g.elements[t].offset;
    if (offset < 1 || (offset - 1) % l.dim != 0 || (offset - 1) / l.dim >= l.points)
        return -1;
    return static_cast<int32_t>((offset - 1) / l.dim);
}

/* The point after the element of triplet t: the next triplet's first, or the point count. */
int32_t end_point(const DB_SDO_GEOM& g, const Layout& l, int32_t t)
{
    return t + 1 < g.num_elements ? first_point(g, l, t + 1) : l.points;
}

int32_t simple_element(ShapeBuild& b, int32_t t)
{
    const DB_SDO_ELEMENT& e = b.g.elements[t];
    int32_t first = first_point(b.g, b.l, t), end = end_point(b.g, b.l, t);
    if (first < 0 || end <= first)
        return VX_INVALID_SHAPE;
    Range r{first, end - 1, true};
    switch (e.interpretation) {
    case 1:
        linestring(b, r);
        return VX_SUCCESS;
    case 2:
        return arcstring(b, r);
    case 3:
        return rectangle(b, r, e.etype == 2003);
    case 4:
        return circle(b, r);
    default:
        return VX_INVALID_GEOMETRY_TYPE;
    }
}

/* A compound element at triplet t and its sub-elements; *used gets the triplets taken. */
int32_t compound_element(ShapeBuild& b, int32_t t, int32_t* used)
{
    int32_t n = b.g.elements[t].interpretation;
    if (n < 1 || n >= b.g.num_elements - t)
        return VX_INVALID_SHAPE;
    if (b.g.elements[t + 1].offset != b.g.elements[t].offset)
        return VX_INVALID_SHAPE;
    for (int32_t j = 1; j <= n; ++j) {
        const DB_SDO_ELEMENT& sub = b.g.elements[t + j];
        if (sub.etype != 2 || (sub.interpretation != 1 && sub.interpretation != 2))
            return VX_INVALID_GEOMETRY_TYPE;
        int32_t first = first_point(b.g, b.l, t + j), end = end_point(b.g, b.l, t + j);
        if (first < 0 || end <= first)
            return VX_INVALID_SHAPE;
        bool own_last = j == n;
        Range r{first, own_last ? end - 1 : end, own_last};
        if (!own_last && end >= b.l.points)
            return VX_INVALID_SHAPE;
        if (sub.interpretation == 1) {
            linestring(b, r);
        } else {
            int32_t rc = arcstring(b, r);
            if (rc != VX_SUCCESS)
                return rc;
        }
    }
    *used = n + 1;
    return VX_SUCCESS;
}

int32_t walk_elements(ShapeBuild& b)
{
    if (b.g.num_elements == 0 && b.l.points > 0)
        return VX_INVALID_SHAPE;
    for (int32_t t = 0; t < b.g.num_elements;) {
        b.starts.push_back(static_cast<int32_t>(b.pts.size()));
        int32_t etype = b.g.elements[t].etype, used = 1, rc = VX_SUCCESS;
        if (etype == 2 || etype == 1003 || etype == 2003) {
            rc = simple_element(b, t);
        } else if (etype == 4 || etype == 5 || etype == 1005 || etype == 2005) {
            rc = compound_element(b, t, &used);
        } else {
            rc = VX_INVALID_GEOMETRY_TYPE; /* points in a path, etype-3 rings, unknown etypes */
        }
        if (rc != VX_SUCCESS)
            return rc;
        t += used;
    }
    return VX_SUCCESS;
}

void write_box(DbShapeBytes& w, const ShapeBuild& b)
{
    bool any = !b.pts.empty();
    for (double d : {b.r.xmin, b.r.ymin, b.r.xmax, b.r.ymax})
        w.f64(any ? d : 0.0);
}

void write_values(DbShapeBytes& w, const ShapeBuild& b)
{
    for (const SDO_ARC_POINT& p : b.pts)
        w.f64_pair(p.x, p.y);
    bool any = !b.pts.empty();
    if (b.l.z) {
        w.f64(any ? b.r.zmin : 0.0);
        w.f64(any ? b.r.zmax : 0.0);
        for (const SDO_ARC_POINT& p : b.pts)
            w.f64(p.z);
    }
    if (b.l.m) {
        w.f64(any ? b.r.mmin : 0.0);
        w.f64(any ? b.r.mmax : 0.0);
        for (const SDO_ARC_POINT& p : b.pts)
            w.f64(p.m);
    }
    if (b.l.ids)
        for (int32_t id : b.ids)
            w.i32(id);
}

uint32_t flags_of(const Layout& l)
{
    return (l.z ? DB_SHAPE_FLAG_Z : 0u) | (l.m ? DB_SHAPE_FLAG_M : 0u) |
           (l.ids ? DB_SHAPE_FLAG_IDS : 0u);
}

/* The basic type of a family by what it carries: none, Z, measures, both. */
uint32_t basic_type(const Layout& l, uint32_t none, uint32_t z, uint32_t m, uint32_t both)
{
    return l.z && l.m ? both : l.z ? z : l.m ? m : none;
}

uint32_t path_type(const Layout& l, bool arcs)
{
    bool polygon = l.kind == 3 || l.kind == 7;
    if (!arcs && !l.ids)
        return polygon ? basic_type(l, 5, 19, 25, 15) : basic_type(l, 3, 10, 23, 13);
    return (polygon ? 51u : 50u) | flags_of(l) | (arcs ? DB_SHAPE_FLAG_CURVES : 0u);
}

uint32_t point_type(const DB_SDO_GEOM& g, const Layout& l)
{
    return g.has_ids != 0 ? 52u | flags_of(l) | DB_SHAPE_FLAG_IDS : basic_type(l, 1, 9, 21, 11);
}

uint32_t multipoint_type(const Layout& l)
{
    return l.ids ? 53u | flags_of(l) | DB_SHAPE_FLAG_IDS : basic_type(l, 8, 20, 28, 18);
}

/* The point of a point object: its first ordinates, else SDO_POINT. */
int32_t point_value(const DB_SDO_GEOM& g, const Layout& l, SDO_ARC_POINT* p)
{
    if (l.points > 0) {
        *p = record_point(g, l, 0);
    } else if ((g.null_mask & (DB_SDO_NULL_POINT | DB_SDO_NULL_POINT_X | DB_SDO_NULL_POINT_Y)) ==
               0) {
        *p = {g.point_x, g.point_y, l.z ? g.point_z : 0.0, l.m ? g.point_m : 0.0};
    } else {
        return VX_INVALID_SHAPE; /* a point without coordinates */
    }
    return VX_SUCCESS;
}

/* Multipoint measures come from the third ordinate on a measured, not 3D layer, else from the
 * measures kept apart, else 0. */
Layout multipoint_layout(const DB_SDO_GEOM& g, Layout l)
{
    l.measures_apart = l.m && l.m_slot < 0 && g.num_measures == l.points && g.measures != nullptr;
    return l;
}

int32_t path_to_shape(const DB_SDO_GEOM& g, const Layout& l, Scratch& s, DbShapeBytes& w)
{
    ShapeBuild b(g, l, s);
    int32_t rc = walk_elements(b);
    if (rc != VX_SUCCESS)
        return rc;
    w.bytes.reserve(48 + 4 * b.starts.size() + b.value_bytes() + 4 + 28 * b.arcs.size());
    w.u32(path_type(l, !b.arcs.empty()));
    write_box(w, b);
    w.i32(static_cast<int32_t>(b.starts.size()));
    w.i32(static_cast<int32_t>(b.pts.size()));
    for (int32_t s : b.starts)
        w.i32(s);
    write_values(w, b);
    if (!b.arcs.empty()) {
        w.i32(static_cast<int32_t>(b.arcs.size()));
        for (const SDO_ARC& a : b.arcs) {
            w.i32(a.start_index);
            w.i32(1);
            w.f64(a.centre_x);
            w.f64(a.centre_y);
            w.i32(a.bits & (DB_SDO_ARC_CCW | DB_SDO_ARC_MINOR));
        }
    }
    return VX_SUCCESS;
}

int32_t point_to_shape(const DB_SDO_GEOM& g, const Layout& l, DbShapeBytes& w)
{
    SDO_ARC_POINT p{};
    if (int32_t rc = point_value(g, l, &p); rc != VX_SUCCESS)
        return rc;
    bool ids = g.has_ids != 0;
    w.u32(point_type(g, l));
    w.f64(p.x);
    w.f64(p.y);
    if (l.z)
        w.f64(p.z);
    if (l.m)
        w.f64(p.m);
    if (ids)
        w.i32(l.ids ? g.ids[0] : g.point_id);
    return VX_SUCCESS;
}

int32_t multipoint_to_shape(const DB_SDO_GEOM& g, Layout l, Scratch& s, DbShapeBytes& w)
{
    l = multipoint_layout(g, l);
    ShapeBuild b(g, l, s);
    w.bytes.reserve(44 + b.value_bytes() + 48 * static_cast<size_t>(l.points));
    for (int32_t i = 0; i < l.points; ++i) {
        b.add_index(i);
    }
    w.u32(multipoint_type(l));
    write_box(w, b);
    w.i32(l.points);
    write_values(w, b);
    return VX_SUCCESS;
}

int32_t shape_bytes(const DB_SDO_GEOM& g, Scratch& s)
{
    Layout l;
    int32_t rc = layout_of(g, &l);
    if (rc != VX_SUCCESS)
        return rc;
    DbShapeBytes& w = s.w;
    switch (l.kind) {
    case 0:
        w.u32(0);
        return VX_SUCCESS;
    case 1:
        return point_to_shape(g, l, w);
    case 5:
        return multipoint_to_shape(g, l, s, w);
    default:
        return path_to_shape(g, l, s, w);
    }
}

/* The points of the record (its layout read) as the binary shape would hold them, into the
 * scratch (points, part starts, arcs); the shape's type word. */
int32_t shape_points(const DB_SDO_GEOM& g, Layout l, Scratch& s, uint32_t* type)
{
    int32_t rc = VX_SUCCESS;
    switch (l.kind) {
    case 0:
        *type = 0;
        return VX_SUCCESS;
    case 1: {
        SDO_ARC_POINT p{};
        if ((rc = point_value(g, l, &p)) != VX_SUCCESS)
            return rc;
        s.pts.push_back(p);
        *type = point_type(g, l);
        return VX_SUCCESS;
    }
    case 5: {
        l = multipoint_layout(g, l);
        ShapeBuild b(g, l, s);
        for (int32_t i = 0; i < l.points; ++i)
            b.add_index(i);
        *type = multipoint_type(l);
        return VX_SUCCESS;
    }
    default: {
        ShapeBuild b(g, l, s);
        if ((rc = walk_elements(b)) != VX_SUCCESS)
            return rc;
        *type = path_type(l, !b.arcs.empty());
        return VX_SUCCESS;
    }
    }
}

/* The scratch's points as the geometry library's points (the same four doubles). */
const VX_ZYLPOINT* library_points(const std::vector<SDO_ARC_POINT>& pts)
{
    thread_local std::vector<VX_ZYLPOINT> out;
    out.resize(pts.size());
    for (size_t i = 0; i < pts.size(); ++i)
        out[i] = VX_ZYLPOINT{pts[i].x, pts[i].y, pts[i].z, pts[i].m};
    return out.data();
}

/* A point object without ids, the commonest fetched row, straight into the record: none of
 * the scratch a path walks its elements into. */
int32_t point_to_record(const DB_SDO_GEOM& g, const Layout& l, int32_t flags,
                        FEATURE_STRUCT* shape, int32_t* shape_type, int32_t* shape_rc)
{
    SDO_ARC_POINT p{};
    if (int32_t rc = point_value(g, l, &p); rc != VX_SUCCESS)
        return rc;
    if (shape == nullptr)
        return VX_INVALID_POINTER;
    const uint32_t type = point_type(g, l);
    *shape_type = static_cast<int32_t>(type);
    const VX_ZYLPOINT point{p.x, p.y, p.z, p.m};
    *shape_rc = QmShapeFromBinaryParts(type, 1, 0, nullptr, &point, flags, shape);
    return VX_SUCCESS;
}

} // namespace

int32_t db_sdo_geometry_to_shape_parts(const DB_SDO_GEOM* geom, size_t* capacity,
                                       unsigned char** buffer, size_t* length, int32_t* shape_type)
{
    *length = 0;
    *shape_type = 0;
    Scratch& s = scratch();
    const DbShapeBytes& w = s.w;
    int32_t rc = shape_bytes(*geom, s);
    if (rc != VX_SUCCESS)
        return rc;
    if (w.bytes.size() > *capacity || *buffer == nullptr) {
        std::free(*buffer);
        *buffer = static_cast<unsigned char*>(std::malloc(std::max<size_t>(w.bytes.size(), 1)));
        *capacity = *buffer != nullptr ? std::max<size_t>(w.bytes.size(), 1) : 0;
        if (*buffer == nullptr)
            return VX_OUT_OF_SVMEM;
    }
    std::memcpy(*buffer, w.bytes.data(), w.bytes.size());
    *length = w.bytes.size();
    *shape_type = db_shape_get_i32(w.bytes.data());
    return VX_SUCCESS;
}

int32_t db_sdo_geometry_to_shape_record(const DB_SDO_GEOM* geom, int32_t flags,
                                        FEATURE_STRUCT* shape, int32_t* shape_type,
                                        int32_t* shape_rc)
{
    *shape_type = 0;
    *shape_rc = 0;
    Layout l;
    int32_t rc = layout_of(*geom, &l);
    if (rc != VX_SUCCESS)
        return rc;
    if (l.kind == 1 && geom->has_ids == 0)
        return point_to_record(*geom, l, flags, shape, shape_type, shape_rc);
    Scratch& s = scratch();
    uint32_t type = 0;
    if ((rc = shape_points(*geom, l, s, &type)) != VX_SUCCESS)
        return rc;
    if (shape == nullptr)
        return VX_INVALID_POINTER;
    *shape_type = static_cast<int32_t>(type);
    if ((type & DB_SHAPE_FLAG_CURVES) != 0)
        return VX_SUCCESS; /* arcs: the caller densifies the binary shape */
    if (s.pts.size() > static_cast<size_t>(INT32_MAX) ||
        s.starts.size() > static_cast<size_t>(INT32_MAX))
        return VX_INVALID_SHAPE;
    /* a point's family takes no starts, and the scratch holds none for it */
    *shape_rc = QmShapeFromBinaryParts(type, static_cast<int32_t>(s.pts.size()),
                                       static_cast<int32_t>(s.starts.size()), s.starts.data(),
                                       library_points(s.pts),
                                       flags, shape);
    return VX_SUCCESS;
}
