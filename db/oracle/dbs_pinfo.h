/*
 * db/oracle/dbs_pinfo.h
 *    Process information of the shared server state: one row of <admin>.process_information per
 *    live server connection, written through pinfo_util and read with plain queries, and the
 *    connection id handed out with its liveness lock.
 *
 * INTERFACE ROUTINES
 *    DBS_PINFO_SCAN             - an open scan of the process rows (the handle's pinfo_scan)
 *    DBS_insert_pinfo, DBS_delete_pinfo, DBS_pinfo_update - the package's writers
 *    DBS_pinfo_find, DBS_pinfo_find_by_server, DBS_pinfo_find_where - one row
 *    DBS_select_pinfo           - the scan: start, next, end
 *    DBS_zyl_id_get             - a new connection id
 *
 * NOTES
 *    Every statement runs on the connection's shared session (db_sda_init_shared): a write is
 *    committed and seen by every server when the call returns, whatever the connection's own
 *    transaction does, and the liveness lock that DBS_zyl_id_get takes (pinfo_util.get_zyl_id)
 *    and DBS_insert_pinfo keeps is held by that session, which lives as long as the context.
 *    A scan's cursor lives there too, so a rollback of the main session leaves it open.
 *
 *    start_time is written in UTC by the package and read as UTC (timegm), so the process and
 *    the database session need not share a zone. The direct-connect mark is written ("Y" for a
 *    direct connection, else "F") and read by nobody through the interface: SM_PINFO has no
 *    field for it.
 *
 *    A package refusal ZYnnn answers -nnn, with "Error executing stored procedure
 *    <admin>.pinfo_util.<procedure>" first and the package's text second in the connection's
 *    extended error; another failure answers -51 with the failure's number and text.
 */
#ifndef DB_ORACLE_DBS_PINFO_H
#define DB_ORACLE_DBS_PINFO_H

#include <cstdint>

#include "db/interface/dbs_pinfo.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbmisc_io.h"

struct DB_CONTEXT;

/* The scan kinds of DBS_select_pinfo. */
enum : int32_t { DBS_PINFO_SCAN_START = 1, DBS_PINFO_SCAN_NEXT = 2, DBS_PINFO_SCAN_END = 3 };

/* One open scan, made by a start that found a row and freed by the call that answers -4 or by
 * the end (also after a failure, which leaves it attached). The rows are read into row and
 * start_date, then handed out. */
struct DBS_PINFO_SCAN {
    int32_t open; /* 1 once the statement has run */
    DB_SDA sda;
    SM_PINFO row;
    uint8_t start_date[DB_ORACLE_DATE_SIZE];
};

/* Registers connection zyl_id of server process process_id for this connection's shared
 * session ("Y" when direct_connect is non-zero, else "F"): a row the session registered already
 * is renewed, a dead connection's is replaced (its locks go); -49 when a live connection of
 * another session holds the id. 0 or the code. */
int DBS_insert_pinfo(DB_CONTEXT* ctx, int32_t zyl_id, int32_t process_id, int32_t direct_connect);
/* Removes connection zyl_id's row and its lock rows: 0; -25 for a live connection of another
 * login (unless the caller is the administrator). */
int DBS_delete_pinfo(DB_CONTEXT* ctx, int32_t zyl_id);
/* Writes pinfo's eight counters into its connection's row (start time, owner and mark stay):
 * 0; -25 as DBS_delete_pinfo; -65. */
int DBS_pinfo_update(DB_CONTEXT* ctx, const SM_PINFO* pinfo);

/* One row into out: 0; -97 no such row; -37 no table; -51; -65. The condition of
 * DBS_pinfo_find_where is SQL after WHERE, built by the caller from integers. */
int DBS_pinfo_find(DB_CONTEXT* ctx, int32_t zyl_id, SM_PINFO* out);
int DBS_pinfo_find_by_server(DB_CONTEXT* ctx, int32_t process_id, SM_PINFO* out);
int DBS_pinfo_find_where(DB_CONTEXT* ctx, const char* condition, SM_PINFO* out);

/* The scan over every row; *slot is the caller's (kept between calls). Kind 1 (a scan already
 * in the slot is ended first), 2: 0 with a row in out; -4 when none is left (the scan is then
 * freed and *slot null); -12; -14 (kind 2 without an open scan); -37; -51. Kind 3 ends the scan
 * in the slot, if any: 0. Another kind: -66, nothing changed. */
int DBS_select_pinfo(DB_CONTEXT* ctx, int32_t kind, SM_PINFO* out, DBS_PINFO_SCAN** slot);

/* A new connection id (positive), whose liveness lock the shared session then holds; the
 * generator's ids that a session holds are passed over. Or the negative code. */
int32_t DBS_zyl_id_get(DB_CONTEXT* ctx);

#endif /* DB_ORACLE_DBS_PINFO_H */
