/*
 * client/clshape.cpp
 *    The shape object of the client library over the geometry library.
 *
 * INTERFACE ROUTINES
 *    see clshape.h
 *
 * NOTES
 *    Each public function is its checks, one library call (translated by
 *    VXS_map_shape_error_to_client) and its group's annotation and CAD step; the groups are the
 *    templates edit_in_place, edit_parts, derive, make_new and query below.
 *
 *    Records made here (VX_shape_create, shape arrays) come from calloc/malloc, as the library's
 *    own, so QmShapeFree and the library's array growth work on them.
 */
#include "client/clshape.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "client/clanno.h"
#include "client/clcad.h"
#include "client/clcref.h"
#include "client/clnt.h"
#include "vx_signals.h"

namespace {

// These are client codes already, so the checks below return them as they are; lib is for codes of
// the geometry library alone. A helper that meets both kinds, such as copy_library_shape, wraps
// each library call by itself and leaves the result of copy_array unwrapped.
constexpr int32_t kFailed = -1;
constexpr int32_t kNoAnnotation = -3;
constexpr int32_t kNoMemory = -13;
constexpr int32_t kNullPointer = -65;
constexpr int32_t kNotAnno = -71;
constexpr int32_t kHasCad = -84;
constexpr int32_t kNoCad = -120;
constexpr int32_t kNotCad = -125;
constexpr int32_t kNoShape = -134;
constexpr int32_t kOtherReference = -138;
constexpr int32_t kReadOnly = -157;

// Callers test the translated code against 0, so they rely on success staying 0 here. Apply it
// once, where the library call returns: the result of project_segment, for instance, is translated
// already and must not come back through here.
int32_t lib(int32_t geometry_code)
{
    return VXS_map_shape_error_to_client(geometry_code);
}

// For results of VXS_anno_copy: the internal out-of-memory code becomes -13, other codes pass
// unchanged.
int32_t client_memory_code(int32_t rc)
{
    return rc == VXS_OUT_OF_MEMORY ? kNoMemory : rc;
}

// An empty list gives false, which is what lets make_new run the generators that have no input
// shape. This tests for null alone; functions that also need an active shape use live.
bool any_null(std::initializer_list<const FEATURE_STRUCT*> shapes)
{
    for (const FEATURE_STRUCT* s : shapes)
        if (!s)
            return true;
    return false;
}

// Deleter for the temporary shapes of project_segment. A unique_ptr does not call its deleter for
// null, so a shape that was never created costs nothing on an early return.
struct ShapeFree {
    void operator()(FEATURE_STRUCT* s) const noexcept { QmShapeFree(s); }
};
using ShapePtr = std::unique_ptr<FEATURE_STRUCT, ShapeFree>;

// Used for the reference held in AnnoAnchor, so that it is released on whichever path a projection
// ends.
struct CoordRefFree {
    void operator()(COORDREF* c) const noexcept { QmCoordRefFree(c); }
};
using CoordRefPtr = std::unique_ptr<COORDREF, CoordRefFree>;

/* ---- annotation and CAD treatment ---- */

void drop_annotation(FEATURE_STRUCT* shape)
{
    // The pointer is cleared right after the release because the shape lives on: copy_annotation
    // tests it to decide whether a record has to be made, and would otherwise copy into freed
    // memory.
    VX_anno_free(shape->anno);
    shape->anno = nullptr;
}

// Dropping is more than emptying. The guards in edit_in_place and edit_parts test the pointer and
// not the length, so a CAD object emptied through zyl_impl_shape_set_cad still blocks edits, while
// a dropped one does not.
void drop_cad(FEATURE_STRUCT* shape)
{
    VX_cad_free(shape->cad);
    shape->cad = nullptr;
}

/* The target's annotation becomes a copy of `anno`, or goes when there is none. */
int32_t copy_annotation(const ANNO_STRUCT* anno, FEATURE_STRUCT* target)
{
    // A missing source annotation is an instruction and not a no-op: deriving from a shape without
    // one removes whatever the target had.
    if (!anno) {
        drop_annotation(target);
        return 0;
    }
    // Source and target are the same record when a shape is derived from or projected onto itself.
    // Returning here keeps the annotation and avoids copying a record over itself.
    if (anno == target->anno)
        return 0;
    // A record the target already has is reused; one is made when it has none. Any failure to make
    // it is reported as -13, and the pointer is reset so that later tests of target->anno do not
    // see a half-made object.
    if (!target->anno && VXS_anno_create(&target->anno) != 0) {
        target->anno = nullptr;
        return kNoMemory;
    }
    return client_memory_code(VXS_anno_copy(anno, target->anno));
}

// Reads source->anno without a test, so callers must have rejected a null source first.
int32_t copy_annotation(const FEATURE_STRUCT* source, FEATURE_STRUCT* target)
{
    return copy_annotation(source->anno, target);
}

/* The target's CAD object holds a copy of `length` bytes of `data` (one is made when missing). */
int32_t put_cad_bytes(FEATURE_STRUCT* target, const unsigned char* data, int32_t length)
{
    // Callers pass a length above 0 and bytes that do not belong to the target's own CAD object,
    // because memcpy needs separate buffers. zyl_impl_shape_duplicate ensures this by returning
    // early for equal shapes, zyl_impl_shape_set_cad by returning early for the shape's own
    // object.
    if (!target->cad) {
        const int32_t rc = VX_cad_create(&target->cad);
        if (rc != 0) {
            target->cad = nullptr;
            return rc;
        }
    }
    const int32_t rc = VXS_cad_allocate_buffer(target->cad, length);
    if (rc != 0)
        return rc;
    // The buffer has been sized for length bytes before this copy, and the new length is recorded
    // after it, so the length set here describes bytes that are in place.
    std::memcpy(target->cad->data, data, static_cast<size_t>(length));
    target->cad->length = length;
    return 0;
}

/* ---- the groups ---- */

/* Edits in place of `shape`: guarded, no annotation or CAD step. */
template <typename Call> int32_t edit_in_place(FEATURE_STRUCT* shape, Call call)
{
    // The connection comes first in each group: without one, a null shape yields the connection's
    // code and not -134. Keep this order when adding checks, since callers see which code wins.
    const int32_t rc = VXS_any_connections();
    if (rc != 0)
        return rc;
    if (!shape)
        return kNoShape;
    // Refused before the call runs, so a shape with a CAD object keeps its coordinates as they
    // were.
    if (shape->cad)
        return kHasCad;
    // The call runs once, after the checks. Wrappers put their own null-argument tests inside it
    // and return QM_E_NULL_POINTER, so those errors rank after -134 and -84 and are translated
    // here like any library code.
    return lib(call());
}

/* Part edits: the source goes into the guarded target. */
template <typename Call>
int32_t edit_parts(const FEATURE_STRUCT* source, FEATURE_STRUCT* target, Call call)
{
    const int32_t rc = VXS_any_connections();
    if (rc != 0)
        return rc;
    if (any_null({source, target}))
        return kNoShape;
    // The guard covers the target alone; a source with a CAD object is accepted, since it is just
    // read. The target's annotation is left as it is, and zyl_impl_shape_replace_part adds its own
    // step for it.
    if (target->cad)
        return kHasCad;
    return lib(call());
}

/* Derived shapes: the target keeps the source's annotation and loses its CAD object. */
template <typename Call>
int32_t derive(const FEATURE_STRUCT* source, FEATURE_STRUCT* target, Call call)
{
    int32_t rc = VXS_any_connections();
    if (rc != 0)
        return rc;
    if (any_null({source, target}))
        return kNoShape;
    // The attachments are touched after the library has succeeded. When the call fails, the target
    // keeps the annotation and CAD object it had.
    rc = lib(call());
    if (rc == 0)
        rc = copy_annotation(source, target);
    // The CAD object goes last. If copying the annotation fails, the code is returned with the new
    // geometry already in the target and its CAD object still attached. With source and target the
    // same shape, the annotation survives and the CAD object still goes.
    if (rc == 0)
        drop_cad(target);
    return rc;
}

/* New shapes: the target loses annotation and CAD object. */
template <typename Call>
int32_t make_new(std::initializer_list<const FEATURE_STRUCT*> inputs, FEATURE_STRUCT* target,
                 Call call)
{
    int32_t rc = VXS_any_connections();
    if (rc != 0)
        return rc;
    // The target is tested apart from the inputs because the generators pass an empty input list
    // but still need somewhere to put the result.
    if (!target || any_null(inputs))
        return kNoShape;
    rc = lib(call());
    // Both attachments belonged to the geometry that has just been replaced. If the target is also
    // one of the inputs, it loses them in the same way; on failure they stay.
    if (rc == 0) {
        drop_annotation(target);
        drop_cad(target);
    }
    return rc;
}

/* Queries: no guard, nothing changes. */
template <typename Call>
int32_t query(std::initializer_list<const FEATURE_STRUCT*> shapes, Call call)
{
    const int32_t rc = VXS_any_connections();
    if (rc != 0)
        return rc;
    if (any_null(shapes))
        return kNoShape;
    // Output pointers are not examined here but handed to the library as they came, and whatever
    // code it gives for them is translated.
    return lib(call());
}

/* Predicates: 1 or 0, also 0 without a connection or a shape. */
template <typename Test>
int32_t predicate(std::initializer_list<const FEATURE_STRUCT*> shapes, Test test)
{
    // A missing connection and a null shape are folded into 0, so a 0 does not prove that the
    // opposite relation holds: a null argument to zyl_impl_shape_is_disjoint gives 0 and does not
    // mean that the shapes meet.
    if (VXS_any_connections() != 0 || any_null(shapes))
        return 0;
    // Any nonzero answer is reduced to exactly 1.
    return test() ? 1 : 0;
}

int32_t build_mode(int32_t mode)
{
    // Public mode constants and the library's own are separate sets, so a mode must pass through
    // here before QmShapeBuild. An unknown mode is not an error: it selects the default build.
    switch (mode) {
    case VX_Build_Polygons_From_All_Rings:
        return QM_BUILD_ALL_RINGS;
    case VX_Build_CounterClockwise_Polygons:
        return QM_BUILD_CCW_POLYGONS;
    case VX_Build_Polygons_From_CounterClockwise_Rings:
        return QM_BUILD_CCW_RINGS;
    case VX_Build_Polygons_From_Clockwise_Rings:
        return QM_BUILD_CW_RINGS;
    case VX_Build_SimpleLines:
        return QM_BUILD_SIMPLE_LINES;
    default:
        return QM_BUILD_DEFAULT;
    }
}

int32_t rotation_of(int32_t rotation)
{
    // The two hand rotations pass through unchanged, and any other value becomes the default, so
    // an unknown rotation is not reported to the caller.
    return rotation == VX_LEFT_HAND_ROTATION || rotation == VX_RIGHT_HAND_ROTATION
               ? rotation
               : VX_DEFAULT_ROTATION;
}

/* ---- shape arrays ---- */

template <typename T> int32_t copy_array(const T* source, int32_t count, T** target)
{
    *target = nullptr;
    // A null source means the shape has no such array, for instance no z values. That counts as
    // success and leaves the target null, which keeps the copy without that array as well.
    if (!source)
        return 0;
    *target = static_cast<T*>(std::malloc(sizeof(T) * static_cast<size_t>(count)));
    if (!*target)
        return kNoMemory;
    // The copy holds exactly count elements, whatever spare room the source array had; callers
    // pass a count above 0.
    std::memcpy(*target, source, sizeof(T) * static_cast<size_t>(count));
    return 0;
}

/* Releases what a record of a shape array owns. */
void free_array_record(FEATURE_STRUCT* record)
{
    // The arrays and the reference are released, but not the record itself, because it is a slot
    // in the block shared by the whole shape array. The pointers are cleared since the slot stays
    // readable until free_shape_array frees the block.
    std::free(record->points);
    std::free(record->z);
    std::free(record->measures);
    QmCoordRefFree(record->coordref);
    std::free(record->data);
    record->points = nullptr;
    record->z = nullptr;
    record->measures = nullptr;
    record->coordref = nullptr;
    record->data = nullptr;
    record->active = 0;
}

/* Record `target` of the block becomes a copy of library shape `source` with arrays and a
 * coordinate reference of its own, and neither compressed buffer, annotation nor CAD object. */
int32_t copy_library_shape(const FEATURE_STRUCT* source, FEATURE_STRUCT* target)
{
    *target = *source;
    // After the plain assignment these members still point at the library's memory. They are
    // cleared before any step that can fail: free_array_record, run after a failure, would
    // otherwise free arrays that QmShapeFreeArray releases as well.
    target->points = nullptr;
    target->z = nullptr;
    target->measures = nullptr;
    target->allocated = 0;
    target->coordref = nullptr;
    target->data = nullptr;
    target->data_capacity = 0;
    target->anno = nullptr;
    target->cad = nullptr;
    // Arrays are copied only when there is both a positive count and a points array; otherwise the
    // record goes straight on to its coordinate reference.
    const int32_t n = source->numofpts > 0 && source->points ? source->numofpts : 0;
    int32_t rc = 0;
    if (n > 0) {
        rc = copy_array(source->points, n, &target->points);
        if (rc == 0)
            rc = copy_array(source->z, n, &target->z);
        if (rc == 0)
            rc = copy_array(source->measures, n, &target->measures);
        // The capacity has to match what copy_array allocated. A source with 5 points in a buffer
        // with room for 8 gives a copy with room for 5, so later growth starts from the true size.
        target->allocated = n;
    }
    // Each record gets a reference object of its own, because free_array_record releases one per
    // record and the library's is released with the library's array.
    if (rc == 0)
        rc = lib(QmCoordRefCreate(&target->coordref));
    if (rc == 0)
        rc = lib(QmCoordRefDuplicate(source->coordref, target->coordref));
    return rc;
}

// The records are one allocation and the handles another, so list[0] is the address to free for
// all records. With 3 shapes, list[1] and list[2] point inside the block of list[0] and can't be
// freed singly. The count must be at least 1, and list[0] must still point to the start of the
// block.
void free_shape_array(int32_t count, FEATURE_STRUCT** list)
{
    for (int32_t i = 0; i < count; ++i)
        free_array_record(list[i]);
    std::free(list[0]);
    std::free(list);
}

/* Turns the library's `count` shapes into a shape array of the client in *out (NULL when count is
 * below 1 or on failure) and releases the library's array. */
int32_t to_shape_array(int32_t count, FEATURE_STRUCT** library, int32_t* num_out,
                       FEATURE_STRUCT*** out)
{
    *num_out = 0;
    *out = nullptr;
    // Stays 0 when the library found nothing: the caller then gets success with a count of 0 and a
    // null array, not an error.
    int32_t rc = 0;
    if (count >= 1 && library) {
        auto** list = static_cast<FEATURE_STRUCT**>(
            std::calloc(static_cast<size_t>(count), sizeof(FEATURE_STRUCT*)));
        // Zeroed memory matters here: if copying stops early, the records not yet reached hold
        // null pointers when free_shape_array walks over them.
        auto* block = static_cast<FEATURE_STRUCT*>(
            std::calloc(static_cast<size_t>(count), sizeof(FEATURE_STRUCT)));
        // One allocation may have succeeded while the other failed, so both are passed to free,
        // which ignores null.
        if (!list || !block) {
            std::free(list);
            std::free(block);
            rc = kNoMemory;
        } else {
            // All handles are set before the first record is filled. If record 2 of 5 fails,
            // free_shape_array still finds five valid handles and the start of the block in
            // list[0].
            for (int32_t i = 0; i < count; ++i)
                list[i] = &block[i];
            for (int32_t i = 0; i < count && rc == 0; ++i)
                rc = copy_library_shape(library[i], list[i]);
            // The outputs are set after the last record has been copied, so the caller sees the
            // whole array or none of it.
            if (rc == 0) {
                *num_out = count;
                *out = list;
            } else {
                free_shape_array(count, list); // unfilled records are zero and own nothing
            }
        }
    }
    // Reached on success, on failure and for an empty result, so the library's array is released
    // here in each case. The copies must therefore not share memory with it.
    QmShapeFreeArray(count, library);
    return rc;
}

/* The several-result functions: -65 for missing outputs first, then -134 for missing shapes. */
template <typename Call>
int32_t several(std::initializer_list<const FEATURE_STRUCT*> shapes, int32_t* num_shapes,
                FEATURE_STRUCT*** out, Call call)
{
    int32_t rc = VXS_any_connections();
    if (rc != 0)
        return rc;
    // When this check or the next one fails, num_shapes and out keep the values the caller had in
    // them. They are written once the library has been called.
    if (!num_shapes || !out)
        return kNullPointer;
    if (any_null(shapes))
        return kNoShape;
    // The library writes into these locals and not into the caller's variables, so its array is
    // never exposed: the caller receives the client's copy, made to be freed through
    // zyl_impl_shape_free_array.
    int32_t count = 0;
    FEATURE_STRUCT** library = nullptr;
    rc = lib(call(&count, &library));
    if (rc != 0) {
        // Whatever count and array the failed call left behind are handed back to the library
        // here, since to_shape_array is not reached on this path.
        QmShapeFreeArray(count, library);
        *num_shapes = 0;
        *out = nullptr;
        return rc;
    }
    return to_shape_array(count, library, num_shapes, out);
}

/* ---- annotation carried into another coordinate reference ---- */

/* What carrying the annotation needs of the source, read before the projection (the source may
 * be the target itself). */
struct AnnoAnchor {
    // While this is false there is no place to project from, and the height and offsets stay as
    // they were copied.
    bool present = false; // an anchor vertex exists
    POINT first{};        // the anchor's first vertex, system units of `reference`
    // Height and offsets are in coordinate units of the source's reference; to_system converts
    // them before they can be laid out from the anchor vertex.
    double height = 0.0;
    double x_offset = 0.0;
    double y_offset = 0.0;
    // A reference object of its own, so it still describes the old system after the source has
    // been projected onto itself.
    CoordRefPtr reference; // the source shape's reference
};

// The caller must have checked that source->anno is set. The numbers are copied out, not pointed
// to, because projecting a shape onto itself is followed by changes to that same annotation.
int32_t capture_anchor(const FEATURE_STRUCT* source, AnnoAnchor& anchor)
{
    const ANNO_STRUCT* anno = source->anno;
    anchor.height = anno->height;
    anchor.x_offset = anno->x_offset;
    anchor.y_offset = anno->y_offset;
    // The placement wins over the shape's own geometry, as it is where the annotation has been
    // put. A nil shape without a placement gives no anchor, which is not an error.
    const FEATURE_STRUCT* shape =
        anno->placement ? anno->placement : (QmShapeIsNil(source) ? nullptr : source);
    if (shape && shape->numofpts > 0 && shape->points) {
        anchor.present = true;
        anchor.first = shape->points[0];
    }
    COORDREF* reference = nullptr;
    int32_t rc = QmCoordRefCreate(&reference);
    // Ownership is taken before the code is looked at, so each later return releases the object.
    anchor.reference.reset(reference);
    if (rc == 0)
        rc = QmShapeGetCoordRef(source, reference);
    return lib(rc);
}

/* A coordinate-unit length of the source's reference in its system units. */
int32_t to_system(const AnnoAnchor& anchor, double value, int32_t* out)
{
    // The origin argument is 0.0 because the value is a length and not a position: it is to be
    // scaled by the units, not shifted.
    return QmsValueToSystem(0.0, anchor.reference->xyunits, value, out);
}

/* The segment from the anchor vertex by (dx, dy) system units, projected: *out_dx, *out_dy its
 * coordinate-unit differences in the new reference. A segment of no length stays of no length. */
int32_t project_segment(const AnnoAnchor& anchor, int32_t dx, int32_t dy, const COORDREF* coordref,
                        struct kv_object* geog_tran, double* out_dx, double* out_dy)
{
    *out_dx = 0.0;
    *out_dy = 0.0;
    // A segment of no length would be a line with two equal points. It is answered with zero
    // differences, so a height that converts to 0 system units comes back as 0.
    if (dx == 0 && dy == 0)
        return 0;
    // Added in 64 bits because the sum can leave the 32-bit range: 2,000,000,000 + 500,000,000 is
    // 2,500,000,000, above the int32_t maximum of 2,147,483,647. The range test sees the true sum,
    // and the values are narrowed again after passing it.
    const int64_t x1 = int64_t{anchor.first.x} + dx;
    const int64_t y1 = int64_t{anchor.first.y} + dy;
    if (x1 < 0 || y1 < 0 || x1 > QM_MAX_SYSTEM || y1 > QM_MAX_SYSTEM)
        return lib(QM_E_RANGE);
    FEATURE_STRUCT* created = nullptr;
    int32_t rc = QmShapeCreate(anchor.reference.get(), &created);
    // The line takes its shape before the same variable is used for the second creation.
    ShapePtr line(created);
    if (rc == 0)
        rc = QmShapeCreate(nullptr, &created);
    // If the second creation fails, created may still hold the first shape, which line already
    // owns. Taking it only on success keeps the two owners from freeing one shape twice.
    ShapePtr result(rc == 0 ? created : nullptr);
    if (rc == 0)
        rc = QmShapeAllocate(line.get(), 2, 0, 0);
    if (rc != 0)
        return lib(rc);
    // The line is filled in by hand, so points, count and entity type must all be in place before
    // QmsNvelop works on it, and that must have succeeded before the projection.
    line->points[0] = anchor.first;
    line->points[1] = POINT{static_cast<int32_t>(x1), static_cast<int32_t>(y1)};
    line->numofpts = 2;
    line->entity = QM_ENTITY_SIMPLE_LINE;
    rc = QmsNvelop(line.get());
    if (rc == 0)
        rc = QmShapeSetCoordRef(line.get(), anchor.reference.get());
    if (rc == 0)
        rc = QmShapeChangeCoordRef(line.get(), coordref, geog_tran, result.get());
    int32_t num_pts = 0;
    if (rc == 0)
        rc = QmShapeGetNumPoints(result.get(), 1, 1, &num_pts);
    if (rc != 0)
        return lib(rc);
    // The difference between the ends has a meaning only if the projection kept exactly two
    // points; any other count is reported as -1.
    if (num_pts != 2)
        return kFailed;
    VX_POINT ends[2];
    // The points come back in coordinate units of the new reference. Ends of (10, 20) and (13, 24)
    // give differences of 3 and 4.
    rc = QmShapeGetPoints(result.get(), 1, QM_ROTATION_DEFAULT, nullptr, ends, nullptr, nullptr);
    if (rc != 0)
        return lib(rc);
    *out_dx = ends[1].x - ends[0].x;
    *out_dy = ends[1].y - ends[0].y;
    return 0;
}

/* Height and offsets of the target's annotation measured again in the new reference. */
int32_t carry_text_size(const AnnoAnchor& anchor, const COORDREF* coordref,
                        struct kv_object* geog_tran, ANNO_STRUCT* target)
{
    // The height is laid out as a vertical segment upwards from the anchor vertex, because scale
    // can differ from place to place in a projection and has to be measured where the text stands.
    int32_t h = 0;
    int32_t rc = lib(to_system(anchor, anchor.height, &h));
    double dx = 0.0, dy = 0.0;
    if (rc == 0)
        rc = project_segment(anchor, 0, h, coordref, geog_tran, &dx, &dy);
    if (rc != 0)
        return rc;
    // The projected segment may lean, so its full length is taken and not just its vertical part:
    // differences of 3 and 4 give a height of 5.
    target->height = std::sqrt(dx * dx + dy * dy);
    // Without offsets a second projection would add nothing, and the copied zeros are already
    // right.
    if (anchor.x_offset == 0.0 && anchor.y_offset == 0.0)
        return 0;
    int32_t ox = 0, oy = 0;
    rc = lib(to_system(anchor, anchor.x_offset, &ox));
    if (rc == 0)
        rc = lib(to_system(anchor, anchor.y_offset, &oy));
    // Both offsets are projected as one segment because the new reference may turn directions. An
    // offset of (2, 0) turned by a quarter at the same scale has to become (0, 2), which scaling x
    // and y separately could not give.
    if (rc == 0)
        rc = project_segment(anchor, ox, oy, coordref, geog_tran, &dx, &dy);
    if (rc != 0)
        return rc;
    // The offsets are stored together once both are known. The height was stored earlier, so an
    // error on the way here leaves a new height beside the old offsets.
    target->x_offset = dx;
    target->y_offset = dy;
    return 0;
}

/* The annotation's placement and leader, each when present, projected in place. */
int32_t project_anno_shapes(ANNO_STRUCT* anno, const COORDREF* coordref,
                            struct kv_object* geog_tran)
{
    // Each shape is source and target of its own projection. The placement goes first, so if the
    // leader line fails, the placement is already in the new reference.
    for (FEATURE_STRUCT* shape : {anno->placement, anno->leader_line}) {
        if (!shape)
            continue;
        const int32_t rc = lib(QmShapeChangeCoordRef(shape, coordref, geog_tran, shape));
        if (rc != 0)
            return rc;
    }
    return 0;
}

bool live(const FEATURE_STRUCT* shape)
{
    // The null test has to come first, as the library's check is made on the record itself.
    return shape && QmsShapeIsActive(shape);
}

/* The entity type of a shape without the library's verification mark. */
int32_t entity_type(const FEATURE_STRUCT* shape)
{
    // The mark is a bit within the entity value. A simple line that still carries it yields plain
    // QM_ENTITY_SIMPLE_LINE, so the type is the same whether or not the shape has been verified.
    return static_cast<int32_t>(shape->entity) & ~QM_ENTITY_UNVERIFIED;
}

} // namespace

