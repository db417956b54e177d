/*
 * db/oracle/dbinit.h
 *    The connection context of the second database library (DB_CONTEXT), the server's
 *    callbacks reached through its copy, and the commit hold of a thread.
 *
 * INTERFACE ROUTINES
 *    DB_CONTEXT                 - the connection record, one per server connection
 *    DB_hold_commits_begin, DB_hold_commits_end, HoldCommits - the scoped hold of the commits
 *                                 the layer's operations make on one context
 *    db_commits_held            - whether the commits of a context are held now
 *    db_commit_mode             - the execution mode of a statement that commits unless held
 *    db_ctx_has_server          - whether the context's callbacks hold a server connection
 *    db_ctx_notify_rollback     - the server's rollback notifier, when there is a server
 *    db_ctx_session             - the connected session of the context, or null
 *    db_ctx_shared_session      - its shared autocommit session, when open
 *    db_instance_role_name      - the instance's users' role
 *    db_instance_prepare_schema - the admin schema, the role and its USAGE
 *    db_instance_create_extension - the extension of the geometry object type in the schema
 *
 * NOTES
 *    A context is made with new (value-initialised: every field below starts cleared) by the
 *    instance open and deleted by the close, after db_disconnect. One thread uses a context at
 *    a time; nothing in it is locked.
 *
 *    The second DBMS's handles are one libpq session here (dbpq): made by db_connect, ended by
 *    db_disconnect. The administrator's password is never kept in the context: the
 *    administrator's check logs in again with the password it is given.
 *
 *    Commits are held in two ways, as the first library holds them: DB_trans_hold_commits
 *    (commits_held, until DB_trans_end_held), and a HoldCommits of the thread (the innermost
 *    context held). While either holds, the commits of mode 1 and of the DDL of mode 2 are
 *    left out, and the holder ends the transaction itself; db_commit is left out under
 *    DB_trans_hold_commits only (DB_trans_end_held decides), so a HoldCommits holder's own
 *    db_commit still commits.
 */
#ifndef DB_ORACLE_DBINIT_H
#define DB_ORACLE_DBINIT_H

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "db/common/dbansi.h"
#include "db/common/dblayer_cache.h"
#include "db/common/dbname.h"
#include "db/common/dbpq.h"
#include "db/common/dbsqlform.h"
#include "db/interface/dbinit.h"
#include "db/interface/dbinstance_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dbsdo_tile.h"
#include "zyl_records.h"

struct DB_LAYER_SCAN;    /* the connection's layer scan (dbget_layer) */
struct DB_LOG_STATE;     /* the connection's open logfile session (a later step) */
struct DB_RASTER_STMTS;  /* the cached raster statements (a later step) */
struct DB_RASTERBAND_SCAN; /* the connection's band scan (dbrasbnd_io) */
struct DB_VERSIONED_SQL; /* the state-list logfile of the lineage texts (dbversions_io_lists) */
struct DB_VERSIONS_SCANS; /* the state, old-lineage and version scans (dbversions_io) */
struct DB_REGISTRY_SCAN;  /* the registration scan (dbregistry_io) */
struct DB_METADATA_SCAN;  /* the metadata scan (dbmetadata_io) */

/* Frees the layer scan of a context (dbget_layer.cpp). */
struct DbLayerScanFree {
    void operator()(DB_LAYER_SCAN* scan) const;
};

/* Frees the scans of a context (dbversions_io_scans.cpp). */
struct DbVersionsScansFree {
    void operator()(DB_VERSIONS_SCANS* scans) const;
};
/* Frees the registration scan of a context (dbregistry_io.cpp). */
struct DbRegistryScanFree {
    void operator()(DB_REGISTRY_SCAN* scan) const;
};
/* Frees the metadata scan of a context (dbmetadata_io.cpp). */
struct DbMetadataScanFree {
    void operator()(DB_METADATA_SCAN* scan) const;
};

#define DB_CTX_NAME_SIZE         64 /* PostgreSQL names: at most 63 bytes */
#define DB_CTX_PRIV_NAME_SIZE    33
#define DB_CTX_PRIV_TABLE_SIZE   160
#define DB_CTX_LAYER_BUFFERS     7
#define DB_CTX_CACHED_STATEMENTS 5
#define DB_CTX_ROW_ID_SIZE       19

/* One statement the connection prepares on first use and keeps until it closes. */
struct DB_CACHED_STATEMENT {
    DB_SDA sda[2];
    int32_t ready; /* 1 once prepared */
};

