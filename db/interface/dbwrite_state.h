/*
 * db/interface/dbwrite_state.h
 *    From dbwrite_state.h, what the server and the tools call. The module: Versioned writes: rows of a multiversioned table updated and deleted in the state a stream edits.
 */
#ifndef DB_INTERFACE_DBWRITE_STATE_H
#define DB_INTERFACE_DBWRITE_STATE_H

#include <cstdint>

#include "zyl_export.h"
#include "zyl_records.h"

struct DB_CONTEXT;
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
 * clause), in the filter's state, with one row of new values: a new shape writes a feature
 * for each version (its own rewritten in place or deleted when no other version holds it).
 * log_descriptor (> 0): the auto-log logfile the written versions' ids go into, as for
 * DB_stream_execute_update_table. 0; -1005 no row; -187; a mapped DBMS failure (the
 * transaction is then aborted: the caller rolls back). */
ZYLSQLSRVR81_API int DB_stream_execute_update_state(DB_STREAM* stream,
                                                    const REGISTRATION* registration,
                                                    const STATE_FILTER* filter,
                                                    const int16_t* indicators, void** values,
                                                    int32_t log_descriptor);
/* Turns the update that DB_stream_init_update_table set up (its set columns; the stream's
 * write columns those, then the row id) into versioned updates by row id, one row per call of
 * DB_stream_execute_update_row_state. ids/count: an ordered update's rows (copied), visited
 * in row-id order; null for updates in any order. 0; -12. */
ZYLSQLSRVR81_API int DB_stream_init_update_row_state(DB_STREAM* stream, const int32_t* ids,
                                                     int32_t count);
/* One row of new values whose last value is the row id, in the filter's state: the version
 * the state shows updated in place or copied, its feature following it; log_descriptor as
 * for DB_stream_execute_update_state. 0 (also when the
 * state does not show the row, or an ordered update is past its last row); -301 an ordered
 * update given another row than the next; -187; a mapped DBMS failure (the transaction is
 * then aborted: the caller rolls back). */
ZYLSQLSRVR81_API int DB_stream_execute_update_row_state(DB_STREAM* stream,
                                                        const REGISTRATION* registration,
                                                        const STATE_FILTER* filter,
                                                        const int16_t* indicators,
                                                        void** values, int32_t log_descriptor);
/* The raster ids that the stream's versioned updates replaced (the raster column set on a
 * version of the edit state) and that no row version holds any more, since the last call:
 * *ids owned by the caller (free; null with *count 0). 0; -8 a null pointer. */
ZYLSQLSRVR81_API int DB_stream_take_state_replaced_rasters(DB_STREAM* stream, int32_t** ids,
                                                           int32_t* count);
ZYL_END_DECLS

#endif /* DB_INTERFACE_DBWRITE_STATE_H */
