/*
 * db/interface/shared.h
 *    From shared.h, what the server and the tools call and the records and constants they pass or
 *    read. The module: The shared server state as one server sees it: the handle every SM_ call
 *    takes, its process information, the four lock kinds with the connection's own list of state
 *    locks, the instance mutex, feature-id blocks, row-id ranges, raster ids, the registration
 *    cache and the three change stamps; and the creation of the state by the listener.
 */
#ifndef DB_INTERFACE_SHARED_H
#define DB_INTERFACE_SHARED_H

#include <cstdint>
#include <cstdio>

#include "common/bitmap.h"
#include "db/interface/dbs_lock.h"
#include "db/interface/dbs_pinfo.h"
#include "platform/named_mutex.h"
#include "zyl_export.h"
#include "zyl_records.h"

typedef struct SM_SERVER SM_SERVER;

struct DB_CONTEXT;
typedef struct CODEPAGE_HANDLE CODEPAGE_HANDLE;

/* Callbacks. */
typedef int32_t (*SM_LAYER_LOCK_CALLBACK)(void* data, SM_LAYER_LOCK* lock);
typedef int32_t (*SM_TABLE_LOCK_CALLBACK)(void* data, SM_TABLE_LOCK* lock);
typedef int32_t (*SM_OBJECT_LOCK_CALLBACK)(void* data, SM_OBJECT_LOCK* lock);
typedef int32_t (*SM_LAYER_LOCK_VISIT)(SM_LAYER_LOCK* lock);
typedef int32_t (*SM_STATE_LOCK_VISIT)(SM_STATE_LOCK* lock);
typedef int32_t (*SM_TABLE_LOCK_VISIT)(SM_TABLE_LOCK* lock);
typedef int32_t (*SM_OBJECT_LOCK_VISIT)(SM_OBJECT_LOCK* lock);
/* The highest feature id in use of a layer, or a negative code. */
typedef int32_t (*SM_MAX_FID_CALLBACK)(void* data, int32_t layer_id);
/* The highest raster (band) id in use of a raster column, or a negative code. */
typedef int32_t (*SM_MAX_RASTER_ID_CALLBACK)(void* data, const VX_RASCOLINFO* column);
/* Called with a copy of the registration and its next row id; non-zero stops. */
typedef int32_t (*SM_REGISTRATION_CALLBACK)(void* data, REGISTRATION* copy, uint32_t* next_rowid);

/* How the list's rows reach the database (the SM_ calls use the DBS_ state-lock calls). */
typedef struct SM_STATE_LOCK_WRITER {
    void* data;
    int (*add)(void* data, int32_t zyl_id, int32_t state_id, int32_t lock_type);
    int (*remove)(void* data, int32_t zyl_id, int32_t state_id, int32_t autolock);
} SM_STATE_LOCK_WRITER;

ZYL_BEGIN_DECLS
/* tmp_dir, limits and text are not read on this back end (the listener passes its directory,
 * its eight configured limits in the order CONNECTIONS, LOCKS, STATELOCKS, MAXTABLELOCKS,
 * LAYERS, REGISTRATIONS, RASTERCOLUMNS, OBJECTLOCKS, and a text). 0 with the handle; -12,
 * -109 when the mutex cannot be created, or the code of the failing database step. */
ZYLSQLSRVR81_API int SM_master_create(DB_CONTEXT* ctx, const char* service, const char* tmp_dir,
                                      int32_t connections, int32_t locks, int32_t state_locks,
                                      int32_t table_locks, int32_t layers,
                                      int32_t registrations, int32_t raster_columns,
                                      int32_t object_locks, const char* text, SM_SERVER** out);
ZYLSQLSRVR81_API void SM_master_destroy(SM_SERVER* server);
/* tmp_dir and codepage are not read. An id whose liveness key another session of the database
 * holds is passed over for the next. 0 with the handle; -12, the connection-id generator's
 * failure, -49 when 64 ids in a row are held so, -109 when the instance mutex cannot be opened;
 * *out NULL on failure. */
