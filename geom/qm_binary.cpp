/*
 * geom/qm_binary.cpp
 *    The binary shape: the library's own byte form of a shape (the form the Oracle Spatial
 *    conversions read and write), in little-endian or the machine's byte order.
 *
 * INTERFACE ROUTINES
 *    QmShapeAsBinary, QmShapeToBinaryByteOrder - a shape in the binary form
 *    QmShapeGetBinarySize                       - its length
 *    QmShapeFromBinary, QmShapeFromBinaryByteOrder - a shape from the binary form
 *    QmShapeFromBinaryParts                     - the same shape from the form's parts, already apart
 *    QmShapeToBinaryParts                       - the form's parts of a shape, without the form
 *
 * NOTES
 *    Layout (int32 and IEEE doubles, packed, coordinate units):
 *      type word        low byte the basic type, high bits 0x80000000 z, 0x40000000 measures,
 *                       0x20000000 curves, 0x10000000 point ids
 *      null shape       the type word alone
 *      point            x, y, [z], [m], [id int32]
 *      multipoint       box (xmin, ymin, xmax, ymax), count n, n x (x, y),
 *                       [zmin, zmax, n z], [mmin, mmax, n m], [n ids]
 *      line, polygon    box, part count p, point count n, p part starts (the first 0),
 *                       n x (x, y), [z block], [m block], [n ids], [curve count c, c x 28 bytes]
 *    Basic types: point 1 (z 9, m 21, both 11, general 52), multipoint 8 (20, 28, 18, 53),
 *    line 3 (10, 23, 13, 50), polygon 5 (19, 25, 15, 51); the general types carry z and m by
 *    their flags only. Written: the basic types; a polygon's parts are all its rings in order,
 *    outer rings clockwise and holes counterclockwise. Read: a ring of the first ring's turning
 *    sense starts a part and the others are holes of the part before them (so both orientation
 *    conventions read right); point ids and curve records are skipped (a curve's arc comes back
 *    as the chord between its end points; the system densifies arcs before it reads them).
 *    From parts, the points are laid out as the builders lay out the reader's model, straight
 *    into the shape's arrays; only rings that the builders would split or drop points of
 *    (repeats, early returns to the start, fewer than four points, no area) go through the model.
 */
#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "geom/qm_bytes.h"
#include "geom/qm_model.h"

using namespace qm;

namespace {

enum class Family { nil, point, multipoint, line, polygon, unknown };

struct TypeWord {
    Family family = Family::unknown;
    bool z = false, m = false, curves = false, ids = false;
};

bool one_of(uint32_t v, std::initializer_list<uint32_t> set)
{
    return std::find(set.begin(), set.end(), v) != set.end();
}

TypeWord decode_type(uint32_t t)
{
    TypeWord w;
    uint32_t base = t & 0xFFu;
    if ((t & 0x0FFFFF00u) != 0) return w;
    if (base == 0) w.family = Family::nil;
    else if (one_of(base, {1, 9, 11, 21, 52})) w.family = Family::point;
    else if (one_of(base, {8, 18, 20, 28, 53})) w.family = Family::multipoint;
    else if (one_of(base, {3, 10, 13, 23, 50})) w.family = Family::line;
    else if (one_of(base, {5, 15, 19, 25, 51})) w.family = Family::polygon;
    w.z = one_of(base, {9, 11, 18, 20, 10, 13, 15, 19}) || (t & QM_BINARY_Z) != 0;
    w.m = one_of(base, {11, 21, 18, 28, 13, 23, 15, 25}) || (t & QM_BINARY_M) != 0;
    w.curves = (t & QM_BINARY_CURVES) != 0;
    w.ids = (t & QM_BINARY_IDS) != 0;
    return w;
}

uint32_t type_word(int32_t kind, bool multi, bool z, bool m)
{
    int idx = z && m ? 3 : z ? 1 : m ? 2 : 0;  // none, z, m, both
    static const uint32_t point[] = {1, 9, 21, 11}, multipoint[] = {8, 20, 28, 18}, line[] = {3, 10, 23, 13},
                          polygon[] = {5, 19, 25, 15};
    if (kind == QM_ENTITY_POINT) return multi ? multipoint[idx] : point[idx];
    return kind == QM_ENTITY_AREA ? polygon[idx] : line[idx];
}

// ---- writing ----

struct BinaryWriter {
    const Model& m;
    PlaneUnits pu;
    ByteWriter w;
    std::vector<const Vertex*> all;  // every point in the order written

