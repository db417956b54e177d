/*
 * db/sqlserver/dbstream.h
 *    Database streams: the database layer's half of a client stream, made, reset and freed
 *    here, with the choice of a layer query's kind and the stream's copy of the query
 *    description.
 *
 * INTERFACE ROUTINES
 *    DB_stream_init                 - allocates and initialises a stream of a connection
 *    DB_stream_close                - ends the stream's work; the stream is as new again
 *    DB_stream_free                 - DB_stream_close releasing filters and fetch buffer
 *    DB_stream_set_operation_mode   - 0 to 3
 *    DB_stream_set_layer            - the layer of a table becomes the current layer
 *    DB_stream_get_rastercolumn_id, DB_stream_set_rastercolumn_id
 *    DB_stream_get_layer, DB_stream_get_error, DB_stream_get_feature_array_rows,
 *    DB_stream_get_update_where, DB_stream_get_user_name, DB_stream_get_no_area_autolock,
 *    DB_stream_get_row_lock_registration - what the server reads of a stream
 *    db_stream_copy_queryinfo       - the stream's own copy of a VX_QUERYINFO
 *    db_stream_select_query_kind    - chooses and stores the kind of a layer query (2 to 7)
 *    db_stream_is_shape_column      - whether a column names the target's spatial column
 *    db_stream_is_shape_name        - the same for a column already split
 *    db_stream_is_raster_column     - whether a column names the stream's raster column
 *    db_stream_drop_procedures      - drops the temporary procedures named in a record
 *
 * NOTES
 *    A DB_STREAM is a plain record: DB_stream_init callocs it, DB_stream_free releases what it
 *    holds, and the caller then frees the record itself with free(). One thread uses a stream
 *    (the thread that uses its context).
 *
 *    Borrowed: user_name (the caller of DB_stream_init keeps it alive), current_layer (an entry
 *    of the connection's layer cache), context, filters (kept alive by the server for the
 *    stream's use). Owned: the query information copy and everything in it, the cursors, the
 *    statement texts, the feature specifications and per-row filter results, the fetch buffer,
 *    the raster constraint, the temporary-procedure records.
 *
 *    Query kinds: 2 attribute query with the shape, 5 without it or shape only (and the state of
 *    a new or closed stream), 3 and 4 envelope-filtered searches through the grid index (3 shape
 *    only or no attribute condition), 6 and 7 the same searches answered from the business
 *    table's own spatial column (7 with an attribute condition).
 */
#ifndef DB_SQLSERVER_DBSTREAM_H
#define DB_SQLSERVER_DBSTREAM_H

#include <cstdint>

#include "db/common/dbrowlock_io.h"
#include "db/common/dbtile_hold.h"
#include "db/interface/dbstream.h"
#include "zyl_records.h"
#include "zyl_export.h"

class DbCursor;
struct DB_QUERY_STATE;
struct DB_SPLIT_NAME;
typedef struct LAYER LAYER;

#define DB_STREAM_MAX_ARRAY_SIZE 250
#define DB_STREAM_CURSORS 10
#define DB_STREAM_NAME_BUFFER 1048
#define DB_TEMP_PROCEDURES 13
#define DB_TEMP_PROCEDURE_NAME 160
#define DB_QUERY_KIND_NONE 5

/* The temporary procedures one versioned query made; an empty name is no procedure. */
typedef struct DB_PROC_NAMES {
    char names[DB_TEMP_PROCEDURES][DB_TEMP_PROCEDURE_NAME];
} DB_PROC_NAMES;

/* The row-lock part of a stream (dbrowlock_io): all zero in a new stream. */
typedef struct DB_ROW_LOCK_CONTEXT : DbRowLock {
    int32_t fetch_column; /* a query's row-id column whose rows it locks, -1 none */
    int32_t query_locks;  /* the layer query is of the bound table: its fetched rows may be
                             locked or unlocked */
} DB_ROW_LOCK_CONTEXT;

