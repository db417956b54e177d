/*
 * db/sqlserver/dbmvtable_copy.cpp
 *    Rows that move between states of a multiversioned table: the copy of a branch's changes
 *    into a merged state, and the snapshot a merge reads in.
 *
 * INTERFACE ROUTINES
 *    See dbmvtable_copy.h.
 */
#include "db/sqlserver/dbmvtable_copy.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dblayer_io.h"
#include "db/sqlserver/dblog_io.h"
#include "db/common/dblogopen_io.h"
#include "db/common/dbmvtable_sql.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbmvtable_io.h"
#include "db/sqlserver/dbname.h"
#include "db/common/dbpq.h"
#include "db/sqlserver/dbregistry_io.h"
#include "db/sqlserver/dbtrans_io.h"
#include "vx_codes.h"

namespace {

/* The versioning tables of a registration, named owner.<kind><id>. */
DbMvTables copy_names(const REGISTRATION* reg)
{
    const std::string owner = std::string(reg->owner) + ".";
    const std::string id = std::to_string(reg->registration_id);
    return {owner + reg->table_name, owner + "a" + id, owner + "d" + id, owner + "e" + id,
            reg->rowid_column};
}

/* The adds table's columns in table order, ZYL_STATE_ID left out: every business column,
 * those added after versioning began included. */
int adds_columns(DB_CONTEXT* ctx, const std::string& adds, std::vector<std::string>* out)
{
    PgResult res;
    const int rc = db_query_params(
        ctx,
        "SELECT a.attname FROM pg_catalog.pg_attribute a "
        "WHERE a.attrelid = CAST($1 AS regclass) AND a.attnum > 0 AND NOT a.attisdropped "
        "AND a.attname <> 'zyl_state_id' ORDER BY a.attnum",
        &res, {adds.c_str()});
    if (rc != 0)
        return rc;
    for (int i = 0; i < PQntuples(res.get()); ++i)
        out->emplace_back(PQgetvalue(res.get(), i, 0));
    return out->empty() ? VX_TABLE_NOT_FOUND : 0;
}

int copy_changes(DB_CONTEXT* ctx, const REGISTRATION* reg, int32_t target_state,
                 const std::string& changes, const std::string& lineage)
{
    const DbMvTables n = copy_names(reg);
    std::vector<std::string> columns;
    int rc = adds_columns(ctx, n.adds, &columns);
    if (rc != 0)
        return rc;
    std::vector<std::string> statements = db_mv_copy_changes_statements(
        n, columns, target_state, changes, lineage, db_mv_equivalences_kept());
    /* the statements need no answer in between: one round trip, up to a failing test point */
    size_t sent = 0;
    int stopped = 0;
    while (sent < statements.size() && stopped == 0) {
        const std::string step = "copy_changes_" + std::to_string(sent + 1);
        if ((stopped = db_mvtable_step_point(ctx, step.c_str())) == 0)
            ++sent;
    }
    statements.resize(sent);
    rc = statements.empty() ? 0 : db_mvtable_set_statements(ctx, statements);
    if (rc == 0)
        rc = stopped;
    if (rc != 0)
        db_debug("DB_registered_table_copy_state (%s,%d) Execute error (%d).\n",
                 n.deletes.c_str(), target_state, rc);
    return rc;
}


/* ---- rows of an id list ---- */

constexpr int32_t kLayer = 0x4;
constexpr int32_t kRowIdLogfile = 2;
constexpr int32_t kFeatureIdLogfile = 4;

/* The current user's logfile-data table. */
std::string logfile_data(DB_CONTEXT* ctx)
{
    char user[DB_NAME_BUFFER] = "", data[DB_NAME_TEXT_SIZE];
    DB_instance_get_current_user(ctx, user);
    db_logfile_data_table_name(user, data);
    return data;
}

/* "IN (SELECT zyl_row_id ...)" of a logfile's ids. */
std::string ids_of(DB_CONTEXT* ctx, const LOGFILE& lf)
{
    return "IN (SELECT zyl_row_id FROM " + logfile_data(ctx) + " WHERE logfile_data_id = " +
           std::to_string(lf.logfile_data_id) + ")";
}

/* A temporary logfile of the registration: flags, table name and a copy of the record. */
LOGFILE temporary_logfile(const REGISTRATION* reg, int32_t flags, const char* table)
{
    LOGFILE lf{};
    std::memcpy(lf.tag, "LoG", 4);
    lf.flags = flags;
    lf.registration_id = reg->registration_id;
    lf.registration = *reg;
    db_name_copy_part(lf.table_name, sizeof lf.table_name, table != nullptr ? table : "");
    return lf;
}

/* Deletes a temporary logfile and its ids, keeping the connection's error record. */
void drop_logfile(DB_CONTEXT* ctx, const LOGFILE& lf)
{
    if (lf.logfile_name[0] == '\0')
        return;
    const VX_ERROR kept = ctx->error;
    if (DB_log_delete(ctx, lf.logfile_name) != 0)
        db_debug("Unable to delete working logfile %s.\n", lf.logfile_name);
    else
        db_query_params(ctx,
                        "DELETE FROM " + logfile_data(ctx) + " WHERE logfile_data_id = " +
                            std::to_string(lf.logfile_data_id),
                        nullptr, {}, true);
    ctx->error = kept;
}

/* The logfiles an operation made, deleted when it ends. */
struct WorkLogfiles {
    DB_CONTEXT* ctx;
    std::vector<LOGFILE> made;
    explicit WorkLogfiles(DB_CONTEXT* c) : ctx(c) {}
    WorkLogfiles(const WorkLogfiles&) = delete;
    WorkLogfiles& operator=(const WorkLogfiles&) = delete;
    ~WorkLogfiles()
    {
        for (const LOGFILE& lf : made)
            drop_logfile(ctx, lf);
    }
    /* *given: a new id logfile of the ids, deleted at the end. */
    int ids(const REGISTRATION* reg, const int32_t* ids, int32_t count, LOGFILE* given)
    {
        const int rc = db_make_id_logfile(ctx, reg, ids, count, given);
        if (rc == 0)
            made.push_back(*given);
        return rc;
    }
};

/* Opens lf for adding under a new temporary name. */
int open_new_logfile(DB_CONTEXT* ctx, LOGFILE* lf, int32_t* descriptor)
{
    int rc = DB_log_make_name(ctx, lf->logfile_name);
    if (rc == 0)
        rc = DB_log_open(ctx, lf, 1, descriptor);
    if (rc != 0)
        lf->logfile_name[0] = '\0';
    return rc;
}

/* Closes an open logfile; the first failure of the fill or the close. */
int close_logfile(DB_CONTEXT* ctx, int32_t descriptor, int rc)
{
    const int closed = DB_log_close(ctx, descriptor);
    return rc != 0 ? rc : closed;
}

/* The layer of a layer registration (null for a table): 0, or the look-up's failure. */
int layer_of(DB_CONTEXT* ctx, const REGISTRATION* reg, LAYER** layer)
{
    *layer = nullptr;
    if ((reg->object_flags & kLayer) == 0)
        return 0;
    return DB_layer_get_info_by_table_name(ctx, nullptr, reg->table_name, nullptr, reg->owner,
                                           layer);
}

/* The feature ids of the state's adds rows among restrict, in a new shape logfile (closed);
 * nothing for a table. */
int log_state_shapes(DB_CONTEXT* ctx, const REGISTRATION* reg, const DbMvTables& n,
                     const LAYER* layer, int32_t state, const std::string& restrict,
                     WorkLogfiles* work, LOGFILE* shapes)
{
    if (layer == nullptr)
        return 0;
    int32_t descriptor = 0;
    int rc = db_open_shape_logfile(ctx, reg, n.adds.c_str(), shapes, &descriptor);
    if (rc != 0)
        return rc;
    work->made.push_back(*shapes);
    const std::string shape = layer->spatial_column;
    const std::string where = "ZYL_STATE_ID = " + std::to_string(state) + " AND " + shape +
                              " IS NOT NULL AND " + n.rowid + " " + restrict;
    rc = db_log_add_query_rows(ctx, descriptor, nullptr, nullptr, where.c_str());
    return close_logfile(ctx, descriptor, rc);
}

/* The shapes of the logfile that no row version holds any more. */
int delete_orphans(DB_CONTEXT* ctx, const REGISTRATION* reg, const LAYER* layer,
                   const LOGFILE& shapes)
{
    return layer != nullptr
               ? db_layer_delete_orphan_shapes(ctx, layer, reg->registration_id, &shapes)
               : 0;
}

/* Runs statements in order; the first failure is printed with its message and returned. */
int run_all(DB_CONTEXT* ctx, const std::vector<DbMvStep>& steps)
{
    for (const DbMvStep& step : steps) {
        const int rc = db_query_params(ctx, step.sql, nullptr, {}, true);
        if (rc != 0) {
            db_debug("%s (%d)\n", step.failure, rc);
            return rc;
        }
    }
    return 0;
}

int copy_state_rows(DB_CONTEXT* ctx, const REGISTRATION* reg, int32_t from,
                    const std::string& from_lineage, int32_t to, const std::string& to_lineage,
                    const int32_t* ids, int32_t count)
{
    const DbMvTables n = copy_names(reg);
    WorkLogfiles work(ctx);
    LOGFILE given{}, seen = temporary_logfile(reg, kRowIdLogfile, reg->table_name);
    int rc = work.ids(reg, ids, count, &given);
    if (rc != 0)
        return rc;
    /* the ids the from-state sees */
    int32_t descriptor = 0;
    if ((rc = open_new_logfile(ctx, &seen, &descriptor)) != 0)
        return rc;
    work.made.push_back(seen);
    const std::string from_view =
        "(SELECT v.zyl_rid AS " + n.rowid + " FROM " +
        db_mv_visible_versions(n, from_lineage, "", "", ids_of(ctx, given)) + ") " + reg->table_name;
    rc = db_log_add_query_rows(ctx, descriptor, nullptr, from_view.c_str(), nullptr);
    if ((rc = close_logfile(ctx, descriptor, rc)) != 0)
        return rc;
    const std::string listed = ids_of(ctx, seen);
    LAYER* layer = nullptr;
    LOGFILE shapes{};
    if ((rc = layer_of(ctx, reg, &layer)) != 0 ||
        (rc = log_state_shapes(ctx, reg, n, layer, to, listed, &work, &shapes)) != 0)
        return rc;
    rc = run_all(ctx, {db_mv_delete_state_rows_step(n, to, listed)});
    if (rc == 0)
        rc = delete_orphans(ctx, reg, layer, shapes);
    std::vector<std::string> columns;
    if (rc == 0)
        rc = adds_columns(ctx, n.adds, &columns);
    if (rc != 0)
        return rc;
    return run_all(ctx, db_mv_copy_rows_steps(n, columns, from, from_lineage, to, to_lineage,
                                              listed, db_mv_equivalences_kept()));
}

int restore_rows(DB_CONTEXT* ctx, const REGISTRATION* reg, int32_t state, const int32_t* ids,
                 int32_t count)
{
    const DbMvTables n = copy_names(reg);
    WorkLogfiles work(ctx);
    LOGFILE given{};
    int rc = work.ids(reg, ids, count, &given);
    if (rc != 0)
        return rc;
    const std::string listed = ids_of(ctx, given);
    LAYER* layer = nullptr;
    LOGFILE shapes{};
    if ((rc = layer_of(ctx, reg, &layer)) != 0 ||
        (rc = log_state_shapes(ctx, reg, n, layer, state, listed, &work, &shapes)) != 0)
        return rc;
    rc = run_all(ctx, db_mv_restore_steps(n, state, listed, db_mv_equivalences_kept()));
    return rc != 0 ? rc : delete_orphans(ctx, reg, layer, shapes);
}

int equivalence_rows(DB_CONTEXT* ctx, const REGISTRATION* reg, int32_t state_a,
                     const std::string& lineage_a, int32_t state_b,
                     const std::string& lineage_b, const int32_t* ids, int32_t count,
                     bool both, bool remove)
{
    if (!db_mv_equivalences_kept())
        return 0;
    const DbMvTables n = copy_names(reg);
    WorkLogfiles work(ctx);
    LOGFILE given{};
    int rc = work.ids(reg, ids, count, &given);
    if (rc != 0)
        return rc;
    const std::string listed = ids_of(ctx, given);
    std::vector<DbMvStep> steps = {
        {db_mv_equivalence_statement(n, listed, lineage_a, state_b, remove),
         remove ? "Error when deleting equivalency entries." : "Error when adding equivalency entries."}};
    if (both)
        steps.push_back({db_mv_equivalence_statement(n, listed, lineage_b, state_a, remove),
                         remove ? "Error when deleting inverse equivalency entries."
                                : "Error when adding inverse equivalency entries."});
    return run_all(ctx, steps);
}

/* The checks every row operation makes first, then body. */
int row_operation(DB_CONTEXT* ctx, const REGISTRATION* reg, const int32_t* ids, int32_t count,
                  const std::function<int()>& body)
{
    if (ctx == nullptr || reg == nullptr || (count > 0 && ids == nullptr) || count < 0)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        const int rc = db_registration_check_names(ctx, reg);
        return rc != 0 ? rc : body();
    });
}