/* ======================= life cycle, copies, attachments ======================= */

int32_t zyl_impl_shape_create(VX_COORDREF coord_ref, VX_SHAPE* shape)
{
    const int32_t rc = VXS_any_connections();
    if (rc != 0)
        return rc;
    if (!shape)
        return kNullPointer;
    // The record starts zeroed, so the annotation and CAD pointers are null before the library
    // sets it up.
    auto* created = static_cast<FEATURE_STRUCT*>(std::calloc(1, sizeof(FEATURE_STRUCT)));
    if (!created)
        return kNoMemory;
    const int32_t init = lib(QmsShapeInit(coord_ref, created));
    // A record that could not be set up is given back with plain free, and the caller's handle is
    // left as it was.
    if (init != 0) {
        std::free(created);
        return init;
    }
    *shape = created;
    return 0;
}

void zyl_impl_shape_free(VX_SHAPE shape)
{
    // There is no return code, so each refusal is silent. In particular, nothing is released once
    // no connection is left, so shapes have to be freed while one is still open.
    if (VXS_any_connections() != 0 || !live(shape) || QmShapeIsReadOnly(shape))
        return;
    // The attachments are reached through the record and must go before the record does.
    drop_annotation(shape);
    drop_cad(shape);
    QmShapeFree(shape);
}

