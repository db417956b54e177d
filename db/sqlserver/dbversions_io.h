/*
 * db/sqlserver/dbversions_io.h
 *    Versions of the state tree.
 *
 * INTERFACE ROUTINES
 *    DB_version_get_by_name
 */
#ifndef DB_SQLSERVER_DBVERSIONS_IO_H
#define DB_SQLSERVER_DBVERSIONS_IO_H

#include "zyl_export.h"
#include "zyl_records.h"

struct DB_CONTEXT;

ZYL_BEGIN_DECLS
/* The version name of owner; -126 when there is none. */
ZYLSQLSRVR81_API int DB_version_get_by_name(DB_CONTEXT* ctx, const char* owner, const char* name,
                                            VERSION* out);
ZYL_END_DECLS

#endif /* DB_SQLSERVER_DBVERSIONS_IO_H */
