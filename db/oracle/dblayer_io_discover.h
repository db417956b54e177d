/*
 * db/oracle/dblayer_io_discover.h
 *    Existing tables with a geometry-object column adopted as layers: the metadata entries that
 *    are no layer yet, each completed to a layer record from a sample of its column and its
 *    entry, and the write of such a layer with its table's registration.
 *
 * INTERFACE ROUTINES
 *    DB_layer_discover_spatial_tables, DB_layer_register_spatial_table (db/interface/dblayer_io.h)
 *    db_discover_shape_types    - the eflags of a table's column from its first object
 *    db_discover_layer_metadata - a layer's envelope and reference from its metadata entry
 *    db_is_layer_feature_table  - whether F<digits> is a layer's feature table
 *    db_sdo_gtype_eflags        - the eflags a gtype stands for
 *
 * NOTES
 *    A metadata entry is visible through all_sdo_geom_metadata: the user's own and those of
 *    tables the user may read. Skipped (and counted among the rows examined): entries of
 *    layers already defined, of adds tables (marked, named A...), names that are no
 *    identifiers, tables named F<digits> that have the feature table's columns, and tables or
 *    columns that are gone, are no geometry-object column, or hold no object yet (a NULL in
 *    every row: the shape type cannot be told).
 *
 *    Reference: an entry whose srid names a spatial reference of the instance takes that
 *    reference (its origins, units and text); otherwise the reference is fitted to the entry's
 *    first two dimensions (false origins the lower bounds, xy units from the range and the
 *    tolerance), with the text "UNKNOWN".
 */
#ifndef DB_ORACLE_DBLAYER_IO_DISCOVER_H
#define DB_ORACLE_DBLAYER_IO_DISCOVER_H

#include <cstdint>

#include "db/interface/dblayer_io.h"
#include "db/oracle/dblayer_io_metadata.h"
#include "zyl_records.h"

struct DB_CONTEXT;

/* The eflags of a gtype: external, multipart, adopted and CAD; 3D for 3000 to 3999, 3D and
 * measured above 4000; the kind digit's shape type (1/5 point, 2/6 line, 3/7 area). */
uint32_t db_sdo_gtype_eflags(int32_t gtype);

/* *eflags from the first object of the column that is not NULL. 0; -47 when the table or
 * column is gone, is of another type, or holds no object; -322; a read's failure. */
int db_discover_shape_types(DB_CONTEXT* ctx, const char* owner, const char* table,
                            const char* column, uint32_t* eflags);

/* The layer's envelope and coordinate reference (layer->coordref, a live handle) and *text
 * (1024 bytes) from the metadata entry of owner, table and column. 0; the entry read's code
 * (-300 for none); -66 for an entry without extent. */
int db_discover_layer_metadata(DB_CONTEXT* ctx, const char* owner, const char* table,
                               const char* column, LAYER* layer, char* text);

/* 1 when table is F followed by digits only and holds the feature table's columns; else 0. */
int db_is_layer_feature_table(DB_CONTEXT* ctx, const char* owner, const char* table);

#endif /* DB_ORACLE_DBLAYER_IO_DISCOVER_H */
