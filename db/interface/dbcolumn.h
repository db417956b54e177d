/*
 * db/interface/dbcolumn.h
 *    From dbcolumn.h, what the server and the tools call and the records and constants they pass
 *    or read. The module: Column descriptions of tables as VX_COLUMN_DEF records, and the
 *    conversions between the cursor's date-time and the broken-down time of the interface.
 */
#ifndef DB_INTERFACE_DBCOLUMN_H
#define DB_INTERFACE_DBCOLUMN_H

#include <cstdint>

#include "zyl_records.h"
#include "zyl_export.h"

struct DB_CONTEXT;
struct DB_STREAM;

ZYL_BEGIN_DECLS
/* 0; -12; -37 for a table that does not exist or a statement without columns; -38 for a
 * missing column; -322 for a name that is no identifier; -55; a mapped DBMS error. */
ZYLSQLSRVR81_API int DB_table_get_column_defs(DB_CONTEXT* ctx, DB_STREAM* stream,
                                              const char* table, const REGISTRATION* reg,
                                              int16_t count, char** columns,
                                              VX_COLUMN_DEF** defs, LAYER*** layers);
ZYL_END_DECLS

#endif /* DB_INTERFACE_DBCOLUMN_H */
