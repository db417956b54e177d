/*
 * db/oracle/dbs_claim.cpp
 *    The listener's claim on its instance, held in the instance's database.
 *
 * INTERFACE ROUTINES
 *    SM_listener_claim, SM_listener_holder, SM_earlier_servers_alive
 *
 * NOTES
 *    The claim itself is the one both libraries take (db/common/dblistener_claim.h), in this
 *    library's admin schema.
 */
#include "db/oracle/dbs_claim.h"

#include "db/common/dblistener_claim.h"
#include "db/oracle/dbinit.h"
#include "vx_codes.h"

int SM_listener_claim(DB_CONTEXT* ctx, const char* service, int32_t port,
                      SM_LISTENER_HOLDER* holder)
{
    if (ctx == nullptr || service == nullptr || holder == nullptr)
        return VX_INVALID_POINTER;
    return db_listener_claim(ctx, ctx->admin_schema, service, port, holder);
}

int SM_listener_holder(DB_CONTEXT* ctx, const char* service, SM_LISTENER_HOLDER* holder)
{
    if (ctx == nullptr || holder == nullptr)
        return VX_INVALID_POINTER;
    return db_listener_holder(ctx, ctx->admin_schema, service, holder);
}

int SM_earlier_servers_alive(DB_CONTEXT* ctx)
{
    return ctx == nullptr ? VX_INVALID_POINTER : 0;
}
