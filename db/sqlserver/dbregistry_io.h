/*
 * db/sqlserver/dbregistry_io.h
 *    The table registry: scans of the registration rows and the largest row id of a registered
 *    table.
 *
 * INTERFACE ROUTINES
 *    DB_registration_scan, db_registration_select, db_registration_list_by_mask,
 *    DB_registered_table_get_max_rowid
 */
#ifndef DB_SQLSERVER_DBREGISTRY_IO_H
#define DB_SQLSERVER_DBREGISTRY_IO_H

#include <cstdint>

#include "common/bitmap.h"
#include "zyl_export.h"
#include "zyl_records.h"

struct DB_CONTEXT;

/* The scan core: start non-zero opens the scan (with an optional where clause, the caller's
 * SQL) and delivers the first row; 0 the next. -4 after the last row (the scan is closed). */
int db_registration_select(DB_CONTEXT* ctx, int32_t start, const char* where, REGISTRATION* out);
/* The registrations whose ids have their bit set (bit i: registration id i + 1); all without a
 * bit set; -4 at once for a bit set without a set bit. */
int db_registration_list_by_mask(DB_CONTEXT* ctx, int32_t start, VXS_Bitmap* bits,
                                 REGISTRATION* out);

ZYL_BEGIN_DECLS
/* The whole registry in registration-id order, one record per call. */
ZYLSQLSRVR81_API int DB_registration_scan(DB_CONTEXT* ctx, int32_t start, REGISTRATION* out);
/* The largest row id in use; 0 for an empty table. */
ZYLSQLSRVR81_API int DB_registered_table_get_max_rowid(DB_CONTEXT* ctx,
                                                       const REGISTRATION* registration,
                                                       uint32_t* max);
ZYL_END_DECLS

#endif /* DB_SQLSERVER_DBREGISTRY_IO_H */
