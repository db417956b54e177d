/*
 * db/interface/dbsref_io.h
 *    From dbsref_io.h, what the server calls. The module: Spatial references: rows of the spatial
 *    references table, created (an equal one reused), altered and deleted while nothing names
 *    them, and read into VX_SPATIALREF records.
 */
#ifndef DB_INTERFACE_DBSREF_IO_H
#define DB_INTERFACE_DBSREF_IO_H

#include <cstdint>

#include "zyl_export.h"
#include "zyl_records.h"

struct DB_CONTEXT;

ZYL_BEGIN_DECLS
/* An equal reference (origins, units, text): its srid into the record and -254. Else the next
 * srid into the record and the row inserted (0); on failure the record's srid is 0. -65 null
 * record or reference, -66 a text above DB_SREF_TEXT_MAX characters. */
ZYLSQLSRVR81_API int DB_spatial_ref_create(DB_CONTEXT* ctx, VX_SPATIALREF* spatialref);
/* -65, -66 as create; -255 no row of the record's srid; -256 in use; else every column. */
ZYLSQLSRVR81_API int DB_spatial_ref_alter(DB_CONTEXT* ctx, const VX_SPATIALREF* spatialref);
/* -255 no such row; -256 in use (also when a reference appears meanwhile); else deleted. */
ZYLSQLSRVR81_API int DB_spatial_ref_delete(DB_CONTEXT* ctx, int32_t srid);
/* -65 null record; -255 no such row. The record is overwritten with the row and owns a new
 * coordinate reference; its previous one is freed only once the new one is complete. */
ZYLSQLSRVR81_API int DB_spatial_ref_get_info(DB_CONTEXT* ctx, int32_t srid,
                                             VX_SPATIALREF* spatialref);
/* Every row, ordered by srid, into *list (freed with DB_spatial_ref_free_info_list) and
 * *count; null and 0 for an empty table. -65 null output; a failure hands nothing out. */
ZYLSQLSRVR81_API int DB_spatial_ref_get_info_list(DB_CONTEXT* ctx, VX_SPATIALREF** list,
                                                  int32_t* count);
/* Frees the references of count records and the array; null does nothing. */
ZYLSQLSRVR81_API void DB_spatial_ref_free_info_list(VX_SPATIALREF* list, int32_t count);
ZYL_END_DECLS

#endif /* DB_INTERFACE_DBSREF_IO_H */
