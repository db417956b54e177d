/*
 * server/svr_entrypts_raster.cpp
 *    Entry points of the raster band and raster commands: 137 to 146, 209 and 210.
 *
 * INTERFACE ROUTINES
 *    SV_rasterband_alter, SV_rasterband_create, SV_rasterband_delete, SV_rasterband_get_by_id,
 *    SV_rasterband_get_list, SV_rasterband_get_stats, SV_rasterband_get_colormap,
 *    SV_raster_create, SV_raster_delete, SV_raster_get_by_id, SV_raster_add_band,
 *    SV_raster_drop_band
 *
 * NOTES
 *    Every argument is read before anything is refused (SvrArgReader), so a refused command
 *    leaves the channel at the next command code: a negative block length or bin count is -66;
 *    a block or break array that cannot be allocated is passed over on a native channel and
 *    answered -12 (an XDR channel cannot pass it over and ends as a broken one).
 *
 *    A serialized statistics or colour-map reply sends the length held in the object's leading
 *    word and that many bytes; an object shorter than that (or than the word itself) is -311
 *    (statistics) or -312 (colour map) and nothing follows.
 */
#include <cstdlib>
#include <memory>

#include "common/rasterband_cmap.h"
#include "common/rasterband_stats.h"
#include "server/svr_args.h"
#include "server/svr_entrypts.h"
#include "server/svr_raster.h"
#include "server/svr_raster_int.h"
#include "server/svr_rasterband.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kAlterStats = 1;
constexpr int32_t kAlterColormap = 2;
constexpr int32_t kBinBreaks = 5;
constexpr int32_t kDropPiece = 4096;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using Bytes = std::unique_ptr<uint8_t, FreeDeleter>;

struct StatsDeleter {
    void operator()(VXS_rasterband_stats* s) const { VXS_rasterband_stats_free(s); }
};
using Stats = std::unique_ptr<VXS_rasterband_stats, StatsDeleter>;

int32_t reply(SVR_CONNECTION* conn, int32_t rc)
{
    S_write_return_code(conn, rc);
    return rc;
}

// The return code and, after 0, the results that write() sends; -10 when a write fails.
template <class Write>
int32_t reply_with(SVR_CONNECTION* conn, int32_t rc, Write&& write)
{
    if (S_write_return_code(conn, rc) != 0)
        return VX_NETWORK_IO_ERROR;
    if (rc != 0)
        return rc;
    return write(conn->channel) == 0 ? 0 : VX_NETWORK_IO_ERROR;
}

void read_band(SvrArgReader& a, VX_RASBANDINFO* band)
{
    *band = VX_RASBANDINFO{};
    if (!a.broken())
        a.note(CH_read_rasterband(a.conn->channel, band) == 0 ? 0 : VX_NETWORK_IO_ERROR);
}

void read_raster(SvrArgReader& a, VX_RASTERINFO* raster)
{
    *raster = VX_RASTERINFO{};
    if (!a.broken())
        a.note(CH_read_raster(a.conn->channel, raster) == 0 ? 0 : VX_NETWORK_IO_ERROR);
}

// n bytes of a native channel read and dropped, then -12 remembered; an XDR channel broke.
void drop_bytes(SvrArgReader& a, int64_t n)
{
    if (CH_is_xdr_type(a.conn->channel))
        return a.note(VX_NETWORK_IO_ERROR);
    uint8_t piece[kDropPiece];
    for (int64_t left = n; left > 0 && !a.broken();) {
        const int32_t k = left < kDropPiece ? static_cast<int32_t>(left) : kDropPiece;
        a.note(CH_read_block(a.conn->channel, piece, k) == 0 ? 0 : VX_NETWORK_IO_ERROR);
        left -= k;
    }
    a.note(VX_OUT_OF_SVMEM);
}

// A long length and a block of that many bytes (the serialized colour map).
void read_colormap(SvrArgReader& a, Bytes* bytes, int32_t* length)
{
    a.read_long(length);
    if (a.broken() || *length == 0)
        return;
    if (*length < 0) {
        *length = 0;
        return a.refuse(VX_INVALID_PARAM_VALUE);
    }
    bytes->reset(static_cast<uint8_t*>(std::malloc(static_cast<size_t>(*length))));
    if (*bytes == nullptr)
        return drop_bytes(a, *length);
    a.note(CH_read_block(a.conn->channel, bytes->get(), *length) == 0 ? 0 : VX_NETWORK_IO_ERROR);
}

