/*
 * server/svr_funcs_layer.h
 *    The layer workers of the server: creation, alteration, deletion and truncation, reads,
 *    the layer list, extents, statistics, grants, and the layer locks.
 *
 * INTERFACE ROUTINES
 *    layer_create, S_layer_create_view, layer_alter, S_layer_update_extent, S_layer_delete
 *    S_convert_binary_layer, S_convert_binary_table - binary storage conversions, the new kind kept
 *    S_layer_get_info_by_id, S_layer_get_info, S_layer_get_info_list, S_layer_calculate_extent,
 *    S_layer_grant_access, S_layer_revoke_access, S_layer_get_statistics,
 *    S_layer_get_si_statistics, S_layers_last_modified
 *    S_layer_lock, S_layer_lock_area, S_layer_modify_lock, S_layer_free_lock,
 *    S_connection_free_all_locks, S_layer_get_locks
 *    S_layer_reset_fids
 *
 * NOTES
 *    Each worker returns 0 or a result code and leaves the details of a failure in the
 *    connection's extended error record. Records handed out (a layer, the layer list, the lock
 *    list) belong to the caller: a LAYER with its own coordinate reference (free it with
 *    svr_layer_release), a list from svr_layer_list_free, locks with free().
 *
 *    The registration steps of a layer go through the registration workers (svr_registry), its
 *    definition changes and ids through the definition module (svr_portmgr).
 *
 *    Deletion and truncation commit when they succeed (a user transaction cannot be open then),
 *    so that their work is not left to the next transaction of the connection. A creation whose
 *    registration fails is undone and fails.
 */
#ifndef SERVER_SVR_FUNCS_LAYER_H
#define SERVER_SVR_FUNCS_LAYER_H

#include <stdint.h>

#include "server/svr_main.h"
#include "zyl_records.h"

/* layer: the record as received (owner, id, keyword and envelope are set here). 0, -1012 or a
 * result code. */
int32_t layer_create(SVR_CONNECTION* conn, LAYER* layer, int32_t initial_features,
                     int32_t average_points);
/* A view layer named view_name (column: its spatial column) over the layer base_layer_id: the
 * views of the base layer's feature and index tables, its definition, the administrator's
 * SELECT, the registration (whose failure only goes to the error log). 0 or a result code. */
int32_t S_layer_create_view(SVR_CONNECTION* conn, const char* view_name, const char* column,
                            int32_t base_layer_id);
/* flag 1: a client's request (the table name as sent); 0: an internal update (the qualified
 * name of database, owner and table). */
int32_t layer_alter(SVR_CONNECTION* conn, LAYER* layer, int32_t flag);
int32_t S_layer_update_extent(SVR_CONNECTION* conn, const LAYER* layer);
/* delete_flag 1 delete, 0 truncate. */
int32_t S_layer_delete(SVR_CONNECTION* conn, const char* table, const char* column,
                       int32_t delete_flag);

/* conversion 1 binary to LOB, 2 the reverse. This database library converts nothing: 0 with
 * the layer unchanged. -21, -49 (the layer locked elsewhere), -248 (the table locked), -289. */
int32_t S_convert_binary_layer(SVR_CONNECTION* conn, const char* table, const char* column,
                               int32_t conversion);
int32_t S_convert_binary_table(SVR_CONNECTION* conn, const char* table, int32_t conversion);

/* out: a zeroed record; filled with its own coordinate reference on success. */
int32_t S_layer_get_info_by_id(SVR_CONNECTION* conn, int32_t layer_id, LAYER* out);
int32_t S_layer_get_info(SVR_CONNECTION* conn, const char* table, const char* column,
                         LAYER* out);
/* *list: count records in one array (svr_layer_list_free), null for none. */
int32_t S_layer_get_info_list(SVR_CONNECTION* conn, LAYER** list, int32_t* count);
void svr_layer_list_free(LAYER* list, int32_t count);
void svr_layer_release(LAYER* layer);
/* values: minx, miny, maxx, maxy, minimum z, maximum z. */
int32_t S_layer_calculate_extent(SVR_CONNECTION* conn, const char* table, const char* column,
                                 int32_t use_index, const VX_SQL_CONSTRUCT* construct,
                                 double values[6]);
int32_t S_layer_grant_access(SVR_CONNECTION* conn, const char* table, const char* column,
                             int32_t privilege, int32_t grant, const char* user);
int32_t S_layer_revoke_access(SVR_CONNECTION* conn, const char* table, const char* column,
                              int32_t privilege, const char* user);
int32_t S_layer_get_statistics(SVR_CONNECTION* conn, const char* table, const char* column,
                               VX_LAYER_STATS* stats);
int32_t S_layer_get_si_statistics(SVR_CONNECTION* conn, const char* table, const char* column,
                                  VX_SI_STATS* stats);
/* The largest change stamp of the layers, read afresh from the shared state (0 without
 * layers). */
int32_t S_layers_last_modified(SVR_CONNECTION* conn);

int32_t S_layer_lock(SVR_CONNECTION* conn, const char* table, const char* column, int32_t mode);
int32_t S_layer_lock_area(SVR_CONNECTION* conn, const char* table, const char* column,
                          int32_t mode, const VX_ENVELOPE* area);
int32_t S_layer_modify_lock(SVR_CONNECTION* conn, const char* table, const char* column,
                            int32_t mode, const VX_ENVELOPE* area);
int32_t S_layer_free_lock(SVR_CONNECTION* conn, const char* table, const char* column);
int32_t S_connection_free_all_locks(SVR_CONNECTION* conn);
/* *locks: a malloc'd array of *count entries (null for none). */
int32_t S_layer_get_locks(SVR_CONNECTION* conn, const char* table, const char* column,
                          int32_t* count, VX_LAYER_LOCKS** locks);

/* Drops the block of feature ids the server holds for the layer. */
int32_t S_layer_reset_fids(SVR_CONNECTION* conn, int32_t layer_id);

#endif /* SERVER_SVR_FUNCS_LAYER_H */
