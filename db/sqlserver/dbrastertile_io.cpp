/*
 * db/sqlserver/dbrastertile_io.cpp
 *    Raster tiles in bulk: the tile grid of a band, pyramid save, restore and delete, the end
 *    of a tile load over an area, and the deletion of every tile of a band.
 *
 * INTERFACE ROUTINES
 *    See dbrastertile_io.h.
 *
 * NOTES
 *    The tile grid is the one of common/raster_grid (shared with the server).
 *
 *    The tile estimate behind the batch size counts the pixel depth in bits, so that a batch
 *    holds about 1 MiB of pixel and mask bytes.
 *
 *    Statements run on prepared cursors of the main session with 32-bit integer parameters.
 *    They are row-data statements (no savepoint): a failure leaves the transaction aborted, so
 *    it is rolled back before the code is returned.
 *
 *    Each entry point is one transaction (db_raster_step): a pyramid save or restore, an undo
 *    of a load (its deletions and its restoring update) and a range deletion commit once at
 *    their end or not at all, so no failure leaves a pyramid half saved or positions where
 *    neither the new nor the replaced tile is readable.
 */
#include "db/sqlserver/dbrastertile_io.h"
#include "db/common/dbrastertile_io.h"

#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/common/dbraster_step.h"
#include "db/sqlserver/dbtrans_io.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kNoLevelOne = 0x4000;
constexpr DB_PARAM_TYPE kInt = {2, 0};

int32_t pyramid_levels(const VX_RASBANDINFO* band)
{
    return static_cast<int32_t>(static_cast<uint32_t>(band->band_flags) >> 16);
}

int32_t first_pyramid_level(const VX_RASBANDINFO* band)
{
    return (band->band_flags & kNoLevelOne) != 0 ? 2 : 1;
}

/* A failed row-data statement left the transaction aborted: roll it back, keep the code. */
int fail(DB_CONTEXT* ctx, int code)
{
    DB_trans_user_rollback(ctx);
    return code;
}

int block_table(DB_CONTEXT* ctx, const VX_RASBANDINFO* band, char* table)
{
    db_raster_block_table_name(ctx, nullptr, band->rastercolumn_id, table);
    db_ctx_clear_error(ctx);
    return DB_check_identifier(ctx, table) == 0 ? 0 : VX_INVALID_IDENTIFIER;
}

/* A statement prepared once with count integer parameters, executed with new values. */
class IntStatement {
public:
    int prepare(DB_CONTEXT* ctx, const std::string& sql, int32_t count)
    {
        const std::vector<DB_PARAM_TYPE> types(static_cast<size_t>(count), kInt);
        int rc = cursor_.m_Open(ctx, nullptr, DB_CURSOR_DEFAULT_SERVER);
        if (rc == 0)
            rc = cursor_.m_ParseWithParams(ctx, nullptr, sql.c_str(), count, types.data(), 0);
        return rc;
    }
    int run(std::initializer_list<int32_t> values)
    {
        int32_t k = 1;
        for (const int32_t v : values) {
            const int rc = cursor_.m_SetInt(k++, DBSTATUS_S_OK, v);
            if (rc != 0)
                return rc;
        }
        return cursor_.m_ExecuteOne();
    }
    ~IntStatement() { cursor_.m_Close(); }

private:
    DbCursor cursor_;
};

/* Save (sign +1) or restore (sign -1) of the pyramid: negates the band id of its tiles, row
 * by row. */
int flip_pyramid(DB_CONTEXT* ctx, const VX_RASBANDINFO* band, int32_t sign)
{
    VXS_RASTER_TILE_GRID grid{};
    int rc = VXS_rasterband_tile_grid(band, &grid);
    if (rc != 0)
        return rc;
    const int32_t first = first_pyramid_level(band), last = pyramid_levels(band);
    if (last < first)
        return 0;
    char table[DB_NAME_TEXT_SIZE];
    if ((rc = block_table(ctx, band, table)) != 0)
        return rc;
    IntStatement update;
    rc = update.prepare(ctx,
                        std::string("UPDATE ") + table +
                            " SET rasterband_id = -rasterband_id WHERE  rasterband_id = ?     "
                            "AND rrd_factor = ? AND row_nbr = ?",
                        3);
    if (rc != 0)
        return rc;
    const int32_t id = sign * band->rasterband_id;
    const char* const step = sign > 0 ? "save_pyramid" : "restore_pyramid";
    int32_t tiles = 0;
    for (int32_t level = first; level <= last; ++level) {
        int32_t columns = 0, rows = 0;
        VXS_rasterband_level_size(band, &grid, level, &columns, &rows);
        for (int32_t row = 0; row < rows; ++row) {
            if ((rc = db_raster_step_point(step, tiles + 1)) != 0 ||
                (rc = update.run({id, level, row})) != 0)
                return fail(ctx, rc);
            tiles += columns;
        }
    }
    return 0;
}

/* Deletes the band's tiles of levels first to last whose band id is id. */
int delete_levels(DB_CONTEXT* ctx, const VX_RASBANDINFO* band, int32_t id, int32_t first,
                  int32_t last)
{
    char table[DB_NAME_TEXT_SIZE];
    int rc = block_table(ctx, band, table);
    if (rc != 0)
        return rc;
    if (first <= last) {
        IntStatement del;
        rc = del.prepare(ctx,
                         std::string("DELETE FROM ") + table +
                             " WHERE rasterband_id = ? AND rrd_factor >= ? AND rrd_factor <= ?",
                         3);
        if (rc == 0)
            rc = del.run({id, first, last});
        if (rc != 0)
            return fail(ctx, rc);
    }
    return 0;
}

