/*
 * server/svr_fetch_raster.cpp
 *    Raster tile queries of a server stream (commands 147, 148, 149): the bands of the raster
 *    checked against the constraint, where the raster's extent starts inside the tile grid,
 *    the tile query of the database stream, and the raster buffers that carry its tiles.
 *
 * INTERFACE ROUTINES
 *    SV_stream_next_raster_buffer, SV_stream_set_raster_constraints,
 *    SV_stream_query_raster_tile, S_stream_set_raster_constraints, query_raster_tile,
 *    S_raster_buffer_load, S_stream_next_raster_buffer, S_stream_end_tile_query
 *
 * NOTES
 *    Replies, the held tile and who owns the constraint: server/svr_fetch_raster.h.
 *
 *    Tile arithmetic of the reference band (double precision): cell width = (maxx - minx) /
 *    (band width - 1), cell height likewise; pixel offsets (minx - block origin x) / cell
 *    width and (block origin y - maxy) / cell height truncated toward zero; tile offsets
 *    those divided by the block size rounded toward minus infinity; pixel offsets then
 *    reduced into 0 .. block size - 1. An inverted extent, and a band one pixel wide or high
 *    (whose cell size has no value), place the raster at offsets 0.
 */
#include "server/svr_fetch_raster.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "comm/chanl_io.h"
#include "common/raster_buf.h"
#include "common/zylmisc.h"
#include "db/interface/dbquery_raster.h"
#include "db/interface/dbsrch_io.h"
#include "db/interface/dbstream.h"
#include "server/svr_connection.h"
#include "server/svr_entrypts.h"
#include "server/svr_rasterband.h"
#include "vx_codes.h"
#include "vx_signals.h"

