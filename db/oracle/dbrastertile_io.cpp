/*
 * db/oracle/dbrastertile_io.cpp
 *    Tile bookkeeping of band updates on the block table of the band's raster column.
 *
 * INTERFACE ROUTINES
 *    See dbrastertile_io.h.
 *
 * NOTES
 *    The second DBMS's form committed every 200 tiles or every chunk of tiles, so a failure
 *    part way left a pyramid half hidden or an undo half done, with the old tiles of some
 *    positions neither visible nor restorable. Here each call is one step, committed once.
 *
 *    The range deletions climb in chunks of tiles of about 1 MiB per statement, as the first
 *    library's; there is no optimizer hint to name the block index in.
 */
#include "db/oracle/dbrastertile_io.h"

#include <functional>

#include "db/common/dbraster_step.h"
#include "db/common/dbrastertile_io.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "db/oracle/dbrasbnd_io.h"
#include "db/oracle/dbrasbnd_io_int.h"
#include "vx_codes.h"

namespace {

/* The band's checked grid and block table, then body as one step; a failure is logged under
 * caller with the DBMS number it recorded. */
int band_step(DB_CONTEXT* ctx, const VX_RASBANDINFO* band, const char* caller,
              const std::function<int(const char* table)>& body)
{
    db_ctx_clear_error(ctx);
    VXS_RASTER_TILE_GRID grid{};
    int rc = db_rasterband_check_grid(band, &grid);
    char table[DB_NAME_TEXT_SIZE];
    if (rc == 0)
        rc = db_raster_checked_table(ctx, nullptr, db_raster_block_table_name,
                                     band->rastercolumn_id, table);
    if (rc != 0)
        return rc;
    rc = db_raster_step(ctx, [&]() { return body(table); });
    if (rc != 0)
        db_debug("%s OCI Error (%d)\n", caller, DB_instance_get_xerr(ctx).ext_error);
    return rc;
}

int set_pyramid_visible(DB_CONTEXT* ctx, const VX_RASBANDINFO* band, bool visible)
{
    if (ctx == nullptr || band == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() {
        return band_step(ctx, band, "S_pyramid_set_visible", [&](const char* table) {
            return db_tiles_flip_pyramid(ctx, band, table, visible ? -1 : 1);
        });
    });
}

}  // namespace

ZYL_BEGIN_DECLS

int DB_rasterband_save_pyramid(DB_CONTEXT* ctx, const VX_RASBANDINFO* band)
{
    return set_pyramid_visible(ctx, band, false);
}

int DB_rasterband_restore_pyramid(DB_CONTEXT* ctx, const VX_RASBANDINFO* band)
{
    return set_pyramid_visible(ctx, band, true);
}

int DB_rasterband_delete_pyramid(DB_CONTEXT* ctx, const VX_RASBANDINFO* band, int32_t visible)
{
    if (ctx == nullptr || band == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() {
        return band_step(ctx, band, "S_delete_tiles", [&](const char* table) {
            const int32_t id = visible != 0 ? band->rasterband_id : -band->rasterband_id;
            return db_tiles_delete_levels(ctx, table, id, db_rasterband_first_pyramid_level(band),
                                          db_rasterband_pyramid_levels(band));
        });
    });
}

int DB_rasterband_delete_tiles(DB_CONTEXT* ctx, const VX_RASBANDINFO* band,
                               const VXS_raster_rect* range, int32_t saved, int32_t keep)
{
    if (ctx == nullptr || band == nullptr || range == nullptr)
        return VX_INVALID_POINTER;
    if (saved == 0 && keep != 0)
        return 0; /* the update hid nothing and is kept: nothing to do */
    return db_guard([&]() {
        return band_step(ctx, band, "DB_rasterband_delete_tiles", [&](const char* table) {
            return db_tiles_end_load(ctx, band, table, *range, saved != 0, keep != 0);
        });
    });
}

ZYL_END_DECLS
