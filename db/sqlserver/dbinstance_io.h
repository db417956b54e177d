/*
 * db/sqlserver/dbinstance_io.h
 *    The connection context of the database layer: instance open and close, the administrator
 *    connection, the database and login users, the admin schema and the rules for comparing and
 *    upper-casing object names.
 *
 * INTERFACE ROUTINES
 *    DB_instance_open, DB_instance_open_default_password, DB_instance_open_as_dba,
 *    DB_instance_close
 *    db_connect, db_disconnect        - the libpq connection of a context
 *    DB_initialize_new_thread         - readies a thread to use a context (nothing on Linux)
 *    DB_instance_cancel_statements    - cancels what the process's sessions run, from any thread
 *    DB_instance_check_password, DB_instance_check_dba_password, DB_instance_lock
 *    DB_instance_user_is_zyl_admin, DB_instance_get_real_user, DB_instance_get_current_user,
 *    DB_instance_get_admin_user, DB_instance_get_admin_database, db_ctx_set_real_user,
 *    db_check_owner_is_user, db_find_admin_schema, db_is_admin_schema_name
 *    DB_dbms_is_case_sensitive, db_is_case_sensitive, db_name_compare, db_name_ncompare,
 *    db_upper_name, db_prepare_lookup, db_str_to_wide
 *
 * NOTES
 *    A DB_CONTEXT is made by one of the open calls and lives until DB_instance_close; it stays
 *    allocated after a failed open so that the caller can read its error. One thread uses a
 *    context at a time; nothing in it is locked.
 *
 *    Connection settings follow libpq's conventions (PGHOST, PGPORT, PGDATABASE, a service
 *    file); the data-source text of the callbacks may add libpq keywords in conninfo form
 *    ("host=db port=5433") or name a host. Only the keywords that choose a server are accepted
 *    from it (the text comes from the client's database argument): a login never takes a user or
 *    password from anywhere but the call. A named login sends exactly the call's password (libpq's
 *    PGPASSWORD and password file are not consulted); an empty user, or one that holds a
 *    backslash, is an integrated login: the operating-system user of this process, with libpq's
 *    defaults for its credentials (peer authentication on a Unix socket). The application name
 *    is "ZYL:<pid>".
 *
 *    The administrator's password is not kept: DB_instance_check_dba_password logs in once more
 *    with the password it is given. Passwords are compared by PostgreSQL, so case matters.
 *
 *    Names: PostgreSQL counts as a server with a case-insensitive sort order; object names are
 *    compared without case and upper-cased (ASCII letters) by db_upper_name.
 *
 *    Admin schema: the schema that holds the instance's system tables and procedures. When the
 *    callbacks name one (admin_schema_name, a checked identifier, else the open fails with -51),
 *    it is the instance's, so that one database can hold several instances; otherwise it is the
 *    schema of the layers table (db_find_admin_schema), "zyl" when there is none yet.
 *
 *    Administrator: a name is the instance's administrator when it is the admin schema's name
 *    or "ZYL" (the owner the system writes into its own rows: the "DEFAULT" version, the base
 *    state) or the login that owns the admin schema (the account that made the instance). The
 *    procedures apply the same rule, so a worker's check and the database's agree.
 */
#ifndef DB_SQLSERVER_DBINSTANCE_IO_H
#define DB_SQLSERVER_DBINSTANCE_IO_H

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "db/interface/dbinstance_io.h"
#include "db/sqlserver/dblayer_cache.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/common/dbname.h"
#include "db/common/dbpq.h"
#include "zyl_records.h"
#include "zyl_export.h"

typedef struct LAYER LAYER;
struct DB_SESSION;
struct LAYER_SCAN;
struct DB_RASCOL_SCAN;
class DbCursor;

#define DB_NAME_BUFFER 64 /* PostgreSQL names: at most 63 bytes */

/* The connection context: one per database connection. */
/* One database of the connection's role cache (dbtable_priv): the current user's roles there. */
struct DbRoleCacheEntry {
    char database[32];
    std::vector<std::array<char, 32>> names; /* role names, cut to 31 characters */
    std::vector<const char*> pointers;       /* one to each name (handed out) */
    int32_t mask;                            /* OR of the roles' privilege masks */
};

