/*
 * db/sqlserver/dbwrite_state.h
 *    Versioned writes: rows of a multiversioned table updated and deleted in the state a stream
 *    edits.
 *
 * INTERFACE ROUTINES
 *    DB_stream_delete_state_where  - the rows a where clause selects in the state
 *    DB_stream_delete_state_by_ids - the rows of an id list
 *    DB_stream_execute_update_state - the rows of the stream's update by where clause
 *    DB_stream_init_update_row_state, DB_stream_execute_update_row_state - updates by row id,
 *                                    in any order or ordered
 *    DB_stream_take_state_replaced_rasters - the rasters those updates left unheld
 *
 * NOTES
 *    The rows are those the filter's state shows (its versioned read, on the main session, so
 *    the transaction's own versions count). A version written in the edit state leaves the
 *    adds table; any other version gets its deletes row (its state, its row id, the edit
 *    state). A feature leaves the feature and spatial-index tables only with the last row
 *    version that holds it. An update rewrites a version of the edit state in place and copies
 *    any other into the adds table with the new values (every column carried, binary ones too)
 *    and its deletes row. One statement reads and writes; nothing is committed here.
 *
 *    A new shape is written version by version: the versions are read first, then each takes
 *    its feature (a version of the edit state rewrites its own feature in place, or deletes
 *    it for a NULL shape, when no other row version holds it; every other version gets a new
 *    feature, since the version it replaces keeps its own) and is written by the statement of
 *    one row. Rewritten features count toward the stream's envelope of written shapes. An
 *    ordered update's id list is read once, at its first row, as one integer array (any
 *    number of ids, no temporary logfile).
 *
 *    The updates log as the plain ones do: given the server's auto-log descriptor they bind
 *    its logfile (once), and the versions they write put their row ids (feature ids for a
 *    logfile of features) into it; an update of attributes only logs into a logfile of the
 *    registered table only.
 */
#ifndef DB_SQLSERVER_DBDELETE_STATE_H
#define DB_SQLSERVER_DBDELETE_STATE_H

#include <cstdint>

#include "db/interface/dbwrite_state.h"
#include "zyl_export.h"
#include "zyl_records.h"

struct DB_STREAM;

/* Frees what the stream's versioned updates keep (the ordered ids, the replaced rasters). */
void db_stream_release_state_update(DB_STREAM* stream);

#endif /* DB_SQLSERVER_DBDELETE_STATE_H */
