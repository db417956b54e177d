/*
 * server/svr_insert_raster.cpp
 *    The raster column of written rows (see svr_insert.h): the raster column id of a write
 *    set-up's answer, the refusal of raster pixels the server cannot load, and the raster that
 *    an update with a NULL raster value leaves behind, deleted once the update succeeded.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/zylmisc.h"
#include "db/sqlserver/dbinsert.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbraster_io.h"
#include "db/sqlserver/dbregtable_io.h"
#include "db/sqlserver/dbstream.h"
#include "server/svr_insert.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kMultiversion = 0x8;
constexpr int32_t kRasterColumn = 0x40;

int16_t first_raster_column(const STREAM_ROW& row)
{
    for (int16_t i = 0; i < row.num_columns; ++i)
        if (row.columns[i].zyl_type == VX_RASTER_TYPE)
            return i;
    return -1;
}

/* The levels one image dimension asks for: fewer the larger the image, so that the top of
 * the pyramid stays a few tiles across. */
int32_t auto_levels_of(int32_t n)
{
    if (n <= 64)
        return 1;
    const double l = std::log2(static_cast<double>(n));
    const double below = n <= 1024 ? 6 : n <= 10240 ? 7 : n <= 102400 ? 8 : 9;
    return static_cast<int32_t>(l - below + 0.5);
}

}  // namespace

int32_t S_write_raster_column_id(CHANLSYS* channel, const SVR_STREAM* s)
{
    if (first_raster_column(s->row) < 0)
        return 0;
    int32_t id = 0;
    DB_stream_get_rastercolumn_id(s->db_stream, &id);
    return CH_write_long(channel, id) == 0 ? 0 : VX_NETWORK_IO_ERROR;
}

int32_t S_check_raster_value(const SVR_STREAM* s)
{
    /* the tiles of a raster value follow the row; the server does not read them yet */
    return VXS_raster_present(&s->row) ? VX_DBMS_NOT_SUPPORTED : 0;
}

int32_t S_rasters_replaced_by_null(SVR_STREAM* s, int32_t by_id, std::vector<int32_t>* ids)
{
    ids->clear();
    const STREAM_ROW& row = s->row;
    const REGISTRATION& reg = s->registration;
    const int16_t k = first_raster_column(row);
    if (k < 0 || row.indicators[k] != VX_INDICATOR_NULL || reg.registration_id == 0 ||
        (reg.object_flags & kRasterColumn) == 0 || (reg.object_flags & kMultiversion) != 0)
        return 0;
    int32_t rc = 0;
    if (by_id) {
        /* the one row of an update by row id, through the table's row-addressing column */
        char addressing[40] = "";
        int32_t raster_id = 0;
        rc = DB_registered_table_get_row_query_column(s->conn->ctx, &reg, addressing);
        const DB_ROW values{row.num_columns, row.columns, row.indicators, row.values};
        if (rc == 0)
            rc = DB_stream_query_raster_id(s->db_stream, addressing, &values, 1, &raster_id);
        if (rc == 0 && raster_id > 0)
            ids->push_back(raster_id);
    } else {
        /* every row the where clause changes, not only the first */
        int32_t* found = nullptr;
        int32_t count = 0;
        rc = DB_stream_query_raster_ids(s->db_stream, &found, &count);
        if (rc == 0)
            ids->assign(found, found + count);
        std::free(found);
    }
    if (rc != 0) {
        s->error = DB_stream_get_xerr(s->db_stream);
        s->error.zyl_error = rc;
    }
    return rc;
}

void S_delete_replaced_rasters(SVR_STREAM* s, const std::vector<int32_t>& ids, const char* what)
{
    int32_t column = 0;
    DB_stream_get_rastercolumn_id(s->db_stream, &column);
    for (const int32_t id : ids) {
        const int32_t rc = DB_raster_def_delete(s->conn->ctx, column, id);
        if (rc != 0)
            VXS_print_debug(stderr, "%s transaction commit (%d)\n", what, rc);
    }
}

int32_t S_raster_auto_pyramid_levels(int32_t width, int32_t height, int32_t* levels)
{
    if (levels == nullptr)
        return VX_INVALID_POINTER;
    const int32_t across = auto_levels_of(width);
    const int32_t down = auto_levels_of(height);
    *levels = std::min(std::max(across, down), std::min(across, down) + 4);
    return 0;
}
