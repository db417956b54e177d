/*
 * server/svr_table.h
 *    Entry points of the table commands: plain tables (create, delete or truncate, describe,
 *    list, permissions, attribute indexes, column statistics, DBMS statistics), grants,
 *    renames, columns, views and schema locks.
 *
 * INTERFACE ROUTINES
 *    SV_attribute_stats (14), SV_stream_calc_attribute_stats (189),
 *    SV_stream_calc_layer_envelope (190), SV_stream_calc_layer_stats (191),
 *    SV_table_create (24), SV_table_delete (25),
 *    SV_table_describe (26), SV_table_list (27), SV_table_get_permissions (30),
 *    SV_table_create_index (31), SV_table_delete_index (32), SV_table_grant_access (85),
 *    SV_table_revoke_access (86), SV_table_rename (87), SV_table_add_column (88),
 *    SV_table_drop_column (89), SV_table_create_indexes (90), SV_table_describe_indexes (91),
 *    SV_table_create_view (92), SV_table_lock (93), SV_table_free_lock (94),
 *    SV_table_get_locks (95), SV_table_update_dbms_stats (195),
 *    SV_table_create_mv_view (181), SV_table_delete_mv_view (182), S_table_create_mv_view,
 *    S_table_delete_mv_view
 *    SV_table_create_long_index (217)
 *
 * NOTES
 *    Every name an entry point hands to its worker is checked with DB_check_identifier
 *    first (-322): tables, columns, indexes, views, the tables of a construct and grantees.
 *    The columns of a view are the caller's select list, checked by the DBMS itself.
 */
#ifndef SERVER_SVR_TABLE_H
#define SERVER_SVR_TABLE_H

#include <stdint.h>

#include "server/svr_main.h"

int32_t SV_attribute_stats(SVR_CONNECTION* conn);
int32_t SV_stream_calc_attribute_stats(SVR_CONNECTION* conn);
/* Commands 190 and 191: the envelope and Z range, or the layer statistics, of the features a
   query on a stream selects; the stream's query is closed after the reply. */
int32_t SV_stream_calc_layer_envelope(SVR_CONNECTION* conn);
int32_t SV_stream_calc_layer_stats(SVR_CONNECTION* conn);
int32_t SV_table_create(SVR_CONNECTION* conn);
int32_t SV_table_delete(SVR_CONNECTION* conn);
int32_t SV_table_describe(SVR_CONNECTION* conn);
int32_t SV_table_list(SVR_CONNECTION* conn);
int32_t SV_table_get_permissions(SVR_CONNECTION* conn);
int32_t SV_table_create_index(SVR_CONNECTION* conn);
int32_t SV_table_create_long_index(SVR_CONNECTION* conn);
int32_t SV_table_delete_index(SVR_CONNECTION* conn);
int32_t SV_table_grant_access(SVR_CONNECTION* conn);
int32_t SV_table_revoke_access(SVR_CONNECTION* conn);
int32_t SV_table_rename(SVR_CONNECTION* conn);
int32_t SV_table_add_column(SVR_CONNECTION* conn);
int32_t SV_table_drop_column(SVR_CONNECTION* conn);
int32_t SV_table_create_indexes(SVR_CONNECTION* conn);
int32_t SV_table_describe_indexes(SVR_CONNECTION* conn);
int32_t SV_table_create_view(SVR_CONNECTION* conn);
int32_t SV_table_lock(SVR_CONNECTION* conn);
int32_t SV_table_create_mv_view(SVR_CONNECTION* conn);
int32_t SV_table_delete_mv_view(SVR_CONNECTION* conn);
/* The owner's multiversioned view of a multiversioned table, made or dropped, the registration
   following: -178 not multiversioned, -238 a view exists, -239 none, -96 not the owner. */
int32_t S_table_create_mv_view(SVR_CONNECTION* conn, const char* table, const char* view);
int32_t S_table_delete_mv_view(SVR_CONNECTION* conn, const char* table);
int32_t SV_table_free_lock(SVR_CONNECTION* conn);
int32_t SV_table_get_locks(SVR_CONNECTION* conn);
int32_t SV_table_update_dbms_stats(SVR_CONNECTION* conn);

#endif /* SERVER_SVR_TABLE_H */
