/*
 * db/sqlserver/dbcolumn.cpp
 *    Column descriptions of tables and date-time conversions.
 *
 * INTERFACE ROUTINES
 *    DB_table_get_column_defs, db_timestamp_to_tm, db_tm_to_timestamp
 */
#include "db/sqlserver/dbcolumn.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>

#include "common/zylmisc.h"
#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbget_layer.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbstream.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kRowIdColumn = 1;     /* registration flags */
constexpr int32_t kRowIdsBySystem = 2;
constexpr int32_t kLayerTable = 4;
constexpr int32_t kRasterColumn = 0x40;

struct CursorCloser {
    void operator()(DbCursor* c) const noexcept
    {
        DbCursor* p = c;
        db_close_cursor(&p);
    }
};

/* Upper-cased column name -> takes NULL, from the catalogue. */
int column_nullability(DB_CONTEXT* ctx, DB_STREAM* stream, const char* owner, const char* table,
                       std::map<std::string, bool>* out)
{
    DbTextQuery q;
    q.sql = "SELECT upper(a.attname), NOT a.attnotnull FROM pg_catalog.pg_attribute a "
            "JOIN pg_catalog.pg_class c ON c.oid = a.attrelid "
            "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
            "WHERE n.nspname = lower($1) AND c.relname = lower($2) AND a.attnum > 0 "
            "AND NOT a.attisdropped";
    q.params = {owner, table};
    PgResult r;
    const int code = db_query_params(ctx, stream, q, &r);
    if (code != 0)
        return code;
    for (int i = 0; i < PQntuples(r.get()); ++i)
        (*out)[PQgetvalue(r.get(), i, 0)] = PQgetvalue(r.get(), i, 1)[0] == 't';
    return 0;
}

void mark_spatial_columns(DB_STREAM* stream, const REGISTRATION* reg, int16_t count,
                          char** columns, VX_COLUMN_DEF* defs, LAYER** layers)
{
    if (stream == nullptr || reg == nullptr)
        return;
    for (int16_t i = 0; i < count; ++i) {
        if ((reg->object_flags & kLayerTable) && layers != nullptr &&
            defs[i].zyl_type == VX_INTEGER_TYPE && db_stream_is_shape_column(stream, columns[i])) {
            defs[i].zyl_type = VX_SHAPE_TYPE;
            defs[i].size = 0;
            defs[i].decimal_digits = 0;
            layers[i] = stream->current_layer;
        }
        if ((reg->object_flags & kRasterColumn) && db_stream_is_raster_column(stream, columns[i])) {
            defs[i].zyl_type = VX_RASTER_TYPE;
            defs[i].size = 0;
            defs[i].decimal_digits = 0;
        }
    }
}

int describe(DB_CONTEXT* ctx, DB_STREAM* stream, const char* table, const REGISTRATION* reg,
             int16_t count, char** columns, VX_COLUMN_DEF** defs_out, LAYER*** layers_out)
{
    char user[DB_NAME_BUFFER] = "";
    int code = DB_instance_get_current_user(ctx, user);
    if (code != 0)
        return code;
    char database[32], owner[32], name[160];
    code = db_table_parse_name_with_default(ctx, table, user, database, owner, name);
    if (code != 0)
        return code;
    std::string sql = "SELECT ";
    for (int16_t i = 0; i < count; ++i) {
        if (columns[i] == nullptr)
            return VX_INVALID_POINTER;
        code = DB_check_identifier(ctx, columns[i]);
        if (code != 0)
            return code;
        sql += (i > 0 ? ", " : "") + std::string(columns[i]);
    }
    sql += std::string(" FROM ") + owner + "." + name;

    DbCursor* raw = nullptr;
    code = db_open_parse_cursor(ctx, stream, &raw, sql.c_str());
    std::unique_ptr<DbCursor, CursorCloser> cursor(raw);
    if (code != 0)
        return code;
    int16_t n = 0;
    VX_COLUMN_DEF* defs = nullptr;
    int32_t* sizes = nullptr;
    int32_t* types = nullptr;
    code = cursor->m_GetColumnInfo(&n, &defs, &sizes, &types);
    std::free(sizes);
    std::free(types);
    if (code == VX_NOT_A_SELECT)
        return VX_TABLE_NOT_FOUND;
    if (code != 0)
        return code;
    std::unique_ptr<VX_COLUMN_DEF, decltype(&std::free)> owned(defs, &std::free);

    std::map<std::string, bool> nullable;
    code = column_nullability(ctx, stream, owner, name, &nullable);
    if (code != 0)
        return code;
    for (int16_t i = 0; i < n; ++i) {
        db_upper_name(ctx, defs[i].column_name, sizeof defs[i].column_name);
        const auto it = nullable.find(defs[i].column_name);
        if (it != nullable.end())
            defs[i].nulls_allowed = it->second ? 1 : 0;
    }
    LAYER** layers = nullptr;
    if (layers_out != nullptr) {
        layers = static_cast<LAYER**>(std::calloc(n > 0 ? n : 1, sizeof(LAYER*)));
        if (layers == nullptr)
            return VX_OUT_OF_SVMEM;
    }
    db_mark_row_id_columns(ctx, reg, n, defs);
    mark_spatial_columns(stream, reg, n, columns, defs, layers);
    *defs_out = owned.release();
    if (layers_out != nullptr)
        *layers_out = layers;
    return 0;
}

}  // namespace

