/*
 * server/svr_raster.cpp
 *    Raster workers and what they share with the band workers.
 *
 * INTERFACE ROUTINES
 *    S_raster_create, S_raster_delete, S_raster_get_info_by_id, S_raster_add_band,
 *    S_raster_drop_band, S_raster_max_id, S_raster_id_next, S_raster_id_return
 *    SvrRasterColumn, svr_raster_read_column, svr_raster_may_change,
 *    svr_raster_band_read, SvrUpdateTransaction (svr_raster_int.h)
 *
 * NOTES
 *    Raster ids come from the raster column's generator in the shared server state, which
 *    serialises them between the servers of the instance; a generator that cannot give one
 *    (none left, or none may be created by this user) is -237.
 *
 *    Attaching and detaching a band rewrite its whole row; a detached band holds the negated id
 *    of the raster it left, so the row and its tiles stay until the band is deleted or attached
 *    again.
 */
#include "server/svr_raster.h"

#include <strings.h>

#include "db/interface/dbinstance_io.h"
#include "db/interface/dbmisc_io.h"
#include "db/interface/dbraster_io.h"
#include "db/interface/dbrasterband_io.h"
#include "db/interface/dbtrans_io.h"
#include "db/interface/shared.h"
#include "geom/qmgeom.h"
#include "server/svr_raster_int.h"
#include "server/svr_rastercolumn.h"
#include "vx_codes.h"

/* ---- what the raster and band workers share ---- */

SvrRasterColumn::~SvrRasterColumn()
{
    QmCoordRefFree(rec.coordref);
}

int32_t svr_raster_read_column(SVR_CONNECTION* conn, int32_t rastercolumn_id,
                               const VX_RASCOLINFO* given, SvrRasterColumn* holder,
                               const VX_RASCOLINFO** column)
{
    *column = given;
    if (given != nullptr)
        return 0;
    const int32_t rc =
        DB_rastercolumn_get_info_by_id(conn->ctx, nullptr, rastercolumn_id, &holder->rec);
    if (rc != 0)
        return svr_copy_db_error(conn, rc);
    *column = &holder->rec;
    return 0;
}

int32_t svr_raster_may_change(SVR_CONNECTION* conn, const VX_RASCOLINFO* column)
{
    if (strcasecmp(column->owner, conn->user_name) != 0 &&
        DB_instance_user_is_zyl_admin(conn->ctx, conn->user_name) != 1)
        return svr_set_error(conn, VX_NO_PERMISSIONS);
    const int32_t rc = S_rastercolumn_check_application(conn, column, SVR_PROTECT_DATA);
    return rc != 0 ? svr_set_error(conn, rc) : 0;
}

int32_t svr_raster_band_read(SVR_CONNECTION* conn, int32_t rastercolumn_id, int32_t rasterband_id,
                             VX_RASBANDINFO* out)
{
    int32_t rc =
        DB_rasterband_get_info_by_id(conn->ctx, nullptr, rastercolumn_id, rasterband_id, out);
    /* The reader's end-of-rows code says no such band; callers get the band's own code. */
    if (rc == VX_STREAM_FINISHED)
        return svr_set_error(conn, VX_RASTER_BAND_NOT_FOUND);
    return svr_copy_db_error(conn, rc);
}

SvrUpdateTransaction::~SvrUpdateTransaction()
{
    if (open_)
        DB_trans_updt_rollback(conn_->ctx);
}

int32_t SvrUpdateTransaction::start(bool update)
{
    const int32_t rc = update ? DB_trans_updt_start(conn_->ctx) : DB_trans_def_start(conn_->ctx);
    if (rc != 0)
        return svr_copy_db_error(conn_, rc);
    open_ = true;
    return 0;
}

int32_t SvrUpdateTransaction::commit()
{
    const int32_t rc = DB_trans_updt_commit(conn_->ctx);
    if (rc != 0)
        return svr_copy_db_error(conn_, rc); /* the holder rolls back */
    open_ = false;
    return 0;
}

/* ---- raster ids ---- */

int32_t S_raster_max_id(void* data, const VX_RASCOLINFO* column)
{
    int32_t max = 0;
    const int32_t rc =
        DB_raster_get_max_id(static_cast<DB_CONTEXT*>(data), column->rastercolumn_id, &max);
    return rc != 0 ? rc : max;
}

int32_t S_raster_id_next(SVR_CONNECTION* conn, const VX_RASCOLINFO* column, int32_t* id)
{
    *id = 0;
    return SM_raster_get_id(conn->shared, column, S_raster_max_id, conn->ctx, id);
}

int32_t S_raster_id_return(SVR_CONNECTION* conn, const VX_RASCOLINFO* column, int32_t id)
{
    return SM_raster_return_id(conn->shared, column, id);
}

/* ---- workers ---- */

