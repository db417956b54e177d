/*
 * include/vx_layer.h
 *    Layers of the client library: the layer-information object VX_LAYERINFO and the layer
 *    commands (create, alter, delete, truncate, describe, list, locks, extents, grants,
 *    statistics, shape-attribute names).
 *
 * INTERFACE ROUTINES
 *    VX_layerinfo_...   - the layer-information object: life cycle, accessors, predicates
 *    VX_layer_...       - the layer commands a connection sends to its server
 *    VX_connection_free_all_locks
 *
 * NOTES
 *    Every layerinfo function but VX_layerinfo_free needs an open connection in the process
 *    (-5). A handle that is not a live VX_LAYERINFO gives -2; the predicates answer 1 or 0 (0
 *    for a dead handle). A VX_LAYERINFO owns its coordinate reference.
 *
 *    The lists of VX_layer_get_info_list are one allocation of handles and records, freed with
 *    VX_layer_free_info_list; lock lists are freed with VX_layer_free_locks.
 */
#ifndef VX_LAYER_H
#define VX_LAYER_H

#include <stdint.h>
#include <time.h>

#include "zyl_export.h"
#include "zyl_records.h" /* LAYER, VX_LAYER_LOCKS, VX_LAYER_STATS, VX_SI_STATS */
#include "vx_connection.h"

typedef LAYER* VX_LAYERINFO;

/* Lock modes of VX_layer_lock, VX_layer_lock_area and VX_layer_modify_lock. */
#define VX_WRITE_LOCK 1
#define VX_READ_LOCK 2

/* Spatial-index kinds of VX_layerinfo_set_spatial_index (the same in common/zylmisc.h). */
#ifndef SPIDX_GRID
#define SPIDX_GRID 1
#define SPIDX_DBTUNE 0
#define SPIDX_NONE (-1)
#define SPIDX_RTREE (-2)
#define SPIDX_FIXED (-3)
#define SPIDX_HYBRID (-4)
#endif

ZYL_BEGIN_DECLS

/* ---- the layer-information object ---- */
/* A new layer description into *layer (out), with a copy of coordref (may be null; -141 when not
   valid), an empty envelope, grid sizes 0 and minimum id 1. Fill it with the VX_layerinfo_set_
   functions and pass it to VX_layer_create, or fill it from the server with VX_layer_get_info.
   Free it with VX_layerinfo_free. */
ZYL81_API int32_t VX_layerinfo_create(VX_COORDREF coordref, VX_LAYERINFO* layer);
/* Frees the layer description and its coordinate reference; null does nothing. */
ZYL81_API void VX_layerinfo_free(VX_LAYERINFO layer);
/* Copies src_layer, its coordinate reference included, over the existing description tgt_layer. */
ZYL81_API int32_t VX_layerinfo_duplicate(VX_LAYERINFO src_layer, VX_LAYERINFO tgt_layer);
/* Gives the record layer, which the caller owns, the values of a new description (empty envelope,
   grid sizes 0, minimum id 1, a new coordinate reference) and makes it a valid VX_LAYERINFO; the
   other fields keep what they hold. */
ZYL81_API int32_t VXS_initialize_layerinfo(LAYER* layer);
/* Checks a description before it is sent to the server (as VX_layer_create does): table and
   spatial column named (-37, -38), a valid coordinate reference (-141), spatial index values the
   server accepts (-33, -318) and allowed entity types (-31). */
ZYL81_API int32_t VXS_verify_layer(VX_CONNECTION connection, const LAYER* layer);

/* The layer id the server gave the layer into *layer_id (out); 0 before it is created. */
ZYL81_API int32_t VX_layerinfo_get_id(VX_LAYERINFO layer, int32_t* layer_id);
/* The privileges of the connected user on the layer, as read from the server, into *privileges
   (out; VX_SELECT_PRIVILEGE and the others). */
ZYL81_API int32_t VX_layerinfo_get_access(VX_LAYERINFO layer, int32_t* privileges);
/* Copies the description into description (out, 64 bytes). */
ZYL81_API int32_t VX_layerinfo_get_description(VX_LAYERINFO layer, char* description);
/* Sets the description (at most 63 characters, else -66). */
ZYL81_API int32_t VX_layerinfo_set_description(VX_LAYERINFO layer, const char* description);
/* Copies the configuration keyword the layer's tables are created with into config_keyword (out,
   32 bytes). */
