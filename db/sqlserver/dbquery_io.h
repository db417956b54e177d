/*
 * db/sqlserver/dbquery_io.h
 *    Query execution and the fetch of rows on a database stream: free SQL prepared and
 *    described, the execution of a layer query (with or without the grid search), rows read
 *    in batches into the caller's DB_ROW with the exact spatial tests, blob segments.
 *
 * INTERFACE ROUTINES
 *    DB_stream_prepare_sql        - prepares free SQL on the stream's query cursor
 *    DB_stream_describe_sql       - the result columns, the shape and raster columns marked
 *    DB_stream_execute_query      - executes the stream's query (first batch at the first fetch)
 *    DB_stream_fetch_row          - the next row that passes the stream's spatial filters
 *    DB_stream_get_blob_segment   - the next segment of a binary column of the current row
 *    DB_reset_search_query        - the next execution runs without the grid search
 *    DB_stream_set_id_list        - the rows become the features of an id list
 *    db_stream_query_state        - the stream's query state, made on first use
 *    db_stream_free_query_state   - frees it (DB_stream_close)
 *    db_stream_prepare_layer_statement - a layer statement on the query cursor
 *    db_stream_start_search       - the grid search of the query, at its first level
 *    db_array_fetch_rows          - rows per batch from the row width
 *
 * NOTES
 *    Row layout of the query cursor: the n visible columns, then a hidden row-id column, a
 *    hidden shape column (the spatial column, read as an integer), then, when the statement
 *    carries them, the feature columns F_fid, F_numofpts, F_entity, F_points (F_anno_text) and
 *    the stored envelope F_eminx, F_eminy, F_emaxx, F_emaxy (layer units).
 *    The grid-search cursor: kinds 3 and 4 the user's columns (kind 4), the index row's
 *    envelope and the feature columns; kinds 6 and 7 the user's columns (kind 7), sp_fid,
 *    emaxx, emaxy.
 *
 *    The shape test: on the grid search the index row's envelope, elsewhere the feature's
 *    stored envelope, is tested first and the feature is read only when it passes; its points are decoded only when a filter needs the
 *    geometry (an envelope method without masks does not). The filters' prepared geometry is
 *    made once per filter set and serves the whole query.
 *
 *    Both cursors are of kind 1 (a pooled session, its own transaction), so a search keeps
 *    fetching while other streams of the connection commit, and nothing is materialised at
 *    their commits; while the main transaction holds writes the cursor runs on the main
 *    session, declared WITH HOLD.
 *
 *    Logged ids: an execution with a logfile descriptor logs the id of each row fetched with
 *    the log switch on (the fid, or the value of the logfile's row-id column, added hidden when
 *    the query lacks it); rows are row-locked on that column as the stream's mask says.
 *
 *    Ownership: the query state belongs to the stream. The column definitions handed out by
 *    DB_stream_describe_sql are the stream's (valid until the next prepare or close); the
 *    per-column layer array is the caller's (free). The shape column's FEATURE_STRUCT given to
 *    DB_stream_execute_query is the caller's and must live until the last fetch.
 */
#ifndef DB_SQLSERVER_DBQUERY_IO_H
#define DB_SQLSERVER_DBQUERY_IO_H

#include <cstdint>
#include <string>
#include <vector>

#include "db/interface/dbquery_io.h"
#include "db/sqlserver/dbsrch_io.h"
#include "zyl_export.h"
#include "zyl_records.h"

class DbCursor;

#define DB_STREAM_QUERY_CURSOR 3
#define DB_STREAM_SEARCH_CURSOR 4
#define DB_BLOB_FIRST_SEGMENT 60000

/* The query state of a stream. */
/* What a layer query's search parts were made from (dbquery_layer): the search of an
 * execution takes them as they are while nothing of it differs, instead of making the query's
 * text again. Kept only for a plain read (no state, no logfile, no row id added). */
struct DB_SEARCH_PARTS_SOURCE {
    bool kept = false;
    const LAYER* layer = nullptr;
    int32_t layer_id = 0;
    bool add_shape = false;
    bool shape_selected = false;
    bool shape_only = false;
    std::string locks; /* the row-lock filter of the one table */
};

struct DB_QUERY_STATE {
    /* the query cursor's columns as described (all of them, hidden and feature included) */
    int16_t described_count = 0;
    VX_COLUMN_DEF* defs = nullptr;   /* malloc */
    int32_t* widths = nullptr;       /* malloc */
    int32_t* dbms_types = nullptr;   /* malloc */
    int16_t column_count = 0;        /* n: the columns handed out */
    int32_t shape_column = -1;       /* index of the type-8 column, -1 none */
    int32_t raster_column = -1;

