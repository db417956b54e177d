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
 *    VX_table_create_mv_view, VX_table_delete_mv_view
 *    VX_table_lock, VX_table_free_lock, VX_table_get_locks, VX_table_free_locks
 *    VX_table_grant_access, VX_table_revoke_access
 *    VX_table_get_ids, VX_table_return_ids, VX_blob_free
 *    VX_table_calculate_stats, VX_table_free_stats
 *    VX_table_create_primarykey_constraint, VX_table_create_unique_constraint,
 *    VX_table_delete_constraint, VXS_table_is_multiversion, VX_table_get_mvedit_states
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

/* Creates the DBMS table table (1 to 159 characters) with the num_columns column definitions of
   column_defs (1 to 256; name, type, size, nulls allowed), with the storage of the configuration
   keyword config_keyword (null or empty: DEFAULTS). At most one spatial column (-133); a bad name
   or size gives -56, a bad type -53. */
ZYL81_API int32_t VX_table_create(VX_CONNECTION connection, const char* table,
                                  int16_t num_columns, const VX_COLUMN_DEF* column_defs,
                                  const char* config_keyword);
/* Drops the table (or view) table, with its layer, raster column and registration; -37 when there
   is no such table. */
ZYL81_API int32_t VX_table_delete(VX_CONNECTION connection, const char* table);
/* Deletes every row of table and empties its layer; the ids of a table whose row ids the system
   keeps start again. -251 on a view. */
ZYL81_API int32_t VX_table_truncate(VX_CONNECTION connection, const char* table);
/* The column definitions of table into *num_columns and *column_defs (both out; free the array
   with VX_table_free_descriptions); -37 when there is no such table. */
ZYL81_API int32_t VX_table_describe(VX_CONNECTION connection, const char* table,
                                    int16_t* num_columns, VX_COLUMN_DEF** column_defs);
/* Frees a column array from VX_table_describe; null does nothing. */
ZYL81_API void VX_table_free_descriptions(VX_COLUMN_DEF* column_defs);
/* The tables on which the user holds every privilege of permissions (a mask of 0x1e bits). */
ZYL81_API int32_t VX_table_list(VX_CONNECTION connection, int32_t permissions,
                                int32_t* num_tables, char*** tables);
/* Frees a name list from VX_table_list (num_tables names and the array). */
ZYL81_API void VX_table_free_list(int32_t num_tables, char** tables);
/* The privileges the connected user holds on table into *permissions (out): a mask of
   VX_SELECT_PRIVILEGE, VX_UPDATE_PRIVILEGE, VX_INSERT_PRIVILEGE and VX_DELETE_PRIVILEGE. */
ZYL81_API int32_t VX_table_get_permissions(VX_CONNECTION connection, const char* table,
                                           int32_t* permissions);
/* Renames the table old_name to new_name (-37 for an empty or blank name). */
ZYL81_API int32_t VX_table_rename(VX_CONNECTION connection, const char* old_name,
                                  const char* new_name);
/* Adds the column column_def (name 1 to 32 characters, else -56) to table. */
ZYL81_API int32_t VX_table_add_column(VX_CONNECTION connection, const char* table,
                                      const VX_COLUMN_DEF* column_def);
/* Drops the column column from table (-56 for an empty or blank name). */
ZYL81_API int32_t VX_table_drop_column(VX_CONNECTION connection, const char* table,
                                       const char* column);

/* Creates the attribute index index_name on column of table (column may list several columns,
   separated by commas); unique 1 makes it a unique index; this database orders every index
   ascending whatever ascending says; config_keyword (may be null) chooses its storage. */
ZYL81_API int32_t VX_table_create_index(VX_CONNECTION connection, const char* table,
                                        const char* column, int32_t unique, int32_t ascending,
                                        const char* index_name, const char* config_keyword);
/* table may be null or empty: the server finds the table of the index. */
ZYL81_API int32_t VX_table_delete_index(VX_CONNECTION connection, const char* table,
                                        const char* index);
/* Creates the num_indexes indexes of index_defs on table (each with its name, columns and
   unique flag; every index is ascending), all or none; config_keyword (may be null) chooses their
   storage. */
ZYL81_API int32_t VX_table_create_indexes(VX_CONNECTION connection, const char* table,
                                          int16_t num_indexes, const VX_INDEX_DEF* index_defs,
                                          const char* config_keyword);
/* The indexes of table into *num_indexes and *index_defs (both out; free them with
   VX_table_free_index_descriptions). */
ZYL81_API int32_t VX_table_describe_indexes(VX_CONNECTION connection, const char* table,
                                            int16_t* num_indexes, VX_INDEX_DEF** index_defs);
/* Frees the count index definitions of index_defs from VX_table_describe_indexes. */
ZYL81_API void VX_table_free_index_descriptions(int16_t count, VX_INDEX_DEF* index_defs);

