/*
 * include/vx_instance.h
 *    Instance administration without a connection: the listener's status, configuration,
 *    users, statistics, lock lists and variables, its control, and the start of a listener.
 *
 * INTERFACE ROUTINES
 *    VX_instance_status, VX_instance_configuration, VX_instance_get_users,
 *    VX_instance_get_statistics, VX_instance_get_locks, VX_instance_get_state_locks,
 *    VX_instance_get_table_locks, VX_instance_get_version_locks, VX_instance_get_variables,
 *    VX_instance_control, VX_instance_start and the free function of each list
 *
 * NOTES
 *    Each call opens its own socket to the listener and closes it before it returns. The
 *    administrator password of VX_instance_control travels scrambled.
 */
#ifndef VX_INSTANCE_H
#define VX_INSTANCE_H

#include <stdint.h>

#include "zyl_export.h"
#include "zyl_records.h" /* VX_RELEASE */

/* ---- Listener records -----------------------------------------------------------------------
 * The instance administration values that a listener sends (their client functions use the
 * records); fields named by their traces, the ones without a trace name by what a direct-connect
 * client fills them from. Texts hold at most their field size - 1 characters. */

#define VX_INSTANCE_ACCEPTING 1
#define VX_INSTANCE_BLOCKING  2

typedef struct VX_INSTANCE_CONFIG {
    int32_t max_connections;
    int32_t max_locks;
    int32_t max_state_locks;  /* not in the oldest layout */
    int32_t max_table_locks;  /* not in the oldest layout */
    int32_t max_object_locks; /* not in the oldest layout */
    int32_t child_timeout;
    int32_t min_net_block_size;
    int32_t max_net_block_size;
    int32_t min_net_obj_count;
    int32_t max_mem_dissolve;
    int32_t max_blob_size;
    int32_t max_mem_blob;
    int32_t auto_commit_freq;
    int32_t max_init_feats;
    int32_t max_distinct;
    int32_t max_streams;
    int32_t stream_pool_size; /* not in the oldest layout */
    int32_t max_layers;
    int32_t max_registrations;  /* not in the oldest layout */
    int32_t max_raster_columns; /* not in the oldest layout */
    int32_t shape_point_buf_size;
    int32_t attribute_buf_size;
    int32_t blob_buf_size;
    int32_t raster_buf_size; /* not in the oldest layout */
    int32_t max_array_size;
    int32_t max_array_bytes;
    int32_t max_time_diff;
    char home_path[513];
    char log_path[513];
    char tmp_path[513];
    int32_t dbms_id;
    int32_t dbms_extra; /* carried unread; travels after client_count */
    int32_t client_count;
    int32_t state_caching;       /* not in the oldest layout */
    int32_t state_caching_extra; /* carried unread; not in the oldest layout */
    int32_t read_only;           /* current layout only */
} VX_INSTANCE_CONFIG;

typedef struct VX_INSTANCE_STATUS {
    VX_RELEASE release; /* the server's release */
    int32_t connections;
    int32_t system_mode; /* VX_INSTANCE_ACCEPTING or VX_INSTANCE_BLOCKING */
} VX_INSTANCE_STATUS;

typedef struct VX_INSTANCE_USER {
    int32_t svrpid;
    int32_t cstime;
    int32_t xdr_needed;
    char sysname[33];
    char nodename[33];
    char username[33];
} VX_INSTANCE_USER;

typedef struct VX_INSTANCE_STATS {
    int32_t pid;
    int32_t rcount;
    int32_t wcount;
    int32_t opcount;
    int32_t numlocks;
    int32_t fb_partial;
    int32_t fb_count;
    int32_t fb_fcount; /* carried unread */
    int32_t fb_kbytes;
} VX_INSTANCE_STATS;

typedef struct VX_INSTANCE_LOCK {
    int32_t pid;
    int16_t layer_id;
    int32_t lock_type;
} VX_INSTANCE_LOCK;

