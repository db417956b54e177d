/*
 * geom/qmgeom.h
 *    The geometry library qmgeom81: the shape record and the coordinate-reference record that the
 *    whole system reads directly, and every Qm function over them (life cycle, units, measures,
 *    verification, spatial relations, projection, edits, overlays and constructions, linear
 *    referencing, text and binary forms).
 *
 * INTERFACE ROUTINES (by family; each declaration below says its codes)
 *    shapes        QmShapeCreate, QmsShapeInit, QmShapeFree, QmShapeFreeArray, QmShapeDuplicate,
 *                  QmsShapeMemcpy, QmShapeAllocate, QmsShapeAllocate, QmShapeMakeNil, QmShapeIsNil,
 *                  QmsShapeIsActive, QmsShapeSetActive, QmShapeSetReadOnly, QmShapeIsReadOnly,
 *                  QmShapeGetCoordRef, QmShapeSetCoordRef, QmShapeChangeCoordRef
 *    building      QmShapeGeneratePoint, QmShapeGenerateLine, QmShapeGenerateSimpleLine,
 *                  QmShapeGeneratePolygon, QmShapeGenerateRectangle, QmSubShapeGeneratePoint,
 *                  QmSubGenerateLinearShape, QmSubShapeGeneratePolygon
 *    readers       QmShapeIs3D, QmShapeIsMeasured, QmShapeGetType, QmShapeGetNumParts,
 *                  QmShapeGetNumSubparts, QmShapeGetNumPoints, QmShapeGetAllPoints,
 *                  QmShapeGetPoints, QmShapeGetExtent, QmShapeGetZRange, QmShapeGetMRange,
 *                  QmShapeGetLength, QmShapeGetArea, QmShapeGet3DLength, QmShapeIsPoint,
 *                  QmShapeIsLine, QmShapeIsSimpleLine, QmShapeIsPolygon, QmShapeIsMultipart
 *    edits         QmShapeAddIsland, QmShapeDeleteIsland, QmShapeChangePath, QmShapeDeletePath,
 *                  QmShapeReplacePathWithArc, QmShapeDeletePart, QmShapeDeletePoint,
 *                  QmShapeExtendLine, QmShapeMovePoint, QmShapeAddPart, QmShapeInsertPart,
 *                  QmShapeReplacePart
 *    derived       QmShapeAsLine, QmShapeAsSimpleLine, QmShapeAsPoint, QmShapeAsPolygon,
 *                  QmShapeGenerateConvexHull, QmShapeGenerateFromPart, QmShapeBuild, QmShapeClip,
 *                  QmShapeFilterCoordinates, QmShapeGenerateBuffer, QmShapeInterpolateByMeasures,
 *                  QmShapeGenerateCircle, QmShapeGenerateEllipse
 *    overlays      QmShapeUnion, QmShapeDifference, QmShapeSymmetricalDifference,
 *                  QmShapeIntersect, QmShapeOverlay
 *    queries       QmShapeCalculateDistance, QmShapeGenerateLabelPoint, QmShapeFindAlong,
 *                  QmShapeFindBetween
 *    forms         QmShapeToText, QmShapeGetTextSize, QmShapeFromText, QmShapeToWkb,
 *                  QmShapeGetWkbSize, QmShapeFromWkb, QmShapeAsBinary, QmShapeToBinaryByteOrder,
 *                  QmShapeGetBinarySize, QmShapeFromBinary, QmShapeFromBinaryByteOrder,
 *                  QmShapeFromBinaryParts, QmShapeToBinaryParts
 *    measures      QmsShapeArea, QmsShapeLength, QmsNvelop, QmsShapeSetAreaFlag,
 *                  QmsShapeSetLengthFlag, QmsShapeSetExtentFlag, QmsShapeIsExtentFlagSet,
 *                  QmsShapeSetCalcFlags
 *    verification  QmsShapeVerify
 *    relations     QmsEnvSect, QmsSrchComp, QmsSearchSpecFree, QmCompareCompile,
 *                  QmEvaluateRelation, QmShapeFindRelation, QmShapeIsContaining, QmShapeIsCrossing,
 *                  QmShapeIsDisjoint, QmShapeIsEqual, QmShapeIsOverlapping, QmShapeIsTouching,
 *                  QmShapeIsWithin
 *    coord. refs   QmCoordRefCreate, QmCoordRefFree, QmCoordRefDuplicate, QmsCoordRefMemcpy,
 *                  QmCoordRefIsEqual, QmsCoordRefIsActive, QmsCoordRefReset, the setters and
 *                  getters QmCoordRefSet... / QmCoordRefGet...
 *    units         QmsValueToSystem, QmsValueToPlane, QmsEnvelopeToSystem, QmsEnvelopeToPlane,
 *                  QmsSimplePointsToSystem, QmsSimplePointsToPlane, QmsCalcCRound, QmsCalcHalfSU
 *    strings       strcasecmp, strncasecmp (the comparisons the shared libraries use)
 *
 * NOTES
 *    Results: 0 success or a negative geometry code QM_E_... (-2001 to -2049, -2999); the caller
 *    turns them into result codes with its mapping table. No memory is QM_E_NOMEM (-2018). The
 *    predicates (Is..., QmsShapeIsActive, QmsCoordRefIsActive) answer 1 or 0 and never a code.
 *
 *    System units. Every coordinate in a shape is an int32 in system units:
 *        system = round((plane - false origin) x units)
 *    rounded half away from zero in double arithmetic; units lie in 1 .. 2147483647 (else
 *    QM_E_UNITS). x and y in system units lie in 0 .. 2147483647 (else QM_E_RANGE); z and
 *    measures in -2147483647 .. 2147483647. Back to the plane: plane = system / units + origin.
 *    The round value of a dimension is 1 / units (the plane size of one system unit), its half
 *    system unit half of that (QmsCalcCRound, QmsCalcHalfSU). Relations, validity, area and length
 *    are computed by GEOS on the system-unit coordinates (an int32 converts to double exactly);
 *    area and length are scaled back to plane units by the xy units.
 *
 *    The entity word (FEATURE_STRUCT.entity, 16 bits). Low byte the kind: 0 nil, 1 point, 2 line,
 *    4 simple line (a line that does not cross itself), 8 area. 0x100 multipart (257, 258, 260,
 *    264). 0x800 marks a shape not yet verified: the unchecked builders set it, the server
 *    verifies such shapes (QmsShapeVerify) and clears it. Every kind test masks the word:
 *    QM_ENTITY_KIND(entity).
 *
 *    Parts and rings inside the one point array. The compressed feature and both wire forms carry
 *    only the point count, so the delimiters are in the points themselves:
 *    - point kinds: every point is a part (a single point has one);
 *    - line kinds: a part ends where a point repeats the point before it: the repeated point is the
 *      part separator and the next point starts the next part. Inside a part no two consecutive
 *      points are equal (the builders drop such repeats after conversion to system units).
 *    - area kinds: rings are closed: a ring ends at the first point (after its third) equal to its
 *      start point. A counterclockwise ring (positive signed area) is an outer shell and starts a
 *      new part; the clockwise rings after it are its holes. The builders orient the rings so.
 *    QmShapeGetAllPoints and QmShapeGetPoints give the points without separators, with the offset
 *    of each part's and each ring's (subpart's) first point; parts and subparts are counted
 *    from 1, and part 0 in the readers means the whole shape.
 *    Rotation when reading points: QM_ROTATION_DEFAULT as stored (shells counterclockwise),
 *    QM_ROTATION_LEFT_HAND shells counterclockwise and holes clockwise (the interior on the left),
 *    QM_ROTATION_RIGHT_HAND the reverse.
 *
 *    The activity words. FEATURE_STRUCT.active and COORDREF.active are 0 for a record that is not
 *    live and QM_ACTIVE for a live one; a read-only shape has QM_READONLY_BIT set as well. They
 *    never travel: every receiver keeps its own. Changes to a read-only shape give
 *    QM_E_READ_ONLY (-2036), and QmShapeFree leaves it alone.
 *
 *    Ownership. A shape owns its points, z and measure arrays (allocated by the library, room for
 *    `allocated` points each) and its coordinate reference (`coordref`, created with the shape).
 *    `data` (the compressed feature, malloc'd by the system's compressed-feature code) is freed by
 *    QmShapeFree with free(); `anno` and `cad` belong to the system: their owner frees them before
 *    QmShapeFree. A coordinate reference owns its coordinate system (`coordsys`, a projection
 *    library object) and its description text (`description`, malloc'd, freed by QmCoordRefFree
 *    with free(); a caller that frees the text itself sets the field to NULL first).
 *
 *    Spatial relations, the search methods SM_... (filter shape F, feature shape S). DE-9IM
 *    entries below are (F, S) pairs as GEOS's relate of F with S gives them:
 *      SM_ENVP 0, SM_ENVP_BY_GRID 1  the envelopes overlap (touching envelopes overlap).
 *      SM_CP 2           common point: F and S share at least one point (intersects).
 *      SM_LCROSS 3       line cross: F crosses S (the OGC crosses: interiors meet in a lower
 *                        dimension, each leaving the other; for two lines they cross at points).
 *      SM_COMMON 4       common segment: the linework of F and S (a line itself, an area's
 *                        boundary) shares a piece of dimension 1.
 *      SM_CP_OR_LCROSS 5 common point or line cross: SM_CP or SM_LCROSS (equals SM_CP).
 *      SM_ET_OR_AI 6     edge touch or area intersect: the boundaries touch or the interiors
 *                        intersect, which is any common point (equals SM_CP).
 *      SM_AI 7           area intersect: the interiors of F and S intersect (II not empty).
 *      SM_AI_NO_ET 8     area intersect without edge touch: the interiors intersect and the
 *                        boundaries have no point in common (II not empty, BB empty).
 *      SM_PC 9           the feature contains the filter: contains(S, F).
 *      SM_SC 10          the filter contains the feature: contains(F, S).
 *      SM_PC_NO_ET 11    the feature contains the filter without touching the feature's
 *                        boundary: containsProperly(S, F).
 *      SM_SC_NO_ET 12    the filter contains the feature without touching the filter's boundary:
 *                        containsProperly(F, S).
 *      SM_PIP 13         point in polygon: one shape is a point kind and the other an area that
 *                        contains it (the filter point in the feature area, or the feature point
 *                        in the filter area); false for every other pair of kinds.
 *      SM_IDENTICAL 15   F and S are the same point set (topological equality).
 *      SM_CBM 16         pattern: QmsSrchComp computes the matrix (and holds), QmEvaluateRelation
 *                        then tests the compiled 9-character pattern against it.
 *    Relation masks: a mask computed from a matrix is QM_MASK_COMPUTED (bit 20) plus, for entry
 *    (i, j) at bit 2 x (3i + j), the dimension + 1 (0 empty, 1 point, 2 line, 3 area). It is never
 *    0 (undecided) and never QM_MASK_ENVELOPE (36992, a relation proven by envelopes alone).
 *
 *    Byte images of the records (32-bit layouts, offset/size): the field comments give them; the
 *    system's channel and storage code writes them field by field.
 */
