/*
 * db/oracle/dbspatialtype_io.cpp
 *    The geometry object record and its conversions with binary shapes (see
 *    dbspatialtype_io.h): the record's storage, the dimension rule, and the shape-to-object
 *    writer. The object-to-shape reader is dbspatialtype_read.cpp.
 */
#include "db/oracle/dbspatialtype_io.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "db/oracle/dbspatialtype_arc.h"
#include "db/oracle/dbspatialtype_shape.h"
#include "vx_codes.h"

namespace {

bool one_of(uint32_t v, std::initializer_list<uint32_t> set)
{
    return std::find(set.begin(), set.end(), v) != set.end();
}

// Works for arrays of plain data, which realloc may move bytewise. On failure *array still points
// to the old block, so the record stays valid and can be freed.
template <class T> bool grow(T** array, int64_t count)
{
    void* p = std::realloc(*array, static_cast<size_t>(count) * sizeof(T));
    if (p == nullptr)
        return false;
    *array = static_cast<T*>(p);
    return true;
}

} // namespace

// calloc leaves the array pointers null and the capacities 0, so the first db_sdo_geometry_reserve
// allocates through realloc on a null pointer.
DB_SDO_GEOM* db_sdo_geometry_new(void)
{
    return static_cast<DB_SDO_GEOM*>(std::calloc(1, sizeof(DB_SDO_GEOM)));
}

void db_sdo_geometry_free(DB_SDO_GEOM* geom)
{
    if (geom == nullptr)
        return;
    std::free(geom->elements);
    std::free(geom->ordinates);
    std::free(geom->measures);
    std::free(geom->ids);
    std::free(geom);
}

// Clears by assigning an empty record and then putting back what must outlive the value. Anything
// not copied back, such as srid, null_mask, has_ids and all the counts in use, becomes 0.
void db_sdo_geometry_reset(DB_SDO_GEOM* geom)
{
    DB_SDO_GEOM kept = *geom;
    *geom = DB_SDO_GEOM{};
    geom->has_z = kept.has_z;
    geom->has_measures = kept.has_measures;
    geom->max_elements = kept.max_elements;
    geom->max_ordinates = kept.max_ordinates;
    geom->elements = kept.elements;
    geom->ordinates = kept.ordinates;
    geom->measures = kept.measures;
    geom->ids = kept.ids;
}

int32_t db_sdo_geometry_reserve(DB_SDO_GEOM* geom, int64_t elements, int64_t ordinates)
{
    if (elements < 0 || ordinates < 0)
        return VX_INVALID_SHAPE;
    // Capacities and counts are int32_t, so a larger request is refused here, before the narrowing
    // casts below could lose bits.
    if (elements > INT32_MAX || ordinates > INT32_MAX)
        return VX_OUT_OF_SVMEM;
    if (elements > geom->max_elements) {
        if (!grow(&geom->elements, elements))
            return VX_OUT_OF_SVMEM;
        geom->max_elements = static_cast<int32_t>(elements);
    }
    if (ordinates > geom->max_ordinates) {
        // The three arrays share one capacity, which is raised only when all of them have grown.
        // If a later one fails, the earlier ones are merely larger than max_ordinates says, and
        // the next call grows them again.
        if (!grow(&geom->ordinates, ordinates) || !grow(&geom->measures, ordinates) ||
            !grow(&geom->ids, ordinates))
            return VX_OUT_OF_SVMEM;
        geom->max_ordinates = static_cast<int32_t>(ordinates);
    }
    return VX_SUCCESS;
}

