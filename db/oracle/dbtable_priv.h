/*
 * db/oracle/dbtable_priv.h
 *    Privileges on tables: the mask a user holds on a table, the global "ANY TABLE" privileges
 *    of the connection's user, GRANT and REVOKE by mask, and the grants of a table repeated on
 *    an object made for it.
 *
 * INTERFACE ROUTINES
 *    S_get_global_privileges, DB_table_get_permissions, DB_table_get_grantee_permissions,
 *    DB_table_grant_access, DB_table_revoke_access, db_table_copy_grants
 *    db_table_grant_statement - the text of one GRANT or REVOKE
 *
 * NOTES
 *    Masks: 2 SELECT, 4 UPDATE, 8 INSERT, 0x10 DELETE (30 all four). The global mask is read
 *    from the dictionary views user_sys_privs and role_sys_privs once per connection.
 *
 *    A user's mask on a table is that user's: its own grants, its roles', PUBLIC's, and what
 *    being a superuser or a member of pg_read_all_data or pg_write_all_data gives it
 *    (has_table_privilege of that role), whoever the connection's user is. The owner of a
 *    table holds all four.
 *
 *    GRANT and REVOKE: the table and the user are checked names (PUBLIC allowed), a mask of
 *    none of the four privileges gives -66 before any statement. Failures: 942 and 1031 give
 *    -25, an unknown user (1917) -9, other failures -51; a GRANT that PostgreSQL answers only
 *    with the warning that nothing (or not all) was granted (01007: the second DBMS's 1749)
 *    and a REVOKE answered with the warning that nothing (or not all) was revoked (01006: its
 *    1927) give -105 with the warning in the error record.
 */
#ifndef DB_ORACLE_DBTABLE_PRIV_H
#define DB_ORACLE_DBTABLE_PRIV_H

#include <cstdint>
#include <string>

#include "db/interface/dbtable_priv.h"

struct DB_CONTEXT;

/* The connection user's global mask: read on the first call, then kept in the context. 0 or
 * -51 with the error recorded. */
int S_get_global_privileges(DB_CONTEXT* ctx, int32_t* mask);

/* Repeats on target (an object of the connection user's schema, [owner.]name) the grants the
 * connection user made on its table source: per grantee one GRANT of the grantable privileges
 * WITH GRANT OPTION and one of the others; widen: an UPDATE brings INSERT and DELETE. 0 (also
 * when nothing was granted on source); -322; -51 for a failed grant (those made stay). */
int db_table_copy_grants(DB_CONTEXT* ctx, const char* source, const char* target, int32_t widen);

/* "GRANT UPDATE, INSERT, DELETE, SELECT  ON OWNER.TABLE to USER[ WITH GRANT OPTION]" of the
 * bits of mask in that order, or (grant 0) "REVOKE SELECT, UPDATE, INSERT, DELETE  ON ... from
 * USER" in this one: the names checked (PUBLIC allowed), the table's owner the connection
 * user's by default. 0, -322, -66 for a mask of none of the four privileges. */
int db_table_grant_statement(DB_CONTEXT* ctx, const char* table, int32_t mask, int32_t option,
                             const char* user, int32_t grant, std::string* out);

#endif /* DB_ORACLE_DBTABLE_PRIV_H */
