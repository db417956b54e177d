/*
 * db/oracle/dbsrch_io.h
 *    The grid spatial search of a layer query of the second library: the search cursor over
 *    the grid index table S<n> level by level, the candidate list of features whose index
 *    rows touch the window and whose envelopes pass the filters, the exact test of their
 *    shapes, and the delivery of the accepted features and their attribute rows one at a time
 *    to the row fetch.
 *
 * INTERFACE ROUTINES
 *    db_stream_init_search    - storage kind checked, cells of every level, statement built
 *                               (dbsrch_sql.cpp) and prepared on the search cursor
 *    db_get_spix_fidlist      - the next candidate list (0, possibly empty; -4 the end)
 *    db_search_test_features  - the exact test of the listed candidates
 *    db_search_next_row       - the next accepted candidate into the stream's shape
 *    db_fetch_search_attr_row - the attribute row of the current candidate
 *    DB_reset_search_query    - the next execution chooses its kind without the constraints
 *    db_copy_feature_header   - fid, point count, entity and annotation of a fetched row
 *    db_stream_get_row_fid    - the fid of a row of the attribute array
 *    db_search_build_statement, db_search_statement, db_search_parameters,
 *    db_search_choose_form, db_search_qualify_order_fid
 *                             - the search statement (dbsrch_sql.cpp)
 *
 * NOTES
 *    Kinds (the stream's query_kind, chosen by db_stream_select_query_kind): 3 the envelope and
 *    feature columns of each feature (DISTINCT candidates), 4 the query's columns before them,
 *    6 a point layer answered from its index rows (sp_fid, emaxx, emaxy: the point is the
 *    maximum corner), 7 as 6 with the query's columns first. Kind 5 (every index row of the
 *    range, with gx and gy, duplicates removed by the first-cell test) is the normalized
 *    layers'; on a grid layer its lists keep a feature's first cell in the range and read the
 *    features by fid afterwards, in fid order.
 *
 *    One statement text serves every level; the level lives in its parameters (first and last
 *    cell x, first and last cell y, the window's maxx, maxy, minx, miny, and for the forms that
 *    keep one index row per feature the level's grid size and offset); the statement's forms
 *    are the first library's (db/common/dbsrch_sql.h), which give the same rows. The search
 *    cursor is
 *    the shared DbCursor of kind 1 reading ahead (m_ReadAhead): its first execution is the kept
 *    statement with a LIMIT of the first batch + 1, and past it every FETCH asks for up to
 *    10,000 rows or about 550,000 bytes and the next is sent as soon as one arrives. The
 *    candidate list takes its rows from those batches; its size (the stream's array size, at
 *    most 250) does not set the FETCH size. This library serves kind 1 on the connection's
 *    session as a cursor declared WITH HOLD, so the search keeps fetching while other streams
 *    of the connection commit; its reads end with the connection's transaction.
 *
 *    Candidates: kinds 3 and 6 list up to the array size of them, each with its fid, envelope
 *    (system units) and, in kind 3, its compressed points read from the row; the accepted
 *    fids are left in feature_fetch.fids (search_fid_count of them, rejected ones -1) for the
 *    fid-list attribute query of the row fetch. Kinds 4 and 7 list the feature of the current
 *    row of the cursor only, so that its attribute columns are handed out from that row
 *    (db_fetch_search_attr_row) without copying them: the row fetch then reads the attribute
 *    row through db_fetch_search_attr_row, not db_fetch_attr_row.
 *
 *    An SQL-kind geometry-object layer (0x4000000) has no grid: its search is one level, the
 *    statement reading F<n> under "<admin>.sdo_box(points) && box(point($1, $2), point($3,
 *    $4))" (the window in coordinate units, one system unit wider on each side) through the
 *    GiST index of the boxes, with the same columns as the grid forms of kinds 3 and 4: the
 *    stored envelope (layer units, turned into system units here), the feature columns and the
 *    packed object in place of the compressed points, converted into the candidate's shape
 *    when it is tested or delivered.
 *
 *    A candidate is first tested on its index envelope (VXS_test_envelopes), then, once its
 *    points are decoded, exactly (VXS_test_features); a point kind builds the point shape of
 *    the index row. A failed fetch is reported in the debug log with the statement text, and
 *    as the stream's error (-51 with the DBMS error recorded).
 */
