/*
 * db/common/dbview_find.cpp
 *    The layer and raster column a view shows.
 *
 * INTERFACE ROUTINES
 *    See dbview_find.h.
 */
#include "db/common/dbview_find.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "db/common/dbansi.h"
#include "db/interface/dblayer_cache.h"
#include "db/interface/dbview_io.h"
#include "db/interface/dbraster_io.h"
#include "db/interface/dbtable_describe.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"

namespace {

struct Search {
    DB_CONTEXT* ctx;
    const DbViewNames& names;
    int16_t view_count;
    char** view_columns;
    const DbViewSpecial& out;

    const char* view_name_at(int position) const
    {
        return view_columns != nullptr && position < view_count ? view_columns[position] : nullptr;
    }

    void report(const char* name, char* to) const
    {
        std::snprintf(to, 32, "%s", name);
        names.upper(ctx, to, 32);
    }

    /* 0 found (or a plain column whose layer read failed otherwise than with -20); -226 a
     * plain column; -133, -247, or the raster column read's failure. */
    int column(const DbViewTable& t, const char* column, int position) const
    {
        const char* view_name = view_name_at(position);
        const char* name = view_name != nullptr ? view_name : column;
        LAYER* layer = nullptr;
        int rc = DB_layer_get_info_by_table_name(ctx, nullptr, t.qualified.c_str(), column,
                                                 t.owner.c_str(), &layer);
        if (rc == 0) {
            if (*out.layer_id != 0)
                return VX_MULTIPLE_SPATIAL_COLUMNS;
            *out.layer_id = layer->layer_id;
            report(name, out.spatial_column);
            return 0;
        }
        if (rc != VX_LAYER_NOT_FOUND)
            return 0;
        VX_RASCOLINFO info{};
        rc = DB_rastercolumn_get_info_by_name(ctx, nullptr, t.qualified.c_str(), column,
                                              t.owner.c_str(), &info);
        QmCoordRefFree(info.coordref); /* only the id is used */
        if (rc != 0)
            return rc;
        if (*out.rastercolumn_id != 0)
            return VX_MULTIPLE_RASTER_COLUMNS;
        *out.rastercolumn_id = info.rastercolumn_id;
        report(name, out.raster_column);
        return 0;
    }

    /* Every column of t, the k-th at position + k, up to the first found or failing one;
     * *described the number of columns. */
    int every_column(const DbViewTable& t, int position, int* described) const
    {
        int16_t n = 0;
        VX_COLUMN_DEF* defs = nullptr;
        *described = 0;
        int rc = DB_table_describe(ctx, t.qualified.c_str(), nullptr, &n, &defs);
        if (rc != 0)
            return rc;
        const std::unique_ptr<VX_COLUMN_DEF, void (*)(void*)> owned(defs, std::free);
        *described = n;
        rc = VX_RASTER_COLUMN_NOT_FOUND;
        for (int16_t k = 0; k < n && rc == VX_RASTER_COLUMN_NOT_FOUND; ++k)
            rc = column(t, defs[k].column_name, position + k);
        return rc;
    }

    int item(const DbViewItem& it, const DbViewTable& t, int position, int* described) const
    {
        return it.kind == DbViewItem::kStar ? every_column(t, position, described)
                                            : column(t, it.column.c_str(), position);
    }
};

bool ends_search(int rc)
{
    return rc != 0 && rc != VX_RASTER_COLUMN_NOT_FOUND;
}

} // namespace

int db_view_check_request(const DB_CONTEXT* ctx, const DbViewRequest& r, const DbViewSpecial& out)
{
    if (ctx == nullptr || r.view == nullptr || r.construct == nullptr || out.layer_id == nullptr ||
        out.spatial_column == nullptr || out.rastercolumn_id == nullptr ||
        out.raster_column == nullptr || (r.count > 0 && r.columns == nullptr) ||
        (r.view_count > 0 && r.view_columns == nullptr))
        return VX_INVALID_POINTER;
    if (r.count <= 0 || r.construct->num_tables <= 0 || r.view_count < 0)
        return VX_INVALID_PARAM_VALUE;
    for (int16_t i = 0; i < r.count; ++i)
        if (r.columns[i] == nullptr)
            return VX_INVALID_POINTER;
    for (int16_t i = 0; i < r.view_count; ++i)
        if (r.view_columns[i] == nullptr)
            return VX_INVALID_POINTER;
    return 0;
}

int db_view_find_layer_columns(DB_CONTEXT* ctx, const DbViewNames& names,
                               const std::vector<DbViewItem>& items,
                               const std::vector<DbViewTable>& tables, int16_t view_count,
                               char** view_columns, const DbViewSpecial& out)
{
    const Search search{ctx, names, view_count, view_columns, out};
    int position = 0;
    for (const DbViewItem& it : items) {
        const int at = position++;
        if (it.kind == DbViewItem::kExpression)
            continue;
        int described = 0;
        if (it.has_owner) {
            const int rc = search.item(it, it.table, at, &described);
            if (ends_search(rc))
                return rc;
        } else {
            for (const DbViewTable& t : tables) {
                if (it.has_table && names.compare(ctx, it.table.name.c_str(), t.name.c_str()) != 0)
                    continue;
                int n = 0;
                const int rc = search.item(it, t, at + described, &n);
                described += n;
                if (ends_search(rc))
                    return rc;
                if (rc == 0 && it.kind == DbViewItem::kColumn)
                    break;
            }
        }
        if (described > 0)
            position = at + described;
    }
    return 0;
}

ZYL_BEGIN_DECLS

int DB_table_create_view(DB_CONTEXT* ctx, const char* view, int16_t view_count, int16_t count,
                         char** view_columns, char** columns, const VX_SQL_CONSTRUCT* construct,
                         int32_t* layer_id, char* spatial_column, int32_t* rastercolumn_id,
                         char* raster_column)
{
    const DbViewSpecial out{layer_id, spatial_column, rastercolumn_id, raster_column};
    const DbViewRequest request{view, view_count, count, view_columns, columns, construct};
    if (const int rc = db_view_check_request(ctx, request, out); rc != 0)
        return rc;
    return db_memory_guard([&] { return db_view_create(ctx, request, out); });
}

ZYL_END_DECLS