ZYLSQLSRVR81_API int SM_server_open(DB_CONTEXT* ctx, const char* service, const char* tmp_dir,
                                    int32_t direct_connect, CODEPAGE_HANDLE* codepage,
                                    SM_SERVER** out);
ZYLSQLSRVR81_API void SM_server_close(SM_SERVER* server);

/* The upgrade of the whole instance (instance non-zero) or of the user's tables. */
ZYLSQLSRVR81_API int SM_convert(DB_CONTEXT* ctx, int32_t instance);
ZYLSQLSRVR81_API int32_t SM_shared_info(SM_SERVER* server, int32_t item);

ZYLSQLSRVR81_API int SM_pinfo_add(SM_SERVER* server, int32_t zyl_id);
ZYLSQLSRVR81_API SM_PINFO* SM_pinfo_find(SM_SERVER* server, int32_t zyl_id);
ZYLSQLSRVR81_API SM_PINFO* SM_pinfo_find_by_server(SM_SERVER* server, int32_t process_id);
ZYLSQLSRVR81_API int SM_pinfo_scan(SM_SERVER* server, int32_t operation, SM_PINFO* out);
ZYLSQLSRVR81_API int SM_pinfo_update(SM_SERVER* server, SM_PINFO* pinfo);
ZYLSQLSRVR81_API int SM_pinfo_delete(SM_SERVER* server, int32_t zyl_id);

ZYLSQLSRVR81_API int SM_lock_add(SM_SERVER* server, int32_t layer_id, int32_t lock_type,
                                 ENVELOPE area);
ZYLSQLSRVR81_API int SM_autolock_add(SM_SERVER* server, int32_t layer_id, ENVELOPE area);
ZYLSQLSRVR81_API int SM_lock_modify(SM_SERVER* server, int32_t layer_id, int32_t lock_type,
                                    ENVELOPE area);
ZYLSQLSRVR81_API int SM_lock_delete(SM_SERVER* server, int32_t layer_id);
ZYLSQLSRVR81_API int SM_autolock_delete(SM_SERVER* server, int32_t layer_id);
ZYLSQLSRVR81_API int SM_locks_delete_user(SM_SERVER* server, int32_t zyl_id);
ZYLSQLSRVR81_API int SM_locks_find_on_layer(SM_SERVER* server, int32_t layer_id, int32_t unused,
                                            SM_LAYER_LOCK_CALLBACK callback, void* data);
ZYLSQLSRVR81_API int SM_locks_display_used(SM_SERVER* server, SM_LAYER_LOCK_VISIT callback);
ZYLSQLSRVR81_API void SM_lock_display(const SM_LAYER_LOCK* lock, FILE* file, int32_t index,
                                      int32_t show_area);

ZYLSQLSRVR81_API int SM_state_lock_add(SM_SERVER* server, int32_t state_id, int32_t lock_type);
ZYLSQLSRVR81_API int SM_state_lock_delete(SM_SERVER* server, int32_t state_id,
                                          int32_t autolock);
ZYLSQLSRVR81_API void SM_state_locks_delete_user(SM_SERVER* server, int32_t zyl_id);
ZYLSQLSRVR81_API int SM_state_locks_display_used(SM_SERVER* server,
                                                 SM_STATE_LOCK_VISIT callback);
ZYLSQLSRVR81_API void SM_state_lock_display(const SM_STATE_LOCK* lock, FILE* file,
                                            int32_t index, int32_t unused);

ZYLSQLSRVR81_API int SM_table_lock_add(SM_SERVER* server, int32_t registration_id,
                                       int32_t lock_type);
ZYLSQLSRVR81_API int SM_table_lock_delete(SM_SERVER* server, int32_t registration_id);
ZYLSQLSRVR81_API int SM_table_locks_delete_user(SM_SERVER* server, int32_t zyl_id);
ZYLSQLSRVR81_API int SM_locks_find_on_table(SM_SERVER* server, int32_t registration_id,
                                            int32_t unused, SM_TABLE_LOCK_CALLBACK callback,
                                            void* data);
