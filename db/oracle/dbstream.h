/*
 * db/oracle/dbstream.h
 *    Database streams of the second library: the record of a stream of a server connection,
 *    made, reset and emptied here, the few operations that set or read one of its fields, and
 *    the choice of a layer query's kind that every fetch path switches on.
 *
 * INTERFACE ROUTINES
 *    DB_stream_init                 - allocates and initialises a stream of a connection
 *    DB_stream_close                - resets the stream after a statement
 *    DB_stream_free                 - closes with both flags and empties the record for good
 *    DB_stream_set_operation_mode   - 0 to 3
 *    DB_stream_set_layer            - the layer of a table becomes the current layer
 *    DB_stream_get_rastercolumn_id, DB_stream_set_rastercolumn_id
 *    DB_stream_get_layer, DB_stream_get_error, DB_stream_get_feature_array_rows,
 *    DB_stream_get_update_where, DB_stream_get_user_name, DB_stream_get_no_area_autolock,
 *    DB_stream_get_row_lock_registration - what the server reads of a stream
 *    db_stream_get_next_fid         - the next feature id of the current layer
 *    db_stream_copy_queryinfo       - the stream's own copy of a VX_QUERYINFO
 *    db_stream_select_query_kind    - chooses and stores the kind of a layer query (2 to 7)
 *
 * NOTES
 *    DB_stream_init constructs the record in zero-filled heap memory (calloc) and
 *    DB_stream_free destroys it, so the caller gives the memory back with free() as it does
 *    with the first library's streams. Fields keep their record order; the groups whose
 *    meaning a later step gives (feature fetch and writes, the geometry-object and normalized
 *    forms, the grid search, rasters, versioned edits) hang off the record as records of
 *    their own, null or empty until that step sets them up.
 *
 *    Borrowed: user_name, layer (an entry of the connection's layer cache), context, filters.
 *    Owned: everything else that is a pointer.
 *
 *    Values of free SQL are fetched whole: a binary column (LONG RAW or BLOB, both bytea) and
 *    a long text (CLOB, text) come back in one value per row, kept in the attribute array's
 *    long-value slots, and DB_stream_get_blob_segment hands out pieces from it.
 */
#ifndef DB_ORACLE_DBSTREAM_H
#define DB_ORACLE_DBSTREAM_H

#include <cstdint>

#include "db/common/dbrowlock_io.h"
#include "db/interface/dbstream.h"
#include "db/oracle/dbansi.h"
#include "zyl_records.h"

struct DB_LOB_LOCATOR;   /* a LOB value held in memory (dbdescribe) */
struct DB_SQLTYPE_STATE; /* geometry-object fetch and insert state */
struct DB_SDO_STREAM;    /* normalized-layer state */
struct DB_SDO_SEARCH;    /* normalized-layer reads: geometry rows, windows, batch */
struct DB_GRID_SEARCH;   /* grid spatial search state */
struct DB_SPIX_WRITE;    /* grid-index rows of the writes (dbspix_io) */
struct DB_STATE_UPDATE;  /* versioned updates' row order and replaced rasters (dbwrite_state) */
struct DB_RASTER_TILES;  /* tile buffer and its arrays of a raster query or write */
struct DB_TILE_INSERT;   /* the tile INSERT of a raster write (dbinsert_tile) */
struct DB_INSERT;        /* a business-table insert's columns, batch and rows (dbinsert) */
struct DB_SDO_FETCH;     /* geometry-object fetch state (dbfeat_sdo) */
struct DB_SDO_BIND;      /* geometry-object write state (dbfeat_sdo_bind) */
struct DB_SDO_WRITE;     /* normalized-layer buffers and writes (dbsdo_misc, dbsdo_write) */

#define DB_STREAM_MAX_ARRAY_SIZE 250
#define DB_QUERY_KIND_NONE       5
#define DB_STREAM_NAME_SIZE      16
#define DB_FEATURE_TABLE_SIZE    228
#define DB_STREAM_TABLE_SIZE     160
#define DB_STREAM_NAME_PART      32
#define DB_OBJECT_WINDOW_SIZE    112 /* "(x,y),(x,y)" of four %.17g values */

