/*
 * db/oracle/dbsdo_search.h
 *    The reads of a normalized layer (storage kind 0x800000): its features' <table>_SDOGEOM
 *    rows selected by a list of feature ids, for the whole layer, or by the tiles a search
 *    shares with the stream's query windows; fetched in arrays, assembled feature by feature
 *    into shapes (dbsdo_search_rows.h), tested against the stream's filters and handed to the
 *    row fetch one at a time, with the attribute rows of a search's batch read by fid list.
 *
 * INTERFACE ROUTINES
 *    db_sdo_read_layout            - SDO_ORDCNT, SDO_LEVEL and the tiling of the layer
 *    db_sdo_fetch_buffer_rows      - rows per array fetch of the geometry rows
 *    db_sdo_fetch_features_by_fids - the select of the geometry rows of a fid list (or all)
 *    db_sdo_CreateUserQueryWindow  - the query windows of the stream's filters (dbsdo_window)
 *    db_sdo_window_filter          - whether a filter gives a window
 *    db_sdo_init_spatial_query     - the windows and the search statement
 *    db_sdo_init_fetch             - the fetch state of a query (arrays, batch, counters)
 *    db_sdo_fetch_row              - the next row of a normalized search
 *    db_sdo_row_feature            - the shape of the current attribute row (no search)
 *    db_sdo_copy_feature           - the next feature of the geometry rows into the stream
 *    db_sdo_stream_close           - the stream's normalized read state freed
 *    db_sdo_unpack_rows            - a feature's packed rows into columns
 *
 * NOTES
 *    Windows (dbsdo_window.cpp). A filter that a feature must pass and whose relation needs a
 *    point in common with the filter's shape (every method but the envelope ones and relation
 *    patterns) gives a window: the codes of the tiles its shape interacts with, made by the
 *    layer's own tiler (dbsdo_tile.h) over the searched layer's tiling. A candidate is a
 *    feature that has a tile in every window. Filters that must not pass, envelope filters and
 *    patterns give none: they may hold for features far from their shape, so a window of them
 *    would lose rows. Without any window the search reads the whole layer; every candidate is
 *    tested exactly against every filter either way.
 *
 *    Each window's codes are bound as one text parameter of the search statement (hexadecimal
 *    codes separated by commas); a feature comes as one row, its geometry rows packed:
 *        SELECT k.sdo_gid, (SELECT array_agg(ARRAY[g.sdo_eseq::float8, g.sdo_seq::float8,
 *                                                  g.sdo_etype::float8, <ordinate columns>])
 *                           FROM <t>_SDOGEOM g WHERE g.sdo_gid = k.sdo_gid)
 *        FROM (SELECT DISTINCT c.sdo_gid FROM
 *                  (SELECT i.sdo_gid FROM <t>_SDOINDEX i WHERE i.sdo_code IN
 *                      (SELECT decode(c, 'hex') FROM unnest(string_to_array(:w1, ',')) c)
 *                   INTERSECT ...) c ORDER BY 1) k
 *        ORDER BY k.sdo_gid
 *    (with ZYLLEVERSOFF=sdo_aggregate: SELECT <geometry columns> FROM <t>_SDOGEOM g WHERE
 *    g.sdo_gid IN (<the gids>) ORDER BY g.sdo_gid, g.sdo_eseq, g.sdo_seq, a row per row),
 *    so a search writes nothing: no window tables or rows, no DDL, no transaction block
 *    opened on the connection's session by a query that only reads, nothing left behind by a
 *    failure or a dead server, and no name that two sessions or two streams could share.
 *
 *    Attributes joined. A query that selects the shape with columns beside it, narrowed by
 *    windows, without a BY clause and not at a state, reads its attribute rows in the search's
 *    own statement (on the stream's query_sda, the attribute arrays defined as for any query):
 *        SELECT <the query's columns>, (SELECT array_agg(...) FROM <t>_SDOGEOM g
 *                                       WHERE g.sdo_gid = zyl_w.zyl_gid)
 *        FROM <the query's tables>,
 *             (SELECT DISTINCT c.sdo_gid AS zyl_gid FROM (<the windows' gids>) c) zyl_w
 *        WHERE <the query's conditions> AND <fid column> = zyl_w.zyl_gid ORDER BY zyl_w.zyl_gid
 *    (the names it adds to the query's scope are the system's own: no caller's table or
 *    unqualified column, an SDO_GID of the business table say, meets them)
 *    Each row's feature is built from its packed rows and tested as it comes (a further row
 *    of the same feature marked 3); no fid-list query runs. A window of no more tiles than
 *    the array size is first run as its first batch (LIMIT an array fetch's rows + 1), read
 *    whole in one round trip without a cursor; a first batch that comes full runs the
 *    statement again without the LIMIT, as a larger window does at once, through the
 *    statement layer's cursor. The layout's rows travel with the first execution either way
 *    (ZYLLEVERSOFF=sdo_joined: the batches and fid lists below).
 *
 *    Batches. The search assembles up to the stream's array size of features from the rows
 *    (a feature's rows may span array fetches), tests each (envelope, then shape) and keeps
 *    the accepted ones with their filter results; with an attribute query their fids go to
 *    the fid-list attribute query (dbspat_io_rows) once per batch, and each attribute row is
 *    handed out with the shape of its fid (a further row of the same fid marked 3).
 *
 *    Without a search, the shapes of the attribute rows come from the geometry rows of the
 *    batch's fid list, assembled into the batch's slots at once and looked up by each row's
 *    fid, so the rows keep the statement's order (its BY clause; a row without a feature gets
 *    an empty shape); a feature scan reads the whole layer in gid order.
 *
 *    The layout. A search builds its windows from the layer's tiling as the connection last
 *    read it, and sends the layout's own rows (_SDOLAYER, _SDODIM) in the round trip that
 *    opens its cursor: when they differ from what it was built on (another connection
 *    changed the bounds, the level or VERIFY_GEOMETRY), it is built on the rows just read and
 *    run again before any row is handed out. A small box is thus one round trip for its
 *    search (with ZYLLEVERSOFF=sdo_layout_kept, two more: the layout read first).
 *
 *    A stored feature whose rows are faulty is reported, never half read: -27 with its fid,
 *    the row and the fault in the stream's error record (a search ends there; without one,
 *    the rows of that feature answer it and the batch's other rows keep their shapes).
 */