void zyl_impl_shape_free_array(int32_t num_shapes, VX_SHAPE* shapelist)
{
    // A count below 1 is what goes with the null array of an empty result, and free_shape_array
    // could not read list[0] for it. Pass the count that came with the array: a smaller one would
    // leave the arrays of the remaining records allocated.
    if (VXS_any_connections() != 0 || !shapelist || num_shapes <= 0)
        return;
    free_shape_array(num_shapes, shapelist);
}

int32_t zyl_impl_shape_duplicate(VX_SHAPE src_shape, VX_SHAPE tgt_shape)
{
    int32_t rc = VXS_any_connections();
    if (rc != 0)
        return rc;
    if (any_null({src_shape, tgt_shape}))
        return kNoShape;
    // Copying a shape onto itself is finished at once. Going on would have put_cad_bytes copy a
    // buffer onto itself.
    if (src_shape == tgt_shape)
        return 0;
    rc = lib(QmShapeDuplicate(src_shape, tgt_shape));
    if (rc == 0)
        rc = copy_annotation(src_shape, tgt_shape);
    if (rc != 0)
        return rc;
    // Unlike the derived shapes, a duplicate takes the CAD data along. An object that is present
    // but empty counts as none, so the target then loses its own.
    const CAD_STRUCT* cad = src_shape->cad;
    if (cad && cad->length > 0 && cad->data)
        return put_cad_bytes(tgt_shape, cad->data, cad->length);
    drop_cad(tgt_shape);
    return 0;
}

