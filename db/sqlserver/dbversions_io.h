/*
 * db/sqlserver/dbversions_io.h
 *    Versions of the state tree: rows of the versions table read into VERSION records.
 *
 * INTERFACE ROUTINES
 *    DB_version_get_by_name - the version of an owner and a name
 *    DB_state_get_by_id     - a state with its lineage
 *    DB_state_get_modified_mvtables - the registrations changed in a state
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
/* The state of state_id into *out (tag "StA"; its lineage, the ancestors from the base state
 * up, a new buffer that the caller frees). 0; -172 when there is none; -65; -12; or the mapped
 * DBMS error. */
ZYLSQLSRVR81_API int DB_state_get_by_id(DB_CONTEXT* ctx, int32_t state_id, STATE* out);
/* The registration ids of the multiversioned tables changed in state_id, ascending, in a new
 * array (null and 0 for none). 0; -65; -12; or the mapped DBMS error. */
ZYLSQLSRVR81_API int DB_state_get_modified_mvtables(DB_CONTEXT* ctx, int32_t state_id,
                                                   int32_t** ids, int32_t* count);
ZYL_END_DECLS

#endif /* DB_SQLSERVER_DBVERSIONS_IO_H */
