/*
 * db/sqlserver/dbtrans_io.cpp
 *    Transactions of a connection's main session.
 *
 * INTERFACE ROUTINES
 *    See dbtrans_io.h.
 *
 * NOTES
 *    transaction_active is the layer's view (a transaction was started and not yet ended);
 *    the main session's want_transaction follows it, so a started transaction opens its block
 *    with the next statement. After a failed COMMIT PostgreSQL has already ended the block; the
 *    flag stays set as for any failed commit, so the next statement opens a new block and the
 *    next commit or rollback ends it.
 */
#include "db/sqlserver/dbtrans_io.h"
#include "db/common/dbraster_step.h"

#include <cstdio>
#include <string>

#include "db/sqlserver/dbinit.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dblayer_config.h"
#include "db/sqlserver/dblayer_config_clause.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbtable_io.h"
#include "vx_codes.h"

namespace {

/* The main session, or null (-1 for the caller). */
DbPqSession* main_session(DB_CONTEXT* ctx)
{
    if (ctx == nullptr || ctx->main == nullptr || ctx->main->conn == nullptr)
        return nullptr;
    // Set on every successful lookup, also when the caller only asks through db_trans_get_local.
    ctx->have_local_transaction = 1;
    return ctx->main.get();
}

int record(DB_CONTEXT* ctx, int code, const DB_DBMS_ERROR& rec)
{
    // Returns the code it was given, so that a caller can store the error and leave in one
    // statement.
    db_ctx_set_dbms_error(ctx, rec);
    return code;
}

void start_transaction(DB_CONTEXT* ctx, DbPqSession* s)
{
    // Nothing is sent to the server here. Both flags are set together, since db_commit and
    // db_rollback go by transaction_active while the session goes by want_transaction.
    s->want_transaction = true;
    ctx->transaction_active = 1;
}

/* What the context keeps for one transaction of the main session goes with it. */
void transaction_ended(DB_CONTEXT* ctx)
{
    db_forget_raster_names(ctx);
}

}  // namespace

int db_trans_get_local(DB_CONTEXT* ctx)
{
    return main_session(ctx) != nullptr ? 0 : -1;
}

int db_commit(DB_CONTEXT* ctx)
{
    DbPqSession* s = main_session(ctx);
    if (s == nullptr)
        return -1;
    // Success is reported although nothing was committed. The test stands before transaction_ended
    // because the transaction goes on and still needs what the context keeps for it.
    if (ctx->commits_held)
        return 0; // DB_trans_end_held decides
    transaction_ended(ctx);
    if (ctx->transaction_active) {
        DB_DBMS_ERROR rec;
        const int code = pq_commit(s, &rec);
        // Returns with transaction_active still set and without starting anew, so a later
        // db_commit or db_rollback ends the transaction on the session.
        if (code != 0)
            return record(ctx, code, rec);
        ctx->transaction_active = 0;
    }
    // Reached also when no transaction was active; db_commit is thus also the way to start the
    // first one.
    start_transaction(ctx, s);
    return 0;
}

// Unlike db_commit, this does not look at commits_held: a rollback during a hold takes effect at
// once, and the hold itself stays set.
int db_rollback(DB_CONTEXT* ctx)
{
    DbPqSession* s = main_session(ctx);
    if (s == nullptr)
        return -1;
    transaction_ended(ctx);
    if (ctx->transaction_active) {
        DB_DBMS_ERROR rec;
        const int code = pq_rollback(s, &rec);
        if (code != 0)
            return record(ctx, code, rec);
        ctx->transaction_active = 0;
        // The notifier runs only after a rollback that succeeded on an active transaction, and
        // before the next one is marked. It receives the server_connection from the callbacks.
        if (ctx->callbacks.rollback_notifier != nullptr)
            ctx->callbacks.rollback_notifier(ctx->callbacks.server_connection);
    }
    start_transaction(ctx, s);
    return 0;
}

// Differs from db_commit in two ways: it commits even while commits are held, and it starts the
// new transaction even when committing the old one failed. The failure is still returned.
int db_trans_begin(DB_CONTEXT* ctx)
{
    DbPqSession* s = main_session(ctx);
    if (s == nullptr)
        return -1;
    int result = 0;
    transaction_ended(ctx);
    if (ctx->transaction_active) {
        DB_DBMS_ERROR rec;
        const int code = pq_commit(s, &rec);
        if (code != 0)
            result = record(ctx, code, rec);
        else
            ctx->transaction_active = 0;
    }
    start_transaction(ctx, s);
    return result;
}

// Ends the transaction without starting another. pq_commit is called whatever transaction_active
// says, and both flags are cleared even when it fails, so the next statement does not open a block
// by itself.
int db_trans_end_commit(DB_CONTEXT* ctx)
{
    DbPqSession* s = main_session(ctx);
    if (s == nullptr)
        return -1;
    transaction_ended(ctx);
    DB_DBMS_ERROR rec;
    int code = pq_commit(s, &rec);
    if (code != 0)
        code = record(ctx, code, rec);
    ctx->transaction_active = 0;
    s->want_transaction = false;
    return code;
}