int32_t zyl_impl_shape_change_coordref(VX_SHAPE src_shape, VX_COORDREF coordref,
                                 struct kv_object* geog_tran, VX_SHAPE tgt_shape)
{
    int32_t rc = VXS_any_connections();
    if (rc != 0)
        return rc;
    if (any_null({src_shape, tgt_shape}))
        return kNoShape;
    // Just the source is tested, and before anything is changed.
    if (src_shape->cad)
        return kHasCad;
    // Filled before the projection because target and source may be the same shape; afterwards the
    // old vertex and the old reference would be gone.
    AnnoAnchor anchor;
    if (src_shape->anno) {
        rc = capture_anchor(src_shape, anchor);
        if (rc != 0)
            return rc;
    }
    rc = lib(QmShapeChangeCoordRef(src_shape, coordref, geog_tran, tgt_shape));
    if (rc == 0)
        rc = copy_annotation(src_shape, tgt_shape);
    // An annotation on the target at this point is a copy of the source's, as copy_annotation
    // drops it when the source has none. The anchor has therefore been captured whenever the code
    // goes on.
    if (rc != 0 || !tgt_shape->anno)
        return rc;
    // With no anchor vertex the height and offsets keep their old numbers, while placement and
    // leader line, if there are any, are still projected.
    if (anchor.present) {
        rc = carry_text_size(anchor, coordref, geog_tran, tgt_shape->anno);
        if (rc != 0)
            return rc;
    }
    return project_anno_shapes(tgt_shape->anno, coordref, geog_tran);
}

int32_t zyl_impl_shape_set_coordref(VX_SHAPE shape, VX_COORDREF coord_ref)
{
    int32_t rc = edit_in_place(shape, [&] { return QmShapeSetCoordRef(shape, coord_ref); });
    if (rc != 0 || !shape->anno)
        return rc;
    // The parts of the annotation follow the shape into the same reference, which
    // zyl_impl_shape_set_anno also demands of a new annotation. The shape is changed first, so an
    // error here leaves it with the new reference.
    for (FEATURE_STRUCT* part : {shape->anno->placement, shape->anno->leader_line}) {
        if (part && (rc = lib(QmShapeSetCoordRef(part, coord_ref))) != 0)
            return rc;
    }
    return 0;
}

