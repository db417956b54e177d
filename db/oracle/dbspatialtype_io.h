/*
 * db/oracle/dbspatialtype_io.h
 *    The geometry object in memory (DB_SDO_GEOM) and its conversions with the binary shape of
 *    the geometry library (QmShapeToBinaryByteOrder / QmShapeFromBinaryByteOrder), and the
 *    reader of the packed form that <admin>.sdo_pack(col) sends.
 *
 * INTERFACE ROUTINES
 *    db_sdo_geometry_new, db_sdo_geometry_free, db_sdo_geometry_reset - the record
 *    db_sdo_geometry_reserve         - grows its arrays
 *    db_shape_family, db_sdo_dimension - a shape type's family; the dimension it is written with
 *    db_shape_to_sdo_geometry        - binary shape into a record (writes)
 *    db_shape_parts_to_sdo_geometry  - the same from the binary shape's parts held apart
 *    db_sdo_geometry_to_shape_parts  - record into a binary shape (fetches with arcs)
 *    db_sdo_geometry_to_shape_record - record straight into a shape record (fetches)
 *    db_sdo_unpack                   - a packed value into a record (dbspatialtype_pack.cpp)
 *    db_sdo_packed_length            - the whole length of a packed value from its first bytes
 *    The arcs: dbspatialtype_arc.h
 *
 * NOTES
 *    A geometry object is gtype (dimension digit x 1000 + kind digit), srid, an optional
 *    single point, element triplets (offset from 1, etype, interpretation) and ordinates,
 *    dimension values per point. Kinds: 0 empty, 1 point, 2 line, 3 polygon, 5 multipoint,
 *    6 multiline, 7 multipolygon (4, collections, are never converted).
 *
 *    Third ordinate of a dimension-3 value (the same rule both ways, so a shape read back
 *    on its layer is the shape written): for points, lines and polygons the measure when
 *    the layer is measured (eflags 0x80000), else Z; for multipoints the measure when the
 *    layer is measured and not 3D (0x10000), else Z. Dimension 4 is x, y, z, m.
 *
 *    A point is written in both forms, SDO_POINT and one element (1, 1, 1) with its
 *    ordinates; SDO_POINT holds no measure, so the point of a measured layer is bound in its
 *    element form. A fetched point reads its ordinates when it has any, else SDO_POINT.
 *
 *    Every function returns VX_SUCCESS or a code of that value alone (a per-row error):
 *    VX_INVALID_GEOMETRY_TYPE (-199) for a shape type or gtype that has no conversion
 *    (collections, 4004, 4005, etype-3 rings, compound sub-elements other than
 *    straight and arc strings, measures a multipoint cannot hold), VX_INVALID_SHAPE (-27)
 *    for bytes or counts that contradict themselves (offsets past the ordinates, a point
 *    without coordinates, element arrays not of triplets, cut forms), VX_OUT_OF_SVMEM (-12).
 *    Nothing is read outside the given lengths; on an error the outputs hold no half value
 *    the caller could take (the record is reset, the shape length is 0).
 */
#ifndef DB_ORACLE_DBSPATIALTYPE_IO_H
#define DB_ORACLE_DBSPATIALTYPE_IO_H

#include <cstddef>
#include <cstdint>

/* Binary shape type word: low byte the basic type, these flags above it. */
#define DB_SHAPE_FLAG_Z      0x80000000u
#define DB_SHAPE_FLAG_M      0x40000000u
#define DB_SHAPE_FLAG_CURVES 0x20000000u
#define DB_SHAPE_FLAG_IDS    0x10000000u

/* Bits of DB_SDO_GEOM::null_mask: the parts of the value that are SQL NULL (the packed
 * form's null mask). */
#define DB_SDO_NULL_GTYPE     0x01u
#define DB_SDO_NULL_SRID      0x02u
#define DB_SDO_NULL_POINT     0x04u
#define DB_SDO_NULL_POINT_X   0x08u
#define DB_SDO_NULL_POINT_Y   0x10u
#define DB_SDO_NULL_POINT_Z   0x20u
#define DB_SDO_NULL_ELEM_INFO 0x40u
#define DB_SDO_NULL_ORDINATES 0x80u
#define DB_SDO_NULL_ENTRY     0x100u /* some array entry is NULL (sent as 0) */

