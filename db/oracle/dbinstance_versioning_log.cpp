/*
 * db/oracle/dbinstance_versioning_log.cpp
 *    The log of compress runs: one compress_log row per run, written "IN PROGRESS" at its
 *    start and completed at its end; the table is made by the first start that misses it.
 *
 * NOTES
 *    A row is named by its key log_id (PostgreSQL has no stable row address), which the
 *    context keeps as text from the start to the finish. The finish binds the status, so any
 *    text of up to 20 characters is stored as given.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "db/interface/dbs_pinfo.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbinstance_versioning.h"
#include "db/oracle/dbmisc_io.h"
#include "vx_codes.h"

using namespace dbversioning;

namespace {

// Same width as compress_status in create_log_table; DB_instance_compress_log_finish cuts longer
// text to it before binding, so the UPDATE does not fail on the column's width.
constexpr size_t kStatusChars = 20;

// Runs only after an insert has reported the table missing, so it has no existence check of its
// own. compress_end and end_state_count are nullable because a row is written before its run has
// ended, and log_id is generated, which is why the insert does not name it.
int create_log_table(DB_CONTEXT* ctx)
{
    return run(ctx, "CREATE TABLE " + table(ctx, "compress_log") +
                        " (log_id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, zyl_id integer "
                        "NOT NULL, server_id integer NOT NULL, direct_connect varchar(1) NOT "
                        "NULL, compress_start timestamp(0) NOT NULL, start_state_count integer "
                        "NOT NULL, compress_end timestamp(0) NULL, end_state_count integer NULL, "
                        "compress_status varchar(20) NULL)");
}

// Binds travel as text in the order of their placeholders, hence the ::int4 casts and the need to
// keep the vector and the VALUES list in step. Any nonzero direct_connect is stored as Y. The end
// columns stay NULL until the finish fills them.
int insert_log_row(DB_CONTEXT* ctx, const SM_PINFO& p, int32_t direct_connect, int32_t count,
                   int64_t* id)
{
    /* as a query, so that its value comes back into the define */
    return query_int(ctx,
                     "WITH added AS (INSERT INTO " + table(ctx, "compress_log") +
                         " (zyl_id, server_id, direct_connect, compress_start, "
                         "start_state_count, compress_status) VALUES (:zyl_id::int4, "
                         ":server_id::int4, :direct, now() AT TIME ZONE 'UTC', :count::int4, "
                         "'IN PROGRESS') RETURNING log_id) SELECT log_id FROM added",
                     {std::to_string(p.zyl_id), std::to_string(p.server_id),
                      direct_connect != 0 ? "Y" : "N", std::to_string(count)},
                     id);
}

// Puts a general message in err_msg1 and moves the cause to err_msg2. The cause is copied first
// because the snprintf into err_msg1 would overwrite it.
void log_insert_failed(DB_CONTEXT* ctx)
{
    VX_ERROR& e = ctx->error;
    const std::string detail = e.err_msg1;
    e.zyl_error = VX_DBMS_ERROR;
    std::snprintf(e.err_msg1, sizeof e.err_msg1, "Error inserting into %s.COMPRESS_LOG.",
                  admin_owner(ctx).c_str());
    std::snprintf(e.err_msg2, sizeof e.err_msg2, "%s", detail.c_str());
}

} // namespace

// The row id and the active flag are set last, after the insert and any commit have succeeded, so
// a start that fails earlier leaves both as they were and the finish has no new row to complete.
int DB_instance_compress_log_start(DB_CONTEXT* ctx, int32_t direct_connect)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        SM_PINFO* own = nullptr;
        if (ctx->callbacks.pinfo_get_own == nullptr)
            return VX_OUT_OF_CONTEXT;
        int rc = ctx->callbacks.pinfo_get_own(ctx->callbacks.server_connection, &own);
        if (rc != 0)
            return rc;
        if (own == nullptr)
            return VX_INVALID_POINTER;
        int32_t count = 0;
        if ((rc = DB_instance_get_state_count(ctx, &count)) != 0)
            return rc;
        int64_t id = 0;
        rc = insert_log_row(ctx, *own, direct_connect, count, &id);
        // Only a missing table leads to a second attempt, and only one. A failed CREATE returns
        // its own code, while any other insert failure, first or second, becomes VX_DBMS_ERROR
        // below.
        if (rc == VX_TABLE_NOT_FOUND) {
            if ((rc = create_log_table(ctx)) != 0)
                return rc;
            rc = insert_log_row(ctx, *own, direct_connect, count, &id);
        }
        if (rc != 0) {
            log_insert_failed(ctx);
            return VX_DBMS_ERROR;
        }
        // Under held commits the row stays part of the caller's transaction and is lost if the
        // caller rolls back.
        if (!db_commits_held(ctx) && db_oci_commit(ctx) != 0) {
            db_ctx_set_dbms_error(ctx, db_ctx_oci_error(ctx));
            return VX_DBMS_ERROR;
        }
        // Kept as decimal text, so log_id 42 becomes "42"; the finish binds this text and casts it
        // back with ::int8.
        std::snprintf(ctx->compress_log_row_id, sizeof ctx->compress_log_row_id, "%lld",
                      static_cast<long long>(id));
        ctx->compress_log_active = 1;
        return 0;
    });
}

int DB_instance_compress_log_finish(DB_CONTEXT* ctx, const char* status)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    // Saved so that closing the log does not replace the error record the compress run left. It is
    // put back after success and failure alike, so a failure here shows only in the return code.
    const VX_ERROR kept = ctx->error;
    if (ctx->compress_log_active == 0)
        return VX_OUT_OF_CONTEXT;
    const int rc = db_guard([&]() -> int {
        std::string text = status != nullptr ? status : "";
        if (text.size() > kStatusChars)
            text.resize(kStatusChars);
        int64_t unused = 0;
        // The state count is taken inside the UPDATE itself. The outer SELECT gives query_int a
        // row to read; its value is not used.
        int code = query_int(ctx,
                             "WITH done AS (UPDATE " + table(ctx, "compress_log") +
                                 " SET compress_end = now() AT TIME ZONE 'UTC', "
                                 "end_state_count = (SELECT count(*) FROM " +
                                 table(ctx, "states") +
                                 "), compress_status = :status WHERE log_id = :id::int8 "
                                 "RETURNING 1) SELECT count(*) FROM done",
                             {text, ctx->compress_log_row_id}, &unused);
        if (code == 0 && !db_commits_held(ctx) && db_oci_commit(ctx) != 0)
            code = VX_DBMS_ERROR;
        return code;
    });
    ctx->error = kept;
    // Cleared on success only, so after a failed finish the row id is still active and the call
    // can be repeated.
    if (rc == 0)
        ctx->compress_log_active = 0;
    return rc;
}
