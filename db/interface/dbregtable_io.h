/*
 * db/interface/dbregtable_io.h
 *    From dbregtable_io.h, what the server and the tools call and the records and constants they
 *    pass or read. The module: Registered tables: the row-id column and its unique index, the
 *    tables that belong to a registration, locator links, and the column by which single rows are
 *    addressed.
 */
#ifndef DB_INTERFACE_DBREGTABLE_IO_H
#define DB_INTERFACE_DBREGTABLE_IO_H

#include <cstdint>

#include "zyl_export.h"
#include "zyl_records.h"

struct DB_CONTEXT;

ZYL_BEGIN_DECLS
/* *ids: a malloc'd array of *count locator ids above 0 (null when none). */
ZYLSQLSRVR81_API int DB_registered_table_get_locator(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                                     int32_t** ids, int32_t* count);
/* *last 1 when the table keeps no link to another locator, else 0. */
ZYLSQLSRVR81_API int DB_registered_table_delete_locator(DB_CONTEXT* ctx,
                                                        const REGISTRATION* reg,
                                                        int32_t locator_id, int32_t* last);
/* Makes rowid_column a NOT NULL integer column with unique positive values and the unique
 * index; *numbered is set to 0 when the rows were numbered (left untouched otherwise).
 * 0; -65; -162; -322; -53 for a column of another type, an identity column, the layer's
 * spatial column or the raster column; -87; or the mapped failure. */
ZYLSQLSRVR81_API int DB_registered_table_add_rowid_column(DB_CONTEXT* ctx,
                                                          const REGISTRATION* reg,
                                                          int32_t* numbered);
/* *names: a malloc'd array of *count malloc'd bare table names (null and 0 when none); the
 * caller frees each and the array. qualified_name: [database.][owner.]table of the layer. */
ZYLSQLSRVR81_API int DB_registration_get_dependent_tables(DB_CONTEXT* ctx,
                                                          const REGISTRATION* reg,
                                                          const char* qualified_name,
                                                          char*** names, int32_t* count);

/* column: 33 bytes. 0; -186 when the table has no such column; a failed look-up. */
ZYLSQLSRVR81_API int DB_registered_table_get_row_query_column(DB_CONTEXT* ctx,
                                                              const REGISTRATION* reg,
                                                              char* column);
ZYLSQLSRVR81_API int DB_registered_table_grant_access(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                                      int32_t mask, int32_t grant_option,
                                                      const char* user);
ZYLSQLSRVR81_API int DB_registered_table_revoke_access(DB_CONTEXT* ctx,
                                                       const REGISTRATION* reg, int32_t mask,
                                                       const char* user);
/* Empties a<n>, d<n> (and e<n> with ZYLEQUIVS); the business table is not touched. All run;
 * the result and error record are those of the first failure. */
ZYLSQLSRVR81_API int DB_registered_table_truncate(DB_CONTEXT* ctx, const REGISTRATION* reg);
ZYLSQLSRVR81_API int DB_registered_table_add_column(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                                    const VX_COLUMN_DEF* column);
ZYLSQLSRVR81_API int DB_registered_table_drop_column(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                                     const char* column);
/* -195 a unique index on a multiversioned table; -25 the current user is not the owner; a blank
 * keyword is the registration's. ascending is passed on. */
ZYLSQLSRVR81_API int DB_registered_table_create_index(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                                      const char* columns, int32_t unique,
                                                      int32_t ascending, const char* index,
                                                      const char* keyword);
ZYLSQLSRVR81_API int DB_registered_table_drop_index(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                                    const char* index);
ZYLSQLSRVR81_API int DB_registered_table_create_indexes(DB_CONTEXT* ctx,
                                                        const REGISTRATION* reg, int16_t count,
                                                        const VX_INDEX_DEF* defs,
                                                        const char* keyword);
ZYL_END_DECLS

#endif /* DB_INTERFACE_DBREGTABLE_IO_H */