    BinaryWriter(const Model& model, const COORDREF* c, bool little) : m(model), pu(c), w(little) {}

    void box()
    {
        double x0 = pu.x(all[0]->p.x), y0 = pu.y(all[0]->p.y), x1 = x0, y1 = y0;
        for (const Vertex* v : all) {
            x0 = std::min(x0, pu.x(v->p.x));
            x1 = std::max(x1, pu.x(v->p.x));
            y0 = std::min(y0, pu.y(v->p.y));
            y1 = std::max(y1, pu.y(v->p.y));
        }
        for (double d : {x0, y0, x1, y1}) w.f64(d);
    }
    template <class Value>
    void block(Value value)
    {
        double lo = value(*all[0]), hi = lo;
        for (const Vertex* v : all) {
            lo = std::min(lo, value(*v));
            hi = std::max(hi, value(*v));
        }
        w.f64(lo);
        w.f64(hi);
        for (const Vertex* v : all) w.f64(value(*v));
    }
    void points_and_blocks()
    {
        for (const Vertex* v : all) {
            w.f64(pu.x(v->p.x));
            w.f64(pu.y(v->p.y));
        }
        if (m.z) block([&](const Vertex& v) { return pu.z(v.z); });
        if (m.m) block([&](const Vertex& v) { return pu.m(v.m); });
    }
    void write(bool multipart)
    {
        bool multi = multipart || m.parts.size() > 1;
        w.u32(type_word(m.kind, multi, m.z, m.m));
        if (m.kind == QM_ENTITY_POINT && !multi) {
            const Vertex& v = m.parts[0][0][0];
            w.f64(pu.x(v.p.x));
            w.f64(pu.y(v.p.y));
            if (m.z) w.f64(pu.z(v.z));
            if (m.m) w.f64(pu.m(v.m));
            return;
        }
        std::vector<const Run*> rings;
        size_t points = 0;
        for (const auto& part : m.parts) {
            for (const Run& r : part) {
                rings.push_back(&r);
                points += r.size();
            }
        }
        /* an area's rings go out turned (the model's, not copies of them) */
        all.reserve(points);
        for (const Run* r : rings) {
            if (m.kind == QM_ENTITY_AREA)
                for (auto v = r->rbegin(); v != r->rend(); ++v) all.push_back(&*v);
            else
                for (const Vertex& v : *r) all.push_back(&v);
        }
        /* the box, the counts and part starts, x and y, the z and measure blocks */
        w.reserve(48 + 4 * rings.size() + points * (16 + (m.z ? 8 : 0) + (m.m ? 8 : 0)));
        box();
        if (m.kind != QM_ENTITY_POINT) {
            w.i32(static_cast<int32_t>(rings.size()));
            w.i32(static_cast<int32_t>(all.size()));
            int32_t start = 0;
            for (const Run* r : rings) {
                w.i32(start);
                start += static_cast<int32_t>(r->size());
            }
        } else {
            w.i32(static_cast<int32_t>(all.size()));
        }
        points_and_blocks();
    }
};

int32_t shape_binary(const FEATURE_STRUCT* shape, bool little, std::vector<uint8_t>& out)
{
    Model m;
    int32_t rc = read_model(shape, m);
    if (rc != QM_SUCCESS) return rc;
    BinaryWriter w(m, shape->coordref, little);  // its pointers are into m, which outlives it
    if (m.kind == QM_ENTITY_NIL) {
        w.w.u32(0);
    } else {
        w.write(QM_ENTITY_IS_MULTIPART(shape->entity));
    }
    out = w.w.take();
    return out.size() > static_cast<size_t>(INT32_MAX) ? QM_E_TOO_MANY_POINTS : QM_SUCCESS;
}

// The parts of the binary form straight from the shape's layout, with the writer's values: the
// type word, the points in coordinate units (an area's rings turned), a start for every ring or
// line part. The layout is the thread's, kept from call to call for its room.
struct PartsOut {
    int32_t max_pts, max_parts;
    int32_t* part_starts;
    VX_POINT* points;
    double* z;
    double* m;
};

int32_t binary_parts(const FEATURE_STRUCT* shape, const PartsOut& out, uint32_t* word, int32_t* num_pts,
                     int32_t* num_parts)
{
    thread_local Layout layout;
    int32_t rc = shape_layout(shape, layout);
    if (rc != QM_SUCCESS) return rc == QM_E_ENTITY_TYPE ? rc : QM_E_INVALID_SHAPE;
    const int32_t kind = layout.empty() ? QM_ENTITY_NIL : QM_ENTITY_KIND(shape->entity);
    const bool z = shape->z != nullptr, m = shape->measures != nullptr;
    const bool multi = QM_ENTITY_IS_MULTIPART(shape->entity) || layout.size() > 1;
    int32_t points = 0, rings = 0;
    for (const Part& part : layout)
        for (const Span& r : part.rings) {
            points += r.count;
            ++rings;
        }
    *word = kind == QM_ENTITY_NIL ? 0u : type_word(kind, multi, z, m);
    *num_pts = points;
    *num_parts = kind == QM_ENTITY_POINT ? 0 : rings;
    if (points > out.max_pts || *num_parts > out.max_parts) return QM_E_BUFFER_SIZE;
    if (points > 0 && (out.points == nullptr || (z && out.z == nullptr) || (m && out.m == nullptr) ||
                       (*num_parts > 0 && out.part_starts == nullptr)))
        return QM_E_NULL_POINTER;
    const PlaneUnits pu(shape->coordref);
    const bool turned = kind == QM_ENTITY_AREA;
    int32_t pos = 0, ring = 0;
    for (const Part& part : layout)
        for (const Span& r : part.rings) {
            if (kind != QM_ENTITY_POINT) out.part_starts[ring++] = pos;
            for (int32_t k = 0; k < r.count; ++k, ++pos) {
                const int32_t i = turned ? r.first + r.count - 1 - k : r.first + k;
                out.points[pos] = VX_POINT{pu.x(shape->points[i].x), pu.y(shape->points[i].y)};
                if (z) out.z[pos] = pu.z(shape->z[i]);
                if (m) out.m[pos] = pu.m(shape->measures[i]);
            }
        }
    return QM_SUCCESS;
}

int32_t write_binary(const FEATURE_STRUCT* shape, bool little, int32_t alloc_size, int32_t* size, unsigned char* bytes)
{
    if (!shape_live(shape)) return QM_E_SHAPE_HANDLE;
    if (size == nullptr || bytes == nullptr) return QM_E_NULL_POINTER;
    return guarded([&] {
        std::vector<uint8_t> out;
        int32_t rc = shape_binary(shape, little, out);
        if (rc != QM_SUCCESS) return rc;
        if (alloc_size < 0 || out.size() > static_cast<size_t>(alloc_size)) return QM_E_BUFFER_SIZE;
        std::memcpy(bytes, out.data(), out.size());
        *size = static_cast<int32_t>(out.size());
        return QM_SUCCESS;
    });
}

// ---- reading ----

struct BinaryReader {
    ByteReader in;
    const COORDREF* c;
    TypeWord t;
    std::vector<VX_ZYLPOINT> pts;
    int32_t rc = QM_SUCCESS;

