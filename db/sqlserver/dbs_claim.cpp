/*
 * db/sqlserver/dbs_claim.cpp
 *    The listener's claim on its instance, held in the instance's database, and the test an
 *    upgrade makes for servers of earlier releases.
 *
 * INTERFACE ROUTINES
 *    SM_listener_claim, SM_listener_holder, SM_earlier_servers_alive
 *
 * NOTES
 *    The claim itself is the one both libraries take (db/common/dblistener_claim.h), in this
 *    library's admin schema. The test of earlier servers runs on the main session.
 */
#include "db/sqlserver/dbs_claim.h"

#include <string>

#include "db/common/dbadvisory.h"
#include "db/common/dbansi.h"
#include "db/common/dblistener_claim.h"
#include "db/sqlserver/dbinit.h"
#include "db/sqlserver/dbname.h"
#include "vx_codes.h"

int SM_listener_claim(DB_CONTEXT* ctx, const char* service, int32_t port,
                      SM_LISTENER_HOLDER* holder)
{
    if (ctx == nullptr || service == nullptr || holder == nullptr)
        return VX_INVALID_POINTER;
    return db_listener_claim(ctx, db_admin_schema_lower(ctx), service, port, holder);
}

int SM_listener_holder(DB_CONTEXT* ctx, const char* service, SM_LISTENER_HOLDER* holder)
{
    if (ctx == nullptr || holder == nullptr)
        return VX_INVALID_POINTER;
    return db_listener_holder(ctx, db_admin_schema_lower(ctx), service, holder);
}

int SM_earlier_servers_alive(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    char table[DB_NAME_TEXT_SIZE];
    db_process_information_table_name(ctx, table);
    const std::string sql =
        "SELECT CAST(count(*) AS integer) FROM " + std::string(table) +
        " p WHERE ? = 0 AND "
        "EXISTS (SELECT 1 FROM pg_catalog.pg_locks k WHERE " +
        db_advisory_here_sql("k") + " AND k.classid = " + std::to_string(DB_LOCK_CLASS_SERVER) +
        " AND k.objid = CAST(p.zyl_id AS pg_catalog.oid) AND k.objsubid = 2 AND k.pid = p.spid)";
    int32_t alive = 0;
    const int rc = db_session_ints(ctx, DB_CURSOR_DEFAULT_SERVER, sql.c_str(), 0, &alive, 1);
    return rc != 0 ? rc : alive;
}
