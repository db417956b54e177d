/*
 * server/svr_insert_raster.cpp
 *    The raster column of written rows (see svr_insert.h): the raster column id of a write
 *    set-up's answer, the tile loader that reads a row's raster from the client and stores it,
 *    the undo of a raster write whose row write failed and the clean-up after one that
 *    succeeded, and the raster that an update with a NULL raster value leaves behind.
 *
 * INTERFACE ROUTINES
 *    S_write_raster_column_id     - the raster column id of a set-up's answer
 *    S_rasters_replaced_by_null, S_delete_replaced_rasters - rasters an update sets NULL
 *    S_raster_auto_pyramid_levels - pyramid levels chosen from the image size
 *    S_read_and_insert_raster     - the raster exchange of one row: bands, tiles, pyramid
 *    S_raster_write_read, S_raster_write_put_back, S_raster_write_clean_up,
 *    S_raster_write_free          - the raster of a row write and its undo
 *    S_clear_buffered_raster_value - a buffered row names no raster
 *
 * NOTES
 *    Modes of the loader: a pyramid rebuild (an update with zero image size and the rebuild
 *    switch: no tiles), a mosaic (the image merged into the row's raster, the bands widened to
 *    the union, received NoData pixels taken from the stored tiles, the block mask kept), a
 *    new raster (an insert, or a row without one) or new bands for the row's raster (its old
 *    bands detached, for the caller to delete or attach again).
 *
 *    The record is checked before anything changes: a pixel type of the table, compression 0
 *    or 1, sizes above 0, a method of 1 to 3 whenever pyramids are asked for (-66); the raster
 *    column must be the stream's (-226), since the tiles go to the stream's block table. Each
 *    received tile must belong to a band of the raster being written (-246): the block table
 *    holds every raster of the column. A rebuild of a row without a raster answers -229.
 *
 *    The raster ids are handed out as soon as the raster exists, so that a failure later on
 *    is undone by the caller: by the rollback of the row write's transaction outside a user
 *    transaction (svr_write_hold_for_raster), by the put-back below inside one. The pyramid is saved, restored and deleted from level 1 whatever
 *    the band's bit 0x4000 says, as the builder rebuilds it from level 1.
 *
 *    The exchange's answers: a failure before the band list went out is written as a long
 *    (0 ends a rebuild); after it only -51 is written, and only while the client waits for
 *    the answer to a buffer (after its last one it reads the command's code alone); a request
 *    that could not be read is not answered.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "common/comp_pixels.h"
#include "common/raster_bitmap.h"
#include "common/raster_buf.h"
#include "common/zylmisc.h"
#include "db/interface/dbquery_raster.h"
#include "db/interface/dbrasterband_io.h"
#include "db/interface/dbrastertile_io.h"
#include "geom/qmgeom.h"
#include "server/svr_insert_int.h"
#include "server/svr_raster.h"
#include "server/svr_rasterband.h"
#include "server/svr_rastercolumn.h"
#include "vx_signals.h"
#include "db/interface/dbinsert.h"
#include "db/interface/dbmisc_io.h"
#include "db/interface/dbraster_io.h"
#include "db/interface/dbregtable_io.h"
#include "db/interface/dbstream.h"
#include "server/svr_insert.h"
#include "vx_codes.h"

namespace {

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

/* ---- tile loading ---- */

namespace {

constexpr int32_t kColormapFlag = 0x2000;
constexpr int32_t kPyramidFlag = 0x4000;
constexpr int32_t kStatisticsFlag = 0x8000;
constexpr int32_t kUnsetBlock = 2147483647;

struct BandList {
    VX_RASBANDINFO* list = nullptr;
    int32_t count = 0;
    BandList() = default;
    BandList(const BandList&) = delete;
    BandList& operator=(const BandList&) = delete;
    ~BandList() { S_rasterband_list_free(list, count); }
    VX_RASBANDINFO* release()
    {
        VX_RASBANDINFO* l = list;
        list = nullptr;
        count = 0;
        return l;
    }
};

struct BitmapOwner {
    void operator()(VXS_raster_bitmap* b) const { VXS_raster_bitmap_destroy(b, 1); }
};
using OwnedBitmap = std::unique_ptr<VXS_raster_bitmap, BitmapOwner>;

struct BorrowedBitmapOwner {
    void operator()(VXS_raster_bitmap* b) const { VXS_raster_bitmap_destroy(b, 0); }
};

/* The block range of a coordinate rectangle: its upper-left corner's block and its
 * lower-right corner's, from the band's block origin. */
struct BlockRange {
    int32_t first_column = kUnsetBlock;
    int32_t first_row = kUnsetBlock;
    int32_t last_column = 0;
    int32_t last_row = 0;
};

/* Everything one call holds; freed on every way out. */
struct RasterLoad {
    CHANLSYS* channel;
    SVR_STREAM* stream;           /* null for the tiles alone (S_raster_receive_tiles) */
    SVR_CONNECTION* conn;
    RASTER_BUFFER* raster_buffer;
    SVR_TILE_STORE store;         /* where received tiles go */
    bool update;
    VX_RASTERATTR attr{};
    VX_RASCOLINFO column{};
    VX_RASTERINFO raster{};
    BandList previous;
    BandList current;
    bool mosaic = false;
    bool rebuild = false;
    bool list_sent = false;
    bool last_received = false;   /* the client sent its last buffer and waits for no answer */
    bool created = false;         /* the raster was made by this call */
    bool silent = false;          /* the request could not be read: nothing is answered */
    const char* selector = nullptr;
    int32_t hint = 0;
    BlockRange previous_range;
    BlockRange new_range;
    bool overlap = true;
    OwnedBitmap previous_mask;
    double cell_x = 0, cell_y = 0; /* the stored raster's cells (mosaic) */
    VX_ENVELOPE union_extent{};
    std::vector<unsigned char> tile_buffer;
    std::vector<unsigned char> scratch;
    int32_t tile_buffer_size = 0;
    VXS_ZIP_STREAM* inflater = nullptr;
    VXS_ZIP_STREAM* deflater = nullptr;
    std::unique_ptr<VXS_raster_bitmap, BorrowedBitmapOwner> merge_stored;
    std::unique_ptr<VXS_raster_bitmap, BorrowedBitmapOwner> merge_received;

