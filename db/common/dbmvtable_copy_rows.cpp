/*
 * db/common/dbmvtable_copy_rows.cpp
 *    Rows that move between states over the shared statements of dbmvtable_sql, alike in both
 *    database libraries; each library gives its names and runs the statements (the library's
 *    part of dbmvtable_copy_rows.h).
 *
 * INTERFACE ROUTINES
 *    See dbmvtable_copy_rows.h.
 */
#include "db/common/dbmvtable_copy_rows.h"

#include <libpq-fe.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "db/common/dbansi.h"
#include "db/common/dblog_rows.h"
#include "db/common/dblogopen_io.h"
#include "db/interface/dblayer_cache.h"
#include "db/interface/dblog_io.h"
#include "db/interface/dblogopen_io.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kLayer = 0x4; /* a registration's layer flag */
constexpr int32_t kRowIdLogfile = 2;
constexpr int32_t kFeatureIdLogfile = 4;

/* The adds table's columns in table order, ZYL_STATE_ID left out: every business column,
 * those added after versioning began included. */
int adds_columns(DB_CONTEXT* ctx, const std::string& adds, std::vector<std::string>* out)
{
    PgResult res;
    const int rc = db_mv_copy_query(
        ctx,
        "SELECT a.attname FROM pg_catalog.pg_attribute a "
        "WHERE a.attrelid = CAST($1 AS regclass) AND a.attnum > 0 AND NOT a.attisdropped "
        "AND a.attname <> 'zyl_state_id' ORDER BY a.attnum",
        {adds.c_str()}, &res);
    if (rc != 0)
        return rc;
    for (int i = 0; i < PQntuples(res.get()); ++i)
        out->emplace_back(PQgetvalue(res.get(), i, 0));
    return out->empty() ? VX_TABLE_NOT_FOUND : 0;
}

/* The statements of the copy need no answer in between: one round trip, up to a failing test
 * point ("copy_changes_<n>" before the n-th). */