/* The second DBMS's external types of the fetch formats (column_dbms_types). */
#define DB_EXT_INTEGER    3
#define DB_EXT_FLOAT      4
#define DB_EXT_STRING     5
#define DB_EXT_DATE       12
#define DB_EXT_LONG_RAW   24
#define DB_EXT_OBJECT     108
#define DB_EXT_CLOB       112
#define DB_EXT_BLOB       113
#define DB_DATE_BYTES     7
#define DB_LONG_RAW_WIDTH 60000

/* The piece status of a value read in pieces: more is waiting. */
#define DB_PIECE_WAITING 99

/* The LOB buffer of one BLOB or CLOB column, or of a LOB-kind layer's points column. */
typedef struct DB_LOB_BUFFER {
    DB_SDA locator_sda;        /* the column's locator select of the writers */
    DB_SDA row_id_sda;         /* the row-id select of a where-clause update */
    DB_LOB_LOCATOR** locators; /* rows values; owned */
    int32_t rows;
    char (*row_ids)[19]; /* rows row-id texts; owned */
    int32_t prepared;    /* locator_sda holds a select for prepared_rows rows */
    int32_t prepared_rows;
    int32_t* fids;               /* owned */
    int16_t* fid_indicators;     /* owned */
    int16_t* locator_indicators; /* owned */
    int32_t update_row_count;
} DB_LOB_BUFFER;

/* The LOB column set of a stream or a table. */
typedef struct DB_LOB_COLUMNS {
    int32_t described;      /* described for the current statement */
    int32_t* types;         /* per column 112, 113, 24 or 0; owned */
    DB_LOB_BUFFER* buffers; /* per column; owned */
    int64_t* lengths;       /* per column the read position of its value; owned */
    int32_t count;          /* BLOB and CLOB columns */
    int32_t columns;        /* entries of types, buffers and lengths */
} DB_LOB_COLUMNS;

/* One whole long value of a row (a bytea or text column fetched in full). */
typedef struct DB_LONG_VALUE {
    uint8_t* data; /* owned (malloc); null for a null value */
    int64_t length;
    int64_t capacity;
} DB_LONG_VALUE;

/* A fetched row and its feature id. */
typedef struct DB_ROW_ORDER {
    int32_t fid;
    int32_t row;
} DB_ROW_ORDER;

/* Feature-fetch state: fid lists, point buffers and counters of reading the shapes of the
 * fetched rows from the feature table. */
typedef struct DB_FEATURE_FETCH {
    int32_t first_fid;      /* -1 at start */
    int32_t features_first; /* 1 until the feature select is prepared for the query */
    int32_t* fids;          /* fid list of the current batch; owned */
    int32_t search_fid_count;
    int32_t feature_fid_slots;
    int32_t feature_rows;
    int32_t feature_rows_total;
    int32_t feature_rows_left;
    int32_t feature_fetch_status;
    int32_t* feature_row_order; /* owned */
    char* feature_sql;          /* owned */
    void* feature_arrays;       /* one block per fetch array; owned */
    int16_t* fid_indicators;    /* owned */
    int16_t* points_indicators; /* owned */
    int32_t* points_lengths;    /* owned */
    uint8_t* points_buffer;     /* owned */
    int32_t points_row_bytes;
    char* anno_fetch_buffer;           /* owned */
    DB_LOB_LOCATOR** feature_locators; /* owned */
} DB_FEATURE_FETCH;

/* Feature-write state: the insert arrays of the feature table and their points areas. */
typedef struct DB_FEATURE_WRITE {
    ENVELOPE feature_envelope;
    int16_t measure_indicator;   /* -1 at start */
    int32_t capacity;            /* rows per batch (the stream's array size) */
    int32_t rows;                /* rows in the batch */
    int32_t batch_envelope[4];   /* minx, miny, maxx, maxy; empty 2147483647, 2147483647, 0, 0 */
    void* arrays;                /* the column block; owned */
    void* single_row;            /* one buffered row; owned */
    int32_t* points_lengths;     /* owned */
    int16_t* points_indicators;  /* owned */
    int16_t* measure_indicators; /* owned */
    uint8_t* points_area;        /* owned */
    int32_t points_free;
    int32_t points_used;
    uint8_t* oversize_row; /* borrowed or owned by storage kind */
    int32_t oversize_length;
    int32_t feature_storage_kind;
    DB_LOB_BUFFER feature_lob; /* the points column of a LOB-kind layer */
    int32_t feature_lob_rows;
    /* the buffered batch (dbfeat) */
    double batch_plane_envelope[4]; /* the batch's x and y in coordinate units; empty as
                                     * edit_envelope */
    int32_t oversize;               /* the batch holds one row larger than the shape bytes */
    int32_t ahead;                  /* a full batch goes out while the next rows are bound */
    int32_t sent_ahead;             /* a batch is running ahead (2: under its autolock) */
    int32_t ahead_carried_business; /* it holds business rows of its features too */
    int32_t ahead_envelope[4];      /* its batch_envelope, for the autolock's removal */
    double ahead_plane_envelope[4]; /* its batch_plane_envelope */
    DB_SDA* business_sda;           /* the business rows that travel with each batch; borrowed */
} DB_FEATURE_WRITE;

