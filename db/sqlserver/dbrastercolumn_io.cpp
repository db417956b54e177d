/*
 * db/sqlserver/dbrastercolumn_io.cpp
 *    Raster column definitions: the definition procedures' calls, the scan of every raster
 *    column, the raster columns derived from a base, and the names the module shares.
 *
 * INTERFACE ROUTINES
 *    DB_sp_rastercolumn_def_insert, DB_sp_rastercolumn_def_update,
 *    DB_sp_rastercolumn_def_delete, DB_sp_rastercolumn_def_rename, DB_rastercolumn_first,
 *    DB_rastercolumn_next, db_rastercolumn_scan_release, DB_view_rastercolumn_get_ids
 *
 * NOTES
 *    The procedures run on the main session in the connection's transaction with typed
 *    parameters ("{ call <admin>.ZYL_rascol_def_... (?, ...) }"). They refuse a caller who is
 *    neither the owner nor the administrator (-25). An update, delete or rename of an id that
 *    has no row is -226: the procedures themselves change nothing then, silently.
 *
 *    The scan reads every definition at its first call and hands the rows out one by one, so
 *    no cursor stays open across the caller's commits; the rows are few.
 */
#include "db/sqlserver/dbrastercolumn_io.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbcatalogue.h"
#include "db/sqlserver/dbget_layer.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dblayer_io.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbraster_io.h"
#include "db/sqlserver/dbrastercolumn_int.h"
#include "db/sqlserver/dbtrans_io.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"
#include "vx_constants.h"

/* The rows of an open scan and the next one to hand out. */
struct DB_RASCOL_SCAN {
    PgResult rows;
    int next = 0;
};

namespace dbrascol {

const char* const kTablePrefix[4] = {"ZYL_ras_", "ZYL_bnd_", "ZYL_aux_", "ZYL_blk_"};
const char* const kInsertTrigger = "INSERT_RASTER_LAYER";
const char* const kChangeTrigger = "RASTER_LAYER";

std::string bare_table(RasterTable kind, int32_t id)
{
    return kTablePrefix[kind] + std::to_string(id);
}

std::string raster_table(DB_CONTEXT* ctx, const VX_RASCOLINFO& column, RasterTable kind)
{
    char buffer[DB_NAME_TEXT_SIZE];
    DB_table_make_name(column.database_name, column.owner,
                       bare_table(kind, column.rastercolumn_id).c_str(), buffer);
    return checked(ctx, buffer);
}

std::array<std::string, 4> raster_tables(DB_CONTEXT* ctx, const VX_RASCOLINFO& column)
{
    return {raster_table(ctx, column, kRaster), raster_table(ctx, column, kBand),
            raster_table(ctx, column, kAux), raster_table(ctx, column, kBlock)};
}

std::string business_table(DB_CONTEXT* ctx, const VX_RASCOLINFO& column, bool with_database)
{
    char buffer[DB_NAME_TEXT_SIZE];
    DB_table_make_name(with_database ? column.database_name : "", column.owner,
                       column.table_name, buffer);
    return checked(ctx, buffer);
}

std::string raster_column(DB_CONTEXT* ctx, const VX_RASCOLINFO& column)
{
    return checked(ctx, column.raster_column);
}

std::string adds_table(DB_CONTEXT* ctx, const VX_RASCOLINFO& column, const REGISTRATION& reg)
{
    char buffer[DB_NAME_TEXT_SIZE];
    db_adds_table_name(ctx, reg.registration_id, column.database_name, column.owner, buffer);
    return checked(ctx, buffer);
}

bool multiversioned(const REGISTRATION* reg)
{
    return reg != nullptr && (reg->object_flags & kMultiversioned) != 0;
}

int run_committed(DB_CONTEXT* ctx, const std::string& sql)
{
    return dblayer::run(ctx, sql, 1, db_trans_user_active(ctx) ? 2 : 1);
}

int read_definition(DB_CONTEXT* ctx, int32_t id, VX_RASCOLINFO* out)
{
    *out = VX_RASCOLINFO{};
    const int rc = DB_rastercolumn_get_info_by_id(ctx, nullptr, id, out);
    QmCoordRefFree(out->coordref);
    out->coordref = nullptr;
    return rc == VX_NO_PERMISSIONS ? 0 : rc;
}

}  // namespace dbrascol

