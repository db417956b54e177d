/*
 * db/sqlserver/dbrastertile_io.cpp
 *    Raster tiles in bulk: the tile grid of a band, pyramid save, restore and delete, the end
 *    of a tile load over an area, and the deletion of every tile of a band.
 *
 * INTERFACE ROUTINES
 *    See dbrastertile_io.h.
 *
 * NOTES
 *    The statements are the ones both libraries share (db/common/dbrastertile_io): prepared
 *    cursors of the main session with 32-bit integer parameters, row-data statements (no
 *    savepoint) whose failure rolls the transaction back before the code is returned.
 *
 *    Each entry point is one transaction (db_raster_step): a pyramid save or restore, an undo
 *    of a load (its deletions and its restoring update) and a range deletion commit once at
 *    their end or not at all, so no failure leaves a pyramid half saved or positions where
 *    neither the new nor the replaced tile is readable.
 */
#include "db/sqlserver/dbrastertile_io.h"
#include "db/common/dbrastertile_io.h"

#include <limits>

#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/common/dbraster_step.h"
#include "db/sqlserver/dbtrans_io.h"
#include "vx_codes.h"

namespace {

int block_table(DB_CONTEXT* ctx, const VX_RASBANDINFO* band, char* table)
{
    db_raster_block_table_name(ctx, nullptr, band->rastercolumn_id, table);
    db_ctx_clear_error(ctx);
    return DB_check_identifier(ctx, table) == 0 ? 0 : VX_INVALID_IDENTIFIER;
}

/* Save (sign +1) or restore (sign -1) of the pyramid. */
int flip_pyramid(DB_CONTEXT* ctx, const VX_RASBANDINFO* band, int32_t sign)
{
    VXS_RASTER_TILE_GRID grid{};
    int rc = VXS_rasterband_tile_grid(band, &grid);
    if (rc != 0 || db_rasterband_pyramid_levels(band) < db_rasterband_first_pyramid_level(band))
        return rc;
    char table[DB_NAME_TEXT_SIZE];
    if ((rc = block_table(ctx, band, table)) != 0)
        return rc;
    return db_tiles_flip_pyramid(ctx, band, table, sign);
}

/* Deletes the band's tiles of levels first to last whose band id is id. */
int delete_levels(DB_CONTEXT* ctx, const VX_RASBANDINFO* band, int32_t id, int32_t first,
                  int32_t last)
{
    char table[DB_NAME_TEXT_SIZE];
    const int rc = block_table(ctx, band, table);
    return rc != 0 ? rc : db_tiles_delete_levels(ctx, table, id, first, last);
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
            return delete_levels(ctx, band, id, db_rasterband_first_pyramid_level(band),
                                 db_rasterband_pyramid_levels(band));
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
        return db_raster_step(ctx, [&]() {
            return db_tiles_end_load(ctx, band, table, *area, with_replaced, kept);
        });
    });
}

ZYL_END_DECLS