typedef struct DB_STREAM {
    const char* user_name;       /* default owner of unqualified names; borrowed */
    char stream_name[16];
    LAYER* current_layer;        /* borrowed from the layer cache; null none */
    int32_t shape_selected;      /* query-flag A: the query selects the shape */
    int32_t shape_only;          /* query-flag B: the query selects nothing but the shape */
    DbCursor* cursors[DB_STREAM_CURSORS]; /* query, fetch and write statements; owned */
    int32_t rebuilt_statement;   /* the search statement had to be built again after -38 */
    int16_t filter_index;        /* -1 when no spatial filter drives the search */

    /* the target of the query or write */
    char target_database[32];
    char target_owner[32];
    char target_table[160];
    char target_column[32];
    char spatial_column[32];     /* of the current layer */
    int32_t attribute_condition; /* > 0: the query carries an attribute condition */

    /* the query description (own copy) and the table list that points into it */
    VX_QUERYINFO* queryinfo;
    int32_t num_tables;
    char** tables;               /* borrowed from queryinfo */
    char* where;                 /* borrowed from queryinfo */
    int32_t spatial_table_index; /* FROM position of the layer's table, -1 none */

    /* spatial filters */
    int32_t envelope_filter;     /* 1 when a search envelope is set */
    ENVELOPE search_envelope;    /* system units; empty 2147483647, 2147483647, 0, 0 */
    int16_t num_filters;
    VX_FILTER* filters;          /* borrowed */
    int32_t calc_masks;
    void* feature_specs;         /* one search specification per filter; owned */
    int32_t** filter_results;    /* max_array_size rows of per-filter results; one block, owned */

    /* raster work */
    char raster_owner[32];
    char raster_table[160];
    char raster_column[32];
    int32_t rastercolumn_id;
    VX_RASCONSTRAINT* raster_constraint; /* owned */
    int32_t raster_tile_offset_x;
    int32_t raster_tile_offset_y;
    struct DB_RASTER_QUERY* raster_query; /* tile query state (dbquery_raster); owned */

    VX_STREAM_SPEC spec;         /* copy of the client stream's specification */
    int32_t operation_mode;      /* 0 none, 1 insert, 2 update, 3 query */
    VX_ERROR error;              /* the stream's extended error */
    double edit_envelope[4];     /* minx, miny, maxx, maxy of what writes touched */

    /* temporary procedures of versioned queries */
    int32_t num_proc_records;
    DB_PROC_NAMES* proc_records; /* owned (malloc) */

    DB_CONTEXT* context;         /* the connection the stream belongs to */
    int32_t query_kind;          /* 2 to 7; 5 when new or closed */

    /* working state of the query and write Parts */
    char* statement_texts[4];    /* the layer query's statements; owned (malloc) */
    void* fetch_buffer;          /* owned (malloc) */
    int32_t rowset_count;        /* rows of the current batch */
    int32_t rowset_index;        /* -1 none */
    char name_buffer[DB_STREAM_NAME_BUFFER];

    /* spatial-index rows of feature writes (dbspix_io) */
    int32_t spix_pending;        /* parameter sets not yet executed */
    int32_t spix_written;        /* 1 once index rows were executed */
    ENVELOPE spix_envelope;      /* of the buffered rows; empty INT_MAX, INT_MAX, 0, 0 */

    /* feature-table writes (dbfeat) */
    int32_t feature_rows;        /* feature rows buffered on the feature-insert cursor */
    int32_t feature_array_rows;  /* rows per array execute of the feature insert */
    ENVELOPE feature_envelope;   /* of the buffered feature rows; empty as spix_envelope */
    int32_t no_area_autolock;    /* 1: batches run without the area autolock */
    int32_t insert_ahead;        /* 1: a full batch's COPYs run while the next rows are bound */
    uint32_t batch_ahead;        /* cursors of the batch whose COPYs still run; 0 none */
    int32_t spix_ahead;          /* that batch carried index rows */

    /* inserts of business rows (dbinsert) */
    int16_t write_column_count;
    const VX_COLUMN_DEF* write_columns; /* the caller's definitions; borrowed */
    int16_t shape_column;        /* index of the shape among the written columns, -1 none */
    FEATURE_STRUCT* shape_buffer; /* owned (malloc) with its annotation record */
    int32_t insert_initialized;
    int32_t insert_has_blob;     /* a binary or raster column: rows go one by one */
    int32_t insert_rows_per_execute;
    int32_t insert_array_size;   /* the most rows per buffered execute; 0 spec.max_array_size */
    int32_t insert_buffered_rows; /* business rows waiting on the insert cursor */
    int32_t state_id;            /* of a versioned insert, 0 none */
    int32_t last_fid;            /* the feature id the last insert handed out */
    int32_t update_level;        /* qualification of an update's target: 1 to 4 */
    char* update_where;          /* where text of an update by where clause, or the row
                                  * condition of an update by row id; owned (malloc) */
    char* rowset_selects[2];     /* the rowset select of an update with a new shape, plain and
                                  * joined with the feature table; owned (malloc) */
    char row_addressing_column[40]; /* of an update by row id */
    int32_t row_by_parameter;    /* 1: the row id is the last value of each row */
    int32_t update_row_prepared; /* the UPDATE of an update by row id is prepared */
    int32_t row_raster_id;       /* raster id of the row an update by row id rewrites */

    /* versioned updates by row id (dbwrite_state) */
    int32_t* state_order;        /* the rows an ordered update visits, row-id order; owned
                                  * (malloc); after the first row, those the state shows */
    int32_t state_order_count;   /* ids in state_order */
    int32_t state_order_read;    /* 1 once the state's rows of the list were read */
    int32_t state_order_next;    /* index of the row the next call must receive */
    int32_t state_features_prepared; /* 1 the feature insert, 2 the feature update */
    int32_t* state_replaced;     /* rasters the last versioned update left unheld; owned */
    int32_t state_replaced_count;

    /* the auto-log of written ids (dbinsert) */
    int32_t auto_log;            /* 1 while a logfile is bound */
    int32_t log_descriptor;
    LOGFILE logfile;             /* copy of the bound open logfile's record */
    int16_t log_rowid_column;    /* index of the row-id column among the written, -1 unknown */

    /* raster tiles of a write (dbinsert_tile) */
    char block_table[200];       /* the raster column's block table */
    int32_t tile_insert_prepared;
    int32_t conflict_tile_prepared;
    int32_t tile_key[4];         /* band id, rrd factor, row, column of the current tile */
    int32_t tile_bytes;          /* tile bytes written since the last commit */
    int32_t tile_commit_bytes;   /* the commit threshold, 1048576 */
    DB_TILE_HOLD tile_hold;      /* tiles held for one round trip (DB_stream_hold_tiles) */
    int16_t raster_column_index; /* of the raster column among the written, -1 none */

    /* row locks (dbrowlock_io) */
    DB_ROW_LOCK_CONTEXT rowlock;

    /* query execution and fetch (dbquery_io): columns, statement forms, array fetch, the
     * row's shape, the grid search; owned */
    DB_QUERY_STATE* query;
} DB_STREAM;