namespace {

using namespace dbrascol;

constexpr int32_t kDuplicateKey = 2627;
constexpr DB_PARAM_TYPE kInt = {VX_INTEGER_TYPE, 0};
constexpr DB_PARAM_TYPE kStr32 = {VX_STRING_TYPE, 32};
constexpr DB_PARAM_TYPE kStr64 = {VX_STRING_TYPE, 64};
constexpr DB_PARAM_TYPE kStr160 = {VX_STRING_TYPE, 160};


/* Calls the admin schema's procedure: "{ call zyl.<admin>.<procedure> (?, ...) }". *parsed is
 * false when the call could not be prepared. */
int call(DB_CONTEXT* ctx, const char* procedure, const std::vector<DB_PARAM_TYPE>& types,
         const std::function<void(DbParamSetter&)>& set, bool* parsed)
{
    db_forget_raster_names(ctx); /* a definition changes: its tables are named afresh */
    return db_call_admin_procedure(ctx, procedure, types, set, parsed);
}

/* The procedure's failure as the caller sees it: a duplicate key is -194. */
int call_result(DB_CONTEXT* ctx, int rc)
{
    return rc == VX_DBMS_ERROR && ctx->error.ext_error == kDuplicateKey ? VX_RASTER_COLUMN_EXISTS
                                                                          : rc;
}

/* 0 when a definition row of id exists, -226 when none does, or the query's failure. */
int definition_exists(DB_CONTEXT* ctx, int32_t id)
{
    char table[DB_NAME_TEXT_SIZE];
    db_raster_columns_table_name(ctx, table);
    DbTextQuery q{std::string("SELECT count(*) FROM ") + table + " WHERE rastercolumn_id = $1",
                  {std::to_string(id)}};
    PgResult r;
    const int rc = db_query_params(ctx, nullptr, q, &r);
    if (rc != 0)
        return rc;
    return std::strtol(PQgetvalue(r.get(), 0, 0), nullptr, 10) > 0 ? 0
                                                                  : VX_RASTER_COLUMN_NOT_FOUND;
}

/* Runs one definition call in the update transaction, committed on success. */
int in_update_transaction(DB_CONTEXT* ctx, const std::function<int()>& body)
{
    DB_trans_updt_start(ctx);
    int rc = body();
    if (rc == 0)
        rc = DB_trans_updt_commit(ctx);
    else
        DB_trans_updt_rollback(ctx);
    return rc;
}

/* ---- scan ---- */

int32_t int_at(const PGresult* r, int row, int column)
{
    return PQgetisnull(r, row, column)
               ? 0
               : static_cast<int32_t>(std::strtoll(PQgetvalue(r, row, column), nullptr, 10));
}

/* The next row of the open scan; -4 at the end, after which the scan is released. */
int scan_next(DB_CONTEXT* ctx, VX_RASCOLINFO* out)
{
    DB_RASCOL_SCAN* scan = ctx->rastercolumn_scan;
    if (scan == nullptr || scan->next >= PQntuples(scan->rows.get())) {
        db_rastercolumn_scan_release(ctx);
        db_table_privileges_release(ctx);
        return VX_STREAM_FINISHED;
    }
    int rc = db_rastercolumn_read_row(scan->rows.get(), scan->next++, false, out);
    if (rc != 0)
        return rc;
    char user[DB_NAME_BUFFER] = "";
    rc = DB_instance_get_current_user(ctx, user);
    return rc != 0 ? rc : db_rastercolumn_get_privileges(ctx, user, out);
}

/* The ids of base's derived raster columns appended to *ids (grown by 10 from 10). */
int append_ids(const PGresult* r, int32_t* count, int32_t** ids)
{
    constexpr int32_t kStep = 10;
    for (int row = 0; row < PQntuples(r); ++row) {
        if (*count % kStep == 0) {
            void* grown = std::realloc(*ids, sizeof(int32_t) * static_cast<size_t>(*count + kStep));
            if (grown == nullptr)
                return VX_OUT_OF_SVMEM;
            *ids = static_cast<int32_t*>(grown);
        }
        (*ids)[(*count)++] = int_at(r, row, 0);
    }
    return 0;
}

}  // namespace

void db_rastercolumn_scan_release(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return;
    delete ctx->rastercolumn_scan;
    ctx->rastercolumn_scan = nullptr;
}

ZYL_BEGIN_DECLS

int DB_sp_rastercolumn_def_insert(DB_CONTEXT* ctx, const VX_RASCOLINFO* column)
{
    if (ctx == nullptr || column == nullptr)
        return VX_INVALID_POINTER;
    return rascol_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        VX_RASCOLINFO copy = *column;
        copy.coordref = nullptr;
        int32_t srid = 0;
        int rc = 0;
        if (column->coordref != nullptr && (rc = db_find_srid(ctx, column->coordref, &srid)) != 0)
            return rc;
        if (copy.database_name[0] == '\0' &&
            (rc = DB_database_get_current(ctx, copy.database_name)) != 0)
            return rc;
        const int32_t cdate = static_cast<int32_t>(std::time(nullptr));
        return in_update_transaction(ctx, [&]() -> int {
            bool parsed = true;
            const int code = call(
                ctx, "ZYL_rascol_def_insert",
                {kInt, kStr64, kStr32, kStr32, kStr160, kStr32, kInt, kStr32, kInt, kInt, kInt,
                 kInt},
                [&](DbParamSetter& p) {
                    p.i(copy.rastercolumn_id)
                        .s_or_null(copy.description)
                        .s(copy.database_name)
                        .s(copy.owner)
                        .s(copy.table_name)
                        .s(copy.raster_column)
                        .i(cdate)
                        .s_or_null(copy.config_keyword)
                        .i(copy.minimum_id)
                        .i(copy.base_rastercolumn_id)
                        .i(copy.rastercolumn_mask)
                        .i_or_null(column->coordref == nullptr, srid);
                },
                &parsed);
            if (!parsed)
                db_debug("DB_sp_rastercolumn_def_insert error\n");
            return call_result(ctx, code);
        });
    });
}

