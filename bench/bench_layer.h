/*
 * bench/bench_layer.h
 *    A registered layer made for a benchmark through the database library, as the server makes
 *    one: its definition, feature and spatial-index tables, the business table's column and
 *    the registration.
 */
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dblayer_io.h"
#include "db/sqlserver/dbregistry_io.h"
#include "db/sqlserver/dbtrans_io.h"
#include "geom/qmgeom.h"
#include "vx.h"

namespace zylbench {

/* The layer layer_id of owner.table (an existing table with an integer column SHAPE) in the
 * instance of ctx: entity types eflags, one grid of gsize, the envelope, xyunits system units
 * per coordinate unit; registered as registration_id (object flags 4) into *reg. *ref (out)
 * is a copy of the layer's coordinate reference for its shapes: the caller frees it with
 * QmCoordRefFree. */
inline bool create_layer(DB_CONTEXT* ctx, int32_t layer_id, int32_t registration_id,
                         const char* owner, const char* table, uint32_t eflags, double gsize,
                         VX_ENVELOPE envelope, double xyunits, REGISTRATION* reg, COORDREF** ref)
{
    LAYER layer{};
    layer.layer_id = layer_id;
    layer.eflags = eflags;
    std::snprintf(layer.table_name, sizeof layer.table_name, "%s", table);
    std::snprintf(layer.owner, sizeof layer.owner, "%s", owner);
    std::snprintf(layer.spatial_column, sizeof layer.spatial_column, "SHAPE");
    layer.gsize1 = gsize;
    layer.envelope = envelope;
    layer.minimum_id = 1;
    *ref = nullptr;
    bool ok = QmCoordRefCreate(&layer.coordref) == 0 && QmCoordRefCreate(ref) == 0;
    if (ok) {
        std::free(layer.coordref->description);
        layer.coordref->description = static_cast<char*>(std::calloc(1, DB_COORDREF_TEXT_SIZE));
        layer.coordref->xyunits = xyunits;
        ok = QmCoordRefDuplicate(layer.coordref, *ref) == 0;
    }
    REGISTRATION none{};
    ok = ok && DB_trans_updt_start(ctx) == 0 && DB_layer_verify_table(ctx, &layer) == 0 &&
         DB_layer_verify(ctx, &layer) == 0 && DB_sp_layers_def_insert(ctx, &layer) == 0 &&
         DB_layer_create_tables(ctx, layer_id, layer.table_name, 0, 0, 0, "DEFAULTS") == 0 &&
         DB_layer_alter_user_table(ctx, &layer, &none) == 0 && DB_trans_updt_commit(ctx) == 0;
    QmCoordRefFree(layer.coordref);
    *reg = REGISTRATION{};
    std::memcpy(reg->tag, "ReG", 4);
    reg->registration_id = registration_id;
    reg->object_flags = 4;
    reg->registration_date = static_cast<int32_t>(std::time(nullptr));
    reg->minimum_id = 1;
    std::snprintf(reg->owner, sizeof reg->owner, "%s", owner);
    std::snprintf(reg->table_name, sizeof reg->table_name, "%s", table);
    std::snprintf(reg->config_keyword, sizeof reg->config_keyword, "DEFAULTS");
    return ok && DB_database_get_current(ctx, reg->database_name) == 0 &&
           DB_sp_registry_def_insert(ctx, reg) == 0 && DB_trans_def_commit(ctx) == 0;
}

}  // namespace zylbench
