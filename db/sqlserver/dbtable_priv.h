/*
 * db/sqlserver/dbtable_priv.h
 *    Privileges on business tables: the mask a user holds on a table, the grants of one
 *    grantee, GRANT and REVOKE by mask, and the database roles of the current user with the
 *    connection's role cache.
 *
 * INTERFACE ROUTINES
 *    db_user_get_roles, db_role_privilege_mask, db_privilege_bit, db_table_permissions,
 *    DB_table_get_permissions, DB_table_get_grantee_permissions, DB_table_grant_access,
 *    DB_table_revoke_access
 *
 * NOTES
 *    Masks: 2 SELECT, 4 UPDATE, 8 INSERT, 0x10 DELETE; the owner holds 30. Role masks:
 *    db_owner 30, db_datareader 2, db_datawriter 28, and PostgreSQL's own pg_read_all_data 2 and
 *    pg_write_all_data 28; a superuser or the owner of the database counts as a member of
 *    db_owner. Role names longer than 31 characters are cut in the cache.
 *
 *    Grants of one grantee are read from pg_class.relacl (aclexplode), which shows every grant
 *    on the table to any user; information_schema would hide grants between other roles.
 *    Grantees are checked identifiers (or PUBLIC) before GRANT or REVOKE is built (-322).
 *
 *    The role cache lives in the connection context (one entry per database asked for, made at
 *    the first question and kept until the context is closed). Names handed out belong to it.
 */
#ifndef DB_SQLSERVER_DBTABLE_PRIV_H
#define DB_SQLSERVER_DBTABLE_PRIV_H

#include <cstdint>

#include "db/interface/dbtable_priv.h"
#include "zyl_export.h"

/* The roles of the current user in database (only the connection's database has roles; any
 * other gives an entry without roles and 0): *mask the OR of their masks, *names borrowed from
 * the cache until the context closes (either output may be null). 0 or a mapped DBMS error. */
int db_user_get_roles(DB_CONTEXT* ctx, const char* database, int32_t* mask, int32_t* count,
                      const char* const** names);
/* The bit of a privilege name as the catalogue writes it ("SELECT" 2, "UPDATE" 4, "INSERT" 8,
 * "DELETE" 0x10); 0 for any other name. */
int32_t db_privilege_bit(const char* name);
/* The mask of one role name (0 for roles without one). */
void db_role_privilege_mask(const char* role, int32_t* mask);
/* grantee_form 0: the current user's mask (owner 30, else what the DBMS lets the user do
 * through grants to it, its roles and PUBLIC; none is 0 and status 0). grantee_form 1: the
 * privileges granted to that user directly. user is the default owner of table. -37 when the
 * owner's own table does not exist; -162; -322. */
int db_table_permissions(DB_CONTEXT* ctx, const char* user, const char* table, int32_t* mask,
                         int32_t grantee_form);

#endif /* DB_SQLSERVER_DBTABLE_PRIV_H */
