/*
 * db/sqlserver/dbwrite_state.h
 *    Versioned writes: rows of a multiversioned table updated and deleted in the state a stream
 *    edits.
 *
 * INTERFACE ROUTINES
 *    DB_stream_delete_state_where  - the rows a where clause selects in the state
 *    DB_stream_delete_state_by_ids - the rows of an id list
 *    DB_stream_execute_update_state - the rows of the stream's update by where clause
 *
 * NOTES
 *    The rows are those the filter's state shows (its versioned read, on the main session, so
 *    the transaction's own versions count). A version written in the edit state leaves the
 *    adds table; any other version gets its deletes row (its state, its row id, the edit
 *    state). A feature leaves the feature and spatial-index tables only with the last row
 *    version that holds it. An update rewrites a version of the edit state in place and copies
 *    any other into the adds table with the new values (every column carried, binary ones too)
 *    and its deletes row. One statement reads and writes; nothing is committed here.
 */
#ifndef DB_SQLSERVER_DBDELETE_STATE_H
#define DB_SQLSERVER_DBDELETE_STATE_H

#include <cstdint>

#include "db/interface/dbwrite_state.h"
#include "zyl_export.h"
#include "zyl_records.h"

struct DB_STREAM;


#endif /* DB_SQLSERVER_DBDELETE_STATE_H */