#ifndef DB_ORACLE_DBSRCH_IO_H
#define DB_ORACLE_DBSRCH_IO_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/spatial_test.h"
#include "db/common/dbsrch_sql.h"
#include "db/interface/dbquery_io.h"
#include "db/oracle/dbspix_io.h"
#include "db/oracle/dbstream.h"
#include "zyl_records.h"

class DbCursor;

#define DB_SEARCH_LEVELS 3
/* Statuses of the search cursor (DB_GRID_SEARCH::status). */
#define DB_SEARCH_OPEN      0
#define DB_SEARCH_EXHAUSTED 1403 /* the current level's rows are read */
#define DB_SEARCH_FINISHED  (-4) /* no level is left */

/* One candidate of the list. */
typedef struct DB_SEARCH_CANDIDATE {
    int32_t fid; /* -1 once rejected */
    ENVELOPE envelope;
    int32_t numofpts;
    int16_t entity;
    int16_t has_anno;            /* the row carried an annotation text (kinds 3 and 4) */
    std::vector<uint8_t> points; /* the compressed shape (kinds 3 and 4) */
    std::string anno_text;
    /* A geometry object whose exact test passed: points hold the compressed shape the test
     * converted it into, and these its derived values, so the fetch does not convert it again. */
    int16_t converted;
    int32_t calc_flags;
    int32_t eminz, emaxz, min_measure, max_measure;
    double area, len;
} DB_SEARCH_CANDIDATE;

/* The grid search state of a stream (DB_STREAM::grid_search; owned by the stream). */
typedef struct DB_GRID_SEARCH {
    int32_t layer_id = 0;
    int32_t kind = 0;   /* the kind the statement was built for */
    int32_t levels = 0; /* levels with a grid size */
    int32_t level = 0;  /* 0 to 2 */
    int32_t grid[DB_SEARCH_LEVELS] = {0, 0, 0};
    int32_t offsets[DB_SEARCH_LEVELS] = {0, 0, 0};
    DB_SPIX_RANGE ranges[DB_SEARCH_LEVELS] = {};
    int32_t ready = 0;    /* the current level's statement is prepared and bound */
    int32_t executed = 0; /* the current level's statement has run */
    int32_t status = DB_SEARCH_OPEN;
    int32_t pending = 0;      /* the cursor stands on a row not yet read into a candidate */
    int32_t user_columns = 0; /* result columns before the index columns (kinds 4 and 7) */
    DB_SEARCH_SQL parts{};
    int32_t form = 0; /* the statement form (DB_SEARCH_* of db/common/dbsrch_sql.h) */
    std::string text; /* the statement (one for every level) */
    std::unique_ptr<DbCursor> cursor;
    std::vector<DB_SEARCH_CANDIDATE> candidates;
    int32_t count = 0; /* candidates listed */
    int32_t next = 0;  /* the next candidate to deliver */
    int32_t passed = 0;
    std::vector<int32_t> results;   /* per candidate one result per filter */
    int32_t current_fid = 0;        /* the fid last delivered */
    int32_t attributes_given = 0;   /* kinds 4 and 7: the current row's columns are handed out */
    FEATURE_STRUCT* work = nullptr; /* the shape of the exact tests; owned */
    int32_t prepared = -1;  /* the candidate whose shape stands in the stream's shape already
                             * (kinds 4 and 7 test the shape they deliver) */
    int64_t index_rows = 0; /* index rows read by this search */
    int32_t object = 0;     /* a geometry-object layer: one window on the objects' GiST index,
                             * its candidates' points their packed objects */
    DB_GRID_SEARCH();
    ~DB_GRID_SEARCH();
} DB_GRID_SEARCH;

/* Sets the search up for the stream's query kind (3 to 7) on its layer: the two grid kinds and
 * the SQL geometry-object kind (kinds 3 and 4, one window on the GiST index of sdo_box); a
 * normalized or external layer -196 ("Invalid layer storage type."), a query kind outside 3 to
 * 7 -213. 0, -12, -33, -322 or the cursor's
 * failure (-38, -42, -51, recorded in the stream). */
int db_stream_init_search(DB_STREAM* stream);
/* The window of a geometry-object search: the stream's search envelope in the layer's
 * coordinate units (minx, miny, maxx, maxy), one system unit wider on each side, so that the
 * test of the objects' boxes keeps every feature the inclusive envelope test would. 0, -17
 * without a layer or coordinate reference, or the geometry library's code. */