    RasterLoad(CHANLSYS* ch, SVR_STREAM* s)
        : channel(ch), stream(s), conn(s->conn), raster_buffer(s->raster_buffer),
          store(S_raster_stream_tile_store(s)), update(s->write_setup != SVR_SETUP_INSERT)
    {
    }
    RasterLoad(CHANLSYS* ch, RASTER_BUFFER* rb, const SVR_TILE_STORE& to)
        : channel(ch), stream(nullptr), conn(nullptr), raster_buffer(rb), store(to), update(false)
    {
    }
    RasterLoad(const RasterLoad&) = delete;
    RasterLoad& operator=(const RasterLoad&) = delete;
    ~RasterLoad()
    {
        std::free(attr.colormap_data);
        if (column.coordref != nullptr)
            QmCoordRefFree(column.coordref);
        if (inflater != nullptr)
            VXS_inflate_end(inflater);
        if (deflater != nullptr)
            VXS_deflate_end(deflater);
    }
};

/* The band flags an attribute record asks for: levels in bits 16-31, its pyramid flag in
 * 0x4000, its method in bits 0-2; the other bits (colour map, statistics) as given. */
int32_t flags_from_record(int32_t flags, const VX_RASTERATTR& attr)
{
    flags &= 0xFFFF & ~(kPyramidFlag | 7);
    flags |= static_cast<int32_t>(static_cast<uint32_t>(attr.pyramid_levels) << 16);
    if (attr.pyramid_flag != 0)
        flags |= kPyramidFlag;
    return flags | (attr.interpolation & 7);
}

/* The pyramid as the builder makes it: every level from 1, whatever bit 0x4000 says, so
 * that saving, restoring and deleting it covers the tiles the builder writes. */
VX_RASBANDINFO pyramid_of(const VX_RASBANDINFO& band)
{
    VX_RASBANDINFO b = band;
    b.band_flags &= ~kPyramidFlag;
    return b;
}

bool valid_pixel_type(int32_t code)
{
    return S_raster_pixel_reader(code) != nullptr;
}

/* The record's own checks, before anything is changed: a pixel type of the table, a method
 * of 1 to 3 whenever pyramids are asked for, sizes that make tiles. */
int32_t check_record(const RasterLoad& l)
{
    const VX_RASTERATTR& a = l.attr;
    if (a.interpolation < 0 || a.interpolation > 3)
        return VX_INVALID_PARAM_VALUE;
    if (a.pyramid_levels != 0 && a.interpolation == 0)
        return VX_INVALID_PARAM_VALUE;
    if (a.pyramid_levels < -1)
        return VX_INVALID_PARAM_VALUE;
    if (l.rebuild)
        return 0;
    if (!valid_pixel_type(a.pixel_type) || a.block_width < 1 || a.block_height < 1 ||
        a.image_width < 1 || a.image_height < 1 || a.band_count < 1 ||
        (a.compression_type != 0 && a.compression_type != 1))
        return VX_INVALID_PARAM_VALUE;
    return 0;
}

/* The raster value of the row: the first raster column that holds a value. */
VX_RASTERATTR* row_raster_value(SVR_STREAM* s)
{
    const STREAM_ROW& row = s->row;
    for (int16_t i = 0; i < row.num_columns; ++i)
        if (row.columns[i].zyl_type == VX_RASTER_TYPE &&
            row.indicators[i] == VX_INDICATOR_VALUE && row.values[i] != nullptr)
            return static_cast<VX_RASTERATTR*>(row.values[i]);
    return nullptr;
}

struct LoadOutputs {
    int32_t* rastercolumn_id;
    int32_t* raster_id;
    VX_RASBANDINFO** previous_bands;
    int32_t* previous_count;
    int32_t* mosaic;
    int32_t* block_range;
    int32_t* overlap;
    VXS_raster_bitmap** previous_mask;
    int32_t* rebuild;
};

/* The raster's ids, as soon as the raster exists: the caller's undo needs them. */
void publish_raster(RasterLoad& l, const LoadOutputs& out)
{
    *out.rastercolumn_id = l.raster.rastercolumn_id;
    *out.raster_id = l.raster.raster_id;
    if (VX_RASTERATTR* value = row_raster_value(l.stream))
        value->raster_id = l.raster.raster_id;
}

/* The previous bands, handed over to the caller for its undo. */
void publish_previous(RasterLoad& l, const LoadOutputs& out)
{
    if (out.previous_bands == nullptr || out.previous_count == nullptr)
        return;
    *out.previous_count = l.previous.count;
    *out.previous_bands = l.previous.release();
}

int32_t read_band_list(RasterLoad& l, BandList* list)
{
    S_rasterband_list_free(list->list, list->count);
    list->list = nullptr;
    list->count = 0;
    return S_rasterband_get_info_list(l.conn, l.raster.rastercolumn_id, l.raster.raster_id,
                                      &list->list, &list->count);
}

int32_t flush_long(CHANLSYS* channel, int32_t value)
{
    return CH_write_long(channel, value) == 0 && CH_flush(channel) == 0 ? 0
                                                                        : VX_NETWORK_IO_ERROR;
}

/* Step 1 of the exchange: the raster column id, the attribute record, the colour map. */
int32_t read_request(RasterLoad& l)
{
    int32_t id = 0;
    if (CH_read_long(l.channel, &id) != 0 || CH_read_rasterattr(l.channel, &l.attr) != 0)
        return VX_NETWORK_IO_ERROR;
    l.attr.colormap_data = nullptr;
    l.attr.band_list = nullptr;
    l.raster.rastercolumn_id = id;
    const int32_t length = l.attr.colormap_length;
    if (length <= 0)
        return 0;
    l.attr.colormap_data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(length)));
    if (l.attr.colormap_data == nullptr) {
        /* read and dropped, so that the channel stays in step for the answer */
        unsigned char chunk[4096];
        for (int32_t left = length; left > 0;) {
            const int32_t n = std::min<int32_t>(left, sizeof chunk);
            if (CH_read_block(l.channel, chunk, n) != 0)
                return VX_NETWORK_IO_ERROR;
            left -= n;
        }
        l.attr.colormap_length = 0;
        return VX_OUT_OF_SVMEM;
    }
    return CH_read_block(l.channel, l.attr.colormap_data, length) == 0 ? 0
                                                                        : VX_NETWORK_IO_ERROR;
}

/* ---- pyramid rebuild ---- */

