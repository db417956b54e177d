/*
 * db/common/dblistener_claim.h
 *    The listener's claim on its instance, held in the instance's database: the one form both
 *    database libraries answer SM_listener_claim and SM_listener_holder with.
 *
 * INTERFACE ROUTINES
 *    db_listener_claim   - take the claim of an instance for the main session
 *    db_listener_holder  - whether another session holds a claim, and who
 *
 * NOTES
 *    The claim is a session-level advisory lock of the main session in the instance's key space
 *    (db_server_key_sql) whose id is 2^31 plus 31 bits of the FNV-1a hash of the instance name,
 *    so that it meets no connection id and listeners of other names on the same admin schema
 *    keep claims of their own; beside it a shared two-key lock of the port
 *    (DB_LOCK_CLASS_LISTENER_PORT), and the holder's process id in its application name
 *    ("ZYL:<pid>"), both only to name the holder in a refusal. Every statement runs on the main
 *    session, whose life is the claim's. A holder is waited for a moment before it counts:
 *    PostgreSQL ends the session of a killed or closed listener a few milliseconds after its
 *    process, so a listener started at once after it is not refused for a session that is going.
 */
#ifndef DB_COMMON_DBLISTENER_CLAIM_H
#define DB_COMMON_DBLISTENER_CLAIM_H

#include <cstdint>
#include <string>

#include "db/interface/dbs_claim.h"

/* Takes the claim of the instance named service in the key space of admin (a checked
 * identifier, lower case) and shows port beside it: 0; SM_SHARED_STATE_ACTIVE with *holder
 * filled as far as known when another session holds it; or the failure. */
int db_listener_claim(DB_CONTEXT* ctx, const std::string& admin, const char* service, int32_t port,
                      SM_LISTENER_HOLDER* holder);

/* Whether another session holds the claim of service (null: of any name): 1 with *holder
 * filled, 0 when none does, or the failure. */
int db_listener_holder(DB_CONTEXT* ctx, const std::string& admin, const char* service,
                       SM_LISTENER_HOLDER* holder);

#endif /* DB_COMMON_DBLISTENER_CLAIM_H */