int copy_changes(DB_CONTEXT* ctx, const REGISTRATION* reg, int32_t target_state,
                 const std::string& changes, const std::string& lineage)
{
    const DbMvTables n = db_mv_tables_of(reg);
    std::vector<std::string> columns;
    int rc = adds_columns(ctx, n.adds, &columns);
    if (rc != 0)
        return rc;
    std::vector<std::string> statements = db_mv_copy_changes_statements(
        n, columns, target_state, changes, lineage, db_mv_equivalences_kept());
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

/* "IN (SELECT zyl_row_id ...)" of a logfile's ids. */
std::string ids_of(const std::string& data, const LOGFILE& lf)
{
    return "IN (SELECT zyl_row_id FROM " + data + " WHERE logfile_data_id = " +
           std::to_string(lf.logfile_data_id) + ")";
}

/* A temporary logfile of the registration: flags, table name and a copy of the record. */
LOGFILE temporary_logfile(const REGISTRATION* reg, int32_t flags, const std::string& table)
{
    LOGFILE lf{};
    std::memcpy(lf.tag, "LoG", 4);
    lf.flags = flags;
    lf.registration_id = reg->registration_id;
    lf.registration = *reg;
    std::snprintf(lf.table_name, sizeof lf.table_name, "%s", table.c_str());
    return lf;
}

/* The logfiles an operation made, deleted with their ids when it ends (in its transaction:
 * a rollback takes them too). */
struct WorkLogfiles {
    DB_CONTEXT* ctx;
    std::string data; /* the user's logfile data table */
    std::vector<LOGFILE> made;
    explicit WorkLogfiles(DB_CONTEXT* c) : ctx(c) {}
    WorkLogfiles(const WorkLogfiles&) = delete;
    WorkLogfiles& operator=(const WorkLogfiles&) = delete;
    ~WorkLogfiles()
    {
        const VX_ERROR kept = *db_log_error(ctx);
        size_t failed = 0;
        for (const LOGFILE& lf : made)
            if (DB_log_delete(ctx, lf.logfile_name) != 0 ||
                db_mv_copy_statements(ctx,
                                      {"DELETE FROM " + data + " WHERE logfile_data_id = " +
                                       std::to_string(lf.logfile_data_id)},
                                      &failed) != 0)
                db_debug("Unable to delete working logfile %s.\n", lf.logfile_name);
        *db_log_error(ctx) = kept;
    }
    /* Opens lf for adding under a new temporary name, kept for the deletion. */
    int open(LOGFILE* lf, int32_t* descriptor)
    {
        int rc = data.empty() ? db_mv_logfile_data_table(ctx, &data) : 0;
        if (rc == 0)
            rc = DB_log_make_name(ctx, lf->logfile_name);
        if (rc == 0)
            rc = DB_log_open(ctx, lf, 1, descriptor);
        if (rc != 0)
            return rc;
        made.push_back(*lf);
        return 0;
    }
    /* Closes an open logfile; the first failure of its fill (rc) or the close. */
    int close(int32_t descriptor, int rc)
    {
        const int closed = DB_log_close(ctx, descriptor);
        return rc != 0 ? rc : closed;
    }
    /* *given: a new, closed id logfile of the ids; *listed: its "IN (...)" text. */
    int ids(const REGISTRATION* reg, const int32_t* list, int32_t count, LOGFILE* given,
            std::string* listed)
    {
        *given = temporary_logfile(reg, kRowIdLogfile, db_mv_id_logfile_table(ctx, reg));
        int32_t descriptor = 0;
        int rc = open(given, &descriptor);
        if (rc != 0)
            return rc;
        rc = close(descriptor, count > 0 ? DB_log_add_id_list(ctx, descriptor, list, count) : 0);
        if (rc == 0)
            *listed = ids_of(data, *given);
        return rc;
    }
};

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
 * nothing for a table or a layer without shape tables. */
int log_state_shapes(const REGISTRATION* reg, const DbMvTables& n, const LAYER* layer,
                     int32_t state, const std::string& restrict, WorkLogfiles* work,
                     LOGFILE* shapes)
{
    if (layer == nullptr || !db_mv_has_shape_tables(layer))
        return 0;
    *shapes = temporary_logfile(reg, kFeatureIdLogfile, n.adds);
    std::snprintf(shapes->spatial_column, sizeof shapes->spatial_column, "%s",
                  layer->spatial_column);
    shapes->layer_id = layer->layer_id;
    int32_t descriptor = 0;
    int rc = work->open(shapes, &descriptor);
    if (rc != 0)
        return rc;
    const std::string shape = layer->spatial_column;
    const std::string where = "ZYL_STATE_ID = " + std::to_string(state) + " AND " + shape +
                              " IS NOT NULL AND " + n.rowid + " " + restrict;
    rc = db_log_add_query_rows(work->ctx, descriptor, nullptr, nullptr, where.c_str());
    return work->close(descriptor, rc);
}

/* The shapes of the logfile that no row version holds any more. */
int delete_orphans(DB_CONTEXT* ctx, const REGISTRATION* reg, const LAYER* layer,
                   const LOGFILE& shapes)
{
    return layer != nullptr && db_mv_has_shape_tables(layer)
               ? db_layer_delete_orphan_shapes(ctx, layer, reg->registration_id, &shapes)
               : 0;
}

/* Runs the steps; the failing one's message is printed. */
int run_steps(DB_CONTEXT* ctx, const std::vector<DbMvStep>& steps)
{
    std::vector<std::string> sql;
    for (const DbMvStep& s : steps)
        sql.push_back(s.sql);
    size_t failed = 0;
    const int rc = sql.empty() ? 0 : db_mv_copy_statements(ctx, sql, &failed);
    if (rc != 0)
        db_debug("%s (%d)\n", failed < steps.size() ? steps[failed].failure : "", rc);
    return rc;
}

/* The shapes the state's adds rows among listed hold are logged, and the steps run; then the
 * shapes no row version holds any more leave the layer. */
int run_with_shapes(DB_CONTEXT* ctx, const REGISTRATION* reg, const DbMvTables& n,
                    int32_t state, const std::string& listed, WorkLogfiles* work,
                    const std::vector<DbMvStep>& steps)
{
    LAYER* layer = nullptr;
    LOGFILE shapes{};
    int rc = layer_of(ctx, reg, &layer);
    if (rc == 0)
        rc = log_state_shapes(reg, n, layer, state, listed, work, &shapes);
    if (rc == 0)
        rc = run_steps(ctx, steps);
    return rc != 0 ? rc : delete_orphans(ctx, reg, layer, shapes);
}

int copy_state_rows(DB_CONTEXT* ctx, const REGISTRATION* reg, int32_t from,
                    const std::string& from_lineage, int32_t to, const std::string& to_lineage,
                    const int32_t* ids, int32_t count)
{
    const DbMvTables n = db_mv_tables_of(reg);
    WorkLogfiles work(ctx);
    LOGFILE given{}, seen = temporary_logfile(reg, kRowIdLogfile, reg->table_name);
    std::string given_ids;
    int rc = work.ids(reg, ids, count, &given, &given_ids);
    /* the ids the from-state sees */
    int32_t descriptor = 0;
    if (rc != 0 || (rc = work.open(&seen, &descriptor)) != 0)
        return rc;
    const std::string from_view = "(SELECT v.zyl_rid AS " + n.rowid + " FROM " +
                                  db_mv_visible_versions(n, from_lineage, "", "", given_ids) +
                                  ") " + reg->table_name;
    rc = db_log_add_query_rows(ctx, descriptor, nullptr, from_view.c_str(), nullptr);
    if ((rc = work.close(descriptor, rc)) != 0)
        return rc;
    const std::string listed = ids_of(work.data, seen);
    rc = run_with_shapes(ctx, reg, n, to, listed, &work,
                         {db_mv_delete_state_rows_step(n, to, listed)});
    std::vector<std::string> columns;
    if (rc == 0)
        rc = adds_columns(ctx, n.adds, &columns);
    if (rc != 0)
        return rc;
    return run_steps(ctx, db_mv_copy_rows_steps(n, columns, from, from_lineage, to, to_lineage,
                                                listed, db_mv_equivalences_kept()));
}

int restore_rows(DB_CONTEXT* ctx, const REGISTRATION* reg, int32_t state, const int32_t* ids,
                 int32_t count)
{
    const DbMvTables n = db_mv_tables_of(reg);
    WorkLogfiles work(ctx);
    LOGFILE given{};
    std::string listed;
    const int rc = work.ids(reg, ids, count, &given, &listed);
    return rc != 0 ? rc
                   : run_with_shapes(ctx, reg, n, state, listed, &work,
                                     db_mv_restore_steps(n, state, listed,
                                                         db_mv_equivalences_kept()));
}

int equivalence_rows(DB_CONTEXT* ctx, const REGISTRATION* reg, int32_t state_a,
                     const std::string& lineage_a, int32_t state_b,
                     const std::string& lineage_b, const int32_t* ids, int32_t count,
                     bool both, bool remove)
{
    if (!db_mv_equivalences_kept())
        return 0;
    const DbMvTables n = db_mv_tables_of(reg);
    WorkLogfiles work(ctx);
    LOGFILE given{};
    std::string listed;
    int rc = work.ids(reg, ids, count, &given, &listed);
    if (rc != 0)
        return rc;
    std::vector<DbMvStep> steps = {
        {db_mv_equivalence_statement(n, listed, lineage_a, state_b, remove),
         remove ? "Error when deleting equivalency entries." : "Error when adding equivalency entries."}};
    if (both)
        steps.push_back({db_mv_equivalence_statement(n, listed, lineage_b, state_a, remove),
                         remove ? "Error when deleting inverse equivalency entries."
                                : "Error when adding inverse equivalency entries."});
    return run_steps(ctx, steps);
}

/* The checks every row operation makes first, then body in the library's transaction. */
int row_operation(DB_CONTEXT* ctx, const REGISTRATION* reg, const int32_t* ids, int32_t count,
                  const std::function<int()>& body)
{
    if (ctx == nullptr || reg == nullptr || (count > 0 && ids == nullptr) || count < 0)
        return VX_INVALID_POINTER;
    return db_memory_guard([&]() -> int {
        const int rc = db_registration_check_names(ctx, reg);
        return rc != 0 ? rc : db_mv_rows_transaction(ctx, body);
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

} // namespace

int DB_registered_table_copy_changes(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                     int32_t target_state, const char* changes,
                                     const char* lineage)
{
    if (ctx == nullptr || reg == nullptr || changes == nullptr || lineage == nullptr)
        return VX_INVALID_POINTER;
    return db_memory_guard([&]() -> int {
        const int rc = db_registration_check_names(ctx, reg);
        return rc != 0 ? rc : copy_changes(ctx, reg, target_state, changes, lineage);
    });
}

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
