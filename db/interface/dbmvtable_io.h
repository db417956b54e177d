/*
 * db/interface/dbmvtable_io.h
 *    From dbmvtable_io.h, what the server and the tools call. The module: Multiversioned tables: versioning switched on and off, the modified-tables marks, the multiversioned view.
 */
#ifndef DB_INTERFACE_DBMVTABLE_IO_H
#define DB_INTERFACE_DBMVTABLE_IO_H

#include <cstdint>

#include "zyl_export.h"
#include "zyl_records.h"

struct DB_CONTEXT;
struct DB_STREAM;

ZYL_BEGIN_DECLS
/* on != 0: makes the registered table multiversioned; 0: plain again (the versioning tables
 * are dropped with their rows, the marks removed, the view dropped, a layer's orphan shapes
 * deleted and its business-table triggers made again). 0; -65; -162 another database; -322;
 * -299 a load-only layer; -87 an unknown keyword; or the first failure of the steps. */
ZYLSQLSRVR81_API int DB_registered_table_multiversion(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                                      int32_t on);
/* Records (registration, state) in the modified-tables table; a pair recorded already is no
 * error. state null: the end of a series, the kept statement is released and 0 returned.
 * Nothing is committed. */
ZYLSQLSRVR81_API int DB_registered_table_mark_modified(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                                       const STATE* state);
/* CREATE VIEW <owner>.<imv_view_name> over the table as zyl_get_view_state() shows it, with
 * INSTEAD OF triggers (functions v<n>_insert, _delete, _update in the owner's schema, run with
 * the writing user's rights) that write in the current version's state and mark the table
 * modified; all in one transaction. -178 not multiversioned; -322; -162; the failure. */
ZYLSQLSRVR81_API int DB_registered_table_create_imv_view(DB_CONTEXT* ctx,
                                                         const REGISTRATION* reg);
/* DROP VIEW <owner>.<view> of the registration's imv_view_name (its trigger functions too);
 * -322 a bad stored name. */
ZYLSQLSRVR81_API int DB_registered_table_delete_imv_view(DB_CONTEXT* ctx,
                                                         const REGISTRATION* reg);
ZYL_END_DECLS

#endif /* DB_INTERFACE_DBMVTABLE_IO_H */
