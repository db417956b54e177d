/*
 * db/common/dblistener_claim.cpp
 *    The listener's claim on its instance, held in the instance's database.
 *
 * INTERFACE ROUTINES
 *    db_listener_claim, db_listener_holder
 */
#include "db/common/dblistener_claim.h"

#include <chrono>
#include <thread>

#include "db/common/dbadvisory.h"
#include "db/common/dbansi.h"

namespace {

constexpr auto kHolderWait = std::chrono::seconds(1);
constexpr auto kHolderTurn = std::chrono::milliseconds(10);
constexpr int kNoRow = -4;

/* The claim's id in the instance's key space: 2^31 and up, so no connection id meets it. */
int32_t claim_id(const char* service)
{
    uint32_t h = 2166136261u; /* FNV-1a */
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(service); *p != 0; ++p)
        h = (h ^ *p) * 16777619u;
    return static_cast<int32_t>(0x80000000u | (h & 0x7fffffffu));
}

int main_ints(DB_CONTEXT* ctx, const std::string& sql, int32_t value, int32_t* out, int count)
{
    return db_session_ints(ctx, DB_CURSOR_DEFAULT_SERVER, sql.c_str(), value, out, count);
}

int take(DB_CONTEXT* ctx, const std::string& admin, int32_t id, bool* got)
{
    const std::string sql = "SELECT CAST(pg_catalog.pg_try_advisory_lock(" +
                            db_server_key_sql(admin, "?") + ") AS integer)";
    int32_t taken = 0;
    const int rc = main_ints(ctx, sql, id, &taken, 1);
    *got = rc == 0 && taken == 1;
    return rc;
}

void show_port(DB_CONTEXT* ctx, int32_t port)
{
    const std::string sql = "SELECT CAST(pg_catalog.pg_try_advisory_lock_shared(" +
                            std::to_string(DB_LOCK_CLASS_LISTENER_PORT) + ", ?) AS integer)";
    int32_t shown = 0;
    main_ints(ctx, sql, port, &shown, 1);
}

/* Another session's hold of the claim of id (0: of any name), with the pid of its application
 * name and its port: 1 with *holder filled, 0 when there is none, or the failure. */
int find_holder(DB_CONTEXT* ctx, const std::string& admin, int32_t id, SM_LISTENER_HOLDER* holder)
{
    const std::string sql =
        "SELECT COALESCE(CASE WHEN a.application_name ~ '^ZYL:[0-9]+$' AND "
        "length(a.application_name) <= 13 THEN CAST(substr(a.application_name, 5) AS integer) "
        "END, 0), COALESCE((SELECT CAST(CAST(p.objid AS bigint) AS integer) FROM "
        "pg_catalog.pg_locks p WHERE " +
        db_advisory_here_sql("p") +
        " AND p.classid = " + std::to_string(DB_LOCK_CLASS_LISTENER_PORT) +
        " AND p.objsubid = 2 AND p.pid = k.pid LIMIT 1), 0) FROM (SELECT CAST(? AS integer) AS "
        "id) w, pg_catalog.pg_locks k LEFT JOIN pg_catalog.pg_stat_activity a ON a.pid = k.pid "
        "WHERE " +
        db_advisory_here_sql("k") + " AND k.classid = " + db_instance_key_class_sql(admin) +
        " AND k.objsubid = 1 AND CASE WHEN w.id = 0 THEN k.objid >= 2147483648 ELSE k.objid = "
        "CAST(w.id AS pg_catalog.oid) END AND k.pid <> pg_catalog.pg_backend_pid() LIMIT 1";
    int32_t row[2] = {0, 0};
    const int rc = main_ints(ctx, sql, id, row, 2);
    if (rc == kNoRow)
        return 0;
    if (rc != 0)
        return rc;
    *holder = SM_LISTENER_HOLDER{row[0], row[1]};
    return 1;
}

/* Until the claim is free (taken when want_it) or another session has held it for the whole
 * wait: 0 free (or taken), 1 held (*holder as far as known), or the failure. A null service
 * asks for the claim of any name. */
int settle(DB_CONTEXT* ctx, const std::string& admin, const char* service, bool want_it,
           SM_LISTENER_HOLDER* holder)
{
    const int32_t id = service != nullptr ? claim_id(service) : 0;
    const auto end = std::chrono::steady_clock::now() + kHolderWait;
    for (;;) {
        bool got = false;
        if (want_it) {
            const int rc = take(ctx, admin, id, &got);
            if (rc != 0 || got)
                return rc;
        }
        const int held = find_holder(ctx, admin, id, holder);
        if (held < 0 || (held == 0 && !want_it))
            return held;
        if (std::chrono::steady_clock::now() >= end)
            return 1;
        std::this_thread::sleep_for(kHolderTurn);
    }
}

} // namespace

int db_listener_claim(DB_CONTEXT* ctx, const std::string& admin, const char* service, int32_t port,
                      SM_LISTENER_HOLDER* holder)
{
    *holder = SM_LISTENER_HOLDER{};
    const int rc = settle(ctx, admin, service, true, holder);
    if (rc == 1)
        return SM_SHARED_STATE_ACTIVE;
    if (rc == 0)
        show_port(ctx, port);
    return rc;
}

int db_listener_holder(DB_CONTEXT* ctx, const std::string& admin, const char* service,
                       SM_LISTENER_HOLDER* holder)
{
    *holder = SM_LISTENER_HOLDER{};
    return settle(ctx, admin, service, false, holder);
}