    /* statement forms */
    int32_t feature_columns = 0;     /* the statement carries F_fid ... F_points */
    int32_t annotation = 0;          /* ... and F_anno_text */
    int32_t hidden_shape = 0;        /* the spatial column appended for the tests */
    int32_t hidden_rowid = 0;        /* a row-id column appended for logging */
    int32_t features_dropped = 0;    /* built without the feature columns to log ids only */
    int32_t log_by_execution = 0;    /* auto-logging was turned on by an execution's logfile */
    int32_t rowid_column = -1;       /* column whose value is logged, -1 the row id */
    int32_t attribute_part = 0;      /* the grid search needs the business table */
    int32_t parameter_count = 0;     /* state-id parameters of the layer statement */

    /* array fetch of the query cursor */
    int32_t rows_per_fetch = 1;
    int32_t executed = 0;            /* the statement ran (its first batch is read) */

    /* the row's shape */
    FEATURE_STRUCT* current = nullptr; /* the caller's shape value or own_feature */
    FEATURE_STRUCT* own_feature = nullptr; /* calloc, with its buffers */
    int32_t* last_masks = nullptr;   /* masks of the shape in current (one per filter) */
    int32_t mask_count = 0;          /* filters last_masks holds */

    /* grid search */
    DB_SEARCH_SQL search;            /* the parts of the layer query the search joins */
    DB_SEARCH_PARTS_SOURCE parts_source;
    std::string search_text;
    DB_SEARCH_CELLS cells{};
    int32_t level = 0;
    int32_t level_executed = 0;
    int32_t point_form_off = 0;      /* a point form failed to prepare: it stays off */
    int32_t grid_rows = 1;           /* rows per batch of the search */

    /* the layer query set-up */
    STATE_FILTER* state = nullptr;   /* the server's; borrowed */
    LOGFILE logfile{};               /* copy of the restricting logfile */
    int32_t has_logfile = 0;
    int32_t feature_join = 0;        /* the statement was built with the feature table joined */
    int32_t statement_needed = 1;    /* 0: the shape alone is read, from the feature table */
    int32_t shape_read_started = 0;  /* the shape statement of a shape-only read ran */

    /* the fetch by id list */
    int32_t id_list = 0;             /* rows are the features of ids, read in batches */
    std::vector<int32_t> ids;
    size_t id_next = 0;              /* the first id of the next batch */
    int32_t id_batch_open = 0;       /* a batch is being read */
};

/* A preparation that names a column or table the DBMS does not know (-38, and -37 for
 * 42P01, a column qualified by an alias that is not in FROM): its statement is built again. */
inline bool db_prepare_retry_code(int rc)
{
    return rc == -38 || rc == -37;
}

/* Rows per batch of n result columns (widths, OLE DB types): the attribute buffer over the
 * row width, at most the array size, at least 1 (a row wider than the buffer still fetches).
 * Each column adds its width rounded up to 8 (as an unsigned number: an unbounded width of
 * another type adds 0) plus 8; a binary column 4 more, an unbounded one counting 4 wide. */
int32_t db_array_fetch_rows(const int32_t* widths, const int32_t* types, int32_t n,
                            int32_t attribute_bytes, int32_t array_size);

/* The stream's query state, made on first use; null without memory. */
DB_QUERY_STATE* db_stream_query_state(DB_STREAM* stream);
void db_stream_free_query_state(DB_STREAM* stream);
/* Starts the grid search of the stream's query at its first level (statement built and
 * prepared, executed by the first fetch). 0, -196, -17, -33 or the preparation's failure. */
int db_stream_start_search(DB_STREAM* stream);
/* Prepares a layer statement (kind 1) with n integer parameters bound to state_id, and takes
 * its description. 0 or the cursor's failure. */
int db_stream_prepare_layer_statement(DB_STREAM* stream, const char* text, int32_t n,
                                      int32_t state_id);

ZYL_BEGIN_DECLS
/* The stream's rows become the features of the ids (copied; count 0 or null ids: the query's
 * own rows again), read from the layer's feature table in batches of the array size and
 * tested against the stream's filters; the fid is the row id, and the first value too when
 * it is an integer column. Takes effect at the next execution. 0, -12. */
ZYLSQLSRVR81_API int DB_stream_set_id_list(DB_STREAM* stream, const int32_t* ids, int32_t count);
ZYL_END_DECLS

#endif /* DB_SQLSERVER_DBQUERY_IO_H */
