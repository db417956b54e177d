/*
 * db/oracle/dbsdo_search_rows.cpp
 *    A normalized feature's _SDOGEOM rows checked and assembled into points, parts and rings,
 *    and built into a shape.
 *
 * INTERFACE ROUTINES
 *    db_sdo_assembly_reset, db_sdo_assemble_row, db_sdo_generate_shape, db_sdo_row_fault_text
 */
#include "db/oracle/dbsdo_search_rows.h"

#include <cmath>
#include <cstddef>

#include "common/zylmisc.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

/* One pair of a row, read once from the view. */
struct Pair {
    bool x_null, y_null;
    double x, y;
};

Pair pair_at(const DB_SDO_ROWS& v, int32_t k, int32_t row)
{
    const auto r = static_cast<size_t>(row);
    Pair p{};
    p.x_null = v.x_ind[k][r] == -1;
    p.y_null = (v.y_ind != nullptr ? v.y_ind[k][r] : v.x_ind[k][r]) == -1;
    p.x = v.x[k][r];
    p.y = v.y[k][r];
    return p;
}

bool is_null(const int16_t* const* ind, int32_t k, int32_t row)
{
    return ind == nullptr || ind[k][static_cast<size_t>(row)] == -1;
}

int32_t fail(DB_SDO_ASSEMBLY* a, int32_t fault)
{
    a->fault = fault;
    a->fault_row = a->rows;
    return fault;
}

/* The points of the row: their number (pairs before the first NULL), or -fault. */
int32_t count_points(const DB_SDO_ROWS& v, int32_t row)
{
    int32_t n = 0;
    bool ended = false;
    for (int32_t k = 0; k < v.pairs; ++k) {
        const Pair p = pair_at(v, k, row);
        if (p.x_null != p.y_null)
            return -DB_SDO_ROW_HALF_PAIR;
        if (p.x_null) {
            ended = true;
            continue;
        }
        if (ended)
            return -DB_SDO_ROW_NULL_GAP;
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return -DB_SDO_ROW_VALUE;
        ++n;
    }
    return n;
}

/* The row's place in the feature: 1 it begins an element, 0 it continues the last one, or
 * -fault. */
int32_t place_of(const DB_SDO_ASSEMBLY* a, int32_t eseq, int32_t seq)
{
    if (a->rows == 0)
        return seq == 0 && eseq >= 0 ? 1 : -DB_SDO_ROW_ORDER;
    if (eseq == a->eseq)
        return seq == a->seq + 1 ? 0 : -DB_SDO_ROW_ORDER;
    return eseq > a->eseq && seq == 0 ? 1 : -DB_SDO_ROW_ORDER;
}

/* The Z (M) of the row's points: every one given when the feature carries them (0), none
 * when it does not (0), else -DB_SDO_ROW_VALUE. */
int32_t check_measures(const double* const* values, const int16_t* const* ind, int32_t carried,
                       int32_t n, int32_t row)
{
    for (int32_t k = 0; k < n; ++k) {
        const bool null = values == nullptr || is_null(ind, k, row);
        if (null != (carried == 0))
            return -DB_SDO_ROW_VALUE;
        if (!null && !std::isfinite(values[k][static_cast<size_t>(row)]))
            return -DB_SDO_ROW_VALUE;
    }
    return 0;
}

void append_points(DB_SDO_ASSEMBLY* a, const DB_SDO_ROWS& v, int32_t row, int32_t from, int32_t n)
{
    const auto r = static_cast<size_t>(row);
    for (int32_t k = from; k < n; ++k) {
        a->points.push_back(VX_POINT{v.x[k][r], v.y[k][r]});
        if (a->has_z)
            a->z.push_back(v.z[k][r]);
        if (a->has_m)
            a->m.push_back(v.m[k][r]);
    }
}

/* Twice the signed area of the ring of points [first, end) (positive counterclockwise). */
double ring_area2(const std::vector<VX_POINT>& p, size_t first, size_t end)
{
    double sum = 0.0;
    for (size_t i = first; i + 1 < end; ++i)
        sum += p[i].x * p[i + 1].y - p[i + 1].x * p[i].y;
    if (end > first + 1) /* an open ring is closed for the area */
        sum += p[end - 1].x * p[first].y - p[first].x * p[end - 1].y;
    return sum;
}