int32_t rebuild_pyramids(RasterLoad& l, const LoadOutputs& out)
{
    if (l.raster.raster_id <= 0)
        return VX_RASTER_OUT_OF_RANGE; /* a row without a raster has no pyramid */
    int32_t rc = read_band_list(l, &l.previous);
    if (rc != 0)
        return rc;
    if (l.previous.count > 0 && l.attr.pyramid_levels == -1)
        S_raster_auto_pyramid_levels(l.previous.list[0].band_width,
                                     l.previous.list[0].band_height, &l.attr.pyramid_levels);
    for (int32_t i = 0; i < l.previous.count; ++i) {
        if ((l.previous.list[i].band_flags & kColormapFlag) != 0 &&
            l.attr.pyramid_levels > 0 && l.attr.interpolation != 1) {
            VXS_print_debug(stderr, "S_read_and_insert_raster: invalid interpolation method "
                                    "for indexed-color images.\n");
            return VX_INVALID_PARAM_VALUE;
        }
    }
    for (int32_t i = 0; i < l.previous.count; ++i) {
        VX_RASBANDINFO band = l.previous.list[i];
        const VX_RASBANDINFO saved = pyramid_of(band);
        rc = DB_rasterband_save_pyramid(l.conn->ctx, &saved);
        if (rc != 0)
            return rc;
        band.band_flags = flags_from_record(band.band_flags, l.attr);
        rc = rasterband_alter(l.conn, &band, nullptr, 0);
        if (rc != 0)
            return rc;
    }
    rc = read_band_list(l, &l.current);
    if (rc != 0)
        return rc;
    publish_raster(l, out);
    publish_previous(l, out);
    /* the stream's raster buffer size, but never less than a tile of the band needs: a
       compressed tile may have travelled in a buffer smaller than its decoded form */
    int64_t size = RB_get_buffer_size(l.stream->raster_buffer);
    SVR_TILE_GEOMETRY g{};
    if (l.current.count > 0 && S_raster_tile_geometry(&l.current.list[0], &g) == 0)
        size = std::max<int64_t>(size, static_cast<int64_t>(g.tile_bytes * 1.01 + 12.5) + 20);
    std::vector<unsigned char> work;
    try {
        work.resize(static_cast<size_t>(size > 0 ? size : 0));
    } catch (const std::bad_alloc&) {
        return VX_OUT_OF_SVMEM;
    }
    return S_raster_build_pyramids(l.stream, l.current.list, l.current.count, &l.attr,
                                   work.data(), static_cast<int32_t>(work.size()));
}

/* ---- new bands ---- */

VX_RASBANDINFO band_from_record(const RasterLoad& l)
{
    const VX_RASTERATTR& a = l.attr;
    VX_RASBANDINFO band{};
    band.rastercolumn_id = l.raster.rastercolumn_id;
    band.band_types = a.pixel_type << 16 | a.compression_type << 10;
    band.band_flags = flags_from_record(a.colormap_length > 0 ? kColormapFlag : 0, a);
    band.band_width = a.image_width;
    band.band_height = a.image_height;
    band.block_width = a.block_width;
    band.block_height = a.block_height;
    band.extent = a.extent;
    band.block_origin_x = a.extent.minx;
    band.block_origin_y = a.extent.maxy;
    return band;
}

/* A band made for the load that could not join its raster goes again: no raster holds it, so
   neither the caller's undo nor any later delete would reach it. */
void discard_band(const RasterLoad& l, const VX_RASBANDINFO& band)
{
    const int32_t rc = DB_rasterband_def_delete(l.conn->ctx, &band);
    if (rc != 0)
        VXS_print_debug(stderr, "S_read_and_insert_raster: band %d not deleted (%d).\n",
                        band.rasterband_id, rc);
}

int32_t make_bands(RasterLoad& l, const LoadOutputs& out)
{
    if (l.update && l.raster.raster_id > 0) {
        /* the row's raster keeps its id; its bands are detached for the caller's undo */
        int32_t rc = read_band_list(l, &l.previous);
        for (int32_t i = 0; rc == 0 && i < l.previous.count; ++i)
            rc = S_raster_drop_band(l.conn, l.raster.rastercolumn_id,
                                    l.previous.list[i].rasterband_id, l.raster.raster_id);
        publish_raster(l, out);
        publish_previous(l, out);
        if (rc != 0)
            return rc;
    } else {
        const int32_t rc = S_raster_create(l.conn, &l.raster, &l.column);
        if (rc != 0)
            return rc;
        l.created = true;
        publish_raster(l, out);
    }
    /* each band is written with its raster's id from the start: bands of raster 0 share the
       key (raster_id, sequence_nbr), so two loads making their first band at once, or a band
       some other call left unattached, would fail the load */
    VX_RASBANDINFO band = band_from_record(l);
    band.raster_id = l.raster.raster_id;
    for (int32_t i = 1; i <= l.attr.band_count; ++i) {
        band.sequence_nbr = i;
        band.rasterband_id = 0;
        int32_t rc = S_rasterband_create(l.conn, &band, &l.column, l.attr.colormap_data,
                                         l.attr.colormap_length);
        if (rc != 0)
            return rc;
        rc = S_raster_add_band(l.conn, l.raster.rastercolumn_id, band.rasterband_id,
                               l.raster.raster_id, &l.column);
        if (rc != 0) {
            discard_band(l, band);
            return rc;
        }
    }
    return 0;
}

/* ---- mosaic ---- */

double cell_size(double min, double max, int32_t pixels)
{
    return pixels > 1 ? (max - min) / (pixels - 1) : 0;
}

int32_t block_range_of(const VX_RASBANDINFO& band, const VX_ENVELOPE& e, double cell_x,
                       double cell_y, BlockRange* range)
{
    int32_t rc = S_raster_tile_of_offset(e.minx - band.block_origin_x,
                                         -(e.maxy - band.block_origin_y), band.block_width,
                                         band.block_height, cell_x, cell_y,
                                         &range->first_column, &range->first_row);
    if (rc == 0)
        rc = S_raster_tile_of_offset(e.maxx - band.block_origin_x,
                                     -(e.miny - band.block_origin_y), band.block_width,
                                     band.block_height, cell_x, cell_y, &range->last_column,
                                     &range->last_row);
    return rc;
}

bool ranges_meet(const BlockRange& a, const BlockRange& b)
{
    return !(a.last_column < b.first_column || a.first_column > b.last_column ||
             a.last_row < b.first_row || a.first_row > b.last_row);
}

