/*
 * db/oracle/pgext/zylsdo.c
 *    The server side of the geometry object type: the x/y box of a value (the key of its GiST
 *    expression index and of window tests), its packed form (what the library reads instead of
 *    the composite's record form, whose array_send costs more than the whole row) and the
 *    transition of the extent aggregate.
 *
 * INTERFACE ROUTINES
 *    zylsdo_box         - sdo_box(sdo_geometry) -> box, NULL for a value without coordinates
 *    zylsdo_pack        - sdo_pack(sdo_geometry) -> bytea
 *    zylsdo_extent_step - sdo_extent's transition (box, sdo_geometry) -> box
 *
 * NOTES
 *    sdo_box_ref and sdo_pack_ref (zylsdo--1.1.sql, zylsdo--1.1--1.2.sql) are the same rules in
 *    PL/pgSQL; the tests compare the two byte for byte, so a change here is made there too.
 *
 *    The box. The stride of the ordinates is the gtype's dimension digit ((gtype / 1000) % 10,
 *    2 below 2 or for a NULL gtype): a vertex is its first two ordinates, so Z and measures never
 *    enter the box. A vertex counts when both are there, not NULL and finite, and so does the
 *    point (sdo_point's x and y). Arcs widen the box by the extreme points of their circle that
 *    they pass (arc_widen): the arc strings of elements 2, 1003 and 2003 of interpretation 2,
 *    the same as sub-elements of compound elements 4, 1005 and 2005 (whose third number is their
 *    count of sub-elements), and circles (1003, 2003 of interpretation 4). An element offset that
 *    is NULL, outside the ordinates or not at a vertex start gives no arcs; its vertices are in
 *    the box all the same. Coordinates have 0.0 added, so that a box never holds -0.
 *
 *    The packed form, little-endian, no padding:
 *        OFFSET       SIZE  DESCRIPTION
 *             0          4  gtype (int32; 0 when NULL)
 *             4          4  srid (int32; 0 when NULL)
 *             8          4  NULL mask (uint32): bit 0 gtype, 1 srid, 2 sdo_point, 3 its x,
 *                           4 its y, 5 its z, 6 sdo_elem_info, 7 sdo_ordinates, 8 some entry of
 *                           either array (written as 0); bits 3 to 5 only for a point there
 *            12         24  x, y, z of the point (float8; 0 when NULL)
 *            36          4  n, the element entries (int32)
 *            40         4n  the entries (int32)
 *        40 + 4n         4  m, the ordinates (int32)
 *        44 + 4n        8m  the ordinates (float8)
 *    Arrays of several dimensions are read flat, in storage order.
 *
 *    A single point (built with ZYLSDO_COMPACT_POINTS, from version 1.2 on) goes in a compact
 *    form instead, which the word at offset 8 tells apart: its top byte, 0 in the form above
 *    (whose mask has no bits above 8), is 1.
 *        OFFSET       SIZE  DESCRIPTION
 *             0          4  gtype
 *             4          4  srid
 *             8          4  the NULL mask of the form above in bits 0 to 7 (bit 8 never set),
 *                           k in bits 16 to 23, 1 in bits 24 to 31
 *            12         8k  the values (float8)
 *    It is used when the value is one element (1, 1, 1) with 1 to 4 ordinates, the values
 *    being the ordinates, and sdo_point either NULL or the same bits as the first of them (x,
 *    y, and z when not NULL); or when both arrays are NULL and sdo_point has x and y, the
 *    values being x, y and z when not NULL. Everything else keeps the form above. The point
 *    of a layer is written both as sdo_point and as its element, so the compact form sends it
 *    in 28 bytes where the form above takes 72.
 */
#include "postgres.h"

#include <math.h>
#include <string.h>

#include "access/htup_details.h"
#include "catalog/pg_type.h"
#include "fmgr.h"
#include "utils/array.h"
#include "utils/geo_decls.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/typcache.h"

PG_MODULE_MAGIC;

PG_FUNCTION_INFO_V1(zylsdo_box);
PG_FUNCTION_INFO_V1(zylsdo_pack);
PG_FUNCTION_INFO_V1(zylsdo_extent_step);