// The statistics request of an alter: bin function, bin count and, for explicit breaks, the
// count - 1 breaks; a zeroed statistics record holding them.
void read_stats_request(SvrArgReader& a, Stats* stats)
{
    int32_t function = 0, count = 0;
    a.read_long(&function);
    a.read_long(&count);
    if (a.broken())
        return;
    const bool breaks = function == kBinBreaks && count > 1;
    stats->reset(static_cast<VXS_rasterband_stats*>(std::calloc(1, sizeof(VXS_rasterband_stats))));
    double* values = nullptr;
    if (breaks && *stats != nullptr)
        values = static_cast<double*>(std::malloc(static_cast<size_t>(count - 1) * sizeof(double)));
    if (*stats == nullptr || (breaks && values == nullptr)) {
        stats->reset();
        return drop_bytes(a, breaks ? int64_t{count - 1} * 8 : 0);
    }
    (*stats)->distribution = function;
    (*stats)->count = count;
    (*stats)->breaks = values;
    if (breaks)
        a.note(CH_read_lfloat_array(a.conn->channel, values, count - 1) == 0
                   ? 0
                   : VX_NETWORK_IO_ERROR);
    if (count < 0)
        a.refuse(VX_INVALID_PARAM_VALUE);
}

// The reply of a serialized object: its own length and that many bytes, or invalid when the
// object is shorter than its length word says.
int32_t reply_object(SVR_CONNECTION* conn, int32_t rc, const Bytes& bytes, int32_t length,
                     int32_t invalid)
{
    int32_t serialized = 0;
    if (rc == 0) {
        serialized = length >= 4 ? VXS_rasterband_get_serialized_length(bytes.get()) : 0;
        if (serialized < 4 || serialized > length)
            rc = svr_raster_refuse(conn, invalid);
    }
    return reply_with(conn, rc, [&](CHANLSYS* ch) {
        return CH_write_long(ch, serialized) != 0 ? -1 : CH_write_block(ch, bytes.get(), serialized);
    });
}

// Reads the longs of a command into values; 0 to go on, else the answer already given.
int32_t read_longs(SVR_CONNECTION* conn, std::initializer_list<int32_t*> values)
{
    SvrArgReader a{conn};
    for (int32_t* v : values)
        a.read_long(v);
    return a.finish();
}

} // namespace

/* ---- bands ---- */

int32_t SV_rasterband_alter(SVR_CONNECTION* conn)
{
    SvrArgReader a{conn};
    VX_RASBANDINFO band{};
    int32_t mask = 0;
    read_band(a, &band);
    a.read_long(&mask);
    Bytes colormap;
    int32_t length = 0;
    if ((mask & kAlterColormap) != 0 && (band.band_flags & kSvrBandHasColormap) != 0)
        read_colormap(a, &colormap, &length);
    Stats stats;
    if ((mask & kAlterStats) != 0 && (band.band_flags & kSvrBandHasStats) != 0)
        read_stats_request(a, &stats);
    if (const int32_t rc = a.finish(); rc != 0)
        return rc;
    band.statistics = stats.get();
    const int32_t rc = rasterband_alter(conn, &band, colormap.get(), length);
    band.statistics = nullptr;
    return reply(conn, rc);
}

int32_t SV_rasterband_create(SVR_CONNECTION* conn)
{
    SvrArgReader a{conn};
    VX_RASBANDINFO band{};
    read_band(a, &band);
    Bytes colormap;
    int32_t length = 0;
    if ((band.band_flags & kSvrBandHasColormap) != 0)
        read_colormap(a, &colormap, &length);
    if (const int32_t rc = a.finish(); rc != 0)
        return rc;
    const int32_t rc = S_rasterband_create(conn, &band, nullptr, colormap.get(), length);
    return reply_with(conn, rc, [&](CHANLSYS* ch) { return CH_write_long(ch, band.rasterband_id); });
}