#ifndef DB_ORACLE_DBSDO_SEARCH_H
#define DB_ORACLE_DBSDO_SEARCH_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "db/oracle/dbansi.h"
#include "db/oracle/dbsdo_search_rows.h"
#include "db/oracle/dbsdo_tile.h"
#include "db/oracle/dbstream.h"

/* What the geometry rows' statement reads. */
enum : int32_t {
    DB_SDO_READ_NONE = 0,
    DB_SDO_READ_FIDS = 1,   /* the rows of a fid list */
    DB_SDO_READ_LAYER = 2,  /* every row of the layer */
    DB_SDO_READ_SEARCH = 3, /* the rows of the features sharing a tile with every window */
};

/* The layout of a normalized layer's rows. */
typedef struct DB_SDO_LAYOUT {
    int32_t layer_id = 0;
    int32_t ordcnt = 0; /* SDO_ORDCNT */
    int32_t pairs = 0;  /* SDO_ORDCNT / 2 */
    int32_t with_z = 0; /* Z_k columns (3D layer) */
    int32_t with_m = 0; /* M_k columns (measured layer) */
    /* one row a feature, its rows packed in one float8[][] (a layer of lines or areas; lever
     * sdo_aggregate) */
    int32_t packed = 0;
    /* shapes built verified (the layer's VERIFY_GEOMETRY is TRUE, or its tables were adopted;
     * always with ZYLLEVERSOFF=sdo_unverified); else through the unchecked builders, marked
     * unverified */
    int32_t verify = 1;
    DB_SDO_TILING tiling{};
} DB_SDO_LAYOUT;

