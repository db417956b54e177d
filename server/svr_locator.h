/*
 * server/svr_locator.h
 *    The locator workers behind commands 183 to 188 and the table-locator workers behind 96
 *    to 98, with the entry points of those commands (svr_entrypts_locator.cpp).
 *
 * INTERFACE ROUTINES
 *    S_locator_create, S_locator_alter, S_locator_delete, S_locator_get_info_by_name,
 *    S_locator_get_info_by_id, S_locator_get_info_list, S_table_add_locator,
 *    S_table_delete_locator, S_table_get_locator_list, S_locator_check
 *    SV_locator_alter, SV_locator_create, SV_locator_delete, SV_locator_get_info,
 *    SV_locator_get_info_by_id, SV_locator_get_info_list, SV_table_add_locator,
 *    SV_table_delete_locator, SV_table_get_locator
 *    svr_locator_fail_before_last_step - the next delete or table-add fails before its last
 *                                        step (tests)
 *
 * NOTES
 *    The changing workers begin with the read-only rule and check the record's content again
 *    (a client's checks are not trusted). A locator belongs to the user who created it; only
 *    that user or the administrator alters it (-25), and the owner a record carries is never
 *    used. Delete and table-add run as one transaction (the user's when one is open): a
 *    failure part way changes nothing. A table's link to a locator is a metadata record of the
 *    table, and the registration's flag 0x100 says it has one.
 */
#ifndef SERVER_SVR_LOCATOR_H
#define SERVER_SVR_LOCATOR_H

#include <cstdint>

#include "server/svr_main.h"
#include "zyl_records.h"

#define SVR_LOCATOR_MAX_PROPERTIES 4096

/* The content rule: -274 a name empty, over 31 characters or with a point; -273 a category
   empty or over 31; -277 a type other than 0 to 2; -66 more than 4096 properties, a property
   name empty, over 32 characters or holding "=", ";" or a double quote, a value over 255. */
int32_t S_locator_check(const VX_LOCATORINFO* locator);
/* The record gets a new id and the current user as owner. */
int32_t S_locator_create(SVR_CONNECTION* conn, VX_LOCATORINFO* locator);
int32_t S_locator_alter(SVR_CONNECTION* conn, const VX_LOCATORINFO* locator);
int32_t S_locator_delete(SVR_CONNECTION* conn, int32_t locator_id);
int32_t S_locator_get_info_by_name(SVR_CONNECTION* conn, const char* name, VX_LOCATORINFO* out);
int32_t S_locator_get_info_by_id(SVR_CONNECTION* conn, int32_t locator_id, VX_LOCATORINFO* out);
int32_t S_locator_get_info_list(SVR_CONNECTION* conn, const char* where, VX_LOCATORINFO** list,
                                int32_t* count);
/* Links the locator (created first when its id is 0) to the table; a link already there is
   kept as it is (0). */
int32_t S_table_add_locator(SVR_CONNECTION* conn, const char* table, VX_LOCATORINFO* locator);
int32_t S_table_delete_locator(SVR_CONNECTION* conn, const char* table, int32_t locator_id);
/* *ids: malloc'd, caller frees. -272 a table without locator. */
int32_t S_table_get_locator_list(SVR_CONNECTION* conn, const char* table, int32_t** ids,
                                 int32_t* count);

int32_t SV_locator_alter(SVR_CONNECTION* conn);
int32_t SV_locator_create(SVR_CONNECTION* conn);
int32_t SV_locator_delete(SVR_CONNECTION* conn);
int32_t SV_locator_get_info(SVR_CONNECTION* conn);
int32_t SV_locator_get_info_by_id(SVR_CONNECTION* conn);
int32_t SV_locator_get_info_list(SVR_CONNECTION* conn);
int32_t SV_table_add_locator(SVR_CONNECTION* conn);
int32_t SV_table_delete_locator(SVR_CONNECTION* conn);
int32_t SV_table_get_locator(SVR_CONNECTION* conn);

/* Test hook: the next locator delete or table-add fails (-51) before its last step. */
void svr_locator_fail_before_last_step(void);

#endif /* SERVER_SVR_LOCATOR_H */
