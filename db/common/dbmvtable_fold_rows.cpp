/*
 * db/common/dbmvtable_fold_rows.cpp
 *    State deletes and trims over the shared statements of dbmvtable_sql, alike in both
 *    database libraries; each library gives its tables and its state deletes (the library's
 *    part of dbmvtable_fold_rows.h).
 *
 * INTERFACE ROUTINES
 *    See dbmvtable_fold_rows.h.
 *
 * NOTES
 *    The shapes a fold may leave unheld are gathered before its rows move, and deleted after,
 *    when no business row and no adds row holds them any more.
 */
#include "db/common/dbmvtable_fold_rows.h"

#include <libpq-fe.h>

#include <functional>
#include <string>
#include <vector>

#include "db/common/dbansi.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kStateViewKind = 3;
constexpr int32_t kEquivalenceTrimKind = 11;

/* ---- shapes ---- */

/* The feature ids that select gives, as an array text ("{1,2}"; "" for none). */
int gather_shapes(DB_CONTEXT* ctx, const std::string& select, std::string* fids)
{
    PgResult res;
    const int rc = db_mvtable_set_statements(
        ctx, {"SELECT array_agg(DISTINCT k) FROM (" + select + ") x(k)"}, {}, &res);
    if (rc == 0 && PQntuples(res.get()) == 1 && !PQgetisnull(res.get(), 0, 0))
        *fids = PQgetvalue(res.get(), 0, 0);
    return rc;
}

/* The gathered features that no business row and no adds row holds leave the layer. */
int delete_orphan_shapes(DB_CONTEXT* ctx, const DbMvFoldTables& t, const std::string& fids)
{
    if (t.layer_id == 0 || fids.empty())
        return 0;
    std::vector<std::string> sql;
    if (!t.spatial_index.empty())
        sql.push_back(db_mv_unheld_shapes_delete(t.mv, t.shape, t.spatial_index, "sp_fid"));
    sql.push_back(db_mv_unheld_shapes_delete(t.mv, t.shape, t.features, "fid"));
    const int rc = db_mvtable_set_statements(ctx, sql, {fids.c_str()});
    if (rc != 0)
        db_debug("Error when deleting orphan shapes of layer %d.\n", t.layer_id);
    return rc;
}

/* ---- the removal of states ---- */

int remove_list(DB_CONTEXT* ctx, const DbMvFoldTables& t, const std::string& list)
{
    std::string fids;
    int rc = t.layer_id != 0 ? gather_shapes(ctx, db_mv_shapes_of_adds(t.mv, t.shape, list), &fids)
                             : 0;
    if (rc == 0)
        rc = db_mvtable_set_statements(
            ctx, db_mv_removal_statements(t.mv, list, db_mv_equivalences_kept()));
    if (rc != 0) {
        db_debug("DB_registered_table_remove_state (%s,(%s)) Execute error (%d).\n",
                 t.mv.business.c_str(), list.c_str(), rc);
        return rc;
    }
    return delete_orphan_shapes(ctx, t, fids);
}

/* The rows of the states leave every table, a layer's table on its own round trips (its shapes
 * are gathered first), the others' statements going with the state deletes in one. */
int remove_states(DB_CONTEXT* ctx, const REGISTRATION* regs, int32_t nregs, const int32_t* ids,
                  int32_t count)
{
    std::string list;
    for (int32_t i = 0; i < count; ++i)
        list.append(i > 0 ? "," : "").append(std::to_string(ids[i]));
    std::vector<std::string> sql;
    for (int32_t i = 0; i < nregs; ++i) {
        DbMvFoldTables t;
        int rc = db_mv_fold_tables(ctx, &regs[i], &t);
        if (rc == 0 && t.layer_id != 0)
            rc = remove_list(ctx, t, list);
        else if (rc == 0)
            for (std::string& s : db_mv_removal_statements(t.mv, list, db_mv_equivalences_kept()))
                sql.push_back(std::move(s));
        if (rc != 0)
            return rc;
    }
    int rc = db_mv_state_delete_statements(ctx, ids, count, &sql);
    if (rc != 0)
        return rc;
    size_t failed = 0;
    rc = db_mvtable_set_statements(ctx, sql, {}, nullptr, &failed,
                                   "DB_registered_tables_remove_states ((" + list + "))\n");
    if (rc != 0)
        db_debug("DB_registered_tables_remove_states ((%s)) Execute error (%d) in <%s>.\n",
                 list.c_str(), rc, failed < sql.size() ? sql[failed].c_str() : "");
    return rc;
}

