/*
 * db/oracle/shared.h
 *    The shared server state as one server of the second library sees it: the handle every SM_
 *    call takes, with the caches, scans and stamps the state's modules keep in it.
 *
 * INTERFACE ROUTINES
 *    SM_SERVER                  - the handle (this library's form)
 *    SM_FID_NODE                - the feature ids a handle holds of one layer (dbs_sequence)
 *    SM_local_server_open       - -83: no process-local shared state on this back end
 *    (shared.cpp: SM_master_create, SM_master_destroy, SM_server_open, SM_server_close,
 *    SM_shared_info and the instance mutex calls, declared by db/interface/shared.h)
 *
 * NOTES
 *    The state lives in the database: the lock, process-information and tables_modified rows of
 *    the admin schema, the id sequences and the row-id fragments. The handle only caches. It is
 *    made zero-filled (new SM_SERVER{}) by SM_master_create (the listener's master handle) and
 *    SM_server_open (a server's handle) and freed by SM_master_destroy and SM_server_close; the
 *    connection context is borrowed and outlives it. One handle belongs to one connection and
 *    is used by one thread at a time; nothing in it is locked.
 *
 *    Liveness: a server's process row counts as alive while the shared session of its
 *    connection (db_ctx_shared_session) holds the advisory lock of its connection id in the
 *    instance's key space; the registration of the row takes it, and the end of the session
 *    frees it.
 */
#ifndef DB_ORACLE_SHARED_H
#define DB_ORACLE_SHARED_H

#include <cstdint>

#include "db/common/shared.h"
#include "db/interface/dbs_lock.h"
#include "db/interface/dbs_pinfo.h"
#include "db/interface/shared.h"
#include "platform/named_mutex.h"
#include "zyl_records.h"

struct DB_CONTEXT;
struct DBS_PINFO_SCAN; /* an open scan of the process rows (dbs_pinfo) */
struct DBS_SCAN;       /* an open scan of one lock table (dbs_lock) */
struct SM_FID_NODE;    /* the feature ids held of one layer (dbs_sequence) */

#define SM_MUTEX_NAME_SIZE 256
#define SM_MUTEX_NAME_FORMAT "ZYL_%s_%s_portmgr_shared_mutex"
#define SM_RELEASE_TEXT "8.1.1"

/* The handle (value-initialised at allocation). The master handle carries ctx, mutex_name,
 * pid, stats_time and mutex; every other field stays cleared. */
typedef struct SM_SERVER {
    DB_CONTEXT* ctx; /* borrowed */
    char mutex_name[SM_MUTEX_NAME_SIZE]; /* empty in a direct-connect server's handle */
    int32_t zyl_id;                      /* connection id; 0 in the master handle */
    int32_t direct_connect;
    SM_PINFO own_pinfo;
    SM_PINFO scratch_pinfo; /* filled by look-ups of other connections */
    int32_t pid;            /* process id at open */
    int32_t stats_time;     /* seconds since 1970 of the last statistics write */
    int32_t stats_interval; /* seconds between statistics writes (ZYLPROCSTATS); -1 never */
    DBS_PINFO_SCAN* pinfo_scan;
    SM_STAMP layers_stamp; /* the stamps start at 1, their reads at 0 */
    SM_STAMP registry_stamp;
    SM_STAMP states_stamp;
    SM_REGISTRATION_ENTRY* registration_cache; /* with the row-id ranges held */
    uint64_t fragments_listener; /* the serial of the shared session that listens for row-id
                                  * fragments given back (0: none) */
    SM_FID_NODE* fid_cache;
    SM_STATE_LOCK_ENTRY* state_lock_list; /* this connection's own state locks */
    DBS_SCAN* layer_lock_scan;
    DBS_SCAN* state_lock_scan;
    DBS_SCAN* table_lock_scan;
    DBS_SCAN* object_lock_scan;
    PL_NAMED_MUTEX* mutex; /* created in the master handle, opened in a server's; none for
                            * direct connect */
} SM_SERVER;

/* Whether ZYLNOFLAGGING is set (to any value): then no change stamp is read or written. It is
 * read once a process, since a query asks several times; sm_no_flagging_reread reads it
 * again, for a caller that changed it. */
bool sm_no_flagging();
void sm_no_flagging_reread();

/* -83: there is no in-process shared state on this back end. Not exported: the interface
 * does not declare it, and the library exports the interface alone. */
int SM_local_server_open(DB_CONTEXT* ctx, const char* service, const char* tmp_dir,
                         int32_t direct_connect, CODEPAGE_HANDLE* codepage, SM_SERVER** out);

#endif /* DB_ORACLE_SHARED_H */