enum {
    MASK_GTYPE = 1u << 0,
    MASK_SRID = 1u << 1,
    MASK_POINT = 1u << 2,
    MASK_X = 1u << 3,
    MASK_Y = 1u << 4,
    MASK_Z = 1u << 5,
    MASK_ELEM_INFO = 1u << 6,
    MASK_ORDINATES = 1u << 7,
    MASK_ENTRY = 1u << 8
};

/* The row types of sdo_geometry and sdo_point_type, read once per call site. */
typedef struct SdoTypes {
    Oid geom_type;
    int32 geom_typmod;
    TupleDesc geom;
    Oid point_type;
    TupleDesc point;
} SdoTypes;

/* One array field read flat: n entries, null[i] true for a NULL one (whose value is 0). */
typedef struct SdoArray {
    int n;
    bool has_null;
    const int32* ints;   /* an int4[]: the entries, or null for a float8[] */
    const float8* reals; /* a float8[] */
    const bool* null;    /* null when has_null is false */
} SdoArray;

/* A value taken apart; the arrays point into detoasted copies that live as long as the call. */
typedef struct SdoValue {
    uint32 mask;
    int32 gtype, srid;
    float8 x, y, z;
    SdoArray elem_info;
    SdoArray ordinates;
} SdoValue;

/* The x and y ranges being built. */
typedef struct Bounds {
    bool any;
    float8 xmin, ymin, xmax, ymax;
} Bounds;

static TupleDesc row_desc(Oid type, int32 typmod, MemoryContext mcxt)
{
    MemoryContext old = MemoryContextSwitchTo(mcxt);
    TupleDesc desc = lookup_rowtype_tupdesc_copy(type, typmod);
    MemoryContextSwitchTo(old);
    return desc;
}

static Oid attr_type(TupleDesc desc, int i)
{
    return TupleDescAttr(desc, i)->atttypid;
}

static void check_geometry_desc(TupleDesc d)
{
    if (d->natts != 5 || attr_type(d, 0) != INT4OID || attr_type(d, 1) != INT4OID ||
        attr_type(d, 3) != INT4ARRAYOID || attr_type(d, 4) != FLOAT8ARRAYOID ||
        !type_is_rowtype(attr_type(d, 2)))
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("zylsdo: the argument is not of the form of sdo_geometry")));
}

static void check_point_desc(TupleDesc d)
{
    if (d->natts != 3 || attr_type(d, 0) != FLOAT8OID || attr_type(d, 1) != FLOAT8OID ||
        attr_type(d, 2) != FLOAT8OID)
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("zylsdo: sdo_point is not of the form of sdo_point_type")));
}

/* The row types of the call's argument, kept in fn_extra while the type stays the same. */
static const SdoTypes* sdo_types(FunctionCallInfo fcinfo, HeapTupleHeader t)
{
    SdoTypes* types = (SdoTypes*)fcinfo->flinfo->fn_extra;
    const Oid type = HeapTupleHeaderGetTypeId(t);
    const int32 typmod = HeapTupleHeaderGetTypMod(t);
    if (types != NULL && types->geom_type == type && types->geom_typmod == typmod)
        return types;
    types = (SdoTypes*)MemoryContextAllocZero(fcinfo->flinfo->fn_mcxt, sizeof(SdoTypes));
    types->geom_type = type;
    types->geom_typmod = typmod;
    types->geom = row_desc(type, typmod, fcinfo->flinfo->fn_mcxt);
    check_geometry_desc(types->geom);
    types->point_type = attr_type(types->geom, 2);
    types->point = row_desc(types->point_type, -1, fcinfo->flinfo->fn_mcxt);
    check_point_desc(types->point);
    fcinfo->flinfo->fn_extra = types;
    return types;
}

static void deform(HeapTupleHeader t, TupleDesc desc, Datum* values, bool* nulls)
{
    HeapTupleData tuple;
    tuple.t_len = HeapTupleHeaderGetDatumLength(t);
    ItemPointerSetInvalid(&tuple.t_self);
    tuple.t_tableOid = InvalidOid;
    tuple.t_data = t;
    heap_deform_tuple(&tuple, desc, values, nulls);
}

