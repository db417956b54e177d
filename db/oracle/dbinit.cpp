/*
 * db/oracle/dbinit.cpp
 *    The commit hold of a thread and the context's server callbacks.
 *
 * INTERFACE ROUTINES
 *    See dbinit.h.
 *
 * NOTES
 *    The held context is the thread's: one thread uses a context at a time, and a hold made
 *    on one thread never holds another thread's work on the same context.
 */
#include "db/oracle/dbinit.h"

namespace {

thread_local const DB_CONTEXT* t_holding = nullptr;

} // namespace

const DB_CONTEXT* DB_hold_commits_begin(const DB_CONTEXT* ctx)
{
    const DB_CONTEXT* previous = t_holding;
    t_holding = ctx;
    return previous;
}

void DB_hold_commits_end(const DB_CONTEXT* previous)
{
    t_holding = previous;
}

bool db_commits_held(const DB_CONTEXT* ctx)
{
    return ctx != nullptr && (ctx->commits_held != 0 || t_holding == ctx);
}

int32_t db_commit_mode(const DB_CONTEXT* ctx)
{
    return db_commits_held(ctx) ? 2 : 1;
}

bool db_ctx_has_server(const DB_CONTEXT* ctx)
{
    return ctx != nullptr && ctx->callbacks.server_connection != nullptr;
}

void db_ctx_notify_rollback(DB_CONTEXT* ctx)
{
    if (db_ctx_has_server(ctx) && ctx->callbacks.rollback_notifier != nullptr)
        ctx->callbacks.rollback_notifier(ctx->callbacks.server_connection);
}

DbPqSession* db_ctx_session(DB_CONTEXT* ctx)
{
    if (ctx == nullptr || ctx->session == nullptr || ctx->session->conn == nullptr)
        return nullptr;
    return ctx->session.get();
}