/* Geometry rows held column by column: per column `capacity` rows, pair column k at
 * k * capacity (the define arrays of the rows' statement, or a feature's rows unpacked). */
typedef struct DB_SDO_COLUMNS {
    int32_t capacity = 0;
    std::vector<int32_t> gid, eseq, seq, etype;
    std::vector<double> x, y, z, m;
    std::vector<int16_t> xi, yi, zi, mi;
    std::vector<const double*> xp, yp, zp, mp;
    std::vector<const int16_t*> xip, yip, zip, mip;
} DB_SDO_COLUMNS;

/* A feature's rows packed by the search statement as float8[rows][columns] (the binary array
 * form) into c under gid, c sized for the layout l when it is not: the row count, 0 when the
 * bytes are not that form for l (nothing of c is to be read then), or -12. */
int32_t db_sdo_unpack_rows(const std::vector<uint8_t>& bytes, const DB_SDO_LAYOUT& l,
                           int32_t gid, DB_SDO_COLUMNS* c);

/* The normalized read state of a stream (DB_STREAM::sdo_search; owned by the stream). */
typedef struct DB_SDO_SEARCH {
    DB_SDO_LAYOUT layout{};
    DB_SDA sda{}; /* the geometry rows' statement */
    int32_t read = DB_SDO_READ_NONE;
    std::string fid_list;             /* the bound list "{5,7}", capacity kept for every batch */
    std::vector<std::string> windows; /* the bound windows' codes */
    int32_t window_filters = 0;       /* filters that gave a window */
    int32_t capacity = 0;     /* rows of an array fetch */
    DB_SDO_COLUMNS cols;      /* the define arrays (rows; only gid when packed) */
    std::vector<DB_OBJECT_VALUE> packed; /* packed: each feature's rows, binary array form */
    std::vector<int16_t> packed_ind;
    DB_SDO_COLUMNS unpacked;  /* packed: the current feature's rows */
    std::vector<int32_t> order; /* its rows in (SDO_ESEQ, SDO_SEQ) order */
    int32_t rows = 0;     /* rows in the arrays */
    int32_t next = 0;     /* the next row not consumed */
    int32_t total = 0;    /* rows of the execution so far */
    int32_t executed = 0; /* the statement ran for the current list */
    int32_t ended = 0;    /* the statement has no more rows */
    DB_SDO_ASSEMBLY assembly;
    FEATURE_STRUCT* held = nullptr; /* the feature scan's shape; owned (QmShapeCreate) */
    /* the batch (a search's, or an attribute batch's fid list): slots of assembled shapes,
     * accepted fids, filter results */
    std::vector<FEATURE_STRUCT*> slots; /* owned */
    std::vector<int32_t> fids;          /* per slot, -1 rejected */
    std::vector<int32_t> by_fid;        /* the accepted slots in fid order */
    int32_t listed_fault = 0;           /* the failure of an attribute batch's statement */
    std::vector<std::pair<int32_t, VX_ERROR>> faulty; /* its faulty features' slots, errors */
    std::vector<int32_t> results;       /* per slot one result per filter */
    int32_t count = 0;                  /* slots filled */
    int32_t cursor = 0;                 /* the next slot to hand out (no attribute query) */
    int32_t accepted = 0;               /* slots that passed */
    int32_t active = 0;                 /* a batch is being handed out */
    int32_t lists = 0;                  /* fid-list attribute queries run */
    int32_t current_fid = 0;            /* the fid handed out last */
    int32_t finished = 0;               /* the search gave its last row */
    /* the search was built on the connection's kept layout: the layout's rows travel with
     * its execution, and a changed layout builds and runs it again */
    int32_t check_layout = 0;
    /* the query's attribute rows come from the search's own statement (on the stream's
     * query_sda), each with its feature's rows packed beside them */
    int32_t joined = 0;
    int32_t rejected_fid = 0; /* joined: the fid whose shape failed the filters last */
    int32_t first_batch = 0; /* joined: the statement is its first batch's form, not yet read */
    int32_t first_limit = 0; /* its LIMIT, bound */
    int32_t outgrown = 0;    /* joined: the first batch was full, the statement runs whole */
    std::vector<DB_OBJECT_VALUE> joined_rows; /* joined: each attribute row's packed rows */
    std::vector<int16_t> joined_ind;
    ~DB_SDO_SEARCH();
} DB_SDO_SEARCH;

