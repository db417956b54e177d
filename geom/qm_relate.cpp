/*
 * geom/qm_relate.cpp
 *    Spatial relations: the search methods of a query's spatial filters (envelope and exact
 *    tests), relation matrices and masks, the pattern compiler and evaluator, and the pairwise
 *    predicates.
 *
 * INTERFACE ROUTINES
 *    QmsEnvSect, QmsSrchComp, QmsSearchSpecFree, QmCompareCompile, QmEvaluateRelation,
 *    QmShapeFindRelation, QmShapeIsContaining, QmShapeIsCrossing, QmShapeIsDisjoint,
 *    QmShapeIsEqual, QmShapeIsOverlapping, QmShapeIsTouching, QmShapeIsWithin
 *
 * NOTES
 *    The meaning of each method is written in geom/qmgeom.h NOTES. A search specification's
 *    cache (FilterCache, owned through spec->cache, released by QmsSearchSpecFree) holds the
 *    filter's envelope and, once an exact test needs it, its GEOS geometry, prepared geometry and
 *    edge index (qm_filter); it is rebuilt should the search specification's shape change (another
 *    record, point array or count). The area-intersect, line-cross, common-segment, containment
 *    and common-point methods ask the edge index first, which decides nearly every feature from the feature's own points; the
 *    feature becomes a GEOS geometry, and the full relation matrix is computed, only when the
 *    index cannot tell or a mask is asked for.
 */
#include <cstdlib>
#include <cstring>

#include "geom/qm_filter.h"
#include "geom/qm_geos.h"

using namespace qm;

