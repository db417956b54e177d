/*
 * db/oracle/dbarray_features.h
 *    The shapes of a layer query's rows read from the layer's feature table in arrays: the
 *    fetch buffers of a stream, the fid list of a batch, the feature SELECT by storage kind,
 *    its array fetch (dbarray_features.cpp), and the copy of one fetched feature into the
 *    stream's shape with the cache of values longer than a row's width (dbarray_copy.cpp).
 *
 * INTERFACE ROUTINES
 *    db_points_buffer_size          - bytes of the points buffer and of one row in it
 *    db_alloc_feature_fetch_buffers - makes (or rewinds and grows) the buffers of a query
 *    db_free_feature_fetch_buffers  - frees them (free_all 1) or rewinds them (0)
 *    db_feature_arrays              - the per-row arrays of the current feature array
 *    db_collect_batch_fids          - the distinct fids of the attribute batch into the list
 *    db_fetch_features_by_fids      - the fid list of the batch and, when needed, the SELECT
 *    db_fetch_all_features          - the SELECT without fid list (the feature scan, kind 2)
 *    db_prepare_feature_query       - builds, prepares, defines and binds the SELECT
 *    db_bind_FidList_array          - binds the fid list to the SELECT
 *    db_array_fetch_features        - executes for the current list or fetches on
 *    db_fetched_feature_fid         - the fid of a fetched feature row
 *    db_stream_own_feature          - the stream's own shape record (no shape column)
 *    db_copy_current_feature        - one fetched feature into the stream's shape
 *    db_current_feature_row         - the array row of the next feature to copy
 *    db_copy_feature_row, S_copy_LOB_feature - the copy by storage kind
 *    db_copy_point_feature          - the one-point shape of the point kinds 6 and 7
 *    db_fetch_points_only           - reads a value longer than a row's width again, alone
 *    db_copy_cached_points          - a value the search read again, from the cache
 *    db_clear_points_cache          - empties the cache (each fid list of a search)
 *
 * NOTES
 *    Both binary storage kinds keep the compressed shape in F<n>.points (bytea): LONG RAW
 *    (0x1000000) and LOB (0x10000000) are fetched the same way, and the kind bit chooses the
 *    copy's branch. The SQL geometry-object kind (0x4000000) keeps the object in F<n>.points
 *    and is read the same way, the select asking <admin>.sdo_pack(points) (dbfeat_sdo): its
 *    copy converts the packed object into the shape, a cut value's whole length read from its
 *    counts. The normalized kind (0x800000) reads its geometry rows through dbsdo_search (the
 *    same fid lists, its own statement and arrays). The external kind (0x8000000) gives -196
 *    here; the kind without points (0x2000000) -196 as well.
 *
 *    The SELECT of the kinds other than 2 reads
 *        fid, numofpts, entity, points, eminx, eminy, emaxx, emaxy[, anno_text[, anno]]
 *    of F<n> (owner-qualified, checked; anno for annotated layers of the SQL kind, whose
 *    annotation and CAD blocks it holds beside the object, merged into the row's shape by
 *    dbfeat_sdo and read again alone when it came cut), with "WHERE F_.fid = ANY(:fids::int4[])"
 * and "ORDER BY F_.fid" unless it scans the whole table; the list is one parameter of the ids of
 * the batch (the slots beyond the list hold 0 and match no feature). In kind 2 the same feature
 * columns come behind the attribute columns and their hidden columns in the query statement itself
 * (the set-up's feature join): only the defines are added here.
 *
 *    A points value is read into its row's slot of the points buffer, points_row_bytes wide;
 *    a longer value arrives cut (return code 1406) and is read again alone by its fid, its
 *    whole length taken from the leading varLONG of the bytes that came. A NULL value (1405)
 *    gives an empty shape (numofpts 0, no bytes), never the bytes of an earlier row.
 *
 *    During a spatial search the values read again are kept for the fid list (the cache);
 *    a later copy of the same fid takes them from there, and a fid the cache lacks is read
 *    again, so a copy never hands out another feature's bytes.
 *
 *    The stored envelope (eminx .. emaxy, in layer units) comes with every row of the SELECT;
 *    db_stream_row_envelope converts it to system units, so that the filters test it before
 *    the points are decoded.
 */
