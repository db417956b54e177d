/*
 * db/oracle/dbmvtable_fold.cpp
 *    State deletes and trims applied to multiversioned tables of the second library.
 *
 * INTERFACE ROUTINES
 *    See dbmvtable_fold.h.
 */
#include "db/oracle/dbmvtable_fold.h"

#include <libpq-fe.h>

#include <string>
#include <vector>

#include "db/common/dbmvtable_sql.h"
#include "db/interface/dblayer_cache.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbmvtable_copy.h"
#include "db/oracle/dbmvtable_io.h"
#include "db/oracle/dbregistry_io.h"
#include "db/oracle/dbversions_io.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kStateViewKind = 3;
constexpr int32_t kEquivalenceTrimKind = 11;

/* What the statements of one table name. */
struct FoldTables {
    DbMvTables mv;
    int32_t layer_id = 0;          /* a layer's table with shape tables: its layer */
    std::string shape;             /* its spatial column */
    std::string features, spatial_index; /* its feature table, and index table ("" none) */
};

int fold_tables(DB_CONTEXT* ctx, const REGISTRATION* reg, FoldTables* t)
{
    int rc = db_registration_check_names(ctx, reg);
    if (rc != 0)
        return rc;
    t->mv = db_mv_tables_of(reg);
    if ((reg->object_flags & DB_REG_LAYER) == 0)
        return 0;
    LAYER* layer = nullptr;
    if ((rc = DB_layer_get_info_by_table_name(ctx, nullptr, reg->table_name, nullptr, reg->owner,
                                              &layer)) != 0)
        return rc;
    if (db_layer_storage_kind(layer->eflags) == DB_STORAGE_EXTERNAL)
        return 0; /* the shapes are the business table's own */
    DbLayerNames names;
    if ((rc = db_layer_names_of(ctx, nullptr, layer->layer_id, &names)) != 0)
        return rc;
    t->layer_id = layer->layer_id;
    t->shape = layer->spatial_column;
    t->features = names.feature;
    t->spatial_index = names.spix;
    return 0;
}

int set_statement(DB_CONTEXT* ctx, const std::string& sql, PgResult* res)
{
    return db_mvtable_set_statements(ctx, {sql}, {}, res);
}

/* ---- shapes ---- */

/* The feature ids that select gives, as an array text ("{1,2}"; "" for none). */
int gather_shapes(DB_CONTEXT* ctx, const std::string& select, std::string* fids)
{
    PgResult res;
    const int rc =
        set_statement(ctx, "SELECT array_agg(DISTINCT k) FROM (" + select + ") x(k)", &res);
    if (rc == 0 && PQntuples(res.get()) == 1 && !PQgetisnull(res.get(), 0, 0))
        *fids = PQgetvalue(res.get(), 0, 0);
    return rc;
}

/* The gathered features that no business row and no adds row holds leave the layer. */
int delete_orphan_shapes(DB_CONTEXT* ctx, const FoldTables& t, const std::string& fids)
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

/* ---- the operations ---- */

