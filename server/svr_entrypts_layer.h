/*
 * server/svr_entrypts_layer.h
 *    The entry points of the layer commands: layers (3 to 8), layer locks (9 to 13, 73), the
 *    envelope (35), grants (69, 70), statistics (71, 72), the naming of shape attributes (74)
 *    and the layers' change stamp (75); the conversions of binary storage (207, 208).
 *
 * INTERFACE ROUTINES
 *    SV_layer_create, SV_layer_delete, SV_layer_alter, SV_get_feature_type (6 and 7),
 *    SV_get_all_feature_types, SV_lock_feature_type, SV_lock_feature_type_area,
 *    SV_modify_area_lock, SV_free_lock, SV_free_all_locks, SV_layer_get_envelope,
 *    SV_layer_grant_access, SV_layer_revoke_access, SV_layer_statistics, SV_layer_si_statistics,
 *    SV_get_layer_locks, SV_layer_shape_attribute_name, SV_layers_table_last_modified
 *    SV_convert_binary_layer, SV_convert_binary_table (207, 208)
 *
 * NOTES
 *    Every table, column and grantee name a command carries is checked with
 *    DB_check_identifier before its worker runs (-322 answered otherwise); an empty column of
 *    a look-up passes unchanged.
 */
#ifndef SERVER_SVR_ENTRYPTS_LAYER_H
#define SERVER_SVR_ENTRYPTS_LAYER_H

#include <stdint.h>

#include "server/svr_main.h"

int32_t SV_layer_create(SVR_CONNECTION* conn);
int32_t SV_layer_delete(SVR_CONNECTION* conn);
int32_t SV_layer_alter(SVR_CONNECTION* conn);
int32_t SV_get_feature_type(SVR_CONNECTION* conn);
int32_t SV_get_all_feature_types(SVR_CONNECTION* conn);
int32_t SV_lock_feature_type(SVR_CONNECTION* conn);
int32_t SV_lock_feature_type_area(SVR_CONNECTION* conn);
int32_t SV_modify_area_lock(SVR_CONNECTION* conn);
int32_t SV_free_lock(SVR_CONNECTION* conn);
int32_t SV_free_all_locks(SVR_CONNECTION* conn);
int32_t SV_layer_get_envelope(SVR_CONNECTION* conn);
int32_t SV_layer_grant_access(SVR_CONNECTION* conn);
int32_t SV_layer_revoke_access(SVR_CONNECTION* conn);
int32_t SV_layer_statistics(SVR_CONNECTION* conn);
int32_t SV_layer_si_statistics(SVR_CONNECTION* conn);
int32_t SV_get_layer_locks(SVR_CONNECTION* conn);
int32_t SV_layer_shape_attribute_name(SVR_CONNECTION* conn);
int32_t SV_layers_table_last_modified(SVR_CONNECTION* conn);
int32_t SV_convert_binary_layer(SVR_CONNECTION* conn);
int32_t SV_convert_binary_table(SVR_CONNECTION* conn);

#endif /* SERVER_SVR_ENTRYPTS_LAYER_H */
