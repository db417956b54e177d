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
 * clause), in the filter's state, with one row of new values. 0; -1005 no row; -187; a mapped
 * DBMS failure (the transaction is then aborted: the caller rolls back). */
ZYLSQLSRVR81_API int DB_stream_execute_update_state(DB_STREAM* stream,
                                                    const REGISTRATION* registration,
                                                    const STATE_FILTER* filter,
                                                    const int16_t* indicators, void** values);
ZYL_END_DECLS

#endif /* DB_INTERFACE_DBWRITE_STATE_H */
