/*
 * db/interface/dblogopen_io.h
 *    From dblogopen_io.h, what the server and the tools call and the records and constants they
 *    pass or read. The module: Open logfiles: per-connection entries, named by a descriptor,
 *    through which ids are added to and removed from a logfile in batches, read back in batches,
 *    or filled from a query.
 */
#ifndef DB_INTERFACE_DBLOGOPEN_IO_H
#define DB_INTERFACE_DBLOGOPEN_IO_H

#include <cstdint>

#include "zyl_export.h"
#include "zyl_records.h"

struct DB_CONTEXT;

ZYL_BEGIN_DECLS
ZYLSQLSRVR81_API int DB_log_open(DB_CONTEXT* ctx, LOGFILE* logfile, int32_t mode,
                                 int32_t* descriptor);
ZYLSQLSRVR81_API int DB_log_close(DB_CONTEXT* ctx, int32_t descriptor);
ZYLSQLSRVR81_API int DB_log_get_by_fdes(DB_CONTEXT* ctx, int32_t descriptor, LOGFILE* out);
ZYLSQLSRVR81_API int DB_log_add_id_list(DB_CONTEXT* ctx, int32_t descriptor, const int32_t* ids,
                                        int32_t count);
ZYLSQLSRVR81_API int DB_log_delete_id_list(DB_CONTEXT* ctx, int32_t descriptor,
                                           const int32_t* ids, int32_t count);
/* Up to maximum ids into ids; *count their number. 0 when more may follow, -4 when this call
 * reached the end (its ids are valid) and on every later call. */
ZYLSQLSRVR81_API int DB_log_get_id_list(DB_CONTEXT* ctx, int32_t descriptor, int32_t maximum,
                                        int32_t* ids, int32_t* count);
/* Batches of buffered ids the connection wrote out so far (a statement each, in the open
 * transaction): a caller that sees it move has writes to commit. */
ZYLSQLSRVR81_API int DB_log_batches_written(DB_CONTEXT* ctx);
ZYL_END_DECLS

#endif /* DB_INTERFACE_DBLOGOPEN_IO_H */