int equivalences_of(DB_CONTEXT* ctx, const REGISTRATION* reg, int32_t state_a,
                    const char* lineage_a, int32_t state_b, const char* lineage_b,
                    const int32_t* ids, int32_t count, int32_t both, bool remove)
{
    if (lineage_a == nullptr || lineage_b == nullptr)
        return VX_INVALID_POINTER;
    return row_operation(ctx, reg, ids, count, [&] {
        return equivalence_rows(ctx, reg, state_a, lineage_a, state_b, lineage_b, ids, count,
                                both != 0, remove);
    });
}

}  // namespace

int db_mvtable_set_statements(DB_CONTEXT* ctx, const std::vector<std::string>& sql)
{
    if (ctx == nullptr || !ctx->main)
        return VX_INVALID_POINTER;
    DB_DBMS_ERROR rec{};
    PqOptions opt;
    opt.guard = PqGuard::kNone;
    std::vector<PqSend> sends;
    for (const std::string& text : sql)
        sends.push_back([&text](PGconn* c) {
            return PQsendQueryParams(c, text.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
        });
    std::vector<PgResult> results;
    const int rc = pq_round_trip(ctx->main.get(), sends, opt, &results, &rec);
    if (rc != 0)
        db_ctx_set_dbms_error(ctx, rec);
    return rc;
}

int db_mvtable_set_statement(DB_CONTEXT* ctx, const std::string& sql)
{
    return db_mvtable_set_statements(ctx, {sql});
}

ZYL_BEGIN_DECLS

int DB_trans_begin_repeatable_read(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    if (ctx->user_transaction)
        return VX_TRANS_IN_PROGRESS;
    return db_guard([&]() -> int {
        const int rc = db_commit(ctx);
        if (rc != 0)
            return rc;
        /* the first statement of the block the commit left to open: before any query */
        return db_mvtable_set_statement(ctx, "SET TRANSACTION ISOLATION LEVEL REPEATABLE READ");
    });
}

int DB_registered_table_copy_changes(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                     int32_t target_state, const char* changes,
                                     const char* lineage)
{
    if (ctx == nullptr || reg == nullptr || changes == nullptr || lineage == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        const int rc = db_registration_check_names(ctx, reg);
        if (rc != 0)
            return rc;
        return copy_changes(ctx, reg, target_state, changes, lineage);
    });
}