/* An int4[] or float8[] field read flat; NULL entries become 0 with their flag set. */
static void read_array(Datum d, Oid elem, SdoArray* out)
{
    ArrayType* a = DatumGetArrayTypeP(d);
    const int n = ArrayGetNItems(ARR_NDIM(a), ARR_DIMS(a));
    const bits8* bitmap = ARR_NULLBITMAP(a);
    memset(out, 0, sizeof *out);
    if (ARR_ELEMTYPE(a) != elem)
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("zylsdo: an array field of an unexpected element type")));
    out->n = n;
    out->has_null = bitmap != NULL;
    if (!out->has_null) {
        if (elem == INT4OID)
            out->ints = (const int32*)ARR_DATA_PTR(a);
        else
            out->reals = (const float8*)ARR_DATA_PTR(a);
        return;
    }
    /* NULL entries take no room in the data: the values are spread out into a copy */
    {
        bool* null = (bool*)palloc(sizeof(bool) * (size_t)Max(n, 1));
        const char* p = ARR_DATA_PTR(a);
        int32* ints = elem == INT4OID ? (int32*)palloc0(sizeof(int32) * (size_t)Max(n, 1)) : NULL;
        float8* reals =
            elem == INT4OID ? NULL : (float8*)palloc0(sizeof(float8) * (size_t)Max(n, 1));
        for (int i = 0; i < n; ++i) {
            null[i] = (bitmap[i / 8] & (1 << (i % 8))) == 0;
            if (null[i])
                continue;
            if (ints != NULL) {
                memcpy(&ints[i], p, sizeof(int32));
                p += sizeof(int32);
            } else {
                memcpy(&reals[i], p, sizeof(float8));
                p += sizeof(float8);
            }
        }
        out->ints = ints;
        out->reals = reals;
        out->null = null;
    }
}

static bool entry_null(const SdoArray* a, int i)
{
    return a->has_null && a->null[i];
}

static void read_point(Datum d, TupleDesc desc, SdoValue* v)
{
    Datum values[3];
    bool nulls[3];
    deform(DatumGetHeapTupleHeader(d), desc, values, nulls);
    if (nulls[0])
        v->mask |= MASK_X;
    else
        v->x = DatumGetFloat8(values[0]);
    if (nulls[1])
        v->mask |= MASK_Y;
    else
        v->y = DatumGetFloat8(values[1]);
    if (nulls[2])
        v->mask |= MASK_Z;
    else
        v->z = DatumGetFloat8(values[2]);
}

static void read_value(FunctionCallInfo fcinfo, HeapTupleHeader t, SdoValue* v)
{
    const SdoTypes* types = sdo_types(fcinfo, t);
    Datum values[5];
    bool nulls[5];
    memset(v, 0, sizeof *v);
    deform(t, types->geom, values, nulls);
    if (nulls[0])
        v->mask |= MASK_GTYPE;
    else
        v->gtype = DatumGetInt32(values[0]);
    if (nulls[1])
        v->mask |= MASK_SRID;
    else
        v->srid = DatumGetInt32(values[1]);
    if (nulls[2])
        v->mask |= MASK_POINT;
    else
        read_point(values[2], types->point, v);
    if (nulls[3])
        v->mask |= MASK_ELEM_INFO;
    else
        read_array(values[3], INT4OID, &v->elem_info);
    if (nulls[4])
        v->mask |= MASK_ORDINATES;
    else
        read_array(values[4], FLOAT8OID, &v->ordinates);
    if (v->elem_info.has_null || v->ordinates.has_null)
        v->mask |= MASK_ENTRY;
}

/* ---- the box ---------------------------------------------------------------------------- */

static void bounds_add(Bounds* b, float8 x, float8 y)
{
    if (!isfinite(x) || !isfinite(y))
        return;
    x += 0.0;
    y += 0.0;
    if (!b->any) {
        b->any = true;
        b->xmin = b->xmax = x;
        b->ymin = b->ymax = y;
        return;
    }
    if (x < b->xmin)
        b->xmin = x;
    if (x > b->xmax)
        b->xmax = x;
    if (y < b->ymin)
        b->ymin = y;
    if (y > b->ymax)
        b->ymax = y;
}

static int sdo_stride(const SdoValue* v)
{
    const int digit = (v->mask & MASK_GTYPE) != 0 ? 0 : (v->gtype / 1000) % 10;
    return digit >= 2 ? digit : 2;
}

/* The ordinates as vertices of the stride. */
typedef struct Vertices {
    const SdoArray* ords;
    int stride;
    int count; /* vertices whose x and y are there: k * stride + 1 < n */
} Vertices;