// The flags are set before the family is decided, so they are filled even for an unknown type.
// Example: 0x80000003 has low byte 3 and the Z flag, giving DB_SDO_FAMILY_LINE with has_z 1 and
// has_m 0.
DB_SDO_FAMILY db_shape_family(uint32_t type_word, int32_t* has_z, int32_t* has_m)
{
    uint32_t base = type_word & 0xFFu;
    *has_z = one_of(base, {9, 11, 18, 20, 10, 13, 15, 19}) || (type_word & DB_SHAPE_FLAG_Z) != 0;
    *has_m = one_of(base, {11, 21, 18, 28, 13, 23, 15, 25}) || (type_word & DB_SHAPE_FLAG_M) != 0;
    // Only the top four bits may accompany the basic type; anything set in bits 8 to 27 makes the
    // type unknown.
    if ((type_word & 0x0FFFFF00u) != 0)
        return DB_SDO_FAMILY_UNKNOWN;
    if (base == 0)
        return DB_SDO_FAMILY_NIL;
    if (one_of(base, {1, 9, 11, 21, 52}))
        return DB_SDO_FAMILY_POINT;
    if (one_of(base, {8, 18, 20, 28, 53}))
        return DB_SDO_FAMILY_MULTIPOINT;
    if (one_of(base, {3, 10, 13, 23, 50}))
        return DB_SDO_FAMILY_LINE;
    if (one_of(base, {5, 15, 19, 25, 51}))
        return DB_SDO_FAMILY_POLYGON;
    return DB_SDO_FAMILY_UNKNOWN;
}

int32_t db_sdo_dimension(DB_SDO_FAMILY family, int32_t z, int32_t m, int32_t layer_3d,
                         int32_t layer_measured, int32_t* measure_slot)
{
    *measure_slot = 0;
    switch (family) {
    case DB_SDO_FAMILY_NIL:
        // An empty shape has no ordinates of its own to judge by, so the layer's flags alone
        // choose the digit.
        return layer_3d && layer_measured ? 4 : (layer_3d || layer_measured ? 3 : 2);
    case DB_SDO_FAMILY_MULTIPOINT:
        if (layer_measured && !layer_3d) {
            /* The third ordinate is the measure on such a layer; Z is not kept there. */
            *measure_slot = m ? 1 : 0;
            return m ? 3 : 2;
        }
        // The layer is 3D as well here, since the measured layer without Z was handled above.
        if (layer_measured && m)
            return 0; /* 4005 is not a readable object */
        return z ? 3 : 2;
    case DB_SDO_FAMILY_POINT:
    case DB_SDO_FAMILY_LINE:
    case DB_SDO_FAMILY_POLYGON:
        // A shape carrying both Z and measures gets four ordinates even on a layer with neither
        // flag.
        if ((z && m) || (layer_3d && layer_measured))
            return 4;
        // The slot is the measure even when the shape has none, or has only Z; that Z does not
        // reach the ordinates.
        if (layer_measured) {
            *measure_slot = 1;
            return 3;
        }
        return z || layer_3d ? 3 : 2;
    default:
        return 0;
    }
}

namespace {

/* Writes the points of one shape into a record. */
struct SdoWriter {
    const DB_SHAPE_VIEW& v;
    DB_SDO_GEOM* g;
    int32_t dim;
    int32_t measure_slot;

