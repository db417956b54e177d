/*
 * db/sqlserver/dbmvtable_fold.cpp
 *    State deletes and trims applied to one multiversioned table: set statements over the
 *    business, adds, deletes and equivalence tables, run as one transaction with the caller's.
 *
 * INTERFACE ROUTINES
 *    See dbmvtable_fold.h.
 *
 * NOTES
 *    The row model: the business table holds the base versions (state 0); an adds row
 *    (..., ZYL_STATE_ID s) is the version of its row id written in state s; a deletes row
 *    (ZYL_STATE_ID s, ZYL_DELETES_ROW_ID r, DELETED_AT t) says that state t removed the version
 *    of r written in s. A state sees the base rows and the adds rows of its lineage that no
 *    state of its lineage removed.
 *
 *    The statements are PostgreSQL's forms of the set statements of SQL Server: "UPDATE a SET
 *    ... FROM t a WHERE" becomes "UPDATE t AS a SET ... WHERE" (a SET target is not qualified),
 *    and the base folding's insert names its columns, so a business table whose columns were
 *    reordered or extended after versioning began still gets each value in its own column.
 */
#include "db/sqlserver/dbmvtable_fold.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "common/zylmisc.h"
#include "db/common/dbmvtable_sql.h"
#include "db/interface/dbinit.h"
#include "db/interface/dblayer_cache.h"
#include "db/interface/dbname.h"
#include "db/interface/dbtrans_io.h"
#include "db/sqlserver/dbinit.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/common/dbpq.h"
#include "db/sqlserver/dbregistry_io.h"
#include "db/sqlserver/dbversions_io.h"
#include "db/sqlserver/sql_gen.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kLayer = 0x4;
constexpr int32_t kStateViewKind = 3;
constexpr int32_t kEquivalenceTrimKind = 11;

/* What the statements of one table name. */
struct FoldTables : DbVersionedTables {
    std::string equivalence, rowid;
    const LAYER* layer = nullptr; /* the layer of a layer's table (the cache's), else null */
    std::string shape, features, spatial_index;
};

DbMvTables mv_of(const FoldTables& t)
{
    return {t.business, t.adds, t.deletes, t.equivalence, t.rowid};
}

int fold_tables(DB_CONTEXT* ctx, const REGISTRATION* reg, FoldTables* t)
{
    int rc = db_checked_versioned_tables(ctx, reg, t);
    if (rc != 0)
        return rc;
    char name[DB_NAME_TEXT_SIZE];
    db_equivalence_table_name(ctx, reg->registration_id, reg->database_name, reg->owner, name);
    t->equivalence = name;
    t->rowid = reg->rowid_column;
    if ((reg->object_flags & kLayer) == 0)
        return 0;
    LAYER* layer = nullptr;
    if ((rc = DB_layer_get_info_by_table_name(ctx, nullptr, reg->table_name, nullptr, reg->owner,
                                              &layer)) != 0)
        return rc;
    t->layer = layer;
    t->shape = layer->spatial_column;
    db_feature_table_name(ctx, nullptr, layer->layer_id, name);
    t->features = name;
    db_spatial_index_table_name(ctx, nullptr, layer->layer_id, name);
    t->spatial_index = name;
    return 0;
}

/* Statements of a fold sent in one round trip on the main session, without the implicit
 * savepoint, the text parameters bound to each; the rows of the last into res (may be null).
 * On failure *failed (may be null) is the index of the statement that failed. Statements
 * without parameters or rows wait for the session's next round trip or its COMMIT while the
 * session keeps writes (a compress): their failure, printed with note, comes from there. */
int set_statements(DB_CONTEXT* ctx, const std::vector<std::string>& sql,
                   const std::vector<const char*>& params = {}, PgResult* res = nullptr,
                   size_t* failed = nullptr, const std::string& note = {})
{
    DB_DBMS_ERROR rec{};
    const int code = db_mv_round_trip(ctx->main.get(), sql, params, res, failed, note, &rec);
    if (code != 0)
        db_ctx_set_dbms_error(ctx, rec);
    return code;
}

int set_statement(DB_CONTEXT* ctx, const std::string& sql,
                  const std::vector<const char*>& params = {}, PgResult* res = nullptr)
{
    return set_statements(ctx, {sql}, params, res);
}

