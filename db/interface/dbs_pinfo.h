/*
 * db/interface/dbs_pinfo.h
 *    From dbs_pinfo.h, what the server and the tools call and the records and constants they pass
 *    or read. The module: Process information of the shared server state: one row per server
 *    connection with its counters, and the connection id taken from the CONNECTIONS generator.
 */
#ifndef DB_INTERFACE_DBS_PINFO_H
#define DB_INTERFACE_DBS_PINFO_H

#include <cstdint>

#include "db/interface/dbs_lock.h"

/* One process_information row. */
typedef struct SM_PINFO {
    int32_t zyl_id;
    int32_t server_id;   /* process id of the server */
    int32_t start_time;  /* seconds since 1970 */
    int32_t rcount;
    int32_t wcount;
    int32_t opcount;
    int32_t numlocks;
    int32_t fb_partial;
    int32_t fb_count;
    int32_t fb_fcount;
    int32_t fb_kbytes;
    char owner[36];      /* database user name */
} SM_PINFO;

#endif /* DB_INTERFACE_DBS_PINFO_H */