    // The offset is taken from the ordinates written so far, so an element has to be added before
    // its points. With dim 3 and four points written, num_ordinates is 12 and the offset 13.
    void element(int32_t etype, int32_t interpretation)
    {
        g->elements[g->num_elements++] = {g->num_ordinates + 1, etype, interpretation};
    }
    void ordinates(double x, double y, double z, double m, int32_t id)
    {
        double* o = g->ordinates + g->num_ordinates;
        o[0] = x;
        o[1] = y;
        if (dim == 3)
            o[2] = measure_slot ? m : z;
        if (dim == 4) {
            o[2] = z;
            o[3] = m;
        }
        g->num_ordinates += dim;
        // Measures are kept here whatever dim is, so a measure the ordinates have no place for is
        // not lost. One entry per point fits, as the array has the ordinates' capacity and dim is
        // at least 2.
        if (v.has_m)
            g->measures[g->num_measures++] = m;
        if (v.has_ids)
            g->ids[g->num_ids++] = id;
    }
    void point(int32_t k) { ordinates(v.x(k), v.y(k), v.z(k), v.m(k), v.id(k)); }
};

void write_nil(int32_t dim, DB_SDO_GEOM* g)
{
    g->gtype = dim * 1000;
    g->null_mask = DB_SDO_NULL_POINT | DB_SDO_NULL_ELEM_INFO | DB_SDO_NULL_ORDINATES;
}

void write_point(SdoWriter& w)
{
    DB_SDO_GEOM* g = w.g;
    g->gtype = w.dim * 1000 + 1;
    g->point_x = w.v.x(0);
    g->point_y = w.v.y(0);
    g->point_z = w.v.z(0);
    g->point_m = w.v.m(0);
    g->point_id = w.v.id(0);
    w.element(1, 1);
    w.point(0);
}

void write_multipoint(SdoWriter& w)
{
    DB_SDO_GEOM* g = w.g;
    g->gtype = w.dim * 1000 + 5;
    g->null_mask = DB_SDO_NULL_POINT;
    // An empty multipoint gets no element at all rather than one with a count of 0.
    if (w.v.point_count > 0)
        w.element(1, w.v.point_count);
    for (int32_t k = 0; k < w.v.point_count; ++k)
        w.point(k);
}

/* The ring's points as x, y pairs for the area rules. */
void ring_xy(const DB_SHAPE_VIEW& v, int32_t s, int32_t e, std::vector<double>* xy)
{
    xy->clear();
    for (int32_t k = s; k < e; ++k) {
        xy->push_back(v.x(k));
        xy->push_back(v.y(k));
    }
}

/* One part with arcs as a compound element: straight runs and arc strings, each ending at
 * the first point of the next one. *next is the next curve not yet taken. */
void write_compound(SdoWriter& w, int32_t s, int32_t e, int32_t etype, int32_t* next,
                    const unsigned char** curve)
{
    const DB_SHAPE_VIEW& v = w.v;
    // The head's position is remembered because its sub-element count is known only after the
    // loop.
    int32_t head = w.g->num_elements;
    w.element(etype, 0);
    int32_t subs = 0;
    int32_t k = s;
    while (k < e) {
        // With no curve left the limit is point_count, so the straight run goes to the end of the
        // part. Curves have to come in ascending order of start point for this to work.
        int32_t arc_at = *next < v.curve_count ? v.curve_start(*next) : v.point_count;
        ++subs;
        if (k < arc_at) {
            w.element(2, 1);
            // The next curve may lie in a later part, so the run stops at e too.
            for (; k < std::min(arc_at, e); ++k)
                w.point(k);
            continue;
        }
        w.element(2, 2);
        for (;;) {
            SDO_ARC_POINT a{v.x(k), v.y(k), v.z(k), v.m(k)};
            SDO_ARC_POINT b{v.x(k + 1), v.y(k + 1), v.z(k + 1), v.m(k + 1)};
            // The call moves *curve past one record; *next is stepped below to match, and the two
            // must stay in step across parts.
            SDO_ARC arc = db_sdo_arc_from_curve(a, b, curve);
            w.point(k);
            // The middle point is not in the shape, so it takes the id of the arc's start point.
            w.ordinates(arc.middle.x, arc.middle.y, arc.middle.z, arc.middle.m, v.id(k));
            // No later sub-element will write the end point when the arc closes the part, so it is
            // written here. k then reaches e after the increment below, which ends both loops.
            if (k + 2 == e) {
                w.point(k + 1);
                ++k;
            }
            ++k;
            ++*next;
            /* The arc string goes on with a curve at its end point, unless that point ends
             * the part: a curve there belongs to the next part. */
            if (k >= e || *next >= v.curve_count || v.curve_start(*next) != k)
                break;
        }
    }
    w.g->elements[head].interpretation = subs;
}

void write_path(SdoWriter& w)
{
    const DB_SHAPE_VIEW& v = w.v;
    bool polygon = v.family == DB_SDO_FAMILY_POLYGON;
    int32_t kind = polygon ? (v.part_count > 1 ? 7 : 3) : (v.part_count > 1 ? 6 : 2);
    w.g->gtype = w.dim * 1000 + kind;
    w.g->null_mask = DB_SDO_NULL_POINT;
    int32_t next = 0;
    const unsigned char* curve = v.curves;
    std::vector<double> xy;
    if (polygon && (v.curve_count > 0 || v.xy_doubles == nullptr))
        xy.reserve(2 * static_cast<size_t>(v.point_count)); /* room for the longest ring */
    for (int32_t part = 0; part < v.part_count; ++part) {
        int32_t s = v.part_start(part), e = v.part_end(part);
        // Earlier parts have already taken their curves, so a next curve starting before e belongs
        // to this part.
        bool arcs = next < v.curve_count && v.curve_start(next) < e;
        if (polygon && (arcs || v.xy_doubles == nullptr))
            ring_xy(v, s, e, &xy);
        if (arcs) {
            int32_t etype = 4;
            if (polygon)
                etype =
                    db_sdo_ring_area_with_arcs(e - s, xy.data(), s, curve, v.curve_count - next) > 0
                        ? 1005
                        : 2005;
            write_compound(w, s, e, etype, &next, &curve);
            continue;
        }
        /* points held as doubles already are the pairs the area needs; the form's bytes are
         * copied out first, as they lie unaligned */
        const double* ring = v.xy_doubles != nullptr ? v.xy_doubles + 2 * static_cast<size_t>(s)
                                                     : xy.data();
        // A clockwise square (0,0), (0,1), (1,1), (1,0), (0,0) has area +1 and becomes 1003; the
        // reverse order, or a zero area, gives 2003. For a line the ring pointer is not read.
        int32_t etype = polygon ? (db_sdo_ring_area(e - s, ring) > 0 ? 1003 : 2003) : 2;
        w.element(etype, 1);
        for (int32_t k = s; k < e; ++k)
            w.point(k);
    }
}

/* The checked view's shape into geom (reset): the record by the dimension rule. */
int32_t view_to_sdo_geometry(const DB_SHAPE_VIEW& v, int32_t layer_3d, int32_t layer_measured,
                             DB_SDO_GEOM* geom)
{
    int32_t rc = VX_SUCCESS;
    int32_t slot = 0;
    int32_t dim = db_sdo_dimension(v.family, v.has_z, v.has_m, layer_3d, layer_measured, &slot);
    // Covers unknown families as well as multipoints whose measures have no place, so the switch
    // below meets only families it can write.
    if (dim == 0)
        return VX_INVALID_GEOMETRY_TYPE;
    /* Room: a compound triplet and two sub-elements per arc beside one triplet per part; one
     * middle point per arc. */
    int64_t elements =
        2 * static_cast<int64_t>(v.part_count) + 2 * static_cast<int64_t>(v.curve_count) + 1;
    // Computed in 64 bits so that a product beyond int32_t reaches db_sdo_geometry_reserve intact
    // and is refused there.
    int64_t ordinates = (static_cast<int64_t>(v.point_count) + v.curve_count) * dim;
    rc = db_sdo_geometry_reserve(geom, elements, ordinates);
    if (rc != VX_SUCCESS)
        return rc;
    // From here on the flags describe the shape and replace the layer's flags that the reset kept.
    geom->has_z = v.has_z;
    geom->has_measures = v.has_m;
    geom->has_ids = v.has_ids;
    SdoWriter w{v, geom, dim, slot};
    switch (v.family) {
    case DB_SDO_FAMILY_NIL:
        write_nil(dim, geom);
        break;
    case DB_SDO_FAMILY_POINT:
        write_point(w);
        break;
    case DB_SDO_FAMILY_MULTIPOINT:
        write_multipoint(w);
        break;
    default:
        write_path(w);
        break;
    }
    return VX_SUCCESS;
}

} // namespace

