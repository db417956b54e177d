/*
 * server/svr_raster_int.h
 *    What the raster and band workers share: the raster column read with its own coordinate
 *    reference, the owner-or-administrator
 *    and application checks of a data change, and the update transaction of a change.
 *
 * INTERFACE ROUTINES
 *    SvrRasterColumn           - a raster column record that frees its coordinate reference
 *    svr_raster_read_column    - the raster column by id (or the caller's record)
 *    svr_raster_may_change     - owner or administrator (-25), then the application check
 *    svr_raster_band_read      - one band by id; a missing band is -233
 *    SvrUpdateTransaction      - the transaction of a change: started, committed or rolled
 *                                back
 *
 * NOTES
 *    These helpers live in svr_raster.cpp.
 */
#ifndef SERVER_SVR_RASTER_INT_H
#define SERVER_SVR_RASTER_INT_H

#include <cstdint>

#include "server/svr_funcs_layer_int.h"
#include "server/svr_main.h"
#include "zyl_records.h"

/* Auxiliary object types of a band. */
constexpr int32_t kSvrBandObjectStats = 2;
constexpr int32_t kSvrBandObjectColormap = 3;
/* band_flags bits. */
constexpr int32_t kSvrBandHasColormap = 0x2000;
constexpr int32_t kSvrBandHasStats = 0x8000;

/* A raster column record owning its coordinate reference. */
struct SvrRasterColumn {
    VX_RASCOLINFO rec{};
    SvrRasterColumn() = default;
    SvrRasterColumn(const SvrRasterColumn&) = delete;
    SvrRasterColumn& operator=(const SvrRasterColumn&) = delete;
    ~SvrRasterColumn();
};

/* *column: given when not null, else the raster column id read into holder (its failure, with
 * the extended error copied: -226 none, -25 the user may not see it). */
int32_t svr_raster_read_column(SVR_CONNECTION* conn, int32_t rastercolumn_id,
                               const VX_RASCOLINFO* given, SvrRasterColumn* holder,
                               const VX_RASCOLINFO** column);

/* A change of the raster column's rasters or bands: the column's owner (without case) or the
 * instance's administrator, else -25; then the application check of data changes (-289, or
 * the registration look-up's code). */
int32_t svr_raster_may_change(SVR_CONNECTION* conn, const VX_RASCOLINFO* column);

/* The band into *out (no objects); -233 when the raster column has no such band; database
 * codes with the extended error copied. */
int32_t svr_raster_band_read(SVR_CONNECTION* conn, int32_t rastercolumn_id, int32_t rasterband_id,
                             VX_RASBANDINFO* out);

/* The update transaction of one change: start() begins it, commit() ends it (a failed commit
 * rolls back), and a transaction neither committed nor dismissed is rolled back when the
 * holder ends. The database layer leaves all three alone inside a user transaction. */
class SvrUpdateTransaction {
  public:
    explicit SvrUpdateTransaction(SVR_CONNECTION* conn) : conn_(conn) {}
    SvrUpdateTransaction(const SvrUpdateTransaction&) = delete;
    SvrUpdateTransaction& operator=(const SvrUpdateTransaction&) = delete;
    ~SvrUpdateTransaction();
    /* update: DB_trans_updt_start; else the default transaction (DB_trans_def_start). */
    int32_t start(bool update = true);
    int32_t commit();
    /* Leaves the work open for the connection's next transaction start or commit. */
    void keep_open() { open_ = false; }

  private:
    SVR_CONNECTION* conn_;
    bool open_ = false;
};

#endif /* SERVER_SVR_RASTER_INT_H */
