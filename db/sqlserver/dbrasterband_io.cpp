/*
 * db/sqlserver/dbrasterband_io.cpp
 *    Raster band rows, the connection's band scan, and the auxiliary objects of a band.
 *
 * INTERFACE ROUTINES
 *    See dbrasterband_io.h.
 *
 * NOTES
 *    Writes go through prepared cursors of the main session with typed parameters. INSERT,
 *    UPDATE and DELETE are row-data statements (no savepoint): a failed one leaves the
 *    transaction aborted, so it is rolled back before its code is returned.
 *
 *    An auxiliary object is looked for first and then updated or inserted, as one object of
 *    a (band, type) key exists at most; a concurrent insert of the same key fails with the
 *    duplicate key (-232).
 *
 *    A stored object is read whole: the first piece as large as a usual object of its type,
 *    the rest, when it is longer, into a buffer of the stored length.
 */
#include "db/sqlserver/dbrasterband_io.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbget_layer.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/common/dbraster_step.h"
#include "db/sqlserver/dbrastertile_io.h"
#include "db/sqlserver/dbtrans_io.h"
#include "vx_codes.h"

namespace {

constexpr DB_PARAM_TYPE kInt = {2, 0};
constexpr DB_PARAM_TYPE kDouble = {4, 0};
constexpr DB_PARAM_TYPE kName = {5, 64};
constexpr DB_PARAM_TYPE kBytes = {6, 0};
constexpr int32_t kDuplicateKey = 2627;
constexpr int32_t kNoMemory = -999;
constexpr int32_t kStatsFirstPiece = 4164;
constexpr int32_t kColormapFirstPiece = 4116;

const char* const kBandColumns =
    "SELECT rasterband_id, sequence_nbr, raster_id, band_flags, eminx, eminy, emaxx, emaxy, "
    "cdate, mdate, band_width, band_height, block_width, block_height, block_origin_x, "
    "block_origin_y, band_types, name";

using TableBuilder = void (*)(DB_CONTEXT*, DB_STREAM*, int32_t, char*);

/* The checked name of a table of raster column id. The builder reads the raster column, which
 * clears the extended errors: it runs before anything that may record one. */
int table_name(DB_CONTEXT* ctx, DB_STREAM* stream, TableBuilder builder, int32_t id,
               char* table)
{
    builder(ctx, stream, id, table);
    db_ctx_clear_error(ctx);
    if (stream != nullptr)
        DB_stream_clear_xerr(stream);
    return DB_check_identifier(ctx, table) == 0 ? 0 : VX_INVALID_IDENTIFIER;
}

int32_t now_seconds()
{
    return static_cast<int32_t>(std::time(nullptr));
}

int commit(DB_CONTEXT* ctx)
{
    return db_trans_user_active(ctx) ? 0 : db_commit(ctx);
}

/* A failed row-data statement left the transaction aborted: roll it back, keep the code. */
int rolled_back(DB_CONTEXT* ctx, int code)
{
    DB_trans_user_rollback(ctx);
    return code;
}

/* The code of a failed auxiliary write: a duplicate key is -232. */
int aux_write_failure(DB_CONTEXT* ctx, int code)
{
    const int32_t native = ctx->error.ext_error;
    DB_trans_user_rollback(ctx);
    return native == kDuplicateKey ? VX_RASTER_BAND_EXISTS : code;
}

int open_parse(DB_CONTEXT* ctx, DB_STREAM* stream, DbCursor* c, const std::string& sql,
               const std::vector<DB_PARAM_TYPE>& types, int32_t returns_rows)
{
    int rc = c->m_Open(ctx, stream, DB_CURSOR_DEFAULT_SERVER);
    if (rc == 0)
        rc = c->m_ParseWithParams(ctx, stream, sql.c_str(), static_cast<int32_t>(types.size()),
                                  types.data(), returns_rows);
    return rc;
}

/* An empty name is NULL. */
int set_name(DbCursor* c, int32_t k, const char* name)
{
    return name[0] == '\0' ? c->m_SetString(k, DBSTATUS_S_ISNULL, "")
                           : c->m_SetString(k, DBSTATUS_S_OK, name);
}

/* The band values shared by the insert and the update, from parameter first on, in the
 * order of the update: sequence_nbr, raster_id, band_flags, the extent, mdate, name, sizes,
 * band_types, tile size and origin. */
int bind_update_values(DbCursor* c, const VX_RASBANDINFO* b, int32_t mdate)
{
    int rc = 0;
    int32_t k = 1;
    auto i = [&](int32_t v) { if (rc == 0) rc = c->m_SetInt(k++, DBSTATUS_S_OK, v); };
    auto d = [&](double v) { if (rc == 0) rc = c->m_SetDouble(k++, DBSTATUS_S_OK, v); };
    i(b->sequence_nbr);
    i(b->raster_id);
    i(b->band_flags);
    d(b->extent.minx);
    d(b->extent.miny);
    d(b->extent.maxx);
    d(b->extent.maxy);
    i(mdate);
    if (rc == 0)
        rc = set_name(c, k++, b->name);
    i(b->band_width);
    i(b->band_height);
    i(b->band_types);
    i(b->block_width);
    i(b->block_height);
    d(b->block_origin_x);
    d(b->block_origin_y);
    i(b->rasterband_id);
    return rc;
}

/* The band row that is the cursor's current row, in the column order of kBandColumns. */
void read_band(DbCursor* c, int32_t rastercolumn_id, VX_RASBANDINFO* out)
{
    auto i = [&](int32_t column) {
        int32_t ind = 0, v = 0;
        c->m_GetInt(column, &ind, &v);
        return ind == DBSTATUS_S_OK ? v : 0;
    };
    auto d = [&](int32_t column) {
        int32_t ind = 0;
        double v = 0;
        c->m_GetDouble(column, &ind, &v);
        return ind == DBSTATUS_S_OK ? v : 0.0;
    };
    out->rasterband_id = i(1);
    out->sequence_nbr = i(2);
    out->raster_id = i(3);
    out->band_flags = i(4);
    out->extent.minx = d(5);
    out->extent.miny = d(6);
    out->extent.maxx = d(7);
    out->extent.maxy = d(8);
    out->cdate = i(9);
    out->mdate = i(10);
    out->band_width = i(11);
    out->band_height = i(12);
    out->block_width = i(13);
    out->block_height = i(14);
    out->block_origin_x = d(15);
    out->block_origin_y = d(16);
    out->band_types = i(17);
    const int32_t length = c->m_GetValueLength(18);
    std::vector<char> name(static_cast<size_t>(length > 65 ? length : 65) + 1, '\0');
    int32_t ind = 0;
    c->m_GetString(18, &ind, name.data());
    std::snprintf(out->name, sizeof out->name, "%s", ind == DBSTATUS_S_OK ? name.data() : "");
    out->rastercolumn_id = rastercolumn_id;
    out->alignment = 0;
    out->statistics = nullptr;
    out->colormap = nullptr;
    out->reserved = 0;
    out->mask = nullptr;
}

void close_scan(DB_CONTEXT* ctx)
{
    if (ctx->rasterband_scan != nullptr)
        ctx->rasterband_scan->m_Reset();
    ctx->rasterband_scan_open = 0;
    db_table_privileges_release(ctx);
}

/* Runs a look-up "SELECT ... WHERE rasterband_id = ? AND type = ?" on c. -4 when no row. */
int find_object(DB_CONTEXT* ctx, DbCursor* c, const std::string& sql, int32_t rasterband_id,
                int32_t type)
{
    int rc = open_parse(ctx, nullptr, c, sql, {kInt, kInt}, 1);
    if (rc == 0)
        rc = c->m_SetInt(1, DBSTATUS_S_OK, rasterband_id);
    if (rc == 0)
        rc = c->m_SetInt(2, DBSTATUS_S_OK, type);
    return rc == 0 ? c->m_ExecuteOne() : rc;
}

/* Inserts or updates the object (band, type) of the auxiliary table; commits when asked. */
int store_object(DB_CONTEXT* ctx, const char* table, int32_t rasterband_id, int32_t type,
                 const unsigned char* bytes, int32_t length, bool commit_after)
{
    DbCursor look;
    int rc = find_object(ctx, &look,
                         std::string("SELECT rasterband_id FROM ") + table +
                             " WHERE rasterband_id = ? AND type = ?",
                         rasterband_id, type);
    look.m_Close();
    if (rc != 0 && rc != VX_STREAM_FINISHED)
        return rc;
    const bool present = rc == 0;
    DbCursor write;
    if (present)
        rc = open_parse(ctx, nullptr, &write,
                        std::string("UPDATE ") + table +
                            " SET object = ? WHERE rasterband_id = ? AND type = ?",
                        {kBytes, kInt, kInt}, 0);
    else
        rc = open_parse(ctx, nullptr, &write,
                        std::string("INSERT INTO ") + table +
                            " (rasterband_id, type, object) VALUES (?, ?, ?)",
                        {kInt, kInt, kBytes}, 0);
    if (rc != 0) {
        db_debug(present ? "DB_rasterband_set_serialized_object parse error.\n"
                         : "DB_rasterband_set_serialized_object error.\n");
        return rc;
    }
    const VX_BLOB_INFO blob{length, reinterpret_cast<char*>(const_cast<unsigned char*>(bytes))};
    const int32_t key_first = present ? 2 : 1, blob_at = present ? 1 : 3;
    rc = write.m_SetBlob(blob_at, DBSTATUS_S_OK, &blob);
    if (rc == 0)
        rc = write.m_SetInt(key_first, DBSTATUS_S_OK, rasterband_id);
    if (rc == 0)
        rc = write.m_SetInt(key_first + 1, DBSTATUS_S_OK, type);
    if (rc == 0)
        rc = write.m_ExecuteOne();
    write.m_Close();
    if (rc != 0)
        return aux_write_failure(ctx, rc);
    return commit_after ? commit(ctx) : 0;
}

int delete_object(DB_CONTEXT* ctx, const char* table, int32_t rasterband_id, int32_t type)
{
    DbCursor c;
    int rc = open_parse(ctx, nullptr, &c,
                        std::string("DELETE FROM ") + table +
                            " WHERE rasterband_id = ? AND type = ?",
                        {kInt, kInt}, 0);
    if (rc == 0)
        rc = c.m_SetInt(1, DBSTATUS_S_OK, rasterband_id);
    if (rc == 0)
        rc = c.m_SetInt(2, DBSTATUS_S_OK, type);
    if (rc == 0)
        rc = c.m_ExecuteOne();
    c.m_Close();
    return rc != 0 ? rolled_back(ctx, rc) : commit(ctx);
}

/* The whole stored object of the cursor's current row, column 1, into a new buffer. */
int read_object(DbCursor* c, int32_t first_piece, unsigned char** bytes, int32_t* length)
{
    const int32_t stored = c->m_GetValueLength(1);
    if (stored <= 0)
        return 0; /* NULL or empty: no object */
    auto* buffer = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(stored)));
    if (buffer == nullptr)
        return VX_OUT_OF_SVMEM;
    int32_t ind = 0, got = 0, rest = 0;
    int rc = c->m_GetBlob(1, first_piece < stored ? first_piece : stored, &ind, &got, buffer);
    if (rc == 0 && got < stored)
        rc = c->m_GetBlob(1, stored - got, &ind, &rest, buffer + got);
    if (rc != 0 || ind != DBSTATUS_S_OK || got + rest != stored) {
        std::free(buffer);
        return rc != 0 ? rc : VX_DBMS_ERROR;
    }
    *bytes = buffer;
    *length = stored;
    return 0;
}