#ifndef QMGEOM_H
#define QMGEOM_H

#include <stddef.h>
#include <stdint.h>

#include "zyl_export.h"

ZYL_BEGIN_DECLS

/* ---- Geometry codes (each becomes a result code through the system's mapping table) ---- */
#define QM_SUCCESS 0
#define QM_E_SHAPE_HANDLE -2001        /* null or not live shape */
#define QM_E_NULL_POINTER -2002        /* a required pointer argument is null */
#define QM_E_INVALID_VALUE -2003       /* a value argument is out of its domain (NaN, count < 0) */
#define QM_E_INVALID_SHAPE -2004       /* the record is inconsistent (points missing, count < 0) */
#define QM_E_PART_NUMBER -2005         /* the part number does not exist */
#define QM_E_ENTITY_TYPE -2006         /* invalid entity type */
#define QM_E_INCOMPATIBLE_TYPES -2007  /* the shapes are of incompatible types */
#define QM_E_INTEGRITY -2008           /* shape integrity error */
#define QM_E_SEARCH_METHOD -2009       /* invalid search method */
#define QM_E_END_POINT -2010           /* invalid end point */
#define QM_E_RADIUS -2011              /* invalid radius */
#define QM_E_TOO_MANY_POINTS -2012     /* shape has too many points */
#define QM_E_ALL_SLIVERS -2013         /* overlay results are all slivers */
#define QM_E_NO_SUCH_POINT -2014       /* the point does not exist in the shape */
#define QM_E_CORRIDOR_RANGE -2015      /* a corridor would exceed the coordinate range */
#define QM_E_UNITS -2016               /* system units below 1 or above 2147483647 */
#define QM_E_NO_PATH -2017             /* coordinate path not found in the shape */
#define QM_E_NOMEM -2018               /* out of memory */
#define QM_E_PART_OFFSET -2019         /* invalid part offset */
#define QM_E_COORDREF_MISMATCH -2020   /* the coordinate references are incompatible */
#define QM_E_RANGE -2021               /* a coordinate exceeds the valid range */
#define QM_E_ENVELOPE -2022            /* invalid envelope (NaN or inside-out) */
#define QM_E_COORDREF_HANDLE -2023     /* null or not live coordinate reference */
#define QM_E_COORDSYS_ID -2024         /* invalid coordinate-system id */
#define QM_E_COORDSYS_DESC -2025       /* invalid coordinate-system description (or > 1024 chars) */
#define QM_E_PROJECTION -2026          /* projecting the points failed */
#define QM_E_RINGS_OVERLAP -2027       /* two holes (or two shells of a part) overlap */
#define QM_E_TOO_FEW_POINTS -2028      /* fewer points than the kind needs */
#define QM_E_SEPARATOR -2029           /* part separator in the wrong position */
#define QM_E_NOT_CLOSED -2030          /* a ring does not close */
#define QM_E_HOLE_OUTSIDE -2031        /* a shell does not enclose all its holes */
#define QM_E_NO_AREA -2032             /* a ring has no area */
#define QM_E_SPIKE -2033               /* a ring runs back along itself (a zero-width spike) */
#define QM_E_PARTS_OVERLAP -2034       /* parts of a multipart area overlap */
#define QM_E_SELF_INTERSECT -2035      /* a ring or simple line intersects itself */
#define QM_E_READ_ONLY -2036           /* change of a read-only shape */
#define QM_E_MEASURE_COUNT -2037       /* measures: zero or one per point */
#define QM_E_PART_COUNT -2038          /* number of parts wrong for the kind */
#define QM_E_BUFFER_SIZE -2039         /* the caller's buffer is too small */
#define QM_E_BYTE_ORDER -2040          /* invalid byte order of a binary shape */
#define QM_E_GEOMETRY_TYPE -2041       /* not a valid geometry type */
#define QM_E_TEXT_LENGTH -2042         /* text exceeds the given length */
#define QM_E_NO_SQL_TYPE -2043         /* nil shape as text needs a type */
#define QM_E_SQL_TYPE -2044            /* text type not as expected */
#define QM_E_PARENTHESES -2045         /* parentheses mismatch in shape text */
#define QM_E_TEXT_SYNTAX -2046         /* syntax error in shape text */
#define QM_E_TEXT_PARTS -2047          /* more parts than the text type allows */
#define QM_E_NIL_BINARY -2048          /* nil shape in a binary form */
#define QM_E_PATTERN -2049             /* relation pattern syntax error */
#define QM_E_NOT_IMPLEMENTED -2999     /* operation not available */
#define QM_RELATION_FALSE -1           /* QmsSrchComp: the relation does not hold */

/* ---- Entity word ---- */
#define QM_ENTITY_NIL 0
#define QM_ENTITY_POINT 1
#define QM_ENTITY_LINE 2
#define QM_ENTITY_SIMPLE_LINE 4
#define QM_ENTITY_AREA 8
#define QM_ENTITY_MULTIPART 0x100
#define QM_ENTITY_UNVERIFIED 0x800
#define QM_ENTITY_KIND(e) ((int32_t)(e) & 0xFF)
#define QM_ENTITY_IS_MULTIPART(e) (((int32_t)(e) & QM_ENTITY_MULTIPART) != 0)

/* ---- Activity words, derived-value flags, rotations ---- */
#define QM_ACTIVE 0x514D0001         /* live record */
#define QM_READONLY_BIT 0x00000002   /* with QM_ACTIVE: a read-only shape */
#define QM_FLAG_AREA 0x1             /* FEATURE_STRUCT.calc_flags: area is current */
#define QM_FLAG_LENGTH 0x2           /* length is current */
#define QM_FLAG_EXTENT 0x4           /* envelope and z / measure ranges are current */
#define QM_ROTATION_DEFAULT 0
#define QM_ROTATION_LEFT_HAND 1
#define QM_ROTATION_RIGHT_HAND 2

/* ---- Limits ---- */
#define QM_MAX_SYSTEM 2147483647     /* largest system-unit value */
#define QM_MAX_UNITS 2147483647.0    /* largest units value */
#define QM_DESCRIPTION_MAX 1024      /* characters of a coordinate-system description */
#define QM_ENVSECT_HOLDS 4096        /* QmsEnvSect: the relation holds for certain */
#define QM_ENVSECT_UNDECIDED 1       /* QmsEnvSect: only the exact test can tell */
#define QM_MASK_ENVELOPE 36992       /* mask of a relation proven by envelopes */
#define QM_MASK_COMPUTED 0x100000    /* bit set in every mask computed from a matrix */

/* ---- Search methods ---- */
#ifndef SM_ENVP
#define SM_ENVP 0
#define SM_ENVP_BY_GRID 1
#define SM_CP 2
#define SM_LCROSS 3
#define SM_COMMON 4
#define SM_CP_OR_LCROSS 5
#define SM_ET_OR_AI 6
#define SM_AI 7
#define SM_AI_NO_ET 8
#define SM_PC 9
#define SM_SC 10
#define SM_PC_NO_ET 11
#define SM_SC_NO_ET 12
#define SM_PIP 13
#define SM_IDENTICAL 15
#define SM_CBM 16
#endif