// The rollback twin of db_trans_end_commit. The rollback notifier is not called on this path.
int db_trans_end_abort(DB_CONTEXT* ctx)
{
    DbPqSession* s = main_session(ctx);
    if (s == nullptr)
        return -1;
    transaction_ended(ctx);
    DB_DBMS_ERROR rec;
    int code = pq_rollback(s, &rec);
    if (code != 0)
        code = record(ctx, code, rec);
    ctx->transaction_active = 0;
    s->want_transaction = false;
    return code;
}

int db_trans_autocommit_due(DB_CONTEXT* ctx)
{
    if (ctx == nullptr || ctx->callbacks.autocommit <= 0)
        return 0;
    // Counts calls, not rows. With an interval of 3 the first two calls answer 0, the third sets
    // the counter back and answers 1. An interval of 0 or less is never due and does not count.
    if (++ctx->autocommit_counter < ctx->callbacks.autocommit)
        return 0;
    ctx->autocommit_counter = 0;
    return 1;
}

int db_trans_user_active(DB_CONTEXT* ctx)
{
    return ctx != nullptr ? ctx->user_transaction : 0;
}

int db_trans_is_active(DB_CONTEXT* ctx)
{
    return ctx != nullptr && ctx->transaction_active == 1 ? 1 : 0;
}

int DB_trans_hold_commits(DB_CONTEXT* ctx)
{
    return db_guard([&]() -> int {
        if (ctx == nullptr)
            return VX_INVALID_POINTER;
        // There is no nesting count: a second hold changes nothing, and the first
        // DB_trans_end_held ends it. Inside a user transaction no hold is made, so the matching
        // end does nothing either.
        if (ctx->user_transaction || ctx->commits_held)
            return 0;
        // Earlier work is committed first, so a later rollback of the held part cannot undo it.
        // The flag has to follow, because db_commit does nothing while it is set.
        const int code = db_commit(ctx);
        if (code == 0)
            ctx->commits_held = 1;
        return code;
    });
}

int DB_trans_end_held(DB_CONTEXT* ctx, int32_t commit)
{
    return db_guard([&]() -> int {
        if (ctx == nullptr)
            return VX_INVALID_POINTER;
        if (!ctx->commits_held)
            return 0;
        // Cleared before the commit, which would otherwise return at once and leave the held work
        // uncommitted.
        ctx->commits_held = 0;
        return commit ? db_commit(ctx) : db_rollback(ctx);
    });
}

bool db_trans_step_owns_commits(const DB_CONTEXT* ctx)
{
    return ctx->commits_held == 0 && ctx->user_transaction == 0;
}

int db_trans_end_held_after(DB_CONTEXT* ctx, int rc)
{
    // The rollback may write its own error into the context, so the record of the failure is kept
    // and put back. When rc is 0 the record is left alone, and a failed commit keeps its own.
    const VX_ERROR kept = ctx->error;
    const int ended = DB_trans_end_held(ctx, rc == 0 ? 1 : 0);
    if (rc != 0)
        ctx->error = kept;
    return rc != 0 ? rc : ended;
}

int DB_trans_def_start(DB_CONTEXT* ctx)
{
    return db_guard([&]() -> int {
        if (ctx == nullptr)
            return VX_INVALID_POINTER;
        // Starting means committing what came before, as db_commit marks the next transaction
        // itself. In a user transaction the work simply joins it.
        return ctx->user_transaction ? 0 : db_commit(ctx);
    });
}

int DB_trans_defwr_start(DB_CONTEXT* ctx)
{
    return DB_trans_def_start(ctx);
}

int DB_trans_def_commit(DB_CONTEXT* ctx)
{
    return db_guard([&]() -> int {
        if (ctx == nullptr)
            return VX_INVALID_POINTER;
        // The old error is cleared even inside a user transaction, where no commit follows.
        db_ctx_clear_error(ctx);
        return ctx->user_transaction ? 0 : db_commit(ctx);
    });
}

int DB_trans_updt_start(DB_CONTEXT* ctx)
{
    return DB_trans_def_start(ctx);
}

int DB_trans_updt_commit(DB_CONTEXT* ctx)
{
    return DB_trans_def_start(ctx);
}

int DB_trans_updt_rollback(DB_CONTEXT* ctx)
{
    return db_guard([&]() -> int {
        if (ctx == nullptr)
            return VX_INVALID_POINTER;
        return ctx->user_transaction ? 0 : db_rollback(ctx);
    });
}

int DB_trans_user_start(DB_CONTEXT* ctx)
{
    return db_guard([&]() -> int {
        if (ctx == nullptr)
            return VX_INVALID_POINTER;
        // Must run before the flag is set, since it commits only outside a user transaction. Work
        // done earlier is thereby kept apart from a later user rollback. The flag is set even when
        // this commit fails.
        const int code = DB_trans_updt_start(ctx);
        ctx->user_transaction = 1;
        ctx->autocommit_counter = 0;
        return code;
    });
}