int DB_sp_rastercolumn_def_update(DB_CONTEXT* ctx, const VX_RASCOLINFO* column)
{
    if (ctx == nullptr || column == nullptr)
        return VX_INVALID_POINTER;
    return rascol_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        return in_update_transaction(ctx, [&]() -> int {
            int rc = definition_exists(ctx, column->rastercolumn_id);
            if (rc != 0)
                return rc;
            bool parsed = true;
            rc = call(ctx, "ZYL_rascol_def_update", {kInt, kStr64, kStr32, kInt, kInt},
                      [&](DbParamSetter& p) {
                          p.i(column->rastercolumn_id)
                              .s_or_null(column->description)
                              .s_or_null(column->config_keyword)
                              .i(column->minimum_id)
                              .i(column->rastercolumn_mask);
                      },
                      &parsed);
            return call_result(ctx, rc);
        });
    });
}

int DB_sp_rastercolumn_def_delete(DB_CONTEXT* ctx, int32_t id)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return rascol_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        return in_update_transaction(ctx, [&]() -> int {
            int rc = definition_exists(ctx, id);
            if (rc != 0)
                return rc;
            bool parsed = true;
            rc = call(ctx, "ZYL_rascol_def_delete", {kInt}, [&](DbParamSetter& p) { p.i(id); },
                      &parsed);
            return call_result(ctx, rc);
        });
    });
}

int DB_sp_rastercolumn_def_rename(DB_CONTEXT* ctx, int32_t id, const char* table)
{
    if (ctx == nullptr || table == nullptr || table[0] == '\0')
        return VX_INVALID_POINTER;
    return rascol_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        checked(ctx, table);
        return in_update_transaction(ctx, [&]() -> int {
            int rc = definition_exists(ctx, id);
            if (rc != 0)
                return rc;
            bool parsed = true;
            rc = call(ctx, "ZYL_rascol_def_rename", {kStr160, kInt},
                      [&](DbParamSetter& p) { p.s(table).i(id); }, &parsed);
            return call_result(ctx, rc);
        });
    });
}

int DB_rastercolumn_first(DB_CONTEXT* ctx, VX_RASCOLINFO* out)
{
    if (ctx == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    return rascol_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        db_rastercolumn_scan_release(ctx);
        auto scan = std::make_unique<DB_RASCOL_SCAN>();
        const int rc = db_query_params(ctx, nullptr, DbTextQuery{db_rastercolumn_select_head(ctx) + "ORDER BY rastercolumn_id", {}},
                                       &scan->rows);
        if (rc != 0)
            return rc;
        if (PQnfields(scan->rows.get()) != DB_RASCOL_DEFINITION_COLUMNS)
            return VX_DBMS_ERROR;
        ctx->rastercolumn_scan = scan.release();
        return scan_next(ctx, out);
    });
}

int DB_rastercolumn_next(DB_CONTEXT* ctx, VX_RASCOLINFO* out)
{
    if (ctx == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    return rascol_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        return scan_next(ctx, out);
    });
}

int DB_view_rastercolumn_get_ids(DB_CONTEXT* ctx, int32_t base, int32_t* count, int32_t** ids)
{
    if (ctx == nullptr || count == nullptr || ids == nullptr)
        return VX_INVALID_POINTER;
    const int rc = rascol_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        char table[DB_NAME_TEXT_SIZE];
        db_raster_columns_table_name(ctx, table);
        DbTextQuery q{std::string("SELECT rastercolumn_id FROM ") + table +
                          " WHERE base_rastercolumn_id = $1 ORDER BY rastercolumn_id",
                      {std::to_string(base)}};
        PgResult r;
        const int code = db_query_params(ctx, nullptr, q, &r);
        return code != 0 ? code : append_ids(r.get(), count, ids);
    });
    if (rc != 0) {
        std::free(*ids);
        *ids = nullptr;
        *count = 0;
    }
    return rc;
}

ZYL_END_DECLS