ZYL81_API int32_t VX_layerinfo_get_creation_keyword(VX_LAYERINFO layer, char* config_keyword);
/* Sets the configuration keyword the layer's tables are created with (at most 31 characters, else
   -87; empty: DEFAULTS). */
ZYL81_API int32_t VX_layerinfo_set_creation_keyword(VX_LAYERINFO layer,
                                                    const char* config_keyword);
/* The layer's creation time as local time into *date (out); all fields 0 when it has none. */
ZYL81_API int32_t VX_layerinfo_get_creation_date(VX_LAYERINFO layer, struct tm* date);
/* The suggested number of rows per fetch into *optimal_array_size and the local time it was worked
   out into *last_calculated_date (both out). */
ZYL81_API int32_t VX_layerinfo_get_array_size(VX_LAYERINFO layer, int32_t* optimal_array_size,
                                              struct tm* last_calculated_date);
/* Sets the suggested number of rows per fetch (0 or more, else -66). */
ZYL81_API int32_t VX_layerinfo_set_array_size(VX_LAYERINFO layer, int32_t optimal_array_size);
/* The lowest feature id the layer hands out into *minimum_id (out). */
ZYL81_API int32_t VX_layerinfo_get_minimum_id(VX_LAYERINFO layer, int32_t* minimum_id);
/* Sets the lowest feature id the layer hands out (not 0, -66). */
ZYL81_API int32_t VX_layerinfo_set_minimum_id(VX_LAYERINFO layer, int32_t minimum_id);
/* The layer's envelope (extent of its features, coordinate units) into *envelope (out). */
ZYL81_API int32_t VX_layerinfo_get_envelope(VX_LAYERINFO layer, VX_ENVELOPE* envelope);
/* Sets the layer's envelope from *envelope (in), unchecked. */
ZYL81_API int32_t VX_layerinfo_set_envelope(VX_LAYERINFO layer, const VX_ENVELOPE* envelope);
/* The three grid sizes of the spatial index into *grid_size, *grid_size2 and *grid_size3 (all
   out); a negative first value is an index kind (VX_layerinfo_get_spatial_index). */
ZYL81_API int32_t VX_layerinfo_get_grid_sizes(VX_LAYERINFO layer, double* grid_size,
                                              double* grid_size2, double* grid_size3);
/* Sets the grid sizes of the spatial index in coordinate units: grid_size above 0, and grid_size2
   and grid_size3 either 0 or each at least three times the one before; every grid at least 256
   system units (-33). grid_size 0 leaves the choice to the configuration keyword. */
ZYL81_API int32_t VX_layerinfo_set_grid_sizes(VX_LAYERINFO layer, double grid_size,
                                              double grid_size2, double grid_size3);
/* The spatial index kind (SPIDX_GRID, SPIDX_DBTUNE, SPIDX_NONE, SPIDX_RTREE, SPIDX_FIXED or
   SPIDX_HYBRID) and its three values into *kind, *value1, *value2 and *value3 (all out); for
   SPIDX_GRID the values are the grid sizes. */
ZYL81_API int32_t VX_layerinfo_get_spatial_index(VX_LAYERINFO layer, int32_t* kind,
                                                 double* value1, double* value2,
                                                 double* value3);
/* Sets the spatial index kind and its values (SPIDX_GRID: the grid sizes as
   VX_layerinfo_set_grid_sizes; SPIDX_FIXED: value2 the level; SPIDX_HYBRID: value2 the level,
   value3 the number of tiles); another kind gives -318. */
ZYL81_API int32_t VX_layerinfo_set_spatial_index(VX_LAYERINFO layer, int32_t kind,
                                                 double value1, double value2, double value3);
/* 1 unless the layer is marked as having no spatial index, else 0. */
ZYL81_API int32_t VX_layerinfo_has_spatial_index(VX_LAYERINFO layer);
/* Copies the layer's coordinate reference into coordref (an existing coordinate reference, in/out;
   -141 when not valid). */
ZYL81_API int32_t VX_layerinfo_get_coordref(VX_LAYERINFO layer, VX_COORDREF coordref);
/* Sets the layer's coordinate reference to a copy of coordref; -33 when the grid sizes already set
   are too small in its units. */
