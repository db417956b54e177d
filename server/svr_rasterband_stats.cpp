/*
 * server/svr_rasterband_stats.cpp
 *    Statistics of a raster band computed from its stored level-0 tiles: minimum, maximum,
 *    mean, standard deviation and a histogram of bins.
 *
 * INTERFACE ROUTINES
 *    S_rasterband_compute_stats  - fills the band's statistics object from its tiles
 *
 * NOTES
 *    The tiles of the band's base level are read one at a time through a private database
 *    stream and decoded into one reused buffer: a first pass for the moments (and the direct
 *    histogram of pixel types of at most 8 bits), a second pass for the other bin functions.
 *    A block whose bit in the band's block mask is clear is skipped even when a tile is
 *    stored for it; a tile stored without a tile mask has data in every pixel. NaN pixels of
 *    floating-point bands are no data.
 *
 *    Bin functions: 1 automatic, 2 direct (one bin per value above the minimum), 3 linear,
 *    4 logarithmic, 5 explicit breaks. Values are counted only into the bins the object has:
 *    a direct bin beyond the bin count is not counted, and linear and logarithmic values past
 *    the last bin go into the last one.
 *
 *    Fewer than two valid pixels give a standard deviation of 0, none at all a minimum,
 *    maximum and mean of 0; equal minimum and maximum put every value of linear and
 *    logarithmic bins into the first bin.
 */
#include "server/svr_rasterband.h"

#include "common/raster_grid.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "common/comp_pixels.h"
#include "common/pixel_io.h"
#include "common/raster_bitmap.h"
#include "common/rasterband_stats.h"
#include "common/zip.h"
#include "db/interface/dbmisc_io.h"
#include "db/interface/dbquery_raster.h"
#include "db/interface/dbrasterband_io.h"
#include "db/interface/dbstream.h"
#include "server/svr_raster_int.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kBinAutomatic = 1;
constexpr int32_t kBinDirect = 2;
constexpr int32_t kBinLinear = 3;
constexpr int32_t kBinLog = 4;
constexpr int32_t kBinBreaks = 5;
constexpr int32_t kDirectCounters = 256;

VXS_PIXEL_READER pixel_reader(int32_t pixel_code)
{
    switch (pixel_code) {
    case 8:
        return VXS_pixel_read_1bit;
    case 32:
        return VXS_pixel_read_4bit;
    case 64:
        return VXS_pixel_read_uchar;
    case 65:
        return VXS_pixel_read_char;
    case 128:
        return VXS_pixel_read_ushort;
    case 129:
        return VXS_pixel_read_short;
    case 256:
        return VXS_pixel_read_ulong;
    case 257:
        return VXS_pixel_read_long;
    case 258:
        return VXS_pixel_read_float;
    case 512:
        return VXS_pixel_read_double;
    default:
        return nullptr;
    }
}

bool has_direct_histogram(int32_t pixel_code)
{
    return pixel_code == 8 || pixel_code == 32 || pixel_code == 64 || pixel_code == 65;
}

bool is_integer_16_or_32(int32_t pixel_code)
{
    return pixel_code == 128 || pixel_code == 129 || pixel_code == 256 || pixel_code == 257;
}

// What the passes need to know of the band's tiles.
struct TileGrid {
    int32_t block_width = 0;
    int32_t block_height = 0;
    int32_t first_column = 0; // c0
    int32_t first_row = 0;    // r0
    int32_t across = 0;       // T
    int32_t down = 0;         // U
    int32_t pixel_code = 0;
    int32_t depth = 0;
    int32_t pixel_bytes = 0; // P
    int32_t mask_bytes = 0;  // M
    bool zlib = false;
    VXS_PIXEL_READER reader = nullptr;
};

