/*
 * db/sqlserver/dbinit.h
 *    Texts of the instance's 75 procedures and functions, read from the SQL sources compiled
 *    into the library, with their placeholders expanded for one admin schema.
 *
 * INTERFACE ROUTINES
 *    db_instance_objects        - the 75 objects in creation order (family, name, raw text)
 *    db_instance_object_count   - 75
 *    db_expand_instance_sql     - a raw text with its placeholders filled for an admin schema
 *    db_lower_identifier        - checks an identifier and returns it in lower case
 *    db_create_state_procedures, db_create_version_procedures,
 *    db_create_mvtables_modified_procedure, db_create_state_lock_procedures,
 *    db_create_versioned_view_objects - the creators of the versioning families
 *    HoldCommits (DB_hold_commits_begin, DB_hold_commits_end) - the scoped hold of the commits
 *                                 the layer's operations make on one context
 *
 * NOTES
 *    The sources (the .sql files of db/sqlserver/sql) hold one CREATE OR REPLACE FUNCTION per
 * object, each after a line "-- @object FAMILY NAME". Names keep the catalogue's case
 * (ZYL_layer_def_insert); PostgreSQL folds them to lower case, as it does every unquoted name. The
 * table is built once per process and never changes; callers borrow it for the life of the process.
 *
 *    The advisory lock classes and the instance's liveness keys the procedures use are
 *    db/common/dbadvisory.h's, shared with the second library.
 */
#ifndef DB_SQLSERVER_DBINIT_H
#define DB_SQLSERVER_DBINIT_H

#include <cstdint>
#include <string>
#include <vector>

#include "db/common/dbadvisory.h"
#include "db/interface/dbinit.h"
#include "include/zyl_export.h"

struct DB_STREAM;

/* The admin schema of the context as db_expand_instance_sql writes it ("zyl" when it has
 * none or it is no identifier). */
std::string db_admin_schema_lower(const DB_CONTEXT* ctx);

struct DbInstanceObject {
    int family;        /* 1 to 18, the order of creation */
    std::string name;  /* catalogue name, e.g. "ZYL_layer_def_insert" */
    std::string text;  /* CREATE OR REPLACE FUNCTION ... with placeholders */
};

/* The objects of all families in creation order. Borrowed; valid for the process's life. */
const std::vector<DbInstanceObject>& db_instance_objects();
int db_instance_object_count();

/* Fills the placeholders of raw for the admin schema. 0, -66 when admin is no valid identifier,
 * -51 when raw holds an unknown placeholder (a fault of the sources), -12 out of memory. */
int db_expand_instance_sql(const std::string& raw, const char* admin, std::string* out);

/* Checks a name (letter or underscore, then letters, digits, underscores or '$'; 1 to 63 bytes)
 * and writes it in lower case to out. 0, or -66 when it is not such a name. */
int db_lower_identifier(const char* name, std::string* out);

/* ---- instance check and creation (built on the access layer) ----
 * The creations run in one transaction of the main session: the commits that the creators and
 * the grants ask for are held while db_commits_held() is true for the context, and one commit
 * ends the creation, so a failure leaves the instance as it was. */

/* The run's list of created objects: names borrowed from db_instance_objects(). */
struct PROCEDURE_NAME_LIST {
    const char* names[100];
    int32_t count;
};

/* true while the context's creation (or a HoldCommits of its thread) holds the commits of its
 * statements. */
bool db_commits_held(const DB_CONTEXT* ctx);
/* The execution mode of a one-off statement that commits unless the commits are held: 1 or 2. */
int32_t db_commit_mode(const DB_CONTEXT* ctx);

/* Name of the instance role that holds the users' rights: "<database>_users", lower case. */
int db_instance_role_name(DB_CONTEXT* ctx, std::string* out);

/* The creators of the versioning families, each over the family's objects in their order:
 * states (4), versions (5), the modified-tables procedure (7), state locks (14), the versioned
 * views' functions and procedures (18). Each drops, creates and grants its objects and appends
 * their names to the run's list (names of 100 slots, *count its entries). */
int db_create_state_procedures(DB_CONTEXT* ctx, const char** names, int32_t* count);
int db_create_version_procedures(DB_CONTEXT* ctx, const char** names, int32_t* count);
int db_create_mvtables_modified_procedure(DB_CONTEXT* ctx, const char** names, int32_t* count);
int db_create_state_lock_procedures(DB_CONTEXT* ctx, const char** names, int32_t* count);
int db_create_versioned_view_objects(DB_CONTEXT* ctx, const char** names, int32_t* count);

int db_instance_create_layer_procedures(DB_CONTEXT* ctx, const char** names, int32_t* count);
void db_instance_drop_procedures(DB_CONTEXT* ctx, int32_t count, const char** names);

/* CREATE of a procedure text, replacing a procedure of the same name whose signature changed. */
int db_execute_create_procedure(DB_CONTEXT* ctx, DB_STREAM* stream, const char* statement,
                                const char* name);
/* GRANT privileges ON object TO grantee (grant 1) or REVOKE ... FROM (grant 0). */
int db_grant_revoke_access(DB_CONTEXT* ctx, DB_STREAM* stream, const char* privileges,
                           const char* object, const char* grantee, int32_t grant,
                           int32_t grant_option);

#endif /* DB_SQLSERVER_DBINIT_H */
