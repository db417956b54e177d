/*
 * client/clanno.cpp
 *    The annotation object of the client library.
 *
 * INTERFACE ROUTINES
 *    see clanno.h
 *
 * NOTES
 *    Every function but the free and the alignment functions checks for an open connection
 *    (-5) and then the record's tag (-71). Lack of memory in the common library (-999) reaches the
 *    caller as -13.
 */
#include "client/clanno.h"

#include <cstring>

#include "client/clcref.h"
#include "client/clnt.h"
#include "vx_signals.h"

namespace {

constexpr int32_t kNotAnno = -71;
constexpr int32_t kNullPointer = -65;
constexpr int32_t kBadValue = -66;
constexpr int32_t kNoShape = -134;
constexpr int32_t kNoMemory = -13;
constexpr size_t kMaxText = VX_ANNO_TEXT_SIZE - 2; // 254 characters
constexpr int32_t kMaxAlignment = 4;

int32_t client_memory_code(int32_t rc)
{
    return rc == VXS_OUT_OF_MEMORY ? kNoMemory : rc;
}

/* The common checks: an open connection, then a valid record. */
int32_t anno_ok(const ANNO_STRUCT* anno)
{
    const int32_t rc = VXS_any_connections();
    if (rc != 0)
        return rc;
    return VXS_anno_info_ok(anno) == 0 ? 0 : kNotAnno;
}

/* A getter: the checks, a null out pointer -65, then `read`. */
template <typename Out, typename Read>
int32_t get_value(const ANNO_STRUCT* anno, Out* out, Read read)
{
    const int32_t rc = anno_ok(anno);
    if (rc != 0)
        return rc;
    if (!out)
        return kNullPointer;
    read();
    return 0;
}

/* A getter of two values. */
template <typename Read>
int32_t get_pair(const ANNO_STRUCT* anno, const double* first, const double* second, Read read)
{
    const int32_t rc = anno_ok(anno);
    if (rc != 0)
        return rc;
    if (!first || !second)
        return kNullPointer;
    read();
    return 0;
}

/* A copy of the annotation's shape into `out`, or `out` made nil when there is none. */
int32_t get_shape(const ANNO_STRUCT* anno, const FEATURE_STRUCT* shape, FEATURE_STRUCT* out)
{
    const int32_t rc = anno_ok(anno);
    if (rc != 0)
        return rc;
    if (!out)
        return kNoShape;
    return VXS_map_shape_error_to_client(shape ? QmShapeDuplicate(shape, out)
                                               : QmShapeMakeNil(out));
}

} // namespace

int32_t zyl_impl_anno_create(VX_ANNO* anno)
{
    const int32_t rc = VXS_any_connections();
    if (rc != 0)
        return rc;
    return client_memory_code(VXS_anno_create(anno));
}

void zyl_impl_anno_free(VX_ANNO anno)
{
    VXS_anno_free(anno);
}

int32_t zyl_impl_anno_duplicate(VX_ANNO src_anno, VX_ANNO tgt_anno)
{
    int32_t rc = anno_ok(src_anno);
    if (rc == 0)
        rc = VXS_anno_info_ok(tgt_anno) == 0 ? 0 : kNotAnno;
    if (rc != 0)
        return rc;
    return client_memory_code(VXS_anno_copy(src_anno, tgt_anno));
}

int32_t zyl_impl_anno_get_text_size(VX_ANNO anno, double* height, double* gap_ratio)
{
    return get_pair(anno, height, gap_ratio, [&] {
        *height = anno->height;
        *gap_ratio = anno->gap_ratio;
    });
}

int32_t zyl_impl_anno_set_text_size(VX_ANNO anno, double height, double gap_ratio)
{
    const int32_t rc = anno_ok(anno);
    if (rc != 0)
        return rc;
    if (!(height >= 0.0) || !(gap_ratio >= 0.0)) // NaN is refused too
        return kBadValue;
    anno->height = height;
    anno->gap_ratio = gap_ratio;
    return 0;
}

int32_t zyl_impl_anno_get_justification(VX_ANNO anno, int32_t* justification)
{
    return get_value(anno, justification, [&] { *justification = anno->justification; });
}