int32_t check_mosaic(RasterLoad& l)
{
    const VX_RASBANDINFO& first = l.previous.list[0];
    const VX_RASTERATTR& a = l.attr;
    if (a.band_count != l.previous.count || (first.band_flags & kColormapFlag) != 0 ||
        a.pixel_type != static_cast<int32_t>(static_cast<uint32_t>(first.band_types) >> 16))
        return VX_MOSAIC_NOT_ALLOWED;
    const VX_ENVELOPE& e = first.extent;
    l.cell_x = cell_size(e.minx, e.maxx, first.band_width);
    l.cell_y = cell_size(e.miny, e.maxy, first.band_height);
    const double new_x = cell_size(a.extent.minx, a.extent.maxx, a.image_width);
    const double new_y = cell_size(a.extent.miny, a.extent.maxy, a.image_height);
    if (!VXS_cell_size_equal(l.cell_x, new_x, e.maxx) ||
        !VXS_cell_size_equal(l.cell_y, new_y, e.maxy))
        return VX_MOSAIC_NOT_ALLOWED;
    return 0;
}

int32_t widen_bands(RasterLoad& l)
{
    const VX_ENVELOPE& e = l.previous.list[0].extent;
    const VX_ENVELOPE& n = l.attr.extent;
    l.union_extent = {std::min(e.minx, n.minx), std::min(e.miny, n.miny),
                      std::max(e.maxx, n.maxx), std::max(e.maxy, n.maxy)};
    const VX_ENVELOPE& u = l.union_extent;
    const double across = (u.maxx - u.minx) / l.cell_x + 0.5;
    const double down = (u.maxy - u.miny) / l.cell_y + 0.5;
    if (!(across < INT32_MAX - 1) || !(down < INT32_MAX - 1))
        return VX_MOSAIC_NOT_ALLOWED; /* a union no band can hold */
    for (int32_t i = 0; i < l.attr.band_count; ++i) {
        VX_RASBANDINFO band = l.previous.list[i];
        band.band_width = static_cast<int32_t>(across) + 1;
        band.band_height = static_cast<int32_t>(down) + 1;
        band.extent = l.union_extent;
        band.band_flags = flags_from_record(band.band_flags & ~kStatisticsFlag, l.attr);
        const int32_t rc = rasterband_alter(l.conn, &band, nullptr, 0);
        if (rc != 0)
            return rc;
    }
    return 0;
}

int32_t start_mosaic(RasterLoad& l, const LoadOutputs& out)
{
    if (!l.update)
        return VX_MOSAIC_NOT_ALLOWED;
    if (l.raster.raster_id <= 0)
        return VX_RASTER_OUT_OF_RANGE;
    if (out.block_range == nullptr || out.overlap == nullptr || out.previous_mask == nullptr)
        return VX_INVALID_POINTER;
    l.mosaic = true;
    *out.mosaic = 1;
    int32_t rc = read_band_list(l, &l.previous);
    if (rc != 0)
        return rc;
    if (l.previous.count < 1)
        return VX_MOSAIC_NOT_ALLOWED;
    rc = check_mosaic(l);
    if (rc == 0)
        rc = block_range_of(l.previous.list[0], l.previous.list[0].extent, l.cell_x, l.cell_y,
                            &l.previous_range);
    if (rc == 0)
        rc = block_range_of(l.previous.list[0], l.attr.extent, l.cell_x, l.cell_y,
                            &l.new_range);
    if (rc != 0)
        return rc == VX_INVALID_PARAM_VALUE ? VX_MOSAIC_NOT_ALLOWED : rc;
    out.block_range[0] = l.new_range.first_column;
    out.block_range[1] = l.new_range.first_row;
    out.block_range[2] = l.new_range.last_column;
    out.block_range[3] = l.new_range.last_row;
    l.overlap = ranges_meet(l.new_range, l.previous_range);
    *out.overlap = l.overlap ? 1 : 0;
    rc = widen_bands(l);
    publish_raster(l, out);
    return rc;
}

/* The stored block mask of the first previous band, all ones when none is stored. */
int32_t read_previous_mask(RasterLoad& l)
{
    VXS_raster_bitmap* mask = nullptr;
    int32_t columns = 0, rows = 0;
    const int32_t rc =
        DB_rasterband_get_bitmap_mask(l.conn->ctx, &l.previous.list[0], &mask, &columns, &rows);
    if (rc != 0)
        return rc;
    if (mask == nullptr)
        mask = VXS_raster_bitmap_create(columns, rows, nullptr, 0, 1);
    if (mask == nullptr)
        return VX_INVALID_RASTER_BITMAP;
    l.previous_mask.reset(mask);
    return 0;
}

/* The new block mask: the previous one moved into the union's range, the new image's
 * blocks set; stored on every band, or deleted when full. */
int32_t store_block_masks(RasterLoad& l)
{
    BlockRange u;
    int32_t rc = block_range_of(l.previous.list[0], l.union_extent, l.cell_x, l.cell_y, &u);
    if (rc != 0)
        return rc;
    OwnedBitmap mask(VXS_raster_bitmap_create(u.last_column - u.first_column + 1,
                                              u.last_row - u.first_row + 1, nullptr, 0, 0));
    if (mask == nullptr)
        return VX_INVALID_RASTER_BITMAP;
    VXS_raster_bitmap_copy(mask.get(), l.previous_mask.get(),
                           l.previous_range.first_column - u.first_column,
                           l.previous_range.first_row - u.first_row);
    const VXS_raster_rect image{l.new_range.first_column - u.first_column,
                                l.new_range.first_row - u.first_row,
                                l.new_range.last_column - u.first_column,
                                l.new_range.last_row - u.first_row};
    VXS_raster_bitmap_set_range(mask.get(), &image, 1);
    const VXS_raster_bitmap* stored = VXS_raster_bitmap_is_full(mask.get()) ? nullptr : mask.get();
    for (int32_t i = 0; i < l.current.count && rc == 0; ++i)
        rc = DB_rasterband_set_bitmap_mask(l.conn->ctx, &l.current.list[i], stored);
    return rc;
}

/* ---- tiles ---- */

int32_t hold_tiles(const SVR_TILE_STORE& store)
{
    return store.hold != nullptr ? store.hold(store.context) : 0;
}

int32_t send_tiles(const SVR_TILE_STORE& store)
{
    return store.send != nullptr ? store.send(store.context) : 0;
}

int32_t prepare_tile_buffers(RasterLoad& l, SVR_TILE_GEOMETRY* g)
{
    int32_t rc = S_raster_tile_geometry(&l.current.list[0], g);
    if (rc != 0)
        return rc;
    const int64_t size = static_cast<int64_t>(g->tile_bytes * 1.01 + 12.5) + 20;
    try {
        l.tile_buffer.assign(static_cast<size_t>(size), 0);
        l.scratch.assign(static_cast<size_t>(size) * 3, 0);
    } catch (const std::bad_alloc&) {
        return VX_OUT_OF_SVMEM;
    }
    l.tile_buffer_size = static_cast<int32_t>(size);
    if (l.mosaic && zyl_raster::compression_kind(l.current.list[0].band_types) != 0) {
        rc = VXS_inflate_init(&l.inflater);
        if (rc == 0)
            rc = VXS_deflate_init(&l.deflater);
    }
    return rc == -999 ? VX_OUT_OF_SVMEM : rc;
}

