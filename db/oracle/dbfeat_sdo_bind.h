/*
 * db/oracle/dbfeat_sdo_bind.h
 *    The write side of geometry-object values: a stream's shape turned into the value of an
 *    <admin>.sdo_geometry column (the SQL kind's F<n>.points, the external kind's own column of
 *    the business table), written as a parameter in the composite's binary record form, and
 *    the set-up of a stream's inserts into such columns.
 *
 * INTERFACE ROUTINES
 *    db_sdo_record_write          - DB_SDO_GEOM + type OIDs -> the binary record form (pure)
 *    db_sdo_record_value          - the parts a write leaves NULL, then db_sdo_record_write
 *    db_sqltype_type_oids         - the OIDs of sdo_geometry and sdo_point_type (per connection)
 *    db_sqltype_init_insert       - the bind state of a stream's inserts and updates
 *    db_sqltype_bind_columns      - the value bound under a placeholder of a statement
 *    db_sqltype_buffer_feature    - the stream's feature into the bound value
 *    db_sqltype_shape_envelope, db_sqltype_extend_envelope - a shape's envelope in coordinate
 *                                   units, and the stream's edit_envelope widened by it
 *    db_sqltype_free_binds        - the bind state released (stream close and free)
 *    db_sqltype_point_form        - whether a layer's values take the SDO_POINT form
 *    db_feature_decode            - a stream's compressed feature decoded on a working shape
 *    dbsdo_layer_insert.cpp:
 *    db_sqltype_init_array_insert - the bind state of a stream's buffered insert
 *    db_sqltype_append_constructor - the value's placeholder appended to an insert or update
 *    db_stream_find_anno_columns  - the shape and annotation columns of a write's names
 *    db_sqltype_anno_columns      - the annotation columns an external layer's write adds
 *    db_sqltype_anno_bind, db_sqltype_anno_set_values - their values bound, and set per row
 *
 * NOTES
 *    A value goes out as the binary record form of <admin>.sdo_geometry (record_recv reads
 *    it): int32 column count 5, then per column its type OID, int32 length (-1 NULL) and the
 *    bytes, all big-endian: sdo_gtype int4, sdo_srid int4, sdo_point (itself a record of 3
 *    float8), sdo_elem_info int4[] and sdo_ordinates float8[] (one dimension, lower bound 1,
 *    no NULL entries). PostgreSQL checks every column's type OID, so the OID of the
 *    admin schema's sdo_point_type is part of the bytes; it and sdo_geometry's are read once
 *    per connection. The placeholder is bare (":points", ":a<k>"): PostgreSQL gives it the
 *    column's type, so an INSERT of parameters only stays one binary COPY when buffered.
 *
 *    The point form (SDO_POINT set, both arrays NULL) is taken by a plain 2D point layer of
 *    the SQL kind, as the constructor rule of these layers says; every other layer writes its
 *    points as elements (etype 1), so that Z and measures keep their place.
 *
 *    A shape of kind 0 (nil) is written with its gtype alone: srid, point and arrays NULL. A
 *    NULL shape (indicator 1 of the caller's row, or no feature) writes a NULL value. The srid
 *    of the external kind is the one its geometry metadata names (0: NULL); the SQL kind's is
 *    NULL.
 *
 *    Owns DB_STREAM::sdo_bind and everything it points to.
 */
#ifndef DB_ORACLE_DBFEAT_SDO_BIND_H
#define DB_ORACLE_DBFEAT_SDO_BIND_H

#include <cstdint>
#include <string>
#include <vector>

#include "common/anno.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbstream.h"
#include "zyl_records.h"

struct DB_SDO_GEOM; /* dbspatialtype_io.h */

/* The type OIDs the record form of a value names. */
typedef struct DB_SDO_TYPE_OIDS {
    uint32_t geometry; /* <admin>.sdo_geometry */
    uint32_t point;    /* <admin>.sdo_point_type */
} DB_SDO_TYPE_OIDS;

