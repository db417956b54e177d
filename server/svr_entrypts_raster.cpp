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
 *    on a native channel a colour-map block or break array is kept in pieces as its bytes
 *    arrive (a length that the bytes do not bear out holds no memory), and one that cannot be
 *    kept is read, dropped and answered -12. An XDR array is one record that comes whole: one
 *    above its bound (64 MiB of colour map, 2^20 breaks) or without room puts the channel out
 *    of step, and the server ends as with a broken channel.
 *
 *    A serialized statistics or colour-map reply sends the length held in the object's leading
 *    word and that many bytes; an object shorter than that (or than the word itself) is -311
 *    (statistics) or -312 (colour map) and nothing follows.
 */
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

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
constexpr int32_t kPiece = 65536; /* bytes of an argument kept or dropped at a time */
/* The largest arrays an XDR peer may send whole: far above any colour map (65536 entries of
 * four 16-bit components take 512 KiB) and any useful number of class breaks. */
constexpr int32_t kMaxXdrColormap = 64 << 20;
constexpr int32_t kMaxXdrBreaks = 1 << 20;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using Bytes = std::unique_ptr<uint8_t, FreeDeleter>;

struct StatsDeleter {
    void operator()(VXS_rasterband_stats* s) const { VXS_rasterband_stats_free(s); }
};
using Stats = std::unique_ptr<VXS_rasterband_stats, StatsDeleter>;

// The return code and, after 0, the results that write() sends; -10 when a write fails.
template <class Write> int32_t reply_with(SVR_CONNECTION* conn, int32_t rc, Write&& write)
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

// An argument array of n elements of T into *out, read by read(into, k). On a native channel
// it is kept in pieces as it arrives, so that a count the bytes do not bear out holds no
// memory, and what cannot be kept is read, dropped and remembered (-12). An XDR array is one
// record that comes whole: at most max_xdr elements, else (or without room for it) the
// channel is out of step and counts as broken.
template <class T, class Read>
void read_array(SvrArgReader& a, int32_t n, int32_t max_xdr, std::vector<T>* out, Read&& read)
{
    if (CH_is_xdr_type(a.conn->channel)) {
        try {
            if (n > max_xdr)
                return a.note(VX_NETWORK_IO_ERROR);
            out->resize(static_cast<size_t>(n));
        } catch (const std::bad_alloc&) {
            return a.note(VX_NETWORK_IO_ERROR);
        }
        return a.note(read(out->data(), n) == 0 ? 0 : VX_NETWORK_IO_ERROR);
    }
    constexpr int32_t kElements = kPiece / static_cast<int32_t>(sizeof(T));
    std::vector<T> dropped;
    for (int32_t done = 0; done < n && !a.broken();) {
        const int32_t k = n - done < kElements ? n - done : kElements;
        T* into = nullptr;
        if (dropped.empty()) {
            try {
                out->resize(static_cast<size_t>(done + k));
                into = out->data() + done;
            } catch (const std::bad_alloc&) {
                std::vector<T>().swap(*out);
                dropped.resize(static_cast<size_t>(kElements));
            }
        }
        a.note(read(into != nullptr ? into : dropped.data(), k) == 0 ? 0 : VX_NETWORK_IO_ERROR);
        done += k;
    }
    if (!dropped.empty())
        a.note(VX_OUT_OF_SVMEM);
}

// A long length and a block of that many bytes (the serialized colour map).
void read_colormap(SvrArgReader& a, std::vector<uint8_t>* bytes)
{
    int32_t length = 0;
    a.read_long(&length);
    if (a.broken() || length == 0)
        return;
    if (length < 0)
        return a.refuse(VX_INVALID_PARAM_VALUE);
    read_array(a, length, kMaxXdrColormap, bytes,
               [&](uint8_t* into, int32_t k) { return CH_read_block(a.conn->channel, into, k); });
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
    if (count < 0)
        return a.refuse(VX_INVALID_PARAM_VALUE);
    std::vector<double> breaks;
    if (function == kBinBreaks && count > 1)
        read_array(a, count - 1, kMaxXdrBreaks, &breaks, [&](double* into, int32_t k) {
            return CH_read_lfloat_array(a.conn->channel, into, k);
        });
    if (!a.ok())
        return;
    stats->reset(static_cast<VXS_rasterband_stats*>(std::calloc(1, sizeof(VXS_rasterband_stats))));
    double* owned = nullptr;
    if (*stats != nullptr && !breaks.empty()) {
        owned = static_cast<double*>(std::malloc(breaks.size() * sizeof(double)));
        if (owned != nullptr)
            std::memcpy(owned, breaks.data(), breaks.size() * sizeof(double));
    }
    if (*stats == nullptr || (!breaks.empty() && owned == nullptr)) {
        stats->reset();
        return a.note(VX_OUT_OF_SVMEM);
    }
    (*stats)->distribution = function;
    (*stats)->count = count;
    (*stats)->breaks = owned;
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
            rc = svr_set_error(conn, invalid);
    }
    return reply_with(conn, rc, [&](CHANLSYS* ch) {
        return CH_write_long(ch, serialized) != 0 ? -1
                                                  : CH_write_block(ch, bytes.get(), serialized);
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
    std::vector<uint8_t> colormap;
    if ((mask & kAlterColormap) != 0 && (band.band_flags & kSvrBandHasColormap) != 0)
        read_colormap(a, &colormap);
    Stats stats;
    if ((mask & kAlterStats) != 0 && (band.band_flags & kSvrBandHasStats) != 0)
        read_stats_request(a, &stats);
    if (const int32_t rc = a.finish(); rc != 0)
        return rc;
    band.statistics = stats.get();
    const int32_t rc =
        rasterband_alter(conn, &band, colormap.data(), static_cast<int32_t>(colormap.size()));
    band.statistics = nullptr;
    return svr_reply(conn, rc);
}

int32_t SV_rasterband_create(SVR_CONNECTION* conn)
{
    SvrArgReader a{conn};
    VX_RASBANDINFO band{};
    read_band(a, &band);
    std::vector<uint8_t> colormap;
    if ((band.band_flags & kSvrBandHasColormap) != 0)
        read_colormap(a, &colormap);
    if (const int32_t rc = a.finish(); rc != 0)
        return rc;
    const int32_t rc = S_rasterband_create(conn, &band, nullptr, colormap.data(),
                                           static_cast<int32_t>(colormap.size()));
    return reply_with(conn, rc,
                      [&](CHANLSYS* ch) { return CH_write_long(ch, band.rasterband_id); });
}

int32_t SV_rasterband_delete(SVR_CONNECTION* conn)
{
    int32_t column = 0, band = 0;
    if (const int32_t rc = read_longs(conn, {&column, &band}); rc != 0)
        return rc;
    return svr_reply(conn, S_rasterband_delete(conn, column, band));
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
    return svr_reply(conn, S_raster_delete(conn, column, raster));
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
    return svr_reply(conn, S_raster_add_band(conn, column, band, raster, nullptr));
}

int32_t SV_raster_drop_band(SVR_CONNECTION* conn)
{
    int32_t column = 0, band = 0, raster = 0;
    if (const int32_t rc = read_longs(conn, {&column, &band, &raster}); rc != 0)
        return rc;
    return svr_reply(conn, S_raster_drop_band(conn, column, band, raster));
}