int32_t make_grid(const VX_RASBANDINFO& band, TileGrid* g)
{
    const int32_t compression = zyl_raster::compression_kind(band.band_types);
    if (compression != zyl_raster::compression_none && compression != zyl_raster::compression_zlib)
        return VX_INVALID_COMPRESSION_TYPE;
    g->pixel_code = static_cast<int32_t>(static_cast<uint32_t>(band.band_types) >> 16);
    g->reader = pixel_reader(g->pixel_code);
    if (g->reader == nullptr || band.block_width <= 0 || band.block_height <= 0 ||
        band.band_width < 0 || band.band_height < 0)
        return VX_INVALID_PARAM_VALUE;
    g->zlib = compression == zyl_raster::compression_zlib;
    g->block_width = band.block_width;
    g->block_height = band.block_height;
    g->depth = g->pixel_code >> 3;
    const int64_t pixels = int64_t{band.block_width} * band.block_height;
    const int64_t p = (pixels * g->depth + 7) / 8;
    const int64_t m = (pixels + 7) / 8;
    /* the decode buffer holds twice P + M with zlib */
    if (pixels > std::numeric_limits<int32_t>::max() ||
        2 * (p + m) > std::numeric_limits<int32_t>::max())
        return VX_OUT_OF_SVMEM;
    g->pixel_bytes = static_cast<int32_t>(p);
    g->mask_bytes = static_cast<int32_t>(m);
    VXS_RASTER_TILE_GRID tiles{};
    if (const int rc = VXS_rasterband_tile_grid(&band, &tiles); rc != 0)
        return rc;
    g->first_column = tiles.tile_offset_x;
    g->first_row = tiles.tile_offset_y;
    g->across = tiles.columns;
    g->down = tiles.rows;
    return 0;
}

// The band's tiles one at a time: a private database stream, the band's block mask, one
// decode buffer (its second half the inflate scratch with zlib) with the tile mask over its
// mask section, and the inflate stream. Everything is released with the reader.
class TileReader {
  public:
    TileReader(SVR_CONNECTION* conn, const VX_RASBANDINFO& band, const TileGrid& grid)
        : conn_(conn), band_(band), grid_(grid)
    {
    }
    TileReader(const TileReader&) = delete;
    TileReader& operator=(const TileReader&) = delete;
    ~TileReader()
    {
        VXS_raster_bitmap_destroy(block_mask_, 1);
        VXS_raster_bitmap_destroy(tile_mask_, 0);
        if (inflater_ != nullptr)
            VXS_inflate_end(inflater_);
        if (stream_ != nullptr) {
            DB_stream_close(stream_, 1, 1);
            std::free(stream_);
        }
    }

    int32_t open()
    {
        char name[32];
        std::snprintf(name, sizeof name, "%d_%d", static_cast<int>(conn_->pinfo_id),
                      static_cast<int>(conn_->next_stream_id));
        int32_t rc = DB_stream_init(&stream_, conn_->ctx, conn_->user_name, name, conn_->spec);
        if (rc == 0)
            rc = DB_stream_set_rastercolumn_id(stream_, band_.rastercolumn_id);
        int32_t columns = 0, rows = 0;
        if (rc == 0)
            rc = DB_rasterband_get_bitmap_mask(conn_->ctx, &band_, &block_mask_, &columns, &rows);
        if (rc != 0)
            return svr_copy_db_error(conn_, rc);
        const int32_t whole = grid_.pixel_bytes + grid_.mask_bytes;
        try {
            buffer_.assign(static_cast<size_t>(grid_.zlib ? 2 * whole : whole), 0);
        } catch (const std::bad_alloc&) {
            return svr_set_error(conn_, VX_OUT_OF_SVMEM);
        }
        tile_mask_ = VXS_raster_bitmap_create(grid_.block_width, grid_.block_height,
                                              buffer_.data() + grid_.pixel_bytes, 0, 0);
        if (tile_mask_ == nullptr)
            return svr_set_error(conn_, VX_OUT_OF_SVMEM);
        if (grid_.zlib && VXS_inflate_init(&inflater_) != 0)
            return svr_set_error(conn_, VX_OUT_OF_SVMEM);
        return 0;
    }