namespace {

// Decides whether a feature's geometry stands in a given relation to a query's filter shape, by
// boxes where they suffice and exactly where they do not. The record below holds what is derived
// from the filter and hangs on the search specification, so successive features share it. Envelope
// questions read only the box and the rectangle mark. Exact questions first complete the GEOS side
// of the record, then wrap the feature in a Candidate whose geometry and matrix appear on demand.
// The pairwise predicates use no cache and convert both shapes on every call.
struct FilterCache {
    const FEATURE_STRUCT* shape = nullptr;  // identity of what was prepared
    const POINT* points = nullptr;
    int32_t numofpts = -1;
    int32_t kind = 0;
    ENVELOPE env{0, 0, 0, 0};
    bool rectangle = false;
    // Becomes true only once geom, prepared and edges are all built, so a failed build is tried
    // again by the next exact test.
    bool has_geometry = false;
    GeomPtr geom;
    // A GEOS prepared geometry refers to the geometry it was made from. Members are destroyed in
    // reverse order, so standing after geom makes this one go first.
    PreparedPtr prepared;
    EdgeFilter edges;
};

// SM_ENVP to SM_PIP are taken as one unbroken range. A code accepted here still needs a branch in
// exact or geos_exact, or it ends there as QM_E_SEARCH_METHOD.
bool valid_method(int32_t m)
{
    return (m >= SM_ENVP && m <= SM_PIP) || m == SM_IDENTICAL || m == SM_CBM;
}

ENVELOPE envelope_of(const FEATURE_STRUCT* s)
{
    ENVELOPE e{0, 0, 0, 0};
    for (int32_t i = 0; i < s->numofpts; ++i) {
        const POINT& p = s->points[i];
        if (i == 0 || p.x < e.minx) e.minx = p.x;
        if (i == 0 || p.y < e.miny) e.miny = p.y;
        if (i == 0 || p.x > e.maxx) e.maxx = p.x;
        if (i == 0 || p.y > e.maxy) e.maxy = p.y;
    }
    return e;
}

bool is_rectangle(const FEATURE_STRUCT* s, const ENVELOPE& e)
{
    if (QM_ENTITY_KIND(s->entity) != QM_ENTITY_AREA || s->numofpts != 5) return false;
    for (int32_t i = 0; i < 5; ++i) {
        const POINT& p = s->points[i];
        // Every point must sit on a corner of the box, and the next test asks each step to keep x
        // or y. In a box from (0, 0) to (4, 3), the step from (0, 0) to (4, 0) passes and one
        // straight to (4, 3) fails.
        if ((p.x != e.minx && p.x != e.maxx) || (p.y != e.miny && p.y != e.maxy)) return false;
        if (i > 0 && p.x != s->points[i - 1].x && p.y != s->points[i - 1].y) return false;  // diagonal
    }
    // A box without width or height has no interior, so it must not take the rectangle shortcuts.
    return e.minx < e.maxx && e.miny < e.maxy;
}

// The search specification's cache with at least its envelope; -2001 / -2002 / -2004 on bad input.
int32_t filter_cache(QM_SEARCH_SPEC* spec, FilterCache** out)
{
    if (spec == nullptr) return QM_E_NULL_POINTER;
    const FEATURE_STRUCT* f = spec->shape;
    if (!shape_live(f)) return QM_E_SHAPE_HANDLE;
    if (f->numofpts < 0 || (f->numofpts > 0 && f->points == nullptr)) return QM_E_INVALID_SHAPE;
    auto* c = static_cast<FilterCache*>(spec->cache);
    // Addresses and the point count stand for identity. A mismatch drops the whole cache, GEOS
    // objects included, because all of it was derived from the former shape.
    if (c != nullptr && (c->shape != f || c->points != f->points || c->numofpts != f->numofpts)) {
        delete c;
        c = nullptr;
        // Cleared before the allocation below, so that a throwing new does not leave the
        // specification pointing at the deleted cache.
        spec->cache = nullptr;
    }
    if (c == nullptr) {
        c = new FilterCache;
        spec->cache = c;
        c->shape = f;
        c->points = f->points;
        c->numofpts = f->numofpts;
        c->kind = QM_ENTITY_KIND(f->entity);
        c->env = envelope_of(f);
        c->rectangle = is_rectangle(f, c->env);
    }
    *out = c;
    return QM_SUCCESS;
}

int32_t filter_geometry(FilterCache* c)
{
    if (c->has_geometry) return QM_SUCCESS;
    Layout layout;
    int32_t rc = shape_layout(c->shape, layout);
    if (rc != QM_SUCCESS) return QM_E_INVALID_SHAPE;
    c->geom = to_geos(c->shape, layout, &rc);
    if (!c->geom) return rc;
    c->prepared.reset(GEOSPrepare_r(geos(), c->geom.get()));
    if (!c->prepared) return QM_E_INVALID_SHAPE;
    // GEOSisValid_r returns 2 on an exception, so comparing with 1 counts that as not valid. Only
    // areas are checked; the edge index is told the result.
    bool valid = c->kind != QM_ENTITY_AREA || GEOSisValid_r(geos(), c->geom.get()) == 1;
    build_edge_filter(c->edges, c->shape, layout, valid);
    c->has_geometry = true;
    return QM_SUCCESS;
}

// The comparisons are strict, so boxes sharing just an edge or corner are not disjoint: maxx 10
// against minx 10 goes on to further tests.
bool disjoint(const ENVELOPE& a, const ENVELOPE& b)
{
    return a.maxx < b.minx || b.maxx < a.minx || a.maxy < b.miny || b.maxy < a.miny;
}

bool strictly_within(const ENVELOPE& in, const ENVELOPE& out)
{
    return in.minx > out.minx && in.maxx < out.maxx && in.miny > out.miny && in.maxy < out.maxy;
}

bool same(const ENVELOPE& a, const ENVELOPE& b)
{
    return a.minx == b.minx && a.miny == b.miny && a.maxx == b.maxx && a.maxy == b.maxy;
}

// Gives 0 for a relation the boxes rule out, QM_ENVSECT_HOLDS for one they prove and
// QM_ENVSECT_UNDECIDED when the exact test must follow. Beyond the pure envelope methods a
// positive answer needs a rectangular filter, because only then does lying in the filter's box
// mean lying in the filter.
int32_t envelope_answer(const FilterCache& c, const ENVELOPE& e, int32_t method)
{
    // SM_CBM asks for the matrix itself, and disjoint shapes have one too, so it is passed on to
    // the exact test.
    if (disjoint(c.env, e)) return method == SM_CBM ? QM_ENVSECT_UNDECIDED : 0;
    bool inside_rect = c.rectangle && box_within(e, c.env);
    bool strictly_inside_rect = c.rectangle && strictly_within(e, c.env);
    switch (method) {
    case SM_ENVP:
    case SM_ENVP_BY_GRID:
        return QM_ENVSECT_HOLDS;
    case SM_CP:
    case SM_CP_OR_LCROSS:
    case SM_ET_OR_AI:
        return inside_rect ? QM_ENVSECT_HOLDS : QM_ENVSECT_UNDECIDED;
    case SM_AI:
    case SM_AI_NO_ET:
        // A box flush with the rectangle's edge may belong to a line running along the boundary,
        // whose interior misses the filter's interior; hence the strict test.
        return strictly_inside_rect ? QM_ENVSECT_HOLDS : QM_ENVSECT_UNDECIDED;
    case SM_LCROSS:
    case SM_COMMON:
        // a feature in the rectangle's interior never reaches its boundary or its outside
        return strictly_inside_rect ? 0 : QM_ENVSECT_UNDECIDED;
    case SM_SC:
    case SM_SC_NO_ET:
        if (!box_within(e, c.env)) return 0;
        return strictly_inside_rect ? QM_ENVSECT_HOLDS : QM_ENVSECT_UNDECIDED;
    case SM_PC:
    case SM_PC_NO_ET:
        // The roles are reversed: the feature has to contain the filter, so its box must cover the
        // filter's. That is necessary but not sufficient, so the best answer here is undecided.
        return box_within(c.env, e) ? QM_ENVSECT_UNDECIDED : 0;
    case SM_IDENTICAL:
        return same(c.env, e) ? QM_ENVSECT_UNDECIDED : 0;
    default:
        return QM_ENVSECT_UNDECIDED;
    }
}

// Packs the nine dimensions into two bits each, row by row from the low end. Adding 1 maps -1 to 2
// onto 0 to 3. Entry m[1][2] has index 5 and shift 10, so dimension 1 there contributes 2 << 10,
// or 2048.
int32_t encode_mask(const int32_t m[3][3])
{
    int32_t mask = QM_MASK_COMPUTED;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) mask |= (m[i][j] + 1) << (2 * (3 * i + j));
    return mask;
}

