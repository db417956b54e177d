/*
 * db/sqlserver/shared.h
 *    The shared server state as one server sees it: the handle every SM_ call takes, its
 *    process information, the four lock kinds with the connection's own list of state locks,
 *    the instance mutex, feature-id blocks, row-id ranges, raster ids, the registration cache
 *    and the three change stamps; and the creation of the state by the listener.
 *
 * INTERFACE ROUTINES
 *    SM_master_create, SM_master_destroy  - the listener's handle: state, purge, instance mutex
 *    SM_server_open, SM_server_close      - a server's handle (connection id, mutex)
 *    SM_local_server_open, SM_convert, SM_shared_info
 *    SM_pinfo_add, SM_pinfo_find, SM_pinfo_find_by_server, SM_pinfo_scan, SM_pinfo_update,
 *    SM_pinfo_delete
 *    SM_lock_add, SM_autolock_add, SM_lock_modify, SM_lock_delete, SM_autolock_delete,
 *    SM_locks_delete_user, SM_locks_find_on_layer, SM_locks_display_used, SM_lock_display
 *    SM_state_lock_add, SM_state_lock_delete, SM_state_locks_delete_user,
 *    SM_state_locks_display_used, SM_state_lock_display
 *    SM_table_lock_add, SM_table_lock_delete, SM_table_locks_delete_user,
 *    SM_locks_find_on_table, SM_table_locks_display_used, SM_table_lock_display
 *    SM_object_lock_add, SM_object_lock_delete, SM_object_locks_delete_user,
 *    SM_object_locks_find_by_example, SM_object_locks_display_used, SM_object_lock_display
 *    SM_shared_mutex_lock, SM_shared_mutex_unlock, SM_shared_mutex_exists
 *    SM_layer_get_fid_range, SM_layer_set_fid_start, SM_layer_clear_fids
 *    SM_raster_get_id, SM_rasterband_get_id, SM_raster_clear_ids, SM_rasterband_clear_ids
 *    SM_shared_registration_get, SM_registration_find, SM_shared_registration_set,
 *    SM_shared_registration_clear, SM_shared_registration_touch,
 *    SM_shared_registration_operate, SM_registration_time_last_modified,
 *    SM_registration_get_rowid_range, SM_registration_return_rowid_range,
 *    SM_registration_get_list, SM_registration_get_masked_list
 *    SM_layer_get_time_last_modified, SM_layer_touch, SM_layer_stamp_expire,
 *    SM_states_get_last_modified,
 *    SM_states_set_last_modified, SM_states_set_last_modified_in, SM_states_stamp_expire
 *    the entry points without work on this back end (SM_next_state_id_set, ...)
 *    db_is_blank_string
 *    (the handle's bookkeeping, sm_procstats_interval ..., is in db/common/shared.h)
 *
 * NOTES
 *    All state is in the database (lock, process-information and tables_modified rows,
 *    generators); the handle only caches: blocks of feature ids, row-id ranges, registrations,
 *    stamps and the state locks this connection asked for. A handle belongs to one connection
 *    and is used by one thread at a time; nothing in it is locked. The registration cache also
 *    remembers names found not registered (entries of registration id 0), so a query of an
 *    unregistered table reads the registry once; like the registrations, they are dropped
 *    when the registry's stamp moves.
 *
 *    Ownership: SM_server_open and SM_master_create allocate the handle; SM_server_close and
 *    SM_master_destroy free it (NULL is ignored). The connection context is borrowed and must
 *    stay open until the handle is closed. Pointers from SM_pinfo_find stay valid until the
 *    handle closes; the scratch record is overwritten by the next look-up of another
 *    connection. The lists of SM_registration_get_list and SM_registration_get_masked_list
 *    belong to the caller: (count + 1) records from VXS_buffer_alloc, freed with
 *    VXS_buffer_free and (count + 1) * sizeof(REGISTRATION).
 *
 *    Liveness: a server's process row counts as alive while the shared session of its
 *    connection holds the session-level advisory lock of its connection id. SM_server_open
 *    takes it before the row can exist (the registering procedure takes it too); closing the
 *    context ends the session and so frees it.
 */
#ifndef DB_SQLSERVER_SHARED_H
#define DB_SQLSERVER_SHARED_H

#include <cstdint>
#include <cstdio>

#include "db/interface/shared.h"
#include "common/bitmap.h"
#include "db/common/shared.h"
#include "db/sqlserver/dbs_lock.h"
#include "db/sqlserver/dbs_pinfo.h"
#include "platform/named_mutex.h"
#include "zyl_export.h"
#include "zyl_records.h"

/* Ids a handle keeps of one layer's feature-id generator (newest block first). */
typedef struct SM_FID_BLOCK {
    int32_t layer_id;
    int32_t next_id;            /* the next feature id to hand out */
    int32_t ids_left;           /* ids from next_id on that belong to the block */
    char database_name[32];     /* of the layer's business table */
    char owner[32];
    int32_t registration_id;    /* of the business table; its kind-1 generator issues the ids */
    struct SM_FID_BLOCK* next;
} SM_FID_BLOCK;

#define SM_MUTEX_NAME_SIZE 256
#define SM_MUTEX_NAME_FORMAT "ZYL_%s_%s_portmgr_shared_mutex"
#define SM_RELEASE_TEXT "8.1.1"

/* The handle (zeroed at allocation). */
typedef struct SM_SERVER {
    DB_CONTEXT* ctx;                      /* borrowed */
    char mutex_name[SM_MUTEX_NAME_SIZE];
    int32_t zyl_id;                       /* connection id */
    int32_t direct_connect;
    SM_PINFO own_pinfo;
    SM_PINFO other_pinfo;                 /* scratch: another connection's record */
    int32_t process_id;
    int32_t last_stats_write;             /* seconds since 1970 */
    int32_t stats_interval;               /* seconds between counter writes; -1 never */
    DBS_SCAN* pinfo_scan;
    SM_STAMP layer_stamp;
    SM_STAMP registry_stamp;
    SM_STAMP states_stamp;
    SM_REGISTRATION_ENTRY* registrations;
    SM_FID_BLOCK* fid_blocks;
    SM_STATE_LOCK_ENTRY* state_locks;
    DBS_SCAN* layer_lock_scan;
    DBS_SCAN* state_lock_scan;
    DBS_SCAN* table_lock_scan;
    DBS_SCAN* object_lock_scan;
    PL_NAMED_MUTEX* mutex;                /* none for a direct-connect handle */
} SM_SERVER;

/* ---- the handle's bookkeeping as plain functions ---- */

/* 1 when text is NULL or holds only blanks, tabs and line breaks (also when empty), else 0. */
int db_is_blank_string(const char* text);

ZYL_BEGIN_DECLS

/* ---- handle ---- */

/* -83: there is no in-process shared state on this back end. */
ZYLSQLSRVR81_API int SM_local_server_open(DB_CONTEXT* ctx, const char* service,
                                          const char* tmp_dir, int32_t direct_connect,
                                          CODEPAGE_HANDLE* codepage, SM_SERVER** out);

ZYL_END_DECLS

#endif /* DB_SQLSERVER_SHARED_H */