typedef struct VX_INSTANCE_STATE_LOCK {
    int32_t pid;
    int32_t state_id;
    int16_t lock_type;
} VX_INSTANCE_STATE_LOCK;

typedef struct VX_INSTANCE_TABLE_LOCK {
    int32_t pid;
    int32_t registration_id;
    int16_t lock_type;
} VX_INSTANCE_TABLE_LOCK;

typedef struct VX_INSTANCE_VERSION_LOCK {
    int32_t pid;
    int32_t version_id;
    int16_t lock_type;
} VX_INSTANCE_VERSION_LOCK;

/* Options of VX_instance_control. */
#define VX_INSTANCE_RESUME         1 /* accept connections again (listener command 602) */
#define VX_INSTANCE_SHUTDOWN       2 /* stop the listener and its servers (600) */
#define VX_INSTANCE_PAUSE          3 /* refuse new connections (601) */
#define VX_INSTANCE_STOP_SERVER    4 /* stop one server process (603) */
#define VX_INSTANCE_STOP_SERVERS   5 /* stop every server process (604) */
#define VX_INSTANCE_REMOTE_START   6 /* start the listener of the server host */

ZYL_BEGIN_DECLS

/* The listener's status (release, connections, VX_INSTANCE_ACCEPTING or VX_INSTANCE_BLOCKING) into
   *status. server is the host, instance its service ("port:N", a port, or a name; NULL or empty:
   ZYLINSTANCE, else the default). A "zyl:sqlserver:" instance answers from this installation's
   database library (ZYLHOME) without a listener. -101 no listener answers, -102 no such service,
   -10, -65. */
ZYL81_API int32_t VX_instance_status(const char* server, const char* instance,
                                     VX_INSTANCE_STATUS* status);
/* The listener's configuration (its zylport.defs values, paths, DBMS kind) into *config; for a
   "zyl:sqlserver:" instance, this installation's etc/zylport.defs. Codes as VX_instance_status;
   -88 a listener that sends no configuration. */
ZYL81_API int32_t VX_instance_configuration(const char* server, const char* instance,
                                            VX_INSTANCE_CONFIG* config);
/* The connections the listener serves into *users and *count, a new array freed with
   VX_instance_free_users. Codes as VX_instance_status; -88 a listener that does not serve the
   list. */
ZYL81_API int32_t VX_instance_get_users(const char* server, const char* instance,
                                        VX_INSTANCE_USER** users, int32_t* count);
/* Each server's statistics into *stats and *count, freed with VX_instance_free_statistics. Codes
   as VX_instance_get_users, or the listener's own negative code. */
ZYL81_API int32_t VX_instance_get_statistics(const char* server, const char* instance,
                                             VX_INSTANCE_STATS** stats, int32_t* count);
/* The layer locks held in the instance into *locks and *count, freed with VX_instance_free_locks.
   Codes as VX_instance_get_statistics. */
ZYL81_API int32_t VX_instance_get_locks(const char* server, const char* instance,
                                        VX_INSTANCE_LOCK** locks, int32_t* count);
/* The state locks held in the instance into *locks and *count, freed with
   VX_instance_free_state_locks. Codes as VX_instance_get_statistics. */
ZYL81_API int32_t VX_instance_get_state_locks(const char* server, const char* instance,
                                              VX_INSTANCE_STATE_LOCK** locks, int32_t* count);
/* The table locks held in the instance into *locks and *count, freed with
   VX_instance_free_table_locks. Codes as VX_instance_get_statistics. */
ZYL81_API int32_t VX_instance_get_table_locks(const char* server, const char* instance,
                                              VX_INSTANCE_TABLE_LOCK** locks, int32_t* count);
/* The version locks held in the instance into *locks and *count (this listener keeps none: an
   empty list), freed with VX_instance_free_version_locks. */
ZYL81_API int32_t VX_instance_get_version_locks(const char* server, const char* instance,
                                                VX_INSTANCE_VERSION_LOCK** locks,
                                                int32_t* count);
