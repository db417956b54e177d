/*
 * db/oracle/dbfeat_sdo.h
 *    The fetch side of geometry-object values: the per-stream state that reads the shapes of a
 *    layer of the SQL kind (0x4000000, the object in F<n>.points) or of the external kind
 *    (0x8000000, the object in the business table's own column), the define of such a column
 *    on a statement, and the conversion of one fetched value into the stream's shape.
 *
 * INTERFACE ROUTINES
 *    db_sqltype_init_state       - clears the whole fetch state of a new stream
 *    db_sqltype_free_objects     - frees it (stream close and free)
 *    db_sqltype_init_fetch       - prepares a fetch for the stream's array size and layer
 *    db_sqltype_define_column    - defines a select column that reads sdo_pack(col)
 *    db_sqltype_init_column_fetch - the external kind's "SELECT sdo_pack(col) FROM table"
 *    db_sqltype_copy_feature     - one fetched row into the row's shape and the stream's feature
 *    db_sqltype_copy_value       - the same for packed bytes the caller fetched itself
 *    db_sqltype_value_to_feature - packed bytes into any shape record (the search's candidates)
 *    db_sqltype_get_gtype        - the gtype of a fetched row into fetch_geom, and its kind
 *    db_sqltype_gtype_kind       - the kind of a gtype (0 none, 1 point, 2 line, 3 polygon, 5,
 *                                  6, 7)
 *    db_sqltype_pack_column      - the select-list text "<admin>.sdo_pack(<column>)"
 *    db_sqltype_anno_value       - the SQL kind's anno column value of a feature to write
 *    db_sqltype_merge_anno       - a fetched anno column value into the row's feature
 *
 * NOTES
 *    A value is never read in the composite's record form: the select list asks
 *    <admin>.sdo_pack(col) (bytea, the packed form that db_sdo_unpack reads), so a fetched
 *    object is a LONG RAW value of the statement layer. Each row has its own slot of
 *    value_width bytes; a longer value arrives cut (return code 1406): the feature fetch
 *    (dbarray_copy) reads it again whole by its fid and converts those bytes
 *    (db_sqltype_copy_value); on a statement of this module alone it is that row's error.
 *
 *    A NULL object (indicator -1) gives indicator 1 and an empty shape, never an earlier
 *    row's shape. A value that cannot be read (bad offsets, counts, unknown gtype, a cut
 *    packed form) is that row's error: the code is returned and nothing is read out of range.
 *
 *    A value with arcs is densified for the shape, and its undensified binary shape is kept as
 *    the CAD data of the stream's feature (tagged "CaD"), so that a write of the same feature
 *    writes the arcs back.
 *
 *    The bind side (insert and update values) is its own module (dbfeat_sdo_bind) with its
 *    own record; this one owns only DB_STREAM::sdo_fetch.
 */
#ifndef DB_ORACLE_DBFEAT_SDO_H
#define DB_ORACLE_DBFEAT_SDO_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "db/oracle/dbspatialtype_io.h"
#include "db/oracle/dbstream.h"
#include "zyl_records.h"

/* The slot width of one fetched packed value: the stream's shape bytes over its rows, within
 * these bounds. */
#define DB_SDO_VALUE_WIDTH     8192
#define DB_SDO_VALUE_WIDTH_MAX 65535

/* Frees a geometry-library shape / an object record (the owners below). */
struct DbShapeFree {
    void operator()(FEATURE_STRUCT* shape) const;
};
struct DbSdoGeomFree {
    void operator()(DB_SDO_GEOM* geom) const;
};
struct DbMallocFree {
    void operator()(void* p) const { std::free(p); }
};

/* Geometry-object fetch state of a stream (DB_STREAM::sdo_fetch): made by
 * db_sqltype_init_fetch with new, ended by db_sqltype_free_objects. Owns everything it holds. */
struct DB_SDO_FETCH {
    int32_t rows = 0;                /* per-row entries of the arrays below */
    int32_t value_width = 0;         /* bytes of one row's slot in values */
    /* rows * value_width: each row's packed value, written by the fetch before it is read
     * (lengths); left unzeroed, as a fetch of a few rows touches a few of its pages only */
    std::unique_ptr<uint8_t[]> values;
    std::vector<int16_t> indicators; /* per row: -1 a NULL object */
    std::vector<uint16_t> lengths;   /* per row: bytes in its slot */
    std::vector<uint16_t> codes;     /* per row: 0, 1405 NULL, 1406 cut */
    /* per row: the row's shape in the layer's coordinate ref */
    std::vector<std::unique_ptr<FEATURE_STRUCT, DbShapeFree>> shapes;
    std::unique_ptr<DB_SDO_GEOM, DbSdoGeomFree> fetch_geom; /* the value being read */
    int32_t has_z = 0;                                      /* the layer's 0x10000 */
    int32_t has_m = 0;                                      /* the layer's 0x80000 */
    int32_t verify = 0;       /* DBTUNE SDO_VERIFY, or an adopted layer (0x20) */
    int32_t verify_layer = 0; /* the layer whose keyword gave verify (read once a layer) */
    int32_t prepared = 0;     /* a fetch is prepared for prepared_rows rows */
    int32_t prepared_rows = 0;
    int32_t column_selected = 0; /* the statement reads the business table's column (0x8000000) */
    /* the binary shape of the value, grown by the conversion (malloc'd: it reallocates) */
    std::unique_ptr<unsigned char, DbMallocFree> shape_bytes;
    size_t shape_bytes_size = 0;
    std::vector<char> anno_cad_buffer; /* 60000 bytes for annotated or CAD external layers */
    int32_t dbms_release = 0;          /* the connection's release code */
};

