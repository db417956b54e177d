/*
 * common/anno.cpp
 *    The annotation record carried with a feature: life cycle, check, copy, size estimate and the
 *    setting of its leader and placement shapes.
 *
 * INTERFACE ROUTINES
 *    see anno.h
 *
 * NOTES
 *    Records and alignment records come from calloc (the heap all deliverables share); the
 *    shapes are the geometry library's and go back through QmShapeFree.
 */
#include "common/anno.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/zylmisc.h"

namespace {

constexpr char kValidTag[] = "AnO";
constexpr char kFreedTag[] = "aNo";
constexpr int32_t kRecordBytes = 320;
constexpr int32_t kShapeBytes = 224;
constexpr int32_t kAlignmentBytes = VX_ANNO_ALIGNMENT_SIZE;

static_assert(sizeof(ANNO_ALIGNMENT) == VX_ANNO_ALIGNMENT_SIZE, "the alignment record is 104 bytes");

struct CoordRefFree {
    void operator()(COORDREF* c) const noexcept { QmCoordRefFree(c); }
};
using CoordRefPtr = std::unique_ptr<COORDREF, CoordRefFree>;

void free_shape(FEATURE_STRUCT** shape)
{
    if (*shape)
        QmShapeFree(*shape);
    *shape = nullptr;
}

/* The coordinate reference of a shape in a new object. */
int32_t coordref_of(const FEATURE_STRUCT* shape, CoordRefPtr& out)
{
    COORDREF* created = nullptr;
    int32_t rc = QmCoordRefCreate(&created);
    out.reset(created);
    if (rc == 0)
        rc = QmShapeGetCoordRef(shape, out.get());
    return rc;
}

/* 0 when both shapes have equal coordinate references, else the geometry code. */
int32_t same_coordref(const FEATURE_STRUCT* first, const FEATURE_STRUCT* second)
{
    CoordRefPtr a, b;
    int32_t rc = coordref_of(first, a);
    if (rc == 0)
        rc = coordref_of(second, b);
    if (rc == 0 && !QmCoordRefIsEqual(a.get(), b.get()))
        rc = QM_E_COORDREF_MISMATCH;
    return rc;
}

/* Copies source into *target, creating it when missing; a shape created here is freed again on
 * failure. Geometry codes. */
int32_t duplicate_into(const FEATURE_STRUCT* source, FEATURE_STRUCT** target)
{
    const bool created = *target == nullptr;
    if (created) {
        const int32_t rc = QmShapeCreate(nullptr, target);
        if (rc != 0) {
            *target = nullptr;
            return rc;
        }
    }
    const int32_t rc = QmShapeDuplicate(source, *target);
    if (rc != 0 && created)
        free_shape(target);
    return rc;
}

/* The leader and placement setters: slot is the shape to set, partner the other one. */
int32_t set_shape(FEATURE_STRUCT** slot, const FEATURE_STRUCT* partner, const FEATURE_STRUCT* shape)
{
    if (!shape)
        return -134;
    if (QmShapeIsNil(shape)) {
        free_shape(slot);
        return 0;
    }
    int32_t rc = partner ? same_coordref(shape, partner) : 0;
    if (rc == 0)
        rc = duplicate_into(shape, slot);
    return VXS_map_shape_error_to_zyl(rc);
}

/* Copies source's shape into *target, or frees and clears the target's without one. */
int32_t copy_shape(const FEATURE_STRUCT* source, FEATURE_STRUCT** target)
{
    if (!source) {
        free_shape(target);
        return 0;
    }
    return VXS_map_shape_error_to_zyl(duplicate_into(source, target));
}

int32_t copy_alignment(const ANNO_ALIGNMENT* source, ANNO_ALIGNMENT** target)
{
    if (!source) {
        VXS_anno_alignment_free(target);
        return 0;
    }
    if (!*target) {
        const int32_t rc = VXS_anno_alignment_alloc(target);
        if (rc != 0)
            return rc;
    }
    **target = *source;
    return 0;
}

int32_t shape_bytes(const FEATURE_STRUCT* shape)
{
    if (!shape)
        return 0;
    const int32_t per_point = 8 + (shape->z ? 4 : 0) + (shape->measures ? 4 : 0);
    return kShapeBytes + per_point * shape->allocated;
}

}  // namespace