namespace {

// The raster column (the caller's, else read into holder), the band and the raster of an
// attach or detach.
int32_t read_band_and_raster(SVR_CONNECTION* conn, int32_t rastercolumn_id, int32_t rasterband_id,
                             int32_t raster_id, SvrRasterColumn* holder,
                             const VX_RASCOLINFO** column, VX_RASBANDINFO* band)
{
    int32_t rc = svr_raster_read_column(conn, rastercolumn_id, *column, holder, column);
    if (rc == 0)
        rc = svr_raster_band_read(conn, rastercolumn_id, rasterband_id, band);
    if (rc != 0)
        return rc;
    VX_RASTERINFO raster{};
    rc = DB_raster_get_info_by_id(conn->ctx, nullptr, rastercolumn_id, raster_id, &raster);
    return svr_copy_db_error(conn, rc);
}

// Stores the band row with its new raster id and commits.
int32_t store_band(SVR_CONNECTION* conn, SvrUpdateTransaction* txn, const VX_RASBANDINFO& band)
{
    const int32_t rc = DB_rasterband_def_update(conn->ctx, &band);
    if (rc != 0)
        return svr_copy_db_error(conn, rc);
    return txn->commit();
}

} // namespace

int32_t S_raster_create(SVR_CONNECTION* conn, VX_RASTERINFO* raster, const VX_RASCOLINFO* given)
{
    if (conn->read_only)
        return conn->read_only_code;
    SvrUpdateTransaction txn(conn);
    int32_t rc = txn.start();
    if (rc != 0)
        return rc;
    SvrRasterColumn holder;
    const VX_RASCOLINFO* column = nullptr;
    if ((rc = svr_raster_read_column(conn, raster->rastercolumn_id, given, &holder, &column)) != 0)
        return rc;
    int32_t id = 0;
    if (S_raster_id_next(conn, column, &id) != 0 || id < 1)
        return svr_set_error(conn, VX_MAX_RASTERS_EXCEEDED);
    raster->raster_id = id;
    rc = DB_raster_def_insert(conn->ctx, raster);
    if (rc != 0)
        svr_copy_db_error(conn, rc);
    else
        rc = txn.commit();
    if (rc != 0)
        S_raster_id_return(conn, column, id);
    return rc;
}

int32_t S_raster_delete(SVR_CONNECTION* conn, int32_t rastercolumn_id, int32_t raster_id)
{
    int32_t rc = svr_outside_transaction(conn);
    if (rc != 0)
        return rc;
    SvrUpdateTransaction txn(conn);
    if ((rc = txn.start()) != 0)
        return rc;
    SvrRasterColumn holder;
    const VX_RASCOLINFO* column = nullptr;
    if ((rc = svr_raster_read_column(conn, rastercolumn_id, nullptr, &holder, &column)) != 0)
        return rc;
    VX_RASTERINFO raster{};
    rc = DB_raster_get_info_by_id(conn->ctx, nullptr, rastercolumn_id, raster_id, &raster);
    if (rc != 0)
        return svr_copy_db_error(conn, rc);
    if ((rc = svr_raster_may_change(conn, column)) != 0)
        return rc;
    if ((rc = DB_raster_def_delete(conn->ctx, rastercolumn_id, raster_id)) != 0)
        return svr_copy_db_error(conn, rc);
    txn.keep_open();
    return 0;
}

int32_t S_raster_get_info_by_id(SVR_CONNECTION* conn, int32_t rastercolumn_id, int32_t raster_id,
                                VX_RASTERINFO* out)
{
    int32_t rc = DB_trans_def_start(conn->ctx);
    SvrRasterColumn holder;
    const VX_RASCOLINFO* column = nullptr;
    if (rc != 0)
        return svr_copy_db_error(conn, rc);
    if ((rc = svr_raster_read_column(conn, rastercolumn_id, nullptr, &holder, &column)) != 0)
        return rc;
    rc = DB_raster_get_info_by_id(conn->ctx, nullptr, rastercolumn_id, raster_id, out);
    return svr_copy_db_error(conn, rc);
}

int32_t S_raster_add_band(SVR_CONNECTION* conn, int32_t rastercolumn_id, int32_t rasterband_id,
                          int32_t raster_id, const VX_RASCOLINFO* column)
{
    if (conn->read_only)
        return conn->read_only_code;
    SvrUpdateTransaction txn(conn);
    int32_t rc = txn.start(false);
    SvrRasterColumn holder;
    VX_RASBANDINFO band{};
    if (rc == 0)
        rc = read_band_and_raster(conn, rastercolumn_id, rasterband_id, raster_id, &holder, &column,
                                  &band);
    if (rc == 0)
        rc = svr_raster_may_change(conn, column);
    if (rc != 0)
        return rc;
    band.raster_id = raster_id;
    return store_band(conn, &txn, band);
}

int32_t S_raster_drop_band(SVR_CONNECTION* conn, int32_t rastercolumn_id, int32_t rasterband_id,
                           int32_t raster_id)
{
    if (conn->read_only)
        return conn->read_only_code;
    SvrUpdateTransaction txn(conn);
    int32_t rc = txn.start(false);
    SvrRasterColumn holder;
    const VX_RASCOLINFO* column = nullptr;
    VX_RASBANDINFO band{};
    if (rc == 0)
        rc = read_band_and_raster(conn, rastercolumn_id, rasterband_id, raster_id, &holder, &column,
                                  &band);
    if (rc != 0)
        return rc;
    if (band.raster_id != raster_id)
        return svr_set_error(conn, VX_RASTER_OUT_OF_RANGE);
    if ((rc = svr_raster_may_change(conn, column)) != 0)
        return rc;
    band.raster_id = -raster_id;
    return store_band(conn, &txn, band);
}
