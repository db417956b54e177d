/*
 * db/sqlserver/dbattr_io.cpp
 *    Column statistics and nulling the spatial column.
 *
 * INTERFACE ROUTINES
 *    See dbattr_io.h.
 */
#include "db/sqlserver/dbattr_io.h"

#include <string>

#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dblayer_io_int.h"
#include "db/sqlserver/dbtrans_io.h"
#include "vx_codes.h"

namespace {

using namespace dblayer;

/* Nulls column of table in batches until a statement changes no row. */
int null_in_batches(DB_CONTEXT* ctx, const std::string& table, const std::string& col,
                    const char* condition)
{
    std::string sql = "UPDATE " + table + " SET " + col + " = NULL FROM (SELECT " + col +
                      " FROM " + table + " WHERE " + col + " IS NOT NULL LIMIT " +
                      std::to_string(DB_NULL_SPATIAL_BATCH) + ")   AS _T1 WHERE " + table + "." +
                      col + " = _T1." + col;
    if (condition != nullptr && condition[0] != '\0')
        sql += " AND (" + std::string(condition) + ")";
    DbCursor c;
    int rc = c.m_Open(ctx, nullptr, DB_CURSOR_DEFAULT_SERVER);
    if (rc == 0)
        rc = c.m_ParseDefault(ctx, nullptr, sql.c_str());
    int32_t changed = 1;
    while (rc == 0 && changed > 0) {
        changed = 0;
        rc = c.m_ExecuteCount(&changed);
        if (rc == VX_STREAM_FINISHED)
            rc = 0;
        if (rc == 0)
            rc = db_commit(ctx);
    }
    c.m_Close();
    return rc;
}

}  // namespace

ZYL_BEGIN_DECLS

int DB_layer_null_spatial_column(DB_CONTEXT* ctx, const LAYER* layer, const REGISTRATION* reg,
                                 const char* condition)
{
    if (ctx == nullptr || layer == nullptr)
        return VX_INVALID_POINTER;
    return layer_guard([&]() -> int {
        const std::string col = column(ctx, *layer);
        int rc = null_in_batches(ctx, business_table(ctx, *layer), col, condition);
        if (rc == 0 && reg != nullptr && (reg->object_flags & kMultiversioned) != 0)
            rc = null_in_batches(ctx, adds_table(ctx, reg->registration_id, *layer), col,
                                 condition);
        return rc;
    });
}

ZYL_END_DECLS
