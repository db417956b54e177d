/*
 * db/sqlserver/dbversions_io.h
 *    Versions of the state tree: rows of the versions table read into VERSION records.
 *
 * INTERFACE ROUTINES
 *    DB_version_get_by_name - the version of an owner and a name
 *
 * NOTES
 *    Owners are stored upper-cased and compared without case; version names keep their case
 *    and are compared exactly. Both travel as bound values. Creation times are stored as local
 *    time stamps and read as seconds since 1970 through the local time zone.
 */
#ifndef DB_SQLSERVER_DBVERSIONS_IO_H
#define DB_SQLSERVER_DBVERSIONS_IO_H

#include "zyl_export.h"
#include "zyl_records.h"

struct DB_CONTEXT;

ZYL_BEGIN_DECLS
/* The version name of owner into *out (tag "VeR"; NULL texts empty, a NULL parent id 0).
 * 0; -126 when there is none (also for an owner or name too long for any version); -65 for a
 * null argument; -12; or the mapped DBMS error. */
ZYLSQLSRVR81_API int DB_version_get_by_name(DB_CONTEXT* ctx, const char* owner, const char* name,
                                            VERSION* out);
ZYL_END_DECLS

#endif /* DB_SQLSERVER_DBVERSIONS_IO_H */
