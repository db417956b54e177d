/*
 * include/vx_constants.h
 *    The constants of the interface that every layer shares: column and shape types, entity
 *    flags, privileges, spatial filters and channel kinds.
 *
 * NOTES
 *    Values are the ones that travel on the wire and stand in the system tables; never renumber.
 *    Flag words are 32-bit ints; the highest bit used is 0x40000000.
 */
#ifndef VX_CONSTANTS_H
#define VX_CONSTANTS_H

/* Column types: zyl_type of VX_COLUMN_DEF and of an input description. */
#define VX_SMALLINT_TYPE 1 /* int16 */
#define VX_INTEGER_TYPE 2  /* int32 */
#define VX_FLOAT_TYPE 3    /* 4-byte float */
#define VX_DOUBLE_TYPE 4   /* 8-byte double */
#define VX_STRING_TYPE 5   /* NUL-terminated text */
#define VX_BLOB_TYPE 6     /* VX_BLOB_INFO: length and bytes */
#define VX_DATE_TYPE 7     /* broken-down calendar time, nine int32 fields */
#define VX_SHAPE_TYPE 8    /* shape */
#define VX_RASTER_TYPE 9   /* raster column of a query and its values in row transfers only;
                              never a type that a caller defines a column with */

/* Geometry type codes: the type of a spatial column for the DBMS kinds that keep shapes in a
 * geometry column type. */
#define VX_GEOTYPE_POINT 20
#define VX_GEOTYPE_CURVE 21
#define VX_GEOTYPE_LINESTRING 22
#define VX_GEOTYPE_SURFACE 23
#define VX_GEOTYPE_POLYGON 24
#define VX_GEOTYPE_GEOMETRYCOLLECTION 25
#define VX_GEOTYPE_MULTISURFACE 26
#define VX_GEOTYPE_MULTICURVE 27
#define VX_GEOTYPE_MULTIPOINT 28
#define VX_GEOTYPE_MULTILINESTRING 29
#define VX_GEOTYPE_MULTIPOLYGON 30
#define VX_GEOTYPE_GEOMETRY 31

/* Row-id column types: row_id_type of VX_COLUMN_DEF (16-bit). */
#define VX_REGISTRATION_ROW_ID_COLUMN_TYPE_ZYL 1  /* row ids kept by the system */
#define VX_REGISTRATION_ROW_ID_COLUMN_TYPE_USER 2 /* row ids kept by the user */
#define VX_REGISTRATION_ROW_ID_COLUMN_TYPE_NONE 3 /* no row-id column */

/* Value indicators of a transferred row (16-bit, one per column). */
#define VX_INDICATOR_NULL 1       /* the value is NULL */
#define VX_INDICATOR_VALUE 2      /* a value is present */
#define VX_INDICATOR_SAME_SHAPE 3 /* shape columns, fetch: the same shape as the previous row */

/* Entity flags (eflags) of a layer and of a shape. */
#define VX_EFLAG_NIL 0x1                     /* nil shapes allowed */
#define VX_EFLAG_POINT 0x2                   /* point shapes allowed */
#define VX_EFLAG_LINE 0x4                    /* line shapes allowed */
#define VX_EFLAG_SIMPLE_LINE 0x8             /* simple line shapes allowed */
#define VX_EFLAG_AREA 0x10                   /* area shapes allowed */
#define VX_EFLAG_ENTITY_MASK 0x1F            /* the five entity bits above */
#define VX_EFLAG_SPATIAL_TABLE 0x20          /* server only: the layer is being made for a
                                                spatial table the database already holds */
