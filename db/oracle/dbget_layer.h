/*
 * db/oracle/dbget_layer.h
 *    Layer records of the second library: rows of the layers table joined to their spatial
 *    references, read into LAYER records with their coordinate references, in the ways the
 *    shared layer cache (db/common/dblayer_cache.h) and the server ask for them: one row (to
 *    the cache or into a record), a scan of all layers, and the change stamp; the current
 *    user's privileges on a table; the srid of an equal spatial reference; the view layers of
 *    a base layer; a layer's envelope widened by a stream's writes.
 *
 * INTERFACE ROUTINES
 *    db_layer_select_head    - the 30-column select of every layers statement, with its join
 *    db_layer_query_by_id, db_layer_query_by_names - the layers statements (text + values)
 *    db_layer_get_info       - the one row of a layers statement, to the cache or a record
 *    db_layer_scan_fetch     - the layer scan: a new one with a statement, else its next row
 *    db_layer_scan_release   - ends the connection's scan
 *    db_get_access_info_table, db_table_privileges_release - privileges on a table
 *    db_find_srid_by_coordref
 *    db_layer_row_columns, db_layer_row_to_layer - the 30 columns of a row and its record
 *    _db_construct_layers_cache, db_stream_set_spatial_table_index - the layer of a multi-table
 *                            query (dbget_layer_match.cpp)
 *    DB_layer_first, DB_layer_next, DB_layer_update_extent, DB_view_layer_get_ids
 *    (db/interface/dbget_layer.h)
 *    The cache's reader of this library: db_layer_read_by_id, db_layer_read_by_names,
 *    db_layer_get_privileges, db_ctx_get_layer_cache, db_layer_change_stamp, ...
 *    (db/common/dblayer_cache.h)
 *
 * NOTES
 *    The statements read <ADMIN>.LAYERS ly joined to <ADMIN>.spatial_references sr on srid.
 *    Names are bound as values and compared exactly: catalogue rows hold them upper-cased, as
 *    the name parsers give them.
 *
 *    Null rules of a row: a NULL description, database name or configuration keyword reads
 *    as "", a NULL optimal array size or statistics date as 0, a NULL or 0 minimum id as 1.
 *    The record's description holds 63 characters: a longer stored one (the column allows 65)
 *    is read cut, and the row keeps it whole.
 *
 *    The layer scan belongs to the connection (its statement and row buffer live in the
 *    context until the scan ends or the connection closes), so scans of two connections of
 *    one process never meet. A new scan ends the one before. The scan's end also ends the
 *    series of privilege look-ups.
 *
 *    Privileges: 30 on the current user's own tables with no query; the user's global "ANY
 *    TABLE" mask (S_get_global_privileges) with no query when it holds all four; otherwise
 *    what has_table_privilege() gives the current user (grants, roles, PUBLIC, the predefined
 *    read/write roles) ORed with the global mask, through a statement the connection keeps
 *    prepared until db_table_privileges_release. A mask of 0 is -25.
 */
#ifndef DB_ORACLE_DBGET_LAYER_H
#define DB_ORACLE_DBGET_LAYER_H

#include <cstdint>
#include <string>
#include <vector>

#include "db/common/dblayer_cache.h"
#include "db/interface/dbget_layer.h"
#include "zyl_records.h"

struct DB_CONTEXT;
struct DB_STREAM;

#define DB_LAYER_COLUMNS 30

/* The buffers one layer row is defined into, with an indicator per column. */
struct DbLayerRow {
    int32_t layer_id;
    char description[64];
    double gsize[3];
    double envelope[4];
    int32_t eflags;
    int32_t layer_mask;
    char database_name[32];
    char table_name[160];
    char owner[32];
    char spatial_column[32];
    int32_t cdate;
    char layer_config[32];
    int32_t optimal_array_size;
    int32_t stats_date;
    int32_t minimum_id;
    int32_t base_layer_id;
    double coordref[7]; /* falsex, falsey, xyunits, falsez, zunits, falsem, munits */
    char srtext[DB_COORDREF_TEXT_SIZE];
    int32_t srid;
    int16_t indicators[DB_LAYER_COLUMNS];
};