    // Block (c, r) of the band's grid decoded into the buffer: *present false when its mask
    // bit is clear or no tile is stored; *masked when the tile has a tile mask.
    int32_t read(int32_t c, int32_t r, bool* present, bool* masked)
    {
        *present = false;
        *masked = false;
        if (block_mask_ != nullptr && VXS_raster_bitmap_test(block_mask_, c, r) == 0)
            return 0;
        unsigned char* data = nullptr;
        int32_t length = 0;
        int32_t rc =
            DB_stream_fetch_pixel_data(stream_, band_.rasterband_id, 0, grid_.first_row + r,
                                       grid_.first_column + c, &data, &length);
        if (rc != 0) {
            conn_->error = DB_stream_get_xerr(stream_);
            if (conn_->error.zyl_error == 0)
                conn_->error = DB_instance_get_xerr(conn_->ctx);
            return rc;
        }
        if (length <= 0 || data == nullptr)
            return 0;
        const int32_t whole = grid_.pixel_bytes + grid_.mask_bytes;
        unsigned char* scratch = grid_.zlib ? buffer_.data() + whole : nullptr;
        rc = VXS_pixel_data_decode(data, &length, buffer_.data(), whole, grid_.pixel_bytes,
                                   band_.band_types, scratch, grid_.zlib ? whole : 0, inflater_);
        if (rc != 0 || (length != whole && length != grid_.pixel_bytes))
            return svr_set_error(conn_, VX_OPERATION_FAILED);
        *present = true;
        *masked = length == whole;
        return 0;
    }

    const unsigned char* pixels() const { return buffer_.data(); }
    const VXS_raster_bitmap* tile_mask() const { return tile_mask_; }

  private:
    SVR_CONNECTION* conn_;
    const VX_RASBANDINFO& band_;
    const TileGrid& grid_;
    DB_STREAM* stream_ = nullptr;
    VXS_raster_bitmap* block_mask_ = nullptr;
    VXS_raster_bitmap* tile_mask_ = nullptr;
    VXS_ZIP_STREAM* inflater_ = nullptr;
    std::vector<unsigned char> buffer_;
};

// Calls visit(v) for every valid pixel of every stored tile of the band, blocks by rows, the
// pixels of a tile by rows.
template <class Visit> int32_t for_each_pixel(TileReader& tiles, const TileGrid& g, Visit&& visit)
{
    for (int32_t r = 0; r < g.down; ++r) {
        for (int32_t c = 0; c < g.across; ++c) {
            bool present = false, masked = false;
            if (const int32_t rc = tiles.read(c, r, &present, &masked); rc != 0)
                return rc;
            if (!present)
                continue;
            for (int32_t y = 0; y < g.block_height; ++y) {
                for (int32_t x = 0; x < g.block_width; ++x) {
                    if (masked && VXS_raster_bitmap_test(tiles.tile_mask(), x, y) == 0)
                        continue;
                    double v = 0;
                    g.reader(tiles.pixels(), y * g.block_width + x, &v);
                    if (!std::isnan(v))
                        visit(v);
                }
            }
        }
    }
    return 0;
}

// The moments of the first pass and the direct histogram.
struct Moments {
    int64_t n = 0;
    double sum = 0;
    double squares = 0;
    double minimum = 0;
    double maximum = 0;
    std::vector<double> direct;

    void add(double v, int32_t pixel_code)
    {
        if (n == 0) {
            minimum = maximum = v;
        } else if (!(v >= minimum)) {
            minimum = v;
        } else if (v > maximum) {
            maximum = v;
        }
        ++n;
        sum += v;
        squares += v * v;
        if (!direct.empty()) {
            const double shifted = pixel_code == 65 ? v + 128 : v;
            const auto index = static_cast<int64_t>(std::trunc(shifted));
            direct[static_cast<size_t>(((index % kDirectCounters) + kDirectCounters) %
                                       kDirectCounters)] += 1;
        }
    }
};

void store_moments(const Moments& m, VXS_rasterband_stats* s)
{
    s->minimum = m.n > 0 ? m.minimum : 0;
    s->maximum = m.n > 0 ? m.maximum : 0;
    s->mean = m.n > 0 ? m.sum / static_cast<double>(m.n) : 0;
    s->stddev = 0;
    if (m.n > 1) {
        const double n = static_cast<double>(m.n);
        const double variance = (m.squares - m.sum * m.sum / n) / (n - 1);
        s->stddev = variance > 0 ? std::sqrt(variance) : 0;
    }
}

