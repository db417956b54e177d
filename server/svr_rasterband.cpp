/*
 * server/svr_rasterband.cpp
 *    Raster band workers: definitions, deletion, reads, the stored statistics and colour map.
 *
 * INTERFACE ROUTINES
 *    rasterband_alter, S_rasterband_create, S_rasterband_delete, S_rasterband_get_info_by_id,
 *    S_rasterband_get_info_list, S_rasterband_list_free, S_rasterband_get_stats,
 *    S_rasterband_get_colormap, S_rasterband_max_id, S_rasterband_id_next,
 *    S_rasterband_id_return
 *
 * NOTES
 *    The statistics themselves are computed in svr_rasterband_stats.cpp.
 *
 *    Band ids come from the raster column's band-id generator in the shared server state; a
 *    generator that cannot give one is -236.
 *
 *    A band read alone or in a list carries no statistics, colour map or mask objects: those
 *    are read separately (S_rasterband_get_stats, S_rasterband_get_colormap). A band without
 *    a stored statistics object answers -284 and one without a stored colour map -309, so
 *    that an empty reply is never taken for a serialized object.
 */
#include "server/svr_rasterband.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "common/raster_bitmap.h"
#include "common/rasterband_cmap.h"
#include "common/rasterband_stats.h"
#include "common/zylmisc.h"
#include "db/interface/dbquery_raster.h"
#include "db/interface/dbraster_io.h"
#include "db/interface/dbrasterband_io.h"
#include "db/interface/dbtrans_io.h"
#include "db/interface/shared.h"
#include "server/svr_raster_int.h"
#include "vx_codes.h"

/* ---- band ids ---- */

int32_t S_rasterband_max_id(void* data, const VX_RASCOLINFO* column)
{
    // One int32_t carries both outcomes back to the id generator: a negative value is the database
    // code, any other value is the largest id. A caller must therefore test the sign before using
    // the result as an id.
    int32_t max = 0;
    const int32_t rc =
        DB_rasterband_get_max_id(static_cast<DB_CONTEXT*>(data), column->rastercolumn_id, &max);
    return rc != 0 ? rc : max;
}

int32_t S_rasterband_id_next(SVR_CONNECTION* conn, const VX_RASCOLINFO* column, int32_t* id)
{
    *id = 0;
    // conn->ctx travels through the shared state as the callback's untyped data and is cast back
    // to DB_CONTEXT* in S_rasterband_max_id, so the two must change together. The id is zeroed
    // first, which lets S_rasterband_create reject an id that was never written with its id < 1
    // test.
    return SM_rasterband_get_id(conn->shared, column, S_rasterband_max_id, conn->ctx, id);
}

int32_t S_rasterband_id_return(SVR_CONNECTION* conn, const VX_RASCOLINFO* column, int32_t id)
{
    return SM_rasterband_return_id(conn->shared, column, id);
}

/* ---- definitions ---- */

