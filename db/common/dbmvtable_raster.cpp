/*
 * db/common/dbmvtable_raster.cpp
 *    The raster column of a table under versioning, as both libraries keep it.
 *
 * INTERFACE ROUTINES
 *    See dbmvtable_raster.h.
 */
#include "db/common/dbmvtable_raster.h"

#include "db/common/dbname.h"
#include "db/interface/dbgetid.h"
#include "db/interface/dbname.h"
#include "db/interface/dbraster_io.h"
#include "db/interface/dbrastercolumn_io.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"

int db_mv_raster_column_of(DB_CONTEXT* ctx, const REGISTRATION* reg, VX_RASCOLINFO* column)
{
    *column = VX_RASCOLINFO{};
    const int rc = DB_rastercolumn_get_info_by_name(ctx, nullptr, reg->table_name, nullptr,
                                                    reg->owner, column);
    QmCoordRefFree(column->coordref);
    column->coordref = nullptr;
    return rc == VX_NO_PERMISSIONS ? 0 : rc;
}

bool db_mv_raster_triggers_kept(const VX_RASCOLINFO& column)
{
    return (column.rastercolumn_mask & (DB_RASCOL_LOAD_ONLY | DB_RASCOL_VIEW)) == 0;
}

std::vector<std::string> db_mv_raster_tables(DB_CONTEXT* ctx, int32_t rastercolumn_id)
{
    std::vector<std::string> tables;
    char name[DB_NAME_TEXT_SIZE];
    for (auto* build : {db_raster_table_name, db_rasterband_table_name, db_raster_aux_table_name,
                        db_raster_block_table_name}) {
        build(ctx, nullptr, rastercolumn_id, name);
        tables.emplace_back(name);
    }
    return tables;
}

/* As a raster is deleted: its blocks, its bands, itself. */
int db_mv_adds_only_raster_deletes(DB_CONTEXT* ctx, const std::string& adds,
                                   const std::string& business, const VX_RASCOLINFO& column,
                                   std::vector<std::string>* out)
{
    const std::string col = column.raster_column;
    const std::vector<std::string> t = db_mv_raster_tables(ctx, column.rastercolumn_id);
    if (DB_check_identifier(ctx, col.c_str()) != 0)
        return VX_INVALID_IDENTIFIER;
    for (const std::string& table : t)
        if (DB_check_identifier(ctx, table.c_str()) != 0)
            return VX_INVALID_IDENTIFIER;
    const std::string only = "SELECT a." + col + " FROM " + adds + " a WHERE a." + col +
                             " IS NOT NULL AND NOT EXISTS (SELECT 1 FROM " + business +
                             " b WHERE b." + col + " = a." + col + ")";
    *out = {"DELETE FROM " + t[3] + " WHERE rasterband_id IN (SELECT rasterband_id FROM " + t[1] +
                " WHERE raster_id IN (" + only + "))",
            "DELETE FROM " + t[1] + " WHERE raster_id IN (" + only + ")",
            "DELETE FROM " + t[0] + " WHERE raster_id IN (" + only + ")"};
    return 0;
}
