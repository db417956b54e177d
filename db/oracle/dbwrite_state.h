/*
 * db/oracle/dbwrite_state.h
 *    Versioned updates and deletes of multiversioned tables in the second library: the rows a
 *    stream's state shows updated in place (the state's own versions) or copied into the adds
 *    table with their deletes rows, a new shape written version by version, the rasters an
 *    update leaves unheld handed to the server, deletes at a state.
 *
 * INTERFACE ROUTINES
 *    db_stream_release_state_update - the stream's ordered ids and replaced rasters freed
 *    db_state_run              - one statement on the main session, its failure recorded
 *    db_state_check_names      - a registration's owner, table and row-id column checked
 *    db_state_tables           - a registration's business, adds and deletes tables
 *    DB_stream_delete_state_where, DB_stream_delete_state_by_ids,
 *    DB_stream_execute_update_state, DB_stream_init_update_row_state,
 *    DB_stream_execute_update_row_state, DB_stream_take_state_replaced_rasters
 *    (db/interface/dbwrite_state.h)
 *
 * NOTES
 *    The statements are the shared ones (db/common/dbwrite_state_sql.h) over the shared
 *    versioned read; each runs on the main session in the caller's transaction (nothing is
 *    committed). The set values are bound as the plain updates bind them (":a<k>"), their
 *    types taken from the columns they are written into.
 *
 *    A new shape for a layer whose features live in a feature table is written version by
 *    version: a version of the edit state whose feature no other version holds has it
 *    rewritten in place; any other version takes a new feature (an ancestor's version keeps
 *    its own). A NULL shape is written in one statement, and the features of the state's own
 *    versions that nothing holds afterwards leave the layer. A layer whose shapes are
 *    geometry objects of the row itself has the object written into each version's row by the
 *    same statement, its annotation columns beside it. A normalized layer is never versioned
 *    (its versioning is refused); its shape at a state answers -1008.
 *
 *    An ordered update reads the rows of its id list that the state shows once, at its first
 *    row, through one integer array: any number of ids in one statement.
 */
#ifndef DB_ORACLE_DBWRITE_STATE_H
#define DB_ORACLE_DBWRITE_STATE_H

#include <string>
#include <vector>

#include "db/common/dbpq.h"
#include "db/common/dbwrite_state_sql.h"
#include "db/interface/dbwrite_state.h"

struct DB_CONTEXT;
struct DB_STREAM;

void db_stream_release_state_update(DB_STREAM* stream);
/* sql (no parameters) in the caller's transaction, under the implicit savepoint: a failure
 * undoes it alone and is recorded in ctx (and stream, when given). 0 or the mapped code;
 * *out (may be null) its result. */
int db_state_run(DB_CONTEXT* ctx, DB_STREAM* stream, const std::string& sql,
                 PgResult* out = nullptr);
/* As db_state_run, with text parameters ($1...) through the statement the session keeps for
 * sql: for a statement repeated row after row with new values, parsed and planned once. */
int db_state_run_kept(DB_CONTEXT* ctx, DB_STREAM* stream, const std::string& sql,
                      const std::vector<const char*>& params, PgResult* out);
/* 0, or -322 when the owner, table or row-id column is no identifier. */
int db_state_check_names(DB_CONTEXT* ctx, const REGISTRATION* reg);
void db_state_tables(const REGISTRATION* reg, DbStateTables* out);

#endif /* DB_ORACLE_DBWRITE_STATE_H */
