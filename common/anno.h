/*
 * common/anno.h
 *    The annotation record carried with a feature (text, drawing values, optional leader and
 *    placement shapes, optional alignment record): life cycle, check, copy, size estimate and the
 *    setting of its two shapes.
 *
 * INTERFACE ROUTINES
 *    VXS_anno_create            - new record, initialised
 *    VXS_initialize_anno        - zero-fills a record: justification 7, tag "AnO"
 *    VXS_anno_info_ok           - 0 for a valid record, else -71
 *    VXS_anno_free              - frees the shapes, the alignment record and the record
 *    VXS_anno_set_leader        - copies a shape into the leader (a nil shape removes it)
 *    VXS_anno_set_placement     - the same for the placement
 *    VXS_anno_copy              - copies every field, the shapes and the alignment record
 *    VXS_anno_size              - byte estimate of the record and what it owns
 *    VXS_anno_alignment_alloc   - a zero-filled alignment record
 *    VXS_anno_alignment_free    - frees an alignment record and clears the pointer
 *
 * NOTES
 *    The record owns its leader and placement shapes (made with QmShapeCreate, freed with
 *    QmShapeFree) and its alignment record (malloc'd). The text is not part of the compressed
 *    feature: it travels beside it. Freeing retags the record "aNo" just before releasing it.
 *
 *    Alignment record, 104 bytes as it lies in memory (little-endian, never converted):
 *      OFFSET  SIZE  DESCRIPTION
 *         0      4   int32 alignment, 0 to 4
 *         4      4   int32, carried unchanged
 *         8     40   20 int16, carried unchanged
 *        48     40   20 int16, carried unchanged
 *        88     16   2 doubles, carried unchanged
 */
#ifndef COMMON_ANNO_H
#define COMMON_ANNO_H

#include <stdint.h>

#include "geom/qmgeom.h"
#include "vx_shape.h" /* VX_ANNO and the justifications VX_ANNO_UPPER_LEFT .. VX_ANNO_LOWER_RIGHT */
#include "zyl_export.h"


#define VX_ANNO_TEXT_SIZE 256      /* bytes of the text field, NUL included */
#define VX_ANNO_ALIGNMENT_SIZE 104 /* bytes of the alignment record */

typedef struct ANNO_ALIGNMENT {
    int32_t alignment;  /* 0 to 4 */
    int32_t word1;
    int16_t values1[20];
    int16_t values2[20];
    double doubles[2];
} ANNO_ALIGNMENT;

/* The annotation record behind a VX_ANNO handle. */
struct ANNO_STRUCT {
    char tag[4];                  /* "AnO" while valid, "aNo" once freed */
    int32_t level;
    int32_t symbol;
    int32_t justification;        /* VX_ANNO_UPPER_LEFT .. VX_ANNO_LOWER_RIGHT */
    double height;                /* text height */
    double gap_ratio;
    double x_offset;
    double y_offset;
    char text[VX_ANNO_TEXT_SIZE]; /* NUL-terminated */
    FEATURE_STRUCT* leader_line;  /* owned, or NULL */
    FEATURE_STRUCT* placement;    /* owned, or NULL */
    ANNO_ALIGNMENT* alignment;    /* owned, or NULL */
};

#ifndef ZYL_ANNO_HANDLE_DECLARED
#define ZYL_ANNO_HANDLE_DECLARED
typedef struct ANNO_STRUCT* VX_ANNO;
#endif

ZYL_BEGIN_DECLS

/* A new zero-filled record set up by VXS_initialize_anno into *anno; -65 without out pointer,
 * -999 without memory. Caller frees with VXS_anno_free. */
ZYLSHARED_API int32_t VXS_anno_create(VX_ANNO* anno);

/* Zero-fills the record (it owns nothing afterwards), justification 7, tag "AnO"; 0 (-65 for NULL). */
ZYLSHARED_API int32_t VXS_initialize_anno(VX_ANNO anno);

/* 0 when anno is given and its tag is "AnO", else -71. */
ZYLSHARED_API int32_t VXS_anno_info_ok(const struct ANNO_STRUCT* anno);

/* Frees placement and leader (QmShapeFree), the alignment record, retags "aNo", frees the record.
 * NULL is ignored. */
ZYLSHARED_API void VXS_anno_free(VX_ANNO anno);

/* Copies leader into the record's leader shape; a nil leader frees the record's and clears it.
 * With a placement the two coordinate references must be equal (else -138). -71 invalid record,
 * -134 no shape, other geometry codes mapped. On failure the record's leader is unchanged. */
ZYLSHARED_API int32_t VXS_anno_set_leader(VX_ANNO anno, const FEATURE_STRUCT* leader);

/* The same for the placement, checked against the leader. */
ZYLSHARED_API int32_t VXS_anno_set_placement(VX_ANNO anno, const FEATURE_STRUCT* placement);

/* Copies the values, the text, the alignment record and both shapes of source into target
 * (creating, duplicating, or freeing and clearing the target's); the target is tagged "AnO".
 * -71 invalid source, -65 no target, -999, mapped geometry codes (the first failure). */
ZYLSHARED_API int32_t VXS_anno_copy(const struct ANNO_STRUCT* source, VX_ANNO target);

/* Byte estimate: 320, per shape 224 + its allocated points x (8, +4 with z, +4 with measures),
 * + 104 with an alignment record; 0 for an invalid record. */
ZYLSHARED_API int32_t VXS_anno_size(const struct ANNO_STRUCT* anno);

/* A zero-filled alignment record into *alignment (NULL on failure); -65, -999.
 * Freed with VXS_anno_alignment_free. */
ZYLSHARED_API int32_t VXS_anno_alignment_alloc(ANNO_ALIGNMENT** alignment);

/* Frees *alignment and sets it to NULL; NULL pointers are ignored. */
ZYLSHARED_API void VXS_anno_alignment_free(ANNO_ALIGNMENT** alignment);

ZYL_END_DECLS

#endif /* COMMON_ANNO_H */