namespace {

// True when both records cut the band into the same tile grid. Statistics are computed from tiles
// already stored, so a record with another grid would not describe those tiles: a stored band with
// 128 x 128 blocks and a changed record with 256 x 256 blocks compare as different, and
// refresh_stats refuses.
bool same_layout(const VX_RASBANDINFO& a, const VX_RASBANDINFO& b)
{
    return a.band_width == b.band_width && a.band_height == b.band_height &&
           a.block_width == b.block_width && a.block_height == b.block_height &&
           a.block_origin_x == b.block_origin_x && a.block_origin_y == b.block_origin_y;
}

// The flag alone is not enough. With the flag set but a null pointer or length 0 the answer is
// false, and the callers then go on without touching any stored colour map.
bool has_colormap_bytes(const VX_RASBANDINFO& band, const uint8_t* colormap, int32_t length)
{
    return (band.band_flags & kSvrBandHasColormap) != 0 && colormap != nullptr && length > 0;
}

int32_t store_colormap(SVR_CONNECTION* conn, const VX_RASBANDINFO& band, const uint8_t* colormap,
                       int32_t length)
{
    // The object is keyed by the ids in the band record, so rasterband_id must already hold its
    // final value when this is called.
    const int32_t rc =
        DB_rasterband_set_serialized_object(conn->ctx, band.rastercolumn_id, band.rasterband_id,
                                            kSvrBandObjectColormap, colormap, length, 0);
    return svr_copy_db_error(conn, rc);
}

// Statistics of the band recomputed from its tiles and stored, when it asks for them.
int32_t refresh_stats(SVR_CONNECTION* conn, VX_RASBANDINFO* band, const VX_RASBANDINFO& stored)
{
    // Both conditions are needed: the statistics object supplies the binning settings and receives
    // the results, and the flag asks for the update. Without either one the alter goes on and
    // stored statistics stay as they are.
    if (band->statistics == nullptr || (band->band_flags & kSvrBandHasStats) == 0)
        return 0;
    // Checked before the computation, so a refused change leaves the caller's statistics object
    // unfilled.
    if (!same_layout(*band, stored)) {
        VXS_print_debug(stderr, "rasterband_alter: can't update statistics.\n");
        return svr_set_error(conn, VX_OPERATION_NOT_ALLOWED);
    }
    // This fills band->statistics in the caller's record, and DB_rasterband_set_stats then stores
    // that same record. A later rollback undoes only the database side: the computed bins stay in
    // memory, and a second alter with the same object meets the rule that it must hold no bin
    // values yet (-1).
    int32_t rc = S_rasterband_compute_stats(conn, band);
    if (rc != 0)
        return rc;
    rc = DB_rasterband_set_stats(conn->ctx, band, 0);
    return svr_copy_db_error(conn, rc);
}

} // namespace

int32_t rasterband_alter(SVR_CONNECTION* conn, VX_RASBANDINFO* band, const uint8_t* colormap,
                         int32_t colormap_length)
{
    if (conn->read_only)
        return conn->read_only_code;
    // Every early return below relies on this holder's destructor to roll back what was started.
    SvrUpdateTransaction txn(conn);
    int32_t rc = txn.start();
    if (rc != 0)
        return rc;
    SvrRasterColumn holder;
    const VX_RASCOLINFO* column = nullptr;
    VX_RASBANDINFO stored{};
    // The steps run left to right and the first non-zero code ends the chain. The column record is
    // not used afterwards; reading it is what turns away a missing or invisible raster column. The
    // stored band must be read before refresh_stats, which compares against it.
    if ((rc = svr_raster_read_column(conn, band->rastercolumn_id, nullptr, &holder, &column)) !=
            0 ||
        (rc = svr_raster_band_read(conn, band->rastercolumn_id, band->rasterband_id, &stored)) !=
            0 ||
        (rc = refresh_stats(conn, band, stored)) != 0)
        return rc;
    if (has_colormap_bytes(*band, colormap, colormap_length) &&
        (rc = store_colormap(conn, *band, colormap, colormap_length)) != 0)
        return rc;
    // Statistics, colour map and definition share one transaction, so a failure here also takes
    // back the objects written just before.
    if ((rc = DB_rasterband_def_update(conn->ctx, band)) != 0)
        return svr_copy_db_error(conn, rc);
    return txn.commit();
}

int32_t S_rasterband_create(SVR_CONNECTION* conn, VX_RASBANDINFO* band, const VX_RASCOLINFO* given,
                            const uint8_t* colormap, int32_t colormap_length)
{
    if (conn->read_only)
        return conn->read_only_code;
    SvrUpdateTransaction txn(conn);
    int32_t rc = txn.start();
    if (rc != 0)
        return rc;
    SvrRasterColumn holder;
    const VX_RASCOLINFO* column = nullptr;
    if ((rc = svr_raster_read_column(conn, band->rastercolumn_id, given, &holder, &column)) != 0)
        return rc;
    int32_t id = 0;
    // Whatever code the shared state gives, the caller sees -236. No id is given back on this
    // path, because none was taken.
    if (S_rasterband_id_next(conn, column, &id) != 0 || id < 1)
        return svr_set_error(conn, VX_MAX_RASTER_BANDS_EXCEEDED);
    // Must precede store_colormap, which files the object under this id. After a failure the
    // record still shows the id although it has been given back, so callers should go by the
    // return code.
    band->rasterband_id = id;
    if (has_colormap_bytes(*band, colormap, colormap_length))
        rc = store_colormap(conn, *band, colormap, colormap_length);
    // rc is still 0 when there was no colour map to store; a failed store skips both the insert
    // and the commit and falls through to the id's return.
    if (rc == 0 && (rc = DB_rasterband_def_insert(conn->ctx, band)) != 0)
        svr_copy_db_error(conn, rc);
    if (rc == 0)
        rc = txn.commit();
    // Also reached after a failed commit. column may point into holder, so the id has to be
    // returned while holder is still alive.
    if (rc != 0)
        S_rasterband_id_return(conn, column, id);
    return rc;
}

