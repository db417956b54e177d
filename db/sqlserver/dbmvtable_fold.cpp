/*
 * db/sqlserver/dbmvtable_fold.cpp
 *    The first library's part of the state deletes and trims (db/common/dbmvtable_fold_rows):
 *    the tables of a registration and its layer, the state deletes, and one transaction with
 *    the caller's.
 *
 * INTERFACE ROUTINES
 *    See dbmvtable_fold.h.
 *
 * NOTES
 *    The statements are PostgreSQL's forms of the set statements of SQL Server: "UPDATE a SET
 *    ... FROM t a WHERE" becomes "UPDATE t AS a SET ... WHERE" (a SET target is not qualified),
 *    and the base folding's insert names its columns, so a business table whose columns were
 *    reordered or extended after versioning began still gets each value in its own column.
 */
#include "db/sqlserver/dbmvtable_fold.h"

#include <functional>
#include <string>
#include <vector>

#include "db/common/dbmvtable_fold_rows.h"
#include "db/interface/dblayer_cache.h"
#include "db/interface/dbtrans_io.h"
#include "db/sqlserver/dbinit.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbversions_io.h"

namespace {

constexpr int32_t kLayer = 0x4;

} // namespace

int db_mv_fold_tables(DB_CONTEXT* ctx, const REGISTRATION* reg, DbMvFoldTables* t)
{
    DbVersionedTables v;
    int rc = db_checked_versioned_tables(ctx, reg, &v);
    if (rc != 0)
        return rc;
    char name[DB_NAME_TEXT_SIZE];
    db_equivalence_table_name(ctx, reg->registration_id, reg->database_name, reg->owner, name);
    t->mv = {v.business, v.adds, v.deletes, name, reg->rowid_column};
    if ((reg->object_flags & kLayer) == 0)
        return 0;
    LAYER* layer = nullptr;
    if ((rc = DB_layer_get_info_by_table_name(ctx, nullptr, reg->table_name, nullptr, reg->owner,
                                              &layer)) != 0)
        return rc;
    t->layer_id = layer->layer_id;
    t->shape = layer->spatial_column;
    db_feature_table_name(ctx, nullptr, layer->layer_id, name);
    t->features = name;
    db_spatial_index_table_name(ctx, nullptr, layer->layer_id, name);
    t->spatial_index = name;
    return 0;
}

int db_mv_state_delete_statements(DB_CONTEXT* ctx, const int32_t* ids, int32_t count,
                                  std::vector<std::string>* out)
{
    for (std::string& s : db_state_delete_calls(ctx, ids, count))
        out->push_back(std::move(s));
    return 0;
}

int db_mvtable_one_transaction(DB_CONTEXT* ctx, const std::function<int()>& body)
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
