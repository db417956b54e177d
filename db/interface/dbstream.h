/*
 * db/interface/dbstream.h
 *    From dbstream.h, what the server and the tools call and the records and constants they pass
 *    or read. The module: Database streams: the database layer's half of a client stream, made,
 *    reset and freed here, with the choice of a layer query's kind and the stream's copy of the
 *    query description.
 */
#ifndef DB_INTERFACE_DBSTREAM_H
#define DB_INTERFACE_DBSTREAM_H

#include <cstdint>

#include "zyl_records.h"
#include "zyl_export.h"

typedef struct DB_STREAM DB_STREAM;

struct DB_CONTEXT;

ZYL_BEGIN_DECLS
/* *out: a new stream (caller frees it with free() after DB_stream_free). 0, -65, -12. */
ZYLSQLSRVR81_API int DB_stream_init(DB_STREAM** out, DB_CONTEXT* ctx, const char* user_name,
                                    const char* stream_name, VX_STREAM_SPEC spec);
ZYLSQLSRVR81_API int DB_stream_close(DB_STREAM* stream, int32_t release_filters,
                                     int32_t release_fetch_buffer);
ZYLSQLSRVR81_API int DB_stream_free(DB_STREAM* stream);
ZYLSQLSRVR81_API int DB_stream_set_operation_mode(DB_STREAM* stream, int32_t mode);
ZYLSQLSRVR81_API int DB_stream_set_layer(DB_STREAM* stream, const char* table,
                                         const char* spatial_column);
ZYLSQLSRVR81_API int DB_stream_get_rastercolumn_id(DB_STREAM* stream, int32_t* id);
ZYLSQLSRVR81_API int DB_stream_set_rastercolumn_id(DB_STREAM* stream, int32_t id);

/* What the server reads of a stream; the stream's record stays the library's own. */
/* The current layer (an entry of the connection's layer cache), NULL none. */
ZYLSQLSRVR81_API LAYER* DB_stream_get_layer(const DB_STREAM* stream);
/* The stream's extended error, which the caller may read and clear. */
ZYLSQLSRVR81_API VX_ERROR* DB_stream_get_error(DB_STREAM* stream);
/* Rows per array execute of the feature insert of a buffered insert. */
ZYLSQLSRVR81_API int32_t DB_stream_get_feature_array_rows(const DB_STREAM* stream);
/* The where text of an update by where clause, or the row condition of an update by row id;
 * NULL before an update is set up. Valid until the stream's next update or close. */
ZYLSQLSRVR81_API const char* DB_stream_get_update_where(const DB_STREAM* stream);
/* The default owner of the stream's unqualified names (as given to DB_stream_init). */
ZYLSQLSRVR81_API const char* DB_stream_get_user_name(const DB_STREAM* stream);
/* 1 when the stream's buffered inserts run without the area autolock, else 0. */
ZYLSQLSRVR81_API int32_t DB_stream_get_no_area_autolock(const DB_STREAM* stream);
/* Buffered inserts set up after this call (DB_stream_init_array_insert) execute up to
 * 250 rows (the most a batch holds) at a time, still within attribute_bytes, when the stream's
 * max_array_size is default_rows (the server's default): a client that chose no array size of
 * its own gets the largest batches. Any other array size is kept. */
ZYLSQLSRVR81_API void DB_stream_widen_default_insert_batches(DB_STREAM* stream,
                                                             int32_t default_rows);
/* The registration the stream's row locking is bound to (DB_stream_set_rowlocking), all zero
 * before one is bound. */
ZYLSQLSRVR81_API const REGISTRATION* DB_stream_get_row_lock_registration(const DB_STREAM* stream);
ZYL_END_DECLS

#endif /* DB_INTERFACE_DBSTREAM_H */