// The bin of v, or -1 when v falls into none.
int32_t bin_of(const VXS_rasterband_stats& s, double v)
{
    const double range = s.maximum - s.minimum;
    double i = 0;
    switch (s.distribution) {
    case kBinDirect:
        i = std::trunc(v - s.minimum);
        return i >= 0 && i < s.count ? static_cast<int32_t>(i) : -1;
    case kBinLinear:
        i = range > 0 ? std::trunc((v - s.minimum) / range * s.count) : 0;
        break;
    case kBinLog:
        i = range > 0 ? std::trunc(std::log2(v + 1 - s.minimum) / range * s.count) : 0;
        break;
    case kBinBreaks:
        for (int32_t b = 0; b < s.count - 1; ++b)
            if (s.breaks[b] > v)
                return b;
        return s.count - 1;
    default:
        return -1;
    }
    if (!(i >= 0))
        return 0;
    return i >= s.count ? s.count - 1 : static_cast<int32_t>(i);
}

// Step 11: the bin function and count chosen for what the first pass found; zeroed bins.
int32_t choose_bins(const TileGrid& g, VXS_rasterband_stats* s)
{
    if (s->distribution == kBinAutomatic && is_integer_16_or_32(g.pixel_code) &&
        s->maximum - s->minimum + 1 <= kDirectCounters) {
        s->distribution = kBinDirect;
        s->count = static_cast<int32_t>(std::trunc(s->maximum - s->minimum + 1));
    }
    if (s->distribution == kBinAutomatic) {
        s->distribution = kBinLinear;
        s->count = kDirectCounters;
    }
    if (s->count < 1 || (s->distribution == kBinBreaks && s->count > 1 && s->breaks == nullptr))
        return VX_INVALID_PARAM_VALUE;
    s->values = static_cast<double*>(std::calloc(static_cast<size_t>(s->count), sizeof(double)));
    return s->values == nullptr ? VX_OUT_OF_SVMEM : 0;
}

// Step 10: the direct histogram becomes the bins (2 to the depth of them).
int32_t keep_direct_bins(const TileGrid& g, const Moments& m, VXS_rasterband_stats* s)
{
    const int32_t count = 1 << g.depth;
    s->values = static_cast<double*>(std::malloc(static_cast<size_t>(count) * sizeof(double)));
    if (s->values == nullptr)
        return VX_OUT_OF_SVMEM;
    std::memcpy(s->values, m.direct.data(), static_cast<size_t>(count) * sizeof(double));
    std::free(s->breaks); /* direct bins have no breaks */
    s->breaks = nullptr;
    s->distribution = kBinDirect;
    s->count = count;
    return 0;
}

} // namespace

int32_t S_rasterband_compute_stats(SVR_CONNECTION* conn, VX_RASBANDINFO* band)
{
    auto* stats = static_cast<VXS_rasterband_stats*>(band->statistics);
    if (stats == nullptr)
        return svr_set_error(conn, VX_INVALID_POINTER);
    TileGrid grid;
    if (const int32_t rc = make_grid(*band, &grid); rc != 0)
        return svr_set_error(conn, rc);
    if (stats->values != nullptr)
        return svr_set_error(conn, VX_OPERATION_FAILED);
    TileReader tiles(conn, *band, grid);
    int32_t rc = tiles.open();
    if (rc != 0)
        return rc;
    Moments moments;
    if (has_direct_histogram(grid.pixel_code))
        moments.direct.assign(kDirectCounters, 0);
    rc = for_each_pixel(tiles, grid, [&](double v) { moments.add(v, grid.pixel_code); });
    if (rc != 0)
        return rc;
    store_moments(moments, stats);
    if (!moments.direct.empty()) {
        rc = keep_direct_bins(grid, moments, stats);
        return rc != 0 ? svr_set_error(conn, rc) : 0;
    }
    if ((rc = choose_bins(grid, stats)) != 0)
        return svr_set_error(conn, rc);
    return for_each_pixel(tiles, grid, [&](double v) {
        if (const int32_t bin = bin_of(*stats, v); bin >= 0)
            stats->values[bin] += 1;
    });
}
