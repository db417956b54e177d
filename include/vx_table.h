/*
 * include/vx_table.h
 *    DBMS tables through a connection: creation, deletion and emptying, description, listing,
 *    permissions, renaming, columns, attribute indexes, views, schema locks and grants; the
 *    qualified table and column names of the server's DBMS.
 *
 * INTERFACE ROUTINES
 *    VX_table_create, VX_table_delete, VX_table_truncate, VX_table_describe,
 *    VX_table_free_descriptions, VX_table_list, VX_table_free_list, VX_table_get_permissions,
 *    VX_table_rename, VX_table_add_column, VX_table_drop_column
 *    VX_table_create_index, VX_table_delete_index, VX_table_create_indexes,
 *    VX_table_describe_indexes, VX_table_free_index_descriptions
 *    VX_table_create_view, VX_table_update_dbms_stats
 *    VX_table_lock, VX_table_free_lock, VX_table_get_locks, VX_table_free_locks
 *    VX_table_grant_access, VX_table_revoke_access
 *    VX_table_get_ids, VX_table_return_ids, VX_blob_free
 *    VX_table_calculate_stats, VX_table_free_stats
 *    VX_table_create_primarykey_constraint, VX_table_create_unique_constraint,
 *    VX_table_delete_constraint, VXS_table_is_multiversion
 *    VX_table_make_qualified_name, VX_table_parse_qualified_name
 *    VXS_parse_table_name
 *
 * NOTES
 *    Results are 0 or a result code (vx_codes.h). What a function hands out belongs to the
 *    caller and is freed with the free function of its kind. Table names are
 *    [database.][owner.]table as VX_table_make_qualified_name builds them; the server checks
 *    every name against its DBMS's identifier rules before it builds any statement (-322).
 */
#ifndef VX_TABLE_H
#define VX_TABLE_H

#include <stdint.h>

#include "vx_connection.h"
#include "zyl_export.h"
#include "zyl_records.h" /* VX_COLUMN_DEF, VX_INDEX_DEF, VX_SQL_CONSTRUCT, VX_TABLE_LOCK */

/* Schema lock kinds. */
#define VX_TABLE_SHARED_SCHEMA_LOCK 1
#define VX_TABLE_EXCLUSIVE_SCHEMA_LOCK 2

/* Bits of the qualification rules. */
#define VX_QUALIFY_KNOWN 0x01
#define VX_QUALIFY_TABLE_DATABASE 0x02
#define VX_QUALIFY_TABLE_OWNER 0x04
#define VX_QUALIFY_COLUMN_DATABASE 0x08
#define VX_QUALIFY_COLUMN_OWNER 0x10
#define VX_QUALIFY_COLUMN_TABLE 0x20

ZYL_BEGIN_DECLS

ZYL81_API int32_t VX_table_create(VX_CONNECTION connection, const char* table,
                                  int16_t num_columns, const VX_COLUMN_DEF* column_defs,
                                  const char* config_keyword);
ZYL81_API int32_t VX_table_delete(VX_CONNECTION connection, const char* table);
ZYL81_API int32_t VX_table_truncate(VX_CONNECTION connection, const char* table);
ZYL81_API int32_t VX_table_describe(VX_CONNECTION connection, const char* table,
                                    int16_t* num_columns, VX_COLUMN_DEF** column_defs);
ZYL81_API void VX_table_free_descriptions(VX_COLUMN_DEF* column_defs);
/* The tables on which the user holds every privilege of permissions (a mask of 0x1e bits). */
ZYL81_API int32_t VX_table_list(VX_CONNECTION connection, int32_t permissions,
                                int32_t* num_tables, char*** tables);
ZYL81_API void VX_table_free_list(int32_t num_tables, char** tables);
ZYL81_API int32_t VX_table_get_permissions(VX_CONNECTION connection, const char* table,
                                           int32_t* permissions);
ZYL81_API int32_t VX_table_rename(VX_CONNECTION connection, const char* old_name,
                                  const char* new_name);
ZYL81_API int32_t VX_table_add_column(VX_CONNECTION connection, const char* table,
                                      const VX_COLUMN_DEF* column_def);
ZYL81_API int32_t VX_table_drop_column(VX_CONNECTION connection, const char* table,
                                       const char* column);

ZYL81_API int32_t VX_table_create_index(VX_CONNECTION connection, const char* table,
                                        const char* column, int32_t unique, int32_t ascending,
                                        const char* index_name, const char* config_keyword);
/* table may be null or empty: the server finds the table of the index. */
ZYL81_API int32_t VX_table_delete_index(VX_CONNECTION connection, const char* table,
                                        const char* index);
ZYL81_API int32_t VX_table_create_indexes(VX_CONNECTION connection, const char* table,
                                          int16_t num_indexes, const VX_INDEX_DEF* index_defs,
                                          const char* config_keyword);