// Reverses encode_mask: 2048 shifted right by 10 and masked with 3 gives 2, and less 1 that is
// dimension 1 for m[1][2].
void decode_mask(int32_t mask, int32_t m[3][3])
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = ((mask >> (2 * (3 * i + j))) & 3) - 1;
}

bool is_point(int32_t kind)
{
    return kind == QM_ENTITY_POINT;
}

bool is_line(int32_t kind)
{
    return kind == QM_ENTITY_LINE || kind == QM_ENTITY_SIMPLE_LINE;
}

// Common segment from the matrix of (F, S): the linework of the two shares a 1-dimensional piece.
bool common_segment(int32_t fkind, int32_t skind, const int32_t m[3][3])
{
    if (is_point(fkind) || is_point(skind) || fkind == QM_ENTITY_NIL || skind == QM_ENTITY_NIL) return false;
    int fi = is_line(fkind) ? 0 : 1;  // a line's own linework is its interior, an area's its boundary
    int si = is_line(skind) ? 0 : 1;
    // For a line filter and an area feature this reads m[0][1]. Linework that meets only at points
    // has dimension 0 and does not qualify.
    return m[fi][si] == 1;
}

// GEOS answers 1, 0 or 2 (exception).
int32_t geos_answer(char r)
{
    if (r == 2) return QM_E_INVALID_SHAPE;
    return r ? QM_SUCCESS : QM_RELATION_FALSE;
}

// Tri::unknown would come out as false here, so callers settle it beforehand.
int32_t tri_answer(Tri t)
{
    return t == Tri::yes ? QM_SUCCESS : QM_RELATION_FALSE;
}

// The feature under test: its parts, and its GEOS geometry and matrix with the filter, each made
// on first need.
struct Candidate {
    const FEATURE_STRUCT* shape;
    // Borrowed from the filter's cache, so a Candidate must not outlive it; search_compare keeps
    // one on the stack for a single comparison.
    const GEOSGeometry* filter;
    Layout layout;
    FeatureView view{};
    GeomPtr g;
    int32_t rc = QM_SUCCESS;
    int32_t m[3][3] = {{-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}};
    bool have_matrix = false;