    bool fail(int32_t code)
    {
        if (rc == QM_SUCCESS) rc = code;
        return false;
    }
    bool skip(size_t n) { return in.skip(n) || fail(QM_E_INVALID_SHAPE); }
    // A count of items of `bytes` each that the rest of the form must hold.
    bool count(int32_t& n, size_t bytes)
    {
        if (!in.i32(n) || n < 0) return fail(QM_E_INVALID_SHAPE);
        if (static_cast<uint32_t>(n) > max_form_points) return fail(QM_E_TOO_MANY_POINTS);
        if (!in.has(static_cast<size_t>(n) * bytes)) return fail(QM_E_INVALID_SHAPE);
        return true;
    }
    bool xy(int32_t n)
    {
        pts.assign(static_cast<size_t>(n), VX_ZYLPOINT{0, 0, 0, 0});
        for (VX_ZYLPOINT& p : pts)
            if (!in.f64(p.x) || !in.f64(p.y)) return fail(QM_E_INVALID_SHAPE);
        return true;
    }
    bool block(double VX_ZYLPOINT::*field)
    {
        if (!in.skip(16)) return fail(QM_E_INVALID_SHAPE);  // the range is recomputed
        for (VX_ZYLPOINT& p : pts)
            if (!in.f64(p.*field)) return fail(QM_E_INVALID_SHAPE);
        return true;
    }
    bool blocks()
    {
        if (t.z && !block(&VX_ZYLPOINT::z)) return false;
        if (t.m && !block(&VX_ZYLPOINT::m)) return false;
        if (t.ids && !in.skip(4 * pts.size())) return fail(QM_E_INVALID_SHAPE);
        return true;
    }
    bool single_point()
    {
        pts.assign(1, VX_ZYLPOINT{0, 0, 0, 0});
        VX_ZYLPOINT& p = pts[0];
        if (!in.f64(p.x) || !in.f64(p.y) || (t.z && !in.f64(p.z)) || (t.m && !in.f64(p.m)) || (t.ids && !in.skip(4)))
            return fail(QM_E_INVALID_SHAPE);
        return true;
    }
    bool starts(int32_t parts, int32_t n, std::vector<int32_t>& out)
    {
        out.resize(static_cast<size_t>(parts));
        for (size_t i = 0; i < out.size(); ++i) {
            if (!in.i32(out[i])) return fail(QM_E_INVALID_SHAPE);
            bool ok = i == 0 ? out[i] == 0 : out[i] > out[i - 1];
            if (!ok || out[i] >= n) return fail(QM_E_INVALID_SHAPE);
        }
        return true;
    }
    bool curves()
    {
        int32_t n = 0;
        return !t.curves || (count(n, 28) && skip(static_cast<size_t>(n) * 28));
    }
    bool vertex(const VX_ZYLPOINT& p, Vertex& v)
    {
        int32_t r = plane_vertex(c, p, t.z, t.m, v);
        return r == QM_SUCCESS ? true : fail(r);
    }
};

// The runs between part starts, in system units.
bool runs_of(BinaryReader& r, const std::vector<int32_t>& starts, std::vector<Run>& runs)
{
    for (size_t i = 0; i < starts.size(); ++i) {
        size_t end = i + 1 < starts.size() ? static_cast<size_t>(starts[i + 1]) : r.pts.size();
        Run run;
        for (size_t k = static_cast<size_t>(starts[i]); k < end; ++k) {
            Vertex v{};
            if (!r.vertex(r.pts[k], v)) return false;
            run.push_back(v);
        }
        runs.push_back(std::move(run));
    }
    return true;
}

__int128 area2(const Run& r)
{
    __int128 sum = 0;
    for (size_t i = 0; i + 1 < r.size(); ++i)
        sum += static_cast<__int128>(r[i].p.x) * r[i + 1].p.y - static_cast<__int128>(r[i + 1].p.x) * r[i].p.y;
    return sum;
}

// Rings into parts: the first ring's turning sense marks the shells.
void rings_into_parts(std::vector<Run>& rings, Model& m)
{
    int shell_sign = 0;
    for (Run& ring : rings) {
        if (ring.empty()) continue;
        if (!same_point(ring.front().p, ring.back().p)) ring.push_back(ring.front());
        __int128 a = area2(ring);
        int sign = a > 0 ? 1 : a < 0 ? -1 : 0;
        if (shell_sign == 0) shell_sign = sign != 0 ? sign : 1;
        if (m.parts.empty() || sign == shell_sign) {
            m.parts.push_back({std::move(ring)});
        } else {
            m.parts.back().push_back(std::move(ring));
        }
    }
}

// The model of the read points (r.pts) of a family, split at the part starts of a path.
bool model_of(BinaryReader& r, const std::vector<int32_t>& starts, Model& m)
{
    if (r.t.family == Family::point || r.t.family == Family::multipoint) {
        m.kind = QM_ENTITY_POINT;
        for (const VX_ZYLPOINT& p : r.pts) {
            Vertex v{};
            if (!r.vertex(p, v)) return false;
            m.parts.push_back({Run{v}});
        }
        return true;
    }
    m.kind = r.t.family == Family::line ? QM_ENTITY_LINE : QM_ENTITY_AREA;
    std::vector<Run> runs;
    if (!runs_of(r, starts, runs)) return false;
    if (m.kind == QM_ENTITY_AREA) {
        rings_into_parts(runs, m);
    } else {
        for (Run& run : runs) m.parts.push_back({std::move(run)});
    }
    return true;
}

bool read_body(BinaryReader& r, Model& m)
{
    m.z = r.t.z;
    m.m = r.t.m;
    std::vector<int32_t> starts;
    switch (r.t.family) {
    case Family::nil:
        return true;
    case Family::point:
    case Family::multipoint: {
        int32_t n = 1;
        if (r.t.family == Family::point ? !r.single_point()
                                        : (!r.skip(32) || !r.count(n, 16) || !r.xy(n) || !r.blocks()))
            return false;
        break;
    }
    case Family::line:
    case Family::polygon: {
        int32_t parts = 0, n = 0;
        if (!r.skip(32) || !r.count(parts, 4) || !r.count(n, 16)) return false;
        if ((parts == 0) != (n == 0)) return r.fail(QM_E_INVALID_SHAPE);
        if (!r.starts(parts, n, starts) || !r.xy(n) || !r.blocks() || !r.curves()) return false;
        break;
    }
    default:
        return r.fail(QM_E_GEOMETRY_TYPE);
    }
    return model_of(r, starts, m);
}

int32_t read_binary(const unsigned char* bytes, size_t length, bool little, bool verify, int32_t* consumed,
                    FEATURE_STRUCT* shape)
{
    BinaryReader r{ByteReader(bytes, length), shape->coordref, {}, {}};
    r.in.set_little(little);
    uint32_t word = 0;
    if (!r.in.u32(word)) return QM_E_INVALID_SHAPE;
    r.t = decode_type(word);
    Model m;
    if (!read_body(r, m)) return r.rc != QM_SUCCESS ? r.rc : QM_E_INVALID_SHAPE;
    if (consumed != nullptr) *consumed = static_cast<int32_t>(r.in.position());
    return write_model(m, nullptr, shape, verify);
}

// ---- reading from parts already apart ----

// How laying out the points went: done, not plain enough for the direct road, or a point failed.
enum class Laid { done, model_road, failed };

// One part of a line: its points without repeats, after the separator that repeats the point before.
Laid lay_line(const Vertex* pts, int32_t first, int32_t end, BuiltPoints& out)
{
    bool own_first = true;
    for (int32_t k = first; k < end; ++k) {
        const Vertex& v = pts[k];
        if (!own_first && same_point(out.xy.back(), v.p)) continue;
        if (own_first && !out.xy.empty()) out.push(Vertex{out.xy.back(), out.z.back(), out.m.back()});
        own_first = false;
        out.push(v);
    }
    return Laid::done;
}

void reverse_from(BuiltPoints& out, size_t base)
{
    std::reverse(out.xy.begin() + static_cast<std::ptrdiff_t>(base), out.xy.end());
    std::reverse(out.z.begin() + static_cast<std::ptrdiff_t>(base), out.z.end());
    std::reverse(out.m.begin() + static_cast<std::ptrdiff_t>(base), out.m.end());
}

// One ring of a polygon, closed and turned as the model road turns it: counterclockwise when
// `*shell_sign` (the first ring's sense) says it starts a part, else clockwise. A ring with
// repeats, one that comes back to its start before its end, one of fewer than four points or
// without area goes the model road, which splits and drops what such a ring holds.
Laid lay_ring(const Vertex* pts, int32_t first, int32_t end, int* shell_sign, int32_t* shells, BuiltPoints& out)
{
    const size_t base = out.xy.size();
    for (int32_t k = first; k < end; ++k) {
        const Vertex& v = pts[k];
        if (k > first && (same_point(out.xy.back(), v.p) || (k + 1 < end && same_point(out.xy[base], v.p))))
            return Laid::model_road;
        out.push(v);
    }
    if (!same_point(out.xy[base], out.xy.back())) out.push(Vertex{out.xy[base], out.z[base], out.m[base]});
    const size_t count = out.xy.size() - base;
    if (count < 4) return Laid::model_road;
    __int128 a = ring_area2(out.xy.data(), Span{static_cast<int32_t>(base), static_cast<int32_t>(count)});
    int sign = a > 0 ? 1 : a < 0 ? -1 : 0;
    if (sign == 0) return Laid::model_road;
    if (*shell_sign == 0) *shell_sign = sign;
    if (sign == *shell_sign) ++*shells;
    if (sign == *shell_sign ? a < 0 : a > 0) reverse_from(out, base);
    return Laid::done;
}

// The points as build_shape lays out the model the binary reader makes of them; *runs gets the
// model's part count, *parts the parts of the laid-out record (the points of a point kind, one a
// line, and an area's shells: its rings are plain, so the record's layout finds them as laid).
// All points go to system units in one call first: a point that fails fails the shape with its
// code whichever road its ring would take, as the model road converts every point in order too.
Laid lay_out(BinaryReader& r, const VX_ZYLPOINT* plane, int32_t n, const std::vector<int32_t>& starts,
             std::vector<Vertex>& pts, BuiltPoints& out, size_t* runs, int32_t* parts)
{
    pts.resize(static_cast<size_t>(n));
    int32_t rc = points_to_system(r.c, plane, pts.size(), r.t.z, r.t.m, pts.data());
    if (rc != QM_SUCCESS) {
        r.fail(rc);
        return Laid::failed;
    }
    out.clear();
    out.xy.reserve(static_cast<size_t>(n) + starts.size());
    out.z.reserve(static_cast<size_t>(n) + starts.size());
    out.m.reserve(static_cast<size_t>(n) + starts.size());
    const bool points = r.t.family == Family::point || r.t.family == Family::multipoint;
    *runs = points ? static_cast<size_t>(n) : starts.size();
    *parts = points ? n : r.t.family == Family::line ? 1 : 0; /* several runs: a multipart line */
    if (points) {
        for (const Vertex& v : pts) out.push(v);
        return Laid::done;
    }
    int shell_sign = 0;
    for (size_t i = 0; i < starts.size(); ++i) {
        int32_t end = i + 1 < starts.size() ? starts[i + 1] : n;
        Laid laid = r.t.family == Family::line ? lay_line(pts.data(), starts[i], end, out)
                                               : lay_ring(pts.data(), starts[i], end, &shell_sign, parts, out);
        if (laid != Laid::done) return laid;
    }
    return Laid::done;
}

// What a read from parts works in, kept from call to call: a fetch allocates only for a larger shape.
struct PartsScratch {
    std::vector<int32_t> starts;
    std::vector<Vertex> system;  // the points in system units, as given
    BuiltPoints laid;
};

// The thread's scratch through one look-up a call: inlined, the compiler looks the thread-local
// address up again after every call it makes (a tenth of a polygon's read, in a shared library).
[[gnu::noinline]] PartsScratch& parts_scratch()
{
    thread_local PartsScratch scratch;
    return scratch;
}

// A lone point, the commonest fetched shape, without the laid-out arrays: the record lay_out and
// install_points make of it.
int32_t read_point(const BinaryReader& r, const VX_ZYLPOINT& p, bool verify, FEATURE_STRUCT* shape)
{
    Vertex v{};
    int32_t rc = points_to_system(r.c, &p, 1, r.t.z, r.t.m, &v);
    if (rc != QM_SUCCESS) return rc;
    return install_points(QM_ENTITY_POINT, 1, LaidPoints{&v.p, &v.z, &v.m, 1}, r.t.z, r.t.m, shape, verify, 1);
}

int32_t read_parts(uint32_t word, int32_t n, int32_t parts, const int32_t* part_starts, const VX_ZYLPOINT* pts,
                   bool verify, FEATURE_STRUCT* shape)
{
    BinaryReader r{ByteReader(nullptr, 0), shape->coordref, decode_type(word), {}};
    if (r.t.family == Family::unknown) return QM_E_GEOMETRY_TYPE;
    if (r.t.family == Family::nil) return QmShapeMakeNil(shape);
    if (n < 0 || parts < 0) return QM_E_INVALID_SHAPE;
    if (static_cast<uint32_t>(n) > max_form_points || static_cast<uint32_t>(parts) > max_form_points)
        return QM_E_TOO_MANY_POINTS;
    if (n > 0 && pts == nullptr) return QM_E_NULL_POINTER;
    if (r.t.family == Family::point) return n == 1 ? read_point(r, *pts, verify, shape) : QM_E_INVALID_SHAPE;
    PartsScratch& scratch = parts_scratch();
    std::vector<int32_t>& starts = scratch.starts;
    starts.clear();
    if (r.t.family == Family::line || r.t.family == Family::polygon) {
        if ((parts == 0) != (n == 0)) return QM_E_INVALID_SHAPE;
        if (parts > 0 && part_starts == nullptr) return QM_E_NULL_POINTER;
        starts.assign(part_starts, part_starts + parts);
        for (size_t i = 0; i < starts.size(); ++i) {
            bool ok = i == 0 ? starts[i] == 0 : starts[i] > starts[i - 1];
            if (!ok || starts[i] >= n) return QM_E_INVALID_SHAPE;
        }
    }
    if (n == 0) return QmShapeMakeNil(shape);
    size_t runs = 0;
    int32_t parts_laid = -1;
    BuiltPoints& laid_out = scratch.laid;
    Laid laid = lay_out(r, pts, n, starts, scratch.system, laid_out, &runs, &parts_laid);
    if (laid == Laid::failed) return r.rc;
    const int32_t kind = r.t.family == Family::line      ? QM_ENTITY_LINE
                         : r.t.family == Family::polygon ? QM_ENTITY_AREA
                                                         : QM_ENTITY_POINT;
    if (laid == Laid::done)
        return install_points(kind, runs, laid_out.laid(), r.t.z, r.t.m, shape, verify, parts_laid);
    r.pts.assign(pts, pts + n);
    for (VX_ZYLPOINT& p : r.pts) {
        p.z = r.t.z ? p.z : 0;
        p.m = r.t.m ? p.m : 0;
    }
    Model m;
    m.z = r.t.z;
    m.m = r.t.m;
    if (!model_of(r, starts, m)) return r.rc != QM_SUCCESS ? r.rc : QM_E_INVALID_SHAPE;
    return write_model(m, nullptr, shape, verify);
}

}  // namespace