/* Makes mv_view, a view of the multiversioned table as the SQL client's current version
   shows it (set_current_version); INSERT, UPDATE and DELETE through it write in that
   version's state. The owner only (-96); -178 not multiversioned, -238 the table has one. */
ZYL81_API int32_t VX_table_create_mv_view(VX_CONNECTION connection, const char* table,
                                          const char* mv_view);
/* Drops the multiversioned view of the table (-239 when it has none). */
ZYL81_API int32_t VX_table_delete_mv_view(VX_CONNECTION connection, const char* table);

/* view_columns may be null (num_view_columns is then not sent: 0). */
ZYL81_API int32_t VX_table_create_view(VX_CONNECTION connection, const char* view,
                                       int16_t num_view_columns, int16_t num_table_columns,
                                       char** view_columns, char** table_columns,
                                       const VX_SQL_CONSTRUCT* sqlc);
/* Refreshes the DBMS statistics of table: of the index index ("ALL" for every index) when it is
   given, and of the tables table_mask selects: 0x20 the table, 0x10 its layer's tables, 0x40 its
   raster tables, 0x02, 0x04 and 0x08 its versioning tables (126 all). option_text is passed to the
   DBMS; -37 when there is no such table. */
ZYL81_API int32_t VX_table_update_dbms_stats(VX_CONNECTION connection, const char* table,
                                             const char* index, const char* option_text,
                                             int32_t table_mask);

/* Takes a schema lock (lock_mode VX_TABLE_SHARED_SCHEMA_LOCK or VX_TABLE_EXCLUSIVE_SCHEMA_LOCK,
   else -34) on table for this connection until VX_table_free_lock; -248 when another connection
   holds a conflicting lock. */
ZYL81_API int32_t VX_table_lock(VX_CONNECTION connection, const char* table, int32_t lock_mode);
/* Releases this connection's schema lock on table. */
ZYL81_API int32_t VX_table_free_lock(VX_CONNECTION connection, const char* table);
/* The schema locks held on table into *num_locks and *locks (both out; null when there are none;
   free them with VX_table_free_locks). */
ZYL81_API int32_t VX_table_get_locks(VX_CONNECTION connection, const char* table,
                                     int32_t* num_locks, VX_TABLE_LOCK** locks);
/* Frees a lock array from VX_table_get_locks. */
ZYL81_API void VX_table_free_locks(VX_TABLE_LOCK* lock_list, int32_t lock_count);

/* Grants the privileges of the mask privilege (VX_SELECT_PRIVILEGE and the others) on table to
   user; with grant non-zero user may grant them on. */
ZYL81_API int32_t VX_table_grant_access(VX_CONNECTION connection, const char* table,
                                        int32_t privilege, int16_t grant, const char* user);
/* Revokes the privileges of the mask privilege on table from user. */
ZYL81_API int32_t VX_table_revoke_access(VX_CONNECTION connection, const char* table,
                                         int32_t privilege, const char* user);

/* Reserves row ids of the registered table whose row ids the system keeps: asks for num_ids and
   receives the first id in *start_id and the number reserved in *id_count (both out). */
ZYL81_API int32_t VX_table_get_ids(VX_CONNECTION connection, const char* table, int32_t num_ids,
                                   int32_t* start_id, int32_t* id_count);
/* Gives back ids_returned unused row ids from start_id of a range reserved with
   VX_table_get_ids. */
ZYL81_API int32_t VX_table_return_ids(VX_CONNECTION connection, const char* table,
                                      int32_t start_id, int32_t ids_returned);
/* Frees the bytes of *blob (a blob the library allocated, such as from VX_stream_get_blob) and
   sets its length to 0; null does nothing. */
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
/* Adds a UNIQUE constraint named constraint_name over the num_columns columns of table;
   config_keyword (not null; empty: DEFAULTS) chooses the index storage. Codes as the primary
   key. */
ZYL81_API int32_t VX_table_create_unique_constraint(VX_CONNECTION connection, const char* table,
                                                   int32_t num_columns, const char** columns,
                                                   const char* constraint_name,
                                                   const char* config_keyword);
/* Drops the constraint constraint_name of table; both must be identifiers (-322). */
ZYL81_API int32_t VX_table_delete_constraint(VX_CONNECTION connection, const char* table,
                                            const char* constraint_name);
/* 0 for a multiversioned registered table, -178 for any other table, else the look-up's code. */
ZYL81_API int32_t VXS_table_is_multiversion(VX_CONNECTION connection, const char* table);
/* The states in which the multiversioned table was modified, as VX_state_get_info_list hands
   them out (VX_STATEINFO entries; free with VX_state_free_info_list); -178 not
   multiversioned, -220 not registered, -37 no such table. */
ZYL81_API int32_t VX_table_get_mvedit_states(VX_CONNECTION connection, const char* table,
                                             STATE*** state_list, int32_t* num_states);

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