struct DB_CONTEXT {
    char database_user[DB_NAME_BUFFER];  /* current_user, upper-cased; empty until read */
    char login_user[DB_NAME_BUFFER];     /* the login name, or the OS user of an integrated one */
    char admin_schema[DB_NAME_BUFFER];   /* schema of the layers table; "zyl" when there is none */
    char admin_owner[DB_NAME_BUFFER];    /* login owning the admin schema; empty until read */
    int32_t administrator;               /* 1: opened by DB_instance_open_as_dba */
    int32_t integrated_login;            /* 1: the OS user logged in without a password */
    DB_INSTANCE_CALLBACKS callbacks;
    VX_ERROR error;

    /* flags that the layer and privilege look-ups of other modules keep here */
    int32_t layers_fetch_ready;
    int32_t coordref_ready;
    int32_t access_stmt_ready;
    LAYER_CACHE layer_cache;             /* the layer cache (dblayer_cache.h); empty until built */

    /* transactions */
    int32_t autocommit_counter;          /* operations counted since the last automatic commit */
    int32_t user_transaction;            /* 1 while a user transaction is open */
    int32_t transaction_active;          /* 1 while the main session has a transaction */
    int32_t commits_held;                /* 1 while DB_trans_hold_commits holds the commits */
    int32_t have_local_transaction;      /* the main session's transaction control is ready */

    /* sessions */
    std::unique_ptr<DbPqSession> main;   /* the connection; null when it failed or is closed */
    std::unique_ptr<DbPqSession> shared; /* autocommit session for work committed on its own */
    DB_SESSION* pool;                    /* pooled sessions, newest first */
    int32_t pooled_session_count;
    int32_t default_cursor_count;        /* cursors of kinds 1, 5 and 6 open */
    int32_t pooled_cursor_limit;
    int32_t lock_timeout_ms;             /* of pooled and shared sessions */
    DbConnectParams params;              /* settings of every session, without the password */
    std::string client_encoding;         /* client_encoding of every session; empty: server's */

    char current_database[DB_NAME_BUFFER]; /* current_database() of the connection */
    int32_t case_sensitive;              /* 0 not asked, 1 case sensitive, 2 not */

    /* code-page conversion buffers: slot n is entry n - 1 (malloc'd, kept until close) */
    int32_t conversion_slots;
    int32_t* conversion_sizes;
    char** conversion_buffers;

    /* cursors open on the context's sessions; closing the context detaches them */
    std::unordered_set<DbCursor*> cursors;

    /* statements kept prepared from their first use until the context closes (db_disconnect
     * frees them): the shared state's layer-lock insert, update and delete and
     * process-information update, and the registry scan */
    DbCursor* kept_layer_lock_insert;
    DbCursor* kept_layer_lock_update;
    DbCursor* kept_layer_lock_delete;
    DbCursor* kept_pinfo_update;
    DbCursor* kept_mvmodified_insert;    /* the modified-tables mark (dbmvtable_io) */
    DbCursor* registry_scan;
    int32_t registry_scan_open;          /* 1 while the registry scan has rows to deliver */
    DbCursor* rasterband_scan;           /* the band scan (dbrasterband_io) */
    /* the database and owner of the raster column whose tables were named last (dbname):
     * kept until the main session's transaction ends or a raster column definition is
     * written, so that one look-up names every table of a read (raster_names_id 0: none) */
    int32_t raster_names_id;
    char raster_names_database[DB_NAME_BUFFER];
    char raster_names_owner[DB_NAME_BUFFER];
    int32_t rasterband_scan_open;        /* 1 while the band scan has rows to deliver */
    int32_t states_scanned;              /* states the current state scan has returned */
    struct DB_STATE_SCAN* state_scan;    /* the state scan record (dbversions_io), or none */
    struct DB_VERSION_SCAN* version_scan; /* the version scan record (dbversions_io), or none */
    LOGFILE state_list_logfile;          /* the logfile of the long state list (dbversions_io) */
    int32_t state_list_logfile_exists;   /* 1 while that logfile exists */
    LAYER_SCAN* layer_scan;              /* the open layer scan (dbget_layer.h), or none */
    DB_RASCOL_SCAN* rastercolumn_scan;   /* the open raster column scan, or none */
    struct DB_METADATA_SCAN* metadata_scan; /* the open metadata scan (dbmetadata_io), or none */