/* Raster state of a raster query or write. */
typedef struct DB_STREAM_RASTER {
    char raster_column_owner[DB_STREAM_NAME_PART];
    char raster_column_table[DB_STREAM_TABLE_SIZE];
    char raster_column[DB_STREAM_NAME_PART]; /* empty: none */
    int32_t raster_column_id;
    int32_t raster_band_id; /* -1 at start */
    int32_t raster_row;
    int32_t raster_col;
    int32_t raster_level;
    char block_table[200];
    VX_RASCONSTRAINT* raster_constraint; /* owned */
    int32_t tile_column_offset;
    int32_t tile_row_offset;
    char* raster_query_sql; /* owned */
    int32_t set_row_raster_id;
    int32_t default_level;
    DB_RASTER_TILES* tiles; /* owned */
    void* tile_buffer;      /* owned (VXS_buffer_free) */
    int32_t tile_buffer_size;
    int32_t pixel_stmt_ready;
    int32_t tile_bytes_written;
    int32_t tile_commit_bytes;
    int32_t conflict_tile_prepared;
    DB_TILE_INSERT* tile_insert; /* the tile INSERT of this raster column; owned */
} DB_STREAM_RASTER;

/* A normalized layer's rows as a stream read them (dbsdo): the first two _SDODIM rows in
 * fetch order and the _SDOLAYER row, the latter for layer `layer_id` once `loaded`. */
typedef struct DB_SDO_LAYER_INFO {
    struct {
        int32_t dimnum[2];
        double lb[2], ub[2], tolerance[2];
        char dimname[2][31];
    } dims;
    int32_t ordcnt;
    int32_t level;
    int32_t verify_geometry;
    int32_t loaded;
    int32_t layer_id;
} DB_SDO_LAYER_INFO;