int32_t S_rasterband_delete(SVR_CONNECTION* conn, int32_t rastercolumn_id, int32_t rasterband_id)
{
    int32_t rc = svr_outside_transaction(conn);
    if (rc != 0)
        return rc;
    SvrUpdateTransaction txn(conn);
    if ((rc = txn.start()) != 0)
        return rc;
    SvrRasterColumn holder;
    const VX_RASCOLINFO* column = nullptr;
    VX_RASBANDINFO band{};
    // The ownership check comes last because it needs the column record. A missing band is
    // therefore reported as -233 even to a user who could not have deleted it.
    if ((rc = svr_raster_read_column(conn, rastercolumn_id, nullptr, &holder, &column)) != 0 ||
        (rc = svr_raster_band_read(conn, rastercolumn_id, rasterband_id, &band)) != 0 ||
        (rc = svr_raster_may_change(conn, column)) != 0)
        return rc;
    if ((rc = DB_rasterband_def_delete(conn->ctx, &band)) != 0)
        return svr_copy_db_error(conn, rc);
    // Without this the destructor would roll the delete back on return.
    txn.keep_open();
    return 0;
}

/* ---- reads ---- */

namespace {

// The default transaction and the raster column of a read.
int32_t begin_read(SVR_CONNECTION* conn, int32_t rastercolumn_id)
{
    const int32_t rc = DB_trans_def_start(conn->ctx);
    if (rc != 0)
        return svr_copy_db_error(conn, rc);
    // The record is dropped on return; only the result code matters to the callers.
    SvrRasterColumn holder;
    const VX_RASCOLINFO* column = nullptr;
    return svr_raster_read_column(conn, rastercolumn_id, nullptr, &holder, &column);
}

// The bands of the scan, read to its end (which closes it); bands the user may not see are
// passed over. Throws std::bad_alloc.
int32_t scan_bands(SVR_CONNECTION* conn, int32_t rastercolumn_id, int32_t raster_id,
                   std::vector<VX_RASBANDINFO>* found)
{
    VX_RASBANDINFO next{};
    int32_t rc = DB_rasterband_first(conn->ctx, rastercolumn_id, raster_id, &next);
    // A forbidden band does not stop the scan. For bands 1, 2 and 3 with 2 forbidden, rc runs
    // through 0, VX_NO_PERMISSIONS, 0 and VX_STREAM_FINISHED; found then holds 1 and 3, and the
    // result is 0.
    for (; rc == 0 || rc == VX_NO_PERMISSIONS;
         rc = DB_rasterband_next(conn->ctx, rastercolumn_id, &next))
        if (rc == 0)
            found->push_back(next);
    return rc == VX_STREAM_FINISHED ? 0 : svr_copy_db_error(conn, rc);
}

// Shared reader of the two serialized objects: type selects the object, and missing is the code
// returned when there is none.
int32_t get_object(SVR_CONNECTION* conn, int32_t rastercolumn_id, int32_t rasterband_id,
                   int32_t type, int32_t missing, uint8_t** bytes, int32_t* length)
{
    *bytes = nullptr;
    *length = 0;
    int32_t rc = begin_read(conn, rastercolumn_id);
    if (rc != 0)
        return rc;
    unsigned char* object = nullptr;
    int32_t size = 0;
    rc = DB_rasterband_get_serialized_object(conn->ctx, rastercolumn_id, rasterband_id, type,
                                             &object, &size);
    if (rc != 0)
        return svr_copy_db_error(conn, rc);
    // A successful read may still bring nothing, which becomes the caller's missing code.
    // std::free accepts null, so one call covers both a null object and an allocated but empty
    // one.
    if (object == nullptr || size <= 0) {
        std::free(object);
        return svr_set_error(conn, missing);
    }
    *bytes = object;
    *length = size;
    return 0;
}

} // namespace

