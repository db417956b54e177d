/*
 * db/interface/dbs_claim.h
 *    From dbs_claim.h, what the listener and the setup program call. The module: The listener's
 *    claim on its instance, held in the instance's database, and the test an upgrade makes for
 *    servers of earlier releases.
 */
#ifndef DB_INTERFACE_DBS_CLAIM_H
#define DB_INTERFACE_DBS_CLAIM_H

#include <cstdint>

#include "zyl_export.h"

struct DB_CONTEXT;

/* The result of a claim that another session holds: the shared state is in use. */
constexpr int SM_SHARED_STATE_ACTIVE = -999;

/* The listener that holds an instance's claim, as far as the database tells it. */
typedef struct SM_LISTENER_HOLDER {
    int32_t pid;  /* its process id; 0 when unknown */
    int32_t port; /* the TCP port it serves; 0 when unknown */
} SM_LISTENER_HOLDER;

ZYL_BEGIN_DECLS
/* Takes the claim of the instance named service (the instance is the database, the admin
 * schema of ctx and the name) for the life of ctx's main session, and shows port beside it.
 * PostgreSQL drops the claim when that session ends, also when the listener is killed. 0 when
 * taken; SM_SHARED_STATE_ACTIVE with *holder filled when another session holds it (a holder
 * whose session is ending is waited for, a second at most); -65 for a null argument, or the
 * database's failure. */
ZYLSQLSRVR81_API int SM_listener_claim(DB_CONTEXT* ctx, const char* service, int32_t port,
                                       SM_LISTENER_HOLDER* holder);
/* Whether another session holds the claim of the instance named service, or with a null
 * service the claim of any name on ctx's admin schema: 1 with *holder filled (after the same
 * wait), 0 when none, -65 for a null context or holder, or the failure. */
ZYLSQLSRVR81_API int SM_listener_holder(DB_CONTEXT* ctx, const char* service,
                                        SM_LISTENER_HOLDER* holder);
/* The number of connections of ctx's instance alive under the liveness key of earlier
 * releases (the two-key form of class 90101 and the connection id, held by the row's own
 * backend): servers that an upgrade of the instance's procedures would count as dead. -65 for
 * a null context, or the failure. */
ZYLSQLSRVR81_API int SM_earlier_servers_alive(DB_CONTEXT* ctx);
ZYL_END_DECLS

#endif /* DB_INTERFACE_DBS_CLAIM_H */
