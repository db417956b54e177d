/*
 * db/common/dbrastertile_io.cpp
 *    The tile batch size and the tile bookkeeping statements of both database libraries.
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
 *    The undo of a load with replaced tiles deletes the new tile only where a replaced twin
 *    waits: a position of the area the load never wrote keeps its tile, and the server's
 *    put-back deletes the load's tiles where nothing was replaced itself.
 */
#include "db/common/dbrastertile_io.h"

#include <initializer_list>
#include <string>
#include <vector>

#include "common/comp_pixels.h"
#include "common/raster_grid.h"
#include "db/common/dbansi.h"
#include "db/common/dbraster_step.h"
#include "db/interface/dbtrans_io.h"

namespace {

constexpr int64_t kBatchBytes = 1048576;
constexpr int32_t kNoLevelOne = 0x4000;
constexpr DB_PARAM_TYPE kInt = {2, 0};

/* A failed row-data statement left the transaction aborted: roll it back, keep the code. */
int fail(DB_CONTEXT* ctx, int code)
{
    DB_trans_user_rollback(ctx);
    return code;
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
        return fail(ctx, rc);
    for (int64_t row = area.miny; row <= area.maxy; ++row) {
        for (int64_t upper = static_cast<int64_t>(area.minx) + tiles - 1;; upper += tiles) {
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
        return fail(ctx, rc);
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

}  // namespace

std::string db_block_storage_statement(const std::string& table)
{
    return "ALTER TABLE " + table + " ALTER COLUMN block_data SET STORAGE EXTERNAL";
}

int32_t db_rasterband_tiles_per_batch(const VX_RASBANDINFO* band)
{
    const int64_t pixels = static_cast<int64_t>(band->block_width > 0 ? band->block_width : 1) *
                           (band->block_height > 0 ? band->block_height : 1);
    const int64_t depth = zyl_raster::pixel_depth(band->band_types); /* bits a pixel */
    const int64_t bytes = (pixels * depth + 7) / 8 + (pixels + 7) / 8;
    const int64_t tiles = kBatchBytes / bytes;
    return tiles < 1 ? 1 : static_cast<int32_t>(tiles);
}

int32_t db_rasterband_pyramid_levels(const VX_RASBANDINFO* band)
{
    return static_cast<int32_t>(static_cast<uint32_t>(band->band_flags) >> 16);
}

int32_t db_rasterband_first_pyramid_level(const VX_RASBANDINFO* band)
{
    return (band->band_flags & kNoLevelOne) != 0 ? 2 : 1;
}

int db_tiles_flip_pyramid(DB_CONTEXT* ctx, const VX_RASBANDINFO* band, const char* table,
                          int32_t sign)
{
    VXS_RASTER_TILE_GRID grid{};
    int rc = VXS_rasterband_tile_grid(band, &grid);
    if (rc != 0)
        return rc;
    const int32_t first = db_rasterband_first_pyramid_level(band);
    const int32_t last = db_rasterband_pyramid_levels(band);
    if (last < first)
        return 0;
    IntStatement update;
    rc = update.prepare(ctx,
                        std::string("UPDATE ") + table +
                            " SET rasterband_id = -rasterband_id WHERE  rasterband_id = ?     "
                            "AND rrd_factor = ? AND row_nbr = ?",
                        3);
    if (rc != 0)
        return fail(ctx, rc);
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

int db_tiles_delete_levels(DB_CONTEXT* ctx, const char* table, int32_t id, int32_t first,
                           int32_t last)
{
    if (first > last)
        return 0;
    IntStatement del;
    int rc = del.prepare(ctx,
                         std::string("DELETE FROM ") + table +
                             " WHERE rasterband_id = ? AND rrd_factor >= ? AND rrd_factor <= ?",
                         3);
    if (rc == 0)
        rc = del.run({id, first, last});
    return rc != 0 ? fail(ctx, rc) : 0;
}

int db_tiles_end_load(DB_CONTEXT* ctx, const VX_RASBANDINFO* band, const char* table,
                      const VXS_raster_rect& area, bool replaced, bool keep)
{
    const int32_t id = band->rasterband_id;
    if (replaced && !keep)
        return undo_with_replaced(ctx, table, id, area);
    if (!replaced && keep)
        return 0;
    /* the load kept: its replaced tiles go; undone without replaced tiles: its new ones */
    return delete_area_ranges(ctx, table, replaced ? -id : id, area,
                              db_rasterband_tiles_per_batch(band));
}