/* Which statement of cached_statements each is. */
enum : int32_t {
    DB_CACHED_REGISTRATIONS = 0, /* the registration list */
    DB_CACHED_STATE_SCAN = 1,
    DB_CACHED_STATE_LINEAGE = 2,
    DB_CACHED_VERSION_SCAN = 3,
    DB_CACHED_TABLE_MARK = 4, /* registered-table marking */
};

struct DB_CONTEXT {
    char user_name[DB_CTX_NAME_SIZE]; /* the connection's user, upper-cased at open */
    int32_t dba;                      /* 1: opened by DB_instance_open_as_dba */
    DB_INSTANCE_CALLBACKS callbacks;  /* the server's record, copied at open */
    VX_ERROR error;                   /* the extended error record */

    /* the layer reader and privilege look-up */
    int32_t layers_fetch_ready;
    int32_t coordref_ready;
    int32_t access_stmt_ready;
    DB_SDA privilege_sda; /* the cached privilege query */
    int32_t privilege_mask; /* its defined result */
    char privilege_owner[DB_CTX_PRIV_NAME_SIZE];
    char privilege_table[DB_CTX_PRIV_TABLE_SIZE];
    void* layer_buffers[DB_CTX_LAYER_BUFFERS]; /* malloc'd; db_ctx_free_layer_buffers */
    LAYER_CACHE layer_cache;                   /* built at the open when the callbacks ask */
    std::unique_ptr<DB_LAYER_SCAN, DbLayerScanFree> layer_scan; /* the open layer scan */

    /* state of later steps' modules, each owned by its module */
    DB_LOG_STATE* log_state;
    DB_RASTER_STMTS* raster_statements;
    DB_RASTERBAND_SCAN* rasterband_scan;
    DB_CACHED_STATEMENT cached_statements[DB_CTX_CACHED_STATEMENTS];
    int32_t global_privileges;      /* mask of the user's system privileges */
    int32_t global_privileges_read; /* 1 once read */
    DB_VERSIONED_SQL* versioned_sql;
    std::unique_ptr<DB_VERSIONS_SCANS, DbVersionsScansFree> versions_scans; /* made on first use */
    std::unique_ptr<DB_REGISTRY_SCAN, DbRegistryScanFree> registry_scan;    /* made on first use */
    std::unique_ptr<DB_METADATA_SCAN, DbMetadataScanFree> metadata_scan;    /* the open scan */
    int32_t compress_log_active; /* a compress-log row is being written */
    /* the OIDs of <admin>.sdo_geometry and sdo_point_type (dbfeat_sdo_bind), read once per
     * session: sdo_type_oids_serial is the session's serial they were read on, 0 unread */
    uint32_t sdo_type_oids[2] = {};
    uint64_t sdo_type_oids_serial = 0;
    char compress_log_row_id[DB_CTX_ROW_ID_SIZE];

    int32_t release;           /* the release code: 10 */
    char rollback_segment[33]; /* compress mode's segment name (kept, unused) */
    int32_t rollback_segment_set;
    /* the owner of the raster column read last, which names its tables until the main
     * session's transaction ends or a raster column definition changes, so that one look-up
     * names every table of a read (raster_names_id 0: none) */
    int32_t raster_names_id;
    char raster_names_owner[DB_CTX_NAME_SIZE];

    /* the session, instead of the second DBMS's handles */
    std::unique_ptr<DbPqSession> session; /* null until connected and after the close */
    std::unique_ptr<DbPqSession> shared;  /* the autocommit session for work committed on its
                                           * own (db_ctx_open_shared); null until first used */
    DbConnectParams params;               /* every session's settings, without the password */
    std::string client_encoding;          /* client_encoding of every session; empty: the
                                           * server's */
    int32_t session_mode;                 /* always the default: 0 */
    DB_ORACLE_ERROR last_error;           /* the session's last failure (db_ctx_oci_error) */
    int32_t integrated_login;             /* 1: the OS user logged in with libpq's defaults */

    DB_AUTOLOCK_CALLBACK autolock_callback; /* the buffered feature writes' area autolock */

    /* transactions */
    int32_t autocommit_counter;  /* operations since the last automatic commit */
    int32_t user_transaction;    /* 1 while a user transaction is open */
    int32_t autocommit_interval; /* operations per automatic commit; 0 off */
    int32_t commits_held;        /* 1 between DB_trans_hold_commits and _end_held */

    /* what the instance open reads once */
    char login_user[DB_CTX_NAME_SIZE];   /* the login name */
    char admin_schema[DB_CTX_NAME_SIZE]; /* the admin schema, lower case */
    char admin_owner[DB_CTX_NAME_SIZE];  /* the login owning the admin schema; empty unread */
    char current_database[DB_CTX_NAME_SIZE];