int32_t S_rasterband_get_info_by_id(SVR_CONNECTION* conn, int32_t rastercolumn_id,
                                    int32_t rasterband_id, VX_RASBANDINFO* out)
{
    const int32_t rc = begin_read(conn, rastercolumn_id);
    return rc != 0 ? rc : svr_raster_band_read(conn, rastercolumn_id, rasterband_id, out);
}

int32_t S_rasterband_get_info_list(SVR_CONNECTION* conn, int32_t rastercolumn_id, int32_t raster_id,
                                   VX_RASBANDINFO** list, int32_t* count)
{
    *list = nullptr;
    *count = 0;
    int32_t rc = begin_read(conn, rastercolumn_id);
    if (rc != 0)
        return rc;
    std::vector<VX_RASBANDINFO> found;
    try {
        rc = scan_bands(conn, rastercolumn_id, raster_id, &found);
    } catch (const std::bad_alloc&) {
        rc = svr_set_error(conn, VX_OUT_OF_SVMEM);
    }
    // An empty result leaves with rc 0 and a null list, which also keeps a zero-size request away
    // from calloc, where null could be mistaken for lack of memory.
    if (rc != 0 || found.empty())
        return rc;
    // The records move out of the vector into C memory because S_rasterband_list_free releases the
    // array with std::free.
    auto* bands = static_cast<VX_RASBANDINFO*>(std::calloc(found.size(), sizeof(VX_RASBANDINFO)));
    if (bands == nullptr)
        return svr_set_error(conn, VX_OUT_OF_SVMEM);
    std::memcpy(bands, found.data(), found.size() * sizeof(VX_RASBANDINFO));
    *list = bands;
    *count = static_cast<int32_t>(found.size());
    return 0;
}

int32_t S_rasterband_get_stream_bands(SVR_CONNECTION* conn, DB_STREAM* stream,
                                      int32_t rastercolumn_id, int32_t raster_id,
                                      VX_RASBANDINFO** list, int32_t* count)
{
    *list = nullptr;
    *count = 0;
    const int32_t rc = begin_read(conn, rastercolumn_id);
    return rc != 0 ? rc : svr_copy_db_error(conn, DB_stream_get_raster_bands(stream, raster_id, list, count));
}

void S_rasterband_list_free(VX_RASBANDINFO* list, int32_t count)
{
    if (list == nullptr)
        return;
    // The objects hang on pointers inside the array, so they are released before the array itself.
    for (int32_t i = 0; i < count; ++i) {
        VXS_rasterband_stats_free(static_cast<VXS_rasterband_stats*>(list[i].statistics));
        VXS_rasterband_colormap_free(static_cast<VXS_rasterband_colormap*>(list[i].colormap));
        VXS_raster_bitmap_destroy(static_cast<VXS_raster_bitmap*>(list[i].mask), 1);
    }
    std::free(list);
}

int32_t S_rasterband_get_stats(SVR_CONNECTION* conn, int32_t rastercolumn_id, int32_t rasterband_id,
                               uint8_t** bytes, int32_t* length)
{
    return get_object(conn, rastercolumn_id, rasterband_id, kSvrBandObjectStats,
                      VX_NO_RASTER_BAND_STATS, bytes, length);
}

int32_t S_rasterband_get_colormap(SVR_CONNECTION* conn, int32_t rastercolumn_id,
                                  int32_t rasterband_id, uint8_t** bytes, int32_t* length)
{
    return get_object(conn, rastercolumn_id, rasterband_id, kSvrBandObjectColormap, VX_NO_COLORMAP,
                      bytes, length);
}