const VX_RASBANDINFO* band_of_tile(const RasterLoad& l, int32_t rasterband_id)
{
    for (int32_t i = 0; i < l.current.count; ++i)
        if (l.current.list[i].rasterband_id == rasterband_id)
            return &l.current.list[i];
    return nullptr;
}

/* A received level-0 tile over a block the raster held: its NoData pixels taken from the
 * stored tile, which is marked replaced. */
int32_t merge_received_tile(RasterLoad& l, const SVR_TILE_GEOMETRY& g,
                            const VX_RASBANDINFO& band, RASTER_TILE* tile)
{
    const int32_t mx = tile->col_nbr - l.previous_range.first_column;
    const int32_t my = tile->row_nbr - l.previous_range.first_row;
    if (tile->rrd_factor != 0 || !VXS_raster_bitmap_test(l.previous_mask.get(), mx, my))
        return 0;
    unsigned char* stored_data = nullptr;
    int32_t stored_length = 0;
    int32_t rc = hold_tiles(l.store); /* the held tiles go before the read of a stored one */
    if (rc == 0)
        rc = l.store.fetch(l.store.context, tile->rasterband_id, 0, tile->row_nbr,
                           tile->col_nbr, &stored_data, &stored_length);
    if (rc != 0)
        return rc;
    if (stored_length <= 0) {
        VXS_raster_bitmap_set(l.previous_mask.get(), mx, my, 0); /* the block turned out empty */
        return 0;
    }
    const int32_t part = l.tile_buffer_size;
    unsigned char* stored = l.scratch.data();
    unsigned char* received = stored + part;
    unsigned char* zlib = received + part;
    rc = VXS_pixel_data_decode(stored_data, &stored_length, stored, part, g.pixel_bytes,
                               band.band_types, zlib, part, l.inflater);
    int32_t received_length = tile->data_length;
    if (rc == 0)
        rc = VXS_pixel_data_decode(tile->pixels, &received_length, received, part,
                                   g.pixel_bytes, band.band_types, zlib, part, l.inflater);
    if (rc != 0)
        return rc;
    std::memcpy(tile->pixels, received, static_cast<size_t>(received_length));
    tile->data_length = received_length;
    VXS_raster_bitmap* stored_bitmap = l.merge_stored.release();
    VXS_raster_bitmap* received_bitmap = l.merge_received.release();
    rc = S_raster_merge_tile(stored, stored_length, tile, g.block_width, g.block_height,
                             &stored_bitmap, &received_bitmap, g.depth, g.pixel_bytes,
                             g.mask_bytes);
    l.merge_stored.reset(stored_bitmap);
    l.merge_received.reset(received_bitmap);
    if (rc == 0)
        rc = DB_stream_save_conflict_tile(l.stream->db_stream, tile->rasterband_id, 0,
                                          tile->row_nbr, tile->col_nbr);
    if (rc == 0)
        rc = VXS_pixel_data_encode(tile->pixels, &tile->data_length, g.pixel_bytes,
                                   band.band_types, zlib, l.tile_buffer_size - 4, l.deflater);
    return rc;
}

/* The tiles of one received buffer, checked and stored one by one. */
int32_t store_each_tile(RasterLoad& l, const SVR_TILE_GEOMETRY& g)
{
    for (;;) {
        RASTER_TILE tile{};
        tile.pixels = l.tile_buffer.data() + 4;
        int32_t rc = RB_get_tile(l.raster_buffer, &tile, 0, l.tile_buffer_size - 4);
        if (rc == VXS_BUFFER_NEXT)
            return 0;
        if (rc != 0)
            return rc;
        /* a tile goes only to the bands of this raster: the block table holds others' too */
        const VX_RASBANDINFO* band = band_of_tile(l, tile.rasterband_id);
        if (band == nullptr)
            return VX_RASTER_BAND_OUT_OF_RANGE;
        if ((rc = S_raster_check_received_tile(band, &tile)) != 0)
            return rc;
        if (l.mosaic && (rc = merge_received_tile(l, g, *band, &tile)) != 0)
            return rc;
        rc = l.store.insert(l.store.context, tile.rasterband_id, tile.row_nbr, tile.col_nbr,
                            tile.rrd_factor, l.tile_buffer.data(), tile.data_length);
        if (rc != 0)
            return rc;
    }
}

/* The tiles of one received buffer, sent together: held tiles go before anything the load
 * does after the buffer (a failure among them comes first, as it would have one by one). */
int32_t store_buffer_tiles(RasterLoad& l, const SVR_TILE_GEOMETRY& g)
{
    int32_t rc = hold_tiles(l.store);
    if (rc == 0)
        rc = store_each_tile(l, g);
    const int32_t sent = send_tiles(l.store);
    return sent != 0 ? sent : rc;
}

int32_t receive_buffer(RasterLoad& l, int32_t* status)
{
    RASTER_BUFFER* rb = l.raster_buffer;
    RB_reset(rb);
    if (RB_receive_buffer(rb, l.channel) != 0)
        return VX_NETWORK_IO_ERROR;
    *status = RB_get_error(rb);
    l.last_received = RB_is_last(rb) == 1;
    return 0;
}

/* Steps 3 to 5 of the exchange: buffers until the last, each answered but the last. */
int32_t receive_tiles(RasterLoad& l, int32_t* status)
{
    RASTER_BUFFER* rb = l.raster_buffer;
    if (rb == nullptr)
        return VX_INVALID_POINTER;
    int32_t rc = receive_buffer(l, status);
    if (rc != 0 || *status != 0)
        return rc;
    if (RB_is_empty(rb) == 1)
        return VXS_BUFFER_NEXT;
    SVR_TILE_GEOMETRY g{};
    rc = prepare_tile_buffers(l, &g);
    while (rc == 0 && *status == 0) {
        rc = store_buffer_tiles(l, g);
        if (rc != 0 || RB_is_last(rb) == 1)
            break;
        if (flush_long(l.channel, 0) != 0) {
            if (l.stream != nullptr)
                l.stream->error.zyl_error = VX_NETWORK_IO_ERROR;
            return VX_NETWORK_IO_ERROR;
        }
        rc = receive_buffer(l, status);
    }
    return rc;
}