/* The polygon parts: a part at each counterclockwise ring (and at the first ring), its
 * clockwise rings after it its holes. */
std::vector<int32_t> polygon_parts(const DB_SDO_ASSEMBLY& a)
{
    std::vector<int32_t> parts;
    for (size_t e = 0; e < a.elements.size(); ++e) {
        const auto first = static_cast<size_t>(a.elements[e]);
        const size_t end =
            e + 1 < a.elements.size() ? static_cast<size_t>(a.elements[e + 1]) : a.points.size();
        if (parts.empty() || ring_area2(a.points, first, end) > 0.0)
            parts.push_back(a.elements[e]);
    }
    return parts;
}

} // namespace

void db_sdo_assembly_reset(DB_SDO_ASSEMBLY* a, int32_t gid)
{
    a->gid = gid;
    a->rows = 0;
    a->etype = -1;
    a->eseq = -1;
    a->seq = -1;
    a->has_z = a->has_m = 0;
    a->points.clear();
    a->z.clear();
    a->m.clear();
    a->elements.clear();
    a->fault = DB_SDO_ROW_OK;
    a->fault_row = -1;
}

int32_t db_sdo_assemble_row(DB_SDO_ASSEMBLY* a, const DB_SDO_ROWS& v, int32_t row)
{
    if (row < 0 || row >= v.rows || v.gid == nullptr || v.eseq == nullptr || v.seq == nullptr ||
        v.etype == nullptr || v.x == nullptr || v.y == nullptr || v.x_ind == nullptr)
        return VX_INVALID_POINTER;
    if (a->fault != DB_SDO_ROW_OK)
        return a->fault;
    const auto r = static_cast<size_t>(row);
    if (v.gid[r] != a->gid)
        return fail(a, DB_SDO_ROW_GID);
    if (v.ordcnt < 2 || v.ordcnt > DB_SDO_ORDCNT_MAX || v.pairs < 1 || v.pairs > v.ordcnt / 2)
        return fail(a, DB_SDO_ROW_PAIRS);
    const int32_t etype = v.etype[r];
    if (etype < DB_SDO_ETYPE_NIL || etype > DB_SDO_ETYPE_POLYGON ||
        (a->rows > 0 && etype != a->etype))
        return fail(a, DB_SDO_ROW_ETYPE);
    const int32_t place = place_of(a, v.eseq[r], v.seq[r]);
    if (place < 0)
        return fail(a, -place);
    const int32_t n = count_points(v, row);
    if (n < 0)
        return fail(a, -n);
    if (etype == DB_SDO_ETYPE_NIL && (n > 0 || a->rows > 0))
        return fail(a, DB_SDO_ROW_ETYPE);
    if (a->points.empty() && n > 0) { /* the first point says whether Z and measures come */
        a->has_z = v.z != nullptr && !is_null(v.z_ind, 0, row);
        a->has_m = v.m != nullptr && !is_null(v.m_ind, 0, row);
    }
    int32_t rc = check_measures(v.z, v.z_ind, a->has_z, n, row);
    if (rc == 0)
        rc = check_measures(v.m, v.m_ind, a->has_m, n, row);
    if (rc < 0)
        return fail(a, -rc);
    int32_t from = 0;
    if (place == 0 && n > 0) {
        /* a continuing row starts with the point the row before it ended with; rows before it
         * that held no point leave it nothing to continue */
        if (a->points.empty() || a->elements.empty() ||
            a->points.size() <= static_cast<size_t>(a->elements.back()))
            return fail(a, DB_SDO_ROW_JOIN);
        const VX_POINT& last = a->points.back();
        if (v.x[0][r] != last.x || v.y[0][r] != last.y)
            return fail(a, DB_SDO_ROW_JOIN);
        from = 1;
    }
    if (a->points.size() + static_cast<size_t>(n - from) > static_cast<size_t>(DB_SDO_POINTS_MAX))
        return fail(a, DB_SDO_ROW_TOO_MANY);
    if (place == 1)
        a->elements.push_back(static_cast<int32_t>(a->points.size()));
    append_points(a, v, row, from, n);
    a->etype = etype;
    a->eseq = v.eseq[r];
    a->seq = v.seq[r];
    ++a->rows;
    return 0;
}