int DB_trans_user_commit(DB_CONTEXT* ctx)
{
    return db_guard([&]() -> int {
        if (ctx == nullptr)
            return VX_INVALID_POINTER;
        // Cleared first; with the flag still set DB_trans_updt_commit would do nothing.
        ctx->user_transaction = 0;
        const int code = DB_trans_updt_commit(ctx);
        ctx->autocommit_counter = 0;
        return code;
    });
}

int DB_trans_user_rollback(DB_CONTEXT* ctx)
{
    return db_guard([&]() -> int {
        if (ctx == nullptr)
            return VX_INVALID_POINTER;
        // As for the commit, the flag goes first, or DB_trans_updt_rollback would skip the
        // rollback.
        ctx->user_transaction = 0;
        const int code = DB_trans_updt_rollback(ctx);
        ctx->autocommit_counter = 0;
        return code;
    });
}

int DB_trans_auto_commit_control(DB_CONTEXT* ctx)
{
    return db_guard([&]() -> int {
        if (ctx == nullptr)
            return VX_INVALID_POINTER;
        // Outside a user transaction every call commits. Inside one, only the call that fills the
        // autocommit interval does, and the user transaction then goes on.
        if (!ctx->user_transaction)
            return db_commit(ctx);
        return db_trans_autocommit_due(ctx) ? db_commit(ctx) : 0;
    });
}

int DB_trans_release_requests(DB_CONTEXT* ctx)
{
    return db_guard([&]() -> int {
        if (ctx == nullptr)
            return VX_INVALID_POINTER;
        // The commit's code is not passed on; the caller gets 0 either way.
        db_commit(ctx);
        return 0;
    });
}

int DB_trans_set_autocommit(DB_CONTEXT* ctx, int32_t interval)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    // 0 or a negative interval switches the counting in db_trans_autocommit_due off.
    ctx->callbacks.autocommit = interval;
    return 0;
}

void DB_trans_set_rollback_notifier(DB_CONTEXT* ctx, DB_ROLLBACK_NOTIFIER notifier)
{
    if (ctx != nullptr)
        ctx->callbacks.rollback_notifier = notifier;
}

namespace {

constexpr const char* kLineageIndex = "zyl_state_lineages_lid_ix";

// The STATE_LINEAGES_INDEX clause of the dictionary storage, or none.
std::string lineage_index_clause(DB_CONTEXT* ctx)
{
    // The clause stays empty when the configuration cannot be read, when its score is below 100 or
    // when the clause cannot be built. The index is then created with the server's defaults.
    DB_SYSTEM_TABLE_STORAGE storage{};
    std::string clause;
    if (DB_read_system_tab_storage_config(ctx, "DATA_DICTIONARY", "dbtune.zyl", &storage) == 0 &&
        storage.score >= 100 &&
        db_storage_clause_build(storage.state_lineages_index, DB_CLAUSE_INDEX, &clause) != 0)
        clause.clear();
    return clause;
}

// 1 when the lineages index is in place, 0 when not, or a failure.
int lineage_index_present(DB_CONTEXT* ctx)
{
    const std::string index = std::string(ctx->admin_schema) + "." + kLineageIndex;
    // to_regclass answers null for a missing relation instead of raising an error, so the query
    // yields 't' or 'f' in both cases.
    PgResult res;
    const int rc = db_query_params(ctx, "SELECT to_regclass($1) IS NOT NULL", &res,
                                   {index.c_str()});
    if (rc != 0)
        return rc;
    return PQntuples(res.get()) == 1 && PQgetvalue(res.get(), 0, 0)[0] == 't' ? 1 : 0;
}

}  // namespace

int DB_instance_lineages_index_create(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        // Asking first avoids sending any CREATE INDEX when the index is there, which is the usual
        // case after the first compress. 1 becomes status 0, a negative code is returned.
        const int present = lineage_index_present(ctx);
        if (present != 0)
            return present < 0 ? present : 0;
        char table[DB_NAME_TEXT_SIZE];
        db_state_lineages_table_name(ctx, table);
        // IF NOT EXISTS covers another session that creates the index between the question above
        // and this statement.
        std::string sql = std::string("CREATE INDEX IF NOT EXISTS ") + kLineageIndex + " ON " +
                          table + " (lineage_id)";
        const std::string clause = lineage_index_clause(ctx);
        if (!clause.empty())
            sql += " " + clause;
        const int rc = db_execute_immediate(ctx, sql.c_str(), 1, db_commit_mode(ctx));
        // The failed statement is printed and its code still returned; DB_trans_set_compress_mode
        // ignores that code.
        if (rc != 0) {
            std::fprintf(stderr, "Warning: Unable to create index %s on %s.\n", kLineageIndex,
                         table);
            std::fprintf(stderr, "SQL:%s\n", sql.c_str());
        }
        return rc;
    });
}

int DB_trans_set_compress_mode(DB_CONTEXT* ctx, int32_t mode)
{
    if (ctx != nullptr && mode != 0)
        DB_instance_lineages_index_create(ctx);
    // Set or cleared whatever became of the index, and skipped without a main session.
    if (ctx != nullptr && ctx->main != nullptr)
        ctx->main->writes_with_commit = mode != 0;
    return 0;
}
