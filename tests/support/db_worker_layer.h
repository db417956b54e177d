/*
 * tests/support/db_worker_layer.h
 *    A layer made through the database interface as the server's layer creation makes it, for
 *    the e2e tests that write and read features of either database library: the record of a
 *    table of the test role, then verify table and record, insert the definition, create the
 *    tables in the storage kind the record's keyword chooses, spatially enable the column and
 *    commit.
 *
 * NOTES
 *    Only db/interface/ is called, so the tests of the program of either library use it; the
 *    tables are made with the flags and keyword the verification leaves in the record (the
 *    second library takes a layer's storage kind from its keyword's GEOMETRY_STORAGE).
 */
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "db/common/dblayer_cache.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dblayer_io.h"
#include "db/interface/dbtrans_io.h"
#include "geom/qmgeom.h"
#include "zyl_records.h"

namespace zyltest {

/* Layer id of table (owner ZYLTEST, column SHAPE) with grid sizes, xy units and entity flags,
 * its definition keeping keyword (DEFAULTS when none) and its tables made as that keyword
 * lays them out; rowid_column the row-id column its registration names (none by default).
 * 0 or the first failure of the calls. */
inline int create_worker_layer(DB_CONTEXT* ctx, int32_t id, const char* table, double gsize1,
                               double gsize2, double xyunits, uint32_t eflags = 0,
                               const char* keyword = "", const char* rowid_column = "")
{
    LAYER layer{};
    layer.layer_id = id;
    layer.eflags = eflags;
    std::snprintf(layer.layer_config, sizeof layer.layer_config, "%s",
                  keyword[0] != '\0' ? keyword : "DEFAULTS");
    std::snprintf(layer.table_name, sizeof layer.table_name, "%s", table);
    std::snprintf(layer.owner, sizeof layer.owner, "ZYLTEST");
    std::snprintf(layer.spatial_column, sizeof layer.spatial_column, "SHAPE");
    layer.gsize1 = gsize1;
    layer.gsize2 = gsize2;
    layer.envelope = VX_ENVELOPE{0, 0, 1000, 1000};
    layer.minimum_id = 1;
    /* a reference as a library's layer cache makes one, through the exported calls only */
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
        rc = DB_layer_create_tables(ctx, id, layer.table_name, layer.eflags, 0, 0,
                                    layer.layer_config);
    if (rc == 0)
        rc = DB_layer_alter_user_table(ctx, &layer, &reg);
    if (rc == 0)
        rc = DB_trans_updt_commit(ctx);
    QmCoordRefFree(layer.coordref);
    return rc;
}

} // namespace zyltest
