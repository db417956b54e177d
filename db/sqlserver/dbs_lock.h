/*
 * db/sqlserver/dbs_lock.h
 *    Lock rows of the shared server state: layer, state, table and object locks, written by the
 *    instance's lock procedures (conflict test and insert in one transaction) and read back by
 *    scans into lock records.
 *
 * INTERFACE ROUTINES
 *    The DBS_ lock calls of db/common/dbs_lock_calls.h.
 *
 * NOTES
 *    All calls run on the connection's shared session (autocommit), so a lock row is visible to
 *    every server as soon as the call returns.
 *
 *    The lock scans read on the main session in batches of 100 rows.
 */
#ifndef DB_SQLSERVER_DBS_LOCK_H
#define DB_SQLSERVER_DBS_LOCK_H

#include "db/common/dbs_lock_calls.h"

#endif /* DB_SQLSERVER_DBS_LOCK_H */