int32_t zyl_impl_shape_get_coordref(VX_SHAPE shape, VX_COORDREF coord_ref)
{
    return query({shape}, [&] { return QmShapeGetCoordRef(shape, coord_ref); });
}

int32_t zyl_impl_shape_get_anno(VX_SHAPE shape, VX_ANNO anno)
{
    const int32_t rc = VXS_any_connections();
    if (rc != 0)
        return rc;
    if (!live(shape))
        return kNoShape;
    // The caller's object is written into, so it must be one that was properly created; this is
    // checked before asking whether the shape has an annotation at all.
    if (VXS_anno_info_ok(anno) != 0)
        return kNotAnno;
    if (!shape->anno)
        return kNoAnnotation;
    return client_memory_code(VXS_anno_copy(shape->anno, anno));
}

int32_t zyl_impl_shape_set_anno(VX_SHAPE shape, VX_ANNO anno)
{
    const int32_t rc = VXS_any_connections();
    if (rc != 0)
        return rc;
    if (!live(shape))
        return kNoShape;
    // Tested before the null case, because removing an annotation changes the shape just as
    // setting one does.
    if (QmShapeIsReadOnly(shape))
        return kReadOnly;
    if (!anno) {
        drop_annotation(shape);
        return 0;
    }
    if (VXS_anno_info_ok(anno) != 0)
        return kNotAnno;
    // The leader line is the one compared when there is one, otherwise the placement. An
    // annotation with neither has no reference that could disagree and is accepted.
    const FEATURE_STRUCT* attached = anno->leader_line ? anno->leader_line : anno->placement;
    if (attached && !QmCoordRefIsEqual(attached->coordref, shape->coordref))
        return kOtherReference;
    // The shape gets a copy, so the caller still owns the object passed in and may change or free
    // it afterwards.
    return copy_annotation(anno, shape);
}

int32_t zyl_impl_shape_has_anno(VX_SHAPE shape)
{
    return live(shape) && shape->anno ? 1 : 0;
}

int32_t zyl_impl_shape_get_cad(VX_SHAPE shape, VX_CAD cad)
{
    int32_t rc = VXS_any_connections();
    if (rc != 0)
        return rc;
    if (!live(shape))
        return kNoShape;
    if (VXS_cad_info_ok(cad) != 0)
        return kNotCad;
    const CAD_STRUCT* own = shape->cad;
    // Missing and empty CAD data give the same -120, before the caller's buffer is touched.
    if (!own || own->length <= 0 || !own->data)
        return kNoCad;
    // The receiving buffer is sized first, as the caller's object may hold less room than the
    // shape's data needs.
    rc = VXS_cad_allocate_buffer(cad, own->length);
    if (rc != 0)
        return rc;
    std::memcpy(cad->data, own->data, static_cast<size_t>(own->length));
    cad->length = own->length;
    return 0;
}

int32_t zyl_impl_shape_set_cad(VX_SHAPE shape, VX_CAD cad)
{
    const int32_t rc = VXS_any_connections();
    if (rc != 0)
        return rc;
    if (!live(shape))
        return kNoShape;
    if (QmShapeIsReadOnly(shape))
        return kReadOnly;
    // Null is allowed through here: it asks for the shape's CAD data to be removed further down.
    if (cad && VXS_cad_info_ok(cad) != 0)
        return kNotCad;
    if (cad && cad->length > 0) {
        // The length decides how many bytes are read, so it must be backed by a buffer. A length
        // of 120 in an object of size 100 is refused with -125.
        if (!cad->data || cad->length > cad->size)
            return kNotCad;
        // Setting the shape's own object again changes nothing, and put_cad_bytes requires
        // separate buffers.
        if (cad == shape->cad)
            return 0;
        return put_cad_bytes(shape, cad->data, cad->length);
    }
    // Emptied but not dropped: object and buffer stay for the next call. From here on
    // zyl_impl_shape_has_cad gives 0 and zyl_impl_shape_get_cad gives -120.
    if (shape->cad)
        shape->cad->length = 0;
    return 0;
}

int32_t zyl_impl_shape_has_cad(VX_SHAPE shape)
{
    return live(shape) && shape->cad && shape->cad->length > 0 ? 1 : 0;
}

/* ======================= edits in place ======================= */

int32_t zyl_impl_shape_add_island(VX_SHAPE shape, const VX_ZYLPOINT* pointlist, int32_t num_pts)
{
    return edit_in_place(shape, [&] { return QmShapeAddIsland(shape, pointlist, num_pts); });
}

int32_t zyl_impl_shape_change_path(VX_SHAPE shape, const VX_ZYLPOINT* firstpt, const VX_ZYLPOINT* midpt,
                             const VX_ZYLPOINT* lastpt, const VX_ZYLPOINT* pointlist,
                             int32_t num_pts)
{
    return edit_in_place(shape, [&] {
        // The points are passed on by value, so they must be tested before they are dereferenced.
        // Testing inside the call keeps the codes for connection, shape and CAD object ahead of
        // the one for a null point. The point list is handed on without a test here.
        if (!firstpt || !midpt || !lastpt)
            return QM_E_NULL_POINTER;
        return QmShapeChangePath(shape, *firstpt, *midpt, *lastpt, pointlist, num_pts);
    });
}

int32_t zyl_impl_shape_delete_island(VX_SHAPE shape, const VX_POINT* pt)
{
    return edit_in_place(shape,
                         [&] { return pt ? QmShapeDeleteIsland(shape, *pt) : QM_E_NULL_POINTER; });
}

int32_t zyl_impl_shape_delete_part(VX_SHAPE shape, int32_t part_num)
{
    return edit_in_place(shape, [&] { return QmShapeDeletePart(shape, part_num); });
}

int32_t zyl_impl_shape_delete_path(VX_SHAPE shape, const VX_ZYLPOINT* firstpt, const VX_ZYLPOINT* midpt,
                             const VX_ZYLPOINT* lastpt)
{
    return edit_in_place(shape, [&] {
        if (!firstpt || !midpt || !lastpt)
            return QM_E_NULL_POINTER;
        return QmShapeDeletePath(shape, *firstpt, *midpt, *lastpt);
    });
}

int32_t zyl_impl_shape_delete_point(VX_SHAPE shape, const VX_ZYLPOINT* pt)
{
    return edit_in_place(shape,
                         [&] { return pt ? QmShapeDeletePoint(shape, *pt) : QM_E_NULL_POINTER; });
}

int32_t zyl_impl_shape_extend_line(VX_SHAPE shape, const VX_ZYLPOINT* endpoint,
                             const VX_ZYLPOINT* add_pts, int32_t num_pts)
{
    return edit_in_place(shape, [&] {
        // The end point is tested because it is dereferenced here; the list of added points goes
        // to the library unexamined.
        return endpoint ? QmShapeExtendLine(shape, *endpoint, add_pts, num_pts) : QM_E_NULL_POINTER;
    });
}

int32_t zyl_impl_shape_make_nil(VX_SHAPE shape)
{
    return edit_in_place(shape, [&] { return QmShapeMakeNil(shape); });
}

int32_t zyl_impl_shape_move_point(VX_SHAPE shape, const VX_ZYLPOINT* from_pt, const VX_ZYLPOINT* to_pt)
{
    return edit_in_place(shape, [&] {
        return from_pt && to_pt ? QmShapeMovePoint(shape, *from_pt, *to_pt) : QM_E_NULL_POINTER;
    });
}

int32_t zyl_impl_shape_replace_path_with_arc(VX_SHAPE shape, const VX_ZYLPOINT* first_pt,
                                       const VX_ZYLPOINT* mid_pt, const VX_ZYLPOINT* last_pt,
                                       double radius, int32_t arc_segs)
{
    return edit_in_place(shape, [&] {
        if (!first_pt || !mid_pt || !last_pt)
            return QM_E_NULL_POINTER;
        return QmShapeReplacePathWithArc(shape, *first_pt, *mid_pt, *last_pt, radius, arc_segs);
    });
}