int32_t VXS_anno_create(VX_ANNO* anno)
{
    if (!anno)
        return -65;
    auto* created = static_cast<ANNO_STRUCT*>(std::calloc(1, sizeof(ANNO_STRUCT)));
    if (!created)
        return -999;
    VXS_initialize_anno(created);
    *anno = created;
    return 0;
}

int32_t VXS_initialize_anno(VX_ANNO anno)
{
    if (!anno)
        return -65;
    std::memset(anno, 0, sizeof(ANNO_STRUCT));
    anno->justification = VX_ANNO_LOWER_LEFT;
    std::memcpy(anno->tag, kValidTag, sizeof kValidTag);
    return 0;
}

int32_t VXS_anno_info_ok(const ANNO_STRUCT* anno)
{
    if (!anno || std::strncmp(anno->tag, kValidTag, sizeof anno->tag) != 0)
        return -71;
    return 0;
}

void VXS_anno_free(VX_ANNO anno)
{
    if (!anno)
        return;
    free_shape(&anno->placement);
    free_shape(&anno->leader_line);
    VXS_anno_alignment_free(&anno->alignment);
    std::memcpy(anno->tag, kFreedTag, sizeof kFreedTag);
    std::free(anno);
}

int32_t VXS_anno_set_leader(VX_ANNO anno, const FEATURE_STRUCT* leader)
{
    if (VXS_anno_info_ok(anno) != 0)
        return -71;
    return set_shape(&anno->leader_line, anno->placement, leader);
}

int32_t VXS_anno_set_placement(VX_ANNO anno, const FEATURE_STRUCT* placement)
{
    if (VXS_anno_info_ok(anno) != 0)
        return -71;
    return set_shape(&anno->placement, anno->leader_line, placement);
}

int32_t VXS_anno_copy(const ANNO_STRUCT* source, VX_ANNO target)
{
    if (VXS_anno_info_ok(source) != 0)
        return -71;
    if (!target)
        return -65;
    if (source == target)
        return 0;
    target->level = source->level;
    target->symbol = source->symbol;
    target->justification = source->justification;
    target->height = source->height;
    target->gap_ratio = source->gap_ratio;
    target->x_offset = source->x_offset;
    target->y_offset = source->y_offset;
    std::memcpy(target->tag, kValidTag, sizeof kValidTag);
    std::memcpy(target->text, source->text, sizeof target->text);
    target->text[sizeof target->text - 1] = '\0';
    int32_t rc = copy_alignment(source->alignment, &target->alignment);
    if (rc == 0)
        rc = copy_shape(source->leader_line, &target->leader_line);
    if (rc == 0)
        rc = copy_shape(source->placement, &target->placement);
    return rc;
}

int32_t VXS_anno_size(const ANNO_STRUCT* anno)
{
    if (VXS_anno_info_ok(anno) != 0)
        return 0;
    return kRecordBytes + shape_bytes(anno->leader_line) + shape_bytes(anno->placement) +
           (anno->alignment ? kAlignmentBytes : 0);
}

int32_t VXS_anno_alignment_alloc(ANNO_ALIGNMENT** alignment)
{
    if (!alignment)
        return -65;
    *alignment = static_cast<ANNO_ALIGNMENT*>(std::calloc(1, sizeof(ANNO_ALIGNMENT)));
    return *alignment ? 0 : -999;
}

void VXS_anno_alignment_free(ANNO_ALIGNMENT** alignment)
{
    if (!alignment)
        return;
    std::free(*alignment);
    *alignment = nullptr;
}
