/*
 * db/sqlserver/dbget_layer.h
 *    Layer definitions: rows of the layers table joined to their spatial references, read into
 *    LAYER records with coordinate references; the current user's privileges on a layer; the
 *    srid of an equal spatial reference; a layer's envelope widened by a stream's writes; the
 *    view layers of a base layer.
 *
 * INTERFACE ROUTINES
 *    db_layer_query_by_id, db_layer_query_by_names - the layers statements (text + parameters)
 *    db_layer_query_rows     - runs a layers statement, all rows
 *    db_layer_read_row       - one row into a LAYER record
 *    db_layer_get_info       - the first row of a layers statement, to the cache or a record
 *    db_get_access_info_table, db_layer_get_privileges, db_table_privileges_release
 *    db_find_srid_by_coordref, DB_layer_update_extent, DB_view_layer_get_ids
 *    db_coordref_read_row    - the spatial-reference columns of a row into a COORDREF
 *    db_query_params         - one statement with text parameters on the main session
 *    db_query_params_kept    - the same through a statement the session keeps
 *    Layer scan: DB_layer_first, DB_layer_next, db_layer_scan, db_layer_scan_fetch,
 *    db_layer_scan_next, db_layer_scan_load_privileges, db_layer_scan_lookup_privileges,
 *    db_layer_compare_database, db_layer_scan_release
 *
 * NOTES
 *    The statements read <admin>.zyl_layers ly joined to <admin>.zyl_spatial_references sr;
 *    names are bound as parameters and compared without case (catalogue rows keep names
 *    upper-cased; PostgreSQL folds unquoted object names to lower case).
 *
 *    Privileges: 30 for the table's owner; otherwise what has_table_privilege() grants the
 *    current user (its roles included), 2 SELECT, 4 UPDATE, 8 INSERT, 0x10 DELETE. A table in
 *    another database than the connection's is not readable: -25.
 *
 *    db_layer_read_row creates the record's coordinate reference when it has none (with a
 *    zeroed 1024-byte text) and then sets the connection's coordinate-reference-ready flag:
 *    the caller owns that reference and frees it with db_layer_info_free_coordref.
 *
 *    Layer scan: the first call reads every layer row, sorts the records by database and reads
 *    the current user's privileges on all layer tables of the connection's database with one
 *    statement (layers of the user in that database get 30 without one; other databases cannot
 *    be read and give their layers no privileges). A table counts as a feature table when its
 *    geometry-columns row names it as one, so a business table called F7 keeps its own
 *    privileges. While the scan is loaded, privilege look-ups of its tables take the loaded
 *    masks; tables outside the scan are still read from the catalogue.
 */
#ifndef DB_SQLSERVER_DBGET_LAYER_H
#define DB_SQLSERVER_DBGET_LAYER_H

#include <libpq-fe.h>

#include <cstdint>
#include <string>
#include <vector>

#include "db/common/dblayer_cache.h"
#include "db/common/dbpq.h"
#include "db/interface/dbget_layer.h"
#include "zyl_export.h"
#include "zyl_records.h"

/* A statement with text parameters ($1, $2, ...). */
struct DbTextQuery {
    std::string sql;
    std::vector<std::string> params;
};

/* The column list of every layers statement and its FROM clause with the join condition. */
std::string db_layer_select_head(DB_CONTEXT* ctx);
DbTextQuery db_layer_query_by_id(DB_CONTEXT* ctx, int32_t layer_id);
/* Conditions for the non-empty names among database, owner and column; table always. */
DbTextQuery db_layer_query_by_names(DB_CONTEXT* ctx, const char* database, const char* owner,
                                    const char* table, const char* column);
/* Runs q on the main session (text results). 0 or the mapped error, recorded in the stream
 * when one is given, else in the connection. With reads_only (q reads tables and calls no
 * function that writes) it runs without a transaction block while none is open, so that no
 * BEGIN goes with it and no COMMIT has to follow it. */
int db_query_params(DB_CONTEXT* ctx, DB_STREAM* stream, const DbTextQuery& q, PgResult* out,
                    bool reads_only = false);
/* As db_query_params with reads_only, for a look-up whose text repeats with new parameters:
 * through a statement the main session prepares once and keeps, so that PostgreSQL neither
 * parses it again nor, once its generic plan serves, plans it again. A failure of the kept
 * statement runs the text form, whose result or error is the answer. */
int db_query_params_kept(DB_CONTEXT* ctx, DB_STREAM* stream, const DbTextQuery& q,
                         PgResult* out);
int db_layer_query_rows(DB_CONTEXT* ctx, DB_STREAM* stream, const DbTextQuery& q,
                        PgResult* out);