int remove_list(DB_CONTEXT* ctx, const FoldTables& t, const std::string& list)
{
    std::string fids;
    int rc = t.layer_id != 0 ? gather_shapes(ctx, db_mv_shapes_of_adds(t.mv, t.shape, list), &fids)
                             : 0;
    if (rc == 0)
        rc = db_mvtable_set_statements(ctx,
                                       db_mv_removal_statements(t.mv, list, db_mv_equivalences_kept()));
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
        list += (i > 0 ? "," : "") + std::to_string(ids[i]);
    std::vector<std::string> sql;
    for (int32_t i = 0; i < nregs; ++i) {
        FoldTables t;
        int rc = fold_tables(ctx, &regs[i], &t);
        if (rc == 0 && t.layer_id != 0)
            rc = remove_list(ctx, t, list);
        else if (rc == 0)
            for (std::string& s : db_mv_removal_statements(t.mv, list, db_mv_equivalences_kept()))
                sql.push_back(std::move(s));
        if (rc != 0)
            return rc;
    }
    std::string call;
    int rc = db_state_delete_call(ctx, ids, count, &call);
    if (rc != 0)
        return rc;
    sql.push_back(call);
    size_t failed = 0;
    rc = db_mvtable_set_statements(ctx, sql, {}, nullptr, &failed,
                                   "DB_registered_tables_remove_states ((" + list + "))\n");
    if (rc != 0)
        db_debug("DB_registered_tables_remove_states ((%s)) Execute error (%d) in <%s>.\n",
                 list.c_str(), rc, failed < sql.size() ? sql[failed].c_str() : "");
    return rc;
}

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
int run_steps(DB_CONTEXT* ctx, const char* operation, const FoldTables& t, int32_t state,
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

int make_state_base(DB_CONTEXT* ctx, const REGISTRATION* reg, int32_t state, int32_t ancestor,
                    const std::string& lineage, const std::string& trimmed)
{
    static const char* const kOperation = "DB_registered_table_make_state_base";
    FoldTables t;
    int rc = fold_tables(ctx, reg, &t);
    std::string view;
    if (rc == 0)
        rc = db_mv_state_view_text(ctx, reg, t.mv, kStateViewKind, ancestor, lineage.c_str(),
                                   &view);
    if (rc == 0 && db_mv_equivalences_kept())
        rc = run_steps(ctx, kOperation, t, state,
                       db_mv_base_equivalence_steps(t.mv, view, lineage, trimmed));
    std::string fids;
    if (rc == 0 && t.layer_id != 0)
        rc = gather_shapes(ctx,
                           "SELECT b." + t.shape + " FROM " + t.mv.business + " b WHERE b." +
                               t.mv.rowid + " IN (SELECT ZYL_DELETES_ROW_ID FROM " +
                               t.mv.deletes + " WHERE DELETED_AT IN (" + lineage + ")) AND b." +
                               t.shape + " IS NOT NULL UNION " +
                               db_mv_shapes_of_adds(t.mv, t.shape,
                                                    trimmed + "," + std::to_string(state)),
                           &fids);
    std::string columns, a_columns;
    if (rc == 0)
        rc = business_column_list(ctx, t.mv.business, &columns, &a_columns);
    if (rc == 0)
        rc = run_steps(ctx, kOperation, t, state,
                       db_mv_base_row_steps(t.mv, state, columns, a_columns, lineage, trimmed));
    return rc != 0 ? rc : delete_orphan_shapes(ctx, t, fids);
}

int trim_states(DB_CONTEXT* ctx, const REGISTRATION* reg, int32_t kept, int32_t ancestor,
                const std::string& lineage, const std::string& trimmed)
{
    static const char* const kOperation = "DB_registered_table_trim_states";
    FoldTables t;
    int rc = fold_tables(ctx, reg, &t);
    std::string view;
    if (rc == 0)
        rc = db_mv_state_view_text(ctx, reg, t.mv, kEquivalenceTrimKind, ancestor,
                                   lineage.c_str(), &view);
    if (rc == 0 && db_mv_equivalences_kept())
        rc = run_steps(ctx, kOperation, t, kept,
                       db_mv_trim_equivalence_steps(t.mv, kept, view, lineage, trimmed));
    std::string fids;
    if (rc == 0 && t.layer_id != 0)
        rc = gather_shapes(ctx, db_mv_shapes_of_adds(t.mv, t.shape, trimmed), &fids);
    if (rc == 0)
        rc = run_steps(ctx, kOperation, t, kept,
                       db_mv_trim_row_steps(t.mv, kept, lineage, trimmed));
    return rc != 0 ? rc : delete_orphan_shapes(ctx, t, fids);
}

bool is_text(const char* list)
{
    return list != nullptr && list[0] != '\0';
}

} // namespace

ZYL_BEGIN_DECLS

int DB_registered_table_remove_state(DB_CONTEXT* ctx, const REGISTRATION* reg, int32_t state_id)
{
    const std::string list = std::to_string(state_id);
    return DB_registered_table_remove_state_list(ctx, reg, list.c_str());
}

int DB_registered_table_remove_state_list(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                          const char* list)
{
    if (ctx == nullptr || reg == nullptr || !is_text(list))
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        return db_mvtable_one_transaction(ctx, [&]() {
            FoldTables t;
            const int rc = fold_tables(ctx, reg, &t);
            return rc != 0 ? rc : remove_list(ctx, t, list);
        });
    });
}

int DB_registered_tables_remove_states(DB_CONTEXT* ctx, const REGISTRATION* regs, int32_t nregs,
                                       const int32_t* ids, int32_t count)
{
    if (ctx == nullptr || (regs == nullptr && nregs > 0) || ids == nullptr || count < 1)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        return db_mvtable_one_transaction(
            ctx, [&]() { return remove_states(ctx, regs, nregs, ids, count); });
    });
}

int DB_registered_table_make_state_base(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                        int32_t state_id, int32_t ancestor, const char* lineage,
                                        const char* trimmed)
{
    if (ctx == nullptr || reg == nullptr || !is_text(lineage) || !is_text(trimmed))
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        return db_mvtable_one_transaction(ctx, [&]() {
            return make_state_base(ctx, reg, state_id, ancestor, lineage, trimmed);
        });
    });
}

int DB_registered_table_trim_states(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                    int32_t kept_state_id, int32_t ancestor, const char* lineage,
                                    const char* trimmed)
{
    if (ctx == nullptr || reg == nullptr || !is_text(lineage) || !is_text(trimmed))
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        return db_mvtable_one_transaction(ctx, [&]() {
            return trim_states(ctx, reg, kept_state_id, ancestor, lineage, trimmed);
        });
    });
}

ZYL_END_DECLS