int32_t zyl_impl_shape_add_part(VX_SHAPE src_shape, VX_SHAPE tgt_shape)
{
    return edit_parts(src_shape, tgt_shape,
                      [&] { return QmShapeAddPart(src_shape, tgt_shape, 1); });
}

int32_t zyl_impl_shape_insert_part(VX_SHAPE src_shape, int32_t part_num, VX_SHAPE tgt_shape)
{
    return edit_parts(src_shape, tgt_shape,
                      [&] { return QmShapeInsertPart(src_shape, part_num, tgt_shape); });
}

int32_t zyl_impl_shape_replace_part(VX_SHAPE src_shape, int32_t part_num, VX_SHAPE tgt_shape)
{
    const int32_t rc = edit_parts(
        src_shape, tgt_shape, [&] { return QmShapeReplacePart(src_shape, part_num, tgt_shape); });
    // The one part edit that also carries the annotation: the target takes the source's, and loses
    // its own if the source has none.
    return rc == 0 ? copy_annotation(src_shape, tgt_shape) : rc;
}

/* ======================= derived shapes ======================= */

int32_t zyl_impl_shape_as_line(VX_SHAPE src_shape, VX_SHAPE tgt_shape)
{
    return derive(src_shape, tgt_shape, [&] { return QmShapeAsLine(src_shape, tgt_shape); });
}

int32_t zyl_impl_shape_as_simple_line(VX_SHAPE src_shape, VX_SHAPE tgt_shape)
{
    return derive(src_shape, tgt_shape, [&] { return QmShapeAsSimpleLine(src_shape, tgt_shape); });
}

int32_t zyl_impl_shape_as_point(VX_SHAPE src_shape, VX_SHAPE tgt_shape)
{
    return derive(src_shape, tgt_shape, [&] { return QmShapeAsPoint(src_shape, tgt_shape); });
}

int32_t zyl_impl_shape_as_polygon(VX_SHAPE src_shape, VX_SHAPE tgt_shape)
{
    return derive(src_shape, tgt_shape, [&] { return QmShapeAsPolygon(src_shape, tgt_shape); });
}

int32_t zyl_impl_shape_generate_convex_hull(VX_SHAPE src_shape, VX_SHAPE tgt_shape)
{
    return derive(src_shape, tgt_shape,
                  [&] { return QmShapeGenerateConvexHull(src_shape, tgt_shape); });
}

int32_t zyl_impl_shape_build(VX_SHAPE src_shape, int32_t mode, int32_t dissolve, int32_t match_mask,
                       VX_SHAPE tgt_shape)
{
    return derive(src_shape, tgt_shape, [&] {
        // The mode goes through build_mode, so an unknown one builds with the default; dissolve
        // and match_mask are handed on unchanged.
        return QmShapeBuild(src_shape, build_mode(mode), dissolve, match_mask, tgt_shape);
    });
}

int32_t zyl_impl_shape_clip(VX_SHAPE src_shape, const VX_ENVELOPE* window, VX_SHAPE tgt_shape)
{
    return derive(src_shape, tgt_shape, [&] {
        // The window is passed by value, hence the test before it is dereferenced.
        return window ? QmShapeClip(src_shape, *window, tgt_shape) : QM_E_NULL_POINTER;
    });
}

int32_t zyl_impl_shape_filter_coordinates(VX_SHAPE src_shape, double distance, VX_SHAPE tgt_shape)
{
    return derive(src_shape, tgt_shape,
                  [&] { return QmShapeFilterCoordinates(src_shape, distance, tgt_shape); });
}

int32_t zyl_impl_shape_generate_buffer(VX_SHAPE src_shape, double distance, int32_t max_pts,
                                 VX_SHAPE tgt_shape)
{
    return derive(src_shape, tgt_shape,
                  [&] { return QmShapeGenerateBuffer(src_shape, distance, max_pts, tgt_shape); });
}

int32_t zyl_impl_shape_interpolate_by_measures(VX_SHAPE src_shape, double delta, VX_SHAPE tgt_shape)
{
    return derive(src_shape, tgt_shape,
                  [&] { return QmShapeInterpolateByMeasures(src_shape, delta, tgt_shape); });
}

/* ======================= new shapes ======================= */

int32_t zyl_impl_shape_difference(VX_SHAPE primary_shape, VX_SHAPE secondary_shape, VX_SHAPE tgt_shape)
{
    return make_new({primary_shape, secondary_shape}, tgt_shape,
                    [&] { return QmShapeDifference(primary_shape, secondary_shape, tgt_shape); });
}

int32_t zyl_impl_shape_symmetrical_difference(VX_SHAPE primary_shape, VX_SHAPE secondary_shape,
                                        VX_SHAPE tgt_shape)
{
    return make_new({primary_shape, secondary_shape}, tgt_shape, [&] {
        return QmShapeSymmetricalDifference(primary_shape, secondary_shape, tgt_shape);
    });
}

int32_t zyl_impl_shape_union(VX_SHAPE primary_shape, VX_SHAPE secondary_shape, VX_SHAPE result_shape)
{
    return make_new({primary_shape, secondary_shape}, result_shape,
                    [&] { return QmShapeUnion(primary_shape, secondary_shape, result_shape); });
}

int32_t zyl_impl_shape_generate_from_part(VX_SHAPE src_shape, int32_t part_num, VX_SHAPE tgt_shape)
{
    // Uses make_new and not derive, so the annotation of the source shape is not carried over to
    // the extracted part.
    return make_new({src_shape}, tgt_shape,
                    [&] { return QmShapeGenerateFromPart(src_shape, part_num, tgt_shape); });
}

int32_t zyl_impl_shape_generate_circle(VX_POINT center, double radius, int32_t num_pts,
                                 VX_SHAPE tgt_shape)
{
    // No shape goes in, so the input list is empty and the target is the one shape tested.
    return make_new({}, tgt_shape,
                    [&] { return QmShapeGenerateCircle(center, radius, num_pts, tgt_shape); });
}

int32_t zyl_impl_shape_generate_ellipse(VX_POINT center, double semi_major_axis, double semi_minor_axis,
                                  double angle, int32_t num_pts, VX_SHAPE tgt_shape)
{
    return make_new({}, tgt_shape, [&] {
        return QmShapeGenerateEllipse(center, semi_major_axis, semi_minor_axis, angle, num_pts,
                                      tgt_shape);
    });
}

int32_t zyl_impl_shape_generate_line(int32_t num_pts, int32_t num_parts, const int32_t* part_offsets,
                               const VX_POINT* point_array, const double* z, const double* measure,
                               VX_SHAPE tgt_shape)
{
    return make_new({}, tgt_shape, [&] {
        return QmShapeGenerateLine(num_pts, num_parts, part_offsets, point_array, z, measure,
                                   tgt_shape);
    });
}

int32_t zyl_impl_shape_generate_simple_line(int32_t num_pts, int32_t num_parts,
                                      const int32_t* part_offsets, const VX_POINT* point_array,
                                      const double* z, const double* measure, VX_SHAPE tgt_shape)
{
    return make_new({}, tgt_shape, [&] {
        return QmShapeGenerateSimpleLine(num_pts, num_parts, part_offsets, point_array, z, measure,
                                         tgt_shape);
    });
}

int32_t zyl_impl_shape_generate_polygon(int32_t num_pts, int32_t num_parts, const int32_t* part_offsets,
                                  const VX_POINT* point_array, const double* z,
                                  const double* measure, VX_SHAPE tgt_shape)
{
    return make_new({}, tgt_shape, [&] {
        return QmShapeGeneratePolygon(num_pts, num_parts, part_offsets, point_array, z, measure,
                                      tgt_shape);
    });
}

