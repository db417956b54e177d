/*
 * db/oracle/dbs_lock.h
 *    Lock rows of the shared server state of the second library: layer, state, table and
 *    object locks, written through the instance's lock_util package (conflict test and insert
 *    in one call) and read back by scans into lock records.
 *
 * INTERFACE ROUTINES
 *    The DBS_ lock calls of db/common/dbs_lock_calls.h.
 *
 * NOTES
 *    The writers run on the connection's shared session (autocommit), so a lock row is visible
 *    to every server as soon as the call returns. Besides the answers of dbs_lock_calls.h:
 *    -25 the connection is another login's, as the package refuses it (with -49 and -48: its
 *    message first, its text second in the connection's error); -51 a failure of the
 *    statement; -65 without a context.
 *
 *    The scans read on the main session in batches of 100 rows; a failure (-51, the scan
 *    freed) or the code of a failed prepare; operation 3 answers 0.
 */
#ifndef DB_ORACLE_DBS_LOCK_H
#define DB_ORACLE_DBS_LOCK_H

#include "db/common/dbs_lock_calls.h"

#endif /* DB_ORACLE_DBS_LOCK_H */