int delete_band_rows(DB_CONTEXT* ctx, const char* table, int32_t rasterband_id)
{
    DbCursor c;
    int rc = open_parse(ctx, nullptr, &c,
                        std::string("DELETE FROM ") + table + " WHERE rasterband_id = ?", {kInt},
                        0);
    if (rc == 0)
        rc = c.m_SetInt(1, DBSTATUS_S_OK, rasterband_id);
    if (rc == 0)
        rc = c.m_ExecuteOne();
    c.m_Close();
    return rc;
}

/* The band's row inserted (with its creation date after the band id) or updated, by the
 * statement's text after the table name; committed, a failure rolled back. */
int write_band_row(DB_CONTEXT* ctx, const VX_RASBANDINFO* band, bool insert, const char* rest)
{
    if (ctx == nullptr || band == nullptr)
        return VX_INVALID_POINTER;
    const char* const caller = insert ? "DB_rasterband_def_insert" : "DB_rasterband_def_update";
    return db_guard([&]() -> int {
        char table[DB_NAME_TEXT_SIZE];
        int rc = table_name(ctx, nullptr, db_rasterband_table_name, band->rastercolumn_id,
                            table);
        if (rc != 0)
            return rc;
        std::vector<DB_PARAM_TYPE> types = {kInt, kInt,  kInt, kDouble, kDouble, kDouble,
                                            kDouble, kInt, kName, kInt, kInt, kInt,
                                            kInt, kInt,  kDouble, kDouble, kInt};
        if (insert)
            types.push_back(kInt);
        DbCursor c;
        rc = open_parse(ctx, nullptr, &c,
                        std::string(insert ? "INSERT INTO " : "UPDATE ") + table + rest, types,
                        0);
        if (rc != 0 && insert) {
            db_debug("%s parse error.\n", caller);
            return rc;
        }
        const int32_t now = now_seconds();
        if (rc == 0)
            rc = bind_update_values(&c, band, now);
        if (rc == 0 && insert)
            rc = c.m_SetInt(18, DBSTATUS_S_OK, now);
        if (rc == 0)
            rc = c.m_ExecuteOne();
        c.m_Close();
        if (rc != 0) {
            db_debug("%s() Exec error \n", caller);
            return rolled_back(ctx, rc);
        }
        return commit(ctx);
    });
}

}  // namespace

