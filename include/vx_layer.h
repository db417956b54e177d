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
ZYL81_API int32_t VX_layerinfo_create(VX_COORDREF coordref, VX_LAYERINFO* layer);
ZYL81_API void VX_layerinfo_free(VX_LAYERINFO layer);
ZYL81_API int32_t VX_layerinfo_duplicate(VX_LAYERINFO src_layer, VX_LAYERINFO tgt_layer);
ZYL81_API int32_t VXS_initialize_layerinfo(LAYER* layer);
ZYL81_API int32_t VXS_verify_layer(VX_CONNECTION connection, const LAYER* layer);

ZYL81_API int32_t VX_layerinfo_get_id(VX_LAYERINFO layer, int32_t* layer_id);
ZYL81_API int32_t VX_layerinfo_get_access(VX_LAYERINFO layer, int32_t* privileges);
ZYL81_API int32_t VX_layerinfo_get_description(VX_LAYERINFO layer, char* description);
ZYL81_API int32_t VX_layerinfo_set_description(VX_LAYERINFO layer, const char* description);
ZYL81_API int32_t VX_layerinfo_get_creation_keyword(VX_LAYERINFO layer, char* config_keyword);
ZYL81_API int32_t VX_layerinfo_set_creation_keyword(VX_LAYERINFO layer,
                                                    const char* config_keyword);
ZYL81_API int32_t VX_layerinfo_get_creation_date(VX_LAYERINFO layer, struct tm* date);
ZYL81_API int32_t VX_layerinfo_get_array_size(VX_LAYERINFO layer, int32_t* optimal_array_size,
                                              struct tm* last_calculated_date);
ZYL81_API int32_t VX_layerinfo_set_array_size(VX_LAYERINFO layer, int32_t optimal_array_size);
ZYL81_API int32_t VX_layerinfo_get_minimum_id(VX_LAYERINFO layer, int32_t* minimum_id);
ZYL81_API int32_t VX_layerinfo_set_minimum_id(VX_LAYERINFO layer, int32_t minimum_id);
ZYL81_API int32_t VX_layerinfo_get_envelope(VX_LAYERINFO layer, VX_ENVELOPE* envelope);
ZYL81_API int32_t VX_layerinfo_set_envelope(VX_LAYERINFO layer, const VX_ENVELOPE* envelope);
ZYL81_API int32_t VX_layerinfo_get_grid_sizes(VX_LAYERINFO layer, double* grid_size,
                                              double* grid_size2, double* grid_size3);
ZYL81_API int32_t VX_layerinfo_set_grid_sizes(VX_LAYERINFO layer, double grid_size,
                                              double grid_size2, double grid_size3);
ZYL81_API int32_t VX_layerinfo_get_spatial_index(VX_LAYERINFO layer, int32_t* kind,
                                                 double* value1, double* value2,
                                                 double* value3);
ZYL81_API int32_t VX_layerinfo_set_spatial_index(VX_LAYERINFO layer, int32_t kind,
                                                 double value1, double value2, double value3);
ZYL81_API int32_t VX_layerinfo_has_spatial_index(VX_LAYERINFO layer);
ZYL81_API int32_t VX_layerinfo_get_coordref(VX_LAYERINFO layer, VX_COORDREF coordref);
ZYL81_API int32_t VX_layerinfo_set_coordref(VX_LAYERINFO layer, VX_COORDREF coordref);
/* table: room for 226 bytes (database, owner and table joined), column: 32. */
ZYL81_API int32_t VX_layerinfo_get_spatial_column(VX_LAYERINFO layer, char* table, char* column);
ZYL81_API int32_t VX_layerinfo_set_spatial_column(VX_LAYERINFO layer, const char* table,
                                                  const char* column);
