/*
 * db/oracle/dbinstance_counts.h
 *    Small reads of an instance's system tables that a server and the instance upgrade use to
 *    size caches and hand out new ids: counts, bit sets of the numbers in use, highest ids.
 *
 * INTERFACE ROUTINES
 *    DB_instance_get_layer_count, DB_instance_get_rascol_count, DB_instance_get_state_count,
 *    DB_instance_get_metadata_count_by_table, DB_instance_get_max_metadata_id,
 *    DB_instance_get_max_version_id, DB_instance_get_max_state_id,
 *    DB_instance_get_max_locator_id (db/interface/dbinstance_tables.h)
 *    DB_instance_get_metadata_count       - the metadata records meeting a caller's condition
 *    DB_instance_get_layer_number_bitmap  - the layer numbers in use
 *    DB_instance_get_rascol_number_bitmap - the raster column numbers in use
 *
 * NOTES
 *    Each clears the connection's extended error first and sets its out value to 0 (a bit set
 *    out value to null on failure). A count of an empty table is 0; a count whose table is
 *    missing, or any other failure, is -51 with the error recorded. A maximum over an empty
 *    table is 0; over a missing table -37.
 *
 *    The layer count adds the geometry columns of the instance's geometry metadata view
 *    (all_sdo_geom_metadata of the admin schema) that are not layers and not delta tables of a
 *    versioned layer (a table name beginning with A whose dimension list names
 *    "_Quellix Delta Table_"); without that view (no geometry-object layers installed) it adds
 *    nothing.
 *
 *    The metadata count's condition is the caller's SQL, used unchanged after a leading
 *    "where": it runs in a statement of its own on the caller's session with the caller's
 *    rights, where PostgreSQL takes one command only (a second one gives -42).
 *
 *    The bit sets read 100 rows per fetch; bit n - 1 stands for number n.
 */
#ifndef DB_ORACLE_DBINSTANCE_COUNTS_H
#define DB_ORACLE_DBINSTANCE_COUNTS_H

#include <cstdint>

#include "common/bitmap.h"
#include "db/interface/dbinstance_tables.h"

struct DB_CONTEXT;

/* where: a condition on the metadata columns, with or without a leading WHERE (any case);
 * null or blank counts every record. 0, -12, -42 (not one condition), -51. */
int DB_instance_get_metadata_count(DB_CONTEXT* ctx, const char* where, int32_t* count);

/* A new bit set of maximum bits with bit n - 1 set for each layer (raster column) number n,
 * handed to *bitmap; the caller frees it with VXS_Bitmap_Destroy. -12 for a maximum of 0 or
 * less (or without memory), -28 (-227 for raster columns) for a number outside 1..maximum,
 * -51 for a failed read; *bitmap is null after every failure. */
int DB_instance_get_layer_number_bitmap(DB_CONTEXT* ctx, int32_t maximum, VXS_Bitmap** bitmap);
int DB_instance_get_rascol_number_bitmap(DB_CONTEXT* ctx, int32_t maximum, VXS_Bitmap** bitmap);

#endif /* DB_ORACLE_DBINSTANCE_COUNTS_H */
