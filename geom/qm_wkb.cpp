/*
 * geom/qm_wkb.cpp
 *    The well-known binary form of shapes: writing, its size, and reading.
 *
 * INTERFACE ROUTINES
 *    QmShapeToWkb      - a shape as well-known binary
 *    QmShapeGetWkbSize - its length
 *    QmShapeFromWkb    - a shape from well-known binary
 *
 * NOTES
 *    Each geometry: byte order (1 little-endian, 0 big-endian), uint32 type, then the body:
 *      point        x, y [z] [m]                         (doubles, coordinate units)
 *      linestring   uint32 n, n points
 *      polygon      uint32 rings, per ring uint32 n and n points
 *      multi types  uint32 count, count whole geometries of the single type
 *    Type codes 1 point, 2 linestring, 3 polygon, 4 multipoint, 5 multilinestring,
 *    6 multipolygon, plus 1000 with z, 2000 with measures, 3000 with both. Written little-endian
 *    in the single form for a single-part shape and the MULTI form for a multipart one. Read also:
 *    big-endian, the extended flags 0x80000000 (z), 0x40000000 (m), 0x20000000 (a 4-byte
 *    reference id follows, skipped), and a point of NaN coordinates as an empty point.
 */
#include <climits>
#include <cmath>
#include <vector>

#include "geom/qm_bytes.h"
#include "geom/qm_model.h"

using namespace qm;

namespace {

// Each multi code is its single code plus 3; WkbWriter::write and WkbReader::geometry both do
// arithmetic on that gap, so the values can't be reordered.
enum : uint32_t { W_POINT = 1, W_LINE = 2, W_POLYGON = 3, W_MULTIPOINT = 4, W_MULTILINE = 5, W_MULTIPOLYGON = 6 };

// Lines and simple lines both give W_LINE, so the distinction isn't stored: a simple line written
// and read back has kind QM_ENTITY_LINE.
uint32_t single_of_kind(int32_t kind)
{
    return kind == QM_ENTITY_POINT ? W_POINT : kind == QM_ENTITY_AREA ? W_POLYGON : W_LINE;
}

// Turns a Model into bytes: write picks the single or multi frame, part emits one complete
// geometry with its own header, run a counted point list. It keeps a reference to the model, which
// must outlive it.
struct WkbWriter {
    const Model& m;
    PlaneUnits pu;
    ByteWriter w{true};
    // Added to each type code, e.g. 3000 + 3 = 3003 for a polygon with z and measures.
    uint32_t dims;

    WkbWriter(const Model& model, const COORDREF* c) : m(model), pu(c), dims(model.z && model.m ? 3000u : model.z ? 1000u : model.m ? 2000u : 0u) {}

    void point(const Vertex& v)
    {
        w.f64(pu.x(v.p.x));
        w.f64(pu.y(v.p.y));
        if (m.z) w.f64(pu.z(v.z));
        if (m.m) w.f64(pu.m(v.m));
    }
    void run(const Run& r)
    {
        w.u32(static_cast<uint32_t>(r.size()));
        for (const Vertex& v : r) point(v);
    }
    // Needs a non-empty part: points use p[0][0], lines p[0]. Only areas write a ring count, so
    // further runs of a point or line part would not be output.
    void part(const std::vector<Run>& p)
    {
        w.u8(1);
        w.u32(single_of_kind(m.kind) + dims);
        if (m.kind == QM_ENTITY_POINT) return point(p[0][0]);
        if (m.kind != QM_ENTITY_AREA) return run(p[0]);
        w.u32(static_cast<uint32_t>(p.size()));
        for (const Run& r : p) run(r);
    }
    void write(bool multi)
    {
        if (!multi) return part(m.parts[0]);
        w.u8(1);
        // A multi-line with z gives 2 + 3 + 1000 = 1005. Each member repeats the dimension offset
        // in its own header, which the reader insists on.
        w.u32(single_of_kind(m.kind) + 3 + dims);
        w.u32(static_cast<uint32_t>(m.parts.size()));
        for (const auto& p : m.parts) part(p);
    }
};

int32_t shape_wkb(const FEATURE_STRUCT* shape, std::vector<uint8_t>& out)
{
    Model m;
    int32_t rc = read_model(shape, m);
    if (rc != QM_SUCCESS) return rc;
    if (m.kind == QM_ENTITY_NIL) return QM_E_NIL_BINARY;
    WkbWriter w(m, shape->coordref);
    // A marked shape keeps its MULTI form even with one part, and an unmarked one with several
    // parts still gets it, since the single form writes parts[0] only.
    w.write(QM_ENTITY_IS_MULTIPART(shape->entity) || m.parts.size() > 1);
    out = w.w.bytes();
    // The limit lets both callers cast the size to int32_t without loss.
    return out.size() > static_cast<size_t>(INT32_MAX) ? QM_E_TOO_MANY_POINTS : QM_SUCCESS;
}

// ---- reading ----

struct Header {
    uint32_t base = 0;
    bool z = false, m = false;
};

// Recursive-descent reader that collects parts in model. Its methods return false on failure with
// the reason in rc, so callers just pass false upwards.
struct WkbReader {
    ByteReader in;
    const COORDREF* c;
    Model model;
    uint32_t points = 0;  // read so far, against max_form_points
    int32_t rc = QM_SUCCESS;