int32_t zyl_impl_anno_set_justification(VX_ANNO anno, int32_t justification)
{
    const int32_t rc = anno_ok(anno);
    if (rc != 0)
        return rc;
    if (justification < VX_ANNO_UPPER_LEFT || justification > VX_ANNO_LOWER_RIGHT)
        return kBadValue;
    anno->justification = justification;
    return 0;
}

int32_t zyl_impl_anno_get_level(VX_ANNO anno, int32_t* level)
{
    return get_value(anno, level, [&] { *level = anno->level; });
}

int32_t zyl_impl_anno_set_level(VX_ANNO anno, int32_t level)
{
    const int32_t rc = anno_ok(anno);
    if (rc != 0)
        return rc;
    if (level < 0)
        return kBadValue;
    anno->level = level;
    return 0;
}

int32_t zyl_impl_anno_get_offset(VX_ANNO anno, double* x_offset, double* y_offset)
{
    return get_pair(anno, x_offset, y_offset, [&] {
        *x_offset = anno->x_offset;
        *y_offset = anno->y_offset;
    });
}

int32_t zyl_impl_anno_set_offset(VX_ANNO anno, double x_offset, double y_offset)
{
    const int32_t rc = anno_ok(anno);
    if (rc != 0)
        return rc;
    anno->x_offset = x_offset;
    anno->y_offset = y_offset;
    return 0;
}

int32_t zyl_impl_anno_get_symbol(VX_ANNO anno, int32_t* symbol)
{
    return get_value(anno, symbol, [&] { *symbol = anno->symbol; });
}

int32_t zyl_impl_anno_set_symbol(VX_ANNO anno, int32_t symbol)
{
    const int32_t rc = anno_ok(anno);
    if (rc != 0)
        return rc;
    anno->symbol = symbol;
    return 0;
}

int32_t zyl_impl_anno_get_text(VX_ANNO anno, char* text)
{
    return get_value(anno, text,
                     [&] { std::memcpy(text, anno->text, std::strlen(anno->text) + 1); });
}

int32_t zyl_impl_anno_set_text(VX_ANNO anno, const char* text)
{
    const int32_t rc = anno_ok(anno);
    if (rc != 0)
        return rc;
    if (!text)
        return kNullPointer;
    const size_t length = strnlen(text, kMaxText + 1);
    if (length > kMaxText)
        return kBadValue;
    std::memcpy(anno->text, text, length + 1);
    return 0;
}

int32_t zyl_impl_anno_get_leader(VX_ANNO anno, VX_SHAPE leader)
{
    return get_shape(anno, anno ? anno->leader_line : nullptr, leader);
}

int32_t zyl_impl_anno_get_placement(VX_ANNO anno, VX_SHAPE placement)
{
    return get_shape(anno, anno ? anno->placement : nullptr, placement);
}

int32_t zyl_impl_anno_set_leader(VX_ANNO anno, VX_SHAPE leader)
{
    const int32_t rc = anno_ok(anno);
    if (rc != 0)
        return rc;
    return client_memory_code(VXS_anno_set_leader(anno, leader));
}

int32_t zyl_impl_anno_set_placement(VX_ANNO anno, VX_SHAPE placement)
{
    const int32_t rc = anno_ok(anno);
    if (rc != 0)
        return rc;
    return client_memory_code(VXS_anno_set_placement(anno, placement));
}

int32_t zyl_impl_anno_set_alignment(VX_ANNO annotation, int32_t alignment)
{
    if (!annotation)
        return kNotAnno;
    if (!annotation->alignment && VXS_anno_alignment_alloc(&annotation->alignment) != 0)
        return kNoMemory;
    if (alignment < 0 || alignment > kMaxAlignment)
        return kBadValue;
    annotation->alignment->alignment = alignment;
    return 0;
}

int32_t zyl_impl_anno_get_alignment(VX_ANNO annotation, int32_t* alignment)
{
    if (!annotation)
        return kNotAnno;
    if (!alignment)
        return kBadValue;
    *alignment = annotation->alignment ? annotation->alignment->alignment : 0;
    return 0;
}
