/*
 * db/interface/dbtable_describe.h
 *    From dbtable_describe.h, what the server and the tools call and the records and constants
 *    they pass or read. The module: Descriptions of business tables (their columns as the
 *    interface sees them, with the row-id, shape and raster columns marked) and the listing of
 *    the tables a user may use.
 */
#ifndef DB_INTERFACE_DBTABLE_DESCRIBE_H
#define DB_INTERFACE_DBTABLE_DESCRIBE_H

#include <cstdint>

#include "zyl_export.h"
#include "zyl_records.h"

struct DB_CONTEXT;

ZYL_BEGIN_DECLS
/* The columns of a table in order. reg (may be null) marks the row-id column (flags 1 and
 * 2), the layer's spatial column (flag 4) and the raster column (flag 0x40). 0; -37 no
 * columns (no such table); -55 a type without mapping; -162; -322; -12. */
ZYLSQLSRVR81_API int DB_table_describe(DB_CONTEXT* ctx, const char* table,
                                       const REGISTRATION* reg, int16_t* count,
                                       VX_COLUMN_DEF** defs);
/* The tables ("database.OWNER.TABLE") on which user may use every privilege of mask: mask 2
 * lists every table without a privilege test, as does a mask that the user's roles give. */
ZYLSQLSRVR81_API int DB_table_list(DB_CONTEXT* ctx, int32_t mask, const char* user,
                                   int32_t* count, char*** names);
ZYL_END_DECLS

#endif /* DB_INTERFACE_DBTABLE_DESCRIBE_H */