    const GEOSGeometry* geom()
    {
        // A failed conversion leaves its code in rc, which keeps later calls from converting the
        // same shape again.
        if (!g && rc == QM_SUCCESS) g = to_geos(shape, layout, &rc);
        return g.get();
    }
    bool matrix()
    {
        // The filter goes first, so rows of m belong to the filter and columns to the feature. The
        // entries mean something only once have_matrix is true.
        if (!have_matrix && geom() != nullptr) have_matrix = relate_matrix(filter, g.get(), m);
        return have_matrix;
    }
    int32_t failure() const { return rc != QM_SUCCESS ? rc : QM_E_INVALID_SHAPE; }
};

// Interiors meet (and, for `no_edge`, boundaries stay apart): the edge index decides what it can;
// then the prepared filter rejects what it does not touch and accepts what lies in its interior;
// only the rest needs the matrix.
int32_t interiors(FilterCache& c, Candidate& k, bool no_edge)
{
    // Without no_edge the boundaries do not matter, and starting from Tri::no lets a sure yes on
    // the interiors settle the answer below.
    Tri edge = no_edge ? boundaries_meet(c.edges, k.view) : Tri::no;
    if (edge == Tri::yes) return QM_RELATION_FALSE;
    Tri inner = interiors_meet(c.edges, k.view);
    // Interiors that stay apart fail both variants. Interiors that meet are enough only if the
    // boundaries are known to stay apart; with edge unknown the work goes on to GEOS.
    if (inner == Tri::no || (inner == Tri::yes && edge == Tri::no)) return tri_answer(inner);
    GEOSContextHandle_t h = geos();
    const GEOSGeometry* g = k.geom();
    if (g == nullptr) return k.failure();
    char hit = GEOSPreparedIntersects_r(h, c.prepared.get(), g);
    if (hit != 1) return hit == 0 ? QM_RELATION_FALSE : QM_E_INVALID_SHAPE;
    // Proper containment leaves no point of the feature on the filter's boundary, so the interiors
    // meet, the boundaries do not, and both variants are satisfied.
    char inside = GEOSPreparedContainsProperly_r(h, c.prepared.get(), g);
    if (inside == 1) return QM_SUCCESS;
    if (!k.matrix()) return QM_E_INVALID_SHAPE;
    // Index 0 is interior, 1 is boundary, and -1 means an empty intersection. With m[0][0] = 2 and
    // m[1][1] = 0 the pair passes without no_edge and fails with it.
    bool holds = k.m[0][0] >= 0 && (!no_edge || k.m[1][1] < 0);
    return holds ? QM_SUCCESS : QM_RELATION_FALSE;
}

int32_t line_cross(FilterCache& c, Candidate& k)
{
    Tri t = filter_crosses(c.edges, k.view);
    if (t != Tri::unknown) return tri_answer(t);
    const GEOSGeometry* g = k.geom();
    if (g == nullptr) return k.failure();
    return geos_answer(GEOSPreparedCrosses_r(geos(), c.prepared.get(), g));
}

int32_t common(FilterCache& c, Candidate& k)
{
    Tri t = linework_overlaps(c.edges, k.view);
    if (t != Tri::unknown) return tri_answer(t);
    const GEOSGeometry* g = k.geom();
    if (g == nullptr) return k.failure();
    // Shapes that do not intersect cannot share a segment, so this prepared test spares the
    // matrix.
    char hit = GEOSPreparedIntersects_r(geos(), c.prepared.get(), g);
    if (hit != 1) return hit == 0 ? QM_RELATION_FALSE : QM_E_INVALID_SHAPE;
    if (!k.matrix()) return QM_E_INVALID_SHAPE;
    return common_segment(c.kind, QM_ENTITY_KIND(k.shape->entity), k.m) ? QM_SUCCESS : QM_RELATION_FALSE;
}

