/*
 * db/interface/dbmisc_io.h
 *    From dbmisc_io.h, what the server and the tools call and the records and constants they pass
 *    or read. The module: DBMS errors of the database layer: the PostgreSQL error of a failed
 *    libpq call becomes a DB_DBMS_ERROR and a result code, and is recorded in the extended error
 *    record (VX_ERROR) of the connection or of a stream.
 */
#ifndef DB_INTERFACE_DBMISC_IO_H
#define DB_INTERFACE_DBMISC_IO_H

#include <libpq-fe.h>
#include <cstdint>

#include "zyl_export.h"
#include "zyl_records.h"

struct DB_CONTEXT;
struct DB_STREAM;

ZYL_BEGIN_DECLS
ZYLSQLSRVR81_API VX_ERROR DB_instance_get_xerr(DB_CONTEXT* ctx);
ZYLSQLSRVR81_API VX_ERROR DB_stream_get_xerr(DB_STREAM* stream);
ZYLSQLSRVR81_API void DB_instance_clear_xerr(DB_CONTEXT* ctx);
ZYLSQLSRVR81_API void DB_stream_clear_xerr(DB_STREAM* stream);
ZYL_END_DECLS

#endif /* DB_INTERFACE_DBMISC_IO_H */
