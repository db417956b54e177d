/*
 * db/oracle/dbspat_io.h
 *    The layer query set-up of the second library: which layer a query reads, the user's
 *    rights on it, the one statement built from the caller's columns, tables, where clause and
 *    by clause (select list, FROM list, WHERE text, the feature join of the shapes), prepared
 *    and described on the stream's query statement; the spatial filters, the search envelope
 *    and the raster constraint that the search and the fetch consult.
 *
 * INTERFACE ROUTINES
 *    DB_stream_init_query_layer       - sets a layer query up, prepares and describes it
 *    DB_stream_set_spatial_constraints - the spatial filters and the search envelope
 *    DB_stream_set_raster_constraint  - the raster constraint of a tile query
 *    db_stream_setup_query            - builds, prepares and describes (the describe retried
 *                                       with the feature table joined on -38 and -37)
 *    db_stream_set_filter_layer       - the layer the spatial filters name
 *    db_find_layer_in_tables          - the layer of the first query table that has one
 *    db_build_query_sql               - the statement text (dbspat_io_sql.cpp)
 *    db_build_select_list             - the select list and the query kind (dbspat_io_sql.cpp)
 *    db_build_from_clause, db_build_where_clause, db_add_feature_join, db_add_entity_filter,
 *    db_entity_condition, db_rewrite_versioned_where - FROM list, WHERE text, feature join
 *                                       and entity terms (dbspat_io_from.cpp)
 *    db_setup_long_raw_columns, db_expand_star_column - binary columns of a layer query and
 *                                       the columns "*" stands for (dbspat_io_long.cpp)
 *    db_feature_join_column_count     - the feature columns a kind-2 row carries at its end
 *    db_hidden_select_columns         - the select-list columns behind the caller's
 *    db_row_id_select_entry           - an external layer's registered row-id column
 *    db_stream_free_query_sql         - frees the texts of the last set-up
 *
 * NOTES
 *    What the set-up leaves in the stream for the fetch (dbsql_io, dbarray, dbspat_io_rows)
 *    and the search (dbsrch_io), valid from a successful DB_stream_init_query_layer to the
 *    next set-up or DB_stream_close:
 *      layer, table_owner, table_name, spatial_column, feature_table
 *                         the query's layer (null and empty names without one); the feature
 *                         table is written owner-qualified (db_feature_table_name) and is
 *                         aliased by the spatial column's name in every text
 *      storage_kind       the layer's storage kind (0x1000000 LONG RAW, 0x10000000 LOB,
 *                         0x4000000 the geometry object in F<n>.points, read as
 *                         <admin>.sdo_pack(points); 0x8000000 the business table's own
 *                         object, its select-list entry "<admin>.sdo_pack(col) AS col" and
 *                         each row's shape converted from it; its spatial filters are no grid
 *                         search: the statement takes the window of their search envelope on
 *                         the GiST index of the boxes at the execution, and each row it gives
 *                         is tested exactly); the normalized kind
 *                         (0x800000) is refused (-196) before any text is built
 *      select_list        "select " and the caller's columns, each "<expr>, " with the final
 *                         comma a blank; no hint, DISTINCT for UNIQUE; on an external layer
 *                         whose registration names a row-id column the caller did not select
 *                         (by name or by a star), "owner.table.<row-id column>" behind them
 *      fetch_row_id       1 when select_list carries that hidden row-id column: the rows'
 *                         ids come from it (row_id_column, set by the execution)
 *      feature_select_list  kind 2: select_list followed by the feature columns
 *                         " s.fid, s.numofpts, s.entity, s.points, s.eminx, s.eminy,
 *                         s.emaxx, s.emaxy[, s.anno_text] " (s the spatial column; anno_text with
 *                         annotation; the stored envelope in layer units, which the filters
 *                         test before the points are decoded): db_feature_join_column_count
 *                         of them, after the caller's columns in every row (the order of the
 *                         feature select of the other kinds); else the same pointer as
 *                         select_list
 *      from_list          "from " and the tables "owner.table" (lower case on the wire), comma
 *                         separated, ending in a blank; with the feature join the feature table
 *                         stands right after the layer's table as
 *                         "LEFT JOIN <feature_table> s ON s.fid = owner.table.s"
 *      base_from_list     from_list without the feature join (what the search joins its grid
 *                         table and feature table to)
 *      where_text         "" or " where (<caller's condition>)" with the entity terms and the
 *                         logfile's condition appended (" and ..."); every value the set-up
 *                         adds is a parameter ($n); the caller's text passes as the caller's SQL
 *      feature_where_text kind 2: where_text (the join is in the FROM list, not here)
 *      feature_in_from    1 when the FROM list holds the feature table
 *      feature_join_added 1 when the describe failed with -38 or -37 and succeeded with the
 *                         feature table joined
 *      shape_selected     1 when the select list names the layer's spatial column (or t.*)
 *      feature_scan       1 for a query of the spatial column alone of one table without
 *                         where clause, logfile, state filter or base layer: the fetch reads
 *                         the feature table itself and query_sda is not executed
 *      attribute_query    1 when the shape is not selected or the where clause is not blank
 *                         (the rows come from the business table), or, on a binary layer,
 *                         when the described columns are more than the shape (the search
 *                         statement then carries them: kinds 4 and 7); 0 when the shape is
 *                         selected alone without condition
 *      query_kind         2 to 7 (db_stream_select_query_kind): chosen when the select list is
 *                         built, chosen again by DB_stream_set_spatial_constraints
 *      num_tables, tables, query_where  the construct's tables and where clause (borrowed
 *                         from query_info)
 *      query_sda          the prepared statement of the query's text; described, so that
 *                         DB_stream_describe_sql gives the caller's columns (the hidden
 *                         columns are counted off by db_hidden_select_columns)
 *      num_columns        the caller's column count after the describe of the set-up
 *      has_long_raw, num_long_raw  0: binary columns arrive in line with their row
 *      lob_columns        the query's BLOB and CLOB columns (types 113, 112 per column,
 *                         one buffer per column), count 0 without any
 *      num_filters, filters (borrowed), search_order  the spatial filters; filter_specs and
 *                         filter_results are freed and left null for the search to make
 *      envelope_filter, search_envelope  1 and the envelope in system units while a search
 *                         envelope is in force; 0 and (2147483647, 2147483647, 0, 0) for an
 *                         inside-out one
 *      raster.raster_constraint, raster.tile_column_offset, raster.tile_row_offset  the
 *                         raster constraint (owned) and its offsets
 *    shape_column, row_id_column, anno_*_column are set by DB_stream_describe_sql as for free
 *    SQL.
 *
 *    Safety: every table of the construct and every dotted part of every column is parsed
 *    and checked before any text is built (-322); the names the set-up adds come from stored
 *    layer records. The where and by clauses are the caller's SQL inside the one prepared
 *    statement, which the DBMS refuses when it holds a second command (-42).
 *
 *    Versioned reads (a state filter with table entries and a kind other than 0), and the
 *    auto-log and row-lock filters of a query, answer -1008 until their issues land; the
 *    versioned where rewrite itself (db_rewrite_versioned_where) is built.
 */
