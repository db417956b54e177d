/*
 * db/oracle/dbmvtable_copy.cpp
 *    The second library's part of the rows that move between states
 *    (db/common/dbmvtable_copy_rows): its table and logfile names, its statements in one round
 *    trip, one transaction a row operation, and the snapshot a merge reads in.
 *
 * INTERFACE ROUTINES
 *    See dbmvtable_copy.h.
 */
#include "db/oracle/dbmvtable_copy.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "db/common/dblogopen_io.h"
#include "db/common/dbmvtable_copy_rows.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dblayer_cache.h"
#include "db/interface/dbtable_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dblog_io.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbmvtable_io.h"
#include "db/oracle/dbname.h"
#include "db/oracle/dbregistry_io.h"
#include "vx_codes.h"

int db_mv_copy_query(DB_CONTEXT* ctx, const std::string& sql,
                     const std::vector<const char*>& params, PgResult* res)
{
    return db_mvtable_set_statements(ctx, {sql}, params, res);
}

int db_mv_copy_statements(DB_CONTEXT* ctx, const std::vector<std::string>& sql, size_t* failed)
{
    return db_mvtable_set_statements(ctx, sql, {}, nullptr, failed);
}

int db_mv_logfile_data_table(DB_CONTEXT* ctx, std::string* out)
{
    char user[DB_NAME_TEXT_SIZE] = "";
    const int rc = DB_instance_get_current_user(ctx, user);
    if (rc == 0)
        *out = db_log_data_table(user);
    return rc;
}

std::string db_mv_id_logfile_table(DB_CONTEXT*, const REGISTRATION* reg)
{
    return std::string(reg->owner) + "." + reg->table_name;
}

bool db_mv_has_shape_tables(const LAYER* layer)
{
    return db_layer_storage_kind(layer->eflags) != DB_STORAGE_EXTERNAL;
}

/* A row operation is one transaction (the caller's when it holds one), so a failure part-way
 * leaves the tables as they were. */
int db_mv_rows_transaction(DB_CONTEXT* ctx, const std::function<int()>& body)
{
    return db_mvtable_one_transaction(ctx, body);
}

DbMvTables db_mv_tables_of(const REGISTRATION* reg)
{
    DbMvTables t;
    char name[DB_NAME_TEXT_SIZE];
    DB_table_make_name(nullptr, reg->owner, reg->table_name, name);
    t.business = name;
    db_adds_table_name(reg->registration_id, reg->owner, name);
    t.adds = name;
    db_deletes_table_name(reg->registration_id, reg->owner, name);
    t.deletes = name;
    db_equivalence_table_name(reg->registration_id, reg->owner, name);
    t.equivalence = name;
    t.rowid = reg->rowid_column;
    return t;
}

int db_mvtable_set_statements(DB_CONTEXT* ctx, const std::vector<std::string>& sql,
                              const std::vector<const char*>& params, PgResult* res,
                              size_t* failed, const std::string& note)
{
    DB_DBMS_ERROR rec{};
    const int code = db_mv_round_trip(db_ctx_session(ctx), sql, params, res, failed, note, &rec);
    if (code != 0)
        db_ctx_set_dbms_error(ctx, rec);
    return code;
}

ZYL_BEGIN_DECLS

int DB_trans_begin_repeatable_read(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    if (ctx->user_transaction != 0)
        return VX_TRANS_IN_PROGRESS;
    return db_guard([&]() -> int {
        if (db_commit(ctx) != 0)
            return VX_DBMS_ERROR;
        /* the first statement of the block the commit left to open: before any query */
        return db_mvtable_set_statements(ctx, {"SET TRANSACTION ISOLATION LEVEL REPEATABLE READ"});
    });
}

ZYL_END_DECLS
