/*
 * db/sqlserver/dbmvtable_copy.cpp
 *    Rows that move between states of a multiversioned table: the copy of a branch's changes
 *    into a merged state, and the snapshot a merge reads in.
 *
 * INTERFACE ROUTINES
 *    See dbmvtable_copy.h.
 */
#include "db/sqlserver/dbmvtable_copy.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbmvtable_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbpq.h"
#include "db/sqlserver/dbregistry_io.h"
#include "db/sqlserver/dbtrans_io.h"
#include "vx_codes.h"

namespace {

bool equivalences_kept()
{
    return std::getenv("ZYLEQUIVS") != nullptr;
}

/* The versioning tables of a registration, named owner.<kind><id>. */
struct CopyNames {
    std::string business, adds, deletes, equivalence, rowid;
};

CopyNames copy_names(const REGISTRATION* reg)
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

std::string joined(const std::vector<std::string>& columns, const std::string& prefix)
{
    std::string list;
    for (const std::string& c : columns)
        list += prefix + c + ", ";
    return list;
}

/* The adds rows of the states of list that no deletes row of those states hides: "a" with
 * the row-id and state columns. */
std::string surviving_adds(const CopyNames& n, const std::string& list)
{
    return n.adds + " a LEFT JOIN (SELECT ZYL_DELETES_ROW_ID, ZYL_STATE_ID FROM " + n.deletes +
           " WHERE DELETED_AT IN (" + list + ")) d ON a." + n.rowid +
           " = d.ZYL_DELETES_ROW_ID AND a.ZYL_STATE_ID = d.ZYL_STATE_ID WHERE a.ZYL_STATE_ID IN (" +
           list + ") AND d.ZYL_STATE_ID IS NULL";
}

/* The branch's surviving versions, as versions of the target. */
std::string copy_adds_statement(const CopyNames& n, const std::vector<std::string>& columns,
                                const std::string& target, const std::string& changes)
{
    return "INSERT INTO " + n.adds + " (" + joined(columns, "") + "ZYL_STATE_ID) SELECT " +
           joined(columns, "a.") + target + " FROM " + surviving_adds(n, changes);
}

/* Every row id the branch deleted (or replaced) is deleted at the target in the version the
 * lineage sees: an adds version of the lineage, or the business row. */
std::string copy_deletes_statement(const CopyNames& n, const std::string& target,
                                   const std::string& changes, const std::string& lineage)
{
    const std::string r = n.rowid;
    return "INSERT INTO " + n.deletes +
           " (ZYL_STATE_ID, ZYL_DELETES_ROW_ID, DELETED_AT) SELECT v.sid, v.rid, " + target +
           " FROM (SELECT a." + r + " AS rid, a.ZYL_STATE_ID AS sid FROM " +
           surviving_adds(n, lineage) + " UNION ALL SELECT b." + r + ", 0 FROM " + n.business +
           " b WHERE NOT EXISTS (SELECT 1 FROM " + n.deletes + " d3 WHERE d3.ZYL_DELETES_ROW_ID"
           " = b." + r + " AND d3.DELETED_AT IN (" + lineage + "))) v WHERE v.rid IN (SELECT "
           "ZYL_DELETES_ROW_ID FROM " + n.deletes + " WHERE DELETED_AT IN (" + changes + "))";
}

/* The copies' equivalences: target to source, or source to target. */
std::string copy_equivalence_statement(const CopyNames& n, const std::string& target,
                                       const std::string& changes, bool from_target)
{
    const std::string pick = from_target ? target + ", a." + n.rowid + ", a.ZYL_STATE_ID"
                                         : "a.ZYL_STATE_ID, a." + n.rowid + ", " + target;
    return "INSERT INTO " + n.equivalence +
           " (ZYL_STATE_ID, ZYL_ROW_ID, EQUIVALENCE_STATE_ID) SELECT " + pick + " FROM " +
           surviving_adds(n, changes);
}

int copy_changes(DB_CONTEXT* ctx, const REGISTRATION* reg, int32_t target_state,
                 const std::string& changes, const std::string& lineage)
{
    const CopyNames n = copy_names(reg);
    std::vector<std::string> columns;
    int rc = adds_columns(ctx, n.adds, &columns);
    if (rc != 0)
        return rc;
    const std::string target = std::to_string(target_state);
    std::vector<std::string> statements = {copy_adds_statement(n, columns, target, changes),
                                           copy_deletes_statement(n, target, changes, lineage)};
    if (equivalences_kept()) {
        statements.push_back(copy_equivalence_statement(n, target, changes, true));
        statements.push_back(copy_equivalence_statement(n, target, changes, false));
    }
    for (size_t i = 0; i < statements.size(); ++i) {
        const std::string step = "copy_changes_" + std::to_string(i + 1);
        if ((rc = db_mvtable_step_point(ctx, step.c_str())) == 0)
            rc = db_mvtable_set_statement(ctx, statements[i]);
        if (rc != 0) {
            db_debug("DB_registered_table_copy_state (%s,%d) Execute error (%d).\n",
                     n.deletes.c_str(), target_state, rc);
            return rc;
        }
    }
    return 0;
}

}  // namespace

int db_mvtable_set_statement(DB_CONTEXT* ctx, const std::string& sql)
{
    if (ctx == nullptr || !ctx->main)
        return VX_INVALID_POINTER;
    DB_DBMS_ERROR rec{};
    PqOptions opt;
    opt.guard = PqGuard::kNone;
    std::vector<PgResult> results;
    const int rc = pq_round_trip(
        ctx->main.get(),
        {[&](PGconn* c) {
            return PQsendQueryParams(c, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
        }},
        opt, &results, &rec);
    if (rc != 0)
        db_ctx_set_dbms_error(ctx, rec);
    return rc;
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
