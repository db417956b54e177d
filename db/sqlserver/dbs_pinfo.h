/*
 * db/sqlserver/dbs_pinfo.h
 *    Process information of the shared server state: one row per server connection with its
 *    counters, and the connection id taken from the CONNECTIONS generator.
 *
 * INTERFACE ROUTINES
 *    DBS_insert_pinfo, DBS_pinfo_update, DBS_delete_pinfo, DBS_select_pinfo,
 *    DBS_pinfo_find_where, DBS_pinfo_find, DBS_pinfo_find_by_server, DBS_zyl_id_get
 *
 * NOTES
 *    DBS_insert_pinfo registers the row and takes the connection's liveness lock (a
 *    session-level advisory lock of the connection id in the instance's key space,
 *    db_server_key_sql) in the shared session, which lives as
 *    long as the connection context: the row counts as a live connection exactly while that
 *    session is open. Registering an id that has a row already: this session's own row is
 *    renewed (its locks stay), a dead connection's row is replaced (its locks go), and a live
 *    connection's row of another session is refused with -51 and kept as it is.
 *
 *    The process-information scan and look-ups read through cursor kind 1. start_time is stored
 *    as the session's local time and read back with the process's: the two time zones must agree.
 */
#ifndef DB_SQLSERVER_DBS_PINFO_H
#define DB_SQLSERVER_DBS_PINFO_H

#include <cstdint>

#include "db/interface/dbs_pinfo.h"
#include "db/sqlserver/dbs_lock.h"

struct DB_CONTEXT;

int DBS_insert_pinfo(DB_CONTEXT* ctx, int32_t zyl_id, int32_t process_id,
                     int32_t direct_connect);
int DBS_pinfo_update(DB_CONTEXT* ctx, const SM_PINFO* pinfo);
int DBS_delete_pinfo(DB_CONTEXT* ctx, int32_t zyl_id);
int DBS_select_pinfo(DB_CONTEXT* ctx, int32_t operation, SM_PINFO* out, DBS_SCAN** position);
/* condition: built by the caller from integers. -97 when no row matches. */
int DBS_pinfo_find_where(DB_CONTEXT* ctx, const char* condition, SM_PINFO* out);
int DBS_pinfo_find(DB_CONTEXT* ctx, int32_t zyl_id, SM_PINFO* out);
int DBS_pinfo_find_by_server(DB_CONTEXT* ctx, int32_t process_id, SM_PINFO* out);
/* A new connection id, or the negative failure of the generator call. */
int32_t DBS_zyl_id_get(DB_CONTEXT* ctx);

#endif /* DB_SQLSERVER_DBS_PINFO_H */
