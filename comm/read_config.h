/*
 * comm/read_config.h
 *    The instance configuration file "zylport.defs": limits, buffer sizes, directories and
 *    switches of an instance, read into a SERVER_CONFIG record.
 *
 * INTERFACE ROUTINES
 *    read_configuration        - defaults, then the file, then warnings and corrections
 *    get_home_path             - the home directory from ZYLHOME
 *    get_log_path              - the log directory ("UNUSED")
 *    get_tmp_path              - the temporary directory from ZYLTMP
 *    validate_path             - is a path a directory with read and write access?
 *    validate_read_only_path   - the same checks
 *    VXS_instance_config_from_settings - the administration record of the settings
 *
 * NOTES
 *    File: <home>/etc/zylport.defs, lines of a key and its value; "#" ends a line's content.
 *    Keys, their defaults and how their values are read are in comm/read_config.cpp. Every
 *    message goes to standard error.
 */
#ifndef COMM_READ_CONFIG_H
#define COMM_READ_CONFIG_H

#include <stdint.h>

#include "vx_instance.h"
#include "zyl_export.h"

ZYL_BEGIN_DECLS

#define SERVER_CONFIG_PATH_SIZE 512
#define SERVER_CONFIG_DEFAULT_ARRAY_SIZE 100 /* MAXARRAYSIZE when the file gives none */

typedef struct SERVER_CONFIG {
    int32_t max_connections;       /* CONNECTIONS, 64 */
    int32_t max_layer_locks;       /* LOCKS, 10000 */
    int32_t max_state_locks;       /* STATELOCKS, 10000 */
    int32_t max_table_locks;       /* MAXTABLELOCKS, 10000 */
    int32_t max_object_locks;      /* OBJECTLOCKS, 10000 */
    int32_t max_layers;            /* LAYERS, 500 */
    int32_t max_registrations;     /* REGISTRATIONS, 1000 */
    int32_t max_raster_columns;    /* RASTERCOLUMNS, 500 */
    int32_t child_timeout;         /* TIMEOUT, 10 (seconds) */
    int32_t min_buf_size;          /* MINBUFSIZE, 16384 (bytes) */
    int32_t max_buf_size;          /* MAXBUFSIZE, 32768 */
    int32_t min_buf_objects;       /* MINBUFOBJECTS (alias MAXBUFCOUNT), 200 */
    int32_t max_blob_size;         /* MAXBLOBSIZE, 1000000 */
    int32_t blob_mem;              /* BLOBMEM, 1000000 */
    int32_t autocommit;            /* AUTOCOMMIT, 1000 (rows) */
    int32_t max_initial_features;  /* MAXINITIALFEATS, 10000 */
    int32_t max_distinct;          /* MAXDISTINCT, 512 */
    int32_t max_streams;           /* MAXSTREAMS, 25 */
    int32_t stream_pool_size;      /* STREAMPOOLSIZE, 3 */
    int32_t shape_points_buf_size; /* SHAPEPTSBUFSIZE, 400000 */
    int32_t attribute_buf_size;    /* ATTRBUFSIZE, 50000 */
    int32_t blob_buf_size;         /* BLOBBUFSIZE, 30000 */
    int32_t raster_buf_size;       /* RASTERBUFSIZE, 102400 */
    int32_t max_array_size;        /* MAXARRAYSIZE, SERVER_CONFIG_DEFAULT_ARRAY_SIZE (rows) */
    int32_t max_array_bytes;       /* MAXARRAYBYTES, 550000 */
    int32_t max_time_diff;         /* MAXTIMEDIFF, -1 */
    char home_path[SERVER_CONFIG_PATH_SIZE]; /* the caller's, else ZYLHOME */
    char log_path[SERVER_CONFIG_PATH_SIZE];  /* LOGS: always "UNUSED" */
    char tmp_path[SERVER_CONFIG_PATH_SIZE];  /* TEMP; ZYLTMP, TEMP, TMP, else "/tmp" */
    int32_t state_caching;         /* STATECACHING, 1 */
    int32_t tcp_keepalive;         /* TCPKEEPALIVE, 0 */
    int32_t read_only;             /* READONLY, 0 */
} SERVER_CONFIG;

/* Fills config with the defaults, then from <home>/etc/zylport.defs (home: config->home_path
   when set, else ZYLHOME), then (unless quiet) warns about absent keys, corrects the block
   sizes, and (unless quiet) checks the array buffer sizes. 0; -1 when no home directory is
   known (home_path then empty) or, unless quiet, when MAXARRAYBYTES is not above SHAPEPTSBUFSIZE
   + ATTRBUFSIZE; -65 for a null record. A file that cannot be opened leaves the defaults, with a
   warning, and gives 0. */
ZYLSHARED_API int32_t read_configuration(SERVER_CONFIG* config, int32_t quiet);

/* Copies ZYLHOME into home_path. 0; -1 (home_path empty) when it is unset or does not fit. */
ZYLSHARED_API int32_t get_home_path(SERVER_CONFIG* config);

/* Sets log_path to "UNUSED". 0. */
ZYLSHARED_API int32_t get_log_path(SERVER_CONFIG* config);

/* Sets tmp_path to ZYLTMP; without it (or when it does not fit) warns "WARNING: ZYLTMP: Setting
   temp directory to  /tmp" and uses "/tmp". 0. */
ZYLSHARED_API int32_t get_tmp_path(SERVER_CONFIG* config);

/* Removes a trailing "/" from path (in place; "/" itself stays) and checks that it names a
   directory with read and write access: 0; the system error number when it does not exist (its
   message printed unless quiet); -2 when it is not a directory or the access is missing
   ("%s, NOT A DIRECTORY!\n" or "Insufficient access to %s\n" unless quiet); -65 for null. */
ZYLSHARED_API int32_t validate_path(char* path, int32_t quiet);
ZYLSHARED_API int32_t validate_read_only_path(char* path, int32_t quiet);

/* The administration record of settings: every value of config that VX_INSTANCE_CONFIG carries
   (dbms_id, client_count and max_mem_dissolve are the caller's). */
ZYLSHARED_API void VXS_instance_config_from_settings(const SERVER_CONFIG* config,
                                                    VX_INSTANCE_CONFIG* out);

ZYL_END_DECLS

#endif /* COMM_READ_CONFIG_H */