int32_t SV_rasterband_delete(SVR_CONNECTION* conn)
{
    int32_t column = 0, band = 0;
    if (const int32_t rc = read_longs(conn, {&column, &band}); rc != 0)
        return rc;
    return reply(conn, S_rasterband_delete(conn, column, band));
}

int32_t SV_rasterband_get_by_id(SVR_CONNECTION* conn)
{
    int32_t column = 0, id = 0;
    if (const int32_t rc = read_longs(conn, {&column, &id}); rc != 0)
        return rc;
    VX_RASBANDINFO band{};
    const int32_t rc = S_rasterband_get_info_by_id(conn, column, id, &band);
    return reply_with(conn, rc, [&](CHANLSYS* ch) { return CH_write_rasterband(ch, &band); });
}

int32_t SV_rasterband_get_list(SVR_CONNECTION* conn)
{
    int32_t column = 0, raster = 0;
    if (const int32_t rc = read_longs(conn, {&column, &raster}); rc != 0)
        return rc;
    VX_RASBANDINFO* list = nullptr;
    int32_t count = 0;
    const int32_t rc = S_rasterband_get_info_list(conn, column, raster, &list, &count);
    const int32_t sent = reply_with(conn, rc, [&](CHANLSYS* ch) {
        if (CH_write_long(ch, count) != 0)
            return -1;
        return count > 0 ? CH_write_rasterband_list(ch, list, count) : 0;
    });
    S_rasterband_list_free(list, count);
    return sent;
}

int32_t SV_rasterband_get_stats(SVR_CONNECTION* conn)
{
    int32_t column = 0, band = 0;
    if (const int32_t rc = read_longs(conn, {&column, &band}); rc != 0)
        return rc;
    uint8_t* object = nullptr;
    int32_t length = 0;
    const int32_t rc = S_rasterband_get_stats(conn, column, band, &object, &length);
    return reply_object(conn, rc, Bytes(object), length, VX_INVALID_RASTER_BAND_STATS);
}

int32_t SV_rasterband_get_colormap(SVR_CONNECTION* conn)
{
    int32_t column = 0, band = 0;
    if (const int32_t rc = read_longs(conn, {&column, &band}); rc != 0)
        return rc;
    uint8_t* object = nullptr;
    int32_t length = 0;
    const int32_t rc = S_rasterband_get_colormap(conn, column, band, &object, &length);
    return reply_object(conn, rc, Bytes(object), length, VX_INVALID_COLORMAP);
}

/* ---- rasters ---- */

int32_t SV_raster_create(SVR_CONNECTION* conn)
{
    SvrArgReader a{conn};
    VX_RASTERINFO raster{};
    read_raster(a, &raster);
    if (const int32_t rc = a.finish(); rc != 0)
        return rc;
    const int32_t rc = S_raster_create(conn, &raster, nullptr);
    return reply_with(conn, rc, [&](CHANLSYS* ch) { return CH_write_long(ch, raster.raster_id); });
}

int32_t SV_raster_delete(SVR_CONNECTION* conn)
{
    int32_t column = 0, raster = 0;
    if (const int32_t rc = read_longs(conn, {&column, &raster}); rc != 0)
        return rc;
    return reply(conn, S_raster_delete(conn, column, raster));
}

int32_t SV_raster_get_by_id(SVR_CONNECTION* conn)
{
    int32_t column = 0, id = 0;
    if (const int32_t rc = read_longs(conn, {&column, &id}); rc != 0)
        return rc;
    VX_RASTERINFO raster{};
    const int32_t rc = S_raster_get_info_by_id(conn, column, id, &raster);
    return reply_with(conn, rc, [&](CHANLSYS* ch) { return CH_write_raster(ch, &raster); });
}

int32_t SV_raster_add_band(SVR_CONNECTION* conn)
{
    int32_t column = 0, band = 0, raster = 0;
    if (const int32_t rc = read_longs(conn, {&column, &band, &raster}); rc != 0)
        return rc;
    return reply(conn, S_raster_add_band(conn, column, band, raster, nullptr));
}

int32_t SV_raster_drop_band(SVR_CONNECTION* conn)
{
    int32_t column = 0, band = 0, raster = 0;
    if (const int32_t rc = read_longs(conn, {&column, &band, &raster}); rc != 0)
        return rc;
    return reply(conn, S_raster_drop_band(conn, column, band, raster));
}