/* Runs body as one transaction unless the caller holds the commits or a user transaction is
 * open: then the caller commits or rolls back. */
int fold_transaction(DB_CONTEXT* ctx, const std::function<int()>& body)
{
    if (db_commits_held(ctx) || ctx->commits_held != 0 || ctx->user_transaction != 0)
        return body();
    int rc = 0;
    {
        HoldCommits hold(ctx);
        rc = body();
    }
    if (rc == 0)
        return DB_trans_def_commit(ctx);
    const VX_ERROR kept = ctx->error;
    DB_trans_updt_rollback(ctx);
    ctx->error = kept;
    return rc;
}

/* ---- shapes ---- */

/* The feature ids that condition selects, as an array text ("{1,2}"; "" for none). */
int gather_shapes(DB_CONTEXT* ctx, const std::string& select, std::string* fids)
{
    PgResult res;
    const int rc = set_statement(ctx, "SELECT array_agg(DISTINCT k) FROM (" + select + ") x(k)",
                                 {}, &res);
    if (rc == 0 && PQntuples(res.get()) == 1 && !PQgetisnull(res.get(), 0, 0))
        *fids = PQgetvalue(res.get(), 0, 0);
    return rc;
}

/* The gathered features that no business row and no adds row holds leave the layer. */
int delete_orphan_shapes(DB_CONTEXT* ctx, const FoldTables& t, const std::string& fids)
{
    if (t.layer == nullptr || fids.empty())
        return 0;
    const DbMvTables mv = mv_of(t);
    const int rc = set_statements(ctx,
                                  {db_mv_unheld_shapes_delete(mv, t.shape, t.spatial_index, "sp_fid"),
                                   db_mv_unheld_shapes_delete(mv, t.shape, t.features, "fid")},
                                  {fids.c_str()});
    if (rc != 0)
        db_debug("Error when deleting orphan shapes of layer %d.\n", t.layer->layer_id);
    return rc;
}

/* ---- the view of the kept state ---- */


/* ---- the operations ---- */