#ifndef DB_ORACLE_DBARRAY_FEATURES_H
#define DB_ORACLE_DBARRAY_FEATURES_H

#include <cstdint>

#include "common/anno.h"
#include "db/oracle/dbstream.h"

#define DB_POINTS_ROW_MIN_BYTES 8

/* One value read again alone, kept for the fid list of a search. */
typedef struct DB_CACHED_POINTS {
    int32_t fid;
    int32_t length;
    uint8_t* data; /* owned (malloc) */
} DB_CACHED_POINTS;

/* The per-row arrays of one feature array (feature_fetch.feature_arrays points at this
 * record; it owns everything it points at). rows is the array size n of the stream. */
typedef struct DB_FEATURE_ARRAYS {
    int32_t rows;
    int32_t* fids;                         /* fetched fids */
    int32_t* numofpts;                     /* point counts */
    int16_t* entities;                     /* entity types */
    double* envelopes;                     /* 4 per row: eminx, eminy, emaxx, emaxy (layer units) */
    int16_t* envelope_indicators;          /* per row: -1 when the row's envelope is missing */
    char (*anno_texts)[VX_ANNO_TEXT_SIZE]; /* null without annotation */
    int16_t* anno_indicators;
    uint16_t* points_codes; /* per row: 0, 1405 null, 1406 cut */
    int32_t has_envelopes;  /* the statement reads the stored envelope */
    int32_t has_anno_texts; /* the statement reads the annotation text */
    /* the anno column of an annotated SQL-kind layer (dbfeat_sdo's form): a slot a row of
     * anno_width bytes, as wide as the points' */
    uint8_t* anno_values;
    int32_t anno_width;
    int16_t* anno_value_indicators;
    uint16_t* anno_lengths;
    uint16_t* anno_codes;    /* per row: 0, 1405 null, 1406 cut */
    int32_t has_anno_values; /* the statement reads the anno column */
    char* fid_list_text;    /* "{5,7}": the bound list; owned */
    int32_t fid_list_capacity;
    DB_SDA* statement;       /* the statement the defines are on (borrowed) */
    int32_t listed;          /* ids in the current list */
    DB_CACHED_POINTS* cache; /* values read again (search); owned */
    int32_t cache_count;
    int32_t cache_capacity;
    FEATURE_STRUCT* own_feature; /* the stream's own shape (QmShapeCreate) */
    int32_t* point_fids;         /* kinds 6 and 7: the point of each row as its index row */
    int32_t* point_xs;           /* gives it (fid, maximum corner; system units) */
    int32_t* point_ys;
    int32_t points_buffer_bytes; /* the points buffer: rows * points_row_bytes */
    int32_t points_only_ready;   /* points_only_sda is prepared for the query */
    int32_t points_only_fid;     /* its bound fid */
    int32_t copied_row;          /* the array row of the last copy (-1 none) */
    int32_t search_lists;        /* candidate lists of the search that gave rows */
    int32_t rows_handed;         /* rows DB_stream_fetch_row handed out for the query */
    uint8_t* row_value;          /* a long value of the search's row, read once; owned */
    int32_t row_value_length;
    int32_t row_value_column;
    int32_t row_value_row;    /* rows_handed when it was read */
    int32_t row_value_offset; /* bytes handed out */
} DB_FEATURE_ARRAYS;

/* ---- buffers (dbarray_features.cpp) ---- */

/* Sets points_row_bytes from the layer's optimal array size (else the stream spec's
 * shape_point_bytes) over the array size. 0; -57 below 8 bytes a row; -65 without layer. */
int db_points_buffer_size(DB_STREAM* stream);
/* Kinds 6 and 7 make nothing (their shapes are the search's points). 0, -57, -12, -65. */
int db_alloc_feature_fetch_buffers(DB_STREAM* stream);
/* free_all 1: everything of the stream freed (DB_stream_close), its per-row arrays and fid
 * lists given to the connection, where the next query of as many rows takes them
 * (db_alloc_feature_fetch_buffers); 0: rewound for the next query. The cache's values and
 * points_only_sda go in both cases; features_first becomes 1, the counters 0. */