/* ---- Small records shared with the rest of the system ---- */
#ifndef QM_SMALL_RECORDS_DEFINED
#define QM_SMALL_RECORDS_DEFINED
/* Integer envelope in system units (16 bytes). */
typedef struct ENVELOPE {
    int32_t minx, miny, maxx, maxy;
} ENVELOPE;
/* A point in system units (8 bytes). */
typedef struct POINT {
    int32_t x, y;
} POINT;
/* Envelope in coordinate units (32 bytes). */
typedef struct VX_ENVELOPE {
    double minx, miny, maxx, maxy;
} VX_ENVELOPE;
/* A point in coordinate units (16 bytes). */
typedef struct VX_POINT {
    double x, y;
} VX_POINT;
/* A point in coordinate units with its z value and measure (32 bytes). */
typedef struct VX_ZYLPOINT {
    double x, y, z, m;
} VX_ZYLPOINT;
/* The relation of two shapes: entity types, mask and the 3 x 3 intersection matrix
 * (interior, boundary, exterior of the primary by those of the secondary; -1 empty, 0, 1, 2). */
typedef struct VX_CBM_INFO {
    int32_t primary_entity_type;
    int32_t secondary_entity_type;
    int32_t mask;
    int32_t sectdims[3][3];
} VX_CBM_INFO;
#endif

struct kv_object;      /* projection-library object (proj/kvproj.h) */
struct ANNO_STRUCT;    /* the annotation record VX_ANNO points at (completed by common/anno.h) */
struct CAD_STRUCT;     /* the CAD record VX_CAD points at (completed by the client) */

/* The coordinate reference record (128 bytes in the 32-bit image). */
typedef struct COORDREF {
    int32_t active;              /*   0  4  activity word: 0 not live, QM_ACTIVE; kept by receivers */
    int32_t coordsys_id;         /*   4  4  id of the coordinate system (0 none); travels as is */
    double falsex;               /*   8  8  false x origin */
    double falsey;               /*  16  8  false y origin */
    double xyunits;              /*  24  8  system units per coordinate unit, x and y */
    double xycround;             /*  32  8  xy round value (1 / xyunits) */
    double xyhalfsu;             /*  40  8  xy half system unit */
    double falsez;               /*  48  8  false z origin */
    double zunits;               /*  56  8  z units */
    double zcround;              /*  64  8  z round value */
    double zhalfsu;              /*  72  8  z half system unit */
    double falsem;               /*  80  8  false measure origin */
    double munits;               /*  88  8  measure units */
    double mcround;              /*  96  8  measure round value */
    double mhalfsu;              /* 104  8  measure half system unit */
    struct kv_object* coordsys;  /* 112  4  owned coordinate system or NULL; kept by receivers */
    char* description;           /* 116  4  transmission text (<= 1024 chars) or NULL; malloc'd */
    int32_t srid;                /* 120  4  spatial reference id */
    int32_t pad;                 /* 124  4  */
} COORDREF;

/* The shape record (112 bytes in the 32-bit image; FEATURE_STRUCT of the database layer, the
 * record behind VX_SHAPE). */
typedef struct FEATURE_STRUCT {
    int32_t active;              /*   0  4  activity word (never travels) */
    int32_t calc_flags;          /*   4  4  QM_FLAG_...: derived values current; travels as is */
    int32_t fid;                 /*   8  4  feature id */
    int32_t numofpts;            /*  12  4  number of points, separators included */
    int16_t entity;              /*  16  2  entity word */
    int16_t pad1;                /*  18  2  */
    ENVELOPE envelope;           /*  20 16  eminx, eminy, emaxx, emaxy */
    int32_t eminz;               /*  36  4  */
    int32_t emaxz;               /*  40  4  */
    int32_t min_measure;         /*  44  4  */
    int32_t max_measure;         /*  48  4  */
    int32_t pad2;                /*  52  4  */
    double area;                 /*  56  8  area in coordinate units (not transmitted) */
    double len;                  /*  64  8  length or perimeter in coordinate units */
    POINT* points;               /*  72  4  x, y pairs in system units */
    int32_t* z;                  /*  76  4  z values or NULL */
    int32_t* measures;           /*  80  4  measures or NULL */
    int32_t allocated;           /*  84  4  room of the three arrays, in points */
    int16_t spare;               /*  88  2  kept zero by the library */
    int16_t pad3;                /*  90  2  */
    COORDREF* coordref;          /*  92  4  the shape's own coordinate reference */
    int32_t data_capacity;       /*  96  4  bytes allocated for data */
    unsigned char* data;         /* 100  4  COMPRESSED_FEATURE bytes (system-owned, malloc'd) */
    struct ANNO_STRUCT* anno;    /* 104  4  annotation record or NULL (system-owned) */
    struct CAD_STRUCT* cad;      /* 108  4  CAD record or NULL (system-owned) */
} FEATURE_STRUCT;

/* A search specification: one per spatial filter of a query (48 bytes in the 32-bit image). The
 * system zero-fills it and puts the filter shape into `shape`; the library keeps the prepared
 * filter in `cache` for the whole query; QmsSearchSpecFree releases it. */
typedef struct QM_SEARCH_SPEC {
    FEATURE_STRUCT* shape;       /*  0  filter shape (borrowed for the query) */
    void* cache;                 /*  4  library cache (prepared geometry), freed by QmsSearchSpecFree */
    int32_t spare[10];           /*  8  zero */
} QM_SEARCH_SPEC;

/* Coordinate truncation switch: when non-zero, QmsEnvelopeToSystem and QmsSimplePointsToSystem
 * clamp x and y that fall outside 0 .. 2147483647 to that range instead of failing. */
QMGEOM81_API extern int32_t QmGlobalCoordinateTruncationFlag;

/* ======================= Shapes: life cycle ======================= */

/* A new live nil shape with a copy of `coordref` (a default reference when NULL).
 * *shape receives it; the caller frees it with QmShapeFree. -2002, -2023 (coordref not live), -2018. */
QMGEOM81_API int32_t QmShapeCreate(const COORDREF* coordref, FEATURE_STRUCT** shape);

/* Sets up the record in place as a live nil shape with a copy of `coordref` (default when NULL).
 * A live record keeps its point array and its coordinate-reference object (reused; its z and
 * measure arrays are freed); any other record is taken as fresh: its library fields are
 * overwritten. fid becomes 0; data, anno and cad are left as they are.
 * -2002, -2023, -2036, -2018. */
QMGEOM81_API int32_t QmsShapeInit(const COORDREF* coordref, FEATURE_STRUCT* shape);

/* Frees a live, writable shape made by QmShapeCreate: arrays, coordinate reference, data, the
 * record. NULL, not live or read-only: nothing happens (-2001, -2036; 0 on success). */
QMGEOM81_API int32_t QmShapeFree(FEATURE_STRUCT* shape);

/* Frees `count` shapes and the pointer array a library operation returned. */
QMGEOM81_API void QmShapeFreeArray(int32_t count, FEATURE_STRUCT** shapes);

/* Copies source into the existing target: geometry, arrays, derived values, fid and the
 * coordinate reference's values (into the target's own object). -2001, -2036, -2018. */
QMGEOM81_API int32_t QmShapeDuplicate(const FEATURE_STRUCT* source, FEATURE_STRUCT* target);

/* Copies source into target, which need not be live: the target's arrays are reused when they
 * are large enough (else grown), its coordinate-reference object (if any) receives the source's
 * values; data, anno, cad of the target stay. The target becomes live. -2001, -2002, -2036, -2018. */
QMGEOM81_API int32_t QmsShapeMemcpy(FEATURE_STRUCT* target, const FEATURE_STRUCT* source);

/* Makes room for `count` points: arrays grown (contents kept) to at least count; a z array is
 * added when `with_z`, a measure array when `with_m` (zero-filled; new measures -1 are the
 * system's business). Existing z or measure arrays are kept. numofpts is not changed.
 * QmsShapeAllocate works on any record the system fills; QmShapeAllocate needs a live shape.
 * -2001, -2003 (count < 0), -2012 (count > 2^27), -2036, -2018. */
QMGEOM81_API int32_t QmShapeAllocate(FEATURE_STRUCT* shape, int32_t count, int32_t with_z, int32_t with_m);
QMGEOM81_API int32_t QmsShapeAllocate(FEATURE_STRUCT* shape, int32_t count, int32_t with_z, int32_t with_m);

/* Empties the shape (nil, no points, zero envelope and measures; arrays kept). -2001, -2036. */
QMGEOM81_API int32_t QmShapeMakeNil(FEATURE_STRUCT* shape);
/* 1 when the shape is nil (kind 0 or no points), else 0 (also for NULL). */
QMGEOM81_API int32_t QmShapeIsNil(const FEATURE_STRUCT* shape);

