/*
 * db/sqlserver/dbquery_layer.h
 *    The layer query set-up: which layer a query reads, the user's rights on it, and the one
 *    statement built from the caller's columns, tables, where clause and by clause (select
 *    list, select list with the feature columns, FROM part, WHERE part), prepared on the
 *    stream's query cursor; the parts the grid search joins.
 *
 * INTERFACE ROUTINES
 *    DB_stream_init_query_layer     - sets a layer query up and prepares it
 *    db_stream_make_query_text      - the statement in a join mode, with the spatial column or
 *                                     the row-id column added
 *    db_stream_build_layer_query    - builds and prepares, once more with the feature table
 *                                     joined when the DBMS does not know a name
 *    db_stream_build_layer_statement - the statement again in another form (execution's
 *                                     rebuild for the shape tests and the logged ids)
 *    db_stream_check_layer_tables   - whether a layer's table is among the query's tables
 *    db_stream_take_auto_log_layer  - the feature-id auto log's layer as the stream's
 *
 * NOTES
 *    Safety: every table of the construct and every dotted part of every column is parsed and
 *    checked (DB_check_identifier) before any text is built; -322 otherwise. The where and by
 *    clauses are the caller's SQL: they travel inside the one prepared statement, which the
 *    DBMS refuses when it holds more than one command.
 *
 *    Join modes: 0 the feature table is joined to the layer's table only when the select list
 *    reads the spatial column, 1 always, 2 never.
 *
 *    Versioned reads (STATE_FILTER kinds 2 to 10 with table entries): each multiversioned
 *    table is read through its versioned read under its alias, the references to it moved
 *    there; the first lineage is bound as parameters (the difference kinds write the second
 *    lineage and the own parts in).
 */
#ifndef DB_SQLSERVER_DBQUERY_LAYER_H
#define DB_SQLSERVER_DBQUERY_LAYER_H

#include <cstdint>
#include <string>

#include "db/interface/dbquery_layer.h"
#include "zyl_export.h"
#include "zyl_records.h"

/* What one build hands out. */
struct DB_QUERY_TEXT {
    std::string statement;
    bool shape_selected = false;
    bool feature_columns = false; /* the statement carries F_fid ... F_points */
    bool hidden_shape = false;    /* the spatial column was added */
    bool hidden_rowid = false;    /* the logged row-id column was added (before it) */
    int32_t parameters = 0;
};

/* 0; -322 a name that is no regular identifier; -144; -12. */
int db_stream_make_query_text(DB_STREAM* stream, const STATE_FILTER* state,
                              const LOGFILE* logfile, int32_t join_mode, bool add_shape,
                              bool add_rowid, DB_QUERY_TEXT* out);
int db_stream_build_layer_query(DB_STREAM* stream, const STATE_FILTER* state,
                                const LOGFILE* logfile);
/* The statement again, prepared, in a form: with the feature columns (the feature table
 * joined; the spatial column hidden when not selected) or without them (nothing joined; the
 * spatial column hidden when add_shape and not selected); the auto-log logfile's row-id column
 * hidden when add_rowid. The query state's forms follow. */
int db_stream_build_layer_statement(DB_STREAM* stream, bool feature_columns, bool add_shape,
                                    bool add_rowid);

/* 0 when the stream reads no table list or the layer's table is among its tables; -24. */
int db_stream_check_layer_tables(DB_STREAM* stream, const LAYER* layer);

/* A feature-id logfile the stream logs to makes its layer the stream's when the query names
 * none (its columns leave out the shape), so that the execution reads the rows' shapes for
 * their fids; a layer none of the query's tables is stays out. Called at the set-up and, for a
 * log named after it, at the execution. 0 or the layer look-up's failure. */
int db_stream_take_auto_log_layer(DB_STREAM* stream);

/* The parts of the layer query that the grid search joins, for the stream's layer now. */
int db_stream_make_search_parts(DB_STREAM* stream);

#endif /* DB_SQLSERVER_DBQUERY_LAYER_H */