/* ---- the fold into the base and the trim ---- */

/* The business table's columns, joined by ",", bare and each after "a." (generated columns,
 * which take no value, left out). */
int business_column_list(DB_CONTEXT* ctx, const std::string& business, std::string* bare,
                         std::string* qualified)
{
    PgResult res;
    const int rc = db_mvtable_set_statements(
        ctx,
        {"SELECT string_agg(attname, ',' ORDER BY attnum), string_agg('a.' || attname, ',' "
         "ORDER BY attnum) FROM pg_catalog.pg_attribute WHERE attrelid = CAST($1 AS regclass) "
         "AND attnum > 0 AND NOT attisdropped AND attgenerated = ''"},
        {business.c_str()}, &res);
    if (rc != 0)
        return rc;
    if (PQntuples(res.get()) != 1 || PQgetisnull(res.get(), 0, 0))
        return VX_TABLE_NOT_FOUND;
    *bare = PQgetvalue(res.get(), 0, 0);
    *qualified = PQgetvalue(res.get(), 0, 1);
    return 0;
}

/* The steps in one round trip: a failure fails those after it too (the transaction is
 * aborted), so nothing is gained by waiting for each. */
int run_steps(DB_CONTEXT* ctx, const char* operation, const DbMvFoldTables& t, int32_t state,
              const std::vector<DbMvStep>& steps)
{
    std::vector<std::string> sql;
    for (const DbMvStep& s : steps)
        sql.push_back(s.sql);
    size_t failed = 0;
    const std::string note = std::string(operation) + " (" + t.mv.business + "," +
                             std::to_string(state) + ")\n";
    const int rc = db_mvtable_set_statements(ctx, sql, {}, nullptr, &failed, note);
    if (rc != 0) {
        db_debug("%s (%s,%d) Execute error (%d).\n", operation, t.mv.business.c_str(), state, rc);
        db_debug("%s", failed < steps.size() ? steps[failed].failure : "");
    }
    return rc;
}

/* What a fold into the base or a trim into a kept state does, in order: the equivalence
 * steps over the view of the ancestor's lineage (when equivalences are kept), the gathering
 * of the shapes it may leave unheld, the row steps, and the deletion of those shapes. */
struct FoldPlan {
    const char* operation;
    int32_t state;     /* the folded or kept state */
    int32_t view_kind; /* of db_mv_state_view_text */
    std::function<std::vector<DbMvStep>(const DbMvFoldTables&, const std::string& view)>
        equivalence_steps;
    std::function<std::string(const DbMvFoldTables&)> shapes;
    std::function<std::vector<DbMvStep>(const DbMvFoldTables&, const std::string& columns,
                                        const std::string& a_columns)>
        row_steps;
    bool needs_columns; /* whether row_steps takes the business table's columns */
};

int fold(DB_CONTEXT* ctx, const REGISTRATION* reg, int32_t ancestor, const std::string& lineage,
         const FoldPlan& plan)
{
    DbMvFoldTables t;
    int rc = db_mv_fold_tables(ctx, reg, &t);
    std::string view;
    if (rc == 0)
        rc = db_mv_state_view_text(ctx, reg, t.mv, plan.view_kind, ancestor, lineage.c_str(),
                                   &view);
    if (rc == 0 && db_mv_equivalences_kept())
        rc = run_steps(ctx, plan.operation, t, plan.state, plan.equivalence_steps(t, view));
    std::string fids;
    if (rc == 0 && t.layer_id != 0)
        rc = gather_shapes(ctx, plan.shapes(t), &fids);
    std::string columns, a_columns;
    if (rc == 0 && plan.needs_columns)
        rc = business_column_list(ctx, t.mv.business, &columns, &a_columns);
    if (rc == 0)
        rc = run_steps(ctx, plan.operation, t, plan.state, plan.row_steps(t, columns, a_columns));
    return rc != 0 ? rc : delete_orphan_shapes(ctx, t, fids);
}