    /* logfile handling (dblog_io.h, dblogopen_io.h) */
    int32_t log_started;                 /* 1 between DB_log_init and DB_log_end */
    int32_t log_session_tag;             /* tag of this connection's temporary logfiles */
    int32_t log_name_counter;            /* temporary names made */
    int32_t log_open_counter;            /* logfiles opened: the last descriptor */
    int32_t log_batches_written;         /* batches of buffered ids written out */
    struct DB_LOG_ENTRY* log_open;       /* open logfiles, newest first */

    /* the role cache: one entry per database asked for, kept until the context closes */
    std::vector<DbRoleCacheEntry> role_cache;

    DbNameMemo parsed_names; /* dbname's parsers; see DbNameMemo */
    /* the descriptions of the sessions' kept statements, by their PGresult */
    std::unordered_map<const PGresult*, DbKeptDescription> kept_descriptions;
};

/* Accessors of the flags above and of the server callbacks (used by other modules). */
void db_ctx_set_layers_fetch_ready(DB_CONTEXT* ctx, int32_t flag);
int32_t db_ctx_get_layers_fetch_ready(DB_CONTEXT* ctx);
void db_ctx_set_coordref_ready(DB_CONTEXT* ctx, int32_t flag);
int32_t db_ctx_get_coordref_ready(DB_CONTEXT* ctx);
void db_ctx_set_access_stmt_ready(DB_CONTEXT* ctx, int32_t flag);
int32_t db_ctx_get_access_stmt_ready(DB_CONTEXT* ctx);
/* The registration-by-name callback; -220 when the context has no server connection. */
int32_t db_ctx_lookup_registration(DB_CONTEXT* ctx, const char* table, REGISTRATION* out);
/* The feature-id-range callback's answer; -1 when there is no such callback. */
int32_t db_ctx_get_fid_range(DB_CONTEXT* ctx, int32_t layer_id, int32_t count);
/* The connection's current database (empty when not connected). */
const char* db_ctx_get_current_database(const DB_CONTEXT* ctx);

void db_set_autolock_callback(DB_AUTOLOCK_CALLBACK callback);
DB_AUTOLOCK_CALLBACK db_get_autolock_callback();

/* libpq connection of a context (steps of DB_instance_open). native 0 on success. */
DB_DBMS_ERROR db_connect(const char* server_text, const char* database, const char* user,
                         const char* password, DbPasswordSource source, DB_CONTEXT* ctx);
void db_disconnect(DB_CONTEXT* ctx);

/* Opens one more session of the context's connection (pooled or shared), with the main
 * session's credentials. 0 or the mapped code, recorded in rec. */
int db_open_session(DB_CONTEXT* ctx, DbPqSession* s, DbSessionRole role, DB_DBMS_ERROR* rec);

void db_ctx_set_real_user(DB_CONTEXT* ctx, const char* name);
int db_check_owner_is_user(DB_CONTEXT* ctx, const char* owner, char* user);
int db_find_admin_schema(DB_CONTEXT* ctx, char* schema);
/* True when name is the admin schema's or "ZYL", ignoring case: the owner of system tables and
 * of the system's own rows. */
bool db_is_admin_schema_name(const DB_CONTEXT* ctx, const char* name);
int db_is_case_sensitive(DB_CONTEXT* ctx, int32_t* flag);
int db_name_compare(DB_CONTEXT* ctx, const char* a, const char* b);
int db_name_ncompare(DB_CONTEXT* ctx, const char* a, const char* b, size_t n);
void db_upper_name(DB_CONTEXT* ctx, char* name, size_t length);
void db_prepare_lookup(DB_CONTEXT* ctx);
/* Statement text for the cursor: a malloc'd copy of text, converted to the database code page
 * when convert is set and a conversion is configured (PostgreSQL takes statements as narrow text
 * in the session's client encoding). 0 or -12; the caller frees *out with free. */
int db_str_to_wide(DB_CONTEXT* ctx, const char* text, char** out, int convert);

#endif /* DB_SQLSERVER_DBINSTANCE_IO_H */
