/*
 * db/interface/dbregistry_io.h
 *    From dbregistry_io.h, what the server and the tools call and the records and constants they
 *    pass or read. The module: The table registry: scans of the registration rows and the largest
 *    row id of a registered table.
 */
#ifndef DB_INTERFACE_DBREGISTRY_IO_H
#define DB_INTERFACE_DBREGISTRY_IO_H

#include <cstdint>

#include "common/bitmap.h"
#include "zyl_export.h"
#include "zyl_records.h"

struct DB_CONTEXT;

ZYL_BEGIN_DECLS
/* The largest row id in use, compared unsigned: the MAX of the row-id column of
 * <database>.<owner>.<table>, and for a multiversioned registration (flag 0x8) also that of its
 * adds table a<id> below 2136997887 (0x7F5FFFFF). *max is 0 for empty tables.
 * 0; -65 null arguments; -66 a registration without a row-id column; -322 a stored name that
 * is no identifier; -162 another database; -37 a missing table; -38 a missing column; another
 * mapped DBMS error. */
ZYLSQLSRVR81_API int DB_registered_table_get_max_rowid(DB_CONTEXT* ctx,
                                                       const REGISTRATION* registration,
                                                       uint32_t* max);

/* Inserts the registration (owner written as the connection's user, date now) and commits.
 * 0; -162 another database; -96 another owner; -322 a table name over 32 characters; -218 a
 * registration id or (database, owner, table) already registered; another mapped failure. */
ZYLSQLSRVR81_API int DB_sp_registry_def_insert(DB_CONTEXT* ctx, const REGISTRATION* reg);
/* Updates row-id column, description, flags, keyword, minimum id and view name; commits, or
 * rolls back when it fails. -162, -218 or the mapped failure. */
ZYLSQLSRVR81_API int DB_sp_registry_def_update(DB_CONTEXT* ctx, const REGISTRATION* reg);
/* Deletes the registration and its modified marks; commits. -162 for another database. */
ZYLSQLSRVR81_API int DB_sp_registry_def_delete(DB_CONTEXT* ctx, int32_t registration_id);
ZYLSQLSRVR81_API int DB_sp_registry_def_change_table_name(DB_CONTEXT* ctx,
                                                          int32_t registration_id,
                                                          const char* table_name);

/* For each record whose privileges are -1, the current user's privilege mask on its table
 * (left as the look-up left it when that fails; a record with names that are no identifiers
 * is skipped). 0, or -51 from a look-up, which ends the loop. */
ZYLSQLSRVR81_API int DB_registration_list_get_permissions(DB_CONTEXT* ctx, REGISTRATION* list,
                                                          int32_t count);
/* Reads no rows of "SELECT <row-id column or *> FROM <owner>.<table>": 0; -162; -322; -37 a
 * missing table; -38 a missing user row-id column; another mapped failure. */
ZYLSQLSRVR81_API int DB_registration_verify_table(DB_CONTEXT* ctx, const REGISTRATION* reg);
/* Registers every layer's business table (ids 1, 2, ... in layer-id order, flags 4), after
 * emptying the registry when truncate is set (both in one transaction, committed at the end);
 * *count is the number of layers. */
ZYLSQLSRVR81_API int DB_registry_load_from_layers(DB_CONTEXT* ctx, int32_t truncate,
                                                  int32_t* count);
ZYL_END_DECLS

#endif /* DB_INTERFACE_DBREGISTRY_IO_H */
