/*
 * server/svr_funcs_log.cpp
 *    The logfile workers (see svr_funcs_log.h).
 *
 * INTERFACE ROUTINES
 *    S_log_open, S_log_open_log, S_log_close, S_log_delete, S_log_add_id_list,
 *    S_log_delete_id_list, S_log_ids_end, S_log_batches_written, S_log_sort, S_log_count,
 *    S_log_set_type, S_log_combine, S_log_copy, S_log_make_name, S_log_calculate_extent,
 *    S_log_get_by_name, S_log_get_by_owner, S_log_get_by_table, S_log_get_open_log_info,
 *    S_log_create, S_log_alter, S_log_count_ids, S_log_get_id_list, S_log_grant_access,
 *    S_log_revoke_access
 *
 * NOTES
 *    A worker hands the database layer's code back unchanged, with its extended error copied
 *    into the connection's record; the commit that ends a writing command never hides the
 *    code of the call that failed.
 */
#include "server/svr_funcs_log.h"

#include <cstdio>
#include <cstring>

#include "common/codepage.h"
#include "db/interface/dbenvelope.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dblayer_cache.h"
#include "db/interface/dblog_io.h"
#include "db/interface/dblogopen_io.h"
#include "db/interface/dbtrans_io.h"
#include "server/svr_funcs_layer_int.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kPersistent = 1;
constexpr int32_t kTableLogfile = 2;
constexpr int32_t kLayerLogfile = 4;
constexpr int32_t kPersistentType = 1;
constexpr int32_t kTemporaryType = 2;
constexpr int32_t kOpenWrite = 1;
constexpr int32_t kOpenAppend = 2;
constexpr int32_t kOpenCreate = 3;

// Ends a command whose database calls wrote: outside a user transaction the writes are
// committed, whatever rc is; rc stays the result unless it was 0 and the commit failed.
int32_t commit_writes(SVR_CONNECTION* conn, int32_t rc)
{
    if (conn->user_transaction)
        return rc;
    const int32_t done = DB_trans_updt_commit(conn->ctx);
    if (rc != 0)
        return rc;
    return svr_copy_db_error(conn, done);
}

// commit_writes when a batch of buffered ids went out since before.
int32_t commit_if_written(SVR_CONNECTION* conn, int32_t before, int32_t rc)
{
    return DB_log_batches_written(conn->ctx) != before ? commit_writes(conn, rc) : rc;
}

// A count result of the database layer: a non-negative one is the count, with 0 answered.
int32_t count_result(SVR_CONNECTION* conn, int32_t rc, int32_t* count)
{
    if (rc < 0)
        return svr_copy_db_error(conn, rc);
    if (rc > 0)
        *count = rc;
    return 0;
}

template <size_t N>
void copy_text(char (&field)[N], const char* text)
{
    std::snprintf(field, N, "%s", text);
}

// Step 3 of the envelope: the layer of the logfile's features.
int32_t logfile_layer(SVR_CONNECTION* conn, const LOGFILE& lf, SvrLayer* layer)
{
    if ((lf.flags & kLayerLogfile) != 0)
        return svr_find_layer_id(conn, lf.layer_id, layer);
    char user[64] = "";
    DB_instance_get_current_user(conn->ctx, user);
    LAYER* found = nullptr;
    const int32_t rc =
        DB_layer_get_info_by_table_name(conn->ctx, nullptr, lf.table_name, nullptr, user, &found);
    if (rc != 0)
        return svr_copy_db_error(conn, rc);
    return svr_layer_copy(found, &layer->rec);
}

int32_t open_and_read_back(SVR_CONNECTION* conn, LOGFILE* lf, int32_t mode, int32_t* descriptor)
{
    int32_t rc = svr_copy_db_error(conn, DB_log_open(conn->ctx, lf, mode, descriptor));
    if (rc == 0)
        rc = svr_copy_db_error(conn, DB_log_get_by_fdes(conn->ctx, *descriptor, lf));
    return rc;
}

// An opening writes when it may create a logfile or give it new ids; one for reading only
// when it wrote out another descriptor's buffered ids.
int32_t end_open(SVR_CONNECTION* conn, int32_t mode, int32_t before, int32_t rc)
{
    return mode != 0 ? commit_writes(conn, rc) : commit_if_written(conn, before, rc);
}

}  // namespace

int32_t S_log_batches_written(SVR_CONNECTION* conn) { return DB_log_batches_written(conn->ctx); }