/* 1 when the record is live, else 0. */
QMGEOM81_API int32_t QmsShapeIsActive(const FEATURE_STRUCT* shape);
/* Marks a record the system filled as live (read-only cleared). -2002. */
QMGEOM81_API int32_t QmsShapeSetActive(FEATURE_STRUCT* shape);
/* Sets (non-zero) or clears the read-only mark of a live shape. -2001. */
QMGEOM81_API int32_t QmShapeSetReadOnly(FEATURE_STRUCT* shape, int32_t read_only);
/* 1 when the shape is live and read-only, else 0. */
QMGEOM81_API int32_t QmShapeIsReadOnly(const FEATURE_STRUCT* shape);

/* Copies the shape's coordinate reference into the caller's live object. -2001, -2023, -2018. */
QMGEOM81_API int32_t QmShapeGetCoordRef(const FEATURE_STRUCT* shape, COORDREF* coordref);
/* Copies `coordref` into the shape's own (points are left as they are). -2001, -2023, -2036, -2018. */
QMGEOM81_API int32_t QmShapeSetCoordRef(FEATURE_STRUCT* shape, const COORDREF* coordref);
/* Projects `source` into `coordref`: the points go from the source reference's coordinate system
 * (through `geogtran` when not NULL) into that of `coordref` and into its system units; the result
 * goes to `target` (which may be `source`). Neither reference with a coordinate system: only the
 * units change; just one with a system: -2020. -2001, -2023, -2026, -2021, -2036, -2018. */
QMGEOM81_API int32_t QmShapeChangeCoordRef(const FEATURE_STRUCT* source, const COORDREF* coordref,
                                           struct kv_object* geogtran, FEATURE_STRUCT* target);

/* ======================= Shapes: building ======================= */

/* Builders from points in coordinate units (converted with the shape's coordinate reference):
 * `num_parts` parts starting at `part_offsets` (NULL: one part), `z` and `measures` one per point
 * or NULL. The result is checked (QmsShapeVerify) and replaces the shape's geometry; on failure
 * the shape is unchanged. Repeated consecutive points are dropped; area rings are closed and
 * oriented as the header's NOTES say. Codes: -2001, -2002, -2003, -2019, -2021, -2036, -2018 and
 * the verification codes. */
QMGEOM81_API int32_t QmShapeGeneratePoint(int32_t num_pts, const VX_POINT* points, const double* z,
                                          const double* measures, FEATURE_STRUCT* shape);
/* A line shape (parts may cross themselves) from the points, as the builders above. */
QMGEOM81_API int32_t QmShapeGenerateLine(int32_t num_pts, int32_t num_parts, const int32_t* part_offsets,
                                         const VX_POINT* points, const double* z, const double* measures,
                                         FEATURE_STRUCT* shape);
/* A simple line shape (no part crosses itself, -2035) from the points, as the builders above. */
QMGEOM81_API int32_t QmShapeGenerateSimpleLine(int32_t num_pts, int32_t num_parts,
                                               const int32_t* part_offsets, const VX_POINT* points,
                                               const double* z, const double* measures,
                                               FEATURE_STRUCT* shape);
/* Each part is one outer ring followed by its holes, each ring closed or not (it is closed). */
QMGEOM81_API int32_t QmShapeGeneratePolygon(int32_t num_pts, int32_t num_parts, const int32_t* part_offsets,
                                            const VX_POINT* points, const double* z, const double* measures,
                                            FEATURE_STRUCT* shape);
/* An area shape of one rectangle. -2022 for an inside-out or empty rectangle. */
QMGEOM81_API int32_t QmShapeGenerateRectangle(double minx, double miny, double maxx, double maxy,
                                              FEATURE_STRUCT* shape);
/* The same builders without the check: the shape keeps QM_ENTITY_UNVERIFIED in its entity word.
 * `kind` of QmSubGenerateLinearShape is 2 (line) or 4 (simple line). */
QMGEOM81_API int32_t QmSubShapeGeneratePoint(int32_t num_pts, const VX_POINT* points, const double* z,
                                             const double* measures, FEATURE_STRUCT* shape);
QMGEOM81_API int32_t QmSubGenerateLinearShape(int32_t kind, int32_t num_pts, int32_t num_parts,
                                              const int32_t* part_offsets, const VX_POINT* points,
                                              const double* z, const double* measures,
                                              FEATURE_STRUCT* shape);
/* An area shape from the rings of the points, as QmShapeGeneratePolygon without the check. */
QMGEOM81_API int32_t QmSubShapeGeneratePolygon(int32_t num_pts, int32_t num_parts,
                                               const int32_t* part_offsets, const VX_POINT* points,
                                               const double* z, const double* measures,
                                               FEATURE_STRUCT* shape);

/* ======================= Shapes: readers ======================= */

/* 1 when the live shape has z values (measures), else 0. */
QMGEOM81_API int32_t QmShapeIs3D(const FEATURE_STRUCT* shape);
/* 1 when the live shape has measures, else 0. */
QMGEOM81_API int32_t QmShapeIsMeasured(const FEATURE_STRUCT* shape);
/* The entity type without the verification mark. -2001, -2002. */
QMGEOM81_API int32_t QmShapeGetType(const FEATURE_STRUCT* shape, int32_t* shape_type);
/* Number of parts and of subparts (rings of areas; else one per part). -2001, -2002, -2004. */
QMGEOM81_API int32_t QmShapeGetNumParts(const FEATURE_STRUCT* shape, int32_t* num_parts, int32_t* num_subparts);
/* The number of subparts (rings of an area; one per part otherwise) of part part_num (0: all
   parts) into *num_subparts. */
QMGEOM81_API int32_t QmShapeGetNumSubparts(const FEATURE_STRUCT* shape, int32_t part_num, int32_t* num_subparts);
/* Points of part `part_num` (0 all), subpart `subpart_num` (0 all of the part), separators not
 * counted. -2001, -2002, -2004, -2005. */
QMGEOM81_API int32_t QmShapeGetNumPoints(const FEATURE_STRUCT* shape, int32_t part_num, int32_t subpart_num,
                                         int32_t* num_pts);
/* All points in coordinate units, without separators, with the first-point offset of each part
 * and of each subpart. Every output but `points` may be NULL. Arrays must hold what
 * QmShapeGetNumParts and QmShapeGetNumPoints give. -2001, -2002, -2004. */
QMGEOM81_API int32_t QmShapeGetAllPoints(const FEATURE_STRUCT* shape, int32_t rotation, int32_t* part_offsets,
                                         int32_t* subpart_offsets, VX_POINT* points, double* z,
                                         double* measures);
/* The points of one part (1 ..), as QmShapeGetAllPoints. -2005. */
QMGEOM81_API int32_t QmShapeGetPoints(const FEATURE_STRUCT* shape, int32_t part_num, int32_t rotation,
                                      int32_t* subpart_offsets, VX_POINT* points, double* z, double* measures);
/* Envelope, z range, measure range, length (perimeter for areas), area of part `part_num`
 * (0: the whole shape), in coordinate units. -2001, -2002, -2004, -2005; z / measure ranges of a
 * shape without them: -2003. */
QMGEOM81_API int32_t QmShapeGetExtent(const FEATURE_STRUCT* shape, int32_t part_num, VX_ENVELOPE* extent);
/* The lowest and highest z of part part_num (0: whole shape) into *zmin and *zmax; -2003 without z
   values. */
QMGEOM81_API int32_t QmShapeGetZRange(const FEATURE_STRUCT* shape, int32_t part_num, double* zmin, double* zmax);
/* The lowest and highest measure of part part_num (0: whole shape) into *mmin and *mmax; -2003
   without measures. */
QMGEOM81_API int32_t QmShapeGetMRange(const FEATURE_STRUCT* shape, int32_t part_num, double* mmin, double* mmax);
/* The length of part part_num (0: whole shape; the perimeter of an area) into *length, in
   coordinate units. */
QMGEOM81_API int32_t QmShapeGetLength(const FEATURE_STRUCT* shape, int32_t part_num, double* length);
/* The area of part part_num (0: whole shape; 0 for points and lines) into *area, in coordinate
   units. */
QMGEOM81_API int32_t QmShapeGetArea(const FEATURE_STRUCT* shape, int32_t part_num, double* area);

/* ======================= Shapes: measures into the record ======================= */

/* Area (areas; 0 for other kinds) into shape->area, length (perimeter for areas) into shape->len,
 * envelope with z and measure ranges into the record. They work on any record with points
 * (live or filled by the system). -2002, -2004, -2006. */
QMGEOM81_API int32_t QmsShapeArea(FEATURE_STRUCT* shape);
/* The length (perimeter for areas) into shape->len. */
QMGEOM81_API int32_t QmsShapeLength(FEATURE_STRUCT* shape);
/* The envelope, z range and measure range of the points into the record. */
QMGEOM81_API int32_t QmsNvelop(FEATURE_STRUCT* shape);
/* Marks the derived values current (non-zero) or stale (0). -2002. */
QMGEOM81_API int32_t QmsShapeSetAreaFlag(FEATURE_STRUCT* shape, int32_t flag);
/* Marks the length current (non-zero) or stale (0). */
QMGEOM81_API int32_t QmsShapeSetLengthFlag(FEATURE_STRUCT* shape, int32_t flag);
/* Marks the envelope and ranges current (non-zero) or stale (0). */
QMGEOM81_API int32_t QmsShapeSetExtentFlag(FEATURE_STRUCT* shape, int32_t flag);
/* Marks area, length and envelope together current (non-zero) or stale (0). */
QMGEOM81_API int32_t QmsShapeSetCalcFlags(FEATURE_STRUCT* shape, int32_t flag);
/* 1 when the envelope is current, else 0. */
QMGEOM81_API int32_t QmsShapeIsExtentFlagSet(const FEATURE_STRUCT* shape);