/* Clears the fetch state (no allocation): sdo_fetch null. */
void db_sqltype_init_state(DB_STREAM* stream);
/* Frees the fetch state and everything it holds; sdo_fetch null afterwards. */
void db_sqltype_free_objects(DB_STREAM* stream);
/* Makes (or keeps) the state for the stream's array size (spec.max_array_size, at least 1):
 * the value slots, the rows' shapes (each made in the layer's coordinate reference at its row's
 * first conversion, again when the reference changed), the release code, SDO_VERIFY of the
 * layer's keyword, fetch_geom.
 * 0, -12, -65 (no layer), or the geometry library's code. */
int db_sqltype_init_fetch(DB_STREAM* stream);
/* Defines select column position (1-based) of statement as the packed values of the rows.
 * 0, -51 (recorded in the stream), -12 (no fetch state: call db_sqltype_init_fetch first). */
int db_sqltype_define_column(DB_STREAM* stream, DB_SDA* statement, int32_t position);
/* External kind: prepares "SELECT <admin>.sdo_pack(<col>) FROM <owner>.<table>" on
 * feature_sda (checked names), column 1 defined; the query's row-id fields stay as they are. 0, -322, -51
 * (recorded), -196 for a layer of another kind. */
int db_sqltype_init_column_fetch(DB_STREAM* stream);
/* Converts fetched row row into the row's shape and the stream's feature. *indicator (may be
 * null) 1 for a NULL object (empty shape), 2 for a shape. In extent mode (sdo_extent_mode)
 * the value's first two vertices become edit_envelope and nothing else changes.
 * 0; -12; -199, -200 (a value that is not a shape of the layer); a geometry-library code
 * (also stored as the stream's error). */
int db_sqltype_copy_feature(DB_STREAM* stream, int32_t row, int16_t* indicator);
/* As db_sqltype_copy_feature for the packed bytes data (length bytes; null: a NULL object)
 * that the caller fetched for row row (its shape slot). Codes as there. */
int db_sqltype_copy_value(DB_STREAM* stream, int32_t row, const uint8_t* data, size_t length,
                          int16_t* indicator);
/* The same for a value the caller holds, into target (any shape record), through the fetch
 * state's first shape slot; null_value: a NULL object (empty shape). Codes as there. */
int db_sqltype_value_to_feature(DB_STREAM* stream, const uint8_t* data, size_t length,
                                bool null_value, FEATURE_STRUCT* target);
/* The gtype of fetched row row read into fetch_geom; returns its kind (>= 0) or a negative
 * code for a value that cannot be read. */
int db_sqltype_get_gtype(DB_CONTEXT* context, DB_SDO_FETCH* state, int32_t row);
/* The kind of gtype for a release code: below release 7 or below 2000 the gtype itself,
 * otherwise the gtype less 2000, 3000 or 4000. */
int32_t db_sqltype_gtype_kind(int32_t gtype, int32_t release);
/* "<admin>.sdo_pack(<column>)" with the admin schema of the connection; column is an already
 * checked (and possibly qualified) name. */
std::string db_sqltype_pack_column(const DB_CONTEXT* context, const std::string& column);

/* The anno column of an annotated layer of the SQL kind: the object holds the shape, and this
 * value the rest of the compressed feature, its header (8 bytes) followed by its annotation
 * and CAD blocks as the feature's buffer holds them (arcs kept as CAD data included). *out
 * empty (a NULL value) when the feature has neither block. 0, -12, -27. */
int db_sqltype_anno_value(const FEATURE_STRUCT* feature, std::vector<uint8_t>* out);
/* The stored anno value (length bytes; null or the header alone: nothing) into feature, which
 * the row's object filled: its compressed bytes are made again without annotation and CAD
 * blocks, then followed by the stored blocks under one header (the stored annotation and CAD
 * flags, the feature's Z and measure flags, the length of both). 0, -12, -27 (blocks their
 * header does not announce, or a length beyond the buffer's range). */
int db_sqltype_merge_anno(DB_STREAM* stream, FEATURE_STRUCT* feature, const uint8_t* value,
                          size_t length);

#endif /* DB_ORACLE_DBFEAT_SDO_H */
