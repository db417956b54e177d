/*
 * geom/qm_shape.cpp
 *    The shape record: life cycle, copies, arrays, activity and read-only marks, derived-value
 *    flags and the shape's coordinate reference.
 *
 * INTERFACE ROUTINES
 *    QmShapeCreate, QmsShapeInit, QmShapeFree, QmShapeFreeArray, QmShapeDuplicate,
 *    QmsShapeMemcpy, QmShapeAllocate, QmsShapeAllocate, QmShapeMakeNil, QmShapeIsNil,
 *    QmsShapeIsActive, QmsShapeSetActive, QmShapeSetReadOnly, QmShapeIsReadOnly,
 *    QmShapeGetCoordRef, QmShapeSetCoordRef, QmShapeIs3D, QmShapeIsMeasured, QmShapeGetType,
 *    QmsShapeSetAreaFlag, QmsShapeSetLengthFlag, QmsShapeSetExtentFlag, QmsShapeSetCalcFlags,
 *    QmsShapeIsExtentFlagSet
 *
 * NOTES
 *    Arrays are malloc'd with room for `allocated` points each (z and measures too, when
 *    present); they grow and never shrink. A record that is not live (a zeroed record the system
 *    allocated, or one it filled from the wire) owns nothing the library would free: QmsShapeInit
 *    and QmsShapeMemcpy take its array and coordinate-reference pointers as foreign and replace
 *    them; QmShapeFree and the Qm... functions refuse it.
 */
#include <cstdlib>
#include <cstring>

#include "geom/qm_internal.h"

namespace {

using namespace qm;

// Manages the storage and state of a shape record: creating and resetting it, growing and copying
// its arrays, marking it live or read-only, and flagging its derived values. One routine keeps
// points, z and measures at a common capacity, and both copy functions fill the arrays first, then
// the coordinate reference, then the header. The Qm functions that alter geometry or reference
// pass check_writable first, whereas QmsShapeInit and QmsShapeAllocate also take a record that is
// not yet live.
constexpr int32_t max_points = 1 << 27;  // 1 GiB of points: far beyond any real shape

// On failure the caller's pointer stays good, since realloc then keeps the old block. Added space
// comes back undefined, so zero_fill clears it: growing from 4 to 10 clears indexes 4 to 9. The
// new count must be above zero, which allocate_arrays ensures.
template <class T>
bool grow(T*& array, int32_t old_count, int32_t new_count, bool zero_fill)
{
    void* p = std::realloc(array, sizeof(T) * static_cast<size_t>(new_count));
    if (p == nullptr) return false;
    array = static_cast<T*>(p);
    if (zero_fill && new_count > old_count)
        std::memset(array + old_count, 0, sizeof(T) * static_cast<size_t>(new_count - old_count));
    return true;
}

// Grows the arrays to `count` points (keeping contents) and adds z / measure arrays as asked.
int32_t allocate_arrays(FEATURE_STRUCT* s, int32_t count, bool with_z, bool with_m)
{
    if (count < 0) return QM_E_INVALID_VALUE;
    if (count > max_points) return QM_E_TOO_MANY_POINTS;
    int32_t old = s->points != nullptr ? s->allocated : 0;
    if (old < 0) old = 0;
    // Capacity never falls: asking for 3 with room for 8 keeps 8, and a z array added by that call
    // gets room for 8 as well.
    int32_t room = count > old ? count : old;
    if (room == 0) room = 1;  // a nil shape still gets arrays, so that z / measures can be marked
    if (s->points == nullptr || room > old) {
        if (!grow(s->points, old, room, true)) return QM_E_NOMEM;
    }
    if (s->z != nullptr || with_z) {
        // A new z array counts from 0 and is zeroed throughout; an existing one keeps its values
        // and only the added part is cleared.
        if (!grow(s->z, s->z != nullptr ? old : 0, room, true)) return QM_E_NOMEM;
    }
    if (s->measures != nullptr || with_m) {
        if (!grow(s->measures, s->measures != nullptr ? old : 0, room, true)) return QM_E_NOMEM;
    }
    // Raised only after every array has grown. After a failure part way, the old number is still a
    // capacity that each existing array has at least.
    s->allocated = room;
    return QM_SUCCESS;
}

void free_arrays(FEATURE_STRUCT* s)
{
    std::free(s->points);
    std::free(s->z);
    std::free(s->measures);
    s->points = nullptr;
    s->z = nullptr;
    s->measures = nullptr;
    s->allocated = 0;
}

// Makes the shape empty but keeps its arrays, capacity, coordinate reference and fid, so later
// points can reuse the storage.
void clear_geometry(FEATURE_STRUCT* s)
{
    s->numofpts = 0;
    s->entity = QM_ENTITY_NIL;
    s->envelope = ENVELOPE{0, 0, 0, 0};
    s->eminz = s->emaxz = s->min_measure = s->max_measure = 0;
    s->area = s->len = 0.0;
    s->calc_flags = 0;
}

// Copies geometry and derived values (not the arrays' storage, the reference, data, anno, cad).
void copy_header(FEATURE_STRUCT* t, const FEATURE_STRUCT* s)
{
    t->calc_flags = s->calc_flags;
    t->fid = s->fid;
    t->numofpts = s->numofpts;
    t->entity = s->entity;
    t->envelope = s->envelope;
    t->eminz = s->eminz;
    t->emaxz = s->emaxz;
    t->min_measure = s->min_measure;
    t->max_measure = s->max_measure;
    t->area = s->area;
    t->len = s->len;
}

// Copies points, z and measures of `s` into the arrays of `t` (grown as needed); a z or
// measure array of `t` that `s` lacks is dropped.
int32_t copy_arrays(FEATURE_STRUCT* t, const FEATURE_STRUCT* s)
{
    int32_t n = s->numofpts;
    // An empty source may lack a points array, but a positive count needs one. This is settled
    // before the target is touched.
    if (n < 0 || (n > 0 && s->points == nullptr)) return QM_E_INVALID_SHAPE;
    int32_t rc = allocate_arrays(t, n, s->z != nullptr, s->measures != nullptr);
    if (rc != QM_SUCCESS) return rc;
    if (n > 0) std::memcpy(t->points, s->points, sizeof(POINT) * static_cast<size_t>(n));
    if (s->z != nullptr) {
        if (n > 0) std::memcpy(t->z, s->z, sizeof(int32_t) * static_cast<size_t>(n));
    } else {
        // allocate_arrays never removes an array, so without this step the target would keep z
        // values of its former shape and still count as 3D.
        std::free(t->z);
        t->z = nullptr;
    }
    if (s->measures != nullptr) {
        if (n > 0) std::memcpy(t->measures, s->measures, sizeof(int32_t) * static_cast<size_t>(n));
    } else {
        std::free(t->measures);
        t->measures = nullptr;
    }
    return QM_SUCCESS;
}

// A nonzero flag sets every bit given, zero clears them, and other bits stay. Neither the live nor
// the read-only mark is consulted.
int32_t set_flag(FEATURE_STRUCT* s, int32_t bit, int32_t flag)
{
    if (s == nullptr) return QM_E_NULL_POINTER;
    s->calc_flags = flag != 0 ? (s->calc_flags | bit) : (s->calc_flags & ~bit);
    return QM_SUCCESS;
}

}  // namespace

