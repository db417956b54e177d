/*
 * server/svr_entrypts_rastercolumn.h
 *    The entry points of the raster column commands 129 to 136.
 *
 * INTERFACE ROUTINES
 *    SV_rastercolumn_alter, SV_rastercolumn_create, SV_rastercolumn_delete,
 *    SV_rastercolumn_get_by_id, SV_rastercolumn_get_by_name, SV_rastercolumn_get_list,
 *    SV_rastercolumn_grant_access, SV_rastercolumn_revoke_access
 */
#ifndef SERVER_SVR_ENTRYPTS_RASTERCOLUMN_H
#define SERVER_SVR_ENTRYPTS_RASTERCOLUMN_H

#include <stdint.h>

#include "server/svr_main.h"

int32_t SV_rastercolumn_alter(SVR_CONNECTION* conn);
int32_t SV_rastercolumn_create(SVR_CONNECTION* conn);
int32_t SV_rastercolumn_delete(SVR_CONNECTION* conn);
int32_t SV_rastercolumn_get_by_id(SVR_CONNECTION* conn);
int32_t SV_rastercolumn_get_by_name(SVR_CONNECTION* conn);
int32_t SV_rastercolumn_get_list(SVR_CONNECTION* conn);
int32_t SV_rastercolumn_grant_access(SVR_CONNECTION* conn);
int32_t SV_rastercolumn_revoke_access(SVR_CONNECTION* conn);

#endif /* SERVER_SVR_ENTRYPTS_RASTERCOLUMN_H */
