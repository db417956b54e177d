/*
 * include/vx_spatialref.h
 *    Spatial references: coordinate references (origins, units and coordinate system)
 *    registered in the instance under a srid, which layers and raster columns name.
 *
 * INTERFACE ROUTINES
 *    VX_spatialrefinfo_create, VX_spatialrefinfo_free, VX_spatialrefinfo_duplicate,
 *    VX_spatialrefinfo_get_srid, VX_spatialrefinfo_get_description,
 *    VX_spatialrefinfo_get_auth_name, VX_spatialrefinfo_get_auth_srid,
 *    VX_spatialrefinfo_get_coordref, VX_spatialrefinfo_set_description,
 *    VX_spatialrefinfo_set_auth_name, VX_spatialrefinfo_set_auth_srid,
 *    VX_spatialrefinfo_set_coordref, VX_spatialref_free_info_list
 *    VX_spatialref_alter, VX_spatialref_create, VX_spatialref_delete, VX_spatialref_get_info,
 *    VX_spatialref_get_info_list
 *
 * NOTES
 *    A VX_SPATIALREFINFO owns its coordinate reference (made by VX_spatialrefinfo_create with
 *    VX_coordref_create, so a connection must be open then). The record functions make no
 *    connection test. Create reuses an equal entry (same origins, units and coordinate
 *    system): -254, and the record then holds that entry. Alter and delete refuse an entry
 *    that a layer, geometry column or raster column names (-256). A coordinate system travels
 *    as its text, of at most 1024 characters.
 */
#ifndef VX_SPATIALREF_H
#define VX_SPATIALREF_H

#include <stdint.h>

#include "vx_connection.h"
#include "vx_shape.h"
#include "zyl_export.h"
#include "zyl_records.h"

typedef VX_SPATIALREF* VX_SPATIALREFINFO;

#define VX_SPATIALREF_DESCRIPTION_SIZE 64
#define VX_SPATIALREF_AUTH_NAME_SIZE 256

ZYL_BEGIN_DECLS

/* A new record with its own coordinate reference into *spatialrefinfo, freed with
   VX_spatialrefinfo_free. -65 null output, -13 no memory, VX_coordref_create's failure. */
ZYL81_API int32_t VX_spatialrefinfo_create(VX_SPATIALREFINFO* spatialrefinfo);
/* Frees a valid record and its coordinate reference; anything else is ignored. */
ZYL81_API void VX_spatialrefinfo_free(VX_SPATIALREFINFO spatialrefinfo);
/* Copies every field of the source; the target keeps its own coordinate reference, into which
   the source's is copied. -257 either invalid. */
ZYL81_API int32_t VX_spatialrefinfo_duplicate(VX_SPATIALREFINFO src_spatialrefinfo,
                                              VX_SPATIALREFINFO tgt_spatialrefinfo);
/* The srid into *srid (0 in a new record). -257 invalid record, -65 null output. */
ZYL81_API int32_t VX_spatialrefinfo_get_srid(VX_SPATIALREFINFO spatialrefinfo, int32_t* srid);
/* The description into description (at least 64 characters). -257, -65. */
ZYL81_API int32_t VX_spatialrefinfo_get_description(VX_SPATIALREFINFO spatialrefinfo,
                                                    char* description);
/* The authority's name into auth_name (at least 256 characters). -257, -65. */
ZYL81_API int32_t VX_spatialrefinfo_get_auth_name(VX_SPATIALREFINFO spatialrefinfo,
                                                  char* auth_name);
/* The authority's srid into *auth_srid. -257, -65. */
ZYL81_API int32_t VX_spatialrefinfo_get_auth_srid(VX_SPATIALREFINFO spatialrefinfo,
                                                  int32_t* auth_srid);
/* Copies the record's coordinate reference into the caller's coordref. -257, -65, the copy's
   failure. */
ZYL81_API int32_t VX_spatialrefinfo_get_coordref(VX_SPATIALREFINFO spatialrefinfo,
                                                 VX_COORDREF coordref);
/* At most 63 characters (-66). -257, -65. */
ZYL81_API int32_t VX_spatialrefinfo_set_description(VX_SPATIALREFINFO spatialrefinfo,
                                                    const char* description);
/* At most 255 characters (-66). -257, -65. */
ZYL81_API int32_t VX_spatialrefinfo_set_auth_name(VX_SPATIALREFINFO spatialrefinfo,
                                                  const char* auth_name);
/* Any value. -257. */
ZYL81_API int32_t VX_spatialrefinfo_set_auth_srid(VX_SPATIALREFINFO spatialrefinfo,
                                                  int32_t auth_srid);
/* Copies the caller's coordref into the record's. -257, -65, the copy's failure. */
ZYL81_API int32_t VX_spatialrefinfo_set_coordref(VX_SPATIALREFINFO spatialrefinfo,
                                                 VX_COORDREF coordref);
/* Frees a list of VX_spatialref_get_info_list; nothing for a null list, an invalid first record
   or a count of 0 or less. */
ZYL81_API void VX_spatialref_free_info_list(int32_t count,
                                            VX_SPATIALREFINFO* spatialrefinfo_list);

/* Rewrites the entry of the record's srid. -257, -255 no such entry, -256 in use, the read-only
   code, -66 a coordinate-system text over 1024 characters. */
ZYL81_API int32_t VX_spatialref_alter(VX_CONNECTION handle, VX_SPATIALREFINFO spatialrefinfo);
/* Stores the record as a new entry (0) or finds an equal one (-254); either way the record
   then holds the stored entry and its srid. -257, the read-only code, -66 as alter. */
ZYL81_API int32_t VX_spatialref_create(VX_CONNECTION handle, VX_SPATIALREFINFO spatialrefinfo);
/* Deletes the entry of srid. -255, -256, the read-only code. */
ZYL81_API int32_t VX_spatialref_delete(VX_CONNECTION handle, int32_t srid);
/* The entry of srid into the record. -257, -255. */
ZYL81_API int32_t VX_spatialref_get_info(VX_CONNECTION handle, int32_t srid,
                                         VX_SPATIALREFINFO spatialrefinfo);
/* Every entry into *spatialrefinfo_list and *count_addr, freed with
   VX_spatialref_free_info_list; null and 0 for none. -65 null outputs; -10 a broken reply
   (a count below 0 or above 1,000,000); -13 no memory (the reply is read past). */
ZYL81_API int32_t VX_spatialref_get_info_list(VX_CONNECTION handle,
                                              VX_SPATIALREFINFO** spatialrefinfo_list_addr,
                                              int32_t* count_addr);

ZYL_END_DECLS

#endif /* VX_SPATIALREF_H */