int make_state_base(DB_CONTEXT* ctx, const REGISTRATION* reg, int32_t state, int32_t ancestor,
                    const std::string& lineage, const std::string& trimmed)
{
    FoldPlan plan{"DB_registered_table_make_state_base", state, kStateViewKind,
                  [&](const DbMvFoldTables& t, const std::string& view) {
                      return db_mv_base_equivalence_steps(t.mv, view, lineage, trimmed);
                  },
                  [&](const DbMvFoldTables& t) {
                      return "SELECT b." + t.shape + " FROM " + t.mv.business + " b WHERE b." +
                             t.mv.rowid + " IN (SELECT ZYL_DELETES_ROW_ID FROM " + t.mv.deletes +
                             " WHERE DELETED_AT IN (" + lineage + ")) AND b." + t.shape +
                             " IS NOT NULL UNION " +
                             db_mv_shapes_of_adds(t.mv, t.shape,
                                                  trimmed + "," + std::to_string(state));
                  },
                  [&](const DbMvFoldTables& t, const std::string& columns,
                      const std::string& a_columns) {
                      return db_mv_base_row_steps(t.mv, state, columns, a_columns, lineage,
                                                  trimmed);
                  },
                  true};
    return fold(ctx, reg, ancestor, lineage, plan);
}

int trim_states(DB_CONTEXT* ctx, const REGISTRATION* reg, int32_t kept, int32_t ancestor,
                const std::string& lineage, const std::string& trimmed)
{
    FoldPlan plan{"DB_registered_table_trim_states", kept, kEquivalenceTrimKind,
                  [&](const DbMvFoldTables& t, const std::string& view) {
                      return db_mv_trim_equivalence_steps(t.mv, kept, view, lineage, trimmed);
                  },
                  [&](const DbMvFoldTables& t) {
                      return db_mv_shapes_of_adds(t.mv, t.shape, trimmed);
                  },
                  [&](const DbMvFoldTables& t, const std::string&, const std::string&) {
                      return db_mv_trim_row_steps(t.mv, kept, lineage, trimmed);
                  },
                  false};
    return fold(ctx, reg, ancestor, lineage, plan);
}

bool is_text(const char* list)
{
    return list != nullptr && list[0] != '\0';
}

/* The checks of an operation on reg with the texts given, then body as one transaction. */
int fold_operation(DB_CONTEXT* ctx, const REGISTRATION* reg, const char* lineage,
                   const char* trimmed, const std::function<int()>& body)
{
    if (ctx == nullptr || reg == nullptr || !is_text(lineage) || !is_text(trimmed))
        return VX_INVALID_POINTER;
    return db_memory_guard([&]() -> int { return db_mvtable_one_transaction(ctx, body); });
}

} // namespace

int DB_registered_table_remove_state(DB_CONTEXT* ctx, const REGISTRATION* reg, int32_t state_id)
{
    const std::string list = std::to_string(state_id);
    return DB_registered_table_remove_state_list(ctx, reg, list.c_str());
}

int DB_registered_table_remove_state_list(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                          const char* list)
{
    return fold_operation(ctx, reg, list, list, [&]() {
        DbMvFoldTables t;
        const int rc = db_mv_fold_tables(ctx, reg, &t);
        return rc != 0 ? rc : remove_list(ctx, t, list);
    });
}

int DB_registered_tables_remove_states(DB_CONTEXT* ctx, const REGISTRATION* regs, int32_t nregs,
                                       const int32_t* ids, int32_t count)
{
    if (ctx == nullptr || (regs == nullptr && nregs > 0) || ids == nullptr || count < 1)
        return VX_INVALID_POINTER;
    return db_memory_guard([&]() -> int {
        return db_mvtable_one_transaction(
            ctx, [&]() { return remove_states(ctx, regs, nregs, ids, count); });
    });
}

int DB_registered_table_make_state_base(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                        int32_t state_id, int32_t ancestor, const char* lineage,
                                        const char* trimmed)
{
    return fold_operation(ctx, reg, lineage, trimmed, [&]() {
        return make_state_base(ctx, reg, state_id, ancestor, lineage, trimmed);
    });
}

int DB_registered_table_trim_states(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                    int32_t kept_state_id, int32_t ancestor, const char* lineage,
                                    const char* trimmed)
{
    return fold_operation(ctx, reg, lineage, trimmed, [&]() {
        return trim_states(ctx, reg, kept_state_id, ancestor, lineage, trimmed);
    });
}