/* One block: the count rounded up to an even number of record pointers, then as many records;
   pointer i addresses record i. Freed with VX_objectlock_free_list. */
ZYL81_API int32_t VX_instance_get_objectlocks(const char* server, const char* instance,
                                              VX_OBJECTLOCKINFO*** locks, int32_t* count);
/* The listener's environment as "NAME=VALUE" texts (passwords and other secrets left out) into
   *variables and *count, a NULL-ended list freed with VX_instance_free_variables. Codes as
   VX_instance_get_users. */
ZYL81_API int32_t VX_instance_get_variables(const char* server, const char* instance,
                                            char*** variables, int32_t* count);
/* Sends the listener a control option with the instance administrator's password:
   VX_INSTANCE_RESUME, _SHUTDOWN, _PAUSE, _STOP_SERVER (of process server_pid), _STOP_SERVERS, or
   VX_INSTANCE_REMOTE_START (starts the server host's listener). The listener's result: -93 a wrong
   password. -66 another option, or _STOP_SERVER with server_pid 0 or -1; -65 NULL server or
   password. */
ZYL81_API int32_t VX_instance_control(const char* server, const char* instance,
                                      const char* password, int32_t option, int32_t server_pid);
/* Starts the listener zylport of the instance whose home directory is home on this machine,
   handing it the administrator's password. -65 NULL password. */
ZYL81_API int32_t VX_instance_start(const char* home, const char* password);

/* Frees a list of VX_instance_get_users; NULL does nothing. */
ZYL81_API void VX_instance_free_users(VX_INSTANCE_USER* users, int32_t count);
/* Frees a list of VX_instance_get_statistics; NULL does nothing. */
ZYL81_API void VX_instance_free_statistics(VX_INSTANCE_STATS* stats, int32_t count);
/* Frees a list of VX_instance_get_locks; NULL does nothing. */
ZYL81_API void VX_instance_free_locks(VX_INSTANCE_LOCK* locks, int32_t count);
/* Frees a list of VX_instance_get_state_locks; NULL does nothing. */
ZYL81_API void VX_instance_free_state_locks(VX_INSTANCE_STATE_LOCK* locks, int32_t count);
/* Frees a list of VX_instance_get_table_locks; NULL does nothing. */
ZYL81_API void VX_instance_free_table_locks(VX_INSTANCE_TABLE_LOCK* locks, int32_t count);
/* Frees a list of VX_instance_get_version_locks; NULL does nothing. */
ZYL81_API void VX_instance_free_version_locks(VX_INSTANCE_VERSION_LOCK* locks, int32_t count);
/* Frees a list of VX_instance_get_variables; NULL does nothing. */
ZYL81_API void VX_instance_free_variables(char** variables, int32_t count);
/* Nothing for a count of 0 or less or a null list. */
ZYL81_API void VX_objectlock_free_list(int32_t count, VX_OBJECTLOCKINFO** locks);

/* Widths of the parts VXS_parse_url_string hands out (terminator included). */
#define VXS_URL_PART_SIZE 32
#define VXS_URL_DATABASE_SIZE 516
/* An instance text in the administrative form: a text without "zyl:" is the instance; a
   "zyl:" string gives its DBMS word and direct flag (oracle and sqlserver, whose database
   comes in double quotes; the other DBMS words name a server here), or its server, instance
   and database, and its items (a new list freed with VXS_free_url_items), put into the
   environment when put_into_environment is set. Null outputs are skipped. 0; -66 an empty
   text or word, a part too long for its output, more than 10 items, an item naming ZYLHOME,
   PATH or LD_*; -269 a rest too long; -13. */
ZYL81_API int32_t VXS_parse_url_string(const char* text, char* dbms, char* server,
                                       char* instance, char* database, int32_t* item_count,
                                       char*** items, int32_t* direct,
                                       int32_t put_into_environment);
ZYL81_API void VXS_free_url_items(int32_t count, char** items);

ZYL_END_DECLS

#endif /* VX_INSTANCE_H */
