/*
 * db/interface/dbtable_priv.h
 *    From dbtable_priv.h, what the server and the tools call and the records and constants they
 *    pass or read. The module: Privileges on business tables: the mask a user holds on a table,
 *    the grants of one grantee, GRANT and REVOKE by mask, and the database roles of the current
 *    user with the connection's role cache.
 */
#ifndef DB_INTERFACE_DBTABLE_PRIV_H
#define DB_INTERFACE_DBTABLE_PRIV_H

#include <cstdint>

#include "zyl_export.h"

struct DB_CONTEXT;

ZYL_BEGIN_DECLS
ZYLSQLSRVR81_API int DB_table_get_permissions(DB_CONTEXT* ctx, const char* user,
                                              const char* table, int32_t* mask);
ZYLSQLSRVR81_API int DB_table_get_grantee_permissions(DB_CONTEXT* ctx, const char* grantee,
                                                      const char* table, int32_t* mask);
/* GRANT of the privileges of mask (in the order UPDATE, INSERT, DELETE, SELECT) on table to
 * grantee, WITH GRANT OPTION when grant_option is not 0. A mask without any of the four bits:
 * -66 before any statement. */
ZYLSQLSRVR81_API int DB_table_grant_access(DB_CONTEXT* ctx, const char* table, int32_t mask,
                                           int32_t grant_option, const char* grantee);
/* REVOKE of the privileges of mask (order SELECT, UPDATE, INSERT, DELETE) from user. */
ZYLSQLSRVR81_API int DB_table_revoke_access(DB_CONTEXT* ctx, const char* table, int32_t mask,
                                            const char* user);
ZYL_END_DECLS

#endif /* DB_INTERFACE_DBTABLE_PRIV_H */