const char* db_rasterband_select_columns()
{
    return kBandColumns;
}

void db_rasterband_read_row(DbCursor* c, int32_t rastercolumn_id, VX_RASBANDINFO* out)
{
    read_band(c, rastercolumn_id, out);
}

ZYL_BEGIN_DECLS

int DB_rasterband_def_insert(DB_CONTEXT* ctx, const VX_RASBANDINFO* band)
{
    /* the parameters in the update's order, the band id last, then cdate */
    return write_band_row(ctx, band, true,
                          " (sequence_nbr,raster_id,    band_flags,eminx,eminy,emaxx,emaxy,"
                          "mdate,name,    band_width,band_height,band_types,block_width,    "
                          "block_height,block_origin_x,block_origin_y,rasterband_id,cdate)    "
                          " VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
}

int DB_rasterband_def_update(DB_CONTEXT* ctx, const VX_RASBANDINFO* band)
{
    return write_band_row(ctx, band, false,
                          " SET sequence_nbr = ?,raster_id = ?,       band_flags = ?,eminx = "
                          "?, eminy = ?, emaxx = ?,      emaxy = ?, mdate = ?, name = ?,"
                          "band_width = ?, band_height = ?,      band_types = ?, block_width "
                          "= ?,block_height = ?, block_origin_x = ?,      block_origin_y = ? "
                          "WHERE rasterband_id = ?");
}

int DB_rasterband_def_delete(DB_CONTEXT* ctx, const VX_RASBANDINFO* band)
{
    if (ctx == nullptr || band == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        char aux[DB_NAME_TEXT_SIZE], bands[DB_NAME_TEXT_SIZE];
        int rc = table_name(ctx, nullptr, db_raster_aux_table_name, band->rastercolumn_id, aux);
        if (rc == 0)
            rc = table_name(ctx, nullptr, db_rasterband_table_name, band->rastercolumn_id,
                            bands);
        if (rc != 0)
            return rc;
        /* tiles, objects and row go together or not at all */
        return db_raster_step(ctx, [&]() -> int {
            int code = db_rasterband_delete_all_tiles(ctx, band);
            if (code != 0)
                return code;
            for (const char* table : {aux, bands}) {
                code = delete_band_rows(ctx, table, band->rasterband_id);
                if (code != 0) {
                    db_debug("DB_rasterband_def_delete Execute error (%d).\n", code);
                    return rolled_back(ctx, VX_DBMS_ERROR);
                }
            }
            return commit(ctx);
        });
    });
}