#define VX_EFLAG_DATA_MODEL_MASK 0xFF00      /* bits 8 to 15: the data-model type byte */
#define VX_EFLAG_3D 0x10000                  /* shapes have Z values */
#define VX_EFLAG_MULTI_PART 0x40000          /* multipart shapes allowed */
#define VX_EFLAG_MEASURED 0x80000            /* shapes have measures */
#define VX_EFLAG_LOAD_ONLY 0x100000          /* load-only I/O mode: indexes dropped for loading */
#define VX_EFLAG_ANNO 0x200000               /* annotation */
#define VX_EFLAG_CAD 0x400000                /* CAD data */
#define VX_EFLAG_STORAGE_NORMALIZED 0x800000 /* storage kinds: exactly one of these six */
#define VX_EFLAG_STORAGE_BINARY 0x1000000    /* the system's compressed feature form */
#define VX_EFLAG_STORAGE_WKB 0x2000000       /* well-known binary */
#define VX_EFLAG_STORAGE_SQL 0x4000000       /* the DBMS's SQL geometry type */
#define VX_EFLAG_STORAGE_EXTERNAL 0x8000000  /* shapes in a spatial table the system did not make */
#define VX_EFLAG_STORAGE_LOB 0x10000000      /* large objects */
#define VX_EFLAG_VIEW 0x20000000             /* layer defined on a view of a base layer */
#define VX_EFLAG_NO_SPATIAL_INDEX 0x40000000 /* layer without an active grid index */

/* Privileges: the permission mask of the current user on a table or layer. */
#define VX_SELECT_PRIVILEGE 0x2
#define VX_UPDATE_PRIVILEGE 0x4
#define VX_INSERT_PRIVILEGE 0x8
#define VX_DELETE_PRIVILEGE 0x10
#define VX_ALL_PRIVILEGES 0x1E /* the four above: what the table's owner holds */

/* Shape types: shape_type of a shape, and the 16-bit entity type of the library record. */
#define VX_SHAPE_NIL 0
#define VX_SHAPE_POINT 1
#define VX_SHAPE_LINE 2
#define VX_SHAPE_SIMPLE_LINE 4
#define VX_SHAPE_AREA 8
#define VX_SHAPE_MULTI_POINT 257
#define VX_SHAPE_MULTI_LINE 258
#define VX_SHAPE_MULTI_SIMPLE_LINE 260
#define VX_SHAPE_MULTI_AREA 264

/* Build modes of VX_shape_build; any other value builds in the library's default mode. */
typedef enum {
    VX_Build_Polygons_From_All_Rings = 0,
    VX_Build_CounterClockwise_Polygons = 1,
    VX_Build_Polygons_From_CounterClockwise_Rings = 2,
    VX_Build_Polygons_From_Clockwise_Rings = 3,
    VX_Build_SimpleLines = 4
} VX_BUILD_MODE;

/* Point orders of the point readers of a shape; any other value reads in the default order. */
typedef enum {
    VX_DEFAULT_ROTATION = 0,
    VX_LEFT_HAND_ROTATION = 1,
    VX_RIGHT_HAND_ROTATION = 2
} VX_ROTATION_TYPE;

/* Query types of VX_QUERYINFO: the kinds of a layer query. */
#define VX_QUERYTYPE_ATTRIBUTE_FIRST 1
#define VX_QUERYTYPE_JFA 2  /* attribute statement carrying the feature columns */
#define VX_QUERYTYPE_JSF 3  /* grid search, spatial column only */
#define VX_QUERYTYPE_JSFA 4 /* grid search with attribute columns */
#define VX_QUERYTYPE_V3 5   /* plain statement, no filter tests */

/* Spatial filter kinds: filter_type of VX_FILTER. */
#define VX_SHAPE_FILTER 1 /* the filter carries a shape */
#define VX_ID_FILTER 2    /* the filter names a row id and its table */

/* Search methods: method of VX_FILTER, the relation a feature must (or must not) have with the
 * filter shape. 14 is not used. */
#define SM_ENVP 0          /* the two envelope methods: the envelopes overlap */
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
#define SM_CBM 16          /* a relation pattern compiled from its text */

/* Channel kinds: the transport of a channel. */
#define CH_SOCKET 0             /* native socket */
#define CH_XDR 1                /* XDR over a socket */
#define CH_COORDINATED_MEMORY 2 /* in-process hand-over */
#define CH_SHARED_MEMORY 3      /* shared memory between two processes */

#endif /* VX_CONSTANTS_H */