    // Keeps the first code, so a later failure can't hide the original cause.
    bool fail(int32_t code)
    {
        if (rc == QM_SUCCESS) rc = code;
        return false;
    }
    // Runs for the outer geometry and again for each member, so a member may have its own byte
    // order and reference id.
    bool header(Header& h)
    {
        uint8_t order = 0;
        uint32_t t = 0;
        if (!in.u8(order)) return fail(QM_E_INVALID_SHAPE);
        if (order > 1) return fail(QM_E_BYTE_ORDER);
        in.set_little(order == 1);
        if (!in.u32(t)) return fail(QM_E_INVALID_SHAPE);
        h.z = (t & 0x80000000u) != 0;
        h.m = (t & 0x40000000u) != 0;
        if ((t & 0x20000000u) != 0 && !in.skip(4)) return fail(QM_E_INVALID_SHAPE);
        // Drops the flag bits before the decimal split: 0x80000003 becomes 3 with z already set,
        // while 3006 gives iso 3 and base 6. Both notations may be combined.
        t &= 0x0FFFFFFFu;
        uint32_t iso = t / 1000;
        if (iso > 3) return fail(QM_E_GEOMETRY_TYPE);
        h.z = h.z || iso == 1 || iso == 3;
        h.m = h.m || iso == 2 || iso == 3;
        h.base = t % 1000;
        if (h.base < W_POINT || h.base > W_MULTIPOLYGON) return fail(QM_E_GEOMETRY_TYPE);
        return true;
    }
    bool count(uint32_t& n, bool of_points)
    {
        if (!in.u32(n)) return fail(QM_E_INVALID_SHAPE);
        // points never exceeds max_form_points, so the unsigned subtraction can't wrap as points +
        // n could. Ring and member counts are bounded singly and not added to the total.
        if (n > max_form_points || (of_points && n > max_form_points - points)) return fail(QM_E_TOO_MANY_POINTS);
        if (of_points) points += n;
        return true;
    }
    bool vertex(Vertex& v, bool* empty)
    {
        VX_ZYLPOINT p{0, 0, 0, 0};
        if (!in.f64(p.x) || !in.f64(p.y) || (model.z && !in.f64(p.z)) || (model.m && !in.f64(p.m)))
            return fail(QM_E_INVALID_SHAPE);
        // Tested before plane_vertex, and only for single points; run passes null, so NaN
        // coordinates in a line or ring go on to the conversion.
        if (empty != nullptr && std::isnan(p.x) && std::isnan(p.y)) {
            *empty = true;
            return true;
        }
        int32_t r = plane_vertex(c, p, model.z, model.m, v);
        return r == QM_SUCCESS ? true : fail(r);
    }
    bool run(Run& r)
    {
        uint32_t n = 0;
        if (!count(n, true)) return false;
        for (uint32_t k = 0; k < n; ++k) {
            Vertex v{};
            if (!vertex(v, nullptr)) return false;
            r.push_back(v);
        }
        return true;
    }
    // One single geometry of type `base` as a part.
    bool part(uint32_t base)
    {
        std::vector<Run> p;
        if (base == W_POINT) {
            Vertex v{};
            bool empty = false;
            // An empty point still counts towards the limit, though it adds no part.
            if (!count_point() || !vertex(v, &empty)) return false;
            if (!empty) model.parts.push_back({Run{v}});
            return true;
        }
        uint32_t rings = 1;
        if (base == W_POLYGON && !count(rings, false)) return false;
        for (uint32_t i = 0; i < rings; ++i) {
            Run r;
            if (!run(r)) return false;
            // Closes an open ring by repeating its start. The comparison uses converted vertices,
            // and the added point isn't included in points.
            if (base == W_POLYGON && !r.empty() && !same_point(r.front().p, r.back().p)) r.push_back(r.front());
            if (!r.empty()) p.push_back(std::move(r));
        }
        // A geometry with no points adds no part; if none remain at the end, shape_from_wkb makes
        // the shape nil.
        if (!p.empty()) model.parts.push_back(std::move(p));
        return true;
    }
    bool count_point()
    {
        if (points >= max_form_points) return fail(QM_E_TOO_MANY_POINTS);
        ++points;
        return true;
    }
    bool geometry()
    {
        Header h;
        if (!header(h)) return false;
        // Must be set before any part is read, because vertex uses these flags to decide how many
        // doubles each point has.
        model.z = h.z;
        model.m = h.m;
        uint32_t single = h.base > W_POLYGON ? h.base - 3 : h.base;
        model.kind = single == W_POINT ? QM_ENTITY_POINT : single == W_POLYGON ? QM_ENTITY_AREA : QM_ENTITY_LINE;
        if (h.base <= W_POLYGON) return part(h.base);
        uint32_t n = 0;
        if (!count(n, false)) return false;
        for (uint32_t i = 0; i < n; ++i) {
            Header mh;
            if (!header(mh)) return false;
            // Members must be of the matching single type with the same dimensions, which also
            // rules out a multi type nested in another.
            if (mh.base != single || mh.z != h.z || mh.m != h.m) return fail(QM_E_GEOMETRY_TYPE);
            if (!part(single)) return false;
        }
        return true;
    }
};

}  // namespace

