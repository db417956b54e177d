/*
 * db/oracle/dbtable_dict.h
 *    The dictionary views of an instance: the second DBMS's catalogue views that this library's
 *    statements read, written once over pg_catalog in the admin schema.
 *
 * INTERFACE ROUTINES
 *    db_dictionary_views_create - CREATE OR REPLACE of every view, SELECT for the users' role
 *
 * NOTES
 *    Views: user_tables, all_tables, all_catalog (tables, views and sequences), user_indexes,
 *    all_indexes, user_ind_columns, all_ind_columns, all_constraints, user_tab_columns,
 * user_tab_privs_made, all_tab_privs_recd, user_sys_privs, role_sys_privs, user_sequences,
 * all_sequences, user_triggers. Each holds only the columns the library reads, by the second DBMS's
 * column names (lower case, as unquoted names fold); names of objects in them are upper case, as
 *    the library compares them. The owner of an object is its schema. "user_" is the schema
 *    named for session_user (a SECURITY DEFINER function still sees its caller's objects);
 *    "all_" is every object of a user schema that the session user owns (through a role too)
 *    or holds a privilege on. pg_catalog, information_schema and the temporary and toast
 *    schemas are never listed.
 *
 *    System privileges: the "ANY TABLE" privileges are a superuser's (user_sys_privs; a
 *    superuser also holds the other system privileges the library asks about) or come from
 *    membership of pg_read_all_data (SELECT ANY TABLE) and pg_write_all_data (INSERT, UPDATE
 *    and DELETE ANY TABLE) (role_sys_privs).
 *
 *    all_tab_privs_recd lists each privilege on an object once, however many grants give it,
 *    so that a count of its rows counts privileges; an owner receives nothing on its own
 *    objects.
 */
#ifndef DB_ORACLE_DBTABLE_DICT_H
#define DB_ORACLE_DBTABLE_DICT_H

struct DB_CONTEXT;

/* Creates or replaces every view in ctx->admin_schema and grants SELECT on them to the users'
 * role (db_instance_prepare_schema first). On the caller's transaction: nothing is committed
 * here. 0 or the failing statement's code. */
int db_dictionary_views_create(DB_CONTEXT* ctx);

#endif /* DB_ORACLE_DBTABLE_DICT_H */