int32_t send_band_list(RasterLoad& l)
{
    int32_t rc = read_band_list(l, &l.current);
    if (rc != 0)
        return rc;
    if (l.current.count < 1)
        return VX_RASTER_BAND_OUT_OF_RANGE;
    if (CH_write_long(l.channel, 0) != 0 || CH_write_long(l.channel, l.current.count) != 0 ||
        CH_write_rasterband_list(l.channel, l.current.list, l.current.count) != 0 ||
        CH_flush(l.channel) != 0)
        return VX_NETWORK_IO_ERROR;
    l.list_sent = true;
    return 0;
}

/* Steps 9 to 11: band list out, tiles in, masks and pyramids. */
int32_t load_tiles(RasterLoad& l, const LoadOutputs& out)
{
    publish_raster(l, out);
    int32_t rc = send_band_list(l);
    if (rc != 0)
        return rc;
    if (l.mosaic && (rc = read_previous_mask(l)) != 0)
        return rc;
    int32_t status = 0;
    rc = receive_tiles(l, &status);
    if (rc != 0)
        return rc;
    if (status != 0)
        return status;
    if (l.mosaic) {
        rc = store_block_masks(l);
        for (int32_t i = 0; rc == 0 && i < l.previous.count; ++i) {
            const VX_RASBANDINFO saved = pyramid_of(l.previous.list[i]);
            rc = DB_rasterband_save_pyramid(l.conn->ctx, &saved);
        }
        if (rc != 0)
            return rc;
    }
    return S_raster_build_pyramids(l.stream, l.current.list, l.current.count, &l.attr,
                                   l.tile_buffer.data(), l.tile_buffer_size);
}

int32_t run_load(RasterLoad& l, const LoadOutputs& out)
{
    int32_t rc = read_request(l);
    if (rc != 0) {
        l.silent = rc == VX_NETWORK_IO_ERROR;
        return rc;
    }
    l.rebuild = l.update && l.attr.image_width == 0 && l.attr.image_height == 0 &&
                l.attr.rebuild_pyramids != 0;
    if (!l.rebuild && l.attr.pyramid_levels == -1)
        S_raster_auto_pyramid_levels(l.attr.image_width, l.attr.image_height,
                                     &l.attr.pyramid_levels);
    if ((rc = check_record(l)) != 0)
        return rc;
    int32_t stream_column = 0;
    DB_stream_get_rastercolumn_id(l.stream->db_stream, &stream_column);
    if (l.raster.rastercolumn_id != stream_column)
        return VX_RASTER_COLUMN_NOT_FOUND; /* tiles go to the stream's raster column only */
    if ((rc = S_rastercolumn_get_info_by_id(l.conn, l.raster.rastercolumn_id, &l.column)) != 0)
        return rc;
    if (l.update && l.selector != nullptr) {
        const STREAM_ROW& row = l.stream->row;
        const DB_ROW values{row.num_columns, row.columns, row.indicators, row.values};
        rc = DB_stream_query_raster_id(l.stream->db_stream, l.selector, &values, l.hint,
                                       &l.raster.raster_id);
        if (rc != 0)
            return rc;
    }
    if (l.rebuild) {
        *out.rebuild = 1;
        return rebuild_pyramids(l, out);
    }
    rc = l.attr.mosaic != 0 ? start_mosaic(l, out) : make_bands(l, out);
    return rc != 0 ? rc : load_tiles(l, out);
}

int32_t read_and_insert_raster(CHANLSYS* channel, SVR_STREAM* stream, int32_t* rastercolumn_id,
                               int32_t* raster_id, VX_RASBANDINFO** previous_bands,
                               int32_t* previous_count, int32_t* mosaic,
                               const char* addressing_column, int32_t by_id,
                               int32_t* block_range, int32_t* overlap,
                               VXS_raster_bitmap** previous_mask, int32_t* rebuild, bool* created)
{
    if (channel == nullptr || stream == nullptr || rastercolumn_id == nullptr ||
        raster_id == nullptr || mosaic == nullptr)
        return VX_INVALID_POINTER;
    int32_t ignored_rebuild = 0;
    const LoadOutputs out{rastercolumn_id, raster_id, previous_bands,
                          previous_count,  mosaic,    block_range,
                          overlap,         previous_mask,
                          rebuild != nullptr ? rebuild : &ignored_rebuild};
    *rastercolumn_id = 0;
    *raster_id = 0;
    *mosaic = 0;
    if (previous_mask != nullptr)
        *previous_mask = nullptr;
    if (block_range != nullptr) {
        block_range[0] = block_range[1] = kUnsetBlock;
        block_range[2] = block_range[3] = 0;
    }
    if (overlap != nullptr)
        *overlap = 1;
    if (previous_bands != nullptr)
        *previous_bands = nullptr;
    if (previous_count != nullptr)
        *previous_count = 0;
    *out.rebuild = 0;

    RasterLoad load(channel, stream);
    load.selector = addressing_column;
    load.hint = by_id;
    int32_t rc = run_load(load, out);
    *created = load.created;
    if (load.mosaic && load.previous_mask != nullptr && previous_mask != nullptr)
        *previous_mask = load.previous_mask.release();
    if (load.previous.list != nullptr)
        publish_previous(load, out);
    if (load.silent)
        return rc;
    if (load.list_sent) {
        /* a client waiting for a buffer's answer reads -51 there and then the command's code;
         * after its last buffer it reads the command's code alone */
        if (rc == VX_DBMS_ERROR && !load.last_received && flush_long(channel, rc) != 0)
            stream->error.zyl_error = VX_NETWORK_IO_ERROR;
        return rc;
    }
    if (flush_long(channel, rc) != 0) {
        stream->error.zyl_error = VX_NETWORK_IO_ERROR;
        return VX_NETWORK_IO_ERROR;
    }
    return rc;
}

}  // namespace

int32_t S_read_and_insert_raster(CHANLSYS* channel, SVR_STREAM* stream, int32_t* rastercolumn_id,
                                 int32_t* raster_id, VX_RASBANDINFO** previous_bands,
                                 int32_t* previous_count, int32_t* mosaic,
                                 const char* addressing_column, int32_t by_id,
                                 int32_t* block_range, int32_t* overlap,
                                 VXS_raster_bitmap** previous_mask, int32_t* rebuild)
{
    bool created = false;
    return read_and_insert_raster(channel, stream, rastercolumn_id, raster_id, previous_bands,
                                  previous_count, mosaic, addressing_column, by_id, block_range,
                                  overlap, previous_mask, rebuild, &created);
}

