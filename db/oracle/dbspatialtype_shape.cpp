/*
 * db/oracle/dbspatialtype_shape.cpp
 *    The checked view of a binary shape (see dbspatialtype_shape.h).
 */
#include "db/oracle/dbspatialtype_shape.h"

#include "db/oracle/dbspatialtype_arc.h"
#include "vx_codes.h"

namespace {

/* Bounds-checked walk over the shape's bytes. */
struct Cursor {
    const unsigned char* base;
    size_t length;
    size_t pos = 0;

    // Comparing n with the bytes left, rather than pos + n with length, cannot wrap for a huge n.
    // It relies on pos <= length, which holds because take moves pos after this test has passed.
    bool has(size_t n) const { return n <= length - pos; }
    const unsigned char* take(size_t n)
    {
        if (!has(n))
            return nullptr;
        const unsigned char* p = base + pos;
        pos += n;
        return p;
    }
    // Reads an item count and requires that many items of item_bytes to fit in what is left, so a
    // corrupt count fails before it sizes a block or bounds a loop. The items themselves are not
    // consumed.
    bool count(int32_t* n, size_t item_bytes)
    {
        const unsigned char* p = take(4);
        if (p == nullptr)
            return false;
        *n = db_shape_get_i32(p);
        // The sign is tested first: a negative count cast to size_t would become huge.
        return *n >= 0 && has(static_cast<size_t>(*n) * item_bytes);
    }
};

/* A Z or measure block: the range then one value per point. */
bool take_block(Cursor& c, int32_t points, const unsigned char** range,
                const unsigned char** values)
{
    *range = c.take(16);
    *values = c.take(8 * static_cast<size_t>(points));
    // Both pointers are tested because a failed take leaves pos alone: with 0 points and 8 bytes
    // left the range fails, yet the empty values block succeeds.
    return *range != nullptr && *values != nullptr;
}

// The blocks have no tags, so their order (Z, measures, ids) is the format itself and must match
// the order write_values emits.
bool take_blocks(Cursor& c, DB_SHAPE_VIEW* v)
{
    if (v->has_z && !take_block(c, v->point_count, &v->z_range, &v->z_values))
        return false;
    if (v->has_m && !take_block(c, v->point_count, &v->m_range, &v->m_values))
        return false;
    if (v->has_ids && (v->ids = c.take(4 * static_cast<size_t>(v->point_count))) == nullptr)
        return false;
    return true;
}

// A point has no box, count or ranges: its values follow the type word directly, and box, z_range
// and m_range stay null.
bool parse_point(Cursor& c, DB_SHAPE_VIEW* v)
{
    v->point_count = 1;
    v->xy = c.take(16);
    if (v->xy == nullptr)
        return false;
    if (v->has_z && (v->z_values = c.take(8)) == nullptr)
        return false;
    if (v->has_m && (v->m_values = c.take(8)) == nullptr)
        return false;
    if (v->has_ids && (v->ids = c.take(4)) == nullptr)
        return false;
    return true;
}

bool parse_multipoint(Cursor& c, DB_SHAPE_VIEW* v)
{
    v->box = c.take(32);
    if (v->box == nullptr || !c.count(&v->point_count, 16))
        return false;
    // Needs no null test, as count has just found room for these 16-byte pairs.
    v->xy = c.take(16 * static_cast<size_t>(v->point_count));
    return take_blocks(c, v);
}

// Strictly increasing starts rule out empty parts. With 9 points, starts 0, 4 give points 0-3 and
// 4-8, while 0, 4, 4 or 0, 9 fail. An empty shape has neither parts nor points.
bool starts_valid(const DB_SHAPE_VIEW* v)
{
    if ((v->part_count == 0) != (v->point_count == 0))
        return false;
    for (int32_t i = 0; i < v->part_count; ++i) {
        int32_t s = v->part_start(i);
        bool ordered = i == 0 ? s == 0 : s > v->part_start(i - 1);
        if (!ordered || s >= v->point_count)
            return false;
    }
    return true;
}

/* Curves ordered by start index, each arc ending in the part it starts in. */
bool curves_valid(const DB_SHAPE_VIEW* v)
{
    int32_t part = 0, previous = -1;
    for (int32_t c = 0; c < v->curve_count; ++c) {
        int32_t k = v->curve_start(c);
        if (k <= previous || k < 0)
            return false;
        // Start indices increase, so part never has to go back and one pass serves all curves.
        // With parts starting at 0 and 4 and 9 points, k = 3 fails because its end point 4 lies in
        // the next part; k = 4 moves on to the second part and passes.
        while (part < v->part_count && v->part_end(part) <= k)
            ++part;
        if (part == v->part_count || k + 1 >= v->part_end(part))
            return false;
        previous = k;
    }
    return true;
}

bool parse_path(Cursor& c, DB_SHAPE_VIEW* v)
{
    v->box = c.take(32);
    if (v->box == nullptr || !c.count(&v->part_count, 4))
        return false;
    // This count is checked while the part starts are still unread, so both counts can pass and
    // the takes below still fail.
    if (!c.count(&v->point_count, 16))
        return false;
    v->starts = c.take(4 * static_cast<size_t>(v->part_count));
    v->xy = c.take(16 * static_cast<size_t>(v->point_count));
    // The order matters: starts_valid reads through starts, so the null tests come first.
    if (v->starts == nullptr || v->xy == nullptr || !starts_valid(v) || !take_blocks(c, v))
        return false;
    if (v->has_curves) {
        if (!c.count(&v->curve_count, DB_SDO_CURVE_BYTES))
            return false;
        v->curves = c.take(DB_SDO_CURVE_BYTES * static_cast<size_t>(v->curve_count));
        // Runs after starts_valid, since part_end depends on ordered starts.
        if (!curves_valid(v))
            return false;
    }
    return true;
}

} // namespace