/* ======================= Verification ======================= */

/* Checks the shape against the rules of its kind: 0 valid, else the first failure:
 * -2002, -2004 (inconsistent record), -2006 (entity word), -2021 (x or y outside the range),
 * -2028 (too few points: a part of a line < 2, a ring < 4 with its closure, no point),
 * -2038 (several parts in a single-part kind), -2029 (separator at the start, the end, or twice),
 * -2030 (a ring does not close), -2032 (a ring without area), -2033 (a ring turns back on
 * itself), -2035 (a ring or simple line intersects itself), -2031 (a hole not inside its shell),
 * -2027 (two holes of a part overlap), -2034 (two parts of an area overlap). */
QMGEOM81_API int32_t QmsShapeVerify(const FEATURE_STRUCT* shape);

/* ======================= Relations ======================= */

/* The envelope test of a search method: 0 the relation cannot hold, QM_ENVSECT_HOLDS (4096) it
 * holds for certain, QM_ENVSECT_UNDECIDED otherwise; -2002, -2001 (filter not live), -2009. */
QMGEOM81_API int32_t QmsEnvSect(QM_SEARCH_SPEC* spec, const ENVELOPE* feature_envelope, int32_t method);

/* The exact test of `method` between the search specification's filter shape and `shape`: 0 when it
 * holds, QM_RELATION_FALSE (-1) when it does not; -2001, -2002, -2004, -2009, -2018. With
 * `want_mask`, *mask receives the relation mask (NOTES). For SM_CBM the matrix is always computed
 * and the result is 0. `matrix` is the caller's scratch (may be NULL): it receives the matrix and
 * the two entity types whenever the matrix was computed (with `want_mask`, for SM_CBM, and when a
 * method could not be decided otherwise) and is left alone otherwise, so a scratch alone never
 * costs the full relation. The first call prepares the filter (GEOS prepared geometry and edge
 * index) into spec->cache; later calls reuse it. */
QMGEOM81_API int32_t QmsSrchComp(QM_SEARCH_SPEC* spec, const FEATURE_STRUCT* shape, int32_t method,
                                 int32_t* mask, VX_CBM_INFO* matrix, int32_t want_mask);

/* Releases the search specification's cache (NULL and an empty cache are fine). */
QMGEOM81_API void QmsSearchSpecFree(QM_SEARCH_SPEC* spec);

/* Compiles a 9-character pattern over T F * 0 1 2 (one character per matrix entry, row by row).
 * *compiled receives a malloc'd form that the caller frees with free(). -2002, -2049, -2018. */
QMGEOM81_API int32_t QmCompareCompile(const char* pattern, char** compiled);

/* Tests a compiled pattern against a relation: `matrix` when not NULL, else the matrix encoded in
 * `mask`. 1 true, 0 false; -2002 (nothing to test), -2049 (not a compiled pattern or mask). The
 * entity types are those of the two shapes (they take no part in the test). */
QMGEOM81_API int32_t QmEvaluateRelation(int32_t primary_type, int32_t secondary_type, int32_t mask,
                                        const VX_CBM_INFO* matrix, const char* compiled);

/* The matrix of primary against secondary into sectdims, the mask into *mask. -2001, -2002, -2018. */
QMGEOM81_API int32_t QmShapeFindRelation(const FEATURE_STRUCT* primary, const FEATURE_STRUCT* secondary,
                                         int32_t sectdims[3][3], int32_t* mask);

/* Predicates of primary against secondary: 1 or 0 (0 also for NULL or not live shapes). */
QMGEOM81_API int32_t QmShapeIsContaining(const FEATURE_STRUCT* primary, const FEATURE_STRUCT* secondary);
/* 1 when primary crosses secondary (their interiors meet in a lower dimension than the larger of
   the two), else 0. */
QMGEOM81_API int32_t QmShapeIsCrossing(const FEATURE_STRUCT* primary, const FEATURE_STRUCT* secondary);
/* 1 when primary and secondary have no point in common, else 0. */
QMGEOM81_API int32_t QmShapeIsDisjoint(const FEATURE_STRUCT* primary, const FEATURE_STRUCT* secondary);
/* 1 when primary and secondary cover the same points, else 0. */
QMGEOM81_API int32_t QmShapeIsEqual(const FEATURE_STRUCT* primary, const FEATURE_STRUCT* secondary);
/* 1 when primary and secondary, of one dimension, share part of their interiors and neither holds
   the other, else 0. */
QMGEOM81_API int32_t QmShapeIsOverlapping(const FEATURE_STRUCT* primary, const FEATURE_STRUCT* secondary);
/* 1 when primary and secondary meet only on their boundaries, else 0. */
QMGEOM81_API int32_t QmShapeIsTouching(const FEATURE_STRUCT* primary, const FEATURE_STRUCT* secondary);
/* 1 when primary lies inside secondary, else 0. */
QMGEOM81_API int32_t QmShapeIsWithin(const FEATURE_STRUCT* primary, const FEATURE_STRUCT* secondary);

/* ======================= Shapes: predicates by kind ======================= */

/* 1 when the live shape is of that kind (line: kind 2 only; simple line: kind 4; polygon: kind
 * 8), or multipart (QM_ENTITY_MULTIPART), else 0 (also for NULL). */
QMGEOM81_API int32_t QmShapeIsPoint(const FEATURE_STRUCT* shape);
/* 1 when the live shape is a line (kind 2), else 0. */
QMGEOM81_API int32_t QmShapeIsLine(const FEATURE_STRUCT* shape);
/* 1 when the live shape is a simple line (kind 4), else 0. */
QMGEOM81_API int32_t QmShapeIsSimpleLine(const FEATURE_STRUCT* shape);
/* 1 when the live shape is an area (kind 8), else 0. */
QMGEOM81_API int32_t QmShapeIsPolygon(const FEATURE_STRUCT* shape);
/* 1 when the live shape has the multipart mark, else 0. */
QMGEOM81_API int32_t QmShapeIsMultipart(const FEATURE_STRUCT* shape);

/* ======================= Shapes: edits in place ======================= */

/* Every edit reads its points in coordinate units (converted with the shape's reference; z and m
 * are used when the shape has z values or measures), finds vertices by their x and y in system
 * units, and verifies the result as the builders do; on any failure the shape is unchanged.
 * Common codes: -2001, -2036 (read-only), -2002, -2003, -2021, -2018 and the verification codes.
 * A path is the run of vertices of one line part or ring from `first` to `last`; `mid`, a vertex
 * strictly between them, tells which way round a ring the path goes (on a line it must lie
 * between them; -2017 when it does not, -2014 when a vertex is not in the shape). */

/* Adds a hole (island of exterior) to the area part whose interior holds the ring `points`
 * (closed here when open). -2006 not an area, -2028 fewer than 3 points, -2031 in no part,
 * -2027 it overlaps a hole. */
QMGEOM81_API int32_t QmShapeAddIsland(FEATURE_STRUCT* shape, const VX_ZYLPOINT* points, int32_t num_pts);
/* Removes the hole that holds `point` (inside it or on its ring). -2006, -2014 (no such hole). */
QMGEOM81_API int32_t QmShapeDeleteIsland(FEATURE_STRUCT* shape, VX_POINT point);
/* The vertices strictly between first and last on the path are replaced by `points`. */
QMGEOM81_API int32_t QmShapeChangePath(FEATURE_STRUCT* shape, VX_ZYLPOINT first, VX_ZYLPOINT mid, VX_ZYLPOINT last,
                                       const VX_ZYLPOINT* points, int32_t num_pts);
/* The vertices strictly between first and last on the path are removed. */
QMGEOM81_API int32_t QmShapeDeletePath(FEATURE_STRUCT* shape, VX_ZYLPOINT first, VX_ZYLPOINT mid, VX_ZYLPOINT last);
/* The path is replaced by a circular arc from first to last of `radius` (coordinate units), on the
 * side of the chord where `mid` lies, the shorter of the two arcs, in `arc_segs` segments.
 * -2011 radius not above half the chord, -2003 arc_segs below 1 or above 10000. */
QMGEOM81_API int32_t QmShapeReplacePathWithArc(FEATURE_STRUCT* shape, VX_ZYLPOINT first, VX_ZYLPOINT mid,
                                               VX_ZYLPOINT last, double radius, int32_t arc_segs);
/* Removes part `part_num` (1 ..); the last part's removal leaves the shape nil. -2005. */
QMGEOM81_API int32_t QmShapeDeletePart(FEATURE_STRUCT* shape, int32_t part_num);
/* Removes the vertex at `point` (every part that has it; a ring's start vertex too, the ring
 * closed again). -2014. */