/* Vertex k's x and y when both are there, not NULL and finite. */
static bool vertex(const Vertices* vs, int k, float8* x, float8* y)
{
    const int i = k * vs->stride;
    if (k < 0 || k >= vs->count || entry_null(vs->ords, i) || entry_null(vs->ords, i + 1))
        return false;
    *x = vs->ords->reals[i];
    *y = vs->ords->reals[i + 1];
    return isfinite(*x) && isfinite(*y);
}

/* The quadrant of (x, y) about the centre, as the arc rule counts them. */
static int quadrant(float8 x, float8 y, float8 cx, float8 cy)
{
    if (x > cx && y >= cy)
        return 1;
    if (x <= cx && y > cy)
        return 2;
    if (x < cx && y <= cy)
        return 3;
    return 4;
}

/* The extreme point of the circle met on leaving quadrant q in the arc's direction. */
static void pass_point(Bounds* b, int q, bool ccw, float8 cx, float8 cy, float8 r)
{
    /* counter-clockwise: 1 top, 2 left, 3 bottom, 4 right; clockwise: 1 right, 2 top, ... */
    static const int ccw_side[5] = {0, 0, 1, 2, 3};
    static const int cw_side[5] = {0, 3, 0, 1, 2};
    const int side = ccw ? ccw_side[q] : cw_side[q];
    if (side == 0)
        bounds_add(b, cx, cy + r);
    else if (side == 1)
        bounds_add(b, cx - r, cy);
    else if (side == 2)
        bounds_add(b, cx, cy - r);
    else
        bounds_add(b, cx + r, cy);
}

static void full_circle(Bounds* b, float8 cx, float8 cy, float8 r)
{
    bounds_add(b, cx, cy + r);
    bounds_add(b, cx - r, cy);
    bounds_add(b, cx, cy - r);
    bounds_add(b, cx + r, cy);
}

static float8 distance(float8 x, float8 y, float8 cx, float8 cy)
{
    return sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
}

/* The centre of the circle through three points; false when they are collinear: the sine of
 * the angle between the two chords is 1e-10 or less, which holds at any scale of coordinates
 * (the library's arcs use the same rule). */
static bool circle_centre(const float8 p[6], float8* cx, float8* cy)
{
    const float8 a1 = p[2] - p[0], b1 = p[3] - p[1];
    const float8 a2 = p[4] - p[2], b2 = p[5] - p[3];
    const float8 det = a1 * b2 - a2 * b1;
    float8 c1, c2;
    if (fabs(det) <= 1e-10 * sqrt(a1 * a1 + b1 * b1) * sqrt(a2 * a2 + b2 * b2))
        return false;
    c1 = (a1 * (p[0] + p[2]) + b1 * (p[1] + p[3])) / 2;
    c2 = (a2 * (p[2] + p[4]) + b2 * (p[3] + p[5])) / 2;
    *cx = (c1 * b2 - c2 * b1) / det;
    *cy = (a1 * c2 - a2 * c1) / det;
    return true;
}

/* Widens b by the arc from p[0..1] through p[2..3] to p[4..5]: the extreme points of its
 * circle that it passes, by quadrants; start and end equal make a full circle about the
 * midpoint of start and middle; three collinear points are a straight segment, which adds
 * nothing to its vertices. */
static void arc_widen(Bounds* b, const float8 p[6])
{
    float8 cx, cy, r, start, end;
    bool ccw;
    int q, qe, steps;
    if (fabs(p[0] - p[4]) <= 1e-10 && fabs(p[1] - p[5]) <= 1e-10) {
        cx = (p[0] + p[2]) / 2;
        cy = (p[1] + p[3]) / 2;
        full_circle(b, cx, cy, (distance(p[0], p[1], cx, cy) + distance(p[4], p[5], cx, cy)) / 2);
        return;
    }
    if (!circle_centre(p, &cx, &cy))
        return;
    r = (distance(p[0], p[1], cx, cy) + distance(p[4], p[5], cx, cy)) / 2;
    ccw = (p[5] - p[1]) * (p[2] - p[0]) - (p[4] - p[0]) * (p[3] - p[1]) > 0;
    start = atan2(p[1] - cy, p[0] - cx);
    end = atan2(p[5] - cy, p[4] - cx);
    if (!ccw && start <= end)
        end -= 2 * M_PI;
    if (ccw && end <= start)
        end += 2 * M_PI;
    q = quadrant(p[0], p[1], cx, cy);
    qe = quadrant(p[4], p[5], cx, cy);
    steps = ccw ? (qe - q + 4) % 4 : (q - qe + 4) % 4;
    if (steps == 0 && fabs(end - start) > M_PI)
        steps = 4; /* around the whole circle back into the quadrant it started in */
    for (; steps > 0; --steps) {
        pass_point(b, q, ccw, cx, cy, r);
        q = ccw ? q % 4 + 1 : (q == 1 ? 4 : q - 1);
    }
}

