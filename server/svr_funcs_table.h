/*
 * server/svr_funcs_table.h
 *    The table workers: creation, deletion and emptying with the table's registration and
 *    layer, description, listing, permissions, attribute indexes, columns, DBMS statistics,
 *    column statistics, renames, views, schema locks and grants.
 *
 * INTERFACE ROUTINES
 *    S_table_create, S_table_delete, S_table_describe, S_table_list, S_table_get_permissions,
 *    S_table_create_index, S_table_delete_index, S_table_add_column, S_table_drop_column,
 *    S_table_create_indexes, S_table_describe_indexes, S_table_update_dbms_stats,
 *    S_table_calculate_stats, svr_distinct_cap
 *    S_table_rename, S_table_create_view, S_table_lock, S_table_free_lock, S_table_get_locks,
 *    S_collect_table_lock
 *    S_table_grant_access, S_table_revoke_access
 *
 * NOTES
 *    Each worker returns the code its entry point sends; failures of the database layer copy
 *    its extended error into the connection's record. Workers that change something answer
 *    the connection's read-only code on a read-only connection. Changes of a registered table
 *    run under an exclusive table lock of the shared state (another connection's lock: -248),
 *    released before the worker returns.
 *
 *    A rename and a view creation are one transaction of the main session: every commit of
 *    their steps is held, and a failure rolls the whole back (the shared state's registration
 *    is put back by the undo steps).
 */
#ifndef SERVER_SVR_FUNCS_TABLE_H
#define SERVER_SVR_FUNCS_TABLE_H

#include <stdint.h>

#include "server/svr_main.h"
#include "zyl_records.h"

struct SM_TABLE_LOCK;

int32_t S_table_create(SVR_CONNECTION* conn, const char* table, int16_t num_columns,
                       const VX_COLUMN_DEF* column_defs, const char* keyword);
/* drop 1 deletes the table, 0 empties it. */
int32_t S_table_delete(SVR_CONNECTION* conn, const char* table, int32_t drop);
int32_t S_table_describe(SVR_CONNECTION* conn, const char* table, int16_t* count,
                         VX_COLUMN_DEF** defs);
/* Hidden registered tables are left out; *names is null when none is left. */
int32_t S_table_list(SVR_CONNECTION* conn, int32_t permissions, int32_t* count, char*** names);
int32_t S_table_get_permissions(SVR_CONNECTION* conn, const char* table, int32_t* mask);
int32_t S_table_create_index(SVR_CONNECTION* conn, const char* table, const char* columns,
                             int32_t unique, int32_t ascending, const char* index,
                             const char* keyword);
int32_t S_table_delete_index(SVR_CONNECTION* conn, const char* table, const char* index);
int32_t S_table_add_column(SVR_CONNECTION* conn, const char* table,
                           const VX_COLUMN_DEF* column);
int32_t S_table_drop_column(SVR_CONNECTION* conn, const char* table, const char* column);
int32_t S_table_create_indexes(SVR_CONNECTION* conn, const char* table, int16_t count,
                               const VX_INDEX_DEF* defs, const char* keyword);
/* *defs in the channel's block form (SO_free_index_defs). */
int32_t S_table_describe_indexes(SVR_CONNECTION* conn, const char* table, int16_t* count,
                                 VX_INDEX_DEF** defs);
int32_t S_table_update_dbms_stats(SVR_CONNECTION* conn, const char* table, const char* index,
                                  const char* options, int32_t mask);
/* 0 or -1003 with the statistics (stats->distinct allocated by the database layer). */
int32_t S_table_calculate_stats(SVR_CONNECTION* conn, const char* column, int32_t flags,
                                const VX_SQL_CONSTRUCT* construct, int32_t max_distinct,
                                int32_t* width, VX_STATS* stats);
/* The largest number of distinct values a statistics command gathers: the connection's
   MAXDISTINCT replaces a requested maximum of 0 or a larger one. */
int32_t svr_distinct_cap(const SVR_CONNECTION* conn, int32_t max_distinct);

int32_t S_table_rename(SVR_CONNECTION* conn, const char* old_name, const char* new_name);
int32_t S_table_create_view(SVR_CONNECTION* conn, const char* view, int16_t view_count,
                            int16_t count, char** view_columns, char** columns,
                            const VX_SQL_CONSTRUCT* construct);
int32_t S_table_lock(SVR_CONNECTION* conn, const char* table, int32_t kind);
int32_t S_table_free_lock(SVR_CONNECTION* conn, const char* table);
/* *locks (malloc'd, *count entries; null for none) for the entry point to send and free. */
int32_t S_table_get_locks(SVR_CONNECTION* conn, const char* table, int32_t* count,
                          VX_TABLE_LOCK** locks);
/* The callback of SM_locks_find_on_table: data is the walk's record. */
int32_t S_collect_table_lock(void* data, struct SM_TABLE_LOCK* lock);

int32_t S_table_grant_access(SVR_CONNECTION* conn, const char* table, int32_t mask,
                             int32_t grant_option, const char* user);
int32_t S_table_revoke_access(SVR_CONNECTION* conn, const char* table, int32_t mask,
                              const char* user);

#endif /* SERVER_SVR_FUNCS_TABLE_H */
