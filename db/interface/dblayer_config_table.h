/*
 * db/interface/dblayer_config_table.h
 *    From dblayer_config_table.h, what the server and the tools call and the records and
 *    constants they pass or read. The module: The DBTUNE table of an instance: its creation with
 *    its view, the import of a dbtune file into it and its export to one, and the statements the
 *    keyword readers and the migration run on it.
 */
#ifndef DB_INTERFACE_DBLAYER_CONFIG_TABLE_H
#define DB_INTERFACE_DBLAYER_CONFIG_TABLE_H

#include <cstdint>

#include "db/interface/dblayer_config.h"
#include "include/zyl_export.h"

ZYL_BEGIN_DECLS
/* 0 when the table exists; its view is made (and granted) when it is missing. -37 when the
 * table is missing; -65; or the failure of a statement. */
ZYLSQLSRVR81_API int DB_instance_dbtune_table_exists(DB_CONTEXT* ctx);
/* Creates the table (key clause B_INDEX_USER, table clause B_STORAGE of a found storage record;
 * else the key's fill factor 75), its view (made again when one exists) and their grants.
 * file is not used. 0, -65, -66 for a storage clause that is not one, or the failure. */
ZYLSQLSRVR81_API int DB_instance_dbtune_table_create(DB_CONTEXT* ctx, const char* file,
                                                     const DB_SYSTEM_TABLE_STORAGE* storage);
/* Replaces the table's rows by the file's, creating the table (with the DATA_DICTIONARY storage
 * of "dbtune.zyl") when it is missing. 0; -287 (no ZYLHOME, or the file cannot be opened: with
 * a new table its built-in rows are committed); -66 (a line, value or name the format refuses);
 * the failure of an insert with row filled; the table is then left as it was. */
ZYLSQLSRVR81_API int DB_instance_import_dbtune(DB_CONTEXT* ctx, const char* file,
                                               DB_DBTUNE_ROW* row);
/* Writes the table to <ZYLHOME>/etc/<file>. 0; -287 no ZYLHOME; -156 the file cannot be
 * written (or its name leaves etc); the query's failure. */
ZYLSQLSRVR81_API int DB_instance_export_dbtune(DB_CONTEXT* ctx, const char* file);
/* Loads <ZYLHOME>/etc/<file> into the table; table_existed 0 when the table is new (then a
 * missing file gives the built-in rows, committed, and -287). 0 or a code as the import's. */
ZYLSQLSRVR81_API int DB_instance_load_dbtune_table(DB_CONTEXT* ctx, const char* file,
                                                   DB_DBTUNE_ROW* row, int32_t table_existed);
ZYL_END_DECLS

#endif /* DB_INTERFACE_DBLAYER_CONFIG_TABLE_H */