int32_t S_raster_check_received_tile(const VX_RASBANDINFO* band, const RASTER_TILE* tile)
{
    SVR_TILE_GEOMETRY g{};
    if (S_raster_tile_geometry(band, &g) != 0)
        return VX_INVALID_RASTER_DATA;
    const int32_t tile_type =
        static_cast<int32_t>((static_cast<uint32_t>(tile->pixel_type) >> 16) & 0xFFFF);
    const int64_t columns = (int64_t{g.offset_x} + band->band_width + g.block_width - 1) /
                            g.block_width;
    const int64_t rows = (int64_t{g.offset_y} + band->band_height + g.block_height - 1) /
                         g.block_height;
    const bool inside = tile->col_nbr >= g.first_column &&
                        tile->col_nbr < g.first_column + columns &&
                        tile->row_nbr >= g.first_row && tile->row_nbr < g.first_row + rows;
    if (tile->rrd_factor != 0 || tile_type != g.pixel_type || !inside)
        return VX_INVALID_RASTER_DATA;
    return 0;
}

int32_t S_raster_receive_tiles(CHANLSYS* channel, RASTER_BUFFER* buffer,
                               const VX_RASBANDINFO* bands, int32_t count,
                               const SVR_TILE_STORE& store, int32_t* status)
{
    if (channel == nullptr || buffer == nullptr || bands == nullptr || count < 1 ||
        status == nullptr)
        return VX_INVALID_POINTER;
    *status = 0;
    RasterLoad load(channel, buffer, store);
    load.current.list =
        static_cast<VX_RASBANDINFO*>(std::calloc(static_cast<size_t>(count), sizeof *bands));
    if (load.current.list == nullptr)
        return VX_OUT_OF_SVMEM;
    load.current.count = count;
    for (int32_t i = 0; i < count; ++i) {
        load.current.list[i] = bands[i];
        load.current.list[i].statistics = nullptr; /* the caller's objects stay the caller's */
        load.current.list[i].colormap = nullptr;
        load.current.list[i].mask = nullptr;
    }
    return receive_tiles(load, status);
}

/* ---- the raster of a row write, and its undo ---- */

int32_t S_raster_write_read(CHANLSYS* channel, SVR_STREAM* s, const char* addressing_column,
                            int32_t by_id, SVR_RASTER_WRITE* w)
{
    *w = SVR_RASTER_WRITE{};
    bool created = false;
    const int32_t rc = read_and_insert_raster(
        channel, s, &w->rastercolumn_id, &w->raster_id, &w->previous, &w->previous_count,
        &w->mosaic, addressing_column, by_id, w->block_range, &w->overlap, &w->previous_mask,
        &w->rebuild, &created);
    w->created = created ? 1 : 0;
    w->loaded = 1;
    return rc;
}