int32_t db_shape_to_sdo_geometry(const unsigned char* shape, size_t length, int32_t layer_3d,
                                 int32_t layer_measured, DB_SDO_GEOM* geom)
{
    // Resetting before the parse leaves the record empty on every error, since the later failures
    // also return before anything is written to it.
    db_sdo_geometry_reset(geom);
    DB_SHAPE_VIEW v;
    const int32_t rc = db_shape_view_parse(shape, length, &v);
    return rc != VX_SUCCESS ? rc : view_to_sdo_geometry(v, layer_3d, layer_measured, geom);
}

// Differs from db_shape_to_sdo_geometry only in how the view is made; both go through
// view_to_sdo_geometry, so a change to the writer affects both.
int32_t db_shape_parts_to_sdo_geometry(uint32_t type_word, int32_t num_pts, int32_t num_parts,
                                       const int32_t* part_starts, const double* xy,
                                       const double* z, const double* m, int32_t layer_3d,
                                       int32_t layer_measured, DB_SDO_GEOM* geom)
{
    db_sdo_geometry_reset(geom);
    DB_SHAPE_VIEW v;
    const int32_t rc = db_shape_view_of_parts(type_word, num_pts, num_parts, part_starts, xy, z,
                                              m, &v);
    return rc != VX_SUCCESS ? rc : view_to_sdo_geometry(v, layer_3d, layer_measured, geom);
}