ZYL_END_DECLS

/* ---- logfiles of the row operations ---- */

int db_make_id_logfile(DB_CONTEXT* ctx, const REGISTRATION* reg, const int32_t* ids,
                       int32_t count, LOGFILE* out)
{
    char table[DB_NAME_TEXT_SIZE];
    std::snprintf(table, sizeof table, "%s.%s.%s",
                  reg->database_name[0] != '\0' ? reg->database_name : ctx->current_database,
                  reg->owner, reg->table_name);
    *out = temporary_logfile(reg, kRowIdLogfile, table);
    int32_t descriptor = 0;
    int rc = open_new_logfile(ctx, out, &descriptor);
    if (rc != 0)
        return rc;
    rc = close_logfile(ctx, descriptor, count > 0 ? DB_log_add_id_list(ctx, descriptor, ids, count) : 0);
    if (rc != 0) {
        drop_logfile(ctx, *out);
        out->logfile_name[0] = '\0';
    }
    return rc;
}

int db_open_shape_logfile(DB_CONTEXT* ctx, const REGISTRATION* reg, const char* adds,
                          LOGFILE* out, int32_t* descriptor)
{
    LAYER* layer = nullptr;
    int rc = layer_of(ctx, reg, &layer);
    if (rc == 0 && layer == nullptr)
        rc = VX_LAYER_NOT_FOUND;
    if (rc != 0)
        return rc;
    *out = temporary_logfile(reg, kFeatureIdLogfile, adds);
    std::snprintf(out->spatial_column, sizeof out->spatial_column, "%s", layer->spatial_column);
    out->layer_id = layer->layer_id;
    return open_new_logfile(ctx, out, descriptor);
}

