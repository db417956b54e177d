/*
 * server/svr_dbms.h
 *    The entry points that describe the database system behind the server and the connection's
 *    services: DBMS kind and properties, function names, reserved words, qualification rules,
 *    the database user and the administrator, application ids, the clock, the database list and
 *    the switch of database.
 *
 * INTERFACE ROUTINES
 *    SV_get_dbms_info (125), SV_get_dbms_function (167), SV_dbms_qualify_rules (180),
 *    SV_application_ids_set (194), SV_get_dbms_res_keyword (203), SV_get_db_user_name (212),
 *    SV_get_zyldba_name (213), SV_database_list (28), SV_database_use (29),
 *    SV_set_autocommit (37), SV_get_rls_version (42), SV_get_server_time (43)
 *    S_connection_get_dbms_info - the DBMS kind and property flags (always 0)
 *
 * NOTES
 *    167, 180 and 203 write their leading value with a plain long write and send their counts
 *    and texts whatever it is; 42, 43, 212 and 213 send no code at all.
 */
#ifndef SERVER_SVR_DBMS_H
#define SERVER_SVR_DBMS_H

#include <stdint.h>

#include "server/svr_main.h"

int32_t SV_get_dbms_info(SVR_CONNECTION* conn);
int32_t SV_get_dbms_function(SVR_CONNECTION* conn);
int32_t SV_dbms_qualify_rules(SVR_CONNECTION* conn);
int32_t SV_application_ids_set(SVR_CONNECTION* conn);
int32_t SV_get_dbms_res_keyword(SVR_CONNECTION* conn);
int32_t SV_get_db_user_name(SVR_CONNECTION* conn);
int32_t SV_get_zyldba_name(SVR_CONNECTION* conn);
int32_t SV_database_list(SVR_CONNECTION* conn);
int32_t SV_database_use(SVR_CONNECTION* conn);
int32_t SV_set_autocommit(SVR_CONNECTION* conn);
int32_t SV_get_server_time(SVR_CONNECTION* conn);
int32_t SV_get_rls_version(SVR_CONNECTION* conn);
int32_t S_connection_get_dbms_info(int32_t* kind, int32_t* properties);

#endif /* SERVER_SVR_DBMS_H */