ZYL81_API int32_t VX_layerinfo_set_coordref(VX_LAYERINFO layer, VX_COORDREF coordref);
/* Copies the layer's table name (database, owner and table joined by dots, empty parts left
   out) into table and its spatial column into column (both out). */
/* table: room for 226 bytes (database, owner and table joined), column: 32. */
ZYL81_API int32_t VX_layerinfo_get_spatial_column(VX_LAYERINFO layer, char* table, char* column);
/* Names the layer's table (1 to 159 characters, may be qualified) and its spatial column (1 to 31
   characters); -161 when both names are the same. */
ZYL81_API int32_t VX_layerinfo_set_spatial_column(VX_LAYERINFO layer, const char* table,
                                                  const char* column);
/* The allowed entity types into *shape_types (out): a mask of VX_EFLAG_NIL, VX_EFLAG_POINT,
   VX_EFLAG_LINE, VX_EFLAG_SIMPLE_LINE, VX_EFLAG_AREA and VX_EFLAG_MULTI_PART. */
ZYL81_API int32_t VX_layerinfo_get_shape_types(VX_LAYERINFO layer, int32_t* shape_types);
/* Sets the allowed entity types: a mask of the bits VX_layerinfo_get_shape_types gives, with at
   least one entity type (-31 otherwise). Z values and measures are set with VX_layerinfo_set_3D
   and VX_layerinfo_set_measured, not here. */
ZYL81_API int32_t VX_layerinfo_set_shape_types(VX_LAYERINFO layer, int32_t shape_types);
/* 1 when the layer's shapes have Z values, else 0. */
ZYL81_API int32_t VX_layerinfo_is_3D(VX_LAYERINFO layer);
/* is_3D 1 makes the layer's shapes carry Z values, 0 not (other values -66). */
ZYL81_API int32_t VX_layerinfo_set_3D(VX_LAYERINFO layer, int32_t is_3D);
/* 1 when the layer's shapes have measures, else 0. */
ZYL81_API int32_t VX_layerinfo_is_measured(VX_LAYERINFO layer);
/* is_measured 1 makes the layer's shapes carry measures, 0 not (other values -66). */
ZYL81_API int32_t VX_layerinfo_set_measured(VX_LAYERINFO layer, int32_t is_measured);
/* 1 when the layer is in load-only mode (its spatial index dropped for bulk loading), else 0. */
ZYL81_API int32_t VX_layerinfo_is_in_load_mode(VX_LAYERINFO layer);
/* is_in_load_mode 1 asks for load-only mode, 0 for normal mode (other values -66); VX_layer_alter
   carries the change out on the server. */
ZYL81_API int32_t VX_layerinfo_set_load_mode(VX_LAYERINFO layer, int32_t is_in_load_mode);
/* 1 when the layer's features carry annotation, else 0. */
ZYL81_API int32_t VX_layerinfo_has_anno(VX_LAYERINFO layer);
/* has_anno 1 gives the layer an annotation column, 0 not (other values -66). */
ZYL81_API int32_t VX_layerinfo_set_anno(VX_LAYERINFO layer, int32_t has_anno);
/* 1 when the layer's shapes may carry CAD data, else 0. */
ZYL81_API int32_t VX_layerinfo_has_cad(VX_LAYERINFO layer);
/* has_CAD 1 lets the layer's shapes carry CAD data, 0 not (other values -66). */
ZYL81_API int32_t VX_layerinfo_set_cad(VX_LAYERINFO layer, int32_t has_CAD);
/* The layer's storage kind into *storage_type (out): one of the VX_EFLAG_STORAGE_ bits; -196 when
   none is set. */
ZYL81_API int32_t VX_layerinfo_get_storage_type(VX_LAYERINFO layer, int32_t* storage_type);
/* Sets the storage kind to storage_type, exactly one of the VX_EFLAG_STORAGE_ bits (-196
   otherwise). Without one the server stores shapes in its own binary form. */
ZYL81_API int32_t VX_layerinfo_set_storage_type(VX_LAYERINFO layer, int32_t storage_type);
/* 1 when the layer's storage kind is VX_EFLAG_STORAGE_NORMALIZED, else 0. */
ZYL81_API int32_t VX_layerinfo_is_storage_normalized(VX_LAYERINFO layer);
/* 1 when the layer's storage kind is VX_EFLAG_STORAGE_BINARY (the system's own compressed form),
   else 0. */
