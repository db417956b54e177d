/*
 * db/sqlserver/dbs_claim.h
 *    The listener's claim on its instance, held in the instance's database, and the test an
 *    upgrade makes for servers of earlier releases.
 *
 * INTERFACE ROUTINES
 *    SM_listener_claim        - take the instance for this listener's session
 *    SM_listener_holder       - whether another session holds it, and who
 *    SM_earlier_servers_alive - connections alive under the earlier releases' liveness key
 *
 * NOTES
 *    The claim is a session-level advisory lock of the main session in the instance's key space
 *    (db_server_key_sql) with a negative id: 2^31 plus 31 bits of the FNV-1a hash of the
 *    instance name, so that it meets no connection id (those are positive) and listeners of
 *    other names on the same admin schema (the test roads run several) keep claims of their
 *    own. A copy of the home has the same name and meets the claim, wherever its run folder.
 *    The port is a shared two-key lock (DB_LOCK_CLASS_LISTENER_PORT, port) beside it, read only
 *    to name it in a refusal; the process id is read from the holder's application name
 *    ("ZYL:<pid>"). Both are for display: only the claim decides.
 */
#ifndef DB_SQLSERVER_DBS_CLAIM_H
#define DB_SQLSERVER_DBS_CLAIM_H

#include "db/interface/dbs_claim.h"

#endif /* DB_SQLSERVER_DBS_CLAIM_H */