int DB_rasterband_get_info_by_id(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t rastercolumn_id,
                                 int32_t rasterband_id, VX_RASBANDINFO* out)
{
    if (ctx == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        char table[DB_NAME_TEXT_SIZE];
        int rc = table_name(ctx, stream, db_rasterband_table_name, rastercolumn_id, table);
        if (rc != 0)
            return rc;
        DbCursor c;
        rc = open_parse(ctx, stream, &c,
                        std::string(kBandColumns) + " FROM " + table +
                            " WHERE rasterband_id = ?",
                        {kInt}, 1);
        if (rc == 0)
            rc = c.m_SetInt(1, DBSTATUS_S_OK, rasterband_id);
        if (rc == 0)
            rc = c.m_ExecuteOne();
        if (rc == 0)
            read_band(&c, rastercolumn_id, out);
        c.m_Close();
        return rc;
    });
}

int DB_rasterband_first(DB_CONTEXT* ctx, int32_t rastercolumn_id, int32_t raster_id,
                        VX_RASBANDINFO* out)
{
    if (ctx == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        if (ctx->rasterband_scan == nullptr) {
            ctx->rasterband_scan = new DbCursor();
        } else {
            close_scan(ctx);
        }
        char table[DB_NAME_TEXT_SIZE];
        int rc = table_name(ctx, nullptr, db_rasterband_table_name, rastercolumn_id, table);
        if (rc != 0)
            return rc;
        const bool of_raster = raster_id > 0;
        const std::string sql = std::string(kBandColumns) + " FROM " + table +
                                (of_raster ? " WHERE raster_id = ?" : "") +
                                " ORDER BY rasterband_id";
        DbCursor* c = ctx->rasterband_scan;
        rc = c->m_Open(ctx, nullptr, DB_CURSOR_DEFAULT_SERVER);
        if (rc == 0)
            rc = c->m_ParseWithParams(ctx, nullptr, sql.c_str(), of_raster ? 1 : 0, &kInt, 1);
        if (rc == 0)
            c->m_ReadsOnly();
        if (rc == 0 && of_raster)
            rc = c->m_SetInt(1, DBSTATUS_S_OK, raster_id);
        if (rc == 0)
            rc = c->m_Execute(1, nullptr);
        if (rc != 0) {
            close_scan(ctx);
            return rc;
        }
        ctx->rasterband_scan_open = 1;
        read_band(c, rastercolumn_id, out);
        return 0;
    });
}