ZYL81_API int32_t VX_layerinfo_is_storage_zylbinary(VX_LAYERINFO layer);
/* 1 when the layer's storage kind is VX_EFLAG_STORAGE_WKB, else 0. */
ZYL81_API int32_t VX_layerinfo_is_storage_wkb(VX_LAYERINFO layer);
/* 1 when the layer's storage kind is VX_EFLAG_STORAGE_SQL, else 0. */
ZYL81_API int32_t VX_layerinfo_is_storage_sql(VX_LAYERINFO layer);
/* 1 when the layer's shapes live in a spatial table the system did not create, else 0. */
ZYL81_API int32_t VX_layerinfo_is_storage_external(VX_LAYERINFO layer);
/* 1 when the layer's storage kind is VX_EFLAG_STORAGE_LOB, else 0. */
ZYL81_API int32_t VX_layerinfo_is_storage_lob(VX_LAYERINFO layer);
/* The layer's data-model type byte into *qrbtype (out). */
ZYL81_API int32_t VX_layerinfo_get_qrbtype(VX_LAYERINFO layer, unsigned char* qrbtype);
/* 1 when the layer's data-model type byte is not 0, else 0. */
ZYL81_API int32_t VX_layerinfo_has_qrbtype(VX_LAYERINFO layer);
/* Sets the data-model type byte (0 or 1, else -66). */
ZYL81_API int32_t VX_layerinfo_set_qrbtype(VX_LAYERINFO layer, unsigned char qrbtype);

/* ---- layer commands ---- */
/* Creates the layer that layer describes: its table must exist; its spatial column is added to the
   table when the table has none of that name (an existing one must be a nullable integer column).
   initialf and avg_points (expected number of features and points per feature) size the layer's
   tables. layer itself is not changed; read the new layer back with VX_layer_get_info. -1012 means
   the layer was made but not its spatial index. */
ZYL81_API int32_t VX_layer_create(VX_CONNECTION connection, VX_LAYERINFO layer,
                                  int32_t initialf, int32_t avg_points);
/* Deletes the layer of table_name and column_name: its feature and index tables, its definition
   and the view layers built on it; the table and its other columns stay. */
ZYL81_API int32_t VX_layer_delete(VX_CONNECTION connection, const char* table_name,
                                  const char* column_name);
/* Deletes every feature of the layer of table_name and column_name; the layer stays. -251 on a
   view layer. */
ZYL81_API int32_t VX_layer_truncate(VX_CONNECTION connection, const char* table_name,
                                    const char* column_name);
/* Changes the stored layer to match layer (the description of an existing layer, usually read with
   VX_layer_get_info and changed with the setters): entity types, spatial index, load-only mode,
   annotation, envelope, minimum id and description. */
ZYL81_API int32_t VX_layer_alter(VX_CONNECTION connection, VX_LAYERINFO layer);
/* Reads the layer whose id is layer_id from the server into layer (an existing description,
   in/out); -20 when there is none. */
ZYL81_API int32_t VX_layer_get_info_by_id(VX_CONNECTION connection, int32_t layer_id,
                                          VX_LAYERINFO layer);
/* Reads the layer of table_name and column_name from the server into layer (an existing
   description, in/out); -20 when there is none. */
ZYL81_API int32_t VX_layer_get_info(VX_CONNECTION connection, const char* table_name,
                                    const char* column_name, VX_LAYERINFO layer);
/* Every layer the user may see into *ft_list and *count (both out; the list is null when there are
   none); free it with VX_layer_free_info_list. The list is kept by the connection and read again
   only when the layers changed. */
ZYL81_API int32_t VX_layer_get_info_list(VX_CONNECTION connection, VX_LAYERINFO** ft_list,
                                         int32_t* count);
/* Frees a list from VX_layer_get_info_list (count descriptions and the list). */
ZYL81_API void VX_layer_free_info_list(int32_t count, VX_LAYERINFO* layer_list);
/* Locks the whole layer of table and column for this connection: lock_mode VX_READ_LOCK (shared)
   or VX_WRITE_LOCK (exclusive; other modes -34), until VX_layer_free_lock,
   VX_connection_free_all_locks or the end of the connection. A lock that conflicts with another
   connection's fails. */