namespace {

constexpr int32_t kMaxLevel = 31; // halving a 32-bit size more often changes nothing

int64_t floor_div(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The bands of one raster of the stream's raster column, in ascending sequence order.
int32_t raster_bands(SVR_STREAM* s, int32_t rastercolumn_id, std::vector<VX_RASBANDINFO>* bands)
{
    bands->clear();
    VX_RASBANDINFO* list = nullptr;
    int32_t count = 0;
    const int32_t rc = S_rasterband_get_stream_bands(s->conn, s->db_stream, rastercolumn_id,
                                                     s->raster_id, &list, &count);
    if (rc != 0)
        return rc;
    try {
        bands->assign(list, list + count);
    } catch (const std::bad_alloc&) {
        S_rasterband_list_free(list, count);
        return VX_OUT_OF_SVMEM;
    }
    /* the copies keep no objects: the records' statistics, colour maps and masks go here */
    for (VX_RASBANDINFO& b : *bands)
        b.statistics = b.colormap = b.mask = nullptr;
    S_rasterband_list_free(list, count);
    std::stable_sort(bands->begin(), bands->end(),
                     [](const VX_RASBANDINFO& a, const VX_RASBANDINFO& b) {
                         return a.sequence_nbr < b.sequence_nbr;
                     });
    return 0;
}

const VX_RASBANDINFO* band_of_sequence(const std::vector<VX_RASBANDINFO>& bands, int32_t seq)
{
    for (const VX_RASBANDINFO& b : bands)
        if (b.sequence_nbr == seq)
            return &b;
    return nullptr;
}

bool same_geometry(const VX_RASBANDINFO& a, const VX_RASBANDINFO& b)
{
    return a.band_width == b.band_width && a.band_height == b.band_height &&
           a.block_width == b.block_width && a.block_height == b.block_height &&
           a.block_origin_x == b.block_origin_x && a.block_origin_y == b.block_origin_y &&
           a.extent.minx == b.extent.minx && a.extent.miny == b.extent.miny &&
           a.extent.maxx == b.extent.maxx && a.extent.maxy == b.extent.maxy;
}

// Steps 3 to 6: the constraint's bands against the raster's; the reference band.
int32_t check_bands(VX_RASCONSTRAINT* c, const std::vector<VX_RASBANDINFO>& bands,
                    const VX_RASBANDINFO** reference)
{
    const int32_t requested = c->num_bands > 0 ? c->num_bands : 0;
    if (requested > 0 && c->band_numbers == nullptr)
        return VX_INVALID_POINTER;
    for (int32_t i = 0; i < requested; ++i)
        if (band_of_sequence(bands, c->band_numbers[i]) == nullptr)
            return VX_BAND_SEQUENCE_NOT_FOUND;
    if (requested > static_cast<int32_t>(bands.size())) {
        VXS_print_debug(stderr,
                        "query_raster_tile: invalid number of bands in query constraint (%d).\n",
                        requested);
        return VX_OPERATION_FAILED;
    }
    if (requested != 1 && bands.size() > 1)
        for (const VX_RASBANDINFO& b : bands)
            if (!same_geometry(b, bands.front()))
                return VX_OPERATION_NOT_ALLOWED;
    std::sort(c->band_numbers, c->band_numbers + requested);
    *reference = requested == 1 ? band_of_sequence(bands, c->band_numbers[0]) : &bands.front();
    return 0;
}

struct GridPlace {
    int64_t pixel_col = 0, pixel_row = 0; // inside the first tile
    int64_t tile_col = 0, tile_row = 0;   // of the first tile
};

// Step 7: where the extent starts in the tile grid.
int32_t place_in_grid(const VX_RASBANDINFO& band, GridPlace* out)
{
    *out = GridPlace{};
    const VX_ENVELOPE& e = band.extent;
    if (e.minx > e.maxx || e.miny > e.maxy || band.band_width < 2 || band.band_height < 2)
        return 0;
    const double cell_w = (e.maxx - e.minx) / (band.band_width - 1);
    const double cell_h = (e.maxy - e.miny) / (band.band_height - 1);
    if (!(cell_w > 0.0) || !(cell_h > 0.0))
        return 0;
    const double col = std::trunc((e.minx - band.block_origin_x) / cell_w);
    const double row = std::trunc((band.block_origin_y - e.maxy) / cell_h);
    constexpr double lo = std::numeric_limits<int32_t>::min();
    constexpr double hi = std::numeric_limits<int32_t>::max();
    if (!(col >= lo && col <= hi && row >= lo && row <= hi))
        return VX_INVALID_PARAM_VALUE;
    const auto pcol = static_cast<int64_t>(col), prow = static_cast<int64_t>(row);
    out->tile_col = floor_div(pcol, band.block_width);
    out->tile_row = floor_div(prow, band.block_height);
    out->pixel_col = pcol - out->tile_col * band.block_width;
    out->pixel_row = prow - out->tile_row * band.block_height;
    return 0;
}

int64_t size_at_level(int64_t n, int32_t level)
{
    for (int32_t i = 0; i < std::min(level, kMaxLevel); ++i)
        n = (n + 1) / 2;
    return n;
}

// The reply of 149 after its code: counts, then the band pairs in ascending sequence order.
int32_t write_query_reply(CHANLSYS* ch, const VX_RASCONSTRAINT* c, int32_t band_count,
                          int32_t across, int32_t down, const std::vector<VX_RASBANDINFO>& bands)
{
    if (CH_write_long(ch, band_count) != 0 || CH_write_long(ch, across) != 0 ||
        CH_write_long(ch, down) != 0)
        return VX_NETWORK_IO_ERROR;
    for (int32_t i = 0; i < band_count; ++i) {
        const VX_RASBANDINFO* b = c->num_bands > 0 ? band_of_sequence(bands, c->band_numbers[i])
                                                   : &bands[static_cast<size_t>(i)];
        if (CH_write_long(ch, b->rasterband_id) != 0 || CH_write_long(ch, b->sequence_nbr) != 0)
            return VX_NETWORK_IO_ERROR;
    }
    return CH_flush(ch) == 0 ? 0 : VX_NETWORK_IO_ERROR;
}

// A buffer that carries only a status, for a stream the connection does not hold.
int32_t send_status_buffer(CHANLSYS* ch, int32_t code)
{
    RASTER_BUFFER* b = nullptr;
    if (RB_init(&b, 1) != 0)
        return VX_OUT_OF_SVMEM;
    RB_set_error(b, code);
    RB_set_last(b);
    const int32_t rc = RB_send_buffer(b, ch);
    RB_free(&b);
    return rc == 0 ? code : VX_NETWORK_IO_ERROR;
}

void drop_held_tile(SVR_STREAM* s)
{
    s->raster_tile = RASTER_TILE{};
}

// Reads a stream id and a constraint (and for 149 the raster id between them).
int32_t read_constraint_arguments(SVR_CONNECTION* conn, int32_t* id, int32_t* raster_id,
                                  VX_RASCONSTRAINT** constraint)
{
    CHANLSYS* ch = conn->channel;
    int32_t rc = CH_read_long(ch, id);
    if (rc == 0 && raster_id != nullptr)
        rc = CH_read_long(ch, raster_id);
    if (rc == 0)
        rc = CH_read_rasconstraint(ch, constraint);
    if (rc != 0) {
        VXS_rasconstraint_free(*constraint);
        *constraint = nullptr;
        return S_argument_failed(conn, rc);
    }
    return 0;
}

}  // namespace

/* ---- workers ------------------------------------------------------------------------------ */

int32_t S_stream_set_raster_constraints(SVR_STREAM* s, VX_RASCONSTRAINT* constraint)
{
    if (constraint == nullptr || s->db_stream == nullptr)
        return VX_INVALID_POINTER;
    return DB_stream_set_raster_constraint(s->db_stream, constraint, 0, 0);
}

void S_stream_end_tile_query(SVR_STREAM* s)
{
    drop_held_tile(s);
    if (s->raster_buffer != nullptr) {
        RB_reset(s->raster_buffer);
        RB_set_last(s->raster_buffer);
    }
}

int32_t query_raster_tile(SVR_STREAM* s, VX_RASCONSTRAINT* c, int32_t* tiles_across,
                          int32_t* tiles_down, int32_t* band_count,
                          std::vector<VX_RASBANDINFO>* bands, int32_t* handed_over)
{
    if (c == nullptr || tiles_across == nullptr || tiles_down == nullptr ||
        band_count == nullptr || bands == nullptr || handed_over == nullptr ||
        s->db_stream == nullptr)
        return VX_INVALID_POINTER;
    *tiles_across = *tiles_down = *band_count = *handed_over = 0;
    /* a held tile lies in the database stream's batch, which the new set-up lets go of */
    drop_held_tile(s);
    int32_t rastercolumn_id = 0;
    DB_stream_get_rastercolumn_id(s->db_stream, &rastercolumn_id);
    int32_t rc = raster_bands(s, rastercolumn_id, bands);
    if (rc != 0)
        return rc;
    if (bands->empty())
        return VX_RASTER_BAND_NOT_FOUND;
    const VX_RASBANDINFO* ref = nullptr;
    if ((rc = check_bands(c, *bands, &ref)) != 0)
        return rc;
    if (ref->block_width < 1 || ref->block_height < 1)
        return VX_INVALID_PARAM_VALUE;
    GridPlace place;
    if ((rc = place_in_grid(*ref, &place)) != 0)
        return rc;
    const int64_t width = size_at_level(ref->band_width, c->level_of_detail);
    const int64_t height = size_at_level(ref->band_height, c->level_of_detail);
    *tiles_across =
        static_cast<int32_t>((width + place.pixel_col + ref->block_width - 1) / ref->block_width);
    *tiles_down = static_cast<int32_t>((height + place.pixel_row + ref->block_height - 1) /
                                       ref->block_height);
    const auto tile_col = static_cast<int32_t>(place.tile_col);
    const auto tile_row = static_cast<int32_t>(place.tile_row);
    if (c->level_of_detail == 0 && (tile_col != 0 || tile_row != 0)) {
        c->min_column += tile_col;
        c->max_column += tile_col;
        c->min_row += tile_row;
        c->max_row += tile_row;
    }
    *band_count = c->num_bands > 0 ? c->num_bands : static_cast<int32_t>(bands->size());
    rc = DB_stream_set_raster_constraint(s->db_stream, c, tile_col, tile_row);
    *handed_over = 1;
    if (rc == 0)
        rc = DB_stream_init_raster_query(s->db_stream);
    if (rc == 0) {
        RB_reset(s->raster_buffer);
        drop_held_tile(s);
    }
    return rc;
}

int32_t S_raster_buffer_load(SVR_STREAM* s)
{
    RASTER_BUFFER* b = s->raster_buffer;
    RB_reset(b);
    int32_t rc = 0;
    while (rc == 0) {
        if (s->raster_tile.pixels == nullptr) {
            rc = DB_stream_fetch_tile(s->db_stream, s->raster_id, &s->raster_tile);
            if (rc != 0) {
                RB_set_last(b);
                break;
            }
            if (s->raster_tile.pixels == nullptr && s->raster_tile.data_length == 0)
                continue; // nothing stored for this tile: nothing to send
        }
        rc = RB_put_tile(b, &s->raster_tile, 0);
        if (rc == 0)
            drop_held_tile(s);
    }
    if (rc == VXS_BUFFER_FULL && RB_is_empty(b) != 1)
        return 0; // the held tile opens the next buffer
    if (rc == VXS_BUFFER_FULL) {
        rc = VX_RASTER_BUFFER_TOO_SMALL; // it would never fit: end the tiles here
        RB_set_last(b);
    }
    drop_held_tile(s);
    if (rc != 0 && rc != VX_STREAM_FINISHED)
        RB_set_error(b, rc);
    return rc;
}

int32_t S_stream_next_raster_buffer(CHANLSYS* channel, SVR_STREAM* s)
{
    RASTER_BUFFER* b = s->raster_buffer;
    if (b == nullptr || s->db_stream == nullptr)
        return send_status_buffer(channel, VX_RASTER_BUFFER_TOO_SMALL);
    if (RB_is_empty(b) == 1 && RB_is_last(b) != 1) {
        const int32_t rc = S_raster_buffer_load(s);
        if (rc != 0 && rc != VX_STREAM_FINISHED) {
            RB_send_buffer(b, channel);
            RB_reset(b);
            return rc;
        }
    }
    const bool last = RB_is_last(b) == 1;
    if (RB_send_buffer(b, channel) != 0) {
        RB_reset(b);
        return VX_NETWORK_IO_ERROR;
    }
    if (last) {
        RB_reset(b);
        RB_set_last(b); // further requests get the end again, not a new iteration
        return 0;
    }
    const int32_t rc = S_raster_buffer_load(s); // read-ahead: its failure travels next time
    return rc == VX_STREAM_FINISHED ? 0 : rc;
}

/* ---- entry points ------------------------------------------------------------------------- */

int32_t SV_stream_set_raster_constraints(SVR_CONNECTION* conn)
{
    int32_t id = 0;
    VX_RASCONSTRAINT* c = nullptr;
    int32_t rc = read_constraint_arguments(conn, &id, nullptr, &c);
    if (rc != 0)
        return rc;
    SVR_STREAM* s = nullptr;
    if ((rc = S_stream_find(id, conn, &s)) != 0) {
        VXS_rasconstraint_free(c);
        return svr_reply(conn, rc);
    }
    S_stream_clear_error(s);
    S_connection_clear_error(conn);
    rc = S_stream_set_raster_constraints(s, c);
    if (rc != 0)
        VXS_rasconstraint_free(c);
    return svr_reply(conn, rc);
}

int32_t SV_stream_query_raster_tile(SVR_CONNECTION* conn)
{
    int32_t id = 0, raster_id = 0;
    VX_RASCONSTRAINT* c = nullptr;
    int32_t rc = read_constraint_arguments(conn, &id, &raster_id, &c);
    if (rc != 0)
        return rc;
    SVR_STREAM* s = nullptr;
    if ((rc = S_stream_find(id, conn, &s)) != 0) {
        VXS_rasconstraint_free(c);
        return svr_reply(conn, rc);
    }
    s->raster_id = raster_id;
    S_stream_clear_error(s);
    S_connection_clear_error(conn);
    int32_t across = 0, down = 0, count = 0, handed_over = 0;
    std::vector<VX_RASBANDINFO> bands;
    rc = query_raster_tile(s, c, &across, &down, &count, &bands, &handed_over);
    if (rc != 0) {
        if (!handed_over)
            VXS_rasconstraint_free(c);
        return svr_reply(conn, rc);
    }
    /* the database stream owns c now and keeps it until it is replaced: it is still here */
    if (S_write_return_code(conn, 0) != 0 ||
        write_query_reply(conn->channel, c, count, across, down, bands) != 0)
        return VX_NETWORK_IO_ERROR;
    /* the first buffer is read while the reply travels and the client asks for it; a
     * failure goes out with that buffer, as a read-ahead's does */
    S_raster_buffer_load(s);
    return 0;
}

int32_t SV_stream_next_raster_buffer(SVR_CONNECTION* conn)
{
    int32_t id = 0;
    const int32_t rc = CH_read_long(conn->channel, &id);
    if (rc != 0)
        return S_argument_failed(conn, rc);
    SVR_STREAM* s = nullptr;
    const int32_t found = S_stream_find(id, conn, &s);
    if (found != 0)
        return send_status_buffer(conn->channel, found);
    return S_stream_next_raster_buffer(conn->channel, s);
}