int32_t S_log_open(SVR_CONNECTION* conn, const char* name, char* table, int32_t mode,
                   int32_t type, int32_t* descriptor)
{
    *descriptor = 0;
    LOGFILE lf{};
    copy_text(lf.logfile_name, name);
    lf.flags = kLayerLogfile | (type == kPersistentType ? kPersistent : 0);
    if (mode == kOpenWrite || mode == kOpenCreate) {
        SvrLayer layer;
        const int32_t rc = svr_find_layer(conn, table, nullptr, &layer);
        if (rc != 0)
            return rc;
        copy_text(lf.table_name, table);
        copy_text(lf.spatial_column, layer.rec.spatial_column);
    }
    const int32_t before = DB_log_batches_written(conn->ctx);
    int32_t fd = 0;
    int32_t rc = svr_copy_db_error(conn, DB_log_open(conn->ctx, &lf, mode, &fd));
    if (rc == 0 && mode == kOpenAppend) {
        LOGFILE opened{};
        rc = svr_copy_db_error(conn, DB_log_get_by_fdes(conn->ctx, fd, &opened));
        if (rc == 0)
            std::snprintf(table, sizeof opened.table_name, "%s", opened.table_name);
    }
    if (rc == 0)
        *descriptor = fd;
    return end_open(conn, mode, before, rc);
}

int32_t S_log_open_log(SVR_CONNECTION* conn, LOGFILE* logfile, int32_t mode,
                       int32_t* descriptor)
{
    *descriptor = 0;
    const int32_t before = DB_log_batches_written(conn->ctx);
    return end_open(conn, mode, before, open_and_read_back(conn, logfile, mode, descriptor));
}

int32_t S_log_close(SVR_CONNECTION* conn, int32_t descriptor)
{
    const int32_t before = DB_log_batches_written(conn->ctx);
    const int32_t rc = svr_copy_db_error(conn, DB_log_close(conn->ctx, descriptor));
    return commit_if_written(conn, before, rc);
}

int32_t S_log_delete(SVR_CONNECTION* conn, const char* name)
{
    return commit_writes(conn, svr_copy_db_error(conn, DB_log_delete(conn->ctx, name)));
}

int32_t S_log_add_id_list(SVR_CONNECTION* conn, int32_t descriptor, const int32_t* ids,
                          int32_t count)
{
    return svr_copy_db_error(conn, DB_log_add_id_list(conn->ctx, descriptor, ids, count));
}

int32_t S_log_delete_id_list(SVR_CONNECTION* conn, int32_t descriptor, const int32_t* ids,
                             int32_t count)
{
    return svr_copy_db_error(conn, DB_log_delete_id_list(conn->ctx, descriptor, ids, count));
}

int32_t S_log_ids_end(SVR_CONNECTION* conn, int32_t batches_before, int32_t rc)
{
    return commit_if_written(conn, batches_before, rc);
}

int32_t S_log_sort(SVR_CONNECTION* conn, const char* name, int32_t* count)
{
    *count = 0;
    int32_t n = 0;
    const int32_t rc = DB_log_sort(conn->ctx, name, &n);
    return commit_writes(conn, count_result(conn, rc < 0 ? rc : n, count));
}

int32_t S_log_count(SVR_CONNECTION* conn, int32_t descriptor, int32_t* count)
{
    *count = 0;
    const int32_t before = DB_log_batches_written(conn->ctx);
    LOGFILE lf{};
    int32_t rc = svr_copy_db_error(conn, DB_log_get_by_fdes(conn->ctx, descriptor, &lf));
    if (rc == 0) {
        int32_t n = 0;
        rc = DB_log_count(conn->ctx, &lf, &n);
        rc = count_result(conn, rc < 0 ? rc : n, count);
    }
    return commit_if_written(conn, before, rc);
}

int32_t S_log_set_type(SVR_CONNECTION* conn, const char* name, int32_t type)
{
    LOGFILE lf{};
    int32_t rc = svr_copy_db_error(conn, DB_log_get_by_name(conn->ctx, name, &lf));
    if (rc != 0)
        return rc;
    if (type == kPersistentType)
        lf.flags |= kPersistent;
    else if (type == kTemporaryType)
        lf.flags &= kTableLogfile | kLayerLogfile;
    else
        return VX_INVALID_PARAM_VALUE;
    return commit_writes(conn, svr_copy_db_error(conn, DB_log_alter(conn->ctx, &lf)));
}

int32_t S_log_combine(SVR_CONNECTION* conn, const char* first, const char* second,
                      const char* result, int32_t operation)
{
    int32_t count = 0;
    int32_t rc = DB_log_combine(conn->ctx, first, second, result, operation, &count);
    rc = commit_writes(conn, svr_copy_db_error(conn, rc < 0 ? rc : 0));
    return rc != 0 ? rc : count;
}

