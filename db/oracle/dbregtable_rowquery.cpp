/*
 * db/oracle/dbregtable_rowquery.cpp
 *    The column that addresses the rows of a registered table: its row-id column when the
 *    system keeps it or the user keeps an integer one, else a layer's spatial column, else the
 *    raster column; -186 for a table with none of them.
 *
 * INTERFACE ROUTINES
 *    DB_registered_table_get_row_query_column (db/interface/dbregtable_io.h)
 *
 * NOTES
 *    The answer is copied as the registration, the layer or the raster column holds it (at
 *    most 31 characters and the terminator); callers check it before it reaches a statement.
 *    A user-kept row-id column counts only when it is a 16- or 32-bit integer, or a NUMBER(38)
 *    that the description gives as a double of size 38: anything else cannot address one row.
 */
#include "db/oracle/dbregtable_io.h"

#include <cstdio>
#include <cstdlib>

#include "db/interface/dbcolumn.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dblayer_cache.h"
#include "db/interface/dbraster_io.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "db/oracle/dbregistry_io.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

constexpr size_t kColumnSize = 32;

void copy_column(char* out, const char* name)
{
    std::snprintf(out, kColumnSize, "%s", name);
}

/* Whether the user's row-id column of reg can address rows: its description's type. */
int integer_rowid_column(DB_CONTEXT* ctx, const REGISTRATION* reg, bool* usable)
{
    *usable = false;
    char table[DB_NAME_TEXT_SIZE];
    DB_table_make_name(nullptr, reg->owner, reg->table_name, table);
    char column[kColumnSize];
    copy_column(column, reg->rowid_column);
    char* columns[] = {column};
    VX_COLUMN_DEF* defs = nullptr;
    LAYER** layers = nullptr;
    const int rc =
        DB_table_get_column_defs(ctx, nullptr, table, nullptr, 1, columns, &defs, &layers);
    if (rc == 0 && defs != nullptr) {
        const VX_COLUMN_DEF& d = defs[0];
        *usable = d.zyl_type == VX_SMALLINT_TYPE || d.zyl_type == VX_INTEGER_TYPE ||
                  (d.zyl_type == VX_DOUBLE_TYPE && d.size == 38);
    }
    std::free(defs);
    std::free(layers);
    return rc;
}

} // namespace

ZYL_BEGIN_DECLS

int DB_registered_table_get_row_query_column(DB_CONTEXT* ctx, const REGISTRATION* reg, char* column)
{
    if (ctx == nullptr || reg == nullptr || column == nullptr)
        return VX_INVALID_POINTER;
    column[0] = '\0';
    return db_guard([&]() -> int {
        int rc = db_registration_check_names(ctx, reg);
        if (rc != 0)
            return rc;
        const int32_t flags = reg->object_flags;
        const bool has_rowid = reg->rowid_column[0] != '\0';
        if ((flags & DB_REG_SYSTEM_ROWID) != 0 && has_rowid) {
            copy_column(column, reg->rowid_column);
            return 0;
        }
        if ((flags & DB_REG_USER_ROWID) != 0 && has_rowid) {
            bool usable = false;
            if ((rc = integer_rowid_column(ctx, reg, &usable)) != 0)
                return rc;
            if (usable) {
                copy_column(column, reg->rowid_column);
                return 0;
            }
        }
        char table[DB_NAME_TEXT_SIZE];
        DB_table_make_name(nullptr, reg->owner, reg->table_name, table);
        /* the current user is the default owner of the look-ups by table name */
        char user[DB_NAME_TEXT_SIZE] = {};
        if ((flags & (DB_REG_LAYER | DB_REG_RASTER)) != 0 &&
            (rc = DB_instance_get_current_user(ctx, user)) != 0)
            return rc;
        if ((flags & DB_REG_LAYER) != 0) {
            LAYER* layer = nullptr;
            rc = DB_layer_get_info_by_table_name(ctx, nullptr, table, nullptr, user, &layer);
            if (rc != 0)
                return rc;
            copy_column(column, layer->spatial_column);
            return 0;
        }
        if ((flags & DB_REG_RASTER) != 0) {
            VX_RASCOLINFO raster{};
            rc = DB_rastercolumn_get_info_by_name(ctx, nullptr, table, nullptr, user, &raster);
            QmCoordRefFree(raster.coordref); /* only the column's name is read */
            if (rc != 0)
                return rc;
            copy_column(column, raster.raster_column);
            return 0;
        }
        return VX_NO_ROW_ID_OR_SPATIAL_COLUMN;
    });
}

ZYL_END_DECLS