QMGEOM81_API int32_t QmShapeDeletePoint(FEATURE_STRUCT* shape, VX_ZYLPOINT point);
/* Continues the line part that ends (or starts) at `end_point` with `points`, in order, from that
 * end. -2006 not a line, -2010 no part ends there. */
QMGEOM81_API int32_t QmShapeExtendLine(FEATURE_STRUCT* shape, VX_ZYLPOINT end_point, const VX_ZYLPOINT* points,
                                       int32_t num_pts);
/* Moves every vertex at `from` to `to` (its z and measure to those of `to`). -2014. */
QMGEOM81_API int32_t QmShapeMovePoint(FEATURE_STRUCT* shape, VX_ZYLPOINT from, VX_ZYLPOINT to);
/* Part editing: the parts of `source` are added after the last part of `target`, inserted before
 * part `part_num` (1 .. parts + 1) or put in place of part `part_num`. Both shapes must be of one
 * kind family (points, lines, areas; a nil target takes the source's kind; lines and simple lines
 * give a line unless both are simple) on equal coordinate references. QmShapeAddPart verifies
 * the result when `verify` is non-zero, else leaves it marked unverified. -2007 other kinds,
 * -2020 other references, -2005. */
QMGEOM81_API int32_t QmShapeAddPart(const FEATURE_STRUCT* source, FEATURE_STRUCT* target, int32_t verify);
/* Inserts the parts of source before part part_num (1 .. parts + 1) of target; the result is
   verified. */
QMGEOM81_API int32_t QmShapeInsertPart(const FEATURE_STRUCT* source, int32_t part_num, FEATURE_STRUCT* target);
/* Puts the parts of source in place of part part_num of target; the result is verified. */
QMGEOM81_API int32_t QmShapeReplacePart(const FEATURE_STRUCT* source, int32_t part_num, FEATURE_STRUCT* target);

/* ======================= Shapes: derived and new shapes ======================= */

/* Derived shapes go from `source` into `target` (which may be the source), with the source's
 * coordinate reference; the result is verified; on failure the target is unchanged. Codes: -2001,
 * -2036, -2004, -2018 and the verification codes.
 *    AsLine: an area's rings as closed line parts, a line as a line; -2007 for points.
 *    AsSimpleLine: the same as a simple line (-2035 when it crosses itself).
 *    AsPoint: the distinct vertices as a (multipart) point shape.
 *    AsPolygon: closed line parts (first point = last) become rings, nested ones holes
 *      (even-odd); an area stays itself; -2030 a part that does not close, -2007 points.
 *    GenerateConvexHull: the convex hull (an area; a line or point when the vertices allow no more).
 *    GenerateFromPart: part `part_num` (1 ..) alone; -2005. */
QMGEOM81_API int32_t QmShapeAsLine(const FEATURE_STRUCT* source, FEATURE_STRUCT* target);
/* The source's linework as a simple line into target (AsSimpleLine above). */
QMGEOM81_API int32_t QmShapeAsSimpleLine(const FEATURE_STRUCT* source, FEATURE_STRUCT* target);
/* The source's distinct vertices as a point shape into target (AsPoint above). */
QMGEOM81_API int32_t QmShapeAsPoint(const FEATURE_STRUCT* source, FEATURE_STRUCT* target);
/* The source's closed line parts as an area into target (AsPolygon above). */
QMGEOM81_API int32_t QmShapeAsPolygon(const FEATURE_STRUCT* source, FEATURE_STRUCT* target);
/* The convex hull of the source into target (GenerateConvexHull above). */
QMGEOM81_API int32_t QmShapeGenerateConvexHull(const FEATURE_STRUCT* source, FEATURE_STRUCT* target);
/* Part part_num of the source alone into target (GenerateFromPart above). */
QMGEOM81_API int32_t QmShapeGenerateFromPart(const FEATURE_STRUCT* source, int32_t part_num, FEATURE_STRUCT* target);

/* Build modes of QmShapeBuild. */
#define QM_BUILD_DEFAULT 0        /* as QM_BUILD_ALL_RINGS */
#define QM_BUILD_SIMPLE_LINES 1   /* the noded linework as simple lines */
#define QM_BUILD_ALL_RINGS 2      /* every closed ring bounds an area; nested rings alternate */
#define QM_BUILD_CCW_POLYGONS 3   /* every closed ring is a shell, whatever its direction */
#define QM_BUILD_CCW_RINGS 4      /* counterclockwise rings are shells, clockwise ones inside them holes */
#define QM_BUILD_CW_RINGS 5       /* clockwise rings are shells, counterclockwise ones inside them holes */
/* Builds simple lines or areas from the linework of `source` (line parts and area rings): a line
 * part whose ends lie within `match_mask` system units of each other counts as a closed ring.
 * Areas: rings as the mode says; with `dissolve` overlapping areas are merged, without it they
 * give -2034. Simple lines: the linework noded at its crossings; with `dissolve` the pieces are
 * merged into the longest lines, without it each piece between crossings is a part. Rings a
 * mode takes no part in are dropped; no ring at all gives a nil shape. -2003 unknown mode or
 * match_mask below 0, -2007 points. */
QMGEOM81_API int32_t QmShapeBuild(const FEATURE_STRUCT* source, int32_t mode, int32_t dissolve, int32_t match_mask,
                                  FEATURE_STRUCT* target);
/* The part of `source` inside `window` (coordinate units; it may reach beyond the coordinate
 * range). -2022 an empty, inside-out or NaN window. */
QMGEOM81_API int32_t QmShapeClip(const FEATURE_STRUCT* source, VX_ENVELOPE window, FEATURE_STRUCT* target);
/* Generalisation: vertices closer than `distance` (coordinate units) to the line through their
 * neighbours are dropped (Douglas-Peucker) without changing the topology. -2003 distance < 0. */
QMGEOM81_API int32_t QmShapeFilterCoordinates(const FEATURE_STRUCT* source, double distance, FEATURE_STRUCT* target);
/* The area within `distance` (coordinate units) of `source`; a negative distance shrinks an area.
 * At most `max_pts` points (none for 0 or less): the curves get fewer segments until the buffer
 * fits, else -2012. -2003 distance 0, NaN, or negative for points and lines; -2015 the buffer
 * leaves the coordinate range. No z values or measures. */
QMGEOM81_API int32_t QmShapeGenerateBuffer(const FEATURE_STRUCT* source, double distance, int32_t max_pts,
                                           FEATURE_STRUCT* target);
/* Vertices added along each line part (and ring) of a measured shape at every multiple of
 * `delta` in measure between two vertices, placed (with z) by linear interpolation; the source's
 * vertices stay. -2003 delta not above 0 or no measures, -2007 points, -2012 too many points. */
QMGEOM81_API int32_t QmShapeInterpolateByMeasures(const FEATURE_STRUCT* source, double delta, FEATURE_STRUCT* target);

/* Overlays of two shapes on equal coordinate references (-2020 otherwise): union and symmetric
 * difference of two shapes of one dimension (-2007 otherwise; a nil shape fits any), difference
 * of any two (the result has the primary's dimension). Vertices are computed on the system-unit
 * grid; z values and measures come from the operands. An empty result is a nil shape. Also
 * -2001, -2036, -2008 (GEOS could not compute it), -2021, -2018. */
QMGEOM81_API int32_t QmShapeUnion(const FEATURE_STRUCT* primary, const FEATURE_STRUCT* secondary,
                                  FEATURE_STRUCT* result);
/* The points of primary not in secondary into target, as the overlays above. */
QMGEOM81_API int32_t QmShapeDifference(const FEATURE_STRUCT* primary, const FEATURE_STRUCT* secondary,
                                       FEATURE_STRUCT* target);
/* The points in exactly one of primary and secondary into target, as the overlays above. */
QMGEOM81_API int32_t QmShapeSymmetricalDifference(const FEATURE_STRUCT* primary, const FEATURE_STRUCT* secondary,
                                                  FEATURE_STRUCT* target);
/* The intersection, one shape per dimension present (areas, then lines, then points): *shapes
 * receives a malloc'd array of *num_shapes shapes (NULL and 0 when the intersection is empty);
 * the caller frees it with QmShapeFreeArray. Codes as the overlays; -2002. */
QMGEOM81_API int32_t QmShapeIntersect(const FEATURE_STRUCT* primary, const FEATURE_STRUCT* secondary,
                                      int32_t* num_shapes, FEATURE_STRUCT*** shapes);
/* primary - secondary into `primary_remainder`, secondary - primary into `secondary_remainder`,
 * the intersection as QmShapeIntersect gives it into *common_shapes. -2003 one target for both. */
QMGEOM81_API int32_t QmShapeOverlay(const FEATURE_STRUCT* primary, const FEATURE_STRUCT* secondary,
                                    int32_t* num_common, FEATURE_STRUCT* primary_remainder,
                                    FEATURE_STRUCT*** common_shapes, FEATURE_STRUCT* secondary_remainder);