void db_mark_row_id_columns(DB_CONTEXT* ctx, const REGISTRATION* reg, int16_t count,
                         VX_COLUMN_DEF* defs)
{
    const bool has_row_id = reg != nullptr && (reg->object_flags & kRowIdColumn) != 0;
    bool after = false;
    for (int16_t i = 0; i < count; ++i) {
        if (!has_row_id || after) {
            defs[i].row_id_type = VX_REGISTRATION_ROW_ID_COLUMN_TYPE_NONE;
        } else if (db_name_compare(ctx, defs[i].column_name, reg->rowid_column) == 0) {
            defs[i].row_id_type = (reg->object_flags & kRowIdsBySystem)
                                      ? VX_REGISTRATION_ROW_ID_COLUMN_TYPE_ZYL
                                      : VX_REGISTRATION_ROW_ID_COLUMN_TYPE_USER;
            after = true;
        } else {
            defs[i].row_id_type = VX_REGISTRATION_ROW_ID_COLUMN_TYPE_NONE;
        }
    }
}

int DB_table_get_column_defs(DB_CONTEXT* ctx, DB_STREAM* stream, const char* table,
                             const REGISTRATION* reg, int16_t count, char** columns,
                             VX_COLUMN_DEF** defs, LAYER*** layers)
{
    if (ctx == nullptr || table == nullptr || columns == nullptr || defs == nullptr)
        return VX_INVALID_POINTER;
    *defs = nullptr;
    if (layers != nullptr)
        *layers = nullptr;
    if (count <= 0)
        return VX_INVALID_PARAM_VALUE;
    try {
        return describe(ctx, stream, table, reg, count, columns, defs, layers);
    } catch (const std::bad_alloc&) {
        return VX_OUT_OF_SVMEM;
    } catch (const char* e) {
        if (db_is_out_of_memory(e))
            return VX_OUT_OF_SVMEM;
        throw;
    }
}

void db_timestamp_to_tm(const DBTIMESTAMP* ts, struct tm* out)
{
    std::memset(out, 0, sizeof *out);
    out->tm_year = ts->year - 1900;
    out->tm_mon = ts->month - 1;
    out->tm_mday = ts->day;
    out->tm_hour = ts->hour;
    out->tm_min = ts->minute;
    out->tm_sec = ts->second;
    out->tm_isdst = -1;
    const int32_t wday = VXS_get_day_of_week(ts->month, ts->day, ts->year);
    const int32_t yday = VXS_get_day_of_year(ts->month, ts->day, ts->year);
    out->tm_wday = wday >= 0 ? wday : 0;
    out->tm_yday = yday > 0 ? yday - 1 : 0;
}

void db_tm_to_timestamp(const struct tm* in, DBTIMESTAMP* out)
{
    out->year = static_cast<int16_t>(in->tm_year + 1900);
    out->month = static_cast<uint16_t>(in->tm_mon + 1);
    out->day = static_cast<uint16_t>(in->tm_mday);
    out->hour = static_cast<uint16_t>(in->tm_hour);
    out->minute = static_cast<uint16_t>(in->tm_min);
    out->second = static_cast<uint16_t>(in->tm_sec);
    out->fraction = 0;
}
