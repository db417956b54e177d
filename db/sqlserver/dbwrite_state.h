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

#include "zyl_export.h"
#include "zyl_records.h"

struct DB_STREAM;

ZYL_BEGIN_DECLS
/* where: the caller's condition or null (every row the state shows). 0; -1002 no row; -187
 * a filter that reads no state; a mapped DBMS failure. */
ZYLSQLSRVR81_API int DB_stream_delete_state_where(DB_STREAM* stream,
                                                  const REGISTRATION* registration,
                                                  const char* where, const STATE_FILTER* filter);
ZYLSQLSRVR81_API int DB_stream_delete_state_by_ids(DB_STREAM* stream,
                                                   const REGISTRATION* registration,
                                                   const int32_t* ids, int32_t count,
                                                   const STATE_FILTER* filter);
/* The update that DB_stream_init_update_table set up on the stream (its columns and where
 * clause), in the filter's state, with one row of new values. 0; -1005 no row; -187; a mapped
 * DBMS failure (the transaction is then aborted: the caller rolls back). */
ZYLSQLSRVR81_API int DB_stream_execute_update_state(DB_STREAM* stream,
                                                    const REGISTRATION* registration,
                                                    const STATE_FILTER* filter,
                                                    const int16_t* indicators, void** values);
ZYL_END_DECLS

#endif /* DB_SQLSERVER_DBDELETE_STATE_H */