/* New shapes in the target's coordinate reference, verified: a circle or an ellipse as a polygon
 * of `num_pts` vertices (3 .. 1000000, else -2003) around `center` (coordinate units); the
 * ellipse's major axis at `angle` radians counterclockwise from the x axis. -2011 radius or an
 * axis not above 0 (the minor axis not above the major one: -2003). */
QMGEOM81_API int32_t QmShapeGenerateCircle(VX_POINT center, double radius, int32_t num_pts, FEATURE_STRUCT* target);
/* An ellipse of semi_major_axis and semi_minor_axis around center, its major axis at angle, as a
   polygon of num_pts vertices into target. */
QMGEOM81_API int32_t QmShapeGenerateEllipse(VX_POINT center, double semi_major_axis, double semi_minor_axis,
                                            double angle, int32_t num_pts, FEATURE_STRUCT* target);

/* ======================= Shapes: queries ======================= */

/* The shortest distance (coordinate units) between two shapes on equal references. With
 * `inside_test` areas count as filled (a shape inside an area is at 0); without it the distance
 * is to the area's boundary. -2001, -2002, -2004 a nil shape, -2020. */
QMGEOM81_API int32_t QmShapeCalculateDistance(const FEATURE_STRUCT* primary, const FEATURE_STRUCT* secondary,
                                              double* distance, int32_t inside_test);
/* The length of part `part_num` (0: all) with z: each segment sqrt(dx^2 + dy^2 + dz^2) in
 * coordinate units; the 2D length for shapes without z. Codes as QmShapeGetLength. */
QMGEOM81_API int32_t QmShapeGet3DLength(const FEATURE_STRUCT* shape, int32_t part_num, double* length);
/* A point of the shape to place a label at: inside an area, on a line, one of the points.
 * -2001, -2002, -2004 (nil). */
QMGEOM81_API int32_t QmShapeGenerateLabelPoint(const FEATURE_STRUCT* shape, VX_POINT* point);

/* Linear referencing. The measure of a point along the linework (line parts and area rings) is
 * its measure, interpolated between vertices; a shape without measures uses the distance along
 * each part from its first point (coordinate units). *shapes receives a malloc'd array of
 * *num_shapes shapes (NULL and 0 when nothing is found), freed with QmShapeFreeArray.
 *    FindAlong: every place where the measure is `measure`: a point shape per place, a line
 *      shape where a run of the linework keeps that measure; for point shapes, the points with it.
 *    FindBetween: the pieces of the linework whose measures lie between the two values (in
 *      either order): a line shape per piece (a point where a piece has no length); for point
 *      shapes, one shape of the points within.
 * -2001, -2002, -2003 (NaN), -2018. */
QMGEOM81_API int32_t QmShapeFindAlong(const FEATURE_STRUCT* shape, double measure, int32_t* num_shapes,
                                      FEATURE_STRUCT*** shapes);
/* The pieces of the linework whose measures lie between from_measure and to_measure into *shapes
   and *num_shapes (FindBetween above). */
QMGEOM81_API int32_t QmShapeFindBetween(const FEATURE_STRUCT* shape, double from_measure, double to_measure,
                                        int32_t* num_shapes, FEATURE_STRUCT*** shapes);

/* ======================= Shapes: text and binary forms ======================= */

/* Text: the well-known text form in coordinate units ("POINT (1 2)", "MULTIPOLYGON Z (...)", Z, M
 * and ZM forms, "POINT EMPTY"), every value written with as few decimals as give back the same
 * system units. `sql_type` is a geometry type code VX_GEOTYPE_... (20 .. 31) or 0 for none.
 *    QmShapeToText: into `text` of `size` bytes (the terminator included); a single-part shape
 *      is written in its single form, a multipart one in its MULTI form, unless `sql_type` asks
 *      for another that fits (a MULTI form or GEOMETRYCOLLECTION for one part, a generic type);
 *      a nil shape needs `sql_type` (-2043). -2042 too small, -2044 the type does not fit the
 *      shape, -2047 more parts than the type allows.
 *    QmShapeGetTextSize: the size QmShapeToText needs without a type (for a nil shape, the size
 *      of the longest empty form).
 *    QmShapeFromText: reads a text into the shape (verified as the builders do); with `sql_type`
 *      the text must be of that type (-2044). *consumed receives the characters read. -2045
 *      parentheses, -2046 syntax, -2047 parts, -2041 unknown type word. */
QMGEOM81_API int32_t QmShapeToText(const FEATURE_STRUCT* shape, int32_t sql_type, int32_t size, char* text);
QMGEOM81_API int32_t QmShapeGetTextSize(const FEATURE_STRUCT* shape, int32_t* size);
QMGEOM81_API int32_t QmShapeFromText(int32_t sql_type, const char* text, int32_t* consumed, FEATURE_STRUCT* shape);

/* Well-known binary (ISO form with Z 1000, M 2000, ZM 3000 type codes; written little-endian,
 * read in either byte order), coordinate units. A nil shape has no such form (-2048).
 *    QmShapeToWkb: into `wkb` of `alloc_size` bytes; *size receives the length. -2039 too small.
 *    QmShapeGetWkbSize: the length.
 *    QmShapeFromWkb: reads one geometry (verified as the builders do); *consumed receives the
 *      bytes read. -2040 byte order, -2041 type, -2047 parts, -2012 counts beyond 2^27 points. */
QMGEOM81_API int32_t QmShapeToWkb(const FEATURE_STRUCT* shape, int32_t alloc_size, int32_t* size, unsigned char* wkb);
QMGEOM81_API int32_t QmShapeGetWkbSize(const FEATURE_STRUCT* shape, int32_t* size);
QMGEOM81_API int32_t QmShapeFromWkb(const unsigned char* wkb, int32_t* consumed, FEATURE_STRUCT* shape);

/* The binary shape: a shape type word (low byte 0 nil, 1 point, 8 multipoint, 3 line, 5 polygon,
 * with the Z, measure and combined variants 9/21/11, 20/28/18, 10/23/13, 19/25/15, or the general
 * types 52, 53, 50, 51 with the flags QM_BINARY_Z, QM_BINARY_M, QM_BINARY_CURVES, QM_BINARY_IDS),
 * then for points x, y [z] [m]; for multipoints the box, the count, the points, [zmin zmax z...]
 * [mmin mmax m...]; for lines and polygons the box, the part count, the point count, the part
 * starts, the points, the z and measure blocks: int32 and IEEE doubles, packed, coordinate units.
 * A polygon's parts are its rings, outer rings clockwise. Read: point ids are skipped, and so are
 * curves (the shape keeps the straight chords between the arcs' end points).
 *    QmShapeAsBinary (little-endian) and QmShapeToBinaryByteOrder (the machine's byte order): into
 *      `bytes` of `alloc_size` bytes, *size the length. -2039 too small.
 *    QmShapeGetBinarySize: the length.
 *    QmShapeFromBinary: reads a little-endian binary shape, verified as the builders do;
 *      *consumed receives the bytes read.
 *    QmShapeFromBinaryByteOrder: reads `length` bytes in the machine's byte order; `flags` with
 *      QM_BINARY_VERIFY verifies the shape, else it is marked unverified (its other bits, such as
 *      the arc flag of the caller's byte form, are ignored).
 * Reading: -2041 unknown type, -2004 counts or part starts that do not fit the bytes, -2012
 * counts beyond 2^27 points, and the verification codes. */
#define QM_BINARY_Z 0x80000000u
#define QM_BINARY_M 0x40000000u
#define QM_BINARY_CURVES 0x20000000u
#define QM_BINARY_IDS 0x10000000u
#define QM_BINARY_VERIFY 0x1
/* The shape's binary form, little-endian, into bytes (alloc_size bytes); its length into *size.
   -2039 too small. */
QMGEOM81_API int32_t QmShapeAsBinary(const FEATURE_STRUCT* shape, int32_t alloc_size, int32_t* size,
                                     unsigned char* bytes);
/* As QmShapeAsBinary in the machine's byte order. */
QMGEOM81_API int32_t QmShapeToBinaryByteOrder(const FEATURE_STRUCT* shape, int32_t alloc_size, int32_t* size,
                                              unsigned char* bytes);
/* The length of the shape's binary form into *size. */
QMGEOM81_API int32_t QmShapeGetBinarySize(const FEATURE_STRUCT* shape, int32_t* size);
/* Reads a little-endian binary shape from bytes into shape, verified as the builders do; the bytes
   read into *consumed. */
QMGEOM81_API int32_t QmShapeFromBinary(const unsigned char* bytes, int32_t* consumed, FEATURE_STRUCT* shape);
/* Reads length bytes of a binary shape in the machine's byte order into shape; flags
   QM_BINARY_VERIFY verifies it, else it is marked unverified. */
QMGEOM81_API int32_t QmShapeFromBinaryByteOrder(const unsigned char* bytes, int32_t length, int32_t flags,
                                                FEATURE_STRUCT* shape);