/* Three vertices k, k + 1, k + 2 as p[6]; false when one is missing. */
static bool three_vertices(const Vertices* vs, int k, float8 p[6])
{
    return vertex(vs, k, &p[0], &p[1]) && vertex(vs, k + 1, &p[2], &p[3]) &&
           vertex(vs, k + 2, &p[4], &p[5]);
}

/* The arcs of an arc string over vertices first to last. */
static void arc_string(Bounds* b, const Vertices* vs, int first, int last)
{
    float8 p[6];
    for (int k = first; k + 2 <= last; k += 2)
        if (three_vertices(vs, k, p))
            arc_widen(b, p);
}

/* A circle given by three vertices from first on. */
static void circle(Bounds* b, const Vertices* vs, int first, int last)
{
    float8 p[6], cx, cy;
    if (first + 2 > last || !three_vertices(vs, first, p) || !circle_centre(p, &cx, &cy))
        return;
    full_circle(b, cx, cy, distance(p[0], p[1], cx, cy));
}

/* The vertex at 1-based ordinate offset off; -1 when it is not the start of a vertex. */
static int vertex_at(const Vertices* vs, int64 off)
{
    if (off < 1 || (off - 1) % vs->stride != 0 || (off - 1) / vs->stride >= vs->count)
        return -1;
    return (int)((off - 1) / vs->stride);
}

/* The last vertex whose x and y lie before 1-based ordinate offset end. */
static int vertex_before(const Vertices* vs, int64 end)
{
    const int64 before = end - 1; /* ordinates before the offset */
    int64 k;
    if (before < 2)
        return -1;
    k = (before - 2) / vs->stride; /* k * stride + 1 < before */
    return (int)Min(k, (int64)vs->count - 1);
}

/* Triplet j of the element entries: false when it is missing or has a NULL. */
static bool triplet(const SdoArray* ei, int j, int32 out[3])
{
    if (j < 0 || 3 * j + 2 >= ei->n)
        return false;
    for (int i = 0; i < 3; ++i) {
        if (entry_null(ei, 3 * j + i))
            return false;
        out[i] = ei->ints[3 * j + i];
    }
    return true;
}

/* The ordinate offset where element j ends (exclusive): the next triplet's, else past the
 * ordinates. */
static int64 element_end(const SdoArray* ei, const Vertices* vs, int j)
{
    int32 t[3];
    return triplet(ei, j + 1, t) ? (int64)t[0] : (int64)vs->ords->n + 1;
}

static void simple_element(Bounds* b, const Vertices* vs, const int32 t[3], int64 end)
{
    const int first = vertex_at(vs, t[0]);
    const bool arcs = t[2] == 2 && (t[1] == 2 || t[1] == 1003 || t[1] == 2003);
    const bool is_circle = t[2] == 4 && (t[1] == 1003 || t[1] == 2003);
    if (first < 0 || (!arcs && !is_circle))
        return;
    if (arcs)
        arc_string(b, vs, first, vertex_before(vs, end));
    else
        circle(b, vs, first, vertex_before(vs, end));
}

/* The sub-elements of compound element j: each runs to the next one's first vertex, which it
 * shares; the last to the compound's end. Gives the triplets it took. */