/* The spatial-reference values of row `row` into *coordref, from nine text columns starting at
 * column first (0-based): falsex, falsey, xyunits, falsez, zunits, falsem, munits, srtext,
 * srid; NULL values read as 0 (an empty text). The round values and half system units follow
 * from the units. The text goes into the reference's own buffer (DB_COORDREF_TEXT_SIZE bytes)
 * when it has one. */
void db_coordref_read_row(const PGresult* result, int row, int first, COORDREF* coordref);
/* Row `row` of a layers statement's result into *layer. 0, -12 or a mapped geometry error. */
int db_layer_read_row(DB_CONTEXT* ctx, const PGresult* result, int row, LAYER* layer);
/* The first row of q: to_cache 1 stores it through the cache (mode 1 add, 0 refresh) and
 * *target is the entry; to_cache 0 copies it into *target, whose coordinate reference is kept.
 * -20 without a row. */
int db_layer_get_info(DB_CONTEXT* ctx, DB_STREAM* stream, const DbTextQuery& q, LAYER** target,
                      int32_t mode, int32_t to_cache);
/* The current user's privilege mask on a table; -25 when it is 0. */
int db_get_access_info_table(DB_CONTEXT* ctx, DB_STREAM* stream, const char* table,
                             int32_t* mask);
/* Sets layer->privileges; -25 without SELECT on the business table (privileges unchanged). */
int db_layer_get_privileges(DB_CONTEXT* ctx, DB_STREAM* stream, LAYER* layer);
void db_table_privileges_release(DB_CONTEXT* ctx);
/* -1 when no spatial reference has the values. */
int db_find_srid_by_coordref(DB_CONTEXT* ctx, const COORDREF* coordref, int32_t* srid);
/* The records of an open layer scan. */
struct LAYER_SCAN {
    int32_t loaded = 0;
    uint32_t next = 0;
    uint32_t count = 0;
    std::vector<int32_t> business_privileges;
    std::vector<int32_t> feature_privileges;
    std::vector<LAYER> layers; /* each owns its coordinate reference */
};

int db_layer_scan(DB_CONTEXT* ctx, int32_t first, LAYER* layer);
/* statement: the scan statement of a new scan, or null to go on with the open one. */
int db_layer_scan_fetch(DB_CONTEXT* ctx, const char* statement, LAYER* layer);
int db_layer_scan_next(DB_CONTEXT* ctx, LAYER* layer);
int db_layer_scan_load_privileges(DB_CONTEXT* ctx);
/* 1 and *mask when the table is one of the loaded layers' tables, else 0. */
int db_layer_scan_lookup_privileges(DB_CONTEXT* ctx, const char* database, const char* owner,
                                    const char* table, int32_t* mask);
int db_layer_compare_database(const LAYER* a, const LAYER* b);
/* Frees the connection's open scan, if any. */
void db_layer_scan_release(DB_CONTEXT* ctx);

/* ---- upgrade of the layers table (dbget_layer_migrate.cpp) ---- */

/* One row of an old (old_form 1: the 26 columns of the old layers table and a NULL srid) or
 * current layers statement into *layer, making its coordinate reference when it has none. */
int db_layers_old_row_read(DB_CONTEXT* ctx, const PGresult* result, int row, int32_t old_form,
                           LAYER* layer);
/* Widens the layer's envelope by its features' (an empty result keeps it; an empty envelope
 * takes the result). The status of the computation. */
int db_layer_merge_feature_envelope(DB_CONTEXT* ctx, LAYER* layer);
/* The conversions of a release-3 instance: database names and the case of names (names_step
 * 1), then the per-layer tables (tables_step 1). */
int db_layers_table_migrate_3x(DB_CONTEXT* ctx, int32_t names_step, int32_t tables_step);
int db_layers_3x_set_database_names(DB_CONTEXT* ctx);
/* Every layer in a transaction of its own; one that fails is left as it was (warnings on
 * standard error) and the next is converted. 0 unless a commit or rollback fails. */
int db_layers_3x_migrate_tables(DB_CONTEXT* ctx);
int db_layers_3x_rename_tables(DB_CONTEXT* ctx, const char* database, const char* owner,
                               int32_t layer_id);
int db_layers_3x_migrate_points(DB_CONTEXT* ctx, const char* database, const char* owner,
                                int32_t layer_id);
int db_layers_3x_migrate_constraints(DB_CONTEXT* ctx, const char* database, const char* owner,
                                     const char* table, const char* column, int32_t layer_id);

#endif /* DB_SQLSERVER_DBGET_LAYER_H */
