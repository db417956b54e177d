/*
 * db/oracle/dbtrans_io.cpp
 *    Transactions of the second database library.
 *
 * INTERFACE ROUTINES
 *    See dbtrans_io.h.
 *
 * NOTES
 *    commit() and roll_back() are the table's "commit" and "rollback with notification": a
 *    failure is recorded in the connection's extended error record and gives -51.
 */
#include "db/oracle/dbtrans_io.h"

#include <string>
#include "db/common/dbraster_step.h"

#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/interface/dbtrans_io.h"
#include "db/oracle/dbinstance_versioning.h"
#include "db/oracle/dbmisc_io.h"
#include "vx_codes.h"

namespace {

int commit(DB_CONTEXT* ctx)
{
    if (db_oci_commit(ctx) != 0) {
        db_ctx_set_dbms_error(ctx, db_ctx_oci_error(ctx));
        return VX_DBMS_ERROR;
    }
    return 0;
}

int roll_back(DB_CONTEXT* ctx)
{
    if (db_rollback(ctx) != 0) {
        db_ctx_set_dbms_error(ctx, db_ctx_oci_error(ctx));
        return VX_DBMS_ERROR;
    }
    return 0;
}

/* Commits unless a user transaction is open. */
int commit_outside_user(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return ctx->user_transaction ? 0 : commit(ctx);
}

} // namespace

int db_trans_user_active(DB_CONTEXT* ctx)
{
    return ctx != nullptr ? ctx->user_transaction : 0;
}

int db_trans_autocommit_due(DB_CONTEXT* ctx)
{
    if (ctx == nullptr || ctx->autocommit_interval <= 0)
        return 0;
    if (++ctx->autocommit_counter < ctx->autocommit_interval)
        return 0;
    ctx->autocommit_counter = 0;
    return 1;
}

int DB_trans_def_start(DB_CONTEXT* ctx)
{
    return commit_outside_user(ctx);
}

int DB_trans_defwr_start(DB_CONTEXT* ctx)
{
    return commit_outside_user(ctx);
}

int DB_trans_updt_start(DB_CONTEXT* ctx)
{
    return commit_outside_user(ctx);
}

int DB_trans_updt_commit(DB_CONTEXT* ctx)
{
    return commit_outside_user(ctx);
}

int DB_trans_def_commit(DB_CONTEXT* ctx)
{
    db_ctx_clear_error(ctx);
    return commit_outside_user(ctx);
}

int DB_trans_updt_rollback(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return ctx->user_transaction ? 0 : roll_back(ctx);
}

int DB_trans_user_start(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    const int code = ctx->user_transaction ? 0 : commit(ctx);
    ctx->user_transaction = 1;
    ctx->autocommit_counter = 0;
    return code;
}

int DB_trans_user_commit(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    ctx->user_transaction = 0;
    const int code = commit(ctx);
    ctx->autocommit_counter = 0;
    return code;
}

int DB_trans_user_rollback(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    ctx->user_transaction = 0;
    const int code = roll_back(ctx);
    ctx->autocommit_counter = 0;
    return code;
}

int DB_trans_auto_commit_control(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    if (!ctx->user_transaction)
        return commit(ctx);
    return db_trans_autocommit_due(ctx) ? commit(ctx) : 0;
}

int DB_trans_release_requests(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_oci_commit(ctx) != 0 ? VX_DBMS_ERROR : 0;
}

int DB_trans_set_autocommit(DB_CONTEXT* ctx, int32_t interval)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    ctx->autocommit_interval = interval;
    return 0;
}

void DB_trans_set_rollback_notifier(DB_CONTEXT*, DB_ROLLBACK_NOTIFIER)
{
    /* the notifier is always the one of the connection's callbacks */
}

int DB_trans_hold_commits(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    if (ctx->user_transaction || ctx->commits_held)
        return 0;
    const int code = commit(ctx);
    if (code == 0)
        ctx->commits_held = 1;
    return code;
}

int DB_trans_end_held(DB_CONTEXT* ctx, int32_t commit_work)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    if (!ctx->commits_held)
        return 0;
    ctx->commits_held = 0;
    return commit_work ? commit(ctx) : roll_back(ctx);
}

bool db_trans_step_owns_commits(const DB_CONTEXT* ctx)
{
    return ctx->commits_held == 0 && ctx->user_transaction == 0;
}

int db_trans_end_held_after(DB_CONTEXT* ctx, int rc)
{
    const VX_ERROR kept = ctx->error;
    const int ended = DB_trans_end_held(ctx, rc == 0 ? 1 : 0);
    if (rc != 0)
        ctx->error = kept;
    return rc != 0 ? rc : ended;
}

namespace {

/* The lineage index of the compress, made when missing and then analyzed; one already there
 * is kept, and nothing else runs. */
int compress_lineage_index(DB_CONTEXT* ctx)
{
    int rc = dbversioning::relation_exists(ctx, "lineage_id_idx", 'i');
    if (rc != 0)
        return rc < 0 ? rc : 0;
    if ((rc = DB_instance_lineages_index_create(ctx)) != 0) {
        db_debug("DB_trans_set_compress_mode:Error creating STATE_LINEAGE(lineage_id) index (%d)",
                 rc);
        return rc;
    }
    const std::string analyze = "ANALYZE " + dbversioning::table(ctx, "state_lineages");
    return db_execute_immediate(ctx, analyze.c_str(), 1, db_commit_mode(ctx));
}

} // namespace

/* There is no rollback segment to bind: PostgreSQL has none. What compress mode keeps is the
 * main session's held writes, which send the set statements of a compress step with its
 * commit, one round trip a step. */
int DB_trans_set_compress_mode(DB_CONTEXT* ctx, int32_t mode)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        const int rc = mode != 0 ? compress_lineage_index(ctx) : 0;
        DbPqSession* session = db_ctx_session(ctx);
        if (rc == 0 && session != nullptr)
            session->writes_with_commit = mode != 0;
        return rc;
    });
}