/* One element-information triplet. */
typedef struct DB_SDO_ELEMENT {
    int32_t offset;         /* first ordinate of the element in ordinates, from 1 */
    int32_t etype;          /* 1 points, 2 line, 1003/2003 rings, 4/1005/2005 compounds */
    int32_t interpretation; /* 1 straight, 2 arcs, 3 rectangle, 4 circle; sub-element count */
} DB_SDO_ELEMENT;

/* A geometry object. Owns its four arrays (malloc); counts in use, capacities allocated. */
typedef struct DB_SDO_GEOM {
    int32_t gtype;
    int32_t srid;         /* 0 when NULL */
    uint32_t null_mask;   /* DB_SDO_NULL_*: unpacked from the value; on writes the parts
                           * the value leaves NULL (a point shape sets both its SDO_POINT and
                           * its element form: the writer binds one of them) */
    int32_t has_measures; /* writes: the shape carries measures; reads: the layer's 0x80000 */
    int32_t has_z;        /* writes: the shape carries Z; reads: the layer's 0x10000 */
    int32_t has_ids;      /* writes: the shape carried point ids */
    double point_x, point_y, point_z, point_m; /* SDO_POINT (0 where NULL) */
    int32_t point_id;
    int32_t num_elements, max_elements;   /* triplets */
    int32_t num_ordinates, max_ordinates; /* doubles */
    int32_t num_measures;                 /* points in measures (0: none kept apart) */
    int32_t num_ids;                      /* points in ids */
    DB_SDO_ELEMENT* elements;
    double* ordinates;
    double* measures; /* one per point of ordinates, when num_measures > 0 (max_ordinates) */
    int32_t* ids;     /* one per point of ordinates, when num_ids > 0 (max_ordinates) */
} DB_SDO_GEOM;

/* A new zeroed record (caller frees with db_sdo_geometry_free); null when out of memory. */
DB_SDO_GEOM* db_sdo_geometry_new(void);
/* Frees the record and its arrays; null is accepted. */
void db_sdo_geometry_free(DB_SDO_GEOM* geom);
/* Empties the record for the next value and keeps its arrays and their capacities;
 * has_z and has_measures (the layer's flags on reads) are kept too. */
void db_sdo_geometry_reset(DB_SDO_GEOM* geom);
/* Makes room for at least elements triplets and ordinates doubles (measures and ids get
 * the ordinates' capacity); contents are kept. VX_SUCCESS, VX_OUT_OF_SVMEM, or
 * VX_INVALID_SHAPE for a negative count. */
int32_t db_sdo_geometry_reserve(DB_SDO_GEOM* geom, int64_t elements, int64_t ordinates);

/* Families of binary shape types for the dimension rule. */
enum DB_SDO_FAMILY {
    DB_SDO_FAMILY_NIL,
    DB_SDO_FAMILY_POINT,
    DB_SDO_FAMILY_MULTIPOINT,
    DB_SDO_FAMILY_LINE,
    DB_SDO_FAMILY_POLYGON,
    DB_SDO_FAMILY_UNKNOWN
};

/* The family of a binary shape type word (by its low byte) and whether the shape carries Z
 * and measures (by its type or its flags). */
DB_SDO_FAMILY db_shape_family(uint32_t type_word, int32_t* has_z, int32_t* has_m);

/* The dimension digit (2, 3 or 4) of a shape of family with Z/M carried, on a layer with
 * the 3D and measured flags; 0 when the object cannot hold what the layer keeps (a
 * multipoint with measures on a 3D measured layer: -199 for the writer). *measure_slot is
 * 1 when the third ordinate of dimension 3 is the measure. */
int32_t db_sdo_dimension(DB_SDO_FAMILY family, int32_t z, int32_t m, int32_t layer_3d,
                         int32_t layer_measured, int32_t* measure_slot);