ZYL_BEGIN_DECLS

int DB_registered_table_copy_state_rows(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                        int32_t from_state, const char* from_lineage,
                                        int32_t to_state, const char* to_lineage,
                                        const int32_t* ids, int32_t count)
{
    if (from_lineage == nullptr || to_lineage == nullptr)
        return VX_INVALID_POINTER;
    return row_operation(ctx, reg, ids, count, [&] {
        return copy_state_rows(ctx, reg, from_state, from_lineage, to_state, to_lineage, ids,
                               count);
    });
}

int DB_registered_table_restore_rows(DB_CONTEXT* ctx, const REGISTRATION* reg, int32_t state,
                                     const int32_t* ids, int32_t count)
{
    return row_operation(ctx, reg, ids, count,
                         [&] { return restore_rows(ctx, reg, state, ids, count); });
}

int DB_registered_table_equivalence_rows(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                         int32_t state_a, const char* lineage_a,
                                         int32_t state_b, const char* lineage_b,
                                         const int32_t* ids, int32_t count, int32_t both)
{
    return equivalences_of(ctx, reg, state_a, lineage_a, state_b, lineage_b, ids, count, both,
                           false);
}

int DB_registered_table_unequivalence_rows(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                           int32_t state_a, const char* lineage_a,
                                           int32_t state_b, const char* lineage_b,
                                           const int32_t* ids, int32_t count, int32_t both)
{
    return equivalences_of(ctx, reg, state_a, lineage_a, state_b, lineage_b, ids, count, both,
                           true);
}

ZYL_END_DECLS