int db_object_search_window(const DB_STREAM* stream, double out[4]);
/* The stream's filters as the spatial tests take them, with the server's mask switch (1: every
 * filter's mask is computed, so the tests decode shapes the envelopes alone would settle). */
SPATIAL_FILTER_SET db_stream_filter_set(const DB_STREAM* stream);
/* The next candidate list: 0 (count candidates, possibly none: ask again), -4 when the last
 * level is read, -51 with the DBMS error recorded, -12. */
int db_get_spix_fidlist(DB_STREAM* stream);
/* Tests the listed candidates exactly; a failing one's fid becomes -1. -4 when they are all
 * tested (search_hits the number that passed), -12. indicators is accepted for the row fetch
 * and may be null. */
int db_search_test_features(DB_STREAM* stream, int16_t* indicators);
/* The next accepted candidate becomes the stream's shape (stream->feature): 0, -4 when none is
 * left, -12. results (one int32 per filter, or null) gets the candidate's filter results. In
 * kinds 3 and 6 with an attribute query, the candidate is the one of the current attribute
 * row's fid. */
int db_search_next_row(DB_STREAM* stream, int32_t* results);
/* The attribute row of the current search fid into values and indicators (the row's DB_ROW
 * arrays): kinds 4 and 7 from the search cursor's row, kinds 3 and 6 the fid-list query's next
 * row (db_fetch_attr_row). 0; -4 the row belongs to another fid; -1 the attribute rows of the
 * list are used up; a fetch code. */
int db_fetch_search_attr_row(DB_STREAM* stream, void** values, int16_t* indicators);
/* Whether the current row of the stream's search is the search cursor's (kinds 4 and 7); then
 * *id is the integer of the row's column (0-based: a caller's one, or one behind them), -1
 * when NULL. */
bool db_search_row_id(const DB_STREAM* stream, int32_t column, int32_t* id);
/* Frees the search state and its cursor (the end of a search, a new query, the stream's
 * close). */
void db_free_search(DB_STREAM* stream);
/* Row `row` of fetch buffers into shape: fid and point count (4 bytes each) and entity (2
 * bytes); the annotation text (anno_texts rows of DB_ANNO_TEXT_WIDTH bytes, empty for an
 * indicator of -1) when both anno_texts and the shape's annotation record are there; the z
 * and measure ranges zeroed. The result of QmsShapeSetLengthFlag. */
#define DB_ANNO_TEXT_WIDTH 256
int db_copy_feature_header(const int32_t* fids, const int32_t* numofpts, const int16_t* entities,
                           const char* anno_texts, const int16_t* anno_indicators,
                           FEATURE_STRUCT* shape, int32_t row);
/* The fid of row `row` of the attribute array: the value of the shape column's fetch buffer
 * at that row, read byte-wise; 0 when the stream has no fetched shape column. */
void db_stream_get_row_fid(DB_STREAM* stream, int32_t row, int32_t* fid);

/* ---- the statement (dbsrch_sql.cpp) ---- */

/* Builds the stream's search statement into stream->grid_search (parts, text, form, kind)
 * from its layer and the query parts of the set-up. 0, -12, -196, -213, -322. */
int db_search_build_statement(DB_STREAM* stream);
/* The statement of the parts in the shared forms (db/common/dbsrch_sql.h), a kind-3 order
 * text rewritten by db_search_qualify_order_fid. */
std::string db_search_statement(const DB_SEARCH_SQL& parts);
/* The parameters of level (0 to 2) of the search. */
void db_search_parameters(const DB_GRID_SEARCH& search, int32_t level, const ENVELOPE& window,
                          int32_t out[DB_SEARCH_MAX_PARAMETERS]);
/* The form of kind for the window and the layer's extent (system units). */
int32_t db_search_choose_form(int32_t kind, const DB_GRID_SEARCH& search, const ENVELOPE& window,
                              const ENVELOPE& extent, bool other_tables);
/* The kind-3 order text: every reference to the spatial column as a whole name, outside
 * quoted literals and quoted names and not followed by ".", becomes column.fid; the rest of
 * the text stays as the caller wrote it. */
std::string db_search_qualify_order_fid(const std::string& order_by, const std::string& column);

#endif /* DB_ORACLE_DBSRCH_IO_H */