static int compound_element(Bounds* b, const SdoArray* ei, const Vertices* vs, int j, int32 count)
{
    const int triplets = ei->n / 3;
    const int subs = (int)Min((int64)Max(count, 0), (int64)(triplets - j - 1));
    const int64 end = element_end(ei, vs, j + subs);
    for (int i = 1; i <= subs; ++i) {
        int32 t[3], next[3];
        int first, last;
        if (!triplet(ei, j + i, t) || t[1] != 2 || t[2] != 2 || (first = vertex_at(vs, t[0])) < 0)
            continue;
        last = i < subs && triplet(ei, j + i + 1, next) && vertex_at(vs, next[0]) >= 0
                   ? vertex_at(vs, next[0])
                   : vertex_before(vs, i < subs ? element_end(ei, vs, j + i) : end);
        arc_string(b, vs, first, last);
    }
    return subs + 1;
}

static void element_arcs(Bounds* b, const SdoArray* ei, const Vertices* vs)
{
    const int triplets = ei->n / 3;
    for (int j = 0; j < triplets;) {
        int32 t[3];
        if (!triplet(ei, j, t)) {
            ++j;
            continue;
        }
        if (t[1] == 4 || t[1] == 1005 || t[1] == 2005) {
            j += compound_element(b, ei, vs, j, t[2]);
            continue;
        }
        simple_element(b, vs, t, element_end(ei, vs, j));
        ++j;
    }
}

static Bounds value_bounds(const SdoValue* v)
{
    Bounds b = {false, 0, 0, 0, 0};
    if ((v->mask & (MASK_POINT | MASK_X | MASK_Y)) == 0)
        bounds_add(&b, v->x, v->y);
    if ((v->mask & MASK_ORDINATES) == 0) {
        Vertices vs;
        float8 x, y;
        vs.ords = &v->ordinates;
        vs.stride = sdo_stride(v);
        vs.count = (int)(((int64)v->ordinates.n + vs.stride - 2) / vs.stride);
        for (int k = 0; k < vs.count; ++k)
            if (vertex(&vs, k, &x, &y))
                bounds_add(&b, x, y);
        if ((v->mask & MASK_ELEM_INFO) == 0)
            element_arcs(&b, &v->elem_info, &vs);
    }
    return b;
}

static BOX* bounds_box(const Bounds* b)
{
    BOX* box = (BOX*)palloc(sizeof(BOX));
    box->high.x = b->xmax;
    box->high.y = b->ymax;
    box->low.x = b->xmin;
    box->low.y = b->ymin;
    return box;
}

Datum zylsdo_box(PG_FUNCTION_ARGS)
{
    SdoValue v;
    Bounds b;
    read_value(fcinfo, PG_GETARG_HEAPTUPLEHEADER(0), &v);
    b = value_bounds(&v);
    if (!b.any)
        PG_RETURN_NULL();
    PG_RETURN_BOX_P(bounds_box(&b));
}

/* (state, value): the union of the state and the value's box; either may be NULL. */
Datum zylsdo_extent_step(PG_FUNCTION_ARGS)
{
    SdoValue v;
    Bounds b;
    BOX* state;
    if (PG_ARGISNULL(1)) {
        if (PG_ARGISNULL(0))
            PG_RETURN_NULL();
        PG_RETURN_DATUM(PG_GETARG_DATUM(0));
    }
    read_value(fcinfo, PG_GETARG_HEAPTUPLEHEADER(1), &v);
    b = value_bounds(&v);
    if (PG_ARGISNULL(0)) {
        if (!b.any)
            PG_RETURN_NULL();
        PG_RETURN_BOX_P(bounds_box(&b));
    }
    state = PG_GETARG_BOX_P(0);
    if (!b.any)
        PG_RETURN_BOX_P(state);
    bounds_add(&b, state->low.x, state->low.y);
    bounds_add(&b, state->high.x, state->high.y);
    PG_RETURN_BOX_P(bounds_box(&b));
}

/* ---- the packed form -------------------------------------------------------------------- */

static char* put_u32(char* p, uint32 v)
{
    for (int i = 0; i < 4; ++i)
        *p++ = (char)((v >> (8 * i)) & 0xff);
    return p;
}

static char* put_f8(char* p, float8 d)
{
    uint64 v;
    memcpy(&v, &d, sizeof v);
    for (int i = 0; i < 8; ++i)
        *p++ = (char)((v >> (8 * i)) & 0xff);
    return p;
}

#ifdef ZYLSDO_COMPACT_POINTS
enum { COMPACT_TAG = 1u << 24, COMPACT_COUNT_SHIFT = 16, COMPACT_MAX_VALUES = 4 };

