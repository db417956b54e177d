/*
 * db/common/dblayer_io.h
 *    The layer rules both database libraries keep alike: the columns of a layer's feature and
 *    grid index tables, the condition on a feature table's entity column that a delete by
 *    entity types runs, the widening of a layer's stored
 *    extent by what a stream wrote, and the obsolete direct writes of layer rows.
 *
 * INTERFACE ROUTINES
 *    kDbFeatureColumns, kDbSpixColumns - the column lists of F<n> and S<n>
 *    kDbLayerColumns            - the columns a layer's record is read from
 *    db_layer_entity_condition - the entity condition of an entity mask
 *    db_layer_widen_extent     - a layer's extent widened by a stream's edit envelope
 *    DB_layers_def_insert, DB_layers_def_delete, DB_layers_def_update,
 *    DB_layers_def_change_table_name (db/interface/dblayer_io.h) - obsolete: -1 and the
 *                                message "Obsolete function <name>() called!"
 *
 * NOTES
 *    Pure functions of their arguments: neither knows a library's context.
 */
#ifndef DB_COMMON_DBLAYER_IO_H
#define DB_COMMON_DBLAYER_IO_H

#include <cstdint>
#include <string>

#include "zyl_records.h"

/* The columns of a layer's feature table F<n> up to its shape column, which each library adds
 * (with the annotation column and the closing parenthesis), and those of its grid index table
 * S<n>: the layout both libraries' feature and grid rows are written in. */
inline constexpr const char* kDbFeatureColumns =
    " (fid INTEGER NOT NULL, numofpts INTEGER NOT NULL, entity SMALLINT NOT NULL, "
    "eminx DOUBLE PRECISION NOT NULL, eminy DOUBLE PRECISION NOT NULL, "
    "emaxx DOUBLE PRECISION NOT NULL, emaxy DOUBLE PRECISION NOT NULL, "
    "eminz DOUBLE PRECISION NULL, emaxz DOUBLE PRECISION NULL, "
    "min_measure DOUBLE PRECISION NULL, max_measure DOUBLE PRECISION NULL, "
    "area DOUBLE PRECISION NOT NULL, len DOUBLE PRECISION NOT NULL, ";
inline constexpr const char* kDbSpixColumns =
    " (sp_fid INTEGER NOT NULL,gx INTEGER NOT NULL, gy INTEGER NOT NULL,"
    "eminx INTEGER NOT NULL, eminy INTEGER NOT NULL,"
    "emaxx INTEGER NOT NULL, emaxy INTEGER NOT NULL)";

/* The columns of a layer's row (alias ly) joined to its spatial reference's (alias sr) in the
 * order both libraries' layer readers take them. */
inline constexpr const char* kDbLayerColumns =
    "layer_id, ly.description, gsize1, gsize2, gsize3, minx, miny, maxx, maxy, eflags, "
    "layer_mask, database_name, table_name, owner, spatial_column, cdate, layer_config, "
    "optimal_array_size, stats_date, minimum_id, base_layer_id, falsex, falsey, xyunits, "
    "falsez, zunits, falsem, munits, srtext, ly.srid";

/* The condition on a feature table's entity column of an entity mask (1 nil, 2 point, 4 line,
 * 8 simple line, 0x10 area, 0x40000 every multipart shape): "entity > 256" first for the
 * multipart bit, then each type's code and its multipart code, the last type first, joined by
 * " OR "; empty for a mask of none of them. */
std::string db_layer_entity_condition(int32_t mask);

/* Widens the extent *e (a layer's stored one) to take in edit (minx, miny, maxx, maxy of what
 * a stream wrote): an empty extent (a minimum above its maximum) becomes edit. 0; -1 when the
 * extent already holds edit strictly inside, or edit itself is empty (nothing to widen). */
int db_layer_widen_extent(VX_ENVELOPE* e, const double edit[4]);

#endif /* DB_COMMON_DBLAYER_IO_H */