int32_t db_sdo_generate_shape(const DB_SDO_ASSEMBLY& a, int32_t eflags, bool verify,
                              FEATURE_STRUCT* shape)
{
    if (shape == nullptr)
        return VX_INVALID_POINTER;
    if (a.fault != DB_SDO_ROW_OK || a.rows == 0)
        return VX_INVALID_SHAPE;
    /* elements without points (a nil row, or a ring the writer left empty) take no part */
    std::vector<int32_t> starts;
    for (size_t e = 0; e < a.elements.size(); ++e) {
        const size_t end =
            e + 1 < a.elements.size() ? static_cast<size_t>(a.elements[e + 1]) : a.points.size();
        if (static_cast<size_t>(a.elements[e]) < end &&
            (starts.empty() || starts.back() != a.elements[e]))
            starts.push_back(a.elements[e]);
    }
    const auto n = static_cast<int32_t>(a.points.size());
    const double* z = a.has_z && (eflags & VX_EFLAG_3D) != 0 ? a.z.data() : nullptr;
    const double* m = a.has_m && (eflags & VX_EFLAG_MEASURED) != 0 ? a.m.data() : nullptr;
    int32_t rc = 0;
    if (n == 0) {
        rc = QmShapeMakeNil(shape);
    } else if (a.etype == DB_SDO_ETYPE_POINT) {
        rc = verify ? QmShapeGeneratePoint(n, a.points.data(), z, m, shape)
                    : QmSubShapeGeneratePoint(n, a.points.data(), z, m, shape);
    } else if (a.etype == DB_SDO_ETYPE_LINE) {
        /* a line is always checked: the check is what tells a simple line from one that
         * crosses itself */
        const auto parts = static_cast<int32_t>(starts.size());
        rc = QmShapeGenerateSimpleLine(n, parts, starts.data(), a.points.data(), z, m, shape);
        if (rc != 0) /* it crosses itself: a line */
            rc = QmShapeGenerateLine(n, parts, starts.data(), a.points.data(), z, m, shape);
    } else if (a.etype == DB_SDO_ETYPE_POLYGON) {
        DB_SDO_ASSEMBLY rings;
        rings.points = a.points;
        rings.elements = starts;
        const std::vector<int32_t> parts = polygon_parts(rings);
        const auto count = static_cast<int32_t>(parts.size());
        rc = verify ? QmShapeGeneratePolygon(n, count, parts.data(), a.points.data(), z, m, shape)
                    : QmSubShapeGeneratePolygon(n, count, parts.data(), a.points.data(), z, m,
                                                shape);
    } else {
        return VX_INVALID_SHAPE; /* points under the nil type were refused row by row */
    }
    if (rc != 0)
        return VXS_map_shape_error_to_zyl(rc);
    shape->fid = a.gid;
    return 0;
}

const char* db_sdo_row_fault_text(int32_t fault)
{
    switch (fault) {
    case DB_SDO_ROW_OK:
        return "no fault";
    case DB_SDO_ROW_ORDER:
        return "element or row out of order";
    case DB_SDO_ROW_PAIRS:
        return "pair count outside the layer's SDO_ORDCNT";
    case DB_SDO_ROW_NULL_GAP:
        return "coordinate pair after a NULL pair";
    case DB_SDO_ROW_HALF_PAIR:
        return "x without y or y without x";
    case DB_SDO_ROW_ETYPE:
        return "element type unknown, changing, or nil with points";
    case DB_SDO_ROW_JOIN:
        return "continuing row does not start at the previous row's last point";
    case DB_SDO_ROW_VALUE:
        return "ordinate not finite, or a Z or measure missing";
    case DB_SDO_ROW_TOO_MANY:
        return "more points than a shape holds";
    case DB_SDO_ROW_GID:
        return "row of another feature";
    default:
        return "unknown fault";
    }
}