// The methods decided by GEOS alone, on the feature's geometry.
int32_t geos_exact(FilterCache& c, Candidate& k, int32_t method)
{
    const GEOSGeometry* g = k.geom();
    if (g == nullptr) return k.failure();
    GEOSContextHandle_t h = geos();
    const GEOSPreparedGeometry* pf = c.prepared.get();
    int32_t skind = QM_ENTITY_KIND(k.shape->entity);
    switch (method) {
    case SM_CP:
    case SM_CP_OR_LCROSS:
    case SM_ET_OR_AI:
        return geos_answer(GEOSPreparedIntersects_r(h, pf, g));
    case SM_SC:
        return geos_answer(GEOSPreparedContains_r(h, pf, g));
    case SM_SC_NO_ET:
        return geos_answer(GEOSPreparedContainsProperly_r(h, pf, g));
    case SM_PC:
        return geos_answer(GEOSPreparedWithin_r(h, pf, g));
    case SM_PC_NO_ET:
        // The feature is the first operand here. T makes the interiors meet; the F entries at
        // positions 3, 4, 6 and 7, counted from 0, keep the filter off the feature's boundary and
        // exterior, so it lies wholly in the feature's interior.
        return geos_answer(GEOSRelatePattern_r(h, g, c.geom.get(), "T**FF*FF*"));
    case SM_PIP:
        if (is_point(c.kind) && skind == QM_ENTITY_AREA) return geos_answer(GEOSPreparedWithin_r(h, pf, g));
        if (is_point(skind) && c.kind == QM_ENTITY_AREA) return geos_answer(GEOSPreparedContains_r(h, pf, g));
        return QM_RELATION_FALSE;
    case SM_IDENTICAL:
        // The box comparison spares the costlier test. GEOSEquals_r compares point sets, so
        // another starting vertex or ring direction makes no difference.
        if (!same(c.env, envelope_of(k.shape))) return QM_RELATION_FALSE;
        return geos_answer(GEOSEquals_r(h, c.geom.get(), g));
    case SM_CBM:
        // Success here means that the matrix exists, not that some relation holds.
        return k.matrix() ? QM_SUCCESS : QM_E_INVALID_SHAPE;
    default:
        return QM_E_SEARCH_METHOD;
    }
}

// Containment and common point: the edge index first, then the prepared filter.
int32_t indexed(FilterCache& c, Candidate& k, int32_t method)
{
    Tri t = method == SM_SC ? filter_contains(c.edges, k.view) : filter_meets(c.edges, k.view);
    if (t != Tri::unknown) return tri_answer(t);
    return geos_exact(c, k, method);
}

// Methods the edge index answers first.
bool index_first(int32_t method)
{
    switch (method) {
    case SM_AI:
    case SM_AI_NO_ET:
    case SM_LCROSS:
    case SM_COMMON:
    case SM_SC:
    case SM_CP:
    case SM_CP_OR_LCROSS:
    case SM_ET_OR_AI:
        return true;
    default:
        return false;
    }
}

// Routes a method to its test. A branch that reads k.view has to be listed in index_first too,
// because search_compare fills the view only for those methods.
int32_t exact(FilterCache& c, Candidate& k, int32_t method)
{
    switch (method) {
    case SM_ENVP:
    case SM_ENVP_BY_GRID:
        return disjoint(c.env, envelope_of(k.shape)) ? QM_RELATION_FALSE : QM_SUCCESS;
    case SM_LCROSS:
        return line_cross(c, k);
    case SM_COMMON:
        return common(c, k);
    case SM_AI:
        return interiors(c, k, false);
    case SM_AI_NO_ET:
        return interiors(c, k, true);
    case SM_SC:
    case SM_CP:
    case SM_CP_OR_LCROSS:
    case SM_ET_OR_AI:
        return indexed(c, k, method);
    default:
        return geos_exact(c, k, method);
    }
}