/* Range deletions of the area's rows, the upper column bound climbing by tiles per
 * statement. */
int delete_area_ranges(DB_CONTEXT* ctx, const char* table, int32_t id,
                       const VXS_raster_rect& area, int32_t tiles)
{
    IntStatement del;
    int rc = del.prepare(ctx,
                         std::string("DELETE FROM ") + table +
                             " WHERE rasterband_id = ? AND rrd_factor = 0 AND row_nbr = ? AND "
                             "col_nbr >= ? AND col_nbr <= ?",
                         4);
    if (rc != 0)
        return rc;
    for (int64_t row = area.miny; row <= area.maxy; ++row) {
        for (int64_t upper = static_cast<int64_t>(area.minx) + tiles - 1;;
             upper += tiles) {
            const int32_t bound = static_cast<int32_t>(upper < area.maxx ? upper : area.maxx);
            if ((rc = del.run({id, static_cast<int32_t>(row), area.minx, bound})) != 0)
                return fail(ctx, rc);
            if (bound >= area.maxx)
                break;
        }
    }
    return 0;
}

/* Undo of a load with replaced tiles: the new tile at each position that holds a replaced
 * one is deleted, then the replaced tiles of the area get their id back in one statement.
 * New tiles at positions that held none stay. */
int undo_with_replaced(DB_CONTEXT* ctx, const char* table, int32_t id,
                       const VXS_raster_rect& area)
{
    IntStatement del;
    int rc = del.prepare(ctx,
                         std::string("DELETE FROM ") + table +
                             " WHERE  rasterband_id = (SELECT -rasterband_id FROM " + table +
                             "         WHERE rasterband_id = ? AND rrd_factor = 0 AND row_nbr "
                             "= ?         AND col_nbr = ?) AND rrd_factor = 0 AND row_nbr = ? "
                             "AND col_nbr = ?",
                         5);
    if (rc != 0)
        return rc;
    int32_t position = 0;
    for (int64_t row = area.miny; row <= area.maxy; ++row) {
        for (int64_t column = area.minx; column <= area.maxx; ++column) {
            const auto r = static_cast<int32_t>(row), c = static_cast<int32_t>(column);
            if ((rc = db_raster_step_point("undo_load", ++position)) != 0 ||
                (rc = del.run({-id, r, c, r, c})) != 0)
                return fail(ctx, rc);
        }
    }
    IntStatement restore;
    rc = restore.prepare(ctx,
                         std::string("UPDATE ") + table +
                             " SET rasterband_id = ? WHERE  rasterband_id = ? AND       "
                             "rrd_factor = 0 AND row_nbr >= ? AND row_nbr <= ? AND col_nbr >= "
                             "?       AND col_nbr <= ?",
                         6);
    if (rc == 0)
        rc = restore.run({id, -id, area.miny, area.maxy, area.minx, area.maxx});
    return rc != 0 ? fail(ctx, rc) : 0;
}

int valid_band(const VX_RASBANDINFO* band)
{
    VXS_RASTER_TILE_GRID grid{};
    return VXS_rasterband_tile_grid(band, &grid);
}

}  // namespace

int db_rasterband_delete_all_tiles(DB_CONTEXT* ctx, const VX_RASBANDINFO* band)
{
    if (ctx == nullptr || band == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() {
        return delete_levels(ctx, band, band->rasterband_id, 0,
                             std::numeric_limits<int32_t>::max());
    });
}

ZYL_BEGIN_DECLS

int DB_rasterband_save_pyramid(DB_CONTEXT* ctx, const VX_RASBANDINFO* band)
{
    if (ctx == nullptr || band == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() {
        db_ctx_clear_error(ctx);
        return db_raster_step(ctx, [&]() { return flip_pyramid(ctx, band, 1); });
    });
}

int DB_rasterband_restore_pyramid(DB_CONTEXT* ctx, const VX_RASBANDINFO* band)
{
    if (ctx == nullptr || band == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() {
        db_ctx_clear_error(ctx);
        return db_raster_step(ctx, [&]() { return flip_pyramid(ctx, band, -1); });
    });
}

int DB_rasterband_delete_pyramid(DB_CONTEXT* ctx, const VX_RASBANDINFO* band, int32_t current)
{
    if (ctx == nullptr || band == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() {
        db_ctx_clear_error(ctx);
        const int rc = valid_band(band);
        if (rc != 0)
            return rc;
        const int32_t id = current != 0 ? band->rasterband_id : -band->rasterband_id;
        return db_raster_step(ctx, [&]() {
            return delete_levels(ctx, band, id, first_pyramid_level(band), pyramid_levels(band));
        });
    });
}

int DB_rasterband_delete_tiles(DB_CONTEXT* ctx, const VX_RASBANDINFO* band,
                               const VXS_raster_rect* area, int32_t replaced, int32_t keep)
{
    if (ctx == nullptr || band == nullptr || area == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        int rc = valid_band(band);
        const bool with_replaced = replaced != 0, kept = keep != 0;
        if (rc != 0 || (!with_replaced && kept))
            return rc;
        char table[DB_NAME_TEXT_SIZE];
        if ((rc = block_table(ctx, band, table)) != 0)
            return rc;
        const int32_t tiles = db_rasterband_tiles_per_batch(band);
        const int32_t id = band->rasterband_id;
        return db_raster_step(ctx, [&]() {
            if (with_replaced && !kept)
                return undo_with_replaced(ctx, table, id, *area);
            /* the load kept: its replaced tiles go; undone without replaced tiles: its new
             * ones */
            return delete_area_ranges(ctx, table, with_replaced ? -id : id, *area, tiles);
        });
    });
}

ZYL_END_DECLS