static bool same_bits(float8 a, float8 b)
{
    return memcmp(&a, &b, sizeof a) == 0;
}

/* Whether sdo_point is NULL or holds the first values of vs (n of them) bit for bit. */
static bool point_is(const SdoValue* v, const float8* vs, int n)
{
    const bool z = (v->mask & MASK_Z) == 0;
    if ((v->mask & MASK_POINT) != 0)
        return true;
    if ((v->mask & (MASK_X | MASK_Y)) != 0 || n < (z ? 3 : 2))
        return false;
    return same_bits(v->x, vs[0]) && same_bits(v->y, vs[1]) && (!z || same_bits(v->z, vs[2]));
}

/* The values of the compact form of v into vs (room for COMPACT_MAX_VALUES); their count, or
 * 0 when v needs the full form. */
static int compact_values(const SdoValue* v, float8* vs)
{
    const uint32 arrays = MASK_ELEM_INFO | MASK_ORDINATES;
    if ((v->mask & MASK_ENTRY) != 0)
        return 0;
    if ((v->mask & arrays) == arrays) { /* sdo_point alone */
        if ((v->mask & (MASK_POINT | MASK_X | MASK_Y)) != 0)
            return 0;
        vs[0] = v->x;
        vs[1] = v->y;
        vs[2] = v->z;
        return (v->mask & MASK_Z) != 0 ? 2 : 3;
    }
    if ((v->mask & arrays) != 0 || v->elem_info.n != 3 || v->ordinates.n < 1 ||
        v->ordinates.n > COMPACT_MAX_VALUES || v->elem_info.ints[0] != 1 ||
        v->elem_info.ints[1] != 1 || v->elem_info.ints[2] != 1)
        return 0;
    memcpy(vs, v->ordinates.reals, sizeof(float8) * (size_t)v->ordinates.n);
    return point_is(v, vs, v->ordinates.n) ? v->ordinates.n : 0;
}

static bytea* pack_compact(const SdoValue* v, const float8* vs, int n)
{
    const size_t size = 12 + 8 * (size_t)n;
    bytea* out = (bytea*)palloc(size + VARHDRSZ);
    char* p = VARDATA(out);
    SET_VARSIZE(out, size + VARHDRSZ);
    p = put_u32(p, (uint32)v->gtype);
    p = put_u32(p, (uint32)v->srid);
    p = put_u32(p, v->mask | (uint32)n << COMPACT_COUNT_SHIFT | COMPACT_TAG);
    for (int i = 0; i < n; ++i)
        p = put_f8(p, vs[i]);
    Assert(p == VARDATA(out) + size);
    return out;
}
#endif

Datum zylsdo_pack(PG_FUNCTION_ARGS)
{
    SdoValue v;
    size_t size;
    bytea* out;
    char* p;
    read_value(fcinfo, PG_GETARG_HEAPTUPLEHEADER(0), &v);
#ifdef ZYLSDO_COMPACT_POINTS
    {
        float8 vs[COMPACT_MAX_VALUES];
        const int n = compact_values(&v, vs);
        if (n > 0)
            PG_RETURN_BYTEA_P(pack_compact(&v, vs, n));
    }
#endif
    size = 12 + 24 + 4 + 4 * (size_t)v.elem_info.n + 4 + 8 * (size_t)v.ordinates.n;
    if (size > MaxAllocSize - VARHDRSZ)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("zylsdo: the packed form of the value is too large")));
    out = (bytea*)palloc(size + VARHDRSZ);
    SET_VARSIZE(out, size + VARHDRSZ);
    p = VARDATA(out);
    p = put_u32(p, (uint32)v.gtype);
    p = put_u32(p, (uint32)v.srid);
    p = put_u32(p, v.mask);
    p = put_f8(p, v.x);
    p = put_f8(p, v.y);
    p = put_f8(p, v.z);
    p = put_u32(p, (uint32)v.elem_info.n);
    for (int i = 0; i < v.elem_info.n; ++i)
        p = put_u32(p, (uint32)v.elem_info.ints[i]);
    p = put_u32(p, (uint32)v.ordinates.n);
    for (int i = 0; i < v.ordinates.n; ++i)
        p = put_f8(p, v.ordinates.reals[i]);
    Assert(p == VARDATA(out) + size);
    PG_RETURN_BYTEA_P(out);
}
