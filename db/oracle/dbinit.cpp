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

#include <cctype>

#include "vx_codes.h"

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

DbPqSession* db_ctx_shared_session(DB_CONTEXT* ctx)
{
    if (ctx == nullptr || ctx->shared == nullptr || ctx->shared->conn == nullptr)
        return nullptr;
    return ctx->shared.get();
}

int db_instance_role_name(const DB_CONTEXT* ctx, std::string* out)
{
    if (ctx == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    std::string name;
    for (const char* c = ctx->current_database; *c != '\0'; ++c) {
        const unsigned char u = static_cast<unsigned char>(*c);
        if (std::isalnum(u) == 0 && u != '_')
            return VX_INVALID_PARAM_VALUE;
        name += static_cast<char>(std::tolower(u));
    }
    /* room for "_users" in a 63-byte name; a leading digit would need quoting */
    if (name.empty() || name.size() > 57 || std::isdigit(static_cast<unsigned char>(name[0])))
        return VX_INVALID_PARAM_VALUE;
    *out = name + "_users";
    return 0;
}

int db_instance_prepare_schema(DB_CONTEXT* ctx)
{
    std::string role;
    int rc = db_instance_role_name(ctx, &role);
    if (rc != 0)
        return rc;
    const std::string admin = ctx->admin_schema; /* checked and lower-cased at the open */
    const std::string steps[] = {
        "CREATE SCHEMA IF NOT EXISTS " + admin,
        "DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = '" + role +
            "') THEN CREATE ROLE " + role + " NOLOGIN; END IF; END $$",
        "GRANT USAGE ON SCHEMA " + admin + " TO " + role};
    for (const std::string& s : steps) {
        if ((rc = db_execute_immediate(ctx, s.c_str(), 1, DB_EXEC_DEFAULT)) != 0)
            return rc;
    }
    return 0;
}