/* Where one column of a row is defined: its buffer, size and external type. */
struct DbLayerColumn {
    void* buffer;
    int32_t size;
    int32_t type;
};

/* The 30 columns of a row, in the order of the layers table. */
struct DbLayerRowColumns {
    DbLayerColumn column[DB_LAYER_COLUMNS];
};

DbLayerRowColumns db_layer_row_columns(DbLayerRow* row);
/* The fetched row into *layer (whose coordinate reference exists), with the null rules; the
 * privileges 0. */
void db_layer_row_to_layer(const DbLayerRow& row, LAYER* layer);

/* A layers statement: its text, whose placeholders :v1, :v2, ... take values in order. */
struct DbLayerQuery {
    std::string sql;
    std::vector<std::string> values;
};

/* "SELECT layer_id, ly.description, ..., ly.srid FROM <ADMIN>.LAYERS ly, <ADMIN>.
 * spatial_references sr WHERE ly.srid = sr.srid". */
std::string db_layer_select_head(DB_CONTEXT* ctx);
DbLayerQuery db_layer_query_by_id(DB_CONTEXT* ctx, int32_t layer_id);
/* Conditions on the table and on the non-empty owner and column. */
DbLayerQuery db_layer_query_by_names(DB_CONTEXT* ctx, const char* owner, const char* table,
                                     const char* column);

/* The one row of q: to_cache 1 stores it through the cache (mode 1 add, 0 refresh) and
 * *target is the entry; to_cache 0 copies it into *target, which owns a coordinate reference
 * with a text buffer of DB_COORDREF_TEXT_SIZE bytes (kept). 0; -20 without a row (nothing
 * recorded); the prepare's result; -51 with the error recorded in the stream, else the
 * connection; or the cache's answer. */
int db_layer_get_info(DB_CONTEXT* ctx, DB_STREAM* stream, const DbLayerQuery& q, LAYER** target,
                      int32_t mode, int32_t to_cache);

/* statement: a new scan over its rows (its first row); null: the open scan's next row. The
 * row goes into *layer, whose coordinate reference is made when it has none. 0; -4 at the
 * end (the scan and the privilege statement released) and without an open scan; -51; or the
 * privilege computation's answer (-25 with the record filled). */
int db_layer_scan_fetch(DB_CONTEXT* ctx, const char* statement, LAYER* layer);
/* Ends the connection's scan, if any (also at the connection's close). */
void db_layer_scan_release(DB_CONTEXT* ctx);

/* The layer of a multi-table query: runs statement (the caller's; the layers of the query's
 * tables) and makes the layer the columns name (a bare "*" or "VX_ROW_ID" names every layer,
 * "t.*" the layers of t; failing those, a FROM-list name equal to a spatial column) the
 * stream's layer, added to the cache. The stream's layer is cleared first. 0 (also when none
 * matched); -133 when two layers match (the cache keeps them); -12; -51; the cache's error. */
int _db_construct_layers_cache(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t column_count,
                               char** columns, int32_t table_count, char** tables,
                               const char* statement);
/* The FROM-list position of the layer's table, kept when the stream has a state filter. */
void db_stream_set_spatial_table_index(DB_STREAM* stream, int32_t index);

/* The current user's mask on a table ([owner.]table, the current user's by default). 0; -25
 * for a mask of 0; -322 for a name that is no table's; the global reader's error; -51. */
int db_get_access_info_table(DB_CONTEXT* ctx, DB_STREAM* stream, const char* table, int32_t* mask);

/* The srid of the spatial reference equal to the coordinate reference (a reference without
 * text compares with "UNKNOWN"). 0 with *srid; -1 when none is equal; -51. */
int db_find_srid_by_coordref(DB_CONTEXT* ctx, const COORDREF* coordref, int32_t* srid);

#endif /* DB_ORACLE_DBGET_LAYER_H */