    /* the descriptors with a statement on the session: the close detaches them */
    std::unordered_set<DbSdaStatement*> statements;

    /* the shared cursors (db/common/dbansi.h) on the session: the close detaches them */
    std::unordered_set<DbCursor*> cursors;
    DbKeptDescriptions kept_descriptions; /* their kept statements' descriptions */
    DbSdaDescriptionMemo sda_descriptions; /* the descriptors' kept statements' column facts */
    DbNamedForms named_forms;             /* statement texts translated */
    DbNameMemo parsed_names;              /* dbname's parsers; see DbNameMemo */
    /* the checked names of layers' objects (db_layer_names) by layer id, with the record's
     * names and storage kind they were made from: a changed record makes them again */
    struct KeptLayerNames {
        std::string owner, table, column;
        int32_t kind = 0;
        DbLayerNames names;
    };
    std::unordered_map<int32_t, KeptLayerNames> layer_names;
    std::vector<std::string> conversions; /* their strings' code-page slots (from 1) */

    /* SDO_VERIFY of each DBTUNE keyword a geometry-object fetch read (1: verify), current while
     * db_dbtune_generation() is sdo_verify_generation */
    std::unordered_map<std::string, int8_t> sdo_verify;
    uint64_t sdo_verify_generation = 0;

    /* each normalized layer's tiling, SDO_ORDCNT and verification as last read by a search
     * (by layer id): the next search builds its windows from it and reads the rows again in
     * its own round trip, which a change by any connection thus reaches (dbsdo_search.cpp) */
    struct SdoLayout {
        DB_SDO_TILING tiling{};
        int32_t ordcnt = 0;
        int32_t verify = 1;
    };
    std::unordered_map<int32_t, SdoLayout> sdo_layouts;

    /* the per-row feature arrays and fid lists of the last query a stream closed, for the next
     * query of as many rows (dbarray_features.cpp) */
    std::shared_ptr<void> spare_feature_arrays;
};

/* true while commits of ctx are held (DB_trans_hold_commits, or a HoldCommits of the thread). */
bool db_commits_held(const DB_CONTEXT* ctx);
/* The execution mode of a one-off statement that commits unless the commits are held: 1 or
 * 2. */
int32_t db_commit_mode(const DB_CONTEXT* ctx);
/* Whether the callbacks hold a server connection. */
bool db_ctx_has_server(const DB_CONTEXT* ctx);
/* Calls the server's rollback notifier with its connection, when there is a server. */
void db_ctx_notify_rollback(DB_CONTEXT* ctx);
/* The context's connected session, or null. */
DbPqSession* db_ctx_session(DB_CONTEXT* ctx);
/* The context's shared session (db_ctx_open_shared) when it is open, or null. */
DbPqSession* db_ctx_shared_session(DB_CONTEXT* ctx);
/* The role of the instance's users, "<database>_users" in lower case (the first library's
 * name): EXECUTE on the packages and SELECT on the system tables go to it. 0, or -66 when the
 * database's name cannot make a role name. */
int db_instance_role_name(const DB_CONTEXT* ctx, std::string* out);
/* Makes what every part of an installation grants to: the admin schema and the users' role
 * when missing, USAGE on the schema for the role, and the geometry object type's extension
 * (db_instance_create_extension of DB_SDO_EXTENSION). On the caller's transaction; 0 or the
 * failing statement's code. */
int db_instance_prepare_schema(DB_CONTEXT* ctx);

/* The PostgreSQL extension that holds the geometry object type, its box and packed form
 * (db/oracle/pgext/). */
#define DB_SDO_EXTENSION "zylsdo"
/* Its version the library makes in a database that has none (the server may hold the files of
 * others; a database made at 1.1 keeps it, and its packed values are read all the same). */
#define DB_SDO_EXTENSION_VERSION "1.2"
/* The text that says the server lacks extension and how it is installed. */
std::string db_instance_extension_missing_text(const char* extension);
/* Makes extension (a plain lower-case name) in a schema of its name when the database has none
 * (it is made once in a database), then the admin schema's geometry types and functions through
 * its zylsdo_make (kept when there), and gives the users' role USAGE on the types. 0; -66 for a
 * bad name; -163 when the server does not have the files of DB_SDO_EXTENSION_VERSION, with
 * db_instance_extension_missing_text as the connection's error; or the failing statement's
 * code. */
int db_instance_create_extension(DB_CONTEXT* ctx, const char* extension);

#endif /* DB_ORACLE_DBINIT_H */