/* The parts of the binary form QmShapeToBinaryByteOrder writes, for a caller that writes another
   form from them (no binary form written and parsed again): *type_word the form's type word;
   *num_pts points in coordinate units into points and, where the type word carries them, into z
   and measures; *num_parts part starts into part_starts (lines and polygons: one per line part or
   ring, in the form's order; 0 for points and multipoints). The arrays hold max_pts points and
   max_parts starts (the shape's point count is room for both); -2039 when the shape needs more,
   *num_pts and *num_parts then its counts. The writer's codes otherwise. */
QMGEOM81_API int32_t QmShapeToBinaryParts(const FEATURE_STRUCT* shape, int32_t max_pts, int32_t max_parts,
                                          uint32_t* type_word, int32_t* num_pts, int32_t* num_parts,
                                          int32_t* part_starts, VX_POINT* points, double* z, double* measures);
/* The shape QmShapeFromBinaryByteOrder reads from a binary shape of type_word holding these
   parts, for a caller that has them apart (no form written and parsed again): num_pts points in
   coordinate units (z and m read where the type word carries them), num_parts part starts for a
   line or polygon (ignored for points; a point takes exactly one). flags as there; the same
   codes, -2004 for counts or starts that do not fit, -2002 for missing arrays. */
QMGEOM81_API int32_t QmShapeFromBinaryParts(uint32_t type_word, int32_t num_pts, int32_t num_parts,
                                            const int32_t* part_starts, const VX_ZYLPOINT* points, int32_t flags,
                                            FEATURE_STRUCT* shape);

/* ======================= Coordinate references ======================= */

/* A new live default reference (origins 0, units 1, no coordinate system, no text, srid 0).
 * The caller frees it with QmCoordRefFree. -2002, -2018. */
QMGEOM81_API int32_t QmCoordRefCreate(COORDREF** coordref);
/* Frees the coordinate system, the description text and the record; NULL does nothing. */
QMGEOM81_API void QmCoordRefFree(COORDREF* coordref);
/* Copies every value, a clone of the coordinate system and the text (into the target's own text
 * buffer, grown when needed). -2002, -2023, -2018. */
QMGEOM81_API int32_t QmCoordRefDuplicate(const COORDREF* source, COORDREF* target);
/* As QmCoordRefDuplicate into a target that need not be live; the target becomes live. */
QMGEOM81_API int32_t QmsCoordRefMemcpy(COORDREF* target, const COORDREF* source);
/* 1 when both are live with equal origins, units and coordinate systems (both none or equal),
 * else 0. */
QMGEOM81_API int32_t QmCoordRefIsEqual(const COORDREF* first, const COORDREF* second);
/* 1 when live, else 0. */
QMGEOM81_API int32_t QmsCoordRefIsActive(const COORDREF* coordref);
/* Back to the default values; the coordinate system is freed, the text buffer emptied (kept). -2023. */
QMGEOM81_API int32_t QmsCoordRefReset(COORDREF* coordref);

/* The coordinate system from its transmission text: "" or "UNKNOWN" none; else an id
 * "AUTHORITY:CODE" or any text the projection library reads. -2023, -2002, -2025, -2018. */
QMGEOM81_API int32_t QmCoordRefSetByDescription(COORDREF* coordref, const char* description);
/* The transmission text into `description` (room for QM_DESCRIPTION_MAX + 1): "UNKNOWN" without a
 * coordinate system, else "AUTHORITY:CODE" when the system has one, else its WKT or PROJ text.
 * -2023, -2002, -2025 (no text of at most 1024 characters). */
QMGEOM81_API int32_t QmCoordRefGetDescription(const COORDREF* coordref, char* description);
/* A copy of the coordinate system (the caller frees it with kv_coordsys_del), or NULL without one. */
QMGEOM81_API int32_t QmCoordRefGetCoordSys(const COORDREF* coordref, struct kv_object** coordsys);
/* Sets a copy of `coordsys` (NULL: none). -2023, -2025 (not a coordinate system), -2018. */
QMGEOM81_API int32_t QmCoordRefSetCoordSys(COORDREF* coordref, const struct kv_object* coordsys);
/* By projection id (an EPSG code; 0 none). -2023, -2024, -2018. */
QMGEOM81_API int32_t QmCoordRefSetById(COORDREF* coordref, int32_t coordsys_id);
/* The projection id (EPSG code; 0 none) into *coordsys_id. */
QMGEOM81_API int32_t QmCoordRefGetId(const COORDREF* coordref, int32_t* coordsys_id);
/* The spatial reference id into *srid. */
QMGEOM81_API int32_t QmCoordRefGetSrId(const COORDREF* coordref, int32_t* srid);
/* False origins and units per dimension; setters check units (-2016) and finite values (-2003),
 * and recompute the round value and half unit. -2023, -2002. */
QMGEOM81_API int32_t QmCoordRefSetXY(COORDREF* coordref, double falsex, double falsey, double xyunits);
/* The x and y false origins and the xy units into *falsex, *falsey and *xyunits. */
QMGEOM81_API int32_t QmCoordRefGetXY(const COORDREF* coordref, double* falsex, double* falsey, double* xyunits);
/* Sets the z false origin and units. */
QMGEOM81_API int32_t QmCoordRefSetZ(COORDREF* coordref, double falsez, double zunits);
/* The z false origin and units into *falsez and *zunits. */
QMGEOM81_API int32_t QmCoordRefGetZ(const COORDREF* coordref, double* falsez, double* zunits);
/* Sets the measure false origin and units. */
QMGEOM81_API int32_t QmCoordRefSetM(COORDREF* coordref, double falsem, double munits);
/* The measure false origin and units into *falsem and *munits. */
QMGEOM81_API int32_t QmCoordRefGetM(const COORDREF* coordref, double* falsem, double* munits);
/* Fits origin and units to an extent (the largest units, at most 2^31 - 1, that hold it; the
 * origin at its minimum corner), and gives back the extent the values hold. -2022, -2016. */
QMGEOM81_API int32_t QmCoordRefSetXYByEnvelope(COORDREF* coordref, const VX_ENVELOPE* extent);
/* The extent the xy origin and units can hold (the origin to origin + 2147483647 / units) into
   *extent. */
QMGEOM81_API int32_t QmCoordRefGetXYEnvelope(const COORDREF* coordref, VX_ENVELOPE* extent);
/* Fits the z origin (min_value) and units (the largest that hold max_value) to the range. -2022 an
   inside-out or not finite range, -2016. */
QMGEOM81_API int32_t QmCoordRefSetZByRange(COORDREF* coordref, double min_value, double max_value);
/* The z range the origin and units hold (the origin to origin + 2147483647 / units) into
   *min_value and *max_value. */
QMGEOM81_API int32_t QmCoordRefGetZRange(const COORDREF* coordref, double* min_value, double* max_value);
/* As QmCoordRefSetZByRange for measures. */
QMGEOM81_API int32_t QmCoordRefSetMByRange(COORDREF* coordref, double min_value, double max_value);
/* As QmCoordRefGetZRange for measures. */
QMGEOM81_API int32_t QmCoordRefGetMRange(const COORDREF* coordref, double* min_value, double* max_value);

/* ======================= Units ======================= */

/* One value into system units: round((value - origin) x units) into *out.
 * -2002, -2016 (units), -2003 (value not finite), -2021 (outside -2147483647 .. 2147483647). */
QMGEOM81_API int32_t QmsValueToSystem(double origin, double units, double value, int32_t* out);
/* One value into coordinate units: value / units + origin. The round value and half unit are
 * checked against the units only. -2002, -2016. */
QMGEOM81_API int32_t QmsValueToPlane(double origin, double units, double halfsu, double cround, int32_t value,
                                     double* out);
/* An envelope into system units with the reference's xy values. -2002, -2023, -2022, -2021. */
QMGEOM81_API int32_t QmsEnvelopeToSystem(const COORDREF* coordref, double minx, double miny, double maxx,
                                         double maxy, ENVELOPE* out);
/* An envelope into coordinate units. -2002, -2023. */
QMGEOM81_API int32_t QmsEnvelopeToPlane(const COORDREF* coordref, const ENVELOPE* envelope, double* minx,
                                        double* miny, double* maxx, double* maxy);
/* `count` points (and z values when both z and z_out are given) into system units.
 * -2002, -2003, -2023, -2021. */
QMGEOM81_API int32_t QmsSimplePointsToSystem(const COORDREF* coordref, int32_t count, const VX_POINT* points,
                                             const double* z, POINT* xy_out, int32_t* z_out);
/* `count` points from index `first` (z and measures when given with their outputs) into
 * coordinate units. -2002, -2003, -2023. */
QMGEOM81_API int32_t QmsSimplePointsToPlane(const COORDREF* coordref, int32_t count, int32_t first,
                                            const POINT* points, const int32_t* z, const int32_t* measures,
                                            VX_POINT* xy_out, double* z_out, double* m_out);
/* Round value of a dimension from its units (1 / units), half system unit from the round value. */
QMGEOM81_API int32_t QmsCalcCRound(double units, double* cround);
/* The half system unit (cround / 2) into *halfsu; -2003 for a cround not above 0. */
QMGEOM81_API int32_t QmsCalcHalfSU(double cround, double* halfsu);

ZYL_END_DECLS

#endif /* QMGEOM_H */