int32_t zyl_impl_shape_generate_point(int32_t num_pts, const VX_POINT* point_array, const double* z,
                                const double* measure, VX_SHAPE tgt_shape)
{
    return make_new({}, tgt_shape, [&] {
        return QmShapeGeneratePoint(num_pts, point_array, z, measure, tgt_shape);
    });
}

int32_t zyl_impl_shape_generate_rectangle(const VX_ENVELOPE* rect, VX_SHAPE tgt_shape)
{
    return make_new({}, tgt_shape, [&] {
        // The rectangle's corners are read here, so a null pointer has to be caught before the
        // library is called.
        return rect ? QmShapeGenerateRectangle(rect->minx, rect->miny, rect->maxx, rect->maxy,
                                               tgt_shape)
                    : QM_E_NULL_POINTER;
    });
}

int32_t zyl_impl_shape_generate_from_text(const char* text_shape, VX_SHAPE shape)
{
    // The library reports how much of the input it read. The count is not handed on, so the caller
    // does not learn whether anything followed the shape; the WKB and binary forms below do the
    // same.
    int32_t consumed = 0;
    return make_new({}, shape, [&] { return QmShapeFromText(0, text_shape, &consumed, shape); });
}

int32_t zyl_impl_shape_generate_from_WKB(const unsigned char* WKB_type, VX_SHAPE shape)
{
    int32_t consumed = 0;
    return make_new({}, shape, [&] { return QmShapeFromWkb(WKB_type, &consumed, shape); });
}

int32_t zyl_impl_shape_generate_from_binary(const unsigned char* binary_type, VX_SHAPE shape)
{
    int32_t consumed = 0;
    return make_new({}, shape, [&] { return QmShapeFromBinary(binary_type, &consumed, shape); });
}

/* ======================= queries ======================= */

int32_t zyl_impl_shape_calculate_distance(VX_SHAPE primary_shape, VX_SHAPE secondary_shape,
                                    double* distance, int32_t inside_test)
{
    return query({primary_shape, secondary_shape}, [&] {
        return QmShapeCalculateDistance(primary_shape, secondary_shape, distance, inside_test);
    });
}

int32_t zyl_impl_shape_get_area(VX_SHAPE shape, int32_t part_num, double* area)
{
    return query({shape}, [&] { return QmShapeGetArea(shape, part_num, area); });
}

int32_t zyl_impl_shape_get_length(VX_SHAPE shape, int32_t part_num, double* length)
{
    return query({shape}, [&] { return QmShapeGetLength(shape, part_num, length); });
}

int32_t zyl_impl_shape_get_3D_length(VX_SHAPE shape, int32_t part_num, double* length)
{
    return query({shape}, [&] { return QmShapeGet3DLength(shape, part_num, length); });
}

int32_t zyl_impl_shape_get_extent(VX_SHAPE shape, int32_t part_num, VX_ENVELOPE* extent)
{
    return query({shape}, [&] { return QmShapeGetExtent(shape, part_num, extent); });
}

int32_t zyl_impl_shape_get_Mrange(VX_SHAPE shape, int32_t part_num, double* mmin, double* mmax)
{
    return query({shape}, [&] { return QmShapeGetMRange(shape, part_num, mmin, mmax); });
}

int32_t zyl_impl_shape_get_Zrange(VX_SHAPE shape, int32_t part_num, double* zmin, double* zmax)
{
    return query({shape}, [&] { return QmShapeGetZRange(shape, part_num, zmin, zmax); });
}

int32_t zyl_impl_shape_get_num_parts(VX_SHAPE shape, int32_t* num_parts, int32_t* num_subparts)
{
    return query({shape}, [&] { return QmShapeGetNumParts(shape, num_parts, num_subparts); });
}

int32_t zyl_impl_shape_get_num_subparts(VX_SHAPE shape, int32_t part_num, int32_t* num_subparts)
{
    return query({shape}, [&] { return QmShapeGetNumSubparts(shape, part_num, num_subparts); });
}

int32_t zyl_impl_shape_get_num_points(VX_SHAPE shape, int32_t part_num, int32_t subpart_num,
                                int32_t* num_pts)
{
    return query({shape},
                 [&] { return QmShapeGetNumPoints(shape, part_num, subpart_num, num_pts); });
}

int32_t zyl_impl_shape_get_points(VX_SHAPE shape, int32_t part_num, int32_t rotation,
                            int32_t* subpart_offsets, VX_POINT* point_array, double* z,
                            double* measure)
{
    return query({shape}, [&] {
        // An unrecognised rotation is turned into the default before the library sees it, so it
        // does not produce an error; zyl_impl_shape_get_all_points treats it alike.
        return QmShapeGetPoints(shape, part_num, rotation_of(rotation), subpart_offsets,
                                point_array, z, measure);
    });
}

int32_t zyl_impl_shape_get_all_points(VX_SHAPE shape, int32_t rotation, int32_t* part_offsets,
                                int32_t* subpart_offsets, VX_POINT* point_array, double* z,
                                double* measure)
{
    return query({shape}, [&] {
        return QmShapeGetAllPoints(shape, rotation_of(rotation), part_offsets, subpart_offsets,
                                   point_array, z, measure);
    });
}

int32_t zyl_impl_shape_get_type(VX_SHAPE shape, int32_t* shape_type)
{
    return query({shape}, [&] { return QmShapeGetType(shape, shape_type); });
}

int32_t zyl_impl_shape_generate_label_point(VX_SHAPE shape, VX_POINT* pt)
{
    return query({shape}, [&] { return QmShapeGenerateLabelPoint(shape, pt); });
}

int32_t zyl_impl_shape_find_relation(VX_SHAPE primary_shape, VX_SHAPE secondary_shape, int32_t* mask)
{
    // The library fills a 3 by 3 matrix along with the mask. Callers of this function get the mask
    // alone; zyl_impl_shape_find_CBM_relation is the one that keeps the matrix.
    int32_t scratch[3][3];
    return query({primary_shape, secondary_shape}, [&] {
        return QmShapeFindRelation(primary_shape, secondary_shape, scratch, mask);
    });
}

int32_t zyl_impl_shape_as_text(VX_SHAPE shape, int32_t alloc_size, char* text_shape)
{
    return query({shape}, [&] { return QmShapeToText(shape, 0, alloc_size, text_shape); });
}

int32_t zyl_impl_shape_get_text_size(VX_SHAPE shape, int32_t* size)
{
    return query({shape}, [&] { return QmShapeGetTextSize(shape, size); });
}

int32_t zyl_impl_shape_as_WKB(VX_SHAPE shape, int32_t alloc_size, int32_t* binary_size,
                        unsigned char* WKB_type)
{
    return query({shape}, [&] { return QmShapeToWkb(shape, alloc_size, binary_size, WKB_type); });
}

int32_t zyl_impl_shape_get_WKB_size(VX_SHAPE shape, int32_t* size)
{
    return query({shape}, [&] { return QmShapeGetWkbSize(shape, size); });
}

int32_t zyl_impl_shape_as_binary(VX_SHAPE shape, int32_t alloc_size, int32_t* binary_size,
                           unsigned char* binary_type)
{
    return query({shape},
                 [&] { return QmShapeAsBinary(shape, alloc_size, binary_size, binary_type); });
}

int32_t zyl_impl_shape_get_binary_size(VX_SHAPE shape, int32_t* size)
{
    return query({shape}, [&] { return QmShapeGetBinarySize(shape, size); });
}