/* The layer's SDO_ORDCNT, tiling and verification (db_sdo_layer_tiling, dbsdo.h) into out,
 * with the pair count and the Z and measure columns of its eflags; kept on the connection for
 * its next search. 0; -17 without a normalized layer; -87 for SDO_ORDCNT outside 2 .. 1000;
 * the reader's codes (recorded in the stream). */
int db_sdo_read_layout(DB_STREAM* stream, DB_SDO_LAYOUT* out);
/* The select list of the geometry rows (SDO_GID, SDO_ESEQ, SDO_SEQ, SDO_ETYPE, then per pair
 * SDO_Xk, SDO_Yk and Z_k, M_k where the layer has them) of layout. */
std::string db_sdo_select_list(const DB_SDO_LAYOUT& layout);
/* Rows per array fetch: the layer's optimal array size (else the stream's shape bytes) over
 * the bytes of a row's coordinates, at most the stream's array size. 0 or -57 (the bytes do
 * not give 8 a row of the array size). */
int db_sdo_fetch_buffer_rows(const DB_STREAM* stream, const DB_SDO_LAYOUT& layout, int32_t* rows);
/* Prepares (once a query) and binds the select of the geometry rows of the first count fids
 * of feature_fetch.fids, or of every row of the layer for count -1; the next array fetch runs
 * it. 0, -12, -57, -322, the layout's code, or the prepare's (recorded). */
int db_sdo_fetch_features_by_fids(DB_STREAM* stream, int32_t count);

/* 1 when filter gives a window: it must pass and its method needs a common point. */
bool db_sdo_window_filter(const VX_FILTER& filter);
/* The windows of the stream's first count filters into the read state (dbsdo_window.cpp):
 * the codes of each window filter's shape on the layer's tiling. 0; -12 (too many tiles);
 * -27 (a filter shape the tiler cannot read); the layout's code. */
int db_sdo_CreateUserQueryWindow(DB_STREAM* stream, int32_t count);
/* The windows and the search statement prepared and bound. 0, or the first failure. */
int db_sdo_init_spatial_query(DB_STREAM* stream);
/* The fetch state of the stream's query: arrays sized, batch and counters reset. 0, -12, -57,
 * the layout's code. */
int db_sdo_init_fetch(DB_STREAM* stream);
/* The next row of the search into values and indicators (the caller's DB_ROW arrays), the
 * row's filter results into hits (may be null). 0; -4 at the end; -27 a faulty feature; -51;
 * -12. */
int db_sdo_fetch_row(DB_STREAM* stream, void** values, int16_t* indicators, int32_t* hits);
/* The shape of the current attribute row (its fid's feature; an empty shape, *indicator 1,
 * when it has none), or the next feature of a feature scan. 0; -4 (scan ended); -27; -51. */
int db_sdo_row_feature(DB_STREAM* stream, int16_t* indicator);
/* The next feature of the prepared geometry rows into the stream's shape; *indicator 2 (1 for
 * a nil shape). 0; -4 when no row is left; -27; -51; -12. */
int db_sdo_copy_feature(DB_STREAM* stream, int16_t* indicator);
/* Frees the stream's normalized read state (statement, arrays, shapes). */
void db_sdo_stream_close(DB_STREAM* stream);

#endif /* DB_ORACLE_DBSDO_SEARCH_H */