ZYL81_API int32_t VX_layer_lock(VX_CONNECTION connection, const char* table,
                                const char* column, int32_t lock_mode);
/* As VX_layer_lock for the area *area (in, coordinate units) only; -58 for an inside-out area. */
ZYL81_API int32_t VX_layer_lock_area(VX_CONNECTION connection, const char* table,
                                     const char* column, int32_t lock_mode,
                                     const VX_ENVELOPE* area);
/* Changes this connection's lock on the layer to lock_mode over *area (in), or over the whole
   layer when area is null. */
ZYL81_API int32_t VX_layer_modify_lock(VX_CONNECTION connection, const char* table,
                                       const char* column, int32_t lock_mode,
                                       const VX_ENVELOPE* area);
/* Releases this connection's lock on the layer of table and column. */
ZYL81_API int32_t VX_layer_free_lock(VX_CONNECTION connection, const char* table,
                                     const char* column);
/* Releases every layer lock this connection holds. */
ZYL81_API int32_t VX_connection_free_all_locks(VX_CONNECTION connection);
/* The locks held on the layer of table and column (user, mode and area; a whole-layer lock has the
   bounds 9.9e99, 9.9e99, -9.9e99, -9.9e99) into *num_locks and *locks (both out); free the array
   with VX_layer_free_locks. */
ZYL81_API int32_t VX_layer_get_locks(VX_CONNECTION connection, const char* table,
                                     const char* column, int32_t* num_locks,
                                     VX_LAYER_LOCKS** locks);
/* Frees a lock array from VX_layer_get_locks; null does nothing. */
ZYL81_API void VX_layer_free_locks(VX_LAYER_LOCKS* locks);
/* The envelope of the features of the layer of table and column that construct selects (null: all)
   into *e, and their lowest and highest Z into *minz and *maxz (all out; minz and maxz may be
   null). use_index non-zero reads the spatial index instead of the shapes (not allowed with a
   where clause, -66). */
ZYL81_API int32_t VX_layer_calculate_extent(VX_CONNECTION connection, const char* table,
                                            const char* column, int32_t use_index,
                                            VX_ENVELOPE* e, double* minz, double* maxz,
                                            const VX_SQL_CONSTRUCT* construct);
/* Grants the privileges of the mask privilege (VX_SELECT_PRIVILEGE and the others) on the layer of
   table and column to user; with grant non-zero user may grant them on. */
ZYL81_API int32_t VX_layer_grant_access(VX_CONNECTION connection, const char* table,
                                        const char* column, int32_t privilege, int32_t grant,
                                        const char* user);
/* Revokes the privileges of the mask privilege on the layer of table and column from user. */
ZYL81_API int32_t VX_layer_revoke_access(VX_CONNECTION connection, const char* table,
                                         const char* column, int32_t privilege,
                                         const char* user);
/* Counts of the layer's features by entity type, their extent, id range and point, area and length
   figures into *stats (out). */
ZYL81_API int32_t VX_layer_get_statistics(VX_CONNECTION connection, const char* table,
                                          const char* column, VX_LAYER_STATS* stats);
/* Statistics of the layer's grid spatial index (per grid level) into *stats (out); -64 when the
   layer has no grid index. */
ZYL81_API int32_t VX_layer_get_si_statistics(VX_CONNECTION connection, const char* table,
                                             const char* column, VX_SI_STATS* stats);
/* The DBMS name of attribute attr_code of the layer's shapes (here the spatial column and the
   attribute joined by a dot, such as shape.numofpts) into attr_name (out): 0 number of points,
   1 entity type, 2 to 7 the envelope's eminx, emaxx, eminy, emaxy, eminz, emaxz, 8 and 9 the
   lowest and highest measure, 10 area, 11 length, 12 annotation text, 13 the feature id (others
   -66). */
/* attr_name: room for 226 bytes. */
ZYL81_API int32_t VX_layer_shape_attribute_name(VX_CONNECTION connection,
                                                const char* table_name, const char* column_name,
                                                int32_t attr_code, char* attr_name);

ZYL_END_DECLS

#endif /* VX_LAYER_H */