#ifndef DB_ORACLE_DBSPAT_IO_H
#define DB_ORACLE_DBSPAT_IO_H

#include <cstdint>
#include <string>
#include <vector>

#include "db/interface/dbquery_layer.h"
#include "db/interface/dbsrch_io.h"
#include "db/oracle/dbdescribe.h"
#include "db/oracle/dbstream.h"
#include "zyl_records.h"

/* The feature columns of a kind-2 row without and with annotation. */
#define DB_FEATURE_JOIN_COLUMNS      8
#define DB_FEATURE_JOIN_COLUMNS_ANNO 9

/* The feature columns a kind-2 statement of the stream carries after the caller's columns:
 * 0 unless query_kind is 2 with a layer; else DB_FEATURE_JOIN_COLUMNS(_ANNO), and one more
 * for the anno column of an annotated layer of the SQL kind. */
int16_t db_feature_join_column_count(const DB_STREAM* stream);

/* "owner.table.<row-id column>" of an external layer whose registration names its row-id
 * column; empty for the other kinds, without a layer or without such a registration. */
std::string db_row_id_select_entry(DB_STREAM* stream);

/* The select-list columns of the stream's statement that the caller does not see: the hidden
 * row id (fetch_row_id) and the feature columns of kind 2 behind it. */
int16_t db_hidden_select_columns(const DB_STREAM* stream);

/* Steps 1 to 10 of the set-up: 0; -259 without query_info; -17 a logfile of feature ids
 * without a layer; -24 two layers or a logfile of another table; -25; -77; -133; -196; -322;
 * -1008 for the versioned, auto-log and row-lock forms; or the setup's error. */
int db_stream_setup_query(DB_STREAM* stream, STATE_FILTER* state, const LOGFILE* logfile);

/* The layer of the filters' tables becomes the stream's: 0; -24 another layer than the
 * stream's; -17 filters without any table; -77; the look-up's error. */
int db_stream_set_filter_layer(DB_STREAM* stream, int16_t count, const VX_FILTER* filters);

/* The first construct table with a layer becomes the stream's layer (names copied): 0; -38
 * when none has one. */
int db_find_layer_in_tables(DB_STREAM* stream);

/* The query's layer (none passes): -25 without the select privilege, -77 in load-only
 * mode. */
int db_stream_check_query_layer(const DB_STREAM* stream);

/* The stream's layer names (table_owner, table_name, spatial_column, feature_table) from
 * its layer, emptied without one. */
void db_stream_copy_layer_names(DB_STREAM* stream);

/* Every table of the construct and every column entry parsed and checked: 0 or -322 (also
 * for a query without columns). */
int db_check_query_names(DB_STREAM* stream);

/* The full text of the query into *sql (new, free()); *shape 1 when the spatial column is
 * selected. Builds select_list, feature_select_list, from_list, base_from_list, where_text
 * and feature_where_text. 0, -12, -144, -196, -322, -1008. */
