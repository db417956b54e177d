/*
 * db/sqlserver/dbmvtable_copy.cpp
 *    The first library's part of the rows that move between states
 *    (db/common/dbmvtable_copy_rows): its table and logfile names, its statements (each alone
 *    under the implicit savepoint), and the repeatable-read transaction a merge reads in.
 *
 * INTERFACE ROUTINES
 *    See dbmvtable_copy.h.
 */
#include "db/sqlserver/dbmvtable_copy.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "db/common/dbmvtable_copy_rows.h"
#include "db/common/dbpq.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbtrans_io.h"
#include "vx_codes.h"

// The delta tables are named from the owner and the registration id alone: table roads of owner
// gis with registration 12 gives gis.roads, gis.a12, gis.d12 and gis.e12. Nothing is looked up, so
// a name returned here does not show that its table exists.
DbMvTables db_mv_tables_of(const REGISTRATION* reg)
{
    const std::string owner = std::string(reg->owner) + ".";
    const std::string id = std::to_string(reg->registration_id);
    return {owner + reg->table_name, owner + "a" + id, owner + "d" + id, owner + "e" + id,
            reg->rowid_column};
}

int db_mv_copy_query(DB_CONTEXT* ctx, const std::string& sql,
                     const std::vector<const char*>& params, PgResult* res)
{
    return db_query_params(ctx, sql, res, params);
}

// The statements run in order and the first failure stops the rest. The index in *failed is
// written only on failure, so it has no meaning after a return of 0.
int db_mv_copy_statements(DB_CONTEXT* ctx, const std::vector<std::string>& sql, size_t* failed)
{
    for (size_t i = 0; i < sql.size(); ++i) {
        const int rc = db_query_params(ctx, sql[i], nullptr, {}, true);
        if (rc != 0) {
            *failed = i;
            return rc;
        }
    }
    return 0;
}

int db_mv_logfile_data_table(DB_CONTEXT* ctx, std::string* out)
{
    char user[DB_NAME_BUFFER] = "", data[DB_NAME_TEXT_SIZE];
    DB_instance_get_current_user(ctx, user);
    db_logfile_data_table_name(user, data);
    *out = data;
    return 0;
}

std::string db_mv_id_logfile_table(DB_CONTEXT* ctx, const REGISTRATION* reg)
{
    char table[DB_NAME_TEXT_SIZE];
    // A registration without a database name takes the connection's current database, so the name
    // has three parts in either case.
    std::snprintf(table, sizeof table, "%s.%s.%s",
                  reg->database_name[0] != '\0' ? reg->database_name : ctx->current_database,
                  reg->owner, reg->table_name);
    return table;
}

bool db_mv_has_shape_tables(const LAYER*)
{
    return true;
}

// The body runs in whatever transaction is already open and its code is passed on unchanged;
// nothing is committed or rolled back here.
int db_mv_rows_transaction(DB_CONTEXT*, const std::function<int()>& body)
{
    return body();
}

int db_mvtable_set_statements(DB_CONTEXT* ctx, const std::vector<std::string>& sql,
                              const std::vector<const char*>& params, PgResult* res,
                              size_t* failed, const std::string& note)
{
    if (ctx == nullptr || !ctx->main)
        return VX_INVALID_POINTER;
    // The error is gathered in a local record and put in the connection only on failure, so a
    // success leaves an earlier error record as it was.
    DB_DBMS_ERROR rec{};
    const int code = db_mv_round_trip(ctx->main.get(), sql, params, res, failed, note, &rec);
    if (code != 0)
        db_ctx_set_dbms_error(ctx, rec);
    return code;
}

ZYL_BEGIN_DECLS

int DB_trans_begin_repeatable_read(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    // The commit below would end a transaction that the caller opened and still counts on, so an
    // open user transaction is refused before anything is sent.
    if (ctx->user_transaction)
        return VX_TRANS_IN_PROGRESS;
    return db_guard([&]() -> int {
        const int rc = db_commit(ctx);
        if (rc != 0)
            return rc;
        /* the first statement of the block the commit left to open: before any query */
        return db_mvtable_set_statements(ctx, {"SET TRANSACTION ISOLATION LEVEL REPEATABLE READ"});
    });
}

ZYL_END_DECLS