/* Fills geom (reset first, arrays reused) from the binary shape of length bytes in the
 * machine's byte order: gtype, point, elements and ordinates by the dimension rule, rings
 * exterior (1003/1005) when their signed area is above 0 (clockwise), arcs as arc strings
 * in compound elements, measures and ids kept apart too. srid is left 0 (the caller's).
 * VX_SUCCESS, -199 (a type without conversion), -27 (a cut or inconsistent shape), -12. */
int32_t db_shape_to_sdo_geometry(const unsigned char* shape, size_t length, int32_t layer_3d,
                                 int32_t layer_measured, DB_SDO_GEOM* geom);

/* As db_shape_to_sdo_geometry from the binary shape's parts held apart (QmShapeToBinaryParts:
 * type_word, num_pts points as x, y pairs with z and m where the type word carries them,
 * num_parts part starts of a line or polygon), without the binary shape between them; a type
 * word with curves or ids is refused (-27). The same record, the same codes. */
int32_t db_shape_parts_to_sdo_geometry(uint32_t type_word, int32_t num_pts, int32_t num_parts,
                                       const int32_t* part_starts, const double* xy,
                                       const double* z, const double* m, int32_t layer_3d,
                                       int32_t layer_measured, DB_SDO_GEOM* geom);

/* Writes the binary shape of geom into *buffer (a malloc block of *capacity bytes, owned by
 * the caller; freed and made larger when the shape needs more, *capacity then the new size;
 * *buffer may be null with *capacity 0). *length gets the bytes written, *shape_type the type
 * word. Reads has_z/has_measures as the layer's flags. Arcs come as curves (flag 0x20000000),
 * which db_shape_densify_arcs replaces by vertices. On an error *length is 0.
 * VX_SUCCESS, -199, -27, -12. */
int32_t db_sdo_geometry_to_shape_parts(const DB_SDO_GEOM* geom, size_t* capacity,
                                       unsigned char** buffer, size_t* length, int32_t* shape_type);

/* Fills shape (a shape of the geometry library) with what db_sdo_geometry_to_shape_parts and
 * QmShapeFromBinaryByteOrder(flags) make of geom, without the binary shape between them.
 * *shape_type gets the type word; a shape with arcs (DB_SHAPE_FLAG_CURVES) is left as it is
 * for the caller's binary road, which densifies them. The record's codes as there; the
 * library's own code (the shape is left as it was) into *shape_rc, else 0; VX_INVALID_POINTER
 * for a null shape after the record's own checks. */
int32_t db_sdo_geometry_to_shape_record(const DB_SDO_GEOM* geom, int32_t flags,
                                        struct FEATURE_STRUCT* shape, int32_t* shape_type,
                                        int32_t* shape_rc);

/* Reads the packed form of <admin>.sdo_pack (little-endian: int32 gtype, int32 srid,
 * uint32 null mask, float8 point x, y, z, int32 n, n int32, int32 m, m float8; exactly
 * 44 + 4n + 8m bytes), or the compact form of a single point (gtype, srid, a word whose top
 * byte is 1, k float8; see dbspatialtype_pack.cpp) into geom (reset first; has_z/has_measures
 * kept); both forms of one object give the same record. A value with NULL entries in its
 * arrays or a NULL gtype is refused (-27, -199); a NULL point, element or ordinate array reads
 * as empty. VX_SUCCESS, -27 (cut, over-long or inconsistent bytes: element entries not a
 * multiple of 3, a form's tag unknown, a compact point that is none), -199, -12. */
int32_t db_sdo_unpack(const uint8_t* bytes, size_t length, DB_SDO_GEOM* geom);
/* The whole length of a packed value (44 + 4n + 8m from its counts, 12 + 8k for a compact
 * point) from its first available bytes, or 0 when those bytes do not hold the counts or give
 * a negative one. */
int64_t db_sdo_packed_length(const uint8_t* data, size_t available);

#endif /* DB_ORACLE_DBSPATIALTYPE_IO_H */