ZYL81_API int32_t VX_layerinfo_get_shape_types(VX_LAYERINFO layer, int32_t* shape_types);
ZYL81_API int32_t VX_layerinfo_set_shape_types(VX_LAYERINFO layer, int32_t shape_types);
ZYL81_API int32_t VX_layerinfo_is_3D(VX_LAYERINFO layer);
ZYL81_API int32_t VX_layerinfo_set_3D(VX_LAYERINFO layer, int32_t is_3D);
ZYL81_API int32_t VX_layerinfo_is_measured(VX_LAYERINFO layer);
ZYL81_API int32_t VX_layerinfo_set_measured(VX_LAYERINFO layer, int32_t is_measured);
ZYL81_API int32_t VX_layerinfo_is_in_load_mode(VX_LAYERINFO layer);
ZYL81_API int32_t VX_layerinfo_set_load_mode(VX_LAYERINFO layer, int32_t is_in_load_mode);
ZYL81_API int32_t VX_layerinfo_has_anno(VX_LAYERINFO layer);
ZYL81_API int32_t VX_layerinfo_set_anno(VX_LAYERINFO layer, int32_t has_anno);
ZYL81_API int32_t VX_layerinfo_has_cad(VX_LAYERINFO layer);
ZYL81_API int32_t VX_layerinfo_set_cad(VX_LAYERINFO layer, int32_t has_CAD);
ZYL81_API int32_t VX_layerinfo_get_storage_type(VX_LAYERINFO layer, int32_t* storage_type);
ZYL81_API int32_t VX_layerinfo_set_storage_type(VX_LAYERINFO layer, int32_t storage_type);
ZYL81_API int32_t VX_layerinfo_is_storage_normalized(VX_LAYERINFO layer);
ZYL81_API int32_t VX_layerinfo_is_storage_zylbinary(VX_LAYERINFO layer);
ZYL81_API int32_t VX_layerinfo_is_storage_wkb(VX_LAYERINFO layer);
ZYL81_API int32_t VX_layerinfo_is_storage_sql(VX_LAYERINFO layer);
ZYL81_API int32_t VX_layerinfo_is_storage_external(VX_LAYERINFO layer);
ZYL81_API int32_t VX_layerinfo_is_storage_lob(VX_LAYERINFO layer);
ZYL81_API int32_t VX_layerinfo_get_qrbtype(VX_LAYERINFO layer, unsigned char* qrbtype);
ZYL81_API int32_t VX_layerinfo_has_qrbtype(VX_LAYERINFO layer);
ZYL81_API int32_t VX_layerinfo_set_qrbtype(VX_LAYERINFO layer, unsigned char qrbtype);

/* ---- layer commands ---- */
ZYL81_API int32_t VX_layer_create(VX_CONNECTION connection, VX_LAYERINFO layer,
                                  int32_t initialf, int32_t avg_points);
ZYL81_API int32_t VX_layer_delete(VX_CONNECTION connection, const char* table_name,
                                  const char* column_name);
ZYL81_API int32_t VX_layer_truncate(VX_CONNECTION connection, const char* table_name,
                                    const char* column_name);
ZYL81_API int32_t VX_layer_alter(VX_CONNECTION connection, VX_LAYERINFO layer);
ZYL81_API int32_t VX_layer_get_info_by_id(VX_CONNECTION connection, int32_t layer_id,
                                          VX_LAYERINFO layer);
ZYL81_API int32_t VX_layer_get_info(VX_CONNECTION connection, const char* table_name,
                                    const char* column_name, VX_LAYERINFO layer);
ZYL81_API int32_t VX_layer_get_info_list(VX_CONNECTION connection, VX_LAYERINFO** ft_list,
                                         int32_t* count);
ZYL81_API void VX_layer_free_info_list(int32_t count, VX_LAYERINFO* layer_list);
ZYL81_API int32_t VX_layer_lock(VX_CONNECTION connection, const char* table,
                                const char* column, int32_t lock_mode);
ZYL81_API int32_t VX_layer_lock_area(VX_CONNECTION connection, const char* table,
                                     const char* column, int32_t lock_mode,
                                     const VX_ENVELOPE* area);
ZYL81_API int32_t VX_layer_modify_lock(VX_CONNECTION connection, const char* table,
                                       const char* column, int32_t lock_mode,
                                       const VX_ENVELOPE* area);
ZYL81_API int32_t VX_layer_free_lock(VX_CONNECTION connection, const char* table,
                                     const char* column);
ZYL81_API int32_t VX_connection_free_all_locks(VX_CONNECTION connection);
ZYL81_API int32_t VX_layer_get_locks(VX_CONNECTION connection, const char* table,
                                     const char* column, int32_t* num_locks,
                                     VX_LAYER_LOCKS** locks);
ZYL81_API void VX_layer_free_locks(VX_LAYER_LOCKS* locks);
ZYL81_API int32_t VX_layer_calculate_extent(VX_CONNECTION connection, const char* table,
                                            const char* column, int32_t use_index,
                                            VX_ENVELOPE* e, double* minz, double* maxz,
                                            const VX_SQL_CONSTRUCT* construct);
ZYL81_API int32_t VX_layer_grant_access(VX_CONNECTION connection, const char* table,
                                        const char* column, int32_t privilege, int32_t grant,
                                        const char* user);
ZYL81_API int32_t VX_layer_revoke_access(VX_CONNECTION connection, const char* table,
                                         const char* column, int32_t privilege,
                                         const char* user);
ZYL81_API int32_t VX_layer_get_statistics(VX_CONNECTION connection, const char* table,
                                          const char* column, VX_LAYER_STATS* stats);
ZYL81_API int32_t VX_layer_get_si_statistics(VX_CONNECTION connection, const char* table,
                                             const char* column, VX_SI_STATS* stats);
/* attr_name: room for 226 bytes. */
ZYL81_API int32_t VX_layer_shape_attribute_name(VX_CONNECTION connection,
                                                const char* table_name, const char* column_name,
                                                int32_t attr_code, char* attr_name);

ZYL_END_DECLS

#endif /* VX_LAYER_H */