/* The bind state of a stream's writes of geometry-object values (DB_STREAM::sdo_bind). */
typedef struct DB_SDO_BIND {
    DB_SDO_TYPE_OIDS oids;
    DB_SDO_GEOM* build_geom; /* the value being built; owned */
    DB_OBJECT_VALUE value;   /* its record form, bound as an object of sdo_geometry; written
                              * in place, its room kept for the next value */
    int16_t indicator;       /* -1: the bound value is NULL */
    int32_t point_form;     /* 1: points go out as SDO_POINT */
    int32_t srid;           /* the srid written (external kind's metadata), 0: NULL */
    int32_t layer_3d;       /* the layer's 0x10000 */
    int32_t layer_measured; /* the layer's 0x80000 */
    FEATURE_STRUCT* work;   /* the working shape a value is decoded on; owned */
    /* the decoded shape's points in coordinate units and part starts (QmShapeToBinaryParts),
     * their room kept from value to value */
    std::vector<VX_POINT> points;
    std::vector<double> z, m;
    std::vector<int32_t> part_starts;
    int32_t refused;  /* the last row's value was refused before anything of the row was
                       * buffered (the rows before it stay) */
    int32_t prepared; /* db_sqltype_init_insert ran for the stream's layer */
    int32_t prepared_layer_id;
} DB_SDO_BIND;

/* Writes the binary record form of geom into *out (replaced). The parts in geom->null_mask
 * (DB_SDO_NULL_GTYPE, _SRID, _POINT, _POINT_X/_Y/_Z, _ELEM_INFO, _ORDINATES) go out NULL;
 * the arrays take num_elements triplets and num_ordinates doubles. oids.point is the OID of
 * sdo_point_type. VX_SUCCESS; VX_INVALID_POINTER; VX_INVALID_SHAPE (-27) for negative or
 * inconsistent counts (a value larger than 1 GB included). */
int db_sdo_record_write(const DB_SDO_GEOM* geom, const DB_SDO_TYPE_OIDS& oids, std::string* out);

/* Sets the parts that a write of geom leaves NULL into its null_mask (point form: the arrays;
 * else the point; kind 0 (db_sqltype_gtype_kind of the gtype at release 10): all but the
 * gtype; srid 0: the srid; a point without Z on the point form: its z). */
void db_sdo_record_value(DB_SDO_GEOM* geom, int32_t point_form);

/* The OIDs of the admin schema's sdo_geometry and sdo_point_type, read once per connection
 * (again after a new session). 0; -51 with the error in the connection (the types are not
 * there: the instance lacks the zylsdo extension). */
int db_sqltype_type_oids(DB_CONTEXT* ctx, DB_SDO_TYPE_OIDS* out);

/* Whether a layer with eflags writes its points in the SDO_POINT form: the SQL kind with none
 * of nil, line, simple line, area, multipart (0x1d), 3D, measured, annotation, CAD. */
int32_t db_sqltype_point_form(uint32_t eflags);
/* The compressed feature f decoded on *work (made in coordref when null, else emptied into
 * it; its Z and measure arrays dropped), which borrows f's buffer for the decoding: f is not
 * changed. 0, -12, or the decoder's or library's code. */
int db_feature_decode(const COORDREF* coordref, const FEATURE_STRUCT* f, FEATURE_STRUCT** work);

/* Makes (or keeps) the bind state for the stream's layer: the type OIDs, the point form, the
 * layer's flags, the srid (external kind: its metadata entry's, 0 when it has none). 0, -12,
 * -65 (no layer), -51 (the OIDs or the metadata could not be read). */
int db_sqltype_init_insert(DB_STREAM* stream);

/* Binds the stream's value under name (":points", ":a3") on statement. 0, -12 without
 * db_sqltype_init_insert, -51 with "db_sqltype_bind_columns Bind Error (%d)\n" (the statement
 * freed, the error in the stream). */
int db_sqltype_bind_columns(DB_STREAM* stream, DB_SDA* statement, const char* name);

/* The stream's feature (null, no compressed bytes, or null_value: a NULL value) into the value
 * bound on statement (re-pointed there, as its bytes may have moved): its decoded points
 * through db_shape_parts_to_sdo_geometry with the layer's 3D and measured flags (kept arcs of
 * the feature's CAD data, a binary shape, through db_shape_to_sdo_geometry, written back as
 * arcs), then the record form. The caller widens edit_envelope once the value is written. 0;
 * -199 with "db_sqltype_buffer_feature::Error generating SdoGEOMETRY,\n" when no value can be
 * built; -27; -12; a geometry-library code. */
int db_sqltype_buffer_feature(DB_STREAM* stream, DB_SDA* statement, int32_t null_value);

/* The shape's integer envelope in coordinate units (minx, miny, maxx, maxy) into out; empty
 * (2147483647, 2147483647, 0, 0, as edit_envelope starts) without a shape or coordinate
 * reference. 0 or the geometry library's code. */