extern "C" {

QMGEOM81_API int32_t QmShapeCreate(const COORDREF* coordref, FEATURE_STRUCT** shape)
{
    if (shape == nullptr) return QM_E_NULL_POINTER;
    auto* s = static_cast<FEATURE_STRUCT*>(std::calloc(1, sizeof(FEATURE_STRUCT)));
    if (s == nullptr) return QM_E_NOMEM;
    int32_t rc = QmsShapeInit(coordref, s);
    if (rc != QM_SUCCESS) {
        std::free(s);
        return rc;
    }
    *shape = s;
    return QM_SUCCESS;
}

// Turns a raw record into a live, empty shape or resets a live one for reuse. A live shape keeps
// its points array and capacity but loses z and measures.
QMGEOM81_API int32_t QmsShapeInit(const COORDREF* coordref, FEATURE_STRUCT* shape)
{
    if (shape == nullptr) return QM_E_NULL_POINTER;
    if (coordref != nullptr && !coordref_live(coordref)) return QM_E_COORDREF_HANDLE;
    if (shape_read_only(shape)) return QM_E_READ_ONLY;
    return guarded([&] {
        // In a record that is not live these pointers may hold anything, so they are forgotten
        // before the free calls below can see them.
        if (!shape_live(shape)) {
            shape->points = nullptr;
            shape->z = nullptr;
            shape->measures = nullptr;
            shape->allocated = 0;
            shape->coordref = nullptr;
        }
        if (shape->coordref == nullptr) {
            int32_t rc = QmCoordRefCreate(&shape->coordref);
            if (rc != QM_SUCCESS) return rc;
        }
        if (coordref != nullptr) {
            int32_t rc = copy_coordref(shape->coordref, coordref);
            if (rc != QM_SUCCESS) return rc;
        } else {
            // Without an argument the reference is reset, so a reused shape does not carry over
            // its former one.
            QmsCoordRefReset(shape->coordref);
        }
        std::free(shape->z);
        std::free(shape->measures);
        shape->z = nullptr;
        shape->measures = nullptr;
        clear_geometry(shape);
        shape->fid = 0;
        shape->spare = 0;
        shape->pad1 = shape->pad3 = 0;
        shape->pad2 = 0;
        // Marked live only when pointers and reference are in order, because from then on other
        // functions follow and free them.
        shape->active = QM_ACTIVE;
        return QM_SUCCESS;
    });
}

// Releases the arrays, reference and data, then the record, which must therefore be a heap block
// of its own, as QmShapeCreate makes it. Read-only shapes are refused.
QMGEOM81_API int32_t QmShapeFree(FEATURE_STRUCT* shape)
{
    int32_t rc = check_writable(shape);
    if (rc != QM_SUCCESS) return rc;
    free_arrays(shape);
    QmCoordRefFree(shape->coordref);
    std::free(shape->data);
    shape->active = 0;
    std::free(shape);
    return QM_SUCCESS;
}

QMGEOM81_API void QmShapeFreeArray(int32_t count, FEATURE_STRUCT** shapes)
{
    if (shapes == nullptr) return;
    for (int32_t i = 0; i < count; ++i) {
        if (shapes[i] != nullptr) {
            // QmShapeFree refuses a read-only shape, so the mark is lifted first. Null entries are
            // skipped, and the pointer array is freed at the end, so it must come from malloc too.
            QmShapeSetReadOnly(shapes[i], 0);
            QmShapeFree(shapes[i]);
        }
    }
    std::free(shapes);
}

QMGEOM81_API int32_t QmShapeDuplicate(const FEATURE_STRUCT* source, FEATURE_STRUCT* target)
{
    if (!shape_live(source)) return QM_E_SHAPE_HANDLE;
    int32_t rc = check_writable(target);
    if (rc != QM_SUCCESS) return rc;
    if (source == target) return QM_SUCCESS;
    return guarded([&] {
        int32_t r = copy_arrays(target, source);
        if (r != QM_SUCCESS) return r;
        // If either side lacks a reference, the target's stays as it is and the copy still
        // succeeds.
        if (source->coordref != nullptr && target->coordref != nullptr) {
            r = copy_coordref(target->coordref, source->coordref);
            if (r != QM_SUCCESS) return r;
        }
        // The header carries the new point count, so it must not be written before the arrays have
        // room for that many points.
        copy_header(target, source);
        return QM_SUCCESS;
    });
}

// Unlike QmShapeDuplicate, this does not require a live target, and it marks the target live at
// the end, once everything has been copied.
QMGEOM81_API int32_t QmsShapeMemcpy(FEATURE_STRUCT* target, const FEATURE_STRUCT* source)
{
    if (target == nullptr || source == nullptr) return QM_E_NULL_POINTER;
    if (!shape_live(source)) return QM_E_SHAPE_HANDLE;
    if (shape_read_only(target)) return QM_E_READ_ONLY;
    if (source == target) return QM_SUCCESS;
    return guarded([&] {
        int32_t r = copy_arrays(target, source);
        if (r != QM_SUCCESS) return r;
        if (source->coordref != nullptr && target->coordref != nullptr) {
            if (!coordref_live(target->coordref)) {
                r = QmsCoordRefMemcpy(target->coordref, source->coordref);
            } else {
                r = copy_coordref(target->coordref, source->coordref);
            }
            if (r != QM_SUCCESS) return r;
        }
        copy_header(target, source);
        target->active = QM_ACTIVE;
        return QM_SUCCESS;
    });
}

QMGEOM81_API int32_t QmShapeAllocate(FEATURE_STRUCT* shape, int32_t count, int32_t with_z, int32_t with_m)
{
    int32_t rc = check_writable(shape);
    if (rc != QM_SUCCESS) return rc;
    return allocate_arrays(shape, count, with_z != 0, with_m != 0);
}

// Does the work of QmShapeAllocate without requiring a live record, and does not make it live. The
// array pointers must already be null or from malloc, with allocated matching them, because they
// go to realloc.
QMGEOM81_API int32_t QmsShapeAllocate(FEATURE_STRUCT* shape, int32_t count, int32_t with_z, int32_t with_m)
{
    if (shape == nullptr) return QM_E_SHAPE_HANDLE;
    if (shape_read_only(shape)) return QM_E_READ_ONLY;
    return allocate_arrays(shape, count, with_z != 0, with_m != 0);
}

// The arrays stay, so a nil shape that had z values still answers 1 in QmShapeIs3D.
QMGEOM81_API int32_t QmShapeMakeNil(FEATURE_STRUCT* shape)
{
    int32_t rc = check_writable(shape);
    if (rc != QM_SUCCESS) return rc;
    clear_geometry(shape);
    return QM_SUCCESS;
}

QMGEOM81_API int32_t QmShapeIsNil(const FEATURE_STRUCT* shape)
{
    if (shape == nullptr) return 0;
    // Either sign is enough: a nil entity kind, or no points whatever the entity says. A null
    // pointer gives 0, not nil.
    return QM_ENTITY_KIND(shape->entity) == QM_ENTITY_NIL || shape->numofpts <= 0 ? 1 : 0;
}

QMGEOM81_API int32_t QmsShapeIsActive(const FEATURE_STRUCT* shape)
{
    return shape_live(shape) ? 1 : 0;
}

QMGEOM81_API int32_t QmsShapeSetActive(FEATURE_STRUCT* shape)
{
    if (shape == nullptr) return QM_E_NULL_POINTER;
    // Replaces the whole mark, so a read-only shape becomes writable as well. The library will now
    // grow and free the record's arrays, so their pointers must be null or come from malloc.
    shape->active = QM_ACTIVE;
    return QM_SUCCESS;
}

QMGEOM81_API int32_t QmShapeSetReadOnly(FEATURE_STRUCT* shape, int32_t read_only)
{
    if (!shape_live(shape)) return QM_E_SHAPE_HANDLE;
    shape->active = read_only != 0 ? (QM_ACTIVE | QM_READONLY_BIT) : QM_ACTIVE;
    return QM_SUCCESS;
}

QMGEOM81_API int32_t QmShapeIsReadOnly(const FEATURE_STRUCT* shape)
{
    return shape_read_only(shape) ? 1 : 0;
}

QMGEOM81_API int32_t QmShapeGetCoordRef(const FEATURE_STRUCT* shape, COORDREF* coordref)
{
    if (!shape_live(shape)) return QM_E_SHAPE_HANDLE;
    if (!coordref_live(coordref) || !coordref_live(shape->coordref)) return QM_E_COORDREF_HANDLE;
    // Copies into the caller's record, which must already be live, so no pointer to the shape's
    // own reference is handed out.
    return QmCoordRefDuplicate(shape->coordref, coordref);
}

QMGEOM81_API int32_t QmShapeSetCoordRef(FEATURE_STRUCT* shape, const COORDREF* coordref)
{
    int32_t rc = check_writable(shape);
    if (rc != QM_SUCCESS) return rc;
    if (!coordref_live(coordref)) return QM_E_COORDREF_HANDLE;
    // A live shape can lack a reference, for example a zeroed record marked by QmsShapeSetActive,
    // so one is made here to copy into.
    if (shape->coordref == nullptr) {
        rc = QmCoordRefCreate(&shape->coordref);
        if (rc != QM_SUCCESS) return rc;
    }
    return QmCoordRefDuplicate(coordref, shape->coordref);
}

QMGEOM81_API int32_t QmShapeIs3D(const FEATURE_STRUCT* shape)
{
    // The presence of the array decides, not its values: a shape allocated with with_z answers 1
    // even while it has no points.
    return shape_live(shape) && shape->z != nullptr ? 1 : 0;
}

QMGEOM81_API int32_t QmShapeIsMeasured(const FEATURE_STRUCT* shape)
{
    return shape_live(shape) && shape->measures != nullptr ? 1 : 0;
}

QMGEOM81_API int32_t QmShapeGetType(const FEATURE_STRUCT* shape, int32_t* shape_type)
{
    if (!shape_live(shape)) return QM_E_SHAPE_HANDLE;
    if (shape_type == nullptr) return QM_E_NULL_POINTER;
    *shape_type = shape->entity & ~QM_ENTITY_UNVERIFIED;
    return QM_SUCCESS;
}

QMGEOM81_API int32_t QmsShapeSetAreaFlag(FEATURE_STRUCT* shape, int32_t flag)
{
    return set_flag(shape, QM_FLAG_AREA, flag);
}

QMGEOM81_API int32_t QmsShapeSetLengthFlag(FEATURE_STRUCT* shape, int32_t flag)
{
    return set_flag(shape, QM_FLAG_LENGTH, flag);
}

QMGEOM81_API int32_t QmsShapeSetExtentFlag(FEATURE_STRUCT* shape, int32_t flag)
{
    return set_flag(shape, QM_FLAG_EXTENT, flag);
}

QMGEOM81_API int32_t QmsShapeSetCalcFlags(FEATURE_STRUCT* shape, int32_t flag)
{
    // The three bits are joined into one mask, so a single call sets or clears them together.
    return set_flag(shape, QM_FLAG_AREA | QM_FLAG_LENGTH | QM_FLAG_EXTENT, flag);
}

QMGEOM81_API int32_t QmsShapeIsExtentFlagSet(const FEATURE_STRUCT* shape)
{
    return shape != nullptr && (shape->calc_flags & QM_FLAG_EXTENT) != 0 ? 1 : 0;
}

}  // extern "C"