int32_t S_log_copy(SVR_CONNECTION* conn, const char* source, const char* target)
{
    return commit_writes(conn, svr_copy_db_error(conn, DB_log_copy(conn->ctx, source, target)));
}

int32_t S_log_make_name(SVR_CONNECTION* conn, char* name)
{
    const int32_t rc = svr_copy_db_error(conn, DB_log_make_name(conn->ctx, name));
    if (rc == 0 && conn->codepage.convert)
        CODEPAGE_tocpg(name, sizeof(LOGFILE{}.logfile_name), &conn->codepage);
    return rc;
}

int32_t S_log_calculate_extent(SVR_CONNECTION* conn, const char* name,
                               const VX_SQL_CONSTRUCT* construct, double values[6])
{
    int32_t rc = svr_copy_db_error(conn, DB_trans_def_start(conn->ctx));
    LOGFILE lf{};
    if (rc == 0)
        rc = svr_copy_db_error(conn, DB_log_get_by_name(conn->ctx, name, &lf));
    SvrLayer layer;
    if (rc == 0)
        rc = logfile_layer(conn, lf, &layer);
    VX_ENVELOPE e{};
    if (rc == 0)
        rc = svr_copy_db_error(conn, DB_envelope_get_by_logfile(conn->ctx, &layer.rec, &lf,
                                                                construct, nullptr, &e,
                                                                &values[4], &values[5]));
    /* no feature passed: the database layer leaves the envelope inverted */
    if (rc == 0 && (e.minx > e.maxx || e.miny > e.maxy))
        rc = svr_set_error(conn, VX_STREAM_FINISHED);
    /* the read's locks on the layer's tables end with the command, whatever it gave */
    const int32_t done = DB_trans_def_commit(conn->ctx);
    if (rc == 0 && (rc = svr_copy_db_error(conn, done)) == 0) {
        values[0] = e.minx;
        values[1] = e.miny;
        values[2] = e.maxx;
        values[3] = e.maxy;
    }
    return rc;
}

int32_t S_log_get_by_name(SVR_CONNECTION* conn, const char* name, LOGFILE* out)
{
    return svr_copy_db_error(conn, DB_log_get_by_name(conn->ctx, name, out));
}

int32_t S_log_get_by_owner(SVR_CONNECTION* conn, const char* owner, LOGFILE** list,
                           int32_t* count)
{
    return svr_copy_db_error(conn, DB_log_get_by_owner(conn->ctx, owner, list, count));
}

int32_t S_log_get_by_table(SVR_CONNECTION* conn, const char* owner, const char* table,
                           LOGFILE** list, int32_t* count)
{
    return svr_copy_db_error(conn, DB_log_get_by_table(conn->ctx, owner, table, list, count));
}

int32_t S_log_get_open_log_info(SVR_CONNECTION* conn, int32_t descriptor, LOGFILE* out)
{
    return svr_copy_db_error(conn, DB_log_get_by_fdes(conn->ctx, descriptor, out));
}

int32_t S_log_create(SVR_CONNECTION* conn, LOGFILE* logfile)
{
    return commit_writes(conn, svr_copy_db_error(conn, DB_log_create(conn->ctx, logfile)));
}

int32_t S_log_alter(SVR_CONNECTION* conn, const LOGFILE* logfile)
{
    return commit_writes(conn, svr_copy_db_error(conn, DB_log_alter(conn->ctx, logfile)));
}

int32_t S_log_count_ids(SVR_CONNECTION* conn, const LOGFILE* logfile, int32_t* count)
{
    *count = 0;
    const int32_t before = DB_log_batches_written(conn->ctx);
    int32_t n = 0;
    const int32_t rc = DB_log_count(conn->ctx, logfile, &n);
    return commit_if_written(conn, before, count_result(conn, rc < 0 ? rc : n, count));
}

int32_t S_log_get_id_list(SVR_CONNECTION* conn, int32_t descriptor, int32_t wanted,
                          int32_t* ids, int32_t* count)
{
    *count = 0;
    const int32_t rc = DB_log_get_id_list(conn->ctx, descriptor, wanted, ids, count);
    if (rc != VX_STREAM_FINISHED)
        svr_copy_db_error(conn, rc);
    return rc;
}

int32_t S_log_grant_access(SVR_CONNECTION* conn, const char* owner, const char* user)
{
    return commit_writes(conn,
                         svr_copy_db_error(conn, DB_log_grant_access(conn->ctx, owner, user)));
}

int32_t S_log_revoke_access(SVR_CONNECTION* conn, const char* owner, const char* user)
{
    return commit_writes(conn,
                         svr_copy_db_error(conn, DB_log_revoke_access(conn->ctx, owner, user)));
}