typedef struct DB_STREAM {
    /* identity and current query */
    int32_t array_insert_active;
    int32_t update_pending;
    const char* user_name; /* given to DB_stream_init; borrowed */
    char stream_name[DB_STREAM_NAME_SIZE];
    int32_t array_flushed;
    LAYER* layer; /* borrowed from the layer cache */
    int32_t shape_selected;
    int32_t feature_scan;
    int32_t no_autolock;
    int32_t refetch_features;
    int32_t feature_update_prepared;
    int32_t feature_insert_prepared;
    DB_SDA feature_sda;
    DB_SDA feature_sda2;
    DB_SDA envelope_sda;
    DB_SDA row_envelope_sda; /* the row envelope's own select (dbenvp_io) */
    char* row_envelope_text; /* the text prepared on it; owned */
    FEATURE_STRUCT* feature; /* the caller's shape of the row, or the stream's own */
    char feature_table[DB_FEATURE_TABLE_SIZE];
    int16_t shape_column; /* -1 none */
    int32_t feature_in_from;
    int32_t search_hits;
    DB_FEATURE_FETCH feature_fetch;
    DB_SDA points_only_sda;
    int32_t fid_list_position; /* fid-list cursor; -1 at start */
    DB_FEATURE_WRITE feature_write;

    /* statement and attribute array */
    DB_SDA query_sda;
    DB_SDA aux_sda;
    DB_SDA describe_sda;
    int32_t use_describe_sda;
    int32_t attribute_query;
    char* select_list;         /* owned, as the other SQL texts */
    char* feature_select_list; /* may be select_list itself */
    char* from_list;
    char* base_from_list;
    char* plain_from_list;
    char* where_text; /* also the where clause of a business-table update */
    char* feature_where_text;
    int16_t num_columns;
    VX_COLUMN_DEF* column_defs;
    int32_t fetch_shape_fid;
    char table_name[DB_STREAM_TABLE_SIZE];
    char table_owner[DB_STREAM_NAME_PART];
    char spatial_column[DB_STREAM_NAME_PART];
    int32_t fetch_row_id;  /* the statement reads the row id behind the caller's columns */
    int32_t row_id_column; /* -1 none */
    int32_t current_row;
    void** value_buffers;       /* per column its value buffer */
    int16_t* column_indicators; /* per column, of the current row */
    int16_t* column_lengths;
    int32_t piece_length;
    int32_t piece_pending;
    int32_t* column_sizes;      /* per column: size, or read offset of a long value */
    int32_t* column_widths;     /* per column: fetch width in bytes */
    int32_t* column_dbms_types; /* per column: external type */
    int32_t attr_buffer_size;   /* -1: no fetch buffers */
    char* attr_buffer_next;
    char* attr_buffer;
    DB_LONG_VALUE** long_raw_buffers; /* per column (null for a short one): its row values */
    uint8_t** date_buffers;           /* per column (null for a non-date): a 7-byte buffer */
    int32_t rows_fetched;
    int32_t rows_total;
    int32_t rows_left;
    int32_t fetch_status;
    int32_t rows_per_fetch;
    int32_t array_executed;   /* the statement of the array fetch has been executed */
    int16_t** indicators;     /* per column: one per row */
    uint16_t** lengths;       /* per column: one per row */
    int16_t** insert_lengths; /* per column: value lengths per row of an array insert */
    int32_t insert_rows;
    int32_t insert_rows_since_commit;
    int32_t insert_batch_rows;
    int32_t insert_has_lob;
    DB_INSERT* insert;         /* the insert set up on query_sda; owned */
    int32_t insert_array_size; /* rows per buffered batch asked for; 0: spec.max_array_size */
    int32_t anno_bind_value;
    int32_t state_id_bind_value;
    char** insert_column_names; /* owned */
    int32_t insert_column_count;
    char* fid_list_sql;
    DB_ROW_ORDER* row_order; /* fetched rows by feature id; owned */
    int32_t num_tables;
    char** tables; /* borrowed from query_info */
    int32_t feature_join_added;
    char* query_where; /* borrowed from query_info */
    int32_t has_long_raw;
    int32_t long_raw_piecewise;
    int32_t long_raw_first_int;
    int32_t* value_sizes;    /* per column: the size of its value in the current row */
    int32_t* long_raw_sizes; /* per long column: its buffer size */
    int16_t num_long_raw;
    char** long_raw_names;
    int32_t* long_raw_nullable;
    int32_t* long_raw_codes;   /* per row: return code of the read by row id */
    char* long_raw_row_ids;    /* the row ids of the array */
    int32_t* long_raw_columns; /* positions of the long columns */
    int32_t piece_status;
    DB_SDA long_raw_sda;
    DB_LOB_COLUMNS lob_columns;
    int16_t** piece_indicators;
    char* blob_sql;
    int32_t blob_stmt_ready;
    int32_t blob_stmt_versioned;
    int32_t blob_row;       /* -1 none */
    int32_t blob_bound_row; /* -1 none */
    int32_t lob_lengths_wanted;
    int32_t sdo_shape_selected;
    int16_t hidden_columns;
    int32_t search_extra_first; /* -1 at start */
    int32_t search_extra_pair;
    int32_t search_extra_id;
    int32_t search_row_id; /* a search's rows carry the logfile table's row id behind the
                              caller's columns (kinds 4 and 7) */
    int32_t anno_cad_column;   /* -1 none */
    int32_t anno_text_column;  /* -1 none */
    DB_SQLTYPE_STATE* sqltype; /* geometry-object fetch and insert state; owned */
    int32_t storage_kind;
    VX_QUERYINFO* query_info; /* owned copy */
    int32_t state_bind;
    int32_t num_buffers;
    int32_t extra_int_column;
    int32_t envelope_filter;
    ENVELOPE search_envelope; /* empty 2147483647, 2147483647, 0, 0 */
    FEATURE_STRUCT* search_feature;
    DB_SDA search_sda;
    DB_SDA search_sda2;
    DB_GRID_SEARCH* grid_search; /* owned */
    int32_t* grid_cells;         /* owned */
    int32_t grid_cell_count;
    int32_t grid_counter;
    DB_SPIX_WRITE* spix; /* grid-index rows of the feature writes; owned (dbspix_io) */
    DB_SDO_FETCH* sdo_fetch; /* geometry-object values read by the stream; owned (dbfeat_sdo) */
    DB_SDO_SEARCH* sdo_search; /* normalized-layer reads (dbsdo_search); owned */

    /* logging, normalized layers, rasters, filters, row locks, error */
    int32_t auto_log;
    int32_t auto_log_fdes;
    int32_t auto_log_by_execution; /* 1: the logging came with an execution's descriptor */
    LOGFILE auto_logfile;
    DB_SDO_STREAM* sdo; /* owned */
    int32_t sdo_windows_exist;
    int32_t sdo_window_count;
    char** sdo_window_names;
    int32_t sdo_window_capacity;
    DB_SDO_LAYER_INFO sdo_info; /* the normalized layer's rows read (dbsdo) */
    DB_STREAM_RASTER raster;
    DB_SDA raster_sda;
    DB_SDA pixel_sda;
    DB_SDA conflict_tile_sda;
    int16_t num_filters;
    VX_FILTER* filters;       /* borrowed */
    void* filter_specs;       /* owned */
    int32_t** filter_results; /* per row; owned */
    int32_t* filter_masks;    /* per filter; owned */
    DbRowLock row_lock;            /* dbrowlock_io; all zero in a new stream */
    DB_SDA row_lock_sda;
    int32_t row_lock_error;        /* a failed flush at close, reported by the next call */
    DB_STATE_UPDATE* state_update; /* owned (dbwrite_state) */
    VX_STREAM_SPEC spec;           /* max_array_size at most 250 */
    STATE_FILTER* state_filter;    /* borrowed */
    int32_t versioned_parts;       /* the query's texts read tables at a state: their FROM
                                    * lists hold the marks of db_versioned_from_item, expanded
                                    * (and references moved to the aliases) at each prepare */
    int32_t spatial_table_index;   /* FROM position of the layer's table under a state
                                    * filter; -1 none */
    int32_t shape_by_star;
    int32_t operation_mode; /* 0 to 3 */
    VX_ERROR error;
    double edit_envelope[4]; /* empty 2147483647.0, 2147483647.0, 0, 0 */
    int32_t sdo_extent_mode;
    int32_t query_kind;   /* 2 to 7; 5 when no query is set up */
    DB_SDO_BIND* sdo_bind; /* geometry-object values written by the stream; owned
                            * (dbfeat_sdo_bind) */
    /* normalized-layer writes (dbsdo_misc, dbsdo_write): the part buffer, row arrays and
     * update state, and the union of the written shapes' envelopes in coordinate
     * units (minx, miny, maxx, maxy; empty when minx > maxx), read by DB_update_sdodim_table */
    DB_SDO_WRITE* sdo_write; /* owned */
    double sdo_written_bounds[4];
    /* the logfile of a layer query (dbspat_io): its ids are read through the sub-select LF_,
     * whose data id is bound from here as :lf_data_id */
    int32_t query_logfile_given;
    int32_t query_logfile_data_id;
    char query_logfile_owner[DB_STREAM_NAME_PART];
    int32_t search_order; /* of the spatial filters (dbspat_io) */
    /* the window of an external layer's query on the GiST index of its objects' boxes
     * (dbspat_io_from): the box text bound as :zyl_window ("" none), and whether the query
     * statement prepared last names it (1), is a layer query's without it (0) or is the
     * caller's own SQL, which takes none (-1) */
    char object_window[DB_OBJECT_WINDOW_SIZE];
    int32_t object_window_prepared;
    int32_t dbms_release; /* release code of the connection; 0 until read */
    DB_CONTEXT* context;
} DB_STREAM;

/* The next feature id of the stream's layer through the connection's fid-range callback;
 * -1 without a callback. */
int32_t db_stream_get_next_fid(DB_STREAM* stream, int32_t count);
/* Copies a VX_QUERYINFO into a record owned by the stream; 0, -259, -12. */
int db_stream_copy_queryinfo(DB_STREAM* stream, const VX_QUERYINFO* queryinfo);
/* Sets query_kind from the stream's state and returns it. */
int32_t db_stream_select_query_kind(DB_STREAM* stream);
/* The failure of a row-lock flush that the last close could not report (0 none), cleared:
 * the stream's next call returns it. */
int db_stream_take_close_error(DB_STREAM* stream);

#endif /* DB_ORACLE_DBSTREAM_H */
