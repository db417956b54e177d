/*
 * server/svr_entrypts_versions.h
 *    Entry points of the version and state commands (99 to 106, 108, 111, 113, 115 to 117,
 *    199 to 202): each reads its arguments, calls its worker (svr_versions) and writes the
 *    return code and, on success, the results.
 *
 * INTERFACE ROUTINES
 *    SV_version_alter, SV_version_change_state, SV_version_create, SV_version_delete,
 *    SV_version_rename, SV_version_get_info, SV_version_get_info_list, SV_version_lock,
 *    SV_version_free_lock, SV_version_get_locks, SV_version_get_info_by_id,
 *    SV_state_close, SV_state_create, SV_state_lock, SV_state_open, SV_state_free_lock,
 *    SV_state_get_info, SV_state_get_info_list
 *    SV_state_merge (112)
 *
 * NOTES
 *    A list reply carries its count twice: the long before the list and the list's own head.
 *    The read-only rule is the workers'.
 */
#ifndef SERVER_SVR_ENTRYPTS_VERSIONS_H
#define SERVER_SVR_ENTRYPTS_VERSIONS_H

#include <stdint.h>

#include "server/svr_main.h"

int32_t SV_version_alter(SVR_CONNECTION* conn);
int32_t SV_version_change_state(SVR_CONNECTION* conn);
int32_t SV_version_create(SVR_CONNECTION* conn);
int32_t SV_version_delete(SVR_CONNECTION* conn);
int32_t SV_version_rename(SVR_CONNECTION* conn);
int32_t SV_version_get_info(SVR_CONNECTION* conn);
int32_t SV_version_get_info_list(SVR_CONNECTION* conn);
int32_t SV_version_lock(SVR_CONNECTION* conn);
int32_t SV_version_free_lock(SVR_CONNECTION* conn);
int32_t SV_version_get_locks(SVR_CONNECTION* conn);
int32_t SV_version_get_info_by_id(SVR_CONNECTION* conn);
int32_t SV_state_close(SVR_CONNECTION* conn);
int32_t SV_state_create(SVR_CONNECTION* conn);
int32_t SV_state_lock(SVR_CONNECTION* conn);
int32_t SV_state_open(SVR_CONNECTION* conn);
int32_t SV_state_free_lock(SVR_CONNECTION* conn);
int32_t SV_state_get_info(SVR_CONNECTION* conn);
int32_t SV_state_get_info_list(SVR_CONNECTION* conn);

/* The state merge (112): parent and changes state ids; the merged state on success. */
int32_t SV_state_merge(SVR_CONNECTION* conn);

#endif /* SERVER_SVR_ENTRYPTS_VERSIONS_H */