extern "C" {

QMGEOM81_API int32_t QmShapeAsBinary(const FEATURE_STRUCT* shape, int32_t alloc_size, int32_t* size,
                                     unsigned char* bytes)
{
    return write_binary(shape, true, alloc_size, size, bytes);
}

QMGEOM81_API int32_t QmShapeToBinaryByteOrder(const FEATURE_STRUCT* shape, int32_t alloc_size, int32_t* size,
                                              unsigned char* bytes)
{
    return write_binary(shape, native_little, alloc_size, size, bytes);
}

QMGEOM81_API int32_t QmShapeToBinaryParts(const FEATURE_STRUCT* shape, int32_t max_pts, int32_t max_parts,
                                          uint32_t* type_word, int32_t* num_pts, int32_t* num_parts,
                                          int32_t* part_starts, VX_POINT* points, double* z, double* measures)
{
    if (!shape_live(shape)) return QM_E_SHAPE_HANDLE;
    if (type_word == nullptr || num_pts == nullptr || num_parts == nullptr) return QM_E_NULL_POINTER;
    return guarded([&] {
        return binary_parts(shape, PartsOut{max_pts, max_parts, part_starts, points, z, measures}, type_word,
                            num_pts, num_parts);
    });
}

QMGEOM81_API int32_t QmShapeGetBinarySize(const FEATURE_STRUCT* shape, int32_t* size)
{
    if (!shape_live(shape)) return QM_E_SHAPE_HANDLE;
    if (size == nullptr) return QM_E_NULL_POINTER;
    return guarded([&] {
        std::vector<uint8_t> out;
        int32_t rc = shape_binary(shape, true, out);
        if (rc == QM_SUCCESS) *size = static_cast<int32_t>(out.size());
        return rc;
    });
}

QMGEOM81_API int32_t QmShapeFromBinary(const unsigned char* bytes, int32_t* consumed, FEATURE_STRUCT* shape)
{
    int32_t rc = check_writable(shape);
    if (rc != QM_SUCCESS) return rc;
    if (bytes == nullptr) return QM_E_NULL_POINTER;
    return guarded([&] { return read_binary(bytes, unbounded(), true, true, consumed, shape); });
}

QMGEOM81_API int32_t QmShapeFromBinaryByteOrder(const unsigned char* bytes, int32_t length, int32_t flags,
                                                FEATURE_STRUCT* shape)
{
    int32_t rc = check_writable(shape);
    if (rc != QM_SUCCESS) return rc;
    if (length < 0) return QM_E_INVALID_VALUE;
    if (bytes == nullptr) return QM_E_NULL_POINTER;
    return guarded([&] {
        return read_binary(bytes, static_cast<size_t>(length), native_little, (flags & QM_BINARY_VERIFY) != 0, nullptr,
                           shape);
    });
}

QMGEOM81_API int32_t QmShapeFromBinaryParts(uint32_t type_word, int32_t num_pts, int32_t num_parts,
                                            const int32_t* part_starts, const VX_ZYLPOINT* points, int32_t flags,
                                            FEATURE_STRUCT* shape)
{
    int32_t rc = check_writable(shape);
    if (rc != QM_SUCCESS) return rc;
    return guarded([&] {
        return read_parts(type_word, num_pts, num_parts, part_starts, points, (flags & QM_BINARY_VERIFY) != 0, shape);
    });
}

}  // extern "C"