/* Copies a VX_QUERYINFO into a record owned by the stream (replacing an earlier copy).
 * 0; -259 without query information; -12. */
int db_stream_copy_queryinfo(DB_STREAM* stream, const VX_QUERYINFO* queryinfo);
/* Chooses the query kind from the stream's flags and current layer, stores and returns it. */
int32_t db_stream_select_query_kind(DB_STREAM* stream);
int32_t db_stream_is_shape_column(DB_STREAM* stream, const char* column);
/* The same for a column already split (db_split_column_name with the stream's user). */
int32_t db_stream_is_shape_name(DB_STREAM* stream, const DB_SPLIT_NAME* name);
int32_t db_stream_is_raster_column(DB_STREAM* stream, const char* column);
/* Rows of the per-row filter results: the rows per array fetch, at least 1. */
int32_t db_stream_filter_rows(const DB_STREAM* stream);
/* Frees the per-row filter results and the prepared filters; the filters stay. */
void db_stream_release_filter_tests(DB_STREAM* stream);
/* Drops each named procedure ("drop procedure %s", committed) and empties its name; failures
 * are recorded in the connection's error and otherwise ignored. */
void db_stream_drop_procedures(DB_CONTEXT* ctx, DB_PROC_NAMES* record);
/* Appends an empty temporary-procedure record; 0 or -12. *record points at it. */
int db_stream_add_proc_record(DB_STREAM* stream, DB_PROC_NAMES** record);

#endif /* DB_SQLSERVER_DBSTREAM_H */