ZYLSQLSRVR81_API int SM_table_locks_display_used(SM_SERVER* server,
                                                 SM_TABLE_LOCK_VISIT callback);
ZYLSQLSRVR81_API void SM_table_lock_display(const SM_TABLE_LOCK* lock, FILE* file,
                                            int32_t index, int32_t unused);

ZYLSQLSRVR81_API int SM_object_lock_add(SM_SERVER* server, const SM_OBJECT_LOCK* lock,
                                        int32_t lock_type);
ZYLSQLSRVR81_API int SM_object_lock_delete(SM_SERVER* server, const SM_OBJECT_LOCK* lock,
                                           int32_t autolock);
ZYLSQLSRVR81_API int SM_object_locks_delete_user(SM_SERVER* server, int32_t zyl_id);
/* The last callback result, or the scan's failure (never the end of the scan). */
ZYLSQLSRVR81_API int SM_object_locks_find_by_example(SM_SERVER* server,
                                                     const SM_OBJECT_LOCK* example,
                                                     int32_t unused,
                                                     SM_OBJECT_LOCK_CALLBACK callback,
                                                     void* data);
ZYLSQLSRVR81_API int SM_object_locks_display_used(SM_SERVER* server,
                                                  SM_OBJECT_LOCK_VISIT callback);
ZYLSQLSRVR81_API void SM_object_lock_display(const SM_OBJECT_LOCK* lock, FILE* file,
                                             int32_t index, int32_t unused);

/* 0 when taken; -1 otherwise (always for a direct-connect handle). */
ZYLSQLSRVR81_API int SM_shared_mutex_lock(SM_SERVER* server);
ZYLSQLSRVR81_API int SM_shared_mutex_unlock(SM_SERVER* server);
/* 1 when the handle has the instance mutex, 0 when it has none (a direct-connect handle). */
ZYLSQLSRVR81_API int32_t SM_shared_mutex_exists(const SM_SERVER* server);

ZYLSQLSRVR81_API int SM_next_state_id_set(SM_SERVER* server, int32_t id);
ZYLSQLSRVR81_API int SM_next_metadata_id_set(SM_SERVER* server, int32_t id);
ZYLSQLSRVR81_API int SM_next_locator_id_set(SM_SERVER* server, int32_t id);
ZYLSQLSRVR81_API int SM_next_version_id_set(SM_SERVER* server, int32_t id);
ZYLSQLSRVR81_API int SM_default_state_id_set(SM_SERVER* server, int32_t state_id);
ZYLSQLSRVR81_API int SM_available_layer_ids_set(SM_SERVER* server, int32_t count);
ZYLSQLSRVR81_API int SM_return_layer_id(SM_SERVER* server, int32_t layer_id);
ZYLSQLSRVR81_API int SM_available_rastercolumn_ids_set(SM_SERVER* server, int32_t count);
ZYLSQLSRVR81_API int SM_return_rastercolumn_id(SM_SERVER* server, int32_t rastercolumn_id);
ZYLSQLSRVR81_API int SM_return_registration_id(SM_SERVER* server, int32_t registration_id);
ZYLSQLSRVR81_API int SM_raster_return_id(SM_SERVER* server, const VX_RASCOLINFO* column,
                                         int32_t id);
ZYLSQLSRVR81_API int SM_rasterband_return_id(SM_SERVER* server, const VX_RASCOLINFO* column,
                                             int32_t id);

/* count 1: the next feature id; 0: the next id without taking it; negative: drops the
 * handle's block of the layer (0); above 1: -83. A negative result is a failure. */
ZYLSQLSRVR81_API int32_t SM_layer_get_fid_range(SM_SERVER* server, int32_t layer_id,
                                                int32_t count);
ZYLSQLSRVR81_API int SM_layer_set_fid_start(SM_SERVER* server, int32_t layer_id,
                                            SM_MAX_FID_CALLBACK callback, void* data);
ZYLSQLSRVR81_API int SM_layer_clear_fids(SM_SERVER* server, int32_t layer_id);

