/*
 * db/sqlserver/dbtable_io.h
 *    Business tables: dropping a table with what depends on it, and copying a table's grants to
 *    other objects.
 *
 * INTERFACE ROUTINES
 *    DB_table_drop, db_table_copy_grants
 */
#ifndef DB_SQLSERVER_DBTABLE_IO_H
#define DB_SQLSERVER_DBTABLE_IO_H

#include <cstdint>

#include "zyl_export.h"

struct DB_CONTEXT;

/* Grants on owner.table held by other users, repeated on each of the count objects: the
 * privileges of mask (execute_mask non-zero: EXECUTE to every holder of one of those bits).
 * widen: UPDATE implies INSERT and DELETE. */
int db_table_copy_grants(DB_CONTEXT* ctx, const char* owner, const char* table, int32_t count,
                         const char** objects, int32_t widen, int32_t execute_mask);

ZYL_BEGIN_DECLS
/* -37 when there is no such table. */
ZYLSQLSRVR81_API int DB_table_drop(DB_CONTEXT* ctx, const char* table);
ZYL_END_DECLS

#endif /* DB_SQLSERVER_DBTABLE_IO_H */