int DB_rasterband_next(DB_CONTEXT* ctx, int32_t rastercolumn_id, VX_RASBANDINFO* out)
{
    if (ctx == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        if (ctx->rasterband_scan == nullptr || !ctx->rasterband_scan_open)
            return VX_STREAM_FINISHED;
        const int rc = ctx->rasterband_scan->m_Fetch();
        if (rc != 0) {
            close_scan(ctx);
            return rc;
        }
        read_band(ctx->rasterband_scan, rastercolumn_id, out);
        return 0;
    });
}

int DB_rasterband_get_count(DB_CONTEXT* ctx, int32_t rastercolumn_id, int32_t raster_id,
                            int32_t* count)
{
    if (ctx == nullptr || count == nullptr)
        return VX_INVALID_POINTER;
    *count = 0;
    return db_guard([&]() -> int {
        char table[DB_NAME_TEXT_SIZE];
        int rc = table_name(ctx, nullptr, db_rasterband_table_name, rastercolumn_id, table);
        if (rc != 0)
            return rc;
        const bool of_raster = raster_id > 0;
        DbCursor c;
        rc = open_parse(ctx, nullptr, &c,
                        std::string("SELECT CAST(count(rasterband_id) AS integer) FROM ") +
                            table + (of_raster ? " WHERE raster_id = ?" : ""),
                        of_raster ? std::vector<DB_PARAM_TYPE>{kInt}
                                  : std::vector<DB_PARAM_TYPE>{},
                        1);
        if (rc == 0)
            c.m_ReadsOnly();
        if (rc == 0 && of_raster)
            rc = c.m_SetInt(1, DBSTATUS_S_OK, raster_id);
        if (rc == 0)
            rc = c.m_ExecuteOne();
        if (rc == 0) {
            int32_t ind = 0;
            c.m_GetInt(1, &ind, count);
        }
        c.m_Close();
        return rc;
    });
}