int32_t db_shape_view_parse(const unsigned char* shape, size_t length, DB_SHAPE_VIEW* view)
{
    *view = DB_SHAPE_VIEW{};
    // A null shape counts as zero bytes, so the first take fails and the result is
    // VX_INVALID_SHAPE.
    Cursor c{shape, shape != nullptr ? length : 0};
    const unsigned char* word = c.take(4);
    if (word == nullptr)
        return VX_INVALID_SHAPE;
    view->type_word = static_cast<uint32_t>(db_shape_get_i32(word));
    view->family = db_shape_family(view->type_word, &view->has_z, &view->has_m);
    view->has_ids = (view->type_word & DB_SHAPE_FLAG_IDS) != 0;
    view->has_curves = (view->type_word & DB_SHAPE_FLAG_CURVES) != 0;
    bool ok = true;
    switch (view->family) {
    case DB_SDO_FAMILY_NIL:
        break;
    case DB_SDO_FAMILY_POINT:
        ok = parse_point(c, view);
        break;
    case DB_SDO_FAMILY_MULTIPOINT:
        ok = parse_multipoint(c, view);
        break;
    case DB_SDO_FAMILY_LINE:
    case DB_SDO_FAMILY_POLYGON:
        ok = parse_path(c, view);
        break;
    default:
        return VX_INVALID_GEOMETRY_TYPE;
    }
    if (!ok)
        return VX_INVALID_SHAPE;
    // Bytes after the shape are accepted; length tells how many belong to it, for example 4 + 16 =
    // 20 for a point without Z, measure or id.
    view->length = c.pos;
    return VX_SUCCESS;
}

int32_t db_shape_view_of_parts(uint32_t type_word, int32_t num_pts, int32_t num_parts,
                               const int32_t* part_starts, const double* xy, const double* z,
                               const double* m, DB_SHAPE_VIEW* view)
{
    *view = DB_SHAPE_VIEW{};
    DB_SHAPE_VIEW& v = *view;
    v.type_word = type_word;
    v.family = db_shape_family(type_word, &v.has_z, &v.has_m);
    if (v.family == DB_SDO_FAMILY_UNKNOWN)
        return VX_INVALID_GEOMETRY_TYPE;
    if ((type_word & (DB_SHAPE_FLAG_CURVES | DB_SHAPE_FLAG_IDS)) != 0 || num_pts < 0 ||
        num_parts < 0)
        return VX_INVALID_SHAPE;
    const bool path = v.family == DB_SDO_FAMILY_LINE || v.family == DB_SDO_FAMILY_POLYGON;
    // A nil shape has no points whatever num_pts says, and num_parts is ignored outside lines and
    // polygons.
    v.point_count = v.family == DB_SDO_FAMILY_NIL ? 0 : num_pts;
    v.part_count = path ? num_parts : 0;
    // Null arrays are accepted when there are no points to read.
    bool has_points = v.point_count == 0 ||
                      (xy != nullptr && (!v.has_z || z != nullptr) && (!v.has_m || m != nullptr));
    if (!has_points || (v.family == DB_SDO_FAMILY_POINT && num_pts != 1))
        return VX_INVALID_SHAPE;
    v.xy = reinterpret_cast<const unsigned char*>(xy);
    v.xy_doubles = xy;
    // An array the type word does not announce is dropped, so the z and m accessors return 0.0 for
    // it.
    v.z_values = v.has_z ? reinterpret_cast<const unsigned char*>(z) : nullptr;
    v.m_values = v.has_m ? reinterpret_cast<const unsigned char*>(m) : nullptr;
    v.starts = reinterpret_cast<const unsigned char*>(part_starts);
    // starts_valid reads the view, so counts and starts are set before this line.
    if (path && ((v.part_count > 0 && part_starts == nullptr) || !starts_valid(&v)))
        return VX_INVALID_SHAPE;
    return VX_SUCCESS;
}