void db_free_feature_fetch_buffers(DB_STREAM* stream, int32_t free_all);
/* The arrays of the stream, null before db_alloc_feature_fetch_buffers. */
DB_FEATURE_ARRAYS* db_feature_arrays(DB_STREAM* stream);

/* ---- the fid list and the SELECT (dbarray_features.cpp) ---- */

/* The distinct fids of the attribute batch from its current row on (ascending: the batch's
 * rows are walked in fid order) into fids, 0 in the slots after them; *count their number.
 * The fetch counters are reset so the next array fetch executes for the new list. */
int db_collect_batch_fids(DB_STREAM* stream, int32_t* count);
/* The list of the batch (with the envelope filter: the search's, search_fid_count of them)
 * and the SELECT prepared when it is not. 0 or the prepare's code. */
int db_fetch_features_by_fids(DB_STREAM* stream);
/* The SELECT without a list: a scan of F<n>, or the defines on the query statement in kind 2.
 * 0, -196 for a kind without binary points, or the prepare's code. */
int db_fetch_all_features(DB_STREAM* stream);
/* count -1: no list (scan, or kind 2). 0, -51 (define or bind, recorded), -196, -322, -12, or
 * the prepare's mapped code. */
int db_prepare_feature_query(DB_STREAM* stream, int32_t count);
/* Binds the list text to the SELECT: 0 or -51 (recorded; the statement freed). */
int db_bind_FidList_array(DB_STREAM* stream);
/* 0 with rows in the array, 1403 when the statement has no (more) rows, -42, -51. Kind 5 asks
 * for one row more than the slots, so the end is seen with the last array. */
int db_array_fetch_features(DB_STREAM* stream);
/* The fid of fetched feature row row (0 outside the array). */
int32_t db_fetched_feature_fid(DB_STREAM* stream, int32_t row);
/* The stored envelope of fetched feature row row in system units: 1, or 0 when the row has
 * none to test (no envelope columns, a NULL, no coordinate reference, no conversion). */
int db_stream_row_envelope(DB_STREAM* stream, int32_t row, ENVELOPE* out);
/* The stream's own shape (made once, with the layer's coordinate reference), for a query
 * whose shapes are tested but not handed out. Null without memory. */
FEATURE_STRUCT* db_stream_own_feature(DB_STREAM* stream);

/* ---- the copy (dbarray_copy.cpp) ---- */

/* row >= 0 is the caller's array row ("given"); -1 the next row of the array. 0; -4 when no
 * fetched row is left; -196; -12; -51. On success feature_rows_left goes down by one. */
int db_copy_current_feature(DB_STREAM* stream, int32_t row);
/* The array row of the next feature (kinds 2 and 5: the position; the search kinds:
 * feature_row_order[position]). 0 or -4. */
int db_current_feature_row(DB_STREAM* stream, int32_t* row);
/* The normalized copy: the next feature assembled from the geometry rows selected for the
 * batch's fid list (or the whole layer) into the stream's shape. 0, -4, -27, -51, -12. */
int db_copy_normalized_feature(DB_STREAM* stream);
/* The LONG RAW copy of row (given: the row was named by the caller, as the search does). */
int db_copy_feature_row(DB_STREAM* stream, int32_t row, int32_t given);
/* The geometry-object copy of row: its packed value converted into the stream's shape. */
int db_copy_sdo_feature(DB_STREAM* stream, int32_t row, int32_t given);
/* The LOB copy of row. */
int S_copy_LOB_feature(DB_STREAM* stream, int32_t row);
/* The search's point of row (point_fids, point_xs, point_ys) as a one-point shape (kinds 6
 * and 7): entity 1, one point. 0, -12, or the encoder's code. */
int db_copy_point_feature(DB_STREAM* stream, FEATURE_STRUCT* shape, int32_t row);
/* The whole points value of row read alone by its fid into the shape; kept in the cache
 * during a search. 0, -12, -51 (recorded). */
int db_fetch_points_only(DB_STREAM* stream, int32_t row);
/* The cached value of fid into the shape: 0, 1 when the cache lacks it, -12. */
int db_copy_cached_points(DB_STREAM* stream, int32_t fid);
void db_clear_points_cache(DB_STREAM* stream);

#endif /* DB_ORACLE_DBARRAY_FEATURES_H */