namespace {

int32_t current_bands(SVR_STREAM* s, const SVR_RASTER_WRITE* w, BandList* list)
{
    return S_rasterband_get_info_list(s->conn, w->rastercolumn_id, w->raster_id, &list->list,
                                      &list->count);
}

/* Each loop of the undo stops at its first failure, whose code is returned. */
int32_t put_back_rebuild(SVR_STREAM* s, const SVR_RASTER_WRITE* w)
{
    DB_CONTEXT* ctx = s->conn->ctx;
    BandList now;
    int32_t rc = current_bands(s, w, &now);
    for (int32_t i = 0; rc == 0 && i < now.count; ++i) {
        const VX_RASBANDINFO b = pyramid_of(now.list[i]);
        rc = DB_rasterband_delete_pyramid(ctx, &b, 1);
    }
    for (int32_t i = 0; rc == 0 && i < w->previous_count; ++i) {
        VX_RASBANDINFO b = pyramid_of(w->previous[i]);
        rc = DB_rasterband_restore_pyramid(ctx, &b);
        /* the definition says how many levels there are: it goes back with them */
        b = w->previous[i];
        if (rc == 0)
            rc = rasterband_alter(s->conn, &b, nullptr, 0);
    }
    return rc;
}

/* The new tiles of a failed mosaic that lie outside the band's previous blocks: giving the
 * replaced tiles back leaves them, as nothing was replaced there. */
int32_t delete_tiles_outside(DB_CONTEXT* ctx, const VX_RASBANDINFO& previous,
                             const VXS_raster_rect& area)
{
    const VX_ENVELOPE& e = previous.extent;
    BlockRange p;
    if (block_range_of(previous, e, cell_size(e.minx, e.maxx, previous.band_width),
                       cell_size(e.miny, e.maxy, previous.band_height), &p) != 0)
        return 0; /* no previous blocks to tell apart: the area was given back whole */
    const int32_t mid_x0 = std::max(area.minx, p.first_column);
    const int32_t mid_x1 = std::min(area.maxx, p.last_column);
    const VXS_raster_rect parts[] = {
        {area.minx, area.miny, std::min(area.maxx, p.first_column - 1), area.maxy},
        {std::max(area.minx, p.last_column + 1), area.miny, area.maxx, area.maxy},
        {mid_x0, area.miny, mid_x1, std::min(area.maxy, p.first_row - 1)},
        {mid_x0, std::max(area.miny, p.last_row + 1), mid_x1, area.maxy},
    };
    VX_RASBANDINFO band = previous;
    int32_t rc = 0;
    for (const VXS_raster_rect& r : parts)
        if (rc == 0 && r.minx <= r.maxx && r.miny <= r.maxy)
            rc = DB_rasterband_delete_tiles(ctx, &band, &r, 0, 0);
    return rc;
}

/* The new tiles of a failed mosaic over blocks inside the band's previous blocks whose
 * previous mask bit is 0: nothing was replaced there either, and tile queries do not read
 * the mask, so they would hand out the failed load's pixels. Deleted run by run of a row. */
int32_t delete_tiles_unmasked(DB_CONTEXT* ctx, const VX_RASBANDINFO& previous,
                              const VXS_raster_rect& area, const VXS_raster_bitmap* mask)
{
    const VX_ENVELOPE& e = previous.extent;
    BlockRange p;
    if (block_range_of(previous, e, cell_size(e.minx, e.maxx, previous.band_width),
                       cell_size(e.miny, e.maxy, previous.band_height), &p) != 0)
        return 0;
    const int32_t x0 = std::max(area.minx, p.first_column), x1 = std::min(area.maxx, p.last_column);
    const int32_t y0 = std::max(area.miny, p.first_row), y1 = std::min(area.maxy, p.last_row);
    VX_RASBANDINFO band = previous;
    int32_t rc = 0;
    for (int32_t row = y0; rc == 0 && row <= y1; ++row) {
        for (int32_t column = x0; rc == 0 && column <= x1;) {
            const auto unmasked = [&](int32_t c) {
                return c <= x1 && VXS_raster_bitmap_test(mask, c - p.first_column,
                                                         row - p.first_row) == 0;
            };
            if (!unmasked(column)) {
                ++column;
                continue;
            }
            int32_t end = column;
            while (unmasked(end + 1))
                ++end;
            const VXS_raster_rect run{column, row, end, row};
            rc = DB_rasterband_delete_tiles(ctx, &band, &run, 0, 0);
            column = end + 1;
        }
    }
    return rc;
}

int32_t put_back_mosaic(SVR_STREAM* s, const SVR_RASTER_WRITE* w, int32_t failure)
{
    DB_CONTEXT* ctx = s->conn->ctx;
    BandList now;
    int32_t rc = 0;
    if (failure != VX_MOSAIC_NOT_ALLOWED)
        rc = current_bands(s, w, &now);
    const VXS_raster_rect area{w->block_range[0], w->block_range[1], w->block_range[2],
                               w->block_range[3]};
    const bool full_mask =
        w->previous_mask == nullptr || VXS_raster_bitmap_is_full(w->previous_mask);
    for (int32_t i = 0; rc == 0 && i < w->previous_count; ++i) {
        VX_RASBANDINFO previous = w->previous[i];
        if (failure != VX_MOSAIC_NOT_ALLOWED) {
            if (area.minx <= area.maxx && area.miny <= area.maxy)
                rc = DB_rasterband_delete_tiles(ctx, &previous, &area, w->overlap, 0);
            if (rc == 0 && w->overlap)
                rc = delete_tiles_outside(ctx, previous, area);
            if (rc == 0 && w->overlap && !full_mask)
                rc = delete_tiles_unmasked(ctx, previous, area, w->previous_mask);
            const VX_RASBANDINFO* current = nullptr;
            for (int32_t k = 0; k < now.count; ++k)
                if (now.list[k].rasterband_id == previous.rasterband_id)
                    current = &now.list[k];
            if (rc == 0 && current != nullptr) {
                const VX_RASBANDINFO b = pyramid_of(*current);
                rc = DB_rasterband_delete_pyramid(ctx, &b, 1);
            }
            if (rc == 0) {
                const VX_RASBANDINFO b = pyramid_of(previous);
                rc = DB_rasterband_restore_pyramid(ctx, &b);
            }
            if (rc == 0)
                rc = DB_rasterband_set_bitmap_mask(ctx, &previous,
                                                   full_mask ? nullptr : w->previous_mask);
        }
        if (rc == 0)
            rc = rasterband_alter(s->conn, &previous, nullptr, 0);
    }
    return rc;
}

int32_t put_back_new_bands(SVR_STREAM* s, const SVR_RASTER_WRITE* w)
{
    if (w->created)
        return DB_raster_def_delete(s->conn->ctx, w->rastercolumn_id, w->raster_id);
    BandList now;
    int32_t rc = current_bands(s, w, &now);
    for (int32_t i = 0; rc == 0 && i < now.count; ++i)
        rc = DB_rasterband_def_delete(s->conn->ctx, &now.list[i]);
    for (int32_t i = 0; rc == 0 && i < w->previous_count; ++i)
        rc = S_raster_add_band(s->conn, w->rastercolumn_id, w->previous[i].rasterband_id,
                               w->raster_id, nullptr);
    return rc;
}

int32_t clean_up_rebuild(SVR_STREAM* s, const SVR_RASTER_WRITE* w)
{
    int32_t rc = 0;
    for (int32_t i = 0; rc == 0 && i < w->previous_count; ++i) {
        const VX_RASBANDINFO b = pyramid_of(w->previous[i]);
        rc = DB_rasterband_delete_pyramid(s->conn->ctx, &b, 0);
    }
    return rc;
}

int32_t clean_up_mosaic(SVR_STREAM* s, const SVR_RASTER_WRITE* w)
{
    const VXS_raster_rect area{w->block_range[0], w->block_range[1], w->block_range[2],
                               w->block_range[3]};
    int32_t rc = 0;
    for (int32_t i = 0; rc == 0 && i < w->previous_count; ++i) {
        VX_RASBANDINFO b = w->previous[i];
        if (area.minx <= area.maxx && area.miny <= area.maxy)
            rc = DB_rasterband_delete_tiles(s->conn->ctx, &b, &area, 1, 1);
        b = pyramid_of(b);
        if (rc == 0)
            rc = DB_rasterband_delete_pyramid(s->conn->ctx, &b, 0);
    }
    return rc;
}

int32_t clean_up_new_bands(SVR_STREAM* s, const SVR_RASTER_WRITE* w)
{
    int32_t rc = 0;
    for (int32_t i = 0; rc == 0 && i < w->previous_count; ++i)
        rc = DB_rasterband_def_delete(s->conn->ctx, &w->previous[i]);
    return rc;
}

}  // namespace

void S_raster_write_put_back(SVR_STREAM* s, SVR_RASTER_WRITE* w, int32_t failure,
                             const char* what)
{
    if (w->loaded && w->rastercolumn_id > 0 && w->raster_id > 0) {
        const int32_t rc = w->rebuild   ? put_back_rebuild(s, w)
                           : w->mosaic ? put_back_mosaic(s, w, failure)
                                       : put_back_new_bands(s, w);
        if (rc != 0)
            VXS_print_debug(stderr, "%s transaction rollback (%d)\n", what, rc);
    }
    S_raster_write_free(w);
}

void S_raster_write_clean_up(SVR_STREAM* s, SVR_RASTER_WRITE* w, const char* what)
{
    if (w->loaded && w->rastercolumn_id > 0 && w->raster_id > 0) {
        const int32_t rc = w->rebuild   ? clean_up_rebuild(s, w)
                           : w->mosaic ? clean_up_mosaic(s, w)
                                       : clean_up_new_bands(s, w);
        if (rc != 0)
            VXS_print_debug(stderr, "%s transaction commit (%d)\n", what, rc);
    }
    S_raster_write_free(w);
}

void S_raster_write_free(SVR_RASTER_WRITE* w)
{
    S_rasterband_list_free(w->previous, w->previous_count);
    VXS_raster_bitmap_destroy(w->previous_mask, 1);
    *w = SVR_RASTER_WRITE{};
}

void S_clear_buffered_raster_value(SVR_STREAM* s)
{
    if (VX_RASTERATTR* value = row_raster_value(s))
        value->raster_id = 0;
}
