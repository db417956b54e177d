/*
 * tests/db/sqlserver/dblayer_pg_fixture.h
 *    A layer made as the layer-creation worker makes it, for pg tests that write and read
 *    features: a record of the test role's table with one or two grid sizes, and the worker's
 *    calls in its order (verify table and record, insert the definition, create the tables,
 *    spatially enable the column, commit); the layers table of the older form that upgrades
 *    start from.
 */
#ifndef TESTS_DB_SQLSERVER_DBLAYER_PG_FIXTURE_H
#define TESTS_DB_SQLSERVER_DBLAYER_PG_FIXTURE_H

#include <cstdio>
#include <cstdlib>
#include <string>

#include "db/sqlserver/dbget_layer.h"
#include "db/sqlserver/dblayer_cache.h"
#include "db/sqlserver/dblayer_io.h"
#include "db/sqlserver/dbtrans_io.h"

namespace dbtest {

/* Layer id of table (owner ZYLTEST, column SHAPE) with grid sizes, xy units and entity flags,
 * its tables made with the keyword DEFAULTS; keyword is the one its layer row keeps (none by
 * default); rowid_column the row-id column its registration names (none by default). 0 or the
 * first failure of the worker's calls. */
inline int create_worker_layer(DB_CONTEXT* ctx, int32_t id, const char* table, double gsize1,
                               double gsize2, double xyunits, uint32_t eflags = 0,
                               const char* keyword = "", const char* rowid_column = "")
{
    LAYER layer{};
    layer.layer_id = id;
    layer.eflags = eflags;
    std::snprintf(layer.layer_config, sizeof layer.layer_config, "%s", keyword);
    std::snprintf(layer.table_name, sizeof layer.table_name, "%s", table);
    std::snprintf(layer.owner, sizeof layer.owner, "ZYLTEST");
    std::snprintf(layer.spatial_column, sizeof layer.spatial_column, "SHAPE");
    layer.gsize1 = gsize1;
    layer.gsize2 = gsize2;
    layer.envelope = VX_ENVELOPE{0, 0, 1000, 1000};
    layer.minimum_id = 1;
    /* as db_layer_new_coordref makes it, through the exported calls only, so that tests
       linking the shared database library use the fixture too */
    int rc = QmCoordRefCreate(&layer.coordref);
    if (rc != 0)
        return rc;
    std::free(layer.coordref->description);
    layer.coordref->description = static_cast<char*>(std::calloc(1, DB_COORDREF_TEXT_SIZE));
    layer.coordref->xyunits = xyunits;
    layer.coordref->zunits = 1.0;
    layer.coordref->munits = 1.0;
    REGISTRATION reg{};
    std::snprintf(reg.rowid_column, sizeof reg.rowid_column, "%s", rowid_column);
    rc = DB_trans_updt_start(ctx);
    if (rc == 0)
        rc = DB_layer_verify_table(ctx, &layer);
    if (rc == 0)
        rc = DB_layer_verify(ctx, &layer);
    if (rc == 0)
        rc = DB_sp_layers_def_insert(ctx, &layer);
    if (rc == 0)
        rc = DB_layer_create_tables(ctx, id, layer.table_name, 0, 0, 0, "DEFAULTS");
    if (rc == 0)
        rc = DB_layer_alter_user_table(ctx, &layer, &reg);
    if (rc == 0)
        rc = DB_trans_updt_commit(ctx);
    QmCoordRefFree(layer.coordref);
    return rc;
}

/* The CREATE TABLE of a layers table of the older form (release 3's 26 columns). */
inline std::string old_layers_table_sql(const std::string& table)
{
    return "CREATE TABLE " + table +
           " (layer_id integer, description varchar(65), gsize double precision, gsize2 double "
           "precision, gsize3 double precision, minx double precision, miny double precision, "
           "maxx double precision, maxy double precision, eflags integer, table_name "
           "varchar(32), owner varchar(32), spatial_column varchar(32), cdate integer, "
           "layer_config varchar(32), optimal_array_size integer, stats_date integer, "
           "minimum_id integer, falsex double precision, falsey double precision, xyunits "
           "double precision, falsez double precision, zunits double precision, falsem double "
           "precision, munits double precision, coord_ref_system varchar(1024))";
}

/* The count of places where the feature table of layer id, read in its physical order, steps
 * back in the order of its level-1 features' first cells (the least cell of each in the grid
 * index) and fid: 0 when those features lie in cell order. */
inline std::string cell_order_breaks_sql(int32_t id)
{
    const std::string n = std::to_string(id);
    return "SELECT count(*) FROM (SELECT gx, gy, fid, lag(gx) OVER w AS px, lag(gy) OVER w AS py, "
           "lag(fid) OVER w AS pf FROM (SELECT f.ctid AS at, f.fid, s.gx, s.gy FROM zyltest.f" +
           n + " f JOIN (SELECT sp_fid, min(gx) AS gx, min(gy) AS gy FROM zyltest.s" + n +
           " WHERE gx < 16777216 GROUP BY sp_fid) s ON s.sp_fid = f.fid) r WINDOW w AS (ORDER BY "
           "at)) o WHERE (gx, gy, fid) < (px, py, pf)";
}

}  // namespace dbtest

#endif /* TESTS_DB_SQLSERVER_DBLAYER_PG_FIXTURE_H */
