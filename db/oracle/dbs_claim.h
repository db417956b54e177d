/*
 * db/oracle/dbs_claim.h
 *    The listener's claim on its instance, held in the instance's database, and the test an
 *    upgrade makes for servers of earlier releases.
 *
 * INTERFACE ROUTINES
 *    SM_listener_claim        - take the instance for this listener's session
 *    SM_listener_holder       - whether another session holds it, and who
 *    SM_earlier_servers_alive - 0: no earlier release of this library had another liveness key
 *
 * NOTES
 *    The claim is the first library's: a session-level advisory lock of the main session in
 *    the instance's key space (db_server_key_sql) whose id is 2^31 plus 31 bits of the FNV-1a
 *    hash of the instance name, so that it meets no connection id and listeners of other names
 *    on the same admin schema keep claims of their own; beside it a shared two-key lock of the
 *    port (DB_LOCK_CLASS_LISTENER_PORT), and the holder's process id in its application name
 *    ("ZYL:<pid>"), both only to name the holder in a refusal.
 */
#ifndef DB_ORACLE_DBS_CLAIM_H
#define DB_ORACLE_DBS_CLAIM_H

#include "db/interface/dbs_claim.h"

#endif /* DB_ORACLE_DBS_CLAIM_H */