int32_t qm::shape_from_wkb(const unsigned char* wkb, size_t length, int32_t* consumed,
                           FEATURE_STRUCT* shape)
{
    int32_t rc = check_writable(shape);
    if (rc != QM_SUCCESS) return rc;
    if (wkb == nullptr) return QM_E_NULL_POINTER;
    return guarded([&] {
        WkbReader r{ByteReader(wkb, length), shape->coordref, {}};
        if (!r.geometry()) return r.rc;
        // Set once parsing succeeds, before write_model, so it is filled even when write_model
        // then returns an error.
        if (consumed != nullptr) *consumed = static_cast<int32_t>(r.in.position());
        if (r.model.parts.empty()) return QmShapeMakeNil(shape);
        return write_model(r.model, nullptr, shape, true);
    });
}

extern "C" {

QMGEOM81_API int32_t QmShapeToWkb(const FEATURE_STRUCT* shape, int32_t alloc_size, int32_t* size, unsigned char* wkb)
{
    if (!shape_live(shape)) return QM_E_SHAPE_HANDLE;
    if (size == nullptr || wkb == nullptr) return QM_E_NULL_POINTER;
    return guarded([&] {
        std::vector<uint8_t> bytes;
        int32_t rc = shape_wkb(shape, bytes);
        if (rc != QM_SUCCESS) return rc;
        // The negative check comes first, as a cast of -1 to size_t would pass for a huge buffer.
        // On this error neither wkb nor *size is changed.
        if (alloc_size < 0 || bytes.size() > static_cast<size_t>(alloc_size)) return QM_E_BUFFER_SIZE;
        std::memcpy(wkb, bytes.data(), bytes.size());
        *size = static_cast<int32_t>(bytes.size());
        return QM_SUCCESS;
    });
}

// Builds the whole form and measures it, so the result matches QmShapeToWkb at the same cost. A
// single point without z or measures takes 1 + 4 + 16 = 21 bytes.
QMGEOM81_API int32_t QmShapeGetWkbSize(const FEATURE_STRUCT* shape, int32_t* size)
{
    if (!shape_live(shape)) return QM_E_SHAPE_HANDLE;
    if (size == nullptr) return QM_E_NULL_POINTER;
    return guarded([&] {
        std::vector<uint8_t> bytes;
        int32_t rc = shape_wkb(shape, bytes);
        if (rc == QM_SUCCESS) *size = static_cast<int32_t>(bytes.size());
        return rc;
    });
}

QMGEOM81_API int32_t QmShapeFromWkb(const unsigned char* wkb, int32_t* consumed, FEATURE_STRUCT* shape)
{
    // This entry point takes no length, so the caller must supply a complete geometry; the counts
    // inside it determine how far reading goes.
    return qm::shape_from_wkb(wkb, unbounded(), consumed, shape);
}

}  // extern "C"