int32_t search_compare(QM_SEARCH_SPEC* spec, const FEATURE_STRUCT* shape, int32_t method, int32_t* mask,
                       VX_CBM_INFO* matrix, int32_t want_mask)
{
    FilterCache* c = nullptr;
    int32_t rc = filter_cache(spec, &c);
    if (rc != QM_SUCCESS) return rc;
    if (shape == nullptr) return QM_E_NULL_POINTER;
    if (!shape_live(shape)) return QM_E_SHAPE_HANDLE;
    if (!valid_method(method)) return QM_E_SEARCH_METHOD;
    if (want_mask && mask == nullptr) return QM_E_NULL_POINTER;
    // Must precede the Candidate, which takes a raw pointer to the filter's geometry.
    rc = filter_geometry(c);
    if (rc != QM_SUCCESS) return rc;
    Candidate k{shape, c->geom.get(), {}};
    if (shape_layout(shape, k.layout) != QM_SUCCESS) return QM_E_INVALID_SHAPE;
    if (index_first(method))
        k.view = feature_view(shape, k.layout);  // what the edge index reads
    // A wanted mask forces the matrix even where the relation could be decided without it, since
    // the mask is delivered for a false relation too.
    if ((want_mask || method == SM_CBM) && !k.matrix()) return k.failure();
    rc = exact(*c, k, method);
    // The test itself may have needed the matrix, in which case the caller's record is filled even
    // without want_mask. If the edge index settled the answer and no mask was wanted, that record
    // is left untouched.
    if (k.have_matrix) {
        int32_t code = encode_mask(k.m);
        if (want_mask) *mask = code;
        if (matrix != nullptr) {
            std::memcpy(matrix->sectdims, k.m, sizeof(k.m));
            matrix->mask = code;
            matrix->primary_entity_type = spec->shape->entity & ~QM_ENTITY_UNVERIFIED;
            matrix->secondary_entity_type = shape->entity & ~QM_ENTITY_UNVERIFIED;
        }
    }
    return rc;
}

bool valid_pattern(const char* p)
{
    if (p == nullptr || std::strlen(p) != 9) return false;
    for (int i = 0; i < 9; ++i) {
        if (std::strchr("TF*012", p[i]) == nullptr || p[i] == '\0') return false;
    }
    return true;
}

bool entry_matches(char want, int32_t dim)
{
    switch (want) {
    case 'T':
        return dim >= 0;
    case 'F':
        return dim < 0;
    case '*':
        return true;
    default:
        // A digit demands exactly that dimension, while T accepts 0, 1 or 2.
        return dim == want - '0';
    }
}

// Both shapes as GEOS geometries for a pairwise predicate; false when either is unusable.
struct Pair {
    GeomPtr a, b;
    bool ok = false;
    Pair(const FEATURE_STRUCT* p, const FEATURE_STRUCT* s)
    {
        if (!shape_live(p) || !shape_live(s)) return;
        Layout lp, ls;
        if (shape_layout(p, lp) != QM_SUCCESS || shape_layout(s, ls) != QM_SUCCESS) return;
        int32_t rc = 0;
        a = to_geos(p, lp, &rc);
        b = to_geos(s, ls, &rc);
        ok = a && b;
    }
};

