/*
 * db/sqlserver/dbversions_io.h
 *    Versions of the state tree: rows of the versions table read into VERSION records; states
 *    with their lineages, and the registered tables changed in a state.
 *
 * INTERFACE ROUTINES
 *    DB_version_get_by_name         - the version of an owner and a name
 *    DB_state_get_by_id             - a state and its lineage
 *    DB_state_get_modified_mvtables - the registrations changed in a state, into a bit set
 *
 * NOTES
 *    Owners are stored upper-cased and compared without case; version names keep their case
 *    and are compared exactly. Both travel as bound values. Creation times are stored as local
 *    time stamps and read as seconds since 1970 through the local time zone.
 */
#ifndef DB_SQLSERVER_DBVERSIONS_IO_H
#define DB_SQLSERVER_DBVERSIONS_IO_H

#include "common/bitmap.h"
#include "zyl_export.h"
#include "zyl_records.h"

struct DB_CONTEXT;

ZYL_BEGIN_DECLS
/* The version name of owner into *out (tag "VeR"; NULL texts empty, a NULL parent id 0).
 * 0; -126 when there is none (also for an owner or name too long for any version); -65 for a
 * null argument; -12; or the mapped DBMS error. */
ZYLSQLSRVR81_API int DB_version_get_by_name(DB_CONTEXT* ctx, const char* owner, const char* name,
                                            VERSION* out);
/* The state state_id into *out (tag "StA"; a NULL closing time 0) with its lineage: the ids of
 * its ancestors in ascending order, the base state first (the state's own lineage row left
 * out; the base state has none). The caller frees out->lineage with free(). 0; -172 when
 * there is no such state; -65; -12; or the mapped DBMS error. */
ZYLSQLSRVR81_API int DB_state_get_by_id(DB_CONTEXT* ctx, int32_t state_id, STATE* out);
/* Sets bit (registration id - 1) of bitmap for every registered table changed in the state
 * (bits beyond the set's size are not set). 0 (also when the instance has no such records);
 * -65; or the mapped DBMS error. */
ZYLSQLSRVR81_API int DB_state_get_modified_mvtables(DB_CONTEXT* ctx, const STATE* state,
                                                    VXS_Bitmap* bitmap);
ZYL_END_DECLS

#endif /* DB_SQLSERVER_DBVERSIONS_IO_H */