ZYLSQLSRVR81_API int SM_raster_get_id(SM_SERVER* server, const VX_RASCOLINFO* column,
                                      SM_MAX_RASTER_ID_CALLBACK callback, void* data,
                                      int32_t* id);
ZYLSQLSRVR81_API int SM_rasterband_get_id(SM_SERVER* server, const VX_RASCOLINFO* column,
                                          SM_MAX_RASTER_ID_CALLBACK callback, void* data,
                                          int32_t* id);
ZYLSQLSRVR81_API int SM_raster_clear_ids(SM_SERVER* server, const VX_RASCOLINFO* column);
ZYLSQLSRVR81_API int SM_rasterband_clear_ids(SM_SERVER* server, const VX_RASCOLINFO* column);

ZYLSQLSRVR81_API int SM_shared_registration_get(SM_SERVER* server, int32_t registration_id,
                                                REGISTRATION* out);
ZYLSQLSRVR81_API int SM_registration_find(SM_SERVER* server, const char* database,
                                          const char* owner, const char* table,
                                          REGISTRATION* out);
ZYLSQLSRVR81_API int SM_shared_registration_set(SM_SERVER* server, int32_t registration_id,
                                                const REGISTRATION* registration);
ZYLSQLSRVR81_API int SM_shared_registration_clear(SM_SERVER* server, int32_t registration_id);
ZYLSQLSRVR81_API int SM_shared_registration_touch(SM_SERVER* server, int32_t unused);
ZYLSQLSRVR81_API int SM_shared_registration_operate(SM_SERVER* server, int32_t registration_id,
                                                    SM_REGISTRATION_CALLBACK callback,
                                                    void* data);
ZYLSQLSRVR81_API int32_t SM_registration_time_last_modified(SM_SERVER* server, int32_t unused);
/* max_rowid_callback and its data are not read on this back end. */
ZYLSQLSRVR81_API int SM_registration_get_rowid_range(SM_SERVER* server, int32_t registration_id,
                                                     uint32_t count, void* max_rowid_callback,
                                                     void* callback_data, uint32_t* first,
                                                     uint32_t* n);
ZYLSQLSRVR81_API int SM_registration_return_rowid_range(SM_SERVER* server,
                                                        int32_t registration_id, uint32_t first,
                                                        uint32_t n);
ZYLSQLSRVR81_API int SM_registration_get_list(SM_SERVER* server, VXS_Bitmap* ids,
                                              REGISTRATION** list, int32_t* count);
ZYLSQLSRVR81_API int SM_registration_get_masked_list(SM_SERVER* server, uint32_t mask,
                                                     int32_t all, REGISTRATION** list,
                                                     int32_t* count);

ZYLSQLSRVR81_API int32_t SM_layer_get_time_last_modified(SM_SERVER* server, int32_t unused);
ZYLSQLSRVR81_API int SM_layer_touch(SM_SERVER* server, int32_t unused);
/* The next SM_layer_get_time_last_modified reads the stamp from the database, even within the
 * second the handle otherwise keeps it. */
ZYLSQLSRVR81_API void SM_layer_stamp_expire(SM_SERVER* server);
/* Always 0. */
ZYLSQLSRVR81_API int SM_states_get_last_modified(SM_SERVER* server, int32_t* stamp);
ZYLSQLSRVR81_API int SM_states_set_last_modified(SM_SERVER* server, int32_t time);
/* The states stamp written by ctx's main session inside its open transaction, so the other
 * servers see it with that transaction's commit and not before (while a compress keeps its
 * writes, it travels with the COMMIT). The server's own copy is left as it is: after the
 * commit, SM_states_stamp_expire makes its next read go to the database. 0; -65; the
 * failure, which fails the transaction. */
ZYLSQLSRVR81_API int SM_states_set_last_modified_in(SM_SERVER* server, DB_CONTEXT* ctx,
                                                    int32_t time);
/* The next SM_states_get_last_modified reads the stamp from the database. */
ZYLSQLSRVR81_API void SM_states_stamp_expire(SM_SERVER* server);
ZYL_END_DECLS

#endif /* DB_INTERFACE_SHARED_H */