int db_sqltype_shape_envelope(const DB_STREAM* stream, const FEATURE_STRUCT* shape,
                              double out[4]);
/* Widens the stream's edit_envelope by db_sqltype_shape_envelope of the shape (once the value
 * is written). 0 or the geometry library's code. */
int db_sqltype_extend_envelope(DB_STREAM* stream, const FEATURE_STRUCT* shape);

/* Frees DB_STREAM::sdo_bind; null afterwards. */
void db_sqltype_free_binds(DB_STREAM* stream);

/* ---- dbsdo_layer_insert.cpp ---- */

/* A buffered insert into an external-kind business table: db_sqltype_init_insert, the row
 * count the stream's array size, the annotation buffer of annotated or CAD layers, the value
 * bound under name on the stream's insert statement (query_sda). 0 or the first failure. */
int db_sqltype_init_array_insert(DB_STREAM* stream, const char* name);

/* Appends the value's placeholder name to sql and sets the stream's point form (the
 * constructor of the value is the placeholder itself: PostgreSQL gives it the column's type). */
void db_sqltype_append_constructor(DB_STREAM* stream, std::string* sql, const char* name);

/* Finds the layer's spatial column among a write's column names (case ignored, qualifiers
 * dropped): *shape_position its index or -1. For a layer taking annotation columns (0x200000
 * or 0x400000, not 0x20), the positions of VX_ANNO_CAD_DATA and VX_ANNO_TEXT go into the
 * stream's anno_cad_column / anno_text_column (-1 none); when the shape column is named and
 * neither of them is, *appended (may be null) gets VX_ANNO_CAD_DATA and, for an annotated
 * layer, VX_ANNO_TEXT, the positions then those after the caller's columns. 0; -65. */
int db_stream_find_anno_columns(DB_STREAM* stream, int16_t count, char** names,
                                int32_t* shape_position, std::vector<std::string>* appended);

/* The annotation columns an external layer's insert or update writes beside its object: a
 * layer with annotation or CAD (0x200000 or 0x400000, not adopted: 0x20) whose write names the
 * shape column and neither VX_ANNO_CAD_DATA nor VX_ANNO_TEXT (a caller that names them writes
 * them itself) gets vx_anno_cad_data (the compressed shape's header and its annotation and CAD
 * blocks, db_sqltype_anno_value's form) and, with annotation, vx_anno_text (its text). */
struct DB_SDO_ANNO_VALUES {
    int32_t cad = 0;  /* the write sets vx_anno_cad_data */
    int32_t text = 0; /* and vx_anno_text */
    std::vector<uint8_t> cad_value;
    int16_t cad_indicator = -1; /* -1: NULL */
    char text_value[VX_ANNO_TEXT_SIZE] = {};
    int16_t text_indicator = -1;
    /* ", vx_anno_cad_data[, vx_anno_text]" and ", :zyl_anno_cad[, :zyl_anno_text]" of an
     * INSERT, ", vx_anno_cad_data = :zyl_anno_cad[, ...]" of an UPDATE ("" when none) */
    std::string names() const;
    std::string placeholders() const;
    std::string set_list() const;
    int32_t count() const { return cad + text; }
};

/* Which annotation columns the write of names (count of them) on the stream's layer adds
 * (none without a layer of the external kind). */
void db_sqltype_anno_columns(const DB_STREAM* stream, int16_t count, char* const* names,
                             DB_SDO_ANNO_VALUES* out);
/* Binds the added columns' values under :zyl_anno_cad and :zyl_anno_text on statement (the
 * bytes re-pointed by db_sqltype_anno_set_values). 0, or the bind's code (the error in the
 * stream). */
int db_sqltype_anno_bind(DB_STREAM* stream, DB_SDA* statement, DB_SDO_ANNO_VALUES* values);
/* The added columns' values of a row whose shape is feature (null: a NULL shape, both NULL):
 * its blocks (NULL without any) and, on an annotated layer, its annotation's text (NULL when
 * empty or absent); statement's bind of the blocks re-pointed. 0, -12, -27. */
int db_sqltype_anno_set_values(DB_STREAM* stream, DB_SDA* statement, DB_SDO_ANNO_VALUES* values,
                               const FEATURE_STRUCT* feature);

#endif /* DB_ORACLE_DBFEAT_SDO_BIND_H */