// Returns 1 only for a clear yes. An unusable shape, a GEOS exception (2) and a C++ exception all
// become 0, so 0 from QmShapeIsDisjoint does not prove that the shapes meet. Catching everything
// keeps exceptions from leaving the C interface.
template <class Pred>
int32_t predicate(const FEATURE_STRUCT* p, const FEATURE_STRUCT* s, Pred pred) noexcept
{
    try {
        Pair pair(p, s);
        if (!pair.ok) return 0;
        return pred(geos(), pair.a.get(), pair.b.get()) == 1 ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

}  // namespace

extern "C" {

// Converts nothing to GEOS, which makes it cheap enough to run ahead of QmsSrchComp. It returns
// the answers of envelope_answer or an error code.
QMGEOM81_API int32_t QmsEnvSect(QM_SEARCH_SPEC* spec, const ENVELOPE* feature_envelope, int32_t method)
{
    if (feature_envelope == nullptr) return QM_E_NULL_POINTER;
    if (!valid_method(method)) return QM_E_SEARCH_METHOD;
    return guarded([&] {
        FilterCache* c = nullptr;
        int32_t rc = filter_cache(spec, &c);
        if (rc != QM_SUCCESS) return rc;
        return envelope_answer(*c, *feature_envelope, method);
    });
}

QMGEOM81_API int32_t QmsSrchComp(QM_SEARCH_SPEC* spec, const FEATURE_STRUCT* shape, int32_t method,
                                 int32_t* mask, VX_CBM_INFO* matrix, int32_t want_mask)
{
    return guarded([&] { return search_compare(spec, shape, method, mask, matrix, want_mask); });
}

QMGEOM81_API void QmsSearchSpecFree(QM_SEARCH_SPEC* spec)
{
    if (spec == nullptr) return;
    // Deleting a null pointer does nothing, so a specification without a cache passes through. The
    // specification and its shape stay with the caller.
    delete static_cast<FilterCache*>(spec->cache);
    spec->cache = nullptr;
}

// The compiled form is the same nine characters, checked and copied. The copy comes from malloc
// and belongs to the caller.
QMGEOM81_API int32_t QmCompareCompile(const char* pattern, char** compiled)
{
    if (pattern == nullptr || compiled == nullptr) return QM_E_NULL_POINTER;
    if (!valid_pattern(pattern)) return QM_E_PATTERN;
    auto* out = static_cast<char*>(std::malloc(10));
    if (out == nullptr) return QM_E_NOMEM;
    std::memcpy(out, pattern, 10);
    *compiled = out;
    return QM_SUCCESS;
}

QMGEOM81_API int32_t QmEvaluateRelation(int32_t primary_type, int32_t secondary_type, int32_t mask,
                                        const VX_CBM_INFO* matrix, const char* compiled)
{
    (void)primary_type;  // the pattern speaks of the point sets only
    (void)secondary_type;
    if (compiled == nullptr) return QM_E_NULL_POINTER;
    if (!valid_pattern(compiled)) return QM_E_PATTERN;
    int32_t m[3][3];
    // A supplied matrix takes precedence; the mask is then not looked at.
    if (matrix != nullptr) {
        std::memcpy(m, matrix->sectdims, sizeof(m));
    } else if ((mask & QM_MASK_COMPUTED) != 0) {
        decode_mask(mask, m);
    } else {
        return QM_E_PATTERN;  // an envelope mask or none carries no matrix
    }
    for (int k = 0; k < 9; ++k) {
        // The pattern runs row by row: k = 5 is m[1][2], the primary's boundary against the
        // secondary's exterior.
        if (!entry_matches(compiled[k], m[k / 3][k % 3])) return 0;
    }
    return 1;
}

QMGEOM81_API int32_t QmShapeFindRelation(const FEATURE_STRUCT* primary, const FEATURE_STRUCT* secondary,
                                         int32_t sectdims[3][3], int32_t* mask)
{
    if (!shape_live(primary) || !shape_live(secondary)) return QM_E_SHAPE_HANDLE;
    if (sectdims == nullptr || mask == nullptr) return QM_E_NULL_POINTER;
    return guarded([&] {
        Pair pair(primary, secondary);
        if (!pair.ok) return QM_E_INVALID_SHAPE;
        int32_t m[3][3];
        if (!relate_matrix(pair.a.get(), pair.b.get(), m)) return QM_E_INVALID_SHAPE;
        // Outputs are written only after the matrix has been computed, so a failure leaves them as
        // they were.
        std::memcpy(sectdims, m, sizeof(m));
        *mask = encode_mask(m);
        return QM_SUCCESS;
    });
}

QMGEOM81_API int32_t QmShapeIsContaining(const FEATURE_STRUCT* primary, const FEATURE_STRUCT* secondary)
{
    return predicate(primary, secondary, GEOSContains_r);
}

QMGEOM81_API int32_t QmShapeIsCrossing(const FEATURE_STRUCT* primary, const FEATURE_STRUCT* secondary)
{
    return predicate(primary, secondary, GEOSCrosses_r);
}

QMGEOM81_API int32_t QmShapeIsDisjoint(const FEATURE_STRUCT* primary, const FEATURE_STRUCT* secondary)
{
    return predicate(primary, secondary, GEOSDisjoint_r);
}

QMGEOM81_API int32_t QmShapeIsEqual(const FEATURE_STRUCT* primary, const FEATURE_STRUCT* secondary)
{
    return predicate(primary, secondary, GEOSEquals_r);
}

QMGEOM81_API int32_t QmShapeIsOverlapping(const FEATURE_STRUCT* primary, const FEATURE_STRUCT* secondary)
{
    return predicate(primary, secondary, GEOSOverlaps_r);
}

QMGEOM81_API int32_t QmShapeIsTouching(const FEATURE_STRUCT* primary, const FEATURE_STRUCT* secondary)
{
    return predicate(primary, secondary, GEOSTouches_r);
}

// The same test as QmShapeIsContaining with the roles exchanged.
QMGEOM81_API int32_t QmShapeIsWithin(const FEATURE_STRUCT* primary, const FEATURE_STRUCT* secondary)
{
    return predicate(primary, secondary, GEOSWithin_r);
}

}  // extern "C"