int remove_list(DB_CONTEXT* ctx, const REGISTRATION* reg, const std::string& list)
{
    FoldTables t;
    int rc = fold_tables(ctx, reg, &t);
    std::string fids;
    if (rc == 0 && t.layer != nullptr)
        rc = gather_shapes(ctx, db_mv_shapes_of_adds(mv_of(t), t.shape, list), &fids);
    if (rc == 0)
        rc = set_statements(ctx, db_mv_removal_statements(mv_of(t), list, db_mv_equivalences_kept()));
    if (rc != 0) {
        db_debug("DB_registered_table_remove_state (%s,(%s)) Execute error (%d).\n",
                 t.business.c_str(), list.c_str(), rc);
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
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0)
            list += ',';
        list += std::to_string(ids[i]);
    }
    std::vector<std::string> sql;
    for (int32_t i = 0; i < nregs; ++i) {
        FoldTables t;
        int rc = fold_tables(ctx, &regs[i], &t);
        if (rc == 0 && t.layer != nullptr)
            rc = remove_list(ctx, &regs[i], list);
        else if (rc == 0)
            for (std::string& s : db_mv_removal_statements(mv_of(t), list, db_mv_equivalences_kept()))
                sql.push_back(std::move(s));
        if (rc != 0)
            return rc;
    }
    for (std::string& s : db_state_delete_calls(ctx, ids, count))
        sql.push_back(std::move(s));
    size_t failed = 0;
    const int rc = set_statements(ctx, sql, {}, nullptr, &failed,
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
    const int rc = set_statement(
        ctx,
        "SELECT string_agg(attname, ',' ORDER BY attnum), string_agg('a.' || attname, ',' "
        "ORDER BY attnum) FROM pg_catalog.pg_attribute WHERE attrelid = CAST($1 AS regclass) "
        "AND attnum > 0 AND NOT attisdropped AND attgenerated = ''",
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
    const std::string note = std::string(operation) + " (" + t.business + "," +
                             std::to_string(state) + ")\n";
    const int rc = set_statements(ctx, sql, {}, nullptr, &failed, note);
    if (rc != 0) {
        db_debug("%s (%s,%d) Execute error (%d).\n", operation, t.business.c_str(), state, rc);
        db_debug("%s", failed < steps.size() ? steps[failed].failure : "");
    }
    return rc;
}

int make_state_base(DB_CONTEXT* ctx, const REGISTRATION* reg, int32_t state, int32_t ancestor,
                    const std::string& lineage, const std::string& trimmed)
{
    FoldTables t;
    int rc = fold_tables(ctx, reg, &t);
    std::string view;
    if (rc == 0)
        rc = db_mv_state_view_text(ctx, reg, mv_of(t), kStateViewKind, ancestor, lineage.c_str(), &view);
    if (rc == 0 && db_mv_equivalences_kept())
        rc = run_steps(ctx, "DB_registered_table_make_state_base", t, state,
                       db_mv_base_equivalence_steps(mv_of(t), view, lineage, trimmed));
    std::string fids;
    if (rc == 0 && t.layer != nullptr)
        rc = gather_shapes(ctx,
                           "SELECT b." + t.shape + " FROM " + t.business + " b WHERE b." + t.rowid +
                               " IN (SELECT ZYL_DELETES_ROW_ID FROM " + t.deletes +
                               " WHERE DELETED_AT IN (" + lineage + ")) AND b." + t.shape +
                               " IS NOT NULL UNION " +
                               db_mv_shapes_of_adds(mv_of(t), t.shape, trimmed + "," + std::to_string(state)),
                           &fids);
    std::string columns, a_columns;
    if (rc == 0)
        rc = business_column_list(ctx, t.business, &columns, &a_columns);
    if (rc == 0)
        rc = run_steps(ctx, "DB_registered_table_make_state_base", t, state,
                       db_mv_base_row_steps(mv_of(t), state, columns, a_columns, lineage, trimmed));
    return rc != 0 ? rc : delete_orphan_shapes(ctx, t, fids);
}

int trim_states(DB_CONTEXT* ctx, const REGISTRATION* reg, int32_t kept, int32_t ancestor,
                const std::string& lineage, const std::string& trimmed)
{
    FoldTables t;
    int rc = fold_tables(ctx, reg, &t);
    std::string view;
    if (rc == 0)
        rc = db_mv_state_view_text(ctx, reg, mv_of(t), kEquivalenceTrimKind, ancestor, lineage.c_str(), &view);
    if (rc == 0 && db_mv_equivalences_kept())
        rc = run_steps(ctx, "DB_registered_table_trim_state", t, kept,
                       db_mv_trim_equivalence_steps(mv_of(t), kept, view, lineage, trimmed));
    std::string fids;
    if (rc == 0 && t.layer != nullptr)
        rc = gather_shapes(ctx, db_mv_shapes_of_adds(mv_of(t), t.shape, trimmed), &fids);
    if (rc == 0)
        rc = run_steps(ctx, "DB_registered_table_trim_state", t, kept,
                       db_mv_trim_row_steps(mv_of(t), kept, lineage, trimmed));
    return rc != 0 ? rc : delete_orphan_shapes(ctx, t, fids);
}

bool is_text(const char* list)
{
    return list != nullptr && list[0] != '\0';
}

}  // namespace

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
        return fold_transaction(ctx, [&]() { return remove_list(ctx, reg, list); });
    });
}

int DB_registered_tables_remove_states(DB_CONTEXT* ctx, const REGISTRATION* regs, int32_t nregs,
                                       const int32_t* ids, int32_t count)
{
    if (ctx == nullptr || (regs == nullptr && nregs > 0) || ids == nullptr || count < 1)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        return fold_transaction(ctx, [&]() { return remove_states(ctx, regs, nregs, ids, count); });
    });
}

int DB_registered_table_make_state_base(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                        int32_t state_id, int32_t ancestor, const char* lineage,
                                        const char* trimmed)
{
    if (ctx == nullptr || reg == nullptr || !is_text(lineage) || !is_text(trimmed))
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        return fold_transaction(ctx, [&]() {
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
        return fold_transaction(ctx, [&]() {
            return trim_states(ctx, reg, kept_state_id, ancestor, lineage, trimmed);
        });
    });
}

ZYL_END_DECLS
