/*
 * db/oracle/shared_stamps.cpp
 *    The change stamps of the layers and the states as a server sees them: read at most once a
 *    second per handle, written by the handle's changes.
 *
 * INTERFACE ROUTINES
 *    SM_layer_get_time_last_modified, SM_layer_touch, SM_layer_stamp_expire,
 *    SM_states_get_last_modified, SM_states_set_last_modified, SM_states_set_last_modified_in,
 *    SM_states_stamp_expire, sm_no_flagging, sm_no_flagging_reread
 *
 * NOTES
 *    With ZYLNOFLAGGING set (to any value) no stamp is read or written: the readers answer the
 *    current time and the writers 0. A failed read leaves the reader at the last stamp seen (1
 *    on a fresh handle); a successful write of the handle forces its next read. The states
 *    stamp written inside the caller's transaction (SM_states_set_last_modified_in) is seen by
 *    others with its commit. A null handle answers -65 (nothing for the expiries).
 */
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <string>

#include "db/common/shared.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbs_table.h"
#include "db/oracle/shared.h"
#include "vx_codes.h"

namespace {

int32_t now_seconds()
{
    return static_cast<int32_t>(std::time(nullptr));
}

/* -1 until read, then whether the variable is set */
std::atomic<int> g_no_flagging{-1};

} // namespace

bool sm_no_flagging()
{
    int v = g_no_flagging.load(std::memory_order_relaxed);
    if (v < 0) {
        v = std::getenv("ZYLNOFLAGGING") != nullptr ? 1 : 0;
        g_no_flagging.store(v, std::memory_order_relaxed);
    }
    return v == 1;
}

void sm_no_flagging_reread()
{
    g_no_flagging.store(-1, std::memory_order_relaxed);
}

namespace {

std::string stamp_name(DB_CONTEXT* ctx, const char* table)
{
    return std::string(ctx->admin_schema) + "." + table;
}

struct StampRead {
    DB_CONTEXT* ctx;
    const char* table;
};

int read_stamp(void* data, int32_t* value)
{
    const auto* r = static_cast<const StampRead*>(data);
    return db_tables_modified_get(r->ctx, stamp_name(r->ctx, r->table).c_str(), value);
}

int32_t stamp_get(SM_SERVER* s, SM_STAMP* stamp, const char* table)
{
    if (sm_no_flagging())
        return now_seconds();
    StampRead r{s->ctx, table};
    sm_stamp_refresh(stamp, now_seconds(), read_stamp, &r);
    return stamp->stamp;
}

int stamp_touch(SM_SERVER* s, SM_STAMP* stamp, const char* table, int32_t time)
{
    if (sm_no_flagging())
        return 0;
    const int rc = db_tables_modified_set(s->ctx, stamp_name(s->ctx, table).c_str(), time, nullptr);
    if (rc == 0)
        stamp->last_read = 0;
    return rc;
}

} // namespace

int32_t SM_layer_get_time_last_modified(SM_SERVER* server, int32_t /*unused*/)
{
    if (server == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() { return stamp_get(server, &server->layers_stamp, "LAYERS"); });
}

int SM_layer_touch(SM_SERVER* server, int32_t /*unused*/)
{
    if (server == nullptr)
        return VX_INVALID_POINTER;
    return db_guard(
        [&]() { return stamp_touch(server, &server->layers_stamp, "LAYERS", now_seconds()); });
}

void SM_layer_stamp_expire(SM_SERVER* server)
{
    if (server != nullptr)
        server->layers_stamp.last_read = 0;
}

int SM_states_get_last_modified(SM_SERVER* server, int32_t* stamp)
{
    if (server == nullptr)
        return VX_INVALID_POINTER;
    const int32_t value =
        db_guard([&]() { return stamp_get(server, &server->states_stamp, "STATES"); });
    if (stamp != nullptr)
        *stamp = value < 0 ? server->states_stamp.stamp : value;
    return 0;
}

int SM_states_set_last_modified(SM_SERVER* server, int32_t time)
{
    if (server == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() { return stamp_touch(server, &server->states_stamp, "STATES", time); });
}

int SM_states_set_last_modified_in(SM_SERVER* server, DB_CONTEXT* ctx, int32_t time)
{
    if (server == nullptr || ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        if (sm_no_flagging())
            return 0;
        return db_tables_modified_set_in(ctx, stamp_name(ctx, "STATES").c_str(), time, nullptr);
    });
}

void SM_states_stamp_expire(SM_SERVER* server)
{
    if (server != nullptr)
        server->states_stamp.last_read = 0;
}