ZYL81_API int32_t VX_table_describe_indexes(VX_CONNECTION connection, const char* table,
                                            int16_t* num_indexes, VX_INDEX_DEF** index_defs);
ZYL81_API void VX_table_free_index_descriptions(int16_t count, VX_INDEX_DEF* index_defs);

/* view_columns may be null (num_view_columns is then not sent: 0). */
ZYL81_API int32_t VX_table_create_view(VX_CONNECTION connection, const char* view,
                                       int16_t num_view_columns, int16_t num_table_columns,
                                       char** view_columns, char** table_columns,
                                       const VX_SQL_CONSTRUCT* sqlc);
ZYL81_API int32_t VX_table_update_dbms_stats(VX_CONNECTION connection, const char* table,
                                             const char* index, const char* option_text,
                                             int32_t table_mask);

ZYL81_API int32_t VX_table_lock(VX_CONNECTION connection, const char* table, int32_t lock_mode);
ZYL81_API int32_t VX_table_free_lock(VX_CONNECTION connection, const char* table);
ZYL81_API int32_t VX_table_get_locks(VX_CONNECTION connection, const char* table,
                                     int32_t* num_locks, VX_TABLE_LOCK** locks);
ZYL81_API void VX_table_free_locks(VX_TABLE_LOCK* lock_list, int32_t lock_count);

ZYL81_API int32_t VX_table_grant_access(VX_CONNECTION connection, const char* table,
                                        int32_t privilege, int16_t grant, const char* user);
ZYL81_API int32_t VX_table_revoke_access(VX_CONNECTION connection, const char* table,
                                         int32_t privilege, const char* user);

ZYL81_API int32_t VX_table_get_ids(VX_CONNECTION connection, const char* table, int32_t num_ids,
                                   int32_t* start_id, int32_t* id_count);
ZYL81_API int32_t VX_table_return_ids(VX_CONNECTION connection, const char* table,
                                      int32_t start_id, int32_t ids_returned);
ZYL81_API void VX_blob_free(VX_BLOB_INFO* blob);

/* Statistics bits of VX_table_calculate_stats. */
#define VX_STATS_MIN 0x01
#define VX_STATS_AVERAGE 0x02
#define VX_STATS_MAX 0x04
#define VX_STATS_STD_DEV 0x08
#define VX_STATS_COUNT 0x10
#define VX_STATS_DISTINCT_VALUES 0x20

/* Statistics of column over the rows construct selects (mask VX_STATS_COUNT alone needs no
   column); *stats is the caller's (VX_table_free_stats), also after -1003 (distinct values
   cut at the server's maximum; max_distinct 0: the server's own). */
ZYL81_API int32_t VX_table_calculate_stats(VX_CONNECTION connection, const char* column,
                                           int32_t mask, const VX_SQL_CONSTRUCT* construct,
                                           int32_t max_distinct, VX_STATS** stats);
ZYL81_API void VX_table_free_stats(VX_STATS* stats);
/* Constraints; every name must be an identifier (-322); -326 on a multiversioned table. */
ZYL81_API int32_t VX_table_create_primarykey_constraint(VX_CONNECTION connection,
                                                       const char* table, int32_t num_columns,
                                                       const char** columns,
                                                       const char* constraint_name,
                                                       const char* config_keyword);
ZYL81_API int32_t VX_table_create_unique_constraint(VX_CONNECTION connection, const char* table,
                                                   int32_t num_columns, const char** columns,
                                                   const char* constraint_name,
                                                   const char* config_keyword);
ZYL81_API int32_t VX_table_delete_constraint(VX_CONNECTION connection, const char* table,
                                            const char* constraint_name);
/* 0 for a multiversioned registered table, -178 for any other table, else the look-up's code. */
ZYL81_API int32_t VXS_table_is_multiversion(VX_CONNECTION connection, const char* table);

/* Builds [database.][owner.]table or the column form by the DBMS's rules into qualified_name
   (at least 258 bytes). Missing parts are null or empty. */
ZYL81_API int32_t VX_table_make_qualified_name(VX_CONNECTION connection, const char* database,
                                               const char* owner, const char* table,
                                               const char* column, char* qualified_name);
/* Splits a qualified name into database and owner (32 bytes each), table (160) and, with
   iscolumn, column (at least 64 bytes). */
ZYL81_API int32_t VX_table_parse_qualified_name(VX_CONNECTION connection,
                                                const char* qualified_name, char* database,
                                                char* owner, char* table, char* column,
                                                int32_t iscolumn);
/* Splits a table name: database and owner 32 bytes, table 160. Takes no lock. */
ZYL81_API int32_t VXS_parse_table_name(VX_CONNECTION connection, const char* name,
                                       char* database, char* owner, char* table);

ZYL_END_DECLS

#endif /* VX_TABLE_H */
