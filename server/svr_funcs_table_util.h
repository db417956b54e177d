/*
 * server/svr_funcs_table_util.h
 *    The conventions the table workers share: the exclusive table lock of a change, the
 *    instance lock of definition changes, the application check, the registration flags they
 *    read, the raster column of a table.
 *
 * INTERFACE ROUTINES
 *    svr_with_table_lock    - run a change of a registered table under its exclusive lock
 *    svr_with_instance_lock - run a definition change under the instance mutex
 *    svr_layer_restart_fids - start a truncated layer's feature ids again
 *    svr_table_raster_column - the name of a registered table's raster column
 *    S_table_delete_layer, S_layer_collect_view_layers, S_layer_drop_view_layers
 */
#ifndef SERVER_SVR_FUNCS_TABLE_UTIL_H
#define SERVER_SVR_FUNCS_TABLE_UTIL_H

#include <stdint.h>

#include "server/svr_funcs_layer_int.h"
#include "server/svr_main.h"
#include "zyl_records.h"

/* Flags of a registration's object_flags that only the table workers read (the others are
   in svr_funcs_layer_int.h). */
constexpr int32_t kSvrRegRaster = 0x40;
constexpr int32_t kSvrRegHidden = 0x800;

/* The name of the raster column of a registered table that has one (a column the user may
   not see counts as found). 0 or the look-up's failure with its extended error. */
int32_t svr_table_raster_column(SVR_CONNECTION* conn, const char* table, char (&column)[32]);

/* An exclusive table lock (kind 2) on reg for the change: a conflict (-49) is -248, another
   failure becomes the extended error's code; the application check comes first (-289). The
   lock is released whatever change() returns, and its result is the result. */
int32_t svr_table_lock_take(SVR_CONNECTION* conn, const REGISTRATION& reg);
void svr_table_lock_release(SVR_CONNECTION* conn, const REGISTRATION& reg);
template <class Change>
int32_t svr_with_table_lock(SVR_CONNECTION* conn, const REGISTRATION& reg, Change&& change)
{
    int32_t rc = svr_table_lock_take(conn, reg);
    if (rc != 0)
        return rc;
    rc = change();
    svr_table_lock_release(conn, reg);
    return rc;
}

int32_t svr_instance_lock(SVR_CONNECTION* conn);
void svr_instance_unlock(SVR_CONNECTION* conn);
template <class Change>
int32_t svr_with_instance_lock(SVR_CONNECTION* conn, Change&& change)
{
    int32_t rc = svr_instance_lock(conn);
    if (rc != 0)
        return rc;
    rc = change();
    svr_instance_unlock(conn);
    return rc;
}

int32_t svr_layer_restart_fids(SVR_CONNECTION* conn, const LAYER* layer);

/* The layer of a deleted (drop 1) or emptied table: owner or administrator only (-25), not
   in use by a stream (-21), under the layer's write lock. */
int32_t S_table_delete_layer(SVR_CONNECTION* conn, LAYER* layer, int32_t drop);
/* Every view layer resting on layer_id, directly or through others, breadth first; *ids
   malloc'd (null for none). */
int32_t S_layer_collect_view_layers(SVR_CONNECTION* conn, int32_t layer_id, int32_t* count,
                                    int32_t** ids);
int32_t S_layer_drop_view_layers(SVR_CONNECTION* conn, int32_t layer_id, int32_t clear_flag);

#endif /* SERVER_SVR_FUNCS_TABLE_UTIL_H */
