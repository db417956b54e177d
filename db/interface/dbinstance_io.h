/*
 * db/interface/dbinstance_io.h
 *    From dbinstance_io.h, what the server and the tools call and the records and constants they
 *    pass or read. The module: The connection context of the database layer: instance open and
 *    close, the administrator connection, the database and login users, the admin schema and the
 *    rules for comparing and upper-casing object names.
 */
#ifndef DB_INTERFACE_DBINSTANCE_IO_H
#define DB_INTERFACE_DBINSTANCE_IO_H

#include <cstdint>

#include "db/interface/dblayer_cache.h"
#include "db/interface/dbmisc_io.h"
#include "zyl_records.h"
#include "zyl_export.h"

struct DB_CONTEXT;

typedef struct CODEPAGE_HANDLE CODEPAGE_HANDLE;
typedef struct REGISTRATION REGISTRATION;
typedef struct SM_PINFO SM_PINFO;

/* The server's record of limits and callbacks, copied into the context by DB_instance_open.
 * Every callback gets server_connection as its first argument. */
typedef struct DB_INSTANCE_CALLBACKS {
    void* server_connection;  /* the server's connection record; null: no server */
    int32_t autocommit;       /* AUTOCOMMIT: operations per automatic commit, 0 off */
    int32_t layers;           /* LAYERS: layers the layer cache is sized for, 0 none */
    int32_t (*layer_time_last_modified)(void* server, int32_t layer_id);
    int32_t (*layer_get_fid_range)(void* server, int32_t layer_id, int32_t count);
    CODEPAGE_HANDLE* codepage;            /* the connection's code-page handle, may be null */
    const char* admin_schema_name;        /* administrator schema of the start values; null or
                                           * empty: the schema of the layers table */
    char server_text[512];                /* data source: libpq conninfo or a host name */
    int32_t state_caching;                /* STATECACHING; cleared in the context's copy */
    int32_t (*pinfo_get_own)(void* server, SM_PINFO** out);
    int32_t (*pinfo_get)(void* server, int32_t connection_id, SM_PINFO** out);
    int32_t (*registration_find_by_name)(void* server, const char* table, REGISTRATION* out);
    int32_t (*registration_find_by_id)(void* server, int32_t id, REGISTRATION* out);
    void (*rollback_notifier)(void* server); /* called after each rollback */
    int32_t reserved;                     /* not read */
} DB_INSTANCE_CALLBACKS;

/* The area-autolock callback of the buffered feature writes: one value for the process. */
typedef int32_t (*DB_AUTOLOCK_CALLBACK)(void* server, int32_t layer_id, double minx, double miny,
                                        double maxx, double maxy, int32_t add);

/* Where a named login's password comes from: the call's text, or libpq's own sources
 * (PGPASSWORD, else the password file PGPASSFILE or ~/.pgpass). */
enum class DbPasswordSource { kGiven, kLibpqDefaults };

ZYL_BEGIN_DECLS
ZYLSQLSRVR81_API int DB_instance_open(const char* database, const char* user,
                                      const char* password,
                                      const DB_INSTANCE_CALLBACKS* callbacks, DB_CONTEXT** out);
/* DB_instance_open for a program's own login (the listener's), with the password from libpq's
   own sources: PGPASSWORD, else the password file (PGPASSFILE, else ~/.pgpass). Never for a
   login on a client's behalf. */
ZYLSQLSRVR81_API int DB_instance_open_default_password(const char* database, const char* user,
                                                       const DB_INSTANCE_CALLBACKS* callbacks,
                                                       DB_CONTEXT** out);
ZYLSQLSRVR81_API int DB_instance_open_as_dba(const char* password,
                                             const DB_INSTANCE_CALLBACKS* callbacks,
                                             DB_CONTEXT** out);
ZYLSQLSRVR81_API int DB_instance_close(DB_CONTEXT* ctx);
ZYLSQLSRVR81_API int DB_initialize_new_thread(void);
/* Asks the database to cancel the statement that each session of this process runs now (a
 * cancel request over a connection of its own: safe from any thread, the contexts untouched).
 * The cancelled call fails as a DBMS error; idle sessions are left alone. Returns the requests
 * sent. */
ZYLSQLSRVR81_API int DB_instance_cancel_statements(void);
ZYLSQLSRVR81_API int DB_instance_check_password(DB_CONTEXT* ctx, const char* password);
ZYLSQLSRVR81_API int DB_instance_check_dba_password(DB_CONTEXT* ctx, const char* password);
ZYLSQLSRVR81_API int DB_instance_lock(DB_CONTEXT* ctx);
ZYLSQLSRVR81_API int DB_instance_user_is_zyl_admin(DB_CONTEXT* ctx, const char* name);
/* name: a buffer of at least 33 bytes */
ZYLSQLSRVR81_API int DB_instance_get_real_user(DB_CONTEXT* ctx, char* name);
ZYLSQLSRVR81_API int DB_instance_get_current_user(DB_CONTEXT* ctx, char* name);
ZYLSQLSRVR81_API int DB_instance_get_admin_user(DB_CONTEXT* ctx, char* name);
ZYLSQLSRVR81_API int DB_instance_get_admin_database(DB_CONTEXT* ctx, char* name);
ZYLSQLSRVR81_API int DB_dbms_is_case_sensitive(DB_CONTEXT* ctx);
ZYL_END_DECLS

#endif /* DB_INTERFACE_DBINSTANCE_IO_H */