int DB_rasterband_set_bitmap_mask(DB_CONTEXT* ctx, const VX_RASBANDINFO* band,
                                  const VXS_raster_bitmap* bitmap)
{
    if (ctx == nullptr || band == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        char table[DB_NAME_TEXT_SIZE];
        int rc = table_name(ctx, nullptr, db_raster_aux_table_name, band->rastercolumn_id,
                            table);
        if (rc != 0)
            return rc;
        if (bitmap == nullptr)
            return delete_object(ctx, table, band->rasterband_id, DB_RASTER_AUX_MASK);
        unsigned char* bytes = nullptr;
        int32_t length = 0;
        rc = VXS_raster_bitmap_serialize(bitmap, &bytes, &length);
        if (rc != 0)
            return rc == kNoMemory ? VX_OUT_OF_SVMEM : rc;
        rc = store_object(ctx, table, band->rasterband_id, DB_RASTER_AUX_MASK, bytes, length,
                          true);
        std::free(bytes);
        return rc;
    });
}

int DB_rasterband_get_bitmap_mask(DB_CONTEXT* ctx, const VX_RASBANDINFO* band,
                                  VXS_raster_bitmap** bitmap, int32_t* columns, int32_t* rows)
{
    if (ctx == nullptr || band == nullptr || bitmap == nullptr || columns == nullptr ||
        rows == nullptr)
        return VX_INVALID_POINTER;
    *bitmap = nullptr;
    return db_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        VXS_RASTER_TILE_GRID grid{};
        if (VXS_rasterband_tile_grid(band, &grid) != 0)
            return VX_INVALID_RASTER_BITMAP;
        *columns = grid.columns;
        *rows = grid.rows;
        const int32_t expected = VXS_raster_bitmap_get_serialized_length(grid.columns, grid.rows);
        if (expected <= 0)
            return VX_INVALID_RASTER_BITMAP;
        char table[DB_NAME_TEXT_SIZE];
        int rc = table_name(ctx, nullptr, db_raster_aux_table_name, band->rastercolumn_id,
                            table);
        if (rc != 0)
            return rc;
        DbCursor c;
        rc = find_object(ctx, &c,
                         std::string("SELECT object FROM ") + table +
                             " WHERE rasterband_id = ? AND type = ?",
                         band->rasterband_id, DB_RASTER_AUX_MASK);
        if (rc == VX_STREAM_FINISHED)
            return 0;
        unsigned char* bytes = nullptr;
        int32_t length = 0;
        if (rc == 0)
            rc = read_object(&c, expected, &bytes, &length);
        c.m_Close();
        if (rc != 0 || bytes == nullptr)
            return rc;
        rc = db_rasterband_mask_from_stored(bytes, length, grid, bitmap);
        std::free(bytes);
        return rc;
    });
}

int DB_rasterband_set_serialized_object(DB_CONTEXT* ctx, int32_t rastercolumn_id,
                                        int32_t rasterband_id, int32_t type,
                                        const unsigned char* bytes, int32_t length,
                                        int32_t commit_flag)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    if (const int rc = db_rasterband_object_check(type, bytes != nullptr, length); rc != 0)
        return rc;
    return db_guard([&]() -> int {
        char table[DB_NAME_TEXT_SIZE];
        const int rc = table_name(ctx, nullptr, db_raster_aux_table_name, rastercolumn_id, table);
        return rc != 0 ? rc
                       : store_object(ctx, table, rasterband_id, type, bytes, length,
                                      commit_flag != 0);
    });
}

int DB_rasterband_get_serialized_object(DB_CONTEXT* ctx, int32_t rastercolumn_id,
                                        int32_t rasterband_id, int32_t type,
                                        unsigned char** bytes, int32_t* length)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    if (const int rc = db_rasterband_object_check(type, bytes != nullptr && length != nullptr, 1);
        rc != 0)
        return rc;
    *bytes = nullptr;
    *length = 0;
    return db_guard([&]() -> int {
        char table[DB_NAME_TEXT_SIZE];
        int rc = table_name(ctx, nullptr, db_raster_aux_table_name, rastercolumn_id, table);
        if (rc != 0)
            return rc;
        DbCursor c;
        rc = find_object(ctx, &c,
                         std::string("SELECT object FROM ") + table +
                             " WHERE rasterband_id = ? AND type = ?",
                         rasterband_id, type);
        if (rc == 0)
            rc = read_object(&c,
                             type == DB_RASTER_AUX_STATS ? kStatsFirstPiece
                                                         : kColormapFirstPiece,
                             bytes, length);
        c.m_Close();
        return rc == VX_STREAM_FINISHED ? 0 : rc;
    });
}

ZYL_END_DECLS
