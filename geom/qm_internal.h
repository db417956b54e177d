/*
 * geom/qm_internal.h
 *    Helpers shared by the modules of the geometry library: the exception boundary, record
 *    checks, and the part / ring layout of a shape's point array.
 *
 * NOTES
 *    Nothing here is exported. The layout follows the rules of geom/qmgeom.h NOTES: point kinds
 *    one point a part, line kinds parts split at a repeated point, area kinds closed rings whose
 *    orientation tells shells (counterclockwise) from holes (clockwise).
 */
#ifndef QM_INTERNAL_H
#define QM_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "geom/qmgeom.h"

namespace qm {

// Runs `body` and turns a failed allocation into QM_E_NOMEM; no exception leaves the library.
template <class Body>
int32_t guarded(Body&& body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return QM_E_NOMEM;
    } catch (...) {
        return QM_E_INTEGRITY;
    }
}

inline bool shape_live(const FEATURE_STRUCT* s)
{
    return s != nullptr && (s->active & ~QM_READONLY_BIT) == QM_ACTIVE;
}

inline bool shape_read_only(const FEATURE_STRUCT* s)
{
    return shape_live(s) && (s->active & QM_READONLY_BIT) != 0;
}

inline bool coordref_live(const COORDREF* c)
{
    return c != nullptr && c->active == QM_ACTIVE;
}

// 0 when the shape may be changed, else -2001 or -2036.
inline int32_t check_writable(const FEATURE_STRUCT* s)
{
    if (!shape_live(s)) return QM_E_SHAPE_HANDLE;
    if (shape_read_only(s)) return QM_E_READ_ONLY;
    return QM_SUCCESS;
}

// xy units of the shape's reference (1 without one).
inline double xy_units(const FEATURE_STRUCT* s)
{
    return s->coordref != nullptr && s->coordref->xyunits >= 1.0 ? s->coordref->xyunits : 1.0;
}

inline bool same_point(const POINT& a, const POINT& b)
{
    return a.x == b.x && a.y == b.y;
}

// A run of points in the shape's arrays: a part of a point or line shape, or one closed ring.
struct Span {
    int32_t first;
    int32_t count;
};

// One part: a single span for points and lines; the shell then its holes for areas.
struct Part {
    std::vector<Span> rings;
};

using Layout = std::vector<Part>;

// A vertex in system units with its z and measure.
struct Vertex {
    POINT p;
    int32_t z;
    int32_t m;
};
using Run = std::vector<Vertex>;

// `count` points in coordinate units into system units, each as QmsSimplePointsToSystem converts
// x and y and QmsValueToSystem z and m (0 when not asked); the code of the first point that
// fails: -2023, -2003 (not finite), -2021, -2016 (z or m units).
int32_t points_to_system(const COORDREF* c, const VX_ZYLPOINT* points, size_t count, bool with_z, bool with_m,
                         Vertex* out);

// Writes `parts` (system units) into the shape as `kind` (point, line, simple line or area): for
// points every vertex is a point; for lines each run is a part (repeats dropped, separators
// written); for areas each run is a part made of closed rings, the first its shell (rings are
// oriented here). The result is verified when asked (else marked unverified) and replaces the
// shape's geometry only on success; z and measures are kept when asked. An empty result is nil.
int32_t build_shape(int32_t kind, const std::vector<Run>& parts, bool with_z, bool with_m, FEATURE_STRUCT* shape,
                    bool verify);

// Points laid out as a shape holds them, by reference: a BuiltPoints' arrays, or a lone point.
struct LaidPoints {
    const POINT* xy;
    const int32_t* z;
    const int32_t* m;
    size_t count;
};

// Points laid out as a shape holds them (system units; z and measures 0 where the shape has none).
struct BuiltPoints {
    std::vector<POINT> xy;
    std::vector<int32_t> z, m;
    void push(const Vertex& v)
    {
        xy.push_back(v.p);
        z.push_back(v.z);
        m.push_back(v.m);
    }
    void clear()
    {
        xy.clear();
        z.clear();
        m.clear();
    }
    LaidPoints laid() const { return LaidPoints{xy.data(), z.data(), m.data(), xy.size()}; }
};

// The tail of build_shape for points it has laid out already (delimiters written, rings closed and
// oriented): the kind's multipart and unverified flags (`runs`: the parts build_shape was given;
// `parts`: the parts the laid-out record holds when the caller knows them, else -1 to read them),
// the check when asked, then the shape's geometry replaced.
int32_t install_points(int32_t kind, size_t runs, const LaidPoints& pts, bool with_z, bool with_m,
                       FEATURE_STRUCT* shape, bool verify, int32_t parts = -1);

// Twice the signed area of a ring (positive counterclockwise), exact in 128-bit integers.
__int128 ring_area2(const POINT* pts, const Span& ring);

// The parts of the shape. 0, or -2004 (points missing), -2006 (kind), -2028, -2029, -2030,
// -2032, -2031 (a leading clockwise ring).
int32_t shape_layout(const FEATURE_STRUCT* s, Layout& layout);

// The spans of one part (1 ..), or of all parts for 0. -2005 for a part that does not exist.
int32_t select_parts(const Layout& layout, int32_t part_num, Layout& out);

// Record checks shared by the readers: live, arguments given. -2001, -2002.
int32_t check_reader(const FEATURE_STRUCT* s, const void* out);

// Default values of a reference's dimension, and copying between references.
void set_dimension(double& cround, double& halfsu, double units);
int32_t copy_coordref(COORDREF* target, const COORDREF* source);
void init_coordref(COORDREF* c);

// QmShapeFromWkb inside `length` bytes: the reader of a caller that knows how many bytes it has
// (a value from a table or a peer); fewer bytes than the geometry needs give its reading code.
int32_t shape_from_wkb(const unsigned char* wkb, size_t length, int32_t* consumed, FEATURE_STRUCT* shape);

}  // namespace qm

#endif /* QM_INTERNAL_H */