int32_t zyl_impl_shape_find_CBM_relation(VX_SHAPE primary_shape, VX_SHAPE secondary_shape,
                                   VX_CBM_INFO* info)
{
    int32_t rc = VXS_any_connections();
    if (rc != 0)
        return rc;
    // Null shapes are reported before a null info, the reverse of the order in several.
    if (any_null({primary_shape, secondary_shape}))
        return kNoShape;
    if (!info)
        return kNullPointer;
    // The matrix goes straight into the caller's record, without a scratch copy.
    rc = lib(QmShapeFindRelation(primary_shape, secondary_shape, info->sectdims, &info->mask));
    // The entity types are stored whatever the library returned, so the return code and not the
    // record tells whether mask and matrix can be used. zyl_impl_shape_evaluate_CBM reads all of
    // these members.
    info->primary_entity_type = entity_type(primary_shape);
    info->secondary_entity_type = entity_type(secondary_shape);
    return rc;
}

int32_t zyl_impl_shape_evaluate_CBM(const VX_CBM_INFO* info, const char* scltext, int32_t* testresult)
{
    int32_t rc = VXS_any_connections();
    if (rc != 0)
        return rc;
    if (!info || !testresult)
        return kNullPointer;
    // The pattern is compiled first. A pattern that does not compile returns its code and leaves
    // testresult as it was.
    char* compiled = nullptr;
    rc = lib(QmCompareCompile(scltext, &compiled));
    if (rc != 0)
        return rc;
    const int32_t result = QmEvaluateRelation(
        info->primary_entity_type, info->secondary_entity_type, info->mask, info, compiled);
    // Released straight after its single use, ahead of the branches, so that each return below is
    // covered.
    std::free(compiled);
    // One number carries both answer and error: 0 and 1 are the result of the test, and anything
    // else is a library code, which is translated while testresult is set to 0.
    if (result == 0 || result == 1) {
        *testresult = result;
        return 0;
    }
    *testresult = 0;
    return lib(result);
}

/* ======================= predicates ======================= */

int32_t zyl_impl_shape_is_3D(VX_SHAPE shape)
{
    return predicate({shape}, [&] { return QmShapeIs3D(shape); });
}

int32_t zyl_impl_shape_is_line(VX_SHAPE shape)
{
    return predicate({shape}, [&] { return QmShapeIsLine(shape); });
}

int32_t zyl_impl_shape_is_simple_line(VX_SHAPE shape)
{
    return predicate({shape}, [&] { return QmShapeIsSimpleLine(shape); });
}

int32_t zyl_impl_shape_is_measured(VX_SHAPE shape)
{
    return predicate({shape}, [&] { return QmShapeIsMeasured(shape); });
}

int32_t zyl_impl_shape_is_multipart(VX_SHAPE shape)
{
    return predicate({shape}, [&] { return QmShapeIsMultipart(shape); });
}

int32_t zyl_impl_shape_is_nil(VX_SHAPE shape)
{
    return predicate({shape}, [&] { return QmShapeIsNil(shape); });
}

int32_t zyl_impl_shape_is_point(VX_SHAPE shape)
{
    return predicate({shape}, [&] { return QmShapeIsPoint(shape); });
}

int32_t zyl_impl_shape_is_polygon(VX_SHAPE shape)
{
    return predicate({shape}, [&] { return QmShapeIsPolygon(shape); });
}

int32_t zyl_impl_shape_is_containing(VX_SHAPE primary_shape, VX_SHAPE secondary_shape)
{
    return predicate({primary_shape, secondary_shape},
                     [&] { return QmShapeIsContaining(primary_shape, secondary_shape); });
}

int32_t zyl_impl_shape_is_crossing(VX_SHAPE primary_shape, VX_SHAPE secondary_shape)
{
    return predicate({primary_shape, secondary_shape},
                     [&] { return QmShapeIsCrossing(primary_shape, secondary_shape); });
}

int32_t zyl_impl_shape_is_disjoint(VX_SHAPE primary_shape, VX_SHAPE secondary_shape)
{
    return predicate({primary_shape, secondary_shape},
                     [&] { return QmShapeIsDisjoint(primary_shape, secondary_shape); });
}

int32_t zyl_impl_shape_is_equal(VX_SHAPE primary_shape, VX_SHAPE secondary_shape)
{
    // Two null shapes count as equal as long as there is a connection. With just one of them null,
    // predicate gives 0.
    if (VXS_any_connections() == 0 && !primary_shape && !secondary_shape)
        return 1;
    return predicate({primary_shape, secondary_shape},
                     [&] { return QmShapeIsEqual(primary_shape, secondary_shape); });
}

int32_t zyl_impl_shape_is_overlapping(VX_SHAPE primary_shape, VX_SHAPE secondary_shape)
{
    return predicate({primary_shape, secondary_shape},
                     [&] { return QmShapeIsOverlapping(primary_shape, secondary_shape); });
}

int32_t zyl_impl_shape_is_touching(VX_SHAPE primary_shape, VX_SHAPE secondary_shape)
{
    return predicate({primary_shape, secondary_shape},
                     [&] { return QmShapeIsTouching(primary_shape, secondary_shape); });
}

int32_t zyl_impl_shape_is_within(VX_SHAPE primary_shape, VX_SHAPE secondary_shape)
{
    return predicate({primary_shape, secondary_shape},
                     [&] { return QmShapeIsWithin(primary_shape, secondary_shape); });
}

/* ======================= several results ======================= */

int32_t zyl_impl_shape_find_along(VX_SHAPE shape, double measure, int32_t* num_shapes,
                            VX_SHAPE** new_shapes)
{
    // The count and array pointers received here are the locals of several; the library's shapes
    // are copied before new_shapes is set. A measure found nowhere on the shape can thus come back
    // as 0 shapes with a null array.
    return several({shape}, num_shapes, new_shapes, [&](int32_t* count, FEATURE_STRUCT*** out) {
        return QmShapeFindAlong(shape, measure, count, out);
    });
}

int32_t zyl_impl_shape_find_between(VX_SHAPE shape, double from_measure, double to_measure,
                              int32_t* num_shapes, VX_SHAPE** new_shapes)
{
    return several({shape}, num_shapes, new_shapes, [&](int32_t* count, FEATURE_STRUCT*** out) {
        return QmShapeFindBetween(shape, from_measure, to_measure, count, out);
    });
}

int32_t zyl_impl_shape_intersect(VX_SHAPE primary_shape, VX_SHAPE secondary_shape, int32_t* num_shapes,
                           VX_SHAPE** new_shapes)
{
    return several({primary_shape, secondary_shape}, num_shapes, new_shapes,
                   [&](int32_t* count, FEATURE_STRUCT*** out) {
                       return QmShapeIntersect(primary_shape, secondary_shape, count, out);
                   });
}

int32_t zyl_impl_shape_overlay(VX_SHAPE primary_shape, VX_SHAPE secondary_shape,
                         int32_t* num_common_shapes, VX_SHAPE primary_remainder,
                         VX_SHAPE** common_shapes, VX_SHAPE secondary_remainder)
{
    // The remainders are results, but they must exist beforehand, so they are listed with the
    // inputs and a null one gives -134.
    const int32_t rc =
        several({primary_shape, secondary_shape, primary_remainder, secondary_remainder},
                num_common_shapes, common_shapes, [&](int32_t* count, FEATURE_STRUCT*** out) {
                    return QmShapeOverlay(primary_shape, secondary_shape, count, primary_remainder,
                                          out, secondary_remainder);
                });
    // The remainders hold new geometry and lose their old attachments as in make_new. This waits
    // until the common shapes have been copied too: if that copy fails with -13, the remainders
    // keep their attachments.
    if (rc == 0) {
        for (FEATURE_STRUCT* remainder : {primary_remainder, secondary_remainder}) {
            drop_annotation(remainder);
            drop_cad(remainder);
        }
    }
    return rc;
}