int db_build_query_sql(DB_STREAM* stream, const STATE_FILTER* state, const LOGFILE* logfile,
                       char** sql, int32_t* shape);

/* The select list of the construct's columns (and feature_select_list); sets shape_selected,
 * feature_scan, shape_by_star and the query kind. 0, -12, -144, -322. */
int db_build_select_list(DB_STREAM* stream, const LOGFILE* logfile, int32_t* shape);

/* from_list and base_from_list of the construct's tables; join adds the feature join after
 * the layer's table. 0, -12, -322. */
int db_build_from_clause(DB_STREAM* stream, bool join);
/* where_text of the construct's condition and the logfile's condition. 0, -12, -322, -1008. */
int db_build_where_clause(DB_STREAM* stream, const LOGFILE* logfile);
/* The text with the feature table joined: from_list rebuilt with the join (base_from_list
 * kept), feature_where_text set; *sql new. 0, -12, -196. */
int db_add_feature_join(DB_STREAM* stream, char** sql);
/* The entity terms of the query's entity mask appended to the construct's where clause
 * (query_info's copy): 0, -12, -20 when no layer is found. */
int db_add_entity_filter(DB_STREAM* stream);

/* The window of an external layer's query (dbspat_io_from.cpp): object_window gets the box
 * text of the stream's search envelope in coordinate units (db_object_search_window), empty
 * without filters, without an envelope or for a layer of another kind. 0, -322 (the admin
 * schema is no identifier), -17, -27. */
int db_object_window_set(DB_STREAM* stream);
/* The window's condition after where_text (" where ..." or " and ...", "" without a window):
 * "<admin>.sdo_box(<owner.table.column>) && :zyl_window::box". */
std::string db_object_window_where(const DB_STREAM* stream);
/* Binds object_window as :zyl_window on query_sda (nothing without a window). 0, -51 (the
 * statement freed, the error in the stream). */
int db_object_window_bind(DB_STREAM* stream);
/* At the execution of an external layer's query: the statement prepared again with the window
 * of the filters in force (select list, FROM list, where text, window, by clause), or without
 * it when it named one before and the filters have none now; nothing otherwise, and nothing
 * for the caller's own SQL (DB_stream_prepare_sql). The defines of the described statement
 * stay. 0, the set's or the prepare's code. */
int db_object_window_prepare(DB_STREAM* stream);

/* The entity terms of mask on column: "col = 1 OR col = 2 ...", in the codes the writer
 * stores (points 1, lines 2, simple lines 4, areas 8; multipart adds 257, 258, 260, 264).
 * Empty for a mask of none of them. */
std::string db_entity_condition(int32_t mask, const std::string& column);
/* The entity terms of a normalized layer (SDO_ETYPE, as its writer stores it): 1 nil → 0,
 * 2 points → 1, 4|8 lines → 2, 0x10 areas → 3. A query's entity mask on such a layer becomes
 * "EXISTS (a row of the feature in <t>_SDOGEOM with one of them)": the business table itself
 * has no entity column. */
std::string db_sdo_etype_condition(int32_t mask, const std::string& column);

/* One versioned table of a where-clause rewrite: how a text may write it and its alias. */
struct DB_VERSIONED_REFERENCE {
    std::string owner; /* upper case */
    std::string table; /* upper case */
    std::string alias;
};
/* The references to the tables ("owner.table." and "table.") in a where clause replaced by
 * their alias: only names outside quoted literals and quoted identifiers, only whole names
 * (not the end of a longer one, not after a dot); a short name two tables share is left as
 * it is. */
std::string db_rewrite_versioned_where(const std::string& where,
                                       const std::vector<DB_VERSIONED_REFERENCE>& tables);

/* Clears the binary-column fields of the last query; binary columns (bytea) arrive in line,
 * so nothing is read again by row id. 0. */
int db_setup_long_raw_columns(DB_STREAM* stream, int16_t count, const DB_COLUMN_DESC* columns);
/* The column entries that entry ("*" or "table.*") stands for, in construct order: a plain
 * "*" gives each table's plain column names, "t.*" the qualified names " owner.t.column"
 * of t. 0, -322, -37, -12. */
int db_expand_star_column(DB_STREAM* stream, const char* entry, std::vector<std::string>* out);

/* Between the set-up's modules. */
/* Whether a FROM-list name is the layer's spatial column (the feature table's alias). */
bool db_name_is_spatial_column(const DB_STREAM* stream, const char* name);
/* Whether an upper-case table name is the layer's feature table F<n>. */
bool db_is_feature_table_of(const DB_STREAM* stream, const char* table);
/* The column that a logfile's ids are compared with: the layer's spatial column for a
 * logfile of feature ids (-17 without a layer), else the row-id column of the logfile's
 * table (-322 for names that are no identifiers). */
int db_query_logfile_column(DB_STREAM* stream, const LOGFILE* logfile, std::string* column);

/* Frees select_list, feature_select_list, from_list, base_from_list, plain_from_list,
 * where_text and feature_where_text. */
void db_stream_free_query_sql(DB_STREAM* stream);

#endif /* DB_ORACLE_DBSPAT_IO_H */
